#include "multi_ping/model/MultiPingSpreadsheetMapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Strings = std::vector<std::string>;
using Rows = MultiPingSpreadsheetMapper::Rows;
using Mapper = MultiPingSpreadsheetMapper;

TEST(MultiPingSpreadsheetMapper, HeaderAndHostnameTests) {
    for (const char* yes :
         {"IP", "Cam IP", "ip-address", "MGMT IP2", "HOSTNAME", "Address", "  camera   ip: "})
        EXPECT_TRUE(Mapper::isAddressHeader(yes)) << yes;
    for (const char* no : {"SHIP", "ZIP", "IPAD", "", " : "})
        EXPECT_FALSE(Mapper::isAddressHeader(no)) << no;

    for (const char* yes : {"cam-a.local", "a.b", "x1.example.com"})
        EXPECT_TRUE(Mapper::isHostname(yes)) << yes;
    for (const char* no :
         {"camera1", "localhost", "cam_a.local", "-cam.local", "cam-.local", "cam..local",
          ".cam.local", "cam.local.", "10.0.0.300", "kam\u00e9ra.local",
          "a.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"})
        EXPECT_FALSE(Mapper::isHostname(no)) << no;
}

TEST(MultiPingSpreadsheetMapper, GuessesColumnsFromHeadersAndMemory) {
    struct Case {
        Strings header;
        SpreadsheetRememberedMapping remembered;
        SpreadsheetColumnGuess expected;
    };
    const std::vector<Case> cases{
        {{"Camera", "Cam IP", "Color IP"}, {}, {0, 1, std::nullopt}},
        {{"IP Address", "Device"}, {}, {1, 0, std::nullopt}},
        {{"IP", "HOST"}, {}, {0, 0, std::nullopt}},
        {{"Notes", "Unit", "IP"}, {}, {1, 2, std::nullopt}},
        {{"Notes", "Cam #", "Unit", "IP"}, {}, {1, 3, std::nullopt}},
        {{"Notes", "Zone", "IP"}, {}, {0, 2, std::nullopt}},
        {{}, {}, {std::nullopt, std::nullopt, std::nullopt}},
        {{"Label", "CAM  IP:", "Video IP"}, {"", "cam ip", "video ip", "V"}, {0, 1, 2}},
        {{"Label", "CAM IP", "Video IP"}, {"", "cam ip", "CAM IP", ""}, {0, 1, std::nullopt}},
        {{"Where", "Who", "IP"}, {"who", "", "", ""}, {1, 2, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Mapper::columnGuesses(c.header, c.remembered), c.expected)
            << (c.header.empty() ? std::string("(none)") : c.header.front());
    }
}

TEST(MultiPingSpreadsheetMapper, HeaderRowGuessPrefersAnAddressRow) {
    const Rows rows{{"Show", "", ""},
                    {"Day", "Date", "Crew"},
                    {"Camera", "IP", "Notes"},
                    {"A", "10.0.0.1", ""}};
    EXPECT_EQ(Mapper::headerRowGuess(rows), 2u);
}

TEST(MultiPingSpreadsheetMapper, BuildsRowsWithAReasonForEveryUnusableOne) {
    const Rows rows{
        {"Name", "IP", "Color IP"},        // 1 (header)
        {"CAM A", "10.0.0.1", "10.0.1.1"}, // 2
        {"", "", ""},                      // 3 skipped
        {"CAM B", "n/a", "N/A"},           // 4
        {"cam a", "10.0.0.9"},             // 5
        {"CAM C", "", "10.0.1.3"},         // 6
        {"CAM D", "cam_a.local"},          // 7
        {"CAM E", "10.0.0.1"},             // 8
        {"", "10.0.0.20"},                 // 9
        {"CAM\nF", "cam-f.local", "—"},    // 10
    };
    const auto built = Mapper::buildRows(rows, 0, 0, 1, 2, "   ");
    struct Expected {
        std::string id, name, host;
        std::optional<std::string> reason;
    };
    const std::vector<Expected> expected{
        {"r2", "CAM A", "10.0.0.1", std::nullopt},
        {"r2s", "CAM A Color", "10.0.1.1", std::nullopt},
        {"r4", "CAM B", "n/a", "Placeholder (n/a)"},
        {"r5", "cam a", "10.0.0.9", "Duplicate name of row 2"},
        {"r6", "CAM C", "", "No address"},
        {"r6s", "CAM C Color", "10.0.1.3", std::nullopt},
        {"r7", "CAM D", "cam_a.local", "Not an IP address or hostname"},
        {"r8", "CAM E", "10.0.0.1", "Duplicate address of row 2"},
        {"r9", "", "10.0.0.20", "No name"},
        {"r10", "CAM F", "cam-f.local", std::nullopt},
    };
    ASSERT_EQ(built.size(), expected.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built[i].id, expected[i].id);
        EXPECT_EQ(built[i].name, expected[i].name) << built[i].id;
        EXPECT_EQ(built[i].host, expected[i].host) << built[i].id;
        EXPECT_EQ(built[i].reason, expected[i].reason) << built[i].id;
        EXPECT_EQ(built[i].isSecondHost, built[i].id.back() == 's');
    }

    // No header row: every row counts, from 1; a custom suffix.
    const auto plain = Mapper::buildRows({{"CAM A", "10.0.0.1", "10.0.1.1"}, {"CAM B", "10.0.0.5"}},
                                         -1, 0, 1, 2, " Video ");
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].rowNumber, 1);
    EXPECT_EQ(plain[1].name, "CAM A Video");

    // A rejected row never blocks a later one with its address.
    const auto later = Mapper::buildRows({{"A", "10.0.0.1"}, {"A", "10.0.0.2"}, {"B", "10.0.0.2"}},
                                         -1, 0, 1, std::nullopt, "");
    EXPECT_EQ(later[1].reason, "Duplicate name of row 1");
    EXPECT_EQ(later[2].reason, std::nullopt);
}

TEST(MultiPingSpreadsheetRouting, SendsOnlyWideHeaderlessCSVToTheMapper) {
    EXPECT_FALSE(MultiPingSpreadsheetRouting::csvSheetNeedingMapper(
        "# devices\nname,ip\nA,10.0.0.1", "a.csv"));
    EXPECT_FALSE(
        MultiPingSpreadsheetRouting::csvSheetNeedingMapper("A,10.0.0.1,,\nB,10.0.0.2", "a.csv"));
    EXPECT_FALSE(MultiPingSpreadsheetRouting::csvSheetNeedingMapper("\n ,\n", "a.csv"));
    const auto sheet = MultiPingSpreadsheetRouting::csvSheetNeedingMapper(
        "\n#x\nCamera, Cam IP ,Color IP,\n A ,10.0.0.1,,", "list.csv");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->name, "list.csv");
    EXPECT_EQ(sheet->id, 0);
    EXPECT_FALSE(sheet->isHidden || sheet->isTruncated);
    EXPECT_EQ(sheet->rows, (Rows{{"Camera", "Cam IP", "Color IP"}, {"A", "10.0.0.1"}}));
}

} // namespace
