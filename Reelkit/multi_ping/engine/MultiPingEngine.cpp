#include "multi_ping/engine/MultiPingEngine.h"

#include "multi_ping/engine/IPv4.h"
#include "platform/RegexPattern.h"
#include "platform/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace reelkit {

namespace {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string waitSeconds(double timeoutSeconds) {
    double milliseconds = std::ceil(timeoutSeconds * 1000.0);
    if (!std::isfinite(milliseconds) || milliseconds < 1) milliseconds = 1;
    // ping refuses waits beyond about 24 days; no setting comes near that.
    milliseconds = std::min(milliseconds, 2'000'000'000.0);
    const auto whole = static_cast<std::int64_t>(milliseconds);
    if (whole % 1000 == 0) return fmt::format("{}", whole / 1000);
    auto text = fmt::format("{}.{:03}", whole / 1000, whole % 1000);
    while (text.back() == '0') text.pop_back();
    return text;
}

// Group 1 of the first match as a number; a first match whose group is not
// a number ("1.2.3") counts as no match.
std::optional<double> firstNumber(const RegexPattern& pattern, std::string_view text) {
    const auto groups = pattern.captures(text);
    if (!groups || groups->size() < 2) return std::nullopt;
    const auto& group = (*groups)[1];
    double value = 0;
    const auto* end = group.data() + group.size();
    const auto [ptr, error] = std::from_chars(group.data(), end, value);
    if (group.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// iputils prefixes its complaints with argv[0], which is the full path
// ("/usr/bin/ping: connect: No route to host"), not just "ping:".
bool namesPing(std::string_view lowerLine) {
    const auto colon = lowerLine.find(':');
    if (colon == std::string_view::npos) return false;
    const auto word = lowerLine.substr(0, colon);
    return word == "ping" || (word.ends_with("/ping") && word.find(' ') == std::string_view::npos);
}

} // namespace

MultiPingEngine::Command MultiPingEngine::buildCommand(std::string_view host, double timeoutSeconds,
                                                       std::int64_t pingCount, bool numericOutput,
                                                       const std::filesystem::path& program) {
    Command command{program, {}};
    if (numericOutput) command.arguments.emplace_back("-n");
    command.arguments.emplace_back("-c");
    command.arguments.push_back(fmt::format("{}", pingCount));
    command.arguments.emplace_back("-W");
    command.arguments.push_back(waitSeconds(timeoutSeconds));
    const auto trimmed = UnicodeText::trimmed(host);
    const auto address = IPv4Address::parse(trimmed);
    command.arguments.push_back(address ? address->string() : std::string(trimmed));
    return command;
}

std::optional<std::string> MultiPingEngine::firstUsefulErrorLine(std::string_view standardOutput,
                                                                 std::string_view standardError) {
    const auto joined = fmt::format("{}\n{}", standardError, standardOutput);
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto stop = joined.find_first_of("\r\n", start);
        if (stop == std::string::npos) stop = joined.size();
        const auto line = UnicodeText::trimmed(std::string_view(joined).substr(start, stop - start));
        if (!line.empty()) {
            const auto lower = asciiLower(line);
            if (namesPing(lower) || lower.find("timeout") != std::string::npos
                || lower.find("unreachable") != std::string::npos) {
                return std::string(line);
            }
        }
        start = stop + 1;
    }
    return std::nullopt;
}

bool MultiPingEngine::isCommandError(std::string_view rawOutput) {
    static constexpr std::array<std::string_view, 7> phrases{
        "cannot resolve", "unknown host", "bad address", "nodename nor servname",
        "usage:", "invalid option", "illegal option"};
    const auto lower = asciiLower(rawOutput);
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

MultiPingResult MultiPingEngine::parseOutput(std::string_view host, std::int32_t exitCode,
                                             std::string_view standardOutput,
                                             std::string_view standardError) {
    static const RegexPattern lossPattern(R"(([0-9]+(?:\.[0-9]+)?)%\s+packet loss)",
                                          RegexPattern::Case::insensitive);
    static const RegexPattern summaryPattern(R"((?:round-trip|rtt)[^=]*=\s*[0-9.]+/([0-9.]+))",
                                             RegexPattern::Case::insensitive);
    static const RegexPattern replyPattern(R"(time[=<]\s*([0-9.]+)\s*ms)", RegexPattern::Case::insensitive);

    MultiPingResult result;
    result.host = std::string(host);
    result.exitCode = exitCode;
    if (!standardOutput.empty() && !standardError.empty()) {
        result.rawOutput = fmt::format("{}\n{}", standardOutput, standardError);
    } else {
        result.rawOutput = std::string(standardOutput.empty() ? standardError : standardOutput);
    }

    const auto loss = firstNumber(lossPattern, result.rawOutput);
    auto latency = firstNumber(summaryPattern, result.rawOutput);
    if (!latency) latency = firstNumber(replyPattern, result.rawOutput);
    const auto useful = firstUsefulErrorLine(standardOutput, standardError);

    if (exitCode == 0 || latency) {
        result.kind = MultiPingResultKind::reachable;
        result.latencyMs = latency;
        result.packetLossPercent = loss.value_or(0.0);
    } else if (loss && *loss < 100) {
        result.kind = MultiPingResultKind::reachable;
        result.packetLossPercent = loss;
    } else if (!loss || isCommandError(result.rawOutput)) {
        result.kind = MultiPingResultKind::commandError;
        result.packetLossPercent = loss;
        result.errorMessage = useful ? *useful : fmt::format("Ping command failed with exit code {}.", exitCode);
    } else {
        result.kind = MultiPingResultKind::noReply;
        result.packetLossPercent = loss;
        result.errorMessage = useful ? *useful : std::string("No ping reply.");
    }
    return result;
}

} // namespace reelkit
