#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace reelkit {

/// The tree generator's rows of folders, which one is active, and whether
/// listings leave hidden items out.
struct TreeGeneratorSettings {
    std::vector<std::string> directories;
    std::int64_t activeDirIndex = 0;
    bool skipHidden = true;

    /// Four rows holding the home folder as it was when first asked for,
    /// the first active, hidden items skipped.
    static const TreeGeneratorSettings& defaults();

    /// All three keys, always.
    nlohmann::ordered_json toJson() const;
    /// Missing or null keys take their defaults (an empty list becomes the
    /// default rows) and the index is clamped into the list.
    /// @throws JsonRecordError on a non-object or a key of the wrong JSON type.
    static TreeGeneratorSettings fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const TreeGeneratorSettings&, const TreeGeneratorSettings&) = default;
};

} // namespace reelkit
