#include "platform/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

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

} // namespace reelkit::LargeMemory
