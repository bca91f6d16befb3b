#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "planner/core/CardwiseModel.h"
#include "platform/Uuid.h"

namespace reelkit {

/// How the planner page lists camera rows. Stored as "grouped" and
/// "per_camera".
enum class CardwiseViewMode { grouped, perCamera };
inline constexpr CardwiseViewMode allCardwiseViewModes[] = {CardwiseViewMode::grouped, CardwiseViewMode::perCamera};
std::string_view toString(CardwiseViewMode mode) noexcept;
std::optional<CardwiseViewMode> cardwiseViewModeFromString(std::string_view text) noexcept;

/// What one grouping key of a camera-list import maps to.
struct CardwiseTypeMapping {
    /// Rows of this key are left out of imports.
    bool skip = false;
    std::optional<CardwiseRateKey> rate;
    std::optional<CardwiseCardPlan> cardPlan;

    friend bool operator==(const CardwiseTypeMapping&, const CardwiseTypeMapping&) = default;
    nlohmann::ordered_json toJson() const;
    static CardwiseTypeMapping fromJson(const nlohmann::ordered_json& json);
};
std::size_t hashValue(const CardwiseTypeMapping& mapping) noexcept;

/// The last import's choices, reused to pre-select the next one. An empty
/// text means nothing is remembered.
struct CardwiseImportMemory {
    std::string sheetName;
    std::string idHeader;
    std::string typeHeader;
    std::string groupHeader;

    friend bool operator==(const CardwiseImportMemory&, const CardwiseImportMemory&) = default;
    nlohmann::ordered_json toJson() const;
    static CardwiseImportMemory fromJson(const nlohmann::ordered_json& json);
};
std::size_t hashValue(const CardwiseImportMemory& memory) noexcept;

/// The planner's settings record, stored under "Reelkit.module.cardwise".
/// Reading starts from the defaults; a missing or null key keeps its
/// default, and a present value that does not read fails the whole record
/// with a JsonRecordError naming its key (the page keeps such bytes aside
/// instead of overwriting them).
struct CardwiseSettings {
    CardwiseProject project;
    std::vector<CardwiseEntry> entries;
    CardwiseViewMode viewMode = CardwiseViewMode::grouped;
    CardwiseCameraNaming cameraNaming = CardwiseCameraNaming::numberLetter;
    /// Remembered import mappings by grouping key.
    std::map<std::string, CardwiseTypeMapping> typeMappings;
    CardwiseImportMemory importMemory;
    /// The open saved show.
    std::optional<Uuid> currentProjectID;

    static CardwiseSettings defaults() { return {}; }

    friend bool operator==(const CardwiseSettings&, const CardwiseSettings&) = default;
    nlohmann::ordered_json toJson() const;
    static CardwiseSettings fromJson(const nlohmann::ordered_json& json);
};

} // namespace reelkit

REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseTypeMapping);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseImportMemory);
