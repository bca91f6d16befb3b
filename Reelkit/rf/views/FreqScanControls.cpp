#include "rf/views/FreqScanControls.h"

#include <cmath>
#include <limits>

#include <QBoxLayout>
#include <QLabel>

#include <fmt/format.h>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSIcon.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/FlowLayout.h"
#include "design/WrappingHStack.h"
#include "rf/FreqCheckViewModel.h"
#include "rf/views/FreqControls.h"
#include "rf/views/FreqFormat.h"

namespace reelkit {

namespace detail {

std::vector<double> widthChoices(FreqProfile profile) {
    if (profile == FreqProfile::video5 || profile == FreqProfile::video6) return {20, 40};
    return {1, 2, 4, 8};
}

} // namespace detail

FreqScanControls::Pill FreqScanControls::pillFor(const QString& statusText) {
    using State = DSStatePill::State;
    if (statusText.contains(QStringLiteral("HackRF Pro"))) return {QStringLiteral("HackRF Pro \u2014 connected"), State::ok};
    if (statusText.contains(QStringLiteral("detected"))) return {QStringLiteral("HackRF \u2014 connected"), State::ok};
    if (statusText.contains(QStringLiteral("error"))) return {QStringLiteral("HackRF \u2014 error"), State::err};
    if (statusText.contains(QStringLiteral("not initialized"))) {
        return {QStringLiteral("HackRF \u2014 not initialized"), State::err};
    }
    return {QStringLiteral("HackRF \u2014 no device"), State::warn};
}

std::optional<QString> FreqScanControls::sweepInfoText(const FreqCheckViewModel& model) {
    if (model.profile() == FreqProfile::lens24) return std::nullopt;
    const auto plan = model.sweepPlan();
    const auto& caps = model.capabilities();
    std::vector<std::string> pieces;
    if (plan.segments.size() >= 2) {
        pieces.push_back(fmt::format("Stitched sweep: {} overlapping tuning segments (\u2248{} MHz usable each) \u2014 "
                                     "sequential, not simultaneous.",
                                     plan.segments.size(), FreqFormat::wholeOf(caps.usableSegmentWidthMHz)));
    }
    if (model.scanResult() && model.scanResult()->coverage && model.scanResult()->coverage->sweepDurationSec > 0) {
        pieces.push_back(fmt::format("Full-span revisit \u2248 {:.1f} s.", model.scanResult()->coverage->sweepDurationSec));
    }
    if (plan.truncatedByHardware) {
        pieces.push_back("Range truncated at the receiver's " + FreqFormat::mhz(caps.maxFrequencyMHz) + " MHz limit.");
    }
    pieces.emplace_back("Levels are relative (uncalibrated), not absolute dBm.");
    std::string text;
    for (const auto& piece : pieces) text += (text.empty() ? "" : " ") + piece;
    return QString::fromStdString(text);
}

QWidget* FreqScanControls::labelled(const QString& label, QWidget* control) { return freqLabelled(label, control); }

FreqScanControls::FreqScanControls(FreqCheckViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Each line wraps in a narrow page; what sits at its trailing end goes
    // under the rest once the line no longer holds both.
    auto* actionsLine = new DSSideBySide(12);
    auto* actions = new WrappingHStack(12);
    actions->flowLayout()->setCentredRows(true);
    m_scan = new DSButton(QStringLiteral("Scan Now"), DSButton::Variant::primary,
                          DSButton::Options{QStringLiteral("antenna.radiowaves.left.and.right"), false});
    m_scan->setObjectName(QStringLiteral("scanNow"));
    connect(m_scan, &DSButton::clicked, this, [this] {
        if (m_model.isScanning()) {
            m_model.stopScan();
        } else {
            m_model.scanNow();
        }
    });
    actions->addWidget(m_scan);
    m_progress = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text2());
    m_progress->setObjectName(QStringLiteral("scanProgress"));
    actions->addWidget(m_progress);
    m_mock = new DSCheck(QStringLiteral("Use mock data"));
    m_mock->setObjectName(QStringLiteral("useMock"));
    connect(m_mock, &DSCheck::edited, this,
            [this](bool on) { m_model.editSettings([on](FreqCheckSettings& s) { s.scan.useMock = on; }); });
    actions->addWidget(m_mock);
    m_auto = new DSCheck(QStringLiteral("Auto-scan"));
    m_auto->setObjectName(QStringLiteral("autoScan"));
    connect(m_auto, &DSCheck::edited, this,
            [this](bool on) { m_model.editSettings([on](FreqCheckSettings& s) { s.scan.autoScan = on; }); });
    actions->addWidget(m_auto);
    actions->addWidget(DS::makeLabel(QStringLiteral("every"), DS::Font::xsmall(), DS::Color::text2()));
    m_interval = new FreqStepper(2, 120, QStringLiteral("s"));
    m_interval->setObjectName(QStringLiteral("interval"));
    m_interval->setValueName(QStringLiteral("Auto-scan interval"));
    connect(m_interval, &FreqStepper::edited, this, [this](std::int64_t v) {
        m_model.editSettings([v](FreqCheckSettings& s) { s.scan.autoScanIntervalSec = v; });
    });
    actions->addWidget(m_interval);
    m_pill = new DSStatePill({}, DSStatePill::State::warn);
    m_pill->setObjectName(QStringLiteral("hackrfPill"));
    actionsLine->addWidget(actions, 1);
    actionsLine->addWidget(m_pill);
    column->addWidget(actionsLine);
    // A sweep without a receiver ends at once with nothing to draw: the
    // reason stands here, where the button was pressed.
    m_scanNoteRow = new QWidget;
    auto* noteRow = new QHBoxLayout(m_scanNoteRow);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    auto* noteIcon = new QLabel;
    noteIcon->setPixmap(DS::iconPixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, DS::Color::accent(),
                                       devicePixelRatioF()));
    noteRow->addWidget(noteIcon, 0, Qt::AlignTop);
    m_scanNote = DS::makeLabel({}, DS::Font::system(12), DS::Color::text1());
    m_scanNote->setObjectName(QStringLiteral("scanNote"));
    m_scanNote->setWordWrap(true);
    noteRow->addWidget(m_scanNote, 1);
    column->addWidget(m_scanNoteRow);
    column->addWidget(new DSDivider);

    auto* parametersLine = new DSSideBySide(24);
    auto* parameters = new WrappingHStack(24);
    parameters->flowLayout()->setCentredRows(true);
    auto* parameterTools = new WrappingHStack(12);
    parameterTools->flowLayout()->setCentredRows(true);
    m_proximity = new FreqStepper(1, 20, QStringLiteral(" MHz"));
    connect(m_proximity, &FreqStepper::edited, this,
            [this](std::int64_t v) { m_model.editSettings([v](FreqCheckSettings& s) { s.proximityThreshold = v; }); });
    m_proximityGroup = labelled(QStringLiteral("Proximity"), m_proximity);
    parameters->addWidget(m_proximityGroup);

    m_width = new FreqMenuButton({DS::Font::mono(), DS::Color::text1(), {}, false, false});
    m_width->setObjectName(QStringLiteral("candidateWidth"));
    DS::setAccessibleName(m_width, QStringLiteral("Candidate width"));
    connect(m_width, &FreqMenuButton::chosen, this,
            [this](const QVariant& value) { m_model.setCandidateWidthMHz(value.toDouble()); });
    m_widthGroup = labelled(QStringLiteral("Candidate"), m_width);
    parameters->addWidget(m_widthGroup);
    m_occupancy = new FreqStepper(3, 30, QStringLiteral(" dB"));
    m_occupancy->setObjectName(QStringLiteral("occupancy"));
    connect(m_occupancy, &FreqStepper::edited, this, [this](std::int64_t v) {
        m_model.editSettings([v](FreqCheckSettings& s) { s.analyzer.occupancyThresholdDB = static_cast<double>(v); });
    });
    m_occupancyGroup = labelled(QStringLiteral("Occupancy"), m_occupancy);
    parameters->addWidget(m_occupancyGroup);

    const auto gain = [this, parameters](const QString& label, std::int64_t min, std::int64_t max,
                                         std::function<void(FreqCheckSettings&, std::int64_t)> store) {
        auto* stepper = new FreqStepper(min, max, {});
        connect(stepper, &FreqStepper::edited, this, [this, store](std::int64_t v) {
            m_model.editSettings([&](FreqCheckSettings& s) { store(s, v); });
        });
        parameters->addWidget(labelled(label, stepper));
        return stepper;
    };
    m_lna = gain(QStringLiteral("LNA"), 0, 40, [](auto& s, std::int64_t v) { s.scan.lnaGain = v; });
    m_vga = gain(QStringLiteral("VGA"), 0, 62, [](auto& s, std::int64_t v) { s.scan.vgaGain = v; });
    m_sweeps = gain(QStringLiteral("Sweeps"), 1, 20,
                    [](auto& s, std::int64_t v) { s.scan.sweepCount = v; });

    m_scenario = new FreqMenuButton({DS::Font::xsmall(), DS::Color::text2(), QStringLiteral("testtube.2"), false, false});
    m_scenario->setObjectName(QStringLiteral("mockScenario"));
    m_scenario->setToolTip(QStringLiteral("Deterministic mock scenario for this profile"));
    DS::setAccessibleName(m_scenario, QStringLiteral("Mock scenario"));
    std::vector<std::pair<QVariant, QString>> scenarios;
    for (FreqMockScenario scenario : allFreqMockScenarios()) {
        scenarios.emplace_back(static_cast<int>(scenario), QString::fromUtf8(label(scenario).data(),
                                                                             static_cast<qsizetype>(label(scenario).size())));
    }
    m_scenario->setChoices(scenarios);
    connect(m_scenario, &FreqMenuButton::chosen, this, [this](const QVariant& value) {
        m_model.setMockScenario(static_cast<FreqMockScenario>(value.toInt()));
    });
    parameterTools->addWidget(m_scenario);
    m_clearScan = new DSButton(QStringLiteral("Clear Scan"), DSButton::Variant::ghost, DSButton::Options{{}, true});
    m_clearScan->setObjectName(QStringLiteral("clearScan"));
    connect(m_clearScan, &DSButton::clicked, &m_model, &FreqCheckViewModel::clearScan);
    parameterTools->addWidget(m_clearScan);
    parametersLine->addWidget(parameters, 1);
    parametersLine->addWidget(parameterTools);
    column->addWidget(parametersLine);

    m_sweepNote = new DSMutedNote({});
    m_sweepNote->setObjectName(QStringLiteral("sweepInfo"));
    column->addWidget(m_sweepNote);

    connect(&m_model, &FreqCheckViewModel::changed, this, &FreqScanControls::refresh);
    refresh();
}

void FreqScanControls::refresh() {
    const auto& settings = m_model.settings();
    const FreqProfile profile = m_model.profile();
    const bool lens = profile == FreqProfile::lens24;

    // A running scan can be stopped; a stitched sweep names its segment.
    m_scan->setTitle(m_model.isScanning() ? QStringLiteral("Stop") : QStringLiteral("Scan Now"));
    const QString progress = QString::fromStdString(m_model.scanProgressText());
    m_progress->setText(!m_model.isScanning() ? QString()
                        : progress.isEmpty()  ? QStringLiteral("Scanning\u2026")
                                              : QStringLiteral("Scanning\u2026 ") + progress);
    m_progress->setVisible(m_model.isScanning());
    m_mock->setOn(settings.scan.useMock);
    m_auto->setOn(settings.scan.autoScan);
    m_interval->setValue(settings.scan.autoScanIntervalSec);
    m_interval->setEnabled(settings.scan.autoScan);
    const auto pill = pillFor(QString::fromStdString(m_model.hackrfStatusText()));
    m_pill->setText(pill.text);
    m_pill->setState(pill.state);
    m_pill->setToolTip(QString::fromStdString(m_model.hackrfStatusText()));

    m_proximityGroup->setVisible(lens);
    m_proximity->setValue(settings.proximityThreshold);
    m_widthGroup->setVisible(!lens);
    m_occupancyGroup->setVisible(!lens);
    std::vector<std::pair<QVariant, QString>> widths;
    for (double width : detail::widthChoices(profile)) {
        widths.emplace_back(width, QString::number(FreqFormat::wholeOf(width)) + QStringLiteral(" MHz"));
    }
    m_width->setChoices(widths);
    m_width->setCurrent(m_model.candidateWidthMHz());
    m_width->setLabel(QString::number(FreqFormat::wholeOf(m_model.candidateWidthMHz())) + QStringLiteral(" MHz"),
                      DS::Color::text1());
    m_occupancy->setValue(FreqFormat::wholeOf(settings.analyzer.occupancyThresholdDB));
    m_lna->setValue(settings.scan.lnaGain);
    m_vga->setValue(settings.scan.vgaGain);
    m_sweeps->setValue(settings.scan.sweepCount);

    m_scenario->setVisible(settings.scan.useMock && !lens);
    m_scenario->setCurrent(static_cast<int>(m_model.mockScenario()));
    const auto scenarioLabel = label(m_model.mockScenario());
    m_scenario->setLabel(QString::fromUtf8(scenarioLabel.data(), static_cast<qsizetype>(scenarioLabel.size())),
                         DS::Color::text2());
    m_clearScan->setVisible(m_model.scanResult().has_value());
    const bool failed = !m_model.isScanning() && !m_model.scanResult() && !m_model.lastScanNote().empty();
    m_scanNote->setText(failed ? QString::fromStdString(m_model.lastScanNote()) : QString());
    m_scanNoteRow->setVisible(failed);

    const auto note = sweepInfoText(m_model);
    m_sweepNote->setVisible(note.has_value());
    m_sweepNote->setText(note.value_or(QString()));
}

} // namespace reelkit
