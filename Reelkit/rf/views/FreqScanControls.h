#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "design/DSStatePill.h"

class QLabel;
class QHBoxLayout;

namespace reelkit {

class DSButton;
class DSCheck;
class DSMutedNote;
class FreqCheckViewModel;
class FreqMenuButton;
class FreqStepper;

/// The content of the "Scan Controls" section: scan and stop, mock data,
/// auto-scan and its interval, the receiver pill, the profile's parameters,
/// gains, the mock scenario, clearing the scan and how the span is swept.
class FreqScanControls : public QWidget {
    Q_OBJECT

public:
    explicit FreqScanControls(FreqCheckViewModel& model, QWidget* parent = nullptr);

    struct Pill {
        QString text;
        DSStatePill::State state;
    };
    /// The pill for a receiver status text (first matching word wins).
    static Pill pillFor(const QString& statusText);
    /// The note on how the current span is swept; none on the lens-control profile.
    static std::optional<QString> sweepInfoText(const FreqCheckViewModel& model);

    DSButton* scanButton() const { return m_scan; }
    FreqMenuButton* widthMenu() const { return m_width; }
    FreqMenuButton* scenarioMenu() const { return m_scenario; }
    FreqStepper* occupancyStepper() const { return m_occupancy; }
    FreqStepper* intervalStepper() const { return m_interval; }
    DSButton* clearScanButton() const { return m_clearScan; }
    QLabel* progressLabel() const { return m_progress; }
    /// Why the last scan produced nothing; hidden otherwise.
    QLabel* scanNote() const { return m_scanNote; }

private:
    void refresh();
    QWidget* labelled(const QString& label, QWidget* control);

    FreqCheckViewModel& m_model;
    DSButton* m_scan;
    QLabel* m_progress;
    DSCheck* m_mock;
    DSCheck* m_auto;
    FreqStepper* m_interval;
    DSStatePill* m_pill;
    QWidget* m_proximityGroup;
    FreqStepper* m_proximity;
    QWidget* m_widthGroup;
    FreqMenuButton* m_width;
    QWidget* m_occupancyGroup;
    FreqStepper* m_occupancy;
    FreqStepper* m_lna;
    FreqStepper* m_vga;
    FreqStepper* m_sweeps;
    FreqMenuButton* m_scenario;
    DSButton* m_clearScan;
    DSMutedNote* m_sweepNote;
    QWidget* m_scanNoteRow;
    QLabel* m_scanNote;
};

} // namespace reelkit
