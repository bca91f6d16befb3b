#include "platform/OwnModule.h"

#include <unistd.h>

#include <string_view>

#include "platform/OwnModuleBuildId.h"
#include "platform/SharedLibrary.h"

#ifndef REELKIT_BUILD_ID
#error "OwnModule.cpp is built with the build id (REELKIT_BUILD_ID)"
#endif

namespace reelkit {

const char* OwnModule::buildId() noexcept { return REELKIT_BUILD_ID; }

std::filesystem::path OwnModule::executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

std::vector<std::filesystem::path>
OwnModule::candidates(const std::filesystem::path& executableFolder, const char* moduleName,
                      const char* buildPath) {
    // The build folder comes last: an installed copy must never open a
    // module that a later build left in the folder this one was built in.
    std::vector<std::filesystem::path> out;
    if (!executableFolder.empty()) {
        out.push_back(executableFolder / moduleName);
        out.push_back(
            (executableFolder / ".." / "lib" / "reelkit" / moduleName).lexically_normal());
    }
    if (buildPath) out.emplace_back(buildPath);
    return out;
}

OwnModule::Entry OwnModule::openEntry(const std::vector<std::filesystem::path>& candidates,
                                      const char* moduleName, const char* entry) {
    Entry out;
    std::string looked;
    for (const auto& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) != 0) {
            looked += (looked.empty() ? "" : ", ") + candidate.string();
            continue;
        }
        // Found: its own failure (a library it links missing, say) is the
        // reason, not the places that did not have it.
        SharedLibrary library(candidate.string());
        if (!library.ok()) {
            out.error = library.error();
            return out;
        }
        // Checked before its entry is called: a module of another build may
        // hand over a table of another shape. Opening it has already run its
        // static constructors and those of the libraries it links, so this
        // guards the table, not the module's code: only modules found where
        // this program or its build put them are ever opened.
        const char* (*moduleBuildId)() = nullptr;
        library.bind(moduleBuildId, REELKIT_MODULE_BUILD_ID_ENTRY);
        if (!moduleBuildId || std::string_view(moduleBuildId()) != buildId()) {
            out.error = candidate.string() + " is from another build of Reelkit";
            return out;
        }
        library.bind(out.function, entry);
        if (!library.ok()) {
            out.function = nullptr;
            out.error = library.error();
            return out;
        }
        out.path = candidate.string();
        return out;
    }
    out.error = looked.empty() ? std::string("there is no place to look for ") + moduleName
                               : std::string(moduleName) + " is in none of " + looked;
    return out;
}

} // namespace reelkit
