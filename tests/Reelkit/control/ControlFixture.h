#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppModel.h"
#include "core/LogBuffer.h"
#include "platform/FileManagerRevealer.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"
#include "sync/SyncViewModel.h"

namespace reelkit::test {

/// Records the folders it was asked to show and answers as told.
class FakeRevealer final : public FileManagerRevealer {
public:
    bool accepts = true;
    std::vector<std::filesystem::path> revealed;
    bool revealFolder(const std::filesystem::path& folder) override {
        revealed.push_back(folder);
        return accepts;
    }
};

/// A real application model over in-memory settings, with logs that flush
/// only when told and one fixed moment as "now".
class ControlFixture : public ::testing::Test {
protected:
    static constexpr auto fixedNow = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} +
                                     std::chrono::hours{3} + std::chrono::minutes{4} +
                                     std::chrono::seconds{5};
    static std::chrono::system_clock::time_point now() { return fixedNow; }

    TempDir dir;
    MemoryUserDefaults defaults;
    FakeDialogService dialogs;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::unique_ptr<AppModel> app = makeApp();

    /// Lets the application's start-up child (the rsync lookup) end first: a
    /// child holds a copy of every descriptor until it runs its program, so
    /// a listener closed meanwhile would keep its port for a moment.
    ControlFixture() {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return sync().rsyncInfo() != QStringLiteral("rsync: checking\u2026"); },
            30000));
    }

    std::unique_ptr<AppModel> makeApp(LocalControlServer::Options serverOptions = {}) {
        ProjectCalendar calendar;
        calendar.today = [] { return std::chrono::year{2026} / 3 / 1; };
        return std::make_unique<AppModel>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"}, dialogs,
            AppModel::Options{.calendar = calendar,
                              .logScheduler = scheduler,
                              .controlServer = std::move(serverOptions)});
    }

    SyncViewModel& sync() { return app->sync(); }

    /// Changes the sync settings through `change`.
    template <class Change> void editSync(Change change) {
        SyncSettings settings = sync().settings();
        change(settings);
        sync().setSettings(settings);
    }

    /// The committed messages of `log` after flushing what is pending.
    std::vector<std::string> messages(LogBuffer& log) {
        scheduler->advance(LogBuffer::flushInterval);
        std::vector<std::string> texts;
        for (const auto& line : log.lines())
            texts.push_back(line.message.toStdString());
        return texts;
    }
};

} // namespace reelkit::test
