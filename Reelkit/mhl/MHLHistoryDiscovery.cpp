/*
 * Finds the MHL histories below a folder, and separately lists the files that a history's scope
 * holds. discover() gathers ascmhl folders and stray *.mhl files in one walk, passes the folders
 * to readHistoryFolder() and the strays to legacyHistories(), and sorts the results by scope. A
 * history folder that cannot be read becomes a problem beside the histories that could;
 * discoverHistories() throws the first such problem instead. walkFilesOnDisk() reports the files
 * under a scope after leaving out nested scopes, excluded names and ignored paths, and
 * filesOnDisk() collects them into a map.
 */
#include "mhl/MHLHistoryDiscovery.h"

#include "mhl/MHLManifestParser.h"
#include "platform/FileWalker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

namespace reelkit {

MHLDiscoveryError MHLDiscoveryError::noHistories(std::filesystem::path folder) {
    // The message is composed before the path is moved into the error, for a moved-from path no
    // longer holds its text. The factories below keep the same order.
    auto message = fmt::format("No MHL manifest found under {}.", folder.string());
    return {Kind::noHistories, std::move(folder), {}, message};
}

MHLDiscoveryError MHLDiscoveryError::manifestUnreadable(std::filesystem::path file,
                                                        std::string underlying) {
    auto message = fmt::format("{}: {}", file.filename().string(), underlying);
    return {Kind::manifestUnreadable, std::move(file), std::move(underlying), message};
}

MHLDiscoveryError MHLDiscoveryError::legacyManifestInHistory(std::filesystem::path file,
                                                             std::string version) {
    auto message = fmt::format(
        "{} is a {} manifest inside an ascmhl folder, which may only contain ASC MHL 2.0 "
        "generations. Move it out of ascmhl/ \u2014 it will still be read as a legacy manifest "
        "from there.",
        file.filename().string(), version);
    return {Kind::legacyManifestInHistory, std::move(file), std::move(version), message};
}

namespace MHLHistoryDiscovery {
namespace {

constexpr std::string_view historyFolderName = "ascmhl";
constexpr std::string_view chainFileName = "ascmhl_chain.xml";

/// AppleDouble files ("._NAME") that macOS leaves beside every file on
/// exFAT and SMB volumes carry Finder data, never a manifest.
bool isAppleDouble(std::string_view name) { return name.rfind("._", 0) == 0; }

/// Whether the name's extension is ".mhl" in any case (a name that only
/// begins with a dot has none).
bool hasManifestExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    // Four characters from the last dot to the end are the dot and three letters: in "0001_A.MHL"
    // the dot is at 6 of 10, and 10 - 6 = 4. A dot at 0, as in ".mhl", is refused.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
    return std::equal(
        name.begin() + static_cast<std::ptrdiff_t>(dot), name.end(), ".mhl",
        [](char c, char lower) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

std::string tooLarge(std::int64_t size) { return MHLManifestParser::tooLargeReason(size); }

/// The whole content of a regular file. Links and special files are
/// refused: a link planted in a history folder must not make discovery read
/// a device or a file elsewhere. Returns the system's reason on failure.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::string& out) {
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting on a pipe
    // that has no writer. The kind is then asked of the open descriptor, so it belongs to the very
    // file that is read, even if the name is given to another file meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st {};
    std::optional<std::string> problem;
    if (::fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        problem = "not a regular file";
    } else if (st.st_size > MHLManifestParser::maxFileSize) {
        problem = tooLarge(st.st_size);
    } else {
        // Callers pass the same string for file after file, so the old content has to go. After a
        // failure `out` may hold the previous file or a part of this one and must not be used.
        out.clear();
        out.reserve(static_cast<std::size_t>(st.st_size));
        // Read in pieces, each checked against the limit: the file may grow
        // while it is read, so its size at opening bounds nothing.
        constexpr std::size_t readPieceBytes = 65536;
        char buffer[readPieceBytes];
        for (;;) {
            // Tested before each read, so the text can pass the limit by one piece at most before
            // the loop ends. A file of exactly maxFileSize bytes is still accepted.
            if (static_cast<std::int64_t>(out.size()) > MHLManifestParser::maxFileSize) {
                problem = tooLarge(static_cast<std::int64_t>(out.size()));  // it grew while read
                break;
            }
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0) {
                // A signal came before any data was read; nothing is lost by asking again.
                if (errno == EINTR) continue;
                problem = std::strerror(errno);
                break;
            }
            if (got == 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return problem;
}

// Depth by counting slashes: "/card/ascmhl" gives 2, "/card/A/ascmhl" gives 3. The numbers compare
// only among paths of the same form, as the walk from one root builds them.
std::size_t componentCount(const std::filesystem::path& path) {
    const auto text = path.string();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '/'));
}

} // namespace

void readHistoryFolder(const std::filesystem::path& folder, const FileSystemAccess& fs,
                       MHLDiscovery& found) {
    readHistoryFolder(folder, fs, found, {});
}

// Adds one history or one problem to `found`, or nothing when the folder has neither manifests nor
// a chain file. The first failure ends the reading, and the manifests parsed up to then are
// dropped with it: a history is handed over whole or not at all.
void readHistoryFolder(const std::filesystem::path& folder, const FileSystemAccess& fs, MHLDiscovery& found,
                       const MHLRecordWatcher& watcher, bool entryDates) {
    auto problem = [&](MHLDiscoveryError error) {
        found.problems.push_back({folder.parent_path(), folder, std::move(error)});
    };
    std::vector<std::string> names;
    if (const auto error = fs.listDirectory(folder, false, names)) {
        // A link to a history elsewhere is not followed, and not ignored
        // either: it is a history this folder claims and cannot show.
        FileStatus status;
        // status() gives an error code, so the negation means that the look succeeded. It does not
        // follow the link, which is how the link itself can be recognised.
        const bool link = !fs.status(folder, false, status) && status.kind == FileKind::symlink;
        problem(MHLDiscoveryError::manifestUnreadable(
            folder, link ? "the history folder is a symbolic link, which is not followed" : error.message()));
        return;
    }
    std::vector<std::string> manifestNames;
    bool chainExists = false;
    for (auto& name : names) {
        if (isAppleDouble(name)) continue;
        if (name == chainFileName) chainExists = true;
        if (hasManifestExtension(name)) manifestNames.push_back(name);
    }
    // A chain file whose manifests are all gone is a history still: what
    // it lists was sealed, and is no longer there to be checked.
    if (manifestNames.empty() && !chainExists) return;
    // The listing's order is not relied on: sorting by name fixes which manifest is last, and so
    // which one the watcher follows, and settles the order of manifests with equal sequence
    // numbers.
    std::sort(manifestNames.begin(), manifestNames.end());

    MHLHistory history;
    history.scopeURL = folder.parent_path();
    history.ascmhlURL = folder;
    std::string bytes;
    for (const auto& name : manifestNames) {
        const auto path = folder / name;
        if (auto reason = readRegularFile(path, bytes))
            return problem(MHLDiscoveryError::manifestUnreadable(path, *reason));
        MHLManifest manifest;
        try {
            // The watcher hears of the entries of one manifest, the last by name, recognised by
            // its address in the list. It is told before the legacy check and the chain file are
            // reached, so it may have heard of files whose history then ends as a problem.
            if (watcher && &name == &manifestNames.back()) {
                std::size_t index = 0;
                manifest = MHLManifestParser::parseManifest(
                    bytes, name,
                    [&](const MHLFileEntry& file) { watcher(history.scopeURL, name, index++, file); }, entryDates);
            } else {
                manifest = MHLManifestParser::parseManifest(bytes, name, {}, entryDates);
            }
        } catch (const MHLParseError& error) {
            return problem(MHLDiscoveryError::manifestUnreadable(path, error.what()));
        }
        // One legacy manifest in the folder refuses the whole history, not just that file.
        if (manifest.formatVersion.isLegacy())
            return problem(MHLDiscoveryError::legacyManifestInHistory(
                path, "MHL " + manifest.formatVersion.legacyVersion));
        history.manifests.push_back(std::move(manifest));
    }
    // Names sort as text, which puts "10_A.mhl" before "9_A.mhl"; generations have to follow their
    // numbers. Being stable, the sort leaves equal numbers in name order.
    std::stable_sort(history.manifests.begin(), history.manifests.end(),
                     [](const auto& a, const auto& b) { return a.sequence < b.sequence; });

    history.chainFileExists = chainExists;
    // A missing chain file is no problem: the history is kept with chainFileExists false, for the
    // caller to judge. One that exists but cannot be read or parsed refuses the history.
    if (chainExists) {
        const auto path = folder / chainFileName;
        if (auto reason = readRegularFile(path, bytes))
            return problem(MHLDiscoveryError::manifestUnreadable(path, *reason));
        try {
            history.chain = MHLManifestParser::parseChain(bytes, std::string(chainFileName));
        } catch (const MHLParseError& error) {
            return problem(MHLDiscoveryError::manifestUnreadable(path, error.what()));
        }
    }
    found.histories.push_back(std::move(history));
}

namespace {

/// Legacy manifest candidates by the folder that holds them.
using LegacyGroups = std::map<std::string, std::vector<std::string>>;

/// What a tree holds of histories: its ascmhl folders (but `own`), and its
/// legacy manifest candidates (files named *.mhl anywhere but in an ascmhl
/// folder). Only names and kinds matter: where the listing tells an
/// entry's kind, its properties are not read, and an ordinary file costs
/// nothing beyond its name. Folders that cannot be listed count as empty.
struct HistoryParts {
    // The root's own history folder, which discover() reads by itself; leaving it out of
    // historyFolders keeps that history from appearing twice. discoverLegacyManifests() leaves
    // this empty, and no path equals it then.
    std::filesystem::path own;
    std::vector<std::filesystem::path> historyFolders;
    LegacyGroups legacy;
    /// Where each listing is kept, when it is.
    FolderListings* listings = nullptr;

    // Goes down depth first and calls itself for real directories alone, so a link below the root
    // cannot lead the walk elsewhere or round in a circle.
    void find(const std::filesystem::path& folder, const FileSystemAccess& fs, bool atRoot) {
        std::vector<ListedName> entries;
        // The root is the caller's choice: a link there is followed.
        const auto error = fs.listDirectoryKinds(folder, atRoot, entries);
        if (error) {
            // A failed listing is kept with its error, so that it can be told from an empty
            // folder.
            if (listings) (*listings)[listingKey(folder, atRoot)] = {{}, error};
            return;
        }
        for (auto& [name, listedKind] : entries) {
            const bool manifest = hasManifestExtension(name) && !isAppleDouble(name);
            // Settled by name and kind before a path is built. An entry whose kind the listing
            // does not tell goes on to the status() call below.
            if (listedKind &&
                (*listedKind == FileKind::other || (*listedKind == FileKind::regular && !manifest)))
                continue;
            const auto path = folder / name;
            auto kind = listedKind;
            if (!kind) {
                FileStatus status;
                if (fs.status(path, false, status)) continue;
                kind = status.kind;
            }
            // A link named ascmhl is collected too, though the walk does not enter it:
            // readHistoryFolder() reports it as a problem.
            if ((kind == FileKind::directory || kind == FileKind::symlink) &&
                name == historyFolderName && path != own)
                historyFolders.push_back(path);
            // Grouped by the standardized folder text, which becomes the scope of the legacy
            // history. Manifests directly in an ascmhl folder are left to readHistoryFolder().
            if (kind == FileKind::regular && manifest && folder.filename() != historyFolderName)
                legacy[standardized(folder).string()].push_back(name);
            if (kind == FileKind::directory) find(path, fs, false);
        }
        // The entries are moved away only now, since the loop above works on references into them.
        if (listings) (*listings)[listingKey(folder, atRoot)] = {std::move(entries), {}};
    }
};

/// The legacy histories among the candidates, by ascending folder.
std::vector<MHLHistory> legacyHistories(LegacyGroups& groups);

} // namespace

// Makes the path absolute and tidies it as text, so links are not resolved: "/card/./A/" becomes
// "/card/A". The root "/" keeps its slash. Paths treated this way can be compared and sorted as
// text.
std::filesystem::path standardized(const std::filesystem::path& folder) {
    auto path = std::filesystem::absolute(folder).lexically_normal();
    auto text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

MHLDiscovery discover(const std::filesystem::path& folder, const FileSystemAccess& fs) {
    return discover(folder, fs, {});
}

// The same folder can be listed with its link followed or not, with different results, hence the
// prefix: "/card" as the root is kept under "L/card", a folder below it under "N/card/A". The path
// is used as it stands, so a lookup has to spell it as the walk did.
std::string listingKey(const std::filesystem::path& folder, bool followLinks) {
    return (followLinks ? "L" : "N") + folder.native();
}

MHLDiscovery discover(const std::filesystem::path& folder, const FileSystemAccess& fs,
                      const MHLRecordWatcher& watcher, bool entryDates, FolderListings* listings) {
    const auto root = standardized(folder);

    HistoryParts parts;
    // Built from the same `root` the walk starts at, so that the comparison in find() recognises
    // it by its path.
    parts.own = root / historyFolderName;
    parts.listings = listings;
    MHLDiscovery found;
    // The folder's own history is read first, as it comes first in any
    // case (the others lie deeper): its files can be read meanwhile,
    // before the walk below is through a card of many folders.
    // One walk finds both the other ascmhl folders and the legacy manifests:
    // on a thread of its own while the history is read, when the system's
    // file system lists (a caller's may not be safe on two threads).
    std::future<void> finding;
    if (&fs == &systemFileSystem()) try {
            // The task borrows `parts`, `root` and `fs`. Because `finding` is declared after the
            // first two, its destructor waits for the walk before they are destroyed, should
            // reading the history throw. Until the walk is done, this thread reads nothing of
            // `parts` but `own`, which the walk does not change.
            finding = std::async(std::launch::async, [&parts, &root, &fs] { parts.find(root, fs, true); });
        } catch (const std::system_error&) {
            // No thread to be had: walked in turn below.
        }
    FileStatus ignored;
    // Anything that exists under the name is passed on, a link or a plain file too, so that it
    // shows up as a problem instead of being overlooked.
    if (!fs.status(parts.own, false, ignored)) readHistoryFolder(parts.own, fs, found, watcher, entryDates);
    // get() is the point from which the walk's results may be used here; it also rethrows what the
    // walk threw.
    if (finding.valid())
        finding.get();
    else
        parts.find(root, fs, true);
    auto& historyFolders = parts.historyFolders;

    // Histories nearer the root are read first, so the watcher hears of them first:
    // "/card/A/ascmhl" comes before "/card/A/B/ascmhl". The order of the result is set by the
    // sorts further down.
    std::stable_sort(historyFolders.begin(), historyFolders.end(),
                     [](const auto& a, const auto& b) { return componentCount(a) < componentCount(b); });

    for (const auto& historyFolder : historyFolders) readHistoryFolder(historyFolder, fs, found, watcher, entryDates);

    for (auto& history : legacyHistories(parts.legacy))
        found.histories.push_back(std::move(history));
    // Thrown when there is neither a history nor a problem. If all that was found is unreadable,
    // the result is returned with its problems, and the caller has to look at them.
    if (found.histories.empty() && found.problems.empty()) throw MHLDiscoveryError::noHistories(folder);

    // A folder may have both an ascmhl history and legacy manifests, with the same scope text. The
    // stable sort then keeps the ascmhl one first, as it was added first.
    std::stable_sort(found.histories.begin(), found.histories.end(), [](const auto& a, const auto& b) {
        return a.scopeURL.string() < b.scopeURL.string();
    });
    std::stable_sort(found.problems.begin(), found.problems.end(), [](const auto& a, const auto& b) {
        return a.scopeURL.string() < b.scopeURL.string();
    });
    return found;
}

MHLDiscovery discover(const std::filesystem::path& folder) { return discover(folder, systemFileSystem()); }

std::vector<MHLHistory> discoverHistories(const std::filesystem::path& folder,
                                          const FileSystemAccess& fs) {
    auto found = discover(folder, fs);
    // The problems are sorted by scope, so this is the one whose scope comes first. Histories that
    // could be read are given up with it.
    if (!found.problems.empty()) throw found.problems.front().error;
    return std::move(found.histories);
}

std::vector<MHLHistory> discoverHistories(const std::filesystem::path& folder) {
    return discoverHistories(folder, systemFileSystem());
}

namespace {

// Makes one history of each folder's candidates, with the folder standing both as scope and as
// history folder. Files that cannot be read, do not parse or are not legacy are passed over
// without a problem, and a folder left with none gives no history.
std::vector<MHLHistory> legacyHistories(LegacyGroups& groups) {
    std::vector<MHLHistory> histories;
    std::string bytes;
    for (auto& [parent, names] : groups) {
        std::sort(names.begin(), names.end());
        MHLHistory history;
        history.scopeURL = parent;
        history.ascmhlURL = parent;
        for (const auto& name : names) {
            // A returned text is the reason of a failure, so a true value means the file was not
            // read.
            if (readRegularFile(history.scopeURL / name, bytes)) continue;
            try {
                auto manifest = MHLManifestParser::parseManifest(bytes, name);
                if (!manifest.formatVersion.isLegacy()) continue;
                // The sequence is numbered by name order, counting the manifests kept: if "b.mhl"
                // of "a.mhl", "b.mhl" and "c.mhl" is passed over, "a.mhl" gets 1 and "c.mhl" gets
                // 2.
                manifest.sequence = static_cast<std::int64_t>(history.manifests.size()) + 1;
                history.manifests.push_back(std::move(manifest));
            } catch (const MHLParseError&) {
                // Not a manifest this reader understands: not part of a history.
            }
        }
        if (!history.manifests.empty()) histories.push_back(std::move(history));
    }
    return histories;
}

} // namespace

std::vector<MHLHistory> discoverLegacyManifests(const std::filesystem::path& folder,
                                                const FileSystemAccess& fs) {
    HistoryParts parts;
    parts.find(standardized(folder), fs, true);
    return legacyHistories(parts.legacy);
}

std::vector<MHLHistory> discoverLegacyManifests(const std::filesystem::path& folder) {
    return discoverLegacyManifests(folder, systemFileSystem());
}

// Looks at this one folder without going deeper and without following it when it is a link. A
// folder that cannot be listed gives the same empty result as one without legacy manifests.
std::optional<MHLHistory> legacyManifestsIn(const std::filesystem::path& folder, const FileSystemAccess& fs) {
    std::vector<ListedName> entries;
    if (fs.listDirectoryKinds(folder, false, entries)) return std::nullopt;
    const auto parent = standardized(folder).string();
    LegacyGroups groups;
    for (const auto& [name, listedKind] : entries) {
        if (!hasManifestExtension(name) || isAppleDouble(name)) continue;
        auto kind = listedKind;
        if (!kind) {
            FileStatus status;
            if (fs.status(folder / name, false, status)) continue;
            kind = status.kind;
        }
        if (kind == FileKind::regular) groups[parent].push_back(name);
    }
    // All names went under the one key `parent`, so at most one history comes back.
    auto histories = legacyHistories(groups);
    if (histories.empty()) return std::nullopt;
    return std::move(histories.front());
}

ScopeFiles filesOnDisk(const std::filesystem::path& scope,
                       const std::vector<std::string>& nestedScopePaths,
                       const std::vector<std::string>& ignorePatterns,
                       const std::set<std::string>& excludedNames, const FileSystemAccess& fs) {
    // What could not be looked at is dropped here; a caller that has to know takes the overload
    // with `problems`.
    ScopeProblems problems;
    return filesOnDisk(scope, nestedScopePaths, ignorePatterns, excludedNames, fs, problems);
}

ScopeFiles filesOnDisk(const std::filesystem::path& scope,
                       const std::vector<std::string>& nestedScopePaths,
                       const std::vector<std::string>& ignorePatterns,
                       const std::set<std::string>& excludedNames, const FileSystemAccess& fs,
                       ScopeProblems& problems) {
    return filesOnDisk(scope, nestedScopePaths, ignorePatterns, excludedNames, fs, problems, true);
}

ScopeFiles filesOnDisk(const std::filesystem::path& scope,
                       const std::vector<std::string>& nestedScopePaths,
                       const std::vector<std::string>& ignorePatterns,
                       const std::set<std::string>& excludedNames, const FileSystemAccess& fs,
                       ScopeProblems& problems, bool readSizes) {
    ScopeFiles files;
    walkFilesOnDisk(scope, nestedScopePaths, ignorePatterns, excludedNames, fs, problems, readSizes,
                    [&files](std::string_view path, std::int64_t size) { files.emplace(path, size); });
    return files;
}

void walkFilesOnDisk(const std::filesystem::path& scope, const std::vector<std::string>& nestedScopePaths,
                     const std::vector<std::string>& ignorePatterns, const std::set<std::string>& excludedNames,
                     const FileSystemAccess& fs, ScopeProblems& problems, bool readSizes, const FileFound& onFile,
                     const LinkFound& onLink) {
    // The character after the prefix has to be a slash: a nested scope "A/B" covers "A/B" and
    // "A/B/x.mov", but not "A/Bc/x.mov".
    auto insideNestedScope = [&](const std::string& relative) {
        for (const auto& nested : nestedScopePaths)
            if (relative == nested ||
                (relative.size() > nested.size() && relative.compare(0, nested.size(), nested) == 0 &&
                 relative[nested.size()] == '/'))
                return true;
        return false;
    };
    // The patterns are sorted out once for the walk, since they are asked about for entry after
    // entry.
    const IgnoreMatcher ignored(ignorePatterns);
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        if (!entry.status) {
            // Whatever it is, it might be footage: a history cannot vouch
            // for a tree with an entry nobody could look at.
            if (entry.name != historyFolderName && !insideNestedScope(entry.relativePath) &&
                !ignored.matches(entry.relativePath) &&
                !excludedNames.count(entry.relativePath))
                problems[entry.relativePath] = {entry.error.message(), false};
            return WalkAction::proceed;
        }
        if (entry.isDirectory()) {
            // Cutting the folder off here is what keeps files of nested scopes, history folders
            // and ignored folders out; the test for files below does not look at their parent
            // folders. Names in excludedNames do not cut off a folder.
            if (entry.name == historyFolderName || insideNestedScope(entry.relativePath) ||
                ignored.matches(entry.relativePath))
                return WalkAction::skipDescendants;
            return WalkAction::proceed;
        }
        if (!entry.isRegularFile() || excludedNames.count(entry.relativePath) ||
            ignored.matches(entry.relativePath)) {
            // A link is never handed on as a file. It is reported through onLink even if
            // excludedNames holds it; an ignore pattern silences it.
            if (onLink && entry.status->kind == FileKind::symlink && !ignored.matches(entry.relativePath))
                onLink(entry.relativePath);
            return WalkAction::proceed;
        }
        // Without readSizes the walk is asked for kinds only, so unknownSize stands in for the
        // size.
        onFile(entry.relativePath, readSizes ? entry.status->size : unknownSize);
        return WalkAction::proceed;
    };
    callbacks.onListError = [&](const FileWalkEntry& directory, std::error_code error) {
        // `true` marks a folder that could not be listed, where onEntry writes `false` for an
        // entry without a status. A folder at depth 0 is not recorded.
        if (directory.depth > 0) problems[directory.relativePath] = {error.message(), true};
        return WalkAction::proceed;
    };
    FileWalkOptions options;
    options.kindsOnly = !readSizes;
    // Files are known by their relative paths here: no path is built for
    // each of them.
    options.filePaths = false;
    FileWalker(options, fs).walk(scope, callbacks);
}

ScopeFiles filesOnDisk(const std::filesystem::path& scope,
                       const std::vector<std::string>& nestedScopePaths,
                       const std::vector<std::string>& ignorePatterns,
                       const std::set<std::string>& excludedNames) {
    return filesOnDisk(scope, nestedScopePaths, ignorePatterns, excludedNames, systemFileSystem());
}

// Holds each pattern against the last name of the path and against the whole path, so ".DS_Store"
// matches "A/.DS_Store" and "A/B" matches only that path. IgnoreMatcher::matches() applies the
// same rules to prepared patterns; a change to one belongs in the other.
bool matchesIgnore(std::string_view relative, const std::vector<std::string>& patterns) {
    std::string_view trimmedPath = relative;
    while (trimmedPath.size() > 1 && trimmedPath.back() == '/') trimmedPath.remove_suffix(1);
    const auto slash = trimmedPath.rfind('/');
    const std::string_view last =
        slash == std::string_view::npos ? trimmedPath : trimmedPath.substr(slash + 1);
    // Asked for every entry of a seal and a verification: texts are copied
    // only for a pattern that needs fnmatch.
    std::string path;
    std::string lastText;
    std::string trimmed;
    for (const auto& given : patterns) {
        std::string_view pattern = given;
        if (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
        // Without a wildcard or escape, fnmatch matches only the same text.
        if (pattern.find_first_of("*?[\\") == std::string_view::npos) {
            if (pattern == last || pattern == relative) return true;
            continue;
        }
        // An empty `path` means the copies are not made yet. fnmatch needs zero-terminated text,
        // which a string_view does not promise.
        if (path.empty()) {
            path.assign(relative);
            lastText.assign(last);
        }
        trimmed.assign(pattern);
        if (::fnmatch(trimmed.c_str(), lastText.c_str(), 0) == 0) return true;
        if (::fnmatch(trimmed.c_str(), path.c_str(), 0) == 0) return true;
    }
    return false;
}

// Splits the patterns by whether fnmatch is needed, taking one trailing slash off each. Sorting
// serves to drop repeats; the order does not change an answer, since one match is enough.
IgnoreMatcher::IgnoreMatcher(const std::vector<std::string>& patterns) {
    for (const auto& given : patterns) {
        std::string_view pattern = given;
        if (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
        if (pattern.find_first_of("*?[\\") == std::string_view::npos) {
            m_literals.emplace_back(pattern);
            // Gathers the lengths of all literals in one mask, by which matches() can skip
            // comparing them.
            m_literalSizes |= sizeBit(pattern.size());
        } else {
            m_wildcards.emplace_back(pattern);
        }
    }
    std::sort(m_literals.begin(), m_literals.end());
    m_literals.erase(std::unique(m_literals.begin(), m_literals.end()), m_literals.end());
    std::sort(m_wildcards.begin(), m_wildcards.end());
    m_wildcards.erase(std::unique(m_wildcards.begin(), m_wildcards.end()), m_wildcards.end());
}

bool IgnoreMatcher::matches(std::string_view relative) const {
    if (empty()) return false;
    std::string_view trimmedPath = relative;
    while (trimmedPath.size() > 1 && trimmedPath.back() == '/') trimmedPath.remove_suffix(1);
    const auto slash = trimmedPath.rfind('/');
    const std::string_view last =
        slash == std::string_view::npos ? trimmedPath : trimmedPath.substr(slash + 1);
    // No literal can equal a text of another length. With just ".DS_Store" (9) given, "A/x.mov"
    // asks for lengths 5 and 7 and skips the loop, unless sizeBit() gives them the same bit as 9;
    // a shared bit costs comparisons, not a wrong answer.
    if ((m_literalSizes & (sizeBit(last.size()) | sizeBit(relative.size()))) != 0)
        for (const auto& literal : m_literals)
            if (literal == last || literal == relative) return true;
    if (m_wildcards.empty()) return false;
    // Copied for the terminating zero fnmatch needs, and only once there are wildcards to try.
    const std::string path(relative);
    const std::string lastText(last);
    for (const auto& pattern : m_wildcards) {
        if (::fnmatch(pattern.c_str(), lastText.c_str(), 0) == 0) return true;
        if (::fnmatch(pattern.c_str(), path.c_str(), 0) == 0) return true;
    }
    return false;
}

// For a path that did not come from a walk, which would have stopped at an ignored folder. Each
// parent is therefore tested as well: for "A/B/c.mov" the whole path, then "A", then "A/B".
bool IgnoreMatcher::leavesOut(std::string_view path) const {
    if (empty()) return false;
    if (matches(path)) return true;
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (matches(path.substr(0, slash))) return true;
    return false;
}

} // namespace MHLHistoryDiscovery
} // namespace reelkit
