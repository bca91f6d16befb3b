#include "sync/SyncDestinationContents.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/FileDescriptor.h"
#include "platform/FileWalker.h"
#include "mhl/MHLGenerationSetAside.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "platform/AtomicFile.h"
#include "platform/LogText.h"

namespace reelkit::SyncDestinationContents {
namespace {

/// A file that is not a copy of the card's as it is now, but holds what a
/// generation this application set aside in the folder's history records
/// for it: the copy a run wrote from this card before the card file
/// changed and that run failed. It is the run's own, like an earlier copy.
void acceptSetAsideCopies(Examination& result, const std::filesystem::path& target,
                          const std::vector<std::filesystem::path>& histories) {
    if (result.notCopies.empty()) return;
    // What the set-aside generations recorded, by path from `target`: beside
    // the histories, or kept elsewhere where none was left.
    std::map<std::string, std::set<std::string>> recorded;
    std::set<std::filesystem::path> scopes;
    for (const auto& history : histories) scopes.insert(history.parent_path());
    // A history of the folder that went once all its generations were set
    // aside (a card's own history stays the card's).
    struct stat own {};
    if (::lstat((target / "ascmhl").c_str(), &own) != 0) scopes.insert(target);
    for (const auto& scopeFolder : scopes) {
        for (const auto& setAside : MHLGenerationSetAside::setAsideManifests(scopeFolder)) {
            const auto name = setAside.filename().string();
            try {
                const auto manifest =
                    MHLManifestParser::parseManifest(readWholeFile(setAside, std::uint64_t{1} << 30), name);
                if (manifest.creator.tool != MHLSealEngine::Environment{}.toolName) continue;
                const auto scope = scopeFolder.lexically_relative(target).generic_string();
                for (const auto& file : manifest.files)
                    for (const auto& hash : file.hashes)
                        if (hash.format == MHLHashFormat::xxh64)
                            recorded[scope == "." ? file.relativePath : scope + "/" + file.relativePath].insert(
                                hash.value);
            } catch (const std::exception&) {
            }
        }
    }
    if (recorded.empty()) return;
    std::erase_if(result.notCopies, [&](const NotACopy& item) {
        const auto found = recorded.find(item.path);
        if (found == recorded.end()) return false;
        struct stat info {};
        if (::lstat((target / item.path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        try {
            static constexpr MHLHashFormat xxh64[] = {MHLHashFormat::xxh64};
            if (!found->second.count(MHLMultiHasher::hashFile(target / item.path, xxh64).at(MHLHashFormat::xxh64)))
                return false;
        } catch (const std::exception&) {
            return false;
        }
        ++result.earlierCopies;
        ++result.present;
        return true;
    });
}

namespace fs = std::filesystem;
using Kind = SyncCardListing::Kind;

constexpr std::size_t compareChunk = 1 << 20;
constexpr std::size_t shownPerKind = 10;

std::string errorText(int error) { return std::system_category().message(error); }

Kind kindOf(FileKind kind) {
    switch (kind) {
    case FileKind::regular: return Kind::file;
    case FileKind::directory: return Kind::folder;
    case FileKind::symlink: return Kind::link;
    case FileKind::other: return Kind::other;
    }
    return Kind::other;
}

std::string_view kindWord(Kind kind) {
    switch (kind) {
    case Kind::file: return "a file";
    case Kind::folder: return "a folder";
    case Kind::link: return "a link";
    case Kind::other: return "a special file";
    }
    return "an entry";
}

bool sameTime(const FileIdentity& a, const FileIdentity& b, std::int64_t allowance) {
    const auto apart = a.modifiedSeconds > b.modifiedSeconds ? a.modifiedSeconds - b.modifiedSeconds
                                                             : b.modifiedSeconds - a.modifiedSeconds;
    return apart <= allowance;
}

/// Whether the entry is the run's own or one every ASC MHL tool leaves
/// out: any "ascmhl" folder and what it holds, any ".DS_Store".
bool everyToolLeavesOut(const std::string& relative) {
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto end = std::min(relative.find('/', start), relative.size());
        const std::string_view part(relative.data() + start, end - start);
        if (part == "ascmhl") return true;
        if (end == relative.size()) return part == ".DS_Store";
        start = end + 1;
    }
    return false;
}

std::optional<std::string> linkTarget(const fs::path& path) {
    std::error_code error;
    auto target = fs::read_symlink(path, error);
    if (error) return std::nullopt;
    return target.string();
}

/// Whether the first `count` bytes of the two files are the same; nothing,
/// with the reason, when either cannot be read (or `stop` answered).
std::optional<bool> sameLeadingBytes(const fs::path& card, const fs::path& copy, std::int64_t count,
                                     const std::function<bool()>& stop, std::int64_t& read, std::string& why) {
    const FileDescriptor a(::open(card.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!a) {
        why = "the card's could not be read: " + errorText(errno);
        return std::nullopt;
    }
    const FileDescriptor b(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!b) {
        why = "it could not be read: " + errorText(errno);
        return std::nullopt;
    }
    ::posix_fadvise(a.get(), 0, count, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(b.get(), 0, count, POSIX_FADV_SEQUENTIAL);
    const auto left = std::make_unique<char[]>(compareChunk);
    const auto right = std::make_unique<char[]>(compareChunk);
    const auto fill = [](int fd, char* buffer, std::size_t want, off_t at) -> ssize_t {
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd, buffer + got, want - got, at + static_cast<off_t>(got));
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(got);
    };
    for (std::int64_t at = 0; at < count;) {
        if (stop && stop()) {
            why = "stopped";
            return std::nullopt;
        }
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - at, compareChunk));
        const ssize_t x = fill(a.get(), left.get(), want, static_cast<off_t>(at));
        if (x < 0) {
            why = "the card's could not be read: " + errorText(errno);
            return std::nullopt;
        }
        const ssize_t y = fill(b.get(), right.get(), want, static_cast<off_t>(at));
        if (y < 0) {
            why = "it could not be read: " + errorText(errno);
            return std::nullopt;
        }
        read += x;
        if (x != y || static_cast<std::size_t>(x) != want || std::memcmp(left.get(), right.get(), want) != 0)
            return false;
        at += x;
    }
    return true;
}

std::string sizeText(std::int64_t bytes) { return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s"); }

/// What sets a file at the card file's name apart from the card file.
std::string differences(const FileIdentity& there, const FileIdentity& card, std::int64_t allowance) {
    std::vector<std::string> parts;
    if (there.size != card.size) parts.push_back(sizeText(there.size));
    if (!sameTime(there, card, allowance)) parts.push_back("modified " + timeText(there.modifiedSeconds));
    std::vector<std::string> cards;
    if (there.size != card.size) cards.push_back(sizeText(card.size));
    if (!sameTime(there, card, allowance)) cards.push_back("modified " + timeText(card.modifiedSeconds));
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    text += "; the card's: ";
    for (std::size_t i = 0; i < cards.size(); ++i) text += (i ? ", " : "") + cards[i];
    return text;
}

template <typename T, typename Name>
std::string firstOf(const std::vector<T>& items, std::size_t shown, Name name) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < shown; ++i) text += (i ? ", " : "") + name(items[i]);
    if (items.size() > shown) text += fmt::format(" and {} more", items.size() - shown);
    return text;
}


/// Whether the file there is still as an earlier offload of this card
/// delivered it.
bool asDelivered(const SyncDeliveryRecord::Files* delivered, const std::string& path, const FileIdentity& there,
                 std::int64_t allowance) {
    if (!delivered) return false;
    const auto found = delivered->find(path);
    if (found == delivered->end() || found->second.size != there.size) return false;
    const auto apart = found->second.modifiedSeconds > there.modifiedSeconds
                           ? found->second.modifiedSeconds - there.modifiedSeconds
                           : there.modifiedSeconds - found->second.modifiedSeconds;
    return apart <= allowance;
}

} // namespace

std::string timeText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!::gmtime_r(&time, &utc)) return fmt::format("{} s", seconds);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

Examination examine(const SyncCardListing::Entries& card, const fs::path& source, const fs::path& target,
                    const Options& options) {
    Examination result;
    struct stat top {};
    if (::lstat(target.c_str(), &top) != 0) {
        if (errno != ENOENT) result.unreadable = fmt::format("{} could not be read: {}",
                                                             escapeLogControlCharacters(target.string()),
                                                             errorText(errno));
        return result;
    }
    if (!S_ISDIR(top.st_mode)) {
        result.notCopies.push_back({"", fmt::format("{} stands where the card's folder goes",
                                                    kindWord(kindOf(fileStatusOf(top).kind)))});
        return result;
    }

    // The card folder as it stores its names, byte for byte.
    struct There {
        FileStatus status;
    };
    std::map<std::string, There> there;
    std::vector<fs::path> histories;
    FileWalker::Callbacks callbacks;
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code code) {
        result.unreadable = fmt::format("could not list {}: {}", escapeLogControlCharacters(entry.path.string()),
                                        code.message());
        return WalkAction::stop;
    };
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        if (!entry.status) {
            result.unreadable = fmt::format("could not read {}: {}", escapeLogControlCharacters(entry.path.string()),
                                            entry.error.message());
            return WalkAction::stop;
        }
        if (entry.name == "ascmhl" && entry.isDirectory()) ++result.histories;
        // Where the seal writes its history: never through a link, nor over a file.
        if (options.seals && entry.relativePath == "ascmhl" && !entry.isDirectory()) {
            const auto kind = kindOf(entry.status->kind);
            result.historyNotAFolder =
                kind == Kind::link ? "a link to " + escapeLogControlCharacters(linkTarget(entry.path).value_or("?"))
                                   : std::string(kindWord(kind));
        }
        // A history is no part of the card unless the card has it.
        if (entry.name == "ascmhl" && entry.isDirectory() && !card.count(entry.relativePath)) {
            histories.push_back(entry.path);
            return WalkAction::skipDescendants;
        }
        there.emplace(entry.relativePath, There{*entry.status});
        return WalkAction::proceed;
    };
    FileWalker(FileWalkOptions{.followLinks = false, .sortByName = true}).walk(target, callbacks);
    if (result.unreadable) return result;

    // Entries the drive finds under a card name it stores under another
    // (a drive blind to case or Unicode form), by identity.
    std::map<std::pair<dev_t, ino_t>, std::string> byIdentity;
    const auto storedAs = [&](const struct stat& info) -> std::string {
        if (byIdentity.empty())
            for (const auto& [path, entry] : there) byIdentity.emplace(std::pair(entry.status.device, entry.status.inode), path);
        const auto found = byIdentity.find({info.st_dev, info.st_ino});
        return found == byIdentity.end() ? std::string() : found->second;
    };
    std::set<std::string> accountedFor;

    for (const auto& [path, entry] : card) {
        if (result.stopped) break;
        if (entry.kind == Kind::other) continue; // never copied
        const auto found = there.find(path);
        if (found == there.end()) {
            struct stat info {};
            if (::lstat((target / path).c_str(), &info) != 0) continue; // nothing there: a new entry
            const auto stored = storedAs(info);
            if (!stored.empty()) accountedFor.insert(stored);
            result.notCopies.push_back(
                {path, stored.empty() ? std::string("the drive finds another entry under this name")
                                      : "the drive holds " + escapeLogControlCharacters(stored) +
                                            " and takes this name for it"});
            continue;
        }
        accountedFor.insert(path);
        const auto thereKind = kindOf(found->second.status.kind);
        if (thereKind != entry.kind) {
            result.notCopies.push_back({path, fmt::format("{} where the card has {}", kindWord(thereKind),
                                                          kindWord(entry.kind))});
            continue;
        }
        if (entry.kind == Kind::folder) {
            ++result.present;
            continue;
        }
        if (entry.kind == Kind::link) {
            const auto mine = linkTarget(target / path);
            if (mine && mine == linkTarget(source / path)) {
                ++result.present;
            } else {
                result.notCopies.push_back({path, "a link to " + escapeLogControlCharacters(mine.value_or("?")) +
                                                      ", not to where the card's points"});
            }
            continue;
        }

        const auto copy = FileIdentity::of(found->second.status);
        const auto& original = entry.identity;
        const bool sizeAndTime = copy.size == original.size && sameTime(copy, original, options.timeAllowance);
        // Left as it is by a copy that passes over the card's size and
        // second: the copy neither reads nor replaces it, and says so.
        if (options.passesOverSizeAndTime && copy.size == original.size &&
            copy.modifiedSeconds == original.modifiedSeconds) {
            ++result.earlierCopies;
            ++result.uncomparedCopies;
            ++result.present;
            continue;
        }
        // This card's own earlier copy of a file the card replaced since:
        // a conflict, left as it is, which the copy leaves out.
        const auto notACopy = [&](std::string what) {
            if (asDelivered(options.deliveredBefore, path, copy, options.timeAllowance))
                result.conflicts.push_back({path, std::move(what)});
            else
                result.notCopies.push_back({path, std::move(what)});
        };
        // Anything else there is replaced: by its bytes, the whole file, or
        // the leading bytes of one a killed copy may have left short.
        if (copy.size > original.size) {
            notACopy(differences(copy, original, options.timeAllowance));
            continue;
        }
        std::string why;
        const auto same = sameLeadingBytes(source / path, target / path, copy.size, options.stop,
                                           result.bytesCompared, why);
        if (!same && why == "stopped") {
            result.stopped = true;
            break;
        }
        if (!same) {
            result.notCopies.push_back({path, "could not be compared with the card's: " + why});
        } else if (!*same) {
            notACopy(sizeAndTime ? std::string("the card's size and time, other bytes")
                                 : differences(copy, original, options.timeAllowance) + ", and other bytes");
        } else {
            ++(sizeAndTime ? result.earlierCopies : result.unfinishedCopies);
            ++result.present;
        }
    }

    // A file the card lost since an earlier offload of this card delivered
    // it there is that card's own earlier copy: kept where it is.
    for (const auto& [path, entry] : there) {
        if (path.empty() || entry.status.kind == FileKind::directory) continue;
        if (accountedFor.count(path) || options.runsOwn.count(path) || everyToolLeavesOut(path)) continue;
        const bool own = entry.status.kind == FileKind::regular &&
                         asDelivered(options.deliveredBefore, path, FileIdentity::of(entry.status),
                                     options.timeAllowance);
        (own ? result.keptNotOnCard : result.notOnCard).push_back(path);
    }
    if (!result.notOnCard.empty()) result.deliveredByAnother = options.deliveredByAnother;
    MHLHistoryDiscovery::MHLDiscovery found;
    for (const auto& history : histories) MHLHistoryDiscovery::readHistoryFolder(history, systemFileSystem(), found);
    const auto scopeOf = [&](const MHLHistory& history) {
        return history.ascmhlURL.parent_path().lexically_relative(target).generic_string();
    };
    // A history left there by another card records files that are neither
    // on this card nor in the folder: every seal of the folder would refuse
    // it once the card's files are written.
    std::set<std::string> recordedNowhere;
    for (const auto& history : found.histories) {
        const auto scope = scopeOf(history);
        const auto inScope = [&](const std::string& path) { return scope == "." ? path : scope + "/" + path; };
        std::set<std::string> renamed;
        for (const auto& manifest : history.manifests)
            for (const auto& file : manifest.files)
                if (file.previousPath) renamed.insert(*file.previousPath);
        for (const auto& manifest : history.manifests)
            for (const auto& file : manifest.files) {
                const auto path = inScope(file.relativePath);
                if (!renamed.count(file.relativePath) && !card.count(path) && !there.count(path))
                    recordedNowhere.insert(path);
            }
    }
    result.recordedNowhere.assign(recordedNowhere.begin(), recordedNowhere.end());
    acceptSetAsideCopies(result, target, histories);
    return result;
}

namespace {

std::string shownName(const std::string& name) { return escapeLogControlCharacters(name); }

/// The files that are not this card's, as the reason and the log line both
/// name them: first those standing under the card's names, then those the
/// card does not have.
std::vector<std::string> notThisCards(const Examination& examination) {
    std::vector<std::string> names;
    for (const auto& item : examination.notCopies)
        names.push_back(item.path.empty() ? std::string("the card folder itself") : item.path);
    names.insert(names.end(), examination.notOnCard.begin(), examination.notOnCard.end());
    return names;
}

} // namespace

std::string refusalReason(const Examination& examination) {
    if (examination.unreadable) return "the destination could not be examined: " + *examination.unreadable;
    if (examination.historyNotAFolder)
        return "the destination's ascmhl, where the seal writes its history, is " + *examination.historyNotAFolder;
    const auto names = notThisCards(examination);
    if (names.empty())
        return "the destination's history records files this card does not have: " +
               firstOf(examination.recordedNowhere, 3, shownName);
    return "the destination holds files that are not this card's: " + firstOf(names, 3, shownName);
}

std::string keptText(const Examination& examination) {
    return firstOf(examination.keptNotOnCard, shownPerKind, shownName) + ": no longer on the card, kept";
}

std::string conflictsText(const Examination& examination) {
    return firstOf(examination.conflicts, shownPerKind,
                   [](const NotACopy& item) { return shownName(item.path) + " (" + item.what + ")"; }) +
           ": changed on the card since this card's earlier offload delivered " +
           (examination.conflicts.size() == 1 ? "it" : "them") +
           " there; the copy delivered then is kept as it is, and the card's is not copied over it";
}

std::string refusalLine(const Examination& examination, const fs::path& target) {
    const auto folder = escapeLogControlCharacters(target.string());
    if (examination.unreadable)
        return fmt::format("{} could not be examined before the copy ({}). Nothing was written; run again once it "
                           "can be read, or choose another destination folder.",
                           folder, *examination.unreadable);
    std::vector<std::string> parts;
    if (examination.historyNotAFolder)
        parts.push_back(fmt::format("{} at ascmhl, where the seal would write this card's ASC MHL history (a seal "
                                    "writes nothing through a link, nor over a file)",
                                    *examination.historyNotAFolder));
    // The same files, in the same words, as the reason the destination
    // shows: each with what makes it not this card's.
    std::vector<std::string> notTheCards;
    for (std::size_t i = 0; i < examination.notCopies.size() && i < shownPerKind; ++i) {
        const auto& item = examination.notCopies[i];
        notTheCards.push_back((item.path.empty() ? std::string("the card folder") : shownName(item.path)) + " (" +
                              item.what + ")");
    }
    if (examination.notCopies.size() > shownPerKind)
        notTheCards.push_back(fmt::format("{} more under the card's names", examination.notCopies.size() - shownPerKind));
    if (!examination.notOnCard.empty()) {
        const std::string why = examination.deliveredByAnother
                                    ? "not on this card; an offload of another card (drive " +
                                          escapeLogControlCharacters(*examination.deliveredByAnother) +
                                          ") delivered the folder's files"
                                    : fmt::format("not on this card, and no offload of this card delivered {} there",
                                                  examination.notOnCard.size() == 1 ? "it" : "them");
        notTheCards.push_back(firstOf(examination.notOnCard, shownPerKind, shownName) + " (" + why + ")");
    }
    if (!notTheCards.empty()) {
        std::string list;
        for (std::size_t i = 0; i < notTheCards.size(); ++i) list += (i ? ", " : "") + notTheCards[i];
        parts.push_back("files that are not this card's: " + list);
    }
    if (!examination.recordedNowhere.empty())
        parts.push_back("an ASC MHL history (ascmhl) that records files neither this card nor the folder has: " +
                        firstOf(examination.recordedNowhere, shownPerKind, shownName));
    std::string holds;
    for (std::size_t i = 0; i < parts.size(); ++i) holds += (i ? "; and " : "") + parts[i];
    return fmt::format("{} already holds {}. Nothing was written and nothing there was touched: choose another "
                       "destination folder, or move those files away, and run again.",
                       folder, holds);
}

} // namespace reelkit::SyncDestinationContents
