#include "platform/OwnModule.h"

#include <unistd.h>

#include "platform/SharedLibrary.h"

namespace reelkit {

std::filesystem::path OwnModule::executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

std::vector<std::filesystem::path>
OwnModule::candidates(const std::filesystem::path& executableFolder, const char* moduleName,
                      const char* buildPath) {
    std::vector<std::filesystem::path> out;
    if (!executableFolder.empty()) out.push_back(executableFolder / moduleName);
    if (buildPath) out.emplace_back(buildPath);
    if (!executableFolder.empty())
        out.push_back(
            (executableFolder / ".." / "lib" / "reelkit" / moduleName).lexically_normal());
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
