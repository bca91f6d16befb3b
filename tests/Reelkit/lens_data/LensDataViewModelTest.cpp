#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "core/SettingsStore.h"
#include "lens_data/LensDataViewModel.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using Unit = LensDataEngine::Unit;
using Line = std::pair<LogSeverity, std::string>;

constexpr const char* storedKey = "Reelkit.module.preston_metadata";
constexpr const char* goodXML =
    "<fiz><data><time>01:00:00:00</time><lens><focus>1F4</focus></lens></data>"
    "<data><time>01:00:00:01</time><lens><focus>3E8</focus></lens></data></fiz>";

struct LensFixture : ::testing::Test {
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    std::unique_ptr<LensDataViewModel> model;

    void make() {
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"});
        model = std::make_unique<LensDataViewModel>(*store, dialogs, scheduler);
        takeLines();
    }
    /// The lines logged since the last call.
    std::vector<Line> takeLines() {
        scheduler->advance(LogBuffer::flushInterval);
        std::vector<Line> lines;
        for (const auto& line : model->log().lines()) {
            lines.emplace_back(line.severity, line.message.toStdString());
        }
        model->log().clear();
        return lines;
    }
};

TEST_F(LensFixture, StartsWithStoredUnitAndWritesOnlyOnChange) {
    defaults.setData(storedKey, "{}");
    make();
    EXPECT_EQ(model->settings().unit, Unit::imperial);
    model->setUnit(Unit::metric);
    EXPECT_EQ(*defaults.data(storedKey), R"({"unit":"metric"})");
    defaults.setData(storedKey, "untouched");
    model->setUnit(Unit::metric);
    EXPECT_EQ(*defaults.data(storedKey), "untouched");
}

TEST_F(LensFixture, ImportReplacesAndClearAlwaysLogs) {
    make();
    dialogs.multiAnswers.push_back({dir / "a.xml", dir / "b.xml", dir / "c.xml"});
    dialogs.multiAnswers.push_back({dir / "d.xml"});
    model->importFiles();
    EXPECT_EQ(dialogs.requests.back().title, "Select Preston XML Files");
    EXPECT_EQ(takeLines(), (std::vector<Line>{{LogSeverity::info, "Imported: a.xml"},
                                              {LogSeverity::info, "Imported: b.xml"},
                                              {LogSeverity::info, "Imported: c.xml"},
                                              {LogSeverity::info, "3 file(s) ready to export."}}));
    model->importFiles();
    EXPECT_EQ(model->importedFiles(), (std::vector<std::filesystem::path>{dir / "d.xml"}));
    takeLines();
    model->importFiles(); // cancelled: nothing changes
    EXPECT_EQ(model->importedFiles().size(), 1u);
    model->clearFiles();
    model->clearFiles();
    EXPECT_EQ(takeLines(), (std::vector<Line>{{LogSeverity::info, "Imported files cleared"},
                                              {LogSeverity::info, "Imported files cleared"}}));
    model->exportFiles();
    EXPECT_EQ(takeLines(),
              (std::vector<Line>{{LogSeverity::warning,
                                  "No XML files imported. Click 'Import XML\u2026' first."}}));
}

TEST_F(LensFixture, SingleExportProposesNameAndWritesCSV) {
    make();
    const auto input = dir.write("in/FIZ_2024-03-05_14-22-10.xml", goodXML);
    dialogs.multiAnswers.push_back({input});
    model->importFiles();
    model->setUnit(Unit::metric);
    takeLines();
    dialogs.answers.push_back(std::nullopt); // cancelled
    model->exportFiles();
    EXPECT_TRUE(takeLines().empty());
    dialogs.answers.push_back(dir / "out.csv");
    model->exportFiles();
    EXPECT_EQ(dialogs.requests.back().suggestedName, "FIZ_20240305_142210_Metric.csv");
    EXPECT_EQ(dialogs.requests.back().startDirectory, dir / "in");
    EXPECT_EQ(test::readText(dir / "out.csv"),
              "Timecode,Focus (m),Iris (T),Zoom(mm),Aux\r\n01:00:00:00,0.3,1.4,18,0\r\n"
              "01:00:00:01,0.61,1.4,18,0\r\n");
    EXPECT_EQ(takeLines(),
              (std::vector<Line>{{LogSeverity::success, "Exported 2 row(s): out.csv"}}));
}

TEST_F(LensFixture, BatchGoesOnPastABadFileAndKeepsSameNamedInputs) {
    make();
    const auto first = dir.write("day1/take.xml", goodXML);
    const auto bad = dir.write("day1/bad.xml", "<fiz><data></fiz>");
    const auto second = dir.write("day2/take.xml", goodXML);
    const auto notLensData = dir.write("day3/notes.xml", "<fiz/>");
    const auto out = dir.makeDir("out");
    dir.write("out/notes_Imperial.csv", "earlier table");
    dialogs.multiAnswers.push_back({first, bad, second, notLensData});
    model->importFiles();
    takeLines();
    dialogs.answers.push_back(out);
    model->exportFiles();
    EXPECT_EQ(dialogs.requests.back().acceptTitle, "Export Here");
    const auto lines = takeLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (Line{LogSeverity::success, "Exported 2 row(s): take_Imperial.csv"}));
    EXPECT_EQ(lines[1].first, LogSeverity::error);
    EXPECT_TRUE(lines[1].second.starts_with("Error converting bad.xml: The XML is not well formed"))
        << lines[1].second;
    EXPECT_EQ(lines[2], (Line{LogSeverity::success, "Exported 2 row(s): take_Imperial (2).csv"}));
    // XML without lens data is a wrong pick: the CSV of that name is kept.
    EXPECT_EQ(lines[3], (Line{LogSeverity::error,
                              "Error converting notes.xml: it holds no lens data (no data "
                              "element with a time and a lens)."}));
    EXPECT_EQ(lines[4], (Line{LogSeverity::warning, "Batch export complete: 2 of 4 file(s)."}));
    EXPECT_EQ(test::namesIn(out),
              (std::vector<std::string>{"notes_Imperial.csv", "take_Imperial (2).csv",
                                        "take_Imperial.csv"}));
    EXPECT_EQ(test::readText(out / "notes_Imperial.csv"), "earlier table");

    // A later batch replaces the first name as a single export would, but
    // a collision inside it takes a name no file has yet.
    dialogs.multiAnswers.push_back({first});
    model->importFiles();
    takeLines();
    model->exportBatch({first});
    EXPECT_TRUE(takeLines().empty()); // no folder chosen
    dialogs.answers.push_back(out);
    model->exportBatch({first, first});
    EXPECT_EQ(takeLines().back(),
              (Line{LogSeverity::success, "Batch export complete: 2 of 2 file(s)."}));
    EXPECT_EQ(test::namesIn(out),
              (std::vector<std::string>{"notes_Imperial.csv", "take_Imperial (2).csv",
                                        "take_Imperial (3).csv", "take_Imperial.csv"}));
}

TEST_F(LensFixture, HugeOrSpecialInputsAreRefusedUnreadAndChangeNothing) {
    make();
    const auto huge = dir / "huge.xml";
    { std::ofstream(huge.string()) << ""; }
    std::filesystem::resize_file(huge, 2'147'483'648);
    const auto fifo = dir / "pipe.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.write("out.csv", "earlier table");
    for (const auto& input : {huge, fifo}) {
        dialogs.answers.push_back(dir / "out.csv");
        model->exportSingle(input);
    }
    const auto lines = takeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Line{LogSeverity::error,
                              "Error converting huge.xml: \u201chuge.xml\u201d is 2.1 GB; a "
                              "lens-data file can be at most 64 MB."}));
    EXPECT_EQ(lines[1], (Line{LogSeverity::error,
                              "Error converting pipe.xml: Could not read \u201cpipe.xml\u201d: "
                              "it is not a regular file"}));
    EXPECT_EQ(test::readText(dir / "out.csv"), "earlier table");
}

TEST_F(LensFixture, SnapshotAndApply) {
    make();
    EXPECT_EQ(model->snapshotData(), "{\n  \"unit\": \"imperial\"\n}");
    EXPECT_FALSE(model->applyData(R"({"unit":"feet"})"));
    EXPECT_TRUE(takeLines().empty());
    EXPECT_TRUE(model->applyData(R"({"unit":"metric"})"));
    EXPECT_EQ(model->settings().unit, Unit::metric);
    EXPECT_EQ(takeLines(),
              (std::vector<Line>{{LogSeverity::success, "Settings applied successfully."}}));
    EXPECT_TRUE(store->isRegistered(ModuleID::lensData));
}

} // namespace
} // namespace reelkit
