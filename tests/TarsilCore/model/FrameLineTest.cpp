/*
 * Checks the frame line record: the defaults for each line id, reading and writing JSON, and the
 * values derived from it, such as guide opacity and suggested format names. Reading is strict for
 * required keys and for types, with one exception: style text is matched leniently. Many tests
 * start from the JSON of a fresh line A, change one key and read it back, so that a failure points
 * at that key. Derived texts are compared with fixed strings and also with C formatting.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "model/FrameLine.h"
#include "platform/JsonRecord.h"

namespace tarsil {
namespace {

using nlohmann::ordered_json;

// Line A starts switched on with a 2.39 ratio, while B and C start switched off without a ratio. B
// and C are centred on themselves until another line is chosen.
TEST(FrameLineTest, NewLinesPerID) {
    const FrameLine a(FrameLineID::a);
    EXPECT_TRUE(a.enabled && a.showFrameLine);
    EXPECT_EQ(a.aspectRatio, 2.39);
    EXPECT_EQ(a.centerMark, CenterMark::smallCross);
    for (auto id : {FrameLineID::b, FrameLineID::c}) {
        const FrameLine line(id);
        EXPECT_FALSE(line.enabled || line.showFrameLine);
        EXPECT_EQ(line.aspectRatio, std::nullopt);
        EXPECT_EQ(line.centerMark, CenterMark::none);
        EXPECT_EQ(line.alignCenterTo, id);
    }
    for (auto id : allFrameLineIDs) {
        const FrameLine line(id);
        EXPECT_EQ(line.scalingPct, 100);
        EXPECT_EQ(line.lineWidth, 2);
        EXPECT_EQ(toString(line.style), "Full Box");
        EXPECT_EQ(toString(line.styleLength), "Regular");
        EXPECT_TRUE(line.formatName.empty());
        EXPECT_TRUE(line.aspectLock);
    }
    const auto b = FrameLine(FrameLineID::b).toJson();
    // Unset optionals are not written. B has only the 16 required keys, and A has 17 because its
    // aspect ratio is set.
    EXPECT_EQ(b.size(), 16u);
    EXPECT_EQ(b["alignCenterTo"], "B");
    EXPECT_EQ(b["enabled"], false);
    const auto aJson = a.toJson();
    EXPECT_EQ(aJson.size(), 17u);
    EXPECT_EQ(aJson["aspectRatio"], 2.39);
    EXPECT_EQ(aJson["centerMark"], "Small Cross");
}

// Alternative spellings such as "Corners" and "Ticks" are still read, but writing uses the current
// text, so a file is normalised when it is saved. Text that names no other style gives the full
// box instead of an error.
TEST(FrameLineTest, StyleTextsReadLeniently) {
    struct Case { const char* stored; FrameLineStyle style; const char* written; };
    const Case cases[] = {{"Corners", FrameLineStyle::corner, "Corner"},
                          {"Ticks", FrameLineStyle::tickWidth, "Tick Width"},
                          {"Corner Ticks", FrameLineStyle::cornerTicks, "Corner Ticks"},
                          {"Top/Bottom", FrameLineStyle::topBottom, "Top/Bottom"},
                          {"", FrameLineStyle::fullBox, "Full Box"},
                          {"full box", FrameLineStyle::fullBox, "Full Box"}};
    for (const auto& c : cases) {
        auto json = FrameLine(FrameLineID::a).toJson();
        json["style"] = c.stored;
        const auto line = FrameLine::fromJson(json);
        EXPECT_EQ(line.style, c.style) << c.stored;
        EXPECT_EQ(line.toJson()["style"], c.written);
    }
    // The leniency covers only text; a number still throws.
    auto json = FrameLine(FrameLineID::a).toJson();
    json["style"] = 3;
    EXPECT_THROW(FrameLine::fromJson(json), reelkit::JsonRecordError);
}

// Each required key is tried twice, once erased and once null, and the message must contain its
// name.
TEST(FrameLineTest, StrictReadingNamesTheKey) {
    const auto good = FrameLine(FrameLineID::a).toJson();
    const char* required[] = {"id", "enabled", "aspectLock", "showFrameLine", "scalingPct", "shading",
                              "centerMark", "alignCenterTo", "frameW", "frameH", "offsetLeft",
                              "offsetTop", "style", "lineWidth", "styleLength", "formatName"};
    for (const char* key : required) {
        for (bool asNull : {false, true}) {
            auto json = good;
            if (asNull) json[key] = nullptr; else json.erase(key);
            try {
                FrameLine::fromJson(json);
                ADD_FAILURE() << key;
            } catch (const reelkit::JsonRecordError& error) {
                EXPECT_NE(std::string(error.what()).find(key), std::string::npos) << error.what();
            }
        }
    }
    struct Case { const char* key; ordered_json value; };
    // Optional keys may be absent, but when present they are checked like the others, so the ratio
    // "2.39" in quotes throws. The large lineWidth does not fit a signed 64-bit integer and is
    // refused instead of wrapping.
    const Case wrong[] = {{"shading", "30 %"}, {"shading", "none"}, {"centerMark", "dot"},
                          {"id", "D"}, {"aspectRatio", "2.39"}, {"fitWithin", "a"},
                          {"guideColor", "Purple"}, {"guideOpacity", true}, {"lineWidth", 2.5},
                          {"lineWidth", 18446744073709551615ULL}, {"scalingPct", "100"},
                          {"styleLength", "long"}, {"enabled", 1}};
    for (const auto& c : wrong) {
        auto json = good;
        json[c.key] = c.value;
        EXPECT_THROW(FrameLine::fromJson(json), reelkit::JsonRecordError) << c.key;
    }
    // A number written as 4.0 has no fraction and is accepted for an integer field, unlike the 2.5
    // above.
    auto integral = good;
    integral["lineWidth"] = 4.0;
    EXPECT_EQ(FrameLine::fromJson(integral).lineWidth, 4);
}

// A null optional means unset, and it does not bring back line A's default ratio of 2.39. Unknown
// keys are ignored.
TEST(FrameLineTest, OptionalsMayBeMissingOrNull) {
    auto json = FrameLine(FrameLineID::a).toJson();
    json["aspectRatio"] = nullptr;
    json["fitWithin"] = nullptr;
    json["guideColor"] = nullptr;
    json["unknown"] = "ignored";
    const auto line = FrameLine::fromJson(json);
    EXPECT_FALSE(line.aspectRatio || line.fitWithin || line.guideColor || line.customAspectW);
    EXPECT_FALSE(line.toJson().contains("aspectRatio"));
}

// Uses values that a range check might alter, such as a negative line width and a fractional frame
// width, to show that reading and writing leave them alone.
TEST(FrameLineTest, ReadAndWrittenAgainKeepsEveryValue) {
    FrameLine line(FrameLineID::c);
    line.aspectRatio = 1.85;
    line.customAspectW = 2.0;
    line.customAspectH = 1.0;
    line.fitWithin = FrameLineID::a;
    line.frameW = 4096.5;
    line.offsetTop = -12.25;
    line.style = FrameLineStyle::tickHeight;
    line.lineWidth = -3;
    line.styleLength = StyleLength::long_;
    line.formatName = "Caf\u00e9";
    line.guideColor = FrameGuideColor::red;
    line.guideOpacity = 0.4;
    EXPECT_EQ(FrameLine::fromJson(ordered_json::parse(line.toJson().dump())), line);
}

TEST(FrameLineTest, NonFiniteValuesCannotBeWritten) {
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one braced list.
    for (auto set : {+[](FrameLine& l) { l.frameW = NAN; },
                     +[](FrameLine& l) { l.offsetLeft = INFINITY; },
                     +[](FrameLine& l) { l.guideOpacity = NAN; }}) {
        FrameLine line(FrameLineID::a);
        set(line);
        EXPECT_THROW(line.toJson(), reelkit::JsonRecordError);
    }
}

// The opacity is limited to 0 through 1 when it is asked for, and NaN gives 0. Without a stored
// value the line is fully opaque and its colour is automatic.
TEST(FrameLineTest, GuideOpacityIsClamped) {
    FrameLine line(FrameLineID::a);
    EXPECT_EQ(line.effectiveGuideOpacity(), 1);
    EXPECT_EQ(line.effectiveGuideColor(), FrameGuideColor::automatic);
    struct Case { double stored; double effective; };
    for (const auto& c : {Case{1.5, 1}, Case{-0.2, 0}, Case{0.3, 0.3}, Case{NAN, 0}}) {
        line.guideOpacity = c.stored;
        EXPECT_EQ(line.effectiveGuideOpacity(), c.effective) << c.stored;
    }
}

TEST(FrameLineTest, SuggestedFormatNames) {
    struct Case {
        std::optional<double> ratio, customW, customH;
        double w, h, scaling;
        const char* expected;
    };
    // A custom width and height come first but only as a pair, then the ratio, then the frame
    // size. The ratio 17/9 is named "17x9", while 1.8889, about 0.00001 away, is printed as
    // "1.89". Frame sizes and scaling drop their fraction, so 95.5 gives 95. Values beyond int64
    // stop at its limits, and NaN gives 0. Names are cut to 31 characters, which is why the last
    // ones end early.
    const Case cases[] = {
        {2.39, {}, {}, 0, 0, 100, "AspectRatio2.39_Scal100"},
        {17.0 / 9.0, {}, {}, 0, 0, 100, "AspectRatio17x9_Scal100"},
        {1.8889, {}, {}, 0, 0, 100, "AspectRatio1.89_Scal100"},
        {16.0 / 9.0, {}, {}, 0, 0, 100, "AspectRatio1.78_Scal100"},
        {2.39, 2.0, 1.0, 0, 0, 95.5, "AspectRatio2x1_Scal95"},
        {{}, 1.85, 1.0, 0, 0, 100, "AspectRatio1.85x1_Scal100"},
        {{}, 1.9, 1.0, 0, 0, 100, "AspectRatio1.9x1_Scal100"},
        {{}, {}, {}, 4096.7, 2160, 100, "Custom4096x2160_Scal100"},
        {{}, {}, 1.0, 4096.7, 2160, 100, "Custom4096x2160_Scal100"},
        {{}, {}, {}, 123456789, 987654321, 12345, "Custom123456789x987654321_Scal1"},
        {{}, {}, {}, 1e300, NAN, 1e300, "Custom9223372036854775807x0_Sca"},
        {{}, {}, {}, -1e300, -0.5, NAN, "Custom-9223372036854775808x0_Sc"},
    };
    for (const auto& c : cases) {
        FrameLine line(FrameLineID::b);
        line.aspectRatio = c.ratio;
        line.customAspectW = c.customW;
        line.customAspectH = c.customH;
        line.frameW = c.w;
        line.frameH = c.h;
        line.scalingPct = c.scaling;
        EXPECT_EQ(line.suggestedFormatName(), c.expected);
    }
}

// Custom pairs follow %g, with six significant digits and an exponent for extreme values, so 1e-5
// appears as "1e-05". Ratios follow %.2f, which rounds the exact binary value: 2.005 lies just
// below the tie and prints as "2.00".
TEST(FrameLineTest, SuggestedFormatNameMatchesCFormatting) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied before the locale changes, because the returned string may not outlive the next
    // setlocale call.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "C");
    char expected[128];
    const double values[] = {0.5, 1, 1.25, 1.33333333, 1.5, 1.66, 1.777777, 1.85, 1.899, 2.005,
                             2.39, 2.4, 2.76, 12.345678, 1e-5, 123456.7, 1e7, 0.000123456, 3.14159265};
    for (double w : values) {
        for (double h : {1.0, 0.5, 9.0, 1e-5}) {
            FrameLine line(FrameLineID::a);
            line.customAspectW = w;
            line.customAspectH = h;
            std::snprintf(expected, sizeof expected, "AspectRatio%gx%g_Scal100", w, h);
            // The expected text gets the same 31-character cut. For 0.000123456 by 1e-5 the full
            // name has 36 characters and ends in "_Sc" after the cut.
            EXPECT_EQ(line.suggestedFormatName(), std::string(expected).substr(0, 31));
        }
        FrameLine line(FrameLineID::a);
        line.aspectRatio = w;
        std::snprintf(expected, sizeof expected, "AspectRatio%.2f_Scal100", w);
        EXPECT_EQ(line.suggestedFormatName(), std::string(expected).substr(0, 31)) << w;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Zero and negative zero compare equal although their bits differ, so the hash must not be taken
// from the raw bits. The same holds for the two spellings of the accented name.
TEST(FrameLineTest, EqualityAndHash) {
    FrameLine a(FrameLineID::a), b(FrameLineID::a);
    a.offsetLeft = 0.0;
    b.offsetLeft = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    a.formatName = "Cafe\u0301";
    b.formatName = "Caf\u00e9";
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    b.aspectRatio.reset();
    EXPECT_NE(a, b);
    // A NaN field makes the line unequal even to itself.
    a.frameW = NAN;
    EXPECT_NE(a, a);
}

// The ratios are compared exactly, so the table must hold the nearest double to 4/3 and the very
// same 17:9 value as the named constant.
TEST(FrameLineTest, PresetTables) {
    EXPECT_EQ(AspectRatioPreset::all.size(), 15u);
    EXPECT_EQ(AspectRatioPreset::all[3].second, 1.3333333333333333);
    EXPECT_EQ(AspectRatioPreset::all[8].second, AspectRatioPreset::seventeenNine);
    EXPECT_EQ(BlackmagicGuidePresets::safeAreaPercentages.front(), 5);
    EXPECT_EQ(BlackmagicGuidePresets::safeAreaPercentages.back(), 100);
    EXPECT_EQ(opacity(Shading::pct75), 0.75);
    EXPECT_EQ(fraction(StyleLength::long_), 0.20);
}

} // namespace
} // namespace tarsil
