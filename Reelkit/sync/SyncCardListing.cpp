#include "sync/SyncCardListing.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/FileWalker.h"
#include "platform/LogText.h"
#include "sync/SyncSourceCheck.h"

namespace reelkit::SyncCardListing {
namespace {

namespace fs = std::filesystem;

Kind kindOf(FileKind kind) {
    switch (kind) {
    case FileKind::regular: return Kind::file;
    case FileKind::directory: return Kind::folder;
    case FileKind::symlink: return Kind::link;
    case FileKind::other: return Kind::other;
    }
    return Kind::other;
}

std::string parentOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string nameOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

/// The first few paths, then "…" when there are more.
std::string firstFew(const std::vector<std::string>& paths) {
    constexpr std::size_t shown = 5;
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < shown; ++i) {
        if (i) text += ", ";
        text += escapeLogControlCharacters(paths[i]);
    }
    if (paths.size() > shown) text += ", \u2026";
    return text;
}

} // namespace

std::optional<Entries> take(const fs::path& root, std::string& error) {
    Entries entries;
    const bool listed = SyncSourceCheck::walk(root, error, [&](const FileWalkEntry& entry) {
        const auto kind = kindOf(entry.status->kind);
        entries[entry.relativePath] =
            Entry{kind, kind == Kind::file ? entry.status->size : 0, FileIdentity::of(*entry.status)};
    });
    if (!listed) return std::nullopt;
    return entries;
}

std::optional<Entries> note(const fs::path& root, std::string& error) {
    const auto takenAt = std::chrono::system_clock::now();
    auto entries = take(root, error);
    if (!entries) return std::nullopt;
    SyncSourceCheck::Files unsettled;
    for (const auto& [path, entry] : *entries)
        if (entry.kind == Kind::file && !entry.identity.settledAt(takenAt)) unsettled[path] = entry.identity;
    if (unsettled.empty()) return entries;
    SyncSourceCheck::settle(root, takenAt, unsettled);
    for (const auto& [path, identity] : unsettled) {
        auto& entry = (*entries)[path];
        entry.identity = identity;
        entry.size = identity.size;
    }
    return entries;
}

std::vector<std::string> paths(const Entries& entries) {
    std::vector<std::string> all;
    all.reserve(entries.size());
    for (const auto& [path, entry] : entries) all.push_back(path);
    return all;
}

std::int64_t fileCount(const Entries& entries) {
    std::int64_t count = 0;
    for (const auto& [path, entry] : entries) count += entry.kind == Kind::file;
    return count;
}

std::int64_t fileBytes(const Entries& entries) {
    std::int64_t bytes = 0;
    for (const auto& [path, entry] : entries)
        if (entry.kind == Kind::file) bytes += entry.size;
    return bytes;
}

namespace {

/// The card files of `card` gone from `now`, and the topmost of the card's
/// folders gone with them.
void findDeletions(const Entries& card, const Entries& now, Shortfall& shortfall) {
    for (const auto& [path, entry] : card) {
        const auto still = now.find(path);
        const bool gone = still == now.end() || still->second.kind != entry.kind;
        if (entry.kind == Kind::file && gone) shortfall.vanished.push_back(path);
        if (entry.kind == Kind::folder && gone) {
            const auto parent = parentOf(path);
            const auto above = now.find(parent);
            if (parent.empty() || (above != now.end() && above->second.kind == Kind::folder))
                shortfall.deletedFolders.push_back(path);
        }
    }
}

} // namespace

Shortfall deletions(const Entries& card, const fs::path& source) {
    Shortfall shortfall;
    std::string error;
    const auto now = take(source, error);
    if (!now) {
        shortfall.unreadable = "the card could not be listed after the copy: " + error;
        return shortfall;
    }
    findDeletions(card, *now, shortfall);
    return shortfall;
}

Shortfall reconcile(const Entries& card, const fs::path& source, const fs::path& target) {
    Shortfall shortfall = deletions(card, source);
    if (shortfall.unreadable) return shortfall;

    // Each folder of the copy is listed once, by the names it stores.
    const auto& fileSystem = systemFileSystem();
    std::unordered_map<std::string, std::optional<std::unordered_set<std::string>>> listed;
    const auto namesIn = [&](const std::string& parent) -> const std::optional<std::unordered_set<std::string>>& {
        auto [at, inserted] = listed.try_emplace(parent);
        if (inserted) {
            std::vector<std::string> names;
            if (!fileSystem.listDirectory(parent.empty() ? target : target / parent, false, names))
                at->second = std::unordered_set<std::string>(names.begin(), names.end());
        }
        return at->second;
    };
    for (const auto& [path, entry] : card) {
        if (entry.kind == Kind::other) continue;
        const auto& names = namesIn(parentOf(path));
        if (!names || !names->count(nameOf(path))) {
            shortfall.missing.push_back(path);
            continue;
        }
        FileStatus status;
        if (fileSystem.status(target / path, false, status) || kindOf(status.kind) != entry.kind) {
            shortfall.missing.push_back(path);
            continue;
        }
        if (entry.kind == Kind::file && status.size != entry.size)
            shortfall.wrongSize.push_back(fmt::format("{} ({} of {} bytes)", path, status.size, entry.size));
    }
    return shortfall;
}

std::string describe(const Shortfall& shortfall) {
    std::vector<std::string> parts;
    if (shortfall.unreadable) parts.push_back(*shortfall.unreadable);
    if (const auto n = shortfall.vanished.size()) {
        const auto& folders = shortfall.deletedFolders;
        const auto within = [&](const std::string& folder) {
            return std::all_of(shortfall.vanished.begin(), shortfall.vanished.end(),
                               [&](const std::string& file) { return file.starts_with(folder + "/"); });
        };
        if (folders.size() == 1 && within(folders.front()))
            parts.push_back(fmt::format("the card's folder {} was deleted during the copy, with its {} file{} ({})",
                                        escapeLogControlCharacters(folders.front()), n, n == 1 ? "" : "s",
                                        firstFew(shortfall.vanished)));
        else if (!folders.empty())
            parts.push_back(fmt::format("the card's folders {} were deleted during the copy; {} file{} of the card "
                                        "{} gone ({})",
                                        firstFew(folders), n, n == 1 ? "" : "s", n == 1 ? "is" : "are",
                                        firstFew(shortfall.vanished)));
        else if (n == 1)
            parts.push_back(fmt::format("{} was deleted from the card during the copy", firstFew(shortfall.vanished)));
        else
            parts.push_back(fmt::format("{} files were deleted from the card during the copy ({})", n,
                                        firstFew(shortfall.vanished)));
    }
    if (const auto n = shortfall.missing.size())
        parts.push_back(fmt::format("{} of the card's entries {} no copy of {} own under {} exact name at the "
                                    "destination ({})",
                                    n, n == 1 ? "has" : "have", n == 1 ? "its" : "their", n == 1 ? "its" : "their",
                                    firstFew(shortfall.missing)));
    if (const auto n = shortfall.wrongSize.size())
        parts.push_back(fmt::format("{} cop{} of another size than the card's ({})", n, n == 1 ? "y is" : "ies are",
                                    firstFew(shortfall.wrongSize)));
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
    return text;
}

} // namespace reelkit::SyncCardListing
