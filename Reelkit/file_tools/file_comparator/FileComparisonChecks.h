#pragma once

#include <string>
#include <vector>

#include "file_tools/file_comparator/FileComparatorSettings.h"

namespace reelkit {

/// Which checks a comparison of the listed drives makes, so that what the
/// page and the log say of a run names only what was really looked at.
/// Sizes, dates and dry runs are compared only against a reference; without
/// one the drives are compared by the items they hold, and a single drive is
/// compared with nothing.
struct FileComparisonChecks {
    enum class Check { items, size, modificationDate, creationDate, rsync };

    std::vector<Check> made;
    std::vector<Check> notMade;
    bool hasReference = false;

    /// The checks a run of `settings` makes (a reference missing from the
    /// list counts as none: such a run does not start).
    static FileComparisonChecks of(const FileComparatorSettings& settings);

    static const char* name(Check check);
    bool makes(Check check) const;
    bool comparesNothing() const { return made.empty(); }
    /// "items, size"; empty when nothing is checked.
    std::string madeNames() const;
    /// "modification date, creation date, rsync dry run"; empty when every check is made.
    std::string notMadeNames() const;
    /// One line for the log: "Checked: items, size. Not checked: …".
    std::string logLine() const;
};

} // namespace reelkit
