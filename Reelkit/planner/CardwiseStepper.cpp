#include "planner/CardwiseStepper.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSTokens.h"
#include "design/DSText.h"

namespace reelkit {
namespace {

constexpr int stepperHeight = 28;
constexpr double stepperRadius = 6;

// A symbol in a 22 × 28 frame, the whole frame being the tap area; drawn in
// text2 while enabled and text4 while disabled.
class StepButton final : public QAbstractButton {
public:
    StepButton(const QString& symbol, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol) {
        setFixedSize(22, stepperHeight);
        setCursor(Qt::PointingHandCursor);
        // Reached by Tab, pressed by Space, like the design's buttons.
        setFocusPolicy(Qt::TabFocus);
        setProperty("dsOwnFocus", true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (hasFocus()) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(DS::Color::accent(), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 3.5, -1.5, -3.5), 4, 4);
            painter.restore();
        }
        if (isDown()) painter.setOpacity(0.7);
        const QColor color = isEnabled() ? DS::Color::text2() : DS::Color::text4();
        const QPixmap icon = DS::iconPixmap(m_symbol, 9, color, devicePixelRatioF());
        const QSizeF size = icon.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (stepperHeight - size.height()) / 2), icon);
    }

private:
    QString m_symbol;
};

} // namespace

CardwiseStepper::CardwiseStepper(int value, int minimum, int maximum, const QString& suffix, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_suffix(suffix) {
    setFixedHeight(stepperHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_minus = new StepButton(QStringLiteral("minus"), this);
    m_plus = new StepButton(QStringLiteral("plus"), this);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(DS::Font::mono());
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(30);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, DS::Color::text1());
    m_label->setPalette(palette);
    layout->addWidget(m_minus);
    layout->addWidget(m_label);
    layout->addWidget(m_plus);
    // Reads m_value at click time: the owner may not have stored the last step yet.
    connect(m_minus, &QAbstractButton::clicked, this, [this] { Q_EMIT stepped(m_value - 1); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { Q_EMIT stepped(m_value + 1); });
    for (QAbstractButton* button : {m_minus, m_plus}) DS::readAsStep(button, [this] { return valueText(); });
    refresh();
}

void CardwiseStepper::setValue(int value) {
    if (value == m_value) return;
    m_value = value;
    refresh();
}

void CardwiseStepper::setRange(int minimum, int maximum) {
    if (minimum == m_minimum && maximum == m_maximum) return;
    m_minimum = minimum;
    m_maximum = maximum;
    refresh();
}

QString CardwiseStepper::valueText() const { return m_label->text(); }

void CardwiseStepper::setValueName(const QString& name) {
    // One group named by what it counts, holding its two buttons and its
    // value; the value read by itself, not the name a second time.
    DS::nameGroup(this, name);
    DS::setAccessibleName(m_minus, QStringLiteral("Decrease ") + name);
    DS::setAccessibleName(m_plus, QStringLiteral("Increase ") + name);
}

void CardwiseStepper::refresh() {
    m_label->setText(QString::number(m_value) + m_suffix);
    // A button that reaches the end of the range hands the keyboard to the
    // other one, not to whatever control comes next.
    const bool minusOn = m_minimum < m_value;
    const bool plusOn = m_value < m_maximum;
    if (!minusOn && m_minus->hasFocus() && plusOn) m_plus->setFocus(Qt::OtherFocusReason);
    if (!plusOn && m_plus->hasFocus() && minusOn) m_minus->setFocus(Qt::OtherFocusReason);
    m_minus->setEnabled(minusOn);
    m_plus->setEnabled(plusOn);
    m_minus->update();
    m_plus->update();
}

void CardwiseStepper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), stepperRadius, stepperRadius);
    painter.fillPath(shape, DS::Color::input());
    painter.setPen(QPen(DS::Color::border1(), 1));
    painter.drawPath(shape);
}

} // namespace reelkit
