// Histories as other ASC MHL 2.0 tools write them (renames, nested
// histories, format changes, names with edge blanks, AppleDouble files),
// read, verified and sealed again by this engine.

#include "mhl/MHLDiffEngine.h"
#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"

#include "support/MHLSchemaCheck.h"
#include "support/TempDir.h"
#include "ForeignHistory.h"
#include "InstalledReferenceTool.h"
#include "SealEnvironment.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <map>
#include <tuple>

namespace reelkit {
namespace {

using namespace MHLVerifyEngine;
using MHLVerifyEngine::FileStatus;
using F = MHLHashFormat;
using Status = FileStatus::Kind;

using test::sealEnvironment;

using test::checksum;
using test::dated;
using test::digest;
using test::entry;
using test::folderHashes;
using test::ForeignHistory;
using test::ReferenceTool;
using test::writeFile;

std::map<std::string, Status> statuses(const ScopeResult& scope) {
    std::map<std::string, Status> out;
    for (const auto& file : scope.files) out[file.relativePath] = file.status.kind;
    return out;
}

void expectAllClean(const Report& report) {
    for (const auto& scope : report.scopes) {
        EXPECT_TRUE(scope.isClean()) << scope.scopeURL;
        for (const auto& issue : scope.chainIssues) ADD_FAILURE() << scope.scopeURL << ": " << issue.message();
    }
}

TEST(MHLInteropTest, ARenamedFileFollowsItsPreviousPath) {
    test::TempDir dir;
    dir.write("new.mov", "the clip");
    const auto value = digest(dir / "new.mov", F::xxh64);
    ForeignHistory history{dir.path()};
    history.add(1, entry("old.mov", checksum(F::xxh64, value, "original")));
    history.add(2, entry("new.mov", checksum(F::xxh64, value, "verified"), "old.mov"));

    const auto manifest =
        MHLManifestParser::parseManifest(test::readText(dir / "ascmhl" / history.chain[1].first), history.chain[1].first);
    EXPECT_EQ(manifest.files.at(0).previousPath, std::optional<std::string>("old.mov"));

    auto report = verify(dir.path());
    ASSERT_EQ(report.scopes.size(), 1u);
    EXPECT_EQ(statuses(report.scopes[0]), (std::map<std::string, Status>{{"new.mov", Status::verified}}));
    EXPECT_EQ(report.scopes[0].files[0].referenceGeneration, 1);
    expectAllClean(report);

    // A seal carries on from it, and the new generation verifies.
    const auto sealed = MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    EXPECT_EQ(sealed.verifiedCount, 1);
    expectAllClean(verify(dir.path()));

    // The comparison follows the rename too.
    auto folded = MHLDiffEngine::distil(MHLVerifyEngine::discoverHistories(dir.path()).front().manifests);
    EXPECT_EQ(folded.entries.count("old.mov"), 0u);
    EXPECT_EQ(folded.entries.at("new.mov").hashes.at(F::xxh64), value);
}

TEST(MHLInteropTest, ACardSealedThenAFolderInsideIt) {
    test::TempDir dir;
    const auto card = dir / "A001";
    dir.write("A001/Clips/a.mov", "clip a");
    dir.write("A001/Clips/b.mov", "clip b");
    dir.write("A001/card.xml", "<card/>");
    ForeignHistory outer{card};
    outer.add(1, entry("Clips/a.mov", checksum(F::xxh64, digest(card / "Clips/a.mov", F::xxh64), "original")) +
                     entry("Clips/b.mov", checksum(F::xxh64, digest(card / "Clips/b.mov", F::xxh64), "original")) +
                     entry("card.xml", checksum(F::xxh64, digest(card / "card.xml", F::xxh64), "original")));
    ForeignHistory inner{card / "Clips"};
    inner.add(1, entry("a.mov", checksum(F::md5, digest(card / "Clips/a.mov", F::md5), "original")) +
                     entry("b.mov", checksum(F::md5, digest(card / "Clips/b.mov", F::md5), "original")));

    // The card's records of Clips/ are handed to the Clips history, not
    // reported missing.
    auto report = verify(dir.path());
    ASSERT_EQ(report.scopes.size(), 2u);
    EXPECT_EQ(statuses(report.scopes[0]), (std::map<std::string, Status>{{"card.xml", Status::verified}}));
    EXPECT_EQ(statuses(report.scopes[1]),
              (std::map<std::string, Status>{{"a.mov", Status::verified}, {"b.mov", Status::verified}}));
    expectAllClean(report);

    // Our seal of the card brings the Clips history up to date with a
    // generation of its own, checked against its md5 records, references
    // that one instead of listing its files, and everything still verifies.
    const auto sealed = MHLSealEngine::seal(card, F::xxh64, sealEnvironment());
    test::expectValid(sealed.manifestURL, "ASCMHL.xsd");
    // card.xml; a.mov and b.mov in Clips in md5 (recorded) and xxh64 (new).
    EXPECT_EQ(sealed.verifiedCount, 5);
    const auto manifest = MHLManifestParser::parseManifest(test::readText(sealed.manifestURL), "0002_x.mhl");
    ASSERT_EQ(manifest.files.size(), 1u);
    EXPECT_EQ(manifest.files[0].relativePath, "card.xml");
    const auto clips = MHLVerifyEngine::discoverHistories(card / "Clips").front();
    ASSERT_EQ(clips.manifests.size(), 2u);
    const auto& child = clips.manifests.back();
    test::expectValid(card / "Clips/ascmhl" / child.fileName, "ASCMHL.xsd");
    test::expectValid(card / "Clips/ascmhl/ascmhl_chain.xml", "ASCMHLDirectory.xsd");
    ASSERT_EQ(child.files.size(), 2u);
    for (const auto& file : child.files)
        EXPECT_EQ(file.hashes.front().action, std::optional<std::string>("verified"))
            << file.relativePath;
    ASSERT_EQ(manifest.references.size(), 1u);
    EXPECT_EQ(manifest.references[0].path, "Clips/ascmhl/" + child.fileName);
    EXPECT_EQ(manifest.references[0].c4, digest(card / "Clips/ascmhl" / child.fileName, F::c4));
    expectAllClean(verify(dir.path()));

    // A record the card made of a file that is gone before Clips got its
    // history still counts: the Clips scope reports it missing.
    dir.write("A001/Clips/c.mov", "clip c");
    outer.add(2, entry("Clips/c.mov", checksum(F::xxh64, digest(card / "Clips/c.mov", F::xxh64), "original")));
    std::filesystem::remove(card / "ascmhl" / sealed.manifestURL.filename());
    std::filesystem::remove(card / "Clips/c.mov");
    report = verify(dir.path());
    EXPECT_EQ(statuses(report.scopes.at(1)).at("c.mov"), Status::missing);
    EXPECT_EQ(report.scopes[0].missingCount(), 0);
}

TEST(MHLInteropTest, ANestedHistoryGrownAndBothResealedIsClean) {
    // The card is sealed, then Clips/ as a history of its own; a clip is
    // added inside Clips/A/ and both are sealed again. The card's first
    // generation is the last to list Clips/A as a folder of its own: the
    // folder is Clips' to judge now, not the card's.
    auto build = [](test::TempDir& dir) {
        dir.write("A001/Clips/A/a.mov", "clip a");
        dir.write("A001/Clips/b.mov", "clip b");
        dir.write("A001/card.xml", "<card/>");
    };
    {
        SCOPED_TRACE("sealed by the reference tool");
        test::TempDir dir;
        build(dir);
        ReferenceTool tool;
        tool.seal(dir / "A001");
        tool.seal(dir / "A001/Clips");
        dir.write("A001/Clips/A/c.mov", "clip c, shot later");
        tool.seal(dir / "A001");
        EXPECT_EQ(tool.history(dir / "A001/Clips").chain.size(), 2u);
        expectAllClean(verify(dir.path()));

        // Our seal on top of it leaves it clean too.
        const auto sealed = MHLSealEngine::seal(dir / "A001", F::xxh64, sealEnvironment());
        EXPECT_EQ(sealed.failedCount, 0);
        expectAllClean(verify(dir.path()));
    }
    {
        SCOPED_TRACE("sealed by us");
        test::TempDir dir;
        build(dir);
        MHLSealEngine::seal(dir / "A001", F::xxh64, sealEnvironment());
        MHLSealEngine::seal(dir / "A001/Clips", F::xxh64, sealEnvironment(1));
        dir.write("A001/Clips/A/c.mov", "clip c, shot later");
        const auto sealed = MHLSealEngine::seal(dir / "A001", F::xxh64, sealEnvironment(2));
        EXPECT_EQ(sealed.originalCount, 1);
        EXPECT_EQ(sealed.failedCount, 0);
        // Clips got its second generation from the card's seal.
        EXPECT_EQ(MHLVerifyEngine::discoverHistories(dir / "A001/Clips").front().manifests.size(),
                  2u);
        const auto report = verify(dir.path());
        expectAllClean(report);
        // The card judges its own folders only, Clips itself among them.
        for (const auto& directory : report.scopes.at(0).directories)
            EXPECT_FALSE(directory.relativePath.starts_with("Clips/")) << directory.relativePath;
    }
}

TEST(MHLInteropTest, AParentSealOverADamagedNestedFileRecordsTheFailure) {
    for (const bool referenceTool : {true, false}) {
        SCOPED_TRACE(referenceTool ? "histories of the reference tool" : "our histories");
        test::TempDir dir;
        dir.write("A001/Clips/a.mov", "clip a");
        dir.write("A001/Clips/b.mov", "clip b");
        dir.write("A001/card.xml", "<card/>");
        if (referenceTool) {
            ReferenceTool tool;
            tool.seal(dir / "A001");
            tool.seal(dir / "A001/Clips");
        } else {
            MHLSealEngine::seal(dir / "A001", F::xxh64, sealEnvironment());
            MHLSealEngine::seal(dir / "A001/Clips", F::xxh64, sealEnvironment(1));
        }
        dir.write("A001/Clips/b.mov", "clip B"); // one byte flipped

        const auto sealed = MHLSealEngine::seal(dir / "A001", F::xxh64, sealEnvironment(5));
        EXPECT_EQ(sealed.failedCount, 1);
        // The failure is recorded where b.mov belongs: in Clips' history.
        const auto clips = MHLVerifyEngine::discoverHistories(dir / "A001/Clips").front();
        const auto& child = clips.manifests.back();
        test::expectValid(dir / "A001/Clips/ascmhl" / child.fileName, "ASCMHL.xsd");
        bool recorded = false;
        for (const auto& file : child.files)
            if (file.relativePath == "b.mov") {
                recorded = true;
                EXPECT_EQ(file.hashes.front().action, std::optional<std::string>("failed"));
            }
        EXPECT_TRUE(recorded);
        const auto report = verify(dir.path());
        EXPECT_TRUE(report.scopes.at(0).isClean());
        EXPECT_EQ(statuses(report.scopes.at(1)).at("b.mov"), Status::failed);
    }
}

TEST(MHLInteropTest, AParentSealedAfterItsChild) {
    // Clips/ is sealed first; then the card around it, whose files may all
    // lie in Clips/.
    for (const bool ownFiles : {true, false}) {
        SCOPED_TRACE(ownFiles ? "card with files of its own" : "every file in Clips");
        for (const bool referenceTool : {true, false}) {
            SCOPED_TRACE(referenceTool ? "sealed by the reference tool" : "sealed by us");
            test::TempDir dir;
            dir.write("A001/Clips/A/a.mov", "clip a");
            dir.write("A001/Clips/b.mov", "clip b");
            if (ownFiles) dir.write("A001/card.xml", "<card/>");
            if (referenceTool) {
                ReferenceTool tool;
                tool.seal(dir / "A001/Clips");
                tool.seal(dir / "A001");
            } else {
                MHLSealEngine::seal(dir / "A001/Clips", F::xxh64, sealEnvironment());
                MHLSealEngine::seal(dir / "A001", F::xxh64, sealEnvironment(1));
            }
            EXPECT_EQ(
                MHLVerifyEngine::discoverHistories(dir / "A001/Clips").front().manifests.size(),
                2u);
            expectAllClean(verify(dir.path()));

            // Grown, and sealed again by us.
            dir.write("A001/Clips/A/c.mov", "clip c");
            const auto sealed = MHLSealEngine::seal(dir / "A001", F::xxh64, sealEnvironment(7));
            EXPECT_EQ(sealed.generationNumber, 2);
            EXPECT_EQ(sealed.originalCount, 1);
            EXPECT_EQ(sealed.verifiedCount, ownFiles ? 3 : 2);
            test::expectValid(sealed.manifestURL, "ASCMHL.xsd");
            const auto manifest =
                MHLManifestParser::parseManifest(test::readText(sealed.manifestURL), "0002_x.mhl");
            EXPECT_EQ(manifest.files.size(), ownFiles ? 1u : 0u);
            EXPECT_EQ(manifest.references.size(), 1u);
            expectAllClean(verify(dir.path()));
        }
    }
}

TEST(MHLInteropTest, AParentSealRefusesABrokenNestedHistory) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& clips)> breakIt;
        const char* reason;
    };
    const Case cases[] = {
        {"modified manifest",
         [](const auto& clips) {
             for (const auto& file : std::filesystem::directory_iterator(clips / "ascmhl"))
                 if (file.path().extension() == ".mhl") {
                     auto text = test::readText(file.path());
                     text.insert(text.find("</hashlist>"), "<!-- edited -->\n");
                     writeFile(file.path(), text);
                 }
         },
         "was modified after it was sealed"},
        {"missing chain file", [](const auto& clips) { std::filesystem::remove(clips / "ascmhl/ascmhl_chain.xml"); },
         "its chain file is missing"},
        {"missing manifest",
         [](const auto& clips) {
             MHLSealEngine::seal(clips, F::xxh64, sealEnvironment(5));
             for (const auto& file : std::filesystem::directory_iterator(clips / "ascmhl"))
                 if (file.path().filename().string().rfind("0001_", 0) == 0) std::filesystem::remove(file.path());
         },
         "is listed in the chain but missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("Clips/a.mov", "a");
        dir.write("card.xml", "x");
        MHLSealEngine::seal(dir / "Clips", F::xxh64, sealEnvironment());
        c.breakIt(dir / "Clips");
        try {
            MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment(9));
            ADD_FAILURE() << "sealed";
        } catch (const SealError& error) {
            EXPECT_EQ(error.kind(), SealError::Kind::nestedHistoryBroken);
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("the history of Clips inside"), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "ascmhl"));
    }
}

TEST(MHLInteropTest, AFolderSealedInXxh64GrownAndSealedInMd5IsClean) {
    test::TempDir dir;
    dir.write("Clips/a.mov", "a");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    dir.write("Clips/b.mov", "b, offloaded later");
    dir.write("Other/c.mov", "c");
    MHLSealEngine::seal(dir.path(), F::md5, sealEnvironment(1));
    const auto scope = verify(dir.path()).scopes.at(0);
    EXPECT_EQ(scope.directoryMismatchCount(), 0);
    EXPECT_TRUE(scope.isClean());
    // Each folder was compared with the md5 seal alone.
    for (const auto& directory : scope.directories)
        for (const auto& check : directory.checks) EXPECT_EQ(check.format, F::md5) << directory.id();
}

TEST(MHLInteropTest, ADamagedClipSealedAgainInANewFormatStaysFailed) {
    test::TempDir dir;
    dir.write("a.mov", "good");
    dir.write("b.mov", "good too");
    MHLSealEngine::seal(dir.path(), F::md5, sealEnvironment());
    dir.write("b.mov", "damaged!");
    const auto second = MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment(1));
    EXPECT_EQ(second.failedCount, 1);
    // A third seal, now in xxh64 alone, still compares b.mov with md5.
    const auto third = MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment(2));
    EXPECT_EQ(third.failedCount, 1);
    const auto manifest = MHLManifestParser::parseManifest(test::readText(third.manifestURL), "0003_x.mhl");
    for (const auto& file : manifest.files)
        if (file.relativePath == "b.mov") {
            ASSERT_EQ(file.hashes.size(), 1u);
            EXPECT_EQ(file.hashes[0].format, F::md5);
            EXPECT_EQ(file.hashes[0].action, std::optional<std::string>("failed"));
        }
    const auto scope = verify(dir.path()).scopes.at(0);
    EXPECT_EQ(statuses(scope).at("b.mov"), Status::failed);
    EXPECT_EQ(statuses(scope).at("a.mov"), Status::verified);
}

TEST(MHLInteropTest, NamesWithEdgeBlanksKeepThem) {
    test::TempDir dir;
    for (const auto* name : {" take 1.mov", "clip.mov ", "  "}) dir.write(name, name);
    ForeignHistory history{dir.path()};
    std::string hashes;
    for (const auto* name : {" take 1.mov", "clip.mov ", "  "})
        hashes += entry(name, checksum(F::xxh64, digest(dir / name, F::xxh64), "original"));
    history.add(1, hashes);
    auto report = verify(dir.path());
    EXPECT_EQ(statuses(report.scopes.at(0)),
              (std::map<std::string, Status>{
                  {"  ", Status::verified}, {" take 1.mov", Status::verified}, {"clip.mov ", Status::verified}}));
    expectAllClean(report);

    // Our own fresh seal of such names verifies too.
    test::TempDir fresh;
    for (const auto* name : {" take 1.mov", "clip.mov "}) fresh.write(name, name);
    const auto sealed = MHLSealEngine::seal(fresh.path(), F::xxh64, sealEnvironment());
    test::expectValid(sealed.manifestURL, "ASCMHL.xsd");
    report = verify(fresh.path());
    EXPECT_EQ(report.scopes.at(0).verifiedCount(), 2);
    expectAllClean(report);
}

TEST(MHLInteropTest, AppleDoubleFilesInAHistoryFolderAreSkipped) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    const std::string finderData("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X", 16);
    dir.write("ascmhl/._ascmhl_chain.xml", finderData);
    for (const auto& file : std::filesystem::directory_iterator(dir / "ascmhl"))
        if (file.path().extension() == ".mhl") dir.write("ascmhl/._" + file.path().filename().string(), finderData);
    expectAllClean(verify(dir.path()));
    EXPECT_EQ(MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment(1)).generationNumber, 2);

    // With no history but AppleDouble leftovers, a first seal goes ahead.
    test::TempDir bare;
    bare.write("a.mov", "a");
    bare.write("ascmhl/._0001_x.mhl", finderData);
    EXPECT_EQ(MHLSealEngine::seal(bare.path(), F::xxh64, sealEnvironment()).generationNumber, 1);
}

TEST(MHLInteropTest, OneBadHistoryDoesNotHideTheOthers) {
    test::TempDir dir;
    dir.write("A/a.mov", "a");
    dir.write("B/b.mov", "b");
    dir.write("C/c.mov", "c");
    dir.write("D/d.mov", "d");
    for (const auto* folder : {"A", "B", "C"}) MHLSealEngine::seal(dir / folder, F::xxh64, sealEnvironment());
    dir.write("B/ascmhl/0002_B_2024-05-01_120000Z.mhl", "<hashlist");
    // A history folder that is a link to another history.
    std::filesystem::create_directory_symlink(dir / "C/ascmhl", dir / "D/ascmhl");
    // A recorded checksum that cannot be one: a damaged record, not a
    // damaged file.
    ForeignHistory e{dir / "E"};
    dir.write("E/e.mov", "e");
    e.add(1, entry("e.mov", checksum(F::xxh64, "0123", "original")));

    const auto report = verify(dir.path());
    ASSERT_EQ(report.scopes.size(), 5u);
    EXPECT_TRUE(report.scopes[0].isClean());
    EXPECT_TRUE(report.scopes[2].isClean());
    auto onlyIssue = [](const ScopeResult& scope) {
        return scope.chainIssues.size() == 1 ? scope.chainIssues[0].message() : std::string("(none or several)");
    };
    EXPECT_EQ(report.scopes[1].scopeURL, dir / "B");
    EXPECT_FALSE(report.scopes[1].isClean());
    EXPECT_EQ(onlyIssue(report.scopes[1]),
              "the history could not be read: 0002_B_2024-05-01_120000Z.mhl: 0002_B_2024-05-01_120000Z.mhl is not "
              "well-formed XML.");
    EXPECT_EQ(report.scopes[3].scopeURL, dir / "D");
    EXPECT_NE(onlyIssue(report.scopes[3]).find("symbolic link"), std::string::npos);
    EXPECT_EQ(report.scopes[4].files.at(0).status,
              FileStatus::unverifiable("recorded only as xxh64"));

    // Sealing above a bad history is refused, naming it.
    try {
        MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment(1));
        ADD_FAILURE() << "sealed";
    } catch (const SealError& error) {
        EXPECT_EQ(error.kind(), SealError::Kind::unreadableHistory);
    }
}

TEST(MHLInteropTest, MixedFormatChainRoundTrip) {
    test::TempDir dir;
    dir.write("Clips/A001.mov", "first");
    const F formats[] = {F::xxh64, F::md5, F::c4, F::xxh128, F::sha1, F::xxh3};
    int stage = 0;
    for (const auto format : formats) {
        SCOPED_TRACE(toString(format));
        dir.write(fmt::format("Clips/stage{}.mov", stage), fmt::format("added before stage {}", stage));
        const auto sealed = MHLSealEngine::seal(dir.path(), format, sealEnvironment(stage));
        test::expectValid(sealed.manifestURL, "ASCMHL.xsd");
        test::expectValid(sealed.chainURL, "ASCMHLDirectory.xsd");
        const auto report = verify(dir.path());
        expectAllClean(report);
        EXPECT_EQ(report.scopes.at(0).verifiedCount(), stage + 2);
        ++stage;
    }
}

/// A card of two clips, one at its top and one in the plain folder Sub, with
/// the bytes and times of the reference tool's card.
void writeTwoClipCard(const std::filesystem::path& card) {
    const auto reference = test::referenceDataDir() / "ascmhl/examples/first-seal-inside-sealed-folder/Card";
    for (const auto* clip : {"Top.mov", "Sub/S1.mov"}) {
        std::filesystem::create_directories((card / clip).parent_path());
        std::filesystem::copy_file(reference / clip, card / clip);
        // Git keeps no times: the reference recorded 2024-05-01 10:00 UTC.
        std::filesystem::last_write_time(
            card / clip, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1714557600))));
    }
}

/// Each generation 1 of the histories in `card` (by scope, "" for the card):
/// every file's checksums with their actions, and the folder hashes.
using FirstGenerations =
    std::map<std::string, std::map<std::string, std::vector<std::tuple<F, std::string, std::string>>>>;
FirstGenerations firstGenerations(const std::filesystem::path& card) {
    FirstGenerations found;
    for (const auto* scope : {"", "Sub"}) {
        for (const auto& file : std::filesystem::directory_iterator(card / scope / "ascmhl")) {
            const auto name = file.path().filename().string();
            if (!name.starts_with("0001_")) continue;
            const auto manifest = MHLManifestParser::parseManifest(test::readText(file.path()), name);
            auto& generation = found[scope];
            for (const auto& entry : manifest.files)
                for (const auto& hash : entry.hashes)
                    generation[entry.relativePath].emplace_back(hash.format, hash.value, hash.action.value_or(""));
            for (const auto& hash : manifest.rootContentHashes) generation["(root content)"].emplace_back(hash.format, hash.value, "");
            for (const auto& hash : manifest.rootStructureHashes)
                generation["(root structure)"].emplace_back(hash.format, hash.value, "");
            for (const auto& directory : manifest.directories)
                for (const auto& hash : directory.contentHashes)
                    generation[directory.relativePath + "/"].emplace_back(hash.format, hash.value, "");
        }
    }
    return found;
}

TEST(MHLInteropTest, AFirstSealInsideASealedFolderIsWrittenAsTheReferenceToolWritesIt) {
    // The reference tool sealed its card, then Sub for the first time.
    test::TempDir dir;
    const auto theirs = dir / "Reference/Card";
    std::filesystem::create_directories(theirs);
    std::filesystem::copy(test::referenceDataDir() / "ascmhl/examples/first-seal-inside-sealed-folder/Card", theirs,
                          std::filesystem::copy_options::recursive);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(theirs))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::filesystem::remove(theirs / "Top.mov");
    std::filesystem::remove(theirs / "Sub/S1.mov");
    writeTwoClipCard(dir / "Clips");
    std::filesystem::copy(dir / "Clips", theirs, std::filesystem::copy_options::recursive);

    // The same two seals by this engine: Sub's first generation holds its
    // clip as that history's original, not as verified against the card.
    const auto ours = dir / "Ours/Card";
    writeTwoClipCard(ours);
    MHLSealEngine::seal(ours, F::xxh64, sealEnvironment(1));
    const auto sub = MHLSealEngine::seal(ours / "Sub", F::xxh64, sealEnvironment(2));
    EXPECT_EQ(sub.originalCount, 1);
    EXPECT_EQ(sub.verifiedCount, 0);
    EXPECT_EQ(firstGenerations(ours), firstGenerations(theirs));
    test::expectValid(sub.manifestURL, "ASCMHL.xsd");

    // Either tool's two seals verify clean here, from the card and from Sub.
    for (const auto& card : {ours, theirs}) {
        SCOPED_TRACE(card.string());
        expectAllClean(verify(card));
        expectAllClean(verify(card / "Sub"));
    }
    // The card sealed again over the reference's: Sub's clip is its own.
    const auto again = MHLSealEngine::seal(theirs, F::xxh64, sealEnvironment(3));
    EXPECT_EQ(again.failedCount, 0);
    expectAllClean(verify(theirs));
}

TEST(MHLInteropTest, TheReferenceToolVerifiesAFirstSealInsideASealedFolderClean) {
    if (!test::installedReferenceTool())
        GTEST_SKIP() << "the ASC MHL reference tool (ascmhl) is not installed: its verification of this engine's "
                        "seals cannot be asked";
    struct Order {
        const char* name;
        bool cardByUs, subByUs;
    };
    const Order orders[] = {{"both by Reelkit", true, true},
                            {"the card by Reelkit, Sub by ascmhl", true, false},
                            {"the card by ascmhl, Sub by Reelkit", false, true}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        test::TempDir dir;
        const auto card = dir / "Card";
        writeTwoClipCard(card);
        auto seal = [](const std::filesystem::path& folder, bool byUs, int second) {
            if (byUs) {
                MHLSealEngine::seal(folder, F::xxh64, sealEnvironment(second));
                return;
            }
            const auto run = test::runReferenceTool({"create", "-h", "xxh64", folder.string()});
            ASSERT_TRUE(run && run->exit.succeeded()) << (run ? run->standardOutput : std::string());
        };
        seal(card, order.cardByUs, 1);
        seal(card / "Sub", order.subByUs, 2);
        for (const auto& folder : {card, card / "Sub"}) {
            const auto run = test::runReferenceTool({"verify", folder.string()});
            ASSERT_TRUE(run);
            EXPECT_TRUE(run->exit.succeeded()) << folder << ": " << run->standardOutput;
            expectAllClean(verify(folder));
        }
    }
}

} // namespace
} // namespace reelkit
