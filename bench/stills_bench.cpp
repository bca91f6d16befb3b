// Crops and resizes stills through the batch step, one at a time as a batch
// does, and sets the rate and peak memory beside ImageMagick's
//   convert IN -crop WxH+X+Y +repage -resize WxH OUT
// on the same files. Then times bar detection on a 6K frame.
//
//   stills_bench [--count N] [--convert PATH] [--only jpeg|tiff]
//
// Fixtures (24 MP JPEGs and 16-bit TIFFs) are made in a fresh temporary
// folder and removed at the end.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <fmt/format.h>

#include "platform/StillImageFile.h"
#include "stills/engine/FrameExtractBatchRunner.h"
#include "stills/engine/FrameExtractImageProcessor.h"
#include "stills/engine/FrameExtractPlanner.h"
#include "stills/engine/FrameExtractSettings.h"

using namespace reelkit;
using Clock = std::chrono::steady_clock;

namespace {

// Linux gives ru_maxrss in kilobytes, hence the division. The figure is a high-water mark that
// never falls during the life of the process.
long peakRSSMB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024;
}

// Paints a gradient with 200 coloured patches between two black bars, each `bars` rows high; 0
// leaves no bars. The height must exceed twice the bars, or the remainder below divides by zero.
// Nothing is random, so equal arguments give equal pictures: at 6000x4000 without bars, patch 1
// lands at 1919, 729.
QImage picture(int width, int height, QImage::Format format, int bars) {
    QImage image(width, height, format);
    image.fill(Qt::black);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(200, 40, 30));
    gradient.setColorAt(1, QColor(20, 90, 220));
    painter.fillRect(QRect(0, bars, width, height - 2 * bars), gradient);
    for (int i = 0; i < 200; ++i)
        painter.fillRect(QRect((i * 7919) % width, bars + (i * 104729) % (height - 2 * bars), 40, 30),
                         QColor((i * 37) % 255, (i * 91) % 255, (i * 53) % 255));
    return image;
}

// Runs one convert process after another, with crop and size from the same planner as our own
// step, and returns the total seconds, process starts included. Returns -1 at the first input that
// fails. peakMB is only ever raised, so the caller sets its starting value.
double runConvert(const std::string& convert, const std::vector<std::filesystem::path>& inputs,
                  const std::filesystem::path& out, const FrameExtractSettings& settings, long& peakMB) {
    const auto start = Clock::now();
    for (const auto& input : inputs) {
        const auto size = FrameExtractImageProcessor::readPixelSize(input).value();
        const auto plan = FrameExtractPlanner::plan(size, settings);
        // Relies on the settings yielding a crop; with settings that plan none, this dereference
        // would be invalid.
        const auto& crop = *plan.primaryCrop;
        const std::string geometry = fmt::format("{}x{}+{}+{}", crop.crop.width, crop.crop.height, crop.originX,
                                                 crop.originY);
        // The exclamation mark makes ImageMagick take the size exactly instead of fitting the
        // picture within it and keeping its proportions.
        const std::string resize = fmt::format("{}x{}!", plan.finalSize.width, plan.finalSize.height);
        const std::string target = (out / ("convert_" + input.filename().string())).string();
        const pid_t pid = fork();
        if (pid == 0) {
            // Arguments go straight to the program without a shell, so paths need no quoting.
            // execl returns only on failure.
            execl(convert.c_str(), convert.c_str(), input.c_str(), "-crop", geometry.c_str(), "+repage", "-resize",
                  resize.c_str(), target.c_str(), static_cast<char*>(nullptr));
            // Leaves the child at once, without running the parent's exit handlers or flushing its
            // copied output buffers. The parent sees 127 as a failure.
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        // Unlike getrusage with RUSAGE_CHILDREN, this gives the usage of this one child.
        wait4(pid, &status, 0, &usage);
        peakMB = std::max(peakMB, usage.ru_maxrss / 1024);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    int count = 50;
    std::string convert = "/usr/bin/convert";
    std::string only;
    // Reads flags in pairs with their values; a last flag without a value is not looked at, and
    // unknown pairs are skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--count") count = std::atoi(argv[i + 1]);
        else if (flag == "--convert") convert = argv[i + 1];
        else if (flag == "--only") only = argv[i + 1];
    }
    char pattern[] = "/tmp/stills_bench.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path dir = pattern;

    FrameExtractSettings settings;
    settings.aspectInput = "2.39";
    settings.resizeMode = ResizeMode::exactWidth;
    settings.resizeWidth = "3840";
    // The batch goes through the same few sources again and again, so an output that already
    // exists must not stop it.
    settings.overwritePolicy = OverwritePolicy::overwrite;
    settings.outputFolder = (dir / "out").string();
    std::filesystem::create_directories(dir / "out");

    // One kind of fixture. The format serves both as the name Qt's writer takes and as the value
    // matched by --only.
    struct Kind {
        const char* name;
        const char* format;
        const char* extension;
        QImage::Format pixels;
    };
    const Kind kinds[] = {{"24 MP JPEG", "jpeg", "jpg", QImage::Format_RGB32},
                          {"24 MP 16-bit TIFF", "tiff", "tif", QImage::Format_RGBX64}};
    // Five files stand in for the whole batch: still 7 reads source 2, so a larger count needs no
    // more disk space for inputs.
    constexpr int distinct = 5;
    for (const Kind& kind : kinds) {
        if (!only.empty() && only != kind.format) continue;
        std::vector<std::filesystem::path> sources;
        for (int i = 0; i < distinct; ++i) {
            const auto file = dir / fmt::format("src{}.{}", i, kind.extension);
            QImageWriter writer(QString::fromStdString(file.string()), kind.format);
            writer.write(picture(6000, 4000, kind.pixels, 0));
            sources.push_back(file);
        }
        std::vector<std::filesystem::path> inputs;
        for (int i = 0; i < count; ++i) inputs.push_back(sources[static_cast<std::size_t>(i % distinct)]);

        {
            // Where one still's time goes.
            const auto& input = sources.front();
            const auto size = FrameExtractImageProcessor::readPixelSize(input).value();
            const auto plan = FrameExtractPlanner::plan(size, settings);
            auto t = Clock::now();
            // Returns the milliseconds since the last call and restarts the clock, so each call
            // closes one step. Work placed between two calls counts towards the later one.
            const auto lap = [&] {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
                t = Clock::now();
                return ms;
            };
            QImage image = StillImageFile::read(input);
            const double readMs = lap();
            auto rendered = FrameExtractImageProcessor::apply(std::move(image), plan.ops);
            const double renderMs = lap();
            StillWriteOptions options;
            options.metadata = StillImageFile::readMetadata(input);
            const double metadataMs = lap();
            const auto type = FrameExtractImageProcessor::outputType(settings.outputFormat, input);
            const std::string bytes = StillImageFile::encode(rendered.image, type, options);
            const double encodeMs = lap();
            fmt::print("{} steps: read {:.0f} ms, crop+resize {:.0f} ms, metadata {:.0f} ms, encode {:.0f} ms ({} bytes)\n",
                       kind.name, readMs, renderMs, metadataMs, encodeMs, bytes.size());
        }
        // This mark already includes making the fixtures, the step timings above and any earlier
        // kind, so only growth beyond it shows in the later figures.
        const long before = peakRSSMB(RUSAGE_SELF);
        const auto start = Clock::now();
        long afterTen = 0;
        for (int i = 0; i < count; ++i) {
            const auto& input = inputs[static_cast<std::size_t>(i)];
            // Reading the size is inside the timing here as it is in runConvert, which keeps the
            // two totals comparable.
            const auto size = FrameExtractImageProcessor::readPixelSize(input).value();
            const auto result = FrameExtractBatchRunner::process({Uuid::random(), input, size}, settings);
            if (result.status != FrameExtractResult::Status::ok) {
                fmt::print(stderr, "failed: {}\n", result.message);
                return 1;
            }
            // If memory does not build up from still to still, the final mark stays close to this
            // one. With fewer than ten stills it stays 0.
            if (i == 9) afterTen = peakRSSMB(RUSAGE_SELF);
        }
        const double ours = std::chrono::duration<double>(Clock::now() - start).count();
        const long after = peakRSSMB(RUSAGE_SELF);
        fmt::print("{}: {} stills in {:.2f} s, {:.2f} stills/s; peak RSS {} MB before, {} MB after 10, {} MB after {}\n",
                   kind.name, count, ours, count / ours, before, afterTen, after, count);

        long convertPeak = 0;
        const double theirs = runConvert(convert, inputs, dir / "out", settings, convertPeak);
        // A ratio below 1 means our step was faster: 10 s against 20 s prints 0.50.
        if (theirs > 0)
            fmt::print("  convert: {:.2f} s, {:.2f} stills/s, peak RSS {} MB; ratio ours/convert {:.2f}\n", theirs,
                       count / theirs, convertPeak, ours / theirs);
        else
            fmt::print("  convert: not run ({} missing or failed)\n", convert);
        for (const auto& file : sources) std::filesystem::remove(file);
    }

    // Black bars of 300 rows above and below leave 2560 rows of picture for the detection to find.
    const QImage frame = picture(6144, 3160, QImage::Format_RGB32, 300);
    constexpr int rounds = 10;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!FrameExtractImageProcessor::detectContentRect(frame, BarRemovalMode::both)) return 1;
    // The mean over the ten rounds; making the frame is outside the timing.
    const double each = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
    fmt::print("detectContentRect on 6144x3160: {:.1f} ms\n", each);

    std::filesystem::remove_all(dir);
    return 0;
}
