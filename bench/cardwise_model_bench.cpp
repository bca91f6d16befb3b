// What one redraw of the planner page costs the model: reading `result` and
// `checks` of a 200-row, 20-show plan, right after an edit (both computed
// afresh) and again in the same redraw (both kept). A frame is 16 ms. And
// what the import sheet's model costs the window's thread for a camera list
// as large as the import takes, once the worker has read it.
//
//   cardwise_model_bench
//
// Prints the best of several runs of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "cardwise_bench_plan.h"
#include "core/SettingsStore.h"
#include "planner/CardwiseImportViewModel.h"
#include "planner/CardwiseViewModel.h"
#include "spreadsheet/SpreadsheetCSV.h"
#include "platform/UserDefaults.h"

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

} // namespace

int main() {
    std::string scratch = (std::filesystem::temp_directory_path() / "cardwise-model-bench-XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        fmt::print(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    const std::filesystem::path folder(scratch);
    {
        MemoryUserDefaults defaults;
        SettingsStore store(defaults, SettingsStore::Locations{folder / "support", folder / "home"});
        auto [project, entries] = cardwise_bench::plannerPlan();
        CardwiseSettings settings;
        settings.project = project;
        settings.entries = entries;
        CardwiseViewModel model(store, cardwise_bench::plannerTable(), std::nullopt,
                                [] { return std::optional<ProjectSettings>(); });
        model.setSettings(settings);

        std::size_t checks = 0;
        bool verify = false;
        const double edited = bestMicroseconds(30, [&] {
            verify = !verify;
            model.setVerifyPass(verify);
            const auto& result = model.result();
            checks = model.checks().size() + (result ? 0 : 1);
        });
        const double kept = bestMicroseconds(30, [&] {
            const auto& result = model.result();
            checks = model.checks().size() + (result ? 0 : 1);
        });
        fmt::print("an edit (its write included), then result and checks of 200 rows x 20 shows: {:.2f} ms "
                   "({} checks)\n",
                   edited / 1000, checks);
        fmt::print("result and checks again in the same redraw: {:.1f} us (best of 30; a frame is 16 ms)\n", kept);

        std::string list = "Cam,Camera type,Location\r\n";
        for (int r = 0; list.size() < 63'000'000; ++r)
            list += fmt::format("A{},{},Stage {}\r\n", r, r % 3 ? "ARRI ALEXA 35" : "Sony Venice 2 (8K)", r % 40);
        const auto sheet = SpreadsheetCSV::sheet(list, "cameras");
        const auto rows = sheet.rows.size();
        const double opened = bestMicroseconds(1, [&] {
            CardwiseImportViewModel import(SpreadsheetWorkbook{{sheet}}, "cameras.csv", cardwise_bench::plannerTable(),
                                           settings);
            checks = import.rows().size();
        });
        fmt::print("the import sheet's model of a 63 MB list ({} rows): {:.0f} ms\n", rows, opened / 1000);
        CardwiseImportViewModel import(SpreadsheetWorkbook{{sheet}}, "cameras.csv", cardwise_bench::plannerTable(),
                                       settings);
        const double shown = bestMicroseconds(1, [&] {
            checks = import.previewEntries().size() + import.previewLetters().size() +
                     static_cast<std::size_t>(import.unmappedCount());
        });
        fmt::print("what the import sheet reads of it on the window's thread when it opens: {:.0f} ms\n",
                   shown / 1000);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
