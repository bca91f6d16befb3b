// The mouse wheel over every page's dropdowns, spin boxes and sliders: a
// wheel turned to scroll the page must not change a saved setting on its
// way past. Only a control the user has focused takes the wheel.
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "AppFixture.h"
#include "design/DSDesignStyle.h"
#include "support/Wheel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"
#include "window/ModuleSidebar.h"

namespace reelkit {
namespace {

using ValueWheelTest = test::AppFixture;

/// What the user would see change.
QString valueOf(const QWidget* control) {
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return QString::number(combo->currentIndex()) + QLatin1Char(' ') + combo->currentText();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(control)) return spin->text();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(control))
        return QString::number(slider->value());
    return {};
}

/// The nearest scroll area that scrolls `widget`.
QScrollArea* scrollerOf(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* scroller = qobject_cast<QScrollArea*>(parent);
            scroller && scroller->widget() && scroller->widget()->isAncestorOf(widget))
            return scroller;
    return nullptr;
}

TEST_F(ValueWheelTest, AWheelOverAnUnfocusedValueControlScrollsThePageAndChangesNothing) {
    MainWindow window(*app, dialogs);
    // The least window, where the most pages scroll.
    window.resize(QSize(800, 621).expandedTo(window.minimumSizeHint()));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int tried = 0;
    for (const ModuleID module : allModuleIDs) {
        window.content()->setSelectedModule(module);
        layoutNow();
        QWidget* page = window.content()->page(module);
        ASSERT_TRUE(page);
        for (QWidget* control : page->findChildren<QWidget*>()) {
            if (!DS::takesWheelOnlyWithFocus(control) || !control->isVisible()) continue;
            SCOPED_TRACE(QStringLiteral("%1: %2 \"%3\"")
                             .arg(QString::fromUtf8(toString(module).data()),
                                  QString::fromLatin1(control->metaObject()->className()),
                                  valueOf(control))
                             .toStdString());
            EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus)
                << "the wheel would focus it";
            window.content()->sidebar()->setFocus();
            QScrollArea* scroller = scrollerOf(control);
            // Innermost first, so the outer ones see where it ended.
            for (QScrollArea* area = scroller; area; area = scrollerOf(area))
                area->ensureWidgetVisible(control, 0, 0);
            layoutNow();
            // The pointer over the control itself, not over something on top of it.
            const QPoint centre = control->mapTo(&window, control->rect().center());
            QWidget* under = window.childAt(centre);
            ASSERT_TRUE(under == control || control->isAncestorOf(under))
                << "under the pointer: "
                << (under ? under->metaObject()->className() : "nothing");

            QScrollBar* bar = scroller ? scroller->verticalScrollBar() : nullptr;
            const int scrolled = bar ? bar->value() : 0;
            // Towards where the page has room to go.
            const bool down = bar && scrolled < bar->maximum();
            const QString before = valueOf(control);
            test::turnWheelOver(control, down ? -1 : 1);
            layoutNow();
            EXPECT_EQ(valueOf(control), before);
            EXPECT_FALSE(control->hasFocus());
            if (bar && bar->maximum() > 0) {
                EXPECT_NE(bar->value(), scrolled) << "the page scrolls";
            }
            ++tried;
        }
    }
    EXPECT_GT(tried, 0);
}

} // namespace
} // namespace reelkit
