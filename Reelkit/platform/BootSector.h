#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace reelkit {

/// The format a device's boot sector names ("exfat", "vfat", "ntfs"):
/// nothing when it cannot be read (a user outside the disk group) or names
/// none of them.
std::optional<std::string> bootSectorFormat(const std::filesystem::path& device);
/// The serial a FAT, exFAT or NTFS boot sector holds, written as udev
/// writes it ("ABCD-1234"; sixteen digits for NTFS); nothing when the
/// device or image cannot be read or holds none of them.
std::optional<std::string> bootSectorSerial(const std::filesystem::path& device);

} // namespace reelkit
