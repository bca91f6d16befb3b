// Adding cameras to the planner: by hand, from the frame-line tool, and from
// a camera-list spreadsheet through the import sheet.
#include <algorithm>

#include <fmt/format.h>

#include "cameras/CameraDatabase.h"
#include "model/ProjectState.h"
#include "planner/CardwiseCadrio.h"
#include "planner/CardwiseViewModel.h"
#include "planner/core/CardwiseCameraList.h"
#include "spreadsheet/SpreadsheetCSV.h"
#include "spreadsheet/SpreadsheetTextFile.h"
#include "spreadsheet/SpreadsheetXLSXReader.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"

namespace reelkit {

namespace {

// A ZIP archive (an .xlsx under any name) or an OLE compound file (a legacy
// .xls, or an encrypted workbook): the workbook reader knows these and says
// what they are, where reading them as text would show binary garbage.
bool addingLooksLikeWorkbook(std::string_view bytes) {
    return bytes.starts_with(std::string_view("PK\x03\x04", 4)) || bytes.starts_with("\xD0\xCF\x11\xE0");
}

std::string addingLowerExtension(const std::filesystem::path& file) {
    auto extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension;
}

} // namespace

std::vector<std::string> cardwiseMakerNames(const CardwiseRateTable& table) {
    std::vector<std::string> names;
    for (const auto& option : table.cameras()) {
        const auto* model = tarsil::CameraDatabase::camera(option.id);
        auto name = model ? std::string(tarsil::toString(model->manufacturer)) : option.name;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

void CardwiseViewModel::appendRow(CardwiseEntry entry) {
    entry.labels = m_settings.viewMode == CardwiseViewMode::perCamera ? nextLabels(1) : std::vector<std::string>{};
    entry.names.clear();
    auto settings = m_settings;
    settings.entries.push_back(std::move(entry));
    setSettings(settings);
}

void CardwiseViewModel::addCamera() {
    if (!m_table) return;
    if (!m_settings.entries.empty()) {
        auto copy = m_settings.entries.back();
        copy.id = Uuid::random();
        copy.quantity = 1;
        appendRow(std::move(copy));
        return;
    }
    const auto cameras = m_table->cameras();
    std::string camera;
    const auto preferred = std::find_if(cameras.begin(), cameras.end(),
                                        [](const CardwiseRateTable::CameraOption& option) { return option.id == "venice-2-8k"; });
    if (preferred != cameras.end())
        camera = preferred->id;
    else if (!cameras.empty())
        camera = cameras.front().id;
    const auto& formats = m_table->formats(camera);
    if (formats.empty()) return;
    const auto key = m_table->completedKey(camera, formats.front(), std::nullopt, std::nullopt);
    if (!key) return;
    CardwiseEntry entry;
    entry.rate = *key;
    entry.cardPlan = defaultPlan(*key, m_settings.project.projectFPS);
    appendRow(std::move(entry));
}

void CardwiseViewModel::addFromCadrio() {
    if (!m_table) return;
    const auto state = CardwiseCadrio::readAutosave();
    addFromCadrio(state ? &*state : nullptr);
}

void CardwiseViewModel::addFromCadrio(const tarsil::ProjectState* state) {
    if (!m_table) return;
    if (!state) {
        setStatusMessage("Cadrio has no saved camera yet \xE2\x80\x94 open Cadrio and pick one first.");
        return;
    }
    const auto description = CardwiseCadrio::describe(*state);
    const auto match = CardwiseCadrio::match(*state, *m_table);
    switch (match.kind) {
    case CardwiseCadrio::Match::Kind::unsupported: {
        // Names only the makers the loaded table really has rates for.
        const auto names = cardwiseMakerNames(*m_table);
        setStatusMessage("Cadrio is set to " + match.camera + " \xE2\x80\x94 " +
                         (names.empty() ? std::string("Cardwise has no camera rates yet.")
                                        : "Cardwise has " + CardwiseFormat::nameList(names) + " rates so far."));
        return;
    }
    case CardwiseCadrio::Match::Kind::exact:
        setStatusMessage("Added from Cadrio: " + description + ".");
        break;
    case CardwiseCadrio::Match::Kind::substituted:
        setStatusMessage("Added from Cadrio: " + description + ". " + match.reason);
        break;
    }
    CardwiseEntry entry;
    entry.rate = match.key;
    entry.cardPlan = defaultPlan(match.key, m_settings.project.projectFPS);
    appendRow(std::move(entry));
}

void CardwiseViewModel::chooseImportFile() {
    if (!m_services.dialogs) return;
    FilePanelRequest request;
    request.title = "Choose a camera breakdown (xlsx or CSV)";
    request.fileTypes = {"csv", "txt", "xlsx"};
    if (auto file = m_services.dialogs->chooseFileToOpen(request)) openImport(*file);
}

void CardwiseViewModel::openImport(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    if (!m_table) {
        setStatusMessage("Camera data is still loading \xE2\x80\x94 try the import again in a moment.");
        return;
    }
    SpreadsheetWorkbook workbook;
    bool ambiguous = false;
    try {
        auto bytes = readUserFile(file, {importFileLimit, "a camera list"});
        if (addingLowerExtension(file) == ".xlsx" || addingLooksLikeWorkbook(bytes)) {
            workbook = SpreadsheetXLSXReader::workbook(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        } else {
            // Where the reader cannot tell the file's encoding, each reading
            // is a sheet of its own, for the user to choose the one in
            // which the names read right.
            auto readings = SpreadsheetTextFile::readings(std::move(bytes), name);
            ambiguous = readings.size() > 1;
            for (auto& reading : readings) {
                workbook.sheets.push_back(SpreadsheetCSV::sheet(
                    reading.text, ambiguous ? reading.encoding : file.stem().string()));
                workbook.sheets.back().id = static_cast<std::int64_t>(workbook.sheets.size() - 1);
            }
        }
    } catch (const FileError& error) {
        // The cause alone: the sentence names the file already.
        setStatusMessage("Couldn't read " + name + ": " + error.reason());
        return;
    } catch (const std::runtime_error& error) {
        setStatusMessage("Couldn't read " + name + ": " + error.what());
        return;
    }
    if (workbook.nonEmptySheets().empty()) {
        setStatusMessage(name + " has no rows to import.");
        return;
    }
    auto request = std::make_shared<CardwiseImportViewModel>(std::move(workbook), name, m_table, m_settings);
    if (ambiguous) request->askForReading();
    setImportRequest(std::move(request));
}

void CardwiseViewModel::setImportRequest(std::shared_ptr<CardwiseImportViewModel> request) {
    if (request == m_importRequest) return;
    m_importRequest = std::move(request);
    Q_EMIT importRequestChanged();
}

void CardwiseViewModel::cancelImport() { setImportRequest(nullptr); }

void CardwiseViewModel::applyImport(const CardwiseImportViewModel::Result& result) {
    setImportRequest(nullptr);
    auto settings = m_settings;
    if (result.replace)
        settings.entries = result.entries;
    else
        settings.entries.insert(settings.entries.end(), result.entries.begin(), result.entries.end());
    if (settings.viewMode == CardwiseViewMode::grouped)
        settings.entries = CardwiseCameraList::grouped(settings.entries);
    for (const auto& [key, mapping] : result.mappings) settings.typeMappings[key] = mapping;
    settings.importMemory = result.memory;
    setSettings(settings);
    const auto count = result.entries.size();
    setStatusMessage(fmt::format("Imported {} camera{} from {}.", count, count == 1 ? "" : "s", result.fileName));
}

} // namespace reelkit
