#include "labels/volumes/TagsmithMountedVolume.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>

#include <QCollator>
#include <QString>
#include <libudev.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include "platform/SharedLibrary.h"
#include "platform/UnicodeText.h"

namespace reelkit {

namespace {

std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const auto trimmed = UnicodeText::trimmed(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

/// libudev, opened the first time a drive is looked up rather than at every
/// start of the program. Each member is libudev's function of the same name.
struct UdevLibrary {
    decltype(&::udev_new) udev_new = nullptr;
    decltype(&::udev_unref) udev_unref = nullptr;
    decltype(&::udev_device_new_from_devnum) udev_device_new_from_devnum = nullptr;
    decltype(&::udev_device_unref) udev_device_unref = nullptr;
    decltype(&::udev_device_get_property_value) udev_device_get_property_value = nullptr;
    decltype(&::udev_device_get_sysattr_value) udev_device_get_sysattr_value = nullptr;

    /// Null when the library or one of its functions is missing: the drives
    /// are then described from the mount table and statvfs alone, as for a
    /// device udev does not know.
    static const UdevLibrary* find() {
        static const std::optional<UdevLibrary> loaded = []() -> std::optional<UdevLibrary> {
            SharedLibrary library("libudev.so.1");
            UdevLibrary out;
            library.bind(out.udev_new, "udev_new");
            library.bind(out.udev_unref, "udev_unref");
            library.bind(out.udev_device_new_from_devnum, "udev_device_new_from_devnum");
            library.bind(out.udev_device_unref, "udev_device_unref");
            library.bind(out.udev_device_get_property_value, "udev_device_get_property_value");
            library.bind(out.udev_device_get_sysattr_value, "udev_device_get_sysattr_value");
            if (!library.ok())
                return std::nullopt;
            return out;
        }();
        return loaded ? &*loaded : nullptr;
    }
};

/// udev's "_ENC" properties escape unsafe bytes as \xNN.
std::string decodeUdevEscapes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> property(const UdevLibrary& udev, udev_device* device, const char* key) {
    const char* value = udev.udev_device_get_property_value(device, key);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

bool TagsmithUdevVolumeProvider::isPseudoFileSystem(const std::string& fsType) {
    static const std::set<std::string> pseudo = {
        "autofs",   "binfmt_misc", "bpf",      "cgroup",   "cgroup2",    "configfs",
        "debugfs",  "devpts",      "devtmpfs", "efivarfs", "fusectl",    "hugetlbfs",
        "mqueue",   "nsfs",        "overlay",  "proc",     "pstore",     "ramfs",
        "rpc_pipefs", "securityfs", "squashfs", "sysfs",   "tmpfs",      "tracefs"};
    return pseudo.contains(fsType);
}

bool TagsmithUdevVolumeProvider::mayHang(const std::string& fsType) {
    static const std::set<std::string> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs",
                                                  "afs", "9p",   "ceph", "glusterfs", "fuse"};
    return network.contains(fsType) || fsType.starts_with("fuse.") || fsType.starts_with("fuseblk");
}

std::optional<TagsmithUdevFacts> TagsmithUdevVolumeProvider::udevFacts(unsigned major, unsigned minor) {
    if (major == 0)
        return std::nullopt;
    const UdevLibrary* library = UdevLibrary::find();
    if (!library)
        return std::nullopt;
    const UdevLibrary& u = *library;
    const std::unique_ptr<udev, decltype(&::udev_unref)> context(u.udev_new(), u.udev_unref);
    if (!context)
        return std::nullopt;
    const std::unique_ptr<udev_device, decltype(&::udev_device_unref)> device(
        u.udev_device_new_from_devnum(context.get(), 'b', makedev(major, minor)), u.udev_device_unref);
    if (!device)
        return std::nullopt;
    TagsmithUdevFacts facts;
    if (const auto encoded = property(u, device.get(), "ID_FS_LABEL_ENC"))
        facts.label = decodeUdevEscapes(*encoded);
    else
        facts.label = property(u, device.get(), "ID_FS_LABEL");
    facts.deviceSerial = property(u, device.get(), "ID_SERIAL_SHORT");
    facts.partitionUUID = property(u, device.get(), "ID_PART_ENTRY_UUID");
    facts.fileSystemUUID = property(u, device.get(), "ID_FS_UUID");
    if (const char* sectors = u.udev_device_get_sysattr_value(device.get(), "size")) {
        char* end = nullptr;
        const long long count = std::strtoll(sectors, &end, 10);
        if (end != sectors && count > 0)
            facts.sizeBytes = count * 512; // sysfs counts 512-byte sectors whatever the device's
    }
    return facts;
}

std::optional<std::int64_t> TagsmithUdevVolumeProvider::statvfsCapacity(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.f_blocks) * static_cast<std::int64_t>(info.f_frsize);
}

TagsmithUdevVolumeProvider::TagsmithUdevVolumeProvider()
    : m_seams{[] { return MountTable::current(); }, [] { return VolumePaths::current(); },
              &TagsmithUdevVolumeProvider::udevFacts, &TagsmithUdevVolumeProvider::statvfsCapacity} {}

std::vector<TagsmithMountedVolume> TagsmithUdevVolumeProvider::mountedVolumes() {
    const MountTable table = m_seams.mounts();
    const VolumePaths roots = m_seams.roots();

    // A mount point mounted over again shows only the last file system.
    std::vector<const MountEntry*> entries;
    for (const auto& entry : table.entries()) {
        const auto mountPoint = entry.mountPoint.lexically_normal();
        if (mountPoint == "/" || isPseudoFileSystem(entry.fsType))
            continue;
        const auto folder = roots.volumeFolder(mountPoint);
        if (!folder || *folder != mountPoint)
            continue;
        std::erase_if(entries, [&](const MountEntry* seen) {
            return seen->mountPoint.lexically_normal() == mountPoint;
        });
        entries.push_back(&entry);
    }

    std::vector<TagsmithMountedVolume> volumes;
    for (const MountEntry* entry : entries) {
        const auto mountPoint = entry->mountPoint.lexically_normal();
        TagsmithMountedVolume volume;
        volume.name = mountPoint.filename().string();
        volume.path = mountPoint.string();
        volume.sourceDescription = "mountinfo";
        // The poll runs on the main thread; a dead share would block it.
        if (!mayHang(entry->fsType) && m_seams.capacity)
            volume.capacityBytes = m_seams.capacity(mountPoint);
        // Major 0 is an anonymous device (a share, FUSE): udev knows nothing of it.
        const bool hasDevice = entry->deviceMajor != 0 && m_seams.udev;
        if (const auto facts = hasDevice ? m_seams.udev(entry->deviceMajor, entry->deviceMinor)
                                         : std::nullopt) {
            if (const auto label = nonEmptyTrimmed(facts->label))
                volume.name = *label;
            if (!volume.capacityBytes)
                volume.capacityBytes = facts->sizeBytes;
            volume.serial = nonEmptyTrimmed(facts->deviceSerial);
            if (!volume.serial)
                volume.serial = nonEmptyTrimmed(facts->partitionUUID);
            if (!volume.serial)
                volume.serial = nonEmptyTrimmed(facts->fileSystemUUID);
            volume.sourceDescription = "udev";
        }
        const auto trimmed = UnicodeText::trimmed(volume.name);
        if (trimmed.empty())
            continue;
        volume.name = std::string(trimmed);
        volumes.push_back(std::move(volume));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // CARD_9 before CARD_10.
    collator.setNumericMode(true);
    std::stable_sort(volumes.begin(), volumes.end(), [&](const auto& a, const auto& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return volumes;
}

} // namespace reelkit
