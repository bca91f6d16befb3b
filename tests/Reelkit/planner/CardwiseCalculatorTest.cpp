#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "CardwiseTestData.h"
#include "planner/core/CardwiseCalculator.h"
#include "planner/core/CardwiseCameraList.h"

namespace reelkit {
namespace {

using namespace cardwise_test;
using Kind = CardwiseIssue::Kind;
constexpr auto a = CardwiseSlot::a;
constexpr auto b = CardwiseSlot::b;

CardwiseEntry row(std::vector<std::string> labels, std::int64_t quantity, std::optional<CardwiseCardPlan> plan,
                  double fps = 24) {
    CardwiseEntry entry;
    entry.labels = std::move(labels);
    entry.quantity = quantity;
    entry.rate = CardwiseRateKey{"calc", "m", "R", "X", "HQ"};
    entry.fpsOverride = fps;
    entry.cardPlan = std::move(plan);
    return entry;
}

CardwiseCardPlan plan(std::string slotA, std::optional<std::string> slotB = {},
                      CardwiseSlotMode mode = CardwiseSlotMode::single) {
    return CardwiseCardPlan{std::move(slotA), std::move(slotB), mode};
}

CardwiseProject oneShow(double trt = 160) {
    CardwiseProject project;
    project.shows = {CardwiseShow{"Day 1", trt}};
    return project;
}

std::vector<std::string> namesOf(const std::vector<CardwiseCardName>& names) {
    std::vector<std::string> result;
    for (const auto& n : names) result.push_back(n.name + (n.slot == a ? "/a" : "/b"));
    return result;
}

class CardwiseCalculatorTest : public ::testing::Test {
protected:
    std::shared_ptr<const CardwiseRateTable> table = calculatorTable();
};

TEST_F(CardwiseCalculatorTest, WorkedFigures) {
    auto entry = row({"A", "B"}, 2, plan("A480"));
    entry.rollFraction = 0.5;
    auto project = oneShow();
    const auto result = CardwiseCalculator::evaluate(project, {entry}, *table);
    const auto& r = result.entries.at(0);
    EXPECT_EQ(r.entryID, entry.id);
    EXPECT_DOUBLE_EQ(r.nominalGBPerMinute, 7.5);
    EXPECT_DOUBLE_EQ(r.gbPerMinuteWithHeadroom, 8.25);
    EXPECT_EQ(r.effectiveFPS, 24);
    ASSERT_EQ(r.shows.size(), 1u);
    const auto& show = r.shows[0];
    EXPECT_DOUBLE_EQ(show.footageGBPerCamera, 660);
    EXPECT_DOUBLE_EQ(show.footageGB, 1320);
    EXPECT_DOUBLE_EQ(show.nominalGB, 1200);
    EXPECT_DOUBLE_EQ(show.offloadGB, 1320);
    EXPECT_EQ(show.cardsPerCamera, (CardwiseSlotCounts{2, 0}));
    EXPECT_EQ(show.cards, (CardwiseCardCounts{{"A480", 4}}));
    EXPECT_EQ(namesOf(show.cardNames.at("A")), (std::vector<std::string>{"A101/a", "A102/a"}));
    EXPECT_EQ(namesOf(show.cardNames.at("B")), (std::vector<std::string>{"B101/a", "B102/a"}));
    EXPECT_EQ(r.recordMinutesSlotA, 64);
    EXPECT_FALSE(r.recordMinutesSlotB);
    EXPECT_TRUE(r.issues.empty());
    EXPECT_NEAR(result.shows[0].offloadHours, 0.30556, 0.00001);
    EXPECT_NEAR(result.total.offloadHours, 0.30556, 0.00001);

    project.verifyPass = true;
    EXPECT_NEAR(CardwiseCalculator::evaluate(project, {entry}, *table).total.offloadHours, 0.61111, 0.00001);
}

TEST_F(CardwiseCalculatorTest, CardCounts) {
    using M = CardwiseSlotMode;
    const struct {
        double footage;
        double usableA;
        std::optional<double> usableB;
        M mode;
        CardwiseSlotCounts counts;
    } cases[] = {
        {960, 480, {}, M::single, {2, 0}},
        {960.000001, 480, {}, M::single, {3, 0}},
        {960 + 1e-10, 480, {}, M::single, {2, 0}},
        {660, 480, 240, M::single, {2, 0}},
        {660, 480, 240, M::relay, {1, 1}},
        {1500, 480, 240, M::relay, {3, 2}},
        {960, 480, 240, M::relay, {2, 1}},
        {720, 480, 240, M::relay, {1, 1}},
        {660, 480, 240, M::simultaneous, {2, 3}},
        {660, 480, {}, M::relay, {2, 0}},
        {660, 480, 0, M::simultaneous, {2, 0}},
        {660, 480, NAN, M::relay, {2, 0}},
        {0, 480, {}, M::single, {0, 0}},
        {-5, 480, {}, M::single, {0, 0}},
        {INFINITY, 480, {}, M::single, {0, 0}},
        {660, 0, {}, M::single, {0, 0}},
        {660, NAN, 240, M::relay, {0, 0}},
        {1e12, 1, {}, M::single, {1'000'000, 0}},
        {1e12, 1, 1, M::simultaneous, {1'000'000, 1'000'000}},
        {1e12, 0.5, 0.5, M::relay, {1'000'001, 1'000'001}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CardwiseCalculator::cardCount(c.footage, c.usableA, c.usableB, c.mode), c.counts)
            << c.footage << " on " << c.usableA;
    }
}

TEST_F(CardwiseCalculatorTest, CardNames) {
    using M = CardwiseSlotMode;
    using V = std::vector<std::string>;
    EXPECT_EQ(namesOf(CardwiseCalculator::cardNames("A", 1, {3, 2}, M::relay)),
              (V{"A101/a", "A102/b", "A103/a", "A104/b", "A105/a"}));
    EXPECT_EQ(namesOf(CardwiseCalculator::cardNames("A", 1, {2, 3}, M::simultaneous)),
              (V{"A101/a", "A102/a", "A101/b", "A102/b", "A103/b"}));
    EXPECT_EQ(namesOf(CardwiseCalculator::cardNames("B", 12, {2, 0}, M::single)), (V{"B1201/a", "B1202/a"}));
    EXPECT_EQ(namesOf(CardwiseCalculator::cardNames("A", 1, {0, 0}, M::single)), V{});
    // A show of 100 cards numbers all of them with three digits.
    const auto hundred = CardwiseCalculator::cardNames("A", 1, {100, 0}, M::single);
    EXPECT_EQ(hundred.front().name, "A1001");
    EXPECT_EQ(hundred.back().name, "A1100");
    EXPECT_EQ(CardwiseCalculator::cardNames("A", 1, {2, 0}, M::single, 3).back().name, "A1002");
}

// No two cards of a plan share a name, however many shows and cards it has:
// a camera's card numbers take as many digits in every show as its fullest
// show needs, instead of running into the show number (show 1 card 101 and
// show 11 card 1 were both A1101). Plans of up to 99 cards a show keep the
// two-digit numbers.
TEST_F(CardwiseCalculatorTest, CardNamesAreUniqueWithinAPlan) {
    using M = CardwiseSlotMode;
    // 64 minutes fill one 480 GB card at 7.5 GB a minute: a show of
    // n x 64 - 1 minutes needs n cards in slot a.
    const auto plannedWith = [&](const std::vector<std::int64_t>& cardsPerShow, M mode) {
        CardwiseProject project;
        project.headroom = 0;
        project.shows.clear();
        for (const auto n : cardsPerShow)
            project.shows.push_back({"Day", static_cast<double>(n) * 64 - 1});
        auto entry = row({"A", "B", "AA"}, 3,
                         mode == M::single ? plan("A480") : plan("A480", "B240", mode));
        return CardwiseCalculator::evaluate(project, {entry}, *table);
    };
    const auto expectUnique = [&](const CardwiseResult& result, M mode) -> std::size_t {
        std::set<std::pair<std::string, CardwiseSlot>> seen;
        std::size_t widest = 0, narrowest = SIZE_MAX, count = 0;
        for (const auto& show : result.entries[0].shows)
            for (const auto& [label, names] : show.cardNames) {
                const auto prefix = label + std::to_string(show.showIndex + 1);
                for (const auto& name : names) {
                    // The two slots of a simultaneous plan mirror each other
                    // under the same names.
                    const auto slot = mode == M::simultaneous ? name.slot : CardwiseSlot::a;
                    EXPECT_TRUE(seen.emplace(name.name, slot).second) << name.name;
                    EXPECT_TRUE(name.name.starts_with(prefix)) << name.name;
                    if (!name.name.starts_with(prefix)) continue;
                    widest = std::max(widest, name.name.size() - prefix.size());
                    narrowest = std::min(narrowest, name.name.size() - prefix.size());
                    ++count;
                }
            }
        if (count > 0) EXPECT_EQ(widest, narrowest) << "a camera's card numbers differ in width";
        return count;
    };
    for (const std::size_t shows : {1, 10, 11, 40, 101})
        for (const std::int64_t cards : {1, 99, 100, 101, 200, 1000})
            for (const auto mode : allCardwiseSlotModes) {
                SCOPED_TRACE(testing::Message() << shows << " shows, " << cards << " cards, " << toString(mode));
                std::vector<std::int64_t> perShow;
                for (std::size_t s = 0; s < shows; ++s) perShow.push_back(s % 10 == 0 ? cards : 1);
                const auto result = plannedWith(perShow, mode);
                EXPECT_GT(expectUnique(result, mode), 0u);
                if (mode == M::single && cards <= 99)
                    EXPECT_EQ(result.entries[0].shows[0].cardNames.at("AA").front().name, "AA101");
            }

    // Forty days of 200 cards a camera a day.
    const auto forty = plannedWith(std::vector<std::int64_t>(40, 200), M::single);
    EXPECT_EQ(expectUnique(forty, M::single), 40u * 200 * 3);
    const auto& day1 = forty.entries[0].shows[0].cardNames.at("A");
    const auto& day11 = forty.entries[0].shows[10].cardNames.at("A");
    EXPECT_EQ(day1[100].name, "A1101");
    EXPECT_EQ(day11[0].name, "A11001");
    EXPECT_EQ(forty.entries[0].shows[39].cardNames.at("B").back().name, "B40200");
}

// Where the rate row carries the maker's minutes for a card, the card holds
// exactly those minutes at the rate: counts, record minutes and the
// capacity issues follow from them, whatever the card's size, fallback share
// or capacity rule. Cards without minutes count as before.
TEST_F(CardwiseCalculatorTest, MakersMinutesDecideWhatACardHolds) {
    auto document = emptyDocument();
    auto rate = rateRow("calc", "m", "R", "X", "HQ", 24, 1000);
    rate["card_minutes"] = Json{{"A480", 50}, {"L512", 40}};
    document["rates"].push_back(rate);
    const Json calc = Json::array({"calc"});
    document["cards"].push_back(cardRow("A480", "M", 512, 480, Json(), calc));
    document["cards"].push_back(cardRow("L512", "E", 512, Json(), Json(), calc));
    document["cards"].push_back(cardRow("B240", "M", 256, 240, Json(), calc));
    document["capacity_rules"] = Json::array(
        {Json{{"camera_id", "calc"}, {"codecs", {"X"}}, {"media", {"E"}}, {"fraction", 0.5}, {"label", "test"}}});
    const auto minutesTable = tableFrom(document);
    struct Case {
        CardwiseCardPlan plan;
        double minutesA;
        std::optional<double> minutesB;
        CardwiseSlotCounts cards;  // for 160 minutes at 8.25 GB a minute
        bool estimated;
    };
    using M = CardwiseSlotMode;
    const Case cases[] = {
        {plan("A480"), 50, {}, {4, 0}, false},                          // 1320 / 375
        {plan("L512"), 40, {}, {5, 0}, false},                          // 1320 / 300, no rule, no estimate
        {plan("B240"), 32, {}, {6, 0}, false},                          // its size, as before
        {plan("A480", "L512", M::relay), 50, 40, {2, 2}, false},        // pairs of 675 GB
        {plan("A480", "B240", M::simultaneous), 50, 32, {4, 6}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan.slotA + " " + c.plan.slotB.value_or(""));
        for (const double fallback : {0.5, 1.0}) {
            auto project = oneShow();
            project.fallbackUsableFraction = fallback;
            const auto result = CardwiseCalculator::evaluate(row({"A"}, 1, c.plan), project, *minutesTable);
            ASSERT_TRUE(result.recordMinutesSlotA);
            EXPECT_DOUBLE_EQ(*result.recordMinutesSlotA, c.minutesA);
            EXPECT_EQ(result.recordMinutesSlotB.has_value(), c.minutesB.has_value());
            if (c.minutesB && result.recordMinutesSlotB) EXPECT_DOUBLE_EQ(*result.recordMinutesSlotB, *c.minutesB);
            EXPECT_EQ(result.shows[0].cardsPerCamera, c.cards);
            const auto estimated = std::count_if(result.issues.begin(), result.issues.end(), [](const CardwiseIssue& i) {
                return i.kind == Kind::usableEstimated;
            });
            EXPECT_EQ(estimated > 0, c.estimated);
        }
    }
    // At a frame rate without the row, nothing is counted from its minutes.
    const auto none = CardwiseCalculator::evaluate(row({"A"}, 1, plan("L512"), 25), oneShow(), *minutesTable);
    EXPECT_FALSE(none.recordMinutesSlotA);
    EXPECT_EQ(std::count(none.issues.begin(), none.issues.end(), CardwiseIssue::inSlot(Kind::usableEstimated, a)), 1);
}

TEST_F(CardwiseCalculatorTest, RelayAndSimultaneousRows) {
    auto relay = row({"A"}, 1, plan("A480", "B240", CardwiseSlotMode::relay));
    relay.rollFraction = 1500.0 / (8.25 * 160);
    auto simultaneous = row({"S"}, 1, plan("A480", "B240", CardwiseSlotMode::simultaneous));
    simultaneous.rollFraction = 0.5;
    const auto result = CardwiseCalculator::evaluate(oneShow(), {relay, simultaneous}, *table);
    const auto& r = result.entries[0].shows[0];
    EXPECT_EQ(r.cardsPerCamera, (CardwiseSlotCounts{3, 2}));
    EXPECT_EQ(r.cards, (CardwiseCardCounts{{"A480", 3}, {"B240", 2}}));
    EXPECT_EQ(result.entries[0].recordMinutesSlotB, 32);
    const auto& s = result.entries[1].shows[0];
    EXPECT_EQ(s.cardsPerCamera, (CardwiseSlotCounts{2, 3}));
    EXPECT_DOUBLE_EQ(s.offloadGB, 2 * s.footageGB);
    EXPECT_EQ(namesOf(s.cardNames.at("S")), (std::vector<std::string>{"S101/a", "S102/a", "S101/b", "S102/b", "S103/b"}));
    EXPECT_EQ(result.shows[0].cards, (CardwiseCardCounts{{"A480", 5}, {"B240", 5}}));

    // The same card in both slots adds up under one id.
    const auto same = CardwiseCalculator::evaluate(oneShow(), {row({"A"}, 1, plan("A480", "A480", CardwiseSlotMode::simultaneous))}, *table);
    EXPECT_EQ(same.entries[0].shows[0].cards, (CardwiseCardCounts{{"A480", 6}}));
}

TEST_F(CardwiseCalculatorTest, AnUnknownSlotBCardCountsAsSingle) {
    const auto relay = CardwiseCalculator::evaluate(row({"A"}, 1, plan("A480", "GONE", CardwiseSlotMode::relay)), oneShow(), *table);
    EXPECT_EQ(relay.issues, (std::vector<CardwiseIssue>{CardwiseIssue::unknownCard(b, "GONE")}));
    EXPECT_EQ(relay.shows[0].cardsPerCamera, (CardwiseSlotCounts{3, 0}));
    EXPECT_EQ(namesOf(relay.shows[0].cardNames.at("A")), (std::vector<std::string>{"A101/a", "A102/a", "A103/a"}));

    const auto single = CardwiseCalculator::evaluate(row({"A"}, 1, plan("A480", "GONE")), oneShow(), *table);
    EXPECT_TRUE(single.issues.empty());

    const auto unknownA = CardwiseCalculator::evaluate(row({"A"}, 1, plan("GONE")), oneShow(), *table);
    EXPECT_EQ(unknownA.issues, (std::vector<CardwiseIssue>{CardwiseIssue::unknownCard(a, "GONE")}));
    EXPECT_TRUE(unknownA.shows[0].cards.empty());
    EXPECT_TRUE(unknownA.shows[0].cardNames.empty());
    EXPECT_GT(unknownA.shows[0].footageGB, 0);
}

TEST_F(CardwiseCalculatorTest, CapacityRulesAndEstimatedCapacity) {
    const auto result = CardwiseCalculator::evaluate(row({"A"}, 1, plan("L512")), oneShow(), *table);
    EXPECT_NEAR(*result.recordMinutesSlotA * 7.5, 428.54, 0.005);
    EXPECT_EQ(result.issues, (std::vector<CardwiseIssue>{CardwiseIssue::inSlot(Kind::usableEstimated, a)}));
}

TEST_F(CardwiseCalculatorTest, WriteSpeed) {
    EXPECT_TRUE(CardwiseCalculator::evaluate(row({"A"}, 1, plan("EXACT")), oneShow(), *table).issues.empty());
    EXPECT_EQ(CardwiseCalculator::evaluate(row({"A"}, 1, plan("SLOW")), oneShow(), *table).issues,
              (std::vector<CardwiseIssue>{CardwiseIssue::inSlot(Kind::cardTooSlow, a)}));
}

TEST_F(CardwiseCalculatorTest, RateIssues) {
    const auto gross = CardwiseCalculator::evaluate(row({"A"}, 1, plan("A480"), 25), oneShow(), *table);
    EXPECT_EQ(gross.issues, (std::vector<CardwiseIssue>{CardwiseIssue::of(Kind::grossRate)}));
    const auto caveat = CardwiseCalculator::evaluate(row({"A"}, 1, plan("A480"), 50), oneShow(), *table);
    EXPECT_EQ(caveat.issues, (std::vector<CardwiseIssue>{CardwiseIssue::of(Kind::rateCaveat)}));

    const auto none = CardwiseCalculator::evaluate(row({"A"}, 1, plan("L512", "SLOW", CardwiseSlotMode::relay), 30),
                                                   oneShow(), *table);
    EXPECT_EQ(none.issues, (std::vector<CardwiseIssue>{CardwiseIssue::of(Kind::noRate),
                                                       CardwiseIssue::inSlot(Kind::usableEstimated, a)}));
    EXPECT_FALSE(none.rate);
    EXPECT_EQ(none.shows[0].footageGB, 0);
    EXPECT_EQ(none.shows[0].cardsPerCamera, (CardwiseSlotCounts{0, 0}));
    EXPECT_TRUE(none.shows[0].cards.empty());
    EXPECT_TRUE(none.shows[0].cardNames.at("A").empty());
    EXPECT_FALSE(none.recordMinutesSlotA);

    const auto noCard = CardwiseCalculator::evaluate(row({"A"}, 1, std::nullopt), oneShow(), *table);
    EXPECT_EQ(noCard.issues, (std::vector<CardwiseIssue>{CardwiseIssue::of(Kind::noCard)}));
    EXPECT_DOUBLE_EQ(noCard.shows[0].footageGB, 1320);
    EXPECT_TRUE(noCard.shows[0].cards.empty());
    EXPECT_TRUE(noCard.shows[0].cardNames.empty());
    EXPECT_FALSE(noCard.recordMinutesSlotA);
}

TEST_F(CardwiseCalculatorTest, IssuesComeInTheirOrder) {
    auto document = emptyDocument();
    auto rate = rateRow("o", "", "R", "X", "HQ", 24, 1000);
    rate["confidence"] = "gross";
    rate["caveat"] = "";
    document["rates"].push_back(rate);
    const Json cams = Json::array({"o"});
    document["cards"] = Json::array({cardRow("Q1", "Q", 512, Json(), 500, cams), cardRow("Q2", "Q", 512, Json(), 500, cams)});
    document["media_rules"] = Json::array({Json{{"camera_id", "o"}, {"codecs", {"X"}}, {"media", {"M"}}}});
    document["card_slots"] = Json::array({Json{{"camera_id", "o"}, {"slots", {{"M"}, {"M"}}}, {"no_relay", {Json{{"codec", "X"}}}}}});
    auto odd = tableFrom(document);
    CardwiseEntry entry;
    entry.rate = CardwiseRateKey{"o", {}, "R", "X", "HQ"};
    entry.fpsOverride = 24;
    entry.cardPlan = plan("Q1", "Q2", CardwiseSlotMode::relay);
    const auto result = CardwiseCalculator::evaluate(entry, oneShow(), *odd);
    EXPECT_EQ(result.issues, (std::vector<CardwiseIssue>{
                                 CardwiseIssue::of(Kind::grossRate),
                                 CardwiseIssue::of(Kind::rateCaveat),
                                 CardwiseIssue::inSlot(Kind::wrongMedia, a),
                                 CardwiseIssue::inSlot(Kind::wrongMedia, b),
                                 CardwiseIssue::of(Kind::slotsDontFit),
                                 CardwiseIssue::slotModeUnavailable(CardwiseSlotMode::relay),
                                 CardwiseIssue::inSlot(Kind::cardTooSlow, a),
                                 CardwiseIssue::inSlot(Kind::cardTooSlow, b),
                                 CardwiseIssue::inSlot(Kind::usableEstimated, a),
                                 CardwiseIssue::inSlot(Kind::usableEstimated, b),
                             }));
}

TEST_F(CardwiseCalculatorTest, CamerasAndLetters) {
    auto zero = CardwiseCalculator::evaluate(row({}, 0, plan("A480")), oneShow(), *table);
    EXPECT_EQ(zero.shows[0].cards, (CardwiseCardCounts{{"A480", 3}}));
    auto gaps = CardwiseCalculator::evaluate(row({"A", "", "C"}, 3, plan("A480")), oneShow(), *table);
    EXPECT_EQ(gaps.shows[0].cardNames.size(), 2u);
    EXPECT_TRUE(gaps.shows[0].cardNames.count("C"));
    auto fewer = CardwiseCalculator::evaluate(row({"A", "B", "C"}, 2, plan("A480")), oneShow(), *table);
    EXPECT_EQ(fewer.shows[0].cardNames.size(), 2u);
    EXPECT_FALSE(fewer.shows[0].cardNames.count("C"));
}

TEST_F(CardwiseCalculatorTest, SparesCountOnlyInTheTotal) {
    auto entry = row({}, 3, plan("A480", "B240", CardwiseSlotMode::relay));
    entry.sparesPerCamera = 2;
    CardwiseProject project = oneShow();
    project.shows.push_back(CardwiseShow{"Day 2", 160});
    const auto result = CardwiseCalculator::evaluate(project, {entry}, *table);
    EXPECT_EQ(result.entries[0].spares, (CardwiseCardCounts{{"A480", 6}}));
    EXPECT_EQ(result.shows[0].cards.at("A480"), 6);
    EXPECT_EQ(result.total.cards.at("A480"), 6 + 6 + 6);
    EXPECT_DOUBLE_EQ(result.total.footageGB, result.shows[0].footageGB + result.shows[1].footageGB);

    project.shows.clear();
    const auto showless = CardwiseCalculator::evaluate(project, {entry}, *table);
    EXPECT_TRUE(showless.shows.empty());
    EXPECT_TRUE(showless.entries[0].shows.empty());
    EXPECT_EQ(showless.total.footageGB, 0);
    EXPECT_EQ(showless.total.cards, (CardwiseCardCounts{{"A480", 6}}));
}

TEST_F(CardwiseCalculatorTest, OddSettingsAreNeutralised) {
    auto entry = row({"A"}, 1, plan("A480"));
    CardwiseProject project = oneShow(-10);
    EXPECT_EQ(CardwiseCalculator::evaluate(project, {entry}, *table).total.footageGB, 0);
    project = oneShow(NAN);
    EXPECT_EQ(CardwiseCalculator::evaluate(project, {entry}, *table).total.footageGB, 0);
    project = oneShow();
    project.headroom = -0.5;
    project.offloadMBPerSecond = 0;
    const auto result = CardwiseCalculator::evaluate(project, {entry}, *table);
    EXPECT_DOUBLE_EQ(result.total.footageGB, 1200);
    EXPECT_EQ(result.total.offloadHours, 0);
    entry.rollFraction = -1;
    EXPECT_EQ(CardwiseCalculator::evaluate(project, {entry}, *table).total.footageGB, 0);
    entry.rollFraction = 2;
    EXPECT_DOUBLE_EQ(CardwiseCalculator::evaluate(project, {entry}, *table).total.footageGB, 2400);
}

// A quantity or spare count from a file may be anything a 64-bit integer
// holds; the plan must neither overflow nor build a list per camera.
TEST_F(CardwiseCalculatorTest, HugeQuantitiesAreCappedAndSumsSaturate) {
    constexpr auto huge = std::numeric_limits<std::int64_t>::max();
    auto entry = row({"A"}, huge, plan("A480", "B240", CardwiseSlotMode::simultaneous));
    entry.sparesPerCamera = huge;
    const auto result = CardwiseCalculator::evaluate(oneShow(), {entry, entry}, *table);
    const auto& show = result.entries[0].shows[0];
    EXPECT_EQ(show.cardsPerCamera, (CardwiseSlotCounts{3, 6}));
    EXPECT_EQ(show.cards.at("A480"), 3 * cardwiseMaxCamerasPerRow);
    EXPECT_EQ(result.shows[0].cards.at("B240"), 2 * 6 * cardwiseMaxCamerasPerRow);
    EXPECT_DOUBLE_EQ(show.footageGB, show.footageGBPerCamera * cardwiseMaxCamerasPerRow);
    EXPECT_EQ(result.entries[0].spares.at("A480"), huge);
    EXPECT_EQ(result.total.cards.at("A480"), huge);
    EXPECT_EQ(show.cardNames.size(), 1u);

    entry.quantity = huge;
    entry.labels = {"A"};
    const auto rows = CardwiseCameraList::expanded({entry});
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(cardwiseMaxCamerasPerRow));
    EXPECT_EQ(rows[0].id, entry.id);
    EXPECT_EQ(rows[1].labels, std::vector<std::string>{"B"});
    EXPECT_EQ(rows.back().quantity, 1);
    const auto regrouped = CardwiseCameraList::grouped({entry, entry});
    EXPECT_EQ(regrouped[0].quantity, huge);
}

} // namespace
} // namespace reelkit
