/*
 * Pins the JSON form of the master configuration: its default values, the exact text it encodes
 * to, and a decoder that accepts a record only when each known member is present with its own
 * type. One complete record serves as the starting point for the decoding cases. A refused record
 * comes back as an empty optional, so a caller never sees a half-filled configuration.
 */
#include <gtest/gtest.h>

#include "core/MasterConfig.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

constexpr const char* complete = R"({
  "auto_load_defaults": true, "auto_load_working": false, "auto_save_enabled": true,
  "default_settings_path": "/a.json", "working_config_path": "/w.json",
  "skip_camera_rolls": false, "skip_startup_volume": true,
  "auto_ref_excluded_dir": "/media/x", "last_updated": "2026-01-02T03:04:05Z",
  "unknown_extra": 5})";

TEST(MasterConfigTest, DefaultsSkipCameraRollsAndStartupVolumeOnly) {
    const auto config = MasterConfig::defaults();
    EXPECT_TRUE(config.skipCameraRolls);
    EXPECT_TRUE(config.skipStartupVolume);
    EXPECT_FALSE(config.autoLoadDefaults || config.autoLoadWorking || config.autoSaveEnabled);
    EXPECT_TRUE(config.defaultSettingsPath.empty() && config.lastUpdated.empty());
}

TEST(MasterConfigTest, EncodesAllNineMembersInDeclarationOrder) {
    // Comparing the dumped text makes the order count: ordered_json keeps members as inserted, so
    // a reordered toJson fails here even when the values agree.
    EXPECT_EQ(MasterConfig::defaults().toJson().dump(),
              R"({"auto_load_defaults":false,"auto_load_working":false,"auto_save_enabled":false,)"
              R"("default_settings_path":"","working_config_path":"","skip_camera_rolls":true,)"
              R"("skip_startup_volume":true,"auto_ref_excluded_dir":"","last_updated":""})");
}

TEST(MasterConfigTest, DecodesACompleteRecordAndIgnoresOtherMembers) {
    const auto config = decodeRecord<MasterConfig>(complete);
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->autoLoadDefaults);
    EXPECT_EQ(config->workingConfigPath, "/w.json");
    EXPECT_FALSE(config->skipCameraRolls);
    EXPECT_EQ(config->lastUpdated, "2026-01-02T03:04:05Z");
    EXPECT_EQ(decodeRecord<MasterConfig>(encodeRecord(*config)), config);
}

TEST(MasterConfigTest, EveryMemberIsRequiredWithItsType) {
    const auto base = nlohmann::ordered_json::parse(complete);
    for (const auto& [key, value] : base.items()) {
        // This member must stay optional, so removing or mistyping it would not make the decoder
        // refuse.
        if (key == "unknown_extra") continue;
        auto missing = base;
        missing.erase(key);
        EXPECT_FALSE(decodeRecord<MasterConfig>(missing.dump())) << "without " << key;
        auto mistyped = base;
        // A boolean becomes the number 1 and a string becomes false, so the type is wrong for
        // either kind of member. The 1 also shows that numbers are not taken for booleans.
        mistyped[key] = value.is_boolean() ? nlohmann::ordered_json(1) : nlohmann::ordered_json(false);
        EXPECT_FALSE(decodeRecord<MasterConfig>(mistyped.dump())) << "mistyped " << key;
        auto null = base;
        null[key] = nullptr;
        EXPECT_FALSE(decodeRecord<MasterConfig>(null.dump())) << "null " << key;
    }
    EXPECT_FALSE(decodeRecord<MasterConfig>("[]"));
    EXPECT_FALSE(decodeRecord<MasterConfig>("not json"));
}

} // namespace
} // namespace reelkit
