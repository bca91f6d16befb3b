#include "design/DSRow.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSpacerItem>

#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

DSRow::DSRow(const QString& label, int labelWidth, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(12);
    m_label = DS::makeLabel(label, DS::Font::system(12.5), DS::Color::text2(), this);
    m_label->setFixedWidth(labelWidth);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_label);

    m_controls = new QHBoxLayout;
    m_controls->setSpacing(8);
    m_tail = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_controls->addItem(m_tail);
    row->addLayout(m_controls, 1);
}

void DSRow::addWidget(QWidget* control, int stretch) {
    // No alignment: an aligned item would be centred in its share, not kept leading.
    m_controls->insertWidget(m_controls->count() - 1, control, stretch);
    updateTail();
    // The row's label names the fields and choices it labels, which a
    // screen reader would otherwise announce as "text" or by their value.
    DS::nameAfterLabel(control, m_label->text());
}

void DSRow::updateTail() {
    // The trailing space keeps fixed-size controls leading; it steps aside
    // as soon as one control wants the remaining width.
    bool anyExpands = false;
    for (int i = 0; i < m_controls->count() - 1; ++i) {
        if (QWidget* w = m_controls->itemAt(i)->widget())
            anyExpands |= (w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) != 0 &&
                          w->maximumWidth() > w->minimumWidth();
    }
    m_tail->changeSize(0, 0, anyExpands ? QSizePolicy::Minimum : QSizePolicy::Expanding,
                       QSizePolicy::Minimum);
    m_controls->invalidate();
}

} // namespace reelkit
