#include "design/DSCheck.h"

#include <QPainter>
#include <QPainterPath>

#include "design/DSIcon.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

constexpr int boxSize = 14;
constexpr int gap = 8;

QSize labelledSize(const QWidget* widget, const QString& label) {
    const QFontMetrics metrics(widget->font());
    const int textWidth = label.isEmpty() ? 0 : gap + metrics.horizontalAdvance(label);
    return {boxSize + textWidth + 1, std::max(boxSize + 2, metrics.height())};
}

QRectF boxRect(const QWidget* widget) {
    return QRectF(0.5, (widget->height() - boxSize) / 2.0 + 0.5, boxSize - 1, boxSize - 1);
}

void drawLabel(QPainter& painter, const QWidget* widget, const QString& label,
               const QColor& color) {
    if (label.isEmpty()) return;
    painter.setPen(color);
    painter.setFont(widget->font());
    const QRect textRect(boxSize + gap, 0, widget->width() - boxSize - gap, widget->height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
}

} // namespace

DSCheck::DSCheck(const QString& label, bool muted, QWidget* parent)
    : QAbstractButton(parent)
    , m_muted(muted) {
    setText(label);
    setFont(DS::Font::system(12.5));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_on = !m_on;
        update();
        Q_EMIT edited(m_on);
    });
}

void DSCheck::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    update();
}

QSize DSCheck::sizeHint() const {
    return labelledSize(this, text());
}

void DSCheck::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.7);
    const QRectF box = boxRect(this);
    QPainterPath path;
    path.addRoundedRect(box, 3, 3);
    painter.fillPath(path, m_on ? DS::Color::accent() : DS::Color::input());
    painter.setPen(QPen(m_on ? DS::Color::accent() : DS::Color::border3(), 1));
    painter.drawPath(path);
    if (m_on) {
        const QPixmap mark = DS::iconPixmap(QStringLiteral("checkmark"), 10,
                                            DS::Color::accentText(), devicePixelRatioF());
        const QSizeF markSize = mark.deviceIndependentSize();
        painter.drawPixmap(QPointF(box.center().x() - markSize.width() / 2,
                                   box.center().y() - markSize.height() / 2),
                           mark);
    }
    drawLabel(painter, this, text(), m_muted ? DS::Color::text2() : DS::Color::text1());
}

DSRadio::DSRadio(const QString& label, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setFont(DS::Font::system(12.5));
    setCursor(Qt::PointingHandCursor);
}

void DSRadio::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    update();
}

QSize DSRadio::sizeHint() const {
    return labelledSize(this, text());
}

void DSRadio::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.7);
    const QRectF circle = boxRect(this);
    painter.setBrush(DS::Color::input());
    painter.setPen(QPen(m_on ? DS::Color::accent() : DS::Color::border3(), 1));
    painter.drawEllipse(circle);
    if (m_on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::Color::accent());
        painter.drawEllipse(circle.center(), 3, 3);
    }
    drawLabel(painter, this, text(), DS::Color::text1());
}

} // namespace reelkit
