// Damage that a seal must never cover up: histories written by this engine
// and by another ASC MHL 2.0 tool, damaged, then sealed again and verified.
// Either the seal refuses and writes nothing, or it records the damaged
// file as failed; verification never ends clean.

#include "mhl/MHLHistoryJudgement.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"

#include "platform/ChildProcess.h"
#include "platform/FileWalker.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"
#include "ForeignHistory.h"
#include "HistoryDamage.h"
#include "SealEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace reelkit {
namespace {

using F = MHLHashFormat;
using Status = MHLVerifyEngine::FileStatus::Kind;

// Picks who writes the histories a test starts from. Tests loop over both values so that the same
// damage is tried on this engine's output and on another tool's; Sealer branches on it, and nameOf
// turns it into the trace label.
enum class Writer { reelkit, otherTool };

const char* nameOf(Writer writer) { return writer == Writer::reelkit ? "written by Reelkit" : "written by another tool"; }

/// Seals folders with this engine or as another tool does.
class Sealer {
public:
    explicit Sealer(Writer writer) : m_writer(writer) {}

    // The two branches keep their own state. The engine's seals take the numbers 0, 1, 2 and so on
    // from m_second, one per call, while the other tool's go through m_tool, which later hands out
    // the same record through history().
    void seal(const std::filesystem::path& scope) {
        if (m_writer == Writer::otherTool) {
            m_tool.seal(scope);
            return;
        }
        MHLSealEngine::seal(scope, F::xxh64, test::sealEnvironment(m_second++));
    }

    /// The other tool's record of one history, to write a generation by hand.
    test::ForeignHistory& history(const std::filesystem::path& scope) { return m_tool.history(scope); }

private:
    Writer m_writer;
    // Has to live as long as the Sealer: a test that adds a generation by hand copies the record
    // this tool kept of the earlier ones.
    test::ReferenceTool m_tool;
    // Number for the next seal's environment, raised after use. Seals by the other tool return
    // before reaching it and leave it alone.
    int m_second = 0;
};

// Finds a manifest by the start of its name, the generation padded to four digits: 2 gives
// "0002_". The rest of the name does not matter, so callers need not know how either writer builds
// it.
std::filesystem::path manifestNumbered(const std::filesystem::path& scope, int number) {
    const auto prefix = fmt::format("{:04}_", number);
    for (const auto& entry : std::filesystem::directory_iterator(scope / "ascmhl"))
        if (entry.path().filename().string().starts_with(prefix)) return entry.path();
    // An ASSERT cannot be used in a function that returns a value, so this records the failure and
    // hands back an empty path; the calling test carries on from there.
    ADD_FAILURE() << "no generation " << number << " in " << scope;
    return {};
}

// Hashes the bytes the file holds at the moment of the call, so callers take the original value
// before rewriting a file and the damaged value after.
std::string xxh64Of(const std::filesystem::path& file) { return test::digest(file, F::xxh64); }

/// The xxh64 record of `path` in `manifest` set to `value`.
void setRecord(const std::filesystem::path& manifest, const std::string& path, const std::string& value) {
    auto text = test::readText(manifest);
    // The leading ">" ties the match to the whole path: "Top.mov" does not match inside
    // "Sub/Top.mov". It also lets the path tag carry attributes, which a search for "<path>" would
    // miss.
    const auto entry = text.find(">" + path + "</path>");
    // In a helper this returns from the helper alone; the test that called it is marked as failed
    // but runs on.
    ASSERT_NE(entry, std::string::npos) << path;
    // Two searches: first the xxh64 tag that follows the path, then the ">" closing that tag, so
    // attributes are stepped over. In <xxh64 action="original">abc</xxh64> start lands on the "a",
    // and only "abc" is replaced. This relies on the path coming before its checksum in the entry.
    const auto start = text.find('>', text.find("<xxh64", entry)) + 1;
    text.replace(start, text.find('<', start) - start, value);
    test::writeFile(manifest, text);
}

/// The chain's C4 id of `manifest` set to what its bytes now give, as a
/// tool that rewrote the manifest would.
void rechain(const std::filesystem::path& manifest) {
    // The chain is taken from the manifest's own folder, so the caller passes just the manifest.
    const auto chain = manifest.parent_path() / "ascmhl_chain.xml";
    auto text = test::readText(chain);
    const auto entry = text.find("<path>" + manifest.filename().string() + "</path>");
    ASSERT_NE(entry, std::string::npos);
    // The 4 is the length of "<c4>", which puts start on the first character of the id. Searching
    // from the path's position keeps the ids of earlier generations untouched.
    const auto start = text.find("<c4>", entry) + 4;
    // Hashes the manifest as it is on disk, so this has to run after the last edit to it; a later
    // edit would break the chain again.
    text.replace(start, text.find('<', start) - start, test::digest(manifest, F::c4));
    test::writeFile(chain, text);
}

/// Seals the card again, twice, and verifies it after each: every seal
/// refuses or records the damaged files as failed, and no verification
/// ends clean.
void expectCaught(const std::filesystem::path& card, const std::set<std::string>& damaged) {
    // Two rounds, because a seal that goes ahead adds a generation to the history. The second
    // round checks that the generation just written has not turned the damaged bytes into an
    // accepted reference.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first reseal" : "second reseal");
        // Rounds use the numbers 100 and 101, clear of the small ones the tests themselves give to
        // their seals.
        const auto outcome = test::sealAndInspect(card, card, damaged, 100 + round);
        EXPECT_FALSE(outcome.wroteWhenRefusing);
        // Checked whether or not the seal refused: a damaged path counts as vouched for in neither
        // case.
        for (const auto& path : outcome.vouched) ADD_FAILURE() << path << " was sealed as undamaged";
        // A refused seal has no new generation to look in, so the search for failed records
        // applies only when the seal went through. Then every damaged path has to be among them;
        // one recorded failure does not excuse another file.
        if (!outcome.refusal)
            for (const auto& path : damaged)
                if (std::find(outcome.failed.begin(), outcome.failed.end(), path) == outcome.failed.end())
                    ADD_FAILURE() << path << " is in no new generation as failed";
        // Where a record was edited to the damaged bytes, the file's row may
        // match it: the history around it is what fails.
        EXPECT_FALSE(test::verifiesClean(MHLVerifyEngine::verify(card)));
    }
}

/// Top.mov, and Clips/ with two clips.
std::filesystem::path buildCard(const test::TempDir& dir) {
    // Tests damage these files by changing letter case, as in "top of the card" to "TOP of the
    // card". The length stays the same, so only the contents give the change away. The returned
    // path lies inside dir, which must outlive its use.
    dir.write("Card/Top.mov", "top of the card");
    dir.write("Card/Clips/C1.mov", "clip one");
    dir.write("Card/Clips/C2.mov", "clip two");
    return dir / "Card";
}

TEST(MHLHistoryJudgementTest, ARecordEditedUnderADeletedChainIsNotSealedOver) {
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        SCOPED_TRACE(nameOf(writer));
        test::TempDir dir;
        const auto card = buildCard(dir);
        Sealer sealer(writer);
        sealer.seal(card);
        // The order matters here: the file is changed first, so that the hash written into the
        // manifest below is that of the damaged bytes. File and record then agree, and the missing
        // chain is the one sign left that the history was touched.
        test::rewriteKeepingTime(card / "Top.mov", "TOP of the card");
        std::filesystem::remove(card / "ascmhl/ascmhl_chain.xml");
        setRecord(manifestNumbered(card, 1), "Top.mov", xxh64Of(card / "Top.mov"));

        const auto outcome = test::sealAndInspect(card, card, {"Top.mov"}, 1);
        // Stops the test when there is no refusal, since the next lines dereference it.
        ASSERT_TRUE(outcome.refusal);
        EXPECT_NE(outcome.refusal->find("fails its own chain check (its chain file is missing)"), std::string::npos)
            << *outcome.refusal;
        expectCaught(card, {"Top.mov"});
    }
}

TEST(MHLHistoryJudgementTest, AGenerationGoneFromTheHistoryEndsEverySeal) {
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        // Deleting 2 leaves a gap between two manifests, with the record of New.mov still there in
        // 3. Deleting 3 takes the newest manifest and with it the only record of New.mov, so
        // nothing but the chain's entry tells that something is gone.
        for (const int gone : {2, 3}) {
            SCOPED_TRACE(fmt::format("{}, generation {} of 3 deleted", nameOf(writer), gone));
            test::TempDir dir;
            const auto card = buildCard(dir);
            Sealer sealer(writer);
            sealer.seal(card);
            sealer.seal(card);
            // Recorded first, and only, by generation 3.
            dir.write("Card/New.mov", "shot after the second seal");
            sealer.seal(card);
            std::filesystem::remove(manifestNumbered(card, gone));
            // Comes after all three seals, so generation 3 recorded the undamaged bytes.
            test::rewriteKeepingTime(card / "New.mov", "SHOT after the second seal");

            const auto outcome = test::sealAndInspect(card, card, {"New.mov"}, 1);
            ASSERT_TRUE(outcome.refusal);
            EXPECT_NE(outcome.refusal->find("is listed in the chain but missing"), std::string::npos)
                << *outcome.refusal;
            expectCaught(card, {"New.mov"});
        }
    }
}

TEST(MHLHistoryJudgementTest, AChainWhoseManifestsAreGoneIsAScopeThatIsNeverClean) {
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        SCOPED_TRACE(nameOf(writer));
        test::TempDir dir;
        const auto card = buildCard(dir);
        // Clips gets a history of its own between two seals of the card, which makes it a nested
        // scope. It stays whole when the card's manifests go, so the report below has two scopes
        // with the card first.
        Sealer sealer(writer);
        sealer.seal(card);
        sealer.seal(card / "Clips");
        sealer.seal(card);
        // Removes the manifests alone. The chain file stays and goes on listing them, and that is
        // what the manifestMissing issue is drawn from.
        for (const auto& entry : std::filesystem::directory_iterator(card / "ascmhl"))
            if (entry.path().extension() == ".mhl") std::filesystem::remove(entry.path());
        test::rewriteKeepingTime(card / "Top.mov", "TOP of the card");

        const auto report = MHLVerifyEngine::verify(card);
        ASSERT_EQ(report.scopes.size(), 2u);
        const auto& top = report.scopes[0];
        EXPECT_EQ(top.scopeURL, card);
        EXPECT_FALSE(top.isClean());
        ASSERT_FALSE(top.chainIssues.empty());
        EXPECT_EQ(top.chainIssues[0].kind, MHLVerifyEngine::ChainIssue::Kind::manifestMissing);
        // Its files are listed, not passed over.
        EXPECT_TRUE(test::rowOf(report, card, "Top.mov"));
        expectCaught(card, {"Top.mov"});
    }
    {
        SCOPED_TRACE("the chain emptied too");
        test::TempDir dir;
        const auto card = buildCard(dir);
        MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment());
        for (const auto& entry : std::filesystem::directory_iterator(card / "ascmhl"))
            if (entry.path().extension() == ".mhl") std::filesystem::remove(entry.path());
        // A chain with no entries names no manifest as missing, so the check cannot work entry by
        // entry here. The folder must still count as a scope, with a single issue about the chain
        // file standing alone.
        test::writeFile(card / "ascmhl/ascmhl_chain.xml", "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\"/>");
        const auto report = MHLVerifyEngine::verify(card);
        ASSERT_EQ(report.scopes.size(), 1u);
        ASSERT_EQ(report.scopes[0].chainIssues.size(), 1u);
        EXPECT_EQ(report.scopes[0].chainIssues[0].message(),
                  "the ascmhl folder holds a chain file but no manifest \u2014 the history has been altered");
        EXPECT_THROW(MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1)), SealError);
    }
}

TEST(MHLHistoryJudgementTest, RecordsThatDisagreeInOneGenerationVouchForNothing) {
    struct Case {
        Writer writer;
        // Takes effect only in the branch for the other tool, where it decides whether a roothash
        // is written; for this engine it just feeds the trace label.
        bool folderHashes;
    };
    for (const auto& c : {Case{Writer::reelkit, true}, Case{Writer::otherTool, true}, Case{Writer::otherTool, false}}) {
        SCOPED_TRACE(fmt::format("{}, {}", nameOf(c.writer), c.folderHashes ? "with folder hashes" : "without"));
        test::TempDir dir;
        const auto card = buildCard(dir);
        const auto original = xxh64Of(card / "Top.mov");
        // The damage is done once just to learn its hash. The engine's branch then puts the
        // original bytes back, seals them and damages the file again, so that its manifest starts
        // from a true record.
        test::rewriteKeepingTime(card / "Top.mov", "TOP of the card");
        const auto damaged = xxh64Of(card / "Top.mov");
        if (c.writer == Writer::reelkit) {
            dir.write("Card/Top.mov", "top of the card");
            const auto manifest = MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment()).manifestURL;
            test::rewriteKeepingTime(card / "Top.mov", "TOP of the card");
            // The damaged value first, in an entry of its own.
            auto text = test::readText(manifest);
            // The path sits inside its hash element, so the start of that element is searched for
            // backwards from the path. Below, 7 is the length of "</hash>", which puts end just
            // past the closing tag.
            const auto start = text.rfind("<hash>", text.find(">Top.mov</path>"));
            const auto end = text.find("</hash>", start) + 7;
            auto copy = text.substr(start, end - start);
            copy.replace(copy.find(original), original.size(), damaged);
            // Inserted at the start of the original entry, so the damaged value comes first. A
            // reader that kept the first record it met would find the file matching, and so would
            // take the damage as sound.
            text.insert(start, copy + "\n    ");
            test::writeFile(manifest, text);
            // Without this the edited manifest would fail its chain check, and the refusal would
            // be about the chain instead of the two checksums.
            rechain(manifest);
        } else {
            test::ForeignHistory history{card};
            // Taken while Top.mov holds the damaged bytes, so a root hash written from it
            // describes the damaged card.
            const auto root = test::folderHashes(card);
            std::string hashes = test::entry("Top.mov", test::checksum(F::xxh64, damaged, "original")) +
                                 test::entry("Top.mov", test::checksum(F::xxh64, original, "original"));
            for (const auto* clip : {"Clips/C1.mov", "Clips/C2.mov"})
                hashes += test::entry(clip, test::checksum(F::xxh64, xxh64Of(card / clip), "original"));
            history.add(1, hashes, "",
                        c.folderHashes ? "    <roothash>\n      <content>" + test::dated(root.content) +
                                             "</content>\n      <structure>" + test::dated(root.structure) +
                                             "</structure>\n    </roothash>\n"
                                       : "");
        }

        const auto report = MHLVerifyEngine::verify(card);
        const auto row = test::rowOf(report, card, "Top.mov");
        ASSERT_TRUE(row);
        // The damaged bytes equal one of the two records, yet the row is neither verified nor
        // failed: with two answers in one generation there is no reference to hold the file
        // against.
        EXPECT_EQ(row->status, MHLVerifyEngine::FileStatus::unverifiable(
                                   "recorded with checksums that disagree in generation 1"));
        const auto outcome = test::sealAndInspect(card, card, {"Top.mov"}, 1);
        ASSERT_TRUE(outcome.refusal);
        EXPECT_NE(outcome.refusal->find("1 recorded file has checksums in the history that disagree with each other "
                                        "(Top.mov)"),
                  std::string::npos)
            << *outcome.refusal;
        expectCaught(card, {"Top.mov"});
    }
}

TEST(MHLHistoryJudgementTest, ANestedHistoryMadeAfterTheDamageNeverOutranksTheCardsRecord) {
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        SCOPED_TRACE(nameOf(writer));
        test::TempDir dir;
        const auto card = buildCard(dir);
        Sealer sealer(writer);
        sealer.seal(card);
        test::rewriteKeepingTime(card / "Clips/C2.mov", "clip TWO");
        // The first seal of Clips: another tool records the damaged bytes as
        // original; ours checks what the card recorded of them.
        if (writer == Writer::otherTool) {
            sealer.seal(card / "Clips");
        } else {
            // Only Clips is sealed, but paths are given and reported from the card, the first
            // argument: hence "Clips/C2.mov" and not "C2.mov".
            const auto first = test::sealAndInspect(card, card / "Clips", {"Clips/C2.mov"}, 1);
            EXPECT_FALSE(first.refusal);
            EXPECT_EQ(first.failed, std::vector<std::string>{"Clips/C2.mov"});
            EXPECT_TRUE(first.vouched.empty());
        }
        // By now the other tool's Clips history calls the damaged bytes original, while the card's
        // older record holds the true hash. The card's record has to win, so the file is written
        // as failed and the seal still goes ahead.
        const auto reseal = test::sealAndInspect(card, card, {"Clips/C2.mov"}, 2);
        EXPECT_FALSE(reseal.refusal);
        EXPECT_EQ(reseal.failed, std::vector<std::string>{"Clips/C2.mov"});
        const auto report = MHLVerifyEngine::verify(card);
        const auto row = test::rowOf(report, card, "Clips/C2.mov");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status.kind, Status::failed);
        // The clip next to the damaged one must stay verified, which shows that the conflict is
        // settled file by file and not for the whole nested history.
        EXPECT_EQ(test::rowOf(report, card, "Clips/C1.mov")->status.kind, Status::verified);
        expectCaught(card, {"Clips/C2.mov"});
    }
}

TEST(MHLHistoryJudgementTest, ARecordedFileAGenerationIgnoresIsNamedNotMissing) {
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        SCOPED_TRACE(nameOf(writer));
        test::TempDir dir;
        const auto card = buildCard(dir);
        Sealer sealer(writer);
        sealer.seal(card);
        test::rewriteKeepingTime(card / "Top.mov", "TOP of the card");
        // Another tool's generation 2 over the same history, leaving Top.mov out.
        test::ForeignHistory second{card};
        // Generation 2 needs a chain that also lists generation 1. The other tool's record already
        // has that and is copied; for this engine the one entry is built by hand from the
        // manifest's file name and its C4 id.
        if (writer == Writer::otherTool) second = sealer.history(card);
        else second.chain.emplace_back(manifestNumbered(card, 1).filename().string(),
                                       test::digest(manifestNumbered(card, 1), F::c4));
        second.extraPatterns = {"Top.mov"};
        // Adds no file entries: generation 2 says nothing of Top.mov beyond the pattern that
        // leaves it out, so generation 1 still holds its only record.
        second.add(2, "");

        const auto report = MHLVerifyEngine::verify(card);
        const auto row = test::rowOf(report, card, "Top.mov");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, MHLVerifyEngine::FileStatus::unverifiable("ignored by generation 2"));
        EXPECT_EQ(report.scopes.at(0).verifiedCount(), 2);  // the clips alone
        const auto outcome = test::sealAndInspect(card, card, {"Top.mov"}, 1);
        ASSERT_TRUE(outcome.refusal);
        EXPECT_NE(outcome.refusal->find("1 recorded file is left out by an ignore pattern that a generation of the "
                                        "history added (Top.mov)"),
                  std::string::npos)
            << *outcome.refusal;
        expectCaught(card, {"Top.mov"});
    }
}

TEST(MHLHistoryJudgementTest, ACallersIgnorePatternNeverHidesARecordedFile) {
    // A copy's log inside the card: sealed once as a file of the card (from
    // the page), then appended to, and sealed by copies that leave it out.
    test::TempDir dir;
    const auto card = buildCard(dir);
    dir.write("Card/copy_log.txt", "run 1\n");
    MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment());
    dir.write("Card/copy_log.txt", "run 1\nrun 2\n");
    // Matches the caller's pattern too, but no generation records it, so it stands for the file
    // the pattern might be thought to cover.
    dir.write("Card/Clips/copy_log.txt", "a log no generation records");
    MHLSealEngine::SealOptions options;
    options.ignorePatterns = {"copy_log.txt", "*.partial"};
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The second round seals over a generation that already marks the log as failed, and must
        // compare it with the first record again.
        const auto sealed = MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(round), {}, {}, options);
        const auto manifest =
            MHLManifestParser::parseManifest(test::readText(sealed.manifestURL), sealed.manifestURL.filename());
        // Of the caller's two patterns only "*.partial" reaches the manifest. "copy_log.txt" would
        // hide a recorded file, so it is dropped, and this also lets the log deeper in Clips be
        // sealed.
        EXPECT_EQ(manifest.ignorePatterns, (std::vector<std::string>{"*.partial", ".DS_Store", "ascmhl", "ascmhl/"}));
        EXPECT_EQ(sealed.failedCount, 1);  // the grown log, compared with its record
    }
    const auto report = MHLVerifyEngine::verify(card);
    EXPECT_EQ(test::rowOf(report, card, "copy_log.txt")->status.kind, Status::failed);
    // The same name deeper is a file of the card like any other.
    EXPECT_EQ(test::rowOf(report, card, "Clips/copy_log.txt")->status.kind, Status::verified);
}

TEST(MHLHistoryJudgementTest, WhatLiesInARecordedFilesPlaceIsNamed) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> replace;
        // The note expected behind the missing status; empty when nothing took the file's place.
        std::string inItsPlace;
    };
    const Case cases[] = {
        {"FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a FIFO is in its place"},
        {"folder", [](const auto& file) { std::filesystem::create_directory(file); }, "a folder is in its place"},
        {"link", [](const auto& file) { std::filesystem::create_symlink("Clips/C1.mov", file); },
         "a symbolic link is in its place"},
        {"nothing", [](const auto&) {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto card = buildCard(dir);
        MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment());
        // The file has to go first: mkfifo, create_directory and create_symlink all need the name
        // to be free.
        std::filesystem::remove(card / "Top.mov");
        c.replace(card / "Top.mov");
        const auto report = MHLVerifyEngine::verify(card);
        const auto row = test::rowOf(report, card, "Top.mov");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, MHLVerifyEngine::FileStatus::missing(c.inItsPlace));
        // The row still names the generation that recorded the file, although there is nothing
        // left to compare.
        EXPECT_EQ(row->referenceGeneration, 1);
        // The command line's verification names it too.
        const auto verified = runChild({REELKIT_MHL_BENCH, {"verify", card.string()}});
        EXPECT_EQ(verified.exit, (ProcessExit{ProcessExit::Kind::exited, 1}));
        // The note is set off by two spaces, which are left out when there is none. The newline at
        // the end makes the search cover the end of the line, so an unexpected note after
        // "Top.mov" would fail the case with nothing in its place.
        const auto line = "    MISSING     Top.mov" + (c.inItsPlace.empty() ? "" : "  " + c.inItsPlace) + "\n";
        EXPECT_NE(verified.standardOutput.find(line), std::string::npos) << verified.standardOutput;
        // Caught by hand, not with EXPECT_THROW, because the kind of refusal is checked as well as
        // the throw.
        try {
            MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1));
            ADD_FAILURE() << "sealed";
        } catch (const SealError& error) {
            EXPECT_EQ(error.kind(), SealError::Kind::missingFiles);
        }
    }
}

TEST(MHLHistoryJudgementTest, AHistoryAboveTheSealedFolderCounts) {
    test::TempDir dir;
    const auto card = buildCard(dir);
    MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment());
    {
        SCOPED_TRACE("undamaged: the card's records vouch for the first seal of Clips");
        test::TempDir copy;
        // Each block works on its own copy, ascmhl folder included, so all three start from the
        // same card sealed once and the damage of one does not reach the next.
        std::filesystem::copy(card, copy / "Card", std::filesystem::copy_options::recursive);
        const auto sealed = MHLSealEngine::seal(copy / "Card/Clips", F::xxh64, test::sealEnvironment(1));
        // Held against the card's records, and written as the history's
        // originals, as other tools know a history's files.
        EXPECT_EQ(sealed.verifiedCount, 0);
        EXPECT_EQ(sealed.originalCount, 2);
        EXPECT_TRUE(test::verifiesClean(MHLVerifyEngine::verify(copy / "Card")));
        EXPECT_TRUE(test::verifiesClean(MHLVerifyEngine::verify(copy / "Card/Clips")));
    }
    {
        SCOPED_TRACE("the card's history broken");
        test::TempDir copy;
        std::filesystem::copy(card, copy / "Card", std::filesystem::copy_options::recursive);
        std::filesystem::remove(copy / "Card/ascmhl/ascmhl_chain.xml");
        try {
            MHLSealEngine::seal(copy / "Card/Clips", F::xxh64, test::sealEnvironment(1));
            ADD_FAILURE() << "sealed";
        } catch (const SealError& error) {
            EXPECT_EQ(error.kind(), SealError::Kind::enclosingHistoryBroken);
            EXPECT_STREQ(error.what(), "Refusing to seal: the history of Card around Clips, whose records of the "
                                       "files in it count, fails its own check (its chain file is missing). "
                                       "Resolve that history first.");
        }
        // A refusal leaves no trace: not even an empty ascmhl folder may appear in Clips.
        EXPECT_FALSE(std::filesystem::exists(copy / "Card/Clips/ascmhl"));
    }
    {
        SCOPED_TRACE("a clip damaged, Clips sealed by another tool, and verified on its own");
        test::TempDir copy;
        std::filesystem::copy(card, copy / "Card", std::filesystem::copy_options::recursive);
        test::rewriteKeepingTime(copy / "Card/Clips/C1.mov", "clip ONE");
        test::ReferenceTool tool;
        tool.seal(copy / "Card/Clips");
        // Clips' own history was written after the damage and agrees with the damaged bytes.
        // C1.mov fails only because the card's earlier record is consulted, though the card itself
        // is not listed as a scope.
        const auto report = MHLVerifyEngine::verify(copy / "Card/Clips");
        ASSERT_EQ(report.scopes.size(), 1u);
        EXPECT_EQ(test::rowOf(report, copy / "Card/Clips", "C1.mov")->status.kind, Status::failed);
        EXPECT_EQ(test::rowOf(report, copy / "Card/Clips", "C2.mov")->status.kind, Status::verified);
    }
}

TEST(MHLHistoryJudgementTest, HistoriesAboveAFolderAreLookedForUpToTheTopOfItsVolume) {
    // Every folder holds an "ascmhl" folder whose chain cannot be read:
    // each one found is a problem, named with its folder, outermost first.
    struct EveryFolderSealed final : FileSystemAccess {
        // Everything under /mnt/card is on device 2 and the rest on device 1. The change of device
        // between /mnt/card and /mnt is what marks the top of the volume for the search.
        dev_t volumeOf(const std::filesystem::path& path) const { return path.string().starts_with("/mnt/card") ? 2 : 1; }
        std::error_code listDirectory(const std::filesystem::path&, bool, std::vector<std::string>& names) const override {
            names = {"ascmhl_chain.xml"};
            return {};
        }
        // Reports every path as a folder, the chain file included, and takes its device from
        // volumeOf.
        std::error_code status(const std::filesystem::path& path, bool, reelkit::FileStatus& out) const override {
            out = {};
            out.kind = FileKind::directory;
            out.device = volumeOf(path);
            return {};
        }
    } fileSystem;
    // Returns the folders whose histories were reported as problems, in the order found. No
    // history may come back as readable, since every chain here is broken.
    auto foldersAbove = [&](const std::filesystem::path& folder) {
        std::vector<MHLHistoryDiscovery::MHLHistoryProblem> problems;
        EXPECT_TRUE(MHLHistoryJudgement::enclosingHistories(folder, fileSystem, problems).empty());
        std::vector<std::string> folders;
        for (const auto& problem : problems) folders.push_back(problem.scopeURL.string());
        return folders;
    };
    EXPECT_EQ(foldersAbove("/a/b"), (std::vector<std::string>{"/", "/a"}));
    EXPECT_EQ(foldersAbove("/"), std::vector<std::string>{});  // its own history is not one above it
    // The walk goes up from A001 through Day to /mnt/card and stops there, because /mnt is on the
    // other device. A001 itself is left out, as the folder being sealed.
    EXPECT_EQ(foldersAbove("/mnt/card/Day/A001"), (std::vector<std::string>{"/mnt/card", "/mnt/card/Day"}));
}

TEST(MHLHistoryJudgementTest, AFirstSealInsideASealedFolderHonoursItsNewestIgnorePatterns) {
    // A card sealed, then a generation of another tool that leaves Sub/S1.mov
    // out: the card's history no longer checks it, so a first seal of Sub
    // cannot take the card's record of it as its own.
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        // Three ways to leave out the same file: by extension, by its own name and by the name of
        // the folder it is in. The last must be applied to the path from the card, since seen from
        // Sub the name "Sub" no longer appears.
        for (const std::string pattern : {"*.mov", "S1.mov", "Sub"}) {
            SCOPED_TRACE(fmt::format("{}, ignoring {}", nameOf(writer), pattern));
            test::TempDir dir;
            const auto card = buildCard(dir);
            dir.write("Card/Sub/S1.mov", "a clip in a plain folder");
            Sealer sealer(writer);
            sealer.seal(card);
            test::ForeignHistory second{card};
            if (writer == Writer::otherTool) second = sealer.history(card);
            else second.chain.emplace_back(manifestNumbered(card, 1).filename().string(),
                                           test::digest(manifestNumbered(card, 1), F::c4));
            second.extraPatterns = {pattern};
            second.add(2, "");

            const auto ignored = MHLVerifyEngine::FileStatus::unverifiable("ignored by generation 2");
            // Seen from the card the row names just the generation; seen from Sub, below, it also
            // names the history the generation belongs to, as that one lies outside the folder
            // being verified.
            EXPECT_EQ(test::rowOf(MHLVerifyEngine::verify(card), card, "Sub/S1.mov")->status, ignored);
            // Verified on its own, Sub is judged by the card's records of it.
            const auto report = MHLVerifyEngine::verify(card / "Sub");
            ASSERT_EQ(report.scopes.size(), 1u);
            EXPECT_FALSE(report.scopes[0].isClean());
            EXPECT_EQ(test::rowOf(report, card / "Sub", "S1.mov")->status,
                      MHLVerifyEngine::FileStatus::unverifiable(
                          "ignored by generation 2 of the history of Card around this folder"));
            // Compared again after the refusal, to show that the attempt changed nothing in the
            // card's histories.
            const auto before = test::historyFiles(card);
            try {
                MHLSealEngine::seal(card / "Sub", F::xxh64, test::sealEnvironment(9));
                ADD_FAILURE() << "sealed";
            } catch (const SealError& error) {
                EXPECT_EQ(error.kind(), SealError::Kind::ignoredRecords);
                // The path is relative to the folder being sealed, so it reads "S1.mov" and not
                // "Sub/S1.mov".
                EXPECT_EQ(error.paths(), std::vector<std::string>{"S1.mov"});
            }
            EXPECT_EQ(test::historyFiles(card), before);
            // So says the command line: a refused seal, a verification that
            // is not clean.
            if (pattern != "*.mov") continue;
            // Reached for one pattern per writer, which keeps the number of child processes down.
            // A refused seal exits with 3, a verification that is not clean with 1.
            const auto sealed = runChild({REELKIT_MHL_BENCH, {"seal", (card / "Sub").string()}});
            EXPECT_EQ(sealed.exit, (ProcessExit{ProcessExit::Kind::exited, 3})) << sealed.standardError;
            const auto verified = runChild({REELKIT_MHL_BENCH, {"verify", (card / "Sub").string()}});
            EXPECT_EQ(verified.exit, (ProcessExit{ProcessExit::Kind::exited, 1})) << verified.standardOutput;
            EXPECT_NE(verified.standardOutput.find("UNVERIFIABLE S1.mov  ignored by generation 2 of the history of "
                                                   "Card around this folder"),
                      std::string::npos)
                << verified.standardOutput;
        }
    }
}

TEST(MHLHistoryJudgementTest, AFolderWhoseOwnHistoryIsGoneAccountsForEveryFile) {
    // Clips sealed, then the card; the card's history deleted and Top.mov
    // changed: only Clips' history is left, and it covers Clips alone.
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        SCOPED_TRACE(nameOf(writer));
        test::TempDir dir;
        const auto card = buildCard(dir);
        Sealer sealer(writer);
        sealer.seal(card / "Clips");
        sealer.seal(card);
        // Takes away the card's own history alone; the one inside Clips stays and is the only one
        // verification can still find.
        std::filesystem::remove_all(card / "ascmhl");
        test::rewriteKeepingTime(card / "Top.mov", "TOP of the card");

        const auto report = MHLVerifyEngine::verify(card);
        EXPECT_FALSE(test::verifiesClean(report));
        ASSERT_EQ(report.scopes.size(), 2u);
        const auto& top = report.scopes[0];
        EXPECT_EQ(top.scopeURL, card);
        EXPECT_EQ(top.chainIssues, std::vector{MHLVerifyEngine::ChainIssue::noHistory()});
        // The clips are accounted for by the second scope, so the card's scope lists just the file
        // no history covers. With no record to hold it against, Top.mov is a new file and its
        // change cannot be told.
        ASSERT_EQ(top.files.size(), 1u);
        EXPECT_EQ(top.files[0].relativePath, "Top.mov");
        EXPECT_EQ(top.files[0].status.kind, Status::newFile);
        EXPECT_TRUE(report.scopes[1].isClean());
        const auto verified = runChild({REELKIT_MHL_BENCH, {"verify", card.string()}});
        EXPECT_EQ(verified.exit, (ProcessExit{ProcessExit::Kind::exited, 1})) << verified.standardOutput;
        EXPECT_NE(verified.standardOutput.find("CHAIN       no ASC MHL history covers the files of this folder"),
                  std::string::npos)
            << verified.standardOutput;
    }
    {
        SCOPED_TRACE("nothing beside the histories in it");
        test::TempDir dir;
        dir.write("Shuttle/A001/a.mov", "a");
        dir.write("Shuttle/A002/b.mov", "b");
        MHLSealEngine::seal(dir / "Shuttle/A001", F::xxh64, test::sealEnvironment());
        MHLSealEngine::seal(dir / "Shuttle/A002", F::xxh64, test::sealEnvironment());
        // A Finder file does not count as a file left uncovered. If it did, Shuttle would get a
        // scope of its own with the issue about having no history, making three scopes and an
        // unclean result.
        dir.write("Shuttle/.DS_Store", "finder");
        const auto report = MHLVerifyEngine::verify(dir / "Shuttle");
        EXPECT_EQ(report.scopes.size(), 2u);
        EXPECT_TRUE(test::verifiesClean(report));
    }
    {
        SCOPED_TRACE("no history at all");
        test::TempDir dir;
        dir.write("Card/a.mov", "a");
        // With no history anywhere there is nothing to report on, so this is an error and not a
        // report with one unclean scope.
        EXPECT_THROW(MHLVerifyEngine::verify(dir / "Card"), MHLDiscoveryError);
    }
}

/// A sealed card whose plain folder Sub, holding a recorded clip, cannot
/// be read as `fileSystem` (null: the system's) sees it: verification and
/// a seal both say what is there.
void expectUnreadableSubNamed(const std::filesystem::path& card, const FileSystemAccess* fileSystem) {
    MHLVerifyEngine::VerifyOptions verifying;
    verifying.fileSystem = fileSystem;
    const auto report = MHLVerifyEngine::verify(card, {}, {}, verifying);
    // The clip is unreadable, not missing: a folder that cannot be listed says nothing about
    // whether the file is still there. The reason names the folder because that is where the
    // listing failed.
    EXPECT_EQ(test::rowOf(report, card, "Sub/S1.mov")->status,
              MHLVerifyEngine::FileStatus::unreadable("its folder Sub could not be listed: Permission denied"));
    MHLSealEngine::SealOptions sealing;
    sealing.fileSystem = fileSystem;
    try {
        MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1), {}, {}, sealing);
        ADD_FAILURE() << "sealed";
    } catch (const SealError& error) {
        EXPECT_EQ(error.kind(), SealError::Kind::unreadableFiles);
        EXPECT_STREQ(error.what(), "Refusing to seal: 1 recorded file cannot be looked at (Sub/S1.mov: its folder "
                                   "Sub could not be listed: Permission denied). Make it readable first.");
    }
}

TEST(MHLHistoryJudgementTest, ASealRefusedForAFolderItCannotReadSaysWhatIsThere) {
    test::TempDir dir;
    const auto card = buildCard(dir);
    dir.write("Card/Sub/S1.mov", "a clip in a plain folder");
    MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment());
    // Made after the seal, which had to read Sub to record the clip. The helper gets only its
    // address, so it must live until the checks are done.
    const test::LockedFolder locked(card / "Sub");
    expectUnreadableSubNamed(card, &locked);
}

TEST(MHLHistoryJudgementTest, ASealRefusedForAFolderOfMode000SaysWhatIsThere) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a folder of mode 000; the seam of the test above stands in";
    test::TempDir dir;
    const auto card = buildCard(dir);
    dir.write("Card/Sub/S1.mov", "a clip in a plain folder");
    MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment());
    std::filesystem::permissions(card / "Sub", std::filesystem::perms::none);
    expectUnreadableSubNamed(card, nullptr);
    // Gives the owner access again, since an ordinary user cannot delete the contents of a folder
    // that has no permissions.
    std::filesystem::permissions(card / "Sub", std::filesystem::perms::owner_all);
}

TEST(MHLHistoryJudgementTest, AWriteThatFailsAndCannotBeTakenBackSaysSo) {
    // Clips gets its generation first; the card's then fails, and Clips'
    // history cannot be put back as it was: that is said with the failure.
    test::TempDir dir;
    const auto card = buildCard(dir);
    dir.makeDir("Card/Empty");
    MHLSealEngine::seal(card / "Clips", F::xxh64, test::sealEnvironment());
    // A history of no files, referenced by the card's generation as it is.
    test::ForeignHistory empty{card / "Empty"};
    // The card's generation refers to this history by hashing its manifest, and that gives the
    // hook below a moment to fail at.
    empty.add(1, "");
    MHLSealEngine::SealOptions options;
    options.hashFile = [&](const std::filesystem::path& path, std::span<const MHLHashFormat> formats,
                           const std::function<void(std::size_t)>& chunk) {
        // True only for files directly in Empty's ascmhl folder. Other files are hashed as usual,
        // so the seal gets past the clips and fails while the card's generation is being made.
        if (path.parent_path() == card / "Empty/ascmhl") {
            // With the folder gone there is nowhere to write the old chain back to, so undoing
            // Clips' new generation fails as well. The throw that follows supplies the first
            // failure of the two in the message.
            std::filesystem::remove_all(card / "Clips/ascmhl");
            throw std::runtime_error("the drive went away");
        }
        return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, chunk);
    };
    try {
        MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1), {}, {}, options);
        ADD_FAILURE() << "sealed";
    } catch (const SealError& error) {
        EXPECT_EQ(error.kind(), SealError::Kind::writeFailed);
        const std::string message = error.what();
        // Only the start is compared, up to the opening bracket, because what follows is the
        // reason the file could not be put back. The first failure has to lead, with the failed
        // undoing and the path concerned after it.
        EXPECT_TRUE(message.starts_with("Could not write the generation: the drive went away. Putting the history "
                                        "back as it was failed too: " +
                                        (card / "Clips/ascmhl/ascmhl_chain.xml").string() + " could not be put back ("))
            << message;
    }
}

} // namespace
} // namespace reelkit
