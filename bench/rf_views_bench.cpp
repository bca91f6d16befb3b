// One redraw of the FreqCheck spectrum section at its largest: a custom
// sweep over the receiver's whole range (1–6000 MHz in 0.5 MHz bins, about
// 12,000 cells) with the deepest history (600 rows). The waterfall's bitmap
// is remade when a sweep lands; the trace and the stretched bitmap are
// painted on every redraw, hover included.
// Goals: each painting within one 60 Hz frame (16 ms); the bitmap, remade
// once per landed sweep (a whole-range sweep itself takes seconds), within
// 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "rf/views/FreqAnalyzerTraceCanvas.h"
#include "rf/views/FreqWaterfall.h"

namespace {

using namespace reelkit;

constexpr double benchStart = 1;
constexpr double benchStop = 6000;
constexpr double benchBin = 0.5;

const FreqWaterfallHistory& benchHistory() {
    static const FreqWaterfallHistory history = [] {
        FreqWaterfallHistory h;
        h.gridStartMHz = benchStart;
        h.gridStopMHz = benchStop;
        h.binWidthMHz = benchBin;
        h.capacity = 600;
        const auto cells = static_cast<std::size_t>(h.cellCount());
        const auto now = std::chrono::system_clock::now();
        for (int r = 0; r < 600; ++r) {
            FreqWaterfallHistory::Row row{now - std::chrono::seconds(600 - r),
                                          std::vector<float>(cells), true};
            for (std::size_t c = 0; c < cells; ++c) {
                row.powers[c] =
                    -95.f + 30.f * static_cast<float>(std::sin(0.01 * c + 0.1 * r) > 0.9);
            }
            h.rows.push_back(std::move(row));
        }
        return h;
    }();
    return history;
}

void waterfallBitmap(benchmark::State& state) {
    benchHistory(); // made once, outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(FreqWaterfallImage::make(benchHistory(), -100, -60));
}
BENCHMARK(waterfallBitmap)->Unit(benchmark::kMillisecond);

void waterfallPaint(benchmark::State& state) {
    benchHistory();
    FreqWaterfallCanvas canvas([] { return std::chrono::system_clock::now(); });
    canvas.setContent({&benchHistory(), -100, -60, std::pair{2400.0, 2420.0}, {2410.0}});
    QImage image(1200, 320, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        canvas.paintContent(painter, QSizeF(1200, 320));
    }
}
BENCHMARK(waterfallPaint)->Unit(benchmark::kMillisecond);

void tracePaint(benchmark::State& state) {
    FreqAnalyzerTraceCanvas canvas;
    FreqAnalyzerTraceCanvas::Content content;
    content.startMHz = benchStart;
    content.stopMHz = benchStop;
    content.measurableStopMHz = benchStop;
    RFScanResult scan;
    for (double f = benchStart; f <= benchStop; f += benchBin) {
        scan.samples.push_back({f, -95 + 20 * std::sin(f)});
    }
    scan.noiseFloorDBm = -92;
    content.scan = std::move(scan);
    canvas.setContent(std::move(content));
    QImage image(1200, 170, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        canvas.paintContent(painter, QSizeF(1200, 170));
    }
}
BENCHMARK(tracePaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
