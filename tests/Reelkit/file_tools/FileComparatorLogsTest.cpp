#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "file_tools/file_comparator/FileComparatorLogs.h"
#include "support/TempDir.h"

using namespace reelkit;
using Logs = FileComparatorLogs;
using test::TempDir;
using test::readText;

namespace {

// Local time thirteen hours ahead of UTC, so that 13:05 UTC is the next day.
class AheadTimeZone {
public:
    AheadTimeZone() {
        if (const char* tz = getenv("TZ")) m_old = tz;
        setenv("TZ", "FIX-13", 1);
        tzset();
    }
    ~AheadTimeZone() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

// 2025-03-01 13:05:09 UTC
const Logs::Clock::time_point kMoment = Logs::Clock::from_time_t(1740834309);

std::string golden(const char* name) { return readText(std::filesystem::path(FILE_TOOLS_FIXTURES_DIR) / name); }

FileComparatorSettings snapshot() {
    FileComparatorSettings settings;
    settings.referenceDrive = "/Volumes/CARD_01";
    settings.compareDate = true;
    settings.compareRsync = true;
    settings.skipFileTypeEnabled = true;
    settings.skipFileTypeValue = ".tmp, .jpg";
    return settings;
}

} // namespace

TEST(FileComparatorLogs, StampsAreLocalAndTheHeaderIsUtc) {
    AheadTimeZone zone;
    EXPECT_EQ(Logs::fileStamp(kMoment), "20250302_020509");
    EXPECT_EQ(Logs::headerDate(kMoment), "2025-03-01 13:05:09 +0000");
}

TEST(FileComparatorLogs, GlobalLogMatchesGolden) {
    AheadTimeZone zone;
    FileComparatorEngine::Result discrepancies{
        {"/Volumes/Day 03/", {"Missing item (exists on ref): b.mov", "Extra item (not on reference): A.mov",
                              "Missing item (exists on ref): b.mov"}},
        {"/Volumes/CARD_02", {"Size mismatch: A/b.mov (Ref: 1024, CARD_02: 1000)"}},
    };
    std::vector<FileComparatorEngine::RsyncDryRun> runs{
        {"/Volumes/CARD_01", "/Volumes/CARD_02", "/usr/bin/rsync -avn --delete /Volumes/CARD_01/ /Volumes/CARD_02/",
         "sending incremental file list\ndeleting extra.mov\n", "", 0},
        {"/Volumes/CARD_01", "/Volumes/Day 03",
         "/usr/bin/rsync -avn --delete /Volumes/CARD_01/ /Volumes/Day 03/", "", "", 0},
        {"/Volumes/CARD_01", "/Volumes/EMPTY", "/usr/bin/rsync -avn --delete /Volumes/CARD_01/ /Volumes/EMPTY/",
         "", "rsync: change_dir failed\n", 23},
    };
    EXPECT_EQ(Logs::globalLogText(snapshot(),
                                  {"/Volumes/CARD_01", "/Volumes/Day 03/", "/Volumes/CARD_02", "/Volumes/EMPTY"},
                                  discrepancies, runs, kMoment),
              golden("global_log.txt"));

    FileComparatorSettings plain;
    const std::string clean = Logs::globalLogText(plain, {"/a", "/b"}, {}, {}, kMoment);
    EXPECT_EQ(clean, golden("global_log_clean.txt"));
}

TEST(FileComparatorLogs, DestinationLogMatchesGolden) {
    AheadTimeZone zone;
    EXPECT_EQ(Logs::destinationLogText("/Volumes/CARD_02", "/Volumes/CARD_01", snapshot(),
                                       {"Missing item (exists on ref): b.mov", "Extra item (not on reference): A.mov",
                                        "Missing item (exists on ref): b.mov"},
                                       kMoment),
              golden("destination_log.txt"));
    EXPECT_EQ(Logs::destinationLogText("/Volumes/CARD_03", "/Volumes/CARD_01", snapshot(), {}, kMoment),
              golden("destination_log_clean.txt"));
}

TEST(FileComparatorLogs, WritesFilesByNameAndRefusesRelativeFolders) {
    AheadTimeZone zone;
    TempDir dir;
    auto written = Logs::writeGlobalLog(dir / "logs/day1", snapshot(), {"/a"}, {}, {}, kMoment);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, dir / "logs/day1/File_Comparison_Log_20250302_020509.txt");
    EXPECT_EQ(readText(*written), Logs::globalLogText(snapshot(), {"/a"}, {}, {}, kMoment));
    // The same second replaces the earlier file.
    ASSERT_TRUE(Logs::writeGlobalLog(dir / "logs/day1", snapshot(), {"/b"}, {}, {}, kMoment));
    EXPECT_EQ(test::namesIn(dir / "logs/day1").size(), 1u);

    EXPECT_FALSE(Logs::writeGlobalLog("relative/logs", snapshot(), {}, {}, {}, kMoment));
    EXPECT_FALSE(std::filesystem::exists("relative"));
    struct Case {
        std::optional<std::string> text;
        std::optional<std::filesystem::path> usable;
    } cases[] = {{std::nullopt, std::nullopt},
                 {"", std::nullopt},
                 {"logs", std::nullopt},
                 {"./logs", std::nullopt},
                 {"~/logs", std::nullopt},
                 {"/Users/dit/./logs/", std::filesystem::path("/Users/dit/logs/")}};
    for (const auto& c : cases) EXPECT_EQ(Logs::usableLogDirectory(c.text), c.usable) << c.text.value_or("<none>");

    auto report = Logs::writeDestinationLog((dir / "CARD_02").string(), "/Volumes/CARD_01", snapshot(), {}, kMoment);
    EXPECT_FALSE(report);  // the drive is missing: no folder is created
    dir.makeDir("CARD_02");
    report = Logs::writeDestinationLog((dir / "CARD_02").string() + "/", "/Volumes/CARD_01", snapshot(), {}, kMoment);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, dir / "CARD_02/Attribute_Discrepancy_Report_for_CARD_02_20250302_020509.txt");
}
