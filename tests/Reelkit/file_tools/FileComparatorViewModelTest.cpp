#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QTest>

#include "core/SettingsStore.h"
#include "file_tools/file_comparator/FileComparatorViewModel.h"
#include "platform/JsonRecord.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"
#include "platform/VolumePaths.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ComparatorLines = std::vector<std::string>;

/// Holds a worker at one point until the test lets it go.
class ComparatorGate {
public:
    void arriveAndWait() {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.wait(lock, [this] { return m_released; });
    }
    bool reached() {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_released = false;
};

/// An rsync stand-in: answers "--version" and prints fixed dry-run output.
fs::path comparatorFakeRsync(const test::TempDir& dir) {
    const auto path = dir.write("bin/rsync",
                                "#!/bin/sh\n"
                                "if [ \"$1\" = --version ]; then echo 'rsync  version 3.2.7  protocol version 31'; "
                                "exit 0; fi\n"
                                "printf 'sending incremental file list'\n"
                                "printf 'skipping non-regular file' >&2\n");
    fs::permissions(path, fs::perms(0755));
    return path;
}

class FileComparatorModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(
        defaults, SettingsStore::Locations{dir / "support", dir / "home"});
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    test::FakeDialogService dialogs;
    std::vector<fs::path> mounted;
    std::vector<fs::path> candidates;
    int candidateLookups = 0;
    // Called on the worker before each scan and after each dry run, with the 0-based position.
    std::function<void(int)> beforeScan;
    std::function<void(int)> afterDryRun;
    std::unique_ptr<FileComparatorViewModel> model;

    fs::path reference = dir.makeDir("REF_01");
    fs::path copyA = dir.makeDir("Copy_A");
    fs::path copyB = dir.makeDir("Copy_B");

    void SetUp() override {
        for (const auto& drive : {reference, copyA, copyB}) {
            dir.write(drive.filename() / "A001/C001.mov", "aaaa");
            dir.write(drive.filename() / "A001/C002.mov", "bb");
        }
        dir.write("REF_01/notes.txt", "n");
        dir.write("Copy_B/notes.txt", "n");
        dir.write("Copy_A/extra.txt", "x");
    }
    void TearDown() override { model.reset(); }

    void build() {
        FileComparatorViewModel::Services services;
        services.mountedVolumes = [this] { return mounted; };
        services.rsyncCandidates = [this] {
            ++candidateLookups;
            return candidates;
        };
        services.scanDrive = [this, count = std::make_shared<int>(0)](
                                 const fs::path& root, const FileComparatorEngine::ScanOptions& options,
                                 const FileComparatorEngine::ErrorLog& errorLog, std::stop_token stop) {
            if (beforeScan) beforeScan((*count)++);
            return FileComparatorEngine::scanDrive(root, options, errorLog, stop);
        };
        services.rsyncDryRun = [this, count = std::make_shared<int>(0)](const std::string& ref,
                                                                         const std::string& target,
                                                                         const fs::path& rsync) {
            auto run = FileComparatorEngine::rsyncDryRun(ref, target, rsync);
            if (afterDryRun) afterDryRun((*count)++);
            return run;
        };
        services.logScheduler = scheduler;
        model = std::make_unique<FileComparatorViewModel>(*store, dialogs, services);
    }

    void setUpThreeDrives(bool rsync) {
        auto settings = model->settings();
        settings.drivePaths = {copyA.string(), reference.string(), copyB.string()};
        settings.referenceDrive = reference.string();
        settings.compareRsync = rsync;
        settings.logDirectory = (dir / "logs").string();
        settings.globalLoggingEnabled = true;
        settings.destLoggingEnabled = true;
        model->setSettings(settings);
        if (rsync) candidates = {comparatorFakeRsync(dir)};
    }

    ComparatorLines lines() {
        scheduler->runPosted();
        scheduler->advance(50ms);
        ComparatorLines out;
        for (const auto& line : model->log().lines())
            out.push_back(std::string(toString(line.severity)) + "|" + line.message.toStdString());
        return out;
    }

    void waitForTheEnd() { ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }, 20000)); }

    static std::vector<fs::path> filesIn(const fs::path& folder, const std::string& prefix) {
        std::vector<fs::path> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
        return found;
    }
};

TEST_F(FileComparatorModelTest, AFullRunLogsEveryStepAndWritesBothLogs) {
    build();
    setUpThreeDrives(true);
    std::vector<double> progress;
    QObject::connect(model.get(), &FileComparatorViewModel::progressChanged, model.get(),
                     [&] { progress.push_back(model->progress()); });
    std::vector<QString> statuses;
    QObject::connect(model.get(), &FileComparatorViewModel::statusChanged, model.get(),
                     [&] { statuses.push_back(model->status()); });

    model->runComparison();
    EXPECT_TRUE(model->isRunning());
    waitForTheEnd();

    EXPECT_EQ(model->status(), "Done");
    EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0 / 3, 2.0 / 3, 1.0}));
    EXPECT_EQ(statuses.front(), "Starting comparison...");
    EXPECT_EQ(statuses[1], "Deep scanning 1/3: REF_01\u2026");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "rsync: Ref vs Copy_B\u2026"), statuses.end());

    const auto globalLogs = filesIn(dir / "logs", "File_Comparison_Log_");
    const auto reports = filesIn(copyA, "Attribute_Discrepancy_Report_for_Copy_A_");
    ASSERT_EQ(globalLogs.size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(filesIn(copyB, "Attribute_").empty()) << "no report for a drive without discrepancies";
    EXPECT_TRUE(filesIn(reference, "Attribute_").empty()) << "never one for the reference";

    const std::string rsync = candidates.front().string();
    const auto command = [&](const fs::path& target) {
        return "debug|Command: " + rsync + " -avn --delete " + reference.string() + "/ " + target.string() + "/";
    };
    EXPECT_EQ(lines(), (ComparatorLines{
                           "info|File Comparator Tool Started.",
                           "info|Add drives or directories, optionally set a reference, then click Compare Files.",
                           "info|",
                           "info|===== Compare Files =====",
                           "info|Found 3 file(s) in REF_01",
                           "info|Found 3 file(s) in Copy_A",
                           "info|Found 3 file(s) in Copy_B",
                           "info|",
                           "info|--- rsync Comparison (Dry Run) ---",
                           "info|",
                           "info|Comparing reference (REF_01) with Copy_A:",
                           command(copyA),
                           "info|sending incremental file list",
                           "warning|stderr:",
                           "warning|skipping non-regular file",
                           "info|",
                           "info|Comparing reference (REF_01) with Copy_B:",
                           command(copyB),
                           "info|sending incremental file list",
                           "warning|stderr:",
                           "warning|skipping non-regular file",
                           "info|",
                           "info|===== Attribute Comparison Summary =====",
                           "info|Checked: items, size, rsync dry run. Not checked: modification date, creation date.",
                           "info|",
                           "warning|Discrepancies for: " + copyA.string() + " (2)",
                           "warning|  - Extra item (not on reference): extra.txt",
                           "warning|  - Missing item (exists on ref): notes.txt",
                           "success|Global log written: " + globalLogs.front().string(),
                           "success|Destination log written to Copy_A: " + reports.front().string(),
                       }));
}

TEST_F(FileComparatorModelTest, AnRsyncThatFailsIsNotTakenForAFullListing) {
    build();
    setUpThreeDrives(true);
    const auto failing = dir.write(
        "bin/failing-rsync",
        "#!/bin/sh\n"
        "if [ \"$1\" = --version ]; then echo 'rsync  version 3.2.7  protocol version 31'; "
        "exit 0; fi\n"
        "printf 'sending incremental file list'\n"
        "exit 23\n");
    fs::permissions(failing, fs::perms(0755));
    candidates = {failing};
    model->runComparison();
    waitForTheEnd();
    const auto all = lines();
    for (const auto& target : {copyA, copyB}) {
        const std::string failure = "error|rsync ended with code 23 against " + target.string() +
                                    "; its listing may be incomplete.";
        EXPECT_NE(std::find(all.begin(), all.end(), failure), all.end()) << failure;
    }
}

TEST_F(FileComparatorModelTest, CancellingLeavesWhatThePointOfCancelAllows) {
    const std::string cancelRequested =
        "warning|Compare Files: cancel requested \u2014 stopping; partial results will be discarded.";
    struct Case {
        const char* what;
        bool atScan;  // else after a dry run
        int position;
        ComparatorLines tail;
        bool filesWritten;
        double progress;  // the interrupted scan still reports its fraction
    };
    const Case cases[] = {
        {"during the scans", true, 1,
         {"info|", "warning|===== Comparison Cancelled =====",
          "warning|Partial scan results discarded \u2014 nothing was compared and no logs were written."},
         false, 0.5},
        {"between dry runs", false, 0, {"warning|rsync comparison cancelled."}, false, 1.0 / 3},
        {"after the last check", false, 1, {}, true, 2.0 / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "logs");
        for (const auto& report : filesIn(copyA, "Attribute_")) fs::remove(report);
        ComparatorGate gate;
        beforeScan = [&](int at) { if (c.atScan && at == c.position) gate.arriveAndWait(); };
        afterDryRun = [&](int at) { if (!c.atScan && at == c.position) gate.arriveAndWait(); };
        build();
        setUpThreeDrives(true);
        model->runComparison();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached(); }, 20000));
        model->cancelComparison();
        EXPECT_EQ(model->status(), "Cancelling\u2026");
        gate.release();
        waitForTheEnd();

        EXPECT_EQ(model->status(), "Cancelled");
        EXPECT_DOUBLE_EQ(model->progress(), c.progress);
        EXPECT_EQ(filesIn(dir / "logs", "File_").size(), c.filesWritten ? 1u : 0u);
        EXPECT_EQ(filesIn(copyA, "Attribute_").size(), c.filesWritten ? 1u : 0u);
        const auto all = lines();
        EXPECT_NE(std::find(all.begin(), all.end(), cancelRequested), all.end());
        if (c.filesWritten) {
            EXPECT_TRUE(all.back().starts_with("success|Destination log written to Copy_A: ")) << all.back();
        } else {
            ASSERT_GE(all.size(), c.tail.size());
            EXPECT_EQ(ComparatorLines(all.end() - static_cast<std::ptrdiff_t>(c.tail.size()), all.end()), c.tail);
            EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                    [](const std::string& l) { return l.find("Summary") != std::string::npos; }),
                      0);
        }
        model.reset();
    }
}

TEST_F(FileComparatorModelTest, AScanCutShortStillReportsWhatItFound) {
    ComparatorGate gate;
    beforeScan = [&](int at) { if (at == 0) gate.arriveAndWait(); };
    build();
    setUpThreeDrives(false);
    model->runComparison();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached(); }, 20000));
    model->cancelComparison();
    gate.release();
    waitForTheEnd();
    const auto all = lines();
    // The reference's scan saw the stop at once: its "Found" line still comes.
    EXPECT_TRUE(std::find_if(all.begin(), all.end(), [](const std::string& l) {
                    return l.starts_with("info|Found ") && l.ends_with(" file(s) in REF_01");
                }) != all.end());
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.starts_with("info|Found "); }),
              1);
    EXPECT_EQ(all.back(),
              "warning|Partial scan results discarded \u2014 nothing was compared and no logs were written.");
}

TEST_F(FileComparatorModelTest, RefusalsComeInTheirOrderAndStartNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> drives;
        std::optional<std::string> reference;
        bool rsync;
        std::string title;
        std::string message;
        bool rsyncLookedFor;
    };
    const Case cases[] = {
        {"no drives, rsync on", {}, std::nullopt, true, "No Drives",
         "Please add at least one drive/directory to compare.", false},
        {"reference not listed, rsync on", {"/a", "/b"}, "/A", true, "Reference Error",
         "The reference drive /A is not in the current list. Re-set the reference or add it.", false},
        {"rsync without reference", {"/a"}, std::nullopt, true, "rsync Requires Reference",
         "'Compare Files via rsync' is checked, but no reference drive is set.", true},
        {"no usable rsync", {"/a", "/b"}, "/a", true, "rsync Not Found",
         "rsync command not found. Cannot perform rsync comparison.", true},
    };
    build();
    candidates.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.warnings.clear();
        candidateLookups = 0;
        auto settings = model->settings();
        settings.drivePaths = c.drives;
        settings.referenceDrive = c.reference;
        settings.compareRsync = c.rsync;
        model->setSettings(settings);
        const auto linesBefore = lines().size();
        model->runComparison();
        ASSERT_EQ(dialogs.warnings.size(), 1u);
        EXPECT_EQ(dialogs.warnings[0], std::make_pair(c.title, c.message));
        EXPECT_EQ(candidateLookups > 0, c.rsyncLookedFor);
        EXPECT_FALSE(model->isRunning());
        EXPECT_EQ(model->status(), "Idle");
        EXPECT_EQ(lines().size(), linesBefore) << "a refusal logs nothing";
    }
}

TEST_F(FileComparatorModelTest, TheDriveListAddsRemovesAndKeepsItsReference) {
    build();
    const auto writesBefore = defaults.writeCount();
    model->addDroppedDrives({copyA.string()});
    model->addDroppedDrives({reference.string(), copyA.string(), copyB.string()});
    EXPECT_EQ(defaults.writeCount() - writesBefore, 3);
    const auto all = lines();
    EXPECT_EQ(ComparatorLines(all.end() - 4, all.end()),
              (ComparatorLines{"info|Added: " + copyA.string(), "info|Added: " + reference.string(),
                               "debug|Already added: " + copyA.string(), "info|Added: " + copyB.string()}));

    // A chosen folder is kept in its standard form and refused when listed.
    dialogs.answers.push_back(fs::path(copyB.string() + "/./"));
    model->addDrive();
    EXPECT_EQ(lines().back(), "debug|Already added: " + copyB.string());
    EXPECT_EQ(dialogs.requests.back().title, "Select Drive or Directory");

    model->setSelectedDriveIndex(1);
    model->setReferenceFromSelection();
    EXPECT_EQ(model->settings().referenceDrive, reference.string());
    EXPECT_EQ(lines().back(), "success|Reference set to: " + reference.string());

    // Removing another row keeps the reference on its path.
    model->setSelectedDriveIndex(0);
    model->removeSelectedDrive();
    EXPECT_EQ(model->settings().drivePaths, (std::vector<std::string>{reference.string(), copyB.string()}));
    EXPECT_EQ(model->settings().referenceDrive, reference.string());
    EXPECT_FALSE(model->selectedDriveIndex());
    // Removing the reference row clears the reference.
    model->setSelectedDriveIndex(0);
    model->removeSelectedDrive();
    EXPECT_FALSE(model->settings().referenceDrive);
    EXPECT_EQ(lines().back(), "info|Removed: " + reference.string());
    EXPECT_EQ(SettingsStore::read<FileComparatorSettings>(defaults, "Reelkit.module.file_comparator"),
              model->settings());

    // An import with a shorter list leaves the selection past its end.
    model->setSelectedDriveIndex(3);
    FileComparatorSettings imported;
    imported.drivePaths = {"/x"};
    ASSERT_TRUE(model->applyData(encodeRecord(imported)));
    EXPECT_EQ(lines().back(), "success|Settings applied successfully.");
    model->setReferenceFromSelection();
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0], std::make_pair(std::string("Selection Error"),
                                                  std::string("Please select a drive from the list to set as reference.")));
    const auto count = lines().size();
    model->removeSelectedDrive();
    EXPECT_EQ(model->settings().drivePaths, std::vector<std::string>{"/x"});
    EXPECT_EQ(lines().size(), count);
    EXPECT_FALSE(model->applyData("{\"compare_size\": \"yes\"}"));

    model->clearDrives();
    EXPECT_TRUE(model->settings().drivePaths.empty());
    EXPECT_FALSE(model->selectedDriveIndex());
    EXPECT_EQ(lines().back(), "info|All drives cleared.");
}

TEST_F(FileComparatorModelTest, VolumesFromTheMountTableJoinTheList) {
    build();
    mounted = {"/media/u/.hidden", "/media/u/A_01", "/media/u/Macintosh HD", "/media/u/B_1"};
    model->addAllDrives();
    EXPECT_EQ(model->settings().drivePaths, (std::vector<std::string>{"/media/u/A_01", "/media/u/B_1"}));
    // The mount roots of this system, not another platform's.
    const std::string roots = VolumePaths::current().describe();
    EXPECT_EQ(lines().back(), "success|Added 2 drive(s) from " + roots + ".");
    model->addAllDrives();
    EXPECT_EQ(lines().back(), "debug|No new drives matching criteria found in " + roots + ".");

    // A listed first copy wins over a newly mounted one.
    auto settings = model->settings();
    settings.drivePaths = {"/media/u/B_1"};
    model->setSettings(settings);
    mounted = {"/media/u/A_01", "/media/u/B_1"};
    model->autoReference();
    EXPECT_EQ(model->settings().drivePaths, (std::vector<std::string>{"/media/u/B_1", "/media/u/A_01"}));
    EXPECT_EQ(model->settings().referenceDrive, "/media/u/B_1");
    EXPECT_EQ(model->selectedDriveIndex(), 0);
    const auto all = lines();
    EXPECT_EQ(ComparatorLines(all.end() - 2, all.end()),
              (ComparatorLines{"info|Drives from " + roots + " added/updated for auto-referencing.",
                               "success|Auto-set reference to: /media/u/B_1"}));
}

} // namespace
} // namespace reelkit
