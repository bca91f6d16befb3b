#pragma once

#include <optional>

#include <QLineEdit>
#include <QLocale>

namespace tarsil::app {

/// The numeric field of the tool's panels: shows a value in the user's
/// locale with a chosen number of fraction digits and hands a typed number
/// to its owner when editing ends (Return, or focus leaving after an edit).
/// The owner decides what is stored (clamping, rounding) and shows it with
/// `setValue`; text that is not a finite number is dropped and the stored
/// value shown again.
class NumberField : public QLineEdit {
    Q_OBJECT

public:
    explicit NumberField(int minFractionDigits = 0, int maxFractionDigits = 0, QWidget* parent = nullptr);

    double value() const noexcept { return m_value; }
    /// Shows `value`; the text is only touched when the value changed, so a
    /// field being typed in keeps its cursor. Emits nothing.
    void setValue(double value);

    /// `value` in `locale` with at least `minDigits` and at most `maxDigits`
    /// fraction digits, grouped as the locale writes numbers.
    static QString format(double value, const QLocale& locale, int minDigits, int maxDigits);
    /// A finite number written in `locale`; "inf" and "nan" are no numbers.
    static std::optional<double> parse(const QString& text, const QLocale& locale);

Q_SIGNALS:
    /// A finite number the user committed.
    void valueCommitted(double value);

private:
    void commit();
    void showValue();

    int m_minDigits;
    int m_maxDigits;
    double m_value = 0;
};

} // namespace tarsil::app
