#include <QDir>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "support/FakeDialogService.h"
#include "PanelTestRig.h"
#include "TarsilApp/views/ColorBoxPopout.h"
#include "TarsilApp/views/ColorBoxViews.h"
#include "TarsilApp/views/DownloadPanel.h"
#include "ViewsTest.h"

namespace tarsil::app {
namespace {

using namespace std::chrono_literals;

int colorBoxPopoutTestWindowCount() {
    return test::visibleWindowsTitled(QStringLiteral("ColorBox Composite Preview"));
}

// A model whose composite really renders (the plain rig has no overlay
// renderer).
struct ColorBoxPopoutTestRig {
    test::ViewModelHarness h;
    std::unique_ptr<ProjectViewModel> model;

    ColorBoxPopoutTestRig() {
        auto options = h.options(false);
        options.dialogs = std::make_shared<reelkit::test::FakeDialogService>();
        options.renderers = ProjectViewModel::Renderers::standard();
        model = std::make_unique<ProjectViewModel>(test::setupFor("venice-2-8k"), std::move(options));
        model->recomputeAllFrameSizes();
        h.settle(*model);
    }
    template <typename Change> void edit(Change&& change) {
        ProjectState state = model->state();
        change(state);
        model->setState(state);
    }
};

class TarsilAppColorBoxPopoutTest : public test::ViewsTest {
protected:
    ColorBoxPopoutTestRig rig;
    ColorBoxPopoutController& popout = ColorBoxPopoutController::shared();

    void SetUp() override {
        popout.setScreenArea([] { return std::optional<QSizeF>(QSizeF(1400, 1000)); });
    }
    void TearDown() override {
        if (popout.window()) popout.window()->close();
        layoutNow();
        host.reset();
    }

    int renderedWidth() {
        rig.h.scheduler->advance(1s);
        return rig.model->colorBoxPreviewImage() ? rig.model->colorBoxPreviewImage()->width() : 0;
    }

    void pressEscape() {
        QWidget* window = popout.window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        layoutNow();
    }
};

TEST_F(TarsilAppColorBoxPopoutTest, TheExportPanelsButtonOpensOneWindowWithTheZoomableComposite) {
    auto* panel = show(new DownloadPanel(*rig.model), 460);
    QToolButton* button = panel->compositePopoutButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->toolTip().startsWith("Open the composite preview in its own window"));
    EXPECT_EQ(button->parentWidget(), panel->compositeDisclosure()->parentWidget()) << "on the disclosure row";
    EXPECT_EQ(renderedWidth(), 0) << "nothing renders while collapsed and closed";

    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    layoutNow();
    EXPECT_EQ(colorBoxPopoutTestWindowCount(), 1);
    ASSERT_NE(popout.window(), nullptr);
    EXPECT_EQ(popout.window()->size(), QSize(1120, 850));
    // Less where the screen has less room.
    EXPECT_EQ(popout.window()->minimumSize(), QSize(960, 720).boundedTo(popout.window()->screen()->availableGeometry().size() -
                                                        (popout.window()->frameGeometry().size() - popout.window()->size())));
    EXPECT_TRUE(rig.model->colorBoxPopoutOpen());
    EXPECT_EQ(renderedWidth(), 2560);

    ColorBoxPopoutRoot* root = popout.root();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->composite()->isZoomable());
    EXPECT_EQ(root->fullScreenButton()->toolTip(), "Toggle Full Screen");
    layoutNow();
    const QString dir = QStringLiteral(TARSIL_VIEWS_TEST_OUTPUT_DIR "/pages");
    QDir().mkpath(dir);
    ASSERT_TRUE(popout.window()->grab().save(dir + "/colorbox-popout.png"));
}

TEST_F(TarsilAppColorBoxPopoutTest, ZoomButtonsStepByAQuarterBetweenFitAndEightTimes) {
    popout.show(*rig.model);
    layoutNow();
    ColorBoxPopoutRoot* root = popout.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->zoomReadout()->text(), "100%");
    EXPECT_FALSE(root->zoomOutButton()->isEnabled());
    EXPECT_FALSE(root->fitButton()->isEnabled());
    EXPECT_TRUE(root->zoomInButton()->isEnabled());

    const QStringList inSteps{"125%", "156%", "195%", "244%", "305%", "381%", "477%", "596%", "745%", "800%"};
    for (const QString& expected : inSteps) {
        QTest::mouseClick(root->zoomInButton(), Qt::LeftButton);
        EXPECT_EQ(root->zoomReadout()->text(), expected);
    }
    EXPECT_DOUBLE_EQ(rig.model->colorBoxZoom(), 8);
    EXPECT_FALSE(root->zoomInButton()->isEnabled());
    EXPECT_EQ(renderedWidth(), 3840) << "a zoomed composite renders wider";
    layoutNow();
    EXPECT_TRUE(root->composite()->scrollArea() && root->composite()->scrollArea()->isVisible());

    const QStringList outSteps{"640%", "512%", "410%", "328%", "262%", "210%", "168%", "134%", "107%", "100%"};
    for (const QString& expected : outSteps) {
        QTest::mouseClick(root->zoomOutButton(), Qt::LeftButton);
        EXPECT_EQ(root->zoomReadout()->text(), expected);
    }
    EXPECT_DOUBLE_EQ(rig.model->colorBoxZoom(), 1);
    EXPECT_FALSE(root->zoomOutButton()->isEnabled());

    QTest::mouseClick(root->zoomInButton(), Qt::LeftButton);
    QTest::mouseClick(root->zoomInButton(), Qt::LeftButton);
    ASSERT_TRUE(root->fitButton()->isEnabled());
    QTest::mouseClick(root->fitButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(rig.model->colorBoxZoom(), 1);
}

TEST_F(TarsilAppColorBoxPopoutTest, EscClosesTheWindowAndReturnsTheZoomExceptInFullScreen) {
    popout.show(*rig.model);
    layoutNow();
    rig.model->setColorBoxZoom(3);
    QTest::mouseClick(popout.root()->fullScreenButton(), Qt::LeftButton);
    layoutNow();
    ASSERT_TRUE(popout.window()->isFullScreen());
    pressEscape();
    EXPECT_EQ(colorBoxPopoutTestWindowCount(), 1) << "Esc in full screen is left to the window";
    EXPECT_DOUBLE_EQ(rig.model->colorBoxZoom(), 3);

    QTest::mouseClick(popout.root()->fullScreenButton(), Qt::LeftButton);
    layoutNow();
    ASSERT_FALSE(popout.window()->isFullScreen());
    pressEscape();
    EXPECT_EQ(popout.window(), nullptr);
    EXPECT_EQ(colorBoxPopoutTestWindowCount(), 0);
    EXPECT_FALSE(rig.model->colorBoxPopoutOpen());
    EXPECT_DOUBLE_EQ(rig.model->colorBoxZoom(), 1);

    // Expanded inline, the composite is rendered at its small size again.
    rig.edit([](ProjectState& s) { s.imageExport.colorBoxPreviewExpanded = true; });
    EXPECT_EQ(renderedWidth(), 640);

    popout.show(*rig.model);
    layoutNow();
    EXPECT_EQ(popout.root()->zoomReadout()->text(), "100%") << "the next window starts fitted";
}

} // namespace
} // namespace tarsil::app
