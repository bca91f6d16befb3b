#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FailingFileSystem.h"
#include "support/TempDir.h"
#include "file_tools/file_comparator/FileComparatorEngine.h"

using namespace reelkit;
using Engine = FileComparatorEngine;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> sortedKeys(const Engine::Scan& scan) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : scan) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

void setModTime(const fs::path& path, long seconds, long microseconds) {
    timeval times[2] = {{seconds, microseconds}, {seconds, microseconds}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

Engine::ScanOptions allRead() {
    Engine::ScanOptions options;
    options.readSize = options.readModDate = options.readCreationDate = true;
    return options;
}

} // namespace

TEST(FileComparatorScan, RecordsFoldersAndFilesAndLeavesOutTheSystemClutter) {
    TempDir dir;
    dir.write("A001/CLIPS/C001.mov", "12345");
    dir.write(".hidden/inside.txt", "x");
    dir.write(".dot", "x");
    dir.write(".DS_Store", "x");
    dir.write("_gsdata_/state.xml", "x");
    dir.write("A001/_gsdata_", "x");
    dir.write("A001/A001.MHL", "x");
    dir.makeDir("X.mhl");
    fs::create_symlink("A001", dir / "link");
    fs::create_symlink("A001/CLIPS/C001.mov", dir / "filelink");

    Engine::ScanOptions visible;
    std::vector<std::string> reports;
    auto scan = Engine::scanDrive(dir.path(), visible, [&](const std::string& m) { reports.push_back(m); });
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(sortedKeys(scan), (std::vector<std::string>{".dot", ".hidden/", ".hidden/inside.txt", "A001/",
                                                          "A001/A001.MHL", "A001/CLIPS/", "A001/CLIPS/C001.mov",
                                                          "X.mhl/"}));
    // Without read options a file carries only its type.
    EXPECT_EQ(scan.at("A001/CLIPS/C001.mov"), (Engine::FileAttributes{Engine::EntryType::file, {}, {}, {}}));
    EXPECT_EQ(scan.at("A001/").type, Engine::EntryType::directory);

    Engine::ScanOptions skipping = allRead();
    skipping.skipHidden = skipping.skipMhl = true;
    scan = Engine::scanDrive(dir.path(), skipping);
    EXPECT_EQ(sortedKeys(scan),
              (std::vector<std::string>{"A001/", "A001/CLIPS/", "A001/CLIPS/C001.mov", "X.mhl/"}));
    EXPECT_EQ(scan.at("A001/CLIPS/C001.mov").size, 5);
    EXPECT_EQ(scan.at("A001/").size, std::nullopt);
}

TEST(FileComparatorScan, ReadsTimesWithTheirFraction) {
    TempDir dir;
    auto file = dir.write("a.mov", "x");
    setModTime(file, 1700000000, 250000);
    auto scan = Engine::scanDrive(dir.path(), allRead());
    ASSERT_TRUE(scan.at("a.mov").modDate);
    EXPECT_DOUBLE_EQ(*scan.at("a.mov").modDate, 1700000000.25);
    // Agrees with the birth time the system reports, or is absent where none is kept.
    struct statx info {};
    ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &info), 0);
    if (info.stx_mask & STATX_BTIME)
        EXPECT_DOUBLE_EQ(*scan.at("a.mov").creationDate, info.stx_btime.tv_sec + info.stx_btime.tv_nsec / 1e9);
    else
        EXPECT_FALSE(scan.at("a.mov").creationDate);
}

TEST(FileComparatorScan, ReportsProblemsAndScansTheRest) {
    TempDir dir;
    dir.write("bad/inside.mov", "x");
    dir.write("good/clip.mov", "x");
    dir.write("good/broken.mov", "x");
    test::FailingFileSystem failing;
    failing.unlistable.insert(dir / "bad");
    failing.unstatable.insert(dir / "good/broken.mov");
    std::vector<std::string> reports;
    auto scan = Engine::scanDrive(dir.path(), {}, [&](const std::string& m) { reports.push_back(m); }, {}, failing);
    EXPECT_EQ(sortedKeys(scan), (std::vector<std::string>{"bad/", "good/", "good/clip.mov"}));
    ASSERT_EQ(reports.size(), 2u);
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports[0], "Enumerator error at " + (dir / "bad").string() + ": Permission denied");
    EXPECT_EQ(reports[1], "Failed to read attributes for " + (dir / "good/broken.mov").string() +
                              ": Input/output error");

    reports.clear();
    EXPECT_TRUE(Engine::scanDrive(dir / "absent", {}, [&](const std::string& m) { reports.push_back(m); }).empty());
    EXPECT_EQ(reports, (std::vector<std::string>{"Path does not exist: " + (dir / "absent").string()}));

    std::stop_source stopped;
    stopped.request_stop();
    reports.clear();
    EXPECT_TRUE(Engine::scanDrive(dir.path(), {}, [&](const std::string& m) { reports.push_back(m); },
                                  stopped.get_token())
                    .empty());
    EXPECT_EQ(reports, (std::vector<std::string>{"Scan cancelled: " + dir.path().string()}));

    TempDir empty;
    reports.clear();
    EXPECT_TRUE(Engine::scanDrive(empty.path(), {}, [&](const std::string& m) { reports.push_back(m); }).empty());
    EXPECT_TRUE(reports.empty());
}

TEST(FileComparatorScan, SkipListParsing) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::vector<std::string>> endings;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {" .MOV, .r3d,mov,,.tar.gz", std::vector<std::string>{".mov", ".r3d"}},
        {" , ,\t", std::nullopt},
        {"", std::nullopt},
        {".jpg", std::vector<std::string>{".jpg"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Engine::parseExtensions(c.text), c.endings) << c.text.value_or("<none>");

    TempDir dir;
    dir.write("C001.MOV", "x");
    dir.write(".mov", "x");
    dir.write("keep.wav", "x");
    Engine::ScanOptions options;
    options.skipExtensions = " .MOV, .r3d,mov,,.tar.gz";
    EXPECT_EQ(sortedKeys(Engine::scanDrive(dir.path(), options)), (std::vector<std::string>{"keep.wav"}));
}

TEST(FileComparatorScan, DecomposedAndComposedNamesShareOneKey) {
    TempDir composed, decomposed;
    composed.write("Caf\xC3\xA9/a.mov", "x");
    decomposed.write("Cafe\xCC\x81/a.mov", "x");
    Engine::Scans scans{{composed.path().string(), Engine::scanDrive(composed.path(), {})},
                        {decomposed.path().string(), Engine::scanDrive(decomposed.path(), {})}};
    EXPECT_EQ(sortedKeys(scans.begin()->second), sortedKeys(scans.rbegin()->second));
    EXPECT_TRUE(Engine::compare(scans, composed.path().string(), {}).empty());
}

namespace {

Engine::FileAttributes file(std::optional<std::int64_t> size, std::optional<double> mod = {},
                            std::optional<double> creation = {}) {
    return {Engine::EntryType::file, size, mod, creation};
}
const Engine::FileAttributes folder{Engine::EntryType::directory, {}, {}, {}};

} // namespace

TEST(FileComparatorCompare, AgainstAReference) {
    Engine::Scans scans{
        {"/Volumes/REF", {{"A/", folder}, {"A/b.mov", file(1024, 10.0, 5.0)}, {"NAME/", folder},
                          {"gone.mov", file(1)}, {"same.mov", file(7, 1.0, 2.0)}, {"T", file(1)},
                          {"only_ref_size.mov", file(1024)}}},
        {"/Volumes/B002", {{"A/", folder}, {"A/b.mov", file(1000, 10.5, 6.0)}, {"NAME", file(3)},
                           {"extra/", folder}, {"same.mov", file(7, 1.0, 2.0)}, {"T/", folder},
                           {"only_ref_size.mov", file(std::nullopt)}}},
        {"/Volumes/B003", {{"A/", folder}, {"A/b.mov", file(1024, 10.0, 5.0)}, {"NAME/", folder},
                           {"gone.mov", file(1)}, {"same.mov", file(7, 1.0, 2.0)}, {"T", file(1)},
                           {"only_ref_size.mov", file(1024)}}},
    };
    Engine::CompareOptions all{true, true, true};
    auto result = Engine::compare(scans, std::string("/Volumes/REF"), all);
    EXPECT_EQ(result.size(), 1u);  // neither the reference nor the matching drive
    EXPECT_EQ(result["/Volumes/B002"],
              (std::vector<std::string>{
                  "Size mismatch: A/b.mov (Ref: 1024, B002: 1000)",
                  "Mod date mismatch: A/b.mov",
                  "Creation date mismatch: A/b.mov",
                  "Extra item (not on reference): NAME",
                  "Missing item (exists on ref): NAME/",
                  "Missing item (exists on ref): T",
                  "Extra item (not on reference): T/",
                  "Extra item (not on reference): extra/",
                  "Missing item (exists on ref): gone.mov",
                  "Size mismatch: only_ref_size.mov (Ref: 1024, B002: N/A)",
              }));

    // Only the checks asked for are made.
    result = Engine::compare(scans, std::string("/Volumes/REF"), {false, true, false});
    EXPECT_EQ(std::count(result["/Volumes/B002"].begin(), result["/Volumes/B002"].end(),
                         "Mod date mismatch: A/b.mov"), 1);
    EXPECT_EQ(std::count_if(result["/Volumes/B002"].begin(), result["/Volumes/B002"].end(),
                            [](const std::string& m) { return m.rfind("Size", 0) == 0; }), 0);

    // A reference absent from the scans makes everything extra.
    result = Engine::compare({{"/x/B", {{"a", file(1)}}}}, std::string("/x/R"), all);
    EXPECT_EQ(result["/x/B"], (std::vector<std::string>{"Extra item (not on reference): a"}));
}

TEST(FileComparatorCompare, TypeMismatchAndOrder) {
    Engine::Scans scans{{"/d/R", {{"x", file(1)}, {"B", file(1)}, {"a", file(1)}, {"A.txt", file(1)}, {"A/", folder}}},
                        {"/d/D", {}}};
    scans["/d/D"]["x"] = folder;  // same key cannot hold a folder; build one by hand
    auto result = Engine::compare(scans, std::string("/d/R"), {true, true, true});
    EXPECT_EQ(result["/d/D"], (std::vector<std::string>{
                                  "Missing item (exists on ref): A.txt",
                                  "Missing item (exists on ref): A/",
                                  "Missing item (exists on ref): B",
                                  "Missing item (exists on ref): a",
                                  "Type mismatch: x (Ref: file, D: directory)",
                              }));
}

TEST(FileComparatorCompare, WithoutAReference) {
    Engine::Scans one{{"/d/A", {{"a", file(1)}}}};
    EXPECT_TRUE(Engine::compare(one, std::nullopt, {}).empty());

    Engine::Scans scans{{"/d/A", {{"a", file(1)}, {"both", file(1)}}},
                        {"/d/B", {{"b", file(1)}, {"both", file(2)}}},
                        {"/d/C", {{"a", file(1)}, {"b", file(1)}, {"both", file(1)}}}};
    auto result = Engine::compare(scans, std::nullopt, {true, true, true});
    EXPECT_EQ(result["/d/A"], (std::vector<std::string>{"Missing item (exists on other drives): b"}));
    EXPECT_EQ(result["/d/B"], (std::vector<std::string>{"Missing item (exists on other drives): a"}));
    EXPECT_FALSE(result.count("/d/C"));

    scans.erase("/d/C");
    result = Engine::compare(scans, std::nullopt, {});
    EXPECT_EQ(result["/d/A"], (std::vector<std::string>{"Unique item (not on other listed drives): a",
                                                         "Missing item (exists on other drives): b"}));
    EXPECT_EQ(result["/d/B"], (std::vector<std::string>{"Missing item (exists on other drives): a",
                                                         "Unique item (not on other listed drives): b"}));
}
