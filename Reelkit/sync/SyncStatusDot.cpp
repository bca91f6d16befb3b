#include "sync/SyncStatusDot.h"

#include <QPainter>

#include "design/DSTokens.h"

namespace reelkit {
namespace {

constexpr double ringWidth = 3;

} // namespace

SyncStatusDot::SyncStatusDot(int diameter, bool ringed, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_ringed(ringed) {
    const int side = ringed ? diameter + static_cast<int>(ringWidth) : diameter;
    setFixedSize(side, side);
}

void SyncStatusDot::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void SyncStatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(QPointF(width() - m_diameter, height() - m_diameter) / 2.0,
                     QSizeF(m_diameter, m_diameter));
    painter.setPen(m_ringed ? QPen(DS::Color::withOpacity(m_color, 0.18), ringWidth) : Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(dot);
}

} // namespace reelkit
