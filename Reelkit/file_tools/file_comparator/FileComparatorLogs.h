#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_tools/file_comparator/FileComparatorEngine.h"
#include "file_tools/file_comparator/FileComparatorSettings.h"

namespace reelkit {

/// The text files a comparison run leaves: one global log per run in the
/// chosen log folder and one discrepancy report in each compared drive.
/// Both are written atomically, so a failed write leaves no partial file.
struct FileComparatorLogs {
    using Clock = std::chrono::system_clock;

    /// The log folder to write into: only an absolute path counts. A
    /// relative one would land in whatever the working folder happens to be.
    static std::optional<std::filesystem::path> usableLogDirectory(const std::optional<std::string>& text);

    /// "File_Comparison_Log_<stamp>.txt" in `directory` (created with its
    /// parents); the written file, or none on any failure or when
    /// `directory` is not absolute.
    static std::optional<std::filesystem::path> writeGlobalLog(
        const std::filesystem::path& directory, const FileComparatorSettings& snapshot,
        const std::vector<std::string>& drivePaths, const FileComparatorEngine::Result& discrepancies,
        const std::vector<FileComparatorEngine::RsyncDryRun>& rsyncResults, Clock::time_point now = Clock::now());

    /// "Attribute_Discrepancy_Report_for_<drive name>_<stamp>.txt" in the
    /// drive itself; the written file, or none on any failure.
    static std::optional<std::filesystem::path> writeDestinationLog(
        const std::string& drivePath, const std::string& referencePath, const FileComparatorSettings& snapshot,
        const std::vector<std::string>& messages, Clock::time_point now = Clock::now());

    /// The global log's text (for the writer and its tests).
    static std::string globalLogText(const FileComparatorSettings& snapshot,
                                     const std::vector<std::string>& drivePaths,
                                     const FileComparatorEngine::Result& discrepancies,
                                     const std::vector<FileComparatorEngine::RsyncDryRun>& rsyncResults,
                                     Clock::time_point now);
    static std::string destinationLogText(const std::string& drivePath, const std::string& referencePath,
                                          const FileComparatorSettings& snapshot,
                                          const std::vector<std::string>& messages, Clock::time_point now);

    /// "yyyyMMdd_HHmmss" in local time, for file names.
    static std::string fileStamp(Clock::time_point now);
    /// "yyyy-MM-dd HH:mm:ss +0000", in UTC, for headers.
    static std::string headerDate(Clock::time_point now);
};

} // namespace reelkit
