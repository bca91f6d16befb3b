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
    /// The line a refusal names, 1-based; nothing when the file reads as
    /// its lines.
    std::optional<std::size_t> refusedAt;
    /// UTF-16 with its byte-order mark: read where an importer takes UTF-16,
    /// refused on line 1 elsewhere.
    bool utf16WithMark = false;
};

/// `lines` (UTF-8 whose characters beyond ASCII Windows-1252 holds) in
/// every encoding a list from outside comes in, each ended by `end`: UTF-8
/// with and without a byte-order mark and Windows-1252, which read as the
/// lines; where another line than `nameLine` (0-based) holds text beyond
/// ASCII too, the two mixes of UTF-8 and Windows-1252 (line `nameLine` in
/// the other one); Shift-JIS, GBK and EUC-KR, where line `nameLine` holds
/// `doubleByteName` in Japanese, Chinese or Korean; UTF-16 in both byte
/// orders with and without a mark.
std::vector<EncodedText> encodedTexts(const std::vector<std::string>& lines, std::size_t nameLine,
                                      std::string_view end = "\r\n");

} // namespace reelkit::test
