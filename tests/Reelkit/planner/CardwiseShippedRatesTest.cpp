// Guards the rate table that ships with the application: every row must name
// what the catalogue knows and carry the document its figure comes from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cameras/CameraDatabase.h"
#include "model/Codec.h"
#include "model/ProjectState.h"
#include "planner/CardwiseCadrio.h"
#include "planner/core/CardwiseRateTable.h"
#include "platform/ChildProcess.h"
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
}

TEST(CardwiseShippedRatesTest, EveryRowNamesItsSource) {
    const auto document = shippedDocument();
    for (const auto* key : {"rates", "formula_formats", "cards", "media_rules", "capacity_rules", "card_slots"})
        for (const auto& row : shippedList(document, key)) {
            const auto source = row.find("source");
            EXPECT_TRUE(source != row.end() && source->is_string() && !source->get<std::string>().empty())
                << key << ": " << row.dump();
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

} // namespace
} // namespace reelkit
