// The real application, with its main window, headless: a termination
// request during a copy ends it at once, and the next launch shows the
// destination interrupted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "control/HTTPControlSettings.h"
#include "core/SettingsStore.h"
#include "platform/ChildProcess.h"
#include "platform/QSettingsUserDefaults.h"
#include "support/LoopbackPort.h"
#include "support/TempDir.h"
#include "sync/SyncSettings.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// status is 0 when no number follows the first space of the reply; body is whatever came after the
// blank line, just as it was received.
struct Reply {
    int status = 0;
    std::string body;
};

/// One request to the control server; nothing when it does not answer.
std::optional<Reply> request(int port, const std::string& method, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // This bounds each recv, not the whole exchange. A server that accepts and then stays silent
    // costs 5 s, after which the loop below ends with whatever has arrived.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string text;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Connection: close matters to the read loop, which stops when the server closes its end.
        // On a connection kept open, each request would sit out the receive timeout.
        const std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a connection the server has already closed into a failed send; a
        // SIGPIPE would end the whole test program.
        if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
            char buffer[4096];
            ssize_t got;
            while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // In "HTTP/1.1 200 OK" the first space is at index 8, so atoi starts at index 9 and stops
    // after 200. A refused connection leaves the text empty, both searches fail and the caller
    // gets nothing, which launch takes as not up yet.
    const auto space = text.find(' ');
    const auto bodyStart = text.find("\r\n\r\n");
    if (space == std::string::npos || bodyStart == std::string::npos) return std::nullopt;
    return Reply{std::atoi(text.c_str() + space + 1), text.substr(bodyStart + 4)};
}

/// The application as a user's session starts it, in a home of its own.
class ApplicationTerminationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/rsync")) GTEST_SKIP() << "rsync is not installed";
        // The copy of the program finds the rsync beside it first: one that
        // copies slowly, so that the copy is still going when the signal
        // comes.
        const auto bin = home.makeDir("bin");
        std::error_code linked;
        // A hard link cannot cross file systems, so the program is copied when the temporary
        // folder is on another one than the build.
        fs::create_hard_link(REELKIT_APP_BINARY, bin / "reelkit", linked);
        if (linked) fs::copy_file(REELKIT_APP_BINARY, bin / "reelkit");
        // The limit is in KiB per second: one clip of 2,000,000 bytes takes about 20 s, longer
        // than the 15 s the test allows for ending, so a program that waited for its copy would
        // fail. With exec no shell stays between the program and rsync, and a signal sent to the
        // child reaches rsync itself.
        std::ofstream(bin / "rsync") << "#!/bin/sh\nexec /usr/bin/rsync --bwlimit=100 \"$@\"\n";
        fs::permissions(bin / "rsync", fs::perms::owner_all);

        for (int i = 0; i < 3; ++i)
            home.write(fs::path("CARD") / "CLIPS" / ("A00" + std::to_string(i) + ".mov"), std::string(2'000'000, 'r'));
        home.makeDir("RAID");
        runtime = home.makeDir("runtime");
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

        port = test::freeLoopbackPort();
        ASSERT_NE(port, 0);
        // This is the file the program finds through the XDG_CONFIG_HOME that launch sets. It has
        // to be written before the first launch.
        QSettingsUserDefaults defaults((home / "config" / "Reelkit" / "Reelkit.ini").string());
        auto sync = SyncSettings::defaults();
        sync.sync1Source = (home / "CARD").string();
        sync.sync1Destinations = {(home / "RAID").string()};
        sync.sync1DestinationsEnabled = {true};
        sync.setVerification(SyncVerification::quick);
        // Sealing is on so that the missing ascmhl folder proves something after the stop; with
        // sealing off it would be missing anyway.
        sync.sealDestinationsEnabled = true;
        sync.dateMismatchWarningEnabled = false;
        sync.globalLoggingEnabled = false;
        SettingsStore::write(sync, defaults, SettingsStore::moduleKey(ModuleID::sync));
        auto control = HTTPControlSettings::defaults();
        control.httpControlEnabled = true;
        control.port = port;
        control.save(defaults);
    }

    /// Starts the program and waits until its control server answers.
    ChildProcess launch() {
        ChildSpec spec{home / "bin" / "reelkit", {}};
        // Both launches of a test get the same folders, which is how the second one finds what the
        // first left behind.
        spec.environment = ChildSpec::environmentWith({{"HOME", home.path().string()},
                                                       {"XDG_CONFIG_HOME", (home / "config").string()},
                                                       {"XDG_DATA_HOME", (home / "data").string()},
                                                       {"XDG_CACHE_HOME", (home / "cache").string()},
                                                       {"XDG_RUNTIME_DIR", runtime.string()},
                                                       {"TMPDIR", home.makeDir("tmp").string()},
                                                       {"QT_QPA_PLATFORM", "offscreen"},
                                                       {"REELKIT_UNIT_TEST_RUN", "1"}});
        spec.mergeStandardError = true;
        auto app = ChildProcess::start(spec);
        // Its output is read as it comes, so that a full pipe never holds it up.
        output = std::make_shared<std::string>();
        // The thread holds its own share of the string, so a later launch can put a new one in
        // output without pulling the old one from under it.
        drain = std::jthread([fd = app.standardOutput(), out = output](std::stop_token stop) {
            char buffer[4096];
            while (!stop.stop_requested()) {
                pollfd ready{fd, POLLIN, 0};
                // The 50 ms limit lets the thread notice a stop request even when the program
                // writes nothing; a plain read could block the join for as long as the program
                // stays silent.
                if (::poll(&ready, 1, 50) <= 0) continue;
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0) return;
                out->append(buffer, static_cast<std::size_t>(got));
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        // Checking hasEnded keeps a program that fails at startup from costing the full 120 s.
        while (std::chrono::steady_clock::now() < deadline && !app.hasEnded()) {
            if (const auto health = request(port, "GET", "/health"); health && health->status == 200) return app;
            std::this_thread::sleep_for(100ms);
        }
        // ASSERT macros need a function that returns void, so this failure does not stop the test.
        // The caller gets the process either way and has to check it.
        ADD_FAILURE() << "the application's control server never answered";
        return app;
    }

    /// The first destination of slot 1 in GET /status.
    nlohmann::json firstDestination() {
        const auto status = request(port, "GET", "/status");
        if (!status || status->status != 200) return {};
        // With exceptions turned off, a body that is not JSON gives a discarded value, which is
        // not an object and so is caught by the next check.
        const auto json = nlohmann::json::parse(status->body, nullptr, false);
        if (!json.is_object() || !json["sync"].contains("destinations")) return {};
        return json["sync"]["destinations"][0];
    }

    /// Asks the program to end and waits for it; how long that took.
    std::chrono::steady_clock::duration terminate(ChildProcess& app, std::chrono::seconds limit) {
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(app.sendSignal(SIGTERM));
        const auto exit = app.waitFor(limit);
        const auto took = std::chrono::steady_clock::now() - asked;
        // Assigning an empty thread stops and joins the reader. It comes after the wait, so that
        // the pipe is still emptied while the program ends, and before output is read below, so
        // that nothing appends to it meanwhile.
        drain = {};
        EXPECT_TRUE(exit) << "still running " << limit.count() << " s after one SIGTERM\n" << *output;
        if (!exit) {
            // SIGKILL cannot be caught, so the wait without a limit returns, and no stuck program
            // is left holding the port.
            app.sendSignal(SIGKILL);
            app.wait();
        } else {
            // A program that left SIGTERM to its default action would be reported as killed by a
            // signal. Exit code 0 shows that it handled the request and left normally.
            EXPECT_EQ(*exit, (ProcessExit{ProcessExit::Kind::exited, 0})) << *output;
        }
        return took;
    }

    test::TempDir home;
    fs::path runtime;
    int port = 0;
    std::shared_ptr<std::string> output;
    // Declared last, so it is destroyed first: the reader is stopped and joined before the other
    // members go, even when a failed assertion skips terminate.
    std::jthread drain;
};

TEST_F(ApplicationTerminationTest, OneSIGTERMDuringACopyEndsItAtOnceAndTheDestinationReadsInterrupted) {
    auto app = launch();
    ASSERT_FALSE(app.hasEnded()) << *output;
    const auto started = request(port, "POST", "/command/syncSelectedJob");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200) << started->body;

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string state;
    // A signal sent before the copy runs would prove nothing about stopping one, so the test waits
    // for this state and fails if 60 s pass without it.
    while (state != "copying" && std::chrono::steady_clock::now() < deadline) {
        state = firstDestination().value("state", "");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(state, "copying") << *output;

    // No one answers a question here: the request alone must end it.
    const auto took = terminate(app, 15s);
    EXPECT_LT(took, 15s);
    EXPECT_FALSE(fs::exists(home / "RAID" / "CARD" / "ascmhl")) << "the stopped copy was sealed";

    auto again = launch();
    // Read once, without polling: the interrupted state has to be there as soon as the control
    // server answers.
    const auto destination = firstDestination();
    EXPECT_EQ(destination.value("state", ""), "interrupted") << destination.dump();
    const auto message = destination.value("message", "");
    EXPECT_TRUE(message.starts_with("Interrupted")) << message;
    EXPECT_NE(message.find((home / "RAID").string()), std::string::npos) << message;
    // How fast an idle program ends is not measured here, so the limit is wide and the returned
    // time is dropped.
    terminate(again, 60s);
}

} // namespace
} // namespace reelkit
