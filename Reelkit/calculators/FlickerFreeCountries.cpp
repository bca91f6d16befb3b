#include "calculators/FlickerFreeCountries.h"

namespace reelkit::FlickerFreeCountries {
namespace {

constexpr CountryPowerStandard table[] = {
    {"Argentina", "230 V", "50 Hz"},
    {"Australia", "230 V", "50 Hz"},
    {"Austria", "230 V", "50 Hz"},
    {"Bahamas", "120 V", "60 Hz"},
    {"Belgium", "230 V", "50 Hz"},
    {"Brazil", "127 V / 220 V", "60 Hz"},
    {"Canada", "120 V", "60 Hz"},
    {"Chile", "230 V", "50 Hz"},
    {"China", "230 V", "50 Hz"},
    {"Colombia", "110 V", "60 Hz"},
    {"Costa Rica", "120 V", "60 Hz"},
    {"Croatia", "230 V", "50 Hz"},
    {"Czech Republic", "230 V", "50 Hz"},
    {"Denmark", "230 V", "50 Hz"},
    {"Dominican Republic", "120 V", "60 Hz"},
    {"Egypt", "230 V", "50 Hz"},
    {"Finland", "230 V", "50 Hz"},
    {"France", "230 V", "50 Hz"},
    {"Germany", "230 V", "50 Hz"},
    {"Greece", "230 V", "50 Hz"},
    {"Hong Kong", "230 V", "50 Hz"},
    {"Hungary", "230 V", "50 Hz"},
    {"Iceland", "230 V", "50 Hz"},
    {"India", "230 V", "50 Hz"},
    {"Indonesia", "230 V", "50 Hz"},
    {"Ireland", "230 V", "50 Hz"},
    {"Israel", "230 V", "50 Hz"},
    {"Italy", "230 V", "50 Hz"},
    {"Jamaica", "110 V", "50 Hz"},
    {"Japan", "100 V", "50 Hz / 60 Hz"},
    {"Kenya", "240 V", "50 Hz"},
    {"Malaysia", "230 V", "50 Hz"},
    {"Mexico", "127 V", "60 Hz"},
    {"Netherlands", "230 V", "50 Hz"},
    {"New Zealand", "230 V", "50 Hz"},
    {"Norway", "230 V", "50 Hz"},
    {"Peru", "230 V", "60 Hz"},
    {"Philippines", "230 V", "60 Hz"},
    {"Poland", "230 V", "50 Hz"},
    {"Portugal", "230 V", "50 Hz"},
    {"Puerto Rico", "120 V", "60 Hz"},
    {"Qatar", "240 V", "50 Hz"},
    {"Romania", "230 V", "50 Hz"},
    {"Saudi Arabia", "230 V", "60 Hz"},
    {"Singapore", "230 V", "50 Hz"},
    {"South Africa", "230 V", "50 Hz"},
    {"South Korea", "230 V", "60 Hz"},
    {"Spain", "230 V", "50 Hz"},
    {"Sweden", "230 V", "50 Hz"},
    {"Switzerland", "230 V", "50 Hz"},
    {"Taiwan", "110 V", "60 Hz"},
    {"Thailand", "230 V", "50 Hz"},
    {"Turkey", "230 V", "50 Hz"},
    {"United Arab Emirates", "230 V", "50 Hz"},
    {"United Kingdom", "230 V", "50 Hz"},
    {"United States", "120 V", "60 Hz"},
    {"Uruguay", "230 V", "50 Hz"},
    {"Vietnam", "230 V", "50 Hz"},
};

} // namespace

std::span<const CountryPowerStandard> all() noexcept { return table; }

std::optional<CountryPowerStandard> standard(std::string_view name) noexcept {
    for (const auto& row : table)
        if (row.country == name) return row;
    return std::nullopt;
}

} // namespace reelkit::FlickerFreeCountries
