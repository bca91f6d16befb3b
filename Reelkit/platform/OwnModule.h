#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace reelkit {

/// A module of this program's own (a shared object that links a large
/// library only some pages need), opened on first use rather than at every
/// start. Looked for where the program itself lies first: beside the
/// executable (a relocated copy finds its own), then where an install puts it
/// (../lib/reelkit beside the executable), and only then where the build
/// made it (tests and runs from the build tree). A module must carry the
/// build id of the program that opens it.
class OwnModule {
public:
    /// The folder of the running program; empty when it cannot be told.
    static std::filesystem::path executableFolder();
    /// This build's id, which every module it opens must carry.
    static const char* buildId() noexcept;
    /// Where `moduleName` is looked for, in order, by a program in
    /// `executableFolder` (empty when unknown); `buildPath` may be null.
    static std::vector<std::filesystem::path>
    candidates(const std::filesystem::path& executableFolder, const char* moduleName,
               const char* buildPath);

    template <class Functions> struct Opened {
        const Functions* functions = nullptr;
        std::string error; ///< why there are none
    };
    /// The first of `candidates` that exists, opened, and the table its
    /// function `entry` gives, which must carry `version`; or why it could
    /// not be had: the loader's reason for the first one that exists (a
    /// library it needs is missing, say), "PATH is from another build of
    /// Reelkit" when its build id is not this build's (its entry is then
    /// never called, though opening it has run its static constructors),
    /// or, when none exists, a sentence naming them all.
    template <class Functions>
    static Opened<Functions> open(const std::vector<std::filesystem::path>& candidates,
                                  const char* moduleName, const char* entry,
                                  std::uint32_t version) {
        Opened<Functions> out;
        const Entry found = openEntry(candidates, moduleName, entry);
        if (!found.function) {
            out.error = found.error;
            return out;
        }
        const auto* functions = reinterpret_cast<const Functions* (*)()>(found.function)();
        if (!functions || functions->version != version) {
            out.error = found.path + " is from another build of Reelkit";
            return out;
        }
        out.functions = functions;
        return out;
    }

private:
    struct Entry {
        void (*function)() = nullptr;
        std::string path;
        std::string error;
    };
    static Entry openEntry(const std::vector<std::filesystem::path>& candidates,
                           const char* moduleName, const char* entry);
};

} // namespace reelkit
