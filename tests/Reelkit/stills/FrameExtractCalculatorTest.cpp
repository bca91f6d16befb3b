#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "stills/engine/FrameExtractCalculator.h"

namespace reelkit {
namespace {

using Calc = FrameExtractCalculator;
using Warnings = std::vector<std::string>;

// The invariants every placed or locked crop keeps.
void expectConsistent(const CropRectResult& r, PixelSize source) {
    EXPECT_EQ(r.originX, r.removedLeft);
    EXPECT_EQ(r.originY, r.removedTop);
    EXPECT_EQ(r.removedLeft + r.crop.width + r.removedRight, source.width);
    EXPECT_EQ(r.removedTop + r.crop.height + r.removedBottom, source.height);
}

TEST(FrameExtractCalculator, Place) {
    struct Case {
        PixelSize crop, source; CropAlignment alignment;
        std::int64_t left, right, top, bottom; CropClassification cls; Warnings warnings;
    };
    const Case cases[] = {
        {{1920, 800}, {1920, 1080}, CropAlignment::center, 0, 0, 140, 140, CropClassification::vertical, {}},
        {{1920, 800}, {1920, 1081}, CropAlignment::center, 0, 0, 140, 141, CropClassification::vertical,
         {"Vertical crop is asymmetric (140 top / 141 bottom)"}},
        {{4000, 3000}, {1920, 1080}, CropAlignment::center, 0, 0, 0, 0, CropClassification::none, {}},
        {{-5, 1080}, {1920, 1080}, CropAlignment::center, 960, 960, 0, 0, CropClassification::horizontal, {}},
        {{1915, 1080}, {1920, 1080}, CropAlignment::center, 2, 3, 0, 0, CropClassification::horizontal,
         {"Crop has an odd pixel dimension", "Horizontal crop is asymmetric (2 left / 3 right)"}},
        {{1915, 1080}, {1920, 1080}, CropAlignment::left, 0, 5, 0, 0, CropClassification::horizontal,
         {"Crop has an odd pixel dimension", "Horizontal crop is asymmetric (0 left / 5 right)"}},
        {{1915, 1080}, {1920, 1080}, CropAlignment::right, 5, 0, 0, 0, CropClassification::horizontal,
         {"Crop has an odd pixel dimension", "Horizontal crop is asymmetric (5 left / 0 right)"}},
        {{1000, 800}, {1920, 1080}, CropAlignment::top, 460, 460, 0, 280, CropClassification::both, {}},
        {{1000, 800}, {1920, 1080}, CropAlignment::bottom, 460, 460, 280, 0, CropClassification::both, {}},
        // The largest sizes: every difference stays in range.
        {{0, 0}, {INT64_MAX, INT64_MAX}, CropAlignment::center, INT64_MAX / 2, INT64_MAX - INT64_MAX / 2,
         INT64_MAX / 2, INT64_MAX - INT64_MAX / 2, CropClassification::both,
         {"Horizontal crop is asymmetric (4611686018427387903 left / 4611686018427387904 right)",
          "Vertical crop is asymmetric (4611686018427387903 top / 4611686018427387904 bottom)"}},
    };
    for (const auto& c : cases) {
        const auto r = Calc::place(c.crop, c.source, c.alignment);
        SCOPED_TRACE(testing::Message() << c.crop.width << "x" << c.crop.height << " " << toString(c.alignment));
        expectConsistent(r, c.source);
        EXPECT_EQ(r.removedLeft, c.left);
        EXPECT_EQ(r.removedRight, c.right);
        EXPECT_EQ(r.removedTop, c.top);
        EXPECT_EQ(r.removedBottom, c.bottom);
        EXPECT_EQ(r.classification, c.cls);
        EXPECT_EQ(r.warnings, c.warnings);
        EXPECT_EQ(r.aspectError, 0);
    }
}

TEST(FrameExtractCalculator, AspectCrop) {
    const auto even = Calc::aspectCrop({3840, 2160}, 2.39, RoundingPolicy::evenDown, CropAlignment::center);
    EXPECT_EQ(even.crop, (PixelSize{3840, 1606}));
    EXPECT_EQ(even.removedTop, 277);
    EXPECT_EQ(even.removedBottom, 277);
    EXPECT_EQ(even.warnings, (Warnings{"Aspect crop rounded to a whole-pixel size"}));
    EXPECT_DOUBLE_EQ(even.aspectError, std::fabs(3840.0 / 1606.0 - 2.39));

    const auto nearest = Calc::aspectCrop({3840, 2160}, 2.39, RoundingPolicy::nearestInteger, CropAlignment::center);
    EXPECT_EQ(nearest.crop, (PixelSize{3840, 1607}));
    EXPECT_EQ(nearest.removedTop, 276);
    EXPECT_EQ(nearest.removedBottom, 277);
    EXPECT_EQ(nearest.warnings, (Warnings{"Crop has an odd pixel dimension",
                                          "Vertical crop is asymmetric (276 top / 277 bottom)",
                                          "Aspect crop rounded to a whole-pixel size"}));
    expectConsistent(nearest, {3840, 2160});

    const auto centred = Calc::aspectCrop({1920, 1080}, 4.0 / 3.0, RoundingPolicy::evenDown, CropAlignment::center);
    EXPECT_EQ(centred.crop, (PixelSize{1440, 1080}));
    EXPECT_EQ(centred.removedLeft, 240);
    EXPECT_EQ(centred.removedRight, 240);
    EXPECT_EQ(centred.classification, CropClassification::horizontal);
    const auto left = Calc::aspectCrop({1920, 1080}, 4.0 / 3.0, RoundingPolicy::evenDown, CropAlignment::left);
    EXPECT_EQ(left.removedLeft, 0);
    EXPECT_EQ(left.removedRight, 480);

    // The full side is snapped too; a matching aspect is exact, so no rounding note.
    const auto own = Calc::aspectCrop({1921, 1080}, 1921.0 / 1080.0, RoundingPolicy::evenDown, CropAlignment::center);
    EXPECT_EQ(own.crop, (PixelSize{1920, 1080}));
    EXPECT_EQ(own.warnings, (Warnings{"Horizontal crop is asymmetric (0 left / 1 right)"}));

    for (const double bad : {0.0, -2.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(Calc::aspectCrop({1920, 1080}, bad, RoundingPolicy::evenDown, CropAlignment::center),
                  CropRectResult::zero()) << bad;
    EXPECT_EQ(Calc::aspectCrop({0, 1080}, 1.5, RoundingPolicy::evenDown, CropAlignment::center),
              CropRectResult::zero());

    // Extreme sizes and aspects stay inside the source and in range.
    const auto huge = Calc::aspectCrop({INT64_MAX, 1}, 1e300, RoundingPolicy::nearestInteger, CropAlignment::center);
    expectConsistent(huge, {INT64_MAX, 1});
    const auto wide = Calc::aspectCrop({1, INT64_MAX}, 1e-300, RoundingPolicy::nearestInteger, CropAlignment::center);
    expectConsistent(wide, {1, INT64_MAX});
}

TEST(FrameExtractCalculator, LockedBarCrop) {
    const PixelSize hd{1920, 1080};
    const BarTrims bars{0, 0, 140, 141};
    const auto pillar = Calc::lockedBarCrop(hd, bars, BarRemovalMode::pillarbox, RoundingPolicy::evenDown);
    EXPECT_EQ(pillar.crop, hd);
    EXPECT_EQ(pillar.classification, CropClassification::none);

    const auto letter = Calc::lockedBarCrop(hd, bars, BarRemovalMode::letterbox, RoundingPolicy::evenDown);
    EXPECT_EQ(letter.crop, (PixelSize{1920, 798}));
    EXPECT_EQ(letter.removedTop, 140);
    EXPECT_EQ(letter.removedBottom, 142);
    EXPECT_EQ(letter.classification, CropClassification::vertical);
    EXPECT_TRUE(letter.warnings.empty());
    expectConsistent(letter, hd);

    const auto odd = Calc::lockedBarCrop(hd, bars, BarRemovalMode::both, RoundingPolicy::nearestInteger);
    EXPECT_EQ(odd.crop, (PixelSize{1920, 799}));
    EXPECT_EQ(odd.warnings, (Warnings{"Crop has an odd pixel dimension"}));

    const auto negative = Calc::lockedBarCrop(hd, {-10, 20, 0, 0}, BarRemovalMode::both, RoundingPolicy::evenDown);
    EXPECT_EQ(negative.removedLeft, 0);
    EXPECT_EQ(negative.removedRight, 20);
    EXPECT_EQ(negative.classification, CropClassification::horizontal);

    const std::string exceed = "Locked bar trims exceed the source size \u2014 no crop applied";
    const auto none = Calc::lockedBarCrop(hd, {0, 0, 540, 540}, BarRemovalMode::letterbox, RoundingPolicy::nearestInteger);
    EXPECT_EQ(none.crop, hd);
    EXPECT_EQ(none.removedTop + none.removedBottom, 0);
    EXPECT_EQ(none.warnings, (Warnings{exceed}));
    // Under evenDown a single remaining row counts as nothing left.
    const auto oneRow = Calc::lockedBarCrop({1921, 1080}, {0, 0, 540, 539}, BarRemovalMode::letterbox,
                                            RoundingPolicy::evenDown);
    EXPECT_EQ(oneRow.crop, (PixelSize{1921, 1080}));
    EXPECT_EQ(oneRow.warnings, (Warnings{"Crop has an odd pixel dimension", exceed}));

    EXPECT_EQ(Calc::lockedBarCrop({0, 1080}, bars, BarRemovalMode::both, RoundingPolicy::evenDown),
              CropRectResult::zero());
    // Trims whose sum leaves the 64-bit range give no crop instead of wrapping.
    EXPECT_EQ(Calc::lockedBarCrop(hd, {INT64_MAX, INT64_MAX, 0, 0}, BarRemovalMode::both, RoundingPolicy::evenDown),
              CropRectResult::zero());
    EXPECT_EQ(Calc::lockedBarCrop(hd, {0, 0, INT64_MAX, INT64_MAX}, BarRemovalMode::both, RoundingPolicy::evenDown),
              CropRectResult::zero());
    // Huge but representable: simply nothing left.
    const auto big = Calc::lockedBarCrop(hd, {INT64_MAX, 0, 0, 0}, BarRemovalMode::both, RoundingPolicy::evenDown);
    EXPECT_EQ(big.warnings, (Warnings{exceed}));
}

TEST(FrameExtractCalculator, Resize) {
    struct Case {
        PixelSize in; ResizeMode mode; std::optional<std::int64_t> bw, bh; PixelSize out; double scale;
    };
    const std::optional<std::int64_t> absent;
    const Case cases[] = {
        {{1920, 800}, ResizeMode::exactWidth, 1280, absent, {1280, 533}, 1280.0 / 1920 * 100},
        {{1920, 800}, ResizeMode::fitWithin, 1000, 1000, {1000, 417}, 1000.0 / 1920 * 100},
        {{1920, 800}, ResizeMode::fillBox, 1000, 1000, {2400, 1000}, 2400.0 / 1920 * 100},
        {{1920, 800}, ResizeMode::fitWithin, 1000, absent, {1920, 800}, 100},
        {{1920, 800}, ResizeMode::exactWidth, 0, absent, {1920, 800}, 100},
        {{1920, 800}, ResizeMode::exactHeight, absent, 400, {960, 400}, 50},
        {{1920, 800}, ResizeMode::none, 10, 10, {1920, 800}, 100},
        {{0, 800}, ResizeMode::exactWidth, 1280, absent, {0, 800}, 100},
        // Results beyond the 64-bit range leave the size unchanged.
        {{1000, 1}, ResizeMode::exactHeight, absent, INT64_MAX, {1000, 1}, 100},
        {{1, 1000}, ResizeMode::exactWidth, INT64_MAX, absent, {1, 1000}, 100},
        {{1, 1000}, ResizeMode::fillBox, INT64_MAX, INT64_MAX, {1, 1000}, 100},
    };
    for (const auto& c : cases) {
        const auto r = Calc::resize(c.in, c.mode, c.bw, c.bh);
        EXPECT_EQ(r.output, c.out) << toString(c.mode) << " " << r.output.width << "x" << r.output.height;
        EXPECT_DOUBLE_EQ(r.scalePercent, c.scale) << toString(c.mode);
    }
}

TEST(FrameExtractCalculator, ParseAspect) {
    struct Case { const char* text; std::optional<double> expected; };
    const Case cases[] = {
        {"16:9", 16.0 / 9.0}, {"16 : 9", 16.0 / 9.0}, {"1.85:1", 1.85}, {"2.39", 2.39},
        {"  2.39  ", 2.39}, {"2.39\n", 2.39}, {"\t1.5e0", 1.5}, {"+2", 2.0},
        {":9", std::nullopt}, {"16:", std::nullopt}, {"16:9:1", std::nullopt}, {"16/9", std::nullopt},
        {"0", std::nullopt}, {"-2", std::nullopt}, {"0:9", std::nullopt}, {"16:-9", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {" \n", std::nullopt},
        {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1,85", std::nullopt},
        {"1e999", std::nullopt}, {"1e300:1e-300", std::nullopt}, {"1e-300:1e300", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = Calc::parseAspect(c.text);
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.expected) << c.text;
        }
    }
}

TEST(FrameExtractCalculator, FormatAspect) {
    EXPECT_EQ(Calc::formatAspect(2.39, 4), "2.39");
    EXPECT_EQ(Calc::formatAspect(2.0, 4), "2");
    EXPECT_EQ(Calc::formatAspect(16.0 / 9.0, 4), "1.7778");
    EXPECT_EQ(Calc::formatAspect(100.0, 0), "100");
    EXPECT_EQ(Calc::formatAspect(1.85, 2), "1.85");
}

} // namespace
} // namespace reelkit
