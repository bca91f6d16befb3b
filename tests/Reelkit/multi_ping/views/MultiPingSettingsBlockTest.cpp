/*
 * Drives a settings panel through its real widgets, by clicking steppers, toggles and a colour
 * well and by typing into threshold fields, then reads the outcome from the view model's settings.
 * Each test builds its own harness, which makes a fake-backed module and shows the block on top of
 * that module's model. A user action travels from the widget into the model's settings, and the
 * widget's text or state is then checked to see that the stored value came back to the screen.
 * Values that are clamped, rounded for display or refused are checked on both sides, since the
 * stored number and the shown text may differ.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "MultiPingViewsFixture.h"
#include "design/DSTokens.h"
#include "multi_ping/engine/MultiPingBudget.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingSettingsBlock.h"

namespace reelkit {
namespace {

using BlockStepper = MultiPingSettingsBlock::Stepper;

// The block is declared after the module, so it is destroyed first, while the model it was built
// on still exists.
struct SettingsBlockHarness {
    test::MultiPingHarness module;
    std::unique_ptr<MultiPingSettingsBlock> block;

    explicit SettingsBlockHarness(std::int64_t pingBudget = 1024) {
        // The budget has to be in place before make(), because the block is built on the resulting
        // model and shows its limit.
        module.pingBudget = pingBudget;
        module.make();
        block = std::make_unique<MultiPingSettingsBlock>(*module.model);
        block->resize(900, block->sizeHint().height());
        block->show();
        test::multiPingViewsProcessEvents();
    }
    // Reads through to the model at each call, so a check made after a click sees the current
    // value.
    const MultiPingSettings& settings() { return module.model->settings(); }
    /// Types into a threshold field and ends the edit.
    void typeThreshold(int alert, const QString& text) {
        auto* field = block->alertRow(alert)->thresholdField();
        // Selecting the old text makes the typed keys replace it. Typing alone does not end an
        // edit, which normally takes Return or a loss of focus, so the signal is emitted by hand.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        emit field->editingFinished();
    }
};

class MultiPingSettingsBlockTest : public ::testing::Test {
protected:
    // Runs before each test body, so the theme is in place before a harness creates its widgets.
    void SetUp() override { DS::applyTheme(*qApp); }
};

TEST_F(MultiPingSettingsBlockTest, TimingValueTexts) {
    // Precision falls as the value grows: 0.25 keeps two decimals, 2.75 gets one and 12.5 none.
    // Exact halves go to the even digit, so 1.25 gives 1.2 while 2.75 gives 2.8.
    const std::pair<double, const char*> refresh[] = {{0.25, "0.25 s"}, {1, "1 s"}, {1.25, "1.2 s"},
                                                      {2.75, "2.8 s"},  {12.5, "12 s"}, {60, "60 s"}};
    for (const auto& [value, text] : refresh)
        EXPECT_EQ(MultiPingSettingsBlock::refreshText(value), text) << value;
    EXPECT_EQ(MultiPingSettingsBlock::timeoutText(0.1), "0.1 s");
    EXPECT_EQ(MultiPingSettingsBlock::timeoutText(30.0), "30.0 s");

    // The caps are asserted first because the labels below spell them out. A value under the cap
    // stands alone, as 512 does under 992; one above it has the cap added.
    const auto cap4096 = MultiPingPingBudget::safeCapFor(4096);
    const auto cap256 = MultiPingPingBudget::safeCapFor(256);
    ASSERT_EQ(cap4096, 992);
    ASSERT_EQ(cap256, 32);
    EXPECT_EQ(MultiPingSettingsBlock::maxPingsLabel(512, cap4096), "512");
    EXPECT_EQ(MultiPingSettingsBlock::maxPingsLabel(1024, cap4096), "1024 (safe limit 992)");
    EXPECT_EQ(MultiPingSettingsBlock::maxPingsLabel(256, cap256), "256 (safe limit 32)");

    // The block shows the view model's own budget.
    SettingsBlockHarness h(cap256);
    EXPECT_EQ(h.block->stepper(BlockStepper::maxPings)->valueText(), "256 (safe limit 32)");
}

TEST_F(MultiPingSettingsBlockTest, SteppersMoveByTheirStepWithinTheirRange) {
    SettingsBlockHarness h;
    auto* refresh = h.block->stepper(BlockStepper::refreshInterval);
    refresh->decrementButton()->click();
    EXPECT_DOUBLE_EQ(h.settings().refreshIntervalSeconds, 0.75);
    EXPECT_EQ(refresh->valueText(), "0.75 s");

    auto* timeout = h.block->stepper(BlockStepper::timeout);
    // The step is 0.1, so nine clicks reach the lower end and disable the button. Subtracting 0.1
    // from 1.0 nine times in plain doubles drifts to about 0.10000000000000014, which is further
    // off than EXPECT_DOUBLE_EQ accepts.
    for (int i = 0; i < 9; ++i)
        timeout->decrementButton()->click();
    EXPECT_DOUBLE_EQ(h.settings().timeoutSeconds, 0.1);
    EXPECT_FALSE(timeout->decrementButton()->isEnabled());
    EXPECT_EQ(timeout->valueText(), "0.1 s");
    timeout->incrementButton()->click();
    EXPECT_DOUBLE_EQ(h.settings().timeoutSeconds, 0.2);

    auto* pings = h.block->stepper(BlockStepper::maxPings);
    pings->incrementButton()->click();
    EXPECT_EQ(h.settings().maxConcurrentPings, 264);
    // This change comes from the model's side, not from a click, and the stepper must still follow
    // it: 20 is the top of its range.
    h.module.setting([](MultiPingSettings& s) { s.pingCount = 20; });
    EXPECT_FALSE(h.block->stepper(BlockStepper::pingCount)->incrementButton()->isEnabled());
    EXPECT_EQ(h.block->stepper(BlockStepper::pingCount)->valueText(), "20");
}

TEST_F(MultiPingSettingsBlockTest, ThresholdIsClampedOnWriteAndShownInTheLocale) {
    SettingsBlockHarness h;
    // The order matters: 0 is raised to 1 and 25000 lowered to 10000, and 12.34 comes last because
    // the checks after the loop build on it. The field then shows one decimal while the setting
    // keeps both.
    const std::pair<const char*, double> typed[] = {{"0", 1}, {"25000", 10000}, {"12.34", 12.34}};
    for (const auto& [text, stored] : typed) {
        h.typeThreshold(0, QString::fromUtf8(text));
        EXPECT_DOUBLE_EQ(h.settings().latencyAlert1.thresholdMs, stored) << text;
    }
    EXPECT_EQ(h.block->alertRow(0)->thresholdField()->text(), "12.3");
    // Not a number: nothing is written.
    h.typeThreshold(0, "fast");
    EXPECT_DOUBLE_EQ(h.settings().latencyAlert1.thresholdMs, 12.34);
    EXPECT_EQ(h.block->alertRow(0)->thresholdField()->text(), "12.3");
    EXPECT_EQ(h.settings().latencyAlert2.thresholdMs, 200);

    // With a German locale the comma is the decimal sign, for typing and for display alike, so
    // "12,34" must be stored as 12.34.
    auto* german = h.block->alertRow(1)->thresholdField();
    german->setLocale(QLocale(QLocale::German, QLocale::Germany));
    h.typeThreshold(1, "12,34");
    EXPECT_DOUBLE_EQ(h.settings().latencyAlert2.thresholdMs, 12.34);
    EXPECT_EQ(german->text(), "12,3");
    EXPECT_EQ(MultiPingThresholdField::format(10000, QLocale(QLocale::English, QLocale::UnitedStates)), "10,000");
}

TEST_F(MultiPingSettingsBlockTest, ColourWellStoresUpperCaseHexAndShowsPinkForBadText) {
    SettingsBlockHarness h;
    // Five hex digits are not a form QColor can parse, so the well has no colour of its own to
    // show.
    h.module.setting([](MultiPingSettings& s) { s.latencyAlert1.colorHex = "#12345"; });
    auto* well = h.block->alertRow(0)->colorWell();
    EXPECT_EQ(well->color(), DS::Color::pink());
    QColor offered;
    // The chooser stands in for a modal dialog. It receives the colour on show, here the fallback,
    // and what it returns is stored as text.
    well->setChooser([&](const QColor& initial, QWidget*) {
        offered = initial;
        return QColor(0xa2, 0x59, 0xff);
    });
    well->click();
    EXPECT_EQ(offered, DS::Color::pink());
    EXPECT_EQ(h.settings().latencyAlert1.colorHex, "#A259FF");
    // Cancelled: nothing changes.
    well->setChooser([](const QColor&, QWidget*) { return QColor(); });
    well->click();
    EXPECT_EQ(h.settings().latencyAlert1.colorHex, "#A259FF");
}

TEST_F(MultiPingSettingsBlockTest, ADisabledAlertIsDimmedButEditable) {
    SettingsBlockHarness h;
    auto* row = h.block->alertRow(0);
    EXPECT_FALSE(h.settings().latencyAlert1.enabled);
    EXPECT_DOUBLE_EQ(row->detailOpacity(), 0.45);
    // The enabling toggle sits outside the dimmed part, so the 0.45 opacity does not reach it.
    // Changing blink below must not switch the alert on as a side effect.
    EXPECT_FALSE(row->detail()->isAncestorOf(row->enabledToggle()));
    EXPECT_TRUE(row->thresholdField()->isEnabled());
    row->blinkToggle()->click();
    EXPECT_TRUE(h.settings().latencyAlert1.blink);
    EXPECT_FALSE(h.settings().latencyAlert1.enabled);
    row->enabledToggle()->click();
    EXPECT_TRUE(h.settings().latencyAlert1.enabled);
    EXPECT_DOUBLE_EQ(row->detailOpacity(), 1.0);
}

TEST_F(MultiPingSettingsBlockTest, TogglesWriteTheirFields) {
    SettingsBlockHarness h;
    // Each label is paired with a pointer to the setting it controls, so one loop can check them
    // all. Comparing with the value before the click keeps the test independent of the defaults.
    const std::pair<const char*, bool MultiPingSettings::*> toggles[] = {
        {"MAC", &MultiPingSettings::showMACColumn},
        {"Latency", &MultiPingSettings::showLatencyColumn},
        {"Terminal Style", &MultiPingSettings::terminalStyleEnabled},
        {"Auto-load last preset", &MultiPingSettings::autoLoadLastPreset},
        {"Remember selected preset", &MultiPingSettings::rememberLastSelectedPreset},
    };
    for (const auto& [label, field] : toggles) {
        auto* toggle = h.block->toggle(QString::fromUtf8(label));
        ASSERT_TRUE(toggle) << label;
        const bool before = h.settings().*field;
        toggle->click();
        EXPECT_EQ(h.settings().*field, !before) << label;
        EXPECT_EQ(toggle->isChecked(), !before) << label;
    }
    EXPECT_TRUE(h.block->toggle("Auto-load last preset")->toolTip().contains("Needs \"Remember selected preset\"."));
}

} // namespace
} // namespace reelkit
