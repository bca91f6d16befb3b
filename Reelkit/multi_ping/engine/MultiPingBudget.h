#pragma once

#include <cstdint>
#include <optional>

namespace reelkit {

/// The most probes in flight the module allows: each holds a child and two
/// pipes, so the budget follows the soft limit on open files.
struct MultiPingPingBudget {
    /// From the soft limit read at first use (the application raises it at
    /// start-up); between 8 and 1024.
    static std::int64_t safeCap();
    /// The budget for a soft limit; nothing when it could not be read,
    /// INT64_MAX for unlimited.
    static std::int64_t safeCapFor(std::optional<std::int64_t> softLimit) noexcept;
};

} // namespace reelkit
