// Measures the ASC MHL hasher on real files, so that any build can be held
// against xxhsum, md5sum and sha1sum on the same (cached) file:
//
//   mhl_bench hash FILE...              every format in one pass
//   mhl_bench hash --format xxh64 FILE  one format (repeat --format for more)
//
// Prints each format's canonical text and the throughput in MB/s
// (1 MB = 1,000,000 bytes).

#include "mhl/MHLMultiHasher.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

int usage() {
    std::fputs("usage: mhl_bench hash [--format NAME]... FILE...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace reelkit;
    if (argc < 3 || std::string(argv[1]) != "hash") return usage();

    std::vector<MHLHashFormat> formats;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--format" && i + 1 < argc) {
            const auto format = mhlHashFormatFromString(argv[++i]);
            if (!format) return usage();
            formats.push_back(*format);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return usage();
    if (formats.empty()) formats.assign(allMHLHashFormats.begin(), allMHLHashFormats.end());

    int status = 0;
    for (const auto& file : files) {
        try {
            std::size_t bytes = 0;
            const auto start = std::chrono::steady_clock::now();
            const auto values = MHLMultiHasher::hashFile(file, formats, MHLMultiHasher::chunkSize,
                                                         [&](std::size_t n) { bytes += n; });
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            for (const auto& [format, value] : values)
                fmt::print("{:<7} {}  {}\n", toString(format), value, file);
            const double seconds = elapsed.count();
            fmt::print("{} bytes in {:.3f} s: {:.0f} MB/s\n", bytes, seconds,
                       seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0);
        } catch (const std::exception& error) {
            fmt::print(stderr, "{}\n", error.what());
            status = 1;
        }
    }
    return status;
}
