// Adding cameras to the planner: by hand, from the frame-line tool, and from
// a camera-list spreadsheet through the import sheet.
#include <algorithm>
#include <functional>
#include <memory>
#include <span>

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

#include <QCoreApplication>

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

// A camera list is read on the model's own worker: a list of tens of
// megabytes takes seconds to tell its encoding of and to split into cells,
// and the window must stay free to show how far it is and to stop it.

/// What the import worker hands back: the import to offer, or why there is
/// none.
struct CardwiseImportRead {
    std::filesystem::path file;
    /// Made on the worker, then moved to the window's thread: a list of a
    /// million rows takes seconds to sort into types.
    std::shared_ptr<CardwiseImportViewModel> request;
    /// The encodings the sheets are readings in, when the user must choose.
    std::vector<OutsideText::Encoding> readings;
    /// The sheets show each reading of a large file in part.
    bool previews = false;
    std::optional<std::string> failure;
};

namespace {

/// How much of a large file each reading shows while the user chooses:
/// enough for every name of a real list, a bound on memory for the rest.
constexpr std::size_t readingPreviewBytes = 1 << 20;

struct ImportContext {
    std::shared_ptr<const CardwiseRateTable> table;
    CardwiseSettings settings;
    /// The reading the user chose of a large file's previews.
    std::optional<OutsideText::Encoding> encoding;
    /// What they chose in that preview.
    std::optional<CardwiseImportChoices> choices;
};

/// The workbook of `file`, its readings when the user must choose, and a
/// quote it never closes. Every phase checks `stop`; the cell split, the
/// longest, reports from 10 to 70 %.
SpreadsheetWorkbook readImportWorkbook(CardwiseImportRead& read, std::optional<std::int64_t>& unclosedQuote,
                                       std::optional<OutsideText::Encoding> encoding,
                                       const std::function<void(double)>& fraction, std::stop_token stop) {
    const auto name = read.file.filename().string();
    auto bytes = readUserFile(read.file, {CardwiseViewModel::importFileLimit, "a camera list"});
    const OutsideText::Progress quiet{stop, {}};
    quiet.check();
    SpreadsheetWorkbook workbook;
    if (addingLowerExtension(read.file) == ".xlsx" || addingLooksLikeWorkbook(bytes)) {
        return SpreadsheetXLSXReader::workbook(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    const std::vector<OutsideText::Encoding> found =
        encoding ? std::vector<OutsideText::Encoding>{*encoding} : SpreadsheetTextFile::encodings(bytes, name, quiet);
    if (found.size() == 1) {
        // UTF-8 is the bytes themselves: no second copy of a large file.
        const auto text = found.front() == OutsideText::Encoding::utf8 && !encoding
                              ? std::move(bytes)
                              : SpreadsheetTextFile::decodedAs(bytes, found.front(), name, quiet);
        std::string().swap(bytes);
        fraction(0.1);
        const OutsideText::Progress parsing{stop, [&](std::size_t done, std::size_t total) {
                                                const auto whole = std::max<std::size_t>(total, 1);
                                                fraction(0.1 + 0.6 * static_cast<double>(done) /
                                                                   static_cast<double>(whole));
                                            }};
        workbook.sheets.push_back(SpreadsheetCSV::sheet(
            text, read.file.stem().string(), {.unclosedQuoteLine = &unclosedQuote, .progress = &parsing}));
        return workbook;
    }
    // Where the reader cannot tell the file's encoding, each reading is a
    // sheet of its own, for the user to choose the one in which the names
    // read right. A large file shows in each only the lines that differ.
    read.readings = found;
    read.previews = bytes.size() > readingPreviewBytes;
    const std::string shown = read.previews ? SpreadsheetTextFile::readingSample(bytes, readingPreviewBytes) : bytes;
    for (const auto reading : found) {
        const auto text = SpreadsheetTextFile::decodedAs(shown, reading, name, quiet);
        workbook.sheets.push_back(SpreadsheetCSV::sheet(text, std::string(OutsideText::label(reading)),
                                                        {.unclosedQuoteLine = &unclosedQuote, .progress = &quiet}));
        workbook.sheets.back().id = static_cast<std::int64_t>(workbook.sheets.size() - 1);
        fraction(0.1 + 0.6 * static_cast<double>(workbook.sheets.size()) / static_cast<double>(found.size()));
    }
    return workbook;
}

void readImport(CardwiseImportRead& read, const ImportContext& context, const std::function<void(double)>& fraction,
                std::stop_token stop) {
    std::optional<std::int64_t> unclosedQuote;
    auto workbook = readImportWorkbook(read, unclosedQuote, context.encoding, fraction, stop);
    if (stop.stop_requested()) throw OutsideText::Stopped();
    if (workbook.nonEmptySheets().empty()) {
        read.failure = read.file.filename().string() + " has no rows to import.";
        return;
    }
    fraction(0.7);
    auto request = std::make_shared<CardwiseImportViewModel>(std::move(workbook), read.file.filename().string(),
                                                             context.table, context.settings);
    if (unclosedQuote) request->setSourceNote(SpreadsheetCSV::unclosedQuoteSentence(*unclosedQuote));
    if (!read.readings.empty()) request->askForReading();
    if (read.previews) request->markReadingsAsPreviews();
    if (context.choices) request->apply(*context.choices);
    request->moveToThread(QCoreApplication::instance()->thread());
    read.request = std::move(request);
}

} // namespace

void CardwiseViewModel::openImport(const std::filesystem::path& file) {
    if (!m_table) {
        setStatusMessage("Camera data is still loading \xE2\x80\x94 try the import again in a moment.");
        return;
    }
    startImportRead(file, std::nullopt, std::nullopt);
}

void CardwiseViewModel::startImportRead(const std::filesystem::path& file,
                                        std::optional<OutsideText::Encoding> encoding,
                                        std::optional<CardwiseImportChoices> choices) {
    endImportWorker();
    const auto generation = ++m_importGeneration;
    setImportReading(ImportReading{file.filename().string(), 0});
    ImportContext context{m_table, m_settings, encoding, std::move(choices)};
    m_importer = std::jthread([this, file, context = std::move(context), generation](std::stop_token stop) {
        auto read = std::make_shared<CardwiseImportRead>();
        read->file = file;
        const auto name = file.filename().string();
        // Posted to the model: Qt drops the call if the model is gone by
        // the time the main thread would run it.
        double shown = 0;
        const auto fraction = [&](double done) {
            if (done - shown < 0.01 || stop.stop_requested()) return;
            shown = done;
            QMetaObject::invokeMethod(
                this,
                [this, generation, done] {
                    if (generation == m_importGeneration && m_importReading)
                        setImportReading(ImportReading{m_importReading->fileName, done});
                },
                Qt::QueuedConnection);
        };
        try {
            readImport(*read, context, fraction, stop);
        } catch (const OutsideText::Stopped&) {
            return;
        } catch (const FileError& error) {
            // The cause alone: the sentence names the file already.
            read->failure = "Couldn't read " + name + ": " + error.reason();
        } catch (const std::exception& error) {
            read->failure = "Couldn't read " + name + ": " + error.what();
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            this, [this, generation, read] { finishImportRead(generation, read); }, Qt::QueuedConnection);
    });
}

void CardwiseViewModel::finishImportRead(std::uint64_t generation, std::shared_ptr<CardwiseImportRead> read) {
    if (generation != m_importGeneration) return;
    if (m_importer.joinable()) m_importer.join();
    setImportReading(std::nullopt);
    if (read->failure) {
        setStatusMessage(*read->failure);
        return;
    }
    if (read->previews) {
        // The user's choice of reading is read whole before anything is
        // imported, with what they chose in the preview.
        connect(read->request.get(), &CardwiseImportViewModel::readingChosenChanged, this,
                [this, weak = std::weak_ptr<CardwiseImportViewModel>(read->request), file = read->file,
                 readings = read->readings] {
                    const auto chosen = weak.lock();
                    if (!chosen || chosen != m_importRequest || chosen->readingToChoose()) return;
                    const auto index = chosen->sheetIndex();
                    if (index < readings.size()) startImportRead(file, readings[index], chosen->choices());
                });
    }
    setImportRequest(std::move(read->request));
}

void CardwiseViewModel::setImportReading(std::optional<ImportReading> reading) {
    if (reading == m_importReading) return;
    m_importReading = std::move(reading);
    Q_EMIT importReadingChanged();
}

void CardwiseViewModel::stopImportReading() {
    if (!m_importReading) return;
    const auto name = m_importReading->fileName;
    endImportWorker();
    setImportReading(std::nullopt);
    setStatusMessage("Stopped reading " + name + ": nothing was imported.");
}

void CardwiseViewModel::endImportWorker() {
    ++m_importGeneration;
    if (!m_importer.joinable()) return;
    // Asked to stop, it ends at its next check; the window does not wait
    // for that but sets it aside, joined before the next one is, and when
    // the model goes.
    m_importer.request_stop();
    if (m_stoppedImporter.joinable()) m_stoppedImporter.join();
    m_stoppedImporter = std::move(m_importer);
}

void CardwiseViewModel::setImportRequest(std::shared_ptr<CardwiseImportViewModel> request) {
    if (request == m_importRequest) return;
    m_importRequest = std::move(request);
    Q_EMIT importRequestChanged();
}

void CardwiseViewModel::cancelImport() {
    // A full read of a chosen reading belongs to the import it replaces.
    if (m_importReading) endImportWorker();
    setImportReading(std::nullopt);
    setImportRequest(nullptr);
}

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
