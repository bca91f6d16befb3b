#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace reelkit {

/// A country's mains supply, as the flicker-free page shows it.
struct CountryPowerStandard {
    std::string_view country;
    std::string_view voltage;
    std::string_view frequency;
    friend bool operator==(const CountryPowerStandard&, const CountryPowerStandard&) = default;
};

namespace FlickerFreeCountries {
/// The table, alphabetical by country.
std::span<const CountryPowerStandard> all() noexcept;
/// The row whose country equals `name` exactly (case and spaces count).
std::optional<CountryPowerStandard> standard(std::string_view name) noexcept;
} // namespace FlickerFreeCountries

} // namespace reelkit
