#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLRecordReadAhead.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using F = MHLHashFormat;

MHLFileEntry entryOf(std::string path, std::vector<F> formats, std::optional<std::int64_t> size = 1) {
    MHLFileEntry entry;
    entry.relativePath = std::move(path);
    entry.size = size;
    for (const auto format : formats) entry.hashes.push_back({format, "0", std::string("original"), {}});
    return entry;
}

TEST(MHLRecordReadAheadTest, ReadsRegularFilesBelowTheScopeOnlyAndGivesTheirDigests) {
    test::TempDir dir;
    const auto scope = dir.makeDir("card");
    dir.write("card/CLIPS/A001.mov", "first clip");
    dir.write("card/B002.mov", std::string(300000, 'b'));
    dir.write("outside.mov", "not the card's");
    dir.makeDir("card/FOLDER");
    fs::create_symlink(dir / "card/B002.mov", dir / "card/link.mov");
    fs::create_directory_symlink(dir / "card/CLIPS", dir / "card/LINKED");
    ASSERT_EQ(::mkfifo((dir / "card/pipe.mov").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::vector<F> formats;
        bool read;
        std::optional<std::int64_t> recordedSize = 1;
        bool handedOver = true;
    };
    const Case cases[] = {
        {"CLIPS/A001.mov", {F::xxh64}, true},
        {"B002.mov", {F::xxh64, F::md5, F::xxh64}, true},  // a format named twice is read once
        {"missing.mov", {F::xxh64}, false},
        {"FOLDER", {F::xxh64}, false},
        {"link.mov", {F::xxh64}, false},          // a link is no footage of the card
        {"LINKED/A001.mov", {F::xxh64}, false},   // nor a folder reached through one
        {"pipe.mov", {F::xxh64}, false},          // and a pipe must not hold a reader for good
        {"../outside.mov", {F::xxh64}, false},
        {"CLIPS/A001.mov", {}, false, 1, false},  // nothing to read it in
        // Large files, and files of no recorded size, are left to the
        // verification's own readers.
        {"B002.mov", {F::xxh64}, false, 2 << 20, false},
        {"B002.mov", {F::xxh64}, false, std::nullopt, false},
    };
    MHLRecordReadAhead early({}, 2);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        early.add(scope, "0001.mhl", i, entryOf(cases[i].path, cases[i].formats, cases[i].recordedSize));
    early.waitForReaders();
    const auto held = early.manifestOf(scope);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->first, "0001.mhl");

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(early.holds(held->second, i), cases[i].handedOver);
        const auto outcome = early.take(held->second, i);
        if (!cases[i].read) {
            EXPECT_FALSE(outcome);
            continue;
        }
        ASSERT_TRUE(outcome);
        const auto wanted = MHLMultiHasher::hashFile(scope / cases[i].path, cases[i].formats);
        EXPECT_EQ(outcome->digests, wanted);
        EXPECT_EQ(outcome->bytes, static_cast<std::int64_t>(fs::file_size(scope / cases[i].path)));
        EXPECT_NE(outcome->opened.inode, 0u);
        // Each entry once.
        EXPECT_FALSE(early.take(held->second, i));
    }
}

TEST(MHLRecordReadAheadTest, HoldsOneManifestAScopeInItsOrderAndNoMoreThanItsBound) {
    test::TempDir dir;
    const auto a = dir.makeDir("A");
    const auto b = dir.makeDir("B");
    for (int i = 0; i < 4; ++i) {
        dir.write(fmt::format("A/{}.mov", i), "a");
        dir.write(fmt::format("B/{}.mov", i), "b");
    }
    MHLRecordReadAhead early({}, 1, 5);
    early.add(a, "0002.mhl", 0, entryOf("0.mov", {F::xxh64}));
    early.add(a, "0002.mhl", 2, entryOf("2.mov", {F::xxh64}));  // out of its order: stands for nothing
    early.add(a, "0002.mhl", 1, entryOf("1.mov", {F::xxh64}));
    early.add(b, "0001.mhl", 0, entryOf("0.mov", {F::xxh64}));
    early.add(a, "0003.mhl", 0, entryOf("3.mov", {F::xxh64}));  // a second manifest of A
    for (std::size_t i = 1; i < 4; ++i) early.add(b, "0001.mhl", i, entryOf(fmt::format("{}.mov", i), {F::xxh64}));
    early.doneAdding();

    const auto heldA = early.manifestOf(a);
    const auto heldB = early.manifestOf(b);
    ASSERT_TRUE(heldA && heldB);
    EXPECT_EQ(heldA->first, "0002.mhl");
    EXPECT_EQ(heldB->first, "0001.mhl");
    EXPECT_FALSE(early.manifestOf(dir.path()));
    EXPECT_TRUE(early.holds(heldA->second, 1));
    EXPECT_FALSE(early.holds(heldA->second, 2));
    // Five in all: B's last is past the bound.
    EXPECT_TRUE(early.holds(heldB->second, 2));
    EXPECT_FALSE(early.holds(heldB->second, 3));
}

TEST(MHLRecordReadAheadTest, AnEntryTakenBeforeAnyReaderCameToItIsLeftToTheCaller) {
    test::TempDir dir;
    // Fewer than the readers are handed at once: they stay queued until
    // adding is done.
    for (int i = 0; i < 3; ++i) dir.write(fmt::format("{}.mov", i), "x");
    MHLRecordReadAhead early({}, 1);
    for (std::size_t i = 0; i < 3; ++i) early.add(dir.path(), "0001.mhl", i, entryOf(fmt::format("{}.mov", i), {F::xxh64}));
    const auto held = early.manifestOf(dir.path());
    ASSERT_TRUE(held);
    EXPECT_FALSE(early.take(held->second, 1));
    early.waitForReaders();
    EXPECT_TRUE(early.take(held->second, 0));
    EXPECT_FALSE(early.take(held->second, 1));
    EXPECT_TRUE(early.take(held->second, 2));
}

// Taken in turn while the readers are still at them: each file a reader
// read comes with its own digests, whether the taker came before, during or
// after its reading; one no reader could read never does.
TEST(MHLRecordReadAheadTest, FilesTakenWhileTheReadersReadComeWithTheirOwnDigests) {
    test::TempDir dir;
    constexpr std::size_t count = 2000;
    for (std::size_t i = 0; i < count; ++i)
        if (i % 7 != 3) dir.write(fmt::format("F{}/{}.mov", i % 5, i), fmt::format("content {}", i));
    MHLRecordReadAhead early({}, 4);
    for (std::size_t i = 0; i < count; ++i)
        early.add(dir.path(), "0001.mhl", i, entryOf(fmt::format("F{}/{}.mov", i % 5, i), {F::xxh64}));
    early.doneAdding();
    const auto held = early.manifestOf(dir.path());
    ASSERT_TRUE(held);
    for (std::size_t i = 0; i < count; ++i) {
        const auto outcome = early.take(held->second, i);
        if (!outcome) continue;  // left to the caller, or not there
        const auto path = dir / fmt::format("F{}/{}.mov", i % 5, i);
        ASSERT_NE(i % 7, 3u) << path;
        EXPECT_EQ(outcome->digests, MHLMultiHasher::hashFile(path, std::vector{F::xxh64})) << path;
        EXPECT_EQ(outcome->bytes, static_cast<std::int64_t>(fs::file_size(path)));
    }
}

TEST(MHLRecordReadAheadTest, NothingIsHeldWithoutReadersOrOnceStopped) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    MHLRecordReadAhead none({}, 0);
    none.add(dir.path(), "0001.mhl", 0, entryOf("a.mov", {F::xxh64}));
    EXPECT_FALSE(none.manifestOf(dir.path()));

    std::stop_source stop;
    stop.request_stop();
    MHLRecordReadAhead stopped(stop.get_token(), 1);
    stopped.add(dir.path(), "0001.mhl", 0, entryOf("a.mov", {F::xxh64}));
    EXPECT_FALSE(stopped.manifestOf(dir.path()));
}

} // namespace
} // namespace reelkit
