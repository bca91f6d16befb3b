#include "self_checks/SyncProgressVerifier.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <thread>
#include <variant>

#include <QCoreApplication>
#include <QTimer>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "control/SyncStatusResponse.h"
#include "platform/TextFormat.h"
#include "platform/Uuid.h"
#include "sync/RsyncOutputParser.h"
#include "sync/RsyncRunner.h"
#include "sync/SyncCommand.h"
#include "sync/SyncJobState.h"
#include "sync/SyncProgress.h"
#include "sync/SyncSettings.h"

namespace reelkit::SyncProgressVerifier {
namespace {

// The probe writes a progress fragment framed by carriage returns, then
// waits a second before its final line: only a runner that hands over a
// carriage-return-ended fragment at once lets it be seen in time.
constexpr const char* syncProbeScript =
    R"(printf '%s\n' 'fake.bin'; printf '\r      1,024  10%%    1.00kB/s    0:00:02  \r'; sleep 1; printf '      2,048 100%%    1.00kB/s    0:00:01 (xfr#1, to-chk=0/1)\n')";

class SyncEngineProcess final : public Process {
public:
    SyncProcessRunner::Run run(const SyncEngine::Command& command) override { return m_runner.run(command); }
    void cancel(std::chrono::milliseconds grace) override { m_runner.cancel(grace); }

private:
    SyncProcessRunner m_runner;
};

struct SyncLiveOutputTracker {
    std::mutex lock;
    int lineCount = 0;
    int progressCount = 0;
};

class SyncCheckTally {
public:
    explicit SyncCheckTally(std::ostream& out) : m_out(out) {}
    void info(std::string_view text) { print(text); }
    void check(std::string_view name, bool passed, std::string_view detail = {}) {
        ++(passed ? m_passed : m_failed);
        print(fmt::format("{} {}{}{}", passed ? "\u2713" : "\u2717", name, detail.empty() ? "" : " \u2014 ", detail));
    }
    void print(std::string_view text) {
        m_out << text << '\n';
        m_out.flush();
    }
    int passed() const { return m_passed; }
    int failed() const { return m_failed; }

private:
    std::ostream& m_out;
    int m_passed = 0;
    int m_failed = 0;
};

void syncOutcomeCheck(SyncCheckTally& tally, std::string_view name, const SyncProcessRunner::Outcome& outcome) {
    using Kind = SyncProcessRunner::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::completed: return tally.check(name, true, "exit 0");
    case Kind::cancelled: return tally.check(name, false, "unexpectedly cancelled");
    case Kind::failed: return tally.check(name, false, fmt::format("exit {}: {}", outcome.exitCode, outcome.message));
    }
}

std::thread syncDrain(std::shared_ptr<SyncLineStream> stream) {
    return std::thread([stream] {
        while (stream->next()) {
        }
    });
}

std::string syncErrorSuffix(const std::error_code& error) {
    const auto text = error.message();
    return text.empty() ? std::string() : " \u2014 " + text;
}

/// Writes `count` files of `size` bytes each, all bytes of file k being `fill(k)`.
std::error_code syncWriteFiles(const std::filesystem::path& folder, const char* stem, int count, std::size_t size,
                               const std::function<char(int)>& fill) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error;
    for (int k = 0; k < count; ++k) {
        const std::string bytes(size, fill(k));
        std::ofstream file(folder / fmt::format("{}{}.bin", stem, k), std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) return std::make_error_code(std::errc::io_error);
    }
    return {};
}

bool syncIsProgress(const RsyncOutputParser::ParseResult& result, bool requirePercent) {
    const auto* progress = std::get_if<SyncProgress>(&result);
    return progress && (!requirePercent || progress->percent);
}

void syncStatusChecks(SyncCheckTally& tally) {
    SyncProgress sample;
    sample.currentFile = "clip001.mov";
    sample.bytesTransferred = 524288;
    sample.percent = 25;
    sample.speed = "12.5MB/s";
    sample.eta = "0:00:03";
    sample.filesTransferred = 2;
    sample.filesRemaining = 7;
    sample.filesTotal = 10;
    sample.capturedAt = std::chrono::system_clock::now();
    const auto projection = SyncStatusProjection::of({SyncJobState(SyncJobState::Copying{sample})});
    const auto orNil = [](const auto& value) { return value ? fmt::format("{}", *value) : std::string("nil"); };

    tally.check("status projection includes current file", projection.currentFile == "clip001.mov",
                projection.currentFile.value_or("nil"));
    tally.check("status projection includes live bytes",
                projection.bytesCompleted == 524288 && projection.bytesTotal == 2097152,
                fmt::format("completed: {}, total: {}", orNil(projection.bytesCompleted), orNil(projection.bytesTotal)));
    tally.check("status projection uses active copy progress",
                projection.progress && std::abs(*projection.progress - 0.25) <= 0.001,
                "progress: " + (projection.progress ? shortestDouble(*projection.progress) : std::string("nil")));
}

struct SyncFolderRemover {
    std::filesystem::path folder;
    ~SyncFolderRemover() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

Setup Setup::live() {
    Setup setup;
    setup.rsyncCandidates = RsyncRunner::candidateURLs({});
    setup.temporaryDirectory = std::filesystem::temp_directory_path();
    setup.makeProcess = [] { return std::make_unique<SyncEngineProcess>(); };
    return setup;
}

std::optional<int> countRsyncProcesses(const std::string& argument, const std::filesystem::path& procRoot) {
    std::error_code error;
    std::filesystem::directory_iterator entries(procRoot, error);
    if (error) return std::nullopt;
    int count = 0;
    bool readAny = false;
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        if (!file) continue; // the process ended meanwhile
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        readAny = true;
        std::vector<std::string> words;
        for (std::size_t start = 0; start < text.size();) {
            const auto end = std::min(text.find('\0', start), text.size());
            words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (words.empty() || std::filesystem::path(words.front()).filename() != "rsync") continue;
        for (std::size_t i = 1; i < words.size(); ++i)
            if (words[i] == argument) {
                ++count;
                break;
            }
    }
    // Our own process is always listed: seeing nothing means the list was not readable.
    if (!readAny) return std::nullopt;
    return count;
}

bool runAll(std::ostream& out, const Setup& setup) {
    using namespace std::chrono_literals;
    SyncCheckTally tally(out);
    tally.print("== --verify-sync-progress ==");
    const auto rsync = RsyncRunner::discoverAmong(setup.rsyncCandidates, std::chrono::seconds(5));
    if (!rsync) {
        tally.print("\u2717 rsync not discoverable \u2014 cannot verify");
        return false;
    }
    tally.info(fmt::format("  rsync: {} {} at {}", toString(rsync->info.flavor), rsync->info.version,
                           rsync->url.string()));

    const auto folder = setup.temporaryDirectory / ("reelkit-verify-sync-" + Uuid::random().toString());
    SyncFolderRemover remover{folder};
    const auto source = folder / "source";
    if (const auto error = syncWriteFiles(source, "file", 8, 262144, [](int k) { return static_cast<char>(k + 1); })) {
        tally.print("\u2717 create temp source" + syncErrorSuffix(error));
        return false;
    }
    tally.check("create temp source", true);

    const auto settings = SyncSettings::defaults();
    const auto sourceArgument = source.string() + "/";
    SyncEngine::Command command;
    try {
        command = SyncEngine::buildCommand(source, folder / "dest", settings, rsync, sourceArgument);
    } catch (const std::exception& error) {
        tally.print(fmt::format("\u2717 build copy command \u2014 {}", error.what()));
        return false;
    }
    tally.info(fmt::format("  command: {} {}", command.executable.string(), fmt::join(command.arguments, " ")));
    tally.check("source trailing slash is preserved",
                std::find(command.arguments.begin(), command.arguments.end(), sourceArgument) != command.arguments.end());

    {
        auto process = setup.makeProcess();
        RsyncOutputParser parser;
        std::mutex parserLock;
        SyncLiveOutputTracker tracker;
        const auto run = process->run(command);
        std::thread consumer([&, lines = run.output.lines] {
            while (auto line = lines->next()) {
                bool counted = false;
                {
                    std::lock_guard guard(parserLock);
                    counted = syncIsProgress(parser.parse(*line), true);
                }
                std::lock_guard guard(tracker.lock);
                ++tracker.lineCount;
                if (counted) ++tracker.progressCount;
            }
        });
        auto drain = syncDrain(run.output.stderrLines);
        consumer.join();
        drain.join();
        const auto outcome = run.result.get().outcome;
        std::lock_guard guard(tracker.lock);
        tally.check("stdout reaches consumer", tracker.lineCount >= 1,
                    tracker.lineCount ? fmt::format("lines: {}", tracker.lineCount) : std::string("no lines"));
        tally.check("at least one parsed progress event", tracker.progressCount >= 1,
                    fmt::format("progress events: {}", tracker.progressCount));
        syncOutcomeCheck(tally, "rsync exited cleanly (no cancel)", outcome);
    }

    {
        SyncEngine::Command probe;
        probe.executable = "/bin/sh";
        probe.arguments = {"-c", syncProbeScript};
        probe.modeNote = "Verifying CR-framed progress streaming.";
        auto process = setup.makeProcess();
        RsyncOutputParser parser;
        std::mutex parserLock;
        SyncLiveOutputTracker tracker;
        const auto run = process->run(probe);
        std::thread counter([&, lines = run.output.lines] {
            while (auto line = lines->next()) {
                bool counted = false;
                {
                    std::lock_guard guard(parserLock);
                    counted = syncIsProgress(parser.parse(*line), false);
                }
                if (!counted) continue;
                std::lock_guard guard(tracker.lock);
                ++tracker.progressCount;
            }
        });
        auto drain = syncDrain(run.output.stderrLines);
        std::this_thread::sleep_for(300ms);
        int early = 0;
        {
            std::lock_guard guard(tracker.lock);
            early = tracker.progressCount;
        }
        tally.check("CR-framed progress before process exit", early >= 1,
                    fmt::format("progress events before exit window: {}", early));
        const auto outcome = run.result.get().outcome;
        counter.join();
        drain.join();
        syncOutcomeCheck(tally, "CR progress probe exited cleanly", outcome);
    }

    syncStatusChecks(tally);

    const auto cancelSource = folder / "cancel-source";
    if (const auto error = syncWriteFiles(cancelSource, "chunk", 60, 4194304, [](int) { return '\xAB'; })) {
        tally.print("\u2717 create cancel-target source" + syncErrorSuffix(error));
        return false;
    }
    SyncEngine::Command cancelCommand;
    try {
        cancelCommand = SyncEngine::buildCommand(cancelSource / "", folder / "cancel-dest", settings, rsync);
    } catch (const std::exception& error) {
        tally.print(fmt::format("\u2717 build cancel command \u2014 {}", error.what()));
        return false;
    }
    {
        auto process = setup.makeProcess();
        const auto run = process->run(cancelCommand);
        auto lines = syncDrain(run.output.lines);
        auto errors = syncDrain(run.output.stderrLines);
        std::this_thread::sleep_for(150ms);
        process->cancel(500ms);
        const auto outcome = run.result.get().outcome;
        lines.join();
        errors.join();
        using Kind = SyncProcessRunner::Outcome::Kind;
        if (outcome.kind == Kind::cancelled)
            tally.check("cancel produces .cancelled outcome", true);
        else if (outcome.kind == Kind::failed)
            tally.check("cancel produces .cancelled outcome", false, fmt::format("got .failed(code={})", outcome.exitCode));
        else
            tally.check("cancel produces .cancelled outcome", false, "process completed before cancel landed");
    }

    std::this_thread::sleep_for(500ms);
    const auto pattern = cancelCommand.arguments.empty() ? (folder / "cancel-dest").string() : cancelCommand.arguments.back();
    if (const auto count = countRsyncProcesses(pattern, setup.procRoot))
        tally.check("no orphaned rsync processes", *count == 0, fmt::format("matching count: {}", *count));
    else
        tally.check("no orphaned rsync processes", false, "could not count processes");

    tally.print(fmt::format("== summary: {} passed, {} failed ==", tally.passed(), tally.failed()));
    return tally.failed() == 0;
}

int runFromCommandLine() {
    static int argc = 1;
    static char name[] = "reelkit";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);
    int code = 1;
    QTimer::singleShot(0, [&code] {
        code = runAll(std::cout, Setup::live()) ? 0 : 1;
        QCoreApplication::exit(code);
    });
    QCoreApplication::exec();
    return code;
}

} // namespace reelkit::SyncProgressVerifier
