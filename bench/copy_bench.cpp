// Copies a folder tree with the inline hashing copier and prints what it
// copied and how fast, to set beside "cp -r SRC DST && sync".
//
//   copy_bench SRC DST [--hash xxh64]
//
// DST is created; the time includes every file's flush to the disk.

#include "mhl/MHLHashFormat.h"
#include "sync/InlineHashingCopier.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

int main(int argc, char** argv) {
    using namespace reelkit;
    if (argc != 3 && !(argc == 5 && std::string_view(argv[3]) == "--hash")) {
        fmt::print(stderr, "usage: copy_bench SRC DST [--hash FORMAT]\n");
        return 2;
    }
    std::set<MHLHashFormat> formats{MHLHashFormat::xxh64};
    if (argc == 5) {
        const auto format = mhlHashFormatFromString(argv[4]);
        if (!format) {
            fmt::print(stderr, "unknown hash format: {}\n", argv[4]);
            return 2;
        }
        formats = {*format};
    }
    InlineHashingCopier::Result result;
    const auto started = std::chrono::steady_clock::now();
    try {
        InlineHashingCopier::createDirectory(argv[2], result);
        InlineHashingCopier::copyContents(argv[1], argv[2], "", formats, 4 * 1024 * 1024, {}, {}, result);
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fmt::print("files {}\nbytes {}\nseconds {:.3f}\nthroughput {:.1f} MB/s\n", result.filesCopied,
               result.bytesCopied, seconds, seconds > 0 ? static_cast<double>(result.bytesCopied) / 1e6 / seconds : 0.0);
    return 0;
}
