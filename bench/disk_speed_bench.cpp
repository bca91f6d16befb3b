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
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "disk_speed/engine/DiskSpeedRunner.h"
#include "disk_speed/engine/RawDiskIO.h"

int main(int argc, char** argv) {
    using namespace reelkit;
    if (argc != 4 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "read")) {
        fmt::print(stderr, "usage: disk_speed_bench write|read DIR SIZE_BYTES\n");
        return 2;
    }
    const bool write = std::string(argv[1]) == "write";
    const std::string file = (std::filesystem::path(argv[2]) / "disk_speed_bench.rkspeed").string();
    const std::int64_t size = std::strtoll(argv[3], nullptr, 10);
    RawDiskIO::Options options;
    options.chunkSizeBytes = DiskSpeedRunner::chunkSizeFor(size);
    try {
        const auto r = write ? RawDiskIO::writeTestFile(file, size, options, {})
                             : RawDiskIO::readTestFile(file, size, options, {});
        fmt::print("{} {} bytes in {:.3f} s: avg {:.1f} MB/s, peak {:.1f} MB/s; O_DIRECT {}; fsync {}\n",
                   argv[1], r.bytesProcessed, r.elapsedSeconds, r.averageMBs, r.peakMBs,
                   r.noCacheApplied ? "applied" : "refused", r.fullFSyncSucceeded ? "succeeded" : "no");
        if (r.warning) fmt::print("caution: {}\n", *r.warning);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
    return 0;
}
