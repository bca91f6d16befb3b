#include "platform/SequentialFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace reelkit {

namespace {

SequentialFileReader::Calls& systemCalls() {
    static SequentialFileReader::Calls calls;
    return calls;
}

} // namespace

ssize_t SequentialFileReader::Calls::readFromMemory(int fd, void* buffer, std::size_t count) {
#ifdef RWF_NOWAIT
    iovec piece{buffer, count};
    // Offset -1: at the file's position, which it moves.
    return ::preadv2(fd, &piece, 1, -1, RWF_NOWAIT);
#else
    (void)fd;
    (void)buffer;
    (void)count;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

ssize_t SequentialFileReader::Calls::read(int fd, void* buffer, std::size_t count) {
    return ::read(fd, buffer, count);
}

SequentialFileReader::DirectAlignment SequentialFileReader::Calls::directAlignment(int fd) {
#ifdef STATX_DIOALIGN
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) != 0 ||
        !(info.stx_mask & STATX_DIOALIGN) || info.stx_dev_major == 0)
        return {};
    return {info.stx_dio_mem_align, info.stx_dio_offset_align};
#else
    (void)fd;
    return {};
#endif
}

bool SequentialFileReader::Calls::noneInMemory(int fd) {
// The same number on every architecture with the common system call table.
#if defined(__x86_64__) || defined(__aarch64__)
    struct Range {
        std::uint64_t offset;
        std::uint64_t length; // 0: to the end
    } range{0, 0};
    struct Counts {
        std::uint64_t cached;
        std::uint64_t dirty;
        std::uint64_t writeback;
        std::uint64_t evicted;
        std::uint64_t recentlyEvicted;
    } counts{};
    constexpr long cachestatCall = 451;
    return ::syscall(cachestatCall, fd, &range, &counts, 0) == 0 && counts.cached == 0;
#else
    (void)fd;
    return false;
#endif
}

bool SequentialFileReader::Calls::setDirect(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, (flags & ~(O_NONBLOCK | O_DIRECT)) | (on ? O_DIRECT : 0)) == 0;
}

SequentialFileReader::SequentialFileReader(int fd, std::uint64_t size, std::uint64_t position, Calls* calls) noexcept
    : m_fd(fd)
    , m_size(size)
    , m_calls(calls ? calls : &systemCalls())
    , m_position(position) {}

std::size_t SequentialFileReader::nextReadBytes(std::size_t inMemory, std::size_t capacity) const noexcept {
    return m_fromDrive ? capacity : std::min(inMemory, capacity);
}

bool SequentialFileReader::coldOnDrive(std::uint64_t fromBytes) {
    if (m_size < fromBytes || m_size <= m_position) return false;
    const auto alignment = m_calls->directAlignment(m_fd);
    if (alignment.memory == 0 || alignment.offset == 0 || m_position % alignment.offset != 0)
        return false;
    m_alignment = alignment;
    // Bytes in memory would be read again from the drive, and a page
    // written but not yet flushed would be written out first.
    return m_calls->noneInMemory(m_fd);
}

bool SequentialFileReader::readDirectWhenCold(std::uint64_t fromBytes) {
    if (m_direct) return true;
    if (!coldOnDrive(fromBytes) || !m_calls->setDirect(m_fd, true)) return false;
    m_direct = true;
    m_fromDrive = true;
    return true;
}

bool SequentialFileReader::fitsDirect(const std::uint8_t* buffer,
                                      std::size_t count) const noexcept {
    return reinterpret_cast<std::uintptr_t>(buffer) % m_alignment.memory == 0 &&
           m_position % m_alignment.offset == 0 && count % m_alignment.offset == 0;
}

bool SequentialFileReader::endDirect() {
    m_direct = false;
    return m_calls->setDirect(m_fd, false);
}

ssize_t SequentialFileReader::read(void* buffer, std::size_t count) {
    if (count == 0) return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // A read of the rest of the file is one request to the drive anyway,
    // and tells nothing of what follows.
    if (m_fromDrive || m_position >= m_size || m_size - m_position <= count) return readWaiting(bytes, count);

    ssize_t got = 0;
    do {
        got = m_calls->readFromMemory(m_fd, bytes, count);
    } while (got < 0 && errno == EINTR);
    // All of it, or the end of a file that shrank.
    if (got == static_cast<ssize_t>(count) || got == 0) {
        m_position += static_cast<std::uint64_t>(got);
        return got;
    }
    // Not (all) in memory, or a file system that cannot tell without
    // reading. A real error is reported by the read that follows.
    m_fromDrive = true;
    const auto inMemory = static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    m_position += inMemory;
    if (inMemory == 0) return readWaiting(bytes, count);
    const ssize_t rest = readWaiting(bytes + inMemory, count - inMemory);
    return static_cast<ssize_t>(inMemory) + std::max<ssize_t>(rest, 0);
}

ssize_t SequentialFileReader::readWaiting(std::uint8_t* buffer, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        if (m_direct && !fitsDirect(buffer + filled, count - filled) && !endDirect()) {
            if (filled == 0) return -1;
            break;
        }
        const ssize_t got = m_calls->read(m_fd, buffer + filled, count - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            // A file system may still refuse a direct read it said it
            // takes (a file it keeps inline, say): read through memory.
            if (errno == EINVAL && m_direct) {
                if (endDirect()) continue;
                errno = EINVAL;
            }
            if (filled == 0) return -1;
            break;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        m_position += static_cast<std::uint64_t>(got);
        // Short at or past the size the file had when opened: its end, found
        // without another read (a small file costs one).
        if (filled < count && m_position >= m_size) break;
    }
    return static_cast<ssize_t>(filled);
}

} // namespace reelkit
