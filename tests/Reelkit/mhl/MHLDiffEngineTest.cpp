#include "mhl/MHLDiffEngine.h"
#include "mhl/MHLTextOrder.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace reelkit {
namespace {

using namespace MHLDiffEngine;

/// One 2.0 file entry: path, size, date and checksum elements.
std::string entry(const std::string& path, const std::string& checksums, const std::string& size = "10",
                  const std::string& date = "2024-01-01T00:00:00Z") {
    return "<hash><path size=\"" + size + "\" lastmodificationdate=\"" + date + "\">" + path + "</path>" +
           checksums + "</hash>";
}
std::string manifest(const std::string& entries) {
    return "<hashlist version=\"2.0\"><hashes>" + entries + "</hashes></hashlist>";
}
std::string xxh(const std::string& value, const std::string& action = "original") {
    return "<xxh64 action=\"" + action + "\">" + value + "</xxh64>";
}
std::string md5(const std::string& value) { return "<md5 action=\"original\">" + value + "</md5>"; }

struct VerdictCase {
    const char* name;
    std::string a, b;
    Verdict verdict;
};

TEST(MHLDiffEngineTest, EachVerdictFromTwoManifests) {
    const auto same = entry("a.mov", xxh("1111111111111111"));
    const std::vector<VerdictCase> cases = {
        {"match", manifest(same), manifest(same), Verdict::match},
        {"both empty", manifest(""), manifest(""), Verdict::match},
        {"dates only", manifest(same), manifest(entry("a.mov", xxh("1111111111111111"), "10", "later")),
         Verdict::timingDiffersOnly},
        {"only in B plus dates", manifest(same),
         manifest(entry("a.mov", xxh("1111111111111111"), "10", "later") + entry("b.mov", xxh("2222222222222222"))),
         Verdict::layoutDiffers},
        {"hash differs", manifest(same), manifest(entry("a.mov", xxh("9999999999999999"))), Verdict::differs},
        {"size differs", manifest(same), manifest(entry("a.mov", xxh("1111111111111111"), "11")),
         Verdict::differs},
        {"no common format", manifest(entry("a.mov", md5("00"))), manifest(same), Verdict::notComparable},
        {"no common format, sizes differ", manifest(entry("a.mov", md5("00"), "11")), manifest(same),
         Verdict::differs},
        // Equal size and date prove nothing: one uncompared path spoils a match.
        {"one path not compared", manifest(same + entry("b.mov", md5("00"))),
         manifest(same + entry("b.mov", xxh("2222222222222222"))), Verdict::notComparable},
        {"failed in A's own history", manifest(entry("a.mov", xxh("1111111111111111", "failed"))),
         manifest(same), Verdict::differs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto sideA = loadSide(dir.write("0001_a.mhl", c.a), "Side A");
        const auto sideB = loadSide(dir.write("0001_b.MHL", c.b), "Side B");
        const auto report = compare(sideA, sideB);
        EXPECT_EQ(report.verdict, c.verdict) << textReport(report);
        EXPECT_EQ(isClean(report.verdict),
                  c.verdict == Verdict::match || c.verdict == Verdict::timingDiffersOnly);
    }
}

TEST(MHLDiffEngineTest, FoldsGenerationsOldestFirst) {
    test::TempDir dir;
    dir.write("card/ascmhl/0002_b.mhl",
              manifest(entry("a.mov", xxh("2222222222222222", "verified") + md5("ab"), "12", "second") +
                       entry("b.mov", xxh("3333333333333333", "failed"))));
    dir.write("card/ascmhl/0001_a.mhl",
              manifest(entry("a.mov", xxh("1111111111111111"), "10", "first") +
                       entry("b.mov", xxh("4444444444444444"))));
    const auto side = loadSide(dir / "card", "Side A");
    EXPECT_EQ(side.generations, 2);
    const auto& a = side.entries.at("a.mov");
    EXPECT_EQ(a.hashes.at(MHLHashFormat::xxh64), "1111111111111111");
    EXPECT_EQ(a.hashes.at(MHLHashFormat::md5), "ab");
    EXPECT_EQ(a.size, 12);
    EXPECT_EQ(a.lastModificationDate, "second");
    EXPECT_EQ(side.documentedFailures, std::vector<std::string>{"b.mov"});
    EXPECT_EQ(side.formats, (std::set{MHLHashFormat::md5, MHLHashFormat::xxh64}));
}

TEST(MHLDiffEngineTest, EveryScopeOfAFolderIsCompared) {
    // Only the nested scope differs; leaving it out would answer "match".
    test::TempDir dir;
    for (const auto* side : {"A", "B"}) {
        const std::string root = side;
        dir.write(root + "/ascmhl/0001_x.mhl", manifest(entry("top.mov", xxh("1111111111111111"))));
        dir.write(root + "/Nested/ascmhl/0001_y.mhl",
                  manifest(entry("deep.mov", xxh(root == "A" ? "2222222222222222" : "3333333333333333"))));
    }
    const auto report = compare(loadSide(dir / "A", "Side A"), loadSide(dir / "B", "Side B"));
    EXPECT_EQ(report.verdict, Verdict::differs);
    ASSERT_EQ(report.differences.size(), 1u);
    EXPECT_EQ(report.differences[0].path, "Nested/deep.mov");
    EXPECT_EQ(report.sideA.generations, 2);

    // Neighbouring scopes with no history above them keep their place.
    dir.write("Day/A001/ascmhl/0001_x.mhl", manifest(entry("c.mov", xxh("1111111111111111"))));
    dir.write("Day/A002/ascmhl/0001_x.mhl", manifest(entry("c.mov", xxh("1111111111111111"))));
    const auto day = loadSide(dir / "Day", "Side A");
    EXPECT_EQ(day.entries.size(), 2u);
    EXPECT_TRUE(day.entries.count("A001/c.mov"));
    EXPECT_TRUE(day.entries.count("A002/c.mov"));
}

TEST(MHLDiffEngineTest, PathsMatchUnderCanonicalEquivalence) {
    test::TempDir dir;
    const auto a = loadSide(dir.write("1_a.mhl", manifest(entry("Caf\xc3\xa9.mov", xxh("1111111111111111")))), "Side A");
    const auto b = loadSide(dir.write("1_b.mhl", manifest(entry("Cafe\xcc\x81.mov", xxh("1111111111111111")))), "Side B");
    const auto report = compare(a, b);
    EXPECT_EQ(report.verdict, Verdict::match);
    EXPECT_EQ(report.sharedPaths, 1);
}

TEST(MHLDiffEngineTest, LoadErrors) {
    test::TempDir dir;
    dir.makeDir("empty");
    try {
        loadSide(dir / "empty", "Side A");
        FAIL();
    } catch (const DiffError& error) {
        EXPECT_EQ(error.kind(), DiffError::Kind::noHistory);
        EXPECT_STREQ(error.what(), "empty is neither an .mhl file nor a folder with an ascmhl history.");
    }
    try {
        loadSide(dir.write("broken.mhl", "<hashlist version=\"2.0\">"), "Side A");
        FAIL();
    } catch (const DiffError& error) {
        EXPECT_EQ(error.kind(), DiffError::Kind::unreadable);
        EXPECT_STREQ(error.what(), "broken.mhl: broken.mhl is not well-formed XML.");
    }
    try {
        loadSide(dir / "missing.mhl", "Side A");
        FAIL();
    } catch (const DiffError& error) {
        EXPECT_STREQ(error.what(), "missing.mhl: No such file or directory");
    }
    // A device or a FIFO named like a manifest says what it is, not the
    // system's "Invalid argument".
    std::filesystem::create_symlink("/dev/zero", dir / "devzero.mhl");
    ASSERT_EQ(::mkfifo((dir / "fifo.mhl").c_str(), 0600), 0);
    for (const char* name : {"devzero.mhl", "fifo.mhl"}) {
        try {
            loadSide(dir / name, "Side A");
            ADD_FAILURE() << name;
        } catch (const DiffError& error) {
            EXPECT_EQ(error.kind(), DiffError::Kind::unreadable);
            EXPECT_EQ(std::string(error.what()), std::string(name) + ": it is not a regular file");
        }
    }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(MHLDiffEngineTest, TextReportMatchesGoldenFile) {
    test::TempDir dir;
    dir.write("A/ascmhl/0001_a.mhl",
              manifest(entry("clips/same.mov", xxh("1111111111111111") + md5("aa")) +
                       entry("clips/two.mov", xxh("2222222222222222") + md5("bb")) +
                       entry("clips/big.mov", xxh("3333333333333333"), "100") +
                       entry("clips/late.mov", xxh("4444444444444444")) +
                       entry("clips/onlyA.mov", xxh("5555555555555555")) +
                       entry("clips/md5only.mov", md5("cc")) +
                       entry("clips/nosize.mov", md5("dd"), "x", "")));
    dir.write("A/ascmhl/0002_b.mhl", manifest(entry("clips/same.mov", xxh("6666666666666666", "failed"))));
    dir.write("0001_B.mhl",
              manifest(entry("clips/same.mov", xxh("1111111111111111") + md5("aa")) +
                       entry("clips/two.mov", xxh("7777777777777777") + md5("ee")) +
                       entry("clips/big.mov", xxh("3333333333333333"), "200") +
                       entry("clips/late.mov", xxh("4444444444444444"), "10", "2024-02-02T00:00:00Z") +
                       entry("clips/onlyB.mov", xxh("8888888888888888")) +
                       entry("clips/md5only.mov", xxh("9999999999999999")) +
                       entry("clips/nosize.mov", xxh("aaaaaaaaaaaaaaaa"), "7")));
    const auto report = compare(loadSide(dir / "A", "Side A"), loadSide(dir / "0001_B.mhl", "Side B"));
    const auto text = replaceAll(textReport(report), dir.path().string(), "<tmp>");
    EXPECT_EQ(text, test::readText(MHL_FIXTURES_DIR "/diff_report.golden.txt"));
    EXPECT_EQ(report.contentDifferenceCount(), 5);
    EXPECT_EQ(report.onlyInACount(), 1);
    EXPECT_EQ(report.onlyInBCount(), 1);
    EXPECT_EQ(report.timeOnlyCount(), 1);
    EXPECT_EQ(report.notComparedCount(), 1);

    const auto empty = compare(loadSide(dir.write("1_e.mhl", manifest("")), "Side A"),
                               loadSide(dir.write("2_e.mhl", manifest("")), "Side B"));
    EXPECT_EQ(replaceAll(textReport(empty), dir.path().string(), "<tmp>"),
              "ASC MHL manifest comparison \u2014 Reelkit MHL Verify\n"
              "Side A: <tmp>/1_e.mhl (1 generation, 0 files)\n"
              "Side B: <tmp>/2_e.mhl (1 generation, 0 files)\n"
              "Compared 0 shared paths \u2014 no files were re-hashed.\n"
              "\n"
              "RESULT: MATCH\n");
}

TEST(MHLDiffEngineTest, TextOrderTellsAsciiFromOtherTextAtAnyPlace) {
    // Texts are looked at several bytes at a time: a byte above ASCII must
    // count wherever it lies, in a whole group or in the rest.
    EXPECT_TRUE(MHLTextOrder::isAscii(""));
    for (std::size_t size = 1; size <= 19; ++size) {
        const std::string ascii(size, '~');
        EXPECT_TRUE(MHLTextOrder::isAscii(ascii)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            auto text = ascii;
            text[at] = '\x80';
            EXPECT_FALSE(MHLTextOrder::isAscii(text)) << size << " " << at;
            text[at] = '\xff';
            EXPECT_FALSE(MHLTextOrder::isAscii(text)) << size << " " << at;
        }
    }
    // Composed and decomposed spellings are one text; ASCII is byte order.
    EXPECT_FALSE(MHLTextOrder::less("caf\xc3\xa9", "cafe\xcc\x81"));
    EXPECT_FALSE(MHLTextOrder::less("cafe\xcc\x81", "caf\xc3\xa9"));
    EXPECT_TRUE(MHLTextOrder::less("a/b", "a0"));
    EXPECT_TRUE(MHLTextOrder::less("cafe", "caf\xc3\xa9"));
}

} // namespace
} // namespace reelkit
