#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "calculators/FlickerFreeCountries.h"
#include "calculators/FlickerFreeSettings.h"

namespace reelkit {

class SettingsStore;

/// The flicker-free module: owns its settings, stores every change at once,
/// keeps the country and the mains source consistent and derives the safe
/// shutter angles. Main thread only.
class FlickerFreeViewModel : public QObject {
    Q_OBJECT

public:
    struct AngleOption {
        int index = 0;
        double angle = 0;
        double speedSeconds = 0;
        /// Against a 180° shutter; negative below it.
        double stops = 0;
        bool isRecommended = false;
    };

    struct Results {
        std::optional<double> fps;
        double flickerHz = 120;
        std::string sourceLabel;
        /// The flicker beats with the frame rate by so little that every
        /// angle is flicker-free.
        bool allSafe = false;
        std::vector<AngleOption> options;
        std::optional<double> suggestedHz;
        std::vector<std::string> errors;
    };

    /// The largest beat between the flicker and a whole multiple of the
    /// frame rate that still counts as no flicker: 23.976 fps under 60 Hz
    /// mains beats at 0.12 Hz, slower than any shot.
    static constexpr double safeBeatHz = 0.15;

    explicit FlickerFreeViewModel(SettingsStore& store, QObject* parent = nullptr);
    ~FlickerFreeViewModel() override;

    const FlickerFreeSettings& settings() const noexcept { return m_settings; }
    /// Announces and stores `settings` when it differs from the current one.
    void setSettings(const FlickerFreeSettings& settings);
    void setFps(const std::string& text);

    Results results() const;
    std::optional<CountryPowerStandard> selectedCountryStandard() const;
    void selectCountry(const std::string& name);
    void clearCountry();
    void setFlickerSource(FlickerSource source);

    /// The frame rate a text names, or nothing with one message appended.
    static std::optional<double> parseFps(std::string_view text, std::vector<std::string>& errors);

Q_SIGNALS:
    void settingsChanged();

private:
    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);

    QPointer<SettingsStore> m_store;
    FlickerFreeSettings m_settings;
};

} // namespace reelkit
