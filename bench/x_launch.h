#pragma once
// Launching a program under the bench's X display and watching it from the
// outside: its top-level windows being mapped, in a home of its own.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <xcb/xcb.h>

extern char** environ;

namespace reelkit::bench {

/// Watches the X server's root window for top-level windows being mapped.
class MapWatch {
public:
    using Clock = std::chrono::steady_clock;

    MapWatch() {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ready = true;
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    bool ready() const { return m_ready; }
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    /// Waits for a top-level window (not a menu or tooltip) to be mapped;
    /// returns it, or XCB_NONE when none was within `limit`.
    xcb_window_t waitForMap(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                xcb_window_t mapped = XCB_NONE;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* notify = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (!notify->override_redirect) mapped = notify->window;
                }
                std::free(event);
                if (mapped != XCB_NONE) return mapped;
            }
            if (xcb_connection_has_error(m_connection)) return XCB_NONE;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, 50);
        }
        return XCB_NONE;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    bool m_ready = false;
};

/// This process's environment with HOME and every XDG folder moved into
/// `home` (made here), on the X display: a program started with it finds
/// no settings, caches or running copy of anyone else's.
inline std::vector<std::string> isolatedEnvironment(const std::filesystem::path& home) {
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

/// Starts `command` with `environment` and its output to /dev/null;
/// returns its process id, or 0 when it could not start (said on stderr).
inline pid_t startQuietly(const std::vector<std::string>& command,
                          const std::vector<std::string>& environment) {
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
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        fmt::print(stderr, "cannot start {}: {}\n", command[0], std::strerror(error));
        return 0;
    }
    return pid;
}

/// What a bench that launches Reelkit under an X server is given: the
/// program (the reelkit of the same build unless named) and the rounds.
struct LaunchArguments {
    std::filesystem::path reelkit;
    int rounds = 0;
};

/// Reads "[--rounds N] [REELKIT]"; nothing, with the reason printed, when
/// there is no X display to run on.
inline std::optional<LaunchArguments> launchArguments(const char* bench, int argc, char** argv,
                                                      int rounds) {
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    LaunchArguments arguments{self.parent_path().parent_path() / "Reelkit" / "reelkit", rounds};
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--rounds") == 0 && index + 1 < argc)
            arguments.rounds = std::max(1, std::atoi(argv[++index]));
        else
            arguments.reelkit = argv[index];
    }
    if (!std::getenv("DISPLAY")) {
        fmt::print(stderr, "{} needs an X display: run it under xvfb-run\n", bench);
        return std::nullopt;
    }
    return arguments;
}

} // namespace reelkit::bench
