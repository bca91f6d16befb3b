/*
 * Supplies the small widgets and text helpers from which the label views are built. The widgets
 * hold only what they need to draw; their owners push state in through setters such as setState,
 * setData, setCount and setFit, and learn of user input through signals. The copies stepper keeps
 * the two directions apart with a flag, so a value set by code is not reported as an edit. The
 * mode picker is the exception, as it binds itself to the view model both ways. The helpers turn a
 * rendered label and its fit report into images and captions.
 */
#include "labels/views/TagsmithControls.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSpinBox>

#include "design/DSIcon.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

QString tagsmithQs(const std::string& text) {
    return QString::fromStdString(text);
}

// Works on a copy, since QString::replace changes the string it is called on. "Cam A & B" becomes
// "Cam A && B", which Qt draws with a single ampersand.
QString tagsmithMenuText(const QString& text) {
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Page 2 of 3 gives "2/3", and a degraded label gives the name of its strategy in capitals. Any
// other status reads "FIT".
QString TagsmithFitText::summary(const TagsmithFitReport& fit) {
    if (const auto* page = std::get_if<TagsmithFitStatus::Continuation>(&fit.status.value))
        return QStringLiteral("%1/%2").arg(page->page).arg(page->totalPages);
    if (const auto* degraded = std::get_if<TagsmithFitStatus::Degraded>(&fit.status.value))
        return tagsmithQs(std::string(toString(degraded->strategy))).toUpper();
    return QStringLiteral("FIT");
}

// Screen mode gives exactly one image, print mode one or two. Black comes first because the
// caption describes the black plane as above the red one.
std::vector<std::vector<std::uint8_t>> tagsmithPreviewImages(const TagsmithRenderedLabel& label,
                                                             TagsmithPreviewMode mode) {
    if (mode == TagsmithPreviewMode::screen) return {label.pngData};
    std::vector<std::vector<std::uint8_t>> images = {label.monochromePNGData};
    if (label.redPlanePNGData) images.push_back(*label.redPlanePNGData);
    return images;
}

// The dots and the dpi come from the label itself, but the tape name comes from `tape`, so the
// caller must pass the size the label was rendered for.
QString tagsmithCaption(const TagsmithRenderedLabel& label, TagsmithPreviewMode mode,
                        TagsmithTapeSize tape) {
    const QString base = QStringLiteral("%1 \u00d7 %2 dots \u00b7 %3")
                             .arg(label.widthDots)
                             .arg(label.heightDots)
                             .arg(tagsmithQs(std::string(displayName(tape))));
    if (mode == TagsmithPreviewMode::screen) return QStringLiteral("Screen preview \u00b7 ") + base;
    QString text = QStringLiteral("1-bit @ %1 dpi \u00b7 ").arg(label.media.dpi) + base;
    if (label.redPlanePNGData) text += QStringLiteral(" \u00b7 black plane above red plane");
    return text;
}

// --- Select toggle -------------------------------------------------------------------

TagsmithSelectToggle::TagsmithSelectToggle(QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
    setState(false, {});
}

// The help text names what a click would do, not the present state: a label that is on offers
// "Exclude". It also serves as the accessible name, since the button has no text of its own.
void TagsmithSelectToggle::setState(bool on, const QString& title) {
    m_on = on;
    const QString help = on ? QStringLiteral("Exclude %1 from printing").arg(title)
                            : QStringLiteral("Include %1 in printing").arg(title);
    setToolTip(help);
    DS::setAccessibleName(this, help);
    update();
}

void TagsmithSelectToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the fixed 28 by 28 button: 6.5 + 15 + 6.5 = 28. Both states use the same circle,
    // so it does not shift when toggled.
    const QRectF circle(6.5, 6.5, 15, 15);
    if (m_on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::Color::accent());
        painter.drawEllipse(circle);
        QPen tick(DS::Color::appBg(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.drawPolyline(QPolygonF({{10.5, 14.2}, {13.0, 16.7}, {17.8, 11.5}}));
    } else {
        painter.setPen(QPen(DS::Color::text3(), 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
}

// --- Icon button ---------------------------------------------------------------------

TagsmithIconButton::TagsmithIconButton(const QString& symbol, const QString& help, bool destructive,
                                       QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_destructive(destructive) {
    setFixedSize(28, 28);
    setToolTip(help);
    DS::setAccessibleName(this, help);
    setCursor(Qt::PointingHandCursor);
}

void TagsmithIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    QPainterPath shape;
    // The half-pixel inset puts the middle of the 1 wide border on pixel centres, which keeps the
    // line crisp and inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, DS::Color::card2());
    painter.setPen(QPen(DS::Color::border2(), 1));
    painter.drawPath(shape);
    const QColor tint = m_destructive ? DS::Color::err() : DS::Color::text2();
    const QPixmap icon = DS::iconPixmap(m_symbol, 13, tint, devicePixelRatioF());
    if (!icon.isNull()) {
        // The pixmap is measured in device pixels and the painter in logical ones. An icon 26
        // pixels wide at ratio 2 counts as 13, so in a button 28 wide it starts at 7.5.
        const QSizeF size = QSizeF(icon.size()) / icon.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                           icon);
    }
}

// --- Label image -----------------------------------------------------------------------

TagsmithLabelImage::TagsmithLabelImage(double maxHeight, QWidget* parent)
    : QWidget(parent)
    , m_maxHeight(maxHeight) {
    // The height always follows sizeHint, while a layout may make the widget narrower; paintEvent
    // then shrinks the picture to the width it gets.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TagsmithLabelImage::setData(const std::vector<std::uint8_t>& png) {
    m_image = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    setVisible(!m_image.isNull());
    // The size hint depends on the image, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void TagsmithLabelImage::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    update();
}

// Shrinks tall images but never enlarges small ones. With a maximum of 150, an image of 1000 by
// 300 asks for 500 by 150, and one 100 high keeps its size. Rounding up avoids losing a part of a
// pixel.
QSize TagsmithLabelImage::sizeHint() const {
    if (m_image.isNull()) return {0, 0};
    const double scale = std::min(1.0, m_maxHeight / std::max(1, m_image.height()));
    return {static_cast<int>(std::ceil(m_image.width() * scale)),
            static_cast<int>(std::ceil(m_image.height() * scale))};
}

void TagsmithLabelImage::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    // The tightest of three limits wins. An image of 1200 by 128 with a maximum of 200 in a widget
    // of 600 by 128 gets min(1.56, 0.5, 1.0) = 0.5, and is drawn 600 by 64 from the top left
    // corner.
    const double scale =
        std::min({m_maxHeight / m_image.height(), static_cast<double>(width()) / m_image.width(),
                  static_cast<double>(height()) / m_image.height()});
    const QRectF target(0, 0, m_image.width() * scale, m_image.height() * scale);
    painter.fillRect(target, Qt::white);
    // Printer dots stay sharp squares at every size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = m_highlighted ? 2.0 : 1.0;
    painter.setPen(QPen(m_highlighted ? DS::Color::accent() : DS::Color::border2(), line));
    painter.setBrush(Qt::NoBrush);
    // Moved inwards by half the pen width, so both the 1 wide and the 2 wide border stay within
    // the image area.
    painter.drawRoundedRect(target.adjusted(line / 2, line / 2, -line / 2, -line / 2), 4, 4);
}

// --- Copies stepper --------------------------------------------------------------------

TagsmithCopiesStepper::TagsmithCopiesStepper(const QString& title, int minimum, int maximum,
                                             QWidget* parent)
    : QWidget(parent)
    , m_spin(new QSpinBox(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(DS::makeLabel(title, DS::Font::system(12), DS::Color::text2(), this));
    m_spin->setRange(minimum, maximum);
    m_spin->setFont(DS::Font::mono());
    m_spin->setAlignment(Qt::AlignRight);
    m_spin->setMinimumWidth(56);
    DS::setAccessibleName(m_spin, title);
    row->addWidget(m_spin);
    // valueChanged also fires when code sets the value; the flag lets only changes made in the
    // spin box through as countEdited.
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_setting) emit countEdited(value);
    });
}

void TagsmithCopiesStepper::setCount(int count) {
    if (count == m_spin->value()) return;
    // The signal is emitted inside setValue, so the flag has to be raised around that call.
    // QSpinBox keeps the value within its range: 25 in a box of 1 to 10 shows 10.
    m_setting = true;
    m_spin->setValue(count);
    m_setting = false;
}

int TagsmithCopiesStepper::count() const {
    return m_spin->value();
}

// --- Fit pill and mode picker ------------------------------------------------------------

TagsmithFitPill::TagsmithFitPill(QWidget* parent)
    : DSStatePill(QStringLiteral("FIT"), DSStatePill::State::ok, parent) {}

// Only the Fits status is ok, so a continuation page such as "2/3" is shown as a warning.
void TagsmithFitPill::setFit(const TagsmithFitReport& fit) {
    setText(TagsmithFitText::summary(fit));
    setState(std::holds_alternative<TagsmithFitStatus::Fits>(fit.status.value)
                 ? DSStatePill::State::ok
                 : DSStatePill::State::warn);
}

TagsmithPreviewModePicker::TagsmithPreviewModePicker(TagsmithViewModel& model, QWidget* parent)
    : DSSegmented(
          {{QVariant(0), QStringLiteral("Screen")}, {QVariant(1), QStringLiteral("1-bit Print")}},
          parent) {
    DS::setAccessibleName(this, QStringLiteral("Preview mode"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The segments carry 0 for screen and 1 for print, and both directions of the binding rely on
    // that. The model is captured by reference, but it is the sender of one connection and the
    // context of the other, so Qt drops both when it is destroyed.
    const auto refresh = [this, &model] {
        setSelection(QVariant(model.previewMode() == TagsmithPreviewMode::print ? 1 : 0));
    };
    // The signal reports later changes only, so the mode in force now is read once here.
    refresh();
    connect(&model, &TagsmithViewModel::previewModeChanged, this, refresh);
    connect(this, &DSChoiceRow::edited, &model, [&model](const QVariant& value) {
        model.setPreviewMode(value.toInt() == 1 ? TagsmithPreviewMode::print
                                                : TagsmithPreviewMode::screen);
    });
}

} // namespace reelkit
