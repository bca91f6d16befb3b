#include "sync/SyncSourceCheck.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/FileWalker.h"
#include "platform/LogText.h"

namespace reelkit::SyncSourceCheck {
namespace {

namespace fs = std::filesystem;

std::string shown(const std::string& relative) { return escapeLogControlCharacters(relative); }

} // namespace

std::optional<FolderIdentity> identify(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
}

std::string sourceMovedText() { return "the source folder was moved, renamed or unmounted during the copy"; }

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

std::optional<Files> take(const fs::path& root, std::string& error) {
    Files files;
    const bool listed = walk(root, error, [&](const FileWalkEntry& entry) {
        if (entry.isRegularFile())
            files[entry.relativePath] =
                FileFacts{entry.status->size,           entry.status->modifiedSeconds,
                          entry.status->modifiedNanoseconds, entry.status->changedSeconds,
                          entry.status->changedNanoseconds,  entry.status->device,
                          entry.status->inode};
    });
    if (!listed) return std::nullopt;
    return files;
}

std::optional<std::string> verify(const Files& before, const fs::path& source, const fs::path& target) {
    std::string error;
    const auto after = take(source, error);
    if (!after) return "the source could not be read after the copy: " + error;
    for (const auto& [relative, facts] : before) {
        const auto now = after->find(relative);
        // Files gone from the card are counted and named together by the
        // run's reconciliation with the card.
        if (now == after->end()) continue;
        if (auto changed = changedText(relative, facts, now->second)) return changed;
    }
    for (const auto& [relative, facts] : *after) {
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

std::optional<std::string> changedText(const std::string& relativePath, const FileFacts& before,
                                       const FileFacts& after) {
    const auto changed = [&](std::string_view how) {
        return fmt::format("{} changed while it was copied ({})", shown(relativePath), how);
    };
    if (after.size != before.size)
        return changed(fmt::format("{} bytes at the start, {} at the end", before.size, after.size));
    if (after.device != before.device || after.inode != before.inode)
        return changed("it was replaced by another file");
    if (after.modifiedSeconds != before.modifiedSeconds ||
        after.modifiedNanoseconds != before.modifiedNanoseconds)
        return changed("its modification time moved");
    if (after.changedSeconds != before.changedSeconds || after.changedNanoseconds != before.changedNanoseconds)
        return changed("it was written to, or its properties were changed");
    return std::nullopt;
}

} // namespace reelkit::SyncSourceCheck
