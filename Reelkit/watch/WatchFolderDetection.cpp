// The event-driven half of the watch-folder engine: folder events and the
// existing-file scan become pending paths, which the tick examines later.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "platform/CanonicalText.h"
#include "watch/TreeWalk.h"
#include "watch/WatchFolderEngine.h"
#include "watch/WatchScheduler.h"

namespace reelkit {

using Engine = WatchFolderEngine;

namespace {

// The bare, lower-case form that classifyDetected looks up: "Clip.MOV" gives "mov", and a name
// without an extension gives an empty string.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The parameter is an unsigned char because std::tolower is undefined for the negative values
    // a plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

/// The folder as a directory location: no "." or ".." parts, no trailing
/// separator.
std::filesystem::path standardized(const std::filesystem::path& path) {
    // Works on the text alone, so links are not resolved. "/media/in/../in/" becomes "/media/in/"
    // and then "/media/in"; the root "/" has no relative part and stays as it is.
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool isHidden(std::string_view name) {
    return name.starts_with('.');
}

void sortByPath(std::vector<std::filesystem::path>& files) {
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return CanonicalText::less(a.native(), b.native());
    });
}

} // namespace

// The callback's result tells the walk whether to go below an item, so a hidden folder is left out
// with its contents. The walk's order is kept, since applyDetected puts the paths in a set anyway.
std::vector<std::string> Engine::supportedFiles(const std::string& directory,
                                                const FileFilter& isSupported) {
    std::vector<std::string> files;
    walkTree(directory, [&](const TreeItem& item) {
        if (isHidden(item.name)) return false;
        if (isSupported(item.path)) files.push_back(item.path);
        return true;
    });
    return files;
}

std::vector<std::filesystem::path> Engine::scanExistingFiles(const Config& config,
                                                             const FileFilter& isSupported) {
    std::vector<std::filesystem::path> files;
    walkTree(config.folder.string(), [&](const TreeItem& item) {
        if (isHidden(item.name)) return false;
        if (isSupported(item.path)) files.emplace_back(item.path);
        return config.includeSubfolders;
    });
    sortByPath(files);
    return files;
}

// Runs in the background on copies of the engine's state, so applyDetected has to check for
// duplicates again. A file that is neither supported nor of a known unsupported type yields no
// item and so no log entry.
std::vector<Engine::DetectedItem>
Engine::classifyDetected(const std::vector<std::string>& paths, const Config& config,
                         const std::set<std::string>& alreadyScanned,
                         const std::set<std::string>& knownUnsupported,
                         const FileFilter& isSupported) {
    const auto folder = standardized(config.folder);
    std::vector<DetectedItem> items;
    for (const auto& path : paths) {
        const std::filesystem::path file(path);
        // With /in/ watched, /in/a.mov has the parent /in and passes, while /in/sub/b.mov has
        // /in/sub and is dropped.
        if (!config.includeSubfolders && standardized(file.parent_path()) != folder) continue;
        if (directoryExists(file)) {
            // Without subfolders a folder that arrives is not the client's,
            // whatever it holds.
            if (config.includeSubfolders && !alreadyScanned.contains(path))
                items.push_back(
                    {DetectedItem::Kind::directory, path, supportedFiles(path, isSupported)});
            continue;
        }
        if (knownUnsupported.contains(lowerExtension(file))) {
            items.push_back({DetectedItem::Kind::unsupported, path, {}});
        } else if (isSupported(file)) {
            // An event may name a file that has gone since; with the error_code a failing check
            // counts as absent instead of throwing.
            std::error_code error;
            if (std::filesystem::exists(file, error))
                items.push_back({DetectedItem::Kind::file, path, {}});
        }
    }
    return items;
}

void Engine::handleDetected(std::vector<std::string> paths) {
    if (!m_config || !m_status.isWatching()) return;
    // Something arrived: the folder is in use, not a mount point awaiting its drive.
    if (!paths.empty()) m_placeholder = false;
    // The job takes copies and a weak anchor, so it neither touches the engine's members from
    // another thread nor keeps the engine alive. Generation and status are compared again on
    // return, as the session may have ended meanwhile.
    const std::uint64_t generation = m_startGeneration;
    std::weak_ptr<Anchor> anchor = m_anchor;
    m_scheduler->runInBackground([anchor, generation, paths = std::move(paths), config = *m_config,
                                  scanned = m_scannedDirectories, unsupported = m_knownUnsupported,
                                  isSupported = m_isSupportedFile, scheduler = m_scheduler] {
        auto items = classifyDetected(paths, config, scanned, unsupported, isSupported);
        scheduler->post([anchor, generation, items = std::move(items)] {
            auto alive = anchor.lock();
            if (!alive) return;
            Engine& engine = *alive->engine;
            if (engine.m_startGeneration == generation && engine.m_status.isWatching())
                engine.applyDetected(items);
        });
    });
}

void Engine::applyDetected(const std::vector<DetectedItem>& items) {
    for (const auto& item : items) {
        const std::string name = std::filesystem::path(item.path).filename().string();
        switch (item.kind) {
        case DetectedItem::Kind::unsupported:
            // The set lasts for the session, so repeated events for one file log it once.
            if (m_loggedUnsupported.insert(item.path).second)
                append(LogEntry::Kind::skipped, name + " \u2014 unsupported format");
            break;
        case DetectedItem::Kind::file:
            if (m_pendingPaths.insert(item.path).second) append(LogEntry::Kind::detected, name);
            break;
        case DetectedItem::Kind::directory: {
            // Two jobs may both have classified this folder before either result arrived; the
            // second stops here.
            if (!m_scannedDirectories.insert(item.path).second) break;
            std::int64_t added = 0;
            // Counts new paths alone: three supported files, one of them already pending, are
            // logged as "2 files".
            for (const auto& file : item.supportedFiles)
                if (m_pendingPaths.insert(file).second) ++added;
            if (added > 0)
                append(LogEntry::Kind::detected,
                       fmt::format("{}/ \u2014 {} file{}", name, added, added == 1 ? "" : "s"));
            break;
        }
        }
    }
    // Done after the loop, so a burst of items costs one save at most.
    persistPending();
}

} // namespace reelkit
