/*
 * Checks how documents are read and written back: which texts the reader refuses and where it
 * places the fault, and how the writer orders members, drops nulls, indents and spells numbers.
 * canonical() makes the round trip from text to text for the comparisons. Expected strings are
 * exact, so even a changed space breaks them. A document can parse or be built and still be
 * impossible to write, in which case the writer gives null instead of text.
 */
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "FdlTestSupport.h"
#include "fdl/fdl_detail.h"

namespace {

using namespace fdl_test;

// Both failures come back as text that is no JSON, "parse failed: " with the reader's message or
// "NULL" when nothing was written, so neither can pass for real output.
std::string canonical(std::string_view text, int indent = 0) {
    std::string error;
    auto doc = parse(text, &error);
    if (!doc) return "parse failed: " + error;
    bool wasNull = false;
    const std::string json = take(fdl_doc_to_json(doc.get(), indent), &wasNull);
    return wasNull ? "NULL" : json;
}

TEST(FdlCanonical, ReaderErrorsCarryLineAndColumn) {
    // Besides broken syntax there are bytes and numbers that cannot be read: 0xC3 needs a
    // continuation byte and 0x28 is none, and 1e400 is beyond the largest double, about 1.8e308.
    const char* cases[] = {"", "{", "{\"a\": 1,}", "[1 2]", "{\"a\":\n  tru}", "\"\xC3\x28\"",
                           "\xFF\xFE{}", "1e400", "{} x"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parse(text, &error));
        EXPECT_NE(error.find(" at line "), std::string::npos) << error;
        EXPECT_NE(error.find(" and column "), std::string::npos) << error;
    }
    std::string error;
    // The line break puts the bad literal on the second line, which shows that lines are counted;
    // the column is left open.
    parse("{\"a\":\n  tru}", &error);
    EXPECT_NE(error.find("at line 2 and column"), std::string::npos) << error;
}

TEST(FdlCanonical, ReaderAcceptsAnyValueAndSkipsUtf8Mark) {
    EXPECT_EQ(canonical("[1, 2]"), "[1,2]");
    EXPECT_EQ(canonical("\xEF\xBB\xBF{\"uuid\": \"u\"}"), R"({"uuid":"u"})");
    EXPECT_EQ(canonical("[1, null]"), "[1,null]");
    // Integers too large for 64 bits keep all their digits, which a detour through a double would
    // lose.
    EXPECT_EQ(canonical("123456789012345678901234567890"), "123456789012345678901234567890");
    EXPECT_EQ(canonical("[-99999999999999999999, 18446744073709551615, -9223372036854775808]"),
              "[-99999999999999999999,18446744073709551615,-9223372036854775808]");
    // A repeated name keeps its first position but takes the last value.
    EXPECT_EQ(canonical(R"({"a":1,"b":2,"a":3})"), R"({"a":3,"b":2})");
}

TEST(FdlCanonical, NestingLimitOf1024Levels) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_EQ(canonical(nested(1024)), nested(1024));
    std::string error;
    // The 1025th bracket is the first one past the limit, which is why the message names column
    // 1025.
    EXPECT_FALSE(parse(nested(1025), &error));
    EXPECT_EQ(error, "Maximum nesting depth of 1024 exceeded at line 1 and column 1025");
    // Far deeper input stops at the limit instead of exhausting the stack.
    EXPECT_FALSE(parse(nested(200000), &error));
}

TEST(FdlCanonical, ClipIdTooDeepToWriteGivesNull) {
    DocPtr doc(fdl_doc_create_with_header("U", 2, 0, "Q", nullptr));
    auto* context = fdl_doc_add_context(doc.get(), "L", nullptr);
    // On its own this is 1023 levels, one object and 1022 arrays, so it is accepted. Stored in the
    // document it lies below the root, the contexts list and the context, which makes 1026 and
    // goes over the limit of 1024 when writing.
    const std::string deep = "{\"_x\":" + std::string(1022, '[') + std::string(1022, ']') + "}";
    ASSERT_EQ(fdl_context_set_clip_id_json(context, deep.data(), deep.size()), nullptr);
    EXPECT_EQ(fdl_doc_to_json(doc.get(), 2), nullptr);
    // The lock was released: the document still answers.
    ResultPtr result(fdl_doc_validate(doc.get()));
    EXPECT_NE(result, nullptr);
}

// An object that loses its only member stays as an empty object, and a null in an array keeps its
// place.
TEST(FdlCanonical, StripsNullMembersAtAnyDepthButKeepsNullElements) {
    EXPECT_EQ(canonical(R"({"uuid":null,"contexts":[{"label":null,"canvases":[null]}],"_e":{"a":null}})"),
              R"({"contexts":[{"canvases":[null]}],"_e":{}})");
}

TEST(FdlCanonical, ReordersKnownMembersAndKeepsExtensionsAfter) {
    EXPECT_EQ(canonical(R"({"_ext":{"z":1,"a":2},"canvas_templates":[],"version":{"minor":0,"major":2},"uuid":"u"})"),
              R"({"uuid":"u","version":{"major":2,"minor":0},"canvas_templates":[],"_ext":{"z":1,"a":2}})");
    // The known order applies to the elements of the list. Here an object stands in its place, so
    // id stays before label, although an intent is written label first.
    EXPECT_EQ(canonical(R"({"framing_intents":{"id":"A","label":"x"}})"),
              R"({"framing_intents":{"id":"A","label":"x"}})");
    EXPECT_EQ(canonical(R"({"canvas_templates":[{"round":{"mode":"up","even":"even"},"id":"T"}]})"),
              R"({"canvas_templates":[{"id":"T","round":{"even":"even","mode":"up"}}]})");
    // clip_id itself is reordered, but the members of sequence keep the order they came in.
    EXPECT_EQ(canonical(R"({"contexts":[{"clip_id":{"sequence":{"max":2,"idx":"#","value":"a"},"clip_name":"c"}}]})"),
              R"({"contexts":[{"clip_id":{"clip_name":"c","sequence":{"max":2,"idx":"#","value":"a"}}}]})");
    EXPECT_EQ(canonical(R"({"contexts":[{"canvases":[{"framing_decisions":[{"anchor_point":{"y":1,"x":2},"id":"C-A"}],"id":"C"}]}]})"),
              R"({"contexts":[{"canvases":[{"id":"C","framing_decisions":[{"id":"C-A","anchor_point":{"x":2,"y":1}}]}]}]})");
}

TEST(FdlCanonical, IndentedForm) {
    const std::string text =
        R"({"uuid":"u","version":{"major":2,"minor":0},"framing_intents":[{"id":"A","aspect_ratio":{"width":2.0,"height":1}}],"canvas_templates":[],"_list":[1,[],{}]})";
    EXPECT_EQ(canonical(text, 2),
              "{\n"
              "  \"uuid\": \"u\", \n"
              "  \"version\": {\n"
              "    \"major\": 2, \n"
              "    \"minor\": 0\n"
              "  }, \n"
              "  \"framing_intents\": [\n"
              "    {\n"
              "      \"id\": \"A\", \n"
              "      \"aspect_ratio\": {\n"
              "        \"width\": 2.0, \n"
              "        \"height\": 1\n"
              "      }\n"
              "    }\n"
              "  ], \n"
              "  \"canvas_templates\": [], \n"
              "  \"_list\": [\n"
              "    1, \n"
              "    [], \n"
              "    {}\n"
              "  ]\n"
              "}");
    EXPECT_EQ(canonical(R"({"uuid":"u"})", 1), "{\n \"uuid\": \"u\"\n}");
    // Only the low eight bits of the indent give the width: 258 acts as 2, and 256 gives a width
    // of 0 but still breaks lines. Zero and negative values choose the compact form.
    EXPECT_EQ(canonical(R"({"uuid":"u"})", 258), "{\n  \"uuid\": \"u\"\n}");
    EXPECT_EQ(canonical(R"({"uuid":"u"})", 256), "{\n\"uuid\": \"u\"\n}");
    EXPECT_EQ(canonical(R"({"uuid":"u"})", 0), R"({"uuid":"u"})");
    EXPECT_EQ(canonical(R"({"uuid":"u"})", -3), R"({"uuid":"u"})");
}

TEST(FdlCanonical, ScalarsAsTheWriterSpellsThem) {
    // Whole floating values keep their .0 and integers stay bare. Plain digits last until just
    // below 1e21, and on the small side 0.000001 is still plain while 1.5e-7 takes an exponent.
    EXPECT_EQ(canonical(R"(["a\"b\\c/d\u0001\n\té", true, false, 0.0, -0.0, 1920.0, 2, 0.1, 1e21, 1e22, 1.5e-7, 0.000001, 123456789012345680000.0])"),
              "[\"a\\\"b\\\\c/d\\u0001\\n\\t\xC3\xA9\",true,false,0.0,-0.0,1920.0,2,0.1,"
              "1e+21,1e+22,1.5e-7,0.000001,123456789012345680000.0]");
    struct Case {
        double value;
        const char* text;
    };
    // The digits are as few as still read back to the same double. JSON has no infinity, so it
    // becomes null.
    const Case cases[] = {{1920, "1920.0"}, {0.5, "0.5"}, {1.0 / 3, "0.3333333333333333"},
                          {3710.7000000000003, "3710.7000000000003"}, {1e30, "1e+30"},
                          {1.25e-30, "1.25e-30"}, {-2.5, "-2.5"}, {std::numeric_limits<double>::infinity(), "null"}};
    for (const auto& c : cases) EXPECT_EQ(fdl::detail::doubleText(c.value), c.text);
}

TEST(FdlCanonical, NullDocumentAndNullText) {
    EXPECT_EQ(fdl_doc_to_json(nullptr, 0), nullptr);
    const auto result = fdl_doc_parse_json(nullptr, 0);
    EXPECT_EQ(result.doc, nullptr);
    EXPECT_FALSE(take(result.error).empty());
}

TEST(FdlCanonical, StringsThatAreNotUtf8AreNotWritten) {
    // The byte 0xFF never occurs in UTF-8. Creating the document still succeeds, so the refusal
    // comes only when it is written.
    DocPtr doc(fdl_doc_create_with_header("U\xFF", 2, 0, "Q", nullptr));
    ASSERT_TRUE(doc);
    EXPECT_EQ(fdl_doc_to_json(doc.get(), 2), nullptr);
}

TEST(FdlCanonical, ReferenceDocumentsReadAndWriteBackIdentically) {
    std::size_t seen = 0;
    for (const auto* folder : {"samples", "invalid"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(FDL_REFERENCE_DIR) + "/" + folder)) {
            const std::string text = readFile(entry.path());
            SCOPED_TRACE(entry.path().filename().string());
            std::string error;
            auto doc = parse(text, &error);
            if (entry.path().filename() == "16_not_json.fdl") {
                EXPECT_FALSE(doc);
                continue;
            }
            ASSERT_TRUE(doc) << error;
            ++seen;
            for (const int indent : {0, 2}) {
                // The first output may differ from the file, as nulls are dropped and members
                // reordered; from then on reading and writing must change nothing.
                const std::string first = toJson(doc.get(), indent);
                auto again = parse(first, &error);
                ASSERT_TRUE(again) << error;
                EXPECT_EQ(toJson(again.get(), indent), first);
            }
        }
    }
    // Keeps the test from passing on folders that hold next to nothing.
    EXPECT_GE(seen, 6u);
}

} // namespace
