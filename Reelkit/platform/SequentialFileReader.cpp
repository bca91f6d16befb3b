#include "platform/SequentialFileReader.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

SequentialFileReader::SequentialFileReader(int fd, std::uint64_t size, std::uint64_t position, Calls* calls) noexcept
    : m_fd(fd)
    , m_size(size)
    , m_calls(calls ? calls : &systemCalls())
    , m_position(position) {}

std::size_t SequentialFileReader::nextReadBytes(std::size_t inMemory, std::size_t capacity) const noexcept {
    return m_fromDrive ? capacity : std::min(inMemory, capacity);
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
        const ssize_t got = m_calls->read(m_fd, buffer + filled, count - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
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
