#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QTest>

#include "core/SettingsStore.h"
#include "platform/JsonRecord.h"
#include "platform/UserDefaults.h"
#include "render_check/RenderCheckViewModel.h"
#include "support/FailingFileSystem.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using Line = RenderCheckViewModel::ReportLine;
using S = LogSeverity;

constexpr const char* storedKey = "Reelkit.module.render_check";
constexpr const char* namesMatch =
    "Every original has a transcode with a matching name; contents not checked.";

struct RenderCheckFixture : ::testing::Test {
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::unique_ptr<RenderCheckViewModel> model;

    void make() {
        RenderCheckSettings settings = RenderCheckSettings::defaults();
        settings.logPath = (dir / "logs").string();
        settings.renderCheckPath = (dir / "work").string();
        defaults.setData(storedKey, encodeRecord(settings));
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"});
        model = std::make_unique<RenderCheckViewModel>(*store, dialogs, scheduler,
                                                       [this] { return now; });
        takeLines();
    }
    std::vector<Line> takeLines() {
        scheduler->runPosted();
        scheduler->advance(LogBuffer::flushInterval);
        std::vector<Line> lines;
        for (const auto& line : model->log().lines()) {
            lines.push_back({line.message.toStdString(), line.severity});
        }
        model->log().clear();
        return lines;
    }
    void waitIdle() {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !model->isChecking(1) && !model->isChecking(2); }));
    }
    void setSlot(int number, const std::string& originals, const std::string& transcodes,
                 bool logging = false, bool gaps = true) {
        model->setSlot(number, {originals, transcodes, "", logging, gaps});
    }
};

TEST_F(RenderCheckFixture, WorkedExampleReport) {
    make();
    EXPECT_FALSE(std::filesystem::exists(dir / "logs")) << "no log folder before a log is written";
    const auto originals = dir.makeDir("orig"), transcodes = dir.makeDir("trans");
    for (const char* name : {"A001C001_X.mxf", "A001C002_X.mxf", "A001C004_X.mxf"})
        dir.write("orig/" + std::string(name), "x");
    for (const char* name : {"A001C001_X.mov", "A001C002_X.mov"})
        dir.write("trans/" + std::string(name), "x");
    setSlot(1, originals.string(), transcodes.string());
    model->runCheck(1);
    EXPECT_TRUE(model->isChecking(1));
    waitIdle();
    EXPECT_EQ(takeLines(), (std::vector<Line>{
                               {"", S::info},
                               {"===== Render Check 1 =====", S::info},
                               {"Camera Originals Directory: " + originals.string(), S::info},
                               {"Transcodes Directory: " + transcodes.string(), S::info},
                               {"Found 3 original clip file(s), 3 unique key(s)", S::info},
                               {"", S::info},
                               {"Missing in transcodes (1):", S::error},
                               {"  a001c004_x", S::error},
                               {"", S::info},
                               {"===== Numbering Gap Detection (Camera Originals) =====", S::info},
                               {"", S::info},
                               {"Prefix: A001C (found 3 clips, range 1-4)", S::warning},
                               {"Missing clip numbers:", S::warning},
                               {"  ! A001C003", S::error},
                               {"", S::info},
                               {"Numbering gaps in Camera Originals: 1", S::info}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "logs")) << "a run with logging off makes no log folder";
}

TEST_F(RenderCheckFixture, BothSlotsAtOnceKeepBothLogFiles) {
    make();
    dir.write("a/A001C001.mxf", "x");
    dir.write("b/B001C001.mxf", "x");
    dir.makeDir("t");
    setSlot(1, (dir / "a").string(), (dir / "t").string(), true);
    setSlot(2, (dir / "b").string(), (dir / "t").string(), true);
    model->runCheck(1);
    model->runCheck(2);
    EXPECT_TRUE(model->isChecking(1) && model->isChecking(2));
    waitIdle();
    const auto lines = takeLines();
    int written = 0;
    for (const auto& line : lines)
        written += line.message.starts_with("Log written: ");
    EXPECT_EQ(written, 2);
    const auto names = test::namesIn(dir / "logs");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].ends_with(" (2).txt")) << names[0];
    const auto first = test::readText(dir / "logs" / names[0]);
    const auto second = test::readText(dir / "logs" / names[1]);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("Camera Originals Directory: ")) << first;
    EXPECT_TRUE(second.ends_with("Numbering gaps in Camera Originals: 0\n"));
}

TEST_F(RenderCheckFixture, RunNeedsBothFoldersAndIgnoresABusySlot) {
    make();
    model->runCheck(1);
    setSlot(2, (dir / "o").string(), "");
    model->runCheck(2);
    EXPECT_EQ(takeLines(),
              (std::vector<Line>{
                  {"Render Check 1: Please select Camera Originals directory.", S::warning},
                  {"Render Check 2: Please select Transcodes directory.", S::warning}}));
    setSlot(2, (dir / "o").string(), (dir / "t").string());
    model->runCheck(2);
    model->runCheck(2); // still running: ignored
    waitIdle();
    const auto lines = takeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Line{"===== Render Check 2 =====", S::info}),
              1);
    EXPECT_EQ(lines[2], (Line{"Warning: No supported source files found in:", S::warning}));
}

TEST_F(RenderCheckFixture, FolderChoicesAndClearing) {
    make();
    dialogs.answers = {dir / "cards", dir / "dailies", std::nullopt, dir / "newlogs"};
    model->browseOriginals(2);
    model->browseTranscodes(2);
    model->browseOriginals(1); // cancelled
    model->chooseLogDirectory();
    EXPECT_EQ(dialogs.requests[0].title, "Select Camera Originals Directory");
    EXPECT_EQ(model->slot(2).transcodePath, (dir / "dailies").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "newlogs")) << "made by the first log written to it";
    auto slot = model->slot(2);
    slot.transcodeSuffix = "_proxy";
    model->setSlot(2, slot);
    model->clearDirectories(2);
    EXPECT_EQ(model->slot(2), (RenderCheckSettings::Slot{"", "", "", false, true}));
    EXPECT_EQ(takeLines(),
              (std::vector<Line>{
                  {"Render Check 2 Camera Originals: " + (dir / "cards").string(), S::info},
                  {"Render Check 2 Transcodes: " + (dir / "dailies").string(), S::info},
                  {"Logs will be saved to: " + (dir / "newlogs").string(), S::info},
                  {"Render Check 2 directories cleared.", S::info}}));
    const auto stored = decodeRecord<RenderCheckSettings>(*defaults.data(storedKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, model->settings());
    EXPECT_FALSE(model->applyData(R"({"enable_logging_1":"yes"})"));
    EXPECT_TRUE(model->applyData(R"({"gap_detection_2":false})"));
    EXPECT_FALSE(model->settings().slot2.gapDetection);
}

// ------------------------------------------------------------ report text

std::vector<std::string> messages(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        out.push_back(line.message);
    return out;
}

TEST(RenderCheckReport, NoOriginalsGivesOnlyTheFourWarnings) {
    ComparisonReport report;
    const auto lines = RenderCheckViewModel::formatReport(report, "/o", "/t", "", GapReport{});
    EXPECT_EQ(messages(lines), (std::vector<std::string>{
                                   "Warning: No supported source files found in:", "  /o",
                                   "Check the folder path and that the camera format is supported.",
                                   "Supported extensions: .ari, .arx, .braw, .cine, .crm, .dng, "
                                   ".krw, .mov, .mp4, .mxf, .r3d"}));
}

TEST(RenderCheckReport, UnreadableFolderWarnsAndWithholdsSuccess) {
    test::TempDir originals, transcodes;
    originals.write("A001C001.mxf", "x");
    originals.write("card2/A001C002.mxf", "x");
    transcodes.write("A001C001.mov", "x");
    test::FailingFileSystem fs;
    fs.unlistable.insert(originals / "card2");
    const auto report = RenderCheckEngine::compare(originals.path(), transcodes.path(), "", fs);
    const auto gaps = RenderCheckEngine::detectGaps(originals.path(), fs);
    const auto text = messages(RenderCheckViewModel::formatReport(report, "/o", "/t", "", gaps));
    EXPECT_EQ(std::count(text.begin(), text.end(), namesMatch), 0);
    const auto warning = std::find(text.begin(), text.end(),
                                   "Warning: 1 folder(s) or file(s) could not be read; their clips "
                                   "are not in this report:");
    ASSERT_NE(warning, text.end());
    EXPECT_EQ(*(warning + 1), "  " + (originals / "card2").string());

    const auto clean = RenderCheckEngine::compare(originals.path(), transcodes.path(), "");
    ASSERT_FALSE(clean.missing.empty()); // card2 is read now: its clip is missing
}

TEST(RenderCheckReport, HugeGapListsAreCappedAndNamesEscaped) {
    ComparisonReport report;
    report.originalFileCount = 2;
    report.originalKeys = {"clip_0001", "clip\nforged"};
    GapReport gaps;
    Gap gap;
    gap.prefix = "Clip_";
    gap.rangeMin = 1;
    gap.rangeMax = 99999999;
    gap.totalFound = 2;
    gap.missingCount = 99999997;
    for (int n = 2; n < 1002; ++n)
        gap.missing.push_back("Clip_" + std::to_string(n));
    gaps.gaps.push_back(gap);
    for (const char* name : {"a", "b", "c", "d", "e\r", "f", "g"})
        gaps.unparsed.push_back(name);
    report.missing = {"clip\nforged"};
    const auto lines = RenderCheckViewModel::formatReport(report, "/o\x1b[2J", "/t", "   ", gaps);
    const auto text = messages(lines);
    for (const auto& message : text) {
        EXPECT_EQ(message.find_first_of("\n\r\x1b"), std::string::npos) << message;
    }
    auto has = [&](const std::string& m) {
        return std::find(text.begin(), text.end(), m) != text.end();
    };
    EXPECT_TRUE(has("Stripping suffix '   ' from transcode filenames"));
    EXPECT_TRUE(has("Camera Originals Directory: /o\\x1B[2J"));
    EXPECT_TRUE(has("  clip\\nforged"));
    EXPECT_TRUE(has("  ! \u2026 and 99998997 more"));
    EXPECT_TRUE(has("  a, b, c, d, e\\r (+2 more)"));
    EXPECT_TRUE(has("Numbering gaps in Camera Originals: 99999997"));
    EXPECT_EQ(std::count_if(text.begin(), text.end(),
                            [](const std::string& m) { return m.starts_with("  ! Clip_"); }),
              1000);
}

TEST(RenderCheckReport, DuplicatesAndCollapsedGaps) {
    ComparisonReport report;
    report.originalFileCount = 2;
    report.originalKeys = {"a001c001"};
    report.transcodeKeys = {"a001c001"};
    report.duplicates["a001c001"] = {"/o/c1/A001C001.mxf", "/o/c2/A001C001.mxf"};
    GapReport gaps;
    gaps.unparsed = {"a", "b", "c", "d", "e"};
    Gap gap{"A001_*_C", {"A001_*_C003"}, 1, 1, 4, 3, true};
    gaps.gaps.push_back(gap);
    const auto text = messages(RenderCheckViewModel::formatReport(report, "/o", "/t", "", gaps));
    EXPECT_EQ(std::vector<std::string>(text.begin(), text.begin() + 5),
              (std::vector<std::string>{
                  "Warning: Multiple source files share the same clip key.",
                  "Only one entry per key is compared \u2014 results may be incomplete:",
                  "  Key 'a001c001':", "    /o/c1/A001C001.mxf", "    /o/c2/A001C001.mxf"}));
    EXPECT_NE(std::find(text.begin(), text.end(), namesMatch), text.end());
    EXPECT_NE(std::find(text.begin(), text.end(),
                        "Prefix: A001_*_C (found 3 clips, range 1-4, timestamped)"),
              text.end());
    EXPECT_NE(std::find(text.begin(), text.end(), "  a, b, c, d, e"), text.end());
}

// The check compares names only. Whatever the transcodes hold, the report
// claims no more than that, and what it can see (an empty or unreadable
// file, one folder on both sides) keeps the name match from reading as a
// success.
TEST(RenderCheckReport, ClaimsOnlyWhatWasCompared) {
    enum class Setup { sameBytesOtherMeaning, empty, unreadable, sameFolder, sameFolderByLink,
                       transcodesInside, originalsInside };
    struct Case {
        const char* name;
        Setup setup;
        const char* verdict;
        LogSeverity severity;
        const char* warning;
    };
    const Case cases[] = {
        // A transcode one frame short, at another rate or half the size, or
        // a text file named .mov: only its name is looked at.
        {"short, other rate or not a movie", Setup::sameBytesOtherMeaning, namesMatch, S::success, nullptr},
        {"empty", Setup::empty,
         "Every original has a transcode with a matching name, but not every transcode can be used "
         "(see above); contents not checked.",
         S::warning, "Transcodes that are empty or cannot be read (1):"},
        {"unreadable", Setup::unreadable,
         "Every original has a transcode with a matching name, but not every transcode can be used "
         "(see above); contents not checked.",
         S::warning, "Transcodes that are empty or cannot be read (1):"},
        {"same folder", Setup::sameFolder,
         "Names match only because the two folders overlap (see above); nothing was checked.", S::warning,
         "Warning: Camera Originals and Transcodes are the same folder: every original is compared with "
         "itself."},
        {"same folder through a link", Setup::sameFolderByLink,
         "Names match only because the two folders overlap (see above); nothing was checked.", S::warning,
         "Warning: Camera Originals and Transcodes are the same folder: every original is compared with "
         "itself."},
        {"transcodes inside originals", Setup::transcodesInside, nullptr, S::info,
         "Warning: The Transcodes folder is inside the Camera Originals folder: its files are also "
         "counted as originals."},
        {"originals inside transcodes", Setup::originalsInside, nullptr, S::info,
         "Warning: The Camera Originals folder is inside the Transcodes folder: originals in .mov or "
         ".mxf are also counted as transcodes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        std::filesystem::path originals = root / "o", transcodes = root / "t";
        root.write("o/A001C001.mov", "original bytes");
        root.write("t/A001C001.mov", "text, not a movie");
        test::FailingFileSystem fs;
        switch (c.setup) {
        case Setup::sameBytesOtherMeaning:
            break;
        case Setup::empty:
            root.write("t/A001C001.mov", "");
            break;
        case Setup::unreadable:
            fs.unreadable.insert(transcodes / "A001C001.mov");
            break;
        case Setup::sameFolder:
            transcodes = originals;
            break;
        case Setup::sameFolderByLink:
            std::filesystem::create_directory_symlink(originals, root / "link");
            transcodes = root / "link";
            break;
        case Setup::transcodesInside:
            transcodes = originals / "dailies";
            root.write("o/dailies/A001C001.mov", "x");
            break;
        case Setup::originalsInside:
            originals = transcodes / "card";
            root.write("t/card/A001C001.mov", "x");
            break;
        }
        const auto report = RenderCheckEngine::compare(originals, transcodes, "", fs);
        const auto lines = RenderCheckViewModel::formatReport(report, originals.string(),
                                                              transcodes.string(), "", std::nullopt);
        const auto text = messages(lines);
        if (c.verdict) {
            const auto found = std::find_if(lines.begin(), lines.end(),
                                            [&](const Line& line) { return line.message == c.verdict; });
            ASSERT_NE(found, lines.end());
            EXPECT_EQ(found->severity, c.severity);
        }
        if (c.setup != Setup::sameBytesOtherMeaning) {
            EXPECT_EQ(std::count(text.begin(), text.end(), namesMatch), 0);
        }
        if (c.warning) {
            EXPECT_NE(std::find(text.begin(), text.end(), c.warning), text.end());
        }
        if (c.setup == Setup::empty || c.setup == Setup::unreadable) {
            ASSERT_EQ(report.faultyTranscodes.size(), 1U);
            EXPECT_EQ(report.faultyTranscodes[0].path, transcodes / "A001C001.mov");
            EXPECT_EQ(static_cast<bool>(report.faultyTranscodes[0].readError), c.setup == Setup::unreadable);
        } else {
            EXPECT_TRUE(report.faultyTranscodes.empty());
        }
    }
}

} // namespace
} // namespace reelkit
