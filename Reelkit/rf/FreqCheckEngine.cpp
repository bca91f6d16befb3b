#include "rf/FreqCheckEngine.h"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/UnicodeText.h"

namespace reelkit {

namespace FreqCheckData {

namespace {

constexpr ChannelEntry kPrestonChannels[] = {
    {"0/30", 2402},  {"1/31", 2404},  {"2/32", 2406},  {"3/33", 2408},  {"4/34", 2410},
    {"5/35", 2412},  {"6/36", 2414},  {"7/37", 2416},  {"8/38", 2418},  {"9/39", 2420},
    {"10/40", 2424}, {"11/41", 2428}, {"12/42", 2432}, {"13/43", 2436}, {"14/44", 2440},
    {"15/45", 2444}, {"16/46", 2448}, {"17/47", 2452}, {"18/48", 2454}, {"19/49", 2456},
    {"20/50", 2458}, {"21/51", 2460}, {"22/52", 2462}, {"23/53", 2464}, {"24/54", 2466},
    {"25/55", 2468}, {"26/56", 2470}, {"27/57", 2472}, {"28/58", 2474}, {"29/59", 2476},
};

// ARRI and Cmotion share this plan; the ids are deliberately not in frequency order.
constexpr ChannelEntry kArriChannels[] = {
    {"0", 2410}, {"1", 2415}, {"2", 2430},  {"3", 2435},  {"4", 2450},  {"5", 2455},  {"6", 2470},
    {"7", 2475}, {"8", 2420}, {"9", 2425}, {"10", 2440}, {"11", 2445}, {"12", 2460}, {"13", 2465},
};

constexpr WiFiChannel kWiFiChannels[] = {
    {1, 2412}, {2, 2417}, {3, 2422},  {4, 2427},  {5, 2432},  {6, 2437},  {7, 2442},
    {8, 2447}, {9, 2452}, {10, 2457}, {11, 2462}, {12, 2467}, {13, 2472}, {14, 2484},
};

} // namespace

std::string_view toString(Manufacturer manufacturer) {
    switch (manufacturer) {
    case Manufacturer::preston: return "preston";
    case Manufacturer::arri: return "arri";
    case Manufacturer::cmotion: return "cmotion";
    }
    return "preston";
}

std::optional<Manufacturer> manufacturerFromString(std::string_view raw) {
    for (Manufacturer m : allManufacturers) {
        if (toString(m) == raw) return m;
    }
    return std::nullopt;
}

std::span<const ChannelEntry> channelTable(Manufacturer manufacturer) {
    if (manufacturer == Manufacturer::preston) return kPrestonChannels;
    return kArriChannels;
}

std::optional<std::int64_t> frequency(Manufacturer manufacturer, std::string_view channelID) {
    for (const ChannelEntry& entry : channelTable(manufacturer)) {
        if (entry.id == channelID) return entry.frequencyMHz;
    }
    return std::nullopt;
}

std::span<const WiFiChannel> wifiChannels() { return kWiFiChannels; }

} // namespace FreqCheckData

namespace FreqCheckEngine {

namespace {

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

/// Length in bytes of the valid UTF-8 sequence at `text[i]`, and its code point; 0 when invalid.
std::size_t decodeAt(std::string_view text, std::size_t i, char32_t& out) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    out = c;
    return length;
}

bool isHorizontalSpace(char32_t c) { return UnicodeText::isWhiteSpace(c) && !isLineBreak(c); }

/// `text` without horizontal white space (spaces, tabs, other space
/// separators) at either end; line breaks stay, as the unit menus never
/// produce them and a pasted one should not silently match.
std::string_view trimHorizontal(std::string_view text) {
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t length = decodeAt(text, i, c);
        if (length == 0) length = 1;  // invalid bytes never count as space
        else if (isHorizontalSpace(c)) {
            i += length;
            continue;
        }
        if (start == text.size()) start = i;
        end = i + length;
        i += length;
    }
    if (start == text.size()) return {};
    return text.substr(start, end - start);
}

} // namespace

std::string ActiveChannel::id() const {
    return fmt::format("{}#{}", FreqCheckData::toString(manufacturer), rowIndex);
}

std::string_view toString(ConflictKind kind) { return kind == ConflictKind::exact ? "exact" : "near"; }

std::string Conflict::id() const { return a.id() + "|" + b.id(); }

std::vector<ActiveChannel> activeChannels(const FreqCheckSettings& settings) {
    std::vector<ActiveChannel> result;
    for (FreqCheckData::Manufacturer maker : FreqCheckData::allManufacturers) {
        auto it = settings.state.find(std::string(FreqCheckData::toString(maker)));
        if (it == settings.state.end()) continue;
        const auto& units = it->second;
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::string_view trimmed = trimHorizontal(units[i]);
            if (trimmed.empty()) continue;
            auto mhz = FreqCheckData::frequency(maker, trimmed);
            if (!mhz) continue;
            result.push_back({maker, std::string(trimmed), *mhz, static_cast<std::int64_t>(i)});
        }
    }
    return result;
}

std::vector<Conflict> conflicts(const std::vector<ActiveChannel>& channels, std::int64_t proximityMHz) {
    std::vector<Conflict> result;
    if (channels.size() < 2) return result;
    for (std::size_t i = 0; i + 1 < channels.size(); ++i) {
        for (std::size_t j = i + 1; j < channels.size(); ++j) {
            std::int64_t d = channels[i].frequencyMHz - channels[j].frequencyMHz;
            if (d == 0) {
                result.push_back({ConflictKind::exact, channels[i], channels[j], 0});
            } else if (std::llabs(d) <= proximityMHz) {
                result.push_back({ConflictKind::near, channels[i], channels[j], std::llabs(d)});
            }
        }
    }
    return result;
}

bool isInConflict(const ActiveChannel& channel, const std::vector<Conflict>& conflicts) {
    for (const Conflict& conflict : conflicts) {
        if (conflict.a == channel || conflict.b == channel) return true;
    }
    return false;
}

} // namespace FreqCheckEngine

} // namespace reelkit

std::size_t std::hash<reelkit::FreqCheckEngine::ActiveChannel>::operator()(
    const reelkit::FreqCheckEngine::ActiveChannel& c) const noexcept {
    std::size_t h = std::hash<std::string>{}(c.channelID);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(c.manufacturer));
    mix(static_cast<std::size_t>(c.frequencyMHz));
    mix(static_cast<std::size_t>(c.rowIndex));
    return h;
}
