#pragma once

#include <QUuid>
#include <QWidget>
#include <vector>

class QGridLayout;

namespace reelkit {

/// One row of a DSKV. Every item made gets a fresh id, so two items with the
/// same key and value are still two rows.
struct DSKVItem {
    enum class Emphasis { normal, accent, muted, ok };

    DSKVItem(QString key, QString value, Emphasis emphasis = Emphasis::normal)
        : id(QUuid::createUuid())
        , key(std::move(key))
        , value(std::move(value))
        , emphasis(emphasis) {}

    QUuid id;
    QString key;
    QString value;
    Emphasis emphasis;
};

/// A two-column key-value table: keys right-aligned, values monospaced,
/// selectable and coloured by emphasis. Empty, it takes no space.
class DSKV : public QWidget {
    Q_OBJECT

public:
    explicit DSKV(std::vector<DSKVItem> items = {}, QWidget* parent = nullptr);

    /// Replaces every row.
    void setItems(std::vector<DSKVItem> items);
    const std::vector<DSKVItem>& items() const { return m_items; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    std::vector<DSKVItem> m_items;
    QGridLayout* m_grid;
};

} // namespace reelkit
