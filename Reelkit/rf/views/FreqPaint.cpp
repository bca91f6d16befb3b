#include "rf/views/FreqPaint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "design/DSTokens.h"

namespace reelkit {

void FreqPaint::text(QPainter& painter, const QString& text, const QFont& font, const QColor& color,
                     QPointF point, Anchor anchor) {
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    const double height = metrics.height();
    QRectF box(0, 0, width, height);
    switch (anchor) {
    case Anchor::center:
        box.moveCenter(point);
        break;
    case Anchor::leadingCenter:
        box.moveTopLeft({point.x(), point.y() - height / 2});
        break;
    case Anchor::trailingCenter:
        box.moveTopLeft({point.x() - width, point.y() - height / 2});
        break;
    case Anchor::topCenter:
        box.moveTopLeft({point.x() - width / 2, point.y()});
        break;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
    painter.restore();
}

QColor FreqPaint::tint(ReferenceOverlay::OverlayTint tint) {
    const auto c = ReferenceOverlay::color(tint);
    return QColor(c.red, c.green, c.blue);
}

FreqCanvas::FreqCanvas(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(120);
}

void FreqCanvas::setFramed(bool framed) {
    if (framed == m_framed) return;
    m_framed = framed;
    update();
}

void FreqCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = this->size();
    if (!m_framed) {
        paintContent(painter, size);
        return;
    }
    QPainterPath pane;
    pane.addRoundedRect(QRectF(QPointF(0, 0), size), 6, 6);
    painter.save();
    painter.setClipPath(pane);
    painter.fillPath(pane, DS::Color::log());
    paintContent(painter, size);
    painter.restore();
    painter.setPen(QPen(DS::Color::border1(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
}

} // namespace reelkit
