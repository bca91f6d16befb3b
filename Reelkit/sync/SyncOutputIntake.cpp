#include "sync/SyncOutputIntake.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sync/SyncDestinationVolume.h"
#include "sync/SyncGlobalLogWriter.h"
#include "platform/LogText.h"
#include "sync/SyncProcessRunner.h"
#include "sync/SyncRunProgress.h"
#include "sync/SyncTimeline.h"

namespace reelkit {
namespace {

// rsync's own words when it was interrupted; these are the expected echo of
// a cancel, not a problem worth a warning.
constexpr std::array<std::string_view, 4> signalReports{
    "received SIGINT", "received SIGUSR1", "(code 19)", "(code 20)"};

template <class T>
void overlay(std::optional<T>& kept, const std::optional<T>& update) {
    if (update) kept = update;
}

} // namespace

void ProgressInbox::absorb(const SyncProgress& update) {
    const std::lock_guard lock(m_mutex);
    m_current = m_current ? m_current->merging(update) : update;
}

void ProgressInbox::absorbStats(const StatsSummary& stats) {
    const std::lock_guard lock(m_mutex);
    if (!m_stats) {
        m_stats = stats;
        return;
    }
    overlay(m_stats->totalFiles, stats.totalFiles);
    overlay(m_stats->transferredFiles, stats.transferredFiles);
    overlay(m_stats->totalBytes, stats.totalBytes);
    overlay(m_stats->transferredBytes, stats.transferredBytes);
}

std::optional<SyncProgress> ProgressInbox::current() const {
    const std::lock_guard lock(m_mutex);
    return m_current;
}

std::optional<ProgressInbox::StatsSummary> ProgressInbox::stats() const {
    const std::lock_guard lock(m_mutex);
    return m_stats;
}

void CapturedStderr::append(std::string line) {
    const std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
    while (m_lines.size() > limit) m_lines.pop_front();
}

std::vector<std::string> CapturedStderr::lines() const {
    const std::lock_guard lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

SyncOutputIntake::SyncOutputIntake(Sinks sinks, std::shared_ptr<SyncTimeline> timeline, Clock now)
    : m_sinks(std::move(sinks))
    , m_timeline(std::move(timeline))
    , m_now(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); }))
    , m_parser(m_now) {}

std::string SyncOutputIntake::outputPrefix(int slot, std::size_t index) {
    return fmt::format("[S{}\u00B7D{}]", slot, index + 1);
}

std::filesystem::path SyncOutputIntake::destinationLogPath(const std::filesystem::path& destination) {
    return destination / "rsync_log.txt";
}

std::optional<std::string> SyncOutputIntake::appendToDestinationLog(const std::filesystem::path& path,
                                                                    std::string_view line,
                                                                    const SyncDestinationVolume* volume) {
    const auto failed = [](int error) { return std::optional<std::string>(std::strerror(error)); };
    const auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return failed(errno);
    if (volume && !volume->holds(folder)) {
        ::close(folder);
        return std::nullopt;
    }
    const int fd = ::openat(folder, path.filename().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                            0644);
    const int openError = errno;
    ::close(folder);
    if (fd < 0) return failed(openError);
    const std::string data = escapeLogControlCharacters(line) + '\n';
    std::string_view rest = data;
    int error = 0;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (written == 0) {
            error = ENOSPC;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // A network drive may say only at the close that the line never landed.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error == 0 ? std::nullopt : failed(error);
}

std::string_view SyncOutputIntake::stallNote(bool nativeCopier) noexcept {
    return nativeCopier
               ? "Still working. Native CP provides no progress output; the copy is running until it exits."
               : "Still working. Rsync may be building the file list or waiting on the network volume.";
}

void SyncOutputIntake::log(std::string message, Severity severity) const {
    if (m_sinks.moduleLog) m_sinks.moduleLog(std::move(message), severity);
}

void SyncOutputIntake::takeStdoutLine(std::string_view line) {
    const auto now = m_now();
    m_timeline->markStdout(now);

    RsyncOutputParser::ParseResult parsed;
    {
        const std::lock_guard lock(m_parserMutex);
        parsed = m_parser.parse(line);
    }
    if (const auto* progress = std::get_if<SyncProgress>(&parsed)) {
        m_timeline->markParsedProgress(now);
        m_inbox.absorb(*progress);
        if (m_sinks.runProgress && progress->bytesTransferred)
            m_sinks.runProgress->fileProgress(progress->currentFile, *progress->bytesTransferred);
    } else if (const auto* stats = std::get_if<RsyncOutputParser::StatsSummary>(&parsed)) {
        m_inbox.absorbStats(*stats);
    }

    log(m_sinks.prefix + " " + escapeLogControlCharacters(line), Severity::info);
    // Destinations copying at once share the global log: every line says whose it is.
    if (m_sinks.globalLog) m_sinks.globalLog->writeLine(m_sinks.prefix + " " + std::string(line));
    if (m_sinks.destinationLog) {
        const auto failure = appendToDestinationLog(*m_sinks.destinationLog, line, m_sinks.destinationVolume.get());
        if (failure && m_sinks.destinationLogFailed) m_sinks.destinationLogFailed(*failure);
    }
}

void SyncOutputIntake::takeStderrLine(std::string_view line) {
    m_timeline->markStderr(m_now());
    m_stderr.append(std::string(line));
    m_errors.take(line);

    Severity severity = Severity::warning;
    for (const auto report : signalReports)
        if (line.find(report) != std::string_view::npos) severity = Severity::debug;

    log(m_sinks.prefix + " stderr: " + escapeLogControlCharacters(line), severity);
    if (m_sinks.globalLog) m_sinks.globalLog->writeLine(m_sinks.prefix + " stderr: " + std::string(line));
}

void SyncOutputIntake::readStdout(SyncLineStream& lines) {
    while (auto line = lines.next()) takeStdoutLine(*line);
}

void SyncOutputIntake::readStderr(SyncLineStream& lines) {
    while (auto line = lines.next()) takeStderrLine(*line);
}

bool SyncOutputIntake::isSilent(std::chrono::system_clock::time_point now) const {
    const auto last = m_timeline->lastOutputAt();
    return !last || now - *last >= silentAfter;
}

bool SyncOutputIntake::sleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds period) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, period, [] { return false; });
    return !stop.stop_requested();
}

void SyncOutputIntake::runPublisher(std::stop_token stop,
                                    const std::function<void(SyncProgress)>& publish,
                                    const Wait& wait) const {
    while (!stop.stop_requested()) {
        // A wait cut short by the stop still publishes once: the last
        // progress of a process that just ended is not lost.
        if (wait) wait(stop, publishPeriod);
        else sleepUnlessStopped(stop, publishPeriod);
        if (auto progress = m_inbox.current()) publish(std::move(*progress));
    }
}

void SyncOutputIntake::runWatchdog(std::stop_token stop, const std::function<void()>& onSilent,
                                   const Wait& wait) const {
    while (!stop.stop_requested()) {
        const bool waited = wait ? wait(stop, watchdogPeriod) : sleepUnlessStopped(stop, watchdogPeriod);
        if (!waited || stop.stop_requested()) return;
        if (isSilent(m_now())) onSilent();
    }
}

} // namespace reelkit
