/*
 * Keeps the tables behind a camera body's stored text, shown name and base EIs. Lookups by preset
 * index the rows directly, while the lookup by text scans them. The returned views and spans point
 * at constants with static lifetime, so callers may keep them.
 */
#include "calculators/ExposureCameraPreset.h"

#include <fmt/format.h>

namespace reelkit {
namespace {

constexpr ExposureDefaultEI venice1EIs[] = {{"Low Base EI", 500}, {"High Base EI", 2500}};
constexpr ExposureDefaultEI venice2EIs[] = {{"Low Base EI", 800}, {"High Base EI", 3200}};
// The ALEXA 35 and the ALEXA Mini LF share one base EI.
constexpr ExposureDefaultEI alexaEIs[] = {{"Base EI", 800}};
constexpr ExposureDefaultEI redEIs[] = {{"Common default EI", 800}};

struct Row {
    ExposureCameraPreset preset;
    std::string_view raw;
    std::string_view name;
};

// The rows must follow the enum's order, as rowOf uses the enum value as the index: sonyVenice1 is
// 1 and finds the second row. A new preset needs its row at the same position.
constexpr Row rows[] = {
    {ExposureCameraPreset::manual, "manual", "Manual"},
    {ExposureCameraPreset::sonyVenice1, "venice1", "Sony Venice 1"},
    {ExposureCameraPreset::sonyVenice2, "venice2", "Sony Venice 2"},
    {ExposureCameraPreset::arriAlexa35, "alexa35", "ARRI Alexa 35"},
    {ExposureCameraPreset::arriAlexaMiniLF, "alexa_mini_lf", "ARRI Alexa Mini LF"},
    {ExposureCameraPreset::redVRaptorDSMC3, "red", "RED V-RAPTOR / DSMC3"},
    {ExposureCameraPreset::phantom, "phantom", "Phantom"},
};

// `preset` must be a declared enumerator; the index is not checked.
const Row& rowOf(ExposureCameraPreset preset) noexcept { return rows[static_cast<std::size_t>(preset)]; }

} // namespace

std::string ExposureDefaultEI::id() const { return fmt::format("{}-{}", label, value); }

std::string_view toString(ExposureCameraPreset preset) noexcept { return rowOf(preset).raw; }

// Text that matches no row, the empty one included, gives nothing.
std::optional<ExposureCameraPreset> exposureCameraPresetFromString(std::string_view text) noexcept {
    for (const auto& row : rows)
        if (row.raw == text) return row.preset;
    return std::nullopt;
}

std::string_view displayName(ExposureCameraPreset preset) noexcept { return rowOf(preset).name; }

std::span<const ExposureDefaultEI> defaultEIOptions(ExposureCameraPreset preset) noexcept {
    switch (preset) {
    case ExposureCameraPreset::sonyVenice1: return venice1EIs;
    case ExposureCameraPreset::sonyVenice2: return venice2EIs;
    case ExposureCameraPreset::arriAlexa35:
    case ExposureCameraPreset::arriAlexaMiniLF: return alexaEIs;
    case ExposureCameraPreset::redVRaptorDSMC3: return redEIs;
    // Both leave the switch for the empty span, on which the EI cell shows its note.
    case ExposureCameraPreset::manual:
    case ExposureCameraPreset::phantom: break;
    }
    return {};
}

} // namespace reelkit
