#include "sync/SyncSourceCheck.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "sync/SyncCardListing.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;

/// Every way a card's file can move under a copy that only its noted facts
/// show, and the first reason the copy is then not trusted.
TEST(SyncSourceCheck, AFileThatMovedUnderTheCopyIsNamedWithWhatMoved) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& card, const fs::path& copy)> change;
        std::optional<std::string> problem;
    };
    const auto clip = [](const fs::path& card) { return card / "CLIPS" / "A001.mov"; };
    const Case cases[] = {
        {"still", [](const fs::path&, const fs::path&) {}, std::nullopt},
        {"grown",
         [&](const fs::path& card, const fs::path&) {
             std::ofstream(clip(card), std::ios::app | std::ios::binary) << "more";
         },
         "CLIPS/A001.mov changed while it was copied (6 bytes at the start, 10 at the end)"},
        {"replaced by a file of the same size and time",
         [&](const fs::path& card, const fs::path&) {
             const auto other = card / "other";
             std::ofstream(other, std::ios::binary) << "OTHER!";
             fs::last_write_time(other, fs::last_write_time(clip(card)));
             fs::rename(other, clip(card));
         },
         "CLIPS/A001.mov changed while it was copied (it was replaced by another file)"},
        {"touched",
         [&](const fs::path& card, const fs::path&) {
             fs::last_write_time(clip(card), fs::last_write_time(clip(card)) + std::chrono::seconds(3));
         },
         "CLIPS/A001.mov changed while it was copied (its modification time moved)"},
        {"rewritten in place, its time set back",
         [&](const fs::path& card, const fs::path&) {
             const auto time = fs::last_write_time(clip(card));
             std::fstream(clip(card), std::ios::in | std::ios::out | std::ios::binary).put('X');
             fs::last_write_time(clip(card), time);
         },
         "CLIPS/A001.mov changed while it was copied (it was written to, or its properties were changed)"},
        {"gone from the card",
         [&](const fs::path& card, const fs::path&) { fs::remove(clip(card)); },
         // Named, with every other file gone, by the reconciliation.
         std::nullopt},
        {"missing from the copy",
         [](const fs::path&, const fs::path& copy) { fs::remove(copy / "sidecar.xml"); },
         "sidecar.xml is missing from the copy"},
        {"short in the copy",
         [](const fs::path&, const fs::path& copy) { fs::resize_file(copy / "sidecar.xml", 2); },
         "sidecar.xml was not copied in full (2 of 5 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("CARD/CLIPS/A001.mov", "frames");
        dir.write("CARD/sidecar.xml", "<x/>\n");
        dir.write("COPY/CLIPS/A001.mov", "frames");
        dir.write("COPY/sidecar.xml", "<x/>\n");
        std::string error;
        const auto before = SyncSourceCheck::note(dir / "CARD", error);
        ASSERT_TRUE(before) << error;
        c.change(dir / "CARD", dir / "COPY");
        EXPECT_EQ(SyncSourceCheck::verify(*before, dir / "CARD", dir / "COPY"), c.problem);
    }
}


/// At a run's end the card is held against what the run noted as it copied
/// or compared each file.
TEST(SyncSourceCheck, TheCardAtTheRunsEndIsHeldAgainstWhatTheRunNoted) {
    test::TempDir dir;
    const auto card = dir / "CARD";
    dir.write("CARD/Clips/A.mov", "aaaa");
    dir.write("CARD/Clips/Z_LAST.mov", "zzzz");
    std::string error;
    const auto noted = SyncSourceCheck::take(card, error);
    ASSERT_TRUE(noted) << error;
    EXPECT_TRUE(SyncSourceCheck::drift(*noted, card).empty());

    // An editor's save: new bytes of the same size and time, renamed over it.
    const auto time = fs::last_write_time(card / "Clips/Z_LAST.mov");
    dir.write("CARD/Clips/.saving", "ZZZZ");
    fs::last_write_time(card / "Clips/.saving", time);
    fs::rename(card / "Clips/.saving", card / "Clips/Z_LAST.mov");
    auto drift = SyncSourceCheck::drift(*noted, card);
    EXPECT_EQ(SyncSourceCheck::describe(drift, true),
              "Clips/Z_LAST.mov changed on the card after it was compared (it was replaced by another file)");
    EXPECT_EQ(SyncSourceCheck::describe(drift, false),
              "Clips/Z_LAST.mov changed on the card after it was copied (it was replaced by another file)");

    fs::remove(card / "Clips/A.mov");
    dir.write("CARD/Clips/B.mov", "b");
    drift = SyncSourceCheck::drift(*noted, card);
    EXPECT_EQ(SyncSourceCheck::describe(drift, true),
              "Clips/Z_LAST.mov changed on the card after it was compared (it was replaced by another file); "
              "Clips/A.mov was deleted from the card after it was compared; Clips/B.mov appeared on the card during "
              "the run");
}

/// An editor's save caught half done at the run's end: its temporary file
/// is there, the card file not yet replaced. The card file is what the
/// user must hear of, once the save has ended.
TEST(SyncSourceCheck, ASaveUnderWayAtTheEndIsToldByTheCardFileItReplaces) {
    test::TempDir dir;
    const auto card = dir / "CARD";
    dir.write("CARD/Clips/Z_LAST.mov", "zzzz");
    std::string error;
    const auto noted = SyncSourceCheck::take(card, error);
    ASSERT_TRUE(noted) << error;
    const auto time = fs::last_write_time(card / "Clips/Z_LAST.mov");
    dir.write("CARD/Clips/.tmp_swap", "ZZZZ");
    fs::last_write_time(card / "Clips/.tmp_swap", time);
    // The editor renames while the run looks at the card.
    std::thread editor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        fs::rename(card / "Clips/.tmp_swap", card / "Clips/Z_LAST.mov");
    });
    const auto drift = SyncSourceCheck::settledDrift(*noted, card);
    editor.join();
    EXPECT_EQ(SyncSourceCheck::describe(drift, true),
              "Clips/Z_LAST.mov changed on the card after it was compared (it was replaced by another file)");

    // A file that came to stay is told once the card is looked at a while.
    dir.write("CARD/Clips/B.mov", "b");
    EXPECT_EQ(SyncSourceCheck::describe(SyncSourceCheck::settledDrift(*noted, card), true),
              "Clips/Z_LAST.mov changed on the card after it was compared (it was replaced by another file); "
              "Clips/B.mov appeared on the card during the run");
}

/// A file system stamps times from a clock that ticks: a file written a
/// moment before it was listed can be written again within the same tick
/// with the same times. Whatever a run lists is noted once that tick is
/// past, so that the note can tell the next write.
TEST(SyncSourceCheck, WhatIsListedTheMomentAfterItWasWrittenIsNotedOnceItCanTellTheNextWrite) {
    test::TempDir dir;
    const auto card = dir / "CARD";
    for (int i = 0; i < 20; ++i) dir.write(fmt::format("CARD/Clips/A{:03}.mov", i), std::string(64, 'a'));
    const auto check = [&](const char* what, const auto& identities) {
        const auto listedBy = std::chrono::system_clock::now();
        for (const auto& [path, identity] : identities) {
            EXPECT_TRUE(identity.settledAt(listedBy)) << what << ": " << path;
            EXPECT_EQ(FileIdentity::at(card / path), identity) << what << ": " << path;
        }
    };
    std::string error;
    const auto noted = SyncSourceCheck::note(card, error);
    ASSERT_TRUE(noted) << error;
    check("noted", *noted);
    // Another write, now: the card listing that copies are held against.
    dir.write("CARD/Clips/A007.mov", std::string(64, 'b'));
    const auto listed = SyncCardListing::note(card, error);
    ASSERT_TRUE(listed) << error;
    std::map<std::string, FileIdentity> files;
    for (const auto& [path, entry] : *listed)
        if (entry.kind == SyncCardListing::Kind::file) files[path] = entry.identity;
    EXPECT_EQ(files.size(), 20u);
    check("listed", files);
}

/// On a drive that numbers files as it meets them (FAT, exFAT, FUSE), a
/// card file found under a new number with its size and times is the same
/// file while it holds its copy's bytes, and another file put in its place
/// when it does not; a drive that keeps numbers tells it by the number.
TEST(SyncSourceCheck, AFileNumberedAnewIsToldByWhatItHoldsWhereTheDriveKeepsNoNumbers) {
    test::TempDir dir;
    const auto card = dir.makeDir("CARD");
    const auto copy = dir.makeDir("COPY");
    dir.write("CARD/A001.mov", "the take");
    dir.write("COPY/A001.mov", "the take");
    dir.write("COPY/B001.mov", "another!");
    dir.write("CARD/B001.mov", "the take");
    std::string error;
    auto noted = *SyncSourceCheck::take(card, error);
    // Numbered anew since they were noted, nothing else moved.
    for (auto& [path, identity] : noted) identity.inode += 1000;
    const struct {
        const char* name;
        SyncSourceCheck::Numbering numbering;
        std::vector<std::string> changed;
    } cases[] = {
        {"a drive that keeps numbers", {true, copy}, {"A001.mov", "B001.mov"}},
        {"a drive that numbers anew, held against the copy", {false, copy}, {"B001.mov"}},
        {"a drive that numbers anew, with no copy to hold against", {false, std::nullopt}, {"A001.mov", "B001.mov"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto drift = SyncSourceCheck::drift(noted, card, c.numbering);
        std::vector<std::string> changed;
        for (const auto& [path, how] : drift.changed) {
            changed.push_back(path);
            EXPECT_EQ(how, "it was replaced by another file");
        }
        EXPECT_EQ(changed, c.changed);
    }
    EXPECT_EQ(SyncSourceCheck::verify(noted, card, copy, false),
              "B001.mov changed while it was copied (it was replaced by another file)");
}

} // namespace
} // namespace reelkit
