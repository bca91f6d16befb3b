#pragma once

#include <QWidget>

class QBoxLayout;

namespace reelkit {

/// Children side by side, top-aligned, `spacing` apart and sharing the
/// width by their stretch factors, while the row is at least as wide as
/// their natural widths together; in a narrower page they stack one under
/// the other, full width, instead of being squeezed or cut off. Its own
/// least width is that of its widest child.
class DSSideBySide : public QWidget {
    Q_OBJECT

public:
    explicit DSSideBySide(int spacing, QWidget* parent = nullptr);

    void addWidget(QWidget* child, int stretch = 0);
    bool isStacked() const;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The least width at which the children fit side by side unsqueezed.
    int sideBySideWidth() const;
    void arrange(int width);

    QBoxLayout* m_layout;
};

} // namespace reelkit
