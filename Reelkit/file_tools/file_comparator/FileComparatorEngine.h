#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/AutoReferenceScanner.h"
#include "platform/FileWalker.h"

namespace reelkit {

/// A drive path refused for an rsync dry run.
class RsyncPathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Scans drives into flat inventories and compares them, against a
/// reference drive or against each other. Stateless; callable from any thread.
struct FileComparatorEngine {
    enum class EntryType { file, directory };
    static const char* rawValue(EntryType type);

    struct FileAttributes {
        EntryType type = EntryType::file;
        std::optional<std::int64_t> size;
        std::optional<double> modDate;       ///< seconds since 1970, UTC
        std::optional<double> creationDate;  ///< seconds since 1970, UTC
        friend bool operator==(const FileAttributes&, const FileAttributes&) = default;
    };

    /// Relative path ("A001/" for a folder, "A001/C001.mov" for a file) to its
    /// attributes. Keys are in canonical composition (NFC), so a name spelt
    /// decomposed on one drive and composed on another is the same item.
    using Scan = std::unordered_map<std::string, FileAttributes>;
    /// Drive path to its scan.
    using Scans = std::map<std::string, Scan>;
    /// Drive path to its messages, in path order. Drives without a message have no entry.
    using Result = std::map<std::string, std::vector<std::string>>;
    using ErrorLog = std::function<void(const std::string&)>;

    struct ScanOptions {
        bool readSize = false;
        bool readModDate = false;
        bool readCreationDate = false;
        bool skipHidden = false;
        bool skipMhl = false;
        std::optional<std::string> skipExtensions;
    };

    struct CompareOptions {
        bool compareSize = false;
        bool compareModDate = false;
        bool compareCreationDate = false;
    };

    /// What one rsync dry run from the reference to another drive reported.
    struct RsyncDryRun {
        std::string reference;  ///< the reference drive's path
        std::string target;     ///< the compared drive's path
        std::string command;    ///< the command line as run, for display only
        std::string stdoutText;
        std::string stderrText;
        std::int32_t exitCode = 0;
    };

    /// Volumes to add to the drive list and the reference picked among the
    /// listed and the added drives.
    struct AutoReferenceResult {
        std::vector<std::filesystem::path> addedVolumes;
        std::optional<std::filesystem::path> reference;
        std::vector<std::string> skippedNotes;
    };

    static AutoReferenceResult autoReference(const std::vector<std::string>& existingDrivePaths,
                                             const AutoReferenceScanner::Filters& filters);
    /// The same over a given list of mounted volumes.
    static AutoReferenceResult autoReference(const std::vector<std::string>& existingDrivePaths,
                                             const AutoReferenceScanner::Filters& filters,
                                             const std::vector<std::filesystem::path>& mountedVolumes);

    /// Runs `rsync -avn --delete REF/ TARGET/` (nothing is copied) and
    /// returns what it printed and its exit status, whatever that is.
    /// Only absolute paths are passed, standardised: anything else could be
    /// read by rsync as a remote "host:dir" or as an option.
    /// @throws RsyncPathError for a drive path that is not absolute.
    /// @throws ChildProcessError when rsync cannot be started.
    static RsyncDryRun rsyncDryRun(const std::string& reference, const std::string& target,
                                   const std::filesystem::path& rsync);

    /// One walk of `root`; links are not followed. Problems go to `errorLog`
    /// and the scan returns what it gathered. A stop request ends it early
    /// with a "Scan cancelled: " report and a partial map.
    static Scan scanDrive(const std::filesystem::path& root, const ScanOptions& options,
                          const ErrorLog& errorLog = {}, std::stop_token stop = {},
                          const FileSystemAccess& fileSystem = systemFileSystem());

    static Result compare(const Scans& scans, const std::optional<std::string>& reference,
                          const CompareOptions& options);

    /// The skip list as typed, as lower-case endings; none when nothing valid is listed.
    static std::optional<std::vector<std::string>> parseExtensions(const std::optional<std::string>& text);
};

} // namespace reelkit
