/*
 * Checks what happens to the whole set-up when a camera, codec, resolution, squeeze, tier or
 * custom canvas is chosen. A choice goes through the view model, which repairs the fields that
 * depend on it and refits the frame lines where the geometry changed. To see a refit, tests first
 * give line A a size no fit would produce and then look whether it survived. Where a choice must
 * do nothing, they also check that no timed job is waiting. Expected values are looked up in the
 * camera catalogue where possible, so the tests depend less on particular entries.
 */
#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "ViewModelHarness.h"
#include "model/GeometryEngine.h"

namespace tarsil::app {
namespace {

using test::ViewModelHarness;

constexpr double selectionTestNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double selectionTestInfinity = std::numeric_limits<double>::infinity();

// The canvas sizes go in as given, without a range check, so a test can hand the model values that
// it must correct itself.
ProjectState selectionCustomSetup(std::int64_t width, std::int64_t height) {
    ProjectState state = test::setupFor(std::string(CameraDatabase::customCameraID));
    state.customCanvasW = width;
    state.customCanvasH = height;
    return state;
}

/// Line A with a size that no fit would give, so that a refit shows.
void selectionUnfitLineA(ProjectViewModel& model) {
    // Tests look for the width 11 afterwards: still 11 means that the stored size was kept,
    // anything else means that the lines were fitted again.
    FrameLine line = model.frameLine(FrameLineID::a);
    line.frameW = 11;
    line.frameH = 7;
    model.setFrameLine(line);
}

// Mixes ids that do not exist with values already selected. Both must return before anything is
// touched, since the whole state is compared and even a render left waiting would fail the last
// check.
TEST(TarsilAppSelectionTest, ChoicesTheCatalogueDoesNotOfferChangeNothing) {
    ViewModelHarness h;
    auto model = h.make(test::defaultSetup());
    const ProjectState before = model->state();
    model->selectManufacturer(CameraManufacturer::sony);
    model->selectCamera("no-such-camera");
    model->selectCamera(before.cameraID);
    model->selectSoftwareVariant("no-such-variant");
    model->selectResolution("no-such-resolution");
    model->selectLensSqueeze(1.7);
    model->selectImagerMode(before.imagerModeID, false);
    EXPECT_EQ(model->state(), before);
    EXPECT_EQ(h.scheduler->timedJobsWaiting(), 0);
}

TEST(TarsilAppSelectionTest, AnotherMakerSelectsItsFirstCameraConsistently) {
    ViewModelHarness h;
    auto model = h.make(test::defaultSetup());
    model->selectManufacturer(CameraManufacturer::arri);
    // The expected camera is read from the catalogue's own order, so adding a camera in front does
    // not break the test.
    const auto first = CameraDatabase::selectableCameras(CameraManufacturer::arri, std::nullopt).front();
    const auto& state = model->state();
    EXPECT_EQ(state.cameraID, first->id);
    const auto mode = CameraDatabase::imagerMode(state);
    ASSERT_TRUE(mode);
    // The codec of the previous camera may not exist on the new one, so the selection has to end
    // on a codec that the new mode supports.
    const auto codecs = mode->supportedCodecs();
    EXPECT_NE(std::find(codecs.begin(), codecs.end(), state.codec), codecs.end());
    EXPECT_TRUE(CameraDatabase::recordingFormat(state));
    EXPECT_EQ(state.fileName, FileNaming::compose(state));
    EXPECT_GT(state.frameLine(FrameLineID::a).frameW, 0);
}

/// A camera whose first mode records its first codec at two rasters or more.
ProjectState selectionTwoRasterSetup() {
    // Searches the catalogue instead of naming a camera. If nothing fits, the default set-up comes
    // back and the size checks in the calling test report what is missing.
    for (const auto& camera : CameraDatabase::cameras()) {
        if (camera.manufacturer == CameraManufacturer::custom) continue;
        ProjectState state = test::setupFor(camera.id);
        const auto mode = CameraDatabase::imagerMode(state);
        if (!mode) continue;
        // Counts the recording formats that list the current codec. With two or more, the
        // resolution can change while the codec stays; the second codec asked for below allows the
        // opposite.
        int rasters = 0;
        for (const auto& format : mode->recordingFormats)
            if (std::find(format.codecs.begin(), format.codecs.end(), state.codec) != format.codecs.end()) ++rasters;
        if (rasters >= 2 && mode->supportedCodecs().size() >= 2) return state;
    }
    return test::defaultSetup();
}

TEST(TarsilAppSelectionTest, ASqueezeRepairedByCodecOrResolutionRefitsTheLines) {
    enum class Pick { codec, resolution };
    for (const auto pick : {Pick::codec, Pick::resolution}) {
        ViewModelHarness h;
        auto model = h.make(selectionTwoRasterSetup());
        // A copy, so it stays valid while the model's state changes below.
        const auto mode = *CameraDatabase::imagerMode(model->state());
        // A view assigned a squeeze the camera does not offer.
        ProjectState odd = model->state();
        odd.lensSqueeze = 1.7;
        model->setState(odd);
        // Comes after setState, so the odd size is the last thing stored before the choice and any
        // other width later must come from the refit.
        selectionUnfitLineA(*model);
        if (pick == Pick::codec) {
            const auto codecs = mode.supportedCodecs();
            ASSERT_GE(codecs.size(), 2u);
            // Picks whichever of the first two codecs is not current, because choosing the current
            // one would be no change.
            model->selectCodec(codecs[0] == model->state().codec ? codecs[1] : codecs[0]);
        } else {
            const auto resolutions = model->availableResolutions();
            ASSERT_GE(resolutions.size(), 2u) << model->state().cameraID;
            model->selectResolution(resolutions[0].id == model->state().resolutionID ? resolutions[1].id
                                                                                      : resolutions[0].id);
        }
        EXPECT_NE(model->state().lensSqueeze, 1.7);
        // The lines are already fitted to the repaired squeeze.
        EXPECT_NE(model->frameLine(FrameLineID::a).frameW, 11);
        // Fitting all lines once more must change nothing. This covers every line and the rest of
        // the state, where the check above looks at line A alone.
        const ProjectState repaired = model->state();
        model->recomputeAllFrameSizes();
        EXPECT_EQ(model->state(), repaired);
    }
}

// The counterpart of the repair test: with a valid squeeze, the same kind of codec change leaves
// the user's 11 wide line alone.
TEST(TarsilAppSelectionTest, ACodecChoiceKeepsTheStoredSizesWhenTheSqueezeStays) {
    ViewModelHarness h;
    auto model = h.make(test::defaultSetup());
    selectionUnfitLineA(*model);
    const auto codecs = CameraDatabase::imagerMode(model->state())->supportedCodecs();
    ASSERT_GE(codecs.size(), 2u);
    model->selectCodec(codecs[0] == model->state().codec ? codecs[1] : codecs[0]);
    EXPECT_EQ(model->frameLine(FrameLineID::a).frameW, 11);
}

TEST(TarsilAppSelectionTest, AnOfferedSqueezeRefitsTheLines) {
    ViewModelHarness h;
    auto model = h.make(test::defaultSetup());
    selectionUnfitLineA(*model);
    model->selectLensSqueeze(2.0);
    EXPECT_EQ(model->state().lensSqueeze, 2.0);
    EXPECT_NE(model->frameLine(FrameLineID::a).frameW, 11);
    EXPECT_NE(model->state().fileName.find("2"), std::string::npos);
}

TEST(TarsilAppSelectionTest, CustomCanvasIsRoundedAndHeldInRange) {
    // An empty side means that this side keeps its present value.
    struct Case {
        std::optional<double> width, height;
        std::int64_t expectedW, expectedH;
    };
    // Sides are rounded to whole pixels and held between 16 and 16384: 8 becomes 16, 1919.5
    // becomes 1920 and 1079.4 becomes 1079. The 1e300 rows need the limit applied before the
    // conversion, as a double that large does not fit an integer. A side that is infinite or NaN
    // cancels the whole call, so the valid 500 beside infinity is ignored too.
    const Case cases[] = {
        {8, std::nullopt, 16, 1080},
        {20000, 1e300, 16384, 16384},
        {1919.5, 1079.4, 1920, 1079},
        {-1e300, std::nullopt, 16, 1080},
        {selectionTestInfinity, 500, 1920, 1080},
        {selectionTestNaN, std::nullopt, 1920, 1080},
    };
    for (const auto& c : cases) {
        ViewModelHarness h;
        auto model = h.make(selectionCustomSetup(1920, 1080));
        model->setCustomCanvas(c.width, c.height);
        EXPECT_EQ(model->state().customCanvasW, c.expectedW) << c.width.value_or(-1);
        EXPECT_EQ(model->state().customCanvasH, c.expectedH) << c.width.value_or(-1);
    }

    // The current size again changes nothing and fits nothing.
    ViewModelHarness h;
    auto model = h.make(selectionCustomSetup(1920, 1080));
    selectionUnfitLineA(*model);
    // Clears the jobs left by the line edit, so that a job counted after the next call can only
    // come from that call.
    h.settle(*model);
    model->setCustomCanvas(1920, 1080);
    EXPECT_EQ(h.scheduler->timedJobsWaiting(), 0);
    EXPECT_EQ(model->frameLine(FrameLineID::a).frameW, 11);
}

TEST(TarsilAppSelectionTest, ALoadedCanvasIsHeldInRange) {
    ViewModelHarness h;
    // No setter is called here. The limits of 16 and 16384 must also be applied to the state
    // passed in at construction.
    auto model = h.make(selectionCustomSetup(1'000'000'000'000, 2));
    EXPECT_EQ(model->state().customCanvasW, 16384);
    EXPECT_EQ(model->state().customCanvasH, 16);
}

TEST(TarsilAppSelectionTest, CustomPhysicalSize) {
    ViewModelHarness h;
    auto model = h.make(selectionCustomSetup(4096, 2160));
    model->setCustomGeometryEnabled(true);
    // Enabling starts from a width of 36 mm and takes the height from the canvas: 36 x 2160 / 4096
    // = 18.984, stored as 18.98.
    EXPECT_EQ(model->state().customSensorWidthMM, 36.0);
    EXPECT_EQ(model->state().customSensorHeightMM, 18.98);
    const ProjectState enabled = model->state();
    // Enabling twice must not replace the sizes already there.
    model->setCustomGeometryEnabled(true);
    EXPECT_EQ(model->state(), enabled);
    model->setCustomGeometryEnabled(false);
    EXPECT_FALSE(model->state().customSensorWidthMM);
    EXPECT_FALSE(model->state().customSensorHeightMM);

    struct Case {
        double pitch;
        std::optional<double> width, height;
    };
    // The pitch is in micrometres and is held between 0.5 and 100. For a 1920 x 1080 canvas, 5
    // gives 1920 x 0.005 = 9.6 mm by 5.4 mm, 0.1 is raised to 0.5 and gives 0.96 mm, and 500 is
    // cut to 100 and gives 192 mm. NaN leaves both sizes unset.
    const Case cases[] = {
        {0.1, 0.96, 0.54},
        {5, 9.6, 5.4},
        {500, 192, 108},
        {selectionTestNaN, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ViewModelHarness hp;
        auto pitched = hp.make(selectionCustomSetup(1920, 1080));
        pitched->setCustomPitch(c.pitch);
        EXPECT_EQ(pitched->state().customSensorWidthMM, c.width) << c.pitch;
        EXPECT_EQ(pitched->state().customSensorHeightMM, c.height) << c.pitch;
    }
}

TEST(TarsilAppSelectionTest, TheCustomCameraHasNoVerificationNote) {
    ViewModelHarness h;
    auto model = h.make(selectionCustomSetup(1920, 1080));
    EXPECT_FALSE(model->dataVerificationNote());
}

} // namespace
} // namespace tarsil::app

namespace tarsil::app {
namespace {

// Returns what follows the first space, so "6K 3:2" gives "3:2". A name without a space gives an
// empty key, which would match any other such name; the test skips those.
std::string selectionTestKey(const std::string& name) {
    const auto space = name.find(' ');
    return space == std::string::npos ? std::string() : name.substr(space + 1);
}

TEST(TarsilAppSelectionTest, SwitchingTierKeepsTheSameFormatWording) {
    // A camera with a mode in one tier whose wording a mode of another tier repeats.
    for (const auto& camera : CameraDatabase::cameras()) {
        if (!camera.softwareVariants.empty()) continue;
        const auto& modes = camera.imagerModes;
        for (const auto& from : modes) {
            if (!from.resolutionTier || from.displayName.find(' ') == std::string::npos) continue;
            for (const auto& to : modes) {
                if (!to.resolutionTier || to.resolutionTier == from.resolutionTier) continue;
                if (selectionTestKey(to.displayName) != selectionTestKey(from.displayName)) continue;
                // The first mode of the target tier with that wording.
                const auto expected = std::find_if(modes.begin(), modes.end(), [&](const ImagerMode& m) {
                    return m.resolutionTier == to.resolutionTier &&
                           selectionTestKey(m.displayName) == selectionTestKey(from.displayName);
                });
                ViewModelHarness h;
                auto model = h.make(test::setupFor(camera.id));
                model->selectImagerMode(from.id, true);
                // Without this the switch below might start in the target tier and prove nothing.
                ASSERT_EQ(model->selectedResolutionTier(), *from.resolutionTier);
                model->selectResolutionTier(*to.resolutionTier);
                EXPECT_EQ(model->state().imagerModeID, expected->id) << camera.id << " " << from.displayName;
                EXPECT_EQ(model->selectedResolutionTier(), *to.resolutionTier);
                for (const auto& shown : model->displayedImagerModes())
                    EXPECT_EQ(shown.resolutionTier, to.resolutionTier);
                // One matching pair is enough. Reaching the end of the loops means that no pair
                // was tried, which counts as a failure and not as a pass.
                return;
            }
        }
    }
    FAIL() << "the catalogue has no camera with tiers sharing a format wording";
}

} // namespace
} // namespace tarsil::app
