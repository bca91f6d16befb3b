/*
 * Drives the verification view model through whole runs on small card folders written to a
 * temporary directory: verifying, cancelling, sealing, comparing and exporting. The fixture gives
 * the model scripted dialogs, a recording confirmation callback and a hand-driven scheduler, so
 * panels, questions and log timing are under the test's control. Work runs in the background: a
 * test starts an operation, lets waitForEnd() spin the event loop until the model is no longer
 * running, and then reads phase, reports and rows. The log is read through log(), which pumps the
 * scheduler and returns what was added since its last call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include <QTest>

#include "mhl/MHLSealEngine.h"
#include "mhl_verify/MHLVerifyViewModel.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Phase = MHLVerifyViewModel::Phase;
using Filter = MHLVerifyViewModel::ResultFilter;
namespace fs = std::filesystem;

// Fixed time, zone, host and version, so a sealed card does not depend on the machine or the
// moment of the run. The argument moves the clock: environment(1) stamps a generation one second
// after environment().
MHLSealEngine::Environment environment(int second = 0) {
    return MHLSealEngine::Environment::make(
        std::chrono::system_clock::time_point(std::chrono::seconds(1714564980 + second)),
        MHLSealEngine::TimeZone::fixed(0), "host", "1.0 (1)");
}

// Member order matters. The model's initializer uses dialogs and scheduler and its callback
// captures this, so they and the confirmation fields stand before it; members are destroyed in
// reverse, so the model goes before what it refers to.
class MHLVerifyViewModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    Strings confirmations;
    // Read when the callback runs, not when the model is made, so a test can refuse first and
    // agree later with the same model.
    bool confirmAnswer = true;
    std::unique_ptr<MHLVerifyViewModel> model = std::make_unique<MHLVerifyViewModel>(
        dialogs,
        [this](const std::string& message, const std::string& informative) {
            // Message and informative text are joined with "|" so that one string comparison
            // checks both.
            confirmations.push_back(message + "|" + informative);
            return confirmAnswer;
        },
        scheduler);

    /// A sealed card: CARD/a.mov, CARD/sub/b.mov.
    fs::path sealedCard(const std::string& name = "CARD") {
        // Fixed modification times: two cards written a second apart must
        // still compare as a match, not as "timing differs".
        const auto when = fs::file_time_type(std::chrono::seconds(1714564000));
        // dir.write() returns the path of the file it wrote. The file clock's epoch is up to the
        // implementation, so this number need not be the same moment as the one in environment();
        // what counts is that it is equal on all cards.
        fs::last_write_time(dir.write(name + "/a.mov", "alpha"), when);
        fs::last_write_time(dir.write(name + "/sub/b.mov", "bravo"), when);
        // Sealed last, once contents and times are final, so the generation describes the card as
        // the tests find it.
        MHLSealEngine::seal(dir / name, MHLHashFormat::xxh64, environment());
        return dir / name;
    }

    std::size_t logRead = 1; // the start-up line

    /// Log lines committed since the last call.
    Strings log() {
        // Lines are committed by the manual scheduler, so nothing shows up until it is pumped.
        // Posted work runs first because it may still add lines; the 50 ms then let the log commit
        // them.
        scheduler->runPosted();
        scheduler->advance(50ms);
        Strings lines;
        const auto& all = model->log().lines();
        for (auto i = logRead; i < all.size(); ++i) {
            // Even "Error: …" lines come at info level. A test that expects a warning must read
            // the log lines itself, as the set-aside test does.
            EXPECT_EQ(all[i].severity, LogSeverity::info);
            lines.push_back(all[i].message.toStdString());
        }
        // The next call starts after the lines returned here, so a call made just to discard its
        // result clears the slate for later checks.
        logRead = all.size();
        return lines;
    }

    // The ASSERT leaves just this helper on a timeout; the calling test goes on with its own
    // checks.
    void waitForEnd() {
        // qWaitFor keeps processing Qt events while it polls, for up to 30 seconds. A plain
        // blocking wait would hold up the queued results this thread has to receive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }, 30000));
        // Let queued progress and endings of the finished task drain.
        QCoreApplication::processEvents();
    }
};

TEST_F(MHLVerifyViewModelTest, StartsIdleAndNeedsATarget) {
    // Pumps the scheduler directly instead of calling log(), which would skip the start-up line
    // checked here.
    scheduler->advance(50ms);
    ASSERT_EQ(model->log().lines().size(), 1U);
    EXPECT_EQ(model->log().lines()[0].message.toStdString(),
              "MHL Verify started. Choose a folder or volume that contains an ascmhl history.");
    // Without a root both calls return without a trace: the phase stays idle, no confirmation is
    // asked and no line is logged.
    model->startVerification();
    model->confirmAndSeal();
    EXPECT_EQ(model->phase(), Phase::idle());
    EXPECT_TRUE(confirmations.empty());
    EXPECT_FALSE(model->verdictText());
    EXPECT_EQ(log(), Strings{});

    // Answers are used up in order: the first panel is cancelled and leaves the root unset, the
    // second returns a folder. The single "Target:" line shows that the cancelled one logged
    // nothing.
    dialogs.answers = {std::nullopt, dir.path()};
    model->chooseFolder();
    EXPECT_FALSE(model->rootURL());
    model->chooseFolder();
    EXPECT_EQ(model->rootURL(), dir.path());
    EXPECT_EQ(log(), Strings{"Target: " + dir.path().string()});
}

TEST_F(MHLVerifyViewModelTest, VerifiesACleanCard) {
    const auto card = sealedCard();
    model->setRoot(card);
    model->startVerification();
    EXPECT_EQ(model->phase(), Phase::running());
    // Read before the event loop has run, so queued progress from the worker cannot have replaced
    // this first text yet.
    EXPECT_EQ(model->progressText(), "Scanning for ascmhl histories…");
    waitForEnd();
    EXPECT_EQ(model->phase(), Phase::finished());
    ASSERT_TRUE(model->report());
    EXPECT_TRUE(model->allClean());
    EXPECT_EQ(model->verdictText(), "ALL CLEAN");
    EXPECT_EQ(model->progressFraction(), 1.0);
    EXPECT_EQ(model->progressText(), "");
    // The counts follow from sealedCard(): two files, one generation, nothing touched since.
    EXPECT_EQ(log(),
              (Strings{"Target: " + card.string(), "Verifying " + card.string() + " …",
                       "CARD: verified 2, failed 0, missing 0, new 0; chain intact (1 generation); "
                       "directory hashes OK",
                       "Result: all scopes verified clean."}));
    // Verified files are listed too under the filter the model starts with.
    EXPECT_EQ(model->rows().size(), 2U);

    // A new target drops the report, even the same folder again.
    model->setRoot(card);
    EXPECT_FALSE(model->report());
    EXPECT_EQ(model->phase(), Phase::idle());
}

TEST_F(MHLVerifyViewModelTest, DamageShowsInRowsAndLog) {
    const auto card = sealedCard();
    // "ALPHA" is as long as "alpha", five bytes, so the size gives nothing away and the hash has
    // to reveal the change. With the removed b.mov and the added c.mov the card holds one failed,
    // one missing and one new file.
    dir.write("CARD/a.mov", "ALPHA");
    fs::remove(card / "sub/b.mov");
    dir.write("CARD/c.mov", "new");
    model->setRoot(card);
    model->startVerification();
    waitForEnd();
    EXPECT_FALSE(model->allClean());
    EXPECT_EQ(model->verdictText(), "PROBLEMS FOUND");
    EXPECT_EQ(log().back(), "Result: PROBLEMS FOUND — see the table above.");

    // No file is left verified, so "all" and "problems" list the same three paths. A new file
    // counts as a problem for the filter.
    const std::vector<std::pair<Filter, Strings>> cases = {
        {Filter::all, {"a.mov", "c.mov", "sub/b.mov"}},
        {Filter::problems, {"a.mov", "c.mov", "sub/b.mov"}},
        {Filter::failed, {"a.mov"}},
        {Filter::missing, {"sub/b.mov"}},
        {Filter::newFiles, {"c.mov"}},
        {Filter::verified, {}}};
    for (const auto& [filter, paths] : cases) {
        // The filter works on the finished report: rows() changes at once, with no second run.
        model->setFilter(filter);
        Strings listed;
        for (const auto& row : model->rows()) {
            EXPECT_EQ(row.scopeName, "CARD");
            listed.push_back(row.result.relativePath);
        }
        // Sorted because the test fixes which paths are listed, not the order in which rows()
        // returns them.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, paths) << MHLVerifyViewModel::toString(filter);
    }
    // Names are matched with their case: "New" is a filter, "new" gives nothing.
    EXPECT_EQ(MHLVerifyViewModel::filterFromString("New"), Filter::newFiles);
    EXPECT_FALSE(MHLVerifyViewModel::filterFromString("new"));
}

TEST_F(MHLVerifyViewModelTest, AFolderWithoutHistoryFails) {
    dir.write("EMPTY/a.mov", "x");
    model->setRoot(dir / "EMPTY");
    model->startVerification();
    waitForEnd();
    const auto message = "No MHL manifest found under " + (dir / "EMPTY").string() + ".";
    // A failed phase carries its message and compares by it, so this checks the text as well as
    // the state. The log repeats it behind "Error: ".
    EXPECT_EQ(model->phase(), Phase::failed(message));
    EXPECT_FALSE(model->report());
    EXPECT_EQ(log().back(), "Error: " + message);
}

TEST_F(MHLVerifyViewModelTest, CancelStopsTheRunWithAPartialReport) {
    const auto card = sealedCard();
    // The gate that makes the cancel land in the middle of a run. Two five-byte files could
    // otherwise be hashed before cancelVerification() is reached.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set on the hashing thread and polled here, hence atomic.
    std::atomic<bool> reading = false;
    model->setHashFunction([&, released](const fs::path& path,
                                         std::span<const MHLHashFormat> formats,
                                         const std::function<void(std::size_t)>& chunk) {
        reading = true;
        // Once the promise is fulfilled the future stays ready, so hash calls after the first pass
        // straight through to the real hashing.
        released.wait();
        return hashFileWith({}, path, formats, chunk);
    });
    model->setRoot(card);
    model->startVerification();
    // Waits until a file is being hashed; cancelling earlier might stop the run before it had read
    // anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, 30000));

    // While running: no new target, no second run.
    model->setRoot(dir.path());
    model->startVerification();
    EXPECT_EQ(model->rootURL(), card);
    // Cancel comes before the release: the other way round, the worker could finish before it sees
    // the request.
    model->cancelVerification();
    release.set_value();
    waitForEnd();

    // A cancelled run ends as finished, not failed, and keeps its report marked wasCancelled. Its
    // verdict is "partial", never clean, although no damage was found.
    EXPECT_EQ(model->phase(), Phase::finished());
    ASSERT_TRUE(model->report());
    EXPECT_TRUE(model->report()->wasCancelled);
    EXPECT_EQ(model->verdictText(), "CANCELLED — PARTIAL");
    EXPECT_FALSE(model->allClean());
    // One "Target:" and one "Verifying" line prove that the setRoot() and startVerification() made
    // during the run were ignored.
    EXPECT_EQ(log(), (Strings{"Target: " + card.string(), "Verifying " + card.string() + " …",
                              "Cancelling…", "Verification cancelled — partial results shown."}));

    // Without a run, cancelling only says so.
    model->cancelVerification();
    EXPECT_EQ(log().back(), "Cancelling…");
}

TEST_F(MHLVerifyViewModelTest, SealWritesAGenerationAndVerifiesAgain) {
    dir.write("CARD/a.mov", "alpha");
    model->setRoot(dir / "CARD");
    model->setSealFormat(MHLHashFormat::md5);

    // A refusal costs nothing: the question is recorded, the phase stays idle and no seal starts.
    confirmAnswer = false;
    model->confirmAndSeal();
    EXPECT_EQ(model->phase(), Phase::idle());
    ASSERT_EQ(confirmations.size(), 1U);
    EXPECT_EQ(
        confirmations[0],
        "Create MHL generation?|This writes a new md5 generation manifest into CARD/ascmhl and "
        "updates "
        "the chain file. Existing generations are never modified. Media files are only read.");

    confirmAnswer = true;
    model->confirmAndSeal();
    EXPECT_EQ(model->phase(), Phase::running());
    EXPECT_EQ(model->progressText(), "Sealing…");
    // The format is taken when the seal starts. The log line checked below still says md5, not
    // sha1.
    model->setSealFormat(MHLHashFormat::sha1); // too late for this seal
    // Sealing is followed by a verification of the same folder, and the phase becomes finished
    // when that one has ended, so this wait spans both steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase() == Phase::finished(); }, 30000));
    waitForEnd();
    EXPECT_TRUE(model->allClean());
    const auto lines = log();
    const auto card = (dir / "CARD").string();
    // Guards the fixed indexes below: 0 is the target, 1 the start of the seal, 2 its result, 3
    // the start of the verification.
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[1], "Sealing " + card + " with md5…");
    // Just the two ends of the line are compared, leaving the rest of the manifest's file name
    // open.
    EXPECT_TRUE(lines[2].starts_with("Generation 1 written: 0001_CARD_")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(".mhl — 1 original, 0 verified")) << lines[2];
    EXPECT_EQ(lines[3], "Verifying " + card + " …");
}

TEST_F(MHLVerifyViewModelTest, ResealOfDamagedMediaCountsTheFailures) {
    const auto card = sealedCard();
    // Damage done after generation 1. The new seal compares with that record: a.mov fails,
    // sub/b.mov verifies, and nothing is original because both paths are already known. The
    // generation is written all the same.
    dir.write("CARD/a.mov", "ALPHA");
    model->setRoot(card);
    model->confirmAndSeal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase() == Phase::finished(); }, 30000));
    waitForEnd();
    const auto lines = log();
    ASSERT_GE(lines.size(), 3U);
    EXPECT_TRUE(lines[2].ends_with(
        " — 0 original, 1 verified, 1 FAILED (damage documented in the new generation)"))
        << lines[2];
}

TEST_F(MHLVerifyViewModelTest, ASealSaysWhichGenerationItSetAsideAndWhy) {
    const auto card = sealedCard();
    // An offload's generation whose run never ended, its note beside it.
    dir.write("CARD/c.mov", "charlie");
    MHLSealEngine::SealOptions options;
    // Leaves the pending note beside the generation, which is the state a run stopped halfway
    // leaves behind. The manifest's path is kept for the message expected below.
    options.keepPendingNotes = true;
    const auto killed = MHLSealEngine::seal(card, MHLHashFormat::xxh64, environment(1), {}, {}, options).manifestURL;
    model->setRoot(card);
    model->confirmAndSeal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase() == Phase::finished(); }, 30000));
    waitForEnd();
    // Pumps the log by hand, since log() would fail on the warning looked for here.
    scheduler->runPosted();
    scheduler->advance(50ms);
    const auto expected = "Set aside " + killed.string() +
                          ": written by a run that never ended (the application stopped during it, or the run "
                          "failed). It is kept as " + killed.string() + ".set-aside.";
    const auto& lines = model->log().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
        return line.severity == LogSeverity::warning && line.message.toStdString() == expected;
    })) << expected;
    // The set-aside generation no longer counts, but the new one records c.mov as well, so the
    // verification after it finds no unknown file.
    EXPECT_TRUE(model->allClean());
}

TEST_F(MHLVerifyViewModelTest, SealOfAnEmptyFolderFails) {
    dir.makeDir("EMPTY");
    model->setRoot(dir / "EMPTY");
    // The seal does start, and fails on the worker when it finds nothing to record; no
    // verification follows.
    model->confirmAndSeal();
    waitForEnd();
    const auto message = "No files to seal under " + (dir / "EMPTY").string() + ".";
    EXPECT_EQ(model->phase(), Phase::failed(message));
    EXPECT_EQ(log().back(), "Error: " + message);
}

TEST_F(MHLVerifyViewModelTest, ComparesTwoHistoriesOnTheWorker) {
    const auto card = sealedCard("CARD");
    const auto backup = sealedCard("BACKUP");
    // With no sides set this does nothing. The log further down holds a single line, so neither
    // this call nor the choice of sides logs anything.
    model->compareSides();
    EXPECT_FALSE(model->canCompare());
    model->setDiffSide(MHLVerifyViewModel::DiffSide::a, card);
    dialogs.answers = {backup};
    model->chooseDiffSide(MHLVerifyViewModel::DiffSide::b);
    EXPECT_EQ(model->diffSideB(), backup);
    ASSERT_TRUE(model->canCompare());

    model->compareSides();
    // A comparison counts as running, which blocks a second one, yet it leaves the phase alone.
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->canCompare());
    waitForEnd();
    EXPECT_EQ(model->phase(), Phase::idle()); // the phase it had before
    ASSERT_TRUE(model->diffReport());
    EXPECT_EQ(model->diffReport()->verdict, MHLDiffEngine::Verdict::match);
    EXPECT_EQ(
        log(),
        Strings{"Compare: MATCH — 2 shared paths on xxh64, 0 differences. Nothing was re-hashed."});

    // Export proposes the comparison's time, whenever it is saved.
    dialogs.answers = {dir / "cmp.txt", std::nullopt};
    model->exportDiffReport();
    model->exportDiffReport();
    ASSERT_EQ(dialogs.requests.size(), 3U);
    EXPECT_EQ(dialogs.requests[1].suggestedName, dialogs.requests[2].suggestedName);
    EXPECT_TRUE(dialogs.requests[1].suggestedName.starts_with("MHL-Compare-"));
    EXPECT_EQ(test::readText(dir / "cmp.txt"), MHLDiffEngine::textReport(*model->diffReport()));
    EXPECT_EQ(log().back(), "Comparison report saved: " + (dir / "cmp.txt").string());

    // A new side clears the comparison.
    dir.makeDir("NOTHING");
    // An existing folder without a history can be chosen as a side. The comparison fails later and
    // leaves its reason in diffError() instead of a report.
    model->setDiffSide(MHLVerifyViewModel::DiffSide::b, dir / "NOTHING");
    EXPECT_FALSE(model->diffReport());
    model->compareSides();
    waitForEnd();
    EXPECT_FALSE(model->diffReport());
    ASSERT_TRUE(model->diffError());
    EXPECT_EQ(log().back(), "Compare failed: " + *model->diffError());
}

TEST_F(MHLVerifyViewModelTest, ASideMayBeASingleManifestFile) {
    const auto card = sealedCard("CARD");
    const auto backup = sealedCard("BACKUP");
    fs::path manifest;
    // sealedCard() seals once, so one .mhl file is expected here and the loop need not choose
    // between generations.
    for (const auto& entry : fs::directory_iterator(card / "ascmhl"))
        if (entry.path().extension() == ".mhl") manifest = entry.path();
    ASSERT_FALSE(manifest.empty());

    // The panel offers files and folders alike, with the side in its button.
    dialogs.answers = {manifest};
    model->chooseDiffSide(MHLVerifyViewModel::DiffSide::a);
    ASSERT_EQ(dialogs.fileOrFolderRequests.size(), 1U);
    EXPECT_EQ(dialogs.fileOrFolderRequests[0].acceptTitle, "Use as Side A");
    EXPECT_EQ(dialogs.fileOrFolderRequests[0].title,
              "Choose a folder with an ascmhl history, or a single .mhl file");
    EXPECT_EQ(model->diffSideA(), manifest);

    model->setDiffSide(MHLVerifyViewModel::DiffSide::b, backup);
    model->compareSides();
    waitForEnd();
    ASSERT_TRUE(model->diffReport()) << model->diffError().value_or("");
    EXPECT_EQ(model->diffReport()->verdict, MHLDiffEngine::Verdict::match);
    EXPECT_EQ(
        log(),
        Strings{"Compare: MATCH — 2 shared paths on xxh64, 0 differences. Nothing was re-hashed."});
}

TEST_F(MHLVerifyViewModelTest, AComparisonOfSidesSinceReplacedIsDropped) {
    model->setDiffSide(MHLVerifyViewModel::DiffSide::a, sealedCard("CARD"));
    model->setDiffSide(MHLVerifyViewModel::DiffSide::b, sealedCard("BACKUP"));
    model->compareSides();
    // Unlike the root during a verification, a side can be changed while a comparison runs. The
    // result for the old pair is then discarded on arrival: no report, no error, no log line.
    model->setDiffSide(MHLVerifyViewModel::DiffSide::b, dir / "CARD");
    waitForEnd();
    EXPECT_FALSE(model->diffReport());
    EXPECT_FALSE(model->diffError());
    EXPECT_EQ(log(), Strings{});
    EXPECT_TRUE(model->canCompare());
}

TEST_F(MHLVerifyViewModelTest, ExportsBothReportKinds) {
    model->exportReport(MHLVerifyViewModel::ReportKind::text); // no report: no panel
    EXPECT_TRUE(dialogs.requests.empty());

    model->setRoot(sealedCard());
    model->startVerification();
    waitForEnd();
    log();
    // Four exports: two saved, one cancelled, one into a folder that does not exist. The cancelled
    // one logs nothing, hence three lines below.
    dialogs.answers = {dir / "r.txt", dir / "r.csv", std::nullopt, dir / "missing/dir/r.txt"};
    model->exportReport(MHLVerifyViewModel::ReportKind::text);
    model->exportReport(MHLVerifyViewModel::ReportKind::csv);
    model->exportReport(MHLVerifyViewModel::ReportKind::csv);
    model->exportReport(MHLVerifyViewModel::ReportKind::text);
    ASSERT_EQ(dialogs.requests.size(), 4U);
    const auto& text = dialogs.requests[0].suggestedName;
    EXPECT_TRUE(text.starts_with("MHL-Verify-") && text.ends_with(".txt")) << text;
    // Cuts the four characters of ".txt": both kinds propose the same stem and differ in the
    // extension.
    EXPECT_EQ(dialogs.requests[1].suggestedName, text.substr(0, text.size() - 4) + ".csv");
    EXPECT_TRUE(test::readText(dir / "r.txt").ends_with("RESULT: all scopes verified clean.\n"));
    EXPECT_TRUE(test::readText(dir / "r.csv").starts_with("scope,path,status,detail\n"));
    const auto lines = log();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "Report saved: " + (dir / "r.txt").string());
    EXPECT_EQ(lines[1], "Report saved: " + (dir / "r.csv").string());
    EXPECT_TRUE(lines[2].starts_with("Could not save report: ")) << lines[2];
}

} // namespace
} // namespace reelkit
