#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/AppModel.h"
#include "core/LogBuffer.h"
#include "app/SettingsViewModel.h"
#include "control/HTTPControlStatus.h"
#include "project/ProjectViewModel.h"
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
    for (const auto id : {ModuleID::project, ModuleID::sync, ModuleID::exposureDelta, ModuleID::flickerFree})
        EXPECT_TRUE(app->settingsStore().isRegistered(id)) << toString(id);
    EXPECT_TRUE(app->controlLog().lines().empty());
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
