#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "calculators/ExposureCameraPreset.h"
#include "calculators/ExposureSettings.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

std::optional<ExposureSettings> decode(std::string_view text) { return decodeRecord<ExposureSettings>(text); }

TEST(ExposureSettingsTest, DecodingTakesDefaultsAndTheLegacyPreset) {
    EXPECT_EQ(decode("{}"), ExposureSettings::defaults());
    EXPECT_EQ(ExposureSettings::defaults().base, ExposureSettings::defaults().desired);

    auto settings = decode(R"({"camera_preset": "venice2"})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->basePreset, ExposureCameraPreset::sonyVenice2);
    EXPECT_EQ(settings->desiredPreset, ExposureCameraPreset::sonyVenice2);

    settings = decode(R"({"camera_preset": "venice2", "camera_b_preset": "alexa35"})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->basePreset, ExposureCameraPreset::sonyVenice2);
    EXPECT_EQ(settings->desiredPreset, ExposureCameraPreset::arriAlexa35);

    settings = decode(R"({"camera_a_preset": null, "shutter_mode": null})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->basePreset, ExposureCameraPreset::manual);

    settings = decode(R"({"screen_nits": {"nits": "100"}})");
    ASSERT_TRUE(settings);
    auto expected = ScreenNitsValues::defaults();
    expected.nits = "100";
    EXPECT_EQ(settings->screenNits, expected);
}

TEST(ExposureSettingsTest, AnyWrongFieldFailsTheWholeRecord) {
    const char* cases[] = {
        R"({"base": {"fps": "24"}})",
        R"({"shutter_mode": "shutter"})",
        R"({"screen_nits": {"t_stop": "8"}})",
        R"({"screen_nits": {"target_ei": 800.5}})",
        R"({"screen_nits": {"patch_type": "grey"}})",
        R"({"camera_a_preset": "Venice1"})",
        R"({"camera_preset": "arri"})",
        R"({"use_quick_presets": "yes"})",
        R"({"desired": {"fps": "24", "off_speed_fps": "24", "nd_filter": "", "shutter_angle": "180",
            "shutter_speed": "", "t_stop": 2.8, "ei": "800"}})",
        "[]",
    };
    for (const auto* text : cases) EXPECT_FALSE(decode(text)) << text;
}

TEST(ExposureSettingsTest, EncodingReadsBackAndDropsTheLegacyKey) {
    auto settings = ExposureSettings::defaults();
    settings.desired.tStop = "4";
    settings.shutterMode = ExposureShutterMode::speed;
    settings.basePreset = ExposureCameraPreset::arriAlexaMiniLF;
    settings.desiredPreset = ExposureCameraPreset::redVRaptorDSMC3;
    settings.jsonExpanded = true;
    settings.screenNits.patchType = ScreenNitsPatchType::gray;
    settings.screenNits.targetEI = 1600;
    const auto text = encodeRecord(settings);
    EXPECT_EQ(text.find("camera_preset"), std::string::npos);
    EXPECT_NE(text.find(R"("camera_a_preset":"alexa_mini_lf")"), std::string::npos);
    EXPECT_EQ(decode(text), settings);
}

TEST(ExposureSettingsTest, PresetsMatchTheirRawValuesAndOffers) {
    EXPECT_EQ(exposureCameraPresetFromString("alexa_mini_lf"), ExposureCameraPreset::arriAlexaMiniLF);
    EXPECT_EQ(exposureCameraPresetFromString("red"), ExposureCameraPreset::redVRaptorDSMC3);
    for (const auto* text : {"Venice1", "ALEXA35", "arri"}) EXPECT_FALSE(exposureCameraPresetFromString(text)) << text;
    EXPECT_TRUE(defaultEIOptions(ExposureCameraPreset::manual).empty());
    EXPECT_TRUE(defaultEIOptions(ExposureCameraPreset::phantom).empty());
    const auto venice = defaultEIOptions(ExposureCameraPreset::sonyVenice1);
    ASSERT_EQ(venice.size(), 2U);
    EXPECT_EQ(venice[0].id(), "Low Base EI-500");
    EXPECT_EQ(venice[1].id(), "High Base EI-2500");
    EXPECT_EQ(displayName(ExposureCameraPreset::redVRaptorDSMC3), "RED V-RAPTOR / DSMC3");
    for (const auto preset : allExposureCameraPresets)
        EXPECT_EQ(exposureCameraPresetFromString(toString(preset)), preset);
}

} // namespace
} // namespace reelkit
