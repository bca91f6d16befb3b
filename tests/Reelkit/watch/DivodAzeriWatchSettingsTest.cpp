#include <gtest/gtest.h>

#include "platform/JsonRecord.h"
#include "watch/DivodAzeriWatchSettings.h"

namespace reelkit {
namespace {

using nlohmann::ordered_json;

TEST(DivodAzeriWatchSettingsTest, WritesAllSixKeysInOrder) {
    EXPECT_EQ(DivodAzeriWatchSettings::defaults().toJson().dump(),
              R"({"folder_path":"","enabled":false,"resume_on_launch":false,)"
              R"("interval_seconds":15,"include_subfolders":false,"process_existing_on_start":false})");
}

TEST(DivodAzeriWatchSettingsTest, ReadsToleratingMissingAndNullKeys) {
    EXPECT_EQ(DivodAzeriWatchSettings::fromJson(ordered_json::object()),
              DivodAzeriWatchSettings::defaults());
    EXPECT_EQ(DivodAzeriWatchSettings::fromJson(ordered_json::parse(R"({"interval_seconds":null})"))
                  .intervalSeconds,
              15);
    const auto read = DivodAzeriWatchSettings::fromJson(
        ordered_json::parse(R"({"interval_seconds":45,"folder_path":"/media/x","other":1})"));
    EXPECT_EQ(read.intervalSeconds, 45);
    EXPECT_EQ(read.folderPath, "/media/x");
}

TEST(DivodAzeriWatchSettingsTest, AWronglyTypedKeyFailsTheRead) {
    for (const char* text : {R"({"interval_seconds":"30"})", R"({"enabled":1})",
                             R"({"interval_seconds":2.5})", R"({"folder_path":false})", "[]"})
        EXPECT_THROW(DivodAzeriWatchSettings::fromJson(ordered_json::parse(text)), JsonRecordError)
            << text;
}

TEST(DivodAzeriWatchSettingsTest, RoundTripsAndNestsInClients) {
    DivodAzeriWatchSettings settings{"/media/dit/CARD", true, true, 300, true, true};
    EXPECT_EQ(DivodAzeriWatchSettings::fromJson(settings.toJson()), settings);

    const ordered_json client = {{"sync1_watch", settings.toJson()}, {"sync2_watch", nullptr}};
    EXPECT_EQ(DivodAzeriWatchSettings::fromClientMember(client, "sync1_watch"), settings);
    EXPECT_EQ(DivodAzeriWatchSettings::fromClientMember(client, "sync2_watch"),
              DivodAzeriWatchSettings::defaults());
    EXPECT_EQ(DivodAzeriWatchSettings::fromClientMember(client, "sync3_watch"),
              DivodAzeriWatchSettings::defaults());
    EXPECT_THROW(DivodAzeriWatchSettings::fromClientMember(
                     ordered_json::parse(R"({"watch":{"enabled":"yes"}})"), "watch"),
                 JsonRecordError);
}

TEST(DivodAzeriWatchSettingsTest, IntervalLabels) {
    const struct {
        std::int64_t seconds;
        const char* label;
    } cases[] = {{0, "0s"},      {5, "5s"},       {59, "59s"},      {60, "1 min"}, {90, "1 min"},
                 {119, "1 min"}, {120, "2 min"}, {300, "5 min"}, {3600, "60 min"}, {-5, "-5s"}};
    for (const auto& c : cases)
        EXPECT_EQ(DivodAzeriWatchSettings::intervalLabel(c.seconds), c.label) << c.seconds;
}

} // namespace
} // namespace reelkit
