#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "sync/RsyncOutputParser.h"
#include "sync/SyncCopierErrors.h"
#include "sync/SyncProgress.h"

namespace reelkit {

class SyncDestinationVolume;
class SyncGlobalLogWriter;
class SyncLineStream;
class SyncRunProgress;
class SyncTimeline;

/// The merged live progress and statistics of one copy process, handed from
/// its output reader to the progress publisher. Thread-safe.
class ProgressInbox {
public:
    using StatsSummary = RsyncOutputParser::StatsSummary;

    /// The update laid over the progress so far.
    void absorb(const SyncProgress& update);
    /// Each figure the statistics line has replaces the one kept.
    void absorbStats(const StatsSummary& stats);
    std::optional<SyncProgress> current() const;
    std::optional<StatsSummary> stats() const;

private:
    mutable std::mutex m_mutex;
    std::optional<SyncProgress> m_current;
    std::optional<StatsSummary> m_stats;
};

/// The newest standard-error lines of one copy process. Thread-safe.
class CapturedStderr {
public:
    static constexpr std::size_t limit = 50;

    void append(std::string line);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
};

/// Takes in what one destination's copy process prints: standard output
/// becomes live progress and statistics, and every line is copied to the
/// module log, the run's global log and the destination's own log file;
/// standard error is kept as a tail and copied to the module and global
/// logs. Also drives the progress publisher and the stall watchdog. Plain
/// C++: the module log and the main thread are reached through callbacks.
class SyncOutputIntake {
public:
    enum class Severity { debug, info, warning };
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    /// Called from the reader threads; must hand the line on, not block.
    using ModuleLog = std::function<void(std::string message, Severity severity)>;
    /// Waits `period` unless stopped first; false when it was stopped.
    using Wait = std::function<bool(std::stop_token, std::chrono::milliseconds period)>;

    struct Sinks {
        /// "[S1·D2]"
        std::string prefix;
        ModuleLog moduleLog;
        /// The run's global log, when global logging is on.
        std::shared_ptr<SyncGlobalLogWriter> globalLog;
        /// The destination's "rsync_log.txt", when destination logging is on.
        std::optional<std::filesystem::path> destinationLog;
        /// Told the system's text each time a line could not be written to
        /// the destination's log.
        std::function<void(const std::string& reason)> destinationLogFailed;
        /// The volume the destination log must be on: nothing is written
        /// into a folder a drive that went away left behind.
        std::shared_ptr<const SyncDestinationVolume> destinationVolume;
        /// Told each progress line's file and bytes, to count the whole run.
        std::shared_ptr<SyncRunProgress> runProgress;
    };

    static constexpr std::chrono::milliseconds publishPeriod{100};
    static constexpr std::chrono::milliseconds watchdogPeriod{5000};
    static constexpr std::chrono::seconds silentAfter{60};
    /// A progress younger than this stays on screen though the watchdog
    /// finds the program silent: the copy plainly still moves.
    static constexpr std::chrono::seconds freshProgressAge{5};

    /// `timeline` must outlive the intake's readers. `now` defaults to the
    /// system clock.
    SyncOutputIntake(Sinks sinks, std::shared_ptr<SyncTimeline> timeline, Clock now = {});

    /// "[S" + slot + "·D" + (index + 1) + "]".
    static std::string outputPrefix(int slot, std::size_t index);
    /// The destination log beside the copied files: DESTINATION/rsync_log.txt.
    static std::filesystem::path destinationLogPath(const std::filesystem::path& destination);
    /// Appends `line` (control characters escaped) and a line feed to the
    /// file at `path`, creating it when missing. The file is opened for this
    /// one line and never through a link planted at its name; with a
    /// `volume`, only while its folder lies on it (nothing is written, and
    /// nothing said, for a folder a drive that went away left behind).
    /// Returns the system's text when the line could not be written whole;
    /// the copy goes on, and the caller says the log is incomplete.
    static std::optional<std::string> appendToDestinationLog(const std::filesystem::path& path, std::string_view line,
                                                             const SyncDestinationVolume* volume = nullptr);
    /// The note the watchdog logs for a silent process.
    static std::string_view stallNote(bool nativeCopier) noexcept;

    /// One standard-output line: timeline, parse, module log, global log,
    /// destination log, in that order, whatever the parser made of it.
    void takeStdoutLine(std::string_view line);
    /// One standard-error line: timeline, tail, module log (debug for rsync's
    /// reports of a signal it received, else warning), global log.
    void takeStderrLine(std::string_view line);
    /// Takes every line of the stream until it ends. Blocking.
    void readStdout(SyncLineStream& lines);
    void readStderr(SyncLineStream& lines);

    const ProgressInbox& inbox() const noexcept { return m_inbox; }
    std::vector<std::string> stderrTail() const { return m_stderr.lines(); }
    /// What every standard-error line so far says went wrong.
    const SyncCopierErrors& copierErrors() const noexcept { return m_errors; }

    /// No output yet, or none for `silentAfter` or longer.
    bool isSilent(std::chrono::system_clock::time_point now) const;

    /// Every `publishPeriod` (and once more when stopped) hands the
    /// current progress, when there is one, to `publish`. Returns when
    /// `stop` is requested. `wait` defaults to a stoppable sleep.
    void runPublisher(std::stop_token stop, const std::function<void(SyncProgress)>& publish,
                      const Wait& wait = {}) const;
    /// Every `watchdogPeriod` calls `onSilent` while the process is silent.
    /// Returns when `stop` is requested, without a last check.
    void runWatchdog(std::stop_token stop, const std::function<void()>& onSilent,
                     const Wait& wait = {}) const;

    /// A stoppable sleep on the steady clock.
    static bool sleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds period);

private:
    void log(std::string message, Severity severity) const;

    Sinks m_sinks;
    std::shared_ptr<SyncTimeline> m_timeline;
    Clock m_now;
    mutable std::mutex m_parserMutex;
    RsyncOutputParser m_parser;
    ProgressInbox m_inbox;
    CapturedStderr m_stderr;
    SyncCopierErrors m_errors;
};

} // namespace reelkit
