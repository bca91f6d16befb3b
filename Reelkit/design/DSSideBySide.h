#pragma once

#include <QWidget>
#include <functional>

class QBoxLayout;
class QSplitter;

namespace reelkit {

/// Columns side by side, `spacing` apart and sharing the width by their
/// stretch factors, in a page at least as wide as the width the page
/// chooses (setStackBelow); in a narrower page they stack one under the
/// other, full width, in reading order, instead of being squeezed or cut
/// off. Without a chosen width they stack once their natural widths no
/// longer fit. Its own least width is that of its widest column.
class DSSideBySide : public QWidget {
    Q_OBJECT

public:
    explicit DSSideBySide(int spacing, QWidget* parent = nullptr);

    /// Adds a column after those added before. A `width` above 0 is the
    /// column's exact width while side by side; stacked, every column takes
    /// the full width.
    void addWidget(QWidget* child, int stretch = 0, int width = 0);

    /// The columns stack in a page narrower than `width`; 0 goes back to
    /// stacking where their natural widths no longer fit.
    void setStackBelow(int width);
    /// Side by side, columns take the full height instead of keeping theirs
    /// at the top.
    void setFillHeight(bool fill);
    /// Side by side, columns are centred on each other's middle (a head line
    /// of a label and controls) instead of keeping their tops in line.
    void setCentred(bool centred);
    /// Hairlines in the border colour between the columns, across the
    /// spacing (which is then at least 1).
    void setRules(bool rules);

    bool isStacked() const;

    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void stackedChanged(bool stacked);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    /// The least width at which the children fit side by side.
    int sideBySideWidth() const;
    void arrange(int width);
    void applyColumnWidths();
    Qt::Alignment columnAlignment() const;

    QBoxLayout* m_layout;
    int m_stackBelow = 0;
    bool m_fillHeight = false;
    bool m_centred = false;
    bool m_rules = false;
};

/// The same rule for a split view whose panes have least widths of their
/// own: side by side (horizontal) from `width` up, one above the other
/// (vertical) below it. `onChange` runs after each switch with whether the
/// panes are now stacked, so the page can free or restore the widths that
/// only hold side by side.
void stackSplitterBelow(QSplitter* splitter, int width,
                        std::function<void(bool stacked)> onChange = {});

} // namespace reelkit
