#pragma once

#include "multi_ping/model/MultiPingBulkAdd.h"
#include "multi_ping/model/MultiPingDevice.h"
#include "platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

enum class MultiPingSortMode { name, host, status, latency, packetLoss, lastSeen };
enum class MultiPingDeviceListSource { none, preset, file, custom };
enum class MultiPingMonitorLayout { table, tiles };

std::string_view rawValue(MultiPingSortMode mode) noexcept;
std::string_view rawValue(MultiPingDeviceListSource source) noexcept;
std::string_view rawValue(MultiPingMonitorLayout layout) noexcept;

struct MultiPingLatencyAlert {
    bool enabled = false;
    double thresholdMs = 10;
    std::string colorHex = "#FF4FA3";
    bool blink = false;

    nlohmann::ordered_json toJson() const;
    /// Absent keys and unaccepted colours take `fallback`'s values.
    /// @throws when a value has the wrong JSON type or `json` is no object.
    static MultiPingLatencyAlert fromJson(const nlohmann::ordered_json& json,
                                          const MultiPingLatencyAlert& fallback);

    friend bool operator==(const MultiPingLatencyAlert&, const MultiPingLatencyAlert&) = default;
};

/// The module's settings, stored whole under "Reelkit.module.multi_ping".
struct MultiPingSettings {
    double refreshIntervalSeconds = 1.0;
    double timeoutSeconds = 1.0;
    std::int64_t pingCount = 1;
    std::int64_t offlineThreshold = 2;
    std::int64_t maxConcurrentPings = 256;
    MultiPingSortMode sortMode = MultiPingSortMode::host;
    bool sortAscending = true;
    bool terminalStyleEnabled = true;
    bool compactModeEnabled = false;
    bool saveLastLoadedFile = true;
    bool floatingMonitorKeepOnTop = false;
    MultiPingMonitorLayout floatingMonitorLayout = MultiPingMonitorLayout::table;
    bool floatingMonitorTileDarkMode = false;
    MultiPingLatencyAlert latencyAlert1{false, 10, "#FF4FA3", false};
    MultiPingLatencyAlert latencyAlert2{false, 200, "#A259FF", false};
    double nameColumnWidth = 260;
    double hostColumnWidth = 150;
    double statusColumnWidth = 92;
    bool showLatencyColumn = true;
    bool showPacketLossColumn = true;
    bool showLastSeenColumn = true;
    bool showMACColumn = false;
    std::optional<Uuid> lastSelectedPresetID;
    bool autoLoadLastPreset = false;
    bool promptBeforeReplacingDeviceList = true;
    bool rememberLastSelectedPreset = true;
    bool autoFillIPPrefixEnabled = true;
    std::string lastIPPrefix;
    MultiPingDeviceListSource lastDeviceListSource = MultiPingDeviceListSource::none;
    std::string lastLoadedFilePath;
    std::vector<MultiPingPresetDevice> customDeviceList;
    bool bulkAddIPRangeEnabled = false;
    MultiPingBulkNamingStyle bulkAddNamingStyle = MultiPingBulkNamingStyle::automatic;
    std::string scanPreferredInterface;
    std::string spreadsheetNameHeader;
    std::string spreadsheetHostHeader;
    std::string spreadsheetSecondHostHeader;
    std::string spreadsheetSecondHostSuffix = "Color";

    static const MultiPingSettings& defaults();

    nlohmann::ordered_json toJson() const;
    /// Tolerant reader: absent keys keep their defaults, numbers are clamped.
    /// @throws when the record as a whole cannot be read.
    static MultiPingSettings fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const MultiPingSettings&, const MultiPingSettings&) = default;
};

struct MultiPingColorHex {
    struct RGB {
        double red, green, blue;
        friend bool operator==(const RGB&, const RGB&) = default;
    };
    /// "#RRGGBB" or "RRGGBB" (spaces and tabs around allowed).
    static std::optional<RGB> rgb(std::string_view text);
    /// sRGB components (clamped to 0...1) as "#RRGGBB".
    static std::string hex(double red, double green, double blue);
};

} // namespace reelkit
