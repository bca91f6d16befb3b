#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OutsideText.h"

namespace reelkit {

/// The bytes of a file that should hold text (a CSV camera list, a TXT or
/// CSV device list) as UTF-8 text for the readers. Whatever the name says,
/// binary content is refused before it can reach a reader: an image or an
/// archive read as Windows-1252 would open as a sheet of garbage.
struct SpreadsheetTextFile {
    /// Why a file's bytes are not text; `what()` is the user's sentence and
    /// names the file.
    class NotTextError : public std::runtime_error {
    public:
        explicit NotTextError(const std::string& sentence) : std::runtime_error(sentence) {}
    };

    /// What `bytes` are when they are plainly not text: "a PNG image", "a
    /// ZIP archive, such as an .xlsx workbook", "binary data"; nothing for
    /// bytes that may be text. Binary data holds a NUL byte, or more than
    /// one control character (other than tab and the line ends) in a
    /// hundred bytes.
    static std::optional<std::string> binaryKind(std::string_view bytes);

    /// Whether `bytes` are UTF-16 text (OutsideText::isUTF16()).
    static bool isUTF16(std::string_view bytes);

    /// `bytes` as UTF-8 text, a leading UTF-8 byte-order mark kept, read as
    /// OutsideText reads every file from outside: in the encoding a mark
    /// names, UTF-8 where it reads as text, another encoding where the text
    /// reads as text in it alone, refused by line otherwise.
    /// @throws NotTextError naming `fileName` for binary content, malformed
    /// UTF-16, text that mixes encodings, reads in none or reads as text in
    /// several (naming the line and showing it in each).
    static std::string decoded(std::string bytes, const std::string& fileName);

    /// The encodings the file's bytes may be in (OutsideText::encodings()),
    /// the likeliest first, without decoding them whole: one where the
    /// reader can tell, several where the user must choose.
    /// @throws NotTextError as decoded() does, but never for several
    /// encodings; OutsideText::Stopped
    static std::vector<OutsideText::Encoding> encodings(std::string_view bytes, const std::string& fileName,
                                                        const OutsideText::Progress& progress = {});
    /// `bytes` in `encoding`, one encodings() gave for them, as UTF-8 text,
    /// a leading byte-order mark kept.
    /// @throws NotTextError, OutsideText::Stopped
    static std::string decodedAs(std::string_view bytes, OutsideText::Encoding encoding, const std::string& fileName,
                                 const OutsideText::Progress& progress = {});

    /// What shows how `bytes` read in each of their encodings, for a file
    /// too large to read whole in each: its first 25 lines (where the
    /// import looks for its header) and after them its lines beyond ASCII,
    /// in order, each with its line end, up to about `budget` bytes. Lines
    /// of ASCII read alike in every encoding.
    static std::string readingSample(std::string_view bytes, std::size_t budget);

    /// One way of reading a file's bytes.
    struct Reading {
        /// "Japanese (Shift-JIS)"
        std::string encoding;
        /// As UTF-8, a leading byte-order mark kept.
        std::string text;
    };
    /// The same, but where the reader cannot tell the encoding, each reading
    /// for the user to choose from: one where it can.
    /// @throws NotTextError as decoded() does, but never for several readings.
    static std::vector<Reading> readings(std::string bytes, const std::string& fileName);
};

} // namespace reelkit
