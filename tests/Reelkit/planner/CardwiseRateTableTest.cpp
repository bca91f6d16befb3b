/*
 * Builds small JSON documents, turns them into a CardwiseRateTable and checks both the reading and
 * the lookups. The reading tests start from one complete document, damage a single value at a time
 * and compare the error text, or the verdict of an outside schema validator, with what the reader
 * does. The lookup tests write just the rows they need, so an expected result follows from row
 * order, frame rate and key alone. A table is built from the document as it stands at that moment,
 * so a test that changes its document has to build a new table before asking again. Nothing is
 * shared between tests except the document builders at the top.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CardwiseTestData.h"
#include "cameras/CameraDatabase.h"
#include "planner/core/CardwiseRateTable.h"
#include "platform/ChildProcess.h"
#include "platform/JsonRecord.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <filesystem>

namespace reelkit {
namespace {

using namespace cardwise_test;

// One formula row, from which the table works out rates instead of listing them. At 24 fps it
// gives 8192 x 4320 x 16 / 8 x 24 / 1,000,000 = 1698.69312 Mbit/s, the number the lookup tests
// expect. It leaves out imager_mode_id and max_fps_by_ratio; tests that need those add them to
// their copy.
Json formulaRow() {
    return Json{{"camera_id", "red"},   {"camera_name", "Test RED"}, {"raster", "8K"},
                {"width", 8192},        {"height", 4320},            {"factor", 16},
                {"ratios", {8}},        {"max_fps", 60},             {"confidence", "verified"}};
}

// A document holding one row of every kind, every optional key filled in.
Json fullDocument() {
    // refusedDocuments() addresses the first row of these lists by index 0, so each list it
    // damages must keep at least one row here. The ids also hang together: camera cam, codec X,
    // medium M and card c1 recur, which lets the lookups of a later test find a card, a slot
    // layout and a capacity rule for the same key.
    auto document = emptyDocument();
    document["rates"].push_back(rateRow("cam", "m", "R", "X", "HQ", 24, 1000));
    document["formula_formats"] = Json::array({formulaRow()});
    document["cards"].push_back(cardRow("c1", "M", 512, 480, 1200, Json::array({"cam"})));
    document["media_rules"] = Json::array({Json{{"camera_id", "cam"}, {"codecs", {"X"}}, {"media", {"M"}},
                                                {"rasters", {"R"}}, {"imager_modes", {"m"}},
                                                {"max_fps", 60}, {"max_mbps", 3000}}});
    document["card_slots"] = Json::array({Json{{"camera_id", "cam"}, {"slots", {{"M"}, {"M"}}},
                                               {"no_relay", {Json{{"codec", "X"}, {"qualities", {"HQ"}}}}},
                                               {"no_double_slot", {Json{{"codec", "X"}}}}}});
    document["capacity_rules"] = Json::array(
        {Json{{"camera_id", "cam"}, {"codecs", {"X"}}, {"media", {"M"}}, {"fraction", 0.9}, {"label", "test"}}});
    document["camera_order"] = Json::array({"cam"});
    return document;
}

// Gives the reader's message, or an empty string when the document reads. JsonRecordError is the
// one type caught; an unrelated exception leaves the function and fails the calling test instead
// of passing for a refusal.
std::string failureOf(const Json& document) {
    try {
        tableFrom(document);
    } catch (const JsonRecordError& error) {
        return error.what();
    }
    return "";
}

// One change to the full document and the message it must cause. Because a null value stands for
// removal, this table cannot express a key that is present but null; the schema comparison sets
// such nulls by hand.
struct Mutation {
    std::vector<std::string> path;  // object keys and array indexes (as digits)
    Json value;                      // null: remove the key
    const char* where;               // expected start of the reader's message
};

// Documents that differ from fullDocument() in one value the reader must refuse.
std::vector<std::pair<Json, std::string>> refusedDocuments() {
    // Each expected text is the start of the message, so it can stop early where the rest of the
    // wording does not matter. A fault at the top level has no prefix, one in a row begins with
    // the list and index, as in rates[0], and one inside a nested list carries the whole path, as
    // in card_slots[0].no_relay[0].
    const Mutation cases[] = {
        {{"built"}, Json(), "missing member \"built\""},
        {{"built"}, 5, "member \"built\" is not a string"},
        {{"rates"}, Json(), "missing member \"rates\""},
        {{"rates"}, Json::object(), "member \"rates\" is not an array"},
        {{"cards"}, Json(), "missing member \"cards\""},
        {{"rates", "0", "camera_id"}, Json(), "rates[0]: missing member \"camera_id\""},
        {{"rates", "0", "camera_name"}, 1, "rates[0]: member \"camera_name\""},
        {{"rates", "0", "raster"}, Json(), "rates[0]: missing member \"raster\""},
        {{"rates", "0", "width"}, 5.5, "rates[0]: member \"width\" is not an integer"},
        {{"rates", "0", "height"}, "2160", "rates[0]: member \"height\""},
        {{"rates", "0", "codec"}, Json(), "rates[0]: missing member \"codec\""},
        {{"rates", "0", "quality"}, true, "rates[0]: member \"quality\""},
        {{"rates", "0", "variant"}, Json(), "rates[0]: missing member \"variant\""},
        {{"rates", "0", "fps"}, "24", "rates[0]: member \"fps\" is not a number"},
        {{"rates", "0", "mbps"}, Json(), "rates[0]: missing member \"mbps\""},
        {{"rates", "0", "confidence"}, "guessed", "rates[0]: member \"confidence\""},
        {{"rates", "0", "imager_mode_id"}, 3, "rates[0]: member \"imager_mode_id\""},
        {{"rates", "0", "card_minutes"}, Json::array({80}), "rates[0]: member \"card_minutes\""},
        {{"rates", "0", "card_minutes"}, Json{{"c1", "80"}}, "rates[0]: member \"card_minutes\""},
        {{"rates", "0", "card_minutes"}, Json{{"c1", 0}}, "rates[0]: member \"card_minutes\""},
        {{"formula_formats", "0", "factor"}, Json(), "formula_formats[0]: missing member \"factor\""},
        {{"formula_formats", "0", "ratios"}, Json::array({8, 3.5}), "formula_formats[0].ratios[1]"},
        {{"formula_formats", "0", "max_fps"}, Json(), "formula_formats[0]: missing member \"max_fps\""},
        {{"formula_formats", "0", "max_fps_by_ratio"}, Json::array(), "formula_formats[0]: member \"max_fps_by_ratio\""},
        {{"cards", "0", "card_id"}, Json(), "cards[0]: missing member \"card_id\""},
        {{"cards", "0", "label_gb"}, "512", "cards[0]: member \"label_gb\""},
        {{"cards", "0", "usable_gb"}, "480", "cards[0]: member \"usable_gb\""},
        {{"cards", "0", "cameras"}, Json::array({1}), "cards[0]: member \"cameras\""},
        {{"media_rules", "0", "codecs"}, Json(), "media_rules[0]: missing member \"codecs\""},
        {{"media_rules", "0", "rasters"}, "R", "media_rules[0]: member \"rasters\""},
        {{"media_rules", "0", "max_fps"}, "60", "media_rules[0]: member \"max_fps\""},
        {{"card_slots", "0", "slots"}, Json::array({"M"}), "card_slots[0].slots[0]"},
        {{"card_slots", "0", "no_relay", "0", "codec"}, Json(), "card_slots[0].no_relay[0]: missing member \"codec\""},
        {{"capacity_rules", "0", "fraction"}, Json(), "capacity_rules[0]: missing member \"fraction\""},
        {{"capacity_rules", "0", "label"}, 2, "capacity_rules[0]: member \"label\""},
        {{"camera_order"}, Json::array({"cam", 2}), "camera_order: member \"camera_order\""},
    };
    std::vector<std::pair<Json, std::string>> documents;
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the changes from adding up, so a message can come from
        // this one change alone.
        auto document = fullDocument();
        Json* parent = &document;
        // The walk stops one step short, leaving parent at the object that holds the last key. For
        // rates, 0, width it ends at the first rate row, and width is then set to 5.5. The last
        // step is used as an object key, so a path must not end in an array index; a bad array
        // element is made by replacing the whole array.
        for (std::size_t i = 0; i + 1 < c.path.size(); ++i) {
            const auto& step = c.path[i];
            // A step that starts with a digit is turned into a number, since an array is indexed
            // by number and an object by string. The cast is needed because std::isdigit is
            // undefined for negative char values.
            parent = std::isdigit(static_cast<unsigned char>(step[0])) ? &(*parent)[std::stoul(step)] : &(*parent)[step];
        }
        // Erasing and assigning are separate cases, as a missing key and a mistyped one give
        // different messages. Assigning also adds a key the row did not have, which is how
        // max_fps_by_ratio gets into the formula row.
        if (c.value.is_null()) parent->erase(c.path.back());
        else (*parent)[c.path.back()] = c.value;
        documents.emplace_back(std::move(document), c.where);
    }
    return documents;
}

TEST(CardwiseRateTableReadTest, EveryRequiredKeyMissingOrMistypedFailsNamingIt) {
    // The undamaged document has to read first. Otherwise a fault in the base document could be
    // behind the refusals checked below.
    ASSERT_EQ(failureOf(fullDocument()), "");
    for (const auto& [document, where] : refusedDocuments()) {
        const auto message = failureOf(document);
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test. A message that merely contains the text further on does not pass.
        EXPECT_EQ(message.rfind(where, 0), 0u) << where << " / got: " << message;
    }
}

// The reader and an independent JSON Schema validator (python3-jsonschema)
// over a schema written from the document format must accept and refuse the
// same documents.
TEST(CardwiseRateTableReadTest, AgreesWithTheJsonSchema) {
    const std::filesystem::path python = "/usr/bin/python3";
    // The path is checked before the child is started, and the child only tries the import, so a
    // machine without Python and one without the module both end in a skip instead of a failure.
    if (!std::filesystem::exists(python) || !runChild({python, {"-c", "import jsonschema"}}).exit.succeeded())
        GTEST_SKIP() << "python3-jsonschema is not installed";

    std::vector<Json> documents;
    documents.push_back(fullDocument());
    documents.push_back(emptyDocument());
    // Optional members present but null, which the Mutation table cannot produce. No verdict is
    // written down for any document in this test; the reader and the validator just have to give
    // the same one.
    auto nulls = fullDocument();
    for (const char* key : {"formula_formats", "media_rules", "card_slots", "capacity_rules", "camera_order"})
        nulls[key] = nullptr;
    nulls["rates"][0]["imager_mode_id"] = nullptr;
    nulls["rates"][0]["caveat"] = nullptr;
    nulls["rates"][0]["card_minutes"] = nullptr;
    nulls["cards"][0]["usable_gb"] = nullptr;
    documents.push_back(nulls);
    // Oddities at the edge of the format: a whole number written as a float, ratio keys that are
    // not integers, an unknown top-level key, an extra id beside card_id, and minutes for a card
    // that is not in the table.
    auto lenient = fullDocument();
    lenient["rates"][0]["width"] = 4096.0;
    lenient["formula_formats"][0]["max_fps_by_ratio"] = Json{{"5", 48}, {"x", 60}, {"", 30}};
    lenient["unknown"] = Json::array({1, "two"});
    lenient["cards"][0]["id"] = 7;
    lenient["rates"][0]["card_minutes"] = Json{{"c1", 80}, {"a card the table lacks", 12.5}};
    documents.push_back(lenient);
    for (auto& [document, where] : refusedDocuments()) documents.push_back(std::move(document));
    // Documents wrong as a whole: an unsupported schema number, and an array where an object is
    // expected.
    documents.push_back(Json{{"schema", 2}});
    documents.push_back(Json::array());
    auto farFrameRate = fullDocument();
    // A valid JSON number whose match key, the rate in hundredths, does not fit in 64 bits. The
    // schema therefore needs a bound of its own to agree with the reader.
    farFrameRate["rates"][0]["fps"] = 1e300;
    documents.push_back(farFrameRate);
    auto wideInteger = fullDocument();
    // This is a whole number, but above the 64-bit signed limit of about 9.22e18, so being
    // integral is not enough.
    wideInteger["rates"][0]["width"] = 1e20;
    documents.push_back(wideInteger);
    auto badRatioValue = fullDocument();
    // The key x is not a ratio, yet its value still has to be a number.
    badRatioValue["formula_formats"][0]["max_fps_by_ratio"] = Json{{"x", "fast"}};
    documents.push_back(badRatioValue);

    test::TempDir dir;
    ChildSpec spec;
    spec.executable = python;
    // A single validator run takes every document: an -i pair is added per file in the loop, and
    // the schema path is added last as the positional argument. Starting Python once per document
    // would be much slower.
    spec.arguments = {"-m", "jsonschema", "--output", "pretty"};
    std::vector<bool> ours;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const auto name = fmt::format("doc{}.json", i);
        dir.write(name, documents[i].dump());
        spec.arguments.push_back("-i");
        spec.arguments.push_back((dir / name).string());
        bool read = true;
        try {
            tableFrom(documents[i]);
        } catch (const std::exception&) {
            read = false;
        }
        ours.push_back(read);
    }
    spec.arguments.push_back((std::filesystem::path(PLANNER_FIXTURES_DIR) / "cardwise-rates.schema.json").string());
    // The exit status is left alone, because one invalid document is enough to make the whole run
    // report failure. The verdict for each document is read from the text instead.
    const auto run = runChild(spec);
    // Successes are written to standard output, failures to standard error.
    const auto report = run.standardOutput + run.standardError;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const auto name = (dir / fmt::format("doc{}.json", i)).string();
        // The validator heads its result for each file with a line that holds a tag and the file
        // name in brackets. The SUCCESS tag means valid; the same name under another tag means
        // invalid. Matching the brackets as well ties the search to the complete path.
        const bool valid = report.find("===[SUCCESS]===(" + name + ")===") != std::string::npos;
        const bool invalid = report.find("===(" + name + ")===") != std::string::npos && !valid;
        // If the name does not turn up at all, the validator gave no verdict, for example because
        // it stopped early. That must end the test, as it would otherwise be counted as a refusal
        // and could agree with the reader by accident.
        ASSERT_TRUE(valid || invalid) << name << "\n" << report;
        EXPECT_EQ(ours[i], valid) << documents[i].dump();
    }
}

TEST(CardwiseRateTableReadTest, TheSchemaIsCheckedFirst) {
    // The document also lacks built, rates and cards. Getting the schema error and not a missing
    // member shows that the version is looked at before the rest, so a document of another version
    // is reported as such.
    Json document{{"schema", 2}};
    try {
        tableFrom(document);
        FAIL() << "schema 2 was read";
    } catch (const CardwiseRateTable::LoadError& error) {
        EXPECT_EQ(error, CardwiseRateTable::LoadError::unsupportedSchema(2));
        EXPECT_STREQ(error.what(), "unsupportedSchema(2)");
    }
    // A schema that is fractional or absent is a malformed document, not an unsupported version,
    // and so raises the other error type.
    EXPECT_THROW(tableFrom(Json{{"schema", 1.5}}), JsonRecordError);
    EXPECT_THROW(tableFrom(Json{{"built", "x"}}), JsonRecordError);
    EXPECT_FALSE(CardwiseRateTable::LoadError::unsupportedSchema(2) == CardwiseRateTable::LoadError::unsupportedSchema(3));
    EXPECT_STREQ(CardwiseRateTable::LoadError::missingResource().what(), "missingResource");
    // Text that is not complete JSON arrives as the same JsonRecordError, so a caller of read()
    // need not handle a parser exception of its own.
    EXPECT_THROW(CardwiseRateTable::read("{\"schema\": 1,"), JsonRecordError);
    EXPECT_EQ(CardwiseRateTable::read(emptyDocument().dump())->built(), "test data");
}

TEST(CardwiseRateTableReadTest, TheTextReadsToTheTableOfItsParsedDocument) {
    auto document = fullDocument();
    // Adds rows at 25 and 50 fps beside the one at 24, with rates in proportion: 1000 x 25 / 24 is
    // about 1041.67 and 1000 x 50 / 24 about 2083.33. Both carry the same note, so a caveat shared
    // by several rows must come back on each of them.
    for (const double fps : {25.0, 50.0}) {
        auto noted = rateRow("cam", "m", "R", "X", "HQ", fps, 1000 * fps / 24);
        noted["caveat"] = "one note for two rows";
        document["rates"].push_back(noted);
    }
    const auto parsed = tableFrom(document);
    const auto read = CardwiseRateTable::read(document.dump());
    EXPECT_EQ(read->built(), parsed->built());
    EXPECT_EQ(read->rates(), parsed->rates());
    EXPECT_EQ(read->formulaRateCount(), parsed->formulaRateCount());
    EXPECT_EQ(read->formulaFormats(), parsed->formulaFormats());
    EXPECT_EQ(read->cards(), parsed->cards());
    EXPECT_EQ(read->mediaRules(), parsed->mediaRules());
    EXPECT_EQ(read->cardSlots(), parsed->cardSlots());
    EXPECT_EQ(read->capacityRules(), parsed->capacityRules());
    EXPECT_EQ(read->cameraOrder(), parsed->cameraOrder());

    // Every lookup answers from the table's own rows.
    const CardwiseRateKey key{"cam", "m", "R", "X", "HQ"};
    // Without a mode the row is found through camera, raster, codec and quality. Only mode m has
    // such rows here, so both keys must lead to the same row.
    const CardwiseRateKey anyMode{"cam", std::nullopt, "R", "X", "HQ"};
    for (const double fps : {24.0, 25.0, 50.0}) {
        const CardwiseRate* rate = read->rate(key, fps);
        ASSERT_NE(rate, nullptr) << fps;
        // The two bounds check that the pointer lies inside the row storage of this very table. A
        // pointer into a temporary or into the other table could hold equal values and still
        // dangle later, which comparing contents would not show.
        EXPECT_GE(rate, read->rates().data()) << fps;
        EXPECT_LT(rate, read->rates().data() + read->rates().size()) << fps;
        EXPECT_EQ(*rate, *parsed->rate(key, fps)) << fps;
        EXPECT_EQ(read->rate(anyMode, fps), rate) << fps;
    }
    EXPECT_EQ(read->rate(key, 50)->caveat, "one note for two rows");
    EXPECT_EQ(read->frameRates(key), (std::vector<double>{24, 25, 50}));
    const CardwiseCard* card = read->card("c1");
    // Cards, slot layouts and capacity rules are compared by address for the same reason as the
    // rates: the results point into the table, so they are valid only as long as it lives.
    EXPECT_EQ(card, &read->cards().front());
    EXPECT_EQ(read->compatibleCards("cam"), (std::vector<const CardwiseCard*>{card}));
    EXPECT_EQ(read->cardSlots("cam"), &read->cardSlots().front());
    EXPECT_EQ(read->capacityRule(*card, key), &read->capacityRules().front());
    EXPECT_EQ(read->defaultCard(key, 24), card);
    EXPECT_EQ(read->catalog("cam").formats(), parsed->catalog("cam").formats());
    EXPECT_EQ(read->cameras(), parsed->cameras());
}

TEST(CardwiseRateTableReadTest, OptionalListsDefaultAndAbsentDiffersFromEmpty) {
    auto minimal = tableFrom(emptyDocument());
    EXPECT_TRUE(minimal->formulaFormats().empty());
    EXPECT_TRUE(minimal->mediaRules().empty());
    EXPECT_TRUE(minimal->cardSlots().empty());
    EXPECT_TRUE(minimal->capacityRules().empty());
    EXPECT_TRUE(minimal->cameraOrder().empty());
    EXPECT_EQ(minimal->schema(), 1);

    auto document = emptyDocument();
    // The first rule leaves out rasters and imager_modes; the second has an empty raster list and
    // a null mode list. Absent and null both read as no value, meaning no restriction, while an
    // empty list stays a list with nothing in it. Merging the two would change which recordings a
    // rule covers.
    document["media_rules"] = Json::array({Json{{"camera_id", "c"}, {"codecs", {"X"}}, {"media", {"M"}}},
                                           Json{{"camera_id", "c"}, {"codecs", {"X"}}, {"media", {"M"}},
                                                {"rasters", Json::array()}, {"imager_modes", nullptr}}});
    document["card_slots"] = Json::array({Json{{"camera_id", "c"}, {"slots", {{"M"}}}}});
    auto table = tableFrom(document);
    EXPECT_FALSE(table->mediaRules()[0].rasters);
    EXPECT_FALSE(table->mediaRules()[0].imagerModeIDs);
    ASSERT_TRUE(table->mediaRules()[1].rasters);
    EXPECT_TRUE(table->mediaRules()[1].rasters->empty());
    EXPECT_FALSE(table->mediaRules()[1].imagerModeIDs);
    EXPECT_TRUE(table->cardSlots()[0].noRelay.empty());
    EXPECT_TRUE(table->cardSlots()[0].noDoubleSlot.empty());
}

TEST(CardwiseRateTableReadTest, IntegersComeOnlyFromWholeNumbers) {
    auto document = emptyDocument();
    auto row = rateRow("c", "", "R", "X", "HQ", 24, 100);
    row["width"] = 4096.0;
    document["rates"].push_back(row);
    EXPECT_EQ(tableFrom(document)->rates()[0].width, 4096);
    // A fraction is refused and not cut down to 4096, so a wrong width cannot slip in by rounding.
    document["rates"][0]["width"] = 4096.5;
    EXPECT_THROW(tableFrom(document), JsonRecordError);
}

TEST(CardwiseRateTableReadTest, RatioKeysReadAsDecimalIntegers) {
    auto document = emptyDocument();
    auto format = formulaRow();
    // Only an optional minus sign followed by digits counts as a ratio, and it must fit in 64
    // bits. A plus sign, a leading blank, letters, an empty key and the twenty-digit number are
    // dropped without an error. Of the eight entries, 5 and -7 remain; had +5 been accepted, it
    // would have competed with 5 for the same place.
    format["max_fps_by_ratio"] = Json{{"5", 48}, {"+5", 50}, {"x", 60}, {"", 30}, {"+-5", 31},
                                      {" 6", 32}, {"99999999999999999999", 33}, {"-7", 34}};
    document["formula_formats"] = Json::array({format});
    const auto table = tableFrom(document);
    EXPECT_EQ(table->formulaFormats()[0].maxFPSByRatio, (std::map<std::int64_t, double>{{5, 48}, {-7, 34}}));

    // A value that is not a number is refused even under a dropped key.
    format["max_fps_by_ratio"] = Json{{"x", "fast"}};
    document["formula_formats"] = Json::array({format});
    EXPECT_THROW(tableFrom(document), JsonRecordError);
}

TEST(CardwiseRateTableReadTest, ACardNamedWithIdInsteadOfCardIdIsUnreadable) {
    auto document = emptyDocument();
    auto card = cardRow("c1", "M", 512, Json(), Json(), Json::array());
    // A bare id is not taken as another spelling of card_id, so this row counts as one without its
    // required key.
    card.erase("card_id");
    card["id"] = "c1";
    document["cards"].push_back(card);
    EXPECT_THROW(tableFrom(document), JsonRecordError);
}

TEST(CardwiseRateTableReadTest, NumbersBeyondSixtyFourBitsAreRefusedNamingTheRow) {
    auto document = emptyDocument();
    document["rates"].push_back(rateRow("c", "", "R", "X", "HQ", 24, 100));
    // Rates are matched by a 64-bit key in hundredths, which 1e300 overflows. The good row before
    // it makes the message prove that the index is that of the offending row.
    document["rates"].push_back(rateRow("c", "", "R", "X", "HQ", 1e300, 100));
    EXPECT_EQ(failureOf(document).rfind("rates[1]: member \"fps\"", 0), 0u) << failureOf(document);

    document = emptyDocument();
    auto format = formulaRow();
    // The width fits in 64 bits by itself, but multiplied by a height of 2 it no longer does. The
    // reader has to refuse the product before any rate is worked out from it.
    format["width"] = std::numeric_limits<std::int64_t>::max();
    format["height"] = 2;
    document["formula_formats"] = Json::array({formulaRow(), format});
    EXPECT_EQ(failureOf(document).rfind("formula_formats[1]: width", 0), 0u) << failureOf(document);
}

TEST(CardwiseRateTableReadTest, SlotSummaries) {
    // Slots with equal media lists are counted together even when they are not neighbours, and
    // groups appear in the order first met: X, Y, X gives two X slots and one Y slot. Counts are
    // words up to four and digits at five, a slot taking several media joins them with a slash,
    // and no slots give an empty text.
    const struct {
        std::vector<std::vector<std::string>> mediaBySlot;
        const char* summary;
    } cases[] = {
        {{{"X"}, {"X"}}, "two X slots"},
        {{{"X"}, {"Y", "Z"}}, "one X slot and one Y / Z slot"},
        {{}, ""},
        {{{"X"}, {"Y"}, {"X"}}, "two X slots and one Y slot"},
        {{{"X"}, {"X"}, {"X"}, {"X"}, {"X"}}, "5 X slots"},
        {{{"X"}, {"X"}, {"X"}, {"X"}}, "four X slots"},
    };
    for (const auto& c : cases) {
        CardwiseCardSlots layout;
        layout.mediaBySlot = c.mediaBySlot;
        EXPECT_EQ(layout.summary(), c.summary);
    }
}

TEST(CardwiseRateKeyTest, ReadsLenientlyAndWritesWithoutAnAbsentMode) {
    // Missing text members read as empty strings and a missing or null mode as no mode. A member
    // of the wrong type is still refused.
    const auto empty = CardwiseRateKey::fromJson(Json::object());
    EXPECT_EQ(empty, CardwiseRateKey{});
    // Comparing the text fixes the order of the members as well as their names, and shows that a
    // missing mode is left out, not written as null.
    EXPECT_EQ(empty.toJson().dump(), R"({"camera_id":"","raster":"","codec":"","quality":""})");
    EXPECT_EQ(CardwiseRateKey::fromJson(Json{{"imager_mode_id", nullptr}}), empty);
    EXPECT_THROW(CardwiseRateKey::fromJson(Json{{"codec", 5}}), JsonRecordError);
    // Keys saved with ProRes spelt as family and flavour read as the flavour.
    const auto saved = [](const char* codec, const char* quality) {
        return CardwiseRateKey::fromJson(Json{{"camera_id", "arri-alexa-35"}, {"codec", codec}, {"quality", quality}});
    };
    // The flavour moves from quality into codec, and quality becomes Default: Apple ProRes with
    // 422 HQ turns into ProRes 422 HQ with Default. An unknown flavour such as Odd leaves the
    // codec as it was, and a key already in the new form passes through unchanged.
    EXPECT_EQ(saved("Apple ProRes", "422 HQ").codec, "ProRes 422 HQ");
    EXPECT_EQ(saved("Apple ProRes", "422 HQ").quality, "Default");
    EXPECT_EQ(saved("Apple ProRes", "4444 XQ").codec, "ProRes 4444 XQ");
    EXPECT_EQ(saved("Apple ProRes", "Odd").codec, "Apple ProRes");
    EXPECT_EQ(saved("ProRes 422", "Default").codec, "ProRes 422");

    const CardwiseRateKey full{"cam", "m", "R", "X", "HQ"};
    EXPECT_EQ(full.toJson().dump(),
              R"({"camera_id":"cam","imager_mode_id":"m","raster":"R","codec":"X","quality":"HQ"})");
    EXPECT_EQ(CardwiseRateKey::fromJson(full.toJson()), full);
    // Equal keys must hash alike, or a key that has been saved and read back would not be found in
    // a hashed container.
    EXPECT_EQ(std::hash<CardwiseRateKey>{}(CardwiseRateKey::fromJson(full.toJson())), std::hash<CardwiseRateKey>{}(full));
    EXPECT_NE(full, (CardwiseRateKey{"cam", "M", "R", "X", "HQ"}));
}

// Lookups -------------------------------------------------------------------

TEST(CardwiseRateTableLookupTest, FrameRatesMatchByTheirKey) {
    // The key is the rate times 100, rounded to the nearest integer with halves going away from
    // zero. So 23.976 gives 2397.6 and then 2398, the same as 23.98, while 0.005 gives 1 and
    // -0.005 gives -1. NaN, infinity and 9.3e16, whose hundredfold passes the 64-bit limit of
    // about 9.22e18, have no key.
    EXPECT_EQ(CardwiseFrameRate::key(23.976), 2398);
    EXPECT_EQ(CardwiseFrameRate::key(23.98), 2398);
    EXPECT_EQ(CardwiseFrameRate::key(29.97), 2997);
    EXPECT_EQ(CardwiseFrameRate::key(24), 2400);
    EXPECT_EQ(CardwiseFrameRate::key(0.005), 1);
    EXPECT_EQ(CardwiseFrameRate::key(-0.005), -1);
    EXPECT_FALSE(CardwiseFrameRate::key(NAN));
    EXPECT_FALSE(CardwiseFrameRate::key(INFINITY));
    EXPECT_FALSE(CardwiseFrameRate::key(9.3e16));

    auto document = emptyDocument();
    document["rates"].push_back(rateRow("c", "m", "R", "X", "HQ", 23.976, 100));
    auto table = tableFrom(document);
    const CardwiseRateKey key{"c", "m", "R", "X", "HQ"};
    EXPECT_NE(table->rate(key, 23.98), nullptr);
    // 23.97 has the key 2397, one below the row's 2398, so it does not match. A rate without a key
    // matches no row and returns null instead of failing.
    EXPECT_EQ(table->rate(key, 23.97), nullptr);
    EXPECT_EQ(table->rate(key, NAN), nullptr);
    EXPECT_EQ(table->rate(key, 1e300), nullptr);
}

TEST(CardwiseRateTableLookupTest, KeysWithAndWithoutModeFindTheirOwnRows) {
    auto document = emptyDocument();
    document["rates"].push_back(rateRow("c", "", "HD", "X", "HQ", 24, 100));
    document["rates"].push_back(rateRow("c", "m", "4K", "X", "HQ", 24, 400));
    auto table = tableFrom(document);
    // A key that names a mode does not fall back to a row without one, even when camera, raster,
    // codec and quality all agree.
    EXPECT_EQ(table->rate({"c", "m", "HD", "X", "HQ"}, 24), nullptr);
    EXPECT_EQ(table->rate({"c", {}, "HD", "X", "HQ"}, 24)->mbps, 100);
    // A key without a mode reaches rows of any mode through the raster.
    EXPECT_EQ(table->rate({"c", {}, "4K", "X", "HQ"}, 24)->mbps, 400);
    EXPECT_EQ(table->rate({"c", "m", "4K", "X", "HQ"}, 24)->mbps, 400);
}

TEST(CardwiseRateTableLookupTest, TheFirstRowWinsAndDerivedRowsComeFirst) {
    auto document = emptyDocument();
    document["rates"].push_back(rateRow("c", "m", "R", "X", "HQ", 24, 100));
    // 24.001 x 100 rounds to 2400, the key of the row before it, so this row is hidden: lookups
    // give 100, and the rate list shows 24 once.
    document["rates"].push_back(rateRow("c", "m", "R", "X", "HQ", 24.001, 200));
    // A listed row with the same camera, mode, raster, codec, quality and rate as one the formula
    // below produces. Its rate of 1 makes the winner visible: the lookup must give 1698.69312,
    // since derived rows are placed ahead of the listed ones.
    document["rates"].push_back(rateRow("red", "ff", "8K", "REDCODE RAW", "8:1", 24, 1));
    auto format = formulaRow();
    format["imager_mode_id"] = "ff";
    document["formula_formats"] = Json::array({format});
    auto table = tableFrom(document);
    EXPECT_EQ(table->rate({"c", "m", "R", "X", "HQ"}, 24)->mbps, 100);
    EXPECT_EQ(table->frameRates({"c", "m", "R", "X", "HQ"}), std::vector<double>{24});
    const auto* red = table->rate({"red", "ff", "8K", "REDCODE RAW", "8:1"}, 24);
    ASSERT_NE(red, nullptr);
    EXPECT_DOUBLE_EQ(red->mbps, 1698.69312);
    EXPECT_EQ(table->rates().front().cameraID, "red");
}

TEST(CardwiseRateTableLookupTest, RasterLookupsOnlyWhereTheModesAgree) {
    auto document = emptyDocument();
    document["rates"].push_back(rateRow("c", "m1", "R", "X", "HQ", 24, 1200));
    document["rates"].push_back(rateRow("c", "m2", "R", "X", "HQ", 24, 1250));
    document["rates"].push_back(rateRow("c", "m1", "R", "X", "HQ", 25, 1200));
    document["rates"].push_back(rateRow("c", "m2", "R", "X", "HQ", 25, 1200));
    auto table = tableFrom(document);
    const CardwiseRateKey noMode{"c", {}, "R", "X", "HQ"};
    // At 24 fps the two modes disagree, 1200 against 1250, and a key without a mode cannot choose,
    // so there is no answer. At 25 fps both say 1200 and the first row stands for them. The rate
    // list still contains 24, so a caller must expect null even for a listed frame rate.
    EXPECT_EQ(table->rate(noMode, 24), nullptr);
    EXPECT_EQ(table->frameRates(noMode), (std::vector<double>{24, 25}));
    const auto* agreed = table->rate(noMode, 25);
    ASSERT_NE(agreed, nullptr);
    EXPECT_EQ(agreed->imagerModeID, "m1");
}

TEST(CardwiseRateTableLookupTest, FrameRateListsKeepTheFirstOfEachKeyAscending) {
    auto document = emptyDocument();
    // The frame rate doubles as the data rate, so the result tells which row was used. 23.976 and
    // 23.98 share the key 2398 and the earlier one is kept; asking for 23.98 therefore gives
    // 23.976. The list is sorted, although 25 was added first.
    for (double fps : {25.0, 23.976, 23.98}) document["rates"].push_back(rateRow("c", "m", "R", "X", "HQ", fps, fps));
    auto table = tableFrom(document);
    const CardwiseRateKey key{"c", "m", "R", "X", "HQ"};
    EXPECT_EQ(table->frameRates(key), (std::vector<double>{23.976, 25}));
    EXPECT_EQ(table->rate(key, 23.98)->mbps, 23.976);
    EXPECT_TRUE(table->frameRates({"none", {}, "R", "X", "HQ"}).empty());
}

TEST(CardwiseRateTableLookupTest, CameraOrderAndNames) {
    auto document = emptyDocument();
    for (const char* camera : {"a", "b", "c"}) document["rates"].push_back(rateRow(camera, "", "R", "X", "HQ", 24, 1));
    document["formula_formats"] = Json::array({formulaRow()});
    // Names an unknown camera x and repeats b. Both are dropped, and the cameras not named follow
    // after b: a, c and then red, even though the derived rows of red stand first in the table.
    document["camera_order"] = Json::array({"b", "x", "b"});
    auto table = tableFrom(document);
    EXPECT_EQ(table->cameraOrder(), (std::vector<std::string>{"b", "a", "c", "red"}));
    EXPECT_EQ(table->cameraName("a"), "Test a");
    // An unknown id is returned as its own name, so there is always something to show.
    EXPECT_EQ(table->cameraName("nobody-knows"), "nobody-knows");
    EXPECT_EQ(table->cameras()[0], (CardwiseRateTable::CameraOption{"b", "Test b"}));

    // A camera of the catalogue is named as the catalogue names it.
    const auto& catalogued = tarsil::CameraDatabase::cameras().front();
    document["rates"].push_back(rateRow(catalogued.id, "", "R", "X", "HQ", 24, 1));
    EXPECT_EQ(tableFrom(document)->cameraName(catalogued.id), catalogued.displayName);
}

TEST(CardwiseRateTableLookupTest, FormulaFormatsExpandOverTheStandardFrameRates) {
    CardwiseFormulaFormat format;
    format.cameraID = "red";
    format.raster = "8K";
    format.width = 8192;
    format.height = 4320;
    format.factor = 16;
    format.ratios = {8};
    format.maxFPS = 60;
    format.caveat = "test";
    const auto rows = cardwiseFormulaRates(format);
    // Six standard rates lie within the limit of 60, in ascending order from 23.976 at index 0 and
    // 24 at index 1.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1].fps, 24);
    EXPECT_DOUBLE_EQ(rows[1].mbps, 1698.69312);
    EXPECT_EQ(rows[1].quality, "8:1");
    EXPECT_EQ(rows[1].variant, "8:1");
    EXPECT_EQ(rows[1].codec, "REDCODE RAW");
    EXPECT_EQ(rows[1].confidence, CardwiseConfidence::verified);
    EXPECT_EQ(rows[1].caveat, "test");
    EXPECT_NEAR(rows[0].mbps, 1696.994, 0.001);
    // A fractional rate is a computed value, so verified drops to derived, and the explanation is
    // added after the format's own caveat. Whole rates keep the confidence and caveat unchanged.
    EXPECT_EQ(rows[0].confidence, CardwiseConfidence::derived);
    EXPECT_EQ(rows[0].caveat, "test Worked out at the whole frame rate and scaled x1000/1001.");

    format.caveat.reset();
    format.confidence = CardwiseConfidence::gross;
    format.ratios = {3, 5};
    format.maxFPS = 25;
    // The entry for ratio 3 replaces the general limit of 25, upwards in this case, while ratio 5
    // has no entry and keeps 25. Ratio 3 gives six rows, indexes 0 to 5, ending at 59.94; ratio 5
    // gives three, indexes 6 to 8, ending at 25; together nine.
    format.maxFPSByRatio = {{3, 59.94}};
    const auto limited = cardwiseFormulaRates(format);
    ASSERT_EQ(limited.size(), 9u);
    EXPECT_EQ(limited[5].fps, 59.94);
    EXPECT_EQ(limited[8].fps, 25);
    // Gross is not turned into derived at a fractional rate, unlike verified above.
    EXPECT_EQ(limited[0].confidence, CardwiseConfidence::gross);
    EXPECT_EQ(limited[0].caveat, "Worked out at the whole frame rate and scaled x1000/1001.");
    EXPECT_FALSE(limited[1].caveat);
}

TEST(CardwiseRateTableLookupTest, CatalogAndCompletedKeys) {
    auto document = emptyDocument();
    document["rates"].push_back(rateRow("c", "m", "R", "ProRes", "LT", 24, 1));
    document["rates"].push_back(rateRow("c", "m", "R", "ARRIRAW", "Raw", 24, 1));
    document["rates"].push_back(rateRow("c", "m", "R", "ProRes", "HQ", 24, 1));
    document["rates"].push_back(rateRow("c", "", "HD", "ProRes", "LT", 24, 1));
    auto table = tableFrom(document);
    const CardwiseRecordingFormat r{"m", "R"};
    // Formats, codecs and qualities are listed once each in the order their rows first appear, not
    // alphabetically.
    EXPECT_EQ(table->formats("c"), (std::vector<CardwiseRecordingFormat>{r, {{}, "HD"}}));
    EXPECT_EQ(table->catalog("c").codecs(r), (std::vector<std::string>{"ProRes", "ARRIRAW"}));
    EXPECT_EQ(table->catalog("c").qualities(r, "ProRes"), (std::vector<std::string>{"LT", "HQ"}));
    EXPECT_TRUE(table->catalog("c").qualities(r, "none").empty());
    EXPECT_TRUE(table->catalog("none").formats().empty());

    // A codec the format does not record is replaced and not reported as an error. The replacement
    // is not simply the first in the list: ARRIRAW is chosen although ProRes comes earlier, and HQ
    // is chosen over the earlier LT. A quality that was asked for and exists is kept. Just an
    // unknown format gives no key at all.
    EXPECT_EQ(table->completedKey("c", r, std::string("MPEG"), std::nullopt),
              (CardwiseRateKey{"c", "m", "R", "ARRIRAW", "Raw"}));
    EXPECT_EQ(table->completedKey("c", r, std::string("ProRes"), std::nullopt),
              (CardwiseRateKey{"c", "m", "R", "ProRes", "HQ"}));
    EXPECT_EQ(table->completedKey("c", r, std::string("ProRes"), std::string("LT"))->quality, "LT");
    EXPECT_EQ(table->completedKey("c", {{}, "HD"}, std::nullopt, std::nullopt),
              (CardwiseRateKey{"c", {}, "HD", "ProRes", "LT"}));
    EXPECT_FALSE(table->completedKey("c", {{}, "none"}, std::nullopt, std::nullopt));
}

TEST(CardwiseRateTableLookupTest, MediaRulesNarrowTheCards) {
    auto document = emptyDocument();
    const Json cams = Json::array({"c"});
    // The id cf occurs twice, with 512 and 256 GB. Lists for a camera keep both, whereas a lookup
    // by id returns the first. The last card belongs to camera d and must not turn up for c.
    document["cards"] = Json::array({cardRow("cf", "CF", 512, 480, Json(), cams), cardRow("sd", "SD", 128, 120, Json(), cams),
                                     cardRow("ssd", "SSD", 1000, Json(), Json(), cams),
                                     cardRow("cf", "CF", 256, 240, Json(), cams),
                                     cardRow("other", "CF", 512, 480, Json(), Json::array({"d"}))});
    document["media_rules"] = Json::array(
        {Json{{"camera_id", "c"}, {"codecs", {"X"}}, {"media", {"CF", "SD"}}, {"max_fps", 50}},
         Json{{"camera_id", "c"}, {"codecs", {"X"}}, {"media", {"SSD"}}, {"rasters", {"8K"}}, {"max_mbps", 2000}},
         Json{{"camera_id", "c"}, {"codecs", {"X"}}, {"media", {"SD"}}, {"imager_modes", {"m2"}}}});
    auto table = tableFrom(document);
    auto ids = [](const std::vector<const CardwiseCard*>& cards) {
        std::vector<std::string> result;
        for (const auto* card : cards) result.push_back(card->id + "/" + card->mediaType);
        return result;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(table->compatibleCards("c")), (V{"cf/CF", "sd/SD", "ssd/SSD", "cf/CF"}));
    EXPECT_EQ(table->card("cf")->labelGB, 512);
    // No rule names codec Y, so nothing is narrowed, whatever the other values are. Once a codec
    // has rules, a card needs a medium from at least one rule that applies.
    EXPECT_EQ(ids(table->compatibleCards("c", "Y", "m", "8K", 99, 9999)), (V{"cf/CF", "sd/SD", "ssd/SSD", "cf/CF"}));
    // A value that is not known rules nothing out. With everything but the codec left open all
    // three rules apply, and together they allow CF, SD and SSD.
    EXPECT_EQ(ids(table->compatibleCards("c", "X", {}, {}, {}, {})), (V{"cf/CF", "sd/SD", "ssd/SSD", "cf/CF"}));
    // The limit of 50 fps has a small tolerance: 50.0005 still falls under the first rule, 50.002
    // does not. The other two rules fail on raster and mode, so beyond the tolerance the result is
    // empty and not the full list.
    EXPECT_EQ(ids(table->compatibleCards("c", "X", "m1", "4K", 50.0005, {})), (V{"cf/CF", "sd/SD", "cf/CF"}));
    EXPECT_EQ(ids(table->compatibleCards("c", "X", "m1", "4K", 50.002, {})), V{});
    // At 60 fps the first rule drops out; raster 8K brings in SSD and mode m2 brings in SD. At
    // 2000.01 Mbit/s the SSD rule is past its 2000 limit as well, which leaves SD. Results stay in
    // the order of the card list.
    EXPECT_EQ(ids(table->compatibleCards("c", "X", "m2", "8K", 60, 1000)), (V{"sd/SD", "ssd/SSD"}));
    EXPECT_EQ(ids(table->compatibleCards("c", "X", "m2", "8K", 60, 2000.01)), (V{"sd/SD"}));
}

TEST(CardwiseRateTableLookupTest, DefaultCardPrefersUsableCapacity) {
    auto document = emptyDocument();
    document["rates"].push_back(rateRow("c", "", "R", "X", "HQ", 24, 100));
    const Json cams = Json::array({"c"});
    document["cards"] = Json::array({cardRow("A", "M", 256, Json(), Json(), cams), cardRow("B", "M", 128, 120, Json(), cams),
                                     cardRow("C", "N", 128, 120, Json(), cams)});
    auto table = tableFrom(document);
    const CardwiseRateKey key{"c", {}, "R", "X", "HQ"};
    // A has the larger label, 256 against 128, but no usable capacity, so a card with a known one
    // goes first. B and C tie at 120, and the earlier card wins.
    EXPECT_EQ(table->defaultCard(key, 24)->id, "B");
    EXPECT_EQ(table->defaultCard(key, std::nullopt)->id, "B");

    // A capacity rule on medium N makes C the larger.
    document["capacity_rules"] = Json::array(
        {Json{{"camera_id", "c"}, {"codecs", {"X"}}, {"media", {"M"}}, {"fraction", 0.5}, {"label", "t"}}});
    EXPECT_EQ(tableFrom(document)->defaultCard(key, 24)->id, "C");
    // Without usable capacities the label decides.
    document["cards"] = Json::array({cardRow("A", "M", 256, Json(), Json(), cams), cardRow("D", "N", 256, Json(), Json(), cams)});
    document.erase("capacity_rules");
    EXPECT_EQ(tableFrom(document)->defaultCard(key, 24)->id, "A");
    EXPECT_EQ(tableFrom(document)->defaultCard({"none", {}, "R", "X", "HQ"}, 24), nullptr);
}

TEST(CardwiseRateTableLookupTest, SlotsAndModes) {
    auto document = emptyDocument();
    document["card_slots"] = Json::array(
        {Json{{"camera_id", "one"}, {"slots", {{"M"}}}},
         Json{{"camera_id", "two"}, {"slots", {{"M"}, {"M", "N"}}},
              {"no_relay", {Json{{"codec", "X"}}}},
              {"no_double_slot", {Json{{"codec", "Y"}, {"qualities", {"HQ"}}}}}}});
    auto table = tableFrom(document);
    CardwiseCard m, n;
    m.mediaType = "M";
    n.mediaType = "N";
    // Each of the two cards needs a slot of its own, so one slot cannot hold two cards even when
    // the medium fits. Two N cards fail on camera two because its first slot takes M alone. A
    // camera without a layout is not restricted.
    EXPECT_FALSE(table->slotsHold(m, m, "one"));
    EXPECT_TRUE(table->slotsHold(m, m, "free"));
    EXPECT_TRUE(table->slotsHold(m, m, "two"));
    EXPECT_TRUE(table->slotsHold(m, n, "two"));
    EXPECT_FALSE(table->slotsHold(n, n, "two"));
    EXPECT_EQ(table->cardSlots("two")->cameraID, "two");
    EXPECT_EQ(table->cardSlots("free"), nullptr);

    // Codec X is barred from relay at both HQ and LT, but may still record to two cards at once;
    // codec Y loses that for HQ alone. Single recording stays available, and a camera without a
    // layout offers relay.
    EXPECT_FALSE(table->offers(CardwiseSlotMode::relay, {"two", {}, "R", "X", "HQ"}));
    EXPECT_FALSE(table->offers(CardwiseSlotMode::relay, {"two", {}, "R", "X", "LT"}));
    EXPECT_TRUE(table->offers(CardwiseSlotMode::simultaneous, {"two", {}, "R", "X", "HQ"}));
    EXPECT_FALSE(table->offers(CardwiseSlotMode::simultaneous, {"two", {}, "R", "Y", "HQ"}));
    EXPECT_TRUE(table->offers(CardwiseSlotMode::simultaneous, {"two", {}, "R", "Y", "LT"}));
    EXPECT_TRUE(table->offers(CardwiseSlotMode::single, {"two", {}, "R", "X", "HQ"}));
    EXPECT_TRUE(table->offers(CardwiseSlotMode::relay, {"free", {}, "R", "X", "HQ"}));
}

TEST(CardwiseRateTableLookupTest, CapacityRulesMatchCameraCodecAndMedium) {
    auto document = emptyDocument();
    document["capacity_rules"] = Json::array(
        {Json{{"camera_id", "c"}, {"codecs", {"X"}}, {"media", {"M"}}, {"fraction", 0.9}, {"label", "first"}},
         Json{{"camera_id", "c"}, {"codecs", {"X", "Y"}}, {"media", {"M"}}, {"fraction", 0.8}, {"label", "second"}}});
    auto table = tableFrom(document);
    CardwiseCard m;
    m.mediaType = "M";
    // X appears in both rules and the earlier one wins; Y reaches the second. The mode, raster and
    // quality in the key match nothing in particular, which shows they play no part in the choice.
    EXPECT_EQ(table->capacityRule(m, {"c", "any", "any", "X", "any"})->label, "first");
    EXPECT_EQ(table->capacityRule(m, {"c", {}, "R", "Y", "HQ"})->label, "second");
    EXPECT_EQ(table->capacityRule(m, {"d", {}, "R", "X", "HQ"}), nullptr);
    m.mediaType = "N";
    EXPECT_EQ(table->capacityRule(m, {"c", {}, "R", "X", "HQ"}), nullptr);
}

TEST(CardwiseRateTableLookupTest, ModeNamesComeFromTheCatalogue) {
    // Mode names do not depend on the rows, so an empty table is enough.
    auto table = tableFrom(emptyDocument());
    const tarsil::CameraModel* plain = nullptr;
    const tarsil::CameraModel* oneVariant = nullptr;
    const tarsil::CameraModel* manyVariants = nullptr;
    // Picks examples by shape, not by id, so the test survives changes to the catalogue. Pointers
    // are kept after the loop, which is why the cameras are bound by reference, and the null
    // checks keep the first match of each kind.
    for (const auto& camera : tarsil::CameraDatabase::cameras()) {
        if (camera.softwareVariants.empty() && !camera.imagerModes.empty() && !plain) plain = &camera;
        if (camera.softwareVariants.size() == 1 && !camera.softwareVariants[0].imagerModes.empty() && !oneVariant)
            oneVariant = &camera;
        if (camera.softwareVariants.size() > 1 && !camera.softwareVariants[1].imagerModes.empty() && !manyVariants)
            manyVariants = &camera;
    }
    ASSERT_NE(plain, nullptr);
    const auto& mode = plain->imagerModes.front();
    EXPECT_EQ(table->modeName(plain->id, mode.id), mode.displayName);
    EXPECT_FALSE(table->modeName(plain->id, std::nullopt));
    EXPECT_FALSE(table->modeName(plain->id, std::string("no-such-mode")));
    EXPECT_FALSE(table->modeName("no-such-camera", mode.id));
    // The catalogue may hold no camera with software variants of the wanted shape, so these two
    // checks run only when one was found. A single variant adds nothing to the mode name.
    if (oneVariant) {
        const auto& m = oneVariant->softwareVariants[0].imagerModes.front();
        EXPECT_EQ(table->modeName(oneVariant->id, m.id), m.displayName);
    }
    if (manyVariants) {
        const auto& variant = manyVariants->softwareVariants[1];
        const auto& m = variant.imagerModes.front();
        // With several variants the name begins with the variant, and a mode may occur in more
        // than one. The first variant that has the id is expected, which need not be the one at
        // index 1 the mode was taken from. The search cannot fail, as that variant itself contains
        // the mode.
        const auto first = std::find_if(manyVariants->softwareVariants.begin(), manyVariants->softwareVariants.end(),
                                        [&](const auto& v) {
                                            return std::any_of(v.imagerModes.begin(), v.imagerModes.end(),
                                                               [&](const auto& x) { return x.id == m.id; });
                                        });
        // The mode's own name is taken from the camera's combined list and not from the variant,
        // since entries with the same id could be named differently.
        const auto all = manyVariants->allImagerModes();
        const auto shown = std::find_if(all.begin(), all.end(), [&](const auto& x) { return x.id == m.id; });
        EXPECT_EQ(table->modeName(manyVariants->id, m.id), first->displayName + " \u00b7 " + shown->displayName);
    }
}

} // namespace
} // namespace reelkit
