#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "WatchTestDoubles.h"
#include "platform/FileDescriptor.h"
#include "support/TempDir.h"
#include "support/TestMount.h"
#include "watch/InotifyFolderWatcher.h"
#include "watch/MountMonitor.h"
#include "watch/WatchFolderEngine.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using Engine = WatchFolderEngine;
using Kind = Engine::LogEntry::Kind;
using Outcome = Engine::FileOutcome;
using test::FakeMountMonitor;
using test::FakeWatcher;
using test::ManualWatchScheduler;
using test::TempDir;
using test::TestMount;

/// The filter a client that watches for pictures gives the engine.
bool isPicture(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".jpg" || extension == ".png" || extension == ".tif";
}

class WatchEngineTest : public ::testing::Test {
protected:
    struct Call {
        std::vector<std::filesystem::path> files;
        std::stop_token stop;
        Engine::Completion complete;
    };

    TempDir dir;
    std::filesystem::path folder = dir.makeDir("in");
    std::filesystem::path data = dir / "data";
    std::shared_ptr<ManualWatchScheduler> scheduler = std::make_shared<ManualWatchScheduler>();
    std::shared_ptr<FakeWatcher::State> watchers = std::make_shared<FakeWatcher::State>();
    std::shared_ptr<FakeMountMonitor::State> mounts = std::make_shared<FakeMountMonitor::State>();
    /// What paths lead to, where the test says; the real look elsewhere.
    std::map<std::filesystem::path, Engine::FolderLook> looks;
    /// Files held open for writing, by path, with their writer.
    std::map<std::string, std::string> writers;
    Engine::TimePoint base = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
    std::vector<Call> calls;
    std::unique_ptr<Engine> engine = makeEngine();

    std::unique_ptr<Engine> makeEngine() {
        auto made = std::make_unique<Engine>(scheduler, data);
        made->setFileFilter(&isPicture);
        made->setKnownUnsupportedExtensions({"exr"});
        made->setClock([this] { return base + scheduler->now(); });
        // Most cases count ticks; the window's own length has cases of its own.
        made->setStabilityWindow(1s);
        made->setWatcherFactory(FakeWatcher::factory(watchers));
        made->setMountMonitorFactory(FakeMountMonitor::factory(mounts));
        made->setFolderProbe([this](const std::filesystem::path& path) {
            const auto look = looks.find(path);
            return look != looks.end() ? look->second : Engine::defaultFolderLook(path);
        });
        made->setWriterProbe([this](const std::filesystem::path&, const std::map<std::string, Engine::FileInfo>& files) {
            std::map<std::string, std::string> found;
            for (const auto& [path, writer] : writers)
                if (files.contains(path)) found.emplace(path, writer);
            return found;
        });
        made->setExportHandler([this](const auto& files, std::stop_token stop, auto complete) {
            calls.push_back({files, stop, std::move(complete)});
        });
        return made;
    }

    Engine::Config config(std::int64_t interval = 2, bool subfolders = false,
                          bool existing = false) {
        return {folder, subfolders, interval, existing};
    }

    std::filesystem::path write(const std::string& name, std::string_view content = "pixels") {
        return dir.write(std::filesystem::path("in") / name, content);
    }

    /// Lets time pass one second at a time, with everything it triggers.
    void pass(std::chrono::seconds time) {
        for (auto left = time; left > 0s; left -= 1s) {
            scheduler->advance(1s);
            scheduler->settle();
        }
    }

    /// A batch of folder events from the latest watcher.
    void emit(const std::vector<std::filesystem::path>& paths) {
        std::vector<std::string> texts;
        for (const auto& path : paths)
            texts.push_back(path.string());
        watchers->made.back().onChange(texts);
        scheduler->settle();
    }

    /// The kernel says the mounts changed.
    void mountsChanged() {
        ASSERT_TRUE(mounts->onChange);
        mounts->onChange();
        scheduler->settle();
    }

    void answer(std::size_t call, Engine::Outcomes outcomes) {
        calls.at(call).complete(std::move(outcomes));
        scheduler->settle();
    }

    std::vector<std::string> messages(std::size_t from = 0) const {
        std::vector<std::string> texts;
        for (std::size_t i = from; i < engine->log().size(); ++i)
            texts.push_back(engine->log()[i].message);
        return texts;
    }

    std::vector<std::string> names(const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> result;
        for (const auto& file : files)
            result.push_back(file.filename().string());
        return result;
    }
};

// MARK: states and log texts

TEST_F(WatchEngineTest, ANewEngineIsIdle) {
    EXPECT_EQ(engine->statusText(), "Idle");
    EXPECT_TRUE(engine->log().empty());
    EXPECT_FALSE(engine->lastError());
}

TEST_F(WatchEngineTest, AMissingFolderOrMonitorEndsInError) {
    engine->start({dir / "gone", false, 2, false});
    const std::string expected = "Watch folder unavailable: " + (dir / "gone").string();
    EXPECT_EQ(engine->status(), Engine::Status::error(expected));
    EXPECT_EQ(engine->statusText(), expected);
    EXPECT_EQ(engine->lastError(), expected);
    ASSERT_EQ(engine->log().size(), 1u);
    EXPECT_EQ(engine->log()[0].kind, Kind::failed);
    EXPECT_EQ(engine->log()[0].message, expected);

    // Stopping in error says nothing and keeps the error.
    engine->stop();
    EXPECT_EQ(engine->statusText(), "Idle");
    EXPECT_EQ(engine->lastError(), expected);
    EXPECT_EQ(engine->log().size(), 1u);

    watchers->startSucceeds = false;
    engine->start(config());
    EXPECT_EQ(engine->statusText(), "Could not start the folder monitor");
}

TEST_F(WatchEngineTest, StartQueuesExistingFilesThenWatches) {
    const struct {
        int files;
        std::vector<std::string> lines;
    } cases[] = {
        {3, {"Queued 3 existing files", "Watching " + folder.string()}},
        {1, {"Queued 1 existing file", "Watching " + folder.string()}},
        {0, {"Watching " + folder.string()}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (int i = 0; i < c.files; ++i)
            write(fmt::format("A00{}.jpg", i));
        write("notes.txt");
        engine->stop(); // nothing waiting is carried over to the next engine
        engine = makeEngine();
        engine->start(config(2, false, true));
        EXPECT_EQ(messages(), c.lines);
        EXPECT_EQ(engine->statusText(), "Watching");
        EXPECT_EQ(engine->pendingCount(), static_cast<std::size_t>(c.files));
    }
}

TEST_F(WatchEngineTest, StopAndRestartLogOnlyWhatTheUserDid) {
    engine->start(config());
    engine->start(config());
    EXPECT_EQ(messages(), (std::vector<std::string>{"Watching " + folder.string(),
                                                    "Watching " + folder.string()}));
    EXPECT_EQ(watchers->running, 1);
    engine->stop();
    engine->stop();
    EXPECT_EQ(messages(2), std::vector<std::string>{"Stopped watching"});
    EXPECT_EQ(watchers->running, 0);
    EXPECT_EQ(engine->statusText(), "Idle");
}

TEST_F(WatchEngineTest, TheLogKeepsTheNewestTwoHundredLines) {
    std::vector<Engine::LogEntry> sunk;
    engine->setLogSink([&](const Engine::LogEntry& entry) { sunk.push_back(entry); });
    for (int i = 0; i < 201; ++i)
        engine->append(Kind::info, fmt::format("line {}", i));
    EXPECT_EQ(engine->log().size(), 200u);
    EXPECT_EQ(engine->log().front().message, "line 1");
    EXPECT_EQ(engine->log().back().message, "line 200");
    EXPECT_EQ(sunk.size(), 201u);
    EXPECT_NE(sunk[0].id, sunk[1].id);
}

TEST_F(WatchEngineTest, ObserversHearOnlyRealChanges) {
    std::vector<Engine::Field> heard;
    const int id = engine->addObserver([&](Engine::Field field) { heard.push_back(field); });
    engine->stop(true);
    EXPECT_TRUE(heard.empty());
    engine->start(config());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), Engine::Field::status), 1);
    engine->removeObserver(id);
    engine->stop();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), Engine::Field::status), 1);
}

TEST_F(WatchEngineTest, UpdateConfigOnlyTouchesTheRunningFolder) {
    engine->updateConfig(config(30));
    EXPECT_FALSE(engine->config());
    engine->start(config());
    engine->updateConfig({dir / "other", false, 30, false});
    EXPECT_EQ(engine->config()->intervalSeconds, 2);
    engine->updateConfig(config(30, true));
    EXPECT_EQ(engine->config(), config(30, true));
    engine->stop();
    engine->updateConfig(config(60));
    EXPECT_EQ(engine->config()->intervalSeconds, 30);
}

TEST_F(WatchEngineTest, AFolderThatDisappearsIsWaitedForAndWatchedAgain) {
    write("before.jpg");
    engine->start(config());
    const auto waiting = Engine::Status::waiting(std::string(Engine::folderGoneText));
    const struct {
        const char* how;
        std::function<void()> lose;
    } cases[] = {
        // Noticed by the tick: the folder is not there.
        {"deleted", [&] { std::filesystem::rename(folder, dir / "away"); }},
        // Said by the watcher: its root went (an unmount leaves the path).
        {"unmounted", [&] {
             std::filesystem::rename(folder, dir / "away");
             std::filesystem::create_directories(folder);
             watchers->made.back().onRootLost();
             scheduler->settle();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.lose();
        pass(2s);
        EXPECT_EQ(engine->status(), waiting);
        EXPECT_EQ(engine->statusText(), Engine::folderGoneText);
        EXPECT_TRUE(engine->status().isActive());
        EXPECT_EQ(engine->lastError(), std::string(Engine::folderGoneText));
        EXPECT_EQ(engine->log().back().kind, Kind::failed);
        EXPECT_EQ(watchers->running, 0);
        // Whatever is at the path in the meantime is not the folder.
        pass(6s);
        EXPECT_EQ(engine->status(), waiting);

        // Back, with a file that arrived while it was away.
        std::filesystem::remove_all(folder);
        std::filesystem::rename(dir / "away", folder);
        const auto arrived = write(std::string(c.how) + ".jpg");
        pass(2s);
        EXPECT_EQ(engine->statusText(), "Watching");
        EXPECT_EQ(watchers->running, 1);
        EXPECT_FALSE(engine->lastError());
        EXPECT_EQ(messages(engine->log().size() - 2),
                  (std::vector<std::string>{
                      "Watch folder is back \u2014 watching " + folder.string(),
                      "Queued 1 file that arrived meanwhile"}));
        pass(4s);
        ASSERT_FALSE(calls.empty());
        // What was there before watching began is still not an arrival.
        EXPECT_EQ(calls.back().files, std::vector<std::filesystem::path>{arrived});
        answer(calls.size() - 1, {{arrived, Outcome::exported(arrived)}});
    }
    // A session in waiting ends like any other.
    std::filesystem::rename(folder, dir / "away");
    pass(2s);
    engine->stop();
    EXPECT_EQ(messages().back(), "Stopped watching");
    EXPECT_EQ(engine->statusText(), "Idle");
}

// MARK: what the watched path leads to

/// A folder at the watched path, as the folder probe reports it.
Engine::FolderLook folderAt(std::uint64_t device, std::uint64_t inode, std::string volume = {},
                            bool empty = false) {
    return {Engine::FolderIdentity{device, inode, std::move(volume)}, empty};
}

TEST_F(WatchEngineTest, WhatComesBackAtThePathIsWatchedOnlyWhenItIsTheWatchedFolder) {
    const auto cardA = folderAt(8, 1, "A1B2-C3D4");
    const auto bareMountPoint = folderAt(2049, 77, {}, true);
    const std::string gone(Engine::folderGoneText);
    const std::string other = Engine::otherFolderText(folder);
    const struct {
        const char* what;
        Engine::FolderLook back;
        bool resumes;
    } cases[] = {
        {"the same card in the same reader", cardA, true},
        {"the same card in another reader", folderAt(9, 1, "A1B2-C3D4"), true},
        {"the same device and inode where no UUID is known", folderAt(8, 1), true},
        {"another card in the same reader", folderAt(8, 1, "9F00-0001"), false},
        {"another device", folderAt(10, 1), false},
        {"another folder on the same device", folderAt(8, 5, "A1B2-C3D4"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine = makeEngine();
        calls.clear();
        write("A001.jpg");
        looks[folder] = cardA;
        engine->start(config(1));
        ASSERT_EQ(engine->statusText(), "Watching");

        // Unmounted: the watch says its root went, the bare mount point is left.
        looks[folder] = bareMountPoint;
        watchers->made.back().onRootLost();
        scheduler->settle();
        EXPECT_EQ(engine->statusText(), gone);
        EXPECT_EQ(watchers->running, 0);

        // Something is mounted there again, with a clip on it.
        looks[folder] = c.back;
        const auto clip = write("A002.jpg");
        mountsChanged();
        if (c.resumes) {
            EXPECT_EQ(engine->statusText(), "Watching");
            EXPECT_EQ(watchers->running, 1);
            pass(3s);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].files, std::vector<std::filesystem::path>{clip});
            answer(0, {{clip, Outcome::exported(clip)}});
        } else {
            // Never "Watching" over a card that is not backed up: the page
            // and /status show what is going on instead.
            EXPECT_EQ(engine->statusText(), other);
            EXPECT_EQ(engine->status().kind, Engine::Status::Kind::waiting);
            EXPECT_EQ(engine->lastError(), other);
            EXPECT_EQ(messages().back(), other);
            EXPECT_EQ(watchers->running, 0);
            EXPECT_TRUE(calls.empty());
            pass(5s);
            EXPECT_TRUE(calls.empty());
            // Told once, not at every tick.
            const auto lines = messages();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), other), 1);

            // The watched card itself comes back: watched again.
            looks[folder] = cardA;
            mountsChanged();
            EXPECT_EQ(engine->statusText(), "Watching");
            pass(3s);
            ASSERT_EQ(calls.size(), 1u);
            answer(0, {{clip, Outcome::exported(clip)}});
        }
        engine->stop();
        std::filesystem::remove(clip);
    }
}

TEST_F(WatchEngineTest, AnEmptyMountPointWatchedTakesTheDriveMountedOnIt) {
    const struct {
        const char* how;
        bool monitor;
    } cases[] = {
        {"the mount table says so", true},
        // Where the system does not signal mounts, the tick still notices.
        {"a tick notices", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        mounts->startSucceeds = c.monitor;
        engine = makeEngine();
        calls.clear();
        looks[folder] = folderAt(2049, 77, {}, true);
        engine->start(config(2));
        const auto madeBefore = watchers->made.size();
        EXPECT_EQ(engine->statusText(), "Watching");
        EXPECT_EQ(mounts->running, c.monitor ? 1 : 0);

        // The card goes in with its clips on it.
        const auto a = write("A001.jpg");
        const auto b = write("A002.jpg");
        looks[folder] = folderAt(8, 1, "A1B2-C3D4");
        if (c.monitor) mountsChanged();
        pass(2s);
        EXPECT_EQ(engine->statusText(), "Watching");
        EXPECT_EQ(watchers->made.size(), madeBefore + 1);
        EXPECT_EQ(watchers->running, 1);
        EXPECT_EQ(messages(1), (std::vector<std::string>{
                                   "Now watching the drive or folder at " + folder.string() +
                                       ", in place of the empty folder there",
                                   "Queued 2 files that arrived meanwhile"}));
        pass(4s);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].files, (std::vector<std::filesystem::path>{a, b}));
        answer(0, {{a, Outcome::exported(a)}, {b, Outcome::exported(b)}});

        // Taken: that card is now the folder watched, and another is not.
        looks[folder] = folderAt(8, 1, "9F00-0001");
        pass(2s);
        EXPECT_EQ(engine->statusText(), Engine::otherFolderText(folder));
        engine->stop();
        EXPECT_EQ(mounts->running, 0);
    }
    mounts->startSucceeds = true;

    // A watched folder that held files is no mount point awaiting a drive:
    // a drive mounted over it hides it, and is not taken for it.
    engine = makeEngine();
    write("A001.jpg");
    looks[folder] = folderAt(2049, 77);
    engine->start(config(2));
    looks[folder] = folderAt(8, 1, "A1B2-C3D4");
    mountsChanged();
    EXPECT_EQ(engine->statusText(), Engine::otherFolderText(folder));
    looks[folder] = folderAt(2049, 77);
    mountsChanged();
    EXPECT_EQ(engine->statusText(), "Watching");

    // Nor is an empty folder that something arrived in while watched.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    looks[folder] = folderAt(2049, 78, {}, true);
    engine->start(config(2));
    emit({write("B001.jpg")});
    looks[folder] = folderAt(8, 1, "A1B2-C3D4");
    mountsChanged();
    EXPECT_EQ(engine->statusText(), Engine::otherFolderText(folder));
}

TEST_F(WatchEngineTest, AFolderReplacedByALinkIsNotWatchedThroughTheLink) {
    // The real look: the path followed through the link leads elsewhere.
    write("A001.jpg");
    const auto elsewhere = dir.makeDir("elsewhere");
    dir.write("elsewhere/B001.jpg", "pixels");
    engine->start(config(1));
    std::filesystem::rename(folder, dir / "moved");
    watchers->made.back().onRootLost();
    scheduler->settle();
    pass(2s);
    EXPECT_EQ(engine->statusText(), Engine::folderGoneText);
    std::filesystem::create_directory_symlink(elsewhere, folder);
    pass(4s);
    EXPECT_EQ(engine->statusText(), Engine::otherFolderText(folder));
    EXPECT_TRUE(calls.empty());

    // A link to the watched folder itself leads to that folder.
    std::filesystem::remove(folder);
    std::filesystem::create_directory_symlink(dir / "moved", folder);
    const auto clip = write("A002.jpg");
    pass(1s);
    EXPECT_EQ(engine->statusText(), "Watching");
    pass(3s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].files, std::vector<std::filesystem::path>{clip});
}

TEST_F(WatchEngineTest, AWatchFollowsDrivesMountedAndUnmountedAtItsFolder) {
    // Two cards, each a memory file system of its own kept out of sight;
    // putting one in binds it onto the watched mount point.
    auto cardA = TestMount::memory(dir.makeDir("cardA"));
    if (!cardA.mounted())
        GTEST_SKIP() << "cannot mount a file system here (" << cardA.problem()
                     << "); the engine's table covers what comes back";
    auto cardB = TestMount::memory(dir.makeDir("cardB"));
    ASSERT_TRUE(cardB.mounted()) << cardB.problem();
    dir.write("cardA/A001.jpg", "pixels");
    dir.write("cardB/B001.jpg", "pixels");

    engine = makeEngine();
    engine->setWatcherFactory(InotifyFolderWatcher::factory());
    engine->setMountMonitorFactory(MountInfoMonitor::factory());
    engine->setFolderProbe(&Engine::defaultFolderLook);
    // Waits for what the kernel reports, with a deadline.
    const auto until = [&](auto done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            scheduler->settle();
            if (!done()) std::this_thread::sleep_for(10ms);
        }
        return done();
    };
    const auto status = [&] { return engine->statusText(); };

    // Started before the card is in: the empty mount point.
    engine->start(config(1));
    ASSERT_EQ(status(), "Watching");
    auto slot = TestMount::bind(cardA.at(), folder);
    ASSERT_TRUE(slot.mounted()) << slot.problem();
    ASSERT_TRUE(until([&] { return engine->pendingCount() == 1; })) << status();
    pass(3s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(names(calls[0].files), std::vector<std::string>{"A001.jpg"});
    answer(0, {{calls[0].files[0], Outcome::exported(calls[0].files[0])}});
    // And what arrives on it now is heard.
    const auto next = write("A002.jpg");
    ASSERT_TRUE(until([&] { return engine->pendingCount() == 1; }));
    pass(3s);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].files, std::vector<std::filesystem::path>{next});
    answer(1, {{next, Outcome::exported(next)}});

    // Out: the bare mount point is not the card.
    slot.unmount();
    ASSERT_TRUE(until([&] { return status() == Engine::folderGoneText; })) << status();

    // Another card in the same place is not backed up as this one.
    slot = TestMount::bind(cardB.at(), folder);
    ASSERT_TRUE(slot.mounted()) << slot.problem();
    ASSERT_TRUE(until([&] { return status() == Engine::otherFolderText(folder); })) << status();
    pass(3s);
    EXPECT_EQ(calls.size(), 2u);
    slot.unmount();

    // The first card back, with a clip taken while it was out.
    dir.write("cardA/A003.jpg", "pixels");
    slot = TestMount::bind(cardA.at(), folder);
    ASSERT_TRUE(slot.mounted()) << slot.problem();
    ASSERT_TRUE(until([&] { return status() == "Watching"; })) << status();
    pass(3s);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(names(calls[2].files), std::vector<std::string>{"A003.jpg"});
    answer(2, {});
    engine->stop();
}

// MARK: stability and batches

TEST_F(WatchEngineTest, AStableFileIsHandedOverAtTheSecondTick) {
    engine->start(config(2));
    const auto file = write("A001.jpg");
    emit({file});
    EXPECT_EQ(engine->log().back().kind, Kind::detected);
    EXPECT_EQ(engine->log().back().message, "A001.jpg");
    pass(2s);
    EXPECT_TRUE(calls.empty());
    pass(2s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].files, std::vector<std::filesystem::path>{file});
    EXPECT_EQ(engine->statusText(), "Processing 1 file");
    EXPECT_TRUE(engine->isBatchRunning());

    answer(0, {{file, Outcome::exported(dir / "out" / "A001_baked.jpg")}});
    EXPECT_EQ(engine->statusText(), "Watching");
    EXPECT_FALSE(engine->isBatchRunning());
    EXPECT_EQ(engine->processedThisSession(), 1);
    EXPECT_EQ(engine->lastExportDate(), base + scheduler->now());
    EXPECT_EQ(engine->log().back().kind, Kind::exported);
    EXPECT_EQ(engine->log().back().message, "A001.jpg \u2192 A001_baked.jpg");
}

TEST_F(WatchEngineTest, AGrowingOrEmptyFileWaits) {
    engine->start(config(1));
    const auto growing = write("A001.jpg", "a");
    const auto empty = write("A002.jpg", "");
    emit({growing, empty});
    for (int i = 0; i < 4; ++i) {
        write("A001.jpg", std::string(static_cast<std::size_t>(i + 2), 'a'));
        pass(1s);
    }
    EXPECT_TRUE(calls.empty());
    pass(2s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(names(calls[0].files), std::vector<std::string>{"A001.jpg"});
    EXPECT_EQ(engine->pendingCount(), 1u);
}

TEST_F(WatchEngineTest, FilesStableTogetherMakeOneBatchInPathOrder) {
    engine->start(config(2));
    const auto b = write("B.jpg");
    const auto a = write("A.jpg");
    emit({b, a});
    pass(4s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(names(calls[0].files), (std::vector<std::string>{"A.jpg", "B.jpg"}));
    EXPECT_EQ(engine->statusText(), "Processing 2 files");
}

TEST_F(WatchEngineTest, MissingResultsFailAndOnlyExportsReachTheLedger) {
    engine->start(config(2));
    const auto a = write("A001.jpg");
    const auto b = write("A002.jpg");
    emit({a, b});
    pass(4s);
    const std::size_t before = engine->log().size();
    answer(0, {{a, Outcome::exported(dir / "A001_baked.jpg")}});
    EXPECT_EQ(messages(before), (std::vector<std::string>{"A001.jpg \u2192 A001_baked.jpg",
                                                          "A002.jpg \u2014 no result returned"}));
    EXPECT_EQ(engine->log().back().kind, Kind::failed);
    EXPECT_EQ(engine->processedThisSession(), 1);
    EXPECT_FALSE(engine->lastError());

    const auto ledger = Engine::ledgerFactory(data, "DivodAzeri")(folder.string());
    EXPECT_EQ(ledger->entries().size(), 1u);
    EXPECT_EQ(ledger->entries()[0].record.path, a.string());
}

TEST_F(WatchEngineTest, AFailedFileIsNotOfferedAgainThisSession) {
    engine->start(config(2));
    const auto a = write("A001.jpg");
    emit({a});
    pass(4s);
    answer(0, {{a, Outcome::failed("LUT missing")}});
    EXPECT_EQ(engine->lastError(), "LUT missing");
    EXPECT_EQ(messages().back(), "A001.jpg \u2014 LUT missing");

    emit({a});
    pass(4s);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(messages().back(), "A001.jpg \u2014 failed earlier this session");

    // A changed file is another file.
    write("A001.jpg", "new pixels");
    emit({a});
    pass(4s);
    EXPECT_EQ(calls.size(), 2u);

    // So is the same file in a new session.
    answer(1, {{a, Outcome::failed("LUT missing")}});
    engine->start(config(2, false, true));
    pass(4s);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(WatchEngineTest, AFailedFileIsTakenAgainAtTheNextLaunchNotRememberedAsDone) {
    const struct {
        const char* what;
        Engine::Outcomes (*answer)(const std::filesystem::path&);
        bool quitCleanly;
    } cases[] = {
        {"failed, then the application quits",
         [](const std::filesystem::path& f) {
             return Engine::Outcomes{{f, Outcome::failed("copy not trusted: A001.jpg differs from the card")}};
         },
         true},
        {"no result, then the application is killed",
         [](const std::filesystem::path&) { return Engine::Outcomes{}; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine = makeEngine();
        calls.clear();
        engine->resetHistory(folder.string());
        engine->start(config(2));
        const auto a = write("A001.jpg");
        emit({a});
        pass(4s);
        ASSERT_EQ(calls.size(), 1u);
        answer(0, c.answer(a));
        EXPECT_TRUE(Engine::ledgerFactory(data, "DivodAzeri")(folder.string())->entries().empty());
        if (c.quitCleanly)
            engine->stopForQuit();
        else
            engine.reset();

        engine = makeEngine();
        calls.clear();
        engine->start(config(2));
        EXPECT_EQ(messages().front(), "Queued 1 file left unfinished by the last session");
        pass(4s);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].files, std::vector<std::filesystem::path>{a});
        answer(0, {{a, Outcome::exported(a)}});

        // Done now: nothing is left for the launch after.
        engine->stopForQuit();
        engine = makeEngine();
        engine->start(config(2));
        EXPECT_EQ(engine->pendingCount(), 0u);
        engine->stop();
    }

    // Stopped by the user: a failure is dropped with the session, as what waits is.
    engine->resetHistory(folder.string());
    engine->start(config(2));
    const auto b = write("B001.jpg");
    emit({b});
    pass(4s);
    answer(calls.size() - 1, {{b, Outcome::failed("LUT missing")}});
    engine->stop();
    engine = makeEngine();
    engine->start(config(2));
    EXPECT_EQ(engine->pendingCount(), 0u);
}

TEST_F(WatchEngineTest, DeferredFilesComeBackEverySecondTick) {
    engine->start(config(1));
    const auto a = write("A001.jpg");
    emit({a});
    pass(2s);
    ASSERT_EQ(calls.size(), 1u);
    answer(0, {{a, Outcome::deferred()}});
    EXPECT_EQ(messages().back(), "1 file deferred \u2014 will retry");
    EXPECT_EQ(engine->log().back().kind, Kind::info);
    pass(1s);
    EXPECT_EQ(calls.size(), 1u);
    pass(1s);
    ASSERT_EQ(calls.size(), 2u);
    answer(1, {{a, Outcome::deferred()}});
    EXPECT_EQ(messages().back(), "1 file deferred \u2014 will retry");
}

TEST_F(WatchEngineTest, ExportedFilesAreNeverOfferedAgainAfterARestart) {
    engine->start(config(2));
    const auto a = write("A001.jpg");
    emit({a});
    pass(4s);
    answer(0, {{a, Outcome::exported(dir / "A001_baked.jpg")}});

    // As after a relaunch: a new engine reading the same ledger file.
    engine = makeEngine();
    engine->start(config(2, false, true));
    pass(4s);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(messages().back(), "A001.jpg \u2014 already processed");
    EXPECT_EQ(engine->log().back().kind, Kind::skipped);

    engine->resetHistory(folder.string());
    EXPECT_EQ(messages().back(), "Processed history reset");
    emit({a});
    pass(4s);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(WatchEngineTest, WhatWaitedWhenTheApplicationEndedIsFinishedAfterARestart) {
    engine->start(config(2));
    const auto a = write("A001.jpg");
    const auto b = write("A002.jpg");
    emit({a, b});
    pass(4s);
    ASSERT_EQ(calls.size(), 1u);
    const auto c = write("A003.jpg");
    emit({c});
    // Ended with the batch under way and one file not yet stable: nothing
    // the engine does on its way out is counted on.
    engine.reset();
    calls.clear();

    // Relaunched without processing existing files, resumed in the background.
    engine = makeEngine();
    engine->startInBackground(config(2, false, false));
    scheduler->settle();
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Queued 3 files left unfinished by the last session",
                              "Watching " + folder.string()}));
    pass(4s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].files, (std::vector<std::filesystem::path>{a, b, c}));
    answer(0, {{a, Outcome::exported(a)}, {b, Outcome::exported(b)}, {c, Outcome::exported(c)}});

    // Finished: the next launch has nothing left over.
    engine = makeEngine();
    engine->start(config(2));
    EXPECT_EQ(messages(), std::vector<std::string>{"Watching " + folder.string()});

    // Stopped by the user: what waited is dropped with the session.
    emit({write("A004.jpg")});
    engine->stop();
    engine = makeEngine();
    engine->start(config(2));
    EXPECT_EQ(engine->pendingCount(), 0u);

    // Stopped because the application quits: it is kept.
    emit({write("A005.jpg")});
    engine->stopForQuit();
    engine = makeEngine();
    engine->start(config(2));
    EXPECT_EQ(messages().front(), "Queued 1 file left unfinished by the last session");
}

TEST_F(WatchEngineTest, AWriterThatPausesOrHoldsTheFileIsWaitedFor) {
    engine->setStabilityWindow(Engine::stabilityWindow);
    engine->start(config(1));
    const auto tif = write("A001.tif", "header");
    emit({tif});
    // Pauses shorter than the window between the parts of a large still.
    for (int part = 0; part < 3; ++part) {
        pass(3s);
        write("A001.tif", std::string(static_cast<std::size_t>(10 + part), 'x'));
    }
    EXPECT_TRUE(calls.empty());
    pass(Engine::stabilityWindow + 1s);
    ASSERT_EQ(calls.size(), 1u);
    answer(0, {{tif, Outcome::exported(tif)}});

    // A file a writer holds open waits for its close, however still it is.
    const auto held = write("A002.tif", "pixels");
    emit({held});
    watchers->made.back().onWriting(held.string(), true);
    scheduler->settle();
    pass(60s);
    EXPECT_EQ(calls.size(), 1u);
    watchers->made.back().onWriting(held.string(), false);
    scheduler->settle();
    pass(Engine::stabilityWindow + 1s);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].files, std::vector<std::filesystem::path>{held});
    answer(1, {{held, Outcome::exported(held)}});

}

TEST_F(WatchEngineTest, AFileHeldOpenForWritingWaitsForItsCloseHoweverLong) {
    // This very process, found through /proc as any writer is.
    std::string self;
    std::getline(std::ifstream("/proc/self/comm"), self);
    self += ", PID " + std::to_string(::getpid());
    enum class Signal { watcherEvents, writerProbe, realProcess };
    const struct {
        const char* signal;
        Signal how;
        std::string writer;
        std::string line;
    } cases[] = {
        {"the watcher saw it written", Signal::watcherEvents, "",
         "A001.mov is being written \u2014 waiting for its writer to close it"},
        {"a process holds it open", Signal::writerProbe, "recorder, PID 4242",
         "A001.mov is open for writing (recorder, PID 4242) \u2014 waiting for it to be closed"},
        {"this process holds it open", Signal::realProcess, self,
         "A001.mov is open for writing (" + self + ") \u2014 waiting for it to be closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        engine = makeEngine();
        engine->setFileFilter([](const std::filesystem::path&) { return true; });
        engine->setStabilityWindow(Engine::stabilityWindow);
        if (c.how == Signal::realProcess) engine->setWriterProbe(&Engine::defaultWriters);
        calls.clear();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        engine->start(config(1));

        // A recorder writes the first part, then holds the file open, still,
        // for longer than any pause a writer makes between parts.
        const auto clip = write("A001.mov", std::string(1024, 'a'));
        FileDescriptor held;
        emit({clip});
        switch (c.how) {
        case Signal::watcherEvents:
            watchers->made.back().onWriting(clip.string(), true);
            scheduler->settle();
            break;
        case Signal::writerProbe:
            writers[clip.string()] = c.writer;
            break;
        case Signal::realProcess:
            held = FileDescriptor(::open(clip.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
            ASSERT_TRUE(held);
            break;
        }
        // Past any cap on a writer's pause; /proc, read for real, briefly.
        pass(c.how == Signal::realProcess ? 10s : 370s);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(engine->filesBeingWritten(), (std::map<std::string, std::string>{{clip.string(), c.writer}}));
        // The page says which file is waited for, once.
        const auto lines = messages();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1);

        // The rest, and the close: the finished file is handed over.
        write("A001.mov", std::string(2048, 'a'));
        watchers->made.back().onWriting(clip.string(), false);
        scheduler->settle();
        writers.clear();
        held.reset();
        pass(Engine::stabilityWindow + 2s);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].files, std::vector<std::filesystem::path>{clip});
        EXPECT_TRUE(engine->filesBeingWritten().empty());
        answer(0, {{clip, Outcome::exported(clip)}});
        const auto ledger = Engine::ledgerFactory(data, "DivodAzeri")(folder.string());
        ASSERT_FALSE(ledger->entries().empty());
        EXPECT_EQ(ledger->entries().back().record.size, 2048);
        engine->stop();
        engine->resetHistory(folder.string());
    }
}

TEST_F(WatchEngineTest, ABatchEndingAfterARestartKeepsItsRecordsInTheSharedLedger) {
    engine->start(config(2));
    const auto a = write("A001.jpg");
    const auto b = write("A002.jpg");
    emit({a});
    pass(4s);
    ASSERT_EQ(calls.size(), 1u);

    // Restarted while A001 is still with the client.
    engine->start(config(2));
    EXPECT_TRUE(calls[0].stop.stop_requested());
    answer(0, {{a, Outcome::exported(dir / "A001_baked.jpg")}});
    EXPECT_EQ(engine->statusText(), "Watching");

    emit({b});
    pass(4s);
    ASSERT_EQ(calls.size(), 2u);
    answer(1, {{b, Outcome::exported(dir / "A002_baked.jpg")}});

    const auto ledger = Engine::ledgerFactory(data, "DivodAzeri")(folder.string());
    EXPECT_EQ(ledger->entries().size(), 2u);
    emit({a});
    pass(4s);
    EXPECT_EQ(messages().back(), "A001.jpg \u2014 already processed");
}

TEST_F(WatchEngineTest, AnUnansweredBatchEndsWithoutResults) {
    engine->start(config(2));
    const auto a = write("A001.jpg");
    emit({a});
    pass(4s);
    calls.clear(); // the client drops its completion
    scheduler->settle();
    EXPECT_EQ(messages().back(), "A001.jpg \u2014 no result returned");
    EXPECT_FALSE(engine->isBatchRunning());
    EXPECT_EQ(engine->statusText(), "Watching");
}

TEST_F(WatchEngineTest, WithoutAHandlerStableFilesAreDropped) {
    engine->setExportHandler({});
    engine->start(config(2));
    emit({write("A001.jpg")});
    pass(4s);
    EXPECT_EQ(engine->pendingCount(), 0u);
    EXPECT_EQ(engine->statusText(), "Watching");
}

TEST_F(WatchEngineTest, IntervalsBelowOneSecondTickEverySecond) {
    for (const std::int64_t interval : {0, -5}) {
        engine = makeEngine();
        calls.clear();
        engine->start(config(interval));
        emit({write("A001.jpg")});
        pass(2s);
        EXPECT_EQ(calls.size(), 1u) << interval;
    }
}

TEST_F(WatchEngineTest, TheLedgerKeepsItsCapWhenTheEngineAdds) {
    std::vector<ProcessedLedger::Record> old;
    for (int i = 0; i < 10'000; ++i)
        old.push_back({fmt::format("/old/{}.jpg", i), 1, i});
    auto ledger = std::make_shared<ProcessedLedger>(data / "capped.json");
    ledger->add(old);
    engine->setLedgerFactory([ledger](const std::string&) { return ledger; });
    engine->start(config(2));
    const auto a = write("A001.jpg");
    emit({a});
    pass(4s);
    answer(0, {{a, Outcome::exported(dir / "A001_baked.jpg")}});
    EXPECT_EQ(ledger->entries().size(), ProcessedLedger::maximumEntries);
    EXPECT_FALSE(ledger->contains(old.front()));
    EXPECT_EQ(ledger->entries().back().record.path, a.string());
}

TEST_F(WatchEngineTest, ADamagedLedgerIsReportedAndKept) {
    const auto file = ProcessedLedger::ledgerURL(data, folder.string(), "DivodAzeri");
    dir.write(std::filesystem::relative(file, dir.path()), "[{\"record\":");
    engine->start(config());
    ASSERT_EQ(engine->log().size(), 2u);
    EXPECT_EQ(engine->log()[0].kind, Kind::failed);
    EXPECT_NE(engine->log()[0].message.find("kept as ledger-"), std::string::npos);
    EXPECT_EQ(engine->statusText(), "Watching");
    EXPECT_FALSE(engine->lastError());
}

TEST_F(WatchEngineTest, ResettingAnotherFolderTouchesOnlyItsLedger) {
    const auto other = ProcessedLedger::ledgerURL(data, "/media/other", "DivodAzeri");
    ProcessedLedger(other).add({{"/media/other/a.jpg", 1, 1}});
    engine->resetHistory("");
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(messages().back(), "Processed history reset");
    engine->resetHistory("/media/other");
    EXPECT_FALSE(std::filesystem::exists(other));
}

// MARK: detection

TEST_F(WatchEngineTest, UnsupportedFilesAreReportedOncePerSession) {
    engine->start(config());
    const auto exr = write("CLIP.EXR");
    emit({exr});
    emit({exr});
    EXPECT_EQ(messages(1), std::vector<std::string>{"CLIP.EXR \u2014 unsupported format"});
    EXPECT_EQ(engine->log().back().kind, Kind::skipped);
    std::filesystem::remove(exr);
    emit({write("notes.txt"), dir / "in" / "gone.jpg"});
    EXPECT_EQ(engine->log().size(), 2u);
    EXPECT_EQ(engine->pendingCount(), 0u);
}

TEST_F(WatchEngineTest, TopLevelOnlyIgnoresFilesInSubfolders) {
    engine->start(config(2, false));
    emit({write("day1/A001.jpg")});
    EXPECT_EQ(engine->pendingCount(), 0u);
    emit({write("A002.jpg")});
    EXPECT_EQ(engine->pendingCount(), 1u);
    EXPECT_EQ(messages().back(), "A002.jpg");

    engine->start(config(2, true));
    emit({dir / "in" / "day1" / "A001.jpg"});
    EXPECT_EQ(engine->pendingCount(), 1u);
}

TEST_F(WatchEngineTest, ANewFolderIsExpandedOncePerSession) {
    engine->start(config(2, true));
    for (const char* name : {"A001/1.jpg", "A001/2.jpg", "A001/deep/3.png", "A001/.hidden.jpg"})
        write(name);
    emit({folder / "A001"});
    EXPECT_EQ(messages().back(), "A001/ \u2014 3 files");
    EXPECT_EQ(engine->pendingCount(), 3u);
    emit({folder / "A001"});
    EXPECT_EQ(engine->log().size(), 2u);

    // A folder whose files are all pending already is marked without a line.
    write("B001/1.jpg");
    engine->start(config(2, true));
    emit({folder / "B001" / "1.jpg", folder / "B001"});
    EXPECT_EQ(messages().back(), "1.jpg");
}

TEST_F(WatchEngineTest, WithoutSubfoldersAFolderThatArrivesIsLeftAlone) {
    engine->start(config(2, false));
    // Dropped at the top, at any depth, and a file event from inside it.
    for (const char* name : {"A001/1.jpg", "A001/deep/2.png", "A001/B/C/3.tif"})
        write(name);
    emit({folder / "A001", folder / "A001" / "deep", folder / "A001" / "1.jpg",
          folder / "A001" / "B" / "C"});
    EXPECT_EQ(engine->pendingCount(), 0u);
    EXPECT_EQ(messages(), std::vector<std::string>{"Watching " + folder.string()});
    pass(6s);
    EXPECT_TRUE(calls.empty());

    // A file beside it still counts.
    emit({write("A002.jpg")});
    EXPECT_EQ(engine->pendingCount(), 1u);
}

TEST_F(WatchEngineTest, EventsOutsideASessionAreDropped) {
    engine->start(config());
    const auto a = write("A001.jpg");
    auto oldCallbacks = watchers->made.back();
    engine->stop();
    emit({a});
    EXPECT_EQ(engine->pendingCount(), 0u);

    // Classified across a restart: the old session's result is dropped.
    engine->start(config());
    watchers->made.back().onChange({a.string()});
    scheduler->runPosted();
    engine->start(config());
    scheduler->settle();
    EXPECT_EQ(engine->pendingCount(), 0u);
    oldCallbacks.onChange({a.string()});
    scheduler->settle();
    EXPECT_EQ(engine->pendingCount(), 0u);
}

TEST_F(WatchEngineTest, TheWatchLimitIsReported) {
    engine->start(config());
    watchers->made.back().onWarning(
        "Watch limit reached: changes in some subfolders will go unnoticed");
    scheduler->settle();
    EXPECT_EQ(engine->log().back().kind, Kind::failed);
    EXPECT_EQ(messages().back(),
              "Watch limit reached: changes in some subfolders will go unnoticed");
}

TEST_F(WatchEngineTest, ScanningExistingFilesHonoursTheSubfolderChoice) {
    for (const char* name : {"b.jpg", "a.JPG", "sub/c.tif", ".hidden.png", "sub/x.dpx", "z.txt"})
        write(name);
    auto relative = [&](const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> result;
        for (const auto& file : files)
            result.push_back(file.lexically_relative(folder).string());
        return result;
    };
    EXPECT_EQ(relative(Engine::scanExistingFiles(config(2, false), &isPicture)),
              (std::vector<std::string>{"a.JPG", "b.jpg"}));
    EXPECT_EQ(relative(Engine::scanExistingFiles(config(2, true), &isPicture)),
              (std::vector<std::string>{"a.JPG", "b.jpg", "sub/c.tif"}));
}

// MARK: background start

TEST_F(WatchEngineTest, ABackgroundStartRunsWhenItsPreparationReturns) {
    write("A001.jpg");
    bool done = false;
    engine->startInBackground(config(2, false, true), [&] { done = true; });
    EXPECT_TRUE(engine->isLoading());
    EXPECT_EQ(engine->statusText(), "Idle");
    scheduler->settle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(engine->isLoading());
    EXPECT_EQ(engine->statusText(), "Watching");
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Queued 1 existing file", "Watching " + folder.string()}));

    engine->startInBackground({dir / "gone", false, 2, false});
    scheduler->settle();
    EXPECT_EQ(engine->statusText(), "Watch folder unavailable: " + (dir / "gone").string());
}

TEST_F(WatchEngineTest, ASupersededBackgroundStartLeavesNoTrace) {
    engine->startInBackground(config());
    engine->stop();
    scheduler->settle();
    EXPECT_EQ(engine->statusText(), "Idle");
    EXPECT_TRUE(engine->log().empty());
    EXPECT_FALSE(engine->isLoading());
    EXPECT_EQ(watchers->running, 0);

    engine->startInBackground(config(2));
    engine->startInBackground(config(5));
    scheduler->settle();
    EXPECT_EQ(watchers->running, 1);
    EXPECT_EQ(engine->config()->intervalSeconds, 5);
    EXPECT_EQ(messages(), std::vector<std::string>{"Watching " + folder.string()});
}

} // namespace
} // namespace reelkit
