/*
 * Pins the value layer of the disk speed test: how a file system is classified and worded, how
 * sizes, times and speeds are printed, and how settings travel to JSON and back. The model tests
 * pass tables of inputs to the functions and compare exact texts or enum values. The settings
 * tests build records through one small JSON reader, so defaults, clamping and refusals show up
 * together in the finished record. Each test makes its own values, so none depends on the order of
 * running.
 */
#include <gtest/gtest.h>

#include "disk_speed/engine/DiskSpeedModel.h"
#include "disk_speed/engine/DiskSpeedSettings.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

using K = DiskSpeedFileSystemKind;

TEST(DiskSpeedModel, ClassifiesKernelAndDescribedFileSystems) {
    struct Case {
        const char* name;
        const char* description;
        // Three states: local, not local and not known. A definite false makes even ext4 a network
        // volume, while an unknown locality leaves the name and description to decide.
        std::optional<bool> local;
        K kind;
    } cases[] = {
        {"", "", std::nullopt, K::unknown},
        {"", "", true, K::unknown},
        {"", "", false, K::network},
        {"msdos", "", true, K::fat32},
        {"vfat", "", true, K::fat32},
        {"VFAT", "", std::nullopt, K::fat32},
        {"hfs", "", true, K::hfsPlus},
        {"hfsplus", "", true, K::hfsPlus},
        {"ntfs", "", true, K::other},
        {"ntfs3", "", true, K::other},
        {"fuseblk", "", true, K::other},
        {"", "ExFAT", std::nullopt, K::exfat},
        {"exfat", "", true, K::exfat},
        {"exfat", "FAT32 compatible", true, K::exfat},
        {"apfs", "", true, K::apfs},
        {"ext4", "", true, K::ext4},
        {"xfs", "", true, K::xfs},
        {"btrfs", "", true, K::btrfs},
        {"nfs4", "", true, K::network},
        {"nfs", "", std::nullopt, K::network},
        {"cifs", "", true, K::network},
        {"smb3", "", true, K::network},
        {"fuse.sshfs", "", true, K::network},
        {"9p", "", true, K::network},
        {"ext4", "", false, K::network},
    };
    // The name outranks the description: exfat described as "FAT32 compatible" stays exfat.
    // Network names such as nfs4 and fuse.sshfs give network even with a locality of true, and
    // letter case does not matter, as VFAT shows.
    for (const auto& c : cases)
        EXPECT_EQ(classifyFileSystem(c.name, c.description, c.local), c.kind)
            << "'" << c.name << "' / '" << c.description << "'";
}

TEST(DiskSpeedModel, VolumeKindText) {
    DiskSpeedVolumeInfo info;
    info.isLocalVolume = false;
    info.fileSystemKind = K::network;
    EXPECT_EQ(info.volumeKind(), "Non-local / Network");
    // For a non-local volume the wording comes from the kind, so the name ntfs set on the next
    // line must not appear until the volume becomes local.
    info.fileSystemKind = K::other;
    info.volumeFileSystemName = "ntfs";
    EXPECT_EQ(info.volumeKind(), "Non-local / Other filesystem");
    info.isLocalVolume = true;
    EXPECT_EQ(info.volumeKind(), "ntfs");
    // Unknown locality is worded like a local volume, without the "Non-local" prefix.
    info.isLocalVolume.reset();
    info.fileSystemKind = K::fat32;
    EXPECT_EQ(info.volumeKind(), "FAT32");
    // Kind other normally shows the file system's name; with the name gone the generic wording has
    // to take over.
    info.volumeFileSystemName.clear();
    info.fileSystemKind = K::other;
    EXPECT_EQ(info.volumeKind(), "Other filesystem");
}

TEST(DiskSpeedModel, FreshStateTakesTheFolderName) {
    DiskSpeedVolumeInfo info;
    info.isLocalVolume = true;
    info.fileSystemKind = K::exfat;
    info.volumeWarning = "careful";
    const auto state = DiskSpeedTargetState::make("/media/dit/CARD_A", info);
    EXPECT_EQ(state.displayName, "CARD_A");
    EXPECT_EQ(state.volumeKind, "exFAT");
    EXPECT_EQ(state.volumeWarning, "careful");
    EXPECT_EQ(state.status, DiskSpeedStatus::idle);
    // The root path has no last component to use as a name, so the whole path stands in for it.
    EXPECT_EQ(DiskSpeedTargetState::make("/", info).displayName, "/");
    // Identity belongs to the state and not to its folder: two states made from the same path and
    // info still get different ids.
    EXPECT_NE(state.id, DiskSpeedTargetState::make("/media/dit/CARD_A", info).id);
}

TEST(DiskSpeedModel, DecimalBytesAndElapsedTexts) {
    // The unit is picked before rounding, so 999,999 bytes stay in KB and print as 1000 KB. Units
    // are decimal, and TB keeps one decimal where the smaller units round to whole numbers: 1.5 GB
    // prints as 2 GB but 1.5 TB as 1.5 TB.
    const std::pair<std::int64_t, const char*> bytes[] = {
        {0, "0 B"},           {512, "512 B"},          {1'000, "1 KB"},
        {999'999, "1000 KB"}, {1'500'000'000, "2 GB"}, {64'000'000'000, "64 GB"},
        {2'000'000'000'000, "2.0 TB"}, {1'500'000'000'000, "1.5 TB"},
    };
    for (const auto& [n, text] : bytes) EXPECT_EQ(DiskSpeedFormat::decimalBytes(n), text) << n;

    // Seconds are rounded before they are split, so 59.5 carries into 01:00 instead of showing 60
    // seconds. The hour field appears from 3600 on, and a negative time counts as zero.
    const std::pair<double, const char*> times[] = {
        {59.5, "01:00"}, {3599.4, "59:59"}, {3600, "1:00:00"}, {-3, "00:00"}, {425, "07:05"}, {3723, "1:02:03"},
    };
    for (const auto& [s, text] : times) EXPECT_EQ(DiskSpeedFormat::elapsed(s), text) << s;

    EXPECT_EQ(DiskSpeedFormat::speed(812.4), "812 MB/s");
    EXPECT_EQ(DiskSpeedFormat::speed(87.26), "87.3 MB/s");
}

TEST(DiskSpeedModel, EnumerationTextsAreExact) {
    EXPECT_EQ(diskSpeedSizePresetFromString("16_gb"), DiskSpeedSizePreset::gb16);
    EXPECT_FALSE(diskSpeedSizePresetFromString("2_gb"));
    // Matching is case-sensitive, and an unknown text gives an empty result rather than some
    // default preset or mode.
    EXPECT_FALSE(diskSpeedTestModeFromString("Single_Large_File"));
    EXPECT_EQ(label(DiskSpeedSizePreset::gb64), "64 GB");
    EXPECT_EQ(label(DiskSpeedSizePreset::custom), "Custom");
    EXPECT_TRUE(isWrite(DiskSpeedOperation::writingImageSequence));
    EXPECT_TRUE(isRead(DiskSpeedOperation::readingSingleFile));
    EXPECT_FALSE(isRead(DiskSpeedOperation::cleaningUp));
}

// The parse result is dereferenced directly, so pass well-formed JSON; a wrong type inside it is
// left for fromJson to refuse.
DiskSpeedSettings read(const char* text) {
    return DiskSpeedSettings::fromJson(*parseJson(text));
}

TEST(DiskSpeedSettingsRecord, ReaderKeepsDefaultsAndClamps) {
    EXPECT_EQ(read("{}"), DiskSpeedSettings::defaults());
    // An explicit null counts as a missing key, and a key the record does not know is ignored.
    EXPECT_EQ(read(R"({"run_simultaneously": null, "unknown_key": 3})"), DiskSpeedSettings::defaults());

    // Numbers out of range are pulled to the nearest bound, not refused: 5000 GB becomes 1024 and
    // -5 becomes 1. The other two fields must keep their defaults of 16, 500 or 96.
    struct Case {
        const char* json;
        std::int64_t largeGB, frames, frameMB;
    } cases[] = {
        {R"({"custom_large_file_gb": 0})", 1, 500, 96},
        {R"({"custom_large_file_gb": -5})", 1, 500, 96},
        {R"({"custom_large_file_gb": 5000})", 1024, 500, 96},
        {R"({"custom_frame_count": 20000})", 16, 10000, 96},
        {R"({"custom_frame_size_mb": 4096})", 16, 500, 2048},
    };
    for (const auto& c : cases) {
        const auto s = read(c.json);
        EXPECT_EQ(s.customLargeFileGB, c.largeGB) << c.json;
        EXPECT_EQ(s.customFrameCount, c.frames) << c.json;
        EXPECT_EQ(s.customFrameSizeMB, c.frameMB) << c.json;
    }
}

TEST(DiskSpeedSettingsRecord, ReaderRefusesWrongTypesAndUnknownTexts) {
    // Unlike an out-of-range number, a wrong type or unknown text rejects the whole record. One
    // bad element is enough to refuse a list, and the top level must be an object.
    for (const char* json : {
             R"({"csv_sample_interval": "3"})",
             R"({"test_mode": "Single_Large_File"})",
             R"({"large_file_size_preset": "2_gb"})",
             R"({"run_simultaneously": "yes"})",
             R"({"custom_frame_count": 12.5})",
             R"({"target_directories": ["/a", 3]})",
             R"({"target_directories": "/a"})",
             R"([])",
         }) {
        EXPECT_THROW(read(json), JsonRecordError) << json;
        // The same input through decodeRecord gives an empty result in place of the exception.
        EXPECT_FALSE(decodeRecord<DiskSpeedSettings>(json)) << json;
    }
}

TEST(DiskSpeedSettingsRecord, RoundTripsAndWritesEveryKey) {
    DiskSpeedSettings s;
    s.testMode = DiskSpeedTestMode::imageSequence;
    s.frameCountPreset = DiskSpeedFrameCountPreset::custom;
    s.customFrameCount = 42;
    s.csvSampleInterval = DiskSpeedCSVSampleInterval::quarter;
    s.targetDirectories = {"/media/dit/A", "/media/dit/B"};
    s.projectLogPath = "/home/dit/log.txt";
    EXPECT_EQ(read(encodeRecord(s).c_str()), s);
    EXPECT_EQ(read(encodeRecord(DiskSpeedSettings::defaults()).c_str()), DiskSpeedSettings::defaults());
    // A new setting changes this count, so it has to be updated together with toJson. The interval
    // is stored as the text 0.25, not as a number.
    EXPECT_EQ(s.toJson().size(), 18u);
    EXPECT_EQ(s.toJson()["csv_sample_interval"], "0.25");
}

TEST(DiskSpeedSettingsRecord, RequiredBytes) {
    DiskSpeedSettings s;
    EXPECT_EQ(s.requiredBytesPerDirectory(), 16'000'000'000);
    s.largeFileSizePreset = DiskSpeedSizePreset::custom;
    // Set directly, past the reader's clamping, so the calculation has to apply the lower bound of
    // 1 GB itself.
    s.customLargeFileGB = 0;
    EXPECT_EQ(s.requiredBytesPerDirectory(), 1'000'000'000);
    s.testMode = DiskSpeedTestMode::imageSequence;
    // The default sequence needs as much as 500 frames of 96 MB: 500 x 96,000,000 = 48,000,000,000
    // bytes.
    EXPECT_EQ(s.requiredBytesPerDirectory(), 48'000'000'000);
    s.frameCountPreset = DiskSpeedFrameCountPreset::custom;
    s.frameSizePreset = DiskSpeedFrameSizePreset::custom;
    s.customFrameCount = 10000;
    s.customFrameSizeMB = 2048;
    // 10,000 x 2,048 x 1,000,000 bytes is far beyond 32 bits, so the product has to be formed in
    // 64-bit arithmetic.
    EXPECT_EQ(s.requiredBytesPerDirectory(), 20'480'000'000'000);
    s.customFrameCount = 0;
    s.customFrameSizeMB = 0;
    // Both zeros are raised to one, leaving a single frame of 1 MB.
    EXPECT_EQ(s.requiredBytesPerDirectory(), 1'000'000);
}

} // namespace
} // namespace reelkit
