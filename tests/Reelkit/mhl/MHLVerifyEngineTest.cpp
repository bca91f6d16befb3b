#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"

#include "SealEnvironment.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <set>

namespace reelkit {
namespace {

using namespace MHLVerifyEngine;
using MHLVerifyEngine::FileStatus;
using F = MHLHashFormat;

using test::sealEnvironment;

MHLManifest manifest(std::int64_t sequence, std::string name) {
    MHLManifest m;
    m.sequence = sequence;
    m.fileName = std::move(name);
    return m;
}

TEST(MHLVerifyEngineTest, ChainIssuesAndTheirTexts) {
    struct Case {
        std::vector<std::int64_t> manifests;
        std::vector<std::int64_t> chain;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {{1, 2, 4}, {1, 2, 4}, {"G|3"}},
        {{2, 3}, {2, 3}, {"G|1"}},
        {{1, 3}, {1, 2, 3}, {"M|2|0002.mhl"}},           // a chain entry still counts as known
        {{1, 2}, {1}, {"U|0002.mhl"}},
        {{0, 1, 5}, {0, 1, 5}, {"Z|0|0000.mhl", "G|2,3,4"}},  // numbers below 1 open no gap
        {{}, {1000000}, {"M|1000000|1000000.mhl", "G|" + [] {
              std::string list;
              for (int i = 1; i < 1000000; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
              return list;
          }()}},
    };
    for (const auto& c : cases) {
        MHLHistory history;
        history.chainFileExists = true;
        for (const auto n : c.manifests) history.manifests.push_back(manifest(n, fmt::format("{:04}.mhl", n)));
        for (const auto n : c.chain) history.chain.push_back({n, fmt::format("{:04}.mhl", n), {}, {}});
        std::vector<std::string> ids;
        for (const auto& issue : chainIssues(history)) ids.push_back(issue.id());
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_EQ(ChainIssue::sequenceGap({4}).message(), "generation number 4 missing \u2014 the history is not contiguous");
    EXPECT_EQ(ChainIssue::sequenceGap({2, 7}).message(),
              "generation numbers 2, 7 missing \u2014 the history is not contiguous");
    // Runs of three or more in short: a forged chain may claim a million.
    EXPECT_EQ(ChainIssue::sequenceGap({1, 2, 4, 5, 6, 7, 9}).message(),
              "generation numbers 1, 2, 4\u20137, 9 missing \u2014 the history is not contiguous");
    EXPECT_EQ(ChainIssue::manifestMissing(3, "0003_A.mhl").message(),
              "generation 3 (0003_A.mhl) is listed in the chain but missing from the ascmhl folder \u2014 the "
              "history has been altered");
    EXPECT_EQ(ChainIssue::unsealedManifest("0002_A.mhl").message(), "0002_A.mhl is present but the chain file does not seal it");

    MHLHistory noChain;
    noChain.manifests.push_back(manifest(3, "0003.mhl"));
    EXPECT_TRUE(chainIssues(noChain).empty());
    EXPECT_EQ(chainStatus(noChain.manifests[0], noChain).kind, ChainStatus::Kind::noChainFile);
}

TEST(MHLVerifyEngineTest, SequenceNumbersAreBounded) {
    EXPECT_NO_THROW(MHLManifestParser::parseManifest("<hashlist version=\"2.0\"/>", "1000000_a.mhl"));
    const std::pair<std::string, std::string> manifests[] = {
        {"1000001_a.mhl", "1000001_a.mhl: generation number 1000001 is above the highest allowed, 1000000."},
        {"99999999999999999999_a.mhl", ""},
    };
    for (const auto& [name, message] : manifests) {
        try {
            MHLManifestParser::parseManifest("<hashlist version=\"2.0\"/>", name);
            ADD_FAILURE() << name;
        } catch (const MHLParseError& error) {
            if (!message.empty()) {
                EXPECT_EQ(error.what(), message);
            }
        }
    }
    for (const char* number : {"1000001", "+99999999999999999999999"}) {
        const auto chain = fmt::format("<ascmhldirectory><hashlist sequencenr=\"{}\"><path>a.mhl</path></hashlist>"
                                       "</ascmhldirectory>", number);
        try {
            MHLManifestParser::parseChain(chain, "ascmhl_chain.xml");
            ADD_FAILURE() << number;
        } catch (const MHLParseError& error) {
            EXPECT_EQ(error.kind(), MHLParseError::Kind::sequenceOutOfRange);
        }
    }
}

TEST(MHLVerifyEngineTest, ChainVerdictsFromTheManifestBytes) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    const auto sealed = MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    const auto md5 = MHLMultiHasher::hashFile(sealed.manifestURL, std::vector{F::md5}).at(F::md5);
    const auto xxh = MHLMultiHasher::hashFile(sealed.manifestURL, std::vector{F::xxh64}).at(F::xxh64);
    auto upper = xxh;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const auto name = sealed.manifestURL.filename().string();
    struct Case {
        std::string hashes;
        ChainStatus expected;
    };
    const Case cases[] = {
        {"<xxh64>" + upper + "</xxh64><md5>" + md5 + "</md5>", ChainStatus::verified({F::md5, F::xxh64})},
        {"<md5>" + md5 + "</md5><xxh64>0000000000000000</xxh64>",
         ChainStatus::failed(F::xxh64, "0000000000000000", xxh)},
        {"<note>no checksum</note>", ChainStatus::of(ChainStatus::Kind::unsupported)},
    };
    for (const auto& c : cases) {
        dir.write("ascmhl/ascmhl_chain.xml", "<ascmhldirectory><hashlist sequencenr=\"1\"><path>" + name + "</path>" +
                                                 c.hashes + "</hashlist></ascmhldirectory>");
        const auto report = verify(dir.path());
        EXPECT_EQ(report.scopes[0].generations[0].chainStatus, c.expected) << c.hashes;
        EXPECT_EQ(report.scopes[0].isClean(), c.expected.kind == ChainStatus::Kind::verified);
    }

    // A c4 id must match letter for letter.
    auto c4 = MHLMultiHasher::hashFile(sealed.manifestURL, std::vector{F::c4}).at(F::c4);
    c4[5] = c4[5] == '2' ? '3' : '2'; // a swap of two equal digits would change nothing
    dir.write("ascmhl/ascmhl_chain.xml", "<ascmhldirectory><hashlist sequencenr=\"1\"><path>" + name + "</path><c4>" +
                                             c4 + "</c4></hashlist></ascmhldirectory>");
    EXPECT_EQ(verify(dir.path()).scopes[0].generations[0].chainStatus.kind, ChainStatus::Kind::failed);
}

/// Hashes like the system, except for chosen files, which cannot be read.
MHLFileHashFunction failingFor(std::set<std::string> names, int* calls = nullptr) {
    return [names, calls](const std::filesystem::path& path, std::span<const MHLHashFormat> formats,
                          const std::function<void(std::size_t)>& handler) {
        if (calls) ++*calls;
        if (names.count(path.filename().string()))
            throw MHLMultiHasher::HasherError::unreadable(path, std::string("Input/output error"));
        return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, handler);
    };
}

TEST(MHLVerifyEngineTest, UnreadableFilesBecomeRowsNotAFailedRun) {
    test::TempDir dir;
    dir.write("Clips/a.mov", "alpha");
    dir.write("Clips/b.mov", "beta");
    dir.write("other.mov", "other");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    dir.write("Clips/new.mov", "added after the seal");

    int calls = 0;
    VerifyOptions options;
    options.hashFile = failingFor({"a.mov", "new.mov"}, &calls);
    const auto report = verify(dir.path(), {}, {}, options);
    ASSERT_EQ(report.scopes.size(), 1u);
    const auto& scope = report.scopes[0];
    std::map<std::string, FileStatus> files;
    for (const auto& file : scope.files) files[file.relativePath] = file.status;
    EXPECT_EQ(files.at("Clips/a.mov"), FileStatus::unreadable("Could not read a.mov: Input/output error"));
    EXPECT_EQ(files.at("Clips/new.mov"), FileStatus::unreadable("Could not read new.mov: Input/output error"));
    EXPECT_EQ(files.at("Clips/b.mov").kind, FileStatus::Kind::verified);
    EXPECT_FALSE(scope.isClean());

    // The folders above the unreadable files cannot match; "other" is fine.
    std::map<std::string, bool> intact;
    for (const auto& directory : scope.directories)
        intact[directory.id()] = std::all_of(directory.checks.begin(), directory.checks.end(),
                                             [](const auto& check) { return check.matches(); });
    EXPECT_EQ(intact, (std::map<std::string, bool>{{"(root)", false}, {"Clips", false}}));
    EXPECT_EQ(scope.directoryMismatchCount(), 2);
    // Each file is read once: a.mov is not tried again in the directory phase.
    EXPECT_EQ(calls, 1 /*manifest*/ + 4);
}

TEST(MHLVerifyEngineTest, EntriesThatCannotBeLookedAtAreNamedNotPassedOver) {
    test::TempDir dir;
    dir.write("a.mov", "alpha");
    dir.write("Sub/c.mov", "gamma");
    dir.write("keep.mov", "kept");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    dir.write("new.mov", "added after the seal");

    test::FailingFileSystem fs;
    fs.unstatable = {dir / "a.mov", dir / "new.mov"};
    fs.unlistable = {dir / "Sub"};
    VerifyOptions options;
    options.fileSystem = &fs;
    const auto scope = verify(dir.path(), {}, {}, options).scopes.at(0);
    std::map<std::string, FileStatus> files;
    for (const auto& file : scope.files)
        files[file.relativePath] = file.status;
    const auto io = std::make_error_code(std::errc::io_error).message();
    const auto denied = std::make_error_code(std::errc::permission_denied).message();
    EXPECT_EQ(files.at("a.mov"), FileStatus::unreadable("its properties could not be read: " + io));
    EXPECT_EQ(files.at("new.mov"),
              FileStatus::unreadable("its properties could not be read: " + io));
    EXPECT_EQ(files.at("Sub"),
              FileStatus::unreadable("this folder could not be listed: " + denied));
    EXPECT_EQ(files.at("Sub/c.mov"),
              FileStatus::unreadable("its folder Sub could not be listed: " + denied));
    EXPECT_EQ(files.at("keep.mov").kind, FileStatus::Kind::verified);
    EXPECT_EQ(scope.missingCount(), 0);
    EXPECT_FALSE(scope.isClean());
}

// A listing that tells each entry's kind lets the walk ask nothing of the
// files; a file that is read shows its state by being read (a.mov reads
// well and gets the size read), one that is not read must still be looked
// at, and named when it cannot be.
TEST(MHLVerifyEngineTest, FilesTheWalkDidNotLookAtAreLookedAtWhenNotRead) {
    test::TempDir dir;
    dir.write("a.mov", "alpha");
    dir.write("Sub/c.mov", "gamma");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    dir.write("new.mov", "added after the seal");
    dir.write("later.mov", "also new");

    test::FailingFileSystem fs;
    fs.listsKinds = true;
    fs.unstatable = {dir / "a.mov", dir / "new.mov"};
    fs.unlistable = {dir / "Sub"};
    VerifyOptions options;
    options.fileSystem = &fs;
    const auto scope = verify(dir.path(), {}, {}, options).scopes.at(0);
    std::map<std::string, FileResult> files;
    for (const auto& file : scope.files)
        files[file.relativePath] = file;
    const auto io = std::make_error_code(std::errc::io_error).message();
    const auto denied = std::make_error_code(std::errc::permission_denied).message();
    EXPECT_EQ(files.at("a.mov").status.kind, FileStatus::Kind::verified);
    EXPECT_EQ(files.at("a.mov").size, 5);
    EXPECT_EQ(files.at("new.mov").status,
              FileStatus::unreadable("its properties could not be read: " + io));
    EXPECT_EQ(files.at("later.mov").status.kind, FileStatus::Kind::newFile);
    EXPECT_EQ(files.at("later.mov").size, 8);
    EXPECT_EQ(files.at("Sub").status,
              FileStatus::unreadable("this folder could not be listed: " + denied));
    EXPECT_EQ(files.at("Sub/c.mov").status,
              FileStatus::unreadable("its folder Sub could not be listed: " + denied));
    EXPECT_FALSE(scope.isClean());
}

TEST(MHLVerifyEngineTest, FoldersCompareWithTheirNewestSeal) {
    test::TempDir dir;
    dir.write("Clips/a.mov", "alpha");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    dir.write("Clips/b.mov", "beta, offloaded later");
    // Before the second seal the grown folder matches as it was sealed, and
    // the clip is new; once sealed, the clip is the folder's.
    const auto grown = verify(dir.path()).scopes.at(0);
    EXPECT_EQ(grown.directoryMismatchCount(), 0);
    EXPECT_EQ(grown.newCount(), 1);
    EXPECT_TRUE(grown.isClean());

    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment(1));
    const auto resealed = verify(dir.path()).scopes.at(0);
    EXPECT_EQ(resealed.directoryMismatchCount(), 0);
    EXPECT_TRUE(resealed.isClean());

    // A later change is still caught against the newest seal.
    dir.write("Clips/b.mov", "beta, rewritten");
    EXPECT_FALSE(verify(dir.path()).scopes.at(0).isClean());
}

TEST(MHLVerifyEngineTest, AFileRewrittenWhileTheVerificationRunsIsJudgedAsItIsInItsTurn) {
    // Files may be read as soon as the history names them, long before
    // their turn: a caller's progress function that writes to them must
    // still see their rows judge them as they are then.
    test::TempDir dir;
    constexpr int files = 300;
    for (int i = 0; i < files; ++i) dir.write(fmt::format("CLIPS/F{:03}.bin", i), fmt::format("clip {:03}", i));
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    for (const int rewritten : {0, 150, files - 1}) {
        SCOPED_TRACE(rewritten);
        const auto target = fmt::format("CLIPS/F{:03}.bin", rewritten);
        const auto original = fmt::format("clip {:03}", rewritten);
        bool written = false;
        const auto report = verify(dir.path(), {}, [&](const Progress& progress) {
            if (written || progress.currentFile != target) return;
            dir.write(target, "CLIP " + original.substr(5));  // same size, other bytes
            written = true;
        });
        ASSERT_TRUE(written);
        const auto& scope = report.scopes.at(0);
        EXPECT_EQ(scope.failedCount(), 1);
        EXPECT_EQ(scope.verifiedCount(), files - 1);
        for (const auto& row : scope.files)
            if (row.relativePath == target) EXPECT_EQ(row.status.kind, FileStatus::Kind::failed);
        dir.write(target, original);
    }
}

TEST(MHLVerifyEngineTest, ACancelledScopeIsNeverClean) {
    test::TempDir dir;
    dir.write("a.mov", "a");
    dir.write("b.mov", "b");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());

    std::stop_source stop;
    std::vector<Progress> records;
    const auto report = verify(dir.path(), stop.get_token(), [&](const Progress& progress) {
        records.push_back(progress);
        if (progress.currentFile == "b.mov") stop.request_stop();
    });
    ASSERT_EQ(report.scopes.size(), 1u);
    EXPECT_TRUE(report.wasCancelled);
    EXPECT_TRUE(report.scopes[0].wasCancelled);
    EXPECT_FALSE(report.scopes[0].isClean());
    // Every file it reached verified, yet the verdict is not clean.
    EXPECT_EQ(report.scopes[0].failedCount() + report.scopes[0].missingCount(), 0);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].filesDone, 0);
    EXPECT_EQ(records[0].filesTotal, 2);
    EXPECT_EQ(records[1].bytesDone, 1);
    EXPECT_EQ(records[1].bytesTotal, 2);

    std::stop_source before;
    before.request_stop();
    const auto none = verify(dir.path(), before.get_token());
    EXPECT_TRUE(none.scopes.empty());
    EXPECT_TRUE(none.wasCancelled);

    const auto full = verify(dir.path());
    EXPECT_FALSE(full.wasCancelled);
    EXPECT_TRUE(full.scopes[0].isClean());
}

// Files read ahead on several threads must give the report, and the
// progress, that reading them one after the other gives: every kind of
// row, in path order, also when a cancel cuts the run short, and whether or
// not each file is looked at again in its turn. More files than the
// readers may hold at once, in several folders.
TEST(MHLVerifyEngineTest, AVerificationStoppedWhileFilesAreReadAheadEndsCleanly) {
    // A stop leaves readers at files ahead while the verification gives
    // back what it holds; whatever point it comes at, the run ends as
    // stopped, never clean, and with no file called failed.
    test::TempDir dir;
    for (int folder = 0; folder < 20; ++folder)
        for (int file = 0; file < 100; ++file)
            dir.write(fmt::format("D{:02}/F{:03}.bin", folder, file), std::string(2000, static_cast<char>('a' + file % 26)));
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    for (const int stopAfter : {1, 5, 40, 300, 1500}) {
        std::stop_source stop;
        const auto report = verify(dir.path(), stop.get_token(), [&](const Progress& progress) {
            if (progress.filesDone >= stopAfter) stop.request_stop();
        });
        EXPECT_TRUE(report.wasCancelled) << stopAfter;
        ASSERT_EQ(report.scopes.size(), 1u);
        EXPECT_FALSE(report.scopes[0].isClean()) << stopAfter;
        EXPECT_EQ(report.scopes[0].failedCount(), 0) << stopAfter;
    }
}

TEST(MHLVerifyEngineTest, ReadingAheadChangesNothingInTheReport) {
    test::TempDir dir;
    for (int i = 0; i < 150; ++i)
        dir.write(fmt::format("F{}/clip{:03}.mov", i % 3, i), fmt::format("content {}", i));
    dir.write("F0/empty.mov", "");
    dir.write("F1/gone.mov", "removed after the seal");
    MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());
    std::filesystem::remove(dir / "F1/gone.mov");
    dir.write("F2/clip002.mov", "changed after the seal");
    dir.write("F2/new.mov", "added after the seal");

    struct Run {
        Report report;
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> progress;
    };
    auto run = [&](bool threadSafe, const std::string& stopAt, bool progressLeavesFilesAlone = false) {
        VerifyOptions options;
        options.hashFile = failingFor({"clip004.mov", "clip100.mov"});
        options.hashFileIsThreadSafe = threadSafe;
        options.progressLeavesFilesAlone = progressLeavesFilesAlone;
        std::stop_source stop;
        Run result;
        result.report = verify(
            dir.path(), stop.get_token(),
            [&](const Progress& progress) {
                result.progress.emplace_back(progress.currentFile, progress.filesDone, progress.bytesDone);
                if (progress.currentFile == stopAt) stop.request_stop();
            },
            options);
        return result;
    };
    const std::pair<std::string, FileStatus::Kind> stops[] = {{"", FileStatus::Kind::verified},
                                                              {"F1/clip100.mov", FileStatus::Kind::unreadable},
                                                              {"F0/clip000.mov", FileStatus::Kind::verified}};
    for (const auto& [stopAt, lastKind] : stops) {
        SCOPED_TRACE(stopAt);
        const auto oneThread = run(false, stopAt);
        const auto readers = run(true, stopAt);
        const auto readersTrusted = run(true, stopAt, true);
        ASSERT_EQ(readers.report.scopes.size(), 1u);
        EXPECT_EQ(readers.report.scopes, oneThread.report.scopes);
        EXPECT_EQ(readers.progress, oneThread.progress);
        EXPECT_EQ(readersTrusted.report.scopes, oneThread.report.scopes);
        EXPECT_EQ(readersTrusted.progress, oneThread.progress);
        EXPECT_EQ(readers.report.wasCancelled, !stopAt.empty());
        const auto& scope = readers.report.scopes[0];
        if (stopAt.empty()) {
            EXPECT_EQ(scope.files.size(), 153u);
            EXPECT_EQ(scope.verifiedCount(), 148);
            EXPECT_EQ(scope.failedCount(), 1);
            EXPECT_EQ(scope.unreadableCount(), 2);
            EXPECT_EQ(scope.missingCount(), 1);
            EXPECT_EQ(scope.newCount(), 1);
        } else {
            // The path the cancel came at is judged in full, none after it.
            ASSERT_FALSE(scope.files.empty());
            EXPECT_EQ(scope.files.back().relativePath, stopAt);
            EXPECT_EQ(scope.files.back().status.kind, lastKind);
        }
    }
}

// Files are read ahead of the walk: one it does not list, behind a linked
// folder, is missing and never read, however large.
TEST(MHLVerifyEngineTest, FilesBehindALinkedFolderAreNotReadAhead) {
    test::TempDir dir;
    dir.write("card/Clips/a.mov", "alpha");
    dir.write("card/keep.mov", "kept");
    MHLSealEngine::seal(dir / "card", F::xxh64, sealEnvironment());
    std::filesystem::rename(dir / "card/Clips", dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "card/Clips");

    std::mutex mutex;
    std::vector<std::string> read;
    VerifyOptions options;
    options.hashFileIsThreadSafe = true;
    options.hashFile = [&](const std::filesystem::path& path, std::span<const MHLHashFormat> formats,
                           const std::function<void(std::size_t)>& handler) {
        {
            std::lock_guard lock(mutex);
            read.push_back(path.lexically_relative(dir / "card").string());
        }
        return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, handler);
    };
    const auto scope = verify(dir / "card", {}, {}, options).scopes.at(0);
    std::map<std::string, FileStatus::Kind> kinds;
    for (const auto& file : scope.files) kinds[file.relativePath] = file.status.kind;
    EXPECT_EQ(kinds, (std::map<std::string, FileStatus::Kind>{{"Clips/a.mov", FileStatus::Kind::missing},
                                                               {"keep.mov", FileStatus::Kind::verified}}));
    EXPECT_EQ(std::count(read.begin(), read.end(), "Clips/a.mov"), 0);
}

// The scopes' walks take the listings the search for histories made: a
// report must read as it does when every walk lists the folders itself.
TEST(MHLVerifyEngineTest, ListingsOfTheSearchChangeNothingInTheReport) {
    struct Case {
        std::string label;
        std::function<void(test::TempDir&)> make;
    };
    const Case cases[] = {
        {"nested history, ignored names, changes",
         [](test::TempDir& dir) {
             dir.write("Clips/a.mov", "a");
             dir.write("Clips/b.mov", "b");
             dir.write("Sound/Take/s.wav", "s");
             dir.write("Inner/i.mov", "i");
             MHLSealEngine::seal(dir / "Inner", F::xxh64, sealEnvironment());
             MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment(1));
             dir.write("Clips/.DS_Store", "finder");
             dir.write(".DS_Store", "finder");
             dir.write("Clips/b.mov", "changed");
             dir.write("Sound/new.wav", "new");
             dir.write("Inner/late.mov", "new in the nested scope");
             std::filesystem::remove(dir / "Sound/Take/s.wav");
             std::filesystem::create_directory(dir / "Empty");
         }},
        {"links to a folder and a file, and a dangling one",
         [](test::TempDir& dir) {
             dir.write("card/Clips/a.mov", "a");
             dir.write("card/keep.mov", "kept");
             dir.write("other/o.mov", "o");
             MHLSealEngine::seal(dir / "card", F::xxh64, sealEnvironment());
             std::filesystem::rename(dir / "card/Clips", dir / "elsewhere");
             std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "card/Clips");
             std::filesystem::create_symlink(dir / "other/o.mov", dir / "card/linked.mov");
             std::filesystem::create_symlink(dir / "nowhere", dir / "card/dangling.mov");
         }},
        {"legacy manifests beside an unsealed folder",
         [](test::TempDir& dir) {
             dir.write("AB/z.mov", "z");
             const auto md5 = MHLMultiHasher::hashFile(dir / "AB/z.mov", std::vector{F::md5}).at(F::md5);
             dir.write("AB/old.mhl",
                       "<hashlist version=\"1.1\"><hash><file>z.mov</file><md5>" + md5 + "</md5></hash></hashlist>");
             dir.write("AB/late.mov", "not in the legacy manifest");
             dir.write("loose.mov", "nothing vouches for it");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        c.make(dir);
        const auto root = c.label.rfind("links", 0) == 0 ? dir / "card" : dir.path();
        test::FailingFileSystem listedAgain;
        listedAgain.listsKinds = true;
        VerifyOptions separate;
        separate.fileSystem = &listedAgain;
        const auto shared = verify(root);
        const auto own = verify(root, {}, {}, separate);
        ASSERT_FALSE(shared.scopes.empty());
        EXPECT_EQ(shared.scopes, own.scopes);
    }
}

// The folders are hashed from what the file phase read, found by path
// whatever order the walk of the folders comes to them in: no file is read
// twice, and names whose bytes order them apart from their folders' walk
// change nothing.
TEST(MHLVerifyEngineTest, FoldersAreHashedFromWhatTheFilesGaveInAnyOrderOfNames) {
    const std::vector<std::string> nameSets[] = {
        {"A/f.mov", "A.x/g.mov", "A-b/h.mov", "A/B/i.mov", "A/B.mov", "AB/j.mov"},
        {"\u00c9/i.mov", "e/j.mov", "Z/k.mov", "\u00e9.mov", "E/\u00e9/l.mov", "E/m.mov"},
    };
    for (const auto& names : nameSets) {
        SCOPED_TRACE(names.front());
        test::TempDir dir;
        for (const auto& name : names) dir.write(name, "content of " + name);
        MHLSealEngine::seal(dir.path(), F::xxh64, sealEnvironment());

        std::mutex mutex;
        std::map<std::string, int> reads;
        VerifyOptions options;
        options.hashFileIsThreadSafe = true;
        options.hashFile = [&](const std::filesystem::path& path, std::span<const MHLHashFormat> formats,
                               const std::function<void(std::size_t)>& handler) {
            // The history's own files are read for its chain.
            if (const auto relative = path.lexically_relative(dir.path()).string(); relative.rfind("ascmhl/", 0) != 0) {
                std::lock_guard lock(mutex);
                ++reads[relative];
            }
            return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, handler);
        };
        const auto scope = verify(dir.path(), {}, {}, options).scopes.at(0);
        EXPECT_TRUE(scope.isClean());
        EXPECT_FALSE(scope.directories.empty());
        std::map<std::string, int> once;
        for (const auto& name : names) once[name] = 1;
        EXPECT_EQ(reads, once);
    }
}

TEST(MHLVerifyEngineTest, NestedAndLegacyScopes) {
    test::TempDir dir;
    dir.write("A/x.mov", "x");
    dir.write("A/B/y.mov", "y");
    dir.write("AB/z.mov", "z");
    MHLSealEngine::seal(dir / "A/B", F::md5, sealEnvironment());
    MHLSealEngine::seal(dir / "A", F::xxh64, sealEnvironment(1));
    const auto md5 = MHLMultiHasher::hashFile(dir / "AB/z.mov", std::vector{F::md5}).at(F::md5);
    dir.write("AB/old.mhl", "<hashlist version=\"1.1\"><hash><file>z.mov</file><md5>" + md5 + "</md5></hash></hashlist>");
    dir.write("AB/late.mov", "not in the legacy manifest");

    const auto report = verify(dir.path());
    ASSERT_EQ(report.scopes.size(), 3u);
    EXPECT_EQ(report.scopes[0].scopeURL, dir / "A");
    EXPECT_EQ(report.scopes[0].nestedScopes, (std::vector<std::string>{"B"}));
    // A nested scope's files are its own: the outer seal references its
    // history instead of listing them, and the outer walk leaves them out.
    std::vector<std::string> outer;
    for (const auto& file : report.scopes[0].files) outer.push_back(file.relativePath);
    EXPECT_EQ(outer, (std::vector<std::string>{"x.mov"}));
    EXPECT_TRUE(report.scopes[0].isClean());
    EXPECT_TRUE(report.scopes[1].isClean());
    EXPECT_EQ(report.scopes[2].scopeURL, dir / "AB");
    EXPECT_TRUE(report.scopes[2].formatVersion.isLegacy());
    EXPECT_TRUE(report.scopes[2].isClean());  // no chain, new file only
    EXPECT_EQ(report.scopes[2].newCount(), 1);
    EXPECT_TRUE(report.scopes[2].nestedScopes.empty());
}

TEST(MHLVerifyEngineTest, ReferencesToNestedHistoriesAreChecked) {
    // A is sealed after its nested B: A's generation references B's newest
    // manifest by its C4 id.
    auto build = [](const test::TempDir& dir) {
        dir.write("A/x.mov", "x");
        dir.write("A/B/y.mov", "y");
        MHLSealEngine::seal(dir / "A/B", F::xxh64, sealEnvironment());
        MHLSealEngine::seal(dir / "A", F::xxh64, sealEnvironment(1));
        const auto histories = discoverHistories(dir / "A");
        return histories.at(0).manifests.at(0).references.at(0).path;
    };
    auto outerIssues = [](const std::filesystem::path& root) {
        std::vector<std::string> messages;
        const auto report = verify(root);
        for (const auto& issue : report.scopes.at(0).chainIssues) messages.push_back(issue.message());
        return messages;
    };
    {
        SCOPED_TRACE("intact");
        test::TempDir dir;
        build(dir);
        EXPECT_TRUE(outerIssues(dir / "A").empty());
    }
    {
        // Nothing of B is damaged, but its history is gone: A is not clean.
        SCOPED_TRACE("nested history folder removed");
        test::TempDir dir;
        const auto referenced = build(dir);
        std::filesystem::remove_all(dir / "A/B/ascmhl");
        const auto report = verify(dir / "A");
        ASSERT_EQ(report.scopes.size(), 1u);
        EXPECT_FALSE(report.scopes[0].isClean());
        ASSERT_EQ(report.scopes[0].chainIssues.size(), 1u);
        const auto& issue = report.scopes[0].chainIssues[0];
        EXPECT_EQ(issue.kind, ChainIssue::Kind::referenceMissing);
        EXPECT_EQ(issue.id(), "X|1|" + referenced);
        EXPECT_EQ(issue.message(), "generation 1 references " + referenced +
                                       ", which is missing \u2014 a nested history has been removed or altered");
    }
    {
        // B's manifest rewritten along with its chain: B passes its own
        // check, A's reference does not.
        SCOPED_TRACE("nested manifest replaced");
        test::TempDir dir;
        const auto referenced = build(dir);
        const auto manifest = dir / "A" / referenced;
        std::ofstream(manifest, std::ios::app) << "<!-- rewritten -->\n";
        const auto chain = dir / "A/B/ascmhl/ascmhl_chain.xml";
        auto text = test::readText(chain);
        const auto at = text.find("<c4>", text.find(manifest.filename().string())) + 4;
        text.replace(at, text.find('<', at) - at,
                     MHLMultiHasher::hashFile(manifest, std::vector{F::c4}).at(F::c4));
        std::ofstream(chain, std::ios::trunc) << text;
        const auto report = verify(dir / "A");
        ASSERT_EQ(report.scopes.size(), 2u);
        EXPECT_TRUE(report.scopes[1].isClean());
        EXPECT_EQ(outerIssues(dir / "A"),
                  std::vector<std::string>{"generation 1 references " + referenced +
                                           ", which does not match the C4 id recorded for it \u2014 a nested "
                                           "history has been altered"});
    }
    {
        // A reference that leaves the scope names nothing inside it.
        SCOPED_TRACE("reference outside the scope");
        MHLHistory history;
        history.scopeURL = "/nonexistent/A";
        history.manifests.push_back(manifest(1, "0001_A.mhl"));
        history.manifests[0].references.push_back({"../B/ascmhl/0001_B.mhl", ""});
        const auto issues = referenceIssues(history);
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].kind, ChainIssue::Kind::referenceMissing);
    }
}

} // namespace
} // namespace reelkit
