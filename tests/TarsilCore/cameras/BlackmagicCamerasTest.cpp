/*
 * Checks catalogue records against a set of form rules and against literal Blackmagic figures. The
 * form test walks nine makers and applies the same rules to their cameras, modes and formats. The
 * Blackmagic tests then fix list order, counts, sizes and rates, and compare two bodies record by
 * record. The expected values are written out here, so an edit to those tables needs a matching
 * edit in this file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "cameras/CameraDatabase.h"

namespace tarsil {
namespace {

namespace DB = CameraDatabase;

// Turns a null lookup into an exception that names the mode, so a mistyped id fails its test with
// a readable message and callers can use the reference without a check. No software variant is
// passed, so it suits cameras that keep their modes directly.
const ImagerMode& modeOf(const char* camera, const char* mode) {
    const auto* found = DB::imagerMode(camera, std::nullopt, mode);
    if (!found) throw std::runtime_error(std::string("missing mode ") + mode);
    return *found;
}

// The makers whose tables share one form: lower-case hyphenated ids,
// geometry either published or flagged, per-codec maps naming exactly the
// format's codecs.
const CameraManufacturer sharedFormMakers[] = {
    CameraManufacturer::blackmagic, CameraManufacturer::canon,
    CameraManufacturer::fujifilm,   CameraManufacturer::dji,
    CameraManufacturer::nikon,      CameraManufacturer::panasonic,
    CameraManufacturer::goPro,      CameraManufacturer::visionResearch,
    CameraManufacturer::pixBoom};

bool lowerHyphenated(const std::string& id) {
    // The empty check comes first because all_of is true for an empty range, which would let an
    // empty id pass.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

TEST(MakerTableFormTest, InvariantsOfTheSharedForm) {
    // Declared outside both loops, so a mode id has to be unique across all nine makers and not
    // just within its camera.
    std::set<std::string> modeIDs;
    for (auto maker : sharedFormMakers) {
        for (const auto* camera : DB::cameras(maker)) {
            SCOPED_TRACE(camera->id);
            EXPECT_TRUE(lowerHyphenated(camera->id));
            // Has to be an ASSERT: front() on an empty vector is undefined, so the test must stop
            // here.
            ASSERT_FALSE(camera->supportedLensSqueezes.empty());
            EXPECT_EQ(camera->supportedLensSqueezes.front(), 1.0);
            EXPECT_EQ(camera->frameLineFileSupport, FrameLineFileSupport::referenceExportsOnly);
            for (const auto& mode : camera->allImagerModes()) {
                SCOPED_TRACE(mode.id);
                EXPECT_TRUE(lowerHyphenated(mode.id));
                EXPECT_TRUE(modeIDs.insert(mode.id).second) << "mode id repeats";
                // A mode counts as unsized when both sides are zero. The flag must then hold an
                // explicit false; with a size given it must be absent, and a stored true fails.
                // For example, p6kg2-win-2-7k-hd-16-9 is 0 x 0 and carries false.
                const bool unsized = mode.sensorWidthMM == 0 && mode.sensorHeightMM == 0;
                EXPECT_EQ(mode.physicalGeometryPublished,
                          unsized ? std::optional<bool>(false) : std::nullopt);
                // Starts afresh for each mode, so raster ids must differ within a mode but this
                // check lets two modes share one.
                std::set<std::string> rasters;
                for (const auto& format : mode.recordingFormats) {
                    EXPECT_TRUE(rasters.insert(format.resolution.id).second)
                        << format.resolution.id;
                    EXPECT_FALSE(format.codecs.empty());
                    // Tests that the optional list is present; it says nothing about what the list
                    // holds.
                    EXPECT_TRUE(format.supportedLensSqueezes);
                    // One rate for the whole format and a rate per codec exclude each other.
                    // Having neither is allowed and means that no rate is stored.
                    EXPECT_FALSE(format.maxFPS && format.maxFPSByCodec) << format.resolution.id;
                    if (format.maxFPSByCodec) {
                        // Comparing sets ignores order but catches both a codec without a rate and
                        // a rate for a codec the format does not list.
                        std::set<Codec> keys, codecs(format.codecs.begin(), format.codecs.end());
                        for (const auto& entry : *format.maxFPSByCodec)
                            keys.insert(entry.first);
                        EXPECT_EQ(keys, codecs) << format.resolution.id;
                    }
                }
            }
        }
    }
}

TEST(BlackmagicCamerasTest, ListShape) {
    const auto bmd = DB::cameras(CameraManufacturer::blackmagic);
    // Each row holds the id, the number of modes and the formats summed over those modes, in
    // catalogue order. The row with 9 modes and 13 formats shows that a mode can have several
    // formats.
    const std::tuple<const char*, std::size_t, std::size_t> expected[] = {
        {"bmd-ursa-cine-12k-lf", 21, 21},  {"bmd-ursa-cine-17k-65", 22, 22},
        {"bmd-pyxis-12k", 20, 20},         {"bmd-pyxis-6k", 10, 10},
        {"bmd-ursa-mini-pro-12k", 14, 14}, {"bmd-ursa-mini-pro-46k-g2", 9, 13},
        {"bmd-cinema-camera-6k", 8, 8},    {"bmd-pocket-6k-pro", 7, 12},
        {"bmd-pocket-6k-g2", 7, 12},       {"bmd-pocket-6k", 7, 12},
        {"bmd-pocket-4k", 6, 8},
    };
    // Stops on a size mismatch, since the loop would otherwise index past the end of the expected
    // rows.
    ASSERT_EQ(bmd.size(), std::size(expected));
    for (std::size_t i = 0; i < bmd.size(); ++i) {
        const auto& [id, modes, formats] = expected[i];
        EXPECT_EQ(bmd[i]->id, id);
        EXPECT_EQ(bmd[i]->imagerModes.size(), modes) << id;
        std::size_t count = 0;
        for (const auto& m : bmd[i]->imagerModes)
            count += m.recordingFormats.size();
        EXPECT_EQ(count, formats) << id;
    }
    // Blackmagic joins the catalogue after Panavision.
    const auto& all = DB::cameras();
    const auto first = std::find_if(all.begin(), all.end(), [](const CameraModel& c) {
        return c.manufacturer == CameraManufacturer::blackmagic;
    });
    // Guards std::prev, which must not step back from begin().
    ASSERT_NE(first, all.begin());
    EXPECT_EQ(std::prev(first)->manufacturer, CameraManufacturer::panavision);
}

TEST(BlackmagicCamerasTest, DerivedMillimetresAndRates) {
    struct Case {
        const char* camera;
        const char* mode;
        double widthMM, heightMM;
    };
    // These doubles are compared exactly, hence the long digits; even reordering the arithmetic
    // behind them could change the last one. In the first row 22.275 mm over 7680 photosites and
    // 18.586 mm over 6408 both come to about 0.0029 mm per photosite. The 0 x 0 row stands for an
    // unpublished size.
    const Case cases[] = {
        {"bmd-ursa-cine-12k-lf", "ucine12k-9k-6-5-4perf", 22.275000000000002, 18.58638805970149},
        {"bmd-ursa-cine-17k-65", "ucine17k-12k-3-2", 35.63660273972603, 23.32},
        {"bmd-ursa-cine-12k-lf", "ucine12k-4-6k-16-9-b4", 13.365, 7.5180895522388065},
        {"bmd-pyxis-12k", "pyxis12k-8k-3-2-og", 35.64, 23.32},
        {"bmd-pyxis-6k", "pyxis6k-s16-16-9", 12.571428571428571, 7.0476190476190474},
        {"bmd-ursa-mini-pro-46k-g2", "umpg2-win-3k-6-5", 16.89333333333333, 14.074074074074074},
        {"bmd-pocket-6k-pro", "p6kpro-s35-6k-16-9", 23.100000000000005, 12.99},
        {"bmd-pocket-6k", "p6k-win-2-8k-17-9", 10.783007812500001, 5.683125},
        {"bmd-pocket-4k", "p4k-win-hd-16-9", 8.887500000000001, 5},
        {"bmd-pocket-6k-g2", "p6kg2-win-2-7k-hd-16-9", 0, 0},
    };
    for (const auto& c : cases) {
        const auto& m = modeOf(c.camera, c.mode);
        EXPECT_EQ(m.sensorWidthMM, c.widthMM) << c.mode;
        EXPECT_EQ(m.sensorHeightMM, c.heightMM) << c.mode;
    }

    const auto& nineK = modeOf("bmd-ursa-cine-12k-lf", "ucine12k-9k-6-5-4perf");
    EXPECT_EQ(nineK.activePhotositesW, 7680);
    EXPECT_EQ(nineK.activePhotositesH, 6408);
    EXPECT_EQ(nineK.recordingFormats[0].resolution.id, "ucine12k-9k-6-5-4perf-braw");
    // An empty optional never equals a number, so this also proves that a rate is stored.
    EXPECT_EQ(nineK.recordingFormats[0].maxFPS, 100);
    const auto& b4 = modeOf("bmd-ursa-cine-12k-lf", "ucine12k-4-6k-16-9-b4");
    EXPECT_EQ(b4.recordingFormats[0].maxFPS, 240);
    EXPECT_EQ(b4.sensorReadout, SensorReadout::windowedCrop);
    EXPECT_EQ(b4.resolutionTier, "4.6K B4");
    EXPECT_TRUE(b4.verificationNote);
    const auto& og = modeOf("bmd-pyxis-12k", "pyxis12k-8k-3-2-og");
    EXPECT_EQ(og.activePhotositesW, 8192);
    EXPECT_EQ(og.activePhotositesH, 5360);
    EXPECT_EQ(og.recordingFormats[0].maxFPS, 72);
    EXPECT_EQ(og.recordingFormats[0].supportedLensSqueezes, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(modeOf("bmd-pyxis-6k", "pyxis6k-s16-16-9").resolutionTier, "");
    EXPECT_EQ(modeOf("bmd-ursa-mini-pro-46k-g2", "umpg2-win-3k-6-5")
                  .recordingFormats[0]
                  .maxFPSFor(Codec::proRes4444XQ),
              70);
    // A mode without a published size still records: one format with four codecs, and a rate of
    // 120 for each of them.
    const auto& canvas = modeOf("bmd-pocket-6k-g2", "p6kg2-win-2-7k-hd-16-9");
    EXPECT_EQ(canvas.physicalGeometryPublished, false);
    EXPECT_FALSE(canvas.fullSensorPhotositesW);
    ASSERT_EQ(canvas.recordingFormats.size(), 1u);
    EXPECT_EQ(canvas.recordingFormats[0].codecs.size(), 4u);
    for (Codec codec : canvas.recordingFormats[0].codecs)
        EXPECT_EQ(canvas.recordingFormats[0].maxFPSFor(codec), 120);
    EXPECT_EQ(modeOf("bmd-pocket-6k", "p6k-win-4k-17-9").introducedInFirmware,
              "Blackmagic Camera 7.3");
    EXPECT_FALSE(modeOf("bmd-pocket-6k-pro", "p6kpro-win-4k-17-9").introducedInFirmware);
}

TEST(BlackmagicCamerasTest, PocketSixKBodiesDifferOnlyInIds) {
    const auto& pro = DB::camera("bmd-pocket-6k-pro")->imagerModes;
    const auto& g2 = DB::camera("bmd-pocket-6k-g2")->imagerModes;
    ASSERT_EQ(pro.size(), g2.size());
    for (std::size_t i = 0; i < pro.size(); ++i) {
        // Copied by value, so the renaming leaves the catalogue record untouched.
        auto renamed = g2[i];
        // Drops the five characters of "p6kg2" and puts the other prefix in front:
        // p6kg2-win-4k-17-9 becomes p6kpro-win-4k-17-9. The raster ids below need the same change
        // before the records can compare equal.
        renamed.id = "p6kpro" + renamed.id.substr(5);
        for (auto& f : renamed.recordingFormats)
            f.resolution.id = "p6kpro" + f.resolution.id.substr(5);
        EXPECT_EQ(renamed, pro[i]) << pro[i].id;
    }
}

} // namespace
} // namespace tarsil
