/*
 * Finds the hosts of an IPv4 range in three stages: a ping sweep, a look at the kernel's neighbour
 * table, and reverse name lookups. A map keyed by address gathers the hosts: the sweep adds those
 * that answer, the table gives them MAC addresses and adds silent neighbours, and the lookups fill
 * in names. A first table read before the sweep lets old confirmations be told from new ones. The
 * stop token is checked after the sweep and after the table, and a cancelled scan still returns
 * what it has. Interface discovery and ARP text parsing stand beside that path.
 */
#include "multi_ping/scan/MultiPingNetworkScanner.h"

#include "multi_ping/engine/MultiPingEngine.h"
#include "multi_ping/engine/MultiPingThrottledSweep.h"
#include "multi_ping/model/MultiPingDeviceListFormats.h"
#include "multi_ping/model/MultiPingNameOrder.h"
#include "multi_ping/model/MultiPingSettings.h"
#include "platform/AtomicFile.h"
#include "platform/UnicodeText.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace reelkit {

int MultiPingLocalInterface::prefixLength() const noexcept {
    return std::popcount(netmask.value);
}

std::string MultiPingLocalInterface::label() const {
    return fmt::format("{} \u00b7 {}/{}", displayName, address.string(), prefixLength());
}

// ---------------------------------------------------------------- interfaces

std::vector<MultiPingLocalInterfaces::Candidate> MultiPingLocalInterfaces::candidates() {
    // Yields one candidate per IPv4 address, so an interface with two addresses appears twice
    // under the same name. A failed getifaddrs gives an empty list.
    std::vector<Candidate> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || list == nullptr) return out;
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // ifa_addr may be null for an interface without an address, so that test must come before
        // the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        Candidate candidate;
        candidate.name = entry->ifa_name ? entry->ifa_name : "";
        candidate.flags = entry->ifa_flags;
        // Network byte order is turned into host order, so that masking the value and adding one
        // to it work as plain arithmetic.
        candidate.address = IPv4Address(
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
        // Without an IPv4 mask the field stays unset, and scannableInterfaces then drops the
        // candidate.
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            candidate.netmask = IPv4Address(
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr));
        }
        out.push_back(std::move(candidate));
    }
    ::freeifaddrs(list);
    return out;
}

std::map<std::string, std::string> MultiPingLocalInterfaces::interfaceDisplayNames() {
    // With no entries here, discover labels each interface with its system name.
    return {};
}

std::vector<MultiPingLocalInterface> MultiPingLocalInterfaces::scannableInterfaces(
    const std::vector<Candidate>& candidates,
    const std::map<std::string, std::string>& displayNames) {
    static constexpr std::array<std::string_view, 8> tunnelPrefixes{"utun", "ipsec", "ppp", "gif",
                                                                    "stf",  "awdl",  "llw", "ap"};
    std::vector<MultiPingLocalInterface> out;
    for (const auto& candidate : candidates) {
        if (!candidate.address || !candidate.netmask) continue;
        // Loopback is part of the mask but not of the expected value: the interface has to be up
        // and running and must not be loopback.
        const auto relevant = candidate.flags & (IFF_UP | IFF_LOOPBACK | IFF_RUNNING);
        if (relevant != (IFF_UP | IFF_RUNNING)) continue;
        const auto top = candidate.address->octets();
        // 127.x.x.x never leaves the machine, and 169.254.x.x is self-assigned link-local space.
        if (top[0] == 127 || (top[0] == 169 && top[1] == 254)) continue;
        // Matched as prefixes, so utun0 and utun12 both fall out, and so does any other name that
        // begins with one of these.
        if (std::any_of(tunnelPrefixes.begin(), tunnelPrefixes.end(), [&](std::string_view prefix) {
                return candidate.name.starts_with(prefix);
            }))
            continue;
        const auto display = displayNames.find(candidate.name);
        out.push_back({candidate.name,
                       display != displayNames.end() ? display->second : candidate.name,
                       *candidate.address, *candidate.netmask});
    }
    // Stable, so that several addresses of one interface, whose names compare equal, stay in the
    // order the system listed them.
    std::stable_sort(out.begin(), out.end(),
                     [](const MultiPingLocalInterface& a, const MultiPingLocalInterface& b) {
                         return localizedStandardCompare(a.name, b.name) < 0;
                     });
    return out;
}

std::vector<MultiPingLocalInterface> MultiPingLocalInterfaces::discover() {
    const auto list = candidates();
    const auto names = interfaceDisplayNames();
    return scannableInterfaces(list, names);
}

// ---------------------------------------------------------------- ARP table

namespace {

// Runs of spaces and tabs count as one separator. The loop goes one past the end so that the last
// piece is pushed too. The pieces are views into the line and are valid only as long as its text.
std::vector<std::string_view> spaceSeparated(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
            if (i > start) pieces.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

/// Lines at every newline character of the ARP text; empty ones dropped.
std::vector<std::string_view> arpLines(std::string_view text) {
    auto lines = MultiPingDeviceListParser::lines(text);
    std::erase_if(lines, [](std::string_view line) { return line.empty(); });
    return lines;
}

// Lower case only; normalizedMAC lowers its input before it asks.
bool isHexDigit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

std::string MultiPingARPTableParser::linesFromTable(const NeighbourTable& table) {
    std::string out;
    for (const auto& entry : table.entries) {
        if (entry.family != AF_INET || !entry.usable()) continue;
        out += fmt::format("? ({}) at {} [ether]", entry.address, entry.hardwareText());
        if (!entry.interfaceName.empty()) out += fmt::format(" on {}", entry.interfaceName);
        out += '\n';
    }
    return out;
}

std::string MultiPingARPTableParser::linesFromProcTable(std::string_view procText) {
    return linesFromTable(NeighbourTableReader::fromProcARP(procText));
}

std::string MultiPingARPTableParser::readTable() {
    return linesFromTable(NeighbourTableReader::read());
}

// Accepts six colon-separated groups of one or two hex digits and pads each to two: 0:1B:2:a:ff:9
// becomes 00:1b:02:0a:ff:09.
std::optional<std::string> MultiPingARPTableParser::normalizedMAC(std::string_view token) {
    std::string lower(token);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = lower.find(':', start);
        // Empty groups are kept, so that the checks below see them: "1::2" yields three pieces,
        // not two.
        pieces.push_back(
            lower.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (pieces.size() != 6) return std::nullopt;
    std::string joined;
    for (auto& piece : pieces) {
        if (piece.empty() || piece.size() > 2 ||
            !std::all_of(piece.begin(), piece.end(), isHexDigit))
            return std::nullopt;
        if (piece.size() == 1) piece.insert(piece.begin(), '0');
        if (!joined.empty()) joined += ':';
        joined += piece;
    }
    // The broadcast address names no single device.
    if (joined == "ff:ff:ff:ff:ff:ff") return std::nullopt;
    return joined;
}

// Maps address text to MAC. A line is skipped when it lacks a bracketed IPv4 address or an "at"
// followed by a valid MAC, or when it names another interface. A later line for the same address
// replaces the earlier one.
std::map<std::string, std::string>
MultiPingARPTableParser::parse(std::string_view text, const std::optional<std::string>& interface) {
    std::map<std::string, std::string> out;
    for (const auto line : arpLines(text)) {
        const auto open = line.find('(');
        if (open == std::string_view::npos) continue;
        const auto close = line.find(')', open + 1);
        if (close == std::string_view::npos) continue;
        const auto addressText = line.substr(open + 1, close - open - 1);
        const auto address = IPv4Address::parse(addressText);
        if (!address) continue;
        // Starts at the closing bracket, so the first token is ")" and words ahead of the address,
        // a host name among them, cannot be taken for "at" or "on".
        const auto tokens = spaceSeparated(line.substr(close));
        const auto at = std::find(tokens.begin(), tokens.end(), "at");
        if (at == tokens.end() || at + 1 == tokens.end()) continue;
        // A line without "on" is kept, since nothing in it says that it belongs to another
        // interface.
        if (interface) {
            const auto on = std::find(tokens.begin(), tokens.end(), "on");
            if (on != tokens.end() && on + 1 != tokens.end() && *(on + 1) != *interface) continue;
        }
        const auto mac = normalizedMAC(*(at + 1));
        if (!mac) continue;
        out[std::string(addressText)] = *mac;
    }
    return out;
}

// ---------------------------------------------------------------- names

namespace {

/// What the resolver's workers share; the caller may leave before they end.
struct ResolveBox {
    // Guards nextIndex, results, remainingWorkers and finished. The addresses and the lookup are
    // set before the first thread starts and do not change afterwards, so workers may read them
    // without it.
    std::mutex lock;
    std::condition_variable allDone;
    std::vector<IPv4Address> addresses;
    // Workers draw from the list through this index, so no entry is taken twice.
    std::size_t nextIndex = 0;
    std::map<IPv4Address, std::string> results;
    // Workers that have yet to leave their loop; the last one to leave wakes the caller.
    std::int64_t remainingWorkers = 0;
    bool finished = false; // the caller has taken the results
    MultiPingHostnameResolver::Lookup lookup;
};

// Takes addresses until the list is used up or the caller has left. Its shared_ptr keeps the box
// alive after resolveAll has returned.
void resolveWorker(const std::shared_ptr<ResolveBox>& box) {
    while (true) {
        IPv4Address address;
        {
            std::lock_guard guard(box->lock);
            if (box->finished || box->nextIndex >= box->addresses.size()) break;
            address = box->addresses[box->nextIndex++];
        }
        // Called without the lock: a lookup may block for long, and holding the lock would make
        // the workers take turns and keep the caller from leaving on time.
        auto name = box->lookup(address);
        if (name) {
            std::lock_guard guard(box->lock);
            // A name that comes after the caller has left is dropped.
            if (!box->finished) box->results.emplace(address, std::move(*name));
        }
    }
    std::lock_guard guard(box->lock);
    if (--box->remainingWorkers == 0) box->allDone.notify_all();
}

// Covers controls, format characters, surrogates, private use, unassigned code points and the line
// and paragraph separators. U+202E, which reverses the text direction, is a format character; an
// ordinary space is not refused.
bool isNonPrinting(utf8proc_category_t category) noexcept {
    switch (category) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns when the workers are done or the budget is spent, whichever comes first, with the names
// known by then. Slower lookups go on in their own threads and their results are ignored.
std::map<IPv4Address, std::string>
MultiPingHostnameResolver::resolveAll(const std::vector<IPv4Address>& addresses,
                                      std::int64_t concurrency, std::chrono::milliseconds budget,
                                      Lookup lookup) {
    if (addresses.empty()) return {};
    auto box = std::make_shared<ResolveBox>();
    box->addresses = addresses;
    box->lookup = std::move(lookup);
    // No more workers than addresses, and at least one: 3 addresses with a concurrency of 16 get 3
    // threads, and a concurrency of 0 gets 1.
    const auto workers = std::min<std::int64_t>(static_cast<std::int64_t>(addresses.size()),
                                                std::max<std::int64_t>(concurrency, 1));
    // Counted before the first thread starts, since a quick worker may already subtract itself
    // while the loop still runs.
    box->remainingWorkers = workers;
    for (std::int64_t i = 0; i < workers; ++i) {
        try {
            // Detached: a lookup the resolver gives up on must never hold up
            // its caller (or, through it, the main thread).
            std::thread([box] { resolveWorker(box); }).detach();
        } catch (const std::system_error&) {
            // Threads that were never started must not be waited for. If the third of 8 fails, i
            // is 2 and 6 are taken off; the two that run share the whole list.
            std::lock_guard guard(box->lock);
            box->remainingWorkers -= workers - i;
            break;
        }
    }
    std::unique_lock guard(box->lock);
    box->allDone.wait_for(guard, budget, [&] { return box->remainingWorkers <= 0; });
    // The lock is held again once wait_for returns, and stays held while the results are copied
    // out, so no worker can change the map meanwhile.
    box->finished = true;
    return box->results;
}

// Turns "printer.lan." into "printer.lan". Gives nothing for an empty name or for one that is just
// an address, as that adds nothing to the address already known.
std::optional<std::string> MultiPingHostnameResolver::cleaned(std::string_view name,
                                                              std::string_view ip) {
    auto text = UnicodeText::trimmed(name);
    while (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    if (text.empty() || IPv4Address::parse(text) || text == ip) return std::nullopt;
    // The name comes from whoever answers for the network and becomes a
    // device name: a host name is at most 253 bytes, and nothing in it may
    // be a control character or something that does not print.
    if (text.size() > 253) return std::nullopt;
    // Steps through the text one code point at a time. Malformed UTF-8 gives a negative length and
    // refuses the whole name, as does a single non-printing character.
    std::size_t at = 0;
    while (at < text.size()) {
        utf8proc_int32_t codePoint = -1;
        const auto length =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                             static_cast<utf8proc_ssize_t>(text.size() - at), &codePoint);
        if (length <= 0 || isNonPrinting(utf8proc_category(codePoint))) return std::nullopt;
        at += static_cast<std::size_t>(length);
    }
    return std::string(text);
}

std::optional<std::string> MultiPingHostnameResolver::reverseLookup(IPv4Address address) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = 0;
    socketAddress.sin_addr.s_addr = htonl(address.value);
    std::array<char, 1025> host{};
    // Blocks until the system resolver answers. NI_NAMEREQD makes a missing name an error; without
    // it the address itself would come back as text.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress,
                      host.data(), host.size(), nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return cleaned(std::string_view(host.data(), ::strnlen(host.data(), host.size())),
                   address.string());
}

// ---------------------------------------------------------------- scan

const MultiPingSettings& MultiPingNetworkScanner::scanSettings() {
    // Built once, on first use, and shared by all scans. A single ping with a one-second timeout
    // keeps the wait for a silent address short.
    static const MultiPingSettings settings = [] {
        auto s = MultiPingSettings::defaults();
        s.timeoutSeconds = 1.0;
        s.pingCount = 1;
        return s;
    }();
    return settings;
}

MultiPingNetworkScanner::Dependencies
MultiPingNetworkScanner::Dependencies::live(std::shared_ptr<MultiPingEngine> engine) {
    Dependencies dependencies;
    // The lambda shares ownership of the engine, so the engine lives at least as long as any copy
    // of these dependencies.
    dependencies.probe = [engine](IPv4Address address, std::stop_token stop, Deliver deliver) {
        const auto& settings = scanSettings();
        MultiPingEngine::Probe probe{address.string(), settings.timeoutSeconds, settings.pingCount,
                                     true};
        engine->start(std::move(probe), std::move(deliver), std::move(stop));
    };
    dependencies.readARPTable = [] { return NeighbourTableReader::read(); };
    dependencies.resolveHostnames = [](const std::vector<IPv4Address>& addresses) {
        if (addresses.empty()) return std::map<IPv4Address, std::string>{};
        return MultiPingHostnameResolver::resolveAll(addresses, resolverConcurrency,
                                                     resolverBudget);
    };
    return dependencies;
}

// Blocks the calling thread through all stages. The progress function may be empty, and a failed
// table read does not end the scan.
MultiPingScanOutcome MultiPingNetworkScanner::scan(
    const IPv4Range& range, const std::optional<MultiPingLocalInterface>& interface,
    const Dependencies& dependencies, std::int64_t concurrencyLimit,
    const std::function<void(const MultiPingScanProgress&)>& progress, std::stop_token stop) {
    const auto addresses = range.addresses();
    const auto total = static_cast<std::int64_t>(addresses.size());
    std::int64_t completed = 0;
    std::map<IPv4Address, MultiPingScanHost> hosts;
    const auto report = [&](MultiPingScanPhase phase, std::int64_t done) {
        if (progress) progress({phase, done, total, static_cast<std::int64_t>(hosts.size())});
    };
    // The local machine can be marked only when an interface was given. The map is ordered by
    // address, and so is the list.
    const auto finalized = [&] {
        std::vector<MultiPingScanHost> out;
        out.reserve(hosts.size());
        for (auto& [address, host] : hosts) {
            host.isLocalMachine = interface && interface->address == address;
            out.push_back(host);
        }
        return out;
    };

    // What the kernel held before the sweep, so that a row it confirmed
    // just before (its ages come in whole ticks) is not taken for one the
    // sweep brought. Unreadable: every row is judged by the sweep's start.
    NeighbourTable beforeSweep;
    try {
        beforeSweep = dependencies.readARPTable();
    } catch (const std::exception&) {
    }
    const auto now = dependencies.now ? dependencies.now : [] { return std::chrono::steady_clock::now(); };
    const auto sweepStart = now();
    // No time stamp means that the read failed or gave none, so an empty table stamped with the
    // sweep's start takes its place as the baseline.
    if (beforeSweep.readAt == std::chrono::steady_clock::time_point{}) beforeSweep = {.readAt = sweepStart};
    report(MultiPingScanPhase::sweeping, 0);
    const std::function<void(const IPv4Address&,
                             std::function<void(std::pair<IPv4Address, MultiPingResult>)>)>
        probe = [&](const IPv4Address& address,
                    std::function<void(std::pair<IPv4Address, MultiPingResult>)> deliver) {
            // Probes may end in any order, so each result travels with the address it belongs to.
            dependencies.probe(address, stop,
                               [address, deliver = std::move(deliver)](MultiPingResult result) {
                                   deliver({address, std::move(result)});
                               });
        };
    // Changes completed and hosts without a lock, so it depends on the sweep calling it one at a
    // time.
    const std::function<bool(std::pair<IPv4Address, MultiPingResult>)> handle =
        [&](std::pair<IPv4Address, MultiPingResult> finished) {
            ++completed;
            const auto& [address, result] = finished;
            // Every finished probe counts towards the progress, but only a reachable one with a
            // latency makes a host.
            if (result.kind == MultiPingResultKind::reachable && result.latencyMs) {
                MultiPingScanHost host;
                host.address = address;
                host.latencyMs = result.latencyMs;
                host.discovery = MultiPingScanDiscovery::ping;
                hosts[address] = host;
            }
            report(MultiPingScanPhase::sweeping, completed);
            return true;
        };
    MultiPingThrottledSweep::run(addresses, concurrencyLimit, probe, handle, stop);

    // Hosts that answered before the stop are kept, without MAC addresses or names because those
    // stages are skipped.
    if (stop.stop_requested()) {
        report(MultiPingScanPhase::cancelled, completed);
        return {finalized(), true, {}};
    }

    std::vector<std::string> warnings;
    report(MultiPingScanPhase::readingARP, completed);
    // An unreadable table costs only the MAC addresses and the ARP-only hosts: the exception
    // becomes a warning, and the pinged hosts go on to the name stage.
    try {
        const auto table = dependencies.readARPTable();
        bool unconfirmed = false;
        for (const auto& entry : table.entries) {
            if (entry.family != AF_INET || !entry.usable()) continue;
            // An entry that names no interface is let through; one that names another is not,
            // since the same address may be in use on a different network.
            if (interface && !entry.interfaceName.empty() && entry.interfaceName != interface->name)
                continue;
            const auto address = IPv4Address::parse(entry.address);
            // The table is not limited to the scanned range, so other addresses are dropped here;
            // both ends belong to the range.
            if (!address || *address < range.from || range.to < *address) continue;
            const auto mac = MultiPingARPTableParser::normalizedMAC(entry.hardwareText());
            if (!mac) continue;
            const auto it = hosts.find(*address);
            if (it != hosts.end() && it->second.discovery == MultiPingScanDiscovery::ping) {
                // The sweep itself just confirmed this host.
                it->second.macAddress = mac;
                continue;
            }
            // A neighbour entry may still read reachable from traffic before
            // the sweep while its host is gone: only a confirmation since the
            // sweep began answers for now.
            if (table.statesKnown && !table.confirmedAfter(entry, beforeSweep)) continue;
            // Without known states no entry can be checked for freshness, so these hosts are kept
            // and a single warning covers them all.
            unconfirmed = unconfirmed || !table.statesKnown;
            MultiPingScanHost host;
            host.address = *address;
            host.macAddress = mac;
            host.discovery = MultiPingScanDiscovery::arpOnly;
            hosts[*address] = host;
        }
        if (unconfirmed) warnings.emplace_back(unconfirmedWarning);
    } catch (const std::exception& error) {
        warnings.push_back(
            fmt::format("ARP table unavailable ({}); MAC addresses not shown.", error.what()));
    }

    // The last look at the token: a stop that comes while names are being resolved no longer
    // changes the outcome, and the scan ends as finished.
    if (stop.stop_requested()) {
        report(MultiPingScanPhase::cancelled, completed);
        return {finalized(), true, warnings};
    }

    report(MultiPingScanPhase::resolvingNames, completed);
    std::vector<IPv4Address> found;
    found.reserve(hosts.size());
    for (const auto& entry : hosts)
        found.push_back(entry.first);
    const auto names = dependencies.resolveHostnames(found);
    for (const auto& [address, name] : names) {
        // Uses find instead of indexing, which would create an empty host for an address that is
        // not in the map.
        if (const auto it = hosts.find(address); it != hosts.end()) it->second.hostname = name;
    }
    auto result = finalized();
    // Reported before the outcome is returned, so a caller that queues both sees the finished
    // phase first and the hosts after it.
    if (progress)
        progress(
            {MultiPingScanPhase::finished, total, total, static_cast<std::int64_t>(result.size())});
    return {std::move(result), false, std::move(warnings)};
}

} // namespace reelkit
