#include <QAbstractItemView>
#include <QAccessible>
#include <functional>
#include <QTimer>
#include <QDialog>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QToolButton>
#include <QToolTip>

#include "DesignTest.h"
#include "design/DSButton.h"
#include "design/DSRow.h"
#include "design/DSCheck.h"
#include "design/DSBrowseEditable.h"
#include "design/DSElidedLabel.h"
#include "design/DSKeyboard.h"
#include "design/DSKV.h"
#include "design/DSSideBySide.h"
#include "design/DSTabBar.h"

namespace reelkit {
namespace {

using KeyboardTest = test::DesignTest;

QStringList names(const std::vector<QWidget*>& widgets) {
    QStringList result;
    for (const QWidget* widget : widgets)
        result << widget->objectName();
    return result;
}

template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

TEST_F(KeyboardTest, TabStopsFollowTheLayoutsReadingOrder) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // A row laid out backwards still reads from the left.
    auto* row = new QHBoxLayout;
    row->setDirection(QBoxLayout::RightToLeft);
    row->addWidget(named(new QLineEdit, "right"));
    row->addWidget(named(new QLineEdit, "left"));
    column->addLayout(row);
    // A grid by rows, whatever order its cells were added in.
    auto* grid = new QGridLayout;
    grid->addWidget(named(new QLineEdit, "b1"), 1, 0);
    grid->addWidget(named(new QLineEdit, "a2"), 0, 1);
    grid->addWidget(named(new QLineEdit, "a1"), 0, 0);
    column->addLayout(grid);
    // A scroll area holding part of the page is passed through; a spin box
    // is one stop however many parts it has; hidden and disabled controls
    // are left out.
    auto* scroller = named(new QScrollArea, "scroller");
    scroller->setWidgetResizable(true);
    auto* inside = new QWidget;
    auto* insideColumn = new QVBoxLayout(inside);
    insideColumn->addWidget(named(new QSpinBox, "spin"));
    auto* hidden = named(new QLineEdit, "hidden");
    insideColumn->addWidget(hidden);
    auto* disabled = named(new QLineEdit, "disabled");
    disabled->setEnabled(false);
    insideColumn->addWidget(disabled);
    scroller->setWidget(inside);
    column->addWidget(scroller);
    // Columns that stack are read column by column, then top to bottom.
    auto* columns = new DSSideBySide(8);
    columns->setStackBelow(500);
    auto* first = new QWidget;
    auto* firstColumn = new QVBoxLayout(first);
    firstColumn->addWidget(named(new DSButton("One", DSButton::Variant::ghost), "c1top"));
    firstColumn->addWidget(named(new DSButton("Two", DSButton::Variant::ghost), "c1bottom"));
    columns->addWidget(first, 1);
    columns->addWidget(named(new DSButton("Three", DSButton::Variant::ghost), "c2"), 1);
    column->addWidget(columns);
    show(page, 700);
    hidden->hide();

    const QStringList expected{"left", "right", "a1",       "a2", "b1",
                               "spin", "c1top", "c1bottom", "c2"};
    EXPECT_EQ(names(DS::tabStops(page)), expected);
    host->resize(400, 600);
    layoutNow();
    ASSERT_TRUE(columns->isStacked());
    EXPECT_EQ(names(DS::tabStops(page)), expected);
}

TEST_F(KeyboardTest, FocusMovesRoundTheStopsAndIntoView) {
    auto* scroller = new QScrollArea;
    scroller->setWidgetResizable(true);
    auto* inside = new QWidget;
    auto* column = new QVBoxLayout(inside);
    std::vector<QWidget*> stops;
    for (int i = 0; i < 30; ++i) {
        stops.push_back(new QLineEdit);
        column->addWidget(stops.back());
    }
    scroller->setWidget(inside);
    scroller->setFixedHeight(120);
    show(scroller, 300);
    stops.front()->setFocus();
    ASSERT_TRUE(stops.front()->hasFocus());

    EXPECT_TRUE(DS::moveFocus(stops, false));
    EXPECT_TRUE(stops.back()->hasFocus()) << "round from the first to the last";
    EXPECT_TRUE(scroller->viewport()->rect().contains(
        QRect(stops.back()->mapTo(scroller->viewport(), QPoint(0, 0)), stops.back()->size())));
    EXPECT_TRUE(DS::moveFocus(stops, true));
    EXPECT_TRUE(stops.front()->hasFocus());

    // The focus outside every stop is left alone.
    auto* elsewhere = new QLineEdit(host.get());
    elsewhere->show();
    elsewhere->setFocus();
    EXPECT_FALSE(DS::moveFocus(stops, true));
    EXPECT_TRUE(elsewhere->hasFocus());
}

class PageActionsTest : public KeyboardTest {
protected:
    QWidget* page = nullptr;
    std::vector<DSButton*> runs;
    std::vector<QWidget*> slotParts;

    /// A page of `count` slotParts, each a field and a run button.
    void makeSlots(int count) {
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        for (int i = 0; i < count; ++i) {
            auto* slot = new QWidget;
            auto* row = new QHBoxLayout(slot);
            row->addWidget(new QLineEdit);
            runs.push_back(
                new DSButton(QStringLiteral("Run %1").arg(i + 1), DSButton::Variant::primary));
            row->addWidget(runs.back());
            column->addWidget(slot);
            slotParts.push_back(slot);
            DSPageActions::of(page)->addMain(runs.back(), slot);
        }
        show(page);
    }
};

TEST_F(PageActionsTest, TheKeysActOnTheSlotWithTheFocusElseTheFirstThatCan) {
    makeSlots(3);
    DSPageActions* actions = DSPageActions::find(page);
    ASSERT_TRUE(actions);
    EXPECT_EQ(DSPageActions::of(page), actions);

    // Without the focus in a slot: the first that can act.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    EXPECT_EQ(actions->main(), runs[0]);
    runs[0]->setEnabled(false);
    EXPECT_EQ(actions->main(), runs[1]) << "the first that can act";
    slotParts[2]->findChild<QLineEdit*>()->setFocus();
    EXPECT_EQ(actions->main(), runs[2]) << "the slot the focus is in";

    QSignalSpy pressed(runs[2], &QAbstractButton::clicked);
    EXPECT_TRUE(actions->triggerMain());
    EXPECT_EQ(pressed.count(), 1);
    // A disabled button is not pressed, even in the slot with the focus.
    runs[2]->setEnabled(false);
    EXPECT_FALSE(actions->triggerMain());
    EXPECT_EQ(pressed.count(), 1);
    // Hidden buttons (another mode of the page) do not count.
    for (DSButton* run : runs)
        run->hide();
    EXPECT_EQ(actions->main(), nullptr);
    EXPECT_EQ(actions->stop(), nullptr);
}

// A job started from the keys disables the field the keys were pressed in
// and swaps Start for Stop; the focus must not jump down the page and take
// the view away from the live results.
TEST_F(KeyboardTest, StartingFromTheKeysKeepsTheViewAndHandsTheFocusToStop) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* results = new QWidget;
    results->setFixedHeight(400);
    auto* size = new QLineEdit;
    auto* start = new DSButton(QStringLiteral("Start"), DSButton::Variant::primary);
    auto* stop = new DSButton(QStringLiteral("Stop"), DSButton::Variant::danger);
    auto* later = new QLineEdit;
    column->addWidget(results);
    column->addWidget(size);
    column->addWidget(start);
    column->addWidget(stop);
    column->addSpacing(1200);
    column->addWidget(later);
    stop->hide();
    DSPageActions::of(page)->addMain(start);
    DSPageActions::of(page)->addStop(stop);
    QObject::connect(start, &QAbstractButton::clicked, [=] {
        size->setEnabled(false);
        start->hide();
        stop->show();
    });
    auto* scroller = new QScrollArea;
    scroller->setWidgetResizable(true);
    scroller->setWidget(page);
    scroller->setFixedHeight(500);
    show(scroller);
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    QScrollBar* bar = scroller->verticalScrollBar();
    bar->setValue(120);
    size->setFocus(Qt::TabFocusReason);
    layoutNow();

    EXPECT_TRUE(DSPageActions::find(page)->triggerMain());
    layoutNow();
    EXPECT_TRUE(stop->hasFocus());
    EXPECT_FALSE(later->hasFocus());
    EXPECT_EQ(bar->value(), 120);
}

TEST_F(PageActionsTest, OneButtonCanBeBothActionsInTurn) {
    makeSlots(1);
    bool running = false;
    DSPageActions* actions = DSPageActions::of(page);
    DSButton* button = runs[0];
    actions->addStop(button, nullptr, [&running] { return running; });
    // The main action only while nothing runs.
    auto* scan = new DSButton("Scan Now", DSButton::Variant::primary, page);
    scan->show();
    actions->addMain(scan, nullptr, [&running] { return !running; });
    runs[0]->hide();
    EXPECT_EQ(actions->main(), scan);
    EXPECT_EQ(actions->stop(), nullptr);
    running = true;
    EXPECT_EQ(actions->main(), nullptr);
    runs[0]->show();
    EXPECT_EQ(actions->stop(), button);
}

TEST_F(PageActionsTest, ToolTipsNameTheKeys) {
    makeSlots(1);
    DSPageActions* actions = DSPageActions::of(page);
    auto* stop = new DSButton("Stop", DSButton::Variant::danger, page);
    actions->addStop(stop);
    runs[0]->setToolTip("Copy the source to every destination");
    const QString mainKeys = DSPageActions::mainKeys().toString(QKeySequence::NativeText);
    EXPECT_EQ(actions->toolTipFor(runs[0]),
              "Copy the source to every destination (" + mainKeys + ")");
    EXPECT_EQ(actions->toolTipFor(stop),
              "Stop (" + DSPageActions::stopKeys().toString(QKeySequence::NativeText) + ")");
    EXPECT_EQ(mainKeys, "Ctrl+Return");

    // What the pointer shows is that text, also after the page changed the tip.
    runs[0]->setToolTip("Add a source first");
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), runs[0]->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(runs[0], &help);
    EXPECT_EQ(QToolTip::text(), "Add a source first (" + mainKeys + ")");
    QToolTip::hideText();
}

TEST_F(KeyboardTest, AHintWrapsWholeWhereAPathIsShortened) {
    auto* label = new DSElidedLabel;
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString hint = "Drop a folder or volume here, or choose one.";
    label->setHint(hint);
    show(label, 120);
    EXPECT_TRUE(label->isHint());
    EXPECT_EQ(label->text(), hint);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GT(label->height(), label->fontMetrics().lineSpacing());

    const QString path = "/media/dit/A001_C002_0815AB/CLIPS/A001C002_220815_R1AB.mov";
    label->setFullText(path);
    layoutNow();
    EXPECT_FALSE(label->isHint());
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    EXPECT_TRUE(label->text().startsWith("/media"));
}

// A secondary window closes on Ctrl+W and on an Esc that nothing inside it
// took: a field passes Esc on, a cell being edited keeps it; from full
// screen Esc first leaves full screen. A window with an Esc of its own
// takes Ctrl+W only.
TEST_F(KeyboardTest, SecondaryWindowsCloseOnEscAndCtrlW) {
    struct Case {
        const char* what;
        bool escape;       // the window closes on Esc
        bool fieldTakesEsc; // the focused field keeps Esc (an edit in progress)
        bool fullScreen;
        QKeySequence keys;
        bool closes;
        bool leavesFullScreen;
    };
    const Case cases[] = {
        {"Ctrl+W", true, false, false, QKeySequence(Qt::CTRL | Qt::Key_W), true, false},
        {"Esc from a field", true, false, false, QKeySequence(Qt::Key_Escape), true, false},
        {"Esc from an edit", true, true, false, QKeySequence(Qt::Key_Escape), false, false},
        {"Esc in full screen", true, false, true, QKeySequence(Qt::Key_Escape), false, true},
        {"Ctrl+W in full screen", true, false, true, QKeySequence(Qt::CTRL | Qt::Key_W), true, false},
        {"Esc of its own", false, false, false, QKeySequence(Qt::Key_Escape), false, false},
        {"Ctrl+W, Esc of its own", false, false, false, QKeySequence(Qt::CTRL | Qt::Key_W), true, false},
    };
    /// A field that keeps Esc while "editing", as an item view's editor does.
    class EditingField final : public QLineEdit {
    public:
        bool editing = false;
    protected:
        void keyPressEvent(QKeyEvent* event) override {
            if (editing && event->key() == Qt::Key_Escape) {
                event->accept();
                return;
            }
            QLineEdit::keyPressEvent(event);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
        auto* column = new QVBoxLayout(window.get());
        auto* field = new EditingField;
        field->editing = c.fieldTakesEsc;
        column->addWidget(field);
        DS::closeOnKeys(window.get(), c.escape);
        if (c.fullScreen)
            window->showFullScreen();
        else
            window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        field->setFocus();
        layoutNow();
        QTest::keySequence(field, c.keys);
        layoutNow();
        EXPECT_EQ(!window->isVisible(), c.closes);
        if (c.leavesFullScreen) EXPECT_FALSE(window->isFullScreen());
    }
}

// A named group is heard as the keyboard enters it: a control inside has it
// among its reader's ancestors, whether the group was named as it was made
// or later, and renamed.
TEST_F(KeyboardTest, ANamedGroupIsHeardAroundItsControls) {
    class Card final : public QWidget {
    public:
        Card() { DS::nameGroup(this, QStringLiteral("Sync 1")); }
    };
    auto* page = show(new QWidget);
    auto* column = new QVBoxLayout(page);
    auto* made = new Card;
    auto* later = new QWidget;
    column->addWidget(made);
    column->addWidget(later);
    auto* inMade = new QLineEdit(made);
    auto* inLater = new QLineEdit(later);
    (void)QAccessible::queryAccessibleInterface(later);
    DS::nameGroup(later, QStringLiteral("Sync 2"));
    layoutNow();
    const auto groups = [](QWidget* control) {
        QStringList names;
        for (QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(control)->parent(); parent;
             parent = parent->parent())
            if (parent->role() == QAccessible::Grouping) names << parent->text(QAccessible::Name);
        return names;
    };
    EXPECT_EQ(groups(inMade), QStringList{"Sync 1"});
    EXPECT_EQ(groups(inLater), QStringList{"Sync 2"});
    DS::nameGroup(later, QStringLiteral("Sync 3"));
    EXPECT_EQ(groups(inLater), QStringList{"Sync 3"});
    DS::nameGroup(later, QString());
    EXPECT_TRUE(groups(inLater).isEmpty());
}

// What a row's label names inside the row: a field or a bare check by the
// label, a Browse or Clear of the row by its title and the label, a check
// with a title of its own by the label and that title, an icon by the label
// and its help; a name given before stays as it is.
TEST_F(KeyboardTest, ARowsLabelNamesWhatItHolds) {
    auto* page = show(new QWidget);
    auto* column = new QVBoxLayout(page);
    auto* row = new DSRow(QStringLiteral("Source"));
    column->addWidget(row);
    auto* browse = new DSBrowseEditable({.placeholder = QStringLiteral("None"), .clearable = true});
    row->addWidget(browse);
    auto* bare = new DSCheck(QString());
    auto* titled = new DSCheck(QStringLiteral("A"));
    auto* icon = new QToolButton;
    icon->setToolTip(QStringLiteral("Auto-compose"));
    auto* sign = new QToolButton;
    sign->setText(QStringLiteral("+"));
    sign->setToolTip(QStringLiteral("Increase"));
    auto* named = new QLineEdit;
    named->setAccessibleName(QStringLiteral("Width"));
    auto* lone = new DSButton(QStringLiteral("Choose\u2026"), DSButton::Variant::ghost);
    for (QWidget* control : std::initializer_list<QWidget*>{bare, titled, icon, sign, named}) row->addWidget(control);
    auto* loneRow = new DSRow(QStringLiteral("Log directory"));
    column->addWidget(loneRow);
    loneRow->addWidget(lone);
    const auto name = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
    EXPECT_EQ(name(browse->input()), "Source");
    QStringList buttons;
    for (auto* button : browse->findChildren<DSButton*>()) buttons << name(button);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Browse Source", "Clear Source"}));
    EXPECT_EQ(name(bare), "Source");
    EXPECT_EQ(name(titled), "Source: A");
    EXPECT_EQ(name(icon), "Source: Auto-compose");
    EXPECT_EQ(name(sign), "Source: Increase");
    EXPECT_EQ(name(named), "Width");
    EXPECT_EQ(name(lone), "Choose Log directory");
    // A name the row gave stays when the control is shown or its help changes.
    bare->setToolTip(QStringLiteral("Skip these"));
    layoutNow();
    EXPECT_EQ(name(bare), "Source");
}

// A menu button that picks one of its menu's choices is heard as a
// dropdown named by what it sets, its choice the value: whatever the face
// shows whole, the item the menu checks or what its owner tells; a menu of
// actions stays a button. A label over its value is one text.
TEST_F(KeyboardTest, AMenuThatPicksOneIsHeardAsADropdownAndALabelWithItsValueAsOne) {
    auto* page = show(new QWidget, 300);
    auto* column = new QVBoxLayout(page);

    auto* faced = new QPushButton;
    auto* face = new DSElidedLabel(faced);
    (new QHBoxLayout(faced))->addWidget(face);
    face->setFullText(QStringLiteral("ARRI ALEXA Mini LF with a name far too long for its face"));
    auto* titled = new QToolButton;
    titled->setText(QStringLiteral("QL-800 && Co"));
    auto* checking = new QToolButton;
    auto* told = new QToolButton;
    QString alignment = QStringLiteral("Left");
    auto* actions = new QToolButton;
    actions->setText(QStringLiteral("Export"));
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{faced, titled, checking, told, actions}) {
        auto* menu = new QMenu(button);
        for (const char* item : {"Left", "Center", "Right"}) menu->addAction(QLatin1String(item))->setCheckable(button == checking);
        if (auto* push = qobject_cast<QPushButton*>(button)) push->setMenu(menu);
        else static_cast<QToolButton*>(button)->setMenu(menu);
        column->addWidget(button);
    }
    checking->menu()->actions()[1]->setChecked(true);
    faced->setAccessibleName(QStringLiteral("Camera"));
    titled->setAccessibleName(QStringLiteral("Printer"));
    checking->setAccessibleName(QStringLiteral("Title alignment"));
    told->setAccessibleName(QStringLiteral("Credit alignment"));
    // Asked before it is one: the reading changes all the same.
    (void)QAccessible::queryAccessibleInterface(titled);
    DS::readAsDropdown(faced);
    DS::readAsDropdown(titled);
    DS::readAsDropdown(checking);
    DS::readAsDropdown(told, [&alignment] { return alignment; });
    DS::installReaderSupport();

    auto* pair = new QWidget;
    auto* value = new DSElidedLabel(pair);
    auto* pairColumn = new QVBoxLayout(pair);
    pairColumn->addWidget(new QLabel(QStringLiteral("PROJECT"), pair));
    pairColumn->addWidget(value);
    value->setFullText(QStringLiteral("None"));
    DS::readAsPair(pair, QStringLiteral("Project"), value);
    column->addWidget(pair);
    layoutNow();

    const auto heard = [](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return QStringLiteral("%1 | %2 | %3")
            .arg(face->text(QAccessible::Name), face->text(QAccessible::Value))
            .arg(face->role() == QAccessible::ComboBox ? "dropdown" : "other");
    };
    EXPECT_EQ(heard(faced), "Camera | ARRI ALEXA Mini LF with a name far too long for its face | dropdown");
    EXPECT_EQ(heard(titled), "Printer | QL-800 & Co | dropdown");
    EXPECT_EQ(heard(checking), "Title alignment | Center | dropdown");
    EXPECT_EQ(heard(told), "Credit alignment | Left | dropdown");
    alignment = QStringLiteral("Right");
    EXPECT_EQ(heard(told), "Credit alignment | Right | dropdown");
    EXPECT_NE(QAccessible::queryAccessibleInterface(actions)->role(), QAccessible::ComboBox);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(told)->state().expandable);

    QAccessibleInterface* both = QAccessible::queryAccessibleInterface(pair);
    EXPECT_EQ(both->text(QAccessible::Name), "Project: None");
    EXPECT_EQ(both->childCount(), 0) << "its texts are not heard again apart";
    value->setFullText(QStringLiteral("Harbour Lights, a name longer than the window is wide"));
    EXPECT_EQ(both->text(QAccessible::Name), "Project: Harbour Lights, a name longer than the window is wide");
}

// A reader's action does what a click, Space or the arrow does, but only
// once the reader's call has returned: a menu, a list or a modal window
// opened inside the call runs its own loop there, and the reader would hear
// nothing until it closed.
TEST_F(KeyboardTest, AReadersActionIsDoneOnceItsCallHasReturned) {
    auto* page = show(new QWidget, 400);
    auto* column = new QVBoxLayout(page);
    DS::installReaderSupport();
    bool inCall = false;
    QStringList during, after;
    const auto note = [&](const QString& what) { (inCall ? during : after) << what; };
    const auto menuFor = [&](QAbstractButton* button, const QString& what) {
        auto* menu = new QMenu(button);
        menu->addAction(QStringLiteral("One"));
        // Closed at once from inside its own loop.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [&note, menu, what] {
            note(what);
            QTimer::singleShot(0, menu, &QMenu::close);
        });
        return menu;
    };
    auto* button = new DSButton(QStringLiteral("Seal"), DSButton::Variant::neutral);
    auto* check = new DSCheck(QStringLiteral("Enable Project Log"));
    auto* radio = new DSRadio(QStringLiteral("YYYYMMDD"));
    auto* tabs = new DSTabBar({{1, "Tape"}, {2, "Drive"}});
    auto* tool = new QToolButton;
    tool->setText(QStringLiteral("Close"));
    auto* exports = new QToolButton;
    exports->setText(QStringLiteral("Export"));
    exports->setPopupMode(QToolButton::InstantPopup);
    exports->setMenu(menuFor(exports, QStringLiteral("Export")));
    auto* show = new QPushButton(QStringLiteral("Show"));
    show->setMenu(menuFor(show, QStringLiteral("Show")));
    auto* picker = new QToolButton;
    picker->setAccessibleName(QStringLiteral("Printer"));
    picker->setMenu(menuFor(picker, QStringLiteral("Printer")));
    DS::readAsDropdown(picker);
    auto* box = new QComboBox;
    box->addItems({QStringLiteral("xxh64"), QStringLiteral("md5")});
    box->setAccessibleName(QStringLiteral("Hash format"));
    for (QWidget* control : std::initializer_list<QWidget*>{button, check, radio, tabs, tool, exports, show, picker, box})
        column->addWidget(control);
    // The click opens a modal window, as Seal and the log's chooser do.
    QObject::connect(button, &QAbstractButton::clicked, [&] {
        note(QStringLiteral("Seal"));
        QDialog modal;
        QTimer::singleShot(0, &modal, &QDialog::reject);
        modal.exec();
    });
    QObject::connect(check, &DSCheck::edited, [&] { note(QStringLiteral("Enable Project Log")); });
    QObject::connect(radio, &QAbstractButton::clicked, [&] { note(QStringLiteral("YYYYMMDD")); });
    QObject::connect(tabs, &DSTabBar::edited, [&] { note(QStringLiteral("Drive")); });
    QObject::connect(tool, &QAbstractButton::clicked, [&] { note(QStringLiteral("Close")); });
    layoutNow();
    QAbstractButton* drive = nullptr;
    for (auto* item : tabs->findChildren<QAbstractButton*>())
        if (item->text() == QStringLiteral("Drive")) drive = item;
    ASSERT_TRUE(drive);

    for (QWidget* control : std::initializer_list<QWidget*>{button, check, radio, drive, tool, exports, show, picker}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(face && face->actionInterface()) << control->metaObject()->className();
        const QStringList actions = face->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty());
        const qsizetype before = after.size();
        inCall = true;
        face->actionInterface()->doAction(actions.first());
        inCall = false;
        // Qt's own push button shows itself pressed a moment first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return after.size() > before; }, 2000)) << control->metaObject()->className();
    }
    EXPECT_EQ(during, QStringList{});
    EXPECT_EQ(after, (QStringList{"Seal", "Enable Project Log", "YYYYMMDD", "Drive", "Close", "Export", "Show",
                                  "Printer"}));
    // Export and Show open their menus rather than being heard as plain buttons.
    for (QWidget* control : std::initializer_list<QWidget*>{exports, show}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        EXPECT_EQ(face->role(), QAccessible::ButtonMenu);
        EXPECT_EQ(face->actionInterface()->actionNames().first(), QAccessibleActionInterface::showMenuAction());
    }

    // The dropdown's list opens after the call too.
    QAccessibleInterface* dropdown = QAccessible::queryAccessibleInterface(box);
    dropdown->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(box->view()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([box] { return box->view()->isVisible(); }, 2000));
    box->hidePopup();
}

// Without a selection interface on the bridge, a reader learns a choice
// from the item that is selected; custom-drawn checks and radio items say
// what they are and whether they are on; a stepper's buttons say the value.
TEST_F(KeyboardTest, ChoicesAndStepsAreHeardWithTheirStateAndValue) {
    auto* page = show(new QWidget, 400);
    auto* column = new QVBoxLayout(page);
    auto* box = new QComboBox;
    box->addItems({QStringLiteral("xxh64"), QStringLiteral("md5"), QStringLiteral("sha1")});
    box->setAccessibleName(QStringLiteral("Hash format for new generations"));
    auto* picker = new QToolButton;
    picker->setAccessibleName(QStringLiteral("Printer"));
    picker->setMenu(new QMenu(picker));
    QString printer = QStringLiteral("QL-800");
    DS::readAsDropdown(picker, [&printer] { return printer; });
    auto* drawnCheck = new QPushButton(QStringLiteral("Blink"));
    drawnCheck->setCheckable(true);
    DS::readAsChoice(drawnCheck, QAccessible::CheckBox);
    bool marked = false;
    auto* drawnRadio = new QPushButton(QStringLiteral("Editorial"));
    DS::readAsChoice(drawnRadio, QAccessible::RadioButton, [&marked] { return marked; });
    int count = 3;
    auto* plus = new QPushButton(QStringLiteral("+"));
    plus->setAccessibleName(QStringLiteral("Increase Ping count"));
    DS::readAsStep(plus, [&count] { return QString::number(count); });
    for (QWidget* control : std::initializer_list<QWidget*>{box, picker, drawnCheck, drawnRadio, plus})
        column->addWidget(control);
    layoutNow();

    const auto selectedItem = [](QAccessibleInterface* face) {
        QStringList selected;
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* child = face->child(i);
            if (child->state().selected) selected << child->text(QAccessible::Name);
            for (int j = 0; j < child->childCount(); ++j)
                if (QAccessibleInterface* item = child->child(j); item && item->state().selected)
                    selected << item->text(QAccessible::Name);
        }
        return selected;
    };
    QAccessibleInterface* dropdown = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(dropdown->text(QAccessible::Name), "Hash format for new generations");
    EXPECT_EQ(selectedItem(dropdown), QStringList{"xxh64"});
    box->setCurrentIndex(2);
    EXPECT_EQ(selectedItem(dropdown), QStringList{"sha1"});
    QAccessibleInterface* pickerFace = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(selectedItem(pickerFace), QStringList{"QL-800"});
    printer = QStringLiteral("PT-P910BT");
    EXPECT_EQ(selectedItem(pickerFace), QStringList{"PT-P910BT"});
    EXPECT_EQ(pickerFace->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(pickerFace->child(0)->parent(), pickerFace);

    struct Case {
        QAbstractButton* button;
        QAccessible::Role role;
        std::function<void(bool)> turn;
    };
    const Case cases[] = {
        {drawnCheck, QAccessible::CheckBox, [drawnCheck](bool on) { drawnCheck->setChecked(on); }},
        {drawnRadio, QAccessible::RadioButton, [&marked](bool on) { marked = on; }},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.button);
        EXPECT_EQ(face->role(), c.role);
        EXPECT_TRUE(face->state().checkable);
        for (const bool on : {true, false}) {
            c.turn(on);
            EXPECT_EQ(bool(face->state().checked), on) << c.button->text().toStdString();
        }
    }

    QAccessibleInterface* step = QAccessible::queryAccessibleInterface(plus);
    EXPECT_EQ(step->text(QAccessible::Name), "Increase Ping count, 3");
    count = 4;
    EXPECT_EQ(step->text(QAccessible::Name), "Increase Ping count, 4");
}

// A reader moves the focus to a control it names (Orca's "grab focus")
// through the control's set-focus action, and fails where there is none;
// a button that shows part of the page says whether it shows it; a scroll
// area, which Tab passes through, is no stop; a key's value says its key.
TEST_F(KeyboardTest, AReaderMovesTheFocusHearsWhatShowsAndHearsNoContainer) {
    auto* page = show(new QWidget, 400);
    auto* column = new QVBoxLayout(page);
    DS::installReaderSupport();
    auto* button = new DSButton(QStringLiteral("Seal"), DSButton::Variant::neutral);
    auto* check = new DSCheck(QStringLiteral("Enable Project Log"));
    auto* radio = new DSRadio(QStringLiteral("YYYYMMDD"));
    auto* tabs = new DSTabBar({{1, "Tape"}, {2, "Drive"}});
    auto* show = new QPushButton(QStringLiteral("Show"));
    show->setMenu(new QMenu(show));
    auto* picker = new QToolButton;
    picker->setAccessibleName(QStringLiteral("Printer"));
    picker->setMenu(new QMenu(picker));
    DS::readAsDropdown(picker);
    auto* box = new QComboBox;
    box->addItems({QStringLiteral("xxh64"), QStringLiteral("md5")});
    box->setAccessibleName(QStringLiteral("Hash format"));
    auto* options = new QPushButton(QStringLiteral("Options"));
    bool open = false;
    DS::readAsDisclosure(options, [&open] { return open; });
    auto* scroller = new QScrollArea;
    scroller->setWidget(new QLabel(QStringLiteral("Inside")));
    auto* pairs = new DSKV({{QStringLiteral("Last command"), QStringLiteral("\u2014")},
                            {QStringLiteral("Request count"), QStringLiteral("3")}});
    for (QWidget* control :
         std::initializer_list<QWidget*>{button, check, radio, tabs, show, picker, box, options, scroller, pairs})
        column->addWidget(control);
    layoutNow();
    QAbstractButton* drive = nullptr;
    for (auto* item : tabs->findChildren<QAbstractButton*>())
        if (item->text() == QStringLiteral("Drive")) drive = item;
    ASSERT_TRUE(drive);

    for (QWidget* control : std::initializer_list<QWidget*>{button, check, radio, drive, show, picker, box, options}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(face && face->actionInterface()) << control->metaObject()->className();
        const QStringList actions = face->actionInterface()->actionNames();
        ASSERT_TRUE(actions.contains(QAccessibleActionInterface::setFocusAction()))
            << control->metaObject()->className();
        // Activating stays the first action, which a reader's Enter does.
        EXPECT_NE(actions.first(), QAccessibleActionInterface::setFocusAction());
        face->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_EQ(page->window()->focusWidget(), control) << control->metaObject()->className();
    }
    // Moving the focus does not click.
    EXPECT_FALSE(check->isOn());

    QAccessibleInterface* disclosure = QAccessible::queryAccessibleInterface(options);
    EXPECT_TRUE(disclosure->state().expandable);
    EXPECT_FALSE(disclosure->state().expanded);
    open = true;
    EXPECT_TRUE(disclosure->state().expanded);

    EXPECT_EQ(scroller->focusPolicy(), Qt::NoFocus);

    QStringList heard;
    for (auto* label : pairs->findChildren<QLabel*>())
        if (!label->accessibleName().isEmpty()) heard << label->accessibleName();
    EXPECT_EQ(heard, (QStringList{"Last command: none", "Request count: 3"}));
}

} // namespace
} // namespace reelkit
