// Validation of an FDL document: the embedded ASC FDL JSON Schema of its own
// version (a draft 2020-12 validator for the keywords those schemas use),
// then the semantic checks a schema cannot express.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <set>

// pcre2.h picks the 8-bit function names from this macro, so it must be defined before the
// include. With 8-bit units, patterns and subjects are passed as UTF-8 bytes and lengths are byte
// counts.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "fdl/fdl_detail.h"

namespace fdl::detail {

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so each well-formed
// character counts once, at its lead byte. The two bytes C3 A9 count as 1, which makes minLength
// and maxLength work on characters rather than bytes.
std::size_t codePointCount(std::string_view text) noexcept {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// ---------------------------------------------------------------- schema model

/// An ECMA-262 style pattern: UTF, `$` only at the very end, unanchored search.
class SchemaRegex {
public:
    // DOLLAR_ENDONLY stops `$` from matching before a final newline, so "abc\n" fails ^abc$.
    // MATCH_INVALID_UTF lets a subject with broken UTF-8 be searched instead of ending in an
    // error, which search() would turn into an exception. A pattern that does not compile throws
    // here, while the schema is being built.
    explicit SchemaRegex(const std::string& pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                               PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF,
                               &error, &offset, nullptr);
        if (!m_code) throw std::runtime_error("Schema pattern does not compile: " + pattern);
    }
    ~SchemaRegex() { pcre2_code_free(m_code); }
    // The object owns the raw pcre2_code, and a copy would free it twice. Keywords therefore share
    // a regex through shared_ptr.
    SchemaRegex(const SchemaRegex&) = delete;
    SchemaRegex& operator=(const SchemaRegex&) = delete;

    bool search(std::string_view text) const {
        // One match block per thread, reused by every pattern: it keeps the
        // matcher's backtracking memory, which is costly to allocate per call.
        struct MatchData {
            pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
            ~MatchData() { pcre2_match_data_free(data); }
        };
        // Since the block belongs to the thread and not to the pattern, concurrent searches never
        // write to the same one. It has room for one offset pair only, as no caller needs the
        // captured groups.
        thread_local const MatchData match;
        if (!match.data) throw std::bad_alloc();
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   0, 0, match.data, nullptr);
        // A matcher that gives up (memory, limits) must not pass for "no match".
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) throw std::runtime_error("Pattern matching failed");
        // Zero is a match too: PCRE2 returns 0 when the pattern has more groups than the match
        // block has offset pairs. Testing for rc > 0 would therefore lose matches of patterns with
        // capture groups.
        return rc >= 0;
    }

private:
    pcre2_code* m_code = nullptr;
};

struct SchemaNode;

// One assertion of a schema object. `kind` decides which of the other fields are filled: `names`
// for type and required, `schemas` for ref, items, additionalProperties, oneOf and not, `values`
// for enum, const and the numeric limits, `length` for the two string lengths. The SchemaNode
// pointers do not own; the nodes live in the CompiledSchema.
struct Keyword {
    enum class Kind {
        ref, type, properties, patternProperties, additionalProperties, required,
        dependentRequired, enumeration, constant, items, minimum, exclusiveMinimum, maximum,
        exclusiveMaximum, minLength, maxLength, pattern, oneOf, notSchema
    };
    Kind kind;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, const SchemaNode*>> namedSchemas;
    std::vector<std::pair<std::string, std::vector<std::string>>> dependencies;
    std::vector<std::pair<std::shared_ptr<SchemaRegex>, const SchemaNode*>> patternSchemas;
    std::vector<const SchemaNode*> schemas;
    std::vector<Json> values;
    std::size_t length = 0;
    std::string patternText;
    std::shared_ptr<SchemaRegex> regex;
};

// A compiled schema. A node without keywords that is not alwaysFalse accepts any value, which is
// how the schema `true` is represented.
struct SchemaNode {
    bool alwaysFalse = false;
    std::vector<Keyword> keywords;
    // These two point into `keywords` of the same node, so that additionalProperties can see its
    // sibling keywords. They stay valid only while that vector is not changed and the node is not
    // copied.
    const Keyword* properties = nullptr;
    const Keyword* patternProperties = nullptr;
};

/// One schema document compiled into nodes; `$ref`s are local JSON Pointers.
class CompiledSchema {
public:
    // The root is registered under "#", so a $ref of "#" leads back to this same node. compile()
    // works on references into m_document, which is why the document is stored first and not
    // changed afterwards.
    explicit CompiledSchema(Json document) : m_document(std::move(document)) {
        m_root = compile(m_document, "#");
    }
    const SchemaNode& root() const { return *m_root; }

private:
    Json m_document;
    // A deque, because compile() holds a reference to its node while nested calls append more
    // nodes. Appending to a deque leaves references to its elements valid, whereas a growing
    // vector would move them.
    std::deque<SchemaNode> m_nodes;
    // Finds a node by its pointer text, so a schema reached through a $ref and through its own
    // place in the document is compiled once when both spell the pointer alike.
    std::map<std::string, SchemaNode*> m_byPointer;
    SchemaNode* m_root = nullptr;

    // Walks the pointer one token at a time. For "#/$defs/x" the rest is "/$defs/x", which gives
    // the token "$defs", then "x", and then nothing is left; a bare "#" yields the whole document.
    // Only object members are followed, so a step into an array, like a missing member, throws as
    // unresolved.
    const Json& resolve(const std::string& ref) {
        if (!ref.starts_with("#")) throw std::runtime_error("Unsupported $ref: " + ref);
        const Json* current = &m_document;
        std::string_view rest = std::string_view(ref).substr(1);
        while (!rest.empty()) {
            if (rest.front() != '/') throw std::runtime_error("Unsupported $ref: " + ref);
            rest.remove_prefix(1);
            const auto end = rest.find('/');
            std::string token(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
            // "~1" has to be decoded before "~0". The token "~01" stands for "~1": this loop
            // leaves it alone and the next one produces "~1". In the opposite order it would end
            // up as a slash.
            for (std::size_t at; (at = token.find("~1")) != std::string::npos;)
                token.replace(at, 2, "/");
            for (std::size_t at; (at = token.find("~0")) != std::string::npos;)
                token.replace(at, 2, "~");
            current = current->isObject() ? current->find(token) : nullptr;
            if (!current) throw std::runtime_error("Unresolved $ref: " + ref);
        }
        return *current;
    }

    // Accepts both forms of `type`, a single string or an array of strings, and returns a list for
    // either. Elements that are not strings are dropped.
    static std::vector<std::string> stringList(const Json& value) {
        std::vector<std::string> list;
        if (value.isString()) list.push_back(value.text());
        for (const auto& item : value.items())
            if (item.isString()) list.push_back(item.text());
        return list;
    }

    // Turns a schema into a node, recursing into its subschemas. `pointer` is both the cache key
    // and the prefix for the keys of the children. The returned pointer stays valid as long as the
    // CompiledSchema, but for a schema still being compiled further up the call chain it refers to
    // a node that is not filled yet, so it may be stored here but not read.
    SchemaNode* compile(const Json& schema, const std::string& pointer) {
        if (const auto it = m_byPointer.find(pointer); it != m_byPointer.end()) return it->second;
        SchemaNode& node = m_nodes.emplace_back();
        // Registered before the keywords are compiled. A definition that refers to itself then
        // finds this entry and gets the node under construction; without it the recursion would
        // not end.
        m_byPointer.emplace(pointer, &node);
        if (schema.kind() == Json::Kind::boolean) {
            node.alwaysFalse = !schema.asBool();
            return &node;
        }
        // Something that is neither a boolean nor an object yields an empty node, which accepts
        // everything.
        if (!schema.isObject()) return &node;
        // One slot per member is the upper limit, since each member adds at most one keyword.
        node.keywords.reserve(schema.members().size());
        for (const auto& [name, value] : schema.members()) {
            const std::string here = pointer + "/" + name;
            using K = Keyword::Kind;
            Keyword keyword{};
            if (name == "$ref" && value.isString()) {
                keyword.kind = K::ref;
                // The reference text itself is the key. If the target was compiled already under
                // the same text, the cached node comes back; if not, it is compiled now and a
                // later visit to its own place in the document reuses it.
                keyword.schemas.push_back(compile(resolve(value.text()), value.text()));
            } else if (name == "type") {
                keyword.kind = K::type;
                keyword.names = stringList(value);
            } else if (name == "properties" && value.isObject()) {
                keyword.kind = K::properties;
                for (const auto& [property, sub] : value.members())
                    keyword.namedSchemas.emplace_back(property, compile(sub, here + "/" + property));
            } else if (name == "patternProperties" && value.isObject()) {
                keyword.kind = K::patternProperties;
                for (const auto& [pattern, sub] : value.members())
                    keyword.patternSchemas.emplace_back(std::make_shared<SchemaRegex>(pattern),
                                                        compile(sub, here + "/" + pattern));
            } else if (name == "additionalProperties") {
                keyword.kind = K::additionalProperties;
                // The value is often just `false`, which compiles to an alwaysFalse node. The
                // evaluator looks for that flag to report the extra members together.
                keyword.schemas.push_back(compile(value, here));
            } else if (name == "required") {
                keyword.kind = K::required;
                keyword.names = stringList(value);
            } else if (name == "dependentRequired" && value.isObject()) {
                keyword.kind = K::dependentRequired;
                for (const auto& [property, needed] : value.members())
                    keyword.dependencies.emplace_back(property, stringList(needed));
            } else if (name == "enum" && value.isArray()) {
                keyword.kind = K::enumeration;
                keyword.values = value.items();
            } else if (name == "const") {
                keyword.kind = K::constant;
                keyword.values.push_back(value);
            } else if (name == "items") {
                keyword.kind = K::items;
                keyword.schemas.push_back(compile(value, here));
            } else if ((name == "minimum" || name == "exclusiveMinimum" || name == "maximum" ||
                        name == "exclusiveMaximum") &&
                       value.isNumber()) {
                keyword.kind = name == "minimum"            ? K::minimum
                               : name == "exclusiveMinimum" ? K::exclusiveMinimum
                               : name == "maximum"          ? K::maximum
                                                            : K::exclusiveMaximum;
                // The limit is kept as Json rather than as a double, so that integer limits can be
                // compared exactly and printed in messages as the schema has them.
                keyword.values.push_back(value);
            } else if ((name == "minLength" || name == "maxLength") && value.isNumber()) {
                keyword.kind = name == "minLength" ? K::minLength : K::maxLength;
                // Clamped first, because converting a negative double to size_t is undefined. A
                // fraction is cut off.
                keyword.length = static_cast<std::size_t>(std::max(0.0, value.asDouble()));
            } else if (name == "pattern" && value.isString()) {
                keyword.kind = K::pattern;
                keyword.patternText = value.text();
                keyword.regex = std::make_shared<SchemaRegex>(value.text());
            } else if (name == "oneOf" && value.isArray()) {
                keyword.kind = K::oneOf;
                for (std::size_t i = 0; i < value.items().size(); ++i)
                    keyword.schemas.push_back(
                        compile(value.items()[i], here + "/" + std::to_string(i)));
            } else if (name == "not") {
                keyword.kind = K::notSchema;
                keyword.schemas.push_back(compile(value, here));
            } else if (name == "$defs" && value.isObject()) {
                // Definitions assert nothing themselves, so no keyword is added. They are all
                // compiled even if nothing refers to them, hence a bad pattern or an unresolved
                // $ref in an unused definition still throws.
                for (const auto& [def, sub] : value.members()) compile(sub, here + "/" + def);
                continue;
            } else {
                // Annotations ($schema, $id, title, description, default,
                // format) assert nothing.
                continue;
            }
            node.keywords.push_back(std::move(keyword));
        }
        // Done only once the vector is complete, since the loop above moves each keyword into it
        // and an address taken earlier would be that of the local variable.
        for (const auto& keyword : node.keywords) {
            if (keyword.kind == Keyword::Kind::properties) node.properties = &keyword;
            if (keyword.kind == Keyword::Kind::patternProperties) node.patternProperties = &keyword;
        }
        return &node;
    }
};

// ---------------------------------------------------------------- schema evaluation

std::string pointerToken(std::string_view token) {
    std::string escaped;
    for (const char c : token) {
        if (c == '~') escaped += "~0";
        else if (c == '/') escaped += "~1";
        else escaped.push_back(c);
    }
    return escaped;
}

// The name used in messages and, through hasType(), for the simple types. A double is called
// "number" even when its value is integral, while the three integer kinds are called "integer".
std::string typeName(const Json& value) {
    switch (value.kind()) {
    case Json::Kind::null: return "null";
    case Json::Kind::boolean: return "boolean";
    case Json::Kind::integer:
    case Json::Kind::unsignedInteger:
    case Json::Kind::bigInteger: return "integer";
    case Json::Kind::floating: return "number";
    case Json::Kind::string: return "string";
    case Json::Kind::array: return "array";
    case Json::Kind::object: return "object";
    }
    return "unknown";
}

bool hasType(const Json& value, const std::string& type) {
    if (type == "integer")
        return value.isIntegerKind() ||
               (value.kind() == Json::Kind::floating && std::isfinite(value.asDouble()) &&
                std::trunc(value.asDouble()) == value.asDouble());
    if (type == "number") return value.isNumber();
    return typeName(value) == type;
}

/// -1, 0 or 1; exact between integers of 64 bits, through doubles otherwise.
int compareNumbers(const Json& a, const Json& b) {
    using K = Json::Kind;
    // The exact branch takes two values of the signed kind only; a pair with any other kind is
    // compared as doubles. It matters above 2^53: 9007199254740993 and 9007199254740992 differ
    // here but would be equal as doubles.
    if (a.kind() == K::integer && b.kind() == K::integer)
        return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
    const double x = a.asDouble(), y = b.asDouble();
    // A NaN on either side is neither less nor greater and so gives 0, the same as equal. Callers
    // have to test for NaN themselves.
    return x < y ? -1 : x > y ? 1 : 0;
}

std::string quotedList(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += "'" + name + "'";
    }
    return text;
}

// Used for message text, so a value the writer refuses, by its depth or by broken UTF-8, becomes a
// placeholder instead of ending the validation with an exception.
std::string compactText(const Json& value) {
    try {
        return writeJson(value, 0);
    } catch (const WriteError&) {
        return "(unprintable value)";
    }
}

// Runs a compiled schema against a value. With a message list it collects findings and keeps going
// after a failure; with a null list it only answers yes or no. evaluate() and check() call each
// other down the tree, and `pointer` carries the JSON Pointer of the current value for the
// messages.
class Evaluator {
public:
    explicit Evaluator(std::vector<std::string>* messages) : m_messages(messages) {}

    bool evaluate(const SchemaNode& node, const Json& instance, const std::string& pointer) {
        if (node.alwaysFalse) return fail(pointer, "False schema does not allow any value");
        bool valid = true;
        for (const auto& keyword : node.keywords) {
            // check() stands on the left of && so that it runs even when an earlier keyword has
            // failed. Swapping the operands would hide every finding after the first. The loops in
            // check() keep the same order for the same reason.
            valid = check(node, keyword, instance, pointer) && valid;
            // Without a list there is nothing more to learn after the first failure, so a trial
            // evaluation ends early.
            if (!valid && !m_messages) return false;
        }
        return valid;
    }

private:
    std::vector<std::string>* m_messages;

    // Always returns false, so that callers can write `condition || fail(...)` or return it
    // directly. The root has an empty pointer, which is shown as "/".
    bool fail(const std::string& pointer, const std::string& message) {
        if (m_messages)
            m_messages->push_back("Schema Error: " + (pointer.empty() ? std::string("/") : pointer) +
                                  ": " + message);
        return false;
    }

    // Tries a subschema with a separate evaluator that has no list. oneOf and not need only the
    // outcome, and findings from a branch that was merely tried must not reach the caller's
    // messages.
    bool silently(const SchemaNode& node, const Json& instance, const std::string& pointer) {
        return Evaluator(nullptr).evaluate(node, instance, pointer);
    }

    static bool matchesAnyPattern(const SchemaNode& node, const std::string& name) {
        if (!node.patternProperties) return false;
        for (const auto& [regex, schema] : node.patternProperties->patternSchemas)
            if (regex->search(name)) return true;
        return false;
    }

    // Applies one keyword. Keywords for objects, arrays, strings or numbers accept a value of any
    // other type, as JSON Schema requires; rejecting the wrong type is left to `type`. `node` is
    // needed by additionalProperties alone, to look at its siblings.
    bool check(const SchemaNode& node, const Keyword& keyword, const Json& instance,
               const std::string& pointer) {
        using K = Keyword::Kind;
        switch (keyword.kind) {
        case K::ref:
            // The pointer stays the same, because a reference moves within the schema and not
            // within the document.
            return evaluate(*keyword.schemas.front(), instance, pointer);
        case K::type: {
            for (const auto& type : keyword.names)
                if (hasType(instance, type)) return true;
            std::string expected;
            for (const auto& type : keyword.names) expected += (expected.empty() ? "" : " or ") + type;
            return fail(pointer, "Expected " + expected + ", found " + typeName(instance));
        }
        case K::properties: {
            if (!instance.isObject()) return true;
            bool valid = true;
            // Goes by the schema's list, so findings follow the order of the schema and not that
            // of the document. Absent members are skipped here; `required` reports them.
            for (const auto& [name, schema] : keyword.namedSchemas)
                if (const Json* member = instance.find(name))
                    valid = evaluate(*schema, *member, pointer + "/" + pointerToken(name)) && valid;
            return valid;
        }
        case K::patternProperties: {
            if (!instance.isObject()) return true;
            bool valid = true;
            for (const auto& [regex, schema] : keyword.patternSchemas)
                for (const auto& [name, member] : instance.members())
                    if (regex->search(name))
                        valid = evaluate(*schema, member, pointer + "/" + pointerToken(name)) && valid;
            return valid;
        }
        case K::additionalProperties: {
            if (!instance.isObject()) return true;
            // Collects the members that neither `properties` names nor a `patternProperties` regex
            // matches. Only these are subject to the keyword.
            std::vector<const Json::Member*> extra;
            for (const auto& member : instance.members()) {
                bool declared = false;
                if (node.properties)
                    for (const auto& [name, schema] : node.properties->namedSchemas)
                        if (name == member.first) declared = true;
                if (!declared && !matchesAnyPattern(node, member.first)) extra.push_back(&member);
            }
            if (extra.empty()) return true;
            const SchemaNode& schema = *keyword.schemas.front();
            // A plain `false` gets one message at the object that names all extras, such as
            // "Additional properties 'a', 'b' not allowed". The general path below would give one
            // "False schema" message per member instead.
            if (schema.alwaysFalse) {
                std::vector<std::string> names;
                for (const auto* member : extra) names.push_back(member->first);
                return fail(pointer, (names.size() == 1 ? "Additional property " : "Additional properties ") +
                                         quotedList(names) + " not allowed");
            }
            bool valid = true;
            for (const auto* member : extra)
                valid = evaluate(schema, member->second, pointer + "/" + pointerToken(member->first)) &&
                        valid;
            return valid;
        }
        case K::required: {
            if (!instance.isObject()) return true;
            std::vector<std::string> missing;
            for (const auto& name : keyword.names)
                if (!instance.find(name)) missing.push_back(name);
            if (missing.empty()) return true;
            return fail(pointer, (missing.size() == 1 ? "Required property " : "Required properties ") +
                                     quotedList(missing) + (missing.size() == 1 ? " is" : " are") +
                                     " missing");
        }
        case K::dependentRequired: {
            if (!instance.isObject()) return true;
            // Problems of several properties are joined with "; " into one message, so this
            // keyword adds at most one finding per object. A property that is absent places no
            // demands on the others.
            std::string problems;
            for (const auto& [name, needed] : keyword.dependencies) {
                if (!instance.find(name)) continue;
                std::vector<std::string> missing;
                for (const auto& other : needed)
                    if (!instance.find(other)) missing.push_back(other);
                if (missing.empty()) continue;
                if (!problems.empty()) problems += "; ";
                problems += "Property '" + name + "' requires " + quotedList(missing);
            }
            return problems.empty() || fail(pointer, problems);
        }
        case K::enumeration: {
            // Relies on Json equality, which compares numbers by value and objects without regard
            // to member order.
            for (const auto& value : keyword.values)
                if (value == instance) return true;
            std::string allowed;
            for (const auto& value : keyword.values)
                allowed += (allowed.empty() ? "" : ", ") + compactText(value);
            return fail(pointer, "Value is not one of " + allowed);
        }
        case K::constant:
            return keyword.values.front() == instance ||
                   fail(pointer, "Value must be " + compactText(keyword.values.front()));
        case K::items: {
            if (!instance.isArray()) return true;
            bool valid = true;
            for (std::size_t i = 0; i < instance.items().size(); ++i)
                valid = evaluate(*keyword.schemas.front(), instance.items()[i],
                                 pointer + "/" + std::to_string(i)) &&
                        valid;
            return valid;
        }
        case K::minimum:
        case K::exclusiveMinimum:
        case K::maximum:
        case K::exclusiveMaximum: {
            if (!instance.isNumber()) return true;
            const Json& limit = keyword.values.front();
            const int order = compareNumbers(instance, limit);
            // compareNumbers() returns 0 for NaN, which would satisfy `minimum` and `maximum`. The
            // separate test makes NaN fail all four limits.
            const bool nan = std::isnan(instance.asDouble());
            const auto text = [&](const char* relation) {
                return "Value " + compactText(instance) + " is " + relation + " " + compactText(limit);
            };
            switch (keyword.kind) {
            case K::minimum:
                return (!nan && order >= 0) || fail(pointer, text("less than the minimum of"));
            case K::exclusiveMinimum:
                return (!nan && order > 0) ||
                       fail(pointer, text("not greater than the exclusive minimum of"));
            case K::maximum:
                return (!nan && order <= 0) || fail(pointer, text("greater than the maximum of"));
            default:
                return (!nan && order < 0) ||
                       fail(pointer, text("not less than the exclusive maximum of"));
            }
        }
        case K::minLength:
            return !instance.isString() || codePointCount(instance.text()) >= keyword.length ||
                   fail(pointer, "String is shorter than the minimum length of " +
                                     std::to_string(keyword.length));
        case K::maxLength:
            return !instance.isString() || codePointCount(instance.text()) <= keyword.length ||
                   fail(pointer, "String is longer than the maximum length of " +
                                     std::to_string(keyword.length));
        case K::pattern:
            return !instance.isString() || keyword.regex->search(instance.text()) ||
                   fail(pointer, "String does not match the pattern '" + keyword.patternText + "'");
        case K::oneOf: {
            std::size_t matched = 0;
            // Every branch is tried, even after a match, because a second match makes the value
            // invalid and the message states how many matched.
            for (const auto* schema : keyword.schemas)
                if (silently(*schema, instance, pointer)) ++matched;
            if (matched == 1) return true;
            return fail(pointer, matched == 0
                                     ? std::string("Value matches none of the oneOf subschemas")
                                     : "Value matches " + std::to_string(matched) +
                                           " of the oneOf subschemas, but exactly one is required");
        }
        case K::notSchema:
            return !silently(*keyword.schemas.front(), instance, pointer) ||
                   fail(pointer, "Value must not be valid against the 'not' subschema");
        }
        return true;
    }
};

// (major, minor) to the compiled schema of the highest revision; built once.
const std::map<std::pair<int, int>, std::unique_ptr<CompiledSchema>>& get_schema_registry() {
    // A local static is initialised once, even when several threads arrive together. If compiling
    // a schema throws, the exception goes to the caller and the next call tries again.
    static const auto registry = [] {
        std::map<std::pair<int, int>, std::unique_ptr<CompiledSchema>> compiled;
        std::map<std::pair<int, int>, int> patches;
        for (const auto& entry : SCHEMA_REGISTRY) {
            const std::pair key{entry.major, entry.minor};
            // Keeps the highest patch for each (major, minor), whatever the order of the table.
            // For 2.0 with patch -1 followed by 2.0.1 with patch 1, the second replaces the first,
            // so documents of version 2.0 are checked against 2.0.1.
            if (const auto it = patches.find(key); it != patches.end() && it->second >= entry.patch)
                continue;
            patches[key] = entry.patch;
            // Held by unique_ptr so that the compiled schema is never copied; the raw pointers in
            // a copy would still lead to the nodes of the source.
            compiled[key] = std::make_unique<CompiledSchema>(parseJson(entry.text));
        }
        return compiled;
    }();
    return registry;
}

// ---------------------------------------------------------------- semantic checks

namespace semantic {

// Returns the fallback when `object` is no object, or when the member is missing or not a string.
// The semantic helpers all accept such input, so the checks need no type tests of their own around
// them.
std::string get_str(const Json& object, std::string_view key, std::string_view fallback) {
    const Json* member = object.isObject() ? object.find(key) : nullptr;
    return member && member->isString() ? member->text() : std::string(fallback);
}

// The number as a double for comparing; missing or non-numeric members count as 0. get_json_val()
// is its counterpart for printing and gives the integer 0 for a missing member, so a message shows
// "0" where 0 was compared.
double get_num(const Json& object, std::string_view key) {
    const Json* member = object.isObject() ? object.find(key) : nullptr;
    return member && member->isNumber() ? member->asDouble() : 0.0;
}

Json get_json_val(const Json& object, std::string_view key) {
    const Json* member = object.isObject() ? object.find(key) : nullptr;
    return member ? *member : Json::integer(0);
}

/// A member's array, or an empty one when it is missing or no array.
const std::vector<Json>& arrayOf(const Json& object, std::string_view key) {
    // Static because the function returns a reference; an empty local vector would be gone by the
    // time the caller loops over it. For the same reason `object` must outlive the loop.
    static const std::vector<Json> none;
    const Json* member = object.isObject() ? object.find(key) : nullptr;
    return member && member->isArray() ? member->items() : none;
}

// Treats an explicit null like a missing member, so optional dimensions and anchors set to null
// are skipped by the checks.
const Json* present(const Json& object, std::string_view key) {
    const Json* member = object.isObject() ? object.find(key) : nullptr;
    return member && !member->isNull() ? member : nullptr;
}

/// An identifier's text: a string as it is, anything else as its JSON.
std::string idText(const Json& value) { return value.isString() ? value.text() : compactText(value); }

std::string decisionID(const Json& decision) { return get_str(decision, "id", "(no id)"); }

std::string canvasPath(const Json& context, const Json& canvas) {
    return "Context (" + get_str(context, "label", "(no label)") + ") > Canvas " +
           get_str(canvas, "id", "(no id)") + " (" + get_str(canvas, "label", "(no label)") + ")";
}

// Checks identifiers in document order and returns the first problem, or nullopt. The order of the
// steps matters: the intent IDs must be complete before the default intent and the decisions are
// looked up in them, and all canvases must be read before the source canvas references can be
// judged.
std::optional<std::string> idTreeFinding(const Json& root) {
    std::set<std::string> intentIDs;
    for (const auto& intent : arrayOf(root, "framing_intents")) {
        const Json* id = intent.isObject() ? intent.find("id") : nullptr;
        if (!id) return std::string("Framing Intent missing 'id'");
        const std::string text = idText(*id);
        // insert() reports in `second` whether the text was new, so a single call both records the
        // ID and detects a duplicate.
        if (!intentIDs.insert(text).second)
            return "Framing Intent " + text + " (" + get_str(intent, "label", "(no label)") +
                   "): ID duplicated";
    }
    if (const Json* defaultIntent = present(root, "default_framing_intent");
        defaultIntent && !intentIDs.contains(idText(*defaultIntent)))
        return "Default Framing Intent " + idText(*defaultIntent) + ": Not in framing_intents";

    // These sets span all contexts: a canvas or decision ID may not occur twice anywhere in the
    // document, not just within its parent.
    std::set<std::string> canvasIDs, decisionIDs, sourceIDs;
    for (const auto& context : arrayOf(root, "contexts")) {
        const std::string contextLabel = get_str(context, "label", "(no label)");
        for (const auto& canvas : arrayOf(context, "canvases")) {
            // Only noted at this point, because a canvas may name a source that appears later in
            // the document.
            if (const Json* source = canvas.isObject() ? canvas.find("source_canvas_id") : nullptr)
                sourceIDs.insert(idText(*source));
            const Json* id = canvas.isObject() ? canvas.find("id") : nullptr;
            const std::string canvasID = id ? idText(*id) : std::string();
            const std::string path = "Context (" + contextLabel + ") > Canvas " + canvasID + " (" +
                                     get_str(canvas, "label", "(no label)") + ")";
            if (!canvasIDs.insert(canvasID).second) return path + ": ID duplicated";
            for (const auto& decision : arrayOf(canvas, "framing_decisions")) {
                const Json* did = decision.isObject() ? decision.find("id") : nullptr;
                const std::string decisionText = did ? idText(*did) : std::string();
                const std::string prefix = path + " > Framing Decision " + decisionText;
                if (!decisionIDs.insert(decisionText).second) return prefix + ": ID duplicated";
                const Json* fid = decision.isObject() ? decision.find("framing_intent_id") : nullptr;
                const std::string intentID = fid ? idText(*fid) : std::string();
                if (!intentIDs.contains(intentID))
                    return prefix + ": Framing Intent ID " + intentID + " not in framing_intents";
                // A decision's ID has to be its canvas ID, a hyphen and its intent ID: canvas "c1"
                // with intent "i1" requires "c1-i1".
                const std::string expected = canvasID + "-" + intentID;
                if (decisionText != expected)
                    return prefix + ": ID doesn't match expected " + expected;
            }
        }
    }
    // Unlike the other steps this one lists every unknown source in a single message. They come
    // out sorted and without repeats, because they are read from a set.
    std::vector<std::string> unknownSources;
    for (const auto& source : sourceIDs)
        if (!canvasIDs.contains(source)) unknownSources.push_back(source);
    if (!unknownSources.empty()) return "Source Canvas IDs [" + quotedList(unknownSources) + "] not in canvases";

    std::set<std::string> templateIDs;
    for (const auto& canvasTemplate : arrayOf(root, "canvas_templates")) {
        const Json* id = canvasTemplate.isObject() ? canvasTemplate.find("id") : nullptr;
        const std::string text = id ? idText(*id) : std::string();
        if (!templateIDs.insert(text).second)
            return "Canvas Template " + text + " (" + get_str(canvasTemplate, "label", "(no label)") +
                   "): ID duplicated";
    }
    return std::nullopt;
}

// One rectangle of the hierarchy with its anchor. Each quantity is held twice: as a double for
// comparing and as the original Json value, so that messages print integers as integers.
struct DimAnchor {
    std::string label;
    double width = 0, height = 0, anchor_x = 0, anchor_y = 0;
    Json width_value, height_value, x_value, y_value;
};

void fill_dims(DimAnchor& level, const Json& object) {
    level.width = get_num(object, "width");
    level.height = get_num(object, "height");
    level.width_value = get_json_val(object, "width");
    level.height_value = get_json_val(object, "height");
}

void fill_anchor(DimAnchor& level, const Json& object) {
    level.anchor_x = get_num(object, "x");
    level.anchor_y = get_num(object, "y");
    level.x_value = get_json_val(object, "x");
    level.y_value = get_json_val(object, "y");
}

// Used for the canvas itself, whose origin is the reference point, and for a level whose anchor is
// missing or null.
void fill_zero_anchor(DimAnchor& level) {
    level.anchor_x = level.anchor_y = 0.0;
    level.x_value = level.y_value = Json::integer(0);
}

constexpr std::string_view PATH_CANVAS_DIMENSIONS = "canvas.dimensions";
constexpr std::string_view PATH_CANVAS_EFFECTIVE = "canvas.effective_dimensions";
constexpr std::string_view PATH_FRAMING_PROTECTION = "framing_decision.protection_dimensions";
constexpr std::string_view PATH_FRAMING_DIMENSIONS = "framing_decision.dimensions";

// Makes the path readable for messages: "canvas.effective_dimensions" becomes "canvas effective
// dimensions".
std::string levelLabel(std::string_view path) {
    std::string label(path);
    std::replace(label.begin(), label.end(), '_', ' ');
    std::replace(label.begin(), label.end(), '.', ' ');
    return label;
}

DimAnchor level(std::string_view path, const Json& dimensions, const Json* anchor) {
    DimAnchor result;
    result.label = levelLabel(path);
    fill_dims(result, dimensions);
    if (anchor) fill_anchor(result, *anchor);
    else fill_zero_anchor(result);
    return result;
}

// Builds, for each framing decision, the list of rectangles from the outermost to the innermost:
// canvas, effective, protection, framing. Each must fit its predecessor in size and may not have a
// smaller anchor coordinate. The first violation is returned.
std::optional<std::string> hierarchyFinding(const Json& root) {
    for (const auto& context : arrayOf(root, "contexts")) {
        for (const auto& canvas : arrayOf(context, "canvases")) {
            const std::string path = canvasPath(context, canvas);
            for (const auto& decision : arrayOf(canvas, "framing_decisions")) {
                std::vector<DimAnchor> levels;
                if (const Json* dims = canvas.isObject() ? canvas.find("dimensions") : nullptr)
                    levels.push_back(level(PATH_CANVAS_DIMENSIONS, *dims, nullptr));
                if (const Json* dims = present(canvas, "effective_dimensions"))
                    levels.push_back(level(PATH_CANVAS_EFFECTIVE, *dims,
                                           present(canvas, "effective_anchor_point")));
                if (const Json* dims = present(decision, "protection_dimensions"))
                    levels.push_back(level(PATH_FRAMING_PROTECTION, *dims,
                                           present(decision, "protection_anchor_point")));
                if (const Json* dims = present(decision, "dimensions"))
                    levels.push_back(
                        level(PATH_FRAMING_DIMENSIONS, *dims, present(decision, "anchor_point")));
                const std::string decisionPath = path + " > FD " + decisionID(decision);
                // Comparing neighbours is enough, since >= carries through the list. Absent levels
                // were never added, so without effective and protection dimensions the framing is
                // compared directly with the canvas. Writing i + 1 < size() avoids the wrap-around
                // that size() - 1 would have on an empty list.
                for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
                    const DimAnchor& a = levels[i];
                    const DimAnchor& b = levels[i + 1];
                    // Equal sizes are allowed. With a canvas of 1920x1080, an inner level of
                    // 1920x1080 passes and one of 1920x1081 is reported, since one side that is
                    // too large is enough.
                    if (b.width > a.width || b.height > a.height)
                        return decisionPath + ": " + b.label + " (" + format_json_num(b.width_value) +
                               "x" + format_json_num(b.height_value) + ") exceeds " + a.label + " (" +
                               format_json_num(a.width_value) + "x" + format_json_num(a.height_value) +
                               "). Required hierarchy: " + a.label + " >= " + b.label;
                    // Anchors run the other way: they may only stay equal or grow towards the
                    // inside. After a protection anchor of (100, 50), a framing anchor of (90, 60)
                    // is reported because of its x.
                    if (a.anchor_x > b.anchor_x || a.anchor_y > b.anchor_y)
                        return decisionPath + ": " + b.label + " anchor (" + format_json_num(b.x_value) +
                               ", " + format_json_num(b.y_value) + ") is outside " + a.label +
                               " anchor (" + format_json_num(a.x_value) + ", " +
                               format_json_num(a.y_value) + "). Required hierarchy: " + a.label +
                               " anchor <= " + b.label + " anchor";
                }
            }
        }
    }
    return std::nullopt;
}

std::string pointText(const Json& point) {
    return "(" + format_json_num(get_json_val(point, "x")) + ", " +
           format_json_num(get_json_val(point, "y")) + ")";
}

// Returns the first anchor with a coordinate below zero. Within a canvas the effective anchor is
// tested before those of its decisions; missing and null anchors are skipped, and a missing
// coordinate counts as 0.
std::optional<std::string> negativeAnchorFinding(const Json& root) {
    static constexpr std::string_view ending = " has negative values. Anchor coordinates must be >= 0.";
    const auto negative = [](const Json& point) {
        return get_num(point, "x") < 0 || get_num(point, "y") < 0;
    };
    for (const auto& context : arrayOf(root, "contexts")) {
        for (const auto& canvas : arrayOf(context, "canvases")) {
            const std::string path = canvasPath(context, canvas);
            if (const Json* anchor = present(canvas, "effective_anchor_point"); anchor && negative(*anchor))
                return path + ": effective_anchor_point " + pointText(*anchor) + std::string(ending);
            for (const auto& decision : arrayOf(canvas, "framing_decisions")) {
                const std::string decisionPath = path + " > FD " + decisionID(decision);
                for (const std::string_view key : {"anchor_point", "protection_anchor_point"})
                    if (const Json* anchor = present(decision, key); anchor && negative(*anchor))
                        return decisionPath + ": " + std::string(key) + " " + pointText(*anchor) +
                               std::string(ending);
            }
        }
    }
    return std::nullopt;
}

// Compares each anchor with the full canvas dimensions, not the effective ones. A coordinate equal
// to the width or height still passes: with a width of 1920, x = 1920 is accepted and 1921 is
// reported. Only the anchor point is tested here, not the far corner of its rectangle.
std::optional<std::string> anchorOutsideFinding(const Json& root) {
    static constexpr std::string_view ending =
        ". Anchor coordinates must be within canvas bounds.";
    for (const auto& context : arrayOf(root, "contexts")) {
        for (const auto& canvas : arrayOf(context, "canvases")) {
            const std::string path = canvasPath(context, canvas);
            const Json dims = get_json_val(canvas, "dimensions");
            const double w = get_num(dims, "width"), h = get_num(dims, "height");
            const std::string size = " exceeds canvas dimensions (" +
                                     format_json_num(get_json_val(dims, "width")) + "x" +
                                     format_json_num(get_json_val(dims, "height")) + ")";
            const auto outside = [&](const Json& point) {
                return get_num(point, "x") > w || get_num(point, "y") > h;
            };
            if (const Json* anchor = present(canvas, "effective_anchor_point"); anchor && outside(*anchor))
                return path + ": effective_anchor_point " + pointText(*anchor) + size + std::string(ending);
            for (const auto& decision : arrayOf(canvas, "framing_decisions")) {
                const std::string decisionPath = path + " > FD " + decisionID(decision);
                for (const std::string_view key : {"anchor_point", "protection_anchor_point"})
                    if (const Json* anchor = present(decision, key); anchor && outside(*anchor))
                        return decisionPath + ": " + std::string(key) + " " + pointText(*anchor) + size +
                               std::string(ending);
            }
        }
    }
    return std::nullopt;
}

} // namespace semantic

// Each of these four wrappers appends at most one message, with a prefix that tells which check
// failed. The finding functions stop at their first problem.
void validate_id_tree(const Json& root, std::vector<std::string>& messages) {
    if (auto finding = semantic::idTreeFinding(root)) messages.push_back("ID Tree Error: " + *finding);
}

void validate_dimension_hierarchy(const Json& root, std::vector<std::string>& messages) {
    if (auto finding = semantic::hierarchyFinding(root))
        messages.push_back("Dimension Hierarchy Error: " + *finding);
}

void validate_non_negative_anchors(const Json& root, std::vector<std::string>& messages) {
    if (auto finding = semantic::negativeAnchorFinding(root))
        messages.push_back("Non-Negative Anchors Error: " + *finding);
}

void validate_anchors_within_canvas(const Json& root, std::vector<std::string>& messages) {
    if (auto finding = semantic::anchorOutsideFinding(root))
        messages.push_back("Anchors Within Canvas Error: " + *finding);
}

std::string format_json_num(const Json& value) {
    switch (value.kind()) {
    case Json::Kind::integer: return std::to_string(value.asInt());
    case Json::Kind::unsignedInteger: return std::to_string(value.asUnsigned());
    case Json::Kind::bigInteger: return value.text();
    default: break;
    }
    // Doubles end up here: 1920.0 prints as "1920.0", and 1234567.0 as "1.23457e+06", which
    // already has a point and an exponent.
    const double number = value.asDouble();
    // NaN and infinity are handled before the conversion. The text "inf" has neither a point nor
    // an "e", so the last step would otherwise turn it into "inf.0".
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number,
                                      std::chars_format::general, 6);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

namespace {

/// A version number as an int, or its text when it does not fit one.
struct VersionPart {
    int value;
    std::optional<std::string> outOfRange;
};

VersionPart versionPart(const Json* member, int assumed) {
    if (!member || !member->isNumber()) return {assumed, std::nullopt};
    if (member->kind() == Json::Kind::integer && member->asInt() >= INT_MIN &&
        member->asInt() <= INT_MAX)
        return {static_cast<int>(member->asInt()), std::nullopt};
    const double truncated = std::trunc(member->asDouble());
    if (std::isfinite(truncated) && truncated >= INT_MIN && truncated <= INT_MAX &&
        member->kind() != Json::Kind::bigInteger)
        return {static_cast<int>(truncated), std::nullopt};
    return {0, format_json_num(*member)};
}

} // namespace

// Reads the version, picks its compiled schema, evaluates the tree from the root and then runs the
// semantic checks. An empty list means that no check found a problem. It may throw, for instance
// when a schema does not compile or a pattern match fails.
std::vector<std::string> validate(const Json& tree) {
    const Json* version = tree.isObject() ? tree.find("version") : nullptr;
    if (version && !version->isObject()) version = nullptr;
    // Without a usable version object the document is validated as 2.0. Only major and minor
    // choose the schema.
    const auto major = versionPart(version ? version->find("major") : nullptr, 2);
    const auto minor = versionPart(version ? version->find("minor") : nullptr, 0);

    const auto& registry = get_schema_registry();
    // A part that does not fit an int must skip the lookup, because its placeholder value 0 could
    // otherwise select a real schema: a huge major with minor 1 would find 0.1.
    const auto entry = major.outOfRange || minor.outOfRange
                           ? registry.end()
                           : registry.find({major.value, minor.value});
    std::vector<std::string> messages;
    if (entry == registry.end()) {
        messages.push_back("Schema Error: /: No schema found for version " +
                           major.outOfRange.value_or(std::to_string(major.value)) + "." +
                           minor.outOfRange.value_or(std::to_string(minor.value)));
        return messages;
    }
    Evaluator(&messages).evaluate(entry->second->root(), tree, "");
    // Schema findings end the validation, so the semantic checks see only trees that passed their
    // schema. Their findings do not stop one another: up to four messages can follow, one from
    // each check.
    if (!messages.empty()) return messages;
    validate_id_tree(tree, messages);
    validate_dimension_hierarchy(tree, messages);
    validate_non_negative_anchors(tree, messages);
    validate_anchors_within_canvas(tree, messages);
    return messages;
}

} // namespace fdl::detail

extern "C" {

// Returns a result the caller must release with fdl_validation_result_free(). Null means that
// memory ran out or the validation threw. A null `doc` gives a result without messages.
fdl_validation_result* fdl_doc_validate(fdl_doc* doc) {
    auto* result = new (std::nothrow) fdl_validation_result;
    if (!result || !doc) return result;
    try {
        // Held for the whole validation, so code that takes the same lock cannot change the tree
        // in the meantime. The guard is released before the catch block runs.
        std::lock_guard guard(doc->lock);
        result->result.messages = fdl::detail::validate(doc->document.tree());
        return result;
    } catch (...) {
        delete result;
        return nullptr;
    }
}

// The size is capped at UINT32_MAX rather than cut to its low 32 bits, which could report 0 for a
// very long list.
uint32_t fdl_validation_result_error_count(const fdl_validation_result* result) {
    if (!result) return 0;
    const auto count = result->result.messages.size();
    return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
}

// The text belongs to the result and stays valid until that is freed; the caller must not free it.
// An index at or past the count gives null.
const char* fdl_validation_result_error_at(const fdl_validation_result* result, uint32_t index) {
    if (!result || index >= result->result.messages.size()) return nullptr;
    return result->result.messages[index].c_str();
}

// Accepts null, on which delete does nothing. Pointers from fdl_validation_result_error_at() are
// dangling afterwards.
void fdl_validation_result_free(fdl_validation_result* result) { delete result; }

} // extern "C"
