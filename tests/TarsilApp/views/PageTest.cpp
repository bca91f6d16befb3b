#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

#include "PanelTestRig.h"
#include "TarsilApp/views/ContentView.h"
#include "TarsilApp/views/DownloadPanel.h"
#include "TarsilApp/views/PreviewPanel.h"
#include "TarsilApp/views/StatusOverlay.h"
#include "ViewsTest.h"

namespace tarsil::app {
namespace {

using namespace std::chrono_literals;

class TarsilAppPageTest : public test::ViewsTest {
protected:
    test::PanelTestRig rig;
    std::shared_ptr<reelkit::test::ManualScheduler> statusClock =
        std::make_shared<reelkit::test::ManualScheduler>();

    ContentView* showPage(QSize size = {1280, 850}) {
        page = std::make_unique<ContentView>(*rig.model, statusClock);
        page->resize(size);
        page->show();
        layoutNow();
        return page.get();
    }

    std::optional<std::string> status() const { return rig.model->statusMessage(); }

    std::unique_ptr<ContentView> page;
};

// Drags the splitter's divider by `dx` pixels, as a user would.
void pageTestDragDivider(QSplitter* splitter, int dx) {
    QWidget* handle = splitter->handle(1);
    const QPoint start = handle->rect().center();
    const QPoint end = start + QPoint(dx, 0);
    QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    QApplication::processEvents();
}

TEST_F(TarsilAppPageTest, TheDividerKeepsBothColumnsWithinTheirLimits) {
    struct Case {
        int pageWidth;
        int drag;
        int settingsWidth;
    };
    const Case cases[] = {
        {1400, 0, ContentView::settingsIdealWidth},
        {1400, -200, ContentView::settingsMinimumWidth},
        {1400, 300, ContentView::settingsMaximumWidth},
        // Narrow: the output column's least width stops the divider first.
        {1100, 300, 1100 - ContentView::outputMinimumWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageWidth << " px page, drag " << c.drag);
        ContentView* view = showPage({c.pageWidth, 800});
        if (c.drag != 0) pageTestDragDivider(view->splitter(), c.drag);
        EXPECT_EQ(view->settingsScroller()->width(), c.settingsWidth);
        EXPECT_GE(view->outputColumn()->width(), ContentView::outputMinimumWidth);
    }

    // The page never gets shorter than 620.
    EXPECT_EQ(showPage({1400, 500})->size(), QSize(1400, 620));

    // Side by side, the settings give up width, down to their least, for
    // the preview's bar to keep its controls on one line; a page with room
    // for both keeps them at their ideal width, a wider one gives the
    // output the rest.
    for (const int pageWidth : {1020, 1040, 1060, 1080, 1100, 1200, 1400}) {
        SCOPED_TRACE(testing::Message() << pageWidth << " px page");
        ContentView* view = showPage({pageWidth, 800});
        const auto* preview = view->outputColumn()->findChild<PreviewPanel*>();
        ASSERT_NE(preview, nullptr);
        const int settings = view->settingsScroller()->width();
        EXPECT_GE(settings, ContentView::settingsMinimumWidth);
        EXPECT_LE(settings, ContentView::settingsIdealWidth);
        if (settings > ContentView::settingsMinimumWidth)
            EXPECT_GE(preview->width(), preview->oneLineWidth());
        if (pageWidth - ContentView::settingsIdealWidth >=
            preview->oneLineWidth() + 2 * ContentView::columnInset)
            EXPECT_EQ(settings, ContentView::settingsIdealWidth);
    }
}

TEST_F(TarsilAppPageTest, NarrowerThanBothColumnsTheSettingsGoAboveTheOutput) {
    const int sideBySide = ContentView::settingsMinimumWidth + ContentView::outputMinimumWidth;
    struct Case {
        int pageWidth;
        Qt::Orientation orientation;
    };
    const Case cases[] = {{sideBySide, Qt::Horizontal},
                          {sideBySide - 1, Qt::Vertical},
                          {580, Qt::Vertical},
                          {1400, Qt::Horizontal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageWidth << " px page");
        ContentView* view = showPage({c.pageWidth, 800});
        EXPECT_EQ(view->width(), c.pageWidth);
        EXPECT_EQ(view->splitter()->orientation(), c.orientation);
        if (c.orientation == Qt::Vertical) {
            // Both full width, one above the other, each with room to show.
            EXPECT_EQ(view->settingsScroller()->width(), c.pageWidth);
            EXPECT_EQ(view->outputColumn()->width(), c.pageWidth);
            EXPECT_LT(view->settingsScroller()->geometry().bottom(), view->outputColumn()->y());
            EXPECT_GE(view->settingsScroller()->height(), 200);
            EXPECT_GE(view->outputColumn()->height(), 200);
        } else {
            EXPECT_GE(view->settingsScroller()->width(), ContentView::settingsMinimumWidth);
            EXPECT_LE(view->settingsScroller()->width(), ContentView::settingsMaximumWidth);
            EXPECT_GE(view->outputColumn()->width(), ContentView::outputMinimumWidth);
        }
    }
}

// The columns paint their own colours; the stock controls in them keep the
// application's palette, so pickers and fields look as on every other page.
TEST_F(TarsilAppPageTest, TheSettingsColumnsControlsKeepTheApplicationsColours) {
    ContentView* view = showPage();
    auto* picker = view->settingsScroller()->widget()->findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    const QPalette application = QApplication::palette();
    for (const auto role :
         {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Text, QPalette::ButtonText,
          QPalette::Highlight, QPalette::Mid, QPalette::Dark})
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_EQ(picker->palette().color(group, role), application.color(group, role))
                << "role " << role << ", group " << group;

    const QImage page = view->grab().toImage();
    EXPECT_EQ(page.pixelColor(view->settingsScroller()->geometry().topLeft() + QPoint(2, 2)),
              AppTheme::sidebar());
    EXPECT_EQ(page.pixelColor(view->outputColumn()->geometry().topLeft() + QPoint(2, 2)),
              AppTheme::canvas());
}

TEST_F(TarsilAppPageTest, AStatusMessageGoesThreeSecondsAfterItsTextWasFirstShown) {
    struct Case {
        const char* name;
        std::optional<std::string> second; // set 2 s after the first
        std::chrono::milliseconds stillShownAt;
        std::chrono::milliseconds goneAt;
    };
    const Case cases[] = {
        {"alone", std::nullopt, 2999ms, 3000ms},
        {"replaced by another text", "Copied setup link.", 4999ms, 5000ms},
        {"set again unchanged", "Saved Day 3.png", 2999ms, 3000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusClock = std::make_shared<reelkit::test::ManualScheduler>();
        rig.model->setStatusMessage(std::nullopt);
        ContentView* view = showPage();
        rig.model->setStatusMessage("Saved Day 3.png");
        EXPECT_TRUE(view->statusOverlay()->isVisible());
        EXPECT_EQ(view->statusOverlay()->message(), "Saved Day 3.png");
        if (c.second) {
            statusClock->advance(2000ms);
            rig.model->setStatusMessage(*c.second);
        }
        statusClock->advance(c.stillShownAt - statusClock->now());
        EXPECT_TRUE(status().has_value());
        statusClock->advance(c.goneAt - statusClock->now());
        EXPECT_FALSE(status().has_value());
        EXPECT_FALSE(view->statusOverlay()->isVisible());
    }
}

TEST_F(TarsilAppPageTest, LeavingThePageTakesTheStatusLineAway) {
    QStackedWidget window;
    auto* other = new QWidget;
    auto* view = new ContentView(*rig.model, statusClock);
    window.addWidget(view);
    window.addWidget(other);
    window.resize(1280, 850);
    window.show();
    layoutNow();

    rig.model->setStatusMessage("Saved Day 3.fdl");
    statusClock->advance(1000ms);
    window.setCurrentWidget(other);
    EXPECT_FALSE(status().has_value());
    EXPECT_EQ(statusClock->timedJobsWaiting(), 0);

    // A message that arrives while the page is away waits for the page.
    rig.model->setStatusMessage("Opened Day 3.json");
    statusClock->advance(5000ms);
    EXPECT_EQ(status(), "Opened Day 3.json");
    window.setCurrentWidget(view);
    statusClock->advance(2999ms);
    EXPECT_EQ(status(), "Opened Day 3.json");
    statusClock->advance(1ms);
    EXPECT_FALSE(status().has_value());
}

TEST_F(TarsilAppPageTest, TheStatusLineLiesOverThePanesWithoutTakingClicks) {
    ContentView* view = showPage();
    const QRect splitterBefore = view->splitter()->geometry();
    rig.model->setStatusMessage("Exported Day 3.png");
    layoutNow();
    StatusOverlay* overlay = view->statusOverlay();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(view->splitter()->geometry(), splitterBefore);
    EXPECT_EQ(overlay->geometry().bottom() + 1, view->height() - StatusOverlay::bottomGap);
    EXPECT_NEAR(overlay->geometry().center().x(), view->width() / 2, 1);
    // What lies under the message gets the click.
    QWidget* hit = view->childAt(overlay->geometry().center());
    EXPECT_NE(hit, overlay);
    EXPECT_NE(hit, nullptr);
}

// Letters are fractions of a pixel wide: the message is measured whole, so
// that where the page has room it is never shortened by its last letters.
TEST_F(TarsilAppPageTest, TheStatusLineShowsItsWholeMessageWhereThePageHasRoom) {
    ContentView* view = showPage({1280, 850});
    StatusOverlay* overlay = view->statusOverlay();
    const char* messages[] = {"Saved frame.png", "Saved frame.svg", "Saved Day 3 A-cam.fdl",
                              "Saved LongWayRound_Venice2_8K_A-cam_2-39_and_1-78.png",
                              "Leader layout reset to defaults.", "Could not read logo image."};
    for (const double points : {11.0, 11.5, 12.0, 12.5, 13.0}) {
        QFont font = overlay->font();
        font.setPointSizeF(points);
        overlay->setFont(font);
        for (const char* message : messages) {
            SCOPED_TRACE(testing::Message() << message << " at " << points << " pt");
            rig.model->setStatusMessage(message);
            layoutNow();
            EXPECT_EQ(overlay->shownText(), QString::fromUtf8(message));
        }
    }
    // Only a page too narrow for it shortens it.
    const QString lengthy(400, QLatin1Char('x'));
    rig.model->setStatusMessage(lengthy.toStdString());
    layoutNow();
    EXPECT_LE(overlay->width(), view->width() - 48);
    EXPECT_TRUE(overlay->shownText().endsWith(QChar(0x2026)));
}

TEST_F(TarsilAppPageTest, ThePageIsSavedAsAPictureInTheBuildFolder) {
    rig.edit([](ProjectState& s) {
        s.fileName = "Day 3 A-cam";
        s.fdlSettings.clipName = "A003C012";
    });
    ContentView* view = showPage({1280, 850});
    rig.model->setStatusMessage("Saved Day 3 A-cam.fdl");
    layoutNow();
    const QString dir = QStringLiteral(TARSIL_VIEWS_TEST_OUTPUT_DIR "/pages");
    QDir().mkpath(dir);
    const QImage picture = view->grab().toImage();
    ASSERT_TRUE(picture.save(dir + "/cadrio-1280x850.png"));
    // The settings column whole, scrolled part included.
    ASSERT_TRUE(view->settingsScroller()->widget()->grab().save(dir + "/cadrio-column.png"));

    EXPECT_EQ(picture.size(), QSize(1280, 850));
    // The two columns in their own backgrounds.
    EXPECT_EQ(picture.pixelColor(5, 5), AppTheme::sidebar());
    EXPECT_EQ(picture.pixelColor(1270, 5), AppTheme::canvas());
    auto* panel = view->findChild<DownloadPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title(), "Download & Share");
    EXPECT_EQ(panel->x(), ContentView::columnInset);
}

} // namespace
} // namespace tarsil::app
