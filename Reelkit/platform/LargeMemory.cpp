#include "platform/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace reelkit::LargeMemory {

void release(void* bytes) noexcept { std::free(bytes); }

Bytes allocate(std::size_t size) {
    if (size < hugeFrom) return Bytes(static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size)));
    if (size > SIZE_MAX - hugePage) return nullptr;
    // aligned_alloc wants a whole number of alignments.
    const std::size_t capacity = (size + hugePage - 1) / hugePage * hugePage;
    Bytes bytes(static_cast<unsigned char*>(std::aligned_alloc(hugePage, capacity)));
    if (bytes) (void)::madvise(bytes.get(), capacity, MADV_HUGEPAGE); // advice only
    return bytes;
}

void Unmap::operator()(unsigned char* bytes) const noexcept {
    if (bytes) ::munmap(bytes, size);
}

HugePages allocateHugePages(std::size_t size) {
    if (size == 0 || size > SIZE_MAX / 2 - hugePage) return HugePages(nullptr, Unmap{});
    const std::size_t capacity = (size + hugePage - 1) / hugePage * hugePage;
    // Mapped with a huge page's room to spare, and cut to where one starts.
    const std::size_t mapped = capacity + hugePage;
    void* area =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return HugePages(nullptr, Unmap{});
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start) ::munmap(area, aligned - start);
    if (const std::uintptr_t end = aligned + capacity; end < start + mapped)
        ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    HugePages bytes(reinterpret_cast<unsigned char*>(aligned), Unmap{capacity});
    (void)::madvise(bytes.get(), capacity, MADV_HUGEPAGE);
    std::memset(bytes.get(), 0, capacity);
    // Faulted in as huge pages where the system hands them out on advice;
    // otherwise gathered into them here, which works whatever that setting,
    // and says whether it could (not before Linux 6.1).
    if (::madvise(bytes.get(), capacity, MADV_COLLAPSE) != 0) return HugePages(nullptr, Unmap{});
    return bytes;
}

} // namespace reelkit::LargeMemory
