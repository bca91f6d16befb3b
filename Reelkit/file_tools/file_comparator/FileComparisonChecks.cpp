#include "file_tools/file_comparator/FileComparisonChecks.h"

#include <algorithm>

namespace reelkit {

namespace {

std::string joinedNames(const std::vector<FileComparisonChecks::Check>& checks) {
    std::string text;
    for (const auto check : checks) {
        if (!text.empty()) text += ", ";
        text += FileComparisonChecks::name(check);
    }
    return text;
}

} // namespace

FileComparisonChecks FileComparisonChecks::of(const FileComparatorSettings& settings) {
    using enum Check;
    FileComparisonChecks checks;
    const auto& drives = settings.drivePaths;
    checks.hasReference = settings.referenceDrive &&
                          std::find(drives.begin(), drives.end(), *settings.referenceDrive) != drives.end();
    const bool compared = drives.size() >= 2;
    const auto sort = [&](Check check, bool made) { (made ? checks.made : checks.notMade).push_back(check); };
    sort(items, compared);
    const bool attributes = compared && checks.hasReference;
    sort(size, attributes && settings.compareSize);
    sort(modificationDate, attributes && settings.compareDate);
    sort(creationDate, attributes && settings.compareCreation);
    sort(rsync, attributes && settings.compareRsync);
    return checks;
}

const char* FileComparisonChecks::name(Check check) {
    switch (check) {
    case Check::items: return "items";
    case Check::size: return "size";
    case Check::modificationDate: return "modification date";
    case Check::creationDate: return "creation date";
    case Check::rsync: return "rsync dry run";
    }
    return "";
}

bool FileComparisonChecks::makes(Check check) const {
    return std::find(made.begin(), made.end(), check) != made.end();
}

std::string FileComparisonChecks::madeNames() const { return joinedNames(made); }

std::string FileComparisonChecks::notMadeNames() const { return joinedNames(notMade); }

std::string FileComparisonChecks::logLine() const {
    if (comparesNothing()) return "Nothing compared: a single drive has nothing to be compared with.";
    std::string line = "Checked: " + madeNames() + (hasReference ? "." : " (no reference set).");
    if (!notMade.empty()) line += " Not checked: " + notMadeNames() + ".";
    return line;
}

} // namespace reelkit
