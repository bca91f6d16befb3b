/*
 * Pins the table of tape profiles: which size maps to which identifier, display name and dot
 * width, and how a profile travels through JSON. The first test walks the list of sizes in step
 * with a hand-written table, so order and count are checked together with the values. Later tests
 * spot-check printer facts, send each profile through text and back, and hand damaged records to
 * the strict reader.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "labels/model/MediaProfile.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

using Json = nlohmann::ordered_json;

TEST(MediaProfileTest, TapeSizesSelectTheirProfiles) {
    struct Case {
        TagsmithTapeSize size;
        std::string raw, display, identifier;
        std::int64_t printableDots;
    };
    // Rows stand in the order of allTagsmithTapeSizes, because the loop pairs the two by index. A
    // reordered list fails here even when each value is right.
    const std::vector<Case> cases = {
        {TagsmithTapeSize::tze24mm, "tze24mm", "TZe 24 mm", "brother-tze-24mm-180dpi", 128},
        {TagsmithTapeSize::tze36mm, "tze36mm", "TZe 36 mm", "brother-tze-36mm-360dpi", 454},
        {TagsmithTapeSize::dk62mm, "dk62mm", "DK 62 mm continuous",
         "brother-dk-62mm-continuous-300dpi", 696},
        {TagsmithTapeSize::dk38mm, "dk38mm", "DK 38 mm continuous",
         "brother-dk-38mm-continuous-300dpi", 413},
        {TagsmithTapeSize::dk29mm, "dk29mm", "DK 29 mm continuous",
         "brother-dk-29mm-continuous-300dpi", 306},
        {TagsmithTapeSize::dk12mm, "dk12mm", "DK 12 mm continuous",
         "brother-dk-12mm-continuous-300dpi", 106},
    };
    // Must be fatal: the loop indexes allTagsmithTapeSizes by positions from cases, so a shorter
    // list would be read past its end.
    ASSERT_EQ(allTagsmithTapeSizes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allTagsmithTapeSizes[i], c.size);
        EXPECT_EQ(toString(c.size), c.raw);
        EXPECT_EQ(tagsmithTapeSizeFromString(c.raw), c.size);
        EXPECT_EQ(displayName(c.size), c.display);
        EXPECT_EQ(profile(c.size).identifier, c.identifier);
        EXPECT_EQ(profile(c.size).printableWidthDots, c.printableDots);
        EXPECT_EQ(profile(c.size).isDK(), c.raw.starts_with("dk"));
        EXPECT_EQ(profile(c.size).isTZe(), c.raw.starts_with("tze"));
    }
    // Parsing is exact. Neither letter case nor a leading space is forgiven, and both give no
    // size.
    EXPECT_FALSE(tagsmithTapeSizeFromString("DK62MM"));
    EXPECT_FALSE(tagsmithTapeSizeFromString(" dk62mm"));
}

TEST(MediaProfileTest, TheProfilesHoldTheirPrinterFacts) {
    const auto& tze = MediaProfiles::tze24mm();
    // ordered_json compares objects in member order, so this pins the order of the keys as well as
    // their values.
    EXPECT_EQ(tze.toJson(), Json::parse(R"({"identifier": "brother-tze-24mm-180dpi",
        "modelFamily": "Brother P-Touch PT-P710BT/PT-P910BT", "tapeKind": "TZe 24 mm",
        "tapeWidthMillimeters": 24.0, "dpi": 180, "printableWidthDots": 128,
        "printHeadPins": 128, "nonPrintableMarginMillimeters": 3.0, "minimumLeaderDots": 174,
        "rasterLineBytes": 16})"));
    const auto& cube = MediaProfiles::tze36mm();
    EXPECT_EQ(cube.modelFamily, "Brother P-Touch CUBE XP (PT-P910BT)");
    EXPECT_EQ(cube.nonPrintableMarginMillimeters, 2.03);
    EXPECT_EQ(cube.printHeadPins, 560);
    // One bit for each print head pin: 560 / 8 = 70 here, 128 / 8 = 16 above and 720 / 8 = 90
    // below.
    EXPECT_EQ(cube.rasterLineBytes, 70);
    const auto& dk = MediaProfiles::dk38mm();
    EXPECT_EQ(dk.modelFamily, "Brother QL-800 Series");
    EXPECT_EQ(dk.tapeKind, "DK 38 mm Continuous");
    EXPECT_EQ(dk.printHeadPins, 720);
    EXPECT_EQ(dk.rasterLineBytes, 90);
    EXPECT_EQ(dk.minimumLeaderDots, 0);
}

TEST(MediaProfileTest, JsonIsExactAndStrict) {
    for (auto size : allTagsmithTapeSizes) {
        const auto& original = profile(size);
        const auto json = original.toJson();
        // Goes through dumped text rather than the Json value alone, so doubles must survive
        // printing and parsing.
        EXPECT_EQ(MediaProfile::fromJson(Json::parse(json.dump())), original);
        // The JSON library treats 24 and 24.0 as equal, so the stored number type needs a check of
        // its own.
        EXPECT_TRUE(json["tapeWidthMillimeters"].is_number_float());
        EXPECT_TRUE(json["dpi"].is_number_integer());
    }
    EXPECT_EQ(MediaProfiles::tze36mm().toJson().dump().find("2.03,") != std::string::npos, true);

    auto json = MediaProfiles::dk62mm().toJson();
    json["tapeWidthMillimeters"] = 62; // an integral number is still a number
    EXPECT_EQ(MediaProfile::fromJson(json), MediaProfiles::dk62mm());

    struct Case {
        std::string what;
        std::string key;
        Json value; // null: the key is removed
    };
    const std::vector<Case> cases = {
        {"no minimum leader", "minimumLeaderDots", nullptr},
        {"no identifier", "identifier", nullptr},
        {"dpi as text", "dpi", "300"},
        {"fractional dots", "printableWidthDots", 696.5},
        {"width as text", "tapeWidthMillimeters", "62"},
        {"kind not a string", "tapeKind", 62},
    };
    for (const auto& c : cases) {
        // Starts from a valid record each time and spoils one member, so nothing else can cause
        // the exception.
        auto broken = MediaProfiles::dk62mm().toJson();
        if (c.value.is_null()) broken.erase(c.key);
        else broken[c.key] = c.value;
        EXPECT_THROW(MediaProfile::fromJson(broken), JsonRecordError) << c.what;
    }
}

TEST(MediaProfileTest, ProfilesDifferingInOneFieldAreNotEqual) {
    // A copy, so changing its margin leaves the profile it is compared with untouched.
    auto other = MediaProfiles::dk62mm();
    other.nonPrintableMarginMillimeters = 1.6;
    EXPECT_NE(other, MediaProfiles::dk62mm());
    EXPECT_NE(MediaProfiles::dk62mm(), MediaProfiles::dk38mm());
}

} // namespace
} // namespace reelkit
