/*
 * Checks the rules behind the multi ping views without creating a widget: which latency alert a
 * device matches, when blinking changes phase, how column widths and tiles fit the room, and which
 * colours follow from status and look. Inputs go straight to functions and their return values are
 * compared, so no event loop or shared fixture is involved. Where a rule has several stages or
 * boundaries, a table of cases runs through one loop, with a trace to identify the failing case.
 * Devices for the alert and colour tests come from one helper that sets status and latency
 * independently.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "design/DSTokens.h"
#include "multi_ping/model/MultiPingLatencyAlerts.h"
#include "multi_ping/views/MultiPingTableMetrics.h"
#include "multi_ping/views/MultiPingTheme.h"
#include "multi_ping/views/MultiPingTileLayout.h"
#include "multi_ping/views/MultiPingTileStyle.h"

namespace reelkit {
namespace {

using Date = MultiPingLatencyAlerts::Date;

// Status and latency are set independently, so a test can build a device that is down yet still
// holds an old latency. The random id means two devices made here are told apart even though name
// and host are the same.
MultiPingDevice alertsTestDevice(MultiPingStatus status, std::optional<double> latency) {
    auto device = MultiPingDevice::fresh(Uuid::random(), "Cam A", "10.0.0.1");
    device.status = status;
    device.latencyMs = latency;
    return device;
}

// Which alert matched is read from its colour: alert 1 carries #111111 and alert 2 #222222. The
// limits are strict, so 10 ms against a limit of 10 gives nothing, while 250 ms crosses both 10
// and 200 and the higher limit wins. Only an up device with a latency can match.
TEST(MultiPingLatencyAlertsTest, MatchesTheHighestCrossedThreshold) {
    struct Case {
        const char* what;
        bool on1;
        double threshold1;
        bool on2;
        double threshold2;
        MultiPingStatus status;
        std::optional<double> latency;
        int expected; // 0 none, 1 or 2
    };
    const Case cases[] = {
        {"equal to the threshold is not above", true, 10, true, 200, MultiPingStatus::up, 10, 0},
        {"above alert 1 only", true, 10, true, 200, MultiPingStatus::up, 150, 1},
        {"above both: higher threshold", true, 10, true, 200, MultiPingStatus::up, 250, 2},
        {"equal thresholds: alert 1", true, 50, true, 50, MultiPingStatus::up, 80, 1},
        {"alert 1 off", false, 10, true, 200, MultiPingStatus::up, 500, 2},
        {"down with an old latency", true, 10, true, 200, MultiPingStatus::down, 500, 0},
        {"waiting", true, 10, true, 200, MultiPingStatus::waiting, 500, 0},
        {"up without latency", true, 10, true, 200, MultiPingStatus::up, std::nullopt, 0},
        {"both off", false, 10, false, 200, MultiPingStatus::up, 500, 0},
    };
    for (const auto& c : cases) {
        MultiPingSettings settings;
        settings.latencyAlert1 = {c.on1, c.threshold1, "#111111", false};
        settings.latencyAlert2 = {c.on2, c.threshold2, "#222222", true};
        const auto match =
            MultiPingLatencyAlerts::match(alertsTestDevice(c.status, c.latency), settings);
        // The trace covers the rest of this pass of the loop and names the case in a failure
        // message, which would otherwise show only two colours or a bare false.
        SCOPED_TRACE(c.what);
        if (c.expected == 0) {
            EXPECT_FALSE(match);
        } else {
            // A fatal check, since the next line dereferences the match. It leaves the whole test,
            // so later cases do not run after it fails.
            ASSERT_TRUE(match);
            EXPECT_EQ(match->colorHex, c.expected == 1 ? "#111111" : "#222222");
        }
    }
}

// Takes seconds counted from 2001 and gives a clock date. The sum is made as a double and then cut
// to the clock's own tick, so a fraction such as .3 may be off by well under a microsecond; tests
// must not depend on finer digits.
Date alertsTestSinceReference(double seconds) {
    // 2001-01-01T00:00:00Z is 978307200 s after the Unix epoch.
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::duration<double>(978'307'200.0 + seconds)));
}

TEST(MultiPingLatencyAlertsTest, BlinkPhaseFollowsTheClock) {
    EXPECT_EQ(MultiPingLatencyAlerts::blinkOpacity(alertsTestSinceReference(812'345'000.3)), 1.0);
    EXPECT_EQ(MultiPingLatencyAlerts::blinkOpacity(alertsTestSinceReference(812'345'000.7)), 0.25);
    EXPECT_EQ(MultiPingLatencyAlerts::blinkOpacity(alertsTestSinceReference(0.3)), 1.0);
    EXPECT_EQ(MultiPingLatencyAlerts::blinkOpacity(alertsTestSinceReference(0.7)), 0.25);
}

TEST(MultiPingLatencyAlertsTest, TicksFallJustAfterEachHalfSecond) {
    const auto at = [](double s) { return alertsTestSinceReference(s); };
    // Dates are compared in whole milliseconds, cut the same way on both sides, as the expected
    // dates come from floating-point seconds and carry stray smaller digits.
    const auto ms = [](Date d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count();
    };
    EXPECT_EQ(ms(MultiPingLatencyAlerts::nextBlinkTick(at(100.3))), ms(at(100.51)));
    EXPECT_EQ(ms(MultiPingLatencyAlerts::nextBlinkTick(at(100.505))), ms(at(100.51)));
    EXPECT_EQ(ms(MultiPingLatencyAlerts::nextBlinkTick(at(100.51))), ms(at(101.01)));
    EXPECT_EQ(ms(MultiPingLatencyAlerts::nextBlinkTick(at(100.9))), ms(at(101.01)));
    // Consecutive ticks alternate between the two phases.
    auto tick = MultiPingLatencyAlerts::nextBlinkTick(at(100.0));
    const double first = MultiPingLatencyAlerts::blinkOpacity(tick);
    // The tick is fed back in as the new starting time, which is how a chain of ticks proceeds.
    // The pair 100.51 and 101.01 shows the effect: fraction .51 is in the faint half and .01 in
    // the full half.
    tick = MultiPingLatencyAlerts::nextBlinkTick(tick);
    EXPECT_NE(MultiPingLatencyAlerts::blinkOpacity(tick), first);
}

// A column costs its width plus 16 of padding. The defaults give 260 + 150 + 92 + 112 + 128 + 132
// = 874, and six paddings add 96, making 970. Without the last three columns, 502 + 48 = 550. The
// MAC column adds 172, padding included.
TEST(MultiPingTableMetricsTest, ContentWidthCountsVisibleColumnsAndPadding) {
    MultiPingSettings settings;
    EXPECT_EQ(MultiPingTableMetrics::tableContentWidth(settings), 970);
    settings.showLatencyColumn = settings.showPacketLossColumn = settings.showLastSeenColumn = false;
    EXPECT_EQ(MultiPingTableMetrics::tableContentWidth(settings), 550);
    settings.showLatencyColumn = settings.showPacketLossColumn = settings.showLastSeenColumn = true;
    settings.showMACColumn = true;
    EXPECT_EQ(MultiPingTableMetrics::tableContentWidth(settings), 1142);
    const auto columns = MultiPingTableMetrics::columns(settings);
    ASSERT_EQ(columns.size(), 7u);
    // MAC stands third, between the host and the status. Having neither a sort mode nor a width
    // range is what marks a column as one that cannot be sorted or dragged.
    EXPECT_EQ(columns[2].title, "MAC");
    EXPECT_FALSE(columns[2].sortMode);
    EXPECT_FALSE(columns[2].range);
}

// The offset is added to the width at the start of the drag and the sum is held to the column's
// range. For the name, 260 - 500 = -240 becomes 120 and 260 + 400 = 660 becomes 520, while 200 -
// 10 = 190 lies inside and stays.
TEST(MultiPingTableMetricsTest, DragMeasuresFromTheStartWidthAndClamps) {
    const auto name = MultiPingTableMetrics::nameRange;
    EXPECT_EQ(MultiPingTableMetrics::draggedWidth(260, -500, name), 120);
    EXPECT_EQ(MultiPingTableMetrics::draggedWidth(260, 400, name), 520);
    EXPECT_EQ(MultiPingTableMetrics::draggedWidth(150, -100, MultiPingTableMetrics::hostRange), 110);
    EXPECT_EQ(MultiPingTableMetrics::draggedWidth(150, 300, MultiPingTableMetrics::hostRange), 360);
    EXPECT_EQ(MultiPingTableMetrics::draggedWidth(92, -20, MultiPingTableMetrics::statusRange), 82);
    EXPECT_EQ(MultiPingTableMetrics::draggedWidth(92, 200, MultiPingTableMetrics::statusRange), 220);
    EXPECT_EQ(MultiPingTableMetrics::draggedWidth(200, -10, name), 190);
}

// Width is given up in a fixed order, and a later stage begins only when the earlier one is spent.
// At 800 the table is 980 - 800 = 180 short: blank room covers 172, and the last 8 are split 150
// to 40 between name and host. At 608 the shortage of 372 is 172, then 190, then 10 from the
// status.
TEST(MultiPingTableMetricsTest, ANarrowTableTakesTheBlankRoomFirstThenTheWideColumnsThenAllDownToTheirLeast) {
    MultiPingSettings settings;
    settings.nameColumnWidth = 270;
    const auto columns = MultiPingTableMetrics::columns(settings); // 270 150 92 112 128 132, +96 padding
    // In column order, the width below which a column is not squeezed. They add up to 390, so with
    // 96 of padding a table narrower than 486 gets these widths and is wider than its room, as in
    // the case of 300.
    const std::vector<double> least{60, 80, 50, 60, 80, 60};
    struct Case {
        const char* what;
        double available;
        std::vector<double> widths;
    };
    // Beyond their least, LATENCY, PACKET LOSS and LAST SEEN hold
    // 52 + 48 + 72 = 172 of blank room.
    const Case cases[] = {
        {"room for all", 1200, {270, 150, 92, 112, 128, 132}},
        {"exactly enough", 980, {270, 150, 92, 112, 128, 132}},
        {"the fixed columns give up blank room by their share", 900,
         {270, 150, 92, 112 - 52 * 80 / 172.0, 128 - 48 * 80 / 172.0, 132 - 72 * 80 / 172.0}},
        // Above their drag minimum, NAME holds 150 and HOST 40.
        {"all of it, then the name and the host by what each holds", 800,
         {270 - 8 * 150 / 190.0, 150 - 8 * 40 / 190.0, 92, 60, 80, 60}},
        {"further", 640, {270 - 168 * 150 / 190.0, 150 - 168 * 40 / 190.0, 92, 60, 80, 60}},
        {"both to their drag minimum, then the status", 608, {120, 110, 82, 60, 80, 60}},
        // 608 - 560 = 48 short; spare above least 60 + 30 + 32 = 122.
        {"then every column by its spare", 560,
         {120 - 60 * 48 / 122.0, 110 - 30 * 48 / 122.0, 82 - 32 * 48 / 122.0, 60, 80, 60}},
        {"never below the least", 300, least},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto widths = MultiPingTableMetrics::fittedWidths(columns, c.available, least);
        ASSERT_EQ(widths.size(), c.widths.size());
        // The expected shares are fractions such as 8 * 150 / 190, which have no exact binary
        // form, so the comparison allows a tiny difference. The size check above keeps both
        // indexes in range.
        for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], c.widths[i], 1e-9) << i;
    }
    // Narrower padding leaves more to the columns: 884 wanted in 732 - 48.
    const auto tight = MultiPingTableMetrics::fittedWidths(columns, 732, least, 4);
    // Padding of 4 a side costs 6 * 8 = 48, leaving 684 for columns that want 884. Of the 200
    // missing, 172 come from blank room and the remaining 28 from name and host, 150 to 40.
    const std::vector<double> expected{270 - 28 * 150 / 190.0, 150 - 28 * 40 / 190.0, 92, 60, 80, 60};
    ASSERT_EQ(tight.size(), expected.size());
    for (std::size_t i = 0; i < tight.size(); ++i) EXPECT_NEAR(tight[i], expected[i], 1e-9) << i;
}

// Room beyond the least goes to the first tier, shared by what each column lacks, and what is left
// over goes to the next. With 180 there are 30 to spare and the words lack 30 + 30, so both get
// half: 65 and 75. With 225 the words take 60 and the title gets the last 15, reaching 55.
TEST(MultiPingTableMetricsTest, TheLeastIsRaisedTierByTierAsFarAsTheRoomGoes) {
    // Three columns at least 50, 60 and 40: a name, a host and a title.
    const std::vector<double> least{50, 60, 40};
    // Their words whole: 80 and 90; then the title on one line: 70.
    const std::vector<double> words{80, 90, 40};
    // Tiers hold full target widths, not increments. This one repeats 80 and 90 from the tier
    // before, so only the title still lacks anything, 30, when its turn comes.
    const std::vector<double> titles{80, 90, 70};
    struct Case {
        const char* what;
        double room;
        std::vector<double> raised;
    };
    // At 161 the 11 spare would be 5.5 for each of two columns; rounding down gives 55 + 65 + 40 =
    // 160, so the sum stays within the room. Rounding up would make it 162.
    const Case cases[] = {
        {"no room beyond the least", 150, {50, 60, 40}},
        {"less room than the least", 100, {50, 60, 40}},
        {"the words by what each lacks", 180, {65, 75, 40}},
        {"rounded down, never past the room", 161, {55, 65, 40}},
        {"the words whole", 210, {80, 90, 40}},
        {"then the title in part", 225, {80, 90, 55}},
        {"all of it", 240, {80, 90, 70}},
        {"and no more", 400, {80, 90, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MultiPingTableMetrics::leastWithin(least, {words, titles}, c.room), c.raised);
    }
    // A tier below the least takes nothing from it.
    EXPECT_EQ(MultiPingTableMetrics::leastWithin(least, {{10, 10, 10}}, 400), least);
}

// The expected sizes leave 6 between tiles: three tiles in 1000 x 520 make two columns of (1000 -
// 6) / 2 = 497 and two rows of (520 - 6) / 2 = 257. The name font is 0.3 of the smaller of height
// and width / 2.6, here 191.15, so 57.35, and the host font is 0.8 of that but at least 9.
TEST(MultiPingTileLayoutTest, FitsTilesToTheArea) {
    struct Case {
        int count;
        double width, height;
        int columns, rows;
        double tileWidth, tileHeight, nameSize, hostSize;
        bool scrolls;
    };
    // The last rows hold the edges. No tiles still give one column but no rows, and an area of no
    // width and negative height gives tiles 1 wide and 34 high that scroll. Two hundred tiles
    // would be lower than 34, so they are held at 34 and scroll.
    const Case cases[] = {
        {1, 300, 200, 1, 1, 300, 187.5, 34.62, 27.69, false},
        {3, 1000, 520, 2, 2, 497, 257, 57.35, 45.88, false},
        {12, 1000, 520, 3, 4, 329.33, 125.5, 37.65, 30.12, false},
        {100, 1000, 520, 9, 12, 105.78, 37.83, 11.35, 9.08, false},
        {2, 1000, 100, 2, 1, 497, 100, 30, 24, false},
        {5, 320, 150, 2, 3, 157, 46, 13.8, 11.04, false},
        {200, 600, 300, 6, 34, 95, 34, 10.2, 9, true},
        {3, 100, 100, 1, 3, 100, 34, 10.2, 9, true},
        {4, 350, 80, 2, 2, 172, 37, 11.1, 9, false},
        {0, 300, 200, 1, 0, 0, 0, 9, 9, false},
        {2, 0, -5, 1, 2, 1, 34, 10.2, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.width << " x " << c.height);
        const auto fit = MultiPingTileLayout::fit(c.count, c.width, c.height);
        EXPECT_EQ(fit.columns, c.columns);
        EXPECT_EQ(fit.rows, c.rows);
        // The table's values are rounded to two decimals, hence the tolerance of 0.01.
        EXPECT_NEAR(fit.tileWidth, c.tileWidth, 0.01);
        EXPECT_NEAR(fit.tileHeight, c.tileHeight, 0.01);
        EXPECT_NEAR(fit.nameFontSize, c.nameSize, 0.01);
        EXPECT_NEAR(fit.hostFontSize, c.hostSize, 0.01);
        EXPECT_EQ(fit.scrolls, c.scrolls);
    }
}

TEST(MultiPingTileLayoutTest, AScoreOfExactly34StillFills) {
    // One tile 88.4 wide scores 88.4 / 2.6 = 34.
    const auto fit = MultiPingTileLayout::fit(1, 88.4, 300);
    // The limit is inclusive: at 34 the tiles fill the area, and only below it does the layout
    // scroll. The height is bound by the width here, 88.4 / 1.6 = 55.25, although 300 is
    // available.
    EXPECT_FALSE(fit.scrolls);
    EXPECT_NEAR(fit.tileWidth, 88.4, 1e-9);
    EXPECT_NEAR(fit.tileHeight, 88.4 / 1.6, 1e-9);
}

// In the dark look the fill stays dark and the border carries the state; in the light look the
// fill carries it. The alert colour is an argument, so these checks do not depend on how an alert
// is matched.
TEST(MultiPingTileStyleTest, ColoursFollowStatusLookAndAlert) {
    const MultiPingTheme normal{false};
    const MultiPingTheme terminal{true};
    const QColor ink = QColor::fromRgbF(0, 0, 0, 0.85f);

    const auto downDark = MultiPingTileStyle::forStatus(MultiPingStatus::down, true, normal);
    EXPECT_EQ(downDark.fill, MultiPingTileStyle::darkFill());
    EXPECT_EQ(downDark.borderColor, DS::Color::err());
    EXPECT_EQ(downDark.borderWidth, 2.5);

    const auto downLight = MultiPingTileStyle::forStatus(MultiPingStatus::down, false, normal);
    EXPECT_EQ(downLight.fill, DS::Color::err());
    EXPECT_EQ(downLight.nameColor, ink);
    EXPECT_EQ(downLight.borderWidth, 1);

    const auto upDark = MultiPingTileStyle::forStatus(MultiPingStatus::up, true, terminal);
    EXPECT_EQ(upDark.borderColor, terminal.color(MultiPingStatus::up));
    EXPECT_EQ(upDark.borderWidth, 1.5);
    const auto waitingDark = MultiPingTileStyle::forStatus(MultiPingStatus::waiting, true, terminal);
    EXPECT_EQ(waitingDark.borderColor, terminal.color(MultiPingTheme::ColorRole::outline));

    const auto waitingLight = MultiPingTileStyle::forStatus(MultiPingStatus::waiting, false, normal);
    EXPECT_EQ(waitingLight.fill, DS::Color::card());
    EXPECT_EQ(waitingLight.hostColor, DS::Color::text2());

    // A missed ping leaves the status at waiting with one failure counted. With no last-seen date
    // the tile looks like any other waiting one, since nothing shows that the device was ever up.
    auto missed = alertsTestDevice(MultiPingStatus::waiting, std::nullopt);
    missed.consecutiveFailures = 1;
    EXPECT_EQ(MultiPingTileStyle::forDevice(missed, false, normal, std::nullopt).fill,
              DS::Color::card());
    // Having a date at all is what turns the tile a faint green. The date set is the clock's
    // epoch, long past, so its age plays no part.
    missed.lastSeenDate = Date{};
    EXPECT_EQ(MultiPingTileStyle::forDevice(missed, false, normal, std::nullopt).fill,
              DS::Color::withOpacity(DS::Color::ok(), 0.35));
    EXPECT_EQ(MultiPingTileStyle::forDevice(missed, true, normal, std::nullopt).borderColor,
              DS::Color::withOpacity(DS::Color::ok(), 0.55));

    const QColor alert(255, 79, 163);
    const auto slow = alertsTestDevice(MultiPingStatus::up, 300);
    EXPECT_EQ(MultiPingTileStyle::forDevice(slow, false, normal, alert).fill, alert);
    // On a dark tile the alert colours the name and the border while the fill stays dark; on the
    // light tile above it takes over the fill.
    const auto slowDark = MultiPingTileStyle::forDevice(slow, true, normal, alert);
    EXPECT_EQ(slowDark.fill, MultiPingTileStyle::darkFill());
    EXPECT_EQ(slowDark.nameColor, alert);
    EXPECT_EQ(slowDark.borderColor, alert);
    // The alert colour never marks a device that is not up.
    const auto down = alertsTestDevice(MultiPingStatus::down, 300);
    EXPECT_EQ(MultiPingTileStyle::forDevice(down, false, normal, alert).fill, DS::Color::err());
}

// A waiting device reads WAITING until it has a failure, then MISS, drawn in the up colour at 55
// percent. Both looks must agree on the words and differ only through the theme's colours.
TEST(MultiPingThemeTest, StatusLabelsAndAlertColours) {
    for (const bool terminal : {false, true}) {
        const MultiPingTheme theme{terminal};
        auto device = alertsTestDevice(MultiPingStatus::waiting, std::nullopt);
        EXPECT_EQ(theme.statusLabel(device).text, "WAITING");
        device.consecutiveFailures = 1;
        const auto miss = theme.statusLabel(device);
        EXPECT_EQ(miss.text, "MISS");
        EXPECT_EQ(miss.color, DS::Color::withOpacity(theme.color(MultiPingStatus::up), 0.55));
        // The failure count is still 1 here, so this also shows that an up status wins over a
        // counted failure.
        device.status = MultiPingStatus::up;
        EXPECT_EQ(theme.statusLabel(device).text, "UP");
    }
    // The hex pairs FF, 4F and A3 are 255, 79 and 163. Text that cannot be read as a colour falls
    // back to pink, so an alert still has a visible colour.
    EXPECT_EQ(MultiPingTheme::alertColor({true, 10, "#FF4FA3", false}), QColor(255, 79, 163));
    EXPECT_EQ(MultiPingTheme::alertColor({true, 10, "not a colour", false}), DS::Color::pink());
    EXPECT_EQ(MultiPingTheme{true}.color(MultiPingStatus::down), MultiPingTheme::rgb(1.0, 0.2, 0.18));
    EXPECT_EQ(MultiPingTheme{false}.color(MultiPingStatus::error), DS::Color::warn());
}

// Selecting a failing row must not paint it the selection's green.
TEST(MultiPingThemeTest, RowBackgroundsKeepAFailingStatusColourWhenSelected) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        const MultiPingTheme theme{terminal};
        const auto tint = [&](MultiPingStatus status, double opacity) {
            return DS::Color::withOpacity(theme.color(status), opacity);
        };
        // An empty fill means that the row adds no background of its own. Down and error rows keep
        // their status tint when selected, only stronger, 0.3 instead of 0.1, while up and waiting
        // rows take the selection colour.
        const struct {
            MultiPingStatus status;
            bool selected;
            std::optional<QColor> fill;
        } cases[] = {
            {MultiPingStatus::up, false, std::nullopt},
            {MultiPingStatus::waiting, false, std::nullopt},
            {MultiPingStatus::up, true, theme.color(MultiPingTheme::ColorRole::selectedRow)},
            {MultiPingStatus::waiting, true, theme.color(MultiPingTheme::ColorRole::selectedRow)},
            {MultiPingStatus::down, false, tint(MultiPingStatus::down, 0.1)},
            {MultiPingStatus::down, true, tint(MultiPingStatus::down, 0.3)},
            {MultiPingStatus::error, false, tint(MultiPingStatus::error, 0.1)},
            {MultiPingStatus::error, true, tint(MultiPingStatus::error, 0.3)},
        };
        for (const auto& c : cases) {
            // Doubling the status and adding the selected flag gives a different number for each
            // case, so a failure points to one row of the table.
            SCOPED_TRACE(static_cast<int>(c.status) * 2 + c.selected);
            const auto fill = theme.rowBackground(alertsTestDevice(c.status, std::nullopt), c.selected);
            EXPECT_EQ(fill, c.fill);
            // The expected tint comes from the same theme as the result, so equality alone would
            // still hold if the theme's down colour were green. This looks at the colour itself.
            if (fill && c.status == MultiPingStatus::down) EXPECT_GT(fill->red(), fill->green());
        }
    }
}

} // namespace
} // namespace reelkit
