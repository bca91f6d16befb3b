#include "sync/SyncGlobalLogWriter.h"
#include "platform/LogText.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;

std::chrono::system_clock::time_point someMoment() {
    return std::chrono::system_clock::from_time_t(1'760'000'000);
}

TEST(SyncLogText, EscapesEveryControlCharacterButTab) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases{
        {"A001/clip 01.mov", "A001/clip 01.mov"},
        {"evil\n--- Sync 1 finished for source: x ---", "evil\\n--- Sync 1 finished for source: x ---"},
        {"a\rb", "a\\rb"},
        {"tab\there", "tab\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1B[31mred", "\\x1B[31mred"},
        {"del\x7F", "del\\x7F"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        // Invisible characters that reorder or break a shown line.
        {"next\xC2\x85line", "next\\u0085line"},
        {"csi\xC2\x9B" "31m", "csi\\u009B31m"},
        {"clip\xE2\x80\xAEvom.exe", "clip\\u202Evom.exe"},
        {"a\xE2\x81\xA6" "b\xE2\x81\xA9", "a\\u2066b\\u2069"},
        {"\xE2\x80\x8F\xD8\x9C", "\\u200F\\u061C"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
        {"dash\xE2\x80\x94 and \xC2\xA0nbsp", "dash\xE2\x80\x94 and \xC2\xA0nbsp"},
        {"cut\xE2\x80", "cut\xE2\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeLogControlCharacters(c.in), c.out) << c.in;
}

TEST(SyncGlobalLogWriter, FramingLinesKeepTheSourceAsStored) {
    EXPECT_EQ(SyncGlobalLogWriter::openingLine(2, " /media/x/CARD "),
              "--- Sync 2 started for source:  /media/x/CARD  ---\n");
    EXPECT_EQ(SyncGlobalLogWriter::closingLine(1, "/src", false),
              "--- Sync 1 finished for source: /src ---\n");
    EXPECT_EQ(SyncGlobalLogWriter::closingLine(3, "/src", true),
              "--- Sync 3 cancelled for source: /src ---\n");
    EXPECT_EQ(SyncGlobalLogWriter::openingLine(1, "/a\nb"),
              "--- Sync 1 started for source: /a\\nb ---\n");
}

TEST(SyncGlobalLogWriter, OpensANewFileInACreatedFolderAndWritesInOrder) {
    TempDir dir;
    const auto folder = dir / "Reelkit" / "Sync Logs";
    auto opening = SyncGlobalLogWriter::open(folder, someMoment());
    ASSERT_TRUE(opening.writer);
    EXPECT_EQ(opening.path, folder / SyncGlobalLogWriter::fileName(someMoment()));
    EXPECT_EQ(opening.path.filename().string().size(), std::string("rsync_log_20251009_085320.txt").size());

    opening.writer->write(SyncGlobalLogWriter::openingLine(1, "/src"));
    opening.writer->writeLine("file\nforged");
    opening.writer->close();
    opening.writer->write("after close\n");
    opening.writer->close();
    EXPECT_TRUE(opening.writer->isClosed());
    EXPECT_EQ(readText(opening.path), "--- Sync 1 started for source: /src ---\nfile\\nforged\n");
}

TEST(SyncGlobalLogWriter, TwoRunsInOneSecondGetTwoFiles) {
    TempDir dir;
    auto first = SyncGlobalLogWriter::open(dir.path(), someMoment());
    auto second = SyncGlobalLogWriter::open(dir.path(), someMoment());
    ASSERT_TRUE(first.writer);
    ASSERT_TRUE(second.writer);
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(second.path.filename().string(),
              first.path.stem().string() + "_2.txt");
    first.writer->write("one\n");
    second.writer->write("two\n");
    first.writer->close();
    second.writer->close();
    EXPECT_EQ(readText(first.path), "one\n");
    EXPECT_EQ(readText(second.path), "two\n");
}

TEST(SyncGlobalLogWriter, NeverWritesThroughAPlantedLink) {
    TempDir dir;
    const auto victim = dir.write("victim.txt", "keep me");
    fs::create_symlink(victim, dir / SyncGlobalLogWriter::fileName(someMoment()));
    auto opening = SyncGlobalLogWriter::open(dir.path(), someMoment());
    ASSERT_TRUE(opening.writer);
    opening.writer->write("log\n");
    opening.writer->close();
    EXPECT_EQ(readText(victim), "keep me");
    EXPECT_EQ(readText(opening.path), "log\n");
}

TEST(SyncGlobalLogWriter, AFolderThatCannotBeMadeGivesNoWriterButAPath) {
    TempDir dir;
    const auto blocker = dir.write("not-a-folder", "");
    auto opening = SyncGlobalLogWriter::open(blocker / "logs", someMoment());
    EXPECT_FALSE(opening.writer);
    EXPECT_EQ(opening.path, blocker / "logs" / SyncGlobalLogWriter::fileName(someMoment()));
}

TEST(SyncGlobalLogWriter, ConcurrentWritersNeverSplitALine) {
    TempDir dir;
    auto opening = SyncGlobalLogWriter::open(dir.path(), someMoment());
    ASSERT_TRUE(opening.writer);
    const std::string a(300, 'a');
    const std::string b(300, 'b');
    {
        std::jthread one([&] { for (int i = 0; i < 500; ++i) opening.writer->writeLine(a); });
        std::jthread two([&] { for (int i = 0; i < 500; ++i) opening.writer->writeLine(b); });
    }
    opening.writer->close();
    const auto text = readText(opening.path);
    std::size_t lines = 0, start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const auto line = text.substr(start, end - start);
        EXPECT_TRUE(line == a || line == b);
        ++lines;
    }
    EXPECT_EQ(lines, 1000U);
}

// A full log disk: the first error is kept and told once; the writes go on
// being tried and the run is never stopped by them.
TEST(SyncGlobalLogWriterTest, TheFirstWriteErrorIsKeptAndToldOnce) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    SyncGlobalLogWriter writer(full);
    std::vector<std::string> told;
    writer.setFirstErrorHandler([&](const std::string& error) { told.push_back(error); });
    EXPECT_EQ(writer.firstError(), std::nullopt);
    writer.writeLine("one");
    writer.writeLine("two");
    EXPECT_EQ(told, std::vector<std::string>{"No space left on device"});
    EXPECT_EQ(writer.firstError(), "No space left on device");
}

} // namespace
} // namespace reelkit
