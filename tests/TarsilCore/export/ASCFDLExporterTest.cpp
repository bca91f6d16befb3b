/*
 * Tests the ASC FDL exporter first with its default library and then with a table of functions
 * that can be told to fail. The first group parses the exported JSON and checks its fields, runs
 * it through an outside schema script and tries selections from the whole camera catalogue. In the
 * second group the replaced functions forward to the real ones unless the shared fake state names
 * a step to refuse, and they count the documents handed out and freed. The fixture resets that
 * state before each test and compares the two counts afterwards.
 */
#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExportTestStates.h"
#include "export/ASCFDLError.h"
#include "export/ASCFDLExporter.h"
#include "support/TempDir.h"

namespace tarsil {
namespace {

using export_test::customState;
using export_test::editLine;
using Json = nlohmann::ordered_json;

// Only line A gets a name and a protection here, so one document shows both forms: A with its own
// label and protection fields, B and C without.
ProjectState threeLineState() {
    ProjectState state = customState();
    for (const auto id : {FrameLineID::b, FrameLineID::c})
        editLine(state, id, [](FrameLine& line) { line.enabled = true; });
    editLine(state, FrameLineID::a, [](FrameLine& line) { line.formatName = "Scope"; });
    state.fdlSettings.setProtection(0.1, FrameLineID::a);
    state.fdlSettings.clipName = "A001C003";
    state.fdlSettings.mediaFile = "A001C003.mov";
    state.fdlSettings.contextLabel = "Unit A";
    return state;
}

struct ExportFailure {
    ASCFDLError::Kind kind;
    std::string text;
};

// A successful export also returns kind core, with the text "no failure". Callers must therefore
// compare the text too, since the kind alone can't tell success from a core error.
ExportFailure failure(const ASCFDLExporter& exporter, const ProjectState& state) {
    try {
        exporter.exportState(state);
    } catch (const ASCFDLError& error) {
        return {error.kind(), error.what()};
    }
    return {ASCFDLError::Kind::core, "no failure"};
}

TEST(ASCFDLExporter, Identity) {
    const ASCFDLExporter exporter;
    EXPECT_EQ(exporter.displayName(), "ASC Framing Decision List");
    EXPECT_EQ(exporter.fileExtension(), "fdl");
    EXPECT_TRUE(exporter.isVerifiedFormat());
}

TEST(ASCFDLExporter, WritesTheDocumentInCanonicalOrder) {
    const std::string text = ASCFDLExporter().exportState(threeLineState());
    EXPECT_TRUE(text.starts_with("{\n  \"uuid\": \"4B1E2F3A-0000-4000-8000-000000000001\", \n"));
    // A std::string can end in a NUL byte that doesn't show when printed, so this makes sure the C
    // string's terminator was not copied as text.
    EXPECT_NE(text.back(), '\0');
    // The ordered JSON type keeps keys as they stand in the text. The default nlohmann type sorts
    // them, and the key list and the dump() comparisons below would then say nothing about the
    // exported order.
    const Json doc = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "version", "fdl_creator", "default_framing_intent",
                                              "framing_intents", "contexts", "canvas_templates"}));
    EXPECT_EQ(doc["version"], Json::parse(R"({"major": 2, "minor": 0})"));
    EXPECT_EQ(doc["fdl_creator"], "Quorvane");
    EXPECT_EQ(doc["default_framing_intent"], "A");
    EXPECT_EQ(doc["canvas_templates"], Json::array());

    ASSERT_EQ(doc["framing_intents"].size(), 3u);
    const auto& intentA = doc["framing_intents"][0];
    EXPECT_EQ(intentA.dump(), R"({"label":"Scope","id":"A","aspect_ratio":{"width":2,"height":1},"protection":0.1})");
    // No protection is set for B in threeLineState, yet the field must be there and be written as
    // a float, not as an integer.
    EXPECT_TRUE(doc["framing_intents"][1]["protection"].is_number_float());
    EXPECT_EQ(doc["framing_intents"][2]["label"], "Frame Line C");

    ASSERT_EQ(doc["contexts"].size(), 1u);
    const auto& context = doc["contexts"][0];
    EXPECT_EQ(context["label"], "Unit A");
    EXPECT_EQ(context["context_creator"], "Quorvane");
    EXPECT_EQ(context["clip_id"].dump(), R"({"clip_name":"A001C003","file":"A001C003.mov"})");
    const auto& canvas = context["canvases"][0];
    EXPECT_EQ(canvas["id"], "CANVAS01");
    EXPECT_EQ(canvas["source_canvas_id"], "CANVAS01");
    // Comparing dump() text makes number types visible: canvas and photosite sizes are whole
    // numbers, while the physical size and the framing sizes must carry a decimal point.
    EXPECT_EQ(canvas["dimensions"].dump(), R"({"width":4000,"height":2000})");
    EXPECT_EQ(canvas["photosite_dimensions"].dump(), R"({"width":4000,"height":2000})");
    EXPECT_EQ(canvas["physical_dimensions"].dump(), R"({"width":36.0,"height":18.0})");
    EXPECT_TRUE(canvas["anamorphic_squeeze"].is_number_float());
    ASSERT_EQ(canvas["framing_decisions"].size(), 3u);
    const char* letters[] = {"A", "B", "C"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& decision = canvas["framing_decisions"][i];
        EXPECT_EQ(decision["id"], std::string("CANVAS01-") + letters[i]);
        EXPECT_EQ(decision["framing_intent_id"], letters[i]);
        EXPECT_TRUE(decision["dimensions"]["width"].is_number_float());
        EXPECT_TRUE(decision["anchor_point"]["x"].is_number_float());
        // Without protection both fields must be absent, not null or zero. Only index 0, line A,
        // has one.
        EXPECT_EQ(decision.contains("protection_dimensions"), i == 0);
        EXPECT_EQ(decision.contains("protection_anchor_point"), i == 0);
    }
    EXPECT_EQ(canvas["framing_decisions"][0]["dimensions"].dump(), R"({"width":2000.0,"height":1000.0})");
    // A centred frame 2000 wide on a 4000-wide canvas starts at (4000 - 2000) / 2 = 1000. The raw
    // text is searched so that the ".0" counts.
    EXPECT_NE(text.find("\"x\": 1000.0"), std::string::npos);
}

TEST(ASCFDLExporter, ClipIdentificationOnlyWithAClipName) {
    struct Case {
        const char* clip;
        const char* media;
        const char* expected; // nullptr: no clip_id
    };
    // An empty media file leaves out the "file" key. A media file alone isn't enough for a
    // clip_id, and a clip name made only of blanks counts as none.
    const Case cases[] = {{"A001", "", R"({"clip_name":"A001"})"},
                          {"", "A001.mov", nullptr},
                          {"   ", "A001.mov", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        ProjectState state = customState();
        state.fdlSettings.clipName = c.clip;
        state.fdlSettings.mediaFile = c.media;
        const Json context = Json::parse(ASCFDLExporter().exportState(state))["contexts"][0];
        if (c.expected) EXPECT_EQ(context["clip_id"].dump(), c.expected);
        else EXPECT_FALSE(context.contains("clip_id"));
    }
}

TEST(ASCFDLExporter, ExportedDocumentPassesPythonJsonschema) {
    const reelkit::test::TempDir dir;
    const std::string path = dir.write("export.fdl", ASCFDLExporter().exportState(threeLineState()));
    // The import runs first, and && keeps the check from starting if it fails. Nothing is printed
    // in that case, which the code below takes as a reason to skip the test. The single quotes let
    // the paths contain spaces.
    const std::string command = "/usr/bin/python3 -c 'import jsonschema' 2>/dev/null && /usr/bin/python3 '" +
                                std::string(FDL_SCHEMA_CHECK_SCRIPT) + "' '" + FDL_SCHEMA_2_0_1 + "' '" +
                                path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[1024] = {};
    const bool answered = std::fgets(line, sizeof line, pipe) != nullptr;
    // The pipe is closed before the skip, because GTEST_SKIP returns from the test at once.
    pclose(pipe);
    if (!answered) GTEST_SKIP() << "python3-jsonschema is not installed (scripts/setup-deps)";
    EXPECT_EQ(std::string(line), path + "\tvalid\n");
}

TEST(ASCFDLExporter, ValidatesExistingData) {
    const ASCFDLExporter exporter;
    const auto coreText = [&](std::string_view data) {
        try {
            exporter.validate(data);
        } catch (const ASCFDLError& error) {
            EXPECT_EQ(error.kind(), ASCFDLError::Kind::core);
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(coreText(""), "ASC FDL data is empty.");
    EXPECT_NE(coreText("{ nope").find(" at line 1 and column "), std::string::npos);
    // Text that can't be parsed throws, as the two checks above show. A document that parses has
    // its findings returned as a list, which is empty when it is valid.
    EXPECT_EQ(exporter.validate(exporter.exportState(threeLineState())), std::vector<std::string>{});
    EXPECT_EQ(exporter.validate(R"({"uuid": "u", "version": {"major": 3, "minor": 1}})"),
              std::vector<std::string>{"Schema Error: /: No schema found for version 3.1"});
}

TEST(ASCFDLExporter, EveryCatalogueSelectionExportsValidOrIsRefusedByThePlan) {
    // Line A at half the active area, centred, on the first raster of the
    // first modes of every catalogue camera: the plan may refuse, the
    // validator never may.
    const ASCFDLExporter exporter;
    std::size_t exported = 0;
    for (const auto& camera : CameraDatabase::cameras()) {
        const auto modes = camera.allImagerModes();
        for (std::size_t m = 0; m < modes.size() && m < 2; ++m) {
            const auto& mode = modes[m];
            const auto rasters = mode.supportedResolutions();
            for (const auto& raster : rasters) {
                // Ends the loop at the second raster, as only the first element has the address of
                // front(). A mode without rasters never enters the body, so front() isn't called
                // on an empty list.
                if (&raster != &rasters.front()) break;
                ProjectState state(camera.id, std::nullopt, mode.id, raster.id, Codec::appleProRes, 1.0);
                // A mode can belong to a software variant, and the state must then name that
                // variant. If several variants hold the id, the last one found stays.
                if (!camera.softwareVariants.empty()) {
                    for (const auto& variant : camera.softwareVariants)
                        for (const auto& candidate : variant.imagerModes)
                            if (candidate.id == mode.id) state.softwareVariantID = variant.id;
                }
                editLine(state, FrameLineID::a, [&](FrameLine& line) {
                    line.enabled = true;
                    line.alignCenterTo = FrameLineID::a;
                    // The cast comes before the division, so an odd photosite count keeps its
                    // half: 4001 would give 2000.5, not 2000.
                    line.frameW = static_cast<double>(mode.activePhotositesW) / 2;
                    line.frameH = static_cast<double>(mode.activePhotositesH) / 2;
                    line.offsetLeft = line.offsetTop = 0;
                });
                state.fdlSettings.defaultFrameLine = FrameLineID::a;
                try {
                    const std::string text = exporter.exportState(state);
                    EXPECT_EQ(exporter.validate(text), std::vector<std::string>{});
                    ++exported;
                } catch (const ASCFDLError& error) {
                    // A refusal by the plan is allowed, but a core or validation error here would
                    // mean that a plan it accepted led to a bad document.
                    EXPECT_EQ(error.kind(), ASCFDLError::Kind::invalidState)
                        << camera.id << " " << mode.id << " " << raster.id << ": " << error.what();
                }
            }
        }
    }
    // Keeps the test from passing merely because every selection was refused.
    EXPECT_GT(exported, 50u) << exported;
}

// A stand-in for the library: answers like the real one unless told to
// refuse a step, and counts the documents it frees.
struct FakeLibraryState {
    fdl_abi_version_t version{0, 6, 0};
    // Holds the name of the one step to refuse; empty refuses nothing. Each fake compares it with
    // its own word, so a misspelt step would simply let the export succeed.
    std::string refuse;
    std::vector<std::string> extraMessages;
    int created = 0;
    int freed = 0;
};
// The fakes are plain functions with no argument for a context, so the state they share has to be
// global.
FakeLibraryState fake;

fdl_abi_version_t fakeAbiVersion() { return fake.version; }
fdl_doc* fakeCreate(const char* uuid, int major, int minor, const char* creator, const char* def) {
    if (fake.refuse == "create") return nullptr;
    ++fake.created;
    return fdl_doc_create_with_header(uuid, major, minor, creator, def);
}
fdl_framing_intent* fakeAddIntent(fdl_doc* doc, const char* id, const char* label, int64_t w, int64_t h,
                                  double protection) {
    // Refusing B rather than A makes the failure come midway, when the document already holds an
    // intent. The exporter must still free it. The decision fake does the same with the last of
    // the three lines.
    if (fake.refuse == "intent" && std::strcmp(id, "B") == 0) return nullptr;
    return fdl_doc_add_framing_intent(doc, id, label, w, h, protection);
}
fdl_context* fakeAddContext(fdl_doc* doc, const char* label, const char* creator) {
    return fake.refuse == "context" ? nullptr : fdl_doc_add_context(doc, label, creator);
}
char* fakeSetClip(fdl_context* context, const char* json, size_t length) {
    if (fake.refuse == "clip") {
        // Allocated with malloc so that the receiver can release it, which a string literal
        // wouldn't allow. The 29 characters and their terminator fit in the 32 bytes.
        char* message = static_cast<char*>(std::malloc(32));
        std::strcpy(message, "clip_id must be a JSON object");
        return message;
    }
    return fdl_context_set_clip_id_json(context, json, length);
}
fdl_canvas* fakeAddCanvas(fdl_context* context, const char* id, const char* label, const char* source,
                          int64_t w, int64_t h, double squeeze) {
    return fake.refuse == "canvas" ? nullptr : fdl_context_add_canvas(context, id, label, source, w, h, squeeze);
}
fdl_framing_decision* fakeAddDecision(fdl_canvas* canvas, const char* id, const char* label,
                                      const char* intent, double w, double h, double x, double y) {
    if (fake.refuse == "decision" && std::strcmp(id, "CANVAS01-C") == 0) return nullptr;
    return fdl_canvas_add_framing_decision(canvas, id, label, intent, w, h, x, y);
}
char* fakeToJson(fdl_doc* doc, int indent) {
    return fake.refuse == "json" ? nullptr : fdl_doc_to_json(doc, indent);
}
void fakeDocFree(fdl_doc* doc) {
    // Freeing null isn't counted, so a cleanup after a refused create doesn't upset the balance
    // with created.
    if (doc) ++fake.freed;
    fdl_doc_free(doc);
}
fdl_parse_result_t fakeParse(const char* json, size_t length) {
    const auto result = fdl_doc_parse_json(json, length);
    // Parsing hands out a document as well, so validating existing data takes part in the same
    // balance. A failed parse without a document isn't counted.
    if (result.doc) ++fake.created;
    return result;
}
fdl_validation_result* fakeValidate(fdl_doc* doc) {
    return fake.refuse == "validate" ? nullptr : fdl_doc_validate(doc);
}
uint32_t fakeErrorCount(const fdl_validation_result* result) {
    return fdl_validation_result_error_count(result) + static_cast<uint32_t>(fake.extraMessages.size());
}
const char* fakeErrorAt(const fdl_validation_result* result, uint32_t index) {
    const uint32_t real = fdl_validation_result_error_count(result);
    // The library's own messages come first and the extra ones follow. With one real error, index
    // 1 reads extraMessages[0]. An empty extra is returned as null, to stand for an error that has
    // no text.
    if (index < real) return fdl_validation_result_error_at(result, index);
    const std::string& extra = fake.extraMessages.at(index - real);
    return extra.empty() ? nullptr : extra.c_str();
}

const FDLLibrary& fakeLibrary() {
    // Starts from the linked functions, so entries that aren't replaced still work on real
    // documents. Being static, the table lives to the end of the program, however the exporter
    // holds on to it.
    static const FDLLibrary library = [] {
        FDLLibrary table = FDLLibrary::linked();
        table.abiVersion = fakeAbiVersion;
        table.docCreateWithHeader = fakeCreate;
        table.docAddFramingIntent = fakeAddIntent;
        table.docAddContext = fakeAddContext;
        table.contextSetClipIdJson = fakeSetClip;
        table.contextAddCanvas = fakeAddCanvas;
        table.canvasAddFramingDecision = fakeAddDecision;
        table.docToJson = fakeToJson;
        table.docFree = fakeDocFree;
        table.docParseJson = fakeParse;
        table.docValidate = fakeValidate;
        table.validationResultErrorCount = fakeErrorCount;
        table.validationResultErrorAt = fakeErrorAt;
        return table;
    }();
    return library;
}

class ASCFDLExporterWithFakeLibrary : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, but the global state outlives it. Without
    // this reset, a refusal or count would carry over into the next test.
    void SetUp() override { fake = FakeLibraryState{}; }
    void TearDown() override { EXPECT_EQ(fake.freed, fake.created) << "every document is freed once"; }
    const ASCFDLExporter exporter{fakeLibrary()};
};

TEST_F(ASCFDLExporterWithFakeLibrary, AnotherInterfaceVersionFailsEveryExport) {
    // Only the last number differs from the accepted 0.6.0, so all three parts of the version have
    // to match.
    fake.version = {0, 6, 1};
    const auto result = failure(exporter, threeLineState());
    EXPECT_EQ(result.kind, ASCFDLError::Kind::core);
    EXPECT_EQ(result.text, "ASC FDL core ABI mismatch: 0.6.1.");
    // The version must be checked before anything is created, so there is no document to free.
    EXPECT_EQ(fake.created, 0);
    // The plan's refusal still comes first.
    ProjectState refused = threeLineState();
    editLine(refused, FrameLineID::a, [](FrameLine& line) { line.frameW = 0; });
    const auto planFirst = failure(exporter, refused);
    EXPECT_EQ(planFirst.kind, ASCFDLError::Kind::invalidState);
    EXPECT_EQ(planFirst.text, "Frame line A has no usable geometry.");
}

TEST_F(ASCFDLExporterWithFakeLibrary, LibraryRefusalsAndTheirTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"create", "Could not create the ASC FDL document."},
        {"intent", "Could not add framing intent B."},
        {"context", "Could not add the ASC FDL context."},
        {"clip", "Invalid ASC FDL clip metadata: clip_id must be a JSON object"},
        {"canvas", "Could not add the ASC FDL canvas."},
        {"decision", "Could not add framing decision CANVAS01-C."},
        {"validate", "ASC FDL validation failed: Validator returned no result."},
        {"json", "Could not serialize the ASC FDL document."},
    };
    for (const auto& [step, text] : cases) {
        SCOPED_TRACE(step);
        fake.refuse = step;
        const auto result = failure(exporter, threeLineState());
        EXPECT_EQ(result.text, text);
        EXPECT_EQ(result.kind, std::string(step) == "validate" ? ASCFDLError::Kind::validation
                                                               : ASCFDLError::Kind::core);
        // The counts run on from case to case, so checking them after each step ties a leaked
        // document to the step that caused it.
        EXPECT_EQ(fake.freed, fake.created);
    }
}

TEST_F(ASCFDLExporterWithFakeLibrary, ValidatorMessagesAreJoined) {
    // The middle message arrives as null and must be dropped, leaving "m1; m2" without an empty
    // part between separators.
    fake.extraMessages = {"m1", "", "m2"};
    try {
        exporter.exportState(threeLineState());
        FAIL() << "no failure";
    } catch (const ASCFDLError& error) {
        EXPECT_EQ(error.kind(), ASCFDLError::Kind::validation);
        EXPECT_STREQ(error.what(), "ASC FDL validation failed: m1; m2");
        EXPECT_EQ(error.messages(), (std::vector<std::string>{"m1", "m2"}));
    }
    fake.extraMessages.clear();
    // The same exporter must work again once the extra messages are gone, so a failed validation
    // leaves nothing behind in it.
    EXPECT_FALSE(exporter.exportState(threeLineState()).empty());
    // Valid JSON that isn't an object comes back as a single finding, not as an exception.
    EXPECT_EQ(exporter.validate("[1]").size(), 1u);
}

} // namespace
} // namespace tarsil
