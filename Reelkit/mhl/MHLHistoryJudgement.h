#pragma once

#include "mhl/MHLScopePath.h"
#include "mhl/MHLVerifyEngine.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reelkit {

class FileSystemAccess;
class MHLScopeLookup;

/// How sealing and verification judge one scope's history before any of
/// its files is read: the chain, the manifests, the references to nested
/// histories, what the generations (and the histories around the scope)
/// record of each path, the ignore patterns and the folder hashes. Both use
/// this one judgement, so that a seal never writes over a history that its
/// own verification would not pass: verification reports every finding, a
/// seal refuses on those about the history and about recorded files.
namespace MHLHistoryJudgement {

using MHLVerifyEngine::ChainIssue;
using MHLVerifyEngine::FileStatus;
using MHLVerifyEngine::GenerationSummary;
using MHLVerifyEngine::InheritedRecords;

/// A recorded value. Views of the history's own entries (and of the
/// inherited records the judgement keeps): the values are never copied.
struct Reference {
    MHLHashFormat format = MHLHashFormat::xxh64;
    std::string_view value;
    /// Absent for records a history around the scope made.
    std::optional<std::int64_t> generation;
};

/// The references of one path in the order of their formats: the oldest
/// usable record of each format in the scope's own history, and beside it
/// any record of the histories around the scope that disagrees with it (a
/// file can match only one of them, so it fails). Nearly every path has
/// one or two, kept in the record itself: a card of 100,000 files would
/// otherwise cost as many small allocations.
class References {
public:
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    const Reference* begin() const { return m_count <= inlineCount ? m_inline.data() : m_more.data(); }
    const Reference* end() const { return begin() + m_count; }

    /// Adds `reference` unless its format has one already.
    void tryAdd(const Reference& reference);
    /// Adds `reference` unless its format has the same value already.
    void addUnlessKnown(const Reference& reference);
    /// The formats, each once, in the order of their raw names.
    std::vector<MHLHashFormat> formats() const;

private:
    void insertAt(const Reference* at, const Reference& reference);
    static constexpr std::size_t inlineCount = 2;
    std::array<Reference, inlineCount> m_inline{};
    std::vector<Reference> m_more;  ///< all of them, once they no longer fit inline
    std::uint8_t m_count = 0;
};

/// What the generations record of one path.
struct PathRecord {
    References references;
    std::optional<std::int64_t> size;
    /// Names of unusable records, repeats and all: nearly always none.
    std::vector<std::string_view> unusableNames;
    /// The first generation of the scope's own history that records the
    /// path with two checksums of one format that differ (`conflicting`):
    /// none of them can be told to be the one.
    std::optional<std::int64_t> conflictIn;
    /// The first generation whose ignore patterns leave the path (or a
    /// folder on its way) out of the walk.
    std::optional<std::int64_t> ignoredBy;
    /// Recorded twice with disagreeing checksums by a history around the
    /// scope (`conflictIn` is then empty).
    bool conflicting = false;
    /// Listed by the walk of the scope (verification's own mark).
    bool onDisk = false;
    /// While the records are read: the manifest that last recorded the
    /// path, and that entry, to tell a second entry of it in one manifest.
    std::uint32_t lastManifest = 0;
    const MHLFileEntry* lastEntry = nullptr;

    /// Whether every record of it is one that says "failed": a file known
    /// damaged, which may be gone.
    bool onlyFailed() const { return references.empty() && unusableNames.empty() && !conflicting; }
};
/// Keyed by views of the entries' own paths. The table's nodes come from
/// one arena, freed at once with it.
using PathRecords = std::pmr::unordered_map<std::string_view, PathRecord>;

/// The recorded hashes of the scope's folders: path → kind → format → text.
using ExpectedDirectories = std::map<std::string, std::map<MHLVerifyEngine::DirectoryHashCheck::Kind,
                                                           std::map<MHLHashFormat, std::string>>>;

/// A folder the last generation recorded with a content hash that the
/// files and folders it listed there do not add up to: some of what the
/// folder held then (the files of a folder of legacy manifests, of a nested
/// history since removed) was vouched for through that hash alone.
struct HashCoveredFolder {
    MHLHashFormat format = MHLHashFormat::xxh64;
    std::string recorded;
};

struct JudgeOptions {
    /// Reads manifests for their chain and reference checks; empty for
    /// MHLMultiHasher::hashFile.
    MHLFileHashFunction hashFile;
    /// Looks at referenced manifests; null for the system's.
    const FileSystemAccess* fileSystem = nullptr;
};

/// One history judged before any of its files is read.
class HistoryJudgement {
    // Declared first: the records are views into these, and their nodes
    // come from the arena.
    std::unique_ptr<std::pmr::monotonic_buffer_resource> m_arena;
    InheritedRecords m_inherited;

public:
    HistoryJudgement();
    HistoryJudgement(HistoryJudgement&&) noexcept;
    HistoryJudgement& operator=(HistoryJudgement&&) = delete;
    ~HistoryJudgement();

    /// Problems of the history as a whole: its chain (a missing chain file
    /// among them), its numbering, its references to nested histories, and
    /// the histories around it it takes records from.
    std::vector<ChainIssue> issues;
    /// One per manifest, with the chain's verdict on it.
    std::vector<GenerationSummary> generations;
    /// Every generation's patterns, each once, ascending.
    std::vector<std::string> ignorePatterns;
    /// The manifest files of a legacy scope, which lie among its files.
    std::set<std::string> excludedNames;
    /// What is recorded of each path of the scope (nested scopes' paths
    /// left to them), the records of the histories around it included.
    PathRecords records;
    /// Each folder's hashes as the newest generation recording it has them
    /// (nested scopes' folders left to them).
    ExpectedDirectories expectedDirectories;
    /// Folders the last generation recorded (nested scopes' left to them),
    /// without a trailing "/".
    std::vector<std::string> recordedFolders;
    bool legacy = false;

    /// The first finding about the history as a whole, as the reason a seal
    /// gives, or nothing when it passes. The references to nested histories
    /// count only `withReferences`: a seal names those by their manifests.
    std::optional<std::string> historyProblem(bool withReferences = true) const;

    friend HistoryJudgement judgeHistory(const MHLHistory&, const std::vector<std::string>&, InheritedRecords,
                                         const JudgeOptions&);
};

/// The folders `manifest` records whose content hash its own entries do
/// not add up to, by path relative to its scope (see HashCoveredFolder). A
/// folder whose children it lists without the hash's format is passed over:
/// nothing can be told of it.
std::map<std::string, HashCoveredFolder> hashCoveredFolders(const MHLManifest& manifest);

/// Judges `history`, with the records that histories around it made of its
/// files (`inherited`, paths relative to the scope). `nestedScopePaths`
/// (relative to the scope) are left to their own judgement.
HistoryJudgement judgeHistory(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                              InheritedRecords inherited = {}, const JudgeOptions& options = {});

/// What lies at a recorded path, as the walk of the scope sees it.
struct Presence {
    enum class Kind { regularFile, absent, folder, link, special };
    Kind kind = Kind::absent;
    /// For `special`: "a FIFO", "a socket", "a device" or "a special file".
    std::string what;
};
/// What lies at `relative` inside `scope`, no link on the way followed.
Presence presenceAt(MHLScopeLookup& lookup, const std::filesystem::path& scope, std::string_view relative);

/// The outcome of a recorded path that is decided without reading it, or
/// nothing when its bytes are to be read and compared with its references.
/// The one rule by which verification gives such a path its row and a
/// seal refuses to write over it.
std::optional<FileStatus> statusWithoutReading(const PathRecord& record, const Presence& presence);

/// The histories around `folder`, outermost first: every folder above it,
/// on its volume, that holds an "ascmhl" folder. Those that cannot be read
/// go to `problems`.
std::vector<MHLHistory> enclosingHistories(const std::filesystem::path& folder, const FileSystemAccess& fileSystem,
                                           std::vector<MHLHistoryDiscovery::MHLHistoryProblem>& problems);

/// The records that `outer` (a history whose scope folder lies around
/// `scopeURL`) made of files inside that scope, rebased onto it; files
/// inside `nestedScopePaths` (relative to `scopeURL`) are left out.
void addInheritedRecords(InheritedRecords& into, const MHLHistory& outer, const std::filesystem::path& scopeURL,
                         const std::vector<std::string>& nestedScopePaths);

/// Whether a walk of a scope leaves `path` out by `patterns`: the path itself
/// or a folder on its way.
bool leftOutBy(std::string_view path, const std::vector<std::string>& patterns);

/// Whether `relative` lies inside one of `scopes` (not equal to one).
bool isInside(std::string_view relative, const std::vector<std::string>& scopes);

} // namespace MHLHistoryJudgement
} // namespace reelkit
