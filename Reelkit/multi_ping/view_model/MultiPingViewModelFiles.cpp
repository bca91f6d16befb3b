/*
 * Brings device lists and presets in from TXT, CSV and XLSX files, writes presets out, and
 * restores the list at launch. The extension picks the route: XLSX goes to the import sheet, a CSV
 * goes there when its encoding is unclear or it needs the mapper, and the rest is decoded, parsed
 * and stripped of duplicates. A device list is replaced only after the checks on count and refused
 * lines have passed, and then probes, generation, selection, presets and settings follow in that
 * order. Failures to read or write become a status report rather than an exception to the caller.
 */
#include "multi_ping/view_model/MultiPingViewModel.h"

#include "multi_ping/model/MultiPingDeviceListFormats.h"
#include "multi_ping/model/MultiPingReportFormatter.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "spreadsheet/SpreadsheetCSV.h"
#include "spreadsheet/SpreadsheetTextFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <unistd.h>

namespace reelkit {

namespace multi_ping_files {

// The extension in lower case with its dot, so "List.CSV" gives ".csv"; a name without an
// extension gives an empty string. deviceListFileTypes() lists its types without the dot.
std::string listFileExtension(const std::filesystem::path& file) {
    auto extension = file.extension().string();
    // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

/// The file as UTF-8 text, without a leading byte-order mark, read in the
/// one encoding it reads as text in (SpreadsheetTextFile::decoded()).
/// @throws FileError when it cannot be read, SpreadsheetTextFile::NotTextError
/// when its bytes are binary, mix encodings, or read in none or in several.
std::string readListFileText(const std::filesystem::path& file) {
    auto bytes = SpreadsheetTextFile::decoded(
        readUserFile(file, {MultiPingViewModel::listFileLimit, "a device list"}), file.filename().string());
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    return bytes;
}

/// The readings of a CSV list whose encoding the reader cannot tell, as
/// sheets named after their encodings for the import sheet; nothing when it
/// can tell (or the file is refused: the load that follows says why).
std::optional<SpreadsheetWorkbook> csvReadings(const std::filesystem::path& file) {
    try {
        auto readings = SpreadsheetTextFile::readings(
            readUserFile(file, {MultiPingViewModel::listFileLimit, "a device list"}), file.filename().string());
        // One reading means the encoding is settled and none means there is nothing to offer, so
        // both leave the file to the normal load.
        if (readings.size() < 2) return std::nullopt;
        SpreadsheetWorkbook workbook;
        for (auto& reading : readings) {
            auto text = std::string_view(reading.text);
            // Each reading loses its own byte-order mark, which would otherwise become part of the
            // first cell.
            if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
            workbook.sheets.push_back(SpreadsheetCSV::sheet(text, reading.encoding));
            // The id is the sheet's position, set after the push: the first reading gets 0, the
            // second 1.
            workbook.sheets.back().id = static_cast<std::int64_t>(workbook.sheets.size() - 1);
        }
        return workbook;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string fileDevicesWord(std::size_t count) {
    return count == 1 ? "device" : "devices";
}

/// The list's devices as the parser for the file's extension reads them.
MultiPingDeviceListParser::Result parseListFile(const std::filesystem::path& file,
                                                  std::string_view text) {
    // Only ".csv" selects the CSV parser; any other extension is read as a plain text list.
    return listFileExtension(file) == ".csv" ? MultiPingCSVParser::parse(text)
                                          : MultiPingDeviceListParser::parse(text);
}

} // namespace multi_ping_files

using multi_ping_files::csvReadings;
using multi_ping_files::fileDevicesWord;
using multi_ping_files::listFileExtension;
using multi_ping_files::parseListFile;
using multi_ping_files::readListFileText;

// The list is built once and lives as long as the program, so the returned reference stays valid.
const std::vector<std::string>& MultiPingViewModel::deviceListFileTypes() {
    static const std::vector<std::string> types{"txt", "text", "csv", "xlsx"};
    return types;
}

void MultiPingViewModel::cancelProbesIfMonitoring() {
    if (!m_isMonitoring) return;
    // After the list is replaced, as a task of its own; the cycle's
    // generation check drops whatever still arrives for the old list.
    m_deps.scheduler->post([guard = m_guard] {
        if (guard->owner) guard->owner->m_deps.prober->cancelAll();
    });
}

// ---------------------------------------------------------------- device lists

void MultiPingViewModel::loadDeviceList() {
    FilePanelRequest request;
    request.title = "Load MultiPing Device List (TXT, CSV, XLSX)";
    request.fileTypes = deviceListFileTypes();
    // The dialog opens in the folder of the last file only while remembering that file is switched
    // on.
    if (m_settings.saveLastLoadedFile && !m_settings.lastLoadedFilePath.empty())
        request.startDirectory = std::filesystem::path(m_settings.lastLoadedFilePath).parent_path();
    if (const auto file = m_dialogs.chooseFileToOpen(request)) openDeviceListFile(*file);
}

// Chooses the route for a picked file. Where the import sheet is presented, this returns at once
// and the list is not changed here; every other case ends in loadDeviceList() with the path
// remembered.
void MultiPingViewModel::openDeviceListFile(const std::filesystem::path& file) {
    const auto extension = listFileExtension(file);
    if (extension == ".xlsx") {
        presentSpreadsheetImport(file, MultiPingSpreadsheetImportPurpose::deviceList);
        return;
    }
    if (extension == ".csv") {
        // Where the reader cannot tell the list's encoding, the import sheet
        // shows each reading for the user to choose.
        if (auto readings = csvReadings(file)) {
            MultiPingSpreadsheetImportRequest request{Uuid::random(), std::move(*readings), file.filename().string(),
                                                      MultiPingSpreadsheetImportPurpose::deviceList};
            request.sheetsAreReadings = true;
            presentSpreadsheetImport(std::move(request));
            return;
        }
        try {
            const auto fileName = file.filename().string();
            // A returned sheet needs the user's mapping and is wrapped as a workbook of one sheet;
            // without one, the load below can parse the file directly.
            if (auto sheet =
                    MultiPingSpreadsheetRouting::csvSheetNeedingMapper(readListFileText(file), fileName)) {
                presentSpreadsheetImport(MultiPingSpreadsheetImportRequest{
                    Uuid::random(), SpreadsheetWorkbook{{std::move(*sheet)}}, fileName,
                    MultiPingSpreadsheetImportPurpose::deviceList});
                return;
            }
        } catch (const std::exception&) {
            // The load below reports why the file cannot be read.
        }
    }
    loadDeviceList(file, true);
}

// Returns true only when the list was replaced. An unreadable file, an unusable count or a
// declined question returns false with devices, selection and settings as they were.
bool MultiPingViewModel::loadDeviceList(const std::filesystem::path& file, bool rememberPath) {
    std::string text;
    try {
        text = readListFileText(file);
    } catch (const std::exception& error) {
        report(std::string("Could not load device list: ") + error.what(), LogSeverity::warning);
        return false;
    }
    const auto parsed = parseListFile(file, text);
    auto unique = uniqueDevices(parsed.devices);
    // Counted after duplicates are dropped, so a file of 5 entries with 2 repeats counts as 3
    // against the limit and in the messages.
    const auto count = unique.devices.size();
    // A file that yields nothing usable never costs the user the list they
    // had: it stays, and the status says why nothing came.
    if (count == 0 || count > maximumDevices) {
        for (const auto& warning : parsed.warnings)
            logLine(warning, LogSeverity::warning);
        std::string why;
        if (count > maximumDevices)
            why = fmt::format("it lists {} devices, more than the {} a device list can hold", count,
                              maximumDevices);
        else if (!parsed.warnings.empty())
            why = fmt::format("none of its lines is a device ({} skipped)", parsed.warnings.size());
        else
            why = "it holds no devices";
        report(fmt::format("Nothing loaded from {}: {}. The device list is unchanged.",
                           file.filename().string(), why),
               LogSeverity::warning);
        return false;
    }
    // Refused lines are what a file cut short or mangled looks like ("Cam
    // B:10"): it replaces the list the user has only when they say so.
    if (!parsed.warnings.empty() && !m_devices.empty() &&
        !confirmReplacingWithRefusedLines(file.filename().string(), parsed.warnings, count)) {
        for (const auto& warning : parsed.warnings)
            logLine(warning, LogSeverity::warning);
        report(fmt::format("Nothing loaded from {}. The device list is unchanged.",
                           file.filename().string()),
               LogSeverity::warning);
        return false;
    }
    // Taken before the next statement moves the devices away.
    const auto first =
        unique.devices.empty() ? std::nullopt : std::optional<Uuid>(unique.devices.front().id);
    setDevices(std::move(unique.devices));
    cancelProbesIfMonitoring();
    bumpDeviceListGeneration();
    setSelectedDeviceID(first);
    // The list now comes from a file, so it no longer belongs to a preset, and the stored custom
    // list must not stand in for it either.
    setLoadedPresetID(std::nullopt);
    setSelectedPresetID(std::nullopt);
    clearPersistedCustomDeviceList();
    for (const auto& notice : parsed.notices)
        logLine(notice, LogSeverity::info);
    for (const auto& warning : parsed.warnings)
        logLine(warning, LogSeverity::warning);
    for (const auto& warning : unique.warnings)
        logLine(warning, LogSeverity::warning);
    // reloadLastLoadedFileIfNeeded() passes false and records the source itself. Otherwise the
    // path is kept or cleared along with the source, so that a launch does not look for a file the
    // user chose not to remember.
    if (rememberPath) {
        auto next = m_settings;
        if (m_settings.saveLastLoadedFile) {
            next.lastLoadedFilePath = file.string();
            next.lastDeviceListSource = MultiPingDeviceListSource::file;
        } else {
            next.lastLoadedFilePath.clear();
            next.lastDeviceListSource = MultiPingDeviceListSource::none;
        }
        setSettings(next);
    }
    // Runs after the list is replaced, so that the prefix comes from the new devices.
    prefillDraftHostIfNeeded();
    report(fmt::format("Loaded {} {} from {}.", count, fileDevicesWord(count), file.filename().string()),
           count > 0 ? LogSeverity::success : LogSeverity::warning);
    return true;
}

// Returns true only when the user picks Replace. The counts in the text are the devices held now
// and the ones left after duplicates were dropped.
bool MultiPingViewModel::confirmReplacingWithRefusedLines(const std::string& fileName,
                                                          const std::vector<std::string>& refused,
                                                          std::size_t incomingCount) {
    // The first few lines say what is wrong; a long file need not list all.
    constexpr std::size_t shownLines = 3;
    AlertRequest question;
    question.message = fmt::format("Replace the device list with {}?", fileName);
    question.informativeText =
        fmt::format("{} line{} of the file {} refused, so it may be damaged or cut short:\n",
                    refused.size(), refused.size() == 1 ? "" : "s",
                    refused.size() == 1 ? "was" : "were");
    for (std::size_t i = 0; i < refused.size() && i < shownLines; ++i)
        question.informativeText += refused[i] + "\n";
    // With 5 refused lines the text shows 3 and then "and 2 more."; with 3 or fewer this line is
    // left out.
    if (refused.size() > shownLines)
        question.informativeText += fmt::format("and {} more.\n", refused.size() - shownLines);
    question.informativeText += fmt::format(
        "\nLoading it replaces the {} {} in the list with the {} {} it holds.", m_devices.size(),
        fileDevicesWord(m_devices.size()), incomingCount, fileDevicesWord(incomingCount));
    question.buttons = {"Replace", "Cancel"};
    question.warning = true;
    // An index into the buttons above, as is the answer compared below: 0 is "Replace", and any
    // other result keeps the list. Reordering the buttons means changing both numbers.
    question.destructiveButton = 0;
    return m_dialogs.ask(question) == 0;
}

// Returns true only when the file was loaded. Switched-off remembering or an empty path returns
// false without a report, as there is nothing to reload.
bool MultiPingViewModel::reloadLastLoadedFileIfNeeded() {
    const auto& path = m_settings.lastLoadedFilePath;
    if (!m_settings.saveLastLoadedFile || path.empty()) return false;
    if (::access(path.c_str(), R_OK) != 0) {
        // Path and source stay, so the next launch tries again (a drive
        // that is not mounted yet, say).
        report("Last loaded MultiPing file is not accessible: " + path, LogSeverity::warning);
        return false;
    }
    if (!loadDeviceList(path, false)) return false;
    // The load above ran without remembering the path, so the source is set here. This matters
    // when a preset could not be restored and the file took its place: the next launch then goes
    // to the file first.
    auto next = m_settings;
    next.lastDeviceListSource = MultiPingDeviceListSource::file;
    setSettings(next);
    return true;
}

// Picks the list to restore from the source saved last, and returns whether one was restored.
bool MultiPingViewModel::restoreDeviceListAtLaunch() {
    // Never a question at launch: both preset flags are off.
    switch (m_settings.lastDeviceListSource) {
    case MultiPingDeviceListSource::preset:
        // A preset that is not selected or does not load falls back to the last file.
        if (m_selectedPresetID && loadPreset(*m_selectedPresetID, false, false)) return true;
        return reloadLastLoadedFileIfNeeded();
    case MultiPingDeviceListSource::file:
        return reloadLastLoadedFileIfNeeded();
    case MultiPingDeviceListSource::custom:
        return restoreCustomDeviceList();
    case MultiPingDeviceListSource::none:
        // Without a recorded source, a preset is loaded only if the user asked for that and one is
        // selected; the last file is not tried.
        if (m_settings.autoLoadLastPreset && m_selectedPresetID)
            return loadPreset(*m_selectedPresetID, false, false);
        return false;
    }
    // Every case above returns, so this is reached only by a value that matches none of them.
    return false;
}

// ---------------------------------------------------------------- preset files

void MultiPingViewModel::importPresetFromFile() {
    FilePanelRequest request;
    request.title = "Import MultiPing Preset (TXT, CSV, XLSX)";
    request.fileTypes = deviceListFileTypes();
    const auto file = m_dialogs.chooseFileToOpen(request);
    if (!file) return;
    const auto extension = listFileExtension(*file);
    const auto fileName = file->filename().string();
    if (extension == ".xlsx") {
        presentSpreadsheetImport(*file, MultiPingSpreadsheetImportPurpose::preset);
        return;
    }
    if (extension == ".csv") {
        if (auto readings = csvReadings(*file)) {
            MultiPingSpreadsheetImportRequest request{Uuid::random(), std::move(*readings), fileName,
                                                      MultiPingSpreadsheetImportPurpose::preset};
            request.sheetsAreReadings = true;
            presentSpreadsheetImport(std::move(request));
            return;
        }
        try {
            if (auto sheet =
                    MultiPingSpreadsheetRouting::csvSheetNeedingMapper(readListFileText(*file), fileName)) {
                presentSpreadsheetImport(MultiPingSpreadsheetImportRequest{
                    Uuid::random(), SpreadsheetWorkbook{{std::move(*sheet)}}, fileName,
                    MultiPingSpreadsheetImportPurpose::preset});
                return;
            }
        } catch (const std::exception&) {
            // Reported by the read below.
        }
    }
    std::string text;
    try {
        text = readListFileText(*file);
    } catch (const std::exception& error) {
        report(std::string("Import Preset failed: ") + error.what(), LogSeverity::warning);
        return;
    }
    const auto parsed = parseListFile(*file, text);
    const auto unique = uniqueDevices(parsed.devices);
    // The limit applies after duplicates are dropped, as in loadDeviceList(), and is checked
    // before the user is asked for a name.
    if (unique.devices.size() > maximumDevices) {
        report(fmt::format("Import Preset failed: {} lists {} devices, more than the {} a device "
                           "list can hold.",
                           fileName, unique.devices.size(), maximumDevices),
               LogSeverity::warning);
        return;
    }
    // Logged before the prompt, so the skipped lines are on record even if the user then cancels.
    for (const auto& notice : parsed.notices)
        logLine(notice, LogSeverity::info);
    for (const auto& warning : parsed.warnings)
        logLine(warning, LogSeverity::warning);
    for (const auto& warning : unique.warnings)
        logLine(warning, LogSeverity::warning);
    const auto count = unique.devices.size();
    // The file name without its extension is the suggestion, so "site.csv" offers "site".
    // Cancelling returns no name and nothing is saved.
    const auto name = promptForPresetName(
        "Name Imported Preset",
        fmt::format("Import {} {} from {}.", count, fileDevicesWord(count), fileName),
        file->stem().string(), "Import");
    if (!name) return;
    saveCurrentDevicesAsPreset(*name, unique.devices, true, false);
}

// The format string passed on serves as file type, as extension and as the choice of encoder in
// exportSelectedPreset(), so its spelling has to match there.
void MultiPingViewModel::exportSelectedPresetAsText() {
    exportSelectedPreset("txt");
}

void MultiPingViewModel::exportSelectedPresetAsCSV() {
    exportSelectedPreset("csv");
}

void MultiPingViewModel::exportSelectedPresetAsJSON() {
    exportSelectedPreset("json");
}

void MultiPingViewModel::exportSelectedPreset(const std::string& format) {
    const auto* selected = selectedPreset();
    if (!selected) {
        report("Export Preset skipped: no preset selected.", LogSeverity::warning);
        return;
    }
    // The preset as it stood when the action started.
    const MultiPingPreset preset = *selected;
    std::string upper = format;
    // Only the dialog title uses the upper-case form; the file type and the extension keep the
    // lower-case one.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    FilePanelRequest request;
    request.title = "Export MultiPing Preset as " + upper;
    request.fileTypes = {format};
    // The preset's name is free text, so it is made fit for a file name before the extension is
    // added.
    request.suggestedName = MultiPingReportFormatter::safeFileName(preset.name) + "." + format;
    const auto path = m_dialogs.chooseFileToSave(request);
    if (!path) return;
    try {
        // Anything other than "txt" or "csv" is written by the preset store's own encoder, which
        // takes the whole preset, while the two codecs get only its devices. Encoding and writing
        // share one try, so a failure in either is reported the same way.
        const auto content = format == "txt"   ? MultiPingPresetTextCodec::exportText(preset.devices)
                             : format == "csv" ? MultiPingPresetCSVCodec::exportCSV(preset.devices)
                                               : MultiPingPresetStore::encodePreset(preset);
        writeChosenFileAtomically(*path, content);
    } catch (const std::exception& error) {
        report(std::string("Export Preset failed: ") + error.what(), LogSeverity::warning);
        return;
    }
    report("Exported " + preset.name + " to " + path->filename().string() + ".",
           LogSeverity::success);
}

} // namespace reelkit
