#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "calculators/FlickerFreeCalculator.h"

namespace reelkit {

/// The flicker-free module's stored record.
struct FlickerFreeSettings {
    std::string fps = "48";
    FlickerSource flickerSource = FlickerSource::hz60;
    /// A country name of the table, or empty for none.
    std::string country;

    static FlickerFreeSettings defaults() { return {}; }
    nlohmann::ordered_json toJson() const;
    /// Missing or null keys take their defaults; a key of the wrong type or
    /// an unknown "flicker_source" fails.
    /// @throws JsonRecordError
    static FlickerFreeSettings fromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const FlickerFreeSettings&, const FlickerFreeSettings&) = default;
};

} // namespace reelkit
