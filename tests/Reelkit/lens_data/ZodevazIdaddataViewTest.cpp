#include <gtest/gtest.h>

#include <memory>

#include <QDir>
#include <QLabel>
#include <QScrollArea>

#include "core/SettingsStore.h"
#include "design/DSButton.h"
#include "design/DSElidedLabel.h"
#include "design/DSTabBar.h"
#include "lens_data/ZodevazIdaddataView.h"
#include "lens_data/ZodevazIdaddataViewModel.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

struct LensPage : ::testing::Test {
    test::TempDir dir;
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, SettingsStore::Locations{dir / "support", dir / "home"}};
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    ZodevazIdaddataViewModel model{store, dialogs, scheduler};
    ZodevazIdaddataView view{model};

    template <class T>
    T* child(const char* name) {
        auto* found = view.findChild<T*>(QString::fromUtf8(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void save(const char* name) {
        if (const char* out = std::getenv("REELKIT_PAGE_PNG_DIR")) {
            view.grab().save(QDir(QString::fromUtf8(out)).filePath(QString::fromUtf8(name)));
        }
    }
};

TEST_F(LensPage, ButtonsFollowTheImportedFilesAndUnit) {
    view.resize(900, 800);
    view.show();
    EXPECT_FALSE(child<DSButton>("clearFiles")->isEnabled());
    EXPECT_FALSE(child<DSButton>("export")->isEnabled());
    EXPECT_FALSE(child<QLabel>("noFiles")->isHidden());
    save("lens_data_empty.png");

    dialogs.multiAnswers.push_back({dir / "FIZ_2024-03-05_14-22-10_with_a_rather_long_name.xml", dir / "b.xml"});
    child<DSButton>("import")->click();
    EXPECT_TRUE(child<DSButton>("clearFiles")->isEnabled());
    EXPECT_TRUE(child<DSButton>("export")->isEnabled());
    EXPECT_TRUE(child<QLabel>("noFiles")->isHidden());
    const auto names = child<QScrollArea>("fileList")->findChildren<DSElidedLabel*>();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[1]->fullText(), "b.xml");
    save("lens_data_files.png");

    auto* unit = child<DSSegmented>("unit");
    EXPECT_EQ(unit->selection().toInt(), static_cast<int>(ZodevazIdaddataEngine::Unit::imperial));
    unit->buttons()[1]->click();
    EXPECT_EQ(model.settings().unit, ZodevazIdaddataEngine::Unit::metric);

    child<DSButton>("clearStatus")->click();
    scheduler->advance(LogBuffer::flushInterval);
    ASSERT_EQ(model.log().lines().size(), 1u);
    EXPECT_EQ(model.log().lines().front().message, "Status cleared");
}

} // namespace
} // namespace reelkit
