/*
 * Builds the three kinds of layout error, pairing each kind with its finished sentence; the two
 * drive kinds name the drive, while a drawing failure carries an empty identifier.
 */
#include "labels/model/TagsmithLayoutError.h"

namespace reelkit {

TagsmithLayoutError TagsmithLayoutError::missingDrive(const Uuid& driveId) {
    return {Kind::missingDrive, driveId, "Could not find drive " + driveId.toString() + "."};
}

TagsmithLayoutError TagsmithLayoutError::missingDerivedInfo(const Uuid& driveId) {
    return {Kind::missingDerivedInfo, driveId,
            "Could not derive label info for drive " + driveId.toString() + "."};
}

TagsmithLayoutError TagsmithLayoutError::drawingFailed(const std::string& message) {
    return {Kind::drawingFailed, Uuid{}, message};
}

} // namespace reelkit
