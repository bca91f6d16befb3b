// Any bytes as a file that should hold CSV text: refused as not text, or
// read with the separator it shows and through the helpers an import dialog
// runs on the sheet it gives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/SpreadsheetCSV.h"
#include "spreadsheet/SpreadsheetTextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text;
    try {
        text = SpreadsheetTextFile::decoded(std::string(bytes), "fuzz.csv");
    } catch (const SpreadsheetTextFile::NotTextError&) {
        // Refused files never reach the reader; the reader still takes any text.
        text = bytes;
    }
    try {
        // Each reading the user may be shown, decoded whole.
        for (const auto encoding : SpreadsheetTextFile::encodings(bytes, "fuzz.csv"))
            (void)SpreadsheetTextFile::decodedAs(bytes, encoding, "fuzz.csv");
    } catch (const SpreadsheetTextFile::NotTextError&) {
    }
    std::optional<std::int64_t> unclosed;
    (void)SpreadsheetCSV::records(text, ',', {.unclosedQuoteLine = &unclosed});
    (void)SpreadsheetCSV::records(text, ';');
    const SpreadsheetSheet sheet = SpreadsheetCSV::sheet(text, "fuzz.csv");
    const auto header = SpreadsheetHeader::rowGuess(sheet.rows, 25, [](const std::string& cell) {
        return SpreadsheetHeader::normalized(cell) == "CAMERA";
    });
    if (header < sheet.rows.size()) {
        const auto& row = sheet.rows[header];
        for (std::size_t column = 0; column < row.size() && column < 64; ++column)
            (void)SpreadsheetHeader::columnLabel(column, &row, row);
    }
    return 0;
}
