#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rf/FreqProfile.h"

namespace reelkit {
namespace {

TEST(FreqProfileTest, RawValuesTitlesAndRanges) {
    const auto& analyzer = FreqCheckSettings::AnalyzerSettings::defaults();
    struct Case {
        FreqProfile profile;
        const char* raw;
        const char* title;
        FreqRange range;
        double width;
    };
    for (const Case& c : {
             Case{FreqProfile::lens24, "lens_24", "2.4 GHz Lens Control", {2400, 2480}, 2},
             Case{FreqProfile::camera900, "camera_900", "900 MHz Camera Control", {902, 928}, 2},
             Case{FreqProfile::video5, "video_5", "5 GHz Video", {5150, 5850}, 20},
             Case{FreqProfile::video6, "video_6", "6 GHz Video", {5925, 6425}, 20},
             Case{FreqProfile::custom, "custom", "Custom", {2400, 2480}, 2},
         }) {
        EXPECT_EQ(toString(c.profile), c.raw);
        EXPECT_EQ(freqProfileFromString(c.raw), c.profile);
        EXPECT_EQ(title(c.profile), c.title);
        EXPECT_EQ(defaultRange(c.profile, analyzer), c.range) << c.raw;
        EXPECT_EQ(defaultCandidateWidthMHz(c.profile), c.width) << c.raw;
    }
    EXPECT_FALSE(freqProfileFromString("Lens_24"));
    auto custom = analyzer;
    custom.customStartMHz = 100;
    custom.customStopMHz = 200;
    EXPECT_EQ(defaultRange(FreqProfile::custom, custom), (FreqRange{100, 200}));
}

TEST(FreqProfileTest, CustomRangeValidation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto basic = SDRCapabilities::hackRF();
    const auto pro = SDRCapabilities::hackRFPro();
    struct Case {
        const SDRCapabilities* receiver;
        double start, stop;
        std::optional<std::string> message;
    };
    const std::string basicLimit = "HackRF / PortaPack H4M+ receives 1\u20136000 MHz only.";
    for (const Case& c : {
             Case{&basic, nan, nan, "Frequencies must be numbers."},
             Case{&basic, 2400, inf, "Frequencies must be numbers."},
             Case{&basic, 2400, 2400, "Stop must be above start."},
             Case{&basic, 2400, 2300, "Stop must be above start."},
             Case{&basic, 2400, 2400.5, "Span must be at least 1 MHz."},
             Case{&basic, 2400, 2401, std::nullopt},
             Case{&basic, 1.0, 6000.0, std::nullopt},
             Case{&basic, 0.5, 100, basicLimit},
             Case{&basic, 5000, 6000.5, basicLimit},
             Case{&pro, 0.5, 100, std::nullopt},
             Case{&pro, 100, 7200, "HackRF Pro receives 0\u20137100 MHz only."},
         }) {
        EXPECT_EQ(c.receiver->validate(c.start, c.stop), c.message) << c.start << " " << c.stop;
    }
    EXPECT_EQ(pro.reducedSpecAboveMHz, 6000.0);
    EXPECT_FALSE(basic.reducedSpecAboveMHz);
}

TEST(FreqProfileTest, BandOverlays) {
    auto video5 = FreqOverlayCatalog::bandOverlays(FreqProfile::video5, SDRCapabilities::hackRF());
    ASSERT_EQ(video5.size(), 4u);
    EXPECT_EQ(video5[1].id, "unii2a");
    EXPECT_TRUE(video5[1].isDFS);
    EXPECT_EQ(video5[2].startMHz, 5470);
    EXPECT_EQ(video5[2].endMHz, 5725);
    EXPECT_FALSE(video5[3].isDFS);

    struct Case {
        SDRCapabilities receiver;
        double split;
    };
    for (const Case& c : {Case{SDRCapabilities::hackRF(), 6000}, Case{SDRCapabilities::hackRFPro(), 6425}}) {
        auto video6 = FreqOverlayCatalog::bandOverlays(FreqProfile::video6, c.receiver);
        ASSERT_EQ(video6.size(), 2u);
        EXPECT_EQ(video6[0].startMHz, 5925);
        EXPECT_EQ(video6[0].endMHz, c.split);
        EXPECT_EQ(video6[0].tint, ReferenceOverlay::OverlayTint::teal);
        EXPECT_EQ(video6[1].startMHz, c.split);
        EXPECT_EQ(video6[1].endMHz, 6425);
        EXPECT_TRUE(video6[1].isBeyondReceiver);
        EXPECT_EQ(video6[1].note, "Not measured \u2014 beyond the receiver's 6.000 GHz limit.");
    }
    for (FreqProfile profile : {FreqProfile::lens24, FreqProfile::camera900, FreqProfile::custom}) {
        EXPECT_TRUE(FreqOverlayCatalog::bandOverlays(profile, SDRCapabilities::hackRF()).empty());
    }
}

TEST(FreqProfileTest, ProductOverlays) {
    auto camera = FreqOverlayCatalog::productOverlays(FreqProfile::camera900, 865, 868);
    ASSERT_EQ(camera.size(), 3u);
    EXPECT_EQ(camera[0].id, "bitbox_na");
    EXPECT_EQ(camera[1].id, "spudnik");
    EXPECT_EQ(camera[2].id, "bitbox_global");
    EXPECT_EQ(camera[2].startMHz, 865);
    EXPECT_EQ(camera[2].endMHz, 868);
    EXPECT_TRUE(camera[2].isRegionDependent);
    // Region bounds pass through unchecked, even reversed.
    auto reversed = FreqOverlayCatalog::productOverlays(FreqProfile::camera900, 870, 863);
    EXPECT_GT(reversed[2].startMHz, reversed[2].endMHz);

    auto video5 = FreqOverlayCatalog::productOverlays(FreqProfile::video5, 863, 870);
    ASSERT_EQ(video5.size(), 1u);
    EXPECT_EQ(video5[0].id, "bolt4k");
    auto video6 = FreqOverlayCatalog::productOverlays(FreqProfile::video6, 863, 870);
    ASSERT_EQ(video6.size(), 1u);
    EXPECT_EQ(video6[0].note, "Bolt 6 U-NII-5 span; only 5925\u20136000 MHz is measurable with this receiver.");
    EXPECT_TRUE(FreqOverlayCatalog::productOverlays(FreqProfile::lens24, 863, 870).empty());
    EXPECT_TRUE(FreqOverlayCatalog::productOverlays(FreqProfile::custom, 863, 870).empty());
}

TEST(FreqProfileTest, TintColours) {
    using Tint = ReferenceOverlay::OverlayTint;
    EXPECT_EQ(ReferenceOverlay::color(Tint::amber), (ReferenceOverlay::Color{232, 169, 58}));
    EXPECT_EQ(ReferenceOverlay::color(Tint::pink), (ReferenceOverlay::Color{232, 122, 169}));
    EXPECT_EQ(ReferenceOverlay::toString(Tint::purple), "purple");
}

} // namespace
} // namespace reelkit
