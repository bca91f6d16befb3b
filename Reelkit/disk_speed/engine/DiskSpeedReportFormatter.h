#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk_speed/engine/DiskSpeedModel.h"

namespace reelkit {

/// One target's results, as a drive report and the project log show them.
struct DiskSpeedReportEntry {
    std::string driveName;
    std::string directoryPath;
    /// The volume kind text of the target.
    std::string format;
    /// "Single Large 8K Video File" or "8K Image Sequence".
    std::string testMode;
    std::int64_t testSizeBytes = 0;
    /// The size of each request a pass makes; 0 when not known.
    std::int64_t blockBytes = 0;
    std::int64_t cycles = 0;
    /// Seconds.
    double elapsed = 0;
    /// MB/s (1 MB = 1,000,000 bytes).
    double peakWriteMBs = 0;
    double lastWriteMBs = 0;
    double peakReadMBs = 0;
    double lastReadMBs = 0;
    /// Over the run's finished passes.
    DiskSpeedPassStats writeStats;
    DiskSpeedPassStats readStats;
    /// Whether the latest pass that asked went past the page cache
    /// (O_DIRECT), and whether the latest flush it asked for (fsync) was
    /// done; absent when no pass asked.
    std::optional<bool> directIO;
    std::optional<bool> flushed;
    std::vector<std::string> notes;

    friend bool operator==(const DiskSpeedReportEntry&, const DiskSpeedReportEntry&) = default;
};

/// The texts of the drive report and of a project-log block. Pure: no files,
/// no state; dates are written in the machine's time zone.
namespace DiskSpeedReportFormatter {

/// The footer under every report, project log and CSV log.
inline constexpr const char* footer = "Created with Reelkit \u2022 Quillmoore";

/// "yyyy-MM-dd HH:mm:ss", digits and 24-hour clock whatever the locale.
std::string timestamp(std::chrono::system_clock::time_point date);
/// "yyyy-MM-dd_HH-mm-ss", for file names.
std::string fileTimestamp(std::chrono::system_clock::time_point date);
/// "%.0f MB/s" from 100 up, "%.1f MB/s" below (and for NaN).
std::string speed(double mbs);
/// "average 512 MB/s, minimum 498 MB/s, maximum 530 MB/s over 3 passes";
/// nothing before a pass has finished.
std::optional<std::string> passStatsText(const DiskSpeedPassStats& stats);
/// The labelled lines of one target (value column at character 16), no
/// final line break.
std::string driveBlock(const DiskSpeedReportEntry& entry);
/// The whole text of one drive report file; ends with the footer and no
/// line break.
std::string driveReport(const DiskSpeedReportEntry& entry,
                        std::chrono::system_clock::time_point date);
/// The block one run appends to the project log: a session header, the
/// drive blocks one empty line apart, one final line feed.
std::string projectSession(const std::vector<DiskSpeedReportEntry>& entries,
                           std::chrono::system_clock::time_point date);

} // namespace DiskSpeedReportFormatter

} // namespace reelkit
