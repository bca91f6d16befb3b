#include "rf/views/FreqSpectrumLegend.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSIcon.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/WrappingHStack.h"
#include "platform/QtText.h"
#include "platform/TextFormat.h"
#include "rf/FreqCheckViewModel.h"
#include "rf/views/FreqControls.h"
#include "rf/views/FreqFormat.h"
#include "rf/views/FreqUnitCard.h"
#include "rf/views/FreqWaterfall.h"

namespace reelkit {

namespace {

// A legend entry: an 8 pt dot in its colour beside the label.
class FreqLegendDot final : public QWidget {
public:
    explicit FreqLegendDot(const FreqSpectrumLegend::Entry& entry)
        : m_color(entry.color) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 0, 0); // the dot and 6 of space
        row->setSpacing(0);
        row->addWidget(DS::makeLabel(entry.label, DS::Font::xsmall(), DS::Color::text2()));
        DS::setAccessibleName(this, entry.label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QPointF(4, height() / 2.0), 4, 4);
    }

private:
    QColor m_color;
};

QString legendSourceWord(RFScanSource source) {
    switch (source) {
    case RFScanSource::liveHackRF:
        return QStringLiteral("Live");
    case RFScanSource::wifiOnly:
        return QStringLiteral("Wi-Fi only");
    case RFScanSource::mock:
        break;
    }
    return QStringLiteral("Mock");
}

} // namespace

FreqWaterfallControls::FreqWaterfallControls(FreqCheckViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_pause = new DSButton(QStringLiteral("Pause"), DSButton::Variant::ghost,
                           DSButton::Options{QStringLiteral("pause.fill"), true});
    m_pause->setObjectName(QStringLiteral("waterfallPause"));
    connect(m_pause, &DSButton::clicked, this,
            [this] { m_model.setWaterfallPaused(!m_model.waterfallPaused()); });
    row->addWidget(m_pause);
    m_clear = new DSButton(QStringLiteral("Clear History"), DSButton::Variant::ghost,
                           DSButton::Options{{}, true});
    m_clear->setObjectName(QStringLiteral("waterfallClear"));
    connect(m_clear, &DSButton::clicked, &m_model, &FreqCheckViewModel::clearWaterfall);
    row->addWidget(m_clear);
    m_autoLevel = new DSCheck(QStringLiteral("Auto level"));
    connect(m_autoLevel, &DSCheck::edited, this, [this](bool on) {
        m_model.editSettings([on](FreqCheckSettings& s) { s.analyzer.waterfallAutoLevel = on; });
    });
    row->addWidget(m_autoLevel);

    m_manual = new QWidget;
    auto* manual = new QHBoxLayout(m_manual);
    manual->setContentsMargins(0, 0, 0, 0);
    manual->setSpacing(16);
    m_floor = new FreqStepper(-120, -40, {});
    connect(m_floor, &FreqStepper::edited, this, [this](std::int64_t v) {
        m_model.editSettings(
            [v](FreqCheckSettings& s) { s.analyzer.waterfallFloorDB = static_cast<double>(v); });
    });
    manual->addWidget(freqLabelled(QStringLiteral("Floor"), m_floor));
    m_ceiling = new FreqStepper(-80, 0, {});
    connect(m_ceiling, &FreqStepper::edited, this, [this](std::int64_t v) {
        m_model.editSettings(
            [v](FreqCheckSettings& s) { s.analyzer.waterfallCeilingDB = static_cast<double>(v); });
    });
    manual->addWidget(freqLabelled(QStringLiteral("Ceiling"), m_ceiling));
    row->addWidget(m_manual);

    m_depth = new FreqStepper(20, 600, {});
    connect(m_depth, &FreqStepper::edited, this, [this](std::int64_t v) {
        m_model.editSettings([v](FreqCheckSettings& s) { s.analyzer.waterfallHistoryDepth = v; });
    });
    row->addWidget(freqLabelled(QStringLiteral("Depth"), m_depth));
    row->addStretch(1);
    m_legend = new FreqWaterfallLegend;
    row->addWidget(m_legend);

    connect(&m_model, &FreqCheckViewModel::changed, this, &FreqWaterfallControls::refresh);
    refresh();
}

void FreqWaterfallControls::refresh() {
    const bool paused = m_model.waterfallPaused();
    const QString icon = paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
    if (m_pause->property("iconName").toString() != icon) {
        m_pause->setTitle(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        m_pause->setIcon(DS::icon(icon, 11, DS::Color::text2()));
        m_pause->setProperty("iconName", icon);
    }
    const auto& analyzer = m_model.settings().analyzer;
    m_autoLevel->setOn(analyzer.waterfallAutoLevel);
    m_manual->setVisible(!analyzer.waterfallAutoLevel);
    m_floor->setValue(FreqFormat::wholeOf(analyzer.waterfallFloorDB));
    m_ceiling->setValue(FreqFormat::wholeOf(analyzer.waterfallCeilingDB));
    m_depth->setValue(analyzer.waterfallHistoryDepth);
    const auto [floor, ceiling] = m_model.waterfallLevels();
    m_legend->setLevels(floor, ceiling);
}

FreqSpectrumLegend::FreqSpectrumLegend(FreqCheckViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(0);
    // The entries wrap, and the noise floor sits at the end of their line
    // or, in a narrow window, under them.
    auto* sides = new DSSideBySide(18, this);
    m_dots = new WrappingHStack(18, sides);
    sides->addWidget(m_dots, 1);
    m_noise = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3(), sides);
    m_noise->setObjectName(QStringLiteral("noiseFloor"));
    sides->addWidget(m_noise);
    row->addWidget(sides);
    connect(&m_model, &FreqCheckViewModel::changed, this, &FreqSpectrumLegend::refresh);
    refresh();
}

std::vector<FreqSpectrumLegend::Entry>
FreqSpectrumLegend::entries(const FreqCheckViewModel& model) {
    std::vector<Entry> entries;
    const FreqProfile profile = model.profile();
    if (profile == FreqProfile::lens24) {
        for (auto manufacturer : FreqCheckData::allManufacturers) {
            const auto style = FreqManufacturerStyle::of(manufacturer);
            entries.push_back({style.color, style.title});
        }
        entries.push_back({DS::Color::pink(), QStringLiteral("Conflict")});
    } else {
        for (const auto& overlay :
             FreqOverlayCatalog::bandOverlays(profile, model.capabilities())) {
            if (!overlay.isBeyondReceiver)
                entries.push_back({FreqPaint::tint(overlay.tint), qs(overlay.label)});
        }
        for (const auto& overlay : model.visibleProductOverlays()) {
            entries.push_back({FreqPaint::tint(overlay.tint), qs(overlay.label)});
        }
    }
    entries.push_back({DS::Color::ok(), QStringLiteral("Scan Trace")});
    return entries;
}

std::optional<QString> FreqSpectrumLegend::noiseFloorText(const FreqCheckViewModel& model) {
    const auto& scan = model.scanResult();
    if (!scan || !scan->measured()) return std::nullopt;
    const QString unit = model.profile() == FreqProfile::lens24 ? QStringLiteral(" dBm \u00b7 ")
                                                                : QStringLiteral(" dB rel \u00b7 ");
    return QStringLiteral("Noise floor: ") + qs(fixedDecimal(scan->noiseFloorDBm, 0)) + unit +
           legendSourceWord(scan->source);
}

void FreqSpectrumLegend::refresh() {
    auto wanted = entries(m_model);
    if (wanted != m_shown) {
        m_dots->setItems(wanted, [](const Entry& entry) { return new FreqLegendDot(entry); });
        m_shown = std::move(wanted);
    }
    const auto noise = noiseFloorText(m_model);
    m_noise->setText(noise.value_or(QString()));
    m_noise->setVisible(noise.has_value());
}

} // namespace reelkit
