#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/LaunchPathProbe.h"
#include "platform/OpenWriters.h"
#include "sync/MediaAppIOMonitor.h"
#include "watch/FolderWatcher.h"
#include "watch/MountMonitor.h"
#include "watch/WatchFolderEngine.h"

namespace reelkit {

class WatchScheduler;

/// Asks whether a saved source folder is there, without ever blocking the
/// caller: `done` is called once, from any thread, with the answer.
using SyncWatchFolderProbe =
    std::function<void(const std::string& path, std::function<void(LaunchPathProbe::DirectoryStatus)> done)>;

/// What the sync module's watch mode runs on. Every empty member takes the
/// application's own: the launch probe with its 3 s limit, the event loop,
/// this system's processes, Reelkit's data folder, inotify and the system
/// clock. Tests replace them so that nothing waits for real time.
struct SyncWatchSetup {
    /// How a watch that resumes at launch tests its folder first.
    SyncWatchFolderProbe folderProbe;
    /// Timers and posted work of the watch engines, the media I/O monitor
    /// and the watch's own delays (restart after a source change, the second
    /// look after the media applications went quiet).
    std::shared_ptr<WatchScheduler> scheduler;
    /// Where the media I/O monitor reads the applications' disk traffic.
    std::shared_ptr<MediaAppIOMonitor::ProcessSource> mediaProcesses;
    /// The folder under which each slot keeps its ledger of processed files
    /// ("Sync/Slot1", …), and the runs their records of what each offload
    /// delivered where ("Sync/Deliveries").
    std::optional<std::filesystem::path> dataFolder;
    /// How the engines notice new files.
    FolderWatcherFactory watcherFactory;
    /// How the engines hear of drives mounted and unmounted.
    MountMonitorFactory mountMonitorFactory;
    /// What a watched source path leads to.
    WatchFolderEngine::FolderProbe folderLook;
    /// The files under a folder that a process holds open for writing: a
    /// watch-triggered run waits for them, and so does the engine.
    std::function<std::vector<OpenWriters::OpenFile>(const std::filesystem::path& folder)> openWriters;
    /// The engines' clock, which decides when a file has stopped changing.
    WatchFolderEngine::Clock clock;
};

} // namespace reelkit
