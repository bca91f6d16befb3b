#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include "FreqCheckFixture.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSStyle.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "rf/views/FreqCandidateSection.h"
#include "rf/views/FreqCandidateTable.h"
#include "rf/views/FreqControls.h"
#include "rf/views/FreqCustomSweepSection.h"

namespace reelkit {
namespace {

using Candidate = FreqCandidateAnalyzer::Candidate;
using CandidateStatus = FreqCandidateAnalyzer::Status;

Candidate candidateOf(double start, double end, CandidateStatus status, std::int64_t rank = 1) {
    Candidate c;
    c.startMHz = start;
    c.endMHz = end;
    c.averageDB = -88.4;
    c.peakDB = -70.6;
    c.occupancy = 0.37;
    c.ageSeconds = 12.4;
    c.status = status;
    c.rank = rank;
    return c;
}

class FreqCandidateSectionTest : public test::FreqCheckFixture {
protected:
    void SetUp() override {
        test::FreqCheckFixture::SetUp();
        DS::applyTheme(*qApp);
    }
    void mockSweep(FreqCheckViewModel& model) {
        model.editSettings([](auto& s) { s.scan.useMock = true; });
        model.scanNow();
        settle();
    }
    static void typeInto(FreqNumberField* field, const char* text) {
        field->input()->setText(QString::fromUtf8(text));
        QTest::keyClick(field->input(), Qt::Key_Return);
    }
};

TEST(FreqCandidateTableTest, CellTexts) {
    auto unmeasured = candidateOf(2404, 2410, CandidateStatus::unmeasured, 7);
    unmeasured.averageDB = std::nan("");
    unmeasured.ageSeconds = 0.4;
    auto old = candidateOf(5170, 5190, CandidateStatus::stale, 2);
    old.peakDB = std::nan("");
    old.ageSeconds = 75;
    struct Case {
        Candidate candidate;
        std::array<const char*, 8> cells;
    };
    const Case cases[] = {
        {candidateOf(902, 905, CandidateStatus::clear),
         {"902.0\u2013905.0", "3 MHz", "-88", "-71", "37%", "12s", "Clear", "#1"}},
        {unmeasured,
         {"2404\u20132410", "6 MHz", "\u2014", "-71", "\u2014", "now", "Unmeasured", "#7"}},
        {old, {"5170\u20135190", "20 MHz", "-88", "\u2014", "37%", "1m", "Stale", "#2"}},
    };
    for (const Case& c : cases) {
        const auto cells = FreqCandidateTable::cellTexts(c.candidate);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(cells[i], QString::fromUtf8(c.cells[i])) << c.cells[0] << " " << i;
    }
    const std::pair<CandidateStatus, QColor> colours[] = {
        {CandidateStatus::clear, DS::Color::ok()},
        {CandidateStatus::caution, DS::Color::accent()},
        {CandidateStatus::busy, DS::Color::err()},
        {CandidateStatus::stale, DS::Color::text3()},
        {CandidateStatus::partial, DS::Color::pink()},
        {CandidateStatus::unmeasured, DS::Color::text4()},
    };
    for (const auto& [status, colour] : colours)
        EXPECT_EQ(FreqCandidateTable::statusColor(status), colour);
    EXPECT_EQ(FreqCandidateTable::statusWord(CandidateStatus::caution), "Caution");
}

TEST(FreqCandidateTableTest, LimitAndSelection) {
    std::vector<Candidate> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(candidateOf(900 + 2 * i, 902 + 2 * i, CandidateStatus::clear, i + 1));
    FreqCandidateTable table;
    table.setCandidates({}, std::nullopt, 10);
    EXPECT_TRUE(table.rows().empty());
    table.setCandidates(ten, std::nullopt, 3);
    ASSERT_EQ(table.rows().size(), 3u);
    EXPECT_EQ(table.rows()[2]->candidateID(), "904.000-906.000");
    table.setCandidates(ten, std::nullopt, 50);
    EXPECT_EQ(table.rows().size(), 10u);

    std::vector<std::optional<std::string>> edits;
    QObject::connect(&table, &FreqCandidateTable::selectionEdited,
                     [&](const std::optional<std::string>& id) { edits.push_back(id); });
    table.setCandidates(ten, std::string("1.000-2.000"), 10); // matches no row
    for (auto* row : table.rows())
        EXPECT_FALSE(row->isSelected());
    table.rows()[1]->click();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], std::optional<std::string>("902.000-904.000"));
    table.setCandidates(ten, std::string("902.000-904.000"), 10);
    EXPECT_TRUE(table.rows()[1]->isSelected());
    table.rows()[1]->click();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1], std::nullopt);
}

TEST(FreqCandidateSectionPillTest, LooksAtTheBestCandidateOnly) {
    using State = DSStatePill::State;
    struct Case {
        std::vector<Candidate> candidates;
        const char* text;
        State state;
    };
    const Case cases[] = {
        {{}, "No data", State::idle},
        {{candidateOf(903, 905, CandidateStatus::caution),
          candidateOf(905, 907, CandidateStatus::clear)},
         "No fully clear region",
         State::warn},
        {{candidateOf(903, 905, CandidateStatus::clear)}, "Best: 903.0\u2013905.0", State::ok},
        {{candidateOf(5170, 5190, CandidateStatus::clear)}, "Best: 5170\u20135190", State::ok},
    };
    for (const Case& c : cases) {
        const auto pill = FreqCandidateSection::pillFor(c.candidates);
        EXPECT_EQ(pill.text, QString::fromUtf8(c.text));
        EXPECT_EQ(pill.state, c.state);
    }
}

TEST_F(FreqCandidateSectionTest, HintTableAndFootnotes) {
    auto& model = make();
    settle();
    struct Case {
        FreqProfile profile;
        const char* footnoteStart; ///< none: no footnote
        bool markerEditor;
        std::size_t overlayChecks;
    };
    const Case cases[] = {
        {FreqProfile::camera900, "Detected energy is anonymous", true, 3},
        {FreqProfile::video5, "A quiet region is not automatically legal", false, 1},
        {FreqProfile::video6, "Candidates extending past 6.000 GHz are Unmeasured", false, 1},
        {FreqProfile::custom, nullptr, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.profile));
        model.setProfile(c.profile);
        FreqCandidateSection section(model);
        section.show(); // rows then join a visible table, as on the page
        EXPECT_FALSE(section.hint()->isHidden());
        EXPECT_TRUE(section.tableArea()->isHidden());
        EXPECT_TRUE(section.footnoteNote()->isHidden());
        // With no rows every window is unmeasured: no data yet, not a warning.
        ASSERT_FALSE(model.candidates().empty());
        EXPECT_EQ(section.headerPill()->text(), "No data");
        EXPECT_EQ(section.headerPill()->state(), DSStatePill::State::idle);
        EXPECT_EQ(section.markerEditor() != nullptr, c.markerEditor);
        EXPECT_EQ(section.overlayChecks().size(), c.overlayChecks);
        mockSweep(model);
        EXPECT_TRUE(section.hint()->isHidden());
        EXPECT_FALSE(section.tableArea()->isHidden());
        EXPECT_EQ(section.table()->rows().size(),
                  std::min<std::size_t>(10, model.candidates().size()));
        // The area shows every row: it is as tall as the heading and the rows.
        const int rowsHeight = static_cast<int>(section.table()->rows().size()) *
                               (section.table()->rows()[0]->sizeHint().height() + 2);
        EXPECT_GE(section.tableArea()->height(), rowsHeight + 12);
        EXPECT_GE(section.table()->height(), rowsHeight + 12);

        EXPECT_EQ(section.headerPill()->text(),
                  FreqCandidateSection::pillFor(model.candidates()).text);
        EXPECT_EQ(section.footnoteNote()->isHidden(), c.footnoteStart == nullptr);
        if (c.footnoteStart) {
            EXPECT_TRUE(
                section.footnoteNote()->text().startsWith(QString::fromUtf8(c.footnoteStart)));
        }
        // A click on a row selects it in the view model, a second click clears it.
        ASSERT_FALSE(section.table()->rows().empty());
        section.table()->rows()[0]->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(model.selectedCandidateID(), model.candidates()[0].id());
        EXPECT_TRUE(section.table()->rows()[0]->isSelected());
        section.table()->rows()[0]->click();
        EXPECT_FALSE(model.selectedCandidateID());
        model.clearWaterfall();
        EXPECT_FALSE(section.hint()->isHidden());
        EXPECT_EQ(section.headerPill()->text(), "No data");
    }
}

TEST_F(FreqCandidateSectionTest, MarkerEditor) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::camera900);
    FreqCandidateSection section(model);
    EXPECT_FALSE(section.addMarkerButton()->isHidden());
    section.addMarkerButton()->click();
    EXPECT_EQ(model.settings().analyzer.marker900, (FreqUserMarker{915, 2}));
    EXPECT_TRUE(section.addMarkerButton()->isHidden());
    EXPECT_EQ(section.markerCenterField()->input()->text(), "915");

    struct Case {
        const char* width;
        double stored;
        const char* shown;
    };
    for (const Case& c : {Case{"0", 0.1, "0.1"}, Case{"-3", 0.1, "0.1"}, Case{"4,5", 4.5, "4.5"}}) {
        typeInto(section.markerWidthField(), c.width);
        EXPECT_EQ(model.settings().analyzer.marker900->widthMHz, c.stored) << c.width;
        EXPECT_EQ(section.markerWidthField()->input()->text(), c.shown) << c.width;
    }
    typeInto(section.markerCenterField(), "-20"); // the centre is stored as typed
    EXPECT_EQ(model.settings().analyzer.marker900, (FreqUserMarker{-20, 4.5}));

    model.editSettings([](auto& s) { s.analyzer.customMarker = FreqUserMarker{1, 1}; });
    section.removeMarkerButton()->click();
    EXPECT_FALSE(model.settings().analyzer.marker900);
    EXPECT_EQ(model.settings().analyzer.customMarker, (FreqUserMarker{1, 1}));
    EXPECT_FALSE(section.addMarkerButton()->isHidden());

    // On the custom profile the marker sits mid-range with the candidate width.
    model.setProfile(FreqProfile::custom);
    model.editSettings([](auto& s) {
        s.analyzer.customStartMHz = 400;
        s.analyzer.customStopMHz = 500;
        s.analyzer.customMarker.reset();
    });
    model.setCandidateWidthMHz(8);
    FreqCandidateSection custom(model);
    custom.addMarkerButton()->click();
    EXPECT_EQ(model.settings().analyzer.customMarker, (FreqUserMarker{450, 8}));
}

TEST_F(FreqCandidateSectionTest, OverlayTogglesAndTheRegionBounds) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::video5);
    {
        FreqCandidateSection section(model);
        ASSERT_EQ(section.overlayChecks().size(), 1u);
        EXPECT_EQ(section.overlayChecks()[0]->text(), "Teradek Bolt 4K (5 GHz)");
        EXPECT_FALSE(section.overlayChecks()[0]->isOn());
        section.overlayChecks()[0]->click();
        EXPECT_TRUE(model.isOverlayVisible("bolt4k"));
    }
    model.setProfile(FreqProfile::video6);
    {
        FreqCandidateSection section(model);
        ASSERT_EQ(section.overlayChecks().size(), 1u);
        EXPECT_TRUE(section.overlayChecks()[0]->isOn());
    }
    model.setProfile(FreqProfile::camera900);
    FreqCandidateSection section(model);
    ASSERT_TRUE(section.regionRow());
    EXPECT_TRUE(section.regionRow()->isHidden());
    ASSERT_EQ(section.overlayChecks()[2]->text(), "BitBox Global (868, region-dependent)");
    section.overlayChecks()[2]->click();
    EXPECT_FALSE(section.regionRow()->isHidden());
    EXPECT_EQ(section.regionStartField()->input()->text(), "863");
    EXPECT_EQ(section.regionStopField()->input()->text(), "870");
    typeInto(section.regionStartField(), "875"); // above the stop: stored as typed
    EXPECT_EQ(model.settings().analyzer.region868StartMHz, 875);
    section.overlayChecks()[2]->click();
    EXPECT_TRUE(section.regionRow()->isHidden());
    EXPECT_EQ(model.settings().analyzer.region868StartMHz, 875);
}

TEST_F(FreqCandidateSectionTest, CustomLabelIsAnInputBoxWithAFainterPlaceholder) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::custom);
    FreqCustomSweepSection section(model);
    auto* label = section.labelField();
    QColor placeholder = DS::Color::text1();
    placeholder.setAlpha((placeholder.alpha() + 1) / 2);
    EXPECT_EQ(label->palette().color(QPalette::Text), DS::Color::text1());
    EXPECT_EQ(label->palette().color(QPalette::PlaceholderText), placeholder);
    label->clear();
    // In the padding, inside the border.
    EXPECT_EQ(label->grab().toImage().pixelColor(5, 14).rgb(), DS::Color::input().rgb());
}

TEST_F(FreqCandidateSectionTest, CustomSweepPresets) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::custom);
    FreqCustomSweepSection section(model);
    EXPECT_TRUE(section.errorRow()->isHidden());
    EXPECT_TRUE(section.presetRows().empty());

    struct Case {
        const char* start;
        const char* stop;
        const char* error; ///< none: the range is fine
    };
    const Case cases[] = {
        {"2400", "2400", "Stop must be above start."},
        {"2400", "2401", nullptr},
        {"2400", "2400.5", "Span must be at least 1 MHz."},
        {"0.5", "100", "HackRF / PortaPack H4M+ receives 1\u20136000 MHz only."},
        {"470", "698.5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "-" + c.stop);
        typeInto(section.startField(), c.start);
        typeInto(section.stopField(), c.stop);
        EXPECT_EQ(section.errorRow()->isHidden(), c.error == nullptr);
        EXPECT_EQ(section.saveButton()->isEnabled(), c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(section.errorText()->text(), QString::fromUtf8(c.error));
        }
    }

    model.setCandidateWidthMHz(8);
    QTest::keyClicks(section.labelField(), " UHF");
    EXPECT_EQ(model.settings().analyzer.customLabel, "Custom sweep UHF");
    section.saveButton()->click();
    model.editSettings([](auto& s) {
        s.analyzer.customLabel.clear();
        s.analyzer.customStartMHz = 1000;
        s.analyzer.customStopMHz = 1200;
    });
    model.setCandidateWidthMHz(2.5);
    section.saveButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(section.presetRows().size(), 2u);
    const auto& presets = model.settings().analyzer.customPresets;
    EXPECT_EQ(presets[1].label, "Custom sweep");
    EXPECT_EQ(FreqCustomSweepSection::presetSummary(presets[0]),
              "470.0\u2013698.5 MHz \u00b7 8 MHz candidates");
    EXPECT_EQ(FreqCustomSweepSection::presetSummary(presets[1]),
              "1000\u20131200 MHz \u00b7 2 MHz candidates");
    EXPECT_EQ(section.presetRows()[0]->findChild<QLabel*>("presetLabel")->text(),
              "Custom sweep UHF");

    // Load copies the range back, and the error line follows it.
    typeInto(section.stopField(), "900");
    EXPECT_FALSE(section.errorRow()->isHidden());
    section.presetRows()[0]->findChild<DSButton*>("presetLoad")->click();
    EXPECT_EQ(model.settings().analyzer.customStartMHz, 470);
    EXPECT_EQ(section.stopField()->input()->text(), "698.5");
    EXPECT_EQ(section.labelField()->text(), "Custom sweep UHF");
    EXPECT_TRUE(section.errorRow()->isHidden());

    section.presetRows()[0]->findChild<DSButton*>("presetDelete")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(section.presetRows().size(), 1u);
    EXPECT_EQ(section.presetRows()[0]->findChild<QLabel*>("presetSummary")->text(),
              "1000\u20131200 MHz \u00b7 2 MHz candidates");
}

} // namespace
} // namespace reelkit
