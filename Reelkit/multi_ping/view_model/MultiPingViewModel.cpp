/*
 * Wires the module to its store, log, prober and worker threads, and owns the rules by which
 * settings, selection and device list change together. Settings changes made here are built as a
 * copy of the current record and handed to setSettings, which stores, announces and persists the
 * record and passes it on to an open floating monitor. A replaced list goes through setDevices,
 * which marks the cached display order stale; the sorted views then rebuild it on the next
 * request. Work on other threads returns through poster(), whose shared guard turns late results
 * into no-ops once destruction has begun.
 */
#include "multi_ping/view_model/MultiPingViewModel.h"

#include "core/AfterFirstFrame.h"
#include "core/LogBuffer.h"
#include "core/LogScheduler.h"
#include "core/SettingsStore.h"
#include "multi_ping/scan/MultiPingNetworkScanner.h"
#include "platform/AppPaths.h"
#include "platform/JsonRecord.h"
#include "platform/LogText.h"

#include <QPointer>

#include <fmt/format.h>

#include <mutex>
#include <thread>

namespace reelkit {

namespace {

/// The live prober: the engine, which ends its children when destroyed.
class EngineProber final : public MultiPingProber {
public:
    void start(MultiPingEngine::Probe probe, std::function<void(MultiPingResult)> done,
               std::stop_token stop) override {
        m_engine.start(std::move(probe), std::move(done), std::move(stop));
    }
    void cancelAll() override { m_engine.cancelAll(); }

private:
    MultiPingEngine m_engine;
};

} // namespace

std::filesystem::path MultiPingViewModel::defaultPresetDirectory() {
    // Without a Reelkit data folder the path falls back to one under the home folder, giving
    // ~/.local/share/Reelkit/MultiPing/Presets.
    const auto data =
        AppPaths::reelkitData().value_or(AppPaths::home() / ".local" / "share" / "Reelkit");
    return data / "MultiPing" / "Presets";
}

std::map<std::string, std::string> MultiPingViewModel::liveARPTable() {
    return MultiPingARPTableParser::parse(MultiPingARPTableParser::readTable());
}

MultiPingViewModel::MultiPingViewModel(SettingsStore& store, MultiPingPresetStore presetStore,
                                       DialogService& dialogs, Dependencies dependencies,
                                       QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_dialogs(dialogs)
    , m_presetStore(std::move(presetStore))
    , m_deps(std::move(dependencies))
    , m_guard(std::make_shared<Guard>()) {
    // The defaults below depend on their order: the preset reader copies whatever launcher is in
    // place by then, and the log needs the final scheduler. A dependency the caller supplied is
    // kept.
    m_guard->owner = this;
    if (!m_deps.prober) m_deps.prober = std::make_unique<EngineProber>();
    if (!m_deps.readARPTable) m_deps.readARPTable = &MultiPingViewModel::liveARPTable;
    if (!m_deps.launch) m_deps.launch = launcherOn(m_workers);
    // Must follow the launcher's default. A caller that replaces only `launch` thereby moves the
    // preset reads to its own launcher too.
    if (!m_deps.launchPresetRead) m_deps.launchPresetRead = m_deps.launch;
    if (!m_deps.scheduler) m_deps.scheduler = makeQtLogScheduler(this);
    if (!m_deps.now) m_deps.now = [] { return std::chrono::system_clock::now(); };
    // Loaded before the module registers, so a snapshot the store asks for holds the saved record
    // or the defaults, not a blank one.
    m_settings =
        store.load<MultiPingSettings>(ModuleID::multiPing).value_or(MultiPingSettings::defaults());
    m_log = std::make_unique<LogBuffer>(m_deps.scheduler);

    // The store keeps these callbacks and outlives the view model. Once the object is gone the
    // pointer reads null, so a snapshot gives nothing and an apply gives false.
    QPointer<MultiPingViewModel> self(this);
    store.registerModule(
        ModuleID::multiPing,
        [self]() -> std::optional<std::string> {
            return self ? self->snapshotData() : std::nullopt;
        },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<MultiPingSettings>());

    logLine("MultiPing Tool Started.", LogSeverity::info);
    logLine("Load a NAME:IP_ADDRESS text file or add devices manually.", LogSeverity::info);
    // The presets are read, and the last device list restored, once the
    // window is up.
    AfterFirstFrame::run(this, [this] { finishInitialisation(); });
}

MultiPingViewModel::~MultiPingViewModel() {
    {
        // From here on no thread posts to this object.
        std::lock_guard lock(m_guard->mutex);
        // The lock covers only this write. Held until the join below, it would deadlock with a
        // worker waiting in poster() for the same mutex.
        m_guard->owner = nullptr;
    }
    // A pending wait between cycles is dropped first, so no new cycle starts during teardown.
    if (m_wait) m_deps.scheduler->cancel(*m_wait);
    m_deps.prober->cancelAll();
    // Joined here while the other members still exist, because a running job may still use them.
    // What it posts is discarded, as the owner is already null.
    m_workers.stopAndJoin();
    // The prober goes with the object; the engine ends its children then.
}

std::function<void(std::function<void()>)> MultiPingViewModel::poster() const {
    // Captures no `this`: the callers run on other threads, maybe after the
    // view model is gone.
    return [guard = m_guard, scheduler = m_deps.scheduler](std::function<void()> job) {
        // Held across the post as well, so the destructor cannot clear the owner between the check
        // and the post.
        std::lock_guard lock(guard->mutex);
        if (!guard->owner) return;
        // The owner is checked a second time because the object may be destroyed while the job
        // waits in the queue. No lock is needed here: the job runs on the main thread, the only
        // one that writes the owner.
        scheduler->post([guard, job = std::move(job)] {
            if (guard->owner) job();
        });
    };
}

MultiPingViewModel::Date MultiPingViewModel::now() const {
    return m_deps.now();
}

// ---------------------------------------------------------------- reports

void MultiPingViewModel::setStatusMessage(const std::string& message) {
    // One line: a quoted file or device name must not break it.
    const std::string text = escapeLogControlCharacters(message);
    // Compares the escaped text, the form that is stored, so a repeated message with control
    // characters emits no second signal.
    if (m_statusMessage == text) return;
    m_statusMessage = text;
    emit statusMessageChanged();
}

void MultiPingViewModel::logLine(const std::string& text, LogSeverity severity) {
    m_log->append(severity, QString::fromStdString(text));
}

// The status gets the escaped text while the log gets it as given. A message equal to the current
// status is still passed to the log.
void MultiPingViewModel::report(const std::string& text, LogSeverity severity) {
    setStatusMessage(text);
    logLine(text, severity);
}

// ---------------------------------------------------------------- settings

void MultiPingViewModel::setSettings(const MultiPingSettings& settings) {
    // Stops needless writes and signals, and lets callers pass a record without checking whether
    // it differs.
    if (settings == m_settings) return;
    // Kept for the comparisons further down, which decide whether the window needs a new layout or
    // size and whether MAC addresses are now wanted.
    const auto previous = m_settings;
    m_settings = settings;
    // Set on every change, not only a new sort, and before the signal, so a slot that asks for the
    // order gets one that fits the new settings.
    m_displayOrderStale = true;
    emit settingsChanged();
    if (m_store) m_store->persist(m_settings, ModuleID::multiPing);
    if (m_floatingMonitor) {
        m_floatingMonitor->setKeepOnTop(m_settings.floatingMonitorKeepOnTop);
        m_floatingMonitor->setTileDarkMode(m_settings.floatingMonitorTileDarkMode);
        if (previous.floatingMonitorLayout != m_settings.floatingMonitorLayout) {
            m_floatingMonitor->setLayout(m_settings.floatingMonitorLayout);
            if (m_settings.floatingMonitorLayout == MultiPingMonitorLayout::table)
                m_floatingMonitor->fitToContent(true);
        }
        // These options change how much room the table takes, so the window is refitted only when
        // one of them differs.
        if (previous.showLatencyColumn != m_settings.showLatencyColumn ||
            previous.showPacketLossColumn != m_settings.showPacketLossColumn ||
            previous.showLastSeenColumn != m_settings.showLastSeenColumn ||
            previous.showMACColumn != m_settings.showMACColumn ||
            previous.compactModeEnabled != m_settings.compactModeEnabled)
            m_floatingMonitor->fitToContent(true);
    }
    // Only switching the column on asks for addresses; switching it off or leaving it on starts no
    // read from here.
    if (!previous.showMACColumn && m_settings.showMACColumn) scheduleMACRefresh();
}

std::optional<std::string> MultiPingViewModel::snapshotData() const {
    try {
        return dumpSorted(m_settings.toJson());
    } catch (const std::exception&) {
        // A record that cannot be serialised yields no snapshot instead of an exception inside the
        // store's callback.
        return std::nullopt;
    }
}

bool MultiPingViewModel::applyData(std::string_view data) {
    const auto decoded = decodeRecord<MultiPingSettings>(data);
    // Data that does not decode leaves settings and list untouched. Past this point the result is
    // true, even when the custom list turns out to be empty and the current devices stay.
    if (!decoded) return false;
    setSettings(*decoded);
    if (m_settings.lastDeviceListSource == MultiPingDeviceListSource::custom)
        restoreCustomDeviceList();
    logLine("Settings applied successfully.", LogSeverity::success);
    return true;
}

// ---------------------------------------------------------------- fields

const MultiPingDevice* MultiPingViewModel::device(const Uuid& id) const {
    // The pointer returned points into the list, so it must not be kept across a change of the
    // list.
    for (const auto& d : m_devices) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

void MultiPingViewModel::setSelectedDeviceID(const std::optional<Uuid>& id) {
    if (m_selectedDeviceID == id) return;
    m_selectedDeviceID = id;
    emit selectionChanged();
}

void MultiPingViewModel::setSelectedPresetID(const std::optional<Uuid>& id) {
    if (m_selectedPresetID == id) return;
    m_selectedPresetID = id;
    emit presetSelectionChanged();
    // Copied after the signal, so a setting changed by a slot is not overwritten with an older
    // value.
    auto next = m_settings;
    if (!id) {
        m_loadedPresetID.reset();
        // With no preset chosen, the next launch must not look for one. A source of `custom` is
        // left as it is.
        if (next.lastDeviceListSource == MultiPingDeviceListSource::preset)
            next.lastDeviceListSource = MultiPingDeviceListSource::none;
    }
    if (next.rememberLastSelectedPreset) next.lastSelectedPresetID = id;
    setSettings(next);
}

void MultiPingViewModel::setNetworkScanPresented(bool presented) {
    if (m_isNetworkScanPresented == presented) return;
    m_isNetworkScanPresented = presented;
    emit networkScanPresentedChanged();
}

void MultiPingViewModel::setDevices(std::vector<MultiPingDevice> devices) {
    // Measured before the move replaces the old list. A new list of equal length keeps the
    // monitor's size, while going from 3 devices to 5 refits it.
    const bool countChanged = devices.size() != m_devices.size();
    m_devices = std::move(devices);
    m_displayOrderStale = true;
    emit devicesChanged();
    if (m_floatingMonitor && countChanged) m_floatingMonitor->fitToContent(true);
}

void MultiPingViewModel::bumpDeviceListGeneration() {
    // Separate from setDevices, so a caller that brings in a new list has to call both, as
    // restoreCustomDeviceList does.
    ++m_deviceListGeneration;
    scheduleMACRefresh();
}

// ---------------------------------------------------------------- frame

void MultiPingViewModel::showNetworkScan() {
    if (m_isMonitoring) {
        report("Scan Network is unavailable while monitoring runs. Stop monitoring first.",
               LogSeverity::warning);
        return;
    }
    setNetworkScanPresented(true);
}

void MultiPingViewModel::rememberScanInterface(const std::string& name) {
    if (m_settings.scanPreferredInterface == name) return;
    auto next = m_settings;
    next.scanPreferredInterface = name;
    setSettings(next);
}

void MultiPingViewModel::openFloatingMonitor() {
    // At most one monitor exists; asking again only brings the open one forward.
    if (m_floatingMonitor) {
        m_floatingMonitor->present();
        return;
    }
    if (!m_deps.makeFloatingMonitor) return;
    m_floatingMonitor = m_deps.makeFloatingMonitor(*this);
    if (!m_floatingMonitor) return;
    emit floatingMonitorChanged();
    m_floatingMonitor->present();
    logLine("Floating MultiPing monitor opened.", LogSeverity::info);
}

void MultiPingViewModel::floatingMonitorDidClose(const MultiPingFloatingMonitor* monitor) {
    // Compared by address, so a late notice from an earlier window cannot close the one now open.
    if (!m_floatingMonitor || m_floatingMonitor.get() != monitor) return;
    // The window may still be on the stack that told us; release it later.
    auto closing = std::shared_ptr<MultiPingFloatingMonitor>(std::move(m_floatingMonitor));
    // The queued call holds the last reference once this method returns, so the window is
    // destroyed from the event loop. The member is already empty, and listeners of the signal
    // below see the monitor as closed.
    QMetaObject::invokeMethod(
        this, [closing] {}, Qt::QueuedConnection);
    emit floatingMonitorChanged();
    logLine("Floating MultiPing monitor closed.", LogSeverity::info);
}

bool MultiPingViewModel::restoreCustomDeviceList() {
    std::vector<MultiPingDevice> restored;
    for (const auto& entry : m_settings.customDeviceList)
        restored.push_back(entry.runtimeDevice());
    // Leaves before anything is changed, so an empty saved list does not wipe the current devices.
    if (restored.empty()) return false;
    // Count and first id are read now because the vector is moved away two lines down.
    const auto count = restored.size();
    const auto first = restored.front().id;
    setDevices(std::move(restored));
    bumpDeviceListGeneration();
    setSelectedDeviceID(first);
    if (m_loadedPresetID) m_loadedPresetID.reset();
    if (m_selectedPresetID) setSelectedPresetID(std::nullopt);
    // Copied only after the preset was deselected, since that call edits the settings itself. A
    // source of `preset` thus goes to `none` there and to `custom` here; an earlier copy would
    // bring back the old preset choice.
    auto next = m_settings;
    next.lastDeviceListSource = MultiPingDeviceListSource::custom;
    setSettings(next);
    prefillDraftHostIfNeeded();
    report(
        fmt::format("Restored {} device{} from your last session.", count, count == 1 ? "" : "s"),
        LogSeverity::success);
    return true;
}

void MultiPingViewModel::markDeviceListAsCustomForLaunchRestore() {
    auto next = m_settings;
    next.lastDeviceListSource = MultiPingDeviceListSource::custom;
    // The saved list is rebuilt whole from the current devices, so removed or reordered entries
    // leave no trace, and it is stored together with its source in one settings change.
    next.customDeviceList.clear();
    for (const auto& device : m_devices)
        next.customDeviceList.push_back(MultiPingPresetDevice::from(device));
    if (next.rememberLastSelectedPreset) next.lastSelectedPresetID.reset();
    setSettings(next);
}

void MultiPingViewModel::clearPersistedCustomDeviceList() {
    // Only the saved entries go; the recorded list source and the devices on screen stay.
    if (m_settings.customDeviceList.empty()) return;
    auto next = m_settings;
    next.customDeviceList.clear();
    setSettings(next);
}

// ---------------------------------------------------------------- order

std::vector<MultiPingDevice> MultiPingViewModel::sortedDevices() const {
    std::vector<MultiPingDevice> out;
    out.reserve(m_devices.size());
    // Copies the devices in display order; the stored list keeps its own order.
    for (const auto position : displayOrder())
        out.push_back(m_devices[position]);
    return out;
}

const std::vector<std::size_t>& MultiPingViewModel::displayOrder() const {
    // The size check keeps a list replaced without notice from being read
    // through positions that no longer exist.
    if (m_displayOrderStale || m_displayOrder.size() != m_devices.size()) {
        // Holds positions, not devices: an order of 2, 0, 1 shows the third stored device first.
        // The reference returned is overwritten by the next rebuild, so callers should not hold it
        // across changes.
        m_displayOrder = MultiPingDeviceOrder::order(m_devices, m_settings.sortMode,
                                                     m_settings.sortAscending, &m_orderCache);
        m_displayOrderStale = false;
    }
    return m_displayOrder;
}

void MultiPingViewModel::setSortColumn(MultiPingSortMode mode) {
    auto next = m_settings;
    // The same column flips the direction, so two requests in a row restore the first order.
    if (next.sortMode == mode) {
        next.sortAscending = !next.sortAscending;
        setSettings(next);
        return;
    }
    next.sortMode = mode;
    setSettings(next);
    next.sortAscending = true;
    setSettings(next);
}

std::int64_t MultiPingViewModel::upCount() const {
    // Counted from the list on request, so there is no running total to keep in step with probe
    // results.
    return MultiPingDeviceOrder::count(m_devices, MultiPingStatus::up);
}
std::int64_t MultiPingViewModel::downCount() const {
    return MultiPingDeviceOrder::count(m_devices, MultiPingStatus::down);
}
std::int64_t MultiPingViewModel::errorCount() const {
    return MultiPingDeviceOrder::count(m_devices, MultiPingStatus::error);
}

} // namespace reelkit
