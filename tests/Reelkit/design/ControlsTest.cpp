#include <QSignalSpy>
#include <QTest>

#include "DesignTest.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

using ControlsTest = test::DesignTest;

TEST_F(ControlsTest, InputSignalsOnlyUserEditsAndSwitchesTextColour) {
    auto* input = show(new DSInput({.placeholder = "None selected"}));
    QSignalSpy edited(input, &DSInput::edited);
    EXPECT_EQ(input->palette().color(QPalette::Text), DS::Color::text3());

    input->setValue("/media/card");
    input->setValue("/media/card");
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(input->palette().color(QPalette::Text), DS::Color::text1());

    input->setValue("");
    input->setFocus();
    QTest::keyClicks(input, "a");
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), "a");
    EXPECT_EQ(input->palette().color(QPalette::Text), DS::Color::text1());
}

TEST_F(ControlsTest, NumericInputRightAlignsButAcceptsLetters) {
    auto* input = show(new DSInput({.numeric = true, .width = 90}));
    EXPECT_TRUE(input->alignment() & Qt::AlignRight);
    EXPECT_EQ(input->width(), 90);
    input->setFocus();
    QTest::keyClicks(input, "12ab");
    EXPECT_EQ(input->text(), "12ab");
}

TEST_F(ControlsTest, ValueFieldShowsPlaceholderAndShortensLongPathsInTheMiddle) {
    auto* field =
        show(new DSValueField({}, {.placeholder = "None", .monospaced = true, .width = 320}));
    EXPECT_EQ(field->shownText(), "None");
    EXPECT_EQ(field->property("empty").toBool(), true);
    const QString path = "/media/reelkit/" + QString("A").repeated(200) + "/clip_end.mov";
    field->setValue(path);
    layoutNow();
    EXPECT_EQ(field->width(), 320);
    EXPECT_TRUE(field->shownText().startsWith("/media"));
    EXPECT_TRUE(field->shownText().endsWith("clip_end.mov"));
    EXPECT_TRUE(field->shownText().contains(QChar(0x2026)));
    EXPECT_EQ(field->value(), path);
}

TEST_F(ControlsTest, CheckTogglesOnLabelClicksAndSetterIsSilent) {
    auto* check = show(new DSCheck("Verify after copy"));
    QSignalSpy edited(check, &DSCheck::edited);
    check->setOn(true);
    check->setOn(true);
    EXPECT_EQ(edited.count(), 0);

    // Far right of the control is the label, not the box.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(check->width() - 3, check->height() / 2));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_FALSE(edited.at(0).at(0).toBool());
    EXPECT_FALSE(check->isOn());
}

TEST_F(ControlsTest, RadioReportsClicksButLeavesItsStateToTheCaller) {
    auto* radio = show(new DSRadio("Copy"));
    QSignalSpy clicked(radio, &DSRadio::clicked);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(5, radio->height() / 2));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(radio->isOn());
}

TEST_F(ControlsTest, ButtonHeightsVariantsAndDisabledClicks) {
    auto* regular = new DSButton("Start", DSButton::Variant::primary);
    auto* compact = new DSButton("Browse", DSButton::Variant::ghost, {.compact = true});
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(regular);
    layout->addWidget(compact);
    show(row);
    EXPECT_EQ(regular->height(), 28);
    EXPECT_EQ(compact->height(), 24);

    QSignalSpy clicked(regular, &DSButton::clicked);
    regular->setEnabled(false);
    QTest::mouseClick(regular, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    regular->setEnabled(true);
    QTest::mouseClick(regular, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ControlsTest, ButtonTitlesShowAmpersandsLiterally) {
    auto* button = show(new DSButton("Save & Seal", DSButton::Variant::ghost));
    EXPECT_EQ(button->text(), "Save && Seal");
}

} // namespace
} // namespace reelkit
