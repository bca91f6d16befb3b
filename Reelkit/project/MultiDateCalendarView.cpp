#include "project/MultiDateCalendarView.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyleOption>
#include <QStylePainter>

#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSLeafAccessible.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

using namespace std::chrono;

constexpr int columns = 7;
constexpr int rows = static_cast<int>(MultiDateCalendar::gridSize) / columns;
/// A day button is at least this high, with a point of margin all round.
constexpr int buttonHeight = 28;
constexpr int cellMargin = 1;
constexpr int rowHeight = buttonHeight + 2 * cellMargin;

/// A month arrow: its icon alone in every state, with the style's focus
/// frame round the whole button when the keyboard is on it.
class CalendarArrow final : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The icon and the four pixels a push button keeps beside it.
    QSize sizeHint() const override { return iconSize() + QSize(4, 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonLabel, option);
        DS::drawFocusFrame(painter, option, option.rect, *this);
    }
};

QPushButton* arrowButton(const QString& icon, const QString& tip, QWidget* parent) {
    auto* button = new CalendarArrow(parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(DS::icon(icon, 11, DS::Color::text2()));
    button->setIconSize(QSize(11, 11));
    button->setFixedSize(22, 22);
    button->setToolTip(tip);
    DS::setAccessibleName(button, tip);
    return button;
}

} // namespace

/// The six rows of day buttons, drawn in one widget. From the keyboard it
/// is one stop with a day of its own: the arrows move that day within the
/// grid, Page Up and Page Down turn the month as the arrows above do, and
/// Space or Return picks or unpicks it.
class MultiDateCalendarView::DayGrid : public QWidget {
public:
    explicit DayGrid(MultiDateCalendarView& calendar)
        : QWidget(&calendar)
        , m_calendar(calendar) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(rows * rowHeight);
        setFocusPolicy(Qt::TabFocus);
        setProperty("dsOwnFocus", true);
    }

    MultiDateCalendarView& calendar() const { return m_calendar; }

    /// The cell the keyboard is on: the day it was last moved to while that
    /// is in the grid, else the first picked day of the month shown, else
    /// today when shown, else the month's first day.
    std::size_t keyboardIndex() const {
        const auto cells = m_calendar.cells();
        const auto find = [&cells](auto&& test) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (test(cells[i])) return i;
            return std::nullopt;
        };
        if (m_keyboardDay)
            if (auto found = find([this](const Cell& cell) { return cell.day == *m_keyboardDay; })) return *found;
        if (auto found = find([](const Cell& cell) { return cell.inShownMonth && cell.selected; })) return *found;
        if (auto found = find([](const Cell& cell) { return cell.inShownMonth && cell.today; })) return *found;
        return find([](const Cell& cell) { return cell.inShownMonth; }).value_or(0);
    }

    /// The day of cell `index` as a reader says it: "Tuesday, 3 March 2026".
    QString dayName(std::size_t index) const {
        const Day day = m_calendar.cells().at(index).day;
        const QDate date(static_cast<int>(day.year()), static_cast<int>(unsigned(day.month())),
                         static_cast<int>(unsigned(day.day())));
        return QLocale().toString(date, QLocale::LongFormat);
    }

    /// Tells a reader where the keyboard is now.
    void announceKeyboardDay();

    QSize sizeHint() const override { return {columns * 10, rows * rowHeight}; }

    /// The button of cell `index`: its column's share of the width less the
    /// margin, so that neighbouring highlights stand two points apart.
    QRect buttonRect(std::size_t index) const {
        const int row = static_cast<int>(index) / columns;
        const int column = static_cast<int>(index) % columns;
        const int left = width() * column / columns;
        const int right = width() * (column + 1) / columns;
        return QRect(left, row * rowHeight, right - left, rowHeight)
            .marginsRemoved(QMargins(cellMargin, cellMargin, cellMargin, cellMargin));
    }

    std::optional<std::size_t> indexAt(QPoint point) const {
        for (std::size_t i = 0; i < MultiDateCalendar::gridSize; ++i)
            if (buttonRect(i).contains(point)) return i;
        return std::nullopt;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(DS::Font::system(m_calendar.m_dayFontSize));
        const auto cells = m_calendar.cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            const QRectF box = buttonRect(i);
            painter.setOpacity((cell.inShownMonth ? 1.0 : 0.45) * (m_pressed == i ? 0.7 : 1.0));
            QColor fill(Qt::transparent);
            if (cell.selected)
                fill = DS::Color::accent();
            else if (cell.today)
                fill = DS::Color::accentSoft();
            if (fill.alpha() > 0) {
                QPainterPath path;
                path.addRoundedRect(box, 4, 4);
                painter.fillPath(path, fill);
            }
            painter.setPen(cell.selected       ? DS::Color::accentText()
                           : cell.inShownMonth ? DS::Color::text1()
                                               : DS::Color::text3());
            painter.drawText(box, Qt::AlignCenter,
                             QString::number(static_cast<unsigned>(cell.day.day())));
        }
        // The keyboard's day: ringed in the accent, or in the accent's text
        // colour on a picked day, whose ground is the accent already.
        if (hasFocus()) {
            const std::size_t index = keyboardIndex();
            painter.setOpacity(1);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(cells[index].selected ? DS::Color::accentText() : DS::Color::accent(), 2));
            painter.drawRoundedRect(QRectF(buttonRect(index)).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->modifiers() & ~(Qt::KeypadModifier)) {
            QWidget::keyPressEvent(event);
            return;
        }
        const auto index = static_cast<int>(keyboardIndex());
        // Past the grid's edge the day stays where it is.
        const auto moveTo = [this](int to) {
            if (to < 0 || to >= static_cast<int>(MultiDateCalendar::gridSize)) return;
            m_keyboardDay = m_calendar.cells().at(static_cast<std::size_t>(to)).day;
            update();
            announceKeyboardDay();
        };
        switch (event->key()) {
        case Qt::Key_Left: moveTo(index - 1); break;
        case Qt::Key_Right: moveTo(index + 1); break;
        case Qt::Key_Up: moveTo(index - columns); break;
        case Qt::Key_Down: moveTo(index + columns); break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // The same day of the month turned to, or its last day.
            const Day from = m_calendar.cells().at(static_cast<std::size_t>(index)).day;
            m_calendar.shiftMonth(event->key() == Qt::Key_PageUp ? -1 : 1);
            const auto month = m_calendar.shownMonth();
            const Day last{month / std::chrono::last};
            m_keyboardDay = Day{month.year(), month.month(), std::min(from.day(), last.day())};
            update();
            announceKeyboardDay();
            break;
        }
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_keyboardDay = m_calendar.cells().at(static_cast<std::size_t>(index)).day;
            m_calendar.toggle(static_cast<std::size_t>(index));
            break;
        default: QWidget::keyPressEvent(event); return;
        }
        event->accept();
    }

    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
        announceKeyboardDay();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        m_pressed = indexAt(event->position().toPoint());
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        const auto pressed = std::exchange(m_pressed, std::nullopt);
        update();
        // A click is a press and a release on the same day.
        if (pressed && pressed == indexAt(event->position().toPoint())) {
            m_keyboardDay = m_calendar.cells().at(*pressed).day;
            // The keys that follow move from the clicked day, not the page.
            setFocus(Qt::MouseFocusReason);
            m_calendar.toggle(*pressed);
        }
    }

private:
    MultiDateCalendarView& m_calendar;
    std::optional<std::size_t> m_pressed;
    std::optional<Day> m_keyboardDay;
};

namespace {

using DayGrid = MultiDateCalendarView::DayGrid;

/// One day of the grid for a screen reader: its long date as the name,
/// picked as its selected state, focused where the keyboard is.
class CalendarDayAccessible final : public DSLeafAccessible {
public:
    CalendarDayAccessible(DayGrid* grid, std::size_t index)
        : m_grid(grid)
        , m_index(index) {}

    bool isValid() const override { return m_grid; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name && m_grid ? m_grid->dayName(m_index) : QString();
    }
    QRect rect() const override {
        if (!m_grid) return {};
        const QRect cell = m_grid->calendar().cellRect(m_index);
        return QRect(m_grid->calendar().mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!m_grid) return state;
        // Drawn by the grid: out of sight with it (a page not in view).
        state.invisible = !m_grid->isVisible();
        const auto cell = m_grid->calendar().cells().at(m_index);
        state.selectable = true;
        state.multiSelectable = true;
        state.selected = cell.selected;
        state.focusable = true;
        state.focused = m_grid->hasFocus() && m_grid->keyboardIndex() == m_index;
        return state;
    }

private:
    QPointer<DayGrid> m_grid;
    std::size_t m_index;
};

/// The grid for a screen reader: a list of its 42 days, named after the
/// calendar and the month shown, whose focused child is the keyboard's day.
class CalendarGridAccessible final : public QAccessibleWidget {
public:
    explicit CalendarGridAccessible(DayGrid* grid)
        : QAccessibleWidget(grid, QAccessible::List) {}
    ~CalendarGridAccessible() override {
        for (const auto id : m_children) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        QString name = grid()->calendar().accessibleName();
        if (name.isEmpty()) name = QStringLiteral("Days");
        return name + QStringLiteral(", ") + grid()->calendar().monthTitle();
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiSelectable = true;
        return state;
    }
    int childCount() const override { return static_cast<int>(MultiDateCalendar::gridSize); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (m_children.empty())
            for (std::size_t i = 0; i < MultiDateCalendar::gridSize; ++i)
                m_children.push_back(QAccessible::registerAccessibleInterface(new CalendarDayAccessible(grid(), i)));
        return QAccessible::accessibleInterface(m_children[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (QAccessible::accessibleInterface(m_children[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        return grid()->hasFocus() ? child(static_cast<int>(grid()->keyboardIndex())) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto index = grid()->indexAt(grid()->mapFromGlobal(QPoint(x, y)));
        return index ? child(static_cast<int>(*index)) : nullptr;
    }

private:
    DayGrid* grid() const { return static_cast<DayGrid*>(widget()); }
    mutable std::vector<QAccessible::Id> m_children;
};

QAccessibleInterface* calendarGridAccessibleFactory(const QString&, QObject* object) {
    if (auto* grid = dynamic_cast<DayGrid*>(object)) return new CalendarGridAccessible(grid);
    return nullptr;
}

} // namespace

void MultiDateCalendarView::DayGrid::announceKeyboardDay() {
    if (!hasFocus() || !QAccessible::isActive()) return;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(this);
    QAccessibleInterface* day = face ? face->focusChild() : nullptr;
    if (!day) return;
    QAccessibleEvent event(day, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

MultiDateCalendarView::MultiDateCalendarView(ProjectCalendar calendar, year_month shownMonth,
                                             double dayFontSize, QWidget* parent)
    : QWidget(parent)
    , m_calendar(std::move(calendar))
    , m_month(shownMonth)
    , m_dayFontSize(dayFontSize) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    m_previous = arrowButton(QStringLiteral("chevron.left"), QStringLiteral("Previous month"), this);
    m_next = arrowButton(QStringLiteral("chevron.right"), QStringLiteral("Next month"), this);
    m_title = DS::makeLabel({}, DS::Font::system(12.5, QFont::DemiBold), DS::Color::text1(), this);
    header->addWidget(m_previous);
    header->addStretch(1);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_next);
    column->addLayout(header);
    connect(m_previous, &QPushButton::clicked, this, [this] { shiftMonth(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { shiftMonth(1); });

    auto* weekdays = new QHBoxLayout;
    weekdays->setSpacing(0);
    QFont weekdayFont = DS::Font::system(10, QFont::DemiBold);
    weekdayFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    for (const QString& name : weekdayNames()) {
        QLabel* label = DS::makeLabel(name, weekdayFont, DS::Color::text3(), this);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        weekdays->addWidget(label, 1);
    }
    column->addLayout(weekdays);

    static const bool accessible = [] {
        QAccessible::installFactory(calendarGridAccessibleFactory);
        return true;
    }();
    (void)accessible;
    m_grid = new DayGrid(*this);
    column->addWidget(m_grid);
    refreshHeader();
}

void MultiDateCalendarView::setSelection(const Selection& selection) {
    if (selection == m_selection) return;
    m_selection = selection;
    m_grid->update();
}

QString MultiDateCalendarView::monthTitle() const {
    const QDate first(static_cast<int>(m_month.year()), static_cast<int>(unsigned(m_month.month())),
                      1);
    return QLocale().toString(first, QStringLiteral("MMMM yyyy"));
}

QStringList MultiDateCalendarView::weekdayNames() const {
    QStringList names;
    // Qt numbers the days from Monday (1) to Sunday (7), as ISO does.
    for (const weekday day : MultiDateCalendar::orderedWeekdays(m_calendar.firstWeekday))
        names << QLocale().standaloneDayName(static_cast<int>(day.iso_encoding()),
                                             QLocale::ShortFormat);
    return names;
}

std::array<MultiDateCalendarView::Cell, MultiDateCalendar::gridSize>
MultiDateCalendarView::cells() const {
    // Asked when drawn, so a page left open overnight moves its mark.
    const std::optional<Day> today =
        m_calendar.today ? std::optional(m_calendar.today()) : std::nullopt;
    const auto days = MultiDateCalendar::monthDays(m_month, m_calendar.firstWeekday);
    std::array<Cell, MultiDateCalendar::gridSize> result;
    for (std::size_t i = 0; i < days.size(); ++i)
        result[i] = {days[i], MultiDateCalendar::isInMonth(days[i], m_month),
                     m_selection.contains(days[i]), today == days[i]};
    return result;
}

QWidget* MultiDateCalendarView::dayGrid() const {
    return m_grid;
}

QRect MultiDateCalendarView::cellRect(std::size_t index) const {
    return m_grid->buttonRect(index).translated(m_grid->pos());
}

void MultiDateCalendarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(outline, DS::Color::panel());
    painter.setPen(QPen(DS::Color::border1(), 1));
    painter.drawPath(outline);
}

void MultiDateCalendarView::shiftMonth(int by) {
    const auto shifted = MultiDateCalendar::shiftMonth(m_month, by);
    if (!shifted.ok()) return;
    m_month = shifted;
    refreshHeader();
    m_grid->update();
}

void MultiDateCalendarView::toggle(std::size_t index) {
    const auto days = MultiDateCalendar::monthDays(m_month, m_calendar.firstWeekday);
    m_selection = MultiDateCalendar::toggled(m_selection, days.at(index));
    m_grid->update();
    Q_EMIT selectionEdited(m_selection);
}

void MultiDateCalendarView::refreshHeader() {
    m_title->setText(monthTitle());
}

} // namespace reelkit
