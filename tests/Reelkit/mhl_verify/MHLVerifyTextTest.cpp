#include <gtest/gtest.h>

#include "mhl_verify/MHLVerifyText.h"

namespace reelkit {
namespace {

using namespace MHLVerifyEngine;
using MHLDiffEngine::Difference;

GenerationSummary generation(std::int64_t sequence,
                             ChainStatus status = ChainStatus::verified({})) {
    return {sequence, "g.mhl", {}, {}, 0, std::move(status)};
}

DirectoryResult directory(bool matches) {
    return {"d",
            {{MHLHashFormat::xxh64, DirectoryHashCheck::Kind::content, "a", matches ? "a" : "b"}}};
}

struct ScopeCase {
    const char* name;
    ScopeResult scope;
    std::string summary;
    std::string caption;
};

std::vector<ScopeCase> scopeCases() {
    std::vector<ScopeCase> cases;
    {
        ScopeResult s;
        s.scopeURL = "/m/CARD";
        s.generations = {generation(1)};
        s.files = {{"a", FileStatus::verified({}), {}, {}}, {"b", FileStatus::newFile(), {}, {}}};
        cases.push_back(
            {"one generation, new file", s,
             "CARD: verified 1, failed 0, missing 0, new 1; chain intact (1 generation)",
             "ASC MHL 2.0 · 1 generation · chain intact · 1 verified · 1 new"});
    }
    {
        ScopeResult s;
        s.scopeURL = "/m/CARD/";
        s.formatVersion = MHLFormatVersion::legacyV1("1.1");
        s.files = {{"a", FileStatus::missing(), {}, {}}};
        s.nestedScopes = {"x"};
        cases.push_back({"legacy", s,
                         "CARD: verified 0, failed 0, missing 1, new 0; MHL 1.1 — no chain in this "
                         "format (0 generations)",
                         "MHL 1.1 · 0 verified · 1 missing · 1 nested scope"});
    }
    {
        ScopeResult s;
        s.scopeURL = "/m/C";
        s.generations = {generation(1),
                         generation(2, ChainStatus::of(ChainStatus::Kind::notInChain))};
        s.directories = {directory(false)};
        s.files = {{"a", FileStatus::unverifiable("r"), {}, {}},
                   {"b", FileStatus::unreadable("m"), {}, {}},
                   {"c", FileStatus::failed({}, {}), {}, {}}};
        cases.push_back({"broken chain, one mismatch", s,
                         "C: verified 0, failed 1, missing 0, new 0; CHAIN BROKEN (2 generations); "
                         "1 DIRECTORY HASH MISMATCH",
                         "ASC MHL 2.0 · 2 generations · CHAIN BROKEN · 0 verified · 1 FAILED · 1 "
                         "NOT CHECKABLE · "
                         "1 unreadable · 1 DIR HASH MISMATCH"});
    }
    {
        ScopeResult s;
        s.scopeURL = "/m/C";
        s.chainIssues = {ChainIssue::sequenceGap({2, 3})};
        s.directories = {directory(false), directory(false)};
        s.nestedScopes = {"x", "y"};
        cases.push_back(
            {"chain issue, two mismatches", s,
             "C: verified 0, failed 0, missing 0, new 0; CHAIN BROKEN (0 generations); 2 DIRECTORY "
             "HASH MISMATCHES",
             "ASC MHL 2.0 · 0 generations · CHAIN BROKEN · 0 verified · generation numbers 2, 3 "
             "missing — "
             "the history is not contiguous · 2 DIR HASH MISMATCHES · 2 nested scopes"});
    }
    {
        ScopeResult s;
        s.scopeURL = "/m/C";
        s.directories = {directory(true)};
        cases.push_back(
            {"directories intact", s,
             "C: verified 0, failed 0, missing 0, new 0; chain intact (0 generations); directory "
             "hashes OK",
             "ASC MHL 2.0 · 0 generations · chain intact · 0 verified · dir hashes OK"});
    }
    {
        // A folder no history covers, beside one nested in it that does.
        ScopeResult s;
        s.scopeURL = "/m/CARD";
        s.chainIssues = {ChainIssue::noHistory()};
        s.files = {{"Top.mov", FileStatus::newFile(), {}, {}}};
        s.nestedScopes = {"Clips"};
        cases.push_back({"no history", s, "CARD: verified 0, failed 0, missing 0, new 1; NO HISTORY",
                         "NO HISTORY · 0 verified · 1 new · no ASC MHL history covers the files of this folder, "
                         "nor one around it \u2014 nothing vouches for them · 1 nested scope"});
    }
    return cases;
}

TEST(MHLVerifyTextTest, ScopeSummaryLinesAndCaptions) {
    for (const auto& c : scopeCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MHLVerifyText::scopeSummaryLine(c.scope), c.summary);
        EXPECT_EQ(MHLVerifyText::scopeCaption(c.scope), c.caption);
    }
}

TEST(MHLVerifyTextTest, FileDetails) {
    const std::vector<std::pair<FileResult, std::string>> cases = {
        {{"a", FileStatus::verified({MHLHashFormat::xxh64, MHLHashFormat::md5}), {}, 3},
         "xxh64 + md5 · gen 3"},
        {{"a", FileStatus::verified({MHLHashFormat::xxh64}), {}, {}}, "xxh64"},
        {{"a",
          FileStatus::failed({{MHLHashFormat::xxh64, "1", "2"}, {MHLHashFormat::md5, "3", "4"}},
                             {MHLHashFormat::sha1}),
          {},
          {}},
         "xxh64: expected 1, got 2; md5: expected 3, got 4"},
        {{"a", FileStatus::unreadable("No such file"), {}, {}}, "No such file"},
        {{"a", FileStatus::unverifiable("why"), {}, {}},
         "recorded in the history but not checkable — why"},
        {{"a", FileStatus::missing(), {}, 2}, "recorded in generation 2, absent on disk"},
        {{"a", FileStatus::missing(), {}, {}}, "recorded in generation ?, absent on disk"},
        {{"a", FileStatus::missing("a FIFO is in its place"), {}, 1},
         "recorded in generation 1, not a file on disk: a FIFO is in its place"},
        {{"a", FileStatus::newFile(), {}, {}}, "on disk but not recorded in any generation"},
    };
    for (const auto& [file, detail] : cases)
        EXPECT_EQ(MHLVerifyText::fileDetail(file), detail);
}

TEST(MHLVerifyTextTest, VerdictNeedsAScopeAndNoCancel) {
    Report report;
    EXPECT_EQ(MHLVerifyText::verdictText(report), "PROBLEMS FOUND");
    report.scopes.emplace_back();
    EXPECT_EQ(MHLVerifyText::verdictText(report), "ALL CLEAN");
    report.wasCancelled = true;
    EXPECT_EQ(MHLVerifyText::verdictText(report), "CANCELLED — PARTIAL");
}

TEST(MHLVerifyTextTest, ComparisonTexts) {
    MHLDiffEngine::Report report;
    report.verdict = MHLDiffEngine::Verdict::timingDiffersOnly;
    report.sharedPaths = 1;
    report.differences = {Difference{Difference::Kind::timeOnly, "a"}};
    EXPECT_EQ(MHLVerifyText::compareLogLine(report),
              "Compare: MATCH — timing differs only — 1 shared path, 1 difference. Nothing was "
              "re-hashed.");
    report.sharedPaths = 2;
    report.comparedFormats = {MHLHashFormat::xxh64, MHLHashFormat::md5};
    report.differences.push_back(report.differences[0]);
    EXPECT_EQ(MHLVerifyText::compareLogLine(report),
              "Compare: MATCH — timing differs only — 2 shared paths on md5, xxh64, 2 differences. "
              "Nothing was re-hashed.");
    EXPECT_EQ(MHLVerifyText::compareSummary(report),
              "2 shared paths compared on md5, xxh64 · 0 content, 0 only-A, 0 only-B, 2 timing");

    Difference hash{Difference::Kind::hashMismatch, "p"};
    hash.format = MHLHashFormat::md5;
    hash.hashA = "aa";
    hash.hashB = "bb";
    Difference size{Difference::Kind::sizeMismatch, "p"};
    size.sizeA = 10;
    Difference failed{Difference::Kind::documentedFailure, "p"};
    failed.side = "Side B";
    EXPECT_EQ(MHLVerifyText::describe(hash), "DIFFERS  p — md5 A aa, B bb");
    EXPECT_EQ(MHLVerifyText::describe(size), "SIZE     p — A 10, B ?");
    EXPECT_EQ(MHLVerifyText::describe(Difference{Difference::Kind::timeOnly, "p"}),
              "TIME     p — A ?, B ?");
    EXPECT_EQ(MHLVerifyText::describe(failed), "FAILED   p — Side B records a failed verification");
    EXPECT_EQ(MHLVerifyText::describe(Difference{Difference::Kind::onlyInB, "p"}), "ONLY B   p");
}

TEST(MHLVerifyTextTest, FileStampIsLocalTime) {
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    setenv("TZ", "CET-1", 1);
    tzset();
    // 2025-03-14T08:15:02Z is 09:15:02 in Berlin.
    EXPECT_EQ(MHLVerifyText::fileStamp(
                  std::chrono::system_clock::time_point(std::chrono::seconds(1741940102))),
              "2025-03-14_091502");
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
} // namespace reelkit
