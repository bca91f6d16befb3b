#include "mhl/MHLSealEngine.h"

#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLScopePath.h"
#include "mhl/MHLTextOrder.h"
#include "mhl/MHLVerifyEngine.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/FileWalker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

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
    return {Kind::writeFailed, "Could not write the generation: " + detail};
}

SealError SealError::unreadableHistory(const std::filesystem::path& scope, const std::string& detail) {
    return {Kind::unreadableHistory, refusal(scope, detail)};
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

SealError SealError::unaccountedFolders(std::vector<std::string> folders) {
    const auto count = folders.size();
    auto message =
        count == 1
            ? fmt::format("Refusing to seal: the folder {} no longer matches the hash the last generation "
                          "recorded for it, and that generation did not list every file in it: a file there "
                          "without a record of its own cannot be told from a damaged one, and would be "
                          "sealed as original. Resolve the history first.",
                          pathList(folders))
            : fmt::format("Refusing to seal: {} folders no longer match the hashes the last generation "
                          "recorded for them ({}), and that generation did not list every file in them: a "
                          "file there without a record of its own cannot be told from a damaged one, and "
                          "would be sealed as original. Resolve the history first.",
                          count, pathList(folders));
    return {Kind::unaccountedFolders, message, std::move(folders)};
}

SealError SealError::cancelled() {
    return {Kind::cancelled, "Sealing was cancelled; nothing was written."};
}

namespace MHLSealEngine {
namespace {

constexpr std::string_view historyFolderName = "ascmhl";
constexpr std::string_view chainFileName = "ascmhl_chain.xml";

using References = std::unordered_map<std::string, MHLHashValues>;
/// Paths recorded without a usable checksum: true when a record of theirs
/// is damaged, false when every one says "failed".
using Unvouched = std::unordered_map<std::string, bool>;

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
    std::optional<MHLHistory> history;
    /// The nearest scope around this one; none for the sealed folder.
    std::optional<std::size_t> parent;
    /// A folder of legacy manifests inside the sealed folder, or a history
    /// inside such a folder: its files count in the folder hashes only, and
    /// no generation is written into it.
    bool hashedOnly = false;
    /// Written into the manifest; also what the walk leaves out here.
    std::vector<std::string> ignorePatterns;
    /// What this history records of its files (earliest usable record per
    /// format), and where it is silent, what the histories around it
    /// recorded of them before it had one; by path relative to `url`.
    References references;
    /// Paths this history records without a checksum that can be checked.
    Unvouched unvouched;
    /// Patterns naming the links found in this history's folder now
    /// (SealOptions::recordLinks), written beside the inherited ones.
    std::vector<std::string> linkPatterns;
    /// The paths this history records, which must still be there.
    std::vector<std::string> recorded;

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
    MHLHashFormat format = MHLHashFormat::xxh64;
    std::string recorded;
    /// The folder's content hash now, when the walk computed it in `format`.
    std::optional<std::string> actual;
    /// Files in it (at any depth) that would be sealed as original.
    std::vector<std::string> originals;
};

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
    /// Folders whose files the last generation vouched for partly through
    /// their folder hash alone, by path relative to the sealed folder.
    std::map<std::string, HashCoveredFolder> hashCovered;
    bool cancelled = false;
    ModificationDates dates{environment.timeZone};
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

    MHLHashValues hash(const std::string& name, std::span<const MHLHashFormat> formats) const {
        if (m_fd < 0 || m_walk.options.hashFile)
            return hashFileWith(m_walk.options.hashFile, entry(name), formats, m_walk.options.bytesRead);
        return MHLMultiHasher::hashFileIn(m_fd, m_path, name, formats, MHLMultiHasher::chunkSize,
                                          m_walk.options.bytesRead);
    }

private:
    const Walk& m_walk;
    const std::filesystem::path& m_path;
    int m_fd = -1;
};

/// A file of a scope no generation is written into: hashed in the seal's
/// format for the folder hashes only.
void hashFolderFile(Walk& walk, const Folder& folder, const std::string& relative,
                    const std::string& name, MHLDirectoryHash::Context& context) {
    if (walk.options.progress) walk.options.progress(relative);
    if (!walk.unwritable.empty()) return;
    std::string value;
    if (const auto given = walk.precomputed.find(relative); given != walk.precomputed.end())
        if (const auto found = given->second.find(walk.format); found != given->second.end())
            value = found->second;
    if (value.empty()) {
        const std::vector<MHLHashFormat> formats{walk.format};
        value = folder.hash(name, formats).at(walk.format);
    }
    context.appendFile(name, value);
}

void sealFile(Walk& walk, ScopeSeal& scope, const Folder& folder, const std::string& relative,
              const std::string& name, const FileStatus& status,
              MHLDirectoryHash::Context& context) {
    if (walk.options.progress) walk.options.progress(relative);
    if (!walk.unwritable.empty()) return;

    auto own = relativeTo(scope, relative);
    static const MHLHashValues none;
    const auto found = scope.references.find(own);
    const MHLHashValues& references = found == scope.references.end() ? none : found->second;

    std::vector<MHLHashFormat> needed{walk.format};
    for (const auto& [format, value] : references) needed.push_back(format);
    if (needed.size() > 1) needed = sortedByRawValue(std::move(needed));

    MHLHashValues values;
    std::vector<MHLHashFormat> missing;
    const auto given = walk.precomputed.find(relative);
    for (const auto format : needed) {
        if (given != walk.precomputed.end())
            if (const auto value = given->second.find(format); value != given->second.end()) {
                values.emplace(format, value->second);
                continue;
            }
        missing.push_back(format);
    }
    if (missing.size() == needed.size())
        values = folder.hash(name, missing);
    else if (!missing.empty())
        values.merge(folder.hash(name, missing));

    // A recorded format that cannot be written still decides whether the
    // file is vouched for: a changed file must not be sealed as verified.
    bool unwrittenFailed = false;
    bool writtenFailed = false;
    for (const auto& [format, recorded] : references)
        if (const auto value = values.find(format); value != values.end() && value->second != recorded)
            (writable(format) ? writtenFailed : unwrittenFailed) = true;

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
        std::string action;
        if (references.empty()) {
            action = "original";
        } else if (const auto recorded = references.find(format); recorded != references.end()) {
            action = recorded->second == value->second ? "verified" : "failed";
        } else if (writtenFailed) {
            // A new format beside a failed one would vouch for the damaged
            // bytes: a later run checking only the new format would pass
            // them. The failure alone is written.
            continue;
        } else {
            action = unwrittenFailed ? "failed" : "verified";
        }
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
    const Folder folder(walk, directory, relativePath.empty());

    for (const auto& name : names) {
        if (walk.stop.stop_requested()) {
            walk.cancelled = true;
            break;
        }
        auto& scope = walk.scopes[owner];
        const auto relative = relativePath.empty() ? name : relativePath + "/" + name;
        if (name == historyFolderName) continue;
        if (MHLHistoryDiscovery::matchesIgnore(relative, walk.ignorePatterns) ||
            (owner != 0 &&
             MHLHistoryDiscovery::matchesIgnore(relativeTo(scope, relative), scope.ignorePatterns))) {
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
            !scope.hashedOnly && (status.kind == FileKind::directory || !walk.options.listOnly ||
                                  walk.options.listOnly->count(relative));
        if (listed && !isXMLRepresentable(name)) {
            // Everything below such a folder carries its name too.
            walk.unwritable.push_back(printable(relative));
            continue;
        }
        if (status.kind == FileKind::directory) {
            const auto nested = walk.scopeAt.find(relative);
            const std::size_t inner = nested == walk.scopeAt.end() ? owner : nested->second;
            const auto hashes = walkDirectory(walk, folder.entry(name), relative, inner);
            if (walk.cancelled) break;
            if (inner != owner) walk.scopes[inner].root = {hashes.content, hashes.structure};
            if (const auto covered = walk.hashCovered.find(relative);
                covered != walk.hashCovered.end() && covered->second.format == walk.format)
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
            hashFolderFile(walk, folder, relative, name, context);
        } else if (walk.options.listOnly && !walk.options.listOnly->count(relative)) {
            walk.notListed.push_back(relative);
            hashFolderFile(walk, folder, relative, name, context);
        } else {
            sealFile(walk, scope, folder, relative, name, status, context);
        }
    }
    return context.result();
}

/// Why a history fails its own chain check, or nothing when it passes.
/// With `ownHistory`, a history without a chain file, and chain entries
/// whose manifests are gone, pass: the new chain lists the new generation
/// and carries the old entries over, so what verification reports of them
/// stays to be seen.
std::optional<std::string> chainProblem(const MHLHistory& history, bool ownHistory = false) {
    if (!history.chainFileExists) {
        if (ownHistory) return std::nullopt;
        return std::string("its chain file is missing");
    }
    for (const auto& issue : MHLVerifyEngine::chainIssues(history)) {
        using I = MHLVerifyEngine::ChainIssue::Kind;
        if (ownHistory && (issue.kind == I::manifestMissing || issue.kind == I::sequenceGap)) continue;
        return issue.message();
    }
    const auto index = MHLVerifyEngine::chainIndex(history);
    for (const auto& manifest : history.manifests) {
        const auto status = MHLVerifyEngine::chainStatus(manifest, history, index);
        using K = MHLVerifyEngine::ChainStatus::Kind;
        switch (status.kind) {
        case K::verified: break;
        case K::failed:
            // The bytes or the checksum: which of them changed, the chain
            // cannot tell.
            return fmt::format("{} does not match its {} in the chain file: one of them was modified "
                               "after it was sealed",
                               manifest.fileName, toString(status.format));
        case K::manifestUnreadable: return manifest.fileName + ": " + status.message;
        case K::notInChain: return manifest.fileName + " is not in its chain file";
        case K::noChainFile: return std::string("its chain file is missing");
        case K::unsupported: return manifest.fileName + " has no checksum in its chain file";
        }
    }
    return std::nullopt;
}

bool isLegacy(const MHLHistory& history) {
    return !history.manifests.empty() && history.manifests.front().formatVersion.isLegacy();
}

/// The ignore patterns of every generation of `history`, and the references
/// and recorded paths its generations give (earliest usable record per
/// format; a renamed file's records follow it to its new path). Paths
/// recorded without any usable checksum go to `unvouched`, marked true when
/// a record of theirs is damaged (empty, or no digest of its format) rather
/// than only "failed".
void readRecords(const MHLHistory& history, std::vector<std::string>& ignorePatterns,
                 References& references, Unvouched& unvouched) {
    Unvouched seen;  // every recorded path: whether a record of it is damaged
    for (const auto& manifest : history.manifests) {
        ignorePatterns.insert(ignorePatterns.end(), manifest.ignorePatterns.begin(),
                              manifest.ignorePatterns.end());
        for (const auto& file : manifest.files) {
            if (file.previousPath && *file.previousPath != file.relativePath) {
                if (auto old = references.find(*file.previousPath); old != references.end()) {
                    auto moved = std::move(old->second);
                    references.erase(old);
                    references[file.relativePath].merge(moved);
                }
                if (auto old = seen.find(*file.previousPath); old != seen.end()) {
                    const bool damaged = old->second;
                    seen.erase(old);
                    seen[file.relativePath] |= damaged;
                }
            }
            bool& damaged = seen[file.relativePath];
            if (!file.unusableHashNames.empty()) damaged = true;
            for (const auto& record : file.hashes) {
                if (record.action == std::optional<std::string>("failed")) continue;
                if (isWellFormedDigest(record.format, record.value))
                    references[file.relativePath].emplace(record.format, record.value);
                else
                    damaged = true;
            }
        }
    }
    for (const auto& [path, damaged] : seen)
        if (!references.count(path)) unvouched[path] |= damaged;
}

/// The folders `manifest` records whose content hash its own entries do
/// not add up to (HashCoveredFolder), by path relative to its scope. A
/// folder whose children it lists without the hash's format is passed
/// over: nothing can be told of it.
std::map<std::string, HashCoveredFolder> hashCoveredFolders(const MHLManifest& manifest) {
    std::map<std::string, HashCoveredFolder> covered;
    if (manifest.directories.empty()) return covered;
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
    for (const auto& directory : manifest.directories)
        folders[parentOf(trimmed(directory.relativePath))].push_back(&directory);

    for (const auto& directory : manifest.directories) {
        const auto path = trimmed(directory.relativePath);
        if (path.empty()) continue;
        const MHLHashRecord* recorded = nullptr;
        for (const auto& record : directory.contentHashes)
            if (record.action != std::optional<std::string>("failed") &&
                isWellFormedDigest(record.format, record.value)) {
                recorded = &record;
                break;
            }
        if (!recorded) continue;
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
            continue;
        covered.emplace(path, HashCoveredFolder{0, recorded->format, recorded->value, std::nullopt, {}});
    }
    return covered;
}

/// What the file system holds at `path`: for putting a chain file back.
std::optional<std::string> currentContent(const std::filesystem::path& path,
                                          const FileSystemAccess& fs) {
    FileStatus status;
    if (fs.status(path, false, status)) return std::nullopt;
    return readWholeFile(path);
}

} // namespace

SealResult seal(const std::filesystem::path& scopeURL, MHLHashFormat format,
                const Environment& environment, const PrecomputedHashes& precomputedHashes,
                std::stop_token stop, const SealOptions& options) {
    if (std::find(sealableFormats().begin(), sealableFormats().end(), format) == sealableFormats().end())
        throw std::invalid_argument("not a format a generation can be sealed in");
    const auto& fs = options.fileSystem ? *options.fileSystem : systemFileSystem();
    const auto scope = MHLHistoryDiscovery::standardized(scopeURL);
    const auto ascmhl = scope / historyFolderName;
    const std::string scopeName = scope.filename().string();

    // The sealed folder's history, if it has a readable one, and those
    // nested in it, outermost first.
    std::vector<ScopeSeal> scopes(1);
    scopes[0].url = scope;
    try {
        const auto prefix = scope.string() + "/";
        for (auto& found : MHLHistoryDiscovery::discoverHistories(scope, fs)) {
            if (found.scopeURL == scope) {
                if (!scopes[0].history) scopes[0].history = std::move(found);
            } else if (found.scopeURL.string().compare(0, prefix.size(), prefix) == 0) {
                auto relative = found.scopeURL.string().substr(prefix.size());
                // A folder's ascmhl history comes before its legacy files;
                // the latter are then files of that history.
                if (std::any_of(scopes.begin(), scopes.end(),
                                [&](const auto& s) { return s.relative == relative; }))
                    continue;
                ScopeSeal nested;
                nested.relative = std::move(relative);
                nested.url = found.scopeURL;
                nested.history = std::move(found);
                scopes.push_back(std::move(nested));
            }
        }
    } catch (const MHLDiscoveryError& error) {
        if (error.kind() != MHLDiscoveryError::Kind::noHistories)
            throw SealError::unreadableHistory(scope, error.what());
    }
    if (!scopes[0].history) {
        std::vector<std::string> names;
        fs.listDirectory(ascmhl, false, names);
        const auto leftovers = std::count_if(names.begin(), names.end(), [](const std::string& name) {
            if (name.rfind("._", 0) == 0) return false;  // AppleDouble files of macOS
            auto lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".mhl") == 0) ||
                   name == chainFileName;
        });
        if (leftovers != 0)
            throw SealError::unreadableHistory(
                scope, fmt::format("{} existing {} in ascmhl/ did not parse into a readable history",
                                   leftovers, leftovers == 1 ? "file" : "files"));
    }
    std::stable_sort(scopes.begin() + 1, scopes.end(), [](const auto& a, const auto& b) {
        return MHLTextOrder::less(a.relative, b.relative);
    });

    // Each nested scope's parent is the nearest scope around it; a history
    // inside a folder of legacy manifests is, like that folder, only hashed.
    for (std::size_t i = 1; i < scopes.size(); ++i) {
        std::size_t parent = 0;
        for (std::size_t j = 1; j < i; ++j)
            if (isInsideAny(scopes[i].relative, {scopes[j].relative})) parent = j;
        scopes[i].parent = parent;
        scopes[i].hashedOnly = isLegacy(*scopes[i].history) || scopes[parent].hashedOnly;
    }

    // Ignore patterns and references from every earlier generation.
    for (auto& each : scopes) {
        each.ignorePatterns = {".DS_Store", "ascmhl", "ascmhl/"};
        if (each.history)
            readRecords(*each.history, each.ignorePatterns, each.references, each.unvouched);
        // Legacy manifests stay where they are, and verification goes on
        // judging their records as a scope of their own: what they record
        // without a usable checksum stays in sight whatever is sealed.
        if (each.history && isLegacy(*each.history)) each.unvouched.clear();
        each.ignorePatterns.insert(each.ignorePatterns.end(), options.ignorePatterns.begin(),
                                   options.ignorePatterns.end());
        MHLTextOrder::sortUnique(each.ignorePatterns);
    }

    // The sealed folder's own history must pass its chain check: a
    // generation written over a manifest changed after it was sealed would
    // take the changed records as its reference and vouch for them.
    if (scopes[0].history && !isLegacy(*scopes[0].history))
        if (const auto problem = chainProblem(*scopes[0].history, true))
            throw SealError::historyBroken(scope, *problem);

    // Every nested history must pass its own chain check.
    for (std::size_t i = 1; i < scopes.size(); ++i)
        if (!isLegacy(*scopes[i].history))
            if (const auto problem = chainProblem(*scopes[i].history))
                throw SealError::nestedHistoryBroken(scope, scopes[i].relative, *problem);

    // A record a scope made of a file that now lies in a nested scope is
    // that scope's to check the file against where its own history is
    // silent, outermost record first; it is no longer the outer scope's.
    auto innermost = [&](const std::string& relative) {
        std::size_t found = 0;
        for (std::size_t i = 1; i < scopes.size(); ++i)
            if (isInsideAny(relative, {scopes[i].relative})) found = i;
        return found;
    };
    auto fullPath = [](const ScopeSeal& each, const std::string& path) {
        return each.relative.empty() ? path : each.relative + "/" + path;
    };
    {
        std::vector<References> inherited(scopes.size());
        std::vector<Unvouched> inheritedUnvouched(scopes.size());
        for (std::size_t i = 0; i < scopes.size(); ++i) {
            for (auto it = scopes[i].references.begin(); it != scopes[i].references.end();) {
                const auto full = fullPath(scopes[i], it->first);
                const auto owner = innermost(full);
                if (owner == i) {
                    ++it;
                    continue;
                }
                auto& target = inherited[owner][relativeTo(scopes[owner], full)];
                for (const auto& [recordFormat, value] : it->second)
                    target.emplace(recordFormat, value);
                it = scopes[i].references.erase(it);
            }
            for (auto it = scopes[i].unvouched.begin(); it != scopes[i].unvouched.end();) {
                const auto full = fullPath(scopes[i], it->first);
                const auto owner = innermost(full);
                if (owner == i) {
                    ++it;
                    continue;
                }
                inheritedUnvouched[owner][relativeTo(scopes[owner], full)] |= it->second;
                it = scopes[i].unvouched.erase(it);
            }
        }
        for (std::size_t i = 0; i < scopes.size(); ++i) {
            for (auto& [path, values] : inherited[i])
                scopes[i].references.try_emplace(path, std::move(values));
            for (const auto& [path, damaged] : inheritedUnvouched[i]) scopes[i].unvouched[path] |= damaged;
            // A usable record, whichever history made it, vouches for the path.
            std::erase_if(scopes[i].unvouched,
                          [&](const auto& entry) { return scopes[i].references.count(entry.first) != 0; });
            for (const auto& [path, formats] : scopes[i].references) scopes[i].recorded.push_back(path);
            // A damaged record is a record: its file must be there, and be
            // checked. One recorded only as failed may be gone.
            for (const auto& [path, damaged] : scopes[i].unvouched)
                if (damaged) scopes[i].recorded.push_back(path);
        }
    }

    // What the histories record must still be there as a walk sees it: each
    // recorded file a regular file (a link is passed over by the walk, so
    // it is as gone as a folder in the file's place), each folder the last
    // generation recorded a folder, each nested history a generation
    // referenced. Looked at without following links, also on the way.
    MHLScopeLookup lookup(scope, fs);
    std::vector<std::string> missingFiles, missingFolders, missingHistories;
    std::vector<std::string> unvouchedFiles;
    for (const auto& each : scopes) {
        if (each.hashedOnly) continue;
        for (const auto& path : each.recorded)
            if (lookup.kindAt(fullPath(each, path)) != FileKind::regular)
                missingFiles.push_back(fullPath(each, path));
        for (const auto& [path, damaged] : each.unvouched)
            if (lookup.kindAt(fullPath(each, path)) == FileKind::regular)
                unvouchedFiles.push_back(fullPath(each, path));
        if (!each.history || isLegacy(*each.history) || each.history->manifests.empty()) continue;
        // A folder inside a nested history is that history's to judge, as
        // verification has it.
        const auto index = static_cast<std::size_t>(&each - scopes.data());
        for (const auto& directory : each.history->manifests.back().directories) {
            auto path = directory.relativePath;
            while (!path.empty() && path.back() == '/') path.pop_back();
            if (path.empty()) continue;
            const auto full = fullPath(each, path);
            if (innermost(full) == index && lookup.kindAt(full) != FileKind::directory)
                missingFolders.push_back(full + "/");
        }
        const auto label =
            each.relative.empty() ? scopeName : fmt::format("{} inside {}", each.relative, scopeName);
        for (const auto& issue : MHLVerifyEngine::referenceIssues(*each.history, {}, &fs)) {
            using I = MHLVerifyEngine::ChainIssue::Kind;
            if (issue.kind == I::referenceFailed)
                throw SealError::referenceFailed(label, issue.fileName, issue.detail);
            if (issue.kind == I::referenceMissing) missingHistories.push_back(fullPath(each, issue.fileName));
        }
    }
    // A missing folder is named when nothing recorded inside it is, a
    // missing nested history when its folder is not.
    auto below = [](const std::string& path, const std::vector<std::string>& folders) {
        return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
            return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
        });
    };
    std::vector<std::string> missing = missingFiles;
    std::vector<std::string> named;
    for (const auto& folder : missingFolders)
        if (std::none_of(missingFiles.begin(), missingFiles.end(),
                         [&](const std::string& file) { return below(file, {folder}); }))
            named.push_back(folder);
    missing.insert(missing.end(), named.begin(), named.end());
    for (const auto& history : missingHistories)
        if (!below(history, missingFolders)) missing.push_back(history);
    std::sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) { return MHLTextOrder::less(a, b); });
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    if (!missing.empty()) throw SealError::missingFiles(std::move(missing));
    // Sealed now, such a file would be "original", and the history would
    // vouch for bytes it never checked.
    if (!unvouchedFiles.empty()) {
        std::sort(unvouchedFiles.begin(), unvouchedFiles.end(),
                  [](const auto& a, const auto& b) { return MHLTextOrder::less(a, b); });
        throw SealError::unverifiableRecords(std::move(unvouchedFiles));
    }
    if (!isXMLRepresentable(scopeName)) throw SealError::unwritableNames({printable(scopeName)});

    Walk walk{
        format, scopes[0].ignorePatterns, environment, precomputedHashes, options, fs, stop, scopes,
        {}};
    for (std::size_t i = 1; i < scopes.size(); ++i)
        walk.scopeAt.emplace(scopes[i].relative, i);
    // A copy's seal lists only the files it has just written from the
    // source: it never vouches for what else a folder holds.
    if (!options.listOnly)
        for (std::size_t i = 0; i < scopes.size(); ++i) {
            const auto& each = scopes[i];
            if (each.hashedOnly || !each.history || isLegacy(*each.history) || each.history->manifests.empty())
                continue;
            for (auto& [path, folder] : hashCoveredFolders(each.history->manifests.back())) {
                const auto full = fullPath(each, path);
                if (innermost(full) != i || walk.scopeAt.count(full)) continue;
                folder.scope = i;
                walk.hashCovered.emplace(full, std::move(folder));
            }
        }
    {
        const auto root = walkDirectory(walk, scope, "", 0);
        scopes[0].root = {root.content, root.structure};
    }
    if (walk.cancelled) throw SealError::cancelled();
    if (!walk.unwritable.empty()) throw SealError::unwritableNames(std::move(walk.unwritable));
    {
        std::vector<std::string> unaccounted;
        for (auto& [full, folder] : walk.hashCovered) {
            if (folder.originals.empty()) continue;
            const auto& each = scopes[folder.scope];
            if (!folder.actual) {
                // Recorded in another format than this seal's.
                MHLDirectoryHash::DirectoryTable below;
                const auto own = relativeTo(each, full);
                folder.actual = MHLDirectoryHash::hashDirectory(joinScopePath(each.url, own), own, each.url,
                                                               {folder.format}, each.ignorePatterns, {},
                                                               below, stop, fs)
                                    .at(folder.format)
                                    .content;
            }
            if (*folder.actual != folder.recorded) unaccounted.push_back(full + "/");
        }
        if (!unaccounted.empty()) throw SealError::unaccountedFolders(std::move(unaccounted));
    }

    // A generation goes into every history that holds files now; the
    // sealed folder gets one whenever any of them does, even when all its
    // files lie in nested histories: its folders and references are its own.
    std::vector<std::size_t> written;
    for (std::size_t i = 1; i < scopes.size(); ++i)
        if (!scopes[i].hashedOnly && scopes[i].hasFiles()) written.push_back(i);
    if (!scopes[0].hasFiles() && written.empty()) throw SealError::nothingToSeal(scope);
    written.insert(written.begin(), 0);
    // The innermost first: a manifest references its nested ones' new
    // generations by their C4 ids.
    std::stable_sort(written.begin(), written.end(), [&](std::size_t a, std::size_t b) {
        return std::count(scopes[a].relative.begin(), scopes[a].relative.end(), '/') +
                   !scopes[a].relative.empty() >
               std::count(scopes[b].relative.begin(), scopes[b].relative.end(), '/') +
                   !scopes[b].relative.empty();
    });

    for (const auto i : written) {
        auto& each = scopes[i];
        std::int64_t highest = 0;
        if (each.history) {
            for (const auto& manifest : each.history->manifests)
                highest = std::max(highest, manifest.sequence);
            for (const auto& entry : each.history->chain)
                highest = std::max(highest, entry.sequence);
        }
        // The reader bounds every number it accepts, so this cannot
        // overflow; a generation above the bound would be one no reader
        // accepts.
        if (highest >= MHLManifestParser::maxSequenceNumber)
            throw SealError::generationLimit(each.url, highest);
        each.number = highest + 1;
        each.fileName =
            generationFileName(each.number, each.url.filename().string(), environment.filenameDate);
        FileStatus existing;
        if (!fs.status(each.url / historyFolderName / each.fileName, false, existing))
            throw SealError::generationExists(each.fileName);
        FileStatus folder;
        if (!fs.status(each.url / historyFolderName, false, folder) &&
            folder.kind != FileKind::directory)
            // A link there would carry the history somewhere else.
            throw SealError::writeFailed(
                fmt::format("{} is not a folder.", (each.url / historyFolderName).string()));
    }
    if (stop.stop_requested()) throw SealError::cancelled();

    // Written one history after the other; should one fail, those written
    // before it are taken back, so that a seal leaves all or nothing.
    struct Done {
        std::filesystem::path manifest;
        std::filesystem::path chain;
        std::optional<std::string> previousChain;
    };
    std::vector<Done> done;
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code ignored;
            std::filesystem::remove(it->manifest, ignored);
            try {
                if (it->previousChain)
                    writeFileAtomically(it->chain, *it->previousChain);
                else
                    std::filesystem::remove(it->chain, ignored);
            } catch (const std::exception&) {
            }
        }
    };
    for (const auto i : written) {
        auto& each = scopes[i];
        std::vector<MHLManifestReference> references;
        for (std::size_t j = 1; j < scopes.size(); ++j) {
            const auto& inner = scopes[j];
            if (inner.parent != i || inner.hashedOnly || inner.history->manifests.empty()) continue;
            const auto below =
                relativeTo(each, inner.relative) + "/" + std::string(historyFolderName) + "/";
            if (!inner.c4.empty()) {
                references.push_back({below + inner.fileName, inner.c4});
                continue;
            }
            // Not sealed now (it holds no files): its newest generation.
            const auto& newest = inner.history->manifests.back();
            try {
                const auto c4 =
                    hashFileWith(options.hashFile, inner.history->ascmhlURL / newest.fileName,
                                 std::vector{MHLHashFormat::c4});
                references.push_back({below + newest.fileName, c4.count(MHLHashFormat::c4)
                                                                   ? c4.at(MHLHashFormat::c4)
                                                                   : std::string()});
            } catch (...) {
                undo();
                throw;
            }
        }
        std::sort(references.begin(), references.end(),
                  [](const auto& a, const auto& b) { return MHLTextOrder::less(a.path, b.path); });

        if (!each.linkPatterns.empty()) {
            each.ignorePatterns.insert(each.ignorePatterns.end(), each.linkPatterns.begin(),
                                       each.linkPatterns.end());
            MHLTextOrder::sortUnique(each.ignorePatterns);
        }
        const auto frame = manifestFrame(each.root, format, each.ignorePatterns, environment, references);
        std::vector<std::string_view> manifestText{frame.head};
        manifestText.insert(manifestText.end(), each.entriesText.begin(), each.entriesText.end());
        manifestText.push_back(frame.tail);
        const auto folder = each.url / historyFolderName;
        const auto manifestPath = folder / each.fileName;
        const auto chainPath = folder / chainFileName;
        FileStatus present;
        if (fs.status(folder, false, present)) {
            try {
                std::filesystem::create_directory(folder); // its error passes on unchanged
            } catch (...) {
                undo();
                throw;
            }
        }
        // The chain records the C4 id of the manifest's bytes: taken from
        // the text, while the same text is written and flushed.
        const auto c4Task = [&manifestText] {
            MHLMultiHasher hasher{MHLHashFormat::c4};
            for (const auto piece : manifestText) hasher.update(piece.data(), piece.size());
            return hasher.finalizeValues().at(MHLHashFormat::c4);
        };
        std::future<std::string> c4;
        try {
            c4 = std::async(std::launch::async, c4Task);
        } catch (const std::system_error&) {
            c4 = std::async(std::launch::deferred, c4Task); // no thread to be had
        }
        std::optional<std::string> previousChain;
        try {
            previousChain = currentContent(chainPath, fs);
            writePiecesAtomically(manifestPath, manifestText);
        } catch (const std::exception& error) {
            undo();
            throw SealError::writeFailed(error.what());
        }
        try {
            each.c4 = c4.get();
            const std::vector<MHLChainEntry> none;
            writeFileAtomically(chainPath, chainXML(each.history ? each.history->chain : none,
                                                    {each.number, each.fileName, each.c4}));
        } catch (const std::exception& error) {
            std::error_code ignored;
            std::filesystem::remove(manifestPath, ignored);
            undo();
            throw SealError::writeFailed(error.what());
        }
        done.push_back({manifestPath, chainPath, std::move(previousChain)});
    }

    // The counts cover every history written: a damaged file in a nested
    // history is as damaged as one outside it.
    SealResult result{
        ascmhl / scopes[0].fileName, ascmhl / chainFileName, scopes[0].number, 0, 0, 0,
        std::move(walk.notListed)};
    for (const auto i : written) {
        result.originalCount += scopes[i].counts.original;
        result.verifiedCount += scopes[i].counts.verified;
        result.failedCount += scopes[i].counts.failed;
        result.filesOriginal += scopes[i].counts.filesOriginal;
        result.filesVerified += scopes[i].counts.filesVerified;
        result.filesFailed += scopes[i].counts.filesFailed;
        result.bytesSealed += scopes[i].counts.bytes;
    }
    result.filesSealed = result.filesOriginal + result.filesVerified + result.filesFailed;
    result.links = std::move(walk.links);
    return result;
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
