// One drive scan or one tree listing over a real folder, to set beside
//   find DIR -printf '%s %T@\n'      (scan)
//   tree -a --du -o FILE DIR         (tree)
// Usage: file_tools_bench scan DIR
//        file_tools_bench tree DIR [--rounds N]
//        file_tools_bench make-tree DIR [ENTRIES]
// The scan runs each tool once. The tree listing alternates ours and tree
// over N rounds (5 by default) after a warm-up of each, so the cache is
// warm, and prints the medians and their ratio. Both write their listing to
// a file in the system's temporary folder, outside DIR; ours also syncs it
// (tree does not). make-tree lays out a card-like tree to list: folders five
// deep, clips, sidecars and hidden files, sizes set without writing data.
// Goal: tree listing at most 1.2 x tree -a --du.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "file_tools/file_comparator/FileComparatorEngine.h"
#include "file_tools/tree_generator/TreeGeneratorEngine.h"
#include "platform/ChildProcess.h"

#include "alternating_rounds.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a tool with its output discarded into the pipe; its time and line count.
void timeTool(const std::string& label, const std::filesystem::path& program, std::vector<std::string> arguments) {
    if (!std::filesystem::exists(program)) {
        fmt::print("{}: {} not found\n", label, program.string());
        return;
    }
    reelkit::ChildSpec spec;
    spec.executable = program;
    spec.arguments = std::move(arguments);
    reelkit::ChildRunLimits limits;
    limits.maxCapturedBytes = std::size_t(1) << 34;
    const auto start = Clock::now();
    const auto run = reelkit::runChild(spec, limits);
    const double seconds = secondsSince(start);
    const auto lines = std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n');
    fmt::print("{}: {} lines in {:.3f} s, {:.0f} entries/s\n", label, lines, seconds, lines / seconds);
}

// A card-like tree of about `entries` entries below `root`: day folders,
// reels and clips five deep, sidecars, hidden files, names that differ in
// case. The same every time; file sizes are set, not written.
int makeTree(const std::filesystem::path& root, long entries) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto next = [&seed](std::uint64_t bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % bound;
    };
    long made = 0;
    const std::function<void(const std::filesystem::path&, int)> fill =
        [&](const std::filesystem::path& folder, int depth) {
            std::filesystem::create_directories(folder);
            const auto files = 10 + next(50);
            for (std::uint64_t index = 0; index < files && made < entries; ++index, ++made) {
                std::string name = index % 7 == 0 ? fmt::format(".hidden_{:03}", index)
                                   : index % 5 == 0
                                       ? fmt::format("c{:04}_Sidecar.xml", index)
                                       : fmt::format("A{:03}C{:03}_230512_R1AB.mov", depth, index);
                const int fd =
                    ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(next(5'000'000'000ull))) != 0) {
                    fmt::print(stderr, "cannot make {}\n", (folder / name).string());
                    if (fd >= 0) ::close(fd);
                    std::exit(1);
                }
                ::close(fd);
            }
            if (depth >= 5) return;
            const auto folders = 2 + next(4);
            for (std::uint64_t index = 0; index < folders && made < entries; ++index, ++made)
                fill(folder / fmt::format("{}{:03}_Day", index % 2 ? 'D' : 'd', index), depth + 1);
        };
    for (int card = 1; made < entries; ++card)
        fill(root / fmt::format("CARD_{:02}", card), 0);
    fmt::print("{} entries below {}\n", made, root.string());
    return 0;
}

std::filesystem::path temporaryFile(const char* stem) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return {};
    close(fd);
    return pattern;
}

std::size_t lineCount(const std::filesystem::path& file) {
    std::size_t lines = 0;
    FILE* stream = std::fopen(file.c_str(), "r");
    for (int c; stream && (c = std::fgetc(stream)) != EOF;)
        lines += c == '\n';
    if (stream) std::fclose(stream);
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    using namespace reelkit;
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode != "scan" && mode != "tree" && mode != "make-tree") {
        fmt::print(
            stderr,
            "usage: file_tools_bench scan DIR | tree DIR [--rounds N] | make-tree DIR [ENTRIES]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[2];
    if (mode == "make-tree") return makeTree(dir, argc >= 4 ? std::atol(argv[3]) : 50'000);
    if (mode == "scan") {
        FileComparatorEngine::ScanOptions options;
        options.readSize = options.readModDate = true;
        const auto start = Clock::now();
        const auto scan = FileComparatorEngine::scanDrive(dir, options);
        const double seconds = secondsSince(start);
        fmt::print("scanDrive: {} entries in {:.3f} s, {:.0f} entries/s\n", scan.size(), seconds,
                   scan.size() / seconds);
        timeTool("find -printf", "/usr/bin/find", {dir.string(), "-printf", "%s %T@\n"});
        return 0;
    }
    const int rounds = argc >= 5 && std::string(argv[3]) == "--rounds" ? std::atoi(argv[4]) : 5;
    const std::filesystem::path tree = "/usr/bin/tree";
    if (!std::filesystem::exists(tree)) {
        fmt::print(stderr, "{} not found\n", tree.string());
        return 1;
    }
    const auto ours = temporaryFile("file_tools_bench_ours");
    const auto theirs = temporaryFile("file_tools_bench_tree");
    if (ours.empty() || theirs.empty()) return 1;
    const auto runOurs = [&]() -> double {
        const auto start = Clock::now();
        try {
            TreeGeneratorEngine::generate(dir, ours, {});
        } catch (const std::exception& error) {
            fmt::print(stderr, "{}\n", error.what());
            return -1;
        }
        return secondsSince(start);
    };
    const auto runTree = [&]() -> double {
        ChildSpec spec;
        spec.executable = tree;
        spec.arguments = {"-a", "--du", "-o", theirs.string(), dir.string()};
        const auto start = Clock::now();
        const auto run = runChild(spec);
        const double seconds = secondsSince(start);
        return run.exit.succeeded() ? seconds : -1;
    };
    const auto figures = bench::alternate("generate", runOurs, "tree -a --du", runTree, rounds);
    // tree adds a blank line and its count of folders and files.
    fmt::print("lines: generate {}, tree -a --du {}\n", lineCount(ours), lineCount(theirs));
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    return figures.oursMedian > 0 ? 0 : 1;
}
