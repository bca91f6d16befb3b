/*
 * Turns one worksheet of an imported workbook into a list of device rows the user can tick, and
 * hands out the ticked ones as devices. Control runs downwards: a new sheet leads to a new header
 * row guess, that to new column guesses, and those to a rebuild of the rows, while a change by the
 * user enters the chain at its own level. Setters ignore an unchanged value and emit
 * mappingChanged before the rows are rebuilt, so the rows are current only once rowsChanged
 * follows. The ticks live in two sets of row ids, one for ticked and one for unticked usable rows.
 */
#include "multi_ping/view_model/MultiPingSpreadsheetImportViewModel.h"

#include "spreadsheet/SpreadsheetXLSXReader.h"
#include "platform/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace reelkit {

namespace multi_ping_sheet_import {

// A cell counts as content as soon as it is not an empty string, so a sheet holding only spaces is
// not reported as empty.
bool sheetHasContent(const SpreadsheetSheet& sheet) {
    return std::any_of(sheet.rows.begin(), sheet.rows.end(), [](const auto& row) {
        return std::any_of(row.begin(), row.end(), [](const auto& cell) { return !cell.empty(); });
    });
}

} // namespace multi_ping_sheet_import

// The sheet, header row and suffix are assigned directly, without the setters, so that the single
// reguessAll at the end does the work once. The suffix must be in place before that call, because
// the rebuild inside it passes the suffix on to the row builder.
MultiPingSpreadsheetImportViewModel::MultiPingSpreadsheetImportViewModel(
    const MultiPingSpreadsheetImportRequest& request, const MultiPingSettings& settings,
    QObject* parent)
    : QObject(parent)
    , m_workbook(request.workbook)
    , m_fileName(request.fileName)
    , m_purpose(request.purpose)
    , m_remembered{settings.spreadsheetNameHeader, settings.spreadsheetHostHeader,
                   settings.spreadsheetSecondHostHeader, settings.spreadsheetSecondHostSuffix} {
    m_selectedSheetIndex = preferredSheetIndex(m_workbook);
    m_sheetsAreReadings = request.sheetsAreReadings;
    m_headerRowNumber = 1;
    // A remembered suffix that is blank after trimming falls back to "Color".
    m_suffix = std::string(UnicodeText::trimmed(m_remembered.suffix));
    if (m_suffix.empty()) m_suffix = "Color";
    reguessAll();
}

// ---------------------------------------------------------------- fields

void MultiPingSpreadsheetImportViewModel::setSelectedSheetIndex(std::int64_t index) {
    if (m_selectedSheetIndex == index) return;
    m_selectedSheetIndex = index;
    emit mappingChanged();
    reguessAll();
}

// Choosing the sheet that is already selected still counts as a choice. The setter would return
// without a signal in that case, so mappingChanged is emitted here, but only if a reading was
// still to be chosen before this call.
void MultiPingSpreadsheetImportViewModel::chooseSheet(std::int64_t index) {
    const bool first = readingToChoose();
    m_readingChosen = true;
    if (m_selectedSheetIndex != index) {
        setSelectedSheetIndex(index);
        return;
    }
    if (first) emit mappingChanged();
}

// The number is one-based, and zero or less means that the sheet has no header row. While
// m_suppressRebuild is set, the caller guesses the columns and rebuilds by itself.
void MultiPingSpreadsheetImportViewModel::setHeaderRowNumber(std::int64_t number) {
    if (m_headerRowNumber == number) return;
    m_headerRowNumber = number;
    emit mappingChanged();
    if (m_suppressRebuild) return;
    reguessColumns();
    rebuild(false);
}

// A different name column drops the user's unticked rows, as a different host column does, so
// every usable row is ticked again. The second host column and the suffix keep them.
void MultiPingSpreadsheetImportViewModel::setNameColumn(std::optional<std::size_t> column) {
    if (m_nameColumn == column) return;
    m_nameColumn = column;
    emit mappingChanged();
    if (!m_suppressRebuild) rebuild(false);
}

void MultiPingSpreadsheetImportViewModel::setHostColumn(std::optional<std::size_t> column) {
    if (m_hostColumn == column) return;
    m_hostColumn = column;
    emit mappingChanged();
    if (!m_suppressRebuild) rebuild(false);
}

void MultiPingSpreadsheetImportViewModel::setSecondHostColumn(std::optional<std::size_t> column) {
    if (m_secondHostColumn == column) return;
    m_secondHostColumn = column;
    emit mappingChanged();
    if (!m_suppressRebuild) rebuild(true);
}

void MultiPingSpreadsheetImportViewModel::setSuffix(const std::string& suffix) {
    if (m_suffix == suffix) return;
    m_suffix = suffix;
    emit mappingChanged();
    if (!m_suppressRebuild) rebuild(true);
}

// ---------------------------------------------------------------- derived

const SpreadsheetSheet* MultiPingSpreadsheetImportViewModel::sheet() const {
    if (m_selectedSheetIndex < 0 ||
        m_selectedSheetIndex >= static_cast<std::int64_t>(m_workbook.sheets.size()))
        return nullptr;
    return &m_workbook.sheets[static_cast<std::size_t>(m_selectedSheetIndex)];
}

// Nothing means that there is no header or no sheet, while an empty list means that the header
// number lies past the last row, such as header 5 in a sheet of 3 rows. reguessColumns falls back
// to column positions only in the first case.
std::optional<std::vector<std::string>> MultiPingSpreadsheetImportViewModel::headerCells() const {
    if (m_headerRowNumber <= 0) return std::nullopt;
    const auto* shown = sheet();
    if (!shown) return std::nullopt;
    if (m_headerRowNumber > static_cast<std::int64_t>(shown->rows.size()))
        return std::vector<std::string>{};
    return shown->rows[static_cast<std::size_t>(m_headerRowNumber - 1)];
}

std::vector<MultiPingSpreadsheetImportViewModel::ColumnOption>
MultiPingSpreadsheetImportViewModel::columnOptions() const {
    const auto* shown = sheet();
    if (!shown) return {};
    const auto header = headerCells();
    static const std::vector<std::string> emptyRow;
    // The one-based header number is also the zero-based index of the row below it: header 1
    // samples rows[1], and no header samples rows[0].
    const auto sampleIndex = std::max<std::int64_t>(m_headerRowNumber, 0);
    const auto& sample = sampleIndex < static_cast<std::int64_t>(shown->rows.size())
                             ? shown->rows[static_cast<std::size_t>(sampleIndex)]
                             : emptyRow;
    // At least one option is offered, even for a sheet without columns.
    const auto count = std::max<std::size_t>(shown->maxColumns(), 1);
    std::vector<ColumnOption> options;
    options.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        options.push_back({i, SpreadsheetHeader::columnLabel(i, header ? &*header : nullptr, sample)});
    return options;
}

std::size_t MultiPingSpreadsheetImportViewModel::usableCount() const {
    return static_cast<std::size_t>(std::count_if(
        m_rows.begin(), m_rows.end(), [](const SpreadsheetImportRow& r) { return !r.reason; }));
}

std::size_t MultiPingSpreadsheetImportViewModel::selectedCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [this](const SpreadsheetImportRow& r) {
            return !r.reason && m_checkedIDs.count(r.id);
        }));
}

std::string MultiPingSpreadsheetImportViewModel::statusText() const {
    const auto* shown = sheet();
    if (!shown) return "No worksheet selected.";
    if (!m_nameColumn || !m_hostColumn) return "Choose the NAME and HOST columns.";
    auto text = fmt::format("{} row{} \u00B7 {} usable \u00B7 {} selected", m_rows.size(),
                            m_rows.size() == 1 ? "" : "s", usableCount(), selectedCount());
    if (shown->isTruncated)
        text += fmt::format(" \u00B7 sheet truncated at {} rows", SpreadsheetXLSXReader::maxRows);
    return text;
}

// A sheet name that is blank after trimming gives way to the file name without its last extension,
// so "lab.xlsx" becomes "lab".
std::string MultiPingSpreadsheetImportViewModel::defaultPresetName() const {
    if (const auto* shown = sheet(); shown && !UnicodeText::trimmed(shown->name).empty())
        return shown->name;
    return std::filesystem::path(m_fileName).stem().string();
}

std::string MultiPingSpreadsheetImportViewModel::sheetLabel(const SpreadsheetSheet& sheet) {
    auto label = sheet.name;
    if (!multi_ping_sheet_import::sheetHasContent(sheet)) label += " (empty)";
    if (sheet.isHidden) label += " (hidden)";
    if (sheet.isTruncated) label += " (truncated)";
    return label;
}

// Prefers the first sheet whose guessed header row holds an address header, then the first sheet
// with content, then index 0. In a workbook without sheets that 0 is out of range, which sheet()
// answers with a null pointer.
std::int64_t MultiPingSpreadsheetImportViewModel::preferredSheetIndex(
    const SpreadsheetWorkbook& workbook) {
    std::optional<std::int64_t> firstWithContent;
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const auto& candidate = workbook.sheets[i];
        if (!multi_ping_sheet_import::sheetHasContent(candidate)) continue;
        if (!firstWithContent) firstWithContent = static_cast<std::int64_t>(i);
        const auto guess = MultiPingSpreadsheetMapper::headerRowGuess(candidate.rows);
        if (guess >= candidate.rows.size()) continue;
        const auto& header = candidate.rows[guess];
        if (std::any_of(header.begin(), header.end(), [](const std::string& cell) {
                return MultiPingSpreadsheetMapper::isAddressHeader(cell);
            }))
            return static_cast<std::int64_t>(i);
    }
    return firstWithContent.value_or(0);
}

// ---------------------------------------------------------------- ticks

void MultiPingSpreadsheetImportViewModel::setChecked(const std::string& id, bool checked) {
    const auto row = std::find_if(m_rows.begin(), m_rows.end(),
                                  [&](const SpreadsheetImportRow& r) { return r.id == id; });
    // Unknown ids and rows with a reason are ignored, so neither set takes in an unusable row.
    if (row == m_rows.end() || row->reason) return;
    if (checked) {
        m_checkedIDs.insert(id);
        m_uncheckedIDs.erase(id);
    } else {
        m_checkedIDs.erase(id);
        m_uncheckedIDs.insert(id);
    }
    emit checksChanged();
}

void MultiPingSpreadsheetImportViewModel::selectAll() {
    m_uncheckedIDs.clear();
    m_checkedIDs.clear();
    for (const auto& row : m_rows)
        if (!row.reason) m_checkedIDs.insert(row.id);
    emit checksChanged();
}

// Each usable id is recorded as unticked, not just removed from the ticked set, because a rebuild
// that preserves the selection works from the unticked ids alone.
void MultiPingSpreadsheetImportViewModel::selectNone() {
    m_checkedIDs.clear();
    m_uncheckedIDs.clear();
    for (const auto& row : m_rows)
        if (!row.reason) m_uncheckedIDs.insert(row.id);
    emit checksChanged();
}

// Devices come in row order, and each call draws new random ids, so two calls give different
// devices for the same rows.
std::vector<MultiPingDevice> MultiPingSpreadsheetImportViewModel::selectedDevices() const {
    std::vector<MultiPingDevice> devices;
    for (const auto& row : m_rows)
        if (!row.reason && m_checkedIDs.count(row.id))
            devices.push_back(MultiPingDevice::fresh(Uuid::random(), row.name, row.host));
    return devices;
}

SpreadsheetRememberedMapping MultiPingSpreadsheetImportViewModel::rememberedMapping() const {
    const auto header = headerCells();
    // The title is empty without a column or a header, and also when the header row is shorter
    // than the chosen column.
    const auto title = [&](const std::optional<std::size_t>& column) -> std::string {
        if (!column || !header || *column >= header->size()) return {};
        return (*header)[*column];
    };
    return {title(m_nameColumn), title(m_hostColumn), title(m_secondHostColumn),
            std::string(UnicodeText::trimmed(m_suffix))};
}

// ---------------------------------------------------------------- guesses

void MultiPingSpreadsheetImportViewModel::reguessAll() {
    const auto* shown = sheet();
    if (!shown) {
        m_rows.clear();
        m_checkedIDs.clear();
        m_uncheckedIDs.clear();
        emit rowsChanged();
        emit checksChanged();
        return;
    }
    // Without the flag, setHeaderRowNumber would guess and rebuild itself when the number changes,
    // and do nothing when it stays the same. Suppressing it and calling both steps below runs them
    // exactly once in either case.
    m_suppressRebuild = true;
    setHeaderRowNumber(
        static_cast<std::int64_t>(MultiPingSpreadsheetMapper::headerRowGuess(shown->rows)) + 1);
    m_suppressRebuild = false;
    reguessColumns();
    rebuild(false);
}

// Sets the three columns without rebuilding, so that no rows are built from a mix of old and new
// columns. Callers must call rebuild afterwards.
void MultiPingSpreadsheetImportViewModel::reguessColumns() {
    const auto* shown = sheet();
    if (!shown) return;
    SpreadsheetColumnGuess guess;
    if (const auto header = headerCells()) {
        guess = MultiPingSpreadsheetMapper::columnGuesses(*header, m_remembered);
    } else {
        // Without a header the position decides: the first column is the name, and the second is
        // the host if the sheet has one.
        guess.nameColumn = 0;
        if (shown->maxColumns() >= 2) guess.hostColumn = 1;
    }
    m_suppressRebuild = true;
    setNameColumn(guess.nameColumn);
    setHostColumn(guess.hostColumn);
    setSecondHostColumn(guess.secondHostColumn);
    m_suppressRebuild = false;
}

// Builds the rows again and derives the ticks from them. With preserveSelection, rows the user
// unticked stay unticked as long as their ids are still usable; otherwise every usable row is
// ticked. Without a sheet, a name column or a host column, everything is cleared.
void MultiPingSpreadsheetImportViewModel::rebuild(bool preserveSelection) {
    const auto* shown = sheet();
    if (!shown || !m_nameColumn || !m_hostColumn) {
        m_rows.clear();
        m_checkedIDs.clear();
        m_uncheckedIDs.clear();
        emit rowsChanged();
        emit checksChanged();
        return;
    }
    auto second = m_secondHostColumn;
    // A second host column equal to the first is left out of this build only; the user's choice
    // stays stored.
    if (second == m_hostColumn) second.reset();
    // The row builder takes a zero-based header index, with -1 for none: header 3 becomes 2, and 0
    // becomes -1.
    const std::int64_t headerRow = m_headerRowNumber <= 0 ? -1 : m_headerRowNumber - 1;
    m_rows = MultiPingSpreadsheetMapper::buildRows(shown->rows, headerRow, *m_nameColumn,
                                                   *m_hostColumn, second, m_suffix);
    if (!preserveSelection) m_uncheckedIDs.clear();
    std::set<std::string> usable;
    for (const auto& row : m_rows)
        if (!row.reason) usable.insert(row.id);
    std::set<std::string> kept;
    // With usable rows a, b, c and unticked ids b, x, this keeps b, and the difference below ticks
    // a and c. The id x is forgotten, so if that row comes back in a later rebuild it is ticked.
    std::set_intersection(m_uncheckedIDs.begin(), m_uncheckedIDs.end(), usable.begin(),
                          usable.end(), std::inserter(kept, kept.end()));
    m_uncheckedIDs = std::move(kept);
    m_checkedIDs.clear();
    std::set_difference(usable.begin(), usable.end(), m_uncheckedIDs.begin(),
                        m_uncheckedIDs.end(), std::inserter(m_checkedIDs, m_checkedIDs.end()));
    // Both signals wait until the rows and the two sets agree, so a listener never reads ticks
    // that belong to earlier rows.
    emit rowsChanged();
    emit checksChanged();
}

} // namespace reelkit
