#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "planner/core/CardwiseImport.h"
#include "planner/core/CardwiseSettings.h"
#include "spreadsheet/SpreadsheetWorkbook.h"
#include "platform/Uuid.h"

namespace reelkit {

class CardwiseRateTable;

/// What the user chose of an import's sheet, to carry over to the same
/// file read again.
struct CardwiseImportChoices {
    std::int64_t headerRowNumber = 1;
    std::optional<std::int64_t> idColumn;
    std::optional<std::int64_t> typeColumn;
    std::optional<std::int64_t> groupColumn;
};

/// One camera-list import: the chosen sheet, header row and columns, the
/// parsed rows and camera types, a rate-table set-up and card per type
/// (remembered, suggested or set by the user), ticked rows and the
/// replace/add choice. Choices flow one way (sheet → header row → columns →
/// rows → mappings → preview); a change upstream rebuilds what follows and
/// keeps the mappings already chosen. Assigning a value equal to the current
/// one is silent. Main thread only, once made: it may be made on a worker
/// and moved to the main thread.
class CardwiseImportViewModel : public QObject {
    Q_OBJECT

public:
    enum class Status { remembered, suggested, needsCamera, set, skipped };
    /// The badge the import sheet shows: "remembered", "suggested — check",
    /// "needs a camera", "set", "skipped".
    static std::string_view badgeText(Status status) noexcept;

    /// Raw values "replace" and "add".
    enum class Mode { replace, add };
    static std::string_view toString(Mode mode) noexcept { return mode == Mode::replace ? "replace" : "add"; }

    struct Result {
        std::vector<CardwiseEntry> entries;
        bool replace = false;
        /// The mappings to remember, by grouping key.
        std::map<std::string, CardwiseTypeMapping> mappings;
        CardwiseImportMemory memory;
        std::string fileName;
    };

    /// `table` must not be null.
    CardwiseImportViewModel(SpreadsheetWorkbook workbook, std::string fileName,
                            std::shared_ptr<const CardwiseRateTable> table, const CardwiseSettings& settings,
                            QObject* parent = nullptr);

    const Uuid& id() const noexcept { return m_id; }
    const SpreadsheetWorkbook& workbook() const noexcept { return m_workbook; }
    const std::string& fileName() const noexcept { return m_fileName; }
    const CardwiseRateTable& table() const noexcept { return *m_table; }
    double projectFPS() const noexcept { return m_projectFPS; }
    bool hasExistingCameras() const noexcept { return m_hasExistingCameras; }

    std::size_t sheetIndex() const noexcept { return m_sheetIndex; }
    void setSheetIndex(std::size_t index);

    /// Makes the workbook's sheets readings of one text file, each in an
    /// encoding it may be in and named after it, of which the user must
    /// choose one before anything is imported: the reader could not tell.
    void askForReading();
    /// Whether the sheets are such readings.
    bool sheetsAreReadings() const noexcept { return m_sheetsAreReadings; }
    /// Whether the user has yet to choose a reading.
    bool readingToChoose() const noexcept { return m_sheetsAreReadings && !m_readingChosen; }
    /// Makes the readings' sheets previews of a large file: each holds the
    /// lines that show how it reads, not every row. Once the user chooses
    /// one, the planner reads the whole file in it and offers a new import.
    void markReadingsAsPreviews();
    bool readingsArePreviews() const noexcept { return m_readingsArePreviews; }
    /// Whether the rows shown are what an import would bring: a reading is
    /// chosen and its sheet holds every row.
    bool canImport() const noexcept { return !readingToChoose() && !m_readingsArePreviews; }
    /// The user's pick in the sheet menu, also of the sheet already shown.
    void chooseSheet(std::size_t index);
    CardwiseImportChoices choices() const { return {m_headerRowNumber, m_idColumn, m_typeColumn, m_groupColumn}; }
    /// Takes `choices` where the sheet has them, rebuilding once.
    void apply(const CardwiseImportChoices& choices);
    /// What the sheet shows about how the file was read ("Line 4 opens a
    /// quote that never closes, …"); empty when nothing is to be said.
    const std::string& sourceNote() const noexcept { return m_sourceNote; }
    void setSourceNote(std::string note) { m_sourceNote = std::move(note); }
    /// 1-based.
    std::int64_t headerRowNumber() const noexcept { return m_headerRowNumber; }
    void setHeaderRowNumber(std::int64_t number);
    std::optional<std::int64_t> idColumn() const noexcept { return m_idColumn; }
    void setIdColumn(std::optional<std::int64_t> column);
    std::optional<std::int64_t> typeColumn() const noexcept { return m_typeColumn; }
    void setTypeColumn(std::optional<std::int64_t> column);
    std::optional<std::int64_t> groupColumn() const noexcept { return m_groupColumn; }
    void setGroupColumn(std::optional<std::int64_t> column);
    Mode mode() const noexcept { return m_mode; }
    void setMode(Mode mode);
    const std::set<std::int64_t>& uncheckedRows() const noexcept { return m_uncheckedRows; }
    void setUncheckedRows(std::set<std::int64_t> rows);

    const std::vector<CardwiseImport::Row>& rows() const noexcept { return m_rows; }
    std::int64_t skippedPlaceholders() const noexcept { return m_skippedPlaceholders; }
    const std::vector<CardwiseImport::TypeGroup>& groups() const noexcept { return m_groups; }
    const std::map<std::string, CardwiseTypeMapping>& mappings() const noexcept { return m_mappings; }
    const std::map<std::string, Status>& statuses() const noexcept { return m_statuses; }

    /// The chosen sheet, or an empty one for an index outside the workbook.
    const SpreadsheetSheet& sheet() const noexcept;
    /// (index, name) of each sheet with content; hidden and truncated ones say so.
    std::vector<std::pair<std::size_t, std::string>> sheetOptions() const;
    /// The header row's cells; empty when the row does not exist.
    std::vector<std::string> headerCells() const;
    /// (index, "A · CAMERA TYPE") for every column of the sheet, at least one.
    std::vector<std::pair<std::int64_t, std::string>> columnOptions() const;
    /// The rows to import as they stand; new ids on every call.
    std::vector<CardwiseEntry> previewEntries() const;
    /// Row number → letter, for the ticked rows that will be imported.
    std::map<std::int64_t, std::string> previewLetters() const;
    /// Rows whose camera type still needs a camera.
    std::int64_t unmappedCount() const;

    std::optional<CardwiseTypeMapping> mapping(const std::string& key) const;
    void setSkip(const std::string& key, bool skip);
    void setCamera(const std::string& key, const std::string& camera);
    void setFormat(const std::string& key, const CardwiseRecordingFormat& format);
    void setCodec(const std::string& key, const std::string& codec);
    void setQuality(const std::string& key, const std::string& quality);
    void setCard(const std::string& key, const std::optional<std::string>& card);

    Result result() const;

Q_SIGNALS:
    void sheetIndexChanged();
    void headerRowNumberChanged();
    void idColumnChanged();
    void typeColumnChanged();
    void groupColumnChanged();
    void modeChanged();
    void rowsChanged();
    void skippedPlaceholdersChanged();
    void groupsChanged();
    void mappingsChanged();
    void statusesChanged();
    void uncheckedRowsChanged();
    void readingChosenChanged();

private:
    void guessHeaderAndColumns();
    void guessColumns();
    void reparse();
    void seedMapping(const CardwiseImport::TypeGroup& group);
    void setRate(const std::string& key, const std::optional<CardwiseRateKey>& rate);
    void storeMapping(const std::string& key, std::optional<CardwiseTypeMapping> mapping, Status status);
    std::vector<CardwiseImport::Row> checkedRows() const;

    Uuid m_id = Uuid::random();
    SpreadsheetWorkbook m_workbook;
    std::string m_fileName;
    std::shared_ptr<const CardwiseRateTable> m_table;
    double m_projectFPS = 0;
    std::map<std::string, CardwiseTypeMapping> m_rememberedMappings;
    std::set<std::string> m_existingLabels;
    bool m_hasExistingCameras = false;
    CardwiseImportMemory m_memory;

    std::size_t m_sheetIndex = 0;
    bool m_sheetsAreReadings = false;
    bool m_readingChosen = false;
    bool m_readingsArePreviews = false;
    std::string m_sourceNote;
    std::int64_t m_headerRowNumber = 1;
    std::optional<std::int64_t> m_idColumn;
    std::optional<std::int64_t> m_typeColumn;
    std::optional<std::int64_t> m_groupColumn;
    // Set while several choices change at once, so their handlers do not
    // rebuild in between.
    bool m_suppressRebuild = false;
    Mode m_mode = Mode::replace;
    std::vector<CardwiseImport::Row> m_rows;
    std::int64_t m_skippedPlaceholders = 0;
    std::vector<CardwiseImport::TypeGroup> m_groups;
    std::map<std::string, CardwiseTypeMapping> m_mappings;
    std::map<std::string, Status> m_statuses;
    std::set<std::int64_t> m_uncheckedRows;
};

} // namespace reelkit
