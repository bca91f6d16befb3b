#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace reelkit {

/// Minus, value, plus over an integer in a closed range, in the input style.
/// The button at an end of the range is disabled, so the stepper never steps
/// past it; a value already outside the range is shown as it is. The owner
/// stores the value: `stepped` asks for value ± 1 and setValue() shows it.
class CardwiseStepper : public QWidget {
    Q_OBJECT

public:
    CardwiseStepper(int value, int minimum, int maximum, const QString& suffix = {}, QWidget* parent = nullptr);

    void setValue(int value);
    void setRange(int minimum, int maximum);
    /// What the value counts, for a screen reader: the stepper is a group
    /// named `name` around its value, its buttons "Decrease " and
    /// "Increase " + `name`.
    void setValueName(const QString& name);
    int value() const { return m_value; }

    QAbstractButton* minusButton() const { return m_minus; }
    QAbstractButton* plusButton() const { return m_plus; }
    /// The value text, digits without grouping followed by the suffix.
    QString valueText() const;

Q_SIGNALS:
    void stepped(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    int m_value;
    int m_minimum;
    int m_maximum;
    QString m_suffix;
    QAbstractButton* m_minus;
    QAbstractButton* m_plus;
    QLabel* m_label;
};

} // namespace reelkit
