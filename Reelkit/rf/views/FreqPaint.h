#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "rf/FreqProfile.h"

class QPainter;

namespace reelkit {

/// Drawing helpers shared by the RF check canvases.
namespace FreqPaint {

/// Where a text's anchor point lies on its box.
enum class Anchor { center, leadingCenter, trailingCenter, topCenter };

/// One line of `text` placed by `anchor` at `point`.
void text(QPainter& painter, const QString& text, const QFont& font, const QColor& color,
          QPointF point, Anchor anchor = Anchor::center);

/// An overlay tint as an opaque colour.
QColor tint(ReferenceOverlay::OverlayTint tint);

} // namespace FreqPaint

/// A canvas of the RF check page: the picture itself is painted by
/// paintContent(), so tests can paint it into an image of any size. Framed
/// canvases sit on the log colour in a rounded, outlined pane.
class FreqCanvas : public QWidget {
    Q_OBJECT

public:
    explicit FreqCanvas(QWidget* parent = nullptr);

    /// Paints the picture (no pane) at `size`.
    virtual void paintContent(QPainter& painter, QSizeF size) const = 0;
    void setFramed(bool framed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_framed = false;
};

} // namespace reelkit
