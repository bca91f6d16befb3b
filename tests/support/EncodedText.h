#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit::test {

/// One list file as a spreadsheet or an editor saves it in one encoding.
struct EncodedText {
    std::string encoding;
    std::string bytes;
    /// The lines the bytes hold, as UTF-8 and without their ends.
    std::vector<std::string> lines;
    /// The line a refusal names, 1-based, for a file no reader takes (a mix
    /// of encodings); nothing otherwise.
    std::optional<std::size_t> refusedAt;
    /// For bytes whose encoding a reader may be unable to tell (a short name
    /// in Japanese, Chinese or Korean reads as Western letters too): the
    /// line where the readings part. The file then reads as `lines`, alone
    /// or among other readings the user chooses from, or, where no one can
    /// be asked, is refused naming this line. Never as anything else alone.
    std::optional<std::size_t> mayAskAt;
};

/// `utf8` in `encoding` as the system's converter writes it ("CP949",
/// "UTF-16LE").
/// @throws std::runtime_error when the text has a character the encoding
/// does not.
std::string inEncoding(std::string_view utf8, const char* encoding);

/// `lines` (UTF-8 whose characters beyond ASCII Windows-1252 holds) in
/// every encoding a list from outside comes in, each ended by `end`: UTF-8
/// with and without a byte-order mark and Windows-1252, which read as the
/// lines; where another line than `nameLine` (0-based) holds text beyond
/// ASCII too, the two mixes of UTF-8 and Windows-1252 (line `nameLine` in
/// the other one); Windows-1252 where that word of line `nameLine` is one
/// with a capital or ß before a curly quote ("CAFÉ’S", "Fuß“"), which spell
/// letters in UTF-8;
/// Shift-JIS (full- and half-width), GBK, EUC-KR and Big5, where line
/// `nameLine` holds a name in Japanese, Chinese or Korean, long or of one
/// to three characters, in place of the word that holds its first character
/// beyond ASCII (the lines keep only their ASCII else); UTF-16 in both
/// byte orders with and without a mark, which every reader takes.
std::vector<EncodedText> encodedTexts(const std::vector<std::string>& lines, std::size_t nameLine,
                                      std::string_view end = "\r\n");

} // namespace reelkit::test
