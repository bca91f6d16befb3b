/*
 * Draws and sizes a checkbox entirely by hand while QCheckBox keeps the state, the toggling and
 * the signals. sizeHint() and paintEvent() share the constants below and must agree on them, or
 * the label is cut short. boxRect() places the box for painting, and hitButton() decides where a
 * press counts.
 */
#include "TarsilApp/views/AppCheckbox.h"

#include <QPainter>
#include <QPainterPath>

#include "TarsilApp/views/AppTheme.h"
#include "design/DSKeyboard.h"

namespace tarsil::app {
namespace {

constexpr double checkboxBoxSize = 16;
constexpr int checkboxGap = 7;
constexpr double checkboxRadius = 4;
constexpr double checkboxTickSize = 10;
constexpr double checkboxTickStroke = 2;
constexpr double checkboxDisabledOpacity = 0.45;

} // namespace

AppCheckbox::AppCheckbox(const QString& label, QWidget* parent)
    : QCheckBox(label, parent) {
    // A screen reader's toggle then clicks it, as the mouse and Space do:
    // what `clicked` reports follows however the box is turned.
    reelkit::DS::installReaderSupport();
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize AppCheckbox::sizeHint() const {
    const QFontMetrics metrics(font());
    // The extra pixel leaves the label slack before it is elided: a 50-px text gives 16 + 7 + 50 +
    // 1 = 74, and paintEvent() then has 74 - 23 = 51 px for it. An empty label drops the gap too,
    // giving 17.
    const int textWidth = text().isEmpty() ? 0 : checkboxGap + metrics.horizontalAdvance(text());
    return {int(checkboxBoxSize) + textWidth + 1,
            std::max(int(checkboxBoxSize) + 2, metrics.height())};
}

QSize AppCheckbox::minimumSizeHint() const {
    return sizeHint();
}

QRectF AppCheckbox::boxRect() const {
    // The half-pixel inset centres the 1-px outline on pixel centres, so it stays crisp: the edge
    // runs from 0.5 to 15.5 and the stroke covers 0 to 16.
    return QRectF(0.5, (height() - checkboxBoxSize) / 2.0 + 0.5, checkboxBoxSize - 1,
                  checkboxBoxSize - 1);
}

bool AppCheckbox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void AppCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(checkboxDisabledOpacity);

    const bool on = isChecked();
    const QRectF box = boxRect();
    QPainterPath shape;
    shape.addRoundedRect(box, checkboxRadius, checkboxRadius);
    if (on) painter.fillPath(shape, AppTheme::accent());
    painter.setPen(QPen(on ? AppTheme::accent() : AppTheme::border(), 1));
    painter.drawPath(shape);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Where the keyboard is, for those who toggle with the space bar.
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(-2, -2, 2, 2), checkboxRadius + 2, checkboxRadius + 2);
        painter.setPen(QPen(AppTheme::accent(), 1));
        painter.drawPath(ring);
    }
    if (on) {
        // A bold tick, drawn as a stroke so that it stays solid at this size.
        const QRectF tickBox(box.center() - QPointF(checkboxTickSize, checkboxTickSize) / 2,
                             QSizeF(checkboxTickSize, checkboxTickSize));
        // Maps a 24-unit grid onto the 10-px tick box. In an 18-px-high control that box starts at
        // (3, 4), so at(4, 12.5) lands near (4.67, 9.21).
        const auto at = [&tickBox](double x, double y) {
            return QPointF(tickBox.left() + x / 24 * tickBox.width(),
                           tickBox.top() + y / 24 * tickBox.height());
        };
        QPainterPath tick(at(4, 12.5));
        tick.lineTo(at(9.5, 18));
        tick.lineTo(at(20, 6.5));
        painter.setPen(QPen(AppTheme::canvas(), checkboxTickStroke, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.drawPath(tick);
    }

    if (text().isEmpty()) return;
    const int textLeft = int(checkboxBoxSize) + checkboxGap;
    const QRect textRect(textLeft, 0, width() - textLeft, height());
    // Reads the Active group even when disabled, because the opacity set above already dims the
    // label. The Disabled colour of darkPalette() would fade it twice, to roughly 0.35 * 0.45 =
    // 0.16.
    painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace tarsil::app
