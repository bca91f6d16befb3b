#pragma once

#include <stdexcept>
#include <string>

#include "platform/Uuid.h"

namespace reelkit {

/// Why the layout engine could not make a label; what() is the sentence the
/// user sees.
class TagsmithLayoutError : public std::runtime_error {
public:
    enum class Kind { missingDrive, missingDerivedInfo, drawingFailed };

    /// "Could not find drive <ID>." with the identifier in upper case.
    static TagsmithLayoutError missingDrive(const Uuid& driveId);
    /// "Could not derive label info for drive <ID>."
    static TagsmithLayoutError missingDerivedInfo(const Uuid& driveId);
    /// The drawing's own sentence, unchanged.
    static TagsmithLayoutError drawingFailed(const std::string& message);

    Kind kind() const noexcept { return m_kind; }
    /// The drive of the first two kinds; the nil identifier for a drawing failure.
    const Uuid& driveId() const noexcept { return m_driveId; }

private:
    TagsmithLayoutError(Kind kind, const Uuid& driveId, const std::string& sentence)
        : std::runtime_error(sentence), m_kind(kind), m_driveId(driveId) {}

    Kind m_kind;
    Uuid m_driveId;
};

} // namespace reelkit
