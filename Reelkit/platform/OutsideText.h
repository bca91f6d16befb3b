#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelkit {

/// Text from a file that names no encoding of its own (a camera list, a
/// device list, a LUT), read by one rule for every importer, so that each
/// line is taken as it was written or the file is refused by line:
/// - UTF-8 when the whole file is UTF-8 (a leading byte-order mark kept);
/// - Windows-1252, as spreadsheets on Windows save text, only for a file
///   that is not UTF-8 anywhere and reads as Western text: none of the five
///   bytes Windows-1252 leaves undefined, no run of four or more bytes
///   beyond ASCII (which Western words never make, and double-byte text
///   such as Shift-JIS, GBK or EUC-KR always does);
/// - refused, naming the first line that does not read as UTF-8, for a
///   file that mixes UTF-8 with another encoding, reads as another
///   multi-byte encoding, or is UTF-16 (with a byte-order mark only where
///   the importer takes UTF-16).
struct OutsideText {
    enum class Encoding { utf8, windows1252, utf16 };

    /// Why a file's bytes are refused; what() is the user's sentence.
    class Refused : public std::runtime_error {
    public:
        Refused(std::size_t line, const std::string& sentence) : std::runtime_error(sentence), m_line(line) {}
        /// The first line that does not decode, 1-based.
        std::size_t line() const noexcept { return m_line; }

    private:
        std::size_t m_line;
    };

    struct Decoded {
        /// The text as UTF-8.
        std::string text;
        Encoding encoding = Encoding::utf8;
    };

    struct Options {
        /// Read UTF-16 that begins with its byte-order mark; refused
        /// otherwise.
        bool utf16WithMark = false;
    };

    /// `bytes` as UTF-8 text by the rule above. `what` names the file in a
    /// refusal: "“cams.csv”" or "The LUT file"; the sentence reads
    /// "<what> is not UTF-8 text: line 4 … Save it as UTF-8 and open it
    /// again."
    /// @throws Refused
    static Decoded decode(std::string bytes, std::string_view what, Options options);
    static Decoded decode(std::string bytes, std::string_view what) { return decode(std::move(bytes), what, {}); }

    /// Whether `bytes` are UTF-16 text: a byte-order mark, or NUL bytes
    /// that nearly all sit on one side of their pair, as the high half of
    /// ASCII characters (line ends, commas, digits) does.
    static bool isUTF16(std::string_view bytes);
};

} // namespace reelkit
