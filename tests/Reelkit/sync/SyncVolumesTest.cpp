/*
 * Checks how a path is traced to its volume and file system, how that file system is classed as
 * local, network or other, how a folder tree is measured and how a volume is ejected. The lookups
 * mostly combine real folders in a temporary directory with a mount table parsed from text, so the
 * expected answers do not hang on what the machine has mounted. One test does the reverse and
 * compares the answers for the machine's own mounts with what findmnt and df print. Ejecting goes
 * through a runner that records each command line and replies from a script, so no volume is
 * touched.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include <gtest/gtest.h>

#include "platform/ChildProcess.h"
#include "platform/MountTable.h"
#include "platform/VolumePaths.h"
#include "support/TempDir.h"
#include "sync/SyncVolumes.h"

namespace reelkit {
namespace {

using namespace SyncEngine;
using FS = DestinationFilesystem;

// The names are matched exactly and with regard to case: "apfs" is local while "APFS" is unknown.
// FUSE is the one family matched by its beginning: "fuse" itself and whatever starts with "fuse."
// count as network, but "fusectl" and "fuseblk" lack the dot and do not fall under that rule.
// Names that match nothing, the empty one included, are unknown.
TEST(SyncVolumesTest, ClassifiesKernelTypeNames) {
    const struct {
        const char* type;
        FS expected;
    } cases[] = {
        {"ext4", FS::localFast},  {"xfs", FS::localFast},    {"btrfs", FS::localFast},
        {"vfat", FS::localFast},  {"exfat", FS::localFast},  {"ntfs3", FS::localFast},
        {"fuseblk", FS::localFast}, {"hfsplus", FS::localFast}, {"apfs", FS::localFast},
        {"APFS", FS::unknown},    {"nfs", FS::network},      {"nfs4", FS::network},
        {"cifs", FS::network},    {"smb3", FS::network},     {"fuse.sshfs", FS::network},
        {"fuse", FS::network},    {"fuse.", FS::network},    {"fusectl", FS::unknown},
        {"acfs", FS::xsanLike},   {"cvfs", FS::xsanLike},    {"tmpfs", FS::unknown},
        {"overlay", FS::unknown}, {"", FS::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.type), c.expected) << c.type;
    EXPECT_EQ(label(FS::xsanLike), "Xsan/StorNext");
    EXPECT_EQ(label(FS::localFast), "local");
}

TEST(SyncVolumesTest, MountPointIsTheVolumeFolderOfAnExistingPath) {
    test::TempDir dir;
    // The root is made canonical first, so that a link somewhere in the temporary directory's own
    // path cannot make the expected paths differ from the ones returned.
    const auto root = std::filesystem::canonical(dir.path()) / "media" / "dit";
    dir.makeDir("media/dit/A001/DCIM/100");
    // The volume folder is the first component below a root. With the root .../media/dit, the path
    // .../media/dit/A001/DCIM/100 gives .../media/dit/A001, however deep the path goes. No mount
    // table is involved, only the path and the roots.
    const VolumePaths roots({root});
    EXPECT_EQ(findMountPoint(root / "A001/DCIM/100", roots), root / "A001");
    // Dot-dot parts and a trailing slash do not change the answer.
    EXPECT_EQ(findMountPoint(root / "A001/DCIM/../DCIM/", roots), root / "A001");
    EXPECT_EQ(findMountPoint(root / "A001", roots), root / "A001");
    EXPECT_FALSE(findMountPoint(root, roots)) << "a root itself";
    // The path has to exist: its volume folder A001 is there, yet a missing entry below it gives
    // no mount point.
    EXPECT_FALSE(findMountPoint(root / "A001/missing", roots));
    EXPECT_FALSE(findMountPoint(dir.path(), roots)) << "outside the roots";
}

/// exFAT and NTFS through FUSE call themselves "fuseblk": the drive's
/// format is what udev found on the device.
TEST(SyncVolumesTest, TheFormatOfADriveBehindFuseIsThatOfItsDevice) {
    test::TempDir dir;
    const auto base = std::filesystem::canonical(dir.path());
    dir.makeDir("shuttle/A001");
    dir.makeDir("other");
    // The udev record is a file named after the block device's numbers. "b8:33" belongs to the
    // mount whose third column below is 8:33, and the format is taken from its ID_FS_TYPE line.
    // The other FUSE mount, 8:49, is given no record on purpose.
    dir.write("udev/b8:33", "S:disk/by-uuid/1234-ABCD\nE:ID_FS_USAGE=filesystem\nE:ID_FS_TYPE=exfat\n");
    // The rows follow the kernel's mountinfo layout: mount ID, parent ID, device numbers, root,
    // mount point and options, then after the dash the type, the source and the super options. The
    // first row mounts "/", so that a path outside the two drives still has a mount to belong to.
    const auto table = MountTable::parse("1 0 8:1 / / rw - overlay overlay rw\n"
                                         "2 1 8:33 / " + (base / "shuttle").string() +
                                         " rw - fuseblk /dev/sdc1 rw,user_id=0\n"
                                         "3 1 8:49 / " + (base / "other").string() +
                                         " rw - fuseblk /dev/sdd1 rw,user_id=0\n");
    // The path below the mount point need not exist yet: a destination can be asked about before
    // its folders are made.
    EXPECT_EQ(deviceFilesystemType(base / "shuttle/A001/not/yet", table, base / "udev"), "exfat");
    // A device udev tells nothing of stays what the kernel calls it.
    EXPECT_EQ(deviceFilesystemType(base / "other", table, base / "udev"), "fuseblk");
    // The base folder lies above both drives and so belongs to "/". Its type is not a FUSE one and
    // is returned as the table has it.
    EXPECT_EQ(deviceFilesystemType(base, table, base / "udev"), "overlay");
}

/// Without udev (a container, a system without it), the device's boot
/// sector names its format where it can be read.
TEST(SyncVolumesTest, TheFormatOfADriveBehindFuseIsReadFromItsBootSectorWithoutUdev) {
    test::TempDir dir;
    const auto base = std::filesystem::canonical(dir.path());
    // Each row puts a format's name at the byte offset where that format keeps it in its boot
    // sector, such as 3 for exFAT and 82 for FAT32. FAT16 and FAT32 both come out as "vfat". The
    // last two rows show the fallback: without the closing signature, or with a name that is not
    // recognised, the type stays "fuseblk".
    const struct {
        std::string name;
        std::size_t at;
        std::string text;
        bool signed_;
        std::string format;
    } cases[] = {
        {"exfat", 3, "EXFAT   ", true, "exfat"},
        {"fat32", 82, "FAT32   ", true, "vfat"},
        {"fat16", 54, "FAT16   ", true, "vfat"},
        {"ntfs", 3, "NTFS    ", true, "ntfs"},
        {"unsigned", 3, "EXFAT   ", false, "fuseblk"},
        {"other", 3, "XFSB    ", true, "fuseblk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The image starts as zeros, so the name and the signature are the only content there is
        // to go by.
        std::string sector(4096, '\0');
        sector.replace(c.at, c.text.size(), c.text);
        // The signature takes bytes 510 and 511, the last two of the first 512. The row "unsigned"
        // leaves them zero, and its otherwise valid exFAT name is then not believed.
        if (c.signed_) sector.replace(510, 2, "\x55\xAA");
        dir.write(c.name + ".img", sector);
        dir.makeDir("mnt-" + c.name);
        // The mount's source is the image file just written, which takes the place of a device
        // node and can be read without special rights. The folder "no-udev" is never made, so no
        // udev record can answer first.
        const auto table = MountTable::parse("1 0 8:1 / / rw - overlay overlay rw\n"
                                             "2 1 7:0 / " + (base / ("mnt-" + c.name)).string() +
                                             " rw - fuseblk " + (base / (c.name + ".img")).string() +
                                             " rw,user_id=0\n");
        EXPECT_EQ(deviceFilesystemType(base / ("mnt-" + c.name), table, base / "no-udev"), c.format);
    }
}

TEST(SyncVolumesTest, FilesystemOfTheNearestExistingAncestor) {
    test::TempDir dir;
    const auto base = std::filesystem::canonical(dir.path());
    dir.makeDir("card/DCIM");
    const auto table = MountTable::parse("1 0 8:1 / / rw - overlay overlay rw\n"
                                         "2 1 8:17 / " + (base / "card").string() +
                                         " rw - exfat /dev/sdb1 rw\n"
                                         "3 1 0:50 / " + (base / "nas").string() +
                                         " rw - cifs //server/share rw\n");
    dir.makeDir("nas");
    // The components that do not exist are dropped from the end, here "yet" and then "not", until
    // a folder that exists is left.
    EXPECT_EQ(nearestExisting(base / "card/DCIM/not/yet"), base / "card/DCIM");
    EXPECT_EQ(filesystemTypeName(base / "card/DCIM/not/yet", table), "exfat");
    EXPECT_EQ(detectFilesystem(base / "card/DCIM/not/yet", table), FS::localFast);
    EXPECT_EQ(detectFilesystem(base / "nas/Day01", table), FS::network);
    // "elsewhere" is under neither the card nor the share, so the root mount's overlay decides,
    // and that is a type classed as unknown.
    EXPECT_EQ(detectFilesystem(base / "elsewhere", table), FS::unknown);
    // With an empty table no mount holds the path, which gives unknown and not an error.
    EXPECT_EQ(detectFilesystem(base, MountTable()), FS::unknown);

    const auto info = volumeInfo(base / "card", table);
    EXPECT_EQ(info.name, "card");
    EXPECT_EQ(info.filesystem, FS::localFast);
    // Only the presence of the sizes is checked. They are those of the file system the temporary
    // folder really lies on, not of the exFAT drive the table claims.
    EXPECT_TRUE(info.availableBytes && info.totalBytes);
    const auto missing = volumeInfo(base / "card/missing", table);
    EXPECT_FALSE(missing.name || missing.availableBytes || missing.totalBytes);
    EXPECT_EQ(missing.filesystem, FS::localFast) << "the class still comes from the ancestor";
}

// Splits at blanks and line breaks alike, so a header line and its values end up in one list. Text
// without words gives an empty list, which is why callers check the size before they index.
std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

TEST(SyncVolumesTest, FactsOfThisMachinesMountsAgreeWithFindmntAndDf) {
    test::TempDir dir;
    // The root and the temporary folder are asked about on every machine. Up to six local mounts
    // join them, as the list stops growing at eight.
    std::vector<std::filesystem::path> paths{"/", dir.path()};
    const auto table = MountTable::current();
    for (const auto& entry : table.entries())
        if (classify(entry.fsType) == FS::localFast && paths.size() < 8) paths.push_back(entry.mountPoint);
    // Other tests mount and unmount scratch file systems while this one runs;
    // a mount point that is gone by the time it is asked about is passed over.
    const auto vanished = [&](const std::filesystem::path& path) {
        // The first two paths are exempt: the temporary folder is usually no mount point itself,
        // and looking for it in the table would wrongly report it as gone.
        if (path == paths[0] || path == paths[1]) return false;
        // The table is read afresh here, because the one taken at the start of the test would
        // still list a mount that has since been removed.
        const auto now = MountTable::current();
        return std::none_of(now.entries().begin(), now.entries().end(),
                            [&](const auto& entry) { return entry.mountPoint == path; });
    };
    for (const auto& path : paths) {
        // With -T, findmnt looks for the file system that contains the path, so it can answer for
        // the temporary folder too, which need not be a mount point.
        const auto findmnt = runChild({"/usr/bin/findmnt", {"-n", "-o", "FSTYPE", "-T", path.string()}});
        const auto ours = filesystemTypeName(path, table);
        const auto ourClass = detectFilesystem(path, table);
        const auto info = volumeInfo(path, table);
        const auto df = runChild({"/usr/bin/df", {"-B1", "--output=size,avail", path.string()}});
        // Asked only once every answer is in: a scratch mount taken away
        // between two of the questions gives answers about two file systems.
        if (vanished(path)) continue;
        // A FUSE drive whose daemon died stays in the mount table but answers
        // nothing; findmnt still names it while no call can look inside.
        std::error_code unreachable;
        (void)std::filesystem::status(path, unreachable);
        if (unreachable) continue;
        ASSERT_TRUE(findmnt.exit.succeeded()) << path;
        const auto type = fields(findmnt.standardOutput);
        ASSERT_FALSE(type.empty()) << path;
        // The last word is the one compared, so if findmnt prints more than one type for a path,
        // the final one counts.
        EXPECT_EQ(ours, type.back()) << path;
        EXPECT_EQ(ourClass, classify(type.back())) << path;

        ASSERT_TRUE(df.exit.succeeded()) << path;
        const auto numbers = fields(df.standardOutput); // "1B-blocks Avail <size> <avail>"
        // Two header words and two values make four. The check comes before the indexing below, so
        // unexpected output from df ends the test instead of being read out of range.
        ASSERT_EQ(numbers.size(), 4u) << df.standardOutput;
        EXPECT_EQ(info.totalBytes, std::stoll(numbers[2])) << path;
        ASSERT_TRUE(info.availableBytes);
        // Other work on the machine may write in between.
        EXPECT_NEAR(static_cast<double>(*info.availableBytes), std::stod(numbers[3]), 256.0 * 1024 * 1024)
            << path;
    }
}

TEST(SyncVolumesTest, MeasuresRegularFilesWithoutFollowingLinks) {
    test::TempDir dir;
    test::TempDir outside;
    // The big file lies outside the measured tree and is reachable only through links. Had a link
    // been followed, its 200000 bytes and a fifth file would show in the result.
    const auto big = outside.write("big.bin", std::string(200000, 'x'));
    dir.write("a.txt", std::string(100, 'a'));
    dir.write("sub/deeper/b.bin", std::string(5000, 'b'));
    dir.write("empty", "");
    dir.write(".hidden", "h");
    std::filesystem::create_symlink(big, dir / "link-to-big");
    std::filesystem::create_symlink(outside.path(), dir / "link-to-folder");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

    // The expected size is the space allocated on disk, not the length of the files. st_blocks
    // counts units of 512 bytes: a 5000-byte file kept in two 4096-byte blocks has 16 of them and
    // counts as 8192.
    std::int64_t allocated = 0;
    for (const char* name : {"a.txt", "sub/deeper/b.bin", "empty", ".hidden"}) {
        struct stat info {};
        ASSERT_EQ(::lstat((dir / name).c_str(), &info), 0);
        // A file with content but no blocks reported counts with its length instead, so a.txt
        // would then add 100. An empty file without blocks adds 0.
        allocated += info.st_blocks > 0 || info.st_size == 0 ? info.st_blocks * 512 : info.st_size;
    }
    // Four regular files are counted, the empty and the hidden one among them. The three links and
    // the fifo add neither to the size nor to the count.
    EXPECT_EQ(measureTree(dir.path()), (TreeMeasurement{allocated, 4}));
    EXPECT_EQ(measureTree(dir / "missing"), TreeMeasurement{});
    EXPECT_EQ(measureTree(dir / "a.txt"), TreeMeasurement{}) << "a file is not a tree";
}

/// Records the programs an eject runs and answers from a script.
class RecordingRunner final : public VolumeCommandRunner {
public:
    std::vector<std::string> available{"/usr/bin/udisksctl", "/usr/bin/umount"};
    // Answers are used up from the front, one for each command run. An entry without a value
    // stands for a program that could not be started, which is not the same as one that ran and
    // failed.
    std::deque<std::optional<VolumeCommandOutput>> answers;
    std::vector<std::vector<std::string>> calls;

    bool isAvailable(const std::filesystem::path& program) const override {
        return std::find(available.begin(), available.end(), program.string()) != available.end();
    }
    // The command line is recorded before the answer is chosen, so a command that "cannot start"
    // appears in the calls as well. Once the script is used up, a default output is returned.
    std::optional<VolumeCommandOutput> run(const std::vector<std::string>& argv) override {
        calls.push_back(argv);
        if (answers.empty()) return VolumeCommandOutput{};
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

TEST(SyncVolumesTest, EjectRunsUnmountPowerOffThenPlainUnmount) {
    // The order in which the roots are given is also the order in which the refusal messages name
    // them.
    const VolumePaths roots({"/media/dit", "/run/media/dit", "/mnt"});
    // The card has a block device as its source, which udisksctl can be given. The share's source
    // is a server path, so for it the plain unmount is the only command run.
    const auto mounts = MountTable::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                          "2 1 8:17 / /media/dit/A001 rw - exfat /dev/sdb1 rw\n"
                                          "3 1 0:50 / /media/dit/NAS rw - cifs //server/share rw\n");
    const std::vector<std::string> udisksUnmount{"/usr/bin/udisksctl", "unmount", "--block-device",
                                                 "/dev/sdb1", "--no-user-interaction"};
    const std::vector<std::string> powerOff{"/usr/bin/udisksctl", "power-off", "--block-device",
                                            "/dev/sdb1", "--no-user-interaction"};
    const std::vector<std::string> umount{"/usr/bin/umount", "/media/dit/A001"};
    const VolumeCommandOutput ok{0, "", ""};
    // The blanks and line breaks around these messages are deliberate: the expected result texts
    // hold them trimmed. The full stop ending the umount message is part of its text and stays.
    const VolumeCommandOutput busy{1, "", "Error unmounting /dev/sdb1: target is busy\n"};
    const VolumeCommandOutput umountBusy{32, "", "  umount: /media/dit/A001: target is busy.\n"};
    // With nothing on the error output, the reason is taken from the standard output.
    const VolumeCommandOutput quietFailure{1, "only on stdout\n", ""};
    using Kind = EjectResult::Kind;
    using Answers = std::deque<std::optional<VolumeCommandOutput>>;
    using Calls = std::vector<std::vector<std::string>>;

    // Each row gives the path, the programs installed, their scripted answers, the expected result
    // and the exact commands in order. A busy udisksctl leads on to umount, whereas one that
    // cannot start ends the eject at once. A failed power-off still counts as unmounted, since the
    // unmount before it worked. Where the path is refused, no command may run at all.
    const struct {
        const char* name;
        std::string path;
        std::vector<std::string> available;
        Answers answers;
        EjectResult result;
        Calls calls;
    } cases[] = {
        {"ejected", "/media/dit/A001", {"/usr/bin/udisksctl", "/usr/bin/umount"}, {ok, ok},
         {Kind::ejected, ""}, {udisksUnmount, powerOff}},
        {"from a folder inside", "/media/dit/A001/DCIM", {"/usr/bin/udisksctl", "/usr/bin/umount"},
         {ok, ok}, {Kind::ejected, ""}, {udisksUnmount, powerOff}},
        {"stays powered", "/media/dit/A001", {"/usr/bin/udisksctl", "/usr/bin/umount"}, {ok, busy},
         {Kind::unmounted, ""}, {udisksUnmount, powerOff}},
        {"plain unmount after failed eject", "/media/dit/A001", {"/usr/bin/udisksctl", "/usr/bin/umount"},
         {busy, ok}, {Kind::unmounted, ""}, {udisksUnmount, umount}},
        {"both fail", "/media/dit/A001", {"/usr/bin/udisksctl", "/usr/bin/umount"}, {busy, umountBusy},
         {Kind::failed, "eject failed (Error unmounting /dev/sdb1: target is busy); unmount failed "
                        "(umount: /media/dit/A001: target is busy.)"},
         {udisksUnmount, umount}},
        {"unmount says it on stdout", "/media/dit/A001", {"/usr/bin/udisksctl", "/usr/bin/umount"},
         {busy, quietFailure},
         {Kind::failed, "eject failed (Error unmounting /dev/sdb1: target is busy); unmount failed (only on stdout)"},
         {udisksUnmount, umount}},
        {"udisksctl cannot start", "/media/dit/A001", {"/usr/bin/udisksctl", "/usr/bin/umount"},
         {std::nullopt}, {Kind::failed, "udisksctl not available."}, {udisksUnmount}},
        {"no udisksctl", "/media/dit/A001", {"/usr/bin/umount"}, {ok}, {Kind::unmounted, ""}, {umount}},
        {"no udisksctl, unmount fails", "/media/dit/A001", {"/bin/umount"}, {umountBusy},
         {Kind::failed, "eject failed (udisksctl not available); unmount failed (umount: /media/dit/A001: target is busy.)"},
         {{"/bin/umount", "/media/dit/A001"}}},
        {"nothing to unmount with", "/media/dit/A001", {}, {}, {Kind::failed, "eject failed; unmount unavailable."}, {}},
        {"network share", "/media/dit/NAS", {"/usr/bin/udisksctl", "/usr/bin/umount"}, {ok},
         {Kind::unmounted, ""}, {{"/usr/bin/umount", "/media/dit/NAS"}}},
        {"outside the roots", "/home/dit", {"/usr/bin/umount"}, {},
         {Kind::notEjectable, "Mount point '/home/dit' is not under /media/dit, /run/media/dit or /mnt."}, {}},
        {"a root itself", "/media/dit", {"/usr/bin/umount"}, {},
         {Kind::notEjectable, "Mount point '/media/dit' is not under /media/dit, /run/media/dit or /mnt."}, {}},
        {"a plain folder under a root", "/mnt/backup", {"/usr/bin/umount"}, {},
         {Kind::notEjectable, "Mount point '/mnt/backup' is not a mounted volume."}, {}},
    };
    for (const auto& c : cases) {
        // Every row gets a fresh runner, so that no calls or unused answers carry over from the
        // row before.
        RecordingRunner runner;
        runner.available = c.available;
        runner.answers = c.answers;
        EXPECT_EQ(ejectVolume(c.path, runner, roots, mounts), c.result) << c.name;
        EXPECT_EQ(runner.calls, c.calls) << c.name;
    }

    // A single root is named alone, without the commas and the "or" that join several. The root
    // itself is again no volume.
    RecordingRunner runner;
    EXPECT_EQ(ejectVolume("/Volumes", runner, VolumePaths({"/Volumes"}), mounts),
              (EjectResult{Kind::notEjectable, "Mount point '/Volumes' is not under /Volumes."}));
}

} // namespace
} // namespace reelkit
