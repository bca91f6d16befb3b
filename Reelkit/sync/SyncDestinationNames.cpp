#include "sync/SyncDestinationNames.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <map>
#include <random>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>
#include <utf8proc.h>

#include "platform/CanonicalText.h"
#include "platform/FileDescriptor.h"
#include "platform/FileOps.h"
#include "platform/LogText.h"
#include "platform/UnicodeText.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace reelkit::SyncDestinationNames {
namespace {

namespace fs = std::filesystem;

std::string errorText(int error) { return std::generic_category().message(error); }

std::string uniqueSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return fmt::format("{:016x}", random());
}

constexpr std::string_view probePrefix = ".reelkit-names-";

std::mutex leftMutex;
std::vector<fs::path> leftBehind;

/// The names `folder` lists, byte for byte. From its start: a copy of a
/// descriptor shares its place with the descriptor.
std::vector<std::string> listed(int folder) {
    std::vector<std::string> names;
    const int copy = ::dup(folder);
    if (copy < 0) return names;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return names;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view found = entry->d_name;
        if (found != "." && found != "..") names.emplace_back(found);
    }
    ::closedir(listing);
    return names;
}

void removeEntriesOf(int folder) {
    for (const auto& name : listed(folder)) ::unlinkat(folder, name.c_str(), 0);
}

/// Empties and removes the probe folder `name` in `parent` (`folder` its
/// path). A FUSE driver keeps a file it was slow to release under a hidden
/// name for a moment, and a busy one may refuse the removal: it is tried
/// again for a while, and a probe that still stays is noted for the run to
/// tell, rather than left on the drive unsaid.
bool removeProbe(int parent, const std::string& name, const fs::path& folder) {
    using namespace std::chrono_literals;
    constexpr int attempts = 40;
    for (int attempt = 0;; ++attempt) {
        {
            const FileDescriptor probe(
                ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!probe && errno == ENOENT) return true;
            if (probe) removeEntriesOf(probe.get());
        }
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        const int error = errno;
        if (attempt + 1 == attempts ||
            (error != ENOTEMPTY && error != EEXIST && error != EBUSY && error != EINTR && error != EAGAIN))
            break;
        std::this_thread::sleep_for(attempt < 10 ? 10ms : 50ms);
    }
    const std::lock_guard lock(leftMutex);
    leftBehind.push_back(folder / name);
    return false;
}

/// The name `folder` stores the entry `there` under: the name itself when
/// the listing holds it byte for byte, else the listed name with the same
/// identity; empty when none is found.
std::string storedName(int folder, const std::string& name, const struct stat& there) {
    const auto names = listed(folder);
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    for (const auto& entry : names) {
        struct stat info {};
        if (::fstatat(folder, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == there.st_dev &&
            info.st_ino == there.st_ino)
            return entry;
    }
    return {};
}

void noteIdentity(int folder, const std::string& name, PlacedEntries& placed) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) placed.note(info.st_dev, info.st_ino);
}

std::string foldedKey(const std::string& name, const Folding& folding) {
    std::string key = folding.caseBlind ? UnicodeText::caseFolded(name) : name;
    if (folding.normalisationBlind) key = CanonicalText::composed(key);
    return key;
}

/// "composed, NFC", "decomposed, NFD" or "mixed composed and decomposed".
std::string unicodeForm(const std::string& name) {
    if (name == CanonicalText::composed(name)) return "composed, NFC";
    auto* decomposed = ::utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(name.c_str()));
    const bool isDecomposed = decomposed && name == reinterpret_cast<const char*>(decomposed);
    std::free(decomposed);
    return isDecomposed ? "decomposed, NFD" : "mixed composed and decomposed";
}

} // namespace

std::optional<bool> systemSameName(const fs::path& folder, const std::string& a, const std::string& b) {
    const FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return std::nullopt;
    const auto probeName = std::string(probePrefix) + uniqueSuffix();
    if (::mkdirat(parent.get(), probeName.c_str(), 0700) != 0) return std::nullopt;
    std::optional<bool> same;
    {
        const FileDescriptor probe(::openat(parent.get(), probeName.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (probe) {
            // Closed before any removal: a FUSE drive keeps an open
            // file's body under a hidden name, which keeps the folder.
            FileDescriptor made(::openat(probe.get(), a.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
            if (made) {
                made.close();
                struct stat found {};
                if (::fstatat(probe.get(), b.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0)
                    same = true; // the folder holds nothing but `a`
                else if (errno == ENOENT)
                    same = false;
            }
        }
    }
    if (!removeProbe(parent.get(), probeName, folder)) return std::nullopt;
    return same;
}

std::vector<fs::path> probesLeftIn(const fs::path& folder) {
    const std::lock_guard lock(leftMutex);
    std::vector<fs::path> taken;
    std::erase_if(leftBehind, [&](const fs::path& probe) {
        if (probe.parent_path() != folder) return false;
        taken.push_back(probe);
        return true;
    });
    return taken;
}

Folding probe(const fs::path& folder, const SameName& sameName) {
    Folding folding;
    folding.caseBlind = sameName(folder, "reelkit-case-probe", "REELKIT-CASE-PROBE").value_or(true);
    // "é" precomposed (U+00E9) and decomposed (e, U+0301).
    folding.normalisationBlind = sameName(folder, "reelkit-\xC3\xA9", "reelkit-e\xCC\x81").value_or(true);
    return folding;
}

std::vector<Collision> collisions(const std::vector<std::string>& relativePaths, const Folding& folding,
                                  const fs::path& folder, const SameName& sameName) {
    std::vector<Collision> found;
    if (!folding.any()) return found;
    // Per parent folder, the first name met under each folded key.
    std::map<std::pair<std::string, std::string>, std::string> first;
    for (const auto& path : relativePaths) {
        const auto slash = path.rfind('/');
        const auto parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
        const auto name = slash == std::string::npos ? path : path.substr(slash + 1);
        const auto [at, inserted] = first.try_emplace({parent, foldedKey(name, folding)}, path);
        if (inserted) continue;
        const auto& other = at->second;
        const auto otherName = other.substr(parent.empty() ? 0 : parent.size() + 1);
        // The drive itself decides; where it cannot, the pair counts.
        if (sameName(folder, otherName, name).value_or(true)) {
            auto pair = std::minmax(other, path);
            found.emplace_back(pair.first, pair.second);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string collisionsText(const std::vector<Collision>& collisions, std::size_t shown) {
    std::string text;
    for (std::size_t i = 0; i < collisions.size() && i < shown; ++i) {
        if (i) text += "; ";
        const auto& [a, b] = collisions[i];
        // Two spellings of one name look alike: each says which it is.
        if (a != b && CanonicalText::composed(a) == CanonicalText::composed(b))
            text += escapeLogControlCharacters(a) + " (" + unicodeForm(a) + ") and " + escapeLogControlCharacters(b) +
                    " (" + unicodeForm(b) + ")";
        else
            text += escapeLogControlCharacters(a) + " and " + escapeLogControlCharacters(b);
    }
    if (collisions.size() > shown) {
        const auto more = collisions.size() - shown;
        text += fmt::format(" and {} more pair{}", more, more == 1 ? "" : "s");
    }
    return text;
}

FatFamily fatFamily(std::string_view type) noexcept {
    // FUSE drivers name their file system after the type's dot.
    for (const auto prefix : {std::string_view("fuseblk."), std::string_view("fuse.")})
        if (type.starts_with(prefix)) type.remove_prefix(prefix.size());
    if (type == "vfat" || type == "msdos" || type == "fat" || type == "fusefat") return FatFamily::fat32;
    if (type == "exfat") return FatFamily::exfat;
    return FatFamily::none;
}

std::string_view fatName(FatFamily family) noexcept {
    switch (family) {
    case FatFamily::fat32: return "FAT32";
    case FatFamily::exfat: return "exFAT";
    case FatFamily::none: break;
    }
    return "";
}

std::vector<std::string> namesFatCannotHold(const std::vector<std::string>& relativePaths) {
    std::vector<std::string> refused;
    for (const auto& path : relativePaths) {
        const auto slash = path.rfind('/');
        const std::string_view name = slash == std::string::npos ? path : std::string_view(path).substr(slash + 1);
        const bool bad = std::any_of(name.begin(), name.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F || std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos;
        });
        if (bad || (!name.empty() && (name.back() == '.' || name.back() == ' '))) refused.push_back(path);
    }
    return refused;
}

std::optional<bool> systemHoldsName(const fs::path& folder, const std::string& name) {
    const FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return std::nullopt;
    const auto probeName = std::string(probePrefix) + uniqueSuffix();
    if (::mkdirat(parent.get(), probeName.c_str(), 0700) != 0) return std::nullopt;
    std::optional<bool> holds;
    {
        const FileDescriptor probe(::openat(parent.get(), probeName.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (probe) {
            FileDescriptor made(::openat(probe.get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
            if (!made) {
                holds = false;
            } else {
                made.close();
                // Kept only as it is listed, byte for byte; whatever it was
                // stored as is removed with the probe folder.
                const auto names = listed(probe.get());
                holds = std::find(names.begin(), names.end(), name) != names.end();
            }
        }
    }
    if (!removeProbe(parent.get(), probeName, folder)) return std::nullopt;
    return holds;
}

std::optional<std::vector<std::string>> namesDriveCannotHold(const std::vector<std::string>& relativePaths,
                                                             const fs::path& folder, const HoldsName& holdsName) {
    // What a name has that some drive refuses or changes: a character of
    // " * : < > ? \ |, a control character, a dot or a space at its end,
    // and each character beyond ASCII as the name spells it (precomposed or
    // decomposed), which some FAT drivers take in no form at all.
    const auto features = [](std::string_view name) {
        std::vector<std::string> found;
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x80) {
                std::size_t end = i + 1;
                if (u >= 0xC0)
                    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
                found.emplace_back(name.substr(i, end - i));
                i = end - 1;
                continue;
            }
            if (u < 0x20 || u == 0x7F || std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos)
                found.push_back(std::string(1, c));
        }
        if (!name.empty() && (name.back() == '.' || name.back() == ' ')) found.push_back(std::string("end") + name.back());
        return found;
    };
    std::map<std::string, std::optional<bool>> answers;
    std::vector<std::string> refused;
    for (const auto& path : relativePaths) {
        const auto slash = path.rfind('/');
        const std::string_view name = slash == std::string::npos ? path : std::string_view(path).substr(slash + 1);
        bool held = true;
        for (const auto& feature : features(name)) {
            auto [answer, asked] = answers.try_emplace(feature);
            if (asked) {
                const auto probe = feature.starts_with("end") ? "reelkit-name-probe" + feature.substr(3)
                                                              : "reelkit-" + feature + "-probe";
                answer->second = holdsName(folder, probe);
            }
            if (!answer->second) return std::nullopt;
            held = held && *answer->second;
        }
        if (!held) refused.push_back(path);
    }
    return refused;
}

void PlacedEntries::note(dev_t device, ino_t inode) {
    std::lock_guard lock(m_mutex);
    m_entries.emplace_back(device, inode);
}

bool PlacedEntries::contains(dev_t device, ino_t inode) const {
    std::lock_guard lock(m_mutex);
    if (m_sorted != m_entries.size()) {
        std::sort(m_entries.begin(), m_entries.end());
        m_sorted = m_entries.size();
    }
    return std::binary_search(m_entries.begin(), m_entries.end(), std::make_pair(device, inode));
}

std::optional<std::string> place(int folder, const std::string& temporary, const std::string& name,
                                 PlacedEntries& placed) {
    const auto fail = [&](std::string reason) -> std::optional<std::string> {
        ::unlinkat(folder, temporary.c_str(), 0);
        return reason;
    };
    auto error = renameNoReplaceAt(folder, temporary.c_str(), folder, name.c_str());
    if (!error) {
        noteIdentity(folder, name, placed);
        return std::nullopt;
    }
    if (error.value() != EEXIST) return fail(error.message());

    struct stat there {};
    if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return fail(errorText(errno));
    if (S_ISDIR(there.st_mode)) return fail(errorText(EISDIR));
    const auto stored = storedName(folder, name, there);
    if (placed.contains(there.st_dev, there.st_ino))
        return fail(fmt::format("the drive takes this name for {}, which this copy has just written: it does not "
                                "tell the two names apart",
                                escapeLogControlCharacters(stored.empty() ? name : stored)));
    if (stored != name)
        return fail(fmt::format("the drive already holds {} and takes this name for it: it does not tell the two "
                                "names apart",
                                stored.empty() ? std::string("another entry") : escapeLogControlCharacters(stored)));
    // An earlier copy under exactly this name: exchanged, so that the name
    // always holds a whole file, then the old one goes.
    if (::syscall(SYS_renameat2, folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        noteIdentity(folder, name, placed);
        return std::nullopt;
    }
    if (errno != EINVAL && errno != ENOSYS) return fail(errorText(errno));
    if (::unlinkat(folder, name.c_str(), 0) != 0) return fail(errorText(errno));
    error = renameNoReplaceAt(folder, temporary.c_str(), folder, name.c_str());
    if (error) return fail(error.message());
    noteIdentity(folder, name, placed);
    return std::nullopt;
}

} // namespace reelkit::SyncDestinationNames
