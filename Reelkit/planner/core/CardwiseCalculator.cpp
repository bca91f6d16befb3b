#include "planner/core/CardwiseCalculator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "planner/core/CardwiseDetail.h"
#include "planner/core/CardwiseRateTable.h"

namespace reelkit {

using cardwise_detail::saturatingAdd;
using cardwise_detail::saturatingMultiply;

namespace {

using Kind = CardwiseIssue::Kind;

void merge(CardwiseCardCounts& into, const CardwiseCardCounts& counts) {
    for (const auto& [id, count] : counts) {
        auto& total = into[id];
        total = saturatingAdd(total, count);
    }
}

std::int64_t ceilCards(double x) noexcept {
    if (!std::isfinite(x)) return 0;
    const double whole = std::ceil(x - CardwiseCalculator::cardTolerance);
    if (whole >= static_cast<double>(CardwiseCalculator::cardCap)) return CardwiseCalculator::cardCap;
    return static_cast<std::int64_t>(whole);
}

bool positiveFinite(double x) noexcept { return std::isfinite(x) && x > 0; }

double offloadHours(double gb, const CardwiseProject& project) noexcept {
    if (!std::isfinite(gb) || !positiveFinite(project.offloadMBPerSecond)) return 0;
    const double hours = gb * 1000 / project.offloadMBPerSecond / 3600;
    return project.verifyPass ? hours * 2 : hours;
}

int decimalDigits(std::int64_t n) noexcept {
    int digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

// Letter, show number, then the card number with `width` digits at least.
// The page reads every plan on every redraw, so this builds the text in
// place.
void appendName(std::vector<CardwiseCardName>& names, std::string_view label, std::int64_t show, std::int64_t k,
                int width, CardwiseSlot slot) {
    char digits[64];
    char* end = std::to_chars(digits, digits + 24, show).ptr;
    for (int pad = std::clamp(width, 2, 20) - decimalDigits(std::max<std::int64_t>(k, 0)); pad > 0; --pad) *end++ = '0';
    end = std::to_chars(end, digits + sizeof digits, k).ptr;
    std::string name;
    name.reserve(label.size() + static_cast<std::size_t>(end - digits));
    name.append(label).append(digits, end);
    names.push_back(CardwiseCardName{std::move(name), slot});
}

} // namespace

CardwiseSlotCounts CardwiseCalculator::cardCount(double footageGB, double usableA, std::optional<double> usableB,
                                                 CardwiseSlotMode mode) {
    if (!positiveFinite(footageGB) || !positiveFinite(usableA)) return {};
    const bool haveB = usableB && positiveFinite(*usableB);
    if (mode == CardwiseSlotMode::relay && haveB) {
        const double pair = usableA + *usableB;
        const double pairs = std::min(std::floor(footageGB / pair + cardTolerance), static_cast<double>(cardCap));
        const double rest = footageGB - pair * pairs;
        const auto full = static_cast<std::int64_t>(pairs);
        return CardwiseSlotCounts{rest > cardTolerance ? full + 1 : full,
                                  rest > usableA + cardTolerance ? full + 1 : full};
    }
    if (mode == CardwiseSlotMode::simultaneous && haveB)
        return CardwiseSlotCounts{ceilCards(footageGB / usableA), ceilCards(footageGB / *usableB)};
    return CardwiseSlotCounts{ceilCards(footageGB / usableA), 0};
}

std::int64_t CardwiseCalculator::lastCardNumber(const CardwiseSlotCounts& cards, CardwiseSlotMode mode) noexcept {
    const auto a = std::max<std::int64_t>(cards.a, 0);
    const auto b = std::max<std::int64_t>(cards.b, 0);
    switch (mode) {
    case CardwiseSlotMode::single: return a;
    case CardwiseSlotMode::relay: return a + b;
    case CardwiseSlotMode::simultaneous: return std::max(a, b);
    }
    return a;
}

int CardwiseCalculator::cardNumberDigits(std::int64_t lastCardNumber) noexcept {
    return std::max(2, decimalDigits(std::max<std::int64_t>(lastCardNumber, 0)));
}

std::vector<CardwiseCardName> CardwiseCalculator::cardNames(std::string_view cameraLabel, std::int64_t show,
                                                            const CardwiseSlotCounts& cards, CardwiseSlotMode mode,
                                                            int cardDigits) {
    std::vector<CardwiseCardName> names;
    const auto a = std::max<std::int64_t>(cards.a, 0);
    const auto b = std::max<std::int64_t>(cards.b, 0);
    const int width = std::max(cardDigits, cardNumberDigits(lastCardNumber(cards, mode)));
    switch (mode) {
    case CardwiseSlotMode::single:
        names.reserve(static_cast<std::size_t>(a));
        for (std::int64_t k = 1; k <= a; ++k) appendName(names, cameraLabel, show, k, width, CardwiseSlot::a);
        break;
    case CardwiseSlotMode::relay:
        names.reserve(static_cast<std::size_t>(a + b));
        for (std::int64_t k = 1; k <= a + b; ++k)
            appendName(names, cameraLabel, show, k, width, k % 2 == 1 ? CardwiseSlot::a : CardwiseSlot::b);
        break;
    case CardwiseSlotMode::simultaneous:
        names.reserve(static_cast<std::size_t>(a + b));
        for (std::int64_t k = 1; k <= a; ++k) appendName(names, cameraLabel, show, k, width, CardwiseSlot::a);
        for (std::int64_t k = 1; k <= b; ++k) appendName(names, cameraLabel, show, k, width, CardwiseSlot::b);
        break;
    }
    return names;
}

CardwiseEntryResult CardwiseCalculator::evaluate(const CardwiseEntry& entry, const CardwiseProject& project,
                                                 const CardwiseRateTable& table) {
    CardwiseEntryResult result;
    result.entryID = entry.id;
    auto& issues = result.issues;

    // 1. What the row counts with.
    const std::int64_t cameras = cardwiseCameraCount(entry.quantity);
    const double fps = entry.fpsOverride.value_or(project.projectFPS);
    const double roll = positiveFinite(entry.rollFraction) ? entry.rollFraction : 0;
    const double headroomFactor = positiveFinite(project.headroom) ? 1 + project.headroom : 1;
    const auto& key = entry.rate;

    // 2. Rate.
    const CardwiseRate* rate = table.rate(key, fps);
    double nominal = 0;
    if (!rate) {
        issues.push_back(CardwiseIssue::of(Kind::noRate));
    } else {
        if (rate->confidence == CardwiseConfidence::gross) issues.push_back(CardwiseIssue::of(Kind::grossRate));
        if (rate->caveat) issues.push_back(CardwiseIssue::of(Kind::rateCaveat));
        nominal = rate->mbps * 60 / 8000;
    }
    const double withHeadroom = headroomFactor * nominal;

    // 3. Cards.
    const CardwiseCard* cardA = nullptr;
    const CardwiseCard* cardB = nullptr;
    if (!entry.cardPlan) {
        issues.push_back(CardwiseIssue::of(Kind::noCard));
    } else {
        const auto& plan = *entry.cardPlan;
        cardA = table.card(plan.slotA);
        const bool lookB = plan.mode != CardwiseSlotMode::single && plan.slotB.has_value();
        if (lookB) cardB = table.card(*plan.slotB);
        if (!cardA) issues.push_back(CardwiseIssue::unknownCard(CardwiseSlot::a, plan.slotA));
        if (lookB && !cardB) issues.push_back(CardwiseIssue::unknownCard(CardwiseSlot::b, *plan.slotB));
    }

    // 4. Usable capacities and the mode in effect. A card the maker's
    // recording-time table gives minutes for holds exactly those minutes.
    const auto makerMinutes = [&](const CardwiseCard& card) {
        return rate && nominal > 0 ? rate->makerMinutes(card.id) : std::nullopt;
    };
    auto usable = [&](const CardwiseCard& card) {
        if (const auto minutes = makerMinutes(card)) return *minutes * nominal;
        const double base = card.usableGB ? *card.usableGB : card.labelGB * project.fallbackUsableFraction;
        const auto* rule = table.capacityRule(card, key);
        return base * (rule ? rule->fraction : 1.0);
    };
    const std::optional<double> usableA = cardA ? std::optional<double>(usable(*cardA)) : std::nullopt;
    const std::optional<double> usableB = cardB ? std::optional<double>(usable(*cardB)) : std::nullopt;
    const CardwiseSlotMode mode = cardB ? entry.cardPlan->mode : CardwiseSlotMode::single;

    // 5. Media.
    if (cardA || cardB) {
        const auto allowed = table.compatibleCards(key.cameraID, key.codec, key.imagerModeID, key.raster, fps,
                                                   rate ? std::optional<double>(rate->mbps) : std::nullopt);
        auto allowedCard = [&](const CardwiseCard* card) {
            return std::find(allowed.begin(), allowed.end(), card) != allowed.end();
        };
        if (cardA && !allowedCard(cardA)) issues.push_back(CardwiseIssue::inSlot(Kind::wrongMedia, CardwiseSlot::a));
        if (cardB && !allowedCard(cardB)) issues.push_back(CardwiseIssue::inSlot(Kind::wrongMedia, CardwiseSlot::b));
    }

    // 6. Slots.
    if (cardA && cardB) {
        if (!table.slotsHold(*cardA, *cardB, key.cameraID)) issues.push_back(CardwiseIssue::of(Kind::slotsDontFit));
        if (!table.offers(mode, key)) issues.push_back(CardwiseIssue::slotModeUnavailable(mode));
    }

    // 7. Write speed.
    if (rate) {
        if (cardA && cardA->writeMbps && rate->mbps > *cardA->writeMbps)
            issues.push_back(CardwiseIssue::inSlot(Kind::cardTooSlow, CardwiseSlot::a));
        if (cardB && cardB->writeMbps && rate->mbps > *cardB->writeMbps)
            issues.push_back(CardwiseIssue::inSlot(Kind::cardTooSlow, CardwiseSlot::b));
    }

    // 8. Capacity estimates.
    if (cardA && !cardA->usableGB && !makerMinutes(*cardA))
        issues.push_back(CardwiseIssue::inSlot(Kind::usableEstimated, CardwiseSlot::a));
    if (cardB && !cardB->usableGB && !makerMinutes(*cardB))
        issues.push_back(CardwiseIssue::inSlot(Kind::usableEstimated, CardwiseSlot::b));

    // 9. Shows. Card numbers have as many digits in every show as the
    // fullest show needs: show 1 card 101 and show 11 card 1 must not both
    // be A1101.
    const std::size_t lettered = std::min(entry.labels.size(), static_cast<std::size_t>(cameras));
    result.shows.reserve(project.shows.size());
    std::int64_t lastCard = 0;
    for (std::size_t i = 0; i < project.shows.size(); ++i) {
        const double trt = project.shows[i].trtMinutes;
        const double minutes = std::isfinite(trt) ? std::max(trt, 0.0) * roll : 0;
        CardwiseEntryShowResult show;
        show.showIndex = static_cast<std::int64_t>(i);
        show.footageGBPerCamera = withHeadroom * minutes;
        show.footageGB = show.footageGBPerCamera * static_cast<double>(cameras);
        show.nominalGB = minutes * nominal * static_cast<double>(cameras);
        show.offloadGB = show.footageGB * (mode == CardwiseSlotMode::simultaneous ? 2 : 1);
        if (cardA) show.cardsPerCamera = cardCount(show.footageGBPerCamera, *usableA, usableB, mode);
        if (cardA && show.cardsPerCamera.a > 0) show.cards[cardA->id] = show.cardsPerCamera.a * cameras;
        if (cardB && show.cardsPerCamera.b > 0) {
            auto& count = show.cards[cardB->id];
            count = saturatingAdd(count, show.cardsPerCamera.b * cameras);
        }
        lastCard = std::max(lastCard, lastCardNumber(show.cardsPerCamera, mode));
        result.shows.push_back(std::move(show));
    }
    if (cardA) {
        const int digits = cardNumberDigits(lastCard);
        for (std::size_t c = 0; c < lettered; ++c) {
            const auto& label = entry.labels[c];
            if (label.empty()) continue;
            for (auto& show : result.shows)
                show.cardNames[label] = cardNames(label, show.showIndex + 1, show.cardsPerCamera, mode, digits);
        }
    }

    // 10. Spares, always slot-A cards.
    if (cardA && entry.sparesPerCamera > 0)
        result.spares[cardA->id] = saturatingMultiply(entry.sparesPerCamera, cameras);

    // 11. Record minutes, at the nominal rate.
    if (cardA && nominal > 0) result.recordMinutesSlotA = *usableA / nominal;
    if (cardB && nominal > 0) result.recordMinutesSlotB = *usableB / nominal;

    // 12.
    if (rate) result.rate = *rate;
    result.effectiveFPS = fps;
    result.nominalGBPerMinute = nominal;
    result.gbPerMinuteWithHeadroom = withHeadroom;
    return result;
}

CardwiseResult CardwiseCalculator::evaluate(const CardwiseProject& project, const std::vector<CardwiseEntry>& entries,
                                            const CardwiseRateTable& table) {
    CardwiseResult result;
    result.entries.reserve(entries.size());
    for (const auto& entry : entries) result.entries.push_back(evaluate(entry, project, table));

    // Rows outside, shows inside, so the row results are read in memory
    // order; each show's sums still add the rows in row order.
    result.shows.assign(project.shows.size(), CardwiseShowTotals{});
    for (const auto& row : result.entries) {
        for (std::size_t s = 0; s < result.shows.size(); ++s) {
            const auto& show = row.shows[s];
            auto& totals = result.shows[s];
            totals.nominalGB += show.nominalGB;
            totals.footageGB += show.footageGB;
            totals.offloadGB += show.offloadGB;
            merge(totals.cards, show.cards);
        }
    }
    for (auto& totals : result.shows) totals.offloadHours = offloadHours(totals.offloadGB, project);

    auto& total = result.total;
    for (const auto& show : result.shows) {
        total.nominalGB += show.nominalGB;
        total.footageGB += show.footageGB;
        total.offloadGB += show.offloadGB;
    }
    total.offloadHours = offloadHours(total.offloadGB, project);
    for (const auto& show : result.shows) merge(total.cards, show.cards);
    for (const auto& row : result.entries) merge(total.cards, row.spares);
    return result;
}

} // namespace reelkit
