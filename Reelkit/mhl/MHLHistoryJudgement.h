#pragma once

#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifest.h"
#include "mhl/MHLMultiHasher.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

/// What the chain file says about one manifest file.
struct ChainStatus {
    enum class Kind { verified, failed, manifestUnreadable, notInChain, noChainFile, unsupported };
    Kind kind = Kind::noChainFile;
    std::vector<MHLHashFormat> formats;          ///< verified: compared, by raw name
    MHLHashFormat format = MHLHashFormat::xxh64;  ///< failed
    std::string expected, actual;                ///< failed
    std::string message;                         ///< manifestUnreadable

    static ChainStatus verified(std::vector<MHLHashFormat> formats);
    static ChainStatus failed(MHLHashFormat format, std::string expected, std::string actual);
    static ChainStatus manifestUnreadable(std::string message);
    static ChainStatus of(Kind kind);
    bool operator==(const ChainStatus&) const = default;
};

/// A problem of a history as a whole.
struct ChainIssue {
    enum class Kind {
        manifestMissing,
        sequenceGap,
        unsealedManifest,
        /// A chain entry whose number is not the one its manifest's file
        /// name carries.
        sequenceMismatch,
        /// A generation number used by more than one chain entry or manifest.
        sequenceRepeated,
        /// A generation numbered 0 or below.
        sequenceBelowOne,
        /// The history folder could not be read at all; `fileName` holds
        /// the reason.
        unreadableHistory,
        /// A generation references a nested history's manifest that is no
        /// longer there; `fileName` is the referenced path.
        referenceMissing,
        /// A referenced manifest whose bytes no longer give the C4 id the
        /// reference records, or that cannot be read (`detail` says why).
        referenceFailed,
        /// A chain file that lists no generation, beside no manifest.
        noManifest,
        /// A history around the scope, whose records of the scope's files
        /// count here, that fails its own check or cannot be read:
        /// `fileName` is its folder, `detail` why.
        enclosingHistoryBroken,
        /// Files in a folder that neither a history of its own nor one
        /// around it covers: nothing vouches for them.
        noHistory,
    };
    Kind kind = Kind::manifestMissing;
    std::int64_t sequence = 0;          ///< manifestMissing, sequenceMismatch, sequenceRepeated, sequenceBelowOne, reference…
    std::string fileName;               ///< manifestMissing, unsealedManifest, sequenceMismatch, sequenceBelowOne, reference…
    std::vector<std::int64_t> missing;  ///< sequenceGap, ascending; sequenceMismatch: the file name's number
    std::string detail;                 ///< referenceFailed: why it could not be read, or empty

    static ChainIssue manifestMissing(std::int64_t sequence, std::string fileName);
    static ChainIssue sequenceGap(std::vector<std::int64_t> missing);
    static ChainIssue unsealedManifest(std::string fileName);
    static ChainIssue sequenceMismatch(std::int64_t sequence, std::string fileName, std::int64_t fileNumber);
    static ChainIssue sequenceRepeated(std::int64_t sequence);
    static ChainIssue sequenceBelowOne(std::int64_t sequence, std::string fileName);
    static ChainIssue unreadableHistory(std::string reason);
    static ChainIssue referenceMissing(std::int64_t sequence, std::string path);
    static ChainIssue referenceFailed(std::int64_t sequence, std::string path, std::string detail = {});
    static ChainIssue noManifest();
    static ChainIssue enclosingHistoryBroken(std::string folder, std::string reason);
    static ChainIssue noHistory();

    std::string message() const;
    std::string id() const;
    bool operator==(const ChainIssue&) const = default;
};

/// One generation of a history.
struct GenerationSummary {
    std::int64_t sequence = 0;
    std::string fileName;
    std::optional<std::string> creationDate;
    std::optional<std::string> tool;
    std::int64_t entryCount = 0;  ///< file entries
    ChainStatus chainStatus;
    std::int64_t id() const { return sequence; }
    bool operator==(const GenerationSummary&) const = default;
};

struct Mismatch {
    MHLHashFormat format = MHLHashFormat::xxh64;
    std::string expected;
    std::string actual;  ///< empty when the hasher gave none
    bool operator==(const Mismatch&) const = default;
};

/// The outcome of one path.
struct FileStatus {
    enum class Kind { verified, failed, unreadable, unverifiable, missing, newFile };
    Kind kind = Kind::missing;
    std::vector<MHLHashFormat> formats;  ///< verified
    std::vector<Mismatch> mismatches;    ///< failed
    std::vector<MHLHashFormat> matched;  ///< failed
    /// unreadable: the hasher's; unverifiable: the reason; missing: what
    /// lies at the path instead ("a FIFO"), or empty when nothing does.
    std::string message;

    static FileStatus verified(std::vector<MHLHashFormat> formats);
    static FileStatus failed(std::vector<Mismatch> mismatches, std::vector<MHLHashFormat> matched);
    static FileStatus unreadable(std::string message);
    static FileStatus unverifiable(std::string reason);
    static FileStatus missing(std::string inItsPlace = {});
    /// A path on disk that no generation records ("new").
    static FileStatus newFile();
    bool operator==(const FileStatus&) const = default;
};

struct DirectoryHashCheck {
    enum class Kind { content, structure };
    MHLHashFormat format = MHLHashFormat::xxh64;
    Kind kind = Kind::content;
    std::string expected;
    std::string actual;  ///< empty when nothing could be computed
    bool matches() const { return expected == actual; }
    bool operator==(const DirectoryHashCheck&) const = default;
};
std::string_view toString(DirectoryHashCheck::Kind kind) noexcept;

/// Records of a scope's files that the histories around it made (before
/// the scope got a history of its own), paths relative to the scope. Each
/// history's oldest usable record of a path and format counts beside the
/// scope's own: where the two disagree, the file cannot match both.
struct InheritedRecords {
    struct Manifest {
        std::int64_t sequence = 0;
        std::vector<MHLFileEntry> files;
    };
    struct History {
        /// The name of the folder that holds it.
        std::string folder;
        /// Its manifests in its order.
        std::vector<Manifest> manifests;
        /// The recorded paths its own ignore patterns leave out, with the
        /// first generation that does: that history no longer checks them.
        std::unordered_map<std::string, std::int64_t> ignoredBy;
    };
    /// Outermost first.
    std::vector<History> histories;
    /// The content hashes of the scope's folders ("" for the scope folder)
    /// that those histories vouched for through the hash alone (see
    /// inheritedHashCovered), the outermost's first: a rewrite of the
    /// records does not reach them.
    struct Folder {
        MHLHashFormat format = MHLHashFormat::xxh64;
        std::string content;
    };
    std::map<std::string, Folder> folders;
    /// The file names of the legacy manifests beside the history in its own
    /// folder (see noteLegacyBeside), and the paths they record.
    std::vector<std::string> legacyBeside;
    std::unordered_set<std::string> recordedBeside;
};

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
    /// Whether they hold memory beyond the record's own.
    bool holdsMemory() const { return m_more.capacity() != 0; }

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
    /// When the disagreeing checksums are in two generations, the earlier.
    std::optional<std::int64_t> conflictSince;
    /// The first generation whose ignore patterns leave the path (or a
    /// folder on its way) out: of the scope's own history, whose walk then
    /// passes the path over, or of the history of `ignoredAround`, a
    /// folder around the scope, which no longer checks it.
    std::optional<std::int64_t> ignoredBy;
    std::string_view ignoredAround;
    /// Recorded twice with disagreeing checksums by a history around the
    /// scope (`conflictIn` is then empty).
    bool conflicting = false;
    /// Listed by the walk of the scope (verification's own mark).
    bool onDisk = false;
    /// While the records are read: the manifest that last recorded the
    /// path, and that entry, to tell a second entry of it in one manifest.
    std::uint32_t lastManifest = 0;
    const MHLFileEntry* lastEntry = nullptr;

    /// Whether the scope's own walk leaves the path out.
    bool leftOutOfWalk() const { return ignoredBy && ignoredAround.empty(); }
    /// Whether the record holds memory beyond its node: a member added
    /// above that may hold some must be asked here too, or the judgement
    /// gives its records back without it.
    bool holdsMemory() const { return references.holdsMemory() || unusableNames.capacity() != 0; }
};
/// Keyed by views of the entries' own paths. The table's nodes come from
/// one arena, freed at once with it.
using PathRecords = std::pmr::unordered_map<std::string_view, PathRecord>;

/// The recorded hashes of the scope's folders: path → kind → format → text.
using ExpectedDirectories = std::map<std::string, std::map<DirectoryHashCheck::Kind,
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
    /// Each of `records` once, in the order they were made, which is the
    /// order they lie in memory: walked in the table's own order, each
    /// record would wait for memory. Empty when a record was taken away
    /// (renamed, left to a nested scope): only the table tells them then.
    std::vector<PathRecords::value_type*> recordsInOrder;
    /// Each folder's hashes as the newest generation recording it has them
    /// (nested scopes' folders left to them).
    ExpectedDirectories expectedDirectories;
    /// Folders the last generation recorded (nested scopes' left to them),
    /// without a trailing "/".
    std::vector<std::string> recordedFolders;
    bool legacy = false;

    /// The folders the last generation vouched for partly through their
    /// hash alone (nested scopes' left to them), by path. Looked for on the
    /// first call, which needs the judged history still there: most
    /// verifications never ask.
    const std::map<std::string, HashCoveredFolder>& hashCovered() const;

    /// The first finding about the history as a whole, as the reason a seal
    /// gives, or nothing when it passes (historyProblemOf). The references to nested histories
    /// count only `withReferences`: a seal names those by their manifests.
    std::optional<std::string> historyProblem(bool withReferences = true) const;

    /// A generation's reference to a nested history's manifest whose bytes
    /// no longer give the recorded C4 id, or that cannot be read: the first.
    const ChainIssue* failedReference() const;

    friend HistoryJudgement judgeHistory(const MHLHistory&, const std::vector<std::string>&, InheritedRecords,
                                         const JudgeOptions&);

private:
    const MHLManifest* m_lastManifest = nullptr;
    std::vector<std::string> m_nested;
    mutable std::optional<std::map<std::string, HashCoveredFolder>> m_hashCovered;
    /// Some record may hold memory beyond its node (see PathRecord::holdsMemory).
    bool m_recordsHoldMemory = false;
};

/// The first finding about a history as a whole among `issues` and the
/// chain's verdicts on `generations` (not for a legacy history, which has no
/// chain), or nothing when it passes: the one rule by which a seal refuses a
/// history and verification calls it clean. The references to nested
/// histories count only `withReferences`.
std::optional<std::string> historyProblemOf(const std::vector<ChainIssue>& issues,
                                            const std::vector<GenerationSummary>& generations, bool legacy,
                                            bool withReferences = true);

/// Whether a row of `kind` leaves its scope clean: a file verified, or one
/// new since the last seal.
constexpr bool leavesClean(FileStatus::Kind kind) noexcept {
    return kind == FileStatus::Kind::verified || kind == FileStatus::Kind::newFile;
}

/// The folders `manifest` records whose content hash its own entries do
/// not add up to, by path relative to its scope, "" for the scope folder
/// itself (see HashCoveredFolder). A folder whose children it lists without
/// the hash's format, or with a folder it does not list, is passed over:
/// nothing can be told of it.
std::map<std::string, HashCoveredFolder> hashCoveredFolders(const MHLManifest& manifest);

/// Judges `history`, with the records that histories around it made of its
/// files (`inherited`, paths relative to the scope). `nestedScopePaths`
/// (relative to the scope) are left to their own judgement.
HistoryJudgement judgeHistory(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                              InheritedRecords inherited = {}, const JudgeOptions& options = {});

/// What lies at a recorded path, as the walk of the scope sees it.
struct Presence {
    enum class Kind { regularFile, absent, folder, link, special, unreadable };
    Kind kind = Kind::absent;
    /// For `special`: "a FIFO", "a socket", "a device" or "a special file";
    /// for `unreadable`, why the path could not be looked at.
    std::string what;
};
/// What lies at `relative` inside `scope`, no link on the way followed.
Presence presenceAt(MHLScopeLookup& lookup, const std::filesystem::path& scope, std::string_view relative);

/// The outcome of a recorded path that is decided without reading it, or
/// nothing when its bytes are to be read and compared with its references.
/// The one rule by which verification gives such a path its row and a
/// seal refuses to write over it.
std::optional<FileStatus> statusWithoutReading(const PathRecord& record, const Presence& presence);

/// What the digests of a file, as it was read, say against its references:
/// the formats as bits (1 << format). The one comparison of verification's
/// rows and of the actions a seal records.
struct DigestVerdict {
    unsigned recorded = 0;    ///< formats with a reference
    unsigned mismatched = 0;  ///< of those, formats a reference of which the digests do not match
    static constexpr unsigned bit(MHLHashFormat format) { return 1u << static_cast<unsigned>(format); }
    bool recordedIn(MHLHashFormat format) const { return (recorded & bit(format)) != 0; }
    bool matches(MHLHashFormat format) const { return recordedIn(format) && (mismatched & bit(format)) == 0; }
    bool failed() const { return mismatched != 0; }
};
DigestVerdict judgeDigests(const References& references, const MHLHashValues& digests);

/// The row of a file read: verified in every format it matched, or failed
/// with every reference it does not match (a format with a disagreeing
/// reference did not match).
FileStatus statusOfDigests(const References& references, const MHLHashValues& digests, const DigestVerdict& verdict);

/// The action a new generation records beside the digest in `format` of a
/// file judged `verdict`: "original" when nothing recorded the file, the
/// format's own verdict when it was recorded, and for a format new to the
/// file the file's verdict. A new format beside a failed one that the
/// generation records too is left out: it would vouch for the damaged bytes
/// to a later run that checks only it.
/// The first generation of a history (`firstGeneration`) records every
/// file that does not fail as "original": its only references are those of
/// the histories around it, and other tools know a file of a history only
/// by an original record in it. Such a file is still held against those
/// references, by this engine's judgement, from then on.
std::optional<std::string_view> sealAction(MHLHashFormat format, const References& references,
                                           const DigestVerdict& verdict, bool firstGeneration = false);

/// A recorded path that a verification of its scope would not pass, found
/// before any file is read: the findings a seal refuses on.
struct PathFinding {
    enum class Kind { missing, unreadable, unverifiable, conflicting, ignored };
    Kind kind = Kind::missing;
    /// Prefixed as asked; a recorded folder or a nested history's folder
    /// ends in "/", a nested history is named by its referenced manifest.
    std::string path;
    /// missing: what is in its place, or empty; unreadable: why.
    std::string detail;
};
/// Every recorded file, recorded folder and referenced nested history of
/// the judged scope that is not there as its walk would see it, or whose
/// records cannot check it. `lookup` looks at the folder `root`, in which
/// the scope lies at `prefix` ("" or a path with a trailing "/"). A missing
/// folder is named only when nothing recorded inside it is, a missing
/// nested history only when its folder is not missing.
std::vector<PathFinding> findingsBeforeReading(const HistoryJudgement& judgement, MHLScopeLookup& lookup,
                                               const std::filesystem::path& root, const std::string& prefix);

/// The folders holding `path` (a file without a record of its own) that the
/// last generation vouched for through their hash alone, outermost first:
/// where one no longer matches that hash, the file cannot be told from one
/// it vouched for, changed since.
std::vector<std::pair<const std::string*, const HashCoveredFolder*>> hashCoveredFoldersOf(
    const HistoryJudgement& judgement, std::string_view path);
/// The reason a verification gives such a file in `folder`.
std::string unaccountedReason(const std::string& folder);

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

/// The records of `beside`, a history of legacy manifests in the scope
/// folder itself beside its "ascmhl" history, as records of the scope's
/// files: a seal judges them as it would without that history.
void addRecordsBeside(InheritedRecords& into, const MHLHistory& beside, const std::vector<std::string>& nestedScopePaths);

/// Notes `beside`, a history of legacy manifests in the scope folder itself
/// beside its "ascmhl" history. A seal over legacy manifests numbers its
/// first generation after them, so the numbers they took are not missing
/// from a history that starts there: one whose lowest number is that first
/// generation's, which records the legacy manifests it was numbered after
/// (they lay among its files) and records as other than original only files
/// that something before it recorded (those manifests, a history around the
/// scope). A history whose first generation was removed shows its second
/// there, which verified what the first recorded; one made beside legacy
/// manifests by a tool that numbers from 1 never skipped their numbers.
void noteLegacyBeside(InheritedRecords& into, const MHLHistory& beside);

/// The legacy manifests beside `history` in its own folder, noted so: what
/// a history is judged with when it is judged for itself alone, as one
/// around a scope is.
InheritedRecords legacyBesideOf(const MHLHistory& history, const FileSystemAccess& fileSystem);

/// The folders at and inside `scopeURL` that the last generation of `outer`
/// (a history whose scope folder lies around it) vouched for partly through
/// their hash alone, by path relative to `scopeURL` ("" for that folder);
/// folders inside `nestedScopePaths` left out. Only while that generation
/// still lists files of the scope as its own: until a seal of `outer` takes
/// the scope's own history in, its folder hashes are the only record of
/// what the scope held that a rewrite of its file records cannot reach.
std::map<std::string, HashCoveredFolder> inheritedHashCovered(const MHLHistory& outer,
                                                              const std::filesystem::path& scopeURL,
                                                              const std::vector<std::string>& nestedScopePaths);

/// A history nested in a scope, by its path relative to that scope.
struct NestedHistory {
    std::string relative;
    const MHLHistory* history = nullptr;
};

/// What lay inside the nested histories of a scope when the scope's last
/// generation was written, by path relative to the scope: what its own
/// generations recorded there, and what each nested history recorded up to
/// the generation that last generation references (and so on, through that
/// one's references, for the histories nested deeper). The scope's folder
/// hashes then tell what was added there since from what changed.
struct KnownInsideNested {
    std::unordered_set<std::string> files;
    /// The recorded folders, and every folder holding a recorded path.
    std::unordered_set<std::string> folders;
    /// The nested scopes whose content is known so: ASC MHL histories.
    std::vector<std::string> scopes;
};
KnownInsideNested knownInsideNested(const MHLHistory& history, const std::vector<NestedHistory>& nested);

/// The patterns every generation this engine writes carries: the first
/// seal of a folder leaves out what they name.
const std::vector<std::string>& standardIgnorePatterns();

/// What a walk of a history's scope leaves out, as its judgement has it;
/// known from the manifests alone, before any record is judged.
struct WalkRules {
    /// Every generation's patterns, each once, ascending.
    std::vector<std::string> ignorePatterns;
    /// The manifest files of a legacy scope, which lie among its files.
    std::set<std::string> excludedNames;
};
WalkRules walkRulesOf(const MHLHistory& history);

/// Whether a walk of a scope leaves `path` out by `patterns`: the path itself
/// or a folder on its way.
bool leftOutBy(std::string_view path, const std::vector<std::string>& patterns);

/// Whether `relative` lies inside one of `scopes` (not equal to one).
bool isInside(std::string_view relative, const std::vector<std::string>& scopes);

} // namespace MHLHistoryJudgement
} // namespace reelkit
