#include "sync/SyncTimeline.h"

#include <ctime>

#include <fmt/format.h>

#include "platform/TextFormat.h"
#include "platform/LogText.h"

namespace reelkit {
namespace {

void keepFirst(std::optional<SyncTimeline::TimePoint>& field, SyncTimeline::TimePoint at) {
    if (!field) field = at;
}

} // namespace

void SyncTimeline::markProcessLaunched(TimePoint at) {
    const std::lock_guard lock(m_mutex);
    keepFirst(m_processLaunchedAt, at);
}

void SyncTimeline::markStdout(TimePoint at) {
    const std::lock_guard lock(m_mutex);
    keepFirst(m_firstStdoutAt, at);
    m_lastOutputAt = at;
}

void SyncTimeline::markStderr(TimePoint at) {
    const std::lock_guard lock(m_mutex);
    keepFirst(m_firstStderrAt, at);
    m_lastOutputAt = at;
}

void SyncTimeline::markParsedProgress(TimePoint at) {
    const std::lock_guard lock(m_mutex);
    keepFirst(m_firstParsedProgressAt, at);
}

void SyncTimeline::markCancelRequested(TimePoint at) {
    const std::lock_guard lock(m_mutex);
    keepFirst(m_cancelRequestedAt, at);
}

void SyncTimeline::markProcessTerminated(TimePoint at) {
    const std::lock_guard lock(m_mutex);
    m_processTerminatedAt = at;
}

std::optional<SyncTimeline::TimePoint> SyncTimeline::lastOutputAt() const {
    const std::lock_guard lock(m_mutex);
    return m_lastOutputAt;
}

SyncTimeline::Snapshot SyncTimeline::frozen() const {
    const std::lock_guard lock(m_mutex);
    return {m_runPressedAt,        m_processLaunchedAt,     m_firstStdoutAt,
            m_firstStderrAt,       m_firstParsedProgressAt, m_cancelRequestedAt,
            m_processTerminatedAt};
}

std::string SyncDebugRecord::timeText(SyncTimeline::TimePoint at) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(at);
    const auto millis = duration_cast<milliseconds>(at - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

std::string SyncDebugRecord::stamp(std::string_view label,
                                   std::optional<SyncTimeline::TimePoint> at,
                                   SyncTimeline::TimePoint base) {
    if (!at) return fmt::format("  {}: (n/a)", label);
    const double offset = std::chrono::duration<double>(*at - base).count();
    return fmt::format("  {}: {} (+{}s)", label, timeText(*at), fixedDecimal(offset, 3));
}

std::string SyncDebugRecord::formatted() const {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("--- {} debug record ---", tag));
    lines.push_back("  rsync          : " + escapeLogControlCharacters(rsyncPath));
    lines.push_back("  version        : " + rsyncVersion);
    std::string joined;
    for (const auto& argument : arguments) {
        if (!joined.empty()) joined += ' ';
        joined += escapeLogControlCharacters(argument);
    }
    lines.push_back("  arguments      : " + joined);
    lines.push_back("  source         : " + escapeLogControlCharacters(source));
    lines.push_back("  destination    : " + escapeLogControlCharacters(destination));
    lines.push_back("  final state    : " + finalStateName);
    lines.push_back(exitCode ? fmt::format("  exit code      : {}", *exitCode)
                             : std::string("  exit code      : (cancelled \u2014 no exit)"));
    lines.push_back("  -- timeline --");
    lines.push_back("  Sync pressed   : " + timeText(timeline.runPressedAt));
    const auto base = timeline.runPressedAt;
    lines.push_back(stamp("process launched", timeline.processLaunchedAt, base));
    lines.push_back(stamp("first stdout    ", timeline.firstStdoutAt, base));
    lines.push_back(stamp("first stderr    ", timeline.firstStderrAt, base));
    lines.push_back(stamp("first parsed    ", timeline.firstParsedProgressAt, base));
    lines.push_back(stamp("cancel requested", timeline.cancelRequestedAt, base));
    lines.push_back(stamp("process exited  ", timeline.processTerminatedAt, base));
    if (!stderrTail.empty()) {
        lines.push_back("  stderr tail    :");
        std::string_view rest = stderrTail;
        while (!rest.empty()) {
            const auto cut = rest.find('\n');
            const auto piece = rest.substr(0, cut);
            if (!piece.empty()) lines.push_back("    " + escapeLogControlCharacters(piece));
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text += '\n';
        text += lines[i];
    }
    return text;
}

} // namespace reelkit
