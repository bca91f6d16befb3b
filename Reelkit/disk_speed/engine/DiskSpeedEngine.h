#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "disk_speed/engine/DiskSpeedModel.h"
#include "disk_speed/engine/DiskSpeedSettings.h"
#include "platform/MountTable.h"

namespace reelkit {

/// A preflight or cleanup failure; `what()` is the user sentence.
class DiskSpeedEngineError : public std::runtime_error {
public:
    enum class Kind {
        directoryMissing, directoryNotWritable, notEnoughFreeSpace, fat32SingleFileTooLarge,
        fat32FrameTooLarge, unsafeCleanupPath
    };

    static DiskSpeedEngineError directoryMissing(std::string path);
    static DiskSpeedEngineError directoryNotWritable(std::string path);
    static DiskSpeedEngineError notEnoughFreeSpace(std::string path, std::int64_t required, std::int64_t available);
    static DiskSpeedEngineError fat32SingleFileTooLarge(std::string path);
    static DiskSpeedEngineError fat32FrameTooLarge(std::string path);
    static DiskSpeedEngineError unsafeCleanupPath(std::string path);

    Kind kind() const noexcept { return m_kind; }
    const std::string& path() const noexcept { return m_path; }
    std::int64_t required() const noexcept { return m_required; }
    std::int64_t available() const noexcept { return m_available; }

    friend bool operator==(const DiskSpeedEngineError& a, const DiskSpeedEngineError& b) {
        return a.m_kind == b.m_kind && a.m_path == b.m_path && a.m_required == b.m_required &&
               a.m_available == b.m_available;
    }

private:
    DiskSpeedEngineError(Kind kind, std::string path, const std::string& text)
        : std::runtime_error(text), m_kind(kind), m_path(std::move(path)) {}
    Kind m_kind;
    std::string m_path;
    std::int64_t m_required = 0;
    std::int64_t m_available = 0;
};

/// Where the engine learns volume facts; tests give fixtures.
struct DiskSpeedVolumeProbe {
    /// The mount table (mountinfo).
    std::function<MountTable()> mounts;
    /// Free bytes for unprivileged use on the volume of a path (statvfs),
    /// or nothing when they cannot be read.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> availableBytes;

    static const DiskSpeedVolumeProbe& real();
};

/// The steps around a speed test of one target directory. Keeps no state.
namespace DiskSpeedEngine {

inline constexpr const char* testFolderName = "Reelkit_DiskSpeed_Test";
inline constexpr const char* imageSequenceFolderName = "DiskSpeed_ImageSequence";
inline constexpr std::int64_t fat32LargestFile = 3'900'000'000;
inline constexpr const char* unknownFreeSpaceCaution =
    "Could not determine free space before starting; file creation will still be attempted.";
inline constexpr const char* volumeCaution =
    "This volume type may report differently because flush behavior can vary by filesystem and storage stack.";

/// `path` with "." and ".." resolved by text and no trailing "/"; links are
/// not resolved.
std::filesystem::path standardized(const std::filesystem::path& path);

/// A caution, or nothing when the target is fine.
/// @throws DiskSpeedEngineError
std::optional<std::string> preflight(const std::filesystem::path& directory, const DiskSpeedSettings& settings,
                                     const DiskSpeedVolumeProbe& probe = DiskSpeedVolumeProbe::real());
std::optional<std::string> preflight(const std::filesystem::path& directory, std::int64_t requiredBytes,
                                     const DiskSpeedVolumeProbe& probe = DiskSpeedVolumeProbe::real());

/// The test folder inside `directory`, emptied first when `clearExisting`.
/// @throws DiskSpeedEngineError, std::filesystem::filesystem_error
std::filesystem::path prepareTestFolder(const std::filesystem::path& directory, bool clearExisting);
/// The image-sequence folder inside the test folder.
std::filesystem::path prepareImageSequenceFolder(const std::filesystem::path& testFolder);
/// Removes the module's own test folder inside `directory` and nothing else.
void cleanupTestFolder(const std::filesystem::path& directory);

std::optional<std::int64_t> availableCapacityBytes(const std::filesystem::path& path,
                                                   const DiskSpeedVolumeProbe& probe = DiskSpeedVolumeProbe::real());
/// Facts about the volume `path` lies on; never fails.
DiskSpeedVolumeInfo detectVolume(const std::filesystem::path& path,
                                 const DiskSpeedVolumeProbe& probe = DiskSpeedVolumeProbe::real());

} // namespace DiskSpeedEngine

} // namespace reelkit
