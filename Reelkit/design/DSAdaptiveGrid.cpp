/*
 * Places layout items in rows of equal columns whose number and width follow the available width.
 * fit() does the arithmetic, effectiveColumns() first raises the minimum width to what the items
 * ask, and arrange() walks the items with both results. Measuring and placing share arrange(),
 * told apart by its `apply` flag, so the height reported for a width is the one setGeometry() then
 * uses.
 */
#include "design/DSAdaptiveGrid.h"

#include <QWidget>

#include <algorithm>

namespace reelkit {

DSAdaptiveGrid::Fit DSAdaptiveGrid::fit(const Columns& columns, int available) {
    const int minimum = std::max(1, columns.minimum);
    // n columns need n * minimum + (n - 1) * spacing, hence the spacing added on both sides. With
    // 450 available, minimum 100 and spacing 10 this is 460 / 110 = 4 columns, each (450 - 30) / 4
    // = 105 wide.
    int count = std::max(1, (available + columns.spacing) / (minimum + columns.spacing));
    if (columns.maxCount > 0) count = std::min(count, columns.maxCount);
    const int shared = (available - columns.spacing * (count - 1)) / count;
    // The inner max keeps the bounds in order, which std::clamp requires. A single column stays at
    // the minimum even when less is available.
    return {count, std::clamp(shared, minimum, std::max(minimum, columns.maximum))};
}

DSAdaptiveGrid::DSAdaptiveGrid(Columns columns, QWidget* parent)
    : QLayout(parent)
    , m_columns(columns) {
    setContentsMargins(0, 0, 0, 0);
}

DSAdaptiveGrid::~DSAdaptiveGrid() {
    for (auto* item : m_items)
        delete item;
}

void DSAdaptiveGrid::addItem(QLayoutItem* item) {
    m_items.push_back(item);
}

QLayoutItem* DSAdaptiveGrid::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* DSAdaptiveGrid::takeAt(int index) {
    // Null past the end lets callers loop on takeAt(0); a taken item belongs to the caller.
    if (index < 0 || index >= count()) return nullptr;
    auto* item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int DSAdaptiveGrid::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return arrange(QRect(0, 0, width - margins.left() - margins.right(), 0), false) +
           margins.top() + margins.bottom();
}

DSAdaptiveGrid::Columns DSAdaptiveGrid::effectiveColumns() const {
    Columns columns = m_columns;
    for (auto* item : m_items) {
        if (item->isEmpty()) continue;
        // A spanning widget must not widen every column, so its hint is left out.
        if (const auto* widget = item->widget();
            widget && widget->property("growsAcrossColumns").toBool())
            continue;
        columns.minimum =
            std::max(columns.minimum, std::min(item->sizeHint().width(), columns.maximum));
    }
    return columns;
}

QSize DSAdaptiveGrid::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int width = effectiveColumns().minimum + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize DSAdaptiveGrid::minimumSize() const {
    const QMargins margins = contentsMargins();
    return {effectiveColumns().minimum + margins.left() + margins.right(), 0};
}

void DSAdaptiveGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int DSAdaptiveGrid::arrange(const QRect& rect, bool apply) const {
    const Columns spec = effectiveColumns();
    const auto [columns, width] = fit(spec, rect.width());
    int column = 0;
    int y = rect.top();
    int rowHeight = 0;
    bool any = false;
    for (auto* item : m_items) {
        if (item->isEmpty()) continue;
        any = true;
        const QSize hint = item->sizeHint();
        int span = 1;
        if (const auto* widget = item->widget();
            widget && widget->property("growsAcrossColumns").toBool()) {
            // The fewest columns that hold it: s columns span s * width + (s - 1) * spacing.
            const int step = width + spec.spacing;
            // Rounds up: with width 105 and spacing 10 a hint of 230 gives (230 + 10 + 114) / 115
            // = 3, as two columns hold only 220.
            span = std::clamp((hint.width() + spec.spacing + step - 1) / step, 1, columns);
            if (column > 0 && column + span > columns) {
                column = 0;
                y += rowHeight + m_columns.rowSpacing;
                rowHeight = 0;
            }
        }
        const int spanWidth = span * width + (span - 1) * spec.spacing;
        const int cellWidth = std::min(spanWidth, std::max(item->maximumSize().width(), 0));
        const int height =
            item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : hint.height();
        if (apply)
            item->setGeometry(
                QRect(rect.left() + column * (width + spec.spacing), y, cellWidth, height));
        rowHeight = std::max(rowHeight, height);
        column += span - 1;
        if (++column >= columns) {
            column = 0;
            y += rowHeight + m_columns.rowSpacing;
            rowHeight = 0;
        }
    }
    // Without this the branch below would take a rowSpacing off an empty grid and return a
    // negative height.
    if (!any) return 0;
    // Column 0 means the last row was just closed, so its trailing rowSpacing is taken back; an
    // open row still has to add its height.
    if (column == 0)
        y -= m_columns.rowSpacing;
    else
        y += rowHeight;
    return y - rect.top();
}

} // namespace reelkit
