#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "multi_ping/model/MultiPingDevice.h"
#include "multi_ping/model/MultiPingSettings.h"
#include "multi_ping/model/MultiPingSpreadsheetMapper.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>
#endif

namespace reelkit {

/// The state behind the column-mapping sheet of one spreadsheet import:
/// the sheet and header row shown, the guessed or chosen columns, the
/// candidate devices they give and which of them are ticked. One per shown
/// sheet; main thread only.
class MultiPingSpreadsheetImportViewModel : public QObject {
    Q_OBJECT
public:
    /// One entry of the column pickers.
    struct ColumnOption {
        std::size_t index = 0;
        std::string label;
        friend bool operator==(const ColumnOption&, const ColumnOption&) = default;
    };

    /// Opens on the preferred sheet with guessed header row and columns;
    /// `settings` gives the remembered titles and suffix.
    MultiPingSpreadsheetImportViewModel(const MultiPingSpreadsheetImportRequest& request,
                                        const MultiPingSettings& settings,
                                        QObject* parent = nullptr);

    const SpreadsheetWorkbook& workbook() const noexcept { return m_workbook; }
    const std::string& fileName() const noexcept { return m_fileName; }
    MultiPingSpreadsheetImportPurpose purpose() const noexcept { return m_purpose; }

    // Each setter of a different value re-guesses or rebuilds as the field
    // asks: a new sheet re-guesses everything, a new header row the
    // columns; a new name or host column ticks every usable row again,
    // while a new second-host column or suffix keeps the user's unticks.
    std::int64_t selectedSheetIndex() const noexcept { return m_selectedSheetIndex; }
    void setSelectedSheetIndex(std::int64_t index);
    /// Whether the sheets are readings of a text file in several encodings.
    bool sheetsAreReadings() const noexcept { return m_sheetsAreReadings; }
    /// Whether the user has yet to choose one of those readings.
    bool readingToChoose() const noexcept { return m_sheetsAreReadings && !m_readingChosen; }
    /// The user's pick in the sheet menu, also of the sheet already shown.
    void chooseSheet(std::int64_t index);
    /// 1-based; 0 means the sheet has no header row.
    std::int64_t headerRowNumber() const noexcept { return m_headerRowNumber; }
    void setHeaderRowNumber(std::int64_t number);
    std::optional<std::size_t> nameColumn() const noexcept { return m_nameColumn; }
    void setNameColumn(std::optional<std::size_t> column);
    std::optional<std::size_t> hostColumn() const noexcept { return m_hostColumn; }
    void setHostColumn(std::optional<std::size_t> column);
    std::optional<std::size_t> secondHostColumn() const noexcept { return m_secondHostColumn; }
    void setSecondHostColumn(std::optional<std::size_t> column);
    const std::string& suffix() const noexcept { return m_suffix; }
    void setSuffix(const std::string& suffix);

    const std::vector<SpreadsheetImportRow>& rows() const noexcept { return m_rows; }
    const std::set<std::string>& checkedIDs() const noexcept { return m_checkedIDs; }

    /// The shown sheet; null when the index lies outside the workbook.
    const SpreadsheetSheet* sheet() const;
    /// The header row's cells, untrimmed: none without a header row or
    /// sheet, empty when the number lies beyond the last row.
    std::optional<std::vector<std::string>> headerCells() const;
    std::vector<ColumnOption> columnOptions() const;
    std::string statusText() const;
    std::size_t usableCount() const;
    std::size_t selectedCount() const;
    /// The sheet's name, or the file name without its last extension.
    std::string defaultPresetName() const;

    /// Rows with a reason, and ids no row has, are ignored.
    void setChecked(const std::string& id, bool checked);
    void selectAll();
    void selectNone();
    /// New waiting devices, one per ticked usable row, in sheet order.
    std::vector<MultiPingDevice> selectedDevices() const;
    /// The header titles of the chosen columns and the trimmed suffix.
    SpreadsheetRememberedMapping rememberedMapping() const;

    /// The sheet's name with " (empty)", " (hidden)", " (truncated)".
    static std::string sheetLabel(const SpreadsheetSheet& sheet);
    /// The first sheet with content whose guessed header names an address
    /// column; else the first with content; else 0.
    static std::int64_t preferredSheetIndex(const SpreadsheetWorkbook& workbook);

signals:
    /// The sheet, header row, columns or suffix changed.
    void mappingChanged();
    /// The candidate rows were built anew (once per re-guess).
    void rowsChanged();
    /// The ticks changed.
    void checksChanged();

private:
    void reguessAll();
    void reguessColumns();
    void rebuild(bool preserveSelection);

    SpreadsheetWorkbook m_workbook;
    std::string m_fileName;
    MultiPingSpreadsheetImportPurpose m_purpose;
    SpreadsheetRememberedMapping m_remembered;
    /// While the automatic guesses assign several fields at once, so that
    /// one re-guess ends in one rebuild.
    bool m_suppressRebuild = false;
    std::int64_t m_selectedSheetIndex = 0;
    bool m_sheetsAreReadings = false;
    bool m_readingChosen = false;
    std::int64_t m_headerRowNumber = 1;
    std::optional<std::size_t> m_nameColumn;
    std::optional<std::size_t> m_hostColumn;
    std::optional<std::size_t> m_secondHostColumn;
    std::string m_suffix;
    std::vector<SpreadsheetImportRow> m_rows;
    std::set<std::string> m_checkedIDs;
    /// Rows the user unticked; they stay unticked across rebuilds that
    /// keep the selection.
    std::set<std::string> m_uncheckedIDs;
};

} // namespace reelkit
