#include "disk_speed/engine/DiskSpeedMountedVolumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "platform/NameOrder.h"
#include "platform/UnicodeText.h"

namespace reelkit {

namespace fs = std::filesystem;

namespace {

std::string readFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The block device behind a mount, as sysfs places it: the resolved path
// tells the bus (".../usb1/...", ".../virtual/block/loop0") and the disk's
// own folder holds its "removable" flag (a partition's is its parent's).
struct BlockDevice {
    fs::path resolved;
    std::optional<bool> removable;
};

std::optional<BlockDevice> blockDevice(const MountEntry& mount, const fs::path& sysfs) {
    const fs::path link =
        sysfs / "dev" / "block" / fmt::format("{}:{}", mount.deviceMajor, mount.deviceMinor);
    std::error_code ec;
    const fs::path resolved = fs::canonical(link, ec);
    if (ec) return std::nullopt;
    BlockDevice device{resolved, std::nullopt};
    for (const fs::path& folder : {resolved, resolved.parent_path()}) {
        const std::string flag = readFirstLine(folder / "removable");
        if (!flag.empty()) {
            device.removable = flag == "1";
            break;
        }
    }
    return device;
}

bool containsText(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::optional<MountEntry> mountAt(const MountTable& table, const fs::path& root) {
    std::optional<MountEntry> found;
    // The last mount on a mount point is the one in effect.
    for (const auto& entry : table.entries())
        if (entry.mountPoint == root) found = entry;
    return found;
}

} // namespace

DiskSpeedVolumeScanSystem DiskSpeedVolumeScanSystem::real() {
    DiskSpeedVolumeScanSystem system;
    system.mounts = [] { return MountTable::current(); };
    system.roots = VolumePaths::current();
    system.exists = [](const fs::path& path) {
        std::error_code ec;
        return fs::exists(path, ec);
    };
    system.capacityBytes = [](const fs::path& path) -> std::optional<std::int64_t> {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
        return std::int64_t(info.f_blocks) * std::int64_t(info.f_frsize);
    };
    system.volumeLabel = [](const MountEntry&) -> std::optional<std::string> {
        return std::nullopt;
    };
    system.availableBytes = DiskSpeedVolumeProbe::real().availableBytes;
    return system;
}

namespace DiskSpeedMountedVolumes {

Classification classify(const SpotlightVolumeTraits& t, DiskSpeedFileSystemKind kind,
                        const std::string& label) {
    using K = DiskSpeedFileSystemKind;
    const bool listed = t.exists && t.isLocal == true && t.isInternal == false &&
                        t.isRootFileSystem != true && t.isBrowsable != false && !t.isDiskImage;
    if (!listed) return {Visibility::hidden, {}};
    if (t.isTimeMachineBackup) return {Visibility::ineligible, "Time Machine backup, not tested"};
    switch (kind) {
    case K::apfs:
    case K::hfsPlus:
    case K::ext4:
    case K::xfs:
    case K::btrfs:
        return {Visibility::eligible, {}};
    case K::exfat:
        return {Visibility::ineligible, "exFAT, not tested"};
    case K::fat32:
        return {Visibility::ineligible, "FAT32, not tested"};
    case K::network:
    case K::other:
    case K::unknown:
        break;
    }
    const std::string shown = label.empty() ? std::string(displayLabel(kind)) : label;
    return {Visibility::ineligible, shown + ", not tested"};
}

SpotlightVolumeTraits traits(const fs::path& root, const DiskSpeedVolumeScanSystem& system) {
    SpotlightVolumeTraits t;
    t.exists = system.exists && system.exists(root);
    if (!t.exists) return t;
    t.isTimeMachineBackup = system.exists(root / "Backups.backupdb");
    const auto mount = system.mounts ? mountAt(system.mounts(), root) : std::nullopt;
    if (!mount) return t;
    t.isLocal = !isNetworkFileSystemName(mount->fsType);
    t.isRootFileSystem = mount->mountPoint == "/";
    t.isBrowsable = system.roots.volumeFolder(mount->mountPoint) == mount->mountPoint;
    const auto device = blockDevice(*mount, system.sysfs);
    t.isDiskImage = mount->deviceMajor == 7 || mount->source.rfind("/dev/loop", 0) == 0 ||
                    (device && containsText(device->resolved.string(), "/virtual/block/loop"));
    const bool usb = device && containsText(device->resolved.string(), "/usb");
    if (device) {
        t.isRemovable = device->removable.value_or(false);
        t.isEjectable = *t.isRemovable || usb;
        t.isInternal = !(*t.isRemovable || usb);
    } else {
        // No block device: a memory, network or other virtual file system.
        t.isInternal = true;
    }
    return t;
}

std::vector<DiskSpeedMountedVolume> scan(const DiskSpeedVolumeScanSystem& system) {
    const MountTable table = system.mounts ? system.mounts() : MountTable{};
    const DiskSpeedVolumeProbe probe{[table] { return table; }, system.availableBytes};
    const DiskSpeedVolumeScanSystem fixed = [&] {
        auto copy = system;
        copy.mounts = [table] { return table; };
        return copy;
    }();
    std::vector<fs::path> roots;
    for (const auto& entry : table.entries()) {
        if (system.roots.volumeFolder(entry.mountPoint) != entry.mountPoint) continue;
        if (std::find(roots.begin(), roots.end(), entry.mountPoint) == roots.end())
            roots.push_back(entry.mountPoint);
    }
    std::vector<DiskSpeedMountedVolume> volumes;
    for (const auto& root : roots) {
        const auto t = traits(root, fixed);
        if (classify(t, DiskSpeedFileSystemKind::apfs, {}).visibility == Visibility::hidden)
            continue;
        const auto info = DiskSpeedEngine::detectVolume(root, probe);
        const auto outcome = classify(t, info.fileSystemKind, info.volumeFileSystemName);
        if (outcome.visibility == Visibility::hidden) continue;
        DiskSpeedMountedVolume v;
        const auto mount = mountAt(table, root);
        const auto label = mount && system.volumeLabel ? system.volumeLabel(*mount) : std::nullopt;
        v.name = std::string(UnicodeText::trimmed(label.value_or(info.volumeName)));
        if (v.name.empty()) v.name = root.filename().string();
        v.path = DiskSpeedEngine::standardized(root).string();
        v.capacityBytes = system.capacityBytes ? system.capacityBytes(root) : std::nullopt;
        v.fileSystem = info.fileSystemKind;
        v.fileSystemLabel = info.fileSystemKind == DiskSpeedFileSystemKind::other &&
                                    !info.volumeFileSystemName.empty()
                                ? info.volumeFileSystemName
                                : std::string(displayLabel(info.fileSystemKind));
        if (outcome.visibility == Visibility::ineligible) v.ineligibleReason = outcome.reason;
        v.volumeInfo = info;
        volumes.push_back(std::move(v));
    }
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const auto& a, const auto& b) { return NameOrderLess()(a.name, b.name); });
    return volumes;
}

bool belongs(const std::string& path, const std::string& volumePath) {
    const std::string p = DiskSpeedEngine::standardized(path).string();
    const std::string v = DiskSpeedEngine::standardized(volumePath).string();
    if (p == v) return true;
    const std::string prefix = !v.empty() && v.back() == '/' ? v : v + "/";
    return p.rfind(prefix, 0) == 0;
}

std::vector<DiskSpeedMountedVolume>
volumesToAutoAdd(const std::vector<DiskSpeedMountedVolume>& mounted,
                 const std::vector<std::string>& targetPaths,
                 const std::set<std::string>& dismissedPaths) {
    std::vector<DiskSpeedMountedVolume> chosen;
    for (const auto& volume : mounted) {
        if (volume.ineligibleReason) continue;
        const auto held = [&](const std::string& path) { return belongs(path, volume.path); };
        if (std::any_of(dismissedPaths.begin(), dismissedPaths.end(), held)) continue;
        if (std::any_of(targetPaths.begin(), targetPaths.end(), held)) continue;
        chosen.push_back(volume);
    }
    return chosen;
}

} // namespace DiskSpeedMountedVolumes

} // namespace reelkit
