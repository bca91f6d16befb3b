#pragma once

#include <sys/types.h>

#include <filesystem>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelkit {

/// How a destination's file system tells names apart. exFAT, FAT, and
/// folders of other file systems set up so, take "Clip.MOV" and "clip.mov"
/// (or a name spelt precomposed and decomposed) for one name: two card
/// files of such names would land on one file there, the second over the
/// first. Everything here keeps that from happening silently.
namespace SyncDestinationNames {

/// Whether the file system in `folder` finds an entry made under the name
/// `a` when asked for `b`: it tries, in a private folder it removes again.
/// Nothing when it cannot tell (nothing can be created there).
using SameName =
    std::function<std::optional<bool>(const std::filesystem::path& folder, const std::string& a, const std::string& b)>;
/// The file system's own answer.
std::optional<bool> systemSameName(const std::filesystem::path& folder, const std::string& a, const std::string& b);

/// The private folders the probes above made in `folder` and could not
/// remove again (a busy FUSE drive), each told once: their answer was
/// nothing, and the run that asked says they are there.
std::vector<std::filesystem::path> probesLeftIn(const std::filesystem::path& folder);

/// What a destination folds when it compares names.
struct Folding {
    bool caseBlind = false;
    bool normalisationBlind = false;
    bool any() const noexcept { return caseBlind || normalisationBlind; }
    friend bool operator==(const Folding&, const Folding&) = default;
};

/// Asks the file system at `folder` with a probe name and its case-flipped
/// twin, and with a name spelt precomposed and decomposed. A question it
/// cannot answer counts as folding: no card is then copied on a guess.
Folding probe(const std::filesystem::path& folder, const SameName& sameName);

/// Two entries of a card whose names the destination takes for one:
/// relative paths, in byte order, with the same parent folder.
using Collision = std::pair<std::string, std::string>;

/// The card's entries (relative paths, "/"-joined, byte-exact) that would
/// collide on a destination with `folding`: siblings whose names fold to
/// the same text, each such pair confirmed with `sameName` in `folder`
/// (an unconfirmed pair counts). Empty when the destination folds nothing.
std::vector<Collision> collisions(const std::vector<std::string>& relativePaths, const Folding& folding,
                                  const std::filesystem::path& folder, const SameName& sameName);

/// "Clips/Clip.MOV and Clips/clip.mov", pairs joined with "; ", the first
/// `shown` of them, then "and N more pairs". Names that differ only in
/// their Unicode form look alike: each then says which form it is
/// ("Clips/é.mov (composed, NFC) and Clips/é.mov (decomposed, NFD)").
std::string collisionsText(const std::vector<Collision>& collisions, std::size_t shown = 10);

/// The FAT family of a file system by its kernel type name ("vfat",
/// "exfat", or a FUSE driver's "fuseblk.exfat"); none for any other.
enum class FatFamily { none, fat32, exfat };
FatFamily fatFamily(std::string_view filesystemType) noexcept;
/// "FAT32", "exFAT".
std::string_view fatName(FatFamily family) noexcept;
/// The largest file FAT32 holds is one byte short of 4 GiB.
inline constexpr std::int64_t fat32FileLimit = std::int64_t{1} << 32;

/// Of the card's entries (relative paths), those whose own name a FAT or
/// exFAT drive cannot hold: with a control character or one of
/// " * : < > ? \ |, or ending in a dot or a space, which such drives drop.
std::vector<std::string> namesFatCannotHold(const std::vector<std::string>& relativePaths);

/// Whether the file system in `folder` keeps an entry made under `name`
/// under exactly that name: it tries, in a private folder it removes
/// again. False when the name is refused or stored otherwise (a trailing
/// dot dropped); nothing when it cannot tell (nothing can be made there).
using HoldsName = std::function<std::optional<bool>(const std::filesystem::path& folder, const std::string& name)>;
/// The file system's own answer.
std::optional<bool> systemHoldsName(const std::filesystem::path& folder, const std::string& name);

/// Of the card's entries, those whose own name the drive at `folder` does
/// not hold as it is, asked of the drive itself (whatever its type name
/// says: exFAT through FUSE calls itself "fuseblk"): for each character or
/// ending of the card's names that some drive refuses or changes (those of
/// namesFatCannotHold(), and every character beyond ASCII as spelt), one
/// probe name with it. Nothing when the drive cannot be asked; the caller
/// then goes by the type.
std::optional<std::vector<std::string>> namesDriveCannotHold(const std::vector<std::string>& relativePaths,
                                                             const std::filesystem::path& folder,
                                                             const HoldsName& holdsName);

/// The entries one copy has put in place, by identity, so that it never
/// replaces one of them by another of its own. Safe from any thread.
class PlacedEntries {
public:
    void note(dev_t device, ino_t inode);
    bool contains(dev_t device, ino_t inode) const;

private:
    mutable std::mutex m_mutex;
    /// In the order noted, sorted only when asked: a copy notes every file
    /// it places and asks about few, so a bare list is all it keeps.
    mutable std::vector<std::pair<dev_t, ino_t>> m_entries;
    mutable std::size_t m_sorted = 0;
};

/// Gives the finished entry `temporary` (in the folder `folder`) its name
/// `name`, never over an entry it must not replace: the no-replace rename
/// first; where something already answers to the name, only an earlier
/// copy stored under exactly that name and not put there by this copy is
/// replaced (exchanged, so that the name never stands empty), never a
/// folder, and never an entry that a case- or normalisation-blind drive
/// finds under that name but stores under another. The temporary entry is
/// removed on failure. Returns nothing, or the reason it failed.
std::optional<std::string> place(int folder, const std::string& temporary, const std::string& name,
                                 PlacedEntries& placed);

} // namespace SyncDestinationNames
} // namespace reelkit
