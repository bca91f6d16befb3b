#include "design/DSTabBar.h"

#include <QBoxLayout>
#include <QPushButton>

#include "design/DSStyle.h"
#include "design/DSTokens.h"

namespace reelkit {

DSChoiceRow::DSChoiceRow(const char* rowRole, const char* itemRole, QWidget* parent)
    : QFrame(parent)
    , m_itemRole(itemRole)
    , m_row(new QHBoxLayout(this)) {
    setProperty("ds", rowRole);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
}

void DSChoiceRow::build(const std::vector<DSChoice>& items, int itemHeight) {
    const int count = static_cast<int>(items.size());
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(DS::buttonText(items[i].second), this);
        button->setProperty("ds", m_itemRole);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(DS::Font::system(12, QFont::Medium));
        button->setFixedHeight(itemHeight);
        styleItem(button, i, count);
        const QVariant value = items[i].first;
        connect(button, &QPushButton::clicked, this, [this, value] {
            setSelection(value);
            Q_EMIT edited(value);
        });
        m_row->addWidget(button);
        m_values.push_back(value);
        m_buttons.push_back(button);
    }
    refresh();
}

void DSChoiceRow::setSelection(const QVariant& value) {
    if (value == m_selection && value.isValid() == m_selection.isValid()) return;
    m_selection = value;
    refresh();
}

void DSChoiceRow::refresh() {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const bool selected = m_selection.isValid() && m_values[i] == m_selection;
        if (m_buttons[i]->property("selected").toBool() == selected &&
            m_buttons[i]->property("selected").isValid())
            continue;
        m_buttons[i]->setProperty("selected", selected);
        DS::repolish(m_buttons[i]);
    }
}

DSTabBar::DSTabBar(const std::vector<DSChoice>& items, bool fullWidth, QWidget* parent)
    : DSChoiceRow("tabbar", "tab", parent) {
    // 3 of padding, of which the style sheet's 1-point border takes one.
    row()->setContentsMargins(2, 2, 2, 2);
    row()->setSpacing(4);
    build(items, 28);
    for (QPushButton* tab : buttons())
        tab->setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                           QSizePolicy::Fixed);
    if (fullWidth) {
        // Equal shares, whatever each title's width.
        for (std::size_t i = 0; i < buttons().size(); ++i) {
            row()->setStretch(static_cast<int>(i), 1);
            buttons()[i]->setMinimumWidth(0);
        }
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    if (buttons().empty()) setMinimumHeight(8);
}

DSSegmented::DSSegmented(const std::vector<DSChoice>& items, QWidget* parent)
    : DSChoiceRow("segmented", "segment", parent) {
    build(items, 24);
    for (QPushButton* segment : buttons())
        segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DSSegmented::styleItem(QPushButton* item, int index, int count) {
    const char* edge = count == 1           ? "only"
                       : index == 0         ? "first"
                       : index == count - 1 ? "last"
                                            : "";
    item->setProperty("edge", edge);
}

} // namespace reelkit
