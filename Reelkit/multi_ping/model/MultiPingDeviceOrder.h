#pragma once

#include "multi_ping/model/MultiPingDevice.h"
#include "multi_ping/model/MultiPingNameOrder.h"
#include "multi_ping/model/MultiPingSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// The display order of the device list and the status counts.
struct MultiPingDeviceOrder {
    /// The tokens of one device's name and host, kept between sorts and made
    /// anew only when that name or host changes.
    struct Keys {
        std::string name;
        std::string host;
        std::vector<MultiPingNameOrder::Token> nameTokens;
        std::vector<MultiPingNameOrder::Token> hostTokens;
        std::optional<std::array<std::int64_t, 4>> octets;
    };
    /// Keys by device id.
    using Cache = std::map<Uuid::Bytes, Keys>;

    /// The host sort key: four pieces between dots (empty pieces dropped),
    /// each a signed decimal 0...255. The text is not trimmed.
    static std::optional<std::array<std::int64_t, 4>> ipv4Octets(std::string_view host);
    /// `devices` sorted stably by `mode`; `cache`, when given, keeps the
    /// tokens between calls (entries of devices no longer listed are
    /// dropped). The result never depends on the cache.
    static std::vector<MultiPingDevice> sorted(const std::vector<MultiPingDevice>& devices,
                                               MultiPingSortMode mode, bool ascending,
                                               Cache* cache = nullptr);
    /// The same order as positions in `devices`, copying no device.
    static std::vector<std::size_t> order(const std::vector<MultiPingDevice>& devices,
                                          MultiPingSortMode mode, bool ascending,
                                          Cache* cache = nullptr);
    static std::int64_t count(const std::vector<MultiPingDevice>& devices, MultiPingStatus status);
};

} // namespace reelkit
