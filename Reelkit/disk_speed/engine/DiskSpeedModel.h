#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "disk_speed/engine/RawDiskIO.h"
#include "platform/Uuid.h"

namespace reelkit {

enum class DiskSpeedTestMode { singleLargeFile, imageSequence };
enum class DiskSpeedSizePreset { gb1, gb4, gb8, gb16, gb32, gb64, custom };
enum class DiskSpeedFrameCountPreset { frames100, frames250, frames500, frames1000, custom };
enum class DiskSpeedFrameSizePreset { mb24, mb48, mb96, mb192, custom };
enum class DiskSpeedStatus { idle, preparing, writing, reading, cycling, stopping, stopped, failed };
enum class DiskSpeedOperation {
    none, preparing, writingSingleFile, readingSingleFile, writingImageSequence,
    readingImageSequence, cleaningUp
};
/// The file-system kind of a volume, from the kernel's type name.
enum class DiskSpeedFileSystemKind { apfs, hfsPlus, exfat, fat32, ext4, xfs, btrfs, network, other, unknown };

std::string_view toString(DiskSpeedTestMode value) noexcept;
std::string_view toString(DiskSpeedSizePreset value) noexcept;
std::string_view toString(DiskSpeedFrameCountPreset value) noexcept;
std::string_view toString(DiskSpeedFrameSizePreset value) noexcept;
std::string_view toString(DiskSpeedStatus value) noexcept;
std::string_view toString(DiskSpeedOperation value) noexcept;
std::string_view toString(DiskSpeedFileSystemKind value) noexcept;

std::optional<DiskSpeedTestMode> diskSpeedTestModeFromString(std::string_view text) noexcept;
std::optional<DiskSpeedSizePreset> diskSpeedSizePresetFromString(std::string_view text) noexcept;
std::optional<DiskSpeedFrameCountPreset> diskSpeedFrameCountPresetFromString(std::string_view text) noexcept;
std::optional<DiskSpeedFrameSizePreset> diskSpeedFrameSizePresetFromString(std::string_view text) noexcept;
std::optional<DiskSpeedStatus> diskSpeedStatusFromString(std::string_view text) noexcept;
std::optional<DiskSpeedOperation> diskSpeedOperationFromString(std::string_view text) noexcept;
std::optional<DiskSpeedFileSystemKind> diskSpeedFileSystemKindFromString(std::string_view text) noexcept;

/// "1 GB" … "64 GB", or "Custom".
std::string label(DiskSpeedSizePreset value);
bool isWrite(DiskSpeedOperation value) noexcept;
bool isRead(DiskSpeedOperation value) noexcept;
std::string_view displayLabel(DiskSpeedFileSystemKind value) noexcept;

/// The kind of a volume from its kernel type name ("vfat", "ext4", "nfs4", …),
/// a format description (may be empty) and whether it is local.
DiskSpeedFileSystemKind classifyFileSystem(std::string_view fileSystemName,
                                           std::string_view localizedDescription,
                                           std::optional<bool> isLocal);
/// True for the kernel's names of file systems reached over a network.
bool isNetworkFileSystemName(std::string_view fileSystemName);

struct DiskSpeedVolumeInfo {
    std::optional<bool> isLocalVolume;
    std::optional<bool> isAPFS;
    DiskSpeedFileSystemKind fileSystemKind = DiskSpeedFileSystemKind::unknown;
    std::string volumeName;
    std::string volumeFileSystemName;
    std::string volumeDescription;
    std::optional<std::string> volumeWarning;

    std::string volumeKind() const;
    friend bool operator==(const DiskSpeedVolumeInfo&, const DiskSpeedVolumeInfo&) = default;
};

/// The average speeds of the finished passes of one direction in a run.
struct DiskSpeedPassStats {
    std::int64_t passes = 0;
    double sumMBs = 0;
    double minMBs = 0;
    double maxMBs = 0;

    void add(double mbs) noexcept {
        minMBs = passes == 0 ? mbs : std::min(minMBs, mbs);
        maxMBs = passes == 0 ? mbs : std::max(maxMBs, mbs);
        sumMBs += mbs;
        ++passes;
    }
    double averageMBs() const noexcept { return passes > 0 ? sumMBs / static_cast<double>(passes) : 0; }
    friend bool operator==(const DiskSpeedPassStats&, const DiskSpeedPassStats&) = default;
};

struct DiskSpeedTargetState {
    Uuid id;
    std::filesystem::path directoryURL;
    std::string displayName;
    DiskSpeedStatus status = DiskSpeedStatus::idle;
    DiskSpeedOperation currentOperation = DiskSpeedOperation::none;
    /// What the target was doing when the user stopped the run or the
    /// target failed (its current operation is none by then), so that the
    /// page can still say what was cut short.
    std::optional<DiskSpeedOperation> interruptedOperation;
    double currentWriteMBs = 0;
    double currentReadMBs = 0;
    double lastWriteMBs = 0;
    double lastReadMBs = 0;
    double peakWriteMBs = 0;
    double peakReadMBs = 0;
    double elapsedTime = 0;
    std::int64_t cycleCount = 0;
    /// Over the run's finished write and read passes.
    DiskSpeedPassStats writeStats;
    DiskSpeedPassStats readStats;
    double progressFraction = 0;
    std::int64_t bytesWrittenThisPass = 0;
    std::int64_t bytesReadThisPass = 0;
    std::int64_t totalBytesThisPass = 0;
    bool noCacheAttempted = false;
    bool noCacheApplied = false;
    bool fullFSyncAttempted = false;
    bool fullFSyncSucceeded = false;
    std::string volumeKind;
    std::optional<std::string> volumeWarning;
    std::optional<std::string> rawIOWarning;
    std::optional<std::string> lastError;

    /// A fresh idle state with a new identity.
    static DiskSpeedTargetState make(const std::filesystem::path& directory,
                                     const DiskSpeedVolumeInfo& volumeInfo);
    friend bool operator==(const DiskSpeedTargetState&, const DiskSpeedTargetState&) = default;
};

/// What the runner is given of one target; it never changes during a run.
struct DiskSpeedTargetSnapshot {
    Uuid id;
    std::filesystem::path directoryURL;
    std::string displayName;
    std::optional<std::string> volumeWarning;
    friend bool operator==(const DiskSpeedTargetSnapshot&, const DiskSpeedTargetSnapshot&) = default;
};

/// Changes to one target's state; an absent field leaves the state's alone.
struct DiskSpeedTargetUpdate {
    std::optional<DiskSpeedStatus> status;
    std::optional<DiskSpeedOperation> operation;
    std::optional<double> currentWriteMBs;
    std::optional<double> currentReadMBs;
    std::optional<double> peakWriteMBs;
    std::optional<double> peakReadMBs;
    std::optional<double> elapsedTime;
    std::optional<std::int64_t> cycleCount;
    /// The average speed of a write or read pass that ran to its end.
    std::optional<double> finishedWritePassMBs;
    std::optional<double> finishedReadPassMBs;
    std::optional<double> progressFraction;
    std::optional<std::int64_t> bytesWrittenThisPass;
    std::optional<std::int64_t> bytesReadThisPass;
    std::optional<std::int64_t> totalBytesThisPass;
    std::optional<RawDiskIO::Result> rawResult;
    std::optional<std::string> rawIOWarning;
    std::optional<std::string> lastError;
    bool clearError = false;
    friend bool operator==(const DiskSpeedTargetUpdate&, const DiskSpeedTargetUpdate&) = default;
};

namespace DiskSpeedFormat {
/// Decimal units: "512 B", "4 GB", "1.5 TB".
std::string decimalBytes(std::int64_t bytes);
/// "07:05" below an hour, "1:02:03" from an hour on.
std::string elapsed(double seconds);
/// "812 MB/s" from 100 up, "87.3 MB/s" below.
std::string speed(double mbs);
} // namespace DiskSpeedFormat

} // namespace reelkit
