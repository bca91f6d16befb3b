#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rf/FreqCheckSettings.h"

namespace reelkit {

/// The five ranges the analyzer looks at, one at a time.
enum class FreqProfile { lens24, camera900, video5, video6, custom };

inline constexpr FreqProfile allFreqProfiles[] = {
    FreqProfile::lens24, FreqProfile::camera900, FreqProfile::video5, FreqProfile::video6,
    FreqProfile::custom};

std::string_view toString(FreqProfile profile);
std::optional<FreqProfile> freqProfileFromString(std::string_view raw);
/// The title in the profile selector ("2.4 GHz Lens Control", …).
std::string_view title(FreqProfile profile);

struct FreqRange {
    double startMHz = 0;
    double stopMHz = 0;
    bool operator==(const FreqRange&) const = default;
};

/// The profile's sweep range; the custom profile takes the settings' custom bounds.
FreqRange defaultRange(FreqProfile profile, const FreqCheckSettings::AnalyzerSettings& analyzer);
/// The candidate window width used when the settings keep none for the profile.
double defaultCandidateWidthMHz(FreqProfile profile);

/// What the attached receiver can tune and sweep.
struct SDRCapabilities {
    std::string name;
    double minFrequencyMHz = 0;
    double maxFrequencyMHz = 0;
    double maxInstantaneousBandwidthMHz = 0;
    double usableSegmentWidthMHz = 0;
    /// Above this the receiver still tunes, but with reduced performance.
    std::optional<double> reducedSpecAboveMHz;

    bool operator==(const SDRCapabilities&) const = default;

    /// The initial value, and any detected board other than the HackRF Pro.
    static SDRCapabilities hackRF();
    static SDRCapabilities hackRFPro();

    /// The message for an unacceptable custom range, first failing rule
    /// first; nothing when the range is fine. Bounds are inclusive.
    std::optional<std::string> validate(double startMHz, double stopMHz) const;
};

/// A labelled band drawn over the spectrum and the waterfall.
struct ReferenceOverlay {
    enum class OverlayTint { blue, teal, purple, amber, pink };
    struct Color {
        std::uint8_t red, green, blue;
        bool operator==(const Color&) const = default;
    };

    std::string id;
    std::string label;
    double startMHz = 0;
    double endMHz = 0;
    OverlayTint tint = OverlayTint::blue;
    std::optional<std::string> note;
    bool isDFS = false;
    bool isRegionDependent = false;
    bool isBeyondReceiver = false;

    bool operator==(const ReferenceOverlay&) const = default;

    static std::string_view toString(OverlayTint tint);
    /// Opaque sRGB, 8-bit components.
    static Color color(OverlayTint tint);
};

namespace FreqOverlayCatalog {

/// Regulatory bands of the profile (U-NII on the video profiles).
std::vector<ReferenceOverlay> bandOverlays(FreqProfile profile, const SDRCapabilities& capabilities);

/// Known wireless products of the profile; the 868 MHz bounds are passed through unchecked.
std::vector<ReferenceOverlay> productOverlays(FreqProfile profile, double region868StartMHz,
                                              double region868StopMHz);

} // namespace FreqOverlayCatalog

} // namespace reelkit
