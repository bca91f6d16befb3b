#include "spreadsheet/SpreadsheetTextFile.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "platform/UTF8Text.h"

namespace reelkit {
namespace {

struct Signature {
    std::string_view bytes;
    std::string_view kind;
};

using namespace std::string_view_literals;

// Files people mistake for, or rename to, a list, named so they know what
// they picked; anything else binary is "binary data". No list begins with
// one of these.
constexpr std::array signatures{
    Signature{"\x89PNG\r\n\x1A\n"sv, "a PNG image"},
    Signature{"\xFF\xD8\xFF"sv, "a JPEG image"},
    Signature{"GIF87a"sv, "a GIF image"},
    Signature{"GIF89a"sv, "a GIF image"},
    Signature{"II*\0"sv, "a TIFF image"},
    Signature{"MM\0*"sv, "a TIFF image"},
    Signature{"%PDF-"sv, "a PDF document"},
    Signature{"PK\x03\x04"sv, "a ZIP archive, such as an .xlsx workbook"},
    Signature{"PK\x05\x06"sv, "a ZIP archive, such as an .xlsx workbook"},
    Signature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "a legacy Office document, such as an .xls workbook"},
    Signature{"\x1F\x8B"sv, "a gzip archive"},
};

bool isTextControl(unsigned char byte) noexcept {
    // Tab, LF, VT, FF and CR: the line ends the readers know.
    return byte >= 0x09 && byte <= 0x0D;
}

// Whether the first bytes alternate NUL and ASCII text, NUL at `zeroAt`
// (1 for little-endian, 0 for big-endian) of each pair.
bool alternatesWithNUL(std::string_view bytes, std::size_t zeroAt) {
    const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 256);
    if (pairs < 2) return false;
    std::size_t matching = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const auto zero = static_cast<unsigned char>(bytes[2 * i + zeroAt]);
        const auto text = static_cast<unsigned char>(bytes[2 * i + 1 - zeroAt]);
        if (zero == 0 && text < 0x80 && (text >= 0x20 || isTextControl(text))) ++matching;
    }
    // A few characters beyond ASCII (é is 0xE9 0x00) still leave most pairs.
    return matching * 10 >= pairs * 9;
}

} // namespace

std::optional<std::string> SpreadsheetTextFile::binaryKind(std::string_view bytes) {
    for (const auto& signature : signatures) {
        if (bytes.starts_with(signature.bytes)) return std::string(signature.kind);
    }
    if (bytes.find('\0') != std::string_view::npos) return "binary data";
    const auto controls = static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && !isTextControl(byte);
    }));
    // A stray control character in a long list is a typing slip; in every
    // hundred bytes of it, no text.
    if (controls * 100 > bytes.size()) return "binary data";
    return std::nullopt;
}

bool SpreadsheetTextFile::isUTF16(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE"sv) || bytes.starts_with("\xFE\xFF"sv)) return true;
    return alternatesWithNUL(bytes, 1) || alternatesWithNUL(bytes, 0);
}

std::string SpreadsheetTextFile::decoded(std::string bytes, const std::string& fileName, Fallback fallback) {
    const auto quoted = fmt::format("\u201c{}\u201d", fileName);
    if (isUTF16(bytes))
        throw NotTextError(fmt::format("{} is UTF-16 text; save it as UTF-8 and open it again.", quoted));
    if (const auto kind = binaryKind(bytes)) throw NotTextError(fmt::format("{} is {}, not text.", quoted, *kind));
    if (isValidUTF8(bytes)) return bytes;
    if (fallback == Fallback::windows1252) return windows1252ToUTF8(bytes);
    throw NotTextError(fmt::format("The file {} is not UTF-8 text.", quoted));
}

} // namespace reelkit
