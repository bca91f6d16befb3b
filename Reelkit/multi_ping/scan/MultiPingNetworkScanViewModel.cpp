/*
 * Holds the state of a network scan on the main thread and turns it into change signals. Choosing
 * an interface fills the From and To texts; startScan parses them, hands the launcher a job with
 * its own copies of range, interface and dependencies, and returns. The job runs the scanner and
 * queues its progress reports and final outcome to the main thread, where a generation number
 * tells the newest scan from older ones. Hosts, warnings and default ticks arrive together with
 * the outcome, not during the sweep.
 */
#include "multi_ping/scan/MultiPingNetworkScanViewModel.h"

#include "multi_ping/engine/MultiPingBudget.h"
#include "multi_ping/engine/MultiPingEngine.h"

#include <QCoreApplication>
#include <QPointer>

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace reelkit {

namespace {

// Idle, finished and cancelled count as not running, so a new scan may start from any of them.
bool isRunning(MultiPingScanPhase phase) noexcept {
    return phase == MultiPingScanPhase::sweeping || phase == MultiPingScanPhase::readingARP ||
           phase == MultiPingScanPhase::resolvingNames;
}

// Zero takes the plural too: "0 hosts", "1 host", "2 hosts".
std::string plural(std::size_t count) {
    return count == 1 ? "" : "s";
}

} // namespace

// The default launcher is bound to m_workers, so that member must be constructed before
// m_launcher; the class declares them in that order. An empty discoverInterfaces or launcher
// selects the default.
MultiPingNetworkScanViewModel::MultiPingNetworkScanViewModel(
    std::string preferredInterface, std::int64_t maxConcurrentPings,
    DiscoverInterfaces discoverInterfaces,
    std::optional<MultiPingNetworkScanner::Dependencies> dependencies, Launcher launcher,
    QObject* parent)
    : QObject(parent)
    , m_preferredInterface(std::move(preferredInterface))
    , m_maxConcurrentPings(maxConcurrentPings)
    , m_discoverInterfaces(discoverInterfaces
                               ? std::move(discoverInterfaces)
                               : DiscoverInterfaces(&MultiPingLocalInterfaces::discover))
    , m_launcher(launcher ? std::move(launcher) : Launcher(launcherOn(m_workers))) {
    // An engine is created only when no dependencies are passed in; otherwise m_engine stays null
    // and the supplied functions do the probing.
    if (dependencies) {
        m_dependencies = std::move(*dependencies);
    } else {
        m_engine = std::make_shared<MultiPingEngine>();
        m_dependencies = MultiPingNetworkScanner::Dependencies::live(m_engine);
    }
}

MultiPingNetworkScanViewModel::~MultiPingNetworkScanViewModel() {
    // The scan stops between pings; its thread is joined here so that it
    // never outlives the window that asked for it.
    m_scanStop.request_stop();
    m_workers.stopAndJoin();
}

// Choosing another interface overwrites whatever From and To hold. Setting the same name again
// does nothing, which is why refreshInterfaces resets the range itself when the selection
// survives.
void MultiPingNetworkScanViewModel::setSelectedInterfaceName(
    const std::optional<std::string>& name) {
    if (m_selectedInterfaceName == name) return;
    m_selectedInterfaceName = name;
    emit selectionChanged();
    resetRangeToSelectedInterface();
}

void MultiPingNetworkScanViewModel::setRangeFrom(const std::string& text) {
    if (m_rangeFrom == text) return;
    m_rangeFrom = text;
    emit rangeChanged();
    // The message described the old text, so an edit withdraws it; the new text is judged when
    // validatedRange next runs.
    setRangeValidationMessage(std::nullopt);
}

void MultiPingNetworkScanViewModel::setRangeTo(const std::string& text) {
    if (m_rangeTo == text) return;
    m_rangeTo = text;
    emit rangeChanged();
    setRangeValidationMessage(std::nullopt);
}

void MultiPingNetworkScanViewModel::setRangeNote(const std::optional<std::string>& note) {
    if (m_rangeNote == note) return;
    m_rangeNote = note;
    emit rangeChanged();
}

void MultiPingNetworkScanViewModel::setRangeValidationMessage(
    const std::optional<std::string>& message) {
    if (m_rangeValidationMessage == message) return;
    m_rangeValidationMessage = message;
    emit rangeChanged();
}

void MultiPingNetworkScanViewModel::setProgress(const MultiPingScanProgress& progress) {
    if (m_progress == progress) return;
    m_progress = progress;
    emit progressChanged();
}

void MultiPingNetworkScanViewModel::setCheckedAddresses(std::set<std::string> addresses) {
    if (m_checkedAddresses == addresses) return;
    m_checkedAddresses = std::move(addresses);
    emit checkedAddressesChanged();
}

bool MultiPingNetworkScanViewModel::isScanning() const {
    return isRunning(m_progress.phase);
}

// Tests only that both texts are non-empty. Whether they form an acceptable range is left to
// validatedRange when the scan starts.
bool MultiPingNetworkScanViewModel::canScan() const {
    return !isScanning() && !m_rangeFrom.empty() && !m_rangeTo.empty();
}

double MultiPingNetworkScanViewModel::scanFraction() const {
    // A total of 0 would divide by zero. With 127 of 254 addresses done the result is 0.5.
    if (m_progress.total < 1) return 0;
    return static_cast<double>(m_progress.completed) / static_cast<double>(m_progress.total);
}

std::string MultiPingNetworkScanViewModel::statusText() const {
    // m_hosts is filled only by apply, so the sweeping text takes its number from the progress
    // report, while the finished and cancelled texts count the hosts themselves.
    const auto count = m_hosts.size();
    switch (m_progress.phase) {
    case MultiPingScanPhase::idle:
        return "Ready to scan.";
    case MultiPingScanPhase::sweeping:
        return fmt::format("{} / {} \u00b7 {} found", m_progress.completed, m_progress.total,
                           m_progress.found);
    case MultiPingScanPhase::readingARP:
        return "Reading ARP table\u2026";
    case MultiPingScanPhase::resolvingNames:
        return "Resolving names\u2026";
    case MultiPingScanPhase::finished:
        return fmt::format("{} host{} found in {} addresses.", count, plural(count),
                           m_progress.total);
    case MultiPingScanPhase::cancelled:
        return fmt::format("Cancelled at {} / {} \u00b7 {} host{} kept", m_progress.completed,
                           m_progress.total, count, plural(count));
    }
    return {};
}

// Walks m_hosts rather than the ticks, so the result keeps the scan's order and a ticked address
// without a host is left out.
std::vector<MultiPingScanHost> MultiPingNetworkScanViewModel::selectedHosts() const {
    std::vector<MultiPingScanHost> out;
    for (const auto& host : m_hosts) {
        if (m_checkedAddresses.count(host.address.string()) > 0) out.push_back(host);
    }
    return out;
}

// The clamp comes first and the budget last: a setting of 2000 becomes 1024, and a safeCap of 200
// would bring that down to 200. A cap under 8 wins over the lower bound.
std::int64_t MultiPingNetworkScanViewModel::concurrencyLimit() const {
    return std::min(MultiPingPingBudget::safeCap(),
                    std::clamp<std::int64_t>(m_maxConcurrentPings, 8, 1024));
}

// Settles the selection in this order: the current interface if it is still listed, the preferred
// one, the first in the list, none.
void MultiPingNetworkScanViewModel::refreshInterfaces() {
    auto found = m_discoverInterfaces();
    if (found != m_interfaces) {
        m_interfaces = std::move(found);
        emit interfacesChanged();
    }
    const auto named = [&](const std::string& name) {
        return std::any_of(m_interfaces.begin(), m_interfaces.end(),
                           [&](const MultiPingLocalInterface& i) { return i.name == name; });
    };
    if (m_selectedInterfaceName && named(*m_selectedInterfaceName)) {
        // The name is unchanged but its address or mask may not be, so the range is worked out
        // afresh and edits to From and To are lost.
        resetRangeToSelectedInterface();
        return;
    }
    if (named(m_preferredInterface)) {
        setSelectedInterfaceName(m_preferredInterface);
        return;
    }
    if (!m_interfaces.empty()) {
        setSelectedInterfaceName(m_interfaces.front().name);
        return;
    }
    // Clearing the selection also clears the note through resetRangeToSelectedInterface, so the
    // note below has to be set after it.
    setSelectedInterfaceName(std::nullopt);
    setRangeFrom("");
    setRangeTo("");
    setRangeNote("No active IPv4 interface. Connect to Ethernet or Wi-Fi.");
}

void MultiPingNetworkScanViewModel::resetRangeToSelectedInterface() {
    const auto it = !m_selectedInterfaceName
                        ? m_interfaces.end()
                        : std::find_if(m_interfaces.begin(), m_interfaces.end(),
                                       [&](const MultiPingLocalInterface& i) {
                                           return i.name == *m_selectedInterfaceName;
                                       });
    // Reached with no selection, or with a name that is not in the list.
    if (it == m_interfaces.end()) {
        setRangeFrom("");
        setRangeTo("");
        setRangeNote(std::nullopt);
        return;
    }
    const int prefix = it->prefixLength();
    const std::uint32_t mask = prefix < 24 ? 0xFFFFFF00u : it->netmask.value;
    const std::uint32_t network = it->address.value & mask;
    const std::uint32_t broadcast = it->address.value | ~mask;
    IPv4Address from(network);
    IPv4Address to(broadcast);
    if (prefix <= 30) {
        from = IPv4Address(network + 1);
        to = IPv4Address(broadcast - 1);
    }
    setRangeFrom(from.string());
    setRangeTo(to.string());
    // Needed even after the two setters, because they return before clearing the message when the
    // text has not changed.
    setRangeValidationMessage(std::nullopt);
    if (prefix < 24) {
        setRangeNote(fmt::format("Subnet is /{} \u2014 scanning the /24 around {}. Edit From/To to "
                                 "widen (limit {} addresses).",
                                 prefix, it->address.string(), rangeLimit));
    } else {
        setRangeNote(std::nullopt);
    }
}

std::optional<IPv4Range> MultiPingNetworkScanViewModel::validatedRange() {
    try {
        auto range = IPv4Range::parse(m_rangeFrom, m_rangeTo, rangeLimit);
        setRangeValidationMessage(std::nullopt);
        return range;
    } catch (const IPv4Range::RangeError& error) {
        setRangeValidationMessage(error.errorDescription());
    } catch (const std::exception& error) {
        setRangeValidationMessage(std::string(error.what()));
    }
    return std::nullopt;
}

void MultiPingNetworkScanViewModel::startScan() {
    if (isScanning()) return;
    const auto range = validatedRange();
    if (!range) return;
    if (!m_hosts.empty()) {
        m_hosts.clear();
        emit hostsChanged();
    }
    setCheckedAddresses({});
    m_warnings.clear();
    // Raising the generation makes reports and outcomes still queued from an earlier scan stale.
    const auto generation = ++m_scanGeneration;
    setProgress({MultiPingScanPhase::sweeping, 0,
                 static_cast<std::int64_t>(range->to.value) -
                     static_cast<std::int64_t>(range->from.value) + 1,
                 0});
    std::optional<MultiPingLocalInterface> interface;
    if (m_selectedInterfaceName) {
        const auto it = std::find_if(
            m_interfaces.begin(), m_interfaces.end(),
            [&](const MultiPingLocalInterface& i) { return i.name == *m_selectedInterfaceName; });
        if (it != m_interfaces.end()) interface = *it;
    }
    // A stop source that has been triggered stays triggered, so each scan gets a new one.
    m_scanStop = std::stop_source();
    QPointer<MultiPingNetworkScanViewModel> weak(this);
    auto* application = QCoreApplication::instance();
    m_launcher([weak, application, range = *range, interface, dependencies = m_dependencies,
                limit = concurrencyLimit(), generation, stop = m_scanStop.get_token()]() mutable {
        // Posted through the application object, which outlives the sheet;
        // the weak pointer is only read on the main thread.
        const auto progress = [weak, application, generation](const MultiPingScanProgress& report) {
            QMetaObject::invokeMethod(
                application,
                [weak, generation, report] {
                    if (weak) weak->receiveProgress(generation, report);
                },
                Qt::QueuedConnection);
        };
        auto outcome =
            MultiPingNetworkScanner::scan(range, interface, dependencies, limit, progress, stop);
        QMetaObject::invokeMethod(
            application,
            [weak, generation, outcome = std::move(outcome)]() mutable {
                // Checks the generation but not isScanning: the scanner's closing report is queued
                // ahead of the outcome and has already ended the running phase by now.
                if (!weak || weak->m_scanGeneration != generation) return;
                weak->apply(std::move(outcome));
            },
            Qt::QueuedConnection);
    });
}

void MultiPingNetworkScanViewModel::receiveProgress(std::int64_t generation,
                                                    const MultiPingScanProgress& report) {
    if (generation != m_scanGeneration || !isScanning()) return;
    setProgress(report);
}

// Only asks: the phase stays as it is until the scanner notices the request and its cancelled
// report arrives.
void MultiPingNetworkScanViewModel::cancelScan() {
    if (isScanning()) m_scanStop.request_stop();
}

void MultiPingNetworkScanViewModel::apply(MultiPingScanOutcome outcome) {
    m_hosts = std::move(outcome.hosts);
    m_warnings = std::move(outcome.warnings);
    // Warnings have no signal of their own, so both members are in place before this one goes out.
    emit hostsChanged();
    std::set<std::string> checked;
    for (const auto& host : m_hosts) {
        // Only hosts that answered a ping are ticked by default; this machine and those known from
        // the ARP table alone wait for the user.
        if (host.discovery == MultiPingScanDiscovery::ping && !host.isLocalMachine)
            checked.insert(host.address.string());
    }
    setCheckedAddresses(std::move(checked));
    // A cancelled scan keeps the completed count of the last report, so "40 / 254" stays visible;
    // a finished one is set to its total.
    auto next = m_progress;
    if (outcome.wasCancelled) {
        next.phase = MultiPingScanPhase::cancelled;
    } else {
        next.phase = MultiPingScanPhase::finished;
        next.completed = next.total;
    }
    next.found = static_cast<std::int64_t>(m_hosts.size());
    setProgress(next);
}

void MultiPingNetworkScanViewModel::setChecked(const std::string& address, bool checked) {
    // Works on a copy so that setCheckedAddresses can compare old and new, and stays silent when
    // the tick was already as asked.
    auto next = m_checkedAddresses;
    if (checked) {
        next.insert(address);
    } else {
        next.erase(address);
    }
    setCheckedAddresses(std::move(next));
}

// Includes the local machine and the ARP-only hosts, which apply leaves unticked.
void MultiPingNetworkScanViewModel::selectAll() {
    std::set<std::string> all;
    for (const auto& host : m_hosts)
        all.insert(host.address.string());
    setCheckedAddresses(std::move(all));
}

} // namespace reelkit
