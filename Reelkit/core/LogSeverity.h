#pragma once

namespace reelkit {

/// How serious one activity-log line is. Kept apart from the log line itself
/// so that engines without Qt can report lines with a severity.
enum class LogSeverity { debug, info, warning, error, success };

} // namespace reelkit
