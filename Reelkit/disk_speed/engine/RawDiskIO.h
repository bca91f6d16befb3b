#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace reelkit {

/// Raised when a pass or a run notices that its stop was requested. Kept
/// apart from the failure classes so that a stop is never reported as failed.
class DiskSpeedCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The disk speed test was stopped."; }
};

/// The system error of a failed call: its number and `strerror` text.
struct RawDiskIOErrno {
    std::int32_t code = 0;
    std::string message;

    static RawDiskIOErrno fromErrno(int code);
    friend bool operator==(const RawDiskIOErrno&, const RawDiskIOErrno&) = default;
};

/// A failure of one raw pass; `what()` is the user sentence.
class RawDiskIOError : public std::runtime_error {
public:
    enum class Kind { invalidSize, openFailed, writeFailed, writeReturnedZero, readFailed, shortRead };

    static RawDiskIOError invalidSize(std::int64_t size);
    static RawDiskIOError openFailed(std::string path, RawDiskIOErrno code);
    static RawDiskIOError writeFailed(std::string path, RawDiskIOErrno code);
    static RawDiskIOError writeReturnedZero(std::string path);
    static RawDiskIOError readFailed(std::string path, RawDiskIOErrno code);
    static RawDiskIOError shortRead(std::string path, std::int64_t expected, std::int64_t actual);

    Kind kind() const noexcept { return m_kind; }
    const std::string& path() const noexcept { return m_path; }
    const RawDiskIOErrno& code() const noexcept { return m_code; }
    std::int64_t size() const noexcept { return m_size; }
    std::int64_t expected() const noexcept { return m_expected; }
    std::int64_t actual() const noexcept { return m_actual; }

    friend bool operator==(const RawDiskIOError& a, const RawDiskIOError& b) {
        return a.m_kind == b.m_kind && a.m_path == b.m_path && a.m_code == b.m_code &&
               a.m_size == b.m_size && a.m_expected == b.m_expected && a.m_actual == b.m_actual;
    }

private:
    RawDiskIOError(Kind kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    Kind m_kind;
    std::string m_path;
    RawDiskIOErrno m_code;
    std::int64_t m_size = 0;
    std::int64_t m_expected = 0;
    std::int64_t m_actual = 0;
};

/// The calls a pass makes of the system, with the real ones as default;
/// tests replace single calls to force refusals, short transfers and EINTR.
/// Each call reports failure like its POSIX namesake (-1 and errno).
struct RawIOSystem {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* buffer, std::size_t size)> write;
    std::function<ssize_t(int fd, void* buffer, std::size_t size)> read;
    std::function<int(int fd)> fsync;
    /// Monotonic clock in nanoseconds.
    std::function<std::int64_t()> nowNanos;

    static const RawIOSystem& real();
};

/// One sequential pass over one test file, measuring the drive rather than
/// the page cache: O_DIRECT on an aligned buffer, fsync inside the timed
/// section, and buffered I/O with posix_fadvise(DONTNEED) where O_DIRECT is
/// refused (said in the result's caution).
class RawDiskIO {
public:
    /// One page-aligned transfer buffer that passes can share, as a run of
    /// many frame files does: a fresh buffer's first transfer into its pages
    /// is far slower than later ones, even after they were touched, so a
    /// buffer per frame would time that instead of the drive. Warmed once,
    /// when made, before any clock starts. Used by one pass at a time.
    class Buffer {
    public:
        /// Room for passes of `chunkSizeBytes` (clamped as a pass clamps it).
        /// @throws std::bad_alloc
        explicit Buffer(std::int64_t chunkSizeBytes);
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

        std::byte* data() const noexcept { return m_data.get(); }
        std::int64_t size() const noexcept { return m_size; }
        /// Whether a pass of `chunkSizeBytes` fits.
        bool fits(std::int64_t chunkSizeBytes) const noexcept;

    private:
        struct Free {
            void operator()(std::byte* p) const noexcept;
        };
        std::unique_ptr<std::byte, Free> m_data;
        std::int64_t m_size = 0;
    };

    struct Options {
        std::int64_t chunkSizeBytes = 64'000'000;
        bool noCache = true;
        bool fullFSync = true;
        double progressInterval = 0.25;
        /// The buffer to transfer through; none, or one too small for the
        /// chunk: the pass makes its own.
        Buffer* buffer = nullptr;
    };

    /// A report during a pass. One comes after every transfer, so the bytes
    /// done show even in a pass shorter than the interval; a speed is
    /// measured over at least the interval, and reports between two
    /// measurements carry none (`speedMeasured` false, `currentMBs` 0).
    struct Progress {
        std::int64_t bytesProcessed = 0;
        std::int64_t totalBytes = 0;
        double elapsedSeconds = 0;
        double currentMBs = 0;
        bool speedMeasured = true;
    };

    struct Result {
        std::int64_t bytesProcessed = 0;
        double elapsedSeconds = 0;
        double averageMBs = 0;
        double peakMBs = 0;
        bool noCacheAttempted = false;
        bool noCacheApplied = false;
        bool fullFSyncAttempted = false;
        bool fullFSyncSucceeded = false;
        std::optional<std::string> warning;

        friend bool operator==(const Result&, const Result&) = default;
    };

    using ProgressFn = std::function<void(const Progress&)>;

    static constexpr std::int64_t minChunk = 1'000'000;
    static constexpr std::int64_t maxChunk = 512'000'000;
    static constexpr std::size_t alignment = 4096;

    /// Writes `sizeBytes` of random data to `path` (created or truncated,
    /// mode 0600, never through a link) and flushes it.
    /// @throws RawDiskIOError, DiskSpeedCancelled
    static Result writeTestFile(const std::string& path, std::int64_t sizeBytes,
                                const Options& options, const ProgressFn& progress,
                                std::stop_token stop = {},
                                const RawIOSystem& system = RawIOSystem::real());

    /// Reads the first `expectedSizeBytes` of `path` back.
    /// @throws RawDiskIOError, DiskSpeedCancelled
    static Result readTestFile(const std::string& path, std::int64_t expectedSizeBytes,
                               const Options& options, const ProgressFn& progress,
                               std::stop_token stop = {},
                               const RawIOSystem& system = RawIOSystem::real());

    /// Seconds between two clock readings; 0 when `t1` is not later.
    static double elapsed(std::int64_t t0, std::int64_t t1);
    /// MB/s of `bytes` over `seconds`; 0 for no time.
    static double speed(std::int64_t bytes, double seconds);
};

} // namespace reelkit
