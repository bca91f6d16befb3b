/*
 * Pins the exact text of what a speed test leaves behind: drive reports, the project log that
 * grows with each session, and the CSV of samples. The formatter tests compare finished strings
 * built from one fixed date and one stock entry, so a changed space or rounding shows at once. The
 * file tests write into temporary folders and read the bytes back, covering repeated appends,
 * refused rewrites and name clashes. The CSV tests follow samples through thinning, row building
 * and the final document.
 */
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "disk_speed/engine/DiskSpeedCSVFormatter.h"
#include "disk_speed/engine/DiskSpeedReportFormatter.h"
#include "disk_speed/engine/DiskSpeedRunFiles.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// 2025-03-07 14:05:09 on the machine's own clock, whatever its zone.
Clock::time_point localDate(int hour = 14, int minute = 5, int second = 9) {
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0, so 2 means March.
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Leaves it to mktime to work out whether daylight saving applies; a fixed 0 or 1 could shift
    // the hour in some zones.
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm));
}

// The figures sit near rounding edges: 125.4 seconds prints as 02:05, 99.96 as 100.0 and 1234.6 as
// 1235. The direct I/O and flush results are left for each test to set, as are notes and pass
// statistics.
DiskSpeedReportEntry entry(std::string drive = "CARD A") {
    DiskSpeedReportEntry e;
    e.driveName = std::move(drive);
    e.directoryPath = "/media/dit/CARD A";
    e.format = "exFAT";
    e.testMode = "Single Large 8K Video File";
    e.testSizeBytes = 16'000'000'000;
    e.blockBytes = 64'000'000;
    e.cycles = 3;
    e.elapsed = 125.4;
    e.peakWriteMBs = 812.4;
    e.lastWriteMBs = 99.96;
    e.peakReadMBs = 1234.6;
    e.lastReadMBs = 0;
    return e;
}

std::string readFile(const fs::path& path) {
    // Binary mode keeps line ends and stray bytes as they are on disk, which the comparisons rely
    // on. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DiskSpeedReportFormatter, DriveReportText) {
    auto e = entry();
    // Both outcomes must be set for the pattern line to show its two closing phrases.
    e.directIO = e.flushed = true;
    EXPECT_EQ(DiskSpeedReportFormatter::driveReport(e, localDate()),
              "DiskSpeed Test Report\n"
              "=====================\n"
              "Date:          2025-03-07 14:05:09\n"
              "\n"
              "Drive:         CARD A\n"
              "Directory:     /media/dit/CARD A\n"
              "Format:        exFAT\n"
              "Test Mode:     Single Large 8K Video File\n"
              "Test Size:     16 GB\n"
              "Pattern:       sequential, 64 MB requests, queue depth 1, page cache bypassed (O_DIRECT), writes "
              "timed to the end of their fsync\n"
              "Cycles:        3\n"
              "Elapsed:       02:05\n"
              "Write (last):  100.0 MB/s\n"
              "Write (peak):  812 MB/s\n"
              "Read (last):   0.0 MB/s\n"
              "Read (peak):   1235 MB/s\n"
              "\n"
              "Created with Reelkit \u2022 Quillmoore");
    e.notes = {"caution", "", "Error: disk gone"};
    const auto block = DiskSpeedReportFormatter::driveBlock(e);
    // Notes share one line, joined by "; ", and an empty note keeps its place, hence the two
    // separators in a row. Taking the text after the last line feed also shows that the block ends
    // without one.
    EXPECT_EQ(block.substr(block.rfind('\n') + 1), "Notes:         caution; ; Error: disk gone");

    // With finished passes the run's average, minimum and maximum follow
    // the last cycle's figures.
    e.notes.clear();
    // The average is (800 + 95.5 + 420.3) / 3 = 438.6, printed as 439. The minimum keeps its
    // decimal because it is below 100.
    for (const double mbs : {800.0, 95.5, 420.3}) e.writeStats.add(mbs);
    // A single pass checks the singular "1 pass" and gives the same figure three times.
    e.readStats.add(1200);
    const auto run = DiskSpeedReportFormatter::driveBlock(e);
    EXPECT_TRUE(run.ends_with("Read (peak):   1235 MB/s\n"
                              "Write (run):   average 439 MB/s, minimum 95.5 MB/s, maximum 800 MB/s over 3 passes\n"
                              "Read (run):    average 1200 MB/s, minimum 1200 MB/s, maximum 1200 MB/s over 1 pass"))
        << run;
    EXPECT_FALSE(DiskSpeedReportFormatter::passStatsText({})) << "nothing before a pass has finished";
}

// The pattern line says what the passes did: past the page cache or
// through it, and flushed or not; nothing where no pass asked.
TEST(DiskSpeedReportFormatter, ThePatternSaysWhatThePassesDid) {
    const std::string head = "Pattern:       sequential, 64 MB requests, queue depth 1";
    const std::string bypassed = ", page cache bypassed (O_DIRECT)";
    const std::string refused = ", O_DIRECT refused: through the page cache, the test file dropped from it with "
                                "posix_fadvise(DONTNEED) before each read and after each write";
    const std::string flushed = ", writes timed to the end of their fsync";
    const std::string unflushed = ", fsync refused: writes timed without a flush to the medium";
    struct Case {
        // Each outcome has a third state for passes that never reported. The two are worded
        // independently, so a missing one drops its own phrase and leaves the other in place.
        std::optional<bool> directIO, flushed;
        std::string line;
    };
    const Case cases[] = {
        {true, true, head + bypassed + flushed},   {true, false, head + bypassed + unflushed},
        {false, true, head + refused + flushed},   {false, false, head + refused + unflushed},
        {std::nullopt, true, head + flushed},      {false, std::nullopt, head + refused},
        {std::nullopt, std::nullopt, head},
    };
    for (const auto& c : cases) {
        auto e = entry();
        e.directIO = c.directIO;
        e.flushed = c.flushed;
        const auto block = DiskSpeedReportFormatter::driveBlock(e);
        // The line feeds on both sides make this a match of the whole line; without them extra
        // words at the end would go unnoticed.
        EXPECT_NE(block.find("\n" + c.line + "\n"), std::string::npos) << block;
    }
}

TEST(DiskSpeedReportFormatter, SpeedsAndTimestamps) {
    // The number of decimals is chosen from the value before rounding: 99.96 is below 100, so it
    // prints as 100.0, while 100 itself prints without a decimal.
    const std::pair<double, const char*> speeds[] = {{99.94, "99.9 MB/s"},
                                                     {99.96, "100.0 MB/s"},
                                                     {100, "100 MB/s"},
                                                     {0, "0.0 MB/s"},
                                                     {87.26, "87.3 MB/s"}};
    for (const auto& [value, text] : speeds)
        EXPECT_EQ(DiskSpeedReportFormatter::speed(value), text) << value;
    EXPECT_EQ(DiskSpeedReportFormatter::timestamp(localDate(21, 0, 1)), "2025-03-07 21:00:01");
    // The file name form has no spaces or colons; the time parts are joined by hyphens.
    EXPECT_EQ(DiskSpeedReportFormatter::fileTimestamp(localDate()), "2025-03-07_14-05-09");
}

TEST(DiskSpeedReportFormatter, ProjectLogFirstAndLaterAppend) {
    const auto first =
        DiskSpeedReportFormatter::projectSession({entry("A"), entry("B")}, localDate());
    // A result of 0 means the text starts with this heading, since the search is allowed to match
    // at position 0 alone.
    EXPECT_EQ(first.rfind("===== Session 2025-03-07 14:05:09 =====\nDrive:         A\n", 0), 0u);
    // One blank line separates the drives of a session.
    EXPECT_NE(first.find("1235 MB/s\n\nDrive:         B\n"), std::string::npos);
    // The expected ending is ten characters long, so a second line feed at the end would push the
    // first digit out and fail the test.
    EXPECT_EQ(first.substr(first.size() - 10), "1235 MB/s\n")
        << "one line feed after the last block";

    const std::string second = "===== Session 2025-03-08 10:00:00 =====\nDrive:         C\n";
    // An existing log of nothing but white space counts as new and gets the title, the session and
    // the footer.
    const std::string log1 =
        DiskSpeedRunFiles::projectLogText("  \n", "===== Session 1 =====\nX\n");
    EXPECT_EQ(log1, "DiskSpeed Project Log\n=====================\n\n===== Session 1 =====\nX\n\n"
                    "Created with Reelkit \u2022 Quillmoore\n");
    // A later session goes where the footer stood, and the footer is written again after it.
    // Whatever follows the old footer is dropped, as the typed line shows, so the log always ends
    // in one footer.
    const std::string log2 =
        DiskSpeedRunFiles::projectLogText(log1 + "typed after the footer\n", second);
    EXPECT_EQ(log2, "DiskSpeed Project Log\n=====================\n\n===== Session 1 =====\nX\n\n"
                    "===== Session 2025-03-08 10:00:00 =====\nDrive:         C\n\n"
                    "Created with Reelkit \u2022 Quillmoore\n");
}

TEST(DiskSpeedRunFiles, ProjectLogOnDisk) {
    test::TempDir dir;
    const fs::path log = dir / "log.txt";
    // The first call has to create the log, the second has to find and extend it.
    DiskSpeedRunFiles::appendProjectSession("===== Session 1 =====\nX\n", log);
    DiskSpeedRunFiles::appendProjectSession("===== Session 2 =====\nY\n", log);
    const auto text = readFile(log);
    EXPECT_EQ(text.find("DiskSpeed Project Log"), 0u);
    EXPECT_NE(text.find("X\n\n===== Session 2 =====\nY\n\nCreated with"), std::string::npos);
    // The first and last match being at the same place proves there is one footer after two
    // appends.
    EXPECT_EQ(text.find("Created with"), text.rfind("Created with")) << "one footer";

    // A log someone saved in another encoding is never rewritten.
    const std::string latin1 = "Notes for the caf\xe9 shoot\n";
    writeFileAtomically(log, latin1);
    EXPECT_THROW(DiskSpeedRunFiles::appendProjectSession("===== Session 3 =====\n", log),
                 DiskSpeedProjectLogError);
    // The refusal must come before any writing, so the bytes are compared and not just the
    // exception.
    EXPECT_EQ(readFile(log), latin1);
}

TEST(DiskSpeedRunFiles, NamesRootsAndUniqueFiles) {
    // The slash and the colon each become a hyphen, so a drive name cannot introduce a folder into
    // the path.
    EXPECT_EQ(DiskSpeedRunFiles::driveReportFileName("Card 1/2: A"),
              "DiskSpeed Test - Card 1-2- A.txt");
    EXPECT_EQ(DiskSpeedRunFiles::csvFileName("2025-03-07_14-05-09"),
              "DiskSpeed_CSV_Speed_Log_2025-03-07_14-05-09.csv");

    test::TempDir dir;
    fs::create_directories(dir / "CARD" / "clips");
    // Both mounts contain the clips folder; the deeper one, CARD, has to win over the root.
    const auto mounts = MountTable::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / " +
                                          (dir / "CARD").string() + " rw - exfat /dev/sdb1 rw\n");
    const auto root = DiskSpeedRunFiles::volumeRoot(dir / "CARD" / "clips", mounts);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->url, dir / "CARD");
    EXPECT_EQ(root->name, "CARD");
    // With no mount to match there is no volume root, even though the folder exists.
    EXPECT_FALSE(DiskSpeedRunFiles::volumeRoot(dir / "CARD", MountTable{}));

    // Neither level exists yet, so the first write has to create the whole path.
    const fs::path folder = dir / "logs" / "deeper";
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back(
            DiskSpeedRunFiles::writeUniqueFile("t" + std::to_string(i), folder, "log.csv")
                .filename());
    // Numbering starts at 2, goes before the extension and moves on past names already taken.
    EXPECT_EQ(names, (std::vector<std::string>{"log.csv", "log (2).csv", "log (3).csv"}));
    // The first file still holds its own text, so a clash leads to a new name and never to an
    // overwrite.
    EXPECT_EQ(readFile(folder / "log.csv"), "t0");
    EXPECT_EQ(readFile(folder / "log (3).csv"), "t2");
}

DiskSpeedCSVSample sample(const Uuid& id, const std::string& type, double seconds) {
    DiskSpeedCSVSample s;
    s.targetID = id;
    s.sampleType = type;
    // Seconds are a double while the clock counts whole ticks, so the offset must be cast; the
    // cast cuts off any remainder.
    s.sampleDate = localDate() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
    return s;
}

TEST(DiskSpeedCSVFormatter, DownsamplesPerTargetAndType) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    std::vector<DiskSpeedCSVSample> samples;
    // With an interval of 1 second, 0 is kept and 0.4 dropped. 0.9999995 falls just short but is
    // kept, so tiny timer jitter does not lose a sample. 1.5 is too close to that one, and 2.0 is
    // kept.
    for (double t : {0.0, 0.4, 0.9999995, 1.5, 2.0})
        samples.push_back(sample(a, "write", t));
    // The same moment in another type and for another target: each pair of target and type is
    // thinned on its own, so both survive as the first of their series.
    samples.push_back(sample(a, "read", 0.4));
    samples.push_back(sample(b, "write", 0.4));
    samples.push_back(sample(a, "write", 1.0)); // earlier than the last kept one
    auto times = [](const std::vector<DiskSpeedCSVSample>& kept) {
        std::vector<std::string> out;
        for (const auto& s : kept)
            out.push_back(s.sampleType + "@" +
                          std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                             s.sampleDate - localDate())
                                             .count()));
        return out;
    };
    EXPECT_EQ(times(DiskSpeedCSVFormatter::downsample(samples, 1.0)),
              (std::vector<std::string>{"write@0", "write@999999", "write@2000000", "read@400000",
                                        "write@400000"}));
    // No interval, zero and a negative one all mean no thinning, so the count stays the same.
    for (auto interval :
         {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-1.0}})
        EXPECT_EQ(DiskSpeedCSVFormatter::downsample(samples, interval).size(), samples.size());
    EXPECT_TRUE(DiskSpeedCSVFormatter::downsample({}, 1.0).empty());
}

TEST(DiskSpeedCSVFormatter, NumbersRowsAndClosingLines) {
    // An absent, infinite or NaN value gives an empty cell, while a measured zero prints as 0.0,
    // so the two stay apart in the file. Below 100 there is one decimal, from 100 on there is
    // none.
    const std::pair<std::optional<double>, const char*> numbers[] = {
        {1234.56, "1235"},
        {99.96, "100.0"},
        {87.04, "87.0"},
        {0.0, "0.0"},
        {100.0, "100"},
        {std::nullopt, ""},
        {std::numeric_limits<double>::infinity(), ""},
        {std::nan(""), ""}};
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(DiskSpeedCSVFormatter::number(value), text);

    const Uuid id = Uuid::random();
    auto s = sample(id, "write", 3);
    s.elapsedSeconds = 3;
    s.cycles = 1;
    // A zero that was really set must print as 0.0; the speeds left unset here become empty cells.
    s.writeMBps = 0.0;
    s.lastWriteMBps = 512.3;
    // Contexts are looked up by the target's id as text. Quotes and a comma in the drive name
    // force quoting, with each inner quote doubled.
    const std::map<std::string, DiskSpeedCSVContext> contexts{
        {id.toString(),
         {"Card \"A\", day 2", "/media/dit/A", "exFAT", "8K Image Sequence", "48 GB"}}};
    // The session start is passed as ready text, while the second column comes from the sample's
    // own date: 14:05:09 plus 3 seconds gives 14:05:12.
    const auto row = DiskSpeedCSVFormatter::row(s, "2025-03-07 14:05:09", contexts, "mode", "size");
    // An id without a context still gets a row: drive, folder and format stay empty, and mode and
    // size come from the last two arguments.
    const auto orphan = DiskSpeedCSVFormatter::row(sample(Uuid::random(), "read", 0), "S", contexts,
                                                   "mode", "size");
    // Volume and folder names are the user's: one a spreadsheet would run
    // is written as text.
    const Uuid named = Uuid::random();
    // Leading =, @ and - each get an apostrophe in front. That step is separate from quoting: the
    // first cell is also quoted because it contains quotes, the other two are not.
    const std::map<std::string, DiskSpeedCSVContext> formulas{
        {named.toString(), {"=HYPERLINK(\"http://x\")", "@SUM(A1)", "-exFAT", "mode", "size"}}};
    const auto formula = DiskSpeedCSVFormatter::row(sample(named, "read", 0), "S", formulas, "", "");
    const auto text = DiskSpeedCSVFormatter::document(
        {row, orphan, formula, DiskSpeedCSVFormatter::closingRow(false)});
    // Every row has 17 cells. The closing row keeps that width: nine empty cells, its status in
    // the sample type column, six more empty cells and the closing text in the last one.
    EXPECT_EQ(text, std::string(DiskSpeedCSVFormatter::header) + "\n" +
                        "2025-03-07 14:05:09,2025-03-07 14:05:12,3,\"Card \"\"A\"\", day "
                        "2\",/media/dit/A,exFAT,"
                        "8K Image Sequence,48 GB,1,write,0.0,,,,512,,\n"
                        "S,2025-03-07 14:05:09,0,,,,mode,size,0,read,,,,,,,\n"
                        "S,2025-03-07 14:05:09,0,\"'=HYPERLINK(\"\"http://x\"\")\",'@SUM(A1),'-exFAT,"
                        "mode,size,0,read,,,,,,,\n"
                        ",,,,,,,,,completed,,,,,,,Created with Reelkit \u2022 Quillmoore\n");
    // A single line comes without a line feed; document adds one after each row and after the
    // header.
    EXPECT_EQ(
        DiskSpeedCSVFormatter::line(DiskSpeedCSVFormatter::closingRow(true)),
        ",,,,,,,,,cancelled,,,,,,,Test cancelled \u2022 Created with Reelkit \u2022 Quillmoore");
    // Without rows the document is still a valid CSV holding the header alone.
    EXPECT_EQ(DiskSpeedCSVFormatter::document({}),
              std::string(DiskSpeedCSVFormatter::header) + "\n");
}

} // namespace
} // namespace reelkit
