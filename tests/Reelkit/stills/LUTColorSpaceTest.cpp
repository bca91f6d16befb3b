#include <gtest/gtest.h>

#include "stills/lut_burn_in/LUTColorSpaceDetector.h"

namespace reelkit {
namespace {

using CS = OutputColorSpace;

TEST(OutputColorSpace, KeysNamesSuffixes) {
    struct Case { CS value; const char* key; const char* name; const char* suffix; bool hdr; };
    const Case cases[] = {
        {CS::rec709G24, "rec709_g24", "Rec.709 (Gamma 2.4)", "_Rec709", false},
        {CS::sRGB, "srgb", "sRGB", "_sRGB", false},
        {CS::p3D65, "p3_d65", "P3-D65", "_P3D65", false},
        {CS::rec2020, "rec2020", "Rec.2020", "_Rec2020", false},
        {CS::rec2100PQ, "rec2100_pq", "Rec.2100 PQ", "_Rec2100PQ", true},
        {CS::rec2100HLG, "rec2100_hlg", "Rec.2100 HLG", "_Rec2100HLG", true},
        {CS::p3D65PQ, "p3_d65_pq", "P3-D65 PQ", "_P3D65PQ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toString(c.value), c.key);
        EXPECT_EQ(outputColorSpaceFromString(c.key), c.value);
        EXPECT_EQ(displayName(c.value), c.name);
        EXPECT_EQ(fileSuffix(c.value), c.suffix);
        EXPECT_EQ(isHDR(c.value), c.hdr);
    }
    EXPECT_EQ(outputColorSpaceFromString("rec709"), std::nullopt);
    EXPECT_EQ(outputColorSpaceFromString("rec709G24"), std::nullopt);
}

TEST(LUTColorSpaceDetector, Tokenize) {
    EXPECT_EQ(LUTColorSpaceDetector::tokenize("ARRI_LogC4_to_Rec709_final.cube"),
              (std::vector<std::string>{"arri", "logc4", "to", "rec709", "final", "cube"}));
    EXPECT_EQ(LUTColorSpaceDetector::tokenize("SLog3 \u2192 P3-D65 PQ"),
              (std::vector<std::string>{"slog3", "to", "p3", "d65", "pq"}));
    EXPECT_EQ(LUTColorSpaceDetector::tokenize(" -- "), std::vector<std::string>{});
    EXPECT_EQ(LUTColorSpaceDetector::tokenize("\u00C9CLAIR\u2167"), (std::vector<std::string>{"\u00E9clair\u2177"}));
}

TEST(LUTColorSpaceDetector, Detect) {
    struct Case { const char* name; std::optional<CS> expected; };
    const Case cases[] = {
        {"ARRI_LogC4_to_Rec709_final.cube", CS::rec709G24},
        {"SLog3 \u2192 P3-D65 PQ", CS::p3D65PQ},
        {"S-Log3_2_709", CS::rec709G24},
        {"Look 2", std::nullopt},
        {"Rec709 Look 2", CS::rec709G24},
        {"LogC to Rec709 for P3 monitor", CS::p3D65},
        {"Rec709 to ShowLook", CS::rec709G24},
        {"P3D65 to Rec709", CS::rec709G24},
        {"LogC3 to Rec709", CS::rec709G24},
        {"Show_2020_day3", CS::rec2020},
        {"rec2100pq", CS::rec2100PQ},
        {"st2084", CS::rec2100PQ},
        {"DisplayP3_PQ", CS::p3D65PQ},
        {"P3 PQ", CS::p3D65PQ},
        {"Sony HLG", CS::rec2100HLG},
        {"STD-B67", CS::rec2100HLG},
        {"to sRGB", CS::sRGB},
        {"bt1886 grade", CS::rec709G24},
        {"DCI dp3", CS::p3D65},
        {"BT 2020", CS::rec2020},
        {"Look to", std::nullopt},
        {"nothing here", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LUTColorSpaceDetector::detect(c.name), c.expected) << c.name;
}

} // namespace
} // namespace reelkit
