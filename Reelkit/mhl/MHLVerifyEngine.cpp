#include "mhl/MHLVerifyEngine.h"

#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLHashAhead.h"
#include "mhl/MHLScopePath.h"
#include "mhl/MHLTextOrder.h"
#include "platform/FileWalker.h"

#include <algorithm>
#include <deque>
#include <array>
#include <map>
#include <memory_resource>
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

/// A recorded value. Views of the history's own entries (and of the
/// records inherited from around the scope), which outlive the scope's
/// verification: the values are never copied.
struct Reference {
    MHLHashFormat format = MHLHashFormat::xxh64;
    std::string_view value;
    /// Absent for records a history around the scope made.
    std::optional<std::int64_t> generation;
};

/// The references of one path in the order of their formats, the oldest
/// usable one of each format. Nearly every path has one or two, kept in
/// the record itself: a card of 100,000 files would otherwise cost as many
/// small allocations, made and freed one by one.
class References {
public:
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    const Reference* begin() const { return m_count <= inlineCount ? m_inline.data() : m_more.data(); }
    const Reference* end() const { return begin() + m_count; }

    /// Adds `reference` unless its format has one already.
    void tryAdd(const Reference& reference) {
        const auto at = std::lower_bound(begin(), end(), reference.format,
                                         [](const Reference& r, MHLHashFormat format) { return r.format < format; });
        if (at != end() && at->format == reference.format) return;
        const auto offset = at - begin();
        if (m_count < inlineCount) {
            std::move_backward(m_inline.begin() + offset, m_inline.begin() + m_count,
                               m_inline.begin() + m_count + 1);
            m_inline[static_cast<std::size_t>(offset)] = reference;
        } else {
            if (m_count == inlineCount) m_more.assign(m_inline.begin(), m_inline.end());
            m_more.insert(m_more.begin() + offset, reference);
        }
        ++m_count;
    }

private:
    static constexpr std::size_t inlineCount = 2;
    std::array<Reference, inlineCount> m_inline{};
    std::vector<Reference> m_more;  ///< all of them, once they no longer fit inline
    std::uint8_t m_count = 0;
};

/// What the generations record of one path.
struct PathRecord {
    References references;
    std::optional<std::int64_t> size;
    /// Listed by the walk of the scope.
    bool onDisk = false;
    /// Names of unusable records, repeats and all: nearly always none.
    std::vector<std::string_view> unusableNames;
};
/// Keyed by views of the entries' own paths. The table's nodes come from
/// one arena, freed at once with it.
using PathRecords = std::pmr::unordered_map<std::string_view, PathRecord>;

bool isFailedAction(const MHLHashRecord& record) {
    return record.action && *record.action == "failed";
}

/// Adds one file entry to the records: the oldest usable record of each
/// format stays the reference. A renamed file takes the records of the
/// path it had before, so that path is neither missing nor new.
void addEntry(PathRecords& records, const MHLFileEntry& file, std::optional<std::int64_t> generation) {
    if (file.previousPath && *file.previousPath != file.relativePath)
        if (auto old = records.find(*file.previousPath); old != records.end()) {
            auto moved = std::move(old->second);
            records.erase(old);
            auto& target = records[file.relativePath];
            for (const auto& reference : moved.references) target.references.tryAdd(reference);
            if (!target.size) target.size = moved.size;
            target.unusableNames.insert(target.unusableNames.end(), moved.unusableNames.begin(),
                                        moved.unusableNames.end());
        }
    auto& record = records[file.relativePath];
    if (file.size) record.size = *file.size;
    record.unusableNames.insert(record.unusableNames.end(), file.unusableHashNames.begin(),
                                file.unusableHashNames.end());
    for (const auto& hash : file.hashes) {
        if (isFailedAction(hash)) continue;
        // A value of the wrong length for its format is a damaged record:
        // it can vouch for nothing, and a file that differs from it is not
        // damaged footage.
        if (!isWellFormedDigest(hash.format, hash.value)) {
            record.unusableNames.push_back(toString(hash.format));
            continue;
        }
        record.references.tryAdd({hash.format, hash.value, generation});
    }
}

std::string_view pathOf(const FileResult& file) { return file.relativePath; }
std::string_view pathOf(const std::string& path) { return path; }

bool isInside(std::string_view relative, const std::vector<std::string>& scopes) {
    for (const auto& nested : scopes)
        if (relative.size() > nested.size() && relative.compare(0, nested.size(), nested) == 0 &&
            relative[nested.size()] == '/')
            return true;
    return false;
}

/// path → kind → format → recorded text.
using ExpectedDirectories = std::map<std::string, std::map<Kind, std::map<MHLHashFormat, std::string>>>;

// Each folder compares with the newest generation that recorded it, in
// whatever formats that generation used: a folder that gained files and was
// sealed again (perhaps in another format) must compare with its latest
// seal, never with how an older one saw it.
ExpectedDirectories expectedDirectoryHashes(const MHLHistory& history) {
    ExpectedDirectories expected;
    std::map<std::string, std::size_t> takenFrom;  // path → index of the manifest
    for (std::size_t i = history.manifests.size(); i-- > 0;) {
        const auto& manifest = history.manifests[i];
        auto add = [&](const std::string& path, Kind kind, const std::vector<MHLHashRecord>& records) {
            const auto taken = takenFrom.find(path);
            if (taken != takenFrom.end() && taken->second != i) return;
            for (const auto& record : records) {
                if (isFailedAction(record)) continue;
                expected[path][kind].emplace(record.format, record.value);
                takenFrom.emplace(path, i);
            }
        };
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

/// Lists each folder of a scope once for both of its walks: the listings
/// the file walk makes are kept and handed to the directory walk, which
/// would otherwise list every folder again. Whatever it was not given (a
/// nested scope's folders) it lists itself.
class ListingCache final : public FileSystemAccess {
public:
    explicit ListingCache(const FileSystemAccess& fileSystem) : m_fs(fileSystem) {}

    /// From now on kept listings are handed out, each once.
    void replay() { m_replaying = true; }

    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        return m_fs.listDirectory(directory, followLinks, names);
    }

    std::error_code listDirectoryKinds(const std::filesystem::path& directory, bool followLinks,
                                       std::vector<ListedName>& entries) const override {
        auto key = (followLinks ? "L" : "N") + directory.native();
        if (m_replaying) {
            const auto kept = m_kept.find(key);
            if (kept == m_kept.end()) return m_fs.listDirectoryKinds(directory, followLinks, entries);
            entries = std::move(kept->second.entries);
            const auto error = kept->second.error;
            m_kept.erase(kept);
            return error;
        }
        const auto error = m_fs.listDirectoryKinds(directory, followLinks, entries);
        m_kept.insert_or_assign(std::move(key), Listing{entries, error});
        return error;
    }

    std::error_code status(const std::filesystem::path& path, bool followLinks,
                           reelkit::FileStatus& out) const override {
        return m_fs.status(path, followLinks, out);
    }

private:
    struct Listing {
        std::vector<ListedName> entries;
        std::error_code error;
    };
    const FileSystemAccess& m_fs;
    bool m_replaying = false;
    mutable std::unordered_map<std::string, Listing> m_kept;
};

} // namespace

ScopeResult verifyScope(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                        std::stop_token stop, const ProgressFunction& progress,
                        const VerifyOptions& options) {
    return verifyScope(history, nestedScopePaths, {}, std::move(stop), progress, options);
}

ScopeResult unreadableScope(const MHLHistoryProblem& problem) {
    ScopeResult result;
    result.scopeURL = problem.scopeURL;
    result.chainIssues.push_back(ChainIssue::unreadableHistory(problem.error.what()));
    return result;
}

ScopeResult verifyScope(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                        const InheritedRecords& inherited, std::stop_token stop,
                        const ProgressFunction& progress, const VerifyOptions& options) {
    const auto& fs = options.fileSystem ? *options.fileSystem : systemFileSystem();
    const auto scopePath = history.scopeURL.string();
    ScopeResult result;
    result.scopeURL = history.scopeURL;
    result.chainIssues = chainIssues(history);
    for (auto& issue : referenceIssues(history, options.hashFile, &fs))
        result.chainIssues.push_back(std::move(issue));
    const auto index = chainIndex(history);
    for (const auto& manifest : history.manifests)
        result.generations.push_back({manifest.sequence, manifest.fileName, manifest.creator.creationDate,
                                      manifest.creator.tool,
                                      static_cast<std::int64_t>(manifest.files.size()),
                                      chainStatus(manifest, history, index, options.hashFile)});

    std::pmr::monotonic_buffer_resource recordArena;
    PathRecords records(&recordArena);
    {
        std::size_t entries = inherited.files.size();
        for (const auto& manifest : history.manifests) entries += manifest.files.size();
        records.reserve(entries);
    }
    std::vector<std::string> ignorePatterns;
    for (const auto& manifest : history.manifests) {
        ignorePatterns.insert(ignorePatterns.end(), manifest.ignorePatterns.begin(),
                              manifest.ignorePatterns.end());
        for (const auto& file : manifest.files) addEntry(records, file, manifest.sequence);
    }
    // What histories around this scope recorded of it counts where this
    // scope's own history is silent.
    {
        PathRecords outer(&recordArena);
        for (const auto& file : inherited.files) addEntry(outer, file, std::nullopt);
        for (auto& [path, record] : outer) records.try_emplace(path, std::move(record));
    }
    // Records of files inside a nested scope belong to that scope.
    for (auto it = records.begin(); it != records.end();)
        it = isInside(it->first, nestedScopePaths) ? records.erase(it) : std::next(it);
    MHLTextOrder::sortUnique(ignorePatterns);
    result.ignorePatterns = ignorePatterns;

    std::set<std::string> excluded;
    if (!history.manifests.empty() && history.manifests.front().formatVersion.isLegacy())
        for (const auto& manifest : history.manifests) excluded.insert(manifest.fileName);

    // Files read for their references are read once, also for the formats
    // the directory phase needs, so that it does not read them again.
    auto expectedDirectories = expectedDirectoryHashes(history);
    // Folders inside a nested scope are that scope's to judge, as its files
    // are: once a folder has a history of its own, later seals of this
    // scope record only a reference to it, so an older record here of a
    // folder below it would stand for ever against its grown content.
    std::erase_if(expectedDirectories,
                  [&](const auto& entry) { return isInside(entry.first, nestedScopePaths); });
    std::set<MHLHashFormat> directoryFormats;
    for (const auto& [path, kinds] : expectedDirectories)
        for (const auto& [kind, formats] : kinds)
            for (const auto& [format, value] : formats) directoryFormats.insert(format);

    // The formats to read a file in: its references' and the directory
    // phase's. Nearly every file of a history has the same references, so
    // the list is made again only when they change.
    std::vector<MHLHashFormat> referenceFormats;
    std::vector<MHLHashFormat> readFormats;
    auto formatsToRead = [&](const References& references)
        -> const std::vector<MHLHashFormat>& {
        const bool same = referenceFormats.size() == references.size() &&
                          std::equal(referenceFormats.begin(), referenceFormats.end(), references.begin(),
                                     [](MHLHashFormat format, const Reference& entry) { return format == entry.format; });
        if (same && !readFormats.empty()) return readFormats;
        referenceFormats.clear();
        std::vector<MHLHashFormat> formats(directoryFormats.begin(), directoryFormats.end());
        for (const auto& reference : references) {
            referenceFormats.push_back(reference.format);
            formats.push_back(reference.format);
        }
        readFormats = sortedByRawValue(std::move(formats));
        return readFormats;
    };

    std::int64_t bytesTotal = 0;
    for (const auto& [path, record] : records)
        if (!record.references.empty() && record.size) bytesTotal += *record.size;

    // Every path once, in text order, with what is known of it. The
    // recorded paths are sorted once and never copied: views of the table's
    // own keys, which stay put until the scope is done.
    struct PathFacts {
        std::string_view path;
        const PathRecord* record = nullptr;
        bool onDisk = false;
        bool toRead = false;  ///< one of the files handed to the readers
    };
    std::vector<PathFacts> recorded;
    recorded.reserve(records.size());
    for (const auto& [path, record] : records) recorded.push_back({path, &record});
    const auto pathOfFact = [](const PathFacts& fact) { return fact.path; };
    const auto byPath = [](const PathFacts& a, const PathFacts& b) { return MHLTextOrder::less(a.path, b.path); };
    MHLTextOrder::sortBy(recorded, pathOfFact);

    // Whether the scope walk below may list `path`: the folders it never
    // enters and the files it leaves out.
    const auto walkMayList = [&](std::string_view path) {
        if ((!excluded.empty() && excluded.count(std::string(path))) || matchesIgnore(path, ignorePatterns))
            return false;
        for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            const auto folder = path.substr(0, slash);
            const auto start = folder.rfind('/');
            if (folder.substr(start == std::string_view::npos ? 0 : start + 1) == "ascmhl" ||
                matchesIgnore(folder, ignorePatterns))
                return false;
        }
        return true;
    };
    // The recorded files are read from now on, while the folders are walked
    // and the paths put in order: those the walk then does not list are
    // passed over. Each file is read with the formats of its references
    // (one list for all files that need the same).
    std::vector<MHLHashAhead::File> toRead;
    std::deque<std::vector<MHLHashFormat>> formatLists;
    for (auto& fact : recorded) {
        if (fact.record->references.empty() || !walkMayList(fact.path)) continue;
        const auto& formats = formatsToRead(fact.record->references);
        if (formatLists.empty() || formatLists.back() != formats) formatLists.push_back(formats);
        toRead.push_back({fact.path, &formatLists.back()});
        fact.toRead = true;
    }
    // A file function a test gives may not be safe on several threads.
    const unsigned readers =
        options.hashFile && !options.hashFileIsThreadSafe ? 0 : MHLHashAhead::defaultThreads();
    // Between a file's read ahead and its turn, only the caller's own code
    // run on this thread could change it where a reading in turn would have
    // seen the change: the progress function and the folder lister. Without
    // either, when the file was read makes no difference to what the
    // verification can know of it.
    const bool lookAgain = (progress && !options.progressLeavesFilesAlone) || options.fileSystem;
    MHLHashAhead ahead(history.scopeURL, std::move(toRead), options.hashFile, stop, readers, lookAgain);
    std::size_t nextRead = 0;

    MHLHistoryDiscovery::ScopeProblems problems;
    // The walk reads no file's properties: a file that is hashed gives its
    // size as it is read, and only the few that are not are looked at.
    ListingCache listings(fs);
    const auto onDisk = filesOnDisk(history.scopeURL, nestedScopePaths, ignorePatterns, excluded,
                                    expectedDirectories.empty() ? fs : listings, problems, false);
    // The size of a listed file; empty, with the system's reason, when its
    // properties cannot be read.
    auto sizeOnDisk = [&](const std::string& path, std::string& reason) -> std::optional<std::int64_t> {
        reelkit::FileStatus status;
        if (const auto error = fs.status(joinScopePath(history.scopeURL, path), false, status)) {
            reason = "its properties could not be read: " + error.message();
            return std::nullopt;
        }
        return status.size;
    };
    // Why a path could not be looked at: its own entry, or a folder above
    // it that could not be listed.
    auto problemAt = [&](const std::string& path) -> std::optional<std::string> {
        if (const auto own = problems.find(path); own != problems.end())
            return own->second.isFolder ? "this folder could not be listed: " + own->second.reason
                                        : "its properties could not be read: " + own->second.reason;
        for (auto at = path.rfind('/'); at != std::string::npos && at > 0;
             at = path.rfind('/', at - 1)) {
            const auto folder = problems.find(path.substr(0, at));
            if (folder != problems.end() && folder->second.isFolder)
                return "its folder " + folder->first +
                       " could not be listed: " + folder->second.reason;
        }
        return std::nullopt;
    };

    // The paths on disk: recorded ones are marked, the others (new files,
    // entries that could not be looked at) are put in order on their own,
    // usually few, and both lists merged.
    std::vector<PathFacts> unrecorded;
    for (const auto& [path, size] : onDisk) {
        if (const auto found = records.find(path); found != records.end()) {
            found->second.onDisk = true;
            continue;
        }
        unrecorded.push_back({path, nullptr, true});
    }
    for (const auto& [path, problem] : problems)
        if (!records.count(path) && !onDisk.count(path)) unrecorded.push_back({path, nullptr, false});
    MHLTextOrder::sortBy(unrecorded, pathOfFact);
    for (auto& fact : recorded) fact.onDisk = fact.record->onDisk;
    std::vector<PathFacts> facts;
    facts.reserve(recorded.size() + unrecorded.size());
    std::merge(recorded.begin(), recorded.end(), unrecorded.begin(), unrecorded.end(), std::back_inserter(facts),
               byPath);
    std::vector<PathFacts>().swap(recorded);

    MHLDirectoryHash::FileHashLookup computed;
    std::set<std::string> unreadable;
    std::int64_t bytesDone = 0;
    const auto total = static_cast<std::int64_t>(facts.size());

    // Grown one file at a time, each table would be rebuilt again and again.
    computed.reserve(facts.size());
    result.files.reserve(facts.size());
    for (std::int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            result.wasCancelled = true;
            break;
        }
        FileResult row;
        const auto& fact = facts[static_cast<std::size_t>(i)];
        row.relativePath = fact.path;
        const std::string& path = row.relativePath;
        if (progress) progress({scopePath, path, i, total, bytesDone, bytesTotal});

        const bool isOnDisk = fact.onDisk;
        const bool isRecorded = fact.record != nullptr;
        const PathRecord* record = fact.record;
        const bool hasReference = record && !record->references.empty();
        const std::optional<std::int64_t> recordedSize = record ? record->size : std::nullopt;
        std::optional<std::int64_t> lowestGeneration;
        if (hasReference)
            for (const auto& reference : record->references)
                if (reference.generation && (!lowestGeneration || *reference.generation < *lowestGeneration))
                    lowestGeneration = reference.generation;

        // A file handed to the readers that the walk did not list is passed
        // over; one the walk listed beyond them is read here.
        if (fact.toRead && !(hasReference && isOnDisk)) ahead.pass(nextRead++);
        const auto problem = !isOnDisk ? problemAt(path) : std::nullopt;
        if (problem) {
            row.status = FileStatus::unreadable(*problem);
            row.size = recordedSize;
        } else if (hasReference && isOnDisk) {
            auto read = fact.toRead ? ahead.take(nextRead++)
                                    : ahead.readHere(path, formatsToRead(record->references));
            bytesDone += read.bytes;
            try {
                if (read.error) std::rethrow_exception(read.error);
                auto& digests = read.digests;
                // A reader hands over every byte it read up to the end of the
                // file: the size of what was compared. An empty file, or a
                // reader that counts nothing, has its size looked at.
                std::string ignored;
                row.size = read.bytes > 0 ? std::optional<std::int64_t>(read.bytes) : sizeOnDisk(path, ignored);
                std::vector<Mismatch> mismatches;
                std::vector<MHLHashFormat> matched;
                for (const auto& reference : record->references) {
                    const auto digest = digests.find(reference.format);
                    const std::string_view actual =
                        digest == digests.end() ? std::string_view() : std::string_view(digest->second);
                    if (digest != digests.end() && actual == reference.value)
                        matched.push_back(reference.format);
                    else
                        mismatches.push_back({reference.format, std::string(reference.value), std::string(actual)});
                }
                std::sort(matched.begin(), matched.end(), rawValueLess);
                std::sort(mismatches.begin(), mismatches.end(),
                          [](const auto& a, const auto& b) { return rawValueLess(a.format, b.format); });
                row.status = mismatches.empty() ? FileStatus::verified(std::move(matched))
                                                : FileStatus::failed(std::move(mismatches), std::move(matched));
                row.referenceGeneration = lowestGeneration;
                // Keyed by the record's own view of the path, which stays
                // put until the directory phase is done.
                computed.emplace(fact.path, std::move(digests));
            } catch (const std::exception& error) {
                row.status = FileStatus::unreadable(error.what());
                std::string ignored;
                row.size = sizeOnDisk(path, ignored);
                unreadable.insert(path);
            }
        } else if (hasReference) {
            row.status = FileStatus::missing();
            row.size = recordedSize;
            row.referenceGeneration = lowestGeneration;
        } else if (std::string unlisted; isOnDisk && !(row.size = sizeOnDisk(path, unlisted))) {
            // Listed, and gone or out of reach since.
            row.status = FileStatus::unreadable(std::move(unlisted));
            row.size = recordedSize;
        } else if (isOnDisk && isRecorded) {
            std::string reason = "the history records no checksum for it";
            if (!record->unusableNames.empty()) {
                std::vector<std::string> sorted(record->unusableNames.begin(), record->unusableNames.end());
                MHLTextOrder::sortUnique(sorted);
                reason = fmt::format("recorded only as {}", fmt::join(sorted, ", "));
            }
            row.status = FileStatus::unverifiable(std::move(reason));
        } else if (isRecorded) {
            row.status = FileStatus::missing();
            row.size = recordedSize;
        } else {
            row.status = FileStatus::newFile();
        }
        result.files.push_back(std::move(row));
    }

    if (!expectedDirectories.empty()) {
        if (progress) progress({scopePath, "directory hashes", 0, 0, 0, 0});
        MHLDirectoryHash::TolerantWalk walk;
        walk.knownUnreadable = unreadable;
        walk.hashFile = options.hashFile;
        listings.replay();
        walk.fileSystem = &listings;
        const auto recomputed = MHLDirectoryHash::hashScopeTolerant(
            history.scopeURL, {directoryFormats.begin(), directoryFormats.end()}, ignorePatterns,
            computed, stop, walk);
        if (recomputed.cancelled) result.wasCancelled = true;
        // A file only this phase read (new, unverifiable) that could not be
        // read is a finding of its own, beside its folders' mismatches.
        for (const auto& [path, message] : recomputed.unreadableFiles) {
            // The rows are in path order; texts of one order can still
            // differ in their spelling, so the row is the one of this text.
            auto [first, last] = std::equal_range(
                result.files.begin(), result.files.end(), path, [](const auto& a, const auto& b) {
                    return MHLTextOrder::less(pathOf(a), pathOf(b));
                });
            const auto row = std::find_if(first, last, [&](const auto& file) { return file.relativePath == path; });
            if (row == last) continue;
            row->status = FileStatus::unreadable(message);
            row->referenceGeneration.reset();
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
    auto found = MHLHistoryDiscovery::discover(root, fs);

    // Readable and unreadable histories in one order of scope paths; the
    // unreadable ones still own their folders, so nothing in them is new
    // to a scope around them.
    struct Scope {
        const MHLHistory* history = nullptr;
        const MHLHistoryProblem* problem = nullptr;
        std::string path;
        bool legacy() const { return history && !history->manifests.empty() && history->manifests.front().formatVersion.isLegacy(); }
    };
    std::vector<Scope> scopes;
    for (const auto& history : found.histories) scopes.push_back({&history, nullptr, history.scopeURL.string()});
    for (const auto& problem : found.problems) scopes.push_back({nullptr, &problem, problem.scopeURL.string()});
    std::stable_sort(scopes.begin(), scopes.end(), [](const Scope& a, const Scope& b) {
        if (a.path != b.path) return a.path < b.path;
        return !a.legacy() && b.legacy();  // a folder's ascmhl history before its legacy files
    });

    for (const auto& scope : scopes) {
        if (stop.stop_requested()) break;
        if (scope.problem) {
            report.scopes.push_back(unreadableScope(*scope.problem));
            continue;
        }
        const auto prefix = scope.path + "/";
        std::vector<std::string> nested;
        for (const auto& other : scopes)
            if (&other != &scope && other.path.size() > prefix.size() &&
                other.path.compare(0, prefix.size(), prefix) == 0)
                nested.push_back(other.path.substr(prefix.size()));

        // Records that scopes around this one made of its files before it
        // had a history of its own, outermost first.
        InheritedRecords inherited;
        for (const auto& outer : scopes) {
            if (!outer.history) continue;
            const auto outerPrefix = outer.path + "/";
            if (scope.path.size() <= outerPrefix.size() || scope.path.compare(0, outerPrefix.size(), outerPrefix) != 0)
                continue;
            const auto below = scope.path.substr(outerPrefix.size()) + "/";
            auto rebased = [&](const std::string& path) -> std::optional<std::string> {
                if (path.size() <= below.size() || path.compare(0, below.size(), below) != 0) return std::nullopt;
                auto inner = path.substr(below.size());
                if (isInside(inner, nested)) return std::nullopt;
                return inner;
            };
            for (const auto& manifest : outer.history->manifests)
                for (const auto& file : manifest.files) {
                    auto path = rebased(file.relativePath);
                    if (!path) continue;
                    auto entry = file;
                    entry.relativePath = std::move(*path);
                    entry.previousPath = file.previousPath ? rebased(*file.previousPath) : std::nullopt;
                    inherited.files.push_back(std::move(entry));
                }
        }
        report.scopes.push_back(verifyScope(*scope.history, nested, inherited, stop, progress, options));
    }
    report.finishedAt = now();
    report.wasCancelled = stop.stop_requested();
    return report;
}

} // namespace reelkit::MHLVerifyEngine
