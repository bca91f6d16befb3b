#include "mhl/MHLGenerationSetAside.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FileOps.h"

namespace reelkit {
namespace MHLGenerationSetAside {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view chainFileName = "ascmhl_chain.xml";
constexpr std::string_view historyFolderName = "ascmhl";
/// The first line of a note: what it is, and who wrote it.
constexpr std::string_view pendingHeader = "Reelkit pending generation";
/// The first line of a note whose run ended well but which could not be
/// removed.
constexpr std::string_view keptHeader = "Reelkit kept generation";
/// A note is four short lines; anything larger is none.
constexpr std::size_t noteLimit = 4096;

std::string reason(int error) {
    return std::strerror(error);
}

/// The application's own data folder, where its set-aside generations and
/// its records of kept ones live: where the application keeps its data.
std::optional<fs::path> ownDataFolder() {
    return dataHomeFromEnvironment() / "Reelkit";
}

/// A history folder, never through a link.
FileDescriptor openFolder(const fs::path& folder) {
    return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

/// 0, or why the folder's entries could not be made durable.
int syncFolder(int folder) {
    return ::fsync(folder) == 0 ? 0 : errno;
}

/// The names in the open folder `folder`, sorted.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isSetAsideName(std::string_view name) {
    return name.find(std::string(".mhl") + std::string(suffix)) != std::string_view::npos;
}

/// Whether the name's extension is ".mhl" in any case: what readers take
/// for a generation.
bool isManifestName(std::string_view name) {
    if (name.size() < 5) return false;
    auto tail = std::string(name.substr(name.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".mhl";
}

struct NoteText {
    std::string header;
    std::string manifest;
    std::string c4;
    dev_t device = 0;
    ino_t inode = 0;
};

std::string noteText(std::string_view header, const struct stat& folder, std::string_view manifest,
                     std::string_view c4) {
    return fmt::format("{}\nfolder {} {}\nmanifest {}\nc4 {}\n", header,
                       static_cast<unsigned long long>(folder.st_dev),
                       static_cast<unsigned long long>(folder.st_ino), manifest, c4);
}

std::optional<NoteText> parseNote(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines.size() != 4) return std::nullopt;
    NoteText note;
    note.header = std::string(lines[0]);
    if (note.header != pendingHeader && note.header != keptHeader) return std::nullopt;
    unsigned long long device = 0, inode = 0;
    char rest = 0;
    if (!lines[1].starts_with("folder ") || std::sscanf(std::string(lines[1].substr(7)).c_str(),
                                                        "%llu %llu%c", &device, &inode, &rest) != 2)
        return std::nullopt;
    note.device = static_cast<dev_t>(device);
    note.inode = static_cast<ino_t>(inode);
    if (!lines[2].starts_with("manifest ") || !lines[3].starts_with("c4 ")) return std::nullopt;
    note.manifest = std::string(lines[2].substr(9));
    note.c4 = std::string(lines[3].substr(3));
    // A name of the folder's own, never a path elsewhere.
    if (note.manifest.empty() || note.manifest.find('/') != std::string::npos ||
        note.manifest == "." || note.manifest == ".." || note.c4.empty())
        return std::nullopt;
    return note;
}

/// The bytes of the regular file `name` in the open folder, read without
/// following a link and without waiting on a FIFO; the system's reason
/// when it cannot be read, "" when it is no regular file or too large.
std::optional<std::string> readAt(int folder, const std::string& name, std::string& why) {
    FileDescriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) {
        why = reason(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        why = reason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(noteLimit)) {
        why.clear();
        return std::nullopt;
    }
    std::string text(noteLimit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = reason(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > noteLimit) {
        why.clear();
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

/// The application's record that the generation whose manifest's C4 id is
/// `c4` is kept, for a note that could not be removed or rewritten.
std::optional<fs::path> keptRecord(std::string_view c4) {
    const auto data = ownDataFolder();
    if (!data || c4.empty() || c4.find('/') != std::string_view::npos || c4.front() == '.')
        return std::nullopt;
    return *data / "Kept generations" / std::string(c4);
}

bool isRecordedKept(std::string_view c4) {
    const auto record = keptRecord(c4);
    struct stat info {};
    return record && ::lstat(record->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool recordKept(const fs::path& folder, const NoteText& note) {
    const auto record = keptRecord(note.c4);
    if (!record) return false;
    std::error_code error;
    fs::create_directories(record->parent_path(), error);
    try {
        writeFileAtomically(*record,
                            fmt::format("{}\n{}\n", (folder / note.manifest).string(), note.c4));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void forgetKept(std::string_view c4) {
    if (const auto record = keptRecord(c4)) ::unlink(record->c_str());
}

/// The folder of the application's own that holds what was set aside
/// from histories that were left without a generation.
std::optional<fs::path> storeRoot() {
    const auto data = ownDataFolder();
    if (!data) return std::nullopt;
    return *data / "Set-aside generations";
}

/// How the store's folder of the scope folder `scope` is named: by its
/// device and inode, and its birth time where the drive keeps one (a
/// folder made later in the place of one removed often gets its inode),
/// then its name (which may change).
std::optional<std::string> storeKey(const fs::path& scope) {
    struct statx info {};
    if (::statx(AT_FDCWD, scope.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME,
                &info) != 0 ||
        !S_ISDIR(info.stx_mode))
        return std::nullopt;
    auto key = fmt::format("{}.{}-{}", info.stx_dev_major, info.stx_dev_minor,
                           static_cast<unsigned long long>(info.stx_ino));
    if (info.stx_mask & STATX_BTIME)
        key += fmt::format("-{}.{:09}", info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    return key + " ";
}

/// Where what was set aside from the history of `scope` goes once that
/// history holds no generation: one folder per scope folder.
std::optional<fs::path> storeFolder(const fs::path& scope) {
    const auto root = storeRoot();
    const auto key = storeKey(scope);
    if (!root || !key) return std::nullopt;
    if (const auto dir = openFolder(*root))
        for (const auto& name : namesIn(dir.get()))
            if (name.starts_with(*key)) return *root / name;
    auto name = scope.filename().string();
    // Room for the rest of the name within any folder's limit.
    std::size_t keep = std::min<std::size_t>(name.size(), 150);
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    name.resize(keep);
    return *root / (*key + name);
}

/// Removes the regular file `name` from the open folder, never a link or
/// anything else in its place. @throws FileError.
void removeRegular(int folder, const fs::path& path) {
    const auto name = path.filename().string();
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throw FileError(
            path, errno,
            fmt::format("Could not remove {}: {}", quotedFileName(path), reason(errno)));
    }
    if (!S_ISREG(info.st_mode))
        throw FileError(
            path, ELOOP,
            fmt::format("Could not remove {}: it is {}, left as it is", quotedFileName(path),
                        S_ISLNK(info.st_mode) ? "a symbolic link" : "not a regular file"));
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        throw FileError(
            path, errno,
            fmt::format("Could not remove {}: {}", quotedFileName(path), reason(errno)));
    if (const int error = syncFolder(folder))
        throw FileError(
            path, error,
            fmt::format("Could not remove {} for good: {}", quotedFileName(path), reason(error)));
}

/// Moves the regular file `name` of the open folder `from` into the folder
/// `to`, under a free name; returns its new path. @throws FileError.
fs::path moveInto(int from, const fs::path& fromFolder, const std::string& name,
                  const fs::path& to) {
    const auto source = fromFolder / name;
    auto target =
        FileDescriptor(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target)
        throw FileError(to, errno,
                        fmt::format("Could not open {}: {}", to.string(), reason(errno)));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const auto placed = attempt == 1 ? name : fmt::format("{}-{}", name, attempt);
        auto error = renameNoReplaceAt(from, name.c_str(), target.get(), placed.c_str());
        if (error == std::errc::file_exists) continue;
        if (error == std::errc::cross_device_link) {
            // Another drive: a copy, made whole and durable, then the original goes.
            std::string bytes;
            {
                FileDescriptor file(
                    ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                if (!file)
                    throw FileError(source, errno,
                                    fmt::format("Could not read {}: {}", quotedFileName(source),
                                                reason(errno)));
                struct stat info {};
                if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
                    throw FileError(source, EINVAL,
                                    fmt::format("Could not read {}: it is not a regular file",
                                                quotedFileName(source)));
                bytes.resize(static_cast<std::size_t>(info.st_size));
                std::size_t got = 0;
                while (got < bytes.size()) {
                    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0)
                        throw FileError(source, n < 0 ? errno : EIO,
                                        fmt::format("Could not read {}", quotedFileName(source)));
                    got += static_cast<std::size_t>(n);
                }
            }
            AtomicTemporaryFile copy(to / placed, 0644);
            copy.write(bytes);
            copy.sync();
            if (const auto taken = copy.placeNew(to / placed)) {
                if (taken == std::errc::file_exists) continue;
                throw FileError(
                    to / placed, taken.value(),
                    fmt::format("Could not write {}: {}", (to / placed).string(), taken.message()));
            }
            if (::unlinkat(from, name.c_str(), 0) != 0)
                throw FileError(
                    source, errno,
                    fmt::format("Could not remove {}: {}", quotedFileName(source), reason(errno)));
            syncFolder(from);
            return to / placed;
        }
        if (error)
            throw FileError(
                source, error.value(),
                fmt::format("Could not move {}: {}", quotedFileName(source), error.message()));
        syncFolder(target.get());
        syncFolder(from);
        return to / placed;
    }
    throw FileError(source, EEXIST,
                    fmt::format("Could not move {}: no free name", quotedFileName(source)));
}

/// A history folder whose generations are all gone, set aside by this
/// application: other tools read it as a history without a chain file.
/// What was set aside there moves to the application's own data folder and
/// the folder goes, unless it holds anything else. `done` is updated with
/// where each manifest now is.
void moveOut(const fs::path& ascmhl, std::vector<SetAsideGeneration>& done,
             std::vector<std::string>& warnings) {
    auto folder = openFolder(ascmhl);
    if (!folder) return;
    std::vector<std::string> ours, others;
    for (auto& name : namesIn(folder.get())) {
        struct stat info {};
        const bool regular =
            ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode);
        (regular && isSetAsideName(name) ? ours : others).push_back(std::move(name));
    }
    if (!others.empty()) {
        warnings.push_back(fmt::format(
            "{} holds {} beside what was set aside, so it stays: other tools read it as a "
            "history without a chain file.",
            ascmhl.string(),
            others.size() == 1 ? others.front() : fmt::format("{} other entries", others.size())));
        return;
    }
    const auto store = storeFolder(ascmhl.parent_path());
    std::error_code error;
    if (store) fs::create_directories(*store, error);
    if (!store || error) {
        warnings.push_back(fmt::format(
            "{} could not be emptied ({}), so it stays: other tools read it as a history "
            "without a chain file.",
            ascmhl.string(), store ? error.message() : "the application has no data folder"));
        return;
    }
    try {
        for (const auto& name : ours) {
            const auto now = moveInto(folder.get(), ascmhl, name, *store);
            for (auto& each : done)
                if (each.now == ascmhl / name) each.now = now;
        }
    } catch (const FileError& failure) {
        warnings.push_back(fmt::format(
            "{} could not be emptied ({}), so it stays: other tools read it as a history "
            "without a chain file.",
            ascmhl.string(), failure.what()));
        return;
    }
    folder.reset();
    if (::rmdir(ascmhl.c_str()) != 0) {
        warnings.push_back(
            fmt::format("{} could not be removed ({}): other tools read it as a history without a "
                        "chain file.",
                        ascmhl.string(), reason(errno)));
        return;
    }
    if (auto parent = openFolder(ascmhl.parent_path())) syncFolder(parent.get());
}

/// Whether the history folder holds a generation or a chain file.
bool holdsGenerations(const fs::path& ascmhl) {
    auto folder = openFolder(ascmhl);
    if (!folder) return true; // nothing to tidy there
    const auto names = namesIn(folder.get());
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name == chainFileName || isManifestName(name);
    });
}

} // namespace

bool isNoteName(std::string_view name) {
    return name.starts_with(noteNamePrefix);
}

std::string notePending(const fs::path& folder, std::string_view manifestName,
                        std::string_view c4) {
    const auto dir = openFolder(folder);
    if (!dir)
        throw FileError(folder, errno,
                        fmt::format("Could not note the new generation in {}: {}", folder.string(),
                                    reason(errno)));
    struct stat own {};
    if (::fstat(dir.get(), &own) != 0)
        throw FileError(folder, errno,
                        fmt::format("Could not note the new generation in {}: {}", folder.string(),
                                    reason(errno)));
    // Named by the generation's number, so that a note another history
    // carried in (a card's own) is never in the way.
    auto number = std::string(manifestName.substr(0, manifestName.find('_')));
    if (number.empty() || number.size() > 20 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        number = "new";
    const auto base = std::string(noteNamePrefix) + number;
    AtomicTemporaryFile file(folder / base, 0644);
    file.write(noteText(pendingHeader, own, manifestName, c4));
    file.sync();
    for (int attempt = 1; attempt < 100; ++attempt) {
        const auto name = attempt == 1 ? base : fmt::format("{}-{}", base, attempt);
        const auto error = file.placeNew(folder / name);
        if (error == std::errc::file_exists) continue;
        if (error)
            throw FileError(folder / name, error.value(),
                            fmt::format("Could not write {}: {}", quotedFileName(folder / name),
                                        error.message()));
        return name;
    }
    throw FileError(folder / base, EEXIST,
                    fmt::format("Could not write {}: no free name", quotedFileName(folder / base)));
}

std::optional<std::string> clearPending(const fs::path& folder, std::string_view note) {
    if (note.empty()) return std::nullopt;
    const auto path = folder / std::string(note);
    const auto dir = openFolder(folder);
    if (!dir) {
        if (errno == ENOENT) return std::nullopt;
        return fmt::format("The note {} could not be removed ({}): a later run may set its "
                           "generation aside; remove "
                           "the note by hand.",
                           path.string(), reason(errno));
    }
    std::string why;
    const auto text = readAt(dir.get(), std::string(note), why);
    if (!text) {
        struct stat info {};
        if (::fstatat(dir.get(), std::string(note).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            return std::nullopt;
        return fmt::format("{} is no longer the note this run wrote, and is left as it is.",
                           path.string());
    }
    const auto parsed = parseNote(*text);
    if (!parsed)
        return fmt::format("{} is no longer the note this run wrote, and is left as it is.",
                           path.string());
    if (::unlinkat(dir.get(), std::string(note).c_str(), 0) == 0) {
        if (const int error = syncFolder(dir.get())) {
            // A note that came back after a power cut would set aside a
            // generation whose run ended well.
            if (recordKept(folder, *parsed))
                return fmt::format("The removal of the note {} could not be made durable ({}); the "
                                   "application keeps "
                                   "a record that its generation is kept.",
                                   path.string(), reason(error));
            return fmt::format("The removal of the note {} could not be made durable ({}): should "
                               "the note come back, "
                               "remove it by hand.",
                               path.string(), reason(error));
        }
        forgetKept(parsed->c4);
        return std::nullopt;
    }
    const int removeError = errno;
    // Rewritten in place, it says that its generation is kept.
    int rewriteError = 0;
    {
        FileDescriptor file(::openat(dir.get(), std::string(note).c_str(),
                                     O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_TRUNC));
        struct stat own {};
        if (!file || ::fstat(dir.get(), &own) != 0) {
            rewriteError = errno;
        } else {
            const auto kept = noteText(keptHeader, own, parsed->manifest, parsed->c4);
            if (::write(file.get(), kept.data(), kept.size()) !=
                    static_cast<ssize_t>(kept.size()) ||
                ::fsync(file.get()) != 0)
                rewriteError = errno ? errno : EIO;
        }
    }
    if (rewriteError == 0)
        return fmt::format("The note {} could not be removed ({}); it now says that its generation "
                           "is kept, and no "
                           "later run sets it aside.",
                           path.string(), reason(removeError));
    if (recordKept(folder, *parsed))
        return fmt::format("The note {} could not be removed ({}) nor rewritten ({}); this "
                           "computer keeps a record "
                           "that its generation is kept, but on another one a run would set it "
                           "aside: remove the note "
                           "by hand once the drive can be written.",
                           path.string(), reason(removeError), reason(rewriteError));
    return fmt::format(
        "The note {} could not be removed ({}) nor rewritten ({}), and nothing could record that "
        "its "
        "generation is kept: the next run will set it aside unless the note is removed by hand.",
        path.string(), reason(removeError), reason(rewriteError));
}

Plan plan(const std::vector<Folder>& folders, const std::vector<const MHLHistory*>& around) {
    Plan result;
    struct Candidate {
        std::size_t folder;
        const MHLManifest* manifest;
        std::string note;
        std::string c4;
        bool listed;
        fs::path path;
    };
    std::vector<Candidate> candidates;
    const auto toolName = MHLSealEngine::Environment{}.toolName;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto& folder = folders[i];
        const auto dir = openFolder(folder.ascmhl);
        if (!dir) continue;
        struct stat own {};
        if (::fstat(dir.get(), &own) != 0) continue;
        for (const auto& name : namesIn(dir.get())) {
            if (!isNoteName(name)) continue;
            const auto shown = (folder.ascmhl / name).string();
            const auto leave = [&](const std::string& why) {
                result.leftAlone.push_back(fmt::format("{} {}; it is left as it is.", shown, why));
            };
            struct stat info {};
            if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(info.st_mode)) {
                leave("is a symbolic link, which is never followed");
                continue;
            }
            if (!S_ISREG(info.st_mode)) {
                leave("is not a regular file");
                continue;
            }
            std::string why;
            const auto text = readAt(dir.get(), name, why);
            if (!text) {
                leave(why.empty() ? "is too large to be a note of this application"
                                  : "cannot be read (" + why + ")");
                continue;
            }
            const auto note = parseNote(*text);
            if (!note) {
                leave("carries no proof that this application wrote it for this folder (an earlier "
                      "version's note, "
                      "or one written by hand)");
                continue;
            }
            if (note->device != own.st_dev || note->inode != own.st_ino) {
                leave("was written for another folder (it came with a copy of a history, as a card "
                      "that was a "
                      "destination carries its own, or from another drive or computer)");
                continue;
            }
            if (note->header == keptHeader) {
                result.doneNotes.emplace_back(i, name);
                continue;
            }
            const MHLManifest* manifest = nullptr;
            if (folder.history)
                for (const auto& each : folder.history->manifests)
                    if (each.fileName == note->manifest) manifest = &each;
            if (!manifest) {
                struct stat there {};
                if (::fstatat(dir.get(), note->manifest.c_str(), &there, AT_SYMLINK_NOFOLLOW) !=
                        0 &&
                    errno == ENOENT)
                    result.doneNotes.emplace_back(i,
                                                  name); // never put in place, or set aside already
                else
                    leave(fmt::format("names {}, which is not a generation of this history",
                                      note->manifest));
                continue;
            }
            if (manifest->creator.tool != toolName) {
                leave(fmt::format("names {}, a generation another tool wrote", note->manifest));
                continue;
            }
            const auto& history = *folder.history;
            const bool followed =
                std::any_of(history.manifests.begin(), history.manifests.end(),
                            [&](const MHLManifest& other) {
                                return &other != manifest && other.sequence >= manifest->sequence;
                            }) ||
                std::any_of(history.chain.begin(), history.chain.end(),
                            [&](const MHLChainEntry& entry) {
                                return entry.manifestFileName != note->manifest &&
                                       entry.sequence >= manifest->sequence;
                            });
            if (followed) {
                // A later generation builds on it: it is part of the history now.
                result.doneNotes.emplace_back(i, name);
                continue;
            }
            bool listed = false, asNoted = false;
            for (const auto& entry : history.chain) {
                if (entry.manifestFileName != note->manifest) continue;
                listed = true;
                for (const auto& hash : entry.hashes)
                    if (hash.format == MHLHashFormat::c4 && hash.value == note->c4) asNoted = true;
            }
            if (listed && !asNoted) {
                leave(fmt::format("names {}, for which the chain records another C4 id",
                                  note->manifest));
                continue;
            }
            std::string now;
            try {
                static constexpr MHLHashFormat c4Only[] = {MHLHashFormat::c4};
                now = MHLMultiHasher::hashFileIn(dir.get(), folder.ascmhl, note->manifest, c4Only)
                          .at(MHLHashFormat::c4);
            } catch (const std::exception& error) {
                leave(fmt::format("names {}, which cannot be read ({})", note->manifest,
                                  error.what()));
                continue;
            }
            if (now != note->c4) {
                leave(
                    fmt::format("names {}, which was changed since it was noted", note->manifest));
                continue;
            }
            if (isRecordedKept(note->c4)) {
                result.doneNotes.emplace_back(i, name);
                continue;
            }
            if (const auto same =
                    std::find_if(candidates.begin(), candidates.end(),
                                 [&](const Candidate& c) { return c.manifest == manifest; });
                same != candidates.end()) {
                result.doneNotes.emplace_back(i, name);
                continue;
            }
            candidates.push_back({i, manifest, name, note->c4, listed,
                                  (folder.ascmhl / note->manifest).lexically_normal()});
        }
    }

    // A generation of a nested history goes only with every generation
    // that references it; one whose own references no longer hold stays,
    // where the history's check names them.
    std::vector<bool> in(candidates.size(), true);
    const auto candidateAt = [&](const fs::path& path) -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < candidates.size(); ++k)
            if (in[k] && candidates[k].path == path) return k;
        return std::nullopt;
    };
    const auto isInside = [](const fs::path& inner, const fs::path& outer) {
        const auto a = inner.string(), b = outer.string() + "/";
        return a.size() > b.size() && a.compare(0, b.size(), b) == 0;
    };
    std::vector<const MHLHistory*> histories = around;
    for (const auto& folder : folders)
        if (folder.history) histories.push_back(folder.history);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (!in[k]) continue;
            const auto& c = candidates[k];
            const auto scope = folders[c.folder].ascmhl.parent_path();
            std::optional<std::string> stays;
            for (const auto* history : histories) {
                if (stays || !isInside(scope, history->scopeURL)) continue;
                for (const auto& manifest : history->manifests) {
                    const auto referencing = std::any_of(
                        manifest.references.begin(), manifest.references.end(),
                        [&](const MHLManifestReference& reference) {
                            return (history->scopeURL / reference.path).lexically_normal() ==
                                   c.path;
                        });
                    if (!referencing) continue;
                    const auto self =
                        candidateAt((history->ascmhlURL / manifest.fileName).lexically_normal());
                    if (self && candidates[*self].manifest == &manifest) continue;
                    stays = fmt::format("names {}, which generation {} of the history of {} "
                                        "references: it is set aside "
                                        "only together with that generation",
                                        c.manifest->fileName, manifest.sequence,
                                        history->scopeURL.filename().string());
                    break;
                }
            }
            for (const auto& reference : c.manifest->references) {
                if (stays) break;
                const auto target = (scope / reference.path).lexically_normal();
                if (const auto inner = candidateAt(target)) {
                    if (candidates[*inner].c4 == reference.c4) continue;
                } else {
                    try {
                        static constexpr MHLHashFormat c4Only[] = {MHLHashFormat::c4};
                        if (MHLMultiHasher::hashFile(target, c4Only).at(MHLHashFormat::c4) ==
                            reference.c4)
                            continue;
                    } catch (const std::exception&) {
                    }
                }
                stays = fmt::format("names {}, which references {}, changed or missing since: the "
                                    "generation stays in "
                                    "its history, whose check names it",
                                    c.manifest->fileName, reference.path);
            }
            if (!stays) continue;
            in[k] = false;
            changed = true;
            result.leftAlone.push_back(fmt::format("{} {}; it is left as it is.",
                                                   (folders[c.folder].ascmhl / c.note).string(),
                                                   *stays));
        }
    }
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (in[k])
            result.setAside.push_back({candidates[k].folder, candidates[k].manifest->fileName,
                                       candidates[k].note, candidates[k].listed});
    std::stable_sort(
        result.setAside.begin(), result.setAside.end(),
        [](const Plan::Entry& a, const Plan::Entry& b) { return a.folder < b.folder; });
    return result;
}

std::vector<std::pair<std::size_t, const MHLManifest*>>
plannedManifests(const Plan& plan, const std::vector<Folder>& folders) {
    std::vector<std::pair<std::size_t, const MHLManifest*>> found;
    for (const auto& entry : plan.setAside)
        if (const auto* history = folders[entry.folder].history)
            for (const auto& manifest : history->manifests)
                if (manifest.fileName == entry.manifest)
                    found.emplace_back(entry.folder, &manifest);
    return found;
}

void takeOut(const Plan& plan, const std::vector<Folder>& folders) {
    for (const auto& entry : plan.setAside) {
        auto* history = folders[entry.folder].history;
        if (!history) continue;
        std::erase_if(history->manifests, [&](const MHLManifest& manifest) {
            return manifest.fileName == entry.manifest;
        });
        std::erase_if(history->chain, [&](const MHLChainEntry& chained) {
            return chained.manifestFileName == entry.manifest;
        });
    }
}

std::vector<SetAsideGeneration> apply(const Plan& plan, const std::vector<Folder>& folders,
                                      std::vector<std::string>& warnings) {
    std::vector<SetAsideGeneration> done;
    std::set<std::size_t> touched;
    for (const auto& entry : plan.setAside) {
        const auto& folder = folders[entry.folder];
        const auto manifest = folder.ascmhl / entry.manifest;
        if (entry.listed && folder.history) {
            // The chain first, with the note still there: a crash after it
            // leaves an unlisted noted generation, which the next seal finishes.
            const auto chain = folder.ascmhl / chainFileName;
            if (folder.history->chain.empty()) {
                const auto dir = openFolder(folder.ascmhl);
                if (!dir)
                    throw FileError(chain, errno,
                                    fmt::format("Could not rewrite {}: {}", quotedFileName(chain),
                                                reason(errno)));
                removeRegular(dir.get(), chain);
            } else {
                const auto text = MHLSealEngine::chainXML(folder.history->chain);
                const std::string_view pieces[] = {text};
                writePiecesAtomically(chain, pieces, LinkHandling::refuseLink);
            }
        }
        auto now = setAside(manifest);
        if (auto left = clearPending(folder.ascmhl, entry.note))
            warnings.push_back(std::move(*left));
        done.push_back({manifest, std::move(now), std::string(unfinishedReason)});
        touched.insert(entry.folder);
    }
    for (const auto& [index, note] : plan.doneNotes)
        if (auto left = clearPending(folders[index].ascmhl, note))
            warnings.push_back(std::move(*left));
    for (const auto index : touched) {
        const auto& folder = folders[index];
        if (folder.generationFollows || !folder.history || !folder.history->manifests.empty() ||
            !folder.history->chain.empty())
            continue;
        moveOut(folder.ascmhl, done, warnings);
    }
    return done;
}

fs::path setAside(const fs::path& manifest) {
    const auto folder = manifest.parent_path();
    const auto name = manifest.filename().string();
    for (int attempt = 1;; ++attempt) {
        const auto aside = folder / (attempt == 1 ? name + std::string(suffix)
                                                  : fmt::format("{}{}-{}", name, suffix, attempt));
        const auto error = renameNoReplace(manifest, aside);
        if (error == std::errc::file_exists && attempt < 1000) continue;
        if (error)
            throw FileError(manifest, error.value(),
                            fmt::format("Could not set aside {}: {}", quotedFileName(manifest),
                                        error.message()));
        if (const auto dir = openFolder(folder)) syncFolder(dir.get());
        return aside;
    }
}

std::vector<SetAsideGeneration> withdraw(const std::vector<Written>& written,
                                         std::vector<std::string>& failures,
                                         std::vector<std::string>& warnings) {
    std::vector<SetAsideGeneration> setAsidePaths;
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        const auto folder = it->manifest.parent_path();
        std::string note = it->note;
        try {
            // The note first: should this be cut short, the next seal finishes it.
            struct stat there {};
            if (note.empty() || ::lstat((folder / note).c_str(), &there) != 0)
                note = notePending(folder, it->manifest.filename().string(), it->c4);
            if (it->previousChain) {
                const std::string_view pieces[] = {*it->previousChain};
                writePiecesAtomically(it->chain, pieces, LinkHandling::refuseLink);
            } else {
                const auto dir = openFolder(folder);
                if (!dir)
                    throw FileError(it->chain, errno,
                                    fmt::format("Could not remove {}: {}",
                                                quotedFileName(it->chain), reason(errno)));
                removeRegular(dir.get(), it->chain);
            }
        } catch (const std::exception& failure) {
            // Still listed there, so kept where it is for now; its note
            // lets the next seal set it aside.
            failures.push_back(
                fmt::format("{} could not be put back ({})", it->chain.string(), failure.what()));
            continue;
        }
        try {
            std::vector<SetAsideGeneration> done{
                {it->manifest, setAside(it->manifest),
                 "its run could not vouch for the copy it records"}};
            if (auto left = clearPending(folder, note)) warnings.push_back(std::move(*left));
            if (!holdsGenerations(folder)) moveOut(folder, done, warnings);
            setAsidePaths.push_back(std::move(done.front()));
        } catch (const std::exception& failure) {
            failures.push_back(failure.what());
        }
    }
    return setAsidePaths;
}

std::vector<std::string> keep(const std::vector<Written>& written) {
    std::vector<std::string> left;
    for (const auto& each : written)
        if (auto failure = clearPending(each.manifest.parent_path(), each.note))
            left.push_back(std::move(*failure));
    return left;
}

std::vector<fs::path> setAsideManifests(const fs::path& scope) {
    std::vector<fs::path> found;
    const auto ascmhl = scope / historyFolderName;
    if (const auto dir = openFolder(ascmhl))
        for (const auto& name : namesIn(dir.get())) {
            struct stat info {};
            if (isSetAsideName(name) &&
                ::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode))
                found.push_back(ascmhl / name);
        }
    const auto root = storeRoot();
    const auto key = storeKey(scope);
    if (root && key)
        if (const auto stores = openFolder(*root))
            for (const auto& folder : namesIn(stores.get())) {
                if (!folder.starts_with(*key)) continue;
                const auto dir = openFolder(*root / folder);
                if (!dir) continue;
                for (const auto& name : namesIn(dir.get())) {
                    struct stat info {};
                    if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(info.st_mode))
                        found.push_back(*root / folder / name);
                }
            }
    return found;
}

} // namespace MHLGenerationSetAside
} // namespace reelkit
