#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// The moments of one destination's copy process, from the press of the
/// run button to the process's end. Written by the output readers, the
/// watchdog, the cancel and the destination run at the same time; every
/// access holds the timeline's lock.
class SyncTimeline {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    /// A consistent copy of the moments, taken under one holding of the lock.
    struct Snapshot {
        TimePoint runPressedAt;
        std::optional<TimePoint> processLaunchedAt;
        std::optional<TimePoint> firstStdoutAt;
        std::optional<TimePoint> firstStderrAt;
        std::optional<TimePoint> firstParsedProgressAt;
        std::optional<TimePoint> cancelRequestedAt;
        std::optional<TimePoint> processTerminatedAt;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    explicit SyncTimeline(TimePoint runPressedAt) : m_runPressedAt(runPressedAt) {}
    SyncTimeline(const SyncTimeline&) = delete;
    SyncTimeline& operator=(const SyncTimeline&) = delete;

    /// The first call counts; later ones change nothing.
    void markProcessLaunched(TimePoint at);
    /// A standard-output line arrived: the first one is kept, the last output moves.
    void markStdout(TimePoint at);
    /// A standard-error line arrived: the first one is kept, the last output moves.
    void markStderr(TimePoint at);
    /// The first line that parsed as progress is kept.
    void markParsedProgress(TimePoint at);
    /// The first cancel request is kept.
    void markCancelRequested(TimePoint at);
    /// Overwritten on every call.
    void markProcessTerminated(TimePoint at);

    /// When the process last printed a line on either stream.
    std::optional<TimePoint> lastOutputAt() const;
    Snapshot frozen() const;

private:
    mutable std::mutex m_mutex;
    TimePoint m_runPressedAt;
    std::optional<TimePoint> m_processLaunchedAt;
    std::optional<TimePoint> m_firstStdoutAt;
    std::optional<TimePoint> m_firstStderrAt;
    std::optional<TimePoint> m_firstParsedProgressAt;
    std::optional<TimePoint> m_cancelRequestedAt;
    std::optional<TimePoint> m_processTerminatedAt;
    std::optional<TimePoint> m_lastOutputAt;
};

/// What the module log keeps about a finished copy process, for diagnosing
/// a stall or a failure afterwards: program, version, arguments, paths,
/// ending, the timeline and the tail of the error output.
struct SyncDebugRecord {
    /// The destination's output prefix, "[S1·D2]".
    std::string tag;
    std::string rsyncPath;
    /// "gnu 3.2.7", or "n/a" when no rsync program ran.
    std::string rsyncVersion;
    std::vector<std::string> arguments;
    std::string source;
    std::string destination;
    SyncTimeline::Snapshot timeline;
    /// Absent when the process was cancelled.
    std::optional<std::int32_t> exitCode;
    /// "completed", "failed" or "cancelled".
    std::string finalStateName;
    /// The newest error lines, joined by line feeds.
    std::string stderrTail;

    /// The text block, lines joined by single line feeds, none at the end.
    /// Paths, arguments and error lines have their control characters
    /// escaped, so that each stays on its own line.
    std::string formatted() const;
    /// "  LABEL: TIME (+S.SSSs)" with the seconds from `base`; "  LABEL: (n/a)"
    /// without a moment.
    static std::string stamp(std::string_view label, std::optional<SyncTimeline::TimePoint> at,
                             SyncTimeline::TimePoint base);
    /// ISO 8601 in UTC with milliseconds: "2025-03-01T10:15:30.123Z".
    static std::string timeText(SyncTimeline::TimePoint at);
};

} // namespace reelkit
