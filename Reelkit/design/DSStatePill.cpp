#include "design/DSStatePill.h"

#include <QPainter>
#include <QPainterPath>

#include "design/DSAnnouncer.h"
#include "design/DSSection.h"
#include "design/DSStyle.h"
#include "design/DSTokens.h"
#include "design/DSText.h"

namespace reelkit {
namespace {

constexpr double dot = 8;
constexpr double partGap = 6;
constexpr double padX = 9;
constexpr double padY = 3;

} // namespace

DSStatePill::DSStatePill(const QString& text, State state, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_state(state) {
    setFont(DS::Font::monospaced(11.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Painted by hand: a reader learns the text from the name alone.
    DS::setAccessibleName(this, text);
}

void DSStatePill::setTextUntold(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    DS::setAccessibleName(this, text);
    updateGeometry();
    update();
}

void DSStatePill::setText(const QString& text, const QString& announcement) {
    if (text == m_text) return;
    setTextUntold(text);
    // A label beside controls that do not have the focus is not read out
    // when it changes: the change is told as an alert.
    if (!isVisible() || text.isEmpty()) return;
    QString told = announcement;
    if (told.isEmpty()) {
        const DSSection* section = nullptr;
        for (QWidget* parent = parentWidget(); parent && !section; parent = parent->parentWidget())
            section = qobject_cast<const DSSection*>(parent);
        told = section && !section->label().isEmpty() ? section->label() + QStringLiteral(": ") + text : text;
    }
    DS::announce(this, told);
}

void DSStatePill::setState(State state) {
    if (state == m_state) return;
    m_state = state;
    update();
}

QColor DSStatePill::colorOf(State state) {
    switch (state) {
    case State::ok:
        return DS::Color::ok();
    case State::idle:
        return DS::Color::text3();
    // The accent itself, not the warn token (they hold the same colour today).
    case State::warn:
        return DS::Color::accent();
    case State::err:
        break;
    }
    return DS::Color::err();
}

QColor DSStatePill::backgroundOf(State state) {
    if (state == State::idle) return DS::Color::withOpacity(QColor(255, 255, 255), 0.04);
    return DS::Color::withOpacity(colorOf(state), 0.10);
}

QSize DSStatePill::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double width = padX + dot + partGap + metrics.horizontalAdvance(m_text) + padX;
    const double height = std::max(dot, metrics.height()) + 2 * padY;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void DSStatePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, backgroundOf(m_state));
    painter.setClipPath(capsule);

    const QColor color = colorOf(m_state);
    const QPointF centre(padX + dot / 2, bounds.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, dot / 2, dot / 2);
    // The soft ring straddles the dot's edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(DS::Color::withOpacity(color, 0.18), 3));
    painter.drawEllipse(centre, dot / 2, dot / 2);

    painter.setPen(color);
    painter.setFont(font());
    const QRectF textRect(padX + dot + partGap, 0, bounds.width() - padX - dot - partGap,
                          bounds.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

DSChip::DSChip(const QString& text, QWidget* parent)
    : QPushButton(DS::buttonText(text), parent) {
    setProperty("ds", "chip");
    setFlat(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(DS::Font::monospaced(11));
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace reelkit
