#include "TarsilApp/views/StatusOverlay.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/AppTheme.h"
#include "design/DSTokens.h"

namespace tarsil::app {
namespace {

constexpr int statusInsetX = 12;
constexpr int statusInsetY = 8;
constexpr double statusOutlineOpacity = 0.35;
constexpr int statusSideMargin = 24;

} // namespace

StatusMessageTimer::StatusMessageTimer(ProjectViewModel& model,
                                       std::shared_ptr<reelkit::LogScheduler> clock, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_clock(clock ? std::move(clock) : reelkit::makeQtLogScheduler(this)) {
    connect(&m_model, &ProjectViewModel::statusMessageChanged, this,
            &StatusMessageTimer::messageChanged);
}

StatusMessageTimer::~StatusMessageTimer() {
    if (m_task) m_clock->cancel(*m_task);
}

void StatusMessageTimer::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    if (!active) {
        stop();
        return;
    }
    if (const auto& message = m_model.statusMessage()) start(*message);
}

void StatusMessageTimer::messageChanged() {
    if (!m_active) return;
    const auto& message = m_model.statusMessage();
    if (m_task && message && *message == m_taskText) return;
    stop();
    if (message) start(*message);
}

void StatusMessageTimer::start(const std::string& text) {
    m_taskText = text;
    m_task = m_clock->runAfter(showFor, [this] {
        m_task.reset();
        if (m_model.statusMessage() == m_taskText) m_model.setStatusMessage(std::nullopt);
    });
}

void StatusMessageTimer::stop() {
    if (!m_task) return;
    m_clock->cancel(*m_task);
    m_task.reset();
    if (m_model.statusMessage() == m_taskText) m_model.setStatusMessage(std::nullopt);
}

StatusOverlay::StatusOverlay(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setFont(reelkit::DS::Font::system(12));
    hide();
}

void StatusOverlay::setMessage(const std::optional<QString>& message) {
    m_message = message.value_or(QString());
    setVisible(message.has_value());
    if (parentWidget()) place(parentWidget()->width(), parentWidget()->height());
    update();
}

QSize StatusOverlay::sizeHint() const {
    // The text's whole width, fractions rounded up: rounded to the nearest
    // pixel it may lack the fraction and lose its last letters.
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_message))) + 2 * statusInsetX,
            static_cast<int>(std::ceil(metrics.height())) + 2 * statusInsetY};
}

QString StatusOverlay::shownText() const {
    return fontMetrics().elidedText(m_message, Qt::ElideRight, width() - 2 * statusInsetX);
}

void StatusOverlay::place(int width, int height) {
    const QSize wanted = sizeHint();
    const int shownWidth = std::min(wanted.width(), std::max(0, width - 2 * statusSideMargin));
    setGeometry((width - shownWidth) / 2, height - bottomGap - wanted.height(), shownWidth,
                wanted.height());
    raise();
}

void StatusOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, AppTheme::surfaceRaised());
    QColor outline = AppTheme::accent();
    outline.setAlphaF(statusOutlineOpacity);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
    painter.setPen(AppTheme::primaryText());
    painter.setFont(font());
    const QRect text = rect().adjusted(statusInsetX, 0, -statusInsetX, 0);
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

} // namespace tarsil::app
