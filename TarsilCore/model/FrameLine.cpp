/*
 * Turns a frame line and its enum settings into stored text and JSON and back, and supplies the
 * equality, hashing, naming and opacity rules that go with them. One text table per enum serves
 * both toString and fromString, so the words written are also the words read. A FrameLine starts
 * from its constructor's defaults; fromJson then replaces every field, and toJson writes them out
 * under the same keys. Equality, hashValue, toJson and fromJson each list the fields by hand, so a
 * new field has to be added to all four.
 */
#include "model/FrameLine.h"

#include <cmath>
#include <limits>

#include "film/Hashing.h"
#include "model/ModelJson.h"
#include "platform/CanonicalText.h"
#include "platform/TextFormat.h"

namespace tarsil {

using detail::EnumText;
using nlohmann::ordered_json;

namespace {

// These texts are the stored form of the enums. Rewording one changes what is saved and stops
// records holding the old word from being matched, unless the reader maps the old word itself, as
// frameLineStyleFromStoredText does.
constexpr EnumText<FrameLineID> lineIDTexts[] = {
    {FrameLineID::a, "A"}, {FrameLineID::b, "B"}, {FrameLineID::c, "C"}};
constexpr EnumText<Shading> shadingTexts[] = {{Shading::none, "None"},
                                              {Shading::pct25, "25%"},
                                              {Shading::pct50, "50%"},
                                              {Shading::pct75, "75%"},
                                              {Shading::pct100, "100%"}};
constexpr EnumText<CenterMark> centerMarkTexts[] = {{CenterMark::none, "None"},
                                                    {CenterMark::smallCross, "Small Cross"},
                                                    {CenterMark::largeCross, "Large Cross"},
                                                    {CenterMark::dot, "Dot"},
                                                    {CenterMark::thirds, "Thirds"}};
constexpr EnumText<FrameLineStyle> styleTexts[] = {{FrameLineStyle::fullBox, "Full Box"},
                                                   {FrameLineStyle::topBottom, "Top/Bottom"},
                                                   {FrameLineStyle::leftRight, "Left/Right"},
                                                   {FrameLineStyle::corner, "Corner"},
                                                   {FrameLineStyle::cornerTicks, "Corner Ticks"},
                                                   {FrameLineStyle::tickWidth, "Tick Width"},
                                                   {FrameLineStyle::tickHeight, "Tick Height"}};
constexpr EnumText<StyleLength> lengthTexts[] = {{StyleLength::short_, "Short"},
                                                 {StyleLength::regular, "Regular"},
                                                 {StyleLength::medium, "Medium"},
                                                 {StyleLength::long_, "Long"}};
constexpr EnumText<FrameGuideColor> colorTexts[] = {
    {FrameGuideColor::automatic, "Automatic"}, {FrameGuideColor::white, "White"},
    {FrameGuideColor::black, "Black"},         {FrameGuideColor::red, "Red"},
    {FrameGuideColor::green, "Green"},         {FrameGuideColor::blue, "Blue"}};

/// The whole part of `value`, cut toward zero. A file may hold sizes far
/// beyond any sensor, so values past the 64-bit range saturate and NaN
/// counts as 0 instead of overflowing the conversion.
std::int64_t wholePart(double value) noexcept {
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // where converting it is undefined behaviour.
    if (std::isnan(value)) return 0;
    // 2^63 is exact as a double, while the largest 64-bit integer, 2^63 - 1, is not and would
    // round up to it. The upper test is therefore >=, since 2^63 itself no longer fits.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    // Cuts toward zero and does not round: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace

std::string_view toString(FrameLineID v) noexcept { return detail::textOf(lineIDTexts, v); }
std::string_view toString(Shading v) noexcept { return detail::textOf(shadingTexts, v); }
std::string_view toString(CenterMark v) noexcept { return detail::textOf(centerMarkTexts, v); }
std::string_view toString(FrameLineStyle v) noexcept { return detail::textOf(styleTexts, v); }
std::string_view toString(StyleLength v) noexcept { return detail::textOf(lengthTexts, v); }
std::string_view toString(FrameGuideColor v) noexcept { return detail::textOf(colorTexts, v); }

template <> std::optional<FrameLineID> fromString<FrameLineID>(std::string_view t) {
    return detail::valueOf(lineIDTexts, t);
}
template <> std::optional<Shading> fromString<Shading>(std::string_view t) {
    return detail::valueOf(shadingTexts, t);
}
template <> std::optional<CenterMark> fromString<CenterMark>(std::string_view t) {
    return detail::valueOf(centerMarkTexts, t);
}
template <> std::optional<FrameLineStyle> fromString<FrameLineStyle>(std::string_view t) {
    return detail::valueOf(styleTexts, t);
}
template <> std::optional<StyleLength> fromString<StyleLength>(std::string_view t) {
    return detail::valueOf(lengthTexts, t);
}
template <> std::optional<FrameGuideColor> fromString<FrameGuideColor>(std::string_view t) {
    return detail::valueOf(colorTexts, t);
}

// The two older names are tested first because the style table does not hold them. A line read as
// "Ticks" is saved again as "Tick Width", and one with an unknown style is saved as "Full Box", so
// the original word does not survive a load and save.
FrameLineStyle frameLineStyleFromStoredText(std::string_view text) noexcept {
    if (text == "Corners") return FrameLineStyle::corner;
    if (text == "Ticks") return FrameLineStyle::tickWidth;
    return detail::valueOf(styleTexts, text).value_or(FrameLineStyle::fullBox);
}

double opacity(Shading shading) noexcept {
    switch (shading) {
    case Shading::none: return 0;
    case Shading::pct25: return 0.25;
    case Shading::pct50: return 0.5;
    case Shading::pct75: return 0.75;
    case Shading::pct100: return 1.0;
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can still
    // warn when a new enumerator is left out of the switch.
    return 0;
}

double fraction(StyleLength length) noexcept {
    switch (length) {
    case StyleLength::short_: return 0.05;
    case StyleLength::regular: return 0.10;
    case StyleLength::medium: return 0.15;
    case StyleLength::long_: return 0.20;
    }
    // The fallback equals the regular length, which is also the default of FrameLine::styleLength.
    return 0.10;
}

// Aligns each line to itself; the member default would tie B and C to A. The flags are assigned
// for every line because their member defaults are true, which suits only A. B and C keep an
// absent ratio, meaning a free-size frame.
FrameLine::FrameLine(FrameLineID lineID) : id(lineID), alignCenterTo(lineID) {
    const bool first = lineID == FrameLineID::a;
    enabled = first;
    showFrameLine = first;
    if (first) aspectRatio = 2.39;
    centerMark = first ? CenterMark::smallCross : CenterMark::none;
}

double FrameLine::effectiveGuideOpacity() const noexcept {
    const double value = guideOpacity.value_or(1.0);
    // Written as a negation so that NaN, for which every comparison is false, gives 0 together
    // with zero and negative values. The plainer value <= 0 would let NaN through to the return
    // below.
    if (!(value > 0)) return 0;
    return value > 1 ? 1 : value;
}

std::string FrameLine::suggestedFormatName() const {
    std::string name;
    // The first case that applies wins. A custom pair counts only when both halves are set, and it
    // overrides the ratio: 5 and 4 at 90 percent give "AspectRatio5x4_Scal90". Without a ratio the
    // frame size is used. The small tolerance accepts 17.0 / 9.0 despite rounding noise, but a
    // typed 1.8889 is about 0.00001 away and takes the two-decimal form.
    if (customAspectW && customAspectH)
        name = fmt::format("AspectRatio{:g}x{:g}", *customAspectW, *customAspectH);
    else if (!aspectRatio)
        name = fmt::format("Custom{}x{}", wholePart(frameW), wholePart(frameH));
    else if (std::abs(*aspectRatio - AspectRatioPreset::seventeenNine) < 0.000000001)
        name = "AspectRatio17x9";
    else
        name = "AspectRatio" + reelkit::fixedDecimal(*aspectRatio, 2);
    // The percentage loses its fraction, so 99.9 is written as "_Scal99".
    name += fmt::format("_Scal{}", wholePart(scalingPct));
    // Cuts from the end, so the scaling part goes first. Two saturated frame sizes of 19 digits
    // each already make 45 characters with "Custom" and the "x", leaving no scaling part at all;
    // different lines can then share one name.
    if (name.size() > formatNameLimit) name.resize(formatNameLimit);
    return name;
}

// Compares stored values, not their effect: an unset guideOpacity differs from 1.0 and an unset
// guideColor from automatic, though each pair acts alike. A NaN in any number makes a line unequal
// even to itself.
bool operator==(const FrameLine& a, const FrameLine& b) {
    return a.id == b.id && a.enabled == b.enabled && a.aspectRatio == b.aspectRatio &&
           a.aspectLock == b.aspectLock && a.customAspectW == b.customAspectW &&
           a.customAspectH == b.customAspectH && a.showFrameLine == b.showFrameLine &&
           a.scalingPct == b.scalingPct && a.shading == b.shading && a.centerMark == b.centerMark &&
           a.alignCenterTo == b.alignCenterTo && a.fitWithin == b.fitWithin && a.frameW == b.frameW &&
           a.frameH == b.frameH && a.offsetLeft == b.offsetLeft && a.offsetTop == b.offsetTop &&
           a.style == b.style && a.lineWidth == b.lineWidth && a.styleLength == b.styleLength &&
           reelkit::CanonicalText::equal(a.formatName, b.formatName) && a.guideColor == b.guideColor &&
           a.guideOpacity == b.guideOpacity;
}

// Lines that compare equal must hash equal. The name is therefore hashed by its canonical text,
// matching the comparison in operator==, and since 0.0 == -0.0 holds, any change to how doubles
// are mixed in must keep those two alike.
std::size_t hashValue(const FrameLine& v) noexcept {
    std::size_t seed = 0;
    // Mixes in whether a value is present before the value itself, so that an unset fitWithin is
    // told apart from line A, whose enumerator is 0.
    const auto optionalCase = [&seed](const auto& value) {
        hashCombine(seed, value.has_value());
        if (value) hashCombine(seed, static_cast<std::size_t>(*value));
    };
    hashCombine(seed, static_cast<std::size_t>(v.id));
    hashCombine(seed, v.enabled);
    hashCombineDouble(seed, v.aspectRatio);
    hashCombine(seed, v.aspectLock);
    hashCombineDouble(seed, v.customAspectW);
    hashCombineDouble(seed, v.customAspectH);
    hashCombine(seed, v.showFrameLine);
    hashCombineDouble(seed, v.scalingPct);
    hashCombine(seed, static_cast<std::size_t>(v.shading));
    hashCombine(seed, static_cast<std::size_t>(v.centerMark));
    hashCombine(seed, static_cast<std::size_t>(v.alignCenterTo));
    optionalCase(v.fitWithin);
    hashCombineDouble(seed, v.frameW);
    hashCombineDouble(seed, v.frameH);
    hashCombineDouble(seed, v.offsetLeft);
    hashCombineDouble(seed, v.offsetTop);
    hashCombine(seed, static_cast<std::size_t>(v.style));
    hashCombine(seed, static_cast<std::size_t>(v.lineWidth));
    hashCombine(seed, static_cast<std::size_t>(v.styleLength));
    hashCombine(seed, hashCanonicalText(v.formatName));
    optionalCase(v.guideColor);
    hashCombineDouble(seed, v.guideOpacity);
    return seed;
}

// The ordered JSON type keeps insertion order, so the order of these statements is the order of
// keys in the output. If a number is not finite the exception leaves before anything is returned,
// so the caller never gets a partial object.
ordered_json FrameLine::toJson() const {
    using detail::finite;
    ordered_json json = ordered_json::object();
    json["id"] = toString(id);
    json["enabled"] = enabled;
    detail::putOptional(json, "aspectRatio", aspectRatio);
    json["aspectLock"] = aspectLock;
    detail::putOptional(json, "customAspectW", customAspectW);
    detail::putOptional(json, "customAspectH", customAspectH);
    json["showFrameLine"] = showFrameLine;
    json["scalingPct"] = finite(scalingPct, "scalingPct");
    json["shading"] = toString(shading);
    json["centerMark"] = toString(centerMark);
    json["alignCenterTo"] = toString(alignCenterTo);
    // An unset line is stored by leaving the key out; fromJson reads it with the nullable variant
    // for that reason. guideColor below works the same way.
    if (fitWithin) json["fitWithin"] = toString(*fitWithin);
    json["frameW"] = finite(frameW, "frameW");
    json["frameH"] = finite(frameH, "frameH");
    json["offsetLeft"] = finite(offsetLeft, "offsetLeft");
    json["offsetTop"] = finite(offsetTop, "offsetTop");
    json["style"] = toString(style);
    json["lineWidth"] = lineWidth;
    json["styleLength"] = toString(styleLength);
    // Written at its full length; formatNameLimit is not applied here, so a longer name is kept in
    // the record.
    json["formatName"] = formatName;
    if (guideColor) json["guideColor"] = toString(*guideColor);
    detail::putOptional(json, "guideOpacity", guideOpacity);
    return json;
}

FrameLine FrameLine::fromJson(const ordered_json& json) {
    using reelkit::nullableNumber;
    using reelkit::requireBool;
    using reelkit::requireNumber;
    // Starts as a default line A, enabled and with a ratio of 2.39. Each field must be assigned
    // below, or a stored B or C would silently carry A's value.
    FrameLine line;
    line.id = detail::requireEnum<FrameLineID>(json, "id", "FrameLineID");
    line.enabled = requireBool(json, "enabled");
    // Assigned even when there is no ratio, which clears the constructor's 2.39 and keeps a
    // free-size frame free.
    line.aspectRatio = nullableNumber(json, "aspectRatio");
    line.aspectLock = requireBool(json, "aspectLock");
    line.customAspectW = nullableNumber(json, "customAspectW");
    line.customAspectH = nullableNumber(json, "customAspectH");
    line.showFrameLine = requireBool(json, "showFrameLine");
    line.scalingPct = requireNumber(json, "scalingPct");
    line.shading = detail::requireEnum<Shading>(json, "shading", "Shading");
    line.centerMark = detail::requireEnum<CenterMark>(json, "centerMark", "CenterMark");
    line.alignCenterTo = detail::requireEnum<FrameLineID>(json, "alignCenterTo", "FrameLineID");
    line.fitWithin = detail::nullableEnum<FrameLineID>(json, "fitWithin", "FrameLineID");
    line.frameW = requireNumber(json, "frameW");
    line.frameH = requireNumber(json, "frameH");
    line.offsetLeft = requireNumber(json, "offsetLeft");
    line.offsetTop = requireNumber(json, "offsetTop");
    // Only the wording is lenient here. The key is still fetched with requireString, like the
    // other required texts.
    line.style = frameLineStyleFromStoredText(reelkit::requireString(json, "style"));
    line.lineWidth = reelkit::requireInteger(json, "lineWidth");
    line.styleLength = detail::requireEnum<StyleLength>(json, "styleLength", "StyleLength");
    line.formatName = reelkit::requireString(json, "formatName");
    line.guideColor = detail::nullableEnum<FrameGuideColor>(json, "guideColor", "FrameGuideColor");
    // Kept as stored, without clamping; effectiveGuideOpacity limits it at the point of use, so an
    // out-of-range number is not altered by loading.
    line.guideOpacity = nullableNumber(json, "guideOpacity");
    return line;
}

} // namespace tarsil
