#include "mhl/MHLSealEngine.h"

#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLFolderReadAhead.h"
#include "mhl/MHLGenerationSetAside.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLHistoryJudgement.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLScopePath.h"
#include "mhl/MHLTextOrder.h"
#include "mhl/MHLVerifyEngine.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/FileWalker.h"
#include "platform/FolderHold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace reelkit {
namespace {

/// The first five paths joined by ", ", and ", …" when there are more.
std::string pathList(const std::vector<std::string>& paths) {
    std::string list;
    for (std::size_t i = 0; i < paths.size() && i < 5; ++i) {
        if (i) list += ", ";
        list += paths[i];
    }
    if (paths.size() > 5) list += ", \u2026";
    return list;
}

constexpr std::string_view writeFailedPrefix = "Could not write the generation: ";

std::string refusal(const std::filesystem::path& scope, const std::string& detail) {
    return fmt::format(
        "Refusing to seal: {} already has an ascmhl history that cannot be read ({}). Sealing now "
        "would overwrite its chain file and restart the history at generation 1. Resolve or remove "
        "the unreadable manifest first.",
        scope.filename().string(), detail);
}

} // namespace

SealError SealError::missingFiles(std::vector<std::string> paths) {
    const auto count = paths.size();
    auto message = fmt::format("Refusing to seal: {} recorded {} missing on disk ({}). Resolve the "
                               "history first.",
                               count, count == 1 ? "file is" : "files are", pathList(paths));
    return {Kind::missingFiles, message, std::move(paths)};
}

SealError SealError::generationExists(std::string name) {
    return {Kind::generationExists, fmt::format("A generation named {} already exists.", name)};
}

SealError SealError::nothingToSeal(const std::filesystem::path& scope) {
    return {Kind::nothingToSeal, fmt::format("No files to seal under {}.", scope.string())};
}

SealError SealError::writeFailed(const std::string& detail) {
    return {Kind::writeFailed, std::string(writeFailedPrefix) + detail};
}

SealError SealError::unreadableHistory(const std::filesystem::path& scope, const std::string& detail) {
    return {Kind::unreadableHistory, refusal(scope, detail)};
}

SealError SealError::unreadableHistory(const std::filesystem::path& scope, const std::string& nested,
                                       const std::string& detail) {
    return {Kind::unreadableHistory,
            fmt::format("Refusing to seal: the history of {} inside {} cannot be read ({}): sealing now would pass "
                        "over what it records. Resolve or remove the unreadable manifest first.",
                        nested, scope.filename().string(), detail)};
}

SealError SealError::unwritableNames(std::vector<std::string> paths) {
    const auto count = paths.size();
    auto message = fmt::format(
        "Refusing to seal: {} {} cannot be written into an ASC MHL manifest ({}): {} control "
        "characters or bytes that are not UTF-8. Rename {} first.",
        count, count == 1 ? "name" : "names", pathList(paths), count == 1 ? "it holds" : "they hold",
        count == 1 ? "it" : "them");
    return {Kind::unwritableNames, message, std::move(paths)};
}

SealError SealError::generationLimit(const std::filesystem::path& scope, std::int64_t highest) {
    return {Kind::generationLimit,
            fmt::format("Refusing to seal: {} already has generation {}, the highest number a "
                        "generation may carry.",
                        scope.filename().string(), highest)};
}

SealError SealError::nestedHistoryBroken(const std::filesystem::path& scope, const std::string& nested,
                                         const std::string& reason) {
    return {Kind::nestedHistoryBroken,
            fmt::format("Refusing to seal: the history of {} inside {} fails its own chain check ({}). "
                        "Resolve that history first.",
                        nested, scope.filename().string(), reason)};
}

SealError SealError::historyBroken(const std::filesystem::path& scope, const std::string& reason) {
    return {Kind::historyBroken,
            fmt::format("Refusing to seal: the history of {} fails its own chain check ({}). Resolve that "
                        "history first.",
                        scope.filename().string(), reason)};
}

SealError SealError::referenceFailed(const std::string& history, const std::string& path,
                                     const std::string& detail) {
    if (!detail.empty())
        return {Kind::referenceFailed,
                fmt::format("Refusing to seal: the history of {} references {}, which cannot be read ({}). "
                            "Resolve that history first.",
                            history, path, detail),
                {path}};
    return {Kind::referenceFailed,
            fmt::format("Refusing to seal: the history of {} references {}, which does not match the C4 id "
                        "recorded for it. Resolve that history first.",
                        history, path),
            {path}};
}

SealError SealError::unverifiableRecords(std::vector<std::string> paths) {
    const auto count = paths.size();
    auto message = fmt::format(
        "Refusing to seal: {} recorded {} no checksum that can be checked ({}); sealing {} now would "
        "record {} as original. Resolve the history first.",
        count, count == 1 ? "file has" : "files have", pathList(paths), count == 1 ? "it" : "them",
        count == 1 ? "it" : "them");
    return {Kind::unverifiableRecords, message, std::move(paths)};
}

SealError SealError::unaccountedFolders(std::vector<std::string> folders, bool originals) {
    const auto count = folders.size();
    const auto which = count == 1 ? fmt::format("the folder {} no longer matches the hash the last generation recorded "
                                                "for it",
                                                pathList(folders))
                                  : fmt::format("{} folders no longer match the hashes the last generation recorded "
                                                "for them ({})",
                                                count, pathList(folders));
    const auto in = count == 1 ? "it" : "them";
    auto message = originals ? fmt::format("Refusing to seal: {}, and that generation did not list every file in {}: a "
                                           "file there without a record of its own cannot be told from a damaged one, "
                                           "and would be sealed as original. Resolve the history first.",
                                           which, in)
                             : fmt::format("Refusing to seal: {}, and the records that generation lists in {} do not "
                                           "add up to {}: whether a file there changed cannot be told from its "
                                           "records. Resolve the history first.",
                                           which, in, count == 1 ? "that hash" : "those hashes");
    return {Kind::unaccountedFolders, message, std::move(folders)};
}

SealError SealError::conflictingRecords(std::vector<std::string> paths) {
    const auto count = paths.size();
    auto message = fmt::format(
        "Refusing to seal: {} recorded {} checksums in the history that disagree with each other ({}): none of "
        "them can be told to be the file's. Resolve the history first.",
        count, count == 1 ? "file has" : "files have", pathList(paths));
    return {Kind::conflictingRecords, message, std::move(paths)};
}

SealError SealError::ignoredRecords(std::vector<std::string> paths) {
    const auto count = paths.size();
    auto message = fmt::format(
        "Refusing to seal: {} recorded {} left out by an ignore pattern that a generation of the history added "
        "({}), so nothing checks {} any longer. Resolve the history first.",
        count, count == 1 ? "file is" : "files are", pathList(paths), count == 1 ? "it" : "them");
    return {Kind::ignoredRecords, message, std::move(paths)};
}

SealError SealError::enclosingHistoryBroken(const std::filesystem::path& scope, const std::filesystem::path& enclosing,
                                            const std::string& reason) {
    return {Kind::enclosingHistoryBroken,
            fmt::format("Refusing to seal: the history of {} around {}, whose records of the files in it count, fails "
                        "its own check ({}). Resolve that history first.",
                        enclosing.filename().string(), scope.filename().string(), reason)};
}

SealError SealError::unreadableFiles(std::vector<std::pair<std::string, std::string>> pathsAndReasons) {
    const auto count = pathsAndReasons.size();
    std::string list;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        auto& [path, reason] = pathsAndReasons[i];
        if (i < 5) list += (i ? "; " : "") + (reason.empty() ? path : path + ": " + reason);
        paths.push_back(std::move(path));
    }
    if (count > 5) list += "; \u2026";
    auto message = fmt::format("Refusing to seal: {} recorded {} cannot be looked at ({}). Make {} readable first.",
                               count, count == 1 ? "file" : "files", list, count == 1 ? "it" : "them");
    return {Kind::unreadableFiles, message, std::move(paths)};
}

SealError SealError::unsealedFilesFailed(const std::filesystem::path& scope, const std::string& nested,
                                         std::vector<std::string> paths) {
    const auto count = paths.size();
    auto message = fmt::format("Refusing to seal: {} {} of the history of {} inside {} {} not match {} record there "
                               "({}), and this seal writes no generation into that history that could say so. Resolve "
                               "that history first.",
                               count, count == 1 ? "file" : "files", nested, scope.filename().string(),
                               count == 1 ? "does" : "do", count == 1 ? "its" : "their", pathList(paths));
    return {Kind::unsealedFilesFailed, message, std::move(paths)};
}

SealError SealError::heldElsewhere(const std::filesystem::path& folder, const std::string& holder) {
    return {Kind::heldElsewhere,
            fmt::format("Refusing to seal: another run is writing to {} ({}). Nothing was written; seal it once that "
                        "run has ended.",
                        folder.string(), holder)};
}

SealError SealError::setAsideRecordsFailed(std::vector<std::string> paths, const std::string& manifest) {
    const auto count = paths.size();
    auto message = fmt::format(
        "Refusing to seal: {} {} no longer {} what a generation set aside recorded ({}; {} records {}), and no kept "
        "generation records {}: sealed now, {} would be recorded as original. Restore {}, or, if the change is "
        "meant, remove that set-aside generation; nothing was written.",
        count, count == 1 ? "file" : "files", count == 1 ? "matches" : "match", pathList(paths), manifest,
        count == 1 ? "it" : "the first", count == 1 ? "it" : "them", count == 1 ? "it" : "they",
        count == 1 ? "the file" : "the files");
    return {Kind::setAsideRecordsFailed, message, std::move(paths)};
}

SealError SealError::cancelled() {
    return {Kind::cancelled, "Sealing was cancelled; nothing was written."};
}

namespace MHLSealEngine {
namespace {

constexpr std::string_view historyFolderName = "ascmhl";
constexpr std::string_view chainFileName = "ascmhl_chain.xml";

using MHLHistoryJudgement::HistoryJudgement;
using MHLHistoryJudgement::PathRecord;

struct Counts {
    int original = 0, verified = 0, failed = 0;
    /// By file rather than by hash element, and the files' bytes.
    std::int64_t filesOriginal = 0, filesVerified = 0, filesFailed = 0, bytes = 0;
};

/// One history a seal writes a generation into: the sealed folder's own,
/// and every ASC MHL history nested in it, as the reference tool keeps them:
/// a parent's seal brings each nested history up to date and references
/// its new generation, so that no nested history lags behind its parent.
struct ScopeSeal {
    /// Relative to the sealed folder; "" for the sealed folder itself.
    std::string relative;
    std::filesystem::path url;
    /// Read once, held by the seal; none without a history.
    MHLHistory* history = nullptr;
    /// The nearest scope around this one; none for the sealed folder.
    std::optional<std::size_t> parent;
    /// A folder of legacy manifests inside the sealed folder, or a history
    /// inside such a folder: its files count in the folder hashes only, and
    /// no generation is written into it.
    bool hashedOnly = false;
    /// Written into the manifest; also what the walk leaves out here.
    std::vector<std::string> ignorePatterns;
    /// The history judged: what it (and the histories around it) records
    /// of each file, by path relative to `url`. None without a history.
    std::unique_ptr<HistoryJudgement> judgement;
    /// Patterns naming the links found in this history's folder now
    /// (SealOptions::recordLinks), written beside the inherited ones.
    std::vector<std::string> linkPatterns;

    /// What this history records of `path` (relative to `url`), if anything.
    const PathRecord* recordOf(std::string_view path) const {
        if (!judgement) return nullptr;
        const auto found = judgement->records.find(path);
        return found == judgement->records.end() ? nullptr : &found->second;
    }

    /// The manifest's hashes block, written as the walk goes: in pieces of
    /// about a megabyte, so that a card of many files is neither held as
    /// entries nor copied as the text grows. The first piece starts small:
    /// a card may hold many small nested histories.
    std::vector<std::string> entriesText;
    std::size_t fileEntries = 0;
    Counts counts;
    RootHashes root;
    bool hasFiles() const { return fileEntries != 0; }
    void append(const OrderedEntry& entry, const Environment& environment) {
        constexpr std::size_t piece = std::size_t(1) << 20;
        if (entriesText.empty() || entriesText.back().size() > piece - 4096) {
            entriesText.emplace_back();
            entriesText.back().reserve(entriesText.size() == 1 ? piece / 16 : piece);
        }
        appendManifestEntry(entriesText.back(), entry, environment);
        if (std::holds_alternative<FileEntry>(entry)) ++fileEntries;
    }

    // Decided before anything is written.
    std::int64_t number = 0;
    std::string fileName;
    // Set once written.
    std::string c4;
    std::string note;
};

/// The manifest's modification dates, in the seal's zone. The zone's offset
/// is looked up once per hour of file times rather than once per file: a
/// card's files were written within a few hours.
class ModificationDates {
public:
    explicit ModificationDates(const TimeZone& zone)
        : m_zone(zone) {}

    std::string text(const FileStatus& status) {
        const auto when = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.modifiedSeconds) +
                std::chrono::nanoseconds(status.modifiedNanoseconds)));
        const std::int64_t hour = status.modifiedSeconds >= 0
                                      ? status.modifiedSeconds / 3600
                                      : (status.modifiedSeconds - 3599) / 3600;
        if (!m_hourZone || hour != m_hour) {
            m_hour = hour;
            m_hourZone.reset();
            // The same offset at both ends of the hour: no change of offset
            // within it (no zone changes twice within an hour).
            const auto start = std::chrono::system_clock::time_point(std::chrono::hours(hour));
            const int offset = m_zone.offsetSeconds(start);
            if (offset == m_zone.offsetSeconds(start + std::chrono::seconds(3599)))
                m_hourZone = TimeZone::fixed(offset);
        }
        return Environment::isoString(when, m_hourZone ? *m_hourZone : m_zone, false);
    }

private:
    const TimeZone& m_zone;
    std::int64_t m_hour = 0;
    std::optional<TimeZone> m_hourZone;
};

/// A folder the last generation of its history recorded with a content
/// hash that the files and folders it listed there do not add up to: some
/// of what the folder held then (the files of a folder of legacy
/// manifests, of a nested history since removed) was vouched for through
/// that hash alone. Where the folder no longer matches it, a file there
/// without a record of its own may be one of those, changed since: it
/// cannot be sealed as original.
struct HashCoveredFolder {
    std::size_t scope = 0;
    MHLHistoryJudgement::HashCoveredFolder recorded;
    /// The folder's content hash now, when the walk computed it in `format`.
    std::optional<std::string> actual;
    /// Files in it (at any depth) that would be sealed as original.
    std::vector<std::string> originals;
};

/// One record a generation set aside made of a file, with the label of
/// that generation ("0002_A001_….mhl (set aside: …)").
struct SetAsideRecord {
    MHLHashFormat format = MHLHashFormat::xxh64;
    std::string value;
    const std::string* generation = nullptr;
};
/// By path relative to the sealed folder. They hold a file that no kept
/// generation records: it must match one of them.
using SetAsideRecords = std::unordered_map<std::string, std::vector<SetAsideRecord>>;

/// Everything one walk shares.
struct Walk {
    MHLHashFormat format;
    /// The sealed folder's patterns: they apply at every depth, so that the
    /// folder hashes of a nested scope's root agree with how a verification
    /// of the sealed folder recomputes them.
    const std::vector<std::string>& ignorePatterns;
    const Environment& environment;
    const PrecomputedHashes& precomputed;
    const SealOptions& options;
    const FileSystemAccess& fs;
    std::stop_token stop;
    std::vector<ScopeSeal>& scopes;
    /// Index into `scopes` by relative path, for the nested scopes' folders.
    std::map<std::string, std::size_t> scopeAt;
    /// Names no manifest can carry; once there is one, files are no longer
    /// read: the seal will be refused, but every such name is listed.
    std::vector<std::string> unwritable;
    /// Files left out by SealOptions::listOnly.
    std::vector<std::string> notListed;
    /// Links met (SealOptions::recordLinks), relative to the sealed folder.
    std::vector<std::string> links;
    /// Files of the histories no generation is written into that do not
    /// match their records there, by scope, relative to it.
    std::map<std::size_t, std::vector<std::string>> unsealedFailed;
    /// Folders whose files the last generation vouched for partly through
    /// their folder hash alone, by path relative to the sealed folder.
    std::map<std::string, HashCoveredFolder> hashCovered;
    /// What generations set aside recorded (see SetAsideRecords); null when
    /// the source vouches for the files.
    const SetAsideRecords* setAsideRecords = nullptr;
    /// Files that match none of them, and the first record's manifest.
    std::vector<std::string> setAsideFailed;
    std::string setAsideFailedIn;
    bool cancelled = false;
    ModificationDates dates{environment.timeZone};

    /// Whether the new generations may list only some files.
    bool listsOnlySome() const { return options.listOnly || options.listOnlyPrecomputed; }
    /// Whether the file at `relative` is one the new generations may list.
    bool listed(const std::string& relative) const {
        if (options.listOnly) return options.listOnly->count(relative) != 0;
        if (options.listOnlyPrecomputed)
            return precomputed.count(relative) != 0 || (options.givenDigests && options.givenDigests(relative));
        return true;
    }

    /// The digests a copier computed for `relative`, if any; `asked` holds
    /// those the caller gave when they are not in the table.
    const MHLHashValues* given(const std::string& relative, std::optional<MHLHashValues>& asked) const {
        if (const auto found = precomputed.find(relative); found != precomputed.end()) return &found->second;
        if (options.givenDigests) asked = options.givenDigests(relative);
        return asked ? &*asked : nullptr;
    }
};

/// The formats a 2.0 file entry may carry; others (xxh32 of legacy
/// histories) are compared but not written.
bool writable(MHLHashFormat format) { return ascMHLv2Formats().count(format) != 0; }

/// `relative` (to the sealed folder) as a path relative to `scope`.
std::string relativeTo(const ScopeSeal& scope, const std::string& relative) {
    return scope.relative.empty() ? relative : relative.substr(scope.relative.size() + 1);
}

/// The last name of a folder's path, also when it ends in "/".
std::string folderName(const std::filesystem::path& folder) {
    const auto normal = folder.lexically_normal();
    return (normal.has_filename() ? normal.filename() : normal.parent_path().filename()).string();
}

bool isInsideAny(const std::string& relative, const std::vector<std::string>& scopes) {
    for (const auto& nested : scopes)
        if (relative.size() > nested.size() && relative.compare(0, nested.size(), nested) == 0 &&
            relative[nested.size()] == '/')
            return true;
    return false;
}

/// One folder the walk reads. With the system's own file system and file
/// reader, through the open folder: each entry's properties and content are
/// looked up by its name alone, not along its path from the root every
/// time, which counts for a card of many small files. Otherwise (the seams
/// of tests) by path.
class Folder {
public:
    Folder(const Walk& walk, const std::filesystem::path& path, bool atRoot)
        : m_walk(walk)
        , m_path(path) {
        if (&walk.fs == &systemFileSystem())
            m_fd =
                openAnyLength(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (atRoot ? 0 : O_NOFOLLOW));
    }
    ~Folder() {
        // The readers read through the descriptor: they are done first.
        m_ahead.reset();
        if (m_fd >= 0) ::close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::filesystem::path entry(const std::string& name) const { return m_path / name; }

    std::error_code status(const std::string& name, FileStatus& out) const {
        if (m_fd < 0) return m_walk.fs.status(entry(name), false, out);
        struct stat record {};
        if (::fstatat(m_fd, name.c_str(), &record, AT_SYMLINK_NOFOLLOW) != 0)
            return {errno, std::system_category()};
        out = fileStatusOf(record);
        return {};
    }

    /// Whether readAhead() was called (whether or not it started readers).
    bool readAheadDecided() const noexcept { return m_readAheadDecided; }

    /// Reads the files of `files` (in walk order, with the formats each is
    /// to be hashed in) ahead of the walk, through the open folder; not
    /// with the seams of tests, which count what is read in turn.
    void readAhead(std::vector<MHLFolderReadAhead::File> files) {
        m_readAheadDecided = true;
        if (m_fd < 0 || m_walk.options.hashFile) return;
        // A file alone is read as soon in its turn, and tells its bytes
        // piece by piece.
        const auto toRead = std::count_if(files.begin(), files.end(), [](const auto& f) { return !f.formats.empty(); });
        if (toRead < 2) return;
        m_ahead.emplace(m_fd, m_path, std::move(files), m_walk.stop,
                        MHLHashAhead::largeFileThreads());
    }

    /// The digests in `formats` of the regular file `name`, which the walk
    /// found as `status`.
    MHLHashValues hash(const std::string& name, const std::vector<MHLHashFormat>& formats, const FileStatus& status) {
        if (m_fd < 0 || m_walk.options.hashFile)
            return hashFileWith(m_walk.options.hashFile, entry(name), formats, m_walk.options.bytesRead);
        if (!m_ahead)
            return MHLMultiHasher::hashFileIn(m_fd, m_path, name, formats, MHLMultiHasher::chunkSize,
                                              m_walk.options.bytesRead);
        auto hashed = m_ahead->hash(name, formats, status);
        if (hashed.stopped) throw SealError::cancelled();
        if (m_walk.options.bytesRead) m_walk.options.bytesRead(static_cast<std::size_t>(hashed.bytes));
        return std::move(hashed.digests);
    }

private:
    const Walk& m_walk;
    const std::filesystem::path& m_path;
    int m_fd = -1;
    std::optional<MHLFolderReadAhead> m_ahead;
    bool m_readAheadDecided = false;
};

/// The formats a file of `scope` is hashed in: the seal's and every one its
/// records hold, sorted by raw value, with those a copy computed already.
struct FileFormats {
    std::vector<MHLHashFormat> needed;
    const MHLHistoryJudgement::References* references = nullptr;
    MHLHashValues given;
    std::vector<MHLHashFormat> missing;
};

FileFormats formatsOf(const Walk& walk, const ScopeSeal& scope, const std::string& relative) {
    static const MHLHistoryJudgement::References none;
    FileFormats formats;
    const PathRecord* record = scope.recordOf(relativeTo(scope, relative));
    formats.references = record ? &record->references : &none;
    formats.needed.push_back(walk.format);
    for (const auto& reference : *formats.references) formats.needed.push_back(reference.format);
    if (formats.needed.size() > 1) formats.needed = sortedByRawValue(std::move(formats.needed));
    // What a generation set aside recorded of a file no kept one records
    // is checked in the same pass, but not written.
    auto read = formats.needed;
    if (formats.references->empty() && walk.setAsideRecords)
        if (const auto found = walk.setAsideRecords->find(relative); found != walk.setAsideRecords->end())
            for (const auto& each : found->second)
                if (std::find(read.begin(), read.end(), each.format) == read.end()) read.push_back(each.format);
    std::optional<MHLHashValues> asked;
    const auto* given = walk.given(relative, asked);
    for (const auto format : read) {
        if (given)
            if (const auto value = given->find(format); value != given->end()) {
                formats.given.emplace(format, value->second);
                continue;
            }
        formats.missing.push_back(format);
    }
    return formats;
}

/// The seal's format, unless a copy computed it: what a file of a scope no
/// generation is written into (or one the seal does not list) is read for.
std::vector<MHLHashFormat> folderFileFormats(const Walk& walk, const std::string& relative) {
    std::optional<MHLHashValues> asked;
    if (const auto* given = walk.given(relative, asked))
        if (given->count(walk.format)) return {};
    return {walk.format};
}

/// A file of a scope no generation is written into: hashed in the seal's
/// format for the folder hashes only.
void hashFolderFile(Walk& walk, Folder& folder, const std::string& relative, const std::string& name,
                    const FileStatus& status, MHLDirectoryHash::Context& context) {
    if (walk.options.progress) walk.options.progress(relative);
    if (!walk.unwritable.empty()) return;
    std::string value;
    std::optional<MHLHashValues> asked;
    if (const auto* given = walk.given(relative, asked))
        if (const auto found = given->find(walk.format); found != given->end()) value = found->second;
    if (value.empty()) value = folder.hash(name, folderFileFormats(walk, relative), status).at(walk.format);
    context.appendFile(name, value);
}

/// A file of a history in the sealed folder that gets no generation (a
/// folder of legacy manifests): hashed for the folder hashes, and compared
/// with its records there, since no new generation can say it changed.
void hashUnsealedFile(Walk& walk, ScopeSeal& scope, Folder& folder, const std::string& relative,
                      const std::string& name, const FileStatus& status, MHLDirectoryHash::Context& context) {
    if (walk.options.progress) walk.options.progress(relative);
    if (!walk.unwritable.empty()) return;
    auto formats = formatsOf(walk, scope, relative);
    MHLHashValues values = std::move(formats.given);
    if (!formats.missing.empty()) values.merge(folder.hash(name, formats.missing, status));
    if (MHLHistoryJudgement::judgeDigests(*formats.references, values).failed())
        walk.unsealedFailed[static_cast<std::size_t>(&scope - walk.scopes.data())].push_back(relativeTo(scope, relative));
    context.appendFile(name, values.at(walk.format));
}

void sealFile(Walk& walk, ScopeSeal& scope, Folder& folder, const std::string& relative,
              const std::string& name, const FileStatus& status,
              MHLDirectoryHash::Context& context) {
    if (walk.options.progress) walk.options.progress(relative);
    if (!walk.unwritable.empty()) return;

    auto own = relativeTo(scope, relative);
    auto formats = formatsOf(walk, scope, relative);
    const auto& references = *formats.references;
    const auto& needed = formats.needed;
    MHLHashValues values = std::move(formats.given);
    if (values.empty())
        values = folder.hash(name, formats.missing, status);
    else if (!formats.missing.empty())
        values.merge(folder.hash(name, formats.missing, status));

    const auto verdict = MHLHistoryJudgement::judgeDigests(references, values);

    if (references.empty() && walk.setAsideRecords)
        if (const auto found = walk.setAsideRecords->find(relative); found != walk.setAsideRecords->end()) {
            const auto matches = std::any_of(found->second.begin(), found->second.end(), [&](const SetAsideRecord& each) {
                const auto value = values.find(each.format);
                return value != values.end() && value->second == each.value;
            });
            if (!matches) {
                if (walk.setAsideFailed.empty()) walk.setAsideFailedIn = *found->second.front().generation;
                walk.setAsideFailed.push_back(relative);
            }
        }

    if (references.empty() && !walk.hashCovered.empty()) {
        const auto index = static_cast<std::size_t>(&scope - walk.scopes.data());
        for (auto slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
            if (const auto folder = walk.hashCovered.find(relative.substr(0, slash));
                folder != walk.hashCovered.end() && folder->second.scope == index)
                folder->second.originals.push_back(relative);
    }

    if (references.empty() && walk.options.beforeOriginal) walk.options.beforeOriginal(relative, values);

    FileEntry entry;
    entry.relativePath = std::move(own);
    entry.size = status.size;
    entry.modificationDate = walk.dates.text(status);
    for (const auto format : needed) {
        if (!writable(format)) continue;
        const auto value = values.find(format);
        if (value == values.end()) continue;
        const auto judged = MHLHistoryJudgement::sealAction(format, references, verdict, !scope.history);
        if (!judged) continue;
        std::string action(*judged);
        if (action == "original")
            ++scope.counts.original;
        else if (action == "verified")
            ++scope.counts.verified;
        else
            ++scope.counts.failed;
        entry.hashes.push_back({format, value->second, std::move(action)});
    }
    if (const auto ownValue = values.find(walk.format); ownValue != values.end())
        context.appendFile(name, ownValue->second);
    const auto hasAction = [&](std::string_view action) {
        return std::any_of(entry.hashes.begin(), entry.hashes.end(),
                           [&](const FileEntry::Hash& hash) { return hash.action == action; });
    };
    if (hasAction("failed"))
        ++scope.counts.filesFailed;
    else if (hasAction("verified"))
        ++scope.counts.filesVerified;
    else
        ++scope.counts.filesOriginal;
    scope.counts.bytes += entry.size;
    scope.append(entry, walk.environment);
}

/// Files from this size up set a folder's files to be read ahead: reading
/// ahead costs a hand-over per file and threads per folder, which a large
/// file's read (a few hundred microseconds from memory at the least) makes
/// small, and a card of small files read in turn does not pay.
constexpr std::int64_t readAheadFromBytes = std::int64_t{1} << 20;

/// Whether the walk leaves out `relative` (of the scope `owner`) by an
/// ignore pattern: the sealed folder's, or its own scope's.
bool leftOut(const Walk& walk, const ScopeSeal& scope, std::size_t owner, const std::string& relative) {
    return MHLHistoryDiscovery::matchesIgnore(relative, walk.ignorePatterns) ||
           (owner != 0 && MHLHistoryDiscovery::matchesIgnore(relativeTo(scope, relative), scope.ignorePatterns));
}

MHLDirectoryHash::DirectoryHashes walkDirectory(Walk& walk, const std::filesystem::path& directory,
                                                const std::string& relativePath,
                                                std::size_t owner) {
    MHLDirectoryHash::Context context(walk.format);
    std::vector<std::string> names;
    // A folder left out would be sealed as empty: a promise the seal
    // cannot keep. It ends the seal instead, as an unreadable file does.
    if (const auto error = walk.fs.listDirectory(directory, relativePath.empty(), names))
        throw MHLDirectoryHash::WalkError::unreadable(directory, error.message());
    MHLTextOrder::sort(names);
    Folder folder(walk, directory, relativePath.empty());
    // From the first large file on, the folder's files are read ahead, in
    // the formats each one is to be hashed in, while the walk takes one
    // after the other. Small files alone are read in their turn: handing
    // them over would cost more than reading them.
    auto readAheadFrom = [&](const std::string& first) {
        const auto& scope = walk.scopes[owner];
        std::vector<MHLFolderReadAhead::File> files;
        for (auto at = std::find(names.begin(), names.end(), first); at != names.end(); ++at) {
            const auto& name = *at;
            const auto relative = relativePath.empty() ? name : relativePath + "/" + name;
            if (name == historyFolderName || walk.scopeAt.count(relative) || leftOut(walk, scope, owner, relative))
                continue;
            const bool sealed = !scope.hashedOnly && walk.listed(relative);
            files.push_back({name, sealed || scope.hashedOnly ? formatsOf(walk, scope, relative).missing
                                                              : folderFileFormats(walk, relative)});
        }
        folder.readAhead(std::move(files));
    };

    for (const auto& name : names) {
        if (walk.stop.stop_requested()) {
            walk.cancelled = true;
            break;
        }
        auto& scope = walk.scopes[owner];
        const auto relative = relativePath.empty() ? name : relativePath + "/" + name;
        if (name == historyFolderName) continue;
        if (leftOut(walk, scope, owner, relative)) {
            // A link an earlier generation named is still one this seal
            // leaves out.
            FileStatus ignored;
            if (walk.options.recordLinks && !scope.hashedOnly && !folder.status(name, ignored) &&
                ignored.kind == FileKind::symlink)
                walk.links.push_back(relative);
            continue;
        }
        FileStatus status;
        if (const auto error = folder.status(name, status))
            throw MHLDirectoryHash::WalkError::unreadable(folder.entry(name), error.message());
        if (status.kind == FileKind::symlink && walk.options.recordLinks && !scope.hashedOnly) {
            walk.links.push_back(relative);
            for (auto& pattern :
                 linkIgnorePatterns(folderName(scope.url), relativeTo(scope, relative)))
                scope.linkPatterns.push_back(std::move(pattern));
        }
        if (status.kind == FileKind::symlink || status.kind == FileKind::other) continue;
        // Names in a scope no generation is written into are not written,
        // nor those of files the seal does not list.
        const bool listed =
            !scope.hashedOnly && (status.kind == FileKind::directory || walk.listed(relative));
        if (listed && !isXMLRepresentable(name)) {
            // Everything below such a folder carries its name too.
            walk.unwritable.push_back(printable(relative));
            continue;
        }
        if (status.kind == FileKind::regular && status.size >= readAheadFromBytes && !folder.readAheadDecided() &&
            walk.unwritable.empty())
            readAheadFrom(name);
        if (status.kind == FileKind::directory) {
            const auto nested = walk.scopeAt.find(relative);
            const std::size_t inner = nested == walk.scopeAt.end() ? owner : nested->second;
            const auto hashes = walkDirectory(walk, folder.entry(name), relative, inner);
            if (walk.cancelled) break;
            if (inner != owner) walk.scopes[inner].root = {hashes.content, hashes.structure};
            if (const auto covered = walk.hashCovered.find(relative);
                covered != walk.hashCovered.end() && covered->second.recorded.format == walk.format)
                covered->second.actual = hashes.content;
            // A nested scope's own folder is recorded by both: as its root
            // there, and as one of the folders of the scope around it.
            auto& recorder = walk.scopes[owner];
            if (!recorder.hashedOnly)
                recorder.append(DirectoryEntry{relativeTo(recorder, relative), walk.dates.text(status),
                                               walk.format, hashes.content, hashes.structure},
                                walk.environment);
            context.appendDirectory(name, hashes.content, hashes.structure);
        } else if (scope.hashedOnly) {
            hashUnsealedFile(walk, scope, folder, relative, name, status, context);
        } else if (!walk.listed(relative)) {
            walk.notListed.push_back(relative);
            hashFolderFile(walk, folder, relative, name, status, context);
        } else {
            sealFile(walk, scope, folder, relative, name, status, context);
        }
    }
    return context.result();
}

bool isLegacy(const MHLHistory& history) {
    return !history.manifests.empty() && history.manifests.front().formatVersion.isLegacy();
}

/// What the file system holds at `path`: for putting a chain file back.
std::optional<std::string> currentContent(const std::filesystem::path& path,
                                          const FileSystemAccess& fs) {
    FileStatus status;
    if (fs.status(path, false, status)) return std::nullopt;
    return readWholeFile(path);
}

/// `path` (relative to `each`) relative to the sealed folder.
std::string fullPath(const ScopeSeal& each, const std::string& path) {
    return each.relative.empty() ? path : each.relative + "/" + path;
}

/// Whether the scope at `inner` lies inside the one at `outer` (relative
/// paths to the sealed folder, "" for it).
bool contains(const std::string& outer, const std::string& inner) {
    if (inner.empty() || inner == outer) return false;
    return outer.empty() || isInsideAny(inner, {outer});
}

void sortPaths(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return MHLTextOrder::less(a, b); });
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

/// A seal, step by step: the histories at, below and above the scope are
/// found and judged (every refusal but the walk's and the writing's comes
/// before a file is read), the scope is walked and its files hashed, and a
/// new generation is written into each history that holds files, all or
/// nothing.
class SealRun {
public:
    SealRun(const std::filesystem::path& scopeURL, MHLHashFormat format, const Environment& environment,
            const PrecomputedHashes& precomputed, std::stop_token stop, const SealOptions& options)
        : m_format(format)
        , m_environment(environment)
        , m_precomputed(precomputed)
        , m_stop(std::move(stop))
        , m_options(options)
        , m_fs(options.fileSystem ? *options.fileSystem : systemFileSystem())
        , m_scope(MHLHistoryDiscovery::standardized(scopeURL))
        , m_scopeName(m_scope.filename().string()) {}

    SealResult run() {
        discover();
        judge();
        refuseBrokenHistories();
        refuseUnaccountedPaths();
        hash();
        checkWalk();
        const auto written = plan();
        write(written);
        return result(written);
    }

private:
    /// The sealed folder's history, if it has a readable one, those nested
    /// in it (outermost first), and those above it; every folder whose
    /// history the seal may write or set aside held; what seals or runs
    /// that never ended left decided on (planSetAside()).
    void discover() {
        m_scopes.clear();
        m_scopes.emplace_back();
        m_scopes[0].url = m_scope;
        m_beside.clear();
        m_histories.clear();
        MHLHistoryDiscovery::MHLDiscovery found;
        try {
            found = MHLHistoryDiscovery::discover(m_scope, m_fs);
        } catch (const MHLDiscoveryError& error) {
            if (error.kind() != MHLDiscoveryError::Kind::noHistories) throw;
        }
        if (!found.problems.empty()) {
            const auto& problem = found.problems.front();
            const auto where = problem.scopeURL.lexically_relative(m_scope).generic_string();
            if (where.empty() || where == "." || where.starts_with(".."))
                throw SealError::unreadableHistory(m_scope, problem.error.what());
            throw SealError::unreadableHistory(m_scope, where, problem.error.what());
        }
        const auto prefix = m_scope.string() + "/";
        MHLHistory* own = nullptr;
        std::vector<std::pair<std::string, MHLHistory*>> nested;
        for (auto& history : found.histories) {
            if (history.scopeURL == m_scope) {
                if (!own) own = &m_histories.emplace_back(std::move(history));
                else m_beside.emplace_back(std::string(), std::move(history));
                continue;
            }
            if (history.scopeURL.string().compare(0, prefix.size(), prefix) != 0) continue;
            auto relative = history.scopeURL.string().substr(prefix.size());
            // A folder's ascmhl history comes before its legacy files; the
            // latter are then files of that history.
            if (std::any_of(nested.begin(), nested.end(), [&](const auto& s) { return s.first == relative; })) {
                m_beside.emplace_back(std::move(relative), std::move(history));
                continue;
            }
            nested.emplace_back(std::move(relative), &m_histories.emplace_back(std::move(history)));
        }
        std::stable_sort(nested.begin(), nested.end(),
                         [](const auto& a, const auto& b) { return MHLTextOrder::less(a.first, b.first); });
        std::vector<MHLHistoryProblem> problems;
        m_enclosing = MHLHistoryJudgement::enclosingHistories(m_scope, m_fs, problems);
        if (!problems.empty())
            throw SealError::enclosingHistoryBroken(m_scope, problems.front().scopeURL, problems.front().error.what());
        std::vector<std::filesystem::path> held{m_scope};
        for (const auto& [relative, history] : nested) held.push_back(history->scopeURL);
        holdFolders(held);
        planSetAside(own, nested);

        // Nothing but a chain file: what it lists cannot be read.
        if (own && !own->manifests.empty()) m_scopes[0].history = own;
        if (!m_scopes[0].history) refuseLeftovers();
        for (const auto& [relative, history] : nested) {
            // A history whose only generations were set aside is none.
            if (history->manifests.empty() && history->chain.empty()) continue;
            ScopeSeal scope;
            scope.relative = relative;
            scope.url = history->scopeURL;
            scope.history = history;
            m_scopes.push_back(std::move(scope));
        }
        // Each nested scope's parent is the nearest scope around it; a
        // history inside a folder of legacy manifests is, like that folder,
        // only hashed.
        for (std::size_t i = 1; i < m_scopes.size(); ++i) {
            std::size_t parent = 0;
            for (std::size_t j = 1; j < i; ++j)
                if (contains(m_scopes[j].relative, m_scopes[i].relative)) parent = j;
            m_scopes[i].parent = parent;
            m_scopes[i].hashedOnly = isLegacy(*m_scopes[i].history) || m_scopes[parent].hashedOnly;
        }
    }

    /// Every folder whose history the seal may write or set aside is held
    /// against other runs until the seal ends: a seal beside a run that
    /// writes there would hash files while they are rewritten, and would
    /// take the generation of that run, still under way, for one a crash
    /// left. A drive that takes no lock is sealed as before.
    void holdFolders(const std::vector<std::filesystem::path>& folders) {
        for (const auto& folder : folders) {
            if (folder == m_scope && m_options.scopeHeld) continue;
            if (!m_held.insert(folder).second) continue;
            auto outcome = FolderHold::take(folder);
            if (auto* held = std::get_if<FolderHold::Held>(&outcome)) m_holds.push_back(std::move(*held));
            else if (const auto* elsewhere = std::get_if<FolderHold::HeldElsewhere>(&outcome))
                throw SealError::heldElsewhere(folder, elsewhere->holder);
        }
    }

    /// A seal cut short (a crash, a kill) between a generation's manifest
    /// and its chain file leaves a generation nothing lists, which every
    /// later seal would refuse as a broken history; one of a run that did
    /// not end well leaves a generation that vouches for a copy nobody
    /// checked. Which of them their notes prove to be such is decided here,
    /// and they are taken out of the histories as read, so that the seal
    /// judges and writes the histories as they will be; they are set aside
    /// on disk only once every refusal is behind (write()). What they
    /// recorded, and what generations set aside before recorded, still
    /// holds the files they name: a standalone seal has no card to copy
    /// from again, and sets such a generation aside rather than leave it to
    /// a run that may never come, but never over a file it would vouch for
    /// blindly.
    void planSetAside(MHLHistory* own, const std::vector<std::pair<std::string, MHLHistory*>>& nested) {
        using MHLGenerationSetAside::Folder;
        m_setAsideFolders.clear();
        m_setAsideFolders.push_back(Folder{m_scope / historyFolderName, own, true});
        for (const auto& [relative, history] : nested)
            if (history->ascmhlURL == history->scopeURL / historyFolderName)  // not loose legacy manifests
                m_setAsideFolders.push_back(Folder{history->ascmhlURL, history, false});
        std::vector<const MHLHistory*> around;
        for (const auto& outer : m_enclosing) around.push_back(&outer);
        m_plan = MHLGenerationSetAside::plan(m_setAsideFolders, around);
        m_warnings.insert(m_warnings.end(), m_plan.leftAlone.begin(), m_plan.leftAlone.end());
        if (!m_options.sourceVouches) {
            for (const auto& [index, manifest] : MHLGenerationSetAside::plannedManifests(m_plan, m_setAsideFolders))
                addSetAsideRecords(m_setAsideFolders[index].ascmhl.parent_path(), *manifest,
                                   fmt::format("{} (set aside: {})", manifest->fileName,
                                               MHLGenerationSetAside::unfinishedReason));
            std::vector<std::filesystem::path> scopes{m_scope};
            for (const auto& [relative, history] : nested) scopes.push_back(history->scopeURL);
            for (const auto& outer : m_enclosing) scopes.push_back(outer.scopeURL);
            for (const auto& scope : scopes)
                for (const auto& path : MHLGenerationSetAside::setAsideManifests(scope)) {
                    try {
                        auto manifest = MHLManifestParser::parseManifest(
                            readWholeFile(path, static_cast<std::uint64_t>(MHLManifestParser::maxFileSize)),
                            path.filename().string());
                        if (manifest.creator.tool != m_environment.toolName) continue;
                        addSetAsideRecords(scope, manifest, fmt::format("{} (set aside earlier)", path.string()));
                    } catch (const std::exception&) {
                        // Not a manifest that can be read: no evidence.
                    }
                }
        }
        MHLGenerationSetAside::takeOut(m_plan, m_setAsideFolders);
    }

    /// What `manifest`, a generation of the history of `scope` set aside,
    /// recorded of files inside the sealed folder, by their path relative
    /// to it.
    void addSetAsideRecords(const std::filesystem::path& scope, const MHLManifest& manifest, std::string label) {
        const auto* named = &m_setAsideLabels.emplace_back(std::move(label));
        std::string within;  // the scope's path relative to the sealed folder, or the sealed folder's to it
        bool inside = true;
        if (scope != m_scope) {
            const auto scopeText = scope.string(), sealed = m_scope.string();
            if (scopeText.starts_with(sealed + "/")) {
                within = scopeText.substr(sealed.size() + 1);
            } else if (sealed.starts_with(scopeText + "/")) {
                within = sealed.substr(scopeText.size() + 1);
                inside = false;
            } else {
                return;
            }
        }
        for (const auto& file : manifest.files) {
            std::string path;
            if (within.empty()) {
                path = file.relativePath;
            } else if (inside) {
                path = within + "/" + file.relativePath;
            } else {
                if (!file.relativePath.starts_with(within + "/")) continue;
                path = file.relativePath.substr(within.size() + 1);
            }
            for (const auto& hash : file.hashes) {
                if (hash.action == std::optional<std::string>("failed") || hash.value.empty()) continue;
                m_setAsideRecords[path].push_back({hash.format, hash.value, named});
            }
        }
    }

    /// No readable history, but files in "ascmhl" that look like one; those
    /// the seal sets aside or removes before it writes do not count.
    void refuseLeftovers() const {
        std::vector<std::string> names;
        m_fs.listDirectory(m_scope / historyFolderName, false, names);
        std::set<std::string> going;
        for (const auto& entry : m_plan.setAside) {
            if (entry.folder != 0) continue;
            going.insert(entry.manifest);
            if (entry.listed && m_setAsideFolders.front().history && m_setAsideFolders.front().history->chain.empty())
                going.insert(std::string(chainFileName));
        }
        const auto leftovers = std::count_if(names.begin(), names.end(), [&](const std::string& name) {
            if (name.rfind("._", 0) == 0) return false;  // AppleDouble files of macOS
            if (going.count(name)) return false;
            auto lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".mhl") == 0) || name == chainFileName;
        });
        if (leftovers != 0)
            throw SealError::unreadableHistory(
                m_scope, fmt::format("{} existing {} in ascmhl/ did not parse into a readable history", leftovers,
                                     leftovers == 1 ? "file" : "files"));
    }

    /// Every history judged as verification judges it, with the records the
    /// histories around it (above the sealed folder, and in it) made of its
    /// files; and the patterns each new generation carries.
    void judge() {
        for (std::size_t i = 0; i < m_scopes.size(); ++i) {
            auto& each = m_scopes[i];
            std::vector<std::string> nested;
            for (const auto& other : m_scopes)
                if (contains(each.relative, other.relative)) nested.push_back(relativeTo(each, other.relative));
            MHLVerifyEngine::InheritedRecords inherited;
            for (const auto& outer : m_enclosing)
                MHLHistoryJudgement::addInheritedRecords(inherited, outer, each.url, nested);
            for (const auto& outer : m_scopes)
                if (outer.history && contains(outer.relative, each.relative))
                    MHLHistoryJudgement::addInheritedRecords(inherited, *outer.history, each.url, nested);
            // Legacy manifests beside a history are judged as they would be
            // without it: their records of its files count as well.
            for (const auto& [relative, beside] : m_beside) {
                if (relative == each.relative) MHLHistoryJudgement::addRecordsBeside(inherited, beside, nested);
                else if (contains(relative, each.relative))
                    MHLHistoryJudgement::addInheritedRecords(inherited, beside, each.url, nested);
            }
            // The caller's reader is for media files; manifests are read as
            // they always are.
            const JudgeOptions judging{{}, &m_fs};
            if (each.history) {
                each.judgement = std::make_unique<HistoryJudgement>(
                    MHLHistoryJudgement::judgeHistory(*each.history, nested, std::move(inherited), judging));
            } else if (!inherited.histories.empty()) {
                // A first seal inside a sealed folder checks what that
                // folder's history recorded here.
                MHLHistory none;
                none.scopeURL = each.url;
                none.ascmhlURL = each.url / historyFolderName;
                each.judgement = std::make_unique<HistoryJudgement>(
                    MHLHistoryJudgement::judgeHistory(none, nested, std::move(inherited), judging));
            }
        }
        const auto extra = callerPatterns();
        for (auto& each : m_scopes) {
            each.ignorePatterns = MHLHistoryJudgement::standardIgnorePatterns();
            if (each.judgement)
                each.ignorePatterns.insert(each.ignorePatterns.end(), each.judgement->ignorePatterns.begin(),
                                           each.judgement->ignorePatterns.end());
            each.ignorePatterns.insert(each.ignorePatterns.end(), extra.begin(), extra.end());
            MHLTextOrder::sortUnique(each.ignorePatterns);
        }
    }

    /// The caller's patterns, less those that would leave out a file a
    /// history records: nothing would check that file from then on, and
    /// every later seal would have to refuse. Such a file stays in the walk
    /// and is compared with its records.
    std::vector<std::string> callerPatterns() const {
        std::vector<std::string> kept;
        for (const auto& pattern : m_options.ignorePatterns) {
            const std::vector<std::string> one{pattern};
            const auto hides = std::any_of(m_scopes.begin(), m_scopes.end(), [&](const ScopeSeal& each) {
                if (!each.judgement) return false;
                return std::any_of(each.judgement->records.begin(), each.judgement->records.end(),
                                   [&](const auto& record) {
                                       return MHLHistoryJudgement::leftOutBy(record.first, one) ||
                                              MHLHistoryJudgement::leftOutBy(fullPath(each, std::string(record.first)), one);
                                   });
            });
            if (!hides) kept.push_back(pattern);
        }
        return kept;
    }

    /// A generation written over a history that fails its own check would
    /// take its changed or missing records as the reference and vouch for
    /// them; so would one that takes the records of a history above it.
    void refuseBrokenHistories() const {
        for (const auto& outer : m_enclosing) {
            const auto judgement =
                MHLHistoryJudgement::judgeHistory(outer, {}, MHLHistoryJudgement::legacyBesideOf(outer, m_fs), {{}, &m_fs});
            if (const auto problem = judgement.historyProblem())
                throw SealError::enclosingHistoryBroken(m_scope, outer.scopeURL, *problem);
        }
        for (std::size_t i = 0; i < m_scopes.size(); ++i) {
            const auto& judgement = m_scopes[i].judgement;
            if (!judgement || judgement->legacy) continue;
            const auto problem = judgement->historyProblem(false);
            if (!problem) continue;
            if (i == 0) throw SealError::historyBroken(m_scope, *problem);
            throw SealError::nestedHistoryBroken(m_scope, m_scopes[i].relative, *problem);
        }
        for (const auto& each : m_scopes) {
            if (each.hashedOnly || !each.judgement) continue;
            const auto label =
                each.relative.empty() ? m_scopeName : fmt::format("{} inside {}", each.relative, m_scopeName);
            if (const auto* reference = each.judgement->failedReference())
                throw SealError::referenceFailed(label, reference->fileName, reference->detail);
        }
    }

    /// Every recorded file, folder and nested history must be there as a
    /// walk sees it (a link is passed over, so a recorded file turned link
    /// is as gone as one turned folder), and each recorded file must be one
    /// its records can check: what verification finds of them before it
    /// reads a file, in every history it would judge.
    void refuseUnaccountedPaths() const {
        using K = MHLHistoryJudgement::PathFinding::Kind;
        MHLScopeLookup lookup(m_scope, m_fs);
        std::map<K, std::vector<MHLHistoryJudgement::PathFinding>> found;
        for (const auto& each : m_scopes) {
            if (!each.judgement) continue;
            for (auto& finding : MHLHistoryJudgement::findingsBeforeReading(
                     *each.judgement, lookup, m_scope, each.relative.empty() ? std::string() : each.relative + "/"))
                found[finding.kind].push_back(std::move(finding));
        }
        auto paths = [&](K kind) {
            std::vector<std::string> list;
            for (const auto& finding : found[kind]) list.push_back(finding.path);
            sortPaths(list);
            return list;
        };
        if (!found[K::unreadable].empty()) {
            auto& unreadable = found[K::unreadable];
            std::sort(unreadable.begin(), unreadable.end(),
                      [](const auto& a, const auto& b) { return MHLTextOrder::less(a.path, b.path); });
            std::vector<std::pair<std::string, std::string>> named;
            for (const auto& finding : unreadable) named.emplace_back(finding.path, finding.detail);
            throw SealError::unreadableFiles(std::move(named));
        }
        if (auto missing = paths(K::missing); !missing.empty()) throw SealError::missingFiles(std::move(missing));
        // Sealed now, such a file would be "original", and the history would
        // vouch for bytes it never checked.
        if (auto unvouched = paths(K::unverifiable); !unvouched.empty())
            throw SealError::unverifiableRecords(std::move(unvouched));
        if (auto conflicting = paths(K::conflicting); !conflicting.empty())
            throw SealError::conflictingRecords(std::move(conflicting));
        if (auto ignored = paths(K::ignored); !ignored.empty()) throw SealError::ignoredRecords(std::move(ignored));
    }

    /// The walk: every file hashed and compared with its records, every
    /// folder's hashes, the entries of each new manifest.
    void hash() {
        if (!isXMLRepresentable(m_scopeName)) throw SealError::unwritableNames({printable(m_scopeName)});
        m_walk = std::make_unique<Walk>(Walk{m_format, m_scopes[0].ignorePatterns, m_environment, m_precomputed,
                                             m_options, m_fs, m_stop, m_scopes, {}});
        auto& walk = *m_walk;
        if (!m_setAsideRecords.empty()) walk.setAsideRecords = &m_setAsideRecords;
        for (std::size_t i = 1; i < m_scopes.size(); ++i) walk.scopeAt.emplace(m_scopes[i].relative, i);
        // A copy's seal lists only the files it has just written from the
        // source: it never vouches for what else a folder holds.
        if (!walk.listsOnlySome())
            for (std::size_t i = 0; i < m_scopes.size(); ++i) {
                const auto& each = m_scopes[i];
                if (each.hashedOnly || !each.history || !each.judgement) continue;
                for (const auto& [path, folder] : each.judgement->hashCovered())
                    walk.hashCovered.emplace(fullPath(each, path), HashCoveredFolder{i, folder, std::nullopt, {}});
            }
        if (!walk.listsOnlySome()) inheritHashCovered(walk);
        const auto root = walkDirectory(walk, m_scope, "", 0);
        m_scopes[0].root = {root.content, root.structure};
        if (const auto covered = walk.hashCovered.find(""); covered != walk.hashCovered.end() &&
                                                            covered->second.recorded.format == walk.format)
            covered->second.actual = root.content;
    }

    /// The folders of each scope that a history around it vouched for
    /// through their hash alone, while it still lists the scope's files: a
    /// first seal inside a sealed folder takes over that history's folder
    /// hashes with its records, which a rewrite of the records cannot reach.
    void inheritHashCovered(Walk& walk) {
        for (std::size_t i = 0; i < m_scopes.size(); ++i) {
            const auto& each = m_scopes[i];
            if (each.hashedOnly) continue;
            std::vector<std::string> nested;
            for (const auto& other : m_scopes)
                if (contains(each.relative, other.relative)) nested.push_back(relativeTo(each, other.relative));
            std::vector<const MHLHistory*> around;
            for (const auto& outer : m_enclosing) around.push_back(&outer);
            for (const auto& outer : m_scopes)
                if (outer.history && contains(outer.relative, each.relative)) around.push_back(&*outer.history);
            for (const auto* outer : around)
                for (auto& [path, folder] : MHLHistoryJudgement::inheritedHashCovered(*outer, each.url, nested)) {
                    auto full = path.empty() ? each.relative : fullPath(each, path);
                    // A folder checked already, by its own history's hash:
                    // this one is checked beside it once the walk is done.
                    if (const auto [at, added] = walk.hashCovered.emplace(full, HashCoveredFolder{i, folder, std::nullopt, {}});
                        !added && at->second.recorded.recorded != folder.recorded)
                        m_alsoCovered.emplace_back(std::move(full), HashCoveredFolder{i, folder, std::nullopt, {}});
                }
        }
    }

    /// What the walk found that ends the seal before anything is written.
    void checkWalk() {
        auto& walk = *m_walk;
        if (walk.cancelled) throw SealError::cancelled();
        if (!walk.unwritable.empty()) throw SealError::unwritableNames(std::move(walk.unwritable));
        if (!walk.setAsideFailed.empty()) {
            sortPaths(walk.setAsideFailed);
            throw SealError::setAsideRecordsFailed(std::move(walk.setAsideFailed), walk.setAsideFailedIn);
        }
        for (auto& [index, failed] : walk.unsealedFailed) {
            sortPaths(failed);
            throw SealError::unsealedFilesFailed(m_scope, m_scopes[index].relative, std::move(failed));
        }
        // A folder whose records do not add up to its hash is vouched for
        // by that hash: once it no longer matches, neither a file there
        // without a record of its own nor one whose record says it is
        // unchanged can be told from one that changed.
        std::vector<std::string> unaccounted;
        bool originals = false;
        for (auto& [full, folder] : m_alsoCovered) {
            const auto same = walk.hashCovered.find(full);
            if (same != walk.hashCovered.end() && same->second.recorded.format == folder.recorded.format)
                folder.actual = same->second.actual;
        }
        auto checked = [&](const std::string& full, HashCoveredFolder& folder) {
            const auto& each = m_scopes[folder.scope];
            const auto format = folder.recorded.format;
            if (!folder.actual) {
                // Recorded in another format than this seal's.
                MHLDirectoryHash::DirectoryTable below;
                const auto own = relativeTo(each, full);
                folder.actual = MHLDirectoryHash::hashDirectory(own.empty() ? each.url : joinScopePath(each.url, own),
                                                               own, each.url, {format}, each.ignorePatterns, {}, below,
                                                               m_stop, m_fs)
                                    .at(format)
                                    .content;
            }
            if (*folder.actual == folder.recorded.recorded) return;
            unaccounted.push_back((full.empty() ? m_scopeName : full) + "/");
            originals = originals || !folder.originals.empty();
        };
        for (auto& [full, folder] : walk.hashCovered) checked(full, folder);
        for (auto& [full, folder] : m_alsoCovered) checked(full, folder);
        sortPaths(unaccounted);
        if (!unaccounted.empty()) throw SealError::unaccountedFolders(std::move(unaccounted), originals);
    }

    /// The histories that get a generation, innermost first, each with its
    /// number and file name.
    std::vector<std::size_t> plan() {
        // A generation goes into every history that holds files now; the
        // sealed folder gets one whenever any of them does, even when all
        // its files lie in nested histories: its folders and references are
        // its own.
        std::vector<std::size_t> written;
        for (std::size_t i = 1; i < m_scopes.size(); ++i)
            if (!m_scopes[i].hashedOnly && m_scopes[i].hasFiles()) written.push_back(i);
        if (!m_scopes[0].hasFiles() && written.empty()) throw SealError::nothingToSeal(m_scope);
        written.insert(written.begin(), 0);
        // The innermost first: a manifest references its nested ones' new
        // generations by their C4 ids.
        const auto depth = [&](std::size_t i) {
            const auto& relative = m_scopes[i].relative;
            return std::count(relative.begin(), relative.end(), '/') + !relative.empty();
        };
        std::stable_sort(written.begin(), written.end(),
                         [&](std::size_t a, std::size_t b) { return depth(a) > depth(b); });

        for (const auto i : written) {
            auto& each = m_scopes[i];
            std::int64_t highest = 0;
            if (each.history) {
                for (const auto& manifest : each.history->manifests) highest = std::max(highest, manifest.sequence);
                for (const auto& entry : each.history->chain) highest = std::max(highest, entry.sequence);
            }
            // The reader bounds every number it accepts, so this cannot
            // overflow; a generation above the bound would be one no reader
            // accepts.
            if (highest >= MHLManifestParser::maxSequenceNumber) throw SealError::generationLimit(each.url, highest);
            each.number = highest + 1;
            each.fileName = generationFileName(each.number, each.url.filename().string(), m_environment.filenameDate);
            FileStatus existing;
            const bool goingAside = std::any_of(m_plan.setAside.begin(), m_plan.setAside.end(), [&](const auto& entry) {
                return entry.manifest == each.fileName && m_setAsideFolders[entry.folder].ascmhl == each.url / historyFolderName;
            });
            if (!goingAside && !m_fs.status(each.url / historyFolderName / each.fileName, false, existing))
                throw SealError::generationExists(each.fileName);
            FileStatus folder;
            if (!m_fs.status(each.url / historyFolderName, false, folder) && folder.kind != FileKind::directory)
                // A link there would carry the history somewhere else.
                throw SealError::writeFailed(fmt::format("{} is not a folder.", (each.url / historyFolderName).string()));
        }
        if (m_stop.stop_requested()) throw SealError::cancelled();
        return written;
    }

    /// The references of history `i`'s new manifest: the new generation of
    /// each history directly inside it, or its newest when it gets none.
    std::vector<MHLManifestReference> nestedReferences(std::size_t i) const {
        const auto& each = m_scopes[i];
        std::vector<MHLManifestReference> references;
        for (std::size_t j = 1; j < m_scopes.size(); ++j) {
            const auto& inner = m_scopes[j];
            if (inner.parent != i || inner.hashedOnly || inner.history->manifests.empty()) continue;
            const auto below = relativeTo(each, inner.relative) + "/" + std::string(historyFolderName) + "/";
            if (!inner.c4.empty()) {
                references.push_back({below + inner.fileName, inner.c4});
                continue;
            }
            const auto& newest = inner.history->manifests.back();
            const auto c4 = hashFileWith(m_options.hashFile, inner.history->ascmhlURL / newest.fileName,
                                         std::vector{MHLHashFormat::c4});
            references.push_back(
                {below + newest.fileName, c4.count(MHLHashFormat::c4) ? c4.at(MHLHashFormat::c4) : std::string()});
        }
        std::sort(references.begin(), references.end(),
                  [](const auto& a, const auto& b) { return MHLTextOrder::less(a.path, b.path); });
        return references;
    }

    /// Written one history after the other; should one fail, those written
    /// before it are taken back, so that a seal leaves all or nothing.
    void write(const std::vector<std::size_t>& written) {
        // Every refusal is behind: what runs that never ended left goes
        // first, as planned, so that the histories are those judged.
        if (!m_plan.setAside.empty() || !m_plan.doneNotes.empty()) {
            try {
                m_setAside = MHLGenerationSetAside::apply(m_plan, m_setAsideFolders, m_warnings);
            } catch (const std::exception& error) {
                throw SealError::writeFailed(
                    fmt::format("{} (setting aside what a run that never ended left; the next seal finishes it)",
                                error.what()));
            }
        }
        for (const auto& folder : m_setAsideFolders) removeInterruptedWrites(folder.ascmhl);
        try {
            for (const auto i : written) writeGeneration(i);
            // The seal has ended well: its generations are kept, unless
            // the run it belongs to has yet to end.
            if (!m_options.keepPendingNotes) {
                auto left = MHLGenerationSetAside::keep(m_done);
                m_warnings.insert(m_warnings.end(), left.begin(), left.end());
            }
        } catch (const std::exception& error) {
            undo();
            if (m_rollBackFailures.empty()) throw;
            // What is left of the seal lies in the histories: said with the
            // failure, or the history looks altered with no word why.
            std::string detail = error.what();
            if (detail.starts_with(writeFailedPrefix)) detail.erase(0, writeFailedPrefix.size());
            throw SealError::writeFailed(fmt::format("{}. Putting the history back as it was failed too: {}", detail,
                                                     fmt::join(m_rollBackFailures, "; ")));
        } catch (...) {
            undo();
            throw;
        }
    }

    void writeGeneration(std::size_t i) {
        auto& each = m_scopes[i];
        const auto references = nestedReferences(i);
        if (!each.linkPatterns.empty()) {
            each.ignorePatterns.insert(each.ignorePatterns.end(), each.linkPatterns.begin(), each.linkPatterns.end());
            MHLTextOrder::sortUnique(each.ignorePatterns);
        }
        const auto frame = manifestFrame(each.root, m_format, each.ignorePatterns, m_environment, references);
        std::vector<std::string_view> manifestText{frame.head};
        manifestText.insert(manifestText.end(), each.entriesText.begin(), each.entriesText.end());
        manifestText.push_back(frame.tail);
        const auto folder = each.url / historyFolderName;
        const auto manifestPath = folder / each.fileName;
        const auto chainPath = folder / chainFileName;
        FileStatus present;
        if (m_fs.status(folder, false, present)) std::filesystem::create_directory(folder); // its error passes on unchanged
        step(WriteStep::folderReady, folder);
        // The chain records the C4 id of the manifest's bytes: taken from
        // the text, while the same text is written and flushed.
        const auto c4Task = [&manifestText] {
            MHLMultiHasher hasher{MHLHashFormat::c4};
            for (const auto piece : manifestText) hasher.update(piece.data(), piece.size());
            return hasher.finalizeValues().at(MHLHashFormat::c4);
        };
        // A thread of its own pays only for a large manifest: a small one
        // is hashed in less time than a thread takes to start.
        std::size_t bytes = 0;
        for (const auto piece : manifestText) bytes += piece.size();
        std::future<std::string> c4;
        try {
            c4 = std::async(bytes < (std::size_t(1) << 20) ? std::launch::deferred : std::launch::async, c4Task);
        } catch (const std::system_error&) {
            c4 = std::async(std::launch::deferred, c4Task); // no thread to be had
        }
        std::optional<std::string> previousChain;
        try {
            previousChain = currentContent(chainPath, m_fs);
            // A new file: nothing to keep of one it replaces.
            AtomicTemporaryFile manifest(manifestPath, 0644);
            for (const auto piece : manifestText) manifest.write(piece);
            manifest.sync();
            each.c4 = c4.get();
            // Noted before the manifest is there, so that a seal cut short
            // before the chain lists it is finished by the next one.
            each.note = MHLGenerationSetAside::notePending(folder, each.fileName, each.c4);
            step(WriteStep::pendingNoted, folder);
            if (const auto error = manifest.placeNew(manifestPath)) {
                if (auto left = MHLGenerationSetAside::clearPending(folder, each.note)) m_warnings.push_back(*left);
                throw FileError(manifestPath, error.value(),
                                fmt::format("Could not write {}: {}", quotedFileName(manifestPath), error.message()));
            }
        } catch (const std::exception& error) {
            throw SealError::writeFailed(error.what());
        }
        step(WriteStep::manifestPlaced, manifestPath);
        try {
            const std::vector<MHLChainEntry> none;
            const auto chain = chainXML(each.history ? each.history->chain : none, {each.number, each.fileName, each.c4});
            const std::string_view pieces[] = {chain};
            // A link where the chain goes is never written through.
            writePiecesAtomically(chainPath, pieces, LinkHandling::refuseLink);
        } catch (const std::exception& error) {
            if (removeManifest(manifestPath))
                if (auto left = MHLGenerationSetAside::clearPending(folder, each.note)) m_warnings.push_back(*left);
            throw SealError::writeFailed(error.what());
        }
        m_done.push_back({manifestPath, each.c4, chainPath, std::move(previousChain), each.note});
        step(WriteStep::chainPlaced, chainPath);
    }

    void step(WriteStep reached, const std::filesystem::path& path) const {
        if (m_options.afterWriteStep) m_options.afterWriteStep(reached, path);
    }

    bool removeManifest(const std::filesystem::path& manifest) {
        std::error_code error;
        std::filesystem::remove(manifest, error);
        if (error) m_rollBackFailures.push_back(fmt::format("{} could not be removed ({})", manifest.string(), error.message()));
        return !error;
    }

    /// The chain first, then the manifest: a crash in between leaves a
    /// generation no chain lists, which the next seal sets aside, never a
    /// chain that lists a manifest that is gone.
    void undo() {
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
            const auto folder = it->manifest.parent_path();
            std::error_code error;
            // Its note is still there: written before the manifest, removed
            // only once every generation is written.
            try {
                if (it->previousChain) {
                    const std::string_view pieces[] = {*it->previousChain};
                    writePiecesAtomically(it->chain, pieces, LinkHandling::refuseLink);
                } else {
                    std::filesystem::remove(it->chain, error);
                }
            } catch (const std::exception& failure) {
                m_rollBackFailures.push_back(
                    fmt::format("{} could not be put back ({})", it->chain.string(), failure.what()));
                continue; // still listed there, so kept, noted for the next seal to set aside
            }
            if (error) {
                m_rollBackFailures.push_back(fmt::format("{} could not be removed ({})", it->chain.string(), error.message()));
                continue;
            }
            // One that stays, unlisted, keeps its note for the next seal.
            if (removeManifest(it->manifest))
                if (auto left = MHLGenerationSetAside::clearPending(folder, it->note)) m_warnings.push_back(*left);
        }
    }

    /// The counts cover every history written: a damaged file in a nested
    /// history is as damaged as one outside it.
    SealResult result(const std::vector<std::size_t>& written) {
        const auto ascmhl = m_scope / historyFolderName;
        SealResult result{ascmhl / m_scopes[0].fileName, ascmhl / chainFileName, m_scopes[0].number, 0, 0, 0,
                          std::move(m_walk->notListed)};
        for (const auto i : written) {
            const auto& counts = m_scopes[i].counts;
            result.originalCount += counts.original;
            result.verifiedCount += counts.verified;
            result.failedCount += counts.failed;
            result.filesOriginal += counts.filesOriginal;
            result.filesVerified += counts.filesVerified;
            result.filesFailed += counts.filesFailed;
            result.bytesSealed += counts.bytes;
        }
        result.filesSealed = result.filesOriginal + result.filesVerified + result.filesFailed;
        result.links = std::move(m_walk->links);
        result.written = std::move(m_done);
        result.setAside = std::move(m_setAside);
        result.warnings = std::move(m_warnings);
        return result;
    }

    using JudgeOptions = MHLHistoryJudgement::JudgeOptions;
    using MHLHistoryProblem = MHLHistoryDiscovery::MHLHistoryProblem;
    using Done = MHLGenerationSetAside::Written;

    MHLHashFormat m_format;
    const Environment& m_environment;
    const PrecomputedHashes& m_precomputed;
    std::stop_token m_stop;
    const SealOptions& m_options;
    const FileSystemAccess& m_fs;
    const std::filesystem::path m_scope;
    const std::string m_scopeName;
    /// The sealed folder first, then the histories nested in it.
    std::vector<ScopeSeal> m_scopes;
    /// The histories above the sealed folder, outermost first.
    std::vector<MHLHistory> m_enclosing;
    /// The folders of legacy manifests that lie beside a history of the
    /// same folder, by that folder's path relative to the sealed one.
    std::vector<std::pair<std::string, MHLHistory>> m_beside;
    /// Folders a history around a scope vouched for through their hash
    /// alone, beside a hash of the same folder the walk checks already.
    std::vector<std::pair<std::string, HashCoveredFolder>> m_alsoCovered;
    std::unique_ptr<Walk> m_walk;
    std::vector<Done> m_done;
    /// What could not be taken back after a failed write.
    std::vector<std::string> m_rollBackFailures;
    /// The folders held against other runs, and which.
    std::set<std::filesystem::path> m_held;
    std::vector<FolderHold::Held> m_holds;
    /// Every history read, where the scopes and the set-aside plan find it.
    std::list<MHLHistory> m_histories;
    /// The history folders whose notes were read, the sealed folder's first,
    /// and what their notes asked for.
    std::vector<MHLGenerationSetAside::Folder> m_setAsideFolders;
    MHLGenerationSetAside::Plan m_plan;
    /// What generations set aside recorded, by path relative to the sealed
    /// folder, and the labels their records point to.
    SetAsideRecords m_setAsideRecords;
    std::deque<std::string> m_setAsideLabels;
    std::vector<MHLGenerationSetAside::SetAsideGeneration> m_setAside;
    std::vector<std::string> m_warnings;
};

} // namespace

Unfinished setAsideUnfinished(const std::filesystem::path& scopeURL) {
    using MHLGenerationSetAside::Folder;
    const auto scope = MHLHistoryDiscovery::standardized(scopeURL);
    std::list<MHLHistory> histories;
    std::vector<Folder> folders{{scope / historyFolderName, nullptr, false}};
    try {
        for (auto& history : MHLHistoryDiscovery::discover(scope).histories) {
            if (history.ascmhlURL != history.scopeURL / historyFolderName) continue; // loose legacy manifests
            if (history.scopeURL == scope) {
                if (!folders.front().history) folders.front().history = &histories.emplace_back(std::move(history));
            } else {
                auto& kept = histories.emplace_back(std::move(history));
                folders.push_back({kept.ascmhlURL, &kept, false});
            }
        }
    } catch (const std::exception&) {
        // No history, or none readable: a note is still looked for in the
        // sealed folder's own.
    }
    std::stable_sort(folders.begin() + 1, folders.end(), [](const Folder& a, const Folder& b) {
        return MHLTextOrder::less(a.ascmhl.string(), b.ascmhl.string());
    });
    std::vector<FolderHold::Outcome> holds;
    for (const auto& folder : folders) {
        struct stat info {};
        if (::lstat(folder.ascmhl.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        // A history inside the caller's folder may be another run's, under way.
        if (folder.ascmhl != scope / historyFolderName) {
            auto& hold = holds.emplace_back(FolderHold::take(folder.ascmhl.parent_path()));
            if (const auto* elsewhere = std::get_if<FolderHold::HeldElsewhere>(&hold))
                throw SealError::heldElsewhere(folder.ascmhl.parent_path(), elsewhere->holder);
        }
        removeInterruptedWrites(folder.ascmhl);
    }
    std::vector<MHLHistoryDiscovery::MHLHistoryProblem> problems;
    const auto enclosing = MHLHistoryJudgement::enclosingHistories(scope, systemFileSystem(), problems);
    std::vector<const MHLHistory*> around;
    for (const auto& outer : enclosing) around.push_back(&outer);
    const auto plan = MHLGenerationSetAside::plan(folders, around);
    Unfinished done;
    done.warnings = plan.leftAlone;
    MHLGenerationSetAside::takeOut(plan, folders);
    done.setAside = MHLGenerationSetAside::apply(plan, folders, done.warnings);
    return done;
}

SealResult seal(const std::filesystem::path& scopeURL, MHLHashFormat format, const Environment& environment,
                const PrecomputedHashes& precomputedHashes, std::stop_token stop, const SealOptions& options) {
    if (std::find(sealableFormats().begin(), sealableFormats().end(), format) == sealableFormats().end())
        throw std::invalid_argument("not a format a generation can be sealed in");
    return SealRun(scopeURL, format, environment, precomputedHashes, std::move(stop), options).run();
}

namespace {

/// `literal` as pattern text after `prefix` (pattern text itself): the
/// characters a reader takes as wildcards or escapes are escaped, white
/// space that would stand at either end of the pattern is put in brackets
/// (readers trim it), and "#" or "!" at its very start, which would read as
/// a comment or a negation, is escaped. Nothing for text no manifest can
/// carry or that ends in white space beyond ASCII.
std::optional<std::string> patternText(std::string_view prefix, std::string_view literal) {
    if (literal.empty() || !isXMLRepresentable(literal)) return std::nullopt;
    // Beyond ASCII, no bracket can stand in for white space in every reader.
    const auto otherSpaceAt = [&](std::size_t at, std::size_t length) {
        static constexpr std::string_view spaces[] = {
            "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
            "\xE2\x81\x9F", "\xE3\x80\x80"};
        const auto piece = literal.substr(at, length);
        if (length == 3 && piece.substr(0, 2) == "\xE2\x80" && static_cast<unsigned char>(piece[2]) <= 0x8A)
            return true; // U+2000 to U+200A
        return std::find(std::begin(spaces), std::end(spaces), piece) != std::end(spaces);
    };
    for (const std::size_t length : {2, 3})
        if (literal.size() >= length && ((prefix.empty() && otherSpaceAt(0, length)) ||
                                         otherSpaceAt(literal.size() - length, length)))
            return std::nullopt;
    const auto asciiSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };

    std::string pattern(prefix);
    std::size_t trailingSpaces = 0;
    while (trailingSpaces < literal.size() && asciiSpace(literal[literal.size() - 1 - trailingSpaces]))
        ++trailingSpaces;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const char c = literal[i];
        if (asciiSpace(c) && (pattern.empty() || i >= literal.size() - trailingSpaces)) {
            pattern += '[';
            pattern += c;
            pattern += ']';
            continue;
        }
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || ((c == '#' || c == '!') && pattern.empty()))
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

} // namespace

std::vector<std::string> linkIgnorePatterns(std::string_view historyFolder, std::string_view relative) {
    std::vector<std::string> patterns;
    if (relative.empty()) return patterns;
    // fnmatch readers match the path relative to the history folder, or its
    // last name: a path with a "/" names that one entry, while a name at the
    // top would also name every deeper entry of the same name, real files
    // among them, which a reader would then never check. Such a link gets
    // no pattern of this kind.
    if (relative.find('/') != std::string_view::npos)
        if (auto own = patternText({}, relative)) patterns.push_back(std::move(*own));
    // Gitignore-style readers match each file's absolute path, where the
    // history's place is unknown: the link is named below a folder of the
    // history's name at any depth. The leading "/" keeps fnmatch readers,
    // whose paths never begin with one, from ever matching it.
    if (!historyFolder.empty() && historyFolder.find('/') == std::string_view::npos) {
        const auto literal = std::string(historyFolder) + "/" + std::string(relative);
        if (auto anywhere = patternText("/**/", literal)) patterns.push_back(std::move(*anywhere));
    }
    return patterns;
}

} // namespace MHLSealEngine
} // namespace reelkit
