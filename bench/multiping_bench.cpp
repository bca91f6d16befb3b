// A loopback sweep through the engine, set beside
//   xargs -P 256 -n 1 /usr/bin/ping -n -c 1 -W 1
// over the same 500 hosts (127.0.0.1 ... 127.0.1.244; all of 127/8 answers).
// Usage: multiping_bench sweep
// Prints wall time and CPU (self and children) for both runs and their ratio.
// multiping_bench page [host|name|latency] [cycles] [hidden] runs the
// monitor's views under the same list instead, measuring 10 cycles unless
// told otherwise; "hidden" leaves the views unshown (multiping_page_bench.cpp).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include "multi_ping/engine/IPv4.h"
#include "multi_ping/engine/MultiPingEngine.h"
#include "multi_ping/engine/MultiPingThrottledSweep.h"
#include "platform/ChildProcess.h"

namespace {

// Both figures are in seconds. Wall is elapsed time, while cpu adds user and system time, so
// parallel work can push cpu above wall.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// RUSAGE_CHILDREN covers only children that have ended and been waited for, so work passed to
// measure() must reap its processes before it returns or their time is lost.
double cpuNow() {
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime)
        + seconds(children.ru_stime);
}

template <class F>
Cost measure(F&& run) {
    const auto cpu = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    run();
    // Braced initialisers are evaluated left to right, so the wall clock is read before the
    // closing cpuNow() call.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpuNow() - cpu};
}

} // namespace

int multiPingPageBench(int argc, char** argv, const std::string& sortMode, int measuredCycles,
                       bool showViews);

int main(int argc, char** argv) {
    using namespace reelkit;
    // Arguments are positional: "hidden" counts only after a cycle count. A non-numeric count
    // becomes 0 in atoi and is raised to 1.
    if (argc >= 2 && std::string(argv[1]) == "page")
        return multiPingPageBench(argc, argv, argc >= 3 ? argv[2] : "host",
                                  argc >= 4 ? std::max(1, std::atoi(argv[3])) : 10,
                                  !(argc >= 5 && std::string(argv[4]) == "hidden"));
    if (argc != 2 || std::string(argv[1]) != "sweep") {
        fmt::print(stderr, "usage: multiping_bench sweep | page [host|name|latency] [cycles] [hidden]\n");
        return 2;
    }
    std::vector<std::string> hosts;
    const auto first = IPv4Address::parse("127.0.0.1")->value;
    // The last offset is 499, and 1 + 499 = 500 = 256 + 244, which carries into the third octet
    // and gives 127.0.1.244.
    for (std::uint32_t i = 0; i < 500; ++i) hosts.push_back(IPv4Address(first + i).string());

    int reachable = 0;
    // The engine is built and destroyed inside the timed lambda, so its setup and teardown count
    // towards its cost.
    const auto ours = measure([&] {
        MultiPingEngine engine;
        MultiPingThrottledSweep::run<std::string, MultiPingResult>(
            hosts, 256,
            [&](const std::string& host, std::function<void(MultiPingResult)> deliver) {
                engine.start({host, 1.0, 1, true}, std::move(deliver));
            },
            [&](MultiPingResult result) {
                reachable += result.kind == MultiPingResultKind::reachable;
                return true;
            });
    });

    // mkstemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char listPath[] = "/tmp/multiping_bench-XXXXXX";
    const int fd = ::mkstemp(listPath);
    if (fd < 0) return 1;
    ::close(fd);
    {
        // The inner scope closes and flushes the list before xargs opens it.
        std::ofstream list(listPath);
        for (const auto& host : hosts) list << host << '\n';
    }
    const auto theirs = measure([&] {
        ChildSpec spec;
        spec.executable = "/usr/bin/xargs";
        // With -n 1, each host gets its own ping process, at most 256 at once.
        spec.arguments = {"-a", listPath, "-P", "256", "-n", "1", "/usr/bin/ping", "-n", "-c", "1", "-W", "1"};
        runChild(spec);
    });
    ::unlink(listPath);

    fmt::print("sweep: {} of {} reachable\n", reachable, hosts.size());
    fmt::print("engine: wall {:.3f} s, cpu {:.3f} s\n", ours.wall, ours.cpu);
    fmt::print("xargs:  wall {:.3f} s, cpu {:.3f} s\n", theirs.wall, theirs.cpu);
    // Engine over xargs: 0.5 s against 2.0 s prints 0.25x, so below 1 favours the engine.
    fmt::print("ratio:  wall {:.2f}x, cpu {:.2f}x\n", ours.wall / theirs.wall, ours.cpu / theirs.cpu);
    return 0;
}
