/*
 * Plants small folder trees in temporary directories and checks which MHL histories are found
 * there, in what order, and with which errors. The same trouble is met in two ways:
 * discoverHistories throws an MHLDiscoveryError for a bad history folder, while discover returns
 * the good histories and the problems side by side. The last two tests need no files: a table
 * fixes the results of matchesIgnore, which then serves as the reference for the prepared
 * IgnoreMatcher.
 */
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLHistoryJudgement.h"

#include "support/TempDir.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include <string>

namespace reelkit {
namespace {

using MHLHistoryDiscovery::discoverHistories;
using MHLHistoryDiscovery::matchesIgnore;

// The path goes into the XML unescaped, so callers must not pass characters such as & or <. The
// media file it names is never created: these tests write only manifests and chain files.
std::string manifest2(const std::string& path = "a.mov") {
    return "<hashlist version=\"2.0\"><hashes><hash><path>" + path +
           "</path><xxh64>0123456789abcdef</xxh64></hash></hashes></hashlist>";
}
const std::string legacy = "<hashlist version=\"1.1\"><hash><file>a.mov</file><md5>00</md5></hash></hashlist>";

TEST(MHLHistoryDiscoveryTest, FindsNestedScopesAndLegacyFolders) {
    test::TempDir dir;
    // Written out of order on purpose, so that the order checked below has to come from sorting.
    // Two files share number 1, and one has its extension in capitals.
    dir.write("ascmhl/0002_b.mhl", manifest2());
    dir.write("ascmhl/0001_a.mhl", manifest2());
    dir.write("ascmhl/0001_c.MHL", manifest2());
    dir.write("ascmhl/ascmhl_chain.xml",
              "<ascmhldirectory><hashlist sequencenr=\"1\"><path>0001_a.mhl</path></hashlist></ascmhldirectory>");
    dir.write("A/B/ascmhl/0001_x.mhl", manifest2());
    dir.write("A/B/ascmhl/notes.txt", "not a manifest");
    dir.write("only-chain/ascmhl/ascmhl_chain.xml", "<ascmhldirectory/>");
    dir.write("Old/b.mhl", legacy);
    dir.write("Old/a.mhl", legacy);
    // Outside an ascmhl folder an unreadable .mhl is passed over: Old still yields its two legacy
    // files and nothing is thrown.
    dir.write("Old/corrupt.mhl", "<<<");
    dir.write("Old/0001_new.mhl", manifest2());  // 2.0 outside a history: not a legacy scope
    dir.write("A/B/ascmhl.mhl", legacy);          // loose legacy file beside the history
    dir.write("Old/.mhl", legacy);                // a hidden name, not an extension
    dir.write("Old/c.mhl.bak", legacy);

    const auto histories = discoverHistories(dir.path());
    // Root, A/B twice, Old and only-chain. The scopes come in path order with capitals first, so
    // Old stands before only-chain. This has to be an ASSERT, because the indexing below would run
    // past the end of a shorter list.
    ASSERT_EQ(histories.size(), 5u);
    EXPECT_EQ(histories[0].scopeURL, dir.path());
    EXPECT_EQ(histories[0].ascmhlURL, dir / "ascmhl");
    std::vector<std::pair<std::int64_t, std::string>> order;
    for (const auto& m : histories[0].manifests) order.emplace_back(m.sequence, m.fileName);
    // The number in the name decides first and the file name settles a tie, so 0001_a.mhl precedes
    // 0001_c.MHL.
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::string>>{
                         {1, "0001_a.mhl"}, {1, "0001_c.MHL"}, {2, "0002_b.mhl"}}));
    EXPECT_TRUE(histories[0].chainFileExists);
    // The chain holds what the chain file lists, one entry here, although the folder has three
    // manifests.
    EXPECT_EQ(histories[0].chain.size(), 1u);

    // A/B holds both a history and a legacy file: the ASC MHL one first.
    EXPECT_EQ(histories[1].scopeURL, dir / "A/B");
    EXPECT_FALSE(histories[1].chainFileExists);
    EXPECT_TRUE(histories[1].chain.empty());
    EXPECT_EQ(histories[2].scopeURL, dir / "A/B");
    // A legacy scope has no ascmhl folder, so both URLs name the folder that holds the loose
    // files.
    EXPECT_EQ(histories[2].ascmhlURL, dir / "A/B");
    EXPECT_TRUE(histories[2].manifests[0].formatVersion.isLegacy());

    EXPECT_EQ(histories[3].scopeURL, dir / "Old");
    ASSERT_EQ(histories[3].manifests.size(), 2u);
    EXPECT_EQ(histories[3].manifests[0].fileName, "a.mhl");
    // Legacy names carry no number here, so the sequence is the place in name order: a.mhl gets 1
    // and b.mhl gets 2, though b.mhl was written first.
    EXPECT_EQ(histories[3].manifests[0].sequence, 1);
    EXPECT_EQ(histories[3].manifests[1].fileName, "b.mhl");
    EXPECT_EQ(histories[3].manifests[1].sequence, 2);

    // A chain file whose manifests are all gone still says the folder was
    // sealed: a history without generations.
    EXPECT_EQ(histories[4].scopeURL, dir / "only-chain");
    EXPECT_TRUE(histories[4].manifests.empty());
    EXPECT_TRUE(histories[4].chainFileExists);

    // The same from a path written with "." and ".." parts.
    EXPECT_EQ(discoverHistories(dir / "A" / ".." / ".")[0].scopeURL, dir.path());
}

TEST(MHLHistoryDiscoveryTest, FailuresEndTheWholeDiscovery) {
    {
        // Each block gets its own directory, so a tree planted for one failure cannot cause
        // another.
        test::TempDir dir;
        dir.write("x/ascmhl/notes.txt", "neither a manifest nor a chain");
        try {
            discoverHistories(dir.path());
            // Reached only if nothing was thrown. FAIL returns from the whole test, so the later
            // blocks do not run either.
            FAIL();
        } catch (const MHLDiscoveryError& error) {
            EXPECT_EQ(error.kind(), MHLDiscoveryError::Kind::noHistories);
            EXPECT_EQ(error.what(), "No MHL manifest found under " + dir.path().string() + ".");
        }
    }
    {
        test::TempDir dir;
        dir.write("good/ascmhl/0001_a.mhl", manifest2());
        // The good history beside it does not help: one bad manifest makes the whole call throw.
        dir.write("bad/ascmhl/0001_a.mhl", manifest2("../outside.mov"));
        try {
            discoverHistories(dir.path());
            FAIL();
        } catch (const MHLDiscoveryError& error) {
            EXPECT_EQ(error.kind(), MHLDiscoveryError::Kind::manifestUnreadable);
            EXPECT_EQ(error.path(), dir / "bad/ascmhl/0001_a.mhl");
            // The file name appears twice: once as the prefix, and once at the start of the
            // message that follows it.
            EXPECT_STREQ(error.what(),
                         "0001_a.mhl: 0001_a.mhl: the path \"../outside.mov\" does not stay inside the "
                         "folder of the history (it has a \".\" or \"..\" component).");
        }
    }
    {
        test::TempDir dir;
        dir.write("ascmhl/0001_a.mhl", manifest2());
        dir.write("ascmhl/ascmhl_chain.xml", "<hashlist/>");
        EXPECT_THROW(discoverHistories(dir.path()), MHLDiscoveryError);
    }
    {
        test::TempDir dir;
        // The same text is accepted as a loose file in the first test; only its place inside
        // ascmhl makes it an error.
        dir.write("ascmhl/old.mhl", legacy);
        try {
            discoverHistories(dir.path());
            FAIL();
        } catch (const MHLDiscoveryError& error) {
            EXPECT_EQ(error.kind(), MHLDiscoveryError::Kind::legacyManifestInHistory);
            EXPECT_EQ(error.version(), "MHL 1.1");
            EXPECT_STREQ(error.what(),
                         "old.mhl is a MHL 1.1 manifest inside an ascmhl folder, which may only contain "
                         "ASC MHL 2.0 generations. Move it out of ascmhl/ \u2014 it will still be read "
                         "as a legacy manifest from there.");
        }
    }
    {
        // A link planted in a history folder is not followed.
        test::TempDir dir;
        // The target is a sound 2.0 manifest, so the failure comes from the link and not from the
        // content.
        dir.write("elsewhere/0001_a.mhl", manifest2());
        dir.makeDir("ascmhl");
        std::filesystem::create_symlink(dir / "elsewhere/0001_a.mhl", dir / "ascmhl/0001_a.mhl");
        try {
            discoverHistories(dir / "ascmhl" / "..");
            FAIL();
        } catch (const MHLDiscoveryError& error) {
            EXPECT_EQ(error.kind(), MHLDiscoveryError::Kind::manifestUnreadable);
        }
    }
}

TEST(MHLHistoryDiscoveryTest, ABadHistoryIsReportedBesideTheGoodOnes) {
    struct Case {
        const char* name;
        // Runs once bad/ascmhl and the good manifest exist, since the link case points at that
        // manifest.
        std::function<void(const test::TempDir&)> plant;  // into bad/ascmhl
        std::string reason;
    };
    const Case cases[] = {
        {"link", [](const auto& dir) {
             // The expected reason is the system's text for ELOOP, the error open gives for a link
             // under O_NOFOLLOW.
             std::filesystem::create_symlink(dir / "good/ascmhl/0001_a.mhl", dir / "bad/ascmhl/0001_a.mhl");
         }, "0001_a.mhl: Too many levels of symbolic links"},
        {"fifo", [](const auto& dir) { ASSERT_EQ(::mkfifo((dir / "bad/ascmhl/0001_a.mhl").c_str(), 0600), 0); },
         "0001_a.mhl: not a regular file"},
        {"not XML", [](const auto& dir) { dir.write("bad/ascmhl/0001_a.mhl", "<hashlist"); },
         "0001_a.mhl: 0001_a.mhl is not well-formed XML."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("good/ascmhl/0001_a.mhl", manifest2());
        dir.makeDir("bad/ascmhl");
        // A failed ASSERT inside a plant leaves only the lambda, so the checks below still run.
        c.plant(dir);
        const auto found = MHLHistoryDiscovery::discover(dir.path());
        ASSERT_EQ(found.histories.size(), 1u);
        EXPECT_EQ(found.histories[0].scopeURL, dir / "good");
        ASSERT_EQ(found.problems.size(), 1u);
        EXPECT_EQ(found.problems[0].scopeURL, dir / "bad");
        EXPECT_EQ(found.problems[0].error.what(), c.reason);
    }

    // AppleDouble files are nobody's manifests, in a history folder or out.
    test::TempDir dir;
    dir.write("good/ascmhl/0001_a.mhl", manifest2());
    // The length is given because the first byte is zero: without it the string would end there
    // and the file would be empty.
    dir.write("good/ascmhl/._0001_a.mhl", std::string("\0\5\x16\7", 4));
    dir.write("good/ascmhl/._ascmhl_chain.xml", std::string("\0\5\x16\7", 4));
    // The content is a valid legacy manifest, so only the "._" name can keep it out.
    dir.write("loose/._old.mhl", legacy);
    const auto found = MHLHistoryDiscovery::discover(dir.path());
    EXPECT_TRUE(found.problems.empty());
    ASSERT_EQ(found.histories.size(), 1u);
    EXPECT_EQ(found.histories[0].manifests.size(), 1u);
    EXPECT_FALSE(found.histories[0].chainFileExists);
}

TEST(MHLHistoryDiscoveryTest, IgnorePatterns) {
    struct Case {
        std::string path;
        std::vector<std::string> patterns;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"clips/a/x.tmp", {"*.tmp"}, true},
        {"a/b/Proxy", {"Proxy/"}, true},
        {"Proxy", {"Proxy/"}, true},
        {"A/B/c.mov", {"A/*"}, true},
        {"x.mov", {"*.MOV"}, false},
        {"x.mov", {}, false},
        {".DS_Store", {"*.DS_Store"}, true},
        {"a/.hidden", {"*"}, true},
        {"a/b.mov", {"[ab]/*.mov"}, true},
        {"tmp", {"/tmp"}, false},
        {"a/b.mov", {"nope", "b.mov"}, true},
        {"a/b.mov", {"a/b.mov"}, true},
        {"a/b.mov", {"a"}, false},
        {"a/[b].mov", {"\\[b].mov"}, true},
        {"a/[b].mov", {"[b].mov"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(matchesIgnore(c.path, c.patterns), c.matches) << c.path;
}

TEST(MHLHistoryDiscoveryTest, PreparedIgnorePatternsMatchAsEachPatternDoes) {
    // A walk and a judgement match through patterns prepared once: every
    // path must come out as the patterns matched one by one have it, the
    // path itself and with the folders on its way.
    const std::string longName(70, 'n');
    // With an "x" added this is 64 characters long, so a pattern and a path can differ in the last
    // character alone.
    const std::string name63(63, 'm');
    const std::vector<std::vector<std::string>> patternLists = {
        {},
        {".DS_Store", "ascmhl", "ascmhl/"},
        {"*.tmp"},
        {"Proxy/"},
        {"A/*", "x.mov"},
        {"a", "b.mov", "a"},
        {"[ab]/*.mov", "\\[b].mov"},
        {"a/b", "a/b/"},
        {""},
        {"/"},
        {"//"},
        {"*"},
        {"?", "c/"},
        {longName, name63 + "x"},
        {name63},
        {"clips/*/x.tmp", "*.TMP", "nope"},
    };
    const std::vector<std::string> paths = {
        "", "/", "a", "a/", "a//", "a/b", "a/b/", "a/b.mov", "b.mov", "A/B/c.mov", "x.mov", "clips/a/x.tmp",
        "Proxy", "x/Proxy/y.mov", "ascmhl", "d/ascmhl/e", "d/ascmhl", ".DS_Store", "d/.DS_Store", "a/[b].mov",
        "tmp", "a//b", "c/d", "q", "q/r", longName, "f/" + longName, name63, "f/" + name63, "f/" + name63 + "x",
        "f/" + name63 + "/g", "D000/F000000.bin",
    };
    for (const auto& patterns : patternLists) {
        const MHLHistoryDiscovery::IgnoreMatcher prepared(patterns);
        // Only a list without patterns is empty; a list holding one empty string is not.
        EXPECT_EQ(prepared.empty(), patterns.empty());
        for (const auto& path : paths) {
            EXPECT_EQ(prepared.matches(path), matchesIgnore(path, patterns))
                << "\"" << path << "\" by " << fmt::format("{}", fmt::join(patterns, " "));
            // Unlike matches, this also counts the folders above: "Proxy/" does not match
            // "x/Proxy/y.mov" itself, but it does match the folder x/Proxy on the way.
            EXPECT_EQ(prepared.leavesOut(path), MHLHistoryJudgement::leftOutBy(path, patterns))
                << "\"" << path << "\" by " << fmt::format("{}", fmt::join(patterns, " "));
        }
    }
}

} // namespace
} // namespace reelkit
