/*
 * Checks the catalogue's Sony cameras against figures written out by hand. The first test walks
 * the whole Sony list and pins its order, the counts per camera and the rules that tie modes,
 * rasters, codecs and squeezes together; the other two look up single modes and compare sizes,
 * frame-rate limits and notes. Those lookups go through two helpers that throw when an id isn't
 * found. The tests only read the catalogue and share no state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "cameras/CameraDatabase.h"

namespace tarsil {
namespace {

namespace DB = CameraDatabase;

// Hands back the object the lookup points to, without a copy, so a test can bind it to a reference
// for its whole body. A null lookup becomes an exception, which GoogleTest reports as a failure of
// the running test, so callers need no null check.
const ImagerMode& sonyMode(const char* camera, const char* mode) {
    const auto* found = DB::imagerMode(camera, std::nullopt, mode);
    if (!found) throw std::runtime_error(std::string("missing mode ") + camera + "/" + mode);
    return *found;
}

const RecordingFormat& formatOf(const char* camera, const char* mode, const char* resolution) {
    const auto* found = DB::recordingFormat(camera, std::nullopt, mode, resolution);
    if (!found) throw std::runtime_error(std::string("missing raster ") + resolution);
    return *found;
}

TEST(SonyCamerasTest, ListShapeInCatalogueOrder) {
    const auto sony = DB::cameras(CameraManufacturer::sony);
    struct Expected {
        const char* id;
        std::size_t modes;
        std::size_t formats;
        FrameLineFileSupport support;
    };
    using F = FrameLineFileSupport;
    // A row's position matters: the loop pairs it with sony[i], and the note check splits the
    // table at index 5. A new camera needs its row here and its counts added to the two totals at
    // the end.
    const Expected expected[] = {
        {"venice-1", 10, 26, F::unverifiedCineAltaFrameLine},
        {"venice-2-6k", 10, 20, F::cineAltaFrameLine},
        {"venice-2-8k", 11, 25, F::cineAltaFrameLine},
        {"venice-2-rialto-65", 5, 5, F::unverifiedCineAltaFrameLine},
        {"burano", 11, 19, F::unverifiedCineAltaFrameLine},
        {"fx9", 5, 11, F::markersOnly},
        {"fx6", 3, 4, F::markersOnly},
        {"fr7", 3, 4, F::markersOnly},
        {"fx5", 7, 7, F::markersOnly},
        {"fx3", 3, 4, F::markersOnly},
        {"fx30", 4, 5, F::markersOnly},
        {"fx2", 4, 5, F::markersOnly},
    };
    // This has to stop the test on failure, because the loop indexes expected by the size of sony
    // and a longer list would read past the table.
    ASSERT_EQ(sony.size(), std::size(expected));
    // Compares addresses, so the position and the id lookup must give the same object, not just
    // equal ones. Index 2 counts over the full catalogue, with no maker filter.
    EXPECT_EQ(&DB::cameras()[2], DB::camera("venice-2-8k"));
    std::size_t modes = 0, formats = 0;
    std::set<std::string> tokens;
    for (std::size_t i = 0; i < sony.size(); ++i) {
        const auto& camera = *sony[i];
        SCOPED_TRACE(camera.id);
        EXPECT_EQ(camera.id, expected[i].id);
        EXPECT_EQ(camera.imagerModes.size(), expected[i].modes);
        std::size_t cameraFormats = 0;
        // Mode ids need to be unique within one camera only: "4k-2-39-s35" is used by both
        // venice-1 and venice-2-6k. File name tokens are collected outside the loop, since they
        // must differ between cameras.
        std::set<std::string> modeIDs;
        for (const auto& mode : camera.imagerModes) {
            cameraFormats += mode.recordingFormats.size();
            EXPECT_TRUE(modeIDs.insert(mode.id).second) << mode.id;
            std::set<std::string> rasters;
            for (const auto& format : mode.recordingFormats) {
                EXPECT_TRUE(rasters.insert(format.resolution.id).second) << format.resolution.id;
                EXPECT_EQ(format.resolution.id, format.resolution.displayName);
                // A format without its own squeeze list skips this loop; one that has a list may
                // only name values the camera offers too. The search compares doubles exactly, so
                // both lists must hold the same literal.
                for (double squeeze : format.supportedLensSqueezes.value_or(std::vector<double>{}))
                    EXPECT_NE(std::find(camera.supportedLensSqueezes.begin(),
                                        camera.supportedLensSqueezes.end(), squeeze),
                              camera.supportedLensSqueezes.end())
                        << mode.id;
                // A limit for a codec the format doesn't offer could never apply, so each key must
                // be in the codec list. The reverse isn't asked: a codec may have no limit.
                if (format.maxFPSByCodec) {
                    for (const auto& [codec, fps] : *format.maxFPSByCodec)
                        EXPECT_NE(std::find(format.codecs.begin(), format.codecs.end(), codec),
                                  format.codecs.end());
                }
            }
        }
        EXPECT_EQ(cameraFormats, expected[i].formats);
        EXPECT_EQ(camera.frameLineFileSupport, expected[i].support);
        EXPECT_TRUE(camera.softwareVariants.empty());
        EXPECT_FALSE(camera.captureProfileName || camera.legacyCombined);
        // Rows 0 to 4, from venice-1 to burano, must carry no verification note; the rows from fx9
        // on must have one.
        EXPECT_EQ(camera.dataVerificationNote.has_value(), i >= 5);
        EXPECT_TRUE(tokens.insert(camera.fileNameToken).second);
        modes += camera.imagerModes.size();
        formats += cameraFormats;
    }
    // The sum of the table's modes column: 10 + 10 + 11 + 5 + 11 + 5 + 3 + 3 + 7 + 3 + 4 + 4 = 76.
    // A changed row therefore needs a change here as well.
    EXPECT_EQ(modes, 76u);
    EXPECT_EQ(formats, 135u);
    EXPECT_EQ(DB::camera("fx3")->fileNameToken, "FX3");
    EXPECT_EQ(DB::camera("fr7")->supportedLensSqueezes, std::vector<double>{1.0});
    EXPECT_EQ(DB::camera("burano")->supportedLensSqueezes,
              (std::vector<double>{1.0, 1.3, 1.8, 2.0}));
    EXPECT_EQ(DB::camera("venice-2-rialto-65")->sensorPartNumber, "RIALTO 65");
}

TEST(SonyCamerasTest, VeniceFormatsAndLimits) {
    const auto& s35 = sonyMode("venice-1", "4k-17-9-s35");
    const auto& first = s35.recordingFormats.front();
    EXPECT_EQ(first.resolution.id, "4K 17:9 4096x2160");
    EXPECT_EQ(first.codecs,
              (std::vector<Codec>{Codec::xocnXT, Codec::xocnST, Codec::xocnLT, Codec::xavcI}));
    for (Codec codec : {Codec::xocnXT, Codec::xocnST, Codec::xocnLT})
        EXPECT_EQ(first.maxFPSFor(codec), 110);
    // A codec without a limit answers with an empty optional, not with zero. The format's general
    // maxFPS is empty too, so the 110 found above can't come from there.
    EXPECT_FALSE(first.maxFPSFor(Codec::xavcI));
    EXPECT_FALSE(first.maxFPS);
    EXPECT_FALSE(s35.requiredLicense);

    const auto& v1Wide = sonyMode("venice-1", "4k-2-39-s35");
    ASSERT_EQ(v1Wide.recordingFormats.size(), 1u);
    EXPECT_EQ(v1Wide.requiredLicense, "High Frame Rate");
    EXPECT_FALSE(sonyMode("venice-2-6k", "4k-2-39-s35").requiredLicense);

    const auto& sixK = sonyMode("venice-2-6k", "6k-1-85");
    ASSERT_EQ(sixK.recordingFormats.size(), 1u);
    EXPECT_EQ(sixK.activePhotositesW, 6054);
    EXPECT_EQ(sixK.activePhotositesH, 3272);
    // Sizes are compared for exact equality, so the catalogue has to hold this same literal; a
    // value computed from a photosite pitch could differ in the last bit.
    EXPECT_EQ(sixK.sensorWidthMM, 36.0);
    EXPECT_EQ(sixK.sensorHeightMM, 19.4);
    EXPECT_EQ(sixK.recordingFormats[0].maxFPS, 72);
    EXPECT_EQ(sixK.recordingFormats[0].supportedLensSqueezes, std::vector<double>{1.0});
    EXPECT_EQ(sixK.displayName, "6K 1.85:1 (FF)");
    EXPECT_EQ(sixK.sonyFrameLineModeName, "6K 1.85:1");
    EXPECT_EQ(sonyMode("venice-2-6k", "4k-2-39-s35").frameRateRange,
              "1-60, 66, 72, 75, 88, 90, 96, 100, 110, 120");

    const auto& eightK = sonyMode("venice-2-8k", "5-5k-2-39-s35");
    EXPECT_EQ(eightK.recordingFormats[0].resolution.id, "5.5K 2.39:1 5480x2296");
    EXPECT_EQ(eightK.activePhotositesW, 5480);
    EXPECT_EQ(eightK.activePhotositesH, 2296);
    EXPECT_EQ(eightK.sensorWidthMM, 22.8);
    EXPECT_EQ(eightK.sensorHeightMM, 9.55);
    EXPECT_EQ(eightK.recordingFormats[0].maxFPS, 120);
    for (const auto& format : sonyMode("venice-2-8k", "5-4k-16-9-s35").recordingFormats)
        for (Codec codec : format.codecs)
            EXPECT_FALSE(format.maxFPSFor(codec));
    EXPECT_EQ(sonyMode("venice-2-8k", "8-6k-17-9").introducedInFirmware, "V2.00");
    EXPECT_EQ(DB::imagerModes("venice-2-8k", std::nullopt).front().supportedResolutions().size(),
              3u);
}

TEST(SonyCamerasTest, RialtoBuranoAndCinemaLineFigures) {
    const auto& rialto = sonyMode("venice-2-rialto-65", "rialto65-9-6k-2-20");
    const auto& rialtoFormat = rialto.recordingFormats.front();
    EXPECT_EQ(rialtoFormat.resolution.id, "9.6K 2.20:1 9564x4348");
    EXPECT_EQ(rialto.sensorWidthMM, 53.75);
    EXPECT_EQ(rialto.sensorHeightMM, 24.44);
    EXPECT_EQ(rialtoFormat.maxFPSFor(Codec::xocnXT), 29.97);
    EXPECT_EQ(rialtoFormat.maxFPSFor(Codec::xocnST), 50);
    EXPECT_EQ(rialtoFormat.maxFPSFor(Codec::xocnLT), 50);
    EXPECT_EQ(rialto.sensorReadout, SensorReadout::windowedCrop);
    EXPECT_TRUE(rialto.isWindowed());
    const auto& future = sonyMode("venice-2-rialto-65", "rialto65-9-6k-17-9");
    EXPECT_EQ(future.recordingFormats.front().resolution.id, "9.6K 17:9 9564x5044");
    EXPECT_EQ(future.verificationNote,
              "Future firmware: Sony lists this mode as \"Under Development\" (October 2026). "
              "Raster and area are "
              "Sony's published figures; frame rates are not yet published (Sony: up to 40 fps).");
    EXPECT_EQ(future.frameRateRange, "Under development (up to 40)");
    EXPECT_FALSE(sonyMode("venice-2-rialto-65", "rialto65-og-3-2").fullSensorPhotositesW);

    const auto& hd = formatOf("burano", "burano-s35-1-9k-16-9", "HD 1920x1080");
    // Comparing the whole map also rules out further entries, so 240 belongs to xocnLT alone and
    // the xavcI query below must come back empty.
    EXPECT_EQ(hd.maxFPSByCodec, (std::map<Codec, double>{{Codec::xocnLT, 240}}));
    EXPECT_FALSE(hd.maxFPSFor(Codec::xavcI));
    EXPECT_EQ(sonyMode("burano", "burano-s35c-3-8k-16-9").coverage, SensorCoverage::super35Crop);

    const auto& fx2 = sonyMode("fx2", "fx2-ff-4k-uhd-16-9");
    EXPECT_EQ(fx2.activePhotositesW, 7008);
    EXPECT_EQ(fx2.activePhotositesH, 3944);
    EXPECT_EQ(fx2.sensorWidthMM, 35.9);
    EXPECT_EQ(fx2.sensorHeightMM, 20.2);
    EXPECT_EQ(fx2.recordingFormats[0].maxFPSFor(Codec::xavcHS), 24);
    EXPECT_EQ(fx2.recordingFormats[0].maxFPSFor(Codec::xavcSI), 30);

    const auto& fx30 = sonyMode("fx30", "fx30-s35c-hd-240");
    EXPECT_EQ(fx30.activePhotositesW, 4128);
    EXPECT_EQ(fx30.activePhotositesH, 2322);
    EXPECT_EQ(fx30.sensorWidthMM, 15.53);
    EXPECT_EQ(fx30.sensorHeightMM, 8.74);
    EXPECT_EQ(fx30.recordingFormats[0].maxFPS, 240);

    EXPECT_EQ(formatOf("fx9", "fx9-s35-4k-17-9", "UHD 3840x2160").maxFPSFor(Codec::raw16SDI), 120);
    EXPECT_FALSE(formatOf("fx9", "fx9-ff-6k-17-9", "DCI 4K 4096x2160").maxFPSFor(Codec::raw16SDI));
    EXPECT_EQ(formatOf("fr7", "fr7-ff-4k-uhd-16-9", "HD 1920x1080").maxFPS, 240);
    EXPECT_EQ(sonyMode("fx3", "fx3-ff-raw-dci-17-9").recordingFormats[0].codecs,
              std::vector<Codec>{Codec::raw16HDMI});
}

} // namespace
} // namespace tarsil
