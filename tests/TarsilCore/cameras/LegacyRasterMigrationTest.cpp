/*
 * Checks the one-time conversion of saved states that still name the 9600x6400 raster, which is
 * replaced by 9564x6376. The migration edits the state in place, returns whether it changed it,
 * and scales the frame lines by 0.99625, the ratio on both axes. It applies only when camera, mode
 * and raster all match.
 */
#include <gtest/gtest.h>

#include "cameras/LegacyRasterMigration.h"
#include "model/ProjectState.h"

namespace tarsil {
namespace {

// Lines A and B are set while C keeps its defaults. The values are picked so that rounding shows.
ProjectState rialtoState(std::string resolutionID) {
    ProjectState state("venice-2-rialto-65", std::nullopt, "rialto65-og-3-2",
                       std::move(resolutionID), Codec::xocnST, 1.3);
    auto a = state.frameLine(FrameLineID::a);
    a.frameW = 9600;
    a.frameH = 6400;
    a.offsetLeft = -400;
    a.offsetTop = 25;
    // The line above was edited as a copy, so it has to be stored back.
    state.setFrameLine(a);
    auto b = state.frameLine(FrameLineID::b);
    b.enabled = false;
    b.frameW = 4800;
    b.frameH = 3200;
    b.offsetLeft = 12.5 * 9600.0 / 9564.0; // scales to 12.5, a half
    state.setFrameLine(b);
    return state;
}

TEST(LegacyRasterMigrationTest, RescalesLinesOfTheReplacedRialtoRaster) {
    auto state = rialtoState("9.6K 3:2 9600x6400");
    const auto before = state;
    ASSERT_TRUE(LegacyRasterMigration::migrate(state));
    EXPECT_EQ(state.resolutionID, "9.6K 3:2 9564x6376");
    const auto a = state.frameLine(FrameLineID::a);
    EXPECT_EQ(a.frameW, 9564);
    EXPECT_EQ(a.frameH, 6376);
    EXPECT_EQ(a.offsetLeft, -399); // -398.5 rounds away from zero
    EXPECT_EQ(a.offsetTop, 25);    // 24.9 rounds to 25
    // A disabled line is rescaled too, and stays disabled: 4800 * 0.99625 = 4782.
    const auto b = state.frameLine(FrameLineID::b);
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.frameW, 4782);
    EXPECT_EQ(b.frameH, 3188);
    EXPECT_EQ(b.offsetLeft, 13);
    const auto c = state.frameLine(FrameLineID::c);
    EXPECT_EQ(c.frameW, 0);
    EXPECT_EQ(c.frameH, 0);
    EXPECT_EQ(state.cameraID, before.cameraID);
    EXPECT_EQ(state.imagerModeID, before.imagerModeID);
    EXPECT_EQ(state.codec, before.codec);
    EXPECT_EQ(state.lensSqueeze, before.lensSqueeze);

    // The new raster id no longer matches, so lines cannot shrink twice.
    const auto once = state;
    EXPECT_FALSE(LegacyRasterMigration::migrate(state)) << "a second run changes nothing";
    EXPECT_TRUE(state == once);
}

TEST(LegacyRasterMigrationTest, LeavesOtherSetUpsAlone) {
    struct Case {
        const char* name;
        ProjectState state;
    };
    // Each case differs from the convertible state in just one field, so it shows that this field
    // alone stops the migration.
    auto otherRaster = rialtoState("9.6K 3:2 9564x6376");
    auto otherMode = rialtoState("9.6K 3:2 9600x6400");
    otherMode.imagerModeID = "rialto65-9-6k-2-20";
    auto otherCamera = rialtoState("9.6K 3:2 9600x6400");
    otherCamera.cameraID = "venice-2-8k";
    const Case cases[] = {{"another raster", otherRaster},
                          {"another mode", otherMode},
                          {"another camera", otherCamera}};
    // Copies the case because migrate needs a state it may modify and the table is const.
    for (auto c : cases) {
        const auto before = c.state;
        EXPECT_FALSE(LegacyRasterMigration::migrate(c.state)) << c.name;
        EXPECT_TRUE(c.state == before) << c.name;
    }
}

} // namespace
} // namespace tarsil
