#include "core/LogLine.h"

#include <array>

#include "platform/LogText.h"
#include "platform/TextFormat.h"

namespace reelkit {
namespace {

constexpr std::array<std::string_view, 5> severityNames{"debug", "info", "warning", "error",
                                                        "success"};

} // namespace

std::string_view toString(LogSeverity severity) noexcept {
    return severityNames[static_cast<std::size_t>(severity)];
}

std::optional<LogSeverity> logSeverityFromString(std::string_view text) noexcept {
    for (std::size_t i = 0; i < severityNames.size(); ++i)
        if (severityNames[i] == text) return static_cast<LogSeverity>(i);
    return std::nullopt;
}

QString LogLine::oneLine(QString message) {
    const std::string text = message.toStdString();
    std::string escaped = escapeLogControlCharacters(text);
    // Escapes only ever lengthen the text.
    if (escaped.size() == text.size()) return message;
    return QString::fromStdString(escaped);
}

LogLine LogLine::make(LogSeverity severity, QString message) {
    return LogLine{QUuid::createUuid(), std::chrono::system_clock::now(), severity,
                   oneLine(std::move(message))};
}

QString LogLine::timeText() const { return QString::fromStdString(localTimeOfDay(timestamp)); }

QString LogLine::displayText() const {
    return QLatin1Char('[') + timeText() + QLatin1String("] ") + message;
}

} // namespace reelkit
