// Reelkit's memory as a user leaves it: idle after start, then after
// opening every page once in sidebar order at the default window size. The
// real program is started in a fresh home (no settings, no caches) and
// driven from the outside through the X server: the window gets the input
// focus and Alt+Down steps the sidebar, as a user's keyboard does; each
// page counts as shown once the window's title names it and the resident
// size has settled.
// Usage, under Xvfb:
//   xvfb-run -s '-screen 0 1400x1000x24' memory_bench [--rounds N] [REELKIT]
// Figures (median of the rounds, each a launch of its own): VmRSS; Pss,
// which shares a shared library's pages among the processes using it; and
// private memory (clean and dirty), which is the process's alone; VmRSS is
// also split into anonymous memory (heap, stacks, images) and mapped files.
// Goal: resident size under 80 MB after every page.
// With MEMORY_BENCH_SHOTS=DIR set, the screen is saved as DIR/NN.png once
// each page has settled (ImageMagick's import), for looking at the pages.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include "alternating_rounds.h"
#include "x_launch.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using reelkit::bench::MapWatch;

constexpr double goalMB = 80;
constexpr int pageCount = 18;

struct Memory {
    double rssMB = 0;
    double pssMB = 0;
    double privateMB = 0;
    /// VmRSS split: the heap and other private allocations, and mapped
    /// files (the program, its libraries, fonts).
    double anonMB = 0;
    double fileMB = 0;
};

/// The kB figure of the line starting with `key` in a /proc file, or -1.
double procField(const std::string& path, const std::string& key) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream rest(line.substr(key.size()));
        double kilobytes = -1;
        rest >> kilobytes;
        return kilobytes;
    }
    return -1;
}

Memory readMemory(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string rollup = proc + "/smaps_rollup";
    Memory memory;
    memory.rssMB = procField(proc + "/status", "VmRSS:") / 1024;
    memory.anonMB = procField(proc + "/status", "RssAnon:") / 1024;
    memory.fileMB = procField(proc + "/status", "RssFile:") / 1024;
    memory.pssMB = procField(rollup, "Pss:") / 1024;
    memory.privateMB =
        (procField(rollup, "Private_Clean:") + procField(rollup, "Private_Dirty:")) / 1024;
    return memory;
}

/// Waits until the resident size has moved less than 64 kB over two seconds
/// (a page that loads or lays out a moment later counts, and so does what
/// the program hands back once the user has stayed on the page), at most
/// 15 s.
Memory settledMemory(pid_t pid) {
    constexpr std::size_t samples = 21; // 100 ms apart
    const auto deadline = Clock::now() + 15s;
    std::vector<double> recent;
    while (Clock::now() < deadline) {
        recent.push_back(readMemory(pid).rssMB);
        if (recent.size() > samples) recent.erase(recent.begin());
        if (recent.size() == samples) {
            const auto [low, high] = std::minmax_element(recent.begin(), recent.end());
            if (*high - *low < 64.0 / 1024) break;
        }
        std::this_thread::sleep_for(100ms);
    }
    return readMemory(pid);
}

class Keyboard {
public:
    Keyboard(xcb_connection_t* connection, xcb_window_t root)
        : m_connection(connection)
        , m_root(root) {}

    /// The keycode that types `keysym` without modifiers, or 0.
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto cookie = xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count);
        xcb_get_keyboard_mapping_reply_t* reply =
            xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr);
        if (!reply) return 0;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int code = 0; code < count && !found; ++code)
            if (symbols[code * perCode] == keysym)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + code);
        std::free(reply);
        return found;
    }

    /// Gives `window` the input focus, as clicking into it would.
    void focus(xcb_window_t window) const {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    /// Presses and releases `keycode` with the `modifiers` held, sent to
    /// `window`.
    void press(xcb_window_t window, xcb_keycode_t keycode, std::uint16_t modifiers) const {
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = keycode;
            event.time = XCB_CURRENT_TIME;
            event.root = m_root;
            event.event = window;
            event.child = XCB_NONE;
            event.state = modifiers;
            event.same_screen = 1;
            xcb_send_event(m_connection, false, window,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                 : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};

std::string windowTitle(xcb_connection_t* connection, xcb_window_t window) {
    const auto atom = [connection](const char* name) {
        auto cookie = xcb_intern_atom(connection, false, std::strlen(name), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t made = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return made;
    };
    static const xcb_atom_t netName = atom("_NET_WM_NAME");
    static const xcb_atom_t utf8 = atom("UTF8_STRING");
    auto cookie = xcb_get_property(connection, false, window, netName, utf8, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::string title;
    if (reply) {
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return title;
}

/// Waits until the window's title is other than `before` (at most 10 s);
/// returns the title then.
std::string waitForTitleChange(xcb_connection_t* connection, xcb_window_t window,
                               const std::string& before) {
    const auto deadline = Clock::now() + 10s;
    std::string title = windowTitle(connection, window);
    while (title == before && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        title = windowTitle(connection, window);
    }
    return title;
}

/// Saves the X screen as `dir`/NN.png when `dir` is set.
void saveScreen(const char* dir, int page) {
    if (!dir || !*dir) return;
    const std::string command =
        fmt::format("import -window root '{}/{:02}.png' 2>/dev/null", dir, page + 1);
    if (std::system(command.c_str()) != 0) fmt::print(stderr, "could not save the screen\n");
}

struct Visit {
    std::string title;
    Memory memory;
};

/// One launch: idle first, then each page. Empty when the program failed to
/// show its window or to step through every page.
std::vector<Visit> oneLaunch(MapWatch& watch, const std::string& reelkit,
                             const std::vector<std::string>& environment) {
    watch.drain();
    const pid_t pid = reelkit::bench::startQuietly({reelkit}, environment);
    if (pid <= 0) return {};
    std::vector<Visit> visits;
    const xcb_window_t window = watch.waitForMap(std::chrono::seconds(20));
    if (window == XCB_NONE) fmt::print(stderr, "{} mapped no window\n", reelkit);
    Keyboard keyboard(watch.connection(), watch.root());
    const xcb_keycode_t down = keyboard.keycodeOf(0xff54); // XK_Down
    if (window != XCB_NONE && down == 0) fmt::print(stderr, "the keyboard has no Down key\n");
    if (window != XCB_NONE && down != 0) {
        keyboard.focus(window);
        const char* shots = std::getenv("MEMORY_BENCH_SHOTS");
        visits.push_back({windowTitle(watch.connection(), window), settledMemory(pid)});
        saveScreen(shots, 0);
        for (int page = 1; page < pageCount; ++page) {
            keyboard.press(window, down, XCB_MOD_MASK_1); // Alt+Down: the next page
            const std::string title =
                waitForTitleChange(watch.connection(), window, visits.back().title);
            if (title == visits.back().title) {
                fmt::print(stderr, "page {} did not open (the title stayed \"{}\")\n", page + 1,
                           title);
                visits.clear();
                break;
            }
            visits.push_back({title, settledMemory(pid)});
            saveScreen(shots, page);
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return visits;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = reelkit::bench::launchArguments("memory_bench", argc, argv, 3);
    if (!arguments) return 2;
    const int rounds = arguments->rounds;
    const std::filesystem::path& reelkit = arguments->reelkit;
    MapWatch watch;
    if (!watch.ready()) {
        fmt::print(stderr, "cannot reach the X display\n");
        return 1;
    }

    std::vector<std::vector<Visit>> launches;
    for (int round = 0; round < rounds; ++round) {
        // A home of its own each time: every launch is a first one.
        char pattern[] = "/tmp/memory_bench_XXXXXX";
        if (!::mkdtemp(pattern)) return 1;
        const std::filesystem::path home = pattern;
        auto visits = oneLaunch(watch, reelkit.string(), reelkit::bench::isolatedEnvironment(home));
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        if (visits.size() != pageCount) return 1;
        fmt::print("round {}: idle {:.1f} MB, after every page {:.1f} MB (VmRSS)\n", round + 1,
                   visits.front().memory.rssMB, visits.back().memory.rssMB);
        std::fflush(stdout);
        launches.push_back(std::move(visits));
    }

    const auto medianOf = [&](int page, double Memory::*field) {
        std::vector<double> values;
        for (const auto& visits : launches)
            values.push_back(visits[static_cast<std::size_t>(page)].memory.*field);
        return reelkit::bench::median(values);
    };
    fmt::print("\nmedian of {} launches, MB   {:>8} {:>8} {:>8} {:>8} {:>8} {:>8}\n", rounds,
               "VmRSS", "+VmRSS", "anon", "file", "Pss", "Private");
    double previous = 0;
    for (int page = 0; page < pageCount; ++page) {
        const double rss = medianOf(page, &Memory::rssMB);
        const std::string label =
            page == 0 ? "idle, " + launches.front().front().title
                      : fmt::format("page {:2} {}", page + 1,
                                    launches.front()[static_cast<std::size_t>(page)].title);
        fmt::print("{:<28} {:8.1f} {:>8} {:8.1f} {:8.1f} {:8.1f} {:8.1f}\n", label, rss,
                   page == 0 ? std::string() : fmt::format("{:+.1f}", rss - previous),
                   medianOf(page, &Memory::anonMB), medianOf(page, &Memory::fileMB),
                   medianOf(page, &Memory::pssMB), medianOf(page, &Memory::privateMB));
        previous = rss;
    }
    const double idle = medianOf(0, &Memory::rssMB);
    const double after = medianOf(pageCount - 1, &Memory::rssMB);
    fmt::print("\nidle {:.1f} MB, after every page {:.1f} MB (+{:.1f}), goal under {:.0f} MB: {}\n",
               idle, after, after - idle, goalMB, after < goalMB ? "met" : "missed");
    return 0;
}
