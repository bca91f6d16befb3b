#pragma once

#include <QObject>

// moc cannot parse the C++20 library headers these pull in, and needs none.
#ifndef Q_MOC_RUN
#include "core/LogSeverity.h"
#include "multi_ping/engine/MultiPingEngine.h"
#include "multi_ping/model/MultiPingDeviceOrder.h"
#include "multi_ping/model/MultiPingPreset.h"
#include "multi_ping/model/MultiPingSettings.h"
#include "multi_ping/model/MultiPingSpreadsheetMapper.h"
#include "platform/Uuid.h"
#include "platform/WorkerThreads.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>
#endif

namespace reelkit {

class DialogService;
class LogBuffer;
class LogScheduler;
class SettingsStore;

/// Runs the module's probes. The live one is a MultiPingEngine; tests give
/// a fake that answers when they say.
class MultiPingProber {
public:
    virtual ~MultiPingProber() = default;
    /// `done` gets the result once, from any thread.
    virtual void start(MultiPingEngine::Probe probe, std::function<void(MultiPingResult)> done,
                       std::stop_token stop) = 0;
    /// Ends every running probe (they report as cancelled or with what ping
    /// printed).
    virtual void cancelAll() = 0;
};

/// What the floating monitor window offers its view model; the window
/// itself belongs to the views.
class MultiPingFloatingMonitor {
public:
    virtual ~MultiPingFloatingMonitor() = default;
    /// Shows the window, fits it to its content and brings it forward.
    virtual void present() = 0;
    virtual void fitToContent(bool animated) = 0;
    virtual void setKeepOnTop(bool keepOnTop) = 0;
    virtual void setTileDarkMode(bool dark) = 0;
    virtual void setLayout(MultiPingMonitorLayout layout) = 0;
};

class MultiPingViewModel;

/// Where a batch of imported devices comes from.
enum class MultiPingImportSource { scan, spreadsheet };

/// How an imported batch meets a list that already has devices.
enum class MultiPingScanImportMode { replace, append };

/// What the view model reaches the world through; each can be replaced.
struct MultiPingViewModelDependencies {
    using Date = std::chrono::system_clock::time_point;
    /// Null: a MultiPingEngine.
    std::unique_ptr<MultiPingProber> prober;
    /// Empty: the kernel's table through MultiPingARPTableParser.
    /// Address text to MAC text. Blocking; run off the main thread.
    /// @throws on failure (what() describes it).
    std::function<std::map<std::string, std::string>()> readARPTable;
    /// Runs a blocking job off the main thread (a detached thread by default).
    std::function<void(std::function<void()>)> launch;
    /// Runs a read of the preset folder off the main thread; `launch` when
    /// empty.
    std::function<void(std::function<void()>)> launchPresetRead;
    /// The waits between cycles and the log's batching; the event loop
    /// when null.
    std::shared_ptr<LogScheduler> scheduler;
    /// The time stamped on results and cycles; the system clock when empty.
    std::function<Date()> now;
    /// The open-file budget of probes in flight; 0 for the process's own.
    std::int64_t pingBudget = 0;
    /// Makes the floating monitor window; none without views.
    std::function<std::unique_ptr<MultiPingFloatingMonitor>(MultiPingViewModel&)>
        makeFloatingMonitor;
    /// A date as reports show it; the user's locale when empty.
    std::function<std::string(Date)> reportDateText;
};

/// The multi-ping module's hub: the device list with its live state, the
/// refresh cycles, the table order, MAC addresses, hand edits and reports.
/// Main thread only. Probe results and ARP reads come back posted to the
/// main thread; none reaches the object once it is destroyed, and its
/// destruction ends every ping child it started.
class MultiPingViewModel : public QObject {
    Q_OBJECT
public:
    using Date = std::chrono::system_clock::time_point;
    /// Address text to MAC text. Blocking; run off the main thread.
    /// @throws on failure (what() describes it).
    using ARPReader = std::function<std::map<std::string, std::string>()>;
    /// Runs a blocking job off the main thread (a detached thread by default).
    using Launcher = std::function<void(std::function<void()>)>;

    using Dependencies = MultiPingViewModelDependencies;

    /// The preset folder: "MultiPing/Presets" in Reelkit's data folder.
    static std::filesystem::path defaultPresetDirectory();
    /// The live ARP reader: the kernel's neighbour table, every interface.
    static std::map<std::string, std::string> liveARPTable();

    /// Reads the settings (defaults when none or unreadable) and registers
    /// with `store`. `store` and `dialogs` must outlive the view model.
    MultiPingViewModel(SettingsStore& store, MultiPingPresetStore presetStore,
                       DialogService& dialogs, Dependencies dependencies = {},
                       QObject* parent = nullptr);
    ~MultiPingViewModel() override;

    // ------------------------------------------------------------ state
    const MultiPingSettings& settings() const noexcept { return m_settings; }
    /// Stores and announces a different record; an equal one does nothing.
    void setSettings(const MultiPingSettings& settings);
    LogBuffer& log() noexcept { return *m_log; }
    const std::vector<MultiPingDevice>& devices() const noexcept { return m_devices; }
    const MultiPingDevice* device(const Uuid& id) const;
    bool isMonitoring() const noexcept { return m_isMonitoring; }
    const std::string& statusMessage() const noexcept { return m_statusMessage; }
    std::int64_t cycleNumber() const noexcept { return m_cycleNumber; }
    const std::optional<Date>& lastRefreshDate() const noexcept { return m_lastRefreshDate; }
    const std::optional<Uuid>& selectedDeviceID() const noexcept { return m_selectedDeviceID; }
    void setSelectedDeviceID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& selectedPresetID() const noexcept { return m_selectedPresetID; }
    /// Choosing does not load; an empty choice unlinks the list from its
    /// preset; the choice is remembered when the settings say so.
    void setSelectedPresetID(const std::optional<Uuid>& id);
    const std::optional<Uuid>& loadedPresetID() const noexcept { return m_loadedPresetID; }
    const std::vector<MultiPingPreset>& presets() const noexcept { return m_presets; }
    const MultiPingPresetStore& presetStore() const noexcept { return m_presetStore; }
    bool isNetworkScanPresented() const noexcept { return m_isNetworkScanPresented; }
    void setNetworkScanPresented(bool presented);
    bool isFloatingMonitorOpen() const noexcept { return m_floatingMonitor != nullptr; }
    std::int64_t deviceListGeneration() const noexcept { return m_deviceListGeneration; }

    // ------------------------------------------------------------ drafts
    const std::string& draftName() const noexcept { return m_draftName; }
    void setDraftName(const std::string& text);
    const std::string& draftHost() const noexcept { return m_draftHost; }
    /// A different text clears the host's message.
    void setDraftHost(const std::string& text);
    const std::string& draftEndHost() const noexcept { return m_draftEndHost; }
    void setDraftEndHost(const std::string& text);
    const std::optional<std::string>& draftHostValidationMessage() const noexcept {
        return m_draftHostMessage;
    }
    const std::optional<std::string>& draftEndHostValidationMessage() const noexcept {
        return m_draftEndHostMessage;
    }

    // ------------------------------------------------------------ monitoring
    void startMonitoring();
    void stopMonitoring();
    /// Probes in flight: the setting (at least 8), at most 1024 and the
    /// open-file budget.
    std::int64_t concurrencyLimit(const MultiPingSettings& settings) const;
    /// "--", or the local time as HH:mm:ss.
    static std::string formatLastSeen(const std::optional<Date>& date);

    // ------------------------------------------------------------ order
    /// The devices in display order (tokens cached per device).
    std::vector<MultiPingDevice> sortedDevices() const;
    /// The display order as positions in `devices()`, sorted once and kept
    /// until a device, the list or the sort changes: every view asking
    /// within one pass of the event loop shares one sort.
    const std::vector<std::size_t>& displayOrder() const;
    /// The same column again reverses; another column starts ascending.
    void setSortColumn(MultiPingSortMode mode);
    std::int64_t upCount() const;
    std::int64_t downCount() const;
    std::int64_t errorCount() const;

    // ------------------------------------------------------------ MAC
    /// Asks for a MAC refresh; requests during a running one make exactly
    /// one more.
    void scheduleMACRefresh();
    void applyMACAddresses(const std::map<std::string, std::string>& table);

    // ------------------------------------------------------------ editing
    bool addDevice();
    bool updateDevice(const Uuid& id, const std::string& name, const std::string& host);
    void deleteSelectedDevice();
    void clearDevices();
    bool prefillDraftHostIfNeeded();
    void clearSavedIPPrefix();
    void bulkAddModeDidChange();
    std::optional<std::string> activeIPPrefixForDraft() const;
    /// True when a device other than `excluding` has the name or the host
    /// (trimmed, case folded).
    bool hasDuplicate(const std::string& name, const std::string& host,
                      const std::optional<Uuid>& excluding = std::nullopt) const;
    struct UniqueDevices {
        std::vector<MultiPingDevice> devices;
        std::vector<std::string> warnings;
    };
    /// The first of each clashing group, and a warning per dropped one.
    static UniqueDevices uniqueDevices(const std::vector<MultiPingDevice>& devices);

    // ------------------------------------------------------------ reports
    void exportStatusReport();

    // ------------------------------------------------------------ frame
    void showNetworkScan();
    void rememberScanInterface(const std::string& name);
    void openFloatingMonitor();
    /// Installs the maker of the floating window (the page gives it when the
    /// view model was built without views).
    void setFloatingMonitorFactory(decltype(Dependencies::makeFloatingMonitor) make) {
        m_deps.makeFloatingMonitor = std::move(make);
    }
    bool hasFloatingMonitorFactory() const { return static_cast<bool>(m_deps.makeFloatingMonitor); }
    /// The floating window `monitor` closed; a stale one changes nothing.
    void floatingMonitorDidClose(const MultiPingFloatingMonitor* monitor);
    /// Rebuilds the list from the settings' custom list; false when empty.
    bool restoreCustomDeviceList();

    // ------------------------------------------------------------ presets
    /// The preset whose id is selected (or loaded); none when gone.
    const MultiPingPreset* selectedPreset() const;
    const MultiPingPreset* loadedPreset() const;
    /// The list differs (ids, names, hosts, order) from its loaded preset.
    bool hasUnsavedPresetChanges() const;
    /// "No loaded preset", or "Loaded: " + name, + " *" with unsaved changes.
    std::string presetRelationshipSummary() const;
    bool isPresetManagerPresented() const noexcept { return m_isPresetManagerPresented; }
    void setPresetManagerPresented(bool presented);
    void loadSelectedPreset();
    /// Replaces the list with the preset's devices, asking first as the
    /// flags say; false when the preset is gone or the user declined.
    bool loadPreset(Uuid id, bool askToSaveUnsavedChanges, bool askBeforeReplacing);
    /// Asks what to do with unsaved changes; true when the caller may go on.
    bool resolveUnsavedPresetChangesBeforeReplacing();
    bool saveChangesToLoadedPreset(bool promptWhenUnassociated);
    void promptToUseSaveAsPreset();
    bool saveCurrentDeviceListAsPreset();
    /// Writes a new preset, or (after confirmation when asked for) the one
    /// of the same name; `devicesToSave` empty means the current list.
    bool saveCurrentDevicesAsPreset(const std::string& name,
                                    const std::optional<std::vector<MultiPingDevice>>& devicesToSave,
                                    bool requireOverwriteConfirmation, bool associateCurrentList);
    /// The trimmed name, or nothing when cancelled or empty (reported).
    std::optional<std::string> promptForPresetName(const std::string& title,
                                                   const std::string& message,
                                                   const std::string& defaultName,
                                                   const std::string& actionTitle);
    bool confirmOverwritePreset(const std::string& name);
    /// The first preset whose trimmed, case-folded name equals `name`'s.
    const MultiPingPreset* presetWithName(const std::string& name) const;
    static std::vector<MultiPingPresetDevice> presetDevices(const std::vector<MultiPingDevice>& devices);
    void duplicateSelectedPreset();
    void renameSelectedPreset();
    void deleteSelectedPreset();
    /// Re-reads the folder off the main thread; when the newest read asked
    /// for arrives, `presets` takes its list and the selection becomes
    /// `selecting`, else the current selection, else (while remembering is
    /// on) the remembered one.
    void reloadPresets(std::optional<Uuid> selecting = std::nullopt);

    // ------------------------------------------------------------ files
    /// The most devices a list holds: as many as one network scan may
    /// cover. A file or import that would make more is refused whole.
    static constexpr std::size_t maximumDevices = 4096;
    /// Device lists are kilobytes: a TXT or CSV list file beyond this is
    /// refused before it is read.
    static constexpr std::uint64_t listFileLimit = 4'000'000;
    /// The same for an XLSX workbook of devices (compressed, with styles).
    static constexpr std::uint64_t spreadsheetFileLimit = 16'000'000;
    /// The extensions the device-list and preset-import panels offer.
    static const std::vector<std::string>& deviceListFileTypes();
    /// Asks for a file and opens it.
    void loadDeviceList();
    /// Routes by extension: XLSX and wide header-less CSV to the mapping
    /// sheet, everything else to the list readers.
    void openDeviceListFile(const std::filesystem::path& file);
    /// Reads and installs a TXT or CSV list; false when it cannot be read
    /// as UTF-8 text, holds no devices or more than maximumDevices, or has
    /// refused lines and the user keeps the list they have (the list is
    /// then untouched and the status says why).
    bool loadDeviceList(const std::filesystem::path& file, bool rememberPath);
    void importPresetFromFile();
    void exportSelectedPresetAsText();
    void exportSelectedPresetAsCSV();
    void exportSelectedPresetAsJSON();

    // ------------------------------------------------------------ imports
    const std::optional<MultiPingSpreadsheetImportRequest>& spreadsheetImportForList() const noexcept {
        return m_spreadsheetImportForList;
    }
    const std::optional<MultiPingSpreadsheetImportRequest>& spreadsheetImportForPreset() const noexcept {
        return m_spreadsheetImportForPreset;
    }
    /// Asks replace or append when the list has devices, then imports.
    bool importDevices(const std::vector<MultiPingDevice>& devices, MultiPingImportSource source);
    std::optional<MultiPingScanImportMode> promptImportMode(std::size_t incomingCount,
                                                            MultiPingImportSource source);
    bool importDevices(const std::vector<MultiPingDevice>& devices, MultiPingScanImportMode mode,
                       MultiPingImportSource source);
    /// Reads an XLSX file and opens the mapping sheet for it.
    void presentSpreadsheetImport(const std::filesystem::path& file,
                                  MultiPingSpreadsheetImportPurpose purpose);
    void presentSpreadsheetImport(MultiPingSpreadsheetImportRequest request);
    /// The mapping sheet's import: remembers the mapping, then imports or
    /// saves a preset; true when done (the request is then cleared).
    bool completeSpreadsheetImport(const std::vector<MultiPingDevice>& devices,
                                   MultiPingSpreadsheetImportPurpose purpose,
                                   const SpreadsheetRememberedMapping& mapping,
                                   const std::string& defaultPresetName);
    void cancelSpreadsheetImport(MultiPingSpreadsheetImportPurpose purpose);
    bool importSpreadsheetAsPreset(const std::string& name, const std::vector<MultiPingDevice>& devices);

signals:
    void settingsChanged();
    /// The list's membership or order changed: rebuild the rows.
    void devicesChanged();
    /// One device's fields changed (result, MAC, edit): update its row.
    void deviceChanged(const reelkit::Uuid& id);
    void monitoringChanged();
    void statusMessageChanged();
    void cycleChanged();
    void selectionChanged();
    void presetSelectionChanged();
    void draftsChanged();
    void networkScanPresentedChanged();
    void floatingMonitorChanged();
    /// `presets` was read anew.
    void presetsChanged();
    void presetManagerPresentedChanged();
    /// A mapping sheet request was set or cleared.
    void spreadsheetImportChanged();

private:
    struct Cycle;
    /// Lets other threads post to the view model only while it exists.
    struct Guard {
        std::mutex mutex;
        MultiPingViewModel* owner = nullptr;
    };

    // Reports.
    void report(const std::string& text, LogSeverity severity);
    void setStatusMessage(const std::string& text);
    void logLine(const std::string& text, LogSeverity severity);

    // List bookkeeping.
    void setDevices(std::vector<MultiPingDevice> devices);
    void bumpDeviceListGeneration();
    void markDeviceListAsCustomForLaunchRestore();
    void clearPersistedCustomDeviceList();
    void rememberPrefix(const std::string& host);
    bool prefill(std::string& field, bool endHost, const std::string& prefix);
    bool addDeviceRange();

    // Presets, files, imports.
    void setLoadedPresetID(const std::optional<Uuid>& id);
    bool savePreset(const MultiPingPreset& preset, const std::string& successMessage,
                    bool associateCurrentList);
    void finishInitialisation();
    /// Asks before a list file with refused lines replaces a list that has
    /// devices; true to go on.
    bool confirmReplacingWithRefusedLines(const std::string& fileName,
                                          const std::vector<std::string>& refused,
                                          std::size_t incomingCount);
    void presetsRead(std::uint64_t read, MultiPingPresetStore::LoadResult result,
                     std::optional<Uuid> selecting);
    /// Takes `presets` as the list and selects as a read does.
    void applyPresetList(std::vector<MultiPingPreset> presets, std::optional<Uuid> selecting);
    /// The list as the folder holds it now that `preset` was written (or,
    /// without one, the preset `id` was deleted), until the read that
    /// follows arrives; selects as a read given `selecting` does.
    void rememberPresetChange(const Uuid& id, const MultiPingPreset* preset,
                              std::optional<Uuid> selecting);
    bool reloadLastLoadedFileIfNeeded();
    bool restoreDeviceListAtLaunch();
    void exportSelectedPreset(const std::string& format);
    /// Ends the probes of a replaced list; monitoring itself goes on.
    void cancelProbesIfMonitoring();

    // Monitoring.
    void runCycle(std::int64_t session);
    void launchNext(const std::shared_ptr<Cycle>& cycle);
    void receive(const std::shared_ptr<Cycle>& cycle, std::size_t index, MultiPingResult result);
    void finishCycle(const std::shared_ptr<Cycle>& cycle);
    void endLoop(std::int64_t session);
    void apply(const MultiPingResult& result, const Uuid& id, const std::string& name,
               std::int64_t offlineThreshold);

    // MAC.
    void startMACRead();
    void macReadEnded(std::optional<std::map<std::string, std::string>> table,
                      const std::string& error);
    bool devicesHaveIPv4Hosts() const;

    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);
    Date now() const;
    /// Posts a job to the main thread, from any thread, unless the view
    /// model is gone by then.
    std::function<void(std::function<void()>)> poster() const;

    SettingsStore* m_store;
    DialogService& m_dialogs;
    MultiPingPresetStore m_presetStore;
    Dependencies m_deps;
    std::shared_ptr<Guard> m_guard;
    std::unique_ptr<LogBuffer> m_log;
    MultiPingSettings m_settings;
    std::vector<MultiPingDevice> m_devices;
    mutable MultiPingDeviceOrder::Cache m_orderCache;
    mutable std::vector<std::size_t> m_displayOrder;
    mutable bool m_displayOrderStale = true;
    bool m_isMonitoring = false;
    std::optional<Uuid> m_selectedDeviceID;
    std::vector<MultiPingPreset> m_presets;
    /// The number of the newest folder read asked for; older ones are dropped.
    std::uint64_t m_presetRead = 0;
    /// The launch restore waits for the first read of the presets.
    bool m_launchRestorePending = false;
    std::optional<Uuid> m_selectedPresetID;
    std::optional<Uuid> m_loadedPresetID;
    bool m_isPresetManagerPresented = false;
    std::optional<MultiPingSpreadsheetImportRequest> m_spreadsheetImportForList;
    std::optional<MultiPingSpreadsheetImportRequest> m_spreadsheetImportForPreset;
    std::string m_draftName;
    std::string m_draftHost;
    std::optional<std::string> m_draftHostMessage;
    std::string m_draftEndHost;
    std::optional<std::string> m_draftEndHostMessage;
    bool m_isNetworkScanPresented = false;
    std::string m_statusMessage = "Load a device list or add hosts manually.";
    std::int64_t m_cycleNumber = 0;
    std::optional<Date> m_lastRefreshDate;
    std::unique_ptr<MultiPingFloatingMonitor> m_floatingMonitor;
    std::int64_t m_deviceListGeneration = 0;
    std::int64_t m_monitoringSession = 0;
    std::shared_ptr<Cycle> m_cycle;
    std::optional<std::uint64_t> m_wait;
    bool m_macReading = false;
    bool m_macRefreshPending = false;
    bool m_didWarnARPUnavailable = false;
    /// Table and preset reads; they end before the model does.
    WorkerThreads m_workers;
};

} // namespace reelkit

#ifndef Q_MOC_RUN
#include <QMetaType>
Q_DECLARE_METATYPE(reelkit::Uuid)
#endif
