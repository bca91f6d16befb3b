/*
 * Checks how SyncCopierErrors condenses the error lines of rsync or cp into one short cause. A
 * fresh collector is given the lines one after another through take; cause then receives the
 * source and destination folders, which it needs to tell reading from writing and to shorten
 * paths. Among several errors the most telling one is worded and the others are counted, while
 * vanished files are reported apart. The last test covers rsyncExitMeaning, which works from the
 * exit status alone and needs no collected lines.
 */
#include "sync/SyncCopierErrors.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace reelkit {
namespace {

// Lines as rsync 3.x and GNU cp print them (taken from real runs against a
// full, a read-only and a vanishing file system).
TEST(SyncCopierErrorsTest, TheCauseInWordsFromTheCopiersOwnLines) {
    const struct {
        const char* name;
        // The order matters among errors of equal weight: with two full-disk lines the first is
        // worded and the second becomes "(and 1 more error)". An error about times gives way to
        // one about the bytes even if it came first, but still counts, hence "2 more errors" in
        // the FAT32 case. The broken pipe and the "rsync error:" summary are not counted beside a
        // real error; they serve as the cause when nothing better was printed.
        std::vector<std::string> lines;
        // A path below the destination reads "writing … on", one below the source "reading …", and
        // one in neither place follows the error text after a colon. rsync's temporary names are
        // turned back, so ".BIG.mov.Xy12Zq" becomes "BIG.mov". Vanished files are named relative
        // to the source, with the first standing for all if there are several, and follow an error
        // after a semicolon. No value means that no line was worth repeating.
        std::optional<std::string> cause;
    } cases[] = {
        {"rsync, destination full: the broken pipe that follows is not the cause",
         {"rsync: [receiver] write failed on \"/media/dit/RAID/CARD/CLIPS/A.mov\": No space left on device (28)",
          "rsync error: error in file IO (code 11) at receiver.c(657) [receiver=3.5.0]",
          "rsync: [sender] write error: Broken pipe (32)"},
         "No space left on device writing CARD/CLIPS/A.mov on /media/dit/RAID"},
        {"cp, destination full, twice",
         {"/bin/cp: error writing '/media/dit/RAID/CARD/CLIPS/A.mov': No space left on device",
          "/bin/cp: error writing '/media/dit/RAID/CARD/B.mov': No space left on device"},
         "No space left on device writing CARD/CLIPS/A.mov on /media/dit/RAID (and 1 more error)"},
        {"rsync, read-only destination",
         {"rsync: [generator] recv_generator: mkdir \"/media/dit/RAID/CARD\" failed: Read-only file system (30)",
          "*** Skipping any contents from this failed directory ***",
          "rsync error: some files/attrs were not transferred (see previous errors) (code 23) at main.c(1394)"},
         "Read-only file system writing CARD on /media/dit/RAID"},
        {"cp, read-only destination",
         {"cp: cannot create directory '/media/dit/RAID/CARD': Read-only file system"},
         "Read-only file system writing CARD on /media/dit/RAID"},
        {"the destination itself", {"cp: cannot stat '/media/dit/RAID': Input/output error"},
         "Input/output error on /media/dit/RAID"},
        // A FAT32 drive refusing a file of 4 GiB: the error about the bytes is
        // the cause, not the times the drive could not keep before it.
        {"rsync, the bytes' error after one about times",
         {"rsync: [receiver] failed to set times on \"/media/dit/RAID/CARD/A.mov\": Function not implemented (38)",
          "rsync: [receiver] write failed on \"/media/dit/RAID/CARD/CLIPS/.BIG.mov.Xy12Zq\": File too large (27)",
          "rsync: [receiver] failed to set times on \"/media/dit/RAID/CARD/B.mov\": Function not implemented (38)"},
         "File too large writing CARD/CLIPS/BIG.mov on /media/dit/RAID (and 2 more errors)"},
        {"only errors about times",
         {"cp: preserving times for '/media/dit/RAID/CARD/A.mov': Operation not permitted"},
         "Operation not permitted writing CARD/A.mov on /media/dit/RAID"},
        {"a name the drive refuses",
         {"rsync: [receiver] mkstemp \"/media/dit/RAID/CARD/.take:2.mov.a1B2c3\" failed: No such file or directory (2)"},
         "No such file or directory writing CARD/take:2.mov on /media/dit/RAID"},
        {"rsync, card unreadable", {"rsync: [sender] read errors mapping \"/media/dit/CARD/A.mov\": Input/output error (5)"},
         "Input/output error reading /media/dit/CARD/A.mov"},
        {"cp, card unreadable", {"/bin/cp: error reading '/media/dit/CARD/A.mov': Input/output error"},
         "Input/output error reading /media/dit/CARD/A.mov"},
        {"files that vanished from the card",
         {"file has vanished: \"/media/dit/CARD/CLIPS/A.mov\"", "file has vanished: \"/media/dit/CARD/B.mov\"",
          "rsync: file has vanished: \"/media/dit/CARD/C.mov\"",
          "rsync warning: some files vanished before they could be transferred (code 24) at main.c(1330)"},
         "3 files were deleted from the source during the copy (CLIPS/A.mov, \u2026)"},
        {"one file that vanished", {"file has vanished: \"/media/dit/CARD/CLIPS/A.mov\""},
         "CLIPS/A.mov was deleted from the source during the copy"},
        {"an error and vanished files",
         {"rsync: [receiver] write failed on \"/media/dit/RAID/CARD/A.mov\": No space left on device (28)",
          "file has vanished: \"/media/dit/CARD/B.mov\""},
         "No space left on device writing CARD/A.mov on /media/dit/RAID; B.mov was deleted from the source during "
         "the copy"},
        {"only rsync's summary", {"rsync error: timeout in data send/receive (code 30) at io.c(197) [sender=3.5.0]"},
         "timeout in data send/receive"},
        {"only the echo of another error", {"rsync: connection unexpectedly closed (0 bytes received so far) [sender]"},
         "connection unexpectedly closed (0 bytes received so far) [sender]"},
        {"a sentence without an error text",
         {"/bin/cp: cannot copy a directory, '/media/dit/CARD', into itself, '/media/dit/CARD/CARD'"},
         "cannot copy a directory, '/media/dit/CARD', into itself, '/media/dit/CARD/CARD'"},
        {"a path neither side holds",
         {"rsync: [sender] change_dir \"/media/elsewhere\" failed: No such file or directory (2)"},
         "No such file or directory: /media/elsewhere"},
        {"a name holding \": \"",
         {"rsync: [receiver] write failed on \"/media/dit/RAID/CARD/a: b.mov\": Disk quota exceeded (122)"},
         "Disk quota exceeded writing CARD/a: b.mov on /media/dit/RAID"},
        {"a control character is escaped",
         {"rsync: [receiver] write failed on \"/media/x\x1b[2J\": No space left on device (28)"},
         "No space left on device: /media/x\\x1B[2J"},
        {"rsync without its name",
         {"could not make way for new regular file: CARD/B.mov",
          "rsync error: some files/attrs were not transferred (see previous errors) (code 23) at main.c(1394)"},
         "could not make way for new regular file: CARD/B.mov"},
        {"nothing worth saying", {"", "*** Skipping any contents from this failed directory ***"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The collector adds up what it is given, so reusing one would carry errors and counts
        // into the next case.
        SyncCopierErrors errors;
        for (const auto& line : c.lines) errors.take(line);
        // The destination holds a folder named CARD too, so the side has to be told by the full
        // path and not by the folder's name.
        EXPECT_EQ(errors.cause("/media/dit/CARD", "/media/dit/RAID"), c.cause) << c.name;
    }
}

TEST(SyncCopierErrorsTest, RsyncsOwnMeaningOfItsExitStatus) {
    EXPECT_EQ(SyncCopierErrors::rsyncExitMeaning(23), "partial transfer due to error");
    EXPECT_EQ(SyncCopierErrors::rsyncExitMeaning(24), "partial transfer due to vanished source files");
    EXPECT_EQ(SyncCopierErrors::rsyncExitMeaning(11), "error in file I/O");
    // Success and an unknown status both give no text, so a caller has to be ready for an empty
    // result.
    EXPECT_EQ(SyncCopierErrors::rsyncExitMeaning(0), std::nullopt);
    EXPECT_EQ(SyncCopierErrors::rsyncExitMeaning(99), std::nullopt);
}

} // namespace
} // namespace reelkit
