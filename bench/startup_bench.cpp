// From the start of the process to its main window mapped on the X server:
// Reelkit beside a bare Qt window of the same size (this program run with
// --bare-window), both started by this program and watched through the X
// server's map notifications, so neither needs a hook of its own.
// Usage, under Xvfb and pinned:
//   xvfb-run -s '-screen 0 1400x1000x24' taskset -c 4,5 startup_bench [--rounds N] [REELKIT]
// REELKIT defaults to the reelkit of the same build. Both run with a fresh
// home of their own (settings, caches, runtime folder), made by the warm-up
// launch, so each measured launch is an ordinary second launch.
// Goal: Reelkit within 2 times the bare Qt window, on any machine: a
// start-up tuned to one machine's scheduler is no goal.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "alternating_rounds.h"
#include "x_launch.h"

namespace {

using Clock = std::chrono::steady_clock;
using reelkit::bench::isolatedEnvironment;
using reelkit::bench::MapWatch;

int bareWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1280, 850);
    window.show();
    return application.exec();
}

/// Starts `argv`, returns the seconds until its first top-level window is
/// mapped (negative when it never is), then ends it and waits for its end.
double timeToMap(MapWatch& watch, const std::vector<std::string>& command,
                 const std::vector<std::string>& environment) {
    watch.drain();
    const auto start = Clock::now();
    const pid_t pid = reelkit::bench::startQuietly(command, environment);
    if (pid <= 0) return -1;
    const bool mapped = watch.waitForMap(std::chrono::seconds(20)) != XCB_NONE;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!mapped) fmt::print(stderr, "{} mapped no window\n", command[0]);
    return mapped ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--bare-window") == 0) return bareWindow(argc, argv);

    const auto arguments = reelkit::bench::launchArguments("startup_bench", argc, argv, 5);
    if (!arguments) return 2;
    const int rounds = arguments->rounds;
    const std::filesystem::path& reelkit = arguments->reelkit;
    const auto self = std::filesystem::canonical("/proc/self/exe");
    MapWatch watch;
    if (!watch.ready()) {
        fmt::print(stderr, "cannot reach the X display\n");
        return 1;
    }
    char pattern[] = "/tmp/startup_bench_XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path home = pattern;
    const auto environment = isolatedEnvironment(home);
    const auto figures = reelkit::bench::alternate(
        "reelkit", [&] { return timeToMap(watch, {reelkit.string()}, environment); },
        "bare Qt window",
        [&] {
            return timeToMap(watch, {self.string(), "--bare-window"}, environment);
        },
        rounds);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return figures.oursMedian > 0 ? 0 : 1;
}
