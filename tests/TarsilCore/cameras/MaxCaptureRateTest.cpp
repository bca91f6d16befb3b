/*
 * Checks how the highest frame rate of a camera, recording format and codec is resolved, labelled
 * and printed. The resolver first settles a status; only a published one carries a number and
 * possibly conditions such as a licence or a medium. Most tests pass hand-made cameras and formats
 * that fill just the fields the resolver needs, while one resolves through a project state and the
 * real catalogue. The last test compares the number formatting with printf.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>

#include "cameras/CameraDatabase.h"
#include "cameras/MaxCaptureRate.h"

namespace tarsil {
namespace {

using Kind = CaptureRateCondition::Kind;

CameraModel camera(std::string id, CameraManufacturer maker = CameraManufacturer::arri) {
    CameraModel c;
    c.id = std::move(id);
    c.manufacturer = maker;
    return c;
}

// A single rate and a per-codec table can both be given; the table then decides, as the status
// cases show.
RecordingFormat format(std::optional<double> maxFPS,
                       std::optional<std::map<Codec, double>> byCodec = std::nullopt) {
    RecordingFormat f;
    f.maxFPS = maxFPS;
    f.maxFPSByCodec = std::move(byCodec);
    return f;
}

TEST(MaxCaptureRateTest, ConditionsByCameraCodecAndRate) {
    struct Case {
        const char* cameraID;
        Codec codec;
        double fps;
        std::vector<CaptureRateCondition> conditions;
        std::optional<std::string> label;
    };
    const CaptureRateCondition license{Kind::license, "High Speed or Premium license"};
    const CaptureRateCondition drive{Kind::media, "with 2 TB Compact Drive"};
    const CaptureRateCondition slowMotion{Kind::note, "Slow motion (29.97p x4 / 23.976p x5)"};
    // Conditions depend on camera id, codec and rate together. For arri-alexa-35 with proRes422HQ,
    // 60 needs no licence but 60.5 does, so the limit itself is still free. The nikon-zr note
    // appears for h264 at 120 but not at 60, nor for nRAW at 120. With two conditions the licence
    // comes first, and the label joins them with a middle dot.
    const Case cases[] = {
        {"arri-alexa-35",
         Codec::arriRaw,
         75,
         {license, drive},
         "High Speed or Premium license \u00B7 with 2 TB Compact Drive"},
        {"arri-alexa-35-xtreme", Codec::arriRaw, 60, {drive}, "with 2 TB Compact Drive"},
        {"arri-alexa-35", Codec::proRes422HQ, 60, {}, std::nullopt},
        {"arri-alexa-35", Codec::proRes422HQ, 60.5, {license}, "High Speed or Premium license"},
        {"arri-alexa-265", Codec::proRes4444, 24, {drive}, "with 2 TB Compact Drive"},
        {"venice-1",
         Codec::xavcI,
         30,
         {{Kind::note, "Highest rates require HFR license"}},
         "Highest rates require HFR license"},
        {"phantom-flex-2-5k-body",
         Codec::cineRaw,
         1000,
         {{Kind::note, "Standard mode"}},
         "Standard mode"},
        {"nikon-zr", Codec::h264, 120, {slowMotion}, "Slow motion (29.97p x4 / 23.976p x5)"},
        {"nikon-zr", Codec::h264, 60, {}, std::nullopt},
        {"nikon-zr", Codec::nRAW, 120, {}, std::nullopt},
        {"venice-2-8k", Codec::xocnST, 120, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cameraID) + " " + std::string(toString(c.codec)));
        const auto f = format(c.fps);
        const auto rate = MaxCaptureRate::resolve(camera(c.cameraID), &f, c.codec);
        EXPECT_EQ(rate.status, CaptureRateStatus::published);
        EXPECT_EQ(rate.fps, c.fps);
        EXPECT_EQ(rate.conditions, c.conditions);
        // Without conditions the label is empty as an optional, not an empty string.
        EXPECT_EQ(rate.conditionsLabel(), c.label);
    }
}

TEST(MaxCaptureRateTest, StatusesAndLabels) {
    // Has a usable rate of 120 in its case, yet the combined flag wins and the status is
    // variesByModel. The custom manufacturer overrides a rate in the same way.
    auto legacy = camera("phantom-combined", CameraManufacturer::visionResearch);
    legacy.legacyCombined = true;
    const auto published = format(120);
    struct Case {
        CameraModel camera;
        std::optional<RecordingFormat> format;
        Codec codec;
        CaptureRateStatus status;
        const char* label;
    };
    // Zero, negative and absent rates, and an absent format, end up as notPublished, so a bad
    // number never reaches the label. A valid one is shown with at most two decimals: 23.976 reads
    // as 23.98 fps.
    const Case cases[] = {
        {legacy, published, Codec::cineRaw, CaptureRateStatus::variesByModel, "Varies by model"},
        {camera("custom-user", CameraManufacturer::custom), published, Codec::custom,
         CaptureRateStatus::notSpecified, "Not specified"},
        {camera("cam"), published, Codec::arriRaw, CaptureRateStatus::published, "120 fps"},
        {camera("cam"), format(23.976), Codec::arriRaw, CaptureRateStatus::published, "23.98 fps"},
        {camera("cam"), format(0), Codec::arriRaw, CaptureRateStatus::notPublished,
         "Not published"},
        {camera("cam"), format(-5), Codec::arriRaw, CaptureRateStatus::notPublished,
         "Not published"},
        {camera("cam"), std::nullopt, Codec::arriRaw, CaptureRateStatus::notPublished,
         "Not published"},
        {camera("cam"), format(std::nullopt), Codec::arriRaw, CaptureRateStatus::notPublished,
         "Not published"},
        // A per-codec table without the codec gives nothing, despite maxFPS.
        {camera("cam"), format(100, std::map<Codec, double>{{Codec::xocnST, 50}}), Codec::arriRaw,
         CaptureRateStatus::notPublished, "Not published"},
        {camera("cam"), format(100, std::map<Codec, double>{{Codec::xocnST, 50}}), Codec::xocnST,
         CaptureRateStatus::published, "50 fps"},
    };
    for (const auto& c : cases) {
        const auto rate =
            MaxCaptureRate::resolve(c.camera, c.format ? &*c.format : nullptr, c.codec);
        // A null format pointer is valid input and means that no raster was found.
        EXPECT_EQ(rate.status, c.status) << c.label;
        EXPECT_EQ(rate.displayLabel(), c.label);
        // Keeps the pairing that callers rely on: a number is present exactly when the status is
        // published, and conditions appear only then.
        EXPECT_EQ(rate.fps.has_value(), c.status == CaptureRateStatus::published) << c.label;
        if (c.status != CaptureRateStatus::published) {
            EXPECT_TRUE(rate.conditions.empty()) << c.label;
        }
    }
    // A hand-built value can break that pairing, and the label then falls back instead of reading
    // an empty number. The extra parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ((MaxCaptureRate{std::nullopt, CaptureRateStatus::published, {}}).displayLabel(),
              "Not published");
}

TEST(MaxCaptureRateTest, StatusTexts) {
    // Texts must survive a round trip, and parsing is case-sensitive, so "Published" is rejected.
    for (auto status : {CaptureRateStatus::published, CaptureRateStatus::notPublished,
                        CaptureRateStatus::notSpecified, CaptureRateStatus::variesByModel})
        EXPECT_EQ(fromString<CaptureRateStatus>(toString(status)), status);
    EXPECT_EQ(toString(CaptureRateStatus::variesByModel), "variesByModel");
    EXPECT_FALSE(fromString<CaptureRateStatus>("Published"));
}

TEST(MaxCaptureRateTest, ResolvedFromAState) {
    ProjectState state("venice-2-rialto-65", std::nullopt, "rialto65-og-3-2", "9.6K 3:2 9564x6376",
                       Codec::xocnXT, 1.0);
    // The rate follows the codec within one raster: 24 for xocnXT, 30 for xocnLT.
    EXPECT_EQ(MaxCaptureRate::resolve(state)->displayLabel(), "24 fps");
    state.codec = Codec::xocnLT;
    EXPECT_EQ(MaxCaptureRate::resolve(state)->fps, 30);
    state.cameraID = "venice-1";
    state.imagerModeID = "4k-17-9-s35";
    state.resolutionID = "4K 17:9 4096x2160";
    const auto venice = MaxCaptureRate::resolve(state);
    EXPECT_EQ(venice->fps, 110);
    EXPECT_EQ(venice->conditionsLabel(), "Highest rates require HFR license");
    state.cameraID = "no-such-camera";
    EXPECT_FALSE(MaxCaptureRate::resolve(state));
    // The mode and raster ids are still those of venice-1, yet the custom camera answers
    // notSpecified and not an empty result.
    state.cameraID = "custom-user";
    EXPECT_EQ(MaxCaptureRate::resolve(state)->status, CaptureRateStatus::notSpecified);
}

// The reference: printf in the C locale, whatever locale the test runs in.
std::string printfTrimmed(double value) {
    // Created once and kept for the whole run, as the loop below calls this about 200,000 times.
    // uselocale switches only the calling thread, and the previous locale is put back right after
    // formatting.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(cLocale);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    uselocale(previous);
    std::string text = buffer;
    // Two decimals are always printed, so trimming stops at the point at the latest: "100.00"
    // becomes "100." and then "100", with the zeros before the point kept.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

TEST(MaxCaptureRateTest, FpsTextMatchesCLocalePrintf) {
    EXPECT_EQ(MaxCaptureRate::fpsText(60), "60");
    EXPECT_EQ(MaxCaptureRate::fpsText(23.976), "23.98");
    EXPECT_EQ(MaxCaptureRate::fpsText(119.88), "119.88");
    EXPECT_EQ(MaxCaptureRate::fpsText(12.5), "12.5");
    EXPECT_EQ(MaxCaptureRate::fpsText(29.97), "29.97");
    EXPECT_EQ(MaxCaptureRate::fpsText(0.001), "0");
    // Covers 0 to 1000 in steps of 0.005. Most half-way values have no exact binary form, so
    // rounding depends on the stored value, and a formatter that scales by 100 first can differ
    // from printf. ASSERT stops at the first mismatch.
    for (int i = 0; i <= 200'000; ++i) {
        const double value = i * 0.005; // includes the half-way cases 0.005, 0.015, ...
        ASSERT_EQ(MaxCaptureRate::fpsText(value), printfTrimmed(value)) << value;
    }
    // 0.125 is stored exactly and is a true tie, while 2.675 is stored slightly below its decimal
    // value and so prints as 2.67.
    for (double value : {23.976023976, 1e6 + 0.125, 0.125, 2.675, 1000.0 / 1001.0 * 24})
        EXPECT_EQ(MaxCaptureRate::fpsText(value), printfTrimmed(value)) << value;
}

} // namespace
} // namespace tarsil
