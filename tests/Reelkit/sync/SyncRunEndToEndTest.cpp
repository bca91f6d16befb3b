// Slot runs from the request to sealed destinations, with the real rsync,
// cp and inline copier on temporary folders.

#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include "core/SettingsStore.h"
#include "mhl/MHLGenerationSetAside.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"
#include "platform/ChildProcess.h"
#include "platform/FolderHold.h"
#include "platform/UnicodeText.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/GitWildMatch.h"
#include "support/MHLSchemaCheck.h"
#include "support/PendingNotes.h"
#include "support/DeepFile.h"
#include "support/ExfatDrive.h"
#include "support/TempDir.h"
#include "support/AppendOnlyFolder.h"
#include "sync/SyncViewModel.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = SyncJobState;
using States = std::vector<State>;

enum class Copier { rsync, native, inlineCopy };

std::string copierName(Copier copier) {
    switch (copier) {
    case Copier::rsync: return "rsync";
    case Copier::native: return "native";
    case Copier::inlineCopy: return "inline";
    }
    return {};
}

void writeRandom(const fs::path& file, std::size_t bytes, unsigned seed) {
    fs::create_directories(file.parent_path());
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << data;
}

/// One byte of `file` changes; its size and time stay, so that rsync's
/// quick check passes it over and only a hash sees it.
void rot(const fs::path& file, std::streamoff at) {
    const auto time = fs::last_write_time(file);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(at);
        const char was = static_cast<char>(f.get());
        f.seekp(at);
        f.put(static_cast<char>(was ^ 0x55));
    }
    fs::last_write_time(file, time);
}

using test::notesIn;

std::string xxhsum(const fs::path& file) {
    const auto run = runChild({"/usr/bin/xxhsum", {"-H1", "--", file.string()}});
    return run.standardOutput.substr(0, run.standardOutput.find(' '));
}

/// Every process whose command line names `needle`: what a run must not
/// leave behind.
std::vector<pid_t> processesNaming(const std::string& needle) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while its command line is read: the read then
        // fails with ESRCH, and that process names nothing any more.
        std::string cmdline;
        try {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            cmdline.assign(std::istreambuf_iterator<char>(in), {});
        } catch (const std::ios_base::failure&) {
            continue;
        }
        if (cmdline.find(needle) != std::string::npos && std::stoi(name) != ::getpid())
            found.push_back(std::stoi(name));
    }
    return found;
}

/// Tells at once when a file is read: `at` itself, or a file in the folder
/// `at` (a listing of the folder is not a read of a file).
class FileReads {
public:
    explicit FileReads(const fs::path& at) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (m_fd >= 0) m_watch = ::inotify_add_watch(m_fd, at.c_str(), IN_ACCESS);
    }
    ~FileReads() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;

    bool watching() const { return m_fd >= 0 && m_watch >= 0; }

    /// Waits for the first read of a file; false when `stop` came first.
    bool awaitRead(std::stop_token stop) const {
        alignas(inotify_event) char buffer[4096];
        pollfd ready{m_fd, POLLIN, 0};
        while (!stop.stop_requested()) {
            if (::poll(&ready, 1, 20) != 1) continue;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (!(event->mask & IN_ISDIR)) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int m_fd;
    int m_watch = -1;
};

bool anyState(const States& states, auto predicate) {
    return std::any_of(states.begin(), states.end(), predicate);
}

class SyncRunEndToEndTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    std::optional<RsyncRunner> rsync = RsyncRunner::discover({}, 5s);
    std::unique_ptr<SyncViewModel> model;
    std::vector<fs::path> ejected;
    fs::path card;

    void SetUp() override {
        if (!rsync) GTEST_SKIP() << "rsync is not installed";
        store = std::make_unique<SettingsStore>(defaults, SettingsStore::Locations{dir / "support", dir / "home"},
                                                [] { return std::chrono::system_clock::time_point{}; });
        model = std::make_unique<SyncViewModel>(*store, dialogs, [this] { return rsync; }, nullptr,
                                                SyncWatchSetup{.dataFolder = dir / "support" / "Reelkit"});
        model->setRsyncResolver([this](const SyncSettings&) { return rsync; });
        model->setEjector([this](const fs::path& source) {
            ejected.push_back(source);
            return std::optional<SyncSlotRun::EjectLine>{{"success", "ejected"}};
        });
        model->setCancelGrace(300ms);
        card = dir / "CARD";
        writeRandom(card / "CLIPS" / "A001C001.mov", 300'000, 1);
        writeRandom(card / "CLIPS" / "A001C002.mov", 1'200'000, 2);
        writeRandom(card / "CLIPS" / "Sub Folder" / "A001C003.mov", 70'000, 3);
        writeRandom(card / "sidecar.xml", 512, 4);
        fs::last_write_time(card / "CLIPS" / "A001C002.mov", fs::file_time_type(std::chrono::seconds(1'700'000'000)));
    }

    void configure(int slot, const std::string& source, const std::vector<fs::path>& destinations, Copier copier,
                   bool simultaneous = false, auto... extra) {
        auto settings = model->settings();
        auto& src = slot == 1 ? settings.sync1Source : slot == 2 ? settings.sync2Source : settings.sync3Source;
        auto& dsts = slot == 1   ? settings.sync1Destinations
                     : slot == 2 ? settings.sync2Destinations
                                 : settings.sync3Destinations;
        auto& enabled = slot == 1   ? settings.sync1DestinationsEnabled
                        : slot == 2 ? settings.sync2DestinationsEnabled
                                    : settings.sync3DestinationsEnabled;
        src = source;
        dsts.clear();
        for (const auto& d : destinations) dsts.push_back(d.string());
        enabled.assign(dsts.size(), true);
        settings.useNativeCp = copier == Copier::native;
        settings.setVerification(copier == Copier::inlineCopy ? SyncVerification::inline_ : SyncVerification::quick);
        settings.sealDestinationsEnabled = true;
        settings.simultaneousSyncEnabled = simultaneous;
        settings.dateMismatchWarningEnabled = false;
        (extra(settings), ...);
        model->setSettings(settings);
        model->refreshRestingStates();
    }

    /// Runs the event loop until `done` holds (bounded).
    bool spinUntil(auto done, int millis = 60000) {
        QDeadlineTimer deadline(millis);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    /// Starts the slot and waits for its run to conclude; the final states.
    States runToEnd(int slot) {
        const auto result = model->runSlot(slot, false);
        EXPECT_TRUE(result.isStarted()) << result.reason;
        return awaitEnd(slot);
    }

    States awaitEnd(int slot) {
        EXPECT_TRUE(spinUntil([&] { return !model->isBusy(slot); })) << "the run did not end";
        // The run's lines reached the log before its end did; the log commits
        // them a moment later.
        EXPECT_TRUE(spinUntil([&] { return !model->log().hasPending(); })) << "the log never committed";
        return model->slotStates()[static_cast<std::size_t>(slot - 1)];
    }

    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (const auto& line : model->log().lines())
            lines.push_back(std::string(toString(line.severity)) + "|" + line.message.toStdString());
        return lines;
    }

    bool logHas(const std::string& text) {
        const auto lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    }

    /// The seal of `scope`: one generation that xmllint accepts, recording
    /// every source file with the digest xxhsum computes.
    void expectSealed(const fs::path& scope, const fs::path& source, int generations = 1) {
        const auto ascmhl = scope / "ascmhl";
        ASSERT_TRUE(fs::is_directory(ascmhl)) << scope;
        std::vector<fs::path> manifests;
        for (const auto& entry : fs::directory_iterator(ascmhl))
            if (entry.path().extension() == ".mhl") manifests.push_back(entry.path());
        std::sort(manifests.begin(), manifests.end());
        ASSERT_EQ(manifests.size(), static_cast<std::size_t>(generations)) << scope;
        test::expectValid(manifests.back(), "ASCMHL.xsd");
        test::expectValid(ascmhl / "ascmhl_chain.xml", "ASCMHLDirectory.xsd");
        const auto manifest = MHLManifestParser::parseManifest(test::readText(manifests.back()),
                                                               manifests.back().filename().string());
        std::map<std::string, std::string> recorded;
        for (const auto& file : manifest.files)
            for (const auto& hash : file.hashes)
                if (hash.format == MHLHashFormat::xxh64) recorded[file.relativePath] = hash.value;
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            if (!entry.is_regular_file()) continue;
            const auto relative = fs::relative(entry.path(), source).generic_string();
            ASSERT_TRUE(recorded.count(relative)) << relative << " is not sealed in " << scope;
            EXPECT_EQ(recorded[relative], xxhsum(entry.path())) << relative;
        }
    }

    fs::path slowRsync(const fs::path& pidFile, int kilobytesPerSecond = 40) {
        const auto script = pidFile.parent_path() / (pidFile.stem().string() + "-slow-rsync");
        std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec " << rsync->url.string()
                              << " --bwlimit=" << kilobytesPerSecond << " \"$@\"\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
};

TEST_F(SyncRunEndToEndTest, ThreeDestinationsEndCompletedAndSealedWithEveryCopier) {
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        for (const bool simultaneous : {false, true}) {
            SCOPED_TRACE(copierName(copier) + (simultaneous ? " simultaneous" : " sequential"));
            const auto base = dir / (copierName(copier) + (simultaneous ? "-sim" : "-seq"));
            const std::vector<fs::path> destinations{base / "RAID", base / "SHUTTLE", base / "LTO STAGING"};
            for (const auto& d : destinations) fs::create_directories(d);
            configure(1, card.string(), destinations, copier, simultaneous);

            const auto states = runToEnd(1);
            ASSERT_EQ(states.size(), 3U);
            for (std::size_t i = 0; i < 3; ++i) {
                const auto* completed = states[i].get<State::Completed>();
                ASSERT_TRUE(completed) << i << ": " << states[i].pillText();
                EXPECT_EQ(completed->summary.filesTransferred, 4) << i;
                // Only the inline copier compared what landed with the card.
                EXPECT_EQ(states[i].pillText(),
                          copier == Copier::inlineCopy
                              ? "Completed \u00B7 4 files \u00B7 compared with the card, sealed in xxh64 (generation 1)"
                              : std::string(State::sealedNotComparedText))
                    << i;
                expectSealed(destinations[i] / "CARD", card);
                // The camera's time, not the offload's, on every copy.
                EXPECT_EQ(fs::last_write_time(destinations[i] / "CARD" / "CLIPS" / "A001C002.mov"),
                          fs::last_write_time(card / "CLIPS" / "A001C002.mov"));
            }
            EXPECT_EQ(model->slotLastRunConclusion(1), SyncWatchRunConclusion::success());
            EXPECT_TRUE(model->slotRunners(1).empty());
            EXPECT_TRUE(model->slotTimelines(1).empty());
            EXPECT_TRUE(processesNaming(base.string()).empty());
        }
    }
    // Native copies report what they copied, never "0 new files".
    EXPECT_TRUE(logHas("Native CP copied 4 files"));
    EXPECT_FALSE(logHas("0 new files transferred"));
    EXPECT_TRUE(logHas("reusing 4 hashes from the copy"));
    // What each seal proved, never "0 verified" for a first record.
    EXPECT_TRUE(logHas("success|Slot 1\u00B7Dest 1: Sealed \u2014 generation 1 ("));
    // In the files' own sizes and the copy lines' decimal units.
    EXPECT_TRUE(logHas("): 4 files (1.6 MB) hashed and sealed in xxh64."));
    EXPECT_TRUE(logHas("Native CP copied 4 files (1.6 MB)"));
    EXPECT_FALSE(logHas("0 verified"));
}

TEST_F(SyncRunEndToEndTest, AGoodCopyStaysGoodAtTheNextRunWhenItsLogLiesInsideTheSeal) {
    // A source ending in "/" copies its contents straight into the
    // destination, beside the destination's own log.
    const auto raid = dir.makeDir("RAID");
    configure(2, card.string() + "/", {raid}, Copier::rsync, false,
              [](SyncSettings& s) { s.loggingDestEnabled = true; });
    ASSERT_TRUE(runToEnd(2)[0].is<State::Completed>());
    ASSERT_TRUE(fs::exists(raid / "rsync_log.txt"));
    writeRandom(card / "CLIPS" / "A001C004.mov", 10'000, 5);

    const auto states = runToEnd(2);
    ASSERT_TRUE(states[0].is<State::Completed>()) << states[0].pillText();
    expectSealed(raid, card, 2);
    const auto report = MHLVerifyEngine::verify(raid);
    ASSERT_EQ(report.scopes.size(), 1U);
    const auto& scope = report.scopes[0];
    EXPECT_TRUE(scope.isClean()) << "failed " << scope.failedCount() << ", missing " << scope.missingCount()
                                 << ", unreadable " << scope.unreadableCount() << ", unverifiable "
                                 << scope.unverifiableCount() << ", chain issues " << scope.chainIssues.size()
                                 << ", directory mismatches " << scope.directoryMismatchCount();
}

TEST_F(SyncRunEndToEndTest, AKilledCopyFailsWithoutSealOrEject) {
    const auto pidFile = dir / "rsync.pid";
    rsync->url = slowRsync(pidFile);
    writeRandom(card / "CLIPS" / "BIG.mov", 3'000'000, 6);
    const auto raid = dir.makeDir("RAID");
    configure(1, card.string(), {raid}, Copier::rsync, false, [](SyncSettings& s) { s.autoEjectSourceSync1 = true; });

    ASSERT_TRUE(model->runSlot(1, false).isStarted());
    ASSERT_TRUE(spinUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
    const pid_t pid = std::stoi(test::readText(pidFile));
    ASSERT_TRUE(spinUntil([&] {
        const auto& state = model->slotStates()[0][0];
        return state.is<State::Copying>() || state.is<State::BuildingFileList>();
    }));
    ::kill(pid, SIGKILL);

    const auto states = awaitEnd(1);
    const auto* failed = states[0].get<State::Failed>();
    ASSERT_TRUE(failed) << states[0].pillText();
    EXPECT_EQ(failed->exitCode, SIGKILL);
    EXPECT_EQ(failed->reason, "rsync ended by signal 9 (SIGKILL)");
    EXPECT_TRUE(logHas("error|Slot 1\u00B7Dest 1: rsync ended by signal 9 (SIGKILL)"));
    EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
    EXPECT_TRUE(ejected.empty());
    EXPECT_FALSE(logHas("Auto Eject"));
    EXPECT_EQ(model->slotLastRunConclusion(1)->kind, SyncWatchRunConclusion::Kind::failed);
    EXPECT_TRUE(processesNaming(dir.path().string()).empty());
}

TEST_F(SyncRunEndToEndTest, ACleanRunEjectsTheCardOfSlotOne) {
    const auto raid = dir.makeDir("RAID");
    configure(1, card.string(), {raid}, Copier::inlineCopy, false, [](SyncSettings& s) { s.autoEjectSourceSync1 = true; });
    ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
    EXPECT_EQ(ejected, std::vector<fs::path>{card});
}

TEST_F(SyncRunEndToEndTest, ADestinationTooSmallForTheCardFails) {
    const auto small = dir.makeDir("SMALL");
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};

    for (const auto copier : {Copier::rsync, Copier::inlineCopy}) {
        SCOPED_TRACE(copierName(copier));
        configure(3, card.string(), {small}, copier);
        const auto states = runToEnd(3);
        const auto* failed = states[0].get<State::Failed>();
        ASSERT_TRUE(failed) << states[0].pillText();
        EXPECT_EQ(failed->reason, "Not enough free space at destination");
    }
    EXPECT_TRUE(logHas("preflight failed: Not enough free space at"));
}

TEST_F(SyncRunEndToEndTest, CancelBeforeTheCopyStartsNothing) {
    for (const bool simultaneous : {false, true}) {
        SCOPED_TRACE(simultaneous ? "simultaneous" : "sequential");
        const auto base = dir / (simultaneous ? "sim" : "seq");
        configure(1, card.string(), {base / "A", base / "B"}, Copier::rsync, simultaneous);
        ASSERT_TRUE(model->runSlot(1, false).isStarted());
        model->cancelSlot(1);
        EXPECT_EQ(model->slotStates()[0], (States{State::CancelRequested{}, State::CancelRequested{}}));
        const auto states = awaitEnd(1);
        EXPECT_EQ(states, (States{State::Cancelled{}, State::Cancelled{}}));
        EXPECT_FALSE(fs::exists(base));
        EXPECT_EQ(model->slotLastRunConclusion(1), SyncWatchRunConclusion::cancelled());
    }
    EXPECT_TRUE(logHas("warning|Sync 1: cancel requested at "));
    EXPECT_FALSE(logHas("[S1\u00B7D1]"));
}

TEST_F(SyncRunEndToEndTest, CancelDuringAnRsyncCopyInterruptsIt) {
    const auto pidFile = dir / "rsync.pid";
    rsync->url = slowRsync(pidFile);
    writeRandom(card / "CLIPS" / "BIG.mov", 3'000'000, 7);
    const auto raid = dir.makeDir("RAID");
    configure(1, card.string(), {raid, dir / "WAITING"}, Copier::rsync);

    std::vector<State> seen;
    QObject::connect(model.get(), &SyncViewModel::slotStatesChanged, model.get(),
                     [&](int) { seen.push_back(model->slotStates()[0][0]); });
    ASSERT_TRUE(model->runSlot(1, false).isStarted());
    ASSERT_TRUE(spinUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
    ASSERT_TRUE(spinUntil([&] { return model->slotStates()[0][0].is<State::Copying>() ||
                                       model->slotStates()[0][0].is<State::BuildingFileList>(); }));
    model->cancelSlot(1);
    model->cancelSlot(1);  // a second press changes nothing

    const auto states = awaitEnd(1);
    EXPECT_EQ(states, (States{State::Cancelled{}, State::Cancelled{}}));
    EXPECT_TRUE(anyState(seen, [](const State& s) { return s.is<State::Cancelling>(); }));
    EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
    EXPECT_FALSE(fs::exists(dir / "WAITING"));
    EXPECT_TRUE(logHas("warning|Slot 1\u00B7Dest 1: Cancelled by user."));
    EXPECT_TRUE(logHas("final state    : cancelled"));
    const auto lines = logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("cancel requested at") != std::string::npos; }),
              1);
    EXPECT_TRUE(processesNaming(dir.path().string()).empty());
}

TEST_F(SyncRunEndToEndTest, CancelJustAfterTheCopyEndedGivesCancelledAndNoSeal) {
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        SCOPED_TRACE(copierName(copier));
        const auto raid = dir / copierName(copier);
        fs::create_directories(raid);
        configure(1, card.string(), {raid}, copier);
        model->setCopyEndedHook([this](int slot, std::size_t) {
            QMetaObject::invokeMethod(model.get(), [this, slot] { model->cancelSlot(slot); },
                                      Qt::BlockingQueuedConnection);
        });
        const auto states = runToEnd(1);
        model->setCopyEndedHook({});
        ASSERT_TRUE(states[0].is<State::Cancelled>()) << states[0].pillText();
        EXPECT_TRUE(fs::exists(raid / "CARD" / "CLIPS" / "A001C002.mov"));
        EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
    }
}

TEST_F(SyncRunEndToEndTest, CancelDuringAnInlineCopyLeavesTheNote) {
    // Many files, each flushed on its own: the copy is still going when the
    // cancel, made as soon as it shows, reaches it.
    for (int i = 0; i < 300; ++i) writeRandom(card / "MANY" / fmt::format("F{:03}.bin", i), 100'000, 100 + i);
    const auto raid = dir.makeDir("RAID");
    configure(2, card.string(), {raid}, Copier::inlineCopy);
    QObject::connect(model.get(), &SyncViewModel::slotStatesChanged, model.get(), [&](int slot) {
        if (slot == 2 && model->slotStates()[1][0].is<State::Copying>()) model->cancelSlot(2);
    });
    const auto states = runToEnd(2);
    const auto* cancelled = states[0].get<State::Cancelled>();
    ASSERT_TRUE(cancelled) << states[0].pillText();
    ASSERT_TRUE(cancelled->note);
    EXPECT_NE(cancelled->note->find((raid / "CARD").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
    EXPECT_TRUE(logHas("warning|Slot 2\u00B7Dest 1: Inline copy was interrupted"));
}

TEST_F(SyncRunEndToEndTest, ASealThatFindsDamageEndsCompletedWithFailures) {
    const auto raid = dir.makeDir("RAID");
    configure(1, card.string(), {raid}, Copier::rsync);
    ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
    // The copy on the drive rots; rsync's quick check does not notice when
    // size and time stay, but the next seal does.
    rot(raid / "CARD" / "sidecar.xml", 10);

    const auto states = runToEnd(1);
    const auto* damaged = states[0].get<State::CompletedWithFailures>();
    ASSERT_TRUE(damaged) << states[0].pillText();
    EXPECT_EQ(damaged->failedHashes, 1);
    EXPECT_TRUE(logHas("error|Slot 1\u00B7Dest 1: DESTINATION NOT VERIFIED \u2014 1 file at "));
    EXPECT_EQ(model->slotLastRunConclusion(1)->kind, SyncWatchRunConclusion::Kind::failed);
    // The run ended, its word the damage: the generation that records it
    // stays for good, and the next run records the damage again beside it.
    EXPECT_TRUE(notesIn(raid / "CARD").empty());
    ASSERT_TRUE(runToEnd(1)[0].is<State::CompletedWithFailures>());
    int generations = 0;
    for (const auto& entry : fs::directory_iterator(raid / "CARD" / "ascmhl"))
        generations += entry.path().extension() == ".mhl";
    EXPECT_EQ(generations, 3);
}

TEST_F(SyncRunEndToEndTest, ADamagedFileInANestedHistoryFailsTheSeal) {
    const auto raid = dir.makeDir("RAID");
    configure(1, card.string(), {raid}, Copier::rsync);
    ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
    // CLIPS/ gets a history of its own on the drive; then one of its clips
    // rots there, with size and time kept, so that rsync leaves it alone.
    MHLSealEngine::seal(raid / "CARD" / "CLIPS", MHLHashFormat::xxh64,
                        MHLSealEngine::Environment::current("test"));
    rot(raid / "CARD" / "CLIPS" / "A001C001.mov", 100);

    const auto states = runToEnd(1);
    const auto* damaged = states[0].get<State::CompletedWithFailures>();
    ASSERT_TRUE(damaged) << states[0].pillText();
    EXPECT_EQ(damaged->failedHashes, 1);
    EXPECT_TRUE(logHas("error|Slot 1\u00B7Dest 1: DESTINATION NOT VERIFIED \u2014 1 file at "));
    const auto report = MHLVerifyEngine::verify(raid / "CARD");
    ASSERT_EQ(report.scopes.size(), 2U);
    EXPECT_EQ(report.scopes[1].failedCount(), 1);
}

TEST_F(SyncRunEndToEndTest, ADestinationWhoseHistoryWasEditedFailsItsSeal) {
    for (const auto copier : {Copier::rsync, Copier::inlineCopy}) {
        SCOPED_TRACE(copierName(copier));
        const auto raid = dir.makeDir("RAID-" + copierName(copier));
        configure(1, card.string(), {raid}, copier);
        ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
        // A recorded checksum rewritten in the destination's manifest: the
        // next seal would take it as the reference. It refuses instead,
        // naming the manifest, and that is a failed seal, not a clean copy.
        fs::path manifest;
        for (const auto& entry : fs::directory_iterator(raid / "CARD" / "ascmhl"))
            if (entry.path().extension() == ".mhl") manifest = entry.path();
        auto text = test::readText(manifest);
        const auto value = text.find('>', text.find("<xxh64 action=\"original\"")) + 1;
        text.replace(value, 16, "0123456789abcdef");
        std::ofstream(manifest, std::ios::binary | std::ios::trunc) << text;

        const auto states = runToEnd(1);
        const auto* failed = states[0].get<State::Failed>();
        ASSERT_TRUE(failed) << states[0].pillText();
        EXPECT_EQ(failed->reason, "copy completed, ASC MHL seal failed: Refusing to seal: the history of CARD "
                                  "fails its own chain check (" +
                                      manifest.filename().string() +
                                      " does not match its c4 in the chain file: one of them was modified "
                                      "after it was sealed). Resolve that history first.");
        EXPECT_TRUE(logHas("Copy completed but the ASC MHL seal failed: Refusing to seal"));
        EXPECT_EQ(model->slotLastRunConclusion(1)->kind, SyncWatchRunConclusion::Kind::failed);
        // Nothing was written over it.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(raid / "CARD" / "ascmhl"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{manifest.filename().string(), "ascmhl_chain.xml"}));
    }
}

TEST_F(SyncRunEndToEndTest, AKilledRsyncsPartialFileIsRemovedByTheNextRunAndNeverSealed) {
    // At 400 kB/s the clip takes 40 s to copy: the test, however starved of
    // time on a loaded machine, kills the copy while it is still writing it.
    writeRandom(card / "CLIPS" / "BIG.mov", 16'000'000, 6);
    for (const auto next : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        SCOPED_TRACE(copierName(next));
        const auto raid = dir / copierName(next) / "RAID";
        fs::create_directories(raid);
        // An rsync killed while it writes BIG.mov leaves ".BIG.mov.XXXXXX".
        const auto pidFile = raid.parent_path() / "rsync.pid";
        auto slow = *rsync;
        slow.url = slowRsync(pidFile, 400);
        model->setRsyncResolver([slow](const SyncSettings&) { return slow; });
        configure(1, card.string(), {raid}, Copier::rsync);
        ASSERT_TRUE(model->runSlot(1, false).isStarted());
        const auto partial = [&]() -> std::optional<fs::path> {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(raid / "CARD" / "CLIPS", error))
                if (entry.path().filename().string().starts_with(".BIG.mov.")) return entry.path();
            return std::nullopt;
        };
        ASSERT_TRUE(spinUntil([&] { return partial() && fs::file_size(*partial()) > 0; }));
        // All of rsync's processes at once, as the kernel's out-of-memory
        // killer or a crash of the machine's session takes them: none is
        // left to tidy up. One signal to their process group reaches them
        // all before any runs again. Killed one by one, even when stopped
        // first, the receiver could outlive the first to go: the kernel
        // wakes the stopped rest of a group orphaned by that death with a
        // hang-up, on which rsync removes its temporary file.
        const auto copiers = processesNaming(raid.string());
        ASSERT_FALSE(copiers.empty());
        std::set<pid_t> groups;
        for (const auto pid : copiers)
            if (const pid_t group = ::getpgid(pid); group > 0) groups.insert(group);
        for (const auto group : groups) ::killpg(group, SIGKILL);
        ASSERT_TRUE(awaitEnd(1)[0].is<State::Failed>());
        const auto leftover = partial();
        ASSERT_TRUE(leftover) << "CLIPS holds " << ::testing::PrintToString(test::namesIn(raid / "CARD" / "CLIPS"));
        // A file that is not the card's lies there too: the next run refuses
        // the folder, touching nothing, not even the partial file.
        writeRandom(raid / "CARD" / "notes.txt", 100, 9);
        model->setRsyncResolver([this](const SyncSettings&) { return rsync; });
        configure(1, card.string(), {raid}, next, false,
                  [](SyncSettings& s) { s.loggingDestEnabled = true; });
        const auto refused = runToEnd(1)[0];
        ASSERT_TRUE(refused.is<State::Failed>()) << refused.pillText();
        EXPECT_EQ(refused.get<State::Failed>()->reason,
                  "the destination holds files that are not this card's: notes.txt");
        EXPECT_TRUE(fs::exists(*leftover));

        // Moved away, the next run finishes the copy.
        fs::remove(raid / "CARD" / "notes.txt");
        const auto states = runToEnd(1);
        ASSERT_TRUE(states[0].is<State::Completed>()) << states[0].pillText();
        EXPECT_FALSE(fs::exists(*leftover));
        EXPECT_TRUE(logHas("info|Slot 1\u00B7Dest 1: removed " + leftover->string() +
                           ", a partial file an earlier copy left behind."));
        expectSealed(raid / "CARD", card);
        const auto report = MHLVerifyEngine::verify(raid / "CARD");
        EXPECT_TRUE(report.scopes.at(0).isClean()) << report.scopes[0].directoryMismatchCount();
    }
}

TEST_F(SyncRunEndToEndTest, ACopyNothingCheckedEndsCopiedNotVerified) {
    struct Case {
        Copier copier;
        SyncVerification tier;
        bool seal;
        bool checked;
    };
    const Case cases[] = {
        {Copier::rsync, SyncVerification::quick, false, false}, // the defaults
        {Copier::native, SyncVerification::quick, false, false},
        {Copier::rsync, SyncVerification::full, false, true},
        // A seal documents what landed; it compares nothing with the card.
        {Copier::rsync, SyncVerification::quick, true, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(copierName(c.copier) + " " + std::string(toString(c.tier)) +
                     (c.seal ? " sealed" : ""));
        const auto raid = dir / fmt::format("RAID{}", run++);
        fs::create_directories(raid);
        configure(1, card.string(), {raid}, c.copier, false, [&](SyncSettings& s) {
            s.setVerification(c.tier);
            s.sealDestinationsEnabled = c.seal;
            s.loggingDestEnabled = true;
        });
        const auto states = runToEnd(1);
        const auto* completed = states[0].get<State::Completed>();
        ASSERT_TRUE(completed) << states[0].pillText();
        EXPECT_EQ(completed->verified, c.checked);
        const std::string copied(c.seal ? State::sealedNotComparedText : State::notVerifiedText);
        EXPECT_EQ(states[0].pillText() == copied, !c.checked) << states[0].pillText();
        EXPECT_EQ(states[0].phase() == State::Phase::completed, c.checked);
        const auto destinationLog = test::readText(raid / "rsync_log.txt");
        EXPECT_EQ(destinationLog.find(copied + " in ") != std::string::npos, !c.checked) << destinationLog;
    }
    EXPECT_TRUE(logHas("info|Slot 1\u00B7Dest 1: Copied \u00B7 not verified in "));
}

TEST_F(SyncRunEndToEndTest, AQuitDuringACopyAsksAndLeavesTheRunInterrupted) {
    const auto pidFile = dir / "rsync.pid";
    rsync->url = slowRsync(pidFile);
    writeRandom(card / "CLIPS" / "BIG.mov", 3'000'000, 6);
    const auto raid = dir.makeDir("RAID");
    configure(1, card.string(), {raid, dir / "IDLE"}, Copier::rsync);
    // The second destination is off: only the running copy counts.
    auto settings = model->settings();
    settings.sync1DestinationsEnabled = {true, false};
    model->setSettings(settings);
    EXPECT_TRUE(model->confirmQuit()); // nothing runs: no question
    EXPECT_TRUE(dialogs.alerts.empty());

    ASSERT_TRUE(model->runSlot(1, false).isStarted());
    ASSERT_TRUE(spinUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
    dialogs.alertAnswers = {"Cancel", "Stop and Quit"};
    EXPECT_FALSE(model->confirmQuit());
    ASSERT_EQ(dialogs.alerts.size(), 1U);
    EXPECT_EQ(dialogs.alerts[0].message, "Quit and stop 1 copy?");
    EXPECT_EQ(dialogs.alerts[0].buttons, (std::vector<std::string>{"Stop and Quit", "Cancel"}));
    EXPECT_TRUE(model->isBusy(1));
    EXPECT_TRUE(model->confirmQuit());
    model.reset(); // what quitting does: the copy is stopped, the model goes
    EXPECT_TRUE(processesNaming(raid.string()).empty());
    EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));

    // After a restart the slot says so, and so does the control status,
    // until the slot runs again.
    const std::string text =
        "Interrupted \u2014 the copy to " + raid.string() + " is incomplete; run again to finish";
    auto relaunch = [&] {
        model = std::make_unique<SyncViewModel>(*store, dialogs, [this] { return rsync; }, nullptr,
                                                SyncWatchSetup{.dataFolder = dir / "support" / "Reelkit"});
        model->setRsyncResolver([this](const SyncSettings&) { return rsync; });
    };
    relaunch();
    ASSERT_EQ(model->slotStates()[0].size(), 2U);
    EXPECT_EQ(model->slotStates()[0][0], State(State::Interrupted{raid.string()}));
    EXPECT_EQ(model->slotStates()[0][0].pillText(), text);
    EXPECT_TRUE(model->slotStates()[0][1].is<State::Disabled>());
    model->refreshRestingStates();
    EXPECT_TRUE(model->slotStates()[0][0].is<State::Interrupted>());

    rsync = RsyncRunner::discover({}, 5s);
    ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
    expectSealed(raid / "CARD", card);
    relaunch();
    EXPECT_TRUE(model->slotStates()[0][0].is<State::Idle>());
}

/// An application killed once its seal had begun, before or after the
/// generation was written, and before the run concluded: after the restart
/// the slot says one thing of both, what was not concluded.
TEST_F(SyncRunEndToEndTest, AKillDuringOrAfterTheSealIsToldAlikeAndAsNotConcluded) {
    for (const auto killedAt : {SyncRunMoment::sealing, SyncRunMoment::sealed}) {
        SCOPED_TRACE(killedAt == SyncRunMoment::sealing ? "killed while sealing" : "killed once sealed");
        const auto raid = dir / (killedAt == SyncRunMoment::sealing ? "RAID-sealing" : "RAID-sealed");
        fs::create_directories(raid);
        configure(1, card.string(), {raid}, Copier::rsync, false,
                  [](SyncSettings& s) { s.setVerification(SyncVerification::full); });
        // What the store holds at the kill: everything the main thread took
        // in by that moment.
        std::optional<std::string> atKill;
        model->setRunMomentHook([&](int, std::size_t, SyncRunMoment moment, std::int64_t) {
            if (moment != killedAt || atKill) return;
            QMetaObject::invokeMethod(
                model.get(), [&] { atKill = defaults.data("Reelkit.syncInterruptedRuns"); },
                Qt::BlockingQueuedConnection);
        });
        ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
        model->setRunMomentHook({});
        ASSERT_TRUE(atKill);

        MemoryUserDefaults killed;
        for (const auto& key : defaults.keys()) {
            if (const auto bytes = defaults.data(key)) killed.setData(key, *bytes);
            else if (const auto text = defaults.text(key)) killed.setText(key, *text);
            else if (const auto flag = defaults.flag(key)) killed.setFlag(key, *flag);
        }
        killed.setData("Reelkit.syncInterruptedRuns", *atKill);
        SettingsStore killedStore(killed, SettingsStore::Locations{dir / "support", dir / "home"},
                                  [] { return std::chrono::system_clock::time_point{}; });
        SyncViewModel relaunched(killedStore, dialogs, [this] { return rsync; });
        const auto state = relaunched.slotStates()[0][0];
        ASSERT_TRUE(state.is<State::Interrupted>()) << state.pillText();
        EXPECT_EQ(state.pillText(), "Interrupted \u2014 the application ended while the copy to " + raid.string() +
                                        " was being sealed and checked against the card; run again to finish");
    }
}

TEST_F(SyncRunEndToEndTest, ATrailingBlankInTheSourceIsNeverCopiedOrSealed) {
    const auto raid = dir.makeDir("RAID");
    configure(1, card.string() + "  ", {raid}, Copier::inlineCopy);
    ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
    EXPECT_EQ(test::namesIn(raid), std::vector<std::string>{"CARD"});
    expectSealed(raid / "CARD", card);
}

TEST_F(SyncRunEndToEndTest, ALinkedDestinationIsWrittenThroughOnceResolvedWhateverTheSourceForm) {
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        for (const bool contents : {false, true}) {
            SCOPED_TRACE(copierName(copier) + (contents ? " card/" : " card"));
            const auto base = dir / (copierName(copier) + (contents ? "-contents" : "-folder"));
            const auto raid = base / "RAID";
            fs::create_directories(raid);
            fs::create_directory_symlink(raid, base / "link");
            configure(1, card.string() + (contents ? "/" : ""), {base / "link"}, copier);
            const auto states = runToEnd(1);
            ASSERT_TRUE(states[0].is<State::Completed>()) << states[0].pillText();
            EXPECT_TRUE(fs::is_symlink(base / "link"));
            expectSealed(contents ? raid : raid / "CARD", card);
            EXPECT_TRUE(logHas(" \u2014 writing to " + raid.string() + " (" + (base / "link").string() + " leads there)"));
        }
    }
}

TEST_F(SyncRunEndToEndTest, TheSameDestinationTwiceIsRefusedBeforeAnythingStarts) {
    const auto raid = dir.makeDir("RAID");
    configure(1, card.string(), {raid, dir / "RAID" / "."}, Copier::inlineCopy, true);
    const auto result = model->runSlot(1, false);
    EXPECT_EQ(result, SyncRunStartResult::rejected("Destinations 1 and 2 of Sync 1 write into the same folder."));
    EXPECT_TRUE(test::namesIn(raid).empty());
    EXPECT_FALSE(model->isBusy(1));
}

/// Every copy mode, with and without a seal.
struct Mode {
    Copier copier;
    SyncVerification verification;
    bool seal;
    std::string name() const {
        return fmt::format("{}-{}-{}", copierName(copier), toString(verification), seal ? "sealed" : "unsealed");
    }
    /// The inline copier seals what it copied whatever the setting.
    bool seals() const { return seal || copier == Copier::inlineCopy; }
    void apply(SyncSettings& s) const {
        s.useNativeCp = copier == Copier::native;
        s.setVerification(verification);
        s.sealDestinationsEnabled = seal;
    }
};
const Mode everyMode[] = {
    {Copier::inlineCopy, SyncVerification::inline_, true}, {Copier::inlineCopy, SyncVerification::inline_, false},
    {Copier::rsync, SyncVerification::quick, true},         {Copier::rsync, SyncVerification::quick, false},
    {Copier::rsync, SyncVerification::full, true},          {Copier::rsync, SyncVerification::full, false},
    {Copier::native, SyncVerification::quick, true},        {Copier::native, SyncVerification::quick, false},
};

/// The card's parent as the destination would copy the card onto itself.
TEST_F(SyncRunEndToEndTest, TheCardsParentAsDestinationIsRefusedInEveryMode) {
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        before[entry.path().string()] = entry.is_regular_file() ? test::readText(entry.path()) : "";
    std::vector<std::pair<std::string, fs::path>> places{
        {card.string(), dir.path()},       // lands on the card
        {card.string(), card / ".."},      // the same, spelt otherwise
        {card.string() + "/", dir.path()}, // the card's contents into the folder that holds it
    };
    // The card's parent again, bind-mounted elsewhere: no path says so, only
    // the folders themselves.
    const auto bind = dir.makeDir("BIND");
    struct Unmount {
        fs::path at;
        bool mounted = false;
        ~Unmount() {
            if (mounted) ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{bind};
    unmount.mounted = ::mount(dir.path().c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (unmount.mounted) {
        places.emplace_back(card.string(), bind);
        places.emplace_back(card.string() + "/", bind);
    } else {
        std::cout << "no bind mount here (" << std::strerror(errno) << "): the bind-mounted parent is not tried\n";
    }
    for (const auto& mode : everyMode) {
        for (const auto& [source, destination] : places) {
            SCOPED_TRACE(mode.name() + " " + source + " -> " + destination.string());
            configure(1, source, {destination}, mode.copier, false,
                      [&](SyncSettings& s) { mode.apply(s); });
            const auto result = model->runSlot(1, false);
            EXPECT_EQ(result,
                      SyncRunStartResult::rejected("Destination 1 of Sync 1 would copy the source onto itself."));
            EXPECT_FALSE(model->isBusy(1));
        }
    }
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        after[entry.path().string()] = entry.is_regular_file() ? test::readText(entry.path()) : "";
    EXPECT_EQ(after, before) << "the card was written to";
    // Pointed at a folder of its own, the card goes there.
    configure(1, card.string(), {dir.makeDir("RAID")}, Copier::inlineCopy);
    const auto state = runToEnd(1)[0];
    EXPECT_TRUE(state.is<State::Completed>()) << state.pillText();
}

/// Each regular file below `root` by its path, with its digest.
std::map<std::string, std::string> digestsIn(const fs::path& root) {
    std::map<std::string, std::string> digests;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) digests[entry.path().lexically_relative(root).generic_string()] = xxhsum(entry.path());
    return digests;
}

/// A take deleted from the card after its sealed offload (and a new one
/// shot since): the copy of the deleted take is this card's own, recorded by
/// its history there. Every mode keeps it where it is, names it, and
/// offloads the rest; and so does every run after.
TEST_F(SyncRunEndToEndTest, ACardThatLostAFileSinceItsSealedOffloadIsOffloadedKeepingThatFile) {
    const auto lost = fs::path("CLIPS") / "A001C001.mov";
    int run = 0;
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name());
        const auto base = dir / fmt::format("lost-{}", ++run);
        fs::create_directories(base);
        const auto thisCard = base / "CARD";
        ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", card.string(), thisCard.string()}}).exit.succeeded());
        const auto raid = base / "RAID";
        configure(1, thisCard.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto first = runToEnd(1)[0];
        ASSERT_TRUE(first.is<State::Completed>()) << first.pillText();
        const auto lostCopy = xxhsum(raid / "CARD" / lost);

        fs::remove(thisCard / lost);
        writeRandom(thisCard / "CLIPS" / "A001C004.mov", 50'000, 9);
        const auto cardBefore = digestsIn(thisCard);
        for (const int again : {1, 2}) {
            SCOPED_TRACE(again == 1 ? "run again" : "and once more");
            configure(1, thisCard.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
            const auto state = runToEnd(1)[0];
            ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
            EXPECT_EQ(xxhsum(raid / "CARD" / lost), lostCopy) << "the earlier copy of the lost take is gone";
            auto delivered = digestsIn(raid / "CARD");
            delivered.erase(lost.generic_string());
            std::erase_if(delivered, [](const auto& entry) { return entry.first.starts_with("ascmhl/"); });
            EXPECT_EQ(delivered, cardBefore);
            if (mode.seals()) expectSealed(raid / "CARD", thisCard, 1 + again);
        }
        EXPECT_EQ(digestsIn(thisCard), cardBefore) << "the card was written to";
    }
    EXPECT_TRUE(logHas("warning|Slot 1\u00B7Dest 1: CLIPS/A001C001.mov: no longer on the card, kept (a file an earlier "
                       "offload of this card delivered there; it is left where it is, and the rest of the card is "
                       "offloaded)."));
}

/// Generations in `target`'s history that a reader takes for one (the
/// manifests its history discovery lists).
std::size_t generationsIn(const fs::path& target) {
    if (!fs::exists(target / "ascmhl")) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(target / "ascmhl")) count += entry.path().extension() == ".mhl";
    return count;
}

/// The run holds its destination's folder until nothing of it can write
/// there again: its word is out before its last look at the card, which
/// takes back the word and the generation when the card changed, and until
/// that look has ended no other run (nor a seal from the verify page) takes
/// the folder; once the run has ended it is free.
TEST_F(SyncRunEndToEndTest, TheFolderIsHeldUntilTheRunsLastLookAtTheCardHasEnded) {
    int run = 0;
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name());
        const auto base = dir / fmt::format("held-{}", ++run);
        fs::create_directories(base);
        const auto thisCard = base / "CARD";
        ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", card.string(), thisCard.string()}}).exit.succeeded());
        const auto raid = base / "RAID";
        const auto target = raid / "CARD";
        std::optional<std::string> atTheWord;
        model->setRunMomentHook([&](int, std::size_t, SyncRunMoment moment, std::int64_t) {
            // The card changes once the run has looked at it for the last
            // time before its word: the look after the word takes it back.
            if (moment == SyncRunMoment::lastLook)
                std::ofstream(thisCard / "sidecar.xml", std::ios::app) << "<!-- edited -->";
            if (moment != SyncRunMoment::worded) return;
            const auto taken = FolderHold::take(target);
            atTheWord = std::holds_alternative<FolderHold::HeldElsewhere>(taken) ? "held by the run"
                        : std::holds_alternative<FolderHold::Held>(taken)        ? "free"
                                                                                 : "cannot be held";
        });
        configure(1, thisCard.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        model->setRunMomentHook({});
        const auto* failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_NE(failed->reason.find("sidecar.xml"), std::string::npos) << failed->reason;
        EXPECT_EQ(atTheWord, "held by the run");
        EXPECT_EQ(generationsIn(target), 0u) << "the generation of a word taken back is still read";
        EXPECT_TRUE(std::holds_alternative<FolderHold::Held>(FolderHold::take(target)))
            << "the folder is still held once the run has ended";
    }
    EXPECT_TRUE(logHas(std::string(SyncDestination::wordTakenBackText)));
}

/// An error a destination's run cannot handle (a listing of its history
/// folder that fails part-way, as on a failing drive or a network share),
/// met at any moment of the run in any mode while another slot runs at
/// the same time: that destination ends failed saying what failed, nothing
/// of its run stays sealed, and the other slot goes on to its end, sealed,
/// in the program that is still running.
TEST_F(SyncRunEndToEndTest, AnErrorThatStopsOneRunEndsOnlyThatDestinationFailedWhileTheOtherSlotGoesOn) {
    writeRandom(dir / "CARD2" / "B001C001.mov", 400'000, 31);
    int run = 0;
    for (const auto& mode : everyMode)
        for (const auto when : {SyncRunMoment::copyEnded, SyncRunMoment::sealed, SyncRunMoment::lastLook,
                                SyncRunMoment::worded}) {
            if (when == SyncRunMoment::sealed && !mode.seals()) continue;
            SCOPED_TRACE(fmt::format("{} · the listing fails at moment {}", mode.name(), static_cast<int>(when)));
            const auto base = dir / fmt::format("stopped-{}", ++run);
            const auto first = base / "RAID1";
            const auto second = base / "RAID2";
            std::atomic<bool> thrown = false;
            model->setRunMomentHook([&](int slot, std::size_t, SyncRunMoment moment, std::int64_t) {
                if (slot != 1 || moment != when || thrown.exchange(true)) return;
                throw fs::filesystem_error("directory iterator cannot advance", first / "CARD" / "ascmhl",
                                           std::make_error_code(std::errc::io_error));
            });
            const auto both = [&](SyncSettings& s) { mode.apply(s); };
            configure(1, card.string(), {first}, mode.copier, false, both);
            configure(2, (dir / "CARD2").string(), {second}, mode.copier, false, both);
            ASSERT_TRUE(model->runSlot(1, false).isStarted());
            ASSERT_TRUE(model->runSlot(2, false).isStarted());
            const auto one = awaitEnd(1)[0];
            const auto two = awaitEnd(2)[0];
            model->setRunMomentHook({});
            ASSERT_TRUE(thrown);
            const auto* failed = one.get<State::Failed>();
            ASSERT_TRUE(failed) << one.pillText();
            EXPECT_NE(failed->reason.find("the run stopped on an error"), std::string::npos) << failed->reason;
            EXPECT_NE(failed->reason.find("directory iterator cannot advance"), std::string::npos) << failed->reason;
            EXPECT_EQ(generationsIn(first / "CARD"), 0u) << "a generation of the stopped run is still read";
            ASSERT_TRUE(two.is<State::Completed>()) << two.pillText();
            if (mode.seals()) expectSealed(second / "CARD2", dir / "CARD2");
            EXPECT_TRUE(std::holds_alternative<FolderHold::Held>(FolderHold::take(first / "CARD")));
        }
    EXPECT_TRUE(logHas("error|Slot 1\u00B7Dest 1: The run stopped on an error \u2014 "));
}

/// A run refused before its copy leaves the card folder as it found it,
/// its times included: its checks make and remove their test entries beside
/// it, or set its times back where the card folder is the destination
/// itself. In every mode, the card's folder copied into the destination or
/// its contents straight into it.
TEST_F(SyncRunEndToEndTest, ARefusedRunLeavesTheCardFolderAsItFoundItTimesIncluded) {
    int run = 0;
    for (const auto& mode : everyMode)
        for (const bool contents : {false, true}) {
            SCOPED_TRACE(fmt::format("{} · {}", mode.name(), contents ? "the card's contents" : "the card's folder"));
            const auto raid = dir.makeDir(fmt::format("TIMES-{}", ++run));
            const auto target = raid / "CARD";
            writeRandom(target / "stranger.mov", 1000, 77);
            const auto old = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000)));
            fs::last_write_time(target, old);
            configure(1, card.string() + (contents ? "/" : ""), {contents ? target : raid}, mode.copier, false,
                      [&](SyncSettings& s) { mode.apply(s); });
            const auto state = runToEnd(1)[0];
            const auto* failed = state.get<State::Failed>();
            ASSERT_TRUE(failed) << state.pillText();
            EXPECT_EQ(failed->reason, "the destination holds files that are not this card's: stranger.mov");
            EXPECT_EQ(fs::last_write_time(target), old) << "the card folder's time moved";
            EXPECT_EQ(test::namesIn(target), std::vector<std::string>{"stranger.mov"});
        }
}

/// A destination whose ascmhl is a link to a folder elsewhere is refused
/// before the copy by every run that seals, which would write its history
/// through it; a run that does not seal copies the card and leaves it. The
/// folder the link leads to is never written to.
TEST_F(SyncRunEndToEndTest, ADestinationWhoseAscmhlIsALinkIsRefusedBeforeTheCopyByEverySealingRun) {
    const auto outside = dir.makeDir("OUTSIDE");
    dir.write("OUTSIDE/notes.txt", "the user's own");
    int run = 0;
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name());
        const auto raid = dir.makeDir(fmt::format("LINKED-{}", ++run));
        fs::create_directories(raid / "CARD");
        fs::create_directory_symlink(outside, raid / "CARD" / "ascmhl");
        configure(1, card.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        if (mode.seals()) {
            const auto* failed = state.get<State::Failed>();
            ASSERT_TRUE(failed) << state.pillText();
            EXPECT_EQ(failed->reason, "the destination's ascmhl, where the seal writes its history, is a link to " +
                                          outside.string());
            EXPECT_EQ(test::namesIn(raid / "CARD"), std::vector<std::string>{"ascmhl"}) << "copied before the refusal";
        } else {
            ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
        }
        EXPECT_TRUE(fs::is_symlink(raid / "CARD" / "ascmhl"));
        EXPECT_EQ(test::namesIn(outside), std::vector<std::string>{"notes.txt"});
    }
    EXPECT_TRUE(logHas("already holds a link to " + outside.string() +
                       " at ascmhl, where the seal would write this card's ASC MHL history"));
}

/// A folder's tree as a copy must deliver it: each entry by its path, with
/// a regular file's digest or a link's target. What a run adds of its own
/// (the seal's history, the destination log) is no part of it.
std::map<std::string, std::string> deliveredTree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: fs::relative would resolve a link to its target.
        const auto relative = it->path().lexically_relative(root).generic_string();
        if (relative == "ascmhl" || relative == "rsync_log.txt") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            tree[relative] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[relative] = "folder";
        else
            tree[relative] = "file " + xxhsum(it->path());
    }
    return tree;
}

/// Links on a card are delivered as links by every copier, and a seal
/// names each as left out, so that a reader which follows links finds no
/// file the seal does not account for.
TEST_F(SyncRunEndToEndTest, ACardWithLinksIsDeliveredAlikeByEveryCopierAndItsSealNamesTheLinks) {
    fs::create_directories(card / "Links");
    fs::create_symlink("../CLIPS/A001C001.mov", card / "Links" / "rel-link.mov");
    fs::create_symlink("/nowhere/at/all", card / "Links" / "dangling.mov");
    fs::create_directory_symlink("../CLIPS", card / "Links" / "clips");
    fs::create_symlink("sidecar.xml", card / "top [1].xml");
    const std::vector<std::string> links{"Links/clips", "Links/dangling.mov", "Links/rel-link.mov", "top [1].xml"};
    const auto expected = deliveredTree(card);
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name());
        const auto raid = dir.makeDir(mode.name());
        configure(1, card.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        const auto* completed = state.get<State::Completed>();
        ASSERT_TRUE(completed) << state.pillText();
        EXPECT_EQ(deliveredTree(raid / "CARD"), expected);
        if (!mode.seals()) {
            EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
            continue;
        }
        ASSERT_TRUE(completed->seal) << state.pillText();
        expectSealed(raid / "CARD", card);
        std::vector<fs::path> manifests;
        for (const auto& entry : fs::directory_iterator(raid / "CARD" / "ascmhl"))
            if (entry.path().extension() == ".mhl") manifests.push_back(entry.path());
        ASSERT_EQ(manifests.size(), 1U);
        const auto manifest = MHLManifestParser::parseManifest(test::readText(manifests[0]),
                                                               manifests[0].filename().string());
        for (const auto& link : links)
            for (const auto& pattern : MHLSealEngine::linkIgnorePatterns("CARD", link))
                EXPECT_NE(std::find(manifest.ignorePatterns.begin(), manifest.ignorePatterns.end(), pattern),
                          manifest.ignorePatterns.end())
                    << link << " is not named in the seal";
        // Other tools match the patterns gitignore-style against absolute
        // paths: exactly the links are left out. The project's own reader
        // leaves out no real file or folder.
        std::vector<std::string> everything;
        std::vector<std::string> linksThere;
        for (const auto& [relative, what] : expected) {
            everything.push_back((raid / "CARD" / relative).string());
            if (what.starts_with("link to ")) linksThere.push_back(everything.back());
            else EXPECT_FALSE(MHLHistoryDiscovery::matchesIgnore(relative, manifest.ignorePatterns)) << relative;
        }
        if (test::pathspecAvailable())
            EXPECT_EQ(test::matchedByPathspec(manifest.ignorePatterns, everything), linksThere);
        const auto report = MHLVerifyEngine::verify(raid / "CARD");
        ASSERT_EQ(report.scopes.size(), 1U);
        EXPECT_TRUE(report.scopes[0].isClean());
    }
    EXPECT_TRUE(logHas("warning|Slot 1\u00B7Dest 1: 4 links left out of the seal (ASC MHL records files, not "
                       "links), named as ignored in generation 1: Links/clips, Links/dangling.mov, "
                       "Links/rel-link.mov, top [1].xml"));
}

TEST_F(SyncRunEndToEndTest, TheGlobalAndDestinationLogsNameEveryDestinationsOutcome) {
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        SCOPED_TRACE(copierName(copier));
        const auto base = dir / copierName(copier);
        const auto logs = base / "logs";
        const auto raid = base / "RAID";
        const auto blocked = base / "blocked";
        fs::create_directories(raid);
        std::ofstream(blocked) << "a file where a folder should be";
        configure(1, card.string(), {raid, blocked / "SHUTTLE"}, copier, true, [&](SyncSettings& s) {
            s.globalLoggingEnabled = true;
            s.globalLogDir = logs.string();
            s.loggingDestEnabled = true;
        });
        const auto states = runToEnd(1);
        ASSERT_TRUE(states[0].is<State::Completed>()) << states[0].pillText();
        ASSERT_TRUE(states[1].is<State::Failed>()) << states[1].pillText();

        ASSERT_EQ(test::namesIn(logs).size(), 1U);
        const auto global = test::readText(logs / test::namesIn(logs).front());
        std::istringstream lines(global);
        std::string line;
        while (std::getline(lines, line)) {
            const bool framing = line.starts_with("--- Sync 1 ");
            const bool tagged = line.starts_with("[S1\u00B7D") || line.starts_with("[Slot 1\u00B7Dest ");
            EXPECT_TRUE(framing || tagged) << line;
        }
        EXPECT_NE(global.find("[Slot 1\u00B7Dest 1] Sealed \u2014 generation 1 ("), std::string::npos) << global;
        EXPECT_NE(global.find("[Slot 1\u00B7Dest 2] preflight failed: "), std::string::npos) << global;
        if (copier != Copier::inlineCopy) {
            EXPECT_NE(global.find("[Slot 1\u00B7Dest 1] Copied \u00B7 sealed, not compared with the card in "),
                      std::string::npos)
                << global;
        }
        const auto own = test::readText(raid / "rsync_log.txt");
        EXPECT_NE(own.find("[Slot 1\u00B7Dest 1] Sealed \u2014 generation 1 ("), std::string::npos) << own;
        EXPECT_EQ(own.find("Dest 2"), std::string::npos) << own;
    }
}

TEST_F(SyncRunEndToEndTest, AFileBeyondAnyPathLengthIsNeverLeftOutSilently) {
    // Folders of 200 characters, 25 deep: past what a path can name.
    ASSERT_TRUE(test::writeBeyondPathLength(card, "DEEP.mov", "deep"));
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        SCOPED_TRACE(copierName(copier));
        const auto raid = dir / copierName(copier);
        fs::create_directories(raid);
        configure(1, card.string(), {raid}, copier);
        const auto state = runToEnd(1)[0];
        // Copied and sealed whole, or failed: never complete without it.
        // The inline copier and the seal walk through open folders: they
        // copy and seal it.
        if (copier == Copier::inlineCopy)
            EXPECT_TRUE(state.is<State::Completed>()) << state.pillText();
        if (const auto* completed = state.get<State::Completed>()) {
            EXPECT_EQ(completed->summary.filesTransferred, 5);
        } else {
            EXPECT_TRUE(state.is<State::Failed>()) << state.pillText();
        }
        runChild({"/bin/rm", {"-rf", "--", raid.string()}});
    }
    runChild({"/bin/rm", {"-rf", "--", card.string()}});
}

/// A seal that fails leaves nothing of itself: other tools take an empty
/// history folder for a history without a chain.
TEST_F(SyncRunEndToEndTest, ASealThatFailsForLackOfSpaceLeavesNoHistoryFolder) {
    for (const auto& mode : everyMode) {
        if (!mode.seals()) continue;
        SCOPED_TRACE(mode.name());
        const auto small = dir.makeDir("SMALL-" + mode.name());
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16m,nr_inodes=64") != 0)
            GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{small};
        // Once the copy is done, something else takes the drive's inodes
        // but one: the history folder is made, its manifest finds no room.
        model->setRunMomentHook([&](int, std::size_t, SyncRunMoment moment, std::int64_t) {
            if (moment != SyncRunMoment::copyEnded) return;
            fs::create_directories(small / "OTHER");
            for (int i = 0;; ++i) {
                struct statvfs stats {};
                if (::statvfs(small.c_str(), &stats) != 0 || stats.f_ffree <= 1) break;
                std::ofstream(small / "OTHER" / std::to_string(i));
            }
        });
        configure(1, card.string(), {small}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        model->setRunMomentHook({});
        const auto* failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_TRUE(failed->reason.starts_with("copy completed, ASC MHL seal failed: ")) << failed->reason;
        EXPECT_TRUE(fs::exists(small / "CARD" / "sidecar.xml"));
        EXPECT_FALSE(fs::exists(small / "CARD" / "ascmhl"));
    }
}

using test::ExfatDrive;

/// A file of the card file's size and time but other bytes where the copy
/// goes: an earlier copy damaged in place, or a second card of the same
/// folder and clip names and fixed-size frames, offloaded the same second or
/// one later. Only its bytes tell it from the card's: every mode that would
/// replace it compares them first and refuses the destination, and a quick
/// copy, which passes over it, never calls it checked nor seals it as the
/// card's. Each ends with its bytes still on the drive and the card
/// untouched, and once the file is moved away, a run again finishes.
TEST_F(SyncRunEndToEndTest, AFileOfTheCardsSizeAndTimeButOtherBytesIsNeverReplacedNorPassedAsTheCards) {
    enum class Ends { refused, notVerified, differs };
    const struct {
        Mode mode;
        Ends ends;
    } cases[] = {
        {{Copier::inlineCopy, SyncVerification::inline_, true}, Ends::refused},
        {{Copier::inlineCopy, SyncVerification::inline_, false}, Ends::refused},
        {{Copier::rsync, SyncVerification::full, true}, Ends::refused},
        {{Copier::rsync, SyncVerification::full, false}, Ends::refused},
        // A quick copy passes over it where it has the card's very second;
        // its seal compares it with the card.
        {{Copier::rsync, SyncVerification::quick, true}, Ends::differs},
        {{Copier::rsync, SyncVerification::quick, false}, Ends::notVerified},
        {{Copier::native, SyncVerification::quick, true}, Ends::refused},
        {{Copier::native, SyncVerification::quick, false}, Ends::refused},
    };
    std::vector<std::pair<std::string, fs::path>> drives{{"the tests' folder", dir.makeDir("LOCAL")}};
    std::string why;
    const auto exfat = ExfatDrive::make(dir.path(), why);
    if (exfat) drives.emplace_back("exFAT through FUSE", exfat->root());
    else std::cout << "no exFAT drive here: " << why << "\n";
    const auto clip = fs::path("CLIPS") / "A001C002.mov";
    std::map<std::string, std::string> cardBefore;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        if (entry.is_regular_file()) cardBefore[entry.path().string()] = xxhsum(entry.path());
    int run = 0;
    for (const auto& [drive, root] : drives)
        for (const int later : {0, 1})
            for (const auto& c : cases) {
                SCOPED_TRACE(fmt::format("{} · {} · {}", drive, c.mode.name(),
                                         later ? "a second later" : "the card's very second"));
                const auto raid = root / fmt::format("RAID{}", ++run);
                fs::create_directories(raid);
                const auto copied =
                    runChild({"/bin/cp", {"-R", "--preserve=timestamps", "--", card.string(), raid.string()}});
                ASSERT_TRUE(copied.exit.succeeded()) << copied.standardError;
                const auto occupant = raid / "CARD" / clip;
                rot(occupant, 1000);
                fs::last_write_time(occupant, fs::last_write_time(card / clip) + std::chrono::seconds(later));
                const auto occupantDigest = xxhsum(occupant);
                ASSERT_NE(occupantDigest, xxhsum(card / clip));

                configure(1, card.string(), {raid}, c.mode.copier, false, [&](SyncSettings& s) { c.mode.apply(s); });
                const auto state = runToEnd(1)[0];
                const auto* failed = state.get<State::Failed>();
                const auto* completed = state.get<State::Completed>();
                // A quick copy replaces a file a second off, or two on a drive
                // that keeps its time less closely: then it is compared first.
                const bool passedOver = c.ends != Ends::refused && xxhsum(occupant) == occupantDigest &&
                                        !(failed && failed->reason.starts_with("the destination holds"));
                if (c.ends == Ends::refused || !passedOver) {
                    ASSERT_TRUE(failed) << state.pillText();
                    EXPECT_EQ(failed->reason,
                              "the destination holds files that are not this card's: " + clip.generic_string());
                    EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
                } else if (c.ends == Ends::differs) {
                    ASSERT_TRUE(failed) << state.pillText();
                    EXPECT_EQ(failed->reason, "copy not trusted: " + clip.generic_string() + " differs from the card");
                    EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
                } else {
                    ASSERT_TRUE(completed && !completed->verified && !completed->seal) << state.pillText();
                    EXPECT_EQ(state.pillText(), State::notVerifiedText);
                }
                EXPECT_EQ(xxhsum(occupant), occupantDigest) << "the earlier bytes are gone";

                // Moved away, the folder takes the card.
                fs::rename(occupant, raid / "moved away.mov");
                const auto again = runToEnd(1)[0];
                ASSERT_TRUE(again.is<State::Completed>()) << again.pillText();
                EXPECT_EQ(xxhsum(occupant), xxhsum(card / clip));
                if (c.mode.seals()) expectSealed(raid / "CARD", card);
                EXPECT_EQ(xxhsum(raid / "moved away.mov"), occupantDigest);
            }
    std::map<std::string, std::string> cardAfter;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        if (entry.is_regular_file()) cardAfter[entry.path().string()] = xxhsum(entry.path());
    EXPECT_EQ(cardAfter, cardBefore) << "the card was written to";
    EXPECT_TRUE(logHas("CLIPS/A001C002.mov (the card's size and time, other bytes)"));
    EXPECT_TRUE(logHas("error|Slot 1\u00B7Dest 1: Copy not trusted \u2014 CLIPS/A001C002.mov in the destination "
                       "differs from the card"));
}

/// Every entry below `root`: a file by its bytes and time, a link by its
/// target, a folder as one. What "left as it was" compares.
std::map<std::string, std::string> entriesBelow(const fs::path& root, bool withTimes = true) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it); it.increment(error)) {
        const auto relative = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink()) found[relative] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) found[relative] = "folder";
        else
            found[relative] = withTimes ? fmt::format("{}@{}", test::readText(it->path()),
                                                      fs::last_write_time(it->path()).time_since_epoch().count())
                                        : test::readText(it->path());
    }
    return found;
}

/// A note on a card or a destination is evidence, never an instruction: a
/// link where a note goes, a note naming the chain, a user's file, the
/// newest generation (as a copy of a destination carries it) or another
/// tool's generation, a card's own note copied with its history: each is
/// named and left as it is, nothing outside the destination changes, every
/// history stays as it was or grows by the run's own generation, and a
/// card's history lands as the card has it. A note the run cannot remove
/// at its end is said, and its generation kept for good.
TEST_F(SyncRunEndToEndTest, ANoteOnACardOrADestinationActsOnlyForTheRunThatLeftItThere) {
    struct Case {
        const char* name;
        /// The card carries a history of its own (sealed in place).
        bool cardSealed = false;
        /// The destination holds the card sealed by an earlier run.
        bool earlierRun = false;
        /// Plants what the case is about, given the card, the destination's
        /// card folder and a file outside both.
        std::function<void(const fs::path& card, const fs::path& target, const fs::path& outside)> plant;
    };
    const auto c4Of = [](const fs::path& file) {
        return MHLMultiHasher::hashFile(file, std::vector{MHLHashFormat::c4}).at(MHLHashFormat::c4);
    };
    const auto oldNote = [](const fs::path& folder, const std::string& name, const std::string& c4) {
        std::ofstream(folder / ".reelkit-pending-generation") << name << "\n" << c4 << "\n";
    };
    const Case cases[] = {
        {"a note on the destination that is a link to a file outside", false, true,
         [](const fs::path&, const fs::path& target, const fs::path& outside) {
             fs::create_symlink(outside, target / "ascmhl/.reelkit-pending-0002");
             fs::create_symlink(outside, target / "ascmhl/.reelkit-pending-generation");
         }},
        {"a note on the card that is a link to a file outside", true, false,
         [](const fs::path& card, const fs::path&, const fs::path& outside) {
             fs::create_symlink(outside, card / "ascmhl/.reelkit-pending-0002");
             fs::create_symlink(outside, card / "ascmhl/.reelkit-pending-generation");
         }},
        {"a note on the destination naming its chain", false, true,
         [&](const fs::path&, const fs::path& target, const fs::path&) {
             oldNote(target / "ascmhl", "ascmhl_chain.xml", c4Of(target / "ascmhl/ascmhl_chain.xml"));
         }},
        {"a note on the destination naming a user's file", false, true,
         [&](const fs::path&, const fs::path& target, const fs::path&) {
             std::ofstream(target / "ascmhl/notes.txt") << "what the loader noted";
             oldNote(target / "ascmhl", "notes.txt", c4Of(target / "ascmhl/notes.txt"));
         }},
        {"a note naming the destination's newest generation, as a copy of a destination carries it", false, false,
         [&](const fs::path& card, const fs::path& target, const fs::path&) {
             // Sealed elsewhere by a run that never ended, then copied here.
             const auto elsewhere = target.parent_path().parent_path() / "elsewhere" / "CARD";
             fs::create_directories(elsewhere.parent_path());
             ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", card.string(), elsewhere.string()}}).exit.succeeded());
             MHLSealEngine::SealOptions options;
             options.keepPendingNotes = true;
             MHLSealEngine::seal(elsewhere, MHLHashFormat::xxh64, MHLSealEngine::Environment::current("1.0 (1)"), {}, {},
                                 options);
             fs::create_directories(target.parent_path());
             ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", elsewhere.string(), target.string()}}).exit.succeeded());
         }},
        {"a note naming another tool's generation, in the destination's own form", false, false,
         [&](const fs::path& card, const fs::path& target, const fs::path&) {
             ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", card.string(), target.string()}}).exit.succeeded());
             std::string hashes;
             for (const auto& entry : fs::recursive_directory_iterator(target))
                 if (entry.is_regular_file())
                     hashes += "    <hash>\n      <path>" + fs::relative(entry.path(), target).generic_string() +
                               "</path>\n      <xxh64 action=\"original\">" + xxhsum(entry.path()) +
                               "</xxh64>\n    </hash>\n";
             const auto manifest = target / "ascmhl/0001_CARD_2024-05-01_120000Z.mhl";
             fs::create_directories(manifest.parent_path());
             std::ofstream(manifest) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" "
                                        "xmlns=\"urn:ASC:MHL:v2.0\">\n  <creatorinfo>\n    <tool version=\"1.0\">"
                                        "ascmhl.py</tool>\n  </creatorinfo>\n  <processinfo>\n    <process>in-place"
                                        "</process>\n    <ignore>\n      <pattern>.DS_Store</pattern>\n      <pattern>"
                                        "ascmhl</pattern>\n      <pattern>ascmhl/</pattern>\n    </ignore>\n  "
                                        "</processinfo>\n  <hashes>\n"
                                     << hashes << "  </hashes>\n</hashlist>\n";
             const auto c4 = c4Of(manifest);
             std::ofstream(target / "ascmhl/ascmhl_chain.xml")
                 << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
                    "  <hashlist sequencenr=\"1\">\n    <path>" << manifest.filename().string() << "</path>\n    <c4>"
                 << c4 << "</c4>\n  </hashlist>\n</ascmhldirectory>\n";
             MHLGenerationSetAside::notePending(target / "ascmhl", manifest.filename().string(), c4);
         }},
        {"a card that carries a history and a note naming its generation", false, false,
         [](const fs::path& card, const fs::path&, const fs::path&) {
             // The card was the destination of a run that never ended.
             MHLSealEngine::SealOptions options;
             options.keepPendingNotes = true;
             MHLSealEngine::seal(card, MHLHashFormat::xxh64, MHLSealEngine::Environment::current("1.0 (1)"), {}, {},
                                 options);
         }},
    };
    int runs = 0;
    for (const auto copier : {Copier::inlineCopy, Copier::rsync})
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} · {}", copierName(copier), c.name));
            const auto base = dir / fmt::format("note-{}", ++runs);
            const auto source = base / "card" / "CARD";
            const auto raid = base / "RAID";
            const auto target = raid / "CARD";
            const auto outside = base / "outside.txt";
            fs::create_directories(source.parent_path());
            fs::create_directories(raid);
            ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", card.string(), source.string()}}).exit.succeeded());
            std::ofstream(outside) << "the user's own text";
            if (c.cardSealed) MHLSealEngine::seal(source, MHLHashFormat::xxh64, MHLSealEngine::Environment::current("1.0 (1)"));
            configure(1, source.string(), {raid}, copier);
            if (c.earlierRun) ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
            c.plant(source, target, outside);
            const auto cardBefore = entriesBelow(source.parent_path());
            const auto historyBefore = entriesBelow(target / "ascmhl", false);
            const auto generationsBefore =
                fs::exists(target / "ascmhl") ? MHLHistoryDiscovery::discover(target).histories.at(0).chain.size() : std::size_t{0};

            const auto linesBefore = logLines().size();
            const auto state = runToEnd(1)[0];
            EXPECT_TRUE(state.is<State::Completed>()) << state.pillText();
            // Nothing outside the destination changed: the card, the file a
            // link leads to.
            EXPECT_EQ(entriesBelow(source.parent_path()), cardBefore) << "the card was written to";
            EXPECT_EQ(test::readText(outside), "the user's own text");
            // The history as it was, grown by this run's generation.
            const auto historyAfter = entriesBelow(target / "ascmhl", false);
            for (const auto& [path, bytes] : historyBefore) {
                const auto now = historyAfter.find(path);
                if (now == historyAfter.end()) ADD_FAILURE() << path << " is gone";
                else if (path != "ascmhl_chain.xml") EXPECT_EQ(now->second, bytes) << path << " changed";
            }
            // A card's own history lands as the card has it.
            const auto cardHistory = entriesBelow(source / "ascmhl", false);
            for (const auto& [path, bytes] : cardHistory) {
                const auto now = historyAfter.find(path);
                if (now == historyAfter.end()) ADD_FAILURE() << "the card's " << path << " is not in the copy";
                else if (path != "ascmhl_chain.xml") EXPECT_EQ(now->second, bytes) << "the card's " << path << " differs";
            }
            const auto history = MHLHistoryDiscovery::discover(target).histories.at(0);
            const auto before = std::max<std::size_t>(generationsBefore, cardHistory.empty() ? 0 : 1);
            EXPECT_EQ(history.chain.size(), before + 1) << "the history did not grow by one generation";
            EXPECT_TRUE(MHLGenerationSetAside::setAsideManifests(target).empty()) << "a generation was set aside";
            const auto lines = logLines();
            EXPECT_TRUE(std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end(),
                                    [](const std::string& line) {
                                        return line.starts_with("warning|") && line.ends_with("; it is left as it is.");
                                    }))
                << "the note was not named";
            for (const auto& scope : MHLVerifyEngine::verify(target).scopes) EXPECT_TRUE(scope.isClean());
        }
}

/// A run that ended well whose note cannot be removed at its end (here a
/// history folder that lets nothing go, as a drive gone read-only or an
/// append-only folder does) says so, and the next run keeps its generation.
TEST_F(SyncRunEndToEndTest, ANoteThatCannotBeRemovedAtTheRunsEndIsSaidAndItsGenerationKept) {
    for (const auto copier : {Copier::inlineCopy, Copier::rsync}) {
        SCOPED_TRACE(copierName(copier));
        const auto raid = dir / ("stuck-" + copierName(copier));
        const auto target = raid / "CARD";
        fs::create_directories(raid);
        configure(1, card.string(), {raid}, copier);
        std::optional<test::AppendOnlyFolder> stuck;
        model->setRunMomentHook([&](int, std::size_t, SyncRunMoment moment, std::int64_t) {
            if (moment == SyncRunMoment::lastLook) stuck.emplace(target / "ascmhl");
        });
        const auto linesBefore = logLines().size();
        const auto state = runToEnd(1)[0];
        model->setRunMomentHook({});
        ASSERT_TRUE(stuck);
        if (!stuck->set()) GTEST_SKIP() << "this file system has no append-only flag";
        stuck.reset();
        EXPECT_TRUE(state.is<State::Completed>()) << state.pillText();
        const auto lines = logLines();
        EXPECT_TRUE(std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end(),
                                [](const std::string& line) {
                                    return line.starts_with("warning|Slot 1\u00B7Dest 1: The note ") &&
                                           line.find("could not be removed") != std::string::npos &&
                                           line.find("it now says that its generation is kept") != std::string::npos;
                                }))
            << "the note left behind was not said";
        ASSERT_EQ(notesIn(target).size(), 1u);
        const auto kept = MHLHistoryDiscovery::discover(target).histories.at(0).manifests.at(0).fileName;

        const auto again = runToEnd(1)[0];
        EXPECT_TRUE(again.is<State::Completed>()) << again.pillText();
        EXPECT_TRUE(fs::exists(target / "ascmhl" / kept)) << "the generation of a run that ended well was set aside";
        EXPECT_TRUE(MHLGenerationSetAside::setAsideManifests(target).empty());
        EXPECT_TRUE(notesIn(target).empty());
        expectSealed(target, card, 2);
    }
    EXPECT_FALSE(logHas("is set aside as"));
}

/// A FAT32 file system through FUSE (fusefat, on an image file): its type
/// name is "fuse.fusefat", and it takes no name beyond ASCII. Only where the
/// tests run as root with the tools installed; `why` says what is missing.
class FusefatDrive {
public:
    static std::unique_ptr<FusefatDrive> make(const fs::path& at, std::string& why) {
        if (::geteuid() != 0) return why = "the tests do not run as root", nullptr;
        for (const char* tool : {"/dev/fuse", "/usr/sbin/mkfs.fat", "/usr/bin/fusefat", "/usr/bin/fusermount"})
            if (!fs::exists(tool)) return why = fmt::format("{} is missing (dosfstools, fusefat)", tool), nullptr;
        auto drive = std::unique_ptr<FusefatDrive>(new FusefatDrive(at));
        fs::create_directories(drive->m_mount);
        { std::ofstream(drive->m_image, std::ios::binary); }
        fs::resize_file(drive->m_image, std::uintmax_t{64} << 20);
        const auto made = runChild({"/usr/sbin/mkfs.fat", {"-F", "32", drive->m_image.string()}, std::nullopt, true});
        if (!made.exit.succeeded()) return why = "mkfs.fat failed: " + made.standardOutput, nullptr;
        const auto mounted = runChild(
            {"/usr/bin/fusefat", {"-o", "rw+", drive->m_image.string(), drive->m_mount.string()}, std::nullopt, true});
        if (!mounted.exit.succeeded()) return why = "fusefat failed: " + mounted.standardOutput, nullptr;
        drive->m_mounted = true;
        return drive;
    }
    ~FusefatDrive() {
        // A busy answer is tried again, then the mount is let go lazily:
        // nothing stays mounted after the tests.
        for (int attempt = 0; m_mounted && attempt < 5; ++attempt) {
            if (runChild({"/usr/bin/fusermount", {"-u", m_mount.string()}}).exit.succeeded()) m_mounted = false;
            else std::this_thread::sleep_for(100ms);
        }
        if (m_mounted) runChild({"/usr/bin/umount", {"-l", m_mount.string()}});
        std::error_code ignored;
        fs::remove(m_image, ignored);
    }
    const fs::path& root() const { return m_mount; }

private:
    explicit FusefatDrive(const fs::path& at) : m_image(at / "fat32.img"), m_mount(at / "FAT32") {}
    fs::path m_image;
    fs::path m_mount;
    bool m_mounted = false;
};

/// A destination as the run asks it about names.
SyncDestinationNames::SameName foldingCase() {
    return [](const fs::path&, const std::string& a, const std::string& b) -> std::optional<bool> {
        return UnicodeText::caseFolded(a) == UnicodeText::caseFolded(b);
    };
}
SyncDestinationNames::SameName tellingApart() {
    return [](const fs::path&, const std::string&, const std::string&) -> std::optional<bool> { return false; };
}

/// Every copy mode on one kind of drive, with a card whose names differ
/// only in case and one whose names do not: each run ends refused by name
/// before anything is written, failed by name, or completed with a tree
/// identical to the card's.
class DriveMatrixTest : public SyncRunEndToEndTest {
protected:
    enum class Ends { completed, refused, failed };
    struct Drive {
        std::string name;
        fs::path root;
        /// How the run's probe asks it; the file system itself when empty.
        SyncDestinationNames::SameName sameName;
        /// What a card of names differing only in case ends in there.
        Ends twins;
    };

    fs::path twinCard() {
        const auto twins = dir / "twins" / "CARD";
        if (!fs::exists(twins)) {
            writeRandom(twins / "Clips" / "Clip.MOV", 200'000, 11);
            writeRandom(twins / "Clips" / "clip.mov", 200'000, 12);
            writeRandom(twins / "Clips" / "A001C001.mov", 100'000, 13);
            writeRandom(twins / "sidecar.xml", 512, 14);
        }
        return twins;
    }

    void runEveryMode(const Drive& drive) {
        model->setSameName(drive.sameName);
        for (const bool twins : {false, true}) {
            const auto source = twins ? twinCard() : card;
            const auto expected = deliveredTree(source);
            for (const auto& mode : everyMode) {
                SCOPED_TRACE(drive.name + " " + (twins ? "names differing in case " : "") + mode.name());
                const auto raid = drive.root / fmt::format("{}-{}", twins ? "twins" : "plain", mode.name());
                fs::create_directories(raid);
                configure(1, source.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
                const auto state = runToEnd(1)[0];
                const auto ends = twins ? drive.twins : Ends::completed;
                switch (ends) {
                case Ends::completed: {
                    ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
                    EXPECT_EQ(deliveredTree(raid / "CARD"), expected);
                    if (mode.seals()) expectSealed(raid / "CARD", source);
                    break;
                }
                case Ends::refused: {
                    const auto* failed = state.get<State::Failed>();
                    ASSERT_TRUE(failed) << state.pillText();
                    EXPECT_EQ(failed->reason, "card names collide on this drive: Clips/Clip.MOV and Clips/clip.mov");
                    EXPECT_TRUE(test::namesIn(raid).empty()) << "written before the refusal";
                    break;
                }
                case Ends::failed: {
                    const auto* failed = state.get<State::Failed>();
                    ASSERT_TRUE(failed) << state.pillText();
                    EXPECT_NE(UnicodeText::caseFolded(failed->reason).find("clip.mov"), std::string::npos)
                        << failed->reason;
                    EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
                    break;
                }
                }
            }
        }
        model->setSameName({});
    }
};

TEST_F(DriveMatrixTest, EveryModeOnADriveThatTellsNamesApartOrFoldsCase) {
    runEveryMode({"telling names apart", dir.makeDir("APART"), {}, Ends::completed});
    runEveryMode({"blind to case", dir.makeDir("BLIND"), foldingCase(), Ends::refused});
    EXPECT_TRUE(logHas("error|Slot 1\u00B7Dest 1 preflight failed: " + (dir / "BLIND").string()));
    EXPECT_TRUE(logHas(" does not tell names apart by case: the card's Clips/Clip.MOV and Clips/clip.mov would land "
                       "on one file. Nothing was written; copy this card to a drive that tells them apart."));
}

TEST_F(DriveMatrixTest, EveryModeOnARealExfatDrive) {
    std::string why;
    const auto exfat = ExfatDrive::make(dir.path(), why);
    if (!exfat) GTEST_SKIP() << "no exFAT drive here: " << why;
    runEveryMode({"exFAT", exfat->root() / "probed", {}, Ends::refused});
    // Should the probe miss it, the copy itself never lets one name stand for
    // two files: the inline copier refuses to rename over its own file, and
    // the end-of-run reconciliation names the card file without a copy.
    runEveryMode({"exFAT, its folding missed", exfat->root() / "missed", tellingApart(), Ends::failed});
}

/// exFAT through FUSE calls itself "fuseblk": the drive itself is asked
/// which of the card's names it keeps, and every mode refuses the card
/// before anything is written.
/// A card on exFAT through FUSE, whose driver numbers files anew once the
/// kernel lets go of them: the numbers every file had when it was copied are
/// gone by the run's last look at the card, and the run holds each file
/// against what it is (its size, its times, its bytes against its copy's).
/// Nothing changed ends the run well in every mode; a file replaced by
/// another of its size and time is still found.
TEST_F(DriveMatrixTest, ACardOnADriveThatNumbersFilesAnewIsHeldAgainstWhatItHolds) {
    std::string why;
    const auto exfat = ExfatDrive::make(dir.path(), why);
    if (!exfat) GTEST_SKIP() << "no exFAT drive here: " << why;
    if (::access("/proc/sys/vm/drop_caches", W_OK) != 0)
        GTEST_SKIP() << "the kernel's caches cannot be dropped here (" << std::strerror(errno) << ")";
    const auto forget = [] { std::ofstream("/proc/sys/vm/drop_caches") << "2\n"; };
    int run = 0;
    for (const bool replaced : {false, true})
        for (const auto& mode : everyMode) {
            SCOPED_TRACE(fmt::format("{} · {}", mode.name(), replaced ? "a file replaced" : "nothing changed"));
            const auto onCard = exfat->root() / fmt::format("CARD{}", ++run) / "A001";
            for (int i = 0; i < 12; ++i) writeRandom(onCard / "Clips" / fmt::format("C{:03}.mov", i), 4000, 90 + i);
            const auto clip = onCard / "Clips" / "C007.mov";
            forget();
            model->setRunMomentHook([&](int, std::size_t, SyncRunMoment moment, std::int64_t) {
                if (moment != SyncRunMoment::copyEnded) return;
                if (replaced) {
                    const auto time = fs::last_write_time(clip);
                    auto bytes = test::readText(clip);
                    bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
                    std::ofstream(clip.parent_path() / "saving", std::ios::binary) << bytes;
                    fs::last_write_time(clip.parent_path() / "saving", time);
                    fs::rename(clip.parent_path() / "saving", clip);
                }
                ::sync();
                forget();
            });
            const auto raid = dir.makeDir(fmt::format("RENUMBERED-{}", run));
            configure(1, onCard.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
            const auto state = runToEnd(1)[0];
            model->setRunMomentHook({});
            if (!replaced) {
                ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
                continue;
            }
            const auto* failed = state.get<State::Failed>();
            ASSERT_TRUE(failed) << state.pillText();
            EXPECT_NE(failed->reason.find("Clips/C007.mov"), std::string::npos) << failed->reason;
        }
}

TEST_F(DriveMatrixTest, ARealExfatDriveIsAskedWhichNamesItKeeps) {
    std::string why;
    const auto exfat = ExfatDrive::make(dir.path(), why);
    if (!exfat) GTEST_SKIP() << "no exFAT drive here: " << why;
    const auto odd = dir / "odd" / "CARD";
    writeRandom(odd / "Clips" / "A001.mov", 1000, 1);
    writeRandom(odd / "Clips" / "take:2.mov", 1000, 2);
    // Kept by the FUSE driver, but no name for a FAT drive.
    writeRandom(odd / "Clips" / "take 3.", 1000, 3);
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name());
        const auto raid = exfat->root() / mode.name();
        fs::create_directories(raid);
        configure(1, odd.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        const auto* failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_TRUE(failed->reason.starts_with("names ")) << failed->reason;
        EXPECT_NE(failed->reason.find("Clips/take:2.mov"), std::string::npos) << failed->reason;
        EXPECT_NE(failed->reason.find("Clips/take 3."), std::string::npos) << failed->reason;
        EXPECT_TRUE(test::namesIn(raid).empty()) << "written before the refusal";
    }
}

/// FAT32 through FUSE takes no name beyond ASCII, precomposed (NFC) or
/// decomposed (NFD): every mode refuses such a card before anything is
/// written, as it refuses a trailing dot the driver would keep; a card of
/// plain names goes there.
TEST_F(DriveMatrixTest, ARealFat32DriveThroughFuseRefusesWhatItCannotHoldBeforeTheCopy) {
    std::string why;
    const auto fat = FusefatDrive::make(dir.path(), why);
    if (!fat) GTEST_SKIP() << "no FAT32 drive through FUSE here: " << why;
    const auto odd = dir / "odd" / "CARD";
    writeRandom(odd / "Clips" / "A001.mov", 1000, 1);
    writeRandom(odd / "Clips" / "Caf\xC3\xA9.mov", 1000, 2);
    writeRandom(odd / "Clips" / "Cafe\xCC\x81 2.mov", 1000, 3);
    writeRandom(odd / "Clips" / "take 3.", 1000, 4);
    const auto plain = dir / "plain" / "CARD";
    writeRandom(plain / "Clips" / "A001.mov", 1000, 5);
    writeRandom(plain / "sidecar.xml", 300, 6);
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name());
        const auto raid = fat->root() / mode.name();
        fs::create_directories(raid);
        configure(1, odd.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        const auto* failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_EQ(failed->reason, "names FAT32 cannot hold: Clips/Cafe\xCC\x81 2.mov, Clips/Caf\xC3\xA9.mov, "
                                  "Clips/take 3.");
        EXPECT_TRUE(test::namesIn(raid).empty()) << "written before the refusal: " << test::namesIn(raid).front();

        // rsync needs calls this driver does not implement, and fails naming
        // them; the other copiers take a card of plain names there.
        if (mode.copier == Copier::rsync) continue;
        configure(1, plain.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto again = runToEnd(1)[0];
        ASSERT_TRUE(again.is<State::Completed>()) << again.pillText();
        EXPECT_EQ(deliveredTree(raid / "CARD"), deliveredTree(plain));
        if (mode.seals()) expectSealed(raid / "CARD", plain);
    }
}

/// The name probes on both FUSE drives, over and over from several threads
/// as runs of several destinations make them: each answers, and none
/// leaves its folder (a FUSE driver keeps a file still open under a hidden
/// name, which kept the folder).
TEST_F(DriveMatrixTest, NameProbesOnAFuseDriveLeaveNothingThere) {
    std::string why;
    std::vector<fs::path> roots;
    const auto exfat = ExfatDrive::make(dir.makeDir("x"), why);
    if (exfat) roots.push_back(exfat->root());
    const auto fat = FusefatDrive::make(dir.makeDir("f"), why);
    if (fat) roots.push_back(fat->root());
    if (roots.empty()) GTEST_SKIP() << "no drive through FUSE here: " << why;
    for (const auto& root : roots) {
        SCOPED_TRACE(root.string());
        std::atomic<int> unanswered = 0;
        std::vector<std::thread> runs;
        for (int run = 0; run < 4; ++run)
            runs.emplace_back([&] {
                for (int i = 0; i < 15; ++i) {
                    if (!SyncDestinationNames::systemSameName(root, "reelkit-case-probe", "REELKIT-CASE-PROBE"))
                        ++unanswered;
                    if (!SyncDestinationNames::systemHoldsName(root, "take 3."))
                        ++unanswered;
                }
            });
        for (auto& run : runs) run.join();
        EXPECT_EQ(unanswered, 0);
        EXPECT_TRUE(test::namesIn(root).empty()) << "left on the drive: " << test::namesIn(root).front();
        EXPECT_TRUE(SyncDestinationNames::probesLeftIn(root).empty());
    }
}

/// A drive out of inodes fails mid-copy with "No space left on device"
/// while it has room: every mode refuses it before the copy, saying so.
TEST_F(SyncRunEndToEndTest, ADriveOutOfInodesIsRefusedBeforeTheCopy) {
    for (int i = 0; i < 20; ++i) writeRandom(card / "MANY" / fmt::format("F{:02}.bin", i), 100, 40 + i);
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name());
        const auto small = dir.makeDir("SMALL-" + mode.name());
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64m,nr_inodes=16") != 0)
            GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{small};
        configure(1, card.string(), {small}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        const auto* failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_EQ(failed->reason, "Not enough free inodes at destination");
        EXPECT_TRUE(test::namesIn(small).empty());
    }
    // The card: 4 files and 2 folders of its own, 20 files and their folder,
    // and the card folder itself.
    EXPECT_TRUE(logHas("the card needs 28 more files and folders there, and the drive can make only 15 more, "
                       "whatever its free space."));

    // Room for the card's 28 and no more: a seal's history would not fit
    // after the copy, and every sealing mode is refused before it.
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name() + ", room for the card alone");
        const auto exact = dir.makeDir("EXACT-" + mode.name());
        ASSERT_EQ(::mount("tmpfs", exact.c_str(), "tmpfs", 0, "size=64m,nr_inodes=29"), 0) << std::strerror(errno);
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{exact};
        configure(1, card.string(), {exact}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        if (mode.seals()) {
            const auto* failed = state.get<State::Failed>();
            ASSERT_TRUE(failed) << state.pillText();
            EXPECT_EQ(failed->reason, "Not enough free inodes at destination");
            EXPECT_TRUE(test::namesIn(exact).empty());
        } else {
            ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
            EXPECT_EQ(deliveredTree(exact / "CARD"), deliveredTree(card));
        }
    }
    EXPECT_TRUE(logHas("the card needs 28 more files and folders there and the run 5 of its own (its ASC MHL history, "
                       "its log, the file it is writing), and the drive can make only 28 more"));

    // A seal makes its history's folder, its manifest, the manifest's note
    // and the chain beside the old one, and keeps room to put the chain
    // back: with room for one fewer every sealing mode is refused before
    // the copy; with room for them all, every mode ends sealed.
    for (const int room : {28 + 4, 28 + 5})
        for (const auto& mode : everyMode) {
            SCOPED_TRACE(fmt::format("{}, room for the card and {} more", mode.name(), room - 28));
            const auto fits = dir.makeDir(fmt::format("FITS-{}-{}", room, mode.name()));
            ASSERT_EQ(::mount("tmpfs", fits.c_str(), "tmpfs", 0, fmt::format("size=64m,nr_inodes={}", room + 1).c_str()),
                      0)
                << std::strerror(errno);
            struct Unmount {
                fs::path at;
                ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
            } unmount{fits};
            configure(1, card.string(), {fits}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
            const auto state = runToEnd(1)[0];
            if (mode.seals() && room < 28 + 5) {
                const auto* failed = state.get<State::Failed>();
                ASSERT_TRUE(failed) << state.pillText();
                EXPECT_EQ(failed->reason, "Not enough free inodes at destination");
                EXPECT_TRUE(test::namesIn(fits).empty());
                continue;
            }
            ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
            if (mode.seals()) expectSealed(fits / "CARD", card);
        }
}

/// FAT32 and exFAT drives cannot hold some names, nor FAT32 a file of 4 GiB
/// or more: every mode refuses such a card before anything is written,
/// naming what does not fit.
TEST_F(SyncRunEndToEndTest, WhatAFatDriveCannotHoldIsRefusedInEveryMode) {
    const auto odd = dir / "odd" / "CARD";
    writeRandom(odd / "Clips" / "A001.mov", 1000, 1);
    writeRandom(odd / "Clips" / "take:2.mov", 1000, 2);
    const auto big = dir / "big" / "CARD";
    writeRandom(big / "Clips" / "A001.mov", 1000, 3);
    { std::ofstream(big / "Clips" / "BIG.mov", std::ios::binary); }
    fs::resize_file(big / "Clips" / "BIG.mov", 4'400'000'000); // sparse: nothing is read
    // The drive is asked which names it keeps; one of FAT's names refuses
    // what FAT refuses, whatever its type name says.
    const SyncDestinationNames::HoldsName fatNames = [](const fs::path&, const std::string& name) -> std::optional<bool> {
        return SyncDestinationNames::namesFatCannotHold({name}).empty();
    };
    const SyncDestinationNames::HoldsName cannotAsk = [](const fs::path&, const std::string&) -> std::optional<bool> {
        return std::nullopt;
    };
    // exFAT and FAT through FUSE keep a trailing dot or space, which
    // Windows and macOS cannot use.
    const SyncDestinationNames::HoldsName keepsAll = [](const fs::path&, const std::string&) -> std::optional<bool> {
        return true;
    };
    const auto trailing = dir / "trailing" / "CARD";
    writeRandom(trailing / "Clips" / "A001.mov", 1000, 4);
    writeRandom(trailing / "Clips" / "A002.mov.", 1000, 5);
    writeRandom(trailing / "Clips" / "A003.mov ", 1000, 6);
    const struct {
        std::string type;
        SyncDestinationNames::HoldsName holds;
        fs::path source;
        std::string reason;
    } cases[] = {
        {"vfat", fatNames, odd, "names FAT32 cannot hold: Clips/take:2.mov"},
        {"exfat", fatNames, odd, "names exFAT cannot hold: Clips/take:2.mov"},
        // exFAT through FUSE, whose format the system does not tell.
        {"fuseblk", fatNames, odd, "names this drive cannot hold: Clips/take:2.mov"},
        // A drive that cannot be asked goes by its format.
        {"fuseblk.exfat", cannotAsk, odd, "names exFAT cannot hold: Clips/take:2.mov"},
        {"vfat", fatNames, big, "FAT32 holds no file of 4 GiB or more: Clips/BIG.mov (4400000000 bytes)"},
        {"exfat", keepsAll, trailing, "names exFAT cannot hold: Clips/A002.mov., Clips/A003.mov "},
        {"fuse.fusefat", keepsAll, trailing, "names FAT32 cannot hold: Clips/A002.mov., Clips/A003.mov "},
        {"ext4", keepsAll, trailing, ""},
    };
    for (const auto& c : cases) {
        model->setFilesystemType(c.type);
        model->setHoldsName(c.holds);
        for (const auto& mode : everyMode) {
            SCOPED_TRACE(c.type + " " + c.reason + " " + mode.name());
            const auto raid = dir / "RAID" / c.type / c.source.parent_path().filename() / mode.name();
            fs::create_directories(raid);
            configure(1, c.source.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
            const auto state = runToEnd(1)[0];
            if (c.reason.empty()) {
                // Elsewhere such names are kept as they are.
                ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
                EXPECT_EQ(deliveredTree(raid / "CARD"), deliveredTree(c.source));
                continue;
            }
            const auto* failed = state.get<State::Failed>();
            ASSERT_TRUE(failed) << state.pillText();
            EXPECT_EQ(failed->reason, c.reason);
            EXPECT_TRUE(test::namesIn(raid).empty());
        }
    }
    model->setHoldsName({});
    model->setFilesystemType(std::nullopt);
    EXPECT_TRUE(logHas(" is FAT32, which holds no file of 4 GiB (4,294,967,296 bytes) or more: Clips/BIG.mov "
                       "(4400000000 bytes). Nothing was written; copy this card to a drive of another format."));
}

/// A card file listed at a run's start and gone at its end fails the run in
/// every mode, whether the copier never saw it or copied it first.
TEST_F(SyncRunEndToEndTest, ACardFolderDeletedMidCopyFailsEveryMode) {
    for (const bool beforeTheCopier : {true, false}) {
        for (const auto& mode : everyMode) {
            SCOPED_TRACE(mode.name() + (beforeTheCopier ? " before the copier reached it" : " after it was copied"));
            const auto base = dir / fmt::format("{}-{}", mode.name(), beforeTheCopier);
            const auto source = base / "A001";
            for (int i = 0; i < 12; ++i) writeRandom(source / "Stills" / "F01" / fmt::format("{:04}.jpg", i), 2000, i);
            writeRandom(source / "Stills" / "F02" / "0001.jpg", 2000, 99);
            const auto gone = [folder = source / "Stills" / "F01"] { fs::remove_all(folder); };
            // After the run listed the card, before anything is copied: the
            // destination's name probe is the last step before the copy.
            if (beforeTheCopier)
                model->setSameName([&, done = false](const fs::path& f, const std::string& a,
                                                     const std::string& b) mutable -> std::optional<bool> {
                    if (!std::exchange(done, true)) gone();
                    return SyncDestinationNames::systemSameName(f, a, b);
                });
            else
                model->setCopyEndedHook([&](int, std::size_t) { gone(); });
            const auto raid = base / "RAID";
            fs::create_directories(raid);
            configure(1, source.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
            const auto state = runToEnd(1)[0];
            model->setSameName({});
            model->setCopyEndedHook({});
            const auto* failed = state.get<State::Failed>();
            ASSERT_TRUE(failed) << state.pillText();
            EXPECT_NE(failed->reason.find("the card's folder Stills/F01 was deleted during the copy, with its 12 files "
                                          "(Stills/F01/0000.jpg, "),
                      std::string::npos)
                << failed->reason;
            EXPECT_FALSE(fs::exists(raid / "A001" / "ascmhl"));
        }
    }
    EXPECT_TRUE(logHas("error|Slot 1\u00B7Dest 1: Copy incomplete \u2014 the card's folder Stills/F01 was deleted "
                       "during the copy, with its 12 files (Stills/F01/0000.jpg, "));
}

/// The application core in a process of its own, running one slot.
class QuittingApplicationTest : public SyncRunEndToEndTest {
protected:
    /// Starts the helper copying the card to `destination`; returns once the
    /// copy shows (and, for rsync, once rsync runs).
    ChildProcess startCopying(Copier copier, const fs::path& destination, const fs::path& pidFile) {
        ChildSpec spec{REELKIT_SYNC_QUIT_HELPER, {copier == Copier::rsync ? "rsync" : "inline", card.string(),
                                                 destination.string(), dir.path().string()}};
        if (copier == Copier::rsync) spec.arguments.push_back(slowRsync(pidFile).string());
        spec.environment = ChildSpec::environmentWith({{"QT_QPA_PLATFORM", "offscreen"}});
        auto child = ChildProcess::start(spec);
        std::string output;
        QDeadlineTimer deadline(30000);
        while (output.find("copying\n") == std::string::npos && !deadline.hasExpired()) {
            char buffer[256];
            const auto got = ::read(child.standardOutput(), buffer, sizeof buffer);
            if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
            else std::this_thread::sleep_for(5ms);
        }
        EXPECT_NE(output.find("copying\n"), std::string::npos) << "the copy never showed";
        if (copier == Copier::rsync) {
            EXPECT_TRUE(spinUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
        }
        return child;
    }

    std::vector<std::string> partialFiles(const fs::path& folder) {
        std::vector<std::string> found;
        if (!fs::exists(folder)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().starts_with(".reelkit-")) found.push_back(entry.path().string());
        return found;
    }
};

TEST_F(QuittingApplicationTest, SIGTERMAndSIGINTStopTheCopyAndWaitForItBeforeTheProcessEnds) {
    for (int i = 0; i < 300; ++i) writeRandom(card / "MANY" / fmt::format("F{:03}.bin", i), 100'000, 500 + i);
    writeRandom(card / "CLIPS" / "BIG.mov", 3'000'000, 8);
    for (const auto copier : {Copier::rsync, Copier::inlineCopy}) {
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(copierName(copier) + " " + std::to_string(signal));
            const auto raid = dir / fmt::format("{}-{}", copierName(copier), signal) / "RAID";
            fs::create_directories(raid);
            auto helper = startCopying(copier, raid, raid.parent_path() / "rsync.pid");
            ASSERT_TRUE(helper.sendSignal(signal));
            const auto exit = helper.waitFor(30s);
            ASSERT_TRUE(exit) << "the application did not end";
            // Ended by its own hand, after the view model went.
            EXPECT_EQ(*exit, (ProcessExit{ProcessExit::Kind::exited, 0}));
            EXPECT_TRUE(processesNaming(raid.string()).empty());
            EXPECT_TRUE(partialFiles(raid).empty());
            EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
        }
    }
    // The next run of the interrupted inline destination seals only the card.
    const auto raid = dir / fmt::format("inline-{}", SIGTERM) / "RAID";
    configure(1, card.string(), {raid}, Copier::inlineCopy);
    ASSERT_TRUE(runToEnd(1)[0].is<State::Completed>());
    expectSealed(raid / "CARD", card);
}

/// Another application process (another user's, or a second instance with
/// its own settings) copies the same card into the same destination: while
/// it writes there, a run of every mode is refused before it touches
/// anything, naming that process; once it has ended, a run finishes.
TEST_F(QuittingApplicationTest, ASecondApplicationIntoTheSameDestinationIsRefusedNamingTheFirst) {
    const auto raid = dir.makeDir("RAID");
    auto first = startCopying(Copier::rsync, raid, dir / "rsync.pid");
    std::map<std::string, std::string> cardBefore;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        if (entry.is_regular_file()) cardBefore[entry.path().string()] = xxhsum(entry.path());
    const auto holder = fmt::format("another run is writing to this destination: PID {} (user ", first.pid());
    for (const auto& mode : everyMode) {
        SCOPED_TRACE(mode.name());
        configure(1, card.string(), {raid}, mode.copier, false, [&](SyncSettings& s) { mode.apply(s); });
        const auto state = runToEnd(1)[0];
        const auto* failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_TRUE(failed->reason.starts_with(holder)) << failed->reason;
        EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
    }
    // The first copy's partial file was never taken for a leftover.
    EXPECT_FALSE(logHas("a partial file an earlier copy left behind"));
    EXPECT_TRUE(logHas(" is being written by another run (PID " + std::to_string(first.pid()) +
                       " (user "));
    ASSERT_TRUE(first.sendSignal(SIGTERM));
    ASSERT_TRUE(first.waitFor(30s)) << "the first application did not end";

    configure(1, card.string(), {raid}, Copier::rsync);
    const auto state = runToEnd(1)[0];
    ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
    expectSealed(raid / "CARD", card);
    std::map<std::string, std::string> cardAfter;
    for (const auto& entry : fs::recursive_directory_iterator(card))
        if (entry.is_regular_file()) cardAfter[entry.path().string()] = xxhsum(entry.path());
    EXPECT_EQ(cardAfter, cardBefore) << "the card was written to";
}

TEST_F(QuittingApplicationTest, ACrashOfTheApplicationTakesItsCopyProgramDown) {
    writeRandom(card / "CLIPS" / "BIG.mov", 3'000'000, 8);
    const auto raid = dir.makeDir("RAID");
    auto helper = startCopying(Copier::rsync, raid, dir / "rsync.pid");
    ASSERT_FALSE(processesNaming(raid.string()).empty());
    ASSERT_TRUE(helper.sendSignal(SIGKILL));
    ASSERT_TRUE(helper.waitFor(10s));
    EXPECT_TRUE(spinUntil([&] { return processesNaming(raid.string()).empty(); }, 10000))
        << "a copy program outlived the application";
}

/// A source disturbed under a running copy: every copier must end the
/// destination failed, without a seal.
class SourceDisturbanceTest : public SyncRunEndToEndTest {
protected:
    /// Runs slot 1 from `source` to a fresh folder with `copier`; `disturb`
    /// runs once, while the copy goes (inline, rsync) or just after the
    /// program ended and before its copy is judged (cp).
    State runDisturbed(Copier copier, const fs::path& source, const fs::path& raid, std::function<void()> disturb,
                       std::function<void(SyncSettings&)> tune = {}) {
        fs::create_directories(raid);
        const auto pidFile = raid.parent_path() / (raid.filename().string() + ".pid");
        auto slow = *rsync;
        slow.url = slowRsync(pidFile, 1000);
        model->setRsyncResolver([slow](const SyncSettings&) { return slow; });
        configure(1, source.string(), {raid}, copier, false, [&](SyncSettings& s) {
            if (tune) tune(s);
        });
        std::atomic<bool> done = false;
        const auto once = [&] {
            if (!done.exchange(true) && disturb) disturb();
        };
        std::optional<FileReads> reads;
        std::jthread watcher;
        if (copier == Copier::native) {
            model->setCopyEndedHook([&](int, std::size_t) { once(); });
        } else if (copier == Copier::rsync) {
            QObject::connect(model.get(), &SyncViewModel::slotStatesChanged, model.get(), [&](int slot) {
                if (slot == 1 && model->slotStates()[0][0].is<State::Copying>()) once();
            });
        } else if (disturb) {
            // The inline copy, once it reads its first file: the kernel tells
            // of that at once, where the page hears of copied files only as
            // each batch of them reaches the drive, maybe after the last.
            reads.emplace(source / "MANY");
            EXPECT_TRUE(reads->watching()) << std::strerror(errno);
            watcher = std::jthread([&reads, &once](std::stop_token stop) {
                if (reads->awaitRead(stop)) once();
            });
        }
        const auto states = runToEnd(1);
        if (watcher.joinable()) {
            watcher.request_stop();
            watcher.join();
        }
        QObject::disconnect(model.get(), &SyncViewModel::slotStatesChanged, nullptr, nullptr);
        model->setCopyEndedHook({});
        model->setRsyncResolver([this](const SyncSettings&) { return rsync; });
        // Without a disturbance of its own the caller changes the source by
        // other means and checks the outcome itself.
        if (disturb) { EXPECT_TRUE(done) << "the source was never disturbed"; }
        return states[0];
    }

    /// rsync is slowed down, so its card is smaller.
    static int filesFor(Copier copier) { return copier == Copier::rsync ? 30 : 300; }

    void fillCard(const fs::path& at, int files) {
        for (int i = 0; i < files; ++i) writeRandom(at / "MANY" / fmt::format("F{:03}.bin", i), 100'000, 300 + i);
    }
};

TEST_F(SourceDisturbanceTest, ACardRenamedMidCopyFailsItsDestination) {
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        SCOPED_TRACE(copierName(copier));
        const auto base = dir / copierName(copier);
        const auto source = base / "A001";
        fillCard(source, filesFor(copier));
        const auto raid = base / "RAID";
        const auto state = runDisturbed(copier, source, raid, [&] { fs::rename(source, base / "A001-moved"); });
        const auto* failed = state.get<State::Failed>();
        ASSERT_TRUE(failed) << state.pillText();
        EXPECT_FALSE(fs::exists(raid / "A001" / "ascmhl"));
        EXPECT_TRUE(processesNaming(base.string()).empty());
        if (copier == Copier::inlineCopy) {
            EXPECT_EQ(failed->reason, "Could not read " + source.string() +
                                          ": the source folder was moved, renamed or unmounted during the copy");
        }
    }
    EXPECT_EQ(model->slotLastRunConclusion(1)->kind, SyncWatchRunConclusion::Kind::failed);
}

TEST_F(SourceDisturbanceTest, ACardUnmountedMidCopyFailsItsDestination) {
    for (const auto copier : {Copier::rsync, Copier::native, Copier::inlineCopy}) {
        SCOPED_TRACE(copierName(copier));
        const auto base = dir / copierName(copier);
        const auto mount = base / "CARD";
        fs::create_directories(mount);
        if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64m") != 0)
            GTEST_SKIP() << "cannot mount a file system for the card here (" << std::strerror(errno) << ")";
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{mount};
        fillCard(mount, filesFor(copier));
        const auto raid = base / "RAID";
        const auto state = runDisturbed(copier, mount, raid, [&] { ::umount2(mount.c_str(), MNT_DETACH); });
        ASSERT_TRUE(state.is<State::Failed>()) << state.pillText();
        EXPECT_FALSE(fs::exists(raid / "CARD" / "ascmhl"));
        EXPECT_TRUE(processesNaming(base.string()).empty());
    }
}

TEST_F(SourceDisturbanceTest, AFileThatChangesWhileCopiedFailsItsDestination) {
    struct Case {
        Copier copier;
        SyncVerification verification;
        bool seal;
    };
    const Case cases[] = {
        {Copier::inlineCopy, SyncVerification::inline_, true},  {Copier::inlineCopy, SyncVerification::inline_, false},
        {Copier::rsync, SyncVerification::quick, true},         {Copier::rsync, SyncVerification::quick, false},
        {Copier::rsync, SyncVerification::full, true},          {Copier::rsync, SyncVerification::full, false},
        {Copier::native, SyncVerification::quick, true},        {Copier::native, SyncVerification::quick, false},
    };
    for (const auto& c : cases) {
        for (const bool grows : {true, false}) {
            const auto name = fmt::format("{}-{}-{}-{}", copierName(c.copier), toString(c.verification),
                                          c.seal ? "sealed" : "unsealed", grows ? "grow" : "shrink");
            SCOPED_TRACE(name);
            // The inline copy is changed under it once it has begun to read
            // the clip; on a loaded machine the change can still come after
            // the copy read it all, and a change after the copy is a later
            // change, not this case. Such a run proves nothing and is made
            // again.
            constexpr int attempts = 8;
            for (int attempt = 1;; ++attempt) {
                const auto base = dir / fmt::format("{}-{}", name, attempt);
                const auto source = base / "A001";
                fillCard(source, 20);
                // After the other files, so that the copy is under way; large
                // enough that the inline copier is still reading it when the
                // writer appends again (rsync, slowed down, gets less).
                const auto clip = source / "MANY" / "Z001C007.mov";
                writeRandom(clip, c.copier == Copier::rsync ? 1 << 20 : 16 << 20, 9);
                const auto original = test::readText(clip);
                const auto change = [clip, grows] {
                    if (grows)
                        std::ofstream(clip, std::ios::app | std::ios::binary) << std::string(4096, 'x');
                    else
                        fs::resize_file(clip, 1000);
                };
                // cp's change comes after it read the clip, before its copy is
                // judged; rsync's once it copies, before it reaches the clip.
                // The inline copy's comes at its first read of the clip, which
                // the kernel tells at once, where looking for it could miss a
                // copy that reads the whole clip between looks.
                std::optional<FileReads> reads;
                std::jthread watcher;
                if (c.copier == Copier::inlineCopy) {
                    reads.emplace(clip);
                    ASSERT_TRUE(reads->watching()) << std::strerror(errno);
                    watcher = std::jthread([&reads, change](std::stop_token stop) {
                        if (reads->awaitRead(stop)) change();
                    });
                }
                const auto raid = base / "RAID";
                const auto state = runDisturbed(
                    c.copier, source, raid, c.copier == Copier::inlineCopy ? nullptr : std::function<void()>(change),
                    [&c](SyncSettings& s) {
                        s.setVerification(c.verification);
                        s.sealDestinationsEnabled = c.seal;
                    });
                if (watcher.joinable()) {
                    watcher.request_stop();
                    watcher.join();
                }
                if (c.copier == Copier::inlineCopy && !state.is<State::Failed>()) {
                    // A copy that ends well must hold the clip as it was before
                    // the change or as it is after it: the change then came
                    // before the copy began to read or after it had read it all.
                    const auto copy = test::readText(raid / "A001" / "MANY" / "Z001C007.mov");
                    ASSERT_TRUE(copy == original || copy == test::readText(clip))
                        << "a copy that ended well (" << state.pillText()
                        << ") holds neither the clip's old content nor its new";
                    ASSERT_LT(attempt, attempts) << "the change never came while the copy read the clip";
                    continue;
                }
                const auto* failed = state.get<State::Failed>();
                ASSERT_TRUE(failed) << state.pillText();
                // Named, with what became of it.
                EXPECT_NE(failed->reason.find("Z001C007.mov"), std::string::npos) << failed->reason;
                EXPECT_NE(failed->reason.find("changed while it was copied"), std::string::npos) << failed->reason;
                EXPECT_FALSE(fs::exists(raid / "A001" / "ascmhl"));
                break;
            }
        }
    }
    EXPECT_TRUE(logHas("error|Slot 1\u00B7Dest 1: Copy not trusted \u2014 MANY/Z001C007.mov changed while it "
                       "was copied"));
}


/// What a run may claim, whatever its destination held before and whenever
/// the card changes under it: it refuses before writing anything, fails
/// naming what went wrong, or ends with the destination holding the card as
/// the card is at the run's end. No file that was on the destination before
/// is ever lost.
class RunClaimTest : public SyncRunEndToEndTest {
protected:
    /// What the card folder of the destination holds before the run.
    enum class Before {
        nothing,
        earlierCopy,
        earlierSealedCopy,
        interruptedCopy,
        anotherCardsFiles,
        anotherCardsFilesInOtherCase,
        aFolderWhereTheCardHasAFile,
        anotherCardsHistory,
        /// Another card of the camera, in a folder of the same name,
        /// offloaded there by a run of the same mode: its own clips, and a
        /// sidecar byte for byte this card's, or nothing this card has.
        anotherCardsOffloadSharingOneFile,
        anotherCardsOffloadSharingNone,
        extraFiles,
        /// A copy by a sealing run of the same copier whose application
        /// was killed (a crash, a power cut) once its seal's history folder
        /// was there, once its manifest was written under a temporary name,
        /// once that was in place, once its chain listed it, once the seal
        /// had ended, and just before the run's word.
        killedWithItsHistoryFolder,
        killedWithItsManifestWritten,
        killedWithItsManifestInPlace,
        killedWithItsChainWritten,
        killedOnceSealed,
        killedBeforeItsWord,
        /// An earlier sealed copy of the card, and a run into it killed just
        /// before its word.
        killedOverAnEarlierSealedCopy
    };
    static constexpr Before everyBefore[] = {Before::nothing,
                                             Before::earlierCopy,
                                             Before::earlierSealedCopy,
                                             Before::interruptedCopy,
                                             Before::anotherCardsFiles,
                                             Before::anotherCardsFilesInOtherCase,
                                             Before::aFolderWhereTheCardHasAFile,
                                             Before::anotherCardsHistory,
                                             Before::anotherCardsOffloadSharingOneFile,
                                             Before::anotherCardsOffloadSharingNone,
                                             Before::extraFiles};
    /// When a card file changes under the run, and how.
    enum class When {
        never,
        beforeTheCopy,
        duringTheCopy,
        afterItWasCompared,
        duringTheSeal,
        afterTheGeneration,
        afterTheLastLook
    };
    enum class How { atomicSave, grows };

    static std::string name(Before before) {
        switch (before) {
        case Before::nothing: return "nothing";
        case Before::earlierCopy: return "an earlier copy";
        case Before::earlierSealedCopy: return "an earlier copy as a sealing run left it";
        case Before::interruptedCopy: return "an interrupted copy";
        case Before::anotherCardsFiles: return "another card's files";
        case Before::anotherCardsFilesInOtherCase: return "another card's files under names differing in case";
        case Before::aFolderWhereTheCardHasAFile: return "a folder where the card has a file";
        case Before::anotherCardsHistory: return "the history of a card moved away";
        case Before::anotherCardsOffloadSharingOneFile:
            return "another card's offload of a folder of the same name, sharing one identical file";
        case Before::anotherCardsOffloadSharingNone:
            return "another card's offload of a folder of the same name, sharing no file";
        case Before::extraFiles: return "extra files";
        case Before::killedWithItsHistoryFolder: return "a copy whose run was killed once its seal's folder was there";
        case Before::killedWithItsManifestWritten: return "a copy whose run was killed once its manifest was written";
        case Before::killedWithItsManifestInPlace: return "a copy whose run was killed once its manifest was in place";
        case Before::killedWithItsChainWritten: return "a copy whose run was killed once its chain was written";
        case Before::killedOnceSealed: return "a copy whose run was killed once it was sealed";
        case Before::killedBeforeItsWord: return "a copy whose run was killed just before its word";
        case Before::killedOverAnEarlierSealedCopy:
            return "an earlier sealed copy whose next run was killed just before its word";
        }
        return {};
    }
    /// When the application was killed in the run that left what `before`
    /// says (as the helper takes it); nothing for the others.
    static std::optional<std::string> killedAt(Before before) {
        switch (before) {
        case Before::killedWithItsHistoryFolder: return "step-0";
        case Before::killedWithItsManifestWritten: return "step-1";
        case Before::killedWithItsManifestInPlace: return "step-2";
        case Before::killedWithItsChainWritten: return "step-3";
        case Before::killedOnceSealed: return "sealed";
        case Before::killedBeforeItsWord:
        case Before::killedOverAnEarlierSealedCopy: return "last-look";
        default: return std::nullopt;
        }
    }
    /// The generations a history of the card holds before the run that
    /// count: one of a run that never ended is none of them.
    static int generationsBefore(Before before) {
        return before == Before::earlierSealedCopy || before == Before::killedOverAnEarlierSealedCopy ? 1 : 0;
    }
    static std::string name(When when) {
        switch (when) {
        case When::never: return "never";
        case When::beforeTheCopy: return "before the copy";
        case When::duringTheCopy: return "during the copy";
        case When::afterItWasCompared: return "after it was compared";
        case When::duringTheSeal: return "during the seal";
        case When::afterTheGeneration: return "after the generation was written";
        case When::afterTheLastLook: return "after the run's last look at it";
        }
        return {};
    }

    /// The card, and the same card whose changing file is longer than the
    /// inline copier's chunk, so that a change can come while it is read.
    fs::path templateCard;
    fs::path longTemplateCard;
    /// The file that changes: last in the card's order.
    const fs::path changing = fs::path("Clips") / "Z_LAST.mov";
    std::int64_t bytesBeforeChanging = 0;

    void SetUp() override {
        SyncRunEndToEndTest::SetUp();
        if (IsSkipped()) return;
        for (const bool longer : {false, true}) {
            const auto at = dir / (longer ? "long" : "short") / "A001";
            writeRandom(at / "CARD.xml", 300, 11);
            writeRandom(at / "Clips" / "A001C001.mov", 200'000, 12);
            writeRandom(at / "Clips" / "A001C002.mov", 50'000, 13);
            writeRandom(at / changing, longer ? (4 << 20) + 100'000 : 100'000, 14);
            (longer ? longTemplateCard : templateCard) = at;
        }
        bytesBeforeChanging = 300 + 200'000 + 50'000;
    }

    /// Each regular file by its bytes, each link by its target: what a copy
    /// must deliver. The run's own history and log are no part of it.
    static std::map<std::string, std::string> contents(const fs::path& root) {
        std::map<std::string, std::string> tree;
        if (!fs::exists(root)) return tree;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            const auto relative = it->path().lexically_relative(root).generic_string();
            if (relative == "ascmhl" || relative == "rsync_log.txt") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_symlink()) tree[relative] = "link to " + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file()) tree[relative] = test::readText(it->path());
        }
        return tree;
    }

    /// Every entry, each file with its bytes and time, the history and the
    /// destination's log included: what "nothing was written" leaves as it
    /// was.
    static std::map<std::string, std::string> everything(const fs::path& root) {
        std::map<std::string, std::string> tree;
        if (!fs::exists(root)) return tree;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto relative = entry.path().lexically_relative(root).generic_string();
            if (entry.is_symlink()) tree[relative] = "link to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_directory()) tree[relative] = "folder";
            else
                tree[relative] = fmt::format("{}@{}", test::readText(entry.path()),
                                             fs::last_write_time(entry.path()).time_since_epoch().count());
        }
        return tree;
    }

    static void copyAll(const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        // Owners and modes are not what exFAT keeps; times are.
        const auto done = runChild({"/bin/cp", {"-R", "--preserve=timestamps", "--", from.string(), to.string()}});
        ASSERT_TRUE(done.exit.succeeded()) << done.standardError;
    }

    /// `source` as a run of the inline copier left it, made once.
    fs::path sealedCopyOf(const fs::path& source) {
        auto& copy = m_sealed[source];
        if (copy.empty()) {
            const auto raid = dir / "sealed" / std::to_string(m_sealed.size());
            fs::create_directories(raid);
            configure(1, source.string(), {raid}, Copier::inlineCopy, false);
            const auto state = runToEnd(1)[0];
            EXPECT_TRUE(state.is<State::Completed>()) << state.pillText();
            copy = raid / source.filename();
        }
        return copy;
    }

    /// `source` as a sealing run of `mode`'s copier left it when its
    /// application was killed at `when`, made once, in a folder that held
    /// `over` before or nothing; the manifests it had written by then.
    std::pair<fs::path, std::vector<std::string>> killedCopyOf(const fs::path& source, const Mode& mode,
                                                               const std::string& when, const fs::path& over = {}) {
        const auto key = fmt::format("{}-{}-{}{}", copierName(mode.copier), toString(mode.verification), when,
                                     over.empty() ? "" : "-over");
        auto& made = m_killed[{source, key}];
        if (made.first.empty()) {
            const auto raid = dir / "killed" / key;
            made.first = raid / source.filename();
            std::set<std::string> earlier;
            if (!over.empty()) {
                copyAll(over, made.first);
                for (const auto& entry : fs::directory_iterator(made.first / "ascmhl"))
                    earlier.insert(test::readText(entry.path()));
            }
            runKilled(source, mode, when, {raid});
            if (fs::exists(made.first / "ascmhl"))
                for (const auto& entry : fs::directory_iterator(made.first / "ascmhl"))
                    if (entry.path().extension() == ".mhl" && !earlier.count(test::readText(entry.path())))
                        made.second.push_back(test::readText(entry.path()));
            // The kill came where asked: after the manifest was in place, it
            // is there.
            EXPECT_EQ(made.second.size(), when == "step-0" || when == "step-1" ? 0u : 1u) << when;
        }
        return made;
    }

    /// A copy of a killed run's destination as the kill left it in that
    /// very folder: a note proves it is the run's own for its folder only,
    /// and the copy's is written again for the copy. A copy left as it is
    /// sets nothing aside (a copy of a destination is no run of its own).
    static void killedHere(const fs::path& target) {
        for (const auto& note : notesIn(target)) {
            std::string manifest, c4;
            std::istringstream lines(test::readText(note));
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("manifest ")) manifest = line.substr(9);
                if (line.starts_with("c4 ")) c4 = line.substr(3);
            }
            ASSERT_FALSE(manifest.empty() || c4.empty()) << note;
            fs::remove(note);
            MHLGenerationSetAside::notePending(target / "ascmhl", manifest, c4);
        }
    }

    /// Runs `mode` from `source` into `destinations`, one after the other,
    /// in an application process killed (a crash, a power cut) at `when` of
    /// its last destination's run.
    void runKilled(const fs::path& source, const Mode& mode, const std::string& when,
                   const std::vector<fs::path>& destinations) {
        for (const auto& destination : destinations) fs::create_directories(destination);
        ChildSpec spec{REELKIT_SYNC_QUIT_HELPER, {copierName(mode.copier), source.string(), destinations.front().string(),
                                                  (dir / "killed").string(), "--kill-at=" + when}};
        if (mode.verification == SyncVerification::full) spec.arguments.push_back("--full");
        for (std::size_t i = 1; i < destinations.size(); ++i) spec.arguments.push_back("--also=" + destinations[i].string());
        spec.environment = ChildSpec::environmentWith({{"QT_QPA_PLATFORM", "offscreen"}});
        const auto done = runChild(spec);
        EXPECT_EQ(done.exit, (ProcessExit{ProcessExit::Kind::signalled, SIGKILL}))
            << "the application was not killed at " << when << ": " << done.standardOutput << done.standardError;
    }

    /// After a run that followed one killed after its generation was
    /// written: every manifest of the killed run (`killed`, by bytes) is set
    /// aside, none is read as a generation nor lost, no note of it is left,
    /// and the history holds only generations its chain lists that the
    /// schemas accept.
    static void expectKilledRunSetAside(const fs::path& target, const std::vector<std::string>& killed) {
        const auto ascmhl = target / "ascmhl";
        std::vector<std::string> read, aside;
        if (fs::exists(ascmhl))
            for (const auto& entry : fs::directory_iterator(ascmhl)) {
                const auto name = entry.path().filename().string();
                EXPECT_FALSE(MHLGenerationSetAside::isNoteName(name)) << "a note of the killed run is left";
                if (name.ends_with(".mhl")) {
                    read.push_back(test::readText(entry.path()));
                    test::expectValid(entry.path(), "ASCMHL.xsd");
                }
            }
        for (const auto& path : MHLGenerationSetAside::setAsideManifests(target)) aside.push_back(test::readText(path));
        for (const auto& manifest : killed) {
            EXPECT_EQ(std::count(read.begin(), read.end(), manifest), 0) << "the killed run's generation is read";
            EXPECT_EQ(std::count(aside.begin(), aside.end(), manifest), 1) << "the killed run's generation is lost";
        }
        if (read.empty()) return;
        test::expectValid(ascmhl / "ascmhl_chain.xml", "ASCMHLDirectory.xsd");
        const auto found = MHLHistoryDiscovery::discover(target);
        ASSERT_EQ(found.histories.size(), 1u);
        EXPECT_EQ(found.histories[0].chain.size(), read.size()) << "a generation its chain does not list";
        for (const auto& scope : MHLVerifyEngine::verify(target).scopes) EXPECT_TRUE(scope.isClean()) << scope.scopeURL;
    }

    /// `cardTemplate`: what `card` was copied from, times kept.
    void prepare(const Mode& mode, Before before, const fs::path& card, const fs::path& cardTemplate,
                 const fs::path& target) {
        const auto copyCard = [&] { copyAll(card, target); };
        const auto put = [](const fs::path& file, const std::string& bytes, std::int64_t seconds) {
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
            fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                          std::chrono::sys_seconds(std::chrono::seconds(seconds))));
        };
        switch (before) {
        case Before::nothing: break;
        case Before::earlierCopy: copyCard(); break;
        case Before::interruptedCopy: {
            copyCard();
            // cp killed in the middle of the clip: half of it, under its own
            // name, without the card's time; the clip after it never came.
            const auto clip = test::readText(card / changing);
            put(target / changing, clip.substr(0, clip.size() / 2), 1'600'000'000);
            fs::remove(target / "Clips" / "A001C002.mov");
            // What a killed inline copy and a killed rsync leave.
            put(target / "Clips" / ".reelkit-3ffffe-0-0.partial", "partial", 1'600'000'000);
            put(target / "Clips" / ".A001C002.mov.Xy12Ab", "partial", 1'600'000'000);
            break;
        }
        case Before::anotherCardsFiles: {
            // The issue's shuttle drive: a formatted card's clip under the
            // same name, its sidecar of the same size and time, a note.
            put(target / "Clips" / "A001C001.mov", std::string(1000, 'o'), 1'577'872'800);
            auto sidecar = test::readText(card / "CARD.xml");
            std::reverse(sidecar.begin(), sidecar.end());
            put(target / "CARD.xml", sidecar,
                std::chrono::floor<std::chrono::seconds>(
                    fs::file_time_type::clock::to_sys(fs::last_write_time(card / "CARD.xml")))
                    .time_since_epoch()
                    .count());
            put(target / "extra.txt", "the DIT's note", 1'577'872'800);
            break;
        }
        case Before::anotherCardsFilesInOtherCase:
            // The same clip name in other case: one name on a drive blind to
            // case, a file the card does not have on one that tells them apart.
            put(target / "clips" / "a001c001.mov", std::string(1000, 'o'), 1'577'872'800);
            break;
        case Before::aFolderWhereTheCardHasAFile:
            put(target / "Clips" / "A001C001.mov" / "take.mov", std::string(1000, 'o'), 1'577'872'800);
            break;
        case Before::earlierSealedCopy: copyAll(sealedCopyOf(cardTemplate), target); break;
        case Before::anotherCardsHistory: {
            // Another card of the same name sealed there, its files then
            // moved away and its history left behind.
            const auto other = dir / "other" / card.filename();
            if (!fs::exists(other)) {
                writeRandom(other / "CARD.xml", 300, 21);
                writeRandom(other / "Clips" / "B001C001.mov", 30'000, 22);
            }
            copyAll(sealedCopyOf(other) / "ascmhl", target / "ascmhl");
            break;
        }
        case Before::anotherCardsOffloadSharingOneFile:
        case Before::anotherCardsOffloadSharingNone: {
            const auto other = card.parent_path() / "other" / card.filename();
            writeRandom(other / "Clips" / "B001C001.mov", 30'000, 22);
            writeRandom(other / "Clips" / "B001C002.mov", 20'000, 23);
            if (before == Before::anotherCardsOffloadSharingOneFile)
                ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", (card / "CARD.xml").string(), (other / "CARD.xml").string()}})
                                .exit.succeeded());
            else
                writeRandom(other / "CARD.xml", 300, 24);
            configure(1, other.string(), {target.parent_path()}, mode.copier, false,
                      [&](SyncSettings& s) { mode.apply(s); });
            const auto offloaded = runToEnd(1)[0];
            ASSERT_TRUE(offloaded.is<State::Completed>()) << offloaded.pillText();
            break;
        }
        case Before::extraFiles:
            copyCard();
            put(target / "extra.txt", "the DIT's note", 1'577'872'800);
            put(target / "Clips" / "notes.txt", "more notes", 1'577'872'800);
            break;
        case Before::killedWithItsHistoryFolder:
        case Before::killedWithItsManifestWritten:
        case Before::killedWithItsManifestInPlace:
        case Before::killedWithItsChainWritten:
        case Before::killedOnceSealed:
        case Before::killedBeforeItsWord:
        case Before::killedOverAnEarlierSealedCopy: {
            // The run the application was killed in seals; one of a mode
            // that does not seal is followed here by one that does.
            auto sealing = mode;
            sealing.seal = true;
            const auto& [killed, manifests] =
                killedCopyOf(cardTemplate, sealing, *killedAt(before),
                             before == Before::killedOverAnEarlierSealedCopy ? sealedCopyOf(cardTemplate) : fs::path());
            copyAll(killed, target);
            killedHere(target);
            m_killedManifests = manifests;
            break;
        }
        }
    }

    static void change(const fs::path& file, How how) {
        if (how == How::grows) {
            std::ofstream(file, std::ios::app | std::ios::binary) << std::string(100'000, 'g');
            return;
        }
        // An editor's atomic save: new bytes of the same size and time,
        // renamed over the file.
        const auto time = fs::last_write_time(file);
        auto bytes = test::readText(file);
        for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        const auto saved = file.parent_path() / ".saving";
        std::ofstream(saved, std::ios::binary) << bytes;
        fs::last_write_time(saved, time);
        fs::rename(saved, file);
    }

    struct Outcome {
        State state;
        bool changed = false;
    };

    /// Where a destination lies: the tests' own folder, or a drive of
    /// another file system.
    struct Drive {
        std::string name;
        fs::path root;
    };

    /// One run of `mode` from a fresh copy of the card to a destination on
    /// `drive` that holds what `before` says, the card changing as `when`
    /// and `how` say; checks what the run may claim.
    void runOne(const Mode& mode, Before before, When when, How how, const std::optional<Drive>& drive = {}) {
        const auto trace = fmt::format("{}{} · the destination held {} · a card file changed {}{}",
                                       drive ? drive->name + " · " : "", mode.name(), name(before), name(when),
                                       when == When::never ? "" : how == How::grows ? " (grew)" : " (atomic save)");
        SCOPED_TRACE(trace);
        const auto base = dir / fmt::format("run-{}", ++m_runs);
        const auto card = base / "A001";
        const auto raid = drive ? drive->root / fmt::format("run-{}", m_runs) : base / "RAID";
        const auto target = raid / "A001";
        fs::create_directories(base);
        const bool longer = mode.copier == Copier::inlineCopy && when == When::duringTheCopy;
        ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", (longer ? longTemplateCard : templateCard).string(), card.string()}})
                        .exit.succeeded());
        prepare(mode, before, card, longer ? longTemplateCard : templateCard, target);
        fs::create_directories(raid);
        const auto held = everything(raid);
        const auto heldFiles = contents(target);
        const auto cardAtStart = contents(card);

        std::atomic<bool> changed = false;
        const auto at = [&](SyncRunMoment moment, std::int64_t bytes) {
            const bool now = (when == When::beforeTheCopy && moment == SyncRunMoment::beforeCopy) ||
                             (when == When::duringTheCopy && moment == SyncRunMoment::copying &&
                              (mode.copier != Copier::inlineCopy || bytes > bytesBeforeChanging)) ||
                             (when == When::afterItWasCompared && moment == SyncRunMoment::copyEnded) ||
                             (when == When::duringTheSeal && moment == SyncRunMoment::sealing) ||
                             (when == When::afterTheGeneration && moment == SyncRunMoment::sealed) ||
                             (when == When::afterTheLastLook && moment == SyncRunMoment::lastLook);
            if (now && !changed.exchange(true)) change(card / changing, how);
        };
        model->setRunMomentHook([&](int, std::size_t, SyncRunMoment moment, std::int64_t bytes) { at(moment, bytes); });
        // The destination's own log on: a refusal writes nothing, not even there.
        configure(1, card.string(), {raid}, mode.copier, false, [&](SyncSettings& s) {
            mode.apply(s);
            s.loggingDestEnabled = true;
        });
        const auto state = runToEnd(1)[0];
        model->setRunMomentHook({});

        const auto* failed = state.get<State::Failed>();
        const auto* completed = state.get<State::Completed>();
        ASSERT_TRUE(failed || completed) << state.pillText();
        const bool refused = failed && (failed->reason.starts_with("the destination holds files that are not this card's") ||
                                        failed->reason.starts_with("the destination's history records files"));
        if (refused) {
            // Refused before anything was written: not a byte, not a time.
            EXPECT_EQ(everything(raid), held) << "a refused destination was written to";
            EXPECT_FALSE(changed) << "refused after the card changed";
        } else if (failed) {
            // Failed, naming the file that changed.
            EXPECT_TRUE(changed) << failed->reason;
            EXPECT_NE(failed->reason.find(changing.generic_string()), std::string::npos) << failed->reason;
        } else {
            // Done: the destination holds the card as it is now, and a seal
            // records it.
            EXPECT_EQ(contents(target), contents(card)) << state.pillText();
            if (mode.seals()) expectSealed(target, card, generationsBefore(before) + 1);
        }
        // Whatever the ending, nothing that was there is lost: a file is
        // still there as it was, or it was the start of this card's file.
        const auto after = contents(target);
        for (const auto& [relative, bytes] : heldFiles) {
            const auto now = after.find(relative);
            if (now != after.end() && now->second == bytes) continue;
            const auto original = cardAtStart.find(relative);
            const bool earlierCopy = original != cardAtStart.end() && original->second.starts_with(bytes);
            const bool runsOwn = relative.find(".partial") != std::string::npos || relative.ends_with(".Xy12Ab");
            EXPECT_TRUE(earlierCopy || runsOwn) << relative << " was on the destination and is lost";
        }
        if (killedAt(before) && !refused) expectKilledRunSetAside(target, m_killedManifests);
        m_outcomes[trace] = {state, changed};
        // A sealing run's generation records what it wrote: the next run
        // knows those files for its own.
        if (failed && mode.seals() && (when == When::afterTheGeneration || when == When::afterTheLastLook))
            runAgainAfterAFailure(mode, card, target, before, how);
    }

    /// The same mode run again once the card is still, after a run that
    /// failed when its generation was written: it finishes with the card,
    /// and the history holds nothing of the failed run but a generation set
    /// aside beside it, where no reader takes it for one.
    void runAgainAfterAFailure(const Mode& mode, const fs::path& card, const fs::path& target, Before before,
                               How how) {
        SCOPED_TRACE("run again");
        EXPECT_FALSE(MHLGenerationSetAside::setAsideManifests(target).empty())
            << "the failed run's generation is still in the history";
        const auto state = runToEnd(1)[0];
        if (mode.copier == Copier::rsync && mode.verification == SyncVerification::quick && how == How::atomicSave) {
            // rsync's quick check passes over a file of the card's size and
            // time: the copy it leaves is never taken for the card's.
            if (mode.seal) {
                const auto* failed = state.get<State::Failed>();
                ASSERT_TRUE(failed) << state.pillText();
                EXPECT_NE(failed->reason.find(changing.generic_string()), std::string::npos) << failed->reason;
            } else {
                ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
                EXPECT_FALSE(state.get<State::Completed>()->verified);
            }
            return;
        }
        const auto* completed = state.get<State::Completed>();
        ASSERT_TRUE(completed) << state.pillText();
        // A copy nothing compared with the card says so.
        if (completed->verified) EXPECT_EQ(contents(target), contents(card)) << state.pillText();
        if (mode.seals()) expectSealed(target, card, generationsBefore(before) + 1);
    }

    std::map<std::string, Outcome> m_outcomes;
    std::map<fs::path, fs::path> m_sealed;
    std::map<std::pair<fs::path, std::string>, std::pair<fs::path, std::vector<std::string>>> m_killed;
    /// The manifests the killed run of the last prepare() had written.
    std::vector<std::string> m_killedManifests;
    int m_runs = 0;
};

/// Every mode, on every kind of drive at hand, to a card folder holding
/// each thing it can hold before the run: another card's files, under the
/// card's names or in other case, a folder where the card has a file and
/// files the card does not have refuse the destination before anything is
/// written, and so does the history of another card whose files were moved
/// away, which no seal could record over; earlier and interrupted copies of
/// this card end as the card.
TEST_F(RunClaimTest, WhatTheDestinationHeldBeforeInEveryModeOnEveryDrive) {
    std::vector<Drive> drives{{"the tests' folder", dir.makeDir("LOCAL")}};
    std::string why;
    const auto exfat = ExfatDrive::make(dir.path(), why);
    if (exfat) drives.push_back({"exFAT through FUSE", exfat->root()});
    else std::cout << "no exFAT drive here: " << why << "\n";

    for (const auto& drive : drives)
        for (const auto& mode : everyMode)
            for (const auto before : everyBefore) runOne(mode, before, When::never, How::atomicSave, drive);
    for (const auto& [trace, outcome] : m_outcomes) {
        const bool refuses = trace.find("another card's") != std::string::npos ||
                             trace.find("a folder where") != std::string::npos ||
                             trace.find("a card moved away") != std::string::npos ||
                             trace.find("extra files") != std::string::npos;
        EXPECT_EQ(outcome.state.is<State::Failed>(), refuses) << trace << ": " << outcome.state.pillText();
    }
    // The issue's drive, as the log says it.
    EXPECT_TRUE(logHas("Clips/A001C001.mov (1000 bytes, modified 2020-01-01 10:00:00 UTC; the card's: 200000 bytes"));
    EXPECT_TRUE(logHas("extra.txt (not on this card, and no offload of this card delivered it there)"));
    // Another card of the same folder name is never taken for this one, by a
    // file they share or by none: what it delivered is named as not this
    // card's, and whose it is.
    EXPECT_TRUE(logHas("already holds files that are not this card's: Clips/B001C001.mov, Clips/B001C002.mov (not on "
                       "this card; an offload of another card (drive "));
    EXPECT_TRUE(logHas("already holds an ASC MHL history (ascmhl) that records files neither this card nor the "
                       "folder has: Clips/B001C001.mov. Nothing was written"));
}

TEST_F(RunClaimTest, ACardFileThatChangesAtAnyMomentInEveryMode) {
    for (const auto& mode : everyMode)
        for (const auto when : {When::beforeTheCopy, When::duringTheCopy, When::afterItWasCompared, When::duringTheSeal,
                                When::afterTheGeneration, When::afterTheLastLook})
            for (const auto how : {How::atomicSave, How::grows}) runOne(mode, Before::nothing, when, how);
    for (const auto& [trace, outcome] : m_outcomes) {
        // A change after the copy read the file never ends in a completed run.
        const bool late = trace.find("during the copy") != std::string::npos ||
                          trace.find("after it was compared") != std::string::npos ||
                          trace.find("during the seal") != std::string::npos ||
                          trace.find("after the generation") != std::string::npos ||
                          trace.find("after the run's last look") != std::string::npos;
        if (late && outcome.changed) {
            EXPECT_TRUE(outcome.state.is<State::Failed>()) << trace << ": " << outcome.state.pillText();
        }
    }
    EXPECT_TRUE(logHas("Clips/Z_LAST.mov changed on the card after it was compared (it was replaced by another "
                       "file)"));
    EXPECT_TRUE(logHas(std::string(SyncDestination::wordTakenBackText)));
}

/// The two together: the same card run again to its earlier copy, or to
/// finish an interrupted one, while a card file changes. A change the run
/// saw after the card was listed never ends in a completed run.
TEST_F(RunClaimTest, AnEarlierOrInterruptedCopyRunAgainWhileTheCardChanges) {
    for (const auto& mode : everyMode)
        for (const auto before : {Before::earlierCopy, Before::interruptedCopy})
            for (const auto when : {When::duringTheCopy, When::afterItWasCompared, When::duringTheSeal})
                runOne(mode, before, when, How::atomicSave);
    for (const auto& [trace, outcome] : m_outcomes) {
        // Every copy ends, and the card changes then.
        if (trace.find("after it was compared") != std::string::npos) EXPECT_TRUE(outcome.changed) << trace;
        if (outcome.changed) EXPECT_TRUE(outcome.state.is<State::Failed>()) << trace << ": " << outcome.state.pillText();
    }
}

/// A destination where the application was killed, after its copy, at each
/// step of its seal's writing, once it was sealed and just before its word
/// (into a fresh folder, or over an earlier sealed copy), run again in every
/// mode after the restart: each run finishes with the card, sets aside what
/// the killed run had sealed (a generation of a run that never ended vouches
/// for nothing) and only that, and leaves a history that the schemas and
/// verification accept.
TEST_F(RunClaimTest, ARunKilledAtAnyStepOfItsSealOrBeforeItsWordIsFinishedByTheNextRunInEveryMode) {
    for (const auto& mode : everyMode)
        for (const auto before : {Before::killedWithItsHistoryFolder, Before::killedWithItsManifestWritten,
                                  Before::killedWithItsManifestInPlace, Before::killedWithItsChainWritten,
                                  Before::killedOnceSealed, Before::killedBeforeItsWord,
                                  Before::killedOverAnEarlierSealedCopy})
            runOne(mode, before, When::never, How::atomicSave);
    for (const auto& [trace, outcome] : m_outcomes)
        EXPECT_TRUE(outcome.state.is<State::Completed>()) << trace << ": " << outcome.state.pillText();
    EXPECT_TRUE(logHas("warning|Slot 1\u00B7Dest 1: A generation written by an earlier run that never ended (the "
                       "application stopped during it, or the run failed) is set aside as "));
}

/// One run to two destinations, the application killed just before the
/// second one's word: the first had ended well and keeps its generation,
/// which the next run builds on; only the second's is set aside. Each
/// destination's history is its own.
TEST_F(RunClaimTest, AKillInOneDestinationSetsAsideOnlyTheGenerationOfThatDestination) {
    const auto base = dir / "two";
    const auto card = base / "A001";
    fs::create_directories(base);
    ASSERT_TRUE(runChild({"/bin/cp", {"-a", "--", templateCard.string(), card.string()}}).exit.succeeded());
    const auto first = base / "RAID1";
    const auto second = base / "RAID2";
    runKilled(card, everyMode[0], "last-look", {first, second});
    const auto manifests = [](const fs::path& target) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(target / "ascmhl"))
            if (entry.path().extension() == ".mhl") found.push_back(test::readText(entry.path()));
        return found;
    };
    const auto ended = manifests(first / "A001");
    const auto killed = manifests(second / "A001");
    ASSERT_EQ(ended.size(), 1u);
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_TRUE(notesIn(first / "A001").empty());

    configure(1, card.string(), {first, second}, Copier::inlineCopy);
    const auto states = runToEnd(1);
    for (const auto& state : states) EXPECT_TRUE(state.is<State::Completed>()) << state.pillText();
    expectSealed(first / "A001", card, 2);
    const auto now = manifests(first / "A001");
    EXPECT_EQ(std::count(now.begin(), now.end(), ended.front()), 1) << "the generation of a run that ended is gone";
    expectSealed(second / "A001", card, 1);
    expectKilledRunSetAside(second / "A001", killed);
}

} // namespace
} // namespace reelkit
