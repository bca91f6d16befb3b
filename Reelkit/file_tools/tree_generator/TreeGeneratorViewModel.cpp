/*
 * Holds the folder rows and carries out the page's actions: editing rows, adding detected drives,
 * writing an index file and saving the log. An edit copies the settings, changes the copy and
 * passes it to setSettings, which stores and signals it if it differs. Generation runs on
 * m_worker, which works on copies of its input and reports through the log's queue and a queued
 * call to this object's thread. m_isWorking keeps a second run from starting until that call has
 * arrived.
 */
#include "file_tools/tree_generator/TreeGeneratorViewModel.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include <QDir>
#include <QMetaObject>

#include "core/AutoReferenceScanner.h"
#include "core/ByteSize.h"
#include "core/MasterConfig.h"
#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "file_tools/tree_generator/TreeGeneratorEngine.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/JsonRecord.h"
#include "platform/QtText.h"
#include "platform/VolumePaths.h"

namespace reelkit {

namespace fs = std::filesystem;

namespace {

// Asked for afresh on each call, unlike the default rows, which keep the first answer.
std::string treeHomePath() { return QDir::homePath().toStdString(); }

/// Local time of now in a strftime pattern, for file names.
std::string treeLocalStamp(const char* pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    // The result must fit the buffer with its terminator; the two patterns used in this code need
    // 23 and 16 bytes.
    std::strftime(buffer, sizeof buffer, pattern, &local);
    return buffer;
}

/// The last component of a row's path, trailing separators ignored.
std::string treeFolderName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // With its slash left on, "/data/films/" would have an empty filename; trimmed, it gives
    // "films". A lone "/" is kept and gives an empty name.
    return fs::path(path).filename().string();
}

} // namespace

// Starts from the stored settings, or from the defaults when nothing could be loaded. m_log takes
// its scheduler from m_services, so m_services must be declared before it: members are initialised
// in the order of declaration, not in the order of this list.
TreeGeneratorViewModel::TreeGeneratorViewModel(SettingsStore& store, DialogService& dialogs, Services services,
                                               QObject* parent)
    : QObject(parent),
      m_store(&store),
      m_dialogs(dialogs),
      m_services(std::move(services)),
      m_settings(store.load<TreeGeneratorSettings>(ModuleID::treeGenerator)
                     .value_or(TreeGeneratorSettings::defaults())),
      m_log(m_services.logScheduler) {
    // Functions supplied by the caller are kept; just the empty ones are filled in, so later code
    // can call both without checking.
    if (!m_services.mountedVolumes)
        m_services.mountedVolumes = [] { return AutoReferenceScanner::mountedVolumes(); };
    if (!m_services.generate) {
        m_services.generate = [](const fs::path& root, const fs::path& output,
                                 const TreeGeneratorEngine::Options& options, std::stop_token stop) {
            return TreeGeneratorEngine::generate(root, output, options, stop);
        };
    }
    // The callbacks hold a guarded pointer. One that is called after this object is gone gives no
    // snapshot, or refuses the data, instead of using a destroyed object.
    QPointer<TreeGeneratorViewModel> self(this);
    store.registerModule(
        ModuleID::treeGenerator,
        [self]() -> std::optional<std::string> { return self ? self->snapshotData() : std::nullopt; },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<TreeGeneratorSettings>());
    m_log.append(LogSeverity::info, QStringLiteral("Tree Generator Tool Started. Select a directory to generate a "
                                                   "text-based tree inventory of your files."));
}

// Destroying m_worker requests a stop and joins, so this waits for a run in progress to end. The
// worker writes to m_log through a plain pointer, so m_log must be declared before m_worker to be
// destroyed after it.
TreeGeneratorViewModel::~TreeGeneratorViewModel() = default;

// Every change to the settings after construction comes through here. An equal value returns
// without storing or signalling, which also ends the echo if a control reports back the value the
// page has just given it. The new value is in place before the signal, because the page reads it
// from the model.
void TreeGeneratorViewModel::setSettings(const TreeGeneratorSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    if (m_store) m_store->persist(m_settings, ModuleID::treeGenerator);
    Q_EMIT settingsChanged();
}

void TreeGeneratorViewModel::setWorking(bool working) {
    if (working == m_isWorking) return;
    m_isWorking = working;
    Q_EMIT workingChanged();
}

// An index outside the list gives an empty string. generateTree and listDirectory turn that down
// as not absolute, so it ends as an error line in the log.
std::string TreeGeneratorViewModel::activeDirectory() const {
    const auto index = m_settings.activeDirIndex;
    if (index < 0 || index >= static_cast<std::int64_t>(m_settings.directories.size())) return {};
    return m_settings.directories[static_cast<std::size_t>(index)];
}

void TreeGeneratorViewModel::setDirectory(int index, const std::string& path) {
    if (index < 0 || index >= static_cast<int>(m_settings.directories.size())) return;
    auto settings = m_settings;
    settings.directories[static_cast<std::size_t>(index)] = path;
    setSettings(settings);
}

void TreeGeneratorViewModel::addDirectory() {
    auto settings = m_settings;
    settings.directories.push_back(treeHomePath());
    setSettings(settings);
}

void TreeGeneratorViewModel::setActiveDirectory(int index) {
    if (index < 0 || index >= static_cast<int>(m_settings.directories.size())) return;
    auto settings = m_settings;
    settings.activeDirIndex = index;
    setSettings(settings);
    // Logged even when the row was active already and setSettings had nothing to do.
    m_log.append(LogSeverity::info,
                 qs(fmt::format("Active directory set to Directory {}: {}", index + 1,
                                m_settings.directories[static_cast<std::size_t>(index)])));
}

void TreeGeneratorViewModel::browseDirectory(int index) {
    if (index < 0 || index >= static_cast<int>(m_settings.directories.size())) return;
    FilePanelRequest request;
    request.title = fmt::format("Select Directory {}", index + 1);
    request.startDirectory = m_settings.directories[static_cast<std::size_t>(index)];
    const auto chosen = m_dialogs.chooseFolder(request);
    if (!chosen || chosen->empty()) return;
    // The rows may have changed while the dialog was open, so the check made before it no longer
    // counts.
    if (index >= static_cast<int>(m_settings.directories.size())) return;
    const std::string path = chosen->string();
    setDirectory(index, path);
    // Choosing a folder also makes its row the active one. The copy is taken after setDirectory,
    // or the old path would be written back.
    auto settings = m_settings;
    settings.activeDirIndex = index;
    setSettings(settings);
    m_log.append(LogSeverity::info, qs(fmt::format("Directory {} selected: {}", index + 1, path)));
}

void TreeGeneratorViewModel::removeDirectory(int index) {
    const auto count = static_cast<int>(m_settings.directories.size());
    if (count < 2 || index < 0 || index >= count) return;
    auto settings = m_settings;
    settings.directories.erase(settings.directories.begin() + index);
    const auto remaining = static_cast<std::int64_t>(settings.directories.size());
    // Keeps the same folder active where it can. With four rows and index 2 active, removing row 0
    // moves the index to 1. With index 3 active, removing any row gives 2: the same folder if an
    // earlier row went, the new last one if the active row itself went. If an active row before
    // the last is removed, the index stays and the next folder moves into it.
    if (settings.activeDirIndex < remaining) {
        if (index < settings.activeDirIndex) --settings.activeDirIndex;
    } else {
        settings.activeDirIndex = remaining - 1;
    }
    setSettings(settings);
}

// Leaves a single row with the present home folder, not the four default rows.
void TreeGeneratorViewModel::clearDirectories() {
    auto settings = m_settings;
    settings.directories = {treeHomePath()};
    setSettings(settings);
    settings.activeDirIndex = 0;
    setSettings(settings);
    m_log.append(LogSeverity::info, QStringLiteral("Directories cleared"));
}

// Appends the new paths and makes the first of them active. Rows that all equal defaultDir count
// as untouched and are replaced: two home rows and drives A and B give A, B with index 0, while
// rows X and home with drive A give X, home, A with index 2. An empty list counts as untouched
// too. Without new paths there is no result.
std::optional<TreeGeneratorViewModel::Merged> TreeGeneratorViewModel::mergeDetectedDrives(
    const std::vector<std::string>& existing, const std::vector<std::string>& addedPaths,
    const std::string& defaultDir) {
    if (addedPaths.empty()) return std::nullopt;
    const bool onlyDefaults =
        std::all_of(existing.begin(), existing.end(), [&](const std::string& row) { return row == defaultDir; });
    Merged merged;
    if (!onlyDefaults) merged.rows = existing;
    const auto base = static_cast<std::int64_t>(merged.rows.size());
    merged.rows.insert(merged.rows.end(), addedPaths.begin(), addedPaths.end());
    merged.activeIndex = std::min(static_cast<std::int64_t>(merged.rows.size()) - 1, base);
    return merged;
}

void TreeGeneratorViewModel::autoDetectDrives() {
    const auto filters = m_store ? AutoReferenceScanner::Filters::from(m_store->master())
                                 : AutoReferenceScanner::Filters{true, true, {}};
    // The root is resolved only when the filter wants the startup volume left out; otherwise
    // startup stays empty.
    std::optional<fs::path> startup;
    if (filters.skipStartupVolume) startup = AutoReferenceScanner::resolveLinks("/");
    const auto found = AutoReferenceScanner::filterExternalVolumes(m_services.mountedVolumes(),
                                                                   m_settings.directories, filters, startup);
    // Logged before the result is looked at, so the reasons for skipping also appear when no drive
    // is left.
    for (const auto& note : found.skipNotes) m_log.append(LogSeverity::debug, qs(note));
    std::vector<std::string> added;
    for (const auto& volume : found.volumes) added.push_back(volume.string());
    const auto merged = mergeDetectedDrives(m_settings.directories, added, treeHomePath());
    if (!merged) {
        m_log.append(LogSeverity::warning, qs(fmt::format("Auto Detect Drives: no external drives found under {}.",
                                                          VolumePaths::current().describe())));
        return;
    }
    auto settings = m_settings;
    settings.directories = merged->rows;
    setSettings(settings);
    settings.activeDirIndex = merged->activeIndex;
    setSettings(settings);
    m_log.append(LogSeverity::success,
                 qs(fmt::format("Auto Detect Drives: added {} drive(s) from {}.", added.size(),
                                    VolumePaths::current().describe())));
}

// Checks the active row and prepares the file name on the calling thread, then starts the worker
// and returns without waiting for it. The outcome arrives later as log lines.
void TreeGeneratorViewModel::generateTree() {
    if (m_isWorking) return;
    const std::string path = activeDirectory();
    // A relative or empty row would resolve against the working folder and
    // leave an index file there: only an absolute path names a folder.
    std::error_code error;
    // With an error code, exists does not throw; a path that cannot be examined is reported as
    // missing.
    if (!fs::path(path).is_absolute() || !fs::exists(path, error)) {
        m_log.append(LogSeverity::error, qs("Error: Directory doesn't exist: " + path));
        return;
    }
    std::string name = treeFolderName(path);
    // Only spaces are replaced: "/data/My Films" gives a name that starts with
    // "INDEX_OF_My_Films_", followed by the time stamp.
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string fileName = "INDEX_OF_" + name + "_" + treeLocalStamp("%Y_%m_%d_at_%H_%M_%S") + ".txt";
    const fs::path root = path;
    const fs::path output = root / fileName;
    m_log.append(LogSeverity::info, qs("Generating directory tree for: " + path));
    m_log.append(LogSeverity::info, qs("Output file will be saved as: " + fileName));
    // Set on this object's thread, as is the reset at the end of the run, so m_isWorking needs no
    // lock.
    setWorking(true);

    TreeGeneratorEngine::Options options;
    options.skipHidden = m_settings.skipHidden;
    // The index is written into the very folder it lists, so it would otherwise show up in its own
    // listing.
    options.excludedName = fileName;
    QPointer<TreeGeneratorViewModel> self(this);
    LogBuffer* log = &m_log;
    // Assigning to m_worker joins the previous thread. That one has already queued its
    // setWorking(false), its last step, or m_isWorking would have stopped this call, so the wait
    // is short.
    m_worker = std::jthread([self, log, generate = m_services.generate, root, output,
                             options](std::stop_token stop) {
        try {
            const auto size = generate(root, output, options, stop);
            log->enqueue(qs("Tree generation complete: " + output.string()), LogSeverity::success);
            log->enqueue(qs("Root size: " + ByteSize::format(size)), LogSeverity::info);
        } catch (const TreeGeneratorError& failure) {
            // A cancelled run is logged as a warning and names the file, because the partial
            // output stays on disk.
            if (failure.kind() == TreeGeneratorError::Kind::cancelled) {
                log->enqueue(qs("Tree generation cancelled. The partial output file was left in place and ends "
                                "with \"[CANCELLED \u2014 TREE INCOMPLETE]\": " +
                                output.string()),
                             LogSeverity::warning);
            } else {
                log->enqueue(qs(std::string("Error generating tree: ") + failure.what()), LogSeverity::error);
            }
        } catch (const std::exception& failure) {
            // An exception that left the thread function would end the program, so other failures
            // become a log line too.
            log->enqueue(qs(std::string("Error generating tree: ") + failure.what()), LogSeverity::error);
        }
        // Placed after the handlers so that success, cancellation and failure alike end the
        // working state. The call is queued because setWorking emits a signal that updates
        // widgets, which must happen on this object's thread.
        QMetaObject::invokeMethod(
            self, [self] { if (self) self->setWorking(false); }, Qt::QueuedConnection);
    });
}

void TreeGeneratorViewModel::cancelTreeGeneration() {
    if (!m_isWorking || !m_worker.joinable()) return;
    m_log.append(LogSeverity::warning, QStringLiteral("Tree generation: cancel requested\u2026"));
    // Only a request: the state stays working until the worker has noticed it, logged its outcome
    // and queued the reset.
    m_worker.request_stop();
}

// Reads one level on the calling thread, so the lines are in the log when it returns.
void TreeGeneratorViewModel::listDirectory() {
    const std::string path = activeDirectory();
    m_log.append(LogSeverity::info,
                 qs(fmt::format("Contents of Directory {}: {}", m_settings.activeDirIndex + 1, path)));
    // A relative row is never read against the working folder.
    const auto lines = fs::path(path).is_absolute()
                           ? TreeGeneratorEngine::shallowList(path, m_settings.skipHidden)
                           : std::vector<std::string>{TreeGeneratorEngine::listingErrorLine(path)};
    for (const auto& line : lines) m_log.append(LogSeverity::info, qs(line));
}

// Writes each entry as "[time] message", with newlines between entries and one at the end; an
// empty log gives a single newline.
std::string TreeGeneratorViewModel::statusLogText(const LogBuffer& log) {
    std::string text;
    bool first = true;
    for (const auto& line : log.lines()) {
        if (!first) text += '\n';
        first = false;
        text += ("[" + line.timeText() + "] " + line.message).toStdString();
    }
    text += '\n';
    return text;
}

void TreeGeneratorViewModel::saveLog() {
    FilePanelRequest request;
    request.title = "Save Status Log";
    request.fileTypes = {"txt"};
    request.suggestedName = "directory_log_" + treeLocalStamp("%Y%m%d_%H%M%S") + ".txt";
    request.startDirectory = activeDirectory();
    const auto chosen = m_dialogs.chooseFileToSave(request);
    if (!chosen || chosen->empty()) return;
    try {
        writeChosenFileAtomically(*chosen, statusLogText(m_log));
        // Added after the text was taken, so the saved file does not hold this line.
        m_log.append(LogSeverity::success, qs("Log saved to: " + chosen->string()));
    } catch (const std::exception& failure) {
        m_log.append(LogSeverity::error, qs(std::string("Error saving log: ") + failure.what()));
    }
}

// A failure while writing the settings as text is reported as no snapshot; the exception does not
// reach the caller.
std::optional<std::string> TreeGeneratorViewModel::snapshotData() const {
    try {
        return dumpSorted(m_settings.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Data that cannot be decoded leaves the settings as they were. Decoded settings go through
// setSettings and are stored and shown like an edit made on the page; if they equal the present
// ones, the result is still true.
bool TreeGeneratorViewModel::applyData(std::string_view data) {
    const auto settings = decodeRecord<TreeGeneratorSettings>(data);
    if (!settings) return false;
    setSettings(*settings);
    m_log.append(LogSeverity::success, QStringLiteral("Settings applied successfully."));
    return true;
}

} // namespace reelkit
