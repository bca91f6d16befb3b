#include "rf/RFScanModel.h"

#include <cmath>

#include <fmt/format.h>

namespace reelkit {

std::string_view toString(RFScanSource source) {
    switch (source) {
    case RFScanSource::liveHackRF: return "liveHackRF";
    case RFScanSource::wifiOnly: return "wifiOnly";
    case RFScanSource::mock: return "mock";
    }
    return "liveHackRF";
}

std::optional<RFScanSource> rfScanSourceFromString(std::string_view raw) {
    for (auto source : {RFScanSource::liveHackRF, RFScanSource::wifiOnly, RFScanSource::mock}) {
        if (toString(source) == raw) return source;
    }
    return std::nullopt;
}

std::string WiFiNetwork::id() const { return fmt::format("{}\u00b7{}\u00b7{}", ssid, channel, rssi); }

std::string WiFiScanStatus::message() const {
    switch (kind) {
    case Kind::notScanned: return "Wi-Fi scan has not run yet.";
    case Kind::mockData: return "Mock Wi-Fi networks from the synthetic scan.";
    case Kind::networksFound: return "Wi-Fi scan complete.";
    case Kind::noInterface: return "No Wi-Fi interface is available on this computer.";
    case Kind::locationDenied:
        return "Location access is required for macOS to return nearby Wi-Fi network names.";
    case Kind::noNetworks:
        return "No 2.4 GHz Wi-Fi networks were returned. Check that Wi-Fi is switched on (nmcli "
               "radio wifi) if "
               "this looks wrong.";
    case Kind::failed: return "Wi-Fi scan failed: " + failureText;
    }
    return {};
}

std::string_view toString(RFSignalClassification classification) {
    switch (classification) {
    case RFSignalClassification::wifi: return "wifi";
    case RFSignalClassification::narrowband: return "narrowband";
    case RFSignalClassification::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<RFSignalClassification> rfSignalClassificationFromString(std::string_view raw) {
    for (auto c : {RFSignalClassification::wifi, RFSignalClassification::narrowband,
                   RFSignalClassification::unknown}) {
        if (toString(c) == raw) return c;
    }
    return std::nullopt;
}

std::string RFSignalShape::id() const {
    return fmt::format("{}-{:.1f}-{:.1f}", toString(classification), centerMHz, bandwidthMHz);
}

bool RFScanResult::measured() const {
    if (source != RFScanSource::wifiOnly) return true;
    return !wifiNetworks.empty() || wifiStatus.kind == WiFiScanStatus::Kind::networksFound ||
           wifiStatus.kind == WiFiScanStatus::Kind::noNetworks;
}

std::optional<double> RFScanResult::meanPower(double aroundMHz, double halfBandwidthMHz) const {
    double sum = 0;
    std::size_t count = 0;
    for (const SpectrumSample& sample : samples) {
        if (std::abs(sample.frequencyMHz - aroundMHz) <= halfBandwidthMHz) {
            sum += sample.powerDBm;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

std::string_view toString(RFChannelLoad load) {
    switch (load) {
    case RFChannelLoad::quiet: return "quiet";
    case RFChannelLoad::moderate: return "moderate";
    case RFChannelLoad::heavy: return "heavy";
    }
    return "quiet";
}

std::optional<RFChannelLoad> rfChannelLoadFromString(std::string_view raw) {
    for (auto load : {RFChannelLoad::quiet, RFChannelLoad::moderate, RFChannelLoad::heavy}) {
        if (toString(load) == raw) return load;
    }
    return std::nullopt;
}

std::string RFChannelAssessment::attribution() const {
    if (wifiNetwork) return fmt::format("Wi-Fi {} Ch {}", wifiNetwork->ssid, wifiNetwork->channel);
    if (!shape) return "No elevated RF shape";
    switch (shape->classification) {
    case RFSignalClassification::wifi: return "Wi-Fi";
    case RFSignalClassification::narrowband: return "Narrow-band";
    case RFSignalClassification::unknown: return "Unknown";
    }
    return "Unknown";
}

} // namespace reelkit
