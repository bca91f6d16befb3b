#include "labels/volumes/TagsmithMountedVolume.h"

#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

namespace reelkit {
namespace {

// Recorded from a laptop with cards, a share and an sshfs mount, trimmed.
constexpr const char* mountinfo =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "30 22 0:25 / /media/dit/ram rw shared:20 - tmpfs tmpfs rw\n"
    "40 22 8:17 / /media/dit/A rw,nosuid,nodev shared:30 - exfat /dev/sdb1 rw\n"
    "41 22 8:33 / /media/dit/b rw,nosuid,nodev shared:31 - vfat /dev/sdc1 rw\n"
    "42 22 8:49 / /media/dit/a rw,nosuid,nodev shared:32 - exfat /dev/sdd1 rw\n"
    "43 22 8:65 / /media/dit/My\\040Card rw shared:33 - exfat /dev/sde1 rw\n"
    "44 22 8:81 / /media/dit/\\040\\040 rw shared:34 - exfat /dev/sdf1 rw\n"
    "45 22 0:55 / /media/dit/share rw shared:35 - cifs //nas/share rw\n"
    "46 22 0:56 / /media/dit/remote rw shared:36 - fuse.sshfs host:/ rw\n"
    "47 22 8:97 / /media/dit/sub/deep rw shared:37 - ext4 /dev/sdg1 rw\n"
    "48 22 8:113 / /mnt rw shared:38 - ext4 /dev/sdh1 rw\n"
    "49 22 8:129 / /media/dit/twice rw shared:39 - ext4 /dev/sdi1 rw\n"
    "50 49 8:145 / /media/dit/twice rw shared:40 - exfat /dev/sdj1 rw\n"
    "51 22 8:161 / /media/dit/nolabel rw shared:41 - exfat /dev/sdk1 rw\n";

struct Fixture {
    std::map<unsigned, TagsmithUdevFacts> udev;
    std::vector<std::string> statted;

    TagsmithUdevVolumeProvider provider() {
        return TagsmithUdevVolumeProvider({
            [] { return MountTable::parse(mountinfo); },
            [] { return VolumePaths({"/media/dit", "/mnt"}); },
            [this](unsigned major, unsigned minor) -> std::optional<TagsmithUdevFacts> {
                EXPECT_EQ(major, 8u);
                if (auto it = udev.find(minor); it != udev.end())
                    return it->second;
                return std::nullopt;
            },
            [this](const std::filesystem::path& path) -> std::optional<std::int64_t> {
                statted.push_back(path.string());
                if (path == "/media/dit/b")
                    return std::nullopt;
                return 1000 + static_cast<std::int64_t>(statted.size());
            },
        });
    }
};

TEST(TagsmithUdevVolumeProvider, ListsVolumesUnderTheRootsWithUdevFacts) {
    Fixture fixture;
    fixture.udev[17] = {.label = "A", .deviceSerial = "SER-A", .fileSystemUUID = "1111"};
    fixture.udev[33] = {.label = "  ", .sizeBytes = 64'000'000'000, .deviceSerial = "",
                        .partitionUUID = "PART-B", .fileSystemUUID = "FS-B"};
    fixture.udev[49] = {.label = "a", .fileSystemUUID = "FS-a"};
    fixture.udev[81] = {.label = " \t"};
    fixture.udev[145] = {.label = "Second"};
    fixture.udev[161] = {};
    auto provider = fixture.provider();
    const auto volumes = provider.mountedVolumes();

    std::vector<std::string> names;
    for (const auto& volume : volumes)
        names.push_back(volume.name);
    // "/", pseudo file systems, nested mounts, the root itself and blank names
    // are left out; A before a because it was mounted first.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "My Card", "nolabel", "remote",
                                               "Second", "share"}));

    auto find = [&](const std::string& name) {
        return *std::find_if(volumes.begin(), volumes.end(),
                             [&](const auto& v) { return v.name == name; });
    };
    EXPECT_EQ(find("A"), (TagsmithMountedVolume{"A", "/media/dit/A", find("A").capacityBytes,
                                                "SER-A", "udev"}));
    ASSERT_TRUE(find("A").capacityBytes);
    // A blank udev label keeps the folder name; statvfs failing falls back to
    // the device size; an empty serial gives way to the partition UUID.
    EXPECT_EQ(find("b"), (TagsmithMountedVolume{"b", "/media/dit/b", 64'000'000'000, "PART-B", "udev"}));
    EXPECT_EQ(find("My Card").sourceDescription, "mountinfo");
    EXPECT_EQ(find("My Card").path, "/media/dit/My Card");
    EXPECT_FALSE(find("My Card").serial);
    EXPECT_EQ(find("Second").path, "/media/dit/twice");
    EXPECT_EQ(find("nolabel").sourceDescription, "udev");

    // Shares and FUSE mounts are never asked for their size.
    for (const auto& path : fixture.statted) {
        EXPECT_NE(path, "/media/dit/share");
        EXPECT_NE(path, "/media/dit/remote");
    }
    EXPECT_FALSE(find("share").capacityBytes);
    EXPECT_EQ(find("share").sourceDescription, "mountinfo");
}

TEST(TagsmithUdevVolumeProvider, FileSystemKinds) {
    for (const char* type : {"proc", "sysfs", "tmpfs", "cgroup2", "overlay", "squashfs"})
        EXPECT_TRUE(TagsmithUdevVolumeProvider::isPseudoFileSystem(type)) << type;
    for (const char* type : {"ext4", "exfat", "vfat", "ntfs3", "cifs", "fuse.sshfs"})
        EXPECT_FALSE(TagsmithUdevVolumeProvider::isPseudoFileSystem(type)) << type;
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "fuse.rclone", "fuseblk"})
        EXPECT_TRUE(TagsmithUdevVolumeProvider::mayHang(type)) << type;
    for (const char* type : {"ext4", "exfat", "vfat", "ntfs3", "btrfs"})
        EXPECT_FALSE(TagsmithUdevVolumeProvider::mayHang(type)) << type;
}

TEST(TagsmithUdevVolumeProvider, ThisMachineReadsWithoutError) {
    TagsmithUdevVolumeProvider provider;
    for (const auto& volume : provider.mountedVolumes()) {
        EXPECT_FALSE(volume.name.empty());
        EXPECT_NE(volume.path, "/");
        EXPECT_TRUE(volume.sourceDescription == "udev" || volume.sourceDescription == "mountinfo");
    }
    // Device numbers without a device give no facts rather than an error.
    EXPECT_FALSE(TagsmithUdevVolumeProvider::udevFacts(0, 0));
    EXPECT_FALSE(TagsmithUdevVolumeProvider::statvfsCapacity("/nonexistent-reelkit-volume"));
    EXPECT_TRUE(TagsmithUdevVolumeProvider::statvfsCapacity("/"));
}

// The library is opened on first use: a block device the system lists must
// come back with what sysfs says of it, not quietly without facts.
TEST(TagsmithUdevVolumeProvider, ABlockDeviceOfThisMachineHasItsSize) {
    struct stat root {};
    ASSERT_EQ(::stat("/", &root), 0);
    const unsigned major = ::major(root.st_dev), minor = ::minor(root.st_dev);
    const auto sysfs = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    if (major == 0 || !std::filesystem::exists(sysfs + "/size"))
        GTEST_SKIP() << "the root file system is not on a block device here";
    const auto facts = TagsmithUdevVolumeProvider::udevFacts(major, minor);
    ASSERT_TRUE(facts);
    ASSERT_TRUE(facts->sizeBytes);
    EXPECT_GT(*facts->sizeBytes, 0);
}

TEST(TagsmithMountedVolume, IdentityIsThePathOrTheName) {
    EXPECT_EQ((TagsmithMountedVolume{"A", "/media/dit/A", {}, {}, "udev"}.id()), "/media/dit/A");
    const TagsmithMountedVolume first{"A", std::nullopt, 1, {}, "mountinfo"};
    const TagsmithMountedVolume second{"A", std::nullopt, 2, {}, "mountinfo"};
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first, second);
}

} // namespace
} // namespace reelkit
