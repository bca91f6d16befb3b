#include "platform/SequentialFileReader.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reelkit {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

/// Bytes that differ in every 4 KiB page: each page starts with its number.
std::string pattern(std::size_t size) {
    std::string page(4096, '\0');
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>((i * 131) % 251);
    std::string bytes(size, '\0');
    for (std::size_t at = 0, number = 0; at < size; at += page.size(), ++number) {
        std::memcpy(page.data(), &number, sizeof number);
        std::memcpy(bytes.data() + at, page.data(), std::min(page.size(), size - at));
    }
    return bytes;
}

/// A file of `content` whose pages the test places in memory or on the
/// drive, read through the reader's calls.
class FakeFile : public SequentialFileReader::Calls {
public:
    std::string content;
    /// Whether the byte at an offset is in memory; judged a page at a time.
    std::function<bool(std::uint64_t)> inMemory = [](std::uint64_t) { return true; };
    /// Whether the file system can tell without reading (RWF_NOWAIT).
    bool canTell = true;
    /// Reads that would reach past this offset fail with EIO, as many
    /// times as `failures` says.
    std::uint64_t failAt = UINT64_MAX;
    int failures = 0;
    /// The next waiting reads are interrupted first.
    int interruptions = 0;
    /// What direct reads need (all zero: the file system offers none),
    /// whether the file can be switched to them, and how many of them the
    /// file system refuses all the same.
    SequentialFileReader::DirectAlignment alignment{};
    bool canSwitch = true;
    int refusals = 0;

    std::uint64_t position = 0;
    int triedFromMemory = 0;
    int waited = 0;
    bool direct = false;
    int directReads = 0;
    /// Direct reads the system would refuse as out of line.
    int misaligned = 0;

    SequentialFileReader::DirectAlignment directAlignment(int) override { return alignment; }
    bool noneInMemory(int) override {
        for (std::uint64_t at = 0; at < content.size(); at += 4096)
            if (inMemory(at)) return false;
        return true;
    }
    bool setDirect(int, bool on) override {
        if (!canSwitch) {
            errno = EINVAL;
            return false;
        }
        direct = on;
        return true;
    }

    ssize_t readFromMemory(int, void* buffer, std::size_t count) override {
        ++triedFromMemory;
        if (!canTell) {
            errno = EOPNOTSUPP;
            return -1;
        }
        std::size_t got = 0;
        while (got < count && position + got < content.size() && inMemory(position + got))
            got = std::min<std::size_t>(count, static_cast<std::size_t>((position + got) / 4096 * 4096 + 4096 - position));
        got = static_cast<std::size_t>(std::min<std::uint64_t>(got, content.size() - std::min<std::uint64_t>(position, content.size())));
        if (got == 0 && position < content.size()) {
            errno = EAGAIN;
            return -1;
        }
        return take(buffer, got);
    }
    ssize_t read(int, void* buffer, std::size_t count) override {
        if (interruptions > 0) {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        ++waited;
        if (direct) {
            if (reinterpret_cast<std::uintptr_t>(buffer) % alignment.memory != 0 ||
                position % alignment.offset != 0 || count % alignment.offset != 0) {
                ++misaligned;
                errno = EINVAL;
                return -1;
            }
            if (refusals > 0) {
                --refusals;
                errno = EINVAL;
                return -1;
            }
        }
        const auto left = content.size() - std::min<std::uint64_t>(position, content.size());
        const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
        if (failures > 0 && position + got > failAt) {
            --failures;
            errno = EIO;
            return -1;
        }
        if (direct && got > 0) ++directReads;
        return take(buffer, got);
    }

private:
    ssize_t take(void* buffer, std::size_t count) {
        std::memcpy(buffer, content.data() + position, count);
        position += count;
        return static_cast<ssize_t>(count);
    }
};

struct Step {
    std::size_t asked = 0;
    ssize_t got = 0;
};

/// Reads to the end as the hashing paths do: each read asks for what
/// nextReadBytes() says. The bytes, and each read's size and answer.
/// The buffer starts `offAlignment` bytes past a page.
std::pair<std::string, std::vector<Step>> readAll(SequentialFileReader& reader,
                                                  std::size_t inMemory, std::size_t capacity,
                                                  std::size_t offAlignment = 0) {
    std::string bytes;
    bytes.reserve(32 << 20);
    std::vector<Step> steps;
    const std::size_t page = 4096;
    const std::unique_ptr<char, decltype(&std::free)> memory(
        static_cast<char*>(
            std::aligned_alloc(page, (capacity + offAlignment + page) / page * page)),
        &std::free);
    char* const buffer = memory.get() + offAlignment;
    for (;;) {
        const auto asked = reader.nextReadBytes(inMemory, capacity);
        const ssize_t got = reader.read(buffer, asked);
        steps.push_back({asked, got});
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return {bytes, steps};
}

TEST(SequentialFileReaderTest, SmallReadsFromMemoryLargeOnesFromTheDrive) {
    struct Case {
        const char* name;
        std::uint64_t size;
        std::function<bool(std::uint64_t)> inMemory;
        bool canTell = true;
        /// The offset of the first read that asks for the whole buffer
        /// (none: the file is read in small pieces throughout).
        std::optional<std::uint64_t> firstLarge;
    };
    constexpr std::size_t small = 256 * 1024;
    constexpr std::size_t large = 4 * MiB;
    const auto all = [](std::uint64_t) { return true; };
    const auto none = [](std::uint64_t) { return false; };
    const Case cases[] = {
        {"all in memory", 20 * MiB + 3, all, true, std::nullopt},
        {"nothing in memory", 20 * MiB + 3, none, true, small},
        {"a frame of 2 MB", 2'000'000, none, true, small},
        {"the first 5 MiB and a page in memory", 20 * MiB, [](std::uint64_t at) { return at < 5 * MiB + 4096; },
         true, 5 * MiB + small},
        {"a hole in the middle", 20 * MiB, [](std::uint64_t at) { return at < 10 * MiB || at >= 11 * MiB; }, true,
         10 * MiB + small},
        {"a file system that cannot tell", 20 * MiB, all, false, small},
        // One read takes it all: one request to the drive, nothing to tell.
        {"one small read takes it all", 200 * 1024, none, true, std::nullopt},
        {"an empty file", 0, none, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFile file;
        file.content = pattern(static_cast<std::size_t>(c.size));
        file.inMemory = c.inMemory;
        file.canTell = c.canTell;
        SequentialFileReader reader(3, c.size, 0, &file);
        const auto [bytes, steps] = readAll(reader, small, large);

        EXPECT_TRUE(bytes == file.content) << "the bytes differ";
        EXPECT_EQ(reader.fromDrive(), c.firstLarge.has_value());
        std::uint64_t at = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& step = steps[i];
            const bool last = i + 2 >= steps.size();
            // Every read whole but at the end.
            if (!last) {
                ASSERT_EQ(step.got, static_cast<ssize_t>(step.asked)) << "read " << i << " at " << at;
            }
            const bool large_ = c.firstLarge && at >= *c.firstLarge;
            ASSERT_EQ(step.asked, large_ ? large : small) << "read " << i << " at " << at;
            at += static_cast<std::uint64_t>(std::max<ssize_t>(step.got, 0));
        }
        // Memory is tried while the file comes from there, never after.
        if (c.firstLarge) {
            EXPECT_LE(static_cast<std::uint64_t>(file.triedFromMemory), *c.firstLarge / small);
        }
    }
}

TEST(SequentialFileReaderTest, InterruptionsErrorsAndFilesThatChangeSize) {
    {
        SCOPED_TRACE("an interrupted read is retried");
        FakeFile file;
        file.content = pattern(3 * MiB);
        file.inMemory = [](std::uint64_t) { return false; };
        file.interruptions = 2;
        SequentialFileReader reader(3, file.content.size(), 0, &file);
        EXPECT_TRUE(readAll(reader, 256 * 1024, 1 * MiB).first == file.content);
    }
    {
        SCOPED_TRACE("an error after some bytes gives them, then the error");
        FakeFile file;
        file.content = pattern(3 * MiB);
        file.inMemory = [](std::uint64_t at) { return at < 4096; };
        file.failAt = 5000;
        file.failures = 2; // the error stays until the drive recovers
        SequentialFileReader reader(3, file.content.size(), 0, &file);
        std::vector<char> buffer(256 * 1024);
        EXPECT_EQ(reader.read(buffer.data(), buffer.size()), 4096);
        errno = 0;
        EXPECT_EQ(reader.read(buffer.data(), buffer.size()), -1);
        EXPECT_EQ(errno, EIO);
        // And it reads on from where it was.
        std::string all(file.content.substr(0, 4096));
        for (ssize_t got; (got = reader.read(buffer.data(), buffer.size())) > 0;)
            all.append(buffer.data(), static_cast<std::size_t>(got));
        EXPECT_TRUE(all == file.content);
    }
    {
        SCOPED_TRACE("a file that grew after it was opened is read to its new end");
        FakeFile file;
        file.content = pattern(5 * MiB + 77);
        file.inMemory = [](std::uint64_t at) { return at < MiB; };
        SequentialFileReader reader(3, 3 * MiB, 0, &file);
        EXPECT_TRUE(readAll(reader, 256 * 1024, 1 * MiB).first == file.content);
    }
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "a file that shrank in memory" : "a file that shrank on the drive");
        FakeFile file;
        file.content = pattern(2 * MiB + 5);
        file.inMemory = [inMemory](std::uint64_t) { return inMemory; };
        SequentialFileReader reader(3, 6 * MiB, 0, &file);
        EXPECT_TRUE(readAll(reader, 256 * 1024, 1 * MiB).first == file.content);
    }
    {
        SCOPED_TRACE("a small file costs one read");
        FakeFile file;
        file.content = pattern(1000);
        SequentialFileReader reader(3, file.content.size(), 0, &file);
        std::vector<char> buffer(256 * 1024);
        EXPECT_EQ(reader.read(buffer.data(), buffer.size()), 1000);
        EXPECT_EQ(file.triedFromMemory + file.waited, 1);
    }
}

TEST(SequentialFileReaderTest, AColdLargeFileIsReadPastMemoryWhereEveryReadFits) {
    constexpr std::size_t small = 256 * 1024;
    constexpr std::size_t large = 4 * MiB;
    const SequentialFileReader::DirectAlignment sectors{512, 4096};
    const auto none = [](std::uint64_t) { return false; };
    struct Case {
        const char* name;
        std::size_t size;
        std::uint64_t sizeWhenOpened;
        std::function<bool(std::uint64_t)> inMemory;
        SequentialFileReader::DirectAlignment alignment;
        bool canSwitch = true;
        int refusals = 0;
        std::size_t capacity = large;
        std::size_t offAlignment = 0;
        bool direct; // readDirectWhenCold()
        int directReads;
    };
    const Case cases[] = {
        {"cold", 20 * MiB + 3, 20 * MiB + 3, none, sectors, true, 0, large, 0, true, 6},
        {"cold, a whole number of reads", 8 * MiB, 8 * MiB, none, sectors, true, 0, large, 0, true,
         2},
        {"one page in memory", 20 * MiB, 20 * MiB, [](std::uint64_t at) { return at == 12 * MiB; },
         sectors, true, 0, large, 0, false, 0},
        {"smaller than asked", 3 * MiB, 3 * MiB, none, sectors, true, 0, large, 0, false, 0},
        {"a file system without", 20 * MiB, 20 * MiB, none, {}, true, 0, large, 0, false, 0},
        {"a file that cannot be switched", 20 * MiB, 20 * MiB, none, sectors, false, 0, large, 0,
         false, 0},
        {"pieces of odd lengths", 20 * MiB, 20 * MiB, none, sectors, true, 0, MiB + 3, 0, true, 0},
        {"memory out of line", 20 * MiB, 20 * MiB, none, sectors, true, 0, large, 8, true, 0},
        {"refused all the same", 20 * MiB, 20 * MiB, none, sectors, true, 1, large, 0, true, 0},
        {"grew after it was opened", 9 * MiB + 5, 6 * MiB, none, sectors, true, 0, large, 0, true,
         3},
        {"shrank after it was opened", 5 * MiB + 1, 9 * MiB, none, sectors, true, 0, large, 0, true,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFile file;
        file.content = pattern(c.size);
        file.inMemory = c.inMemory;
        file.alignment = c.alignment;
        file.canSwitch = c.canSwitch;
        file.refusals = c.refusals;
        SequentialFileReader reader(3, c.sizeWhenOpened, 0, &file);
        EXPECT_EQ(reader.readDirectWhenCold(4 * MiB), c.direct);
        const auto [bytes, steps] = readAll(reader, small, c.capacity, c.offAlignment);
        EXPECT_TRUE(bytes == file.content) << "the bytes differ";
        EXPECT_EQ(file.directReads, c.directReads);
        EXPECT_EQ(file.misaligned, 0) << "a direct read the system would refuse";
        // Whatever way it went, reads asked for the whole buffer: the file
        // came from the drive.
        if (c.direct) {
            for (const auto& step : steps)
                ASSERT_EQ(step.asked, c.capacity);
        }
    }
}

TEST(SequentialFileReaderTest, ReadsRealFilesWholeFromMemoryAndFromTheDrive) {
    // Sizes on and beside the small reads, and one larger than many large
    // ones; the file is dropped from memory first where the system lets it.
    test::TempDir dir;
    constexpr std::size_t small = 256 * 1024;
    constexpr std::size_t large = 1 * MiB;
    const std::size_t sizes[] = {0, 1, 4095, small - 1, small, small + 1, 3 * small + 7, 9 * MiB + 3};
    for (const auto size : sizes) {
        const auto content = pattern(size);
        const auto path = dir.write("F" + std::to_string(size) + ".bin", content);
        for (const bool drop : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (drop ? " bytes, dropped" : " bytes in memory"));
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            if (drop) {
                ::fdatasync(fd);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            }
            SequentialFileReader reader(fd, size);
            // Past memory where the file system offers it, from 1 MiB up.
            if (drop) reader.readDirectWhenCold(MiB);
            const auto [bytes, steps] = readAll(reader, small, large);
            ::close(fd);
            EXPECT_TRUE(bytes == content) << "the bytes differ";
            for (std::size_t i = 0; i + 2 < steps.size(); ++i)
                ASSERT_EQ(steps[i].got, static_cast<ssize_t>(steps[i].asked)) << i;
        }
    }
}

} // namespace
} // namespace reelkit
