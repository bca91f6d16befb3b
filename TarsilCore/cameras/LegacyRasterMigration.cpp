/*
 * Moves a saved set-up off a raster the catalogue no longer offers. The set-up is matched against
 * a small table of old rasters, its frame lines are scaled from the old size to the mode's present
 * active area, and its raster id is then updated.
 */
#include "cameras/LegacyRasterMigration.h"

#include <algorithm>
#include <cmath>

#include "cameras/CameraDatabase.h"
#include "model/ProjectState.h"

namespace tarsil::LegacyRasterMigration {

namespace {

constexpr Replaced replacedRasters[] = {
    {"venice-2-rialto-65", "rialto65-og-3-2", "9.6K 3:2 9600x6400", 9600, 6400},
};

} // namespace

// Every check that can return false comes before the first write, so a refused set-up is left
// untouched.
bool migrate(ProjectState& state) {
    const auto row = std::find_if(
        std::begin(replacedRasters), std::end(replacedRasters), [&](const Replaced& r) {
            return r.cameraID == state.cameraID && r.modeID == state.imagerModeID &&
                   r.resolutionID == state.resolutionID;
        });
    if (row == std::end(replacedRasters)) return false;
    const auto mode = CameraDatabase::imagerMode(state);
    if (!mode) return false;
    // A mode that still lists the old raster needs no change. Passing this check also means the
    // first raster picked below has a different id, so a second call finds no row and cannot scale
    // the lines again.
    if (std::any_of(mode->recordingFormats.begin(), mode->recordingFormats.end(),
                    [&](const RecordingFormat& f) { return f.resolution.id == row->resolutionID; }))
        return false;

    // The axes scale separately. If the mode were now 4800 wide, sx would be 4800 / 9600 = 0.5 and
    // a frameW of 1001 would become 500.5, rounded to 501.
    const double sx =
        static_cast<double>(mode->activePhotositesW) / static_cast<double>(row->width);
    const double sy =
        static_cast<double>(mode->activePhotositesH) / static_cast<double>(row->height);
    // Each stored line is scaled where it stands, so a set-up that happens to
    // hold two lines with one id has both rescaled, not one of them twice.
    for (auto& line : state.frameLines) {
        line.frameW = std::round(line.frameW * sx);
        line.frameH = std::round(line.frameH * sy);
        line.offsetLeft = std::round(line.offsetLeft * sx);
        line.offsetTop = std::round(line.offsetTop * sy);
    }
    if (!mode->recordingFormats.empty())
        state.resolutionID = mode->recordingFormats.front().resolution.id;
    return true;
}

} // namespace tarsil::LegacyRasterMigration
