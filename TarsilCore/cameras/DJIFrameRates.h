#pragma once

#include <optional>
#include <string_view>

namespace tarsil::detail {

/// The highest rate a "/"-separated frame-rate text names
/// ("23.976/24/25/29.97/30/48" gives 48). Empty pieces are skipped; a piece
/// counts only when it reads whole as a number in the C locale and does not
/// begin with a blank ("59.94p", " 60" and "60 fps" do not count).
std::optional<double> maxRate(std::string_view text);

} // namespace tarsil::detail
