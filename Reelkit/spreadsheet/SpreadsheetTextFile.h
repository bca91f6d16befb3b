#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelkit {

/// The bytes of a file that should hold text (a CSV camera list, a TXT or
/// CSV device list) as UTF-8 text for the readers. Whatever the name says,
/// binary content is refused before it can reach a reader: an image or an
/// archive read as Windows-1252 would open as a sheet of garbage.
struct SpreadsheetTextFile {
    /// How bytes that are not UTF-8 are read.
    enum class Fallback {
        /// Refused.
        none,
        /// Read as Windows-1252, as spreadsheets on Windows save CSV (and
        /// which reads ISO 8859-1 text alike but for its C1 controls).
        windows1252,
    };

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

    /// Whether `bytes` begin as UTF-16 text: its byte-order mark, or
    /// NUL bytes alternating with ASCII characters.
    static bool isUTF16(std::string_view bytes);

    /// `bytes` as UTF-8 text, a leading byte-order mark kept.
    /// @throws NotTextError naming `fileName` for binary content, UTF-16
    /// text, or bytes that are not UTF-8 when `fallback` is none.
    static std::string decoded(std::string bytes, const std::string& fileName, Fallback fallback);
};

} // namespace reelkit
