/*
 * Holds the fixed facts about each frequency profile and receiver: names, sweep ranges, candidate
 * widths, tuning limits and the reference bands drawn over the spectrum. The functions keep no
 * state and answer from switch tables, so a new profile needs an entry in each of them as well as
 * in allFreqProfiles. The receiver record ties the parts together, as it decides which custom
 * ranges validate accepts and where bandOverlays splits the 6 GHz band.
 */
#include "rf/FreqProfile.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace reelkit {

// freqProfileFromString compares against these same strings, so a renamed one is no longer
// recognized in text written earlier.
std::string_view toString(FreqProfile profile) {
    switch (profile) {
    case FreqProfile::lens24: return "lens_24";
    case FreqProfile::camera900: return "camera_900";
    case FreqProfile::video5: return "video_5";
    case FreqProfile::video6: return "video_6";
    case FreqProfile::custom: return "custom";
    }
    return "lens_24";
}

// Needs an exact match, case included. Unknown text gives nothing, so the caller chooses the
// fallback.
std::optional<FreqProfile> freqProfileFromString(std::string_view raw) {
    for (FreqProfile profile : allFreqProfiles) {
        if (toString(profile) == raw) return profile;
    }
    return std::nullopt;
}

std::string_view title(FreqProfile profile) {
    switch (profile) {
    case FreqProfile::lens24: return "2.4 GHz Lens Control";
    case FreqProfile::camera900: return "900 MHz Camera Control";
    case FreqProfile::video5: return "5 GHz Video";
    case FreqProfile::video6: return "6 GHz Video";
    case FreqProfile::custom: return "Custom";
    }
    return "";
}

FreqRange defaultRange(FreqProfile profile, const FreqCheckSettings::AnalyzerSettings& analyzer) {
    switch (profile) {
    case FreqProfile::lens24: return {2400, 2480};
    case FreqProfile::camera900: return {902, 928};
    case FreqProfile::video5: return {5150, 5850};
    case FreqProfile::video6: return {5925, 6425};
    // The custom bounds are returned as they stand, even reversed or out of range; checking them
    // is the job of SDRCapabilities::validate.
    case FreqProfile::custom: return {analyzer.customStartMHz, analyzer.customStopMHz};
    }
    return {2400, 2480};
}

// Goes by the profile and not by the frequencies, so a custom range inside the 5 GHz band still
// gets 2 MHz.
double defaultCandidateWidthMHz(FreqProfile profile) {
    return profile == FreqProfile::video5 || profile == FreqProfile::video6 ? 20 : 2;
}

// The numbers follow the field order: lowest and highest frequency, instantaneous bandwidth,
// usable segment width. The planner places 16 MHz around each centre, so 2 MHz at either edge of
// the 20 MHz are left out.
SDRCapabilities SDRCapabilities::hackRF() {
    return {"HackRF / PortaPack H4M+", 1.0, 6000.0, 20.0, 16.0, std::nullopt};
}

// Tunes up to 7100 MHz, with reduced performance above 6000 MHz, so the whole 6 GHz video range
// lies within its limits.
SDRCapabilities SDRCapabilities::hackRFPro() {
    return {"HackRF Pro", 0.1, 7100.0, 20.0, 16.0, 6000.0};
}

std::optional<std::string> SDRCapabilities::validate(double startMHz, double stopMHz) const {
    // Comes first because comparisons with NaN are false, and the range checks below would let
    // such a value through.
    if (!std::isfinite(startMHz) || !std::isfinite(stopMHz)) return "Frequencies must be numbers.";
    if (!(stopMHz > startMHz)) return "Stop must be above start.";
    // A span of exactly 1 MHz passes: 902 to 903 is accepted, 902 to 902.5 is not.
    if (stopMHz - startMHz < 1.0) return "Span must be at least 1 MHz.";
    // Bounds equal to the limits pass, so 1 to 6000 is fine for the HackRF while a stop of 6000.5
    // is refused.
    if (startMHz < minFrequencyMHz || stopMHz > maxFrequencyMHz) {
        return fmt::format("{} receives {:.0f}\u2013{:.0f} MHz only.", name, minFrequencyMHz,
                           maxFrequencyMHz);
    }
    return std::nullopt;
}

std::string_view ReferenceOverlay::toString(OverlayTint tint) {
    switch (tint) {
    case OverlayTint::blue: return "blue";
    case OverlayTint::teal: return "teal";
    case OverlayTint::purple: return "purple";
    case OverlayTint::amber: return "amber";
    case OverlayTint::pink: return "pink";
    }
    return "blue";
}

ReferenceOverlay::Color ReferenceOverlay::color(OverlayTint tint) {
    switch (tint) {
    case OverlayTint::blue: return {91, 155, 213};
    case OverlayTint::teal: return {78, 204, 163};
    case OverlayTint::purple: return {155, 123, 213};
    case OverlayTint::amber: return {232, 169, 58};
    case OverlayTint::pink: return {232, 122, 169};
    }
    return {91, 155, 213};
}

namespace FreqOverlayCatalog {

using Tint = ReferenceOverlay::OverlayTint;

std::vector<ReferenceOverlay> bandOverlays(FreqProfile profile, const SDRCapabilities& capabilities) {
    // The three flags at the end of each entry are isDFS, isRegionDependent and isBeyondReceiver,
    // in that order. No entry covers 5350 to 5470 MHz.
    if (profile == FreqProfile::video5) {
        return {
            {"unii1", "U-NII-1", 5150, 5250, Tint::blue, std::nullopt, false, false, false},
            {"unii2a", "U-NII-2A (DFS)", 5250, 5350, Tint::purple, std::nullopt, true, false, false},
            {"unii2c", "U-NII-2C (DFS)", 5470, 5725, Tint::purple, std::nullopt, true, false, false},
            {"unii3", "U-NII-3", 5725, 5850, Tint::blue, std::nullopt, false, false, false},
        };
    }
    if (profile == FreqProfile::video6) {
        // With a limit of 6000 MHz the band is cut into 5925–6000 and 6000–6425. With 7100 the
        // split is 6425, so the first entry spans the whole band and the second has zero width but
        // stays in the list.
        double split = std::min(capabilities.maxFrequencyMHz, 6425.0);
        return {
            {"unii5_measurable", "U-NII-5 (measurable)", 5925, split, Tint::teal, std::nullopt,
             false, false, false},
            {"unii5_unmeasured", "U-NII-5 (beyond receiver)", split, 6425, Tint::pink,
             "Not measured \u2014 beyond the receiver's 6.000 GHz limit.", false, false, true},
        };
    }
    return {};
}

std::vector<ReferenceOverlay> productOverlays(FreqProfile profile, double region868StartMHz,
                                              double region868StopMHz) {
    switch (profile) {
    // The first two entries have the same bounds and so cover each other exactly; only label, tint
    // and note tell them apart.
    case FreqProfile::camera900:
        return {
            {"bitbox_na", "Bit Part BitBox (NA)", 902, 928, Tint::blue,
             "Reference range only \u2014 energy here is not proof of a BitBox.", false, false, false},
            {"spudnik", "Potato Systems SPUDNIK", 902, 928, Tint::teal,
             "Reference range only \u2014 energy here is not proof of a SPUDNIK.", false, false, false},
            {"bitbox_global", "BitBox Global (868, region-dependent)", region868StartMHz,
             region868StopMHz, Tint::purple,
             "Regional 868 MHz allocation \u2014 bounds editable, verify local rules.", false, true,
             false},
        };
    case FreqProfile::video5:
        return {
            {"bolt4k", "Teradek Bolt 4K (5 GHz)", 5150, 5850, Tint::blue,
             "Reference range only. Bolt 4K runs 20 or 40 MHz channels and hops frequencies by "
             "default (AFS) unless fixed-frequency mode is set; DFS frequencies need a 1-minute "
             "scan before use.",
             false, false, false},
        };
    case FreqProfile::video6:
        return {
            {"bolt6_unii5", "Teradek Bolt 6 (U-NII-5)", 5925, 6425, Tint::blue,
             "Bolt 6 U-NII-5 span; only 5925\u20136000 MHz is measurable with this receiver.", false,
             false, false},
        };
    // The lens and custom profiles have no product entries.
    default: return {};
    }
}

} // namespace FreqOverlayCatalog

} // namespace reelkit
