/*
 * Exercises MHLSealEngine::seal on real temporary folders: a test builds a tree, seals it, reads
 * the manifest and chain back through MHLManifestParser and asks MHLVerifyEngine whether the
 * folder still matches. Seals within one test build on the generations written before them, so the
 * order of steps is part of what is checked. Refusals are pinned from two sides, by the kind and
 * text of the SealError and by the history on disk staying as it was. A few helpers edit manifests
 * and chains in place to create damaged histories, and the bench tool is run as a child process to
 * hold its exit status to the same rules.
 */
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLVerifyEngine.h"

#include "platform/ChildProcess.h"
#include "platform/FileWalker.h"
#include "support/DeepFile.h"
#include "support/MHLSchemaCheck.h"
#include "support/ProcessReads.h"
#include "support/ScopedTZ.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace reelkit {
namespace {

using namespace MHLSealEngine;
using F = MHLHashFormat;
using Status = MHLVerifyEngine::FileStatus::Kind;

// Gives seal a repeatable clock, so that manifest names and dates can be written out as literals.
// The default makes 1714564980 + 22 = 1714565002, which is 2024-05-01 12:03:22 UTC; another
// argument moves a later generation's time and nothing else. The zone lies 12600 seconds, three
// and a half hours, behind UTC, yet the time in a manifest's name is in UTC, as the first test
// checks.
Environment fixedEnvironment(int second = 22) {
    return Environment::make(std::chrono::system_clock::time_point(std::chrono::seconds(1714564980 + second)),
                             TimeZone::fixed(-12600), "cart", "1.0 (1)");
}

// Indexes a scope's files by relative path, so that a test can ask for one file with at(), which
// throws if the report leaves it out. If a path were reported twice, the later entry would win.
std::map<std::string, Status> statuses(const MHLVerifyEngine::ScopeResult& scope) {
    std::map<std::string, Status> out;
    for (const auto& file : scope.files) out[file.relativePath] = file.status.kind;
    return out;
}

// Lists what is in a scope's ascmhl folder, sorted because directory_iterator promises no order. A
// folder that does not exist gives an empty list, so "nothing was written" can be checked the same
// way with and without an earlier history.
std::vector<std::string> ascmhlNames(const test::TempDir& dir, const std::string& scope = "") {
    std::vector<std::string> names;
    const auto folder = dir / scope / "ascmhl";
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Holds both files a seal writes to their schemas. Parsing them back would not prove as much,
// since a parser may accept more than a schema does.
void validateHistory(const SealResult& result) {
    test::expectValid(result.manifestURL, "ASCMHL.xsd");
    test::expectValid(result.chainURL, "ASCMHLDirectory.xsd");
}

/// A card with names that need escaping, non-ASCII names, hidden files,
/// ignored items, a link and an empty folder.
void buildCard(const test::TempDir& dir) {
    // The ampersand, angle brackets and quotes are special in XML; the name has to come back from
    // the parser exactly as it is on disk.
    dir.write("Clips/A001 & <B> \"C\".mov", "first clip");
    // The escapes spell out UTF-8 bytes, so the name on disk does not depend on the character set
    // the source is compiled with.
    dir.write("Clips/caf\xC3\xA9 \xE6\x97\xA5.mov", "second clip");
    dir.write("Clips/Sub/deep.wav", "audio");
    dir.write(".hidden", "h");
    // This name is among the ignore patterns the manifest records, while .hidden is not: a leading
    // dot alone does not leave a file out.
    dir.write(".DS_Store", "finder");
    // XML 1.0 allows tab and carriage return, but a parser turns a raw carriage return into a line
    // feed. The name survives only if it is written as a character reference.
    dir.write("cr\rtab\tname.txt", "control characters XML can carry");
    dir.makeDir("Empty");
    // The target is relative to the link's own folder. The link is neither listed nor followed, so
    // the files of Clips/ do not turn up a second time under link/.
    std::filesystem::create_symlink("Clips", dir / "link");
}

// Takes one folder through a whole history: seal, verify, damage, second seal, verify, deletion,
// refused third seal. The stages use what the earlier ones left on disk, so none can be moved or
// dropped alone.
TEST(MHLSealEngineTest, SealVerifyChangeAndSealAgain) {
    test::TempDir dir;
    buildCard(dir);
    const auto first = seal(dir.path(), F::xxh64, fixedEnvironment());
    EXPECT_EQ(first.generationNumber, 1);
    // The name is made of the generation number in four digits, the sealed folder's own name and
    // the UTC time of the environment.
    EXPECT_EQ(first.manifestURL.filename(), "0001_" + dir.path().filename().string() + "_2024-05-01_120322Z.mhl");
    // The five are .hidden, the two clips, deep.wav and the name with control characters;
    // .DS_Store and the link are not counted.
    EXPECT_EQ(first.originalCount, 5);
    EXPECT_EQ(first.verifiedCount, 0);
    validateHistory(first);

    const auto manifest = MHLManifestParser::parseManifest(test::readText(first.manifestURL), "0001_x.mhl");
    std::vector<std::string> order;
    for (const auto& file : manifest.files) order.push_back(file.relativePath);
    // Paths are ordered by byte value and not by locale: '.' (0x2E) comes before 'C' (0x43) and
    // 'c' (0x63), and inside Clips/ the capital S of Sub comes before the lower-case c.
    EXPECT_EQ(order, (std::vector<std::string>{".hidden", "Clips/A001 & <B> \"C\".mov", "Clips/Sub/deep.wav",
                                               "Clips/caf\xC3\xA9 \xE6\x97\xA5.mov", "cr\rtab\tname.txt"}));
    std::vector<std::string> directories;
    for (const auto& directory : manifest.directories) directories.push_back(directory.relativePath);
    // A folder follows the folders inside it, because its hash depends on theirs. Empty folders
    // are recorded too. The root is not in this list, although verification counts it as a fourth
    // directory.
    EXPECT_EQ(directories, (std::vector<std::string>{"Clips/Sub", "Clips", "Empty"}));
    EXPECT_EQ(manifest.ignorePatterns, (std::vector<std::string>{".DS_Store", "ascmhl", "ascmhl/"}));

    // Recorded values are those of xxhsum.
    if (std::filesystem::exists("/usr/bin/xxhsum")) {
        ChildSpec spec;
        spec.executable = "/usr/bin/xxhsum";
        // -H1 selects XXH64, the algorithm behind F::xxh64, so an independent program confirms the
        // recorded values.
        spec.arguments = {"-H1", (dir / ".hidden").string(), (dir / "Clips/Sub/deep.wav").string()};
        const auto run = runChild(spec);
        ASSERT_TRUE(run.exit.succeeded());
        std::istringstream lines(run.standardOutput);
        std::string hidden, deep, ignored;
        // xxhsum prints a digest and a path on each line. Reading by whitespace gives digest,
        // path, digest, which needs the first path to be free of spaces.
        lines >> hidden >> ignored >> deep;
        // Indices 0 and 2 are .hidden and Clips/Sub/deep.wav in the order checked above.
        EXPECT_EQ(manifest.files[0].hashes[0].value, hidden);
        EXPECT_EQ(manifest.files[2].hashes[0].value, deep);
    }

    auto report = MHLVerifyEngine::verify(dir.path());
    ASSERT_EQ(report.scopes.size(), 1u);
    EXPECT_TRUE(report.scopes[0].isClean());
    EXPECT_EQ(report.scopes[0].verifiedCount(), 5);
    EXPECT_EQ(report.scopes[0].directories.size(), 4u);  // root, Clips, Clips/Sub, Empty
    EXPECT_TRUE(report.scopes[0].directoriesIntact());

    // One changed byte: that file fails, so do its folders.
    dir.write("Clips/Sub/deep.wav", "audiO");
    // The old and new text are both five bytes long, so only the digest can show the change, not
    // the size.
    report = MHLVerifyEngine::verify(dir.path());
    EXPECT_FALSE(report.scopes[0].isClean());
    EXPECT_EQ(statuses(report.scopes[0]).at("Clips/Sub/deep.wav"), Status::failed);
    EXPECT_EQ(report.scopes[0].failedCount(), 1);
    EXPECT_EQ(report.scopes[0].directoryMismatchCount(), 3);  // root, Clips, Clips/Sub

    // The next seal records the failure and still completes.
    dir.write("Clips/new.mov", "added");
    const auto second = seal(dir.path(), F::xxh64, fixedEnvironment());
    EXPECT_EQ(second.generationNumber, 2);
    // Six files now: deep.wav fails against generation 1, the four untouched ones verify, and
    // new.mov, which no earlier generation knows, is original.
    EXPECT_EQ(second.failedCount, 1);
    EXPECT_EQ(second.verifiedCount, 4);
    EXPECT_EQ(second.originalCount, 1);
    validateHistory(second);
    const auto generation2 = MHLManifestParser::parseManifest(test::readText(second.manifestURL), "0002_x.mhl");
    for (const auto& file : generation2.files)
        if (file.relativePath == "Clips/Sub/deep.wav") {
            EXPECT_EQ(file.hashes[0].action, "failed");
        }

    const auto chain = MHLManifestParser::parseChain(test::readText(second.chainURL), "ascmhl_chain.xml");
    ASSERT_EQ(chain.size(), 2u);
    // The chain grows at its end: the entry of the first seal stays in front of the new one.
    EXPECT_EQ(chain[0].manifestFileName, first.manifestURL.filename().string());

    // The failure stays a failure: generation 1 is still the reference.
    report = MHLVerifyEngine::verify(dir.path());
    const auto& scope = report.scopes[0];
    EXPECT_EQ(statuses(scope).at("Clips/Sub/deep.wav"), Status::failed);
    // new.mov is first recorded in generation 2, so that generation is its reference, although the
    // history began without it.
    EXPECT_EQ(statuses(scope).at("Clips/new.mov"), Status::verified);
    for (const auto& generation : scope.generations)
        EXPECT_EQ(generation.chainStatus.kind, MHLVerifyEngine::ChainStatus::Kind::verified);

    // A deleted file blocks the next seal and is reported missing.
    std::filesystem::remove(dir / "Clips/new.mov");
    // FAIL() returns from the test and does not throw, so the handler below sees only an error
    // that seal itself raised.
    try {
        seal(dir.path(), F::xxh64, fixedEnvironment());
        FAIL() << "sealed over a missing file";
    } catch (const SealError& error) {
        EXPECT_EQ(error.kind(), SealError::Kind::missingFiles);
        // One file gets the singular wording; the test that removes six files checks the plural.
        EXPECT_STREQ(error.what(), "Refusing to seal: 1 recorded file is missing on disk (Clips/new.mov). "
                                   "Resolve the history first.");
    }
    EXPECT_EQ(statuses(MHLVerifyEngine::verify(dir.path()).scopes[0]).at("Clips/new.mov"), Status::missing);
}

// Seals with digests handed in, as a copy that hashed while writing would have them. The hashFile
// hook counts the files the engine has to read, so a count of zero shows that the given values
// were used in place of the contents.
TEST(MHLSealEngineTest, DigestsFromACopyOpenNoFile) {
    test::TempDir dir;
    dir.write("a.mov", "alpha");
    dir.write("b/c.mov", "gamma");
    // The keys are paths relative to the sealed folder, the same spelling the manifest uses.
    PrecomputedHashes given;
    for (const auto* path : {"a.mov", "b/c.mov"})
        given[path] = MHLMultiHasher::hashFile(dir / path, std::vector{F::xxh64});

    int opened = 0;
    std::vector<std::string> progressed;
    SealOptions options;
    options.hashFile = [&](const std::filesystem::path& path, std::span<const MHLHashFormat> formats,
                           const std::function<void(std::size_t)>& handler) {
        ++opened;
        return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, handler);
    };
    options.progress = [&](const std::string& path) { progressed.push_back(path); };
    // The empty braces are a default stop token, which has no source behind it and so can never
    // ask for a stop.
    const auto result = seal(dir.path(), F::xxh64, fixedEnvironment(), given, {}, options);
    EXPECT_EQ(opened, 0);
    // Progress is told of a file even when nothing is read for it.
    EXPECT_EQ(progressed, (std::vector<std::string>{"a.mov", "b/c.mov"}));
    EXPECT_EQ(result.originalCount, 2);
    EXPECT_TRUE(MHLVerifyEngine::verify(dir.path()).scopes[0].isClean());

    // A format the copy did not compute is read: once per file, all formats
    // in one pass.
    const auto md5 = seal(dir.path(), F::md5, fixedEnvironment(23), given, {}, options);
    EXPECT_EQ(opened, 2);
    // The count is of hashes and not of files: two files with two formats each.
    EXPECT_EQ(md5.verifiedCount, 4);  // xxh64 compared, md5 vouched for by it
}

/// A copy's seal vouches only for the files the copy wrote, whether it
/// names them or they are the ones it hands digests of: a file that was
/// already in the folder is hashed for its folder's hashes, never listed.
TEST(MHLSealEngineTest, ACopysSealListsOnlyTheFilesItWrote) {
    // Three ways to tell the engine which files the copy wrote: naming them, taking the keys of
    // the digest table, or taking whatever a lookup function has digests for. All three have to
    // lead to the same manifest.
    struct Case {
        const char* name;
        bool namesThem;
        /// The digests are asked for file by file, not handed over in a table.
        bool asked;
    };
    for (const auto& c : {Case{"named", true, false}, Case{"by their digests", false, false},
                          Case{"by the digests asked for", false, true}}) {
        test::TempDir dir;
        dir.write("a.mov", "alpha");
        dir.write("b/c.mov", "gamma");
        dir.write("b/stray.mov", "was there before the copy");
        PrecomputedHashes given;
        for (const auto* path : {"a.mov", "b/c.mov"})
            given[path] = MHLMultiHasher::hashFile(dir / path, std::vector{F::xxh64});
        SealOptions options;
        if (c.namesThem)
            options.listOnly = std::unordered_set<std::string>{"a.mov", "b/c.mov"};
        else
            options.listOnlyPrecomputed = true;
        // Kept relative to the sealed folder, so that the list can be compared without the
        // temporary folder's name.
        std::vector<std::filesystem::path> read;
        options.hashFile = [&](const std::filesystem::path& path, std::span<const MHLHashFormat> formats,
                               const std::function<void(std::size_t)>& handler) {
            read.push_back(path.lexically_relative(dir.path()));
            return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, handler);
        };
        // A separate copy is passed to seal because the lookup case needs an empty table: a filled
        // one could answer in place of the lookup, and the test would not notice.
        PrecomputedHashes table = given;
        if (c.asked) {
            table.clear();
            // nullopt means that the copy has no digest for the file. Here that is the answer for
            // b/stray.mov, which the engine then hashes itself and keeps off the list.
            options.givenDigests = [&](const std::string& relative) {
                const auto found = given.find(relative);
                return found == given.end() ? std::nullopt : std::optional(found->second);
            };
        }
        const auto result = seal(dir.path(), F::xxh64, fixedEnvironment(), table, {}, options);
        // Only the file that was there before is read, for its folder's hashes.
        EXPECT_EQ(read, std::vector<std::filesystem::path>{"b/stray.mov"}) << c.name;
        EXPECT_EQ(result.filesSealed, 2) << c.name;
        EXPECT_EQ(result.originalCount, 2) << c.name;
        EXPECT_EQ(result.notListed, std::vector<std::string>{"b/stray.mov"}) << c.name;
        const auto manifest = MHLManifestParser::parseManifest(test::readText(result.manifestURL),
                                                               result.manifestURL.filename().string());
        std::set<std::string> listed;
        for (const auto& file : manifest.files) listed.insert(file.relativePath);
        EXPECT_EQ(listed, (std::set<std::string>{"a.mov", "b/c.mov"})) << c.name;
    }
}

// Checks that bytesRead accounts for all file contents, and that an exception thrown from it
// leaves seal before anything reaches the disk.
TEST(MHLSealEngineTest, EveryByteReadIsToldAndAThrowThereWritesNothing) {
    test::TempDir dir;
    dir.write("a.mov", std::string(3 * MHLMultiHasher::chunkSize + 7, 'a'));
    dir.write("b/c.mov", "gamma");
    std::size_t read = 0;
    SealOptions options;
    options.bytesRead = [&](std::size_t bytes) { read += bytes; };
    seal(dir.path(), F::xxh64, fixedEnvironment(), {}, {}, options);
    // Three full pieces and 7 bytes from a.mov, and 5 from "gamma". The sum would be short if a
    // last, partly filled piece went unreported.
    EXPECT_EQ(read, 3 * MHLMultiHasher::chunkSize + 7 + 5);

    // Stopped inside the big file, at its second piece.
    test::TempDir other;
    other.write("a.mov", std::string(3 * MHLMultiHasher::chunkSize, 'a'));
    int pieces = 0;
    // Replaces the counting handler of the first half. a.mov has three pieces, so throwing at the
    // second leaves one unread and no complete digest can exist.
    options.bytesRead = [&](std::size_t) {
        if (++pieces == 2) throw SealError::cancelled();
    };
    EXPECT_THROW(seal(other.path(), F::xxh64, fixedEnvironment(), {}, {}, options), SealError);
    // Nothing is reported after the throw, so reading stopped at that piece.
    EXPECT_EQ(pieces, 2);
    EXPECT_TRUE(ascmhlNames(other).empty());
}

// Switches a history from md5 to xxh64 and checks which hashes an intact, a damaged and a new file
// get in the generation that makes the switch.
TEST(MHLSealEngineTest, ChangingFormatsComparesTheRecordedOnes) {
    test::TempDir dir;
    dir.write("a.mov", "alpha");
    dir.write("b.mov", "beta");
    seal(dir.path(), F::md5, fixedEnvironment());
    dir.write("b.mov", "betA");
    dir.write("c.mov", "new");
    const auto result = seal(dir.path(), F::xxh64, fixedEnvironment(23));
    const auto manifest = MHLManifestParser::parseManifest(test::readText(result.manifestURL), "0002_x.mhl");
    // Hashes are kept in the order of the manifest, so the expected lists also fix that md5 comes
    // before xxh64.
    std::map<std::string, std::vector<std::pair<F, std::string>>> actions;
    for (const auto& file : manifest.files)
        for (const auto& hash : file.hashes) actions[file.relativePath].emplace_back(hash.format, *hash.action);
    // The xxh64 is new to the history but is written as verified, not original, because the md5
    // read from the same file matched its record.
    EXPECT_EQ(actions["a.mov"], (std::vector<std::pair<F, std::string>>{{F::md5, "verified"}, {F::xxh64, "verified"}}));
    // A damaged file gets no hash in the new format: it would vouch for the
    // damage to any later run that checks only that format.
    EXPECT_EQ(actions["b.mov"], (std::vector<std::pair<F, std::string>>{{F::md5, "failed"}}));
    // A file without an earlier record gets the format being sealed and no other: there is no md5
    // to compare.
    EXPECT_EQ(actions["c.mov"], (std::vector<std::pair<F, std::string>>{{F::xxh64, "original"}}));
    validateHistory(result);
}

// Starts an ASC MHL history on top of two MHL 1.x manifests, then tries the same with a legacy
// checksum that cannot be computed here.
TEST(MHLSealEngineTest, LegacyScopeContinuesItsNumbersAndNeverWritesXxh32) {
    test::TempDir dir;
    dir.write("a.mov", "alpha");
    dir.write("b.mov", "beta");
    // hashFile gives the value as hexadecimal text, while the legacy xxhash element holds the same
    // number in decimal. It is therefore parsed with base 16 here and printed by to_string below.
    const auto xxh32 = [&](const char* path) {
        return std::stoul(MHLMultiHasher::hashFile(dir / path, std::vector{F::xxh32}).at(F::xxh32), nullptr, 16);
    };
    auto legacy = [&](const char* path, unsigned long value) {
        return "<hashlist version=\"1.1\"><hash><file>" + std::string(path) + "</file><xxhash>" +
               std::to_string(value) + "</xxhash></hash></hashlist>";
    };
    dir.write("1.mhl", legacy("a.mov", xxh32("a.mov")));
    // Flipping the lowest bit gives a number that cannot equal the file's own. The file stays as
    // it is; only its record disagrees with it.
    dir.write("2.mhl", legacy("b.mov", xxh32("b.mov") ^ 1u));  // b has changed since

    const auto result = seal(dir.path(), F::xxh64, fixedEnvironment());
    // 1.mhl and 2.mhl count as generations 1 and 2, so the first ASC MHL generation is number 3.
    EXPECT_EQ(result.generationNumber, 3);
    // Counts are per hash, so 1 means that a.mov was given its xxh64 alone. Had the xxh32 been
    // written again beside it, this would be 2.
    EXPECT_EQ(result.verifiedCount, 1);
    EXPECT_EQ(result.failedCount, 1);
    EXPECT_EQ(result.originalCount, 2);  // the two .mhl files themselves
    validateHistory(result);
    const auto chain = MHLManifestParser::parseChain(test::readText(result.chainURL), "ascmhl_chain.xml");
    // The legacy manifests get no entry in the new chain, which therefore begins at sequence 3
    // rather than 1.
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].sequence, 3);

    // A checksum kind this tool cannot compute, in a legacy manifest: the
    // file is recorded, but nothing can check it, as verification says. A
    // seal would record it as original.
    test::TempDir other;
    other.write("c.mov", "c");
    other.write("1.mhl", "<hashlist version=\"1.1\"><hash><file>c.mov</file><sha256>00</sha256></hash></hashlist>");
    const auto report = MHLVerifyEngine::verify(other.path());
    ASSERT_EQ(report.scopes.size(), 1u);
    EXPECT_EQ(report.scopes[0].files.at(0).status, MHLVerifyEngine::FileStatus::unverifiable("recorded only as sha256"));
    try {
        seal(other.path(), F::xxh64, fixedEnvironment());
        ADD_FAILURE() << "sealed";
    } catch (const SealError& error) {
        EXPECT_EQ(error.kind(), SealError::Kind::unverifiableRecords);
        EXPECT_EQ(error.paths(), std::vector<std::string>{"c.mov"});
    }
    // The refusal comes before even the history folder is created.
    EXPECT_FALSE(std::filesystem::exists(other / "ascmhl"));
}

// Runs a table of trees and histories that seal has to turn down and checks that none of them
// gains a file in ascmhl/. One refusal whose text contains the folder's name follows on its own.
TEST(MHLSealEngineTest, Refusals) {
    struct Case {
        const char* name;
        std::function<void(const test::TempDir&)> build;
        SealError::Kind kind;
        std::string message;  // "" when it names the temporary folder
    };
    // The opening of a chain file, cut off just before the sequence number so that a case can fill
    // in its own.
    const std::string chainWith = "<ascmhldirectory><hashlist sequencenr=\"";
    const Case cases[] = {
        {"only ignored things", [](const test::TempDir& d) {
             // None of these gives the seal a file to list. The ascmhl folder holds neither a
             // manifest nor a chain, so it does not count as an unreadable history; otherwise the
             // kind would be another one.
             d.write(".DS_Store", "x");
             d.makeDir("Empty");
             d.write("ascmhl/notes.txt", "not a manifest");
             std::filesystem::create_symlink("/etc/hostname", d / "link");
         }, SealError::Kind::nothingToSeal, ""},
        {"leftover chain", [](const test::TempDir& d) {
             d.write("a.mov", "a");
             // A chain file with no manifest beside it is taken as a history that cannot be read,
             // not as the absence of one.
             d.write("ascmhl/ascmhl_chain.xml", "<ascmhldirectory/>");
         }, SealError::Kind::unreadableHistory, ""},
        {"corrupt manifest", [](const test::TempDir& d) {
             d.write("a.mov", "a");
             d.write("ascmhl/0001_x.mhl", "<<<");
         }, SealError::Kind::unreadableHistory, ""},
        {"generation number beyond the bound", [&](const test::TempDir& d) {
             d.write("a.mov", "a");
             d.write("ascmhl/0001_x.mhl", "<hashlist version=\"2.0\"/>");
             // One more than the highest sequence number. The next case uses 1000000 itself and is
             // refused for another reason, which places the bound between the two.
             d.write("ascmhl/ascmhl_chain.xml", chainWith + "1000001\"><path>0001_x.mhl</path></hashlist></ascmhldirectory>");
         }, SealError::Kind::unreadableHistory, ""},
        // Only the highest number a generation may carry, and none of the
        // generations before it: the gap alone ends the seal.
        {"highest generation", [&](const test::TempDir& d) {
             d.write("a.mov", "a");
             // write returns the path, which is needed because the chain entry has to carry the C4
             // id of this very manifest. With a wrong id the refusal could come from the mismatch
             // and would say nothing about the gap.
             const auto manifest = d.write("ascmhl/1000000_x.mhl", "<hashlist version=\"2.0\"/>");
             d.write("ascmhl/ascmhl_chain.xml",
                     chainWith + "1000000\"><path>1000000_x.mhl</path><c4>" +
                         MHLMultiHasher::hashFile(manifest, std::vector{F::c4}).at(F::c4) +
                         "</c4></hashlist></ascmhldirectory>");
         }, SealError::Kind::historyBroken, ""},
        {"names no manifest can carry", [](const test::TempDir& d) {
             d.write("ok.mov", "a");
             // XML 1.0 has no way to carry the byte 0x07, not even as a character reference,
             // unlike the tab and carriage return in the first test's card.
             d.write("bell\x07.mov", "b");
             // Here the folder has the unwritable name: a lone 0xE9 is not valid UTF-8. It is
             // reported once for the folder and not again for the file in it, so the message
             // counts two names.
             d.write("latin\xE9/x.mov", "c");
         }, SealError::Kind::unwritableNames,
         "Refusing to seal: 2 names cannot be written into an ASC MHL manifest (bell\\x07.mov, latin\\xE9): "
         "they hold control characters or bytes that are not UTF-8. Rename them first."},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        c.build(dir);
        // Taken after the case has been built, because several cases put files of their own into
        // ascmhl/.
        const auto before = ascmhlNames(dir);
        try {
            seal(dir.path(), F::xxh64, fixedEnvironment());
            ADD_FAILURE() << c.name << ": sealed";
        } catch (const SealError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
            if (!c.message.empty()) {
                EXPECT_EQ(error.what(), c.message) << c.name;
            }
        }
        EXPECT_EQ(ascmhlNames(dir), before) << c.name << ": something was written";
    }

    // Repeats the leftover chain case, because the full text contains the temporary folder's name,
    // which the table above cannot know.
    test::TempDir dir;
    dir.write("a.mov", "a");
    dir.write("ascmhl/ascmhl_chain.xml", "<ascmhldirectory/>");
    try {
        seal(dir.path(), F::xxh64, fixedEnvironment());
        FAIL();
    } catch (const SealError& error) {
        EXPECT_EQ(error.what(), "Refusing to seal: " + dir.path().filename().string() +
                                    " already has an ascmhl history that cannot be read (1 existing file in "
                                    "ascmhl/ did not parse into a readable history). Sealing now would overwrite "
                                    "its chain file and restart the history at generation 1. Resolve or remove the "
                                    "unreadable manifest first.");
    }
}

TEST(MHLSealEngineTest, MissingFilesListsFiveThenAnEllipsis) {
    test::TempDir dir;
    // f7 is never removed, so the refusal below cannot come from a folder that has nothing left to
    // seal.
    for (int i = 1; i <= 7; ++i) dir.write("f" + std::to_string(i), "x");
    seal(dir.path(), F::xxh64, fixedEnvironment());
    for (int i = 1; i <= 6; ++i) std::filesystem::remove(dir / ("f" + std::to_string(i)));
    std::filesystem::create_directory(dir / "f1");  // a folder where a file was
    try {
        seal(dir.path(), F::xxh64, fixedEnvironment(23));
        FAIL();
    } catch (const SealError& error) {
        // f1 exists again, but as a folder, and still counts as missing. That makes six, of which
        // five are named and the last is covered by the ellipsis.
        EXPECT_STREQ(error.what(), "Refusing to seal: 6 recorded files are missing on disk (f1, f2, f3, f4, f5, "
                                   "\u2026). Resolve the history first.");
    }
}

TEST(MHLSealEngineTest, CancelledSealWritesNothing) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    dir.write("b.mov", "b");
    const auto first = seal(dir.path(), F::xxh64, fixedEnvironment());
    const auto chainBefore = test::readText(first.chainURL);

    std::stop_source stop;
    SealOptions options;
    // The stop is requested from inside the run, so the token changes once sealing has begun and
    // not before the call.
    options.progress = [&](const std::string&) { stop.request_stop(); };
    try {
        seal(dir.path(), F::xxh64, fixedEnvironment(23), {}, stop.get_token(), options);
        FAIL() << "a cancelled seal completed";
    } catch (const SealError& error) {
        EXPECT_EQ(error.kind(), SealError::Kind::cancelled);
    }
    // The helper's list is sorted, and the digits of the manifest's name come before the letters
    // of the chain's.
    EXPECT_EQ(ascmhlNames(dir), (std::vector<std::string>{first.manifestURL.filename().string(), "ascmhl_chain.xml"}));
    // The chain is compared by content as well, since a rewritten chain would leave the list of
    // names unchanged.
    EXPECT_EQ(test::readText(first.chainURL), chainBefore);
}

/// The real file system, with one folder that cannot be listed.
class UnlistableFolder final : public FileSystemAccess {
public:
    // Compared as a whole path, so it has to be spelled as the walk spells it: the root given to
    // seal joined with the folder's name.
    std::filesystem::path folder;
    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        // names is left untouched here, so the error code is all the caller has to go by.
        if (directory == folder) return std::make_error_code(std::errc::permission_denied);
        return systemFileSystem().listDirectory(directory, followLinks, names);
    }
    // Status is passed through unchanged for the folder too. The walk still finds a folder there,
    // and only listing it fails.
    std::error_code status(const std::filesystem::path& path, bool followLinks, FileStatus& out) const override {
        return systemFileSystem().status(path, followLinks, out);
    }
};

// The failed listing reaches the caller as a WalkError and not as a SealError, so code that
// handles only the latter would miss it. No history folder has been made by then.
TEST(MHLSealEngineTest, AFolderThatCannotBeListedEndsTheSeal) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    dir.write("Locked/b.mov", "b");
    UnlistableFolder fs;
    fs.folder = dir / "Locked";
    SealOptions options;
    // options points at fs, so fs has to live until seal has returned.
    options.fileSystem = &fs;
    EXPECT_THROW(seal(dir.path(), F::xxh64, fixedEnvironment(), {}, {}, options), MHLDirectoryHash::WalkError);
    EXPECT_FALSE(std::filesystem::exists(dir / "ascmhl"));
}

TEST(MHLSealEngineTest, AFileDeeperThanAPathCanNameIsSealedAndVerified) {
    // Folders of 200 characters, 25 deep: past the 4096 bytes one call takes.
    test::TempDir dir;
    // Fatal on failure: without the deep file the rest would only test top.mov.
    ASSERT_TRUE(test::writeBeyondPathLength(dir.path(), "DEEP.mov", "deep"));
    dir.write("top.mov", "top");

    const auto sealed = MHLSealEngine::seal(dir.path(), F::xxh64, fixedEnvironment());
    EXPECT_EQ(sealed.originalCount, 2);
    const auto report = MHLVerifyEngine::verify(dir.path());
    const auto& scope = report.scopes.at(0);
    EXPECT_EQ(scope.verifiedCount(), 2);
    EXPECT_TRUE(scope.isClean());
    // The digest is the file's.
    test::TempDir other;
    // The same four bytes under a short path give the expected digest, independently of how the
    // deep file gets opened.
    const auto same = other.write("same.mov", "deep");
    const auto expected = MHLMultiHasher::hashFile(same, std::vector{F::xxh64}).at(F::xxh64);
    const auto manifest =
        MHLManifestParser::parseManifest(test::readText(sealed.manifestURL), "0001_x.mhl");
    // Entries are counted, so that a file left out and a file listed twice both fail the check
    // below.
    int deep = 0;
    for (const auto& file : manifest.files)
        if (file.relativePath.ends_with("/DEEP.mov")) {
            ++deep;
            EXPECT_EQ(file.hashes.at(0).value, expected);
        }
    EXPECT_EQ(deep, 1);
}

TEST(MHLSealEngineTest, AManifestOfManyFilesIsWrittenWholeAndItsChainIdIsThatOfItsBytes) {
    // Long names, so that the hashes block runs past a megabyte, the size of
    // the pieces the seal writes it in, with few files.
    test::TempDir dir;
    // A path has 201 bytes of folder, a slash and 240 + 4 + 4 bytes of name, 450 in all. For 2000
    // files that is 900000 bytes before any markup, and the markup carries the manifest past
    // 1048576. The file name alone is 248 bytes, within the 255 that common file systems allow.
    const std::string longName(240, 'n');
    const std::string longFolder(200, 'f');
    for (int folder = 0; folder < 5; ++folder)
        for (int file = 0; file < 400; ++file)
            dir.write(fmt::format("{}{}/{}{:04}.dpx", longFolder, folder, longName, file),
                      fmt::format("{}.{}", folder, file));
    const auto result = seal(dir.path(), F::xxh64, fixedEnvironment());
    EXPECT_EQ(result.filesSealed, 2000);
    const auto text = test::readText(result.manifestURL);
    EXPECT_GT(text.size(), std::size_t(1) << 20);

    // The bytes on disk are the text the writer gives for the same entries.
    const auto manifest = MHLManifestParser::parseManifest(text, result.manifestURL.filename().string());
    ASSERT_EQ(manifest.files.size(), 2000u);
    // Numbers are padded to four digits, so byte order is also number order, and the last entry is
    // file 399 of folder 4.
    EXPECT_EQ(manifest.files.back().relativePath, fmt::format("{}4/{}0399.dpx", longFolder, longName));
    const auto chain = MHLManifestParser::parseChain(test::readText(result.chainURL), "ascmhl_chain.xml");
    ASSERT_EQ(chain.size(), 1u);
    ASSERT_EQ(chain[0].hashes.size(), 1u);
    // Computed from the bytes read back from disk. A piece lost or written twice on its way into
    // the file would make this differ from the id in the chain, or break the parsing above.
    EXPECT_EQ(chain[0].hashes[0].value,
              MHLMultiHasher::digest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, F::c4));
    const auto report = MHLVerifyEngine::verify(dir.path());
    ASSERT_EQ(report.scopes.size(), 1u);
    EXPECT_TRUE(report.scopes[0].isClean());
    EXPECT_EQ(report.scopes[0].verifiedCount(), 2000);
    EXPECT_TRUE(report.scopes[0].directoriesIntact());
}

TEST(MHLSealEngineTest, TheBenchToolsSealTellsAFailedHashFromARefusal) {
    test::TempDir dir;
    dir.write("a.mov", "good");
    // Hides the engine's seal within this test: calling it starts the bench tool as a process of
    // its own.
    const auto seal = [&] { return runChild({REELKIT_MHL_BENCH, {"seal", dir.path().string()}}); };
    EXPECT_TRUE(seal().exit.succeeded());
    dir.write("a.mov", "bad!");  // the same size
    const auto damaged = seal();
    // Status 1 stands for a seal that found a hash failing, status 3 below for a refusal, so a
    // script can tell the two apart without reading the output.
    EXPECT_EQ(damaged.exit, (ProcessExit{ProcessExit::Kind::exited, 1})) << damaged.standardOutput;
    EXPECT_NE(damaged.standardError.find("1 hash FAILED"), std::string::npos) << damaged.standardError;
    EXPECT_NE(damaged.standardOutput.find("0 original, 0 verified, 1 failed"), std::string::npos);
    // A seal that is refused writes nothing, and says so by another status.
    std::filesystem::remove(dir / "a.mov");
    const auto refused = seal();
    EXPECT_EQ(refused.exit, (ProcessExit{ProcessExit::Kind::exited, 3})) << refused.standardOutput;
    EXPECT_NE(refused.standardError.find("Refusing to seal: 1 recorded file is missing on disk (a.mov)"),
              std::string::npos)
        << refused.standardError;
}

// In a POSIX zone string the sign is reversed: -10:30 is ten and a half hours ahead of UTC, and
// -11 is the offset in summer. M10.1.0/2 means the first Sunday of October at 02:00, here 6
// October 2024, which is 15:30 UTC on the day before.
TEST(MHLSealEngineTest, EachFileDateTakesTheOffsetOfItsOwnInstant) {
    // Daylight saving starts at 15:30 UTC here, inside one hour of UTC:
    // files on either side of it carry different offsets.
    test::ScopedTZ zone("<+1030>-10:30<+11>-11,M10.1.0/2,M4.1.0/3");
    test::TempDir dir;
    const std::pair<const char*, std::int64_t> files[] = {
        {"a.mov", 1728141000}, // 2024-10-05 15:10 UTC
        {"b.mov", 1728143400}, // 15:50 UTC
        {"c.mov", 1728144000}, // 16:00 UTC
        {"d.mov", 1714565002}, // May, standard time
    };
    for (const auto& [name, seconds] : files) {
        dir.write(name, name);
        // The date is set after the content is written, because writing would replace it with the
        // current time.
        std::filesystem::last_write_time(
            dir / name, std::filesystem::file_time_type::clock::from_sys(
                            std::chrono::system_clock::time_point(std::chrono::seconds(seconds))));
    }
    auto environment = fixedEnvironment();
    // Read while the zone above is in force. The seal's own instant lies in May, at +10:30, so
    // b.mov and c.mov can get +11:00 only if the offset is worked out for their own dates.
    environment.timeZone = TimeZone::current();
    const auto result = seal(dir.path(), F::xxh64, environment);
    const auto text = test::readText(result.manifestURL);
    // 15:10 UTC plus 10:30 is 01:40, and 15:50 plus 11:00 is 02:50: files written forty minutes
    // apart are seventy minutes apart on the local clock. Without the right offset beside them the
    // recorded times would mislead.
    for (const auto* date : {"2024-10-06T01:40:00+10:30", "2024-10-06T02:50:00+11:00",
                             "2024-10-06T03:00:00+11:00", "2024-05-01T22:33:22+10:30"})
        EXPECT_NE(text.find(std::string("lastmodificationdate=\"") + date + "\""),
                  std::string::npos)
            << date;
}

// Both seals carry the same second, so their names can differ only in the generation number in
// front.
TEST(MHLSealEngineTest, TwoSealsInOneSecondGetTheirOwnNames) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    const auto first = seal(dir.path(), F::xxh64, fixedEnvironment());
    const auto second = seal(dir.path(), F::xxh64, fixedEnvironment());
    EXPECT_NE(first.manifestURL, second.manifestURL);
    EXPECT_EQ(second.verifiedCount, 1);
    // A generation gone from the history ends every seal of it, as it fails
    // every verification.
    std::filesystem::remove(second.manifestURL);
    EXPECT_THROW(seal(dir.path(), F::xxh64, fixedEnvironment(24)), SealError);
    const auto report = MHLVerifyEngine::verify(dir.path());
    // The chain still names the deleted manifest, and that entry is what makes its absence
    // noticeable.
    ASSERT_EQ(report.scopes[0].chainIssues.size(), 1u);
    EXPECT_EQ(report.scopes[0].chainIssues[0].kind, MHLVerifyEngine::ChainIssue::Kind::manifestMissing);
}

/// The one manifest of `folder`'s history whose name starts with `prefix`.
std::filesystem::path manifestOf(const std::filesystem::path& folder, const std::string& prefix = "0001_") {
    // Returns the first match in an unspecified directory order, so the prefix has to fit one
    // manifest only, as a generation number with its underscore does.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "ascmhl"))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path();
    // ASSERT and FAIL can be used only in functions that return void, so this records a failure
    // and the caller goes on with an empty path.
    ADD_FAILURE() << "no manifest " << prefix << " in " << folder;
    return {};
}

/// `manifest` with the first checksum recorded for `path` set to `value`.
void editRecord(const std::filesystem::path& manifest, const std::string& path, const std::string& value) {
    auto text = test::readText(manifest);
    // The leading bracket closes the opening tag of the path element, so the match begins where
    // the path begins and C1.mov cannot be found inside Clips/C1.mov. The search runs over raw
    // XML, so the path must contain nothing that is escaped there.
    const auto entry = text.find(">" + path + "</path>");
    ASSERT_NE(entry, std::string::npos) << path;
    // Goes to the first xxh64 element after the path and past the end of its opening tag,
    // attributes included. The file needs an xxh64 hash of its own, since the search would
    // otherwise run on into the next entry.
    const auto start = text.find('>', text.find("<xxh64", entry)) + 1;
    text.replace(start, text.find('<', start) - start, value);
    // The temporary stream is closed at the end of this statement, so a following c4Of reads the
    // edited bytes.
    std::ofstream(manifest, std::ios::binary | std::ios::trunc) << text;
}

/// The chain entry of `manifest` set to `c4`, as a tool rewriting it would.
void editChain(const std::filesystem::path& manifest, const std::string& c4) {
    const auto chain = manifest.parent_path() / "ascmhl_chain.xml";
    auto text = test::readText(chain);
    const auto entry = text.find("<path>" + manifest.filename().string() + "</path>");
    ASSERT_NE(entry, std::string::npos);
    // The 4 is the length of the opening c4 tag, which is matched without attributes.
    const auto start = text.find("<c4>", entry) + 4;
    text.replace(start, text.find('<', start) - start, c4);
    std::ofstream(chain, std::ios::binary | std::ios::trunc) << text;
}

// The C4 id of a file's present bytes. Given to editChain after a manifest was edited, it makes
// the chain agree with that edit again.
std::string c4Of(const std::filesystem::path& file) {
    return MHLMultiHasher::hashFile(file, std::vector{F::c4}).at(F::c4);
}

/// Every file in every history folder below `root`, with its bytes.
std::map<std::string, std::string> histories(const std::filesystem::path& root) {
    std::map<std::string, std::string> found;
    // A recursive iterator does not follow links to folders by default, so a linked folder adds no
    // entries. Nested histories are included at any depth, and comparing two such maps shows files
    // that were added, removed or changed.
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it)
        if (it->is_regular_file() && it->path().parent_path().filename() == "ascmhl")
            found[std::filesystem::relative(it->path(), root).string()] = test::readText(it->path());
    return found;
}

TEST(MHLSealEngineTest, AResealNeverCoversUpADamagedHistory) {
    // A card whose Clips/ and Gone/ were sealed before it, so that the
    // card's generation references their histories; then one kind of
    // damage each. Every reseal is refused, by the engine and by the bench
    // tool, before anything is written, and verification still sees it.
    auto build = [](const test::TempDir& dir) {
        dir.write("card/Clips/C1.mov", "clip one");
        dir.write("card/Clips/C2.mov", "clip two");
        dir.write("card/Gone/G.mov", "gone");
        dir.write("card/top.mov", "top");
        dir.write("card/Sub/deep.mov", "deep");
        // Sealing the card afterwards also adds a generation to the nested histories, which is why
        // the newest manifest of Clips/ starts with 0002_ further down.
        seal(dir / "card/Clips", F::xxh64, fixedEnvironment(1));
        seal(dir / "card/Gone", F::xxh64, fixedEnvironment(2));
        seal(dir / "card", F::xxh64, fixedEnvironment(3));
    };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& card)> damage;
        SealError::Kind kind;
        /// In the refusal; "{manifest}" stands for the card's first
        /// manifest's name, "{clips}" for the newest of Clips/.
        std::string says;
    };
    const Case cases[] = {
        {"own manifest edited to a changed file's hash",
         [](const auto& card) {
             // File and record are changed together, so comparing the file with its record finds
             // no difference. Only the C4 id in the chain still belongs to the manifest as it was.
             std::ofstream(card / "top.mov", std::ios::trunc) << "TOP";
             editRecord(manifestOf(card), "top.mov",
                        MHLMultiHasher::hashFile(card / "top.mov", std::vector{F::xxh64}).at(F::xxh64));
         },
         SealError::Kind::historyBroken,
         "the history of card fails its own chain check ({manifest} does not match its c4 in the chain file"},
        {"own manifest value edited, the file intact",
         [](const auto& card) { editRecord(manifestOf(card), "top.mov", "0123456789abcdef"); },
         SealError::Kind::historyBroken, "({manifest} does not match its c4 in the chain file"},
        {"own chain edited",
         [](const auto& card) { editChain(manifestOf(card), "c4" + std::string(88, '1')); },
         SealError::Kind::historyBroken, "({manifest} does not match its c4 in the chain file"},
        {"nested history removed",
         [](const auto& card) { std::filesystem::remove_all(card / "Clips/ascmhl"); },
         SealError::Kind::missingFiles, "1 recorded file is missing on disk (Clips/ascmhl/{clips})"},
        {"nested history removed and a clip in it damaged",
         [](const auto& card) {
             // The clip's record goes away with the history. What is reported is therefore the
             // missing manifest, known through the reference that the card's generation holds to
             // it, and not the changed clip.
             std::filesystem::remove_all(card / "Clips/ascmhl");
             std::ofstream(card / "Clips/C1.mov", std::ios::trunc) << "clip One";
         },
         SealError::Kind::missingFiles, "(Clips/ascmhl/{clips})"},
        {"nested history replaced by one that passes its own chain check",
         [](const auto& card) {
             const auto clips = manifestOf(card / "Clips", "0002_");
             editRecord(clips, "C1.mov", "0123456789abcdef");
             // Done last, because the id has to cover the edited record. Clips/ then looks intact
             // on its own, and only the card's generation, which holds the earlier C4 id,
             // contradicts it.
             editChain(clips, c4Of(clips));
         },
         SealError::Kind::referenceFailed,
         "the history of card references Clips/ascmhl/{clips}, which does not match the C4 id"},
        {"nested folder removed",
         [](const auto& card) { std::filesystem::remove_all(card / "Gone"); },
         SealError::Kind::missingFiles, "1 recorded file is missing on disk (Gone/)"},
        {"recorded file replaced by a live link",
         [](const auto& card) {
             // The link leads to the very same bytes, so a hash taken through it would match. A
             // recorded file has to be there as a file itself.
             std::filesystem::rename(card / "top.mov", card / "top.real");
             std::filesystem::create_symlink("top.real", card / "top.mov");
         },
         SealError::Kind::missingFiles, "(top.mov)"},
        {"recorded file replaced by a dangling link",
         [](const auto& card) {
             std::filesystem::remove(card / "top.mov");
             std::filesystem::create_symlink("nowhere", card / "top.mov");
         },
         SealError::Kind::missingFiles, "(top.mov)"},
        {"recorded folder replaced by a link to its copy",
         [](const auto& card) {
             // The link is not walked into, so what gets reported is the recorded file inside and
             // not the folder.
             std::filesystem::rename(card / "Sub", card / "Sub.real");
             std::filesystem::create_directory_symlink("Sub.real", card / "Sub");
         },
         SealError::Kind::missingFiles, "1 recorded file is missing on disk (Sub/deep.mov)"},
        {"unusable record value, the chain intact",
         [](const auto& card) {
             const auto manifest = manifestOf(card);
             editRecord(manifest, "top.mov", "not a checksum");
             // With the new id in the chain the chain check passes, so the refusal has to come
             // from the record that is no checksum.
             editChain(manifest, c4Of(manifest));
         },
         SealError::Kind::unverifiableRecords,
         "1 recorded file has no checksum that can be checked (top.mov); sealing it now would record it as "
         "original"},
    };

    {
        SCOPED_TRACE("undamaged");
        test::TempDir dir;
        build(dir);
        // The two clips, G.mov, top.mov and Sub/deep.mov, across the card and its nested
        // histories. This shows that sealing such a card again works, and that the refusals below
        // are due to the damage.
        EXPECT_EQ(seal(dir / "card", F::xxh64, fixedEnvironment(9)).verifiedCount, 5);
        for (const auto& scope : MHLVerifyEngine::verify(dir / "card").scopes)
            EXPECT_TRUE(scope.isClean()) << scope.scopeURL;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        build(dir);
        const auto card = dir / "card";
        auto says = c.says;
        // The names are filled in before the damage is done, because some cases delete the very
        // folder they are read from. find gives npos for a placeholder that a text does not use.
        for (const auto& [key, name] : {std::pair<std::string, std::string>{"{manifest}", manifestOf(card).filename()},
                                        {"{clips}", manifestOf(card / "Clips", "0002_").filename()}})
            if (const auto at = says.find(key); at != std::string::npos) says.replace(at, key.size(), name);
        c.damage(card);
        // Taken after the damage, since the damaged state is what has to stay as it is. The
        // comparison further down covers the tool's run and the engine's together.
        const auto before = histories(card);

        // The command line's seal is refused too, by its status for a refusal.
        const auto tool = runChild({REELKIT_MHL_BENCH, {"seal", card.string()}});
        EXPECT_EQ(tool.exit, (ProcessExit{ProcessExit::Kind::exited, 3})) << tool.standardOutput;
        EXPECT_NE(tool.standardError.find(says), std::string::npos) << tool.standardError;
        try {
            seal(card, F::xxh64, fixedEnvironment(9));
            ADD_FAILURE() << "sealed";
        } catch (const SealError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
        }
        // No generation was written anywhere, and the damage stays in sight.
        EXPECT_EQ(histories(card), before);
        const auto report = MHLVerifyEngine::verify(card);
        // Which scope is unclean depends on the case; one is enough for the damage to remain
        // visible.
        EXPECT_FALSE(std::all_of(report.scopes.begin(), report.scopes.end(),
                                 [](const auto& scope) { return scope.isClean(); }));
    }
}

TEST(MHLSealEngineTest, ARecordThatVouchesForNothingIsNeverMadeOriginal) {
    // Generation 1 recorded a.mov only as failed, b.mov with an empty
    // value (the reader keeps it as unusable), c.mov well; the chain
    // vouches for that manifest as it now is.
    auto build = [](const test::TempDir& dir) {
        dir.write("a.mov", "a");
        dir.write("b.mov", "b");
        dir.write("c.mov", "c");
        const auto manifest = seal(dir.path(), F::xxh64, fixedEnvironment()).manifestURL;
        auto text = test::readText(manifest);
        const auto a = text.find("action=\"original\"", text.find(">a.mov</path>"));
        // 17 is the length of the attribute being replaced: seven characters for the name and
        // equals sign, two quotes and eight letters. The search started at a.mov's path, so the
        // action found is that of a.mov.
        text.replace(a, 17, "action=\"failed\"");
        std::ofstream(manifest, std::ios::binary | std::ios::trunc) << text;
        editRecord(manifest, "b.mov", "");
        // Comes after both edits, because the id has to cover them. Otherwise the seal would be
        // refused for a broken chain and never reach the records.
        editChain(manifest, c4Of(manifest));
    };
    {
        SCOPED_TRACE("both there");
        test::TempDir dir;
        build(dir);
        try {
            seal(dir.path(), F::xxh64, fixedEnvironment(23));
            ADD_FAILURE() << "sealed";
        } catch (const SealError& error) {
            EXPECT_EQ(error.kind(), SealError::Kind::unverifiableRecords);
            // c.mov has a usable record and is not named.
            EXPECT_EQ(error.paths(), (std::vector<std::string>{"a.mov", "b.mov"}));
            EXPECT_STREQ(error.what(), "Refusing to seal: 2 recorded files have no checksum that can be checked "
                                       "(a.mov, b.mov); sealing them now would record them as original. Resolve "
                                       "the history first.");
        }
    }
    {
        // Recorded files, gone: a verification names both as missing.
        SCOPED_TRACE("both gone");
        test::TempDir dir;
        build(dir);
        std::filesystem::remove(dir / "a.mov");
        std::filesystem::remove(dir / "b.mov");
        try {
            seal(dir.path(), F::xxh64, fixedEnvironment(23));
            ADD_FAILURE() << "sealed";
        } catch (const SealError& error) {
            // The same two unusable records, but absence is reported first: the kind is
            // missingFiles and not unverifiableRecords.
            EXPECT_EQ(error.kind(), SealError::Kind::missingFiles);
            EXPECT_EQ(error.paths(), (std::vector<std::string>{"a.mov", "b.mov"}));
        }
    }
}

TEST(MHLSealEngineTest, AFileVouchedForOnlyByItsFolderHashIsNeverMadeOriginalOnceThatChanged) {
    // Legacy/ holds an MHL 1.x manifest: its clip is that history's, so the
    // card's generation lists no file in it and vouches for it only by the
    // folder's hash.
    auto build = [](const test::TempDir& dir) {
        dir.write("card/top.mov", "top");
        dir.write("card/Legacy/a.mov", "clip a");
        dir.makeDir("card/Empty");
        // md5 is a format that can be computed here, so the clip has a usable record in the
        // history of its own folder.
        const auto md5 = MHLMultiHasher::hashFile(dir / "card/Legacy/a.mov", std::vector{F::md5}).at(F::md5);
        dir.write("card/Legacy/old.mhl",
                  "<hashlist version=\"1.1\"><hash><file>a.mov</file><md5>" + md5 + "</md5></hash></hashlist>");
        const auto first = seal(dir / "card", F::xxh64, fixedEnvironment());
        const auto manifest = MHLManifestParser::parseManifest(test::readText(first.manifestURL), "0001_x.mhl");
        // Neither the legacy clip nor its manifest is listed, so the folder's hash is the only
        // trace of them in the card's generation.
        EXPECT_EQ(manifest.files.size(), 1u);  // top.mov
    };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& card)> change;
        // Empty where the seal has to go through.
        std::optional<SealError::Kind> refused;
    };
    const Case cases[] = {
        // A new clip where the generation listed everything is new.
        {"a clip added to an empty folder", [](const auto& card) { std::ofstream(card / "Empty/b.mov") << "b"; },
         std::nullopt},
        // While the legacy manifest is there, its clip is never the card's;
        // but no generation of the card can say that it changed either.
        {"the legacy clip damaged",
         [](const auto& card) { std::ofstream(card / "Legacy/a.mov", std::ios::trunc) << "clip A"; },
         SealError::Kind::unsealedFilesFailed},
        // Without it, the clip is the card's, and nothing tells whether it
        // is the one the folder hash vouched for.
        {"the legacy manifest removed", [](const auto& card) { std::filesystem::remove(card / "Legacy/old.mhl"); },
         SealError::Kind::unaccountedFolders},
        {"the legacy manifest removed and the clip damaged",
         [](const auto& card) {
             std::filesystem::remove(card / "Legacy/old.mhl");
             std::ofstream(card / "Legacy/a.mov", std::ios::trunc) << "clip A";
         },
         SealError::Kind::unaccountedFolders},
    };
    for (const auto& c : cases) {
        // The first seal was in xxh64. Running each change with md5 as well shows that the outcome
        // does not depend on the format of the new generation.
        for (const auto format : {F::xxh64, F::md5}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(toString(format)));
            test::TempDir dir;
            build(dir);
            c.change(dir / "card");
            const auto before = histories(dir / "card");
            try {
                const auto result = seal(dir / "card", format, fixedEnvironment(23));
                // Reached only when seal returned, so a case that expects a refusal fails here.
                EXPECT_FALSE(c.refused) << "sealed";
                validateHistory(result);
                const auto manifest =
                    MHLManifestParser::parseManifest(test::readText(result.manifestURL), "0002_x.mhl");
                for (const auto& file : manifest.files)
                    EXPECT_FALSE(file.relativePath.starts_with("Legacy/")) << file.relativePath;
            } catch (const SealError& error) {
                // Fatal on failure, because the next line reads the value of the optional.
                ASSERT_TRUE(c.refused) << error.what();
                EXPECT_EQ(error.kind(), *c.refused);
                // The two cases without the legacy manifest share the other text. It names the
                // folder and no clip, since no record is left to say which file is meant.
                if (error.kind() == SealError::Kind::unsealedFilesFailed)
                    EXPECT_STREQ(error.what(), "Refusing to seal: 1 file of the history of Legacy inside card does not "
                                               "match its record there (a.mov), and this seal writes no generation "
                                               "into that history that could say so. Resolve that history first.");
                else
                EXPECT_STREQ(error.what(),
                             "Refusing to seal: the folder Legacy/ no longer matches the hash the last generation "
                             "recorded for it, and that generation did not list every file in it: a file there "
                             "without a record of its own cannot be told from a damaged one, and would be sealed "
                             "as original. Resolve the history first.");
                EXPECT_EQ(histories(dir / "card"), before);
            }
        }
    }
}

} // namespace
} // namespace reelkit

namespace reelkit {
namespace {

TEST(MHLSealEngineTest, FilesReadAheadAreSealedAsTheWalkFindsThem) {
    // A card of clips, read ahead on threads while each is sealed in its
    // turn, beside entries no reader may open or wait on (a FIFO, a link, a
    // folder); one clip is rewritten after every clip was read ahead and
    // before its turn. The generation records each clip as it is in its
    // turn, and verifies clean.
    using namespace MHLSealEngine;
    test::TempDir dir;
    // One full piece and 4097 bytes more, so a clip takes more than one piece and does not end on
    // a boundary.
    const std::size_t size = MHLMultiHasher::chunkSize + 4097;
    const std::vector<std::string> clips = {"A001.mov", "A002.mov", "A003.mov", "A004.mov"};
    // Every clip is filled with a letter of its own, so their digests differ and a result given to
    // the wrong clip would be noticed.
    for (std::size_t i = 0; i < clips.size(); ++i)
        dir.write("CLIPS/" + clips[i], std::string(size, static_cast<char>('a' + i)));
    dir.write("CLIPS/Z_sub/B001.mov", "beta");
    // Opening a FIFO to read blocks until something opens it to write, so a reader that tried
    // would hang the test.
    ASSERT_EQ(::mkfifo((dir / "CLIPS/C_pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("A001.mov", dir / "CLIPS/C_link.mov");

    // Shorter than the clip and made of another letter, so neither the size nor the digest of the
    // earlier read can pass for the new content.
    const std::string rewritten(size / 2 + 3, 'X');
    SealOptions options;
    // The baseline is taken before the seal starts, so that only bytes read from here on count in
    // the wait below.
    const auto before = test::bytesReadByProcess();
    options.progress = [&](const std::string& path) {
        if (path != "CLIPS/A001.mov") return;
        // Holds up the first clip until the process has read as many bytes as the four clips hold.
        // Without the wait, A003.mov might be read for the first time after it was rewritten, and
        // the test would pass without trying anything.
        test::waitForReads(before, clips.size() * size);
        std::ofstream(dir / "CLIPS/A003.mov", std::ios::binary | std::ios::trunc) << rewritten;
    };
    const auto result = seal(dir.path(), MHLHashFormat::xxh64, Environment::current("test"), {}, {}, options);

    const auto manifest = MHLManifestParser::parseManifest(test::readText(result.manifestURL), "0001_x.mhl");
    // A file recorded without a size gets -1, which no real file size can equal.
    std::map<std::string, std::pair<std::int64_t, std::string>> recorded;
    for (const auto& file : manifest.files)
        recorded[file.relativePath] = {file.size.value_or(-1), file.hashes.at(0).value};
    // The four clips and Z_sub/B001.mov; the pipe and the link have no entry.
    ASSERT_EQ(recorded.size(), clips.size() + 1);
    const std::vector<MHLHashFormat> xxh64{MHLHashFormat::xxh64};
    for (const auto& clip : clips) {
        const auto path = dir / "CLIPS" / clip;
        // The expected values come from a fresh read after the seal. For A003.mov that is the
        // rewritten clip, for the others the content they had from the start.
        EXPECT_EQ(recorded["CLIPS/" + clip],
                  std::make_pair(static_cast<std::int64_t>(std::filesystem::file_size(path)),
                                 MHLMultiHasher::hashFile(path, xxh64).at(MHLHashFormat::xxh64)))
            << clip;
    }
    EXPECT_EQ(recorded["CLIPS/A003.mov"].first, static_cast<std::int64_t>(rewritten.size()));
    const auto report = MHLVerifyEngine::verify(dir.path());
    ASSERT_EQ(report.scopes.size(), 1U);
    EXPECT_TRUE(report.scopes.front().isClean());
}

/// A file whose earlier generation recorded fewer bytes than it holds now
/// (sealed while a writer still had it open): recorded as its new version
/// only where it begins with exactly the bytes that generation recorded and
/// the caller vouches for the rest; every other change stays a failure, and
/// so does a grown file that nobody vouches for.
TEST(MHLSealEngineTest, AFileThatGrewIsItsNewVersionOnlyWhereItsBeginningAndItsSourceSayIt) {
    // With no, a callback is there and declines; with nobody, there is no callback at all. Either
    // way the grown file stays a failure.
    enum class Vouch { yes, no, nobody };
    // The first generation holds the ten bytes 0123456789 in every case, and now is what the file
    // contains at the second seal.
    const struct {
        const char* name;
        std::string now;
        Vouch vouch;
        bool newVersion;
        /// Sealed first in this format (the second seal is in xxh64).
        F firstFormat = F::xxh64;
    } cases[] = {
        {"grown", "0123456789 and more", Vouch::yes, true},
        {"grown, first sealed in md5", "0123456789 and more", Vouch::yes, true, F::md5},
        {"grown, its source another", "0123456789 and more", Vouch::no, false},
        {"grown, nobody to vouch", "0123456789 and more", Vouch::nobody, false},
        {"grown with its beginning changed", "0123X56789 and more", Vouch::yes, false},
        {"grown with its last recorded byte changed", "012345678X and more", Vouch::yes, false},
        {"the same size, changed", "0123X56789", Vouch::yes, false},
        {"shrunk", "01234", Vouch::yes, false},
        {"emptied", "", Vouch::yes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("Clips/A001.mov", "0123456789");
        dir.write("Clips/B002.mov", "still");
        seal(dir.path(), c.firstFormat, fixedEnvironment());
        dir.write("Clips/A001.mov", c.now);

        std::vector<std::string> asked;
        SealOptions options;
        if (c.vouch != Vouch::nobody)
            options.newVersion = [&](const std::string& relative, const MHLHashValues& values) {
                // Keeps a list of the questions, so that the test can also check that none is
                // asked once the beginning has turned out to differ.
                asked.push_back(relative);
                // The callback gets the digest of the whole file as it is now, and not of its
                // recorded beginning, so a caller can compare it with that of its source.
                EXPECT_EQ(values.at(F::xxh64), MHLMultiHasher::hashFile(dir / relative, std::vector{F::xxh64}).at(F::xxh64));
                return c.vouch == Vouch::yes;
            };
        const auto second = seal(dir.path(), F::xxh64, fixedEnvironment(23), {}, {}, options);
        const auto manifest = MHLManifestParser::parseManifest(test::readText(second.manifestURL), "0002_x.mhl");
        std::set<std::optional<std::string>> actions;
        for (const auto& file : manifest.files)
            if (file.relativePath == "Clips/A001.mov")
                for (const auto& hash : file.hashes) actions.insert(hash.action);
        // States the rule separately from the engine. "0123456789 and more" has 19 bytes and the
        // right beginning; "012345678X and more" is as long but differs at the tenth byte, so
        // nobody is asked about it.
        const bool grew = c.now.size() > 10 && c.now.starts_with("0123456789");
        EXPECT_EQ(asked, grew && c.vouch != Vouch::nobody ? std::vector<std::string>{"Clips/A001.mov"}
                                                          : std::vector<std::string>{});
        // The numbers are the generation that recorded the earlier state, the size it recorded and
        // the size now: 1, 10 and 19 for the grown file.
        const auto since = std::vector<SealResult::NewVersion>{{"Clips/A001.mov", 1, 10, std::int64_t(c.now.size())}};
        if (c.newVersion) {
            EXPECT_EQ(second.newVersions, since);
            // All its hashes are original, also where the first seal was in md5: the earlier
            // digests describe other bytes and are not carried on as verified or failed.
            EXPECT_EQ(actions, (std::set<std::optional<std::string>>{"original"}));
            EXPECT_EQ(second.filesFailed, 0);
            EXPECT_EQ(second.failedCount, 0);
            EXPECT_EQ(second.filesSealed, 2);
        } else {
            EXPECT_TRUE(second.newVersions.empty());
            EXPECT_TRUE(actions.count("failed"));
            EXPECT_EQ(second.filesFailed, 1);
        }

        // The history holds the file to its newest version from then on.
        auto report = MHLVerifyEngine::verify(dir.path());
        ASSERT_EQ(report.scopes.size(), 1u);
        EXPECT_EQ(statuses(report.scopes[0]).at("Clips/A001.mov"), c.newVersion ? Status::verified : Status::failed);
        EXPECT_EQ(report.scopes[0].isClean(), c.newVersion);
        // No callback takes part here. The file has not changed since the second seal, so the
        // outcome rests on the version the history holds it to.
        const auto third = seal(dir.path(), F::xxh64, fixedEnvironment(24));
        EXPECT_EQ(third.filesFailed, c.newVersion ? 0 : 1);
        EXPECT_TRUE(third.newVersions.empty());

        // Back to its earlier bytes, it no longer is the version recorded last.
        if (c.newVersion) {
            // Ten bytes are fewer than the last version recorded, so the file has not grown, and a
            // callback that agrees to everything cannot make it acceptable.
            dir.write("Clips/A001.mov", "0123456789");
            SealOptions always;
            always.newVersion = [](const std::string&, const MHLHashValues&) { return true; };
            const auto fourth = seal(dir.path(), F::xxh64, fixedEnvironment(25), {}, {}, always);
            EXPECT_EQ(fourth.filesFailed, 1);
            EXPECT_EQ(statuses(MHLVerifyEngine::verify(dir.path()).scopes[0]).at("Clips/A001.mov"), Status::failed);
        }
    }
}

/// A file that grew again after its new version was recorded is held to
/// that version's bytes, not to the first ones.
TEST(MHLSealEngineTest, AFileThatGrewTwiceIsHeldToTheVersionRecordedLast) {
    test::TempDir dir;
    dir.write("A001.mov", "first");
    seal(dir.path(), F::xxh64, fixedEnvironment());
    SealOptions options;
    options.newVersion = [](const std::string&, const MHLHashValues&) { return true; };
    dir.write("A001.mov", "first, second");
    // "first" has 5 bytes and "first, second" has 13.
    EXPECT_EQ(seal(dir.path(), F::xxh64, fixedEnvironment(23), {}, {}, options).newVersions,
              (std::vector<SealResult::NewVersion>{{"A001.mov", 1, 5, 13}}));
    // It begins with the first version, not with the second.
    dir.write("A001.mov", "first, SECOND, third");
    // This seal completes as generation 3 with a failure for the file, which matters for the
    // reference expected below.
    const auto refused = seal(dir.path(), F::xxh64, fixedEnvironment(24), {}, {}, options);
    EXPECT_TRUE(refused.newVersions.empty());
    EXPECT_EQ(refused.filesFailed, 1);
    dir.write("A001.mov", "first, second, third");
    // Generation 3 recorded only a failure, so the file is still held to generation 2 and its 13
    // bytes. It now has 20 and begins with exactly those.
    EXPECT_EQ(seal(dir.path(), F::xxh64, fixedEnvironment(25), {}, {}, options).newVersions,
              (std::vector<SealResult::NewVersion>{{"A001.mov", 2, 13, 20}}));
    const auto report = MHLVerifyEngine::verify(dir.path());
    EXPECT_EQ(statuses(report.scopes[0]).at("A001.mov"), Status::verified);
}

} // namespace
} // namespace reelkit
