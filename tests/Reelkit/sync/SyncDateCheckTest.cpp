/*
 * Checks two helpers that work on paths: one reads dates out of folder names and compares them
 * across the paths of a slot, the other proposes the reference's folder on other volumes. The
 * mount roots are passed in as data, so macOS and Linux layouts are both checked on whichever
 * platform runs the tests. No test here creates a folder, so the expected results must not depend
 * on what is mounted. Most checks are tables of cases, with the path or case name printed on
 * failure.
 */
#include <gtest/gtest.h>

#include "platform/VolumePaths.h"
#include "sync/SyncAutoLoad.h"
#include "sync/SyncDateCheck.h"

namespace reelkit {
namespace {

const VolumePaths macRoots({"/Volumes"});
const VolumePaths linuxRoots({"/media/dit", "/run/media/dit", "/mnt"});

// The token is read from the end of the last folder name and must come to exactly eight digits,
// with single dashes allowed between groups: 2024-01-15 gives 20240115, 2024-1-15 has only seven
// digits. The digits keep their order and need not form a date, so 15-01-2024 gives 15012024 and
// 12345678 passes.
TEST(SyncDateCheckTest, DateTokens) {
    const struct {
        const char* path;
        std::optional<std::string> token;
    } cases[] = {
        {"/Volumes/Day_20240115", "20240115"},
        {"/media/dit/A001C003_240115", std::nullopt},
        {"/mnt/Shoot 2024-01-15", "20240115"},
        {"/Volumes/RAID/15-01-2024", "15012024"},
        {"A001-2024-01-15", std::nullopt},
        {"123456789", std::nullopt},
        {"CARD_12345678", "12345678"},
        {"  /media/dit/Day_20240115/ \n", "20240115"},
        {"/Volumes/Shoot 2024-1-15", std::nullopt},
        {"/Volumes/--2024-01-15", "20240115"},
        {"/Volumes/2024-01-15-", std::nullopt},
        {"2024--01-15", std::nullopt},
        {"/", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SyncDateCheck::extractDateToken(c.path), c.token) << c.path;
}

// A dated folder is normally shown by its parent's name, so RAID_A/20240115 gives RAID_A. Directly
// below a mount root the folder is itself the volume and keeps its own name, as does one with no
// named parent, such as /Day_20240115.
TEST(SyncDateCheckTest, DisplayNamesCountMountRootsAsVolumes) {
    const struct {
        const char* path;
        const VolumePaths* roots;
        const char* name;
    } cases[] = {
        {"/Volumes/RAID_A/20240115", &macRoots, "RAID_A"},
        {"/Volumes/CARD_20240115", &macRoots, "CARD_20240115"},
        {"/media/dit/RAID_A/20240115", &linuxRoots, "RAID_A"},
        {"/media/dit/CARD_20240115", &linuxRoots, "CARD_20240115"},
        {"/media/dit/CARD_20240115/", &linuxRoots, "CARD_20240115"},
        {"/mnt/CARD_20240115", &linuxRoots, "CARD_20240115"},
        {"/home/dit/Day_20240115", &linuxRoots, "dit"},
        {"/Day_20240115", &linuxRoots, "Day_20240115"},
        {"Day_20240115", &linuxRoots, "Day_20240115"},
    };
    for (const auto& c : cases) EXPECT_EQ(SyncDateCheck::displayName(c.path, *c.roots), c.name) << c.path;
}

// Paths without a date token leave no entry, so A001 and x drop out and a single date remains.
TEST(SyncDateCheckTest, EvaluatesASlot) {
    const auto agree = SyncDateCheck::evaluate({"/media/dit/A001", "/media/dit/RAID/Day_20240115", "/mnt/x"},
                                               linuxRoots);
    EXPECT_EQ(agree.distinctDates, std::vector<std::string>{"20240115"});
    EXPECT_TRUE(SyncDateCheck::evaluate({"/a", "/b"}, linuxRoots).entries.empty());

    const auto differ = SyncDateCheck::evaluate(
        {"/media/dit/CARD_20240116", "/media/dit/RAID_A/20240115", " /media/dit/RAID_B/20240116/ "}, linuxRoots);
    // Dates come out sorted and without repeats although 20240116 was met first; the summary below
    // keeps the order of the paths and repeats the date.
    EXPECT_EQ(differ.distinctDates, (std::vector<std::string>{"20240115", "20240116"}));
    EXPECT_EQ(SyncDateCheck::summary(differ), "CARD_20240116: 20240116, RAID_A: 20240115, RAID_B: 20240116");
    EXPECT_EQ(SyncDateCheck::summary({}), "");
}

// The reference comes first, trimmed but otherwise as typed, then the other volumes with its
// subpath joined on. A reference outside the mount roots has no such subpath, so its last folder
// name is used: /home/dit/Videos/Day01 gives /media/dit/RAID_A/Day01.
TEST(SyncAutoLoadTest, FillsTheSameFolderOnEveryDrive) {
    using Paths = std::vector<std::string>;
    const struct {
        const char* name;
        const VolumePaths* roots;
        const char* reference;
        Paths volumes;
        // Counts the reference too: 2 leaves the reference and one more drive, 0 leaves nothing.
        int maxCount;
        Paths result;
    } cases[] = {
        {"volumes", &macRoots, "/Volumes/RAID_A/Job/Day01", {"/Volumes/RAID_A", "/Volumes/RAID_B", "/Volumes/SHUTTLE"},
         8, {"/Volumes/RAID_A/Job/Day01", "/Volumes/RAID_B/Job/Day01", "/Volumes/SHUTTLE/Job/Day01"}},
        {"media", &linuxRoots, "/media/dit/RAID_A/Job/Day01",
         {"/media/dit/RAID_A/", "/media/dit/RAID_B", "/run/media/dit/SHUTTLE"}, 8,
         {"/media/dit/RAID_A/Job/Day01", "/media/dit/RAID_B/Job/Day01", "/run/media/dit/SHUTTLE/Job/Day01"}},
        {"cut", &macRoots, "/Volumes/RAID_A/Job/Day01", {"/Volumes/RAID_A", "/Volumes/RAID_B", "/Volumes/SHUTTLE"},
         2, {"/Volumes/RAID_A/Job/Day01", "/Volumes/RAID_B/Job/Day01"}},
        {"a volume root itself", &linuxRoots, "/media/dit/RAID_A", {"/media/dit/RAID_B"}, 8, {}},
        {"home folder", &linuxRoots, "/home/dit/Videos/Day01", {"/media/dit/RAID_A", "/media/dit/RAID_B"}, 8,
         {"/home/dit/Videos/Day01", "/media/dit/RAID_A/Day01", "/media/dit/RAID_B/Day01"}},
        {"listed twice", &linuxRoots, " /media/dit/RAID_A/./Job/Day01/ ",
         {"/media/dit/RAID_B", "/media/dit/RAID_B/"}, 8, {"/media/dit/RAID_A/./Job/Day01/", "/media/dit/RAID_B/Job/Day01"}},
        {"empty reference", &linuxRoots, "  ", {"/media/dit/RAID_B"}, 8, {}},
        {"no room", &linuxRoots, "/media/dit/RAID_A/Day01", {"/media/dit/RAID_B"}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncAutoLoad::fill(c.reference, c.volumes, c.maxCount, *c.roots), c.result) << c.name;

    EXPECT_EQ(SyncAutoLoad::volumeRoot("/media/dit/RAID/Shoot/Day01", linuxRoots), "/media/dit/RAID");
    EXPECT_EQ(SyncAutoLoad::volumeRoot("/Volumes/RAID", macRoots), "/Volumes/RAID");
    EXPECT_FALSE(SyncAutoLoad::volumeRoot("/Volumes/", macRoots));
    // A root must match whole path components, not just the leading text.
    EXPECT_FALSE(SyncAutoLoad::volumeRoot("/VolumesX/RAID", macRoots));
    EXPECT_EQ(SyncAutoLoad::subpathBelowVolume("/mnt/RAID/a/../Job", linuxRoots), "Job");
    EXPECT_EQ(SyncAutoLoad::targetFolder(" /media/dit/RAID/Day01/ "), "Day01");
    EXPECT_FALSE(SyncAutoLoad::targetFolder("/"));
    EXPECT_FALSE(SyncAutoLoad::targetFolder(" \n"));
}

} // namespace
} // namespace reelkit
