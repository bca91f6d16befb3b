#pragma once

#include <QMargins>
#include <QWidget>

#include "design/DSCard.h"

class QHBoxLayout;
class QLabel;

namespace reelkit {

class DSRow;
class DSSideBySide;

/// A titled card of a page body: a head line (optional icon, the label in
/// capitals, controls at the trailing end) above a rounded card that holds
/// the section's content in a column, 8 apart. Where the label and the
/// controls do not fit on one line, the controls go under the label.
class DSSection : public QWidget {
    Q_OBJECT

public:
    struct Options {
        /// Name of a built-in icon shown before the label.
        QString iconName;
        /// Edge-to-edge content (log panels): no inset inside the card.
        bool cardFlush = false;
    };

    explicit DSSection(const QString& label, QWidget* parent = nullptr);
    DSSection(const QString& label, const Options& options, QWidget* parent = nullptr);

    /// Adds `child` below the content added before.
    void addWidget(QWidget* child);
    /// Adds a labelled row with a label column `labelWidth` wide and returns it.
    DSRow* addRow(const QString& label, int labelWidth = 132);
    /// Adds a control at the trailing end of the head line.
    void addHeadRight(QWidget* control);

    /// The label as given (the head line shows it in capitals).
    QString label() const { return m_label; }
    void setLabel(const QString& label);
    QMargins cardPadding() const { return m_cardPadding; }
    DSCard* card() const { return m_card; }
    QLabel* labelWidget() const { return m_labelWidget; }
    /// True while the head's controls sit under the label.
    bool headRightBelow() const;

private:
    QString m_label;
    QMargins m_cardPadding;
    QLabel* m_labelWidget;
    DSSideBySide* m_head;
    QWidget* m_headLabel;
    QWidget* m_headRightHolder;
    QHBoxLayout* m_headRight;
    DSCard* m_card;
};

/// An inner card inside a section: a column, 8 apart, on the panel colour.
class DSSubcard : public DSCard {
    Q_OBJECT

public:
    explicit DSSubcard(QWidget* parent = nullptr);
    DSRow* addRow(const QString& label, int labelWidth = 132);
};

} // namespace reelkit
