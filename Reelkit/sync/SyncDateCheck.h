#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

class VolumePaths;

/// Finds shooting-day tokens ("20240115", "2024-01-15") at the end of the
/// last component of a slot's paths, and whether the paths name more than
/// one day. Tokens are compared as text, without calendar meaning.
namespace SyncDateCheck {

struct Entry {
    std::string driveName;
    std::string date;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Result {
    /// One per path that carries a token, in the order of the paths.
    std::vector<Entry> entries;
    /// The distinct tokens, ascending. Two or more: the paths disagree.
    std::vector<std::string> distinctDates;
    friend bool operator==(const Result&, const Result&) = default;
};

/// 8 trailing digits, or a trailing dashed date of 4-2-2 or 2-2-4 digits
/// with the dashes dropped; nothing otherwise.
std::optional<std::string> extractDateToken(std::string_view path);
/// The name of the folder holding the path, or the path's own name when
/// that folder is a mount root (or "/" or nothing).
std::string displayName(std::string_view path, const VolumePaths& roots);
Result evaluate(const std::vector<std::string>& paths, const VolumePaths& roots);
/// "RAID_A: 20240115, CARD: 20240116".
std::string summary(const Result& result);

} // namespace SyncDateCheck
} // namespace reelkit
