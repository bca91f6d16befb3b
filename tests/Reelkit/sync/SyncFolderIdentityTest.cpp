// A folder told by itself and its drive, and the record of what an offload
// delivered where.

#include <fstream>

#include <sys/mount.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/MountTable.h"
#include "support/TempDir.h"
#include "sync/SyncDeliveryRecord.h"
#include "sync/SyncFolderIdentity.h"
#include "sync/SyncVolumes.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;

/// A boot sector of `format` holding `serial` where that format keeps it.
std::string bootSector(const std::string& format, std::uint64_t serial) {
    std::string sector(4096, '\0');
    const auto put = [&](std::size_t at, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) sector[at + i] = static_cast<char>((serial >> (8 * i)) & 0xFF);
    };
    if (format == "exfat") sector.replace(3, 8, "EXFAT   "), put(0x64, 4);
    if (format == "ntfs") sector.replace(3, 8, "NTFS    "), put(0x48, 8);
    if (format == "fat32") sector.replace(82, 8, "FAT32   "), put(0x43, 4);
    if (format == "fat16") sector.replace(54, 8, "FAT16   "), put(0x27, 4);
    sector.replace(510, 2, "\x55\xAA");
    return sector;
}

TEST(SyncFolderIdentityTest, ABootSectorsSerialIsWrittenAsUdevWritesIt) {
    test::TempDir dir;
    const struct {
        std::string format;
        std::uint64_t serial;
        std::optional<std::string> shown;
    } cases[] = {
        {"exfat", 0x1234ABCD, "1234-ABCD"},
        {"fat32", 0x00C0FFEE, "00C0-FFEE"},
        {"fat16", 0xDEADBEEF, "DEAD-BEEF"},
        {"ntfs", 0x0123456789ABCDEF, "0123456789ABCDEF"},
        {"none", 0x1234ABCD, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto image = dir.write(c.format + ".img", bootSector(c.format, c.serial));
        EXPECT_EQ(SyncEngine::bootSectorSerial(image), c.shown);
    }
}

/// Which drives keep a file's number for as long as it exists.
TEST(SyncFolderIdentityTest, OnlyDrivesThatKeepInodeNumbersAreToldByThem) {
    for (const auto* type : {"ext4", "xfs", "btrfs", "ntfs3", "tmpfs"}) EXPECT_TRUE(keepsInodeNumbers(type)) << type;
    for (const auto* type : {"vfat", "exfat", "fuseblk", "fuse.sshfs", "nfs", "overlay", ""})
        EXPECT_FALSE(keepsInodeNumbers(type)) << type;
}

/// A card of a camera's drive (FAT, exFAT): told by the drive's serial and
/// its path within it, wherever it is mounted; another card of the same
/// folder names is another drive, another folder of the card another path.
TEST(SyncFolderIdentityTest, ACardOfAFatDriveIsItsSerialAndItsPathWithinIt) {
    test::TempDir dir;
    const auto base = fs::canonical(dir.path());
    for (const auto* folder : {"mnt-a/DCIM/100CANON", "mnt-a/DCIM/101CANON", "mnt-b/DCIM/100CANON", "elsewhere/100CANON",
                               "mnt-c/DCIM/100CANON", "mnt-d/DCIM/100CANON"})
        dir.makeDir(folder);
    dir.write("udev/b8:33", "E:ID_FS_TYPE=vfat\nE:ID_FS_UUID=1234-ABCD\n");
    dir.write("udev/b8:49", "E:ID_FS_TYPE=vfat\nE:ID_FS_UUID=9999-0000\n");
    dir.write("card-c.img", bootSector("exfat", 0x1234ABCD));
    const auto table = MountTable::parse(
        "1 0 8:1 / / rw - overlay overlay rw\n"
        "2 1 8:33 / " + (base / "mnt-a").string() + " rw - vfat /dev/sdc1 rw\n" +
        "3 1 8:49 / " + (base / "mnt-b").string() + " rw - vfat /dev/sdd1 rw\n" +
        // The first card's DCIM bound elsewhere: the same folder.
        "4 1 8:33 /DCIM " + (base / "elsewhere").string() + " rw - vfat /dev/sdc1 rw\n" +
        // exFAT through FUSE, without udev: its boot sector's serial.
        "5 1 0:60 / " + (base / "mnt-c").string() + " rw - fuseblk " + (base / "card-c.img").string() + " rw\n" +
        // A FUSE drive with no device tells nothing.
        "6 1 0:61 / " + (base / "mnt-d").string() + " rw - fuse.sshfs host:/cards rw\n");
    const auto of = [&](const char* folder) { return SyncFolderIdentity::of(base / folder, table, base / "udev"); };
    const auto card = of("mnt-a/DCIM/100CANON");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->volume, "uuid:1234-ABCD");
    EXPECT_EQ(card->volumeShown(), "1234-ABCD");
    EXPECT_TRUE(card->folder.starts_with("path:")) << card->folder;
    EXPECT_EQ(of("elsewhere/100CANON"), card);
    EXPECT_NE(of("mnt-a/DCIM/101CANON"), card);
    const auto other = of("mnt-b/DCIM/100CANON");
    ASSERT_TRUE(other);
    EXPECT_NE(other->volume, card->volume);
    EXPECT_EQ(other->folder, card->folder);
    const auto fuse = of("mnt-c/DCIM/100CANON");
    ASSERT_TRUE(fuse);
    EXPECT_EQ(fuse->volume, "uuid:1234-ABCD");
    EXPECT_FALSE(of("mnt-d/DCIM/100CANON"));
    EXPECT_FALSE(of("mnt-a/DCIM/none"));
}

/// On a drive that keeps inode numbers (the tests' own), a folder is its
/// number and birth time: the same folder under another path is the same,
/// a folder of the same name made after the first was deleted is another.
TEST(SyncFolderIdentityTest, AFolderOfADriveThatKeepsInodeNumbersIsItsNumberAndBirth) {
    test::TempDir dir;
    const auto card = dir.makeDir("A001");
    const auto type = SyncEngine::filesystemTypeName(card, MountTable::current());
    if (!type || !keepsInodeNumbers(*type)) GTEST_SKIP() << "the tests' folder is on " << type.value_or("?");
    const auto first = SyncFolderIdentity::of(card);
    if (!first) GTEST_SKIP() << "the tests' drive has no identity of its own";
    EXPECT_TRUE(first->folder.starts_with("inode:")) << first->folder;
    fs::create_directory_symlink(card, dir / "link");
    EXPECT_EQ(SyncFolderIdentity::of(dir / "link"), first);
    EXPECT_EQ(SyncFolderIdentity::of(card), first);
    fs::remove(card);
    dir.makeDir("A001");
    EXPECT_NE(SyncFolderIdentity::of(card), first);
}

TEST(SyncDeliveryRecordTest, ARecordIsReadBackOnlyForItsOwnFolder) {
    test::TempDir dir;
    const auto folder = dir / "records";
    SyncDeliveryRecord::Record record;
    record.destination = {"fsid:00000001", "inode:12@1.5"};
    record.source = {"uuid:1234-ABCD", "path:aa"};
    record.files = {{"Clips/A001.mov", {1000, 1700000000}}, {"CARD.xml", {12, 1700000001}}};
    // A name that is no text cannot be kept; the rest is.
    record.files.emplace(std::string("Clips/\xff.mov"), SyncDeliveryRecord::Delivered{1, 2});
    ASSERT_EQ(SyncDeliveryRecord::write(folder, record), std::nullopt);
    auto expected = record;
    expected.files.erase(std::string("Clips/\xff.mov"));
    EXPECT_EQ(SyncDeliveryRecord::read(folder, record.destination), expected);
    EXPECT_FALSE(SyncDeliveryRecord::read(folder, {"fsid:00000001", "inode:13@1.5"}));

    // What lies at its file name for another folder, or is no record.
    const auto file = SyncDeliveryRecord::fileOf(folder, record.destination);
    for (const auto* text : {"{\"version\":1,\"destination\":\"fsid:00000002 inode:12@1.5\",\"source\":\"a b\","
                             "\"files\":{}}",
                             "{\"version\":2,\"destination\":\"fsid:00000001 inode:12@1.5\",\"source\":\"a b\","
                             "\"files\":{}}",
                             "{\"version\":1,\"destination\":\"fsid:00000001 inode:12@1.5\",\"source\":\"a b\","
                             "\"files\":{\"x\":{\"size\":1.5,\"modified\":2}}}",
                             "not json"}) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_FALSE(SyncDeliveryRecord::read(folder, record.destination));
    }
}

} // namespace
} // namespace reelkit
