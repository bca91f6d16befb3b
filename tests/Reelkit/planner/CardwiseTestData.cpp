/*
 * Builds small rate-table documents as ordered JSON and parses them into tables for the planner's
 * tests. A caller starts from emptyDocument, pushes rows made by rateRow and cardRow into its two
 * lists, adds rule lists if it needs them, and passes the result to tableFrom. calculatorTable
 * takes the same path with one fixed set of figures.
 */
#include "CardwiseTestData.h"

namespace reelkit::cardwise_test {

Json rateRow(const std::string& camera, const std::string& mode, const std::string& raster,
             const std::string& codec, const std::string& quality, double fps, double mbps) {
    Json row = Json::object();
    row["camera_id"] = camera;
    row["camera_name"] = "Test " + camera;
    // An empty mode leaves the key out, which is how a format without imager modes is written.
    if (!mode.empty()) row["imager_mode_id"] = mode;
    row["raster"] = raster;
    row["width"] = 4096;
    row["height"] = 2160;
    row["codec"] = codec;
    row["quality"] = quality;
    row["variant"] = "test";
    row["fps"] = fps;
    row["mbps"] = mbps;
    row["confidence"] = "verified";
    return row;
}

Json cardRow(const std::string& id, const std::string& media, double labelGB, const Json& usableGB,
             const Json& writeMbps, const Json& cameras) {
    Json row = Json::object();
    row["card_id"] = id;
    row["model"] = "Model " + id;
    row["media_type"] = media;
    row["label_gb"] = labelGB;
    // Null leaves the key out, so a row can lack a capacity or a write speed instead of holding
    // zero.
    if (!usableGB.is_null()) row["usable_gb"] = usableGB;
    if (!writeMbps.is_null()) row["write_mbps"] = writeMbps;
    row["cameras"] = cameras;
    return row;
}

Json emptyDocument() {
    Json document = Json::object();
    document["schema"] = 1;
    document["built"] = "test data";
    document["rates"] = Json::array();
    document["cards"] = Json::array();
    return document;
}

std::shared_ptr<const CardwiseRateTable> tableFrom(const Json& document) {
    return CardwiseRateTable::fromJson(document);
}

std::shared_ptr<const CardwiseRateTable> calculatorTable() {
    auto document = emptyDocument();
    // An ordered_json object may move its members when a key is added, so this reference and the
    // one to the cards are last used before the rule lists go in.
    auto& rates = document["rates"];
    rates.push_back(rateRow("calc", "m", "R", "X", "HQ", 24, 1000));
    auto gross = rateRow("calc", "m", "R", "X", "HQ", 25, 1000);
    gross["confidence"] = "gross";
    rates.push_back(gross);
    auto caveat = rateRow("calc", "m", "R", "X", "HQ", 50, 2000);
    caveat["caveat"] = "test caveat";
    rates.push_back(caveat);
    const Json calc = Json::array({"calc"});
    auto& cards = document["cards"];
    cards.push_back(cardRow("A480", "M", 512, 480, Json(), calc));
    cards.push_back(cardRow("B240", "M", 256, 240, Json(), calc));
    cards.push_back(cardRow("L512", "E", 512, Json(), Json(), calc));
    cards.push_back(cardRow("SLOW", "M", 512, 480, 900, calc));
    cards.push_back(cardRow("EXACT", "M", 512, 480, 1000, calc));
    // Medium Q is absent from the media rule below, so this card belongs to the camera but not to
    // its allowed media.
    cards.push_back(cardRow("OTHER", "Q", 512, 480, Json(), calc));
    document["media_rules"] = Json::array({Json{{"camera_id", "calc"}, {"codecs", {"X"}}, {"media", {"M", "E"}}}});
    document["capacity_rules"] = Json::array(
        {Json{{"camera_id", "calc"}, {"codecs", {"X"}}, {"media", {"E"}}, {"fraction", 0.9}, {"label", "test"}}});
    return tableFrom(document);
}

} // namespace reelkit::cardwise_test
