/*
 * Paints a rounded surface in two layers: the card fills its shape below the children, and an
 * Overlay child covers the corners and strokes the border above them. This depends on stacking
 * order, so the card raises the overlay on a resize, when a child arrives and when the layout asks
 * for an update. The card also publishes its fill as `dsSurface`, which nested cards read through
 * backdrop().
 */
#include "design/DSCard.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design/DSTokens.h"

namespace reelkit {

class DSCard::Overlay final : public QWidget {
public:
    explicit Overlay(DSCard* card)
        : QWidget(card)
        , m_card(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), m_card->m_radius, m_card->m_radius);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        // Paints the square minus the rounded shape, so child content reaching into the corners
        // disappears under the backdrop colour.
        painter.fillPath(outside.subtracted(outline), m_card->backdrop());
        // A centred 1-point stroke clipped to the outline leaves its inner half.
        painter.setClipPath(outline);
        painter.setPen(QPen(m_card->m_border, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }

private:
    DSCard* m_card;
};

DSCard::DSCard(double cornerRadius, const QColor& fill, const QColor& border, QWidget* parent)
    : QFrame(parent)
    , m_radius(cornerRadius)
    , m_fill(fill)
    , m_border(border) {
    m_layout = new QVBoxLayout(this);
    m_overlay = new Overlay(this);
    setProperty("dsSurface", fill);
    m_layout->setSpacing(8);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void DSCard::addWidget(QWidget* child) {
    m_layout->addWidget(child);
}

QColor DSCard::backdrop() const {
    // Starts at the parent, as the card's own `dsSurface` would otherwise match first.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        const QVariant surface = w->property("dsSurface");
        if (surface.isValid()) return surface.value<QColor>();
    }
    return DS::Color::appBg();
}

void DSCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(outline, m_fill);
}

void DSCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The overlay is outside the layout, so its geometry must be set here.
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

bool DSCard::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished ||
        event->type() == QEvent::LayoutRequest) {
        // ChildAdded already arrives while the constructor creates the layout and the overlay,
        // before m_overlay is set.
        if (m_overlay) m_overlay->raise();
    }
    return QFrame::event(event);
}

} // namespace reelkit
