#include "design/DSSection.h"

#include "design/DSKeyboard.h"

#include <QBoxLayout>
#include <QLabel>

#include "design/DSIcon.h"
#include "design/DSRow.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

DSSection::DSSection(const QString& label, QWidget* parent)
    : DSSection(label, Options{}, parent) {}

DSSection::DSSection(const QString& label, const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_cardPadding(options.cardFlush ? QMargins(0, 0, 0, 0) : QMargins(20, 18, 20, 18)) {
    // A reader says the section's title as the keyboard enters it.
    DS::nameGroup(this, label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The controls sit at the trailing end of the label's line, or under it
    // where both do not fit.
    m_head = new DSSideBySide(8, this);
    m_head->setContentsMargins(4, 0, 4, 8);
    m_head->setCentred(true);
    m_headLabel = new QWidget(m_head);
    auto* labelLine = new QHBoxLayout(m_headLabel);
    labelLine->setContentsMargins(0, 0, 0, 0);
    labelLine->setSpacing(8);
    if (!options.iconName.isEmpty() && DS::hasIcon(options.iconName)) {
        auto* icon = new QLabel(m_headLabel);
        icon->setPixmap(
            DS::iconPixmap(options.iconName, 12, DS::Color::text3(), devicePixelRatioF()));
        labelLine->addWidget(icon);
    }
    QFont labelFont = DS::Font::system(11, QFont::DemiBold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_labelWidget = DS::makeLabel({}, labelFont, DS::Color::text2(), m_headLabel);
    labelLine->addWidget(m_labelWidget);
    labelLine->addStretch(1);
    m_head->addWidget(m_headLabel, 1);
    m_headRightHolder = new QWidget(m_head);
    m_headRight = new QHBoxLayout(m_headRightHolder);
    m_headRight->setContentsMargins(0, 0, 0, 0);
    m_headRight->setSpacing(8);
    m_headRight->addStretch(1);
    m_headRightHolder->hide();
    m_head->addWidget(m_headRightHolder);
    column->addWidget(m_head);

    m_card = new DSCard(10, DS::Color::card(), DS::Color::border1(), this);
    m_card->contentLayout()->setContentsMargins(m_cardPadding);
    column->addWidget(m_card);
    setLabel(label);
}

void DSSection::addWidget(QWidget* child) {
    m_card->addWidget(child);
}

DSRow* DSSection::addRow(const QString& label, int labelWidth) {
    auto* row = new DSRow(label, labelWidth);
    addWidget(row);
    return row;
}

void DSSection::addHeadRight(QWidget* control) {
    // Before the closing stretch, which keeps the controls leading once
    // they sit under the label.
    m_headRight->insertWidget(m_headRight->count() - 1, control);
    m_headRightHolder->show();
}

bool DSSection::headRightBelow() const {
    return m_head->isStacked();
}

void DSSection::setLabel(const QString& label) {
    m_label = label;
    m_labelWidget->setText(label.toUpper());
}

DSSubcard::DSSubcard(QWidget* parent)
    : DSCard(6, DS::Color::panel(), DS::Color::border1(), parent) {
    contentLayout()->setContentsMargins(16, 14, 16, 14);
}

DSRow* DSSubcard::addRow(const QString& label, int labelWidth) {
    auto* row = new DSRow(label, labelWidth);
    addWidget(row);
    return row;
}

} // namespace reelkit
