#pragma once

#include "mhl/MHLManifest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace reelkit {

class FileSystemAccess;
struct ListedName;

/// Why history discovery found nothing usable. `what()` is the sentence
/// shown to the user.
class MHLDiscoveryError : public std::runtime_error {
public:
    enum class Kind { noHistories, manifestUnreadable, legacyManifestInHistory };

    /// "No MHL manifest found under PATH."
    static MHLDiscoveryError noHistories(std::filesystem::path folder);
    /// "NAME: REASON"
    static MHLDiscoveryError manifestUnreadable(std::filesystem::path file, std::string underlying);
    /// "NAME is a VERSION manifest inside an ascmhl folder, …"
    static MHLDiscoveryError legacyManifestInHistory(std::filesystem::path file, std::string version);

    Kind kind() const noexcept { return m_kind; }
    const std::filesystem::path& path() const noexcept { return m_path; }
    /// The reader's or the file system's reason (manifestUnreadable).
    const std::string& underlying() const noexcept { return m_detail; }
    /// "MHL 1.1" and the like (legacyManifestInHistory).
    const std::string& version() const noexcept { return m_detail; }

private:
    MHLDiscoveryError(Kind kind, std::filesystem::path path, std::string detail,
                      const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_path(std::move(path)), m_detail(std::move(detail)) {}
    Kind m_kind;
    std::filesystem::path m_path;
    std::string m_detail;
};

/// Finding and reading the MHL histories of a folder tree. These are the
/// discovery operations of the verify engine, kept apart so that sealing,
/// verification and comparison share them.
namespace MHLHistoryDiscovery {

/// A history folder that could not be read: a manifest or chain file that
/// is unreadable, too large or not a manifest, a legacy manifest inside it,
/// or the folder itself a link or unlistable.
struct MHLHistoryProblem {
    std::filesystem::path scopeURL;   ///< the folder that holds the history folder
    std::filesystem::path ascmhlURL;  ///< the history folder
    MHLDiscoveryError error;
};

/// What discovery found: the readable histories and the unreadable ones,
/// each sorted by scope path.
struct MHLDiscovery {
    std::vector<MHLHistory> histories;
    std::vector<MHLHistoryProblem> problems;
};

/// Reads one history folder (an "ascmhl" folder) into `found`: a history,
/// a problem, or nothing for a folder that holds neither a manifest nor a
/// chain file.
void readHistoryFolder(const std::filesystem::path& folder, const FileSystemAccess& fileSystem,
                       MHLDiscovery& found);

/// Shown each file entry of a history's newest manifest (the last by name)
/// as it is read, with the history's scope folder, the manifest's file
/// name and the entry's place among its entries. Shown once a manifest is
/// known to be one of a readable folder; other manifests' entries are not.
/// Without `entryDates`, the file entries of the manifests are read without
/// their dates and their checksums' dates, for a caller that only checks
/// the files (see MHLManifestParser::parseManifest).
using MHLRecordWatcher = std::function<void(const std::filesystem::path& scope, const std::string& manifestName,
                                            std::size_t index, const MHLFileEntry&)>;
void readHistoryFolder(const std::filesystem::path& folder, const FileSystemAccess& fileSystem,
                       MHLDiscovery& found, const MHLRecordWatcher& watcher, bool entryDates = true);

/// One folder's listing as a walk made it: its entries with the kinds the
/// listing told, or why it could not be listed.
struct FolderListing {
    std::vector<ListedName> entries;
    std::error_code error;
};
/// Listings by listingKey(): a walk of the same tree that comes soon after
/// takes them instead of listing each folder again.
using FolderListings = std::unordered_map<std::string, FolderListing>;
/// The key of the listing of `folder`, listed through a link there or not.
std::string listingKey(const std::filesystem::path& folder, bool followLinks);

/// Every history at and below `folder`, readable or not. One bad history
/// does not hide the others. With `listings`, the listing of every folder
/// the search listed is put there (see FolderListings).
/// @throws MHLDiscoveryError (noHistories) when nothing at all was found.
MHLDiscovery discover(const std::filesystem::path& folder, const FileSystemAccess& fileSystem);
MHLDiscovery discover(const std::filesystem::path& folder, const FileSystemAccess& fileSystem,
                      const MHLRecordWatcher& watcher, bool entryDates = true,
                      FolderListings* listings = nullptr);
MHLDiscovery discover(const std::filesystem::path& folder);

/// Every history at and below `folder`, sorted by scope path: one per
/// folder holding an "ascmhl" folder with manifests, plus one per folder of
/// loose legacy manifests. Symbolic links are not followed.
/// @throws MHLDiscoveryError: noHistories, or the first unreadable history.
std::vector<MHLHistory> discoverHistories(const std::filesystem::path& folder,
                                          const FileSystemAccess& fileSystem);
std::vector<MHLHistory> discoverHistories(const std::filesystem::path& folder);

/// One history per folder below `folder` that holds legacy MHL 1.x
/// manifests outside any "ascmhl" folder, manifests numbered 1, 2, 3, … in
/// file-name order. Files that do not read as legacy manifests are left out.
std::vector<MHLHistory> discoverLegacyManifests(const std::filesystem::path& folder,
                                                const FileSystemAccess& fileSystem);
std::vector<MHLHistory> discoverLegacyManifests(const std::filesystem::path& folder);

/// The legacy manifests in `folder` itself, as discoverLegacyManifests
/// makes a history of them; nothing when it holds none.
std::optional<MHLHistory> legacyManifestsIn(const std::filesystem::path& folder, const FileSystemAccess& fileSystem);

/// Whether one of the ignore patterns matches `relative` (components joined
/// with "/"): each pattern, one trailing "/" removed, is matched with
/// fnmatch and no flags against the last component, then the whole path.
bool matchesIgnore(std::string_view relative, const std::vector<std::string>& patterns);

/// Ignore patterns prepared once for the many paths of a walk or a
/// history: says of each path what matchesIgnore says, without going
/// through every pattern's text again for each.
class IgnoreMatcher {
public:
    IgnoreMatcher() = default;
    explicit IgnoreMatcher(const std::vector<std::string>& patterns);

    bool empty() const noexcept { return m_literals.empty() && m_wildcards.empty(); }
    /// matchesIgnore(relative, patterns).
    bool matches(std::string_view relative) const;
    /// Whether the path itself or a folder on its way matches.
    bool leavesOut(std::string_view path) const;

private:
    static std::uint64_t sizeBit(std::size_t size) noexcept {
        return std::uint64_t{1} << (size < 63 ? size : 63);
    }
    /// Patterns without a wildcard or an escape, one trailing "/" removed:
    /// fnmatch matches them only with the same text.
    std::vector<std::string> m_literals;
    /// The sizes of the literals, one bit each (the last for all from 63
    /// bytes on): most names and paths have none of them.
    std::uint64_t m_literalSizes = 0;
    /// The other patterns, one trailing "/" removed, for fnmatch.
    std::vector<std::string> m_wildcards;
};

/// The regular files of one scope as they are on disk, by scope-relative
/// path (components joined with "/"), with their sizes. Never enters a
/// folder named "ascmhl", a nested scope (`nestedScopePaths`, relative to
/// `scope`) or an ignored folder; leaves out links, special files, ignored
/// files and the `excludedNames`. Never fails: an entry whose properties
/// cannot be read and a folder below the scope that cannot be listed go
/// into `problems` (by scope-relative path, with the system's reason)
/// instead, so that nothing unreadable is passed over in silence.
using ScopeFiles = std::unordered_map<std::string, std::int64_t>;
struct ScopeProblem {
    std::string reason;
    bool isFolder = false; ///< a folder that could not be listed
};
using ScopeProblems = std::map<std::string, ScopeProblem>;
ScopeFiles filesOnDisk(const std::filesystem::path& scope,
                       const std::vector<std::string>& nestedScopePaths,
                       const std::vector<std::string>& ignorePatterns,
                       const std::set<std::string>& excludedNames,
                       const FileSystemAccess& fileSystem, ScopeProblems& problems);
/// Sizes are read when `readSizes` is set. Otherwise every size is
/// `unknownSize`, and where the listing tells an entry's kind nothing more
/// of it is read: a walk through many small files then costs no call per
/// file, for a caller that learns the sizes as it reads the files.
inline constexpr std::int64_t unknownSize = -1;
ScopeFiles filesOnDisk(const std::filesystem::path& scope,
                       const std::vector<std::string>& nestedScopePaths,
                       const std::vector<std::string>& ignorePatterns,
                       const std::set<std::string>& excludedNames,
                       const FileSystemAccess& fileSystem, ScopeProblems& problems, bool readSizes);
ScopeFiles filesOnDisk(const std::filesystem::path& scope,
                       const std::vector<std::string>& nestedScopePaths,
                       const std::vector<std::string>& ignorePatterns,
                       const std::set<std::string>& excludedNames,
                       const FileSystemAccess& fileSystem);
/// The same walk, each file handed to `onFile` as it is found instead of
/// kept in a table: a walk of many files then costs no allocation per file
/// for a caller that keeps them its own way.
using FileFound = std::function<void(std::string_view relativePath, std::int64_t size)>;
/// Each symbolic link the walk passes over (not an ignored one), when given.
using LinkFound = std::function<void(std::string_view relativePath)>;
void walkFilesOnDisk(const std::filesystem::path& scope, const std::vector<std::string>& nestedScopePaths,
                     const std::vector<std::string>& ignorePatterns, const std::set<std::string>& excludedNames,
                     const FileSystemAccess& fileSystem, ScopeProblems& problems, bool readSizes,
                     const FileFound& onFile, const LinkFound& onLink = {});
ScopeFiles filesOnDisk(const std::filesystem::path& scope,
                       const std::vector<std::string>& nestedScopePaths,
                       const std::vector<std::string>& ignorePatterns,
                       const std::set<std::string>& excludedNames);

/// `folder` made absolute, without "." and ".." components or a trailing "/".
std::filesystem::path standardized(const std::filesystem::path& folder);

} // namespace MHLHistoryDiscovery

} // namespace reelkit
