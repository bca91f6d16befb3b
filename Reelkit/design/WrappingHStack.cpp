/*
 * Fills a widget with children that wrap in a FlowLayout, and builds on it a row of text chips
 * whose clicks are passed on as one signal.
 */
#include "design/WrappingHStack.h"

#include "design/DSStatePill.h"
#include "design/FlowLayout.h"

namespace reelkit {

WrappingHStack::WrappingHStack(double spacing, QWidget* parent)
    : QWidget(parent)
    , m_layout(new FlowLayout(spacing, this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingHStack::addWidget(QWidget* child) {
    m_layout->addWidget(child);
}

void WrappingHStack::clear() {
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted, the widget first while the
        // item can still reach it.
        delete item->widget();
        delete item;
    }
}

FlowChips::FlowChips(const QStringList& items, QWidget* parent)
    : WrappingHStack(6, parent) {
    setItems(items);
}

void FlowChips::setItems(const QStringList& items) {
    m_items = items;
    WrappingHStack::setItems(
        std::vector<QString>(items.begin(), items.end()), [this](const QString& text) {
            auto* chip = new DSChip(text, this);
            // The text is captured by value because the vector it refers to is gone before a
            // click.
            connect(chip, &DSChip::clicked, this, [this, text] { Q_EMIT chipClicked(text); });
            return chip;
        });
}

} // namespace reelkit
