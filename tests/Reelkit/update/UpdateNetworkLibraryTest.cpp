#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHTTPServer.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"
#include "update/UpdateNetworkLibrary.h"
#include "update/UpdateTransport.h"

namespace reelkit {
namespace {

using test::LoopbackHTTPServer;
using test::TempDir;
namespace fs = std::filesystem;

const std::string networkModuleName = "libreelkit_update_network.so";

// The file a loaded module came from.
fs::path moduleFileOf(const ReelkitUpdateNetworkFunctions* functions) {
    Dl_info info{};
    if (!functions || ::dladdr(reinterpret_cast<const void*>(functions->start), &info) == 0 ||
        !info.dli_fname)
        return {};
    return fs::weakly_canonical(info.dli_fname);
}

// The copy the build made, found without any folder of a program.
fs::path builtNetworkModule() {
    const auto candidates = UpdateNetworkLibrary::candidates({});
    return candidates.empty() ? fs::path() : candidates.back();
}

TEST(UpdateNetworkLibraryTest, LooksBesideTheProgramThenInTheInstallThenInTheBuild) {
    const fs::path folder = "/opt/reelkit/bin";
    const auto candidates = UpdateNetworkLibrary::candidates(folder);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], folder / networkModuleName);
    EXPECT_EQ(candidates[1], fs::path("/opt/reelkit/lib/reelkit") / networkModuleName);
    EXPECT_EQ(candidates[2], builtNetworkModule());
    EXPECT_TRUE(fs::exists(builtNetworkModule())) << builtNetworkModule();
}

TEST(UpdateNetworkLibraryTest, OpensTheFirstCandidateThatExists) {
    struct Case {
        const char* name;
        bool copyBesideProgram;
        bool junkBesideProgram;
        bool opens;
        bool fromProgramFolder;
    };
    const std::vector<Case> cases{
        {"nothing beside the program: the build's copy", false, false, true, false},
        {"a copy beside the program wins", true, false, true, true},
        // A broken file found first is reported, not passed over for another
        // copy the user did not mean.
        {"a file that is no library beside the program", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.copyBesideProgram) fs::copy_file(builtNetworkModule(), dir / networkModuleName);
        if (c.junkBesideProgram) dir.write(networkModuleName, "not a library");
        const auto opened = UpdateNetworkLibrary::open(UpdateNetworkLibrary::candidates(dir.path()));
        EXPECT_EQ(opened.functions != nullptr, c.opens) << opened.error;
        if (c.opens) {
            EXPECT_TRUE(opened.error.empty()) << opened.error;
            EXPECT_EQ(opened.functions->version, reelkitUpdateNetworkVersion);
            EXPECT_EQ(moduleFileOf(opened.functions),
                      fs::weakly_canonical(c.fromProgramFolder ? dir / networkModuleName : builtNetworkModule()));
        } else {
            EXPECT_NE(opened.error.find((dir / networkModuleName).string()), std::string::npos) << opened.error;
        }
    }
}

TEST(UpdateNetworkLibraryTest, NamesEveryPlaceLookedWhenNoneHasTheModule) {
    TempDir dir;
    const auto opened =
        UpdateNetworkLibrary::open({dir / "a" / networkModuleName, dir / "b" / networkModuleName});
    EXPECT_EQ(opened.functions, nullptr);
    EXPECT_EQ(opened.error, networkModuleName + " is in none of " + (dir / "a" / networkModuleName).string() +
                                ", " + (dir / "b" / networkModuleName).string());
}

TEST(UpdateNetworkLibraryTest, TheProgramsOwnModuleIsOpen) {
    ASSERT_NE(UpdateNetworkLibrary::find(), nullptr) << UpdateNetworkLibrary::error();
    EXPECT_EQ(&UpdateNetworkLibrary::get(), UpdateNetworkLibrary::find());
}

// The updater's transport is made when the program starts, but neither the
// module nor Qt's network library is loaded until a request is made; a
// program whose module cannot be opened fails that request with the
// reason, as it would fail for a network that is down.
TEST(UpdateNetworkLibraryTest, TheModuleIsOpenedByTheFirstRequestAndItsFailureFailsThatRequest) {
    LoopbackHTTPServer server;
    server.respond("/latest.json", LoopbackHTTPServer::response(200, "fetched"));
    struct Case {
        const char* name;
        const char* besideProgram; // "module", "junk" or nothing
        bool fetches;
    };
    const std::vector<Case> cases{
        {"a working module", "module", true},
        {"a file that is no library", "junk", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto probe = dir / "bin" / "update_network_probe";
        fs::create_directories(probe.parent_path());
        fs::copy_file(UPDATE_NETWORK_PROBE, probe);
        const auto module = probe.parent_path() / networkModuleName;
        if (std::string(c.besideProgram) == "module") fs::copy_file(builtNetworkModule(), module);
        if (std::string(c.besideProgram) == "junk") dir.write("bin/" + networkModuleName, "not a library");

        ChildSpec spec;
        spec.executable = probe.string();
        spec.arguments = {server.url("/latest.json")};
        const auto run = runChild(spec);
        const auto& output = run.standardOutput;
        EXPECT_NE(output.find("made: network module not loaded, Qt network not loaded\n"), std::string::npos)
            << output;
        if (c.fetches) {
            EXPECT_TRUE(run.exit.succeeded()) << output;
            EXPECT_NE(output.find("ok 200 fetched\n"), std::string::npos) << output;
            EXPECT_NE(output.find("after: network module loaded, Qt network loaded\n"), std::string::npos)
                << output;
        } else {
            EXPECT_FALSE(run.exit.succeeded()) << output;
            EXPECT_NE(output.find("failed the update network module could not be opened: " + module.string()),
                      std::string::npos)
                << output;
            EXPECT_NE(output.find("after: network module not loaded, Qt network not loaded\n"), std::string::npos)
                << output;
        }
    }
}

// A port that takes connections (the kernel completes them) and never
// answers, so that a request waits for its head until it is stopped.
class SilentListener {
public:
    SilentListener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_socket); }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/Reelkit_latest.zip").arg(m_port)); }

    /// Waits for the first request's head to have been sent, then stops.
    void stopOnceRequested(std::stop_source stop) const {
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        std::string head;
        char buffer[4096];
        while (client >= 0 && head.find("\r\n\r\n") == std::string::npos) {
            const auto got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        stop.request_stop();
        if (client >= 0) ::close(client);
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// The module reports a stop as a status; the updater must still catch it
// as the cancellation it is, whether the stop came before the request or
// while the request waited on the network.
TEST(UpdateNetworkLibraryTest, AStoppedRequestReachesTheCallerAsCancelled) {
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped before the request" : "stopped while it waits");
        SilentListener listener;
        std::stop_source stop;
        std::thread stopper;
        if (stopFirst) {
            stop.request_stop();
        } else {
            stopper = std::thread([&] { listener.stopOnceRequested(stop); });
        }
        UpdateHTTPRequest request{listener.url(), {}, std::chrono::seconds(600)};
        EXPECT_THROW(liveUpdateByteSource(true)(request, stop.get_token()), UpdateTransferCancelled);
        if (stopper.joinable()) stopper.join();
    }
}

} // namespace
} // namespace reelkit
