#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// Text from a file that names no encoding of its own (a camera list, a
/// device list, a LUT), read by one rule for every importer, so that no
/// name is ever changed by a guess about its encoding:
/// - a byte-order mark names the encoding (UTF-8, or UTF-16 in either
///   byte order), and so do the NUL bytes UTF-16 puts beside every ASCII
///   character;
/// - otherwise each encoding Windows tools save such files in (UTF-8,
///   Windows-1252, Shift-JIS, GBK, EUC-KR, Big5) in which every byte reads
///   is a reading, and a reading is text where each word is written in the
///   letters of one script that some language writes, with no sign inside
///   a word and no bytes that spell in UTF-8 a letter of the word they
///   stand in. UTF-8 that reads as text is UTF-8 unless its characters
///   beyond ASCII are too few to tell it from a double-byte encoding that
///   reads as text too; among legacy readings that read as text, a
///   charset detector judges by the statistics of each language, and only
///   where it is sure is the file read without a question;
/// - where several readings remain, the caller shows them for the user to
///   choose (encodings()/readings()) or refuses the file naming the line
///   (decode()); a file that mixes UTF-8 lines with others, or reads in
///   none of the encodings, is refused naming the first line that is not
///   UTF-8.
struct OutsideText {
    enum class Encoding { utf8, windows1252, utf16, shiftJIS, gbk, eucKR, big5 };
    /// What the user is shown: "UTF-8", "Western (Windows-1252)", "UTF-16",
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

    /// The work was stopped through its stop token.
    class Stopped : public std::runtime_error {
    public:
        Stopped() : std::runtime_error("stopped") {}
    };

    /// How far a long read has come, and whether to go on: a large list is
    /// read off the window's thread, and its user may stop it.
    struct Progress {
        std::stop_token stop;
        /// Bytes done of the total, now and then; may be empty.
        std::function<void(std::size_t done, std::size_t total)> report;
        /// @throws Stopped when a stop was asked for.
        void check() const;
    };

    struct Decoded {
        /// The text as UTF-8; a leading UTF-8 byte-order mark kept, a UTF-16
        /// one dropped.
        std::string text;
        Encoding encoding = Encoding::utf8;
    };

    /// The encodings `bytes` may be in by the rule above, the likeliest
    /// first: one where the reader can tell, several where the user must
    /// choose. Only the lines beyond ASCII are judged, and no reading is
    /// decoded whole but for checking that every byte reads. `what` names
    /// the file in a refusal: "“cams.csv”" or "The LUT file"; the sentence
    /// reads "<what> is not UTF-8 text: line 4 … Save it as UTF-8 and open
    /// it again."
    /// @throws Refused, Stopped
    static std::vector<Encoding> encodings(std::string_view bytes, std::string_view what,
                                           const Progress& progress = {});

    /// `bytes` in `encoding`, as encodings() returned it for them.
    /// @throws Refused when a byte does not read in it, Stopped
    static std::string decodeAs(std::string_view bytes, Encoding encoding, std::string_view what,
                                const Progress& progress = {});

    /// `bytes` as UTF-8 text where the reader can tell the encoding. A file
    /// it cannot tell is refused on the first line beyond ASCII, with that
    /// line as each encoding reads it.
    /// @throws Refused
    static Decoded decode(std::string bytes, std::string_view what);

    /// Every reading encodings() leaves, decoded, in its order.
    /// @throws Refused as encodings() does.
    static std::vector<Decoded> readings(std::string bytes, std::string_view what);

    /// The 1-based line of the first byte beyond ASCII: where readings of
    /// the same bytes begin to differ; 1 when there is none.
    static std::size_t firstLineBeyondASCII(std::string_view bytes);

    /// Whether `bytes` are UTF-16 text: a byte-order mark, or NUL bytes
    /// that nearly all sit on one side of their pair, as the high half of
    /// ASCII characters (line ends, commas, digits) does.
    static bool isUTF16(std::string_view bytes);
};

} // namespace reelkit
