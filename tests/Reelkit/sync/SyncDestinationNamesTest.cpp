/*
 * Tests how a card's names are judged against the drive they are copied to, and how a finished
 * copy is reconciled with the listing taken of the card. Drives are played by callbacks that
 * return an optional bool, so a drive blind to case or to Unicode form needs no such file system,
 * and an empty optional stands for a drive that could not answer. The same functions then run with
 * the system callbacks on temporary folders, where the tests also look for leftovers. In the
 * listing tests order matters: the card is listed first, then card or copy is changed, then the
 * two are reconciled.
 */
#include "sync/SyncDestinationNames.h"
#include "sync/SyncCardListing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/CanonicalText.h"
#include "platform/UnicodeText.h"
#include "support/AppendOnlyFolder.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using Names = SyncDestinationNames::Folding;
using Pairs = std::vector<SyncDestinationNames::Collision>;

/// A drive that compares names as `folding` says, without a file system.
SyncDestinationNames::SameName drive(Names folding) {
    // `folding` is captured by value because the returned callback outlives this call. The folder
    // argument is ignored, which is why the tests can pass "/any".
    return [folding](const fs::path&, const std::string& a, const std::string& b) -> std::optional<bool> {
        const auto key = [&](std::string text) {
            // Both names go through the same steps, so they are equal exactly when the drive would
            // merge them. With both flags set, case is folded first and the result is then
            // composed, so "CAFE" plus a combining accent and a precomposed lower-case spelling
            // end at one key.
            if (folding.caseBlind) text = UnicodeText::caseFolded(text);
            if (folding.normalisationBlind) text = CanonicalText::composed(text);
            return text;
        };
        return key(a) == key(b);
    };
}

// The first member is case blindness and the second is blindness to Unicode form, so the braces
// below depend on that order.
const Names none{};
const Names caseBlind{true, false};
const Names formBlind{false, true};

TEST(SyncDestinationNames, AProbeTellsWhatADriveFolds) {
    // All four combinations are tried: the probe has to get back exactly the folding the drive was
    // built with, using nothing but its answers about pairs of names.
    for (const auto& folding : {none, caseBlind, formBlind, Names{true, true}})
        EXPECT_EQ(SyncDestinationNames::probe("/any", drive(folding)), folding);
    // A drive that cannot answer is taken as folding both.
    const auto mute = [](const fs::path&, const std::string&, const std::string&) -> std::optional<bool> {
        // An empty optional is not the same as false: false would say the drive tells the names
        // apart.
        return std::nullopt;
    };
    EXPECT_EQ(SyncDestinationNames::probe("/any", mute), (Names{true, true}));
    // This machine's test folders tell names apart, and the probe leaves nothing.
    test::TempDir dir;
    // This expects the temporary folder to lie on a file system that keeps both case and Unicode
    // form; on one that folds names, this line fails.
    EXPECT_EQ(SyncDestinationNames::probe(dir.path(), &SyncDestinationNames::systemSameName), none);
    EXPECT_TRUE(test::namesIn(dir.path()).empty());
}

TEST(SyncDestinationNames, SiblingsWhoseNamesFoldAlikeCollideByPairs) {
    // The same visible name in two encodings: U+00E9 as the bytes C3 A9, against a plain "e"
    // followed by the combining accent U+0301, bytes CC 81. A hex escape swallows every hex digit
    // that follows it, so a name with a digit or a letter from a to f right after the escape would
    // need a split literal.
    const std::string precomposed = "Caf\xC3\xA9.mov";
    const std::string decomposed = "Cafe\xCC\x81.mov";
    const struct {
        const char* name;
        std::vector<std::string> card;
        Names folding;
        Pairs pairs;
    } cases[] = {
        {"case on a case-blind drive",
         {"Clips", "Clips/Clip.MOV", "Clips/clip.mov", "Clips/other.mov"},
         caseBlind,
         {{"Clips/Clip.MOV", "Clips/clip.mov"}}},
        {"case where case counts", {"Clips/Clip.MOV", "Clips/clip.mov"}, none, {}},
        {"case on a drive blind only to Unicode form", {"Clip.MOV", "clip.mov"}, formBlind, {}},
        // Two folders that would merge: the pair is the folders, not their files.
        {"folders", {"A", "A/x.mov", "a", "a/x.mov", "a/y.mov"}, caseBlind, {{"A", "a"}}},
        {"a file and a folder", {"CLIP", "CLIP/x", "clip"}, caseBlind, {{"CLIP", "clip"}}},
        {"the same name in different folders", {"A/x.mov", "B/X.MOV"}, caseBlind, {}},
        {"Unicode forms", {precomposed, decomposed}, formBlind, {{decomposed, precomposed}}},
        {"Unicode forms where they count", {precomposed, decomposed}, caseBlind, {}},
        {"non-ASCII case", {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}, caseBlind, {{"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = c.card;
        // The cases are written in reading order, and the list is sorted here before it is handed
        // over. Bytes compare as unsigned, so in "Cafe" plus accent the "e" (0x65) sorts before
        // the 0xC3 of the precomposed name. That is why the expected pair for Unicode forms names
        // the decomposed spelling first although the case lists it second.
        std::sort(card.begin(), card.end());
        card.erase(std::unique(card.begin(), card.end()), card.end());
        // The folding goes in twice, as the known result of a probe and as the drive that confirms
        // each pair, so here the two agree.
        EXPECT_EQ(SyncDestinationNames::collisions(card, c.folding, "/any", drive(c.folding)), c.pairs);
    }
    // The partners are not neighbours in the sorted list, since "Y" stands between "X" and "x".
    // Each name must still find its own partner, and the pairs come out in the order of their
    // first names.
    EXPECT_EQ(SyncDestinationNames::collisions({"X", "Y", "x", "y"}, caseBlind, "/any", drive(caseBlind)),
              (Pairs{{"X", "x"}, {"Y", "y"}}));
    // The drive has the last word: a pair it tells apart is no collision.
    const auto tellsApart = [](const fs::path&, const std::string&, const std::string&) -> std::optional<bool> {
        // The folding passed below still says that "X" and "x" are alike, so only this answer can
        // clear the pair.
        return false;
    };
    EXPECT_TRUE(SyncDestinationNames::collisions({"X", "x"}, caseBlind, "/any", tellsApart).empty());
}

TEST(SyncDestinationNames, CollisionsAreNamedAFewPairsAtATime) {
    Pairs pairs;
    // In ASCII a capital is 32 below its small letter, so 'a' (97) gives 'A' (65). The loop makes
    // twelve pairs, from A and a to L and l.
    for (char c = 'a'; c < 'a' + 12; ++c) pairs.emplace_back(std::string(1, c - 32), std::string(1, c));
    EXPECT_EQ(SyncDestinationNames::collisionsText({pairs[0]}), "A and a");
    // With a limit of 2, two of the twelve pairs are spelt out and the other 10 are only counted.
    EXPECT_EQ(SyncDestinationNames::collisionsText(pairs, 2), "A and a; B and b and 10 more pairs");
    // A line break inside a name is written as a backslash and an "n", so the text stays on one
    // line.
    EXPECT_EQ(SyncDestinationNames::collisionsText({{"A\n", "a\n"}}), "A\\n and a\\n");
    // Two spellings that look the same say which is which.
    EXPECT_EQ(SyncDestinationNames::collisionsText({{"Clips/Cafe\xCC\x81.mov", "Clips/Caf\xC3\xA9.mov"}}),
              "Clips/Cafe\xCC\x81.mov (decomposed, NFD) and Clips/Caf\xC3\xA9.mov (composed, NFC)");
}

TEST(SyncDestinationNames, ADriveIsAskedForTheNamesOfTheCardItMightNotHold) {
    // A drive of FAT's names: it refuses " * : < > ? \ | and drops a
    // trailing dot or space.
    std::vector<std::string> asked;
    const auto fat = [&](const fs::path&, const std::string& name) -> std::optional<bool> {
        asked.push_back(name);
        // An empty list means this one name passes the FAT rules, so the fake drive answers true
        // for it. Each question is recorded first, which lets the test count them.
        return SyncDestinationNames::namesFatCannotHold({name}).empty();
    };
    // Four of the six names are ones FAT refuses, for three different reasons: a colon in two of
    // them, a trailing dot and a question mark. The blank in "ok name.mov" is not at the end, so
    // it is no reason.
    const std::vector<std::string> card{"Clips/A001.mov", "Clips/take:2.mov", "Clips/take:3.mov", "Clips/end.",
                                        "Clips/ok name.mov", "Clips/what?.mov"};
    // Both "take" names are reported although the colon is asked about once: the answer for a
    // feature counts for every name that has it. The result keeps the card's order.
    EXPECT_EQ(SyncDestinationNames::namesDriveCannotHold(card, "/any", fat),
              (std::vector<std::string>{"Clips/take:2.mov", "Clips/take:3.mov", "Clips/end.", "Clips/what?.mov"}));
    // One probe a feature, none for plain names.
    EXPECT_EQ(asked.size(), 3U);
    const auto holdsAll = [](const fs::path&, const std::string&) -> std::optional<bool> { return true; };
    // An empty list is an answer, namely that every name fits. The check on `cannotTell` below
    // looks for no list at all, so callers must keep the two apart.
    EXPECT_EQ(SyncDestinationNames::namesDriveCannotHold(card, "/any", holdsAll), std::vector<std::string>{});
    const auto cannotTell = [](const fs::path&, const std::string&) -> std::optional<bool> { return std::nullopt; };
    EXPECT_FALSE(SyncDestinationNames::namesDriveCannotHold(card, "/any", cannotTell));
    // A FAT driver that takes no character beyond ASCII, in either Unicode
    // form: each such character of the card is asked once, as spelt.
    asked.clear();
    const auto asciiOnly = [&](const fs::path&, const std::string& name) -> std::optional<bool> {
        asked.push_back(name);
        // Where `char` is signed, a byte such as 0xC3 is negative and would pass the comparison
        // with 0x80; the cast makes it 195, which fails it.
        return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    const std::vector<std::string> accented{"Clips/Caf\xC3\xA9.mov", "Clips/Cafe\xCC\x81 2.mov", "Clips/A001.mov",
                                            "Clips/\xC3\xA9t\xC3\xA9.mov"};
    EXPECT_EQ(SyncDestinationNames::namesDriveCannotHold(accented, "/any", asciiOnly),
              (std::vector<std::string>{"Clips/Caf\xC3\xA9.mov", "Clips/Cafe\xCC\x81 2.mov",
                                        "Clips/\xC3\xA9t\xC3\xA9.mov"}));
    // Four names lead to two questions. The bytes C3 A9 occur in two names but are asked once, the
    // combining accent is asked on its own, and "A001.mov" asks nothing. The character is set
    // inside a plain ASCII name, so a refusal can only be due to it.
    EXPECT_EQ(asked, (std::vector<std::string>{"reelkit-\xC3\xA9-probe", "reelkit-\xCC\x81-probe"}));
    // This machine's own temporary folder keeps them all.
    test::TempDir dir;
    EXPECT_EQ(SyncDestinationNames::namesDriveCannotHold(card, dir.path(), &SyncDestinationNames::systemHoldsName),
              std::vector<std::string>{});
    EXPECT_EQ(
        SyncDestinationNames::namesDriveCannotHold(accented, dir.path(), &SyncDestinationNames::systemHoldsName),
        std::vector<std::string>{});
    EXPECT_TRUE(test::namesIn(dir.path()).empty()) << "the probe left something behind";
}

TEST(SyncDestinationNames, AProbeTheDriveKeepsAnswersNothingAndIsToldOnce) {
    test::TempDir dir;
    const auto folder = dir.path() / "drive";
    // The probes are kept as callables so that each one runs inside the loop, after the folder has
    // been made append-only.
    const std::function<std::optional<bool>()> probes[] = {
        [&] { return SyncDestinationNames::systemSameName(folder, "a", "A"); },
        [&] { return SyncDestinationNames::systemHoldsName(folder, "end."); },
    };
    for (const auto& asked : probes) {
        // Declared outside the inner block because the leftover can be removed only after that
        // block has ended. An append-only folder accepts new entries but lets none be deleted.
        fs::path left;
        {
            test::AppendOnlyFolder drive(folder);
            if (!drive.set()) GTEST_SKIP() << "this file system has no append-only flag";
            // A drive that kept the probe cannot vouch for its answer.
            EXPECT_EQ(asked(), std::nullopt);
            const auto names = test::namesIn(folder);
            // An assertion that ends the test, since `front()` on an empty list would be
            // undefined.
            ASSERT_EQ(names.size(), 1U);
            left = folder / names.front();
            EXPECT_EQ(names.front().rfind(".reelkit-names-", 0), 0U) << names.front();
            // Emptied, so that only the folder stays.
            EXPECT_TRUE(fs::is_empty(left));
            EXPECT_TRUE(SyncDestinationNames::probesLeftIn(dir.path()).empty()) << "told for its own folder only";
            // The question for the parent folder comes first, to show that it does not use up the
            // note. This call then returns the leftover and forgets it, so the next one finds
            // nothing.
            EXPECT_EQ(SyncDestinationNames::probesLeftIn(folder), std::vector<fs::path>{left});
            EXPECT_TRUE(SyncDestinationNames::probesLeftIn(folder).empty()) << "told twice";
        }
        // Clears the folder for the second probe, which again expects exactly one leftover.
        fs::remove(left);
    }
}

/// A finished file put in place under its name, against what is there.
TEST(SyncDestinationNames, AFileIsPlacedOnlyOverAnEarlierCopyOfExactlyItsName) {
    test::TempDir dir;
    // Files are placed relative to this open folder, so both names given to `place` are bare
    // names. O_DIRECTORY makes the open fail on anything but a folder.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // Writes the temporary afresh under the same name for each call, because a placed or refused
    // file is gone afterwards.
    const auto temporary = [&](const std::string& content) {
        dir.write(".reelkit-t.partial", content);
        return std::string(".reelkit-t.partial");
    };
    // Shared by all calls below. It is what separates a file this copy wrote, which must not be
    // replaced, from one that was on the drive before.
    SyncDestinationNames::PlacedEntries placed;

    // Nothing there: placed.
    EXPECT_EQ(SyncDestinationNames::place(folder, temporary("new"), "A.mov", placed), std::nullopt);
    EXPECT_EQ(test::readText(dir / "A.mov"), "new");
    // Placed by this copy: never replaced by it, and its temporary goes.
    EXPECT_EQ(SyncDestinationNames::place(folder, temporary("twin"), "A.mov", placed),
              "the drive takes this name for A.mov, which this copy has just written: it does not tell the two names "
              "apart");
    // Still the first content: "twin" was refused, not written over it.
    EXPECT_EQ(test::readText(dir / "A.mov"), "new");
    // An earlier copy under exactly the name: replaced.
    dir.write("B.mov", "earlier");
    // "B.mov" is on the drive but not among the placed entries, so it counts as an earlier copy
    // and gives way.
    EXPECT_EQ(SyncDestinationNames::place(folder, temporary("fresh"), "B.mov", placed), std::nullopt);
    EXPECT_EQ(test::readText(dir / "B.mov"), "fresh");
    // A folder: never.
    dir.makeDir("C.mov");
    // The reason is the system's own text for EISDIR.
    EXPECT_EQ(SyncDestinationNames::place(folder, temporary("file"), "C.mov", placed), "Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "C.mov"));
    // The temporary is absent from the list, so it is cleaned up after the two refusals as well as
    // after the successful placements.
    EXPECT_EQ(test::namesIn(dir.path()), (std::vector<std::string>{"A.mov", "B.mov", "C.mov"}));
    ::close(folder);
}

/// A card as listed at a run's start, against its copy and itself at the end.
TEST(SyncCardListing, ACopyIsReconciledWithTheCardNameForNameWithSizes) {
    const struct {
        const char* name;
        std::function<void(const fs::path& card, const fs::path& copy)> change;
        std::string shortfall;
    } cases[] = {
        {"identical", [](const fs::path&, const fs::path&) {}, ""},
        {"a file missing", [](const fs::path&, const fs::path& copy) { fs::remove(copy / "Clips/b.mov"); },
         "1 of the card's entries has no copy of its own under its exact name at the destination (Clips/b.mov)"},
        {"a name stored in another case",
         [](const fs::path&, const fs::path& copy) { fs::rename(copy / "Clips/Clip.MOV", copy / "Clips/clip.MOV"); },
         "1 of the card's entries has no copy of its own under its exact name at the destination (Clips/Clip.MOV)"},
        {"a short copy", [](const fs::path&, const fs::path& copy) { fs::resize_file(copy / "Clips/b.mov", 1); },
         "1 copy is of another size than the card's (Clips/b.mov (1 of 3 bytes))"},
        {"a link copied as a file",
         [](const fs::path&, const fs::path& copy) {
             // The link has to go first: opening it for writing would follow it and overwrite
             // "Clips/b.mov" instead of leaving a plain file in its place.
             fs::remove(copy / "link.mov");
             std::ofstream(copy / "link.mov") << "x";
         },
         "1 of the card's entries has no copy of its own under its exact name at the destination (link.mov)"},
        {"a folder gone with its files", [](const fs::path&, const fs::path& copy) { fs::remove_all(copy / "Clips"); },
         "3 of the card's entries have no copy of their own under their exact name at the destination (Clips, "
         "Clips/Clip.MOV, Clips/b.mov)"},
        {"a card file gone mid-copy",
         [](const fs::path& card, const fs::path&) { fs::remove(card / "Clips/b.mov"); },
         "Clips/b.mov was deleted from the card during the copy"},
        {"a card folder gone mid-copy",
         [](const fs::path& card, const fs::path&) { fs::remove_all(card / "Clips"); },
         "the card's folder Clips was deleted during the copy, with its 2 files (Clips/Clip.MOV, Clips/b.mov)"},
        {"files of its own in the copy are no shortfall",
         [](const fs::path&, const fs::path& copy) { std::ofstream(copy / "Clips/notes.txt") << "mine"; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // Both trees are built alike by hand, so each case differs from a perfect copy only by its
        // own change.
        for (const auto& root : {dir / "CARD", dir / "COPY"}) {
            dir.write(fs::relative(root, dir.path()) / "Clips/Clip.MOV", "clip");
            dir.write(fs::relative(root, dir.path()) / "Clips/b.mov", "bbb");
            // The target is relative to the link's own folder, so each link points into its own
            // tree.
            fs::create_symlink("Clips/b.mov", root / "link.mov");
        }
        std::string error;
        const auto card = SyncCardListing::take(dir / "CARD", error);
        ASSERT_TRUE(card) << error;
        // The folder "Clips" and the link are entries of the listing but not files, so only two
        // are counted, with 4 + 3 = 7 bytes.
        EXPECT_EQ(SyncCardListing::fileCount(*card), 2);
        EXPECT_EQ(SyncCardListing::fileBytes(*card), 7);
        // The change comes after the listing. A file deleted from the card is therefore still
        // known by name and is reported as deleted during the copy, not overlooked.
        c.change(dir / "CARD", dir / "COPY");
        const auto shortfall = SyncCardListing::reconcile(*card, dir / "CARD", dir / "COPY");
        EXPECT_EQ(shortfall.empty(), c.shortfall.empty());
        EXPECT_EQ(SyncCardListing::describe(shortfall), c.shortfall);
    }
}

TEST(SyncCardListing, ACardThatCannotBeListedAtTheEndIsAShortfall) {
    test::TempDir dir;
    dir.write("CARD/a.mov", "a");
    std::string error;
    const auto card = SyncCardListing::take(dir / "CARD", error);
    ASSERT_TRUE(card);
    // The listing in `card` stays valid, but the second look at the card now fails, and that must
    // not pass for a complete copy.
    fs::remove_all(dir / "CARD");
    const auto shortfall = SyncCardListing::reconcile(*card, dir / "CARD", dir / "COPY");
    ASSERT_TRUE(shortfall.unreadable);
    // Only the start is compared, because the rest of the message is not fixed here.
    EXPECT_EQ(SyncCardListing::describe(shortfall).rfind("the card could not be listed after the copy: ", 0), 0U);
}

} // namespace
} // namespace reelkit
