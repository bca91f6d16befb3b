#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"

namespace reelkit {

/// The card as a run found it at its start, entry by entry, and the
/// reconciliation of a destination with it at the end: whatever copied
/// it, a run is complete only when every file of the card has a copy of
/// its own under exactly its name, of its size, and no file of the card
/// went away meanwhile. Names are compared byte for byte, as the drives
/// list them, so a drive that stores two names as one, or a copier that
/// passed over a file, shows here.
namespace SyncCardListing {

enum class Kind { file, folder, link, other };

struct Entry {
    Kind kind = Kind::other;
    /// Bytes of a file; 0 for anything else.
    std::int64_t size = 0;
    /// The entry as it was listed: what a copy of it is held against.
    FileIdentity identity;
    friend bool operator==(const Entry&, const Entry&) = default;
};

/// Entries by path relative to the listed folder ("CLIPS/A001.mov").
using Entries = std::map<std::string, Entry>;

/// Every entry below `root`, links not followed. Nothing, with the reason
/// in `error`, when a folder cannot be listed or an entry cannot be read.
std::optional<Entries> take(const std::filesystem::path& root, std::string& error);
/// take(), for the listing a run's copies are held against: each file is
/// noted as it is once its last change lies a clock tick behind, so that
/// its identity tells a write that follows.
std::optional<Entries> note(const std::filesystem::path& root, std::string& error);

/// The paths of `entries`, files, folders and links, in byte order.
std::vector<std::string> paths(const Entries& entries);

std::int64_t fileCount(const Entries& entries);
std::int64_t fileBytes(const Entries& entries);

/// How a destination falls short of the card.
struct Shortfall {
    /// Card files, folders and links with no entry of that kind under
    /// exactly their name in the destination.
    std::vector<std::string> missing;
    /// Card files whose copy has another size: "PATH (N of M bytes)".
    std::vector<std::string> wrongSize;
    /// Card files listed at the start and gone from the card at the end.
    std::vector<std::string> vanished;
    /// The card's folders gone with them: the topmost of each deleted tree.
    std::vector<std::string> deletedFolders;
    /// The destination or the card could not be listed: why.
    std::optional<std::string> unreadable;
    bool empty() const { return missing.empty() && wrongSize.empty() && vanished.empty() && !unreadable; }
};

/// Reconciles `card` (listed at the start) with the copy in `target` and
/// with the card at `source` as it is now. Only listings and properties
/// are read, never the files' bytes.
Shortfall reconcile(const Entries& card, const std::filesystem::path& source, const std::filesystem::path& target);

/// The card files listed at the start and gone from the card at `source`
/// now, and the folders they went with; nothing else of a shortfall.
Shortfall deletions(const Entries& card, const std::filesystem::path& source);

/// One sentence for people, naming the first files of each kind of
/// shortfall: "the card's folder Stills/F01 was deleted during the copy,
/// with its 500 files (Stills/F01/0001.jpg, …)". Empty for no shortfall.
std::string describe(const Shortfall& shortfall);

} // namespace SyncCardListing
} // namespace reelkit
