#pragma once

#include <QObject>

// moc cannot parse the C++20 library headers these pull in, and needs none.
#ifndef Q_MOC_RUN
#include "multi_ping/scan/MultiPingNetworkScanner.h"
#include "platform/WorkerThreads.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>
#endif

namespace reelkit {

/// The state behind the "Scan Network" sheet: interfaces, the range, the
/// running scan's progress and the hosts found with their ticks. Main thread
/// only. The scan runs on a thread of its own and posts back; results of an
/// older scan are dropped. Closing the sheet (destroying this object) never
/// waits for the scan: its thread finds the object gone and drops the
/// outcome.
class MultiPingNetworkScanViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t rangeLimit = 4096;

    using DiscoverInterfaces = std::function<std::vector<MultiPingLocalInterface>()>;
    /// Runs a scan job off the main thread; the default starts a detached
    /// thread (tests run it in place).
    using Launcher = std::function<void(std::function<void()>)>;

    /// Without `dependencies` the live ones are used, on an engine of this
    /// view model's own (not the module's monitoring engine).
    MultiPingNetworkScanViewModel(
        std::string preferredInterface, std::int64_t maxConcurrentPings,
        DiscoverInterfaces discoverInterfaces = {},
        std::optional<MultiPingNetworkScanner::Dependencies> dependencies = std::nullopt,
        Launcher launcher = {}, QObject* parent = nullptr);
    ~MultiPingNetworkScanViewModel() override;

    const std::vector<MultiPingLocalInterface>& interfaces() const { return m_interfaces; }
    const std::optional<std::string>& selectedInterfaceName() const {
        return m_selectedInterfaceName;
    }
    void setSelectedInterfaceName(const std::optional<std::string>& name);
    const std::string& rangeFrom() const { return m_rangeFrom; }
    void setRangeFrom(const std::string& text);
    const std::string& rangeTo() const { return m_rangeTo; }
    void setRangeTo(const std::string& text);
    const std::optional<std::string>& rangeValidationMessage() const {
        return m_rangeValidationMessage;
    }
    const std::optional<std::string>& rangeNote() const { return m_rangeNote; }
    const MultiPingScanProgress& progress() const { return m_progress; }
    const std::vector<MultiPingScanHost>& hosts() const { return m_hosts; }
    const std::set<std::string>& checkedAddresses() const { return m_checkedAddresses; }
    void setCheckedAddresses(std::set<std::string> addresses);
    const std::vector<std::string>& warnings() const { return m_warnings; }
    std::int64_t scanGeneration() const { return m_scanGeneration; }
    bool isScanning() const;

    bool canScan() const;
    double scanFraction() const;
    std::string statusText() const;
    std::vector<MultiPingScanHost> selectedHosts() const;
    /// The probes allowed in flight: the in-flight setting clamped to 8
    /// through 1024, and never above the open-file budget.
    std::int64_t concurrencyLimit() const;

    void refreshInterfaces();
    void resetRangeToSelectedInterface();
    /// The range of From and To, or nothing with the reason set.
    std::optional<IPv4Range> validatedRange();
    /// Starts a scan unless one runs or the range is refused.
    void startScan();
    /// Stops the running scan's sweep (or ARP read); it then ends as
    /// cancelled. Nothing when no scan runs.
    void cancelScan();
    void setChecked(const std::string& address, bool checked);
    void selectAll();
    /// Takes one progress report of scan `generation` (main thread): only
    /// the newest scan's reports count, and only while it runs.
    void receiveProgress(std::int64_t generation, const MultiPingScanProgress& report);

signals:
    void interfacesChanged();
    void selectionChanged();
    void rangeChanged();
    void progressChanged();
    void hostsChanged();
    void checkedAddressesChanged();

private:
    void setRangeNote(const std::optional<std::string>& note);
    void setRangeValidationMessage(const std::optional<std::string>& message);
    void setProgress(const MultiPingScanProgress& progress);
    void apply(MultiPingScanOutcome outcome);

    std::vector<MultiPingLocalInterface> m_interfaces;
    std::optional<std::string> m_selectedInterfaceName;
    std::string m_rangeFrom;
    std::string m_rangeTo;
    std::optional<std::string> m_rangeValidationMessage;
    std::optional<std::string> m_rangeNote;
    MultiPingScanProgress m_progress;
    std::vector<MultiPingScanHost> m_hosts;
    std::set<std::string> m_checkedAddresses;
    std::vector<std::string> m_warnings;
    std::int64_t m_scanGeneration = 0;
    std::string m_preferredInterface;
    std::int64_t m_maxConcurrentPings;
    DiscoverInterfaces m_discoverInterfaces;
    std::shared_ptr<MultiPingEngine> m_engine;
    MultiPingNetworkScanner::Dependencies m_dependencies;
    std::stop_source m_scanStop;
    /// The scans this model started; each ends before the model does.
    WorkerThreads m_workers;
    Launcher m_launcher;
};

} // namespace reelkit
