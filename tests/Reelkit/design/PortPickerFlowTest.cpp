#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "DesignTest.h"
#include "design/DSCommandPicker.h"
#include "design/DSPortField.h"
#include "design/FlowLayout.h"
#include "design/WrappingHStack.h"

namespace reelkit {
namespace {

using PortPickerFlowTest = test::DesignTest;

class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

TEST_F(PortPickerFlowTest, PortShowsWithoutGroupingInEveryLocale) {
    for (const auto* name : {"en_US", "de_DE", "fr_FR", "hi_IN"}) {
        LocaleScope scope{QLocale(QString::fromLatin1(name))};
        DSPortField field(32132);
        EXPECT_EQ(field.text(), "32132") << name;
    }
}

TEST_F(PortPickerFlowTest, PortCommitsWholeNumbersAndRestoresAnythingElse) {
    LocaleScope scope{QLocale(QLocale::English, QLocale::UnitedStates)};
    auto* field = show(new DSPortField(32132));
    QSignalSpy edited(field, &DSPortField::edited);
    EXPECT_EQ(field->width(), 80);
    EXPECT_TRUE(field->alignment() & Qt::AlignRight);

    struct Case {
        const char* typed;
        int port;
        int emits;
    };
    const Case cases[] = {
        {"abc", 32132, 0},                             // letters: unchanged, shown again
        {"", 32132, 0},                                // cleared field: unchanged, shown again
        {"70000", 70000, 1},                           // no range check here
        {"70000", 70000, 1},                           // the same value again: nothing to report
        {"8,080", 70000, 1},                           // grouped text is not the field's format
        {" 8080 ", 8080, 2}, {"99999999999", 8080, 2}, // not an integer
    };
    for (const auto& c : cases) {
        field->setFocus();
        field->selectAll();
        if (*c.typed)
            QTest::keyClicks(field, c.typed);
        else
            QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->port(), c.port) << c.typed;
        EXPECT_EQ(field->text(), QString::number(c.port)) << c.typed;
        EXPECT_EQ(edited.count(), c.emits) << c.typed;
    }
    field->setPort(443);
    EXPECT_EQ(field->text(), "443");
    EXPECT_EQ(edited.count(), 2);
}

TEST_F(PortPickerFlowTest, CommandPickerOffersTheThreeSyncCommands) {
    auto* picker = show(new DSCommandPicker(AppCommand::pauseSync));
    EXPECT_EQ(picker->shownName(), "Pause Sync");
    EXPECT_EQ(picker->size(), QSize(260, 28));
    const auto actions = picker->commandMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Sync 1");
    EXPECT_EQ(actions[1]->text(), "Sync 2");
    EXPECT_EQ(actions[2]->text(), "Sync 3");
    for (QAction* action : actions)
        EXPECT_TRUE(action->icon().isNull()) << "nothing is checked";

    QSignalSpy edited(picker, &DSCommandPicker::edited);
    actions[1]->trigger();
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<AppCommand>(), AppCommand::syncSelectedJob2);
    EXPECT_EQ(picker->shownName(), "Sync 2");
    EXPECT_FALSE(actions[1]->icon().isNull());
    EXPECT_TRUE(actions[0]->icon().isNull());

    picker->setSelection(AppCommand::syncSelectedJob3);
    EXPECT_EQ(edited.count(), 1);
    EXPECT_FALSE(actions[2]->icon().isNull());
    EXPECT_TRUE(actions[1]->icon().isNull());
}

TEST(FlowArrangementTest, ArrangesRowsFromATableOfSizes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        double proposed;
        QSizeF size;
        std::vector<QPointF> positions;
    };
    const QSizeF c40{40, 20};
    const Case cases[] = {
        {"no children, unspecified width", {}, inf, {0, 0}, {}},
        {"no children, finite width", {}, 100, {100, 0}, {}},
        {"third child wraps", {c40, c40, c40}, 100, {100, 46}, {{0, 0}, {46, 0}, {0, 26}}},
        {"one row when unbounded", {c40, c40, c40}, inf, {138, 20}, {{0, 0}, {46, 0}, {92, 0}}},
        {"row is as high as its tallest child",
         {{40, 20}, {40, 30}, {40, 20}},
         100,
         {100, 56},
         {{0, 0}, {46, 0}, {0, 36}}},
        {"a child wider than the limit sits alone",
         {{150, 10}, c40},
         100,
         {100, 36},
         {{0, 0}, {0, 16}}},
        {"a child ending exactly at the limit stays",
         {{47, 10}, {47, 10}},
         100,
         {100, 10},
         {{0, 0}, {53, 0}}},
        {"NaN width counts as unspecified", {c40}, std::nan(""), {46, 20}, {{0, 0}}},
    };
    for (const auto& c : cases) {
        const auto flow = arrangeFlow(c.sizes, 6, std::isnan(c.proposed) ? inf : c.proposed);
        EXPECT_EQ(flow.sizeFor(c.proposed), c.size) << c.name;
        EXPECT_EQ(flow.positions, c.positions) << c.name;
    }
}

TEST_F(PortPickerFlowTest, FlowLayoutPlacesWidgetsByTheArrangement) {
    auto* stack = new WrappingHStack(6);
    for (int i = 0; i < 3; ++i) {
        auto* child = new QWidget;
        child->setFixedSize(40, 20);
        stack->addWidget(child);
    }
    EXPECT_EQ(stack->flowLayout()->sizeHint(), QSize(138, 20));
    EXPECT_EQ(stack->flowLayout()->heightForWidth(100), 46);
    show(stack, 100);
    const auto children = stack->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[0]->pos(), QPoint(0, 0));
    EXPECT_EQ(children[1]->pos(), QPoint(46, 0));
    EXPECT_EQ(children[2]->pos(), QPoint(0, 26));
    EXPECT_EQ(stack->height(), 46);
}

TEST_F(PortPickerFlowTest, HiddenChildrenTakeNoPlaceAndRowsCanBeCentred) {
    auto* stack = new WrappingHStack(6);
    std::vector<QWidget*> children;
    for (const QSize size : {QSize(40, 20), QSize(40, 10), QSize(40, 30)}) {
        children.push_back(new QWidget);
        children.back()->setFixedSize(size);
        stack->addWidget(children.back());
    }
    children[1]->hide();
    stack->flowLayout()->setCentredRows(true);
    show(stack, 400);
    // The hidden child leaves no gap: the third follows the first, one
    // spacing on.
    EXPECT_EQ(children[2]->pos(), QPoint(46, 0));
    EXPECT_EQ(children[0]->pos(), QPoint(0, 5));
    EXPECT_EQ(stack->flowLayout()->sizeHint(), QSize(92, 30));
}

// A child wider than the whole row may shrink to the row, never below its
// own minimum; the row then asks for only that minimum.
TEST_F(PortPickerFlowTest, WideChildrenCanShrinkToTheRow) {
    struct Wide final : QWidget {
        QSize sizeHint() const override { return {300, 20}; }
    };
    for (const bool shrink : {false, true}) {
        SCOPED_TRACE(shrink);
        auto* stack = new WrappingHStack(6);
        auto* small = new QWidget;
        small->setFixedSize(40, 20);
        auto* wide = new Wide;
        wide->setMinimumWidth(120);
        stack->addWidget(small);
        stack->addWidget(wide);
        stack->flowLayout()->setShrinkWideItems(shrink);
        EXPECT_EQ(stack->flowLayout()->minimumSize().width(), shrink ? 120 : 300);
        EXPECT_EQ(stack->flowLayout()->heightForWidth(200), 46);
        show(stack, 200);
        EXPECT_EQ(wide->geometry(), QRect(0, 26, shrink ? 200 : 300, 20));
        if (shrink) {
            stack->flowLayout()->setGeometry(QRect(0, 0, 100, 46));
            EXPECT_EQ(wide->width(), 120);
        }
    }
}

TEST_F(PortPickerFlowTest, FlowChipsReportTheClickedText) {
    auto* chips = show(new FlowChips({"a", "b"}));
    QSignalSpy clicked(chips, &FlowChips::chipClicked);
    const auto buttons = chips->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), "b");
}

} // namespace
} // namespace reelkit
