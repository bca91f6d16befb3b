#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "Reelkit/watch/WatchTestDoubles.h"
#include "core/SettingsStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"
#include "sync/SyncViewModel.h"

namespace reelkit::test {

/// Disk counters of made-up processes for the media I/O monitor.
class FakeProcesses final : public MediaAppIOMonitor::ProcessSource {
public:
    std::vector<MediaAppIOMonitor::RunningProcess> processes;
    std::map<std::int32_t, std::uint64_t> bytes;
    std::vector<MediaAppIOMonitor::RunningProcess> runningProcesses() override { return processes; }
    std::optional<std::uint64_t> diskBytes(std::int32_t pid) override {
        const auto found = bytes.find(pid);
        if (found == bytes.end()) return std::nullopt;
        return found->second;
    }
};

/// A sync view model on a fresh store, whose watch machinery runs on a
/// manual scheduler and clock, with folder events sent by the test, launch
/// probes answered by the test and media applications made up by it.
class SyncModelFixture : public ::testing::Test {
protected:
    using Strings = std::vector<std::string>;

    struct Probe {
        std::string path;
        std::function<void(LaunchPathProbe::DirectoryStatus)> answer;
    };

    TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    FakeDialogService dialogs;
    std::shared_ptr<ManualScheduler> logScheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ManualWatchScheduler> watchScheduler = std::make_shared<ManualWatchScheduler>();
    std::shared_ptr<FakeWatcher::State> watchers = std::make_shared<FakeWatcher::State>();
    std::shared_ptr<FakeMountMonitor::State> mounts = std::make_shared<FakeMountMonitor::State>();
    /// Files the test says a process holds open for writing.
    std::vector<OpenWriters::OpenFile> openFiles;
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    std::vector<Probe> probes;
    /// Send folder events through watchers and mount changes through
    /// mounts, with the writers of openFiles; false uses the real inotify
    /// watcher, mount table and /proc.
    bool fakeWatchers = true;
    std::chrono::system_clock::time_point base = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
    std::unique_ptr<SyncViewModel> model;

    void SetUp() override {
        store = std::make_unique<SettingsStore>(defaults, SettingsStore::Locations{dir / "support", dir / "home"},
                                                [] { return std::chrono::system_clock::time_point{}; });
    }

    void TearDown() override { model.reset(); }

    SyncWatchSetup watchSetup() {
        SyncWatchSetup setup;
        setup.folderProbe = [this](const std::string& path,
                                   std::function<void(LaunchPathProbe::DirectoryStatus)> answer) {
            probes.push_back({path, std::move(answer)});
        };
        setup.scheduler = watchScheduler;
        setup.mediaProcesses = processes;
        setup.dataFolder = dir / "data";
        if (fakeWatchers) {
            setup.watcherFactory = FakeWatcher::factory(watchers);
            setup.mountMonitorFactory = FakeMountMonitor::factory(mounts);
            setup.openWriters = [this](const std::filesystem::path& folder) {
                std::vector<OpenWriters::OpenFile> found;
                for (const auto& file : openFiles)
                    if (file.path.lexically_relative(folder).begin()->string() != "..") found.push_back(file);
                return found;
            };
        }
        setup.clock = [this] { return base + watchScheduler->now(); };
        return setup;
    }

    void build() {
        model.reset();
        model = std::make_unique<SyncViewModel>(*store, dialogs, [] { return std::optional<RsyncRunner>(); },
                                                logScheduler, watchSetup());
        QDeadlineTimer deadline(20000);
        while (model->rsyncInfo() == QStringLiteral("rsync: checking\u2026") && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        watchScheduler->settle();
        log();
    }

    void edit(const std::function<void(SyncSettings&)>& change) {
        auto settings = model->settings();
        change(settings);
        model->setSettings(settings);
    }

    /// Stored settings for the next build().
    void storeSettings(const std::function<void(SyncSettings&)>& change) {
        SyncSettings settings;
        change(settings);
        SettingsStore::write(settings, defaults, "Reelkit.module.sync");
    }

    /// The log lines committed since the previous call, as "severity|message".
    Strings log() {
        logScheduler->runPosted();
        logScheduler->advance(std::chrono::milliseconds(50));
        Strings lines;
        for (const auto& line : model->log().lines())
            lines.push_back(std::string(toString(line.severity)) + "|" + line.message.toStdString());
        Strings fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(seenLines, lines.size())), lines.end());
        seenLines = lines.size();
        return fresh;
    }

    /// Lets watch time pass one second at a time, with everything it triggers.
    void pass(std::chrono::milliseconds time) {
        const std::chrono::milliseconds step(std::min<std::int64_t>(time.count(), 1000));
        for (auto left = time; left.count() > 0; left -= step) {
            watchScheduler->advance(std::min(step, left));
            watchScheduler->settle();
        }
    }

    WatchFolderEngine::Status::Kind status(int slot) {
        return model->watchEngine(slot).status().kind;
    }

private:
    std::size_t seenLines = 0;
};

} // namespace reelkit::test
