#include "mhl/MHLHistoryJudgement.h"

#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLScopePath.h"
#include "mhl/MHLTextOrder.h"
#include "mhl/MHLVerifyEngine.h"
#include "platform/FileWalker.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace reelkit::MHLHistoryJudgement {

using DirectoryKind = DirectoryHashCheck::Kind;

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

FileStatus FileStatus::missing(std::string inItsPlace) {
    FileStatus status;
    status.message = std::move(inItsPlace);
    return status;
}

FileStatus FileStatus::newFile() {
    FileStatus status;
    status.kind = Kind::newFile;
    return status;
}

std::string_view toString(DirectoryHashCheck::Kind kind) noexcept {
    return kind == DirectoryHashCheck::Kind::content ? "content" : "structure";
}


void References::insertAt(const Reference* at, const Reference& reference) {
    const auto offset = at - begin();
    if (m_count < inlineCount) {
        std::move_backward(m_inline.begin() + offset, m_inline.begin() + m_count, m_inline.begin() + m_count + 1);
        m_inline[static_cast<std::size_t>(offset)] = reference;
    } else {
        if (m_count == inlineCount) m_more.assign(m_inline.begin(), m_inline.end());
        m_more.insert(m_more.begin() + offset, reference);
    }
    ++m_count;
}

void References::tryAdd(const Reference& reference) {
    const auto at = std::lower_bound(begin(), end(), reference.format,
                                     [](const Reference& r, MHLHashFormat format) { return r.format < format; });
    if (at != end() && at->format == reference.format) return;
    insertAt(at, reference);
}

void References::addUnlessKnown(const Reference& reference) {
    auto at = std::lower_bound(begin(), end(), reference.format,
                               [](const Reference& r, MHLHashFormat format) { return r.format < format; });
    for (; at != end() && at->format == reference.format; ++at)
        if (at->value == reference.value) return;
    insertAt(at, reference);
}

std::vector<MHLHashFormat> References::formats() const {
    std::vector<MHLHashFormat> out;
    for (const auto& reference : *this)
        if (out.empty() || out.back() != reference.format) out.push_back(reference.format);
    return sortedByRawValue(std::move(out));
}

HistoryJudgement::HistoryJudgement()
    : m_arena(std::make_unique<std::pmr::monotonic_buffer_resource>())
    , records(m_arena.get()) {}
HistoryJudgement::HistoryJudgement(HistoryJudgement&&) noexcept = default;
HistoryJudgement::~HistoryJudgement() {
    // The table's nodes and buckets are all the arena's: while no record
    // holds memory of its own, the arena gives them back at once when it
    // goes. Destroyed, the table would visit each node in its own order,
    // which is not the order they lie in: a wait for memory per path.
    if (!m_arena || m_recordsHoldMemory) return;
    void* place = m_arena->allocate(sizeof(PathRecords), alignof(PathRecords));
    new (place) PathRecords(std::move(records));
}

const std::vector<std::string>& standardIgnorePatterns() {
    static const std::vector<std::string> patterns = {".DS_Store", "ascmhl", "ascmhl/"};
    return patterns;
}

bool isInside(std::string_view relative, const std::vector<std::string>& scopes) {
    for (const auto& nested : scopes)
        if (relative.size() > nested.size() && relative.compare(0, nested.size(), nested) == 0 &&
            relative[nested.size()] == '/')
            return true;
    return false;
}

namespace {

bool isFailedAction(const MHLHashRecord& record) { return record.action && *record.action == "failed"; }

/// A record that can serve as a reference: not one that says "failed", and
/// of the form its format's digests have.
bool isUsable(const MHLHashRecord& record) {
    return !isFailedAction(record) && isWellFormedDigest(record.format, record.value);
}

/// Whether two usable records of one format in `a` and `b` (the same entry
/// or two entries of one manifest) disagree.
bool disagree(const MHLFileEntry& a, const MHLFileEntry& b) {
    // One record cannot disagree with itself.
    if (&a == &b && a.hashes.size() < 2) return false;
    for (const auto& x : a.hashes) {
        if (!isUsable(x)) continue;
        for (const auto& y : b.hashes)
            if (&x != &y && y.format == x.format && isUsable(y) && y.value != x.value) return true;
    }
    return false;
}

/// The records new to the scope's table, each looked at as it is made.
/// The paths the scope's ignore patterns leave out are noted while the text
/// is at hand: looked at later, one after the other in the table's order,
/// every path would wait for memory again. The records are kept in the
/// order they were made, which is the order they lie in memory.
struct NewRecords {
    const MHLHistoryDiscovery::IgnoreMatcher* ignored = nullptr;
    std::vector<std::string_view> leftOut;
    std::vector<PathRecords::value_type*> made;
    /// A record was taken away: some of `made` are gone.
    bool takenAway = false;
    void recorded(PathRecords::value_type& record) {
        made.push_back(&record);
        if (ignored && ignored->leavesOut(record.first)) leftOut.push_back(record.first);
    }
};

/// Adds one file entry of manifest number `manifest` (any number, one per
/// manifest read) to the records: the oldest usable record of each format
/// stays the reference. A renamed file takes the records of the path it had
/// before, so that path is neither missing nor new.
/// Returns whether the record holds memory of its own afterwards.
bool addEntry(PathRecords& records, const MHLFileEntry& file, std::optional<std::int64_t> generation,
              std::uint32_t manifest, NewRecords* newRecords = nullptr) {
    if (file.previousPath && *file.previousPath != file.relativePath)
        if (auto old = records.find(*file.previousPath); old != records.end()) {
            auto moved = std::move(old->second);
            records.erase(old);
            if (newRecords) newRecords->takenAway = true;
            const auto [at, added] = records.try_emplace(file.relativePath);
            if (added && newRecords) newRecords->recorded(*at);
            auto& target = at->second;
            for (const auto& reference : moved.references) target.references.tryAdd(reference);
            if (!target.size) target.size = moved.size;
            target.unusableNames.insert(target.unusableNames.end(), moved.unusableNames.begin(),
                                        moved.unusableNames.end());
            if (moved.conflicting && !target.conflicting) {
                target.conflicting = true;
                target.conflictIn = moved.conflictIn;
                target.conflictSince = moved.conflictSince;
            }
        }
    const auto [at, added] = records.try_emplace(file.relativePath);
    if (added && newRecords) newRecords->recorded(*at);
    auto& record = at->second;
    // Two checksums of one format that differ, in one entry or in two
    // entries of one manifest: nothing tells which of them was the file.
    const bool again = record.lastEntry && record.lastManifest == manifest;
    if (!record.conflicting && (disagree(file, file) || (again && disagree(*record.lastEntry, file)))) {
        record.conflicting = true;
        record.conflictIn = generation;
    }
    if (!again) {
        record.lastEntry = &file;
        record.lastManifest = manifest;
    }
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
        // A later generation that records other bytes of a file as they are
        // (not as failed) contradicts the earlier one: no generation of this
        // engine or of the reference tool writes that, so one of the two was
        // changed, and either may be the file's.
        if (!record.conflicting && !again)
            for (const auto& reference : record.references)
                if (reference.format == hash.format && reference.value != hash.value) {
                    record.conflicting = true;
                    record.conflictIn = generation;
                    record.conflictSince = reference.generation;
                    break;
                }
        record.references.tryAdd({hash.format, hash.value, generation});
    }
    return record.holdsMemory();
}

} // namespace

bool leftOutBy(std::string_view path, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return false;
    if (MHLHistoryDiscovery::matchesIgnore(path, patterns)) return true;
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (MHLHistoryDiscovery::matchesIgnore(path.substr(0, slash), patterns)) return true;
    return false;
}

namespace {

/// What the chain and the references say of a history.
struct ChainVerdicts {
    std::vector<ChainIssue> issues;
    std::vector<GenerationSummary> generations;
};

ChainVerdicts judgeChain(const MHLHistory& history, const JudgeOptions& options, const FileSystemAccess& fs) {
    ChainVerdicts verdicts;
    verdicts.issues = MHLVerifyEngine::chainIssues(history);
    for (auto& issue : MHLVerifyEngine::referenceIssues(history, options.hashFile, &fs))
        verdicts.issues.push_back(std::move(issue));
    const auto index = MHLVerifyEngine::chainIndex(history);
    verdicts.generations.reserve(history.manifests.size());
    for (const auto& manifest : history.manifests)
        verdicts.generations.push_back(
            {manifest.sequence, manifest.fileName, manifest.creator.creationDate, manifest.creator.tool,
             static_cast<std::int64_t>(manifest.files.size()),
             MHLVerifyEngine::chainStatus(manifest, history, index, options.hashFile)});
    return verdicts;
}

/// The records of the scope's own generations, then those of the histories
/// around it (`inherited`), each history's oldest usable record per format
/// kept beside the scope's own where the two disagree. Returns whether
/// some record may hold memory of its own.
bool readRecords(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                 const InheritedRecords& inherited, std::pmr::memory_resource* arena, HistoryJudgement& judgement) {
    auto& records = judgement.records;
    const MHLHistoryDiscovery::IgnoreMatcher ignored(judgement.ignorePatterns);
    bool holdMemory = false;
    NewRecords newRecords;
    if (!ignored.empty()) newRecords.ignored = &ignored;
    {
        std::size_t entries = 0;
        for (const auto& manifest : history.manifests) entries += manifest.files.size();
        records.reserve(entries);
        newRecords.made.reserve(entries);
    }
    std::uint32_t manifestNumber = 0;
    for (const auto& manifest : history.manifests) {
        ++manifestNumber;
        // The table is far larger than the caches, and each entry waits for
        // memory (its bucket, the nodes there): the buckets of a group are
        // looked at first, so that their waits overlap.
        const auto& files = manifest.files;
        constexpr std::size_t group = 16;
        std::array<std::size_t, group> buckets{};
        for (std::size_t start = 0; start < files.size(); start += group) {
            const std::size_t count = std::min(group, files.size() - start);
            for (std::size_t i = 0; i < count; ++i) buckets[i] = records.bucket(files[start + i].relativePath);
            for (std::size_t i = 0; i < count; ++i)
                if (const auto node = records.begin(buckets[i]); node != records.end(buckets[i]))
                    __builtin_prefetch(&*node);
            for (std::size_t i = 0; i < count; ++i)
                if (addEntry(records, files[start + i], manifest.sequence, manifestNumber, &newRecords))
                    holdMemory = true;
        }
    }
    for (const auto& outerHistory : inherited.histories) {
        PathRecords outer(arena);
        for (const auto& manifest : outerHistory.manifests) {
            ++manifestNumber;
            for (const auto& file : manifest.files) addEntry(outer, file, std::nullopt, manifestNumber);
        }
        for (auto& [path, record] : outer) {
            // Generations of that history, not of this one.
            record.conflictIn.reset();
            record.conflictSince.reset();
            if (!outerHistory.ignoredBy.empty())
                if (const auto ignored = outerHistory.ignoredBy.find(std::string(path));
                    ignored != outerHistory.ignoredBy.end()) {
                    // That history no longer checks the file: a record that
                    // still does is the file's, and nothing else is.
                    if (const auto own = records.find(path); own != records.end() && !own->second.references.empty())
                        continue;
                    record.ignoredBy = ignored->second;
                    record.ignoredAround = outerHistory.folder;
                }
            const auto [own, added] = records.try_emplace(path, std::move(record));
            if (own->second.holdsMemory()) holdMemory = true;
            if (added) {
                newRecords.recorded(*own);
                continue;
            }
            for (const auto& reference : record.references) own->second.references.addUnlessKnown(reference);
            if (own->second.holdsMemory()) holdMemory = true;
            if (!own->second.size) own->second.size = record.size;
            if (record.conflicting) own->second.conflicting = true;
            if (record.ignoredBy && !own->second.ignoredBy) {
                own->second.ignoredBy = record.ignoredBy;
                own->second.ignoredAround = record.ignoredAround;
            }
        }
    }
    // Records of files inside a nested scope belong to that scope.
    if (!nestedScopePaths.empty())
        for (auto it = records.begin(); it != records.end();) {
            if (!isInside(it->first, nestedScopePaths)) {
                ++it;
                continue;
            }
            it = records.erase(it);
            newRecords.takenAway = true;
        }
    if (!newRecords.takenAway) judgement.recordsInOrder = std::move(newRecords.made);

    // A recorded file that a generation's patterns leave out is one nothing
    // checks any longer: named with the first generation that left it out.
    // A path may be among them twice (recorded, renamed away, recorded
    // again): it is named the same each time.
    for (const auto path : newRecords.leftOut) {
        const auto found = records.find(path);
        if (found == records.end()) continue;
        auto& record = found->second;
        for (const auto& manifest : history.manifests)
            if (leftOutBy(path, manifest.ignorePatterns)) {
                record.ignoredBy = manifest.sequence;
                record.ignoredAround = {};
                break;
            }
    }
    return holdMemory;
}

// Each folder compares with the newest generation that recorded it, in
// whatever formats that generation used: a folder that gained files and was
// sealed again (perhaps in another format) must compare with its latest
// seal, never with how an older one saw it.
ExpectedDirectories expectedDirectoryHashes(const MHLHistory& history) {
    ExpectedDirectories expected;
    std::map<std::string, std::size_t> takenFrom;  // path → index of the manifest
    for (std::size_t i = history.manifests.size(); i-- > 0;) {
        const auto& manifest = history.manifests[i];
        auto add = [&](const std::string& path, DirectoryKind kind, const std::vector<MHLHashRecord>& records) {
            const auto taken = takenFrom.find(path);
            if (taken != takenFrom.end() && taken->second != i) return;
            for (const auto& record : records) {
                if (isFailedAction(record)) continue;
                expected[path][kind].emplace(record.format, record.value);
                takenFrom.emplace(path, i);
            }
        };
        add("", DirectoryKind::content, manifest.rootContentHashes);
        add("", DirectoryKind::structure, manifest.rootStructureHashes);
        for (const auto& directory : manifest.directories) {
            // Written with or without a trailing "/" by different tools.
            auto path = directory.relativePath;
            while (!path.empty() && path.back() == '/') path.pop_back();
            add(path, DirectoryKind::content, directory.contentHashes);
            add(path, DirectoryKind::structure, directory.structureHashes);
        }
    }
    return expected;
}

void judgeFolders(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                  HistoryJudgement& judgement) {
    judgement.expectedDirectories = expectedDirectoryHashes(history);
    // Folders inside a nested scope are that scope's to judge, as its files
    // are: once a folder has a history of its own, later seals of this
    // scope record only a reference to it, so an older record here of a
    // folder below it would stand for ever against its grown content.
    std::erase_if(judgement.expectedDirectories,
                  [&](const auto& entry) { return isInside(entry.first, nestedScopePaths); });
    if (judgement.legacy || history.manifests.empty()) return;
    for (const auto& directory : history.manifests.back().directories) {
        auto path = directory.relativePath;
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (!path.empty() && !isInside(path, nestedScopePaths)) judgement.recordedFolders.push_back(std::move(path));
    }
}

/// Why the chain does not vouch for `manifest`, or nothing when it does.
std::optional<std::string> chainVerdictProblem(const GenerationSummary& generation) {
    using K = ChainStatus::Kind;
    const auto& status = generation.chainStatus;
    switch (status.kind) {
    case K::verified: return std::nullopt;
    case K::failed:
        // The bytes or the checksum: which of them changed, the chain
        // cannot tell.
        return fmt::format("{} does not match its {} in the chain file: one of them was modified "
                           "after it was sealed",
                           generation.fileName, toString(status.format));
    case K::manifestUnreadable: return generation.fileName + ": " + status.message;
    case K::notInChain: return generation.fileName + " is not in its chain file";
    case K::noChainFile: return std::string("its chain file is missing");
    case K::unsupported: return generation.fileName + " has no checksum in its chain file";
    }
    return std::nullopt;
}

} // namespace

const ChainIssue* HistoryJudgement::failedReference() const {
    for (const auto& issue : issues)
        if (issue.kind == ChainIssue::Kind::referenceFailed) return &issue;
    return nullptr;
}

const std::map<std::string, HashCoveredFolder>& HistoryJudgement::hashCovered() const {
    if (m_hashCovered) return *m_hashCovered;
    m_hashCovered.emplace();
    if (legacy || !m_lastManifest) return *m_hashCovered;
    for (auto& [path, folder] : hashCoveredFolders(*m_lastManifest)) {
        // A nested scope's folder, and what lies in it, are its own.
        if (std::find(m_nested.begin(), m_nested.end(), path) != m_nested.end() || isInside(path, m_nested)) continue;
        m_hashCovered->emplace(path, std::move(folder));
    }
    return *m_hashCovered;
}

std::optional<std::string> HistoryJudgement::historyProblem(bool withReferences) const {
    return historyProblemOf(issues, generations, legacy, withReferences);
}

std::optional<std::string> historyProblemOf(const std::vector<ChainIssue>& issues,
                                            const std::vector<GenerationSummary>& generations, bool legacy,
                                            bool withReferences) {
    for (const auto& issue : issues) {
        using I = ChainIssue::Kind;
        if (!withReferences && (issue.kind == I::referenceMissing || issue.kind == I::referenceFailed)) continue;
        return issue.message();
    }
    if (legacy) return std::nullopt;
    for (const auto& generation : generations)
        if (auto problem = chainVerdictProblem(generation)) return problem;
    return std::nullopt;
}

WalkRules walkRulesOf(const MHLHistory& history) {
    WalkRules rules;
    for (const auto& manifest : history.manifests)
        rules.ignorePatterns.insert(rules.ignorePatterns.end(), manifest.ignorePatterns.begin(),
                                    manifest.ignorePatterns.end());
    MHLTextOrder::sortUnique(rules.ignorePatterns);
    if (!history.manifests.empty() && history.manifests.front().formatVersion.isLegacy())
        for (const auto& manifest : history.manifests) rules.excludedNames.insert(manifest.fileName);
    return rules;
}

namespace {

/// How many generation numbers the legacy manifests beside `history` took
/// before its first generation (see noteLegacyBeside): none unless it
/// starts after them.
std::int64_t numberedBefore(const MHLHistory& history, const InheritedRecords& inherited) {
    if (history.manifests.empty() || inherited.legacyBeside.empty()) return 0;
    const auto& first = history.manifests.front();
    std::unordered_set<std::string_view> recorded;
    for (const auto& file : first.files) recorded.insert(file.relativePath);
    const auto numbered = static_cast<std::int64_t>(
        std::count_if(inherited.legacyBeside.begin(), inherited.legacyBeside.end(), [&](const std::string& name) {
            return recorded.count(name) || leftOutBy(name, first.ignorePatterns);
        }));
    std::int64_t lowest = first.sequence;
    for (const auto& entry : history.chain) lowest = std::min(lowest, entry.sequence);
    if (numbered == 0 || lowest != numbered + 1 || first.sequence != lowest) return 0;
    std::unordered_set<std::string_view> recordedBefore;
    for (const auto& path : inherited.recordedBeside) recordedBefore.insert(path);
    for (const auto& around : inherited.histories)
        for (const auto& manifest : around.manifests)
            for (const auto& file : manifest.files) recordedBefore.insert(file.relativePath);
    const bool firstOfItsHistory = std::all_of(first.files.begin(), first.files.end(), [&](const MHLFileEntry& file) {
        return recordedBefore.count(file.relativePath) ||
               std::all_of(file.hashes.begin(), file.hashes.end(),
                           [](const MHLHashRecord& hash) { return !hash.action || *hash.action == "original"; });
    });
    return firstOfItsHistory ? numbered : 0;
}

} // namespace

HistoryJudgement judgeHistory(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                              InheritedRecords inherited, const JudgeOptions& options) {
    const auto& fs = options.fileSystem ? *options.fileSystem : systemFileSystem();
    HistoryJudgement judgement;
    judgement.m_inherited = std::move(inherited);
    judgement.legacy = !history.manifests.empty() && history.manifests.front().formatVersion.isLegacy();
    auto rules = walkRulesOf(history);
    judgement.ignorePatterns = std::move(rules.ignorePatterns);
    judgement.excludedNames = std::move(rules.excludedNames);
    if (!history.manifests.empty()) judgement.m_lastManifest = &history.manifests.back();
    judgement.m_nested = nestedScopePaths;
    // The chain check hashes every manifest again; it shares nothing with
    // the records, and runs beside them unless a caller's file function or
    // file system, which may not be safe on two threads, reads for it.
    std::future<ChainVerdicts> chain;
    if (!options.hashFile && !options.fileSystem) try {
            chain = std::async(std::launch::async, [&history, &options, &fs] { return judgeChain(history, options, fs); });
        } catch (const std::system_error&) {
            // No thread to be had: checked in turn below.
        }
    judgement.m_recordsHoldMemory =
        readRecords(history, nestedScopePaths, judgement.m_inherited, judgement.m_arena.get(), judgement);
    judgeFolders(history, nestedScopePaths, judgement);
    // Where the scope's own history records such a folder otherwise, the
    // older hash decides: the scope's first generation may have been made
    // over what the records around it no longer show.
    for (const auto& [path, folder] : judgement.m_inherited.folders)
        judgement.expectedDirectories[path][DirectoryKind::content][folder.format] = folder.content;
    auto verdicts = chain.valid() ? chain.get() : judgeChain(history, options, fs);
    judgement.issues = std::move(verdicts.issues);
    if (const auto beside = numberedBefore(history, judgement.m_inherited); beside > 0)
        for (auto it = judgement.issues.begin(); it != judgement.issues.end(); ++it) {
            if (it->kind != ChainIssue::Kind::sequenceGap) continue;
            std::erase_if(it->missing, [&](std::int64_t number) { return number <= beside; });
            if (it->missing.empty()) judgement.issues.erase(it);
            break;
        }
    judgement.generations = std::move(verdicts.generations);
    return judgement;
}

std::map<std::string, HashCoveredFolder> hashCoveredFolders(const MHLManifest& manifest) {
    std::map<std::string, HashCoveredFolder> covered;
    if (manifest.directories.empty() && manifest.rootContentHashes.empty()) return covered;
    auto trimmed = [](std::string path) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        return path;
    };
    auto parentOf = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    };
    auto valueIn = [](const std::vector<MHLHashRecord>& records, MHLHashFormat format) -> const std::string* {
        for (const auto& record : records)
            if (record.format == format && isWellFormedDigest(format, record.value)) return &record.value;
        return nullptr;
    };
    std::unordered_map<std::string, std::vector<const MHLFileEntry*>> files;
    for (const auto& file : manifest.files) files[parentOf(file.relativePath)].push_back(&file);
    std::unordered_map<std::string, std::vector<const MHLDirectoryEntry*>> folders;
    std::unordered_set<std::string> listed;
    for (const auto& directory : manifest.directories) {
        folders[parentOf(trimmed(directory.relativePath))].push_back(&directory);
        listed.insert(trimmed(directory.relativePath));
    }
    // A folder holding a folder the manifest does not list, with files
    // listed in it, cannot be added up: that child's hash is not there.
    std::unordered_set<std::string> unknown;
    for (const auto& file : manifest.files)
        for (auto folder = parentOf(file.relativePath); !folder.empty() && !listed.count(folder);
             folder = parentOf(folder))
            unknown.insert(parentOf(folder));

    auto judge = [&](const std::string& path, const std::vector<MHLHashRecord>& contentHashes) {
        const MHLHashRecord* recorded = nullptr;
        for (const auto& record : contentHashes)
            if (isUsable(record)) {
                recorded = &record;
                break;
            }
        if (!recorded || unknown.count(path)) return;
        std::vector<std::string> children;
        bool known = true;
        if (const auto found = files.find(path); found != files.end())
            for (const auto* file : found->second) {
                const auto* value = valueIn(file->hashes, recorded->format);
                if (!value) known = false;
                else children.push_back(*value);
            }
        if (const auto found = folders.find(path); found != folders.end())
            for (const auto* folder : found->second) {
                const auto* value = valueIn(folder->contentHashes, recorded->format);
                if (!value) known = false;
                else children.push_back(*value);
            }
        if (!known ||
            MHLDirectoryHash::Context::hashOfHashList(children, recorded->format) == recorded->value)
            return;
        covered.emplace(path, HashCoveredFolder{recorded->format, recorded->value});
    };
    judge("", manifest.rootContentHashes);
    for (const auto& directory : manifest.directories)
        if (auto path = trimmed(directory.relativePath); !path.empty()) judge(path, directory.contentHashes);
    return covered;
}

Presence presenceAt(MHLScopeLookup& lookup, const std::filesystem::path& scope, std::string_view relative) {
    std::string problem;
    const auto kind = lookup.kindAt(relative, problem);
    if (!problem.empty()) return {Presence::Kind::unreadable, std::move(problem)};
    if (!kind) return {};
    switch (*kind) {
    case FileKind::regular: return {Presence::Kind::regularFile, {}};
    case FileKind::directory: return {Presence::Kind::folder, {}};
    case FileKind::symlink: return {Presence::Kind::link, {}};
    case FileKind::other: break;
    }
    std::string what = "a special file";
    struct stat record {};
    try {
        if (::lstat(joinScopePath(scope, relative).c_str(), &record) == 0) {
            if (S_ISFIFO(record.st_mode)) what = "a FIFO";
            else if (S_ISSOCK(record.st_mode)) what = "a socket";
            else if (S_ISCHR(record.st_mode) || S_ISBLK(record.st_mode)) what = "a device";
        }
    } catch (const MHLUnsafePathError&) {
    }
    return {Presence::Kind::special, std::move(what)};
}

std::optional<FileStatus> statusWithoutReading(const PathRecord& record, const Presence& presence) {
    switch (presence.kind) {
    case Presence::Kind::regularFile: break;
    case Presence::Kind::absent: return FileStatus::missing();
    case Presence::Kind::folder: return FileStatus::missing("a folder is in its place");
    case Presence::Kind::link: return FileStatus::missing("a symbolic link is in its place");
    case Presence::Kind::special: return FileStatus::missing(presence.what + " is in its place");
    case Presence::Kind::unreadable: return FileStatus::unreadable(presence.what);
    }
    if (record.ignoredBy)
        return FileStatus::unverifiable(
            record.ignoredAround.empty()
                ? fmt::format("ignored by generation {}", *record.ignoredBy)
                : fmt::format("ignored by generation {} of the history of {} around this folder", *record.ignoredBy,
                              record.ignoredAround));
    if (record.conflicting) {
        if (!record.conflictIn)
            return FileStatus::unverifiable("recorded with checksums that disagree by a history around this folder");
        if (record.conflictSince && *record.conflictSince != *record.conflictIn)
            return FileStatus::unverifiable(fmt::format("recorded with checksums that disagree in generations {} and {}",
                                                        *record.conflictSince, *record.conflictIn));
        return FileStatus::unverifiable(
            fmt::format("recorded with checksums that disagree in generation {}", *record.conflictIn));
    }
    if (record.references.empty()) {
        if (record.unusableNames.empty())
            return FileStatus::unverifiable("the history records no checksum for it");
        std::vector<std::string> sorted(record.unusableNames.begin(), record.unusableNames.end());
        MHLTextOrder::sortUnique(sorted);
        return FileStatus::unverifiable(fmt::format("recorded only as {}", fmt::join(sorted, ", ")));
    }
    return std::nullopt;
}

DigestVerdict judgeDigests(const References& references, const MHLHashValues& digests) {
    DigestVerdict verdict;
    for (const auto& reference : references) {
        const auto bit = DigestVerdict::bit(reference.format);
        verdict.recorded |= bit;
        const auto digest = digests.find(reference.format);
        if (digest == digests.end() || digest->second != reference.value) verdict.mismatched |= bit;
    }
    return verdict;
}

FileStatus statusOfDigests(const References& references, const MHLHashValues& digests, const DigestVerdict& verdict) {
    std::vector<MHLHashFormat> matched;
    for (const auto format : allMHLHashFormats)
        if (verdict.matches(format)) matched.push_back(format);
    matched = sortedByRawValue(std::move(matched));
    if (!verdict.failed()) return FileStatus::verified(std::move(matched));
    std::vector<Mismatch> mismatches;
    for (const auto& reference : references) {
        const auto digest = digests.find(reference.format);
        const std::string_view actual = digest == digests.end() ? std::string_view() : std::string_view(digest->second);
        if (digest == digests.end() || actual != reference.value)
            mismatches.push_back({reference.format, std::string(reference.value), std::string(actual)});
    }
    std::stable_sort(mismatches.begin(), mismatches.end(),
                     [](const auto& a, const auto& b) { return rawValueLess(a.format, b.format); });
    return FileStatus::failed(std::move(mismatches), std::move(matched));
}

std::optional<std::string_view> sealAction(MHLHashFormat format, const References& references,
                                           const DigestVerdict& verdict, bool firstGeneration) {
    if (references.empty() || (firstGeneration && !verdict.failed())) return "original";
    if (verdict.recordedIn(format)) return verdict.matches(format) ? "verified" : "failed";
    if (!verdict.failed()) return "verified";
    // A recorded format that no generation can carry (xxh32 of a legacy
    // history) still decides: its failure is written in the new format.
    for (const auto written : ascMHLv2Formats())
        if ((verdict.mismatched & DigestVerdict::bit(written)) != 0) return std::nullopt;
    return "failed";
}

std::vector<PathFinding> findingsBeforeReading(const HistoryJudgement& judgement, MHLScopeLookup& lookup,
                                               const std::filesystem::path& root, const std::string& prefix) {
    using K = PathFinding::Kind;
    std::vector<PathFinding> findings;
    for (const auto& [path, record] : judgement.records) {
        auto full = prefix + std::string(path);
        auto status = statusWithoutReading(record, presenceAt(lookup, root, full));
        if (!status) continue;
        switch (status->kind) {
        case FileStatus::Kind::missing: findings.push_back({K::missing, std::move(full), std::move(status->message)}); break;
        case FileStatus::Kind::unreadable:
            findings.push_back({K::unreadable, std::move(full), std::move(status->message)});
            break;
        default:
            findings.push_back({record.ignoredBy ? K::ignored : record.conflicting ? K::conflicting : K::unverifiable,
                                std::move(full), std::move(status->message)});
            break;
        }
    }
    // A folder or nested history that is gone is named only where nothing
    // recorded inside it is already.
    auto below = [](const std::string& path, const std::string& folder) {
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
    };
    const auto fileCount = findings.size();
    auto namedInside = [&](const std::string& folder) {
        for (std::size_t i = 0; i < fileCount; ++i)
            if (below(findings[i].path, folder)) return true;
        return false;
    };
    std::vector<std::string> goneFolders;
    for (const auto& folder : judgement.recordedFolders) {
        std::string problem;
        const auto full = prefix + folder;
        if (lookup.kindAt(full, problem) == FileKind::directory) continue;
        goneFolders.push_back(full + "/");
        if (!namedInside(goneFolders.back()))
            findings.push_back({problem.empty() ? K::missing : K::unreadable, goneFolders.back(), std::move(problem)});
    }
    for (const auto& issue : judgement.issues) {
        if (issue.kind != ChainIssue::Kind::referenceMissing) continue;
        auto full = prefix + issue.fileName;
        if (std::none_of(goneFolders.begin(), goneFolders.end(), [&](const auto& f) { return below(full, f); }))
            findings.push_back({K::missing, std::move(full), {}});
    }
    return findings;
}

std::vector<std::pair<const std::string*, const HashCoveredFolder*>> hashCoveredFoldersOf(
    const HistoryJudgement& judgement, std::string_view path) {
    std::vector<std::pair<const std::string*, const HashCoveredFolder*>> folders;
    const auto& covered = judgement.hashCovered();
    if (covered.empty()) return folders;
    if (const auto root = covered.find(std::string()); root != covered.end()) folders.emplace_back(&root->first, &root->second);
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (const auto found = covered.find(std::string(path.substr(0, slash))); found != covered.end())
            folders.emplace_back(&found->first, &found->second);
    return folders;
}

std::string unaccountedReason(const std::string& folder) {
    return fmt::format("{} no longer matches the hash its last generation recorded, which vouched for files there "
                       "without a record of their own: this one cannot be told from one of them, changed",
                       folder.empty() ? std::string("the folder") : "the folder " + folder + "/");
}

std::vector<MHLHistory> enclosingHistories(const std::filesystem::path& folder, const FileSystemAccess& fs,
                                           std::vector<MHLHistoryDiscovery::MHLHistoryProblem>& problems) {
    const auto start = MHLHistoryDiscovery::standardized(folder);
    reelkit::FileStatus here;
    if (fs.status(start, true, here)) return {};
    MHLHistoryDiscovery::MHLDiscovery found;
    // Up to the top of the volume: a history on another volume records
    // nothing of this one.
    for (auto child = start; child.has_parent_path() && child.parent_path() != child; child = child.parent_path()) {
        const auto parent = child.parent_path();
        reelkit::FileStatus status;
        if (fs.status(parent, true, status) || status.device != here.device) break;
        reelkit::FileStatus history;
        if (!fs.status(parent / "ascmhl", false, history))
            MHLHistoryDiscovery::readHistoryFolder(parent / "ascmhl", fs, found);
    }
    std::reverse(found.histories.begin(), found.histories.end());
    for (auto it = found.problems.rbegin(); it != found.problems.rend(); ++it) problems.push_back(std::move(*it));
    return std::move(found.histories);
}

namespace {

/// The records of `outer` of files below `below` ("" or a folder path with
/// a trailing "/"), rebased onto that folder.
void addRecordsBelow(InheritedRecords& into, const MHLHistory& outer, const std::string& below,
                     const std::vector<std::string>& nestedScopePaths) {
    auto rebased = [&](const std::string& path) -> std::optional<std::string> {
        if (path.size() <= below.size() || path.compare(0, below.size(), below) != 0) return std::nullopt;
        auto inner = path.substr(below.size());
        if (isInside(inner, nestedScopePaths)) return std::nullopt;
        return inner;
    };
    InheritedRecords::History history;
    history.folder = outer.scopeURL.filename().string();
    std::unordered_set<std::string> looked;
    auto& manifests = history.manifests;
    for (const auto& manifest : outer.manifests) {
        InheritedRecords::Manifest rebasedManifest{manifest.sequence, {}};
        for (const auto& file : manifest.files) {
            auto path = rebased(file.relativePath);
            if (!path) continue;
            // Left out by that history's own patterns: it checks the file no
            // longer, whichever of its generations recorded it.
            if (looked.insert(*path).second)
                for (const auto& patterns : outer.manifests)
                    if (leftOutBy(file.relativePath, patterns.ignorePatterns)) {
                        history.ignoredBy.emplace(*path, patterns.sequence);
                        break;
                    }
            auto entry = file;
            entry.relativePath = std::move(*path);
            entry.previousPath = file.previousPath ? rebased(*file.previousPath) : std::nullopt;
            rebasedManifest.files.push_back(std::move(entry));
        }
        if (!rebasedManifest.files.empty()) manifests.push_back(std::move(rebasedManifest));
    }
    if (!manifests.empty()) into.histories.push_back(std::move(history));
}

} // namespace

void addInheritedRecords(InheritedRecords& into, const MHLHistory& outer, const std::filesystem::path& scopeURL,
                         const std::vector<std::string>& nestedScopePaths) {
    const auto outerPrefix = outer.scopeURL.string() + "/";
    const auto scope = scopeURL.string();
    if (scope.size() <= outerPrefix.size() || scope.compare(0, outerPrefix.size(), outerPrefix) != 0) return;
    addRecordsBelow(into, outer, scope.substr(outerPrefix.size()) + "/", nestedScopePaths);
    for (auto& [path, folder] : inheritedHashCovered(outer, scopeURL, nestedScopePaths))
        into.folders.emplace(path, InheritedRecords::Folder{folder.format, std::move(folder.recorded)});
}

void addRecordsBeside(InheritedRecords& into, const MHLHistory& beside, const std::vector<std::string>& nestedScopePaths) {
    addRecordsBelow(into, beside, {}, nestedScopePaths);
    noteLegacyBeside(into, beside);
}

InheritedRecords legacyBesideOf(const MHLHistory& history, const FileSystemAccess& fs) {
    InheritedRecords beside;
    if (history.manifests.empty() || history.manifests.front().formatVersion.isLegacy()) return beside;
    if (const auto legacy = MHLHistoryDiscovery::legacyManifestsIn(history.scopeURL, fs)) noteLegacyBeside(beside, *legacy);
    return beside;
}

void noteLegacyBeside(InheritedRecords& into, const MHLHistory& beside) {
    for (const auto& manifest : beside.manifests) into.legacyBeside.push_back(manifest.fileName);
    for (const auto& manifest : beside.manifests)
        for (const auto& file : manifest.files) into.recordedBeside.insert(file.relativePath);
}

std::map<std::string, HashCoveredFolder> inheritedHashCovered(const MHLHistory& outer,
                                                              const std::filesystem::path& scopeURL,
                                                              const std::vector<std::string>& nestedScopePaths) {
    std::map<std::string, HashCoveredFolder> inherited;
    const auto outerPrefix = outer.scopeURL.string() + "/";
    const auto scope = scopeURL.string();
    if (outer.manifests.empty() || outer.manifests.back().formatVersion.isLegacy() ||
        scope.size() <= outerPrefix.size() || scope.compare(0, outerPrefix.size(), outerPrefix) != 0)
        return inherited;
    const auto folder = scope.substr(outerPrefix.size());
    const auto below = folder + "/";
    const auto& last = outer.manifests.back();
    if (std::none_of(last.files.begin(), last.files.end(), [&](const MHLFileEntry& file) {
            return file.relativePath.compare(0, below.size(), below) == 0;
        }))
        return inherited;
    for (auto& [path, covered] : hashCoveredFolders(last)) {
        std::string inner;
        if (path == folder) {
            inner.clear();
        } else if (path.compare(0, below.size(), below) == 0) {
            inner = path.substr(below.size());
            if (std::find(nestedScopePaths.begin(), nestedScopePaths.end(), inner) != nestedScopePaths.end() ||
                isInside(inner, nestedScopePaths))
                continue;
        } else {
            continue;
        }
        inherited.emplace(std::move(inner), std::move(covered));
    }
    return inherited;
}

KnownInsideNested knownInsideNested(const MHLHistory& history, const std::vector<NestedHistory>& nested) {
    KnownInsideNested known;
    if (history.manifests.empty()) return known;
    std::vector<const NestedHistory*> histories;
    for (const auto& each : nested)
        if (each.history && !each.history->manifests.empty() && !each.history->manifests.front().formatVersion.isLegacy()) {
            histories.push_back(&each);
            known.scopes.push_back(each.relative);
        }
    if (histories.empty()) return known;
    auto holdAround = [&](std::string_view path) {
        for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash != 0;
             slash = path.rfind('/', slash - 1))
            if (!known.folders.emplace(path.substr(0, slash)).second) break;
    };
    auto addFile = [&](std::string path) {
        if (!isInside(path, known.scopes)) return;
        holdAround(path);
        known.files.insert(std::move(path));
    };
    auto addFolder = [&](std::string path) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (!isInside(path, known.scopes)) return;
        holdAround(path);
        known.folders.insert(std::move(path));
    };
    auto addManifest = [&](const MHLManifest& manifest, const std::string& prefix) {
        for (const auto& file : manifest.files) addFile(prefix + file.relativePath);
        for (const auto& directory : manifest.directories) addFolder(prefix + directory.relativePath);
    };
    for (const auto& manifest : history.manifests) addManifest(manifest, {});
    // A generation written over a nested history references that history's
    // generation of the same moment, which recorded what the folder held.
    std::unordered_set<const NestedHistory*> followed;
    std::function<void(const MHLManifest&, const std::string&)> follow = [&](const MHLManifest& manifest,
                                                                             const std::string& prefix) {
        for (const auto& reference : manifest.references) {
            const auto path = prefix + reference.path;
            for (const auto* each : histories) {
                const auto folder = each->relative + "/" + each->history->ascmhlURL.filename().string() + "/";
                if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
                const auto name = path.substr(folder.size());
                const auto& manifests = each->history->manifests;
                const auto referenced = std::find_if(manifests.begin(), manifests.end(),
                                                     [&](const MHLManifest& m) { return m.fileName == name; });
                if (referenced == manifests.end() || !followed.insert(each).second) break;
                for (const auto& earlier : manifests)
                    if (earlier.sequence <= referenced->sequence) addManifest(earlier, each->relative + "/");
                follow(*referenced, each->relative + "/");
                break;
            }
        }
    };
    follow(history.manifests.back(), {});
    return known;
}

} // namespace reelkit::MHLHistoryJudgement
