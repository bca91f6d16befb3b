#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "model/FrameLine.h"

namespace tarsil {

/// What the ASC FDL export writes.
struct FDLSettings {
    /// The document's identifier, kept as read (not required to be a UUID).
    std::string documentUUID;
    FrameLineID defaultFrameLine = FrameLineID::a;
    std::string contextLabel;
    std::string clipName;
    std::string mediaFile;
    /// Protection fraction per line as stored; read through `protection`.
    std::map<FrameLineID, double> protectionByLine;

    static constexpr double maxProtection = 0.49;

    /// Defaults with a fresh random document UUID (upper case).
    static FDLSettings defaults();

    /// The stored fraction (0 when none) clamped to 0...0.49.
    double protection(FrameLineID line) const noexcept;
    /// Stores `value` clamped to 0...0.49; NaN stores 0.
    void setProtection(double value, FrameLineID line);

    friend bool operator==(const FDLSettings& a, const FDLSettings& b);
    nlohmann::ordered_json toJson() const;
    /// All six keys required. @throws reelkit::JsonRecordError naming the key.
    static FDLSettings fromJson(const nlohmann::ordered_json& json);
};

std::size_t hashValue(const FDLSettings& value) noexcept;

} // namespace tarsil
