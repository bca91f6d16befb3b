#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "app/AppModel.h"
#include "design/DSStyle.h"
#include "planner/CardwiseViewModel.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit::test {

/// Window tests run on a real application model over in-memory settings,
/// with the theme installed and logs that flush only when told.
class AppFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    TempDir dir;
    MemoryUserDefaults defaults;
    FakeDialogService dialogs;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::unique_ptr<AppModel> app = makeApp();

    std::unique_ptr<AppModel> makeApp() {
        ProjectCalendar calendar;
        calendar.today = [] { return std::chrono::year{2026} / 3 / 1; };
        return std::make_unique<AppModel>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"}, dialogs,
            AppModel::Options{.calendar = calendar, .logScheduler = scheduler});
    }

    /// Adds a camera row to the planner as a user does: once the page's
    /// first open has read the rate table, without which there is no row.
    void addPlannerCamera() {
        CardwiseViewModel& planner = app->cardwise();
        planner.loadTable();
        ASSERT_TRUE(QTest::qWaitFor([&] { return planner.table() != nullptr; }, 30000))
            << "the rate table did not load";
        const std::size_t before = planner.settings().entries.size();
        planner.addCamera();
        ASSERT_EQ(planner.settings().entries.size(), before + 1);
    }

    static void layoutNow() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

} // namespace reelkit::test
