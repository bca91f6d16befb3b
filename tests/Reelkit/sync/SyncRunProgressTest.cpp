#include "sync/SyncRunProgress.h"

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FakeClock {
    std::chrono::steady_clock::time_point at{};
    SyncRunProgress::Clock clock() {
        return [this] { return at; };
    }
};

SyncProgress line(std::optional<std::string> file = std::nullopt) {
    SyncProgress progress;
    progress.currentFile = std::move(file);
    progress.percent = 37; // a copy program's per-file figure, never shown
    progress.eta = "9:59:59";
    progress.speed = "12.00MB/s";
    return progress;
}

TEST(SyncRunProgressTest, RsyncsPerFileFiguresAddUpToOneRunThatEndsAtItsTotal) {
    FakeClock clock;
    // Three clips of 100 to copy, then a seal that reads all 300 back.
    SyncRunProgress run(300, 300, clock.clock());
    const auto at = [&] { return run.applied(line("A001.mov")); };

    EXPECT_EQ(at().bytesTransferred, 0);
    EXPECT_EQ(at().bytesTotal, 600);
    EXPECT_EQ(at().percent, 0);
    EXPECT_FALSE(at().eta) << "no pace yet: " << *at().eta;

    run.fileProgress("A001.mov", 40);
    // rsync's last line of a file has no name.
    run.fileProgress(std::nullopt, 100);
    // The next clip starts afresh in rsync's output: the first stays counted.
    run.fileProgress("A002.mov", 30);
    EXPECT_EQ(at().bytesTransferred, 130);
    EXPECT_EQ(at().percent, 21);
    // The file name stays as the copy program said it; its speed, of one
    // file and often of that file's first moment, never shows.
    EXPECT_EQ(at().currentFile, "A001.mov");
    EXPECT_FALSE(at().speed) << "no pace yet: " << *at().speed;

    // The rate and the time left are the run's own: 130 bytes in 13 s, 470
    // to go.
    clock.at += 13s;
    EXPECT_EQ(at().eta, "0:00:47");
    EXPECT_EQ(at().speed, "10.0 B/s");

    // The third clip was already in place: the copy's end counts it.
    run.fileProgress("A002.mov", 100);
    run.copyEnded();
    EXPECT_EQ(at().bytesTransferred, 300);
    EXPECT_EQ(at().percent, 50);

    run.sealRead(200);
    run.sealRead(100);
    EXPECT_EQ(at().bytesTransferred, 600);
    EXPECT_EQ(at().percent, 100);
    EXPECT_FALSE(at().eta);
}

TEST(SyncRunProgressTest, ATotalThatProvesTooSmallGrowsAndNeverGoesPastAHundred) {
    SyncRunProgress run(100, 0);
    // A checksum run rewrote a file the quick listing took as in place.
    run.fileProgress("A.mov", 100);
    run.fileProgress("B.mov", 50);
    auto progress = run.applied({});
    EXPECT_EQ(progress.bytesTransferred, 150);
    EXPECT_EQ(progress.bytesTotal, 150);
    EXPECT_EQ(progress.percent, 100);

    // A seal that reads more than it was said to.
    SyncRunProgress sealed(0, 10);
    sealed.sealRead(25);
    progress = sealed.applied({});
    EXPECT_EQ(progress.bytesTransferred, 25);
    EXPECT_EQ(progress.bytesTotal, 25);

    // Nothing to move at all.
    EXPECT_EQ(SyncRunProgress(0, 0).applied({}).percent, 100);
}

TEST(SyncRunProgressTest, TheInlineCopiersRunningCountIsTakenAsItGrows) {
    SyncRunProgress run(1000, 0);
    run.copied(400);
    run.copied(250); // a late report of an earlier figure never goes back
    EXPECT_EQ(run.applied({}).bytesTransferred, 400);
    EXPECT_EQ(run.applied({}).percent, 40);
}

TEST(SyncRunProgressTest, WhatRsyncMustCopyLeavesOutFilesAlreadyInPlace) {
    test::TempDir dir;
    const auto target = dir.makeDir("CARD");
    SyncSourceCheck::Files files{
        {"A.mov", FileIdentity{.size = 100, .modifiedSeconds = 1'700'000'000}},
        {"CLIPS/B.mov", FileIdentity{.size = 200, .modifiedSeconds = 1'700'000'000}},
        {"CLIPS/C.mov", FileIdentity{.size = 300, .modifiedSeconds = 1'700'000'000}},
        {"D.mov", FileIdentity{.size = 400, .modifiedSeconds = 1'700'000'000}},
    };
    EXPECT_EQ(SyncRunProgress::totalBytes(files), 1000);
    EXPECT_EQ(SyncRunProgress::bytesToCopy(files, target), 1000);

    const auto place = [&](const std::string& name, std::size_t size, std::int64_t seconds) {
        fs::create_directories((target / name).parent_path());
        std::ofstream(target / name) << std::string(size, 'x');
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (target / name).c_str(), times, 0), 0);
    };
    place("A.mov", 100, 1'700'000'000);        // in place
    place("CLIPS/B.mov", 150, 1'700'000'000);  // cut short
    place("CLIPS/C.mov", 300, 1'600'000'000);  // another time
    fs::create_directories(target / "D.mov");  // a folder in the file's place
    EXPECT_EQ(SyncRunProgress::bytesToCopy(files, target), 900);
}

} // namespace
} // namespace reelkit
