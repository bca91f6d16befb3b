#include "design/DSSideBySide.h"

#include <QBoxLayout>
#include <QResizeEvent>
#include <algorithm>

namespace reelkit {

DSSideBySide::DSSideBySide(int spacing, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    // The least width is ours to say (the widest child's), not the sum the
    // side-by-side layout would impose, or the row could never stack.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void DSSideBySide::addWidget(QWidget* child, int stretch) {
    m_layout->addWidget(child, stretch, Qt::AlignTop);
    updateGeometry();
}

bool DSSideBySide::isStacked() const {
    return m_layout->direction() == QBoxLayout::TopToBottom;
}

QSize DSSideBySide::minimumSizeHint() const {
    int widest = 0;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* child = m_layout->itemAt(i)->widget(); child && !child->isHidden())
            widest = std::max(widest, std::max(child->minimumSizeHint().width(),
                                               child->minimumWidth()));
    return {widest, m_layout->minimumSize().height()};
}

void DSSideBySide::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

int DSSideBySide::sideBySideWidth() const {
    int total = 0;
    int shown = 0;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* child = m_layout->itemAt(i)->widget();
        if (!child || child->isHidden()) continue;
        // Their natural widths, not their least: squeezed side by side,
        // labels would be shortened to a few letters that stacking keeps whole.
        total += std::max({child->sizeHint().width(), child->minimumSizeHint().width(),
                           child->minimumWidth()});
        ++shown;
    }
    return total + std::max(shown - 1, 0) * m_layout->spacing();
}

void DSSideBySide::arrange(int width) {
    const auto direction =
        width < sideBySideWidth() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (direction == m_layout->direction()) return;
    m_layout->setDirection(direction);
    // The height changes with the direction.
    updateGeometry();
}

} // namespace reelkit
