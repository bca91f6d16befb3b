#pragma once

#include "mhl/MHLHashFormat.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifest.h"
#include "mhl/MHLMultiHasher.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace reelkit {

class FileSystemAccess;

/// Verifies folder trees, read-only, against their MHL histories: every
/// recorded file hashed again, new and missing files, the chain of
/// generations and the recorded directory hashes. Stateless; runs on the
/// caller's thread and calls its callbacks there, while a few threads of
/// its own read files ahead. Problems with single items are data in the
/// results.
namespace MHLVerifyEngine {

/// The failures of discovery, the only ones that end a verification.
using EngineError = MHLDiscoveryError;
using MHLHistoryDiscovery::MHLHistoryProblem;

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

struct FileResult {
    std::string relativePath;
    FileStatus status;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> referenceGeneration;
    const std::string& id() const { return relativePath; }
    bool operator==(const FileResult&) const = default;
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

struct DirectoryResult {
    std::string relativePath;  ///< "" for the scope folder
    std::vector<DirectoryHashCheck> checks;
    std::string id() const { return relativePath.empty() ? "(root)" : relativePath; }
    bool operator==(const DirectoryResult&) const = default;
};

/// The outcome of one history scope.
struct ScopeResult {
    std::filesystem::path scopeURL;
    std::vector<GenerationSummary> generations;
    std::vector<FileResult> files;
    std::vector<std::string> nestedScopes;
    std::vector<std::string> ignorePatterns;
    std::vector<DirectoryResult> directories;
    std::vector<ChainIssue> chainIssues;
    MHLFormatVersion formatVersion;
    /// Set when a cancel cut this scope short: some paths or directories
    /// were not checked, so it can never be clean.
    bool wasCancelled = false;

    std::string id() const { return scopeURL.string(); }
    int verifiedCount() const;
    int failedCount() const;
    int missingCount() const;
    int newCount() const;
    int unreadableCount() const;
    int unverifiableCount() const;
    int directoryMismatchCount() const;
    bool directoriesIntact() const;
    bool isClean() const;
    bool operator==(const ScopeResult&) const = default;
};

struct Report {
    std::filesystem::path rootURL;
    std::vector<ScopeResult> scopes;
    std::chrono::system_clock::time_point startedAt;
    std::chrono::system_clock::time_point finishedAt;
    bool wasCancelled = false;
};

/// Handed to the caller once per path and once for the directory phase.
struct Progress {
    std::string scopePath;
    std::string currentFile;  ///< or "directory hashes"
    std::int64_t filesDone = 0;
    std::int64_t filesTotal = 0;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
};
using ProgressFunction = std::function<void(const Progress&)>;

struct VerifyOptions {
    /// Reads files (media and manifests); empty for MHLMultiHasher::hashFile.
    MHLFileHashFunction hashFile;
    /// Set when `hashFile` may be called from several threads at once: the
    /// files are then read ahead on a few threads, as the system's reader
    /// is. Otherwise it is called on the caller's thread only.
    bool hashFileIsThreadSafe = false;
    /// Set when the progress function changes no file of the scope (it
    /// only passes the figures on). A file read ahead is then taken as it
    /// was read; otherwise each one is looked at again when its turn comes,
    /// since the progress function may have changed it meanwhile.
    bool progressLeavesFilesAlone = false;
    /// Lists folders and reads entry properties; null for the system's.
    const FileSystemAccess* fileSystem = nullptr;
    /// The clock of the report's times; empty for the system clock.
    std::function<std::chrono::system_clock::time_point()> now;
};

/// Verifies every history found at and below `root`. A history that cannot
/// be read is a scope of its own in the report (see unreadableScope); the
/// others are verified as usual.
/// @throws EngineError (noHistories) when nothing at all was found.
Report verify(const std::filesystem::path& root, std::stop_token stop = {},
              const ProgressFunction& progress = {}, const VerifyOptions& options = {});

/// Verifies one history. `nestedScopePaths` are the scopes inside it
/// (relative to its folder), which it leaves to their own verification.
ScopeResult verifyScope(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                        std::stop_token stop = {}, const ProgressFunction& progress = {},
                        const VerifyOptions& options = {});

/// Records of this scope's files that the histories around it made (before
/// the scope got a history of its own), paths relative to this scope. Each
/// history's oldest usable record of a path and format counts beside the
/// scope's own: where the two disagree, the file cannot match both.
struct InheritedRecords {
    struct Manifest {
        std::int64_t sequence = 0;
        std::vector<MHLFileEntry> files;
    };
    /// Outermost first; each history's manifests in its order.
    std::vector<std::vector<Manifest>> histories;
};

/// verifyScope, with what the histories around the scope recorded of it.
ScopeResult verifyScope(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                        InheritedRecords inherited, std::stop_token stop,
                        const ProgressFunction& progress, const VerifyOptions& options);

/// The result of a history that could not be read: no generations, no
/// files, the reason as its one issue; never clean.
ScopeResult unreadableScope(const MHLHistoryProblem& problem);

/// Problems of the history as a whole: chain entries whose manifest is
/// gone, manifests the chain does not seal, gaps in the numbering.
std::vector<ChainIssue> chainIssues(const MHLHistory& history);

/// The references of every generation to the manifests of histories
/// nested in the scope, checked against those files as they are now: one
/// issue per reference whose manifest is gone (or reached only through a
/// link) or no longer gives the recorded C4 id. A generation's reference
/// vouches for the nested history as it was then: without it, a nested
/// history removed or replaced would pass unseen.
std::vector<ChainIssue> referenceIssues(const MHLHistory& history, const MHLFileHashFunction& hashFile = {},
                                        const FileSystemAccess* fileSystem = nullptr);

/// The chain's verdict on one manifest of the history, from its file's
/// bytes as they are now.
ChainStatus chainStatus(const MHLManifest& manifest, const MHLHistory& history,
                        const MHLFileHashFunction& hashFile = {});

/// The first chain entry of each manifest file name, in the chain's order:
/// built once, it makes the verdicts of a whole history linear.
using ChainIndex = std::unordered_map<std::string, const MHLChainEntry*>;
ChainIndex chainIndex(const MHLHistory& history);
ChainStatus chainStatus(const MHLManifest& manifest, const MHLHistory& history, const ChainIndex& index,
                        const MHLFileHashFunction& hashFile = {});

/// Discovery operations, shared with sealing and comparison.
using MHLHistoryDiscovery::discoverHistories;
using MHLHistoryDiscovery::discoverLegacyManifests;
using MHLHistoryDiscovery::filesOnDisk;
using MHLHistoryDiscovery::matchesIgnore;

} // namespace MHLVerifyEngine

} // namespace reelkit
