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
/// A large file none of whose bytes are in memory can be read straight from
/// the drive instead (readDirectWhenCold()), past the page cache: a read
/// into memory of huge pages is then one request of its whole size (up to
/// what the drive takes at once), where reads through the page cache came
/// to the drive as requests of 2.8 MB on average and reads past it into
/// ordinary pages as requests of 512 kB. On a virtual disk, reading 40 cold
/// files of 50 MB on four threads took 0.55 s that way against 0.77 s
/// through the page cache and 1.2 s in ordinary pages; nor does a file read
/// once for its checksum push others out of memory. A read that does not
/// suit such reads (at an offset or of a length the file system cannot
/// take, into memory it cannot use) reads through memory from there on.
///
/// The caller must not move the file's position meanwhile.
class SequentialFileReader {
public:
    /// What reads past the page cache must keep to: the alignment of the
    /// memory they fill, and of their offsets and lengths. All zero where
    /// the file cannot be read that way.
    struct DirectAlignment {
        std::size_t memory = 0;
        std::size_t offset = 0;
    };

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
        /// What statx(2) says direct reads of the open file need, where its
        /// file system sits on a drive (on a network one each read would be
        /// a round trip of its own, without the system's read-ahead).
        virtual DirectAlignment directAlignment(int fd);
        /// cachestat(2) of the whole file: true only when it tells that
        /// none of the file's bytes are in memory.
        virtual bool noneInMemory(int fd);
        /// Turns O_DIRECT on or off with fcntl(2), and O_NONBLOCK off;
        /// false with errno when it cannot.
        virtual bool setDirect(int fd, bool on);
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

    /// Reads the rest of the file straight from the drive when none of it
    /// is in memory, it is at least `fromBytes` long and its file system
    /// offers such reads at the reader's position: the file then counts as
    /// coming from the drive. Memory and lengths are the caller's to align
    /// (see above); a read that does not fit ends it. Whether it does.
    bool readDirectWhenCold(std::uint64_t fromBytes);

    /// Whether readDirectWhenCold() would read past memory now, for a
    /// caller that first makes memory ready for it.
    bool coldOnDrive(std::uint64_t fromBytes);


private:
    ssize_t readWaiting(std::uint8_t* buffer, std::size_t count);
    bool fitsDirect(const std::uint8_t* buffer, std::size_t count) const noexcept;
    /// Back to reads through memory; false with errno when the file
    /// cannot be switched back.
    bool endDirect();

    int m_fd;
    std::uint64_t m_size;
    Calls* m_calls;
    std::uint64_t m_position = 0;
    bool m_fromDrive = false;
    bool m_direct = false;
    DirectAlignment m_alignment;
};

} // namespace reelkit
