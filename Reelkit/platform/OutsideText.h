#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// Text from a file that names no encoding of its own (a camera list, a
/// device list, a LUT), read by one rule for every importer, so that no
/// name is ever changed by a guess about its encoding:
/// - UTF-8 when the whole file is UTF-8 and reads as text (a leading
///   byte-order mark kept);
/// - otherwise each of the encodings Windows tools save such files in
///   (Windows-1252, Shift-JIS, GBK, EUC-KR, Big5) in which every byte reads
///   and the text reads as text: no letter of another alphabet inside a Latin
///   word, no sign a Western word never holds ("ƒ", "¶", "±") against a
///   letter, no run of four letters beyond ASCII in Windows-1252, no
///   character no encoding assigns. When one reading is left, the file is
///   that; when several are, the reader cannot tell, and the caller shows
///   them for the user to choose (readings()) or refuses the file naming
///   the line (decode());
/// - refused, naming the first line that does not read as UTF-8, for a
///   file that mixes UTF-8 with another encoding, reads in none of them,
///   or is UTF-16 (with a byte-order mark only where the importer takes
///   UTF-16).
struct OutsideText {
    enum class Encoding { utf8, windows1252, utf16, shiftJIS, gbk, eucKR, big5 };
    /// What the user is shown: "UTF-8", "Western (Windows-1252)",
    /// "Japanese (Shift-JIS)", "Chinese, simplified (GBK)", "Korean
    /// (EUC-KR)", "Chinese, traditional (Big5)".
    static std::string_view label(Encoding encoding) noexcept;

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

    /// `bytes` as UTF-8 text by the rule above, where the reader can tell
    /// the encoding. `what` names the file in a refusal: "“cams.csv”" or
    /// "The LUT file"; the sentence reads "<what> is not UTF-8 text: line 4
    /// … Save it as UTF-8 and open it again." A file the reader cannot tell
    /// is refused on the first line that reads differently, with that line
    /// as each encoding reads it.
    /// @throws Refused
    static Decoded decode(std::string bytes, std::string_view what, Options options);
    static Decoded decode(std::string bytes, std::string_view what) { return decode(std::move(bytes), what, {}); }

    /// Every reading of `bytes` the rule above leaves, in the order of
    /// Encoding: one where the reader can tell, several where the user must
    /// choose.
    /// @throws Refused as decode() does, but never for several readings.
    static std::vector<Decoded> readings(std::string bytes, std::string_view what, Options options);
    static std::vector<Decoded> readings(std::string bytes, std::string_view what) {
        return readings(std::move(bytes), what, {});
    }

    /// The 1-based line of the first byte beyond ASCII: where readings of
    /// the same bytes begin to differ; 1 when there is none.
    static std::size_t firstLineBeyondASCII(std::string_view bytes);

    /// Whether `bytes` are UTF-16 text: a byte-order mark, or NUL bytes
    /// that nearly all sit on one side of their pair, as the high half of
    /// ASCII characters (line ends, commas, digits) does.
    static bool isUTF16(std::string_view bytes);
};

} // namespace reelkit
