// What a slot run tells about itself, with the real rsync, cp and inline
// copier on temporary folders: a failure's cause in words, a destination
// that went away, progress over the whole run, and what a run that resumes
// an earlier one delivered.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>

#include <sys/mount.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "core/SettingsStore.h"
#include "platform/ChildProcess.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"
#include "sync/SyncViewModel.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = SyncJobState;

enum class Copier { rsync, native, inlineCopy };

void writeRandom(const fs::path& file, std::size_t bytes, unsigned seed) {
    fs::create_directories(file.parent_path());
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << data;
}

class SyncRunReportsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    std::optional<RsyncRunner> rsync = RsyncRunner::discover({}, 5s);
    std::unique_ptr<SyncViewModel> model;
    fs::path card;

    void SetUp() override {
        if (!rsync) GTEST_SKIP() << "rsync is not installed";
        store = std::make_unique<SettingsStore>(defaults, SettingsStore::Locations{dir / "support", dir / "home"},
                                                [] { return std::chrono::system_clock::time_point{}; });
        model = std::make_unique<SyncViewModel>(*store, dialogs, [this] { return rsync; });
        useRsync(*rsync);
        model->setCancelGrace(300ms);
        card = dir / "CARD";
        writeRandom(card / "CLIPS" / "A001C001.mov", 300'000, 1);
        writeRandom(card / "CLIPS" / "A001C002.mov", 1'200'000, 2);
        writeRandom(card / "sidecar.xml", 512, 4);
    }

    void useRsync(RsyncRunner runner) {
        model->setRsyncResolver([runner](const SyncSettings&) { return runner; });
    }

    /// A program standing in for rsync: `body` runs with rsync's arguments,
    /// the destination folder in $DEST.
    RsyncRunner fakeRsync(const std::string& body) {
        const auto script = dir / "fake-rsync";
        std::ofstream(script) << "#!/bin/sh\nfor DEST; do :; done\n" << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        auto fake = *rsync;
        fake.url = script;
        return fake;
    }

    /// A small file system of its own at `folder`, which the test can pull
    /// away as a drive goes; nothing when this system does not let it mount.
    bool mountDrive(const fs::path& folder) {
        fs::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64m") != 0) return false;
        mounted.push_back(folder);
        return true;
    }
    /// What a pulled drive leaves: the bare mount-point folder.
    static void pull(const fs::path& folder) { ::umount2(folder.c_str(), MNT_DETACH); }
    std::vector<fs::path> mounted;

    void TearDown() override {
        model.reset();
        for (const auto& folder : mounted) pull(folder);
    }

    /// rsync copying at `kilobytesPerSecond`.
    RsyncRunner slowRsync(int kilobytesPerSecond) {
        return fakeRsync(fmt::format("exec {} --bwlimit={} \"$@\"", rsync->url.string(), kilobytesPerSecond));
    }

    void configure(const fs::path& destination, Copier copier, bool seal = true,
                   SyncVerification tier = SyncVerification::quick) {
        auto settings = model->settings();
        settings.sync1Source = card.string();
        settings.sync1Destinations = {destination.string()};
        settings.sync1DestinationsEnabled = {true};
        settings.useNativeCp = copier == Copier::native;
        settings.setVerification(copier == Copier::inlineCopy ? SyncVerification::inline_ : tier);
        settings.sealDestinationsEnabled = seal;
        settings.dateMismatchWarningEnabled = false;
        settings.loggingDestEnabled = true;
        model->setSettings(settings);
        model->refreshRestingStates();
    }

    bool spinUntil(auto done, int millis = 60000) {
        QDeadlineTimer deadline(millis);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    State runToEnd() {
        const auto result = model->runSlot(1, false);
        EXPECT_TRUE(result.isStarted()) << result.reason;
        EXPECT_TRUE(spinUntil([&] { return !model->isBusy(1); })) << "the run did not end";
        // The log commits 50 ms after its first pending line.
        QDeadlineTimer settle(120);
        while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return model->slotStates()[0][0];
    }

    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (const auto& line : model->log().lines())
            lines.push_back(std::string(toString(line.severity)) + "|" + line.message.toStdString());
        return lines;
    }

    /// The newest log line that begins with `start`, or "".
    std::string logLine(const std::string& start) {
        const auto lines = logLines();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (line->starts_with(start)) return *line;
        return {};
    }
};

TEST_F(SyncRunReportsTest, AFailureSaysWhatWentWrongInTheCopiersOwnWordsAndNamesTheCopier) {
    // A full destination, as rsync reports it.
    const auto full = dir.makeDir("FULL");
    useRsync(fakeRsync("echo \"rsync: [receiver] write failed on \\\"$DEST/CARD/CLIPS/A001C001.mov\\\": "
                       "No space left on device (28)\" >&2\n"
                       "echo 'rsync error: error in file IO (code 11) at receiver.c(657) [receiver=3.5.0]' >&2\n"
                       "echo 'rsync: [sender] write error: Broken pipe (32)' >&2\nexit 11"));
    configure(full, Copier::rsync);
    auto state = runToEnd();
    const auto* failed = state.get<State::Failed>();
    ASSERT_TRUE(failed) << state.pillText();
    // The file the drive refused is named: its size or its name may be why.
    EXPECT_EQ(failed->reason, "No space left on device writing CARD/CLIPS/A001C001.mov on " + full.string() +
                                  " (rsync exited with code 11)");
    EXPECT_EQ(failed->exitCode, 11);
    EXPECT_EQ(logLine("error|Slot 1\u00B7Dest 1: rsync"),
              "error|Slot 1\u00B7Dest 1: rsync exited with code 11 \u2014 No space left on device writing "
              "CARD/CLIPS/A001C001.mov on " + full.string());

    // A folder where the card has a file: every copier would fail on it,
    // each in its own words; the run refuses it before either starts.
    useRsync(*rsync);
    for (const auto copier : {Copier::native, Copier::rsync}) {
        const bool native = copier == Copier::native;
        SCOPED_TRACE(native ? "cp" : "rsync");
        const auto raid = dir.makeDir(native ? "RAID-cp" : "RAID-rsync");
        fs::create_directories(raid / "CARD" / "sidecar.xml" / "inside");
        configure(raid, copier);
        state = runToEnd();
        failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_EQ(failed->reason, "the destination holds files that are not this card's: sidecar.xml");
        EXPECT_NE(logLine("error|Slot 1\u00B7Dest 1 preflight failed: " + (raid / "CARD").string() +
                          " already holds files that are not this card's: sidecar.xml (a folder where the card has a "
                          "file)"),
                  "");
        EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
        EXPECT_EQ(test::namesIn(raid / "CARD"), std::vector<std::string>{"sidecar.xml"});
    }
}

// A destination log that cannot be written does not stop the copy, and is
// never passed over: the module log says so, once, with the reason.
TEST_F(SyncRunReportsTest, ADestinationLogThatCannotBeWrittenIsSaidOnce) {
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        const std::string name = copier == Copier::rsync ? "rsync" : copier == Copier::native ? "cp" : "inline";
        SCOPED_TRACE(name);
        const auto raid = dir.makeDir("RAID-" + name);
        // A folder in the log's place: every line refused.
        fs::create_directories(raid / "rsync_log.txt");
        configure(raid, copier);
        const auto state = runToEnd();
        EXPECT_TRUE(state.get<State::Completed>()) << state.pillText();
        const std::string said = "warning|Slot 1\u00B7Dest 1: the destination log " + (raid / "rsync_log.txt").string() +
                                 " could not be written (Is a directory); the copy goes on, and that log is incomplete.";
        const auto lines = logLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << ::testing::PrintToString(lines);
    }
}

TEST_F(SyncRunReportsTest, ACopierThatTripsOverTheCardChangingUnderItGivesTheChangeAsTheCause) {
    // An editor saves a clip the safe way (a temporary file, then a rename)
    // while the copier lists the card: the copier names the temporary file
    // it lost; the user needs to hear which clip changed.
    const auto clips = card / "CLIPS";
    const auto trips = [&](bool cardChanges) {
        return fakeRsync(fmt::format("{}echo \"rsync: [sender] link_stat \\\"{}/.saving\\\" failed: No such file or "
                                     "directory (2)\" >&2\nexit 23",
                                     cardChanges ? fmt::format("head -c 300000 /dev/zero > '{0}/.saving' && mv "
                                                               "'{0}/.saving' '{0}/A001C001.mov'\n",
                                                               clips.string())
                                                 : "",
                                     clips.string()));
    };
    const auto raid = dir.makeDir("RAID");
    useRsync(trips(true));
    configure(raid, Copier::rsync);
    auto state = runToEnd();
    const auto* failed = state.get<State::Failed>();
    ASSERT_TRUE(failed) << state.pillText();
    EXPECT_TRUE(failed->reason.starts_with(
        "CLIPS/A001C001.mov changed on the card after it was listed (it was replaced by another file); "))
        << failed->reason;
    EXPECT_TRUE(failed->reason.ends_with("(rsync exited with code 23)")) << failed->reason;
    EXPECT_EQ(failed->exitCode, 23);
    EXPECT_EQ(logLine("error|Slot 1\u00B7Dest 1: The card changed"),
              "error|Slot 1\u00B7Dest 1: The card changed during the copy \u2014 CLIPS/A001C001.mov changed on the "
              "card after it was listed (it was replaced by another file). Run again once the card is still.");
    EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));

    // A card that stayed still keeps the copier's own words.
    useRsync(trips(false));
    state = runToEnd();
    failed = state.get<State::Failed>();
    ASSERT_TRUE(failed) << state.pillText();
    EXPECT_EQ(failed->reason.find("changed on the card"), std::string::npos) << failed->reason;
    EXPECT_TRUE(failed->reason.ends_with("(rsync exited with code 23)")) << failed->reason;
}

TEST_F(SyncRunReportsTest, ACopyIntoADriveThatWentAwayFailsSayingSoAndWritesNothingWhereItWas) {
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        const auto name = copier == Copier::rsync ? "rsync" : copier == Copier::native ? "cp" : "inline";
        SCOPED_TRACE(name);
        const auto raid = dir / name / "RAID";
        if (!mountDrive(raid)) GTEST_SKIP() << "cannot mount a file system here (" << std::strerror(errno) << ")";
        configure(raid, copier);
        // The copier ends as if all went well: it wrote into the drive's
        // files, which outlive the drive's place in the tree.
        model->setCopyEndedHook([&](int, std::size_t) { pull(raid); });
        const auto state = runToEnd();
        const auto* failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_EQ(failed->reason, "the destination went away: " + raid.string() + " is no longer mounted");
        EXPECT_EQ(logLine("error|Slot 1\u00B7Dest 1: The destination"),
                  "error|Slot 1\u00B7Dest 1: The destination went away during the copy \u2014 " + raid.string() +
                      " is no longer mounted. Nothing was sealed; reconnect the drive and run again.");
        EXPECT_EQ(logLine("error|Slot 1\u00B7Dest 1: Copy completed"), "");
        // No log, folder or seal in the bare folder left on the disk below.
        EXPECT_TRUE(fs::is_empty(raid)) << test::namesIn(raid).front();
        model->setCopyEndedHook({});
    }
}

TEST_F(SyncRunReportsTest, ADrivePulledMidCopyStopsTheCopyAtOnce) {
    writeRandom(card / "CLIPS" / "BIG.mov", 3'000'000, 6);
    const auto raid = dir / "RAID";
    if (!mountDrive(raid)) GTEST_SKIP() << "cannot mount a file system here (" << std::strerror(errno) << ")";
    useRsync(slowRsync(40));
    configure(raid, Copier::rsync);
    ASSERT_TRUE(model->runSlot(1, false).isStarted());
    ASSERT_TRUE(spinUntil([&] { return model->slotStates()[0][0].is<State::Copying>(); }));
    pull(raid);
    // At 40 kB/s the card takes well over a minute; the pulled drive ends it.
    ASSERT_TRUE(spinUntil([&] { return !model->isBusy(1); }, 30000));
    const auto& state = model->slotStates()[0][0];
    const auto* failed = state.get<State::Failed>();
    ASSERT_TRUE(failed) << state.pillText();
    EXPECT_EQ(failed->reason, "the destination went away: " + raid.string() + " is no longer mounted");
    // Not even the lines rsync printed after the drive went.
    EXPECT_TRUE(fs::is_empty(raid)) << test::namesIn(raid).front();
}

TEST_F(SyncRunReportsTest, ProgressGoesOnceFromNothingToTheWholeRunThroughCopyAndSeal) {
    std::int64_t cardBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        if (entry.is_regular_file()) cardBytes += static_cast<std::int64_t>(entry.file_size());
    // rsync a little slower, so that it reports as it goes.
    useRsync(slowRsync(4000));
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        const auto name = copier == Copier::rsync ? "rsync" : copier == Copier::native ? "cp" : "inline";
        SCOPED_TRACE(name);
        configure(dir.makeDir(std::string("RAID-") + name), copier);
        std::vector<SyncProgress> seen;
        bool sealShown = false;
        const auto connection = QObject::connect(model.get(), &SyncViewModel::slotStatesChanged, [&](int) {
            const auto& state = model->slotStates()[0][0];
            if (const auto* copying = state.get<State::Copying>(); copying && copying->progress.bytesTotal)
                seen.push_back(copying->progress);
            if (const auto* sealing = state.get<State::Sealing>(); sealing && sealing->progress) {
                seen.push_back(*sealing->progress);
                sealShown = true;
            }
        });
        const auto state = runToEnd();
        QObject::disconnect(connection);
        ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
        ASSERT_FALSE(seen.empty());

        // The copy, then the seal's read-back of it unless the seal reuses
        // the inline copier's digests.
        const auto total = copier == Copier::inlineCopy ? cardBytes : 2 * cardBytes;
        std::int64_t before = 0;
        for (const auto& progress : seen) {
            EXPECT_EQ(progress.bytesTotal, total);
            ASSERT_TRUE(progress.bytesTransferred);
            EXPECT_GE(*progress.bytesTransferred, before) << "progress went back";
            before = *progress.bytesTransferred;
            EXPECT_EQ(progress.percent, static_cast<int>(*progress.bytesTransferred * 100 / total));
        }
        EXPECT_TRUE(sealShown);
        // The whole copy counts before the seal begins.
        EXPECT_GE(*seen.back().bytesTransferred, cardBytes);
    }
}

TEST_F(SyncRunReportsTest, ARunThatResumesAnEarlierOneCountsTheFilesDeliveredAndThoseCopiedNow) {
    const auto raid = dir.makeDir("RAID");
    configure(raid, Copier::rsync, false);
    ASSERT_TRUE(runToEnd().is<State::Completed>());
    // The earlier run was cut short before the last clip.
    fs::remove(raid / "CARD" / "CLIPS" / "A001C001.mov");

    // Compared with the card by rsync's checksums, and sealed.
    configure(raid, Copier::rsync, true, SyncVerification::full);
    auto state = runToEnd();
    EXPECT_EQ(state.pillText(), "Completed \u00B7 3 files \u00B7 compared with the card, sealed in xxh64 (generation 1)");
    EXPECT_TRUE(logLine("success|Slot 1\u00B7Dest 1: Completed in ")
                    .ends_with("s \u2014 3 files delivered, 1 copied this time (300 KB)."))
        << logLine("success|Slot 1\u00B7Dest 1: Completed in ");

    // Nothing left to copy, and the seal went through the whole card; a
    // quick copy is not compared with the card, and says so.
    configure(raid, Copier::rsync, true);
    state = runToEnd();
    EXPECT_EQ(state.pillText(), SyncJobState::sealedNotComparedText);
    const auto sealedLine = logLine("info|Slot 1\u00B7Dest 1: Copied \u00B7 sealed, not compared with the card in ");
    EXPECT_NE(sealedLine.find("s \u2014 3 files delivered, none copied this time: the destination already held them."),
              std::string::npos)
        << sealedLine;
    for (const auto& line : logLines()) EXPECT_EQ(line.find("may be stale"), std::string::npos) << line;

    // Nothing went through the card: nothing new to copy stays a warning.
    configure(raid, Copier::rsync, false);
    state = runToEnd();
    EXPECT_NE(logLine("warning|Slot 1\u00B7Dest 1: Copied"), "");
    EXPECT_NE(logLine("warning|Slot 1\u00B7Dest 1: Copied").find("may be stale"), std::string::npos);
}

} // namespace
} // namespace reelkit
