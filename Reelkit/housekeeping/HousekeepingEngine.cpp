/*
 * Moves .drx files and superseded .cdl versions to the Trash, and strips suffixes from the names
 * of .mov and .mxf proxies. Both Trash operations collect files through one shared walk; the .drx
 * one moves each file as it is met, while the .cdl one gathers the whole list first, because a
 * file can be judged a version only beside its neighbours. That judgement is made on names and
 * timestamps alone and yields plans, which are then logged and carried out. The proxy repair works
 * on a flat listing and reaches its occupancy check and rename through replaceable calls. A failed
 * item is logged and counted, and the run goes on to the next one.
 */
#include "housekeeping/HousekeepingEngine.h"

#include "platform/FileOps.h"
#include "platform/FileTrash.h"
#include "platform/FileWalker.h"
#include "platform/RegexPattern.h"
#include "platform/UnicodeText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

namespace reelkit::HousekeepingEngine {
namespace fs = std::filesystem;

namespace {

// Touches just the bytes A to Z, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters pass through unchanged.
std::string asciiLower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// `lowerExtension` must be lower case and without its dot. The size test rejects a missing
// extension and a bare trailing dot; "grade.DRX" gives ".DRX", which compares as "drx". A file
// named just ".drx" has no extension by the rules of std::filesystem and does not match.
bool hasExtension(const fs::path& path, std::string_view lowerExtension) {
    const auto extension = path.extension().string();
    return extension.size() > 1 && asciiLower(extension.substr(1)) == lowerExtension;
}

std::string cannotEnumerateLine(const fs::path& directory) {
    return "Error: cannot enumerate directory " + directory.string();
}

std::string moveErrorLine(const fs::path& item, const std::string& description) {
    return fmt::format("Error moving {}: {}", item.filename().string(), description);
}

/// Walks `directory`, trash folders pruned, handing each regular file with
/// the extension to `found`. False when the folder could not be listed.
bool walkFilesWithExtension(const fs::path& directory, std::string_view lowerExtension,
                            const FileTrash& trash,
                            const std::function<void(const FileWalkEntry&)>& found) {
    // Nothing below a trash can is ever trashed again.
    if (trash.isInsideTrash(directory)) return true;
    // Stays true unless the top folder itself fails, so an empty folder and one inside a trash can
    // both count as listed, with nothing found.
    bool listed = true;
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        if (entry.isDirectory())
            return trash.isTrashFolder(entry.path) ? WalkAction::skipDescendants
                                                   : WalkAction::proceed;
        if (entry.isRegularFile() && hasExtension(entry.path, lowerExtension)) found(entry);
        return WalkAction::proceed;
    };
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code) {
        // Depth 0 is the folder the caller asked for: failing there means there is no result at
        // all. A subfolder that cannot be listed is passed over without a log line, and the rest
        // of the tree is still walked.
        if (entry.depth == 0) {
            listed = false;
            return WalkAction::stop;
        }
        return WalkAction::proceed;
    };
    FileWalker().walk(directory, callbacks);
    return listed;
}

// Prefers the creation time, then the modification time from the same call, then the modification
// time the walk already holds. Nothing is returned when all three are missing, and the planner has
// to cope with that.
std::optional<std::chrono::system_clock::time_point> fileTimestamp(const FileWalkEntry& entry) {
    using namespace std::chrono;
    struct statx sx {};
    if (::statx(AT_FDCWD, entry.path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME,
                &sx) == 0) {
        const auto at = [](const struct statx_timestamp& t) {
            return system_clock::time_point(
                duration_cast<system_clock::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
        };
        // A successful statx call may still leave fields out, as not every file system records a
        // creation time. The returned mask tells which are filled in; without this test a missing
        // time would read as the epoch.
        if (sx.stx_mask & STATX_BTIME) return at(sx.stx_btime);
        if (sx.stx_mask & STATX_MTIME) return at(sx.stx_mtime);
    }
    if (entry.status)
        return system_clock::time_point(duration_cast<system_clock::duration>(
            seconds(entry.status->modifiedSeconds) +
            nanoseconds(entry.status->modifiedNanoseconds)));
    return std::nullopt;
}

/// Case-insensitive order, ties broken by the plain byte order.
struct NameKey {
    // Must stay declared before `plain`: members are initialised in declaration order, and `plain`
    // moves from the text that this one reads.
    std::string folded;
    std::string plain;
    explicit NameKey(std::string text)
        : folded(UnicodeText::caseFolded(text)), plain(std::move(text)) {}
    // The tie-break keeps "a" and "A" distinct, so names that differ only in case still get a
    // fixed order that does not depend on the order of the walk.
    bool operator<(const NameKey& other) const {
        if (folded != other.folded) return folded < other.folded;
        return plain < other.plain;
    }
};

std::string joinedNames(const std::vector<fs::path>& paths) {
    std::string out;
    for (const auto& path : paths) {
        if (!out.empty()) out += ", ";
        out += path.filename().string();
    }
    return out;
}

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

/// Whether `rest` is a version mark as grading and export tools add to a
/// clip's name: a separator, an optional "v" and a number ("_001", "_v2",
/// "-3", ".2", " 2"). Digits straight after the name are not: Day1000 beside
/// Day100, IMG_10001 beside IMG_1000 or 202208221 beside 20220822 are other
/// clips of a series, and taking one for a version would throw it away.
bool isVersionMark(std::string_view rest) {
    // Guarantees a separator and at least one more character, so both calls to front() below have
    // something to read.
    if (rest.size() < 2) return false;
    const char separator = rest.front();
    if (separator != '_' && separator != '-' && separator != '.' && separator != ' ') return false;
    rest.remove_prefix(1);
    if (rest.front() == 'v' || rest.front() == 'V') rest.remove_prefix(1);
    // Something must be left after the optional v: "_v2" leaves "2" and passes, "_v" leaves
    // nothing and fails, and "_2b" fails on the letter.
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), isASCIIDigit);
}

// The comparison is by bytes and case-sensitive, so a001_1 is no version of A001. A name is never
// a version of itself or of an equal name, which makes a base strictly shorter than its version.
bool isVersionOf(std::string_view name, std::string_view base) {
    return name.size() > base.size() && name.substr(0, base.size()) == base &&
           isVersionMark(name.substr(base.size()));
}

} // namespace

// Each file is moved from inside the walk's callback. A failed move is logged and counted, and the
// walk continues.
DRXResult trashDRXFiles(const fs::path& directory, FileTrash& trash, const Log& log) {
    DRXResult result;
    const bool listed = walkFilesWithExtension(directory, "drx", trash, [&](const FileWalkEntry& entry) {
        log("Trashing: " + entry.path.string());
        // moveToTrash answers with an error description; an empty one means the file was moved.
        if (const auto error = trash.moveToTrash(entry.path); error.empty()) {
            ++result.moved;
        } else {
            log(moveErrorLine(entry.path, error));
            ++result.failed;
        }
    });
    if (!listed) {
        log(cannotEnumerateLine(directory));
        return {};
    }
    log(fmt::format("Total .drx files moved: {}", result.moved));
    if (result.failed > 0) log(fmt::format("Failed to move {} file(s).", result.failed));
    return result;
}

// Works on names and timestamps without touching the disk. Each input file ends up in exactly one
// plan, in either its keep or its trash list. Plans come out by folder and then by stem, both in
// case-insensitive order, so the log reads the same whatever order the walk had.
std::vector<CDLGroupPlan> planCDLGroups(std::vector<CDLFile> files) {
    std::vector<std::pair<NameKey, CDLFile>> keyed;
    keyed.reserve(files.size());
    // The key is built from the path before the file is moved into the pair, since std::move is
    // only a cast until the pair is constructed.
    for (auto& file : files) keyed.emplace_back(NameKey(file.url.string()), std::move(file));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Files are compared only within their own folder: B/A001_1.cdl is never a version of
    // C/A001.cdl. The map sorts by bytes, so the display order of the folders is kept separately
    // in `folders`.
    std::map<std::string, std::vector<CDLFile>> byFolder;
    std::vector<NameKey> folders;
    for (auto& [key, file] : keyed) {
        // Taken as a copy before the file is moved into its group below.
        auto folder = file.url.parent_path().string();
        auto [it, inserted] = byFolder.try_emplace(folder);
        if (inserted) folders.emplace_back(folder);
        it->second.push_back(std::move(file));
    }
    std::stable_sort(folders.begin(), folders.end());

    std::vector<CDLGroupPlan> plans;
    for (const auto& folder : folders) {
        const auto& group = byFolder.at(folder.plain);
        const std::size_t n = group.size();
        std::vector<std::string> names(n);
        // stem() drops just the last extension: "A001.2.cdl" gives "A001.2", which can then be a
        // version of "A001".
        for (std::size_t i = 0; i < n; ++i) names[i] = group[i].url.stem().string();
        std::vector<std::size_t> base(n);
        std::set<std::size_t> ambiguous;
        for (std::size_t i = 0; i < n; ++i) {
            // A file starts as its own base, which marks it as an original until exactly one
            // better candidate is found.
            base[i] = i;
            std::vector<std::size_t> candidates;
            for (std::size_t j = 0; j < n; ++j) {
                if (j != i && isVersionOf(names[i], names[j])) candidates.push_back(j);
            }
            if (candidates.empty()) continue;
            std::size_t shortest = names[candidates.front()].size();
            for (const auto j : candidates) shortest = std::min(shortest, names[j].size());
            // Candidates of equal length are the same prefix of one name, hence the same stem
            // twice, such as A.cdl beside A.CDL. With A_1.cdl present, neither can be picked as
            // its original: both are marked ambiguous and A_1 stays its own base, so all three
            // files are kept.
            std::vector<std::size_t> best;
            for (const auto j : candidates)
                if (names[j].size() == shortest) best.push_back(j);
            if (best.size() == 1)
                base[i] = best.front();
            else
                ambiguous.insert(best.begin(), best.end());
        }
        // A version of a version (A_1_2 of A_1 of A) belongs to the original:
        // follow each chain to a file that is no version itself. Bases are
        // strictly shorter, so every chain ends.
        const auto original = [&](std::size_t i) {
            while (base[i] != i) i = base[i];
            return i;
        };
        // Groups keyed by their base file, members in ascending order.
        std::map<std::size_t, std::vector<std::size_t>> members;
        // Indices are visited in ascending order, so each member list keeps the sorted order of
        // the files.
        for (std::size_t i = 0; i < n; ++i) members[original(i)].push_back(i);
        std::vector<std::pair<NameKey, std::size_t>> order;
        for (const auto& [b, list] : members) order.emplace_back(NameKey(names[b]), b);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        for (const auto& [key, b] : order) {
            const auto& list = members.at(b);
            std::vector<std::size_t> versions;
            for (const auto i : list)
                if (i != b) versions.push_back(i);
            CDLGroupPlan plan;
            plan.stem = names[b];
            // The base file goes first; the caller relies on keep.front() being the original.
            std::vector<fs::path> all{group[b].url};
            for (const auto i : versions) all.push_back(group[i].url);
            // One doubtful member is enough to keep the whole group, even when it is a version
            // rather than the base.
            const bool anyAmbiguous = std::any_of(list.begin(), list.end(), [&](std::size_t i) {
                return ambiguous.count(i) > 0;
            });
            if (versions.empty() && !anyAmbiguous) {
                plan.keep = all;
            } else if (anyAmbiguous) {
                plan.keep = all;
                plan.warning = fmt::format(
                    "Warning: shot \"{}\" is ambiguous (multiple files share a stem) \u2014 "
                    "keeping all of: {}",
                    plan.stem, joinedNames(all));
            } else {
                // A version should not predate its original. If the base is from 10:00 and a
                // version from 09:00, the two may be unrelated clips and everything is kept; at
                // 10:00 or later the version may go. Versions without a timestamp are passed over,
                // and one older version settles the matter for the whole group.
                const auto& baseTime = group[b].timestamp;
                std::optional<std::size_t> older;
                if (baseTime)
                    for (const auto i : versions)
                        if (group[i].timestamp && *group[i].timestamp < *baseTime) {
                            older = i;
                            break;
                        }
                if (older) {
                    plan.keep = all;
                    plan.warning = fmt::format(
                        "Warning: shot \"{}\": {} is older than {} \u2014 possible distinct "
                        "originals; keeping all of: {}",
                        plan.stem, group[*older].url.filename().string(),
                        group[b].url.filename().string(), joinedNames(all));
                } else {
                    plan.keep = {group[b].url};
                    for (const auto i : versions) plan.trash.push_back(group[i].url);
                    // Without a base time the check above cannot run. The versions are still
                    // trashed on the strength of their names, and the note records that.
                    if (!baseTime)
                        plan.warning = fmt::format(
                            "Note: shot \"{}\": could not read timestamps to cross-check; "
                            "proceeding by structure.",
                            plan.stem);
                }
            }
            plans.push_back(std::move(plan));
        }
    }
    return plans;
}

// The walk finishes before the first move, in both modes. With `keepOriginals` the plans decide;
// otherwise they are not consulted and the files are only sorted to give the log a steady order.
CDLResult trashCDLFiles(const fs::path& directory, bool keepOriginals, FileTrash& trash,
                        const Log& log) {
    std::vector<CDLFile> files;
    const bool listed =
        walkFilesWithExtension(directory, "cdl", trash, [&](const FileWalkEntry& entry) {
            files.push_back({entry.path, fileTimestamp(entry)});
        });
    if (!listed) {
        log(cannotEnumerateLine(directory));
        return {};
    }
    if (files.empty()) {
        log("No .cdl files found.");
        return {};
    }
    CDLResult result;
    const auto moveOne = [&](const fs::path& file) {
        if (const auto error = trash.moveToTrash(file); error.empty()) {
            ++result.moved;
        } else {
            log(moveErrorLine(file, error));
            ++result.failed;
        }
    };
    // In this mode `kept` stays 0.
    if (!keepOriginals) {
        std::vector<std::pair<NameKey, fs::path>> sorted;
        for (const auto& file : files) sorted.emplace_back(NameKey(file.url.string()), file.url);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, file] : sorted) {
            log("Trashing: " + file.string());
            moveOne(file);
        }
    } else {
        int withoutVersions = 0;
        // Hands the list over to the planner; `files` is not read after this.
        for (const auto& plan : planCDLGroups(std::move(files))) {
            // Logged for plans that keep everything and also for those that go on to trash
            // versions, so the reader sees the doubt before the moves.
            if (plan.warning) log(*plan.warning);
            result.kept += static_cast<int>(plan.keep.size());
            if (plan.trash.empty()) {
                // Counts files for the closing summary line. Groups with a warning are left out
                // because their files have already been named in it.
                if (!plan.warning) withoutVersions += static_cast<int>(plan.keep.size());
                continue;
            }
            log(fmt::format("Shot \"{}\": keeping {}", plan.stem,
                            plan.keep.front().filename().string()));
            // Each trashed stem begins with this one, even through a chain, so cutting off its
            // length leaves what was added: for base A and file A_1_2 the log shows "_1_2".
            const std::string baseStem = plan.keep.front().stem().string();
            for (const auto& file : plan.trash) {
                // Trashing is destructive enough that each line says why the
                // file counts as a version.
                const std::string stem = file.stem().string();
                log(fmt::format("  trashing {} (a version of {}: \"{}\" added to its name)",
                                file.filename().string(), plan.keep.front().filename().string(),
                                stem.substr(baseStem.size())));
                moveOne(file);
            }
        }
        if (withoutVersions > 0)
            log(fmt::format("{} file(s) had no versions \u2014 kept.", withoutVersions));
    }
    log(fmt::format("Moved {} .cdl file(s) to Trash", result.moved));
    if (result.failed > 0) log(fmt::format("Failed to move {} file(s).", result.failed));
    return result;
}

namespace {

/// Whether anything is at `path`, a dangling link included.
bool occupiedPath(const fs::path& path) {
    struct stat st {};
    // Any failure other than "no such entry" counts as occupied, so a path that cannot be examined
    // is not taken for a free name. errno is read only after lstat has failed.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Tries clip.mov.backup, then clip.mov.backup1, clip.mov.backup2 and so on. The name was free when
// checked but is not reserved, so the caller must still rename without replacing and be ready to
// try again.
fs::path nextAvailableBackup(const fs::path& path, const ProxyFileCalls& calls) {
    const std::string base = path.string() + ".backup";
    if (!calls.occupied(base)) return base;
    for (unsigned long long n = 1;; ++n) {
        fs::path candidate = base + std::to_string(n);
        if (!calls.occupied(candidate)) return candidate;
    }
}

// Bounds the retries for one destination when backup names or the destination itself keep being
// taken by something else.
constexpr int maxBackupAttempts = 1000;

// Takes off one suffix per run: A_001_002 becomes A_001. The suffix is exactly three digits, so
// A_1234 does not match, while "_001" matches with an empty stem, which the caller has to reject.
// Built on first use and then shared.
const RegexPattern& numberedSuffix() {
    // The stem up to a final "_" and three ASCII digits.
    static const RegexPattern pattern("(?s)^(.*)_[0-9]{3}\\z");
    return pattern;
}

} // namespace

ProxyFileCalls ProxyFileCalls::system() {
    // The lambda names the function in full because the member of the same name would hide it
    // here.
    return {occupiedPath, [](const fs::path& from, const fs::path& to) {
                return reelkit::renameNoReplace(from, to);
            }};
}

ProxyResult fixRedProxies(const fs::path& directory, bool useCustomSuffix,
                          const std::string& customSuffix, const Log& log) {
    return fixRedProxies(directory, useCustomSuffix, customSuffix, log, ProxyFileCalls::system());
}

ProxyResult fixRedProxies(const fs::path& directory, bool useCustomSuffix,
                          const std::string& customSuffix, const Log& log,
                          const ProxyFileCalls& calls) {
    std::vector<std::string> names;
    // The names are read once, before any rename, so files renamed or backed up by the loop do not
    // add entries to it.
    if (const auto error = systemFileSystem().listDirectory(directory, true, names)) {
        log("Error: " + error.message());
        return {};
    }
    ProxyResult result;
    for (const auto& name : names) {
        const fs::path source = directory / name;
        const auto extension = source.extension().string();
        if (extension.size() < 2) continue;
        const auto lowerExtension = asciiLower(extension.substr(1));
        if (lowerExtension != "mov" && lowerExtension != "mxf") continue;
        FileStatus status;
        if (systemFileSystem().status(source, false, status) || status.kind != FileKind::regular)
            continue;
        const auto stem = source.stem().string();
        std::string newStem;
        if (useCustomSuffix) {
            // The suffix must match by bytes at the end of the stem, case included. An empty
            // custom suffix selects no file, as it would otherwise match every name.
            if (customSuffix.empty() || stem.size() < customSuffix.size() ||
                stem.compare(stem.size() - customSuffix.size(), customSuffix.size(),
                             customSuffix) != 0)
                continue;
            newStem = stem.substr(0, stem.size() - customSuffix.size());
        } else {
            const auto captured = numberedSuffix().captures(stem);
            if (!captured) continue;
            newStem = (*captured)[1];
        }
        if (newStem.empty()) {
            log("Skipping " + name + ": removing the suffix would leave an empty filename.");
            continue;
        }
        // The extension is written in lower case too, so CLIP_001.MOV becomes CLIP.mov.
        const std::string newName = newStem + "." + lowerExtension;
        const fs::path destination = directory / newName;
        log("Renaming: " + name + " -> " + newName);

        bool backedUp = true;
        // Frees the destination, checking again after each lost race. With A_001.mov and A_002.mov
        // listed in that order, the first becomes A.mov; the second finds that name taken, moves
        // it to A.mov.backup and becomes A.mov itself.
        for (int attempt = 0; calls.occupied(destination); ++attempt) {
            if (attempt == maxBackupAttempts) {
                log("Error backing up existing " + newName + ": " +
                    std::make_error_code(std::errc::file_exists).message());
                backedUp = false;
                break;
            }
            const auto backup = nextAvailableBackup(destination, calls);
            log("Warning: destination exists. Backing up: " + newName + " -> " +
                backup.filename().string());
            const auto error = calls.renameNoReplace(destination, backup);
            // Either the item was moved aside or it vanished by itself; both leave the name free.
            if (!error || error.value() == ENOENT) break;
            if (error.value() == EEXIST) continue;  // the backup name was taken meanwhile
            log("Error backing up existing " + newName + ": " + error.message());
            backedUp = false;
            break;
        }
        // The source keeps its old name when the destination could not be cleared.
        if (!backedUp) {
            ++result.failed;
            continue;
        }
        // Never replaces: an item that appeared at the destination since the
        // backup stays, and this file keeps its name.
        if (const auto error = calls.renameNoReplace(source, destination)) {
            log("Error renaming " + name + ": " + error.message());
            ++result.failed;
            continue;
        }
        ++result.fixed;
    }
    log(fmt::format("Total proxy files fixed: {}", result.fixed));
    if (result.failed > 0) log(fmt::format("Failed to fix {} file(s).", result.failed));
    if (result.fixed == 0 && result.failed == 0) {
        if (useCustomSuffix)
            log("No files found containing the custom suffix '" + customSuffix + "'.");
        else
            log("No files matching the pattern *_XXX.mov or *_XXX.mxf were found.");
    }
    return result;
}

} // namespace reelkit::HousekeepingEngine
