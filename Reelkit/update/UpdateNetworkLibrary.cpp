#include "update/UpdateNetworkLibrary.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/SharedLibrary.h"

namespace reelkit {
namespace {

constexpr const char* moduleName = "libreelkit_update_network.so";

std::filesystem::path executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

const UpdateNetworkLibrary::Opened& loadedModule() {
    static const UpdateNetworkLibrary::Opened result =
        UpdateNetworkLibrary::open(UpdateNetworkLibrary::candidates(executableFolder()));
    return result;
}

} // namespace

// Beside the program first (a relocated copy finds its own module), then
// the build tree's (tests and runs from there), then an install's.
std::vector<std::filesystem::path>
UpdateNetworkLibrary::candidates(const std::filesystem::path& executableFolder) {
    std::vector<std::filesystem::path> out;
    if (!executableFolder.empty()) out.push_back(executableFolder / moduleName);
#ifdef REELKIT_UPDATE_NETWORK_BUILD_PATH
    out.emplace_back(REELKIT_UPDATE_NETWORK_BUILD_PATH);
#endif
    if (!executableFolder.empty())
        out.push_back(
            (executableFolder / ".." / "lib" / "reelkit" / moduleName).lexically_normal());
    return out;
}

UpdateNetworkLibrary::Opened
UpdateNetworkLibrary::open(const std::vector<std::filesystem::path>& candidates) {
    Opened out;
    std::string looked;
    for (const auto& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) != 0) {
            looked += (looked.empty() ? "" : ", ") + candidate.string();
            continue;
        }
        // Found: its own failure (Qt's network library missing, say) is the
        // reason, not the places that did not have it.
        SharedLibrary library(candidate.string());
        const ReelkitUpdateNetworkFunctions* (*entry)() = nullptr;
        library.bind(entry, REELKIT_UPDATE_NETWORK_ENTRY);
        if (!library.ok()) {
            out.error = library.error();
            return out;
        }
        const auto* functions = entry();
        if (!functions || functions->version != reelkitUpdateNetworkVersion) {
            out.error = candidate.string() + " is from another build of Reelkit";
            return out;
        }
        out.functions = functions;
        return out;
    }
    out.error = looked.empty() ? std::string("there is no place to look for ") + moduleName
                               : std::string(moduleName) + " is in none of " + looked;
    return out;
}

const ReelkitUpdateNetworkFunctions* UpdateNetworkLibrary::find() {
    return loadedModule().functions;
}

const std::string& UpdateNetworkLibrary::error() {
    return loadedModule().error;
}

const ReelkitUpdateNetworkFunctions& UpdateNetworkLibrary::get() {
    const auto& result = loadedModule();
    if (!result.functions)
        throw std::runtime_error("the update network module could not be opened: " + result.error);
    return *result.functions;
}

} // namespace reelkit
