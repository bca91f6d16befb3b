/*
 * Checks the command that buildCommand puts together for a copy. It is an rsync call whose options
 * follow from flavour, version, mode and verification tier, or a /bin/cp call when native copying
 * is chosen or no rsync is given. The expected argument lists are joined from shared pieces and
 * compared in order, without starting a process. Further tests cover the paths it refuses and the
 * values it finds out by itself when they are not passed. The last test runs both copiers on real
 * folders, which needs an rsync at /usr/bin/rsync, and compares what they leave behind.
 */
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/ChildProcess.h"
#include "support/TempDir.h"
#include "sync/SyncCommand.h"
#include "sync/SyncSettings.h"

namespace reelkit {
namespace {

using namespace SyncEngine;
using Args = std::vector<std::string>;
using Flavor = RsyncInfo::Flavor;
using FS = DestinationFilesystem;

// With an empty header xxh64 is judged by the version alone, so 3.2.7 counts as able to do it; a
// header with a checksum list lacking xxh64 overrules that.
RsyncRunner rsyncOf(Flavor flavor, const char* version, std::string header = "") {
    RsyncInfo info{flavor, version, std::nullopt, std::move(header)};
    // stoll stops at the first point, so "3.2.7" gives 3. It throws on an empty text, which is
    // what the other flavours pass as version, so they keep an empty major version.
    if (flavor == Flavor::gnu) info.majorVersion = std::stoll(version);
    return {"/usr/bin/rsync", info};
}

// Keeps the order of the parts, which matters because the argument lists are compared element by
// element.
Args concat(std::initializer_list<Args> parts) {
    Args all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Given to each rsync in the table, openrsync and unknown programs included, so nothing that needs
// a certain GNU version belongs here.
const Args base{"-rltv", "--progress", "--no-owner", "--no-group", "--no-perms", "--omit-dir-times", "--whole-file"};
// The full set, as 3.2.7 gets it. 3.2.2 and 3.1.3 go without --mkpath, 2.6.9 also without
// --protect-args and --outbuf=L, and openrsync and unknown programs get none of these.
const Args gnuAll{"--protect-args", "--human-readable", "--stats", "--mkpath", "--outbuf=L", "--timeout=600"};
// After "--" rsync reads no more options, so a path cannot be taken for one.
const Args paths{"--", "/media/dit/A001", "/mnt/RAID/Day01"};
// A GNU rsync without xxh64 gets --checksum alone and picks the algorithm itself.
const Args xxh{"--checksum", "--checksum-choice=xxh64"};

SyncSettings settingsFor(bool fast, SyncVerification tier, bool nativeCp = false) {
    SyncSettings settings;
    settings.fastSyncEnabled = fast;
    settings.setVerification(tier);
    settings.useNativeCp = nativeCp;
    return settings;
}

TEST(SyncCommandTest, ArgumentVectorsByFlavourModeTierAndCopier) {
    const auto gnu327 = rsyncOf(Flavor::gnu, "3.2.7");
    const auto gnu322 = rsyncOf(Flavor::gnu, "3.2.2");
    const auto gnu313 = rsyncOf(Flavor::gnu, "3.1.3");
    const auto gnu269 = rsyncOf(Flavor::gnu, "2.6.9");
    const auto noXxhash = rsyncOf(Flavor::gnu, "3.2.7", "Checksum list:\n    md5 md4 none\n");
    const auto openrsync = rsyncOf(Flavor::openrsync, "");
    const auto unknown = rsyncOf(Flavor::unknown, "");
    constexpr bool fast = true, thorough = false;
    using T = SyncVerification;
    // Tier and mode combine as follows: full adds --checksum in both modes, while quick and inline
    // add --no-checksum in fast mode and nothing in thorough mode. `verifies` is true just for the
    // rows whose arguments hold --checksum, so a cp row is false even with the full tier.
    const struct {
        const char* name;
        std::optional<RsyncRunner> rsync;
        SyncSettings settings;
        FS fs;
        // Empty means the source folder itself. A slash at the end asks for its contents and has
        // to survive the clean-up: "/media/dit/./X/../A001//" becomes "/media/dit/A001/". cp is
        // given "/media/dit/A001/." in both cases, and the target makes the difference:
        // /mnt/RAID/Day01/A001 for the folder, /mnt/RAID/Day01 for the contents.
        const char* sourceArgument;
        // The executable and arguments are written as for an ordinary user; the loop below adds
        // the wrapper for root.
        std::string executable;
        Args arguments;
        std::string note;
        bool verifies;
        // Also true when cp is merely the fallback for a missing rsync, not just when the settings
        // ask for it.
        bool nativeCp;
    } cases[] = {
        {"gnu fast quick", gnu327, settingsFor(fast, T::quick), FS::localFast, "", "/usr/bin/rsync",
         concat({base, gnuAll, {"--no-checksum"}, paths}), "Fast sync, dest: local. rsync gnu 3.2.7.", false, false},
        {"gnu fast full", gnu327, settingsFor(fast, T::full), FS::localFast, "", "/usr/bin/rsync",
         concat({base, gnuAll, xxh, paths}), "Fast sync + checksum verify, dest: local. rsync gnu 3.2.7.", true, false},
        {"gnu fast inline", gnu327, settingsFor(fast, T::inline_), FS::network, "", "/usr/bin/rsync",
         concat({base, gnuAll, {"--no-checksum"}, paths}), "Fast sync, dest: network. rsync gnu 3.2.7.", false, false},
        {"gnu thorough full", gnu327, settingsFor(thorough, T::full), FS::localFast, "", "/usr/bin/rsync",
         concat({base, gnuAll, xxh, paths}), "Thorough sync + xxh64 checksum, dest: local.", true, false},
        {"gnu thorough quick", gnu327, settingsFor(thorough, T::quick), FS::xsanLike, "", "/usr/bin/rsync",
         concat({base, gnuAll, paths}), "Thorough sync (no checksum), dest: Xsan/StorNext.", false, false},
        {"gnu thorough inline", gnu327, settingsFor(thorough, T::inline_), FS::unknown, "", "/usr/bin/rsync",
         concat({base, gnuAll, paths}), "Thorough sync (no checksum), dest: unknown.", false, false},
        {"gnu 3.2.2: no --mkpath", gnu322, settingsFor(thorough, T::full), FS::localFast, "", "/usr/bin/rsync",
         concat({base, {"--protect-args", "--human-readable", "--stats", "--outbuf=L", "--timeout=600"}, xxh, paths}),
         "Thorough sync + xxh64 checksum, dest: local.", true, false},
        {"gnu 3.1.3: md5", gnu313, settingsFor(thorough, T::full), FS::localFast, "", "/usr/bin/rsync",
         concat({base, {"--protect-args", "--human-readable", "--stats", "--outbuf=L", "--timeout=600"},
                 {"--checksum"}, paths}),
         "Thorough sync + md5 checksum (rsync < 3.2 fallback), dest: local.", true, false},
        {"gnu 2.6.9", gnu269, settingsFor(fast, T::full), FS::network, "", "/usr/bin/rsync",
         concat({base, {"--human-readable", "--stats", "--timeout=600"}, {"--checksum"}, paths}),
         "Fast sync + checksum verify, dest: network. rsync gnu 2.6.9.", true, false},
        {"gnu built without xxhash", noXxhash, settingsFor(thorough, T::full), FS::localFast, "", "/usr/bin/rsync",
         concat({base, gnuAll, {"--checksum"}, paths}),
         "Thorough sync + md5 checksum (rsync < 3.2 fallback), dest: local.", true, false},
        {"openrsync fast quick", openrsync, settingsFor(fast, T::quick), FS::localFast, "", "/usr/bin/rsync",
         concat({base, {"--no-checksum"}, paths}), "Fast sync, dest: local. rsync openrsync .", false, false},
        {"openrsync thorough full", openrsync, settingsFor(thorough, T::full), FS::localFast, "", "/usr/bin/rsync",
         concat({base, {"--checksum"}, paths}),
         "Thorough sync + md5 checksum (rsync < 3.2 fallback), dest: local.", true, false},
        {"unknown fast full", unknown, settingsFor(fast, T::full), FS::unknown, "", "/usr/bin/rsync",
         concat({base, {"--checksum"}, paths}), "Fast sync + checksum verify, dest: unknown. rsync unknown .", true, false},
        {"contents of the source", gnu327, settingsFor(thorough, T::quick), FS::localFast, "/media/dit/A001/",
         "/usr/bin/rsync", concat({base, gnuAll, {"--", "/media/dit/A001/", "/mnt/RAID/Day01"}}),
         "Thorough sync (no checksum), dest: local.", false, false},
        {"source text standardised", gnu327, settingsFor(thorough, T::quick), FS::localFast,
         "/media/dit/./X/../A001//", "/usr/bin/rsync",
         concat({base, gnuAll, {"--", "/media/dit/A001/", "/mnt/RAID/Day01"}}),
         "Thorough sync (no checksum), dest: local.", false, false},
        {"a name like an option stays a path", gnu327, settingsFor(thorough, T::quick), FS::localFast,
         "/media/dit/-e sh", "/usr/bin/rsync", concat({base, gnuAll, {"--", "/media/dit/-e sh", "/mnt/RAID/Day01"}}),
         "Thorough sync (no checksum), dest: local.", false, false},
        {"native cp chosen", gnu327, settingsFor(fast, T::full, true), FS::localFast, "", "/bin/cp",
         {"-R", "--preserve=timestamps", "--", "/media/dit/A001/.", "/mnt/RAID/Day01/A001"},
         "Using native CP command (maximum speed, no checksum).", false, true},
        {"native cp with contents", gnu327, settingsFor(thorough, T::quick, true), FS::localFast, "/media/dit/A001/",
         "/bin/cp", {"-R", "--preserve=timestamps", "--", "/media/dit/A001/.", "/mnt/RAID/Day01"},
         "Using native CP command (maximum speed, no checksum).", false, true},
        {"no rsync", std::nullopt, settingsFor(fast, T::full), FS::localFast, "", "/bin/cp",
         {"-R", "--preserve=timestamps", "--", "/media/dit/A001/.", "/mnt/RAID/Day01/A001"}, "rsync not found — falling back to cp -R.",
         false, true},
    };
    for (const auto& c : cases) {
        for (const bool root : {false, true}) {
            // The destination is passed with a slash at its end, which the expected arguments do
            // not have.
            const auto command = buildCommand("/media/dit/A001", "/mnt/RAID/Day01/", c.settings, c.rsync,
                                              c.sourceArgument, c.fs, root);
            Args expected = c.arguments;
            std::string executable = c.executable;
            if (root) {
                // For root the copier moves into the arguments of nice: "/usr/bin/rsync -rltv …"
                // becomes "/usr/bin/nice -n -10 /usr/bin/rsync -rltv …". Raising the priority with
                // a negative value takes privileges an ordinary user lacks.
                expected.insert(expected.begin(), {"-n", "-10", c.executable});
                executable = "/usr/bin/nice";
            }
            EXPECT_EQ(command.executable, executable) << c.name << (root ? " as root" : "");
            EXPECT_EQ(command.arguments, expected) << c.name << (root ? " as root" : "");
            EXPECT_EQ(command.modeNote, c.note) << c.name;
            EXPECT_EQ(command.verifies, c.verifies) << c.name;
            EXPECT_EQ(command.isNativeCP, c.nativeCp) << c.name;
            // Fixes the copier's messages to untranslated English with UTF-8 names, the wording
            // the output parser and the error reader match against.
            EXPECT_EQ(command.environment, (std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "C.UTF-8"}}));
        }
    }
}

TEST(SyncCommandTest, PathsThatAreNotAbsoluteAreRefused) {
    const auto rsync = rsyncOf(Flavor::gnu, "3.2.7");
    const auto settings = SyncSettings::defaults();
    // rsync would read "host:/dir" as a remote machine and "-e sh" as an option, and "~" means
    // nothing without a shell to expand it. An empty argument is fine, since it stands for the
    // source path.
    for (const char* source : {"A001", "-e sh", "host:/dir", "~/A001"})
        EXPECT_THROW(buildCommand("/media/dit/A001", "/mnt/RAID", settings, rsync, source, FS::localFast, false),
                     SyncCommandError)
            << source;
    EXPECT_THROW(buildCommand("relative", "/mnt/RAID", settings, rsync, "", FS::localFast, false), SyncCommandError);
    // No rsync is given here, so the check is shown to hold for the cp fallback too.
    EXPECT_THROW(buildCommand("/media/dit/A001", "backup:/day1", settings, std::nullopt, "", FS::localFast, false),
                 SyncCommandError);
}

TEST(SyncCommandTest, DetectsTheDestinationAndThePriorityItself) {
    test::TempDir dir;
    // The file system and the root flag are left out, so buildCommand has to find both itself.
    // "dest/new" does not exist; the note must still name the file system of the existing folder
    // above it.
    const auto command = buildCommand(dir / "source", dir / "dest/new", SyncSettings::defaults(),
                                      rsyncOf(Flavor::gnu, "3.2.7"));
    EXPECT_NE(command.modeNote.find(fmt::format("dest: {}.", label(detectFilesystem(dir.path())))),
              std::string::npos)
        << command.modeNote;
    EXPECT_EQ(canElevatePriority(), ::geteuid() == 0);
    // nice has to appear exactly when the test runs as root, so the check holds for either kind of
    // user.
    EXPECT_EQ(command.executable == "/usr/bin/nice", canElevatePriority());
}

/// Relative paths of every entry below `root`, sorted.
std::vector<std::string> listing(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        names.push_back(entry.path().lexically_relative(root).string());
    // The directory iterator promises no order, so two listings can be compared only after
    // sorting. Folders are listed as well as files.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SyncCommandTest, CpAndRsyncLandTheSameLayout) {
    test::TempDir dir;
    dir.write("A001/clip.mov", "frames");
    dir.write("A001/sub/meta.xml", "<x/>");
    const auto rsync = RsyncRunner::discoverAmong({"/usr/bin/rsync"}, std::chrono::seconds(5));
    // Without an rsync on the machine this test fails; it is not skipped.
    ASSERT_TRUE(rsync);
    // Here the text merely selects the case. The real argument needs the temporary folder's path
    // and is built further down.
    for (const char* sourceArgument : {"", "/A001/"}) {
        // Indexed by nativeCp: 0 holds the rsync layout, 1 the cp layout.
        std::vector<std::string> layouts[2];
        for (const bool nativeCp : {false, true}) {
            const auto dest = dir / (nativeCp ? "cp" : "rsync") / (sourceArgument[0] ? "contents" : "folder");
            // cp -R treats a target folder that exists differently from a missing one: it would
            // put the source inside the first but give its own name to the second. Creating the
            // folder beforehand tests the case where the two copiers could drift apart.
            std::filesystem::create_directories(dest); // an existing destination
            auto settings = settingsFor(false, SyncVerification::quick, nativeCp);
            const std::string argument = sourceArgument[0] ? (dir / "A001").string() + "/" : "";
            const auto command = buildCommand(dir / "A001", dest, settings, rsync, argument, FS::localFast, false);
            ChildSpec spec{command.executable, command.arguments};
            spec.environment = ChildSpec::environmentWith(command.environment);
            const auto result = runChild(spec);
            ASSERT_TRUE(result.exit.succeeded()) << result.standardError;
            layouts[nativeCp] = listing(dest);
        }
        EXPECT_EQ(layouts[0], layouts[1]) << "source argument '" << sourceArgument << "'";
        // Two empty listings would be equal too, so the count is checked as well. The contents are
        // clip.mov, sub and sub/meta.xml, which makes 3; copying the folder adds A001 itself,
        // which makes 4.
        EXPECT_EQ(layouts[0].size(), sourceArgument[0] ? 3u : 4u);
    }
}

} // namespace
} // namespace reelkit
