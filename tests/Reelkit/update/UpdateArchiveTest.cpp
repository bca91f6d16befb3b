#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"
#include "UpdateFixtures.h"
#include "update/UpdateBundleValidator.h"
#include "update/UpdateTools.h"

using namespace reelkit;
using namespace reelkit::test;

namespace {

// Entries are written by Python's zipfile so that names and modes the zip
// tool would clean up reach the archive exactly.
const char* const kArchiveWriter = R"(
import stat, sys, zipfile
path, name, kind = sys.argv[1], sys.argv[2], sys.argv[3]
with zipfile.ZipFile(path, "w") as z:
    z.writestr("Reelkit/app-info.json", "{}")
    info = zipfile.ZipInfo(name)
    if kind == "link":
        info.external_attr = (stat.S_IFLNK | 0o777) << 16
        z.writestr(info, sys.argv[4])
    elif kind == "setuid":
        info.external_attr = (stat.S_IFREG | stat.S_ISUID | 0o755) << 16
        z.writestr(info, "x")
    elif kind == "fifo":
        info.external_attr = (stat.S_IFIFO | 0o644) << 16
        z.writestr(info, "")
    else:
        z.writestr(info, "x")
)";

TEST(UpdateArchiveTest, UnsafeEntriesAreRefusedAndTheStagingFolderRemoved) {
    const struct {
        const char* name;
        std::vector<std::string> entry;
        const char* text;
    } cases[] = {
        {"absolute name",
         {"/etc/reelkit-planted", "file"},
         "The downloaded archive was refused: \"/etc/reelkit-planted\" has an absolute name."},
        {"parent name",
         {"../x", "file"},
         "The downloaded archive was refused: \"../x\" leads out of its folder."},
        {"nested parent name",
         {"Reelkit/../../x", "file"},
         "The downloaded archive was refused: \"Reelkit/../../x\" leads out of its folder."},
        {"link to /etc",
         {"Reelkit/etc", "link", "/etc"},
         "The downloaded archive was refused: \"Reelkit/etc\" links outside the archive."},
        {"relative link out",
         {"Reelkit/up", "link", "../../.."},
         "The downloaded archive was refused: \"Reelkit/up\" links outside the archive."},
        {"setuid file",
         {"Reelkit/bin/helper", "setuid"},
         "The downloaded archive was refused: \"Reelkit/bin/helper\" has the setuid or setgid "
         "bit."},
        // A link to nothing is judged by its target all the same.
        {"dangling link out",
         {"Reelkit/later", "link", "../../not-there-yet/x"},
         "The downloaded archive was refused: \"Reelkit/later\" links outside the archive."},
        {"dangling absolute link",
         {"Reelkit/later", "link", "/not-there-yet"},
         "The downloaded archive was refused: \"Reelkit/later\" links outside the archive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto zip = dir / "update.zip";
        std::vector<std::string> arguments{zip.string()};
        arguments.insert(arguments.end(), c.entry.begin(), c.entry.end());
        runPython(kArchiveWriter, arguments);
        const auto staging = dir / "staging";
        try {
            UpdateTools::extractArchive(zip, staging);
            ADD_FAILURE() << "unpacked";
        } catch (const UpdateBundleError& error) {
            EXPECT_EQ(error.kind(), UpdateBundleError::Kind::unsafeArchive);
            EXPECT_EQ(std::string(error.what()), std::string(c.text) + " Nothing was unpacked for installation.");
        }
        EXPECT_FALSE(std::filesystem::exists(staging));
        EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    }
}

// Several entries as Python's zipfile writes them: (name, kind, mode or
// link target, size of zeros).
const char* const kEntriesWriter = R"(
import stat, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for spec in sys.argv[2:]:
        name, kind, value, size = spec.split("|")
        info = zipfile.ZipInfo(name)
        info.compress_type = zipfile.ZIP_DEFLATED
        if kind == "link":
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, value)
        elif kind == "dir":
            info.external_attr = (stat.S_IFDIR | int(value, 8)) << 16
            z.writestr(info, "")
        else:
            info.external_attr = (stat.S_IFREG | int(value, 8)) << 16
            z.writestr(info, b"\0" * int(size))
)";

void writeEntries(const std::filesystem::path& zip, const std::vector<std::string>& entries) {
    std::vector<std::string> arguments{zip.string()};
    arguments.insert(arguments.end(), entries.begin(), entries.end());
    runPython(kEntriesWriter, arguments);
}

std::string refusalOf(const std::filesystem::path& zip, const std::filesystem::path& into,
                      const UpdateTools::UnpackLimits& limits) {
    try {
        UpdateTools::extractArchive(zip, into, limits);
    } catch (const UpdateBundleError& error) {
        return error.what();
    }
    return "unpacked";
}

TEST(UpdateArchiveTest, LinksAreFollowedAsTheSystemWouldWithoutBeingFollowed) {
    TempDir dir;
    // "up" leads to the unpacked folder itself, which is inside; "out" goes
    // through it and one step further, which is not, though its own text
    // looks harmless.
    writeEntries(dir / "chain.zip", {"Reelkit/app-info.json|file|644|2", "Reelkit/up|link|..|0",
                                     "Reelkit/out|link|up/../secret|0"});
    EXPECT_EQ(refusalOf(dir / "chain.zip", dir / "chain", UpdateTools::UnpackLimits{}),
              "The downloaded archive was refused: \"Reelkit/out\" links outside the archive. "
              "Nothing was "
              "unpacked for installation.");
    EXPECT_FALSE(std::filesystem::exists(dir / "chain"));
    writeEntries(dir / "inside.zip", {"Reelkit/app-info.json|file|644|2", "Reelkit/up|link|..|0",
                                      "Reelkit/info|link|up/Reelkit/app-info.json|0"});
    EXPECT_EQ(refusalOf(dir / "inside.zip", dir / "inside", UpdateTools::UnpackLimits{}),
              "unpacked");
}

TEST(UpdateArchiveTest, WhatOthersCouldWriteIsWritableByItsOwnerOnly) {
    TempDir dir;
    writeEntries(dir / "open.zip",
                 {"Reelkit/|dir|777|0", "Reelkit/bin/|dir|775|0", "Reelkit/bin/reelkit|file|777|8",
                  "Reelkit/app-info.json|file|666|2"});
    ASSERT_EQ(refusalOf(dir / "open.zip", dir / "open", UpdateTools::UnpackLimits{}), "unpacked");
    const auto mode = [](const std::filesystem::path& path) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir / "open/Reelkit"), 0755u);
    EXPECT_EQ(mode(dir / "open/Reelkit/bin"), 0755u);
    EXPECT_EQ(mode(dir / "open/Reelkit/bin/reelkit"), 0755u);
    EXPECT_EQ(mode(dir / "open/Reelkit/app-info.json"), 0644u);
}

// Limits lowered for the test: a bomb of 2 MB of zeros stands for one of
// gigabytes; it is refused by the totals the archive declares, before
// anything is unpacked.
TEST(UpdateArchiveTest, UnpackingIsHeldToASizeAndACountOfEntries) {
    TempDir dir;
    writeEntries(dir / "bomb.zip",
                 {"Reelkit/app-info.json|file|644|2", "Reelkit/zeros|file|644|2000000"});
    ASSERT_LT(std::filesystem::file_size(dir / "bomb.zip"), 10'000u);
    EXPECT_EQ(refusalOf(dir / "bomb.zip", dir / "bomb", {.maxEntries = 100, .maxBytes = 1'000'000}),
              "The downloaded archive was refused: it unpacks to more than 1 MB. Nothing was "
              "unpacked for "
              "installation.");
    EXPECT_FALSE(std::filesystem::exists(dir / "bomb"));

    writeEntries(dir / "many.zip", {"Reelkit/a|file|644|1", "Reelkit/b|file|644|1",
                                    "Reelkit/c|file|644|1", "Reelkit/d|file|644|1"});
    EXPECT_EQ(refusalOf(dir / "many.zip", dir / "many", {.maxEntries = 3, .maxBytes = 1'000'000}),
              "The downloaded archive was refused: it holds more than 3 entries. Nothing was "
              "unpacked for "
              "installation.");
    EXPECT_FALSE(std::filesystem::exists(dir / "many"));
    EXPECT_EQ(refusalOf(dir / "many.zip", dir / "many", {.maxEntries = 6, .maxBytes = 1'000'000}),
              "unpacked");
}

TEST(UpdateArchiveTest, LinksInsideTheArchiveAndAGoodFolderUnpack) {
    TempDir dir;
    writeInstallFolder(dir, "source/Reelkit", installInfo("app.reelkit.Reelkit", "420"));
    std::filesystem::create_symlink("bin/reelkit", dir / "source/Reelkit/launcher");
    // The zip tool, storing the link as a link (-y), as a release would be packed.
    ChildSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", "cd \"$1\" && /usr/bin/zip -qry \"$2\" Reelkit", "sh", (dir / "source").string(),
                      (dir / "good.zip").string()};
    ASSERT_TRUE(runChild(spec).exit.succeeded());

    const auto staging = dir / "staging";
    UpdateTools::extractArchive(dir / "good.zip", staging);
    struct stat status {};
    ASSERT_EQ(::stat(staging.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_symlink(staging / "Reelkit/launcher"));

    const auto app = UpdateBundleValidator::findSingleApp(staging);
    EXPECT_EQ(app.filename(), "Reelkit");
    const UpdateBundleValidator::Expectation expecting{"app.reelkit.Reelkit", 420, {6, 1, 0}};
    EXPECT_EQ(UpdateBundleValidator::validate(app, expecting), UpdateBundleValidator::SignatureResult::skipped);
}

TEST(UpdateArchiveTest, FolderCountsAndBrokenArchives) {
    TempDir dir;
    writeInstallFolder(dir, "two/A", installInfo("x", "1"));
    writeInstallFolder(dir, "two/B", installInfo("x", "1"));
    dir.write("none/readme.txt", "hello");
    for (const auto* folder : {"two", "none"}) {
        ChildSpec spec;
        spec.executable = "/bin/sh";
        spec.arguments = {"-c", "cd \"$1\" && /usr/bin/zip -qr \"$2\" .", "sh", (dir / folder).string(),
                          (dir / (std::string(folder) + ".zip")).string()};
        ASSERT_TRUE(runChild(spec).exit.succeeded());
    }
    UpdateTools::extractArchive(dir / "two.zip", dir / "unpacked-two");
    EXPECT_THROW(
        try { UpdateBundleValidator::findSingleApp(dir / "unpacked-two"); } catch (const UpdateBundleError& e) {
            EXPECT_STREQ(e.what(), "The downloaded archive contains 2 apps; expected exactly one.");
            throw;
        },
        UpdateBundleError);
    UpdateTools::extractArchive(dir / "none.zip", dir / "unpacked-none");
    EXPECT_THROW(
        try { UpdateBundleValidator::findSingleApp(dir / "unpacked-none"); } catch (const UpdateBundleError& e) {
            EXPECT_STREQ(e.what(), "The downloaded archive contains no app.");
            throw;
        },
        UpdateBundleError);

    dir.write("broken.zip", "not a zip archive");
    try {
        UpdateTools::extractArchive(dir / "broken.zip", dir / "unpacked-broken");
        ADD_FAILURE() << "unpacked";
    } catch (const UpdateToolsError& error) {
        EXPECT_EQ(error.kind(), UpdateToolsError::Kind::nonZeroExit);
        EXPECT_TRUE(std::string(error.what()).starts_with("unzip exited with status ")) << error.what();
    }
}

// A small file system of its own, mounted for one test and unmounted after.
class SmallVolume {
public:
    explicit SmallVolume(const std::filesystem::path& at) : m_at(at) {
        std::filesystem::create_directories(at);
        ChildSpec spec;
        spec.executable = "/bin/mount";
        spec.arguments = {"-t", "tmpfs", "-o", "size=128k,mode=0700", "tmpfs", at.string()};
        spec.mergeStandardError = true;
        try {
            const auto result = runChild(spec);
            m_mounted = result.exit.succeeded();
            m_why = result.standardOutput;
        } catch (const std::exception& error) {
            m_why = error.what();
        }
    }
    ~SmallVolume() {
        if (!m_mounted) return;
        ChildSpec spec;
        spec.executable = "/bin/umount";
        spec.arguments = {m_at.string()};
        (void)runChild(spec);
    }
    bool mounted() const { return m_mounted; }
    const std::string& why() const { return m_why; }

private:
    std::filesystem::path m_at;
    bool m_mounted = false;
    std::string m_why;
};

// A disk that fills up while the update is unpacked is said as such; unzip,
// which asks whether to go on, is never seen asking.
TEST(UpdateArchiveTest, AFullDiskWhileUnpackingIsSaidPlainly) {
    TempDir dir;
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const auto volume = dir / "volume";
    SmallVolume small(volume);
    if (!small.mounted()) GTEST_SKIP() << "no small file system could be mounted here: " << small.why();
    runPython(R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("Reelkit/app-info.json", "{}")
    z.writestr("Reelkit/bin/reelkit", os.urandom(400000))
)",
              {(dir / "big.zip").string()});
    std::filesystem::create_directories(volume / ".Reelkit-update-staging");
    try {
        UpdateTools::extractArchive(dir / "big.zip", volume / ".Reelkit-update-staging/Reelkit-update-1");
        ADD_FAILURE() << "unpacked";
    } catch (const UpdateToolsError& error) {
        EXPECT_EQ(error.kind(), UpdateToolsError::Kind::diskFull);
        EXPECT_EQ(std::string(error.what()), "The disk ran out of space while the update was unpacked in " +
                                                 volume.string() + ". Free some space and try again.");
    }
}

TEST(UpdateToolsTest, RunTailAndLaunchFailures) {
    const auto result = UpdateTools::run("/bin/sh", {"-c", "printf ' out \\n'; printf 'err\\n' >&2; exit 3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "out \nerr");

    EXPECT_EQ(UpdateTools::tail("one\r\n  two  \n\n\tthree\t\n", 2), "two three");
    EXPECT_EQ(UpdateTools::tail("a\xE2\x80\xA8" "b\fc", 5), "a b c");
    EXPECT_EQ(UpdateTools::tail("", 2), "");

    try {
        UpdateTools::run("/nonexistent/ditto", {});
        ADD_FAILURE() << "launched";
    } catch (const UpdateToolsError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("ditto couldn't be launched: ")) << error.what();
    }
    EXPECT_STREQ(UpdateToolsError::nonZeroExit("unzip", 9, "").what(), "unzip exited with status 9");
    EXPECT_STREQ(UpdateToolsError::nonZeroExit("unzip", 9, "bad").what(), "unzip exited with status 9 \u2014 bad");
}

TEST(UpdateToolsTest, PrivateFoldersAndExclusiveFiles) {
    TempDir dir;
    const auto first = UpdateTools::stagingDirectory(dir / "Reelkit");
    const auto second = UpdateTools::stagingDirectory(dir / "Reelkit");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), dir / ".Reelkit-update-staging");
    struct stat status {};
    ASSERT_EQ(::stat(first.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A loose folder is tightened; a planted link is refused.
    const auto loose = dir.makeDir("loose");
    std::filesystem::permissions(loose, std::filesystem::perms::all);
    UpdateTools::makePrivateFolder(loose);
    ASSERT_EQ(::stat(loose.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::filesystem::create_directory_symlink(loose, dir / "planted");
    EXPECT_THROW(UpdateTools::makePrivateFolder(dir / "planted"), std::filesystem::filesystem_error);

    const auto fd = UpdateTools::createExclusiveFile(dir / "file");
    ::close(fd);
    EXPECT_THROW(UpdateTools::createExclusiveFile(dir / "file"), std::filesystem::filesystem_error);
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_THROW(UpdateTools::createExclusiveFile(dir / "link"), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

} // namespace
