// Histories made to hurt the reader: deep nesting, huge files, huge and
// misnumbered chains, special files where media or history folders should
// be. Each ends with a clear error or chain issue, quickly.

#include "mhl/MHLDiffEngine.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"

#include "platform/ChildProcess.h"
#include "support/MHLSchemaCheck.h"
#include "support/TempDir.h"
#include "SealEnvironment.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

namespace reelkit {
namespace {

using namespace MHLVerifyEngine;
using MHLVerifyEngine::FileStatus;
using F = MHLHashFormat;
using IssueKind = ChainIssue::Kind;

using test::sealEnvironment;

std::string nested(int depth) {
    std::string xml = "<hashlist version=\"2.0\">";
    for (int i = 1; i < depth; ++i) xml += "<x>";
    for (int i = 1; i < depth; ++i) xml += "</x>";
    return xml + "</hashlist>";
}

std::string onlyIssue(const ScopeResult& scope) {
    return scope.chainIssues.size() == 1 ? scope.chainIssues[0].message() : "(none or several)";
}

TEST(MHLHostileInputTest, DeepNestingIsRefusedNamingTheBound) {
    EXPECT_NO_THROW(MHLManifestParser::parseManifest(nested(MHLManifestParser::maxElementDepth), "0001_a.mhl"));
    for (const int depth : {MHLManifestParser::maxElementDepth + 1, 100000}) {
        try {
            MHLManifestParser::parseManifest(nested(depth), "0001_a.mhl");
            ADD_FAILURE() << depth << " read";
        } catch (const MHLParseError& error) {
            EXPECT_EQ(error.kind(), MHLParseError::Kind::tooDeep);
            EXPECT_STREQ(error.what(), "0001_a.mhl: its XML nests deeper than 64 levels.");
        }
    }
    // Text gathered from a deep path element.
    std::string deepPath = "<hashlist version=\"2.0\"><hashes><hash><path>";
    for (int i = 0; i < 100000; ++i) deepPath += "<p>";
    deepPath += "a.mov";
    for (int i = 0; i < 100000; ++i) deepPath += "</p>";
    deepPath += "</path></hash></hashes></hashlist>";
    EXPECT_THROW(MHLManifestParser::parseManifest(deepPath, "0001_a.mhl"), MHLParseError);
    EXPECT_THROW(MHLManifestParser::parseChain("<ascmhldirectory>" + deepPath + "</ascmhldirectory>",
                                               "ascmhl_chain.xml"),
                 MHLParseError);

    // In a tree, it is that history's finding; the others verify.
    test::TempDir dir;
    dir.write("A/a.mov", "a");
    dir.write("B/b.mov", "b");
    MHLSealEngine::seal(dir / "A", F::xxh64, sealEnvironment());
    MHLSealEngine::seal(dir / "B", F::xxh64, sealEnvironment());
    dir.write("B/ascmhl/0002_B_2024-05-01_120000Z.mhl", deepPath);
    const auto report = verify(dir.path());
    ASSERT_EQ(report.scopes.size(), 2u);
    EXPECT_TRUE(report.scopes[0].isClean());
    EXPECT_NE(onlyIssue(report.scopes[1]).find("nests deeper than 64 levels"), std::string::npos);
    // The bench's reader fails on it, with the reason.
    const auto parsed = runChild({REELKIT_MHL_BENCH, {"parse", (dir / "B/ascmhl/0002_B_2024-05-01_120000Z.mhl").string()}});
    EXPECT_EQ(parsed.exit, (ProcessExit{ProcessExit::Kind::exited, 1}));
    EXPECT_NE(parsed.standardError.find("0002_B_2024-05-01_120000Z.mhl: its XML nests deeper than 64 levels."),
              std::string::npos)
        << parsed.standardError;
}

TEST(MHLHostileInputTest, MetadataMayNestAsTheSchemaAllowsWithinABound) {
    // A manifest as the seal writes it, with a <metadata> block 70 levels
    // deep in its file entry: valid against the schema, so it is read.
    test::TempDir dir;
    dir.write("A/a.mov", "a");
    const auto sealed = MHLSealEngine::seal(dir / "A", F::xxh64, sealEnvironment());
    const auto original = test::readText(sealed.manifestURL);
    auto withMetadata = [&](int depth) {
        std::string block = "<metadata>";
        for (int i = 0; i < depth; ++i) block += "<note>";
        block += "take 3";
        for (int i = 0; i < depth; ++i) block += "</note>";
        block += "</metadata>\n    ";
        auto text = original;
        text.insert(text.find("</hash>"), block);
        return text;
    };
    const auto deep = dir.write("deep/0001_A_2024-05-01_120322Z.mhl", withMetadata(70));
    test::expectValid(deep, "ASCMHL.xsd");
    const auto manifest = MHLManifestParser::parseManifest(withMetadata(70), "0001_A.mhl");
    ASSERT_EQ(manifest.files.size(), 1u);
    EXPECT_EQ(manifest.files[0].relativePath, "a.mov");

    // Its own bound still holds, and says which it is.
    try {
        MHLManifestParser::parseManifest(withMetadata(MHLManifestParser::maxMetadataDepth + 1), "0001_A.mhl");
        ADD_FAILURE() << "read";
    } catch (const MHLParseError& error) {
        EXPECT_EQ(error.kind(), MHLParseError::Kind::tooDeep);
        EXPECT_STREQ(error.what(), "0001_A.mhl: its <metadata> nests deeper than 1024 levels.");
    }
    EXPECT_NO_THROW(
        MHLManifestParser::parseManifest(withMetadata(MHLManifestParser::maxMetadataDepth - 1), "0001_A.mhl"));

    // Entity declarations have a message of their own, in manifests and
    // chains alike.
    const std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE hashlist [<!ENTITY e \"x\">]>\n";
    try {
        MHLManifestParser::parseManifest(doctype + "<hashlist version=\"2.0\"/>", "0001_A.mhl");
        ADD_FAILURE() << "read";
    } catch (const MHLParseError& error) {
        EXPECT_EQ(error.kind(), MHLParseError::Kind::entityDeclaration);
        EXPECT_STREQ(error.what(), "0001_A.mhl: its XML declares entities, which are not accepted.");
    }
    EXPECT_THROW(MHLManifestParser::parseChain(doctype + "<ascmhldirectory/>", "ascmhl_chain.xml"), MHLParseError);
}

TEST(MHLHostileInputTest, OversizedManifestsAndChainsAreRefusedUnread) {
    for (const std::string name : {"0002_A_2024-05-01_120000Z.mhl", "ascmhl_chain.xml"}) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        dir.write("A/a.mov", "a");
        MHLSealEngine::seal(dir / "A", F::xxh64, sealEnvironment());
        // Sparse: 300 MiB on paper, nothing on the drive.
        const auto huge = dir / "A/ascmhl" / name;
        { std::ofstream(huge, std::ios::binary | std::ios::app); }
        std::filesystem::resize_file(huge, 300ull * 1024 * 1024);
        const auto report = verify(dir.path());
        ASSERT_EQ(report.scopes.size(), 1u);
        EXPECT_EQ(onlyIssue(report.scopes[0]),
                  fmt::format("the history could not be read: {}: the file holds 314572800 bytes, more than the "
                              "256 MiB a manifest or chain file may hold",
                              name));
        if (name.ends_with(".mhl")) {
            EXPECT_THROW(MHLDiffEngine::loadSide(huge, "Side A"), MHLDiffEngine::DiffError);
        }
        // The bench's reader says so too, and fails, rather than aborting.
        const auto parsed = runChild({REELKIT_MHL_BENCH, {"parse", huge.string()}});
        EXPECT_EQ(parsed.exit, (ProcessExit{ProcessExit::Kind::exited, 1}));
        EXPECT_EQ(parsed.standardError,
                  fmt::format("{}: the file holds 314572800 bytes, more than the 256 MiB a manifest or chain file "
                              "may hold\n",
                              name));
    }
}

TEST(MHLHostileInputTest, HugeChainsAreRefusedOrCheckedInOnePass) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    const auto sealed = MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    const auto c4 = MHLMultiHasher::hashFile(sealed.manifestURL, std::vector{F::c4}).at(F::c4);
    // The first entry seals the manifest; a million more repeat its number.
    const auto name = sealed.manifestURL.filename().string();
    std::string chain = fmt::format("<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
                                    "<hashlist sequencenr=\"1\"><path>{}</path><c4>{}</c4></hashlist>\n",
                                    name, c4);
    const auto entry = fmt::format("<hashlist sequencenr=\"1\"><path>{}</path></hashlist>\n", name);
    chain.reserve(chain.size() + entry.size() * 1000000 + 64);
    for (int i = 0; i < 1000000; ++i) chain.append(entry);
    chain += "</ascmhldirectory>\n";
    dir.write("ascmhl/ascmhl_chain.xml", chain);

    // Refused whole, before a single entry is built.
    const auto refused = verify(dir.path()).scopes.at(0);
    EXPECT_EQ(onlyIssue(refused),
              "the history could not be read: ascmhl_chain.xml: ascmhl_chain.xml: the chain lists more than 100000 "
              "generations, more than any history holds.");

    // At the limit, the entries are checked in one pass.
    chain.resize(chain.size() - entry.size() * (1000000 - MHLManifestParser::maxChainEntries + 1) -
                 std::string_view("</ascmhldirectory>\n").size());
    dir.write("ascmhl/ascmhl_chain.xml", chain + "</ascmhldirectory>\n");
    const auto scope = verify(dir.path()).scopes.at(0);
    EXPECT_EQ(scope.chainIssues, std::vector<ChainIssue>{ChainIssue::sequenceRepeated(1)});
    EXPECT_FALSE(scope.isClean());
    EXPECT_EQ(scope.generations.at(0).chainStatus.kind, ChainStatus::Kind::verified);
}

TEST(MHLHostileInputTest, GenerationNumbersMustMatchTheirManifests) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> chain;  // sequencenr text, manifest index
        std::set<IssueKind> kinds;
    };
    const Case cases[] = {
        {"in order", {{"1", 0}, {"2", 1}}, {}},
        {"swapped", {{"2", 0}, {"1", 1}}, {IssueKind::sequenceMismatch}},
        {"zero", {{"0", 0}, {"2", 1}}, {IssueKind::sequenceMismatch, IssueKind::sequenceBelowOne}},
        {"negative", {{"-1", 0}, {"2", 1}}, {IssueKind::sequenceMismatch, IssueKind::sequenceBelowOne}},
        {"repeated", {{"1", 0}, {"1", 1}}, {IssueKind::sequenceMismatch, IssueKind::sequenceRepeated}},
    };
    test::TempDir dir;
    dir.write("a.mov", "a");
    std::vector<std::pair<std::string, std::string>> manifests;  // name, c4
    for (int i = 0; i < 2; ++i) {
        const auto sealed = MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment(i));
        manifests.emplace_back(sealed.manifestURL.filename().string(),
                               MHLMultiHasher::hashFile(sealed.manifestURL, std::vector{F::c4}).at(F::c4));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string chain = "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n";
        for (const auto& [number, index] : c.chain)
            chain += fmt::format("<hashlist sequencenr=\"{}\"><path>{}</path><c4>{}</c4></hashlist>\n", number,
                                 manifests[static_cast<std::size_t>(index)].first,
                                 manifests[static_cast<std::size_t>(index)].second);
        dir.write("ascmhl/ascmhl_chain.xml", chain + "</ascmhldirectory>\n");
        const auto scope = verify(dir.path()).scopes.at(0);
        std::set<IssueKind> kinds;
        for (const auto& issue : scope.chainIssues) kinds.insert(issue.kind);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(scope.isClean(), c.kinds.empty());
    }
    EXPECT_EQ(ChainIssue::sequenceMismatch(1, "0002_x.mhl", 2).message(),
              "the chain lists 0002_x.mhl as generation 1, but its name makes it generation 2 \u2014 the history "
              "has been altered");
    EXPECT_EQ(ChainIssue::sequenceRepeated(3).message(),
              "generation number 3 is used more than once \u2014 the history has been altered");
    EXPECT_EQ(ChainIssue::sequenceBelowOne(0, "0000_x.mhl").message(),
              "generation 0 (0000_x.mhl) is numbered below 1 \u2014 the history has been altered");
}

TEST(MHLHostileInputTest, ALinkedHistoryFolderIsReportedNotMissed) {
    test::TempDir dir;
    dir.write("elsewhere/a.mov", "a");
    MHLSealEngine::seal(dir / "elsewhere", F::xxh64, sealEnvironment());
    dir.write("card/a.mov", "a");
    std::filesystem::create_directory_symlink(dir / "elsewhere/ascmhl", dir / "card/ascmhl");
    const auto report = verify(dir / "card");
    ASSERT_EQ(report.scopes.size(), 1u);
    EXPECT_EQ(onlyIssue(report.scopes[0]),
              "the history could not be read: ascmhl: the history folder is a symbolic link, which is not followed");
}

TEST(MHLHostileInputTest, ARecordedFileSwappedForAFifoMidVerifyIsAnError) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    dir.write("b.mov", "b");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    const auto report = verify(dir.path(), {}, [&](const Progress& progress) {
        if (progress.currentFile != "b.mov") return;
        std::filesystem::remove(dir / "b.mov");
        ASSERT_EQ(::mkfifo((dir / "b.mov").c_str(), 0600), 0);
    });
    const auto& scope = report.scopes.at(0);
    ASSERT_EQ(scope.files.size(), 2u);
    EXPECT_EQ(scope.files[0].status.kind, FileStatus::Kind::verified);
    EXPECT_EQ(scope.files[1].status.kind, FileStatus::Kind::unreadable);
    EXPECT_NE(scope.files[1].status.message.find("b.mov"), std::string::npos) << scope.files[1].status.message;
    EXPECT_FALSE(scope.isClean());
}

} // namespace
} // namespace reelkit
