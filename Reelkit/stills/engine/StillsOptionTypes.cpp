#include "stills/engine/StillsOptionTypes.h"

#include <cmath>

#include "platform/JsonRecord.h"

namespace reelkit {

namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> lookUp(std::string_view text, const std::array<Enum, N>& cases) noexcept {
    for (const Enum value : cases)
        if (toString(value) == text) return value;
    return std::nullopt;
}

std::int64_t requiredInteger(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer())
        throw JsonRecordError(std::string("\"") + key + "\" must be an integer");
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw JsonRecordError(std::string("\"") + key + "\" is out of range");
    return it->get<std::int64_t>();
}

} // namespace

nlohmann::ordered_json PixelSize::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["width"] = width;
    json["height"] = height;
    return json;
}

PixelSize PixelSize::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("a pixel size must be an object");
    return PixelSize{requiredInteger(json, "width"), requiredInteger(json, "height")};
}

std::string_view toString(CropAlignment value) noexcept {
    switch (value) {
    case CropAlignment::center: return "center";
    case CropAlignment::top: return "top";
    case CropAlignment::bottom: return "bottom";
    case CropAlignment::left: return "left";
    case CropAlignment::right: return "right";
    }
    return "center";
}

std::string_view toString(CropClassification value) noexcept {
    switch (value) {
    case CropClassification::none: return "none";
    case CropClassification::horizontal: return "horizontal";
    case CropClassification::vertical: return "vertical";
    case CropClassification::both: return "both";
    }
    return "none";
}

std::string_view toString(BarRemovalMode value) noexcept {
    switch (value) {
    case BarRemovalMode::none: return "none";
    case BarRemovalMode::letterbox: return "letterbox";
    case BarRemovalMode::pillarbox: return "pillarbox";
    case BarRemovalMode::both: return "both";
    }
    return "none";
}

std::string_view toString(RoundingPolicy value) noexcept {
    switch (value) {
    case RoundingPolicy::evenDown: return "evenDown";
    case RoundingPolicy::nearestInteger: return "nearestInteger";
    }
    return "evenDown";
}

std::string_view toString(ResizeMode value) noexcept {
    switch (value) {
    case ResizeMode::none: return "none";
    case ResizeMode::exactWidth: return "exactWidth";
    case ResizeMode::exactHeight: return "exactHeight";
    case ResizeMode::fitWithin: return "fitWithin";
    case ResizeMode::fillBox: return "fillBox";
    }
    return "none";
}

std::string_view toString(OutputFormat value) noexcept {
    switch (value) {
    case OutputFormat::preserveOriginal: return "preserveOriginal";
    case OutputFormat::jpeg: return "jpeg";
    case OutputFormat::png: return "png";
    case OutputFormat::tiff: return "tiff";
    }
    return "preserveOriginal";
}

std::string_view toString(RangeMapMode value) noexcept {
    switch (value) {
    case RangeMapMode::off: return "off";
    case RangeMapMode::fullToLimited: return "full_to_limited";
    case RangeMapMode::limitedToFull: return "limited_to_full";
    }
    return "off";
}

std::string_view toString(OverwritePolicy value) noexcept {
    switch (value) {
    case OverwritePolicy::appendSuffix: return "appendSuffix";
    case OverwritePolicy::ask: return "ask";
    case OverwritePolicy::overwrite: return "overwrite";
    }
    return "appendSuffix";
}

std::optional<CropAlignment> cropAlignmentFromString(std::string_view text) noexcept {
    return lookUp(text, allCropAlignments);
}
std::optional<CropClassification> cropClassificationFromString(std::string_view text) noexcept {
    return lookUp(text, std::array{CropClassification::none, CropClassification::horizontal,
                                   CropClassification::vertical, CropClassification::both});
}
std::optional<BarRemovalMode> barRemovalModeFromString(std::string_view text) noexcept {
    return lookUp(text, allBarRemovalModes);
}
std::optional<RoundingPolicy> roundingPolicyFromString(std::string_view text) noexcept {
    return lookUp(text, std::array{RoundingPolicy::evenDown, RoundingPolicy::nearestInteger});
}
std::optional<ResizeMode> resizeModeFromString(std::string_view text) noexcept {
    return lookUp(text, allResizeModes);
}
std::optional<OutputFormat> outputFormatFromString(std::string_view text) noexcept {
    return lookUp(text, allOutputFormats);
}
std::optional<RangeMapMode> rangeMapModeFromString(std::string_view text) noexcept {
    return lookUp(text, allRangeMapModes);
}
std::optional<OverwritePolicy> overwritePolicyFromString(std::string_view text) noexcept {
    return lookUp(text, allOverwritePolicies);
}

bool trimsHorizontal(BarRemovalMode mode) noexcept {
    return mode == BarRemovalMode::pillarbox || mode == BarRemovalMode::both;
}
bool trimsVertical(BarRemovalMode mode) noexcept {
    return mode == BarRemovalMode::letterbox || mode == BarRemovalMode::both;
}
bool needsWidth(ResizeMode mode) noexcept {
    return mode == ResizeMode::exactWidth || mode == ResizeMode::fitWithin || mode == ResizeMode::fillBox;
}
bool needsHeight(ResizeMode mode) noexcept {
    return mode == ResizeMode::exactHeight || mode == ResizeMode::fitWithin || mode == ResizeMode::fillBox;
}

std::int64_t snap(RoundingPolicy policy, double value, std::int64_t ceiling) noexcept {
    double c = 0;
    if (std::isfinite(value) && value > 0) {
        if (policy == RoundingPolicy::nearestInteger) {
            c = std::round(value);
        } else {
            c = std::floor(value);
            if (std::fmod(c, 2.0) != 0) c -= 1;
        }
    }
    // Compared as doubles so that a value beyond the 64-bit range never
    // reaches the integer conversion; the nearest double to the ceiling has
    // no other integer double between it and the ceiling, so below it the
    // conversion is exact and in range.
    if (c >= static_cast<double>(ceiling)) return ceiling;
    return static_cast<std::int64_t>(c);
}

std::string fileExtension(OutputFormat format, std::string_view sourceExtension) {
    switch (format) {
    case OutputFormat::jpeg: return "jpg";
    case OutputFormat::png: return "png";
    case OutputFormat::tiff: return "tif";
    case OutputFormat::preserveOriginal: break;
    }
    if (sourceExtension.empty()) return "jpg";
    std::string lower(sourceExtension);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return lower;
}

} // namespace reelkit
