#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace reelkit {

/// `st_blocks` counts units of this many bytes, whatever the file system's
/// own block size.
inline constexpr std::int64_t statBlockBytes = 512;

/// The space a file takes on its volume. Some file systems (network ones
/// above all) report no allocation at all; the length is then the better
/// figure.
inline std::int64_t allocatedBytes(const struct stat& info) noexcept {
    const bool allocationKnown = info.st_blocks > 0 || info.st_size == 0;
    return allocationKnown ? static_cast<std::int64_t>(info.st_blocks) * statBlockBytes
                           : static_cast<std::int64_t>(info.st_size);
}

/// The largest chunk a copy or hash of a file takes at a time, whatever its
/// caller asks: a buffer of one chunk is allocated for each file, and one
/// read(2) moves at most just under 2 GiB on Linux anyway.
inline constexpr std::int64_t largestChunkBytes = std::int64_t{1} << 30;

/// Files from this size up are read with sequential read-ahead advice: it
/// pays off on long reads, and smaller files are not worth the extra call.
inline constexpr std::int64_t sequentialAdviceFromBytes = std::int64_t{1} << 20;

/// The bytes one read brings in to be hashed (or copied) at once, on this
/// machine: half the cache of the core that reads, so that they are still
/// in that cache when the hash takes them. The kernel's copy out of the page
/// cache costs more than xxHash itself; a read buffer larger than the cache
/// makes the hash fetch every byte again from farther out (on a core of
/// 512 KiB, 16 MiB reads hash at half the speed of 1 MiB ones), while reads
/// much smaller than 128 KiB pay for the call more than for the bytes.
/// Decided once, from what the system reports.
std::size_t cacheSizedReadBytes();

/// The bytes one read asks of a drive, for a file that is not in memory:
/// the kernel's read-ahead grows with the reads it serves, and a drive
/// whose own read-ahead is small (128 KiB, most drives and card readers)
/// streams only when asked for stretches this large. A clip read cold in
/// 4 MiB reads came in up to five times as fast as in 1 MiB reads and nine
/// times as fast as in 256 KiB reads, and no slower than either where the
/// drive answered quickly. The cache matters less here: a drive delivers
/// more slowly than the processor hashes.
inline constexpr std::size_t driveReadBytes = std::size_t{4} << 20;

/// Files from this size up, none of whose bytes are in memory, are hashed
/// straight from the drive, past the page cache (where the file system and
/// the memory allow): large requests are what a drive streams best, and a
/// file read once for its checksum need not push others out of memory.
inline constexpr std::int64_t directReadFromBytes = std::int64_t{driveReadBytes};

/// The rule behind cacheSizedReadBytes(): half of `level2CacheBytes`,
/// rounded down to a power of two, at least 128 KiB and at most 1 MiB;
/// 256 KiB when the size is not known, which fits the cache of any recent
/// desktop or server core.
std::size_t cacheSizedReadBytesFor(std::optional<std::size_t> level2CacheBytes);

/// The size of one core's level 2 cache as the system reports it: the C
/// library (from the processor itself on x86), else the kernel's list of
/// caches of the first processor. Nothing when neither tells.
std::optional<std::size_t> level2CacheBytes();

/// The level 2 data (or unified) cache in a folder laid out as
/// /sys/devices/system/cpu/cpuN: cache/indexK/{level,type,size}, its size
/// written as "1024K", "2M" or a plain byte count.
std::optional<std::size_t> level2CacheBytesIn(const std::filesystem::path& cpuFolder);

} // namespace reelkit
