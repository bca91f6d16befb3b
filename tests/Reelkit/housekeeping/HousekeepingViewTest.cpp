#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "TrashFixtures.h"
#include "core/SettingsStore.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSStyle.h"
#include "design/DSTabBar.h"
#include "design/DSTokens.h"
#include "housekeeping/HousekeepingView.h"
#include "housekeeping/HousekeepingViewModel.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"
#include "watch/WatchFolderSection.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Tab = HousekeepingView::Tab;

bool housekeepingDrop(QWidget* target, const std::vector<fs::path>& items) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& item : items) urls << QUrl::fromLocalFile(QString::fromStdString(item.string()));
    data.setUrls(urls);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

/// A trash whose moves wait until the test opens it; open from the start.
class HousekeepingGatedTrash final : public FileTrash {
public:
    explicit HousekeepingGatedTrash(std::filesystem::path bin) : m_inner(std::move(bin)) {}
    void close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    std::string moveToTrash(const std::filesystem::path& item) override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
        return m_inner.moveToTrash(item);
    }
    bool isTrashFolder(const std::filesystem::path& folder) const override { return m_inner.isTrashFolder(folder); }

private:
    test::FakeTrash m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
};

class HousekeepingViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(
        defaults, SettingsStore::Locations{dir / "support", dir / "home"});
    std::shared_ptr<test::ManualScheduler> logScheduler = std::make_shared<test::ManualScheduler>();
    test::FakeDialogService dialogs;
    std::vector<std::pair<QString, QString>> resetQuestions;
    std::shared_ptr<HousekeepingGatedTrash> trash = std::make_shared<HousekeepingGatedTrash>(dir / "bin");
    std::unique_ptr<HousekeepingViewModel> model;
    std::unique_ptr<HousekeepingView> page;

    void SetUp() override {
        HousekeepingSetup setup;
        setup.folderProbe = [](const std::string&, std::function<void(LaunchPathProbe::DirectoryStatus)>) {};
        setup.logScheduler = logScheduler;
        setup.dataFolder = dir / "data";
        setup.trash = trash;
        model = std::make_unique<HousekeepingViewModel>(*store, dialogs, setup);
        page = std::make_unique<HousekeepingView>(*model, [this](const QString& title, const QString& message) {
            resetQuestions.emplace_back(title, message);
            return true;
        });
        page->resize(1280, 1100);
        page->show();
    }
    void TearDown() override {
        page.reset();
        model.reset();
    }

    template <class T> T* in(Tab tab, const char* name) {
        auto* found = page->tabContent(tab)->findChild<T*>(QString::fromUtf8(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void save(const char* name) {
        logScheduler->runPosted();
        logScheduler->advance(50ms);
        QApplication::processEvents();
        if (const char* out = std::getenv("REELKIT_PAGE_PNG_DIR"))
            page->grab().save(QDir(QString::fromUtf8(out)).filePath(QString::fromUtf8(name)));
    }
};

TEST_F(HousekeepingViewTest, EachTabShowsItsOwnFolderRunButtonAndLog) {
    EXPECT_EQ(page->activeTab(), Tab::drx);
    EXPECT_TRUE(page->tabContent(Tab::drx)->isVisibleTo(page.get()));
    EXPECT_FALSE(page->tabContent(Tab::cdl)->isVisibleTo(page.get()));
    EXPECT_TRUE(page->tabContent(Tab::drx)->findChild<WatchFolderSection*>());
    EXPECT_FALSE(page->tabContent(Tab::cdl)->findChild<WatchFolderSection*>());

    struct Case {
        Tab tab;
        const char* png;
        const char* idleLabel;
        std::string HousekeepingSettings::*folder;
    };
    const Case cases[] = {
        {Tab::drx, "housekeeping_drx.png", "Trash DRX", &HousekeepingSettings::drxDirectory},
        {Tab::cdl, "housekeeping_cdl.png", "Trash CDL", &HousekeepingSettings::cdlDirectory},
        {Tab::proxies, "housekeeping_proxies.png", "Fix Proxies", &HousekeepingSettings::proxyDirectory},
    };
    auto* tabs = page->findChild<DSTabBar*>(QStringLiteral("tabs"));
    ASSERT_TRUE(tabs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idleLabel);
        tabs->buttons()[static_cast<std::size_t>(c.tab)]->click();
        ASSERT_EQ(page->activeTab(), c.tab);
        for (const Tab other : {Tab::drx, Tab::cdl, Tab::proxies})
            EXPECT_EQ(page->tabContent(other)->isVisibleTo(page.get()), other == c.tab);

        // Empty folder: only Browse and Clear status can be used.
        EXPECT_EQ(in<DSElidedLabel>(c.tab, "folder")->fullText(),
                  "No directory selected. Drag a folder here or Browse\u2026");
        EXPECT_TRUE(in<DSElidedLabel>(c.tab, "folder")->font().italic());
        EXPECT_EQ(in<DSButton>(c.tab, "run")->text(), c.idleLabel);
        EXPECT_FALSE(in<DSButton>(c.tab, "run")->isEnabled());
        EXPECT_FALSE(in<DSButton>(c.tab, "clearDirectories")->isEnabled());
        EXPECT_TRUE(in<DSButton>(c.tab, "browse")->isEnabled());
        EXPECT_TRUE(in<DSButton>(c.tab, "clearStatus")->isEnabled());

        const fs::path folder = dir.makeDir(c.idleLabel);
        dialogs.answers.push_back(folder);
        in<DSButton>(c.tab, "browse")->click();
        EXPECT_EQ(model->settings().*c.folder, folder.string());
        EXPECT_EQ(in<DSElidedLabel>(c.tab, "folder")->fullText(), QString::fromStdString(folder.string()));
        EXPECT_FALSE(in<DSElidedLabel>(c.tab, "folder")->font().italic());
        EXPECT_TRUE(in<DSButton>(c.tab, "run")->isEnabled());
        EXPECT_TRUE(in<DSButton>(c.tab, "clearDirectories")->isEnabled());
        save(c.png);

        in<DSButton>(c.tab, "clearDirectories")->click();
        EXPECT_TRUE((model->settings().*c.folder).empty());
    }
}

TEST_F(HousekeepingViewTest, ARunningJobBusiesOnlyItsOwnTab) {
    const fs::path renders = dir.write("renders/A001C001.drx", "x").parent_path();
    const fs::path grades = dir.makeDir("grades");
    model->loadDrxDirectory(renders.string());
    model->loadCdlDirectory(grades.string());
    trash->close();
    in<DSButton>(Tab::drx, "run")->click();
    ASSERT_TRUE(model->isTrashingDrx());
    EXPECT_EQ(in<DSButton>(Tab::drx, "run")->text(), "Trashing\u2026");
    EXPECT_FALSE(in<DSButton>(Tab::drx, "run")->isEnabled());
    EXPECT_TRUE(in<DSButton>(Tab::drx, "browse")->isEnabled());
    EXPECT_TRUE(in<DSButton>(Tab::drx, "clearStatus")->isEnabled());
    EXPECT_TRUE(in<DSButton>(Tab::drx, "clearDirectories")->isEnabled());
    EXPECT_EQ(in<DSButton>(Tab::cdl, "run")->text(), "Trash CDL");
    EXPECT_TRUE(in<DSButton>(Tab::cdl, "run")->isEnabled());
    save("housekeeping_drx_running.png");
    trash->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isTrashingDrx(); }, 20000));
    EXPECT_EQ(in<DSButton>(Tab::drx, "run")->text(), "Trash DRX");
    EXPECT_TRUE(in<DSButton>(Tab::drx, "run")->isEnabled());
    EXPECT_FALSE(fs::exists(renders / "A001C001.drx"));
}

TEST_F(HousekeepingViewTest, DropsLoadTheFirstFolderOfTheirTab) {
    const fs::path first = dir.makeDir("grade/day1");
    const fs::path second = dir.makeDir("grade/day2");
    const fs::path clip = dir.write("proxies/A001C001_001.mov", "x");
    page->selectTab(Tab::cdl);
    auto* cdlSection = in<QWidget>(Tab::cdl, "directory");
    ASSERT_TRUE(housekeepingDrop(cdlSection, {first, second}));
    EXPECT_EQ(model->settings().cdlDirectory, first.string());
    EXPECT_TRUE(model->settings().drxDirectory.empty());
    ASSERT_TRUE(housekeepingDrop(in<QWidget>(Tab::proxies, "directory"), {clip}));
    EXPECT_EQ(model->settings().proxyDirectory, clip.parent_path().string());
}

TEST_F(HousekeepingViewTest, OptionsAndLogsBelongToTheirTab) {
    page->selectTab(Tab::proxies);
    auto* suffix = in<DSInput>(Tab::proxies, "customSuffix");
    EXPECT_FALSE(suffix->isEnabled());
    EXPECT_EQ(suffix->text(), "_001");
    const auto hintColor = [&] {
        return in<QLabel>(Tab::proxies, "suffixHint")->property("dsTextColor").value<QColor>();
    };
    EXPECT_EQ(hintColor(), DS::Color::text3());
    QTest::mouseClick(in<DSCheck>(Tab::proxies, "useCustomSuffix"), Qt::LeftButton);
    EXPECT_TRUE(model->settings().useCustomSuffix);
    EXPECT_TRUE(suffix->isEnabled());
    EXPECT_EQ(hintColor(), DS::Color::text2());
    suffix->selectAll();
    QTest::keyClicks(suffix, "_LT");
    EXPECT_EQ(model->settings().customSuffix, "_LT");

    QTest::mouseClick(in<DSCheck>(Tab::cdl, "keepOriginal"), Qt::LeftButton);
    EXPECT_TRUE(model->settings().keepOriginalCDL);

    logScheduler->runPosted();
    logScheduler->advance(50ms);
    ASSERT_FALSE(model->drxLog().lines().empty());
    ASSERT_FALSE(model->proxyLog().lines().empty());
    in<DSButton>(Tab::proxies, "clearStatus")->click();
    EXPECT_TRUE(model->proxyLog().lines().empty());
    EXPECT_FALSE(model->drxLog().lines().empty());
    EXPECT_FALSE(model->cdlLog().lines().empty());
}

TEST_F(HousekeepingViewTest, TheWatchSectionFollowsTheWatchFolder) {
    auto* controls = page->tabContent(Tab::drx)->findChild<WatchFolderSection*>()->controls();
    EXPECT_FALSE(controls->state().canStart);
    EXPECT_FALSE(controls->watchToggle()->isEnabled());
    EXPECT_EQ(controls->wording().helpInactive, "Choose a watch folder first");

    const fs::path watched = dir.makeDir("renders");
    dialogs.answers.push_back(watched);
    controls->browseButton()->click();
    EXPECT_EQ(model->settings().drxWatch.folderPath, watched.string());
    EXPECT_TRUE(controls->state().canStart);
    EXPECT_EQ(controls->state().folderPath, QString::fromStdString(watched.string()));

    QTest::mouseClick(controls->includeSubfoldersCheck(), Qt::LeftButton);
    EXPECT_TRUE(model->settings().drxWatch.includeSubfolders);
    QTest::mouseClick(controls->resumeOnLaunchCheck(), Qt::LeftButton);
    EXPECT_TRUE(model->settings().drxWatch.resumeOnLaunch);

    // The reset asks first, then empties the history of the folder set now.
    controls->resetButton()->click();
    ASSERT_EQ(resetQuestions.size(), 1u);
    EXPECT_EQ(resetQuestions[0].first, "Reset processed history?");
    save("housekeeping_watch.png");
}

} // namespace
} // namespace reelkit
