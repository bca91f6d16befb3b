/*
 * Covers how a path is traced to the volume it lies on. The mount table is parsed from fixed text
 * and searched for the deepest mount holding a path, and a device number is turned into a file
 * system's identifier through a folder of links. The folder rules for volumes are tested apart
 * from the machine, with a predicate in place of the real file system. The live table and the
 * device test do read the running system, and the latter is skipped when /dev offers no block
 * device.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/MountTable.h"
#include "platform/VolumePaths.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

// Seven lines, one of them malformed. The doubled backslash puts a literal \040 in the text, the
// octal form in which the kernel writes a blank inside a name.
constexpr const char* mountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "35 22 0:30 / /proc rw,nosuid - proc proc rw\n"
    "61 22 8:17 / /media/dit/A001\\040CARD rw,nosuid,nodev shared:40 - exfat /dev/sdb1 rw,uid=1000\n"
    "62 22 8:33 / /media/dit/RAID ro,relatime - ext4 /dev/sdc1 rw\n"
    "70 22 0:55 /exports /mnt/share rw - nfs4 server:/exports rw,vers=4.2\n"
    "garbage line\n"
    "71 22 0:56 / /mnt/fuse rw - fuse.sshfs user@host: rw\n";

TEST(MountTableTest, ParsesFieldsAndUnescapesNames) {
    const auto table = MountTable::parse(mountinfo);
    // Six of seven lines remain: the malformed one is dropped without ending the parse, so the
    // line after it becomes entry 5. The size is asserted because the indexing below relies on it.
    ASSERT_EQ(table.entries().size(), 6u);
    const auto& card = table.entries()[2];
    EXPECT_EQ(card.mountId, 61);
    EXPECT_EQ(card.deviceMajor, 8u);
    EXPECT_EQ(card.deviceMinor, 17u);
    EXPECT_EQ(card.mountPoint, "/media/dit/A001 CARD");
    EXPECT_EQ(card.fsType, "exfat");
    EXPECT_EQ(card.source, "/dev/sdb1");
    EXPECT_FALSE(card.readOnly());
    // This line says ro among the mount's own options but rw among those of the file system after
    // the dash; ro in the first place is enough.
    EXPECT_TRUE(table.entries()[3].readOnly());
    EXPECT_EQ(table.entries()[4].root, "/exports");
    EXPECT_EQ(table.entries()[5].fsType, "fuse.sshfs");
}

TEST(MountTableTest, MountContainingPicksTheDeepestMountByWholeComponents) {
    const auto table = MountTable::parse(mountinfo);
    const struct {
        const char* path;
        const char* mountPoint;
    } cases[] = {
        {"/media/dit/A001 CARD/DCIM/100", "/media/dit/A001 CARD"},
        {"/media/dit/A001 CARD", "/media/dit/A001 CARD"},
        {"/media/dit/A001 CARDX", "/"}, // a longer name is not inside the card
        {"/media/dit/RAID/day1", "/media/dit/RAID"},
        {"/home/dit", "/"},
    };
    for (const auto& c : cases) {
        const auto entry = table.mountContaining(c.path);
        ASSERT_TRUE(entry) << c.path;
        EXPECT_EQ(entry->mountPoint, c.mountPoint) << c.path;
    }
    // An empty table has no "/" entry to fall back on, so the search yields nothing.
    EXPECT_FALSE(MountTable().mountContaining("/x"));
}

TEST(MountTableTest, TheLiveTableHasARoot) {
    const auto table = MountTable::current();
    ASSERT_FALSE(table.entries().empty());
    EXPECT_TRUE(table.mountContaining("/"));
    // A table that cannot be opened counts as empty and does not throw.
    EXPECT_TRUE(MountTable::current("/no/such/file").entries().empty());
}

TEST(MountTableTest, AFileSystemUuidIsTheDeviceLinkLeadingToItsBlockDevice) {
    // A block device of this machine stands for the card's partition.
    std::filesystem::path device;
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        struct stat info {};
        // stat follows links, so a link in /dev that leads to a block device serves as well. An
        // entry that cannot be examined is passed over.
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
            device = entry.path();
            break;
        }
    }
    if (device.empty()) GTEST_SKIP() << "no block device in /dev to name";
    struct stat info {};
    ASSERT_EQ(::stat(device.c_str(), &info), 0);

    test::TempDir dir;
    const auto links = dir.makeDir("by-uuid");
    // A decoy beside the real link: a lookup that took whichever link it met first could answer
    // 0000-NULL.
    std::filesystem::create_symlink("/dev/null", links / "0000-NULL");
    std::filesystem::create_symlink(device, links / "A1B2-C3D4");
    EXPECT_EQ(fileSystemUuid(info.st_rdev, links), "A1B2-C3D4");
    // Another device, a character device, a missing folder, no device.
    EXPECT_FALSE(fileSystemUuid(info.st_rdev + 1, links));
    // The decoy leads to this very device number, so a match by number alone would succeed. The
    // empty answer shows that the link's target must also be a block device.
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_FALSE(fileSystemUuid(null.st_rdev, links));
    EXPECT_FALSE(fileSystemUuid(info.st_rdev, dir / "absent"));
    EXPECT_FALSE(fileSystemUuid(0, links));
}

TEST(VolumePathsTest, RootsFollowWhatExists) {
    // These predicates answer whether a folder exists, which makes the outcome independent of the
    // machine. Where /Volumes exists it is the sole root; otherwise the per-user folders and /mnt
    // are used.
    const auto none = [](const std::filesystem::path&) { return false; };
    const auto volumes = [](const std::filesystem::path& p) { return p == "/Volumes"; };
    EXPECT_EQ(VolumePaths::forUser("dit", volumes).roots(),
              std::vector<std::filesystem::path>{"/Volumes"});
    EXPECT_EQ(VolumePaths::forUser("dit", none).roots(),
              (std::vector<std::filesystem::path>{"/media/dit", "/run/media/dit", "/mnt"}));
    // Without a user name the two per-user folders drop out and /mnt remains.
    EXPECT_EQ(VolumePaths::forUser("", none).roots(), std::vector<std::filesystem::path>{"/mnt"});
    // As messages name them.
    EXPECT_EQ(VolumePaths::forUser("dit", volumes).describe(), "/Volumes");
    EXPECT_EQ(VolumePaths::forUser("dit", none).describe(), "/media/dit, /run/media/dit or /mnt");
    EXPECT_EQ(VolumePaths({"/media/dit", "/mnt"}).describe(), "/media/dit or /mnt");
}

TEST(VolumePathsTest, VolumeFolderIsTheRootsDirectChild) {
    // The answer is the root plus one further component, however deep the path goes. A root itself
    // has no such component, and /media/ditto merely shares letters with /media/dit, so both give
    // nothing.
    const VolumePaths paths({"/media/dit", "/mnt"});
    const struct {
        const char* path;
        std::optional<std::filesystem::path> volume;
    } cases[] = {
        {"/media/dit/CARD/DCIM/100", "/media/dit/CARD"},
        {"/media/dit/CARD", "/media/dit/CARD"},
        {"/media/dit/CARD/", "/media/dit/CARD"},
        {"/media/dit", std::nullopt},
        {"/media/ditto/CARD", std::nullopt},
        {"/home/dit/CARD", std::nullopt},
        {"/mnt/share/x", "/mnt/share"},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(paths.volumeFolder(c.path), c.volume) << c.path;
    EXPECT_TRUE(paths.isRoot("/media/dit/"));
    EXPECT_FALSE(paths.isRoot("/media/dit/CARD"));
}

} // namespace
} // namespace reelkit
