// Every page as a screen reader works it: each tab, segment and check
// activated through its accessible action (what a reader's "activate"
// does) does exactly what a click does, and the controls the keyboard
// stops at are named by what they set and told apart.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTest>

#include "AppFixture.h"
#include "ReaderView.h"
#include "TarsilApp/CadrioHost.h"
#include "TarsilApp/ProjectViewModel.h"
#include "planner/CardwiseViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

namespace reelkit {
namespace {

using namespace test;

class ScreenReaderTest : public AppFixture {
protected:
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        window = std::make_unique<MainWindow>(*app, dialogs);
        window->resize(1280, 850);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        layoutNow();
    }

    QWidget* show(ModuleID module) {
        window->content()->setSelectedModule(module);
        layoutNow();
        return window->content()->page(module);
    }

    /// What the page shows: every shown widget with its place, text and
    /// state. Two equal pictures are one view.
    static QStringList picture(QWidget* page) {
        QStringList lines;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(page)) continue;
            QString line = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                           widget->objectName() + QLatin1Char(' ');
            const QRect place(widget->mapTo(page, QPoint(0, 0)), widget->size());
            line += QStringLiteral("%1,%2 %3x%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height());
            if (const auto* label = qobject_cast<QLabel*>(widget)) line += QStringLiteral(" \"") + label->text() + '"';
            if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
                // On or off as a reader is told: the design's checks keep
                // their state themselves.
                const QAccessible::State state = QAccessible::queryAccessibleInterface(widget)->state();
                line += QStringLiteral(" \"%1\" %2").arg(button->text()).arg(state.checked || button->isChecked());
            }
            if (const auto* box = qobject_cast<QComboBox*>(widget)) line += QStringLiteral(" \"") + box->currentText() + '"';
            if (const auto* field = qobject_cast<QLineEdit*>(widget)) line += QStringLiteral(" \"") + field->text() + '"';
            if (const auto* slider = qobject_cast<QAbstractSlider*>(widget)) line += QString::number(slider->value());
            if (const QVariant selected = widget->property("selected"); selected.isValid())
                line += selected.toBool() ? QStringLiteral(" selected") : QStringLiteral(" unselected");
            lines << line;
        }
        return lines;
    }

    /// The lines of two pictures that differ, the first few.
    static QString difference(const QStringList& expected, const QStringList& shown) {
        QStringList differ;
        for (const QString& line : expected)
            if (!shown.contains(line)) differ << QStringLiteral("  expected ") + line;
        for (const QString& line : shown)
            if (!expected.contains(line)) differ << QStringLiteral("  shown    ") + line;
        return differ.mid(0, 12).join(QLatin1Char('\n'));
    }

    /// The button a click on which undoes a choice of `choice`: the one of
    /// its set that is chosen now; `choice` itself for a check.
    static QAbstractButton* undoing(QAbstractButton* choice) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(choice);
        if (face->role() == QAccessible::CheckBox) return choice;
        for (auto* sibling : choice->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            const QAccessible::State state = QAccessible::queryAccessibleInterface(sibling)->state();
            if (sibling != choice && (state.checked || state.selected)) return sibling;
        }
        return nullptr;
    }

    /// Tabs, segments, radio items and checks: what a reader activates to
    /// choose or switch.
    static bool isChoice(QAbstractButton* button) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        if (!face) return false;
        switch (face->role()) {
        case QAccessible::PageTab:
        case QAccessible::RadioButton:
        case QAccessible::CheckBox:
            return true;
        default:
            return button->isCheckable();
        }
    }

    /// Lets a press that Qt carries out a moment later (its own buttons
    /// click after showing themselves down) finish.
    static void settle(QAbstractButton* button) {
        layoutNow();
        if (button) (void)QTest::qWaitFor([button] { return !button->isDown(); }, 2000);
        layoutNow();
    }

    /// Activates every choice `page` shows, and every one that showing
    /// another brings up, through each of its accessible actions, and
    /// compares what the page shows then with what a click shows.
    QStringList activateEveryChoice(QWidget* page) {
        QStringList faults;
        QSet<QString> done;
        for (int round = 0; round < 400; ++round) {
            QAbstractButton* next = nullptr;
            QString key;
            for (auto* button : page->findChildren<QAbstractButton*>()) {
                if (!button->isVisibleTo(page) || !button->isEnabled() || !isChoice(button)) continue;
                const QAccessible::State state = QAccessible::queryAccessibleInterface(button)->state();
                const bool check = QAccessible::queryAccessibleInterface(button)->role() == QAccessible::CheckBox;
                // A tab or segment already chosen has nothing to switch to.
                if (!check && (state.checked || state.selected)) continue;
                const QString id = describeStop(button) + QString::number(quintptr(button));
                if (done.contains(id)) continue;
                next = button;
                key = id;
                break;
            }
            if (!next) break;
            done.insert(key);
            QPointer<QAbstractButton> choice = next;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(choice);
            QAccessibleActionInterface* actions = face->actionInterface();
            if (!actions) {
                faults << describeStop(choice) + QStringLiteral(": a reader has no action to activate it");
                continue;
            }
            for (const QString& action : actions->actionNames()) {
                if (action != QAccessibleActionInterface::pressAction() &&
                    action != QAccessibleActionInterface::toggleAction())
                    continue;
                if (!choice) break;
                QPointer<QAbstractButton> back = undoing(choice);
                const QStringList before = picture(page);
                QAccessible::queryAccessibleInterface(choice)->actionInterface()->doAction(action);
                settle(choice);
                const QStringList byReader = picture(page);
                // Back as it was, by a click, then the click itself.
                if (!back || !choice) break;
                QTest::mouseClick(back, Qt::LeftButton);
                settle(back);
                // Some choices start work whose end shows later (a scan, a
                // label rendered), or are not given back exactly (a speed
                // turned into an angle and back); from such a page a click
                // cannot be compared with the action.
                if (picture(page) != before) continue;
                QTest::mouseClick(choice, Qt::LeftButton);
                settle(choice);
                const QStringList byClick = picture(page);
                if (byClick == before)
                    faults << describeStop(choice) + QStringLiteral(": a click changes nothing the page shows");
                if (byReader != byClick)
                    faults << describeStop(choice) + QStringLiteral(": \"%1\" does not do what a click does:\n").arg(action) +
                                  difference(byClick, byReader);
                // From the chosen one, the next action starts again.
                if (back && back != choice) {
                    QTest::mouseClick(back, Qt::LeftButton);
                    settle(back);
                }
            }
        }
        return faults;
    }
};

TEST_F(ScreenReaderTest, EveryTabSegmentAndCheckDoesWhatAClickDoesWhenAReaderActivatesIt) {
    // A camera row shows its slot segments.
    app->cardwise().addCamera();
    for (const ModuleID module : allModuleIDs) {
        SCOPED_TRACE(toString(module).data());
        QWidget* page = show(module);
        ASSERT_TRUE(page);
        const QStringList faults = activateEveryChoice(page);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ScreenReaderTest, CadrioPreviewTabsSwitchThePreviewAndItsBarWhenAReaderActivatesThem) {
    tarsil::app::ProjectViewModel& model = app->cadrio().model();
    QWidget* page = show(ModuleID::cadrio);
    QAbstractButton* compare = nullptr;
    for (auto* button : page->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Compare") && button->isVisibleTo(page)) compare = button;
    ASSERT_TRUE(compare);
    ASSERT_NE(model.previewMode(), tarsil::app::PreviewMode::compare);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(compare);
    ASSERT_TRUE(face && face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    layoutNow();
    EXPECT_EQ(model.previewMode(), tarsil::app::PreviewMode::compare);
    EXPECT_TRUE(face->state().checked);
}

TEST_F(ScreenReaderTest, EveryStopOfEveryPageIsNamedByWhatItSetsAndToldApart) {
    app->cardwise().addCamera();
    app->cardwise().addCamera();
    for (const ModuleID module : allModuleIDs) {
        SCOPED_TRACE(toString(module).data());
        QWidget* page = show(module);
        ASSERT_TRUE(page);
        const QStringList faults = readerNameFaults(page);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
} // namespace reelkit
