#include "mhl/MHLVerifyEngine.h"

#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLHashAhead.h"
#include "mhl/MHLHistoryJudgement.h"
#include "mhl/MHLRecordReadAhead.h"
#include "mhl/MHLScopePath.h"
#include "mhl/MHLTextOrder.h"
#include "platform/FileWalker.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <system_error>
#include <array>
#include <map>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace reelkit::MHLVerifyEngine {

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
    // One look at each row, not one count of each kind.
    if (!std::all_of(files.begin(), files.end(),
                     [](const auto& file) { return MHLHistoryJudgement::leavesClean(file.status.kind); }))
        return false;
    // The history as a whole, as a seal judges it; a legacy scope has no
    // chain to consult.
    if (!formatVersion.isLegacy() && MHLHistoryJudgement::historyProblemOf(chainIssues, generations, false))
        return false;
    return directoriesIntact();
}

namespace {

using Kind = DirectoryHashCheck::Kind;
using MHLHistoryJudgement::HistoryJudgement;
using MHLHistoryJudgement::PathRecord;
using MHLHistoryJudgement::References;

std::string_view pathOf(const FileResult& file) { return file.relativePath; }
std::string_view pathOf(const std::string& path) { return path; }

/// A scope's folders as its last seals saw them: the entries new since
/// (files and folders, by relative path) left out of every listing.
class WithoutEntries final : public FileSystemAccess {
public:
    using Hides = std::function<bool(const std::string& relative)>;
    WithoutEntries(const FileSystemAccess& fileSystem, const std::filesystem::path& scope, Hides hides)
        : m_fs(fileSystem), m_prefix(scope.string() + "/"), m_hides(std::move(hides)) {}

    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        const auto error = m_fs.listDirectory(directory, followLinks, names);
        const auto folder = relativeFolder(directory);
        std::erase_if(names, [&](const std::string& name) { return m_hides(folder + name); });
        return error;
    }
    std::error_code listDirectoryKinds(const std::filesystem::path& directory, bool followLinks,
                                       std::vector<ListedName>& entries) const override {
        const auto error = m_fs.listDirectoryKinds(directory, followLinks, entries);
        const auto folder = relativeFolder(directory);
        std::erase_if(entries, [&](const ListedName& entry) { return m_hides(folder + entry.name); });
        return error;
    }
    std::error_code status(const std::filesystem::path& path, bool followLinks, reelkit::FileStatus& out) const override {
        return m_fs.status(path, followLinks, out);
    }

private:
    /// "" for the scope folder, else its relative path and a "/".
    std::string relativeFolder(const std::filesystem::path& directory) const {
        const auto path = directory.string();
        if (path.size() <= m_prefix.size() || path.compare(0, m_prefix.size(), m_prefix) != 0) return {};
        auto relative = path.substr(m_prefix.size());
        if (relative.back() != '/') relative += '/';
        return relative;
    }
    const FileSystemAccess& m_fs;
    const std::string m_prefix;
    const Hides m_hides;
};

/// Lists each folder of a scope once for both of its walks: the listings
/// the file walk makes are kept and handed to the directory walk, which
/// would otherwise list every folder again. Whatever it was not given (a
/// nested scope's folders) it lists itself. A listing the search for
/// histories made of a folder just before is taken in place of listing it
/// again for the file walk.
class ListingCache final : public FileSystemAccess {
public:
    ListingCache(const FileSystemAccess& fileSystem, MHLHistoryDiscovery::FolderListings* given)
        : m_fs(fileSystem), m_given(given) {}

    /// Whether the file walk's listings are kept for the directory walk.
    void keep(bool keep) { m_keep = keep; }
    /// From now on kept listings are handed out, each once.
    void replay() { m_replaying = true; }

    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        return m_fs.listDirectory(directory, followLinks, names);
    }

    std::error_code listDirectoryKinds(const std::filesystem::path& directory, bool followLinks,
                                       std::vector<ListedName>& entries) const override {
        auto key = MHLHistoryDiscovery::listingKey(directory, followLinks);
        if (m_replaying) {
            const auto kept = m_kept.find(key);
            if (kept == m_kept.end()) return m_fs.listDirectoryKinds(directory, followLinks, entries);
            entries = std::move(kept->second.entries);
            const auto error = kept->second.error;
            m_kept.erase(kept);
            return error;
        }
        std::error_code error;
        if (const auto given = m_given ? m_given->find(key) : MHLHistoryDiscovery::FolderListings::iterator();
            m_given && given != m_given->end()) {
            entries = std::move(given->second.entries);
            error = given->second.error;
            m_given->erase(given);
        } else {
            error = m_fs.listDirectoryKinds(directory, followLinks, entries);
        }
        if (m_keep) m_kept.insert_or_assign(std::move(key), MHLHistoryDiscovery::FolderListing{entries, error});
        return error;
    }

    std::error_code status(const std::filesystem::path& path, bool followLinks,
                           reelkit::FileStatus& out) const override {
        return m_fs.status(path, followLinks, out);
    }

private:
    const FileSystemAccess& m_fs;
    MHLHistoryDiscovery::FolderListings* m_given;
    bool m_keep = true;
    bool m_replaying = false;
    mutable MHLHistoryDiscovery::FolderListings m_kept;
};


constexpr std::size_t noEarlyIndex = static_cast<std::size_t>(-1);

/// One path of the scope, once, in text order, with what is known of it.
/// The recorded paths are views of the judgement's own keys, which stay put
/// until the scope is done.
struct PathFacts {
    std::string_view path;
    const PathRecord* record = nullptr;
    bool onDisk = false;
    bool toRead = false;  ///< one of the files handed to the readers
    /// The entry the early readers know the file by, or noEarlyIndex.
    std::size_t early = noEarlyIndex;
};

/// The verification of one scope, step by step: the history is judged,
/// the recorded files are read ahead while the scope is walked, each path
/// gets its row, and the folders are hashed again.
class ScopeVerification {
public:
    ScopeVerification(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                      InheritedRecords inherited, std::stop_token stop, const ProgressFunction& progress,
                      const VerifyOptions& options, MHLRecordReadAhead* early = nullptr,
                      MHLHistoryDiscovery::FolderListings* listed = nullptr,
                      std::vector<MHLHistoryJudgement::NestedHistory> nestedHistories = {})
        : m_history(history)
        , m_nested(nestedScopePaths)
        , m_nestedHistories(std::move(nestedHistories))
        , m_stop(std::move(stop))
        , m_progress(progress)
        , m_options(options)
        , m_fs(options.fileSystem ? *options.fileSystem : systemFileSystem())
        , m_scopePath(history.scopeURL.string())
        , m_listings(m_fs, listed)
        , m_walkRules(walkRules(history))
        , m_walking(startWalk())
        // The caller's file system, not the system's in its place: without
        // one, the chain is checked beside the records on another core.
        , m_judgement(MHLHistoryJudgement::judgeHistory(history, nestedScopePaths, std::move(inherited),
                                                        {options.hashFile, options.fileSystem}))
        , m_lookup(history.scopeURL, m_fs)
        , m_early(early) {
        m_judgement.ignorePatterns = m_walkRules.ignorePatterns;
        m_result.scopeURL = history.scopeURL;
        m_result.chainIssues = m_judgement.issues;
        m_result.generations = m_judgement.generations;
        m_result.ignorePatterns = m_judgement.ignorePatterns;
        for (const auto& [path, kinds] : m_judgement.expectedDirectories)
            for (const auto& [kind, formats] : kinds)
                for (const auto& [format, value] : formats) m_directoryFormats.insert(format);
    }

    /// Ends the reading ahead: its readers know the files by views of the
    /// history's entries, which may be given back once this returns, while
    /// a reader is still at a file the verification passed over or left
    /// when it was stopped.
    void stopReading() { m_ahead.reset(); }

    ScopeResult run() {
        auto recorded = recordedInOrder();
        startReading(recorded);
        walk(recorded);
        checkFiles();
        checkDirectories();
        m_result.nestedScopes = m_nested;
        MHLTextOrder::sortUnique(m_result.nestedScopes);
        m_result.formatVersion = m_history.manifests.empty() ? MHLFormatVersion::ascMHLv2()
                                                             : m_history.manifests.front().formatVersion;
        return std::move(m_result);
    }

private:
    /// The formats to read a file in: its references' and the directory
    /// phase's, so that the directory phase does not read it again. Nearly
    /// every file of a history has the same references, so the list is made
    /// again only when they change.
    const std::vector<MHLHashFormat>& formatsToRead(const References& references) {
        const bool same = m_referenceFormats.size() == references.size() &&
                          std::equal(m_referenceFormats.begin(), m_referenceFormats.end(), references.begin(),
                                     [](MHLHashFormat format, const auto& entry) { return format == entry.format; });
        if (same && !m_readFormats.empty()) return m_readFormats;
        m_referenceFormats.clear();
        std::vector<MHLHashFormat> formats(m_directoryFormats.begin(), m_directoryFormats.end());
        for (const auto& reference : references) {
            m_referenceFormats.push_back(reference.format);
            formats.push_back(reference.format);
        }
        m_readFormats = sortedByRawValue(std::move(formats));
        return m_readFormats;
    }

    std::vector<PathFacts> recordedInOrder() {
        std::vector<PathFacts> recorded;
        recorded.reserve(m_judgement.records.size());
        const auto add = [&](std::string_view path, const PathRecord& record) {
            recorded.push_back({path, &record});
            if (!record.references.empty() && record.size) m_bytesTotal += *record.size;
        };
        if (m_judgement.recordsInOrder.size() == m_judgement.records.size()) {
            for (const auto* record : m_judgement.recordsInOrder) add(record->first, record->second);
        } else {
            for (const auto& [path, record] : m_judgement.records) add(path, record);
        }
        // A manifest usually lists its files in text order already, and
        // its entries lie in memory in the order it lists them: put in the
        // order of their entries, the paths need only be checked. Gathered
        // in the order their records were made, the paths of one manifest
        // are in that order already.
        const std::less<const MHLFileEntry*> before;
        if (!std::is_sorted(recorded.begin(), recorded.end(), [&](const PathFacts& a, const PathFacts& b) {
                return before(a.record->lastEntry, b.record->lastEntry);
            }))
            inEntryOrder(recorded);
        const bool inTextOrder = std::is_sorted(recorded.begin(), recorded.end(), [](const auto& a, const auto& b) {
            return MHLTextOrder::less(a.path, b.path);
        });
        if (!inTextOrder) MHLTextOrder::sortBy(recorded, [](const PathFacts& fact) { return fact.path; });
        return recorded;
    }

    /// Puts the facts in the order their records' entries lie in memory.
    /// The entries of a manifest are one array, and nearly every record's
    /// is in one of them: each fact then goes straight to the place of its
    /// entry, where a sort would look at two records for each comparison.
    static void inEntryOrder(std::vector<PathFacts>& facts) {
        const auto sortThem = [&] {
            std::sort(facts.begin(), facts.end(), [](const PathFacts& a, const PathFacts& b) {
                return std::less<const MHLFileEntry*>()(a.record->lastEntry, b.record->lastEntry);
            });
        };
        if (facts.size() < 2) return;
        std::vector<std::uintptr_t> at;
        at.reserve(facts.size());
        for (const auto& fact : facts) at.push_back(reinterpret_cast<std::uintptr_t>(fact.record->lastEntry));
        const auto [lowest, highest] = std::minmax_element(at.begin(), at.end());
        // Entries are apart by their size at least: one place each.
        const std::size_t places = (*highest - *lowest) / sizeof(MHLFileEntry) + 1;
        if (places > 4 * facts.size()) return sortThem();
        constexpr auto none = static_cast<std::uint32_t>(-1);
        std::vector<std::uint32_t> placed(places, none);
        for (std::size_t i = 0; i < facts.size(); ++i) {
            auto& place = placed[(at[i] - *lowest) / sizeof(MHLFileEntry)];
            if (place != none) return sortThem();  // one entry twice: no place of its own
            place = static_cast<std::uint32_t>(i);
        }
        std::vector<PathFacts> ordered;
        ordered.reserve(facts.size());
        for (const auto index : placed)
            if (index != none) ordered.push_back(facts[index]);
        facts = std::move(ordered);
    }

    /// Whether the scope walk may list `path`: the folders it never enters
    /// and the files it leaves out are known beforehand.
    bool walkMayList(std::string_view path, const PathRecord& record) const {
        if (record.leftOutOfWalk()) return false;
        if (!m_judgement.excludedNames.empty() && m_judgement.excludedNames.count(std::string(path))) return false;
        for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            const auto folder = path.substr(0, slash);
            const auto start = folder.rfind('/');
            if (folder.substr(start == std::string_view::npos ? 0 : start + 1) == "ascmhl") return false;
        }
        return true;
    }

    /// The recorded files are read from now on, while the folders are
    /// walked and the paths put in order: those the walk then does not list
    /// are passed over. Each file is read with the formats of its references
    /// (one list for all files that need the same).
    void startReading(std::vector<PathFacts>& recorded) {
        findEarlyEntries();
        std::vector<MHLHashAhead::File> toRead;
        for (auto& fact : recorded) {
            // A file whose row is decided without reading it is not read.
            if (fact.record->references.empty() || fact.record->conflicting || fact.record->ignoredBy ||
                !walkMayList(fact.path, *fact.record))
                continue;
            if (const auto index = earlyIndex(fact); index != noEarlyIndex) {
                fact.early = index;
                continue;
            }
            const auto& formats = formatsToRead(fact.record->references);
            if (m_formatLists.empty() || m_formatLists.back() != formats) m_formatLists.push_back(formats);
            toRead.push_back({fact.path, &m_formatLists.back()});
            fact.toRead = true;
        }
        // A file function a test gives may not be safe on several threads.
        const unsigned readers =
            m_options.hashFile && !m_options.hashFileIsThreadSafe ? 0 : MHLHashAhead::defaultThreads();
        // Between a file's read ahead and its turn, only the caller's own
        // code run on this thread could change it where a reading in turn
        // would have seen the change: the progress function and the folder
        // lister. Without either, when the file was read makes no difference
        // to what the verification can know of it.
        m_lookAgain = (m_progress && !m_options.progressLeavesFilesAlone) || m_options.fileSystem;
        m_ahead.emplace(m_history.scopeURL, std::move(toRead), m_options.hashFile, m_stop, readers, m_lookAgain);
    }

    /// What the walk leaves out, as the judgement will have it. A folder
    /// without a history of its own is walked as its first seal would walk it.
    static MHLHistoryJudgement::WalkRules walkRules(const MHLHistory& history) {
        auto rules = MHLHistoryJudgement::walkRulesOf(history);
        if (history.manifests.empty() && !history.chainFileExists)
            rules.ignorePatterns = MHLHistoryJudgement::standardIgnorePatterns();
        return rules;
    }

    /// The scope walk needs nothing of the judgement but what the manifests
    /// say outright: it runs beside it, on a core that would otherwise wait
    /// for the first file to be read. A file system a caller gives may not
    /// be safe on two threads: it is walked in turn.
    std::future<void> startWalk() {
        if (m_options.fileSystem) return {};
        try {
            return std::async(std::launch::async, [this] { walkScope(); });
        } catch (const std::system_error&) {
            return {};  // no thread to be had: walked in turn
        }
    }

    void walkScope() {
        // The folders' hashes are made again from the same listings, when
        // a generation recorded any.
        m_listings.keep(std::any_of(m_history.manifests.begin(), m_history.manifests.end(), [](const auto& manifest) {
            return !manifest.directories.empty() || !manifest.rootContentHashes.empty() ||
                   !manifest.rootStructureHashes.empty();
        }));
        // The walk reads no file's properties: a file that is hashed gives
        // its size as it is read, and only the few that are not are looked at.
        // The paths are kept in one arena, given back at once with it.
        MHLHistoryDiscovery::walkFilesOnDisk(
            m_history.scopeURL, m_nested, m_walkRules.ignorePatterns, m_walkRules.excludedNames,
            m_listings, m_problems, false,
            [this](std::string_view path, std::int64_t) {
                auto* text = static_cast<char*>(m_onDiskText.allocate(path.size(), 1));
                std::copy(path.begin(), path.end(), text);
                m_onDisk.emplace_back(text, path.size());
            },
            [this](std::string_view path) { m_links.emplace_back(path); });
    }

    /// The scope walk, merged with the recorded paths: recorded ones are
    /// marked, the others (new files, entries that could not be looked at)
    /// are put in order on their own, usually few, and both lists merged.
    void walk(std::vector<PathFacts>& recorded) {
        if (m_walking.valid())
            m_walking.get();
        else
            walkScope();
        std::sort(m_links.begin(), m_links.end(), [](const auto& a, const auto& b) { return MHLTextOrder::less(a, b); });
        m_result.links = std::move(m_links);
        std::vector<PathFacts> unrecorded;
        auto& records = m_judgement.records;
        // Each path waits for memory (its bucket, the nodes there): the
        // buckets of a group are looked at first, so that the waits overlap.
        constexpr std::size_t group = 16;
        std::array<std::size_t, group> buckets{};
        for (std::size_t start = 0; start < m_onDisk.size(); start += group) {
            const std::size_t count = std::min(group, m_onDisk.size() - start);
            for (std::size_t i = 0; i < count; ++i) buckets[i] = records.bucket(m_onDisk[start + i]);
            for (std::size_t i = 0; i < count; ++i)
                if (const auto node = records.begin(buckets[i]); node != records.end(buckets[i]))
                    __builtin_prefetch(&*node);
            for (std::size_t i = 0; i < count; ++i) {
                const auto path = m_onDisk[start + i];
                if (const auto found = records.find(path); found != records.end()) {
                    found->second.onDisk = true;
                    continue;
                }
                unrecorded.push_back({path, nullptr, true});
            }
        }
        if (!m_problems.empty()) {
            const std::unordered_set<std::string_view> listed(m_onDisk.begin(), m_onDisk.end());
            for (const auto& [path, problem] : m_problems)
                if (!records.count(path) && !listed.count(path)) unrecorded.push_back({path, nullptr, false});
        }
        MHLTextOrder::sortBy(unrecorded, [](const PathFacts& fact) { return fact.path; });
        // A path once, as a table of the listed files had it, should a file
        // system list a name twice.
        unrecorded.erase(std::unique(unrecorded.begin(), unrecorded.end(),
                                     [](const PathFacts& a, const PathFacts& b) { return a.path == b.path; }),
                         unrecorded.end());
        for (auto& fact : recorded) fact.onDisk = fact.record->onDisk;
        m_facts.reserve(recorded.size() + unrecorded.size());
        std::merge(recorded.begin(), recorded.end(), unrecorded.begin(), unrecorded.end(),
                   std::back_inserter(m_facts),
                   [](const PathFacts& a, const PathFacts& b) { return MHLTextOrder::less(a.path, b.path); });
    }

    /// The size of a file on disk; empty, with the system's reason, when its
    /// properties cannot be read.
    std::optional<std::int64_t> sizeOnDisk(std::string_view path, std::string& reason) const {
        reelkit::FileStatus status;
        if (const auto error = m_fs.status(joinScopePath(m_history.scopeURL, path), false, status)) {
            reason = "its properties could not be read: " + error.message();
            return std::nullopt;
        }
        return status.size;
    }

    /// Why a path could not be looked at: its own entry, or a folder above
    /// it that could not be listed.
    std::optional<std::string> problemAt(std::string_view path) const {
        if (const auto own = m_problems.find(std::string(path)); own != m_problems.end())
            return own->second.isFolder ? "this folder could not be listed: " + own->second.reason
                                        : "its properties could not be read: " + own->second.reason;
        for (auto at = path.rfind('/'); at != std::string_view::npos && at > 0; at = path.rfind('/', at - 1)) {
            const auto folder = m_problems.find(std::string(path.substr(0, at)));
            if (folder != m_problems.end() && folder->second.isFolder)
                return "its folder " + folder->first + " could not be listed: " + folder->second.reason;
        }
        return std::nullopt;
    }

    void checkFiles() {
        const auto total = static_cast<std::int64_t>(m_facts.size());
        m_computed.reserve(m_facts.size());
        m_result.files.reserve(m_facts.size());
        for (std::int64_t i = 0; i < total; ++i) {
            if (m_stop.stop_requested()) {
                m_result.wasCancelled = true;
                break;
            }
            const auto& fact = m_facts[static_cast<std::size_t>(i)];
            if (m_progress) m_progress({m_scopePath, std::string(fact.path), i, total, m_bytesDone, m_bytesTotal});
            m_result.files.push_back(checkPath(fact));
        }
        // The paths come in text order, which is the order of their bytes
        // unless some are not ASCII.
        const auto byBytes = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(m_computed.begin(), m_computed.end(), byBytes))
            std::sort(m_computed.begin(), m_computed.end(), byBytes);
    }

    /// The row of one path.
    FileResult checkPath(const PathFacts& fact) {
        FileResult row;
        row.relativePath = fact.path;
        const PathRecord* record = fact.record;
        std::optional<FileStatus> decided;
        if (!fact.onDisk)
            if (auto problem = problemAt(fact.path)) decided = FileStatus::unreadable(std::move(*problem));
        if (!decided && record) {
            const auto presence = fact.onDisk ? MHLHistoryJudgement::Presence{MHLHistoryJudgement::Presence::Kind::regularFile, {}}
                                              : MHLHistoryJudgement::presenceAt(m_lookup, m_history.scopeURL, fact.path);
            decided = MHLHistoryJudgement::statusWithoutReading(*record, presence);
        }
        const bool read = record && !decided;
        // A file handed to the readers that is not to be read in its turn
        // is passed over; one read beyond them is read here.
        if (fact.toRead && !(read && fact.onDisk)) m_ahead->pass(m_nextRead++);
        if (read) {
            compareWithReferences(row, fact, *record);
        } else if (decided) {
            row.status = std::move(*decided);
            if (std::string unlisted; row.status.kind == FileStatus::Kind::unverifiable) {
                if (!(row.size = sizeOnDisk(fact.path, unlisted))) row.status = FileStatus::unreadable(std::move(unlisted));
            } else {
                row.size = record ? record->size : std::nullopt;
                if (row.status.kind == FileStatus::Kind::missing) row.referenceGeneration = lowestGeneration(record);
            }
        } else if (std::string unlisted; !(row.size = sizeOnDisk(fact.path, unlisted))) {
            // Listed, and gone or out of reach since.
            row.status = FileStatus::unreadable(std::move(unlisted));
        } else {
            row.status = FileStatus::newFile();
        }
        return row;
    }

    static std::optional<std::int64_t> lowestGeneration(const PathRecord* record) {
        std::optional<std::int64_t> lowest;
        if (record)
            for (const auto& reference : record->references)
                if (reference.generation && (!lowest || *reference.generation < *lowest)) lowest = reference.generation;
        return lowest;
    }

    /// What was read of a file while the history was read, when it has a
    /// digest in every format of its references. With a look again, only
    /// while the file is the one that was read, as a file read ahead of
    /// the walk.
    std::optional<MHLHashAhead::Outcome> takeEarly(const PathFacts& fact, const References& references) {
        auto outcome = m_early->take(m_earlyScope, fact.early);
        if (!outcome) return std::nullopt;
        for (const auto& reference : references)
            if (!outcome->digests.count(reference.format)) return std::nullopt;
        if (m_lookAgain && !m_ahead->stillAsRead(fact.path, *outcome)) return std::nullopt;
        return outcome;
    }

    /// Where the early readers were handed the path's entry: the record's
    /// entry in the one manifest of this scope they were given.
    std::size_t earlyIndex(const PathFacts& fact) const {
        if (!m_earlyEntries) return noEarlyIndex;
        const MHLFileEntry* entry = fact.record->lastEntry;
        const auto& files = m_earlyEntries->files;
        // Pointers into one manifest's entries, or not: only std::less
        // orders them either way.
        const std::less<const MHLFileEntry*> before;
        if (files.empty() || !entry || before(entry, files.data()) || !before(entry, files.data() + files.size()))
            return noEarlyIndex;
        const auto index = static_cast<std::size_t>(entry - files.data());
        if (!m_early->holds(m_earlyScope, index)) return noEarlyIndex;
        // The path is nearly always a view of this entry's own text: then
        // that text need not be read.
        const bool itsOwnText =
            entry->relativePath.data() == fact.path.data() && entry->relativePath.size() == fact.path.size();
        if (!itsOwnText && entry->relativePath != fact.path) return noEarlyIndex;
        return index;
    }

    /// The manifest of this scope whose entries the early readers were
    /// handed, if any.
    void findEarlyEntries() {
        if (!m_early) return;
        const auto held = m_early->manifestOf(m_history.scopeURL);
        if (!held) return;
        for (const auto& manifest : m_history.manifests)
            if (manifest.fileName == held->first) {
                m_earlyEntries = &manifest;
                m_earlyScope = held->second;
                return;
            }
    }

    /// Reads one recorded file (or takes what a reader read of it) and
    /// compares it with every reference.
    void compareWithReferences(FileResult& row, const PathFacts& fact, const PathRecord& record) {
        std::optional<MHLHashAhead::Outcome> early;
        if (fact.early != noEarlyIndex && fact.onDisk) early = takeEarly(fact, record.references);
        auto read = early                        ? std::move(*early)
                    : fact.toRead && fact.onDisk ? m_ahead->take(m_nextRead++)
                                                 : m_ahead->readHere(fact.path, formatsToRead(record.references));
        m_bytesDone += read.bytes;
        try {
            if (read.error) std::rethrow_exception(read.error);
            auto& digests = read.digests;
            // A reader hands over every byte it read up to the end of the
            // file: the size of what was compared. An empty file, or a
            // reader that counts nothing, has its size looked at.
            std::string ignored;
            row.size = read.bytes > 0 ? std::optional<std::int64_t>(read.bytes) : sizeOnDisk(fact.path, ignored);
            row.status = MHLHistoryJudgement::statusOfDigests(
                record.references, digests, MHLHistoryJudgement::judgeDigests(record.references, digests));
            row.referenceGeneration = lowestGeneration(&record);
            // Known by the record's own view of the path, which stays put
            // until the directory phase is done.
            m_computed.emplace_back(fact.path, std::move(digests));
        } catch (const std::exception& error) {
            row.status = FileStatus::unreadable(error.what());
            std::string ignored;
            row.size = sizeOnDisk(fact.path, ignored);
            m_unreadable.insert(std::string(fact.path));
        }
    }

    /// The folders hashed again and compared with their records. Runs also
    /// after the file phase was cancelled.
    void checkDirectories() {
        const auto& expected = m_judgement.expectedDirectories;
        if (expected.empty()) return;
        if (m_progress) m_progress({m_scopePath, "directory hashes", 0, 0, 0, 0});
        MHLDirectoryHash::TolerantWalk walk;
        walk.knownUnreadable = m_unreadable;
        walk.hashFile = m_options.hashFile;
        m_listings.replay();
        walk.fileSystem = &m_listings;
        walk.digestsInOrder = &m_computed;
        const auto recomputed = MHLDirectoryHash::hashScopeTolerant(
            m_history.scopeURL, {m_directoryFormats.begin(), m_directoryFormats.end()}, m_judgement.ignorePatterns,
            {}, m_stop, walk);
        if (recomputed.cancelled) m_result.wasCancelled = true;
        // A file only this phase read (new, unverifiable) that could not be
        // read is a finding of its own, beside its folders' mismatches.
        for (const auto& [path, message] : recomputed.unreadableFiles) {
            // The rows are in path order; texts of one order can still
            // differ in their spelling, so the row is the one of this text.
            auto [first, last] = std::equal_range(
                m_result.files.begin(), m_result.files.end(), path,
                [](const auto& a, const auto& b) { return MHLTextOrder::less(pathOf(a), pathOf(b)); });
            const auto row = std::find_if(first, last, [&](const auto& file) { return file.relativePath == path; });
            if (row == last) continue;
            row->status = FileStatus::unreadable(message);
            row->referenceGeneration.reset();
        }

        accountForHashCoveredFolders(recomputed);

        for (const auto& [path, kinds] : expected) {
            const MHLDirectoryHash::HashesByFormat* actual = nullptr;
            if (path.empty()) {
                if (recomputed.root) actual = &*recomputed.root;
            } else if (const auto found = recomputed.directories.find(path); found != recomputed.directories.end()) {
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
            m_result.directories.push_back(std::move(directory));
        }
        setAsideNewEntries(recomputed);
        std::stable_sort(m_result.directories.begin(), m_result.directories.end(),
                         [](const auto& a, const auto& b) { return MHLTextOrder::less(a.relativePath, b.relativePath); });
    }

    /// A folder that no longer matches its hash only because of entries
    /// new since its seal (files without a record, folders with nothing
    /// recorded in them) matches as it was then, with the new files named
    /// as such: an empty folder or a clip added to a sealed card spoils
    /// nothing, as other tools judge it too. Whatever else changed in it
    /// still shows.
    void setAsideNewEntries(const MHLDirectoryHash::TolerantResult& recomputed) {
        const auto mismatched = [](const DirectoryResult& directory) {
            return std::any_of(directory.checks.begin(), directory.checks.end(),
                               [](const auto& check) { return !check.matches() && !check.actual.empty(); });
        };
        if (m_result.wasCancelled || std::none_of(m_result.directories.begin(), m_result.directories.end(), mismatched))
            return;
        std::set<std::string> hidden;
        for (const auto& row : m_result.files)
            if (row.status.kind == FileStatus::Kind::newFile) hidden.insert(row.relativePath);
        // The folders something recorded or a nested scope lies in.
        std::set<std::string, std::less<>> held;
        auto holdAround = [&](std::string_view path) {
            for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash != 0;
                 slash = path.rfind('/', slash - 1))
                if (!held.emplace(path.substr(0, slash)).second) break;
        };
        for (const auto& [path, record] : m_judgement.records) holdAround(path);
        for (const auto& nested : m_nested) {
            held.emplace(nested);
            holdAround(nested);
        }
        // The files of a nested history are its own, and its rows tell what
        // is new there; these folders' hashes hold what was there when this
        // history last sealed them, whatever the nested one recorded since.
        const auto inside = MHLHistoryJudgement::knownInsideNested(m_history, m_nestedHistories);
        for (const auto& folder : inside.folders) held.emplace(folder);
        const auto addedInside = [&](const std::string& path) {
            return MHLHistoryJudgement::isInside(path, inside.scopes) && !inside.files.count(path) &&
                   !held.count(path);
        };
        for (const auto& [folder, hashes] : recomputed.directories)
            if (!m_judgement.expectedDirectories.count(folder) && !held.count(folder)) hidden.insert(folder);
        if (hidden.empty() && inside.scopes.empty()) return;
        MHLDirectoryHash::TolerantWalk walk;
        walk.knownUnreadable = m_unreadable;
        walk.hashFile = m_options.hashFile;
        const WithoutEntries without(m_fs, m_history.scopeURL,
                                     [&](const std::string& path) { return hidden.count(path) || addedInside(path); });
        walk.fileSystem = &without;
        walk.digestsInOrder = &m_computed;
        const auto asSealed = MHLDirectoryHash::hashScopeTolerant(
            m_history.scopeURL, {m_directoryFormats.begin(), m_directoryFormats.end()}, m_judgement.ignorePatterns,
            {}, m_stop, walk);
        for (auto& directory : m_result.directories) {
            if (!mismatched(directory)) continue;
            const MHLDirectoryHash::HashesByFormat* then = nullptr;
            if (directory.relativePath.empty()) {
                if (asSealed.root) then = &*asSealed.root;
            } else if (const auto found = asSealed.directories.find(directory.relativePath);
                       found != asSealed.directories.end()) {
                then = &found->second;
            }
            if (!then) continue;
            auto checks = directory.checks;
            for (auto& check : checks)
                if (const auto hashes = then->find(check.format); hashes != then->end())
                    check.actual = check.kind == Kind::content ? hashes->second.content : hashes->second.structure;
            if (std::all_of(checks.begin(), checks.end(), [](const auto& check) { return check.matches(); }))
                directory.checks = std::move(checks);
        }
    }

    /// A file without a record in a folder the last generation vouched for
    /// through its hash alone is new only while that hash still matches:
    /// otherwise it cannot be told from one the hash vouched for, changed.
    void accountForHashCoveredFolders(const MHLDirectoryHash::TolerantResult& recomputed) {
        if (std::none_of(m_result.files.begin(), m_result.files.end(),
                         [](const auto& row) { return row.status.kind == FileStatus::Kind::newFile; }) ||
            m_judgement.hashCovered().empty())
            return;
        for (auto& row : m_result.files) {
            if (row.status.kind != FileStatus::Kind::newFile) continue;
            for (const auto& [folder, covered] : MHLHistoryJudgement::hashCoveredFoldersOf(m_judgement, row.relativePath)) {
                const MHLDirectoryHash::HashesByFormat* now = nullptr;
                if (folder->empty()) {
                    if (recomputed.root) now = &*recomputed.root;
                } else if (const auto found = recomputed.directories.find(*folder); found != recomputed.directories.end()) {
                    now = &found->second;
                }
                std::string actual;
                if (now)
                    if (const auto hashes = now->find(covered->format); hashes != now->end()) actual = hashes->second.content;
                if (actual == covered->recorded) continue;
                row.status = FileStatus::unverifiable(MHLHistoryJudgement::unaccountedReason(*folder));
                break;
            }
        }
    }

    const MHLHistory& m_history;
    const std::vector<std::string>& m_nested;
    /// The histories of the nested scopes, where the caller knows them.
    const std::vector<MHLHistoryJudgement::NestedHistory> m_nestedHistories;
    std::stop_token m_stop;
    const ProgressFunction& m_progress;
    const VerifyOptions& m_options;
    const FileSystemAccess& m_fs;
    const std::string m_scopePath;
    // The walk's own: filled by it while the history is judged.
    ListingCache m_listings;
    MHLHistoryDiscovery::ScopeProblems m_problems;
    /// The files the walk listed, each once: unrecorded paths are views of
    /// these texts.
    std::pmr::monotonic_buffer_resource m_onDiskText;
    std::vector<std::string_view> m_onDisk;
    /// The links the walk passed over.
    std::vector<std::string> m_links;
    const MHLHistoryJudgement::WalkRules m_walkRules;
    // After what the walk fills: should the judgement throw, the walk is
    // waited for before they go.
    std::future<void> m_walking;
    HistoryJudgement m_judgement;
    MHLScopeLookup m_lookup;
    ScopeResult m_result;
    std::set<MHLHashFormat> m_directoryFormats;
    std::vector<MHLHashFormat> m_referenceFormats, m_readFormats;
    std::deque<std::vector<MHLHashFormat>> m_formatLists;
    std::optional<MHLHashAhead> m_ahead;
    bool m_lookAgain = true;
    MHLRecordReadAhead* m_early = nullptr;
    const MHLManifest* m_earlyEntries = nullptr;
    int m_earlyScope = -1;
    std::size_t m_nextRead = 0;
    std::vector<PathFacts> m_facts;
    /// What was read of each file, in the byte order of their paths: the
    /// folders are hashed from them.
    MHLDirectoryHash::DigestsInPathOrder m_computed;
    std::set<std::string> m_unreadable;
    std::int64_t m_bytesDone = 0;
    std::int64_t m_bytesTotal = 0;
};

/// The scopes of one verification: readable and unreadable histories in one
/// order of scope paths. The unreadable ones still own their folders, so
/// nothing in them is new to a scope around them.
struct Scope {
    const MHLHistory* history = nullptr;
    const MHLHistoryProblem* problem = nullptr;
    std::string path;
    bool legacy() const {
        return history && !history->manifests.empty() && history->manifests.front().formatVersion.isLegacy();
    }
};

std::vector<Scope> scopesInOrder(const MHLHistoryDiscovery::MHLDiscovery& found) {
    std::vector<Scope> scopes;
    for (const auto& history : found.histories) scopes.push_back({&history, nullptr, history.scopeURL.string()});
    for (const auto& problem : found.problems) scopes.push_back({nullptr, &problem, problem.scopeURL.string()});
    std::stable_sort(scopes.begin(), scopes.end(), [](const Scope& a, const Scope& b) {
        if (a.path != b.path) return a.path < b.path;
        return !a.legacy() && b.legacy();  // a folder's ascmhl history before its legacy files
    });
    return scopes;
}

/// The histories above the verified folder, whose records of the scopes'
/// files count too, and what is wrong with each of them.
struct Enclosing {
    std::vector<MHLHistory> histories;
    /// One issue for every scope: a history above that fails its own check.
    std::vector<ChainIssue> issues;
};

Enclosing enclosingOf(const std::filesystem::path& root, const VerifyOptions& options, const FileSystemAccess& fs) {
    Enclosing enclosing;
    std::vector<MHLHistoryProblem> problems;
    enclosing.histories = MHLHistoryJudgement::enclosingHistories(root, fs, problems);
    for (const auto& problem : problems)
        enclosing.issues.push_back(ChainIssue::enclosingHistoryBroken(problem.scopeURL.string(), problem.error.what()));
    for (const auto& history : enclosing.histories) {
        const auto judgement = MHLHistoryJudgement::judgeHistory(
            history, {}, MHLHistoryJudgement::legacyBesideOf(history, fs), {options.hashFile, &fs});
        if (const auto problem = judgement.historyProblem())
            enclosing.issues.push_back(ChainIssue::enclosingHistoryBroken(history.scopeURL.string(), *problem));
    }
    return enclosing;
}

/// Gives back what a verification holds at its end on two cores at once:
/// the last scope's own (the digests its readers made, in their memory)
/// on a thread of its own while this one gives back the histories'
/// entries. Each is a card's worth of small allocations, given back one
/// by one, while nothing else is left to do.
void giveBack(std::unique_ptr<ScopeVerification> last, MHLHistoryDiscovery::MHLDiscovery& found,
              std::optional<MHLRecordReadAhead>& early) {
    std::future<void> givingBack;
    if (last) last->stopReading();
    if (last) try {
            givingBack = std::async(std::launch::async, [verification = std::move(last)]() mutable {
                verification.reset();
            });
        } catch (const std::system_error&) {
            // No thread to be had: it was given back here.
        }
    early.reset();
    { const auto histories = std::move(found); }
    if (givingBack.valid()) givingBack.get();
}

} // namespace

ScopeResult verifyScope(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                        std::stop_token stop, const ProgressFunction& progress, const VerifyOptions& options) {
    return verifyScope(history, nestedScopePaths, {}, std::move(stop), progress, options);
}

ScopeResult unreadableScope(const MHLHistoryProblem& problem) {
    ScopeResult result;
    result.scopeURL = problem.scopeURL;
    result.chainIssues.push_back(ChainIssue::unreadableHistory(problem.error.what()));
    return result;
}

ScopeResult verifyScope(const MHLHistory& history, const std::vector<std::string>& nestedScopePaths,
                        InheritedRecords inherited, std::stop_token stop, const ProgressFunction& progress,
                        const VerifyOptions& options) {
    return ScopeVerification(history, nestedScopePaths, std::move(inherited), std::move(stop), progress, options)
        .run();
}

Report verify(const std::filesystem::path& root, std::stop_token stop, const ProgressFunction& progress,
              const VerifyOptions& options) {
    auto now = [&] { return options.now ? options.now() : std::chrono::system_clock::now(); };
    const auto& fs = options.fileSystem ? *options.fileSystem : systemFileSystem();
    Report report;
    report.rootURL = root;
    report.startedAt = now();
    MHLHistoryDiscovery::MHLDiscovery found;
    std::optional<MHLDiscoveryError> nothingFound;
    // The recorded files are read while the manifests are, on the cores
    // that would wait for them. A file function or file system a caller
    // gives may not be safe on other threads: then each file is read in
    // its turn, as ever.
    std::optional<MHLRecordReadAhead> early;
    if (!options.hashFile && !options.fileSystem)
        if (const unsigned readers = MHLRecordReadAhead::threadsBesideParsing(); readers > 0)
            early.emplace(stop, readers);
    // The search lists every folder of the tree; the scopes' walks, which
    // follow at once, take its listings rather than list the folders again.
    // A file system a caller gives is asked each time, as ever.
    MHLHistoryDiscovery::FolderListings listed;
    auto* const listings = options.fileSystem ? nullptr : &listed;
    // The histories found are this verification's own, and nothing of it
    // looks at the dates of file entries or of their checksums: they are
    // not kept.
    try {
        if (early) {
            found = MHLHistoryDiscovery::discover(
                root, fs,
                [&early](const std::filesystem::path& scope, const std::string& manifestName, std::size_t index,
                         const MHLFileEntry& entry) { early->add(scope, manifestName, index, entry); },
                false, listings);
            early->doneAdding();
        } else {
            found = MHLHistoryDiscovery::discover(root, fs, {}, false, listings);
        }
    } catch (const MHLDiscoveryError& error) {
        if (error.kind() != MHLDiscoveryError::Kind::noHistories) throw;
        nothingFound = error;
    }
    auto scopes = scopesInOrder(found);
    const auto enclosing = enclosingOf(root, options, fs);

    // A folder without a history of its own is a scope all the same: inside
    // a sealed folder, its files are checked against the records of the
    // histories around it; otherwise, beside the histories in it, its other
    // files are named as ones nothing vouches for.
    MHLHistory rootHistory;
    rootHistory.scopeURL = MHLHistoryDiscovery::standardized(root);
    rootHistory.ascmhlURL = rootHistory.scopeURL / "ascmhl";
    const auto rootPath = rootHistory.scopeURL.string();
    const bool rootHasScope =
        std::any_of(scopes.begin(), scopes.end(), [&](const Scope& scope) { return scope.path == rootPath; });
    const bool uncovered = enclosing.histories.empty() && enclosing.issues.empty();
    if (!rootHasScope && !(uncovered && scopes.empty())) scopes.insert(scopes.begin(), {&rootHistory, nullptr, rootPath});
    if (scopes.empty()) throw *nothingFound;

    // Each scope's own is given back before the next begins; the last
    // scope's with the histories, once the report is done.
    std::unique_ptr<ScopeVerification> last;
    for (const auto& scope : scopes) {
        if (stop.stop_requested()) break;
        if (scope.problem) {
            report.scopes.push_back(unreadableScope(*scope.problem));
            continue;
        }
        const auto prefix = scope.path + "/";
        std::vector<std::string> nested;
        std::vector<MHLHistoryJudgement::NestedHistory> nestedHistories;
        for (const auto& other : scopes)
            if (&other != &scope && other.path.size() > prefix.size() &&
                other.path.compare(0, prefix.size(), prefix) == 0) {
                nested.push_back(other.path.substr(prefix.size()));
                nestedHistories.push_back({nested.back(), other.history});
            }

        // What the histories around this scope recorded of its files,
        // outermost first: those above the verified folder, then those in it.
        InheritedRecords inherited;
        for (const auto& outer : enclosing.histories)
            MHLHistoryJudgement::addInheritedRecords(inherited, outer, scope.history->scopeURL, nested);
        for (const auto& outer : scopes)
            if (outer.history && outer.history != &rootHistory)
                MHLHistoryJudgement::addInheritedRecords(inherited, *outer.history, scope.history->scopeURL, nested);
        if (!scope.legacy())
            for (const auto& beside : scopes)
                if (&beside != &scope && beside.path == scope.path && beside.legacy())
                    MHLHistoryJudgement::noteLegacyBeside(inherited, *beside.history);
        last.reset();
        last = std::make_unique<ScopeVerification>(*scope.history, nested, std::move(inherited), stop, progress,
                                                   options, early ? &*early : nullptr, listings,
                                                   std::move(nestedHistories));
        auto result = last->run();
        result.chainIssues.insert(result.chainIssues.end(), enclosing.issues.begin(), enclosing.issues.end());
        if (scope.history == &rootHistory && uncovered) {
            // Nothing of it but the histories in it: nothing to name.
            if (result.files.empty()) continue;
            result.chainIssues.push_back(ChainIssue::noHistory());
        }
        report.scopes.push_back(std::move(result));
    }
    report.finishedAt = now();
    report.wasCancelled = stop.stop_requested();
    giveBack(std::move(last), found, early);
    return report;
}

} // namespace reelkit::MHLVerifyEngine
