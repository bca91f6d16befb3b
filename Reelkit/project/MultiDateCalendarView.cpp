#include "project/MultiDateCalendarView.h"

#include <QBoxLayout>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>
#include <QStylePainter>

#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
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
    button->setAccessibleName(tip);
    return button;
}

} // namespace

/// The six rows of day buttons, drawn in one widget.
class MultiDateCalendarView::DayGrid : public QWidget {
public:
    explicit DayGrid(MultiDateCalendarView& calendar)
        : QWidget(&calendar)
        , m_calendar(calendar) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(rows * rowHeight);
    }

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
        if (pressed && pressed == indexAt(event->position().toPoint()))
            m_calendar.toggle(*pressed);
    }

private:
    MultiDateCalendarView& m_calendar;
    std::optional<std::size_t> m_pressed;
};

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
