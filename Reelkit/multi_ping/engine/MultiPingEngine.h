#pragma once

#include "multi_ping/model/MultiPingDevice.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// One reachability probe per call, through the system's ping (iputils).
class MultiPingEngine {
public:
    static constexpr std::string_view defaultProgram = "/usr/bin/ping";

    struct Command {
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        friend bool operator==(const Command&, const Command&) = default;
    };

    /// The argument vector for one probe; the host is always the last
    /// argument. The wait is whole milliseconds rounded up (at least 1),
    /// written in seconds, the unit of iputils' -W. A host that reads as
    /// a dotted quad is handed over in its plain decimal form, since ping
    /// itself would read "010" as octal.
    static Command buildCommand(std::string_view host, double timeoutSeconds, std::int64_t pingCount,
                                bool numericOutput,
                                const std::filesystem::path& program = std::filesystem::path(defaultProgram));

    /// Classifies what ping printed; `exitCode` is its exit status.
    static MultiPingResult parseOutput(std::string_view host, std::int32_t exitCode,
                                       std::string_view standardOutput, std::string_view standardError);
    /// The first line that explains a failure ("ping:", "timeout",
    /// "unreachable"), error output first.
    static std::optional<std::string> firstUsefulErrorLine(std::string_view standardOutput,
                                                           std::string_view standardError);
    /// Whether the output says ping could not probe the host at all.
    static bool isCommandError(std::string_view rawOutput);
};

} // namespace reelkit
