// An in-place install run in a process of its own, for the tests that end
// it at each step: puts STAGED (inside STAGING) in place of PLACE as the
// application does, with the live file operations, and kills itself
// (SIGKILL) just before file operation number KILL_AT (from 1), or never
// when the install has fewer. "one-at-a-time" stands in for a file system
// that cannot exchange two names (FAT, FUSE). Prints "ok" or the failure.
//   update_install_probe PLACE STAGED STAGING BUILD exchange|one-at-a-time KILL_AT
#include <csignal>
#include <iostream>
#include <string>

#include "update/UpdateInstaller.h"

using namespace reelkit;

int main(int argc, char** argv) {
    if (argc != 7) return 64;
    const std::filesystem::path place = argv[1];
    const std::filesystem::path staged = argv[2];
    const std::filesystem::path staging = argv[3];
    const std::int64_t build = std::stoll(argv[4]);
    const std::string mode = argv[5];
    const int killAt = std::stoi(argv[6]);

    auto live = UpdateInstaller::FileOps::live({"app.reelkit.Reelkit", build, SystemVersion::running()});
    if (mode == "one-at-a-time") {
        live.exchange = [](const std::filesystem::path&, const std::filesystem::path&) {
            throw UpdateExchangeUnsupported("Invalid argument");
        };
    }
    int step = 0;
    const auto next = [&] {
        if (++step == killAt) ::raise(SIGKILL);
    };
    UpdateInstaller::FileOps ops = live;
    ops.move = [&](const auto& from, const auto& to) { next(); live.move(from, to); };
    ops.exchange = [&](const auto& a, const auto& b) { next(); live.exchange(a, b); };
    ops.noteTarget = [&](const auto& folder, const auto& target) { next(); live.noteTarget(folder, target); };
    ops.remove = [&](const auto& path) { next(); live.remove(path); };
    ops.verifyInstalled = [&](const auto& path) { next(); live.verifyInstalled(path); };

    UpdateManifest manifest;
    manifest.build = build;
    try {
        UpdateInstaller::swapInPlace({manifest, staged, staging, {place, place}}, ops);
        std::cout << "ok\n";
        return 0;
    } catch (const std::exception& error) {
        std::cout << error.what() << "\n";
        return 1;
    }
}
