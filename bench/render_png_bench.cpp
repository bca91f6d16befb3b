// The recording-size frame-leader picture exported as PNG by a whole
// process, beside rsvg-convert turning our own SVG export of the same scene
// into a PNG of the same size:
//   render_png_bench --render OUT.png     renders the scene, writes the PNG
//   render_png_bench --write-svg OUT.svg  writes the scene's SVG export
//   render_png_bench [--rounds N]         both as processes, alternating
// The last form writes the SVG once, then runs a warm-up of each and N
// rounds (5 by default) of `render_png_bench --render` and
// `rsvg-convert -o OUT.png scene.svg`, and prints the medians and their
// ratio. Pin it with taskset; the children inherit the cores.
// Goal: ours no slower than rsvg-convert (ratio at most 1).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <QGuiApplication>
#include <QImage>

#include "export/ImageExporter.h"
#include "export/SVGExporter.h"
#include "leader_scene.h"
#include "model/ImageExportSettings.h"
#include "platform/ChildProcess.h"

#include "alternating_rounds.h"

namespace {

using Clock = std::chrono::steady_clock;

bool writeFile(const char* path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

// As the frame-line tool's "Frame Leader (PNG)" export on a black background.
int exportScene(int argc, char** argv, bool svg, const char* path) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    const tarsil::FrameLineRenderer::Background black{
        tarsil::FrameLineRenderer::Background::Kind::black};
    try {
        const std::string bytes = svg ? tarsil::SVGExporter(true, black, false, std::nullopt)
                                            .exportState(tarsil::bench::leaderScene())
                                      : tarsil::ImageExporter(tarsil::ImageExportFormat::png(),
                                                              true, black, false, std::nullopt)
                                            .exportState(tarsil::bench::leaderScene());
        return writeFile(path, bytes) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

double timeProcess(const std::filesystem::path& program, std::vector<std::string> arguments) {
    reelkit::ChildSpec spec;
    spec.executable = program;
    spec.arguments = std::move(arguments);
    const auto start = Clock::now();
    const auto run = reelkit::runChild(spec);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!run.exit.succeeded()) {
        fmt::print(stderr, "{} failed: {}\n", program.string(), run.standardError);
        return -1;
    }
    return seconds;
}

QSize pngSize(const std::filesystem::path& file) {
    return QImage(QString::fromStdString(file.string()), "png").size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--render") == 0)
        return exportScene(argc, argv, false, argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-svg") == 0)
        return exportScene(argc, argv, true, argv[2]);
    const int rounds = argc == 3 && std::strcmp(argv[1], "--rounds") == 0 ? std::atoi(argv[2]) : 5;

    const std::filesystem::path rsvg = "/usr/bin/rsvg-convert";
    if (!std::filesystem::exists(rsvg)) {
        fmt::print(stderr, "{} not found (librsvg2-bin)\n", rsvg.string());
        return 1;
    }
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    char pattern[] = "/tmp/render_png_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path dir = pattern;
    const auto svg = dir / "scene.svg", ours = dir / "ours.png", theirs = dir / "rsvg.png";
    if (timeProcess(self, {"--write-svg", svg.string()}) < 0) return 1;

    const auto figures = reelkit::bench::alternate(
        "render + PNG",
        [&] {
            return timeProcess(self, {"--render", ours.string()});
        },
        "rsvg-convert",
        [&] {
            return timeProcess(rsvg, {"-o", theirs.string(), svg.string()});
        },
        rounds);
    {
        // Sizes are read through Qt, which needs no application for PNG.
        const QSize a = pngSize(ours), b = pngSize(theirs);
        fmt::print("PNG: ours {}x{} {} bytes, rsvg-convert {}x{} {} bytes\n", a.width(), a.height(),
                   std::filesystem::file_size(ours), b.width(), b.height(),
                   std::filesystem::file_size(theirs));
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return figures.oursMedian > 0 ? 0 : 1;
}
