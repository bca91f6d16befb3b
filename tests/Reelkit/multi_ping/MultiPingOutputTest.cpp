#include "multi_ping/engine/MultiPingEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Kind = MultiPingResultKind;
using Strings = std::vector<std::string>;

TEST(MultiPingCommand, WaitIsWholeMillisecondsRoundedUpWrittenInSeconds) {
    struct Case { double timeout; std::string wait; };
    const std::vector<Case> cases{
        {1.0, "1"}, {2.5, "2.5"}, {0.1, "0.1"}, {0, "0.001"}, {0.0004, "0.001"},
        {2.0001, "2.001"}, {0.30000000000000004, "0.301"}, {-3, "0.001"},
        {std::numeric_limits<double>::quiet_NaN(), "0.001"},
    };
    for (const auto& c : cases) {
        const auto command = MultiPingEngine::buildCommand("10.0.0.5", c.timeout, 3, false);
        EXPECT_EQ(command.arguments, (Strings{"-c", "3", "-W", c.wait, "10.0.0.5"})) << c.timeout;
    }
}

TEST(MultiPingCommand, HostIsTrimmedLastAndDottedQuadsAreDecimal) {
    struct Case { std::string host; bool numeric; Strings arguments; };
    const std::vector<Case> cases{
        {" 10.0.0.5\n", false, {"-c", "3", "-W", "1", "10.0.0.5"}},
        {"10.0.0.5", true, {"-n", "-c", "3", "-W", "1", "10.0.0.5"}},
        // ping would read "010" as octal 8; this module reads it as 10.
        {"10.0.0.010", false, {"-c", "3", "-W", "1", "10.0.0.10"}},
        {"camera-3.local", false, {"-c", "3", "-W", "1", "camera-3.local"}},
    };
    for (const auto& c : cases) {
        const auto command = MultiPingEngine::buildCommand(c.host, 1.0, 3, c.numeric);
        EXPECT_EQ(command.arguments, c.arguments) << c.host;
        EXPECT_EQ(command.executable, "/usr/bin/ping");
    }
    EXPECT_EQ(MultiPingEngine::buildCommand("h", 1, 1, false, "/opt/ping").executable, "/opt/ping");
}

struct Expected {
    Kind kind;
    std::optional<double> latency;
    std::optional<double> loss;
    std::optional<std::string> message;
};

void expectResult(const MultiPingResult& result, const Expected& expected, const std::string& label) {
    EXPECT_EQ(result.kind, expected.kind) << label;
    EXPECT_EQ(result.latencyMs, expected.latency) << label;
    EXPECT_EQ(result.packetLossPercent, expected.loss) << label;
    EXPECT_EQ(result.errorMessage, expected.message) << label;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Recorded from iputils-ping 3:20221126-1+deb12u1 by transcripts/record.sh.
TEST(MultiPingOutput, ClassifiesRecordedIputilsTranscripts) {
    struct Case { std::string name; Expected expected; };
    const std::vector<Case> cases{
        {"one_reply", {Kind::reachable, 0.057, 0, std::nullopt}},
        {"three_replies", {Kind::reachable, 0.054, 0, std::nullopt}},
        {"silent_host", {Kind::noReply, std::nullopt, 100, "No ping reply."}},
        {"host_unreachable",
         {Kind::commandError, std::nullopt, std::nullopt, "/usr/bin/ping: connect: No route to host"}},
        {"no_route",
         {Kind::commandError, std::nullopt, std::nullopt, "/usr/bin/ping: connect: Network is unreachable"}},
        {"unknown_host",
         {Kind::commandError, std::nullopt, std::nullopt,
          "/usr/bin/ping: nosuchhost.invalid: Temporary failure in name resolution"}},
    };
    const std::filesystem::path folder = MULTI_PING_TRANSCRIPTS;
    for (const auto& c : cases) {
        const auto status = std::stoi(readFile(folder / (c.name + ".status")));
        const auto out = readFile(folder / (c.name + ".out"));
        const auto err = readFile(folder / (c.name + ".err"));
        ASSERT_FALSE(out.empty() && err.empty()) << c.name;
        const auto result = MultiPingEngine::parseOutput("h", status, out, err);
        expectResult(result, c.expected, c.name);
        EXPECT_EQ(result.exitCode, status);
    }
}

TEST(MultiPingOutput, ClassifiesBsdStyleOutput) {
    struct Case { std::string label; int status; std::string out, err; Expected expected; };
    const std::vector<Case> cases{
        {"summary wins over replies", 0,
         "64 bytes from 10.0.0.5: icmp_seq=0 ttl=64 time=0.900 ms\n"
         "round-trip min/avg/max/stddev = 1.100/2.200/3.300/0.400 ms\n", "",
         {Kind::reachable, 2.2, 0, std::nullopt}},
        {"single reply time", 0, "64 bytes from 10.0.0.5: icmp_seq=0 ttl=64 time=0.512 ms\n", "",
         {Kind::reachable, 0.512, 0, std::nullopt}},
        {"exit 0 without loss line", 0, "PING 10.0.0.5\n", "", {Kind::reachable, std::nullopt, 0, std::nullopt}},
        {"all lost", 2, "1 packets transmitted, 0 packets received, 100.0% packet loss\n", "",
         {Kind::noReply, std::nullopt, 100, "No ping reply."}},
        {"all lost with a timeout line", 2,
         "Request timeout for icmp_seq 0\n1 packets transmitted, 0 packets received, 100.0% packet loss\n", "",
         {Kind::noReply, std::nullopt, 100, "Request timeout for icmp_seq 0"}},
        {"unknown host", 68, "", "ping: cannot resolve nosuchhost: Unknown host\n",
         {Kind::commandError, std::nullopt, std::nullopt, "ping: cannot resolve nosuchhost: Unknown host"}},
        {"nothing printed", 1, "", "",
         {Kind::commandError, std::nullopt, std::nullopt, "Ping command failed with exit code 1."}},
        {"partial loss, no timing", 2, "3 packets transmitted, 2 packets received, 33.3% packet loss\n", "",
         {Kind::reachable, std::nullopt, 33.3, std::nullopt}},
        {"any letter case", 1, "1 received, 0% PACKET LOSS\nRTT min/avg/max/mdev = 1/4.5/6/0 ms\n", "",
         {Kind::reachable, 4.5, 0, std::nullopt}},
        {"reply TIME only", 1, "icmp_seq=1 TIME=7.25 MS\n", "", {Kind::reachable, 7.25, 0, std::nullopt}},
        {"usage with full loss", 64, "100% packet loss\n", "usage: ping [-c count] host\n",
         {Kind::commandError, std::nullopt, 100, "Ping command failed with exit code 64."}},
        {"first summary not a number", 1, "rtt min/avg/max/mdev = 1/2.3.4/5/0 ms\n100% packet loss\n", "",
         {Kind::noReply, std::nullopt, 100, "No ping reply."}},
    };
    for (const auto& c : cases) {
        expectResult(MultiPingEngine::parseOutput("h", c.status, c.out, c.err), c.expected, c.label);
    }
}

TEST(MultiPingOutput, RawOutputJoinsStreamsAndResultKeepsHost) {
    const auto both = MultiPingEngine::parseOutput(" h ", 0, "out", "err");
    EXPECT_EQ(both.rawOutput, "out\nerr");
    EXPECT_EQ(both.host, " h ");
    EXPECT_EQ(MultiPingEngine::parseOutput("h", 0, "", "err").rawOutput, "err");
    EXPECT_EQ(MultiPingEngine::parseOutput("h", 0, "out", "").rawOutput, "out");
}

TEST(MultiPingOutput, UsefulLinePrefersErrorOutputAndKeepsLetterCase) {
    EXPECT_EQ(MultiPingEngine::firstUsefulErrorLine("Destination Host Unreachable\n", "  PING: oops \n"),
              "PING: oops");
    EXPECT_EQ(MultiPingEngine::firstUsefulErrorLine("From 10.0.0.1 icmp_seq=1 Destination Host Unreachable\r\n", ""),
              "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable");
    EXPECT_EQ(MultiPingEngine::firstUsefulErrorLine("a ping: b\n", "WARNING: x\n"), std::nullopt);
}

} // namespace
