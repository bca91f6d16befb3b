/*
 * Detects whether a source folder's files changed around a copy by comparing records of file
 * identity, keyed by relative path and taken at different times. note() makes the first record and
 * waits for fresh timestamps to settle; verify() and drift() list the folder again and compare
 * through changeOf(), which can forgive a changed inode number where the file system does not keep
 * them. verify() stops at the first problem and also checks the copy's sizes, while drift()
 * collects every difference for describe() to put into words. Listings go through walk(), which
 * fails as a whole on an unreadable entry, so a partial listing is not mistaken for missing files.
 */
#include "sync/SyncSourceCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "platform/FileDescriptor.h"
#include "platform/FileWalker.h"
#include "platform/LogText.h"
#include "platform/MountTable.h"
#include "sync/SyncFolderIdentity.h"
#include "sync/SyncVolumes.h"

namespace reelkit::SyncSourceCheck {
namespace {

namespace fs = std::filesystem;

// File names may contain line breaks and other control characters, which would otherwise break up
// the message they appear in.
std::string shown(const std::string& relative) { return escapeLogControlCharacters(relative); }

/// Whether the two files hold the same `size` bytes, read through; false
/// when either cannot be read.
bool sameBytes(const fs::path& one, const fs::path& other, std::int64_t size) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a link
    // in place of either file gives false.
    const FileDescriptor a(::open(one.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const FileDescriptor b(::open(other.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!a || !b) return false;
    constexpr std::size_t chunk = 1 << 20;
    const auto left = std::make_unique<char[]>(chunk);
    const auto right = std::make_unique<char[]>(chunk);
    // A read may return fewer bytes than asked before the end of the file, so this repeats until
    // the buffer is full. A short result therefore means the end or a read error.
    const auto fill = [](int fd, char* buffer, std::size_t want) -> std::size_t {
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd, buffer + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    };
    // A file of 2,500,000 bytes takes two full chunks of 1,048,576 and one of 402,848, and the
    // total then equals the size. A file of exactly one chunk needs a second round that reads 0
    // bytes. If both reads fail at the same point, the chunks match but the total falls short, so
    // the answer is still false.
    for (std::int64_t at = 0;;) {
        const auto x = fill(a.get(), left.get(), chunk);
        const auto y = fill(b.get(), right.get(), chunk);
        if (x != y || std::memcmp(left.get(), right.get(), x) != 0) return false;
        at += static_cast<std::int64_t>(x);
        if (x < chunk) return at == size;
    }
}

} // namespace

// The inode number serves only where the file system keeps it. Elsewhere it is set to 0 and a text
// stands in: the folder's own identity if one is found, otherwise its resolved path. Nothing is
// returned when the folder cannot be examined.
std::optional<FolderIdentity> identify(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    if (numberingOf(folder, std::nullopt).kept) return FolderIdentity{info.st_dev, info.st_ino, {}};
    const auto identity = SyncFolderIdentity::of(folder);
    return FolderIdentity{info.st_dev, 0, identity ? identity->text() : fs::weakly_canonical(folder).string()};
}

std::string sourceMovedText() { return "the source folder was moved, renamed or unmounted during the copy"; }

// Stops at the first entry that cannot be listed or read, and writes `error` only then. Entries
// met before the failure have already been passed to `onEntry`, so a caller must discard what it
// gathered when this returns false.
bool walk(const fs::path& root, std::string& error,
          const std::function<void(const FileWalkEntry&)>& onEntry) {
    std::optional<std::string> problem;
    FileWalker::Callbacks callbacks;
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code code) {
        problem = fmt::format("could not list {}: {}", escapeLogControlCharacters(entry.path.string()),
                              code.message());
        return WalkAction::stop;
    };
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        if (!entry.status) {
            problem = fmt::format("could not read {}: {}", escapeLogControlCharacters(entry.path.string()),
                                  entry.error.message());
            return WalkAction::stop;
        }
        onEntry(entry);
        return WalkAction::proceed;
    };
    FileWalker(FileWalkOptions{.followLinks = false, .sortByName = true}).walk(root, callbacks);
    if (problem) error = *problem;
    return !problem;
}

// A file written in the same clock tick as its listing could be written again without its times
// moving, which would hide the change. Such files are looked at again once that tick has passed.
// Only the values in the map are replaced, so the stored iterators stay valid.
void settle(const fs::path& root, std::chrono::system_clock::time_point takenAt, Files& noted) {
    std::vector<Files::iterator> unsettled;
    for (auto file = noted.begin(); file != noted.end(); ++file)
        if (!file->second.settledAt(takenAt)) unsettled.push_back(file);
    // A file still being written after a few looks is left as last seen:
    // its next write lands in a later tick and moves its times.
    for (int look = 0; look < 3 && !unsettled.empty(); ++look) {
        // One sleep covers all the waiting files: if two settle 2 ms and 5 ms from now, it lasts
        // until 6 ms from now.
        auto latest = takenAt;
        for (const auto& file : unsettled) latest = std::max(latest, file->second.settlesAt());
        std::this_thread::sleep_until(latest + std::chrono::milliseconds(1));
        // Read before the files are examined, so that a write during the examination still counts
        // as unsettled.
        takenAt = std::chrono::system_clock::now();
        std::vector<Files::iterator> moving;
        for (const auto& file : unsettled) {
            struct stat now {};
            // A file that is gone or no longer regular keeps its earlier record and is not looked
            // at again, which lets drift() still report it as gone.
            if (::lstat((root / file->first).c_str(), &now) != 0 || !S_ISREG(now.st_mode)) continue;
            file->second = FileIdentity::of(now);
            if (!file->second.settledAt(takenAt)) moving.push_back(file);
        }
        unsettled = std::move(moving);
    }
}

// Records regular files only; folders and links are passed over. An empty folder gives an empty
// map, while a failed listing gives nothing, and callers must keep the two apart.
std::optional<Files> take(const fs::path& root, std::string& error) {
    Files files;
    const bool listed = walk(root, error, [&](const FileWalkEntry& entry) {
        if (entry.isRegularFile())
            files[entry.relativePath] = FileIdentity::of(*entry.status);
    });
    if (!listed) return std::nullopt;
    return files;
}

std::optional<Files> note(const fs::path& root, std::string& error) {
    // Taken before the listing starts, so that a file written while the listing runs is treated as
    // unsettled.
    const auto takenAt = std::chrono::system_clock::now();
    auto files = take(root, error);
    if (files) settle(root, takenAt, *files);
    return files;
}

// A file-system type that cannot be determined counts as not keeping its numbers, which leads
// changeOf() to compare bytes instead of relying on the inode.
Numbering numberingOf(const fs::path& source, std::optional<fs::path> copies) {
    const auto type = SyncEngine::filesystemTypeName(source, MountTable::current());
    return {type && keepsInodeNumbers(*type), std::move(copies)};
}

// Where numbers are not kept, a file whose inode went from 12 to 57 with all else equal is
// unchanged if its bytes match its copy. Where they are kept, or when the device differs, the
// difference stands as described.
std::optional<std::string> changeOf(const std::string& relative, const FileIdentity& before, const FileIdentity& after,
                                    const fs::path& source, const Numbering& numbering) {
    auto how = describeChange(before, after);
    if (!how || numbering.kept || after.device != before.device) return how;
    // Only its number moved: the same file while it holds its copy's bytes.
    auto renumbered = after;
    // Putting the old number back and finding the records equal proves that nothing else moved.
    // Without a copy to compare with, the change stands.
    renumbered.inode = before.inode;
    if (!(renumbered == before) || !numbering.copies) return how;
    if (sameBytes(source / relative, *numbering.copies / relative, before.size)) return std::nullopt;
    return how;
}

// Returns the first problem found, or nothing when the copy passes. Changes in the source are
// checked before the copy, so a file altered midway is named as changed and not as badly copied.
std::optional<std::string> verify(const Files& before, const fs::path& source, const fs::path& target,
                                  bool numbersKept, const std::vector<std::string>& leftOut) {
    std::string error;
    const auto after = take(source, error);
    if (!after) return "the source could not be read after the copy: " + error;
    const Numbering numbering{numbersKept, target};
    // Matches whole relative paths, so a folder's name in the list does not cover the files inside
    // it.
    const auto isLeftOut = [&](const std::string& relative) {
        return std::find(leftOut.begin(), leftOut.end(), relative) != leftOut.end();
    };
    for (const auto& [relative, facts] : before) {
        if (isLeftOut(relative)) continue;
        const auto now = after->find(relative);
        // Files gone from the card are counted and named together by the
        // run's reconciliation with the card.
        if (now == after->end()) continue;
        if (const auto how = changeOf(relative, facts, now->second, source, numbering))
            return fmt::format("{} changed while it was copied ({})", shown(relative), *how);
    }
    // Goes through the new listing, not the earlier one, so a file that arrived since then must be
    // in the copy too. Only presence and size are compared here, and a link in the copy counts as
    // missing.
    for (const auto& [relative, facts] : *after) {
        if (isLeftOut(relative)) continue;
        struct stat copy {};
        const auto path = target / relative;
        if (::lstat(path.c_str(), &copy) != 0 || !S_ISREG(copy.st_mode))
            return fmt::format("{} is missing from the copy", shown(relative));
        if (copy.st_size != facts.size)
            return fmt::format("{} was not copied in full ({} of {} bytes)", shown(relative),
                               static_cast<std::int64_t>(copy.st_size), facts.size);
    }
    return std::nullopt;
}

// Compares the two records directly, without the allowance changeOf() makes for a changed inode
// number.
std::optional<std::string> changedText(const std::string& relativePath, const FileIdentity& before,
                                       const FileIdentity& after) {
    const auto how = describeChange(before, after);
    if (!how) return std::nullopt;
    return fmt::format("{} changed while it was copied ({})", shown(relativePath), *how);
}

Drift drift(const Files& noted, const fs::path& source, const Numbering& numbering) {
    Drift found;
    std::string error;
    const auto now = take(source, error);
    if (!now) {
        // Returns with the lists empty, so that a card that cannot be listed is not reported as
        // having lost all its files.
        found.unreadable = "the card could not be listed at the end of the run: " + error;
        return found;
    }
    // With a and b noted and b and c present now, a is gone, b is compared, and the second loop
    // finds that c appeared.
    for (const auto& [relative, identity] : noted) {
        const auto still = now->find(relative);
        if (still == now->end()) found.gone.push_back(relative);
        else if (const auto how = changeOf(relative, identity, still->second, source, numbering))
            found.changed.emplace_back(relative, *how);
    }
    for (const auto& [relative, identity] : *now)
        if (!noted.count(relative)) found.appeared.push_back(relative);
    return found;
}

// Only newly appeared files are worth waiting for, as they may be temporary; other differences are
// returned at once. It looks up to 20 more times, 100 ms apart, so about two seconds plus the
// listings. Each look replaces the whole result.
Drift settledDrift(const Files& noted, const fs::path& source, const Numbering& numbering) {
    auto found = drift(noted, source, numbering);
    for (int look = 0; look < 20 && !found.appeared.empty() && !found.unreadable; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        found = drift(noted, source, numbering);
    }
    return found;
}

std::string describe(const Drift& drift, bool compared) {
    // The explicit string_view is needed: a plain character pointer converts to bool more readily,
    // so this overload would call itself without end.
    return describe(drift, std::string_view(compared ? "compared" : "copied"));
}

std::string describe(const Drift& drift, std::string_view when) {
    // Seven names give the first five followed by "and 2 more". Names are escaped here, so callers
    // pass them raw.
    const auto firstFew = [](const std::vector<std::string>& items) {
        constexpr std::size_t named = 5;
        std::string text;
        for (std::size_t i = 0; i < items.size() && i < named; ++i) text += (i ? ", " : "") + shown(items[i]);
        if (items.size() > named) text += fmt::format(" and {} more", items.size() - named);
        return text;
    };
    std::vector<std::string> parts;
    if (drift.unreadable) parts.push_back(*drift.unreadable);
    if (const auto n = drift.changed.size()) {
        const auto& [path, how] = drift.changed.front();
        if (n == 1) {
            parts.push_back(fmt::format("{} changed on the card after it was {} ({})", shown(path), when, how));
        } else {
            std::vector<std::string> named;
            // Left unescaped because firstFew() escapes the whole item, including the description
            // joined to it.
            for (const auto& [file, moved] : drift.changed) named.push_back(file + " (" + moved + ")");
            parts.push_back(fmt::format("{} files changed on the card after they were {}: {}", n, when, firstFew(named)));
        }
    }
    if (const auto n = drift.gone.size())
        parts.push_back(n == 1 ? fmt::format("{} was deleted from the card after it was {}", firstFew(drift.gone), when)
                               : fmt::format("{} files were deleted from the card after they were {}: {}", n, when,
                                             firstFew(drift.gone)));
    if (const auto n = drift.appeared.size())
        parts.push_back(n == 1 ? fmt::format("{} appeared on the card during the run", firstFew(drift.appeared))
                               : fmt::format("{} files appeared on the card during the run: {}", n,
                                             firstFew(drift.appeared)));
    // A drift with nothing in it gives an empty text.
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
    return text;
}

} // namespace reelkit::SyncSourceCheck
