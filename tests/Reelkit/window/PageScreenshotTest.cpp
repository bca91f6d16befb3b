// Every page in the main window at the default size, a laptop's and the
// window's smallest, saved as PNGs in the build folder
// (pages/<platform>/<module>-<w>x<h>.png) and checked for controls cut short
// or out of view, sideways scrolling, crowded page heads and restored
// values drawn in the placeholder colour. CTest runs these cases once offscreen and once under
// a private X server (run-under-xvfb), where styling and focus follow the
// real window system.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <limits>

#include "AppFixture.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSInput.h"
#include "design/DSPage.h"
#include "design/DSTokens.h"
#include "mhl/MHLSealEngine.h"
#include "mhl_verify/MHLVerifyViewModel.h"
#include "project/ProjectSettings.h"
#include "project/ProjectViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

namespace reelkit {
namespace {

// The roomy default, a common laptop window and the window's least.
const QSize windowSizes[] = {{1280, 850}, {1100, 760}, {800, 621}};

QString pageName(ModuleID module) {
    return QString::fromUtf8(toString(module).data());
}

/// Widgets that shorten or wrap their own text when given less room: paths
/// and values may be shortened around an ellipsis, a check's label may not
/// (what it switches would be lost).
bool fitsByItself(const QWidget* widget) {
    if (const auto* check = qobject_cast<const DSCheck*>(widget)) return !check->isElided();
    if (const auto* radio = qobject_cast<const DSRadio*>(widget))
        return radio->width() >= radio->sizeHint().width();
    if (dynamic_cast<const DSElidedLabel*>(widget) || qobject_cast<const DSValueField*>(widget))
        return true;
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull());
}

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    return QStringLiteral("%1 \"%2\" (%3) is %4 wide, needs %5")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text, widget->objectName())
        .arg(widget->width())
        .arg(widget->sizeHint().width());
}

/// Text-bearing controls of `page` drawn narrower than they need without
/// shortening themselves, or wrapped text cut off at the bottom.
QStringList clippedControls(const QWidget* page) {
    QStringList clipped;
    for (const QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(page)) continue;
        const auto* label = qobject_cast<const QLabel*>(widget);
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        if (!label && !button) continue;
        if (label && label->wordWrap() && label->hasHeightForWidth() &&
            widget->height() < label->heightForWidth(widget->width()))
            clipped << describe(widget) + QStringLiteral(" (wrapped text cut at the bottom)");
        if (fitsByItself(widget)) continue;
        if (widget->width() < widget->sizeHint().width()) clipped << describe(widget);
    }
    return clipped;
}

/// Controls the user works with or reads.
bool isControl(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QSlider*>(widget);
}

/// Controls of `page` that lie, wholly or in part, where the window does not
/// show them: beyond an edge of a container that cuts them off, or to the
/// side in a scroll area (only scrolling down is fine).
QStringList controlsOutOfView(const QWidget* page, const QWidget* window) {
    QStringList outside;
    for (const QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !isControl(widget) || widget->size().isEmpty())
            continue;
        const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        QRect seen = rect;
        bool scrollsDown = false;
        for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
             parent = parent->parentWidget()) {
            QRect area(parent->mapTo(window, QPoint(0, 0)), parent->size());
            // A scroll area scrolls down to what lies below its viewport;
            // from there up only the sides count.
            const auto* scroller = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            if (scroller && scroller->viewport() == parent &&
                scroller->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                scrollsDown = true;
            if (scrollsDown) {
                area.setTop(seen.top());
                area.setBottom(seen.bottom());
            }
            seen &= area;
        }
        if (seen != rect)
            outside << QStringLiteral("%1 at %2,%3 %4x%5 shows only %6x%7")
                           .arg(describe(widget))
                           .arg(rect.x())
                           .arg(rect.y())
                           .arg(rect.width())
                           .arg(rect.height())
                           .arg(seen.width())
                           .arg(seen.height());
    }
    return outside;
}

/// Scroll areas of the page, and the window's own around it, that scroll
/// sideways.
QStringList sidewaysScrolling(const QWidget* page, const QAbstractScrollArea* pageScroller) {
    QStringList scrolling;
    auto areas = page->findChildren<QAbstractScrollArea*>();
    areas.prepend(const_cast<QAbstractScrollArea*>(pageScroller));
    for (const QAbstractScrollArea* area : areas) {
        if (!area->isVisible() || !area->horizontalScrollBar()->isVisible() ||
            DS::scrollsSideways(area))
            continue;
        scrolling << QStringLiteral("%1 (%2) scrolls sideways: %3 of %4")
                         .arg(QString::fromLatin1(area->metaObject()->className()),
                              area->objectName())
                         .arg(area->viewport()->width())
                         .arg(area->horizontalScrollBar()->maximum() + area->viewport()->width());
    }
    return scrolling;
}

/// The page heads of `page` whose title takes more than one line or whose
/// subtitle more than two.
QStringList crowdedHeads(const QWidget* page) {
    QStringList crowded;
    for (const DSPageHead* head : page->findChildren<DSPageHead*>()) {
        if (!head->isVisible()) continue;
        const QLabel* title = head->titleLabel();
        if (title->width() < title->sizeHint().width())
            crowded << QStringLiteral("title \"%1\" is cut").arg(title->text());
        const QLabel* subtitle = head->subtitleLabel();
        const int lines = static_cast<int>(
            std::lround(double(subtitle->height()) / subtitle->fontMetrics().lineSpacing()));
        if (subtitle->isVisible() && lines > 2)
            crowded << QStringLiteral("subtitle \"%1\" takes %2 lines")
                           .arg(subtitle->text())
                           .arg(lines);
    }
    return crowded;
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

/// `color` (the text tokens are translucent) as drawn over `background`.
QColor over(const QColor& color, const QColor& background) {
    const double a = color.alphaF();
    const auto mix = [a](int top, int bottom) {
        return static_cast<int>(std::lround(top * a + bottom * (1 - a)));
    };
    return QColor(mix(color.red(), background.red()), mix(color.green(), background.green()),
                  mix(color.blue(), background.blue()));
}

/// The colour of the most text-like pixel of `field`: the one farthest from
/// the field's background.
QColor inkOf(QWidget* field) {
    const QImage image = field->grab().toImage();
    const QColor background = image.pixelColor(image.width() / 2, 3);
    QColor ink = background;
    int farthest = -1;
    // Inside the border and the padding, where only text is drawn.
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 10; x < image.width() - 10; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const int d = distance(c, background); d > farthest) {
                farthest = d;
                ink = c;
            }
        }
    }
    return ink;
}

class PageScreenshotTest : public test::AppFixture {
protected:
    /// One folder per platform (pages/xcb, pages/offscreen): CTest may run
    /// both at once.
    static QString outputDir() {
        const QString dir =
            QStringLiteral(REELKIT_TEST_OUTPUT_DIR "/pages/") + QGuiApplication::platformName();
        QDir().mkpath(dir);
        return dir;
    }

    /// A project as a user leaves it before quitting; the next launch reads it back.
    void leaveAProjectBehind() {
        ProjectSettings settings = app->project().settings();
        settings.job = "2026-058";
        settings.client = "Harbour Lights";
        settings.outputDirectory = (dir / "shoots").string();
        settings.startOffsetEnabled = true;
        settings.startOffsetValue = 3;
        app->project().setSettings(settings);
        app.reset();
        app = makeApp();
    }

    std::unique_ptr<MainWindow> showWindow(QSize size) {
        auto window = std::make_unique<MainWindow>(*app, dialogs);
        window->resize(size.expandedTo(window->minimumSizeHint()));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        layoutNow();
        return window;
    }
};

TEST_F(PageScreenshotTest, EveryBuiltPageFitsTheWindowAtEverySize) {
    for (const QSize size : windowSizes) {
        auto window = showWindow(size);
        for (const ModuleID module : allModuleIDs) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3")
                             .arg(pageName(module))
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            window->content()->setSelectedModule(module);
            layoutNow();
            const QString file = QStringLiteral("%1/%2-%3x%4.png")
                                     .arg(outputDir(), pageName(module))
                                     .arg(window->width())
                                     .arg(window->height());
            EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
            // The whole scrolled column too, for looking at what lies below.
            if (auto* body = window->content()->page(module)->findChild<DSPageBody*>())
                body->widget()->grab().save(QString(file).replace(QStringLiteral(".png"),
                                                                  QStringLiteral("-full.png")));
            QWidget* shown = window->content()->page(module);
            const QStringList faults =
                clippedControls(shown) + controlsOutOfView(shown, window.get()) +
                sidewaysScrolling(shown, window->content()->pageScroller()) + crowdedHeads(shown);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        }
    }
    EXPECT_TRUE(DS::unknownIconNames().isEmpty())
        << DS::unknownIconNames().join(QStringLiteral(", ")).toStdString();
}

TEST_F(PageScreenshotTest, TheVerifyPageWithAReportFitsAtEverySize) {
    dir.write("A001/CLIPS/A001C001.mov", "alpha");
    dir.write("A001/CLIPS/A001C002.mov", "bravo");
    MHLSealEngine::seal(dir / "A001", MHLHashFormat::xxh64,
                        MHLSealEngine::Environment::make(std::chrono::system_clock::now(),
                                                         MHLSealEngine::TimeZone::fixed(0), "host",
                                                         "1.0 (1)"));
    dir.write("A001/CLIPS/A001C003.mov", "charlie"); // not in the history
    MHLVerifyViewModel& verify = app->mhlVerify();
    verify.setRoot(dir / "A001");
    verify.startVerification();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verify.isRunning(); }, 30000));
    layoutNow();
    ASSERT_TRUE(verify.report());

    for (const QSize size : windowSizes) {
        auto window = showWindow(size);
        window->content()->setSelectedModule(ModuleID::mhlVerify);
        layoutNow();
        const QString file = QStringLiteral("%1/mhl_verify-report-%2x%3.png")
                                 .arg(outputDir())
                                 .arg(window->width())
                                 .arg(window->height());
        EXPECT_TRUE(window->grab().save(file));
        const QStringList clipped = clippedControls(window->content()->page(ModuleID::mhlVerify));
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PageScreenshotTest, RestoredValuesAreDrawnLikeTypedText) {
    leaveAProjectBehind();
    auto window = showWindow(windowSizes[0]);
    QWidget* page = window->content()->page(ModuleID::project);
    ASSERT_TRUE(page);
    auto* restored = page->findChild<DSInput*>(QStringLiteral("job"));
    auto* typed = page->findChild<DSInput*>(QStringLiteral("project"));
    ASSERT_TRUE(restored && typed);
    ASSERT_EQ(restored->text(), QStringLiteral("2026-058"));
    ASSERT_TRUE(typed->text().isEmpty());

    const QColor placeholderInk = inkOf(typed);
    typed->setFocus();
    QTest::keyClicks(typed, QStringLiteral("Lantern Pictures"));
    typed->clearFocus();
    layoutNow();
    const QColor typedInk = inkOf(typed);
    const QColor restoredInk = inkOf(restored);
    EXPECT_EQ(restored->palette().color(QPalette::Text), DS::Color::text1());
    // Both in the typed colour, far from the placeholder's.
    EXPECT_LE(distance(restoredInk, typedInk), 24)
        << restoredInk.name().toStdString() << " vs " << typedInk.name().toStdString();
    const QColor text1 = over(DS::Color::text1(), DS::Color::input());
    const QColor text3 = over(DS::Color::text3(), DS::Color::input());
    EXPECT_LT(distance(restoredInk, text1), distance(restoredInk, text3));
    EXPECT_LT(distance(placeholderInk, text3), distance(placeholderInk, text1));

    // Every restored field of the page, not only the first.
    for (const char* name : {"output_directory", "start_offset_value"}) {
        auto* field = page->findChild<QWidget*>(QLatin1String(name));
        ASSERT_TRUE(field) << name;
        auto* input = qobject_cast<DSInput*>(field);
        if (!input) input = field->findChild<DSInput*>();
        ASSERT_TRUE(input) << name;
        EXPECT_FALSE(input->text().isEmpty()) << name;
        EXPECT_EQ(input->palette().color(QPalette::Text), DS::Color::text1()) << name;
    }
    window->grab().save(outputDir() + QStringLiteral("/project-restored.png"));
}

} // namespace
} // namespace reelkit
