#pragma once

#include <QLayout>
#include <QPointF>
#include <QSizeF>
#include <limits>
#include <vector>

namespace reelkit {

/// Where a flow of children goes: left-aligned rows, filled left to right,
/// children top-aligned in their row, `spacing` between neighbours and
/// between rows. A child never shrinks: one wider than the limit sits alone
/// in its row and runs past the edge; one ending exactly at the limit stays.
struct FlowArrangement {
    /// Top-left corner of each child, relative to the flow's origin.
    std::vector<QPointF> positions;
    /// y of the last row plus its height (0 without children).
    double height = 0;
    /// Where a next child of the last row would begin: the last row's
    /// children plus one spacing each (0 without children).
    double endX = 0;

    /// The size the flow asks for: the proposed width when it is finite,
    /// else endX; and the height.
    QSizeF sizeFor(double proposedWidth) const;
};

/// Arranges children of the given ideal sizes within a row `limit` wide
/// (infinity: one row).
FlowArrangement arrangeFlow(const std::vector<QSizeF>& sizes, double spacing,
                            double limit = std::numeric_limits<double>::infinity());

/// A layout that places its items by arrangeFlow() at their size hints
/// (see setShrinkWideItems()).
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    /// Centres each child vertically in its row instead of keeping it at
    /// the row's top (children of different heights, as in a page head).
    void setCentredRows(bool centred) {
        m_centredRows = centred;
        invalidate();
    }
    /// Lets a child wider than the whole row shrink to the row's width, down
    /// to its own minimum width (a menu that elides its title), instead of
    /// running past the edge.
    void setShrinkWideItems(bool shrink) {
        m_shrinkWide = shrink;
        invalidate();
    }

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> shownItems() const;
    std::vector<QSizeF> idealSizes(double limit = std::numeric_limits<double>::infinity()) const;

    std::vector<QLayoutItem*> m_items;
    double m_spacing;
    bool m_centredRows = false;
    bool m_shrinkWide = false;
};

} // namespace reelkit
