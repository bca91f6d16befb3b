#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "planner/core/CardwiseModel.h"

namespace reelkit {

class CardwiseRateTable;
struct CardwiseSettings;

/// One camera's card names as a plan lists them: its letter and, per show,
/// the names of its cards. A simultaneous plan's slot-B cards repeat the
/// slot-A names of the same show; they are one camera's pair, not a clash.
struct CardwiseNamedCamera {
    std::string label;
    std::vector<std::vector<std::string>> shows;
};

/// Card names that a plan gives to more than one card, and why.
struct CardwiseNameClash {
    enum class Kind {
        /// Two or more cameras carry the same letter.
        sharedLetter,
        /// A letter ends in a digit, so its names meet those of the letter
        /// it starts with (A1 in show 1 and A in show 11 both name A1101).
        letterEndsInDigit,
    };

    Kind kind = Kind::sharedLetter;
    /// sharedLetter: the letter. letterEndsInDigit: the shorter letter,
    /// then the one that ends in a digit.
    std::vector<std::string> labels;
    /// sharedLetter: how many cameras carry the letter.
    std::int64_t cameras = 0;
    /// The most cards any one of `names` stands for.
    std::int64_t mostCards = 0;
    /// Every name given to more than one card, in the order the plan lists
    /// them.
    std::vector<std::string> names;

    /// "Letter B is on 2 cameras, so each of these card names is given to
    /// two cards: B101–B102, B201." Consecutive names are written as ranges.
    std::string sentence() const;
    /// Stable within one list of checks: the kind and the letters.
    std::string id() const;

    friend bool operator==(const CardwiseNameClash&, const CardwiseNameClash&) = default;
};

namespace CardwiseNameClashes {

/// The clashes among `cameras`, in the order their first clashing name is
/// met. A name a camera repeats within one show is no clash.
std::vector<CardwiseNameClash> find(const std::vector<CardwiseNamedCamera>& cameras);

/// Clashes of several listings of one plan, merged by kind and letters:
/// the names of both, the larger counts.
std::vector<CardwiseNameClash> merged(const std::vector<std::vector<CardwiseNameClash>>& lists);

/// The cameras of `entries` as the page names them, from their result:
/// each of a row's first `quantity` letters that is not empty.
std::vector<CardwiseNamedCamera> pageCameras(const std::vector<CardwiseEntry>& entries, const CardwiseResult& result);

/// `names` with runs of consecutive names (same letters, same number of
/// digits, numbers one apart) written "first–last", joined by ", ".
std::string ranges(const std::vector<std::string>& names);

} // namespace CardwiseNameClashes

} // namespace reelkit
