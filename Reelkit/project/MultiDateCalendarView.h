#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <set>

#include "project/MultiDateCalendar.h"
#include "project/ProjectCalendar.h"

class QAbstractButton;
class QLabel;

namespace reelkit {

/// A compact month on which separate days are picked, in any number and
/// order. It owns no days: the caller sets the selection and hears of each
/// click through selectionEdited. It keeps only the month it shows, which
/// the two arrows alone change.
class MultiDateCalendarView : public QWidget {
    Q_OBJECT

public:
    using Day = std::chrono::year_month_day;
    using Selection = std::set<Day>;

    /// One day of the six-week grid as it is drawn.
    struct Cell {
        Day day;
        bool inShownMonth = false;
        bool selected = false;
        bool today = false;
    };

    /// @param calendar first weekday and today.
    /// @param shownMonth the month shown first.
    /// @param dayFontSize size of the day numbers, device-independent pixels.
    MultiDateCalendarView(ProjectCalendar calendar, std::chrono::year_month shownMonth,
                          double dayFontSize, QWidget* parent = nullptr);

    const Selection& selection() const { return m_selection; }
    /// Silent; redraws only when the days differ.
    void setSelection(const Selection& selection);

    std::chrono::year_month shownMonth() const { return m_month; }
    /// The month's full name in the user's language and the year ("March 2026").
    QString monthTitle() const;
    /// The short weekday names, starting with the calendar's first weekday.
    QStringList weekdayNames() const;
    /// The 42 days shown, row by row.
    std::array<Cell, MultiDateCalendar::gridSize> cells() const;
    /// Where cell `index` is, relative to this widget.
    QRect cellRect(std::size_t index) const;

    QAbstractButton* previousButton() const { return m_previous; }
    QAbstractButton* nextButton() const { return m_next; }

    /// The day cells, one keyboard stop with a day of its own.
    class DayGrid;
    QWidget* dayGrid() const;

Q_SIGNALS:
    /// The user clicked a day; `selection` is the whole new set.
    void selectionEdited(const reelkit::MultiDateCalendarView::Selection& selection);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void shiftMonth(int by);
    void toggle(std::size_t index);
    void refreshHeader();

    ProjectCalendar m_calendar;
    std::chrono::year_month m_month;
    double m_dayFontSize;
    Selection m_selection;
    QAbstractButton* m_previous;
    QAbstractButton* m_next;
    QLabel* m_title;
    DayGrid* m_grid;
};

} // namespace reelkit
