/*
 * Checks how the stored settings of the frequency check are read from JSON and written back.
 * Missing or null keys take defaults, the proximity threshold is clamped, and unknown makers are
 * kept. A value of the wrong type or an oversized collection makes the whole record fail instead
 * of being repaired. Most tests feed JSON text to decode() and compare the result, and several
 * write it out again to prove that nothing is lost on the way.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/JsonRecord.h"
#include "rf/FreqCheckSettings.h"

namespace reelkit {
namespace {

using Json = nlohmann::ordered_json;

// An empty optional means the whole record was refused, so tests assert on it before looking at
// fields.
std::optional<FreqCheckSettings> decode(const std::string& text) {
    return decodeRecord<FreqCheckSettings>(text);
}

TEST(FreqCheckSettingsTest, EmptyObjectGivesDefaults) {
    auto settings = decode("{}");
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, FreqCheckSettings::defaults());
    const auto& state = settings->state;
    ASSERT_EQ(state.size(), 3u);
    for (const char* maker : {"preston", "arri", "cmotion"}) {
        // Each maker starts with one unit whose channel is the empty string, not with an empty
        // list.
        EXPECT_EQ(state.at(maker), std::vector<std::string>{""}) << maker;
    }
    EXPECT_EQ(settings->proximityThreshold, 4);
    EXPECT_EQ(settings->analyzer.profileRaw, "lens_24");
    EXPECT_EQ(settings->analyzer.mockScenarioRaw, "auto");
}

// The range is 1 to 20, so 0 and -3 become 1 and 50 becomes 20. Null is treated as missing and
// gives the default 4, not the lower bound.
TEST(FreqCheckSettingsTest, ProximityIsClamped) {
    struct Case {
        const char* stored;
        std::int64_t expected;
    };
    for (const Case& c : {Case{"0", 1}, Case{"-3", 1}, Case{"1", 1}, Case{"7", 7}, Case{"20", 20},
                          Case{"50", 20}, Case{"null", 4}}) {
        // The value is pasted in as raw JSON, which lets the same table hold numbers and null.
        auto settings = decode(std::string("{\"proximity_threshold\":") + c.stored + "}");
        ASSERT_TRUE(settings) << c.stored;
        EXPECT_EQ(settings->proximityThreshold, c.expected) << c.stored;
    }
    // Writing keeps what the record holds; reading it back clamps.
    FreqCheckSettings stored = FreqCheckSettings::defaults();
    stored.proximityThreshold = 50;
    EXPECT_EQ(stored.toJson()["proximity_threshold"], 50);
    EXPECT_EQ(decode(encodeRecord(stored))->proximityThreshold, 20);
}

// An empty list is filled up to one blank unit and missing makers are added. A blank second unit
// is kept, since it is a unit that is not in use.
TEST(FreqCheckSettingsTest, StateFillsMissingMakersAndKeepsOthers) {
    auto settings = decode(R"({"state":{"arri":[]}})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->state, (std::map<std::string, std::vector<std::string>>{
                                   {"arri", {""}}, {"cmotion", {""}}, {"preston", {""}}}));

    settings = decode(R"({"state":{"arri":["3",""],"legacy":["x"]}})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->state.at("arri"), (std::vector<std::string>{"3", ""}));
    EXPECT_EQ(settings->state.at("legacy"), std::vector<std::string>{"x"});
    // An unknown maker survives a write.
    EXPECT_EQ(settings->toJson()["state"]["legacy"], Json::array({"x"}));
    EXPECT_EQ(decode(encodeRecord(*settings)), settings);
}

TEST(FreqCheckSettingsTest, PartialSubRecordsTakeFieldDefaults) {
    auto settings = decode(R"({"scan_settings":{"lna_gain":16},"analyzer":{"profile":"video_5"}})");
    ASSERT_TRUE(settings);
    // Comparing with a whole default record that differs in one field also catches a key that
    // lands in the wrong field.
    FreqCheckSettings::ScanSettings scan;
    scan.lnaGain = 16;
    EXPECT_EQ(settings->scan, scan);
    EXPECT_FALSE(settings->scan.useMock);
    EXPECT_EQ(settings->scan.autoScanIntervalSec, 10);
    EXPECT_EQ(settings->scan.vgaGain, 20);
    EXPECT_EQ(settings->scan.sweepCount, 4);
    auto analyzer = FreqCheckSettings::AnalyzerSettings::defaults();
    analyzer.profileRaw = "video_5";
    EXPECT_EQ(settings->analyzer, analyzer);
}

TEST(FreqCheckSettingsTest, OptionalMarkersAreLeftOutWhenAbsent) {
    FreqCheckSettings settings = FreqCheckSettings::defaults();
    Json json = settings.toJson();
    // contains() is used because the index operator on a non-const JSON object would insert the
    // missing key as null and so spoil the check.
    EXPECT_FALSE(json["analyzer"].contains("custom_marker"));
    EXPECT_FALSE(json["analyzer"].contains("marker_900"));
    settings.analyzer.customMarker = FreqUserMarker{2440, 4};
    settings.analyzer.customPresets.push_back({"id-1", "Stage A", 2400, 2500, 5, std::nullopt, std::nullopt});
    json = settings.toJson();
    // A marker is written as an object with both of its numbers, while an absent one leaves no key
    // behind, not even a null.
    EXPECT_EQ(json["analyzer"]["custom_marker"], Json::parse(R"({"center_mhz":2440.0,"width_mhz":4.0})"));
    EXPECT_FALSE(json["analyzer"]["custom_presets"][0].contains("marker_center_mhz"));
    EXPECT_EQ(decode(json.dump()), settings);
}

TEST(FreqCheckSettingsTest, DefaultRecordRoundTrips) {
    const auto& defaults = FreqCheckSettings::defaults();
    EXPECT_EQ(decode(encodeRecord(defaults)), defaults);
    // Every key of the tables is written.
    Json json = defaults.toJson();
    for (const char* key : {"proximity_threshold", "state", "scan_settings", "analyzer"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    // The counts cover the default record, where the optional markers are absent. A new key that
    // is always written has to be added here too.
    EXPECT_EQ(json["scan_settings"].size(), 6u);
    EXPECT_EQ(json["analyzer"].size(), 18u);
}

// Each text has a single fault. Numbers are not rounded and strings are not converted. A marker
// without its width, or a preset without its candidate width, also fails, although missing keys
// elsewhere take defaults. In the last case one bad entry beside a good preset is enough.
TEST(FreqCheckSettingsTest, WrongTypesFailTheWholeRecord) {
    for (const char* text : {
             R"([])",
             R"({"proximity_threshold":"4"})",
             R"({"proximity_threshold":4.5})",
             R"({"state":{"arri":"3"}})",
             R"({"state":{"arri":[3]}})",
             R"({"scan_settings":{"use_mock":"yes"}})",
             R"({"scan_settings":[]})",
             R"({"analyzer":{"waterfall_floor_db":"-100"}})",
             R"({"analyzer":{"overlay_visibility":{"bolt4k":1}}})",
             R"({"analyzer":{"custom_marker":{"center_mhz":2440}}})",
             R"({"analyzer":{"custom_presets":[{"id":"a","label":"A","start_mhz":1,"stop_mhz":2}]}})",
             R"({"analyzer":{"custom_presets":[{"id":"a","label":"A","start_mhz":1,"stop_mhz":2,"candidate_width_mhz":1},7]}})",
         }) {
        EXPECT_FALSE(decode(text)) << text;
    }
    // Null is as good as missing, in sub-records and in a preset's optional keys too.
    auto settings = decode(
        R"({"state":null,"analyzer":{"custom_marker":null,"custom_presets":[{"id":"a","label":"A",
            "start_mhz":1,"stop_mhz":2,"candidate_width_mhz":1,"marker_center_mhz":null}]}})");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->analyzer.customPresets.at(0).markerCenterMHz);
}

// An imported settings file is outside input: past generous bounds it is
// refused instead of making every conflict check walk billions of pairs.
TEST(FreqCheckSettingsTest, OversizedListsAndMapsAreRefused) {
    auto units = [](std::size_t count) {
        Json list = Json::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back("0");
        return list;
    };
    // Exactly the limit must still pass and one more must fail, so an off-by-one in either
    // direction shows up.
    Json atLimit = {{"state", {{"arri", units(FreqCheckSettings::kMaxUnitsPerList)}}}};
    ASSERT_TRUE(decode(atLimit.dump()));
    Json tooMany = {{"state", {{"arri", units(FreqCheckSettings::kMaxUnitsPerList + 1)}}}};
    EXPECT_FALSE(decode(tooMany.dump()));

    Json presets = Json::array();
    Json preset = {{"id", "a"}, {"label", "A"}, {"start_mhz", 1}, {"stop_mhz", 2}, {"candidate_width_mhz", 1}};
    // The copies share one id and are still accepted, so only the number of presets decides here.
    for (std::size_t i = 0; i < FreqCheckSettings::kMaxPresets; ++i) presets.push_back(preset);
    ASSERT_TRUE(decode(Json{{"analyzer", {{"custom_presets", presets}}}}.dump()));
    presets.push_back(preset);
    EXPECT_FALSE(decode(Json{{"analyzer", {{"custom_presets", presets}}}}.dump()));

    Json overlays = Json::object();
    // The loop includes the limit itself, which makes one entry more than allowed.
    for (std::size_t i = 0; i <= FreqCheckSettings::kMaxMapEntries; ++i) overlays["o" + std::to_string(i)] = true;
    EXPECT_FALSE(decode(Json{{"analyzer", {{"overlay_visibility", overlays}}}}.dump()));
    Json makers = Json::object();
    // Each maker has just one unit, so it is the number of makers that gets the record refused and
    // not the length of a list.
    for (std::size_t i = 0; i <= FreqCheckSettings::kMaxMapEntries; ++i) makers["m" + std::to_string(i)] = units(1);
    EXPECT_FALSE(decode(Json{{"state", makers}}.dump()));
}

} // namespace
} // namespace reelkit
