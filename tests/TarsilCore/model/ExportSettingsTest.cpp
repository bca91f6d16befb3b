/*
 * Checks how the export, FDL and camera label settings move between JSON and their C++ values, and
 * which numbers and texts the comparison view derives. The JSON tests parse a literal, pass it to
 * a type's fromJson and compare the result with an expected object, or expect a JsonRecordError.
 * Image export settings and camera labels take a missing key as unset, while FDL settings refuse
 * it. Limits such as the JPEG quality range are checked apart from what is stored, because reading
 * keeps an out-of-range number as it was.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "model/ComparisonSettings.h"
#include "model/CustomCameraLabels.h"
#include "model/FDLSettings.h"
#include "model/ImageExportSettings.h"
#include "platform/JsonRecord.h"
#include "platform/Uuid.h"

namespace tarsil {
namespace {

using nlohmann::ordered_json;

// A missing key and a null both give the default, but a value that is present must have the right
// type and the exact spelling. "JPEG" is read, while "jpeg" throws.
TEST(ImageExportSettingsTest, DefaultsAndLenientKeys) {
    const auto settings = ImageExportSettings::fromJson(ordered_json::object());
    EXPECT_EQ(settings, ImageExportSettings{});
    EXPECT_TRUE(settings.svgTransparentBackground);
    EXPECT_FALSE(settings.pngTransparentBackground);
    EXPECT_EQ(settings.colorBoxContainer, ColorBoxContainer::hd);
    // The reference URL is left out when unset, so the 13 keys counted next do not include it.
    EXPECT_FALSE(settings.toJson().contains("colorBoxReferenceURL"));
    EXPECT_EQ(settings.toJson().size(), 13u);
    EXPECT_EQ(ImageExportSettings::fromJson(ordered_json::parse(R"({"kind": null, "jpegQuality": null})")),
              ImageExportSettings{});
    EXPECT_EQ(ImageExportSettings::fromJson(ordered_json::parse(R"({"kind": "JPEG"})")).kind, ImageExportKind::jpeg);
    // No conversion is attempted: a number in quotes and a 1 in place of a boolean both throw. The
    // bad text is streamed so that a failure names its case.
    for (const char* bad : {R"({"kind": "jpeg"})", R"({"tiffCompression": "None"})", R"({"jpegQuality": "0.9"})",
                            R"({"colorBoxContainer": "4K"})", R"({"svgTransparentBackground": 1})",
                            R"({"colorBoxReferenceURL": 5})"})
        EXPECT_THROW(ImageExportSettings::fromJson(ordered_json::parse(bad)), reelkit::JsonRecordError) << bad;
    EXPECT_EQ(width(ColorBoxContainer::dci4K), 4096);
    EXPECT_EQ(height(ColorBoxContainer::dci2K), 1080);
}

// The quality is limited to 0.6 through 1.0 when format() builds the export format, not when the
// setting is assigned or read.
TEST(ImageExportSettingsTest, FormatClampsTheJpegQuality) {
    ImageExportSettings settings;
    settings.kind = ImageExportKind::jpeg;
    struct Case { double stored, used; };
    // NaN needs its own case because comparisons with it are false, so a simple min and max test
    // could let it through. It has to come out as the lower limit, 0.6.
    for (const auto& c : {Case{0.3, 0.6}, Case{1.7, 1.0}, Case{0.75, 0.75}, Case{NAN, 0.6}}) {
        settings.jpegQuality = c.stored;
        EXPECT_EQ(settings.format(), ImageExportFormat::jpeg(c.used)) << c.stored;
    }
    // The stored 0.3 survives a round trip through text unchanged, although format() would use 0.6
    // for it.
    settings.jpegQuality = 0.3;
    EXPECT_EQ(ImageExportSettings::fromJson(ordered_json::parse(settings.toJson().dump())).jpegQuality, 0.3);
    settings.kind = ImageExportKind::tiff;
    settings.tiffBitDepth = TIFFBitDepth::sixteen;
    // Only the bit depth was set, so this also pins LZW as the default compression. The next check
    // shows that compression takes part in equality.
    EXPECT_EQ(settings.format(), ImageExportFormat::tiff(TIFFBitDepth::sixteen, TIFFCompression::lzw));
    EXPECT_NE(settings.format(), ImageExportFormat::tiff(TIFFBitDepth::sixteen, TIFFCompression::none));
    EXPECT_EQ(settings.format().fileExtension(), "tif");
    EXPECT_EQ(ImageExportFormat::png(), ImageExportFormat::png());
    EXPECT_NE(ImageExportFormat::png(), ImageExportFormat::svg());
    EXPECT_FALSE(isRaster(ImageExportKind::svg));
}

// A string that is not a local file URL is dropped to nullopt without an error, so the rest of the
// settings still load. A value that is not a string throws instead, as the first test shows.
TEST(ImageExportSettingsTest, ReferenceURLOnlyWhenLocal) {
    const auto local = ImageExportSettings::fromJson(
        ordered_json::parse(R"({"colorBoxReferenceURL": "file:///Users/me/ref.png"})"));
    EXPECT_EQ(local.colorBoxReferenceURL, "file:///Users/me/ref.png");
    EXPECT_EQ(local.toJson()["colorBoxReferenceURL"], "file:///Users/me/ref.png");
    for (const char* url : {"https://host/ref.png", "file://host/ref.png", "not a url", ""}) {
        ordered_json json{{"colorBoxReferenceURL", url}};
        EXPECT_EQ(ImageExportSettings::fromJson(json).colorBoxReferenceURL, std::nullopt) << url;
    }
}

// Every key that toJson writes here is required on reading. The protection map is stored as a flat
// array that alternates line and value, such as ["A", 0.6, "B", 0.3].
TEST(FDLSettingsTest, StrictKeysAndProtectionMap) {
    auto settings = FDLSettings::defaults();
    EXPECT_TRUE(reelkit::Uuid::fromString(settings.documentUUID));
    // Parsing the id and printing it again must give the same text, so defaults() has to produce
    // the spelling that Uuid::toString uses.
    EXPECT_EQ(settings.documentUUID, reelkit::Uuid::fromString(settings.documentUUID)->toString());
    // Two calls to defaults() give different ids, so their results cannot be compared as whole
    // objects.
    EXPECT_NE(settings.documentUUID, FDLSettings::defaults().documentUUID);
    const auto good = settings.toJson();
    EXPECT_EQ(good["protectionByLine"], ordered_json::array());
    for (const char* key : {"documentUUID", "defaultFrameLine", "contextLabel", "clipName", "mediaFile",
                            "protectionByLine"}) {
        auto json = good;
        json.erase(key);
        EXPECT_THROW(FDLSettings::fromJson(json), reelkit::JsonRecordError) << key;
        // The key was erased above, so this assignment puts it back with a null. Null counts as
        // missing here, unlike in the image export settings.
        json[key] = nullptr;
        EXPECT_THROW(FDLSettings::fromJson(json), reelkit::JsonRecordError) << key;
    }
    struct Case { const char* key; ordered_json value; };
    // The array cases fail for different reasons: ["B"] has a line without a value, "D" is not a
    // known line, and "0.1" is text rather than a number.
    for (const auto& c : {Case{"protectionByLine", ordered_json::object()}, Case{"defaultFrameLine", "D"},
                          Case{"protectionByLine", ordered_json::array({"B"})},
                          Case{"protectionByLine", ordered_json::array({"D", 0.1})},
                          Case{"protectionByLine", ordered_json::array({"A", "0.1"})}}) {
        auto json = good;
        json[c.key] = c.value;
        EXPECT_THROW(FDLSettings::fromJson(json), reelkit::JsonRecordError) << c.value.dump();
    }
    auto json = good;
    // The id only has to be a string when read. It is kept as it stands and not checked for UUID
    // form.
    json["documentUUID"] = "not-a-uuid";
    // B appears twice and the later pair wins, so 0.3 replaces 0.2.
    json["protectionByLine"] = ordered_json::array({"B", 0.2, "A", 0.6, "B", 0.3});
    const auto read = FDLSettings::fromJson(json);
    EXPECT_EQ(read.documentUUID, "not-a-uuid");
    EXPECT_EQ(read.protectionByLine.at(FrameLineID::b), 0.3);
    EXPECT_EQ(read.protectionByLine.at(FrameLineID::a), 0.6);
    // The map keeps the 0.6 it read, and protection() caps it at 0.49 when asked. A line without
    // an entry, such as C, gives 0.
    EXPECT_EQ(read.protection(FrameLineID::a), 0.49);
    EXPECT_EQ(read.protection(FrameLineID::c), 0);

    // The same final values in another order, without the duplicate, must give an equal object.
    // Equal objects must also hash alike, or hashed containers would treat them as different keys.
    json["protectionByLine"] = ordered_json::array({"A", 0.6, "B", 0.3});
    const auto reordered = FDLSettings::fromJson(json);
    EXPECT_EQ(reordered, read);
    EXPECT_EQ(hashValue(reordered), hashValue(read));
    EXPECT_EQ(FDLSettings::fromJson(ordered_json::parse(read.toJson().dump())), read);
}

// The setter limits the value to 0 through 0.49 before storing it, whereas fromJson stores what it
// finds. NaN becomes 0 and infinity becomes 0.49.
TEST(FDLSettingsTest, SetProtectionClamps) {
    FDLSettings settings;
    struct Case { double set, stored; };
    for (const auto& c : {Case{0.75, 0.49}, Case{-1, 0}, Case{0.2, 0.2}, Case{NAN, 0}, Case{INFINITY, 0.49}}) {
        settings.setProtection(c.set, FrameLineID::b);
        EXPECT_EQ(settings.protectionByLine.at(FrameLineID::b), c.stored) << c.set;
    }
}

TEST(CustomCameraLabelsTest, DisplayValue) {
    struct Case { std::optional<std::string> label, shown; };
    // Outer whitespace is trimmed and each line break character inside becomes one space. CR LF is
    // two characters and so leaves two spaces, and double spaces already inside the text stay. If
    // nothing remains after trimming, the result is nullopt rather than an empty string.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"  ProRes\n4444  ", "ProRes 4444"},
        {" ProRes\n4444 ", "ProRes 4444"},
        {"ProRes\r\n4444", "ProRes  4444"},
        {"A\u0085B", "A B"},
        {"A\u2028B\u2029C", "A B C"},
        {"A\vB\fC\rD", "A B C D"},
        {"two  spaces", "two  spaces"},
        {" \n\t\r\n ", std::nullopt},
        {"\u00a0Name\u3000", "Name"},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomCameraLabels::displayValue(c.label), c.shown) << c.label.value_or("<none>");
}

// The labels are stored as typed: " x " keeps its spaces, since trimming belongs to displayValue.
// An empty label is still written, which keeps it distinct from an unset one, whose key is left
// out.
TEST(CustomCameraLabelsTest, StoredForm) {
    EXPECT_EQ(CustomCameraLabels::fromJson(ordered_json::object()), CustomCameraLabels{});
    EXPECT_EQ(CustomCameraLabels{}.toJson(), ordered_json::object());
    CustomCameraLabels labels;
    labels.codec = "";
    EXPECT_EQ(labels.toJson(), ordered_json::parse(R"({"codec": ""})"));
    EXPECT_THROW(CustomCameraLabels::fromJson(ordered_json::parse(R"({"camera": 1})")), reelkit::JsonRecordError);
    const auto read = CustomCameraLabels::fromJson(ordered_json::parse(R"({"camera": null, "codec": " x "})"));
    EXPECT_EQ(read.camera, std::nullopt);
    EXPECT_EQ(read.codec, " x ");
}

TEST(ComparisonSettingsTest, EnumerationsAndLabels) {
    EXPECT_EQ(fromString<CompareScaleUnit>("mm"), CompareScaleUnit::millimeters);
    EXPECT_EQ(fromString<CompareScaleUnit>("millimeters"), std::nullopt);
    EXPECT_EQ(multiplier(CompareRulerTextSize::medium), 1.5);
    EXPECT_EQ(pointSize(InfoTextSize::medium), 11.5);
    // Steps are given in millimetres whatever the unit, so the inch ruler's 12.7 is half an inch.
    EXPECT_EQ(majorStepMM(CompareScaleUnit::inches), 12.7);
    EXPECT_EQ(minorStepMM(CompareScaleUnit::centimeters), 5.0);
    EXPECT_EQ(toString(CompareSourceFilter::all), "All");
    // Millimetre labels drop the decimal when the value is close to a whole number. 24.96 is 0.04
    // away from 25 and prints as "25", while 24.9 is 0.1 away and keeps its digit.
    EXPECT_EQ(label(CompareScaleUnit::millimeters, 24.96), "25");
    EXPECT_EQ(label(CompareScaleUnit::millimeters, 24.9), "24.9");
    EXPECT_EQ(label(CompareScaleUnit::centimeters, 36), "3.6");
    EXPECT_EQ(label(CompareScaleUnit::inches, 25.4), "1.00");
}

// Sweeps from -25 mm to 50 mm in steps of 0.0125 and compares each label with what snprintf
// prints. This covers ties and negative values near zero: -0.0125 counts as whole and must print
// as "-0".
TEST(ComparisonSettingsTest, LabelsMatchCFormatting) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite the string it returned. The
    // "C" locale is then needed so that snprintf uses a point as its decimal separator.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "C");
    char expected[64];
    for (int i = -2000; i <= 4000; ++i) {
        const double mm = i * 0.0125;
        const bool whole = std::abs(mm - std::round(mm)) < 0.05;
        std::snprintf(expected, sizeof expected, whole ? "%.0f" : "%.1f", mm);
        ASSERT_EQ(label(CompareScaleUnit::millimeters, mm), expected) << mm;
        std::snprintf(expected, sizeof expected, "%.1f", mm * 0.1);
        ASSERT_EQ(label(CompareScaleUnit::centimeters, mm), expected) << mm;
        std::snprintf(expected, sizeof expected, "%.2f", mm * 0.03937007874015748);
        ASSERT_EQ(label(CompareScaleUnit::inches, mm), expected) << mm;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
} // namespace tarsil
