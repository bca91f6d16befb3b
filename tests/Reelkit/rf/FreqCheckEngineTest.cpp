#include <gtest/gtest.h>

#include <string>

#include "rf/FreqCheckEngine.h"

namespace reelkit {
namespace {

using FreqCheckData::Manufacturer;
using namespace FreqCheckEngine;

FreqCheckSettings withState(std::map<std::string, std::vector<std::string>> state) {
    FreqCheckSettings settings = FreqCheckSettings::defaults();
    settings.state = std::move(state);
    return settings;
}

TEST(FreqCheckEngineTest, ChannelPlans) {
    auto preston = FreqCheckData::channelTable(Manufacturer::preston);
    ASSERT_EQ(preston.size(), 30u);
    // Three runs: 2 MHz steps from 2402, 4 MHz from 2424, 2 MHz from 2454.
    for (std::size_t i = 0; i < preston.size(); ++i) {
        std::int64_t expected = i < 10 ? 2402 + 2 * std::int64_t(i)
                                : i < 18 ? 2424 + 4 * std::int64_t(i - 10)
                                         : 2454 + 2 * std::int64_t(i - 18);
        EXPECT_EQ(preston[i].frequencyMHz, expected) << i;
        EXPECT_EQ(preston[i].id, std::to_string(i) + "/" + std::to_string(i + 30));
    }
    auto arri = FreqCheckData::channelTable(Manufacturer::arri);
    ASSERT_EQ(arri.size(), 14u);
    EXPECT_EQ(arri.data(), FreqCheckData::channelTable(Manufacturer::cmotion).data());
    EXPECT_EQ(arri[8].id, "8");
    EXPECT_EQ(arri[8].frequencyMHz, 2420);

    auto wifi = FreqCheckData::wifiChannels();
    ASSERT_EQ(wifi.size(), 14u);
    EXPECT_EQ(wifi[5].centerMHz, 2437);
    EXPECT_EQ(wifi[12].centerMHz, 2472);
    EXPECT_EQ(wifi[13].channel, 14);
    EXPECT_EQ(wifi[13].centerMHz, 2484);

    EXPECT_EQ(FreqCheckData::manufacturerFromString("cmotion"), Manufacturer::cmotion);
    EXPECT_FALSE(FreqCheckData::manufacturerFromString("ARRI"));
}

TEST(FreqCheckEngineTest, ChannelIDsAreTrimmedThenMatchedExactly) {
    struct Case {
        const char* maker;
        const char* id;
        std::optional<std::int64_t> mhz;
        const char* trimmed = nullptr;
    };
    for (const Case& c : {
             Case{"arri", " 3 ", 2435, "3"},
             Case{"arri", "\t3\u00a0", 2435, "3"},   // tab and no-break space are horizontal space
             Case{"arri", "03", std::nullopt},
             Case{"arri", "A", std::nullopt},
             Case{"arri", "0/30", std::nullopt},
             Case{"arri", "3\n", std::nullopt},  // a line break is not trimmed
             Case{"preston", "3/33", 2408, "3/33"},
             Case{"cmotion", "3/33", std::nullopt},
         }) {
        auto channels = activeChannels(withState({{c.maker, {c.id}}}));
        if (c.mhz) {
            ASSERT_EQ(channels.size(), 1u) << c.maker << " [" << c.id << "]";
            EXPECT_EQ(channels[0].frequencyMHz, *c.mhz);
            EXPECT_EQ(channels[0].channelID, c.trimmed);
        } else {
            EXPECT_TRUE(channels.empty()) << c.maker << " [" << c.id << "]";
        }
    }
}

TEST(FreqCheckEngineTest, ActiveChannelsKeepMakerOrderAndRowGaps) {
    EXPECT_TRUE(activeChannels(FreqCheckSettings::defaults()).empty());
    auto channels = activeChannels(
        withState({{"cmotion", {"5"}}, {"arri", {"0", "", "8"}}, {"preston", {"6/36"}}, {"other", {"1"}}}));
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[0].id(), "preston#0");
    EXPECT_EQ(channels[1].id(), "arri#0");
    EXPECT_EQ(channels[2].id(), "arri#2");
    EXPECT_EQ(channels[2].frequencyMHz, 2420);
    EXPECT_EQ(channels[3].id(), "cmotion#0");
}

TEST(FreqCheckEngineTest, Conflicts) {
    struct Case {
        const char* name;
        std::map<std::string, std::vector<std::string>> state;
        std::int64_t proximity;
        std::vector<std::string> expected;  // kind:id:difference
    };
    const std::vector<Case> cases = {
        {"defaults", FreqCheckSettings::defaults().state, 4, {}},
        {"near, Preston first", {{"preston", {"6/36"}}, {"arri", {"", "1"}}}, 4,
         {"near:preston#0|arri#1:1"}},
        {"outside proximity", {{"arri", {"0", "8"}}}, 4, {}},
        {"inclusive bound", {{"arri", {"0", "8"}}}, 10, {"near:arri#0|arri#1:10"}},
        {"exact across makers", {{"preston", {"4/34"}}, {"cmotion", {"0"}}}, 4,
         {"exact:preston#0|cmotion#0:0"}},
        {"three on one frequency", {{"arri", {"4", "4"}}, {"cmotion", {"4"}}}, 0,
         {"exact:arri#0|arri#1:0", "exact:arri#0|cmotion#0:0", "exact:arri#1|cmotion#0:0"}},
        {"zero proximity keeps exact only", {{"arri", {"0", "1", "0"}}}, 0, {"exact:arri#0|arri#2:0"}},
    };
    for (const Case& c : cases) {
        auto found = conflicts(activeChannels(withState(c.state)), c.proximity);
        std::vector<std::string> described;
        for (const Conflict& conflict : found) {
            described.push_back(std::string(toString(conflict.kind)) + ":" + conflict.id() + ":" +
                                std::to_string(conflict.differenceMHz));
        }
        EXPECT_EQ(described, c.expected) << c.name;
    }
}

TEST(FreqCheckEngineTest, MembershipComparesTheWholeUnit) {
    auto channels = activeChannels(withState({{"preston", {"4/34"}}, {"cmotion", {"0"}}}));
    auto found = conflicts(channels, 4);
    EXPECT_TRUE(isInConflict(channels[1], found));
    ActiveChannel otherRow = channels[1];
    otherRow.rowIndex = 3;
    EXPECT_FALSE(isInConflict(otherRow, found));
    EXPECT_FALSE(isInConflict(channels[0], {}));
}

} // namespace
} // namespace reelkit
