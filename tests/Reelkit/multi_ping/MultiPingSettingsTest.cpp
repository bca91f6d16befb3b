#include "multi_ping/model/MultiPingSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Json = nlohmann::ordered_json;

MultiPingSettings read(const std::string& text) { return MultiPingSettings::fromJson(Json::parse(text)); }

TEST(MultiPingSettings, EmptyObjectReadsAsDefaults) {
    const auto settings = read("{}");
    EXPECT_EQ(settings, MultiPingSettings::defaults());
    EXPECT_EQ(settings.lastDeviceListSource, MultiPingDeviceListSource::none);
}

TEST(MultiPingSettings, NumbersAreClampedIntegersReadAsDoubles) {
    struct Case { std::string json; double MultiPingSettings::*field; double expected; };
    const std::vector<Case> doubles{
        {R"({"refresh_interval_seconds": 0.1})", &MultiPingSettings::refreshIntervalSeconds, 0.25},
        {R"({"refresh_interval_seconds": 100})", &MultiPingSettings::refreshIntervalSeconds, 60},
        {R"({"timeout_seconds": 2})", &MultiPingSettings::timeoutSeconds, 2},
        {R"({"name_column_width": 50})", &MultiPingSettings::nameColumnWidth, 120},
        {R"({"status_column_width": 500})", &MultiPingSettings::statusColumnWidth, 220},
    };
    for (const auto& c : doubles) EXPECT_EQ(read(c.json).*c.field, c.expected) << c.json;
    struct IntCase { std::string json; std::int64_t MultiPingSettings::*field; std::int64_t expected; };
    const std::vector<IntCase> ints{
        {R"({"ping_count": 0})", &MultiPingSettings::pingCount, 1},
        {R"({"ping_count": 50})", &MultiPingSettings::pingCount, 20},
        {R"({"max_concurrent_pings": 3})", &MultiPingSettings::maxConcurrentPings, 8},
        {R"({"max_concurrent_pings": 5000})", &MultiPingSettings::maxConcurrentPings, 1024},
        {R"({"max_concurrent_pings": 100})", &MultiPingSettings::maxConcurrentPings, 100},
    };
    for (const auto& c : ints) EXPECT_EQ(read(c.json).*c.field, c.expected) << c.json;
}

TEST(MultiPingSettings, WhichBadValuesFailTheWholeRecord) {
    for (const char* json : {
             R"({"sort_mode": "random"})", R"({"ping_count": "3"})", R"({"sort_ascending": 1})",
             R"({"last_device_list_source": "cloud"})", R"({"last_selected_preset_id": "nope"})",
             R"({"latency_alert_1": null})", R"({"latency_alert_2": {"threshold_ms": "high"}})",
             R"({"custom_device_list": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "a"}]})"}) {
        EXPECT_THROW(read(json), std::exception) << json;
    }
    const auto tolerant = read(R"({"floating_monitor_layout": "grid", "bulk_add_naming_style": 7, "ping_count": 4})");
    EXPECT_EQ(tolerant.floatingMonitorLayout, MultiPingMonitorLayout::table);
    EXPECT_EQ(tolerant.bulkAddNamingStyle, MultiPingBulkNamingStyle::automatic);
    EXPECT_EQ(tolerant.pingCount, 4);
}

TEST(MultiPingSettings, AlertsReadAgainstTheirOwnDefaults) {
    const auto s = read(R"({"latency_alert_1": {"enabled": true},
        "latency_alert_2": {"threshold_ms": 0, "color_hex": "magenta"}})");
    EXPECT_EQ(s.latencyAlert1, (MultiPingLatencyAlert{true, 10, "#FF4FA3", false}));
    EXPECT_EQ(s.latencyAlert2, (MultiPingLatencyAlert{false, 1, "#A259FF", false}));
    EXPECT_EQ(read(R"({"latency_alert_1": {"threshold_ms": 20000, "color_hex": "a1b2c3"}})").latencyAlert1,
              (MultiPingLatencyAlert{false, 10000, "a1b2c3", false}));
}

TEST(MultiPingSettings, ListSourceIsDerivedWhenAbsent) {
    EXPECT_EQ(read(R"({"last_selected_preset_id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})").lastDeviceListSource,
              MultiPingDeviceListSource::preset);
    EXPECT_EQ(read(R"({"last_loaded_file_path": "/a.txt"})").lastDeviceListSource, MultiPingDeviceListSource::file);
    EXPECT_EQ(read(R"({"last_loaded_file_path": "/a.txt", "last_device_list_source": "custom"})").lastDeviceListSource,
              MultiPingDeviceListSource::custom);
}

TEST(MultiPingSettings, WritesAll38KeysAndReadsBackEqual) {
    auto s = MultiPingSettings::defaults();
    EXPECT_FALSE(s.toJson().contains("last_selected_preset_id"));
    EXPECT_EQ(s.toJson().size(), 37u);
    s.lastSelectedPresetID = Uuid::random();
    s.sortMode = MultiPingSortMode::packetLoss;
    s.floatingMonitorLayout = MultiPingMonitorLayout::tiles;
    s.bulkAddNamingStyle = MultiPingBulkNamingStyle::numberLetter;
    s.customDeviceList = {{Uuid::random(), "Cam A", "10.0.0.5"}};
    s.latencyAlert2 = {true, 55.5, "00ff00", true};
    s.lastDeviceListSource = MultiPingDeviceListSource::custom;
    s.refreshIntervalSeconds = 2.5;
    const auto json = s.toJson();
    EXPECT_EQ(json.size(), 38u);
    EXPECT_EQ(json["sort_mode"], "packet_loss");
    EXPECT_EQ(json["bulk_add_naming_style"], "numberLetter");
    EXPECT_EQ(MultiPingSettings::fromJson(Json::parse(json.dump())), s);
}

TEST(MultiPingColorHex, ReadsAndWritesSixHexDigits) {
    using RGB = MultiPingColorHex::RGB;
    const RGB pink{255 / 255.0, 79 / 255.0, 163 / 255.0};
    for (const char* text : {"#FF4FA3", "FF4FA3", "#ff4fa3", " \t#FF4FA3 "}) {
        EXPECT_EQ(MultiPingColorHex::rgb(text), pink) << text;
    }
    EXPECT_EQ(MultiPingColorHex::rgb("#A259FF"), (RGB{162 / 255.0, 89 / 255.0, 1}));
    for (const char* text : {"#FF4FA", "#FF4FA3A", "#", "#GG4FA3", "#FF4FA3\n", "-12345"}) {
        EXPECT_EQ(MultiPingColorHex::rgb(text), std::nullopt) << text;
    }
    EXPECT_EQ(MultiPingColorHex::rgb("+12345"), (RGB{1 / 255.0, 0x23 / 255.0, 0x45 / 255.0}));
    EXPECT_EQ(MultiPingColorHex::hex(1, 0, 0), "#FF0000");
    EXPECT_EQ(MultiPingColorHex::hex(0.5, -1, 7), "#8000FF");
    for (int v : {0, 1, 79, 127, 128, 254, 255}) {
        const auto text = MultiPingColorHex::hex(v / 255.0, v / 255.0, v / 255.0);
        EXPECT_EQ(MultiPingColorHex::rgb(text), (RGB{v / 255.0, v / 255.0, v / 255.0}));
    }
}

} // namespace
