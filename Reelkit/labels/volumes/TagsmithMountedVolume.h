#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/MountTable.h"
#include "platform/VolumePaths.h"

namespace reelkit {

/// One mounted volume offered for a drive label.
struct TagsmithMountedVolume {
    /// Trimmed and never empty.
    std::string name;
    std::optional<std::string> path;
    std::optional<std::int64_t> capacityBytes;
    /// A hardware serial, or a partition or file-system UUID.
    std::optional<std::string> serial;
    /// "udev" when the device's udev facts were read, else "mountinfo".
    std::string sourceDescription;

    /// The path, or the name when there is none.
    const std::string& id() const noexcept { return path ? *path : name; }

    friend bool operator==(const TagsmithMountedVolume&, const TagsmithMountedVolume&) = default;
};

class TagsmithVolumeProviding {
public:
    virtual ~TagsmithVolumeProviding() = default;
    virtual std::vector<TagsmithMountedVolume> mountedVolumes() = 0;
};

/// What udev knows of a block device.
struct TagsmithUdevFacts {
    /// The file-system label.
    std::optional<std::string> label;
    /// The device's size in bytes.
    std::optional<std::int64_t> sizeBytes;
    /// Tried in this order for the serial.
    std::optional<std::string> deviceSerial;
    std::optional<std::string> partitionUUID;
    std::optional<std::string> fileSystemUUID;
};

/// The volumes mounted under the mount roots, from the mount table, with
/// their udev facts and their capacity from statvfs.
class TagsmithUdevVolumeProvider final : public TagsmithVolumeProviding {
public:
    struct Seams {
        std::function<MountTable()> mounts;
        std::function<VolumePaths()> roots;
        /// Facts of the block device major:minor; nothing when udev has none.
        std::function<std::optional<TagsmithUdevFacts>(unsigned major, unsigned minor)> udev;
        /// Total bytes of the file system mounted at the path.
        std::function<std::optional<std::int64_t>(const std::filesystem::path&)> capacity;
    };

    /// The live mount table, this user's roots, libudev and statvfs.
    TagsmithUdevVolumeProvider();
    explicit TagsmithUdevVolumeProvider(Seams seams) : m_seams(std::move(seams)) {}

    /// Sorted by name, case-insensitively and stable.
    std::vector<TagsmithMountedVolume> mountedVolumes() override;

    /// Kernel file systems that are never user volumes.
    static bool isPseudoFileSystem(const std::string& fsType);
    /// Network and FUSE file systems, where statvfs can hang on a dead peer.
    static bool mayHang(const std::string& fsType);
    /// The facts libudev gives for a block device.
    static std::optional<TagsmithUdevFacts> udevFacts(unsigned major, unsigned minor);
    static std::optional<std::int64_t> statvfsCapacity(const std::filesystem::path& path);

private:
    Seams m_seams;
};

} // namespace reelkit
