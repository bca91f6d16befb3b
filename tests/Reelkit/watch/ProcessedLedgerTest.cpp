#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/TempDir.h"
#include "platform/CanonicalText.h"
#include "watch/ProcessedLedger.h"

namespace reelkit {
namespace {

using Record = ProcessedLedger::Record;
using test::readText;
using test::TempDir;

using test::namesIn;

TEST(ProcessedLedgerTest, FileNameIsTheStartOfTheFolderPathsSha256) {
    // SHA-256("/media/x") = abd8ffafa903f77b... (sha256sum).
    EXPECT_EQ(ProcessedLedger::ledgerURL("/data/Reelkit", "/media/x", "Sync/Slot2"),
              "/data/Reelkit/Sync/Slot2/ledger-" + std::string("abd8ffafa903f77b") + ".json");
    EXPECT_NE(ProcessedLedger::ledgerURL("/d", "/media/x", "DivodAzeri"),
              ProcessedLedger::ledgerURL("/d", "/media/x/", "DivodAzeri"));
}

TEST(ProcessedLedgerTest, RecordsAreTheSameFileOnlyWhileNameSizeAndTimeAreUnchanged) {
    const Record composed{"/in/Caf\u00e9.jpg", 10, 1000};
    const Record decomposed{"/in/Cafe\u0301.jpg", 10, 1000};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(ProcessedLedger::RecordHash{}(composed), ProcessedLedger::RecordHash{}(decomposed));
    EXPECT_NE(composed, (Record{"/in/Caf\u00e9.jpg", 11, 1000}));
    EXPECT_NE(composed, (Record{"/in/Caf\u00e9.jpg", 10, 1001}));
    EXPECT_NE(composed, (Record{"/in/cafe.jpg", 10, 1000}));
    // Names that are not UTF-8 still compare by their bytes.
    EXPECT_EQ((Record{"/in/\xff.jpg", 1, 1}), (Record{"/in/\xff.jpg", 1, 1}));
    EXPECT_NE((Record{"/in/\xff.jpg", 1, 1}), (Record{"/in/\xfe.jpg", 1, 1}));
    // Ordered by composed form: byte order of these two would be the reverse.
    EXPECT_TRUE(CanonicalText::less("/in/Caf\u00e9", "/in/Cafe\u0301x"));
    EXPECT_FALSE(CanonicalText::less("/in/Cafe\u0301x", "/in/Caf\u00e9"));
}

TEST(ProcessedLedgerTest, AddSavesCompactJsonThatTheNextLedgerReads) {
    TempDir dir;
    const auto file = ProcessedLedger::ledgerURL(dir.path(), "/media/x", "Sync/Slot1");
    const auto addedAt = std::chrono::sys_seconds{std::chrono::seconds{978'307'200 + 100}} +
                         std::chrono::milliseconds(250);
    {
        ProcessedLedger ledger(file, [&] { return addedAt; });
        EXPECT_TRUE(ledger.entries().empty());
        ledger.add({{"/media/x/A001.jpg", 5, 1'700'000'000'123}});
        EXPECT_FALSE(ledger.takeLoadProblem());
    }
    EXPECT_EQ(readText(file),
              R"([{"record":{"path":"/media/x/A001.jpg","size":5,"modifiedMs":1700000000123},)"
              R"("addedAt":100.25}])");
    ProcessedLedger again(file);
    EXPECT_TRUE(again.contains({"/media/x/A001.jpg", 5, 1'700'000'000'123}));
    EXPECT_FALSE(again.contains({"/media/x/A001.jpg", 6, 1'700'000'000'123}));
    ASSERT_EQ(again.entries().size(), 1u);
    EXPECT_EQ(again.entries()[0].addedAt, 100.25);
}

TEST(ProcessedLedgerTest, EachRecordIsStoredOnceButEveryAddSaves) {
    TempDir dir;
    const auto file = dir / "ledger.json";
    ProcessedLedger ledger(file);
    const Record a{"/a.jpg", 1, 1};
    ledger.add({a, a, {"/b.jpg", 1, 1}});
    EXPECT_EQ(ledger.entries().size(), 2u);
    std::filesystem::remove(file);
    ledger.add({a});
    EXPECT_EQ(ledger.entries().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(file));
    ledger.add({});
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(ProcessedLedgerTest, KeepsTheNewestTenThousandEntries) {
    TempDir dir;
    ProcessedLedger ledger(dir / "ledger.json");
    std::vector<Record> records;
    for (int i = 0; i <= 10'000; ++i) records.push_back({fmt::format("/f{}.jpg", i), 1, i});
    ledger.add(records);
    EXPECT_EQ(ledger.entries().size(), ProcessedLedger::maximumEntries);
    EXPECT_FALSE(ledger.contains(records.front()));
    EXPECT_TRUE(ledger.contains(records[1]));
    EXPECT_TRUE(ledger.contains(records.back()));
    EXPECT_EQ(ProcessedLedger(dir / "ledger.json").entries().size(), ProcessedLedger::maximumEntries);
}

TEST(ProcessedLedgerTest, MissingFileLoadsEmptyAndFirstAddCreatesTheFolders) {
    TempDir dir;
    const auto file = ProcessedLedger::ledgerURL(dir.path(), "/m", "Sync/Slot3");
    ProcessedLedger ledger(file);
    EXPECT_TRUE(ledger.entries().empty());
    EXPECT_FALSE(ledger.takeLoadProblem());
    ledger.add({{"/m/a.jpg", 1, 1}});
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(ProcessedLedgerTest, ResetForgetsEverythingAndDeletesTheFile) {
    TempDir dir;
    const auto file = dir / "ledger.json";
    ProcessedLedger ledger(file);
    ledger.add({{"/a.jpg", 1, 1}});
    ledger.reset();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(ledger.contains({"/a.jpg", 1, 1}));
    EXPECT_TRUE(ProcessedLedger(file).entries().empty());
    ProcessedLedger(dir / "never-written.json").reset();
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(ProcessedLedgerTest, ADamagedFileIsKeptAsideAndNotOverwritten) {
    const char* damaged[] = {
        R"([{"record":{"path":"/a.jpg","size":1,"modifiedMs":1}}])",   // no addedAt
        R"([{"record":{"path":"/a.jpg","size":1.5,"modifiedMs":1},"addedAt":1}])",
        R"({"record":{}})",
        R"([{"record":{"path":"/a.jpg","size":1,"modi)",                 // cut short
    };
    for (const char* text : damaged) {
        TempDir dir;
        const auto file = dir.write("Sync/ledger-0123456789abcdef.json", text);
        ProcessedLedger ledger(file);
        EXPECT_TRUE(ledger.entries().empty()) << text;
        const auto problem = ledger.takeLoadProblem();
        ASSERT_TRUE(problem) << text;
        EXPECT_NE(problem->find("kept as ledger-0123456789abcdef.damaged-"), std::string::npos)
            << *problem;
        EXPECT_FALSE(ledger.takeLoadProblem());

        ledger.add({{"/b.jpg", 1, 1}});
        const auto names = namesIn(dir / "Sync");
        ASSERT_EQ(names.size(), 2u) << text;
        EXPECT_EQ(names[0], "ledger-0123456789abcdef.damaged-" + names[0].substr(32));
        EXPECT_EQ(readText(dir / "Sync" / names[0]), text);
        EXPECT_EQ(names[1], "ledger-0123456789abcdef.json");
    }
}

} // namespace
} // namespace reelkit
