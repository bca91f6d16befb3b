#pragma once

#include "multi_ping/model/MultiPingDevice.h"
#include "multi_ping/model/MultiPingSettings.h"

#include <chrono>
#include <optional>

namespace reelkit {

/// Which of the two latency alerts marks a device, and the shared blink
/// phase. Pure functions.
struct MultiPingLatencyAlerts {
    using Date = std::chrono::system_clock::time_point;

    /// The alert of an up device whose latency is strictly above an enabled
    /// threshold; of two, the higher threshold wins (alert 1 on a tie).
    /// Devices that are not up, or have no latency, match nothing.
    static std::optional<MultiPingLatencyAlert> match(const MultiPingDevice& device,
                                                      const MultiPingSettings& settings);

    /// 1.0 in the first half of each second and 0.25 in the second half,
    /// counted from 1 January 2001 00:00:00 UTC, so every blinking cell
    /// and tile is in the same phase.
    static double blinkOpacity(Date at);

    /// The first blink tick after `at`: ticks fall 10 ms after each
    /// half-second boundary of that epoch, safely inside the new phase.
    static Date nextBlinkTick(Date at);
};

} // namespace reelkit
