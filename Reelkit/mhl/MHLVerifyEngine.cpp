#include "mhl/MHLVerifyEngine.h"

#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLScopePath.h"
#include "mhl/MHLTextOrder.h"
#include "platform/FileWalker.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace reelkit::MHLVerifyEngine {

FileStatus FileStatus::verified(std::vector<MHLHashFormat> formats) {
    FileStatus status;
    status.kind = Kind::verified;
    status.formats = std::move(formats);
    return status;
}

FileStatus FileStatus::failed(std::vector<Mismatch> mismatches, std::vector<MHLHashFormat> matched) {
    FileStatus status;
    status.kind = Kind::failed;
    status.mismatches = std::move(mismatches);
    status.matched = std::move(matched);
    return status;
}

FileStatus FileStatus::unreadable(std::string message) {
    FileStatus status;
    status.kind = Kind::unreadable;
    status.message = std::move(message);
    return status;
}

FileStatus FileStatus::unverifiable(std::string reason) {
    FileStatus status;
    status.kind = Kind::unverifiable;
    status.message = std::move(reason);
    return status;
}

FileStatus FileStatus::missing() { return {}; }

FileStatus FileStatus::newFile() {
    FileStatus status;
    status.kind = Kind::newFile;
    return status;
}

std::string_view toString(DirectoryHashCheck::Kind kind) noexcept {
    return kind == DirectoryHashCheck::Kind::content ? "content" : "structure";
}

namespace {

int countOf(const std::vector<FileResult>& files, FileStatus::Kind kind) {
    return static_cast<int>(std::count_if(files.begin(), files.end(),
                                          [kind](const auto& file) { return file.status.kind == kind; }));
}

bool matches(const DirectoryResult& directory) {
    return std::all_of(directory.checks.begin(), directory.checks.end(),
                       [](const auto& check) { return check.matches(); });
}

} // namespace

int ScopeResult::verifiedCount() const { return countOf(files, FileStatus::Kind::verified); }
int ScopeResult::failedCount() const { return countOf(files, FileStatus::Kind::failed); }
int ScopeResult::missingCount() const { return countOf(files, FileStatus::Kind::missing); }
int ScopeResult::newCount() const { return countOf(files, FileStatus::Kind::newFile); }
int ScopeResult::unreadableCount() const { return countOf(files, FileStatus::Kind::unreadable); }
int ScopeResult::unverifiableCount() const { return countOf(files, FileStatus::Kind::unverifiable); }

int ScopeResult::directoryMismatchCount() const {
    return static_cast<int>(std::count_if(directories.begin(), directories.end(),
                                          [](const auto& directory) { return !matches(directory); }));
}

bool ScopeResult::directoriesIntact() const {
    return std::all_of(directories.begin(), directories.end(), matches);
}

bool ScopeResult::isClean() const {
    // A scope cut short has paths and directories nobody looked at.
    if (wasCancelled) return false;
    if (failedCount() || missingCount() || unreadableCount() || unverifiableCount()) return false;
    if (!formatVersion.isLegacy()) {
        if (!chainIssues.empty()) return false;
        if (!std::all_of(generations.begin(), generations.end(), [](const auto& generation) {
                return generation.chainStatus.kind == ChainStatus::Kind::verified;
            }))
            return false;
    }
    return directoriesIntact();
}

namespace {

using Kind = DirectoryHashCheck::Kind;

struct Reference {
    std::string value;
    std::int64_t generation = 0;
};

bool isFailedAction(const MHLHashRecord& record) {
    return record.action && *record.action == "failed";
}

/// path → kind → format → recorded text.
using ExpectedDirectories = std::map<std::string, std::map<Kind, std::map<MHLHashFormat, std::string>>>;

// The newest generation that records a folder wins: a folder that gained
// files and was sealed again must compare with its latest seal, not with
// how it looked at the first.
ExpectedDirectories expectedDirectoryHashes(const MHLHistory& history) {
    ExpectedDirectories expected;
    auto add = [&](const std::string& path, Kind kind, const std::vector<MHLHashRecord>& records) {
        for (const auto& record : records)
            if (!isFailedAction(record)) expected[path][kind].emplace(record.format, record.value);
    };
    for (auto it = history.manifests.rbegin(); it != history.manifests.rend(); ++it) {
        const auto& manifest = *it;
        add("", Kind::content, manifest.rootContentHashes);
        add("", Kind::structure, manifest.rootStructureHashes);
        for (const auto& directory : manifest.directories) {
            // Written with or without a trailing "/" by different tools.
            auto path = directory.relativePath;
            while (!path.empty() && path.back() == '/') path.pop_back();
            add(path, Kind::content, directory.contentHashes);
            add(path, Kind::structure, directory.structureHashes);
        }
    }
    return expected;
}

} // namespace

ScopeResult verifyScope(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                        std::stop_token stop, const ProgressFunction& progress,
                        const VerifyOptions& options) {
    const auto& fs = options.fileSystem ? *options.fileSystem : systemFileSystem();
    const auto scopePath = history.scopeURL.string();
    ScopeResult result;
    result.scopeURL = history.scopeURL;
    result.chainIssues = chainIssues(history);
    for (const auto& manifest : history.manifests)
        result.generations.push_back({manifest.sequence, manifest.fileName, manifest.creator.creationDate,
                                      manifest.creator.tool,
                                      static_cast<std::int64_t>(manifest.files.size()),
                                      chainStatus(manifest, history, options.hashFile)});

    std::unordered_map<std::string, std::map<MHLHashFormat, Reference>> references;
    std::unordered_set<std::string> recorded;
    std::unordered_map<std::string, std::int64_t> recordedSizes;
    std::unordered_map<std::string, std::set<std::string>> unusableNames;
    std::vector<std::string> ignorePatterns;
    for (const auto& manifest : history.manifests) {
        ignorePatterns.insert(ignorePatterns.end(), manifest.ignorePatterns.begin(),
                              manifest.ignorePatterns.end());
        for (const auto& file : manifest.files) {
            recorded.insert(file.relativePath);
            if (file.size) recordedSizes[file.relativePath] = *file.size;
            if (!file.unusableHashNames.empty())
                unusableNames[file.relativePath].insert(file.unusableHashNames.begin(),
                                                        file.unusableHashNames.end());
            for (const auto& record : file.hashes)
                if (!isFailedAction(record))
                    references[file.relativePath].emplace(record.format,
                                                          Reference{record.value, manifest.sequence});
        }
    }
    MHLTextOrder::sortUnique(ignorePatterns);
    result.ignorePatterns = ignorePatterns;

    std::set<std::string> excluded;
    if (!history.manifests.empty() && history.manifests.front().formatVersion.isLegacy())
        for (const auto& manifest : history.manifests) excluded.insert(manifest.fileName);
    const auto onDisk = filesOnDisk(history.scopeURL, nestedScopePaths, ignorePatterns, excluded, fs);

    std::int64_t bytesTotal = 0;
    for (const auto& [path, formats] : references)
        if (const auto size = recordedSizes.find(path); size != recordedSizes.end()) bytesTotal += size->second;

    std::vector<std::string> allPaths(recorded.begin(), recorded.end());
    for (const auto& [path, size] : onDisk) allPaths.push_back(path);
    MHLTextOrder::sortUnique(allPaths);

    // Files read for their references are read once, also for the formats
    // the directory phase needs, so that it does not read them again.
    const auto expectedDirectories = expectedDirectoryHashes(history);
    std::set<MHLHashFormat> directoryFormats;
    for (const auto& [path, kinds] : expectedDirectories)
        for (const auto& [kind, formats] : kinds)
            for (const auto& [format, value] : formats) directoryFormats.insert(format);

    MHLDirectoryHash::FileHashLookup computed;
    std::set<std::string> unreadable;
    std::unordered_map<std::string, std::size_t> rowOf;
    std::int64_t bytesDone = 0;
    const auto total = static_cast<std::int64_t>(allPaths.size());
    for (std::int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            result.wasCancelled = true;
            break;
        }
        const auto& path = allPaths[static_cast<std::size_t>(i)];
        if (progress) progress({scopePath, path, i, total, bytesDone, bytesTotal});

        FileResult row;
        row.relativePath = path;
        const auto disk = onDisk.find(path);
        const auto reference = references.find(path);
        const bool isRecorded = recorded.count(path) != 0;
        std::optional<std::int64_t> recordedSize;
        if (const auto size = recordedSizes.find(path); size != recordedSizes.end()) recordedSize = size->second;
        std::optional<std::int64_t> lowestGeneration;
        if (reference != references.end())
            for (const auto& [format, recordedValue] : reference->second)
                if (!lowestGeneration || recordedValue.generation < *lowestGeneration)
                    lowestGeneration = recordedValue.generation;

        if (reference != references.end() && disk != onDisk.end()) {
            row.size = disk->second;
            std::vector<MHLHashFormat> formats(directoryFormats.begin(), directoryFormats.end());
            for (const auto& [format, recordedValue] : reference->second) formats.push_back(format);
            try {
                auto digests = hashFileWith(options.hashFile, joinScopePath(history.scopeURL, path),
                                            sortedByRawValue(std::move(formats)),
                                            [&](std::size_t bytes) { bytesDone += static_cast<std::int64_t>(bytes); });
                std::vector<Mismatch> mismatches;
                std::vector<MHLHashFormat> matched;
                for (const auto& [format, recordedValue] : reference->second) {  // raw-name order
                    const auto digest = digests.find(format);
                    const std::string actual = digest == digests.end() ? std::string() : digest->second;
                    if (actual == recordedValue.value)
                        matched.push_back(format);
                    else
                        mismatches.push_back({format, recordedValue.value, actual});
                }
                std::sort(matched.begin(), matched.end(), rawValueLess);
                std::sort(mismatches.begin(), mismatches.end(),
                          [](const auto& a, const auto& b) { return rawValueLess(a.format, b.format); });
                row.status = mismatches.empty() ? FileStatus::verified(std::move(matched))
                                                : FileStatus::failed(std::move(mismatches), std::move(matched));
                row.referenceGeneration = lowestGeneration;
                computed.emplace(path, std::move(digests));
            } catch (const std::exception& error) {
                row.status = FileStatus::unreadable(error.what());
                unreadable.insert(path);
            }
        } else if (reference != references.end()) {
            row.status = FileStatus::missing();
            row.size = recordedSize;
            row.referenceGeneration = lowestGeneration;
        } else if (disk != onDisk.end() && isRecorded) {
            row.size = disk->second;
            std::string reason = "the history records no checksum for it";
            if (const auto names = unusableNames.find(path); names != unusableNames.end()) {
                std::vector<std::string> sorted(names->second.begin(), names->second.end());
                MHLTextOrder::sortUnique(sorted);
                reason = fmt::format("recorded only as {}", fmt::join(sorted, ", "));
            }
            row.status = FileStatus::unverifiable(std::move(reason));
        } else if (isRecorded) {
            row.status = FileStatus::missing();
            row.size = recordedSize;
        } else {
            row.status = FileStatus::newFile();
            row.size = disk->second;
        }
        rowOf.emplace(path, result.files.size());
        result.files.push_back(std::move(row));
    }

    if (!expectedDirectories.empty()) {
        if (progress) progress({scopePath, "directory hashes", 0, 0, 0, 0});
        MHLDirectoryHash::TolerantWalk walk;
        walk.knownUnreadable = unreadable;
        walk.hashFile = options.hashFile;
        walk.fileSystem = &fs;
        const auto recomputed = MHLDirectoryHash::hashScopeTolerant(
            history.scopeURL, {directoryFormats.begin(), directoryFormats.end()}, ignorePatterns,
            computed, stop, walk);
        if (recomputed.cancelled) result.wasCancelled = true;
        // A file only this phase read (new, unverifiable) that could not be
        // read is a finding of its own, beside its folders' mismatches.
        for (const auto& [path, message] : recomputed.unreadableFiles)
            if (const auto row = rowOf.find(path); row != rowOf.end()) {
                auto& file = result.files[row->second];
                file.status = FileStatus::unreadable(message);
                file.referenceGeneration.reset();
            }

        for (const auto& [path, kinds] : expectedDirectories) {
            const MHLDirectoryHash::HashesByFormat* actual = nullptr;
            if (path.empty()) {
                if (recomputed.root) actual = &*recomputed.root;
            } else if (const auto found = recomputed.directories.find(path);
                       found != recomputed.directories.end()) {
                actual = &found->second;
            }
            DirectoryResult directory{path, {}};
            for (const auto& [kind, formats] : kinds)
                for (const auto& [format, expectedValue] : formats) {
                    std::string value;
                    if (actual)
                        if (const auto hashes = actual->find(format); hashes != actual->end())
                            value = kind == Kind::content ? hashes->second.content : hashes->second.structure;
                    directory.checks.push_back({format, kind, expectedValue, std::move(value)});
                }
            std::sort(directory.checks.begin(), directory.checks.end(), [](const auto& a, const auto& b) {
                if (a.format != b.format) return rawValueLess(a.format, b.format);
                return toString(a.kind) < toString(b.kind);
            });
            result.directories.push_back(std::move(directory));
        }
        std::stable_sort(result.directories.begin(), result.directories.end(),
                         [](const auto& a, const auto& b) { return MHLTextOrder::less(a.relativePath, b.relativePath); });
    }

    result.nestedScopes = nestedScopePaths;
    MHLTextOrder::sortUnique(result.nestedScopes);
    result.formatVersion = history.manifests.empty() ? MHLFormatVersion::ascMHLv2()
                                                     : history.manifests.front().formatVersion;
    return result;
}

Report verify(const std::filesystem::path& root, std::stop_token stop, const ProgressFunction& progress,
              const VerifyOptions& options) {
    auto now = [&] { return options.now ? options.now() : std::chrono::system_clock::now(); };
    const auto& fs = options.fileSystem ? *options.fileSystem : systemFileSystem();
    Report report;
    report.rootURL = root;
    report.startedAt = now();
    const auto histories = discoverHistories(root, fs);
    for (const auto& history : histories) {
        if (stop.stop_requested()) break;
        const auto prefix = history.scopeURL.string() + "/";
        std::vector<std::string> nested;
        for (const auto& other : histories) {
            const auto path = other.scopeURL.string();
            if (&other != &history && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
                nested.push_back(path.substr(prefix.size()));
        }
        report.scopes.push_back(verifyScope(history, nested, stop, progress, options));
    }
    report.finishedAt = now();
    report.wasCancelled = stop.stop_requested();
    return report;
}

} // namespace reelkit::MHLVerifyEngine
