// Guards the rate table that ships with the application: every row must name
// what the catalogue knows and carry the document its figure comes from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cameras/CameraDatabase.h"
#include "core/SettingsStore.h"
#include "model/Codec.h"
#include "model/ProjectState.h"
#include "planner/CardwiseCadrio.h"
#include "planner/CardwiseImportViewModel.h"
#include "planner/CardwiseReportPDF.h"
#include "planner/CardwiseViewModel.h"
#include "planner/core/CardwiseCalculator.h"
#include "planner/core/CardwiseRateTable.h"
#include "planner/core/CardwiseReport.h"
#include "spreadsheet/SpreadsheetXLSXReader.h"
#include "platform/ChildProcess.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using ShippedJson = nlohmann::ordered_json;

const std::filesystem::path shippedRatesPath{PLANNER_SHIPPED_RATES};

ShippedJson shippedDocument() { return ShippedJson::parse(test::readText(shippedRatesPath)); }

// Every list of the document, with its rows; a missing optional list is empty.
const ShippedJson& shippedList(const ShippedJson& document, const char* key) {
    static const ShippedJson empty = ShippedJson::array();
    const auto it = document.find(key);
    return it == document.end() || it->is_null() ? empty : *it;
}

std::vector<std::string> shippedTexts(const ShippedJson& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return {};
    return it->get<std::vector<std::string>>();
}

bool shippedKnowsMode(const std::string& camera, const std::string& mode) {
    const auto* model = tarsil::CameraDatabase::camera(camera);
    if (!model) return false;
    const auto modes = model->allImagerModes();
    return std::any_of(modes.begin(), modes.end(), [&](const auto& m) { return m.id == mode; });
}

TEST(CardwiseShippedRatesTest, ReadsAsSchemaOneAndPassesTheDocumentSchema) {
    const auto bytes = test::readText(shippedRatesPath);
    ASSERT_FALSE(bytes.empty()) << shippedRatesPath;
    const auto table = CardwiseRateTable::read(bytes);
    EXPECT_EQ(shippedDocument()["schema"], 1);
    EXPECT_FALSE(table->built().empty());

    const std::filesystem::path python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) || !runChild({python, {"-c", "import jsonschema"}}).exit.succeeded())
        GTEST_SKIP() << "python3-jsonschema is not installed";
    const auto schema = std::filesystem::path(PLANNER_FIXTURES_DIR) / "cardwise-rates.schema.json";
    const auto run = runChild({python, {"-m", "jsonschema", "-i", shippedRatesPath.string(), schema.string()}});
    EXPECT_TRUE(run.exit.succeeded()) << run.standardOutput << run.standardError;
}

TEST(CardwiseShippedRatesTest, EveryCameraModeAndCodecIsTheCatalogues) {
    const auto document = shippedDocument();
    std::vector<std::pair<std::string, std::string>> cameras;  // id, where
    std::vector<std::pair<std::string, std::string>> modes;    // camera, mode
    std::vector<std::string> codecs;
    for (const auto* key : {"rates", "formula_formats"})
        for (const auto& row : shippedList(document, key)) {
            cameras.emplace_back(row["camera_id"].get<std::string>(), key);
            if (row.contains("imager_mode_id") && !row["imager_mode_id"].is_null())
                modes.emplace_back(row["camera_id"].get<std::string>(), row["imager_mode_id"].get<std::string>());
        }
    for (const auto& row : shippedList(document, "rates")) codecs.push_back(row["codec"].get<std::string>());
    for (const auto& card : shippedList(document, "cards"))
        for (const auto& camera : shippedTexts(card, "cameras")) cameras.emplace_back(camera, "cards");
    for (const auto* key : {"media_rules", "capacity_rules"})
        for (const auto& rule : shippedList(document, key)) {
            cameras.emplace_back(rule["camera_id"].get<std::string>(), key);
            for (const auto& codec : shippedTexts(rule, "codecs")) codecs.push_back(codec);
        }
    for (const auto& rule : shippedList(document, "media_rules"))
        for (const auto& mode : shippedTexts(rule, "imager_modes")) modes.emplace_back(rule["camera_id"].get<std::string>(), mode);
    for (const auto& layout : shippedList(document, "card_slots")) {
        cameras.emplace_back(layout["camera_id"].get<std::string>(), "card_slots");
        for (const auto* key : {"no_relay", "no_double_slot"})
            for (const auto& limit : shippedList(layout, key)) codecs.push_back(limit["codec"].get<std::string>());
    }
    for (const auto& camera : shippedList(document, "camera_order")) cameras.emplace_back(camera.get<std::string>(), "camera_order");

    for (const auto& [camera, where] : cameras)
        EXPECT_NE(tarsil::CameraDatabase::camera(camera), nullptr) << camera << " in " << where;
    for (const auto& [camera, mode] : modes) EXPECT_TRUE(shippedKnowsMode(camera, mode)) << camera << " / " << mode;
    for (const auto& codec : codecs) EXPECT_TRUE(tarsil::fromString<tarsil::Codec>(codec)) << codec;
}

TEST(CardwiseShippedRatesTest, EveryReferencedMediumIsACardsAndNoFigureIsZeroOrBelow) {
    const auto document = shippedDocument();
    std::set<std::string> media;
    for (const auto& card : shippedList(document, "cards")) media.insert(card["media_type"].get<std::string>());
    const auto defined = [&](const std::string& medium, const char* where) {
        EXPECT_TRUE(media.count(medium)) << medium << " in " << where << " is no card's medium";
    };
    for (const auto* key : {"media_rules", "capacity_rules"})
        for (const auto& rule : shippedList(document, key))
            for (const auto& medium : shippedTexts(rule, "media")) defined(medium, key);
    for (const auto& layout : shippedList(document, "card_slots"))
        for (const auto& slot : layout["slots"])
            for (const auto& medium : slot.get<std::vector<std::string>>()) defined(medium, "card_slots");

    const auto positive = [](const ShippedJson& row, const char* key) {
        const auto it = row.find(key);
        if (it == row.end() || it->is_null()) return;
        EXPECT_GT(it->get<double>(), 0) << key << " in " << row.dump();
    };
    for (const auto& row : shippedList(document, "rates"))
        for (const auto* key : {"width", "height", "fps", "mbps"}) positive(row, key);
    for (const auto& row : shippedList(document, "formula_formats")) {
        for (const auto* key : {"width", "height", "factor", "max_fps"}) positive(row, key);
        for (const auto& ratio : row["ratios"]) EXPECT_GT(ratio.get<double>(), 0) << row.dump();
        for (const auto& [ratio, fps] : shippedList(row, "max_fps_by_ratio").items())
            EXPECT_GT(fps.get<double>(), 0) << ratio;
    }
    for (const auto& row : shippedList(document, "cards"))
        for (const auto* key : {"label_gb", "usable_gb", "write_mbps"}) positive(row, key);
    for (const auto& row : shippedList(document, "media_rules"))
        for (const auto* key : {"max_fps", "max_mbps"}) positive(row, key);
    for (const auto& row : shippedList(document, "capacity_rules")) positive(row, "fraction");

    // A maker's minutes name cards the table holds for the row's camera.
    std::map<std::string, std::vector<std::string>> cardCameras;
    for (const auto& card : shippedList(document, "cards"))
        cardCameras[card["card_id"].get<std::string>()] = shippedTexts(card, "cameras");
    for (const auto& row : shippedList(document, "rates"))
        for (const auto& [card, minutes] : shippedList(row, "card_minutes").items()) {
            const auto cameras = cardCameras.find(card);
            ASSERT_NE(cameras, cardCameras.end()) << card << " in " << row.dump();
            EXPECT_EQ(std::count(cameras->second.begin(), cameras->second.end(), row["camera_id"]), 1) << card;
            EXPECT_GT(minutes.get<double>(), 0) << card;
        }
}

TEST(CardwiseShippedRatesTest, EveryRowNamesItsSource) {
    const auto document = shippedDocument();
    for (const auto* key : {"rates", "formula_formats", "cards", "media_rules", "capacity_rules", "card_slots"})
        for (const auto& row : shippedList(document, key)) {
            const auto source = row.find("source");
            EXPECT_TRUE(source != row.end() && source->is_string() && !source->get<std::string>().empty())
                << key << ": " << row.dump();
        }
    // Only a figure a maker states is "verified"; the others say how they
    // were reached.
    const std::set<std::string> confidences{"verified", "derived", "gross", "unverified"};
    for (const auto* key : {"rates", "formula_formats"})
        for (const auto& row : shippedList(document, key)) {
            const auto confidence = row.value("confidence", std::string());
            EXPECT_TRUE(confidences.count(confidence)) << key << ": " << row.dump();
            if (confidence != "verified")
                EXPECT_FALSE(row.value("caveat", std::string()).empty()) << row.dump();
        }
}

// The frame-line tool set to a row's camera, mode, codec and raster takes
// that very set-up over.
TEST(CardwiseShippedRatesTest, TheToolSetToARowMatchesItExactly) {
    const auto table = CardwiseRateTable::read(test::readText(shippedRatesPath));
    for (const auto& row : table->rates()) {
        const auto* camera = tarsil::CameraDatabase::camera(row.cameraID);
        ASSERT_NE(camera, nullptr) << row.cameraID;
        ASSERT_TRUE(row.imagerModeID) << row.raster;
        std::optional<tarsil::ProjectState> state;
        const auto look = [&](const std::optional<std::string>& variant, const std::vector<tarsil::ImagerMode>& modes) {
            for (const auto& mode : modes)
                if (mode.id == *row.imagerModeID)
                    for (const auto& format : mode.recordingFormats)
                        if (!state && format.resolution.width == row.width && format.resolution.height == row.height)
                            state.emplace(row.cameraID, variant, mode.id, format.resolution.id,
                                          *tarsil::fromString<tarsil::Codec>(row.codec), 1.0);
        };
        look(std::nullopt, camera->imagerModes);
        for (const auto& variant : camera->softwareVariants) look(variant.id, variant.imagerModes);
        ASSERT_TRUE(state) << "no catalogue format of " << row.width << " x " << row.height << " in "
                           << *row.imagerModeID;
        const auto match = CardwiseCadrio::match(*state, *table);
        EXPECT_EQ(match.kind, CardwiseCadrio::Match::Kind::exact) << match.reason;
        EXPECT_EQ(match.key.imagerModeID, row.imagerModeID);
        EXPECT_EQ(match.key.raster, row.raster);
        EXPECT_EQ(match.key.codec, row.codec);
    }
}

// ProRes has one spelling in every list: each flavour is a codec of its own
// ("ProRes 422 HQ"), so the flavour shows wherever the codec does. A camera
// the catalogue records only as "Apple ProRes" still comes over from the
// frame-line tool, as 422 HQ and with a sentence saying so.
TEST(CardwiseShippedRatesTest, ProResIsSpeltOneWayAndTheFamilyComesOverAsAFlavour) {
    std::set<std::string> flavours;
    for (const auto codec : {tarsil::Codec::proRes4444XQ, tarsil::Codec::proRes4444, tarsil::Codec::proRes422HQ,
                             tarsil::Codec::proRes422, tarsil::Codec::proRes422LT, tarsil::Codec::proRes422Proxy})
        flavours.insert(std::string(tarsil::toString(codec)));
    const auto document = shippedDocument();
    for (const auto& row : shippedList(document, "rates")) {
        const auto codec = row["codec"].get<std::string>();
        if (codec.find("ProRes") == std::string::npos) continue;
        EXPECT_TRUE(flavours.count(codec)) << row.dump();
        EXPECT_EQ(row["quality"], "Default") << row.dump();
    }
    for (const auto* key : {"media_rules", "capacity_rules"})
        for (const auto& rule : shippedList(document, key))
            for (const auto& codec : shippedTexts(rule, "codecs"))
                if (codec.find("ProRes") != std::string::npos) {
                    EXPECT_TRUE(flavours.count(codec)) << rule.dump();
                }

    const auto table = CardwiseRateTable::read(test::readText(shippedRatesPath));
    int families = 0;
    for (const auto* cameraID : {"arri-alexa-35", "arri-alexa-mini-lf", "red-vraptor"}) {
        const auto* camera = tarsil::CameraDatabase::camera(cameraID);
        ASSERT_NE(camera, nullptr);
        for (const auto& mode : camera->allImagerModes())
            for (const auto& format : mode.recordingFormats) {
                if (std::find(format.codecs.begin(), format.codecs.end(), tarsil::Codec::appleProRes) ==
                    format.codecs.end())
                    continue;
                const tarsil::ProjectState state(cameraID, std::nullopt, mode.id, format.resolution.id,
                                                 tarsil::Codec::appleProRes, 1.0);
                const auto match = CardwiseCadrio::match(state, *table);
                SCOPED_TRACE(std::string(cameraID) + " " + mode.id + " " + format.resolution.id);
                EXPECT_EQ(match.kind, CardwiseCadrio::Match::Kind::substituted);
                EXPECT_TRUE(match.reason.starts_with("Cadrio records Apple ProRes without naming its flavour; took "))
                    << match.reason;
                // A mode the table holds ProRes for comes over in that mode.
                const auto ofMode = std::any_of(table->rates().begin(), table->rates().end(), [&](const auto& row) {
                    return row.cameraID == cameraID && row.imagerModeID == mode.id && flavours.count(row.codec);
                });
                if (!ofMode) continue;
                EXPECT_EQ(match.key.imagerModeID, mode.id);
                EXPECT_EQ(match.key.codec, "ProRes 422 HQ");
                ++families;
            }
    }
    EXPECT_GT(families, 0);
}

// The stamp shown in every export counts the rows it describes, and names
// only cameras the table holds rows for.
TEST(CardwiseShippedRatesTest, TheBuiltStampCountsTheRowsItDescribes) {
    const auto table = CardwiseRateTable::read(test::readText(shippedRatesPath));
    std::map<CardwiseConfidence, std::size_t> counts;
    for (const auto& rate : table->rates()) ++counts[rate.confidence];
    const auto grouped = [](std::size_t n) {
        auto text = std::to_string(n);
        for (auto at = static_cast<std::ptrdiff_t>(text.size()) - 3; at > 0; at -= 3) text.insert(at, ",");
        return text;
    };
    EXPECT_EQ(counts[CardwiseConfidence::gross], 0u);
    const auto expected = ": " + grouped(table->rates().size()) + " rates, " +
                          grouped(counts[CardwiseConfidence::verified]) + " verified, " +
                          grouped(counts[CardwiseConfidence::derived]) + " derived and " +
                          grouped(counts[CardwiseConfidence::unverified]) + " unverified. ";
    EXPECT_NE(table->built().find(expected), std::string::npos) << expected << "\n" << table->built();
    for (const char* absent : {"Inspire", "nominal", "12-bit uncompressed figure"}) {
        EXPECT_EQ(table->built().find(absent), std::string::npos) << absent;
    }
}

std::shared_ptr<const CardwiseRateTable> shippedTable() {
    static const std::shared_ptr<const CardwiseRateTable> table =
        CardwiseRateTable::read(test::readText(shippedRatesPath));
    return table;
}

// ProRes is not pixel-proportional at 2K. A 2K row takes a maker's 2K figure
// where one is published; every other one scaled from the 1080 targets says
// it is an estimate and by how much Apple's own 2K targets lie above it, so
// the planner never shows an estimate as if it were Apple's figure.
TEST(CardwiseShippedRatesTest, TwoKProResRowsTakeAMakersFigureOrSayTheyAreEstimates) {
    const auto document = shippedDocument();
    std::size_t estimates = 0, makers = 0;
    for (const auto& row : shippedList(document, "rates")) {
        const auto codec = row["codec"].get<std::string>();
        const auto source = row["source"].get<std::string>();
        // RED's cameras have their own figures.
        if (codec.find("ProRes") == std::string::npos || row["camera_id"].get<std::string>().starts_with("red-"))
            continue;
        if (row["width"] != 2048 || row["height"] != 1080) continue;
        SCOPED_TRACE(row.dump());
        EXPECT_EQ(row["confidence"], "derived");
        const auto caveat = row["caveat"].get<std::string>();
        if (codec == "ProRes 4444 XQ") {
            // RED's chart: 57 MB/s at 24 fps, a size per frame at other rates.
            EXPECT_NEAR(row["mbps"].get<double>(), 456 * row["fps"].get<double>() / 24, 0.001);
            EXPECT_NE(source.find("Benefits of REDCODE"), std::string::npos);
            ++makers;
            continue;
        }
        EXPECT_NE(caveat.find("At 2048 x 1080 this is a pixel-count estimate: Apple's white paper lists its own 2K "
                              "target, 6.2-7.2 % higher"),
                  std::string::npos);
        ++estimates;
    }
    EXPECT_GT(estimates, 0u);
    EXPECT_GT(makers, 0u);
}

// Where a maker publishes how many minutes its cards hold, the planner
// counts a card with the maker's minutes: each such camera's rows are held
// to the maker's table on every card it names, whatever the project's
// fallback share. (The table is not proportional to the cards' sizes: Sony
// rounds to five minutes, and its CFexpress cards hold fewer minutes per GB
// than its SD cards, so no one rate could match it.)
struct MakerMinutes {
    const char* codec;
    const char* quality;
    int height;
    std::array<double, 4> minutes;
};

// Sony ILME-FX3 Help Guide (system software 2.00 or later), "Movie recording
// times", 59.94p and 50p alike, on Sony's 64 and 128 GB SD and 80 and 160 GB
// CFexpress Type A cards.
const std::array<const char*, 4> sonyFX3Cards{"sony-sd-64", "sony-sd-128", "sony-cfexpress-a-80",
                                              "sony-cfexpress-a-160"};
const MakerMinutes sonyFX3Minutes[] = {
    {"XAVC-HS", "200M", 2160, {35, 70, 40, 80}},   {"XAVC-HS", "150M", 2160, {45, 95, 50, 100}},
    {"XAVC-HS", "100M", 2160, {65, 130, 75, 150}}, {"XAVC-HS", "75M", 2160, {85, 170, 95, 190}},
    {"XAVC-HS", "45M", 2160, {130, 270, 140, 290}}, {"XAVC-S", "200M", 2160, {35, 70, 40, 80}},
    {"XAVC-S", "150M", 2160, {45, 95, 50, 100}},   {"XAVC-S", "50M", 1080, {120, 250, 130, 270}},
    {"XAVC-S", "25M", 1080, {200, 420, 210, 430}}, {"XAVC-S-I", "Default", 2160, {10, 25, 10, 25}},
    {"XAVC-S-I", "Default", 1080, {30, 65, 35, 75}},
};

CardwiseEntry shippedRow(const CardwiseRate& rate, const std::string& card) {
    CardwiseEntry entry;
    entry.labels = {"A"};
    entry.rate = {rate.cameraID, rate.imagerModeID, rate.raster, rate.codec, rate.quality};
    entry.fpsOverride = rate.fps;
    entry.cardPlan = CardwiseCardPlan{card, std::nullopt, CardwiseSlotMode::single};
    return entry;
}

TEST(CardwiseShippedRatesTest, RowsOfAMakersRecordingTimeTablePlanItsMinutes) {
    const auto table = shippedTable();
    std::size_t held = 0;
    for (const auto& rate : table->rates()) {
        if (rate.cameraID != "fx3") continue;
        SCOPED_TRACE(rate.variant);
        const auto* maker = std::find_if(std::begin(sonyFX3Minutes), std::end(sonyFX3Minutes), [&](const auto& m) {
            return rate.codec == m.codec && rate.quality == m.quality && rate.height == m.height;
        });
        ASSERT_NE(maker, std::end(sonyFX3Minutes)) << "an FX3 row Sony's table does not give";
        EXPECT_NE(rate.caveat.value_or("").find("Sony's recording-time table"), std::string::npos);
        for (std::size_t c = 0; c < sonyFX3Cards.size(); ++c) {
            SCOPED_TRACE(sonyFX3Cards[c]);
            for (const double fallback : {0.5, 0.93, 1.0}) {
                CardwiseProject project;
                project.fallbackUsableFraction = fallback;
                const auto result = CardwiseCalculator::evaluate(shippedRow(rate, sonyFX3Cards[c]), project, *table);
                ASSERT_TRUE(result.recordMinutesSlotA);
                EXPECT_LE(*result.recordMinutesSlotA, maker->minutes[c] * (1 + 1e-9));
                EXPECT_GE(*result.recordMinutesSlotA, maker->minutes[c] * 0.98);
                EXPECT_EQ(std::count(result.issues.begin(), result.issues.end(),
                                     CardwiseIssue::inSlot(CardwiseIssue::Kind::usableEstimated, CardwiseSlot::a)),
                          0);
            }
        }
        ++held;
    }
    EXPECT_EQ(held, 24u);

    // A 600-minute day of XAVC HS 45M on 128 GB SD cards with 10 % headroom:
    // Sony's 270 minutes a card make 660 minutes three cards, not two.
    const auto* rate = table->rate({"fx3", "fx3-ff-4k-uhd-16-9", "UHD 3840x2160", "XAVC-HS", "45M"}, 59.94);
    ASSERT_NE(rate, nullptr);
    CardwiseProject day;
    day.shows = {{"Day 1", 600}};
    const auto result = CardwiseCalculator::evaluate(shippedRow(*rate, "sony-sd-128"), day, *table);
    ASSERT_EQ(result.shows.size(), 1u);
    EXPECT_EQ(result.shows[0].cardsPerCamera.a, 3);
}

// ---- What the shipped table offers a production ----

bool hasCamera(const CardwiseRateTable& table, const std::string& camera) {
    const auto options = table.cameras();
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& option) { return option.id == camera; });
}

// The cameras productions shoot most. A camera's main set-up is the one the
// planner offers first: its first format with the preferred codec and
// quality. `offered` are the standard frame rates that set-up records;
// `uncited` those no maker's figure covers yet, which must stay without a
// rate until one is found. `held` false: no maker's figure was found at all.
struct ShippedCamera {
    const char* camera;
    bool held;
    std::vector<double> offered;
    std::vector<double> uncited;
    bool carded;
};

const std::vector<double> allStandard{23.976, 24, 25, 29.97, 50, 59.94};
const std::vector<double> upTo30{23.976, 24, 25, 29.97};

const ShippedCamera shippedCameras[] = {
    {"venice-2-8k", true, upTo30, {}, false},
    {"venice-2-6k", true, allStandard, {}, false},
    {"venice-1", true, {23.976, 24, 25}, {}, false},
    {"burano", false, {}, {}, false},
    {"fx9", false, {}, {}, false},
    {"fx6", false, {}, {}, false},
    {"fx3", true, allStandard, upTo30, true},
    {"arri-alexa-35", true, allStandard, {}, true},
    {"arri-alexa-mini-lf", true, upTo30, {}, true},
    {"arri-alexa-mini", true, upTo30, {}, false},
    {"arri-alexa-lf", true, allStandard, {}, false},
    {"arri-alexa-65", true, allStandard, {}, false},
    {"arri-amira", true, upTo30, {}, false},
    {"red-vraptor", true, allStandard, {}, false},
    {"red-vraptor-xl", true, allStandard, {}, false},
    {"red-komodo", false, {}, {}, false},
    {"red-komodo-x", false, {}, {}, false},
    {"red-monstro", true, allStandard, {}, false},
    {"red-helium", true, allStandard, {}, false},
    {"red-gemini", true, allStandard, {}, false},
    {"red-dragon-x", true, allStandard, {}, false},
    {"dji-ronin-4d-6k", true, upTo30, {}, false},
    {"dji-ronin-4d-8k", true, upTo30, {}, false},
    {"dji-inspire-3-x9-8k-air", false, {}, {}, false},
    {"canon-eos-c400", true, allStandard, upTo30, false},
};

TEST(CardwiseShippedRatesTest, NamedCamerasPlanAtEveryStandardRateOfTheirMainSetup) {
    const auto table = shippedTable();
    for (const auto& named : shippedCameras) {
        SCOPED_TRACE(named.camera);
        ASSERT_NE(tarsil::CameraDatabase::camera(named.camera), nullptr);
        EXPECT_EQ(hasCamera(*table, named.camera), named.held);
        if (!named.held) continue;
        const auto& formats = table->formats(named.camera);
        ASSERT_FALSE(formats.empty());
        const auto key =
            table->completedKey(named.camera, formats.front(), std::nullopt, std::nullopt);
        ASSERT_TRUE(key);
        for (const auto fps : named.offered) {
            SCOPED_TRACE(fps);
            const auto* rate = table->rate(*key, fps);
            const bool uncited = std::count(named.uncited.begin(), named.uncited.end(), fps) > 0;
            EXPECT_EQ(rate != nullptr, !uncited);
            if (!rate || !named.carded) continue;
            EXPECT_FALSE(table
                             ->compatibleCards(named.camera, key->codec, key->imagerModeID,
                                               key->raster, fps, rate->mbps)
                             .empty());
            EXPECT_NE(table->defaultCard(*key, fps), nullptr);
        }
        // No rate at a standard frame rate the set-up does not record.
        for (const auto fps : table->frameRates(*key))
            EXPECT_TRUE(
                std::any_of(named.offered.begin(), named.offered.end(),
                            [&](double offered) { return std::abs(offered - fps) < 0.001; }))
                << fps;
        if (!named.carded) EXPECT_TRUE(table->compatibleCards(named.camera).empty());
    }
}

class CardwiseShippedPlanTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, SettingsStore::Locations{dir / "support", dir / "home"}};
    test::FakeDialogService dialogs;

    std::unique_ptr<CardwiseViewModel> page() {
        CardwiseViewModel::Services services{};
        services.dialogs = &dialogs;
        services.locateRates = [](std::stop_token) {
            return std::optional<std::filesystem::path>();
        };
        return std::make_unique<CardwiseViewModel>(
            store, shippedTable(), CardwiseProjectStore(dir / "projects"),
            [] { return std::optional<ProjectSettings>(); }, services);
    }
};

TEST_F(CardwiseShippedPlanTest, CadriosDefaultCameraAddsARow) {
    auto model = page();
    const auto state = tarsil::CameraDatabase::defaultState();
    model->addFromCadrio(&state);
    ASSERT_EQ(model->settings().entries.size(), 1u);
    EXPECT_EQ(model->settings().entries[0].rate.cameraID, state.cameraID);
    ASSERT_TRUE(model->statusMessage());
    EXPECT_TRUE(model->statusMessage()->starts_with("Added from Cadrio: "))
        << *model->statusMessage();
}

// A crew's camera list comes in from a spreadsheet and a ten-day show at the
// planner's default 23.976 fps gets its figures on the page and in both
// reports.
TEST_F(CardwiseShippedPlanTest, ImportedCameraListPlansATenDayShow) {
    const auto bytes = test::readText(std::filesystem::path(PLANNER_FIXTURES_DIR) /
                                      "cardwise-shipped-cameras.xlsx");
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    auto settings = CardwiseSettings::defaults();
    ASSERT_EQ(settings.project.projectFPS, 23.976);
    CardwiseImportViewModel import(SpreadsheetXLSXReader::workbook(data), "cameras.xlsx",
                                   shippedTable(), settings);
    const std::pair<const char*, const char*> expected[] = {{"ALEXA 35", "arri-alexa-35"},
                                                            {"VENICE 2 8K", "venice-2-8k"},
                                                            {"V-RAPTOR 8K VV", "red-vraptor"},
                                                            {"RONIN 4D 6K", "dji-ronin-4d-6k"}};
    for (const auto& [type, camera] : expected) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(import.statuses().count(type));
        EXPECT_EQ(import.statuses().at(type), CardwiseImportViewModel::Status::suggested);
        const auto mapping = import.mapping(type);
        ASSERT_TRUE(mapping && mapping->rate);
        EXPECT_EQ(mapping->rate->cameraID, camera);
    }
    EXPECT_EQ(import.unmappedCount(), 0);

    auto model = page();
    model->applyImport(import.result());
    ASSERT_EQ(model->settings().entries.size(), 4u);
    auto planned = model->settings();
    planned.project.shows.clear();
    for (int day = 1; day <= 10; ++day)
        planned.project.shows.push_back({"Day " + std::to_string(day), 90});
    model->setSettings(planned);

    const auto& result = model->result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->entries.size(), 4u);
    std::set<std::string> cardsUsed;
    for (std::size_t i = 0; i < result->entries.size(); ++i) {
        const auto& row = result->entries[i];
        const auto& camera = model->settings().entries[i].rate.cameraID;
        SCOPED_TRACE(camera);
        ASSERT_TRUE(row.rate);
        EXPECT_EQ(row.effectiveFPS, 23.976);
        EXPECT_GT(row.rate->mbps, 0);
        ASSERT_EQ(row.shows.size(), 10u);
        const bool carded = !shippedTable()->compatibleCards(camera).empty();
        for (const auto& show : row.shows) {
            EXPECT_GT(show.offloadGB, 0);
            EXPECT_EQ(show.cards.empty(), !carded);
            EXPECT_EQ(show.cardNames.empty(), !carded);
            for (const auto& [card, count] : show.cards) {
                EXPECT_GT(count, 0);
                cardsUsed.insert(card);
            }
        }
        const auto noCard = CardwiseIssue::of(CardwiseIssue::Kind::noCard);
        EXPECT_EQ(std::count(row.issues.begin(), row.issues.end(), noCard) > 0, !carded);
    }
    EXPECT_EQ(cardsUsed, std::set<std::string>{"codex-compact-drive-1tb"});
    ASSERT_EQ(result->shows.size(), 10u);
    for (const auto& show : result->shows) {
        EXPECT_GT(show.offloadHours, 0);
        EXPECT_GT(show.cards.at("codex-compact-drive-1tb"), 0);
    }

    const auto report = model->makeReport(std::chrono::system_clock::now());
    ASSERT_TRUE(report);
    ASSERT_EQ(report->pullList.size(), 1u);
    EXPECT_EQ(report->pullList[0].perShow.size(), 10u);
    EXPECT_GT(report->pullList[0].total, 0);
    const auto csv = report->csv();
    for (const auto* text :
         {"Codex Compact Drive 1 TB", "ARRI ALEXA 35", "VENICE 2 8K", "RED V-RAPTOR", "Ronin 4D"})
        EXPECT_NE(csv.find(text), std::string::npos) << text;
    const auto pdf = CardwiseReportPDF::data(*report);
    EXPECT_TRUE(pdf.starts_with("%PDF-"));
    const std::filesystem::path pdftotext = "/usr/bin/pdftotext";
    if (!std::filesystem::exists(pdftotext)) GTEST_SKIP() << "poppler-utils is not installed";
    const auto file = dir / "plan.pdf";
    {
        std::ofstream out(file, std::ios::binary);
        out << pdf;
    }
    // Each page on its own, as a reader sees it: every day of the pull list,
    // its spares and total, and the footer's last words lie inside a page.
    const auto info = runChild({"/usr/bin/pdfinfo", {file.string()}}).standardOutput;
    const auto pagesAt = info.find("Pages:");
    ASSERT_NE(pagesAt, std::string::npos) << info;
    const int pages = std::stoi(info.substr(pagesAt + 6));
    std::string text;
    for (int page = 1; page <= pages; ++page) {
        const auto number = std::to_string(page);
        text += runChild({pdftotext, {"-layout", "-f", number, "-l", number, file.string(), "-"}}).standardOutput;
    }
    std::vector<std::string> parts{"Codex Compact Drive 1 TB", "SPARES", "TOTAL", "Reelkit " + report->header.appVersion};
    for (int day = 1; day <= 10; ++day) parts.push_back("DAY " + std::to_string(day));
    for (const auto& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

} // namespace
} // namespace reelkit
