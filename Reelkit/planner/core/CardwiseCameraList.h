#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "planner/core/CardwiseModel.h"

namespace reelkit {

/// Camera letters and the two forms of the camera list. The letter
/// sequence runs A to Z, then AA, BB … ZZ, then AAA, BBB and so on (one
/// capital repeated; mixed letters such as AB never occur). Pure functions.
struct CardwiseCameraList {
    /// The letter at position p (from 1) of the sequence; empty for p < 1.
    static std::string label(std::int64_t position);
    /// The position (from 1) of a letter of the sequence: A 1, Z 26, AA 27,
    /// ZZ 52, AAA 53; nothing for any other text.
    static std::optional<std::int64_t> position(std::string_view label) noexcept;

    /// The first `count` letters of the sequence that are not in `inUse`,
    /// in sequence order; none for a count of 0 or less. Texts of `inUse`
    /// outside the sequence have no effect.
    static std::vector<std::string> nextLabels(std::int64_t count, const std::set<std::string>& inUse);

    /// One row per camera: each row gives min(quantity, the per-row
    /// maximum) rows of quantity 1, its listed cameras first (a named one
    /// without a letter given a new one in its place) and new letters for
    /// the rest (never one in use anywhere in the list, dropped letters
    /// included). The first camera keeps the row's id, the others get
    /// new ones.
    static std::vector<CardwiseEntry> expanded(const std::vector<CardwiseEntry>& entries);

    /// One row per distinct set-up, in order of first appearance: quantities
    /// add up, cameras are listed in row order (a named camera without a
    /// letter keeps its name and its empty letter), and the first row's id and
    /// fields are kept. A row that would make its group larger than
    /// cardwiseMaxCamerasPerRow starts a new group of the same set-up, with
    /// its own id, at the place of the group it could not join.
    static std::vector<CardwiseEntry> grouped(const std::vector<CardwiseEntry>& entries);
};

} // namespace reelkit
