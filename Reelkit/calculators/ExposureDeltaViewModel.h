#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "calculators/ExposureDeltaCalculator.h"
#include "calculators/ExposureSettings.h"
#include "calculators/ScreenNitsCalculator.h"

namespace reelkit {

class SettingsStore;

/// A text input of one camera side.
enum class ExposureSideField { fps, offSpeedFps, ndFilter, shutterAngle, shutterSpeed, tStop, ei };
/// A text input of the screen-nits tab.
enum class ScreenNitsInput { nits, fps, shutterAngle, shutterSpeed };

/// The exposure-delta module: owns its settings, stores every change at
/// once, keeps each side's angle and speed texts in step and derives the
/// comparison of Camera A with Camera B. Main thread only.
class ExposureDeltaViewModel : public QObject {
    Q_OBJECT

public:
    /// The result of one comparison.
    struct CalcResults {
        ExposureDeltaCalculator::ValidationResult base;
        ExposureDeltaCalculator::ValidationResult desired;
        /// Camera A's messages first, then Camera B's.
        std::vector<std::string> errors;
        /// Both present exactly when both sides validate.
        std::optional<ExposureDeltaCalculator::StopBreakdown> breakdown;
        std::optional<double> stops;
    };

    /// Reads the stored record (the defaults when there is none or it does
    /// not decode) without writing it back, and registers with `store`.
    explicit ExposureDeltaViewModel(SettingsStore& store, QObject* parent = nullptr);
    ~ExposureDeltaViewModel() override;

    const ExposureSettings& settings() const noexcept { return m_settings; }
    /// Announces and stores `settings` when it differs from the current one.
    void setSettings(const ExposureSettings& settings);

    CalcResults results() const;
    /// The comparison as pretty-printed JSON with sorted keys.
    std::string outputJSON() const;

    const std::string& field(ExposureSide side, ExposureSideField field) const;
    /// Stores a typed text and re-derives the side's other shutter text.
    void setField(ExposureSide side, ExposureSideField field, const std::string& text);
    /// Switches the mode, then converts Camera A's and Camera B's shutter.
    void setShutterMode(ExposureShutterMode mode);

    ExposureCameraPreset cameraPreset(ExposureSide side) const noexcept;
    void setCameraPreset(ExposureCameraPreset preset, ExposureSide side);
    void applyDefaultEI(const ExposureDefaultEI& option, ExposureSide side);

    std::optional<ScreenNitsCalculator::Solution> screenNitsSolution() const;
    const std::string& screenNitsField(ScreenNitsInput field) const;
    void setScreenNitsField(ScreenNitsInput field, const std::string& text);
    void setScreenNitsShutterMode(ExposureShutterMode mode);
    void resetScreenNitsDefaults();

Q_SIGNALS:
    void settingsChanged();

private:
    void convertSideToSpeed(ExposureSide side);
    void convertSideToAngle(ExposureSide side);
    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);

    QPointer<SettingsStore> m_store;
    ExposureSettings m_settings;
};

} // namespace reelkit
