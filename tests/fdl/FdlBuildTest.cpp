/*
 * Builds documents through the C interface, from the header down through contexts, canvases and
 * framing decisions, and checks both the JSON that comes out and the index fields inside the
 * returned handles. Documents are held in a DocPtr, and the handles are used while that document
 * lives. Failure shows in two ways: creating calls return null, while the clip identification
 * calls return a message that take() copies and releases. Tests that need a document the builders
 * do not make, such as one with a broken container, parse it from text instead.
 */
#include <cstring>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "FdlTestSupport.h"
#include "fdl/fdl_detail.h"

// Defined in the C source that includes the public header; C linkage keeps the name unmangled so
// that the linker finds it.
extern "C" int fdl_c_header_smoke(void);

namespace {

using namespace fdl_test;

// FdlCHeader.c checks the minor number too, so a version change has to touch both places.
TEST(FdlBuild, InterfaceVersionIsZeroSixZero) {
    const auto version = fdl_abi_version();
    EXPECT_EQ(version.major, 0u);
    EXPECT_EQ(version.minor, 6u);
    EXPECT_EQ(version.patch, 0u);
}

TEST(FdlBuild, HeaderCompilesAsCAndBuildsADocument) { EXPECT_EQ(fdl_c_header_smoke(), 0); }

// The whole text is compared, so this fixes the member order and that the three lists are written
// even when empty. A null default intent leaves its member out.
TEST(FdlBuild, HeaderWritesRootWithIntegerVersionAndEmptyLists) {
    DocPtr doc(fdl_doc_create_with_header("U1", 2, 0, "Quorvane", nullptr));
    ASSERT_TRUE(doc);
    EXPECT_EQ(toJson(doc.get()),
              R"({"uuid":"U1","version":{"major":2,"minor":0},"fdl_creator":"Quorvane",)"
              R"("framing_intents":[],"contexts":[],"canvas_templates":[]})");
    DocPtr withDefault(fdl_doc_create_with_header("U1", 2, 0, "Q", "A"));
    EXPECT_NE(toJson(withDefault.get()).find(R"("fdl_creator":"Q","default_framing_intent":"A")"),
              std::string::npos);
}

// Required pointers are passed as null one at a time with the other arguments usable, so a null
// result can only come from that one argument.
TEST(FdlBuild, NullArgumentsAreRefused) {
    EXPECT_EQ(fdl_doc_create_with_header(nullptr, 2, 0, "Q", nullptr), nullptr);
    EXPECT_EQ(fdl_doc_create_with_header("U", 2, 0, nullptr, nullptr), nullptr);
    DocPtr doc(fdl_doc_create_with_header("U", 2, 0, "Q", nullptr));
    EXPECT_EQ(fdl_doc_add_framing_intent(nullptr, "A", nullptr, 1, 1, 0), nullptr);
    EXPECT_EQ(fdl_doc_add_framing_intent(doc.get(), nullptr, nullptr, 1, 1, 0), nullptr);
    EXPECT_EQ(fdl_doc_add_context(nullptr, "x", "y"), nullptr);
    // Both strings are optional here, so this call has to succeed. The last check of the test
    // proves it by finding the context and its canvas in the JSON.
    auto* context = fdl_doc_add_context(doc.get(), nullptr, nullptr);
    EXPECT_EQ(fdl_context_add_canvas(nullptr, "C", nullptr, "C", 1, 1, 1), nullptr);
    EXPECT_EQ(fdl_context_add_canvas(context, nullptr, nullptr, "C", 1, 1, 1), nullptr);
    EXPECT_EQ(fdl_context_add_canvas(context, "C", nullptr, nullptr, 1, 1, 1), nullptr);
    auto* canvas = fdl_context_add_canvas(context, "C", nullptr, "C", 1, 1, 1);
    EXPECT_EQ(fdl_canvas_add_framing_decision(nullptr, "C-A", nullptr, "A", 1, 1, 0, 0), nullptr);
    EXPECT_EQ(fdl_canvas_add_framing_decision(canvas, nullptr, nullptr, "A", 1, 1, 0, 0), nullptr);
    EXPECT_EQ(fdl_canvas_add_framing_decision(canvas, "C-A", nullptr, nullptr, 1, 1, 0, 0), nullptr);
    // These setters return nothing, so all that can be shown is that a null handle does not crash
    // them.
    fdl_canvas_set_photosite_dimensions(nullptr, 1, 1);
    fdl_canvas_set_physical_dimensions(nullptr, 1, 1);
    fdl_framing_decision_set_protection(nullptr, 1, 1, 0, 0);
    EXPECT_EQ(fdl_doc_to_json(nullptr, 2), nullptr);
    fdl_doc_free(nullptr);
    fdl_free(nullptr);
    // Absent labels and creator leave their members out.
    EXPECT_NE(toJson(doc.get()).find(R"("contexts":[{"canvases":[{"id":"C","source_canvas_id":"C")"),
              std::string::npos);
}

TEST(FdlBuild, IntentKeepsIntegerAspectAndFloatingProtection) {
    DocPtr doc(fdl_doc_create_with_header("U", 2, 0, "Q", "A"));
    ASSERT_TRUE(fdl_doc_add_framing_intent(doc.get(), "A", "Wide", 239, 100, 0.0));
    EXPECT_NE(toJson(doc.get()).find(
                  R"("framing_intents":[{"label":"Wide","id":"A","aspect_ratio":{"width":239,"height":100},"protection":0.0}])"),
              std::string::npos);
}

TEST(FdlBuild, HandlesNameElementsByAppendIndex) {
    DocPtr doc(fdl_doc_create_with_header("U", 2, 0, "Q", nullptr));
    auto* first = fdl_doc_add_framing_intent(doc.get(), "A", nullptr, 1, 1, 0);
    auto* second = fdl_doc_add_framing_intent(doc.get(), "B", nullptr, 1, 1, 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->intentIndex, 0u);
    EXPECT_EQ(second->intentIndex, 1u);
    // This context takes index 0, so the next one gets index 1 and a canvas handle that failed to
    // carry its parent's index would show.
    fdl_doc_add_context(doc.get(), "one", nullptr);
    auto* context = fdl_doc_add_context(doc.get(), "two", nullptr);
    auto* canvas = fdl_context_add_canvas(context, "C", nullptr, "C", 10, 10, 1);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->contextIndex, 1u);
    EXPECT_EQ(canvas->canvasIndex, 0u);
    // A decision handle repeats the context and canvas indices of its parent and adds its own
    // position, so it can be resolved from the document alone.
    auto* decision = fdl_canvas_add_framing_decision(canvas, "C-A", nullptr, "A", 5, 5, 1, 1);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->contextIndex, 1u);
    EXPECT_EQ(decision->canvasIndex, 0u);
    EXPECT_EQ(decision->decisionIndex, 0u);
}

// A missing list and a malformed one are treated differently: the first is created on demand, the
// second makes the call return null.
TEST(FdlBuild, AddingToParsedDocumentsWithoutOrWithBrokenContainers) {
    auto doc = parse(R"({"uuid":"U","_x":1})");
    ASSERT_TRUE(doc);
    ASSERT_TRUE(fdl_doc_add_context(doc.get(), "L", nullptr));
    // The new list goes to the end of the root, after the member _x that was already there.
    EXPECT_EQ(doc->document.tree().members().back().first, "contexts");

    auto broken = parse(R"({"contexts":{},"framing_intents":3})");
    ASSERT_TRUE(broken);
    EXPECT_EQ(fdl_doc_add_context(broken.get(), "L", nullptr), nullptr);
    EXPECT_EQ(fdl_doc_add_framing_intent(broken.get(), "A", nullptr, 1, 1, 0), nullptr);
    // A root that is no object has no place for a member, so adding is refused.
    auto arrayRoot = parse("[1,2]");
    EXPECT_EQ(fdl_doc_add_context(arrayRoot.get(), "L", nullptr), nullptr);
}

TEST(FdlBuild, SettersReplaceInPlaceAndIgnoreDamagedHandles) {
    DocPtr doc(fdl_doc_create_with_header("U", 2, 0, "Q", nullptr));
    auto* context = fdl_doc_add_context(doc.get(), nullptr, nullptr);
    auto* canvas = fdl_context_add_canvas(context, "C", nullptr, "C", 10, 10, 1);
    fdl_canvas_set_photosite_dimensions(canvas, 1, 2);
    fdl_canvas_set_physical_dimensions(canvas, 3, 4);
    // The photosite size is set a second time after the physical size. It has to overwrite 1 and 2
    // with 5 and 6 where the member stands, not append a new one behind physical_dimensions.
    fdl_canvas_set_photosite_dimensions(canvas, 5, 6);
    const std::string json = toJson(doc.get());
    EXPECT_NE(json.find(R"("photosite_dimensions":{"width":5,"height":6},"physical_dimensions":{"width":3.0,"height":4.0})"),
              std::string::npos);
    // The first and the last occurrence at the same offset mean that the member appears exactly
    // once.
    EXPECT_EQ(json.find("photosite_dimensions"), json.rfind("photosite_dimensions"));

    auto* decision = fdl_canvas_add_framing_decision(canvas, "C-A", nullptr, "A", 4, 4, 1, 1);
    fdl_framing_decision_set_protection(decision, 6, 6, 0, 0);
    EXPECT_NE(toJson(doc.get()).find(R"("protection_dimensions":{"width":6.0,"height":6.0},"protection_anchor_point":{"x":0.0,"y":0.0})"),
              std::string::npos);

    // A handle made by hand that names context 7 while the document holds only one. The setter
    // must do nothing with it and the adding call must return null.
    fdl_canvas damaged{doc.get(), 7, 0};
    fdl_canvas_set_photosite_dimensions(&damaged, 9, 9);
    EXPECT_EQ(fdl_canvas_add_framing_decision(&damaged, "C-A", nullptr, "A", 1, 1, 0, 0), nullptr);
    fdl_context orphan{nullptr, 0};
    EXPECT_EQ(fdl_context_add_canvas(&orphan, "C", nullptr, "C", 1, 1, 1), nullptr);
    EXPECT_EQ(take(fdl_context_set_clip_id_json(&orphan, "{}", 2)), "context handle is invalid");
    fdl_context missing{doc.get(), 4};
    EXPECT_EQ(take(fdl_context_set_clip_id_json(&missing, "{}", 2)), "context handle is invalid");
    // None of the values given to valid handles contains the digit 9, so a 9 in the output could
    // only come from the write through the damaged handle.
    EXPECT_EQ(toJson(doc.get()).find("9"), std::string::npos);
}

TEST(FdlBuild, ClipIdentificationChecks) {
    struct Case {
        const char* json;
        // 0 stands for the whole string, measured with strlen.
        std::size_t length;
        const char* message; // nullptr: acceptable
    };
    // Kept in a named string because the table stores a pointer into it, which would dangle if it
    // came from a temporary.
    const std::string full = R"({"clip_name":"A","file":"a.mov","sequence":{}})";
    const Case cases[] = {
        {"{}", 0, nullptr},
        {R"({"clip_name":"A001","file":"A001.mov"})", 0, nullptr},
        {"[]", 0, "clip_id must be a JSON object"},
        {"\"x\"", 0, "clip_id must be a JSON object"},
        {full.c_str(), full.size(),
         "Both file and sequence attributes are provided, only one is allowed."},
        // Only the given length counts: "{}" of "{}garbage".
        {"{}garbage", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // take() turns null into an empty string, so this flag is what tells acceptance apart from
        // an empty message.
        bool wasNull = false;
        const std::size_t length = c.length ? c.length : std::strlen(c.json);
        const std::string message = take(fdl_clip_id_validate_json(c.json, length), &wasNull);
        if (c.message) EXPECT_EQ(message, c.message);
        else EXPECT_TRUE(wasNull) << message;
    }
    EXPECT_EQ(take(fdl_clip_id_validate_json(nullptr, 0)), "json_str is NULL");
    // The 15 bytes end just after the opening quote of the value, so the reader meets the end of
    // its input inside a string.
    const std::string cut = take(fdl_clip_id_validate_json(R"({"clip_name": "A)", 15));
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(cut.rfind("Invalid JSON: ", 0), 0u) << cut;
    EXPECT_NE(cut.find(" at line 1 and column "), std::string::npos) << cut;
}

TEST(FdlBuild, StoringClipIdentification) {
    // The text is no JSON either, yet the message is about the handle: the handle is checked
    // before the text.
    EXPECT_EQ(take(fdl_context_set_clip_id_json(nullptr, "not json", 8)), "context handle is NULL");
    DocPtr doc(fdl_doc_create_with_header("U", 2, 0, "Q", nullptr));
    auto* context = fdl_doc_add_context(doc.get(), "L", nullptr);
    const std::string bad = R"({"clip_name":"A","file":"f","sequence":{}})";
    EXPECT_EQ(take(fdl_context_set_clip_id_json(context, bad.data(), bad.size())),
              "Both file and sequence attributes are provided, only one is allowed.");
    // A refused clip_id must leave the document without the member.
    EXPECT_EQ(toJson(doc.get()).find("clip_id"), std::string::npos);

    bool wasNull = false;
    const auto store = [&](const char* json) {
        return take(fdl_context_set_clip_id_json(context, json, std::strlen(json)), &wasNull);
    };
    store(R"({"file":"x","clip_name":"A"})");
    EXPECT_TRUE(wasNull);
    store(R"({"clip_name":"B"})");
    EXPECT_TRUE(wasNull);
    // The second store replaces the whole object: the file member of the first one is gone rather
    // than merged in.
    EXPECT_NE(toJson(doc.get()).find(R"({"label":"L","clip_id":{"clip_name":"B"},"canvases":[]})"),
              std::string::npos);
}

TEST(FdlBuild, ConcurrentAddsGetDistinctIndices) {
    DocPtr doc(fdl_doc_create_with_header("U", 2, 0, "Q", nullptr));
    constexpr int perThread = 200;
    // Each thread fills a vector of its own, so the document is the only thing both of them
    // change.
    std::vector<fdl_framing_intent*> first, second;
    const auto add = [&](std::vector<fdl_framing_intent*>& into) {
        for (int i = 0; i < perThread; ++i)
            into.push_back(fdl_doc_add_framing_intent(doc.get(), "A", nullptr, 1, 1, 0));
    };
    // std::thread copies its arguments, so std::ref is needed for the lambda's reference parameter
    // to reach these vectors.
    std::thread a(add, std::ref(first));
    std::thread b(add, std::ref(second));
    a.join();
    b.join();
    std::set<std::uint32_t> indices;
    for (const auto* list : {&first, &second})
        for (const auto* handle : *list) {
            ASSERT_TRUE(handle);
            indices.insert(handle->intentIndex);
        }
    // 400 distinct unsigned indices with 399 as the largest leave no gap: they are exactly 0 to
    // 399, so no append was lost or counted twice.
    EXPECT_EQ(indices.size(), 2u * perThread);
    EXPECT_EQ(*indices.rbegin(), 2u * perThread - 1);
}

} // namespace
