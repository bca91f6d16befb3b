#include <gtest/gtest.h>

#include <random>

#include "spreadsheet/SpreadsheetTextFile.h"

namespace reelkit {
namespace {

using Fallback = SpreadsheetTextFile::Fallback;

std::string randomBytes(std::size_t count, bool withNUL) {
    std::mt19937 random(7);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
        if (!withNUL && byte == '\0') byte = 1;
    }
    return bytes;
}

std::string utf16(const std::string& ascii, bool bigEndian) {
    std::string out;
    for (const char c : ascii) {
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

// What a file named .csv or .txt really holds decides: text goes to the
// reader, anything else is refused with what it is.
TEST(SpreadsheetTextFileTest, BinaryContentIsRefusedWhateverTheName) {
    const std::string camera = "Cam,Camera Type\nA,ALEXA 35\n";
    std::string longLine(300, 'x');
    longLine[150] = '\x1B';
    const struct {
        const char* name;
        std::string bytes;
        Fallback fallback;
        std::string expected; // the text, or the refusal
    } cases[] = {
        {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), Fallback::windows1252,
         "\u201cx.csv\u201d is a PNG image, not text."},
        {"JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), Fallback::windows1252,
         "\u201cx.csv\u201d is a JPEG image, not text."},
        {"GIF", "GIF89a\x01\x02", Fallback::windows1252, "\u201cx.csv\u201d is a GIF image, not text."},
        {"TIFF", std::string("II*\0\x08\0\0\0", 8), Fallback::windows1252, "\u201cx.csv\u201d is a TIFF image, not text."},
        {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", Fallback::windows1252, "\u201cx.csv\u201d is a PDF document, not text."},
        {"ZIP", "PK\x03\x04\x14\x00", Fallback::none,
         "\u201cx.csv\u201d is a ZIP archive, such as an .xlsx workbook, not text."},
        {"OLE", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", Fallback::none,
         "\u201cx.csv\u201d is a legacy Office document, such as an .xls workbook, not text."},
        {"random bytes", randomBytes(4096, true), Fallback::windows1252, "\u201cx.csv\u201d is binary data, not text."},
        {"random bytes without a NUL", randomBytes(4096, false), Fallback::windows1252,
         "\u201cx.csv\u201d is binary data, not text."},
        {"text with one NUL", camera + std::string(1, '\0'), Fallback::windows1252,
         "\u201cx.csv\u201d is binary data, not text."},
        {"UTF-16 with its mark", "\xFF\xFE" + utf16(camera, false), Fallback::windows1252,
         "\u201cx.csv\u201d is UTF-16 text; save it as UTF-8 and open it again."},
        {"UTF-16 big-endian without a mark", utf16(camera, true), Fallback::windows1252,
         "\u201cx.csv\u201d is UTF-16 text; save it as UTF-8 and open it again."},
        {"Latin-1 read as such", "A,Cam\xE9ra\n", Fallback::windows1252, "A,Cam\u00e9ra\n"},
        {"Windows-1252 read as such", "A;Sony FX3 \x96 B-cam;\x80 120\n", Fallback::windows1252,
         "A;Sony FX3 \u2013 B-cam;\u20ac 120\n"},
        {"Latin-1 refused", "A,Cam\xE9ra\n", Fallback::none, "The file \u201cx.csv\u201d is not UTF-8 text."},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + camera, Fallback::none, "\xEF\xBB\xBF" + camera},
        {"line ends, tabs and form feeds", "a\tb\r\nc\vd\fe\n", Fallback::none, "a\tb\r\nc\vd\fe\n"},
        {"one stray control in a long line", longLine, Fallback::none, longLine},
        {"empty", "", Fallback::none, ""},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            got = SpreadsheetTextFile::decoded(c.bytes, "x.csv", c.fallback);
        } catch (const SpreadsheetTextFile::NotTextError& error) {
            got = error.what();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Spreadsheets on Windows save CSV in Windows-1252: 0x80 … 0x9F hold the
// euro, the dashes and the curly quotes, not the invisible C1 controls of
// ISO 8859-1; every other byte means what it means there.
TEST(SpreadsheetTextFileTest, TextThatIsNotUTF8IsReadAsWindows1252) {
    std::string high;
    for (int byte = 0x80; byte <= 0x9F; ++byte) high += static_cast<char>(byte);
    // The five bytes Windows-1252 leaves undefined keep their ISO 8859-1
    // meaning (U+0081, U+008D, U+008F, U+0090, U+009D).
    const std::string expected = "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039"
                                 "\u0152\u008d\u017d\u008f\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014"
                                 "\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";
    EXPECT_EQ(SpreadsheetTextFile::decoded(high, "x.csv", Fallback::windows1252), expected);

    std::string upper, upperExpected;
    for (int byte = 0xA0; byte <= 0xFF; ++byte) {
        upper += static_cast<char>(byte);
        upperExpected += static_cast<char>(0xC0 | (byte >> 6));
        upperExpected += static_cast<char>(0x80 | (byte & 0x3F));
    }
    EXPECT_EQ(SpreadsheetTextFile::decoded(upper, "x.csv", Fallback::windows1252), upperExpected);

    // A row as a spreadsheet on Windows writes it; text that is already
    // UTF-8 is never read again as Windows-1252.
    const struct {
        std::string bytes;
        std::string text;
    } rows[] = {
        {"Cam;Type;Note\r\nA;ALEXA 35 \x96 Main;\x93Night\x94 \x80 1.200,50\r\n",
         "Cam;Type;Note\r\nA;ALEXA 35 \u2013 Main;\u201cNight\u201d \u20ac 1.200,50\r\n"},
        {"A;\x84Ger\xE4t\x93;\x85\r\n", "A;\u201eGer\u00e4t\u201c;\u2026\r\n"},
        {"A;ALEXA 35 \u2013 Main;\u20ac\r\n", "A;ALEXA 35 \u2013 Main;\u20ac\r\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SpreadsheetTextFile::decoded(row.bytes, "x.csv", Fallback::windows1252), row.text);
}

} // namespace
} // namespace reelkit
