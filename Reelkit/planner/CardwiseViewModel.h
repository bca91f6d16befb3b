#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>

#include "planner/CardwiseFormat.h"
#include "planner/CardwiseImportViewModel.h"
#include "planner/core/CardwiseCalculator.h"
#include "planner/core/CardwiseProjectStore.h"
#include "planner/core/CardwiseRateTable.h"
#include "planner/core/CardwiseReport.h"
#include "planner/core/CardwiseSettings.h"
#include "platform/OutsideText.h"
#include "platform/WorkerThreads.h"
#include "project/ProjectSettings.h"

namespace tarsil {
struct ProjectState;
}

namespace reelkit {

class DialogService;
class SettingsStore;
struct CardwiseImportRead;

/// The media names the camera's media rules allow for a set-up: the media of
/// every rule for the camera and codec that the given limits do not rule out
/// (a limit not given rules nothing out; frame and data rates may exceed a
/// rule's maximum by 0.001), each name once, in rule order. Nothing when no
/// rule names the camera and codec.
std::optional<std::vector<std::string>> cardwiseAllowedMedia(const CardwiseRateTable& table, std::string_view camera,
                                                             std::string_view codec,
                                                             const std::optional<std::string>& imagerModeID = {},
                                                             const std::optional<std::string>& raster = {},
                                                             std::optional<double> fps = {},
                                                             std::optional<double> mbps = {});

/// The data-rate planner page's one model: the planner's inputs (stored under
/// "Reelkit.module.cardwise" on every change), the rate table, the saved
/// shows, the status line, and the plan and checks computed from them. Main
/// thread only; the built-in rate table is read and decoded on a worker the
/// model owns and joins when it goes.
class CardwiseViewModel : public QObject {
    Q_OBJECT

public:
    /// One line of the Checks list.
    struct Check {
        enum class Severity { problem, note };

        std::string id;
        Severity severity = Severity::problem;
        std::string text;

        friend bool operator==(const Check&, const Check&) = default;
    };

    using ProjectSettingsProvider = std::function<std::optional<ProjectSettings>()>;

    /// What the model reaches outside itself; empty members mean the real thing.
    struct Services {
        /// Where "CardwiseRates.json" is; nothing when it is not installed.
        /// Runs on the loading worker, which asks it to give up when the
        /// model goes. Empty: cardwiseRatesResource().
        std::function<std::optional<std::filesystem::path>(std::stop_token)> locateRates;
        /// How numbers are written in the check sentences.
        CardwiseNumberStyle numberStyle;
        /// File panels and prompts; without them the commands that ask do
        /// nothing. No member initialiser: `Services{}` makes it null.
        DialogService* dialogs;
        /// The time saved shows are stamped with. Empty: the system clock.
        std::function<std::chrono::sys_seconds()> clock;
        /// Runs a listing of the Projects library off the main thread (it
        /// posts its result back). Empty: a thread of its own.
        std::function<void(std::function<void()>)> launch;
    };

    /// The largest camera-list file read for an import; larger ones are refused.
    static constexpr std::uint64_t importFileLimit = 64'000'000;
    /// The largest show project file the user opens or saves: a quarter of
    /// the library's. A file opened from elsewhere may be compact JSON,
    /// which the library keeps pretty-printed at up to four times its size,
    /// and it is read whole on the window's thread: one that could never be
    /// kept is refused by its size before a byte of it is read.
    std::uint64_t showFileLimit() const noexcept {
        return (m_projectStore ? m_projectStore->fileLimit() : CardwiseProjectStore::defaultFileLimit) / 4;
    }

    /// Reads the stored settings (writing nothing), starts listing the
    /// saved shows off the main thread (the list and the messages of
    /// skipped files arrive from the event loop),
    /// registers with `store`, and upgrades the stored rate keys against
    /// `table`; without one, loadTable() reads the built-in table.
    CardwiseViewModel(SettingsStore& store, std::shared_ptr<const CardwiseRateTable> table,
                      std::optional<CardwiseProjectStore> projectStore, ProjectSettingsProvider projectSettings,
                      Services services = {}, QObject* parent = nullptr);
    /// Stops and joins the table load; what it would still hand back is dropped.
    ~CardwiseViewModel() override;

    // State.
    const CardwiseSettings& settings() const noexcept { return m_settings; }
    /// Stores the record when it differs from the current one.
    void setSettings(const CardwiseSettings& settings);
    const std::shared_ptr<const CardwiseRateTable>& table() const noexcept { return m_table; }
    /// Reads the built-in rate table on a worker, once, when the model was
    /// made without a table: the planner's page asks for it when it is first
    /// opened, so a launch does not read and decode a table nobody looks at.
    /// The table (and the keys it upgrades) or the load error arrive from the
    /// event loop.
    void loadTable();
    void setTable(std::shared_ptr<const CardwiseRateTable> table);
    const std::optional<std::string>& loadError() const noexcept { return m_loadError; }
    void setLoadError(std::optional<std::string> error);
    const std::optional<std::string>& statusMessage() const noexcept { return m_statusMessage; }
    void setStatusMessage(std::optional<std::string> message);
    const std::vector<CardwiseProjectStore::Listed>& projects() const noexcept { return m_projects; }
    void setProjects(std::vector<CardwiseProjectStore::Listed> projects);
    const std::optional<CardwiseProjectStore>& projectStore() const noexcept { return m_projectStore; }
    const ProjectSettingsProvider& projectSettingsProvider() const noexcept { return m_projectSettings; }
    /// The panels and prompts the page asks through too; null without them.
    DialogService* dialogs() const noexcept { return m_services.dialogs; }

    /// The plan of the current settings; nothing while the table is absent.
    /// Kept until the settings or the table change.
    const std::optional<CardwiseResult>& result() const;
    /// Every problem of the plan, then every note, row by row. Kept like result().
    const std::vector<Check>& checks() const;
    /// The checks of `result` (rows paired with the settings' rows by
    /// position) against the current settings and table.
    std::vector<Check> checks(const CardwiseResult& result) const;

    // Camera rows, found by id; an unknown id changes nothing.
    void setCamera(const Uuid& row, const std::string& camera);
    void setFormat(const Uuid& row, const CardwiseRecordingFormat& format);
    void setCodec(const Uuid& row, const std::string& codec);
    void setQuality(const Uuid& row, const std::string& quality);
    void setFPSOverride(const Uuid& row, std::optional<double> fps);
    void setLabel(const Uuid& row, std::string_view label);
    void setName(const Uuid& row, std::string_view name);
    void setQuantity(const Uuid& row, std::int64_t quantity);
    void setSpares(const Uuid& row, std::int64_t spares);
    void setRollPercent(const Uuid& row, double percent);
    void setCardA(const Uuid& row, const std::optional<std::string>& card);
    void setCardB(const Uuid& row, const std::optional<std::string>& card);
    void setSlotMode(const Uuid& row, CardwiseSlotMode mode);
    void duplicate(const Uuid& row);
    void remove(const Uuid& row);
    void setViewMode(CardwiseViewMode mode);
    void setCameraNaming(CardwiseCameraNaming naming);

    /// A card's model up to its first " ("; the id itself for a card the
    /// table does not know.
    std::string cardModel(std::string_view id) const;
    /// How the checks name a row: its camera's name and letter, its letters,
    /// or its camera count, with the camera's display name.
    std::string displayName(const CardwiseEntry& entry) const;

    // Project parameters and shows. Non-finite numbers and positions outside
    // the list change nothing; other numbers are clamped.
    void setProjectFPS(double fps);
    void setHeadroomPercent(double percent);
    void setOffloadMBPerSecond(double mbps);
    void setVerifyPass(bool on);
    void renameShow(std::int64_t index, const std::string& name);
    void setShowTRT(std::int64_t index, double minutes);
    /// Keeps the last show.
    void removeShow(std::int64_t index);
    void addShow();
    /// Cameras of all rows, a row counting at least one.
    std::int64_t cameraCount() const;

    // Adding cameras. Nothing happens while the rate table is absent, except
    // that an import says so.
    /// A copy of the last row, or the table's default camera on an empty list.
    void addCamera();
    /// A row for the frame-line tool's set-up as its autosave holds it.
    void addFromCadrio();
    /// A row for `state`'s set-up; null: the tool has saved no state.
    void addFromCadrio(const tarsil::ProjectState* state);
    /// Asks for a camera list and opens it.
    void chooseImportFile();
    /// Reads a camera list (XLSX by content or extension, else CSV text) on
    /// a worker the model owns, and offers it for import from the event
    /// loop, or says in the status line why not. A read already going is
    /// stopped for it.
    void openImport(const std::filesystem::path& file);
    /// A camera list being read for an import: its file's name and how much
    /// of the read is done, 0 to 1.
    struct ImportReading {
        std::string fileName;
        double fraction = 0;
        friend bool operator==(const ImportReading&, const ImportReading&) = default;
    };
    /// The read in progress; nothing when none is.
    const std::optional<ImportReading>& importReading() const noexcept { return m_importReading; }
    /// Stops the read in progress: nothing is offered, and the status says so.
    void stopImportReading();
    /// The import in progress, shown as the import sheet; null when none.
    const std::shared_ptr<CardwiseImportViewModel>& importRequest() const noexcept { return m_importRequest; }
    /// Drops the import in progress; nothing is applied.
    void cancelImport();
    /// Merges a finished import into the camera rows and remembers its choices.
    void applyImport(const CardwiseImportViewModel::Result& result);

    // Saved shows: the Projects library and ".cardwise" files. Every outcome
    // is a sentence in the status line; prompts go through the dialogs.
    using Time = CardwiseSavedProject::Time;
    /// The time saved shows are stamped with: the injected clock's, else the system's.
    Time now() const;
    /// The listed show the inputs came from; null when none is.
    const CardwiseSavedProject* currentProject() const;
    bool hasUnsavedChanges() const;
    /// Job number and job name of the project module, else "Untitled show".
    std::string suggestedProjectName() const;
    /// Whether a listed show other than `excluding` has the name, trimmed,
    /// in any letter case.
    bool projectNameTaken(std::string_view name, const std::optional<Uuid>& excluding) const;
    /// Without a name, over the current show; else as a new show that
    /// becomes current. True when the library file was written.
    bool saveProject(const std::optional<std::string>& name, Time now);
    /// Renames the current show's stored record; the inputs stay unsaved.
    bool renameProject(std::string_view name, Time now);
    void openProject(const Uuid& id);
    void deleteCurrentProject();
    /// The inputs as a show file. @throws JsonRecordError when a figure cannot be written.
    std::string projectFileData(Time now) const;
    /// Loads a show file over its listed show, or adds it to the library
    /// under a free name. @throws JsonRecordError, FileError.
    void openProjectFile(std::string_view data, const std::string& fileName, Time now);
    /// Asks what to do with unsaved changes; true when the caller may go on.
    bool resolveUnsavedChanges();
    void menuNewProject();
    bool menuSaveProjectAs();
    void menuRenameProject();
    void menuDuplicateProject();
    void menuDeleteProject();
    void menuSaveProjectToFile();
    void menuOpenProjectFile();
    /// Writes an export where the user chooses; `kind` names it in the status.
    void save(std::string_view data, const std::string& name, const std::string& kind);

    // The report of the current plan.
    /// Nothing while the rate table is absent.
    std::optional<CardwiseReport> makeReport(std::chrono::system_clock::time_point now) const;
    /// Saves the report's CSV text, suggested as "<file stem>.csv".
    void exportCSV();
    /// Saves the report's PDF pages, suggested as "<file stem>.pdf".
    void exportPDF();

Q_SIGNALS:
    void settingsChanged();
    void tableChanged();
    void loadErrorChanged();
    void statusMessageChanged();
    void projectsChanged();
    void importRequestChanged();
    void importReadingChanged();
    /// The inputs of a show outside the library were saved to a file, so
    /// they no longer count as unsaved.
    void savedToFile();

private:
    void update(const Uuid& row, const std::function<void(CardwiseEntry&)>& change);
    void reconcileCards(CardwiseEntry& entry, double projectFPS) const;
    std::optional<CardwiseCardPlan> defaultPlan(const CardwiseRateKey& key, double fps) const;
    std::vector<std::string> nextLabels(std::int64_t count) const;
    void upgradeKeysWithoutMode();
    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);
    void loadBundledTable();
    void finishLoad(std::shared_ptr<const CardwiseRateTable> table, std::optional<std::string> error);
    void invalidate();
    void appendRow(CardwiseEntry entry);
    void setImportRequest(std::shared_ptr<CardwiseImportViewModel> request);
    /// Reads `file` on the import worker; `encoding`: the one the user
    /// chose for a large file whose readings were shown as previews, and
    /// `choices` what they chose in that preview.
    void startImportRead(const std::filesystem::path& file, std::optional<OutsideText::Encoding> encoding,
                         std::optional<CardwiseImportChoices> choices);
    void finishImportRead(std::uint64_t generation, std::shared_ptr<CardwiseImportRead> read);
    void setImportReading(std::optional<ImportReading> reading);
    void endImportWorker();
    /// Lists the library again off the main thread; the newest listing
    /// asked for replaces `projects` when it arrives. `showMessages`: the
    /// messages of skipped files become the status unless one is set.
    void reloadProjects(bool showMessages = false);
    void projectsListed(std::uint64_t listing, CardwiseProjectStore::LoadResult loaded, bool showMessages);
    /// The list as the library holds it now that `project` was written to
    /// its file (or, without one, its file removed), until the listing
    /// that follows arrives.
    void rememberLibraryChange(const std::filesystem::path& file, const CardwiseSavedProject* project);
    bool writeProject(const CardwiseSavedProject& project);
    void loadProject(const CardwiseSavedProject& project);
    CardwiseSavedProject recordOfInputs(const Uuid& id, std::string name, Time createdAt, Time now) const;
    std::optional<std::string> askProjectName(const std::string& message, std::string informative,
                                              const std::string& action, std::string value,
                                              const std::optional<Uuid>& excluding);

    QPointer<SettingsStore> m_store;
    Services m_services;
    std::optional<CardwiseProjectStore> m_projectStore;
    ProjectSettingsProvider m_projectSettings;

    CardwiseSettings m_settings;
    std::shared_ptr<const CardwiseRateTable> m_table;
    bool m_tableAsked = false;
    std::optional<std::string> m_loadError;
    std::optional<std::string> m_statusMessage;
    std::vector<CardwiseProjectStore::Listed> m_projects;
    /// Lets a listing post to the model only while it exists.
    struct ListingGuard {
        std::mutex mutex;
        CardwiseViewModel* owner = nullptr;
    };
    std::shared_ptr<ListingGuard> m_listingGuard;
    /// The number of the newest listing asked for; older ones are dropped.
    std::uint64_t m_listing = 0;
    std::shared_ptr<CardwiseImportViewModel> m_importRequest;
    std::optional<ImportReading> m_importReading;
    /// The number of the newest import read; what older ones post is dropped.
    std::uint64_t m_importGeneration = 0;
    /// The inputs last saved to a file while no listed show was current.
    std::optional<CardwiseSavedProject> m_savedToFile;

    mutable std::optional<std::optional<CardwiseResult>> m_result;
    mutable std::optional<std::vector<Check>> m_checks;

    /// The project folder's listings.
    WorkerThreads m_listingThreads;
    // Last members: their joins run first when the model goes.
    std::jthread m_stoppedImporter;
    std::jthread m_importer;
    std::jthread m_loader;
};

/// Where the built-in rate table is installed: "resources/CardwiseRates.json"
/// beside the executable; nothing when the file is not there.
std::optional<std::filesystem::path> cardwiseRatesResource();

/// The makers the table has rates for, each once, in camera-menu order; a
/// camera the catalogue does not know stands for itself by its name.
std::vector<std::string> cardwiseMakerNames(const CardwiseRateTable& table);

} // namespace reelkit
