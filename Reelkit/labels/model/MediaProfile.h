#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace reelkit {

/// One label medium in one Brother printer, in printer terms. Labels are laid
/// out in its dots: every label is `printableWidthDots` high.
struct MediaProfile {
    /// Unique; "brother-dk…" for QL-800 DK rolls, "brother-tze…" for TZe tapes.
    std::string identifier;
    std::string modelFamily;
    std::string tapeKind;
    double tapeWidthMillimeters = 0;
    std::int64_t dpi = 0;
    std::int64_t printableWidthDots = 0;
    /// Dots in one raster line of the print head.
    std::int64_t printHeadPins = 0;
    double nonPrintableMarginMillimeters = 0;
    /// Feed before the first printed line, in dots.
    std::int64_t minimumLeaderDots = 0;
    std::int64_t rasterLineBytes = 0;

    bool isDK() const noexcept;
    bool isTZe() const noexcept;

    /// The ten keys in field order.
    nlohmann::ordered_json toJson() const;
    /// All ten keys are required with their types; no defaults.
    /// @throws JsonRecordError otherwise.
    static MediaProfile fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const MediaProfile&, const MediaProfile&) = default;
};

/// The tape or roll the user lays labels out for; each selects one of the
/// six built-in profiles. Declaration order is the pickers' order.
enum class TagsmithTapeSize { tze24mm, tze36mm, dk62mm, dk38mm, dk29mm, dk12mm };
inline constexpr std::array<TagsmithTapeSize, 6> allTagsmithTapeSizes = {
    TagsmithTapeSize::tze24mm, TagsmithTapeSize::tze36mm, TagsmithTapeSize::dk62mm,
    TagsmithTapeSize::dk38mm,  TagsmithTapeSize::dk29mm,  TagsmithTapeSize::dk12mm};

/// "tze24mm", …, "dk12mm".
std::string_view toString(TagsmithTapeSize size) noexcept;
/// Exactly one of the six raw values; case matters.
std::optional<TagsmithTapeSize> tagsmithTapeSizeFromString(std::string_view raw) noexcept;
/// "TZe 24 mm", "DK 62 mm continuous", …
std::string_view displayName(TagsmithTapeSize size) noexcept;
const MediaProfile& profile(TagsmithTapeSize size) noexcept;

/// The built-in media, the whole catalogue.
struct MediaProfiles {
    static const MediaProfile& tze24mm();
    static const MediaProfile& tze36mm();
    static const MediaProfile& dk62mm();
    static const MediaProfile& dk38mm();
    static const MediaProfile& dk29mm();
    static const MediaProfile& dk12mm();
};

} // namespace reelkit
