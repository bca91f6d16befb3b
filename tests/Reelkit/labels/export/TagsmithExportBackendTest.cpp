#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "labels/export/TagsmithExportBackend.h"
#include "labels/model/TagsmithLayoutError.h"
#include "platform/AtomicFile.h"

namespace reelkit {
namespace {

using test::namesIn;
using test::TempDir;

TagsmithSet setOf(std::size_t drives, std::int64_t copies) {
    TagsmithSet set;
    set.project.name = "Nightfall";
    for (std::size_t i = 0; i < drives; ++i) {
        Drive drive;
        drive.id = Uuid::random();
        drive.name = fmt::format("A{:03}", i + 1);
        drive.order = static_cast<std::int64_t>(i);
        set.drives.push_back(drive);
    }
    set.driveLabelCopies = copies;
    set.printBoxLabels = false;
    return set;
}

TEST(TagsmithExportBackendTest, TwoDrivesWithTwoCopiesGiveTwelveNumberedFiles) {
    TempDir dir;
    const auto folder = dir / "export" / "day 1";
    const auto result =
        TagsmithExportBackend{}.exportSet(setOf(2, 2), folder, MediaProfiles::tze24mm());
    EXPECT_EQ(result.directory, folder);
    ASSERT_EQ(result.labels.size(), 4u);
    EXPECT_EQ(result.labels[3].fileStem, "drive-2-master-a002-copy2");
    const std::vector<std::string> expected = {
        "01-drive-1-master-a001-copy1.1bit.png", "01-drive-1-master-a001-copy1.pdf",
        "01-drive-1-master-a001-copy1.png",      "02-drive-1-master-a001-copy2.1bit.png",
        "02-drive-1-master-a001-copy2.pdf",      "02-drive-1-master-a001-copy2.png",
        "03-drive-2-master-a002-copy1.1bit.png", "03-drive-2-master-a002-copy1.pdf",
        "03-drive-2-master-a002-copy1.png",      "04-drive-2-master-a002-copy2.1bit.png",
        "04-drive-2-master-a002-copy2.pdf",      "04-drive-2-master-a002-copy2.png"};
    EXPECT_EQ(namesIn(folder), expected);
    ASSERT_EQ(result.writtenFiles.size(), 12u);
    EXPECT_EQ(result.writtenFiles[0], folder / "01-drive-1-master-a001-copy1.png");
    EXPECT_EQ(result.writtenFiles[1], folder / "01-drive-1-master-a001-copy1.pdf");
    EXPECT_EQ(result.writtenFiles[2], folder / "01-drive-1-master-a001-copy1.1bit.png");
    EXPECT_TRUE(test::readText(result.writtenFiles[1]).starts_with("%PDF-"));

    // Again into the same folder: the same names, replaced.
    TagsmithExportBackend{}.exportSet(setOf(2, 2), folder, MediaProfiles::tze24mm());
    EXPECT_EQ(namesIn(folder), expected);
}

TEST(TagsmithExportBackendTest, TheHundredthLabelIsNumbered100) {
    TempDir dir;
    const auto result =
        TagsmithExportBackend{}.exportSet(setOf(10, 10), dir.path(), MediaProfiles::tze24mm());
    ASSERT_EQ(result.writtenFiles.size(), 300u);
    EXPECT_EQ(result.writtenFiles[3 * 98].filename(), "99-drive-10-master-a010-copy9.png");
    EXPECT_EQ(result.writtenFiles[3 * 99].filename(), "100-drive-10-master-a010-copy10.png");
}

TEST(TagsmithExportBackendTest, ALabelWithARedPlaneStillWritesThreeFiles) {
    TempDir dir;
    auto set = setOf(1, 1);
    set.redElements = {TagsmithElement::driveName};
    const auto result = TagsmithExportBackend{}.exportSet(set, dir.path(), MediaProfiles::dk29mm());
    EXPECT_EQ(result.writtenFiles.size(), 3u);
    EXPECT_EQ(namesIn(dir.path()).size(), 3u);
}

TEST(TagsmithExportBackendTest, ALayoutFailureCreatesNoFolder) {
    TempDir dir;
    auto set = setOf(1, 1);
    set.drives[0].name = std::string(5000, 'W'); // far wider than any bitmap may be
    const auto folder = dir / "never";
    EXPECT_THROW(TagsmithExportBackend{}.exportSet(set, folder, MediaProfiles::tze24mm()),
                 TagsmithLayoutError);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(TagsmithExportBackendTest, AFolderThatCannotBeMadeFailsWithAFileError) {
    TempDir dir;
    const auto blocker = dir.write("file", "x");
    EXPECT_THROW(TagsmithExportBackend{}.exportSet(setOf(1, 1), blocker / "sub",
                                                   MediaProfiles::tze24mm()),
                 FileError);
}

} // namespace
} // namespace reelkit
