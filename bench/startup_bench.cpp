// From the start of the process to its main window mapped on the X server:
// Reelkit beside a bare Qt window of the same size (this program run with
// --bare-window), both started by this program and watched through the X
// server's map notifications, so neither needs a hook of its own.
// Usage, under Xvfb and pinned:
//   xvfb-run -s '-screen 0 1400x1000x24' taskset -c 4,5 startup_bench [--rounds N] [REELKIT]
// REELKIT defaults to the reelkit of the same build. Both run with a fresh
// home of their own (settings, caches, runtime folder), made by the warm-up
// launch, so each measured launch is an ordinary second launch.
// Goal: Reelkit under 150 ms.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include "alternating_rounds.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int bareWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1280, 850);
    window.show();
    return application.exec();
}

class MapWatch {
public:
    MapWatch() {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ready = true;
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    bool ready() const { return m_ready; }

    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    /// Waits for a top-level window (not a menu or tooltip) to be mapped.
    bool waitForMap(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool mapped =
                    (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                    !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (mapped) return true;
            }
            if (xcb_connection_has_error(m_connection)) return false;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, 50);
        }
        return false;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    bool m_ready = false;
};

/// Starts `argv`, returns the seconds until its first top-level window is
/// mapped (negative when it never is), then ends it and waits for its end.
double timeToMap(MapWatch& watch, const std::vector<std::string>& command,
                 const std::vector<std::string>& environment) {
    watch.drain();
    std::vector<char*> argv, envp;
    for (const auto& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        fmt::print(stderr, "cannot start {}: {}\n", command[0], std::strerror(error));
        return -1;
    }
    const bool mapped = watch.waitForMap(std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!mapped) fmt::print(stderr, "{} mapped no window\n", command[0]);
    return mapped ? seconds : -1;
}

std::vector<std::string> isolatedEnvironment(const std::filesystem::path& home) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('='));
        if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name == "QT_QPA_PLATFORM") continue;
        environment.push_back(text);
    }
    for (const char* folder : {"config", "data", "cache", "runtime"}) {
        std::filesystem::create_directories(home / folder);
        ::chmod((home / folder).c_str(), 0700);
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    environment.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    environment.push_back("QT_QPA_PLATFORM=xcb");
    return environment;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--bare-window") == 0) return bareWindow(argc, argv);

    int rounds = 5;
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    std::filesystem::path reelkit = self.parent_path().parent_path() / "Reelkit" / "reelkit";
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--rounds") == 0 && index + 1 < argc)
            rounds = std::atoi(argv[++index]);
        else
            reelkit = argv[index];
    }
    if (!std::getenv("DISPLAY")) {
        fmt::print(stderr, "startup_bench needs an X display: run it under xvfb-run\n");
        return 2;
    }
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
