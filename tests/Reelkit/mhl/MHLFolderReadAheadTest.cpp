#include "mhl/MHLFolderReadAhead.h"

#include "mhl/MHLMultiHasher.h"
#include "support/ProcessReads.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace reelkit {
namespace {

using F = MHLHashFormat;

std::string bytesOf(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) % 251);
    return bytes;
}

/// What the walk finds of an entry in its turn.
reelkit::FileStatus statusOf(const std::filesystem::path& path) {
    struct stat record {};
    EXPECT_EQ(::lstat(path.c_str(), &record), 0) << path;
    return fileStatusOf(record);
}

TEST(MHLFolderReadAheadTest, HandsOverTheDigestsOfTheFilesTheWalkFinds) {
    // Regular files of many sizes, some read for more formats, and what is
    // listed but never read: a folder, a link and a FIFO (which a reader
    // must never open, nor wait on).
    test::TempDir dir;
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"A001.mov", 3 * 1048576 + 11}, {"A002.mov", 0},      {"A003.mov", 1},
        {"A004.mov", 700 * 1024},       {"A005.mov", 5000003}, {"A006.mov", 4096}};
    for (std::size_t i = 0; i < files.size(); ++i)
        dir.write(files[i].first, bytesOf(files[i].second, static_cast<int>(i)));
    dir.makeDir("B_folder");
    std::filesystem::create_symlink("A001.mov", dir / "C_link.mov");
    ASSERT_EQ(::mkfifo((dir / "D_fifo.mov").c_str(), 0600), 0);

    const std::vector<F> one{F::xxh64};
    const std::vector<F> two{F::md5, F::xxh64};
    std::vector<MHLFolderReadAhead::File> listed;
    for (const auto& name : test::namesIn(dir.path()))
        listed.push_back({name, name == "A004.mov" ? two : one});

    for (const unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads);
        const int folderFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        {
            MHLFolderReadAhead ahead(folderFd, dir.path(), listed, {}, threads);
            for (const auto& [name, size] : files) {
                // A003 is asked for in other formats than it was read for.
                const auto& formats = name == "A004.mov" ? two : name == "A003.mov" ? two : one;
                const auto hashed = ahead.hash(name, formats, statusOf(dir / name));
                EXPECT_FALSE(hashed.stopped);
                EXPECT_EQ(hashed.digests, MHLMultiHasher::hashFile(dir / name, formats)) << name;
                EXPECT_EQ(hashed.bytes, static_cast<std::int64_t>(size)) << name;
            }
        }
        ::close(folderFd);
    }
}

TEST(MHLFolderReadAheadTest, AFileThatChangedSinceItWasReadAheadIsReadAgainInItsTurn) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    };
    const Case cases[] = {
        {"rewritten longer", [](const std::filesystem::path& file) {
             std::ofstream(file, std::ios::binary | std::ios::trunc) << bytesOf(2 * 1048576 + 5, 99);
         }},
        {"rewritten in place, same size",
         [](const std::filesystem::path& file) {
             const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(::pwrite(fd, "X", 1, 1000), 1);
             ::close(fd);
         }},
        {"replaced by another file", [](const std::filesystem::path& file) {
             std::ofstream(file.string() + ".new", std::ios::binary) << bytesOf(1048576, 98);
             std::filesystem::rename(file.string() + ".new", file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto size = std::size_t{1048576 + 3};
        for (const char* name : {"A.mov", "B.mov", "C.mov"}) dir.write(name, bytesOf(size, name[0]));
        const std::vector<F> formats{F::xxh64};
        const std::vector<MHLFolderReadAhead::File> listed = {{"A.mov", formats}, {"B.mov", formats}, {"C.mov", formats}};
        const int folderFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        {
            const auto before = test::bytesReadByProcess();
            MHLFolderReadAhead ahead(folderFd, dir.path(), listed, {}, 2);
            EXPECT_EQ(ahead.hash("A.mov", formats, statusOf(dir / "A.mov")).digests,
                      MHLMultiHasher::hashFile(dir / "A.mov", formats));
            // Every file read ahead by now; C changes before its turn.
            test::waitForReads(before, 3 * size);
            c.change(dir / "C.mov");
            EXPECT_EQ(ahead.hash("B.mov", formats, statusOf(dir / "B.mov")).digests,
                      MHLMultiHasher::hashFile(dir / "B.mov", formats));
            EXPECT_EQ(ahead.hash("C.mov", formats, statusOf(dir / "C.mov")).digests,
                      MHLMultiHasher::hashFile(dir / "C.mov", formats));
        }
        ::close(folderFd);
    }
}

TEST(MHLFolderReadAheadTest, AStopEndsTheReadsEvenOfTheFileInItsTurn) {
    test::TempDir dir;
    const std::vector<F> formats{F::xxh64};
    std::vector<MHLFolderReadAhead::File> listed;
    for (const char* name : {"A.mov", "B.mov"}) {
        dir.write(name, bytesOf(9 * 1048576, name[0]));
        listed.push_back({name, formats});
    }
    for (const unsigned threads : {0u, 2u}) {
        SCOPED_TRACE(threads);
        const int folderFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        {
            std::stop_source stop;
            stop.request_stop();
            MHLFolderReadAhead ahead(folderFd, dir.path(), listed, stop.get_token(), threads);
            const auto hashed = ahead.hash("A.mov", formats, statusOf(dir / "A.mov"));
            EXPECT_TRUE(hashed.stopped);
            EXPECT_TRUE(hashed.digests.empty());
        }
        ::close(folderFd);
    }
}

} // namespace
} // namespace reelkit
