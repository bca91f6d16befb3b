#include <gtest/gtest.h>

#include "platform/JsonRecord.h"
#include "platform/UserDefaults.h"
#include "render_check/RenderCheckSettings.h"

namespace reelkit {
namespace {

TEST(RenderCheckSettings, DecodingFallsBackPerKeyAndRefusesWrongTypes) {
    const auto& defaults = RenderCheckSettings::defaults();
    struct Case {
        const char* json;
        bool decodes;
        RenderCheckSettings expected;
    };
    auto with = [&](auto change) {
        RenderCheckSettings settings = defaults;
        change(settings);
        return settings;
    };
    const Case cases[] = {
        {"{}", true, defaults},
        {R"({"gap_detection_2": false})", true,
         with([](auto& s) { s.slot2.gapDetection = false; })},
        {R"({"log_path": "/logs", "originals_path_1": null, "unknown": 3})", true,
         with([](auto& s) { s.logPath = "/logs"; })},
        {R"({"transcode_suffix_1": "_proxy", "enable_logging_2": true, "render_check_path": "/w"})",
         true, with([](auto& s) {
             s.slot1.transcodeSuffix = "_proxy";
             s.slot2.enableLogging = true;
             s.renderCheckPath = "/w";
         })},
        {R"({"enable_logging_1": "yes"})", false, {}},
        {R"({"originals_path_2": 7})", false, {}},
        {"[]", false, {}},
        {"not json", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = decodeRecord<RenderCheckSettings>(c.json);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(*decoded, c.expected);
        }
    }
}

TEST(RenderCheckSettings, DefaultsAreExpandedPaths) {
    const auto& defaults = RenderCheckSettings::defaults();
    EXPECT_EQ(defaults.slot1, RenderCheckSettings::Slot{});
    EXPECT_TRUE(defaults.slot1.gapDetection);
    EXPECT_FALSE(defaults.slot1.enableLogging);
    EXPECT_EQ(defaults.logPath.find('~'), std::string::npos);
    EXPECT_TRUE(defaults.logPath.ends_with("/ZoruzoRurivLogs"));
    // The working folder, made at every launch, lies inside the application's
    // own data folder, not beside it in the user's data.
    EXPECT_TRUE(defaults.renderCheckPath.ends_with("/Reelkit/ZoruzoRuriv")) << defaults.renderCheckPath;
    EXPECT_EQ(defaults.renderCheckPath.find('~'), std::string::npos);
}

TEST(RenderCheckSettings, RoundTripThroughUserDefaultsAndSortedSnapshot) {
    RenderCheckSettings settings = RenderCheckSettings::defaults();
    settings.slot1 = {"/cards", "/dailies", " _proxy ", true, false};
    settings.slot2.transcodePath = "/other";
    MemoryUserDefaults defaults;
    defaults.setData("Reelkit.module.render_check", encodeRecord(settings));
    EXPECT_EQ(decodeRecord<RenderCheckSettings>(*defaults.data("Reelkit.module.render_check")),
              settings);

    const auto snapshot = nlohmann::ordered_json::parse(dumpSorted(settings.toJson()));
    std::vector<std::string> keys;
    for (const auto& item : snapshot.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "enable_logging_1", "enable_logging_2", "gap_detection_1",
                        "gap_detection_2", "log_path", "originals_path_1", "originals_path_2",
                        "render_check_path", "transcode_path_1", "transcode_path_2",
                        "transcode_suffix_1", "transcode_suffix_2"}));
}

TEST(RenderCheckSettings, SlotOnItsOwnNeedsEveryKey) {
    const RenderCheckSettings::Slot slot{"/a", "/b", "_p", true, false};
    EXPECT_EQ(RenderCheckSettings::Slot::fromJson(slot.toJson()), slot);
    auto partial = slot.toJson();
    partial.erase("gapDetection");
    EXPECT_THROW(RenderCheckSettings::Slot::fromJson(partial), JsonRecordError);
}

} // namespace
} // namespace reelkit
