/*
 * Builds the analyzer's candidate section out of widgets and keeps them in step with one view
 * model. The constructor decides from the profile which optional parts exist, and refresh then
 * copies model state into whatever was built, both at the end of construction and on each changed
 * signal. User edits go the other way: the connected lambdas write to the model rather than keep
 * state here, so the model holds the settings, the selection and the overlay visibility. The model
 * is kept by reference and must outlive the section.
 */
#include "rf/views/FreqCandidateSection.h"

#include <algorithm>

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "rf/FreqCheckViewModel.h"
#include "rf/views/FreqCandidateTable.h"
#include "rf/views/FreqControls.h"
#include "rf/views/FreqFormat.h"

namespace reelkit {

namespace {

// The marker the editor works on: the 900 MHz one there, the custom one elsewhere.
std::optional<FreqUserMarker>& candidateEditedMarker(FreqCheckSettings& settings,
                                                     FreqProfile profile) {
    // The reference points into the settings object passed in, so it is valid only as long as that
    // object. Callers pass either the object editSettings hands them, to write, or a local copy,
    // to read.
    return profile == FreqProfile::camera900 ? settings.analyzer.marker900
                                             : settings.analyzer.customMarker;
}

// Makes a plain widget with a marginless horizontal layout and hands the layout back through the
// pointer, which must not be null. The widget has no parent yet: the caller has to add it to a
// layout, which then takes ownership.
QWidget* candidateRow(int spacing, QHBoxLayout** layout) {
    auto* widget = new QWidget;
    *layout = new QHBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return widget;
}

} // namespace

// Creates the fixed widgets first, then the parts that depend on the profile, and fills them all
// through refresh at the end. The optional members stay null when their part is not built, and
// refresh relies on that.
FreqCandidateSection::FreqCandidateSection(FreqCheckViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Candidate Regions"),
                Options{QStringLiteral("chart.bar.doc.horizontal"), false}, parent)
    , m_model(model) {
    setObjectName(QStringLiteral("candidates"));
    m_pill = new DSStatePill(QStringLiteral("No data"), DSStatePill::State::idle);
    m_pill->setObjectName(QStringLiteral("candidatePill"));
    addHeadRight(m_pill);

    m_hint = new DSMutedNote(
        QStringLiteral("Run a scan to rank quiet candidate regions. Click a row to highlight it in "
                       "the trace and waterfall."));
    addWidget(m_hint);
    m_table = new FreqCandidateTable;
    // The table only reports the wanted selection. It goes to the model, and the highlight moves
    // when refresh passes the stored ID back to the table.
    connect(m_table, &FreqCandidateTable::selectionEdited, this,
            [this](const std::optional<std::string>& id) { m_model.setSelectedCandidateID(id); });
    m_tableArea = new QScrollArea;
    m_tableArea->setFrameShape(QFrame::NoFrame);
    // Both scroll bars are off because refresh sets the area to the table's exact height. The area
    // is still needed: it keeps the table's fixed width from becoming the minimum width of the
    // whole section.
    m_tableArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the table here. It does not resize it, since
    // widgetResizable is left off, so the table keeps the size its own layout gives it.
    m_tableArea->setWidget(m_table);
    // The section's card shows through: neither the viewport nor the table
    // (which the scroll area set to fill itself) paints a background.
    m_tableArea->setAutoFillBackground(false);
    // These two calls must stay after setWidget, which turns the table's background fill on and
    // would undo an earlier call.
    m_tableArea->viewport()->setAutoFillBackground(false);
    m_table->setAutoFillBackground(false);
    addWidget(m_tableArea);
    m_footnote = new DSMutedNote({});
    addWidget(m_footnote);

    // The profile is read once for the layout: camera900 gets the marker editor and the overlay
    // switches, custom only the editor, video5 and video6 only the switches, and lens24 neither.
    // Refresh does not add or remove these parts later.
    const FreqProfile profile = model.profile();
    if (profile == FreqProfile::camera900 || profile == FreqProfile::custom) {
        addWidget(new DSDivider);
        buildMarkerEditor();
    }
    if (profile == FreqProfile::camera900 || profile == FreqProfile::video5 ||
        profile == FreqProfile::video6) {
        addWidget(new DSDivider);
        buildOverlayToggles();
    }
    connect(&m_model, &FreqCheckViewModel::changed, this, &FreqCandidateSection::refresh);
    // Comes last because refresh uses the pill, the table and the note without a null check.
    refresh();
}

FreqCandidateSection::Pill
FreqCandidateSection::pillFor(const std::vector<FreqCandidateAnalyzer::Candidate>& candidates,
                              bool swept) {
    // This test also guards the call to front below, which needs a non-empty list.
    if (candidates.empty() || !swept) return {QStringLiteral("No data"), DSStatePill::State::idle};
    const auto& best = candidates.front();
    // Any status but clear gives the warning, including stale and partial. Since the list is
    // ranked, a clear window further down is not looked for.
    if (best.status != FreqCandidateAnalyzer::Status::clear) {
        return {QStringLiteral("No fully clear region"), DSStatePill::State::warn};
    }
    return {QStringLiteral("Best: ") +
                qs(FreqFormat::mhz(best.startMHz) + "\u2013" + FreqFormat::mhz(best.endMHz)),
            DSStatePill::State::ok};
}

std::optional<QString> FreqCandidateSection::footnote(const FreqCheckViewModel& model) {
    // There is no default case, so a compiler that checks enum switches can point here when a
    // profile is added.
    switch (model.profile()) {
    case FreqProfile::camera900:
        return QStringLiteral(
            "Detected energy is anonymous Layer 1 RF \u2014 it is never attributed to a BitBox, "
            "SPUDNIK, or any specific product. Automatic-frequency-selection products may change "
            "channels while you watch.");
    case FreqProfile::video5:
        return QStringLiteral(
            "A quiet region is not automatically legal to use \u2014 regional and DFS rules remain "
            "the operator's responsibility. RF congestion here cannot prove a specific Teradek "
            "dropout cause. Bolt 4K uses 20 or 40 MHz channels and hops frequencies by default "
            "(AFS) "
            "unless fixed-frequency mode is enabled \u2014 pick the matching candidate width, and "
            "remember DFS frequencies need a 1-minute scan before a Bolt will use them.");
    case FreqProfile::video6:
        // The sweep plan, not the profile alone, picks the text: it changes with whether the
        // hardware cut the span short.
        if (model.sweepPlan().truncatedByHardware) {
            return QStringLiteral(
                "Candidates extending past 6.000 GHz are Unmeasured and excluded from ranking "
                "\u2014 "
                "a wider-band SDR (e.g. HackRF Pro) is required for full Bolt 6 U-NII-5 analysis.");
        }
        return QStringLiteral(
            "Full U-NII-5 span measured. Levels above the receiver's rated range are "
            "indicative; a quiet region is not automatically legal to use.");
    case FreqProfile::lens24:
    case FreqProfile::custom:
        break;
    }
    return std::nullopt;
}

// Builds two alternatives in one row, the Add Marker button and the group of fields with Remove.
// Refresh shows one or the other, depending on whether the profile's marker is set.
void FreqCandidateSection::buildMarkerEditor() {
    QHBoxLayout* row = nullptr;
    m_markerEditor = candidateRow(12, &row);
    m_markerEditor->setObjectName(QStringLiteral("markerEditor"));
    row->addWidget(freqSmallCapsLabel(QStringLiteral("Reference Marker")));
    m_addMarker = new DSButton(QStringLiteral("Add Marker"), DSButton::Variant::ghost,
                               DSButton::Options{QStringLiteral("plus"), true});
    connect(m_addMarker, &DSButton::clicked, this, [this] {
        const FreqProfile profile = m_model.profile();
        const FreqRange range = FreqCheckViewModel::range(profile, m_model.settings().analyzer);
        // A new marker sits in the middle of the profile's range, as wide as the current candidate
        // width. A range of 902 to 928 MHz gives a centre of 915.
        const FreqUserMarker marker{(range.startMHz + range.stopMHz) * 0.5,
                                    m_model.candidateWidthMHz()};
        // The lambda captures locals by reference, so it relies on editSettings running it before
        // it returns.
        m_model.editSettings(
            [&](FreqCheckSettings& s) { candidateEditedMarker(s, profile) = marker; });
    });
    row->addWidget(m_addMarker);

    QHBoxLayout* fields = nullptr;
    m_markerFields = candidateRow(12, &fields);
    fields->addWidget(
        DS::makeLabel(QStringLiteral("Center"), DS::Font::xsmall(), DS::Color::text3()));
    // Both number fields start at 0 because there may be no marker yet. Refresh writes the stored
    // values once one exists.
    m_center = new FreqNumberField(0, 84, QStringLiteral("MHz"));
    m_center->setObjectName(QStringLiteral("markerCenter"));
    fields->addWidget(m_center);
    fields->addWidget(
        DS::makeLabel(QStringLiteral("Width"), DS::Font::xsmall(), DS::Color::text3()));
    m_width = new FreqNumberField(0, 70, QStringLiteral("MHz"));
    m_width->setObjectName(QStringLiteral("markerWidth"));
    fields->addWidget(m_width);
    m_removeMarker = new DSButton(QStringLiteral("Remove"), DSButton::Variant::ghost,
                                  DSButton::Options{{}, true});
    fields->addWidget(m_removeMarker);
    row->addWidget(m_markerFields);
    row->addStretch(1);

    // Each write reads the marker afresh: one removed meanwhile stays removed.
    connect(m_center, &FreqNumberField::edited, this, [this](double v) {
        const FreqProfile profile = m_model.profile();
        m_model.editSettings([&](FreqCheckSettings& s) {
            if (auto& marker = candidateEditedMarker(s, profile)) marker->centerMHz = v;
        });
    });
    connect(m_width, &FreqNumberField::edited, this, [this](double v) {
        const FreqProfile profile = m_model.profile();
        m_model.editSettings([&](FreqCheckSettings& s) {
            // The width is held to at least 0.1 MHz, so an entry of 0.05 is stored as 0.1.
            if (auto& marker = candidateEditedMarker(s, profile))
                marker->widthMHz = std::max(v, 0.1);
        });
        // A second width under 0.1 changes nothing stored; the field still shows 0.1.
        auto settings = m_model.settings();
        if (const auto& marker = candidateEditedMarker(settings, profile))
            m_width->setValue(marker->widthMHz);
    });
    connect(m_removeMarker, &DSButton::clicked, this, [this] {
        const FreqProfile profile = m_model.profile();
        // Resetting the optional, rather than zeroing its values, is what makes refresh bring back
        // Add Marker.
        m_model.editSettings(
            [&](FreqCheckSettings& s) { candidateEditedMarker(s, profile).reset(); });
    });
    addWidget(m_markerEditor);
}

// Adds one switch for each product overlay of the profile and, on camera900, the row of editable
// region bounds below them. The switches are made once; later refreshes change only their on
// state.
void FreqCandidateSection::buildOverlayToggles() {
    const auto& analyzer = m_model.settings().analyzer;
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("overlayToggles"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    QHBoxLayout* row = nullptr;
    stack->addWidget(candidateRow(20, &row));
    row->addWidget(freqSmallCapsLabel(QStringLiteral("Reference Overlays")));
    const auto overlays = FreqOverlayCatalog::productOverlays(
        m_model.profile(), analyzer.region868StartMHz, analyzer.region868StopMHz);
    for (const auto& overlay : overlays) {
        auto* check = new DSCheck(qs(overlay.label));
        // The ID is copied into the lambda because the overlay list is local and gone when this
        // function returns.
        connect(check, &DSCheck::edited, this,
                [this, id = overlay.id](bool on) { m_model.setOverlayVisible(id, on); });
        row->addWidget(check);
        // The two vectors run in parallel: refresh pairs the switch at an index with the ID at the
        // same index, so they must always grow together.
        m_overlayIDs.push_back(overlay.id);
        m_overlayChecks.push_back(check);
    }
    row->addStretch(1);

    if (m_model.profile() == FreqProfile::camera900) {
        QHBoxLayout* bounds = nullptr;
        m_regionRow = candidateRow(12, &bounds);
        m_regionRow->setObjectName(QStringLiteral("region868"));
        bounds->addWidget(freqSmallCapsLabel(QStringLiteral("868 Region Bounds")));
        // Each bound is written on its own, and nothing here compares the start with the stop.
        m_regionStart = new FreqNumberField(analyzer.region868StartMHz, 76, QStringLiteral("MHz"));
        connect(m_regionStart, &FreqNumberField::edited, this, [this](double v) {
            m_model.editSettings([v](FreqCheckSettings& s) { s.analyzer.region868StartMHz = v; });
        });
        bounds->addWidget(m_regionStart);
        bounds->addWidget(
            DS::makeLabel(QStringLiteral("\u2013"), DS::Font::xsmall(), DS::Color::text3()));
        m_regionStop = new FreqNumberField(analyzer.region868StopMHz, 76, QStringLiteral("MHz"));
        connect(m_regionStop, &FreqNumberField::edited, this, [this](double v) {
            m_model.editSettings([v](FreqCheckSettings& s) { s.analyzer.region868StopMHz = v; });
        });
        bounds->addWidget(m_regionStop);
        bounds->addWidget(
            DS::makeLabel(QStringLiteral("Region-dependent allocation \u2014 verify local rules."),
                          DS::Font::xsmall(), DS::Color::text3()));
        bounds->addStretch(1);
        stack->addWidget(m_regionRow);
    }
    addWidget(column);
}

// Copies the model's state into the widgets. It may run many times and must cope with the parts
// this profile lacks, hence the null checks on the marker editor and the region row.
void FreqCandidateSection::refresh() {
    // A recorded waterfall row is the sign that a sweep has been made. It switches between the
    // hint and the table, and also holds back the footnote.
    const bool swept = !m_model.waterfall().rows.empty();
    const auto pill = pillFor(m_model.candidates(), swept);
    m_pill->setText(pill.text);
    m_pill->setState(pill.state);

    m_hint->setVisible(!swept);
    m_tableArea->setVisible(swept);
    if (swept) {
        // At most ten rows are shown. The height is read straight afterwards, which works because
        // setCandidates finishes its layout before returning.
        m_table->setCandidates(m_model.candidates(), m_model.selectedCandidateID(), 10);
        m_tableArea->setFixedHeight(m_table->height());
    }
    const auto note = footnote(m_model);
    m_footnote->setVisible(swept && note.has_value());
    // A profile without a note gets an empty text, so an earlier note does not linger in the
    // hidden label.
    m_footnote->setText(note.value_or(QString()));

    if (m_markerEditor) {
        // A copy is taken because candidateEditedMarker needs settings it may modify. The marker
        // reference below points into this copy, which must therefore stay in scope.
        auto settings = m_model.settings();
        const auto& marker = candidateEditedMarker(settings, m_model.profile());
        m_addMarker->setVisible(!marker);
        m_markerFields->setVisible(marker.has_value());
        if (marker) {
            m_center->setValue(marker->centerMHz);
            m_width->setValue(marker->widthMHz);
        }
    }
    for (std::size_t i = 0; i < m_overlayChecks.size(); ++i) {
        m_overlayChecks[i]->setOn(m_model.isOverlayVisible(m_overlayIDs[i]));
    }
    if (m_regionRow) {
        // The bounds are shown only while the overlay with this ID is switched on. The fields are
        // still updated when hidden, so they are current when they reappear.
        m_regionRow->setVisible(m_model.isOverlayVisible("bitbox_global"));
        m_regionStart->setValue(m_model.settings().analyzer.region868StartMHz);
        m_regionStop->setValue(m_model.settings().analyzer.region868StopMHz);
    }
}

} // namespace reelkit
