/*
 * Holds the built-in label media as constants and maps each tape size to its stored name, its
 * picker text and its profile. A TagsmithTapeSize is the small value to pass around; profile()
 * turns it into the full set of printer measurements, which MediaProfiles builds on first use and
 * shares from then on. Profiles can also be written to JSON and read back, independently of the
 * built-in six.
 */
#include "labels/model/MediaProfile.h"

#include "labels/model/TagsmithJsonRead.h"

namespace reelkit {

// The kind of medium is told by the identifier's prefix alone, not by tapeKind or modelFamily. A
// new profile must keep the prefix, in lower case, and one with another prefix is neither DK nor
// TZe.
bool MediaProfile::isDK() const noexcept { return identifier.starts_with("brother-dk"); }
bool MediaProfile::isTZe() const noexcept { return identifier.starts_with("brother-tze"); }

nlohmann::ordered_json MediaProfile::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["identifier"] = identifier;
    json["modelFamily"] = modelFamily;
    json["tapeKind"] = tapeKind;
    // JSON has no form for NaN or infinity, so both floating-point measurements pass through
    // finiteForJson; the integers need no such step.
    json["tapeWidthMillimeters"] = finiteForJson(tapeWidthMillimeters, "tape width");
    json["dpi"] = dpi;
    json["printableWidthDots"] = printableWidthDots;
    json["printHeadPins"] = printHeadPins;
    json["nonPrintableMarginMillimeters"] =
        finiteForJson(nonPrintableMarginMillimeters, "non-printable margin");
    json["minimumLeaderDots"] = minimumLeaderDots;
    json["rasterLineBytes"] = rasterLineBytes;
    return json;
}

MediaProfile MediaProfile::fromJson(const nlohmann::ordered_json& json) {
    tagsmith_json::requireObject(json, "a media profile");
    MediaProfile profile;
    profile.identifier = requireString(json, "identifier");
    profile.modelFamily = requireString(json, "modelFamily");
    profile.tapeKind = requireString(json, "tapeKind");
    profile.tapeWidthMillimeters = requireNumber(json, "tapeWidthMillimeters");
    profile.dpi = requireInteger(json, "dpi");
    profile.printableWidthDots = requireInteger(json, "printableWidthDots");
    profile.printHeadPins = requireInteger(json, "printHeadPins");
    profile.nonPrintableMarginMillimeters = requireNumber(json, "nonPrintableMarginMillimeters");
    profile.minimumLeaderDots = requireInteger(json, "minimumLeaderDots");
    profile.rasterLineBytes = requireInteger(json, "rasterLineBytes");
    return profile;
}

namespace {

// Fills in what the four DK rolls share: 300 dpi, 720 pins, a 1.5 mm margin, no leader and 90
// bytes per raster line (720 pins / 8 bits). Only the identifier, kind, width and printable dots
// differ.
MediaProfile qlRoll(std::string identifier, std::string tapeKind, double width,
                    std::int64_t printableDots) {
    // The values are matched to the fields by position. Several neighbours have the same integer
    // type, so reordering the fields of MediaProfile would shift numbers here and in the TZe
    // profiles without a compile error.
    return {std::move(identifier), "Brother QL-800 Series", std::move(tapeKind), width, 300,
            printableDots, 720, 1.5, 0, 90};
}

} // namespace

const MediaProfile& MediaProfiles::tze24mm() {
    // Here the printable height equals the full head, 128 dots, and a raster line takes 128 / 8 =
    // 16 bytes. This is the only built-in medium with a leader, 174 dots.
    static const MediaProfile profile{"brother-tze-24mm-180dpi",
                                      "Brother P-Touch PT-P710BT/PT-P910BT",
                                      "TZe 24 mm", 24.0, 180, 128, 128, 3.0, 174, 16};
    return profile;
}

const MediaProfile& MediaProfiles::tze36mm() {
    // Only 454 of the 560 pins print on this tape, yet a raster line still covers the whole head:
    // 560 / 8 = 70 bytes.
    static const MediaProfile profile{"brother-tze-36mm-360dpi",
                                      "Brother P-Touch CUBE XP (PT-P910BT)",
                                      "TZe 36 mm", 36.0, 360, 454, 560, 2.03, 0, 70};
    return profile;
}

const MediaProfile& MediaProfiles::dk62mm() {
    static const auto profile =
        qlRoll("brother-dk-62mm-continuous-300dpi", "DK 62 mm Continuous", 62.0, 696);
    return profile;
}

const MediaProfile& MediaProfiles::dk38mm() {
    static const auto profile =
        qlRoll("brother-dk-38mm-continuous-300dpi", "DK 38 mm Continuous", 38.0, 413);
    return profile;
}

const MediaProfile& MediaProfiles::dk29mm() {
    static const auto profile =
        qlRoll("brother-dk-29mm-continuous-300dpi", "DK 29 mm Continuous", 29.0, 306);
    return profile;
}

const MediaProfile& MediaProfiles::dk12mm() {
    static const auto profile =
        qlRoll("brother-dk-12mm-continuous-300dpi", "DK 12 mm Continuous", 12.0, 106);
    return profile;
}

std::string_view toString(TagsmithTapeSize size) noexcept {
    switch (size) {
    case TagsmithTapeSize::tze24mm: return "tze24mm";
    case TagsmithTapeSize::tze36mm: return "tze36mm";
    case TagsmithTapeSize::dk62mm: return "dk62mm";
    case TagsmithTapeSize::dk38mm: return "dk38mm";
    case TagsmithTapeSize::dk29mm: return "dk29mm";
    case TagsmithTapeSize::dk12mm: return "dk12mm";
    }
    // Reached only by a value outside the enumerators; profile() falls back to the same tape, so
    // name and measurements still agree.
    return "tze24mm";
}

std::optional<TagsmithTapeSize> tagsmithTapeSizeFromString(std::string_view raw) noexcept {
    // Searches the names toString gives, so both directions share one spelling. A new size must be
    // added to allTagsmithTapeSizes as well as to the switches, or its name is never recognised.
    for (auto size : allTagsmithTapeSizes)
        if (toString(size) == raw) return size;
    return std::nullopt;
}

std::string_view displayName(TagsmithTapeSize size) noexcept {
    switch (size) {
    case TagsmithTapeSize::tze24mm: return "TZe 24 mm";
    case TagsmithTapeSize::tze36mm: return "TZe 36 mm";
    case TagsmithTapeSize::dk62mm: return "DK 62 mm continuous";
    case TagsmithTapeSize::dk38mm: return "DK 38 mm continuous";
    case TagsmithTapeSize::dk29mm: return "DK 29 mm continuous";
    case TagsmithTapeSize::dk12mm: return "DK 12 mm continuous";
    }
    return "";
}

// The reference is to a function-local static, so callers may keep it while the program runs and
// need not copy the profile.
const MediaProfile& profile(TagsmithTapeSize size) noexcept {
    switch (size) {
    case TagsmithTapeSize::tze24mm: return MediaProfiles::tze24mm();
    case TagsmithTapeSize::tze36mm: return MediaProfiles::tze36mm();
    case TagsmithTapeSize::dk62mm: return MediaProfiles::dk62mm();
    case TagsmithTapeSize::dk38mm: return MediaProfiles::dk38mm();
    case TagsmithTapeSize::dk29mm: return MediaProfiles::dk29mm();
    case TagsmithTapeSize::dk12mm: return MediaProfiles::dk12mm();
    }
    return MediaProfiles::tze24mm();
}

} // namespace reelkit
