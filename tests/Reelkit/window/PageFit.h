// What the page screenshot tests look for on a page: controls cut short or
// out of view, sideways scrolling and crowded page heads; and a fixture that
// shows the main window at the sizes a user meets and saves what it shows.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <functional>

#include "AppFixture.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSPage.h"
#include "project/ProjectSettings.h"
#include "project/ProjectViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

namespace reelkit::test {

// The roomy default, a common laptop window and the window's least.
inline const QSize windowSizes[] = {{1280, 850}, {1100, 760}, {800, 621}};

inline QString pageName(ModuleID module) {
    return QString::fromUtf8(toString(module).data());
}

/// Widgets that shorten or wrap their own text when given less room: paths
/// and values may be shortened around an ellipsis, a check's label may not
/// (what it switches would be lost).
inline bool fitsByItself(const QWidget* widget) {
    if (const auto* check = qobject_cast<const DSCheck*>(widget)) return !check->isElided();
    if (const auto* radio = qobject_cast<const DSRadio*>(widget))
        return radio->width() >= radio->sizeHint().width();
    if (dynamic_cast<const DSElidedLabel*>(widget) || qobject_cast<const DSValueField*>(widget))
        return true;
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull());
}

inline QString describe(const QWidget* widget) {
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
inline QStringList clippedControls(const QWidget* page) {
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
inline bool isControl(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QSlider*>(widget);
}

/// Controls of `page` that lie, wholly or in part, where the window does not
/// show them: beyond an edge of a container that cuts them off, or to the
/// side in a scroll area (only scrolling down is fine).
inline QStringList controlsOutOfView(const QWidget* page, const QWidget* window) {
    QStringList outside;
    for (const QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !isControl(widget) || widget->size().isEmpty())
            continue;
        const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        QRect seen = rect;
        bool scrollsDown = false;
        bool scrollsAcross = false;
        for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
             parent = parent->parentWidget()) {
            QRect area(parent->mapTo(window, QPoint(0, 0)), parent->size());
            // A scroll area scrolls down to what lies below its viewport;
            // from there up only the sides count. One made to scroll
            // sideways (a strip of tiles) reaches what lies beside it too.
            const auto* scroller = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            if (scroller && scroller->viewport() == parent &&
                scroller->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                scrollsDown = true;
            if (scroller && scroller->viewport() == parent && DS::scrollsSideways(scroller))
                scrollsAcross = true;
            if (scrollsDown) {
                area.setTop(seen.top());
                area.setBottom(seen.bottom());
            }
            if (scrollsAcross) {
                area.setLeft(seen.left());
                area.setRight(seen.right());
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
inline QStringList sidewaysScrolling(const QWidget* page, const QAbstractScrollArea* pageScroller) {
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
inline QStringList crowdedHeads(const QWidget* page) {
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


class PageScreenshotFixture : public AppFixture {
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

    /// Every fault `page`, as shown in `window`, has: cut, out of view,
    /// scrolling sideways or a crowded head.
    static QStringList faultsOf(MainWindow& window, ModuleID module) {
        QWidget* shown = window.content()->page(module);
        return clippedControls(shown) + controlsOutOfView(shown, &window) +
               sidewaysScrolling(shown, window.content()->pageScroller()) + crowdedHeads(shown);
    }

    /// Shows `module` at every window size, after `prepare` (run once the
    /// page is shown, may be empty) has filled it, saves what the window
    /// shows as <module>-<tag>-<w>x<h>.png (and the whole scrolled column as
    /// ...-full.png) and expects no fault.
    void expectFitsAtEverySize(ModuleID module, const QString& tag,
                               const std::function<void(MainWindow&)>& prepare = {}) {
        for (const QSize size : windowSizes) {
            auto window = showWindow(size);
            SCOPED_TRACE(QStringLiteral("%1 (%2) at %3x%4")
                             .arg(pageName(module), tag)
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            window->content()->setSelectedModule(module);
            layoutNow();
            if (prepare) prepare(*window);
            layoutNow();
            const QString file = QStringLiteral("%1/%2-%3-%4x%5.png")
                                     .arg(outputDir(), pageName(module), tag)
                                     .arg(window->width())
                                     .arg(window->height());
            EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
            if (auto* body = window->content()->page(module)->findChild<DSPageBody*>())
                body->widget()->grab().save(QString(file).replace(QStringLiteral(".png"),
                                                                  QStringLiteral("-full.png")));
            const QStringList faults = faultsOf(*window, module);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        }
    }
};

} // namespace reelkit::test
