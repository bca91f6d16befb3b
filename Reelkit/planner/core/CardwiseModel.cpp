/*
 * Carries the planner's rows, card plans, shows and project settings to and from JSON, and picks
 * the members that go into each value's hash. A reader starts from a default-built value and
 * overwrites the members that are present, so the defaults stay in the header; the first present
 * value that does not read throws, and no half-read record is returned. Nested records go through
 * readList or within, which put the key in front of the failure's path. A row's cameras are two
 * lists matched by position, and the camera methods join, filter and split them.
 */
#include "planner/core/CardwiseModel.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "planner/core/CardwiseJson.h"

namespace reelkit {

using cardwise_detail::hashAll;
using cardwise_detail::Json;
using cardwise_detail::present;
using cardwise_detail::readList;
using cardwise_detail::requireObject;
using cardwise_detail::stringArray;
using cardwise_detail::within;

namespace {

// Both directions of the mode text use this table, so a text that is written also reads back. A
// new mode needs a row here and a larger count, or toString() would write it as "single".
constexpr std::array<std::pair<CardwiseSlotMode, std::string_view>, 3> slotModes{{
    {CardwiseSlotMode::single, "single"},
    {CardwiseSlotMode::relay, "relay"},
    {CardwiseSlotMode::simultaneous, "simultaneous"},
}};

// What the page's controls can set, which a file is held to as well: a
// number far outside them (a quantity of 2^63, a headroom of -100 %) would
// only overflow the sums and fill the page and the report with nonsense.
/// Frame rates of the project menu and the rows' rate-table choices.
constexpr NumberRange frameRateRange{0, 1000, true};
/// The show's run time field: up to seven days.
constexpr NumberRange trtMinutesRange{0, 10080};
/// The headroom field, 0 to 100 %, kept as a fraction; also the roll share
/// and the part of a card's label taken as usable.
constexpr NumberRange fractionRange{0, 1};
/// The offload speed field takes at least 1 MB/s; 1 TB/s is beyond any copy.
constexpr NumberRange offloadRange{1, 1'000'000};
/// Any count of cameras one row can stand for: grouping a per-camera list
/// makes rows of that many (a stored 0 counts as one camera).
constexpr std::int64_t maxQuantity = cardwiseMaxCamerasPerRow;
/// The spare cards stepper.
constexpr std::int64_t maxSparesPerCamera = 99;

// An empty optional leaves the field at its default. T is deduced from both arguments, so a reader
// has to return an optional of the field's exact type.
template <class T>
void readInto(T& field, std::optional<T> value) {
    if (value) field = std::move(*value);
}

// Turns a missing or null list into an empty one, for members where the two mean the same.
std::vector<std::string> optionalStringList(const Json& json, std::string_view key) {
    return cardwise_detail::nullableStringList(json, key).value_or(std::vector<std::string>{});
}

} // namespace

std::string_view toString(CardwiseSlotMode mode) noexcept {
    for (const auto& [value, text] : slotModes) {
        if (value == mode) return text;
    }
    // Reached only by a value outside the table, such as an integer cast to the enum; a noexcept
    // function still has to return some text.
    return "single";
}

// The match is exact, capitals included: "relay" is found, "Relay" is not. The caller decides
// whether no match is a failure.
std::optional<CardwiseSlotMode> cardwiseSlotModeFromString(std::string_view text) noexcept {
    for (const auto& [value, raw] : slotModes) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

std::string_view toString(CardwiseSlot slot) noexcept { return slot == CardwiseSlot::a ? "a" : "b"; }

// A stored 0 counts as 1 and 250,000 as 100,000, so loops and sums over cameras get a positive,
// bounded count whatever the row holds.
std::int64_t cardwiseCameraCount(std::int64_t quantity) noexcept {
    return std::clamp<std::int64_t>(quantity, 1, cardwiseMaxCamerasPerRow);
}

// Card plan -----------------------------------------------------------------

nlohmann::ordered_json CardwiseCardPlan::toJson() const {
    Json json = Json::object();
    json["slot_a"] = slotA;
    // An absent slot B is left out, not written as null; on reading, both mean a single card.
    if (slotB) json["slot_b"] = *slotB;
    json["mode"] = toString(mode);
    return json;
}

CardwiseCardPlan CardwiseCardPlan::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a card plan");
    CardwiseCardPlan plan;
    readInto(plan.slotA, nullableString(json, "slot_a"));
    plan.slotB = nullableString(json, "slot_b");
    if (auto text = nullableString(json, "mode")) {
        const auto mode = cardwiseSlotModeFromString(*text);
        // Falling back to single here would let the next save overwrite the stored text, so an
        // unknown mode fails the whole read.
        if (!mode) throw JsonRecordError(fmt::format("member \"mode\" is not a slot mode: \"{}\"", *text));
        plan.mode = *mode;
    }
    return plan;
}

// Hashes the same members that the defaulted == compares. A hash must never use something ==
// ignores, or equal values could land in different buckets.
std::size_t hashValue(const CardwiseCardPlan& plan) noexcept {
    return hashAll(plan.slotA, plan.slotB, plan.mode);
}

// Show and project ------------------------------------------------------------

nlohmann::ordered_json CardwiseShow::toJson() const {
    Json json = Json::object();
    json["name"] = name;
    // JSON has no number for NaN or infinity, so reals pass through finiteForJson together with
    // the key they are stored under.
    json["trt_minutes"] = finiteForJson(trtMinutes, "trt_minutes");
    return json;
}

CardwiseShow CardwiseShow::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a show");
    CardwiseShow show;
    readInto(show.name, nullableString(json, "name"));
    readInto(show.trtMinutes, nullableNumberIn(json, "trt_minutes", trtMinutesRange));
    return show;
}

std::size_t hashValue(const CardwiseShow& show) noexcept { return hashAll(show.name, show.trtMinutes); }

nlohmann::ordered_json CardwiseProject::toJson() const {
    Json json = Json::object();
    json["project_fps"] = finiteForJson(projectFPS, "project_fps");
    auto list = Json::array();
    for (const auto& show : shows) list.push_back(show.toJson());
    json["shows"] = std::move(list);
    json["headroom"] = finiteForJson(headroom, "headroom");
    json["offload_mb_per_second"] = finiteForJson(offloadMBPerSecond, "offload_mb_per_second");
    json["verify_pass"] = verifyPass;
    json["fallback_usable_fraction"] = finiteForJson(fallbackUsableFraction, "fallback_usable_fraction");
    return json;
}

CardwiseProject CardwiseProject::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "the project");
    CardwiseProject project;
    readInto(project.projectFPS, nullableNumberIn(json, "project_fps", frameRateRange));
    // Missing or null keeps the default "Show 1" of 160 minutes, while [] gives a project without
    // shows. Without this test readList would throw on the missing key or, with `required` false,
    // replace the default by an empty list.
    if (present(json, "shows")) project.shows = readList(json, "shows", true, &CardwiseShow::fromJson);
    readInto(project.headroom, nullableNumberIn(json, "headroom", fractionRange));
    readInto(project.offloadMBPerSecond,
             nullableNumberIn(json, "offload_mb_per_second", offloadRange));
    readInto(project.verifyPass, nullableBool(json, "verify_pass"));
    readInto(project.fallbackUsableFraction,
             nullableNumberIn(json, "fallback_usable_fraction", fractionRange));
    return project;
}

std::size_t hashValue(const CardwiseProject& project) noexcept {
    return hashAll(project.projectFPS, project.shows, project.headroom, project.offloadMBPerSecond,
                   project.verifyPass, project.fallbackUsableFraction);
}

// Camera row ------------------------------------------------------------------

CardwiseEntry::SetupSignature CardwiseEntry::setupSignature() const {
    // Initialised by position, so the order must match the struct. Id, labels, names and quantity
    // are left out: rows that differ in nothing else have equal signatures and can be grouped.
    return SetupSignature{rate, fpsOverride, rollFraction, cardPlan, sparesPerCamera};
}

// Labels {"A", "", "C"} with names {"Ann", "Bob"} give A/Ann and C without a name. Bob is dropped
// with his empty letter; listedCameras() keeps him.
std::vector<CardwiseEntry::Camera> CardwiseEntry::cameras() const {
    std::vector<Camera> result;
    result.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].empty()) continue;
        result.push_back(Camera{labels[i], i < names.size() ? names[i] : std::string()});
    }
    return result;
}

std::vector<CardwiseEntry::Camera> CardwiseEntry::listedCameras() const {
    std::vector<Camera> result;
    // Goes to the end of the longer list, since a name may stand past the last letter: labels
    // {"A"} with names {"", "Main"} give A without a name, then "Main" without a letter.
    const std::size_t positions = std::max(labels.size(), names.size());
    result.reserve(positions);
    for (std::size_t i = 0; i < positions; ++i) {
        std::string label = i < labels.size() ? labels[i] : std::string();
        std::string name = i < names.size() ? names[i] : std::string();
        if (label.empty() && name.empty()) continue;
        result.push_back(Camera{std::move(label), std::move(name)});
    }
    return result;
}

std::vector<CardwiseEntry::Camera> CardwiseEntry::cameras(CardwiseCameraNaming naming) const {
    auto result = cameras();
    for (auto& camera : result) {
        // A typed name wins over a generated one. The result is a copy, so generated names are not
        // stored in the row.
        if (camera.name.empty()) camera.name = cameraName(naming, camera.label).value_or("");
    }
    return result;
}

// Writes both lists in one pass order so that index i is the same camera in each. Quantity is not
// touched; a caller that changes the number of cameras has to set it too.
void CardwiseEntry::setCameras(const std::vector<Camera>& cameras) {
    labels.clear();
    labels.reserve(cameras.size());
    bool anyName = false;
    for (const auto& camera : cameras) {
        labels.push_back(camera.label);
        anyName = anyName || !camera.name.empty();
    }
    names.clear();
    // Names are all or nothing: one named camera among three stores three texts, two of them
    // empty, which keeps the positions matched.
    if (anyName) {
        names.reserve(cameras.size());
        for (const auto& camera : cameras) names.push_back(camera.name);
    }
}

nlohmann::ordered_json CardwiseEntry::toJson() const {
    Json json = Json::object();
    json["id"] = id.toString();
    // Empty letters are written as well; dropping them would shift later letters against the
    // names.
    json["labels"] = stringArray(labels);
    json["names"] = stringArray(names);
    json["quantity"] = quantity;
    json["rate"] = rate.toJson();
    // Left out when absent, so the row goes on following the project's frame rate after it is read
    // back.
    if (fpsOverride) json["fps_override"] = finiteForJson(*fpsOverride, "fps_override");
    json["roll_fraction"] = finiteForJson(rollFraction, "roll_fraction");
    if (cardPlan) json["card_plan"] = cardPlan->toJson();
    json["spares_per_camera"] = sparesPerCamera;
    return json;
}

CardwiseEntry CardwiseEntry::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a camera row");
    CardwiseEntry entry;
    if (auto text = nullableString(json, "id")) {
        const auto id = Uuid::fromString(*text);
        // Only a missing or null id keeps the random one the row was built with. A malformed id is
        // refused, because a silently changed id would break whatever refers to the row by it.
        if (!id) throw JsonRecordError(fmt::format("member \"id\" is not a UUID: \"{}\"", *text));
        entry.id = *id;
    }
    entry.labels = optionalStringList(json, "labels");
    entry.names = optionalStringList(json, "names");
    // A 0 is accepted and kept as 0; cardwiseCameraCount() later counts it as one camera.
    readInto(entry.quantity, nullableIntegerIn(json, "quantity", 0, maxQuantity));
    const Json* rate = present(json, "rate");
    if (!rate) throw JsonRecordError("missing member \"rate\"");
    // Puts "rate" in front of a failure inside the key, so in a list of rows it can read as
    // entries[2].rate.
    entry.rate = within("rate", [&] { return CardwiseRateKey::fromJson(*rate); });
    entry.fpsOverride = nullableNumberIn(json, "fps_override", frameRateRange);
    readInto(entry.rollFraction, nullableNumberIn(json, "roll_fraction", fractionRange));
    if (const Json* plan = present(json, "card_plan"))
        entry.cardPlan = within("card_plan", [&] { return CardwiseCardPlan::fromJson(*plan); });
    readInto(entry.sparesPerCamera,
             nullableIntegerIn(json, "spares_per_camera", 0, maxSparesPerCamera));
    return entry;
}

// Folds the bytes one after another into a seed that starts at 0, so the same id gives the same
// hash.
std::size_t hashValue(const Uuid& id) noexcept {
    std::size_t seed = 0;
    for (auto byte : id.bytes()) cardwise_detail::mix(seed, byte);
    return seed;
}

std::size_t hashValue(const CardwiseEntry::SetupSignature& signature) noexcept {
    return hashAll(signature.rate, signature.fpsOverride, signature.rollFraction, signature.cardPlan,
                   signature.sparesPerCamera);
}

// The id takes part, as it does in ==, so two rows with the same set-up remain different values.
// To match rows by set-up, use the signature instead.
std::size_t hashValue(const CardwiseEntry& entry) noexcept {
    return hashAll(entry.id, entry.labels, entry.names, entry.quantity, entry.rate, entry.fpsOverride,
                   entry.rollFraction, entry.cardPlan, entry.sparesPerCamera);
}

// Results -----------------------------------------------------------------------

std::size_t hashValue(const CardwiseCardName& name) noexcept { return hashAll(name.name, name.slot); }

std::size_t hashValue(const CardwiseIssue& issue) noexcept {
    return hashAll(issue.kind, issue.slot, issue.cardID, issue.slotMode);
}

std::size_t hashValue(const CardwiseSlotCounts& counts) noexcept { return hashAll(counts.a, counts.b); }

// The card counts and card names are ordered maps, so equal results present their keys in the same
// sequence whatever the order of insertion.
std::size_t hashValue(const CardwiseEntryShowResult& result) noexcept {
    return hashAll(result.showIndex, result.footageGBPerCamera, result.footageGB, result.nominalGB,
                   result.offloadGB, result.cardsPerCamera, result.cards, result.cardNames);
}

std::size_t hashValue(const CardwiseEntryResult& result) noexcept {
    return hashAll(result.entryID, result.rate, result.effectiveFPS, result.nominalGBPerMinute,
                   result.gbPerMinuteWithHeadroom, result.recordMinutesSlotA, result.recordMinutesSlotB,
                   result.shows, result.spares, result.issues);
}

std::size_t hashValue(const CardwiseShowTotals& totals) noexcept {
    return hashAll(totals.nominalGB, totals.footageGB, totals.offloadGB, totals.offloadHours, totals.cards);
}

std::size_t hashValue(const CardwiseResult& result) noexcept {
    return hashAll(result.entries, result.shows, result.total);
}

} // namespace reelkit
