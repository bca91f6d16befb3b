#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/OpenWriters.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

OpenWriters::FileKey keyOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

TEST(OpenWritersTest, OnlyDescriptorsOpenForWritingCount) {
    test::TempDir dir;
    const auto written = dir.write("card/A001.mov", "first part");
    const auto appended = dir.write("card/A002.mov", "first part");
    const auto read = dir.write("card/A003.mov", "done");
    dir.write("card/A004.mov", "done");
    const auto outside = dir.write("cardX/B001.mov", "first part");
    // This process is the writer: one file for writing, one for appending
    // through read-write, one only for reading; the fourth was closed, and
    // the fifth lies beside the folder.
    FileDescriptor w(::open(written.c_str(), O_WRONLY | O_CLOEXEC));
    FileDescriptor a(::open(appended.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    FileDescriptor r(::open(read.c_str(), O_RDONLY | O_CLOEXEC));
    FileDescriptor o(::open(outside.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(w && a && r && o);

    const auto found = OpenWriters::under(dir / "card");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, std::filesystem::canonical(written));
    EXPECT_EQ(found[0].file, keyOf(written));
    EXPECT_EQ(found[1].path, std::filesystem::canonical(appended));
    const auto& writer = found[0].writer;
    EXPECT_EQ(writer.pid, ::getpid());
    EXPECT_FALSE(writer.program.empty());
    EXPECT_EQ(writer.describe(), writer.program + ", PID " + std::to_string(::getpid()));
    // A folder whose name begins with the folder's is not under it.
    EXPECT_EQ(OpenWriters::under(dir / "cardX").size(), 1u);

    // Closed, it has no writer left.
    w.reset();
    a.reset();
    EXPECT_TRUE(OpenWriters::under(dir / "card").empty());
    EXPECT_TRUE(OpenWriters::under(dir / "absent").empty());
}

} // namespace
} // namespace reelkit
