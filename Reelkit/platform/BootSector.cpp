/*
 * Recognises a file system by the name its boot sector carries at a fixed offset, and reads the
 * volume serial from the place that format keeps it. Both public functions read the sector afresh
 * on each call and share no state. A failed open, a short read or an unknown name all end as
 * nothing, without a reason.
 */
#include "platform/BootSector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "platform/FileDescriptor.h"

namespace reelkit {

namespace {

/// The first sector of a device or image, when it ends as a boot sector does.
std::optional<std::array<unsigned char, 512>> bootSector(const std::filesystem::path& device) {
    if (device.empty() || !device.is_absolute()) return std::nullopt;
    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOCTTY keeps a terminal from becoming
    // the controlling one. The type is checked afterwards on the open descriptor, so it is that of
    // the very file being read.
    const FileDescriptor fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) return std::nullopt;
    std::array<unsigned char, 512> sector{};
    // An image shorter than 512 bytes gives a short read and counts as no boot sector.
    if (::pread(fd.get(), sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size())) return std::nullopt;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
    return sector;
}

// The caller keeps offset plus length within 512. Trailing spaces in `text` are part of the match.
bool holds(const std::array<unsigned char, 512>& sector, std::size_t offset, std::string_view text) {
    return std::memcmp(sector.data() + offset, text.data(), text.size()) == 0;
}

// Starts at the highest byte, so 34 12 CD AB becomes 0xABCD1234. `bytes` is at most 8.
std::uint64_t littleEndian(const std::array<unsigned char, 512>& sector, std::size_t offset, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = (value << 8) | sector[offset + i];
    return value;
}

} // namespace

std::optional<std::string> bootSectorFormat(const std::filesystem::path& device) {
    const auto sector = bootSector(device);
    if (!sector) return std::nullopt;
    if (holds(*sector, 3, "EXFAT   ")) return "exfat";
    if (holds(*sector, 3, "NTFS    ")) return "ntfs";
    if (holds(*sector, 82, "FAT32   ") || holds(*sector, 54, "FAT12   ") || holds(*sector, 54, "FAT16   ") ||
        holds(*sector, 54, "FAT     "))
        return "vfat";
    return std::nullopt;
}

std::optional<std::string> bootSectorSerial(const std::filesystem::path& device) {
    const auto sector = bootSector(device);
    if (!sector) return std::nullopt;
    const auto fatSerial = [&](std::size_t offset) {
        const auto serial = littleEndian(*sector, offset, 4);
        // Zeros are kept in both halves: 0x1234 is written "0000-1234".
        return fmt::format("{:04X}-{:04X}", serial >> 16, serial & 0xFFFF);
    };
    if (holds(*sector, 3, "EXFAT   ")) return fatSerial(0x64);
    if (holds(*sector, 3, "NTFS    ")) return fmt::format("{:016X}", littleEndian(*sector, 0x48, 8));
    if (holds(*sector, 82, "FAT32   ")) return fatSerial(0x43);
    if (holds(*sector, 54, "FAT12   ") || holds(*sector, 54, "FAT16   ") || holds(*sector, 54, "FAT     "))
        return fatSerial(0x27);
    return std::nullopt;
}

} // namespace reelkit
