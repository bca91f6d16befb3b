/*
 * Turns one sheet of a workbook into camera entries. Setters store their value through assign()
 * and, unless m_suppressRebuild is set, start the step that depends on it, ending in reparse(),
 * which rebuilds rows and groups and seeds a mapping for each group that has none. Changes to a
 * mapping pass through storeMapping(), which updates m_mappings and m_statuses together. Previews,
 * counts and the final result are not stored but computed from this state at each call.
 */
#include "planner/CardwiseImportViewModel.h"

#include <algorithm>

#include "planner/core/CardwiseCameraMatcher.h"
#include "planner/core/CardwiseRateTable.h"

namespace reelkit {

namespace {

// sheet() returns a reference, so its fallback has to outlive the call.
const SpreadsheetSheet emptySheet{};

// Stores `value` in `field` and tells observers, unless nothing changes.
template <class T, class Signal>
bool assign(T& field, T value, CardwiseImportViewModel* model, Signal signal) {
    // The result tells the setters whether a rebuild is due, so setting the same value again costs
    // no reparse.
    if (field == value) return false;
    // Written before the signal, so a slot that reads the field back gets the new value.
    field = std::move(value);
    Q_EMIT (model->*signal)();
    return true;
}

CardwiseCardPlan singleCard(std::string card) { return CardwiseCardPlan{std::move(card), std::nullopt, CardwiseSlotMode::single}; }

} // namespace

std::string_view CardwiseImportViewModel::badgeText(Status status) noexcept {
    switch (status) {
    case Status::remembered: return "remembered";
    // The three escaped bytes are the UTF-8 form of the dash, so the text does not depend on the
    // encoding the source is compiled in. The space after them ends the last escape, which would
    // otherwise take in a following hex digit.
    case Status::suggested: return "suggested \xE2\x80\x94 check";
    case Status::needsCamera: return "needs a camera";
    case Status::set: return "set";
    case Status::skipped: return "skipped";
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new status is not handled.
    return "";
}

CardwiseImportViewModel::CardwiseImportViewModel(SpreadsheetWorkbook workbook, std::string fileName,
                                                 std::shared_ptr<const CardwiseRateTable> table,
                                                 const CardwiseSettings& settings, QObject* parent)
    : QObject(parent),
      m_workbook(std::move(workbook)),
      m_fileName(std::move(fileName)),
      m_table(std::move(table)),
      m_projectFPS(settings.project.projectFPS),
      m_rememberedMappings(settings.typeMappings),
      m_memory(settings.importMemory) {
    // Labels already taken; previewEntries() passes them on in add mode.
    for (const auto& entry : settings.entries) m_existingLabels.insert(entry.labels.begin(), entry.labels.end());
    m_hasExistingCameras = !settings.entries.empty();
    m_mode = m_hasExistingCameras ? Mode::add : Mode::replace;
    m_sheetIndex = CardwiseImport::preferredSheet(m_workbook, m_memory.sheetName);
    m_headerRowNumber = 1;
    // Has to come last: it parses the sheet and seeds mappings, which needs the workbook, the
    // memory, the remembered mappings, the table and the sheet index.
    guessHeaderAndColumns();
}

// Choices -------------------------------------------------------------------------

void CardwiseImportViewModel::setSheetIndex(std::size_t index) {
    if (assign(m_sheetIndex, index, this, &CardwiseImportViewModel::sheetIndexChanged) && !m_suppressRebuild)
        guessHeaderAndColumns();
}

// Call this before markReadingsAsPreviews(), which copies the flag set here.
void CardwiseImportViewModel::askForReading() {
    m_sheetsAreReadings = true;
    m_readingChosen = false;
    Q_EMIT readingChosenChanged();
}

// Setting the header row normally guesses the columns again. With rebuilding suppressed it does
// not, and one reparse at the end covers all four choices. The sheet index is not part of the
// choices and stays as it is.
void CardwiseImportViewModel::apply(const CardwiseImportChoices& choices) {
    m_suppressRebuild = true;
    setHeaderRowNumber(choices.headerRowNumber);
    setIdColumn(choices.idColumn);
    // Without a type column reparse() yields no rows, so a missing one leaves the present column
    // in place. The ID and group columns are optional, and a missing one clears them.
    if (choices.typeColumn) setTypeColumn(choices.typeColumn);
    setGroupColumn(choices.groupColumn);
    m_suppressRebuild = false;
    reparse();
}

// Has an effect only after askForReading(). No signal is sent.
void CardwiseImportViewModel::markReadingsAsPreviews() { m_readingsArePreviews = m_sheetsAreReadings; }

// Picking the sheet already shown changes no index and so rebuilds nothing, but it still counts as
// choosing a reading. That is why the flag is handled apart from setSheetIndex(). The signal goes
// out on the first pick only, until askForReading() resets the flag.
void CardwiseImportViewModel::chooseSheet(std::size_t index) {
    setSheetIndex(index);
    if (!m_sheetsAreReadings || m_readingChosen) return;
    m_readingChosen = true;
    Q_EMIT readingChosenChanged();
}

void CardwiseImportViewModel::setHeaderRowNumber(std::int64_t number) {
    if (!assign(m_headerRowNumber, number, this, &CardwiseImportViewModel::headerRowNumberChanged) || m_suppressRebuild)
        return;
    // guessColumns() calls three setters, each of which would reparse with a half-updated set of
    // columns.
    m_suppressRebuild = true;
    guessColumns();
    m_suppressRebuild = false;
    reparse();
}

void CardwiseImportViewModel::setIdColumn(std::optional<std::int64_t> column) {
    if (assign(m_idColumn, column, this, &CardwiseImportViewModel::idColumnChanged) && !m_suppressRebuild) reparse();
}

void CardwiseImportViewModel::setTypeColumn(std::optional<std::int64_t> column) {
    if (assign(m_typeColumn, column, this, &CardwiseImportViewModel::typeColumnChanged) && !m_suppressRebuild) reparse();
}

void CardwiseImportViewModel::setGroupColumn(std::optional<std::int64_t> column) {
    if (assign(m_groupColumn, column, this, &CardwiseImportViewModel::groupColumnChanged) && !m_suppressRebuild)
        reparse();
}

// Needs no reparse: the mode matters only to previewEntries() and result(), which read it when
// called.
void CardwiseImportViewModel::setMode(Mode mode) { assign(m_mode, mode, this, &CardwiseImportViewModel::modeChanged); }

void CardwiseImportViewModel::setUncheckedRows(std::set<std::int64_t> rows) {
    assign(m_uncheckedRows, std::move(rows), this, &CardwiseImportViewModel::uncheckedRowsChanged);
}

// The guess is a zero-based index and the header row number counts from 1, so index 2 becomes row
// 3. The columns are guessed here explicitly, because the suppressed setter does not do it, and
// because a new sheet may have its header at the same number as the old one.
void CardwiseImportViewModel::guessHeaderAndColumns() {
    m_suppressRebuild = true;
    setHeaderRowNumber(static_cast<std::int64_t>(CardwiseImport::headerRow(sheet())) + 1);
    guessColumns();
    m_suppressRebuild = false;
    reparse();
}

// Both callers suppress rebuilding first and reparse afterwards. When nothing can be guessed all
// three columns are cleared, so none is left over from another header.
void CardwiseImportViewModel::guessColumns() {
    const auto columns = CardwiseImport::columnGuesses(headerCells(), m_memory);
    setIdColumn(columns ? columns->id : std::nullopt);
    setTypeColumn(columns ? std::optional<std::int64_t>(columns->type) : std::nullopt);
    setGroupColumn(columns ? columns->group : std::nullopt);
}

// Rebuilds rows and groups from the current choices. Mappings are never removed here, so a type
// that disappears with one column choice and returns with another still has its set-up.
void CardwiseImportViewModel::reparse() {
    if (!m_typeColumn) {
        assign(m_rows, {}, this, &CardwiseImportViewModel::rowsChanged);
        assign(m_groups, {}, this, &CardwiseImportViewModel::groupsChanged);
        assign(m_skippedPlaceholders, std::int64_t{0}, this, &CardwiseImportViewModel::skippedPlaceholdersChanged);
        return;
    }
    // Back to a zero-based index: row 3 gives 2, while 0 or a negative number gives 0.
    const auto header = static_cast<std::size_t>(std::max<std::int64_t>(m_headerRowNumber - 1, 0));
    auto parsed = CardwiseImport::rows(sheet(), header,
                                       CardwiseImport::Columns{m_idColumn, *m_typeColumn, m_groupColumn});
    // Has to be worked out before the rows are moved into the member below.
    auto groups = CardwiseImport::typeGroups(parsed.rows);
    assign(m_rows, std::move(parsed.rows), this, &CardwiseImportViewModel::rowsChanged);
    assign(m_skippedPlaceholders, parsed.skipped, this, &CardwiseImportViewModel::skippedPlaceholdersChanged);
    assign(m_groups, std::move(groups), this, &CardwiseImportViewModel::groupsChanged);

    // Forgets unchecked rows that no longer exist: with 4 and 9 unchecked and only rows 2 to 6
    // parsed, just 4 remains.
    std::set<std::int64_t> stillThere;
    for (const auto& row : m_rows) {
        if (m_uncheckedRows.count(row.rowNumber)) stillThere.insert(row.rowNumber);
    }
    setUncheckedRows(std::move(stillThere));
    // Only groups without a mapping are seeded, which protects what the user has set. A group that
    // needs a camera has no mapping and is tried again at each reparse. groupsChanged has already
    // gone out by now, so its slots may meet a group that has no status yet.
    for (const auto& group : m_groups) {
        if (!m_mappings.count(group.key)) seedMapping(group);
    }
}

// Mappings ----------------------------------------------------------------------------

void CardwiseImportViewModel::storeMapping(const std::string& key, std::optional<CardwiseTypeMapping> mapping,
                                           Status status) {
    // Changes are made to copies, so assign() can compare old with new and stay silent when they
    // are equal. mappingsChanged is sent before the status is stored, so a slot on it still reads
    // the old status. An empty mapping removes the entry but records the status all the same.
    auto mappings = m_mappings;
    if (mapping) mappings[key] = std::move(*mapping);
    else mappings.erase(key);
    assign(m_mappings, std::move(mappings), this, &CardwiseImportViewModel::mappingsChanged);
    auto statuses = m_statuses;
    statuses[key] = status;
    assign(m_statuses, std::move(statuses), this, &CardwiseImportViewModel::statusesChanged);
}

// Tries the remembered mappings first, then a camera matched by the type's text, and otherwise
// marks the group as needing a camera.
void CardwiseImportViewModel::seedMapping(const CardwiseImport::TypeGroup& group) {
    auto remembered = m_rememberedMappings.find(group.key);
    // If the group's own key is not remembered, a key built from its type is tried. What is found
    // there is stored under the group's own key, so later edits affect this group alone.
    if (remembered == m_rememberedMappings.end())
        remembered = m_rememberedMappings.find(CardwiseImport::mappingKey(group.type, ""));
    if (remembered != m_rememberedMappings.end()) {
        storeMapping(group.key, remembered->second, remembered->second.skip ? Status::skipped : Status::remembered);
        return;
    }
    std::vector<std::pair<std::string, std::string>> cameras;
    for (auto& option : m_table->cameras()) cameras.emplace_back(std::move(option.id), std::move(option.name));
    if (const auto camera = CardwiseCameraMatcher::bestCamera(group.type, cameras)) {
        const auto& formats = m_table->formats(*camera);
        if (!formats.empty()) {
            // Starts from the camera's first format and leaves codec and quality to
            // completedKey(). If that gives no key, the group ends up needing a camera.
            if (auto key = m_table->completedKey(*camera, formats.front(), std::nullopt, std::nullopt)) {
                CardwiseTypeMapping mapping;
                // The card is looked up before the key is moved into the mapping. Without a
                // default card the rate is still suggested, with no card plan.
                if (const auto* card = m_table->defaultCard(*key, m_projectFPS)) mapping.cardPlan = singleCard(card->id);
                mapping.rate = std::move(*key);
                storeMapping(group.key, std::move(mapping), Status::suggested);
                return;
            }
        }
    }
    storeMapping(group.key, std::nullopt, Status::needsCamera);
}

// Returns a copy, so the setters can edit it freely and hand it back through storeMapping().
std::optional<CardwiseTypeMapping> CardwiseImportViewModel::mapping(const std::string& key) const {
    const auto it = m_mappings.find(key);
    if (it == m_mappings.end()) return std::nullopt;
    return it->second;
}

// The camera, format, codec and quality setters all end here. An empty rate, as when no key could
// be completed, leaves the mapping untouched. The present card plan survives if the new rate
// allows its slot A card; otherwise the default card for the rate replaces it, or no plan if there
// is none.
void CardwiseImportViewModel::setRate(const std::string& key, const std::optional<CardwiseRateKey>& rate) {
    if (!rate) return;
    auto mapping = this->mapping(key).value_or(CardwiseTypeMapping{});
    bool keepCard = false;
    if (mapping.cardPlan) {
        if (const auto* card = m_table->card(mapping.cardPlan->slotA)) {
            const auto* found = m_table->rate(*rate, m_projectFPS);
            const auto allowed = m_table->compatibleCards(rate->cameraID, rate->codec, rate->imagerModeID, rate->raster,
                                                          m_projectFPS,
                                                          found ? std::optional<double>(found->mbps) : std::nullopt);
            // Compares pointers, not IDs, so it relies on card() and compatibleCards() giving the
            // same object for the same card.
            keepCard = std::find(allowed.begin(), allowed.end(), card) != allowed.end();
        }
    }
    if (!keepCard) {
        const auto* card = m_table->defaultCard(*rate, m_projectFPS);
        mapping.cardPlan = card ? std::optional<CardwiseCardPlan>(singleCard(card->id)) : std::nullopt;
    }
    // Choosing a rate also ends skipping.
    mapping.skip = false;
    mapping.rate = rate;
    storeMapping(key, std::move(mapping), Status::set);
}

// Starts afresh from the camera's first format; the codec and quality of the former camera are not
// carried over.
void CardwiseImportViewModel::setCamera(const std::string& key, const std::string& camera) {
    const auto& formats = m_table->formats(camera);
    if (formats.empty()) return;
    setRate(key, m_table->completedKey(camera, formats.front(), std::nullopt, std::nullopt));
}

// Does nothing until the type has a rate, because the camera is taken from it. The present codec
// and quality are passed along for completedKey() to work with.
void CardwiseImportViewModel::setFormat(const std::string& key, const CardwiseRecordingFormat& format) {
    const auto current = mapping(key);
    if (!current || !current->rate) return;
    const auto& rate = *current->rate;
    setRate(key, m_table->completedKey(rate.cameraID, format, rate.codec, rate.quality));
}

void CardwiseImportViewModel::setCodec(const std::string& key, const std::string& codec) {
    const auto current = mapping(key);
    if (!current || !current->rate) return;
    const auto& rate = *current->rate;
    setRate(key, m_table->completedKey(rate.cameraID, CardwiseRecordingFormat{rate.imagerModeID, rate.raster}, codec,
                                       rate.quality));
}

// Changes only the quality in a copy of the key. Unlike the format and codec setters, it does not
// go through completedKey().
void CardwiseImportViewModel::setQuality(const std::string& key, const std::string& quality) {
    const auto current = mapping(key);
    if (!current || !current->rate) return;
    auto rate = *current->rate;
    rate.quality = quality;
    setRate(key, rate);
}

// No card clears the plan but keeps the rate.
void CardwiseImportViewModel::setCard(const std::string& key, const std::optional<std::string>& card) {
    auto current = mapping(key);
    if (!current || !current->rate) return;
    current->cardPlan = card ? std::optional<CardwiseCardPlan>(singleCard(*card)) : std::nullopt;
    storeMapping(key, std::move(current), Status::set);
}

// Rate and card stay in the mapping while it is skipped, so they are back when skipping ends. The
// status is worked out anew: a suggested type that is skipped and then restored becomes set.
void CardwiseImportViewModel::setSkip(const std::string& key, bool skip) {
    auto current = mapping(key).value_or(CardwiseTypeMapping{});
    current.skip = skip;
    const auto status = skip ? Status::skipped : current.rate ? Status::set : Status::needsCamera;
    storeMapping(key, std::move(current), status);
}

// Derived values --------------------------------------------------------------------------

const SpreadsheetSheet& CardwiseImportViewModel::sheet() const noexcept {
    return m_sheetIndex < m_workbook.sheets.size() ? m_workbook.sheets[m_sheetIndex] : emptySheet;
}

// Each option carries the sheet's position in the workbook, not in this list: with content in
// sheets 0 and 2 only, the indexes are 0 and 2.
std::vector<std::pair<std::size_t, std::string>> CardwiseImportViewModel::sheetOptions() const {
    std::vector<std::pair<std::size_t, std::string>> options;
    for (std::size_t i = 0; i < m_workbook.sheets.size(); ++i) {
        const auto& sheet = m_workbook.sheets[i];
        if (!CardwiseImport::hasContent(sheet)) continue;
        auto label = sheet.isHidden ? sheet.name + " (hidden)" : sheet.name;
        if (sheet.isTruncated) label += " (truncated)";
        options.emplace_back(i, std::move(label));
    }
    return options;
}

std::vector<std::string> CardwiseImportViewModel::headerCells() const {
    const auto& rows = sheet().rows;
    // With five rows, numbers 1 to 5 are valid; 0 and 6 give no cells.
    if (m_headerRowNumber < 1 || static_cast<std::size_t>(m_headerRowNumber) > rows.size()) return {};
    return rows[static_cast<std::size_t>(m_headerRowNumber - 1)];
}

std::vector<std::pair<std::int64_t, std::string>> CardwiseImportViewModel::columnOptions() const {
    const auto header = headerCells();
    const auto& rows = sheet().rows;
    static const std::vector<std::string> noSample;
    // The header number counts from 1, so used as an index it points at the row just below: header
    // row 3 gives index 3, the fourth row. That row supplies the sample for the labels.
    const auto& sample = m_headerRowNumber >= 0 && static_cast<std::size_t>(m_headerRowNumber) < rows.size()
                             ? rows[static_cast<std::size_t>(m_headerRowNumber)]
                             : noSample;
    // Counts the whole sheet's columns, since data rows may be wider than the header.
    const auto count = std::max<std::size_t>(1, sheet().maxColumns());
    std::vector<std::pair<std::int64_t, std::string>> options;
    for (std::size_t i = 0; i < count; ++i)
        options.emplace_back(static_cast<std::int64_t>(i), SpreadsheetHeader::columnLabel(i, &header, sample));
    return options;
}

std::vector<CardwiseImport::Row> CardwiseImportViewModel::checkedRows() const {
    std::vector<CardwiseImport::Row> rows;
    for (const auto& row : m_rows) {
        if (!m_uncheckedRows.count(row.rowNumber)) rows.push_back(row);
    }
    return rows;
}

std::vector<CardwiseEntry> CardwiseImportViewModel::previewEntries() const {
    static const std::set<std::string> none;
    // In replace mode the existing labels are left out, so they do not affect the new ones.
    return CardwiseImport::entries(checkedRows(), m_mappings, m_mode == Mode::add ? m_existingLabels : none);
}

// Matches entries to rows by position, which holds only while CardwiseImport::entries() makes one
// entry, in row order, for each row that passes the test below. If row 3 of rows 2 to 4 is
// skipped, the first entry belongs to row 2 and the second to row 4.
std::map<std::int64_t, std::string> CardwiseImportViewModel::previewLetters() const {
    const auto entries = previewEntries();
    std::map<std::int64_t, std::string> letters;
    std::size_t next = 0;
    for (const auto& row : checkedRows()) {
        const auto it = m_mappings.find(row.key);
        if (it == m_mappings.end() || it->second.skip || !it->second.rate) continue;
        if (next >= entries.size()) break;
        const auto& labels = entries[next++].labels;
        letters[row.rowNumber] = labels.empty() ? std::string() : labels.front();
    }
    return letters;
}

// Adds up rows, not groups: two groups of 3 and 2 rows without a camera give 5. Unchecked rows are
// not subtracted.
std::int64_t CardwiseImportViewModel::unmappedCount() const {
    std::int64_t count = 0;
    for (const auto& group : m_groups) {
        const auto it = m_statuses.find(group.key);
        if (it == m_statuses.end() || it->second == Status::needsCamera) count += group.count;
    }
    return count;
}

CardwiseImportViewModel::Result CardwiseImportViewModel::result() const {
    Result result;
    for (const auto& group : m_groups) {
        const auto it = m_mappings.find(group.key);
        // Leaves out undecided types, and by going through m_groups also mappings kept from a
        // sheet or column no longer chosen.
        if (it != m_mappings.end() && (it->second.skip || it->second.rate)) result.mappings[group.key] = it->second;
    }
    const auto header = headerCells();
    // The memory keeps header texts instead of column positions; columnGuesses() receives them at
    // the next import. A column that is unset or beyond the header gives an empty text.
    auto cell = [&](std::optional<std::int64_t> column) {
        if (!column || *column < 0 || static_cast<std::size_t>(*column) >= header.size()) return std::string();
        return header[static_cast<std::size_t>(*column)];
    };
    result.memory = CardwiseImportMemory{sheet().name, cell(m_idColumn), cell(m_typeColumn), cell(m_groupColumn)};
    result.entries = previewEntries();
    result.replace = m_mode == Mode::replace;
    result.fileName = m_fileName;
    return result;
}

} // namespace reelkit
