#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rf/FreqCandidateAnalyzer.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using FreqCandidateAnalyzer::Candidate;
using FreqCandidateAnalyzer::Status;

const auto kNow = std::chrono::system_clock::time_point(std::chrono::hours(1000));
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A history on 900–930 MHz in 0.5 MHz cells; the occupancy level of the
// tests is −92 + 8 = −84 dB.
struct History {
    FreqWaterfallHistory history;
    History() {
        history.gridStartMHz = 900;
        history.gridStopMHz = 930;
        history.binWidthMHz = 0.5;
        history.capacity = 100;
    }
    /// A row at `age`, every cell `level`, then `edit` applied.
    template <class Edit>
    History& row(std::chrono::seconds age, float level, Edit edit) {
        FreqWaterfallHistory::Row row{kNow - age, std::vector<float>(61, level), true};
        edit(row.powers);
        history.rows.push_back(std::move(row));
        return *this;
    }
    History& row(std::chrono::seconds age, float level) {
        return row(age, level, [](auto&) {});
    }
};

// Cells of the window 902–904 MHz: indices 4 … 8.
Candidate window(const FreqWaterfallHistory& history, double start = 902, double end = 904,
                 double measurableStop = 6000) {
    auto list = FreqCandidateAnalyzer::candidates(start, end, end - start, history, -92, 8, measurableStop, kNow);
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? Candidate{} : list[0];
}

TEST(FreqCandidateAnalyzerTest, WindowsSlideByHalfTheirWidth) {
    History h;
    EXPECT_TRUE(FreqCandidateAnalyzer::candidates(902, 928, 0, h.history, -92, 8, 6000, kNow).empty());
    EXPECT_TRUE(FreqCandidateAnalyzer::candidates(902, 902, 2, h.history, -92, 8, 6000, kNow).empty());
    EXPECT_TRUE(FreqCandidateAnalyzer::candidates(902, 903, 2, h.history, -92, 8, 6000, kNow).empty());
    const auto list = FreqCandidateAnalyzer::candidates(902, 928, 2, h.history, -92, 8, 6000, kNow);
    ASSERT_EQ(list.size(), 25u);
    // An empty history leaves everything unmeasured, in window order.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].status, Status::unmeasured);
        EXPECT_EQ(list[i].rank, static_cast<std::int64_t>(i) + 1);
        EXPECT_DOUBLE_EQ(list[i].startMHz, 902 + static_cast<double>(i));
    }
    EXPECT_EQ(list.back().id(), "926.000-928.000");
    EXPECT_TRUE(std::isinf(list[0].ageSeconds));
    EXPECT_TRUE(std::isnan(list[0].averageDB));
}

TEST(FreqCandidateAnalyzerTest, MeasurableStopAndGridEdges) {
    History h;
    h.row(1s, -95);
    EXPECT_EQ(window(h.history, 902, 904, 904).status, Status::clear);
    const auto above = window(h.history, 902, 904, 903.999);
    EXPECT_EQ(above.status, Status::unmeasured);
    EXPECT_EQ(above.quietnessScore, 0);
    EXPECT_EQ(window(h.history, 940, 942).status, Status::unmeasured);
    // 929–931 has cells 929, 929.5 and 930 inside the grid: judged on them alone.
    const auto edge = window(h.history, 929, 931);
    EXPECT_EQ(edge.completeness, 1.0);
    EXPECT_EQ(edge.status, Status::clear);
}

TEST(FreqCandidateAnalyzerTest, StatusRules) {
    struct Case {
        const char* name;
        History history;
        Status status;
    };
    const auto partial = History().row(1s, -95, [](auto& p) { p[5] = kNaN; });  // 4 of 5 cells
    std::vector<Case> cases = {
        {"quiet", History().row(1s, -95), Status::clear},
        {"partial", partial, Status::partial},
        {"stale at 61 s", History().row(61s, -95), Status::stale},
        {"not stale at 60 s", History().row(60s, -95), Status::clear},
        {"peak 15 dB over the level", History().row(1s, -95, [](auto& p) { p[6] = -69; }), Status::busy},
    };
    // Occupancy as a share of 100 samples: 20 rows of 5 cells.
    const auto occupiedSamples = [](int occupied) {
        History h;
        for (int r = 0; r < 20; ++r) {
            h.row(1s, -95, [&](auto& p) {
                for (int c = 0; c < 5; ++c) {
                    if (r * 5 + c < occupied) p[4 + c] = -80;
                }
            });
        }
        return h;
    };
    cases.push_back({"occupancy 0.35", occupiedSamples(35), Status::busy});
    cases.push_back({"occupancy 0.34", occupiedSamples(34), Status::caution});
    cases.push_back({"occupancy 0.08", occupiedSamples(8), Status::caution});
    for (const Case& c : cases) {
        EXPECT_EQ(window(c.history.history).status, c.status) << c.name;
    }
    // 17 of 20 bins ever measured: partial although quiet, and still scored.
    History wide;
    wide.row(1s, -95, [](auto& p) {
        for (int i = 4; i < 7; ++i) p[i] = kNaN;
    });
    const auto c = window(wide.history, 902, 911.5);
    EXPECT_DOUBLE_EQ(c.completeness, 0.85);
    EXPECT_EQ(c.status, Status::partial);
    EXPECT_GT(c.quietnessScore, 0);
}

TEST(FreqCandidateAnalyzerTest, BurstsCountRunsAmongTheNewestThirtyRows) {
    const auto marks = [](std::vector<bool> occupied) {
        History h;
        for (std::size_t i = 0; i < occupied.size(); ++i) {
            const auto age = std::chrono::seconds(static_cast<int>(occupied.size() - i));
            h.row(age, -95, [&](auto& p) {
                if (occupied[i]) p[4] = -80;
            });
        }
        return window(h.history);
    };
    const auto two = marks({true, true, false, true});
    EXPECT_EQ(two.recentBurstCount, 2);
    EXPECT_EQ(two.longestBurstRows, 2);
    std::vector<bool> oldOnly(31, false);
    oldOnly[0] = true;
    const auto none = marks(oldOnly);
    EXPECT_EQ(none.recentBurstCount, 0);
    EXPECT_EQ(none.longestBurstRows, 0);
    EXPECT_EQ(marks({true, false, true, false, true}).status, Status::caution);
}

TEST(FreqCandidateAnalyzerTest, QuietnessScore) {
    // 25 dB under the level, nothing occupied: 30 + 70.
    EXPECT_DOUBLE_EQ(window(History().row(1s, -109).history).quietnessScore, 100);
    // Average at the level, half the samples occupied, one burst: 0 + 35 − 2.
    History h;
    h.row(2s, -90);
    h.row(1s, -78);
    const auto c = window(h.history);
    EXPECT_DOUBLE_EQ(c.averageDB, -84);
    EXPECT_DOUBLE_EQ(c.occupancy, 0.5);
    EXPECT_EQ(c.recentBurstCount, 1);
    EXPECT_DOUBLE_EQ(c.quietnessScore, 33);
}

TEST(FreqCandidateAnalyzerTest, SortsByStatusKeyThenScoreThenFrequency) {
    // 900–901.5 (cells 0–3) clear at −90 dB: 7.2 + 70. 902–903.5 (cells 4–7)
    // caution, 2 of 20 samples occupied in one burst, far under the level: 30 + 63 − 2.
    History h;
    for (int r = 0; r < 5; ++r) {
        h.row(std::chrono::seconds(5 - r), -120, [&](auto& p) {
            for (int i = 0; i < 4; ++i) p[i] = -90;
            if (r >= 3) p[4] = -84;
        });
    }
    auto list = FreqCandidateAnalyzer::candidates(900, 903.5, 1.5, h.history, -92, 8, 6000, kNow, 2.0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].status, Status::caution);
    EXPECT_DOUBLE_EQ(list[0].quietnessScore, 91);
    EXPECT_EQ(list[1].status, Status::clear);
    EXPECT_NEAR(list[1].quietnessScore, 77.2, 1e-9);
    EXPECT_EQ(list[0].rank, 1);
    EXPECT_EQ(list[1].rank, 2);

    // Below 910 MHz only a 100 s old row measured: stale, after every busy window.
    History mixed;
    mixed.row(100s, -100);
    mixed.row(1s, -100, [](auto& p) {
        for (int i = 20; i < 61; ++i) p[i] = -60;
        for (int i = 0; i < 20; ++i) p[i] = kNaN;
    });
    list = FreqCandidateAnalyzer::candidates(900, 930, 2, mixed.history, -92, 8, 6000, kNow);
    bool seenStale = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& c = list[i];
        if (c.status == Status::stale) seenStale = true;
        if (seenStale) {
            EXPECT_NE(c.status, Status::busy);
        }
        if (i > 0 && FreqCandidateAnalyzer::sortKey(list[i - 1].status) == FreqCandidateAnalyzer::sortKey(c.status) &&
            list[i - 1].quietnessScore == c.quietnessScore) {
            EXPECT_LT(list[i - 1].startMHz, c.startMHz);
        }
    }
    EXPECT_TRUE(seenStale);
    EXPECT_EQ(list[0].status, Status::busy);
}

} // namespace
} // namespace reelkit
