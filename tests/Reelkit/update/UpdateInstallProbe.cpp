// An in-place install run in a process of its own, for the tests that end
// it at each step, and the start of a stand-in program.
//
//   update_install_probe install PLACE STAGED STAGING BUILD exchange|one-at-a-time kill|exit AT
// puts STAGED (inside STAGING) in place of PLACE as the application does,
// with the live file operations; "one-at-a-time" stands in for a drive that
// cannot exchange two names (on exFAT the drive refuses by itself). Just
// before file operation number AT (from 1), "kill" kills the process with
// SIGKILL, and "exit" has its main thread call exit(3), as the toolkit does
// when its display goes away, while the install goes on in a thread of its
// own. Nothing happens when the install has fewer operations. Prints "ok"
// or the failure, except once exit() has begun.
//
//   update_install_probe start PROGRAM
// does what the application does first when PROGRAM is started: puts right
// what an interrupted update left beside PROGRAM's install folder, and
// prints what it put back on standard error.
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "update/UpdateInstallPolicy.h"
#include "update/UpdateInstaller.h"

using namespace reelkit;

namespace {

// Between the install's thread and the main thread; never destroyed, as
// exit() runs while the install goes on.
struct ProbeSignals {
    std::mutex mutex;
    std::condition_variable changed;
    bool exitAsked = false;
    bool exiting = false;
    bool finished = false;
};
ProbeSignals* const probeSignals = new ProbeSignals;

void probeExitBegun() {
    {
        const std::lock_guard lock(probeSignals->mutex);
        probeSignals->exiting = true;
    }
    probeSignals->changed.notify_all();
}

int probeStart(const std::filesystem::path& program) {
    for (const auto& line :
         UpdateInstaller::recoverInterrupted(UpdateInstallPolicy::installFolderOf(program)).restored)
        std::cerr << line << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "start") return probeStart(argv[2]);
    if (argc != 9 || std::string(argv[1]) != "install") return 64;
    const std::filesystem::path place = argv[2];
    const std::filesystem::path staged = argv[3];
    const std::filesystem::path staging = argv[4];
    const std::int64_t build = std::stoll(argv[5]);
    const std::string mode = argv[6];
    const bool byExit = std::string(argv[7]) == "exit";
    const int stopAt = std::stoi(argv[8]);

    auto live = UpdateInstaller::FileOps::live({"app.reelkit.Reelkit", build, SystemVersion::running()});
    if (mode == "one-at-a-time") {
        live.exchange = [](const std::filesystem::path&, const std::filesystem::path&) {
            throw UpdateExchangeUnsupported("Invalid argument");
        };
    }
    int step = 0;
    const auto next = [&] {
        if (++step != stopAt) return;
        if (!byExit) ::raise(SIGKILL);
        // Registered last, run first: the install goes on only once exit()
        // has begun.
        std::atexit(probeExitBegun);
        std::unique_lock lock(probeSignals->mutex);
        probeSignals->exitAsked = true;
        probeSignals->changed.notify_all();
        probeSignals->changed.wait(lock, [] { return probeSignals->exiting; });
    };
    UpdateInstaller::FileOps ops = live;
    ops.move = [&](const auto& from, const auto& to) { next(); live.move(from, to); };
    ops.exchange = [&](const auto& a, const auto& b) { next(); live.exchange(a, b); };
    ops.replace = [&](const auto& from, const auto& to) { next(); live.replace(from, to); };
    ops.copy = [&](const auto& from, const auto& to) { next(); live.copy(from, to); };
    ops.writeNote = [&](const auto& note, const auto& text) { next(); live.writeNote(note, text); };
    ops.remove = [&](const auto& path) { next(); live.remove(path); };
    ops.verifyInstalled = [&](const auto& path) { next(); live.verifyInstalled(path); };

    UpdateManifest manifest;
    manifest.build = build;
    std::string result;
    const auto install = [&] {
        try {
            UpdateInstaller::swapInPlace({manifest, staged, staging, {place, place}}, ops);
            result = "ok";
        } catch (const std::exception& error) {
            result = error.what();
        }
        {
            const std::lock_guard lock(probeSignals->mutex);
            probeSignals->finished = true;
        }
        probeSignals->changed.notify_all();
    };
    std::thread installing(install);
    {
        std::unique_lock lock(probeSignals->mutex);
        probeSignals->changed.wait(lock, [] { return probeSignals->exitAsked || probeSignals->finished; });
        if (probeSignals->exitAsked) {
            lock.unlock();
            installing.detach();
            std::exit(3);
        }
    }
    installing.join();
    std::cout << result << "\n";
    return result == "ok" ? 0 : 1;
}
