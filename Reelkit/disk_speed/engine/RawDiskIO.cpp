#include "disk_speed/engine/RawDiskIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include <fmt/format.h>

namespace reelkit {

RawDiskIOErrno RawDiskIOErrno::fromErrno(int code) {
    return RawDiskIOErrno{code, std::strerror(code)};
}

RawDiskIOError RawDiskIOError::invalidSize(std::int64_t size) {
    RawDiskIOError e(Kind::invalidSize, fmt::format("Invalid test size: {} bytes.", size));
    e.m_size = size;
    return e;
}

RawDiskIOError RawDiskIOError::openFailed(std::string path, RawDiskIOErrno code) {
    RawDiskIOError e(Kind::openFailed,
                     fmt::format("open() failed for {} (errno {}): {}", path, code.code, code.message));
    e.m_path = std::move(path);
    e.m_code = std::move(code);
    return e;
}

RawDiskIOError RawDiskIOError::writeFailed(std::string path, RawDiskIOErrno code) {
    RawDiskIOError e(Kind::writeFailed,
                     fmt::format("write() failed for {} (errno {}): {}", path, code.code, code.message));
    e.m_path = std::move(path);
    e.m_code = std::move(code);
    return e;
}

RawDiskIOError RawDiskIOError::writeReturnedZero(std::string path) {
    RawDiskIOError e(Kind::writeReturnedZero, fmt::format("write() returned 0 bytes for {}.", path));
    e.m_path = std::move(path);
    return e;
}

RawDiskIOError RawDiskIOError::readFailed(std::string path, RawDiskIOErrno code) {
    RawDiskIOError e(Kind::readFailed,
                     fmt::format("read() failed for {} (errno {}): {}", path, code.code, code.message));
    e.m_path = std::move(path);
    e.m_code = std::move(code);
    return e;
}

RawDiskIOError RawDiskIOError::shortRead(std::string path, std::int64_t expected, std::int64_t actual) {
    RawDiskIOError e(Kind::shortRead, fmt::format("Short read for {}: expected {} bytes, read {} bytes.",
                                                  path, expected, actual));
    e.m_path = std::move(path);
    e.m_expected = expected;
    e.m_actual = actual;
    return e;
}

const RawIOSystem& RawIOSystem::real() {
    static const RawIOSystem system{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); },
        [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
        [](int fd) { return ::fsync(fd); },
        [] {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        },
    };
    return system;
}

double RawDiskIO::elapsed(std::int64_t t0, std::int64_t t1) {
    return t1 > t0 ? double(t1 - t0) / 1e9 : 0.0;
}

double RawDiskIO::speed(std::int64_t bytes, double seconds) {
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0;
}

namespace {

constexpr std::int64_t kAlign = std::int64_t(RawDiskIO::alignment);

std::int64_t clampChunk(std::int64_t chunk) {
    return std::clamp(chunk, RawDiskIO::minChunk, RawDiskIO::maxChunk);
}

std::int64_t roundUp(std::int64_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
std::int64_t roundDown(std::int64_t n) { return n / kAlign * kAlign; }


// Random bytes, so that a compressing file system or drive controller has to
// store every byte, as it does with camera media.
void fillRandom(std::byte* buffer, std::int64_t size) {
    std::random_device device;
    std::uint64_t state = (std::uint64_t(device()) << 32) ^ device() ^ 0x9E3779B97F4A7C15ull;
    std::int64_t i = 0;
    for (; i + 8 <= size; i += 8) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t word = state * 0x2545F4914F6CDD1Dull;
        std::memcpy(buffer + i, &word, 8);
    }
    for (; i < size; ++i) buffer[i] = std::byte(state >> (8 * (i & 7)));
}

// Brings every page of a fresh buffer in through the kernel's copy into
// user memory, the path a read takes: touching the pages from here (memset)
// leaves that first copy still several times slower than later ones.
void warm(std::byte* data, std::int64_t size) {
    std::memset(data, 0, std::size_t(size));
    const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    if (zero < 0) return;
    for (std::int64_t done = 0; done < size;) {
        const ssize_t n = ::read(zero, data + done, std::size_t(size - done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        done += n;
    }
    ::close(zero);
}

// The caller's buffer when the chunk fits in it, else one of the pass's own.
RawDiskIO::Buffer& passBuffer(const RawDiskIO::Options& options, std::int64_t chunk,
                              std::optional<RawDiskIO::Buffer>& own) {
    if (options.buffer && options.buffer->fits(chunk)) return *options.buffer;
    return own.emplace(chunk);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Takes O_DIRECT off the descriptor so that what follows (the unaligned tail)
// goes through the page cache.
void dropDirect(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_DIRECT);
}

void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw DiskSpeedCancelled();
}

// Opens with O_DIRECT when asked; a file system that refuses it (EINVAL)
// gets a buffered descriptor instead. Sets `direct` to what was granted.
int openPass(const RawIOSystem& system, const std::string& path, int flags, bool wantDirect,
             bool& direct) {
    direct = false;
    if (wantDirect) {
        const int fd = system.open(path.c_str(), flags | O_DIRECT, 0600);
        if (fd >= 0) {
            direct = true;
            return fd;
        }
        if (errno != EINVAL) throw RawDiskIOError::openFailed(path, RawDiskIOErrno::fromErrno(errno));
    }
    const int fd = system.open(path.c_str(), flags, 0600);
    if (fd < 0) throw RawDiskIOError::openFailed(path, RawDiskIOErrno::fromErrno(errno));
    return fd;
}

std::optional<std::string> joined(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return std::nullopt;
    std::string text;
    for (const auto& w : warnings) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

// Reports at most once per interval and keeps the peak of the windows.
class Throttle {
public:
    Throttle(const RawIOSystem& system, const RawDiskIO::ProgressFn& progress, double interval,
             std::int64_t total)
        : m_system(system), m_progress(progress), m_interval(std::max(interval, 0.05)),
          m_total(total), m_t0(system.nowNanos()), m_lastTime(m_t0) {}

    std::int64_t start() const { return m_t0; }
    double peak() const { return m_peak; }

    void after(std::int64_t done) {
        const std::int64_t t = m_system.nowNanos();
        if (t <= m_lastTime || RawDiskIO::elapsed(m_lastTime, t) < m_interval) {
            // The bytes done, without a speed: a window this short would
            // only make the peak noise.
            if (m_progress && done > m_lastShown)
                m_progress({done, m_total, RawDiskIO::elapsed(m_t0, std::max(t, m_t0)), 0, false});
            m_lastShown = done;
            return;
        }
        const double window = RawDiskIO::speed(done - m_lastBytes, RawDiskIO::elapsed(m_lastTime, t));
        if (m_progress) m_progress({done, m_total, RawDiskIO::elapsed(m_t0, t), window});
        m_peak = std::max(m_peak, window);
        m_lastTime = t;
        m_lastBytes = done;
        m_lastShown = done;
    }

    /// `windowsReachedDrive` false: the windows timed copies into the page
    /// cache, so none of them says what the drive took; the peak is then the
    /// pass's average, which the final flush bounds.
    RawDiskIO::Result finish(std::int64_t done, std::int64_t tEnd, bool windowsReachedDrive = true) const {
        RawDiskIO::Result result;
        result.bytesProcessed = done;
        result.elapsedSeconds = RawDiskIO::elapsed(m_t0, tEnd);
        result.averageMBs = RawDiskIO::speed(done, result.elapsedSeconds);
        double peak = windowsReachedDrive ? m_peak : 0.0;
        // The last window runs to the end of the pass, the flush included:
        // bytes a cache took before it count only once they reached the drive.
        if (windowsReachedDrive && RawDiskIO::elapsed(m_lastTime, tEnd) >= m_interval)
            peak = std::max(peak, RawDiskIO::speed(done - m_lastBytes, RawDiskIO::elapsed(m_lastTime, tEnd)));
        result.peakMBs = std::max(result.averageMBs, peak);
        if (m_progress) m_progress({done, m_total, result.elapsedSeconds, result.averageMBs});
        return result;
    }

private:
    const RawIOSystem& m_system;
    const RawDiskIO::ProgressFn& m_progress;
    double m_interval;
    std::int64_t m_total;
    std::int64_t m_t0;
    std::int64_t m_lastTime;
    std::int64_t m_lastBytes = 0;
    std::int64_t m_lastShown = 0;
    double m_peak = 0;
};

const char* kWriteBypassCaution =
    "O_DIRECT failed on write descriptor; writing through the page cache and dropping it with "
    "posix_fadvise(DONTNEED), so write buffering behavior may differ.";
const char* kReadBypassCaution =
    "O_DIRECT failed on read descriptor; dropped the page cache with posix_fadvise(DONTNEED) "
    "before reading, but the read result may be cached.";

} // namespace

RawDiskIO::Buffer::Buffer(std::int64_t chunkSizeBytes) : m_size(roundUp(clampChunk(chunkSizeBytes))) {
    m_data.reset(static_cast<std::byte*>(std::aligned_alloc(RawDiskIO::alignment, std::size_t(m_size))));
    if (!m_data) throw std::bad_alloc();
    warm(m_data.get(), m_size);
}

void RawDiskIO::Buffer::Free::operator()(std::byte* p) const noexcept { std::free(p); }

bool RawDiskIO::Buffer::fits(std::int64_t chunkSizeBytes) const noexcept {
    return roundUp(clampChunk(chunkSizeBytes)) <= m_size;
}

RawDiskIO::Result RawDiskIO::writeTestFile(const std::string& path, std::int64_t sizeBytes,
                                           const Options& options, const ProgressFn& progress,
                                           std::stop_token stop, const RawIOSystem& system) {
    if (sizeBytes < 0) throw RawDiskIOError::invalidSize(sizeBytes);
    const std::int64_t chunk = clampChunk(options.chunkSizeBytes);

    bool direct = false;
    Descriptor fd(openPass(system, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                           options.noCache, direct));
    bool noCacheApplied = direct;
    std::optional<Buffer> own;
    Buffer& buffer = passBuffer(options, chunk, own);
    // Fresh bytes for every file, outside the clock, so that no two frames
    // of a sequence are alike for a drive or file system that deduplicates.
    fillRandom(buffer.data(), buffer.size());

    std::vector<std::string> warnings;
    if (options.noCache && !noCacheApplied) warnings.emplace_back(kWriteBypassCaution);

    Throttle throttle(system, progress, options.progressInterval, sizeBytes);
    std::int64_t total = 0;
    while (total < sizeBytes) {
        checkStop(stop);
        const std::int64_t piece = std::min(sizeBytes - total, direct ? roundDown(chunk) : chunk);
        std::int64_t offset = 0;
        while (offset < piece) {
            checkStop(stop);
            std::int64_t length = piece - offset;
            if (direct) {
                // O_DIRECT takes whole blocks at block offsets; the rest goes buffered.
                if (total % kAlign != 0 || length < kAlign) {
                    dropDirect(fd.get());
                    direct = false;
                } else {
                    length = roundDown(length);
                }
            }
            const ssize_t n = system.write(fd.get(), buffer.data() + offset, std::size_t(length));
            if (n < 0) {
                const int error = errno;
                if (error == EINTR) continue;
                if (error == EINVAL && direct) {
                    // Accepted at open but refused on transfer: carry on buffered.
                    dropDirect(fd.get());
                    direct = false;
                    noCacheApplied = false;
                    warnings.emplace_back(kWriteBypassCaution);
                    continue;
                }
                throw RawDiskIOError::writeFailed(path, RawDiskIOErrno::fromErrno(error));
            }
            if (n == 0) throw RawDiskIOError::writeReturnedZero(path);
            offset += n;
            total += n;
            throttle.after(total);
        }
    }

    bool flushed = false;
    if (options.fullFSync) {
        if (system.fsync(fd.get()) == 0) {
            flushed = true;
        } else {
            const int error = errno;
            // Only a file system that cannot flush is a caution; any other
            // error means the data may never have reached the medium.
            if (error != EINVAL && error != ENOTSUP)
                throw RawDiskIOError::writeFailed(path, RawDiskIOErrno::fromErrno(error));
            warnings.push_back(fmt::format("fsync failed after write pass ({}); write flush semantics may vary.",
                                           std::strerror(error)));
        }
    }
    const std::int64_t tEnd = system.nowNanos();
    if (options.noCache && !noCacheApplied) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);

    // Writes through the page cache land in memory: only the whole pass,
    // flush included, says what the drive took.
    Result result = throttle.finish(total, tEnd, noCacheApplied);
    result.noCacheAttempted = options.noCache;
    result.noCacheApplied = options.noCache && noCacheApplied;
    result.fullFSyncAttempted = options.fullFSync;
    result.fullFSyncSucceeded = flushed;
    result.warning = joined(warnings);
    return result;
}

RawDiskIO::Result RawDiskIO::readTestFile(const std::string& path, std::int64_t expectedSizeBytes,
                                          const Options& options, const ProgressFn& progress,
                                          std::stop_token stop, const RawIOSystem& system) {
    if (expectedSizeBytes < 0) throw RawDiskIOError::invalidSize(expectedSizeBytes);
    const std::int64_t chunk = clampChunk(options.chunkSizeBytes);

    bool direct = false;
    Descriptor fd(openPass(system, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, options.noCache, direct));
    bool noCacheApplied = direct;
    std::vector<std::string> warnings;
    auto fallBack = [&] {
        noCacheApplied = false;
        warnings.emplace_back(kReadBypassCaution);
        // Clean pages only: the write pass has flushed the file.
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    };
    std::optional<Buffer> own;
    Buffer& buffer = passBuffer(options, chunk, own);
    if (options.noCache && !noCacheApplied) fallBack();

    Throttle throttle(system, progress, options.progressInterval, expectedSizeBytes);
    std::int64_t total = 0;
    while (total < expectedSizeBytes) {
        checkStop(stop);
        const std::int64_t want = std::min(expectedSizeBytes - total, direct ? roundDown(chunk) : chunk);
        std::int64_t length = want;
        if (direct) {
            if (total % kAlign != 0) {
                dropDirect(fd.get());
                direct = false;
            } else {
                length = roundUp(want);
            }
        }
        const ssize_t n = system.read(fd.get(), buffer.data(), std::size_t(length));
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (error == EINVAL && direct) {
                dropDirect(fd.get());
                direct = false;
                fallBack();
                continue;
            }
            throw RawDiskIOError::readFailed(path, RawDiskIOErrno::fromErrno(error));
        }
        if (n == 0) throw RawDiskIOError::shortRead(path, expectedSizeBytes, total);
        total += std::min<std::int64_t>(n, want);
        throttle.after(total);
    }
    const std::int64_t tEnd = system.nowNanos();

    Result result = throttle.finish(total, tEnd);
    result.noCacheAttempted = options.noCache;
    result.noCacheApplied = options.noCache && noCacheApplied;
    result.warning = joined(warnings);
    return result;
}

} // namespace reelkit
