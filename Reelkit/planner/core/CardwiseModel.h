#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "planner/core/CardwiseCameraNaming.h"
#include "planner/core/CardwiseHash.h"
#include "planner/core/CardwiseRateRecords.h"
#include "platform/Uuid.h"

namespace reelkit {

// The planner's model: camera rows with their card plans, the project
// settings, and the plan the calculator computes from them. Plain values,
// compared and hashed memberwise (reals by value: 0 equals -0, NaN equals
// nothing). Rows, card plans, shows and the project read and write JSON;
// reading fails as a whole (JsonRecordError naming the key) on a present
// value that does not read, while a missing or null key takes its default.

/// How a camera with two card slots uses them. Stored as its raw value.
enum class CardwiseSlotMode { single, relay, simultaneous };
inline constexpr CardwiseSlotMode allCardwiseSlotModes[] = {
    CardwiseSlotMode::single, CardwiseSlotMode::relay, CardwiseSlotMode::simultaneous};

std::string_view toString(CardwiseSlotMode mode) noexcept;
std::optional<CardwiseSlotMode> cardwiseSlotModeFromString(std::string_view text) noexcept;

/// One of a camera's two card slots ("a", "b"). Not stored.
enum class CardwiseSlot { a, b };
std::string_view toString(CardwiseSlot slot) noexcept;

/// The most cameras one row stands for: a file may hold a quantity up to
/// this, grouping never makes a row of more, and no quantity can overflow
/// the card sums or make a per-camera list that exhausts memory.
inline constexpr std::int64_t cardwiseMaxCamerasPerRow = 100'000;

/// The longest a show's text may be (a show's or a camera's name, a label,
/// an identifier), in characters. Show files with a longer one are refused
/// when opened, and the planner takes none longer.
inline constexpr std::size_t cardwiseMaxTextCharacters = 1000;

/// The cameras a stored quantity stands for: at least 1, at most
/// cardwiseMaxCamerasPerRow.
std::int64_t cardwiseCameraCount(std::int64_t quantity) noexcept;

/// The cards a camera records to.
struct CardwiseCardPlan {
    /// Card id of the slot-A card.
    std::string slotA;
    /// Card id of the slot-B card; absent for one card.
    std::optional<std::string> slotB;
    CardwiseSlotMode mode = CardwiseSlotMode::single;

    friend bool operator==(const CardwiseCardPlan&, const CardwiseCardPlan&) = default;
    nlohmann::ordered_json toJson() const;
    static CardwiseCardPlan fromJson(const nlohmann::ordered_json& json);
};
std::size_t hashValue(const CardwiseCardPlan& plan) noexcept;

/// One show (a shooting day, an episode), planned on its own.
struct CardwiseShow {
    std::string name;
    /// Total running time in minutes.
    double trtMinutes = 0;

    friend bool operator==(const CardwiseShow&, const CardwiseShow&) = default;
    nlohmann::ordered_json toJson() const;
    static CardwiseShow fromJson(const nlohmann::ordered_json& json);
};
std::size_t hashValue(const CardwiseShow& show) noexcept;

/// The planner's project settings. The defaults are those of an empty
/// JSON object.
struct CardwiseProject {
    /// Frame rate of every row without its own.
    double projectFPS = 23.976;
    std::vector<CardwiseShow> shows{CardwiseShow{"Show 1", 160}};
    /// Margin added to the data rate, as a fraction (0.1 adds 10 %).
    double headroom = 0.1;
    /// Offload copy speed in MB/s (1 MB = 1,000,000 bytes).
    double offloadMBPerSecond = 1200;
    /// Each offload is read once more to verify it.
    bool verifyPass = false;
    /// Usable part of a card's label capacity when the card gives none.
    double fallbackUsableFraction = 0.93;

    friend bool operator==(const CardwiseProject&, const CardwiseProject&) = default;
    nlohmann::ordered_json toJson() const;
    static CardwiseProject fromJson(const nlohmann::ordered_json& json);
};
std::size_t hashValue(const CardwiseProject& project) noexcept;

/// One camera row: one or more identical cameras with one set-up.
struct CardwiseEntry {
    /// The part of a row that decides its arithmetic; rows with equal
    /// signatures are grouped.
    struct SetupSignature {
        CardwiseRateKey rate;
        std::optional<double> fpsOverride;
        double rollFraction = 1;
        std::optional<CardwiseCardPlan> cardPlan;
        std::int64_t sparesPerCamera = 0;

        friend bool operator==(const SetupSignature&, const SetupSignature&) = default;
    };

    /// A camera of the row: its letter and its own name (empty for none).
    struct Camera {
        std::string label;
        std::string name;

        friend bool operator==(const Camera&, const Camera&) = default;
    };

    Uuid id = Uuid::random();
    /// The cameras' letters in camera order; an empty text is a camera
    /// without a letter. May be shorter or longer than quantity.
    std::vector<std::string> labels;
    /// Names by position with labels; either list may be the shorter (a
    /// missing name is empty, a missing letter is none): the page stores a
    /// cleared letter as no letter at all, beside the name still typed.
    std::vector<std::string> names;
    /// Cameras in the row as stored; see cardwiseCameraCount() for how many
    /// are counted.
    std::int64_t quantity = 1;
    CardwiseRateKey rate;
    /// The row's own frame rate; absent: the project's.
    std::optional<double> fpsOverride;
    /// Part of each show's running time during which the cameras record.
    double rollFraction = 1;
    std::optional<CardwiseCardPlan> cardPlan;
    /// Spare slot-A cards per camera for the whole production.
    std::int64_t sparesPerCamera = 0;

    SetupSignature setupSignature() const;
    /// The cameras that have a letter, in label order, each with its name.
    std::vector<Camera> cameras() const;
    /// The cameras that have a letter or a name, by position in either
    /// list: cameras() and, in their places, the named cameras still
    /// without a letter (an empty or missing label), whose names a letter
    /// given later must not lose.
    std::vector<Camera> listedCameras() const;
    /// cameras(), with a generated name (empty when the naming gives none)
    /// for every camera without a name of its own.
    std::vector<Camera> cameras(CardwiseCameraNaming naming) const;
    /// Replaces labels and names; names becomes empty when no camera has one.
    void setCameras(const std::vector<Camera>& cameras);

    friend bool operator==(const CardwiseEntry&, const CardwiseEntry&) = default;
    nlohmann::ordered_json toJson() const;
    /// A row without "rate" does not read; a row without "id" gets a new one.
    static CardwiseEntry fromJson(const nlohmann::ordered_json& json);
};
std::size_t hashValue(const Uuid& id) noexcept;
std::size_t hashValue(const CardwiseEntry::SetupSignature& signature) noexcept;
std::size_t hashValue(const CardwiseEntry& entry) noexcept;

/// The name of one card of a show's pull list and the slot it goes to.
struct CardwiseCardName {
    std::string name;
    CardwiseSlot slot = CardwiseSlot::a;

    friend bool operator==(const CardwiseCardName&, const CardwiseCardName&) = default;
};
std::size_t hashValue(const CardwiseCardName& name) noexcept;

/// A problem of one camera row. Only the fields of its kind are set.
struct CardwiseIssue {
    enum class Kind {
        noRate,
        grossRate,
        rateCaveat,
        noCard,
        wrongMedia,
        unknownCard,
        cardTooSlow,
        usableEstimated,
        slotsDontFit,
        slotModeUnavailable,
    };

    Kind kind = Kind::noRate;
    /// wrongMedia, unknownCard, cardTooSlow, usableEstimated.
    std::optional<CardwiseSlot> slot;
    /// unknownCard: the card id that was not found.
    std::string cardID;
    /// slotModeUnavailable.
    std::optional<CardwiseSlotMode> slotMode;

    static CardwiseIssue of(Kind kind) { return CardwiseIssue{kind, {}, {}, {}}; }
    static CardwiseIssue inSlot(Kind kind, CardwiseSlot slot) { return CardwiseIssue{kind, slot, {}, {}}; }
    static CardwiseIssue unknownCard(CardwiseSlot slot, std::string id) {
        return CardwiseIssue{Kind::unknownCard, slot, std::move(id), {}};
    }
    static CardwiseIssue slotModeUnavailable(CardwiseSlotMode mode) {
        return CardwiseIssue{Kind::slotModeUnavailable, {}, {}, mode};
    }

    friend bool operator==(const CardwiseIssue&, const CardwiseIssue&) = default;
};
std::size_t hashValue(const CardwiseIssue& issue) noexcept;

/// Cards one camera fills in each slot.
struct CardwiseSlotCounts {
    std::int64_t a = 0;
    std::int64_t b = 0;

    std::int64_t operator[](CardwiseSlot slot) const noexcept { return slot == CardwiseSlot::a ? a : b; }
    friend bool operator==(const CardwiseSlotCounts&, const CardwiseSlotCounts&) = default;
};
std::size_t hashValue(const CardwiseSlotCounts& counts) noexcept;

/// Card counts by card id.
using CardwiseCardCounts = std::map<std::string, std::int64_t>;

/// The figures of one row in one show. Sizes in GB (decimal).
struct CardwiseEntryShowResult {
    std::int64_t showIndex = 0;
    /// Footage of one camera, headroom included.
    double footageGBPerCamera = 0;
    /// Footage of all the row's cameras, headroom included.
    double footageGB = 0;
    /// Footage of all the row's cameras at the nominal rate.
    double nominalGB = 0;
    /// What the offload copies for the row.
    double offloadGB = 0;
    CardwiseSlotCounts cardsPerCamera;
    CardwiseCardCounts cards;
    /// Each lettered camera's card names, by letter.
    std::map<std::string, std::vector<CardwiseCardName>> cardNames;

    friend bool operator==(const CardwiseEntryShowResult&, const CardwiseEntryShowResult&) = default;
};
std::size_t hashValue(const CardwiseEntryShowResult& result) noexcept;

/// The figures of one camera row.
struct CardwiseEntryResult {
    Uuid entryID;
    std::optional<CardwiseRate> rate;
    double effectiveFPS = 0;
    /// GB per camera and recording minute at the published rate.
    double nominalGBPerMinute = 0;
    double gbPerMinuteWithHeadroom = 0;
    /// Minutes one card holds at the nominal rate.
    std::optional<double> recordMinutesSlotA;
    std::optional<double> recordMinutesSlotB;
    std::vector<CardwiseEntryShowResult> shows;
    CardwiseCardCounts spares;
    std::vector<CardwiseIssue> issues;

    friend bool operator==(const CardwiseEntryResult&, const CardwiseEntryResult&) = default;
};
std::size_t hashValue(const CardwiseEntryResult& result) noexcept;

/// Totals of one show or of the production.
struct CardwiseShowTotals {
    double nominalGB = 0;
    double footageGB = 0;
    double offloadGB = 0;
    double offloadHours = 0;
    CardwiseCardCounts cards;

    friend bool operator==(const CardwiseShowTotals&, const CardwiseShowTotals&) = default;
};
std::size_t hashValue(const CardwiseShowTotals& totals) noexcept;

/// One complete plan.
struct CardwiseResult {
    std::vector<CardwiseEntryResult> entries;
    std::vector<CardwiseShowTotals> shows;
    /// The whole production, spares included.
    CardwiseShowTotals total;

    friend bool operator==(const CardwiseResult&, const CardwiseResult&) = default;
};
std::size_t hashValue(const CardwiseResult& result) noexcept;

} // namespace reelkit

REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseCardPlan);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseShow);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseProject);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseEntry);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseEntry::SetupSignature);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseCardName);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseIssue);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseEntryShowResult);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseEntryResult);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseShowTotals);
REELKIT_CARDWISE_STD_HASH(reelkit::CardwiseResult);
