#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OutsideText.h"
#include "spreadsheet/SpreadsheetWorkbook.h"

namespace reelkit {

/// Reads comma- or semicolon-separated text. One character separates the
/// fields of a whole text: the comma, or the semicolon that spreadsheets
/// write where the comma is the decimal mark (see separator()); the other
/// one, and tabs, are ordinary characters. Double quotes quote. A record
/// ends where a CSV writer ends one, at LF, CR or CR LF: writers quote only
/// fields that hold those, the separator or a quote, so any other
/// line-breaking character (U+2028, U+2029, NEL, a vertical tab or form
/// feed) met outside quotes is part of its field. The text is read as
/// user-perceived characters, so a quote or separator carrying a combining
/// mark is an ordinary character and CR LF is one line end. Never fails:
/// malformed quoting only changes how the text splits, and a quote that
/// never closes is reported to a caller who asks (Reading).
struct SpreadsheetCSV {
    struct Record {
        /// 1-based number of the text line on which the record starts,
        /// counting line ends inside quoted fields.
        std::int64_t lineNumber = 0;
        /// The fields in order, untrimmed.
        std::vector<std::string> fields;
        friend bool operator==(const Record&, const Record&) = default;
    };

    /// What a caller learns of a read beside its records, and how it may
    /// follow and stop a long one.
    struct Reading {
        /// Set to the 1-based line of a quote that never closes, which takes
        /// the rest of the text into its field; left alone otherwise.
        std::optional<std::int64_t>* unclosedQuoteLine = nullptr;
        /// Checked and told the bytes read now and then.
        /// @throws OutsideText::Stopped from the read when stopped.
        const OutsideText::Progress* progress = nullptr;
    };

    /// The field separator of `text`: ';' when, of the first 25 lines that
    /// hold a comma or a semicolon outside quotes, more hold more semicolons
    /// than commas ("Cam;Type;FPS", "A;ALEXA 35;23,976") than the other way
    /// round; else ','. Lines that begin with "#" are comments and never
    /// decide.
    static char separator(std::string_view text);

    /// Every record of `text` (UTF-8), in order, fields split at
    /// separator(text). A leading byte-order mark is dropped; a blank line
    /// is one empty field; a final line end adds no record; an unclosed
    /// quote runs to the end of the text.
    static std::vector<Record> records(std::string_view text);
    /// As above, split at `separator` (',' or ';').
    static std::vector<Record> records(std::string_view text, char separator);
    static std::vector<Record> records(std::string_view text, char separator, const Reading& reading);

    /// `text` as a sheet with id 0: one row per record, each field trimmed of
    /// white space and line ends and empty cells at the row's end removed.
    static SpreadsheetSheet sheet(std::string_view text, const std::string& name);
    static SpreadsheetSheet sheet(std::string_view text, const std::string& name, const Reading& reading);

    /// "Line 4 opens a quote that never closes, so the rest of the file is
    /// read into one field." for a quote that opens on `line`.
    static std::string unclosedQuoteSentence(std::int64_t line);
};

} // namespace reelkit
