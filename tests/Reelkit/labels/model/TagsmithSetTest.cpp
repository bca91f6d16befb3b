/*
 * Checks how a set of drives is ordered, numbered, described and filtered. Each test fills its own
 * set in memory and compares the names or text that the set's queries return. Two orderings run
 * through the tests: plain order sorts by each drive's order value, while deliverable order sorts
 * by role first, and derived numbers follow the second.
 */
#include <gtest/gtest.h>

#include "LabelTestSupport.h"
#include "labels/model/TagsmithSet.h"

namespace reelkit {
namespace {

using test::makeDrive;
using test::namesOf;
using Names = std::vector<std::string>;

// No drive is given an order here, so ties decide the result. The sort must be stable, or C2 could
// come out before C1.
TEST(TagsmithSetTest, EqualOrdersKeepTheOrderDrivesWereAdded) {
    TagsmithSet set;
    set.drives = {makeDrive("C1", Copy::clone), makeDrive("M1", Copy::master),
                  makeDrive("C2", Copy::clone), makeDrive("M2", Copy::master)};
    EXPECT_EQ(namesOf(set.orderedDrives(Copy::clone)), (Names{"C1", "C2"}));
    EXPECT_EQ(namesOf(set.orderedDrives(Copy::master)), (Names{"M1", "M2"}));
    EXPECT_EQ(namesOf(set.orderedDrives()), (Names{"C1", "M1", "C2", "M2"}));
    EXPECT_EQ(namesOf(set.orderedDeliverableDrives()), (Names{"M1", "M2", "C1", "C2"}));
}

TEST(TagsmithSetTest, RolesComeBeforeOrdersOnlyInDeliverableOrder) {
    TagsmithSet set;
    // The shuttle has the lower order, 1 against 5, so the two lists must disagree: the role wins
    // in deliverable order, the number in plain order.
    set.drives = {makeDrive("S", Copy::shuttle, 1), makeDrive("M", Copy::master, 5)};
    EXPECT_EQ(namesOf(set.orderedDeliverableDrives()), (Names{"M", "S"}));
    EXPECT_EQ(namesOf(set.orderedDrives()), (Names{"S", "M"}));
    EXPECT_EQ(namesOf(set.orderedDrives(Copy::shuttle)), (Names{"S"}));
    EXPECT_TRUE(set.orderedDrives(Copy::vfx).empty());
}

TEST(TagsmithSetTest, LowerOrderFirstWithinARoleAndUnassignedDrivesStillListed) {
    TagsmithSet set;
    // Order 0 sorts ahead of 1 and 3, so U leads by its number; the unassigned flag neither hides
    // nor moves it.
    auto unassigned = makeDrive("U", Copy::master, 0);
    unassigned.copyUnassigned = true;
    set.drives = {makeDrive("M3", Copy::master, 3), makeDrive("M1", Copy::master, 1), unassigned};
    EXPECT_EQ(namesOf(set.orderedDrives(Copy::master)), (Names{"U", "M1", "M3"}));
}

TEST(TagsmithSetTest, DerivedInfoNumbersInDeliverableOrder) {
    TagsmithSet set;
    set.drives = {makeDrive("V", Copy::vfx), makeDrive("M1", Copy::master),
                  makeDrive("M2", Copy::master)};
    // V is stored first, but deliverable order is M1, M2, V, which makes it 3 of 3.
    const auto info = set.derivedDriveInfo(set.drives[0].id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->number, 3);
    EXPECT_EQ(info->total, 3);
    EXPECT_EQ(set.derivedDriveInfo(set.drives[2].id)->number, 2);
    EXPECT_FALSE(set.derivedDriveInfo(Uuid::random()));
}

TEST(TagsmithSetTest, RoleDefaultContentFollowsTheProject) {
    TagsmithSet set;
    set.project.includesOCNByDefault = true;
    set.project.dailiesCodecs = {"DNxHD 36"};
    set.drives = {makeDrive("S", Copy::shuttle), makeDrive("V", Copy::vfx),
                  makeDrive("M", Copy::master)};
    // A shuttle never carries camera originals by default; vfx has no sound.
    EXPECT_EQ(set.derivedDriveInfo(set.drives[0].id)->contentLine, "DAILIES: DNxHD 36");
    EXPECT_EQ(set.derivedDriveInfo(set.drives[1].id)->contentLine, "OCN \u00B7 DNxHD 36");
    EXPECT_EQ(set.derivedDriveInfo(set.drives[2].id)->contentLine,
              "OCN \u00B7 DNxHD 36 \u00B7 AUDIO");

    // An override replaces the role's default instead of adding to it: this shuttle loses its
    // dailies and gains camera originals and sound.
    set.drives[0].contentOverride = ContentSpec{true, false, true};
    EXPECT_EQ(set.derivedDriveInfo(set.drives[0].id)->contentLine, "OCN \u00B7 AUDIO");
}

TEST(TagsmithSetTest, RoleTermsAreTrimmedAndUpperCased) {
    struct Case {
        std::string stored;
        std::string printed;
    };
    // Trimming covers Unicode spaces and separators as well as ASCII ones, and a term left blank
    // falls back to the role's own word.
    const std::vector<Case> cases = {
        {"  house master \n", "HOUSE MASTER"},
        {"\u3000Kopie\u2028", "KOPIE"},
        {"   ", "MASTER"},
        {"\n", "MASTER"},
        {"", "MASTER"},
    };
    for (const auto& c : cases) {
        TagsmithSet set;
        set.roleLabels["master"] = c.stored;
        EXPECT_EQ(set.roleLabel(Copy::master), c.printed) << "stored: " << c.stored;
        EXPECT_EQ(set.roleLabel(Copy::clone), "CLONE");
    }
}

TEST(TagsmithSetTest, BoxRowsNumberDrivesAndSkipATermTheNameHolds) {
    TagsmithSet set;
    set.roleLabels["clone"] = "backup";
    set.drives = {makeDrive("A001", Copy::master, 2), makeDrive("A001 Master", Copy::master, 3),
                  makeDrive("b002", Copy::clone), makeDrive("Backup 7", Copy::clone, 1)};
    // Numbers restart within a role. The second name already holds the term, whatever its letter
    // case, so the term is not added again.
    EXPECT_EQ(set.driveListRows(Copy::master),
              (Names{"1.  A001   MASTER", "2.  A001 Master"}));
    EXPECT_EQ(set.driveListRows(Copy::clone), (Names{"1.  b002   BACKUP", "2.  Backup 7"}));
    EXPECT_EQ(set.driveListRows().size(), 4u);
    EXPECT_EQ(set.driveListRows()[0], "1.  b002   BACKUP");
}

TEST(TagsmithSetTest, AssignedOnlyDropsUnassignedDrivesAndKeepsTheRest) {
    TagsmithSet set;
    set.boxName = "Shipment 4";
    set.driveLabelCopies = 3;
    set.redElements = {TagsmithElement::boxRows};
    auto first = makeDrive("U1", Copy::master);
    first.copyUnassigned = true;
    auto kept = makeDrive("K", Copy::clone);
    auto second = makeDrive("U2", Copy::vfx);
    second.copyUnassigned = true;
    set.drives = {first, kept, second};

    auto assigned = set.assignedOnly();
    EXPECT_EQ(namesOf(assigned.drives), (Names{"K"}));
    // Putting the full drive list back must make the sets equal, which shows that the other
    // compared fields were carried over.
    assigned.drives = set.drives;
    EXPECT_EQ(assigned, set);

    set.drives = {first, second};
    EXPECT_TRUE(set.assignedOnly().drives.empty());
}

} // namespace
} // namespace reelkit
