#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "self_checks/SyncProgressVerifier.h"
#include "sync/SyncCommand.h"

namespace reelkit {
namespace {

using namespace std::string_literals;

TEST(SyncProgressVerifierTest, CountsOnlyRsyncProcessesWithTheExactArgument) {
    test::TempDir proc;
    const auto process = [&](const char* pid, const std::string& cmdline) { proc.write(std::string(pid) + "/cmdline", cmdline); };
    const std::string destination = "/tmp/reelkit verify (1)/cancel-dest";
    process("101", "/usr/bin/rsync\0-a\0/src/\0"s + destination + "\0"s);
    process("102", "rsync\0"s + destination + "\0"s);
    process("103", "/usr/bin/rsync\0"s + destination + "/more\0"s);  // another destination
    process("104", "/bin/cat\0"s + destination + "\0"s);            // not an rsync
    process("105", "/usr/bin/rsync\0/tmp/reelkit verify .1./cancel-dest\0"s); // a pattern would match this
    process("self", "rsync\0"s + destination + "\0"s);             // not a process entry
    EXPECT_EQ(SyncProgressVerifier::countRsyncProcesses(destination, proc.path()), 2);
    EXPECT_EQ(SyncProgressVerifier::countRsyncProcesses("/elsewhere", proc.path()), 0);
}

TEST(SyncProgressVerifierTest, AProcessListThatCannotBeReadCountsNothing) {
    test::TempDir dir;
    dir.makeDir("empty");
    EXPECT_EQ(SyncProgressVerifier::countRsyncProcesses("/x", dir / "missing"), std::nullopt);
    EXPECT_EQ(SyncProgressVerifier::countRsyncProcesses("/x", dir / "empty"), std::nullopt);
    EXPECT_NE(SyncProgressVerifier::countRsyncProcesses("/x"), std::nullopt);
}

TEST(SyncProgressVerifierTest, NoRsyncEndsBeforeAnyFolderIsMade) {
    test::TempDir dir;
    auto setup = SyncProgressVerifier::Setup::live();
    setup.rsyncCandidates = {dir / "missing"};
    setup.temporaryDirectory = dir.path();
    std::ostringstream out;
    EXPECT_FALSE(SyncProgressVerifier::runAll(out, setup));
    EXPECT_EQ(out.str(), "== --verify-sync-progress ==\n\u2717 rsync not discoverable \u2014 cannot verify\n");
    EXPECT_TRUE(test::namesIn(dir.path()).empty());
}

/// Runs every command with carriage returns taken out of its output, as a
/// runner that splits only at line feeds would see it.
class SyncLineFeedOnlyProcess final : public SyncProgressVerifier::Process {
public:
    SyncProcessRunner::Run run(const SyncEngine::Command& command) override {
        auto wrapped = command;
        wrapped.executable = "/bin/sh";
        wrapped.arguments = {"-c", R"("$@" | tr -d '\r')", "sh", command.executable.string()};
        wrapped.arguments.insert(wrapped.arguments.end(), command.arguments.begin(), command.arguments.end());
        return m_runner.run(wrapped);
    }
    void cancel(std::chrono::milliseconds grace) override { m_runner.cancel(grace); }

private:
    SyncProcessRunner m_runner;
};

TEST(SyncProgressVerifierTest, ARunnerThatWaitsForLineFeedsMissesTheEarlyProgress) {
    if (!std::filesystem::exists("/usr/bin/rsync")) GTEST_SKIP() << "rsync is not installed";
    test::TempDir dir;
    auto setup = SyncProgressVerifier::Setup::live();
    setup.rsyncCandidates = {"/usr/bin/rsync"};
    setup.temporaryDirectory = dir.path();
    setup.makeProcess = [] { return std::make_unique<SyncLineFeedOnlyProcess>(); };
    std::ostringstream out;
    EXPECT_FALSE(SyncProgressVerifier::runAll(out, setup));
    const auto text = out.str();
    EXPECT_NE(text.find("\u2717 CR-framed progress before process exit \u2014 progress events before exit window: 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\u2713 CR progress probe exited cleanly \u2014 exit 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\u2713 no orphaned rsync processes \u2014 matching count: 0\n"), std::string::npos) << text;
    // The working folder goes with the run.
    EXPECT_TRUE(test::namesIn(dir.path()).empty());
}

} // namespace
} // namespace reelkit
