/*
 * Exercises the detached preview window through PreviewPopoutController::shared(): opening, size,
 * render width, full screen, closing by key and its end with the view model. The controller
 * outlives the single tests while the rig and its model are built anew for each, so TearDown
 * closes a window left open before the next test meets the shared instance. layoutNow() lets
 * pending Qt events run after clicks and keys, and a new render width is read only after the rig's
 * scheduler has been advanced.
 */
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "PanelTestRig.h"
#include "TarsilApp/views/PreviewPanel.h"
#include "TarsilApp/views/PreviewPopout.h"
#include "ViewsTest.h"

namespace tarsil::app {
namespace {

using namespace std::chrono_literals;

// Hidden windows don't count, and a second pop-out with the same title would raise the result to
// 2.
int popoutTestWindowCount() {
    return test::visibleWindowsTitled(QStringLiteral("Cadrio Preview"));
}

class TarsilAppPreviewPopoutTest : public test::ViewsTest {
protected:
    test::PanelTestRig rig;
    PreviewPopoutController& popout = PreviewPopoutController::shared();

    void SetUp() override {
        // A fixed area makes the window size independent of the machine's display: 80 % of 1200 is
        // 960 and 85 % of 800 is 680, the size the first window test expects.
        popout.setScreenArea([] { return std::optional<QSizeF>(QSizeF(1200, 800)); });
    }
    void TearDown() override {
        if (popout.window()) popout.window()->close();
        layoutNow();
        // The base class owns host, and members of this class, rig among them, are destroyed
        // before those of the base. Without this reset a panel shown in host would outlive the
        // model it was built on.
        host.reset();
    }

    PreviewPanel* showMainPanel() {
        auto* panel = show(new PreviewPanel(*rig.model, false), 800);
        return panel;
    }

    void pressEscape() {
        QWidget* window = popout.window();
        window->activateWindow();
        // The key needs an active window. A failed ASSERT leaves only this helper, so the calling
        // test still runs its later checks.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        layoutNow();
    }
};

TEST(TarsilAppPopoutSizeTest, TheWindowTakesEightyByEightyFivePercentOfTheScreen) {
    EXPECT_EQ(PopoutWindowController::contentSize(QSizeF(1920, 1055)), QSizeF(1536, 896.75));
    // Without a screen the result is the one a 1440 x 900 area would give: 0.8 x 1440 = 1152 and
    // 0.85 x 900 = 765.
    EXPECT_EQ(PopoutWindowController::contentSize(std::nullopt), QSizeF(1152, 765));
}

TEST_F(TarsilAppPreviewPopoutTest, ThePopOutButtonOpensOneWindowAndRaisesTheRenderWidth) {
    PreviewPanel* panel = showMainPanel();
    QTest::mouseClick(panel->windowButton(), Qt::LeftButton);
    QTest::mouseClick(panel->windowButton(), Qt::LeftButton);
    layoutNow();
    EXPECT_EQ(popoutTestWindowCount(), 1);
    ASSERT_NE(popout.window(), nullptr);
    EXPECT_EQ(popout.window()->size(), QSize(960, 680));
    // Less where the screen has less room.
    EXPECT_EQ(popout.window()->minimumSize(), QSize(720, 480).boundedTo(popout.window()->screen()->availableGeometry().size() -
                                                        (popout.window()->frameGeometry().size() - popout.window()->size())));
    EXPECT_TRUE(rig.model->popoutPreviewOpen());
    // The wider render arrives once scheduled work has run. 2560 holds while the pop-out is open;
    // the Esc test expects 1280 after it has closed.
    rig.h.scheduler->advance(1s);
    EXPECT_EQ(rig.model->previewImage()->width(), 2560);

    ASSERT_NE(popout.panel(), nullptr);
    EXPECT_TRUE(popout.panel()->isPopout());
    EXPECT_EQ(popout.panel()->windowButton()->toolTip(), "Toggle Full Screen");
    const QString dir = QStringLiteral(TARSIL_VIEWS_TEST_OUTPUT_DIR "/pages");
    // Saving an image does not create directories, so the path has to exist first; mkpath also
    // succeeds when it is already there.
    QDir().mkpath(dir);
    ASSERT_TRUE(popout.window()->grab().save(dir + "/preview-popout.png"));
}

TEST_F(TarsilAppPreviewPopoutTest, EscClosesTheWindowExceptInFullScreen) {
    // The page's preview stays on screen, so the model goes on rendering
    // for it once the window is gone.
    showMainPanel();
    rig.model->setCompareZoom(2);
    popout.show(*rig.model);
    layoutNow();
    // Inside the pop-out the same button switches full screen instead of opening a window.
    QTest::mouseClick(popout.panel()->windowButton(), Qt::LeftButton);
    layoutNow();
    ASSERT_TRUE(popout.window()->isFullScreen());
    pressEscape();
    EXPECT_EQ(popoutTestWindowCount(), 1) << "Esc in full screen is left to the window";

    QTest::mouseClick(popout.panel()->windowButton(), Qt::LeftButton);
    layoutNow();
    ASSERT_FALSE(popout.window()->isFullScreen());
    pressEscape();
    // The controller must have dropped its pointer, not just hidden the window.
    EXPECT_EQ(popout.window(), nullptr);
    EXPECT_EQ(popoutTestWindowCount(), 0);
    EXPECT_FALSE(rig.model->popoutPreviewOpen());
    EXPECT_DOUBLE_EQ(rig.model->compareZoom(), 2) << "the preview window leaves the zoom alone";
    rig.h.scheduler->advance(1s);
    EXPECT_EQ(rig.model->previewImage()->width(), 1280);

    // Without a window the full-screen toggle does nothing, and a new window
    // can be opened again.
    popout.toggleFullScreen();
    popout.show(*rig.model);
    layoutNow();
    EXPECT_EQ(popoutTestWindowCount(), 1);
    // The toggle made while no window existed must not carry over to the new one.
    EXPECT_FALSE(popout.window()->isFullScreen());

    // Ctrl+W closes it, full screen or not.
    QTest::mouseClick(popout.panel()->windowButton(), Qt::LeftButton);
    layoutNow();
    popout.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popout.window()));
    QTest::keySequence(popout.window(), QKeySequence(Qt::CTRL | Qt::Key_W));
    layoutNow();
    EXPECT_EQ(popoutTestWindowCount(), 0);
}

TEST_F(TarsilAppPreviewPopoutTest, TheWindowGoesWithItsViewModel) {
    popout.show(*rig.model);
    layoutNow();
    ASSERT_NE(popout.window(), nullptr);
    // No layoutNow() follows: destroying the model has to close the window at once, not when later
    // events are handled.
    rig.model.reset();
    EXPECT_EQ(popout.window(), nullptr);
    EXPECT_EQ(popoutTestWindowCount(), 0);
    // Opening again for another model works as from closed.
    test::PanelTestRig other;
    popout.show(*other.model);
    layoutNow();
    EXPECT_TRUE(other.model->popoutPreviewOpen());
    // The open flag is cleared within close() itself, as the next line reads it without running
    // events.
    popout.window()->close();
    EXPECT_FALSE(other.model->popoutPreviewOpen());
}

} // namespace
} // namespace tarsil::app
