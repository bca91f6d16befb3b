#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "film/EnumText.h"

namespace tarsil {

/// The three frame lines, stored as "A", "B", "C"; also the tab order.
enum class FrameLineID { a, b, c };
inline constexpr std::array<FrameLineID, 3> allFrameLineIDs{FrameLineID::a, FrameLineID::b, FrameLineID::c};

/// Shading outside a line: "None", "25%", "50%", "75%", "100%".
enum class Shading { none, pct25, pct50, pct75, pct100 };
/// "None", "Small Cross", "Large Cross", "Dot", "Thirds".
enum class CenterMark { none, smallCross, largeCross, dot, thirds };
/// "Full Box", "Top/Bottom", "Left/Right", "Corner", "Corner Ticks", "Tick Width", "Tick Height".
enum class FrameLineStyle { fullBox, topBottom, leftRight, corner, cornerTicks, tickWidth, tickHeight };
/// Corner and tick length: "Short", "Regular", "Medium", "Long".
enum class StyleLength { short_, regular, medium, long_ };
/// "Automatic", "White", "Black", "Red", "Green", "Blue".
enum class FrameGuideColor { automatic, white, black, red, green, blue };

std::string_view toString(FrameLineID value) noexcept;
std::string_view toString(Shading value) noexcept;
std::string_view toString(CenterMark value) noexcept;
std::string_view toString(FrameLineStyle value) noexcept;
std::string_view toString(StyleLength value) noexcept;
std::string_view toString(FrameGuideColor value) noexcept;

template <> std::optional<FrameLineID> fromString<FrameLineID>(std::string_view);
template <> std::optional<Shading> fromString<Shading>(std::string_view);
template <> std::optional<CenterMark> fromString<CenterMark>(std::string_view);
/// Exact stored texts only; reading a stored line goes through
/// `frameLineStyleFromStoredText`.
template <> std::optional<FrameLineStyle> fromString<FrameLineStyle>(std::string_view);
template <> std::optional<StyleLength> fromString<StyleLength>(std::string_view);
template <> std::optional<FrameGuideColor> fromString<FrameGuideColor>(std::string_view);

/// Any stored style text, never failing: the older "Corners" is `corner`,
/// "Ticks" is `tickWidth`, and an unknown text is `fullBox`.
FrameLineStyle frameLineStyleFromStoredText(std::string_view text) noexcept;

/// Opacity of the shading layer, 0 to 1.
double opacity(Shading shading) noexcept;
/// Corner or tick length as a share of the line's width or height.
double fraction(StyleLength length) noexcept;

/// One frame line. Sizes and offsets are photosites of the imager mode's
/// active area; offsets move the frame's centre right and down.
struct FrameLine {
    FrameLineID id = FrameLineID::a;
    bool enabled = true;
    /// The framed (de-squeezed) ratio; absent for a free-size frame.
    std::optional<double> aspectRatio;
    bool aspectLock = true;
    std::optional<double> customAspectW;
    std::optional<double> customAspectH;
    bool showFrameLine = true;
    /// Percent of the largest frame of this ratio that fits.
    double scalingPct = 100;
    Shading shading = Shading::none;
    CenterMark centerMark = CenterMark::none;
    FrameLineID alignCenterTo = FrameLineID::a;
    std::optional<FrameLineID> fitWithin;
    double frameW = 0;
    double frameH = 0;
    double offsetLeft = 0;
    double offsetTop = 0;
    FrameLineStyle style = FrameLineStyle::fullBox;
    std::int64_t lineWidth = 2;
    StyleLength styleLength = StyleLength::regular;
    /// At most `formatNameLimit` characters in exported files.
    std::string formatName;
    std::optional<FrameGuideColor> guideColor;
    std::optional<double> guideOpacity;

    static constexpr std::size_t formatNameLimit = 31;

    /// A new line: A is enabled and shown at 2.39 with a small centre cross;
    /// B and C are off, shown nowhere, without ratio or centre mark.
    explicit FrameLine(FrameLineID lineID = FrameLineID::a);

    FrameGuideColor effectiveGuideColor() const noexcept {
        return guideColor.value_or(FrameGuideColor::automatic);
    }
    /// The opacity clamped to [0, 1]; 1 when unset, 0 for NaN.
    double effectiveGuideOpacity() const noexcept;
    /// The automatic format name, at most 31 characters, for example
    /// "AspectRatio2.39_Scal100".
    std::string suggestedFormatName() const;

    /// Equal field by field; texts by canonical equivalence, doubles
    /// numerically.
    friend bool operator==(const FrameLine& a, const FrameLine& b);

    /// Writes NaN or infinity nowhere. @throws reelkit::JsonRecordError naming the field.
    nlohmann::ordered_json toJson() const;
    /// Strict, except for the style text. @throws reelkit::JsonRecordError naming the key.
    static FrameLine fromJson(const nlohmann::ordered_json& json);
};

std::size_t hashValue(const FrameLine& line) noexcept;

/// The aspect-ratio choices of the line editor.
namespace AspectRatioPreset {
inline constexpr double seventeenNine = 17.0 / 9.0;
inline constexpr std::array<std::pair<std::string_view, double>, 15> all{{
    {"1:1 (1.00)", 1.0},     {"4:5 (0.80)", 0.8},   {"9:16 (0.5625)", 0.5625},
    {"1.33 (4:3)", 4.0 / 3.0}, {"1.56 (14:9)", 14.0 / 9.0}, {"1.66", 1.66},
    {"1.78 (16:9)", 16.0 / 9.0}, {"1.85", 1.85},     {"17:9 (1.8889)", 17.0 / 9.0},
    {"1.90:1", 1.9},         {"2.00", 2.0},         {"2.35", 2.35},
    {"2.39", 2.39},          {"2.40", 2.4},         {"2.76", 2.76},
}};
} // namespace AspectRatioPreset

/// Whole percentages of Blackmagic cameras' guides.
namespace BlackmagicGuidePresets {
inline constexpr std::array<int, 20> safeAreaPercentages{5,  10, 15, 20, 25, 30, 35, 40, 45, 50,
                                                         55, 60, 65, 70, 75, 80, 85, 90, 95, 100};
inline constexpr std::array<int, 4> opacities{25, 50, 75, 100};
} // namespace BlackmagicGuidePresets

} // namespace tarsil
