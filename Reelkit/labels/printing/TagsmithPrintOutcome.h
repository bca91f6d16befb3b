#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace reelkit {

/// How a print job ended; `message` is the sentence the user reads.
struct TagsmithPrintOutcome {
    struct Printed {
        std::int64_t count = 0;
        std::vector<std::string> warnings;
        friend bool operator==(const Printed&, const Printed&) = default;
    };
    /// The printer began label `index` (0-based) but never reported it done.
    struct StartedUnconfirmed {
        std::int64_t index = 0;
        std::int64_t total = 0;
        friend bool operator==(const StartedUnconfirmed&, const StartedUnconfirmed&) = default;
    };
    /// The printer took label `index` but never started it.
    struct NotStarted {
        std::int64_t index = 0;
        std::int64_t total = 0;
        friend bool operator==(const NotStarted&, const NotStarted&) = default;
    };
    struct MediaMismatch {
        std::int64_t loadedWidthMM = 0;
        std::int64_t labelWidthMM = 0;
        friend bool operator==(const MediaMismatch&, const MediaMismatch&) = default;
    };
    struct UnsupportedLayout {
        std::string mediaName;
        std::vector<std::string> suggestions;
        friend bool operator==(const UnsupportedLayout&, const UnsupportedLayout&) = default;
    };
    struct PrinterError {
        std::vector<std::string> messages;
        friend bool operator==(const PrinterError&, const PrinterError&) = default;
    };
    struct NoStatus {
        friend bool operator==(const NoStatus&, const NoStatus&) = default;
    };
    struct NeedsTwoColorMedia {
        friend bool operator==(const NeedsTwoColorMedia&, const NeedsTwoColorMedia&) = default;
    };
    struct OpenFailed {
        friend bool operator==(const OpenFailed&, const OpenFailed&) = default;
    };
    /// The user stopped the job after `sent` of `total` labels were sent.
    struct Cancelled {
        std::int64_t sent = 0;
        std::int64_t total = 0;
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };

    std::variant<Printed, StartedUnconfirmed, NotStarted, MediaMismatch, UnsupportedLayout,
                 PrinterError, NoStatus, NeedsTwoColorMedia, OpenFailed, Cancelled>
        value;

    std::string message(const std::string& printerModel) const;

    friend bool operator==(const TagsmithPrintOutcome&, const TagsmithPrintOutcome&) = default;
};

} // namespace reelkit
