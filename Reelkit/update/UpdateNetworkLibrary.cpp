/*
 * Opens the updater's network module on first use and gives access to its function table. find(),
 * error() and get() share the one result kept by loadedModule(), so a failure that open() returned
 * is kept too and not tried again. candidates() and open() keep no state themselves and can be
 * called with other folders or paths.
 */
#include "update/UpdateNetworkLibrary.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/OwnModule.h"

namespace reelkit {
namespace {

constexpr const char* moduleName = "libreelkit_update_network.so";
#ifdef REELKIT_UPDATE_NETWORK_BUILD_PATH
constexpr const char* buildPath = REELKIT_UPDATE_NETWORK_BUILD_PATH;
#else
constexpr const char* buildPath = nullptr;
#endif

const UpdateNetworkLibrary::Opened& loadedModule() {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait for it.
    static const UpdateNetworkLibrary::Opened result =
        UpdateNetworkLibrary::open(UpdateNetworkLibrary::candidates(OwnModule::executableFolder()));
    return result;
}

} // namespace

std::vector<std::filesystem::path>
UpdateNetworkLibrary::candidates(const std::filesystem::path& executableFolder) {
    return OwnModule::candidates(executableFolder, moduleName, buildPath);
}

UpdateNetworkLibrary::Opened
UpdateNetworkLibrary::open(const std::vector<std::filesystem::path>& candidates) {
    return OwnModule::open<ReelkitUpdateNetworkFunctions>(
        candidates, moduleName, REELKIT_UPDATE_NETWORK_ENTRY, reelkitUpdateNetworkVersion);
}

const ReelkitUpdateNetworkFunctions* UpdateNetworkLibrary::find() {
    return loadedModule().functions;
}

const std::string& UpdateNetworkLibrary::error() {
    return loadedModule().error;
}

const ReelkitUpdateNetworkFunctions& UpdateNetworkLibrary::get() {
    const auto& result = loadedModule();
    // Null functions mark a failed opening: find() passes that null on for its caller to test,
    // while here it becomes an exception.
    if (!result.functions)
        throw std::runtime_error("the update network module could not be opened: " + result.error);
    return *result.functions;
}

} // namespace reelkit
