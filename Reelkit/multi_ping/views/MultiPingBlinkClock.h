#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>

namespace reelkit {

/// The one timer behind every blinking cell and tile. It ticks just after
/// each half-second boundary of the blink epoch, and only while some view
/// has something blinking, so an idle monitor costs no wake-ups. Views
/// repaint only their blinking items on `ticked` and read `opacity()` when
/// they paint. Main thread.
class MultiPingBlinkClock : public QObject {
    Q_OBJECT
public:
    using Date = std::chrono::system_clock::time_point;

    /// The clock the module's views share.
    static MultiPingBlinkClock& shared();

    explicit MultiPingBlinkClock(std::function<Date()> now = {}, QObject* parent = nullptr);

    /// 1.0 or 0.25 for the current half second.
    double opacity() const;
    /// Whether `view` has something blinking; the timer runs while any has.
    void setBlinking(const QObject* view, bool blinking);
    bool isRunning() const { return m_timer.isActive(); }
    /// One tick now (the timer's own; tests call it with a fixed clock).
    void tick();

signals:
    void ticked();

private:
    void arm();

    std::function<Date()> m_now;
    QSet<const QObject*> m_blinking;
    QTimer m_timer;
};

} // namespace reelkit
