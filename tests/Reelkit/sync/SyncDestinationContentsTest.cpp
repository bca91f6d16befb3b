// What a destination's card folder holds before a run, held against the card.

#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mhl/MHLSealEngine.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"
#include "sync/SyncDestinationContents.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace SyncDestinationContents;

// Writes a file with exactly these bytes and this modification time in Unix seconds, creating its
// parent folders and replacing what was there. The tests rest on size and time being exact, so
// files are made through here.
void put(const fs::path& file, const std::string& bytes, std::int64_t seconds) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement. It has to be closed before
    // the time is set, or the late flush would stamp the file with the current time.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    // The file clock may count from another epoch than Unix time, hence the conversion through
    // from_sys.
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

std::string bytes(char c, std::size_t n) { return std::string(n, c); }

constexpr std::int64_t cardTime = 1'735'722'000; // 2025-01-01 09:00:00 UTC
// Years away from cardTime, so the allowance of two seconds used below can never make the two
// count as equal.
constexpr std::int64_t otherTime = 1'577'872'800; // 2020-01-01 10:00:00 UTC

class SyncDestinationContentsTest : public ::testing::Test {
protected:
    // Declared before the card path, which is initialised from it; members are initialised in the
    // order of declaration.
    test::TempDir dir;
    fs::path card = dir / "CARD";
    // A snapshot of the card taken at the end of SetUp. A test that changes the card afterwards
    // has to take a new one.
    SyncCardListing::Entries listing;

    void SetUp() override {
        // Two different halves let a case tell a true beginning of the clip from other bytes: 3000
        // a's and then "bb" is a prefix of it, while "ab" already differs at the second byte.
        put(card / "Clips" / "A001C001.mov", bytes('a', 3000) + bytes('b', 3000), cardTime);
        put(card / "Clips" / "A001C002.mov", bytes('c', 2 << 20), cardTime + 60);
        put(card / "CARD.xml", "<card id=\"1\"/>", cardTime);
        fs::create_directories(card / "Empty");
        // A relative link, so that a copy of the card holds the same link text as the card.
        fs::create_symlink("Clips/A001C001.mov", card / "latest");
        std::string error;
        listing = *SyncCardListing::take(card, error);
    }

    /// A copy of the card as an earlier run left it, times kept.
    fs::path earlierCopy(const std::string& name) {
        const auto target = dir / name / "CARD";
        fs::create_directories(target.parent_path());
        // The target itself must not exist yet: given an existing folder, cp would put the card
        // inside it as CARD/CARD. Each caller therefore passes a name not used before in its test.
        // The -a keeps modification times and copies the link as a link.
        const auto copied = runChild({"/bin/cp", {"-a", "--", card.string(), target.string()}});
        EXPECT_TRUE(copied.exit.succeeded()) << copied.standardError;
        return target;
    }
};

/// One state the card folder can be found in.
struct Found {
    // Also names the folder the case's copy is made in, so it must be unique within the table.
    std::string name;
    /// Makes it from an earlier copy of the card at the path given.
    std::function<void(const fs::path&)> make;
    /// A quick copy, which passes over the card's size and time.
    bool quick = false;
    /// Card paths refused as not their copies; files not on the card.
    std::vector<std::string> notCopies;
    std::vector<std::string> notOnCard;
    /// A piece of the sentence about the first file refused.
    std::string what;
    // Files expected to count as copies an earlier run did not finish: their bytes are the card's
    // or a beginning of them, but their time is not. They do not refuse the destination.
    std::int64_t unfinished = 0;
    /// Seconds times may differ by (a FAT drive on either side).
    std::int64_t allowance = 0;
};

// Each case starts from a faithful copy, changes it in one way and states what the examination
// must report. Files that may be replaced are whole copies or unfinished ones; anything else at a
// card path, and any stray file, refuses the destination.
TEST_F(SyncDestinationContentsTest, OnlyEarlierCopiesOfTheCardsOwnFilesAreLeftToBeReplaced) {
    // Changes one byte and leaves size and time as they were, so that nothing but a comparison of
    // the bytes can notice. Opening for both reading and writing keeps the rest of the file, where
    // writing alone would empty it.
    const auto rot = [](const fs::path& file) {
        const auto time = fs::last_write_time(file);
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(10);
        f.put('Z');
        // Closed before the time is put back, since the buffered byte reaching the disk later
        // would change the time again.
        f.close();
        fs::last_write_time(file, time);
    };
    const auto clip = fs::path("Clips") / "A001C001.mov";
    // The allowance decides how a time is judged, not whether bytes matter. With a clip one second
    // off and an allowance of 2, equal bytes count as an earlier copy and other bytes are refused
    // as having the card's size and time. With an allowance of 0 the same equal bytes count as one
    // unfinished copy. Only a size and time that match exactly let a quick copy pass over the
    // bytes, which is why the rotted clip goes unnoticed there.
    const Found cases[] = {
        {"an earlier copy, passed over by a quick copy", [](const fs::path&) {}, true, {}, {}, "", 0},
        {"an earlier copy, compared by bytes", [](const fs::path&) {}, false, {}, {}, "", 0},
        {"a copy rotted in place, passed over by a quick copy", [&](const fs::path& t) { rot(t / clip); }, true, {},
         {}, "", 0},
        {"a copy rotted in place, compared", [&](const fs::path& t) { rot(t / clip); }, false,
         {"Clips/A001C001.mov"}, {}, "the card's size and time, other bytes", 0},
        {"another card's clip of the card's size and time",
         [&](const fs::path& t) { put(t / clip, bytes('x', 6000), cardTime); }, false, {"Clips/A001C001.mov"}, {},
         "the card's size and time, other bytes", 0},
        // A second apart, which a quick copy takes for another time: it
        // replaces the file, so it is compared first.
        {"another card's clip of the card's size, a second later, to a quick copy",
         [&](const fs::path& t) { put(t / clip, bytes('x', 6000), cardTime + 1); }, true, {"Clips/A001C001.mov"}, {},
         "modified 2025-01-01 09:00:01 UTC; the card's: modified 2025-01-01 09:00:00 UTC, and other bytes", 0},
        {"the same, where a FAT drive keeps times to two seconds",
         [&](const fs::path& t) { put(t / clip, bytes('x', 6000), cardTime + 1); }, true, {"Clips/A001C001.mov"}, {},
         "the card's size and time, other bytes", 0, 2},
        {"an earlier copy a second off on a FAT drive, to a quick copy",
         [&](const fs::path& t) { fs::last_write_time(t / clip, fs::last_write_time(t / clip) + std::chrono::seconds(1)); },
         true, {}, {}, "", 0, 2},
        {"an earlier copy a second off elsewhere: the bytes tell",
         [&](const fs::path& t) { fs::last_write_time(t / clip, fs::last_write_time(t / clip) + std::chrono::seconds(1)); },
         true, {}, {}, "", 1},
        {"another card's clip", [&](const fs::path& t) { put(t / clip, bytes('x', 1000), otherTime); }, false,
         {"Clips/A001C001.mov"}, {},
         "1000 bytes, modified 2020-01-01 10:00:00 UTC; the card's: 6000 bytes, modified 2025-01-01 09:00:00 UTC, "
         "and other bytes",
         0},
        {"another card's clip of the same size", [&](const fs::path& t) { put(t / clip, bytes('x', 6000), otherTime); },
         false, {"Clips/A001C001.mov"}, {}, "modified 2020-01-01 10:00:00 UTC; the card's: modified", 0},
        {"another card's larger clip", [&](const fs::path& t) { put(t / clip, bytes('a', 9000), cardTime); }, false,
         {"Clips/A001C001.mov"}, {}, "9000 bytes; the card's: 6000 bytes", 0},
        {"a copy cut short by a killed cp", [&](const fs::path& t) { put(t / clip, bytes('a', 3000) + "bb", otherTime); },
         false, {}, {}, "", 1},
        {"a whole copy a killed cp left without its time",
         [&](const fs::path& t) { put(t / clip, bytes('a', 3000) + bytes('b', 3000), otherTime); }, false, {}, {}, "",
         1},
        {"an empty file where a clip goes", [&](const fs::path& t) { put(t / clip, "", otherTime); }, false, {}, {}, "",
         1},
        {"a short file that is no part of the clip", [&](const fs::path& t) { put(t / clip, "ab", otherTime); }, false,
         {"Clips/A001C001.mov"}, {}, "2 bytes, modified", 0},
        {"a file the card does not have", [](const fs::path& t) { put(t / "extra.txt", "notes", cardTime); }, false, {},
         {"extra.txt"}, "", 0},
        {"the run's own history and a finder file",
         [](const fs::path& t) {
             put(t / "ascmhl" / "0001_CARD_2025-01-01_090000Z.mhl", "<hashlist/>", cardTime);
             put(t / "Clips" / ".DS_Store", "x", cardTime);
             // A folder that holds no files is not reported, even though the card has none of that
             // name.
             fs::create_directories(t / "Leftover Folder");
         },
         false, {}, {}, "", 0},
        {"a folder where the card has a file",
         [&](const fs::path& t) {
             // The file has to go first, as a folder cannot be created over it.
             fs::remove(t / "CARD.xml");
             fs::create_directories(t / "CARD.xml");
         },
         false, {"CARD.xml"}, {}, "a folder where the card has a file", 0},
        {"a file where the card has a folder",
         [&](const fs::path& t) {
             fs::remove(t / "Empty");
             put(t / "Empty", "x", cardTime);
         },
         false, {"Empty"}, {}, "a file where the card has a folder", 0},
        {"a link to elsewhere",
         [&](const fs::path& t) {
             // Removes the link itself and not the clip it points to.
             fs::remove(t / "latest");
             fs::create_symlink("/etc/passwd", t / "latest");
         },
         false, {"latest"}, {}, "a link to /etc/passwd", 0},
        {"the issue's drive: another card's clip and sidecar, and a note",
         [&](const fs::path& t) {
             put(t / clip, bytes('x', 1000), otherTime);
             // The same length as the card's own sidecar and the same time, so only the one
             // differing digit gives it away. The sidecar sorts before the clip, so the sentence
             // checked for this case is the sidecar's.
             put(t / "CARD.xml", "<card id=\"2\"/>", cardTime);
             put(t / "extra.txt", "notes", cardTime);
         },
         false, {"CARD.xml", "Clips/A001C001.mov"}, {"extra.txt"}, "the card's size and time, other bytes", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = earlierCopy(c.name);
        c.make(target);
        const auto found = examine(listing, card, target,
                                   Options{.passesOverSizeAndTime = c.quick, .timeAllowance = c.allowance});
        std::vector<std::string> notCopies;
        for (const auto& item : found.notCopies) notCopies.push_back(item.path);
        EXPECT_EQ(notCopies, c.notCopies);
        EXPECT_EQ(found.notOnCard, c.notOnCard);
        EXPECT_EQ(found.refuses(), !c.notCopies.empty() || !c.notOnCard.empty());
        EXPECT_FALSE(found.unreadable);
        // The comparison of the lists above does not end the test when it fails, so the list may
        // be empty here and front() needs the guard.
        if (!c.what.empty() && !found.notCopies.empty()) {
            EXPECT_NE(found.notCopies.front().what.find(c.what), std::string::npos) << found.notCopies.front().what;
        }
        EXPECT_EQ(found.unfinishedCopies, c.unfinished);
        if (!found.refuses()) {
            // The card has three files, two clips and the sidecar. The link and the empty folder
            // are not counted, and where nothing is refused each file is either a whole copy or an
            // unfinished one.
            EXPECT_EQ(found.earlierCopies + found.unfinishedCopies, 3);
        }
    }
}

TEST_F(SyncDestinationContentsTest, NothingThereYetIsAFreshCopy) {
    const auto found = examine(listing, card, dir / "RAID" / "CARD");
    EXPECT_FALSE(found.refuses());
    EXPECT_EQ(found.present, 0);
}

TEST_F(SyncDestinationContentsTest, AFileWhereTheCardFolderGoesIsRefused) {
    put(dir / "RAID" / "CARD", "a file", cardTime);
    const auto found = examine(listing, card, dir / "RAID" / "CARD");
    // Ends the test on failure, because the next line reads the first item of a list that would
    // then be empty.
    ASSERT_TRUE(found.refuses());
    EXPECT_EQ(found.notCopies.front().what, "a file stands where the card's folder goes");
}

/// A history there is this card's while it records only the card's files
/// and the folder's; one that records a file neither has is another card's,
/// and no seal could record over it.
TEST_F(SyncDestinationContentsTest, AHistoryRecordingFilesNeitherThereNorOnTheCardIsRefused) {
    const auto target = earlierCopy("RAID");
    const auto environment = MHLSealEngine::Environment::current("test");
    // This first history names just the card's own files, so it gives no reason to refuse.
    MHLSealEngine::seal(target, MHLHashFormat::xxh64, environment);
    EXPECT_FALSE(examine(listing, card, target).refuses());
    put(target / "Clips" / "B001C001.mov", "another card's clip", otherTime);
    MHLSealEngine::seal(target, MHLHashFormat::xxh64, environment);
    // The clip had to be present for the second seal to record it. With it gone, the history alone
    // still names it: the walk over the files finds nothing foreign and the refusal rests on
    // recordedNowhere.
    fs::remove(target / "Clips" / "B001C001.mov");
    const auto found = examine(listing, card, target);
    ASSERT_TRUE(found.refuses());
    EXPECT_TRUE(found.notOnCard.empty());
    EXPECT_EQ(found.recordedNowhere, std::vector<std::string>{"Clips/B001C001.mov"});
    EXPECT_EQ(refusalReason(found),
              "the destination's history records files this card does not have: Clips/B001C001.mov");
}

/// What an earlier offload delivered there decides what is this card's,
/// never which files match: a take the card lost since, or a file it
/// replaced since, is this card's own only while the application's record
/// of this card's offload there names it as it lies there. A history there
/// proves nothing of whose files they are.
TEST_F(SyncDestinationContentsTest, OnlyWhatAnOffloadOfThisCardDeliveredIsKeptOrLeftAsAConflict) {
    const auto lost = std::string("Clips/A001C002.mov");
    // Which record of an earlier offload the examination is told of: one of this card, none at
    // all, or one of another card.
    enum class Record { thisCards, none, anotherCards };
    const struct {
        std::string name;
        Record record;
        // Changes made after the delivery was recorded and the take was removed from the card. May
        // be left empty.
        std::function<void(const fs::path& card, const fs::path& target)> after;
        std::vector<std::string> kept;
        std::vector<std::string> notOnCard;
        std::vector<std::string> conflicts;
        std::vector<std::string> notCopies;
    } cases[] = {
        {"the card lost a take", Record::thisCards, {}, {lost}, {}, {}, {}},
        {"and a note no offload delivered", Record::thisCards,
         [](const fs::path&, const fs::path& t) { put(t / "extra.txt", "notes", cardTime); }, {lost}, {"extra.txt"},
         {}, {}},
        {"and the copy of the take changed there since it was delivered", Record::thisCards,
         [&](const fs::path&, const fs::path& t) { put(t / lost, bytes('c', 2 << 20), otherTime); }, {}, {lost}, {},
         {}},
        {"with no record of an offload there, only a history", Record::none,
         [](const fs::path&, const fs::path& t) {
             // The history sealed here covers the take too, yet the take is still expected among
             // the files not on the card: without a delivery record it is not kept.
             MHLSealEngine::seal(t, MHLHashFormat::xxh64, MHLSealEngine::Environment::current("test"));
         },
         {}, {lost}, {}, {}},
        {"where another card's offload delivered the folder", Record::anotherCards, {}, {}, {lost}, {}, {}},
        {"the card replaced a file it delivered", Record::thisCards,
         [](const fs::path& c, const fs::path&) { put(c / "CARD.xml", "<card id=\"1\" edited=\"yes\"/>", cardTime + 5); },
         {lost}, {}, {"CARD.xml"}, {}},
        {"the card replaced a file whose copy there changed since", Record::thisCards,
         [](const fs::path& c, const fs::path& t) {
             put(c / "CARD.xml", "<card id=\"1\" edited=\"yes\"/>", cardTime + 5);
             put(t / "CARD.xml", "<card id=\"9\"/>", otherTime);
         },
         {lost}, {}, {}, {"CARD.xml"}},
        {"the card replaced a file no offload of it delivered", Record::none,
         [](const fs::path& c, const fs::path&) { put(c / "CARD.xml", "<card id=\"1\" edited=\"yes\"/>", cardTime + 5); },
         {}, {lost}, {}, {"CARD.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases removed the take and may have rewritten the sidecar. Both are put back
        // with the bytes and times of SetUp, so the listing taken there describes the card again.
        put(card / lost, bytes('c', 2 << 20), cardTime + 60);
        put(card / "CARD.xml", "<card id=\"1\"/>", cardTime);
        const auto target = earlierCopy(c.name);
        std::vector<std::string> paths;
        for (const auto& [path, entry] : listing)
            if (entry.kind == SyncCardListing::Kind::file) paths.push_back(path);
        // Taken while the copy is untouched, so it stands for what the offload delivered. A later
        // change at the target no longer agrees with it, which turns a kept file or a conflict
        // into a refusal.
        const auto delivered = SyncDeliveryRecord::lying(target, paths);
        // Removed from the card only; the copy at the target stays and is what the case is about.
        fs::remove(card / lost);
        if (c.after) c.after(card, target);
        std::string error;
        // The listing from SetUp still names the removed take, so the card is listed afresh.
        const auto now = *SyncCardListing::take(card, error);
        Options options;
        // Options holds a pointer, so the record must outlive the call to examine.
        if (c.record == Record::thisCards) options.deliveredBefore = &delivered;
        if (c.record == Record::anotherCards) options.deliveredByAnother = "ABCD-1234";
        const auto found = examine(now, card, target, options);
        EXPECT_EQ(found.keptNotOnCard, c.kept);
        EXPECT_EQ(found.notOnCard, c.notOnCard);
        std::vector<std::string> conflicts, notCopies;
        for (const auto& item : found.conflicts) conflicts.push_back(item.path);
        for (const auto& item : found.notCopies) notCopies.push_back(item.path);
        EXPECT_EQ(conflicts, c.conflicts);
        EXPECT_EQ(notCopies, c.notCopies);
        // Kept files and conflicts do not refuse by themselves. In the case of the replaced
        // sidecar both are reported and the run may still go ahead.
        EXPECT_EQ(found.refuses(), !c.notOnCard.empty() || !c.notCopies.empty());
        if (!c.kept.empty()) {
            EXPECT_EQ(keptText(found), lost + ": no longer on the card, kept");
        }
        if (!c.conflicts.empty()) {
            // A match at position 0 means the text starts with the path, followed by its
            // explanation in brackets.
            EXPECT_EQ(conflictsText(found).rfind("CARD.xml (", 0), 0u) << conflictsText(found);
        }
        if (c.record == Record::anotherCards) {
            EXPECT_NE(refusalLine(found, target).find(lost + " (not on this card; an offload of another card (drive "
                                                      "ABCD-1234) delivered the folder's files)"),
                      std::string::npos)
                << refusalLine(found, target);
        }
        // The take is still there in every case, refused or not: examining a destination removes
        // nothing.
        EXPECT_TRUE(fs::exists(target / lost));
    }
}

/// Where a sealing run writes its history, a link or a file refuses the
/// destination before anything is copied; a run that does not seal leaves
/// it alone, as every ASC MHL tool leaves an "ascmhl" out of a folder's files.
TEST_F(SyncDestinationContentsTest, AnAscmhlThatIsNoFolderRefusesASealingRunBeforeTheCopy) {
    for (const bool link : {true, false})
        for (const bool seals : {true, false}) {
            SCOPED_TRACE(fmt::format("{} · {}", link ? "a link" : "a file", seals ? "sealing" : "not sealing"));
            // The two flags are printed as true or false, which gives each of the four
            // combinations a folder of its own.
            const auto target = earlierCopy(fmt::format("RAID-{}-{}", link, seals));
            if (link)
                fs::create_symlink(dir / "elsewhere", target / "ascmhl");
            else
                put(target / "ascmhl", "not a history", cardTime);
            const auto found = examine(listing, card, target, Options{.seals = seals});
            EXPECT_EQ(found.refuses(), seals);
            // Without a seal there is no refusal, so there is no text to check.
            if (!seals) continue;
            // Nothing is ever created at "elsewhere", so the link dangles. It must be recognised
            // as a link and reported with its target, not taken for a missing folder.
            EXPECT_EQ(refusalReason(found), "the destination's ascmhl, where the seal writes its history, is " +
                                                (link ? "a link to " + (dir / "elsewhere").string() : "a file"));
            EXPECT_NE(refusalLine(found, target).find("where the seal would write this card's ASC MHL history"),
                      std::string::npos);
        }
}

// Neither file is on the card. They are accepted because the caller names them in runsOwn, by
// paths relative to the card's folder at the destination.
TEST_F(SyncDestinationContentsTest, PartialFilesOfTheRunAndItsLogAreTheRunsOwn) {
    const auto target = earlierCopy("RAID");
    put(target / "Clips" / ".A001C002.mov.Ab12Cd", "partial", cardTime);
    put(target / "rsync_log.txt", "log", cardTime);
    const auto found = examine(listing, card, target,
                               Options{.runsOwn = {"Clips/.A001C002.mov.Ab12Cd", "rsync_log.txt"}});
    EXPECT_FALSE(found.refuses()) << refusalLine(found, target);
}

TEST_F(SyncDestinationContentsTest, AComparisonStopsWhenAsked) {
    const auto target = earlierCopy("RAID");
    // Asks to stop from the first question on. Only the stopped flag is checked, as a comparison
    // broken off early says nothing complete about the files.
    const auto found = examine(listing, card, target, Options{.stop = [] { return true; }});
    EXPECT_TRUE(found.stopped);
}

// One file of each kind: a clip whose 1000 bytes are no beginning of the card's, and a note the
// card does not have. The short reason lists bare paths, while the full line adds to each what is
// wrong with it and ends with what the user can do.
TEST_F(SyncDestinationContentsTest, TheRefusalNamesEachFileWithWhatIsNotTheCardsAndWhatToDo) {
    const auto target = earlierCopy("RAID");
    put(target / "Clips" / "A001C001.mov", bytes('x', 1000), otherTime);
    put(target / "extra.txt", "notes", cardTime);
    const auto found = examine(listing, card, target);
    EXPECT_EQ(refusalReason(found),
              "the destination holds files that are not this card's: Clips/A001C001.mov, extra.txt");
    EXPECT_EQ(refusalLine(found, target),
              target.string() +
                  " already holds files that are not this card's: Clips/A001C001.mov (1000 bytes, modified "
                  "2020-01-01 10:00:00 UTC; the card's: 6000 bytes, modified 2025-01-01 09:00:00 UTC, and other "
                  "bytes), extra.txt (not on this card, and no offload of this card delivered it there). Nothing "
                  "was written and nothing there was touched: choose another destination folder, or move those "
                  "files away, and run again.");
}

} // namespace
} // namespace reelkit
