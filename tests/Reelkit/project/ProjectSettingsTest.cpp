/*
 * Pins down how ProjectSettings passes to and from JSON, and how shoot days are read and written
 * as text. Reading is lenient about missing, null and unknown keys but rejects a value of the
 * wrong kind, while writing keeps a fixed key order. One test also runs the planner, to show that
 * a stored flag has no effect on folders.
 */
#include <gtest/gtest.h>

#include "platform/JsonRecord.h"
#include "project/ProjectEngine.h"
#include "project/ProjectSettings.h"

namespace reelkit {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono;

ProjectSettings read(const char* text) {
    return ProjectSettings::fromJson(ordered_json::parse(text));
}

TEST(ProjectSettingsTest, AnEmptyObjectReadsAsTheDefaults) {
    EXPECT_EQ(read("{}"), ProjectSettings::defaults());
}

TEST(ProjectSettingsTest, MissingAndNullKeysTakeTheirDefaults) {
    const auto settings = read(R"({"job":"2026-058","selected_dates":["2026-03-13"],"client":null,
                                   "unknown_key":[1,2,3]})");
    ProjectSettings expected;
    expected.job = "2026-058";
    expected.selectedDates = {"2026-03-13"};
    EXPECT_EQ(settings, expected);
    // The defaults a bare record relies on.
    EXPECT_TRUE(settings.origOnline && settings.dnxdh && settings.audioDefault);
    EXPECT_TRUE(settings.documents && settings.ditFraming && settings.ditLogs && settings.ditLuts &&
                settings.ditResolve && settings.ditStills && !settings.silverstack);
    EXPECT_TRUE(settings.autoUppercase && !settings.dateDashes);
    EXPECT_EQ(settings.dateFormat, ProjectDateFormat::ymd);
    EXPECT_EQ(settings.startOffsetValue, 1);
}

TEST(ProjectSettingsTest, TheStartOffsetIsClampedOnReading) {
    // Values are held within 1 to 99, so 0 becomes 1 and 150 becomes 99. 7.0 is accepted as a
    // whole number, whereas the next test rejects 2.5.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"0", 1}, {"-5", 1}, {"1", 1}, {"2", 2}, {"42", 42}, {"99", 99}, {"150", 99}, {"7.0", 7}};
    for (const auto& [value, expected] : cases) {
        const auto text = std::string(R"({"start_offset_value":)") + value + "}";
        EXPECT_EQ(read(text.c_str()).startOffsetValue, expected) << value;
    }
}

TEST(ProjectSettingsTest, AValueOfTheWrongKindFailsTheWholeRecord) {
    // Nothing is converted or repaired: 1 is not a boolean, the date format is case-sensitive, and
    // null, though fine as the value of a key, is refused inside the date list. 1e30 is whole but
    // too large for a 64-bit integer.
    for (const char* text :
         {R"({"date_format":"ydm"})", R"({"date_format":0})", R"({"date_format":"YMD"})",
          R"({"orig_online":"yes"})", R"({"orig_online":1})", R"({"job":5})",
          R"({"selected_dates":"2026-03-13"})", R"({"selected_dates":["2026-03-13",3]})",
          R"({"selected_dates":[null]})", R"({"start_offset_value":"5"})",
          R"({"start_offset_value":2.5})", R"({"start_offset_value":1e30})", "[]", "null"})
        EXPECT_THROW(read(text), JsonRecordError) << text;
}

TEST(ProjectSettingsTest, WritesAll44KeysInFieldOrderAndReadsBack) {
    const auto json = ProjectSettings::defaults().toJson();
    ASSERT_EQ(json.size(), 44u);
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys.front(), "job");
    EXPECT_EQ(keys[3], "selected_dates");
    EXPECT_EQ(keys[28], "start_offset_value");
    EXPECT_EQ(keys.back(), "date_dashes");
    EXPECT_EQ(json["date_format"], "ymd");

    // The offset stays at 99 because a larger one would be clamped on reading and break the
    // equality. The invalid date survives, as the list is kept as text.
    ProjectSettings settings;
    settings.job = "J";
    settings.client = "Café";
    settings.selectedDates = {"2026-03-13", "not a date"};
    settings.dateFormat = ProjectDateFormat::dmy;
    settings.customDit2Value = "X";
    settings.startOffsetValue = 99;
    settings.generateAllExternal = true;
    settings.dateDashes = true;
    EXPECT_EQ(ProjectSettings::fromJson(settings.toJson()), settings);
    EXPECT_EQ(decodeRecord<ProjectSettings>(encodeRecord(settings)), settings);
}

TEST(ProjectSettingsTest, WritingDoesNotClampTheStartOffset) {
    ProjectSettings settings;
    // The bound applies on reading alone: 150 is written as it is and would come back as 99.
    settings.startOffsetValue = 150;
    EXPECT_EQ(settings.toJson()["start_offset_value"], 150);
}

TEST(ProjectSettingsTest, GenerateAllExternalIsKeptButChangesNoFolder) {
    ProjectSettings on;
    on.generateAllExternal = true;
    EXPECT_TRUE(ProjectSettings::fromJson(on.toJson()).generateAllExternal);
    const std::vector<year_month_day> days{2026y / March / 13};
    EXPECT_EQ(ProjectEngine::plan(on, days), ProjectEngine::plan(ProjectSettings{}, days));
}

TEST(ProjectSettingsTest, ShootDaysReadOnlyAsGregorianYearMonthDay) {
    // The text must be exactly a zero-padded date with nothing around it, and the day has to
    // exist: 2024 has a 29 February, 2026 does not.
    EXPECT_EQ(parseShootDay("2026-03-13"), 2026y / March / 13);
    EXPECT_EQ(parseShootDay("2024-02-29"), 2024y / February / 29);
    for (const char* text : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-3-13", "20260313",
                             "2026-03-13T00:00", " 2026-03-13", "abcd-ef-gh", ""})
        EXPECT_FALSE(parseShootDay(text)) << text;
    EXPECT_EQ(shootDayString(2026y / March / 7), "2026-03-07");
    EXPECT_EQ(shootDayString(987y / December / 31), "0987-12-31");
}

} // namespace
} // namespace reelkit
