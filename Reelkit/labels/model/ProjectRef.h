#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "labels/model/TagsmithEnums.h"

namespace reelkit {

struct ProjectSettings;

/// What labels print of the current project: the header line, the shooting
/// dates and the defaults a drive's content line starts from. A set keeps a
/// snapshot; the view model rebuilds it from the live project settings.
struct ProjectRef {
    /// "1234 Nightfall | Acme"; may be empty.
    std::string name;
    /// "Mar 3-7, 2025" and the like; empty when no shooting day is chosen.
    std::string date;
    /// Already normalised codec names, in project order (repeats kept).
    std::vector<std::string> dailiesCodecs;
    AudioState defaultAudio = AudioState::none;
    /// Whether drives of the roles that carry camera originals by default do.
    bool includesOCNByDefault = false;

    /// The reference for `settings`. Shooting days are calendar dates as
    /// the project module keeps them; no time zone enters.
    static ProjectRef make(const ProjectSettings& settings);

    /// Job, client and company joined as labels show them.
    static std::string projectName(const ProjectSettings& settings);
    /// The earliest and latest valid shooting day as one range text; days in
    /// between and entries that are not "yyyy-MM-dd" dates are ignored.
    static std::string labelDate(const ProjectSettings& settings);
    /// A stored shooting day; nothing for anything but a valid "yyyy-MM-dd".
    static std::optional<std::chrono::year_month_day> isoDate(std::string_view text);
    /// The planned transcodes as codec names, in the project page's order.
    static std::vector<std::string> dailiesCodecsFrom(const ProjectSettings& settings);
    /// The codec part of a transcode folder name such as
    /// "AVID_DNxHD_36_MXF_1080P_OFFLINE" ("DNxHD 36").
    static std::string normalizedCodecToken(std::string_view folderName);
    /// Appends the token of `folderName` unless it is empty.
    static void appendCustomCodec(std::string_view folderName, std::vector<std::string>& list);
    static AudioState defaultAudioFrom(const ProjectSettings& settings);
    static bool includesOCN(const ProjectSettings& settings);

    /// All five keys, always.
    nlohmann::ordered_json toJson() const;
    /// All five keys are required.
    /// @throws JsonRecordError for a missing key, a wrong type or an audio
    ///         value other than "audio", "mos" and "none".
    static ProjectRef fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const ProjectRef&, const ProjectRef&) = default;
};

/// Switches for what a drive carries.
struct ContentSpec {
    bool includeOCN = false;
    bool includeDailies = false;
    bool includeAudio = false;

    nlohmann::ordered_json toJson() const;
    /// @throws JsonRecordError unless all three booleans are present.
    static ContentSpec fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const ContentSpec&, const ContentSpec&) = default;
};

/// The content line of a drive label: "OCN · DNxHD 36 · AUDIO",
/// "DAILIES: PRORES 422 PROXY", "MOS", or empty.
struct TagsmithContentResolver {
    /// `codecOverride`, even an empty one, replaces the project's codec list.
    static std::string contentLine(const ProjectRef& project, AudioState audio,
                                   const ContentSpec& contentSpec,
                                   const std::optional<std::string>& codecOverride);
    /// White space collapsed and leading "AVID" and "APPLE" words (any case)
    /// dropped: "Apple ProRes 422 HQ" gives "ProRes 422 HQ".
    static std::string abbreviatedCodec(std::string_view codec);
};

} // namespace reelkit
