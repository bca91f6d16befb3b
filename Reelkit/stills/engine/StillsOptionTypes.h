#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace reelkit {

/// A size in pixels. Nothing validates it: callers treat a side below 1 as
/// no size at all.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const PixelSize&) const = default;

    nlohmann::ordered_json toJson() const;
    /// @throws JsonRecordError when "width" or "height" is missing or not an integer.
    static PixelSize fromJson(const nlohmann::ordered_json& json);
};

/// The four locked bar trims in source pixels.
struct BarTrims {
    std::int64_t left = 0;
    std::int64_t right = 0;
    std::int64_t top = 0;
    std::int64_t bottom = 0;

    bool operator==(const BarTrims&) const = default;
};

enum class CropAlignment { center, top, bottom, left, right };
enum class CropClassification { none, horizontal, vertical, both };
enum class BarRemovalMode { none, letterbox, pillarbox, both };
enum class RoundingPolicy { evenDown, nearestInteger };
enum class ResizeMode { none, exactWidth, exactHeight, fitWithin, fillBox };
enum class OutputFormat { preserveOriginal, jpeg, png, tiff };
enum class RangeMapMode { off, fullToLimited, limitedToFull };
enum class OverwritePolicy { appendSuffix, ask, overwrite };

inline constexpr std::array allCropAlignments{CropAlignment::center, CropAlignment::top, CropAlignment::bottom,
                                              CropAlignment::left, CropAlignment::right};
inline constexpr std::array allBarRemovalModes{BarRemovalMode::none, BarRemovalMode::letterbox,
                                               BarRemovalMode::pillarbox, BarRemovalMode::both};
inline constexpr std::array allResizeModes{ResizeMode::none, ResizeMode::exactWidth, ResizeMode::exactHeight,
                                           ResizeMode::fitWithin, ResizeMode::fillBox};
inline constexpr std::array allOutputFormats{OutputFormat::preserveOriginal, OutputFormat::jpeg, OutputFormat::png,
                                             OutputFormat::tiff};
inline constexpr std::array allRangeMapModes{RangeMapMode::off, RangeMapMode::fullToLimited,
                                             RangeMapMode::limitedToFull};
inline constexpr std::array allOverwritePolicies{OverwritePolicy::appendSuffix, OverwritePolicy::ask,
                                                 OverwritePolicy::overwrite};

// The stored raw values. RangeMapMode alone stores snake case
// ("full_to_limited"); every other raw value is the case name.
std::string_view toString(CropAlignment value) noexcept;
std::string_view toString(CropClassification value) noexcept;
std::string_view toString(BarRemovalMode value) noexcept;
std::string_view toString(RoundingPolicy value) noexcept;
std::string_view toString(ResizeMode value) noexcept;
std::string_view toString(OutputFormat value) noexcept;
std::string_view toString(RangeMapMode value) noexcept;
std::string_view toString(OverwritePolicy value) noexcept;

std::optional<CropAlignment> cropAlignmentFromString(std::string_view text) noexcept;
std::optional<CropClassification> cropClassificationFromString(std::string_view text) noexcept;
std::optional<BarRemovalMode> barRemovalModeFromString(std::string_view text) noexcept;
std::optional<RoundingPolicy> roundingPolicyFromString(std::string_view text) noexcept;
std::optional<ResizeMode> resizeModeFromString(std::string_view text) noexcept;
std::optional<OutputFormat> outputFormatFromString(std::string_view text) noexcept;
std::optional<RangeMapMode> rangeMapModeFromString(std::string_view text) noexcept;
std::optional<OverwritePolicy> overwritePolicyFromString(std::string_view text) noexcept;

/// Columns at the left and right edges go: pillarbox and both.
bool trimsHorizontal(BarRemovalMode mode) noexcept;
/// Rows at the top and bottom go: letterbox and both.
bool trimsVertical(BarRemovalMode mode) noexcept;
bool needsWidth(ResizeMode mode) noexcept;
bool needsHeight(ResizeMode mode) noexcept;

/// A whole pixel count from `value`: 0 for anything not finite and above 0,
/// else rounded by `policy` and limited to 0 … `ceiling`, the ceiling last
/// (so a negative ceiling is returned as is).
std::int64_t snap(RoundingPolicy policy, double value, std::int64_t ceiling) noexcept;

/// The extension to write, without the dot; for preserveOriginal the
/// source's own in lower case, or "jpg" when it has none.
std::string fileExtension(OutputFormat format, std::string_view sourceExtension);

} // namespace reelkit
