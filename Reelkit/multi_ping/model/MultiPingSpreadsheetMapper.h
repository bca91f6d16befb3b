#pragma once

#include "spreadsheet/SpreadsheetWorkbook.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// Where the ticked rows of a spreadsheet import go.
enum class MultiPingSpreadsheetImportPurpose { deviceList, preset };

/// One request to show the column-mapping sheet.
struct MultiPingSpreadsheetImportRequest {
    Uuid id;
    SpreadsheetWorkbook workbook;
    /// The opened file's last path component, extension included.
    std::string fileName;
    MultiPingSpreadsheetImportPurpose purpose = MultiPingSpreadsheetImportPurpose::deviceList;
    /// The sheets are readings of one text file, each in an encoding it may
    /// be in and named after it: the reader could not tell which, and the
    /// user chooses before anything is imported.
    bool sheetsAreReadings = false;
    friend bool operator==(const MultiPingSpreadsheetImportRequest&,
                           const MultiPingSpreadsheetImportRequest&) = default;
};

/// One candidate device of a sheet row (or of its second-address column).
struct SpreadsheetImportRow {
    /// "r" + row number, + "s" for the second-address device.
    std::string id;
    /// 1-based position of the source row among the sheet's rows.
    std::int64_t rowNumber = 0;
    std::string name;
    std::string host;
    bool isSecondHost = false;
    /// Why the row cannot be imported; empty when it can.
    std::optional<std::string> reason;
    friend bool operator==(const SpreadsheetImportRow&, const SpreadsheetImportRow&) = default;
};

/// The column titles of the last confirmed import; empty texts mean none.
struct SpreadsheetRememberedMapping {
    std::string nameHeader;
    std::string hostHeader;
    std::string secondHostHeader;
    std::string suffix;
    friend bool operator==(const SpreadsheetRememberedMapping&,
                           const SpreadsheetRememberedMapping&) = default;
};

struct SpreadsheetColumnGuess {
    std::optional<std::size_t> nameColumn;
    std::optional<std::size_t> hostColumn;
    std::optional<std::size_t> secondHostColumn;
    friend bool operator==(const SpreadsheetColumnGuess&, const SpreadsheetColumnGuess&) = default;
};

/// Header tests, column guesses and candidate rows of a spreadsheet import.
struct MultiPingSpreadsheetMapper {
    using Rows = std::vector<std::vector<std::string>>;

    /// The upper-cased texts that mean "no address yet" in a host cell.
    static bool isPlaceholderHost(std::string_view trimmedHost);
    /// The header names an address column (IP as a word, ADDR, HOST).
    static bool isAddressHeader(std::string_view header);
    /// A dotted, syntactically valid host name with at least one letter.
    static bool isHostname(std::string_view text);
    static std::size_t headerRowGuess(const Rows& rows);
    static SpreadsheetColumnGuess columnGuesses(const std::vector<std::string>& header,
                                                const SpreadsheetRememberedMapping& remembered);
    /// Candidate rows in sheet order. `headerRow` is -1 when the sheet has
    /// no header row; cells beyond a row's end read as empty.
    static std::vector<SpreadsheetImportRow> buildRows(const Rows& rows, std::int64_t headerRow,
                                                       std::size_t nameColumn,
                                                       std::size_t hostColumn,
                                                       std::optional<std::size_t> secondHostColumn,
                                                       std::string_view suffix);
};

/// Which CSV files need the column-mapping sheet.
struct MultiPingSpreadsheetRouting {
    /// The sheet to map, or nothing when the plain CSV list reader takes the
    /// file (a NAME/HOST header, or two columns at most).
    static std::optional<SpreadsheetSheet> csvSheetNeedingMapper(std::string_view text,
                                                                 const std::string& fileName);
};

} // namespace reelkit
