#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace reelkit {

/// Reads an open regular file from its position to its end, in pieces whose
/// size depends on where the bytes come from.
///
/// Bytes in memory are best read in pieces as small as the core's cache
/// (cacheSizedReadBytes()), so that they are hashed while still there. A
/// drive is best asked for large stretches: the kernel's read-ahead grows
/// with the reads it serves, and a drive whose own read-ahead is small
/// (128 KiB, the default of most drives and card readers) came in at a
/// tenth of the speed with 256 KiB reads than with 4 MiB ones. So each read
/// first takes what is in memory without waiting for the drive; once the
/// bytes at the position are not there, the file counts as coming from the
/// drive and nextReadBytes() asks for the caller's whole buffer.
/// (Asking the drive ahead with POSIX_FADV_WILLNEED instead leaves the
/// pages in small folios that every later read copies at half the speed.)
///
/// The caller must not move the file's position meanwhile.
class SequentialFileReader {
public:
    /// What the reader asks of the system: the system itself unless a test
    /// gives its own. Each call behaves as the system call named.
    class Calls {
    public:
        virtual ~Calls() = default;
        /// preadv2(2) at the file's position with RWF_NOWAIT: the bytes in
        /// memory there, or -1 with EAGAIN when there are none; other
        /// errors mean the file system cannot tell.
        virtual ssize_t readFromMemory(int fd, void* buffer, std::size_t count);
        /// read(2).
        virtual ssize_t read(int fd, void* buffer, std::size_t count);
    };

    /// `fd` is open at `position` (its start unless said) and outlives the
    /// reader; `size` is the file's size when it was opened. `calls`, when
    /// given, must outlive the reader.
    SequentialFileReader(int fd, std::uint64_t size, std::uint64_t position = 0, Calls* calls = nullptr) noexcept;

    /// The bytes the next read should ask for, with room for `capacity`:
    /// `inMemory` (at most `capacity`) while the file has come from memory,
    /// all of `capacity` once it comes from the drive.
    std::size_t nextReadBytes(std::size_t inMemory, std::size_t capacity) const noexcept;

    /// As read(2) at the file's position, with what a regular file's reads
    /// promise: fewer bytes than asked only where the file ends (at or past
    /// the size it had when opened; the next call finds whether it grew),
    /// or when an error follows some bytes, which the next call reports;
    /// -1 with errno on an error (EINTR is retried here).
    ssize_t read(void* buffer, std::size_t count);

    /// Whether a read found the bytes at its position not in memory (or on
    /// a file system that cannot tell): from then on the file counts as
    /// coming from the drive.
    bool fromDrive() const noexcept { return m_fromDrive; }

private:
    ssize_t readWaiting(std::uint8_t* buffer, std::size_t count);

    int m_fd;
    std::uint64_t m_size;
    Calls* m_calls;
    std::uint64_t m_position = 0;
    bool m_fromDrive = false;
};

} // namespace reelkit
