#pragma once

#include "platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

enum class MultiPingStatus { waiting, up, down, error };

std::string_view toString(MultiPingStatus status) noexcept;
/// Only the four lower-case texts name a status.
std::optional<MultiPingStatus> multiPingStatusFromString(std::string_view text) noexcept;
inline constexpr std::array<MultiPingStatus, 4> allMultiPingStatuses{
    MultiPingStatus::waiting, MultiPingStatus::up, MultiPingStatus::down, MultiPingStatus::error};

enum class MultiPingResultKind { reachable, noReply, commandError, cancelled };

/// The outcome of one probe of one host.
struct MultiPingResult {
    std::string host;
    MultiPingResultKind kind = MultiPingResultKind::commandError;
    std::optional<double> latencyMs;
    std::optional<double> packetLossPercent;
    std::optional<std::int32_t> exitCode;
    std::optional<std::string> errorMessage;
    std::string rawOutput;

    friend bool operator==(const MultiPingResult&, const MultiPingResult&) = default;
};

/// One monitored device with its live state.
struct MultiPingDevice {
    using Date = std::chrono::system_clock::time_point;

    Uuid id;
    std::string name;
    std::string host;
    MultiPingStatus status = MultiPingStatus::waiting;
    std::optional<double> latencyMs;
    std::optional<double> packetLossPercent;
    std::optional<Date> lastCheckDate;
    std::optional<Date> lastSeenDate;
    std::int64_t consecutiveFailures = 0;
    std::optional<std::string> lastErrorMessage;
    std::optional<std::string> macAddress;

    /// A device that has not been probed yet. The name and host are
    /// cleaned (see `cleanedDeviceName` / `cleanedDeviceHost`) because they
    /// come from files, spreadsheets and lookups and end up in line-based
    /// exports.
    static MultiPingDevice fresh(Uuid id, std::string_view name, std::string_view host);

    friend bool operator==(const MultiPingDevice&, const MultiPingDevice&) = default;
};

/// The stored id-name-host form of a device-list entry.
struct MultiPingPresetDevice {
    Uuid id;
    std::string name;
    std::string host;

    static MultiPingPresetDevice from(const MultiPingDevice& device);
    MultiPingDevice runtimeDevice() const;

    nlohmann::ordered_json toJson() const;
    /// @throws std::runtime_error when a key is missing or of the wrong type.
    static MultiPingPresetDevice fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const MultiPingPresetDevice&, const MultiPingPresetDevice&) = default;
};

/// A name on one line: every run of line breaks and control characters
/// becomes one space, so that TXT exports and reports read back as they
/// were written.
std::string cleanedDeviceName(std::string_view name);

/// Whether `text` holds a line break or another control character (the same
/// set `cleanedDeviceName` replaces).
bool containsControlCharacter(std::string_view text) noexcept;

/// A round-trip time as people read it, to a tenth of a millisecond. A reply
/// on a local network can come back in a few microseconds: it reads "<0.1 ms",
/// never "0.0 ms", which looks like no time measured at all.
std::string latencyText(double milliseconds);

} // namespace reelkit
