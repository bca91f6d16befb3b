/*
 * Exercises atomic file saving, bounded reading and folder checks against real files in a fresh
 * temporary folder per case. Most save tests follow one path: put files, links, locks or modes in
 * place, call a writer, then compare the content and the list of names left in the folder, so that
 * a stray temporary shows up as an extra name. Clean-up of temporaries cut short depends on three
 * things the tests vary: the exact form of the name, the age of the file and whether someone holds
 * a lock on it. The length tests run one table of writers over names and paths near the system's
 * limits. The last tests check that a folder problem is reported without anything being made.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <climits>
#include <ctime>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "support/AppendOnlyFolder.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::readText;
using test::TempDir;

using test::namesIn;

/// `path` as last written an hour ago, as what a write cut short long ago
/// left behind.
std::filesystem::path aged(const std::filesystem::path& path) {
    // The first entry is the access time and the second the modification time. A file straight
    // from `dir.write` carries the present time and so stands for a write just starting.
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void and this
    // one returns the path so that calls can be nested.
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

TEST(AtomicFileTest, WritesNewFileAndReplacesOldOneWithoutLeavingTemporaries) {
    TempDir dir;
    const auto path = dir / "ledger.json";
    writeFileAtomically(path, "first");
    EXPECT_EQ(readText(path), "first");
    // The explicit length of 7 carries the null byte and what follows it; built from the bare
    // literal, the string would end after "sec". The content is also shorter in text terms but
    // different in bytes, so a writer that stopped at the null would be noticed.
    writeFileAtomically(path, std::string("sec\0ond", 7));
    EXPECT_EQ(readText(path), std::string("sec\0ond", 7));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ledger.json"});

    // A text kept in pieces lands as one file, in order, empty pieces and all.
    const std::string_view pieces[] = {"<head>", "", std::string_view("a\0b", 3), "", "</head>"};
    writePiecesAtomically(path, pieces);
    // 6 bytes of "<head>", 3 of "a\0b" and 7 of "</head>" make the 16 given here; the two empty
    // pieces add nothing and must not end the write early.
    EXPECT_EQ(readText(path), std::string("<head>a\0b</head>", 16));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ledger.json"});
}

TEST(AtomicFileTest, FailureNamesTheFileAndKeepsNothing) {
    TempDir dir;
    // The parent folder is absent, so the save fails with ENOENT before any content can land. The
    // error must name the file asked for, and the empty listing below shows that the parent was
    // not made on the way.
    const auto path = dir / "missing-folder" / "report.txt";
    try {
        writeFileAtomically(path, "x");
        // Reached only if nothing was thrown; without it a save that wrongly succeeded would pass
        // this test unnoticed.
        FAIL() << "expected a FileError";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("report.txt"), std::string::npos);
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(AtomicFileTest, ReadWholeFileReadsBytesAndRefusesFolders) {
    TempDir dir;
    const auto path = dir.write("a.bin", std::string(200000, 'z'));
    EXPECT_EQ(readWholeFile(path).size(), 200000u);
    // A folder can be opened for reading on POSIX systems, so a failing open alone would not catch
    // this case; the absent file on the next line is the one that fails to open.
    EXPECT_THROW(readWholeFile(dir.path()), FileError);
    EXPECT_THROW(readWholeFile(dir / "absent"), FileError);
}

// Keeps the nine permission bits along with set-user-ID, set-group-ID and sticky, and drops the
// file type. As `info` starts zeroed, a failed stat gives 0, which matches none of the modes
// expected below.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Replacing by rename puts a new file under the old name, so the old mode survives only if it is
// carried over. 0600 checks that a private file does not open up, and 0664 that a shared one does
// not close, whatever the umask is.
TEST(AtomicFileTest, AReplacedFileKeepsItsPermissionsAndANewOneIsNotPrivateByAccident) {
    TempDir dir;
    const auto secret = dir.write("token.json", "old");
    ::chmod(secret.c_str(), 0600);
    writeFileAtomically(secret, "new");
    EXPECT_EQ(readText(secret), "new");
    EXPECT_EQ(modeOf(secret), 0600u);

    const auto shared = dir.write("shared.txt", "old");
    ::chmod(shared.c_str(), 0664);
    writeFileAtomically(shared, "new");
    EXPECT_EQ(modeOf(shared), 0664u);

    // The umask belongs to the whole process, so it is pinned to 022 for one write and put back
    // before the check. With 022 the write bits of group and others are masked out, which leaves
    // 0644 for a new file rather than the 0600 usual for temporaries.
    const mode_t mask = ::umask(022);
    writeFileAtomically(dir / "fresh.txt", "x");
    ::umask(mask);
    EXPECT_EQ(modeOf(dir / "fresh.txt"), 0644u);
}

// Ownership has the same difficulty as the mode: the file that takes over the name was created by
// the writer, here root, so user and group must be handed on explicitly.
TEST(AtomicFileTest, AReplacedFileInASharedFolderKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    TempDir dir;
    const auto shared = dir.write("universal.json", "theirs");
    constexpr uid_t otherUser = 4321;
    constexpr gid_t otherGroup = 5432;
    // ASSERT, because the checks after the save would mean nothing if the file had never belonged
    // to the other user.
    ASSERT_EQ(::chown(shared.c_str(), otherUser, otherGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);

    writeFileAtomically(shared, "ours");
    struct stat info {};
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(readText(shared), "ours");
    EXPECT_EQ(info.st_uid, otherUser);
    EXPECT_EQ(info.st_gid, otherGroup);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

TEST(AtomicFileTest, ASaveSaysWhenOtherHardLinksKeepThePreviousContent) {
    TempDir dir;
    const auto file = dir.write("universal.json", "old");
    // The count leaves out the name being saved: a file with a single name gives 0, and for 0 the
    // note is empty.
    EXPECT_EQ(writeFileAtomically(file, "first").otherHardLinks, 0u);
    EXPECT_EQ(hardLinkNote(file, {}), "");

    const auto alias = dir / "alias.json";
    // Both names now share one file. The save puts a new file under universal.json alone, so
    // alias.json goes on naming the old one with "first" in it.
    std::filesystem::create_hard_link(file, alias);
    auto result = writeFileAtomically(file, "second");
    EXPECT_EQ(result.otherHardLinks, 1u);
    EXPECT_EQ(readText(file), "second");
    EXPECT_EQ(readText(alias), "first");
    EXPECT_EQ(hardLinkNote(file, result),
              "\u201cuniversal.json\u201d had 1 other hard link; it keeps the previous content.");

    // These link to the file holding "second", which now has three names: the one saved and two
    // others. alias.json belongs to the file before it and is not counted, hence 2 and the plural
    // wording.
    std::filesystem::create_hard_link(file, dir / "one.json");
    std::filesystem::create_hard_link(file, dir / "two.json");
    result = writeFileAtomically(file, "third");
    EXPECT_EQ(hardLinkNote(file, result),
              "\u201cuniversal.json\u201d had 2 other hard links; they keep the previous "
              "content.");
}

TEST(AtomicFileTest, WritesThroughALinkToItsTarget) {
    TempDir dir;
    const auto target = dir.write("real/settings.json", "old");
    const auto link = dir / "settings.json";
    // The link's text is relative and resolves against the folder that holds the link, not the
    // working directory. A writer that follows links itself has to join the two.
    std::filesystem::create_symlink("real/settings.json", link);
    writeFileAtomically(link, "new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readText(target), "new");
    // The listing covers the top folder alone, showing "real" but not what is inside, so it proves
    // that no temporary stayed beside the link.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"real", "settings.json"}));

    // A link to a file not yet there makes the file where the link leads.
    const auto dangling = dir / "later.json";
    std::filesystem::create_symlink("real/later.json", dangling);
    writeFileAtomically(dangling, "made");
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(readText(dir / "real" / "later.json"), "made");
}

TEST(AtomicFileTest, AFileOfItsOwnReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    const auto target = dir.write("real/settings.json", "theirs");
    const auto link = dir / "settings.json";
    std::filesystem::create_symlink("real/settings.json", link);
    const std::string_view mine[] = {"mi", "ne"};
    // With `replaceLink` the link itself gives way to a regular file, and the file it led to is
    // neither written nor removed. Compare the default handling in the test before, which keeps
    // the link and changes the target.
    writePiecesAtomically(link, mine, LinkHandling::replaceLink);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readText(link), "mine");
    EXPECT_EQ(readText(target), "theirs");

    // A dangling link is replaced as well; nothing is made where it led.
    const auto dangling = dir / "later.json";
    std::filesystem::create_symlink("real/later.json", dangling);
    const std::string_view made[] = {"made"};
    writePiecesAtomically(dangling, made, LinkHandling::replaceLink);
    EXPECT_FALSE(std::filesystem::is_symlink(dangling));
    EXPECT_FALSE(std::filesystem::exists(dir / "real" / "later.json"));
}

TEST(AtomicFileTest, AFileSomeoneElseReadsIsNeverWrittenWhereALinkStands) {
    TempDir dir;
    // The first round uses a link whose target exists, the second one that dangles. Refusal must
    // not depend on the target, since a check that follows the link would take the dangling one
    // for a free name.
    for (const auto* leadsTo : {"real/chain.xml", "real/gone.xml"}) {
        SCOPED_TRACE(leadsTo);
        const auto target = dir.write("real/chain.xml", "theirs");
        const auto link = dir / "ascmhl_chain.xml";
        // Nothing is there in the first round, which `remove` accepts. In the second it takes away
        // the link and not its target.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(leadsTo, link);
        const std::string_view mine[] = {"mine"};
        try {
            writePiecesAtomically(link, mine, LinkHandling::refuseLink);
            ADD_FAILURE() << "written where a link stands";
        } catch (const FileError& error) {
            // ELOOP is also what POSIX gives for opening a symbolic link with O_NOFOLLOW, so
            // callers can tell this refusal from a lack of permission by the number.
            EXPECT_EQ(error.errorNumber(), ELOOP);
            EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos) << error.what();
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(readText(target), "theirs");
        EXPECT_FALSE(std::filesystem::exists(dir / "real/gone.xml"));
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"ascmhl_chain.xml", "real"}));
    }
}

TEST(AtomicFileTest, InterruptedWritesOfEveryNameCanBeRemovedFromAFolder) {
    TempDir dir;
    const auto mine = dir.write("A.json", "saved");
    // Temporaries of saves that never completed, of files that never came
    // to be; one a running write holds; names that only look alike.
    const auto stale = aged(dir.write(".4F2C.json.0123456789abcdef.tmp", "half"));
    const auto other = aged(dir.write(".B.json.00000000000000aa.tmp", "half"));
    const auto busy = aged(dir.write(".C.json.fedcba9876543210.tmp", "busy"));
    // Not aged on purpose. Between creating its temporary and locking it a writer holds no lock,
    // so a fresh file has to be spared on its age alone.
    dir.write(".F.json.0000000000000001.tmp", "a save just starting");
    aged(dir.write("..0123456789abcdef.tmp", "no name"));
    aged(dir.write(".D.json.0123456789ABCDEF.tmp", "upper case"));
    aged(dir.write("E.json.0123456789abcdef.tmp", "not hidden"));
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so the clean-up meets it as a conflict
    // when it opens the file anew, even within this same process. A read-only descriptor is enough
    // to take an exclusive lock. It has to be held until the clean-up has run, hence the close
    // after that call.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    removeInterruptedWrites(dir.path());
    ::close(held);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(readText(mine), "saved");
    // Names come in byte order: the dot sorts before the capitals, so the hidden ones stand first.
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"..0123456789abcdef.tmp", ".C.json.fedcba9876543210.tmp",
                                        ".D.json.0123456789ABCDEF.tmp", ".F.json.0000000000000001.tmp",
                                        "A.json", "E.json.0123456789abcdef.tmp"}));
    removeInterruptedWrites(dir / "missing"); // nothing to do, nothing thrown
}

// In a folder of the user's, only what carries this application's mark
// goes: a look-alike of the earlier form is somebody else's.
TEST(AtomicFileTest, InterruptedWritesInAUsersFolderAreRemovedOnlyWhenMarkedAsOurs) {
    TempDir dir;
    const auto picture = dir.write("A001.jpg", "picture");
    const auto stale = aged(dir.write(".A001_crop.jpg.reelkit-0123456789abcdef.tmp", "half"));
    const auto busy = aged(dir.write(".A002_crop.jpg.reelkit-fedcba9876543210.tmp", "busy"));
    dir.write(".A003_crop.jpg.reelkit-0000000000000001.tmp", "a write just starting");
    // Old, unlocked and well formed but for the mark, so the age and lock rules would let it go;
    // the absent "reelkit-" alone keeps it. `removeInterruptedWrites` takes names of this form.
    aged(dir.write(".A004.jpg.0123456789abcdef.tmp", "another program's"));
    aged(dir.write(".reelkit-0123456789abcdef.tmp", "no name"));
    aged(dir.write(".A005.jpg.reelkit-0123456789ABCDEF.tmp", "upper case"));
    aged(dir.write("A006.jpg.reelkit-0123456789abcdef.tmp", "not hidden"));
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    removeOwnInterruptedWrites(dir.path());
    ::close(held);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(readText(picture), "picture");
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{".A002_crop.jpg.reelkit-fedcba9876543210.tmp",
                                        ".A003_crop.jpg.reelkit-0000000000000001.tmp", ".A004.jpg.0123456789abcdef.tmp",
                                        ".A005.jpg.reelkit-0123456789ABCDEF.tmp", ".reelkit-0123456789abcdef.tmp",
                                        "A001.jpg", "A006.jpg.reelkit-0123456789abcdef.tmp"}));

    // The writes themselves name their temporaries so, and a later write of
    // the same name still clears both forms.
    aged(dir.write(".A001.jpg.0123456789abcdef.tmp", "this name's, from an earlier version"));
    aged(dir.write(".A001.jpg.reelkit-00000000000000aa.tmp", "this name's"));
    {
        // The inner block ends the temporary's life before the folder is examined, so whatever its
        // destructor does is part of what is checked.
        AtomicTemporaryFile temp(picture, 0644);
        const std::string name = temp.path().filename().string();
        // ".A001.jpg.reelkit-" is 18 bytes, the random part 16 and ".tmp" 4, which makes 38. In
        // general this form is 30 bytes longer than the name it serves.
        EXPECT_TRUE(name.starts_with(".A001.jpg.reelkit-") && name.ends_with(".tmp") && name.size() == 38) << name;
        temp.write("new");
        // Syncing comes before the rename: otherwise a crash could leave the new name pointing at
        // content that never reached the disk.
        temp.sync();
        temp.replace(picture);
    }
    EXPECT_EQ(readText(picture), "new");
    // Covers both stale forms planted above and the temporary just used. The trailing dot in the
    // prefix limits the check to A001.jpg, so .A002_crop.jpg and its like are not touched by it.
    for (const auto& name : namesIn(dir.path())) EXPECT_FALSE(name.starts_with(".A001.jpg.")) << name;
}

TEST(AtomicFileTest, TemporariesOfWritesCutShortAreRemovedAtTheNextWrite) {
    TempDir dir;
    const auto path = dir.write("ledger.json", "old");
    // Left by a write that was killed; one of another file's; one that a
    // running write still holds; one a write has only just made; a name
    // that only looks alike.
    const auto stale = aged(dir.write(".ledger.json.0123456789abcdef.tmp", "half"));
    // As old and as unlocked as the stale one, but it belongs to other.json. A save clears up for
    // its own name and leaves the rest to the folder-wide functions.
    aged(dir.write(".other.json.0123456789abcdef.tmp", "other"));
    const auto busy = aged(dir.write(".ledger.json.fedcba9876543210.tmp", "busy"));
    dir.write(".ledger.json.00000000000000aa.tmp", "starting");
    // "notarandomnumber" has exactly 16 characters, so the length fits and only the letters
    // outside a to f tell it apart.
    aged(dir.write(".ledger.json.notarandomnumber.tmp", "keep"));
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    writeFileAtomically(path, "new");
    ::close(held);
    EXPECT_EQ(readText(path), "new");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{".ledger.json.00000000000000aa.tmp",
                                        ".ledger.json.fedcba9876543210.tmp",
                                        ".ledger.json.notarandomnumber.tmp",
                                        ".other.json.0123456789abcdef.tmp", "ledger.json"}));
}

/// A file name of exactly `bytes` bytes ending in ".json", made of
/// `character` (one, two or three bytes of UTF-8) and filled up with "x".
std::string nameOfLength(std::size_t bytes, std::string_view character) {
    std::string name;
    while (name.size() + character.size() + 5 <= bytes) name += character;
    while (name.size() + 5 < bytes) name += 'x';
    return name + ".json";
}

// `name` goes into the trace of a failing case; `write` must leave the given text at the path
// whether or not a file is already there, as the tests call it twice in a row.
struct Writer {
    const char* name;
    std::function<void(const std::filesystem::path&, const std::string&)> write;
};

/// Every way a file is written atomically.
std::vector<Writer> everyWriter() {
    namespace fs = std::filesystem;
    return {
        {"whole", [](const fs::path& path, const std::string& text) { writeFileAtomically(path, text); }},
        {"pieces, replacing a link",
         [](const fs::path& path, const std::string& text) {
             const std::string_view whole = text;
             // Splits the text after its first byte, "f" and "irst". The text must not be empty,
             // since `substr(1)` throws on an empty view. The pieces only point into `text`, which
             // outlives the call.
             const std::string_view pieces[] = {whole.substr(0, 1), whole.substr(1)};
             writePiecesAtomically(path, pieces, LinkHandling::replaceLink);
         }},
        {"a new file placed",
         [](const fs::path& path, const std::string& text) {
             std::error_code ignored;
             // Placing a new file needs a free name, and on the second call "first" is still
             // there. A file that is not there is no error for `remove`.
             fs::remove(path, ignored);
             AtomicTemporaryFile file(path, 0644);
             // 255 bytes is the limit on one name. The check looks at the temporary's name itself,
             // so a breach shows here directly rather than as a failed save.
             EXPECT_LE(file.path().filename().string().size(), 255u);
             EXPECT_EQ(file.path().filename().string().front(), '.');
             file.write(text);
             file.sync();
             // The result is false when placing worked, as with an error code, so EXPECT_FALSE
             // means success.
             EXPECT_FALSE(file.placeNew(path));
         }},
        {"a file replaced",
         [](const fs::path& path, const std::string& text) {
             AtomicTemporaryFile file(path, 0644);
             file.write(text);
             file.sync();
             file.replace(path);
         }},
    };
}

// Every name the file system takes saves, up to the longest it takes (255
// bytes: some 85 characters of Japanese): the temporary file beside it is
// named within that limit, however every writer makes it.
TEST(AtomicFileTest, NamesOfEveryLegalLengthSaveThroughEveryWriter) {
    const auto writers = everyWriter();
    // The unmarked form adds 22 bytes to a name and the marked one 30. 200 fits either way (222
    // and 230); 233 just fits unmarked (255) but not marked (263); 234 fits neither, and 255 is
    // the longest name allowed. Characters of one, two and three bytes check that limits are
    // counted in bytes.
    for (const std::size_t length : {200, 233, 234, 255}) {
        for (const std::string_view character : {"a", "\u00e9", "\u6f22"}) {
            const std::string name = nameOfLength(length, character);
            ASSERT_EQ(name.size(), length);
            for (const auto& writer : writers) {
                SCOPED_TRACE(fmt::format("{} bytes of {}, {}", length, character, writer.name));
                TempDir dir;
                const auto path = dir / name;
                ASSERT_NO_THROW(writer.write(path, "first"));
                // The first write creates the file and the second replaces it; both have to cope
                // with the long name.
                ASSERT_NO_THROW(writer.write(path, "second"));
                EXPECT_EQ(readText(path), "second");
                EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
            }
        }
    }
}

// A path the system takes saves however close it comes to the system's
// limit on a whole path: the temporary name, longer than a short name,
// must not carry it past.
TEST(AtomicFileTest, PathsUpToTheSystemsLimitSaveThroughEveryWriter) {
    namespace fs = std::filesystem;
    const auto writers = everyWriter();
    for (const std::size_t length : {6, 40, 255}) {
        // PATH_MAX counts the closing null byte, so PATH_MAX - 1 is the longest usable path. At
        // PATH_MAX - 30 the file itself fits easily, yet a marked temporary, 30 bytes longer,
        // would come to PATH_MAX and be one byte too long if opened by its full path.
        for (const std::size_t pathBytes : {std::size_t(PATH_MAX - 1), std::size_t(PATH_MAX - 30)}) {
            TempDir dir;
            // Folders of at most 200 bytes down to where the name ends the
            // path at `pathBytes` bytes.
            fs::path folder = dir.path();
            const std::string name = nameOfLength(length, "a");
            while (folder.string().size() + 1 + name.size() < pathBytes) {
                // What is still to be filled by folders, after allowing for the slash before the
                // file name. A room of 150 takes a folder of 149 letters and its slash, which
                // closes the gap exactly; a room of 1000 takes 200 letters and leaves 799.
                const std::size_t room = pathBytes - folder.string().size() - 1 - name.size();
                // Each step adds its name and a slash; never a last folder
                // of no name.
                const std::size_t step = room > 201 ? 200 : room - 1;
                ASSERT_GT(step, 0u);
                folder /= std::string(step, 'd');
            }
            // `create_directories` returns true only if it made something, so this also confirms
            // that the chain was not there before.
            ASSERT_TRUE(fs::create_directories(folder));
            const auto path = folder / name;
            ASSERT_EQ(path.string().size(), pathBytes);
            for (const auto& writer : writers) {
                SCOPED_TRACE(fmt::format("a name of {} bytes in a path of {}, {}", length, pathBytes, writer.name));
                ASSERT_NO_THROW(writer.write(path, "first"));
                ASSERT_NO_THROW(writer.write(path, "second"));
                EXPECT_EQ(readText(path), "second");
                EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
            }
        }
    }
}

// The temporaries of a long name are its own: a write of it removes what
// an earlier one left, a write of another long name that begins alike
// leaves them.
TEST(AtomicFileTest, TemporariesOfLongNamesAreToldApart) {
    TempDir dir;
    const std::string name = nameOfLength(255, "\u6f22");
    std::string sibling = name;
    // The two names agree in their first 249 bytes. With 30 bytes added, at most 225 bytes of a
    // name fit into its temporary's, so simply cutting the name short would give both the same
    // beginning.
    sibling.replace(sibling.size() - 6, 1, "y"); // the last "x" before ".json"
    std::filesystem::path left;
    {
        // Taking the name from a real temporary spares the test from knowing how long names are
        // shortened. The file is then written again by hand, because the object's end may clear it
        // away.
        AtomicTemporaryFile cut(dir / name, 0644);
        left = cut.path();
    }
    // As a write killed part-way left it.
    aged(dir.write(left.filename(), "half"));
    writeFileAtomically(dir / sibling, "other");
    // The sibling's save must not take the stale file, old and unlocked as it is; the save of the
    // name it belongs to, just below, must.
    EXPECT_TRUE(std::filesystem::exists(left));
    writeFileAtomically(dir / name, "whole");
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{name, sibling}));
}

TEST(AtomicFileTest, UserFilesAreSizedBeforeTheyAreReadAndOnlyRegularFilesAreRead) {
    TempDir dir;
    const auto small = dir.write("list.csv", "name,host\n");
    EXPECT_EQ(readUserFile(small, {1000, "a device list"}), "name,host\n");

    // A sparse file: its size is known without a byte written.
    const auto huge = dir / "huge.csv";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length to 2 to the power 31 without writing data. It is far above the limit of
        // 4,000,000, so a reader that loaded first and measured afterwards would take in gigabytes
        // of zeros.
        ASSERT_EQ(::ftruncate(fd, 2'147'483'648), 0);
        ::close(fd);
    }
    try {
        readUserFile(huge, {4'000'000, "a device list"});
        FAIL() << "expected a refusal";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EFBIG);
        // `what()` is a full sentence with the file name, while `reason()` starts with "it" and
        // has no full stop, so that it can be put into another sentence.
        EXPECT_STREQ(error.what(),
                     "\u201chuge.csv\u201d is 2.1 GB; a device list can be at most 4 MB.");
        // The cause alone, for messages that name the file themselves.
        EXPECT_EQ(error.reason(), "it is 2.1 GB; a device list can be at most 4 MB");
    }

    // A FIFO would block a plain open for ever.
    const auto fifo = dir / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero never ends and its reported size does not say so, which means a size limit alone
    // would let it through. The file type has to be checked as well.
    for (const auto& path : {fifo, std::filesystem::path("/dev/zero")}) {
        try {
            readUserFile(path, {4'000'000, "a device list"});
            FAIL() << "expected a refusal of " << path;
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
                << error.what();
            EXPECT_EQ(error.reason(), "it is not a regular file");
        }
    }
    EXPECT_THROW(readWholeFile(fifo), FileError);
    try {
        readUserFile(dir / "missing.csv", {4'000'000, "a device list"});
        FAIL() << "expected a failure";
    } catch (const FileError& error) {
        // For a plain system failure the reason is the system's own text for the error, here that
        // of ENOENT.
        EXPECT_EQ(error.reason(), "No such file or directory");
    }
}

TEST(AtomicFileTest, ByteSizesInMessagesAreDecimal) {
    // Units step by 1000 with at most one decimal, and a zero decimal is dropped: 1,048,576 is
    // 1.05 million and reads "1 MB". 999,999 would round to 1000 KB, so it must move up a unit to
    // "1 MB".
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},      {1, "1 byte"},     {999, "999 bytes"},
        {1000, "1 KB"},      {1500, "1.5 KB"},  {4'000'000, "4 MB"},
        {1'048'576, "1 MB"}, {999'999, "1 MB"}, {2'147'483'648, "2.1 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(decimalByteSize(bytes), text) << bytes;
}

TEST(FileOpsTest, RenameNoReplaceNeverOverwrites) {
    TempDir dir;
    const auto from = dir.write("from.txt", "new");
    const auto to = dir.write("to.txt", "old");
    // The refusal comes back as a value instead of an exception, and both files keep their
    // content. A plain POSIX rename would have replaced to.txt without a word.
    EXPECT_EQ(renameNoReplace(from, to), std::errc::file_exists);
    EXPECT_EQ(readText(to), "old");
    EXPECT_EQ(readText(from), "new");

    const auto free = dir / "free.txt";
    EXPECT_FALSE(renameNoReplace(from, free));
    EXPECT_EQ(readText(free), "new");
    EXPECT_FALSE(std::filesystem::exists(from));
}

// A file the user chose is replaced only where it may be written: one that
// no one may write (whoever runs this, root included), or that this
// process may not, is left as it was, also at the end of a link.
TEST(AtomicFileTest, AChosenFileThatIsReadOnlyIsNeverReplaced) {
    namespace fs = std::filesystem;
    // `mode` is set on the file itself, also when it is chosen through a link; `replaced` says
    // whether the save must go through. The group-writable row depends on who runs the test: an
    // owner without the write bit may not write, even as a member of the group, whereas root may.
    const struct {
        const char* name;
        fs::perms mode;
        bool throughLink;
        bool replaced;
    } cases[] = {
        {"writable", fs::perms::owner_read | fs::perms::owner_write, false, true},
        {"writable only by its group", fs::perms::owner_read | fs::perms::group_write, false, ::geteuid() == 0},
        {"read-only", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, false, false},
        {"no permissions at all", fs::perms::none, false, false},
        {"read-only through a link", fs::perms::owner_read, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.write("report.txt", "earlier");
        // `replace` sets the mode exactly, so no write bit from the file's creation lingers and
        // weakens a read-only case.
        fs::permissions(file, c.mode, fs::perm_options::replace);
        auto chosen = file;
        if (c.throughLink) {
            chosen = dir / "link.txt";
            fs::create_symlink(file, chosen);
        }
        if (c.replaced) {
            writeChosenFileAtomically(chosen, "new");
        } else {
            try {
                // Renaming over a file needs write permission on the folder, not on the file, so
                // the system would allow this replacement. The refusal has to come from an
                // explicit check, which for root must look at the mode bits too.
                writeChosenFileAtomically(chosen, "new");
                ADD_FAILURE() << "replaced";
            } catch (const FileError& error) {
                EXPECT_EQ(error.reason(), "it is read-only");
                EXPECT_EQ(error.errorNumber(), EACCES);
            }
        }
        // Without this, an ordinary user could not read back the file that has no permissions at
        // all. It comes after the save so as not to influence it.
        fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(readText(file), c.replaced ? "new" : "earlier");
        EXPECT_EQ(test::namesIn(dir.path()).size(), c.throughLink ? 2u : 1u) << "a temporary file was left";
    }
    TempDir dir;
    // A chosen file that is not there yet has no mode to respect and is simply made.
    writeChosenFileAtomically(dir / "new.txt", "made");
    EXPECT_EQ(readText(dir / "new.txt"), "made");
}

using FolderKind = FolderProblem::Kind;

// `at` is the part of the path to blame, which may lie above or below the folder asked about;
// `reason` is compared word for word.
struct ExpectedProblem {
    FolderKind kind;
    std::filesystem::path at;
    std::string reason;
};

void expectProblem(const std::optional<FolderProblem>& problem, const std::optional<ExpectedProblem>& expected) {
    // A failing ASSERT leaves only this helper, so the caller's loop goes on to its next case. It
    // also guards the dereferences below: past this line either both hold a value or neither does.
    ASSERT_EQ(problem.has_value(), expected.has_value()) << (problem ? problem->text() : "no problem");
    if (!expected) return;
    EXPECT_EQ(problem->kind, expected->kind);
    EXPECT_EQ(problem->at, expected->at);
    EXPECT_EQ(problem->reason, expected->reason);
}

// What is there on the way to a folder decides, without anything being
// made: a missing chain under a writable folder could be made; something
// that is no folder stands in the way, wherever it is on the path.
TEST(FolderWriteProblemTest, NamesWhatStandsWhereTheFolderWouldBe) {
    test::TempDir dir;
    dir.write("file", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    const struct {
        const char* name;
        std::filesystem::path folder;
        std::optional<ExpectedProblem> expected;
    } cases[] = {
        {"there", dir / "real", std::nullopt},
        {"through a link to a folder", dir / "link" / "Reelkit", std::nullopt},
        {"missing, three deep", dir / "a" / "b" / "c", std::nullopt},
        {"a file in its place", dir / "file", ExpectedProblem{FolderKind::notAFolder, dir / "file", "a file"}},
        {"a file on the way", dir / "file" / "Reelkit" / "deeper", ExpectedProblem{FolderKind::notAFolder, dir / "file", "a file"}},
        {"a named pipe on the way", dir / "pipe" / "Reelkit", ExpectedProblem{FolderKind::notAFolder, dir / "pipe", "a named pipe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectProblem(folderWriteProblem(c.folder), c.expected);
    }
    // The same four entries as set up before the loop: asking about a/b/c made no "a", and no
    // probe file was left at this level.
    EXPECT_EQ(test::namesIn(dir.path()), (std::vector<std::string>{"file", "link", "pipe", "real"}));
}

// A folder nothing may be made in: itself, when it is the folder, or the
// outermost missing part beneath it, which is the one that cannot be made.
TEST(FolderWriteProblemTest, AFolderNothingMayBeMadeInIsNamedWithTheFirstPartItRefuses) {
    test::TempDir dir;
    test::ImmutableFolder locked(dir / "locked");
    // The immutable flag is used rather than mode bits because root passes those by, while the
    // flag stops root as well. Where it cannot be set the test is skipped, as nothing would be
    // refused.
    if (!locked.set()) GTEST_SKIP() << "this file system has no immutable flag";
    // Linux answers EPERM, not EACCES, for changes inside an immutable folder; the expected text
    // is taken from the system rather than spelled out.
    const std::string refused = std::strerror(EPERM);
    const struct {
        const char* name;
        std::filesystem::path folder;
        ExpectedProblem expected;
    } cases[] = {
        {"the folder itself", dir / "locked", {FolderKind::unwritable, dir / "locked", refused}},
        {"missing beneath it", dir / "locked" / "Reelkit", {FolderKind::cannotMake, dir / "locked" / "Reelkit", refused}},
        {"missing two deep", dir / "locked" / ".config" / "Reelkit",
         {FolderKind::cannotMake, dir / "locked" / ".config", refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectProblem(folderWriteProblem(c.folder), c.expected);
    }
    const auto problem = folderWriteProblem(dir / "locked" / ".config" / "Reelkit");
    ASSERT_TRUE(problem);
    // Two parts are absent, .config and Reelkit, and the message names .config, the first that
    // would have to be made.
    EXPECT_EQ(problem->text(), (dir / "locked" / ".config").string() + " is not there and cannot be made: " + refused);
    // The callback supplies the wording for the path, so a caller can show a familiar name while
    // the rest of the sentence stays the same.
    EXPECT_EQ(problem->text([](const std::filesystem::path&) { return std::string("the home folder"); }),
              "the home folder is not there and cannot be made: " + refused);
}

} // namespace
} // namespace reelkit
