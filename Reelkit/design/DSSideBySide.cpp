#include "design/DSSideBySide.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSplitter>
#include <algorithm>
#include <utility>
#include <vector>

#include "design/DSTokens.h"

namespace reelkit {
namespace {

constexpr const char* columnWidthProperty = "dsColumnWidth";

int columnWidth(const QWidget* child) {
    return child->property(columnWidthProperty).toInt();
}

} // namespace

DSSideBySide::DSSideBySide(int spacing, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    // The least width is ours to say (the widest child's), not the sum the
    // side-by-side layout would impose, or the row could never stack.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void DSSideBySide::addWidget(QWidget* child, int stretch, int width) {
    child->setProperty(columnWidthProperty, width);
    m_layout->addWidget(child, stretch, columnAlignment());
    applyColumnWidths();
    updateGeometry();
}

void DSSideBySide::setStackBelow(int width) {
    m_stackBelow = std::max(width, 0);
    arrange(contentsRect().width());
}

Qt::Alignment DSSideBySide::columnAlignment() const {
    if (m_fillHeight) return {};
    return m_centred ? Qt::AlignVCenter : Qt::AlignTop;
}

void DSSideBySide::setFillHeight(bool fill) {
    m_fillHeight = fill;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* child = m_layout->itemAt(i)->widget())
            m_layout->setAlignment(child, columnAlignment());
}

void DSSideBySide::setCentred(bool centred) {
    m_centred = centred;
    setFillHeight(m_fillHeight);
}

void DSSideBySide::setRules(bool rules) {
    m_rules = rules;
    if (rules) m_layout->setSpacing(std::max(m_layout->spacing(), 1));
    update();
}

bool DSSideBySide::isStacked() const {
    return m_layout->direction() == QBoxLayout::TopToBottom;
}

QSize DSSideBySide::minimumSizeHint() const {
    int widest = 0;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* child = m_layout->itemAt(i)->widget();
        if (!child || child->isHidden()) continue;
        // A column's side-by-side width does not hold once stacked.
        const int least = columnWidth(child) > 0
                              ? child->minimumSizeHint().width()
                              : std::max(child->minimumSizeHint().width(), child->minimumWidth());
        widest = std::max(widest, least);
    }
    const QMargins margins = contentsMargins();
    return {widest + margins.left() + margins.right(), m_layout->totalMinimumSize().height()};
}

bool DSSideBySide::event(QEvent* event) {
    // Columns shown, hidden or grown change the width they need.
    if (event->type() == QEvent::LayoutRequest) arrange(contentsRect().width());
    return QWidget::event(event);
}

void DSSideBySide::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(contentsRect().width());
}

void DSSideBySide::paintEvent(QPaintEvent*) {
    if (!m_rules) return;
    QPainter painter(this);
    const QWidget* previous = nullptr;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* child = m_layout->itemAt(i)->widget();
        if (!child || child->isHidden()) continue;
        if (previous) {
            // In the middle of the gap between two neighbours.
            if (isStacked()) {
                const int y = (previous->geometry().bottom() + 1 + child->y()) / 2;
                painter.fillRect(QRect(0, y, width(), 1), DS::Color::border1());
            } else {
                const int x = (previous->geometry().right() + 1 + child->x()) / 2;
                painter.fillRect(QRect(x, 0, 1, height()), DS::Color::border1());
            }
        }
        previous = child;
    }
}

int DSSideBySide::sideBySideWidth() const {
    if (m_stackBelow > 0) return m_stackBelow;
    // Side by side, columns without stretch keep their natural widths and
    // the stretched ones share the rest by their factors; every column must
    // get at least its natural width. Natural, not least: squeezed side by
    // side, labels would be shortened to a few letters that stacking keeps
    // whole.
    int fixed = 0;
    int stretchTotal = 0;
    int shown = 0;
    std::vector<std::pair<int, int>> stretched; // natural width, stretch
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* child = m_layout->itemAt(i)->widget();
        if (!child || child->isHidden()) continue;
        const int natural =
            columnWidth(child) > 0
                ? columnWidth(child)
                : std::max({child->sizeHint().width(), child->minimumSizeHint().width(),
                            child->minimumWidth()});
        const int stretch = m_layout->stretch(i);
        if (stretch > 0) {
            stretched.emplace_back(natural, stretch);
            stretchTotal += stretch;
        } else {
            fixed += natural;
        }
        ++shown;
    }
    int shared = 0;
    for (const auto& [natural, stretch] : stretched)
        shared = std::max(shared, (natural * stretchTotal + stretch - 1) / stretch);
    return fixed + shared + std::max(shown - 1, 0) * m_layout->spacing();
}

void DSSideBySide::arrange(int width) {
    const auto direction =
        width < sideBySideWidth() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (direction == m_layout->direction()) return;
    m_layout->setDirection(direction);
    applyColumnWidths();
    // The height changes with the direction.
    updateGeometry();
    update();
    emit stackedChanged(isStacked());
}

void DSSideBySide::applyColumnWidths() {
    const bool stacked = isStacked();
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* child = m_layout->itemAt(i)->widget();
        if (!child) continue;
        const int width = columnWidth(child);
        if (width <= 0) continue;
        if (stacked) {
            child->setMinimumWidth(0);
            child->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            child->setFixedWidth(width);
        }
    }
}

namespace {

class SplitterStacking final : public QObject {
public:
    SplitterStacking(QSplitter* splitter, int width, std::function<void(bool)> onChange)
        : QObject(splitter)
        , m_splitter(splitter)
        , m_width(width)
        , m_onChange(std::move(onChange)) {
        splitter->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) arrange(m_splitter->width());
        return false;
    }

    void arrange(int width) {
        const auto orientation = width < m_width ? Qt::Vertical : Qt::Horizontal;
        if (orientation == m_splitter->orientation()) return;
        const bool stacked = orientation == Qt::Vertical;
        // Free the side-by-side widths first, so the stacked panes may take
        // the full width.
        if (stacked && m_onChange) m_onChange(true);
        m_splitter->setOrientation(orientation);
        if (!stacked && m_onChange) m_onChange(false);
    }

private:
    QSplitter* m_splitter;
    int m_width;
    std::function<void(bool)> m_onChange;
};

} // namespace

void stackSplitterBelow(QSplitter* splitter, int width, std::function<void(bool)> onChange) {
    auto* stacking = new SplitterStacking(splitter, width, std::move(onChange));
    stacking->arrange(splitter->width());
}

} // namespace reelkit
