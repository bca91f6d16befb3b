#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace reelkit {

/// A reference band the user marks on the spectrum.
struct FreqUserMarker {
    double centerMHz = 0;
    double widthMHz = 0;

    bool operator==(const FreqUserMarker&) const = default;
    nlohmann::ordered_json toJson() const;
    /// @throws JsonRecordError when a key is missing or of another type.
    static FreqUserMarker fromJson(const nlohmann::ordered_json& json);
};

/// A saved custom sweep.
struct FreqCustomPreset {
    std::string id;
    std::string label;
    double startMHz = 0;
    double stopMHz = 0;
    double candidateWidthMHz = 0;
    std::optional<double> markerCenterMHz;
    std::optional<double> markerWidthMHz;

    bool operator==(const FreqCustomPreset&) const = default;
    nlohmann::ordered_json toJson() const;
    /// @throws JsonRecordError when a required key is missing or any key has another type.
    static FreqCustomPreset fromJson(const nlohmann::ordered_json& json);
};

/// Everything the RF check module keeps between launches: one JSON object.
///
/// Reading is tolerant of missing and null keys only; a value of the wrong
/// JSON type anywhere fails the whole record. The record comes from a file
/// the user may import, so lists and maps are bounded (see the k… limits):
/// past them the record is refused rather than costing the page seconds of
/// conflict checks on every rebuild.
struct FreqCheckSettings {
    struct ScanSettings {
        bool useMock = false;
        bool autoScan = false;
        std::int64_t autoScanIntervalSec = 10;
        std::int64_t lnaGain = 32;
        std::int64_t vgaGain = 20;
        std::int64_t sweepCount = 4;

        bool operator==(const ScanSettings&) const = default;
        nlohmann::ordered_json toJson() const;
        static ScanSettings fromJson(const nlohmann::ordered_json& json);
    };

    struct AnalyzerSettings {
        std::int64_t version = 1;
        std::string profileRaw = "lens_24";
        std::map<std::string, std::string> displayModeByProfile;
        double waterfallFloorDB = -100.0;
        double waterfallCeilingDB = -30.0;
        bool waterfallAutoLevel = true;
        std::int64_t waterfallHistoryDepth = 120;
        std::map<std::string, double> candidateWidthByProfile;
        double occupancyThresholdDB = 8.0;
        std::map<std::string, bool> overlayVisibility;
        std::string mockScenarioRaw = "auto";
        double region868StartMHz = 863.0;
        double region868StopMHz = 870.0;
        std::string customLabel = "Custom sweep";
        double customStartMHz = 2400.0;
        double customStopMHz = 2480.0;
        std::optional<FreqUserMarker> customMarker;
        std::optional<FreqUserMarker> marker900;
        std::vector<FreqCustomPreset> customPresets;
        bool showWiFiChannels5 = true;

        bool operator==(const AnalyzerSettings&) const = default;
        static const AnalyzerSettings& defaults();
        nlohmann::ordered_json toJson() const;
        static AnalyzerSettings fromJson(const nlohmann::ordered_json& json);
    };

    /// Units kept for one maker (one state list).
    static constexpr std::size_t kMaxUnitsPerList = 64;
    /// Saved custom sweeps.
    static constexpr std::size_t kMaxPresets = 500;
    /// Entries of any one map (state makers, per-profile maps, overlay visibility).
    static constexpr std::size_t kMaxMapEntries = 1000;

    std::int64_t proximityThreshold = 4;
    std::map<std::string, std::vector<std::string>> state;
    ScanSettings scan;
    AnalyzerSettings analyzer;

    bool operator==(const FreqCheckSettings&) const = default;
    static const FreqCheckSettings& defaults();
    nlohmann::ordered_json toJson() const;
    /// @throws JsonRecordError when the record cannot be read (wrong types, bounds exceeded).
    static FreqCheckSettings fromJson(const nlohmann::ordered_json& json);
};

} // namespace reelkit
