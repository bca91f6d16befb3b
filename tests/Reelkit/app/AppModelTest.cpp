#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/AppModel.h"
#include "core/LogBuffer.h"
#include "app/SettingsViewModel.h"
#include "control/HTTPControlStatus.h"
#include "project/ProjectViewModel.h"
#include "sync/SyncViewModel.h"
#include "TarsilApp/CadrioHost.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

class AppModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();

    std::unique_ptr<AppModel> build() {
        ProjectCalendar calendar;
        calendar.today = [] { return std::chrono::year{2026} / 3 / 1; };
        return std::make_unique<AppModel>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"}, dialogs,
            AppModel::Options{.calendar = calendar, .logScheduler = scheduler});
    }
};

TEST_F(AppModelTest, BuildsTheStoreAndTheModulesThatRegisterWithIt) {
    auto app = build();
    EXPECT_EQ(&app->settings().store(), &app->settingsStore());
    EXPECT_TRUE(app->settingsStore().isRegistered(ModuleID::settings));
    for (const auto id : {ModuleID::project, ModuleID::sync, ModuleID::exposureDelta,
                          ModuleID::flickerFree, ModuleID::housekeeping, ModuleID::renderCheck,
                          ModuleID::lensData, ModuleID::fileComparator, ModuleID::treeGenerator})
        EXPECT_TRUE(app->settingsStore().isRegistered(id)) << toString(id);
    EXPECT_TRUE(app->controlLog().lines().empty());
}

TEST_F(AppModelTest, HoldsOneFrameLineHostWithTheProjectTitle) {
    auto app = build();
    auto& host = app->cadrio();
    EXPECT_EQ(&host, &app->cadrio());
    // The frame-line model and the camera catalogue behind it wait for
    // their first use: the application's start does not pay for them.
    EXPECT_FALSE(host.hasModel());
    ASSERT_TRUE(host.model().hostProjectTitleProvider);
    EXPECT_EQ(host.model().hostProjectTitleProvider(), app->projectTitle());
}

TEST_F(AppModelTest, TheStatusMirrorsTheStoredControlSettings) {
    struct Case {
        const char* stored;
        bool enabled;
        std::int64_t settingsPort;
        std::int64_t shownPort;
    };
    for (const Case& c : {Case{nullptr, true, 32132, 32132},
                          Case{R"({"port":80,"http_control_enabled":false})", false, 80, 32132},
                          Case{R"({"port":40000})", true, 40000, 40000}}) {
        defaults.remove(HTTPControlSettings::defaultsKey);
        if (c.stored) defaults.setData(HTTPControlSettings::defaultsKey, c.stored);
        auto app = build();
        EXPECT_EQ(app->httpControlSettings().port, c.settingsPort);
        EXPECT_EQ(app->httpControlStatus().isEnabled(), c.enabled);
        EXPECT_EQ(app->httpControlStatus().port(), c.shownPort);
        EXPECT_EQ(app->httpControlStatus().bindAddress(), "127.0.0.1");
        EXPECT_FALSE(app->httpControlStatus().isRunning());
        // Reading the settings at start-up writes nothing back.
        EXPECT_EQ(defaults.data(HTTPControlSettings::defaultsKey),
                  c.stored ? std::optional<std::string>(c.stored) : std::nullopt);
    }
}

TEST_F(AppModelTest, OnlyAChangedControlRecordIsStoredAndAnnounced) {
    auto app = build();
    QSignalSpy announced(app.get(), &AppModel::httpControlSettingsChanged);

    const int before = defaults.writeCount();
    app->setHTTPControlSettings(HTTPControlSettings::defaults());
    EXPECT_EQ(defaults.writeCount(), before);
    EXPECT_EQ(announced.count(), 0);

    HTTPControlSettings disabled = app->httpControlSettings();
    disabled.httpControlEnabled = false;
    // The record is already stored when it is announced.
    QObject::connect(app.get(), &AppModel::httpControlSettingsChanged, app.get(), [&] {
        EXPECT_EQ(HTTPControlSettings::load(defaults), disabled);
    });
    app->setHTTPControlSettings(disabled);
    EXPECT_EQ(defaults.writeCount(), before + 1);
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(app->httpControlSettings(), disabled);
}

TEST_F(AppModelTest, AnUnreadableControlRecordLeavesTheServerOffAndIsKept) {
    // The user switched the server off; one member of the wrong type must
    // not switch it on again on the default port.
    const std::string stored = R"({"bind_address":5,"http_control_enabled":false})";
    defaults.setData(HTTPControlSettings::defaultsKey, stored);
    auto app = build();
    EXPECT_FALSE(app->httpControlSettings().httpControlEnabled);
    EXPECT_FALSE(app->httpControlStatus().isEnabled());
    app->startControlSurfaces();
    EXPECT_EQ(app->controlServer().state().kind, LocalControlServer::State::Kind::stopped);
    EXPECT_EQ(defaults.data("Reelkit.httpControl.unreadable"), stored);

    scheduler->advance(LogBuffer::flushInterval);
    const auto& lines = app->settings().log().lines();
    const auto warning = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.severity == LogSeverity::warning &&
               line.message.contains(QStringLiteral("control server settings could not be read"));
    });
    ASSERT_NE(warning, lines.end());
    EXPECT_TRUE(warning->message.contains(QStringLiteral("stays off")));
    EXPECT_TRUE(warning->message.contains(QStringLiteral("Reelkit.httpControl.unreadable")));

    // Switching it on again stores a whole record; the kept bytes stay.
    HTTPControlSettings on = app->httpControlSettings();
    on.httpControlEnabled = true;
    on.port = 40000;
    app->setHTTPControlSettings(on);
    app->controlServer().stop();
    EXPECT_EQ(HTTPControlSettings::load(defaults), on);
    EXPECT_EQ(defaults.data("Reelkit.httpControl.unreadable"), stored);
}

TEST_F(AppModelTest, AnUnreadableSyncRecordIsKeptThroughLaterEdits) {
    const std::string stored =
        R"({"fast_sync_enabled":"yes","sync1_source":"/media/A001",)"
        R"("sync1_destinations":["/mnt/raid/A001","/mnt/shuttle/A001"]})";
    defaults.setData("Reelkit.module.sync", stored);
    auto app = build();
    EXPECT_EQ(app->sync().settings(), SyncSettings::defaults());
    SyncSettings edited = app->sync().settings();
    edited.globalLoggingEnabled = !edited.globalLoggingEnabled;
    app->sync().setSettings(edited);
    EXPECT_EQ(defaults.data("Reelkit.module.sync.unreadable"), stored);
    scheduler->advance(LogBuffer::flushInterval);
    const auto& lines = app->settings().log().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.message.startsWith(QStringLiteral("Stored Twinnel settings could not be read"));
    }));
}

TEST_F(AppModelTest, AnEditAfterAGoodReadChangesOnlyThatField) {
    HTTPControlSettings control = HTTPControlSettings::defaults();
    control.bindAddress = "0.0.0.0";
    control.allowLANControl = true;
    control.port = 80;
    control.syncButton2Mapping.label = "Deck B";
    control.syncButton3Mapping.enabled = false;
    control.save(defaults);

    SyncSettings sync = SyncSettings::defaults();
    sync.sync1Source = "/media/A001";
    sync.sync1Destinations = {"/mnt/raid/A001", "/mnt/shuttle/A001", "", ""};
    sync.sync1DestinationsEnabled = {true, false, true, true};
    sync.fastSyncEnabled = false;
    sync.ioHoldApps = {"Resolve"};
    defaults.setData("Reelkit.module.sync", encodeRecord(sync));

    auto app = build();
    auto changedControl = app->httpControlSettings();
    changedControl.showExternalControlStatus = false;
    app->setHTTPControlSettings(changedControl);
    app->controlServer().stop();
    auto expectedControl = control.toJson();
    expectedControl["show_external_control_status"] = false;
    EXPECT_EQ(defaults.data(HTTPControlSettings::defaultsKey), expectedControl.dump());

    auto changedSync = app->sync().settings();
    changedSync.sync2Source = "/media/B001";
    app->sync().setSettings(changedSync);
    auto expectedSync = sync.toJson();
    expectedSync["sync2_source"] = "/media/B001";
    EXPECT_EQ(parseJson(*defaults.data("Reelkit.module.sync")), expectedSync);
}

TEST_F(AppModelTest, ProjectTitleJoinsTheTrimmedClientAndJob) {
    struct Case {
        const char* client;
        const char* job;
        std::optional<std::string> title;
    };
    for (const Case& c : {Case{"  Acme Films \n", "", "Acme Films"},
                          Case{"Acme", "J-104", "Acme J-104"},
                          Case{"", " 77 ", "77"},
                          Case{" \t", "\n", std::nullopt}}) {
        ProjectSettings settings;
        settings.client = c.client;
        settings.job = c.job;
        EXPECT_EQ(AppModel::projectTitle(settings), c.title) << c.client << "|" << c.job;
    }

    auto app = build();
    ProjectSettings settings = app->project().settings();
    settings.client = "Acme";
    settings.job = "7";
    app->project().setSettings(settings);
    EXPECT_EQ(app->projectTitle(), "Acme 7");
}

} // namespace
} // namespace reelkit
