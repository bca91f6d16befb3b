#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace reelkit {

class FileTrash;

/// The housekeeping file operations: render artefacts and superseded CDL
/// versions to the Trash, proxy names repaired. Each runs synchronously on
/// its caller's thread, never fails, and reports every step as a log line.
/// Trash folders met on the way are never entered.
namespace HousekeepingEngine {

using Log = std::function<void(const std::string&)>;

struct DRXResult {
    int moved = 0;
    int failed = 0;
};

/// Moves every regular file with the extension .drx (any case) below
/// `directory` to the Trash.
DRXResult trashDRXFiles(const std::filesystem::path& directory, FileTrash& trash, const Log& log);

/// One .cdl file found by a walk.
struct CDLFile {
    std::filesystem::path url;
    /// Creation time, else modification time; absent when neither is known.
    std::optional<std::chrono::system_clock::time_point> timestamp;
};

/// What to do with one shot: its base file and that file's numbered versions.
struct CDLGroupPlan {
    std::string stem;
    std::vector<std::filesystem::path> keep;   ///< the base file first
    std::vector<std::filesystem::path> trash;
    std::optional<std::string> warning;        ///< logged before the plan is acted on

    bool operator==(const CDLGroupPlan&) const = default;
};

struct CDLResult {
    int moved = 0;
    int kept = 0;
    int failed = 0;
};

/// Groups each folder's files into shots and decides what to keep. Pure. A
/// version is another file's name followed by a version mark: a separator
/// (_ - . or a space), an optional v and ASCII digits (A001C003_001 and
/// A001C003_v2 of A001C003). Digits added straight to a name never make a
/// version: Day1000 is not one of Day100, nor A001C0031 of A001C003.
std::vector<CDLGroupPlan> planCDLGroups(std::vector<CDLFile> files);

/// With `keepOriginals`, trashes the versions of each shot and keeps its base
/// file (all of a doubtful group is kept); without, trashes every .cdl file.
CDLResult trashCDLFiles(const std::filesystem::path& directory, bool keepOriginals,
                        FileTrash& trash, const Log& log);

struct ProxyResult {
    int fixed = 0;
    int failed = 0;
};

/// Removes the trailing "_" and three digits (or `customSuffix`) from the
/// names of the .mov and .mxf files directly in `directory`. An item already
/// holding the new name is first moved aside to a ".backup" name; nothing is
/// ever replaced.
ProxyResult fixRedProxies(const std::filesystem::path& directory, bool useCustomSuffix,
                          const std::string& customSuffix, const Log& log);

/// The two file calls of the proxy repair, replaceable so that tests can make
/// another program take a name between the check and the move.
struct ProxyFileCalls {
    /// Whether anything, a dangling link included, is at the path.
    std::function<bool(const std::filesystem::path&)> occupied;
    /// A rename that never replaces (EEXIST when the target is taken).
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>
        renameNoReplace;
    static ProxyFileCalls system();
};

ProxyResult fixRedProxies(const std::filesystem::path& directory, bool useCustomSuffix,
                          const std::string& customSuffix, const Log& log,
                          const ProxyFileCalls& calls);

} // namespace HousekeepingEngine
} // namespace reelkit
