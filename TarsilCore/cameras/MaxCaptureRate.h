#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "film/EnumText.h"
#include "model/CameraRecords.h"
#include "model/Codec.h"

namespace tarsil {

struct ProjectState;

/// Why a capture rate is or is not given.
enum class CaptureRateStatus { published, notPublished, notSpecified, variesByModel };
std::string_view toString(CaptureRateStatus value) noexcept;
template <> std::optional<CaptureRateStatus> fromString<CaptureRateStatus>(std::string_view);

/// A condition that comes with a published rate.
struct CaptureRateCondition {
    enum class Kind { license, media, note };
    Kind kind = Kind::note;
    std::string text;

    const std::string& displayText() const noexcept { return text; }
    friend bool operator==(const CaptureRateCondition&, const CaptureRateCondition&) = default;
};

/// How fast a camera, mode, raster and codec can record.
struct MaxCaptureRate {
    /// Frames per second; only with `published`.
    std::optional<double> fps;
    CaptureRateStatus status = CaptureRateStatus::notPublished;
    /// In the order added; empty for every status but `published`.
    std::vector<CaptureRateCondition> conditions;

    /// A legacy-combined camera varies by model, the user-defined camera is
    /// not specified, else the format's limit for the codec when above 0.
    static MaxCaptureRate resolve(const CameraModel& camera, const RecordingFormat* format,
                                  Codec codec);
    /// Nothing only when the state's camera is not in the catalogue.
    static std::optional<MaxCaptureRate> resolve(const ProjectState& state);

    /// "23.98 fps", or the status's text.
    std::string displayLabel() const;
    /// The conditions' texts joined by " · "; nothing without conditions.
    std::optional<std::string> conditionsLabel() const;

    /// Two decimals with a point, then trailing zeros and a bare point
    /// removed: 60 gives "60", 23.976 gives "23.98".
    static std::string fpsText(double fps);

    friend bool operator==(const MaxCaptureRate&, const MaxCaptureRate&) = default;
};

std::size_t hashValue(const CaptureRateCondition& value) noexcept;
std::size_t hashValue(const MaxCaptureRate& value) noexcept;

} // namespace tarsil
