#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "film/EnumText.h"
#include "model/ColorBoxContainer.h"

namespace tarsil {

/// File type of the image export: "PNG", "JPEG", "TIFF", "SVG".
enum class ImageExportKind { png, jpeg, tiff, svg };
/// "8-bit", "16-bit".
enum class TIFFBitDepth { eight, sixteen };
/// "LZW", "Uncompressed".
enum class TIFFCompression { lzw, none };

std::string_view toString(ImageExportKind value) noexcept;
std::string_view toString(TIFFBitDepth value) noexcept;
std::string_view toString(TIFFCompression value) noexcept;
template <> std::optional<ImageExportKind> fromString<ImageExportKind>(std::string_view);
template <> std::optional<TIFFBitDepth> fromString<TIFFBitDepth>(std::string_view);
template <> std::optional<TIFFCompression> fromString<TIFFCompression>(std::string_view);
inline bool isRaster(ImageExportKind kind) noexcept { return kind != ImageExportKind::svg; }

/// The concrete format handed to an image export (not stored). Only the
/// payload of its own case takes part in equality.
struct ImageExportFormat {
    enum class Case { jpeg, tiff, png, svg };
    Case kind = Case::png;
    /// JPEG quality, 0 to 1.
    double quality = 0;
    TIFFBitDepth bitDepth = TIFFBitDepth::eight;
    TIFFCompression compression = TIFFCompression::lzw;

    static ImageExportFormat jpeg(double quality) { return {Case::jpeg, quality}; }
    static ImageExportFormat tiff(TIFFBitDepth depth, TIFFCompression compression) {
        return {Case::tiff, 0, depth, compression};
    }
    static ImageExportFormat png() { return {Case::png}; }
    static ImageExportFormat svg() { return {Case::svg}; }

    /// "jpg", "tif", "png", "svg".
    std::string_view fileExtension() const noexcept;
    /// "JPEG", "TIFF", "PNG", "SVG".
    std::string_view displayName() const noexcept;

    friend bool operator==(const ImageExportFormat& a, const ImageExportFormat& b) noexcept;
};

std::size_t hashValue(const ImageExportFormat& value) noexcept;

/// How frame-line and leader images are exported, and the ColorBox overlay.
/// Values outside the ranges are stored unchanged; their users clamp.
struct ImageExportSettings {
    ImageExportKind kind = ImageExportKind::png;
    double jpegQuality = 0.9;
    TIFFBitDepth tiffBitDepth = TIFFBitDepth::eight;
    TIFFCompression tiffCompression = TIFFCompression::lzw;
    bool pngTransparentBackground = false;
    bool svgTransparentBackground = true;
    ColorBoxContainer colorBoxContainer = ColorBoxContainer::hd;
    /// Percent of the image's fit in the container.
    double colorBoxScalePercent = 100;
    /// Container pixels, positive right and down.
    double colorBoxOffsetX = 0;
    double colorBoxOffsetY = 0;
    bool colorBoxPreviewExpanded = false;
    /// A local picture shown under the ColorBox preview; only a local file
    /// URL is ever kept.
    std::optional<std::string> colorBoxReferenceURL;
    double colorBoxPreviewLineBoost = 1.0;
    bool colorBoxPreviewHighVisColor = false;

    static constexpr double jpegQualityMin = 0.6, jpegQualityMax = 1.0;
    static constexpr double colorBoxScaleMin = 25, colorBoxScaleMax = 100;
    static constexpr double colorBoxOffsetMin = -2048, colorBoxOffsetMax = 2048;

    /// The export format; the JPEG quality clamped to 0.6...1.0 (NaN as 0.6).
    ImageExportFormat format() const noexcept;

    friend bool operator==(const ImageExportSettings&, const ImageExportSettings&) = default;
    nlohmann::ordered_json toJson() const;
    /// Every key optional. A reference URL that is not a local file reads as
    /// none. @throws reelkit::JsonRecordError naming the key concerned.
    static ImageExportSettings fromJson(const nlohmann::ordered_json& json);
};

std::size_t hashValue(const ImageExportSettings& value) noexcept;

} // namespace tarsil
