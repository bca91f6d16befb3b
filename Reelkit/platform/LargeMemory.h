#pragma once

#include <cstddef>
#include <memory>

namespace reelkit::LargeMemory {

/// The size of a huge page where the system offers them (x86-64, arm64
/// with 4 kB pages).
inline constexpr std::size_t hugePage = std::size_t{2} << 20;
/// From this size up, memory is backed by huge pages: below it the
/// rounding up to whole huge pages would cost more memory than the faults
/// it saves cost time (a window-sized preview stays in ordinary memory).
inline constexpr std::size_t hugeFrom = 4 * hugePage;

/// Frees what allocate() gave.
void release(void* bytes) noexcept;

struct Free {
    void operator()(void* bytes) const noexcept { release(bytes); }
};
using Bytes = std::unique_ptr<unsigned char[], Free>;

/// `size` uninitialised bytes for a large picture or file; null when the
/// memory cannot be had. From `hugeFrom` up they are aligned to huge
/// pages and marked for them: a fresh buffer then faults in 2 MB at a time
/// instead of 4 kB, and faulting a picture's buffer in page by page costs
/// more than drawing into it (several times more in a virtual machine).
/// Where the system offers no huge pages they are ordinary memory.
Bytes allocate(std::size_t size);

struct Unmap {
    std::size_t size = 0;
    void operator()(unsigned char* bytes) const noexcept;
};
using HugePages = std::unique_ptr<unsigned char[], Unmap>;

/// `size` bytes rounded up to whole huge pages, zeroed and each huge page
/// in place, or null where the system has none to give now (or none at
/// all). A read straight from a drive into memory of ordinary pages is cut
/// into requests of a few hundred kB, which a drive serves at a fraction of
/// the speed of one request of several MB.
HugePages allocateHugePages(std::size_t size);

} // namespace reelkit::LargeMemory
