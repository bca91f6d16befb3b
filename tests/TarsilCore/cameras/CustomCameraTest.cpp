/*
 * Checks the user-defined camera from two sides: as a catalogue entry built directly by
 * customCamera, and as the sensor facts that SensorInfo derives from a project state. The first
 * group calls the builder with canvas size, optional millimetres and labels, then inspects the
 * single mode and single raster inside the result. The second group goes through customState,
 * which fills in the canvas fields that SensorInfo::make reads. The last test leaves the custom
 * canvas and follows one state through a known mode, an unknown raster and an unknown camera.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cameras/CameraDatabase.h"
#include "cameras/SensorInfo.h"

namespace tarsil {
namespace {

namespace DB = CameraDatabase;

// These two texts must match the notes in the catalogue character for character, because the tests
// compare whole strings. This one is expected when both physical sides are usable, noteU
// otherwise.
constexpr const char* noteP = "User-defined canvas with user-specified physical size (not "
                              "manufacturer-published). Sensor Info, the "
                              "Compare chart, and ASC FDL use these dimensions; camera-import "
                              "frame line files remain unavailable.";
constexpr const char* noteU = "User-defined canvas. Physical sensor geometry is unknown, so ASC "
                              "FDL and camera-import frame line files are "
                              "unavailable; image exports use the canvas as the recording raster.";

// Selects the custom camera, mode and raster by their fixed ids, then sets the canvas fields
// separately since the constructor does not take them. Leaving out the millimetres gives a canvas
// of unknown physical size.
ProjectState customState(std::int64_t w, std::int64_t h, std::optional<double> mmW = std::nullopt,
                         std::optional<double> mmH = std::nullopt) {
    ProjectState state("custom-user", std::nullopt, "custom-user-canvas",
                       "custom-user-canvas-raster", Codec::custom, 1.0);
    state.customCanvasW = w;
    state.customCanvasH = h;
    state.customSensorWidthMM = mmW;
    state.customSensorHeightMM = mmH;
    return state;
}

TEST(CustomCameraTest, DefaultCanvasWithoutSizeOrLabels) {
    const auto camera = DB::customCamera(1920, 1080, std::nullopt, std::nullopt, {});
    EXPECT_EQ(camera.id, "custom-user");
    EXPECT_EQ(camera.displayName, "User Defined");
    EXPECT_EQ(camera.manufacturer, CameraManufacturer::custom);
    EXPECT_EQ(camera.sensorPartNumber, "User defined");
    EXPECT_EQ(camera.fileNameToken, "CUSTOM");
    EXPECT_EQ(camera.frameLineFileSupport, FrameLineFileSupport::referenceExportsOnly);
    // The same list is expected on the camera and on its one raster, so a change to either alone
    // fails here.
    const std::vector<double> squeezes{1.0, 1.25, 1.3, 1.5, 1.65, 1.8, 2.0};
    EXPECT_EQ(camera.supportedLensSqueezes, squeezes);
    EXPECT_TRUE(camera.softwareVariants.empty());
    // A single true or filled member makes the whole condition true, so this fails if just one of
    // the three is set.
    EXPECT_FALSE(camera.captureProfileName || camera.dataVerificationNote || camera.legacyCombined);

    ASSERT_EQ(camera.imagerModes.size(), 1u);
    const auto& mode = camera.imagerModes.front();
    EXPECT_EQ(mode.id, "custom-user-canvas");
    EXPECT_EQ(mode.displayName, "Custom Canvas");
    EXPECT_EQ(mode.activePhotositesW, 1920);
    EXPECT_EQ(mode.activePhotositesH, 1080);
    // Unknown geometry is stored as zero millimetres together with an explicit false, so zero must
    // not be read as a measured size.
    EXPECT_EQ(mode.sensorWidthMM, 0);
    EXPECT_EQ(mode.sensorHeightMM, 0);
    EXPECT_EQ(mode.physicalGeometryPublished, false);
    EXPECT_EQ(mode.verificationNote, noteU);
    EXPECT_FALSE(mode.isAnamorphicNative);
    ASSERT_EQ(mode.recordingFormats.size(), 1u);
    const auto& format = mode.recordingFormats.front();
    EXPECT_EQ(format.resolution.id, "custom-user-canvas-raster");
    EXPECT_EQ(format.resolution.displayName, "Custom Canvas (1920 x 1080)");
    EXPECT_EQ(format.codecs, std::vector<Codec>{Codec::custom});
    EXPECT_EQ(format.supportedLensSqueezes, squeezes);
    EXPECT_FALSE(format.maxFPS || format.maxFPSByCodec);

    // Ties the builder to the catalogue: the last entry must equal a 1920 x 1080 canvas without
    // size or labels. Adding a camera after it, or changing the default canvas, breaks this.
    EXPECT_EQ(camera, DB::cameras().back()) << "the catalogue's own entry";
}

TEST(CustomCameraTest, PhysicalSizeCountsOnlyWhenBothSidesArePositive) {
    struct Case {
        std::optional<double> w, h;
        bool sized;
    };
    // One bad side discards both: 24 x 0 yields 0 x 0, not 24 x 0. NaN counts as not positive,
    // since comparing it with zero is false.
    const Case cases[] = {
        {36.0, 24.0, true},  {24.0, 0.0, false},          {std::nullopt, 24.0, false},
        {36.0, -1.0, false}, {std::nan(""), 24.0, false}, {0.0, 0.0, false},
    };
    for (const auto& c : cases) {
        // Plain auto copies the mode out of the temporary camera; a reference would dangle once
        // this statement ends.
        const auto mode = DB::customCamera(1920, 1080, c.w, c.h, {}).imagerModes.front();
        // Here -99 only marks an absent side in the failure message; it is never passed to
        // customCamera.
        SCOPED_TRACE(testing::Message() << (c.w ? *c.w : -99) << " x " << (c.h ? *c.h : -99));
        EXPECT_EQ(mode.verificationNote, c.sized ? noteP : noteU);
        // A sized canvas leaves the flag empty instead of setting it to true. SensorInfo still
        // reports such a canvas as published, as the 36 x 24 test shows, so an empty flag must not
        // be treated as false.
        EXPECT_EQ(mode.physicalGeometryPublished,
                  c.sized ? std::nullopt : std::optional<bool>(false));
        EXPECT_EQ(mode.sensorWidthMM, c.sized ? *c.w : 0.0);
        EXPECT_EQ(mode.sensorHeightMM, c.sized ? *c.h : 0.0);
    }
}

TEST(CustomCameraTest, LabelsNameCameraModeAndRaster) {
    // Covers the clean-up of labels: a line break inside a name becomes a space, outer spaces and
    // tabs are trimmed, and a label with nothing but white space falls back to the default name.
    // The raster label also gets the canvas size appended.
    CustomCameraLabels labels;
    labels.camera = "My\nRig";
    labels.sensorMode = " \n \r\n ";
    labels.recordingResolution = "  Open Gate\t";
    labels.manufacturer = "Unused";
    labels.codec = "Unused";
    const auto camera = DB::customCamera(4096, 2160, std::nullopt, std::nullopt, labels);
    EXPECT_EQ(camera.displayName, "My Rig");
    EXPECT_EQ(camera.imagerModes.front().displayName, "Custom Canvas");
    EXPECT_EQ(camera.imagerModes.front().recordingFormats.front().resolution.displayName,
              "Open Gate (4096 x 2160)");
}

TEST(SensorInfoTest, FactsOfAThirtySixByTwentyFourCanvas) {
    const auto info = SensorInfo::make(customState(6000, 4000, 36.0, 24.0));
    ASSERT_TRUE(info);
    // The image circle is the sensor diagonal: the square root of 36² + 24² = 1872, about 43.27
    // mm. The inch values divide millimetres by 25.4.
    EXPECT_DOUBLE_EQ(info->imageCircleMM, 43.266615305567875);
    EXPECT_DOUBLE_EQ(info->widthInch(), 1.4173228346456694);
    EXPECT_DOUBLE_EQ(info->heightInch(), 0.9448818897637796);
    EXPECT_DOUBLE_EQ(info->imageCircleInch(), 43.266615305567875 / 25.4);
    EXPECT_TRUE(info->physicalGeometryPublished);
    // Pitch is width over photosites, in microns: 36 / 6000 * 1000 = 6.
    EXPECT_DOUBLE_EQ(*info->photositePitchMicrons, 6.0);
    EXPECT_EQ(info->photositeCount(), 24'000'000);
    EXPECT_EQ(info->recordingW, 6000);
    EXPECT_EQ(info->maxCaptureRate.status, CaptureRateStatus::notSpecified);
}

TEST(SensorInfoTest, CanvasWithoutPhysicalSize) {
    const auto info = SensorInfo::make(customState(1920, 1080));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->physicalGeometryPublished);
    // Without a size the circle is zero but the pitch is absent, so callers have to check the
    // pitch before dereferencing it.
    EXPECT_EQ(info->imageCircleMM, 0);
    EXPECT_FALSE(info->photositePitchMicrons);
    EXPECT_EQ(info->maxCaptureRate.displayLabel(), "Not specified");
}

TEST(SensorInfoTest, PhotositeCountSaturatesInsteadOfOverflowing) {
    // Squared this is 1.6e19, above the 64-bit maximum of about 9.22e18. Signed overflow is
    // undefined in C++, so the count has to be clamped and not merely multiplied.
    const std::int64_t huge = 4'000'000'000;
    const auto info = SensorInfo::make(customState(huge, huge));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->photositeCount(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(DB::imagerMode(customState(huge, huge))->photositeCount(),
              std::numeric_limits<std::int64_t>::max());
    // With one negative side the product is too low instead of too high, so it clamps to the
    // minimum.
    EXPECT_EQ(SensorInfo::make(customState(huge, -huge))->photositeCount(),
              std::numeric_limits<std::int64_t>::min());
}

TEST(SensorInfoTest, CatalogueModesAndFallbacks) {
    ProjectState state("venice-2-rialto-65", std::nullopt, "rialto65-9-6k-2-20",
                       "9.6K 2.20:1 9564x4348", Codec::xocnXT, 1.0);
    auto info = SensorInfo::make(state);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fullSensorW, 9564);
    EXPECT_EQ(info->fullSensorHeightMM, 35.83);
    EXPECT_EQ(info->sensorReadout, SensorReadout::windowedCrop);
    // Same pitch formula on a catalogue mode: 53.75 mm over 9564 photosites is about 5.62 microns.
    EXPECT_DOUBLE_EQ(*info->photositePitchMicrons, 53.75 / 9564 * 1000);
    EXPECT_EQ(info->maxCaptureRate.fps, 29.97);

    // A raster the mode lacks: the recording size is the active area.
    state.resolutionID = "not-a-raster";
    info = SensorInfo::make(state);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->recordingW, 9564);
    EXPECT_EQ(info->recordingH, 4348);
    // With no matching raster there is no rate to look up, so the status changes although the mode
    // itself is still found.
    EXPECT_EQ(info->maxCaptureRate.status, CaptureRateStatus::notPublished);

    state.cameraID = "no-such-camera";
    EXPECT_FALSE(SensorInfo::make(state));
}

} // namespace
} // namespace tarsil
