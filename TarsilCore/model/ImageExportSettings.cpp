#include "model/ImageExportSettings.h"

#include "film/Hashing.h"
#include "model/FileURL.h"
#include "model/ModelJson.h"

namespace tarsil {

using detail::EnumText;
using nlohmann::ordered_json;

namespace {

constexpr EnumText<ImageExportKind> kindTexts[] = {{ImageExportKind::png, "PNG"},
                                                   {ImageExportKind::jpeg, "JPEG"},
                                                   {ImageExportKind::tiff, "TIFF"},
                                                   {ImageExportKind::svg, "SVG"}};
constexpr EnumText<TIFFBitDepth> depthTexts[] = {{TIFFBitDepth::eight, "8-bit"},
                                                 {TIFFBitDepth::sixteen, "16-bit"}};
constexpr EnumText<TIFFCompression> compressionTexts[] = {{TIFFCompression::lzw, "LZW"},
                                                          {TIFFCompression::none, "Uncompressed"}};

} // namespace

std::string_view toString(ImageExportKind v) noexcept { return detail::textOf(kindTexts, v); }
std::string_view toString(TIFFBitDepth v) noexcept { return detail::textOf(depthTexts, v); }
std::string_view toString(TIFFCompression v) noexcept { return detail::textOf(compressionTexts, v); }
template <> std::optional<ImageExportKind> fromString<ImageExportKind>(std::string_view t) {
    return detail::valueOf(kindTexts, t);
}
template <> std::optional<TIFFBitDepth> fromString<TIFFBitDepth>(std::string_view t) {
    return detail::valueOf(depthTexts, t);
}
template <> std::optional<TIFFCompression> fromString<TIFFCompression>(std::string_view t) {
    return detail::valueOf(compressionTexts, t);
}

std::string_view ImageExportFormat::fileExtension() const noexcept {
    switch (kind) {
    case Case::jpeg: return "jpg";
    case Case::tiff: return "tif";
    case Case::png: return "png";
    case Case::svg: return "svg";
    }
    return "png";
}

std::string_view ImageExportFormat::displayName() const noexcept {
    switch (kind) {
    case Case::jpeg: return "JPEG";
    case Case::tiff: return "TIFF";
    case Case::png: return "PNG";
    case Case::svg: return "SVG";
    }
    return "PNG";
}

bool operator==(const ImageExportFormat& a, const ImageExportFormat& b) noexcept {
    if (a.kind != b.kind) return false;
    if (a.kind == ImageExportFormat::Case::jpeg) return a.quality == b.quality;
    if (a.kind == ImageExportFormat::Case::tiff)
        return a.bitDepth == b.bitDepth && a.compression == b.compression;
    return true;
}

std::size_t hashValue(const ImageExportFormat& v) noexcept {
    std::size_t seed = static_cast<std::size_t>(v.kind);
    if (v.kind == ImageExportFormat::Case::jpeg) hashCombineDouble(seed, v.quality);
    if (v.kind == ImageExportFormat::Case::tiff) {
        hashCombine(seed, static_cast<std::size_t>(v.bitDepth));
        hashCombine(seed, static_cast<std::size_t>(v.compression));
    }
    return seed;
}

ImageExportFormat ImageExportSettings::format() const noexcept {
    switch (kind) {
    case ImageExportKind::png: return ImageExportFormat::png();
    case ImageExportKind::jpeg: {
        // NaN compares false both ways, so it lands on the lower bound.
        double quality = jpegQuality > jpegQualityMin ? jpegQuality : jpegQualityMin;
        if (quality > jpegQualityMax) quality = jpegQualityMax;
        return ImageExportFormat::jpeg(quality);
    }
    case ImageExportKind::tiff: return ImageExportFormat::tiff(tiffBitDepth, tiffCompression);
    case ImageExportKind::svg: return ImageExportFormat::svg();
    }
    return ImageExportFormat::png();
}

ordered_json ImageExportSettings::toJson() const {
    using detail::finite;
    ordered_json json = ordered_json::object();
    json["kind"] = toString(kind);
    json["jpegQuality"] = finite(jpegQuality, "jpegQuality");
    json["tiffBitDepth"] = toString(tiffBitDepth);
    json["tiffCompression"] = toString(tiffCompression);
    json["pngTransparentBackground"] = pngTransparentBackground;
    json["svgTransparentBackground"] = svgTransparentBackground;
    json["colorBoxContainer"] = toString(colorBoxContainer);
    json["colorBoxScalePercent"] = finite(colorBoxScalePercent, "colorBoxScalePercent");
    json["colorBoxOffsetX"] = finite(colorBoxOffsetX, "colorBoxOffsetX");
    json["colorBoxOffsetY"] = finite(colorBoxOffsetY, "colorBoxOffsetY");
    json["colorBoxPreviewExpanded"] = colorBoxPreviewExpanded;
    if (colorBoxReferenceURL) json["colorBoxReferenceURL"] = *colorBoxReferenceURL;
    json["colorBoxPreviewLineBoost"] = finite(colorBoxPreviewLineBoost, "colorBoxPreviewLineBoost");
    json["colorBoxPreviewHighVisColor"] = colorBoxPreviewHighVisColor;
    return json;
}

ImageExportSettings ImageExportSettings::fromJson(const ordered_json& json) {
    if (!json.is_object()) throw reelkit::JsonRecordError("member \"imageExport\" is not an object");
    ImageExportSettings r;
    const auto setBool = [&](bool& field, std::string_view key) {
        if (auto v = reelkit::nullableBool(json, key)) field = *v;
    };
    const auto setNumber = [&](double& field, std::string_view key) {
        if (auto v = reelkit::nullableNumber(json, key)) field = *v;
    };
    if (auto v = detail::nullableEnum<ImageExportKind>(json, "kind", "ImageExportSettings.Kind")) r.kind = *v;
    setNumber(r.jpegQuality, "jpegQuality");
    if (auto v = detail::nullableEnum<TIFFBitDepth>(json, "tiffBitDepth", "TIFFBitDepth")) r.tiffBitDepth = *v;
    if (auto v = detail::nullableEnum<TIFFCompression>(json, "tiffCompression", "TIFFCompression"))
        r.tiffCompression = *v;
    setBool(r.pngTransparentBackground, "pngTransparentBackground");
    setBool(r.svgTransparentBackground, "svgTransparentBackground");
    if (auto v = detail::nullableEnum<ColorBoxContainer>(json, "colorBoxContainer", "ColorBoxContainer"))
        r.colorBoxContainer = *v;
    setNumber(r.colorBoxScalePercent, "colorBoxScalePercent");
    setNumber(r.colorBoxOffsetX, "colorBoxOffsetX");
    setNumber(r.colorBoxOffsetY, "colorBoxOffsetY");
    setBool(r.colorBoxPreviewExpanded, "colorBoxPreviewExpanded");
    // The reference picture is opened by the preview later; a URL from
    // someone else's file that is not a local file is dropped, not followed.
    if (auto url = reelkit::nullableString(json, "colorBoxReferenceURL"); url && isLocalFileURL(*url))
        r.colorBoxReferenceURL = std::move(*url);
    setNumber(r.colorBoxPreviewLineBoost, "colorBoxPreviewLineBoost");
    setBool(r.colorBoxPreviewHighVisColor, "colorBoxPreviewHighVisColor");
    return r;
}

std::size_t hashValue(const ImageExportSettings& v) noexcept {
    std::size_t seed = static_cast<std::size_t>(v.kind);
    hashCombineDouble(seed, v.jpegQuality);
    hashCombine(seed, static_cast<std::size_t>(v.tiffBitDepth));
    hashCombine(seed, static_cast<std::size_t>(v.tiffCompression));
    hashCombine(seed, v.pngTransparentBackground);
    hashCombine(seed, v.svgTransparentBackground);
    hashCombine(seed, static_cast<std::size_t>(v.colorBoxContainer));
    hashCombineDouble(seed, v.colorBoxScalePercent);
    hashCombineDouble(seed, v.colorBoxOffsetX);
    hashCombineDouble(seed, v.colorBoxOffsetY);
    hashCombine(seed, v.colorBoxPreviewExpanded);
    hashCombineText(seed, v.colorBoxReferenceURL);
    hashCombineDouble(seed, v.colorBoxPreviewLineBoost);
    hashCombine(seed, v.colorBoxPreviewHighVisColor);
    return seed;
}

} // namespace tarsil
