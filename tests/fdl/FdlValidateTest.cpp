/*
 * Checks what validation reports, by exact text where the wording matters and against Python's
 * jsonschema where only verdict and location do. Text goes through validateText(), which parses it
 * and lists the messages: schema findings begin with "Schema Error: ", semantic ones with the name
 * of their check. Inputs come from the reference folder, from tables in the tests and from
 * document(), a valid base that a case edits in a few places. For the comparison with Python both
 * sides are reduced to one line per document.
 */
#include <cstdio>
#include <functional>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FdlTestSupport.h"
#include "support/TempDir.h"

namespace {

using namespace fdl_test;
using Messages = std::vector<std::string>;

const std::string referenceDir = FDL_REFERENCE_DIR;

// A small valid 2.0 document with one canvas and decision; `edit` changes it.
std::string document(const std::function<void(nlohmann::ordered_json&)>& edit = {}) {
    // The decision is centred, (4000 - 3000) / 2 = 500 and (2000 - 1500) / 2 = 250, so it has room
    // on each side and an edit breaks only the rule it aims at. Canvas sizes are integers and the
    // decision's numbers are floating; messages repeat that spelling, as in 4000x2000 and 250.0,
    // so keep the number kinds when changing this text.
    auto json = nlohmann::ordered_json::parse(R"({
        "uuid": "u", "version": {"major": 2, "minor": 0}, "default_framing_intent": "A",
        "framing_intents": [{"id": "A", "aspect_ratio": {"width": 2, "height": 1}},
                            {"id": "B", "aspect_ratio": {"width": 2, "height": 1}}],
        "contexts": [{"label": "Cam", "canvases": [{
            "label": "Open", "id": "C1", "source_canvas_id": "C1",
            "dimensions": {"width": 4000, "height": 2000},
            "framing_decisions": [{"id": "C1-A", "framing_intent_id": "A",
                "dimensions": {"width": 3000.0, "height": 1500.0},
                "anchor_point": {"x": 500.0, "y": 250.0}}]}]}]})");
    if (edit) edit(json);
    return json.dump();
}

// Returns a reference into the given document, so a case can assign through it. It reaches the
// first decision of the first canvas, the only one in the base.
nlohmann::ordered_json& decision(nlohmann::ordered_json& json) {
    return json["contexts"][0]["canvases"][0]["framing_decisions"][0];
}

TEST(FdlValidate, EmbeddedSchemasMatchTheReferenceCopies) {
    for (const auto* version : {"v0.1", "v1.0", "v2.0", "v2.0.1"}) {
        SCOPED_TRACE(version);
        const std::string name = std::string("/") + version + "/ascfdl.schema.json";
        const std::string embedded = readFile(FDL_SCHEMA_COPY_DIR + name);
        // readFile() gives an empty string for a file it cannot open, so without this check two
        // missing copies would count as equal.
        EXPECT_FALSE(embedded.empty());
        EXPECT_EQ(embedded, readFile(referenceDir + "/schema" + name));
    }
}

TEST(FdlValidate, SchemaVectorsGiveTheirMessageCounts) {
    const auto vectors =
        nlohmann::json::parse(readFile(referenceDir + "/samples/schema_validation_vectors.json"));
    // Pins the number of vectors, so that a shortened file does not quietly check less.
    ASSERT_EQ(vectors["vectors"].size(), 20u);
    for (const auto& vector : vectors["vectors"]) {
        SCOPED_TRACE(vector["label"].get<std::string>());
        const Messages found = validateText(vector["input"].dump());
        // Only the count is compared; the texts are printed to explain a mismatch.
        EXPECT_EQ(found.size(), vector["expected_error_count"].get<std::size_t>())
            << ::testing::PrintToString(found);
    }
}

TEST(FdlValidate, PublishedSamplesAndTheirSemanticFindings) {
    // Findings are listed in full, and an empty list means the sample must give none. The one
    // finding comes from y alone: 624.65 is beyond 400, but 139.5 falls short of 150.
    const std::map<std::string, Messages> expected = {
        {"A65_effective-area_wdesqueeze.fdl",
         {"Dimension Hierarchy Error: Context (Alexa 65) > Canvas pXLM4OnA (Open Gate 6.5K) > FD "
          "pXLM4OnA-fiWILIY0: framing decision protection dimensions anchor (624.65, 139.5) is "
          "outside canvas effective dimensions anchor (400, 150). Required hierarchy: canvas "
          "effective dimensions anchor <= framing decision protection dimensions anchor"}},
        {"Scenario-9__FDL_DeliveredToVFXVendor.fdl", {}},
        {"Scenario-9__OriginalFDL_UsedToMakePlate.fdl", {}},
        {"Test_01_Sony_FX3.fdl", {}},
        {"test_squeeze_1_5_template.fdl", {}},
    };
    for (const auto& [name, messages] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(validateText(readFile(referenceDir + "/samples/" + name)), messages);
    }
}

// Verdicts and locations of python3-jsonschema's Draft202012Validator against
// revision 2.0.1, one line per document (see fdl_schema_check.py).
std::map<std::string, std::string> pythonVerdicts(const std::vector<std::string>& files) {
    // The import is tried first, and && keeps the script from starting when it fails. The output
    // is then empty, and the callers take an empty map as the reason to skip.
    std::string command = "/usr/bin/python3 -c 'import jsonschema' 2>/dev/null && /usr/bin/python3 '" +
                          std::string(FDL_SCHEMA_CHECK_SCRIPT) + "' '" + referenceDir +
                          "/schema/v2.0.1/ascfdl.schema.json'";
    for (const auto& file : files) command += " '" + file + "'";
    std::map<std::string, std::string> verdicts;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return verdicts;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const auto tab = text.find('\t');
        // A line holds the path, a tab and the verdict; lines without a tab are passed over. Only
        // the file name becomes the key, so names must differ across folders.
        if (tab != std::string::npos)
            verdicts[std::filesystem::path(text.substr(0, tab)).filename()] = text.substr(tab + 1);
    }
    pclose(pipe);
    return verdicts;
}

// Puts our findings into the same form as the script's line: "notjson", "valid", or "invalid"
// followed by the locations. The set sorts the locations and merges repeats, so two messages about
// one place count once.
std::string ourVerdict(const std::string& text) {
    std::string error;
    auto doc = parse(text, &error);
    if (!doc) return "notjson";
    std::set<std::string> locations;
    for (const auto& message : messages(doc.get())) {
        // Semantic findings are left out, because the Python side checks the schema alone.
        if (!message.starts_with("Schema Error: ")) continue;
        // 14 is the length of "Schema Error: ". The location then runs to the next ": ", so
        // "/uuid: Expected string, found integer" gives "/uuid".
        const std::string rest = message.substr(14);
        locations.insert(rest.substr(0, rest.find(": ")));
    }
    if (locations.empty()) return "valid";
    std::string verdict = "invalid";
    for (const auto& location : locations) verdict += " " + location;
    return verdict;
}

TEST(FdlValidate, SchemaVerdictsAgreeWithPythonJsonschema) {
    std::vector<std::string> files;
    for (const auto* folder : {"samples", "invalid"})
        for (const auto& entry : std::filesystem::directory_iterator(referenceDir + "/" + folder))
            if (entry.path().extension() == ".fdl") files.push_back(entry.path());
    const auto python = pythonVerdicts(files);
    if (python.empty()) GTEST_SKIP() << "python3-jsonschema is not installed (scripts/setup-deps)";
    // Equal sizes show that each file got its line and that no two of them share a name; at()
    // below relies on it.
    ASSERT_EQ(python.size(), files.size());
    for (const auto& file : files) {
        const std::string name = std::filesystem::path(file).filename();
        SCOPED_TRACE(name);
        const std::string ours = ourVerdict(readFile(file));
        if (name.starts_with("07_")) {
            // Version 3.0 has no schema here: one message at the root.
            EXPECT_EQ(python.at(name), "invalid /version");
            // Python is handed the 2.0.1 schema whatever the document says, so it faults /version.
            // The library looks for a schema by version first and, finding none, reports only
            // that.
            EXPECT_EQ(validateText(readFile(file)),
                      Messages{"Schema Error: /: No schema found for version 3.0"});
            continue;
        }
        EXPECT_EQ(ours, python.at(name));
    }
}

// The script reads files, so each vector is written to one of its own, named after its label. The
// same text is kept in the map for our side, so both judge identical input.
TEST(FdlValidate, VectorLocationsAgreeWithPythonJsonschema) {
    const auto vectors =
        nlohmann::json::parse(readFile(referenceDir + "/samples/schema_validation_vectors.json"));
    const reelkit::test::TempDir dir;
    std::vector<std::string> files;
    std::map<std::string, std::string> texts;
    for (const auto& vector : vectors["vectors"]) {
        const std::string name = vector["label"].get<std::string>() + ".json";
        texts[name] = vector["input"].dump();
        files.push_back(dir.write(name, texts[name]));
    }
    const auto python = pythonVerdicts(files);
    if (python.empty()) GTEST_SKIP() << "python3-jsonschema is not installed (scripts/setup-deps)";
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        const Messages found = validateText(text);
        // Versions without a schema are one message here, not a schema check.
        if (found.size() == 1 && found[0].find("No schema found for version") != std::string::npos)
            continue;
        // at() throws when the script gave no line for this name, so a missing verdict fails the
        // test.
        EXPECT_EQ(ourVerdict(text), python.at(name));
    }
}

TEST(FdlValidate, InvalidDocumentsBreakTheirRule) {
    // 10 and 17 pass the schema stage; 05 carries an allowed extension.
    for (const auto* name : {"05_underscore_ext_patternProperties_OK.fdl", "10_uuid_format.fdl",
                             "17_integer_valued_float_5184.0.fdl"}) {
        SCOPED_TRACE(name);
        // Only schema messages are ruled out here; semantic findings may still appear.
        for (const auto& message : validateText(readFile(referenceDir + "/invalid/" + name)))
            EXPECT_FALSE(message.starts_with("Schema Error")) << message;
    }
    const Messages multiple = validateText(readFile(referenceDir + "/invalid/18_multiple_errors.fdl"));
    // Its fourth broken rule is the uuid's format, which only annotates.
    EXPECT_EQ(multiple.size(), 3u) << ::testing::PrintToString(multiple);
}

TEST(FdlValidate, VersionSelectsTheSchema) {
    struct Case {
        std::string version;
        Messages expected;
    };
    // The message joins major and minor with a dot, so 1e300 and 0 give "1e+300.0", where the last
    // ".0" is the minor number. Values beyond 64 bits have to be named as they are, not cut down
    // to some version that does have a schema.
    const Case cases[] = {
        {R"({"major": 3, "minor": 1})", {"Schema Error: /: No schema found for version 3.1"}},
        {R"({"major": 1e300, "minor": 0})", {"Schema Error: /: No schema found for version 1e+300.0"}},
        {R"({"major": 2, "minor": -5e20})", {"Schema Error: /: No schema found for version 2.-5e+20"}},
        {R"({"major": 99999999999999999999999, "minor": 0})",
         {"Schema Error: /: No schema found for version 99999999999999999999999.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(validateText(R"({"uuid": "u", "version": )" + c.version + "}"), c.expected);
    }
    // Without a version the document is checked as 2.0 (revision 2.0.1).
    const Messages noVersion = validateText(R"({"uuid": "u"})");
    // The missing version is itself the single finding, placed at the root because that is the
    // object lacking the member.
    ASSERT_EQ(noVersion.size(), 1u);
    EXPECT_TRUE(noVersion[0].starts_with("Schema Error: /: ")) << noVersion[0];
    EXPECT_NE(noVersion[0].find("'version'"), std::string::npos);
    // A 1.0 document is checked against its own schema.
    EXPECT_EQ(validateText(R"({"uuid": "u", "version": {"major": 1, "minor": 0}})"), Messages{});
}

// The reader takes any value as a root, so validation has to cope with one that has no members and
// no version. Each gives a single schema message at the root.
TEST(FdlValidate, RootThatIsNoObject) {
    for (const auto* text : {"[1, 2]", "\"x\"", "null"}) {
        SCOPED_TRACE(text);
        const Messages found = validateText(text);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].starts_with("Schema Error: /: ")) << found[0];
    }
}

TEST(FdlValidate, NegativeAnchorIsASchemaErrorIn2ButASemanticOneIn1) {
    // Both documents are the same except for the major version, so a difference in the findings
    // comes from the schema chosen.
    const auto negative = [](int major) {
        return document([&](auto& json) {
            json["version"]["major"] = major;
            decision(json)["anchor_point"]["x"] = -3;
        });
    };
    const Messages v2 = validateText(negative(2));
    // One message only: the semantic checks, which report the same -3 twice for version 1, add
    // nothing once the schema stage has failed.
    ASSERT_EQ(v2.size(), 1u);
    EXPECT_TRUE(v2[0].starts_with(
        "Schema Error: /contexts/0/canvases/0/framing_decisions/0/anchor_point/x: "))
        << v2[0];
    // The 1.0 schema lets the value pass, and then it breaks two rules at once: it lies left of
    // the canvas origin (0, 0), and it is negative. It is printed as -3 because it was set as an
    // integer, next to the floating 250.0.
    EXPECT_EQ(validateText(negative(1)),
              (Messages{"Dimension Hierarchy Error: Context (Cam) > Canvas C1 (Open) > FD C1-A: "
                        "framing decision dimensions anchor (-3, 250.0) is outside canvas "
                        "dimensions anchor (0, 0). Required hierarchy: canvas dimensions anchor "
                        "<= framing decision dimensions anchor",
                        "Non-Negative Anchors Error: Context (Cam) > Canvas C1 (Open) > FD C1-A: "
                        "anchor_point (-3, 250.0) has negative values. Anchor coordinates must be >= 0."}));
}

TEST(FdlValidate, SemanticFindings) {
    using Json = nlohmann::ordered_json;
    struct Case {
        const char* name;
        // May be empty, as in the first case; document() then leaves the base unchanged.
        std::function<void(Json&)> edit;
        Messages expected;
    };
    const std::string idPrefix = "ID Tree Error: ";
    const std::string canvas = "Context (Cam) > Canvas C1 (Open)";
    const std::vector<Case> cases = {
        {"valid", {}, {}},
        {"duplicate intent",
         [](Json& j) { j["framing_intents"][1]["id"] = "A"; j["framing_intents"][1]["label"] = "L"; },
         {idPrefix + "Framing Intent A (L): ID duplicated"}},
        {"unknown default", [](Json& j) { j["default_framing_intent"] = "Z"; },
         {idPrefix + "Default Framing Intent Z: Not in framing_intents"}},
        {"decision id for another intent", [](Json& j) { decision(j)["framing_intent_id"] = "B"; },
         {idPrefix + canvas + " > Framing Decision C1-A: ID doesn't match expected C1-B"}},
        {"decision for an unknown intent", [](Json& j) { decision(j)["framing_intent_id"] = "Q"; },
         {idPrefix + canvas + " > Framing Decision C1-A: Framing Intent ID Q not in framing_intents"}},
        {"same decision id in two canvases",
         [](Json& j) {
             // The copy brings its decision C1-A along under canvas C2. Decision ids must be
             // unique across contexts, so the second one is reported as duplicated, with no
             // further message about not fitting canvas C2.
             auto second = j["contexts"][0]["canvases"][0];
             second["id"] = "C2";
             j["contexts"].push_back(Json{{"label", "Other"}, {"canvases", Json::array({second})}});
         },
         {idPrefix + "Context (Other) > Canvas C2 (Open) > Framing Decision C1-A: ID duplicated"}},
        {"same canvas id in two contexts",
         [](Json& j) {
             // The copied canvas also repeats decision C1-A, but the duplicated canvas is the only
             // thing reported.
             j["contexts"].push_back(Json{{"label", "Other"}, {"canvases", j["contexts"][0]["canvases"]}});
         },
         {idPrefix + "Context (Other) > Canvas C1 (Open): ID duplicated"}},
        {"unknown source canvases",
         [](Json& j) {
             // Y is named by the first canvas and Z by the second, yet one message lists both:
             // unknown sources are gathered over the document. The decision is renamed to C2-A so
             // that it causes no finding of its own.
             auto second = j["contexts"][0]["canvases"][0];
             second["id"] = "C2";
             second["source_canvas_id"] = "Z";
             second["framing_decisions"][0]["id"] = "C2-A";
             j["contexts"][0]["canvases"][0]["source_canvas_id"] = "Y";
             j["contexts"][0]["canvases"].push_back(second);
         },
         {idPrefix + "Source Canvas IDs ['Y', 'Z'] not in canvases"}},
        {"source canvas named later is fine",
         [](Json& j) {
             // C1 names C2, which only follows it in the list, so sources can be judged only after
             // all the canvas ids are known.
             auto second = j["contexts"][0]["canvases"][0];
             second["id"] = "C2";
             second["framing_decisions"][0]["id"] = "C2-A";
             j["contexts"][0]["canvases"][0]["source_canvas_id"] = "C2";
             j["contexts"][0]["canvases"].push_back(second);
         },
         {}},
        {"duplicate template",
         [](Json& j) {
             // Complete enough to satisfy the schema, since a schema error would hide the
             // duplicate id this case is about.
             const Json t = Json::parse(R"({"id": "T", "label": "Pull", "target_dimensions": {"width": 1, "height": 1},
                 "target_anamorphic_squeeze": 1.0, "fit_source": "canvas.dimensions", "fit_method": "width"})");
             j["canvas_templates"] = Json::array({t, t});
         },
         {idPrefix + "Canvas Template T (Pull): ID duplicated"}},
        {"protection larger than the canvas",
         [](Json& j) {
             // The width of 5000 exceeds 4000 while the height equals the canvas, so one side too
             // large is enough. The anchor at 0, 0 keeps the anchor rules out of the result.
             decision(j)["protection_dimensions"] = Json{{"width", 5000.0}, {"height", 2000.0}};
             decision(j)["protection_anchor_point"] = Json{{"x", 0.0}, {"y", 0.0}};
         },
         {"Dimension Hierarchy Error: " + canvas + " > FD C1-A: framing decision protection dimensions "
          "(5000.0x2000.0) exceeds canvas dimensions (4000x2000). Required hierarchy: canvas dimensions "
          ">= framing decision protection dimensions"}},
        {"decision anchor at the canvas width",
         [](Json& j) {
             // The bound is inclusive: x = 4000 is accepted on a canvas 4000 wide. The decision
             // would end at 4001, but anchor and size are compared separately and never added.
             decision(j)["dimensions"] = Json{{"width", 1.0}, {"height", 1.0}};
             decision(j)["anchor_point"] = Json{{"x", 4000}, {"y", 0}};
         },
         {}},
        {"decision anchor one beyond the canvas width",
         [](Json& j) {
             // 4001 is the first whole number past the bound, and it brings the finding that 4000
             // does not.
             decision(j)["dimensions"] = Json{{"width", 1.0}, {"height", 1.0}};
             decision(j)["anchor_point"] = Json{{"x", 4001}, {"y", 0}};
         },
         {"Anchors Within Canvas Error: " + canvas + " > FD C1-A: anchor_point (4001, 0) exceeds canvas "
          "dimensions (4000x2000). Anchor coordinates must be within canvas bounds."}},
        {"two checks report in order",
         [](Json& j) {
             // The edits break an id rule and a size rule; the id finding has to come first,
             // because the lists are compared in order.
             j["default_framing_intent"] = "Z";
             // Messages print numbers with six significant digits, so this becomes 1.23457e+06,
             // while the JSON writer keeps all digits.
             decision(j)["dimensions"]["width"] = 1234567.0;
         },
         {idPrefix + "Default Framing Intent Z: Not in framing_intents",
          "Dimension Hierarchy Error: " + canvas + " > FD C1-A: framing decision dimensions "
          "(1.23457e+06x1500.0) exceeds canvas dimensions (4000x2000). Required hierarchy: canvas "
          "dimensions >= framing decision dimensions"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validateText(document(c.edit)), c.expected);
    }
}

TEST(FdlValidate, DecisionLargerThanProtectionWithinIt) {
    const std::string text = document([](auto& json) {
        // The canvas is enlarged to 5000x3000 so that both areas fit inside it. That leaves one
        // broken relation: the decision is 4000.5 wide and its protection 4000.0.
        json["contexts"][0]["canvases"][0]["dimensions"] = {{"width", 5000}, {"height", 3000}};
        decision(json)["dimensions"] = {{"width", 4000.5}, {"height", 2000.0}};
        decision(json)["anchor_point"] = {{"x", 0.0}, {"y", 0.0}};
        decision(json)["protection_dimensions"] = {{"width", 4000.0}, {"height", 2000.0}};
        decision(json)["protection_anchor_point"] = {{"x", 0.0}, {"y", 0.0}};
    });
    const Messages found = validateText(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("framing decision dimensions (4000.5x2000.0) exceeds framing decision "
                            "protection dimensions (4000.0x2000.0). Required hierarchy: framing "
                            "decision protection dimensions >= framing decision dimensions"),
              std::string::npos)
        << found[0];
}

TEST(FdlValidate, ResultAccessors) {
    // Validating null gives an empty result, not null. A count of 0 therefore does not prove that
    // there was a document.
    ResultPtr empty(fdl_doc_validate(nullptr));
    ASSERT_TRUE(empty);
    EXPECT_EQ(fdl_validation_result_error_count(empty.get()), 0u);
    EXPECT_EQ(fdl_validation_result_error_at(empty.get(), 0), nullptr);
    EXPECT_EQ(fdl_validation_result_error_count(nullptr), 0u);
    EXPECT_EQ(fdl_validation_result_error_at(nullptr, 0), nullptr);
    fdl_validation_result_free(nullptr);

    auto doc = parse(R"({"uuid": "u", "version": {"major": 3, "minor": 1}})");
    ResultPtr result(fdl_doc_validate(doc.get()));
    ASSERT_EQ(fdl_validation_result_error_count(result.get()), 1u);
    EXPECT_NE(fdl_validation_result_error_at(result.get(), 0), nullptr);
    // With one message, index 1 is the first past the end and gives null.
    EXPECT_EQ(fdl_validation_result_error_at(result.get(), 1), nullptr);
    // The result outlives its document.
    doc.reset();
    EXPECT_STREQ(fdl_validation_result_error_at(result.get(), 0),
                 "Schema Error: /: No schema found for version 3.1");
}

TEST(FdlValidate, SchemaMessagesTable) {
    struct Case {
        const char* document;
        Messages expected;
    };
    // Extra or missing properties of one object share a message, while a value breaking several
    // rules gets one for each: the empty id is both too short and off the pattern. The id "A\n"
    // shows that $ must not match before a final line break. In the last case file and sequence
    // occur together, which the schema forbids through "not", and _note inside version passes as
    // an extension.
    const Case cases[] = {
        {R"({"uuid": 5, "version": {"major": 2, "minor": 0}})",
         {"Schema Error: /uuid: Expected string, found integer"}},
        {R"({"uuid": "u", "version": {"major": 2, "minor": 0}, "extra": 1, "more": 2})",
         {"Schema Error: /: Additional properties 'extra', 'more' not allowed"}},
        {R"({"uuid": "u", "version": {"major": 2, "minor": 0}, "framing_intents": [{"label": "x"}]})",
         {"Schema Error: /framing_intents/0: Required properties 'id', 'aspect_ratio' are missing"}},
        {R"({"uuid": "u", "version": {"major": 2, "minor": 0}, "framing_intents": [{"id": "", "aspect_ratio": {"width": 0, "height": 1.5}}]})",
         {"Schema Error: /framing_intents/0/id: String is shorter than the minimum length of 1",
          "Schema Error: /framing_intents/0/id: String does not match the pattern '^[A-Za-z0-9_]+$'",
          "Schema Error: /framing_intents/0/aspect_ratio/width: Value 0 is not greater than the exclusive minimum of 0",
          "Schema Error: /framing_intents/0/aspect_ratio/height: Expected integer, found number"}},
        {R"({"uuid": "u", "version": {"major": 2, "minor": 0}, "framing_intents": [{"id": "A\n", "aspect_ratio": {"width": 1, "height": 1}, "protection": -0.5}]})",
         {"Schema Error: /framing_intents/0/id: String does not match the pattern '^[A-Za-z0-9_]+$'",
          "Schema Error: /framing_intents/0/protection: Value -0.5 is less than the minimum of 0"}},
        {R"({"uuid": "u", "version": {"major": 2, "minor": 0}, "canvas_templates": [{"id": "T", "target_dimensions": {"width": 1, "height": 1}, "target_anamorphic_squeeze": 1, "fit_source": "none", "fit_method": "fill"}]})",
         {"Schema Error: /canvas_templates/0/fit_source: Value is not one of \"framing_decision.dimensions\", "
          "\"framing_decision.protection_dimensions\", \"canvas.dimensions\", \"canvas.effective_dimensions\""}},
        {R"({"uuid": "u", "version": {"major": 2, "minor": 0, "_note": "x"}, "contexts": [{"clip_id": {"clip_name": "c", "file": "f", "sequence": {"value": "a", "idx": "#", "min": 0, "max": 1}}}]})",
         {"Schema Error: /contexts/0/clip_id: Value must not be valid against the 'not' subschema"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // The lists are compared whole, so an additional message or another order fails as well.
        EXPECT_EQ(validateText(c.document), c.expected);
    }
    // The 2.0 schema itself still offers "none"; only revision 2.0.1 is used.
}

} // namespace
