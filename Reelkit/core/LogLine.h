#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include <QString>
#include <QUuid>

#include "core/LogSeverity.h"

namespace reelkit {

std::string_view toString(LogSeverity severity) noexcept;
std::optional<LogSeverity> logSeverityFromString(std::string_view text) noexcept;

/// One time-stamped line of a module's activity log.
struct LogLine {
    QUuid id;
    std::chrono::system_clock::time_point timestamp;
    LogSeverity severity = LogSeverity::info;
    QString message;

    /// A new line with a fresh random id, made now. Control characters and
    /// invisible marks that break or reorder a line are shown escaped ("\n",
    /// "\u202E"): a name quoted in a message (a file, a folder, a host) can
    /// never start a line of its own or forge one.
    static LogLine make(LogSeverity severity, QString message);
    /// `message` as one line can show it: escaped as make() does.
    static QString oneLine(QString message);

    /// "HH:mm:ss" of the timestamp in the user's time zone.
    QString timeText() const;
    /// What the log shows: "[HH:mm:ss] message".
    QString displayText() const;

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

} // namespace reelkit
