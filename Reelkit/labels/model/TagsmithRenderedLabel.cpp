/*
 * Tells which drive or box page a label kind stands for, and converts box list strategies to and
 * from their stored names.
 */
#include "labels/model/TagsmithRenderedLabel.h"

namespace reelkit {

std::optional<Uuid> TagsmithLabelKind::driveId() const {
    if (const auto* drive = std::get_if<DriveLabel>(&value)) return drive->driveId;
    return std::nullopt;
}

std::optional<TagsmithLabelKind::BoxLabel> TagsmithLabelKind::boxPage() const {
    if (const auto* box = std::get_if<BoxLabel>(&value)) return *box;
    return std::nullopt;
}

std::string_view toString(TagsmithBoxListStrategy strategy) noexcept {
    switch (strategy) {
    case TagsmithBoxListStrategy::normal: return "normal";
    case TagsmithBoxListStrategy::compact: return "compact";
    case TagsmithBoxListStrategy::twoColumn: return "twoColumn";
    case TagsmithBoxListStrategy::continuation: return "continuation";
    }
    return "normal";
}

std::optional<TagsmithBoxListStrategy>
tagsmithBoxListStrategyFromString(std::string_view raw) noexcept {
    // Compares with toString's own names, so both directions stay in step. The match is exact:
    // "compact" is found, "Compact" gives nothing.
    for (auto strategy : allTagsmithBoxListStrategies)
        if (toString(strategy) == raw) return strategy;
    return std::nullopt;
}

} // namespace reelkit
