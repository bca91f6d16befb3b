/*
 * Follows a network scan from its parts to the whole. The first tests cover the neighbour table:
 * hardware addresses, text lines and kernel rows. Then come the choice of interfaces and the
 * cleaning and time budget of host names. The scans at the end run against FakeNetwork, whose
 * probe, table, names and clock are set by the test, so a row's age can be placed to the
 * millisecond around the start of a sweep. A scan sweeps the range, reads the table, looks up
 * names and reports its progress along the way.
 */
#include "multi_ping/scan/MultiPingNetworkScanner.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

#include "Reelkit/multi_ping/NeighbourRows.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <net/if.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Strings = std::vector<std::string>;
using Scanner = MultiPingNetworkScanner;
using ARP = MultiPingARPTableParser;

// The text has to be a complete IPv4 address, since the result is dereferenced at once.
IPv4Address ip(std::string_view text) {
    return *IPv4Address::parse(text);
}

TEST(MultiPingARPTable, NormalisesHardwareAddresses) {
    // Six groups of one or two hex digits are needed, and they come out padded and in lower case.
    // A wrong count of groups, an empty group, a third digit or the dotted form gives nothing. So
    // does the broadcast address, which belongs to no single host.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"0:1B:63:A:b:c", "00:1b:63:0a:0b:0c"}, {"02:42:ac:11:00:02", "02:42:ac:11:00:02"},
        {"00:1B:63:AA:BB", std::nullopt},       {"001b.63aa.bbcc", std::nullopt},
        {"00:1b:63:aa:bb:ccc", std::nullopt},   {"00:1b:63:aa::cc", std::nullopt},
        {"00:1b:63:aa:bb:cg", std::nullopt},    {"FF:ff:ff:ff:ff:ff", std::nullopt},
        {"(incomplete)", std::nullopt},
    };
    for (const auto& [token, expected] : cases)
        EXPECT_EQ(ARP::normalizedMAC(token), expected) << token;
}

TEST(MultiPingARPTable, ParsesBothLineFormsAndFiltersByInterface) {
    // Two line forms are mixed here: the type in brackets stands after the interface in one and
    // before it in the other. No entry may come from rows without a finished hardware address, the
    // broadcast row, the octet 300 or a line that breaks off after "at".
    const std::string text = "? (192.168.1.20) at 0:1b:63:a:b:c on en0 ifscope [ethernet]\n"
                             "? (192.168.1.30) at (incomplete) on en0 ifscope [ethernet]\n"
                             "? (192.168.1.255) at ff:ff:ff:ff:ff:ff on en0 ifscope [ethernet]\r\n"
                             "? (192.168.1.40) at 0:1:2:3:4:5\n"
                             "router.lan (10.200.0.2) at 02:aa:bb:cc:dd:ee [ether] on veth0\n"
                             "? (10.200.0.9) at <incomplete> on veth0\n"
                             "? (10.200.0.300) at 02:aa:bb:cc:dd:ef [ether] on veth0\n"
                             "garbage line\n"
                             "? (10.0.0.1) at\n"
                             "? (10.0.0.2) at 02:00:00:00:00:01 [ether] on\n";
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(ARP::parse(text, std::string("en0")), (Map{{"192.168.1.20", "00:1b:63:0a:0b:0c"},
                                                         {"192.168.1.40", "00:01:02:03:04:05"},
                                                         {"10.0.0.2", "02:00:00:00:00:01"}}));
    EXPECT_EQ(ARP::parse(text, std::string("en1")),
              (Map{{"192.168.1.40", "00:01:02:03:04:05"}, {"10.0.0.2", "02:00:00:00:00:01"}}));
    // Without a filter four rows are usable: one of en0, one of veth0 and the two that name no
    // interface.
    EXPECT_EQ(ARP::parse(text).size(), 4u);
    EXPECT_EQ(ARP::parse(text, std::string("veth0")).at("10.200.0.2"), "02:aa:bb:cc:dd:ee");
}

TEST(MultiPingARPTable, KeepsOnlyCompleteKernelEntries) {
    // Bit 0x2 of the flags marks a complete entry. 0x6 has it too, along with the permanent bit,
    // so the flags have to be tested by bit and not compared with 0x2. Flags that are no number
    // drop the row.
    const std::string proc =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.200.0.2       0x1         0x2         02:aa:bb:cc:dd:ee     *        veth0\n"
        "10.200.0.9       0x1         0x0         00:00:00:00:00:00     *        veth0\n"
        "10.200.0.3       0x1         0x6         02:aa:bb:cc:dd:03     *        veth0\n"
        "10.200.0.4       0x1         zz          02:aa:bb:cc:dd:04     *        veth0\n";
    const auto lines = ARP::linesFromProcTable(proc);
    // The rows come out in the line form that parse reads, so both sources can share one parser.
    EXPECT_EQ(lines, "? (10.200.0.2) at 02:aa:bb:cc:dd:ee [ether] on veth0\n"
                     "? (10.200.0.3) at 02:aa:bb:cc:dd:03 [ether] on veth0\n");
    EXPECT_EQ(ARP::parse(lines, std::string("veth0")).size(), 2u);
}

TEST(MultiPingARPTable, LinesHoldEveryAddressTheKernelStillUses) {
    NeighbourTable table;
    // Adds one row. The state is optional because a table may come from a source that knows none.
    const auto row = [&](int family, std::string address, std::optional<std::uint16_t> state,
                         std::vector<std::uint8_t> mac, std::string device = "eth0") {
        table.entries.push_back(
            {family, std::move(address), 2, std::move(device), std::move(mac), state});
    };
    const std::vector<std::uint8_t> mac{2, 0, 0, 0, 0, 1};
    row(AF_INET, "10.0.0.1", NeighbourState::reachable, mac);
    row(AF_INET, "10.0.0.2", NeighbourState::stale, mac);
    row(AF_INET, "10.0.0.3", NeighbourState::delay, mac);
    row(AF_INET, "10.0.0.4", NeighbourState::probe, mac);
    row(AF_INET, "10.0.0.5", NeighbourState::permanent, mac);
    // Left out for its state, although it still holds a hardware address.
    row(AF_INET, "10.0.0.6", NeighbourState::failed, mac);
    row(AF_INET, "10.0.0.7", NeighbourState::incomplete, {});
    // A multicast mapping, which is worked out from the group address and not learned from a
    // neighbour.
    row(AF_INET, "224.0.0.251", NeighbourState::noarp, {1, 0, 0x5e, 0, 0, 0xfb});
    row(AF_INET6, "fe80::1", NeighbourState::reachable, mac);
    // A row without a state is kept, and with an empty device its line ends without "on".
    row(AF_INET, "10.0.0.8", std::nullopt, mac, "");
    // The MAC column shows the address the kernel would send to, fresh or
    // not; presence is the scan's business.
    EXPECT_EQ(ARP::linesFromTable(table), "? (10.0.0.1) at 02:00:00:00:00:01 [ether] on eth0\n"
                                          "? (10.0.0.2) at 02:00:00:00:00:01 [ether] on eth0\n"
                                          "? (10.0.0.3) at 02:00:00:00:00:01 [ether] on eth0\n"
                                          "? (10.0.0.4) at 02:00:00:00:00:01 [ether] on eth0\n"
                                          "? (10.0.0.5) at 02:00:00:00:00:01 [ether] on eth0\n"
                                          "? (10.0.0.8) at 02:00:00:00:00:01 [ether]\n");
}

TEST(MultiPingLocalInterfaces, OffersOnlyRunningLocalNetworkInterfaces) {
    using Candidate = MultiPingLocalInterfaces::Candidate;
    // Both flags are needed: en5 below is up but not running, and is not offered.
    const std::uint32_t upRunning = IFF_UP | IFF_RUNNING;
    const auto mask24 = ip("255.255.255.0");
    // Apart from the flags, an interface falls out by its name (utun3, awdl0, llw0, ap1), by a
    // link-local or loopback address (en3, en4), by the loopback flag whatever its address (lo),
    // or for want of a mask (en6).
    const std::vector<Candidate> candidates{
        {"en10", upRunning, ip("10.0.10.1"), mask24},
        {"utun3", upRunning, ip("10.8.0.2"), mask24},
        {"awdl0", upRunning, ip("10.9.0.2"), mask24},
        {"llw0", upRunning, ip("10.9.1.2"), mask24},
        {"ap1", upRunning, ip("10.9.2.2"), mask24},
        {"en2", upRunning, ip("192.168.2.4"), mask24},
        {"en3", upRunning, ip("169.254.3.4"), ip("255.255.0.0")},
        {"en4", upRunning, ip("127.0.0.2"), ip("255.0.0.0")},
        {"lo", upRunning | IFF_LOOPBACK, ip("10.1.1.1"), mask24},
        {"en5", IFF_UP, ip("10.5.0.1"), mask24},
        {"en6", upRunning, ip("10.6.0.1"), std::nullopt},
        {"en0", upRunning, ip("192.168.1.23"), mask24},
    };
    const auto offered =
        MultiPingLocalInterfaces::scannableInterfaces(candidates, {{"en0", "Ethernet (en0)"}});
    Strings names;
    for (const auto& i : offered)
        names.push_back(i.name);
    // Numbers in names sort by value, so en2 comes before en10, where plain text order would turn
    // them round. The order of the candidates plays no part.
    EXPECT_EQ(names, (Strings{"en0", "en2", "en10"}));
    EXPECT_EQ(offered[0].label(), "Ethernet (en0) \u00b7 192.168.1.23/24");
    // en2 has no entry in the map of display names, so its own name is shown.
    EXPECT_EQ(offered[1].displayName, "en2");
}

TEST(MultiPingHostnameResolver, CleansNamesBeforeTheyBecomeDeviceNames) {
    // White space and closing dots come off first, so "..." leaves nothing, and "10.0.0.7." is
    // seen to be just the address that was looked up. A control character inside, a zero-width
    // space or a byte that is not UTF-8 refuses the whole name instead of being cut out. The
    // longest name accepted here has 253 bytes.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"printer.local.", "printer.local"},
        {"  cam-a.lan \n", "cam-a.lan"},
        {"...", std::nullopt},
        {"10.0.0.7", std::nullopt},
        {"10.0.0.7.", std::nullopt},
        {"", std::nullopt},
        {"evil\nname.lan", std::nullopt},
        {"bell\x07.lan", std::nullopt},
        {"zero\u200bwidth.lan", std::nullopt},
        {"bad\xff.lan", std::nullopt},
        {std::string(254, 'a'), std::nullopt},
        {std::string(253, 'a'), std::string(253, 'a')},
        {"kamera-s\u00fcd.lan", "kamera-s\u00fcd.lan"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(MultiPingHostnameResolver::cleaned(name, "10.0.0.7"), expected) << name;
}

TEST(MultiPingHostnameResolver, ReturnsAtItsBudgetWithWhatFinished) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    const std::vector<IPv4Address> addresses{ip("10.0.0.1"), ip("10.0.0.2"), ip("10.0.0.3")};
    const auto names = MultiPingHostnameResolver::resolveAll(
        addresses, 16, std::chrono::milliseconds(50),
        [gate](IPv4Address address) -> std::optional<std::string> {
            if (address.string() == "10.0.0.2") {
                std::unique_lock lock(gate->mutex);
                // The flag covers both a wake-up without cause and a notify that came before the
                // wait began.
                gate->opened.wait(lock, [&] { return gate->open; });
                return "late.lan";
            }
            if (address.string() == "10.0.0.3") return std::nullopt;
            return "first.lan";
        });
    // A lookup that ends without a name leaves no entry, and neither does the one that overran the
    // 50 ms.
    EXPECT_EQ(names, (std::map<IPv4Address, std::string>{{ip("10.0.0.1"), "first.lan"}}));
    {
        std::lock_guard lock(gate->mutex);
        // Opened after the check, so the waiting lookup can end. The flag is set under the lock,
        // or the notify could fall between the lookup's test of it and its wait.
        gate->open = true;
    }
    gate->opened.notify_all();

    // Without addresses there is nothing to look up, so an empty function and a budget of zero
    // will do.
    EXPECT_TRUE(
        MultiPingHostnameResolver::resolveAll({}, 16, std::chrono::milliseconds(0), {}).empty());
    // With every lookup done the budget is not waited out.
    const auto quick = MultiPingHostnameResolver::resolveAll(
        addresses, 2, std::chrono::hours(1), [](IPv4Address a) { return a.string() + ".lan"; });
    // With two at a time, the third lookup has to start once one of the first two is done.
    EXPECT_EQ(quick.size(), 3u);
}

// ---------------------------------------------------------------- scans

struct FakeNetwork {
    std::set<std::string> answering;
    std::optional<std::string> arpText; // nothing: the read fails
    std::optional<NeighbourTable> table; // given: taken instead of arpText
    /// Given: the table as the kernel gives it at each read, instead of both.
    std::function<NeighbourTable(std::chrono::steady_clock::time_point)> tableAt;
    std::map<IPv4Address, std::string> names;
    // One entry for each call of the resolver: an empty entry is a call without addresses, while
    // an empty list means it was not called.
    std::vector<std::vector<IPv4Address>> lookups;
    std::function<void(IPv4Address)> onProbe;
    /// The scan's clock: each probe takes 10 ms of it. The table is read at
    /// its time then, and its rows' ages count back from there.
    std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
    std::optional<std::chrono::steady_clock::time_point> sweepStart;

    // The callbacks work on this object, so it has to outlive the scan, and its fields can be
    // changed between two scans.
    Scanner::Dependencies dependencies() {
        Scanner::Dependencies d;
        d.now = [this] {
            if (!sweepStart) sweepStart = clock;
            return clock;
        };
        d.probe = [this](IPv4Address address, std::stop_token, Scanner::Deliver deliver) {
            // The callbacks move the clock nowhere else, so a sweep of 20 addresses takes exactly
            // 200 ms.
            clock += std::chrono::milliseconds(10);
            // Comes before the answer is delivered, so a stop requested here finds this probe
            // still unanswered.
            if (onProbe) onProbe(address);
            MultiPingResult result;
            result.host = address.string();
            if (answering.count(address.string())) {
                result.kind = MultiPingResultKind::reachable;
                result.latencyMs = 0.5;
            } else {
                result.kind = MultiPingResultKind::noReply;
            }
            deliver(result);
        };
        d.readARPTable = [this]() -> NeighbourTable {
            if (tableAt) return tableAt(clock);
            // With neither source set the read fails. An arpText set to empty text is something
            // else: a table that was read and has no rows.
            if (!table && !arpText) throw std::runtime_error("No such file or directory");
            // A copy, so that stamping the time of the read leaves the test's own table as it was.
            auto read = table ? *table : test::neighbourRows(*arpText);
            read.readAt = clock;
            return read;
        };
        d.resolveHostnames = [this](const std::vector<IPv4Address>& addresses) {
            lookups.push_back(addresses);
            std::map<IPv4Address, std::string> out;
            for (const auto& a : addresses) {
                if (auto it = names.find(a); it != names.end()) out.emplace(a, it->second);
            }
            return out;
        };
        return d;
    }
};

MultiPingLocalInterface eth0() {
    return {"eth0", "eth0", ip("10.0.0.1"), ip("255.255.255.0")};
}

TEST(MultiPingNetworkScan, FindsHostsByPingAndARPAndNamesThem) {
    FakeNetwork network;
    network.answering = {"10.0.0.1", "10.0.0.3"};
    network.arpText = "? (10.0.0.3) at 2:0:0:0:0:3 [ether] on eth0\n"
                      "? (10.0.0.4) at 2:0:0:0:0:4 [ether] on eth0\n"
                      "? (10.0.0.4) at 2:0:0:0:0:5 [ether] on eth1\n"
                      "? (10.0.1.9) at 2:0:0:0:0:9 [ether] on eth0\n";
    network.names = {
        {ip("10.0.0.3"), "cam.lan"}, {ip("10.0.0.4"), "switch.lan"}, {ip("10.0.0.5"), "none"}};
    std::vector<MultiPingScanProgress> reports;
    const auto outcome = Scanner::scan(
        IPv4Range::parse("10.0.0.1", "10.0.0.5", 4096), eth0(), network.dependencies(), 2,
        [&](const MultiPingScanProgress& p) { reports.push_back(p); });
    EXPECT_FALSE(outcome.wasCancelled);
    EXPECT_TRUE(outcome.warnings.empty());
    ASSERT_EQ(outcome.hosts.size(), 3u);
    EXPECT_EQ(outcome.hosts[0], (MultiPingScanHost{ip("10.0.0.1"), std::nullopt, std::nullopt, 0.5,
                                                   MultiPingScanDiscovery::ping, true}));
    EXPECT_EQ(outcome.hosts[1], (MultiPingScanHost{ip("10.0.0.3"), "cam.lan", "02:00:00:00:00:03",
                                                   0.5, MultiPingScanDiscovery::ping, false}));
    // Known from the table alone, so it has no latency.
    EXPECT_EQ(outcome.hosts[2],
              (MultiPingScanHost{ip("10.0.0.4"), "switch.lan", "02:00:00:00:00:04", std::nullopt,
                                 MultiPingScanDiscovery::arpOnly, false}));
    // One report at the start and one for each of the 5 addresses, then one each for reading the
    // table, looking up names and finishing.
    ASSERT_EQ(reports.size(), 5u + 1 + 3);
    EXPECT_EQ(reports.front(), (MultiPingScanProgress{MultiPingScanPhase::sweeping, 0, 5, 0}));
    EXPECT_EQ(reports[5], (MultiPingScanProgress{MultiPingScanPhase::sweeping, 5, 5, 2}));
    EXPECT_EQ(reports[6].phase, MultiPingScanPhase::readingARP);
    // The count has gone from 2 to 3, as the table brought in 10.0.0.4.
    EXPECT_EQ(reports[7], (MultiPingScanProgress{MultiPingScanPhase::resolvingNames, 5, 5, 3}));
    EXPECT_EQ(reports[8], (MultiPingScanProgress{MultiPingScanPhase::finished, 5, 5, 3}));
}

TEST(MultiPingNetworkScan, EndsInEachWay) {
    const auto range = IPv4Range::parse("10.0.0.1", "10.0.0.20", 4096);
    { // No host at all: no lookups, finished.
        FakeNetwork network;
        network.arpText = "";
        // A scan can do without an interface and without a progress callback.
        const auto outcome = Scanner::scan(range, std::nullopt, network.dependencies(), 4, {});
        EXPECT_TRUE(outcome.hosts.empty());
        EXPECT_FALSE(outcome.wasCancelled);
        // The resolver is still called, with an empty list.
        ASSERT_EQ(network.lookups.size(), 1u);
        EXPECT_TRUE(network.lookups[0].empty());
    }
    { // ARP cannot be read: the ping hosts stay, with one warning.
        FakeNetwork network;
        network.answering = {"10.0.0.7"};
        const auto outcome = Scanner::scan(range, std::nullopt, network.dependencies(), 4, {});
        ASSERT_EQ(outcome.hosts.size(), 1u);
        EXPECT_FALSE(outcome.wasCancelled);
        // The text of the exception from the read goes into the warning.
        EXPECT_EQ(
            outcome.warnings,
            Strings{"ARP table unavailable (No such file or directory); MAC addresses not shown."});
    }
    { // Cancelled during the sweep: what answered so far, nothing after.
        FakeNetwork network;
        network.answering = {"10.0.0.1", "10.0.0.2", "10.0.0.15"};
        network.arpText = "? (10.0.0.9) at 2:0:0:0:0:9 [ether] on eth0\n";
        std::stop_source stop;
        int probes = 0;
        network.onProbe = [&](IPv4Address) {
            if (++probes == 4) stop.request_stop();
        };
        std::vector<MultiPingScanProgress> reports;
        const auto outcome = Scanner::scan(
            range, eth0(), network.dependencies(), 2,
            [&](const MultiPingScanProgress& p) { reports.push_back(p); }, stop.get_token());
        EXPECT_TRUE(outcome.wasCancelled);
        ASSERT_EQ(outcome.hosts.size(), 2u);
        EXPECT_TRUE(outcome.hosts[0].isLocalMachine);
        EXPECT_TRUE(network.lookups.empty());
        EXPECT_EQ(reports.back(), (MultiPingScanProgress{MultiPingScanPhase::cancelled, 4, 20, 2}));
    }
}

TEST(MultiPingNetworkScan, TakesFromTheNeighbourTableOnlyWhatTheKernelConfirmedDuringTheSweep) {
    // Every state, confirmed at every time around the sweep's start, for a
    // host that answered the sweep and for one that did not: the sweep's own
    // answer is a confirmation; otherwise only a confirmation since the
    // sweep began says the host is there now, whatever state the entry
    // reads (a reachable one from before may be a host that has left).
    const struct {
        // The second field says whether a row in this state may give its hardware address; 0 is a
        // row with no state bit set.
        std::uint16_t state;
        bool usable;
    } states[] = {
        {NeighbourState::reachable, true}, {NeighbourState::permanent, true},
        {NeighbourState::stale, true},     {NeighbourState::delay, true},
        {NeighbourState::probe, true},     {NeighbourState::failed, false},
        {NeighbourState::incomplete, false}, {NeighbourState::noarp, false},
        {0, false},
    };
    using std::chrono::milliseconds;
    // When the kernel last confirmed the row, from the sweep's start (the
    // sweep of 20 addresses takes 200 ms); nothing: the row gives no age.
    // The kernel counts ages in whole 10 ms ticks, rounded down, so a row
    // confirmed a few milliseconds before the sweep reads, after it, as if
    // confirmed at its start.
    const struct {
        // In a read at 200 ms, a row confirmed at -3 ms is 203 ms old, gives an age of 200 ms and
        // seems confirmed at 0. One confirmed at 1 ms gives 190 ms and seems confirmed at 10. So a
        // reading of exactly 0 must not count as during the sweep.
        std::optional<milliseconds> confirmed;
        bool duringSweep;
    } times[] = {
        {milliseconds(-3'600'000), false}, {milliseconds(-20), false}, {milliseconds(-10), false},
        {milliseconds(-3), false},         {milliseconds(-1), false},  {milliseconds(1), true},
        {milliseconds(10), true},          {milliseconds(200), true},  {std::nullopt, false},
    };
    const auto range = IPv4Range::parse("10.0.0.1", "10.0.0.20", 4096);
    // 9 states, 9 times and two yes-or-no choices make 324 scans, each on a network of its own.
    for (const auto& c : states) {
        for (const auto& t : times) {
            // Whether an older row was there before the confirmation; the expected outcome is the
            // same either way.
            for (const bool heldBefore : {false, true}) {
                for (const bool answers : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "state " << c.state << ", confirmed at "
                                 << (t.confirmed ? t.confirmed->count() : -1) << " ms, held before "
                                 << heldBefore << ", answers " << answers);
                    FakeNetwork network;
                    // Time passes just in the probes, so the clock before the scan is also the
                    // start of the sweep.
                    const auto sweepStart = network.clock;
                    // The kernel's row at each read: the confirmation once it
                    // has happened; before it, the row as it was (confirmed an
                    // hour earlier) or none.
                    network.tableAt = [&](std::chrono::steady_clock::time_point readAt) {
                        auto table =
                            test::neighbourRows("? (10.0.0.9) at 2:0:0:0:0:9 [ether] on eth0\n", c.state);
                        table.readAt = readAt;
                        auto& row = table.entries[0];
                        // Without an age there is no telling when the host was last there, so such
                        // a row can supply a hardware address but not a host.
                        if (!t.confirmed) {
                            row.confirmedAge.reset();
                            return table;
                        }
                        auto confirmedAt = sweepStart + *t.confirmed;
                        // A read that comes before the confirmation must not show it yet.
                        if (confirmedAt > readAt) {
                            if (!heldBefore) {
                                // This ends the life of what row refers to, so the function
                                // returns at once.
                                table.entries.clear();
                                return table;
                            }
                            confirmedAt = sweepStart - std::chrono::hours(1);
                        }
                        // Dividing one duration by another drops the remainder: 203 ms gives 20
                        // ticks, an age of 200 ms. The result cannot be negative, since a
                        // confirmation later than the read was replaced above.
                        const auto ticks = (readAt - confirmedAt) / milliseconds(10);
                        row.confirmedAge = milliseconds(10) * ticks;
                        return table;
                    };
                    if (answers) network.answering = {"10.0.0.9"};
                    const auto outcome = Scanner::scan(range, eth0(), network.dependencies(), 4, {});
                    EXPECT_TRUE(outcome.warnings.empty());
                    // The ping proves that the host is there, so the row's age plays no part, and
                    // its state alone decides whether the hardware address is shown.
                    if (answers) {
                        ASSERT_EQ(outcome.hosts.size(), 1u);
                        EXPECT_EQ(outcome.hosts[0].discovery, MultiPingScanDiscovery::ping);
                        EXPECT_EQ(outcome.hosts[0].macAddress.has_value(), c.usable);
                    } else if (c.usable && t.duringSweep) {
                        // A silent host needs both: a usable state and a confirmation after the
                        // sweep began.
                        ASSERT_EQ(outcome.hosts.size(), 1u);
                        EXPECT_EQ(outcome.hosts[0],
                                  (MultiPingScanHost{ip("10.0.0.9"), std::nullopt, "02:00:00:00:00:09",
                                                     std::nullopt, MultiPingScanDiscovery::arpOnly,
                                                     false}));
                    } else {
                        // This covers a reachable row from before the sweep as well as a failed
                        // one confirmed during it.
                        EXPECT_TRUE(outcome.hosts.empty());
                    }
                }
            }
        }
    }

    // IPv6 rows and rows of another interface add nothing to an IPv4 scan;
    // a row confirmed before the sweep, after one confirmed during it for
    // the same address, leaves it as the confirmed one found it.
    FakeNetwork network;
    NeighbourTable table = test::neighbourRows("? (10.0.0.4) at 2:0:0:0:0:4 [ether] on eth0\n"
                                               "? (10.0.0.5) at 2:0:0:0:0:5 [ether] on eth1\n");
    // Same IP address as the first row, but another hardware address and two hours old. It is
    // added after the first, so a scan that let the last row win would show the one ending in 06.
    auto stale = test::neighbourRows("? (10.0.0.4) at 2:0:0:0:0:6 [ether] on eth0\n", NeighbourState::stale,
                                     std::chrono::hours(2));
    table.entries.push_back(stale.entries[0]);
    // The interface and the state would both do, so the address family is what has to keep this
    // row out.
    table.entries.push_back(
        {AF_INET6, "fe80::4", 2, "eth0", {2, 0, 0, 0, 0, 7}, NeighbourState::reachable});
    network.table = table;
    const auto outcome = Scanner::scan(range, eth0(), network.dependencies(), 4, {});
    ASSERT_EQ(outcome.hosts.size(), 1u);
    EXPECT_EQ(outcome.hosts[0].macAddress, "02:00:00:00:00:04");
}

TEST(MultiPingNetworkScan, SaysSoWhenTheTableHasNoStates) {
    // Read from /proc/net/arp, a stale row looks like a fresh one: its host
    // is listed, and the outcome says its presence is not confirmed.
    FakeNetwork network;
    network.table = NeighbourTableReader::fromProcARP(
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.0.0.9         0x1         0x2         02:00:00:00:00:09     *        eth0\n"
        "10.0.0.10        0x1         0x0         00:00:00:00:00:00     *        eth0\n");
    network.answering = {"10.0.0.3"};
    const auto range = IPv4Range::parse("10.0.0.1", "10.0.0.20", 4096);
    auto outcome = Scanner::scan(range, eth0(), network.dependencies(), 4, {});
    ASSERT_EQ(outcome.hosts.size(), 2u);
    EXPECT_EQ(outcome.hosts[1].discovery, MultiPingScanDiscovery::arpOnly);
    EXPECT_EQ(outcome.warnings, Strings{std::string(Scanner::unconfirmedWarning)});

    // Nothing found only there: nothing to warn about.
    network.answering = {"10.0.0.9"};
    outcome = Scanner::scan(range, eth0(), network.dependencies(), 4, {});
    ASSERT_EQ(outcome.hosts.size(), 1u);
    EXPECT_EQ(outcome.hosts[0].macAddress, "02:00:00:00:00:09");
    EXPECT_TRUE(outcome.warnings.empty());
}

} // namespace
