/*
 * Inline builders that turn one maker-table row into nested records. A row starts with a raster,
 * wraps it in a recording format with its codecs and optional limits, and gathers such formats
 * into an imager mode. The helpers share no state; strings and containers are taken by value and
 * moved into the result.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/CameraRecords.h"

// Private helpers the maker tables write their rows with.
namespace tarsil::detail {

using Squeezes = std::vector<double>;
using Codecs = std::vector<Codec>;
using RatesByCodec = std::map<Codec, double>;

/// A raster whose id is its display name.
inline Resolution raster(std::string name, std::int64_t width, std::int64_t height) {
    return Resolution(std::move(name), width, height);
}

// Omitted trailing arguments stay nullopt, so passing just 60 after the codecs sets maxFPS and
// leaves the per-codec rates and squeezes absent.
inline RecordingFormat recording(Resolution resolution, Codecs codecs,
                                 std::optional<double> maxFPS = std::nullopt,
                                 std::optional<RatesByCodec> maxFPSByCodec = std::nullopt,
                                 std::optional<Squeezes> squeezes = std::nullopt) {
    RecordingFormat format;
    format.resolution = std::move(resolution);
    format.codecs = std::move(codecs);
    format.supportedLensSqueezes = std::move(squeezes);
    format.maxFPS = maxFPS;
    format.maxFPSByCodec = std::move(maxFPSByCodec);
    return format;
}

/// The same rate for each codec of `codecs`.
inline RatesByCodec sameRate(const Codecs& codecs, double fps) {
    // A codec listed twice gets one entry, because emplace keeps the existing key.
    RatesByCodec rates;
    for (Codec codec : codecs)
        rates.emplace(codec, fps);
    return rates;
}

// Photosite counts come before millimetres; swapped numbers would still compile through implicit
// conversion.
inline ImagerMode mode(std::string id, std::string displayName, std::int64_t w, std::int64_t h,
                       double widthMM, double heightMM, std::vector<RecordingFormat> formats) {
    ImagerMode m;
    m.id = std::move(id);
    m.displayName = std::move(displayName);
    m.activePhotositesW = w;
    m.activePhotositesH = h;
    m.sensorWidthMM = widthMM;
    m.sensorHeightMM = heightMM;
    m.recordingFormats = std::move(formats);
    return m;
}

} // namespace tarsil::detail
