// Rendering a drive-label set, as every edit on the label page does: a full
// render with nothing kept, and the render after one drive's name changed.
// Goal: the one-drive edit of a 20-drive DK 62 mm set within 50 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <QGuiApplication>

#include <fmt/format.h>

#include "labels/layout/LabelLayoutEngine.h"
#include "labels/layout/TagsmithRenderCache.h"

namespace {

using namespace reelkit;

TagsmithSet twentyDrives() {
    TagsmithSet set;
    set.project.name = "1234 Nightfall | Acme";
    set.project.date = "Mar 3-7, 2025";
    set.project.dailiesCodecs = {"DNxHD 36", "PRORES 422 PROXY"};
    set.project.defaultAudio = AudioState::audio;
    set.project.includesOCNByDefault = true;
    for (int i = 0; i < 20; ++i) {
        Drive drive;
        drive.id = Uuid::random();
        drive.name = fmt::format("A{:03}", i + 1);
        drive.copy = allCopies[static_cast<std::size_t>(i % 4)];
        drive.order = i;
        set.drives.push_back(drive);
    }
    set.printWarningLabel = true;
    return set;
}

void fullRender(benchmark::State& state) {
    const LabelLayoutEngine engine(MediaProfiles::dk62mm());
    const auto set = twentyDrives();
    for (auto _ : state) {
        TagsmithRenderCache::shared().clear();
        benchmark::DoNotOptimize(engine.renderDeliverableSet(set));
    }
}
BENCHMARK(fullRender)->Unit(benchmark::kMillisecond);

void oneDriveEdit(benchmark::State& state) {
    const LabelLayoutEngine engine(MediaProfiles::dk62mm());
    auto set = twentyDrives();
    TagsmithRenderCache::shared().clear();
    engine.renderDeliverableSet(set);
    int edit = 0;
    for (auto _ : state) {
        set.drives[7].name = fmt::format("B{:03}", ++edit);
        benchmark::DoNotOptimize(engine.renderDeliverableSet(set));
    }
}
BENCHMARK(oneDriveEdit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
