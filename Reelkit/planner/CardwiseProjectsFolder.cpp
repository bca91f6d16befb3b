/*
 * Asks AppPaths for the data folder and lets CardwiseProjectStore choose the directory within, so
 * no path is spelled here.
 */
#include "planner/CardwiseProjectsFolder.h"

#include "planner/core/CardwiseProjectStore.h"
#include "platform/AppPaths.h"

namespace reelkit {

std::optional<std::filesystem::path> cardwiseProjectsFolder() {
    const auto data = AppPaths::reelkitData();
    if (!data) return std::nullopt;
    return CardwiseProjectStore::defaultDirectory(*data);
}

} // namespace reelkit
