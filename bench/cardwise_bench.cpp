// The planner's two hot paths, timed from the command line:
//
//   cardwise_bench build FILE   reads a rate-table document and builds its
//                               indexes (set beside `jq -c . FILE`, on a
//                               document from cardwise-synthetic-rates.py)
//   cardwise_bench evaluate     evaluates 200 camera rows over 20 shows, as
//                               the planner page does on every read
//
// Each prints the best of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "planner/core/CardwiseCalculator.h"
#include "planner/core/CardwiseRateTable.h"

namespace {

using namespace reelkit;
using Clock = std::chrono::steady_clock;

template <class Work>
double bestMicroseconds(int runs, Work&& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return best;
}

int build(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fmt::print(stderr, "cannot read {}\n", path);
        return 1;
    }
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::size_t rows = 0;
    const double us = bestMicroseconds(10, [&] { rows = CardwiseRateTable::read(bytes)->rates().size(); });
    fmt::print("build: {} rate rows from {} bytes in {:.2f} ms (best of 10)\n", rows, bytes.size(), us / 1000);
    return 0;
}

// 40 cameras, each with its modes at the standard frame rates, 12 cards and
// their rules: the size of a full real table's working set.
std::shared_ptr<const CardwiseRateTable> plannerTable() {
    using Json = nlohmann::ordered_json;
    Json document{{"schema", 1}, {"built", "synthetic"}, {"rates", Json::array()}, {"cards", Json::array()}};
    for (int c = 0; c < 40; ++c) {
        for (int m = 0; m < 6; ++m) {
            for (double fps : CardwiseFrameRate::standard) {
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
        if (n % 3) card["usable_gb"] = 480 + 120 * n;
        document["cards"].push_back(card);
    }
    return CardwiseRateTable::fromJson(document);
}

int evaluate() {
    const auto table = plannerTable();
    CardwiseProject project;
    project.shows.clear();
    for (int s = 0; s < 20; ++s) project.shows.push_back(CardwiseShow{fmt::format("Episode {}", s + 1), 50.0 + s});
    std::vector<CardwiseEntry> entries;
    for (int r = 0; r < 200; ++r) {
        CardwiseEntry entry;
        entry.labels = {std::string(1, static_cast<char>('A' + r % 26))};
        entry.rate = CardwiseRateKey{fmt::format("cam-{}", r % 40), fmt::format("m{}", r % 6), "4K", "X", "HQ"};
        entry.rollFraction = 0.6;
        entry.cardPlan = CardwiseCardPlan{fmt::format("card-{}", r % 12), fmt::format("card-{}", (r + 1) % 12),
                                          r % 3 ? CardwiseSlotMode::relay : CardwiseSlotMode::single};
        entry.sparesPerCamera = r % 2;
        entries.push_back(std::move(entry));
    }
    std::size_t issues = 0;
    const double us = bestMicroseconds(50, [&] {
        const auto result = CardwiseCalculator::evaluate(project, entries, *table);
        issues = result.entries.back().issues.size();
    });
    fmt::print("evaluate: 200 rows x 20 shows in {:.1f} us (best of 50; {} issues on the last row)\n", us, issues);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && argc == 3) return build(argv[2]);
    if (command == "evaluate" && argc == 2) return evaluate();
    fmt::print(stderr, "usage: cardwise_bench build FILE | cardwise_bench evaluate\n");
    return 2;
}
