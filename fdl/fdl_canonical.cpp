// The document tree, its reader and canonical writer, and the C interface for
// building, reading, writing and freeing documents.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "fdl/fdl_detail.h"

namespace fdl::detail {

// ---------------------------------------------------------------- Json

Json Json::boolean(bool value) {
    Json json;
    json.m_kind = Kind::boolean;
    json.m_bool = value;
    return json;
}

// Values the library builds itself, such as a canvas width, come through here even when positive,
// while nlohmann reports a non-negative literal as unsigned. The same 1920 can therefore exist in
// two kinds, and numbersEqual has to bridge them.
Json Json::integer(std::int64_t value) {
    Json json;
    json.m_kind = Kind::integer;
    json.m_int = value;
    return json;
}

// Used for the non-negative integers nlohmann's reader reports, which reach up to
// 18446744073709551615, twice the range of the signed kind.
Json Json::unsignedInteger(std::uint64_t value) {
    Json json;
    json.m_kind = Kind::unsignedInteger;
    json.m_unsigned = value;
    return json;
}

// The kind is kept even when the value is whole, so a squeeze of 1 is written as 1.0 and a width
// in the integer kind as plain 1920.
Json Json::floating(double value) {
    Json json;
    json.m_kind = Kind::floating;
    json.m_double = value;
    return json;
}

// `digits` must already be a valid JSON integer with an optional leading minus: nothing is checked
// here, and Writer copies the text to the output unchanged.
Json Json::bigInteger(std::string digits) {
    Json json;
    json.m_kind = Kind::bigInteger;
    json.m_text = std::move(digits);
    return json;
}

// Takes any bytes without looking at them. Whether they are UTF-8 is checked by writeString, so a
// bad string passed to a builder shows up only when the document is written.
Json Json::string(std::string value) {
    Json json;
    json.m_kind = Kind::string;
    json.m_text = std::move(value);
    return json;
}

Json Json::array() {
    Json json;
    json.m_kind = Kind::array;
    return json;
}

Json Json::object() {
    Json json;
    json.m_kind = Kind::object;
    return json;
}

bool Json::isNumber() const noexcept {
    return m_kind == Kind::integer || m_kind == Kind::unsignedInteger || m_kind == Kind::floating ||
           m_kind == Kind::bigInteger;
}

// Goes by the kind and not by the value: a floating 2.0 is a number but not of an integer kind.
bool Json::isIntegerKind() const noexcept {
    return m_kind == Kind::integer || m_kind == Kind::unsignedInteger || m_kind == Kind::bigInteger;
}

// Gives 0 for anything that is not a number, so a caller that must tell 0 from a wrong kind asks
// isNumber first. Integers beyond 53 bits are rounded to the nearest double.
double Json::asDouble() const noexcept {
    switch (m_kind) {
    case Kind::integer:
        return static_cast<double>(m_int);
    case Kind::unsignedInteger:
        return static_cast<double>(m_unsigned);
    case Kind::floating:
        return m_double;
    case Kind::bigInteger: {
        double value = 0;
        const char* first = m_text.data();
        const char* last = first + m_text.size();
        const auto [ptr, ec] = std::from_chars(first, last, value);
        // from_chars leaves `value` untouched when the number is out of range, so infinity is
        // chosen here from the sign; otherwise a huge integer would come out as 0.
        if (ec == std::errc::result_out_of_range)
            return m_text.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::infinity();
        return ec == std::errc() ? value : 0;
    }
    default:
        return 0;
    }
}

// A linear search that returns the first match. The pointer refers into the member list and is no
// longer usable once a member is added to this object, as the list may move its elements.
const Json* Json::find(std::string_view key) const noexcept {
    for (const auto& member : m_members)
        if (member.first == key) return &member.second;
    return nullptr;
}

Json* Json::find(std::string_view key) noexcept {
    for (auto& member : m_members)
        if (member.first == key) return &member.second;
    return nullptr;
}

// Replacing a value leaves the member at its old place in the order; only a new key goes to the
// end. Setting "clip_id" twice thus keeps one member with the later value.
void Json::set(std::string_view key, Json value) {
    if (Json* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    m_members.emplace_back(std::string(key), std::move(value));
}

namespace {

// Compares by value across the number kinds. Two integers of the same kind are compared exactly,
// without going through double, which would make neighbours beyond 53 bits look equal.
bool numbersEqual(const Json& a, const Json& b) {
    if (a.kind() == b.kind()) {
        switch (a.kind()) {
        case Json::Kind::integer:
            return a.asInt() == b.asInt();
        case Json::Kind::unsignedInteger:
            return a.asUnsigned() == b.asUnsigned();
        // Digits can be compared as text because JSON allows no leading zeros or plus sign, so one
        // value has one spelling.
        case Json::Kind::bigInteger:
            return a.text() == b.text();
        default:
            break;
        }
    }
    // The sign is tested before the cast: -1 cast to unsigned would become 18446744073709551615
    // and equal that number.
    if (a.kind() == Json::Kind::integer && b.kind() == Json::Kind::unsignedInteger)
        return a.asInt() >= 0 && static_cast<std::uint64_t>(a.asInt()) == b.asUnsigned();
    // Swaps the operands so that the mixed case is written once; the second call ends in the
    // branch above.
    if (a.kind() == Json::Kind::unsignedInteger && b.kind() == Json::Kind::integer)
        return numbersEqual(b, a);
    // Reached by two floating values and by the remaining mixed kinds, so integer 2 equals
    // floating 2.0. A NaN is unequal to everything, itself included.
    return a.asDouble() == b.asDouble();
}

} // namespace

// Deep equality in which the order of array items counts and the order of object members does not.
bool operator==(const Json& a, const Json& b) {
    // Numbers have to be handled before the kinds are compared, or a parsed 1920 (unsigned) would
    // differ from a built 1920 (signed).
    if (a.isNumber() && b.isNumber()) return numbersEqual(a, b);
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Json::Kind::null:
        return true;
    case Json::Kind::boolean:
        return a.asBool() == b.asBool();
    case Json::Kind::string:
        return a.text() == b.text();
    case Json::Kind::array:
        return a.items() == b.items();
    case Json::Kind::object:
        // With equal member counts and no repeated keys, finding every member of `a` in `b` is
        // enough; the reverse search is not needed. The reader and `set` both keep keys unique.
        if (a.members().size() != b.members().size()) return false;
        for (const auto& [key, value] : a.members()) {
            const Json* other = b.find(key);
            if (!other || !(value == *other)) return false;
        }
        return true;
    // Only number kinds are left for this branch, and two numbers have already returned above.
    default:
        return false;
    }
}

// ---------------------------------------------------------------- reading

namespace {

// Line and column (from 1) of the byte at `offset`.
std::string positionText(std::string_view text, std::size_t offset) {
    // The reader may report a position past the last byte, for instance when the text ends too
    // early, so the offset is limited to the text before it is used as an index.
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " and column " + std::to_string(column);
}

// "[json.exception.parse_error.101] parse error at line 1, column 5: <text>"
// becomes "<text> at line 1 and column 5"; a message without a position
// ("number overflow parsing '1e400'") gets the one of the failing byte.
std::string readerMessage(const std::string& what, std::string_view text, std::size_t offset) {
    static constexpr std::string_view marker = "parse error at line ";
    const auto at = what.find(marker);
    if (at == std::string::npos) {
        // Drops the "[json.exception...] " prefix when there is one, so callers see only the text
        // of the message.
        const auto bracket = what.find("] ");
        return (bracket == std::string::npos ? what : what.substr(bracket + 2)) +
               positionText(text, offset);
    }
    std::string_view rest(what);
    rest.remove_prefix(at + marker.size());
    const auto comma = rest.find(", column ");
    // If the message does not have the expected form it is passed on whole rather than cut at a
    // wrong place. `line`, `column` and `rest` are views into `what`, joined into a new string at
    // the end.
    if (comma == std::string_view::npos) return what;
    const std::string_view line = rest.substr(0, comma);
    rest.remove_prefix(comma + std::string_view(", column ").size());
    const auto colon = rest.find(": ");
    if (colon == std::string_view::npos) return what;
    const std::string_view column = rest.substr(0, colon);
    rest.remove_prefix(colon + 2);
    return std::string(rest) + " at line " + std::string(line) + " and column " +
           std::string(column);
}

// Where the nesting first goes beyond the limit, as line and column (both
// counted from 1), scanning past strings.
std::pair<std::size_t, std::size_t> depthExcessPosition(std::string_view text) {
    // Runs only after TreeBuilder refused a container, since the reader's callbacks for opening
    // one carry no position. It counts brackets instead of parsing, which is enough because
    // everything up to that container was already accepted as JSON.
    std::size_t depth = 0, line = 1, column = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        ++column;
        if (c == '\n') {
            ++line;
            column = 0;
            continue;
        }
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            // The limit itself is allowed and the first container beyond it is reported, the same
            // one at which TreeBuilder::open gives up. Both have to count alike or the message
            // would point elsewhere.
            if (++depth > maxNestingDepth) return {line, column};
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return {line, column};
}

// Fills a Json tree from nlohmann's event reader, which checks the syntax,
// the UTF-8 of strings and skips a UTF-8 byte-order mark.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Keeps only a view of the text, used to work out error positions, so the text must outlive
    // the builder.
    explicit TreeBuilder(std::string_view text) : m_text(text) {}

    // Complete only when the parse returned true; after a failure it holds whatever had been built
    // until then.
    Json root;
    // Tells a refusal by `open` from a syntax error: both stop the parse with false, but only a
    // syntax error fills `error`.
    bool depthExceeded = false;
    std::string error;

    bool null() override { return place(Json()); }
    bool boolean(bool value) override { return place(Json::boolean(value)); }
    bool number_integer(number_integer_t value) override { return place(Json::integer(value)); }
    bool number_unsigned(number_unsigned_t value) override {
        return place(Json::unsignedInteger(value));
    }
    bool number_float(number_float_t value, const string_t& text) override {
        // An integer beyond 64 bits arrives here as a double; keep its digits.
        if (text.find_first_of(".eE") == string_t::npos) return place(Json::bigInteger(text));
        return place(Json::floating(value));
    }
    // The reader hands over its own string buffer, which may be moved from, so long texts are not
    // copied. The same holds for keys.
    bool string(string_t& value) override { return place(Json::string(std::move(value))); }
    // JSON text has no binary values, so this exists only because the interface demands it.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    // The key waits in the slot of the innermost open object until `append` takes it together with
    // the value that follows.
    bool key(string_t& value) override {
        m_keys.back() = std::move(value);
        return true;
    }
    bool end_object() override {
        // Must come before `close`, which takes the object off the stack. By now its children are
        // closed, so no pointer on the stack refers to a member that gets moved.
        removeDuplicateKeys(*m_stack.back());
        return close();
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error = readerMessage(ex.what(), m_text, position);
        return false;
    }

private:
    std::string_view m_text;
    // The open containers from the root inwards, as pointers into the tree under `root`; its size
    // is the current nesting depth.
    std::vector<Json*> m_stack;
    // Runs parallel to m_stack with one pending key for each open container. An array's slot stays
    // empty and unused.
    std::vector<std::string> m_keys;

    // Puts a value where the parse stands: as the root when nothing is open, at the end of an open
    // array, or under the pending key of an open object. Returns where the value now lives, which
    // `open` needs for the stack.
    Json* append(Json value) {
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *m_stack.back();
        if (parent.isArray()) {
            parent.items().push_back(std::move(value));
            return &parent.items().back();
        }
        parent.members().emplace_back(std::move(m_keys.back()), std::move(value));
        return &parent.members().back().second;
    }
    bool place(Json value) {
        append(std::move(value));
        return true;
    }
    bool open(Json container) {
        // Tested before the container is added, so the stack never holds more than maxNestingDepth
        // entries. This also bounds the recursion of later walks over the tree.
        if (m_stack.size() >= maxNestingDepth) {
            depthExceeded = true;
            return false;
        }
        // The open container is its parent's last element, and the parent
        // gains no other element until it closes, so the pointer stays valid.
        m_stack.push_back(append(std::move(container)));
        // Comes after `append`, which still reads the parent's pending key from the back of
        // m_keys. Added earlier, the new empty slot would be taken for that key and the container
        // stored under an empty name.
        m_keys.emplace_back();
        return true;
    }
    bool close() {
        m_stack.pop_back();
        m_keys.pop_back();
        return true;
    }
    // A repeated key keeps the place of its first appearance and the value
    // of its last, as assigning a member does.
    static void removeDuplicateKeys(Json& object) {
        auto& members = object.members();
        if (members.size() < 2) return;
        // This first pass only looks for a repeat and leaves the usual object without any
        // untouched. Its views refer to the keys in `members`, so it must not be used once those
        // are moved.
        std::unordered_map<std::string_view, std::size_t> firstIndex;
        firstIndex.reserve(members.size());
        bool duplicates = false;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (!firstIndex.emplace(members[i].first, i).second) duplicates = true;
        if (!duplicates) return;
        std::vector<Json::Member> kept;
        // Holds copies of the keys, unlike the map above, because the members are moved away while
        // it is in use.
        std::unordered_map<std::string, std::size_t> keptIndex;
        for (auto& member : members) {
            // The index is that of the place the member would take in `kept`. For
            // {"a":1,"b":2,"a":3} the second "a" finds index 0 and replaces its value, giving
            // {"a":3,"b":2}.
            const auto [it, inserted] = keptIndex.emplace(member.first, kept.size());
            if (inserted) kept.push_back(std::move(member));
            else kept[it->second].second = std::move(member.second);
        }
        members = std::move(kept);
    }
};

} // namespace

// Reads one complete JSON value or throws ParseError; a partly built tree is never returned. The
// two flags passed to the reader make text after the value an error and refuse comments.
Json parseJson(std::string_view text) {
    TreeBuilder builder(text);
    const bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder,
                                              nlohmann::json::input_format_t::json, true, false);
    if (ok) return std::move(builder.root);
    // Checked first because a refusal for depth leaves `error` empty and would otherwise end in
    // the general message below.
    if (builder.depthExceeded) {
        const auto [line, column] = depthExcessPosition(text);
        throw ParseError("Maximum nesting depth of " + std::to_string(maxNestingDepth) +
                         " exceeded at line " + std::to_string(line) + " and column " +
                         std::to_string(column));
    }
    throw ParseError(builder.error.empty() ? std::string("Invalid JSON") : builder.error);
}

// ---------------------------------------------------------------- writing

namespace {

// Decodes each sequence to its code point, since the bit patterns of the bytes alone do not show
// overlong forms or surrogates. The bytes E2 82 AC start with 0x02, become 0x82 and then 0x20AC,
// which lies in the range for three bytes.
bool isValidUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    while (i < text.size()) {
        const unsigned char c = byte(i);
        std::size_t length;
        char32_t point;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read beyond it.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            point = (point << 6) | (byte(i + k) & 0x3F);
        }
        // The smallest code point that needs this many bytes. C1 BF decodes to 0x7F, which fits in
        // one byte, so it is refused as overlong. Surrogates and values above 0x10FFFF are no
        // characters and are refused too.
        const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Writes a quoted string, for keys as well as values. The whole text is checked before its first
// byte is written, and a WriteError ends the writing of the entire document.
void writeString(const std::string& text, std::string& out) {
    if (!isValidUtf8(text)) throw WriteError("String is not valid UTF-8");
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out.push_back(hex[(c >> 4) & 0x0F]);
                out.push_back(hex[c & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

// Appends one value and all below it to a string in a single recursive walk, in the order the tree
// has; putting members in canonical order is done beforehand by reorder_object.
class Writer {
public:
    // The indent width is one byte wide, so 256 wraps to lines without
    // indentation; callers pass 2.
    Writer(std::string& out, int indent)
        : m_out(out), m_pretty(indent >= 1), m_indent(m_pretty ? indent % 256 : 0) {}

    // `depth` is the number of containers around the value, 0 for the root. With indent 2, an
    // array inside the root object has its items four spaces in and its closing bracket two spaces
    // in, level with the line that opened it.
    void write(const Json& value, std::size_t depth) {
        switch (value.kind()) {
        case Json::Kind::null: m_out += "null"; break;
        case Json::Kind::boolean: m_out += value.asBool() ? "true" : "false"; break;
        case Json::Kind::integer: m_out += std::to_string(value.asInt()); break;
        case Json::Kind::unsignedInteger: m_out += std::to_string(value.asUnsigned()); break;
        case Json::Kind::bigInteger: m_out += value.text(); break;
        case Json::Kind::floating: m_out += doubleText(value.asDouble()); break;
        case Json::Kind::string: writeString(value.text(), m_out); break;
        case Json::Kind::array:
            // The limit is tested before the check for emptiness, so an empty container beyond it
            // is refused as well, as it is in the reader.
            open(depth);
            if (value.items().empty()) {
                m_out += "[]";
                break;
            }
            m_out.push_back('[');
            for (std::size_t i = 0; i < value.items().size(); ++i) {
                separate(i, depth + 1);
                write(value.items()[i], depth + 1);
            }
            closeWith(']', depth);
            break;
        case Json::Kind::object:
            open(depth);
            if (value.members().empty()) {
                m_out += "{}";
                break;
            }
            m_out.push_back('{');
            for (std::size_t i = 0; i < value.members().size(); ++i) {
                separate(i, depth + 1);
                writeString(value.members()[i].first, m_out);
                m_out += m_pretty ? ": " : ":";
                write(value.members()[i].second, depth + 1);
            }
            closeWith('}', depth);
            break;
        }
    }

private:
    std::string& m_out;
    bool m_pretty;
    int m_indent;

    // Counts like TreeBuilder::open, so a tree read from text can be written again. Clip
    // identification is parsed on its own and then stored beneath the root, the context array and
    // the context, so it can pass this limit although its own parse succeeded.
    static void open(std::size_t depth) {
        if (depth >= maxNestingDepth) throw WriteError("Nesting deeper than the writer's limit");
    }
    void newline(std::size_t level) {
        m_out.push_back('\n');
        m_out.append(level * static_cast<std::size_t>(m_indent), ' ');
    }
    // Goes in front of an item: a comma unless it is the first, then a line break when indenting.
    // The pretty form has a space between the comma and the line break, which is part of the exact
    // output.
    void separate(std::size_t index, std::size_t level) {
        if (index > 0) m_out += m_pretty ? ", " : ",";
        if (m_pretty) newline(level);
    }
    void closeWith(char bracket, std::size_t level) {
        if (m_pretty) newline(level);
        m_out.push_back(bracket);
    }
};

} // namespace

// Writes the shortest digits that read back as the same double, always with a point or an
// exponent, so the reader sees a floating number again and not an integer. JSON cannot express
// infinity or NaN, hence "null" for those.
std::string doubleText(double value) {
    if (!std::isfinite(value)) return "null";
    // The longest result is 24 characters, as in -2.2250738585072014e-308, so to_chars cannot run
    // out of room and its error code needs no test.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // d.ddde±XX: split into sign, digits and the position of the point.
    std::string out;
    std::string_view rest = scientific;
    if (rest.starts_with('-')) {
        out.push_back('-');
        rest.remove_prefix(1);
    }
    const auto e = rest.find('e');
    std::string digits;
    for (const char c : rest.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    const std::string_view exponentText = rest.substr(e + 1);
    // from_chars accepts a minus but no plus sign, so the plus that to_chars writes is stepped
    // over.
    std::from_chars(exponentText.data() + (exponentText.starts_with('+') ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    const int count = static_cast<int>(digits.size());
    // How many digits stand before the decimal point; zero or less means that zeros follow the
    // point first. For 1920.5 the text is 1.9205e+03, so the digits are 19205, the exponent is 3
    // and `point` is 4.
    const int point = exponent + 1;
    // Writes the sign always and no leading zeros, so e-07 from to_chars becomes e-7.
    const auto exponentSuffix = [&](int exp) {
        out.push_back('e');
        out.push_back(exp < 0 ? '-' : '+');
        out += std::to_string(exp < 0 ? -exp : exp);
    };
    // A whole number: the missing zeros are filled in and ".0" marks it as floating. 1780 has the
    // digits 178 and point 4, giving 1780.0. From 1e21 on, `point` is 22 and the exponent form is
    // used.
    if (count <= point && point <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        // The point falls between the digits, so 19205 with point 4 is split into 1920 and 5.
        out += ".0";
    } else if (0 < point && point <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-6 < point && point <= 0) {
        // Small fractions down to 0.000001 are written out. 0.001 has point -2, so two zeros go
        // between "0." and the digit 1.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (count == 1) {
        out += digits;
        exponentSuffix(point - 1);
    } else {
        out.push_back(digits[0]);
        out.push_back('.');
        out += digits.substr(1);
        exponentSuffix(point - 1);
    }
    return out;
}

std::string writeJson(const Json& value, int indent) {
    std::string out;
    Writer(out, indent).write(value, 0);
    return out;
}

// ---------------------------------------------------------------- canonical order

namespace {

// The schema order of the members of one kind of node. The views refer to string literals and so
// never expire.
struct NodeTable {
    std::string_view nodeType;
    std::vector<std::string_view> keys;
};

// Built when the library is loaded; read-only afterwards.
const std::vector<NodeTable> keyOrderTables = {
    {"root", {"uuid", "version", "fdl_creator", "default_framing_intent", "framing_intents",
              "contexts", "canvas_templates"}},
    {"version", {"major", "minor"}},
    {"context", {"label", "context_creator", "clip_id", "canvases"}},
    {"clip_id", {"clip_name", "file", "sequence"}},
    {"canvas", {"label", "id", "source_canvas_id", "dimensions", "effective_dimensions",
                "effective_anchor_point", "photosite_dimensions", "physical_dimensions",
                "anamorphic_squeeze", "framing_decisions"}},
    {"framing_decision", {"label", "id", "framing_intent_id", "dimensions", "anchor_point",
                          "protection_dimensions", "protection_anchor_point"}},
    {"framing_intent", {"label", "id", "aspect_ratio", "protection"}},
    {"canvas_template", {"label", "id", "target_dimensions", "target_anamorphic_squeeze",
                         "fit_source", "fit_method", "alignment_method_vertical",
                         "alignment_method_horizontal", "preserve_from_source_canvas",
                         "maximum_dimensions", "pad_to_maximum", "round"}},
    {"dimensions", {"width", "height"}},
    {"point", {"x", "y"}},
    {"round_strategy", {"even", "mode"}},
};

// NULL means the node type has no fixed order; reorder_object then leaves the node as it is. The
// pointer refers into the table above and stays usable for the life of the program.
const std::vector<std::string_view>* keysOf(std::string_view nodeType) {
    for (const auto& table : keyOrderTables)
        if (table.nodeType == nodeType) return &table.keys;
    return nullptr;
}

// Names the node type found under a member, whatever object the member is in, so a key must mean
// the same everywhere. Members not listed give an empty name, and their contents keep the order
// they had: "file" and "sequence" of a clip identification are such.
std::string_view childNodeType(std::string_view key) {
    static const std::vector<std::pair<std::string_view, std::string_view>> children = {
        {"version", "version"},
        {"clip_id", "clip_id"},
        {"dimensions", "dimensions"},
        {"effective_dimensions", "dimensions"},
        {"photosite_dimensions", "dimensions"},
        {"physical_dimensions", "dimensions"},
        {"target_dimensions", "dimensions"},
        {"maximum_dimensions", "dimensions"},
        {"protection_dimensions", "dimensions"},
        {"aspect_ratio", "dimensions"},
        {"anchor_point", "point"},
        {"effective_anchor_point", "point"},
        {"protection_anchor_point", "point"},
        {"round", "round_strategy"},
        {"framing_intents", "framing_intent_array"},
        {"contexts", "context_array"},
        {"canvas_templates", "canvas_template_array"},
        {"canvases", "canvas_array"},
        {"framing_decisions", "framing_decision_array"},
    };
    for (const auto& [name, type] : children)
        if (name == key) return type;
    return {};
}

// Second half of the lookup for arrays: "contexts" gives "context_array" above, which gives
// "context" here for each item. Other types, such as "dimensions", give an empty name, so an array
// found in such a place is copied unchanged.
std::string_view elementNodeType(std::string_view arrayNodeType) {
    if (arrayNodeType == "framing_intent_array") return "framing_intent";
    if (arrayNodeType == "context_array") return "context";
    if (arrayNodeType == "canvas_template_array") return "canvas_template";
    if (arrayNodeType == "canvas_array") return "canvas";
    if (arrayNodeType == "framing_decision_array") return "framing_decision";
    return {};
}

} // namespace

// Returns a copy without the object members that are null, at every depth. Null items of an array
// stay, since removing them would shift the items behind: {"a":null,"b":[null,1]} becomes
// {"b":[null,1]}.
Json strip_nulls(const Json& value) {
    if (value.isObject()) {
        Json result = Json::object();
        for (const auto& [key, member] : value.members())
            if (!member.isNull()) result.members().emplace_back(key, strip_nulls(member));
        return result;
    }
    if (value.isArray()) {
        Json result = Json::array();
        result.items().reserve(value.items().size());
        for (const auto& item : value.items()) result.items().push_back(strip_nulls(item));
        return result;
    }
    return value;
}

// Returns a copy with the known members first, in table order, and then the unknown ones in the
// order they had. Nothing is dropped, and a value of an unexpected kind is copied rather than
// refused, as judging it belongs to validation.
Json reorder_object(const Json& value, std::string_view nodeType) {
    if (!value.isObject()) return value;
    const auto* keys = keysOf(nodeType);
    if (!keys) return value;
    Json result = Json::object();
    for (const auto key : *keys) {
        const Json* member = value.find(key);
        if (!member) continue;
        const auto child = childNodeType(key);
        // Descends only where the member is an object and its type is known; any other value is
        // copied in the last branch.
        if (member->isObject() && !child.empty()) {
            result.members().emplace_back(std::string(key), reorder_object(*member, child));
        } else if (member->isArray()) {
            const auto element = elementNodeType(child);
            Json array = Json::array();
            for (const auto& item : member->items())
                array.items().push_back(item.isObject() && !element.empty()
                                            ? reorder_object(item, element)
                                            : item);
            result.members().emplace_back(std::string(key), std::move(array));
        } else {
            result.members().emplace_back(std::string(key), *member);
        }
    }
    // Whatever the table did not name is added at the end; the search in `result` skips the
    // members already placed.
    for (const auto& [key, member] : value.members())
        if (!result.find(key)) result.members().emplace_back(key, member);
    return result;
}

Document Document::parse(const char* data, std::size_t size) {
    return Document(parseJson(std::string_view(data, size)));
}

// Works on copies, so null members and the original order remain in the document itself. Nulls are
// removed first so that reordering has fewer members to handle.
std::string Document::to_canonical_json(int indent) const {
    return writeJson(reorder_object(strip_nulls(m_tree), "root"), indent);
}

// ---------------------------------------------------------------- builders

Json make_version(int major, int minor) {
    Json version = Json::object();
    version.set("major", Json::integer(major));
    version.set("minor", Json::integer(minor));
    return version;
}

Json make_dimensions_int(std::int64_t width, std::int64_t height) {
    Json dimensions = Json::object();
    dimensions.set("width", Json::integer(width));
    dimensions.set("height", Json::integer(height));
    return dimensions;
}

Json make_dimensions_float(double width, double height) {
    Json dimensions = Json::object();
    dimensions.set("width", Json::floating(width));
    dimensions.set("height", Json::floating(height));
    return dimensions;
}

Json make_point_float(double x, double y) {
    Json point = Json::object();
    point.set("x", Json::floating(x));
    point.set("y", Json::floating(y));
    return point;
}

// `uuid` and `creator` must not be NULL, as a string is made from each; fdl_doc_create_with_header
// sees to that. An absent default intent is left out altogether instead of being stored as null.
// The empty arrays are always present and are written as [].
Json make_root(const char* uuid, int major, int minor, const char* creator,
               const char* defaultIntent) {
    Json root = Json::object();
    root.set("uuid", Json::string(uuid));
    root.set("version", make_version(major, minor));
    root.set("fdl_creator", Json::string(creator));
    if (defaultIntent) root.set("default_framing_intent", Json::string(defaultIntent));
    root.set("framing_intents", Json::array());
    root.set("contexts", Json::array());
    root.set("canvas_templates", Json::array());
    return root;
}

// `id` must not be NULL. The aspect ratio is a width and height in integers, while the protection
// is floating and is written as 0.0 when there is none.
Json make_framing_intent(const char* id, const char* label, std::int64_t aspectWidth,
                         std::int64_t aspectHeight, double protection) {
    Json intent = Json::object();
    if (label) intent.set("label", Json::string(label));
    intent.set("id", Json::string(id));
    intent.set("aspect_ratio", make_dimensions_int(aspectWidth, aspectHeight));
    intent.set("protection", Json::floating(protection));
    return intent;
}

Json make_context(const char* label, const char* creator) {
    Json context = Json::object();
    if (label) context.set("label", Json::string(label));
    if (creator) context.set("context_creator", Json::string(creator));
    context.set("canvases", Json::array());
    return context;
}

// `id` and `sourceCanvasID` must not be NULL. The dimensions are integers, unlike those of a
// framing decision, so they are written without a decimal point.
Json make_canvas(const char* id, const char* label, const char* sourceCanvasID,
                 std::int64_t width, std::int64_t height, double squeeze) {
    Json canvas = Json::object();
    if (label) canvas.set("label", Json::string(label));
    canvas.set("id", Json::string(id));
    canvas.set("source_canvas_id", Json::string(sourceCanvasID));
    canvas.set("dimensions", make_dimensions_int(width, height));
    canvas.set("anamorphic_squeeze", Json::floating(squeeze));
    canvas.set("framing_decisions", Json::array());
    return canvas;
}

// `id` and `intentID` must not be NULL. Protection is not part of a new decision;
// fdl_framing_decision_set_protection adds it later.
Json make_framing_decision(const char* id, const char* label, const char* intentID,
                           double width, double height, double x, double y) {
    Json decision = Json::object();
    if (label) decision.set("label", Json::string(label));
    decision.set("id", Json::string(id));
    decision.set("framing_intent_id", Json::string(intentID));
    decision.set("dimensions", make_dimensions_float(width, height));
    decision.set("anchor_point", make_point_float(x, y));
    return decision;
}

// ---------------------------------------------------------------- handles

struct PathStep {
    // One step from an object into one of its arrays: the name of the member and the place within
    // it.
    std::string_view member;
    std::uint32_t index;
};

// Walks from the root to the element a handle stands for. Handles hold indices and not pointers
// because adding an element can move its neighbours in memory. The indices stay right only as long
// as elements are appended and never removed or reordered. The result is good until the tree next
// changes, so callers look it up and use it under one hold of the lock.
Json* resolve_path(fdl_doc* doc, std::initializer_list<PathStep> steps) {
    if (!doc) return nullptr;
    Json* current = &doc->document.tree();
    for (const auto& step : steps) {
        if (!current->isObject()) return nullptr;
        Json* member = current->find(step.member);
        // A missing member, one that is no array and an index beyond the end all give NULL, so a
        // handle that no longer fits the tree is noticed before anything is touched.
        if (!member || !member->isArray() || member->items().size() <= step.index) return nullptr;
        current = &member->items()[step.index];
    }
    return current;
}

Json* node(const fdl_context& context) {
    return resolve_path(context.doc, {{"contexts", context.contextIndex}});
}

Json* node(const fdl_canvas& canvas) {
    return resolve_path(canvas.doc, {{"contexts", canvas.contextIndex},
                                     {"canvases", canvas.canvasIndex}});
}

// A decision with the indices 0, 2 and 1 stands for contexts[0].canvases[2].framing_decisions[1].
Json* node(const fdl_framing_decision& decision) {
    return resolve_path(decision.doc, {{"contexts", decision.contextIndex},
                                       {"canvases", decision.canvasIndex},
                                       {"framing_decisions", decision.decisionIndex}});
}

// Appends `element` to the parent's container, creating the container when
// the parent has none; the new element's index, or nothing when the parent
// is no object, its container is no array, or the index would not fit a
// handle.
std::optional<std::uint32_t> appendTo(Json& parent, std::string_view container, Json element) {
    if (!parent.isObject()) return std::nullopt;
    Json* array = parent.find(container);
    if (!array) {
        parent.members().emplace_back(std::string(container), Json::array());
        // Taken anew after the insertion, as the earlier search found nothing to point to.
        array = &parent.members().back().second;
    }
    if (!array->isArray()) return std::nullopt;
    if (array->items().size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // Read before the push, when the size is the index the new element is about to get.
    const auto index = static_cast<std::uint32_t>(array->items().size());
    array->items().push_back(std::move(element));
    return index;
}

// Uses malloc because callers release the copy with fdl_free, which calls free. An empty text
// still gives one byte, the terminating NUL, so NULL means only that memory ran out.
char* copyToMalloc(std::string_view text) noexcept {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// The clip identification checks; the message, or nothing when acceptable.
std::optional<std::string> clipIDProblem(const char* json, std::size_t length, Json* parsed) {
    if (!json) return std::string("json_str is NULL");
    Json value;
    try {
        value = parseJson(std::string_view(json, length));
    } catch (const ParseError& error) {
        return "Invalid JSON: " + std::string(error.what());
    }
    if (!value.isObject()) return std::string("clip_id must be a JSON object");
    // Looks only at whether the members are there, not at their values, so
    // {"file":null,"sequence":null} is refused too.
    if (value.find("file") && value.find("sequence"))
        return std::string("Both file and sequence attributes are provided, only one is allowed.");
    // Assigned only after all checks, so the caller's value is untouched when there is a problem.
    // A caller that only validates passes NULL.
    if (parsed) *parsed = std::move(value);
    return std::nullopt;
}

} // namespace fdl::detail

using namespace fdl::detail;

extern "C" {

fdl_abi_version_t fdl_abi_version(void) { return {0, 6, 0}; }

fdl_doc* fdl_doc_create_with_header(const char* uuid, int version_major, int version_minor,
                                    const char* fdl_creator, const char* default_framing_intent) {
    if (!uuid || !fdl_creator) return nullptr;
    try {
        // The unique_ptr frees the document if building the root throws; only a finished document
        // is released to the caller. No lock is needed, as nobody else can know the document yet.
        auto doc = std::make_unique<fdl_doc>();
        doc->document.tree() =
            make_root(uuid, version_major, version_minor, fdl_creator, default_framing_intent);
        return doc.release();
    } catch (...) {
        return nullptr;
    }
}

fdl_framing_intent* fdl_doc_add_framing_intent(fdl_doc* doc, const char* id, const char* label,
                                               int64_t aspect_width, int64_t aspect_height,
                                               double protection) {
    if (!doc || !id) return nullptr;
    try {
        // Held from here until the handle is stored, so two threads adding at once get different
        // indices.
        std::lock_guard guard(doc->lock);
        const auto index =
            appendTo(doc->document.tree(), "framing_intents",
                     make_framing_intent(id, label, aspect_width, aspect_height, protection));
        if (!index) return nullptr;
        // The handle is allocated by itself and owned by the document, so its address stays the
        // same however many handles are added later.
        auto& handle = doc->handles.intents.emplace_back(
            std::make_unique<fdl_framing_intent>(fdl_framing_intent{doc, *index}));
        return handle.get();
    } catch (...) {
        return nullptr;
    }
}

fdl_context* fdl_doc_add_context(fdl_doc* doc, const char* label, const char* context_creator) {
    if (!doc) return nullptr;
    try {
        std::lock_guard guard(doc->lock);
        const auto index =
            appendTo(doc->document.tree(), "contexts", make_context(label, context_creator));
        if (!index) return nullptr;
        auto& handle = doc->handles.contexts.emplace_back(
            std::make_unique<fdl_context>(fdl_context{doc, *index}));
        return handle.get();
    } catch (...) {
        return nullptr;
    }
}

fdl_canvas* fdl_context_add_canvas(fdl_context* context, const char* id, const char* label,
                                   const char* source_canvas_id, int64_t width, int64_t height,
                                   double anamorphic_squeeze) {
    // The context's `doc` is tested before it is used, because its lock has to be taken before the
    // tree may be looked at.
    if (!context || !id || !source_canvas_id || !context->doc) return nullptr;
    try {
        std::lock_guard guard(context->doc->lock);
        // The context is looked up anew on each call, since contexts added in the meantime may
        // have moved it.
        Json* parent = node(*context);
        if (!parent) return nullptr;
        const auto index = appendTo(*parent, "canvases",
                                    make_canvas(id, label, source_canvas_id, width, height,
                                                anamorphic_squeeze));
        if (!index) return nullptr;
        auto& handle = context->doc->handles.canvases.emplace_back(std::make_unique<fdl_canvas>(
            fdl_canvas{context->doc, context->contextIndex, *index}));
        return handle.get();
    } catch (...) {
        return nullptr;
    }
}

void fdl_canvas_set_photosite_dimensions(fdl_canvas* canvas, int64_t width, int64_t height) {
    if (!canvas || !canvas->doc) return;
    try {
        // Setting the dimensions again replaces the earlier pair, as `set` keeps one member per
        // key. If the handle leads to no object the call has no effect, and the caller is not
        // told.
        std::lock_guard guard(canvas->doc->lock);
        if (Json* element = node(*canvas); element && element->isObject())
            element->set("photosite_dimensions", make_dimensions_int(width, height));
    } catch (...) {
    }
}

void fdl_canvas_set_physical_dimensions(fdl_canvas* canvas, double width, double height) {
    if (!canvas || !canvas->doc) return;
    try {
        std::lock_guard guard(canvas->doc->lock);
        if (Json* element = node(*canvas); element && element->isObject())
            element->set("physical_dimensions", make_dimensions_float(width, height));
    } catch (...) {
    }
}

fdl_framing_decision* fdl_canvas_add_framing_decision(fdl_canvas* canvas, const char* id,
                                                      const char* label,
                                                      const char* framing_intent_id, double width,
                                                      double height, double anchor_x,
                                                      double anchor_y) {
    if (!canvas || !id || !framing_intent_id || !canvas->doc) return nullptr;
    try {
        std::lock_guard guard(canvas->doc->lock);
        Json* parent = node(*canvas);
        if (!parent) return nullptr;
        const auto index =
            appendTo(*parent, "framing_decisions",
                     make_framing_decision(id, label, framing_intent_id, width, height, anchor_x,
                                           anchor_y));
        if (!index) return nullptr;
        auto& handle = canvas->doc->handles.decisions.emplace_back(
            std::make_unique<fdl_framing_decision>(fdl_framing_decision{
                canvas->doc, canvas->contextIndex, canvas->canvasIndex, *index}));
        return handle.get();
    } catch (...) {
        return nullptr;
    }
}

void fdl_framing_decision_set_protection(fdl_framing_decision* decision, double width,
                                         double height, double anchor_x, double anchor_y) {
    if (!decision || !decision->doc) return;
    try {
        std::lock_guard guard(decision->doc->lock);
        Json* element = node(*decision);
        if (!element || !element->isObject()) return;
        // The two members are set under one hold of the lock, so another thread never writes out a
        // document with the new dimensions beside the old anchor point.
        element->set("protection_dimensions", make_dimensions_float(width, height));
        element->set("protection_anchor_point", make_point_float(anchor_x, anchor_y));
    } catch (...) {
    }
}

char* fdl_clip_id_validate_json(const char* json_str, size_t length) {
    try {
        // Runs the same checks as fdl_context_set_clip_id_json but keeps no parsed value, so a
        // text accepted here passes the checks there too.
        const auto problem = clipIDProblem(json_str, length, nullptr);
        return problem ? copyToMalloc(*problem) : nullptr;
    } catch (...) {
        return copyToMalloc("Out of memory");
    }
}

char* fdl_context_set_clip_id_json(fdl_context* context, const char* json_str, size_t length) {
    if (!context) return copyToMalloc("context handle is NULL");
    try {
        Json parsed;
        // Parsing comes before the lock is taken, so a long text does not hold up other calls on
        // the document. It also means that a fault in the text is reported ahead of an invalid
        // handle.
        if (const auto problem = clipIDProblem(json_str, length, &parsed))
            return copyToMalloc(*problem);
        if (!context->doc) return copyToMalloc("context handle is invalid");
        std::lock_guard guard(context->doc->lock);
        Json* element = node(*context);
        if (!element || !element->isObject()) return copyToMalloc("context handle is invalid");
        // Replaces an earlier identification whole; the two are not merged. After any failed check
        // above, the earlier one is still in place.
        element->set("clip_id", std::move(parsed));
        return nullptr;
    } catch (...) {
        return copyToMalloc("Out of memory");
    }
}

fdl_parse_result_t fdl_doc_parse_json(const char* json, size_t len) {
    if (!json) return {nullptr, copyToMalloc("json is NULL")};
    try {
        // The text is read completely before a document is allocated, so a syntax error leaves
        // nothing to free. Empty text is an error as well.
        Document document = Document::parse(json, len);
        auto* doc = new (std::nothrow) fdl_doc;
        if (!doc) return {nullptr, copyToMalloc("Out of memory")};
        doc->document = std::move(document);
        return {doc, nullptr};
    } catch (const std::bad_alloc&) {
        return {nullptr, copyToMalloc("Out of memory")};
    } catch (const std::exception& error) {
        return {nullptr, copyToMalloc(error.what())};
    } catch (...) {
        return {nullptr, copyToMalloc("Unknown error")};
    }
}

char* fdl_doc_to_json(fdl_doc* doc, int indent) {
    if (!doc) return nullptr;
    try {
        // Held while the text is made, so it shows the document at one moment and not halfway
        // through a change. Text that is not UTF-8 and nesting beyond the limit throw, and the
        // caller gets NULL.
        std::lock_guard guard(doc->lock);
        return copyToMalloc(doc->document.to_canonical_json(indent));
    } catch (...) {
        return nullptr;
    }
}

// The document owns its handles, so all of them end here with it. NULL is allowed, as `delete`
// ignores it.
void fdl_doc_free(fdl_doc* doc) { delete doc; }

// For strings made by copyToMalloc only; documents are made with `new` and go to fdl_doc_free.
void fdl_free(void* p) { std::free(p); }

} // extern "C"
