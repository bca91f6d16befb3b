/*
 * Opens the still metadata module at most once per process and hands out its function table. Its
 * search places come from the executable's folder and an optional build path, and the single
 * outcome, table or error text, is shared by the query that returns null, the one that throws and
 * the one that explains.
 */
#include "platform/StillMetadataLibrary.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/OwnModule.h"

namespace reelkit {
namespace {

constexpr const char* moduleName = "libreelkit_still_metadata.so";
#ifdef REELKIT_STILL_METADATA_BUILD_PATH
constexpr const char* buildPath = REELKIT_STILL_METADATA_BUILD_PATH;
#else
constexpr const char* buildPath = nullptr;
#endif

// Static initialisation is thread-safe and keeps a failure as well, so later calls do not search
// again.
const StillMetadataLibrary::Opened& loadedModule() {
    static const StillMetadataLibrary::Opened result =
        StillMetadataLibrary::open(StillMetadataLibrary::candidates(OwnModule::executableFolder()));
    return result;
}

} // namespace

std::vector<std::filesystem::path>
StillMetadataLibrary::candidates(const std::filesystem::path& executableFolder) {
    return OwnModule::candidates(executableFolder, moduleName, buildPath);
}

StillMetadataLibrary::Opened
StillMetadataLibrary::open(const std::vector<std::filesystem::path>& candidates) {
    return OwnModule::open<ReelkitStillMetadataFunctions>(
        candidates, moduleName, REELKIT_STILL_METADATA_ENTRY, reelkitStillMetadataVersion);
}

// Null when the opening failed; callers without a handle should use get().
const ReelkitStillMetadataFunctions* StillMetadataLibrary::find() {
    return loadedModule().functions;
}

const std::string& StillMetadataLibrary::error() {
    return loadedModule().error;
}

const ReelkitStillMetadataFunctions& StillMetadataLibrary::get() {
    const auto& result = loadedModule();
    if (!result.functions)
        throw std::runtime_error("the still metadata module could not be opened: " + result.error);
    return *result.functions;
}

} // namespace reelkit
