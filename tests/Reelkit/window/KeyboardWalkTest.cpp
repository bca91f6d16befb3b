// The window from the keyboard alone: the sidebar as a Tab stop, Tab in
// each page's reading order, the page's main action on Ctrl+Return and its
// stop action on Esc, as the Actions menu and the Help menu name them.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMetaEnum>
#include <QImage>
#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "AppFixture.h"
#include "ReaderView.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "planner/CardwiseViewModel.h"
#include "sync/SyncDestinationRow.h"
#include "sync/SyncSlotBlock.h"
#include "sync/SyncView.h"
#include "sync/SyncViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"
#include "window/ModuleSidebar.h"

namespace reelkit {
namespace {

using test::Told;
using test::roleName;
using test::told;

class KeyboardWalkTest : public test::AppFixture {
protected:
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        window = std::make_unique<MainWindow>(*app, dialogs);
        window->resize(1280, 850);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        layoutNow();
    }

    /// For looking at what the keyboard's place looks like.
    void save(const char* name) {
        const QString folder =
            QStringLiteral(REELKIT_TEST_OUTPUT_DIR "/pages/") + QGuiApplication::platformName();
        QDir().mkpath(folder);
        window->grab().save(folder + QLatin1Char('/') + QLatin1String(name));
    }

    ContentView* content() const { return window->content(); }
    ModuleSidebar* sidebar() const { return content()->sidebar(); }
    QWidget* page() const { return content()->page(content()->selectedModule()); }

    /// A key as the user presses it: to whatever has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), static_cast<Qt::Key>(key), modifiers);
        layoutNow();
    }

    /// Shift+Tab from the page's first stop reaches the sidebar.
    void focusSidebar() {
        const auto stops = content()->tabStops();
        (stops.size() > 1 ? stops[1] : stops[0])->setFocus(Qt::TabFocusReason);
        if (stops.size() > 1) press(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_TRUE(sidebar()->hasFocus());
    }

    /// From the sidebar with the arrow keys, then Enter.
    void openWithKeys(ModuleID module) {
        focusSidebar();
        const auto index = [](ModuleID m) {
            return std::find(allModuleIDs.begin(), allModuleIDs.end(), m) - allModuleIDs.begin();
        };
        for (std::size_t step = 0;
             step < allModuleIDs.size() && sidebar()->keyboardModule() != module; ++step)
            press(index(sidebar()->keyboardModule()) < index(module) ? Qt::Key_Down : Qt::Key_Up);
        press(Qt::Key_Return);
        ASSERT_EQ(content()->selectedModule(), module);
    }

    static bool holds(QWidget* stop, QWidget* focus) {
        if (!focus) return false;
        QWidget* target = stop;
        while (target->focusProxy())
            target = target->focusProxy();
        return stop == focus || target == focus || stop->isAncestorOf(focus);
    }

    /// What a stop is, for a failure message.
    static QString describe(const QWidget* widget) {
        QString text = widget->accessibleName();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            if (text.isEmpty()) text = button->text();
        if (text.isEmpty()) text = widget->toolTip();
        QString where;
        int depth = 0;
        for (const QWidget* parent = widget->parentWidget(); parent && depth < 3;
             parent = parent->parentWidget(), ++depth)
            where += QStringLiteral(" < ") + QString::fromLatin1(parent->metaObject()->className());
        return QStringLiteral("%1 \"%2\"%3")
            .arg(QString::fromLatin1(widget->metaObject()->className()), text, where);
    }

    /// Whether the focus on `focus` can be seen: the window round it drawn
    /// with the focus and without differs by more than a text caret (a
    /// line a pixel or two wide, all a text field showed before).
    bool showsFocus(QWidget* focus) {
        const QRect area =
            QRect(focus->mapTo(window.get(), QPoint(0, 0)), focus->size()).adjusted(-3, -3, 3, 3) &
            window->rect();
        const QImage with = window->grab(area).toImage();
        focus->clearFocus();
        layoutNow();
        const QImage without = window->grab(area).toImage();
        focus->setFocus(Qt::TabFocusReason);
        layoutNow();
        QRect changed;
        int count = 0;
        for (int y = 0; y < with.height() && y < without.height(); ++y)
            for (int x = 0; x < with.width() && x < without.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    changed |= QRect(x, y, 1, 1);
                    ++count;
                }
        // An outline, a ring or an underline: wider than a caret.
        return changed.width() >= 6 && count >= 8;
    }

    /// What a screen reader announces `widget` as.
    static QString accessibleName(QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QString();
    }

    /// Roles that name a kind of control; a stop told as anything else (a
    /// bare client area, a pane, a group) cannot be told from its page.
    static bool isControlRole(QAccessible::Role role) {
        switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Tree:
        case QAccessible::PageTab:
        case QAccessible::PageTabList:
        case QAccessible::Link:
        case QAccessible::Dial:
            return true;
        default:
            return false;
        }
    }

    /// What is wrong with what a reader is told of `stop`, which has the
    /// focus; empty when nothing is. The role must fit the kind of widget
    /// (a check a check box, a field editable text), a control that is on
    /// or off must say which, and a stop made of parts (a calendar) must
    /// name and place the part the keyboard is on.
    static QString readerFault(QWidget* stop, const Told& told) {
        QStringList faults;
        const auto expectRole = [&](std::initializer_list<QAccessible::Role> roles, const char* kind) {
            if (std::find(roles.begin(), roles.end(), told.role) == roles.end())
                faults << QStringLiteral("role %1 for %2").arg(roleName(told.role), QLatin1String(kind));
        };
        const auto expectOn = [&](bool on) {
            if (!told.state.checkable) faults << QStringLiteral("not told it can be checked");
            else if (bool(told.state.checked) != on) faults << QStringLiteral("told it is %1").arg(on ? "off" : "on");
        };
        if (told.name.isEmpty()) faults << QStringLiteral("no name");
        if (!told.labelled) faults << QStringLiteral("a dropdown named only by its choice");
        if (!isControlRole(told.role)) faults << QStringLiteral("role %1 is no control's").arg(roleName(told.role));
        if (told.state.disabled) faults << QStringLiteral("told it is disabled");
        if (!told.state.focused && told.partName.isEmpty()) faults << QStringLiteral("not told it has the focus");
        if (const auto* check = qobject_cast<const DSCheck*>(stop)) {
            expectRole({QAccessible::CheckBox}, "a check");
            expectOn(check->isOn());
        } else if (const auto* radio = qobject_cast<const DSRadio*>(stop)) {
            expectRole({QAccessible::RadioButton}, "a radio item");
            expectOn(radio->isOn());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(stop)) {
            if (button->property("ds").toString() == QLatin1String("picker")) {
                // A menu button that shows its choice is heard as a dropdown.
                expectRole({QAccessible::ComboBox}, "a picker");
            } else if (told.role == QAccessible::ComboBox) {
                // A menu button heard as a dropdown picks from its menu.
                if (!test::menuOf(button)) faults << QStringLiteral("a dropdown with nothing to pick from");
            } else if (button->isCheckable()) {
                expectRole({QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::Button, QAccessible::PageTab},
                           "a button that stays on");
                expectOn(button->isChecked());
            } else {
                expectRole({QAccessible::Button, QAccessible::ButtonMenu, QAccessible::ButtonDropDown,
                            QAccessible::Link, QAccessible::PageTab, QAccessible::RadioButton},
                           "a button");
            }
        } else if (qobject_cast<const QLineEdit*>(stop)) {
            expectRole({QAccessible::EditableText}, "a text field");
        } else if (qobject_cast<const QAbstractSpinBox*>(stop)) {
            expectRole({QAccessible::SpinBox}, "a number field");
        } else if (qobject_cast<const QComboBox*>(stop)) {
            expectRole({QAccessible::ComboBox}, "a dropdown");
        }
        // Whatever is told as on or off can say which.
        if ((told.role == QAccessible::CheckBox || told.role == QAccessible::RadioButton) && !told.state.checkable)
            faults << QStringLiteral("told as a choice that cannot be checked");
        // A control that shows itself selected (a tab, a segment, a row)
        // says so.
        if (const QVariant selected = stop->property("selected"); selected.typeId() == QMetaType::Bool)
            if (bool(told.state.checked || told.state.selected) != selected.toBool())
                faults << QStringLiteral("not told whether it is selected");
        if (!told.partName.isEmpty() || told.partRole != QAccessible::NoRole) {
            if (told.partName.isEmpty()) faults << QStringLiteral("its focused part has no name");
            if (!told.partState.focused) faults << QStringLiteral("its focused part is not told so");
        }
        return faults.join(QStringLiteral(", "));
    }

    /// A stand-in for the button's own action: the press is counted and
    /// nothing runs.
    static std::unique_ptr<QSignalSpy> disarm(QAbstractButton* button) {
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        // Shown as while a job runs (a stop button's group appears then).
        for (QWidget* shown = button; shown && !shown->isWindow(); shown = shown->parentWidget())
            shown->show();
        button->setEnabled(true);
        return std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked);
    }
};

TEST_F(KeyboardWalkTest, TheSidebarIsATabStopWhoseArrowsMoveAndEnterOpens) {
    ASSERT_EQ(content()->selectedModule(), ModuleID::project);
    focusSidebar();
    // The keyboard starts on the module shown, outlined while it has the focus.
    EXPECT_EQ(sidebar()->keyboardModule(), ModuleID::project);
    EXPECT_TRUE(sidebar()->rows()[0]->isKeyboardCurrent());

    press(Qt::Key_Up);
    EXPECT_EQ(sidebar()->keyboardModule(), ModuleID::project) << "the first stays the first";
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(sidebar()->keyboardModule(), ModuleID::tagsmith);
    EXPECT_TRUE(sidebar()->rows()[2]->isKeyboardCurrent());
    EXPECT_FALSE(sidebar()->rows()[0]->isKeyboardCurrent());
    EXPECT_EQ(content()->selectedModule(), ModuleID::project) << "moving does not open";
    save("keyboard-sidebar.png");
    press(Qt::Key_End);
    EXPECT_EQ(sidebar()->keyboardModule(), ModuleID::settings);
    press(Qt::Key_Down);
    EXPECT_EQ(sidebar()->keyboardModule(), ModuleID::settings) << "the last stays the last";
    press(Qt::Key_Home);
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    EXPECT_EQ(content()->selectedModule(), ModuleID::cadrio);
    EXPECT_TRUE(sidebar()->hasFocus()) << "opening keeps the focus in the sidebar";

    // Tab goes into the page at its first stop; leaving, the outline goes.
    press(Qt::Key_Tab);
    const auto stops = content()->tabStops();
    ASSERT_GT(stops.size(), 1u);
    EXPECT_TRUE(holds(stops[1], QApplication::focusWidget()));
    EXPECT_FALSE(sidebar()->rows()[1]->isKeyboardCurrent());
}

TEST_F(KeyboardWalkTest, TheOffloadPageIsReadInOrder) {
    openWithKeys(ModuleID::sync);
    auto* sync = qobject_cast<SyncView*>(page());
    ASSERT_TRUE(sync);
    SyncSlotBlock* first = sync->slotBlock(1);
    // After the sidebar: the head's Log Directory…, the source and its
    // Browse, then Destination 1.
    press(Qt::Key_Tab);
    auto* logDirectory = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(logDirectory);
    EXPECT_EQ(logDirectory->text(), "Log Directory\u2026");
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first->sourceField()->input());
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first->sourceField()->findChild<QAbstractButton*>());
    save("keyboard-browse-focused.png");
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first->destinationRows().front()->field()->input());

    // Ctrl+Return runs the slot the focus is in.
    SyncSlotBlock* second = sync->slotBlock(2);
    second->sourceField()->input()->setFocus(Qt::TabFocusReason);
    auto pressed = disarm(second->runButton());
    auto other = disarm(first->runButton());
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pressed->count(), 1);
    EXPECT_EQ(other->count(), 0);
}

TEST_F(KeyboardWalkTest, EveryPageIsWalkedFromTheSidebarAndItsActionsAnswerTheirKeys) {
    struct Case {
        ModuleID module;
        const char* main; // the start of its title; null: the page has none
        const char* stop; // null: no job to stop
    };
    const Case cases[] = {
        {ModuleID::project, "Create Project", nullptr},
        {ModuleID::cadrio, "Export Image", nullptr},
        {ModuleID::tagsmith, "Print", "Cancel"},
        {ModuleID::sync, "Run Sync 1", "Cancel"},
        {ModuleID::fileComparator, "Compare Files", "Cancel"},
        {ModuleID::renderCheck, "Check Renders", nullptr},
        {ModuleID::treeGenerator, "Generate Tree", "Cancel"},
        {ModuleID::housekeeping, "Trash DRX", nullptr},
        {ModuleID::freqCheck, "Scan Now", nullptr},
        // The calculators work out their results as values are typed.
        {ModuleID::exposureDelta, nullptr, nullptr},
        {ModuleID::flickerFree, nullptr, nullptr},
        {ModuleID::cardwise, "PDF", nullptr},
        {ModuleID::diskSpeed, "Start", "Stop"},
        {ModuleID::multiPing, "Start", "Stop"},
        {ModuleID::frameExtract, "Process", "Cancel"},
        {ModuleID::lensData, "Export CSV", nullptr},
        {ModuleID::mhlVerify, "Verify", "Cancel"},
        {ModuleID::settings, "Export\u2026", nullptr},
    };
    const QString mainKeys = DSPageActions::mainKeys().toString(QKeySequence::NativeText);
    const QString stopKeys = DSPageActions::stopKeys().toString(QKeySequence::NativeText);
    // Rows that show their buttons only with something in them: two
    // destinations with paths, a camera on the planner.
    app->sync().setDestinations(1, {(dir / "CARD_A").string(), (dir / "CARD_B").string()});
    app->sync().setDestinationsEnabled(1, {true, false});
    addPlannerCamera();
    layoutNow();
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.module).data());
        openWithKeys(c.module);

        // Tab from the sidebar through every stop of the page, in reading
        // order, each brought into view, and round to the sidebar. The
        // stops are read again at each press: a group of exclusive choices
        // is one stop once one of them has the focus.
        int presses = 0;
        QStringList unseen;
        QStringList misread;
        QMap<QString, QStringList> named;
        bool reachedDay = false;
        do {
            const auto stops = content()->tabStops();
            ASSERT_GT(stops.size(), 1u);
            const auto current = std::find_if(stops.begin(), stops.end(), [](QWidget* stop) {
                return holds(stop, QApplication::focusWidget());
            });
            ASSERT_NE(current, stops.end()) << "after " << presses << " presses";
            QWidget* expected = (current + 1 == stops.end()) ? stops.front() : *(current + 1);
            press(Qt::Key_Tab);
            ++presses;
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(holds(expected, focus))
                << "press " << presses << ": "
                << (focus ? focus->metaObject()->className() : "nothing") << " instead of "
                << expected->metaObject()->className();
            for (QWidget* parent = focus->parentWidget(); parent; parent = parent->parentWidget()) {
                auto* scroller = qobject_cast<QScrollArea*>(parent);
                if (!scroller || !scroller->widget()->isAncestorOf(focus)) continue;
                const QRect inView(focus->mapTo(scroller->viewport(), QPoint(0, 0)), focus->size());
                EXPECT_TRUE(scroller->viewport()->rect().intersects(inView))
                    << "press " << presses << " out of view";
            }
            if (!showsFocus(focus)) unseen << describe(focus);
            const Told reader = told(focus);
            if (const QString fault = readerFault(focus, reader); !fault.isEmpty())
                misread << describe(focus) + QStringLiteral(": ") + fault;
            // What a reader says as the keyboard lands here: the groups it
            // enters, the name and the role; a stop with parts, the part.
            named[test::heard(reader)] << describe(focus);
            if (reader.partRole == QAccessible::ListItem && QDate::fromString(reader.partName, QLocale().dateFormat(QLocale::LongFormat)).isValid())
                reachedDay = true;
        } while (!sidebar()->hasFocus() && presses < 1000);
        EXPECT_TRUE(misread.isEmpty()) << "what a screen reader is told is wrong at " << misread.size()
                                       << " stops:\n"
                                       << misread.join(QLatin1Char('\n')).toStdString();
        QStringList alike;
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            if (it.value().size() > 1)
                alike << QStringLiteral("\"%1\": ").arg(it.key()) + it.value().join(QStringLiteral("; "));
        EXPECT_TRUE(alike.isEmpty()) << "stops a screen reader cannot tell apart:\n"
                                     << alike.join(QLatin1Char('\n')).toStdString();
        if (c.module == ModuleID::project) {
            EXPECT_TRUE(reachedDay) << "no calendar day was reached";
        }
        EXPECT_TRUE(unseen.isEmpty()) << "no visible focus at " << unseen.size() << " stops:\n"
                                      << unseen.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(sidebar()->hasFocus());
        EXPECT_GT(presses, 1);

        // The Actions menu names the page's main action and its keys.
        emit window->actionsMenu()->aboutToShow();
        DSPageActions* actions = DSPageActions::find(page());
        if (!c.main) {
            EXPECT_FALSE(actions && actions->main());
            EXPECT_FALSE(window->mainAction()->isEnabled());
            continue;
        }
        ASSERT_TRUE(actions);
        QAbstractButton* main = actions->main();
        ASSERT_TRUE(main);
        EXPECT_TRUE(main->text().startsWith(QString::fromUtf8(c.main)))
            << main->text().toStdString();
        EXPECT_TRUE(window->mainAction()->text().startsWith(QString::fromUtf8(c.main)));
        EXPECT_TRUE(window->mainAction()->text().endsWith("\t" + mainKeys));
        EXPECT_TRUE(actions->toolTipFor(main).endsWith("(" + mainKeys + ")"));
        auto pressed = disarm(main);
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(pressed->count(), 1) << "Ctrl+Return";

        if (!c.stop) {
            EXPECT_FALSE(actions->stop());
            continue;
        }
        QAbstractButton* stop = nullptr;
        for (QAbstractButton* button : page()->findChildren<QAbstractButton*>())
            if (button->text() == QString::fromUtf8(c.stop) &&
                actions->toolTipFor(button).endsWith("(" + stopKeys + ")"))
                stop = button;
        ASSERT_TRUE(stop);
        auto stopped = disarm(stop);
        press(Qt::Key_Escape);
        EXPECT_EQ(stopped->count(), 1) << "Esc";
        emit window->actionsMenu()->aboutToShow();
        EXPECT_EQ(window->stopAction()->text(), QString(c.stop) + "\t" + stopKeys);
    }
}

// A run button that disables itself for its run, as each page's does when
// its job starts, hands the keyboard to the page's stop button, or to the
// page until that shows, never to a control of another part of the window;
// a stop button that goes when the run ends leaves it on the page.
TEST_F(KeyboardWalkTest, AButtonThatDisablesItselfHandsTheFocusToItsStop) {
    for (const ModuleID module : {ModuleID::tagsmith, ModuleID::sync, ModuleID::fileComparator,
                                  ModuleID::treeGenerator, ModuleID::diskSpeed, ModuleID::multiPing,
                                  ModuleID::frameExtract, ModuleID::mhlVerify}) {
        SCOPED_TRACE(toString(module).data());
        openWithKeys(module);
        DSPageActions* actions = DSPageActions::find(page());
        ASSERT_TRUE(actions);
        QAbstractButton* main = actions->main();
        ASSERT_TRUE(main);
        disarm(main);
        main->setFocus(Qt::TabFocusReason);
        layoutNow();
        ASSERT_EQ(QApplication::focusWidget(), main);
        // Every widget the focus passes through on the way.
        QStringList visited;
        const auto watch = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
            if (now) visited << describe(now);
        });
        // As a run starts: the button disables itself, then the stop shows.
        main->setEnabled(false);
        QAbstractButton* stop = nullptr;
        for (QAbstractButton* button : page()->findChildren<QAbstractButton*>())
            if (!stop && button != main && actions->toolTipFor(button).endsWith(
                                               "(" + DSPageActions::stopKeys().toString(QKeySequence::NativeText) + ")"))
                stop = button;
        ASSERT_TRUE(stop);
        disarm(stop);
        layoutNow();
        EXPECT_EQ(QApplication::focusWidget(), stop) << visited.join("; ").toStdString();
        for (const QString& widget : visited)
            EXPECT_TRUE(widget == describe(stop) || widget == describe(page())) << widget.toStdString();

        // As the run ends: the stop goes, the run button comes back.
        visited.clear();
        stop->hide();
        main->setEnabled(true);
        layoutNow();
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == page() || focus == main) << visited.join("; ").toStdString();
        // Tab from there goes on into the page.
        press(Qt::Key_Tab);
        focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        EXPECT_TRUE(page()->isAncestorOf(focus) || focus == sidebar()) << describe(focus).toStdString();
        QObject::disconnect(watch);
    }
}

// Alt+Down from a text field: the next module opens with the keyboard on
// it, not in the menu bar and not on a control of the page just hidden.
TEST_F(KeyboardWalkTest, AltDownFromATextFieldTakesTheFocusToTheNextPage) {
    openWithKeys(ModuleID::sync);
    auto* sync = qobject_cast<SyncView*>(page());
    ASSERT_TRUE(sync);
    QWidget* field = sync->slotBlock(1)->sourceField()->input();
    field->setFocus(Qt::TabFocusReason);
    layoutNow();
    // As the keys come: Alt held, Down, Alt let go.
    QTest::keyPress(field, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
    QTest::keyRelease(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(),
                      Qt::Key_Alt);
    layoutNow();
    const auto next = std::find(allModuleIDs.begin(), allModuleIDs.end(), ModuleID::sync) + 1;
    ASSERT_EQ(content()->selectedModule(), *next);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(page()->isAncestorOf(focus)) << focus->metaObject()->className();
    EXPECT_FALSE(window->menuBar()->activeAction());
    EXPECT_FALSE(sync->isAncestorOf(focus));

    // Esc then leaves the focus on the page shown.
    press(Qt::Key_Escape);
    focus = QApplication::focusWidget();
    EXPECT_TRUE(!focus || !sync->isAncestorOf(focus));
}

TEST_F(KeyboardWalkTest, TheHelpMenuListsTheKeys) {
    QMenu* shortcuts = nullptr;
    for (QAction* action : window->helpMenu()->actions())
        if (action->menu() && action->text() == "Keyboard Shortcuts") shortcuts = action->menu();
    ASSERT_TRUE(shortcuts);
    QStringList keys;
    for (QAction* action : shortcuts->actions())
        if (!action->isSeparator()) keys << action->text().section('\t', 1);
    for (const QString& expected :
         {QStringLiteral("Ctrl+Return"), QStringLiteral("Esc"), QStringLiteral("Tab, Shift+Tab"),
          QStringLiteral("Alt+Down"), QStringLiteral("F1")})
        EXPECT_TRUE(keys.contains(expected)) << expected.toStdString();

    // An entry does what its keys do.
    openWithKeys(ModuleID::mhlVerify);
    for (QAction* action : shortcuts->actions())
        if (action->text().startsWith("Previous Module")) action->trigger();
    EXPECT_EQ(content()->selectedModule(), ModuleID::lensData);
}

} // namespace
} // namespace reelkit
