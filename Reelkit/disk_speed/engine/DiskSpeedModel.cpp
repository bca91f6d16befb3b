/*
 * Translates the disk speed enums to and from fixed text, gives them labels for display, and sorts
 * file systems into kinds. One constant table per enum serves both directions, so writing and
 * parsing cannot drift apart. A raw file system name, a description and a locality flag are
 * reduced to one kind, from which the volume label is made; that label is then copied into a new
 * target state. The remaining functions format byte counts, durations and speeds. No state is kept
 * between calls.
 */
#include "disk_speed/engine/DiskSpeedModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace reelkit {

namespace {

// N must equal the number of entries. A spare slot would hold an empty name, and empty text would
// then parse as the enum's zero value.
template <class E, std::size_t N>
using Names = std::array<std::pair<E, std::string_view>, N>;

// Changing a name here also changes what the parser accepts, so text written with the old name
// would no longer be read.
constexpr Names<DiskSpeedTestMode, 2> kModes{{{DiskSpeedTestMode::singleLargeFile, "single_large_file"},
                                              {DiskSpeedTestMode::imageSequence, "image_sequence"}}};
constexpr Names<DiskSpeedSizePreset, 7> kSizes{{{DiskSpeedSizePreset::gb1, "1_gb"},
                                                {DiskSpeedSizePreset::gb4, "4_gb"},
                                                {DiskSpeedSizePreset::gb8, "8_gb"},
                                                {DiskSpeedSizePreset::gb16, "16_gb"},
                                                {DiskSpeedSizePreset::gb32, "32_gb"},
                                                {DiskSpeedSizePreset::gb64, "64_gb"},
                                                {DiskSpeedSizePreset::custom, "custom"}}};
// "custom" also stands in the two size tables; the entries do not clash because each enum is
// looked up in its own table.
constexpr Names<DiskSpeedFrameCountPreset, 5> kCounts{{{DiskSpeedFrameCountPreset::frames100, "100_frames"},
                                                       {DiskSpeedFrameCountPreset::frames250, "250_frames"},
                                                       {DiskSpeedFrameCountPreset::frames500, "500_frames"},
                                                       {DiskSpeedFrameCountPreset::frames1000, "1000_frames"},
                                                       {DiskSpeedFrameCountPreset::custom, "custom"}}};
constexpr Names<DiskSpeedFrameSizePreset, 5> kFrameSizes{{{DiskSpeedFrameSizePreset::mb24, "24_mb"},
                                                          {DiskSpeedFrameSizePreset::mb48, "48_mb"},
                                                          {DiskSpeedFrameSizePreset::mb96, "96_mb"},
                                                          {DiskSpeedFrameSizePreset::mb192, "192_mb"},
                                                          {DiskSpeedFrameSizePreset::custom, "custom"}}};
constexpr Names<DiskSpeedStatus, 8> kStatuses{{{DiskSpeedStatus::idle, "idle"},
                                               {DiskSpeedStatus::preparing, "preparing"},
                                               {DiskSpeedStatus::writing, "writing"},
                                               {DiskSpeedStatus::reading, "reading"},
                                               {DiskSpeedStatus::cycling, "cycling"},
                                               {DiskSpeedStatus::stopping, "stopping"},
                                               {DiskSpeedStatus::stopped, "stopped"},
                                               {DiskSpeedStatus::failed, "failed"}}};
// These names are in camel case, unlike the snake case of the modes, and must match exactly:
// "writing_single_file" is not found.
constexpr Names<DiskSpeedOperation, 7> kOperations{{{DiskSpeedOperation::none, "none"},
                                                    {DiskSpeedOperation::preparing, "preparing"},
                                                    {DiskSpeedOperation::writingSingleFile, "writingSingleFile"},
                                                    {DiskSpeedOperation::readingSingleFile, "readingSingleFile"},
                                                    {DiskSpeedOperation::writingImageSequence, "writingImageSequence"},
                                                    {DiskSpeedOperation::readingImageSequence, "readingImageSequence"},
                                                    {DiskSpeedOperation::cleaningUp, "cleaningUp"}}};
// These are the enum's own names, not what a mount table reports: "hfsplus" does not parse here
// but is recognised by classifyFileSystem.
constexpr Names<DiskSpeedFileSystemKind, 10> kKinds{{{DiskSpeedFileSystemKind::apfs, "apfs"},
                                                     {DiskSpeedFileSystemKind::hfsPlus, "hfsPlus"},
                                                     {DiskSpeedFileSystemKind::exfat, "exfat"},
                                                     {DiskSpeedFileSystemKind::fat32, "fat32"},
                                                     {DiskSpeedFileSystemKind::ext4, "ext4"},
                                                     {DiskSpeedFileSystemKind::xfs, "xfs"},
                                                     {DiskSpeedFileSystemKind::btrfs, "btrfs"},
                                                     {DiskSpeedFileSystemKind::network, "network"},
                                                     {DiskSpeedFileSystemKind::other, "other"},
                                                     {DiskSpeedFileSystemKind::unknown, "unknown"}}};

// A value left out of its table gives an empty view, not an error, so a new enumerator needs a
// table entry. The view points at a string literal and stays valid for the whole program.
template <class E, std::size_t N>
std::string_view nameOf(const Names<E, N>& names, E value) noexcept {
    for (const auto& [v, n] : names)
        if (v == value) return n;
    return {};
}

// The match is exact and case sensitive. Unknown text gives nothing, which leaves the choice of a
// fallback to the caller.
template <class E, std::size_t N>
std::optional<E> valueOf(const Names<E, N>& names, std::string_view text) noexcept {
    for (const auto& [v, n] : names)
        if (n == text) return v;
    return std::nullopt;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change, by adding 32: 'N' (78) becomes 'n' (110). Bytes of multi-byte
    // UTF-8 characters pass through untouched, and the result does not depend on the locale.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

} // namespace

std::string_view toString(DiskSpeedTestMode v) noexcept { return nameOf(kModes, v); }
std::string_view toString(DiskSpeedSizePreset v) noexcept { return nameOf(kSizes, v); }
std::string_view toString(DiskSpeedFrameCountPreset v) noexcept { return nameOf(kCounts, v); }
std::string_view toString(DiskSpeedFrameSizePreset v) noexcept { return nameOf(kFrameSizes, v); }
std::string_view toString(DiskSpeedStatus v) noexcept { return nameOf(kStatuses, v); }
std::string_view toString(DiskSpeedOperation v) noexcept { return nameOf(kOperations, v); }
std::string_view toString(DiskSpeedFileSystemKind v) noexcept { return nameOf(kKinds, v); }

// The parsers carry the enum in their names because C++ cannot overload functions on the return
// type alone.
std::optional<DiskSpeedTestMode> diskSpeedTestModeFromString(std::string_view t) noexcept { return valueOf(kModes, t); }
std::optional<DiskSpeedSizePreset> diskSpeedSizePresetFromString(std::string_view t) noexcept { return valueOf(kSizes, t); }
std::optional<DiskSpeedFrameCountPreset> diskSpeedFrameCountPresetFromString(std::string_view t) noexcept {
    return valueOf(kCounts, t);
}
std::optional<DiskSpeedFrameSizePreset> diskSpeedFrameSizePresetFromString(std::string_view t) noexcept {
    return valueOf(kFrameSizes, t);
}
std::optional<DiskSpeedStatus> diskSpeedStatusFromString(std::string_view t) noexcept { return valueOf(kStatuses, t); }
std::optional<DiskSpeedOperation> diskSpeedOperationFromString(std::string_view t) noexcept {
    return valueOf(kOperations, t);
}
std::optional<DiskSpeedFileSystemKind> diskSpeedFileSystemKindFromString(std::string_view t) noexcept {
    return valueOf(kKinds, t);
}

std::string label(DiskSpeedSizePreset value) {
    switch (value) {
    case DiskSpeedSizePreset::gb1: return "1 GB";
    case DiskSpeedSizePreset::gb4: return "4 GB";
    case DiskSpeedSizePreset::gb8: return "8 GB";
    case DiskSpeedSizePreset::gb16: return "16 GB";
    case DiskSpeedSizePreset::gb32: return "32 GB";
    case DiskSpeedSizePreset::gb64: return "64 GB";
    // With no default branch, a compiler that warns about unhandled enumerators can point out a
    // new preset; until it is handled, it would read "Custom".
    case DiskSpeedSizePreset::custom: break;
    }
    return "Custom";
}

// Preparing, cleaning up and none are neither writes nor reads, so a false result here does not
// imply isRead.
bool isWrite(DiskSpeedOperation v) noexcept {
    return v == DiskSpeedOperation::writingSingleFile || v == DiskSpeedOperation::writingImageSequence;
}

bool isRead(DiskSpeedOperation v) noexcept {
    return v == DiskSpeedOperation::readingSingleFile || v == DiskSpeedOperation::readingImageSequence;
}

// Text for people, not for parsing: hfsPlus shows as "HFS+" here, while toString gives "hfsPlus".
std::string_view displayLabel(DiskSpeedFileSystemKind value) noexcept {
    switch (value) {
    case DiskSpeedFileSystemKind::apfs: return "APFS";
    case DiskSpeedFileSystemKind::hfsPlus: return "HFS+";
    case DiskSpeedFileSystemKind::exfat: return "exFAT";
    case DiskSpeedFileSystemKind::fat32: return "FAT32";
    case DiskSpeedFileSystemKind::ext4: return "ext4";
    case DiskSpeedFileSystemKind::xfs: return "XFS";
    case DiskSpeedFileSystemKind::btrfs: return "Btrfs";
    case DiskSpeedFileSystemKind::network: return "Network";
    case DiskSpeedFileSystemKind::other: return "Other filesystem";
    case DiskSpeedFileSystemKind::unknown: break;
    }
    return "Unknown filesystem";
}

bool isNetworkFileSystemName(std::string_view fileSystemName) {
    const std::string name = lower(fileSystemName);
    // rfind with position 0 tests only the start of the name, so "nfs" and "nfs4" both match. The
    // other names must match whole, in any letter case.
    return name.rfind("nfs", 0) == 0 || name == "cifs" || name == "smb3" || name == "smbfs" ||
           name == "fuse.sshfs" || name == "9p";
}

DiskSpeedFileSystemKind classifyFileSystem(std::string_view fileSystemName,
                                           std::string_view localizedDescription,
                                           std::optional<bool> isLocal) {
    using K = DiskSpeedFileSystemKind;
    // Only an explicit false decides here; when the locality is not known, the names below still
    // can. This comes first so that a remote volume is network whatever its format.
    if (isLocal == false) return K::network;
    const std::string name = lower(fileSystemName);
    // The space keeps the end of the name and the start of the description from forming a match
    // together, such as "ex" and "fat".
    const std::string combined = lower(std::string(fileSystemName) + " " + std::string(localizedDescription));
    if (isNetworkFileSystemName(name)) return K::network;
    // These tests search the name and description together, so "fuse.exfat" is found as exfat and
    // a description alone can be enough.
    if (contains(combined, "apfs") || name == "apfs") return K::apfs;
    if (contains(combined, "exfat") || name == "exfat") return K::exfat;
    if (contains(combined, "fat32") || contains(combined, "ms-dos") || contains(combined, "msdos") ||
        name == "vfat")
        return K::fat32;
    if (contains(combined, "mac os extended") || contains(combined, "hfs+") || name == "hfs" ||
        name == "hfsplus")
        return K::hfsPlus;
    // These three need the whole name: "fuse.ext4" or a description mentioning ext4 ends up as
    // other.
    if (name == "ext4") return K::ext4;
    if (name == "xfs") return K::xfs;
    if (name == "btrfs") return K::btrfs;
    // Any text that matched nothing, such as "ntfs3", is other; unknown is left for when both
    // texts are empty.
    if (!fileSystemName.empty() || !localizedDescription.empty()) return K::other;
    return K::unknown;
}

std::string DiskSpeedVolumeInfo::volumeKind() const {
    if (isLocalVolume == false) return "Non-local / " + std::string(displayLabel(fileSystemKind));
    // The raw name tells more than the general label: "ntfs3" is shown instead of "Other
    // filesystem".
    if (fileSystemKind == DiskSpeedFileSystemKind::other && !volumeFileSystemName.empty())
        return volumeFileSystemName;
    return std::string(displayLabel(fileSystemKind));
}

DiskSpeedTargetState DiskSpeedTargetState::make(const std::filesystem::path& directory,
                                                const DiskSpeedVolumeInfo& volumeInfo) {
    DiskSpeedTargetState state;
    // Each call draws a new id, so two targets made for the same directory remain distinct.
    state.id = Uuid::random();
    state.directoryURL = directory;
    const std::string last = directory.filename().string();
    // "/" and paths with a trailing slash have an empty filename, so the whole path is shown
    // instead.
    state.displayName = last.empty() ? directory.string() : last;
    state.volumeKind = volumeInfo.volumeKind();
    state.volumeWarning = volumeInfo.volumeWarning;
    return state;
}

namespace DiskSpeedFormat {

std::string decimalBytes(std::int64_t bytes) {
    double x = double(bytes);
    for (const char* unit : {"B", "KB", "MB", "GB"}) {
        // Units step by 1000 and print without decimals, so 10,628,000,000 becomes 10.628 after
        // three divisions and reads "11 GB". From 1,000,000,000,000 up the loop runs out, and the
        // value reads "1.0 TB". Negative counts stop at the first unit.
        if (x < 1000) return fmt::format("{:.0f} {}", x, unit);
        x /= 1000;
    }
    return fmt::format("{:.1f} TB", x);
}

std::string elapsed(double seconds) {
    const double rounded = std::round(seconds);
    // Negative and NaN durations fail the comparison and show as "00:00". Rounding comes before
    // the split, so 59.5 seconds carry over to "01:00" and cannot show as 60 seconds.
    const long long total = rounded > 0 ? static_cast<long long>(rounded) : 0;
    if (total < 3600) return fmt::format("{:02d}:{:02d}", total / 60, total % 60);
    // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05". Hours are not padded
    // or capped.
    return fmt::format("{}:{:02d}:{:02d}", total / 3600, (total / 60) % 60, total % 60);
}

std::string speed(double mbs) {
    // Uses the same switch at 100 as the CSV numbers: 123.4 reads "123 MB/s" and 42.36 reads "42.4
    // MB/s".
    return mbs >= 100 ? fmt::format("{:.0f} MB/s", mbs) : fmt::format("{:.1f} MB/s", mbs);
}

} // namespace DiskSpeedFormat

} // namespace reelkit
