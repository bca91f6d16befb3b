/*
 * Checks how the view model turns a rate table, the project settings and a point in time into a
 * report, and how it writes that report as PDF or CSV. The fixture supplies a temporary directory,
 * an in-memory settings store and a fake dialog service that hands out prepared answers and
 * records the requests. Models read the fixture's project through a callback, so a test can change
 * it after building the model and ask for a new report.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "CardwiseTestData.h"
#include "core/AppInfo.h"
#include "core/SettingsStore.h"
#include "planner/CardwiseViewModel.h"
#include "planner/core/CardwiseReport.h"
#include "platform/UserDefaults.h"
#include "project/ProjectSettings.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace cardwise_test;

class CardwiseExportTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the store takes the defaults and
    // paths under the directory, so both must come before it.
    test::TempDir dir;
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, SettingsStore::Locations{dir / "support", dir / "home"}};
    test::FakeDialogService dialogs;
    std::optional<ProjectSettings> project;

    // The callback captures the fixture, so a model must not outlive it. The rate lookup finds no
    // file, which leaves the given table as the source of rates; passing null stands for a table
    // that is absent.
    std::unique_ptr<CardwiseViewModel> make(std::shared_ptr<const CardwiseRateTable> table) {
        CardwiseViewModel::Services services{};
        services.dialogs = &dialogs;
        services.locateRates = [](std::stop_token) { return std::optional<std::filesystem::path>(); };
        return std::make_unique<CardwiseViewModel>(store, std::move(table), CardwiseProjectStore(dir / "projects"),
                                                   [this] { return project; }, services);
    }
    static std::shared_ptr<const CardwiseRateTable> table() {
        auto document = emptyDocument();
        document["rates"].push_back(rateRow("cam", "m", "4K", "X", "HQ", 23.976, 1000));
        return tableFrom(document);
    }
};

// Noon UTC is still 3 March in time zones from UTC-12 up to just short of UTC+12, so the expected
// date does not hang on the machine's zone.
const auto exportMarch3 = std::chrono::sys_days(std::chrono::year{2026} / 3 / 3) + std::chrono::hours(12);

TEST_F(CardwiseExportTest, HeaderAndFileStemComeFromTheProjectAndTheShow) {
    auto model = make(table());
    // Without a project or a saved show the stem is just the prefix and the date.
    EXPECT_EQ(model->makeReport(exportMarch3)->header.fileStem(), "Cardwise_2026-03-03");

    project = ProjectSettings::defaults();
    project->job = " 1234\n";
    project->client = "\tAcme Films ";
    project->project = " North Co. ";
    // The dates are out of order and the last is in another form. The header sorts the two it can
    // read and leaves the third out.
    project->selectedDates = {"2026-03-02", "2026-03-01", "03/04/2026"};
    const auto report = model->makeReport(exportMarch3);
    ASSERT_TRUE(report);
    const auto& header = report->header;
    EXPECT_EQ(header.jobNumber, "1234");
    EXPECT_EQ(header.jobName, "Acme Films");
    EXPECT_EQ(header.company, "North Co.");
    EXPECT_EQ(header.dates, (std::vector<std::string>{"Mar 1, 2026", "Mar 2, 2026"}));
    EXPECT_EQ(header.dataBuilt, "test data");
    EXPECT_EQ(header.appVersion, AppInfo::version() + " (" + AppInfo::build() + ")");
    EXPECT_EQ(header.fileStem(), "Cardwise_1234_Acme_Films_2026-03-03");

    // With job and client empty, the stem falls back to the name of the saved show, trimmed to
    // "Day 3" and with its space turned into an underscore. The company is still set but does not
    // enter the stem.
    project->job.clear();
    project->client.clear();
    ASSERT_TRUE(model->saveProject(std::string(" Day 3 "), std::chrono::floor<std::chrono::seconds>(exportMarch3)));
    EXPECT_EQ(model->makeReport(exportMarch3)->header.showName, "Day 3");
    EXPECT_EQ(model->makeReport(exportMarch3)->header.fileStem(), "Cardwise_Day_3_2026-03-03");

    EXPECT_FALSE(make(nullptr)->makeReport(exportMarch3));
}

TEST_F(CardwiseExportTest, ExportsSaveWhereChosenAndSayWhere) {
    auto model = make(table());
    // The answers are used up in order, one per export that asks: a good PDF path, one in a
    // directory that does not exist, a good CSV path, and a cancelled panel.
    dialogs.answers = {dir / "plan.pdf", dir / "missing" / "plan.pdf", dir / "plan.csv", std::nullopt};
    model->exportPDF();
    EXPECT_EQ(model->statusMessage(), "PDF saved: " + (dir / "plan.pdf").string());
    EXPECT_TRUE(dialogs.requests[0].suggestedName.starts_with("Cardwise_")) << dialogs.requests[0].suggestedName;
    EXPECT_TRUE(dialogs.requests[0].suggestedName.ends_with(".pdf"));
    EXPECT_TRUE(test::readText(dir / "plan.pdf").starts_with("%PDF-"));
    model->exportPDF();
    EXPECT_EQ(model->statusMessage(), "Couldn't save the PDF: No such file or directory");
    // The file names the second it was made in: the same report made at
    // one of the seconds the export took, however slow the machine.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    model->exportCSV();
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(model->statusMessage(), "CSV saved: " + (dir / "plan.csv").string());
    const std::string written = test::readText(dir / "plan.csv");
    std::vector<std::string> expected;
    // An export running from 10:00:00.9 to 10:00:02.1 gives three candidates, for seconds 00, 01
    // and 02, and the written file must equal one of them.
    for (auto second = before; second <= after; second += std::chrono::seconds(1))
        expected.push_back(model->makeReport(second)->csv());
    EXPECT_NE(std::find(expected.begin(), expected.end(), written), expected.end())
        << written << "\nexpected, as made at the start of the export:\n" << expected.front();
    model->exportCSV();
    EXPECT_EQ(model->statusMessage(), "CSV saved: " + (dir / "plan.csv").string()) << "a cancelled panel says nothing";

    // This model shares the fake dialogs with the first, so the count below stays at the four
    // requests made above.
    auto loading = make(nullptr);
    loading->exportCSV();
    loading->exportPDF();
    EXPECT_EQ(dialogs.requests.size(), 4u) << "nothing is asked while the table is absent";
}

} // namespace
} // namespace reelkit
