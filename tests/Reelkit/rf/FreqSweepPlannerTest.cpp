#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rf/FreqSweepPlanner.h"

namespace reelkit {
namespace {

SDRCapabilities receiver(double minMHz, double maxMHz) {
    SDRCapabilities caps = SDRCapabilities::hackRF();
    caps.minFrequencyMHz = minMHz;
    caps.maxFrequencyMHz = maxMHz;
    return caps;
}

std::vector<double> centres(const FreqSweepPlanner::Plan& plan) {
    std::vector<double> out;
    for (const auto& segment : plan.segments) out.push_back(segment.centerMHz);
    return out;
}

TEST(FreqSweepPlannerTest, PlansCoverTheReceivableSpan) {
    struct Case {
        const char* name;
        double start, stop, minMHz, maxMHz;
        std::size_t segments;
        double firstCentre, lastCentre, measuredStart, measuredStop;
        bool truncated;
    };
    const Case cases[] = {
        {"lens band", 2400, 2480, 1, 6000, 6, 2408, 2483, 2400, 2480, false},
        {"900 MHz", 902, 928, 1, 6000, 2, 910, 925, 902, 928, false},
        {"5 GHz", 5150, 5850, 1, 6000, 47, 5158, 5848, 5150, 5850, false},
        {"6 GHz on the H4M+", 5925, 6425, 1, 6000, 5, 5933, 5992, 5925, 6000, true},
        {"6 GHz on the Pro", 5925, 6425, 0.1, 7100, 34, 5933, 6428, 5925, 6425, false},
        {"below the minimum", 0.5, 20, 1, 6000, 2, 9, 24, 1, 20, true},
        {"one segment", 2400, 2410, 1, 6000, 1, 2408, 2408, 2400, 2410, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = FreqSweepPlanner::plan(c.start, c.stop, receiver(c.minMHz, c.maxMHz), 1.0);
        ASSERT_EQ(plan.segments.size(), c.segments);
        EXPECT_DOUBLE_EQ(plan.segments.front().centerMHz, c.firstCentre);
        EXPECT_DOUBLE_EQ(plan.segments.back().centerMHz, c.lastCentre);
        EXPECT_DOUBLE_EQ(plan.measuredStartMHz, c.measuredStart);
        EXPECT_DOUBLE_EQ(plan.measuredStopMHz, c.measuredStop);
        EXPECT_EQ(plan.truncatedByHardware, c.truncated);
        EXPECT_EQ(plan.requestedStartMHz, c.start);
        EXPECT_EQ(plan.requestedStopMHz, c.stop);
        for (std::size_t i = 0; i < plan.segments.size(); ++i) {
            EXPECT_EQ(plan.segments[i].index, static_cast<std::int64_t>(i));
            EXPECT_DOUBLE_EQ(plan.segments[i].usableEndMHz - plan.segments[i].usableStartMHz, 16);
        }
    }
    EXPECT_EQ(centres(FreqSweepPlanner::plan(2400, 2480, receiver(1, 6000), 1.0)),
              (std::vector<double>{2408, 2423, 2438, 2453, 2468, 2483}));
    EXPECT_EQ(centres(FreqSweepPlanner::plan(5925, 6425, receiver(1, 6000), 1.0)),
              (std::vector<double>{5933, 5948, 5963, 5978, 5992}));
}

TEST(FreqSweepPlannerTest, SpanOutsideTheReceiverHasNoSegments) {
    const auto plan = FreqSweepPlanner::plan(7000, 7100, receiver(1, 6000), 1.0);
    EXPECT_TRUE(plan.segments.empty());
    EXPECT_EQ(plan.measuredStartMHz, 7000);
    EXPECT_EQ(plan.measuredStopMHz, 7000);
    EXPECT_TRUE(plan.truncatedByHardware);
    const auto coverage = plan.coverage(0);
    EXPECT_EQ(coverage.segmentCount, 0);
    EXPECT_TRUE(coverage.truncatedByHardware);
}

TEST(FreqSweepPlannerTest, OverlapNeverExceedsHalfASegment) {
    // 16 MHz segments and a 10 MHz overlap would step 6 MHz; half a segment (8) wins.
    const auto plan = FreqSweepPlanner::plan(2400, 2480, receiver(1, 6000), 10.0);
    ASSERT_GE(plan.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(plan.segments[1].centerMHz - plan.segments[0].centerMHz, 8);
}

FreqWaterfallHistory lensGrid(std::int64_t capacity = 10) {
    FreqWaterfallHistory history;
    history.gridStartMHz = 2400;
    history.gridStopMHz = 2480;
    history.binWidthMHz = 0.5;
    history.capacity = capacity;
    return history;
}

RFScanResult scanOf(std::vector<SpectrumSample> samples, int secondsFromEpoch = 0) {
    RFScanResult result;
    result.samples = std::move(samples);
    result.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(secondsFromEpoch));
    return result;
}

TEST(FreqWaterfallHistoryTest, SamplesLandInTheNearestCellAndKeepTheMaximum) {
    auto history = lensGrid();
    EXPECT_EQ(history.cellCount(), 161);
    history.append(scanOf({{2400.25, -70}, {2399.75, -10}, {2480.25, -10}, {2410, -80}, {2410.1, -60}}, 42));
    ASSERT_EQ(history.rows.size(), 1u);
    const auto& row = history.rows[0];
    ASSERT_EQ(row.powers.size(), 161u);
    EXPECT_EQ(row.powers[1], -70.0f);  // 2400.25 rounds up to 2400.5
    EXPECT_TRUE(std::isnan(row.powers[0]));
    EXPECT_TRUE(std::isnan(row.powers[160]));  // 2480.25 is cell 161: ignored
    EXPECT_EQ(row.powers[20], -60.0f);
    EXPECT_EQ(row.timestamp, std::chrono::system_clock::time_point(std::chrono::seconds(42)));
    EXPECT_FALSE(row.isComplete);

    FreqWaterfallHistory backwards = lensGrid();
    backwards.gridStopMHz = 2300;
    EXPECT_EQ(backwards.cellCount(), 1);
}

TEST(FreqWaterfallHistoryTest, RowIsCompleteFromNinetyPercentRoundedDown) {
    for (const auto& [measured, complete] : {std::pair{144, true}, std::pair{143, false}}) {
        auto history = lensGrid();
        std::vector<SpectrumSample> samples;
        for (int i = 0; i < measured; ++i) samples.push_back({2400 + 0.5 * i, -90});
        history.append(scanOf(samples));
        EXPECT_EQ(history.rows.back().isComplete, complete) << measured;
    }
    auto empty = lensGrid();
    empty.append(scanOf({}));
    EXPECT_FALSE(empty.rows[0].isComplete);
}

TEST(FreqWaterfallHistoryTest, CapacityKeepsTheNewestRows) {
    for (std::int64_t requested : {0, -5, 1}) {
        auto history = lensGrid(5);
        for (int i = 0; i < 3; ++i) history.append(scanOf({{2400, -90.0 + i}}, i));
        history.setCapacity(requested);
        EXPECT_EQ(history.capacity, 1) << requested;
        ASSERT_EQ(history.rows.size(), 1u);
        EXPECT_EQ(history.rows[0].powers[0], -88.0f);
    }
    auto full = lensGrid(2);
    for (int i = 0; i < 3; ++i) full.append(scanOf({{2400, -90.0 + i}}, i));
    ASSERT_EQ(full.rows.size(), 2u);
    EXPECT_EQ(full.rows[0].powers[0], -89.0f);
    full.setCapacity(10);
    EXPECT_EQ(full.rows.size(), 2u);
}

TEST(FreqWaterfallHistoryTest, LevelRangeNeedsTwoDifferentMeasuredLevels) {
    auto history = lensGrid();
    EXPECT_FALSE(history.measuredLevelRange());
    history.append(scanOf({}));
    EXPECT_FALSE(history.measuredLevelRange());
    history.append(scanOf({{2400, -90}, {2410, -90}}));
    EXPECT_FALSE(history.measuredLevelRange());
    history.append(scanOf({{2420, -95}, {2430, -60}}));
    EXPECT_EQ(history.measuredLevelRange(), std::make_pair(-95.0f, -60.0f));
}

} // namespace
} // namespace reelkit
