#pragma once

#include "multi_ping/engine/IPv4.h"
#include "multi_ping/model/MultiPingDevice.h"
#include "platform/NeighbourTable.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

class MultiPingEngine;
struct MultiPingSettings;

/// One local IPv4 interface that can be scanned.
struct MultiPingLocalInterface {
    /// Kernel interface name, e.g. eth0.
    std::string name;
    std::string displayName;
    IPv4Address address;
    IPv4Address netmask;

    /// Number of set bits of the netmask.
    int prefixLength() const noexcept;
    /// "eth0 · 192.168.1.23/24".
    std::string label() const;

    friend bool operator==(const MultiPingLocalInterface&,
                           const MultiPingLocalInterface&) = default;
};

enum class MultiPingScanDiscovery { ping, arpOnly };

struct MultiPingScanHost {
    IPv4Address address;
    std::optional<std::string> hostname;
    /// Six lower-case hexadecimal pairs joined by colons.
    std::optional<std::string> macAddress;
    /// Empty for hosts found only in the ARP table.
    std::optional<double> latencyMs;
    MultiPingScanDiscovery discovery = MultiPingScanDiscovery::ping;
    bool isLocalMachine = false;

    friend bool operator==(const MultiPingScanHost&, const MultiPingScanHost&) = default;
};

enum class MultiPingScanPhase { idle, sweeping, readingARP, resolvingNames, finished, cancelled };

struct MultiPingScanProgress {
    MultiPingScanPhase phase = MultiPingScanPhase::idle;
    std::int64_t completed = 0;
    std::int64_t total = 0;
    std::int64_t found = 0;
    friend bool operator==(const MultiPingScanProgress&, const MultiPingScanProgress&) = default;
};

struct MultiPingScanOutcome {
    /// Ascending by address.
    std::vector<MultiPingScanHost> hosts;
    bool wasCancelled = false;
    std::vector<std::string> warnings;
};

/// The system's interface list, and which of its entries are worth scanning.
struct MultiPingLocalInterfaces {
    struct Candidate {
        std::string name;
        std::uint32_t flags = 0;
        std::optional<IPv4Address> address;
        std::optional<IPv4Address> netmask;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    /// The IPv4 entries of getifaddrs, in the system's order.
    static std::vector<Candidate> candidates();
    /// Display names by kernel name. This system has none beyond the kernel
    /// names, so the map is empty and the names serve.
    static std::map<std::string, std::string> interfaceDisplayNames();
    /// Up and running, not loopback, with a netmask, no loopback or
    /// link-local address, no tunnel-like name; sorted by name in list order.
    static std::vector<MultiPingLocalInterface>
    scannableInterfaces(const std::vector<Candidate>& candidates,
                        const std::map<std::string, std::string>& displayNames);
    /// The three calls above, in order.
    static std::vector<MultiPingLocalInterface> discover();
};

/// The kernel's neighbour (ARP) table, as address to hardware address.
struct MultiPingARPTableParser {
    /// The usable IPv4 entries of the kernel's neighbour table, one line each
    /// in the form "? (192.168.1.20) at 00:1b:63:0a:0b:0c [ether] on eth0"
    /// that `parse` reads (as it reads the text of `arp -an`). Entries
    /// without a hardware address the kernel would still use (incomplete,
    /// failed) are left out.
    /// @throws NeighbourTableError when the table cannot be read.
    static std::string readTable();
    /// The lines `readTable` makes of a neighbour table.
    static std::string linesFromTable(const NeighbourTable& table);
    /// The lines `readTable` makes of the text of /proc/net/arp.
    static std::string linesFromProcTable(std::string_view procText);
    /// Dotted address to normalised hardware address; with an interface,
    /// only the lines on it (or naming none).
    static std::map<std::string, std::string>
    parse(std::string_view text, const std::optional<std::string>& interface = std::nullopt);
    /// "0:1B:63:A:b:c" → "00:1b:63:0a:0b:0c"; nothing for malformed tokens
    /// and the broadcast address.
    static std::optional<std::string> normalizedMAC(std::string_view token);
};

/// Reverse name lookups, many at once, within a time budget.
struct MultiPingHostnameResolver {
    using Lookup = std::function<std::optional<std::string>(IPv4Address)>;

    /// Names found within `budget`. Up to `concurrency` worker threads share
    /// one state object; a lookup still running at the deadline goes on in
    /// the background and its name is dropped, so this never waits on it.
    static std::map<IPv4Address, std::string> resolveAll(const std::vector<IPv4Address>& addresses,
                                                         std::int64_t concurrency,
                                                         std::chrono::milliseconds budget,
                                                         Lookup lookup = reverseLookup);
    /// The cleaned name of one address (getnameinfo, a name required).
    static std::optional<std::string> reverseLookup(IPv4Address address);
    /// The name as a device may take it: trimmed, trailing dots removed;
    /// nothing when empty, an address, longer than 253 bytes, or holding
    /// control or other non-printing characters.
    static std::optional<std::string> cleaned(std::string_view name, std::string_view ip);
};

struct MultiPingNetworkScanner {
    using Deliver = std::function<void(MultiPingResult)>;

    /// How a scan reaches the outside world; each can be replaced.
    struct Dependencies {
        /// Starts one probe; `deliver` gets its result once, from any thread.
        /// A stop through the token ends the probe.
        std::function<void(IPv4Address, std::stop_token, Deliver)> probe;
        /// The kernel's neighbour table, with the state of each entry where
        /// the system gives it. @throws on failure (what() describes it).
        std::function<NeighbourTable()> readARPTable;
        std::function<std::map<IPv4Address, std::string>(const std::vector<IPv4Address>&)>
            resolveHostnames;
        /// The clock the neighbour table's ages are set against; empty:
        /// the steady clock.
        std::function<std::chrono::steady_clock::time_point()> now;

        /// The live set around `engine`, which must outlive every scan.
        static Dependencies live(std::shared_ptr<MultiPingEngine> engine);
    };

    static constexpr std::int64_t resolverConcurrency = 16;
    static constexpr std::chrono::milliseconds resolverBudget{4000};
    static constexpr std::string_view unconfirmedWarning =
        "Neighbour states unavailable; hosts found only in the ARP table may no longer be present.";

    /// The probe settings: one echo request, a 1 s wait.
    static const MultiPingSettings& scanSettings();

    /// Hosts that did not answer the sweep are taken from the neighbour
    /// table only where the kernel confirmed them after the sweep started
    /// (a host that drops pings still answers the address lookup the sweep
    /// makes): an entry confirmed before, however fresh its state, says the
    /// host was there then, not that it is. Where the table gives no states,
    /// its hosts are taken with a warning that their presence is not
    /// confirmed.
    /// Never fails: a failed ARP read is a warning; a stop through `stop`
    /// during the sweep or the ARP read gives an outcome marked cancelled.
    /// `progress` is called on the calling thread.
    static MultiPingScanOutcome
    scan(const IPv4Range& range, const std::optional<MultiPingLocalInterface>& interface,
         const Dependencies& dependencies, std::int64_t concurrencyLimit,
         const std::function<void(const MultiPingScanProgress&)>& progress,
         std::stop_token stop = {});
};

} // namespace reelkit
