#include "multi_ping/views/MultiPingAdaptiveGrid.h"

#include <QWidget>

#include <algorithm>

namespace reelkit {

MultiPingAdaptiveGrid::Fit MultiPingAdaptiveGrid::fit(const Columns& columns, int available) {
    const int minimum = std::max(1, columns.minimum);
    const int count = std::max(1, (available + columns.spacing) / (minimum + columns.spacing));
    const int shared = (available - columns.spacing * (count - 1)) / count;
    return {count, std::clamp(shared, minimum, std::max(minimum, columns.maximum))};
}

MultiPingAdaptiveGrid::MultiPingAdaptiveGrid(Columns columns, QWidget* parent)
    : QLayout(parent), m_columns(columns) {
    setContentsMargins(0, 0, 0, 0);
}

MultiPingAdaptiveGrid::~MultiPingAdaptiveGrid() {
    for (auto* item : m_items)
        delete item;
}

void MultiPingAdaptiveGrid::addItem(QLayoutItem* item) {
    m_items.push_back(item);
}

QLayoutItem* MultiPingAdaptiveGrid::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* MultiPingAdaptiveGrid::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    auto* item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int MultiPingAdaptiveGrid::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize MultiPingAdaptiveGrid::sizeHint() const {
    const int width = m_columns.minimum;
    return {width, heightForWidth(width)};
}

QSize MultiPingAdaptiveGrid::minimumSize() const {
    return {m_columns.minimum, 0};
}

void MultiPingAdaptiveGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int MultiPingAdaptiveGrid::arrange(const QRect& rect, bool apply) const {
    const auto [columns, width] = fit(m_columns, rect.width());
    int column = 0;
    int y = rect.top();
    int rowHeight = 0;
    bool any = false;
    for (auto* item : m_items) {
        if (item->isEmpty()) continue;
        any = true;
        const QSize hint = item->sizeHint();
        const int cellWidth = std::min(width, std::max(item->maximumSize().width(), 0));
        const int height = item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : hint.height();
        if (apply)
            item->setGeometry(QRect(rect.left() + column * (width + m_columns.spacing), y,
                                    cellWidth, height));
        rowHeight = std::max(rowHeight, height);
        if (++column == columns) {
            column = 0;
            y += rowHeight + m_columns.rowSpacing;
            rowHeight = 0;
        }
    }
    if (!any) return 0;
    if (column == 0) y -= m_columns.rowSpacing;
    else y += rowHeight;
    return y - rect.top();
}

} // namespace reelkit
