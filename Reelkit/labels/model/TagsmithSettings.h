#pragma once

#include <nlohmann/json_fwd.hpp>

#include "labels/model/MediaProfile.h"
#include "labels/model/TagsmithSet.h"

namespace reelkit {

struct ProjectSettings;

/// The drive-label module's settings record: the set being edited and the
/// medium it is laid out for. Set files carry the same record.
struct TagsmithSettings {
    TagsmithSet set;
    TagsmithTapeSize tapeSize = TagsmithTapeSize::tze24mm;

    /// A fresh record whose project header comes from `project`.
    static TagsmithSettings defaults(const ProjectSettings& project);

    /// "set" and "tapeSize", always.
    nlohmann::ordered_json toJson() const;
    /// Unreadable as a whole or not at all: "set" is required and read with
    /// the set's own rules; an absent "tapeSize" is TZe 24 mm; other keys are
    /// ignored.
    /// @throws JsonRecordError naming the problem.
    static TagsmithSettings fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const TagsmithSettings&, const TagsmithSettings&) = default;
};

} // namespace reelkit
