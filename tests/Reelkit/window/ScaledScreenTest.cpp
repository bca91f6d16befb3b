// The main window on the screen it opens on: run as well on a 1080p screen
// at 200 % and a 1366 x 768 laptop screen at 125 % (see CMakeLists.txt),
// where the screen has fewer points than the window's usual least size. The
// window fits the screen, can be made as small as it, every tool in the
// sidebar can be reached, and every page scrolls down rather than sideways
// or out of reach.
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include "PageFit.h"
#include "UnbrokenNames.h"
#include "window/ModuleSidebar.h"

namespace reelkit {
namespace {

using namespace test;

class ScaledScreenTest : public UnbrokenNamesFixture {
protected:
    static QString screenTag() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        return QStringLiteral("screen-%1x%2-at-%3")
            .arg(pixels.width())
            .arg(pixels.height())
            .arg(qRound(screen->devicePixelRatio() * 100));
    }

    /// Sidebar rows the window does not show whole, nor lets a scroll
    /// reach.
    static QStringList unreachableTools(MainWindow& window) {
        QStringList unreachable;
        for (const auto* row : window.content()->sidebar()->findChildren<ModuleSidebarRow*>()) {
            if (!row->isVisibleTo(&window)) continue;
            bool scrolls = false;
            for (const QWidget* up = row->parentWidget(); up && up != &window; up = up->parentWidget())
                if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
                    area && area->viewport() == up && area->verticalScrollBar()->maximum() > 0)
                    scrolls = true;
            const QRect rect(row->mapTo(&window, QPoint(0, 0)), row->size());
            if (!scrolls && visibleRect(row, &window) != rect)
                unreachable << nameOf(row) + QStringLiteral(" lies out of the window at ") + describeRect(rect);
        }
        return unreachable;
    }
};

TEST_F(ScaledScreenTest, TheWindowFitsItsScreenAndItsPagesScrollDown) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    SCOPED_TRACE(screenTag().toStdString());

    MainWindow window(*app, dialogs);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    layoutNow();
    // The least size gives way to a screen with less room.
    for (const QSize least : {window.minimumSize(), window.minimumSizeHint()}) {
        EXPECT_LE(least.width(), area.width());
        EXPECT_LE(least.height(), area.height());
    }
    // As small as the screen, or as the window's usual least where the
    // screen is larger.
    const QSize smallest = QSize(800, 621).boundedTo(area.size());
    window.resize(smallest);
    layoutNow();
    EXPECT_EQ(window.size(), smallest);

    const QStringList unreachable = unreachableTools(window);
    EXPECT_TRUE(unreachable.isEmpty()) << unreachable.join(QLatin1Char('\n')).toStdString();

    for (const ModuleID module : allModuleIDs) {
        SCOPED_TRACE(pageName(module).toStdString());
        window.content()->setSelectedModule(module);
        layoutNow();
        QWidget* page = window.content()->page(module);
        window.grab().save(QStringLiteral("%1/%2-%3.png").arg(outputDir(), screenTag(), pageName(module)));
        const QStringList faults = sidewaysScrolling(page, window.content()->pageScroller()) +
                                   controlsOutOfView(page, &window) + overlappingControls(page, &window);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// The same with every name and path the user types or picks at its
// longest: 40 characters without a space, deep paths without one, a
// camera's letter blank. In the window as small as the screen every page
// still scrolls down only, with no control cut, out of view or over
// another.
TEST_F(ScaledScreenTest, PagesWithUnbrokenNamesFitTheScreen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    SCOPED_TRACE(screenTag().toStdString());
    const auto cases = unbrokenNameCases();
    for (const Case& c : cases) c.fill();

    MainWindow window(*app, dialogs);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(QSize(800, 621).boundedTo(screen->availableGeometry().size()));
    layoutNow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        window.content()->setSelectedModule(c.module);
        layoutNow();
        window.grab().save(QStringLiteral("%1/%2-%3-unbroken-%4.png")
                               .arg(outputDir(), screenTag(), pageName(c.module), QString::fromLatin1(c.tag)));
        const QStringList faults = faultsOf(window, c.module);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
} // namespace reelkit
