/*
 * Renders the outcome of a comparison as plain text and writes it to disk. Building the text is
 * kept apart from writing it: each writer picks a file name, has the matching text function
 * produce the content and hands both to writeLog. One time value serves both the name and the
 * header, so they describe the same instant, in local time and in UTC respectively. A write that
 * fails comes back as an empty result instead of an exception.
 */
#include "file_tools/file_comparator/FileComparatorLogs.h"

#include <time.h>

#include <algorithm>
#include <set>

#include "platform/AtomicFile.h"
#include "platform/CanonicalText.h"

namespace reelkit {

namespace {

const char* logBool(bool value) { return value ? "true" : "false"; }

// The _r conversions fill a local struct, so calls from several threads share no static buffer.
std::string formatTime(FileComparatorLogs::Clock::time_point now, bool utc, const char* pattern) {
    const time_t seconds = FileComparatorLogs::Clock::to_time_t(now);
    struct tm parts {};
    if (utc)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
    // The longer of the two patterns used here gives 25 characters for a four-digit year. strftime
    // returns 0 when the result does not fit, which would yield an empty string.
    char buffer[64];
    // strftime's numeric fields are plain ASCII digits whatever the locale.
    const std::size_t length = strftime(buffer, sizeof buffer, pattern, &parts);
    return std::string(buffer, length);
}

// A drive's path as the logs show it: no trailing "/" except for the root.
std::string logPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "/Volumes/A001/" gives "A001", and a text without a slash is returned whole. The root needs its
// own case, since nothing follows its slash.
std::string lastComponent(const std::string& path) {
    const std::string trimmed = logPath(path);
    if (trimmed == "/") return "/";
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Works on a copy, so the caller's list keeps its path order. The sort has to precede unique,
// which drops a repeat only when it directly follows its equal.
std::vector<std::string> distinctSorted(const std::vector<std::string>& messages) {
    std::vector<std::string> out(messages);
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return CanonicalText::less(a, b); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<std::filesystem::path> writeLog(const std::filesystem::path& file, const std::string& text) {
    try {
        writeFileAtomically(file, text);
        // The path is returned only after the write has gone through, so a result means that the
        // file was written.
        return file;
    } catch (const std::exception&) {
        // A log that cannot be written must not bring down the caller, so the exception ends here
        // and its reason is not passed on.
        return std::nullopt;
    }
}

} // namespace

std::string FileComparatorLogs::fileStamp(Clock::time_point now) { return formatTime(now, false, "%Y%m%d_%H%M%S"); }

// The "+0000" is fixed text in the pattern and holds only because UTC is requested here.
std::string FileComparatorLogs::headerDate(Clock::time_point now) {
    return formatTime(now, true, "%Y-%m-%d %H:%M:%S +0000");
}

std::optional<std::filesystem::path> FileComparatorLogs::usableLogDirectory(const std::optional<std::string>& text) {
    if (!text || text->empty() || (*text)[0] != '/') return std::nullopt;
    // The clean-up is purely textual: "/logs/../x" becomes "/x" without looking at the disk, so
    // the folder need not exist yet.
    return std::filesystem::path(*text).lexically_normal();
}

std::string FileComparatorLogs::globalLogText(const FileComparatorSettings& snapshot,
                                              const std::vector<std::string>& drivePaths,
                                              const FileComparatorEngine::Result& discrepancies,
                                              const std::vector<FileComparatorEngine::RsyncDryRun>& rsyncResults,
                                              Clock::time_point now) {
    std::string text = "File Comparison Log \u2014 " + headerDate(now) + "\n";
    text += "Reference Drive: " + snapshot.referenceDrive.value_or("Not Set") + "\n";
    text += "Compared Drives/Directories:\n";
    for (const auto& drive : drivePaths) text += "- " + logPath(drive) + "\n";
    text += "\nOptions:\n";
    text += std::string("  Compare Size: ") + logBool(snapshot.compareSize) + "\n";
    text += std::string("  Compare Mod Date: ") + logBool(snapshot.compareDate) + "\n";
    text += std::string("  Compare Creation Date: ") + logBool(snapshot.compareCreation) + "\n";
    text += std::string("  Compare via rsync: ") + logBool(snapshot.compareRsync) + "\n";
    text += std::string("  Skip Hidden: ") + logBool(snapshot.skipHidden) + "\n";
    text += std::string("  Skip .mhl: ") + logBool(snapshot.skipMhl) + "\n";
    // The typed list appears only while its switch is on; a value that is stored but switched off
    // leaves no trace in the log.
    if (snapshot.skipFileTypeEnabled) text += "  Skip File Types: " + snapshot.skipFileTypeValue + "\n";
    text += "\n--- Attribute Comparison Discrepancies ---\n";
    // compare creates an entry only with a drive's first message, so an empty map means that no
    // drive had any.
    if (discrepancies.empty()) {
        text += "No attribute discrepancies found.\n";
    } else {
        // Holds pointers to the message lists inside discrepancies, which outlive this function's
        // use of them.
        std::vector<std::pair<std::string, const std::vector<std::string>*>> sections;
        for (const auto& [drive, messages] : discrepancies) sections.emplace_back(logPath(drive), &messages);
        // Ordered by the path as shown rather than by the map's key. The stable sort keeps map
        // order for keys that shorten to the same text, such as "/a" and "/a/".
        std::stable_sort(sections.begin(), sections.end(),
                         [](const auto& a, const auto& b) { return CanonicalText::less(a.first, b.first); });
        for (const auto& [path, messages] : sections) {
            text += "Discrepancies for drive: " + path + "\n";
            for (const auto& message : distinctSorted(*messages)) text += "  - " + message + "\n";
            text += "\n";
        }
    }
    // Depends on the results, not on the option: with rsync switched on but no results passed, the
    // section is left out.
    if (!rsyncResults.empty()) {
        text += "\n--- rsync Comparison (Dry Run) Results ---\n";
        for (const auto& run : rsyncResults) {
            text += "\nComparison: " + lastComponent(run.reference) + " (Ref) vs " + lastComponent(run.target) + "\n";
            text += "Command: " + run.command + "\n";
            text += "Return Code: " + std::to_string(run.exitCode) + "\n";
            // Each stream is printed only if it holds something, so a silent run shows just its
            // command and return code.
            if (!run.stdoutText.empty()) text += "Stdout:\n" + run.stdoutText + "\n";
            if (!run.stderrText.empty()) text += "Stderr:\n" + run.stderrText + "\n";
        }
    }
    return text;
}

std::string FileComparatorLogs::destinationLogText(const std::string& drivePath, const std::string& referencePath,
                                                   const FileComparatorSettings& snapshot,
                                                   const std::vector<std::string>& messages, Clock::time_point now) {
    std::string text = "Attribute Discrepancy Report for " + logPath(drivePath) + " \u2014 " + headerDate(now) + "\n";
    text += "Reference Drive: " + logPath(referencePath) + "\n";
    text += std::string("Compare Size: ") + logBool(snapshot.compareSize) + ", Mod Date: " +
            logBool(snapshot.compareDate) + ", Creation Date: " + logBool(snapshot.compareCreation) + "\n";
    text += std::string("Skip Hidden: ") + logBool(snapshot.skipHidden) + ", Skip .mhl: " +
            logBool(snapshot.skipMhl) + "\n\n";
    // A drive without messages still gets a complete report that says so, with the options that
    // were in force.
    if (messages.empty()) {
        text += "No discrepancies recorded for this drive.\n";
    } else {
        for (const auto& message : distinctSorted(messages)) text += "  - " + message + "\n";
    }
    return text;
}

std::optional<std::filesystem::path> FileComparatorLogs::writeGlobalLog(
    const std::filesystem::path& directory, const FileComparatorSettings& snapshot,
    const std::vector<std::string>& drivePaths, const FileComparatorEngine::Result& discrepancies,
    const std::vector<FileComparatorEngine::RsyncDryRun>& rsyncResults, Clock::time_point now) {
    if (!directory.is_absolute()) return std::nullopt;
    const auto file = directory / ("File_Comparison_Log_" + fileStamp(now) + ".txt");
    std::error_code ignored;
    // The error is not examined here: a folder that already exists is fine, and one that could not
    // be created shows up as a failed write below.
    std::filesystem::create_directories(directory, ignored);
    return writeLog(file, globalLogText(snapshot, drivePaths, discrepancies, rsyncResults, now));
}

std::optional<std::filesystem::path> FileComparatorLogs::writeDestinationLog(
    const std::string& drivePath, const std::string& referencePath, const FileComparatorSettings& snapshot,
    const std::vector<std::string>& messages, Clock::time_point now) {
    std::string name = lastComponent(drivePath);
    // Only the root still has a slash at this point: its name "/" becomes "_". Left in place, the
    // slash would split the file name into a folder and a file.
    std::replace(name.begin(), name.end(), '/', '_');
    const auto file = std::filesystem::path(logPath(drivePath)) /
                      ("Attribute_Discrepancy_Report_for_" + name + "_" + fileStamp(now) + ".txt");
    return writeLog(file, destinationLogText(drivePath, referencePath, snapshot, messages, now));
}

} // namespace reelkit
