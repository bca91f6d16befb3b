#pragma once

#include <QStringList>

#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "rf/FreqCheckEngine.h"
#include "rf/FreqCheckViewModel.h"

class QVBoxLayout;

namespace reelkit {

/// "Interference Check" on the lens-control profile: the conflicts between
/// the chosen channels and the chosen channels the last scan found loaded.
class FreqInterferenceSection : public DSSection {
    Q_OBJECT

public:
    explicit FreqInterferenceSection(FreqCheckViewModel& model, QWidget* parent = nullptr);

    struct Pill {
        QString text;
        DSStatePill::State state;
    };
    static Pill pillFor(const FreqCheckViewModel& model);
    /// "WITHIN 1 MHz — Preston Ch 6/36 (2414) ↔ ARRI Ch 1 (2415)".
    static QString conflictText(const FreqCheckEngine::Conflict& conflict);
    /// "MODERATE RF — ARRI Ch 3 2435 MHz, -71 dBm, " and the attribution.
    static QString rfObservationText(const FreqCheckViewModel::RFObservation& observation);

    DSStatePill* headerPill() const { return m_pill; }
    /// The texts shown, top to bottom (notes and lines alike).
    const QStringList& shownTexts() const { return m_shown; }

private:
    void refresh();

    FreqCheckViewModel& m_model;
    DSStatePill* m_pill;
    QWidget* m_content = nullptr;
    QStringList m_shown;
};

/// The Wi-Fi networks of the last scan, on the 2.4 GHz (lens-control) or the
/// 5 GHz (video) profile. Network names are outside input and shown as plain text.
class FreqWiFiSection : public DSSection {
    Q_OBJECT

public:
    enum class Band { ghz24, ghz5 };

    FreqWiFiSection(FreqCheckViewModel& model, Band band, QWidget* parent = nullptr);

    /// The signal colour of a network: strong, medium or weak.
    static QColor rssiColor(std::int64_t rssi);
    /// "Ch 6 (2437 MHz)".
    static QString channelText(const WiFiNetwork& network);

    /// The texts shown, top to bottom: notes, and per network its name,
    /// channel and level.
    const QStringList& shownTexts() const { return m_shown; }

private:
    void refresh();

    FreqCheckViewModel& m_model;
    Band m_band;
    QWidget* m_content = nullptr;
    QStringList m_shown;
};

} // namespace reelkit
