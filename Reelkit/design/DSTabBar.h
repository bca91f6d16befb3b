#pragma once

#include <QFrame>
#include <QVariant>
#include <utility>
#include <vector>

class QLayout;
class QPushButton;

namespace reelkit {

/// One choice of a tab bar or segmented control: its value and its title.
using DSChoice = std::pair<QVariant, QString>;

/// The common part of DSTabBar and DSSegmented: a row of choices, one of
/// them selected by value. A click selects that choice and emits `edited`,
/// also when it was already selected; setSelection() is silent and ignores
/// a value it already has. A selection equal to no value highlights nothing.
class DSChoiceRow : public QFrame {
    Q_OBJECT

public:
    const QVariant& selection() const { return m_selection; }
    void setSelection(const QVariant& value);
    /// The buttons of the choices, in order.
    const std::vector<QPushButton*>& buttons() const { return m_buttons; }

Q_SIGNALS:
    void edited(const QVariant& value);

protected:
    /// The choices go into `layout`, a plain row when null.
    DSChoiceRow(const char* rowRole, const char* itemRole, QWidget* parent,
                QLayout* layout = nullptr);
    void build(const std::vector<DSChoice>& items, int itemHeight);
    virtual void styleItem(QPushButton* item, int index, int count) {
        (void)item, (void)index, (void)count;
    }
    QLayout* row() const { return m_row; }

private:
    void refresh();

    const char* m_itemRole;
    QLayout* m_row;
    std::vector<QVariant> m_values;
    std::vector<QPushButton*> m_buttons;
    QVariant m_selection;
};

/// A framed row of tabs on the panel colour; the selected tab is a raised
/// tile. With `fullWidth` the tabs share the bar's width equally. Where the
/// tabs do not fit side by side they go onto further lines, as evenly as
/// they divide, rather than being cut.
class DSTabBar : public DSChoiceRow {
    Q_OBJECT

public:
    DSTabBar(const std::vector<DSChoice>& items, bool fullWidth = false, QWidget* parent = nullptr);
};

/// A compact segmented strip whose selected segment is filled with the accent.
class DSSegmented : public DSChoiceRow {
    Q_OBJECT

public:
    explicit DSSegmented(const std::vector<DSChoice>& items, QWidget* parent = nullptr);

protected:
    void styleItem(QPushButton* item, int index, int count) override;
};

} // namespace reelkit
