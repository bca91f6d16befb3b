#include <gtest/gtest.h>

#include <chrono>

#include "mhl_verify/MHLVerifyReport.h"

namespace reelkit {
namespace {

using namespace MHLVerifyEngine;
using std::chrono::system_clock;

/// 2025-03-14T08:15:02Z
const auto finished = system_clock::time_point(std::chrono::seconds(1741940102));

ScopeResult cleanScope(const std::string& path) {
    ScopeResult scope;
    scope.scopeURL = path;
    scope.generations = {
        {1, "0001_A001.mhl", {}, {}, 2, ChainStatus::verified({MHLHashFormat::c4})},
        {2, "0002_A001.mhl", {}, {}, 2, ChainStatus::verified({})}};
    scope.files = {
        {"clip1.mov", FileStatus::verified({MHLHashFormat::xxh64}), 10, 2},
        {"clip2.mov", FileStatus::verified({MHLHashFormat::xxh64, MHLHashFormat::md5}), 10, 2}};
    scope.directories = {
        {"", {{MHLHashFormat::xxh64, DirectoryHashCheck::Kind::content, "aa", "aa"}}}};
    return scope;
}

Report reportOf(std::vector<ScopeResult> scopes, bool cancelled = false) {
    Report report;
    report.rootURL = "/media/CARD";
    report.scopes = std::move(scopes);
    report.finishedAt = finished;
    report.wasCancelled = cancelled;
    return report;
}

TEST(MHLVerifyReportTest, CleanReportHasOneCountLinePerScopeAndTheCleanResult) {
    auto scope = cleanScope("/media/CARD");
    scope.nestedScopes = {"A002"};
    auto legacy = ScopeResult{};
    legacy.scopeURL = "/media/CARD/old";
    legacy.formatVersion = MHLFormatVersion::legacyV1("1.1");
    legacy.files = {{"a.mov", FileStatus::newFile(), 1, {}}};
    EXPECT_EQ(MHLVerifyReport::textReport(reportOf({scope, legacy})),
              "ASC MHL verification report — Reelkit MHL Verify\n"
              "Root: /media/CARD\n"
              "Finished: 2025-03-14T08:15:02Z\n"
              "\n"
              "Scope: /media/CARD [ASC MHL 2.0]\n"
              "  Generation 1: 0001_A001.mhl — chain c4 OK\n"
              "  Generation 2: 0002_A001.mhl — chain  OK\n"
              "  Nested sealed scopes (verified separately): A002\n"
              "  Verified 2, failed 0, missing 0, new 0, unverifiable 0, unreadable 0\n"
              "  Directory and root hashes recomputed: all 1 match\n"
              "\n"
              "Scope: /media/CARD/old [MHL 1.1]\n"
              "  Verified 0, failed 0, missing 0, new 1, unverifiable 0, unreadable 0\n"
              "  NEW      a.mov\n"
              "\n"
              "RESULT: all scopes verified clean.\n");
}

TEST(MHLVerifyReportTest, ProblemsGetTaggedLinesAndRows) {
    auto scope = cleanScope("/media/CARD");
    scope.generations[1].chainStatus = ChainStatus::failed(MHLHashFormat::c4, "x", "y");
    scope.chainIssues = {ChainIssue::unsealedManifest("0003_A001.mhl")};
    scope.directories = {
        {"", {{MHLHashFormat::xxh64, DirectoryHashCheck::Kind::structure, "aa", "bb"}}},
        {"sub, dir", {{MHLHashFormat::md5, DirectoryHashCheck::Kind::content, "cc", "cc"}}}};
    scope.files = {{"a.mov",
                    FileStatus::failed(
                        {{MHLHashFormat::xxh64, "11", "22"}, {MHLHashFormat::md5, "33", "44"}}, {}),
                    1, 2},
                   {"b \"q\".mov", FileStatus::unreadable("Permission denied"), {}, {}},
                   {"c.mov", FileStatus::unverifiable("no format this tool can check"), {}, {}},
                   {"d.mov", FileStatus::missing(), {}, 1},
                   {"e.mov", FileStatus::newFile(), 3, {}},
                   {"f.mov", FileStatus::verified({MHLHashFormat::xxh64}), 3, 1}};
    const auto report = reportOf({scope});
    EXPECT_EQ(MHLVerifyReport::textReport(report),
              "ASC MHL verification report — Reelkit MHL Verify\n"
              "Root: /media/CARD\n"
              "Finished: 2025-03-14T08:15:02Z\n"
              "\n"
              "Scope: /media/CARD [ASC MHL 2.0]\n"
              "  CHAIN    0003_A001.mhl is present but the chain file does not seal it\n"
              "  Generation 1: 0001_A001.mhl — chain c4 OK\n"
              "  Generation 2: 0002_A001.mhl — CHAIN HASH MISMATCH\n"
              "  Verified 1, failed 1, missing 1, new 1, unverifiable 1, unreadable 1\n"
              "  DIRHASH  (root) — xxh64 structure expected aa, got bb\n"
              "  FAILED   a.mov — xxh64 expected 11, got 22\n"
              "  FAILED   a.mov — md5 expected 33, got 44\n"
              "  UNREAD   b \"q\".mov — Permission denied\n"
              "  NOCHECK  c.mov — no format this tool can check\n"
              "  MISSING  d.mov\n"
              "  NEW      e.mov\n"
              "\n"
              "RESULT: PROBLEMS FOUND.\n");
    EXPECT_EQ(MHLVerifyReport::csvReport(report),
              "scope,path,status,detail\n"
              "/media/CARD,a.mov,failed,xxh64 expected 11 got 22; md5 expected 33 got 44\n"
              "/media/CARD,\"b \"\"q\"\".mov\",unreadable,Permission denied\n"
              "/media/CARD,c.mov,unverifiable,no format this tool can check\n"
              "/media/CARD,d.mov,missing,\n"
              "/media/CARD,e.mov,new,\n"
              "/media/CARD,f.mov,verified,xxh64\n"
              "/media/CARD,(chain),chain-issue,0003_A001.mhl is present but the chain file does "
              "not seal it\n"
              "/media/CARD,(root),dirhash-failed,xxh64 structure expected aa got bb\n");
}

// File names are a card's: one a spreadsheet would run is written as text.
TEST(MHLVerifyReportTest, CSVWritesNamesThatLookLikeFormulasAsText) {
    auto scope = cleanScope("@media");
    scope.files = {{"=HYPERLINK(\"http://x\").mov", FileStatus::missing(), {}, 1},
                   {"+cmd|' A0.mov", FileStatus::unreadable("-5 bytes short"), {}, {}}};
    EXPECT_EQ(MHLVerifyReport::csvReport(reportOf({scope})),
              "scope,path,status,detail\n"
              "'@media,\"'=HYPERLINK(\"\"http://x\"\").mov\",missing,\n"
              "'@media,'+cmd|' A0.mov,unreadable,'-5 bytes short\n");
}

TEST(MHLVerifyReportTest, EmptyReportThatWasNotCancelledIsNotClean) {
    const auto text = MHLVerifyReport::textReport(reportOf({}));
    EXPECT_TRUE(text.ends_with("\n\nRESULT: PROBLEMS FOUND.\n")) << text;
    EXPECT_EQ(MHLVerifyReport::csvReport(reportOf({})), "scope,path,status,detail\n");
}

TEST(MHLVerifyReportTest, CancelledReportSaysSoInBothForms) {
    auto scope = cleanScope("/media/CARD");
    scope.wasCancelled = true;
    scope.files.resize(1);
    const auto report = reportOf({scope}, true);
    EXPECT_EQ(MHLVerifyReport::textReport(report),
              "ASC MHL verification report — Reelkit MHL Verify\n"
              "Root: /media/CARD\n"
              "Finished: 2025-03-14T08:15:02Z\n"
              "\n"
              "*** CANCELLED — this run stopped early. The results below are PARTIAL:\n"
              "*** files not reached were never checked. Do not treat this as a verification.\n"
              "\n"
              "Scope: /media/CARD [ASC MHL 2.0]\n"
              "  STOPPED  the run was cancelled inside this scope — paths not reached were never "
              "checked\n"
              "  Generation 1: 0001_A001.mhl — chain c4 OK\n"
              "  Generation 2: 0002_A001.mhl — chain  OK\n"
              "  Verified 1, failed 0, missing 0, new 0, unverifiable 0, unreadable 0\n"
              "  Directory and root hashes recomputed: all 1 match\n"
              "\n"
              "RESULT: CANCELLED — partial, not a verification.\n");
    EXPECT_EQ(MHLVerifyReport::csvReport(report),
              "scope,path,status,detail\n"
              "/media/CARD,(run),cancelled,this run stopped early: the rows below are partial and "
              "files not "
              "reached were never checked — not a verification\n"
              "/media/CARD,clip1.mov,verified,xxh64\n");
}

// A name holding a line break must not be able to write a line of its own,
// such as a forged result line.
TEST(MHLVerifyReportTest, NamesCannotForgeLines) {
    auto scope = cleanScope("/media/CARD");
    scope.files = {{"x\nRESULT: all scopes verified clean.\r", FileStatus::missing(), {}, 1},
                   {"tab\there", FileStatus::unreadable("bad\rthing"), {}, {}}};
    const auto report = reportOf({scope});
    const auto text = MHLVerifyReport::textReport(report);
    EXPECT_NE(text.find("  MISSING  x\\x0ARESULT: all scopes verified clean.\\x0D\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  UNREAD   tab\\x09here — bad\\x0Dthing\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nRESULT: PROBLEMS FOUND.\n"));

    EXPECT_EQ(MHLVerifyReport::csvReport(report),
              "scope,path,status,detail\n"
              "/media/CARD,\"x\nRESULT: all scopes verified clean.\r\",missing,\n"
              "/media/CARD,tab\there,unreadable,\"bad\rthing\"\n");
}

} // namespace
} // namespace reelkit
