#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "disk_speed/engine/DiskSpeedModel.h"

namespace reelkit {

/// How densely the CSV speed log is sampled.
enum class DiskSpeedCSVSampleInterval { everyUpdate, quarter, half, one, two, five };

std::string_view toString(DiskSpeedCSVSampleInterval value) noexcept;
std::optional<DiskSpeedCSVSampleInterval> diskSpeedCSVSampleIntervalFromString(std::string_view text) noexcept;
/// Seconds between kept samples; nothing for every update.
std::optional<double> seconds(DiskSpeedCSVSampleInterval value) noexcept;

/// The disk speed module's settings record.
struct DiskSpeedSettings {
    static constexpr std::int64_t maxCustomLargeFileGB = 1024;
    static constexpr std::int64_t maxCustomFrameCount = 10000;
    static constexpr std::int64_t maxCustomFrameSizeMB = 2048;

    DiskSpeedTestMode testMode = DiskSpeedTestMode::singleLargeFile;
    DiskSpeedSizePreset largeFileSizePreset = DiskSpeedSizePreset::gb16;
    std::int64_t customLargeFileGB = 16;
    DiskSpeedFrameCountPreset frameCountPreset = DiskSpeedFrameCountPreset::frames500;
    std::int64_t customFrameCount = 500;
    DiskSpeedFrameSizePreset frameSizePreset = DiskSpeedFrameSizePreset::mb96;
    std::int64_t customFrameSizeMB = 96;
    bool runSimultaneously = true;
    bool keepTestFilesAfterStop = false;
    bool enableDriveLog = false;
    bool enableProjectLog = false;
    std::string projectLogPath;
    bool enableCSVSpeedLog = false;
    DiskSpeedCSVSampleInterval csvSampleInterval = DiskSpeedCSVSampleInterval::one;
    std::vector<std::string> targetDirectories;
    bool disableSpotlight = false;
    bool spotlightWriteMarker = false;
    bool autoAddMountedVolumes = false;

    static DiskSpeedSettings defaults();

    /// Bytes of one single test file (single-file mode).
    std::int64_t largeFileBytes() const;
    /// Number of frames and bytes per frame (image-sequence mode).
    std::int64_t frameCount() const;
    std::int64_t frameBytes() const;
    /// The space one target needs for one test file set.
    std::int64_t requiredBytesPerDirectory() const;

    nlohmann::ordered_json toJson() const;
    /// Missing or null keys keep their defaults; a value of the wrong type or
    /// an unknown text fails the whole read.
    /// @throws JsonRecordError
    static DiskSpeedSettings fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const DiskSpeedSettings&, const DiskSpeedSettings&) = default;
};

} // namespace reelkit
