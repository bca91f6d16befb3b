#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

namespace reelkit {

class FlowLayout;

/// A wrapping row with one child per item, in item order, over FlowLayout.
class WrappingHStack : public QWidget {
    Q_OBJECT

public:
    explicit WrappingHStack(double spacing, QWidget* parent = nullptr);

    /// Replaces the children: one made by `makeChild` for each item.
    template <class Item, class MakeChild>
    void setItems(const std::vector<Item>& items, MakeChild makeChild) {
        clear();
        for (const Item& item : items)
            addWidget(makeChild(item));
    }

    void addWidget(QWidget* child);
    void clear();
    FlowLayout* flowLayout() const { return m_layout; }

private:
    FlowLayout* m_layout;
};

/// One DSChip per text, wrapping 6 apart; a click reports that chip's text.
class FlowChips : public WrappingHStack {
    Q_OBJECT

public:
    explicit FlowChips(const QStringList& items = {}, QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    const QStringList& items() const { return m_items; }

Q_SIGNALS:
    void chipClicked(const QString& text);

private:
    QStringList m_items;
};

} // namespace reelkit
