// Runs our code and a standard tool on the same data in alternating
// rounds and prints both times, their medians and the ratio, with the
// machine's load, the file system and the cores the run is pinned to, so
// that one call gives a figure that can be set beside another.
//
// Pin the whole bench with taskset: the tools it starts inherit the cores.
#pragma once

#include "platform/ChildProcess.h"

#include <linux/magic.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// `text` as one word of a POSIX shell.
inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

/// Runs `script` with /bin/sh and waits for it.
/// @throws std::runtime_error when it does not exit with 0.
inline void runShell(const std::string& script) {
    reelkit::ChildSpec spec{"/bin/sh", {"-c", script}};
    spec.mergeStandardError = true;
    const auto run = reelkit::runChild(spec);
    if (!run.exit.succeeded()) {
        // The end of what it said, where the reason is.
        const auto& said = run.standardOutput;
        throw std::runtime_error(
            "failed: " + script + "\n" +
            said.substr(said.size() - std::min<std::size_t>(said.size(), 2000)));
    }
}

/// The load averages of the last 1, 5 and 15 minutes, as uptime shows them.
inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    file >> one >> five >> fifteen;
    return fmt::format("{:.2f}, {:.2f}, {:.2f}", one, five, fifteen);
}

inline std::string fileSystemOf(const std::filesystem::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
        return "ext4";
    case TMPFS_MAGIC:
        return "tmpfs";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    case OVERLAYFS_SUPER_MAGIC:
        return "overlayfs";
    default:
        return fmt::format("type {:#x}", static_cast<unsigned long>(info.f_type));
    }
}

/// The cores this process may run on, "6,7" or "0-7".
inline std::string pinnedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set)) cores.push_back(core);
    std::string text;
    for (std::size_t i = 0; i < cores.size();) {
        std::size_t j = i;
        while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1)
            ++j;
        if (!text.empty()) text += ",";
        text += j > i + 1 ? fmt::format("{}-{}", cores[i], cores[j])
                : j == i  ? fmt::format("{}", cores[i])
                          : fmt::format("{},{}", cores[i], cores[j]);
        i = j + 1;
    }
    return text;
}

/// One line of setting for the figures that follow.
inline void printSetting(const std::string& what, const std::filesystem::path& where) {
    fmt::print("{}\n  file system {} ({}), cores {}, load {}\n", what, fileSystemOf(where),
               where.string(), pinnedCores(), loadAverage());
    std::fflush(stdout);
}

struct Side {
    std::string name;
    /// Untimed, before each run: removes what the last run left.
    std::function<void()> prepare;
    /// The timed work.
    std::function<void()> run;
};

struct Figures {
    std::vector<double> ours;
    std::vector<double> peer;
    double ratio() const { return median(ours) / median(peer); }
};

/// `rounds` rounds of both, the order alternating (ours first in the first
/// round), and the medians.
inline Figures alternate(int rounds, const Side& ours, const Side& peer) {
    Figures figures;
    auto timed = [](const Side& side) {
        if (side.prepare) side.prepare();
        return secondsOf(side.run);
    };
    for (int round = 0; round < rounds; ++round) {
        double oursSeconds = 0;
        double peerSeconds = 0;
        if (round % 2 == 0) {
            oursSeconds = timed(ours);
            peerSeconds = timed(peer);
        } else {
            peerSeconds = timed(peer);
            oursSeconds = timed(ours);
        }
        figures.ours.push_back(oursSeconds);
        figures.peer.push_back(peerSeconds);
        fmt::print("  round {}: {} {:.3f} s, {} {:.3f} s, ratio {:.2f} (load {})\n", round + 1,
                   ours.name, oursSeconds, peer.name, peerSeconds, oursSeconds / peerSeconds,
                   loadAverage());
        std::fflush(stdout);
    }
    const auto [best, worst] = std::minmax_element(figures.ours.begin(), figures.ours.end());
    fmt::print(
        "  median of {}: {} {:.3f} s, {} {:.3f} s, ratio {:.2f}; {} slowest/fastest {:.2f}\n",
        rounds, ours.name, median(figures.ours), peer.name, median(figures.peer), figures.ratio(),
        ours.name, *worst / *best);
    std::fflush(stdout);
    return figures;
}

/// Writes out what earlier runs left unwritten, so that a run does not pay
/// for the one before it.
inline void settle() {
    runShell("sync");
}

/// Drops every regular file below `folder` from the page cache, written
/// data flushed first (dirty pages stay), so that the next read comes from
/// the drive. Returns how many files were dropped.
inline int evict(const std::filesystem::path& folder) {
    // One flush of the file system, not one per file: each of those asks
    // the drive to empty its cache, which on a busy disk takes tens of
    // milliseconds even for a file with nothing to write.
    if (const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); root >= 0) {
        ::syncfs(root);
        ::close(root);
    }
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::error_code unreadable;
        if (!entry.is_regular_file(unreadable) || entry.is_symlink(unreadable)) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0) ++files;
        ::close(fd);
    }
    return files;
}

} // namespace bench
