/*
 * Pins down how members are read from JSON objects and which texts parseJson turns away. The
 * readers come in three degrees: the require ones throw JsonRecordError for a missing or mistyped
 * member, the optional ones give nothing for either, and the nullable ones give nothing for null
 * or absence but throw for another type. parseJson answers a refusal with an empty result, and
 * with a reason when the caller passes a string for it.
 */
#include <gtest/gtest.h>

#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

using nlohmann::ordered_json;

// What counts is the value, not the spelling: 12.0 reads as 12, while 12.5 is not rounded. 1e30 is
// whole but beyond any 64-bit integer, so it gives nothing instead of overflowing, and the string
// "12" is not converted.
TEST(JsonRecordTest, IntegersComeOnlyFromIntegralNumbers) {
    const auto doc = ordered_json::parse(
        R"({"a": 12, "b": 12.5, "c": 12.0, "d": "12", "e": 1e30, "f": -7, "g": null})");
    EXPECT_EQ(optionalInteger(doc, "a"), 12);
    EXPECT_EQ(optionalInteger(doc, "b"), std::nullopt);
    EXPECT_EQ(optionalInteger(doc, "c"), 12);
    EXPECT_EQ(optionalInteger(doc, "d"), std::nullopt);
    EXPECT_EQ(optionalInteger(doc, "e"), std::nullopt);
    EXPECT_EQ(optionalInteger(doc, "f"), -7);
    EXPECT_EQ(optionalInteger(doc, "g"), std::nullopt);
    EXPECT_EQ(optionalInteger(doc, "missing"), std::nullopt);
    EXPECT_THROW(requireInteger(doc, "b"), JsonRecordError);
    EXPECT_EQ(requireInteger(doc, "a"), 12);
}

// Nothing is converted: 1 is not true, and true is no string. Asking an array for a member ends in
// the same JsonRecordError, so a caller has one exception type to catch.
TEST(JsonRecordTest, StrictReadersRefuseMissingAndMistypedMembers) {
    const auto doc = ordered_json::parse(R"({"flag": true, "name": "x", "number": 1})");
    EXPECT_TRUE(requireBool(doc, "flag"));
    EXPECT_EQ(requireString(doc, "name"), "x");
    EXPECT_THROW(requireBool(doc, "number"), JsonRecordError);
    EXPECT_THROW(requireString(doc, "flag"), JsonRecordError);
    EXPECT_THROW(requireString(doc, "absent"), JsonRecordError);
    EXPECT_THROW(requireBool(ordered_json::array(), "flag"), JsonRecordError);
}

// A 1 for a flag and a "3" for a number are treated like missing members, so the caller's own
// default applies instead of a guess.
TEST(JsonRecordTest, TolerantReadersGiveNothingForOtherTypes) {
    const auto doc = ordered_json::parse(R"({"flag": 1, "name": null, "n": "3"})");
    EXPECT_EQ(optionalBool(doc, "flag"), std::nullopt);
    EXPECT_EQ(optionalString(doc, "name"), std::nullopt);
    EXPECT_EQ(optionalNumber(doc, "n"), std::nullopt);
}

// Tells "not given" from "given wrongly". 4.0 passes as the integer 4, but 2.5 throws here where
// optionalInteger would give nothing. An array in place of the object also throws and does not
// count as an object lacking the member.
TEST(JsonRecordTest, NullableReadersTakeNullAsAbsentButRefuseOtherTypes) {
    const auto doc = ordered_json::parse(
        R"({"flag": true, "name": "x", "n": 2.5, "i": 4.0, "null": null, "text": "1"})");
    EXPECT_EQ(nullableBool(doc, "flag"), true);
    EXPECT_EQ(nullableString(doc, "name"), "x");
    EXPECT_EQ(nullableNumber(doc, "n"), 2.5);
    EXPECT_EQ(nullableInteger(doc, "i"), 4);
    EXPECT_EQ(nullableBool(doc, "null"), std::nullopt);
    EXPECT_EQ(nullableString(doc, "absent"), std::nullopt);
    EXPECT_THROW(nullableBool(doc, "text"), JsonRecordError);
    EXPECT_THROW(nullableString(doc, "n"), JsonRecordError);
    EXPECT_THROW(nullableNumber(doc, "text"), JsonRecordError);
    EXPECT_THROW(nullableInteger(doc, "n"), JsonRecordError);
    EXPECT_THROW(nullableBool(ordered_json::array(), "flag"), JsonRecordError);
}

// JSON has no spelling for infinity or NaN, and the library would write null for them, which the
// nullable readers take for an absent value. A finite number comes back unchanged.
TEST(JsonRecordTest, NonFiniteDoublesAreRefusedForWriting) {
    EXPECT_EQ(finiteForJson(1.5, "rate"), 1.5);
    EXPECT_THROW(finiteForJson(std::numeric_limits<double>::infinity(), "rate"), JsonRecordError);
    EXPECT_THROW(finiteForJson(std::nan(""), "rate"), JsonRecordError);
}

// The members come out as "z", "a", the order of the text, where a sorted object would swap them.
// Empty text is refused too and does not stand for null.
TEST(JsonRecordTest, ParseJsonKeepsMemberOrderAndRejectsGarbage) {
    const auto doc = parseJson(R"({"z": 1, "a": 2})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->dump(), R"({"z":1,"a":2})");
    EXPECT_FALSE(parseJson("{not json"));
    EXPECT_FALSE(parseJson(""));
}

// The parser underneath takes a NUL byte for the end of its text: without
// a look of its own, a document followed by NULs or by anything after one
// would read as the part before it.
TEST(JsonRecordTest, ANulByteAnywhereIsNotJSON) {
    // The texts need explicit lengths, since a plain literal would be cut at its first NUL.
    // Columns count from 1: {"a":1} is seven bytes long, so a NUL right after it is at column 8. A
    // line break starts the columns again, and a NUL inside a string value is refused like any
    // other.
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {std::string("{\"a\":1}\0", 8), "it is not JSON (at line 1, column 8: a NUL byte)"},
        {std::string("{\"a\":1}") + std::string(100, '\0'), "it is not JSON (at line 1, column 8: a NUL byte)"},
        {std::string("{\"a\":1}\0{\"b\":2}", 15), "it is not JSON (at line 1, column 8: a NUL byte)"},
        {std::string("\0{}", 3), "it is not JSON (at line 1, column 1: a NUL byte)"},
        {std::string("[1,\n\0 2]", 7), "it is not JSON (at line 2, column 1: a NUL byte)"},
        {std::string("{\"a\":\"x\0y\"}", 11), "it is not JSON (at line 1, column 8: a NUL byte)"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a reason left from the one before cannot pass for this one's.
        std::string why;
        EXPECT_FALSE(parseJson(c.text, &why));
        EXPECT_EQ(why, c.why);
    }
}

// A document is refused before it is built into a tree when the tree would
// cost far more than its text: records never come near these densities.
TEST(JsonRecordTest, DocumentsThatWouldCostFarMoreThanTheirSizeAreRefused) {
    // Gives count + 1 items, as the last is added without a comma to keep the text valid: "[",
    // "[]", 2 and "]" give "[[],[],[]]". A refusal is then due to density and not to bad syntax.
    const auto repeated = [](std::string_view open, std::string_view item, std::size_t count,
                             std::string_view close) {
        std::string text(open);
        for (std::size_t i = 0; i < count; ++i)
            (text += item) += ",";
        return (text += item) += close;
    };
    std::string ledger = "[";
    // Each entry is a little over 100 bytes of text for four members, against two bytes per item
    // in the dense lists below. Each one ends in a comma, so the "{}]" after the loop closes the
    // list.
    for (int i = 0; i < 20'000; ++i)
        ledger +=
            R"({"path":"/media/A001/C)" + std::to_string(i) +
            R"(.mov","size":1048576,"modified_ms":1700000000000,"added":"2024-03-05T14:22:10Z"},)";
    ledger += "{}]";
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> whyNot;
    };
    // 64 levels pass and 65 do not, which fixes the limit from both sides. Brackets inside a
    // string are no nesting, and the escaped quote in that text does not end the string, so the
    // brackets behind it must not count either.
    const Case cases[] = {
        {"64 levels", std::string(64, '[') + std::string(64, ']'), std::nullopt},
        {"65 levels", std::string(65, '[') + std::string(65, ']'),
         "it nests deeper than 64 levels"},
        {"empty lists", repeated("[", "[]", 100'000, "]"),
         "it holds more lists, items or members than its size allows"},
        {"one-digit items", repeated("[", "0", 100'000, "]"),
         "it holds more lists, items or members than its size allows"},
        {"one-letter members", repeated("{", R"("":0)", 100'000, "}"),
         "it holds more lists, items or members than its size allows"},
        {"a ledger of 20000 files", ledger, std::nullopt},
        {"brackets inside strings",
         R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"[["])",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whyNot;
        const auto json = parseJson(c.text, &whyNot);
        EXPECT_EQ(json.has_value(), !c.whyNot);
        // A case without a reason is one that must parse, which the line above has already
        // checked.
        if (c.whyNot) EXPECT_EQ(whyNot, *c.whyNot);
    }
}

} // namespace
} // namespace reelkit
