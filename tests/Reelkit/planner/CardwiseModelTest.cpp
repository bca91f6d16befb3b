/*
 * Tests the records behind a camera-card plan and the functions that label, split and merge rows
 * of cameras. The record tests go from JSON to a struct and back, fixing the defaults, the key
 * order, the error texts and which fields count towards equality and hashing. The list tests build
 * rows with a small helper, run them through grouping, expanding or both, and compare letters,
 * names, quantities and ids. Each test builds its own data, so they share no state and can run in
 * any order. Expected JSON is compared as dumped text, so a renamed or reordered key fails here
 * even when reading would still work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "planner/core/CardwiseCameraList.h"
#include "planner/core/CardwiseModel.h"
#include "planner/core/CardwiseSettings.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

using Json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

// Turns a read into its error text, so a whole failure fits in one expectation. An empty result
// means the read succeeded; callers that compare with "" only check that some JsonRecordError was
// thrown. Any other exception type passes through and fails the test.
std::string failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const JsonRecordError& error) {
        return error.what();
    }
    return "";
}

// Sets both optional members and uses values that differ from the defaults, so a member lost in a
// round trip shows up as a difference. The blank second name matters too: it must survive as a
// placeholder for camera B.
CardwiseEntry fullEntry() {
    CardwiseEntry entry;
    entry.labels = {"A", "B"};
    entry.names = {"Ann", ""};
    entry.quantity = 2;
    entry.rate = CardwiseRateKey{"cam", "m", "R", "X", "HQ"};
    entry.fpsOverride = 25;
    entry.rollFraction = 0.5;
    entry.cardPlan = CardwiseCardPlan{"c1", "c2", CardwiseSlotMode::relay};
    entry.sparesPerCamera = 2;
    return entry;
}

TEST(CardwiseModelTest, EmptyObjectsReadAsTheDefaults) {
    EXPECT_EQ(CardwiseCardPlan::fromJson(Json::object()), (CardwiseCardPlan{"", std::nullopt, CardwiseSlotMode::single}));
    EXPECT_EQ(CardwiseShow::fromJson(Json::object()), (CardwiseShow{"", 0}));
    const auto project = CardwiseProject::fromJson(Json::object());
    // The literal values are checked before the comparison with a default-constructed project.
    // That comparison alone would still pass if a default were changed, because both sides would
    // move together.
    EXPECT_EQ(project.projectFPS, 23.976);
    EXPECT_EQ(project.shows, (std::vector<CardwiseShow>{{"Show 1", 160}}));
    EXPECT_EQ(project.headroom, 0.1);
    EXPECT_EQ(project.offloadMBPerSecond, 1200);
    EXPECT_FALSE(project.verifyPass);
    EXPECT_EQ(project.fallbackUsableFraction, 0.93);
    EXPECT_EQ(project, CardwiseProject{});
    // Defaults are for missing keys only.
    EXPECT_TRUE(CardwiseProject::fromJson(Json{{"shows", Json::array()}}).shows.empty());
    // A quantity of 0 that is present is kept. Only a missing quantity becomes 1, as the next test
    // shows.
    EXPECT_EQ(CardwiseEntry::fromJson(Json{{"rate", Json::object()}, {"quantity", 0}}).quantity, 0);
}

TEST(CardwiseModelTest, CameraRowsNeedARateAndGetAFreshId) {
    EXPECT_EQ(failureOf([] { CardwiseEntry::fromJson(Json{{"quantity", 1}}); }), "missing member \"rate\"");
    // A null rate counts as a failure, while a null "mode", "view_mode" or "project" reads as its
    // default. The rate is the one member here that a row cannot do without.
    EXPECT_NE(failureOf([] { CardwiseEntry::fromJson(Json{{"rate", nullptr}}); }), "");
    const Json onlyRate{{"rate", Json::object()}};
    const auto first = CardwiseEntry::fromJson(onlyRate);
    const auto second = CardwiseEntry::fromJson(onlyRate);
    // A row without an id is given a new one on each read, so reading the same JSON twice yields
    // two rows that do not compare equal.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.quantity, 1);
    EXPECT_TRUE(first.labels.empty());
    EXPECT_TRUE(first.names.empty());
    EXPECT_EQ(first.rollFraction, 1);
    EXPECT_FALSE(first.fpsOverride);
    EXPECT_FALSE(first.cardPlan);
    EXPECT_EQ(first.sparesPerCamera, 0);
}

TEST(CardwiseModelTest, PresentValuesThatDoNotReadFailTheRecord) {
    // Each message is the expected start of the error, not all of it. A fault inside a nested
    // record is prefixed with the key that leads to it, as in "rate: member ...".
    const struct {
        Json json;
        const char* message;
    } rows[] = {
        {Json{{"rate", Json::object()}, {"id", "not-a-uuid"}}, "member \"id\" is not a UUID"},
        {Json{{"rate", Json::object()}, {"quantity", 1.5}}, "member \"quantity\" is not an integer"},
        {Json{{"rate", Json::object()}, {"labels", "A"}}, "member \"labels\" is not an array"},
        {Json{{"rate", Json::object()}, {"names", {1}}}, "member \"names\" holds"},
        {Json{{"rate", Json{{"codec", 1}}}}, "rate: member \"codec\" is not a string"},
        {Json{{"rate", Json::object()}, {"card_plan", Json{{"mode", "parallel"}}}}, "card_plan: member \"mode\""},
        {Json{{"rate", Json::object()}, {"fps_override", "25"}}, "member \"fps_override\" is not a number"},
        {Json{{"rate", Json::object()}, {"spares_per_camera", true}}, "member \"spares_per_camera\""},
    };
    for (const auto& r : rows) {
        const auto message = failureOf([&] { CardwiseEntry::fromJson(r.json); });
        // Searching backwards from position 0 can only match at index 0, so this is a starts-with
        // check. The dumped JSON tells which row failed.
        EXPECT_EQ(message.rfind(r.message, 0), 0u) << r.json.dump() << " / " << message;
    }
    EXPECT_EQ(CardwiseCardPlan::fromJson(Json{{"mode", nullptr}}).mode, CardwiseSlotMode::single);
    EXPECT_NE(failureOf([] { CardwiseProject::fromJson(Json{{"shows", {Json{{"trt_minutes", "90"}}}}}); }), "");
    // Numbers are not converted to booleans: 1 is rejected, not read as true.
    EXPECT_NE(failureOf([] { CardwiseProject::fromJson(Json{{"verify_pass", 1}}); }), "");
}

TEST(CardwiseModelTest, RowsWriteInDeclarationOrderAndReadBackEqual) {
    const auto entry = fullEntry();
    const auto json = entry.toJson();
    // The id differs from run to run, so it is formatted into the expected text, and that is why
    // the literal braces are doubled. Doubles keep their fraction (25.0) while integers do not
    // (2), so changing a member's type would also change this text.
    EXPECT_EQ(json.dump(), fmt::format(R"({{"id":"{}","labels":["A","B"],"names":["Ann",""],"quantity":2,)"
                                       R"("rate":{{"camera_id":"cam","imager_mode_id":"m","raster":"R","codec":"X","quality":"HQ"}},)"
                                       R"("fps_override":25.0,"roll_fraction":0.5,)"
                                       R"("card_plan":{{"slot_a":"c1","slot_b":"c2","mode":"relay"}},"spares_per_camera":2}})",
                                       entry.id.toString()));
    EXPECT_EQ(CardwiseEntry::fromJson(json), entry);

    auto plain = entry;
    plain.fpsOverride.reset();
    plain.cardPlan.reset();
    // An unset optional leaves its key out and is not written as null.
    EXPECT_FALSE(plain.toJson().contains("fps_override"));
    EXPECT_FALSE(plain.toJson().contains("card_plan"));
    EXPECT_EQ(CardwiseEntry::fromJson(plain.toJson()), plain);

    const CardwiseProject project;
    EXPECT_EQ(project.toJson().dump(),
              R"({"project_fps":23.976,"shows":[{"name":"Show 1","trt_minutes":160.0}],"headroom":0.1,)"
              R"("offload_mb_per_second":1200.0,"verify_pass":false,"fallback_usable_fraction":0.93})");
    EXPECT_EQ(CardwiseProject::fromJson(project.toJson()), project);
    // The unset second slot is omitted, but the mode is written even when it holds its default.
    EXPECT_EQ(CardwiseCardPlan{"c1"}.toJson().dump(), R"({"slot_a":"c1","mode":"single"})");

    auto broken = entry;
    // JSON has no NaN, and the library would dump it as null, which would lose the value without
    // notice. Writing therefore has to throw.
    broken.rollFraction = NAN;
    EXPECT_THROW(broken.toJson(), JsonRecordError);
}

TEST(CardwiseModelTest, CamerasPairLettersWithNames) {
    // Letters and names are paired by index. The middle camera has neither, so it drops out, and
    // "C" lies past the end of the names and gets a blank one. The quantity of 1 does not limit
    // the result, which still has two cameras.
    CardwiseEntry entry;
    entry.labels = {"A", "", "C"};
    entry.names = {"Ann"};
    entry.quantity = 1;
    EXPECT_EQ(entry.cameras(), (std::vector<CardwiseEntry::Camera>{{"A", "Ann"}, {"C", ""}}));
    // A naming style only fills in blank names: "Ann" stays, while the unnamed C becomes "CAM C".
    // The automatic style leaves the blank as it is.
    EXPECT_EQ(entry.cameras(CardwiseCameraNaming::letter), (std::vector<CardwiseEntry::Camera>{{"A", "Ann"}, {"C", "CAM C"}}));
    EXPECT_EQ(entry.cameras(CardwiseCameraNaming::automatic), (std::vector<CardwiseEntry::Camera>{{"A", "Ann"}, {"C", ""}}));

    // When no camera has a name, the name list is stored empty. As soon as one has, the list is
    // padded with blanks, so "Bob" stays at the index of "B".
    entry.setCameras({{"A", ""}, {"B", ""}});
    EXPECT_EQ(entry.labels, (Texts{"A", "B"}));
    EXPECT_TRUE(entry.names.empty());
    entry.setCameras({{"A", ""}, {"B", "Bob"}});
    EXPECT_EQ(entry.names, (Texts{"", "Bob"}));
}

TEST(CardwiseModelTest, EqualityAndHashingAreMemberwise) {
    // The copy changes the id, letters, names and quantity, which the set-up signature ignores, so
    // the rows differ while their signatures match. Clearing the frame rate override then changes
    // the signature, because that belongs to the set-up.
    auto one = fullEntry();
    auto other = one;
    other.id = Uuid::random();
    other.labels = {"Z"};
    other.names.clear();
    other.quantity = 7;
    EXPECT_NE(one, other);
    EXPECT_EQ(one.setupSignature(), other.setupSignature());
    EXPECT_EQ(std::hash<CardwiseEntry::SetupSignature>{}(one.setupSignature()),
              std::hash<CardwiseEntry::SetupSignature>{}(other.setupSignature()));
    other.fpsOverride.reset();
    EXPECT_NE(one.setupSignature(), other.setupSignature());

    // The two zeros compare equal but have different bit patterns. A hash taken from the raw bits
    // would break the rule that equal values hash equally, and hashed containers would then hold
    // both.
    CardwiseShow zero{"s", 0.0};
    CardwiseShow negativeZero{"s", -0.0};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<CardwiseShow>{}(zero), std::hash<CardwiseShow>{}(negativeZero));
    // NaN is unequal to itself, so a show holding one does not even equal itself.
    CardwiseShow nan{"s", NAN};
    EXPECT_NE(nan, nan);

    // Four issues go in and three remain: the repeated one collapses, while the same card in the
    // other slot counts as a separate issue.
    std::unordered_set<CardwiseIssue> issues{CardwiseIssue::unknownCard(CardwiseSlot::a, "x"),
                                            CardwiseIssue::unknownCard(CardwiseSlot::a, "x"),
                                            CardwiseIssue::unknownCard(CardwiseSlot::b, "x"),
                                            CardwiseIssue::slotModeUnavailable(CardwiseSlotMode::relay)};
    EXPECT_EQ(issues.size(), 3u);
}

// Settings --------------------------------------------------------------------

TEST(CardwiseSettingsTest, ReadsFromTheDefaults) {
    EXPECT_EQ(CardwiseSettings::fromJson(Json::object()), CardwiseSettings::defaults());
    auto letter = CardwiseSettings::defaults();
    letter.cameraNaming = CardwiseCameraNaming::letter;
    EXPECT_EQ(CardwiseSettings::fromJson(Json{{"camera_naming", "letter"}}), letter);
    // An explicit null reads like a missing key here, for a plain value and for a whole nested
    // record alike.
    EXPECT_EQ(CardwiseSettings::fromJson(Json{{"view_mode", nullptr}, {"project", nullptr}}), CardwiseSettings::defaults());
    const auto defaults = CardwiseSettings::defaults();
    EXPECT_EQ(defaults.viewMode, CardwiseViewMode::grouped);
    EXPECT_EQ(defaults.cameraNaming, CardwiseCameraNaming::numberLetter);
    EXPECT_TRUE(defaults.entries.empty());
    EXPECT_FALSE(defaults.currentProjectID);
}

TEST(CardwiseSettingsTest, OneBadValueFailsTheRecordNamingItsKey) {
    // The error carries the full path to the bad value, with list positions counted from 0 and map
    // keys in quotes. In the "entries[1].rate" case the first entry is valid, which shows that the
    // index is really tracked.
    const struct {
        Json json;
        const char* message;
    } cases[] = {
        {Json{{"view_mode", "tiles"}}, "member \"view_mode\" holds an unknown value \"tiles\""},
        {Json{{"camera_naming", "roman"}}, "member \"camera_naming\""},
        {Json{{"current_project_id", "x"}}, "member \"current_project_id\" is not a UUID"},
        {Json{{"project", Json{{"headroom", "10%"}}}}, "project: member \"headroom\""},
        {Json{{"entries", {Json{{"rate", Json::object()}}, Json{{"rate", Json{{"codec", 5}}}}}}},
         "entries[1].rate: member \"codec\" is not a string"},
        {Json{{"entries", {Json::object()}}}, "entries[0]: missing member \"rate\""},
        {Json{{"type_mappings", Json{{"ALEXA | unit", Json{{"card_plan", Json{{"mode", "x"}}}}}}}},
         "type_mappings[\"ALEXA | unit\"].card_plan: member \"mode\""},
        {Json{{"type_mappings", Json::array()}}, "member \"type_mappings\" is not an object"},
        {Json{{"import_memory", Json{{"sheet_name", 3}}}}, "import_memory: member \"sheet_name\""},
    };
    for (const auto& c : cases) {
        const auto message = failureOf([&] { CardwiseSettings::fromJson(c.json); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.json.dump() << " / " << message;
    }
    // Through the store's framing too: nothing decodes, and the reason says why.
    std::string why;
    // Decoding from text reports failure through an empty result and the reason string, where
    // fromJson throws.
    EXPECT_FALSE(decodeRecord<CardwiseSettings>(R"({"view_mode":"tiles"})", &why));
    EXPECT_NE(why.find("view_mode"), std::string::npos);
}

TEST(CardwiseSettingsTest, WritesEveryRecordInDeclarationOrderAndReadsItBack) {
    auto settings = CardwiseSettings::defaults();
    // The project part comes from its own toJson, so a changed project default does not fail this
    // test. No "current_project_id" appears, because an unset one is left out.
    EXPECT_EQ(settings.toJson().dump(),
              R"({"project":)" + CardwiseProject{}.toJson().dump() +
                  R"(,"entries":[],"view_mode":"grouped","camera_naming":"number_letter","type_mappings":{},)"
                  R"("import_memory":{"sheet_name":"","id_header":"","type_header":"","group_header":""}})");
    EXPECT_EQ(CardwiseSettings::fromJson(settings.toJson()), settings);

    settings.entries = {fullEntry()};
    settings.viewMode = CardwiseViewMode::perCamera;
    settings.cameraNaming = CardwiseCameraNaming::automatic;
    settings.typeMappings["ALEXA"] = CardwiseTypeMapping{false, CardwiseRateKey{"cam", {}, "R", "X", "HQ"},
                                                         CardwiseCardPlan{"c1"}};
    settings.typeMappings["SKIP | unit"] = CardwiseTypeMapping{true, {}, {}};
    settings.importMemory = CardwiseImportMemory{"Cameras", "ID", "TYPE", ""};
    settings.currentProjectID = Uuid::random();
    const auto json = settings.toJson();
    // The stored words are not always the enumerator names: automatic is written as "auto".
    // Changing one of them would stop settings already saved with it from reading.
    EXPECT_EQ(json["view_mode"], "per_camera");
    EXPECT_EQ(json["camera_naming"], "auto");
    EXPECT_EQ(json["current_project_id"], settings.currentProjectID->toString());
    // A skipped type has neither a rate nor a card plan, and both keys are left out.
    EXPECT_EQ(json["type_mappings"]["SKIP | unit"].dump(), R"({"skip":true})");
    EXPECT_EQ(CardwiseSettings::fromJson(json), settings);
    EXPECT_EQ(*decodeRecord<CardwiseSettings>(encodeRecord(settings)), settings);

    EXPECT_EQ(CardwiseTypeMapping::fromJson(Json{{"rate", Json::object()}}).skip, false);
    EXPECT_EQ(CardwiseTypeMapping::fromJson(Json{{"skip", true}}), (CardwiseTypeMapping{true, {}, {}}));
    EXPECT_EQ(CardwiseImportMemory::fromJson(Json{{"id_header", nullptr}}), CardwiseImportMemory{});
}

TEST(CardwiseSettingsTest, CameraNames) {
    using N = CardwiseCameraNaming;
    // Number styles need a letter that has a position: "AA" is 27 and "AAAA" is 3 * 26 + 1 = 79,
    // padded to at least two digits. "AB" has no position, so they give no name, while the letter
    // style simply puts "CAM" before it. The automatic style gives no name for "A", and a blank
    // letter gives none in any style.
    const struct {
        N naming;
        const char* label;
        std::optional<std::string> name;
    } cases[] = {
        {N::number, "A", "CAM 01"},     {N::numberLetter, "A", "CAM 01/A"}, {N::letter, "A", "CAM A"},
        {N::number, "AA", "CAM 27"},    {N::numberLetter, "AA", "CAM 27/AA"}, {N::letter, "AA", "CAM AA"},
        {N::number, "AB", {}},          {N::numberLetter, "AB", {}},        {N::letter, "AB", "CAM AB"},
        {N::number, "Z", "CAM 26"},     {N::number, "J", "CAM 10"},         {N::number, "AAAA", "CAM 79"},
        {N::number, "a", {}},           {N::numberLetter, "A1", {}},        {N::automatic, "A", {}},
        {N::automatic, "", {}},         {N::number, "", {}},                {N::letter, "", {}},
        {N::numberLetter, "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(cameraName(c.naming, c.label), c.name) << c.label;
}

// Camera list -------------------------------------------------------------------

CardwiseEntry camerasRow(Texts labels, std::int64_t quantity, Texts names = {}) {
    // The rows share one rate, so they have the same set-up unless a test changes another field.
    // Letters and quantity are set independently, which lets tests build rows where the two
    // disagree.
    CardwiseEntry entry;
    entry.labels = std::move(labels);
    entry.names = std::move(names);
    entry.quantity = quantity;
    entry.rate = CardwiseRateKey{"cam", {}, "R", "X", "HQ"};
    return entry;
}

TEST(CardwiseCameraListTest, LetterPositions) {
    // A label is one capital letter repeated, and each repeat adds 26: "BB" is 26 + 2 = 28 and
    // "ZZ" is 26 + 26 = 52. Mixed letters, lower case, digits, non-ASCII bytes and blank text have
    // no position.
    const struct {
        const char* label;
        std::optional<std::int64_t> position;
    } cases[] = {{"A", 1}, {"Z", 26}, {"AA", 27}, {"BB", 28}, {"ZZ", 52}, {"AAA", 53},
                 {"AB", {}}, {"b", {}}, {"", {}}, {"A1", {}}, {"\xC3\x84", {}}};
    for (const auto& c : cases) EXPECT_EQ(CardwiseCameraList::position(c.label), c.position) << c.label;
    // This is the inverse of position. Counting starts at 1, so 0 gives a blank label.
    EXPECT_EQ(CardwiseCameraList::label(53), "AAA");
    EXPECT_EQ(CardwiseCameraList::label(28), "BB");
    EXPECT_EQ(CardwiseCameraList::label(0), "");
}

TEST(CardwiseCameraListTest, NextLabels) {
    auto all = CardwiseCameraList::nextLabels(28, {});
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(all[0], "A");
    EXPECT_EQ(all[25], "Z");
    EXPECT_EQ(all[26], "AA");
    EXPECT_EQ(all[27], "BB");
    EXPECT_TRUE(CardwiseCameraList::nextLabels(0, {}).empty());
    EXPECT_TRUE(CardwiseCameraList::nextLabels(-1, {}).empty());
    // Only exact labels block a letter: "ab" and "Bob" do not use up B or any other, and "AA" lies
    // beyond the letters needed here.
    EXPECT_EQ(CardwiseCameraList::nextLabels(2, {"A", "B", "AA", "ab", "Bob"}), (Texts{"C", "D"}));
    // Gaps are filled before the sequence goes on, so B comes before D.
    EXPECT_EQ(CardwiseCameraList::nextLabels(3, {"A", "C"}), (Texts{"B", "D", "E"}));
    std::set<std::string> alphabet;
    for (char c = 'A'; c <= 'Z'; ++c) alphabet.insert(std::string(1, c));
    EXPECT_EQ(CardwiseCameraList::nextLabels(2, alphabet), (Texts{"AA", "BB"}));
}

TEST(CardwiseCameraListTest, ExpandedGivesEachCameraARow) {
    // Row A stands for three cameras but has only one letter. The other two get C and D, not B,
    // because B belongs to a later row, so the letters of the whole list must be collected before
    // any are handed out.
    const auto grouped = camerasRow({"A"}, 3);
    const auto rows = CardwiseCameraList::expanded({grouped, camerasRow({"B"}, 1)});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].labels, Texts{"A"});
    EXPECT_EQ(rows[1].labels, Texts{"C"});
    EXPECT_EQ(rows[2].labels, Texts{"D"});
    EXPECT_EQ(rows[3].labels, Texts{"B"});
    // The first camera of a row keeps the row's id and each further one gets a new id, so ids stay
    // unique after a split.
    EXPECT_EQ(rows[0].id, grouped.id);
    EXPECT_NE(rows[1].id, grouped.id);
    EXPECT_NE(rows[1].id, rows[2].id);
    for (const auto& r : rows) EXPECT_EQ(r.quantity, 1);
    EXPECT_EQ(rows[1].rate, grouped.rate);

    // Letters beyond the quantity are dropped but never handed out again.
    const auto dropped = CardwiseCameraList::expanded({camerasRow({"A", "B"}, 1), camerasRow({}, 1)});
    EXPECT_EQ(dropped[0].labels, Texts{"A"});
    EXPECT_EQ(dropped[1].labels, Texts{"C"});

    // The blank, unnamed place carries nothing and drops out, so C moves to the front. The row
    // still needs a second camera, which takes A, the first free letter.
    const auto gap = CardwiseCameraList::expanded({camerasRow({"", "C"}, 2)});
    ASSERT_EQ(gap.size(), 2u);
    EXPECT_EQ(gap[0].labels, Texts{"C"});
    EXPECT_EQ(gap[1].labels, Texts{"A"});
    EXPECT_TRUE(gap[1].names.empty());

    // A named camera without a letter keeps its place and its name.
    const auto named = CardwiseCameraList::expanded({camerasRow({"", "C"}, 2, {"Ann", "Cat"})});
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].labels, Texts{"A"});
    EXPECT_EQ(named[0].names, Texts{"Ann"});
    EXPECT_EQ(named[1].labels, Texts{"C"});
    EXPECT_EQ(named[1].names, Texts{"Cat"});
    // A quantity of 0 still yields one row, so expanding does not make the row disappear.
    EXPECT_EQ(CardwiseCameraList::expanded({camerasRow({}, 0)}).size(), 1u);
}

TEST(CardwiseCameraListTest, GroupedMergesIdenticalSetups) {
    const auto first = camerasRow({"A", "B"}, 2);
    const auto merged = CardwiseCameraList::grouped({first, camerasRow({"C"}, 1)});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].quantity, 3);
    EXPECT_EQ(merged[0].labels, (Texts{"A", "B", "C"}));
    EXPECT_TRUE(merged[0].names.empty());
    EXPECT_EQ(merged[0].id, first.id);

    // Merging pads the names of the unnamed cameras with blanks, so that "Cat" lines up with C at
    // index 2.
    const auto named = CardwiseCameraList::grouped({camerasRow({"A", "B"}, 2), camerasRow({"C"}, 1, {"Cat"})});
    EXPECT_EQ(named[0].names, (Texts{"", "", "Cat"}));

    auto faster = camerasRow({"B"}, 1);
    faster.fpsOverride = 25;
    auto spare = camerasRow({"C"}, 1);
    spare.sparesPerCamera = 1;
    const auto apart =
        CardwiseCameraList::grouped({camerasRow({"A"}, 0), faster, spare, camerasRow({"", "", "D"}, -4, {"", "Ex", "Dee"})});
    // The different frame rate and the different spare count each keep a row apart, while the
    // first and last rows merge across them.
    ASSERT_EQ(apart.size(), 3u);
    // Quantities of 0 and -4 each count as one camera, giving 2. The total comes from the
    // quantities and not from the letters, of which three remain.
    EXPECT_EQ(apart[0].quantity, 2);
    // A blank letter without a name drops out; one with a name stays.
    EXPECT_EQ(apart[0].labels, (Texts{"A", "", "D"}));
    EXPECT_EQ(apart[0].names, (Texts{"", "Ex", "Dee"}));
}

// However a camera's letter and name are left, grouping and expanding
// again (what the report does) gives every camera a letter of its own and
// keeps every name on one camera.
TEST(CardwiseCameraListTest, EveryNameSurvivesGroupingAndExpanding) {
    // The label and name only say whether a row has one; the real text is built from the row
    // number in the loop.
    struct State {
        const char* label;
        const char* name;
        // A letter cleared on the page is stored as no letter at all, one
        // from elsewhere as an empty one.
        bool listed;
    };
    const State states[] = {{"", "", true},  {"", "named", true}, {"", "named", false}, {"", "", false},
                            {"L", "", true}, {"L", "named", true}};
    constexpr int kinds = static_cast<int>(std::size(states));
    constexpr int rows = 4;
    // The code is read as a four-digit number in base 6, one digit per row, which covers all 1296
    // combinations. Code 8 is 2 + 1 * 6, so row 0 takes state 2, row 1 takes state 1 and the other
    // two take state 0.
    for (int code = 0; code < kinds * kinds * kinds * kinds; ++code) {
        std::vector<CardwiseEntry> list;
        std::multiset<std::string> names;
        for (int r = 0, rest = code; r < rows; ++r, rest /= kinds) {
            const auto& state = states[rest % kinds];
            // Each camera's own letter and name, so a lost one shows.
            const std::string label = *state.label ? std::string(1, char('P' + r)) : "";
            const std::string name = *state.name ? fmt::format("cam {} {}", r, state.name) : "";
            // A multiset is used so that a name that ends up on two cameras fails the comparison
            // just as a lost one does.
            if (!name.empty()) names.insert(name);
            list.push_back(camerasRow(state.listed ? Texts{label} : Texts{}, 1, name.empty() ? Texts{} : Texts{name}));
        }
        SCOPED_TRACE(code);
        const auto expanded = CardwiseCameraList::expanded(CardwiseCameraList::grouped(list));
        ASSERT_EQ(expanded.size(), list.size());
        std::set<std::string> letters;
        std::multiset<std::string> kept;
        for (const auto& row : expanded) {
            ASSERT_EQ(row.labels.size(), 1u);
            EXPECT_FALSE(row.labels.front().empty());
            letters.insert(row.labels.front());
            for (const auto& name : row.names) kept.insert(name);
        }
        EXPECT_EQ(letters.size(), expanded.size()) << "a letter is given twice";
        EXPECT_EQ(kept, names);
        // A lettered camera keeps its letter with its name.
        for (std::size_t r = 0; r < list.size(); ++r) {
            // A camera that started without a letter cannot be looked up by it afterwards. Its
            // name is covered by the multiset comparison above.
            if (list[r].labels.empty() || list[r].labels.front().empty()) continue;
            const auto at = std::find_if(expanded.begin(), expanded.end(), [&](const CardwiseEntry& row) {
                return row.labels.front() == list[r].labels.front();
            });
            ASSERT_NE(at, expanded.end());
            EXPECT_EQ(at->names, list[r].names);
        }
    }
}

// A grouped row holds any count the per-camera view holds, up to what a
// file reads; beyond that grouping starts another row of the same set-up,
// so that every list it makes reads back.
TEST(CardwiseCameraListTest, GroupsHoldWhatAFileReadsAndSplitBeyondIt) {
    const auto readBack = [](const std::vector<CardwiseEntry>& rows) {
        for (const auto& row : rows) EXPECT_EQ(CardwiseEntry::fromJson(row.toJson()), row);
    };
    struct Case {
        std::vector<std::int64_t> quantities;
        std::vector<std::int64_t> groups;
    };
    const std::int64_t max = cardwiseMaxCamerasPerRow;
    // Only the newest group of a set-up takes more cameras. In the last case the 2 does not go
    // back to the first group, although 1 + 2 would fit, and it opens a third because the second
    // is full. The 60'000 case relies on the limit being at least 60'001 and below 120'000.
    const Case cases[] = {
        {{99, 1}, {100}},
        {{max - 1, 1}, {max}},
        {{max, 1}, {max, 1}},
        {{60'000, 60'000, 1}, {60'000, 60'001}},
        {{1, max, 2}, {1, max, 2}},
    };
    for (const auto& c : cases) {
        std::vector<CardwiseEntry> rows;
        for (const auto quantity : c.quantities) {
            rows.push_back(camerasRow({}, quantity));
            rows.back().id = Uuid::random();
        }
        const auto grouped = CardwiseCameraList::grouped(rows);
        std::vector<std::int64_t> groups;
        for (const auto& row : grouped) groups.push_back(row.quantity);
        EXPECT_EQ(groups, c.groups) << ::testing::PrintToString(c.quantities);
        readBack(grouped);
    }
    // One more camera than a row holds, each a row of its own as the
    // per-camera view has them: two rows, the second with the id of the
    // camera that did not fit.
    std::vector<CardwiseEntry> perCamera(static_cast<std::size_t>(max + 1), camerasRow({}, 1));
    // The other rows are copies of a single row and share its id, so a separate id is needed to
    // recognise the last camera in the second group.
    perCamera.back().id = Uuid::random();
    const auto grouped = CardwiseCameraList::grouped(perCamera);
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0].quantity, max);
    EXPECT_EQ(grouped[1].quantity, 1);
    EXPECT_EQ(grouped[1].id, perCamera.back().id);
    readBack(grouped);

    // The reader's limit is inclusive and matches the one grouping splits at: the maximum reads
    // and one more fails.
    EXPECT_EQ(CardwiseEntry::fromJson(Json{{"rate", Json::object()}, {"quantity", max}}).quantity, max);
    EXPECT_NE(failureOf([&] { CardwiseEntry::fromJson(Json{{"rate", Json::object()}, {"quantity", max + 1}}); }),
              "");
}

TEST(CardwiseCameraListTest, GroupingThenExpandingKeepsTheCameras) {
    std::vector<CardwiseEntry> perCamera{camerasRow({"A"}, 1, {"Ann"}), camerasRow({"B"}, 1), camerasRow({"C"}, 1)};
    // The frame rate puts B in a group of its own, so the list comes back in the order A, C, B.
    perCamera[1].fpsOverride = 50;
    const auto again = CardwiseCameraList::expanded(CardwiseCameraList::grouped(perCamera));
    ASSERT_EQ(again.size(), 3u);
    std::vector<CardwiseEntry::Camera> before, after;
    for (const auto& r : perCamera) for (const auto& c : r.cameras()) before.push_back(c);
    for (const auto& r : again) for (const auto& c : r.cameras()) after.push_back(c);
    // Both lists are sorted by letter because the round trip may reorder cameras. Only the pairs
    // of letter and name have to match.
    std::sort(before.begin(), before.end(), [](auto& x, auto& y) { return x.label < y.label; });
    std::sort(after.begin(), after.end(), [](auto& x, auto& y) { return x.label < y.label; });
    EXPECT_EQ(before, after);
    // Grouping puts C beside A; expanding gives C a new id.
    EXPECT_EQ(again[0].id, perCamera[0].id);
    EXPECT_EQ(again[1].labels, Texts{"C"});
    EXPECT_NE(again[1].id, perCamera[2].id);
    // B was the first camera of its own group, so it keeps its id, unlike C, which was merged into
    // A's row.
    EXPECT_EQ(again[2].id, perCamera[1].id);
}

} // namespace
} // namespace reelkit
