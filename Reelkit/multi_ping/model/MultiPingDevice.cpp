#include "multi_ping/model/MultiPingDevice.h"

#include "platform/JsonRecord.h"
#include "platform/TextFormat.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace reelkit {

std::string_view toString(MultiPingStatus status) noexcept {
    switch (status) {
    case MultiPingStatus::waiting: return "waiting";
    case MultiPingStatus::up: return "up";
    case MultiPingStatus::down: return "down";
    case MultiPingStatus::error: return "error";
    }
    return "waiting";
}

std::optional<MultiPingStatus> multiPingStatusFromString(std::string_view text) noexcept {
    for (auto status : allMultiPingStatuses) {
        if (toString(status) == text) return status;
    }
    return std::nullopt;
}

namespace {

// C0 controls, DEL, the C1 controls (U+0080...U+009F) and the Unicode line
// and paragraph separators; returns the length of the sequence at `i`, 0
// when it is none of them.
std::size_t controlLength(std::string_view text, std::size_t i) noexcept {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last == 0xA8 || last == 0xA9) return 3;
    }
    return 0;
}

} // namespace

std::string cleanedDeviceName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool inRun = false;
    for (std::size_t i = 0; i < name.size();) {
        if (auto length = controlLength(name, i); length > 0) {
            if (!inRun) out += ' ';
            inRun = true;
            i += length;
            continue;
        }
        inRun = false;
        out += name[i++];
    }
    return out;
}

bool containsControlCharacter(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (controlLength(text, i) > 0) return true;
    }
    return false;
}

MultiPingDevice MultiPingDevice::fresh(Uuid id, std::string_view name, std::string_view host) {
    MultiPingDevice device;
    device.id = id;
    device.name = cleanedDeviceName(name);
    device.host = std::string(host);
    return device;
}

MultiPingPresetDevice MultiPingPresetDevice::from(const MultiPingDevice& device) {
    return {device.id, device.name, device.host};
}

MultiPingDevice MultiPingPresetDevice::runtimeDevice() const {
    return MultiPingDevice::fresh(id, name, host);
}

nlohmann::ordered_json MultiPingPresetDevice::toJson() const {
    nlohmann::ordered_json json;
    json["id"] = id.toString();
    json["name"] = name;
    json["host"] = host;
    return json;
}

MultiPingPresetDevice MultiPingPresetDevice::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw std::runtime_error("a device entry is not an object");
    const auto idText = requireString(json, "id");
    const auto id = Uuid::fromString(idText);
    if (!id) throw std::runtime_error("\"id\" is not a UUID");
    return {*id, requireString(json, "name"), requireString(json, "host")};
}

std::string latencyText(double milliseconds) {
    if (milliseconds >= 0 && milliseconds < 0.05) return "<0.1 ms";
    return fixedDecimal(milliseconds, 1) + " ms";
}

} // namespace reelkit
