#include "multi_ping/model/MultiPingSettings.h"

#include "platform/JsonRecord.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace reelkit {

namespace {

constexpr std::array<std::pair<MultiPingSortMode, std::string_view>, 6> sortModes{{
    {MultiPingSortMode::name, "name"}, {MultiPingSortMode::host, "host"},
    {MultiPingSortMode::status, "status"}, {MultiPingSortMode::latency, "latency"},
    {MultiPingSortMode::packetLoss, "packet_loss"}, {MultiPingSortMode::lastSeen, "last_seen"}}};
constexpr std::array<std::pair<MultiPingDeviceListSource, std::string_view>, 4> sources{{
    {MultiPingDeviceListSource::none, "none"}, {MultiPingDeviceListSource::preset, "preset"},
    {MultiPingDeviceListSource::file, "file"}, {MultiPingDeviceListSource::custom, "custom"}}};
constexpr std::array<std::pair<MultiPingMonitorLayout, std::string_view>, 2> layouts{{
    {MultiPingMonitorLayout::table, "table"}, {MultiPingMonitorLayout::tiles, "tiles"}}};

template <class E, std::size_t N>
std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, text] : table) {
        if (v == value) return text;
    }
    return table[0].second;
}

template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
    for (const auto& [v, t] : table) {
        if (t == text) return v;
    }
    return std::nullopt;
}

template <class T>
void readInto(T& field, std::optional<T> value) {
    if (value) field = std::move(*value);
}

} // namespace

std::string_view rawValue(MultiPingSortMode mode) noexcept { return textOf(sortModes, mode); }
std::string_view rawValue(MultiPingDeviceListSource source) noexcept { return textOf(sources, source); }
std::string_view rawValue(MultiPingMonitorLayout layout) noexcept { return textOf(layouts, layout); }

nlohmann::ordered_json MultiPingLatencyAlert::toJson() const {
    nlohmann::ordered_json json;
    json["enabled"] = enabled;
    json["threshold_ms"] = finiteForJson(thresholdMs, "threshold_ms");
    json["color_hex"] = colorHex;
    json["blink"] = blink;
    return json;
}

MultiPingLatencyAlert MultiPingLatencyAlert::fromJson(const nlohmann::ordered_json& json,
                                                      const MultiPingLatencyAlert& fallback) {
    if (!json.is_object()) throw JsonRecordError("a latency alert is not an object");
    auto alert = fallback;
    readInto(alert.enabled, nullableBool(json, "enabled"));
    readInto(alert.thresholdMs, nullableNumber(json, "threshold_ms"));
    alert.thresholdMs = std::clamp(alert.thresholdMs, 1.0, 10000.0);
    if (auto color = nullableString(json, "color_hex"); color && MultiPingColorHex::rgb(*color)) {
        alert.colorHex = *color;
    }
    readInto(alert.blink, nullableBool(json, "blink"));
    return alert;
}

const MultiPingSettings& MultiPingSettings::defaults() {
    static const MultiPingSettings settings;
    return settings;
}

nlohmann::ordered_json MultiPingSettings::toJson() const {
    nlohmann::ordered_json json;
    json["refresh_interval_seconds"] = finiteForJson(refreshIntervalSeconds, "refresh_interval_seconds");
    json["timeout_seconds"] = finiteForJson(timeoutSeconds, "timeout_seconds");
    json["ping_count"] = pingCount;
    json["offline_threshold"] = offlineThreshold;
    json["max_concurrent_pings"] = maxConcurrentPings;
    json["sort_mode"] = rawValue(sortMode);
    json["sort_ascending"] = sortAscending;
    json["terminal_style_enabled"] = terminalStyleEnabled;
    json["compact_mode_enabled"] = compactModeEnabled;
    json["save_last_loaded_file"] = saveLastLoadedFile;
    json["floating_monitor_keep_on_top"] = floatingMonitorKeepOnTop;
    json["floating_monitor_layout"] = rawValue(floatingMonitorLayout);
    json["floating_monitor_tile_dark_mode"] = floatingMonitorTileDarkMode;
    json["latency_alert_1"] = latencyAlert1.toJson();
    json["latency_alert_2"] = latencyAlert2.toJson();
    json["name_column_width"] = finiteForJson(nameColumnWidth, "name_column_width");
    json["host_column_width"] = finiteForJson(hostColumnWidth, "host_column_width");
    json["status_column_width"] = finiteForJson(statusColumnWidth, "status_column_width");
    json["show_latency_column"] = showLatencyColumn;
    json["show_packet_loss_column"] = showPacketLossColumn;
    json["show_last_seen_column"] = showLastSeenColumn;
    json["show_mac_column"] = showMACColumn;
    if (lastSelectedPresetID) json["last_selected_preset_id"] = lastSelectedPresetID->toString();
    json["auto_load_last_preset"] = autoLoadLastPreset;
    json["prompt_before_replacing_device_list"] = promptBeforeReplacingDeviceList;
    json["remember_last_selected_preset"] = rememberLastSelectedPreset;
    json["auto_fill_ip_prefix_enabled"] = autoFillIPPrefixEnabled;
    json["last_ip_prefix"] = lastIPPrefix;
    json["last_device_list_source"] = rawValue(lastDeviceListSource);
    json["last_loaded_file_path"] = lastLoadedFilePath;
    auto list = nlohmann::ordered_json::array();
    for (const auto& entry : customDeviceList) list.push_back(entry.toJson());
    json["custom_device_list"] = std::move(list);
    json["bulk_add_ip_range_enabled"] = bulkAddIPRangeEnabled;
    json["bulk_add_naming_style"] = rawValue(bulkAddNamingStyle);
    json["scan_preferred_interface"] = scanPreferredInterface;
    json["spreadsheet_name_header"] = spreadsheetNameHeader;
    json["spreadsheet_host_header"] = spreadsheetHostHeader;
    json["spreadsheet_second_host_header"] = spreadsheetSecondHostHeader;
    json["spreadsheet_second_host_suffix"] = spreadsheetSecondHostSuffix;
    return json;
}

MultiPingSettings MultiPingSettings::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("the settings are not an object");
    auto s = defaults();
    readInto(s.refreshIntervalSeconds, nullableNumber(json, "refresh_interval_seconds"));
    readInto(s.timeoutSeconds, nullableNumber(json, "timeout_seconds"));
    readInto(s.pingCount, nullableInteger(json, "ping_count"));
    readInto(s.offlineThreshold, nullableInteger(json, "offline_threshold"));
    readInto(s.maxConcurrentPings, nullableInteger(json, "max_concurrent_pings"));
    if (auto text = nullableString(json, "sort_mode")) {
        const auto mode = valueOf(sortModes, *text);
        if (!mode) throw JsonRecordError("unknown sort_mode");
        s.sortMode = *mode;
    }
    readInto(s.sortAscending, nullableBool(json, "sort_ascending"));
    readInto(s.terminalStyleEnabled, nullableBool(json, "terminal_style_enabled"));
    readInto(s.compactModeEnabled, nullableBool(json, "compact_mode_enabled"));
    readInto(s.saveLastLoadedFile, nullableBool(json, "save_last_loaded_file"));
    readInto(s.floatingMonitorKeepOnTop, nullableBool(json, "floating_monitor_keep_on_top"));
    if (auto text = optionalString(json, "floating_monitor_layout")) {
        readInto(s.floatingMonitorLayout, valueOf(layouts, *text));
    }
    readInto(s.floatingMonitorTileDarkMode, nullableBool(json, "floating_monitor_tile_dark_mode"));
    if (json.contains("latency_alert_1")) {
        s.latencyAlert1 = MultiPingLatencyAlert::fromJson(json["latency_alert_1"], defaults().latencyAlert1);
    }
    if (json.contains("latency_alert_2")) {
        s.latencyAlert2 = MultiPingLatencyAlert::fromJson(json["latency_alert_2"], defaults().latencyAlert2);
    }
    readInto(s.nameColumnWidth, nullableNumber(json, "name_column_width"));
    readInto(s.hostColumnWidth, nullableNumber(json, "host_column_width"));
    readInto(s.statusColumnWidth, nullableNumber(json, "status_column_width"));
    readInto(s.showLatencyColumn, nullableBool(json, "show_latency_column"));
    readInto(s.showPacketLossColumn, nullableBool(json, "show_packet_loss_column"));
    readInto(s.showLastSeenColumn, nullableBool(json, "show_last_seen_column"));
    readInto(s.showMACColumn, nullableBool(json, "show_mac_column"));
    if (auto text = nullableString(json, "last_selected_preset_id")) {
        const auto id = Uuid::fromString(*text);
        if (!id) throw JsonRecordError("last_selected_preset_id is not a UUID");
        s.lastSelectedPresetID = *id;
    }
    readInto(s.autoLoadLastPreset, nullableBool(json, "auto_load_last_preset"));
    readInto(s.promptBeforeReplacingDeviceList, nullableBool(json, "prompt_before_replacing_device_list"));
    readInto(s.rememberLastSelectedPreset, nullableBool(json, "remember_last_selected_preset"));
    readInto(s.autoFillIPPrefixEnabled, nullableBool(json, "auto_fill_ip_prefix_enabled"));
    readInto(s.lastIPPrefix, nullableString(json, "last_ip_prefix"));
    readInto(s.lastLoadedFilePath, nullableString(json, "last_loaded_file_path"));
    if (auto it = json.find("custom_device_list"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) throw JsonRecordError("custom_device_list is not an array");
        for (const auto& entry : *it) s.customDeviceList.push_back(MultiPingPresetDevice::fromJson(entry));
    }
    readInto(s.bulkAddIPRangeEnabled, nullableBool(json, "bulk_add_ip_range_enabled"));
    if (auto text = optionalString(json, "bulk_add_naming_style")) {
        readInto(s.bulkAddNamingStyle, multiPingBulkNamingStyle(*text));
    }
    readInto(s.scanPreferredInterface, nullableString(json, "scan_preferred_interface"));
    readInto(s.spreadsheetNameHeader, nullableString(json, "spreadsheet_name_header"));
    readInto(s.spreadsheetHostHeader, nullableString(json, "spreadsheet_host_header"));
    readInto(s.spreadsheetSecondHostHeader, nullableString(json, "spreadsheet_second_host_header"));
    readInto(s.spreadsheetSecondHostSuffix, nullableString(json, "spreadsheet_second_host_suffix"));

    s.refreshIntervalSeconds = std::clamp(s.refreshIntervalSeconds, 0.25, 60.0);
    s.timeoutSeconds = std::clamp(s.timeoutSeconds, 0.1, 30.0);
    s.pingCount = std::clamp<std::int64_t>(s.pingCount, 1, 20);
    s.offlineThreshold = std::clamp<std::int64_t>(s.offlineThreshold, 1, 20);
    s.maxConcurrentPings = std::clamp<std::int64_t>(s.maxConcurrentPings, 8, 1024);
    s.nameColumnWidth = std::clamp(s.nameColumnWidth, 120.0, 520.0);
    s.hostColumnWidth = std::clamp(s.hostColumnWidth, 110.0, 360.0);
    s.statusColumnWidth = std::clamp(s.statusColumnWidth, 82.0, 220.0);

    if (auto text = nullableString(json, "last_device_list_source")) {
        const auto source = valueOf(sources, *text);
        if (!source) throw JsonRecordError("unknown last_device_list_source");
        s.lastDeviceListSource = *source;
    } else if (s.lastSelectedPresetID) {
        s.lastDeviceListSource = MultiPingDeviceListSource::preset;
    } else if (!s.lastLoadedFilePath.empty()) {
        s.lastDeviceListSource = MultiPingDeviceListSource::file;
    }
    return s;
}

std::optional<MultiPingColorHex::RGB> MultiPingColorHex::rgb(std::string_view text) {
    // Only blanks and tabs: a line break is not removed.
    auto trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    if (trimmed.starts_with('#')) trimmed.remove_prefix(1);
    if (trimmed.size() != 6) return std::nullopt;
    auto digits = trimmed;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || error != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    if (negative && value != 0) return std::nullopt;   // no negative unsigned numbers
    return RGB{((value / 65536) % 256) / 255.0, ((value / 256) % 256) / 255.0, (value % 256) / 255.0};
}

std::string MultiPingColorHex::hex(double red, double green, double blue) {
    const auto scale = [](double component) {
        const auto clamped = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
        return static_cast<int>(std::round(clamped * 255));
    };
    return fmt::format("#{:02X}{:02X}{:02X}", scale(red), scale(green), scale(blue));
}

} // namespace reelkit
