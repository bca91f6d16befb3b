#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sync/SyncProcessRunner.h"

namespace reelkit {

namespace SyncEngine {
struct Command;
}

/// The sync progress self-check ("--verify-sync-progress"): real rsync
/// copies driven through the copy engine's process runner, checking that
/// output streams while the copy runs, that progress parses, that a
/// carriage-return progress fragment arrives before the process ends, the
/// remote-control status projection, cancellation, and that no rsync is
/// left running.
namespace SyncProgressVerifier {

/// One copy program run, as the check drives it.
class Process {
public:
    virtual ~Process() = default;
    virtual SyncProcessRunner::Run run(const SyncEngine::Command& command) = 0;
    virtual void cancel(std::chrono::milliseconds grace) = 0;
};

struct Setup {
    std::vector<std::filesystem::path> rsyncCandidates;
    /// The working folder is made inside it and removed at the end.
    std::filesystem::path temporaryDirectory;
    /// A new process for each of the three runs.
    std::function<std::unique_ptr<Process>()> makeProcess;
    /// Where the running processes are listed.
    std::filesystem::path procRoot = "/proc";

    /// The application's candidates, the user's temporary folder and the
    /// copy engine's own runner.
    static Setup live();
};

/// Runs every check and prints the report to `out`; true when none failed.
bool runAll(std::ostream& out, const Setup& setup);

/// The number of running rsync processes (by the program name in their
/// command line) that have an argument exactly equal to `argument`;
/// nothing when the process list cannot be read.
std::optional<int> countRsyncProcesses(const std::string& argument,
                                       const std::filesystem::path& procRoot = "/proc");

/// runAll() on a Qt event loop for the live setup; the exit code.
int runFromCommandLine();

} // namespace SyncProgressVerifier
} // namespace reelkit
