#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSpacerItem;

namespace reelkit {

/// A labelled row: the label right-aligned in a column exactly `labelWidth`
/// wide (a longer label wraps inside it), then the controls, 8 apart,
/// leading. Rows with the same label width line their controls up.
class DSRow : public QWidget {
    Q_OBJECT

public:
    explicit DSRow(const QString& label, int labelWidth = 132, QWidget* parent = nullptr);

    /// Adds a control after those added before. A control that expands
    /// horizontally takes the rest of the row.
    void addWidget(QWidget* control, int stretch = 0);

    QLabel* labelWidget() const { return m_label; }

private:
    void updateTail();

    QLabel* m_label;
    QHBoxLayout* m_controls;
    QSpacerItem* m_tail;
};

} // namespace reelkit
