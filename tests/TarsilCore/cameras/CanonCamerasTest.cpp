/*
 * Fixes the Canon part of the camera catalogue: the order of the bodies, their mode and format
 * counts, their place after Blackmagic, and chosen sizes, firmware versions and rates. Two helpers
 * turn failed lookups into exceptions, so the tests can read fields directly. The figures are
 * literals compared exactly, so a table edit that touches them has to be repeated here.
 */
#include <gtest/gtest.h>

#include "cameras/CameraDatabase.h"

namespace tarsil {
namespace {

namespace DB = CameraDatabase;

// Throws on a null result, which ends the test with the mode's name in the message.
const ImagerMode& canonMode(const char* camera, const char* mode) {
    const auto* found = DB::imagerMode(camera, std::nullopt, mode);
    if (!found) throw std::runtime_error(std::string("missing mode ") + mode);
    return *found;
}

// Goes one level deeper than canonMode, to one raster of a mode. Only the final pointer is
// checked, so the message names the raster whichever of the three ids caused the null.
const RecordingFormat& formatOf(const char* camera, const char* mode, const char* raster) {
    const auto* found = DB::recordingFormat(camera, std::nullopt, mode, raster);
    if (!found) throw std::runtime_error(std::string("missing raster ") + raster);
    return *found;
}

TEST(CanonCamerasTest, ListShape) {
    const auto canon = DB::cameras(CameraManufacturer::canon);
    const std::tuple<const char*, std::size_t, std::size_t> expected[] = {
        {"canon-eos-c400", 10, 14},   {"canon-eos-c80", 6, 10},      {"canon-eos-c50", 11, 15},
        {"canon-eos-c300-mk3", 4, 6}, {"canon-eos-c500-mk2", 9, 13}, {"canon-eos-c70", 4, 6},
        {"canon-eos-r5-c", 10, 16},
    };
    // Must stop the test on a mismatch, as the loop indexes the expected rows by the catalogue's
    // size.
    ASSERT_EQ(canon.size(), std::size(expected));
    for (std::size_t i = 0; i < canon.size(); ++i) {
        const auto& [id, modes, formats] = expected[i];
        EXPECT_EQ(canon[i]->id, id);
        EXPECT_EQ(canon[i]->imagerModes.size(), modes) << id;
        std::size_t count = 0;
        for (const auto& m : canon[i]->imagerModes) {
            count += m.recordingFormats.size();
            EXPECT_FALSE(m.isAnamorphicNative) << m.id;
            // Each format has to repeat its camera's squeeze list in the same order; an absent
            // list fails too, because an empty optional never equals a vector.
            for (const auto& f : m.recordingFormats)
                EXPECT_EQ(f.supportedLensSqueezes, canon[i]->supportedLensSqueezes)
                    << f.resolution.id;
        }
        EXPECT_EQ(count, formats) << id;
    }
    // Canon joins the catalogue right after Blackmagic.
    const auto& all = DB::cameras();
    const auto first = std::find_if(all.begin(), all.end(), [](const CameraModel& c) {
        return c.manufacturer == CameraManufacturer::canon;
    });
    ASSERT_NE(first, all.begin());
    EXPECT_EQ(std::prev(first)->manufacturer, CameraManufacturer::blackmagic);
}

TEST(CanonCamerasTest, ModesAndRates) {
    const auto& og = canonMode("canon-eos-c400", "c400-ff-6k-3-2");
    EXPECT_EQ(og.activePhotositesW, 6000);
    EXPECT_EQ(og.activePhotositesH, 4000);
    EXPECT_EQ(og.sensorWidthMM, 36);
    EXPECT_EQ(og.sensorHeightMM, 24);
    EXPECT_EQ(og.introducedInFirmware, "1.0.4.1");
    // No readout kind is stored for this mode, in contrast to the windowed crop of the C50 mode
    // below.
    EXPECT_FALSE(og.sensorReadout);
    EXPECT_EQ(og.recordingFormats[0].codecs, std::vector<Codec>{Codec::cinemaRAWLight});
    EXPECT_EQ(og.recordingFormats[0].maxFPS, 30);

    const auto& hevc = canonMode("canon-eos-c50", "c50-ff-7k-3-2-hevc");
    EXPECT_EQ(hevc.activePhotositesW, 6912);
    EXPECT_EQ(hevc.activePhotositesH, 4608);
    // The size keeps the shape of the raster: 6912 / 4608 and 35.7 / 23.8 are both 1.5.
    EXPECT_EQ(hevc.sensorWidthMM, 35.7);
    EXPECT_EQ(hevc.sensorHeightMM, 23.8);
    EXPECT_EQ(hevc.sensorReadout, SensorReadout::windowedCrop);
    EXPECT_EQ(hevc.recordingFormats[0].codecs, std::vector<Codec>{Codec::xfHEVCS});
    EXPECT_EQ(hevc.recordingFormats[0].maxFPS, 30);

    EXPECT_EQ(formatOf("canon-eos-c80", "c80-s35-4k-17-9", "c80-s35-4k-17-9-2048x1080").maxFPS,
              120);

    const auto& ana = canonMode("canon-eos-c500-mk2", "c500m2-ff-4-2k-4-3");
    EXPECT_EQ(ana.activePhotositesW, 4192);
    EXPECT_EQ(ana.activePhotositesH, 3140);
    EXPECT_EQ(ana.sensorWidthMM, 26.83);
    EXPECT_EQ(ana.sensorHeightMM, 20.1);
    // A 4:3 mode is still not marked as native anamorphic, in line with the check over the whole
    // Canon list.
    EXPECT_FALSE(ana.isAnamorphicNative);
    EXPECT_EQ(ana.introducedInFirmware, "1.0.3.1");
    const auto& s16 = canonMode("canon-eos-c500-mk2", "c500m2-s16-2k-17-9");
    EXPECT_EQ(s16.sensorWidthMM, 13.11);
    EXPECT_EQ(s16.sensorHeightMM, 6.91);
    // The C500 Mark II mode above has 13.11 and this one 13.1. Each body keeps its own figure, so
    // the two should not be merged.
    EXPECT_EQ(canonMode("canon-eos-c300-mk3", "c300m3-s16-2k-17-9").sensorWidthMM, 13.1);

    const auto& c70 = formatOf("canon-eos-c70", "c70-s35-4k-17-9", "c70-s35-4k-17-9-4096x2160");
    // The codecs differ in rate, so the single rate must be empty and the per-codec map must
    // answer: 59.94 for Cinema RAW Light, 120 for the other three.
    EXPECT_FALSE(c70.maxFPS);
    ASSERT_TRUE(c70.maxFPSByCodec);
    EXPECT_EQ(c70.maxFPSFor(Codec::cinemaRAWLight), 59.94);
    for (Codec codec : {Codec::xfAVC, Codec::hevc, Codec::h264})
        EXPECT_EQ(c70.maxFPSFor(codec), 120);

    const auto& r5c = formatOf("canon-eos-r5-c", "r5c-ff-8k-17-9", "r5c-ff-8k-17-9-8192x4320");
    EXPECT_EQ(r5c.maxFPSFor(Codec::cinemaRAWLight), 60);
    EXPECT_EQ(r5c.maxFPSFor(Codec::hevc), 30);
    // Holds optionals so that a format without a rate would appear as an empty entry and fail the
    // comparison. The order is that of the mode's formats.
    std::vector<std::optional<double>> rates;
    for (const auto& f : canonMode("canon-eos-r5-c", "r5c-s35-uhd-16-9").recordingFormats)
        rates.push_back(f.maxFPS);
    EXPECT_EQ(rates, (std::vector<std::optional<double>>{60, 120, 59.94}));
}

} // namespace
} // namespace tarsil
