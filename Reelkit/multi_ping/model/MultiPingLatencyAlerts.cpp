#include "multi_ping/model/MultiPingLatencyAlerts.h"

#include <cmath>

namespace reelkit {

namespace {

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr std::int64_t latencyAlertsEpochSeconds = 978'307'200;
constexpr std::chrono::milliseconds latencyAlertsTickOffset{10};
constexpr std::chrono::milliseconds latencyAlertsHalfSecond{500};

std::chrono::nanoseconds latencyAlertsSinceEpoch(MultiPingLatencyAlerts::Date at) {
    return at.time_since_epoch() - std::chrono::seconds(latencyAlertsEpochSeconds);
}

} // namespace

std::optional<MultiPingLatencyAlert> MultiPingLatencyAlerts::match(
    const MultiPingDevice& device, const MultiPingSettings& settings) {
    if (device.status != MultiPingStatus::up || !device.latencyMs) return std::nullopt;
    const double latency = *device.latencyMs;
    std::optional<MultiPingLatencyAlert> best;
    for (const auto* alert : {&settings.latencyAlert1, &settings.latencyAlert2}) {
        if (!alert->enabled || !(latency > alert->thresholdMs)) continue;
        if (!best || alert->thresholdMs > best->thresholdMs) best = *alert;
    }
    return best;
}

double MultiPingLatencyAlerts::blinkOpacity(Date at) {
    const double seconds = std::chrono::duration<double>(latencyAlertsSinceEpoch(at)).count();
    const auto half = static_cast<std::int64_t>(std::floor(seconds * 2));
    return half % 2 == 0 ? 1.0 : 0.25;
}

MultiPingLatencyAlerts::Date MultiPingLatencyAlerts::nextBlinkTick(Date at) {
    const auto since = latencyAlertsSinceEpoch(at) - latencyAlertsTickOffset;
    auto halves = since / latencyAlertsHalfSecond;
    // Round toward minus infinity, then step to the following tick.
    if (since < std::chrono::nanoseconds::zero() && since % latencyAlertsHalfSecond != since.zero())
        --halves;
    const auto next = (halves + 1) * latencyAlertsHalfSecond + latencyAlertsTickOffset;
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::seconds(latencyAlertsEpochSeconds) + next));
}

} // namespace reelkit
