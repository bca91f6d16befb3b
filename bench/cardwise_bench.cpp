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
#include "cardwise_bench_plan.h"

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

int evaluate() {
    const auto table = cardwise_bench::plannerTable();
    const auto [project, entries] = cardwise_bench::plannerPlan();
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
