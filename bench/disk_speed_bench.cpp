// One raw pass over a real folder, to set beside
//   fio --name=w --rw=write --direct=1 --end_fsync=1 --bs=64m --size=SIZE --directory=DIR
//       --fallocate=none --scramble_buffers=0
// (and --rw=read for the read). Each pass writes a fresh file without laying
// it out first, hence --fallocate=none. Our buffer is filled with random
// bytes once, outside the timing; fio's default scrambling leaves its data
// slightly compressible, so on a compressing file system (Btrfs with
// compress=zstd) fio pays for compression that our pass does not, while
// --refill_buffers regenerates 64 MiB inside fio's timed loop. Either makes
// fio slower than the drive; --scramble_buffers=0 gives fio the same
// incompressible, filled-once buffer as ours. bench/disk_speed_vs_fio.sh runs
// both in alternating rounds and prints the medians.
// Usage: disk_speed_bench write|read DIR SIZE_BYTES
// The file "disk_speed_bench.rkspeed" in DIR is written by "write" and read
// back by "read"; it is left there so that the read can follow the write.
//
// disk_speed_bench sequence-vs DIR [--frames N] [--frame-mb MB] [--rounds N]
// sets the read half of the image-sequence test, as the disk speed page
// runs and reports it (one cycle of the runner, its read figure), beside
// fio reading the same number of files of the same size one after another
// with the same requests:
//   fio --rw=read --direct=1 --nrfiles=N --filesize=FRAME --bs=CHUNK
//       --file_service_type=sequential --ramp_time=50ms
// whose files a fio write job lays out first, untimed. Both figures are
// each tool's own (bytes over the time its reads took); the line "median
// of" gives them as seconds for the sequence's bytes and their ratio, ours
// over fio's. Needs fio (Debian package fio, installed by
// scripts/setup-deps): without it the comparison says so and is skipped.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "PeerRounds.h"
#include "disk_speed/engine/DiskSpeedRunner.h"
#include "disk_speed/engine/RawDiskIO.h"
#include "platform/ChildProcess.h"

namespace {

using namespace reelkit;
namespace fs = std::filesystem;

int onePass(const std::string& mode, const fs::path& dir, std::int64_t size) {
    const bool write = mode == "write";
    const std::string file = (dir / "disk_speed_bench.rkspeed").string();
    RawDiskIO::Options options;
    options.chunkSizeBytes = DiskSpeedRunner::chunkSizeFor(size);
    try {
        const auto r = write ? RawDiskIO::writeTestFile(file, size, options, {})
                             : RawDiskIO::readTestFile(file, size, options, {});
        fmt::print("{} {} bytes in {:.3f} s: avg {:.1f} MB/s, peak {:.1f} MB/s; O_DIRECT {}; fsync {}\n",
                   mode, r.bytesProcessed, r.elapsedSeconds, r.averageMBs, r.peakMBs,
                   r.noCacheApplied ? "applied" : "refused", r.fullFSyncSucceeded ? "succeeded" : "no");
        if (r.warning) fmt::print("caution: {}\n", *r.warning);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
    return 0;
}

/// One cycle of the runner over `dir`; the read half's MB/s as the page
/// shows it, or nothing when the cycle failed (its log said why).
std::optional<double> oursRead(const fs::path& dir, std::int64_t frames, std::int64_t frameMB) {
    DiskSpeedSettings settings;
    settings.testMode = DiskSpeedTestMode::imageSequence;
    settings.frameCountPreset = DiskSpeedFrameCountPreset::custom;
    settings.customFrameCount = frames;
    settings.frameSizePreset = DiskSpeedFrameSizePreset::custom;
    settings.customFrameSizeMB = frameMB;
    const DiskSpeedTargetSnapshot target{Uuid::random(), dir, "bench", std::nullopt};
    std::optional<double> read;
    DiskSpeedRunner::Turn turn;
    turn.cycleLimit = 1;
    const auto outcome = DiskSpeedRunner::run(
        target, settings,
        [&](const Uuid&, const DiskSpeedTargetUpdate& u) {
            if (u.finishedReadPassMBs) read = *u.finishedReadPassMBs;
        },
        [](const std::string& line, LogSeverity severity) {
            if (severity == LogSeverity::error || severity == LogSeverity::warning) fmt::print("  ours: {}\n", line);
        },
        {}, DiskSpeedPasses::real(), DiskSpeedVolumeProbe::real(), turn);
    if (outcome.end != DiskSpeedRunner::TurnEnd::limitReached) return std::nullopt;
    return read;
}

/// Runs `fio` with `arguments` and returns what it printed.
/// @throws std::runtime_error when it fails.
std::string runFio(const std::string& arguments) {
    ChildSpec spec{"/bin/sh", {"-c", "exec fio " + arguments}};
    const auto run = runChild(spec);
    if (!run.exit.succeeded()) throw std::runtime_error("fio failed: fio " + arguments);
    return run.standardOutput;
}

bool haveFio() {
    ChildSpec spec{"/bin/sh", {"-c", "command -v fio >/dev/null"}};
    return runChild(spec).exit.succeeded();
}

/// fio's read of the same sequence, in MB/s; its files are laid out first
/// and removed after.
double fioRead(const fs::path& dir, std::int64_t frames, std::int64_t frameBytes) {
    const fs::path folder = dir / "disk_speed_bench_fio";
    fs::create_directories(folder);
    const std::string common = fmt::format(
        "--name=sequence --directory={} --nrfiles={} --filesize={} --bs={} --direct=1 "
        "--file_service_type=sequential --scramble_buffers=0 --fallocate=none",
        bench::shellQuote(folder.string()), frames, frameBytes, DiskSpeedRunner::chunkSizeFor(frameBytes));
    runFio("--rw=write --end_fsync=1 --output-format=terse " + common);
    // fio's first read lands in the buffer fio has just allocated and pays
    // for its pages' first use (hundreds of milliseconds on some machines),
    // which ours pays once per run, before its clock: the ramp leaves that
    // one read out of fio's figure.
    const auto json = nlohmann::json::parse(runFio("--rw=read --ramp_time=50ms --output-format=json " + common));
    fs::remove_all(folder);
    return json.at("jobs").at(0).at("read").at("bw_bytes").get<double>() / 1e6;
}

int sequenceVs(const fs::path& dir, std::int64_t frames, std::int64_t frameMB, int rounds) {
    if (!haveFio()) {
        fmt::print("sequence-vs: skipped: fio is not installed (Debian package fio; scripts/setup-deps "
                   "installs it)\n");
        return 0;
    }
    const std::int64_t frameBytes = frameMB * 1'000'000;
    const double passBytes = double(frames) * double(frameBytes);
    bench::printSetting(fmt::format("image-sequence read of {} frames of {} MB, ours (the runner's read half) "
                                    "vs fio --rw=read --direct=1 --nrfiles={} --bs={}",
                                    frames, frameMB, frames, DiskSpeedRunner::chunkSizeFor(frameBytes)),
                        dir);
    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
        std::optional<double> o;
        double f = 0;
        if (round % 2 == 0) {
            o = oursRead(dir, frames, frameMB);
            f = fioRead(dir, frames, frameBytes);
        } else {
            f = fioRead(dir, frames, frameBytes);
            o = oursRead(dir, frames, frameMB);
        }
        if (!o || *o <= 0 || f <= 0) {
            fmt::print("sequence-vs: a round gave no figure\n");
            return 1;
        }
        ours.push_back(passBytes / 1e6 / *o);
        peer.push_back(passBytes / 1e6 / f);
        fmt::print("  round {}: ours {:.1f} MB/s ({:.3f} s), fio {:.1f} MB/s ({:.3f} s), ratio {:.2f} (load {})\n",
                   round + 1, *o, ours.back(), f, peer.back(), ours.back() / peer.back(), bench::loadAverage());
        std::fflush(stdout);
    }
    const auto [best, worst] = std::minmax_element(ours.begin(), ours.end());
    const double o = bench::median(ours), p = bench::median(peer);
    fmt::print("  median of {}: ours {:.3f} s, fio {:.3f} s, ratio {:.2f}; ours slowest/fastest {:.2f}\n", rounds, o,
               p, o / p, *worst / *best);
    fmt::print("  read speed: ours {:.1f} MB/s, fio {:.1f} MB/s, ours/fio {:.2f}\n", passBytes / 1e6 / o,
               passBytes / 1e6 / p, p / o);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && (args[0] == "write" || args[0] == "read"))
        return onePass(args[0], args[1], std::strtoll(args[2].c_str(), nullptr, 10));
    if (args.size() >= 2 && args.size() % 2 == 0 && args[0] == "sequence-vs") {
        std::int64_t frames = 100, frameMB = 24;
        int rounds = 5;
        for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
            const long long value = std::strtoll(args[i + 1].c_str(), nullptr, 10);
            if (args[i] == "--frames" && value >= 1)
                frames = value;
            else if (args[i] == "--frame-mb" && value >= 1)
                frameMB = value;
            else if (args[i] == "--rounds" && value >= 1)
                rounds = int(value);
            else
                frames = 0;
        }
        if (frames > 0) {
            try {
                return sequenceVs(args[1], frames, frameMB, rounds);
            } catch (const std::exception& e) {
                fmt::print(stderr, "{}\n", e.what());
                return 1;
            }
        }
    }
    fmt::print(stderr, "usage: disk_speed_bench write|read DIR SIZE_BYTES\n"
                       "       disk_speed_bench sequence-vs DIR [--frames N] [--frame-mb MB] [--rounds N]\n");
    return 2;
}
