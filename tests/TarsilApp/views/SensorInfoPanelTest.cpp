/*
 * Tests how a SensorInfo turns into label and value rows, how these are divided into two columns,
 * and how the panel shows them. The row tests start from one full-frame sample, change a few
 * fields and compare what SensorInfoRows::groups() builds for a maker; a group holds rows that
 * split() must keep in one column. The panel tests work through the rig's model: a new width
 * rearranges the same values, while an unknown mode in the project state removes them.
 */
#include <cmath>
#include <ostream>

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "PanelTestRig.h"
#include "TarsilApp/views/SensorInfoPanel.h"
#include "ViewsTest.h"
#include "design/DSTokens.h"

namespace tarsil::app {
namespace {

using Row = SensorInfoRows::Row;

} // namespace

namespace SensorInfoRows {
// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of Row and not in the unnamed one. Failed comparisons then print readable pairs instead of the
// bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << '"' << row.label << "\" = \"" << row.value << '"'; }
} // namespace SensorInfoRows

namespace {

// 6000 x 4000 photosites on a published 36 x 24 mm area, 60 fps without
// conditions, nothing optional.
SensorInfo sensorInfoTestFullFrame() {
    // Fields not set here keep their defaults, which is why the groups for pitch and full sensor
    // are absent until a test fills them in.
    SensorInfo info;
    info.photositesW = 6000;
    info.photositesH = 4000;
    info.widthMM = 36;
    info.heightMM = 24;
    info.imageCircleMM = std::hypot(36.0, 24.0);   // 43.27 mm
    info.recordingW = 3840;
    info.recordingH = 2160;
    info.physicalGeometryPublished = true;
    info.maxCaptureRate.fps = 60;
    info.maxCaptureRate.status = CaptureRateStatus::published;
    return info;
}

std::size_t sensorInfoTestRowCount(const std::vector<SensorInfoRows::Group>& groups) {
    std::size_t rows = 0;
    for (const auto& group : groups) rows += group.size();
    return rows;
}

TEST(TarsilAppSensorInfoRowsTest, PublishedGeometryReadsInPixelsMillimetresAndInches) {
    const auto groups = SensorInfoRows::groups(sensorInfoTestFullFrame(), CameraManufacturer::sony);
    ASSERT_GE(groups.size(), 4u);
    // Inches are millimetres / 25.4: 36 gives 1.417 and 24 gives 0.945. The second line has an
    // empty label because it continues the first, and both form one group.
    EXPECT_EQ(groups[0], (SensorInfoRows::Group{{"Sensor Active Image Area", "6000 x 4000 px"},
                                                {"", "36.00 x 24.00 mm  \u00b7  1.417\" x 0.945\""}}));
    // 6000 x 4000 = 24,000,000 photosites, shown in millions.
    EXPECT_EQ(groups[1], (SensorInfoRows::Group{{"Photosite Count", "24.00 MP"}}));
    // The inches come from the unrounded diagonal: 43.27 / 25.4 = 1.703, whereas the displayed
    // 43.3 would give 1.705.
    EXPECT_EQ(groups[2], (SensorInfoRows::Group{{"Image Circle", "43.3 mm  \u00b7  1.703\""}}));
    EXPECT_EQ(groups[3], (SensorInfoRows::Group{{"Recording File Image Content", "3840 x 2160 px"}}));
    EXPECT_EQ(groups[4], (SensorInfoRows::Group{{"Maximum Capture Rate", "60 fps"}}));
}

// The published flag alone does not choose the label: apple is published here and still reads
// "Framing Canvas", while custom is unpublished and reads "Sensor Active Image Area".
TEST(TarsilAppSensorInfoRowsTest, TheFirstRowIsNamedByMakerAndGeometry) {
    struct Case {
        CameraManufacturer maker;
        bool published;
        const char* label;
        const char* geometry;   // the row in place of count, pitch and circle
    };
    const Case cases[] = {
        {CameraManufacturer::sony, true, "Sensor Active Image Area", nullptr},
        {CameraManufacturer::sony, false, "Framing Canvas", "Not published by the manufacturer"},
        {CameraManufacturer::apple, true, "Framing Canvas", nullptr},
        {CameraManufacturer::goPro, false, "Framing Canvas", "Not published by the manufacturer"},
        {CameraManufacturer::custom, false, "Sensor Active Image Area", "User-defined canvas; no physical geometry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SensorInfo info = sensorInfoTestFullFrame();
        info.physicalGeometryPublished = c.published;
        const auto groups = SensorInfoRows::groups(info, c.maker);
        EXPECT_EQ(groups[0][0].label, c.label);
        // The sample still holds 36 x 24 mm in these cases, so the sizes must be suppressed by the
        // flag and not by missing numbers. The first group shrinks to its pixel row, and the
        // explanation follows as the second group.
        if (c.geometry) {
            EXPECT_EQ(groups[0].size(), 1u);
            EXPECT_EQ(groups[1], (SensorInfoRows::Group{{"Physical Sensor Geometry", c.geometry}}));
        }
    }
}

TEST(TarsilAppSensorInfoRowsTest, RowsSplitIntoColumnsByWholeGroups) {
    // Published, pitch, full sensor: 9 rows in 8 groups, 5 left and 4 right.
    SensorInfo full = sensorInfoTestFullFrame();
    // Consistent with the sample: 36 mm / 6000 photosites = 6 µm.
    full.photositePitchMicrons = 6.0;
    full.fullSensorW = 6000;
    full.fullSensorH = 4000;
    full.fullSensorWidthMM = 36;
    full.fullSensorHeightMM = 24;
    auto groups = SensorInfoRows::groups(full, CameraManufacturer::sony);
    EXPECT_EQ(groups.size(), 8u);
    EXPECT_EQ(sensorInfoTestRowCount(groups), 9u);
    // The area group brings two rows, so the first four groups fill the left column: 2 + 1 + 1 + 1
    // = 5. The other four groups have one row each and go right.
    auto [left, right] = SensorInfoRows::split(groups);
    ASSERT_EQ(left.size(), 5u);
    ASSERT_EQ(right.size(), 4u);
    EXPECT_EQ(left[3], (Row{"Photosite Pitch", "6.00 \u00b5m"}));
    EXPECT_EQ(right[0].label, "Recording File Image Content");
    EXPECT_EQ(right[2], (Row{"Full Sensor", "6000 x 4000 px  \u00b7  36.00 x 24.00 mm"}));
    EXPECT_EQ(right[3], (Row{"Sensor Window", "Full sensor"}));

    // Unpublished with conditions: groups of 1, 1, 1 and 2; the pair goes right.
    SensorInfo bare = sensorInfoTestFullFrame();
    bare.physicalGeometryPublished = false;
    bare.maxCaptureRate.conditions = {{CaptureRateCondition::Kind::license, "Licence"},
                                      {CaptureRateCondition::Kind::media, "CFexpress"}};
    groups = SensorInfoRows::groups(bare, CameraManufacturer::sony);
    std::tie(left, right) = SensorInfoRows::split(groups);
    // Five rows are cut after the third. The capture rate and its conditions are one group, so the
    // unlabelled conditions row can't be parted from the rate it belongs to.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[2].label, "Recording File Image Content");
    EXPECT_EQ(right, (std::vector<Row>{{"Maximum Capture Rate", "60 fps"}, {"", "Licence \u00b7 CFexpress"}}));
}

TEST(TarsilAppSensorInfoRowsTest, TheSensorWindowFollowsReadoutAndSizeAndNeedsAllFourFullSensorValues) {
    SensorInfo info = sensorInfoTestFullFrame();
    // The two numbers are the full sensor's photosites. They equal the active 6000 x 4000 and no
    // readout is set, so the size match decides.
    EXPECT_EQ(SensorInfoRows::sensorWindowLabel(info, 6000, 4000), "Full sensor");
    info.sensorReadout = SensorReadout::scaledFullCoverage;
    // The sizes still match, so a stated readout takes precedence over the comparison of sizes.
    EXPECT_EQ(SensorInfoRows::sensorWindowLabel(info, 6000, 4000), "In-sensor scaled");
    info.sensorReadout = SensorReadout::windowedCrop;
    EXPECT_EQ(SensorInfoRows::sensorWindowLabel(info, 6048, 4032), "Windowed / cropped");

    info.fullSensorW = 6048;
    info.fullSensorH = 4032;
    info.fullSensorWidthMM = 36.3;   // height in mm missing
    // Three of the four values are set. Both rows must then be left out of every group, rather
    // than one of them appearing with a gap.
    for (const auto& group : SensorInfoRows::groups(info, CameraManufacturer::sony))
        for (const auto& row : group) {
            EXPECT_NE(row.label, "Full Sensor");
            EXPECT_NE(row.label, "Sensor Window");
        }
}

class TarsilAppSensorInfoPanelTest : public test::ViewsTest {
protected:
    test::PanelTestRig rig;
};

TEST_F(TarsilAppSensorInfoPanelTest, TwoColumnsWhenTheyFitOneWhenNarrow) {
    auto* panel = show(new SensorInfoPanel(*rig.model), 900);
    // The host adds its child left-aligned, which does not stretch it to the host's width; the
    // fixed width is what puts the panel at exactly 900.
    panel->setFixedWidth(900);
    layoutNow();
    ASSERT_TRUE(panel->isWide());
    const QStringList wideValues = panel->valueTexts();
    EXPECT_FALSE(wideValues.isEmpty());

    panel->setFixedWidth(300);
    layoutNow();
    EXPECT_FALSE(panel->isWide());
    EXPECT_EQ(panel->valueTexts(), wideValues) << "the same rows, left column first";

    // Going back to 900 shows that the change to one column can be undone on the same panel.
    panel->setFixedWidth(900);
    layoutNow();
    EXPECT_TRUE(panel->isWide());
}

TEST_F(TarsilAppSensorInfoPanelTest, TheTextSizeIsKeptInTheSetUpAndAnUnknownModeSaysSo) {
    auto* panel = show(new SensorInfoPanel(*rig.model), 700);
    EXPECT_FALSE(panel->emptyText()->isVisible());
    // Attached after the panel is built, so signals sent during construction do not enter the
    // count.
    QSignalSpy changed(rig.model.get(), &ProjectViewModel::stateChanged);
    // Emits the signal that QComboBox sends for a user's pick. setCurrentIndex() would not do, as
    // a change made by the program does not send activated().
    panel->textSizePicker()->activated(2);
    EXPECT_EQ(panel->textSizePicker()->itemText(2), "Large");
    EXPECT_EQ(rig.model->state().sensorInfoTextSize, InfoTextSize::large);
    // One pick must cause exactly one state change; a second would mean that the panel's refresh
    // writes back to the model.
    EXPECT_EQ(changed.count(), 1);
    layoutNow();
    auto labels = panel->findChildren<QLabel*>(QStringLiteral("sensorInfoValue"));
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->font(), reelkit::DS::Font::monospaced(13));

    // The id is stored in the state but matches no mode, so there is nothing to build rows from.
    // The text size does not depend on the mode, hence the picker stays enabled.
    rig.edit([](ProjectState& s) { s.imagerModeID = "no-such-mode"; });
    layoutNow();
    EXPECT_TRUE(panel->emptyText()->isVisible());
    EXPECT_TRUE(panel->valueTexts().isEmpty());
    EXPECT_TRUE(panel->textSizePicker()->isEnabled());
}

} // namespace
} // namespace tarsil::app
