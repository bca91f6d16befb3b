/*
 * Exercises the log panel, buttons, text field and toggle of the multi ping views in both looks.
 * The widgets receive a theme source, a function they can ask for the current look, so a test
 * switches look by changing the fixture's theme and calling restyle() on the widget. Log lines
 * reach the panel only after the harness's scheduler has advanced by the flush interval, so that
 * step stands between appending and checking. The last test saves pictures of the controls
 * together.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "MultiPingViewsFixture.h"
#include "core/LogBuffer.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "multi_ping/views/MultiPingControls.h"

namespace reelkit {
namespace {

// The source captures the fixture and returns the theme held at the moment of the call, so a
// change to the theme needs no new source. Widgets using it must not outlive the fixture; in these
// tests they are locals of the test body.
class MultiPingControlsTest : public ::testing::Test {
protected:
    void SetUp() override { DS::applyTheme(*qApp); }
    MultiPingTheme theme{true};
    MultiPingThemeSource source = [this] { return theme; };
};

TEST_F(MultiPingControlsTest, LogPanelShowsTheNewest120LinesInTheLooksColours) {
    test::MultiPingHarness harness;
    auto& log = harness.model->log();
    // Clears what the harness may have logged while being set up and lets that take effect, so the
    // row numbers below count only this test's lines.
    log.clear();
    harness.scheduler->advance(LogBuffer::flushInterval);
    MultiPingLogPanel panel(log, source);
    for (int i = 1; i <= 121; ++i)
        log.append(i == 121 ? LogSeverity::warning : LogSeverity::debug,
                   QStringLiteral("line %1").arg(i));
    harness.scheduler->advance(LogBuffer::flushInterval);
    auto* view = panel.logView();
    ASSERT_EQ(view->model()->rowCount(), 120);
    // The bracket before the text closes the line's prefix. Including it pins the whole message,
    // which a looser ending would not.
    EXPECT_TRUE(view->model()->index(0, 0).data().toString().endsWith("] line 2"));
    EXPECT_TRUE(view->model()->index(119, 0).data().toString().endsWith("] line 121"));
    // Later lines slide the window on.
    log.append(LogSeverity::info, QStringLiteral("line 122"));
    harness.scheduler->advance(LogBuffer::flushInterval);
    EXPECT_TRUE(view->model()->index(0, 0).data().toString().endsWith("] line 3"));

    const auto colorOf = [&](int row) {
        return view->model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>();
    };
    EXPECT_EQ(colorOf(118), MultiPingTheme::rgb(1.0, 0.72, 0.2)); // warning
    EXPECT_EQ(colorOf(0), MultiPingTheme::rgb(0.25, 0.62, 0.30));   // debug
    theme.terminal = false;
    // No line is added after the look changes, so this shows that rows already in the panel are
    // recoloured.
    panel.restyle();
    EXPECT_EQ(colorOf(118), DS::Color::warn());
    EXPECT_EQ(colorOf(0), DS::Color::text3());
    EXPECT_EQ(colorOf(119), DS::Color::text1()); // info
}

// The colours are computed from look, role and enabled state alone, so no button is built.
TEST_F(MultiPingControlsTest, ButtonFacesAndTitlesByRoleAndState) {
    using Role = MultiPingTerminalButton::Role;
    for (const bool terminal : {true, false}) {
        const MultiPingTheme look{terminal};
        const auto danger = look.color(MultiPingTheme::ColorRole::danger);
        const auto face = look.color(MultiPingTheme::ColorRole::buttonFace);
        EXPECT_EQ(MultiPingTerminalButton::titleColor(look, Role::destructive), danger);
        EXPECT_EQ(MultiPingTerminalButton::faceColor(look, Role::destructive, true),
                  DS::Color::withOpacity(danger, 0.12));
        // Disabled, a destructive button keeps its danger title but sits on
        // the dimmed button face, not the danger face.
        EXPECT_EQ(MultiPingTerminalButton::faceColor(look, Role::destructive, false),
                  DS::Color::withOpacity(face, 0.45));
        EXPECT_EQ(MultiPingTerminalButton::faceColor(look, Role::normal, true), face);
    }
}

TEST_F(MultiPingControlsTest, TextFieldTakesTheColoursOfTheLookOnRestyle) {
    MultiPingTextField field(source, QStringLiteral("Host"));
    for (const bool terminal : {false, true}) {
        theme.terminal = terminal;
        field.restyle();
        const auto text = theme.color(MultiPingTheme::ColorRole::valueText);
        auto placeholder = text;
        // The placeholder has half the text's alpha, rounded up: 255 becomes 128.
        placeholder.setAlpha((text.alpha() + 1) / 2);
        EXPECT_EQ(field.palette().color(QPalette::Text), text) << terminal;
        EXPECT_EQ(field.palette().color(QPalette::PlaceholderText), placeholder) << terminal;
    }
    // The field's fill, inside the outline.
    theme.terminal = false;
    field.restyle();
    field.resize(200, 30);
    // The point (4, 4) lies past the outline and away from the text. Comparing rgb() leaves alpha
    // out, as the grabbed image shows only the painted result.
    EXPECT_EQ(field.grab().toImage().pixelColor(4, 4).rgb(), theme.color(MultiPingTheme::ColorRole::logBackground).rgb());
}

// The click at x = 380 in a toggle 400 wide lands far from box and label and must still count; the
// one at x = 8 lands on the box and flips it back.
TEST_F(MultiPingControlsTest, ToggleFlipsFromBlankSpaceBesideItsLabel) {
    MultiPingCheckToggle toggle(source, QStringLiteral("Compact Mode"));
    toggle.resize(400, 24);
    toggle.show();
    test::multiPingViewsProcessEvents();
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(380, 12));
    EXPECT_TRUE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(8, 12));
    EXPECT_FALSE(toggle.isChecked());
}

// Passes when both pictures are written; the pixels are not compared. The page holds states that
// are easy to get wrong together: a line of each listed severity, a checked and an unchecked
// toggle, an invalid field, and a destructive button both enabled and disabled.
TEST_F(MultiPingControlsTest, ScreenshotsInBothLooks) {
    test::MultiPingHarness harness;
    auto& log = harness.model->log();
    const LogSeverity severities[] = {LogSeverity::debug, LogSeverity::info, LogSeverity::warning,
                                      LogSeverity::error, LogSeverity::success};
    for (const auto severity : severities)
        log.append(severity, QStringLiteral("A %1 line").arg(QString::fromUtf8(toString(severity).data())));
    harness.scheduler->advance(LogBuffer::flushInterval);
    for (const bool terminal : {true, false}) {
        theme.terminal = terminal;
        // Rebuilt on each pass so that the widgets take the new look from the start instead of
        // through restyle(). The page is a local, and Qt deletes its child widgets with it.
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* section = new MultiPingSection(source, QStringLiteral("LOG / WARNINGS"), &page);
        section->contentLayout()->addWidget(new MultiPingLogPanel(log, source));
        column->addWidget(section);
        auto* controls = new MultiPingSection(source, QStringLiteral("CONTROLS"), &page);
        auto* on = new MultiPingCheckToggle(source, QStringLiteral("Terminal Style"));
        on->setChecked(true);
        controls->contentLayout()->addWidget(on);
        controls->contentLayout()->addWidget(new MultiPingCheckToggle(source, QStringLiteral("Compact Mode")));
        auto* field = new MultiPingTextField(source, QStringLiteral("Host"));
        field->setInvalid(true);
        controls->contentLayout()->addWidget(field);
        controls->contentLayout()->addWidget(new MultiPingTextField(source, QStringLiteral("Name")));
        controls->contentLayout()->addWidget(
            new MultiPingTerminalButton(source, QStringLiteral("Start"), QStringLiteral("arrow.clockwise")));
        auto* stop = new MultiPingTerminalButton(source, QStringLiteral("Stop"), QStringLiteral("xmark"),
                                                 MultiPingTerminalButton::Role::destructive);
        controls->contentLayout()->addWidget(stop);
        auto* clear = new MultiPingTerminalButton(source, QStringLiteral("Clear"), QStringLiteral("trash"),
                                                  MultiPingTerminalButton::Role::destructive);
        clear->setEnabled(false);
        controls->contentLayout()->addWidget(clear);
        column->addWidget(controls);
        // Makes Qt fill the page from its palette, whose window colour is set below to the
        // background of the look being drawn.
        page.setAutoFillBackground(true);
        auto palette = page.palette();
        palette.setColor(QPalette::Window, theme.color(MultiPingTheme::ColorRole::pageBackground));
        page.setPalette(palette);
        page.resize(800, 621);
        EXPECT_TRUE(test::multiPingViewsSave(
            page, QStringLiteral("multiping-controls-%1.png").arg(terminal ? "terminal" : "normal")));
    }
}

} // namespace
} // namespace reelkit
