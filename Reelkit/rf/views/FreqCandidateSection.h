#pragma once

#include <optional>
#include <string>
#include <vector>

#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "rf/FreqCandidateAnalyzer.h"

class QLabel;
class QHBoxLayout;
class QScrollArea;

namespace reelkit {

class DSButton;
class DSCheck;
class DSMutedNote;
class FreqCandidateTable;
class FreqCheckViewModel;
class FreqNumberField;

/// "Candidate Regions" on the analyzer profiles: the best region in the
/// head's pill, the ranked table (or a hint before the first sweep) with the
/// profile's footnote, the reference marker of the 900 MHz and custom
/// profiles, and the switches of the profile's product overlays.
class FreqCandidateSection : public DSSection {
    Q_OBJECT

public:
    explicit FreqCandidateSection(FreqCheckViewModel& model, QWidget* parent = nullptr);

    struct Pill {
        QString text;
        DSStatePill::State state;
    };
    /// The pill for ranked candidates, best first: only the first one counts.
    /// Before the first recorded sweep (`swept` false) every window is
    /// unmeasured, and the pill says there is no data rather than warn.
    static Pill pillFor(const std::vector<FreqCandidateAnalyzer::Candidate>& candidates,
                        bool swept = true);
    /// The note under the table; none on the custom profile.
    static std::optional<QString> footnote(const FreqCheckViewModel& model);

    DSStatePill* headerPill() const { return m_pill; }
    DSMutedNote* hint() const { return m_hint; }
    FreqCandidateTable* table() const { return m_table; }
    QScrollArea* tableArea() const { return m_tableArea; }
    DSMutedNote* footnoteNote() const { return m_footnote; }
    /// The marker editor; null on profiles without one.
    QWidget* markerEditor() const { return m_markerEditor; }
    DSButton* addMarkerButton() const { return m_addMarker; }
    FreqNumberField* markerCenterField() const { return m_center; }
    FreqNumberField* markerWidthField() const { return m_width; }
    DSButton* removeMarkerButton() const { return m_removeMarker; }
    /// The overlay switches in catalogue order; empty on profiles without them.
    const std::vector<DSCheck*>& overlayChecks() const { return m_overlayChecks; }
    /// The 868 MHz bounds row; null on profiles without it.
    QWidget* regionRow() const { return m_regionRow; }
    FreqNumberField* regionStartField() const { return m_regionStart; }
    FreqNumberField* regionStopField() const { return m_regionStop; }

private:
    void buildMarkerEditor();
    void buildOverlayToggles();
    void refresh();

    FreqCheckViewModel& m_model;
    DSStatePill* m_pill;
    DSMutedNote* m_hint;
    QScrollArea* m_tableArea;
    FreqCandidateTable* m_table;
    DSMutedNote* m_footnote;
    QWidget* m_markerEditor = nullptr;
    DSButton* m_addMarker = nullptr;
    QWidget* m_markerFields = nullptr;
    FreqNumberField* m_center = nullptr;
    FreqNumberField* m_width = nullptr;
    DSButton* m_removeMarker = nullptr;
    std::vector<std::string> m_overlayIDs;
    std::vector<DSCheck*> m_overlayChecks;
    QWidget* m_regionRow = nullptr;
    FreqNumberField* m_regionStart = nullptr;
    FreqNumberField* m_regionStop = nullptr;
};

} // namespace reelkit
