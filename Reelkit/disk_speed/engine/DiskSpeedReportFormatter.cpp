#include "disk_speed/engine/DiskSpeedReportFormatter.h"

#include <algorithm>

#include <fmt/format.h>

#include "disk_speed/engine/DiskSpeedModel.h"
#include "platform/TextFormat.h"

namespace reelkit::DiskSpeedReportFormatter {

namespace {

constexpr std::size_t labelWidth = 15;

std::string labelled(std::string_view label, std::string_view value) {
    std::string line(label);
    line.resize(std::max(labelWidth, line.size()), ' ');
    line += value;
    return line;
}

std::string joinedLines(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

} // namespace

std::string timestamp(std::chrono::system_clock::time_point date) {
    return localDateTime(date);
}

std::string fileTimestamp(std::chrono::system_clock::time_point date) {
    std::string text = localDateTime(date);
    std::replace(text.begin(), text.end(), ' ', '_');
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

std::string speed(double mbs) {
    // A NaN fails the comparison and takes one decimal, like any small value.
    return mbs >= 100 ? fmt::format("{:.0f} MB/s", mbs) : fmt::format("{:.1f} MB/s", mbs);
}

std::optional<std::string> passStatsText(const DiskSpeedPassStats& stats) {
    if (stats.passes < 1) return std::nullopt;
    return fmt::format("average {}, minimum {}, maximum {} over {} {}", speed(stats.averageMBs()),
                       speed(stats.minMBs), speed(stats.maxMBs), stats.passes, stats.passes == 1 ? "pass" : "passes");
}

std::string driveBlock(const DiskSpeedReportEntry& e) {
    std::vector<std::string> lines{
        labelled("Drive:", e.driveName),
        labelled("Directory:", e.directoryPath),
        labelled("Format:", e.format),
        labelled("Test Mode:", e.testMode),
        labelled("Test Size:", DiskSpeedFormat::decimalBytes(e.testSizeBytes)),
    };
    // Figures from other tools are only comparable for the same pattern,
    // which says what the passes really did with the page cache and flush.
    if (e.blockBytes > 0) {
        std::string pattern =
            fmt::format("sequential, {} requests, queue depth 1", DiskSpeedFormat::decimalBytes(e.blockBytes));
        if (e.directIO)
            pattern += *e.directIO ? ", page cache bypassed (O_DIRECT)"
                                   : ", O_DIRECT refused: through the page cache, the test file dropped from it "
                                     "with posix_fadvise(DONTNEED) before each read and after each write";
        if (e.flushed)
            pattern += *e.flushed ? ", writes timed to the end of their fsync"
                                  : ", fsync refused: writes timed without a flush to the medium";
        lines.push_back(labelled("Pattern:", pattern));
    }
    // The sustained figures first: a peak can be a cache's, not the drive's.
    for (auto& line : {labelled("Cycles:", fmt::format("{}", e.cycles)),
                       labelled("Elapsed:", DiskSpeedFormat::elapsed(e.elapsed)),
                       labelled("Write (last):", speed(e.lastWriteMBs)),
                       labelled("Write (peak):", speed(e.peakWriteMBs)),
                       labelled("Read (last):", speed(e.lastReadMBs)),
                       labelled("Read (peak):", speed(e.peakReadMBs))})
        lines.push_back(line);
    // The run as a whole: its last cycle alone says little of a drive
    // whose speed falls as it fills or warms.
    if (const auto write = passStatsText(e.writeStats)) lines.push_back(labelled("Write (run):", *write));
    if (const auto read = passStatsText(e.readStats)) lines.push_back(labelled("Read (run):", *read));
    if (!e.notes.empty()) lines.push_back(labelled("Notes:", joinedLines(e.notes, "; ")));
    return joinedLines(lines, "\n");
}

std::string driveReport(const DiskSpeedReportEntry& entry,
                        std::chrono::system_clock::time_point date) {
    return "DiskSpeed Test Report\n" + std::string(21, '=') + "\n" +
           labelled("Date:", timestamp(date)) + "\n\n" + driveBlock(entry) + "\n\n" + footer;
}

std::string projectSession(const std::vector<DiskSpeedReportEntry>& entries,
                           std::chrono::system_clock::time_point date) {
    std::vector<std::string> blocks;
    blocks.reserve(entries.size());
    for (const auto& entry : entries)
        blocks.push_back(driveBlock(entry));
    return "===== Session " + timestamp(date) + " =====\n" + joinedLines(blocks, "\n\n") + "\n";
}

} // namespace reelkit::DiskSpeedReportFormatter
