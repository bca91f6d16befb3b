#include "mhl/MHLHashFormat.h"
#include "mhl/MHLMultiHasher.h"

#include "platform/ChildProcess.h"
#include "platform/FileIOSizes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <span>
#include <vector>

namespace reelkit {
namespace {

using F = MHLHashFormat;

/// Deterministic test bytes (splitmix64, little-endian words).
std::string seededBytes(std::size_t count, std::uint64_t seed) {
    std::string bytes;
    bytes.reserve(count + 8);
    std::uint64_t x = seed;
    while (bytes.size() < count) {
        x += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((z >> (8 * i)) & 0xff));
    }
    bytes.resize(count);
    return bytes;
}

struct DigestCase {
    const char* name;
    std::size_t size;
    std::uint64_t seed;
    MHLHashValues expected;
};

// Expected values were computed once from the same bytes with
// `xxhsum -H0/-H1/-H3/-H2`, `md5sum`, `sha1sum`, and SHA-512 turned into
// base 58 by an independent script.
const std::vector<DigestCase>& digestCases() {
    static const std::vector<DigestCase> cases = {
        {"empty", 0, 0,
         {{F::xxh32, "02cc5d05"}, {F::xxh64, "ef46db3751d8e999"}, {F::xxh3, "2d06800538d394c2"},
          {F::xxh128, "99aa06d3014798d86001c324468d497f"},
          {F::md5, "d41d8cd98f00b204e9800998ecf8427e"},
          {F::sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
          {F::c4, "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT"}}},
        {"one byte", 1, 1,
         {{F::xxh32, "07a949bc"}, {F::xxh64, "ac5dd49694422f3a"}, {F::xxh3, "1c6b2e7f38e96bbc"},
          {F::xxh128, "5f326d1fe62e1fb91c6b2e7f38e96bbc"},
          {F::md5, "194ab396eb68ebd68d476285b476abda"},
          {F::sha1, "cb46c744c83541a0900e1e61780c18d43031a08b"},
          {F::c4, "c437onzRnsy8k44inYUtviu5toMHzfUGuKpPN1kCHHgxE6RdVvcrQUhSmP3bZjJTshXEJnodXUETYwjMTMAkhLjBea"}}},
        {"exactly one chunk", 4194304, 2,
         {{F::xxh32, "6c832b75"}, {F::xxh64, "76e61216df521c15"}, {F::xxh3, "1bb3a00e854225ef"},
          {F::xxh128, "f783f9b6da5c7df21bb3a00e854225ef"},
          {F::md5, "d4b21934a0d693c03af5badf34c5f24f"},
          {F::sha1, "b50fcb5568824e3114e51d8e307bb885aaf126fa"},
          {F::c4, "c43v2ykuEvf1xfFgEwx4KiDc1XwELSjj5HkoWHdMnwrRdnHLog4nofHqZfjJ6pm7D6MSCNZ48VE4iqsB7Gp8TGS427"}}},
        {"one chunk and one byte", 4194305, 3,
         {{F::xxh32, "1080abe8"}, {F::xxh64, "0ae48c37b603b0ed"}, {F::xxh3, "e5179fa5f9f8e84f"},
          {F::xxh128, "b3366d201cb78c42e5179fa5f9f8e84f"},
          {F::md5, "ed03ae680fa908a87ad521eb7cc3ed28"},
          {F::sha1, "af4dbbdfd5733b0aa320d70ce98fa280a03b7117"},
          {F::c4, "c437BokXHfBJqracVBbmELxXEsVP415ZkYBELmEFzDPfz9xvBVMt4Q6QWCCoP7eZfdGN8s51ZbKrGHxsGAxxDE5geN"}}},
        {"six MiB of random bytes", 6 * 1048576 + 777, 4,
         {{F::xxh32, "6dfb58a3"}, {F::xxh64, "6fd22739f611e291"}, {F::xxh3, "d995529054f58b84"},
          {F::xxh128, "2affd7a29e8bcb61d995529054f58b84"},
          {F::md5, "3acbffd377d8a0b961efebd7e40f0b23"},
          {F::sha1, "6db27e889aebb47b93be2f218f3a68381eaf80df"},
          {F::c4, "c43tsN7HgcG1ujo1y15RJr5SuDWkdLKD7VBgS4JTB4vpz4uteX5tWx2p5Rf4YAacNXCu7vScnYwZMERQLucU9LYJRK"}}},
    };
    return cases;
}

const std::vector<MHLHashFormat> allFormats(allMHLHashFormats.begin(), allMHLHashFormats.end());

TEST(MHLHashFormatTest, RawValuesAndFormatSets) {
    EXPECT_EQ(mhlHashFormatFromString("c4"), F::c4);
    for (const char* text : {"C4", "XXH64", "xxhash", "xxh64 ", ""})
        EXPECT_EQ(mhlHashFormatFromString(text), std::nullopt) << text;
    for (const auto format : allMHLHashFormats)
        EXPECT_EQ(mhlHashFormatFromString(toString(format)), format);

    EXPECT_EQ(sealableFormats(), (std::vector{F::xxh64, F::xxh3, F::xxh128, F::md5, F::sha1, F::c4}));
    EXPECT_FALSE(ascMHLv2Formats().count(F::xxh32));
    EXPECT_EQ(ascMHLv2Formats().size(), 6u);
    EXPECT_EQ(allMHLHashFormats.back(), F::xxh32);

    EXPECT_EQ(sortedByRawValue({F::xxh64, F::xxh32, F::xxh3, F::xxh128, F::c4, F::sha1, F::md5, F::md5}),
              (std::vector{F::c4, F::md5, F::sha1, F::xxh128, F::xxh3, F::xxh32, F::xxh64}));
}

TEST(MHLHashFormatTest, RecordsCompareAllFields) {
    const MHLHashRecord base{F::c4, "c4Abc", "original", std::nullopt};
    auto verified = base;
    verified.action = "verified";
    auto otherCase = base;
    otherCase.value = "c4abc";
    auto dated = base;
    dated.hashDate = "2024-01-01T00:00:00Z";
    EXPECT_NE(base, verified);
    EXPECT_NE(base, otherCase);
    EXPECT_NE(base, dated);
    const std::unordered_set<MHLHashRecord> set{base, verified, otherCase, dated, base};
    EXPECT_EQ(set.size(), 4u);
}

TEST(MHLMultiHasherTest, EveryFormatMatchesTheReferenceTools) {
    test::TempDir dir;
    for (const auto& c : digestCases()) {
        SCOPED_TRACE(c.name);
        const auto bytes = seededBytes(c.size, c.seed);
        const auto file = dir.write(c.name, bytes);

        // All formats in one pass over the file.
        std::size_t handled = 0;
        int calls = 0;
        const auto values = MHLMultiHasher::hashFile(file, allFormats, MHLMultiHasher::chunkSize,
                                                     [&](std::size_t count) {
                                                         handled += count;
                                                         ++calls;
                                                     });
        EXPECT_EQ(values, c.expected);
        EXPECT_EQ(handled, c.size);
        EXPECT_EQ(calls, static_cast<int>((c.size + MHLMultiHasher::chunkSize - 1) /
                                          MHLMultiHasher::chunkSize));

        // Each format on its own gives the same text.
        for (const auto format : allFormats) {
            const std::vector one{format};
            EXPECT_EQ(MHLMultiHasher::hashFile(file, one).at(format), c.expected.at(format))
                << toString(format);
        }

        // Fed in uneven pieces through update(), read twice in between.
        MHLMultiHasher hasher(allFormats);
        std::size_t offset = 0;
        std::size_t piece = 1;
        while (offset < bytes.size()) {
            const auto count = std::min(piece, bytes.size() - offset);
            hasher.update(bytes.data() + offset, count);
            offset += count;
            piece = piece * 7 + 3;
        }
        EXPECT_EQ(hasher.finalizeValues(), c.expected);
        EXPECT_EQ(hasher.finalizeValues(), c.expected);

        // At once, as folder hashes take their short inputs.
        const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                 bytes.size());
        for (const auto format : allFormats)
            EXPECT_EQ(MHLMultiHasher::digest(span, format), c.expected.at(format)) << toString(format);
    }
}

TEST(MHLMultiHasherTest, FinalizingDoesNotConsumeTheState) {
    MHLMultiHasher hasher(allFormats);
    const auto empty = hasher.finalizeValues();
    EXPECT_EQ(empty, digestCases()[0].expected);
    const auto byte = seededBytes(1, 1);
    hasher.update(byte.data(), byte.size());
    EXPECT_EQ(hasher.finalizeValues(), digestCases()[1].expected);
    hasher.update(nullptr, 0);
    EXPECT_EQ(hasher.finalizeValues(), digestCases()[1].expected);
}

TEST(MHLMultiHasherTest, RepeatedFormatsGiveOneEntrySortedByRawValue) {
    MHLMultiHasher hasher{F::xxh64, F::md5, F::xxh64};
    EXPECT_EQ(hasher.formats(), (std::vector{F::md5, F::xxh64}));
    EXPECT_EQ(hasher.finalizeValues().size(), 2u);
}

TEST(MHLMultiHasherTest, C4IdOfZeroDigest) {
    const std::vector<std::uint8_t> zeros(64, 0);
    EXPECT_EQ(MHLMultiHasher::c4ID(zeros), "c4" + std::string(88, '1'));
    EXPECT_EQ(MHLMultiHasher::c4ID({}), "c4" + std::string(88, '1'));
    std::vector<std::uint8_t> one(64, 0);
    one.back() = 57;
    EXPECT_EQ(MHLMultiHasher::c4ID(one), "c4" + std::string(87, '1') + "z");
    one.back() = 58;
    EXPECT_EQ(MHLMultiHasher::c4ID(one), "c4" + std::string(86, '1') + "21");
}

TEST(MHLMultiHasherTest, MissingFileIsUnreadableWithoutReason) {
    test::TempDir dir;
    try {
        MHLMultiHasher::hashFile(dir / "missing.mov", std::vector{F::xxh64});
        FAIL() << "no error";
    } catch (const MHLMultiHasher::HasherError& error) {
        EXPECT_EQ(error.kind(), MHLMultiHasher::HasherError::Kind::unreadable);
        EXPECT_STREQ(error.what(), "Could not read missing.mov");
    }
    try {
        // A folder opens but cannot be read.
        MHLMultiHasher::hashFile(dir.makeDir("folder.mov"), std::vector{F::md5});
        FAIL() << "no error";
    } catch (const MHLMultiHasher::HasherError& error) {
        EXPECT_STREQ(error.what(), "Could not read folder.mov: Is a directory");
    }
    EXPECT_STREQ(MHLMultiHasher::HasherError::stateAllocation(F::xxh64).what(),
                 "Could not allocate xxh64 hash state.");
}

TEST(MHLMultiHasherTest, OnlyRegularFilesAreOpened) {
    test::TempDir dir;
    const auto clip = dir.write("A001.mov", seededBytes(1000, 5));
    const auto fifo = dir / "fifo.mov";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto link = dir / "link.mov";
    std::filesystem::create_symlink(clip, link);

    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const Case cases[] = {
        {fifo, "Could not read fifo.mov: " + fifo.string() + " is a FIFO, not a regular file"},
        {link, "Could not read link.mov: " + link.string() + " is a symbolic link, not a regular file"},
        {"/dev/null", "Could not read null: /dev/null is a device, not a regular file"},
    };
    // By path with a cryptographic format (threads), by path with xxHash
    // alone (this thread), and by name inside the open folder (walks).
    const std::function<void(const std::filesystem::path&)> ways[] = {
        [](const auto& path) {
            MHLMultiHasher::hashFile(path, std::vector{F::xxh64, F::md5});
        },
        [](const auto& path) { MHLMultiHasher::hashFile(path, std::vector{F::xxh64}); },
        [](const auto& path) {
            const int folder =
                ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folder, 0);
            try {
                MHLMultiHasher::hashFileIn(folder, path.parent_path(), path.filename().string(),
                                           std::vector{F::xxh64});
            } catch (...) {
                ::close(folder);
                throw;
            }
            ::close(folder);
        },
    };
    for (const auto& c : cases)
        for (const auto& way : ways) {
            SCOPED_TRACE(c.path.string() + " way " + std::to_string(&way - ways));
            // A FIFO with no writer blocks a plain open for good; the hash
            // runs aside so that a regression fails here instead of hanging
            // the suite.
            auto hashing = std::async(std::launch::async, [&] {
                try {
                    way(c.path);
                    return std::string("no error");
                } catch (const MHLMultiHasher::HasherError& error) {
                    EXPECT_EQ(error.kind(), MHLMultiHasher::HasherError::Kind::unreadable);
                    EXPECT_EQ(error.path(), c.path);
                    return std::string(error.what());
                }
            });
            if (hashing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << "hashFile blocked";
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // lets it go
                if (writer >= 0) ::close(writer);
            }
            EXPECT_EQ(hashing.get(), c.message);
        }

    // The target itself still hashes.
    EXPECT_EQ(MHLMultiHasher::hashFile(clip, std::vector{F::xxh64}).size(), 1u);
}

/// The first word a checksum tool prints for `file`.
std::string toolDigest(const std::string& tool, std::vector<std::string> arguments,
                       const std::filesystem::path& file) {
    arguments.push_back("--");
    arguments.push_back(file.string());
    const auto run = runChild({tool, arguments});
    const std::string& out = run.standardOutput;
    // xxhsum 0.8 prints XXH3 in the tagged form "XXH3 (FILE) = DIGEST".
    if (const auto tagged = out.rfind(") = "); tagged != std::string::npos)
        return out.substr(tagged + 4, out.find('\n', tagged) - tagged - 4);
    return out.substr(0, out.find(' '));
}

std::vector<std::uint8_t> bytesOfHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

/// The threads of this process.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

/// Whether the process is back to `count` threads. A joined thread can
/// still be listed for a moment while the kernel reaps it.
bool settlesTo(std::size_t count) {
    for (int i = 0; i < 1000 && threadCount() != count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return threadCount() == count;
}

TEST(MHLMultiHasherTest, ManyChunksInAllFormatsMatchTheToolsAndSingleFormats) {
    test::TempDir dir;
    // Odd sizes, so that neither the file nor the chunk is a whole number
    // of read pieces, and the read-ahead slots are reused many times.
    const auto bytes = seededBytes(7 * 1048576 + 12345, 6);
    const auto file = dir.write("A002C003.mxf", bytes);

    MHLHashValues oracle{
        {F::xxh32, toolDigest("/usr/bin/xxhsum", {"-H0"}, file)},
        {F::xxh64, toolDigest("/usr/bin/xxhsum", {"-H1"}, file)},
        {F::xxh128, toolDigest("/usr/bin/xxhsum", {"-H2"}, file)},
        {F::xxh3, toolDigest("/usr/bin/xxhsum", {"-H3"}, file)},
        {F::md5, toolDigest("/usr/bin/md5sum", {}, file)},
        {F::sha1, toolDigest("/usr/bin/sha1sum", {}, file)},
        {F::c4, MHLMultiHasher::c4ID(bytesOfHex(toolDigest("/usr/bin/sha512sum", {}, file)))},
    };

    for (const std::size_t chunk : {std::size_t{100003}, std::size_t{3 * 1048576 + 5}, MHLMultiHasher::chunkSize}) {
        SCOPED_TRACE(chunk);
        std::vector<std::size_t> counts;
        bool elsewhere = false;
        const auto caller = std::this_thread::get_id();
        const auto values = MHLMultiHasher::hashFile(file, allFormats, chunk, [&](std::size_t count) {
            counts.push_back(count);
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
        });
        EXPECT_EQ(values, oracle);
        EXPECT_FALSE(elsewhere) << "a chunk was reported off the calling thread";
        // Every chunk whole and in order, the rest last.
        ASSERT_EQ(counts.size(), (bytes.size() + chunk - 1) / chunk);
        for (std::size_t i = 0; i + 1 < counts.size(); ++i) EXPECT_EQ(counts[i], chunk) << i;
        EXPECT_EQ(counts.back(), bytes.size() - (counts.size() - 1) * chunk);
    }

    // Each format alone, and the costly ones in pairs (lanes shared by the
    // calling thread), agree with the pass over all of them.
    const std::vector<std::vector<MHLHashFormat>> subsets = {
        {F::xxh64}, {F::xxh3}, {F::xxh128}, {F::xxh32}, {F::md5}, {F::sha1}, {F::c4},
        {F::md5, F::c4}, {F::sha1, F::xxh64}, {F::c4, F::xxh128, F::xxh3},
    };
    for (const auto& subset : subsets) {
        const auto values = MHLMultiHasher::hashFile(file, subset);
        ASSERT_EQ(values.size(), subset.size());
        for (const auto& [format, value] : values) EXPECT_EQ(value, oracle.at(format)) << toString(format);
    }
}

TEST(MHLMultiHasherTest, FilesOnEveryReadBoundaryFromMemoryAndFromTheDrive) {
    // Files are read in pieces of this machine's cache size, each piece
    // ending no chunk; from the drive they are asked for ahead of the
    // reads, a large one past memory where the file system offers it.
    // Sizes on and beside these boundaries give the digests of their own
    // bytes either way, in one format (hashed on this thread) and in all
    // (hashed on lanes of workers).
    const std::size_t piece = cacheSizedReadBytes();
    const std::size_t chunk = MHLMultiHasher::chunkSize;
    const std::size_t sizes[] = {piece - 1, piece, piece + 1,         2 * piece + 1,
                                 chunk - 1, chunk, chunk + piece + 1, 2 * chunk + 4097};
    test::TempDir dir;
    for (const auto size : sizes) {
        const auto bytes = seededBytes(size, size);
        const auto file = dir.write("F" + std::to_string(size) + ".mov", bytes);
        MHLMultiHasher oracle(allFormats);
        oracle.update(bytes.data(), bytes.size());
        const auto expected = oracle.finalizeValues();
        for (const bool drop : {false, true}) {
            for (const auto& formats : {std::vector<MHLHashFormat>{F::xxh64}, allFormats}) {
                SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(formats.size()) + " formats" +
                             (drop ? ", dropped from memory" : ""));
                if (drop) {
                    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                    ASSERT_GE(fd, 0);
                    ::fdatasync(fd);
                    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                    ::close(fd);
                }
                std::size_t reported = 0;
                const auto values =
                    MHLMultiHasher::hashFile(file, formats, chunk, [&](std::size_t count) { reported += count; });
                EXPECT_EQ(reported, size);
                for (const auto format : formats) EXPECT_EQ(values.at(format), expected.at(format)) << toString(format);
            }
        }
    }
    // Chunks that no read straight from the drive can end on: such a file
    // is read through memory instead, with the same digests.
    const auto bytes = seededBytes(2 * chunk + 4097, 11);
    const auto file = dir.write("A004C002.mxf", bytes);
    const std::vector<MHLHashFormat> xxh64{F::xxh64};
    MHLMultiHasher oracle(xxh64);
    oracle.update(bytes.data(), bytes.size());
    for (const std::size_t odd : {std::size_t{1000003}, 3 * chunk / 4 + 5}) {
        SCOPED_TRACE(odd);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        std::vector<std::size_t> counts;
        EXPECT_EQ(MHLMultiHasher::hashFile(file, xxh64, odd,
                                           [&](std::size_t count) { counts.push_back(count); }),
                  oracle.finalizeValues());
        ASSERT_EQ(counts.size(), (bytes.size() + odd - 1) / odd);
        for (std::size_t i = 0; i + 1 < counts.size(); ++i)
            EXPECT_EQ(counts[i], odd) << i;
    }
}

TEST(MHLMultiHasherTest, StoppingMidFileLeavesNoWorkerBehind) {
    test::TempDir dir;
    const auto bytes = seededBytes(9 * 1048576 + 77, 7);
    const auto file = dir.write("A003C001.mov", bytes);
    const auto before = threadCount();

    struct Stop : std::runtime_error {
        Stop() : std::runtime_error("stopped") {}
    };
    for (const int stopAfter : {1, 2}) {
        SCOPED_TRACE(stopAfter);
        int chunks = 0;
        EXPECT_THROW(MHLMultiHasher::hashFile(file, allFormats, 1048576,
                                              [&](std::size_t) {
                                                  if (++chunks == stopAfter) throw Stop();
                                              }),
                     Stop);
        EXPECT_EQ(chunks, stopAfter);
        EXPECT_TRUE(settlesTo(before)) << threadCount() << " threads, " << before << " before";
    }

    // The thread's read buffer is free again: a new pass gives the right digests.
    const auto again = MHLMultiHasher::hashFile(file, allFormats);
    EXPECT_TRUE(settlesTo(before));
    MHLMultiHasher reference(allFormats);
    reference.update(bytes.data(), bytes.size());
    EXPECT_EQ(again, reference.finalizeValues());
}

TEST(MHLMultiHasherTest, AChunkHandlerMayHashAnotherFile) {
    // The calling thread's read buffer must not be handed out twice.
    test::TempDir dir;
    const auto outer = dir.write("outer.mov", seededBytes(3 * 1048576 + 1, 8));
    const auto inner = dir.write("inner.mov", seededBytes(2 * 1048576 + 3, 9));
    const auto innerAlone = MHLMultiHasher::hashFile(inner, allFormats);
    const auto outerAlone = MHLMultiHasher::hashFile(outer, allFormats);
    const auto values = MHLMultiHasher::hashFile(outer, allFormats, 1048576, [&](std::size_t) {
        EXPECT_EQ(MHLMultiHasher::hashFile(inner, allFormats), innerAlone);
    });
    EXPECT_EQ(values, outerAlone);
}

} // namespace
} // namespace reelkit
