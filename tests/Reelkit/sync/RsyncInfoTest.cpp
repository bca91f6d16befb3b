/*
 * Pins down how an rsync program is recognised and where it is looked for. Program output is
 * reduced to a header by headerOfOutput, parse turns the header into an RsyncInfo, and that object
 * answers which options the program can take. RsyncInfo::detect gets the same object from a
 * program it runs under a time limit, and RsyncRunner works through a list of candidate paths
 * until one yields an info. Recorded outputs come from the fixture directory, while programs that
 * misbehave are small shell scripts in a temporary directory. One test needs a real GNU rsync at
 * /usr/bin/rsync.
 */
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "sync/RsyncRunner.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using Flavor = RsyncInfo::Flavor;

std::string fixture(const char* name) {
    return test::readText(std::filesystem::path(REELKIT_SYNC_FIXTURES) / name);
}

/// An executable script in `dir`.
std::filesystem::path script(const test::TempDir& dir, const char* name, const std::string& body) {
    const auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    // Detection has to execute the file, so it needs the execute bits;
    // DiscoveryTriesCandidatesInOrder covers a script that lacks them.
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
}

TEST(RsyncInfoTest, VersionOutputsOfKnownBuilds) {
    const struct {
        const char* file;
        Flavor flavor;
        const char* version;
        std::optional<std::int64_t> major;
        // Not decided by the version alone: both 3.2.7 builds parse to the same number, and the
        // difference lies in the header text of the build without xxhash.
        bool xxh64;
    } cases[] = {
        {"rsync-3.5.0-this-machine.txt", Flavor::gnu, "3.5.0", 3, true},
        {"rsync-3.2.7-debian.txt", Flavor::gnu, "3.2.7", 3, true},
        {"rsync-3.2.7-without-xxhash.txt", Flavor::gnu, "3.2.7", 3, false},
        {"rsync-v3.2.3.txt", Flavor::gnu, "3.2.3", 3, true},
        {"rsync-3.1.3.txt", Flavor::gnu, "3.1.3", 3, false},
        {"rsync-2.6.9.txt", Flavor::gnu, "2.6.9", 2, false},
        {"openrsync.txt", Flavor::openrsync, "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto header = RsyncInfo::headerOfOutput(fixture(c.file));
        // Has to be an ASSERT, because the header is dereferenced right after it.
        ASSERT_TRUE(header) << c.file;
        const auto info = RsyncInfo::parse(*header);
        EXPECT_EQ(info.flavor, c.flavor) << c.file;
        EXPECT_EQ(info.version, c.version) << c.file;
        EXPECT_EQ(info.majorVersion, c.major) << c.file;
        EXPECT_EQ(info.supportsXxh64Choice(), c.xxh64) << c.file;
        EXPECT_EQ(info.supportsInfoProgress2(), c.flavor == Flavor::gnu) << c.file;
        // The whole header has to survive parsing, since supportsXxh64Choice tells two builds of
        // the same version apart by it.
        EXPECT_EQ(info.rawHeader, *header);
    }
}

TEST(RsyncInfoTest, ParsingEdgeCases) {
    // The word "version" matches in any letter case, a leading "v" is dropped and a suffix such as
    // "pre1" is cut off. The number needs digits after its point: "3. protocol version 31"
    // therefore gives no version, and neither does the plain 31 of a protocol version. An
    // openrsync line wins over a later "rsync version 2.6.9" line, and its version stays empty.
    const struct {
        const char* text;
        Flavor flavor;
        const char* version;
    } cases[] = {
        {"Version 3.1", Flavor::gnu, "3.1"},
        {"rsync VERSION\tv3.2.3", Flavor::gnu, "3.2.3"},
        {"rsync version 3.2.7pre1 protocol version 31", Flavor::gnu, "3.2.7"},
        {"rsync version 3. protocol version 31", Flavor::unknown, ""},
        {"tool protocol version 31", Flavor::unknown, ""},
        {"rsync version3.1.0", Flavor::unknown, ""}, // needs a blank after the word
        {"openRSYNC: protocol version 29\nrsync version 2.6.9 compatible", Flavor::openrsync, ""},
        {"", Flavor::unknown, ""},
    };
    for (const auto& c : cases) {
        const auto info = RsyncInfo::parse(c.text);
        EXPECT_EQ(info.flavor, c.flavor) << c.text;
        EXPECT_EQ(info.version, c.version) << c.text;
    }
    // Twenty digits do not fit into 64 bits, so the major version stays empty instead of wrapping
    // round to some other number.
    EXPECT_FALSE(RsyncInfo::parse("version 99999999999999999999.1").majorVersion);

    // Built by hand: a major version without a readable minor suffices.
    RsyncInfo handMade{Flavor::gnu, "4", 4, ""};
    EXPECT_TRUE(handMade.supportsXxh64Choice());
    // The text still reads "4", so the false below shows that majorVersion decides when the text
    // has no minor part.
    handMade.majorVersion = 2;
    EXPECT_FALSE(handMade.supportsXxh64Choice());
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_TRUE((RsyncInfo{Flavor::gnu, "4.0", 4, ""}.supportsXxh64Choice()));
    // 3.2.7 would be new enough for GNU, but an unknown flavour is refused whatever its number.
    EXPECT_FALSE((RsyncInfo{Flavor::unknown, "3.2.7", 3, ""}.supportsXxh64Choice()));

    EXPECT_EQ(toString(Flavor::openrsync), "openrsync");
    EXPECT_EQ(rsyncFlavorFromString("gnu"), Flavor::gnu);
    // Flavour names are matched by exact case, unlike the words in a version header.
    EXPECT_FALSE(rsyncFlavorFromString("GNU"));
}

TEST(RsyncInfoTest, VersionComparison) {
    // majorVersion is 3 for each text, even for "4.0.0" and "2.6.9", so the results below have to
    // come from the version text.
    const auto v = [](const char* version) { return RsyncInfo{Flavor::gnu, version, 3, ""}; };
    EXPECT_TRUE(v("3.2.3").isAtLeast(3, 2, 3));
    EXPECT_FALSE(v("3.2.2").isAtLeast(3, 2, 3));
    EXPECT_FALSE(v("3.2").isAtLeast(3, 2, 3));
    EXPECT_TRUE(v("3.10").isAtLeast(3, 2, 3));
    EXPECT_TRUE(v("4.0.0").isAtLeast(3, 2, 3));
    EXPECT_FALSE(v("2.6.9").isAtLeast(3, 0, 0));
    EXPECT_FALSE((RsyncInfo{Flavor::openrsync, "", std::nullopt, ""}.isAtLeast(2, 0, 0)));
}

TEST(RsyncInfoTest, HeaderSkipsBlankLinesAndKeepsTheRest) {
    // Blank lines before the first line and directly after it are dropped; the later one between
    // "c" and "d" stays.
    EXPECT_EQ(RsyncInfo::headerOfOutput("\n\nrsync  version 3.2.7\n\na\nb\nc\n\nd\ne\n"),
              "rsync  version 3.2.7\na\nb\nc\n\nd\ne\n");
    EXPECT_EQ(RsyncInfo::headerOfOutput("one"), "one");
    // Empty output gives an empty header, which is a value and not a failure.
    EXPECT_EQ(RsyncInfo::headerOfOutput(""), "");
    // Output that is not valid UTF-8 gives no header at all, even if its version is readable. The
    // byte 0xff cannot occur in UTF-8, and a surrogate is invalid although its three bytes look
    // well formed.
    EXPECT_FALSE(RsyncInfo::headerOfOutput("rsync version 3.2.7 \xff\n"));
    EXPECT_FALSE(RsyncInfo::headerOfOutput("\xed\xa0\x80")); // a surrogate
    EXPECT_TRUE(RsyncInfo::headerOfOutput("caf\xc3\xa9"));
}

TEST(RsyncInfoTest, DetectsTheMachinesRsync) {
    // There is no skip here: the machine must have a GNU rsync with xxh64 at this path, and
    // discover() must settle on the same one.
    const auto info = RsyncInfo::detect("/usr/bin/rsync", 5s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flavor, Flavor::gnu);
    EXPECT_FALSE(info->version.empty());
    EXPECT_TRUE(info->supportsXxh64Choice()) << info->rawHeader;

    const auto found = RsyncRunner::discover();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->url, "/usr/bin/rsync");
    EXPECT_EQ(found->info, *info);
}

TEST(RsyncInfoTest, DetectionOfProgramsThatMisbehave) {
    test::TempDir dir;
    const auto blank = script(dir, "blank", "printf '\\n\\nrsync  version 3.1.3  protocol version 31\\n'; exit 1");
    // The shell's printf turns the octal \377 into the byte 0xff, which makes the whole output
    // invalid UTF-8.
    const auto binary = script(dir, "binary", "printf 'rsync version 3.2.7 \\377\\n'");
    // exec lets sleep take over the shell's process, so stopping that one process leaves no sleep
    // behind.
    const auto hangs = script(dir, "hangs", "exec sleep 30");
    const auto unknown = script(dir, "unknown", "echo some tool");

    const auto fromBlank = RsyncInfo::detect(blank, 5s);
    ASSERT_TRUE(fromBlank) << "an error status is not looked at";
    EXPECT_EQ(fromBlank->rawHeader, "rsync  version 3.1.3  protocol version 31");
    EXPECT_FALSE(RsyncInfo::detect(binary, 5s));
    EXPECT_FALSE(RsyncInfo::detect(hangs, 200ms));
    EXPECT_FALSE(RsyncInfo::detect(dir / "missing", 5s));
    // A program that runs but is not rsync still yields an info; an empty result is kept for
    // programs that cannot be run, hang or print invalid text.
    EXPECT_EQ(RsyncInfo::detect(unknown, 5s)->flavor, Flavor::unknown);
}

TEST(RsyncInfoTest, DiscoveryTriesCandidatesInOrder) {
    test::TempDir dir;
    // Would report 9.9.9 if it could be run, so a wrong pick would show in the result.
    const auto notExecutable = dir.write("plain", "#!/bin/sh\necho rsync version 9.9.9\n");
    std::filesystem::permissions(notExecutable, std::filesystem::perms(0644));
    const auto hangs = script(dir, "hangs", "exec sleep 30");
    const auto unknown = script(dir, "unknown", "echo some tool");

    // The first four candidates fail in different ways: missing, a folder, not executable,
    // hanging. The hanging one uses up its 300 ms and the search still goes on to `unknown`, which
    // ends it before /usr/bin/rsync.
    const auto found = RsyncRunner::discoverAmong({dir / "missing", dir.path(), notExecutable, hangs,
                                                   unknown, "/usr/bin/rsync"},
                                                  300ms);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->url, unknown) << "an unknown program is accepted too";
    EXPECT_EQ(found->info.flavor, Flavor::unknown);
    EXPECT_FALSE(RsyncRunner::discoverAmong({dir / "missing", hangs}, 100ms));
}

TEST(RsyncInfoTest, CandidateList) {
    // These predicates replace the look at the disk. With `beside` the rsync next to the app is
    // listed; with `none` the libexec path takes its place, although the predicate denies that one
    // too.
    const auto none = [](const std::filesystem::path&) { return false; };
    const auto beside = [](const std::filesystem::path& p) { return p == "/opt/reelkit/bin/rsync"; };
    using Paths = std::vector<std::filesystem::path>;
    const std::optional<std::filesystem::path> app{"/opt/reelkit/bin/reelkit"};
    EXPECT_EQ(RsyncRunner::candidateURLs("", app, beside),
              (Paths{"/opt/reelkit/bin/rsync", "/usr/bin/rsync"}));
    // The order is the app's own rsync, the custom path without its surrounding blanks, then the
    // system's.
    EXPECT_EQ(RsyncRunner::candidateURLs(" \t/opt/rsync/bin/rsync  ", app, none),
              (Paths{"/opt/reelkit/libexec/rsync", "/opt/rsync/bin/rsync", "/usr/bin/rsync"}));
    EXPECT_EQ(RsyncRunner::candidateURLs("   ", std::nullopt, none), (Paths{"/usr/bin/rsync"}));
    EXPECT_EQ(RsyncRunner::candidateURLs("bin/rsync", std::nullopt, none), (Paths{"/usr/bin/rsync"}))
        << "a relative custom path is never run";
    // With the default arguments the front of the list depends on the machine, so the check is
    // limited to the last entry.
    EXPECT_EQ(RsyncRunner::candidateURLs("").back(), "/usr/bin/rsync");
}

} // namespace
} // namespace reelkit
