/*
 * Drives ProjectViewModel through its public calls, with in-memory defaults, fake dialogs and a
 * scheduler moved by hand. Edits pass through the model into the store and end up as one record
 * under one key, and rebuilding the model on the same store shows what is read back at start. The
 * log helpers run the scheduler before they read the log. Creation does not follow that manual
 * timing: it announces its start and end by signal, so those tests wait in the Qt event loop.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/SettingsStore.h"
#include "project/ProjectEngine.h"
#include "project/ProjectViewModel.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr std::string_view projectKey = "Reelkit.module.project";

class ProjectViewModelTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the model goes first, before the store, dialogs
    // and scheduler it was built with.
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    year_month_day today = 2026y / March / 13;
    std::unique_ptr<ProjectViewModel> model;

    void SetUp() override {
        // Both store locations lie in the temporary directory and the clock returns one fixed
        // instant, so results do not depend on the time of the run.
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"},
            [] { return system_clock::time_point{}; });
        build();
    }

    // Called again within a test, this acts like a restart: a new model reads what the same store
    // holds. The old model is reset first, since the assignment below would otherwise destroy it
    // only after the new one was built.
    void build() {
        model.reset();
        ProjectCalendar calendar;
        calendar.firstWeekday = Monday;
        // The date is read from the fixture at each call, so a test can change the day under a
        // living model.
        calendar.today = [this] { return today; };
        model = std::make_unique<ProjectViewModel>(*store, calendar, dialogs, scheduler);
    }

    // The whole record is read, changed and set back once, so changing several fields in one call
    // counts as one edit.
    void edit(auto change) {
        auto settings = model->settings();
        change(settings);
        model->setSettings(settings);
    }

    /// The committed log as "severity|message" lines.
    Strings log() {
        // Posted work has to run and the clock has to move on before new lines show up in the log.
        // The result is the complete log of the current model, not just what is new.
        scheduler->runPosted();
        scheduler->advance(50ms);
        Strings lines;
        for (const auto& line : model->log().lines())
            lines.push_back(std::string(toString(line.severity)) + "|" +
                            line.message.toStdString());
        return lines;
    }
    Strings logAfterStartup() {
        auto lines = log();
        lines.erase(lines.begin());
        return lines;
    }

    /// Starts a creation and waits (with a deadline) until it has ended.
    void createAndWait() {
        // The spy must exist before the start to catch both changes, the first when creation
        // begins and the second when it ends. wait() runs the event loop, for up to 20 seconds at
        // a time.
        QSignalSpy creating(model.get(), &ProjectViewModel::isCreatingChanged);
        model->createProject();
        ASSERT_TRUE(model->isCreating());
        while (creating.count() < 2)
            ASSERT_TRUE(creating.wait(20000));
        EXPECT_FALSE(model->isCreating());
    }
};

TEST_F(ProjectViewModelTest, StartsFromTheDefaultsStoringNothing) {
    EXPECT_EQ(model->settings(), ProjectSettings::defaults());
    EXPECT_FALSE(defaults.contains(projectKey));
    EXPECT_TRUE(store->isRegistered(ModuleID::project));
    EXPECT_EQ(log(), Strings{"info|Plotwell module ready. Fill in project info, pick dates, then "
                             "click Create Project."});
    EXPECT_EQ(model->startOffsetText(), "1");
    EXPECT_FALSE(model->isCreating());
    EXPECT_EQ(model->previewName(), "Preview will appear here");
}

TEST_F(ProjectViewModelTest, StartsFromTheStoredRecordOrTheDefaults) {
    ProjectSettings stored;
    stored.job = "2026-058";
    stored.startOffsetValue = 12;
    defaults.setData(projectKey, encodeRecord(stored));
    build();
    EXPECT_EQ(model->settings(), stored);
    EXPECT_EQ(model->startOffsetText(), "12");

    defaults.setData(projectKey, R"({"date_format":"ydm"})");
    // Counting from here shows that falling back costs exactly one write, the copy under the
    // .unreadable key, and that the defaults are not written over the original.
    const int writes = defaults.writeCount();
    build();
    EXPECT_EQ(model->settings(), ProjectSettings::defaults());
    // The unreadable record stays where it was, and a copy is kept aside.
    EXPECT_EQ(defaults.writeCount(), writes + 1);
    EXPECT_EQ(defaults.data(projectKey), R"({"date_format":"ydm"})");
    EXPECT_EQ(defaults.data(std::string(projectKey) + ".unreadable"), R"({"date_format":"ydm"})");
}

TEST_F(ProjectViewModelTest, StoresEachChangeOnceAndEqualRecordsNotAtAll) {
    QSignalSpy changed(model.get(), &ProjectViewModel::settingsChanged);
    const int writes = defaults.writeCount();
    edit([](auto& s) { s.client = "Night Harbour"; });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.writeCount(), writes + 1);
    EXPECT_EQ(defaults.data(projectKey), encodeRecord(model->settings()));

    edit([](auto&) {});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.writeCount(), writes + 1);
}

TEST_F(ProjectViewModelTest, ExchangesSettingsThroughTheStore) {
    edit([](auto& s) { s.job = "J1"; });
    const auto exported = store->exportUniversalSettings("test");
    EXPECT_NE(exported.document.find("\"job\": \"J1\""), std::string::npos);

    // The bad date_format fails the project record as a whole, so the valid job beside it is not
    // taken over either.
    auto result = store->importUniversalSettings(R"({"project":{"job":"J2","date_format":"ydm"}})");
    EXPECT_EQ(result.failed, std::vector<ModuleID>{ModuleID::project});
    EXPECT_EQ(model->settings().job, "J1");
    EXPECT_TRUE(logAfterStartup().empty());

    // Empties the text while the stored number is 1, so the check for 9 below shows that an import
    // also rewrites the text field.
    model->setStartOffsetText("");
    result = store->importUniversalSettings(R"({"project":{"job":"J2","start_offset_value":9}})");
    EXPECT_EQ(result.applied, std::vector<ModuleID>{ModuleID::project});
    EXPECT_EQ(model->settings().job, "J2");
    EXPECT_EQ(model->startOffsetText(), "9");
    EXPECT_EQ(logAfterStartup(), Strings{"success|Settings applied successfully."});
}

TEST_F(ProjectViewModelTest, CleansTheStartOffsetText) {
    // The rows build on one another. Text is cut to at most two ASCII digits, so 150 shows 15, and
    // 0 or 00 may stay in the field but store 1. Empty text leaves the stored number as it was,
    // which is why the row with U+0663, a digit outside ASCII, still has 42 from the row before.
    const struct {
        const char* typed;
        const char* shown;
        std::int64_t stored;
    } cases[] = {
        {"7a", "7", 7},   {"150", "15", 15},  {"0", "0", 1},   {"", "", 1},     {"x", "", 1},
        {"42", "42", 42}, {"\u0663", "", 42}, {" 9 ", "9", 9}, {"00", "00", 1},
    };
    for (const auto& c : cases) {
        QSignalSpy rewritten(model.get(), &ProjectViewModel::startOffsetTextChanged);
        model->setStartOffsetText(QString::fromUtf8(c.typed));
        EXPECT_EQ(model->startOffsetText().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(model->settings().startOffsetValue, c.stored) << c.typed;
        // A field showing what the user typed must hear of any rewrite.
        if (std::string_view(c.typed) != c.shown) {
            // A typed x is reduced to the empty text already held, yet the signal is still needed,
            // or the field would go on showing the x.
            EXPECT_GE(rewritten.count(), 1) << c.typed;
        }
    }
    // While typing, 0 may stay in the field; syncing then replaces it with the stored number, 1.
    model->setStartOffsetText("0");
    model->syncStartOffsetText();
    EXPECT_EQ(model->startOffsetText(), "1");

    model->setStartOffsetStepperValue(12);
    EXPECT_EQ(model->settings().startOffsetValue, 12);
    EXPECT_EQ(model->startOffsetText(), "12");
    EXPECT_EQ(model->startOffsetStepperValue(), 12);
}

TEST_F(ProjectViewModelTest, KeepsShootDaysAsSortedGregorianDates) {
    model->setDateSelection({2026y / March / 14, 2025y / December / 31, 2026y / March / 13});
    EXPECT_EQ(model->settings().selectedDates, (Strings{"2025-12-31", "2026-03-13", "2026-03-14"}));
    EXPECT_EQ(model->dateSelection(),
              (std::set{2025y / December / 31, 2026y / March / 13, 2026y / March / 14}));

    // Entries that are not real dates are skipped and the rest sorted, so the preview takes 12
    // March although 14 March is listed first.
    edit([](auto& s) { s.selectedDates = {"2026-03-14", "garbage", "2026-02-30", "2026-03-12"}; });
    EXPECT_EQ(model->selectedDates(), (std::vector{2026y / March / 12, 2026y / March / 14}));
    EXPECT_EQ(model->previewName(), "20260312");

    edit([](auto& s) { s.selectedDates = {"garbage"}; });
    EXPECT_TRUE(model->selectedDates().empty());
    EXPECT_EQ(model->previewName(), "Preview will appear here");
    // With a directory set, canCreate is satisfied by a date list that is not empty. createProject
    // is stricter and refuses if none of the dates can be read.
    edit([](auto& s) { s.outputDirectory = "/somewhere"; });
    EXPECT_TRUE(model->canCreate()); // unreadable days still count here
}

TEST_F(ProjectViewModelTest, TodayAndClearReplaceTheSelection) {
    model->setDateSelection({2026y / January / 2, 2026y / January / 3});
    model->selectToday();
    EXPECT_EQ(model->settings().selectedDates, Strings{"2026-03-13"});
    today = 2026y / March / 14; // the day turned, or the user crossed a date line
    model->selectToday();
    EXPECT_EQ(model->settings().selectedDates, Strings{"2026-03-14"});
    EXPECT_TRUE(logAfterStartup().empty());

    model->clearDates();
    EXPECT_TRUE(model->settings().selectedDates.empty());
    EXPECT_EQ(logAfterStartup(), Strings{"info|Cleared selected dates"});
}

TEST_F(ProjectViewModelTest, TodayFollowsTheCurrentTimeZone) {
    // 2026-03-13 20:00 UTC is already the 14th east of the date line and
    // still the 13th west of it.
    const auto instant = sys_days{2026y / March / 13} + 20h;
    const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "EAST-14", 1);
    const auto east = localDate(instant);
    ::setenv("TZ", "WEST+11", 1);
    const auto west = localDate(instant);
    ::setenv("TZ", saved.c_str(), 1);
    ::tzset();
    EXPECT_EQ(east, 2026y / March / 14);
    EXPECT_EQ(west, 2026y / March / 13);
}

TEST_F(ProjectViewModelTest, PreviewsTheFirstDayFolder) {
    edit([](auto& s) {
        s.job = "2026-058";
        s.client = "Night Harbour";
        s.dayOfDayFormat = s.startOffsetEnabled = true;
        s.startOffsetValue = 5;
    });
    // The days are given out of order and the preview uses the earliest. Offset 5 with three days
    // makes 5 + 3 - 1 = 7 the last number.
    model->setDateSelection({2026y / March / 15, 2026y / March / 13, 2026y / March / 14});
    EXPECT_EQ(model->previewName(), "2026-058_NIGHT_HARBOUR_20260313_DAY05_OF_DAY07");
    edit([](auto& s) {
        s.job.clear();
        for (int i = 0; i < 86; ++i)
            s.job += "東";
    });
    // The size is taken in UTF-8 because the limit is in bytes, while QString counts UTF-16 units.
    EXPECT_LE(model->previewName().toUtf8().size(), 255);
    EXPECT_TRUE(model->previewName().endsWith("_20260313_DAY05_OF_DAY07"));
}

TEST_F(ProjectViewModelTest, ChoosesTheOutputDirectory) {
    // The empty second answer is a cancelled dialog: the directory stays as chosen and no second
    // log line appears.
    dialogs.answers = {dir / "Shoot", std::nullopt};
    model->browseOutputDirectory();
    EXPECT_EQ(model->settings().outputDirectory, (dir / "Shoot").string());
    model->browseOutputDirectory();
    EXPECT_EQ(model->settings().outputDirectory, (dir / "Shoot").string());
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[0].title, "Select Output Directory");
    EXPECT_TRUE(dialogs.requests[0].startDirectory.empty());
    EXPECT_EQ(dialogs.requests[1].startDirectory, dir / "Shoot");
    EXPECT_EQ(logAfterStartup(), Strings{"info|Output directory: " + (dir / "Shoot").string()});
}

TEST_F(ProjectViewModelTest, RefusesToCreateWithAnAlert) {
    const auto missing = (dir / "gone").string();
    // The checks run in a fixed order and stop at the first failure, so the first row, lacking
    // both directory and dates, raises just the directory alert. In the third row a date is listed
    // but cannot be read, which counts as none.
    const struct {
        std::string output;
        Strings days;
        std::string title, message;
    } cases[] = {
        {"", {}, "No Output Directory", "Please select an output directory."},
        {dir.path().string(), {}, "No Dates Selected", "Please select at least one date."},
        {dir.path().string(),
         {"03/13/2026"},
         "No Dates Selected",
         "Please select at least one date."},
        {missing,
         {"2026-03-13"},
         "Directory missing",
         "Output directory does not exist:\n" + missing},
    };
    for (const auto& c : cases) {
        dialogs.warnings.clear();
        edit([&](auto& s) {
            s.outputDirectory = c.output;
            s.selectedDates = c.days;
        });
        model->createProject();
        ASSERT_EQ(dialogs.warnings.size(), 1u) << c.title;
        EXPECT_EQ(dialogs.warnings[0].first, c.title);
        EXPECT_EQ(dialogs.warnings[0].second, c.message);
        EXPECT_FALSE(model->isCreating());
    }
    EXPECT_TRUE(logAfterStartup().empty());
}

TEST_F(ProjectViewModelTest, CreatesTheTreeOnAWorkerAndSummarises) {
    const auto out = dir.makeDir("out");
    edit([&](auto& s) {
        s.job = "J";
        s.outputDirectory = out.string();
        s.selectedDates = {"2026-03-14", "2026-03-13"};
    });
    ASSERT_TRUE(model->canCreate());

    QSignalSpy creating(model.get(), &ProjectViewModel::isCreatingChanged);
    model->createProject();
    // The state changes within the call itself, before any event is processed, so a second click
    // cannot slip in between.
    EXPECT_FALSE(model->canCreate());
    model->createProject();                 // a second click while running does nothing
    edit([](auto& s) { s.job = "Later"; }); // edits apply to the next run only
    while (creating.count() < 2)
        ASSERT_TRUE(creating.wait(20000));
    EXPECT_FALSE(model->isCreating());
    EXPECT_TRUE(model->canCreate());

    const auto lines = logAfterStartup();
    // One start line, 11 folders for each of the two days, and one closing line.
    ASSERT_EQ(lines.size(), 1u + 22u + 1u);
    EXPECT_EQ(lines.front(),
              "info|Starting project creation for 2 day(s) in " + out.string() + "\u2026");
    EXPECT_EQ(lines[1], "info|Created: " + (out / "J_20260313").string());
    EXPECT_EQ(lines.back(), "success|Done. Created 22 new, 0 already existed, 0 error(s).");
    EXPECT_TRUE(fs::is_directory(out / "J_20260314" / "DIT_20260314" / "STILLS"));
    EXPECT_FALSE(fs::exists(out / "LATER_20260313"));
}

TEST_F(ProjectViewModelTest, ARunWithErrorsEndsWithAWarning) {
    // A plain file as output path gets past the check for a missing directory, so the run starts
    // and each of the 11 default folders fails.
    const auto file = dir.write("file", "x");
    edit([&](auto& s) {
        s.outputDirectory = file.string();
        s.selectedDates = {"2026-03-13"};
    });
    createAndWait();
    const auto lines = logAfterStartup();
    EXPECT_EQ(lines.back(), "warning|Done. Created 0 new, 0 already existed, 11 error(s).");
    // Lines from the engine are logged as info even when they report an error; the closing line is
    // the one that carries the warning.
    EXPECT_TRUE(lines[1].starts_with("info|ERROR: Failed to create " + file.string() + "/"))
        << lines[1];
}

} // namespace
} // namespace reelkit
