// Every page in the main window at the window's smallest, a laptop's, the
// default, a wide one and one maximised on a 1080p screen, saved as PNGs in
// the build folder (pages/<platform>/<module>-<w>x<h>.png) and checked for
// controls cut short, hidden, out of view, over one another or under another
// widget, sideways scrolling, crowded page heads and restored values drawn
// in the placeholder colour. CTest runs these cases once offscreen and once under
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

#include "PageFit.h"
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

using namespace test;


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

class PageScreenshotTest : public test::PageScreenshotFixture {};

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
            const QStringList faults = faultsOf(*window, module);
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
        const QStringList faults = faultsOf(*window, ModuleID::mhlVerify);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PageScreenshotTest, RestoredValuesAreDrawnLikeTypedText) {
    leaveAProjectBehind();
    auto window = showWindow(defaultWindowSize);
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
