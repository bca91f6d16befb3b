/*
 * Exercises the raw write and read passes through a replaceable table of system calls. Tests swap
 * single entries for lambdas that record, shorten, fail or time a call, and mostly hand it on to
 * the kernel, so real files are still produced. Where speeds are checked exactly, the clock entry
 * returns a variable that the transfer and flush hooks advance. The hooks hold references to
 * locals of the test, so a table must not outlive them. Whether O_DIRECT is granted depends on the
 * file system under the temporary folder, so checks that need it look at what the pass obtained.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "disk_speed/engine/RawDiskIO.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::TempDir;

// The default chunk is no multiple of 4096 (244 blocks make 999,424 bytes, 576 short), so a pass
// through O_DIRECT has to choose aligned sizes itself.
RawDiskIO::Options options(std::int64_t chunk = 1'000'000) {
    RawDiskIO::Options o;
    o.chunkSizeBytes = chunk;
    return o;
}

struct WriteCall {
    // The file position before the call, so the first write has offset 0.
    off_t offset;
    std::size_t size;
    bool direct;
};

// The real calls, with a record of every write and room to meddle.
struct Recorder {
    RawIOSystem system = RawIOSystem::real();
    std::vector<WriteCall> writes;

    Recorder() {
        system.write = [this](int fd, const void* buffer, std::size_t size) {
            // The position has to be read before the write moves it; lseek by 0 from SEEK_CUR only
            // reports it. The flags are asked for on each call because the pass can drop O_DIRECT
            // partway.
            writes.push_back({::lseek(fd, 0, SEEK_CUR), size, (::fcntl(fd, F_GETFL) & O_DIRECT) != 0});
            return ::write(fd, buffer, size);
        };
    }
};

TEST(RawDiskIO, EmptyAndNegativeSizes) {
    TempDir dir;
    const auto file = (dir / "empty").string();
    // Zero is a valid size: the file is created and flushed, and the speeds are 0 instead of the
    // result of a division by no time.
    const auto written = RawDiskIO::writeTestFile(file, 0, options(), {});
    EXPECT_EQ(written.bytesProcessed, 0);
    EXPECT_EQ(written.averageMBs, 0);
    EXPECT_EQ(written.peakMBs, 0);
    EXPECT_TRUE(written.fullFSyncSucceeded);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(RawDiskIO::readTestFile(file, 0, options(), {}).bytesProcessed, 0);

    const auto missing = (dir / "never").string();
    try {
        // A negative size is refused before anything is opened, which is why the file must not
        // exist afterwards.
        RawDiskIO::writeTestFile(missing, -5, options(), {});
        FAIL();
    } catch (const RawDiskIOError& e) {
        EXPECT_EQ(e, RawDiskIOError::invalidSize(-5));
        EXPECT_STREQ(e.what(), "Invalid test size: -5 bytes.");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_THROW(RawDiskIO::readTestFile(missing, -5, options(), {}), RawDiskIOError);
}

TEST(RawDiskIO, CallsCoverTheFileInOrderAlignedButTheLast) {
    TempDir dir;
    const auto file = (dir / "f").string();
    Recorder rec;
    int reports = 0;
    const auto r = RawDiskIO::writeTestFile(file, 2'500'000, options(), [&](const RawDiskIO::Progress& p) {
        ++reports;
        EXPECT_EQ(p.totalBytes, 2'500'000);
    }, {}, rec.system);
    EXPECT_EQ(r.bytesProcessed, 2'500'000);
    EXPECT_EQ(std::filesystem::file_size(file), 2'500'000u);
    EXPECT_GE(reports, 1);
    // 2,500,000 bytes in chunks of at most 1,000,000 need at least three calls.
    ASSERT_GE(rec.writes.size(), 3u);
    off_t expected = 0;
    // Each call must start where the one before it ended, so the sum of the sizes is also the next
    // expected offset. A gap, an overlap or a reordering shows at the index printed.
    for (std::size_t i = 0; i < rec.writes.size(); ++i) {
        EXPECT_EQ(rec.writes[i].offset, expected) << i;
        expected += off_t(rec.writes[i].size);
        // O_DIRECT needs whole blocks, so alignment is demanded only when it was applied. The last
        // call is exempt: 2,500,000 leaves 1,440 bytes over a multiple of 4096.
        if (r.noCacheApplied && i + 1 < rec.writes.size()) {
            EXPECT_EQ(rec.writes[i].size % 4096, 0u) << i;
            EXPECT_TRUE(rec.writes[i].direct) << i;
        }
    }
    EXPECT_EQ(expected, 2'500'000);
    if (r.noCacheApplied) {
        // The unaligned tail can only be written after the flag has been cleared on the
        // descriptor, and doing so must not raise a warning.
        EXPECT_FALSE(rec.writes.back().direct);
        EXPECT_FALSE(r.warning);
    } else {
        GTEST_LOG_(INFO) << "O_DIRECT refused here: " << r.warning.value_or("");
    }

    const auto back = RawDiskIO::readTestFile(file, 2'500'000, options(), {});
    EXPECT_EQ(back.bytesProcessed, 2'500'000);
    EXPECT_FALSE(back.fullFSyncAttempted);
    // A longer file is read only up to the expected size.
    EXPECT_EQ(RawDiskIO::readTestFile(file, 1'234'567, options(), {}).bytesProcessed, 1'234'567);
}

TEST(RawDiskIO, ShortWriteContinuesFromItsOffset) {
    TempDir dir;
    Recorder rec;
    bool first = true;
    // A copy is taken before the entry is replaced; a hook that called rec.system.write would call
    // itself without end.
    auto realWrite = rec.system.write;
    rec.system.write = [&](int fd, const void* buffer, std::size_t size) {
        if (first) {
            first = false;
            // 303,104 is 74 * 4096, so the position after the shortened call stays aligned and
            // O_DIRECT can go on from there. The recorder sits below this hook and so sees the
            // reduced size.
            return realWrite(fd, buffer, 303'104);
        }
        return realWrite(fd, buffer, size);
    };
    const auto r = RawDiskIO::writeTestFile((dir / "f").string(), 2'000'000, options(), {}, {}, rec.system);
    EXPECT_EQ(r.bytesProcessed, 2'000'000);
    // The second call starts at the 303,104 bytes really written, not at the size first asked for.
    // at() throws if there was no second call.
    EXPECT_EQ(rec.writes.at(1).offset, 303'104);
    EXPECT_EQ(std::filesystem::file_size(dir / "f"), 2'000'000u);
}

TEST(RawDiskIO, ShortReadFails) {
    TempDir dir;
    // The file holds 900 bytes where 1000 are expected, so the end of the file comes early; that
    // is an error carrying both counts, not a smaller result.
    const auto file = dir.write("short", std::string(900, 'x')).string();
    try {
        RawDiskIO::readTestFile(file, 1000, options(), {});
        FAIL();
    } catch (const RawDiskIOError& e) {
        EXPECT_EQ(e, RawDiskIOError::shortRead(file, 1000, 900));
        EXPECT_EQ(std::string(e.what()), "Short read for " + file + ": expected 1000 bytes, read 900 bytes.");
    }
}

TEST(RawDiskIO, InterruptedCallsAreRetried) {
    TempDir dir;
    const auto file = (dir / "f").string();
    RawIOSystem system = RawIOSystem::real();
    // Each counter is tested and then lowered: the first two calls see 2 and 1 and fail, the third
    // sees 0 and reaches the kernel. The full byte counts below show that an interrupted call
    // neither loses nor counts bytes.
    int writeInterrupts = 2, readInterrupts = 2;
    system.write = [&](int fd, const void* b, std::size_t n) -> ssize_t {
        if (writeInterrupts-- > 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, b, n);
    };
    system.read = [&](int fd, void* b, std::size_t n) -> ssize_t {
        if (readInterrupts-- > 0) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, b, n);
    };
    EXPECT_EQ(RawDiskIO::writeTestFile(file, 1'500'000, options(), {}, {}, system).bytesProcessed, 1'500'000);
    EXPECT_EQ(RawDiskIO::readTestFile(file, 1'500'000, options(), {}, {}, system).bytesProcessed, 1'500'000);
}

TEST(RawDiskIO, OtherErrorsFailThePass) {
    TempDir dir;
    RawIOSystem system = RawIOSystem::real();
    system.write = [](int, const void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    try {
        RawDiskIO::writeTestFile((dir / "f").string(), 10, options(), {}, {}, system);
        FAIL();
    } catch (const RawDiskIOError& e) {
        EXPECT_EQ(e.kind(), RawDiskIOError::Kind::writeFailed);
        EXPECT_EQ(e.code().code, EIO);
    }
    // A write that returns 0 sets no error and makes no progress, so it has to end the pass;
    // retrying it could loop forever.
    system.write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
    EXPECT_THROW(RawDiskIO::writeTestFile((dir / "g").string(), 10, options(), {}, {}, system), RawDiskIOError);
    try {
        RawDiskIO::readTestFile((dir / "absent").string(), 10, options(), {});
        FAIL();
    } catch (const RawDiskIOError& e) {
        // A read pass does not create its file: an absent one fails at the open and keeps the
        // system's error code.
        EXPECT_EQ(e.kind(), RawDiskIOError::Kind::openFailed);
        EXPECT_EQ(e.code().code, ENOENT);
    }
}

// The link has the name of the engine's test file and points at footage. ELOOP is what open
// returns when told not to follow a link in the last path component. The target must keep its
// text, since truncating it at the open would already destroy it.
TEST(RawDiskIO, NeverWritesThroughALink) {
    TempDir dir;
    const auto victim = dir.write("A001.mov", "footage");
    std::filesystem::create_symlink(victim, dir / "DiskSpeed_Test_LargeFile.rkspeed");
    try {
        RawDiskIO::writeTestFile((dir / "DiskSpeed_Test_LargeFile.rkspeed").string(), 1000, options(), {});
        FAIL();
    } catch (const RawDiskIOError& e) {
        EXPECT_EQ(e.kind(), RawDiskIOError::Kind::openFailed);
        EXPECT_EQ(e.code().code, ELOOP);
    }
    EXPECT_EQ(test::readText(victim), "footage");
}

TEST(RawDiskIO, FlushFailures) {
    // The error code decides the outcome. EIO and ENOSPC mean the data may not have reached the
    // medium, so the pass fails; EINVAL and ENOTSUP mean that this file cannot be flushed that
    // way, so the pass succeeds with a warning.
    struct Case {
        int error;
        bool fails;
    } cases[] = {{EIO, true}, {ENOSPC, true}, {EINVAL, false}, {ENOTSUP, false}};
    for (const auto& c : cases) {
        TempDir dir;
        RawIOSystem system = RawIOSystem::real();
        system.fsync = [&](int) {
            errno = c.error;
            return -1;
        };
        const auto file = (dir / "f").string();
        if (c.fails) {
            try {
                RawDiskIO::writeTestFile(file, 100'000, options(), {}, {}, system);
                // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test at the
                // first one.
                ADD_FAILURE() << c.error;
            } catch (const RawDiskIOError& e) {
                EXPECT_EQ(e.kind(), RawDiskIOError::Kind::writeFailed);
                EXPECT_EQ(e.code().code, c.error);
            }
        } else {
            const auto r = RawDiskIO::writeTestFile(file, 100'000, options(), {}, {}, system);
            EXPECT_TRUE(r.fullFSyncAttempted);
            EXPECT_FALSE(r.fullFSyncSucceeded);
            ASSERT_TRUE(r.warning);
            EXPECT_NE(r.warning->find("fsync failed after write pass"), std::string::npos);
        }
    }
}

TEST(RawDiskIO, RefusedDirectIOFallsBackAndSaysSo) {
    TempDir dir;
    const auto file = (dir / "f").string();
    RawIOSystem system = RawIOSystem::real();
    system.open = [](const char* path, int flags, mode_t mode) {
        // Only an open that asks for O_DIRECT is refused, so the second attempt without the flag
        // reaches the kernel. EINVAL is what a file system without O_DIRECT support returns.
        if (flags & O_DIRECT) {
            errno = EINVAL;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    // The flush fails as well, so one pass has two things to report and the joining of the
    // warnings can be checked.
    system.fsync = [](int) {
        errno = EINVAL;
        return -1;
    };
    const auto w = RawDiskIO::writeTestFile(file, 1'000'000, options(), {}, {}, system);
    EXPECT_TRUE(w.noCacheAttempted);
    EXPECT_FALSE(w.noCacheApplied);
    ASSERT_TRUE(w.warning);
    // rfind with position 0 matches only at the start, so this checks a prefix: the O_DIRECT
    // caution comes before the one about the flush.
    EXPECT_EQ(w.warning->rfind("O_DIRECT failed on write descriptor", 0), 0u);
    EXPECT_NE(w.warning->find("posix_fadvise(DONTNEED)"), std::string::npos);
    EXPECT_NE(w.warning->find(". fsync failed after write pass"), std::string::npos) << "cautions joined by a blank";

    const auto r = RawDiskIO::readTestFile(file, 1'000'000, options(), {}, {}, system);
    EXPECT_FALSE(r.noCacheApplied);
    ASSERT_TRUE(r.warning);
    EXPECT_EQ(r.warning->rfind("O_DIRECT failed on read descriptor", 0), 0u);

    // The failing hooks stay in place, yet with both options off neither step is tried, so there
    // is nothing to warn about.
    RawDiskIO::Options plain = options();
    plain.noCache = false;
    plain.fullFSync = false;
    const auto p = RawDiskIO::writeTestFile(file, 1'000, plain, {}, {}, system);
    EXPECT_FALSE(p.noCacheAttempted || p.noCacheApplied || p.fullFSyncAttempted || p.fullFSyncSucceeded);
    EXPECT_FALSE(p.warning);
}

TEST(RawDiskIO, CancelKeepsThePartialFile) {
    TempDir dir;
    const auto file = (dir / "f").string();
    std::stop_source stop;
    RawIOSystem system = RawIOSystem::real();
    system.write = [&](int fd, const void* b, std::size_t n) {
        // The stop comes during the first write, which still completes. The pass must notice it
        // before all 5,000,000 bytes are out, so the file ends up neither empty nor full, and it
        // is left for the caller to remove.
        stop.request_stop();
        return ::write(fd, b, n);
    };
    EXPECT_THROW(RawDiskIO::writeTestFile(file, 5'000'000, options(), {}, stop.get_token(), system),
                 DiskSpeedCancelled);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    EXPECT_LT(std::filesystem::file_size(file), 5'000'000u);
}

TEST(RawDiskIO, WrittenDataDoesNotCompress) {
    TempDir dir;
    const auto file = (dir / "f").string();
    RawDiskIO::writeTestFile(file, 3'000'000, options(), {});
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(data.size(), 3'000'000u);
    // compress2 takes the capacity in packedSize and puts the real length back there.
    // compressBound gives the worst case, so data that does not shrink still fits.
    uLongf packedSize = compressBound(uLong(data.size()));
    std::vector<unsigned char> packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, data.data(), uLong(data.size()), 9), Z_OK);
    // At the highest level the result must stay above 2,970,000 of the 3,000,000 bytes.
    EXPECT_GT(double(packedSize), 0.99 * double(data.size()));
}

TEST(RawDiskIO, ThrottledReportsAndPeakFollowTheClock) {
    TempDir dir;
    RawIOSystem system = RawIOSystem::real();
    std::int64_t now = 0;
    // Each call "takes" 0.1 s, so with the 0.05 s floor every call reports.
    system.nowNanos = [&] { return now; };
    system.write = [&](int fd, const void* b, std::size_t n) {
        // Only a write moves this clock: three writes of 1,000,000 bytes make 0.3 s, and each
        // window is 1,000,000 bytes in 0.1 s, or 10 MB/s. The flush takes no time here.
        now += 100'000'000;
        return ::write(fd, b, n);
    };
    RawDiskIO::Options o = options();
    o.progressInterval = 0;
    // Without O_DIRECT the chunks keep their exact 1,000,000 bytes; aligned sizes would change the
    // number of calls and the speeds.
    o.noCache = false;
    std::vector<RawDiskIO::Progress> reports;
    const auto r = RawDiskIO::writeTestFile((dir / "f").string(), 3'000'000, o,
                                            [&](const RawDiskIO::Progress& p) { reports.push_back(p); }, {}, system);
    // Three reports come from the transfers and one from the end of the pass; that last one
    // carries the average.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_DOUBLE_EQ(reports[0].currentMBs, 10.0);
    EXPECT_DOUBLE_EQ(reports.back().currentMBs, r.averageMBs);
    EXPECT_DOUBLE_EQ(r.elapsedSeconds, 0.3);
    EXPECT_DOUBLE_EQ(r.peakMBs, 10.0);
}

// Every page of the read buffer is in memory before the clock starts, so a
// frame's timed read pays for the drive, not for faulting in a fresh buffer
// of up to 192 MB.
TEST(RawDiskIO, TheReadBufferIsPreparedBeforeTheClock) {
    TempDir dir;
    const auto file = (dir / "f").string();
    constexpr std::int64_t size = 4'000'000;
    RawDiskIO::writeTestFile(file, size, options(size), {});
    RawIOSystem system = RawIOSystem::real();
    bool clockStarted = false;
    // Empty until the first read, so the check is made once and a pass that never read is told
    // apart from a cold buffer.
    std::optional<bool> residentAtFirstRead;
    system.nowNanos = [&] {
        clockStarted = true;
        return RawIOSystem::real().nowNanos();
    };
    system.read = [&](int fd, void* buffer, std::size_t n) {
        // This has to run before the real read below, which would itself bring the pages in.
        if (!residentAtFirstRead) {
            const long page = ::sysconf(_SC_PAGESIZE);
            // mincore wants a start on a page boundary, so the address is rounded down and the
            // length grows by the same amount. The low bit of each result byte says whether that
            // page is in memory.
            auto* start = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(buffer) /
                                                           std::uintptr_t(page) * std::uintptr_t(page));
            const std::size_t length = std::size_t(static_cast<unsigned char*>(buffer) + n - start);
            std::vector<unsigned char> pages((length + std::size_t(page) - 1) / std::size_t(page));
            residentAtFirstRead = ::mincore(start, length, pages.data()) == 0 &&
                                  std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
            EXPECT_TRUE(clockStarted);
        }
        return ::read(fd, buffer, n);
    };
    RawDiskIO::readTestFile(file, size, options(size), {}, {}, system);
    ASSERT_TRUE(residentAtFirstRead.has_value());
    EXPECT_TRUE(*residentAtFirstRead) << "the first timed read faulted its buffer in";
}

// True when every page touched by the range is in memory. With 4096-byte pages, 4096 bytes at
// address 0x5010 start from 0x5000 with length 4112, which rounds up to two pages.
bool resident(const void* data, std::size_t size) {
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* start = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(data) / std::uintptr_t(page) *
                                                   std::uintptr_t(page));
    const std::size_t length = std::size_t(static_cast<const unsigned char*>(data) + size - start);
    std::vector<unsigned char> pages((length + std::size_t(page) - 1) / std::size_t(page));
    return ::mincore(start, length, pages.data()) == 0 &&
           std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
}

// The frames of a sequence share the caller's warm buffer instead of each
// making a fresh one; a buffer too small for the chunk is left alone.
TEST(RawDiskIO, APassTransfersThroughTheBufferItIsGiven) {
    struct Case {
        std::int64_t bufferChunk;
        std::int64_t passChunk;
        bool used;
    };
    // The cases are a buffer of just the chunk's size, a larger one, and one too small, which the
    // pass must replace with its own.
    for (const auto& c : {Case{1'000'000, 1'000'000, true}, Case{4'000'000, 1'000'000, true},
                          Case{1'000'000, 2'000'000, false}}) {
        SCOPED_TRACE(testing::Message() << c.bufferChunk << " / " << c.passChunk);
        TempDir dir;
        const auto file = (dir / "f").string();
        RawDiskIO::Buffer buffer(c.bufferChunk);
        // O_DIRECT needs both the address and the transfer size aligned, so the buffer's size is
        // rounded to whole blocks too.
        EXPECT_EQ(buffer.size() % std::int64_t(RawDiskIO::alignment), 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % RawDiskIO::alignment, 0u);
        EXPECT_TRUE(resident(buffer.data(), std::size_t(buffer.size()))) << "made cold";
        EXPECT_EQ(buffer.fits(c.passChunk), c.used);

        // The whole range has to lie in the buffer, not just its first byte; the end may touch the
        // buffer's end.
        const auto inside = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const std::byte*>(p);
            return b >= buffer.data() && b + n <= buffer.data() + buffer.size();
        };
        std::vector<bool> writesInside, readsInside;
        RawIOSystem system = RawIOSystem::real();
        system.write = [&](int fd, const void* b, std::size_t n) {
            writesInside.push_back(inside(b, n));
            return ::write(fd, b, n);
        };
        system.read = [&](int fd, void* b, std::size_t n) {
            readsInside.push_back(inside(b, n));
            return ::read(fd, b, n);
        };
        RawDiskIO::Options o = options(c.passChunk);
        // The options hold a plain pointer, so the buffer must outlive both passes.
        o.buffer = &buffer;
        constexpr std::int64_t size = 2'500'000;
        RawDiskIO::writeTestFile(file, size, o, {}, {}, system);
        // Compared before the read pass, which transfers into the same buffer and would make the
        // two equal whatever had been written.
        if (c.used) {
            // What went to the file came from the buffer.
            std::ifstream in(file, std::ios::binary);
            std::vector<char> head(4096);
            in.read(head.data(), std::streamsize(head.size()));
            EXPECT_EQ(std::memcmp(head.data(), buffer.data(), head.size()), 0);
        }
        RawDiskIO::readTestFile(file, size, o, {}, {}, system);
        // With no calls recorded, the loops below would pass without checking anything.
        ASSERT_FALSE(writesInside.empty());
        ASSERT_FALSE(readsInside.empty());
        for (const bool w : writesInside) EXPECT_EQ(w, c.used);
        for (const bool r : readsInside) EXPECT_EQ(r, c.used);
    }
}

// A write that only reached the page cache is not a drive's speed: its
// peak cannot pass what the pass, flush included, sustained. Through
// O_DIRECT the last window runs to the end of the flush.
TEST(RawDiskIO, ThePeakCountsOnlyWhatReachedTheDrive) {
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "through the page cache");
        TempDir dir;
        RawIOSystem system = RawIOSystem::real();
        std::int64_t now = 0;
        system.nowNanos = [&] { return now; };
        if (!direct) {
            // Refusing O_DIRECT forces the pass through the page cache, whatever the file system
            // under the folder supports.
            system.open = [](const char* path, int flags, mode_t mode) {
                if (flags & O_DIRECT) {
                    errno = EINVAL;
                    return -1;
                }
                return ::open(path, flags, mode);
            };
        }
        // Read from the descriptor at each write, since the file system may refuse O_DIRECT even
        // in the direct case; the peak is then not checked.
        bool directGranted = true;
        system.write = [&](int fd, const void* b, std::size_t n) {
            now += 100'000'000; // 1 MiB in 0.1 s into a cache
            directGranted = directGranted && (::fcntl(fd, F_GETFL) & O_DIRECT) != 0;
            return ::write(fd, b, n);
        };
        system.fsync = [&](int fd) {
            now += 2'700'000'000; // the drive takes its time at the flush
            return ::fsync(fd);
        };
        // Whole blocks, so that no unaligned tail leaves O_DIRECT.
        constexpr std::int64_t mib = 1 << 20;
        RawDiskIO::Options o = options(mib);
        o.progressInterval = 0;
        const auto r = RawDiskIO::writeTestFile((dir / "f").string(), 3 * mib, o, {}, {}, system);
        // Three writes of 0.1 s and a flush of 2.7 s make 3.0 s, so 3 MiB average 1 MiB/s although
        // each write alone ran at ten times that.
        EXPECT_DOUBLE_EQ(r.elapsedSeconds, 3.0);
        EXPECT_DOUBLE_EQ(r.averageMBs, RawDiskIO::speed(3 * mib, 3.0));
        if (!direct) {
            // The quick writes only filled the cache, so the peak is held down to the average that
            // includes the flush.
            EXPECT_DOUBLE_EQ(r.peakMBs, r.averageMBs);
        } else if (directGranted) {
            // The last window also contains the flush and is slow, so the peak comes from an
            // earlier one: 1 MiB in 0.1 s.
            EXPECT_DOUBLE_EQ(r.peakMBs, RawDiskIO::speed(mib, 0.1)) << "windows written through O_DIRECT count";
        } else {
            GTEST_LOG_(INFO) << "O_DIRECT refused here";
        }
    }
}

TEST(RawDiskIO, APassQuickerThanTheIntervalStillReportsItsBytes) {
    // A read from the cache, or a write to a fast drive, can end before the
    // first speed window: its progress must still move, without a speed.
    TempDir dir;
    const auto file = (dir / "f").string();
    RawDiskIO::writeTestFile(file, 3'000'000, options(), {});
    RawIOSystem system = RawIOSystem::real();
    std::int64_t now = 1'000'000'000;
    system.nowNanos = [&] { return now; };
    system.read = [&](int fd, void* b, std::size_t n) {
        now += 1'000'000; // 1 ms a transfer, far below the interval
        return ::read(fd, b, n);
    };
    RawDiskIO::Options o = options();
    o.noCache = false;
    // Three transfers take 3 ms on this clock, far short of 0.25 s, so no speed window closes
    // before the pass ends.
    o.progressInterval = 0.25;
    for (const bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "read" : "write");
        std::vector<RawDiskIO::Progress> reports;
        const auto report = [&](const RawDiskIO::Progress& p) { reports.push_back(p); };
        if (reading) {
            RawDiskIO::readTestFile(file, 3'000'000, o, report, {}, system);
        } else {
            // Advances the same clock as the read hook, so both directions run under the same
            // timing.
            system.write = [&](int fd, const void* b, std::size_t n) {
                now += 1'000'000;
                return ::write(fd, b, n);
            };
            RawDiskIO::writeTestFile((dir / "w").string(), 3'000'000, o, report, {}, system);
        }
        // Fatal, because the checks below index into the list.
        ASSERT_EQ(reports.size(), 4u) << "one after each transfer and the last";
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(reports[i].bytesProcessed, std::int64_t(i + 1) * 1'000'000);
            EXPECT_EQ(reports[i].totalBytes, 3'000'000);
            EXPECT_FALSE(reports[i].speedMeasured) << "a window shorter than the interval is no speed";
            EXPECT_EQ(reports[i].currentMBs, 0);
        }
        // The last report can give a speed because it measures the whole pass instead of a window.
        EXPECT_TRUE(reports[3].speedMeasured);
        EXPECT_GT(reports[3].currentMBs, 0);
    }
}

} // namespace
} // namespace reelkit
