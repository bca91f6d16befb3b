#pragma once

#include <QColor>
#include <QFrame>
#include <QMargins>

class QVBoxLayout;

namespace reelkit {

/// A rounded, filled surface whose children are clipped to its corners and
/// whose 1-point border shows only its inner half. Style sheets cannot clip
/// children, so the corners and the border are painted over the children by
/// a mouse-transparent overlay kept on top.
class DSCard : public QFrame {
    Q_OBJECT

public:
    DSCard(double cornerRadius, const QColor& fill, const QColor& border,
           QWidget* parent = nullptr);

    /// The column the card's children go into (spacing 8, leading).
    QVBoxLayout* contentLayout() const { return m_layout; }
    void addWidget(QWidget* child);
    double cornerRadius() const { return m_radius; }
    QColor fill() const { return m_fill; }
    /// What shows outside the rounded corners: the fill of the nearest
    /// enclosing surface.
    QColor backdrop() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Overlay;
    double m_radius;
    QColor m_fill;
    QColor m_border;
    QVBoxLayout* m_layout = nullptr;
    Overlay* m_overlay = nullptr;
};

} // namespace reelkit
