// Private to the FDL library: the document tree, its reader and writer, the
// record behind the C handles and the validator's entry point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fdl/fdl.h"

namespace fdl::detail {

/// One JSON value. Objects keep their members in insertion order; assigning
/// an existing member keeps its place. Numbers stay as they were read or
/// built: signed or unsigned 64-bit integers, doubles, or the digits of an
/// integer too long for 64 bits.
class Json {
public:
    enum class Kind : std::uint8_t {
        null, boolean, integer, unsignedInteger, floating, bigInteger, string, array, object
    };
    using Member = std::pair<std::string, Json>;

    Json() = default;
    static Json boolean(bool value);
    static Json integer(std::int64_t value);
    static Json unsignedInteger(std::uint64_t value);
    static Json floating(double value);
    /// `digits`: an optional minus sign and decimal digits.
    static Json bigInteger(std::string digits);
    static Json string(std::string value);
    static Json array();
    static Json object();

    Kind kind() const noexcept { return m_kind; }
    bool isNull() const noexcept { return m_kind == Kind::null; }
    bool isString() const noexcept { return m_kind == Kind::string; }
    bool isArray() const noexcept { return m_kind == Kind::array; }
    bool isObject() const noexcept { return m_kind == Kind::object; }
    bool isNumber() const noexcept;
    /// An integer kind (a double with an integral value is not one here).
    bool isIntegerKind() const noexcept;

    bool asBool() const noexcept { return m_bool; }
    std::int64_t asInt() const noexcept { return m_int; }
    std::uint64_t asUnsigned() const noexcept { return m_unsigned; }
    /// Any number as a double (0 for anything else).
    double asDouble() const noexcept;
    /// The text of a string, or the digits of a big integer.
    const std::string& text() const noexcept { return m_text; }

    std::vector<Json>& items() noexcept { return m_items; }
    const std::vector<Json>& items() const noexcept { return m_items; }
    std::vector<Member>& members() noexcept { return m_members; }
    const std::vector<Member>& members() const noexcept { return m_members; }

    const Json* find(std::string_view key) const noexcept;
    Json* find(std::string_view key) noexcept;
    /// Replaces an existing member in place, else appends.
    void set(std::string_view key, Json value);

    /// JSON equality: numbers by value, objects whatever their order.
    friend bool operator==(const Json& a, const Json& b);

private:
    Kind m_kind = Kind::null;
    bool m_bool = false;
    std::int64_t m_int = 0;
    std::uint64_t m_unsigned = 0;
    double m_double = 0;
    std::string m_text;
    std::vector<Json> m_items;
    std::vector<Member> m_members;
};

/// Deepest nesting the reader accepts and the writer writes.
inline constexpr std::size_t maxNestingDepth = 1024;

/// A reader error; what() is the message, with line and column when known.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A tree the writer refuses (nesting too deep, a string that is not UTF-8).
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Any JSON value; a UTF-8 byte-order mark at the start is skipped.
/// @throws ParseError
Json parseJson(std::string_view text);

/// Compact when indent < 1, else one line per member and element.
/// @throws WriteError
std::string writeJson(const Json& value, int indent);

/// The shortest text that reads back as `value`, with ".0" when it would
/// look like an integer ("1920.0", "0.5", "1e+30").
std::string doubleText(double value);

/// Owns one document tree.
class Document {
public:
    Document() = default;
    explicit Document(Json tree) : m_tree(std::move(tree)) {}

    /// @throws ParseError
    static Document parse(const char* data, std::size_t size);
    /// Nulls removed, known members in schema order; the tree is unchanged.
    /// @throws WriteError
    std::string to_canonical_json(int indent) const;

    Json& tree() noexcept { return m_tree; }
    const Json& tree() const noexcept { return m_tree; }

private:
    Json m_tree;
};

Json strip_nulls(const Json& value);
Json reorder_object(const Json& value, std::string_view nodeType);

/// The messages of both validation stages, in order.
std::vector<std::string> validate(const Json& tree);

/// Number text of a validation finding: integers in decimal, any other
/// number with six significant digits and ".0" when it has neither a point
/// nor an exponent.
std::string format_json_num(const Json& value);

struct ValidationResult {
    std::vector<std::string> messages;
};

/// One embedded ASC FDL schema; `patch` is -1 where the revision has none.
struct SchemaEntry {
    int major;
    int minor;
    int patch;
    const char* text;
};

/// The schemas for FDL 0.1, 1.0, 2.0 and 2.0.1, in that order (generated
/// from the copies under fdl/schema).
extern const SchemaEntry SCHEMA_REGISTRY[4];

/// Code points of UTF-8 text; a byte of a broken sequence counts as one.
std::size_t codePointCount(std::string_view text) noexcept;

} // namespace fdl::detail

// The records behind the opaque C handles. They name their element by
// position from the root, never by pointer into the tree.
struct fdl_framing_intent {
    fdl_doc* doc;
    std::uint32_t intentIndex;
};
struct fdl_context {
    fdl_doc* doc;
    std::uint32_t contextIndex;
};
struct fdl_canvas {
    fdl_doc* doc;
    std::uint32_t contextIndex;
    std::uint32_t canvasIndex;
};
struct fdl_framing_decision {
    fdl_doc* doc;
    std::uint32_t contextIndex;
    std::uint32_t canvasIndex;
    std::uint32_t decisionIndex;
};

/// Every handle a document handed out, freed with it.
struct fdl_handle_cache {
    std::vector<std::unique_ptr<fdl_context>> contexts;
    std::vector<std::unique_ptr<fdl_canvas>> canvases;
    std::vector<std::unique_ptr<fdl_framing_decision>> decisions;
    std::vector<std::unique_ptr<fdl_framing_intent>> intents;
};

struct fdl_doc {
    fdl::detail::Document document;
    fdl_handle_cache handles;
    std::mutex lock;
};

struct fdl_validation_result {
    fdl::detail::ValidationResult result;
};
