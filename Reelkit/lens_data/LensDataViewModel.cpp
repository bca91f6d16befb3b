#include "lens_data/LensDataViewModel.h"

#include <set>

#include <fmt/format.h>

#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

std::string fileName(const std::filesystem::path& path) {
    return path.filename().string();
}

/// `name`, or "stem (2).csv", "stem (3).csv"… when a file of this batch or
/// one already in the folder has it: two inputs of one batch with the same
/// name must not overwrite each other.
std::string freeBatchName(const std::filesystem::path& folder, const std::string& name,
                          const std::set<std::string>& taken) {
    if (!taken.count(name)) return name;
    const std::filesystem::path asPath(name);
    const std::string stem = asPath.stem().string();
    const std::string extension = asPath.extension().string();
    for (int n = 2;; ++n) {
        std::string candidate = fmt::format("{} ({}){}", stem, n, extension);
        std::error_code error;
        if (!taken.count(candidate) && !std::filesystem::exists(folder / candidate, error)) {
            return candidate;
        }
    }
}

} // namespace

LensDataViewModel::LensDataViewModel(SettingsStore& store, DialogService& dialogs,
                                     std::shared_ptr<LogScheduler> logScheduler, QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_dialogs(dialogs)
    , m_settings(store.load<LensDataSettings>(ModuleID::lensData).value_or(LensDataSettings{}))
    , m_log(std::move(logScheduler)) {
    QPointer<LensDataViewModel> self(this);
    store.registerModule(
        ModuleID::lensData,
        [self]() -> std::optional<std::string> {
            return self ? self->snapshotData() : std::nullopt;
        },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<LensDataSettings>());
    m_log.append(
        LogSeverity::info,
        QStringLiteral("Preston Metadata Tool Started. Import Preston FI+Z XML files, then "
                       "export lens metadata as CSV."));
}

LensDataViewModel::~LensDataViewModel() = default;

void LensDataViewModel::setSettings(const LensDataSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    Q_EMIT settingsChanged();
    if (m_store) m_store->persist(m_settings, ModuleID::lensData);
}

void LensDataViewModel::setUnit(LensDataEngine::Unit unit) {
    setSettings(LensDataSettings{unit});
}

void LensDataViewModel::importFiles() {
    FilePanelRequest request;
    request.title = "Select Preston XML Files";
    request.fileTypes = {"xml"};
    auto chosen = m_dialogs.chooseFilesToOpen(request);
    if (chosen.empty()) return;
    m_importedFiles = std::move(chosen);
    Q_EMIT importedFilesChanged();
    for (const auto& file : m_importedFiles) {
        m_log.append(LogSeverity::info, qText("Imported: " + fileName(file)));
    }
    m_log.append(LogSeverity::info,
                 qText(fmt::format("{} file(s) ready to export.", m_importedFiles.size())));
}

void LensDataViewModel::clearFiles() {
    m_importedFiles.clear();
    Q_EMIT importedFilesChanged();
    m_log.append(LogSeverity::info, QStringLiteral("Imported files cleared"));
}

void LensDataViewModel::exportFiles() {
    if (m_importedFiles.empty()) {
        m_log.append(LogSeverity::warning,
                     QStringLiteral("No XML files imported. Click 'Import XML\u2026' first."));
        return;
    }
    if (m_importedFiles.size() == 1) {
        exportSingle(m_importedFiles.front());
    } else {
        exportBatch(m_importedFiles);
    }
}

void LensDataViewModel::exportSingle(const std::filesystem::path& input) {
    const auto unit = m_settings.unit;
    FilePanelRequest request;
    request.title = "Save CSV";
    request.fileTypes = {"csv"};
    request.suggestedName = LensDataEngine::outputFilename(fileName(input), unit);
    request.startDirectory = input.parent_path();
    const auto destination = m_dialogs.chooseFileToSave(request);
    if (!destination) return;
    convert(input, *destination, unit);
}

void LensDataViewModel::exportBatch(const std::vector<std::filesystem::path>& inputs) {
    const auto unit = m_settings.unit;
    FilePanelRequest request;
    request.title = "Select Output Directory";
    request.acceptTitle = "Export Here";
    const auto folder = m_dialogs.chooseFolder(request);
    if (!folder) return;
    std::set<std::string> written;
    std::size_t successes = 0;
    for (const auto& input : inputs) {
        const std::string name =
            freeBatchName(*folder, LensDataEngine::outputFilename(fileName(input), unit), written);
        written.insert(name);
        if (convert(input, *folder / name, unit)) ++successes;
    }
    m_log.append(
        successes == inputs.size() ? LogSeverity::success : LogSeverity::warning,
        qText(fmt::format("Batch export complete: {} of {} file(s).", successes, inputs.size())));
}

bool LensDataViewModel::convert(const std::filesystem::path& input,
                                const std::filesystem::path& destination,
                                LensDataEngine::Unit unit) {
    try {
        const auto rows =
            LensDataEngine::parseXML(readUserFile(input, {inputFileLimit, "a lens-data file"}));
        // A file that is XML but no lens data (a wrong pick) must not
        // replace the chosen CSV with an empty table.
        if (rows.empty())
            throw LensDataXMLError(
                "it holds no lens data (no data element with a time and a lens).");
        writeChosenFileAtomically(destination, LensDataEngine::csv(rows, unit));
        m_log.append(LogSeverity::success, qText(fmt::format("Exported {} row(s): {}", rows.size(),
                                                             fileName(destination))));
        return true;
    } catch (const std::exception& error) {
        m_log.append(LogSeverity::error,
                     qText("Error converting " + fileName(input) + ": " + error.what()));
        return false;
    }
}

std::optional<std::string> LensDataViewModel::snapshotData() const {
    return dumpSorted(m_settings.toJson());
}

bool LensDataViewModel::applyData(std::string_view data) {
    const auto settings = decodeRecord<LensDataSettings>(data);
    if (!settings) return false;
    setSettings(*settings);
    m_log.append(LogSeverity::success, QStringLiteral("Settings applied successfully."));
    return true;
}

} // namespace reelkit
