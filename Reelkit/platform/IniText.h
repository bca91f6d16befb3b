#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reelkit {

/// The settings file's INI text read from bytes already in memory, as
/// QSettings reads it: "[Section]" headings (keys of [General] stand alone,
/// others are "Section/key"), "key=value" lines, ";" comments, quoted and
/// escaped values ("\n", "\x1b", "\0"), "%XX" and "%UXXXX" in keys, "\" in a
/// key for "/", "@ByteArray(…)" values as bytes and "@String(…)" as text, a
/// list "a, b" as the text it was. Values of other types ("@Rect(…)",
/// "@Variant(…)", "@Invalid()") are passed over.
///
/// Text that QSettings would read with a format error, or only by changing
/// it, is refused: a line that is no setting, heading or comment, a heading
/// without "]", a NUL byte, bytes that are not UTF-8.
struct IniText {
    struct Value {
        enum class Kind { text, bytes };
        Kind kind = Kind::text;
        /// UTF-8 text, or the bytes of "@ByteArray(…)".
        std::string value;
        bool operator==(const Value&) const = default;
    };
    struct Setting {
        std::string key;
        Value value;
        bool operator==(const Setting&) const = default;
    };
    /// Why the text does not read: the 1-based line and what is wrong with
    /// it, as a cause to follow the file's name ("line 3 is not a setting,
    /// a section heading or a comment").
    struct Error {
        std::size_t line = 0;
        std::string reason;
        bool operator==(const Error&) const = default;
    };

    /// The settings in file order (a key given twice is listed twice; the
    /// later one counts), or why the text does not read.
    static std::variant<std::vector<Setting>, Error> parse(std::string_view text);
};

} // namespace reelkit
