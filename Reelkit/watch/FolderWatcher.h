#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reelkit {

/// Reports where things changed in one folder tree. The engine's seam over
/// the operating system's file events.
class FolderWatcher {
public:
    struct Callbacks {
        /// Each batch of changed paths, on the watcher's own thread.
        std::function<void(std::vector<std::string> paths)> onChange;
        /// A problem that leaves watching incomplete (the system's watch
        /// limit reached), as a sentence for the log; on the watcher's
        /// thread, or within start().
        std::function<void(std::string message)> onWarning;
        /// The watched folder itself went away (deleted, moved, or its file
        /// system unmounted): nothing more will be reported. Once, on the
        /// watcher's thread.
        std::function<void()> onRootLost;
        /// A file began (true) or ended (false) being written: its first
        /// write since it was last closed, then its close. On the
        /// watcher's thread, in the order they happened.
        std::function<void(std::string path, bool writing)> onWriting;
    };

    virtual ~FolderWatcher() = default;
    /// True when watching (also when it already was); false when the
    /// folder cannot be watched at all.
    virtual bool start() = 0;
    /// No callback begins after this returns. Stopping a stopped watcher
    /// does nothing.
    virtual void stop() = 0;
};

using FolderWatcherFactory = std::function<std::unique_ptr<FolderWatcher>(
    const std::filesystem::path& root, FolderWatcher::Callbacks callbacks)>;

} // namespace reelkit
