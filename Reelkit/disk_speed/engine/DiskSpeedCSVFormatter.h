#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Uuid.h"

namespace reelkit {

/// One speed the module reported during a run (MB/s, 1 MB = 1,000,000 bytes).
struct DiskSpeedCSVSample {
    Uuid targetID;
    std::chrono::system_clock::time_point sampleDate;
    std::int64_t elapsedSeconds = 0;
    std::int64_t cycles = 0;
    /// "write" or "read".
    std::string sampleType;
    std::optional<double> writeMBps;
    std::optional<double> readMBps;
    double peakWriteMBps = 0;
    double peakReadMBps = 0;
    double lastWriteMBps = 0;
    double lastReadMBps = 0;
    std::string notes;

    friend bool operator==(const DiskSpeedCSVSample&, const DiskSpeedCSVSample&) = default;
};

/// The columns that stay the same for one target during a run.
struct DiskSpeedCSVContext {
    std::string drive;
    std::string directory;
    std::string format;
    std::string testMode;
    std::string testSize;
};

/// One line of the file, in column order.
struct DiskSpeedCSVRow {
    std::string sessionTimestamp;
    std::string sampleTimestamp;
    std::optional<std::int64_t> elapsedSeconds;
    std::string drive;
    std::string directory;
    std::string format;
    std::string testMode;
    std::string testSize;
    std::optional<std::int64_t> cycles;
    std::string sampleType;
    std::optional<double> writeMBps;
    std::optional<double> readMBps;
    std::optional<double> peakWriteMBps;
    std::optional<double> peakReadMBps;
    std::optional<double> lastWriteMBps;
    std::optional<double> lastReadMBps;
    std::string notes;

    friend bool operator==(const DiskSpeedCSVRow&, const DiskSpeedCSVRow&) = default;
};

/// The CSV speed log's text. Pure: no files.
namespace DiskSpeedCSVFormatter {

inline constexpr const char* header = "session_timestamp,sample_timestamp,elapsed_seconds,drive,"
                                      "directory,format,test_mode,test_size,cycles,"
                                      "sample_type,write_MBps,read_MBps,write_peak_MBps,read_peak_"
                                      "MBps,write_last_MBps,read_last_MBps,notes";

/// Keeps, per target and sample type, only samples at least `interval`
/// seconds (less a microsecond) after the last kept one. Nothing or an
/// interval of 0 or less keeps every sample. Recording order is kept.
std::vector<DiskSpeedCSVSample> downsample(const std::vector<DiskSpeedCSVSample>& samples,
                                           std::optional<double> interval);
/// "%.0f" from 100 up, "%.1f" below; empty for nothing, NaN or infinity.
std::string number(std::optional<double> value);
/// The row's 17 fields joined by commas, text fields quoted where needed;
/// no line break.
std::string line(const DiskSpeedCSVRow& row);
/// Header, one line per row, each ended by a line feed.
std::string document(const std::vector<DiskSpeedCSVRow>& rows);

/// The row of one sample; `contexts` are keyed by the target's UUID text.
/// Without a context for its target, drive,
/// directory and format stay empty and the run's mode and size are used.
DiskSpeedCSVRow row(const DiskSpeedCSVSample& sample, const std::string& sessionTimestamp,
                    const std::map<std::string, DiskSpeedCSVContext>& contexts,
                    const std::string& testMode, const std::string& testSize);
/// The last row of every file: "completed", or "cancelled" with its note.
DiskSpeedCSVRow closingRow(bool cancelled);

} // namespace DiskSpeedCSVFormatter

} // namespace reelkit
