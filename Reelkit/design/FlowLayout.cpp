#include "design/FlowLayout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace reelkit {

QSizeF FlowArrangement::sizeFor(double proposedWidth) const {
    const double width = std::isfinite(proposedWidth) ? proposedWidth : endX;
    return {width, height};
}

FlowArrangement arrangeFlow(const std::vector<QSizeF>& sizes, double spacing, double limit) {
    FlowArrangement result;
    result.positions.reserve(sizes.size());
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const QSizeF& size : sizes) {
        // Strictly greater: a child ending exactly at the limit stays.
        if (x > 0 && x + size.width() > limit) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.emplace_back(x, y);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    result.height = y + rowHeight;
    result.endX = x;
    return result;
}

FlowLayout::FlowLayout(double spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : m_items)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.push_back(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

std::vector<QLayoutItem*> FlowLayout::shownItems() const {
    // Hidden children take no place, nor the spacing beside them.
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty()) shown.push_back(item);
    return shown;
}

std::vector<QSizeF> FlowLayout::idealSizes(double limit) const {
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : shownItems()) {
        QSizeF size = item->sizeHint();
        if (m_shrinkWide && size.width() > limit)
            size.setWidth(std::max(limit, static_cast<double>(item->minimumSize().width())));
        sizes.push_back(size);
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const double inner = width - margins.left() - margins.right();
    const auto flow = arrangeFlow(idealSizes(inner), m_spacing, inner);
    return static_cast<int>(std::ceil(flow.height)) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF size =
        arrangeFlow(idealSizes(), m_spacing).sizeFor(std::numeric_limits<double>::infinity());
    return QSize(static_cast<int>(std::ceil(size.width())),
                 static_cast<int>(std::ceil(size.height()))) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest child; heightForWidth gives the height.
    QSize size;
    for (QLayoutItem* item : shownItems())
        size = size.expandedTo(m_shrinkWide ? QSize(item->minimumSize().width(), item->sizeHint().height())
                                            : item->sizeHint());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const auto items = shownItems();
    const auto sizes = idealSizes(inner.width());
    const auto flow = arrangeFlow(sizes, m_spacing, inner.width());
    // A row is the children that share a top.
    std::vector<double> rowHeights(items.size(), 0);
    for (std::size_t first = 0; first < items.size();) {
        std::size_t end = first;
        double height = 0;
        while (end < items.size() && flow.positions[end].y() == flow.positions[first].y())
            height = std::max(height, sizes[end++].height());
        std::fill(rowHeights.begin() + static_cast<std::ptrdiff_t>(first),
                  rowHeights.begin() + static_cast<std::ptrdiff_t>(end), height);
        first = end;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        QPointF at = flow.positions[i] + QPointF(inner.topLeft());
        if (m_centredRows) at.ry() += std::floor((rowHeights[i] - sizes[i].height()) / 2);
        items[i]->setGeometry(QRect(
            QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y()))),
            sizes[i].toSize()));
    }
}

} // namespace reelkit
