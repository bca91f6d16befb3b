#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "film/EnumText.h"
#include "model/FrameLine.h"

namespace tarsil {

/// The movable elements of the leader chart, stored by their case names.
enum class LeaderElementID {
    title, director, dop, text1, text2, logo, ratioA, ratioB, ratioC, sensorLabel, cameraInfo
};
inline constexpr std::array<LeaderElementID, 11> allLeaderElementIDs{
    LeaderElementID::title,  LeaderElementID::director,    LeaderElementID::dop,
    LeaderElementID::text1,  LeaderElementID::text2,       LeaderElementID::logo,
    LeaderElementID::ratioA, LeaderElementID::ratioB,      LeaderElementID::ratioC,
    LeaderElementID::sensorLabel, LeaderElementID::cameraInfo};

/// "Left", "Center", "Right".
enum class LeaderTextAlignment { left, center, right };
/// "Sensor Area", "Frame Line A", "Frame Line B", "Frame Line C", "Custom Offset".
enum class SiemensStarsFitTarget { sensor, a, b, c, custom };
/// "Sides", "Corners".
enum class FormatArrowPlacement { sides, corners };

std::string_view toString(LeaderElementID value) noexcept;
std::string_view displayName(LeaderElementID value) noexcept;
std::string_view toString(LeaderTextAlignment value) noexcept;
std::string_view toString(SiemensStarsFitTarget value) noexcept;
std::string_view toString(FormatArrowPlacement value) noexcept;
template <> std::optional<LeaderElementID> fromString<LeaderElementID>(std::string_view);
template <> std::optional<LeaderTextAlignment> fromString<LeaderTextAlignment>(std::string_view);
template <> std::optional<SiemensStarsFitTarget> fromString<SiemensStarsFitTarget>(std::string_view);
template <> std::optional<FormatArrowPlacement> fromString<FormatArrowPlacement>(std::string_view);

/// One text of the chart. Point sizes are relative to a 1080-line picture.
struct LeaderTextField {
    std::string text;
    std::int64_t pointSize = 28;

    friend bool operator==(const LeaderTextField& a, const LeaderTextField& b);
    nlohmann::ordered_json toJson() const;
    /// Reads the older "fontSize" names when "pointSize" is absent.
    static LeaderTextField fromJson(const nlohmann::ordered_json& json);
};

/// A point as fractions of the active area's width and height from its
/// top-left corner.
struct LeaderPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const LeaderPoint&, const LeaderPoint&) = default;
};

/// Where one movable element sits; its alignment edge is anchored at x.
struct LeaderElementLayout {
    LeaderPoint position;
    LeaderTextAlignment alignment = LeaderTextAlignment::center;

    friend bool operator==(const LeaderElementLayout&, const LeaderElementLayout&) = default;
    nlohmann::ordered_json toJson() const;
    static LeaderElementLayout fromJson(const nlohmann::ordered_json& json);

    /// The default placements (no entries for the three ratio labels, which
    /// the chart puts beside their lines).
    static const std::map<LeaderElementID, LeaderElementLayout>& defaults();
};

/// Where the logo comes from: none, or a user's image file. Only a local
/// file URL is ever held (see `isLocalFileURL`).
class LogoSource {
public:
    LogoSource() = default;
    static LogoSource none() { return {}; }
    /// A custom logo at `url`; nothing unless it is a local file URL.
    static std::optional<LogoSource> custom(std::string url);

    bool isCustom() const noexcept { return m_url.has_value(); }
    const std::optional<std::string>& url() const noexcept { return m_url; }

    friend bool operator==(const LogoSource&, const LogoSource&) = default;
    nlohmann::ordered_json toJson() const;
    /// {"none": {}} or {"custom": {"_0": url}}. A custom URL that is not a
    /// local file reads as none.
    /// @throws reelkit::JsonRecordError unless exactly one of the two keys is there.
    static LogoSource fromJson(const nlohmann::ordered_json& json);

private:
    std::optional<std::string> m_url;
};

/// The film leader chart's settings.
struct FrameLeader {
    std::set<FrameLineID> showLines{FrameLineID::a};
    LeaderTextField title{"", 72};
    LeaderTextField director{"", 28};
    LeaderTextField dop{"", 28};
    LeaderTextField text1{"", 18};
    LeaderTextField text2{"", 18};
    bool centerMarker = true;
    std::int64_t centerMarkerSize = 140;
    bool circle = false;
    std::int64_t circleSize = 240;
    bool siemensStars = true;
    /// 140 is 100 % of the automatic fit.
    std::int64_t siemensStarsSize = 140;
    SiemensStarsFitTarget siemensStarsFit = SiemensStarsFitTarget::sensor;
    std::int64_t siemensStarsOffsetX = 480;
    std::int64_t siemensStarsOffsetY = 480;
    std::set<FrameLineID> formatArrowLines{FrameLineID::a};
    std::int64_t formatArrowsSize = 40;
    FormatArrowPlacement formatArrowPlacement = FormatArrowPlacement::sides;
    bool showRatioA = true;
    bool showRatioB = false;
    bool showRatioC = false;
    std::int64_t ratioLabelSize = 28;
    bool showSensorArea = true;
    bool showSensorBorder = true;
    std::int64_t sensorAreaSize = 18;
    LogoSource logoSource;
    double logoHeightFraction = 0.1;
    std::map<LeaderElementID, LeaderElementLayout> layouts = LeaderElementLayout::defaults();
    bool cameraInfoParagraphs = false;
    bool directorPrefix = false;
    bool dopPrefix = false;
    std::string dopSuffix;

    static constexpr std::int64_t defaultTextPointSize = 28;
    static constexpr std::int64_t defaultSensorAreaPointSize = 18;
    static constexpr std::int64_t defaultCirclePointSize = 240;
    static constexpr double defaultLogoHeightFraction = 0.1;
    static const std::array<std::string_view, 25> dopSuffixOptions;

    /// The stored layout, else the default one, else the centre.
    LeaderElementLayout layout(LeaderElementID element) const;
    void setLayout(const LeaderElementLayout& layout, LeaderElementID element) { layouts[element] = layout; }
    /// Default placements and logo height; nothing else changes.
    void resetLayout();

    friend bool operator==(const FrameLeader& a, const FrameLeader& b);
    /// @throws reelkit::JsonRecordError naming a non-finite field.
    nlohmann::ordered_json toJson() const;
    /// Every key optional; older keys and size names still read.
    /// @throws reelkit::JsonRecordError naming the key concerned.
    static FrameLeader fromJson(const nlohmann::ordered_json& json);
    /// A size key that never fails: an integer, or the older names "Small"
    /// (120), "Medium" and "Large" (140); nothing for anything else.
    static std::optional<std::int64_t> decodeSize(const nlohmann::ordered_json& json, std::string_view key);
};

/// Leader point sizes.
namespace LeaderPointSize {
inline constexpr double referenceHeight = 1080.0;
inline constexpr std::array<int, 28> all{14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 44, 48,
                                         52, 56, 60, 64, 68, 72, 76, 80, 90, 100, 110, 120, 130, 140};
inline constexpr std::array<int, 41> circle{14,  16,  18,  20,  22,  24,  26,  28,  30,  32,  36,
                                            40,  44,  48,  52,  56,  60,  64,  68,  72,  76,  80,
                                            90,  100, 110, 120, 130, 140, 160, 180, 200, 240, 280,
                                            320, 360, 420, 480, 560, 640, 720, 800};
/// "Small" 32, "Medium" 48, "Large" 72; exact match.
std::optional<int> fromLegacy(std::string_view name) noexcept;
} // namespace LeaderPointSize

std::size_t hashValue(const LeaderTextField& value) noexcept;
std::size_t hashValue(const LeaderElementLayout& value) noexcept;
std::size_t hashValue(const LogoSource& value) noexcept;
std::size_t hashValue(const FrameLeader& value) noexcept;

} // namespace tarsil
