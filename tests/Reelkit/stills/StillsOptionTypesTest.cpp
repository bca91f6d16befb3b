#include <gtest/gtest.h>

#include "platform/JsonRecord.h"
#include "stills/engine/StillsOptionTypes.h"

namespace reelkit {
namespace {

TEST(StillsOptionTypes, RawValuesRoundTripAndRangeMapIsSnakeCase) {
    for (const auto v : allCropAlignments) EXPECT_EQ(cropAlignmentFromString(toString(v)), v);
    for (const auto v : allBarRemovalModes) EXPECT_EQ(barRemovalModeFromString(toString(v)), v);
    for (const auto v : allResizeModes) EXPECT_EQ(resizeModeFromString(toString(v)), v);
    for (const auto v : allOutputFormats) EXPECT_EQ(outputFormatFromString(toString(v)), v);
    for (const auto v : allRangeMapModes) EXPECT_EQ(rangeMapModeFromString(toString(v)), v);
    for (const auto v : allOverwritePolicies) EXPECT_EQ(overwritePolicyFromString(toString(v)), v);
    EXPECT_EQ(roundingPolicyFromString("evenDown"), RoundingPolicy::evenDown);
    EXPECT_EQ(roundingPolicyFromString("nearestInteger"), RoundingPolicy::nearestInteger);
    EXPECT_EQ(cropClassificationFromString("both"), CropClassification::both);

    EXPECT_EQ(rangeMapModeFromString("full_to_limited"), RangeMapMode::fullToLimited);
    EXPECT_EQ(toString(RangeMapMode::limitedToFull), "limited_to_full");
    EXPECT_EQ(rangeMapModeFromString("fullToLimited"), std::nullopt);
    EXPECT_EQ(cropAlignmentFromString("Center"), std::nullopt);
    EXPECT_EQ(outputFormatFromString(""), std::nullopt);
}

TEST(StillsOptionTypes, ModeFlags) {
    EXPECT_FALSE(trimsHorizontal(BarRemovalMode::letterbox));
    EXPECT_TRUE(trimsVertical(BarRemovalMode::letterbox));
    EXPECT_TRUE(trimsHorizontal(BarRemovalMode::pillarbox));
    EXPECT_FALSE(trimsVertical(BarRemovalMode::pillarbox));
    EXPECT_TRUE(trimsHorizontal(BarRemovalMode::both) && trimsVertical(BarRemovalMode::both));
    EXPECT_FALSE(trimsHorizontal(BarRemovalMode::none) || trimsVertical(BarRemovalMode::none));
    EXPECT_TRUE(needsWidth(ResizeMode::exactWidth) && !needsHeight(ResizeMode::exactWidth));
    EXPECT_TRUE(!needsWidth(ResizeMode::exactHeight) && needsHeight(ResizeMode::exactHeight));
    EXPECT_TRUE(needsWidth(ResizeMode::fillBox) && needsHeight(ResizeMode::fitWithin));
    EXPECT_FALSE(needsWidth(ResizeMode::none) || needsHeight(ResizeMode::none));
}

TEST(StillsOptionTypes, Snap) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { RoundingPolicy policy; double value; std::int64_t ceiling; std::int64_t expected; };
    const Case cases[] = {
        {RoundingPolicy::evenDown, 1080.4, 1080, 1080},
        {RoundingPolicy::nearestInteger, 1080.4, 1080, 1080},
        {RoundingPolicy::evenDown, 1081.0, 2000, 1080},
        {RoundingPolicy::nearestInteger, 1081.0, 2000, 1081},
        {RoundingPolicy::evenDown, 0.4, 10, 0},
        {RoundingPolicy::nearestInteger, 0.4, 10, 0},
        {RoundingPolicy::nearestInteger, 2.5, 10, 3},
        {RoundingPolicy::evenDown, 7.9, 10, 6},
        {RoundingPolicy::evenDown, 8.0, 10, 8},
        {RoundingPolicy::evenDown, -3, 10, 0},
        {RoundingPolicy::nearestInteger, inf, 10, 0},
        {RoundingPolicy::nearestInteger, std::nan(""), 10, 0},
        {RoundingPolicy::nearestInteger, 5, -4, -4},
        // Beyond the 64-bit range: the ceiling, never a wrapped conversion.
        {RoundingPolicy::nearestInteger, 1e300, INT64_MAX, INT64_MAX},
        {RoundingPolicy::evenDown, 9.3e18, INT64_MAX, INT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snap(c.policy, c.value, c.ceiling), c.expected) << toString(c.policy) << " " << c.value;
}

TEST(StillsOptionTypes, FileExtension) {
    EXPECT_EQ(fileExtension(OutputFormat::preserveOriginal, "TIFF"), "tiff");
    EXPECT_EQ(fileExtension(OutputFormat::tiff, "TIFF"), "tif");
    EXPECT_EQ(fileExtension(OutputFormat::preserveOriginal, ""), "jpg");
    EXPECT_EQ(fileExtension(OutputFormat::jpeg, "png"), "jpg");
    EXPECT_EQ(fileExtension(OutputFormat::png, "jpg"), "png");
}

TEST(StillsOptionTypes, PixelSizeJson) {
    const PixelSize size{3840, 2160};
    EXPECT_EQ(size.toJson().dump(), R"({"width":3840,"height":2160})");
    EXPECT_EQ(PixelSize::fromJson(size.toJson()), size);
    for (const char* bad : {R"({"width":1})", R"({"width":1,"height":2.5})", R"({"width":"1","height":2})",
                            R"({"width":1,"height":9223372036854775808})", "[1,2]"})
        EXPECT_THROW(PixelSize::fromJson(nlohmann::ordered_json::parse(bad)), JsonRecordError) << bad;
}

} // namespace
} // namespace reelkit
