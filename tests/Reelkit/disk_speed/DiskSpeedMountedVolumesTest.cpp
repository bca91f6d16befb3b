/*
 * Pins which mounted volumes are offered for a speed test, which are listed with a reason against
 * them and which stay out of sight. The rules are tried first on hand-made traits, then the choice
 * of volumes to add unasked is tried against existing targets and dismissed paths. Last, a whole
 * scan runs over a mount table and sysfs tree built in a temporary folder. The scan reaches the
 * system through replaceable functions and paths, which is what lets the fixture stand in for real
 * hardware.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "disk_speed/engine/DiskSpeedMountedVolumes.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using K = DiskSpeedFileSystemKind;
using V = DiskSpeedMountedVolumes::Visibility;
using DiskSpeedMountedVolumes::classify;

// Traits that pass every check, so a case can spoil a single one and its outcome can be put down
// to that change. Start new cases from here too.
SpotlightVolumeTraits external() {
    SpotlightVolumeTraits t;
    t.exists = true;
    t.isLocal = true;
    t.isInternal = false;
    t.isRootFileSystem = false;
    t.isBrowsable = true;
    return t;
}

TEST(DiskSpeedMountedVolumes, Classify) {
    // The what text is printed on failure and never reaches classify, which sees the traits, the
    // kind and the label.
    struct Case {
        const char* what;
        std::function<void(SpotlightVolumeTraits&)> edit;
        K kind;
        std::string label;
        DiskSpeedMountedVolumes::Classification expected;
    };
    const auto none = [](SpotlightVolumeTraits&) {};
    // Hidden volumes carry no reason, ineligible ones do. The reason uses fixed wording for known
    // kinds (exFAT, not the label exfat) and the label for kind other when there is one. Unknown
    // locality or unknown internal state hides a volume, but an unknown root or browsable state
    // does not. A Time Machine backup is refused even on ext4, which would otherwise be eligible.
    const Case cases[] = {
        {"ext4", none, K::ext4, "ext4", {V::eligible, ""}},
        {"XFS", none, K::xfs, "xfs", {V::eligible, ""}},
        {"Btrfs", none, K::btrfs, "btrfs", {V::eligible, ""}},
        {"HFS+", none, K::hfsPlus, "hfsplus", {V::eligible, ""}},
        {"APFS", none, K::apfs, "", {V::eligible, ""}},
        {"exFAT", none, K::exfat, "exfat", {V::ineligible, "exFAT, not tested"}},
        {"FAT32", none, K::fat32, "vfat", {V::ineligible, "FAT32, not tested"}},
        {"ntfs", none, K::other, "ntfs3", {V::ineligible, "ntfs3, not tested"}},
        {"other without a label",
         none,
         K::other,
         "",
         {V::ineligible, "Other filesystem, not tested"}},
        {"network without a label", none, K::network, "", {V::ineligible, "Network, not tested"}},
        {"unknown", none, K::unknown, "", {V::ineligible, "Unknown filesystem, not tested"}},
        {"Backups.backupdb",
         [](auto& t) { t.isTimeMachineBackup = true; },
         K::ext4,
         "",
         {V::ineligible, "Time Machine backup, not tested"}},
        {"gone", [](auto& t) { t.exists = false; }, K::ext4, "", {V::hidden, ""}},
        {"not local", [](auto& t) { t.isLocal = false; }, K::ext4, "", {V::hidden, ""}},
        {"locality unknown", [](auto& t) { t.isLocal.reset(); }, K::ext4, "", {V::hidden, ""}},
        {"internal", [](auto& t) { t.isInternal = true; }, K::ext4, "", {V::hidden, ""}},
        {"internal unknown", [](auto& t) { t.isInternal.reset(); }, K::ext4, "", {V::hidden, ""}},
        {"root", [](auto& t) { t.isRootFileSystem = true; }, K::ext4, "", {V::hidden, ""}},
        {"root unknown is fine",
         [](auto& t) { t.isRootFileSystem.reset(); },
         K::ext4,
         "",
         {V::eligible, ""}},
        {"not browsable", [](auto& t) { t.isBrowsable = false; }, K::ext4, "", {V::hidden, ""}},
        {"browsable unknown is fine",
         [](auto& t) { t.isBrowsable.reset(); },
         K::ext4,
         "",
         {V::eligible, ""}},
        {"disk image", [](auto& t) { t.isDiskImage = true; }, K::ext4, "", {V::hidden, ""}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so one edit cannot leak into the next.
        auto t = external();
        c.edit(t);
        EXPECT_EQ(classify(t, c.kind, c.label), c.expected) << c.what;
    }
}

DiskSpeedMountedVolume volume(const std::string& path, bool eligible = true) {
    DiskSpeedMountedVolume v;
    v.path = path;
    v.name = fs::path(path).filename();
    // A volume counts as eligible as long as no reason is set; there is no separate flag.
    if (!eligible) v.ineligibleReason = "exFAT, not tested";
    return v;
}

TEST(DiskSpeedMountedVolumes, VolumesToAutoAdd) {
    using DiskSpeedMountedVolumes::volumesToAutoAdd;
    const std::vector<DiskSpeedMountedVolume> ssd{volume("/media/dit/SSD")};
    struct Case {
        std::vector<std::string> targets;
        std::set<std::string> dismissed;
        bool added;
    };
    // A target on the volume or in a folder below it blocks adding, as does a dismissal of the
    // same path. Paths are compared by component, so SSD2 is not taken to lie inside SSD, and
    // dismissed paths are normalised first: a trailing slash or a "/./" still matches.
    const Case cases[] = {
        {{}, {}, true},
        {{"/media/dit/SSD/Speed"}, {}, false},
        {{"/media/dit/SSD"}, {}, false},
        {{"/media/dit/SSD2"}, {}, true},
        {{}, {"/media/dit/SSD"}, false},
        {{}, {"/media/dit/SSD/"}, false},
        {{}, {"/media/dit/./SSD"}, false},
        {{}, {"/media/dit/SSD2"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volumesToAutoAdd(ssd, c.targets, c.dismissed).size(), c.added ? 1u : 0u)
            << (c.targets.empty() ? "" : c.targets[0])
            << (c.dismissed.empty() ? "" : *c.dismissed.begin());
    // Ineligible volumes are never added unasked, even with no target or dismissal in the way.
    EXPECT_TRUE(volumesToAutoAdd({volume("/media/dit/CARD", false)}, {}, {}).empty());
    EXPECT_TRUE(volumesToAutoAdd({}, {}, {}).empty());
}

// A fake mount table, sysfs tree and statvfs: what a laptop with a USB SSD,
// an SD card, a loop-mounted image and a network share shows.
TEST(DiskSpeedMountedVolumes, ScanOverAFixture) {
    test::TempDir dir;
    const fs::path media = dir.makeDir("media/dit");
    const fs::path sys = dir.makeDir("sys");
    // Lays out one block device the way sysfs does: a folder for the device itself and a link to
    // it under dev/block, named by its major and minor numbers. The mount table carries the same
    // numbers, which ties a mount to its device.
    auto device = [&](const std::string& majorMinor, const std::string& devicePath,
                      const char* removable) {
        const fs::path folder = dir.makeDir("sys/devices/" + devicePath);
        fs::create_directories(sys / "dev/block");
        // The link's target matters as much as its existence: sda and sdb both say 0 in removable,
        // so only the path, ata or usb, tells the internal disk from the external one.
        fs::create_directory_symlink(folder, sys / "dev/block" / majorMinor);
        // The flag belongs to the whole disk, so for a partition such as sdb1 it is written one
        // level up, in sdb.
        if (removable) dir.write("sys/devices/" + devicePath + "/../removable", removable);
    };
    device("8:17", "pci0000:00/usb2/2-1/host6/block/sdb/sdb1", "0"); // USB SSD
    device("179:1", "platform/mmc0/block/mmcblk0/mmcblk0p1", "1");   // SD card reader
    device("8:1", "pci0000:00/ata1/host0/block/sda/sda1", "0");      // internal disk
    device("7:0", "virtual/block/loop0", "0");                       // disk image
    device("8:33", "pci0000:00/usb2/2-2/host7/block/sdc/sdc1", "0"); // USB, blank label
    for (const char* name :
         {"beta", "Alpha", "CARD", "Internal", "image", "share", "Backup", "blank"})
        dir.makeDir("media/dit/" + std::string(name));
    // This folder is what marks the volume as a Time Machine backup; its btrfs file system alone
    // would be eligible.
    dir.makeDir("media/dit/Backup/Backups.backupdb");
    const std::string m = media.string();
    // Fields follow the kernel's mountinfo: id, parent, major:minor, root, mount point and
    // options, then a dash, type, source and superblock options. Several mounts share 8:17 on
    // purpose, so they differ only by folder and type. The share's 0:50 has no sysfs entry, and
    // the last line lies outside the media root.
    const std::string mountinfo = "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                  "2 1 8:17 / " +
                                  m +
                                  "/beta rw - xfs /dev/sdb1 rw\n"
                                  "3 1 8:17 / " +
                                  m +
                                  "/Alpha rw - ext4 /dev/sdb1 rw\n"
                                  "4 1 179:1 / " +
                                  m +
                                  "/CARD rw - exfat /dev/mmcblk0p1 rw\n"
                                  "5 1 8:1 / " +
                                  m +
                                  "/Internal rw - ext4 /dev/sda1 rw\n"
                                  "6 1 7:0 / " +
                                  m +
                                  "/image rw - ext4 /dev/loop0 rw\n"
                                  "7 1 0:50 / " +
                                  m +
                                  "/share rw - nfs4 server:/x rw\n"
                                  "8 1 8:17 / " +
                                  m +
                                  "/Backup rw - btrfs /dev/sdb1 rw\n"
                                  "9 1 8:33 / " +
                                  m +
                                  "/blank rw - ext4 /dev/sdc1 rw\n"
                                  "10 1 8:17 / " +
                                  dir.path().string() + "/elsewhere rw - ext4 /dev/sdb1 rw\n";
    DiskSpeedVolumeScanSystem system;
    system.mounts = [mountinfo] { return MountTable::parse(mountinfo); };
    system.roots = VolumePaths({media});
    system.sysfs = sys;
    system.exists = [](const fs::path& p) { return fs::exists(p); };
    // No capacity for the card, as when the query fails; the volume must still be listed, just
    // without a size.
    system.capacityBytes = [](const fs::path& p) -> std::optional<std::int64_t> {
        if (p.filename() == "CARD") return std::nullopt;
        return 2'000'000'000'000;
    };
    // One label is made of blanks alone, so the scan has to fall back to the folder name.
    system.volumeLabel = [](const MountEntry& e) -> std::optional<std::string> {
        if (e.mountPoint.filename() == "blank") return std::string(" \n");
        return std::nullopt;
    };
    // A single free byte does not affect the listing: eligibility here is not a question of space.
    system.availableBytes = [](const fs::path&) { return std::optional<std::int64_t>(1); };

    const auto volumes = DiskSpeedMountedVolumes::scan(system);
    std::vector<std::string> listed;
    for (const auto& v : volumes)
        listed.push_back(v.name + "|" + v.fileSystemLabel + "|" +
                         v.ineligibleReason.value_or("eligible"));
    // Sorted by name without regard to case, so beta comes before CARD. The internal disk, the
    // loop image, the network share, the root and the mount outside the media folder are all
    // absent.
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha|ext4|eligible",
                                                "Backup|Btrfs|Time Machine backup, not tested",
                                                "beta|XFS|eligible", "blank|ext4|eligible",
                                                "CARD|exFAT|exFAT, not tested"}));
    ASSERT_EQ(volumes.size(), 5u);
    EXPECT_EQ(volumes[0].path, m + "/Alpha");
    EXPECT_EQ(volumes[0].capacityBytes, 2'000'000'000'000);
    EXPECT_FALSE(volumes[4].capacityBytes);
    EXPECT_EQ(volumes[0].volumeInfo.fileSystemKind, K::ext4);

    // A USB SSD reports 0 in its removable flag yet is external and ejectable, so those two
    // answers cannot be taken from that flag.
    const auto usb = DiskSpeedMountedVolumes::traits(media / "Alpha", system);
    EXPECT_EQ(usb.isInternal, false);
    EXPECT_EQ(usb.isEjectable, true);
    EXPECT_EQ(usb.isRemovable, false);
    const auto root = DiskSpeedMountedVolumes::traits("/", system);
    EXPECT_EQ(root.isRootFileSystem, true);
    // No such folder was made, so the traits have to say so rather than fail.
    EXPECT_FALSE(DiskSpeedMountedVolumes::traits(media / "gone", system).exists);
}

} // namespace
} // namespace reelkit
