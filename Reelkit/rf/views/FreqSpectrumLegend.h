#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace reelkit {

class WrappingHStack;

class DSButton;
class DSCheck;
class FreqCheckViewModel;
class FreqStepper;
class FreqWaterfallLegend;

/// The row under the waterfall: pause or resume, clear the history, automatic
/// or manual levels (floor and ceiling in whole dB), the history depth and the
/// colour legend of the levels in force.
class FreqWaterfallControls : public QWidget {
    Q_OBJECT

public:
    explicit FreqWaterfallControls(FreqCheckViewModel& model, QWidget* parent = nullptr);

    DSButton* pauseButton() const { return m_pause; }
    DSButton* clearButton() const { return m_clear; }
    DSCheck* autoLevelCheck() const { return m_autoLevel; }
    /// The floor and ceiling steppers; hidden while auto level is on.
    QWidget* manualLevels() const { return m_manual; }
    FreqStepper* floorStepper() const { return m_floor; }
    FreqStepper* ceilingStepper() const { return m_ceiling; }
    FreqStepper* depthStepper() const { return m_depth; }
    FreqWaterfallLegend* levelLegend() const { return m_legend; }

private:
    void refresh();

    FreqCheckViewModel& m_model;
    DSButton* m_pause;
    DSButton* m_clear;
    DSCheck* m_autoLevel;
    QWidget* m_manual;
    FreqStepper* m_floor;
    FreqStepper* m_ceiling;
    FreqStepper* m_depth;
    FreqWaterfallLegend* m_legend;
};

/// The row naming what the spectrum shows: the makers' colours or the
/// profile's overlays, the scan trace, and the last scan's noise floor with
/// its source.
class FreqSpectrumLegend : public QWidget {
    Q_OBJECT

public:
    struct Entry {
        QColor color;
        QString label;
        bool operator==(const Entry&) const = default;
    };

    explicit FreqSpectrumLegend(FreqCheckViewModel& model, QWidget* parent = nullptr);

    static std::vector<Entry> entries(const FreqCheckViewModel& model);
    /// "Noise floor: -95 dB rel · Mock"; nothing before a scan.
    static std::optional<QString> noiseFloorText(const FreqCheckViewModel& model);

    const std::vector<Entry>& shownEntries() const { return m_shown; }
    QLabel* noiseFloorLabel() const { return m_noise; }

private:
    void refresh();

    FreqCheckViewModel& m_model;
    WrappingHStack* m_dots;
    std::vector<Entry> m_shown;
    QLabel* m_noise;
};

} // namespace reelkit
