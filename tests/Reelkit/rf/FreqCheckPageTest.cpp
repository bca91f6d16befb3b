/*
 * Checks the frequency check page from its smallest parts up to the whole view: number formatting,
 * the number field and stepper, the scan controls, the unit cards, and the sections shown for each
 * profile. The page tests change the model or click a widget, let the fixture settle, and compare
 * what the widgets then show. Changes that rebuild part of the view or are applied later also need
 * processEvents() before the check. Several tests save pictures to the test output directory,
 * where only the saving is checked and not the image.
 */
#include <QAccessible>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "FreqCheckFixture.h"
#include "design/DSButton.h"
#include "design/DSStatePill.h"
#include "design/DSStyle.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "rf/views/FreqCheckView.h"
#include "rf/views/FreqControls.h"
#include "rf/views/FreqFormat.h"
#include "rf/views/FreqScanControls.h"
#include "rf/views/FreqSpectrumSection.h"
#include "rf/views/FreqUnitCard.h"

namespace reelkit {
namespace {

using Manufacturer = FreqCheckData::Manufacturer;

// The base SetUp() has to run because it creates the store that make() dereferences. The theme
// goes on the application, so it also reaches widgets created later in the test.
class FreqCheckPageTest : public test::FreqCheckFixture {
protected:
    void SetUp() override {
        test::FreqCheckFixture::SetUp();
        DS::applyTheme(*qApp);
    }

    /// Lets deferred deletions and rebuilds happen.
    static void processEvents() {
        // Qt does not carry out deleteLater() from a plain processEvents() call outside an event
        // loop, so those events are sent explicitly. Without this, replaced widgets would still be
        // found by findChild().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Leaves the widget shown and resized, which later steps of the same test inherit. The output
    // directory must exist, since saving an image does not create it.
    static void save(QWidget& widget, const QString& name) {
        widget.resize(1280, 850);
        widget.show();
        processEvents();
        EXPECT_TRUE(widget.grab().save(QDir(REELKIT_TEST_OUTPUT_DIR).filePath(name)));
    }
};

// Below 1000 MHz one decimal is kept, so 999.94 gives 999.9, and from 1000 on the text is a whole
// number, so 2483.5 gives 2484. Ages have no unit above minutes, which is why an hour reads 60m,
// and an infinite age shows a dash. Field text drops the decimal only for whole values.
TEST(FreqFormatTest, Texts) {
    EXPECT_EQ(FreqFormat::mhz(999.94), "999.9");
    EXPECT_EQ(FreqFormat::mhz(1000), "1000");
    EXPECT_EQ(FreqFormat::mhz(2483.5), "2484");
    EXPECT_EQ(FreqFormat::age(0.4), "now");
    EXPECT_EQ(FreqFormat::age(45), "45s");
    EXPECT_EQ(FreqFormat::age(3600), "60m");
    EXPECT_EQ(FreqFormat::age(std::numeric_limits<double>::infinity()), "\u2014");
    EXPECT_EQ(FreqFormat::fieldText(2400), "2400");
    EXPECT_EQ(FreqFormat::fieldText(5.26), "5.3");
    EXPECT_EQ(FreqFormat::fieldText(0.125), "0.1");
}

// Return commits the typed text. A decimal comma and an exponent are accepted, while a leading
// space, a unit, an empty text and an infinite value bring the old number back. After "abc" the
// field shows 5.3 but still holds 5.26, so the rounding on display must not leak into the stored
// value.
TEST(FreqNumberFieldTest, CommitsNumbersAndRevertsEverythingElse) {
    struct Case {
        const char* typed;
        double stored;
        const char* shown;
    };
    const Case cases[] = {
        {"2412,5", 2412.5, "2412.5"}, {"1e3", 1000, "1000"}, {"abc", 5.26, "5.3"},
        {" 5", 5.26, "5.3"},          {"5 MHz", 5.26, "5.3"}, {"", 5.26, "5.3"},
        {"inf", 5.26, "5.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FreqNumberField field(5.26, 84, QStringLiteral("MHz"));
        EXPECT_EQ(field.input()->text(), "5.3");
        std::optional<double> edited;
        QObject::connect(&field, &FreqNumberField::edited, [&](double v) { edited = v; });
        field.input()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(field.input(), Qt::Key_Return);
        EXPECT_EQ(field.value(), c.stored);
        EXPECT_EQ(field.input()->text(), c.shown);
        // The signal is expected only when the value changed. Comparing doubles exactly is fine
        // here because both sides come from the same literal.
        EXPECT_EQ(edited.has_value(), c.stored != 5.26);
    }

    // A change from elsewhere while the user types leaves the text alone.
    QWidget window;
    auto* field = new FreqNumberField(10, 84, {}, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->input()->setFocus();
    field->input()->setText(QStringLiteral("12"));
    // Some platforms give a test window no focus, and then there is nothing to check, so the rest
    // is skipped.
    if (field->input()->hasFocus()) {
        field->setValue(20);
        EXPECT_EQ(field->input()->text(), "12");
        // The typed 12 wins over the 20 set from elsewhere, because the commit reads the text and
        // not the value.
        field->commit();
        EXPECT_EQ(field->value(), 12);
    }
}

// A page names its fields to find them; the name must not cost the box.
TEST(FreqNumberFieldTest, DrawsItsBoxWhateverItsName) {
    DS::applyTheme(*qApp);
    QWidget page;
    // The page gets its own background colour, so a field that failed to paint its box would show
    // that colour at the sampled pixels.
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    page.setPalette(palette);
    auto* field = new FreqNumberField(2400, 84, QStringLiteral("MHz"), &page);
    auto* named = new FreqNumberField(2480, 84, QStringLiteral("MHz"), &page);
    named->setObjectName(QStringLiteral("customStop"));
    // Moved down by 40, so row 54 in the second field is the same spot as row 14 in the first.
    named->move(0, 40);
    page.resize(100, 80);
    const QImage image = page.grab().toImage();
    // Inside the border, left of the number.
    EXPECT_EQ(image.pixelColor(3, 14).rgb(), DS::Color::input().rgb());
    EXPECT_EQ(image.pixelColor(3, 54).rgb(), DS::Color::input().rgb());
    EXPECT_EQ(field->input()->palette().color(QPalette::Text), DS::Color::text1());
}

TEST(FreqStepperTest, ShowsValueWithSuffixAndStaysInRange) {
    FreqStepper stepper(1, 20, QStringLiteral(" MHz"));
    stepper.setValue(4);
    EXPECT_EQ(stepper.shownText(), "4 MHz");
    stepper.setValue(20);
    // At the top of the range the button is disabled, so a user cannot step past 20.
    EXPECT_FALSE(stepper.upButton()->isEnabled());
    FreqStepper bare(0, 62, {});
    bare.setValue(2);
    EXPECT_EQ(bare.shownText(), "2");
}

// Each button is a stop of its own, heard as what it does to which value
// and the value it leaves, inside a group named by the value.
TEST(FreqStepperTest, AReaderHearsWhatEachButtonStepsAndTheValue) {
    FreqStepper stepper(0, 40, {});
    stepper.setValue(24);
    stepper.setValueName(QStringLiteral("LNA"));
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&stepper);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "LNA");
    struct Case {
        QAbstractButton* button;
        const char* name;
    };
    // The name carries the action, the value's name and the current number, so it has to be
    // refreshed after each step, as the last check shows.
    for (const Case& c : {Case{stepper.upButton(), "Increase LNA, 24"}, Case{stepper.downButton(), "Decrease LNA, 24"}}) {
        EXPECT_TRUE(c.button->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.button);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Name), c.name);
    }
    // The value after a reader's step, once the call has returned.
    QAccessible::queryAccessibleInterface(stepper.upButton())->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // The press is only queued: the value is still 24 when the call returns and becomes 25 once
    // events are processed. A step made inside the call would break this check.
    EXPECT_EQ(stepper.value(), 24);
    QCoreApplication::processEvents();
    EXPECT_EQ(stepper.value(), 25);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(stepper.downButton())->text(QAccessible::Name), "Decrease LNA, 25");
}

// Walks one view through the five profiles, so it also covers moving from one layout to the next.
// Section order is part of the check. The selector's value must equal the profile's enum value,
// and the unknown name falls back to entry 0.
TEST_F(FreqCheckPageTest, SectionsFollowTheProfile) {
    auto& model = make();
    settle();
    FreqCheckView view(model);
    struct Case {
        FreqProfile profile;
        QStringList sections;
    };
    const Case cases[] = {
        {FreqProfile::lens24, {"scanControls", "manufacturerCards", "spectrum", "interferenceAndWiFi"}},
        {FreqProfile::camera900, {"scanControls", "spectrum", "candidates"}},
        {FreqProfile::video5, {"scanControls", "spectrum", "candidates", "wifi5"}},
        {FreqProfile::video6, {"coverageBanner", "scanControls", "spectrum", "candidates"}},
        {FreqProfile::custom, {"scanControls", "customSweep", "spectrum", "candidates"}},
    };
    for (const Case& c : cases) {
        model.setProfile(c.profile);
        // The sections are rebuilt through the event queue, so reading them before this would give
        // the previous profile's list.
        processEvents();
        EXPECT_EQ(view.sectionNames(), c.sections) << toString(c.profile);
        EXPECT_EQ(view.profileSelector()->selection().toInt(), static_cast<int>(c.profile));
        save(view, QStringLiteral("freqcheck-%1.png").arg(QString::fromUtf8(toString(c.profile).data())));
    }
    // An unknown stored profile is the lens-control one.
    model.editSettings([](auto& s) { s.analyzer.profileRaw = "sideways"; });
    processEvents();
    EXPECT_EQ(view.sectionNames(), (QStringList{"scanControls", "manufacturerCards", "spectrum", "interferenceAndWiFi"}));
    EXPECT_EQ(view.profileSelector()->selection().toInt(), 0);

    // The tab bar writes the profile.
    view.profileSelector()->buttons()[2]->click();
    EXPECT_EQ(model.profile(), FreqProfile::video5);

    // Grabs the page at 800 by 621 to show how the lens-control layout fits a small window.
    view.resize(800, 621);
    view.setMinimumSize(800, 621);
    model.setProfile(FreqProfile::lens24);
    processEvents();
    EXPECT_TRUE(view.grab().save(QDir(REELKIT_TEST_OUTPUT_DIR).filePath("freqcheck-minimum.png")));
}

// The banner depends on both the profile and the receiver. The board is changed after the model
// has settled, so the new reach has to be picked up by the steps that follow, which end in a scan
// with mock data. The 5 GHz profile then has no banner with the same receiver.
TEST_F(FreqCheckPageTest, CoverageBanners) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::video6);
    ASSERT_TRUE(FreqCheckView::coverageBannerText(model));
    EXPECT_TRUE(FreqCheckView::coverageBannerText(model)->startsWith("PARTIAL COVERAGE"));
    driver.boardID = 5;  // a HackRF Pro reaches 7100 MHz, above spec from 6000
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    model.scanNow();
    settle();
    ASSERT_EQ(model.capabilities(), SDRCapabilities::hackRFPro());
    EXPECT_EQ(*FreqCheckView::coverageBannerText(model),
              "Full Bolt 6 U-NII-5 span measurable with this receiver. 6000\u20137100 MHz is tunable but above the "
              "receiver's rated range \u2014 treat levels there as indicative.");
    FreqCheckView view(model);
    save(view, QStringLiteral("freqcheck-video_6-pro.png"));
    model.setProfile(FreqProfile::video5);
    EXPECT_FALSE(FreqCheckView::coverageBannerText(model));
}

TEST_F(FreqCheckPageTest, StatusPillAndSweepTexts) {
    using State = DSStatePill::State;
    // The pill is worked out from the wording of the status line, so a change to those messages
    // can change the pill. Text that names the Pro counts as connected even with "error" in it,
    // and a line that reports neither a receiver, an error nor a missing library ends as "no
    // device".
    const std::pair<const char*, std::pair<const char*, State>> pills[] = {
        {"HackRF Pro detected (serial x) \u2014 extended range to 7.1 GHz.", {"HackRF Pro \u2014 connected", State::ok}},
        {"HackRF Pro error", {"HackRF Pro \u2014 connected", State::ok}},
        {"HackRF/H4M+ detected (serial x).", {"HackRF \u2014 connected", State::ok}},
        {"HackRF error: x \u2014 check the H4M+ is in HackRF/USB mode.", {"HackRF \u2014 error", State::err}},
        {"HackRF: libhackrf not initialized.", {"HackRF \u2014 not initialized", State::err}},
        {"HackRF: not yet probed.", {"HackRF \u2014 no device", State::warn}},
        {"HackRF: checking for a connected device\u2026", {"HackRF \u2014 no device", State::warn}},
        {"HackRF: detection is taking unusually long \u2014 check or unplug the USB device.",
         {"HackRF \u2014 no device", State::warn}},
    };
    for (const auto& [status, expected] : pills) {
        const auto pill = FreqScanControls::pillFor(QString::fromUtf8(status));
        EXPECT_EQ(pill.text, QString::fromUtf8(expected.first)) << status;
        EXPECT_EQ(pill.state, expected.second) << status;
    }

    auto& model = make();
    settle();
    // The default lens-control profile has no sweep text at all, hence the empty optional.
    EXPECT_FALSE(FreqScanControls::sweepInfoText(model));
    model.setProfile(FreqProfile::camera900);
    EXPECT_EQ(*FreqScanControls::sweepInfoText(model),
              "Stitched sweep: 2 overlapping tuning segments (\u224816 MHz usable each) \u2014 sequential, not "
              "simultaneous. Levels are relative (uncalibrated), not absolute dBm.");
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    model.scanNow();
    settle();
    // The revisit time appears only once a scan has run. Before the scan the same profile gave the
    // text without it.
    EXPECT_TRUE(FreqScanControls::sweepInfoText(model)->contains("Full-span revisit \u2248 0.3 s."));
    model.setProfile(FreqProfile::video6);
    EXPECT_TRUE(FreqScanControls::sweepInfoText(model)->contains("Range truncated at the receiver's 6000 MHz limit."));
    model.setProfile(FreqProfile::custom);
    // 2400 to 2410 MHz is 10 MHz wide and fits into one segment of about 16 MHz, so the stitching
    // sentence is left out and only the note on levels remains.
    model.editSettings([](auto& s) { s.analyzer.customStartMHz = 2400; s.analyzer.customStopMHz = 2410; });
    EXPECT_EQ(*FreqScanControls::sweepInfoText(model), "Levels are relative (uncalibrated), not absolute dBm.");
}

// Changes to the model show up in these controls at once, without processEvents(), unlike the
// sections of the whole page.
TEST_F(FreqCheckPageTest, ScanControls) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::video5);
    FreqScanControls controls(model);
    auto* width = controls.widthMenu();
    EXPECT_EQ(width->choiceMenu()->actions().size(), 2);
    EXPECT_EQ(width->label(), "20 MHz");
    EXPECT_EQ(width->checkedTitles(), QStringList{"20 MHz"});
    model.setProfile(FreqProfile::custom);
    // The choices depend on the profile: two widths for 5 GHz and four for a custom sweep.
    EXPECT_EQ(width->choiceMenu()->actions().size(), 4);
    model.setCandidateWidthMHz(3);  // as a preset may leave it
    // A width outside the choices is still shown as the label, but no entry is ticked. The stored
    // value is not forced to the nearest choice.
    EXPECT_EQ(width->label(), "3 MHz");
    EXPECT_TRUE(width->checkedTitles().isEmpty());
    width->choiceMenu()->actions()[3]->trigger();
    EXPECT_EQ(model.candidateWidthMHz(), 8);

    model.editSettings([](auto& s) { s.analyzer.occupancyThresholdDB = 6.5; });
    // The stepper works in whole numbers: 6.5 shows as 6, and one step up stores 7, not 7.5.
    EXPECT_EQ(controls.occupancyStepper()->shownText(), "6 dB");
    controls.occupancyStepper()->upButton()->click();
    EXPECT_EQ(model.settings().analyzer.occupancyThresholdDB, 7);

    EXPECT_FALSE(controls.intervalStepper()->isEnabled());
    // The controls have not been shown, so isVisible() would be false for every child. isHidden()
    // tells whether the child itself was hidden.
    EXPECT_TRUE(controls.scenarioMenu()->isHidden());
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    EXPECT_FALSE(controls.scenarioMenu()->isHidden());
    EXPECT_EQ(controls.scenarioMenu()->choiceMenu()->actions().size(), 10);
    model.setProfile(FreqProfile::lens24);
    // Mock data is still on here. The scenario menu also depends on the profile and goes away for
    // lens control.
    EXPECT_TRUE(controls.scenarioMenu()->isHidden());

    // The running scan's button stops it.
    EXPECT_TRUE(controls.clearScanButton()->isHidden());
    model.setProfile(FreqProfile::camera900);
    model.editSettings([](auto& s) { s.scan.useMock = false; });
    // Holding the worker back keeps the scan in progress, so the button can be seen as Stop and
    // clicked a second time. The job runs only after that click, finds the scan cancelled and
    // reports it.
    deferWorkers = true;
    controls.scanButton()->click();
    EXPECT_EQ(controls.scanButton()->text(), "Stop");
    EXPECT_TRUE(controls.scanButton()->isEnabled());
    controls.scanButton()->click();
    runDeferred();
    settle();
    EXPECT_EQ(model.lastScanNote(), "HackRF scan cancelled.");
    EXPECT_EQ(controls.scanButton()->text(), "Scan Now");

    // Later jobs run inline again, because the fixture checks this flag at the start of each job.
    deferWorkers = false;
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    controls.scanButton()->click();
    settle();
    EXPECT_FALSE(controls.clearScanButton()->isHidden());
    controls.clearScanButton()->click();
    settle();
    EXPECT_FALSE(model.scanResult());
    // Clearing removes the scan result but keeps the waterfall's history. Its single row also
    // shows that the cancelled scan added none.
    EXPECT_EQ(model.waterfall().rows.size(), 1u);
    EXPECT_TRUE(controls.clearScanButton()->isHidden());
}

// With neither a receiver nor a Wi-Fi tool there is nothing to measure with, and the page must not
// claim that the band is free. The same must hold after a scan that failed and after clearing.
// Channel conflicts are worked out without a scan, so that message may still appear.
TEST_F(FreqCheckPageTest, NoReceiverAndNoScanIsNeverAllClear) {
    driver.deviceCount = 0;
    // SetUp() installed the tool, and both removals come before make() so the model does not start
    // out with either source.
    wifi.installed.clear();
    auto& model = make();
    settle();
    model.editSettings([](auto& s) {
        s.scan.useMock = false;
        s.proximityThreshold = 1;
    });
    model.clearAll();
    model.addUnit(Manufacturer::preston);
    model.setChannel(Manufacturer::preston, 0, "6/36");
    model.addUnit(Manufacturer::arri);
    model.setChannel(Manufacturer::arri, 0, "3");
    FreqCheckView view(model);
    processEvents();
    // These pointers belong to the lens-control sections and are good only until the profile
    // changes, since that rebuilds the page's body.
    auto* pill = view.findChild<DSStatePill*>(QStringLiteral("interferencePill"));
    ASSERT_TRUE(pill);
    auto* spectrum = view.findChild<FreqSpectrumSection*>();
    ASSERT_TRUE(spectrum);
    auto* controls = view.findChild<FreqScanControls*>();
    ASSERT_TRUE(controls);
    // Collects the labels afresh on each call. isVisibleTo() answers relative to the view, so it
    // also works before the view is shown.
    const auto texts = [&view] {
        QStringList out;
        for (auto* label : view.findChildren<QLabel*>())
            if (label->isVisibleTo(&view)) out << label->text();
        return out;
    };

    save(view, QStringLiteral("freqcheck-not-scanned.png"));
    EXPECT_EQ(pill->text(), "Not scanned");
    EXPECT_EQ(pill->state(), DSStatePill::State::idle);
    EXPECT_FALSE(texts().contains("All clear"));
    EXPECT_FALSE(texts().contains("No interference detected between 2 active channel(s)."));
    EXPECT_TRUE(texts().contains("No channel conflicts between 2 active channel(s)."));

    // Scan Now falls back to a Wi-Fi scan, which cannot run: no trace, no
    // noise floor, still not scanned.
    controls->scanButton()->click();
    settle();
    processEvents();
    // A failed Wi-Fi scan still leaves a result object, so having a result is not proof that
    // something was measured. The pill and the canvas have to look further than that.
    ASSERT_TRUE(model.scanResult());
    save(view, QStringLiteral("freqcheck-wifi-failed.png"));
    EXPECT_EQ(pill->text(), "Not scanned");
    EXPECT_FALSE(spectrum->channelCanvas()->content().scan);
    for (const QString& text : texts()) EXPECT_FALSE(text.startsWith("Noise floor")) << text.toStdString();

    controls->clearScanButton()->click();
    processEvents();
    EXPECT_EQ(pill->text(), "Not scanned");

    // On 5 GHz a sweep needs the receiver: the page says so where the button is.
    model.setProfile(FreqProfile::video5);
    processEvents();
    controls = view.findChild<FreqScanControls*>(); // the body is rebuilt for the profile
    ASSERT_TRUE(controls);
    EXPECT_FALSE(controls->scanNote()->isVisibleTo(controls));
    controls->scanButton()->click();
    settle();
    processEvents();
    // There is no Wi-Fi fallback on this profile, so no result is stored and the note next to the
    // button is the only sign of why.
    EXPECT_FALSE(model.scanResult());
    EXPECT_TRUE(controls->scanNote()->isVisibleTo(controls));
    EXPECT_TRUE(controls->scanNote()->text().startsWith("No HackRF detected. Live 5 GHz"))
        << controls->scanNote()->text().toStdString();
    save(view, QStringLiteral("freqcheck-video_5-no-receiver.png"));
    // With mock data the sweep needs no receiver, and the successful scan takes the note away
    // again.
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    controls->scanButton()->click();
    settle();
    processEvents();
    EXPECT_FALSE(controls->scanNote()->isVisibleTo(controls));
}

// The cards follow the model directly: each change is visible in the rows straight after the call.
// Only choosing a channel from the menu takes effect later.
TEST_F(FreqCheckPageTest, UnitCards) {
    auto& model = make();
    settle();
    model.clearAll();
    FreqUnitCard arri(model, Manufacturer::arri);
    EXPECT_TRUE(arri.rows().empty());
    arri.addButton()->click();
    ASSERT_EQ(arri.rows().size(), 1u);
    // The last unit of a maker cannot be removed. Adding a second one further down enables the
    // button.
    EXPECT_FALSE(arri.rows()[0]->removeButton()->isEnabled());
    EXPECT_EQ(arri.rows()[0]->channelMenu()->label(), "Off / Not in use");
    EXPECT_EQ(arri.rows()[0]->frequencyLabel()->text(), "\u2014");
    EXPECT_EQ(arri.rows()[0]->channelMenu()->checkedTitles(), QStringList{"Off / Not in use"});

    model.setChannel(Manufacturer::arri, 0, "1");
    model.addUnit(Manufacturer::preston);
    model.setChannel(Manufacturer::preston, 0, "6/36");
    FreqUnitCard preston(model, Manufacturer::preston);
    // WindowText is the palette role a QLabel draws its text in, so this is the colour a user
    // sees.
    const auto colourOf = [](QLabel* label) { return label->palette().color(QPalette::WindowText); };
    EXPECT_EQ(arri.rows()[0]->frequencyLabel()->text(), "2415 MHz");
    // Each side of a conflict is marked on its own card, although the conflict is between two
    // makers. With the threshold at 0 it is gone and the maker's own colour returns.
    EXPECT_EQ(colourOf(arri.rows()[0]->frequencyLabel()), DS::Color::err());
    EXPECT_EQ(colourOf(preston.rows()[0]->frequencyLabel()), DS::Color::err());
    model.editSettings([](auto& s) { s.proximityThreshold = 0; });
    EXPECT_EQ(colourOf(arri.rows()[0]->frequencyLabel()), FreqManufacturerStyle::of(Manufacturer::arri).color);
    EXPECT_EQ(arri.rows()[0]->channelMenu()->checkedTitles(), QStringList{"Ch 1 \u2014 2415 MHz"});

    model.setChannel(Manufacturer::arri, 0, "99");
    // A channel missing from the table is kept and labelled by its id. No entry is ticked and the
    // frequency is a dash, so old settings are not silently turned off.
    EXPECT_EQ(arri.rows()[0]->channelMenu()->label(), "Ch 99");
    EXPECT_TRUE(arri.rows()[0]->channelMenu()->checkedTitles().isEmpty());
    EXPECT_EQ(arri.rows()[0]->frequencyLabel()->text(), "\u2014");

    model.addUnit(Manufacturer::arri);
    ASSERT_EQ(arri.rows().size(), 2u);
    EXPECT_TRUE(arri.rows()[0]->removeButton()->isEnabled());
    // No dot yet: the channel is unknown and no scan has run. Both change before the next check.
    EXPECT_FALSE(arri.rows()[0]->loadDot());
    model.setChannel(Manufacturer::arri, 0, "1");
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    model.scanNow();
    settle();
    ASSERT_TRUE(arri.rows()[0]->loadDot());
    EXPECT_TRUE(arri.rows()[0]->loadDot()->toolTip().contains(": "));

    // Choosing a menu item is applied once the menu has closed.
    arri.rows()[1]->channelMenu()->choiceMenu()->actions()[2]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.channel(Manufacturer::arri, 1), FreqCheckData::channelTable(Manufacturer::arri)[1].id);
}

} // namespace
} // namespace reelkit
