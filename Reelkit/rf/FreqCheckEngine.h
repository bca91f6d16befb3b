#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rf/FreqCheckSettings.h"

namespace reelkit {

/// The lens-control channel plans and the 2.4 GHz Wi-Fi channel table.
namespace FreqCheckData {

enum class Manufacturer { preston, arri, cmotion };

/// Every maker, in the order units are listed and conflicts are paired.
inline constexpr Manufacturer allManufacturers[] = {
    Manufacturer::preston, Manufacturer::arri, Manufacturer::cmotion};

std::string_view toString(Manufacturer manufacturer);
std::optional<Manufacturer> manufacturerFromString(std::string_view raw);

/// One channel of a maker's plan: its id as shown and its frequency in whole MHz.
struct ChannelEntry {
    std::string_view id;
    std::int64_t frequencyMHz;
};

/// The maker's channel plan in menu order (ARRI and Cmotion share one plan).
std::span<const ChannelEntry> channelTable(Manufacturer manufacturer);

/// The frequency of the first plan entry whose id equals `channelID`
/// exactly (case-sensitive, untrimmed); nothing when none does.
std::optional<std::int64_t> frequency(Manufacturer manufacturer, std::string_view channelID);

/// A 2.4 GHz Wi-Fi channel and its centre in whole MHz.
struct WiFiChannel {
    std::int64_t channel;
    std::int64_t centerMHz;
};

/// Channels 1 to 13 (2412 + 5 MHz steps), then 14 at 2484 MHz.
std::span<const WiFiChannel> wifiChannels();

} // namespace FreqCheckData

/// Active lens-control channels and the pairs that clash.
namespace FreqCheckEngine {

struct ActiveChannel {
    FreqCheckData::Manufacturer manufacturer = FreqCheckData::Manufacturer::preston;
    std::string channelID;
    std::int64_t frequencyMHz = 0;
    std::int64_t rowIndex = 0;

    bool operator==(const ActiveChannel&) const = default;
    /// The unit, not the channel: maker raw value, "#", row index ("arri#2").
    std::string id() const;
};

enum class ConflictKind { exact, near };
std::string_view toString(ConflictKind kind);

struct Conflict {
    ConflictKind kind = ConflictKind::exact;
    ActiveChannel a;  ///< the earlier of the two in the active-channel list
    ActiveChannel b;
    std::int64_t differenceMHz = 0;  ///< absolute; 0 for an exact conflict

    bool operator==(const Conflict&) const = default;
    /// "a.id|b.id".
    std::string id() const;
};

/// Units with a channel found in their maker's plan, by maker then row;
/// rows left empty or with an unknown id leave gaps in the row indices.
std::vector<ActiveChannel> activeChannels(const FreqCheckSettings& settings);

/// Every pair on one frequency (exact) or at most `proximityMHz` apart
/// (near, inclusive), in pair order.
std::vector<Conflict> conflicts(const std::vector<ActiveChannel>& channels, std::int64_t proximityMHz);

bool isInConflict(const ActiveChannel& channel, const std::vector<Conflict>& conflicts);

} // namespace FreqCheckEngine

} // namespace reelkit

template <>
struct std::hash<reelkit::FreqCheckEngine::ActiveChannel> {
    std::size_t operator()(const reelkit::FreqCheckEngine::ActiveChannel& c) const noexcept;
};
