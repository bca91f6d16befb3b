#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "core/LogBuffer.h"
#include "labels/export/TagsmithExportBackend.h"
#include "labels/model/TagsmithSettings.h"
#include "labels/printing/TagsmithUSB.h"
#include "labels/view_model/TagsmithSyncImportJob.h"
#include "labels/volumes/TagsmithMountedVolume.h"
#include "platform/VolumePaths.h"

class QTimer;

namespace reelkit {

class DialogService;
class SettingsStore;
class UserDefaults;
struct ProjectSettings;

/// How the preview shows labels: the colour image or the 1-bit image the
/// printer receives. Stored values "screen" and "print".
enum class TagsmithPreviewMode { screen, print };

/// The copies of one label, shown as one card.
struct TagsmithLabelGroup {
    std::vector<TagsmithRenderedLabel> copies;
    friend bool operator==(const TagsmithLabelGroup&, const TagsmithLabelGroup&) = default;
};

/// Orders identifiers by their bytes, so that they can key a map.
struct UuidLess {
    bool operator()(const Uuid& a, const Uuid& b) const noexcept { return a.bytes() < b.bytes(); }
};

/// The drive-label module ("Tagsmith"): owns the label set and tape size,
/// stores every change at once, renders the whole set again after each edit,
/// keeps focus and selection by file stem, links drives to mounted volumes,
/// imports finished sync jobs, exports files and set files, and prints on a
/// worker thread. Everything but the print itself runs on the main thread.
class TagsmithViewModel : public QObject {
    Q_OBJECT

public:
    /// The seams and neighbours the module works with.
    struct Dependencies {
        /// The project module's current settings; main thread, never fails.
        std::function<ProjectSettings()> projectSettings;
        std::shared_ptr<TagsmithVolumeProviding> volumes;
        std::shared_ptr<const TagsmithPreviewExporting> exporter;
        /// The finished sync jobs offered for import; main thread.
        std::function<std::vector<TagsmithSyncImportJob>()> syncJobs;
        /// Printers; libusb and the real clock unless a test gives others.
        std::optional<TagsmithUSB> usb;
        /// Where volumes are mounted; this user's when empty.
        std::optional<VolumePaths> volumeRoots;
        bool startVolumePolling = true;
        /// How the log waits; the event loop when null.
        std::shared_ptr<LogScheduler> logScheduler;
    };

    static constexpr std::string_view settingsKey = "Reelkit.module.tagsmith";
    static constexpr int volumePollMilliseconds = 4000;
    /// Far beyond the largest set (a thousand drives and the largest logo).
    static constexpr std::uint64_t maximumSetFileBytes = 16'000'000;

    /// `store` and `dialogs` must outlive the view model.
    TagsmithViewModel(SettingsStore& store, DialogService& dialogs, Dependencies dependencies,
                      QObject* parent = nullptr);
    /// Stops a running print and waits for it to end.
    ~TagsmithViewModel() override;

    // --- State -------------------------------------------------------------
    const TagsmithSettings& settings() const noexcept { return m_settings; }
    const std::vector<TagsmithMountedVolume>& mountedVolumes() const noexcept {
        return m_mountedVolumes;
    }
    const std::map<Uuid, TagsmithMountedVolume, UuidLess>& driveMounts() const noexcept {
        return m_driveMounts;
    }
    const std::vector<TagsmithRenderedLabel>& renderedLabels() const noexcept {
        return m_renderedLabels;
    }
    const std::optional<std::string>& exportSummary() const noexcept { return m_exportSummary; }
    LogBuffer& log() noexcept { return m_log; }
    /// Where the module's views keep what they remember (window frames).
    UserDefaults& userDefaults() noexcept;
    const std::vector<TagsmithUSBDevice>& discoveredPrinters() const noexcept {
        return m_discoveredPrinters;
    }
    const std::optional<std::string>& focusedLabelID() const noexcept { return m_focusedLabelID; }
    TagsmithPreviewMode previewMode() const noexcept { return m_previewMode; }
    const std::set<std::string>& deselectedLabelIDs() const noexcept { return m_deselected; }
    int printCopies() const noexcept { return m_printCopies; }

    void setFocusedLabelID(const std::optional<std::string>& stem);
    void setPreviewMode(TagsmithPreviewMode mode);
    void setPrintCopies(int copies);
    /// The list of printers the print bar found on its own.
    void setDiscoveredPrinters(const std::vector<TagsmithUSBDevice>& printers);
    /// The current project's settings, as the provider gives them.
    ProjectSettings currentProjectSettings() const;
    /// The finished sync jobs offered for import now.
    std::vector<TagsmithSyncImportJob> syncImportJobs() const;
    /// Every printer on the bus now, without touching discoveredPrinters().
    std::vector<TagsmithUSBDevice> discoverPrinters() const;

    // --- Preview, focus and selection ---------------------------------------
    void refreshPreview(bool logResult = false);
    std::vector<TagsmithLabelGroup> labelGroups() const;
    /// The label with `stem`, else the first label; nothing without labels.
    std::optional<TagsmithRenderedLabel> focusedLabel(const std::optional<std::string>& stem) const;
    std::optional<TagsmithLabelGroup> focusedLabelGroup() const;
    void stepFocusedLabel(int step);
    void stepFocusedGroup(int step);
    bool isGroupSelected(const TagsmithLabelGroup& group) const;
    void setGroupSelected(const TagsmithLabelGroup& group, bool selected);
    std::vector<TagsmithRenderedLabel> selectedLabels() const;
    bool allLabelsSelected() const;
    void setAllLabelsSelected(bool selected);

    // --- Setup --------------------------------------------------------------
    void updateTapeSize(TagsmithTapeSize size);
    void setPrintBoxLabels(bool on);
    void updateBoxName(const std::string& name);
    void setPrintWarningLabel(bool on);
    void setDriveLabelCopies(std::int64_t copies);
    void setBoxLabelCopies(std::int64_t copies);
    void setSamsungFormatLimit(bool on);
    void setTextFont(const std::optional<std::string>& family);
    void setCodeFont(const std::optional<std::string>& family);
    void setUppercase(bool on);
    void chooseLogo();
    void removeLogo();
    void setLogoPlacement(TagsmithLogoPlacement placement);
    void setLogoScale(double scale);
    void setLogoOnDriveLabels(bool on);
    void setLogoOnBoxLabels(bool on);
    void updateRoleLabel(Copy role, const std::string& term);
    void setRedElement(TagsmithElement element, bool red);
    bool samsungFormatLimitApplies() const;
    std::string roleLabelOverride(Copy role) const;

    // --- Drives, volumes and sync import --------------------------------------
    void addDrive(Copy copy);
    void addDrive(const TagsmithMountedVolume& volume, Copy copy);
    void removeDrive(const Uuid& id);
    void moveDrive(const Uuid& id, int offset);
    bool canMove(const Uuid& id, int offset) const;
    void updateDriveName(const Uuid& id, const std::string& name);
    void updateDriveCopy(const Uuid& id, Copy copy);
    void updateDriveAudio(const Uuid& id, AudioState audio);
    void updateDriveCodec(const Uuid& id, const std::optional<std::string>& codec);
    std::optional<Drive> drive(const Uuid& id) const;
    std::vector<TagsmithRenderedLabel> renderedDriveLabels(const Uuid& id) const;
    bool isDriveSelected(const Uuid& id) const;
    void setDriveSelected(const Uuid& id, bool selected);
    std::optional<TagsmithMountedVolume> mountInfo(const Uuid& id) const;
    void refreshMountedVolumes(bool logResult);
    /// One tick of the volume poll: re-reads the volumes and links them,
    /// without a log line or a new render.
    void pollMountedVolumes();
    void importCompletedSyncJob(const TagsmithSyncImportJob& job);
    void refreshProjectBinding();
    /// The drive name for a destination on no mounted volume: the folder
    /// right under "/Volumes" or under a mount root, else `basename`.
    static std::string fallbackDriveName(const std::string& path, const std::string& basename,
                                         const VolumePaths& roots);

    // --- Export and set files -------------------------------------------------
    std::optional<std::filesystem::path> chooseExportDirectory(const std::string& prompt);
    /// @throws whatever the backend, the layout engine or the disk throws.
    TagsmithExportResult exportDeliverableSet(const std::filesystem::path& directory);
    void exportPreviewSet();
    void exportSingleDriveLabel(const Uuid& id);
    void saveSetSpec();
    void loadSetSpec();

    // --- Printing -------------------------------------------------------------
    void refreshPrinters(bool logResult);
    /// Starts printing the selected labels and returns at once; refused with
    /// a log line while another print runs.
    void printToUSB(const TagsmithUSBDevice& device);
    void exportPrintStreams();
    bool isPrinting() const noexcept { return m_printing; }
    /// The label being sent (1-based; 0 before the first) and the streams
    /// of the running print.
    std::int64_t printingLabelIndex() const noexcept { return m_printIndex; }
    std::int64_t printingLabelTotal() const noexcept { return m_printTotal; }
    /// Asks the running print to stop before its next label or status read.
    void cancelPrint();
    /// Whether the printer must have two-colour media for `labels`: only QL
    /// streams carry a red plane; P-touch encoders drop it.
    static bool requiresRed(const std::vector<TagsmithRenderedLabel>& labels);

    // --- Settings registration --------------------------------------------------
    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);

Q_SIGNALS:
    void settingsChanged();
    void mountedVolumesChanged();
    void driveMountsChanged();
    void renderedLabelsChanged();
    void exportSummaryChanged();
    void discoveredPrintersChanged();
    void focusChanged();
    void previewModeChanged();
    void selectionChanged();
    void printCopiesChanged();
    void printStateChanged();

private:
    void setSettings(const TagsmithSettings& settings);
    void setMountedVolumes(std::vector<TagsmithMountedVolume> volumes);
    void setDriveMounts(std::map<Uuid, TagsmithMountedVolume, UuidLess> mounts);
    void setRenderedLabels(std::vector<TagsmithRenderedLabel> labels);
    void setExportSummary(std::optional<std::string> summary);
    void setDeselected(std::set<std::string> deselected);
    void updateSet(const std::function<void(TagsmithSet&)>& edit);
    void updateDrive(const Uuid& id, const std::function<void(Drive&)>& body);
    void seedDrive(const std::string& name, const std::string& volumeName, Copy copy,
                   bool copyUnassigned, const std::optional<TagsmithMountedVolume>& mount);
    std::string defaultDriveName(Copy copy) const;
    std::optional<TagsmithMountedVolume> matchedVolume(const Drive& drive) const;
    std::pair<std::string, std::optional<TagsmithMountedVolume>>
    resolvedImportDrive(const TagsmithSyncImportJob::Destination& destination) const;
    void applyVolumeAutofill();
    void startMountPolling();
    void warnAboutMissingFonts();
    void report(LogSeverity severity, const std::string& message);
    void reportSummary(LogSeverity severity, const std::string& message);
    void finishPrint(std::uint64_t generation, const TagsmithPrintOutcome& outcome,
                     const std::string& model);

    SettingsStore& m_store;
    DialogService& m_dialogs;
    Dependencies m_deps;
    TagsmithUSB m_usb;
    VolumePaths m_roots;
    TagsmithSettings m_settings;
    std::vector<TagsmithMountedVolume> m_mountedVolumes;
    std::map<Uuid, TagsmithMountedVolume, UuidLess> m_driveMounts;
    std::vector<TagsmithRenderedLabel> m_renderedLabels;
    std::optional<std::string> m_exportSummary;
    LogBuffer m_log;
    QTimer* m_refreshTimer = nullptr;
    std::vector<TagsmithUSBDevice> m_discoveredPrinters;
    std::optional<std::string> m_focusedLabelID;
    TagsmithPreviewMode m_previewMode = TagsmithPreviewMode::screen;
    std::set<std::string> m_deselected;
    int m_printCopies = 1;
    bool m_printing = false;
    std::int64_t m_printIndex = 0;
    std::int64_t m_printTotal = 0;
    std::uint64_t m_printGeneration = 0;
    // Last, so that a running print is stopped and joined before anything
    // it posts back to goes.
    std::jthread m_printWorker;
};

} // namespace reelkit
