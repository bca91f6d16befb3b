#include "planner/CardwiseNumberField.h"

#include <QHBoxLayout>
#include <algorithm>
#include <cmath>

#include "design/DSInput.h"
#include "planner/CardwiseFormat.h"
#include "planner/CardwiseLocale.h"

namespace reelkit {

CardwiseNumberField::Format CardwiseNumberField::defaultFormat(const CardwiseNumberStyle& style) {
    return [style](double x) { return QString::fromStdString(CardwiseFormat::number(x, 3, style)); };
}

CardwiseNumberField::Parse CardwiseNumberField::defaultParse(const CardwiseNumberStyle& style) {
    return [style](const QString& text) { return CardwiseFormat::parseNumber(text.toStdString(), style); };
}

CardwiseNumberField::CardwiseNumberField(double value, QWidget* parent)
    : CardwiseNumberField(value, Options{}, parent) {}

CardwiseNumberField::CardwiseNumberField(double value, const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_format(options.format)
    , m_parse(options.parse) {
    if (!m_format || !m_parse) {
        const CardwiseNumberStyle style = cardwiseSystemNumberStyle();
        if (!m_format) m_format = defaultFormat(style);
        if (!m_parse) m_parse = defaultParse(style);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_input = new DSInput(DSInput::Options{options.placeholder, true, true, options.width}, this);
    layout->addWidget(m_input);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // At least the given width, wider where a value needs it: a run time of
    // 10,000 minutes must not read "l0,000".
    m_input->fitToText(options.width, std::max(options.width, 200));
    m_input->setValue(m_format(m_value));
    connect(m_input, &QLineEdit::returnPressed, this, &CardwiseNumberField::commit);
    connect(m_input, &DSInput::focusChanged, this, [this](bool focused) {
        if (!focused) commit();
    });
}

CardwiseNumberField::~CardwiseNumberField() {
    // The input outlives this object's members while the widget tears down;
    // a focus change then must not commit through them.
    disconnect(m_input, nullptr, this, nullptr);
}

void CardwiseNumberField::setValue(double value) {
    const bool same = value == m_value || (std::isnan(value) && std::isnan(m_value));
    if (same) return;
    m_value = value;
    m_input->setValue(m_format(m_value));
}

QString CardwiseNumberField::text() const { return m_input->text(); }

void CardwiseNumberField::commit() {
    const QString typed = m_input->text();
    if (const auto number = m_parse(typed)) Q_EMIT committed(*number);
    // Parsed again: the owner may have changed the text while handling the
    // commit, and a number that parses is shown re-formatted at once.
    const auto again = m_parse(typed);
    m_input->setValue(m_format(again ? *again : m_value));
}

} // namespace reelkit
