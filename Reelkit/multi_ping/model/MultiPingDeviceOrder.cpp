#include "multi_ping/model/MultiPingDeviceOrder.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace reelkit {

std::optional<std::array<std::int64_t, 4>> MultiPingDeviceOrder::ipv4Octets(std::string_view host) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto end = host.find('.', start);
        const auto piece = host.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                            : end - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (pieces.size() != 4) return std::nullopt;
    std::array<std::int64_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto piece = pieces[i];
        bool negative = false;
        if (piece.front() == '+' || piece.front() == '-') {
            negative = piece.front() == '-';
            piece.remove_prefix(1);
        }
        if (piece.empty()) return std::nullopt;
        std::int64_t value = 0;
        const auto [ptr, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error != std::errc() || ptr != piece.data() + piece.size()) return std::nullopt;
        if (negative) value = -value;
        if (value < 0 || value > 255) return std::nullopt;
        out[i] = value;
    }
    return out;
}

namespace {

int statusRank(MultiPingStatus status) noexcept {
    switch (status) {
    case MultiPingStatus::down:
        return 0;
    case MultiPingStatus::error:
        return 1;
    case MultiPingStatus::waiting:
        return 2;
    case MultiPingStatus::up:
        return 3;
    }
    return 2;
}

MultiPingDeviceOrder::Keys makeKeys(const MultiPingDevice& device) {
    return {device.name, device.host, MultiPingNameOrder::tokens(device.name),
            MultiPingNameOrder::tokens(device.host), MultiPingDeviceOrder::ipv4Octets(device.host)};
}

struct Entry {
    const MultiPingDevice* device;
    const MultiPingDeviceOrder::Keys* keys;
};

/// The name rule: natural name order, then the hosts in list order.
bool nameFirst(const Entry& x, const Entry& y) {
    const int c = MultiPingNameOrder::compare(x.keys->nameTokens, x.device->name,
                                              y.keys->nameTokens, y.device->name);
    if (c != 0) return c < 0;
    return localizedStandardCompare(x.device->host, y.device->host) < 0;
}

template <class T>
int compareOptional(const std::optional<T>& a, const std::optional<T>& b, bool ascending) {
    // -1: a first, 1: b first, 0: fall back to the name rule.
    if (a && !b) return -1;
    if (!a && b) return 1;
    if (!a && !b) return 0;
    if (*a == *b) return 0;
    const bool aSmaller = *a < *b;
    return (aSmaller == ascending) ? -1 : 1;
}

bool goesFirst(const Entry& a, const Entry& b, MultiPingSortMode mode, bool ascending) {
    const Entry& x = ascending ? a : b;
    const Entry& y = ascending ? b : a;
    switch (mode) {
    case MultiPingSortMode::name:
        return nameFirst(x, y);
    case MultiPingSortMode::host: {
        if (x.keys->octets && y.keys->octets && *x.keys->octets != *y.keys->octets)
            return *x.keys->octets < *y.keys->octets;
        const int c = MultiPingNameOrder::compare(x.keys->hostTokens, x.device->host,
                                                  y.keys->hostTokens, y.device->host);
        if (c != 0) return c < 0;
        return localizedStandardCompare(x.device->name, y.device->name) < 0;
    }
    case MultiPingSortMode::status: {
        const int rx = statusRank(x.device->status);
        const int ry = statusRank(y.device->status);
        if (rx != ry) return rx < ry;
        return nameFirst(x, y);
    }
    case MultiPingSortMode::latency:
    case MultiPingSortMode::packetLoss:
    case MultiPingSortMode::lastSeen: {
        int c = 0;
        if (mode == MultiPingSortMode::latency)
            c = compareOptional(a.device->latencyMs, b.device->latencyMs, ascending);
        if (mode == MultiPingSortMode::packetLoss)
            c = compareOptional(a.device->packetLossPercent, b.device->packetLossPercent,
                                ascending);
        if (mode == MultiPingSortMode::lastSeen)
            c = compareOptional(a.device->lastSeenDate, b.device->lastSeenDate, ascending);
        if (c != 0) return c < 0;
        return nameFirst(a, b);
    }
    }
    return false;
}

} // namespace

std::vector<std::size_t> MultiPingDeviceOrder::order(const std::vector<MultiPingDevice>& devices,
                                                     MultiPingSortMode mode, bool ascending,
                                                     Cache* cache) {
    Cache local;
    Cache& keys = cache ? *cache : local;
    // A live list is sorted several times a second and its names and hosts
    // rarely change: the keys are kept in place and made anew only for a
    // device whose name or host moved on.
    std::vector<Entry> entries;
    entries.reserve(devices.size());
    for (const auto& device : devices) {
        auto [it, added] = keys.try_emplace(device.id.bytes());
        if (added || it->second.name != device.name || it->second.host != device.host)
            it->second = makeKeys(device);
        entries.push_back({&device, &it->second});
    }
    if (keys.size() > devices.size()) {
        // Devices that left the list take their keys with them.
        std::set<Uuid::Bytes> listed;
        for (const auto& device : devices) listed.insert(device.id.bytes());
        std::erase_if(keys, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return goesFirst(a, b, mode, ascending);
    });
    std::vector<std::size_t> positions;
    positions.reserve(entries.size());
    for (const auto& entry : entries)
        positions.push_back(static_cast<std::size_t>(entry.device - devices.data()));
    return positions;
}

std::vector<MultiPingDevice>
MultiPingDeviceOrder::sorted(const std::vector<MultiPingDevice>& devices, MultiPingSortMode mode,
                             bool ascending, Cache* cache) {
    std::vector<MultiPingDevice> out;
    out.reserve(devices.size());
    for (const auto position : order(devices, mode, ascending, cache))
        out.push_back(devices[position]);
    return out;
}

std::int64_t MultiPingDeviceOrder::count(const std::vector<MultiPingDevice>& devices,
                                         MultiPingStatus status) {
    return std::count_if(devices.begin(), devices.end(),
                         [&](const MultiPingDevice& d) { return d.status == status; });
}

} // namespace reelkit
