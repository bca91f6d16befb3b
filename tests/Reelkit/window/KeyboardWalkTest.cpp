// The window from the keyboard alone: the sidebar as a Tab stop, Tab in
// each page's reading order, the page's main action on Ctrl+Return and its
// stop action on Esc, as the Actions menu and the Help menu name them.
#include <QAbstractButton>
#include <QAccessible>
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
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "sync/SyncDestinationRow.h"
#include "sync/SyncSlotBlock.h"
#include "sync/SyncView.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"
#include "window/ModuleSidebar.h"

namespace reelkit {
namespace {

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
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.module).data());
        openWithKeys(c.module);

        // Tab from the sidebar through every stop of the page, in reading
        // order, each brought into view, and round to the sidebar. The
        // stops are read again at each press: a group of exclusive choices
        // is one stop once one of them has the focus.
        int presses = 0;
        QStringList unseen;
        QStringList unnamed;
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
            if (accessibleName(focus).trimmed().isEmpty()) unnamed << describe(focus);
        } while (!sidebar()->hasFocus() && presses < 1000);
        EXPECT_TRUE(unnamed.isEmpty()) << "no accessible name at " << unnamed.size() << " stops:\n"
                                       << unnamed.join(QLatin1Char('\n')).toStdString();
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
