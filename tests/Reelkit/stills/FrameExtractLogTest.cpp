#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "StillsTestImages.h"
#include "support/TempDir.h"
#include "stills/engine/FrameExtractLog.h"

namespace reelkit {
namespace {

using test::TempDir;

FrameExtractLogEntry entry(std::string source, std::string note) {
    FrameExtractLogEntry e;
    e.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(1741944413)); // 2025-03-14T09:26:53Z
    e.sourcePath = std::move(source);
    e.sourceSize = PixelSize{1920, 1080};
    e.cropRect = "0,140 1920x800";
    e.cropMode = "Remove letterbox";
    e.resizeMode = "No resize";
    e.outputSize = PixelSize{1920, 800};
    e.outputPath = "/out/a.jpg";
    e.status = "ok";
    e.note = std::move(note);
    return e;
}

TEST(FrameExtractLogTest, RowsQuoteWhatNeedsQuoting) {
    EXPECT_EQ(entry("/a.jpg", "").csvRow(), "2025-03-14T09:26:53Z,/a.jpg,1920,1080,\"0,140 1920x800\",Remove letterbox,"
                                            "No resize,1920,800,/out/a.jpg,ok,");
    auto failed = entry("/a,b.jpg", "say \"no\"");
    failed.outputSize.reset();
    failed.outputPath.clear();
    failed.status = "failed";
    EXPECT_EQ(failed.csvRow(), "2025-03-14T09:26:53Z,\"/a,b.jpg\",1920,1080,\"0,140 1920x800\",Remove letterbox,"
                               "No resize,,,,failed,\"say \"\"no\"\"\"");
    EXPECT_TRUE(entry("/a.jpg", "cr\rhere").csvRow().ends_with(",ok,\"cr\rhere\""));
    // A note or path a spreadsheet would run is written as text.
    EXPECT_TRUE(entry("/a.jpg", "=HYPERLINK(\"http://x\")").csvRow().ends_with(",ok,\"'=HYPERLINK(\"\"http://x\"\")\""));
    EXPECT_TRUE(entry("@cmd.jpg", "").csvRow().starts_with("2025-03-14T09:26:53Z,'@cmd.jpg,1920,"));
}

TEST(FrameExtractLogTest, HeaderOnceAndReadableByPython) {
    TempDir dir;
    const auto log = dir / FrameExtractLogWriter::fileName;
    EXPECT_TRUE(FrameExtractLogWriter::append({}, log));
    EXPECT_FALSE(std::filesystem::exists(log));
    ASSERT_TRUE(FrameExtractLogWriter::append({entry("/x,1.jpg", "a \"b\""), entry("/y.jpg", "line\nbreak")}, log));
    ASSERT_TRUE(FrameExtractLogWriter::append({entry("/z.jpg", "cr\r")}, log));

    const auto script = dir.write("read.py", "import csv,sys\n"
                                             "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
                                             "print(len(rows)); print(rows[0][1]); print(rows[1][1]); print(repr(rows[2][11])); "
                                             "print(repr(rows[3][11])); print(sum(r[0]=='timestamp' for r in rows))\n");
    const auto run = test::stills::runTool("python3", {script.string(), log.string()});
    if (!run) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(run->output, "4\nsource\n/x,1.jpg\n'line\\nbreak'\n'cr\\r'\n1\n");
}

TEST(FrameExtractLogTest, NeverFollowsALinkOrRewritesExistingRows) {
    TempDir dir;
    const auto target = dir.write("elsewhere.txt", "precious\n");
    const auto log = dir / FrameExtractLogWriter::fileName;
    std::filesystem::create_symlink(target, log);
    std::string reason;
    EXPECT_FALSE(FrameExtractLogWriter::append({entry("/a.jpg", "")}, log, &reason));
    EXPECT_EQ(reason, "Too many levels of symbolic links");
    EXPECT_EQ(test::readText(target), "precious\n");

    const auto existing = dir.makeDir("kept") / FrameExtractLogWriter::fileName;
    dir.write("kept/FrameExtract_log.csv", "old rows\n");
    ASSERT_TRUE(FrameExtractLogWriter::append({entry("/a.jpg", "")}, existing));
    EXPECT_EQ(test::readText(existing).substr(0, 9), "old rows\n");
}

} // namespace
} // namespace reelkit
