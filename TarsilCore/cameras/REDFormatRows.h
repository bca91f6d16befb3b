#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Private to the catalogue: RED's sensors hold their crop formats as compact
// row texts ("name|width|height|fps", one per line) and modes are derived
// from each row by the rules below. Panavision's DXL2 reuses the MONSTRO rows.
namespace tarsil::detail {

/// One parsed row.
struct REDFormatRow {
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<double> maxFPS;
    friend bool operator==(const REDFormatRow&, const REDFormatRow&) = default;
};

/// Which squeeze and anamorphic rules a sensor's rows follow.
enum class REDAnamorphicStyle { modern, monstroHelium, legacyBase, plain };

/// Rows in text order. Blank lines, lines with fewer than three fields and
/// lines whose width or height is not a whole decimal number are dropped;
/// a fourth field that is not a number leaves the row without a rate;
/// further fields are ignored; names are kept exactly as written.
std::vector<REDFormatRow> parseREDRows(std::string_view text);
/// "8K 3:2 (1.8x, 1.6x)" gives "8k-3x2-1-8x-1-6x".
std::string redSlug(std::string_view name);
/// The first blank-separated word, else "Other".
std::string redTier(std::string_view name);
std::vector<double> redSqueezes(std::string_view name, REDAnamorphicStyle style);
bool redAnamorphicNative(std::string_view name, REDAnamorphicStyle style,
                         const std::vector<double>& squeezes);
/// The first MONSTRO row with exactly this name.
std::optional<REDFormatRow> monstroRow(std::string_view name);

} // namespace tarsil::detail
