/*
 * Divides by 1024 until the value is below 1024: 1,500,000 becomes 1464.8, then 1.4, shown in MB;
 * negative counts stop at bytes.
 */
#include "core/ByteSize.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace reelkit {

std::string ByteSize::format(std::int64_t bytes) {
    static constexpr std::array<std::string_view, 5> units{"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    for (const auto unit : units) {
        if (value < 1024.0) return fmt::format("{:.1f} {}", value, unit);
        value /= 1024.0;
    }
    return fmt::format("{:.1f} PB", value);
}

} // namespace reelkit
