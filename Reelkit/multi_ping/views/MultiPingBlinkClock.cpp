#include "multi_ping/views/MultiPingBlinkClock.h"

#include "multi_ping/model/MultiPingLatencyAlerts.h"

namespace reelkit {

MultiPingBlinkClock& MultiPingBlinkClock::shared() {
    static auto* clock = new MultiPingBlinkClock();
    return *clock;
}

MultiPingBlinkClock::MultiPingBlinkClock(std::function<Date()> now, QObject* parent)
    : QObject(parent), m_now(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MultiPingBlinkClock::tick);
}

double MultiPingBlinkClock::opacity() const {
    return MultiPingLatencyAlerts::blinkOpacity(m_now());
}

void MultiPingBlinkClock::setBlinking(const QObject* view, bool blinking) {
    if (blinking) {
        if (m_blinking.contains(view)) return;
        m_blinking.insert(view);
        // A view that goes away unannounced must not keep the timer alive.
        connect(view, &QObject::destroyed, this, [this, view] { setBlinking(view, false); });
        if (!m_timer.isActive()) arm();
    } else {
        if (!m_blinking.remove(view)) return;
        disconnect(view, &QObject::destroyed, this, nullptr);
        if (m_blinking.isEmpty()) m_timer.stop();
    }
}

void MultiPingBlinkClock::tick() {
    emit ticked();
    if (!m_blinking.isEmpty()) arm();
}

void MultiPingBlinkClock::arm() {
    const auto now = m_now();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        MultiPingLatencyAlerts::nextBlinkTick(now) - now);
    m_timer.start(std::max<std::int64_t>(1, wait.count()));
}

} // namespace reelkit
