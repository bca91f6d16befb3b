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

bool SpreadsheetTextFile::isUTF16(std::string_view bytes) { return OutsideText::isUTF16(bytes); }

namespace {

/// The file's name as refusals quote it; refuses binary content.
std::string quotedText(std::string_view bytes, const std::string& fileName) {
    const auto quoted = fmt::format("\u201c{}\u201d", fileName);
    // A known kind of file is named as such; NUL bytes alone are UTF-16
    // text rather than binary data when they sit as UTF-16 puts them.
    if (const auto kind = SpreadsheetTextFile::binaryKind(bytes);
        kind && !(*kind == "binary data" && SpreadsheetTextFile::isUTF16(bytes)))
        throw SpreadsheetTextFile::NotTextError(fmt::format("{} is {}, not text.", quoted, *kind));
    return quoted;
}

} // namespace

std::string SpreadsheetTextFile::decoded(std::string bytes, const std::string& fileName) {
    const auto quoted = quotedText(bytes, fileName);
    try {
        return OutsideText::decode(std::move(bytes), quoted).text;
    } catch (const OutsideText::Refused& refused) {
        throw NotTextError(refused.what());
    }
}

std::vector<OutsideText::Encoding> SpreadsheetTextFile::encodings(std::string_view bytes, const std::string& fileName,
                                                                 const OutsideText::Progress& progress) {
    const auto quoted = quotedText(bytes, fileName);
    try {
        return OutsideText::encodings(bytes, quoted, progress);
    } catch (const OutsideText::Refused& refused) {
        throw NotTextError(refused.what());
    }
}

std::string SpreadsheetTextFile::decodedAs(std::string_view bytes, OutsideText::Encoding encoding,
                                           const std::string& fileName, const OutsideText::Progress& progress) {
    try {
        return OutsideText::decodeAs(bytes, encoding, fmt::format("\u201c{}\u201d", fileName), progress);
    } catch (const OutsideText::Refused& refused) {
        throw NotTextError(refused.what());
    }
}

std::string SpreadsheetTextFile::readingSample(std::string_view bytes, std::size_t budget) {
    std::string sample;
    std::size_t line = 0;
    for (std::size_t start = 0; start < bytes.size() && sample.size() < budget; ++line) {
        auto end = bytes.find_first_of("\r\n", start);
        end = end == std::string_view::npos ? bytes.size() : end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const auto text = bytes.substr(start, end - start);
        const bool beyondASCII =
            std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (line < 25 || beyondASCII)
            sample.append(text);
        start = end;
    }
    return sample;
}

std::vector<SpreadsheetTextFile::Reading> SpreadsheetTextFile::readings(std::string bytes,
                                                                        const std::string& fileName) {
    const auto quoted = quotedText(bytes, fileName);
    std::vector<Reading> found;
    try {
        for (auto& reading : OutsideText::readings(std::move(bytes), quoted))
            found.push_back({std::string(OutsideText::label(reading.encoding)), std::move(reading.text)});
    } catch (const OutsideText::Refused& refused) {
        throw NotTextError(refused.what());
    }
    return found;
}

} // namespace reelkit
