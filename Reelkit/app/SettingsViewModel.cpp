/*
 * Backs the settings page: it edits the master configuration held by the settings store, exports
 * and imports the modules' settings, and turns what the store reports into log lines and alerts.
 * The constructor registers the page's own record with the store, logs what the store found
 * earlier and then listens for later findings. Edits take a copy of the master record, change one
 * field and hand the whole record back. Exports and imports let the store do the work, and this
 * class asks for the file and words the outcome for the log.
 */
#include "app/SettingsViewModel.h"

#include <algorithm>

#include <QPointer>

#include "core/AppInfo.h"
#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/QtText.h"

namespace reelkit {
namespace {

// Log lines name a file by its last component, so "/a/b.json" reads "b.json".
QString fileName(const std::filesystem::path& path) { return qs(path.filename().string()); }

} // namespace

SettingsViewModel::SettingsViewModel(SettingsStore& store, DialogService& dialogs,
                                     std::shared_ptr<LogScheduler> logScheduler, QObject* parent)
    : QObject(parent), m_store(store), m_dialogs(dialogs), m_log(std::move(logScheduler)) {
    // The store keeps these callbacks and can outlive the page: AppModel declares the store first,
    // so it is destroyed after it. Once the page is gone, the guarded pointer makes a snapshot
    // come back empty and an apply come back false.
    QPointer<SettingsViewModel> self(this);
    m_store.registerModule(
        ModuleID::settings,
        [self]() -> std::optional<std::string> {
            return self ? self->snapshotData() : std::nullopt;
        },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<MasterConfig>());

    m_log.append(LogSeverity::info, QStringLiteral("Tunewell module ready."));
    // One line or the other, not both: with an unreadable settings file, the promise that every
    // change is restored at the next launch would be untrue.
    if (const auto& unreadable = m_store.unreadableFile())
        m_log.append(LogSeverity::error, qs(*unreadable));
    else
        m_log.append(LogSeverity::info, QStringLiteral("State auto-persists to %1 \u2014 every "
                                                       "change is restored at next launch.")
                                            .arg(m_store.fileForDisplay()));
    if (const auto& linked = m_store.linkedFile()) m_log.append(LogSeverity::warning, qs(*linked));
    if (auto source = m_store.migratedFromLegacyAtLaunch()) {
        // Two places can have supplied the old configuration. The home library file is tested by
        // name, and any other source is reported with the application support path.
        if (*source == SettingsStore::MigrationSource::homeLibraryFile)
            m_log.append(LogSeverity::success,
                         QStringLiteral("Migrated master config from ") +
                             SettingsStore::pathForDisplay(m_store.legacyHomeConfigPath()) +
                             QStringLiteral(" (from a second-generation Reelkit installation)."));
        else
            m_log.append(LogSeverity::success,
                         QStringLiteral("Migrated master config from ") +
                             SettingsStore::pathForDisplay(m_store.legacyAppSupportConfigPath()) +
                             QStringLiteral(" (from a previous build of Reelkit)."));
    }
    // Settings of a newer version found before this page existed, then
    // those that modules built after it find.
    for (const auto& note : m_store.unknownMemberNotes()) m_log.append(LogSeverity::warning, qs(note));
    connect(&m_store, &SettingsStore::unknownMembersFound, this,
            [this](const std::string& note) { m_log.append(LogSeverity::warning, qs(note)); });
    // Records found unreadable before this page existed, then those that
    // modules built after it find.
    for (const auto& record : m_store.unreadableRecords())
        m_log.append(LogSeverity::warning, qs(record.warning));
    connect(&m_store, &SettingsStore::recordFoundUnreadable, this,
            [this](const SettingsStore::UnreadableRecord& record) {
                m_log.append(LogSeverity::warning, qs(record.warning));
            });
    // A failure from before this page was connected has already sent its signal, so it is picked
    // up here. Later ones arrive through the connection below and take the same route.
    if (const auto& failure = m_store.saveFailure()) reportSaveFailure(*failure);
    connect(&m_store, &SettingsStore::saveFailed, this,
            [this](const std::string& message) { reportSaveFailure(message); });
    // A recovery gets a log line but no alert, as there is nothing for the user to act on.
    connect(&m_store, &SettingsStore::saveRecovered, this, [this] {
        m_log.append(LogSeverity::success, QStringLiteral("Settings are saved again."));
    });
    for (const auto& entry : m_store.housekeepingEntriesLeftInPlace())
        m_log.append(LogSeverity::warning,
                     QStringLiteral("Housekeeping ledger migration left ") + qs(entry) +
                         QStringLiteral(" in place: it could not be moved."));
}

// The log line is written at once and the alert is queued for the event loop. The message is
// captured by value because the caller's string may be gone by then, and since the queued call
// belongs to this object, Qt drops it if the page is destroyed first.
void SettingsViewModel::reportSaveFailure(const std::string& message) {
    m_log.append(LogSeverity::error, qs(message));
    // After the change that failed has finished: the alert's event loop must
    // not run inside a settings write.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            m_dialogs.showWarning(
                message, "Your settings file was left as it was before the change. Reelkit "
                         "tries again at the next change; free some space or check the "
                         "folder's permissions.");
        },
        Qt::QueuedConnection);
}

std::optional<std::string> SettingsViewModel::snapshotData() const {
    // An exception while the JSON is built becomes an absent value, so it does not travel through
    // the store that asked for the snapshot.
    try {
        return dumpSorted(m_store.master().toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool SettingsViewModel::applyData(std::string_view data) {
    // Decoding is finished before the store is touched. Data that does not decode leaves the
    // master configuration as it was, and the false result tells the store so.
    auto config = decodeRecord<MasterConfig>(data);
    if (!config) return false;
    m_store.setMaster(*config);
    m_log.append(LogSeverity::info, QStringLiteral("Applied imported settings."));
    return true;
}

void SettingsViewModel::browseDefaultSettings() {
    auto chosen = m_dialogs.chooseFileToOpen({"Select Default Settings File", {"json"}, {}});
    // A cancelled dialog and an empty path are treated alike: no change and no log line. The other
    // dialogs of this class follow the same rule.
    if (!chosen || chosen->empty()) return;
    auto master = m_store.master();
    master.defaultSettingsPath = chosen->string();
    m_store.setMaster(master);
    m_log.append(LogSeverity::info, QStringLiteral("Default settings file: ") + fileName(*chosen));
}

void SettingsViewModel::browseWorkingConfig() {
    // A save dialog, because the file need not exist yet. Only its path is stored here; the
    // contents are written later by saveCurrentAsWorking().
    auto chosen = m_dialogs.chooseFileToSave(
        {"Select Working Configuration File", {"json"}, "reelkit_working.json"});
    if (!chosen || chosen->empty()) return;
    auto master = m_store.master();
    master.workingConfigPath = chosen->string();
    m_store.setMaster(master);
    m_log.append(LogSeverity::info,
                 QStringLiteral("Working configuration file: ") + fileName(*chosen));
}

void SettingsViewModel::browseExcludedDirectory() {
    auto chosen = m_dialogs.chooseFolder({"Select Directory to Exclude from Auto Reference", {}, {}});
    if (!chosen || chosen->empty()) return;
    // The record is read after the dialog has closed, so a change made to another field while the
    // dialog was open is not overwritten by an older copy.
    auto master = m_store.master();
    master.autoRefExcludedDir = chosen->string();
    m_store.setMaster(master);
    m_log.append(LogSeverity::info,
                 QStringLiteral("Auto Reference excluded directory: ") + qs(chosen->string()));
}

void SettingsViewModel::clearExcludedDirectory() {
    auto master = m_store.master();
    // The empty path is what records that no folder is excluded; the other fields are handed back
    // as they were.
    master.autoRefExcludedDir.clear();
    m_store.setMaster(master);
    m_log.append(LogSeverity::info, QStringLiteral("Auto Reference excluded directory cleared."));
}

void SettingsViewModel::saveCurrentAsWorking() {
    // The path is copied out of the master record, so it stays valid through the export and the
    // write. It comes from an earlier browseWorkingConfig() or from stored or imported settings,
    // and with none set nothing is written.
    const std::string path = m_store.master().workingConfigPath;
    if (path.empty()) {
        m_log.append(LogSeverity::warning,
                     QStringLiteral("No working configuration file set. Choose one in Working "
                                    "Configuration first."));
        return;
    }
    AtomicWriteResult written;
    try {
        // The whole document is built before the write begins, so an export that throws leaves the
        // existing file alone. Either failure returns before the success line is reached.
        const auto document = m_store.exportUniversalSettings("Working configuration snapshot");
        written = writeChosenFileAtomically(path, document.document);
    } catch (const std::exception& error) {
        m_log.append(LogSeverity::error, QStringLiteral("Save failed: ") + qs(error.what()));
        return;
    }
    m_log.append(LogSeverity::success,
                 QStringLiteral("Saved current state as working configuration: ") +
                     fileName(std::filesystem::path(path)));
    reportHardLinks(path, written);
}

void SettingsViewModel::reportHardLinks(const std::filesystem::path& path,
                                        const AtomicWriteResult& written) {
    // Both writers of settings files end here. An empty note means there is nothing to tell, and
    // no line is added.
    if (const auto note = hardLinkNote(path, written); !note.empty())
        m_log.append(LogSeverity::warning, qs(note));
}

void SettingsViewModel::exportUniversalSettings() {
    auto chosen = m_dialogs.chooseFileToSave(
        {"Export Universal Settings", {"json"}, "reelkit_universal.json"});
    if (!chosen || chosen->empty()) return;
    // Declared outside the try block because the report after it needs the module lists and the
    // write result.
    SettingsStore::UniversalExport document;
    AtomicWriteResult written;
    try {
        document = m_store.exportUniversalSettings("Exported from Reelkit " + AppInfo::version());
        written = writeChosenFileAtomically(*chosen, document.document);
    } catch (const std::exception& error) {
        m_log.append(LogSeverity::error, QStringLiteral("Export failed: ") + qs(error.what()));
        return;
    }
    // The count is what the file holds, so a module whose settings could not
    // be read is never reported as exported.
    m_log.append(document.leftOut.empty() ? LogSeverity::success : LogSeverity::warning,
                 QStringLiteral("Exported %1 module(s) to ").arg(document.exported.size()) +
                     fileName(*chosen));
    for (const ModuleID id : document.leftOut)
        m_log.append(LogSeverity::warning, QStringLiteral("  \u2022 left out ") +
                                               qs(displayName(id)) +
                                               QStringLiteral(" (its settings could not be read)"));
    reportHardLinks(*chosen, written);
}

void SettingsViewModel::importUniversalSettings() {
    // The rest of this method reads the file, passes its text to the store in one call and then
    // only reports. The checks run from the broadest to the narrowest: unreadable file, not a JSON
    // object, refused as a whole, and last the result for each module.
    auto chosen = m_dialogs.chooseFileToOpen({"Import Universal Settings", {"json"}, {}});
    if (!chosen || chosen->empty()) return;
    std::string data;
    try {
        // The read is given a size limit and a phrase for its messages. A file that cannot be read
        // ends here, before the store has seen any of it.
        data = readUserFile(*chosen, {importFileLimit, "a settings file"});
    } catch (const std::exception& error) {
        m_log.append(LogSeverity::error, QStringLiteral("Import failed: ") + qs(error.what()));
        return;
    }
    const auto result = m_store.importUniversalSettings(data);
    const QString name = fileName(*chosen);
    // Shared by the three endings that list skipped keys: two of the refusals and the normal
    // report. At debug level, since a key without a registered module is no error.
    const auto logSkipped = [&] {
        for (const auto& key : result.skipped)
            m_log.append(LogSeverity::debug, QStringLiteral("  \u2022 skipped ") + qs(key) +
                                                 QStringLiteral(" (no module registered)"));
    };
    if (!result.wasObject) {
        // Says what was wrong where it can: a number beyond range, nesting
        // too deep, where the text stops being JSON.
        if (!result.notJson.empty())
            m_log.append(LogSeverity::error, QStringLiteral("Import failed: %1 cannot be read: %2.")
                                                 .arg(name, qs(result.notJson)));
        else
            m_log.append(LogSeverity::error, QStringLiteral("Import failed: ") + name +
                                                 QStringLiteral(" is not a JSON object of settings."));
        return;
    }
    // Only `none` goes on to the summary. Each refusal logs its reason and returns, so the line
    // that counts applied modules never follows a message saying nothing was applied.
    switch (result.refusal) {
    case SettingsStore::ImportRefusal::none:
        break;
    case SettingsStore::ImportRefusal::otherKind:
        m_log.append(LogSeverity::error,
                     QStringLiteral("Import failed: %1 is a \u201c%2\u201d file, not a settings "
                                    "export; nothing was applied.")
                         .arg(name, qs(result.otherFormat)));
        return;
    case SettingsStore::ImportRefusal::noModuleSettings:
        m_log.append(LogSeverity::error,
                     QStringLiteral("Import failed: %1 holds no module's settings, so it is not a "
                                    "settings export; nothing was applied.")
                         .arg(name));
        logSkipped();
        return;
    case SettingsStore::ImportRefusal::unusableSettings:
        m_log.append(LogSeverity::error,
                     QStringLiteral("Import failed: %1 holds settings that cannot be used; "
                                    "nothing was applied.")
                         .arg(name));
        // `failed` and `reasons` are read at the same index, so the store must supply one reason
        // for each failed module.
        for (std::size_t i = 0; i < result.failed.size(); ++i)
            m_log.append(LogSeverity::error, QStringLiteral("  \u2022 failed ") +
                                                 qs(displayName(result.failed[i])) +
                                                 QStringLiteral(": ") + qs(result.reasons[i]));
        logSkipped();
        return;
    }
    // Only a failure lowers the summary to a warning. Five applied, one skipped and none failed is
    // still a success.
    m_log.append(result.failed.empty() ? LogSeverity::success : LogSeverity::warning,
                 QStringLiteral("Imported from %1: applied %2, skipped %3, failed %4")
                     .arg(name)
                     .arg(result.applied.size())
                     .arg(result.skipped.size())
                     .arg(result.failed.size()));
    for (std::size_t i = 0; i < result.applied.size(); ++i) {
        const ModuleID id = result.applied[i];
        // A module can be applied without being altered, when the file held what it already had.
        // Its line then says "(no change)".
        const bool changed =
            std::find(result.changed.begin(), result.changed.end(), id) != result.changed.end();
        QString line = QStringLiteral("  \u2022 applied ") + qs(displayName(id)) +
                       (changed ? QString() : QStringLiteral(" (no change)"));
        // A number beyond what the module allows was held at its bound, not
        // applied as the file gave it.
        const auto& clamped = i < result.clamped.size() ? result.clamped[i] : std::vector<std::string>{};
        // The clamped and kept lists run parallel to `applied` and may be shorter; a missing entry
        // counts as empty. The first item follows a colon and later ones a semicolon, as in ": a;
        // b".
        for (std::size_t c = 0; c < clamped.size(); ++c)
            line += (c == 0 ? QStringLiteral(": ") : QStringLiteral("; ")) + qs(clamped[c]);
        // A newer version's settings the file holds are kept, and named.
        const auto& unknown = i < result.keptUnknown.size() ? result.keptUnknown[i] : std::vector<std::string>{};
        // The lead-in phrase is written once, before the first name. After clamped values a and b,
        // unknown names x and y give ": a; b; kept settings this version does not know: x, y";
        // without clamped values the phrase follows the colon directly.
        for (std::size_t u = 0; u < unknown.size(); ++u)
            line += (u == 0 ? (clamped.empty() ? QStringLiteral(": ") : QStringLiteral("; "))
                                 + QStringLiteral("kept settings this version does not know: ")
                            : QStringLiteral(", ")) +
                    qs(unknown[u]);
        // Only a clamped value makes this a warning, because the module then holds something other
        // than what the file said. Kept unknown settings alone stay at info.
        m_log.append(clamped.empty() ? LogSeverity::info : LogSeverity::warning, line);
    }
    logSkipped();
    for (std::size_t i = 0; i < result.failed.size(); ++i)
        m_log.append(LogSeverity::error, QStringLiteral("  \u2022 failed ") +
                                             qs(displayName(result.failed[i])) +
                                             QStringLiteral(": ") + qs(result.reasons[i]));
}

} // namespace reelkit
