#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace reelkit {

/// The order of year, month and day in folder dates; stored by raw value.
enum class ProjectDateFormat { ymd, mdy, dmy };

/// "ymd", "mdy" or "dmy".
std::string_view toString(ProjectDateFormat format) noexcept;
/// The format whose raw value is exactly `text`.
std::optional<ProjectDateFormat> projectDateFormatFromString(std::string_view text) noexcept;

/// The current project: its header, its shoot days, how day folders are
/// named and numbered, which folders each day gets and where they go. Other
/// modules read it as the current project.
struct ProjectSettings {
    std::string job;
    std::string client;
    std::string project;
    /// Shoot days as "yyyy-MM-dd" Gregorian dates, ascending when written by
    /// the view model; entries that do not read as a date are kept as they are.
    std::vector<std::string> selectedDates;
    ProjectDateFormat dateFormat = ProjectDateFormat::ymd;
    bool datePrefix = false;
    bool origOnline = true;
    bool origOcn = false;
    bool origCustom = false;
    std::string customOrig;
    bool dnxdh = true;
    bool dnxhr = false;
    bool proresProxy = false;
    bool proresLt = false;
    bool customTranscode = false;
    std::string customTranscodeValue;
    bool customTranscode2Enabled = false;
    std::string customTranscode2Value;
    bool customTranscode3Enabled = false;
    std::string customTranscode3Value;
    bool audioDefault = true;
    bool audioMos = false;
    bool audioCustom = false;
    std::string customAudio;
    bool dayOfDayFormat = false;
    /// Kept and exchanged only; nothing reads it.
    bool generateAllExternal = false;
    bool enableNumbering = false;
    bool startOffsetEnabled = false;
    /// The first day number; 1 to 99 after reading, written as it is.
    std::int64_t startOffsetValue = 1;
    bool customDit = false;
    std::string customDitValue;
    bool customDit2 = false;
    std::string customDit2Value;
    bool documents = true;
    bool ditFraming = true;
    bool ditLogs = true;
    bool ditLuts = true;
    bool ditResolve = true;
    bool silverstack = false;
    bool ditStills = true;
    bool skipDitRoot = false;
    /// Folder that receives the day folders; empty when none is chosen.
    std::string outputDirectory;
    bool autoUppercase = true;
    bool dateDashes = false;

    static const ProjectSettings& defaults();

    /// All 44 keys, every time, in field order, values as they are.
    nlohmann::ordered_json toJson() const;
    /// Missing or null keys take their defaults; unknown keys are ignored;
    /// the start offset is clamped to 1...99.
    /// @throws JsonRecordError when the value is not an object, or a key
    ///         holds a value of the wrong kind (the whole record fails).
    static ProjectSettings fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

/// A stored shoot day: exactly "yyyy-MM-dd" naming a valid Gregorian date;
/// nothing otherwise.
std::optional<std::chrono::year_month_day> parseShootDay(std::string_view text);
/// The stored form of a shoot day, "yyyy-MM-dd".
std::string shootDayString(std::chrono::year_month_day day);

} // namespace reelkit
