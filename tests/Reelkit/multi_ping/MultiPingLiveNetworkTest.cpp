// Scans of a real network: run by the multi_ping_live_network test inside
// the namespaces of netns-fixture.sh; anywhere else they skip.
#include "multi_ping/engine/MultiPingBudget.h"
#include "multi_ping/engine/MultiPingEngine.h"
#include "multi_ping/scan/MultiPingNetworkScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

using namespace reelkit;

namespace {

// An unset variable becomes an empty string, because building a std::string from a null pointer is
// undefined. Callers can't tell unset from empty.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The peer's address doubles as the sign that the fixture is in place. GTEST_SKIP returns from the
// function it stands in, so this has to be a macro used directly in the test body; inside a helper
// it would leave only the helper and the test would go on. The do/while makes it a single
// statement.
#define REQUIRE_NAMESPACE()                                                                        \
    do {                                                                                           \
        if (env("REELKIT_NETNS_PEER").empty()) {                                                   \
            const auto why = env("REELKIT_NETNS_UNAVAILABLE");                                     \
            GTEST_SKIP() << (why.empty() ? std::string("runs only inside the test namespaces")     \
                                         : why);                                                   \
        }                                                                                          \
    } while (false)

// Returns what the command writes to standard output. The exit status is dropped, so a command
// that fails without output looks the same as one with nothing to say.
std::string output(const std::string& command) {
    std::string out;
    // pclose runs when the pointer leaves scope and waits for the command to end. unique_ptr does
    // not call its deleter for a null pipe, so the early return below closes nothing.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (const auto n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        out.append(buffer.data(), n);
    return out;
}

// The parse result is dereferenced unchecked, so the text must be a valid address.
IPv4Address liveAddress(std::string_view text) {
    return *IPv4Address::parse(text);
}

std::shared_ptr<MultiPingEngine> engine() {
    return std::make_shared<MultiPingEngine>(
        std::filesystem::path(MultiPingEngine::defaultProgram));
}

// Keeps the sweep within the budget's own cap and at no more than 256, whichever is lower.
std::int64_t limit() {
    return std::min<std::int64_t>(MultiPingPingBudget::safeCap(), 256);
}

TEST(MultiPingLiveNetwork, KernelTableAgreesWithIpNeighAndArp) {
    REQUIRE_NAMESPACE();
    // The pings come before the tables are read, since sending them is what makes the kernel look
    // up both neighbours and create their rows.
    auto pinger = engine();
    // One neighbour that answers, one that never does (its row stays
    // incomplete or failed).
    EXPECT_EQ(pinger->ping({env("REELKIT_NETNS_PEER"), 1.0, 1, true}).kind,
              MultiPingResultKind::reachable);
    EXPECT_NE(pinger->ping({"10.200.0.77", 0.3, 1, true}).kind, MultiPingResultKind::reachable);

    // The peer just answered: the kernel holds it as confirmed, with states
    // read through netlink.
    const auto table = NeighbourTableReader::read();
    EXPECT_TRUE(table.statesKnown);
    const auto peerRow =
        std::find_if(table.entries.begin(), table.entries.end(), [](const NeighbourEntry& e) {
            return e.address == env("REELKIT_NETNS_PEER");
        });
    // Stops here if the peer has no row, because the iterator is dereferenced next.
    ASSERT_NE(peerRow, table.entries.end());
    EXPECT_TRUE(peerRow->confirmed());
    EXPECT_EQ(peerRow->interfaceName, env("REELKIT_NETNS_INTERFACE"));

    const auto fromKernel = MultiPingARPTableParser::parse(MultiPingARPTableParser::readTable());
    // at() throws when the peer is absent, which fails the test just as a wrong MAC does.
    EXPECT_EQ(fromKernel.at(env("REELKIT_NETNS_PEER")), env("REELKIT_NETNS_PEER_MAC"));
    // The neighbour that never answered has no usable MAC, so its row must not reach the map.
    EXPECT_EQ(fromKernel.count("10.200.0.77"), 0u);

    // Builds the same address-to-MAC map from the output of the ip tool, as an independent reading
    // of the kernel's table.
    std::map<std::string, std::string> fromIp;
    std::istringstream neigh(output("ip -4 neigh show"));
    for (std::string line; std::getline(neigh, line);) {
        std::istringstream words(line);
        std::string address, word;
        words >> address;
        while (words >> word) {
            if (word == "lladdr" && (words >> word)) {
                // A failed or incomplete row may not count as a known neighbour, so it is left out
                // to match what the parser returns.
                if (line.find("FAILED") == std::string::npos &&
                    line.find("INCOMPLETE") == std::string::npos)
                    fromIp[address] = *MultiPingARPTableParser::normalizedMAC(word);
            }
        }
    }
    // Compares whole maps, so an extra row on either side fails as well as a differing MAC. Other
    // neighbours on the interface are covered too.
    EXPECT_EQ(fromKernel, fromIp);

    // The arp tool is optional on Linux, so this comparison runs only where the shell finds it.
    if (std::system("command -v arp >/dev/null 2>&1") == 0) {
        EXPECT_EQ(fromKernel, MultiPingARPTableParser::parse(output("arp -an")));
    }
}

TEST(MultiPingLiveNetwork, ScanOfTheSubnetFindsThePeerWithItsMacAndName) {
    REQUIRE_NAMESPACE();
    const auto interfaces = MultiPingLocalInterfaces::discover();
    const auto it =
        std::find_if(interfaces.begin(), interfaces.end(), [](const MultiPingLocalInterface& i) {
            return i.name == env("REELKIT_NETNS_INTERFACE");
        });
    ASSERT_NE(it, interfaces.end());
    EXPECT_EQ(it->label(),
              env("REELKIT_NETNS_INTERFACE") + " \u00b7 " + env("REELKIT_NETNS_LOCAL") + "/24");

    // A neighbour the kernel last saw long ago, that is not there now: it
    // must not be listed as present.
    const auto staleRow = "ip neigh replace 10.200.0.50 lladdr 02:00:00:00:00:50 nud stale dev " +
                          env("REELKIT_NETNS_INTERFACE");
    // "replace" creates the row or overwrites an existing one, so the test can be repeated in the
    // same namespace.
    ASSERT_EQ(std::system(staleRow.c_str()), 0);
    const auto table = NeighbourTableReader::read();
    EXPECT_TRUE(table.statesKnown);
    // Proves the planted row is in the table before the scan. Otherwise its absence from the
    // results would show nothing.
    EXPECT_TRUE(
        std::any_of(table.entries.begin(), table.entries.end(), [](const NeighbourEntry& e) {
            return e.address == "10.200.0.50" && e.state == NeighbourState::stale;
        }));

    const auto outcome = MultiPingNetworkScanner::scan(
        IPv4Range::parse("10.200.0.1", "10.200.0.254", 4096), *it,
        MultiPingNetworkScanner::Dependencies::live(engine()), limit(), {});
    EXPECT_FALSE(outcome.wasCancelled);
    EXPECT_TRUE(outcome.warnings.empty());
    ASSERT_EQ(outcome.hosts.size(), 2u);
    const auto& self = outcome.hosts[0];
    EXPECT_EQ(self.address, liveAddress(env("REELKIT_NETNS_LOCAL")));
    EXPECT_TRUE(self.isLocalMachine);
    const auto& peer = outcome.hosts[1];
    EXPECT_EQ(peer.address, liveAddress(env("REELKIT_NETNS_PEER")));
    // The peer answers echo requests here, so it counts as found by ping and carries a latency,
    // even though the neighbour table knows it as well.
    EXPECT_EQ(peer.discovery, MultiPingScanDiscovery::ping);
    EXPECT_TRUE(peer.latencyMs);
    EXPECT_EQ(peer.macAddress, env("REELKIT_NETNS_PEER_MAC"));
    EXPECT_EQ(peer.hostname, env("REELKIT_NETNS_PEER_NAME"));
    EXPECT_FALSE(peer.isLocalMachine);
}

// A peer that drops pings still answers the address lookup of the sweep's
// ping, which the kernel notes as a confirmation during the sweep: it is
// listed, with its MAC. A row held reachable from before the sweep, for a
// host that is gone and answers nothing, is not.
TEST(MultiPingLiveNetwork, TheScanListsWhoAnsweredDuringTheSweepNotWhoWasThereBefore) {
    REQUIRE_NAMESPACE();
    const auto interface = env("REELKIT_NETNS_INTERFACE");
    const auto peerNamespace = env("REELKIT_NETNS_PEER_NAMESPACE");
    // With an empty name the command below would take "sysctl" for the namespace.
    ASSERT_FALSE(peerNamespace.empty());
    // Switches echo replies in the peer's namespace: 1 makes its kernel ignore pings, 0 makes it
    // answer again. Returns the shell status, 0 on success.
    const auto echo = [&](int ignore) {
        return std::system(("ip netns exec " + peerNamespace + " sysctl -qw net.ipv4.icmp_echo_ignore_all=" +
                            std::to_string(ignore))
                               .c_str());
    };
    ASSERT_EQ(echo(1), 0);
    // Turns replies back on when the test ends, including when an ASSERT returns early; a peer
    // left silent would break the tests that expect it to answer pings. The stored lambda refers
    // to peerNamespace, which is declared earlier and so outlives this object.
    struct Restore {
        std::function<int(int)> echo;
        ~Restore() { echo(0); }
    } restore{echo};
    // Forgets what earlier traffic taught the kernel about the peer, so its confirmation has to
    // come from this sweep. This must come before the row below is planted, or the flush would
    // remove that one too.
    ASSERT_EQ(std::system(("ip neigh flush dev " + interface).c_str()), 0);
    ASSERT_EQ(std::system(("ip neigh replace 10.200.0.51 lladdr 02:00:00:00:00:51 nud reachable dev " + interface)
                              .c_str()),
              0);
    const auto before = NeighbourTableReader::read();
    // The planted row has to be held as reachable before the sweep, since that is the state the
    // scan must not mistake for a fresh answer.
    EXPECT_TRUE(std::any_of(before.entries.begin(), before.entries.end(), [](const NeighbourEntry& e) {
        return e.address == "10.200.0.51" && e.state == NeighbourState::reachable;
    }));

    const auto interfaces = MultiPingLocalInterfaces::discover();
    const auto it = std::find_if(interfaces.begin(), interfaces.end(),
                                 [&](const MultiPingLocalInterface& i) { return i.name == interface; });
    ASSERT_NE(it, interfaces.end());
    const auto outcome =
        MultiPingNetworkScanner::scan(IPv4Range::parse("10.200.0.1", "10.200.0.60", 4096), *it,
                                      MultiPingNetworkScanner::Dependencies::live(engine()), limit(), {});
    EXPECT_FALSE(outcome.wasCancelled);
    EXPECT_TRUE(outcome.warnings.empty());
    ASSERT_EQ(outcome.hosts.size(), 2u);
    EXPECT_TRUE(outcome.hosts[0].isLocalMachine);
    const auto& peer = outcome.hosts[1];
    EXPECT_EQ(peer.address, liveAddress(env("REELKIT_NETNS_PEER")));
    // No echo reply arrived, so there is no latency; the MAC comes from the address lookup alone.
    EXPECT_EQ(peer.discovery, MultiPingScanDiscovery::arpOnly);
    EXPECT_FALSE(peer.latencyMs);
    EXPECT_EQ(peer.macAddress, env("REELKIT_NETNS_PEER_MAC"));
}

TEST(MultiPingLiveNetwork, LoopbackRangeGivesEightPingHosts) {
    REQUIRE_NAMESPACE();
    const auto outcome = MultiPingNetworkScanner::scan(
        IPv4Range::parse("127.0.0.1", "127.0.0.8", 4096), std::nullopt,
        MultiPingNetworkScanner::Dependencies::live(engine()), limit(), {});
    ASSERT_EQ(outcome.hosts.size(), 8u);
    for (const auto& host : outcome.hosts) {
        EXPECT_EQ(host.discovery, MultiPingScanDiscovery::ping) << host.address.string();
        EXPECT_FALSE(host.isLocalMachine);
    }
}

} // namespace
