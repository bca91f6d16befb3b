/*
 * Runs rsync output through RsyncOutputParser on three levels: single lines, recorded outputs
 * split by SyncLineFramer, and a live copy started by SyncProcessRunner. The parser keeps state,
 * because a filename line is remembered and attached to progress lines that follow it; lines must
 * therefore arrive in order, and each recording or run gets a fresh parser. For whole outputs,
 * parseRecording or the live loop gathers the results and fold condenses them into names, one
 * merged progress and one set of statistics. The parser's clock is replaced by a fixed time so
 * that results can be compared as whole values.
 */
#include "sync/RsyncOutputParser.h"

#include "support/TempDir.h"
#include "sync/SyncCommand.h"
#include "sync/SyncProcessRunner.h"
#include "sync/SyncSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace reelkit {
namespace {

using Parser = RsyncOutputParser;
using Stats = Parser::StatsSummary;
using namespace std::chrono_literals;

// capturedAt takes part in the comparison of progress values, so parser() and progress() have to
// use the same fixed time.
const auto stamp = std::chrono::system_clock::time_point(std::chrono::seconds(1000));

Parser parser() {
    return Parser([] { return stamp; });
}

Parser::ParseResult name(std::string text) { return Parser::InfoKind{Parser::FilenameHeader{std::move(text)}}; }

// The three counts stay empty by default, as for progress lines without an "(xfr#…)" part.
SyncProgress progress(std::optional<std::string> file, std::int64_t bytes, int percent, std::string speed,
                      std::string eta, std::optional<int> done = {}, std::optional<int> remaining = {},
                      std::optional<int> total = {}) {
    SyncProgress p;
    p.currentFile = std::move(file);
    p.bytesTransferred = bytes;
    p.percent = percent;
    p.speed = std::move(speed);
    p.eta = std::move(eta);
    p.filesTransferred = done;
    p.filesRemaining = remaining;
    p.filesTotal = total;
    p.capturedAt = stamp;
    return p;
}

std::string fixture(const std::string& file) {
    // Read as raw bytes, so the framer gets the line ends just as they were recorded.
    std::ifstream in(std::string(REELKIT_SYNC_FIXTURES) + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RsyncOutputParserTest, ClassifiesLinesInOrder) {
    // One parser takes all rows, so they cannot be reordered. "fake.bin" from the second row names
    // the 10% and the 1% progress rows, while the two rows with an "(xfr#…)" part between them
    // carry no name. Their counts are read as remaining/total: "to-chk=0/1" gives 0 and 1,
    // "ir-chk=5/9" gives 5 and 9.
    auto p = parser();
    const struct {
        std::string line;
        // Error lines, closing summaries and unneeded statistics have to come out as Noise, or
        // they would be taken for filenames, as "created 1 directory for dst" is. A wanted
        // statistic whose number overflows still counts as recognised and gives a Stats with no
        // field set.
        Parser::ParseResult result;
    } lines[] = {
        {"sending incremental file list", Parser::InfoKind{Parser::StartedFileList{}}},
        {"fake.bin", name("fake.bin")},
        {"      1,024  10%    1.00kB/s    0:00:02  ", progress("fake.bin", 1024, 10, "1.00kB/s", "0:00:02")},
        {"      2,048 100%    1.00kB/s    0:00:01 (xfr#1, to-chk=0/1)",
         progress(std::nullopt, 2048, 100, "1.00kB/s", "0:00:01", 1, 0, 1)},
        {"  1.23M  50%  2.00MB/s  0:00:01 (xfr#2, ir-chk=5/9)",
         progress(std::nullopt, 1230000, 50, "2.00MB/s", "0:00:01", 2, 5, 9)},
        // A file-list notice leaves the remembered name alone.
        {"sending file list", Parser::InfoKind{Parser::StartedFileList{}}},
        {"    32.77K   1%    1.04MB/s    0:00:02", progress("fake.bin", 32770, 1, "1.04MB/s", "0:00:02")},
        {"CLIP/café 2.wav", name("CLIP/café 2.wav")},
        {"created 1 directory for dst", name("created 1 directory for dst")},
        {"    ", Parser::Noise{}},
        {"", Parser::Noise{}},
        {"Number of regular files transferred: 12", Stats{{}, 12, {}, {}}},
        {"Number of files: 1,234 (reg: 1,000, dir: 234)", Stats{1234, {}, {}, {}}},
        {"Total file size: 1,234,567 bytes", Stats{{}, {}, 1234567, {}}},
        // Human-readable statistics are read whole, not up to the point.
        {"Total file size: 4.29G bytes", Stats{{}, {}, 4290000000, {}}},
        {"Total transferred file size: 3.00M bytes", Stats{{}, {}, {}, 3000000}},
        {"Total transferred file size: 0 bytes", Stats{{}, {}, {}, 0}},
        {"Total file size: 99999999999999999999 bytes", Stats{}},
        {"Total bytes sent: 3,002,573", Parser::Noise{}},
        {"Literal data: 3.00M bytes", Parser::Noise{}},
        {"sent 198 bytes  received 18 bytes  432.00 bytes/sec", Parser::Noise{}},
        {"total size is 3.00M  speedup is 13,895.90", Parser::Noise{}},
        {"rsync: [sender] change_dir \"/x\" failed: No such file or directory (2)", Parser::Noise{}},
        {"rsync error: some files/attrs were not transferred (code 23)", Parser::Noise{}},
        {"50% of nothing", Parser::Noise{}},
    };
    for (const auto& c : lines) EXPECT_EQ(p.parse(c.line), c.result) << c.line;
    // The Noise and Stats rows after this name have not replaced it.
    EXPECT_EQ(p.lastFilename(), "created 1 directory for dst");
}

TEST(RsyncOutputParserTest, ParsesByteFigures) {
    // K, M, G and T are powers of 1000, the "i" forms powers of 1024: 1.5K is 1500, 1.5Ki is 1536.
    // A fraction needs a unit, so "12.5" is refused. "8.2M" becomes 8199999 because 8.2 times
    // 1,000,000 falls just below 8200000 in binary floating point and is cut off, not rounded.
    // 9999999999T is about 10^22 and exceeds 64 bits, while 8T still fits.
    const struct {
        const char* text;
        std::optional<std::int64_t> bytes;
    } cases[] = {
        {"1,234,567", 1234567}, {"1.5K", 1500},    {"1.5KiB", 1536}, {"1.5Ki", 1536},
        {"1.23G", 1230000000},  {"8.2M", 8199999}, {"-5", -5},       {"+7", 7},
        {"3.00M", 3000000},     {"1.5kb", 1500},   {"", {}},         {"12.5", {}},
        {"1.5X", {}},           {"1.2.3K", {}},    {"+-5", {}},      {"99999999999999999999", {}},
        {"9999999999T", {}},    {"8T", 8000000000000},
    };
    for (const auto& c : cases) EXPECT_EQ(Parser::parseBytes(c.text), c.bytes) << c.text;
}

/// Every line of a recorded output, framed as the runner frames it.
std::vector<Parser::ParseResult> parseRecording(const std::string& bytes, Parser& p) {
    std::vector<Parser::ParseResult> results;
    // Each line is parsed inside the callback, so the parser sees lines in recorded order, which
    // its remembered filename depends on.
    SyncLineFramer framer([&](std::string line) { results.push_back(p.parse(line)); });
    framer.feed(bytes);
    framer.finish();
    return results;
}

struct Folded {
    std::vector<std::string> names;
    SyncProgress progress;
    Stats stats;
    int progressLines = 0;
    int noise = 0;
};

// Reduces a run to its final state. A file-list notice counts neither as a name nor as noise.
Folded fold(const std::vector<Parser::ParseResult>& results) {
    Folded f;
    for (const auto& r : results) {
        if (const auto* info = std::get_if<Parser::InfoKind>(&r)) {
            if (const auto* header = std::get_if<Parser::FilenameHeader>(info)) f.names.push_back(header->name);
        } else if (const auto* p = std::get_if<SyncProgress>(&r)) {
            // Merging instead of assigning keeps fields that a later line lacks. A line with
            // counts has no filename, yet the recorded copy ends with both filesTransferred and
            // currentFile set.
            f.progress = f.progress.merging(*p);
            ++f.progressLines;
        } else if (const auto* s = std::get_if<Stats>(&r)) {
            // A statistics line fills at most one field, so copying just the fields that are set
            // lets several lines build up one complete summary.
            if (s->totalFiles) f.stats.totalFiles = s->totalFiles;
            if (s->transferredFiles) f.stats.transferredFiles = s->transferredFiles;
            if (s->totalBytes) f.stats.totalBytes = s->totalBytes;
            if (s->transferredBytes) f.stats.transferredBytes = s->transferredBytes;
        } else {
            ++f.noise;
        }
    }
    return f;
}

TEST(RsyncOutputParserTest, ReadsRecordedCopies) {
    const std::vector<std::string> names{"created 1 directory for dst1", "link -> notes.txt", "notes.txt", "CLIP/",
                                         "CLIP/A001.mov", "CLIP/café 2.wav", "empty/"};
    {
        auto p = parser();
        const auto f = fold(parseRecording(fixture("rsync-3.5.0-copy.txt"), p));
        auto expectedNames = names;
        // The recordings went to different folders, and the notice about the created folder comes
        // through as a name.
        expectedNames.front() = "created 1 directory for dst2";
        EXPECT_EQ(f.names, expectedNames);
        EXPECT_EQ(f.progressLines, 6);
        EXPECT_EQ(f.progress.bytesTransferred, 1500);
        EXPECT_EQ(f.progress.percent, 100);
        EXPECT_EQ(f.progress.filesTransferred, 3);
        EXPECT_EQ(f.progress.filesRemaining, 0);
        // Six entries from the names above plus the top folder; the "created 1 directory" notice
        // is not an entry.
        EXPECT_EQ(f.progress.filesTotal, 7);
        EXPECT_EQ(f.progress.currentFile, "CLIP/café 2.wav");
        // The fields are total files, transferred files, total bytes and transferred bytes. The
        // totals differ by 9, the length of the link target "notes.txt": rsync counts a link's
        // size in the total but does not transfer it as a file.
        EXPECT_EQ(f.stats, (Stats{7, 3, 3001514, 3001505}));
    }
    {
        auto p = parser();
        const auto f = fold(parseRecording(fixture("rsync-3.5.0-copy-human-readable.txt"), p));
        EXPECT_EQ(f.names, names);
        EXPECT_EQ(f.progress.filesTransferred, 3);
        // Human-readable output rounds to "3.00M", so the exact 3001514 and 3001505 of the plain
        // recording both come out as 3000000.
        EXPECT_EQ(f.stats, (Stats{7, 3, 3000000, 3000000}));
    }
    {
        auto p = parser();
        const auto f = fold(parseRecording(fixture("rsync-3.5.0-rerun-human-readable.txt"), p));
        EXPECT_TRUE(f.names.empty());
        EXPECT_EQ(f.progressLines, 0);
        // Nothing was copied again, yet the transferred figures are a real 0 and not empty.
        EXPECT_EQ(f.stats, (Stats{7, 0, 3000000, 0}));
    }
    {
        auto p = parser();
        const auto results = parseRecording(fixture("rsync-3.5.0-missing-source-stderr.txt"), p);
        // Checks the count first, since the loop below would pass on an empty list.
        ASSERT_EQ(results.size(), 2u);
        for (const auto& r : results) EXPECT_EQ(r, Parser::ParseResult(Parser::Noise{}));
    }
}

TEST(RsyncOutputParserTest, RealCopyThroughTheRunner) {
    if (::access("/usr/bin/rsync", X_OK) != 0) GTEST_SKIP() << "no rsync here";
    const auto rsync = RsyncRunner::discoverAmong({"/usr/bin/rsync"}, 10s);
    ASSERT_TRUE(rsync);
    test::TempDir dir;
    // The three files hold 700000 + 300000 + 6 = 1000006 bytes, which rsync prints as "1.00M";
    // hence the round 1000000 expected at the end.
    dir.write("src/A001.mov", std::string(700000, 'a'));
    dir.write("src/CLIP/B002.mov", std::string(300000, 'b'));
    dir.write("src/CLIP/ü.txt", "umlaut");
    // Neither "out" nor "deeper" exists yet, so the run also covers creating missing parent
    // folders.
    const auto destination = dir / "out" / "deeper" / "dst";

    // The slash at the end of the source argument asks for the contents of src, so the names below
    // have no "src/" in front.
    const auto command = SyncEngine::buildCommand(dir / "src", destination, SyncSettings::defaults(), rsync,
                                                  (dir / "src").string() + "/",
                                                  SyncEngine::DestinationFilesystem::localFast, false);
    SyncProcessRunner runner;
    auto run = runner.run(command);
    auto p = parser();
    std::vector<Parser::ParseResult> results;
    // One fixed point in time for the whole loop, not a fresh 60 s for each line, so a run that
    // keeps printing cannot hold the test for ever.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (auto line = run.output.lines->nextBefore(deadline)) results.push_back(p.parse(*line));
    // Waits with a limit first, because get() alone would block without end on a copier that never
    // finishes.
    ASSERT_EQ(run.result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(run.result.get().outcome, SyncProcessRunner::Outcome::completed());

    const auto f = fold(results);
    for (const auto* file : {"A001.mov", "CLIP/B002.mov", "CLIP/ü.txt"})
        EXPECT_NE(std::find(f.names.begin(), f.names.end(), file), f.names.end()) << file;
    EXPECT_EQ(f.progress.percent, 100);
    EXPECT_EQ(f.progress.filesRemaining, 0);
    EXPECT_EQ(f.progress.filesTransferred, 3);
    // Three files and two folders (the top one counts).
    EXPECT_EQ(f.stats.totalFiles, 5);
    EXPECT_EQ(f.stats.transferredFiles, 3);
    // Printed as "1.00M" with --human-readable.
    EXPECT_EQ(f.stats.totalBytes, 1000000);
    EXPECT_EQ(f.stats.transferredBytes, 1000000);
    EXPECT_EQ(test::readText(destination / "CLIP/ü.txt"), "umlaut");
}

} // namespace
} // namespace reelkit
