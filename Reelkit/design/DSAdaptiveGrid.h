#pragma once

#include <QLayout>

#include <vector>

namespace reelkit {

/// A grid of as many equal columns as fit (at most `maxCount` when it is
/// above 0): each column at least `minimum` wide, and at least as wide as
/// the widest cell asks (up to `maximum`), so that no title is cut; widened
/// to share the row but never beyond `maximum`; cells fill row by row,
/// leading-aligned, each at its own height hint. A widget with
/// the property `growsAcrossColumns` set takes as many neighbouring columns
/// as its width hint needs (starting a new row when the rest is too short).
class DSAdaptiveGrid : public QLayout {
public:
    struct Columns {
        int minimum = 100;
        int maximum = 200;
        int spacing = 10;
        int rowSpacing = 10;
        /// The most columns, whatever the width; 0: no limit.
        int maxCount = 0;
    };

    /// The number of columns and their width for an available width.
    struct Fit {
        int count = 1;
        int width = 0;
    };
    static Fit fit(const Columns& columns, int available);

    explicit DSAdaptiveGrid(Columns columns, QWidget* parent = nullptr);
    ~DSAdaptiveGrid() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// The columns with the minimum raised to the widest cell's width hint.
    Columns effectiveColumns() const;
    /// Lays the visible items out in `rect`; returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    Columns m_columns;
    std::vector<QLayoutItem*> m_items;
};

} // namespace reelkit
