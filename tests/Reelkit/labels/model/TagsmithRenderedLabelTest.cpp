/*
 * Checks that label kinds, fit statuses and whole rendered labels behave as plain values, and that
 * layout errors carry fixed sentences. Two values built separately are equal when they are the
 * same case with the same contents, so tests can compare them directly. Strategy names and error
 * texts are pinned literally because they leave the program as text.
 */
#include <gtest/gtest.h>

#include "labels/model/TagsmithLayoutError.h"
#include "labels/model/TagsmithRenderedLabel.h"

namespace reelkit {
namespace {

TEST(TagsmithRenderedLabelTest, KindsAreEqualByCaseAndValues) {
    const auto drive = Uuid::random();
    struct Case {
        TagsmithLabelKind a, b;
        bool equal;
    };
    // The unequal box rows change one value at a time, first the copy, then the page, then the
    // total, so each has to take part in the comparison.
    const std::vector<Case> cases = {
        {TagsmithLabelKind::drive(drive), TagsmithLabelKind::drive(drive), true},
        {TagsmithLabelKind::drive(drive), TagsmithLabelKind::drive(Uuid::random()), false},
        {TagsmithLabelKind::box(Copy::master, 1, 2), TagsmithLabelKind::box(Copy::clone, 1, 2),
         false},
        {TagsmithLabelKind::box(Copy::master, 1, 2), TagsmithLabelKind::box(Copy::master, 1, 2),
         true},
        {TagsmithLabelKind::box(Copy::master, 1, 2), TagsmithLabelKind::box(Copy::master, 2, 2),
         false},
        {TagsmithLabelKind::box(Copy::master, 1, 2), TagsmithLabelKind::box(Copy::master, 1, 3),
         false},
        {TagsmithLabelKind::warning(), TagsmithLabelKind::warning(), true},
        {TagsmithLabelKind::warning(), TagsmithLabelKind::box(Copy::master, 1, 1), false},
    };
    // Compares the result of == with the expected flag, so equal and unequal pairs share one
    // table. The index names the failing row.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    EXPECT_EQ(TagsmithLabelKind::drive(drive).driveId(), drive);
    EXPECT_FALSE(TagsmithLabelKind::warning().driveId());
    EXPECT_EQ(TagsmithLabelKind::box(Copy::vfx, 2, 3).boxPage()->totalPages, 3);
}

TEST(TagsmithRenderedLabelTest, CopiesDifferOnlyInTitleAndStem) {
    TagsmithRenderedLabel label;
    label.descriptor = {TagsmithLabelKind::drive(Uuid::random()), "A001 MASTER",
                        "drive-01-a001-master"};
    label.media = MediaProfiles::tze24mm();
    label.widthDots = 420;
    label.heightDots = 128;
    label.pngData = {1, 2, 3};
    label.pdfData = {4};
    label.monochromePNGData = {5};
    label.fit = {TagsmithFitStatus::fits(), 128, 128, {}};

    auto copy = label;
    EXPECT_EQ(copy, label);
    copy.descriptor.title = "A001 MASTER (copy 2)";
    copy.descriptor.fileStem = "drive-01-a001-master-copy2";
    EXPECT_NE(copy, label);
    // The id changes with title and file stem although the kind, and with it the drive, is the
    // same in both labels.
    EXPECT_NE(copy.id(), label.id());
    EXPECT_EQ(copy.pngData, label.pngData);
    // Putting the descriptor back restores equality, which proves that nothing else had changed.
    copy.descriptor = label.descriptor;
    EXPECT_EQ(copy, label);
    // A red plane that is present but empty still differs from having none.
    copy.redPlanePNGData = std::vector<std::uint8_t>{};
    EXPECT_NE(copy, label);
}

TEST(TagsmithRenderedLabelTest, FitStatusAndStrategies) {
    EXPECT_EQ(TagsmithFitStatus::degraded(TagsmithBoxListStrategy::compact),
              TagsmithFitStatus::degraded(TagsmithBoxListStrategy::compact));
    EXPECT_NE(TagsmithFitStatus::degraded(TagsmithBoxListStrategy::compact),
              TagsmithFitStatus::degraded(TagsmithBoxListStrategy::twoColumn));
    EXPECT_NE(TagsmithFitStatus::continuation(1, 2), TagsmithFitStatus::continuation(2, 2));
    // Page 1 of 1 is still a continuation and not the same as a plain fit: the case is compared as
    // well as the numbers.
    EXPECT_NE(TagsmithFitStatus::fits(), TagsmithFitStatus::continuation(1, 1));
    for (auto strategy : allTagsmithBoxListStrategies)
        EXPECT_EQ(tagsmithBoxListStrategyFromString(toString(strategy)), strategy);
    // The loop would still pass if both directions changed their spelling together, so one name is
    // fixed literally.
    EXPECT_EQ(toString(TagsmithBoxListStrategy::twoColumn), "twoColumn");
}

TEST(TagsmithLayoutErrorTest, SentencesWriteTheDriveInUpperCase) {
    // Given in lower case, so the capitals in the sentences must come from writing the id.
    const auto id = *Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // what() returns a C string: EXPECT_STREQ compares the text, where EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(TagsmithLayoutError::missingDrive(id).what(),
                 "Could not find drive E621E1F8-C36C-495A-93FC-0C247A3E6E5F.");
    EXPECT_STREQ(TagsmithLayoutError::missingDerivedInfo(id).what(),
                 "Could not derive label info for drive E621E1F8-C36C-495A-93FC-0C247A3E6E5F.");
    // The given sentence becomes the message unchanged, so callers must pass a complete one.
    const auto drawing = TagsmithLayoutError::drawingFailed("Could not encode the label image.");
    EXPECT_STREQ(drawing.what(), "Could not encode the label image.");
    EXPECT_EQ(drawing.kind(), TagsmithLayoutError::Kind::drawingFailed);
    EXPECT_EQ(TagsmithLayoutError::missingDrive(id).driveId(), id);
}

} // namespace
} // namespace reelkit
