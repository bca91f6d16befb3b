#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <string>
#include <vector>

#include "render_check/RenderCheckEngine.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::TempDir;

void touch(const TempDir& dir, const std::vector<std::string>& files) {
    for (const auto& file : files)
        dir.write(file, "x");
}

std::vector<std::string> sorted(std::set<std::string> keys) {
    return {keys.begin(), keys.end()};
}

// ---------------------------------------------------------------- names

struct ParseCase {
    const char* name;
    bool parses;
    const char* roll;
    std::int64_t number;
    int digits;
    NumberingStyle style;
};

TEST(RenderCheckParse, EachStyleAndItsBoundaries) {
    const ParseCase cases[] = {
        {"A001_C002_0822XY", true, "A001", 2, 3, NumberingStyle::underscoreC},
        {"B002_08221530_C014", true, "B002_08221530", 14, 3, NumberingStyle::underscoreC},
        {"SCENE_CLOSEUP_C003", true, "SCENE_CLOSEUP", 3, 3, NumberingStyle::underscoreC},
        {"A001C003_220822_R1AB", true, "A001", 3, 3, NumberingStyle::noUnderscoreC},
        {"A_0001C005", true, "A_0001", 5, 3, NumberingStyle::underscoreRoll},
        {"Interview_0007", true, "Interview", 7, 4, NumberingStyle::trailing},
        {"Take_01_003", true, "Take_01", 3, 3, NumberingStyle::trailing},
        // More digits than a 64-bit integer holds: still parsed, number 0.
        {"Roll_123456789012345678901234", true, "Roll", 0, 24, NumberingStyle::trailing},
        {"a001c003", false, "", 0, 0, NumberingStyle::trailing},
        {"Sunset", false, "", 0, 0, NumberingStyle::trailing},
        {"Shot_12a", false, "", 0, 0, NumberingStyle::trailing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = RenderCheckEngine::parseRollAndClip(c.name);
        ASSERT_EQ(parsed.has_value(), c.parses);
        if (!c.parses) continue;
        EXPECT_EQ(parsed->roll, c.roll);
        EXPECT_EQ(parsed->clipNumber, c.number);
        EXPECT_EQ(parsed->digitCount, c.digits);
        EXPECT_EQ(parsed->style, c.style);
    }
}

// ---------------------------------------------------------------- compare

TEST(RenderCheckCompare, KeysMatchAcrossCaseExtensionsAndNumberedParts) {
    TempDir originals, transcodes;
    touch(originals, {"clip.MOV", "A001C001_001.R3D", "A001C001_002.R3D", "Clip_0001.mxf",
                      "notes.txt", "B001C002.ari"});
    touch(transcodes, {"clip.mov", "A001C001_001.mov", "Clip_0001.MOV", "B001C002.mp4"});
    const auto report = RenderCheckEngine::compare(originals.path(), transcodes.path(), "");
    EXPECT_EQ(report.originalFileCount, 5);
    EXPECT_EQ(sorted(report.originalKeys),
              (std::vector<std::string>{"a001c001", "b001c002", "clip", "clip_0001"}));
    EXPECT_TRUE(report.duplicates.empty());
    // The three-digit part rule is for originals only; .mp4 is no transcode.
    EXPECT_EQ(report.missing, (std::vector<std::string>{"a001c001", "b001c002"}));
    EXPECT_EQ(report.extra, (std::vector<std::string>{"a001c001_001"}));
    EXPECT_TRUE(report.unreadableOriginals.empty());
}

TEST(RenderCheckCompare, FrameSequencesAreOneClipAndDuplicatesNeedTwoFolders) {
    TempDir originals, transcodes;
    for (int frame = 1; frame <= 240; ++frame) {
        originals.write("CARD1/Shot_" + std::string(6 - std::to_string(frame).size(), '0') +
                            std::to_string(frame) + ".dng",
                        "x");
    }
    touch(originals, {"CARD1/A001C002.mxf", "CARD2/A001C002.mxf", "CARD2/Shot_000001.dng"});
    const auto report = RenderCheckEngine::compare(originals.path(), transcodes.path(), "");
    EXPECT_EQ(report.originalFileCount, 243);
    EXPECT_EQ(sorted(report.originalKeys), (std::vector<std::string>{"a001c002", "shot"}));
    ASSERT_EQ(report.duplicates.size(), 2u);
    EXPECT_EQ(report.duplicates.at("a001c002"),
              (std::vector<std::filesystem::path>{originals / "CARD1/A001C002.mxf",
                                                  originals / "CARD2/A001C002.mxf"}));
    EXPECT_EQ(report.duplicates.at("shot").size(), 241u);
}

TEST(RenderCheckCompare, AudioMXFAndSuffixes) {
    struct Case {
        const char* suffix;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"", {"a001c003_proxy", "a001c003_a1", "a001c004_proxy"}},
        {"   ", {"a001c003_proxy", "a001c003_a1", "a001c004_proxy"}},
        {" _proxy\t", {"a001c003_a1", "a001c003_proxy"}},
    };
    TempDir originals, transcodes;
    touch(originals, {"A001C003.mxf", "A001C004.mxf"});
    touch(transcodes, {"A001C003_proxy.mov", "A001C003_PROXY.mov", "A001C004_proxy.mov",
                       "A001C003_A1.mxf", "clip_a02.MXF", "A001C003_A1.mov"});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("suffix '") + c.suffix + "'");
        const auto report =
            RenderCheckEngine::compare(originals.path(), transcodes.path(), c.suffix);
        auto expectedExtra = c.extra;
        std::sort(expectedExtra.begin(), expectedExtra.end());
        EXPECT_EQ(report.extra, expectedExtra);
    }
}

TEST(RenderCheckCompare, KeysAreComposedBeforeComparing) {
    TempDir originals, transcodes;
    touch(originals, {"Cafe\xCC\x81_Shot.mov"}); // e + combining acute
    touch(transcodes, {"CAF\xC3\x89_SHOT.mov"}); // precomposed capital E acute
    const auto report = RenderCheckEngine::compare(originals.path(), transcodes.path(), "");
    EXPECT_TRUE(report.missing.empty());
    EXPECT_TRUE(report.extra.empty());
}

TEST(RenderCheckCompare, EmptyAndMissingFolders) {
    TempDir originals, transcodes;
    const auto empty = RenderCheckEngine::compare(originals.path(), transcodes.path(), "");
    EXPECT_EQ(empty.originalFileCount, 0);
    EXPECT_TRUE(empty.originalKeys.empty() && empty.missing.empty() && empty.extra.empty());
    EXPECT_TRUE(empty.unreadableOriginals.empty());

    const auto gone = RenderCheckEngine::compare(originals / "nope", transcodes.path(), "");
    EXPECT_EQ(gone.unreadableOriginals, (std::vector<std::filesystem::path>{originals / "nope"}));
}

TEST(RenderCheckCompare, LinksAreNotFollowed) {
    TempDir originals, transcodes, elsewhere;
    touch(elsewhere, {"A001C001.mxf", "deep/A001C002.mxf"});
    std::filesystem::create_symlink(elsewhere / "A001C001.mxf", originals / "A001C001.mxf");
    std::filesystem::create_directory_symlink(elsewhere / "deep", originals / "deep");
    const auto report = RenderCheckEngine::compare(originals.path(), transcodes.path(), "");
    EXPECT_EQ(report.originalFileCount, 0);
}

TEST(RenderCheckCompare, UnreadableFoldersOfEitherTreeAreReported) {
    TempDir originals, transcodes;
    touch(originals, {"A/A001C001.mxf", "B/A001C002.mxf"});
    touch(transcodes, {"A001C001.mov", "sub/A001C002.mov"});
    test::FailingFileSystem fs;
    fs.unlistable.insert(originals / "B");
    fs.unlistable.insert(transcodes / "sub");
    const auto report = RenderCheckEngine::compare(originals.path(), transcodes.path(), "", fs);
    EXPECT_EQ(report.originalFileCount, 1);
    EXPECT_EQ(report.unreadableOriginals, (std::vector<std::filesystem::path>{originals / "B"}));
    EXPECT_EQ(report.unreadableTranscodes,
              (std::vector<std::filesystem::path>{transcodes / "sub"}));
}

// The system's file system, which asks the check to stop as soon as the
// walk lists its first folder, as quitting the application does mid-walk.
class StoppingFileSystem final : public FileSystemAccess {
public:
    explicit StoppingFileSystem(std::stop_source& source) : m_source(source) {}
    mutable int listings = 0;

    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        ++listings;
        m_source.request_stop();
        return systemFileSystem().listDirectory(directory, followLinks, names);
    }
    std::error_code status(const std::filesystem::path& path, bool followLinks,
                           FileStatus& out) const override {
        return systemFileSystem().status(path, followLinks, out);
    }

private:
    std::stop_source& m_source;
};

TEST(RenderCheckCompare, AStopEndsTheWalksAndTheReportSaysSo) {
    TempDir originals, transcodes;
    touch(originals, {"A/A001C001.mxf", "B/A001C002.mxf", "C/A001C004.mxf"});
    touch(transcodes, {"A/A001C001.mov", "B/A001C002.mov"});
    {
        std::stop_source source;
        StoppingFileSystem fs(source);
        const auto report =
            RenderCheckEngine::compare(originals.path(), transcodes.path(), "", fs, source.get_token());
        EXPECT_TRUE(report.stopped);
        // The root only: neither its folders nor the other tree were walked.
        EXPECT_EQ(fs.listings, 1);
        EXPECT_TRUE(report.missing.empty());
        EXPECT_TRUE(report.extra.empty());
    }
    {
        std::stop_source source;
        StoppingFileSystem fs(source);
        const auto gaps = RenderCheckEngine::detectGaps(originals.path(), fs, source.get_token());
        EXPECT_TRUE(gaps.stopped);
        EXPECT_EQ(fs.listings, 1);
        EXPECT_TRUE(gaps.gaps.empty());
    }
    // Unstopped, the same trees give a whole report.
    const auto whole = RenderCheckEngine::compare(originals.path(), transcodes.path(), "");
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.missing, std::vector<std::string>{"a001c004"});
    EXPECT_FALSE(RenderCheckEngine::detectGaps(originals.path()).stopped);
}

// ---------------------------------------------------------------- gaps

struct GapCase {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> prefixes; // of the gaps, in report order
    std::vector<std::vector<std::string>> missing;
    std::vector<std::string> unparsed;
};

TEST(RenderCheckGaps, StylesRollsAndDigitCounts) {
    const GapCase cases[] = {
        {"no-underscore C",
         {"A001C001_220822_R1AB.mxf", "A001C002_220822_R1AB.mxf", "A001C005_220822_R1AB.mxf"},
         {"A001C"},
         {{"A001C003", "A001C004"}},
         {}},
        {"time-stamped rolls collapse",
         {"A001_08221530_C001.braw", "A001_08221547_C002.braw", "A001_08221610_C004.braw"},
         {"A001_*_C"},
         {{"A001_*_C003"}},
         {}},
        {"trailing",
         {"Interview_0001.mov", "Interview_0003.mov", "Sunset.mov"},
         {"Interview_"},
         {{"Interview_0002"}},
         {"Sunset"}},
        {"final _001 is dropped before parsing",
         {"A001C001_001.R3D", "A001C003_001.R3D"},
         {"A001C"},
         {{"A001C002"}},
         {}},
        {"single clip and repeated number give no gap",
         {"B001C007.mxf", "C001C003.mxf", "C001C003.mov"},
         {},
         {},
         {}},
        {"widest digit count wins", {"A001C9.mxf", "A001C011.mxf"}, {"A001C"}, {{"A001C010"}}, {}},
        {"lower case is not parsed",
         {"a001c003.mxf", "a001c005.mxf"},
         {},
         {},
         {"a001c003", "a001c005"}},
        {"underscore-roll never collapses",
         {"A_0001C001.mxf", "A_0001C003.mxf", "A_0002C001.mxf"},
         {"A_0001C"},
         {{"A_0001C002"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        touch(dir, c.files);
        const auto report = RenderCheckEngine::detectGaps(dir.path());
        std::vector<std::string> prefixes;
        std::vector<std::vector<std::string>> missing;
        for (const auto& gap : report.gaps) {
            prefixes.push_back(gap.prefix);
            missing.push_back(gap.missing);
            EXPECT_EQ(gap.missingCount, gap.missing.size());
        }
        EXPECT_EQ(prefixes, c.prefixes);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(report.unparsed, c.unparsed);
    }
}

TEST(RenderCheckGaps, WorkedExampleFields) {
    TempDir dir;
    touch(dir, {"A001_08221530_C001.braw", "A001_08221547_C002.braw", "A001_08221610_C004.braw"});
    const auto report = RenderCheckEngine::detectGaps(dir.path());
    ASSERT_EQ(report.gaps.size(), 1u);
    const auto& gap = report.gaps[0];
    EXPECT_EQ(gap.rangeMin, 1);
    EXPECT_EQ(gap.rangeMax, 4);
    EXPECT_EQ(gap.totalFound, 3);
    EXPECT_TRUE(gap.collapsed);
    EXPECT_EQ(report.totalMissingClips(), 1u);
}

TEST(RenderCheckGaps, HugeRangesAreCountedNotWalked) {
    TempDir dir;
    touch(dir, {"Clip_0001.mov", "Clip_99999999.mov", "Roll_000000000000000001.mov",
                "Roll_999999999999999999.mov"});
    const auto report = RenderCheckEngine::detectGaps(dir.path());
    ASSERT_EQ(report.gaps.size(), 2u);
    const auto& clip = report.gaps[0];
    EXPECT_EQ(clip.prefix, "Clip_");
    EXPECT_EQ(clip.missingCount, 99999997u);
    ASSERT_EQ(clip.missing.size(), RenderCheckEngine::missingNameLimit);
    EXPECT_EQ(clip.missing.front(), "Clip_00000002");
    EXPECT_EQ(clip.missing.back(), "Clip_00001001");
    const auto& roll = report.gaps[1];
    EXPECT_EQ(roll.missingCount, 999999999999999997u);
    EXPECT_EQ(roll.missing.size(), RenderCheckEngine::missingNameLimit);
    EXPECT_EQ(report.totalMissingClips(), 99999997u + 999999999999999997u);
}

TEST(RenderCheckGaps, UnreadableSubfolderIsReported) {
    TempDir dir;
    touch(dir, {"A001C001.mxf", "card2/A001C002.mxf", "A001C003.mxf"});
    test::FailingFileSystem fs;
    fs.unlistable.insert(dir / "card2");
    const auto report = RenderCheckEngine::detectGaps(dir.path(), fs);
    EXPECT_EQ(report.unreadable, (std::vector<std::filesystem::path>{dir / "card2"}));
    ASSERT_EQ(report.gaps.size(), 1u);
    EXPECT_EQ(report.gaps[0].missing, (std::vector<std::string>{"A001C002"}));
}

} // namespace
} // namespace reelkit
