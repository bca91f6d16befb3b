#pragma once

#include <cstdint>
#include <string_view>

namespace tarsil {

struct ProjectState;

/// Set-ups that still name a raster the catalogue has replaced: their frame
/// lines were measured on the old active area, so they are rescaled to the
/// mode's current one and pointed at the mode's current first raster.
namespace LegacyRasterMigration {

/// A replaced raster and the active photosites it belonged to.
struct Replaced {
    std::string_view cameraID;
    std::string_view modeID;
    std::string_view resolutionID;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

/// True when it changed the set-up. Camera, variant, mode, codec and squeeze
/// are never changed; a migrated set-up is left alone the next time.
bool migrate(ProjectState& state);

} // namespace LegacyRasterMigration

} // namespace tarsil
