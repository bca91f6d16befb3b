// An offload to several destinations at once as a user runs it: the real
// program, started in a home of its own under an X server, with slot 1 set
// to the card and N destinations, inline verification (the copy hashes what
// it writes and seals each destination) and all destinations at once; the
// run is started and followed through the HTTP control server, as a control
// surface does. Set beside the shell script that gives a comparable
// result: "cp -r" of the card to every destination at once, "sync", then
// "rsync -rc --dry-run" of the card against every copy at once (which reads
// every copy back and compares it with the card).
//
//   offload_bench vs CARD [--destinations N] [--rounds N] [--reelkit PATH] [--trace]
//       under xvfb-run -s '-screen 0 1400x1000x24'; --trace prints, every
//       25 ms of the program's runs, the time, its resident memory and
//       each destination's state
//
// The copies go to a fresh folder beside CARD ("CARD.offload-vs", removed
// at the end); the run refuses to start without room for N copies and a
// margin. Before every run of either side the copies are removed, the file
// systems synced and the card's pages dropped, so both read the card cold.
// The rounds (5 unless told) alternate which side runs first. Besides the
// times, the program's peak resident memory during each of its runs is
// printed (its high-water mark, reset before each run), and the highest.
// Pin the bench with taskset: the program and the tools run on the same
// cores.

#include "PeerRounds.h"
#include "x_launch.h"

#include "control/HTTPControlSettings.h"
#include "core/SettingsStore.h"
#include "platform/QSettingsUserDefaults.h"
#include "sync/SyncSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int usage() {
    std::fputs("usage: offload_bench vs CARD [--destinations N] [--rounds N] [--reelkit PATH] [--trace]\n", stderr);
    return 2;
}

struct Tree {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t allocated = 0;
};

Tree measure(const fs::path& folder) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        tree.allocated += static_cast<std::int64_t>(info.st_blocks) * 512;
        if (S_ISREG(info.st_mode)) {
            ++tree.files;
            tree.bytes += static_cast<std::int64_t>(info.st_size);
        }
    }
    return tree;
}

void requireRoom(const fs::path& where, std::int64_t needed) {
    constexpr std::int64_t margin = 8'000'000'000;
    struct statvfs info {};
    if (::statvfs(where.c_str(), &info) != 0)
        throw std::runtime_error("cannot read the free space of " + where.string());
    const auto free = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
    if (free < needed + margin)
        throw std::runtime_error(fmt::format("{} has {} bytes free; the run needs {} and keeps {} free",
                                             where.string(), free, needed, margin));
}

/// A port on the loopback interface that nothing listens on just now.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free port on the loopback interface");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

/// One request to the control server; the status code and body, or
/// status 0 when nothing answered.
std::pair<int, std::string> request(int port, const std::string& method, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {0, {}};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {0, {}};
    }
    const auto text = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n",
                                  method, path, port);
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return {0, {}};
    }
    std::string reply;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    int status = 0;
    std::sscanf(reply.c_str(), "HTTP/1.%*d %d", &status);
    const auto body = reply.find("\r\n\r\n");
    return {status, body == std::string::npos ? std::string() : reply.substr(body + 4)};
}

/// kB of the line `key` in /proc/PID/status, or -1.
double statusKilobytes(pid_t pid, const std::string& key) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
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

/// The program under test, with slot 1 set up and its control server on.
class Program {
public:
    Program(const fs::path& reelkit, const fs::path& card, const std::vector<fs::path>& destinations)
        : m_port(freePort()) {
        char folder[] = "/tmp/reelkit-offload-home-XXXXXX";
        if (!::mkdtemp(folder)) throw std::runtime_error("cannot make a home folder under /tmp");
        m_home = folder;
        const auto environment = reelkit::bench::isolatedEnvironment(m_home);
        {
            const auto settingsFile = m_home / "config" / "Reelkit" / "Reelkit.ini";
            fs::create_directories(settingsFile.parent_path());
            reelkit::QSettingsUserDefaults defaults(settingsFile.string());
            reelkit::SyncSettings sync;
            sync.setVerification(reelkit::SyncVerification::inline_);
            sync.simultaneousSyncEnabled = true;
            sync.sync1Source = card.string();
            sync.sync1Destinations.clear();
            for (const auto& destination : destinations) sync.sync1Destinations.push_back(destination.string());
            sync.sync1DestinationsEnabled = std::vector<bool>(destinations.size(), true);
            reelkit::SettingsStore::write(sync, defaults, reelkit::SettingsStore::moduleKey(reelkit::ModuleID::sync));
            auto control = reelkit::HTTPControlSettings::defaults();
            control.httpControlEnabled = true;
            control.bindAddress = "127.0.0.1";
            control.port = m_port;
            control.save(defaults);
            defaults.flush();
        }
        m_pid = reelkit::bench::startQuietly({reelkit.string()}, environment);
        if (m_pid == 0) throw std::runtime_error("cannot start " + reelkit.string());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (request(m_port, "GET", "/health").first != 200) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                throw std::runtime_error(reelkit.string() + " ended before its control server answered");
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error(reelkit.string() + "'s control server did not answer within a minute");
            std::this_thread::sleep_for(50ms);
        }
    }
    ~Program() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            if (::waitpid(m_pid, &status, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
        }
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    double residentMB() const { return statusKilobytes(m_pid, "VmRSS:") / 1024; }

    /// Runs slot 1 and waits for every destination to end; returns the
    /// program's peak resident memory in MB during the run.
    /// @throws std::runtime_error when it is refused or a destination does not complete.
    double runSlot(std::size_t destinations, bool trace) {
        // The high-water mark from here on.
        std::ofstream(fmt::format("/proc/{}/clear_refs", m_pid)) << "5";
        const auto [status, body] = request(m_port, "POST", "/command/syncSelectedJob");
        if (status != 200) throw std::runtime_error(fmt::format("the run was refused ({}): {}", status, body));
        const auto started = std::chrono::steady_clock::now();
        const auto deadline = started + 1h;
        for (;;) {
            std::this_thread::sleep_for(25ms);
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the run took over an hour");
            const auto [code, text] = request(m_port, "GET", "/status");
            if (code != 200) throw std::runtime_error(fmt::format("/status answered {}", code));
            const auto json = nlohmann::json::parse(text);
            std::size_t ended = 0;
            std::string states;
            for (const auto& row : json["sync"]["destinations"]) {
                if (row["slot"] != 1 || row["path"].get<std::string>().empty()) continue;
                const auto state = row["state"].get<std::string>();
                states += " " + state;
                if (state == "completed")
                    ++ended;
                else if (state == "failed" || state == "cancelled" || state == "completedWithFailures" ||
                         state == "interrupted")
                    throw std::runtime_error(fmt::format("destination {} ended {}: {}", row["destination"].dump(),
                                                         state, row["message"].dump()));
            }
            if (trace)
                fmt::print("    {:7.3f} s {:6.1f} MB ({:.1f} anonymous, {:.1f} files){}\n",
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                           residentMB(), statusKilobytes(m_pid, "RssAnon:") / 1024,
                           statusKilobytes(m_pid, "RssFile:") / 1024, states);
            if (ended == destinations) break;
        }
        return statusKilobytes(m_pid, "VmHWM:") / 1024;
    }

private:
    int m_port;
    fs::path m_home;
    pid_t m_pid = 0;
};

void removeAndSettle(const std::vector<fs::path>& folders) {
    std::error_code ignored;
    for (const auto& folder : folders) fs::remove_all(folder, ignored);
    bench::settle();
}

int offloadBeside(fs::path card, std::size_t count, int rounds, const fs::path& reelkit, bool trace) {
    card = fs::absolute(card).lexically_normal();
    if (!card.has_filename()) card = card.parent_path(); // "CARD/"
    const auto expected = measure(card);
    const fs::path work = card.parent_path() / (card.filename().string() + ".offload-vs");
    std::vector<fs::path> ourFolders, ourCopies, theirCopies;
    for (std::size_t i = 1; i <= count; ++i) {
        ourFolders.push_back(work / fmt::format("ours{}", i));
        // A destination gets a folder named after the card, as a path
        // without a trailing "/" asks.
        ourCopies.push_back(ourFolders.back() / card.filename());
        theirCopies.push_back(work / fmt::format("cp{}", i));
    }
    std::vector<fs::path> everything = ourCopies;
    everything.insert(everything.end(), theirCopies.begin(), theirCopies.end());
    removeAndSettle(everything);
    // One side's copies at a time: the other side's are removed before each run.
    requireRoom(card.parent_path(), expected.allocated * static_cast<std::int64_t>(count));
    for (const auto& folder : ourFolders) fs::create_directories(folder);

    Program program(reelkit, card, ourFolders);
    bench::printSetting(fmt::format("Offload of {} files, {} bytes, cold, to {} destinations at once: the "
                                    "program's inline copy and seal, beside cp -r to each at once, sync, "
                                    "then rsync -rc --dry-run of the card against each copy at once",
                                    expected.files, expected.bytes, count),
                        work);
    const double idle = program.residentMB();
    std::string peer;
    const auto quoted = bench::shellQuote(card);
    const auto each = [&](const auto& command) {
        std::string script;
        for (std::size_t i = 0; i < count; ++i) script += command(i) + " & p" + std::to_string(i) + "=$!; ";
        for (std::size_t i = 0; i < count; ++i) script += (i ? " && wait $p" : "wait $p") + std::to_string(i);
        return script;
    };
    peer = "{ " + each([&](std::size_t i) { return "cp -r " + quoted + " " + bench::shellQuote(theirCopies[i]); }) +
           "; } && sync && { " + each([&](std::size_t i) {
               return "rsync -rc --dry-run " + bench::shellQuote(card.string() + "/") + " " +
                      bench::shellQuote(theirCopies[i].string() + "/");
           }) +
           "; }";
    const auto prepare = [&] {
        removeAndSettle(everything);
        bench::evict(card);
    };
    std::vector<double> peaks;
    bench::alternate(rounds,
                     {"ours", prepare,
                      [&] {
                          peaks.push_back(program.runSlot(count, trace));
                          for (const auto& copy : ourCopies)
                              if (!fs::is_directory(copy / "ascmhl"))
                                  throw std::runtime_error(copy.string() + " holds no seal");
                      }},
                     {"cp+sync+rsync-c", prepare, [&] { bench::runShell(peer); }});
    fmt::print("  program's peak memory during its runs: {} MB at most (median {:.1f} MB; {:.1f} MB idle "
               "before the first)\n",
               fmt::format("{:.1f}", *std::max_element(peaks.begin(), peaks.end())), bench::median(peaks), idle);
    removeAndSettle(everything);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string_view(argv[1]) != "vs") return usage();
    std::vector<std::string> paths;
    int rounds = 5;
    int destinations = 2;
    bool trace = false;
    fs::path reelkit = fs::canonical("/proc/self/exe").parent_path().parent_path() / "Reelkit" / "reelkit";
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1) return usage();
        } else if (arg == "--destinations" && i + 1 < argc) {
            destinations = std::atoi(argv[++i]);
            if (destinations < 1 || destinations > 8) return usage();
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--reelkit" && i + 1 < argc) {
            reelkit = argv[++i];
        } else {
            paths.emplace_back(arg);
        }
    }
    if (paths.size() != 1) return usage();
    if (!std::getenv("DISPLAY")) {
        std::fputs("offload_bench needs an X display: run it under xvfb-run\n", stderr);
        return 2;
    }
    try {
        return offloadBeside(paths[0], static_cast<std::size_t>(destinations), rounds, reelkit, trace);
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
        return 1;
    }
}
