#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QVariant>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace reelkit {
class DSElidedLabel;
}

namespace reelkit {

/// A small control label: upper case, 10.5 semibold, 0.6 letter spacing, text3.
QLabel* freqSmallCapsLabel(const QString& text);
/// A small control label and its control in a row, 6 apart.
QWidget* freqLabelled(const QString& label, QWidget* control);

/// A compact numeric field in MHz: the text is committed on Return or when
/// focus leaves, a decimal comma is accepted, anything that is not a finite
/// number reverts to the current value. setValue() is silent and leaves
/// text being typed alone.
class FreqNumberField : public QWidget {
    Q_OBJECT

public:
    FreqNumberField(double value, int width, const QString& suffix, QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QLineEdit* input() const { return m_input; }
    /// Applies the text as Return would.
    void commit();

Q_SIGNALS:
    void edited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value;
    QLineEdit* m_input;
};

/// An integer with a suffix and a pair of step buttons confined to a range.
/// setValue() is silent; `edited` for the user's steps only.
class FreqStepper : public QWidget {
    Q_OBJECT

public:
    FreqStepper(std::int64_t minimum, std::int64_t maximum, const QString& suffix, QWidget* parent = nullptr);

    std::int64_t value() const { return m_value; }
    void setValue(std::int64_t value);
    /// "4 MHz": the value followed directly by the suffix.
    QString shownText() const;
    /// What the value is, for a screen reader: the stepper is the group
    /// `name`, its buttons "Increase " and "Decrease " + `name`, each heard
    /// with the value.
    void setValueName(const QString& name);
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

Q_SIGNALS:
    void edited(std::int64_t value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void step(int by);
    void refresh();

    std::int64_t m_minimum;
    std::int64_t m_maximum;
    QString m_suffix;
    std::int64_t m_value;
    QLabel* m_text;
    QToolButton* m_up;
    QToolButton* m_down;
};

/// A borderless pull-down: the closed face shows a label, the menu lists
/// the choices with a checkmark on the current one (none when the current
/// value is no choice). `chosen` for the user's picks only.
class FreqMenuButton : public QPushButton {
    Q_OBJECT

public:
    struct Options {
        QFont font;
        QColor color;
        QString iconName;  ///< before the label; none when empty
        bool chevron = false;
        bool fullWidth = false;
    };

    explicit FreqMenuButton(const Options& options, QWidget* parent = nullptr);

    /// Room for the whole label, chevron and margins: what the face's own
    /// row needs, not a push button's text.
    QSize sizeHint() const override;

    void setChoices(const std::vector<std::pair<QVariant, QString>>& choices);
    void setCurrent(const QVariant& value);
    void setLabel(const QString& label, const QColor& color);
    QString label() const;
    QMenu* choiceMenu() const { return m_menu; }
    /// The titles of the items that carry the checkmark.
    QStringList checkedTitles() const;

Q_SIGNALS:
    void chosen(const QVariant& value);

private:
    void rebuildMenu();

    Options m_options;
    std::vector<std::pair<QVariant, QString>> m_choices;
    QVariant m_current;
    QMenu* m_menu;
    QLabel* m_label;
    DSElidedLabel* m_elided = nullptr;
};

} // namespace reelkit
