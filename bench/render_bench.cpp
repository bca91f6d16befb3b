// Rendering the full frame-leader scene of a 4096 x 2160 mode: two frame
// lines with shading and a centre mark, the lens circle, stars, arrows,
// every text. At 1600 pixels wide it is the tool's preview, redrawn after
// each edit; at recording size it is an image export. The scene without
// the leader shows what the chart itself costs: at recording size most of
// the time is the first touch of a 35 MB bitmap, not drawing.
// Goal: the preview within one 60 Hz frame (16 ms).
//
// The same scene as an SVG document, and the recording-size bitmap encoded
// as PNG, JPEG and TIFF. The goal of render plus PNG against rsvg-convert,
// both as whole processes, is render_png_bench's.
//
// The sensor and film comparison chart with twelve entries (the baseline,
// eleven cameras and film apertures, film strips with their perforations,
// extraction boxes, image circles, rulers) and its legend: at 3200 pixels
// as the chart export, at 1200 as the tool's preview after each edit.
// Goal: the 1200-pixel preview within 16 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <QGuiApplication>

#include "cameras/CameraDatabase.h"
#include "leader_scene.h"
#include "model/ImageExportSettings.h"
#include "model/ProjectState.h"
#include "render/FrameLineRenderer.h"
#include "render/ImageEncoder.h"
#include "render/SVGRenderTarget.h"
#include "render/SensorCompareRenderer.h"

namespace {

using namespace tarsil;

using bench::leaderScene;

void leaderRender(benchmark::State& bench, std::optional<std::int64_t> outputWidth, bool leader = true) {
    const ProjectState state = leaderScene();
    const FrameLineRenderer::Options options{.background = FrameLineRenderer::Background::Kind::black,
                                             .showLeader = leader,
                                             .outputWidth = outputWidth};
    for (auto _ : bench) {
        auto image = FrameLineRenderer::render(state, options);
        if (!image) bench.SkipWithError("render failed");
        benchmark::DoNotOptimize(image);
    }
}

void previewAt1600(benchmark::State& bench) { leaderRender(bench, 1600); }
BENCHMARK(previewAt1600)->Unit(benchmark::kMillisecond);

void recordingSize(benchmark::State& bench) { leaderRender(bench, std::nullopt); }
BENCHMARK(recordingSize)->Unit(benchmark::kMillisecond);

void recordingSizeWithoutLeader(benchmark::State& bench) { leaderRender(bench, std::nullopt, false); }
BENCHMARK(recordingSizeWithoutLeader)->Unit(benchmark::kMillisecond);

const FrameLineRenderer::Options recordingOptions{.background = FrameLineRenderer::Background::Kind::black,
                                                  .showLeader = true};

void svgDocument(benchmark::State& bench) {
    const ProjectState state = leaderScene();
    for (auto _ : bench) {
        auto svg = SVGRenderer::svgString(state, recordingOptions);
        if (!svg) bench.SkipWithError("no document");
        benchmark::DoNotOptimize(svg);
    }
}
BENCHMARK(svgDocument)->Unit(benchmark::kMillisecond);

void encodeRecordingSize(benchmark::State& bench, const ImageExportFormat& format) {
    const auto image = FrameLineRenderer::render(leaderScene(), recordingOptions);
    if (!image) return bench.SkipWithError("render failed");
    for (auto _ : bench) {
        auto bytes = ImageEncoder::encode(*image, format);
        if (!bytes) bench.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(bytes);
    }
}
void encodePNG(benchmark::State& bench) { encodeRecordingSize(bench, ImageExportFormat::png()); }
BENCHMARK(encodePNG)->Unit(benchmark::kMillisecond);
void encodeJPEG(benchmark::State& bench) { encodeRecordingSize(bench, ImageExportFormat::jpeg(0.9)); }
BENCHMARK(encodeJPEG)->Unit(benchmark::kMillisecond);
void encodeTIFF8LZW(benchmark::State& bench) {
    encodeRecordingSize(bench, ImageExportFormat::tiff(TIFFBitDepth::eight, TIFFCompression::lzw));
}
BENCHMARK(encodeTIFF8LZW)->Unit(benchmark::kMillisecond);
void encodeTIFF16(benchmark::State& bench) {
    encodeRecordingSize(bench, ImageExportFormat::tiff(TIFFBitDepth::sixteen, TIFFCompression::none));
}
BENCHMARK(encodeTIFF16)->Unit(benchmark::kMillisecond);

ProjectState comparisonScene() {
    ProjectState state(std::string(CameraDatabase::customCameraID), std::nullopt,
                       std::string(CameraDatabase::customModeID),
                       std::string(CameraDatabase::customResolutionID), Codec::custom, 1);
    state.customCanvasW = 6048;
    state.customCanvasH = 4032;
    state.customSensorWidthMM = 36.0;
    state.customSensorHeightMM = 24.0;
    state.compareBaselineImageCircle = true;
    FrameLine a = state.frameLine(FrameLineID::a);
    a.frameW = 6048;
    a.frameH = 2530;
    state.setFrameLine(a);
    const auto film = [](const char* format, bool circle, bool extraction) {
        ComparisonFormat row = ComparisonFormat::film(reelkit::Uuid::random(), format, "", circle);
        row.filmApertureID.reset();
        row.showExtractionRatios = extraction;
        row.filmRenderDoubleEdge = true;
        return row;
    };
    state.comparisonFormats = {film("film-35-academy-4p", false, true), film("film-35-ana-4p", true, true),
                               film("film-s35-full-4p", false, false), film("film-s35-ansi-3p", false, true),
                               film("film-standard16", false, false), film("film-super16", true, false),
                               film("film-super8", false, false),      film("film-65-5p", false, true),
                               film("film-imax-15p", true, false),     film("film-vv-8p", false, true)};
    ComparisonFormat camera;
    camera.id = reelkit::Uuid::random();
    camera.cameraID = std::string(CameraDatabase::customCameraID);
    camera.imagerModeID = std::string(CameraDatabase::customModeID);
    state.comparisonFormats.push_back(camera);
    return state;
}

void comparisonChart(benchmark::State& bench, std::int64_t width) {
    const ProjectState state = comparisonScene();
    if (SensorCompareRenderer::entries(state).size() != 12) return bench.SkipWithError("not twelve entries");
    for (auto _ : bench) {
        auto image = SensorCompareRenderer::render(state, width, true);
        if (!image) bench.SkipWithError("render failed");
        benchmark::DoNotOptimize(image);
    }
}
void comparisonChartPreview(benchmark::State& bench) { comparisonChart(bench, 1200); }
BENCHMARK(comparisonChartPreview)->Unit(benchmark::kMillisecond);
void comparisonChartExport(benchmark::State& bench) { comparisonChart(bench, 3200); }
BENCHMARK(comparisonChartExport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-svg") == 0) {
        const auto svg = SVGRenderer::svgString(leaderScene(), recordingOptions);
        std::ofstream(argv[2], std::ios::binary) << svg.value_or("");
        return svg ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
