// What a seal says of itself beyond its manifest (the files and bytes it
// sealed by outcome, the links it left out, named in the generation so
// that tools which follow links agree with it), and what a caller may
// refuse before anything is written.

#include "mhl/MHLSealEngine.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLVerifyEngine.h"

#include "platform/ChildProcess.h"
#include "support/GitWildMatch.h"
#include "support/MHLSchemaCheck.h"
#include "support/TempDir.h"
#include "SealEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

MHLManifest manifestOf(const MHLSealEngine::SealResult& result) {
    return MHLManifestParser::parseManifest(test::readText(result.manifestURL),
                                            result.manifestURL.filename().string());
}

Strings sealedPaths(const MHLManifest& manifest) {
    Strings paths;
    for (const auto& file : manifest.files) paths.push_back(file.relativePath);
    return paths;
}

TEST(MHLSealLinksTest, ALinksPatternsEscapeWhatAReaderWouldTakeAsAWildcard) {
    const struct {
        std::string folder;
        std::string relative;
        Strings patterns;
    } cases[] = {
        // A name at the top gets no fnmatch pattern: it would name every
        // deeper entry of that name too.
        {"CARD", "A001.mov", {"/**/CARD/A001.mov"}},
        {"CARD", "Links/rel-link.mov", {"Links/rel-link.mov", "/**/CARD/Links/rel-link.mov"}},
        {"CARD", "Links/odd [1]*?.mov", {"Links/odd \\[1\\]\\*\\?.mov", "/**/CARD/Links/odd \\[1\\]\\*\\?.mov"}},
        {"CARD", "#take 2.mov", {"/**/CARD/#take 2.mov"}},
        {"CARD", "#Links/a.mov", {"\\#Links/a.mov", "/**/CARD/#Links/a.mov"}},
        {"CARD", "!Links/a.mov", {"\\!Links/a.mov", "/**/CARD/!Links/a.mov"}},
        {"CARD", "Links/trail.mov \t", {"Links/trail.mov[ ][\t]", "/**/CARD/Links/trail.mov[ ][\t]"}},
        {"CARD", " lead/a b.mov", {"[ ]lead/a b.mov", "/**/CARD/ lead/a b.mov"}},
        {"CARD", "back\\slash.mov", {"/**/CARD/back\\\\slash.mov"}},
        {"A [1]*", "x.mov", {"/**/A \\[1\\]\\*/x.mov"}},
        // Nothing that no reader could be given whole.
        {"CARD", "nbsp\xC2\xA0", {}},
        {"CARD", "bell\x07", {}},
        {"", "x.mov", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MHLSealEngine::linkIgnorePatterns(c.folder, c.relative), c.patterns) << c.relative;
}

/// A card holding links beside real files of the same names deeper down.
class MHLSealLinks : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path card;

    void SetUp() override {
        card = dir.makeDir("CARD");
        dir.write("CARD/CLIPS/A001.mov", "first clip");
        dir.write("CARD/CLIPS/top.mov", "a real file named like a link at the top");
        dir.write("CARD/Deep/Links/rel-link.mov", "a real file named like a link below");
        dir.makeDir("CARD/Links");
        fs::create_symlink("CLIPS/A001.mov", card / "top.mov");
        fs::create_symlink("CLIPS/A001.mov", card / "#take 2.mov ");
        fs::create_symlink("../CLIPS/A001.mov", card / "Links/rel-link.mov");
        fs::create_symlink("../CLIPS/A001.mov", card / "Links/odd [1]*?.mov");
        fs::create_symlink("/nowhere/at/all", card / "Links/dangling.mov");
        fs::create_directory_symlink("../CLIPS", card / "Links/clips");
    }

    const Strings links{"#take 2.mov ",         "Links/clips", "Links/dangling.mov", "Links/odd [1]*?.mov",
                        "Links/rel-link.mov", "top.mov"};

    MHLSealEngine::SealResult sealCard(int second, bool recordLinks = true) {
        MHLSealEngine::SealOptions options;
        options.recordLinks = recordLinks;
        return MHLSealEngine::seal(card, MHLHashFormat::xxh64, test::sealEnvironment(second), {}, {}, options);
    }
};

TEST_F(MHLSealLinks, TheLinksASealLeavesOutAreNamedInItsGenerationAndNothingElseIs) {
    const auto first = sealCard(0);
    EXPECT_EQ(first.links, links);
    test::expectValid(first.manifestURL, "ASCMHL.xsd");
    const auto manifest = manifestOf(first);
    Strings expected{".DS_Store", "ascmhl", "ascmhl/"};
    for (const auto& link : links)
        for (const auto& pattern : MHLSealEngine::linkIgnorePatterns("CARD", link)) expected.push_back(pattern);
    std::sort(expected.begin(), expected.end());
    Strings written = manifest.ignorePatterns;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    // The real files named like links are sealed.
    EXPECT_EQ(sealedPaths(manifest), (Strings{"CLIPS/A001.mov", "CLIPS/top.mov", "Deep/Links/rel-link.mov"}));
    const auto report = MHLVerifyEngine::verify(card);
    ASSERT_EQ(report.scopes.size(), 1U);
    EXPECT_TRUE(report.scopes[0].isClean());

    // Other tools match the patterns gitignore-style against absolute
    // paths: they leave out exactly the links. The project's own reader
    // names no real file, and every link below the top.
    const Strings files{"CLIPS/A001.mov", "CLIPS/top.mov", "Deep/Links/rel-link.mov"};
    if (test::pathspecAvailable()) {
        Strings absolute;
        for (const auto& path : links) absolute.push_back((card / path).string());
        Strings expectedIgnored = absolute;
        for (const auto& path : files) absolute.push_back((card / path).string());
        auto ignored = test::matchedByPathspec(manifest.ignorePatterns, absolute);
        std::sort(ignored.begin(), ignored.end());
        std::sort(expectedIgnored.begin(), expectedIgnored.end());
        EXPECT_EQ(ignored, expectedIgnored);
    }
    for (const auto& path : files) EXPECT_FALSE(MHLHistoryDiscovery::matchesIgnore(path, manifest.ignorePatterns)) << path;
    for (const auto& path : links)
        EXPECT_EQ(MHLHistoryDiscovery::matchesIgnore(path, manifest.ignorePatterns),
                  path.find('/') != std::string::npos)
            << path;

    // The next generation still names every link, each pattern once.
    const auto second = sealCard(1);
    EXPECT_EQ(second.links, links);
    auto again = manifestOf(second).ignorePatterns;
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, expected);
    EXPECT_TRUE(MHLVerifyEngine::verify(card).scopes[0].isClean());
}

TEST_F(MHLSealLinks, WithoutBeingAskedASealNamesNoLink) {
    const auto result = sealCard(0, false);
    EXPECT_TRUE(result.links.empty());
    EXPECT_EQ(manifestOf(result).ignorePatterns, (Strings{".DS_Store", "ascmhl", "ascmhl/"}));
}

TEST(MHLSealCounts, FilesAndBytesAreCountedByWhatTheSealFoundOfThem) {
    test::TempDir dir;
    dir.write("CARD/A.mov", "aaaa");
    dir.write("CARD/B.mov", "bbbbbb");
    dir.write("CARD/C/D.mov", "d");
    const auto first = MHLSealEngine::seal(dir / "CARD", MHLHashFormat::xxh64, test::sealEnvironment(0));
    EXPECT_EQ(first.filesSealed, 3);
    EXPECT_EQ(first.bytesSealed, 11);
    EXPECT_EQ(first.filesOriginal, 3);
    EXPECT_EQ(first.filesVerified, 0);
    EXPECT_EQ(first.filesFailed, 0);

    dir.write("CARD/B.mov", "bbbbbB");
    dir.write("CARD/E.mov", "eeeeeeeeee");
    const auto second = MHLSealEngine::seal(dir / "CARD", MHLHashFormat::xxh64, test::sealEnvironment(1));
    EXPECT_EQ(second.filesSealed, 4);
    EXPECT_EQ(second.bytesSealed, 21);
    EXPECT_EQ(second.filesOriginal, 1);
    EXPECT_EQ(second.filesVerified, 2);
    EXPECT_EQ(second.filesFailed, 1);
}

TEST(MHLSealCounts, ACallerAsksAboutEveryFileToBeSealedAsOriginalAndMayRefuseIt) {
    test::TempDir dir;
    dir.write("CARD/A.mov", "aaaa");
    dir.write("CARD/B.mov", "bbbb");
    MHLSealEngine::seal(dir / "CARD", MHLHashFormat::xxh64, test::sealEnvironment(0));
    dir.write("CARD/C.mov", "cccc");

    Strings asked;
    MHLSealEngine::SealOptions options;
    options.beforeOriginal = [&](const std::string& relative, const MHLHashValues& values) {
        asked.push_back(relative + " " + values.at(MHLHashFormat::xxh64));
        throw std::runtime_error("not vouched for");
    };
    EXPECT_THROW(MHLSealEngine::seal(dir / "CARD", MHLHashFormat::xxh64, test::sealEnvironment(1), {}, {}, options),
                 std::runtime_error);
    // Only the new file, and nothing written.
    EXPECT_EQ(asked, (Strings{"C.mov " + MHLMultiHasher::hashFile(dir / "CARD/C.mov", std::vector{MHLHashFormat::xxh64})
                                             .at(MHLHashFormat::xxh64)}));
    EXPECT_EQ(test::namesIn(dir / "CARD/ascmhl").size(), 2U);
}

} // namespace
} // namespace reelkit
