/*
 * Pins the text rules for export file names and the sentences of export errors. A stem is composed
 * from camera token, mode label, codec token and squeeze, joined by underscores, then has unsafe
 * characters replaced and is cut at sixty graphemes. The tests take the number text and the
 * sanitizing step first and then the composed stem, whose expected value is partly built with
 * sanitize itself. A state whose camera or mode cannot be found gets one fixed stem.
 */
#include <gtest/gtest.h>

#include "cameras/MaxCaptureRate.h"
#include "export/FileNaming.h"
#include "export/FrameLineExporter.h"
#include "ExportTestStates.h"

namespace tarsil {
namespace {

TEST(FileNaming, NumberTextHasAtMostTwoDecimalsAndNoTrailingZeros) {
    struct Case {
        double value;
        const char* text;
    };
    // Rounding comes before the zeros are dropped: 23.976 becomes 23.98. 1.005 gives "1" because
    // the nearest double lies slightly below 1.005, so it rounds to 1.00.
    const Case cases[] = {{1.0, "1"},     {1.3, "1.3"},     {1.25, "1.25"}, {2.0, "2"},
                          {23.976, "23.98"}, {100.0, "100"}, {0.0, "0"},     {1.33, "1.33"},
                          {1.333, "1.33"}, {1.005, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FileNaming::squeezeToken(c.value), c.text);
        // One rule for lens squeezes and frame rates.
        EXPECT_EQ(MaxCaptureRate::fpsText(c.value), c.text);
    }
}

TEST(FileNaming, SanitizeReplacesTheTenUnsafeCharacters) {
    EXPECT_EQ(FileNaming::sanitize("a/b:c"), "a-b-c");
    EXPECT_EQ(FileNaming::sanitize("x<y>z"), "x-y-z");
    // Each character becomes its own dash and runs are not merged, so ten characters give ten
    // dashes. The next check shows that spaces and dots at the ends are left alone.
    EXPECT_EQ(FileNaming::sanitize("/\\:?%*|\"<>"), "----------");
    EXPECT_EQ(FileNaming::sanitize(" .name- "), " .name- ");
    EXPECT_EQ(FileNaming::sanitize(""), "");
}

TEST(FileNaming, SanitizeCutsAtSixtyGraphemes) {
    const std::string sixty(60, 'a');
    EXPECT_EQ(FileNaming::sanitize(sixty), sixty);
    EXPECT_EQ(FileNaming::sanitize(sixty + "b"), sixty);
    const std::string accent = "e\xCC\x81";                    // e + combining acute
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // thumbs up, skin tone
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // woman ZWJ girl
    for (const auto& cluster : {accent, thumb, family}) {
        // The cluster is the sixtieth grapheme and must survive whole while "tail" is dropped. The
        // limit counts graphemes, not bytes: with the family emoji, 11 bytes long, the result has
        // 70 bytes.
        const std::string name = std::string(59, 'a') + cluster + "tail";
        EXPECT_EQ(FileNaming::sanitize(name), std::string(59, 'a') + cluster);
    }
    // Bytes that are not valid UTF-8 count as one grapheme each and pass through unchanged.
    EXPECT_EQ(FileNaming::sanitize(std::string(70, '\xFF')), std::string(60, '\xFF'));
}

TEST(FileNaming, ComposeJoinsCameraModeCodecAndSqueeze) {
    ProjectState state = export_test::customState();
    state.customCameraLabels.sensorMode = "2K 16:9 (2048 x 1152)";
    state.codec = Codec::appleProRes;
    state.lensSqueeze = 1.3;
    const auto camera = CameraDatabase::camera(state);
    ASSERT_TRUE(camera);
    // The mode label has rules of its own before the general ones: the colon in 16:9 becomes x,
    // where sanitize would give a dash, spaces become dashes and the parentheses go.
    const std::string expected = camera->fileNameToken + "_2K-16x9-2048-x-1152_" +
                                 std::string(fileNameToken(Codec::appleProRes)) + "_1.3";
    EXPECT_EQ(FileNaming::compose(state), FileNaming::sanitize(expected));

    state.customCameraLabels.sensorMode = "Open Gate";
    state.lensSqueeze = 2.0;
    EXPECT_TRUE(FileNaming::compose(state).ends_with("_Open-Gate_" +
                                                     std::string(fileNameToken(state.codec)) + "_2"));
}

TEST(FileNaming, ComposeCutsLongStemsAndSanitizesTokens) {
    ProjectState state = export_test::customState();
    state.customCameraLabels.sensorMode = "Mode a/b " + std::string(60, 'x');
    const std::string stem = FileNaming::compose(state);
    // The stem is plain ASCII here, so its byte count equals its grapheme count.
    EXPECT_EQ(stem.size(), 60u);
    EXPECT_NE(stem.find("_Mode-a-b-xxx"), std::string::npos) << stem;
    EXPECT_EQ(stem.find('/'), std::string::npos);
}

TEST(FileNaming, UnknownCameraOrModeGetsTheFixedStem) {
    ProjectState state = CameraDatabase::defaultState();
    state.cameraID = "no-such-camera";
    EXPECT_EQ(FileNaming::compose(state), "Quorvane_FrameLines");
    // Start again from the default state, so that the mode is the only unknown ID in the second
    // check.
    state = CameraDatabase::defaultState();
    state.imagerModeID = "no-such-mode";
    EXPECT_EQ(FileNaming::compose(state), "Quorvane_FrameLines");
    EXPECT_FALSE(FileNaming::compose(CameraDatabase::defaultState()).empty());
}

TEST(ExportError, DescriptionsAreTheUserSentences) {
    const auto invalid = ExportError::invalidState("no frame line is shown");
    EXPECT_STREQ(invalid.what(), "Cannot export: no frame line is shown");
    EXPECT_EQ(invalid.kind(), ExportError::Kind::invalidState);
    // message() is the bare reason, while what() puts "Cannot export: " in front of it.
    EXPECT_EQ(invalid.message(), "no frame line is shown");
    EXPECT_STREQ(ExportError::renderFailed().what(), "Rendering the image failed.");
}

} // namespace
} // namespace tarsil
