// The shoot-day calendar offscreen: its grid for every weekday a month can
// start on, under both first-weekday settings, and picking days by click.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "design/DSStyle.h"
#include "design/DSTokens.h"
#include "project/MultiDateCalendarView.h"

namespace reelkit {
namespace {

using namespace std::chrono;
using Selection = MultiDateCalendarView::Selection;

class MultiDateCalendarViewTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        DS::applyTheme(*qApp);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    static void TearDownTestSuite() { QLocale::setDefault(QLocale::c()); }

    year_month_day today = 2026y / March / 13;
    std::unique_ptr<QWidget> host;

    MultiDateCalendarView* show(year_month month, weekday first = Sunday) {
        ProjectCalendar calendar;
        calendar.firstWeekday = first;
        calendar.today = [this] { return today; };
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        auto* view = new MultiDateCalendarView(calendar, month, 13);
        view->setFixedWidth(280);
        layout->addWidget(view);
        layout->addStretch(1);
        host->resize(320, 360);
        host->show();
        QApplication::processEvents();
        return view;
    }

    /// A click on a day, delivered where the window would deliver it.
    static void click(MultiDateCalendarView* view, std::size_t cell) {
        const QPoint point = view->cellRect(cell).center();
        QWidget* target = view->childAt(point);
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(view, point));
    }

    static std::size_t indexOf(MultiDateCalendarView* view, year_month_day day) {
        const auto cells = view->cells();
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].day == day) return i;
        ADD_FAILURE() << "day not shown";
        return 0;
    }
};

TEST_F(MultiDateCalendarViewTest, AMonthStartingOnEachWeekdayFillsSixWeeksFromTheFirstWeekday) {
    // The 1st of these 2026 months falls on Sunday, Monday, ... Saturday.
    const struct {
        year_month month;
        unsigned length;
        std::size_t leadSundayFirst;
        std::size_t leadMondayFirst;
    } cases[] = {
        {2026y / February, 28, 0, 6}, {2026y / June, 30, 1, 0},   {2026y / September, 30, 2, 1},
        {2026y / April, 30, 3, 2},    {2026y / January, 31, 4, 3}, {2026y / May, 31, 5, 4},
        {2026y / August, 31, 6, 5},
    };
    for (const auto& m : cases) {
        for (const weekday first : {Sunday, Monday}) {
            SCOPED_TRACE(::testing::Message()
                         << int(m.month.year()) << "-" << unsigned(m.month.month()) << " from "
                         << first.c_encoding());
            auto* view = show(m.month, first);
            const auto cells = view->cells();
            const std::size_t lead = first == Sunday ? m.leadSundayFirst : m.leadMondayFirst;
            EXPECT_EQ(cells[lead].day, m.month / 1);
            EXPECT_EQ(cells[lead + m.length - 1].day, year_month_day(m.month / last));
            for (std::size_t i = 0; i < cells.size(); ++i) {
                EXPECT_EQ(cells[i].inShownMonth, i >= lead && i < lead + m.length) << i;
                EXPECT_EQ(weekday(sys_days(cells[i].day)), first + days(i % 7)) << i;
                if (i > 0) {
                    EXPECT_EQ(sys_days(cells[i].day), sys_days(cells[i - 1].day) + days(1));
                }
            }
            if (lead > 0) {
                EXPECT_EQ(cells[lead - 1].day, year_month_day((m.month - months(1)) / last));
            }
            EXPECT_EQ(cells.back().day,
                      year_month_day(sys_days(m.month / 1) + days(41 - lead)));
        }
    }
}

TEST_F(MultiDateCalendarViewTest, TheWeekdayRowAndTitleFollowTheCalendarAndLocale) {
    auto* sunday = show(2026y / March, Sunday);
    EXPECT_EQ(sunday->weekdayNames(),
              (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(sunday->monthTitle(), "March 2026");
    auto* monday = show(2026y / March, Monday);
    EXPECT_EQ(monday->weekdayNames(),
              (QStringList{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
}

TEST_F(MultiDateCalendarViewTest, TheArrowsAloneMoveTheMonth) {
    auto* view = show(2026y / January);
    EXPECT_EQ(view->previousButton()->toolTip(), "Previous month");
    EXPECT_EQ(view->nextButton()->toolTip(), "Next month");

    view->nextButton()->click();
    EXPECT_EQ(view->shownMonth(), 2026y / February);
    EXPECT_EQ(view->monthTitle(), "February 2026");
    view->previousButton()->click();
    view->previousButton()->click();
    EXPECT_EQ(view->shownMonth(), 2025y / December);

    // A selection set or clicked anywhere leaves the month where it is.
    view->setSelection({2026y / July / 4});
    click(view, 10);
    EXPECT_EQ(view->shownMonth(), 2025y / December);
}

// The arrows are their icons alone, pressed or not; only the keyboard's
// focus draws a frame round one.
TEST_F(MultiDateCalendarViewTest, TheArrowsShowAFrameOnlyForTheKeyboardFocus) {
    auto* view = show(2026y / March);
    auto* next = static_cast<QPushButton*>(view->nextButton());
    const auto picture = [next] {
        QImage image(next->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        next->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    const QImage idle = picture();
    // Black round the icon: no face of its own.
    EXPECT_EQ(idle.pixelColor(1, 1), QColor(Qt::black));
    EXPECT_EQ(idle.pixelColor(next->width() / 2, next->height() - 2), QColor(Qt::black));

    next->setDown(true);
    EXPECT_EQ(picture(), idle);
    next->setDown(false);

    QApplication::setActiveWindow(host.get());
    next->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(picture(), idle);
    host->setAttribute(Qt::WA_KeyboardFocusChange);
    next->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(next->hasFocus());
    EXPECT_NE(picture(), idle);
}

TEST_F(MultiDateCalendarViewTest, ClickingADayAddsItAndClickingAgainRemovesIt) {
    auto* view = show(2026y / March);
    QSignalSpy edited(view, &MultiDateCalendarView::selectionEdited);
    view->setSelection({2026y / March / 2});
    EXPECT_EQ(edited.count(), 0);

    const std::size_t tenth = indexOf(view, 2026y / March / 10);
    click(view, tenth);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.last().at(0).value<Selection>(),
              (Selection{2026y / March / 2, 2026y / March / 10}));
    EXPECT_TRUE(view->cells()[tenth].selected);

    click(view, indexOf(view, 2026y / March / 2));
    EXPECT_EQ(view->selection(), Selection{2026y / March / 10});
    click(view, tenth);
    EXPECT_TRUE(view->selection().empty());
    EXPECT_EQ(edited.count(), 3);
}

TEST_F(MultiDateCalendarViewTest, ADimmedDayOfTheNextMonthCanBePickedWithoutLeavingTheMonth) {
    // February 2026 begins on a Sunday, so its grid ends with two weeks of March.
    auto* view = show(2026y / February);
    const std::size_t index = indexOf(view, 2026y / March / 5);
    EXPECT_FALSE(view->cells()[index].inShownMonth);
    click(view, index);
    EXPECT_EQ(view->selection(), Selection{2026y / March / 5});
    EXPECT_EQ(view->shownMonth(), 2026y / February);

    view->nextButton()->click();
    const auto march = view->cells()[indexOf(view, 2026y / March / 5)];
    EXPECT_TRUE(march.selected);
    EXPECT_TRUE(march.inShownMonth);
}

// From the keyboard the days are one stop with a day of their own: the
// arrows move it within the grid, Page Up and Page Down turn the month as
// the arrows above do, Space and Return pick and unpick it. A screen reader
// hears the grid as a list of days and the keyboard's day as its focused
// item, picked or not.
TEST_F(MultiDateCalendarViewTest, DaysAreMovedToAndPickedFromTheKeyboard) {
    auto* view = show(2026y / March);
    view->setSelection({2026y / March / 10});
    QSignalSpy edited(view, &MultiDateCalendarView::selectionEdited);
    QApplication::setActiveWindow(host.get());
    QWidget* grid = view->dayGrid();
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid->hasFocus());
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::List);
    const auto longDate = [](year_month_day day) {
        return QLocale().toString(QDate(int(day.year()), int(unsigned(day.month())), int(unsigned(day.day()))),
                                  QLocale::LongFormat);
    };

    struct Step {
        Qt::Key key;
        year_month_day day; // where the keyboard is after the key
        year_month month;   // the month shown
        Selection picked;
    };
    const Selection tenth{2026y / March / 10};
    // The first picked day of the month is where the keyboard starts.
    const Step steps[] = {
        {Qt::Key_Right, 2026y / March / 11, 2026y / March, tenth},
        {Qt::Key_Down, 2026y / March / 18, 2026y / March, tenth},
        {Qt::Key_Space, 2026y / March / 18, 2026y / March, {2026y / March / 10, 2026y / March / 18}},
        {Qt::Key_Up, 2026y / March / 11, 2026y / March, {2026y / March / 10, 2026y / March / 18}},
        {Qt::Key_Left, 2026y / March / 10, 2026y / March, {2026y / March / 10, 2026y / March / 18}},
        {Qt::Key_Return, 2026y / March / 10, 2026y / March, {2026y / March / 18}},
        // The grid's first cell (1 March is a Sunday) is as far as Up and Left go.
        {Qt::Key_Up, 2026y / March / 3, 2026y / March, {2026y / March / 18}},
        {Qt::Key_Up, 2026y / March / 3, 2026y / March, {2026y / March / 18}},
        {Qt::Key_Left, 2026y / March / 2, 2026y / March, {2026y / March / 18}},
        {Qt::Key_Left, 2026y / March / 1, 2026y / March, {2026y / March / 18}},
        {Qt::Key_Left, 2026y / March / 1, 2026y / March, {2026y / March / 18}},
        // A month is turned with its day kept, or its last day.
        {Qt::Key_PageUp, 2026y / February / 1, 2026y / February, {2026y / March / 18}},
        {Qt::Key_Enter, 2026y / February / 1, 2026y / February, {2026y / February / 1, 2026y / March / 18}},
        {Qt::Key_PageDown, 2026y / March / 1, 2026y / March, {2026y / February / 1, 2026y / March / 18}},
        {Qt::Key_End, 2026y / March / 1, 2026y / March, {2026y / February / 1, 2026y / March / 18}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        QTest::keyClick(grid, step.key);
        QAccessibleInterface* day = face->focusChild();
        ASSERT_TRUE(day);
        EXPECT_EQ(day->role(), QAccessible::ListItem);
        EXPECT_EQ(day->text(QAccessible::Name), longDate(step.day));
        EXPECT_TRUE(day->state().focused);
        EXPECT_EQ(bool(day->state().selected), step.picked.contains(step.day));
        EXPECT_EQ(view->shownMonth(), step.month);
        EXPECT_EQ(view->selection(), step.picked);
        EXPECT_TRUE(face->text(QAccessible::Name).endsWith(view->monthTitle()));
    }
    EXPECT_EQ(edited.count(), 3);

    // From the 31st, Page Up turns to February's last day.
    for (int i = 0; i < 4; ++i) QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    ASSERT_EQ(face->focusChild()->text(QAccessible::Name), longDate(2026y / March / 31));
    QTest::keyClick(grid, Qt::Key_PageUp);
    EXPECT_EQ(face->focusChild()->text(QAccessible::Name), longDate(2026y / February / 28));
}

// After a click on a day the keys that follow belong to the calendar: they
// move from the clicked day instead of scrolling the page around it.
TEST_F(MultiDateCalendarViewTest, AClickedDayTakesTheKeyboardFromThere) {
    auto* view = show(2026y / March);
    QApplication::setActiveWindow(host.get());
    view->previousButton()->setFocus(Qt::TabFocusReason);
    QWidget* grid = view->dayGrid();
    ASSERT_FALSE(grid->hasFocus());
    click(view, indexOf(view, 2026y / March / 20));
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(view->selection(), Selection{2026y / March / 20});

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(face);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(view->selection(), (Selection{2026y / March / 20, 2026y / March / 27}));
    ASSERT_TRUE(face->focusChild());
    EXPECT_EQ(face->focusChild()->text(QAccessible::Name),
              QLocale().toString(QDate(2026, 3, 27), QLocale::LongFormat));
}

TEST_F(MultiDateCalendarViewTest, TodayIsMarkedSoftlyUntilItIsSelected) {
    auto* view = show(2026y / March);
    const std::size_t index = indexOf(view, today);
    const QPoint corner = view->cellRect(index).topLeft() + QPoint(4, 4);

    EXPECT_TRUE(view->cells()[index].today);
    QImage image = view->grab().toImage();
    // The soft accent over the calendar's panel.
    const QColor soft = image.pixelColor(corner);
    EXPECT_GT(soft.red(), soft.blue());
    EXPECT_NE(soft.rgb(), DS::Color::accent().rgb());

    click(view, index);
    image = view->grab().toImage();
    EXPECT_EQ(image.pixelColor(corner).rgb(), DS::Color::accent().rgb());
    // An ordinary day shows the panel.
    const QPoint plain = view->cellRect(indexOf(view, 2026y / March / 20)).topLeft() + QPoint(4, 4);
    EXPECT_EQ(image.pixelColor(plain).rgb(), DS::Color::panel().rgb());
}

} // namespace
} // namespace reelkit
