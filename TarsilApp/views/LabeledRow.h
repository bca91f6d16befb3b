#pragma once

#include <QLabel>
#include <QWidget>

class QHBoxLayout;

namespace tarsil::app {

/// A 160-px label column, right-aligned in the dimmed text colour, then the
/// row's controls against the leading edge, 8 px apart; at least 28 px high.
/// A label too long for its column first tightens its letter spacing, then
/// shrinks to no less than 85 % of its size, and stays on one line.
class LabeledRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int labelWidth = 160;
    static constexpr int spacing = 8;
    static constexpr int rowMinimumHeight = 28;

    explicit LabeledRow(const QString& label, QWidget* content = nullptr, QWidget* parent = nullptr);

    /// Adds a control after the label (and after the controls added before).
    /// A stretch above 0 lets it take the row's free width.
    void addWidget(QWidget* control, int stretch = 0);
    QHBoxLayout* contentLayout() const { return m_content; }

    QString label() const;
    void setLabel(const QString& label);
    /// The label's own widget, for tests and tool tips.
    QWidget* labelWidget() const { return m_label; }

    /// The font the label is drawn in when `text` must fit `width` px:
    /// `font` itself when it fits, else tighter letter spacing and then a
    /// smaller size, down to 85 % of `font`'s size.
    static QFont fittedFont(const QFont& font, const QString& text, int width);

private:
    QWidget* m_label;
    QHBoxLayout* m_content;
};

/// An explanatory caption under a panel's rows: caption font, dimmed,
/// wrapping, indented to the rows' controls (168 px). Plain text only.
class Caption : public QLabel {
    Q_OBJECT

public:
    static constexpr int indent = LabeledRow::labelWidth + LabeledRow::spacing;

    explicit Caption(const QString& text = {}, QWidget* parent = nullptr);
};

} // namespace tarsil::app
