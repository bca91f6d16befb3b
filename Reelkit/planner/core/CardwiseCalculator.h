#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "planner/core/CardwiseModel.h"

namespace reelkit {

class CardwiseRateTable;

/// Turns camera rows and project settings into a plan: data rates,
/// footage, cards per show, card names, spares, record minutes, offload
/// hours and each row's issues. Pure functions; nothing is cached and
/// nothing fails: missing data shows as issues and zero or absent figures.
///
/// Units: rates in Mbit/s, sizes in GB (1 GB = 1000 MB), offload speed in
/// MB/s, times in minutes and offload time in hours. Card counts are capped
/// at cardCap per camera and slot, a row counts at most
/// cardwiseMaxCamerasPerRow cameras, and card sums saturate at the 64-bit
/// range.
struct CardwiseCalculator {
    static constexpr std::int64_t cardCap = 1'000'000;
    /// A quotient this close above a whole number counts as that number.
    static constexpr double cardTolerance = 0.000000001;

    static CardwiseResult evaluate(const CardwiseProject& project, const std::vector<CardwiseEntry>& entries,
                                   const CardwiseRateTable& table);
    static CardwiseEntryResult evaluate(const CardwiseEntry& entry, const CardwiseProject& project,
                                        const CardwiseRateTable& table);

    /// Cards one camera fills in each slot for `footageGB` on cards of the
    /// usable capacities given.
    static CardwiseSlotCounts cardCount(double footageGB, double usableA, std::optional<double> usableB,
                                        CardwiseSlotMode mode);

    /// The card names of one camera in one show (`show` from 1): letter,
    /// show number, then the card number with at least `cardDigits` and at
    /// least two digits (A101, A102 …), placed in slots by the mode. A plan
    /// passes every show of a camera the same width, the digits of its
    /// highest card number in any show, so that no two names of a plan are
    /// alike: where a show needs 101 cards, show 1 card 101 is A1101 and
    /// show 11 card 1 is A11001, not A1101 as well.
    static std::vector<CardwiseCardName> cardNames(std::string_view cameraLabel, std::int64_t show,
                                                   const CardwiseSlotCounts& cards, CardwiseSlotMode mode,
                                                   int cardDigits = 2);
    /// The highest card number a camera's names in one show reach.
    static std::int64_t lastCardNumber(const CardwiseSlotCounts& cards, CardwiseSlotMode mode) noexcept;
    /// Digits of a card number field that holds `lastCardNumber`: two at
    /// least.
    static int cardNumberDigits(std::int64_t lastCardNumber) noexcept;
};

} // namespace reelkit
