/*
 * Checks one maker's part of the camera database: the cameras and their order, the number of
 * modes, and chosen frame rates, raster sizes and lens squeezes. Modes hang either on the camera
 * itself or on its software variants, and lookups go down by camera, optional variant, mode and
 * raster id. The first test walks the whole list for rules that hold across entries, and the
 * others pin single values.
 */
#include <gtest/gtest.h>

#include <set>

#include "cameras/CameraDatabase.h"
#include "cameras/MaxCaptureRate.h"

namespace tarsil {
namespace {

namespace DB = CameraDatabase;

// Throws when nothing is found, so a mistyped id ends the test with the raster's name instead of
// dereferencing null. The result refers to the entry the lookup points at and is not a copy.
const RecordingFormat& arriFormat(const char* camera, const char* variant, const char* mode,
                                  const char* raster) {
    // Null stands for a camera without variants. It has to become nullopt here, since building a
    // std::string from a null pointer is undefined.
    const auto* found = DB::recordingFormat(
        camera, variant ? std::optional<std::string>(variant) : std::nullopt, mode, raster);
    if (!found) throw std::runtime_error(std::string("missing raster ") + raster);
    return *found;
}

TEST(ARRICamerasTest, ListShape) {
    const auto arri = DB::cameras(CameraManufacturer::arri);
    struct Expected {
        const char* id;
        std::vector<std::size_t> modes; // own modes, or each variant's
        FrameLineFileSupport support;
    };
    using F = FrameLineFileSupport;
    // Compared by index, so the order of the cameras is part of the check. {9, 4, 4} means three
    // variants with these mode counts; {8} means eight modes on the camera itself.
    const Expected expected[] = {
        {"arri-alexa-mini", {8}, F::arriFrameLine},
        {"arri-amira", {4}, F::referenceExportsOnly},
        {"arri-alexa-sxt", {8}, F::referenceExportsOnly},
        {"arri-alexa-mini-lf", {9}, F::arriFrameLine},
        {"arri-alexa-lf", {3}, F::arriFrameLine},
        {"arri-alexa-35", {9, 4, 4}, F::arriFrameLine},
        {"arri-alexa-35-xtreme", {8, 5}, F::arriFrameLine},
        {"arri-alexa-65", {5}, F::arriFrameLine},
        {"arri-alexa-265", {3}, F::arriFrameLine},
    };
    // Has to stop the test on a mismatch, because the loop runs to arri.size() and indexes
    // expected with the same i.
    ASSERT_EQ(arri.size(), std::size(expected));
    std::size_t variants = 0, modes = 0, formats = 0;
    // Declared outside the loop, so an id must be unique across all cameras and variants, not just
    // within one list.
    std::set<std::string> modeIDs, rasterIDs;
    for (std::size_t i = 0; i < arri.size(); ++i) {
        const auto& camera = *arri[i];
        SCOPED_TRACE(camera.id);
        EXPECT_EQ(camera.id, expected[i].id);
        EXPECT_EQ(camera.frameLineFileSupport, expected[i].support);
        std::vector<std::size_t> counts;
        // Called once for a camera's own list or once per variant. Each call appends one size,
        // which gives counts the same shape as Expected::modes.
        const auto count = [&](const std::vector<ImagerMode>& list) {
            counts.push_back(list.size());
            for (const auto& mode : list) {
                // insert() reports false in second when the id is already in the set.
                EXPECT_TRUE(modeIDs.insert(mode.id).second) << mode.id;
                EXPECT_FALSE(mode.frameRateRange || mode.resolutionTier || mode.sensorReadout);
                for (const auto& format : mode.recordingFormats) {
                    EXPECT_TRUE(rasterIDs.insert(format.resolution.id).second)
                        << format.resolution.id;
                    // rfind() with start 0 can only match at the beginning, so this is a prefix
                    // test: "arri-a35-prem-46k-3x2-46k" starts with its mode id
                    // "arri-a35-prem-46k-3x2" and a dash.
                    EXPECT_EQ(format.resolution.id.rfind(mode.id + "-", 0), 0u)
                        << format.resolution.id;
                    EXPECT_TRUE(format.supportedLensSqueezes);
                    // A raster has one limit for its codecs or a limit per codec, not both. Having
                    // neither is allowed, as "arri-a65-51k-51k" shows.
                    EXPECT_FALSE(format.maxFPS && format.maxFPSByCodec);
                    ++formats;
                }
            }
            modes += list.size();
        };
        if (camera.softwareVariants.empty()) {
            count(camera.imagerModes);
        } else {
            // A camera with variants keeps its own list empty, so a mode lives in one place only.
            EXPECT_TRUE(camera.imagerModes.empty());
            for (const auto& variant : camera.softwareVariants)
                count(variant.imagerModes);
        }
        variants += camera.softwareVariants.size();
        EXPECT_EQ(counts, expected[i].modes);
    }
    // Two cameras have variants, 3 + 2 = 5. The modes in the table add up as 8 + 4 + 8 + 9 + 3 +
    // 17 + 13 + 5 + 3 = 70.
    EXPECT_EQ(variants, 5u);
    EXPECT_EQ(modes, 70u);
    EXPECT_EQ(formats, 107u);
}

TEST(ARRICamerasTest, AlexaThirtyFiveTiers) {
    // With no variant named, the lookup falls back to the nine premium modes, the first count in
    // {9, 4, 4}.
    const auto& premium = DB::imagerModes("arri-alexa-35", std::nullopt);
    ASSERT_EQ(premium.size(), 9u);
    EXPECT_EQ(premium.front().id, "arri-a35-prem-46k-3x2");
    EXPECT_EQ(premium.back().id, "arri-a35-prem-2k-16x9-s16");
    const auto& first = premium.front();
    EXPECT_EQ(first.activePhotositesW, 4608);
    EXPECT_EQ(first.activePhotositesH, 3164);
    EXPECT_EQ(first.sensorWidthMM, 27.99);
    EXPECT_EQ(first.sensorHeightMM, 19.22);
    const auto& og = first.recordingFormats.front();
    EXPECT_EQ(og.resolution.id, "arri-a35-prem-46k-3x2-46k");
    EXPECT_EQ(og.maxFPSFor(Codec::arriRaw), 75);
    EXPECT_EQ(og.maxFPSFor(Codec::appleProRes), 60);

    const auto& uhd =
        arriFormat("arri-alexa-35", "base", "arri-a35-base-38k-16x9", "arri-a35-base-38k-16x9-uhd");
    EXPECT_EQ(uhd.resolution.displayName, "UHD (3840 x 2160)");
    EXPECT_EQ(
        arriFormat("arri-alexa-35", "live", "arri-a35-live-4k-16x9", "arri-a35-live-4k-16x9-4k")
            .maxFPS,
        100);
    const auto& fourK =
        arriFormat("arri-alexa-35", "premium", "arri-a35-prem-4k-16x9", "arri-a35-prem-4k-16x9-4k");
    EXPECT_EQ(fourK.maxFPSFor(Codec::appleProRes), 100);
    EXPECT_EQ(fourK.maxFPSFor(Codec::arriRaw), 120);
    // The codecs differ here, 100 against 120, so the single limit stays empty and code reading
    // only maxFPS would find none.
    EXPECT_FALSE(fourK.maxFPS);

    // The lookup by plain ids accepts this replaced id and returns the mode that took its place,
    // under the new id.
    const auto* replaced = DB::imagerMode("arri-alexa-35", std::nullopt, "arri-a35-sup11-3k-1x1");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->id, "arri-a35-prem-3k-1x1");
    // The overload taking a state does not translate the replaced id, so a state has to hold the
    // current one before its mode can be found.
    ProjectState state("arri-alexa-35", std::nullopt, "arri-a35-sup11-3k-1x1",
                       "arri-a35-prem-3k-1x1-3k", Codec::arriRaw, 1.0);
    EXPECT_FALSE(DB::imagerMode(state)) << "a state's mode id is compared as stored";

    // Mode and raster change together, since a raster id belongs to one mode. The codec is still
    // arriRaw, so the rate is the 75 checked above and not the 60 for appleProRes.
    state.imagerModeID = "arri-a35-prem-46k-3x2";
    state.resolutionID = "arri-a35-prem-46k-3x2-46k";
    const auto rate = MaxCaptureRate::resolve(state);
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->displayLabel(), "75 fps");
    EXPECT_EQ(rate->conditionsLabel(),
              "High Speed or Premium license \u00B7 with 2 TB Compact Drive");

    EXPECT_EQ(arriFormat("arri-alexa-35-xtreme", "xtreme-premium", "arri-a35x-hd-16x9",
                         "arri-a35x-hd-16x9-hd")
                  .maxFPS,
              330);
}

TEST(ARRICamerasTest, AlevThreeAndSixtyFiveFormats) {
    const auto& amira =
        arriFormat("arri-amira", nullptr, "arri-amira-2880x1620", "arri-amira-2880x1620-hd");
    ASSERT_EQ(amira.codecs.size(), 6u);
    EXPECT_EQ(amira.codecs.back(), Codec::mpegHD422);
    // One raster with three different limits: 200 for these four, 120 for proRes4444XQ and 29.97
    // for mpegHD422.
    for (Codec codec :
         {Codec::proRes422LT, Codec::proRes422, Codec::proRes422HQ, Codec::proRes4444})
        EXPECT_EQ(amira.maxFPSFor(codec), 200);
    EXPECT_EQ(amira.maxFPSFor(Codec::proRes4444XQ), 120);
    EXPECT_EQ(amira.maxFPSFor(Codec::mpegHD422), 29.97);
    EXPECT_EQ(DB::imagerMode("arri-amira", std::nullopt, "arri-amira-3200x1800")->requiredLicense,
              "4K UHD");

    const auto& sxt = arriFormat("arri-alexa-sxt", nullptr, "arri-sxt-3414x2198",
                                 "arri-sxt-3414x2198-og-4k-cine");
    // The raster size can't be read off the mode id: 4096 x 2636 is about 1.2 times the 3414 x
    // 2198 named there.
    EXPECT_EQ(sxt.resolution.width, 4096);
    EXPECT_EQ(sxt.resolution.height, 2636);
    EXPECT_EQ(sxt.maxFPS, 48);

    const auto& og65 = arriFormat("arri-alexa-65", nullptr, "arri-a65-og", "arri-a65-og-og");
    EXPECT_EQ(og65.resolution.displayName, "OG 6560x3100");
    EXPECT_EQ(og65.maxFPS, 60);
    // Vectors compare element by element, so the order counts too, with the values below 1 at the
    // end. The raster and the other camera must carry the same list.
    const std::vector<double> sixtyFive{1.0, 1.25, 1.3, 1.33,  1.5,   1.65,
                                        1.8, 1.85, 2.0, 0.769, 0.752, 0.667};
    EXPECT_EQ(og65.supportedLensSqueezes, sixtyFive);
    EXPECT_EQ(DB::camera("arri-alexa-265")->supportedLensSqueezes, sixtyFive);
    const auto& open51 = arriFormat("arri-alexa-65", nullptr, "arri-a65-51k", "arri-a65-51k-51k");
    // With neither kind of limit set, the rate is unknown; callers have to test for a value before
    // using it.
    EXPECT_FALSE(open51.maxFPS || open51.maxFPSByCodec);
    EXPECT_FALSE(arriFormat("arri-alexa-mini", nullptr, "arri-mini-1920x2160",
                            "arri-mini-1920x2160-hd-ana-raw")
                     .maxFPSFor(Codec::arriRaw));
}

} // namespace
} // namespace tarsil
