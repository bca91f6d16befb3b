/*
 * Turns the chosen presets and custom numbers into byte and frame counts, and stores and loads the
 * settings as JSON. Loading starts from the defaults, lays the values found over them and finally
 * limits the custom numbers, so a partial record still gives complete settings. Values of the
 * wrong kind are reported by exception and not replaced in silence. The keys in toJson and
 * fromJson have to match, since a key that only one of them knows is lost on the way.
 */
#include "disk_speed/engine/DiskSpeedSettings.h"

#include <algorithm>

#include "platform/JsonRecord.h"

namespace reelkit {

namespace {

// Serves both directions of the conversion, so the stored text and its parsing cannot drift apart.
// A new interval needs an entry here and a case in seconds().
constexpr std::pair<DiskSpeedCSVSampleInterval, std::string_view> kIntervals[] = {
    {DiskSpeedCSVSampleInterval::everyUpdate, "every_update"},
    {DiskSpeedCSVSampleInterval::quarter, "0.25"},
    {DiskSpeedCSVSampleInterval::half, "0.5"},
    {DiskSpeedCSVSampleInterval::one, "1"},
    {DiskSpeedCSVSampleInterval::two, "2"},
    {DiskSpeedCSVSampleInterval::five, "5"},
};

// When no text is found the field keeps the value it had, which is the default during loading.
// Text the parser does not know throws, naming the value and the key, so a misspelt choice does
// not pass for the default.
template <class E>
void readEnum(const nlohmann::ordered_json& json, std::string_view key, E& field,
              std::optional<E> (*parse)(std::string_view) noexcept) {
    if (auto text = nullableString(json, key)) {
        auto value = parse(*text);
        if (!value) throw JsonRecordError("unknown value \"" + *text + "\" for " + std::string(key));
        field = *value;
    }
}

void readBool(const nlohmann::ordered_json& json, std::string_view key, bool& field) {
    // The field is written only when a value was found, so the default set beforehand survives.
    if (auto value = nullableBool(json, key)) field = *value;
}

void readInteger(const nlohmann::ordered_json& json, std::string_view key, std::int64_t& field) {
    // Takes the number as it stands; the permitted range is enforced at the end of fromJson.
    if (auto value = nullableInteger(json, key)) field = *value;
}

} // namespace

// The views point at string literals and stay valid for the whole program. A value missing from
// the table gives an empty view.
std::string_view toString(DiskSpeedCSVSampleInterval value) noexcept {
    for (const auto& [v, n] : kIntervals)
        if (v == value) return n;
    return {};
}

// The text must match exactly: "0.5" is found, while "0.50" and "1.0" give nothing, although they
// mean the same numbers.
std::optional<DiskSpeedCSVSampleInterval> diskSpeedCSVSampleIntervalFromString(std::string_view text) noexcept {
    for (const auto& [v, n] : kIntervals)
        if (n == text) return v;
    return std::nullopt;
}

std::optional<double> seconds(DiskSpeedCSVSampleInterval value) noexcept {
    switch (value) {
    // Nothing here stands for no fixed interval, which a caller must tell apart from a number of
    // seconds.
    case DiskSpeedCSVSampleInterval::everyUpdate: return std::nullopt;
    case DiskSpeedCSVSampleInterval::quarter: return 0.25;
    case DiskSpeedCSVSampleInterval::half: return 0.5;
    case DiskSpeedCSVSampleInterval::one: return 1.0;
    case DiskSpeedCSVSampleInterval::two: return 2.0;
    case DiskSpeedCSVSampleInterval::five: return 5.0;
    }
    // Reached only by a value outside the listed enumerators, for example one made by a cast.
    return std::nullopt;
}

DiskSpeedSettings DiskSpeedSettings::defaults() {
    // Built once from the member initialisers and returned as a copy, so callers can change theirs
    // freely.
    static const DiskSpeedSettings value{};
    return value;
}

// Sizes are decimal: the 4 GB preset gives 4,000,000,000 bytes, not 4 × 1024³. The custom number
// is raised to at least 1 here as well, because settings filled in directly have not been through
// fromJson.
std::int64_t DiskSpeedSettings::largeFileBytes() const {
    std::int64_t gb = 1;
    switch (largeFileSizePreset) {
    case DiskSpeedSizePreset::gb1: gb = 1; break;
    case DiskSpeedSizePreset::gb4: gb = 4; break;
    case DiskSpeedSizePreset::gb8: gb = 8; break;
    case DiskSpeedSizePreset::gb16: gb = 16; break;
    case DiskSpeedSizePreset::gb32: gb = 32; break;
    case DiskSpeedSizePreset::gb64: gb = 64; break;
    case DiskSpeedSizePreset::custom: gb = std::max<std::int64_t>(1, customLargeFileGB); break;
    }
    return gb * 1'000'000'000;
}

std::int64_t DiskSpeedSettings::frameCount() const {
    switch (frameCountPreset) {
    case DiskSpeedFrameCountPreset::frames100: return 100;
    case DiskSpeedFrameCountPreset::frames250: return 250;
    case DiskSpeedFrameCountPreset::frames500: return 500;
    case DiskSpeedFrameCountPreset::frames1000: return 1000;
    // Leaves the switch for the return below, where a custom count of 0 or less becomes 1 so that
    // a sequence has at least one frame.
    case DiskSpeedFrameCountPreset::custom: break;
    }
    return std::max<std::int64_t>(1, customFrameCount);
}

// Decimal megabytes again, so a 24 MB frame has 24,000,000 bytes and a custom size below 1 counts
// as 1.
std::int64_t DiskSpeedSettings::frameBytes() const {
    std::int64_t mb = 1;
    switch (frameSizePreset) {
    case DiskSpeedFrameSizePreset::mb24: mb = 24; break;
    case DiskSpeedFrameSizePreset::mb48: mb = 48; break;
    case DiskSpeedFrameSizePreset::mb96: mb = 96; break;
    case DiskSpeedFrameSizePreset::mb192: mb = 192; break;
    case DiskSpeedFrameSizePreset::custom: mb = std::max<std::int64_t>(1, customFrameSizeMB); break;
    }
    return mb * 1'000'000;
}

// The space one cycle's test data takes in a target folder. 250 frames of 48 MB need 250 ×
// 48,000,000 = 12,000,000,000 bytes. Later cycles use the same file names, so the number of cycles
// does not enter into it.
std::int64_t DiskSpeedSettings::requiredBytesPerDirectory() const {
    if (testMode == DiskSpeedTestMode::singleLargeFile) return largeFileBytes();
    return frameCount() * frameBytes();
}

nlohmann::ordered_json DiskSpeedSettings::toJson() const {
    // An ordered object keeps its keys in the order they are added, so the same settings give the
    // same text each time. Custom numbers are stored even while a preset is selected, and are
    // there again when the user returns to custom.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["test_mode"] = toString(testMode);
    json["large_file_size_preset"] = toString(largeFileSizePreset);
    json["custom_large_file_gb"] = customLargeFileGB;
    json["frame_count_preset"] = toString(frameCountPreset);
    json["custom_frame_count"] = customFrameCount;
    json["frame_size_preset"] = toString(frameSizePreset);
    json["custom_frame_size_mb"] = customFrameSizeMB;
    json["run_simultaneously"] = runSimultaneously;
    json["keep_test_files_after_stop"] = keepTestFilesAfterStop;
    json["enable_drive_log"] = enableDriveLog;
    json["enable_project_log"] = enableProjectLog;
    json["project_log_path"] = projectLogPath;
    json["enable_csv_speed_log"] = enableCSVSpeedLog;
    json["csv_sample_interval"] = toString(csvSampleInterval);
    json["target_directories"] = targetDirectories;
    json["disable_spotlight"] = disableSpotlight;
    json["spotlight_write_marker"] = spotlightWriteMarker;
    json["auto_add_mounted_volumes"] = autoAddMountedVolumes;
    return json;
}

// Works on a local copy, so an exception part way through leaves the caller without half-loaded
// settings. Keys that are not looked up here are ignored.
DiskSpeedSettings DiskSpeedSettings::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("disk speed settings are not a JSON object");
    DiskSpeedSettings s = defaults();
    readEnum(json, "test_mode", s.testMode, diskSpeedTestModeFromString);
    readEnum(json, "large_file_size_preset", s.largeFileSizePreset, diskSpeedSizePresetFromString);
    readInteger(json, "custom_large_file_gb", s.customLargeFileGB);
    readEnum(json, "frame_count_preset", s.frameCountPreset, diskSpeedFrameCountPresetFromString);
    readInteger(json, "custom_frame_count", s.customFrameCount);
    readEnum(json, "frame_size_preset", s.frameSizePreset, diskSpeedFrameSizePresetFromString);
    readInteger(json, "custom_frame_size_mb", s.customFrameSizeMB);
    readBool(json, "run_simultaneously", s.runSimultaneously);
    readBool(json, "keep_test_files_after_stop", s.keepTestFilesAfterStop);
    readBool(json, "enable_drive_log", s.enableDriveLog);
    readBool(json, "enable_project_log", s.enableProjectLog);
    if (auto path = nullableString(json, "project_log_path")) s.projectLogPath = *path;
    readBool(json, "enable_csv_speed_log", s.enableCSVSpeedLog);
    readEnum(json, "csv_sample_interval", s.csvSampleInterval, diskSpeedCSVSampleIntervalFromString);
    // A missing or null list keeps the default, while an empty list counts as a choice and clears
    // the targets. One entry that is not text rejects the whole record.
    if (auto it = json.find("target_directories"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) throw JsonRecordError("target_directories is not a list");
        std::vector<std::string> paths;
        for (const auto& item : *it) {
            if (!item.is_string()) throw JsonRecordError("target_directories holds a non-text entry");
            paths.push_back(item.get<std::string>());
        }
        s.targetDirectories = std::move(paths);
    }
    readBool(json, "disable_spotlight", s.disableSpotlight);
    readBool(json, "spotlight_write_marker", s.spotlightWriteMarker);
    readBool(json, "auto_add_mounted_volumes", s.autoAddMountedVolumes);

    // Numbers out of range are pulled to the nearest limit and not rejected, unlike unknown preset
    // names: -5 becomes 1, and a number above the maximum becomes the maximum. This also happens
    // when a preset is selected, so the stored custom number is already usable if the user
    // switches to it.
    s.customLargeFileGB = std::clamp<std::int64_t>(s.customLargeFileGB, 1, maxCustomLargeFileGB);
    s.customFrameCount = std::clamp<std::int64_t>(s.customFrameCount, 1, maxCustomFrameCount);
    s.customFrameSizeMB = std::clamp<std::int64_t>(s.customFrameSizeMB, 1, maxCustomFrameSizeMB);
    return s;
}

} // namespace reelkit
