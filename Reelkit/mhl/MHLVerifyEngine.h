#pragma once

#include "mhl/MHLHashFormat.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLHistoryJudgement.h"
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

// The judgement's findings, as the results carry them.
using MHLHistoryJudgement::ChainIssue;
using MHLHistoryJudgement::ChainStatus;
using MHLHistoryJudgement::DirectoryHashCheck;
using MHLHistoryJudgement::FileStatus;
using MHLHistoryJudgement::GenerationSummary;
using MHLHistoryJudgement::InheritedRecords;
using MHLHistoryJudgement::Mismatch;
using MHLHistoryJudgement::toString;

struct FileResult {
    std::string relativePath;
    FileStatus status;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> referenceGeneration;
    const std::string& id() const { return relativePath; }
    bool operator==(const FileResult&) const = default;
};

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
    /// Symbolic links in the scope, in path order: never followed, so
    /// neither sealed nor verified (another tool may count one as a new
    /// file). Like new files, they leave the verdict alone.
    std::vector<std::string> links;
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
