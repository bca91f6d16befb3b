#include <gtest/gtest.h>

#include <random>

#include <QString>

#include "spreadsheet/SpreadsheetTextFile.h"

namespace reelkit {
namespace {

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
        std::string expected; // the text, or the refusal
    } cases[] = {
        {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
         "\u201cx.csv\u201d is a PNG image, not text."},
        {"JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11),
         "\u201cx.csv\u201d is a JPEG image, not text."},
        {"GIF", "GIF89a\x01\x02", "\u201cx.csv\u201d is a GIF image, not text."},
        {"TIFF", std::string("II*\0\x08\0\0\0", 8), "\u201cx.csv\u201d is a TIFF image, not text."},
        {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "\u201cx.csv\u201d is a PDF document, not text."},
        {"ZIP", "PK\x03\x04\x14\x00",
         "\u201cx.csv\u201d is a ZIP archive, such as an .xlsx workbook, not text."},
        {"OLE", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest",
         "\u201cx.csv\u201d is a legacy Office document, such as an .xls workbook, not text."},
        {"random bytes", randomBytes(4096, true), "\u201cx.csv\u201d is binary data, not text."},
        {"random bytes without a NUL", randomBytes(4096, false),
         "\u201cx.csv\u201d is binary data, not text."},
        {"text with one NUL", camera + std::string(1, '\0'),
         "\u201cx.csv\u201d is binary data, not text."},
        // Text all the same, read in the byte order its mark or its NULs say.
        {"UTF-16 with its mark", "\xFF\xFE" + utf16(camera, false), camera},
        {"UTF-16 big-endian without a mark", utf16(camera, true), camera},
        {"Latin-1 read as such", "A,Cam\xE9ra\n", "A,Cam\u00e9ra\n"},
        {"Windows-1252 read as such", "A;Sony FX3 \x96 B-cam;\x80 120\n",
         "A;Sony FX3 \u2013 B-cam;\u20ac 120\n"},
        {"Windows-1252 beside UTF-8", "A,Cam\u00e9ra\nB,Cam\xE9ra\n",
         "\u201cx.csv\u201d is not UTF-8 text: line 2 is not UTF-8, though other lines are. Save it as UTF-8 and "
         "open it again."},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + camera, "\xEF\xBB\xBF" + camera},
        {"line ends, tabs and form feeds", "a\tb\r\nc\vd\fe\n", "a\tb\r\nc\vd\fe\n"},
        {"one stray control in a long line", longLine, longLine},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            got = SpreadsheetTextFile::decoded(c.bytes, "x.csv");
        } catch (const SpreadsheetTextFile::NotTextError& error) {
            got = error.what();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Spreadsheets on Windows save CSV in Windows-1252: 0x80 … 0x9F hold the
// euro, the dashes and the curly quotes, not the invisible C1 controls of
// ISO 8859-1; every other byte means what it means there. The five bytes
// Windows-1252 leaves undefined are no Windows text at all.
TEST(SpreadsheetTextFileTest, TextThatIsNotUTF8IsReadAsWindows1252) {
    std::string high;
    std::string expected;
    const char16_t meaning[32] = {0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                  0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
                                  0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                  0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        const char16_t c = meaning[byte - 0x80];
        if (c == 0) {
            EXPECT_THROW(SpreadsheetTextFile::decoded(std::string("x ") + static_cast<char>(byte) + " y", "x.csv"),
                         SpreadsheetTextFile::NotTextError)
                << byte;
            continue;
        }
        high += static_cast<char>(byte);
        high += ' ';
        expected += QString(QChar(c)).toStdString() + " ";
    }
    EXPECT_EQ(SpreadsheetTextFile::decoded(high, "x.csv"), expected);

    std::string upper, upperExpected;
    for (int byte = 0xA0; byte <= 0xFF; ++byte) {
        upper += static_cast<char>(byte);
        upper += ' ';
        upperExpected += static_cast<char>(0xC0 | (byte >> 6));
        upperExpected += static_cast<char>(0x80 | (byte & 0x3F));
        upperExpected += ' ';
    }
    EXPECT_EQ(SpreadsheetTextFile::decoded(upper, "x.csv"), upperExpected);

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
        EXPECT_EQ(SpreadsheetTextFile::decoded(row.bytes, "x.csv"), row.text);
}

} // namespace
} // namespace reelkit
