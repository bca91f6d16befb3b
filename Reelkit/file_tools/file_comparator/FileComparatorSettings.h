#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace reelkit {

/// The file comparator's settings: the drive list, the reference, the log
/// folder, what to compare, what the scans leave out and which logs to write.
struct FileComparatorSettings {
    std::vector<std::string> drivePaths;
    std::optional<std::string> referenceDrive;
    std::optional<std::string> logDirectory;
    bool compareSize = true;
    bool compareDate = false;
    bool compareCreation = false;
    bool compareRsync = false;
    bool skipHidden = true;
    bool skipMhl = true;
    bool skipFileTypeEnabled = false;
    std::string skipFileTypeValue;
    bool globalLoggingEnabled = false;
    bool destLoggingEnabled = false;

    static FileComparatorSettings defaults() { return {}; }

    /// Every key in declaration order; an absent path leaves its key out.
    nlohmann::ordered_json toJson() const;
    /// Missing or null keys take their defaults; unknown keys are ignored.
    /// @throws JsonRecordError on a non-object or a key of the wrong JSON type.
    static FileComparatorSettings fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const FileComparatorSettings&, const FileComparatorSettings&) = default;
};

} // namespace reelkit
