/*
 * Checks the finished catalogue as a whole: total counts, the shape of individual makers' cameras,
 * sample figures, which cameras are offered for selection, capture rate labels and retired ids. It
 * also covers the parser that takes the highest rate from a slash-separated text. Modes sit either
 * directly on a camera or under its software variants, which is why lookups here take a variant. A
 * camera, mode or format added to the catalogue changes the totals and has to be counted in here.
 */
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "cameras/CameraDatabase.h"
#include "cameras/DJIFrameRates.h"
#include "cameras/MaxCaptureRate.h"

namespace tarsil {
namespace {

namespace DB = CameraDatabase;

// Cameras with software variants need the variant id to reach their modes; the others pass
// nullopt. A null result becomes an exception naming the mode.
const ImagerMode& modeOf(const char* camera, std::optional<std::string> variant, const char* mode) {
    const auto* found = DB::imagerMode(camera, variant, mode);
    if (!found) throw std::runtime_error(std::string("missing mode ") + mode);
    return *found;
}

// Adds up formats over the modes it is given, and serves both the grand total and the count for
// one camera.
std::size_t formatCount(const std::vector<ImagerMode>& modes) {
    std::size_t n = 0;
    for (const auto& m : modes)
        n += m.recordingFormats.size();
    return n;
}

TEST(DJIFrameRatesTest, HighestRateOfAText) {
    // The text is split at slashes and the largest valid number wins. Empty pieces are skipped, so
    // 24//30 gives 30. A piece must be a number from end to end: a space or a trailing letter
    // rejects it instead of yielding its leading digits. A number too large for a double is
    // dropped on its own, so 24/1e999 still gives 24, and with no valid piece the result is empty.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"23.976/24/25/29.97/30/48", 48},
        {"59.94/60", 60},
        {"50", 50},
        {"100/120", 120},
        {"24//30", 30},
        {"/24/", 24},
        {"1e2", 100},
        {"+30/-5", 30},
        {"59.94p", std::nullopt},
        {" 60", std::nullopt},
        {"60 fps", std::nullopt},
        {"60 ", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"fast", std::nullopt},
        {"1e999", std::nullopt},
        {"24/1e999", 24},
    };
    // The quotes make leading and trailing spaces visible when a case fails.
    for (const auto& [text, rate] : cases)
        EXPECT_EQ(detail::maxRate(text), rate) << '"' << text << '"';
}

TEST(CatalogueCompleteTest, WholeCatalogueCounts) {
    const auto& all = DB::cameras();
    EXPECT_EQ(all.size(), 85u);
    const auto makers = DB::manufacturers();
    ASSERT_EQ(makers.size(), 15u);
    // With 15 makers, the enumerator values must run from 0 to 14 without a gap, so each of those
    // values has at least one camera.
    for (std::size_t i = 0; i < makers.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(makers[i]), i);
    std::size_t modes = 0, formats = 0;
    for (const auto& camera : all) {
        // Gathers the modes of the software variants as well as a camera's own, so cameras of
        // either layout count in full.
        const auto list = camera.allImagerModes();
        modes += list.size();
        formats += formatCount(list);
    }
    EXPECT_EQ(modes, 1319u);
    EXPECT_EQ(formats, 1475u);

    // A separate tally for the nine makers whose tables share one form, so a shift between these
    // and the other makers shows even if the grand totals stay the same.
    std::size_t sharedCameras = 0, sharedModes = 0;
    for (auto maker :
         {CameraManufacturer::blackmagic, CameraManufacturer::canon, CameraManufacturer::fujifilm,
          CameraManufacturer::dji, CameraManufacturer::nikon, CameraManufacturer::panasonic,
          CameraManufacturer::goPro, CameraManufacturer::visionResearch,
          CameraManufacturer::pixBoom})
        for (const auto* camera : DB::cameras(maker)) {
            ++sharedCameras;
            sharedModes += camera->allImagerModes().size();
        }
    EXPECT_EQ(sharedCameras, 41u);
    EXPECT_EQ(sharedModes, 339u);
}

TEST(CatalogueCompleteTest, MakerShapes) {
    struct Case {
        const char* camera;
        std::vector<std::size_t> modes; // own modes, or each variant's
        std::size_t formats;
    };
    // The Ronin 4D 6K row has two variants with 7 and 3 modes and 10 formats together. The GFX
    // ETERNA 55 row has five variants whose modes add up to 38, with 40 formats, so some modes
    // there offer more than one.
    const Case cases[] = {
        {"dji-ronin-4d-6k", {7, 3}, 10},
        {"dji-ronin-4d-8k", {3, 2}, 5},
        {"dji-inspire-3-x9-8k-air", {5, 4}, 9},
        {"dji-zenmuse-x7", {15}, 15},
        {"dji-zenmuse-x5s", {7}, 7},
        {"dji-zenmuse-x5r", {4}, 4},
        {"dji-zenmuse-x5", {4}, 4},
        {"nikon-zr", {4}, 8},
        {"fujifilm-gfx-eterna-55", {8, 7, 8, 10, 5}, 40},
        {"panasonic-varicam-pure", {2}, 2},
        {"panasonic-varicam-35", {2}, 4},
        {"panasonic-varicam-lt", {4}, 6},
        {"panasonic-au-eva1", {6}, 9},
        {"gopro-mission-1", {7, 8}, 15},
        {"gopro-hero13-black", {10}, 10},
        {"pixboom-spark", {5}, 5},
    };
    for (const auto& c : cases) {
        const auto* camera = DB::camera(c.camera);
        ASSERT_TRUE(camera) << c.camera;
        std::vector<std::size_t> counts;
        // A camera without variants yields a single count. For the others just the variants are
        // listed, in their stored order, so reordering variants in the table fails this test.
        if (camera->softwareVariants.empty()) counts.push_back(camera->imagerModes.size());
        for (const auto& v : camera->softwareVariants)
            counts.push_back(v.imagerModes.size());
        EXPECT_EQ(counts, c.modes) << c.camera;
        EXPECT_EQ(formatCount(camera->allImagerModes()), c.formats) << c.camera;
    }
    const auto phantoms = DB::cameras(CameraManufacturer::visionResearch);
    EXPECT_EQ(phantoms.size(), 7u);
    for (const auto* p : phantoms)
        EXPECT_EQ(p->imagerModes.size(), 2u) << p->id;
}

TEST(CatalogueCompleteTest, Figures) {
    const auto& r4d = modeOf("dji-ronin-4d-8k", "ff", "r4d8k-ff-8k-17-9");
    EXPECT_EQ(r4d.activePhotositesW, 8192);
    EXPECT_EQ(r4d.activePhotositesH, 4320);
    EXPECT_EQ(r4d.sensorWidthMM, 36);
    EXPECT_EQ(r4d.sensorHeightMM, 19);
    // One raster, two limits: the rate depends on the codec. The range text two lines down ends at
    // 60, which agrees with the faster codec.
    EXPECT_EQ(r4d.recordingFormats[0].maxFPSFor(Codec::appleProResRAW), 60);
    EXPECT_EQ(r4d.recordingFormats[0].maxFPSFor(Codec::proRes422HQ), 30);
    EXPECT_EQ(r4d.frameRateRange, "23.976/24/25/29.97/30/48/50/59.94/60");
    const auto& r4d50 = modeOf("dji-ronin-4d-6k", "ff", "r4d6k-ff-6k-17-9-50p");
    EXPECT_EQ(r4d50.sensorWidthMM, 35.4);
    EXPECT_EQ(r4d50.recordingFormats[0].maxFPS, 50);
    const auto& i3 = modeOf("dji-inspire-3-x9-8k-air", "ff", "i3-ff-8k-2-39");
    EXPECT_EQ(i3.sensorHeightMM, 15.06);
    EXPECT_EQ(i3.recordingFormats[0].codecs, std::vector<Codec>{Codec::appleProResRAW});
    // An unknown rate is stored as absence in all three places and not as zero, so code reading it
    // has to handle the empty case.
    EXPECT_FALSE(i3.recordingFormats[0].maxFPS || i3.recordingFormats[0].maxFPSByCodec ||
                 i3.frameRateRange);
    const auto& x7 = modeOf("dji-zenmuse-x7", std::nullopt, "x7-2-7k-h26x");
    // The photosite count can be known while the physical size is not, so the two must be read
    // independently.
    EXPECT_EQ(x7.activePhotositesW, 2720);
    EXPECT_EQ(x7.physicalGeometryPublished, false);
    EXPECT_EQ(x7.recordingFormats[0].codecs, (std::vector<Codec>{Codec::h264, Codec::hevc}));

    const auto& zr = DB::camera("nikon-zr")->imagerModes;
    const auto* dx =
        DB::recordingFormat("nikon-zr", std::nullopt, "zr-dx-4k-16-9", "zr-dx-4k-16-9-3984x2240");
    ASSERT_TRUE(dx);
    // Three codecs of one raster are asked separately: 59.94 for ProRes RAW, and twice that,
    // 119.88, for the other two.
    EXPECT_EQ(dx->maxFPSFor(Codec::appleProResRAW), 59.94);
    EXPECT_EQ(dx->maxFPSFor(Codec::nRAW), 119.88);
    EXPECT_EQ(dx->maxFPSFor(Codec::r3dNE), 119.88);
    const auto& fx = modeOf("nikon-zr", std::nullopt, "zr-fx-16-9");
    EXPECT_EQ(fx.activePhotositesW, 5376);
    EXPECT_EQ(fx.activePhotositesH, 3024);
    EXPECT_EQ(fx.sensorWidthMM, 35.9);
    EXPECT_EQ(fx.sensorHeightMM, 20.2);
    EXPECT_EQ(fx.recordingFormats.size(), 4u);
    EXPECT_EQ(zr.size(), 4u);

    const auto& ana = modeOf("fujifilm-gfx-eterna-55", "anamorphic-35mm", "eterna55-ana-4-6k-1-38");
    EXPECT_EQ(ana.activePhotositesW, 4664);
    EXPECT_EQ(ana.sensorWidthMM, 35.07);
    EXPECT_EQ(modeOf("fujifilm-gfx-eterna-55", "premista", "eterna55-prem-fhd-17-9")
                  .recordingFormats[0]
                  .maxFPS,
              120);
    EXPECT_EQ(modeOf("fujifilm-gfx-eterna-55", "gf", "eterna55-gf-4k-4-3-og").sensorWidthMM, 43.63);

    EXPECT_EQ(modeOf("panasonic-au-eva1", std::nullopt, "eva1-43-2-2k-16-9").sensorWidthMM, 18.224);
    // For a portrait mode the width is the short side, here 2160, because the stored pixels are
    // already upright and need no turning.
    const auto& gopro = modeOf("gopro-mission-1", "mission-1", "m1-4k-9-16");
    EXPECT_EQ(gopro.activePhotositesW, 2160);
    EXPECT_EQ(gopro.captureOrientation, CaptureOrientation::portrait);
    EXPECT_EQ(gopro.storedRasterOrientation, StoredRasterOrientation::uprightPixels);
    EXPECT_EQ(
        modeOf("gopro-mission-1", "mission-1-pro", "m1p-8k-og-4-3").recordingFormats[0].maxFPS, 30);

    const auto& spark = modeOf("pixboom-spark", std::nullopt, "spark-2k-2-37");
    EXPECT_EQ(spark.activePhotositesW, 2048);
    EXPECT_EQ(spark.activePhotositesH, 864);
    EXPECT_EQ(spark.sensorWidthMM, 11.3);
    EXPECT_EQ(spark.recordingFormats[0].maxFPS, 2182);
    EXPECT_EQ(spark.recordingFormats[0].resolution.id, "pb-2048x864");
    // This format has neither kind of rate, so the raster id is what identifies it.
    const auto& flex = modeOf("phantom-flex-2-5k-body", std::nullopt, "flex25kbody-2-5k-16-9");
    EXPECT_FALSE(flex.recordingFormats[0].maxFPS || flex.recordingFormats[0].maxFPSByCodec);
    EXPECT_EQ(flex.recordingFormats[0].resolution.id, "vr-2560x1440-2.5k-2560x1440");
}

TEST(CatalogueCompleteTest, PickerAndCaptureRates) {
    const auto all = DB::cameras(CameraManufacturer::visionResearch);
    // With no camera named, those flagged legacyCombined are left out: 7 cameras less 2 gives 5.
    // An absent flag counts as false.
    const auto shown = DB::selectableCameras(CameraManufacturer::visionResearch, std::nullopt);
    std::size_t combined = 0;
    for (const auto* c : all)
        combined += c->legacyCombined.value_or(false) ? 1 : 0;
    EXPECT_EQ(combined, 2u);
    EXPECT_EQ(shown.size(), all.size() - 2);
    for (const auto* c : shown)
        EXPECT_FALSE(c->legacyCombined.value_or(false)) << c->id;
    // Naming a flagged camera brings back that one alone, so 6 of the 7 remain.
    const auto named =
        DB::selectableCameras(CameraManufacturer::visionResearch, std::string("phantom-flex4k"));
    ASSERT_EQ(named.size(), all.size() - 1);
    const auto inAll =
        std::find(all.begin(), all.end(), DB::camera("phantom-flex4k")) - all.begin();
    // Built by filtering the full list in order, so the named camera has to return to its
    // catalogue position and not be appended at the end.
    std::vector<const CameraModel*> expected;
    for (const auto* c : all)
        if (!c->legacyCombined.value_or(false) || c->id == "phantom-flex4k") expected.push_back(c);
    EXPECT_EQ(named, expected);
    EXPECT_EQ(all[inAll]->id, "phantom-flex4k");

    // Builds a state with no variant and a squeeze of 1.0, then resolves its rate. It therefore
    // suits cameras that keep their modes directly, as the three used below do.
    const auto rateOf = [](std::string camera, std::string mode, std::string resolution,
                           Codec codec) {
        ProjectState state(std::move(camera), std::nullopt, std::move(mode), std::move(resolution),
                           codec, 1.0);
        return MaxCaptureRate::resolve(state);
    };
    const auto& flex4k = DB::camera("phantom-flex4k")->imagerModes.front();
    EXPECT_EQ(rateOf("phantom-flex4k", flex4k.id, flex4k.recordingFormats[0].resolution.id,
                     Codec::cineRaw)
                  ->displayLabel(),
              "Varies by model");
    const auto& body = DB::camera("phantom-flex-2-5k-body")->imagerModes;
    // The format is searched for by its rate, so without this flag the test would pass having
    // checked nothing if 1455 disappeared from the table.
    bool found1455 = false;
    for (const auto& m : body)
        for (const auto& f : m.recordingFormats)
            if (f.maxFPS == 1455) {
                const auto rate =
                    rateOf("phantom-flex-2-5k-body", m.id, f.resolution.id, f.codecs.front());
                EXPECT_EQ(rate->displayLabel(), "1455 fps");
                EXPECT_EQ(rate->conditionsLabel(), "Standard mode");
                found1455 = true;
            }
    EXPECT_TRUE(found1455);
    // The label explains the number: 29.97 x 4 and 23.976 x 5 both give 119.88. The rate is
    // compared exactly, and formats with no H.264 rate do not match.
    for (const auto& m : DB::camera("nikon-zr")->imagerModes)
        for (const auto& f : m.recordingFormats)
            if (f.maxFPSFor(Codec::h264) == 119.88) {
                const auto rate = rateOf("nikon-zr", m.id, f.resolution.id, Codec::h264);
                EXPECT_EQ(rate->conditionsLabel(), "Slow motion (29.97p x4 / 23.976p x5)")
                    << f.resolution.id;
            }
}

TEST(CatalogueCompleteTest, RetiredIdsFindTheirCameras) {
    // A direct lookup accepts retired ids for both camera and mode, and the record it returns
    // carries the current id.
    const auto* flex = DB::imagerMode("phantom-veo-4k", std::nullopt, "veo4k-4k-17-9");
    ASSERT_TRUE(flex);
    EXPECT_EQ(flex->id, "flex4k-4k-17-9");

    // The raster id is a placeholder, as this test goes no further than the mode.
    auto json = ProjectState("gopro-mission-1-pro-ils", std::nullopt, "m1pils-1080p-9-16", "x",
                             Codec::hevc, 1.0)
                    .toJson();
    const auto state = ProjectState::fromJson(json, DB::stateIdCanonicalizer());
    EXPECT_EQ(state.cameraID, "gopro-mission-1");
    EXPECT_EQ(state.softwareVariantID, "mission-1-pro");
    // The mode belongs to the mission-1-pro variant, so it can be found only if the reader has set
    // the variant along with the two ids.
    const auto mode = DB::imagerMode(state);
    ASSERT_TRUE(mode) << "the mended reader keeps the PRO mode";
    EXPECT_EQ(mode->id, "m1p-1080p-9-16");
    ASSERT_FALSE(mode->recordingFormats.empty());
    EXPECT_EQ(mode->recordingFormats[0].maxFPS, 60);
}

} // namespace
} // namespace tarsil
