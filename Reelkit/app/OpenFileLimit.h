#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace reelkit::OpenFileLimit {

/// The soft and hard limits of open file descriptors; nothing for unlimited.
struct Limits {
    std::optional<std::uint64_t> soft;
    std::optional<std::uint64_t> hard;
};

/// Reads and writes the limits; the real one is getrlimit/setrlimit.
struct LimitAccess {
    std::function<std::optional<Limits>()> read;
    std::function<bool(const Limits&)> write;
};

/// The process's own limits.
LimitAccess processLimits();

/// Raises the soft limit toward `target`, never above the hard limit or
/// 10240 and never lowering it. Returns the soft limit in force afterwards
/// (0 when it cannot be read; the largest int64 for an unlimited one).
std::int64_t raise(std::int64_t target, const LimitAccess& access = processLimits());

} // namespace reelkit::OpenFileLimit
