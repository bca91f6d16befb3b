#include "project/StartOffsetStepper.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

/// An arrow drawn as its icon alone, as large as the icon and the four
/// pixels a push button keeps beside it.
class StepperArrow final : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override { return iconSize() + QSize(4, 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QPushButton* arrow(const QString& icon, QWidget* parent) {
    auto* button = new StepperArrow(parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(DS::icon(icon, 8, DS::Color::text2()));
    button->setIconSize(QSize(8, 8));
    button->setFixedSize(16, 11);
    button->setAutoRepeat(true);
    DS::makeBare(button);
    return button;
}

} // namespace

StartOffsetStepper::StartOffsetStepper(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("startOffsetStepper"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    m_up = arrow(QStringLiteral("chevron.up"), this);
    m_down = arrow(QStringLiteral("chevron.down"), this);
    column->addWidget(m_up);
    column->addWidget(m_down);
    setFixedSize(sizeHint());
    connect(m_up, &QAbstractButton::clicked, this, [this] { step(1); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { step(-1); });
    refresh();
}

void StartOffsetStepper::setValue(std::int64_t value) {
    if (value == m_value) return;
    m_value = value;
    refresh();
}

void StartOffsetStepper::step(int by) {
    const std::int64_t next = std::clamp<std::int64_t>(m_value + by, minimum, maximum);
    if (next == m_value) return;
    m_value = next;
    refresh();
    Q_EMIT edited(m_value);
}

void StartOffsetStepper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DS::paintBox(painter, rect(), DS::Color::input(), DS::Color::border1(), 5);
}

void StartOffsetStepper::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) refresh();
}

void StartOffsetStepper::refresh() {
    // Disabled as a whole, the arrows grey out with the stepper.
    m_up->setEnabled(isEnabled() && m_value < maximum);
    m_down->setEnabled(isEnabled() && m_value > minimum);
}

} // namespace reelkit
