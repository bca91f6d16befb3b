#include "multi_ping/engine/MultiPingBudget.h"

#include <algorithm>
#include <limits>

#include <sys/resource.h>

namespace reelkit {

std::int64_t MultiPingPingBudget::safeCapFor(std::optional<std::int64_t> softLimit) noexcept {
    // 128 descriptors stay for everything else the application keeps open.
    const std::int64_t usable = softLimit ? *softLimit - 128 : -128;
    if (usable < 36) return 8;
    return std::min<std::int64_t>(usable / 4, 1024);
}

std::int64_t MultiPingPingBudget::safeCap() {
    static const std::int64_t cap = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return safeCapFor(std::nullopt);
        if (limit.rlim_cur == RLIM_INFINITY
            || limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max())) {
            return safeCapFor(std::numeric_limits<std::int64_t>::max());
        }
        return safeCapFor(static_cast<std::int64_t>(limit.rlim_cur));
    }();
    return cap;
}

} // namespace reelkit
