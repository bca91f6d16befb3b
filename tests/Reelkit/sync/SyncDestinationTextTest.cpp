/*
 * Fixes the wording and severity of the lines, reasons and names a destination's run reports, from
 * the process ending through the completion line to the seal. The functions under test are given
 * plain values, so no copy or seal is run here. Most checks compare whole strings, so a change of
 * wording has to be made here too. Many calls pass "T" as the tag, which the lines carry in front.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mhl/MHLSealEngine.h"
#include "sync/SyncDestinationText.h"
#include "sync/SyncPreflight.h"
#include "sync/SyncVolumes.h"

namespace reelkit {
namespace {

using namespace SyncDestination;
using Outcome = SyncProcessRunner::Outcome;
using State = SyncJobState;

TEST(SyncDestinationTextTest, TagHasNoBlankBeforeTheDot) {
    EXPECT_EQ(tag(1, 0), "Slot 1\u00B7Dest 1");
    // The slot is shown as given, while the destination is an index from zero: 7 becomes "Dest 8".
    EXPECT_EQ(tag(3, 7), "Slot 3\u00B7Dest 8");
}

TEST(SyncDestinationTextTest, TheCopyLandsInTheDestinationOnlyForATrailingSlash) {
    // The trailing slash means the contents of the folder, as it does for rsync; without it the
    // last part of the source path is added to the destination.
    EXPECT_EQ(copyTarget("/media/me/A001/", "/mnt/RAID"), "/mnt/RAID");
    EXPECT_EQ(copyTarget("/media/me/A001", "/mnt/RAID"), "/mnt/RAID/A001");
    EXPECT_EQ(copyTarget("/media/me/CARD 2", "/mnt/RAID"), "/mnt/RAID/CARD 2");
}

TEST(SyncDestinationTextTest, ProcessEndingAgainstTheCancelFlag) {
    const std::string note = "Native CP was interrupted \u2014 …";
    struct Case {
        const char* name;
        Outcome outcome;
        // Whether the cancel flag was up when the process ended. It outranks the outcome, even a
        // successful one.
        bool cancelled;
        std::optional<std::string> note;
        bool completed;
        // Compared only where `completed` is false, so the empty state in the first case is just a
        // filler.
        State state;
        std::vector<Line> lines;
        std::string finalName;
        // Not always an exit status: it holds the signal's number for a killed process, -1 for a
        // failed launch, and nothing for an outcome that was itself a cancel.
        std::optional<std::int32_t> exitCode;
    };
    // Each outcome is paired with the flag and, for some, a note. With the flag up the ending is a
    // cancel, but the process's own code is kept: a completed copy cancelled meanwhile still has
    // 0, one killed by SIGTERM has 15. A note goes into the cancelled state and also follows as a
    // second warning line.
    const std::vector<Case> cases{
        {"completed", Outcome::completed(), false, std::nullopt, true, State{}, {}, "completed", 0},
        {"completed but cancelled meanwhile", Outcome::completed(), true, std::nullopt, false,
         State::Cancelled{}, {{Severity::warning, "T: Cancelled by user."}}, "cancelled", 0},
        {"native completed but cancelled", Outcome::completed(), true, note, false, State::Cancelled{note},
         {{Severity::warning, "T: Cancelled by user."}, {Severity::warning, "T: " + note}}, "cancelled", 0},
        // Without error lines, rsync's own meaning of its status.
        {"failed", Outcome::exited(23), false, std::nullopt, false,
         State::Failed{"partial transfer due to error (rsync exited with code 23)", 23},
         {{Severity::error, "T: rsync exited with code 23 \u2014 partial transfer due to error"}}, "failed", 23},
        {"failed with a cause", Outcome::exited(11), false, std::nullopt, false,
         State::Failed{"No space left on device on /mnt/RAID (rsync exited with code 11)", 11},
         {{Severity::error, "T: rsync exited with code 11 \u2014 No space left on device on /mnt/RAID"}}, "failed",
         11},
        // cp names itself, and has no table of statuses.
        {"cp failed", Outcome::exited(1, "cp"), false, std::nullopt, false, State::Failed{"cp exited with code 1", 1},
         {{Severity::error, "T: cp exited with code 1"}}, "failed", 1},
        {"killed", Outcome::endedBySignal(9), false, std::nullopt, false,
         State::Failed{"rsync ended by signal 9 (SIGKILL)", 9},
         {{Severity::error, "T: rsync ended by signal 9 (SIGKILL)"}}, "failed", 9},
        // Stopped from outside: what it printed going down is not the cause.
        {"killed, a cause printed", Outcome::endedBySignal(9), false, std::nullopt, false,
         State::Failed{"rsync ended by signal 9 (SIGKILL)", 9},
         {{Severity::error, "T: rsync ended by signal 9 (SIGKILL)"}}, "failed", 9},
        {"cp killed while cancelled", Outcome::endedBySignal(15, "cp"), true, note, false, State::Cancelled{note},
         {{Severity::warning, "T: Cancelled by user (cp ended by signal 15 (SIGTERM))."},
          {Severity::warning, "T: " + note}},
         "cancelled", 15},
        {"killed while cancelled", Outcome::endedBySignal(15), true, std::nullopt, false, State::Cancelled{},
         {{Severity::warning, "T: Cancelled by user (rsync ended by signal 15 (SIGTERM))."}}, "cancelled", 15},
        {"launch failed", Outcome::failed(-1, "Failed to launch: No such file"), false, std::nullopt, false,
         State::Failed{"Failed to launch: No such file", -1}, {{Severity::error, "T: Failed to launch: No such file"}},
         "failed", -1},
        {"failed while cancelled", Outcome::failed(20, "rsync exited with code 20"), true, std::nullopt, false,
         State::Cancelled{}, {{Severity::warning, "T: Cancelled by user (rsync exit 20)."}}, "cancelled", 20},
        {"cancelled", Outcome::cancelled(), false, std::nullopt, false, State::Cancelled{},
         {{Severity::warning, "T: Cancelled by user."}}, "cancelled", std::nullopt},
        {"native cancelled", Outcome::cancelled(), true, note, false, State::Cancelled{note},
         {{Severity::warning, "T: Cancelled by user."}, {Severity::warning, "T: " + note}}, "cancelled",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The cause is not a field: it is passed to the cases whose name contains the word
        // "cause". A new case with that word in its name gets one too. For status 11 the cause
        // replaces rsync's own meaning, while for signal 9 it is ignored.
        const auto cause = std::string_view(c.name).find("cause") != std::string_view::npos
                               ? std::optional<std::string>("No space left on device on /mnt/RAID")
                               : std::nullopt;
        const auto ending = processEnding(c.outcome, c.cancelled, "T", c.note, cause);
        EXPECT_EQ(ending.completed, c.completed) << c.name;
        if (!c.completed) {
            EXPECT_EQ(ending.state, c.state) << c.name;
        }
        EXPECT_EQ(ending.lines, c.lines) << c.name;
        EXPECT_EQ(ending.finalStateName, c.finalName) << c.name;
        EXPECT_EQ(ending.exitCode, c.exitCode) << c.name;
    }
}

TEST(SyncDestinationTextTest, InterruptionNoteOnlyForTheNativeCopier) {
    // Without the native copier there is no note at all, so the cancelled state stays bare.
    EXPECT_FALSE(interruptionNote(false, "/mnt/RAID"));
    EXPECT_EQ(interruptionNote(true, "/mnt/RAID"),
              "Native CP was interrupted \u2014 the destination may contain a partially copied file under "
              "/mnt/RAID. Nothing was deleted; verify before delivery.");
}

TEST(SyncDestinationTextTest, CompletionLines) {
    // Both counts are optional, as a run may not know them. The fixed 12.34 seconds appear as
    // "12.3s" in every line below.
    const auto summary = [](std::optional<int> files, std::optional<std::int64_t> bytes) {
        SyncSummary s;
        s.filesTransferred = files;
        s.bytesTransferred = bytes;
        s.elapsed = 12.34;
        return s;
    };
    const std::string nothingNew =
        "T: Completed in 12.3s \u2014 0 new files transferred. The source had nothing new to copy. If you "
        "expected new files, the source listing may be stale or the volume may have remounted at a different "
        "path \u2014 re-select the source (or remount the card) and run again.";
    // An unknown number of files is treated like zero and gives the same warning as the next
    // check.
    EXPECT_EQ(completionLine("T", summary(std::nullopt, std::nullopt)), (Line{Severity::warning, nothingNew}));
    EXPECT_EQ(completionLine("T", summary(0, 0)), (Line{Severity::warning, nothingNew}));
    // With the bytes unknown the bracket is left out, not filled with a zero, and one file takes
    // the singular.
    EXPECT_EQ(completionLine("T", summary(1, std::nullopt)),
              (Line{Severity::success, "T: Completed in 12.3s \u2014 1 file transferred."}));
    // Sizes are decimal here: 1,500,000 bytes read as 1.5 MB.
    EXPECT_EQ(completionLine("T", summary(3, 1'500'000)),
              (Line{Severity::success, "T: Completed in 12.3s \u2014 3 files transferred (1.5 MB)."}));
    // A run that resumes an earlier one: what the destination holds, and
    // what this run copied. Nothing new is no cause for a warning when a
    // seal or a checksum comparison went through the whole card.
    auto resumed = summary(12, 1'500'000);
    // Delivered is what the destination holds of the card, transferred is what this run copied. As
    // 2010 and 12 differ, the line gives both.
    resumed.filesDelivered = 2010;
    // The third argument says whether the copy was compared with the card, the fourth whether it
    // was sealed. Comparison alone is enough for "Completed", so the next check expects the same
    // line without a seal.
    EXPECT_EQ(completionLine("T", resumed, true, true),
              (Line{Severity::success, "T: Completed in 12.3s \u2014 2010 files delivered, 12 copied this time (1.5 MB)."}));
    EXPECT_EQ(completionLine("T", resumed, true, false),
              (Line{Severity::success, "T: Completed in 12.3s \u2014 2010 files delivered, 12 copied this time (1.5 MB)."}));
    // Nothing copied this time, but 2010 files in place. The checks that follow change only the
    // two flags, and so the same numbers give a success, a warning and a line about the missing
    // comparison.
    resumed = summary(0, 0);
    resumed.filesDelivered = 2010;
    EXPECT_EQ(completionLine("T", resumed, true, true),
              (Line{Severity::success,
                    "T: Completed in 12.3s \u2014 2010 files delivered, none copied this time: the destination "
                    "already held them."}));
    // Neither compared with the card nor sealed: nothing new may mean a
    // stale listing.
    EXPECT_EQ(completionLine("T", resumed, false, false),
              (Line{Severity::warning,
                    "T: Copied \u00B7 not verified in 12.3s \u2014 0 new files transferred. The source had nothing "
                    "new to copy. If you expected new files, the source listing may be stale or the volume may "
                    "have remounted at a different path \u2014 re-select the source (or remount the card) and run "
                    "again."}));
    // Sealed but not compared: the seal still took in every file.
    EXPECT_EQ(completionLine("T", resumed, false, true).text,
              "T: Copied \u00B7 sealed, not compared with the card in 12.3s \u2014 2010 files delivered, none "
              "copied this time: the destination already held them. The seal documents what landed in the "
              "destination; nothing compared it with the card: choose Verify: Full or Inline to have it compared.");
    // An empty card delivers nothing either way.
    resumed.filesDelivered = 0;
    // Comparison and seal do not help here: with zero files delivered the line is the warning
    // again.
    EXPECT_EQ(completionLine("T", resumed, true, true), (Line{Severity::warning, nothingNew}));
    // A first run delivers what it copied.
    resumed = summary(3, 1'500'000);
    // Delivered and transferred are both 3, so the shorter wording of a first run is used.
    resumed.filesDelivered = 3;
    EXPECT_EQ(completionLine("T", resumed, true, true),
              (Line{Severity::success, "T: Completed in 12.3s \u2014 3 files transferred (1.5 MB)."}));
    // The native copier's line names the copier but formats size and time alike: 2,000 bytes are
    // "2 KB".
    EXPECT_EQ(nativeCompletionLine("T", summary(2, 2'000)),
              (Line{Severity::success, "T: Completed in 12.3s \u2014 Native CP copied 2 files (2 KB)."}));
    // Sealed, but nothing compared the copy with the card.
    EXPECT_EQ(completionLine("T", summary(3, 1'500'000), false, true),
              (Line{Severity::info, "T: Copied \u00B7 sealed, not compared with the card in 12.3s \u2014 3 files "
                                    "transferred (1.5 MB). The seal documents what landed in the destination; "
                                    "nothing compared it with the card: choose Verify: Full or Inline to have it "
                                    "compared."}));
    // Only the text is compared here; the severity is left open.
    EXPECT_EQ(nativeCompletionLine("T", summary(2, 2'000), false, true).text,
              "T: Copied \u00B7 sealed, not compared with the card in 12.3s \u2014 Native CP copied 2 files (2 KB). "
              "The seal documents what landed in the destination; nothing compared it with the card: choose "
              "Verify: Full or Inline to have it compared.");
}

TEST(SyncDestinationTextTest, FileStyleByteCounts) {
    // The steps are powers of 1000, not 1024, so 999 is still counted in bytes and 1,000 is "1
    // KB". Zero has a wording of its own, one byte takes the singular, and no trailing zeros are
    // shown.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "Zero KB"},         {1, "1 byte"},        {999, "999 bytes"},         {1'000, "1 KB"},
        {1'500'000, "1.5 MB"},  {1'230'000'000, "1.23 GB"}, {2'500'000'000'000, "2.5 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SyncEngine::fileStyleByteText(bytes), text) << bytes;
}

TEST(SyncDestinationTextTest, VolumeDescriptions) {
    SyncEngine::VolumeInfo bare;
    // Without a volume name the path stands in for it, and without a known free size that part is
    // dropped.
    EXPECT_EQ(describe(bare, "/mnt/RAID"), "/mnt/RAID (unknown)");
    // The values are name, free bytes, total bytes and kind of file system. Unlike the copied
    // sizes, these are in binary units: 1,048,576 bytes read as "1.0 MB".
    SyncEngine::VolumeInfo named{"RAID", 1024 * 1024, std::nullopt, SyncEngine::DestinationFilesystem::localFast};
    EXPECT_EQ(describe(named, "/mnt/RAID"), "RAID (local) \u2014 1.0 MB free");
    // The LL suffix matters: the product is 2 to the power of 32, which does not fit a 32-bit int.
    // With a total known, the line adds "of 4.0 GB".
    named.totalBytes = 4LL * 1024 * 1024 * 1024;
    named.filesystem = SyncEngine::DestinationFilesystem::xsanLike;
    EXPECT_EQ(describe(named, "/mnt/RAID"), "RAID (Xsan/StorNext) \u2014 1.0 MB free of 4.0 GB");
}

TEST(SyncDestinationTextTest, SealLines) {
    // With no hashes to reuse the line leaves the reuse out; the next two checks cover the
    // singular and the plural.
    EXPECT_EQ(sealingLine("T", "/mnt/RAID/A001", 0), "T: Sealing /mnt/RAID/A001 with an ASC MHL generation (xxh64)\u2026");
    EXPECT_EQ(sealingLine("T", "/x", 1), "T: Sealing /x with an ASC MHL generation (xxh64) reusing 1 hash from the copy\u2026");
    EXPECT_EQ(sealingLine("T", "/x", 12),
              "T: Sealing /x with an ASC MHL generation (xxh64) reusing 12 hashes from the copy\u2026");

    // What a generation proved, by file: a first record is said as such,
    // never as "0 verified". Its size in the same decimal units as the
    // copy's line.
    const auto sealed = [](std::int64_t generation, std::int64_t original, std::int64_t verified,
                           std::int64_t failed) {
        MHLSealEngine::SealResult result;
        // The number is padded to four digits, as in "0001_x_…". The lines below show only the
        // file name, not the folders before it.
        result.manifestURL = fmt::format("/x/ascmhl/{:04}_x_2025-03-01_101530Z.mhl", generation);
        result.generationNumber = generation;
        result.filesOriginal = original;
        result.filesVerified = verified;
        result.filesFailed = failed;
        // A sum of the three kinds given here. Grown files are not among them, so a test that adds
        // some has to set the total itself.
        result.filesSealed = original + verified + failed;
        result.failedCount = static_cast<int>(failed);
        // Chosen so that the unit shows: 1.29 GB in decimal units, whereas binary ones would give
        // 1.2.
        result.bytesSealed = 1'288'490'189;
        return result;
    };
    EXPECT_EQ(sealResultLine("T", sealed(1, 12, 0, 0), "xxh64"),
              (Line{Severity::success, "T: Sealed \u2014 generation 1 (0001_x_2025-03-01_101530Z.mhl): 12 files "
                                       "(1.29 GB) hashed and sealed in xxh64."}));
    // The wording depends on the counts, not on the generation: a third generation with nothing
    // verified is still described as a first record.
    EXPECT_EQ(sealResultLine("T", sealed(3, 1, 0, 0), "xxh64").text,
              "T: Sealed \u2014 generation 3 (0003_x_2025-03-01_101530Z.mhl): 1 file (1.29 GB) hashed and sealed in "
              "xxh64.");
    EXPECT_EQ(sealResultLine("T", sealed(2, 0, 12, 0), "xxh64"),
              (Line{Severity::success, "T: Sealed \u2014 generation 2 (0002_x_2025-03-01_101530Z.mhl): 12 files "
                                       "(1.29 GB) sealed in xxh64; 12 match the earlier generations."}));
    // Three files are 1 verified and 2 new. The verb follows the number, so a single one
    // "matches".
    EXPECT_EQ(sealResultLine("T", sealed(2, 2, 1, 0), "xxh64").text,
              "T: Sealed \u2014 generation 2 (0002_x_2025-03-01_101530Z.mhl): 3 files (1.29 GB) sealed in xxh64; 1 "
              "matches the earlier generations, 2 hashed and sealed for the first time.");
    // Twelve files are 1 new, 9 matching and 2 failed. A failure turns the whole line into an
    // error, although the generation was written.
    EXPECT_EQ(sealResultLine("T", sealed(4, 1, 9, 2), "xxh64"),
              (Line{Severity::error, "T: Sealed \u2014 generation 4 (0004_x_2025-03-01_101530Z.mhl): 12 files "
                                     "(1.29 GB) sealed in xxh64; 9 match the earlier generations, 1 hashed and "
                                     "sealed for the first time, 2 FAILED (damage documented \u2014 inspect in MHL "
                                     "Verify)"}));
    // What the folder held before the copy, each kind said as what it is.
    EXPECT_EQ(earlierCopiesLine("T", "/RAID/CARD", 12, 0, 0),
              "T: /RAID/CARD already holds 12 of this card's files from an earlier copy (each compared with the card, "
              "byte for byte); the copy goes on from there.");
    // The numbers are files already held, copies left unfinished, held files that were not
    // compared, and copies of files that have since grown. With 12 of 12 not compared, the bracket
    // must not claim a comparison byte for byte, as the check above does with 0.
    EXPECT_EQ(earlierCopiesLine("T", "/RAID/CARD", 12, 1, 12, 2),
              "T: /RAID/CARD already holds 12 of this card's files from an earlier copy (left as they are, not "
              "compared with the card: a quick copy passes over a file of the card's size and time), 1 a copy left "
              "unfinished, and 2 copies an earlier offload delivered of files that have since grown on the card; the copy "
              "goes on from there.");
    // Kinds with a count of zero are left out altogether, and the single copy takes the singular
    // throughout.
    EXPECT_EQ(earlierCopiesLine("T", "/RAID/CARD", 0, 0, 0, 1),
              "T: /RAID/CARD already holds 1 copy an earlier offload delivered of a file that has since grown on the card; "
              "the copy goes on from there.");

    // A file that grew since an earlier generation sealed it, sealed as its
    // new version: said beside the others, each named on a line of its own.
    auto grown = sealed(2, 0, 0, 0);
    // The fields are the path, the generation that sealed the file before, its size then and its
    // size now: it grew from 1,048,576 to 2,097,152 bytes.
    grown.newVersions = {{"Clips/A001.mov", 1, 1'048'576, 2'097'152}};
    // The helper summed three zeros, so the grown file has to be counted by hand. The byte total
    // is still the helper's, hence the 1.29 GB.
    grown.filesSealed = 1;
    EXPECT_EQ(sealResultLine("T", grown, "xxh64"),
              (Line{Severity::success, "T: Sealed \u2014 generation 2 (0002_x_2025-03-01_101530Z.mhl): 1 file (1.29 GB) "
                                       "sealed in xxh64; 1 grown since it was sealed and sealed as its new version."}));
    EXPECT_EQ(newVersionsLine("T", grown),
              "T: Clips/A001.mov grew on the card after generation 1 sealed it (1048576 bytes then, 2097152 now): its "
              "first 1048576 bytes are those generation 1 recorded, and its copy is the card's file; generation 2 "
              "records it as its new version.");
    // Six more, named c0 to c5, each with a line break in its name, so seven files have now grown.
    for (int i = 0; i < 6; ++i) grown.newVersions.push_back({fmt::format("c{}\n.mov", i), 1, 1, 2});
    grown.filesVerified = 3;
    // 3 matching and 7 grown.
    grown.filesSealed = 10;
    EXPECT_EQ(sealResultLine("T", grown, "xxh64").text,
              "T: Sealed \u2014 generation 2 (0002_x_2025-03-01_101530Z.mhl): 10 files (1.29 GB) sealed in xxh64; 3 "
              "match the earlier generations, 7 grown since they were sealed and sealed as their new version.");
    const auto many = newVersionsLine("T", grown);
    // Five files are named: "A001.mov" and c0 to c3. The line break in the name must come out as a
    // backslash and an "n", because real line breaks part one file's line from the next.
    EXPECT_NE(many.find("c3\\n.mov grew on the card"), std::string::npos) << many;
    // The sixth and seventh, c4 and c5, are past the limit and appear only in the closing count of
    // 2.
    EXPECT_EQ(many.find("c4"), std::string::npos) << many;
    EXPECT_TRUE(many.ends_with(" 2 more grew so and are recorded as their new versions.")) << many;
    EXPECT_EQ(linksLeftOutLine("T", {"Links/a.mov"}, 1),
              "T: 1 link left out of the seal (ASC MHL records files, not links), named as ignored in generation 1: "
              "Links/a.mov");
    // Five links are named and an ellipsis stands for the rest, while the count in front still
    // gives all six.
    EXPECT_EQ(linksLeftOutLine("T", {"a", "b", "c", "d", "e", "f"}, 2),
              "T: 6 links left out of the seal (ASC MHL records files, not links), named as ignored in generation 2: "
              "a, b, c, d, e, \u2026");
    EXPECT_EQ(linkLeftOutLine("T", "Links/a.mov"), "T: link left out of the seal, named as ignored: Links/a.mov");
    // The short form is the reason of a failed state; the line below adds for the log what
    // happened and what to do next.
    EXPECT_EQ(differsFromCardReason("CLIPS/A001.mov"), "copy not trusted: CLIPS/A001.mov differs from the card");
    EXPECT_EQ(differsFromCardLine("T", "CLIPS/A001.mov"),
              "T: Copy not trusted \u2014 CLIPS/A001.mov in the destination differs from the card, and the copy "
              "passed over it (same size and time). Nothing was sealed; move that file away, or choose another "
              "folder, and run again.");
    EXPECT_EQ(notVerifiedLine("T", 1, "/x"),
              "T: DESTINATION NOT VERIFIED \u2014 1 file at /x do not match the hashes recorded in the ASC MHL "
              "history. Do not wipe the source.");
    EXPECT_EQ(toolVersion("", ""), "0 (0)");
    EXPECT_EQ(toolVersion("3.0.0", "17"), "3.0.0 (17)");
}

TEST(SyncDestinationTextTest, NamesCannotForgeLogLines) {
    // A folder name with a line break followed by text shaped like a real tag. Written out as it
    // is, it would add a line to the log that looks like another destination's success.
    const std::string evil = "A001\nSlot 1\u00B7Dest 1: Sealed";
    EXPECT_EQ(inlineSkippedLine("T", evil).find('\n'), std::string::npos);
    EXPECT_EQ(sealingLine("T", "/mnt/" + evil, 0).find('\n'), std::string::npos);
    // This text ends in a line break of its own, so the test cannot ask for none. The first one
    // found must be the last character, which leaves no room for one from the name.
    EXPECT_EQ(inlineGlobalStart("T", "/src/" + evil, "/dst").find('\n'), inlineGlobalStart("T", "/src/" + evil, "/dst").size() - 1);
    // The time is rounded to one decimal, so 0.04 seconds become "0.0s".
    EXPECT_EQ(inlineCompleteLine("T", 1, 10, 0.04), "T: Inline copy complete \u2014 1 file, 10 bytes in 0.0s, all hashed in the same pass.");
    // The text for the global log puts the tag in brackets and brings its own line break, unlike
    // the line above.
    EXPECT_EQ(inlineGlobalComplete("T", 1, 10), "[T] inline copy complete: 1 files, 10 bytes, hashed in the same pass\n");
}

} // namespace
} // namespace reelkit
