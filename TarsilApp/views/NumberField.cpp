/*
 * Keeps a stored number and its text in step. Both setValue and commit finish by calling
 * showValue, which formats m_value and clears the edited mark. A typed number isn't stored here:
 * commit hands it out through valueCommitted, and the owner answers with setValue, or the old
 * value comes back into view.
 */
#include "TarsilApp/views/NumberField.h"

#include <cmath>

#include <QFontDatabase>

namespace tarsil::app {

NumberField::NumberField(int minFractionDigits, int maxFractionDigits, QWidget* parent)
    : QLineEdit(parent), m_minDigits(minFractionDigits), m_maxDigits(maxFractionDigits) {
    setFixedWidth(80);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF());
    setFont(digits);
    showValue();
    connect(this, &QLineEdit::editingFinished, this, &NumberField::commit);
}

void NumberField::setValue(double value) {
    if (value == m_value && !text().isEmpty()) return;
    m_value = value;
    showValue();
}

QString NumberField::format(double value, const QLocale& locale, int minDigits, int maxDigits) {
    QString text = locale.toString(value, 'f', maxDigits);
    if (maxDigits > minDigits) {
        const QString point = locale.decimalPoint();
        const QString zero = locale.zeroDigit();
        const qsizetype pointAt = text.lastIndexOf(point);
        if (pointAt >= 0) {
            qsizetype end = text.size();
            // Zeros are cut back no further than this: with 1 to 3 digits, 2.500 becomes 2.5 and
            // 2.000 becomes 2.0.
            const qsizetype keep = pointAt + point.size() + minDigits;
            while (end > keep && text.mid(end - zero.size(), zero.size()) == zero) end -= zero.size();
            if (end == pointAt + point.size()) end = pointAt;
            text.truncate(end);
        }
    }
    if (text == locale.negativeSign() + locale.zeroDigit()) text = locale.zeroDigit();
    return text;
}

std::optional<double> NumberField::parse(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    // The locale reads "inf" and "nan" as numbers; neither may reach a size.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

void NumberField::commit() {
    // Typing sets the modified mark and showValue clears it, so Return followed by a loss of focus
    // commits once.
    if (!isModified()) return;
    if (const auto typed = parse(text(), QLocale())) Q_EMIT valueCommitted(*typed);
    // The owner may have stored something else, or nothing at all.
    showValue();
}

void NumberField::showValue() {
    const QString shown = format(m_value, QLocale(), m_minDigits, m_maxDigits);
    if (text() != shown) setText(shown);
    // Needed even when the text was left alone: retyping the same number marks the field modified
    // without changing what it shows.
    setModified(false);
}

} // namespace tarsil::app
