// One drive scan or one tree listing over a real folder, to set beside
//   find DIR -printf '%s %T@\n'      (scan)
//   tree -a --du DIR                 (tree)
// Usage: file_tools_bench scan|tree DIR
// Both tools are run here too, so one call prints all three rates. The tree
// listing is written to a temporary file outside DIR.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "file_tools/file_comparator/FileComparatorEngine.h"
#include "file_tools/tree_generator/TreeGeneratorEngine.h"
#include "platform/ChildProcess.h"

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

} // namespace

int main(int argc, char** argv) {
    using namespace reelkit;
    if (argc != 3 || (std::string(argv[1]) != "scan" && std::string(argv[1]) != "tree")) {
        fmt::print(stderr, "usage: file_tools_bench scan|tree DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[2];
    if (std::string(argv[1]) == "scan") {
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
    std::string pattern = (std::filesystem::temp_directory_path() / "file_tools_bench_XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return 1;
    close(fd);
    const auto start = Clock::now();
    try {
        TreeGeneratorEngine::generate(dir, pattern, {});
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
    }
    const double seconds = secondsSince(start);
    std::size_t lines = 0;
    {
        FILE* file = std::fopen(pattern.c_str(), "r");
        for (int c; file && (c = std::fgetc(file)) != EOF;) lines += c == '\n';
        if (file) std::fclose(file);
    }
    std::filesystem::remove(pattern);
    fmt::print("generate: {} lines in {:.3f} s, {:.0f} entries/s\n", lines, seconds, lines / seconds);
    timeTool("tree -a --du", "/usr/bin/tree", {"-a", "--du", dir.string()});
    return 0;
}
