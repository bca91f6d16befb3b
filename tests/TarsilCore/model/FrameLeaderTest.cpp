/*
 * Checks how a frame leader is read from JSON, edited and written back, including older keys that
 * are still read but no longer written. The tests feed short literals through read() and compare
 * fields, whole objects and hashes. Missing keys take their defaults, and layout entries are laid
 * over the default map. Logo sources and text fields are also read on their own, since their rules
 * differ from those of the leader around them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/FileURL.h"
#include "model/FrameLeader.h"
#include "platform/JsonRecord.h"

namespace tarsil {
namespace {

using nlohmann::ordered_json;
using Lines = std::set<FrameLineID>;

// Text that is not valid JSON already fails in parse, so the rejection tests use well-formed JSON
// and reach fromJson.
FrameLeader read(const char* text) { return FrameLeader::fromJson(ordered_json::parse(text)); }

// Returns the message of the JsonRecordError. The fallback text contains no double quote, so a
// caller that searches for one also fails when the read unexpectedly succeeds.
std::string failureOf(const char* text) {
    try {
        read(text);
    } catch (const reelkit::JsonRecordError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(FrameLeaderTest, EmptyObjectGivesTheDefaults) {
    const auto leader = read("{}");
    EXPECT_EQ(leader, FrameLeader{});
    EXPECT_EQ(leader.layouts, LeaderElementLayout::defaults());
    EXPECT_EQ(leader.layouts.size(), 8u);
    // These sizes belong to the leader's own defaults. A text field read from an object without a
    // size gets 28 instead.
    EXPECT_EQ(leader.title.pointSize, 72);
    EXPECT_EQ(leader.text1.pointSize, 18);
    EXPECT_EQ(FrameLeader::dopSuffixOptions.size(), 25u);
    EXPECT_EQ(LeaderPointSize::circle.size(), 41u);
    EXPECT_EQ(displayName(LeaderElementID::sensorLabel), "Sensor Area Label");
}

// The old boolean formatArrows turns into a set of lines: true gives line A and false gives none.
// If formatArrowLines is present as well, it wins.
TEST(FrameLeaderTest, LegacyKeysAndSizeNames) {
    EXPECT_EQ(read(R"({"formatArrows": false})").formatArrowLines, Lines{});
    EXPECT_EQ(read(R"({"formatArrows": true})").formatArrowLines, Lines{FrameLineID::a});
    EXPECT_EQ(read(R"({"formatArrows": false, "formatArrowLines": ["C"]})").formatArrowLines,
              Lines{FrameLineID::c});
    EXPECT_EQ(read(R"({"dopASCSuffix": true})").dopSuffix, "ASC");
    // A dopSuffix that is present wins over the old flag even when it is empty, so a cleared
    // suffix does not come back as "ASC".
    EXPECT_EQ(read(R"({"dopASCSuffix": true, "dopSuffix": ""})").dopSuffix, "");
    EXPECT_EQ(read(R"({"dopASCSuffix": false})").dopSuffix, "");

    struct Case { const char* json; std::int64_t centerMarker, stars; };
    // Marker sizes accept a whole number or a size name, and 130.0 counts as whole. Anything else,
    // such as 12.5, a boolean or a number too large for int64, falls back to 140 instead of
    // throwing. Text field sizes are stricter.
    const Case sizes[] = {
        {R"({"centerMarkerSize": "Large"})", 140, 140},
        {R"({"centerMarkerSize": "large"})", 140, 140},
        {R"({"centerMarkerSize": 12.5})", 140, 140},
        {R"({"centerMarkerSize": 130.0, "siemensStarsSize": "Small"})", 130, 120},
        {R"({"centerMarkerSize": true, "siemensStarsSize": "Medium"})", 140, 140},
        {R"({"centerMarkerSize": null, "siemensStarsSize": 18446744073709551615})", 140, 140},
    };
    for (const auto& c : sizes) {
        const auto leader = read(c.json);
        EXPECT_EQ(leader.centerMarkerSize, c.centerMarker) << c.json;
        EXPECT_EQ(leader.siemensStarsSize, c.stars) << c.json;
    }
    EXPECT_EQ(read(R"({"circleSize": "Small"})").circleSize, 120);

    // Old keys are converted on reading and are gone after the next write: the title's "Large" is
    // written as pointSize 72.
    const auto written = read(R"({"formatArrows": false, "dopASCSuffix": true,
                                 "title": {"text": "T", "fontSize": "Large"}})").toJson();
    EXPECT_FALSE(written.contains("formatArrows") || written.contains("dopASCSuffix"));
    EXPECT_FALSE(written["title"].contains("fontSize"));
    EXPECT_EQ(written["title"]["pointSize"], 72);
}

// pointSize takes precedence over the older fontSize name, and 28 applies when neither gives a
// size. An unknown name such as "large" is tolerated, but a wrong type or a fractional pointSize
// throws.
TEST(FrameLeaderTest, TextFields) {
    struct Case { const char* json; const char* text; std::int64_t size; };
    const Case cases[] = {
        {R"({"text": "DoP", "fontSize": "Medium"})", "DoP", 48},
        {R"({"text": "DoP"})", "DoP", 28},
        {R"({})", "", 28},
        {R"({"pointSize": 40, "fontSize": "Large"})", "", 40},
        {R"({"fontSize": "large"})", "", 28},
        {R"({"text": null, "pointSize": null, "fontSize": "Small"})", "", 32},
    };
    for (const auto& c : cases) {
        const auto field = LeaderTextField::fromJson(ordered_json::parse(c.json));
        EXPECT_EQ(field.text, c.text) << c.json;
        EXPECT_EQ(field.pointSize, c.size) << c.json;
    }
    for (const char* bad : {R"({"text": 3})", R"({"pointSize": "40"})", R"({"fontSize": 2})",
                            R"({"pointSize": 40.5})"})
        EXPECT_THROW(LeaderTextField::fromJson(ordered_json::parse(bad)), reelkit::JsonRecordError) << bad;
    // A title object is read as a fresh field and not merged with the leader's default title.
    // Leaving out the size therefore gives 28, not 72.
    EXPECT_EQ(read(R"({"title": {"text": "Only"}})").title.pointSize, 28);
    EXPECT_EQ(read(R"({"title": {"fontSize": "Large"}})").title.pointSize, 72);
}

// Layouts are stored as a flat array that alternates element id and layout object.
TEST(FrameLeaderTest, LayoutMaps) {
    const auto leader = read(R"({"layouts": ["title", {"position": [0.1, 0.2], "alignment": "Left"},
                                             "ratioB", {"position": [1, 2], "alignment": "Right"}]})");
    // The entries are merged over the 8 defaults rather than replacing them. The map grows to 9,
    // and dop, which is not mentioned in the JSON, keeps its default.
    EXPECT_EQ(leader.layouts.size(), 9u);
    EXPECT_EQ(leader.layout(LeaderElementID::title).alignment, LeaderTextAlignment::left);
    EXPECT_EQ(leader.layout(LeaderElementID::dop), LeaderElementLayout::defaults().at(LeaderElementID::dop));
    EXPECT_EQ(leader.layout(LeaderElementID::ratioB).position, (LeaderPoint{1, 2}));

    // When an id is repeated, its later entry wins.
    const auto later = read(R"({"layouts": ["logo", {"position": [0, 0], "alignment": "Left"},
                                            "logo", {"position": [0.3, 0.3], "alignment": "Right"}]})");
    EXPECT_EQ(later.layout(LeaderElementID::logo).alignment, LeaderTextAlignment::right);

    const auto reordered = read(R"({"layouts": ["ratioB", {"position": [1, 2], "alignment": "Right"},
                                                "title", {"position": [0.1, 0.2], "alignment": "Left"}]})");
    EXPECT_EQ(reordered, leader);
    EXPECT_EQ(hashValue(reordered), hashValue(leader));

    const auto written = leader.toJson()["layouts"];
    // Each of the 9 layouts takes two array elements, its id and its object.
    EXPECT_EQ(written.size(), 18u);
    EXPECT_EQ(read(leader.toJson().dump().c_str()), leader);

    // These cover an id without a layout, ids and alignments in the wrong case, a position with
    // one coordinate, a missing position, and an object where the flat array is expected.
    const char* failing[] = {
        R"({"layouts": ["title", {"position": [0, 0], "alignment": "Left"}, "dop"]})",
        R"({"layouts": ["Title", {"position": [0, 0], "alignment": "Left"}]})",
        R"({"layouts": ["title", {"position": [0], "alignment": "Left"}]})",
        R"({"layouts": ["title", {"position": [0, 0], "alignment": "left"}]})",
        R"({"layouts": ["title", {"alignment": "Left"}]})",
        R"({"layouts": {"title": {"position": [0, 0], "alignment": "Left"}}})",
    };
    for (const char* text : failing) EXPECT_NE(failureOf(text).find("\""), std::string::npos) << text;
}

// resetLayout restores the positions and also the logo height fraction, but leaves the text
// content alone.
TEST(FrameLeaderTest, LayoutInEffect) {
    FrameLeader leader;
    EXPECT_EQ(leader.layout(LeaderElementID::ratioA), (LeaderElementLayout{{0.5, 0.5}, LeaderTextAlignment::center}));
    leader.setLayout({{0.2, 0.7}, LeaderTextAlignment::right}, LeaderElementID::ratioA);
    EXPECT_EQ(leader.layout(LeaderElementID::ratioA).position, (LeaderPoint{0.2, 0.7}));
    leader.logoHeightFraction = 0.3;
    leader.title.text = "kept";
    leader.resetLayout();
    EXPECT_EQ(leader.layout(LeaderElementID::ratioA).position, (LeaderPoint{0.5, 0.5}));
    EXPECT_EQ(leader.logoHeightFraction, 0.1);
    EXPECT_EQ(leader.title.text, "kept");
}

TEST(FrameLeaderTest, LineSetsAndEnumerations) {
    // The lines end up in a std::set, so the repeated "B" collapses and the stored order does not
    // matter.
    const auto leader = read(R"({"showLines": ["B", "A", "B"], "siemensStarsFit": "Frame Line B"})");
    EXPECT_EQ(leader.showLines, (Lines{FrameLineID::a, FrameLineID::b}));
    EXPECT_EQ(leader.siemensStarsFit, SiemensStarsFitTarget::b);
    // An empty set is written as an empty array and not left out, because a missing key would be
    // read back as the default.
    FrameLeader empty;
    empty.showLines.clear();
    EXPECT_EQ(empty.toJson()["showLines"], ordered_json::array());
    // Unlike the marker sizes, ratioLabelSize does not fall back: 28.5 throws. The last case
    // checks that the top level must be an object.
    for (const char* bad : {R"({"siemensStarsFit": "B"})", R"({"showLines": ["a"]})",
                            R"({"showLines": "A"})", R"({"centerMarker": "yes"})",
                            R"({"ratioLabelSize": 28.5})", R"({"formatArrowPlacement": "sides"})",
                            R"({"logoHeightFraction": "0.1"})", R"({"title": "T"})",
                            R"({"dopSuffix": 1})", R"([])"})
        EXPECT_THROW(read(bad), reelkit::JsonRecordError) << bad;
}

// A logo source is an object with exactly one known key, either "none" or "custom". Unknown keys
// such as "other" are not counted, so they do no harm.
TEST(FrameLeaderTest, LogoSources) {
    EXPECT_FALSE(LogoSource::fromJson(ordered_json::parse(R"({"none": {}})")).isCustom());
    EXPECT_FALSE(LogoSource::fromJson(ordered_json::parse(R"({"none": {}, "other": 1})")).isCustom());
    for (const char* bad : {R"({})", R"({"none": {}, "custom": {"_0": "file:///a.png"}})"}) {
        try {
            LogoSource::fromJson(ordered_json::parse(bad));
            // Without this line, a read that does not throw would let the test pass.
            ADD_FAILURE() << bad;
        } catch (const reelkit::JsonRecordError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // The value under either key must itself be an object, and "custom" needs a string under "_0".
    for (const char* bad : {R"({"none": 1})", R"({"custom": {}})", R"({"custom": {"_0": 5}})", R"({"custom": "x"})"})
        EXPECT_THROW(LogoSource::fromJson(ordered_json::parse(bad)), reelkit::JsonRecordError) << bad;

    const auto local = LogoSource::fromJson(ordered_json::parse(R"({"custom": {"_0": "file:///Users/me/logo.png"}})"));
    EXPECT_EQ(local.url(), "file:///Users/me/logo.png");
    EXPECT_EQ(local.toJson(), ordered_json::parse(R"({"custom": {"_0": "file:///Users/me/logo.png"}})"));
    EXPECT_EQ(LogoSource::none().toJson(), ordered_json::parse(R"({"none": {}})"));
    EXPECT_NE(local, LogoSource::none());
    EXPECT_EQ(local, *LogoSource::custom("file:///Users/me/logo.png"));
}

// A kept URL has the file scheme, an empty host or localhost, and an absolute path. Scheme and
// host ignore case, and an unescaped space is refused. A URL that fails these rules reads as no
// logo rather than as an error.
TEST(FrameLeaderTest, OnlyLocalFileURLsAreKept) {
    struct Case { const char* url; bool kept; };
    const Case cases[] = {
        {"file:///Users/me/logo.png", true},    {"file://localhost/tmp/logo.png", true},
        {"FILE:///x.png", true},                {"file://LocalHost/x.png", true},
        {"file://server/share/logo.png", false}, {"https://example.com/logo.png", false},
        {"file:relative.png", false},           {"file://", false},
        {"file:///with space.png", false},      {"smb://host/logo.png", false},
        {"/Users/me/logo.png", false},          {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLocalFileURL(c.url), c.kept) << c.url;
        // The JSON library turns a braced list of pairs that start with a string into an object,
        // so this builds {"custom": {"_0": url}}.
        ordered_json json{{"custom", {{"_0", c.url}}}};
        EXPECT_EQ(LogoSource::fromJson(json).isCustom(), c.kept) << c.url;
    }
}

TEST(FrameLeaderTest, FullLeaderRoundTripsAndCannotWriteNaN) {
    FrameLeader leader;
    leader.showLines = {FrameLineID::b, FrameLineID::c};
    leader.title = {"Ti\u0301tle", 90};
    leader.siemensStarsFit = SiemensStarsFitTarget::custom;
    leader.formatArrowPlacement = FormatArrowPlacement::corners;
    leader.logoSource = *LogoSource::custom("file:///logo.png");
    leader.dopSuffix = "BSC";
    leader.setLayout({{0.25, 0.75}, LeaderTextAlignment::right}, LeaderElementID::ratioC);
    EXPECT_EQ(FrameLeader::fromJson(ordered_json::parse(leader.toJson().dump())), leader);

    // The title was set as "i" plus a combining accent, and here it uses the single composed
    // character. Both spellings count as the same text, so equality and hash must agree even
    // though the bytes differ.
    auto composed = leader;
    composed.title.text = "T\u00edtle";
    EXPECT_EQ(composed, leader);
    EXPECT_EQ(hashValue(composed), hashValue(leader));

    // NaN is not equal to itself, so a leader that holds one is not either. JSON has no NaN and
    // the library would print it as null, so toJson throws instead of losing the value.
    leader.logoHeightFraction = NAN;
    EXPECT_NE(leader, leader);
    EXPECT_THROW(leader.toJson(), reelkit::JsonRecordError);
}

} // namespace
} // namespace tarsil
