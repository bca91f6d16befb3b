// Bakes a 24 MP 16-bit TIFF through 33- and 65-point cubes as an export does
// (read, bake, encode with metadata, write), and sets the rate and peak
// memory beside OpenColorIO's
//   ocioconvert --lut CUBE IN OUT
// on the same file. The bake alone is timed too, in megapixels a second.
//
//   lut_bench [--rounds N] [--ocioconvert PATH]
//
// Fixtures are made in a fresh temporary folder and removed at the end.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <fmt/format.h>

#include "platform/StillImageFile.h"
#include "stills/lut_burn_in/DivodAzeriExporter.h"
#include "stills/lut_burn_in/DivodAzeriPipeline.h"

using namespace reelkit;
using Clock = std::chrono::steady_clock;

namespace {

long lutBenchPeakMB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024;
}

std::string lutBenchCube(int edge) {
    std::string text = fmt::format("TITLE \"bench look\"\nLUT_3D_SIZE {}\n", edge);
    for (int b = 0; b < edge; ++b)
        for (int g = 0; g < edge; ++g)
            for (int r = 0; r < edge; ++r) {
                const double x = r / double(edge - 1), y = g / double(edge - 1), z = b / double(edge - 1);
                text += fmt::format("{:.6f} {:.6f} {:.6f}\n", std::pow(x, 0.7) * 0.95, 0.05 + 0.9 * y * y,
                                    std::sqrt(z) * 0.8 + 0.1 * x);
            }
    return text;
}

QImage lutBenchPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGBX64);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(200, 40, 30));
    gradient.setColorAt(1, QColor(20, 90, 220));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        painter.fillRect(QRect((i * 7919) % width, (i * 104729) % height, 40, 30),
                         QColor((i * 37) % 255, (i * 91) % 255, (i * 53) % 255));
    return image;
}

double lutBenchOcio(const std::string& program, const std::filesystem::path& cube, const std::filesystem::path& in,
                    const std::filesystem::path& out, int rounds, long& peakMB) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::filesystem::remove(out);
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "--lut", cube.c_str(), in.c_str(), out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        peakMB = std::max(peakMB, usage.ru_maxrss / 1024);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    std::string ocioconvert = "/usr/bin/ocioconvert";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--ocioconvert") ocioconvert = argv[i + 1];
    }
    char pattern[] = "/tmp/lut_bench.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path dir = pattern;

    constexpr int width = 6000, height = 4000;
    const auto source = dir / "A001.tif";
    {
        QImageWriter writer(QString::fromStdString(source.string()), "tiff");
        if (!writer.write(lutBenchPicture(width, height))) return 1;
    }
    const double megapixels = width * double(height) / 1e6;

    for (const int edge : {33, 65}) {
        const auto cubeFile = dir / fmt::format("look{}.cube", edge);
        const std::string text = lutBenchCube(edge);
        std::ofstream(cubeFile) << text;
        const CubeLUT lut = CubeLUTParser::parse(text);

        // The bake alone, on a still already decoded.
        const QImage decoded = StillImageFile::read(source);
        double bakeSeconds = 0;
        for (int i = 0; i < rounds; ++i) {
            QImage copy = decoded.copy();
            const auto start = Clock::now();
            const auto baked = DivodAzeriPipeline::bake(std::move(copy), lut, OutputColorSpace::rec709G24, true);
            bakeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            if (baked.image.isNull()) return 1;
        }
        bakeSeconds /= rounds;

        {
            // Where one export's time goes.
            auto t = Clock::now();
            const auto lap = [&] {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
                t = Clock::now();
                return ms;
            };
            QImage image = StillImageFile::read(source);
            const double readMs = lap();
            auto baked = DivodAzeriPipeline::bake(std::move(image), lut, OutputColorSpace::rec709G24, true);
            const double bakeMs = lap();
            StillWriteOptions options;
            options.metadata = StillImageFile::readMetadata(source);
            const double metadataMs = lap();
            const std::string plain = StillImageFile::encode(baked.image, StillImageType::tiff, {});
            const double encodeMs = lap();
            const std::string noted = StillImageFile::encode(baked.image, StillImageType::tiff, options);
            const double notedMs = lap();
            fmt::print("  steps: read {:.0f} ms, bake {:.0f} ms, source metadata {:.0f} ms, encode {:.0f} ms, "
                       "encode with metadata {:.0f} ms ({} bytes)\n",
                       readMs, bakeMs, metadataMs, encodeMs, notedMs, noted.size() + plain.size() * 0);
        }

        DivodAzeriExportRequest request;
        request.sourceURL = source;
        request.lut = lut;
        request.lutName = cubeFile.filename().string();
        request.outputFolder = (dir / "out").string();
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            const auto outcome = DivodAzeriExporter::exportStill(request);
            std::filesystem::remove(outcome.outputURL);
        }
        const double ours = std::chrono::duration<double>(Clock::now() - start).count() / rounds;
        fmt::print("{}-point cube, {:.0f} MP 16-bit TIFF: bake {:.0f} ms ({:.0f} MP/s); export {:.2f} s "
                   "({:.1f} MP/s); peak RSS {} MB\n",
                   edge, megapixels, bakeSeconds * 1000, megapixels / bakeSeconds, ours, megapixels / ours,
                   lutBenchPeakMB(RUSAGE_SELF));

        long ocioPeak = 0;
        const double theirs = lutBenchOcio(ocioconvert, cubeFile, source, dir / "ocio.tif", rounds, ocioPeak);
        if (theirs > 0)
            fmt::print("  ocioconvert --lut: {:.2f} s ({:.1f} MP/s), peak RSS {} MB; ratio ours/ocioconvert {:.2f}\n",
                       theirs, megapixels / theirs, ocioPeak, ours / theirs);
        else
            fmt::print("  ocioconvert: not run ({} missing or failed)\n", ocioconvert);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
