#include <gtest/gtest.h>

#include <map>

#include "RecordedWiFiRunner.h"
#include "rf/WiFiScanner.h"

namespace reelkit {
namespace {

using Band = WiFiScanner::Band;
using Kind = WiFiScanStatus::Kind;

// Recorded from `iw dev wlp2s0 scan dump` and trimmed to the fields read.
constexpr const char* kIwDump =
    "BSS 10:20:30:40:50:60(on wlp2s0) -- associated\n"
    "\tlast seen: 120 ms ago\n"
    "\tfreq: 2437\n"
    "\tsignal: -48.00 dBm\n"
    "\tSSID: Set\\x20Wi-Fi\\x5cB\n"
    "\tMesh ID: not this\n"
    "\tRSN:\t * Version: 1\n"
    "\t\tSSID: nested, not ours\n"
    "BSS 10:20:30:40:50:61(on wlp2s0)\n"
    "\tfreq: 2484\n"
    "\tsignal: -70.00 dBm\n"
    "\tSSID: Caf\\xc3\\xa9 \\xe2\\x98\\x95\n"
    "BSS 10:20:30:40:50:62(on wlp2s0)\n"
    "\tfreq: 2412.0\n"
    "\tsignal: -48.00 dBm\n"
    "\tSSID: \n"
    "BSS 10:20:30:40:50:63(on wlp2s0)\n"
    "\tfreq: 5180\n"
    "\tsignal: -60.00 dBm\n"
    "\tSSID: Video5\n"
    "BSS 10:20:30:40:50:64(on wlp2s0)\n"
    "\tfreq: 5825\n"
    "\tsignal: -75.00 dBm\n"
    "\tSSID: \\x00\\x00\\x00\n"
    "BSS 10:20:30:40:50:65(on wlp2s0)\n"
    "\tfreq: 6135\n"
    "\tsignal: -40.00 dBm\n"
    "\tSSID: SixGHz\n"
    "BSS 10:20:30:40:50:66(on wlp2s0)\n"
    "\tsignal: -40.00 dBm\n"
    "\tSSID: NoFrequency\n";

constexpr const char* kIwDev =
    "phy#0\n"
    "\tInterface wlp2s0\n"
    "\t\tifindex 3\n"
    "\t\ttype managed\n";

// Recorded from `nmcli -t -f SSID,CHAN,FREQ,SIGNAL device wifi list --rescan no`.
constexpr const char* kNmcliList =
    "Office\\:5G:36:5180 MHz:80\n"
    "Back\\\\slash:6:2437 MHz:50\n"
    ":11:2462 MHz:100\n"
    "Caf\xc3\xa9:1:2412 MHz:0\n"
    "Six:37:6135 MHz:90\n";

test::RecordedWiFiRunner withIw(bool networkManager) {
    test::RecordedWiFiRunner runner;
    runner.installed["iw"] = "/usr/sbin/iw";
    runner.answers["iw dev"] = {0, kIwDev, ""};
    runner.answers["iw dev wlp2s0 scan dump"] = {0, kIwDump, ""};
    if (networkManager) {
        runner.installed["nmcli"] = "/usr/bin/nmcli";
        runner.answers["nmcli -t -f RUNNING general"] = {0, "running\n", ""};
        runner.answers["nmcli device wifi rescan"] = {0, "", ""};
    }
    return runner;
}

TEST(WiFiScannerTest, IwDumpGivesDecodedNamesAndLevels) {
    const auto sightings = WiFiScanner::parseIwScanDump(kIwDump);
    ASSERT_EQ(sightings.size(), 6u);
    EXPECT_EQ(sightings[0], (WiFiScanner::Sighting{"Set Wi-Fi\\B", 2437, -48}));
    EXPECT_EQ(sightings[1].ssid, "Caf\xc3\xa9 \xe2\x98\x95");
    EXPECT_EQ(sightings[2].ssid, "");
    EXPECT_EQ(sightings[4].ssid, std::string(3, '\0'));
    EXPECT_EQ(WiFiScanner::parseIwInterfaces(kIwDev), std::vector<std::string>{"wlp2s0"});
    // Bytes that are no UTF-8 never reach the page raw.
    EXPECT_EQ(WiFiScanner::parseIwScanDump("BSS x\n\tfreq: 2412\n\tsignal: -50 dBm\n\tSSID: \\xff\n")[0].ssid,
              "\xef\xbf\xbd");
}

TEST(WiFiScannerTest, NmcliListUndoesEscapesAndMapsQuality) {
    const auto sightings = WiFiScanner::parseNmcliList(kNmcliList);
    ASSERT_EQ(sightings.size(), 5u);
    EXPECT_EQ(sightings[0], (WiFiScanner::Sighting{"Office:5G", 5180, -52}));
    EXPECT_EQ(sightings[1], (WiFiScanner::Sighting{"Back\\slash", 2437, -70}));
    EXPECT_EQ(sightings[2], (WiFiScanner::Sighting{"", 2462, -40}));
    EXPECT_EQ(sightings[3], (WiFiScanner::Sighting{"Caf\xc3\xa9", 2412, -100}));
    EXPECT_EQ(WiFiScanner::parseNmcliWiFiDevices("wlp2s0:wifi\nenp1s0:ethernet\nlo:loopback\n"),
              std::vector<std::string>{"wlp2s0"});
}

TEST(WiFiScannerTest, BandsChannelsAndOrder) {
    const std::vector<WiFiScanner::Sighting> sightings = {
        {"A", 2484, -60}, {"B", 2482, -50}, {"C", 5180, -60}, {"D", 5825, -40},
        {"E", 6135, -30}, {"F", 2437, -60}, {"A", 2412, -60}, {"", 2462, -90},
    };
    const auto ghz24 = WiFiScanner::networksInBand(sightings, Band::ghz24);
    ASSERT_EQ(ghz24.size(), 5u);
    // Strongest first; equal levels keep the order they were seen in.
    EXPECT_EQ(ghz24[0], (WiFiNetwork{"B", 15, 2482, -50}));
    EXPECT_EQ(ghz24[1], (WiFiNetwork{"A", 14, 2484, -60}));
    EXPECT_EQ(ghz24[2], (WiFiNetwork{"F", 6, 2437, -60}));
    EXPECT_EQ(ghz24[3], (WiFiNetwork{"A", 1, 2412, -60}));  // same name, own entry
    EXPECT_EQ(ghz24[4].ssid, "Hidden network");
    const auto ghz5 = WiFiScanner::networksInBand(sightings, Band::ghz5);
    ASSERT_EQ(ghz5.size(), 2u);  // 6 GHz is neither band
    EXPECT_EQ(ghz5[0], (WiFiNetwork{"D", 165, 5825, -40}));
    EXPECT_EQ(ghz5[1], (WiFiNetwork{"C", 36, 5180, -60}));
}

TEST(WiFiScannerTest, ScanPrefersIwLevelsAndRescansThroughNetworkManager) {
    auto runner = withIw(true);
    const auto outcome = WiFiScanner::scan(Band::ghz24, runner);
    EXPECT_EQ(outcome.status.kind, Kind::networksFound);
    ASSERT_EQ(outcome.networks.size(), 3u);
    EXPECT_EQ(outcome.networks[0].ssid, "Set Wi-Fi\\B");
    EXPECT_EQ(outcome.networks[1].ssid, "Hidden network");
    EXPECT_EQ(outcome.networks[2].centerMHz, 2484);
    EXPECT_EQ(runner.ran, (std::vector<std::string>{"nmcli -t -f RUNNING general", "iw dev",
                                                    "nmcli device wifi rescan", "iw dev wlp2s0 scan dump"}));
    const auto ghz5 = WiFiScanner::scan(Band::ghz5, runner);
    ASSERT_EQ(ghz5.networks.size(), 2u);
    EXPECT_EQ(ghz5.networks[0].ssid, "Video5");
    EXPECT_EQ(ghz5.networks[1].ssid, "Hidden network");

    auto plain = withIw(false);
    EXPECT_EQ(WiFiScanner::scan(Band::ghz24, plain).networks.size(), 3u);
    EXPECT_EQ(plain.ran, (std::vector<std::string>{"iw dev", "iw dev wlp2s0 scan dump"}));
}

TEST(WiFiScannerTest, NmcliAloneConvertsQuality) {
    test::RecordedWiFiRunner runner;
    runner.installed["nmcli"] = "/usr/bin/nmcli";
    runner.answers["nmcli -t -f RUNNING general"] = {0, "running\n", ""};
    runner.answers["nmcli -t -f DEVICE,TYPE device"] = {0, "wlp2s0:wifi\n", ""};
    runner.answers["nmcli device wifi rescan"] = {0, "", ""};
    runner.answers["nmcli -t -f SSID,CHAN,FREQ,SIGNAL device wifi list --rescan no"] = {0, kNmcliList, ""};
    const auto outcome = WiFiScanner::scan(Band::ghz24, runner);
    ASSERT_EQ(outcome.networks.size(), 3u);
    EXPECT_EQ(outcome.networks[0], (WiFiNetwork{"Hidden network", 11, 2462, -40}));
    EXPECT_EQ(outcome.networks[1], (WiFiNetwork{"Back\\slash", 6, 2437, -70}));
}

TEST(WiFiScannerTest, StatusesWhenThingsAreMissing) {
    test::RecordedWiFiRunner none;
    EXPECT_EQ(WiFiScanner::scan(Band::ghz24, none).status, WiFiScanStatus::failed("nmcli and iw are not installed"));
    EXPECT_TRUE(none.ran.empty());

    auto noInterface = withIw(false);
    noInterface.answers["iw dev"] = {0, "phy#0\n", ""};
    EXPECT_EQ(WiFiScanner::scan(Band::ghz24, noInterface).status.kind, Kind::noInterface);

    auto failing = withIw(false);
    failing.answers["iw dev wlp2s0 scan dump"] = {240, "", "command failed: Operation not permitted (-1)\n"};
    EXPECT_EQ(WiFiScanner::scan(Band::ghz24, failing).status,
              WiFiScanStatus::failed("command failed: Operation not permitted (-1)"));

    auto empty = withIw(false);
    empty.answers["iw dev wlp2s0 scan dump"] = {0, "", ""};
    EXPECT_EQ(WiFiScanner::scan(Band::ghz24, empty).status.kind, Kind::noNetworks);

    test::RecordedWiFiRunner stopped;
    stopped.installed["nmcli"] = "/usr/bin/nmcli";
    stopped.answers["nmcli -t -f RUNNING general"] = {8, "", "Error: NetworkManager is not running.\n"};
    EXPECT_EQ(WiFiScanner::scan(Band::ghz24, stopped).status.kind, Kind::failed);
}

TEST(WiFiScannerTest, LiveScanOnThisMachine) {
    SystemWiFiCommandRunner runner;
    if (!runner.locate("nmcli") && !runner.locate("iw")) GTEST_SKIP() << "neither nmcli nor iw is installed";
    const auto outcome = WiFiScanner::scan(Band::ghz24);
    if (outcome.status.kind == Kind::noInterface) GTEST_SKIP() << "no Wi-Fi interface on this machine";
    EXPECT_NE(outcome.status.kind, Kind::notScanned);
    for (const auto& network : outcome.networks) {
        EXPECT_GE(network.centerMHz, 2412);
        EXPECT_LE(network.centerMHz, 2484);
    }
}

} // namespace
} // namespace reelkit
