/*
 * Builds a grid of label pairs from a list of items, one row per item. setItems() throws away the
 * old labels and makes new ones, while the kept items decide whether the size hints are zero.
 */
#include "design/DSKV.h"

#include <QGridLayout>
#include <QLabel>

#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

const QColor& colorOf(DSKVItem::Emphasis emphasis) {
    switch (emphasis) {
    case DSKVItem::Emphasis::accent:
        return DS::Color::accent();
    case DSKVItem::Emphasis::muted:
        return DS::Color::text3();
    case DSKVItem::Emphasis::ok:
        return DS::Color::ok();
    case DSKVItem::Emphasis::normal:
        break;
    }
    return DS::Color::text1();
}

} // namespace

DSKV::DSKV(std::vector<DSKVItem> items, QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this)) {
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(4);
    // The value column takes the spare width, so the keys stay as narrow as the longest one.
    m_grid->setColumnStretch(1, 1);
    setItems(std::move(items));
}

QSize DSKV::sizeHint() const {
    return m_items.empty() ? QSize(0, 0) : QWidget::sizeHint();
}

QSize DSKV::minimumSizeHint() const {
    return m_items.empty() ? QSize(0, 0) : QWidget::minimumSizeHint();
}

void DSKV::setItems(std::vector<DSKVItem> items) {
    // takeAt() only takes the item out of the layout; the label remains a child of this widget and
    // has to be deleted separately.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_items = std::move(items);
    int row = 0;
    for (const auto& item : m_items) {
        auto* key = DS::makeLabel(item.key, DS::Font::system(12.5), DS::Color::text3(), this);
        auto* value = DS::makeLabel(item.value, DS::Font::mono(), colorOf(item.emphasis), this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Selectable, the value is a stop of its own: a reader says its key
        // with it, and what a dash stands for ("Last command: none", not
        // "—" after "—").
        const bool dash = item.value.trimmed() == QStringLiteral("\u2014") || item.value.trimmed() == QStringLiteral("-");
        // Key "Last command" with value "—" is named "Last command: none", while the label still
        // shows the dash.
        DS::setAccessibleName(value, item.key + QStringLiteral(": ") + (dash ? QStringLiteral("none") : item.value));
        m_grid->addWidget(key, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    // The size hints switch to or from zero with m_items, so the parent layout has to ask again.
    updateGeometry();
}

} // namespace reelkit
