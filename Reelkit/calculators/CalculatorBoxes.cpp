/*
 * Builds the calculators' result boxes: a label-and-value readout, a tinted message panel, a
 * caption with hover help, and the helper that empties a layout. The readout keeps its two labels
 * and only changes their text and colour, while the panel keeps its title but drops its line
 * labels through clearLayout() and makes new ones when the lines differ. The labels on screen are
 * the panel's only record of its lines, so lines() reads them back.
 */
#include "calculators/CalculatorBoxes.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

CalculatorElidedLabel::CalculatorElidedLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignored leaves the text's own width out of the layout's sums, so a long value is cut instead
    // of widening the box.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void CalculatorElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Cut afresh at each paint, so the ellipsis follows a resize while text() keeps the full
    // string.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), static_cast<int>(alignment()), shown);
}

CalculatorReadout::CalculatorReadout(const Options& options, QWidget* parent)
    : DSCard(6, DS::Color::panel(), DS::Color::border1(), parent) {
    contentLayout()->setContentsMargins(options.padding);
    auto* row = new QHBoxLayout;
    row->setSpacing(options.spacing);
    m_label = DS::makeLabel({}, options.labelFont, options.labelColor);
    m_label->setObjectName(QStringLiteral("label"));
    m_value = new CalculatorElidedLabel;
    m_value->setFont(options.valueFont);
    m_value->setObjectName(QStringLiteral("value"));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_label);
    // The stretch of 1 gives the value the width the label leaves over.
    row->addWidget(m_value, 1);
    contentLayout()->addLayout(row);
    // A reader on the value hears what it is of ("Total: +1.00 stops").
    DS::readAsPair(this, m_label, {m_value});
}

CalculatorReadout::CalculatorReadout(QWidget* parent)
    : CalculatorReadout(Options{DS::Font::xsmall(), DS::Color::text3(), DS::Font::monoSmall()},
                        parent) {}

void CalculatorReadout::set(const QString& label, const QString& value, const QColor& valueColor) {
    if (m_label->text() != label) m_label->setText(label);
    if (m_value->text() != value) m_value->setText(value);
    DS::setTextColor(m_value, valueColor);
}

CalculatorPanel::CalculatorPanel(Tone tone, const Fonts& fonts, QWidget* parent)
    : DSCard(6, tone == Tone::error ? DS::Color::errSoft() : DS::Color::okSoft(),
             DS::Color::withOpacity(tone == Tone::error ? DS::Color::err() : DS::Color::ok(), 0.25),
             parent)
    , m_tint(tone == Tone::error ? DS::Color::err() : DS::Color::ok())
    , m_fonts(fonts) {
    contentLayout()->setContentsMargins(12, 10, 12, 10);
    contentLayout()->setSpacing(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_title = DS::makeLabel({}, fonts.title, m_tint);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);
    contentLayout()->addWidget(m_title);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(4);
    contentLayout()->addLayout(m_lines);
}

void CalculatorPanel::setContent(const QString& title, const std::vector<QString>& lines,
                                 bool bulleted) {
    m_title->setText(title);
    // Equal lines keep their labels; the title has already been updated by then.
    if (this->lines() == lines) return;
    clearLayout(m_lines);
    for (const QString& line : lines) {
        auto* label =
            DS::makeLabel(bulleted ? QStringLiteral("\u2022 ") + line : line, m_fonts.line, m_tint);
        label->setObjectName(QStringLiteral("line"));
        label->setWordWrap(true);
        m_lines->addWidget(label);
    }
}

QString CalculatorPanel::title() const {
    return m_title->text();
}

std::vector<QString> CalculatorPanel::lines() const {
    std::vector<QString> found;
    for (int i = 0; i < m_lines->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(m_lines->itemAt(i)->widget())) {
            QString text = label->text();
            if (text.startsWith(QStringLiteral("\u2022 "))) text.remove(0, 2);
            found.push_back(text);
        }
    }
    return found;
}

// Returned without a parent, so the caller must place it in a layout or delete it.
QWidget* makeFormulaHint(const QString& caption, const QString& help) {
    auto* hint = new QWidget;
    auto* row = new QHBoxLayout(hint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(DS::makeLabel(caption, DS::Font::xsmall(), DS::Color::text3()));
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("formulaHelp"));
    icon->setPixmap(DS::iconPixmap(QStringLiteral("info.circle"), 10, DS::Color::text3(),
                                   hint->devicePixelRatioF()));
    icon->setToolTip(help);
    row->addWidget(icon);
    return hint;
}

void clearLayout(QLayout* layout) {
    // takeAt() unlinks the item before anything is deleted, and its null return on an empty layout
    // ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A widget item does not own its widget, so both are deleted; a nested layout is its own
        // item, emptied first and then deleted as the item.
        if (QWidget* widget = item->widget()) delete widget;
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

} // namespace reelkit
