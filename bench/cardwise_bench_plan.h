/*
 * Builds the input of the planner benchmarks in two independent parts: a rate table, parsed from a
 * JSON document made in memory, and a project with its camera rows. The parts meet only through
 * strings such as "cam-7", "m3" and "card-5", so a changed range or spelling on one side needs the
 * same change on the other. Values come from loop counters and constants, so each call builds the
 * same data.
 */
#pragma once

// The synthetic plan both planner benchmarks time: a full-size rate table and
// 200 camera rows over 20 shows.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "planner/core/CardwiseRateTable.h"

namespace cardwise_bench {

using namespace reelkit;

// 40 cameras, each with its modes at the standard frame rates, 12 cards and
// their rules: the size of a full real table's working set.
inline std::shared_ptr<const CardwiseRateTable> plannerTable() {
    using Json = nlohmann::ordered_json;
    Json document{{"schema", 1}, {"built", "synthetic"}, {"rates", Json::array()}, {"cards", Json::array()}};
    for (int c = 0; c < 40; ++c) {
        for (int m = 0; m < 6; ++m) {
            for (double fps : CardwiseFrameRate::standard) {
                // The rate differs by mode and camera, from 900 for the first of both to 900 + 50
                // + 39 = 989 for the last. Modes 0 and 3 are "gross", the other four "verified".
                document["rates"].push_back(Json{{"camera_id", fmt::format("cam-{}", c)},
                                                 {"camera_name", "Synthetic"},
                                                 {"imager_mode_id", fmt::format("m{}", m)},
                                                 {"raster", "4K"}, {"width", 4096}, {"height", 2160},
                                                 {"codec", "X"}, {"quality", "HQ"}, {"variant", "v"},
                                                 {"fps", fps}, {"mbps", 900 + 10 * m + c},
                                                 {"confidence", m % 3 ? "verified" : "gross"}});
            }
        }
        document["media_rules"].push_back(Json{{"camera_id", fmt::format("cam-{}", c)}, {"codecs", {"X"}},
                                               {"media", {"CF", "SSD"}}, {"max_fps", 60}});
        // The one-name first slot keeps this an array of arrays: if both inner lists were pairs
        // led by a string, the JSON library would build an object.
        document["card_slots"].push_back(
            Json{{"camera_id", fmt::format("cam-{}", c)}, {"slots", {{"CF"}, {"CF", "SD"}}}});
        document["capacity_rules"].push_back(Json{{"camera_id", fmt::format("cam-{}", c)}, {"codecs", {"X"}},
                                                  {"media", {"SSD"}}, {"fraction", 0.95}, {"label", "s"}});
    }
    Json cameras = Json::array();
    for (int c = 0; c < 40; ++c) cameras.push_back(fmt::format("cam-{}", c));
    for (int n = 0; n < 12; ++n) {
        Json card{{"card_id", fmt::format("card-{}", n)}, {"model", "Card"}, {"media_type", n % 2 ? "CF" : "SSD"},
                  {"label_gb", 512 + 128 * n}, {"write_mbps", 2000}, {"cameras", cameras}};
        // Cards 0, 3, 6 and 9 go without a usable size, so both forms occur; card 1 has 600
        // against a label of 640.
        if (n % 3) card["usable_gb"] = 480 + 120 * n;
        document["cards"].push_back(card);
    }
    return CardwiseRateTable::fromJson(document);
}

struct Plan {
    CardwiseProject project;
    std::vector<CardwiseEntry> entries;
};

inline Plan plannerPlan() {
    CardwiseProject project;
    // Whatever shows a new project starts with are dropped, so the count is exactly 20.
    project.shows.clear();
    for (int s = 0; s < 20; ++s) project.shows.push_back(CardwiseShow{fmt::format("Episode {}", s + 1), 50.0 + s});
    std::vector<CardwiseEntry> entries;
    for (int r = 0; r < 200; ++r) {
        CardwiseEntry entry;
        entry.labels = {std::string(1, static_cast<char>('A' + r % 26))};
        // Row 45 takes camera 5 and mode 3. The last three strings must match the table's raster,
        // codec and quality.
        entry.rate = CardwiseRateKey{fmt::format("cam-{}", r % 40), fmt::format("m{}", r % 6), "4K", "X", "HQ"};
        entry.rollFraction = 0.6;
        // Neighbouring cards differ in media type, and the remainder wraps card 11 round to card
        // 0. Every third row, from row 0, uses the single slot mode.
        entry.cardPlan = CardwiseCardPlan{fmt::format("card-{}", r % 12), fmt::format("card-{}", (r + 1) % 12),
                                          r % 3 ? CardwiseSlotMode::relay : CardwiseSlotMode::single};
        entry.sparesPerCamera = r % 2;
        entries.push_back(std::move(entry));
    }
    return Plan{std::move(project), std::move(entries)};
}

} // namespace cardwise_bench
