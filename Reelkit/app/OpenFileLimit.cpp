/*
 * Raises the soft limit on open descriptors through a pair of read and write functions. The new
 * value is written only when it is an increase, and the limit is then read again, so the result is
 * what took effect and not what was asked for.
 */
#include "app/OpenFileLimit.h"

#include <algorithm>
#include <limits>
#include <sys/resource.h>

namespace reelkit::OpenFileLimit {
namespace {

constexpr std::uint64_t ceiling = 10240;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Keeps a value above the signed maximum from turning negative in the cast.
std::int64_t clamped(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(int64Max) ? int64Max
                                                         : static_cast<std::int64_t>(value);
}

} // namespace

LimitAccess processLimits() {
    return {
        [] () -> std::optional<Limits> {
            rlimit limit{};
            if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
            const auto value = [](rlim_t v) -> std::optional<std::uint64_t> {
                if (v == RLIM_INFINITY) return std::nullopt;
                return static_cast<std::uint64_t>(v);
            };
            return Limits{value(limit.rlim_cur), value(limit.rlim_max)};
        },
        [](const Limits& limits) {
            rlimit limit{};
            limit.rlim_cur = limits.soft ? static_cast<rlim_t>(*limits.soft) : RLIM_INFINITY;
            limit.rlim_max = limits.hard ? static_cast<rlim_t>(*limits.hard) : RLIM_INFINITY;
            return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        },
    };
}

std::int64_t raise(std::int64_t target, const LimitAccess& access) {
    const auto current = access.read();
    if (!current) return 0;
    if (!current->soft || *current->soft >= static_cast<std::uint64_t>(int64Max)) return int64Max;
    const std::uint64_t soft = *current->soft;
    const std::uint64_t cap = current->hard && *current->hard < ceiling ? *current->hard : ceiling;
    // With soft 1024, hard 4096 and target 8192, 4096 is written. With target 512, the soft limit
    // stays at 1024. A negative target counts as 0.
    const std::uint64_t desired = std::min<std::uint64_t>(
        target < 0 ? 0 : static_cast<std::uint64_t>(target), cap);
    const std::uint64_t wanted = std::max(soft, desired);
    if (soft >= wanted) return clamped(soft);
    // The hard limit goes back unchanged, since an unprivileged process could not raise it again.
    if (!access.write(Limits{wanted, current->hard})) return clamped(soft);
    const auto after = access.read();
    if (!after) return 0;
    return after->soft ? clamped(*after->soft) : int64Max;
}

} // namespace reelkit::OpenFileLimit
