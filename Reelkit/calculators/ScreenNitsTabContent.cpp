#include "calculators/ScreenNitsTabContent.h"

#include <cmath>

#include <fmt/format.h>

#include <QBoxLayout>
#include <QLabel>

#include "calculators/CalculatorBoxes.h"
#include "calculators/CalculatorField.h"
#include "calculators/CalculatorPicker.h"
#include "calculators/ExposureDeltaViewModel.h"
#include "calculators/ExposureQuickPresets.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

namespace Nits = ScreenNitsCalculator;

const std::vector<double>& tStopOptions() {
    static const std::vector<double> options{1.4, 2, 2.8, 4, 5.6, 8, 11, 14, 16, 22, 32};
    return options;
}

QString stopsText(double stops) {
    return qs(ExposureDeltaCalculator::formatStops(stops, 2, true));
}

const QColor& attention(bool on) {
    return on ? DS::Color::accent() : DS::Color::text1();
}

QLabel* unitLabel(const QString& text) {
    return DS::makeLabel(text, DS::Font::xsmall(), DS::Color::text3());
}

CalculatorPanel* errorPanel(const QString& title, const QString& line) {
    auto* made = new CalculatorPanel(CalculatorPanel::Tone::error,
                                     {DS::Font::system(12, QFont::DemiBold), DS::Font::system(12)});
    made->setContent(title, {line}, false);
    return made;
}

} // namespace

ScreenNitsTabContent::ScreenNitsTabContent(ExposureDeltaViewModel& model, int rowLabelWidth,
                                           int fieldWidth, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(buildInputs(rowLabelWidth, fieldWidth));
    column->addWidget(buildSolve());
    connect(&m_model, &ExposureDeltaViewModel::settingsChanged, this,
            &ScreenNitsTabContent::refresh);
    refresh();
}

QString ScreenNitsTabContent::trimmed(double value) {
    return QString::fromStdString(std::round(value) == value ? fmt::format("{:.0f}", value)
                                                             : fmt::format("{:.1f}", value));
}

QWidget* ScreenNitsTabContent::buildInputs(int rowLabelWidth, int fieldWidth) {
    auto* section = new DSSection(QStringLiteral("Wall Measurement"),
                                  DSSection::Options{QStringLiteral("display"), false});
    section->setObjectName(QStringLiteral("wallMeasurement"));

    auto* modeHolder = new QWidget;
    auto* modeRow = new QHBoxLayout(modeHolder);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(8);
    modeRow->addWidget(
        DS::makeLabel(QStringLiteral("Shutter input:"), DS::Font::xsmall(), DS::Color::text3()));
    m_shutterMode =
        new DSSegmented({{static_cast<int>(ExposureShutterMode::angle), QStringLiteral("Angle")},
                         {static_cast<int>(ExposureShutterMode::speed), QStringLiteral("Speed")}});
    m_shutterMode->setObjectName(QStringLiteral("nitsShutterMode"));
    connect(m_shutterMode, &DSChoiceRow::edited, this, [this](const QVariant& value) {
        m_model.setScreenNitsShutterMode(static_cast<ExposureShutterMode>(value.toInt()));
    });
    modeRow->addWidget(m_shutterMode);
    section->addHeadRight(modeHolder);

    const auto textField = [this](ScreenNitsField*& field, const char* name,
                                  const QString& placeholder, int width, ScreenNitsInput which) {
        field = new ScreenNitsField(placeholder, width);
        field->setObjectName(QString::fromLatin1(name));
        connect(field, &CalculatorTextField::edited, this, [this, which](const QString& text) {
            m_model.setScreenNitsField(which, text.toStdString());
        });
    };
    const auto editSettings = [this](auto change) {
        auto settings = m_model.settings();
        change(settings.screenNits);
        m_model.setSettings(settings);
    };

    textField(m_nits, "nits", QStringLiteral("265"), fieldWidth, ScreenNitsInput::nits);
    auto* row = section->addRow(QStringLiteral("Patch Luminance"), rowLabelWidth);
    row->addWidget(m_nits);
    row->addWidget(unitLabel(QStringLiteral("nits")));

    m_patch = new DSSegmented(
        {{static_cast<int>(ScreenNitsPatchType::white), QStringLiteral("100% white")},
         {static_cast<int>(ScreenNitsPatchType::gray), QStringLiteral("18% gray")}});
    m_patch->setObjectName(QStringLiteral("patchType"));
    connect(m_patch, &DSChoiceRow::edited, this, [editSettings](const QVariant& value) {
        editSettings([&](ScreenNitsValues& values) {
            values.patchType = static_cast<ScreenNitsPatchType>(value.toInt());
        });
    });
    section->addRow(QStringLiteral("Patch Type"), rowLabelWidth)->addWidget(m_patch);

    std::vector<QVariant> stops;
    for (double stop : tStopOptions())
        stops.emplace_back(stop);
    m_tStop = new ScreenNitsMenuPicker(
        stops,
        [](const QVariant& value) { return QStringLiteral("T") + trimmed(value.toDouble()); },
        fieldWidth);
    m_tStop->setObjectName(QStringLiteral("nitsTStop"));
    connect(m_tStop, &CalculatorPicker::chosen, this, [editSettings](const QVariant& value) {
        editSettings([&](ScreenNitsValues& values) { values.tStop = value.toDouble(); });
    });
    section->addRow(QStringLiteral("T-stop"), rowLabelWidth)->addWidget(m_tStop);

    textField(m_fps, "nitsFps", QStringLiteral("23.976"), fieldWidth, ScreenNitsInput::fps);
    row = section->addRow(QStringLiteral("Frame Rate"), rowLabelWidth);
    row->addWidget(m_fps);
    row->addWidget(unitLabel(QStringLiteral("fps")));

    m_shutter = new ScreenNitsField(QStringLiteral("180"), fieldWidth);
    m_shutter->setObjectName(QStringLiteral("nitsShutter"));
    connect(m_shutter, &CalculatorTextField::edited, this, [this](const QString& text) {
        const bool speed = m_model.settings().screenNits.shutterMode == ExposureShutterMode::speed;
        m_model.setScreenNitsField(speed ? ScreenNitsInput::shutterSpeed
                                         : ScreenNitsInput::shutterAngle,
                                   text.toStdString());
    });
    m_shutterRow = section->addRow(QStringLiteral("Shutter Angle"), rowLabelWidth);
    m_shutterRow->setObjectName(QStringLiteral("nitsShutterRow"));
    m_shutterRow->addWidget(m_shutter);
    m_shutterUnit = unitLabel(QStringLiteral("degrees"));
    m_shutterRow->addWidget(m_shutterUnit);

    m_meterK = new DSSegmented(
        {{12.5, QStringLiteral("12.5 · Sekonic")}, {14.0, QStringLiteral("14 · Minolta")}});
    m_meterK->setObjectName(QStringLiteral("meterK"));
    connect(m_meterK, &DSChoiceRow::edited, this, [editSettings](const QVariant& value) {
        editSettings([&](ScreenNitsValues& values) { values.meterK = value.toDouble(); });
    });
    section->addRow(QStringLiteral("Meter Constant K"), rowLabelWidth)->addWidget(m_meterK);

    std::vector<QVariant> eis;
    for (const auto ei : Nits::standardEIs)
        eis.emplace_back(static_cast<qlonglong>(ei));
    m_targetEI = new ScreenNitsMenuPicker(
        eis, [](const QVariant& value) { return QStringLiteral("EI %1").arg(value.toLongLong()); },
        fieldWidth);
    m_targetEI->setObjectName(QStringLiteral("targetEI"));
    connect(m_targetEI, &CalculatorPicker::chosen, this, [editSettings](const QVariant& value) {
        editSettings([&](ScreenNitsValues& values) { values.targetEI = value.toLongLong(); });
    });
    section->addRow(QStringLiteral("Target EI"), rowLabelWidth)->addWidget(m_targetEI);
    return section;
}

QWidget* ScreenNitsTabContent::buildSolve() {
    auto* section = new DSSection(QStringLiteral("EI Solve"),
                                  DSSection::Options{QStringLiteral("camera.aperture"), false});
    section->setObjectName(QStringLiteral("eiSolve"));
    section->addHeadRight(
        makeFormulaHint(QStringLiteral("formula"),
                        QStringLiteral("EI = K·N² / (t·L), where L is the luminance mapped to "
                                       "middle gray and t = angle / (360·fps). "
                                       "ND raises the required EI (each stop doubles it).")));
    auto* holder = new QWidget;
    m_solve = new QVBoxLayout(holder);
    m_solve->setContentsMargins(0, 0, 0, 0);
    m_solve->setSpacing(8);
    section->addWidget(holder);
    section->addWidget(
        new DSMutedNote(QStringLiteral("Solves EI = K·N² / (t·L) where L is the luminance mapped "
                                       "to middle gray. A 100% white patch is converted to "
                                       "gray at L×0.18 (−2.47 stops). Shutter time t = angle / "
                                       "(360·fps). ND raises the required EI (each stop "
                                       "doubles it), so it corrects a too-bright wall only. On LED "
                                       "volumes prefer IRND — narrow-band and "
                                       "IR-pollution behavior differs from the photometric solve; "
                                       "confirm on a gray patch with false color or "
                                       "waveform (expect ±1/3 stop real-world variance).")));
    return section;
}

void ScreenNitsTabContent::refresh() {
    const auto& settings = m_model.settings();
    const auto& values = settings.screenNits;
    const bool speed = values.shutterMode == ExposureShutterMode::speed;
    const bool quick = settings.useQuickPresets;

    m_shutterMode->setSelection(static_cast<int>(values.shutterMode));
    m_nits->setText(qs(values.nits));
    m_patch->setSelection(static_cast<int>(values.patchType));
    m_tStop->setSelection(values.tStop);
    m_fps->setText(qs(values.fps));
    m_fps->setPresets(quick ? qsList(ExposureQuickPresets::frameRates) : QStringList());

    m_shutterRow->labelWidget()->setText(speed ? QStringLiteral("Shutter Speed")
                                               : QStringLiteral("Shutter Angle"));
    m_shutter->setPlaceholder(speed ? QStringLiteral("1/48") : QStringLiteral("180"));
    m_shutter->setPresets(quick && !speed ? qsList(ExposureQuickPresets::shutterAngles)
                                          : QStringList());
    m_shutter->setText(qs(speed ? values.shutterSpeed : values.shutterAngle));
    m_shutterUnit->setVisible(!speed);

    m_meterK->setSelection(values.meterK);
    m_targetEI->setSelection(static_cast<qlonglong>(values.targetEI));
    refreshSolve();
}

void ScreenNitsTabContent::refreshSolve() {
    clearLayout(m_solve);
    const auto& values = m_model.settings().screenNits;
    const auto solution = m_model.screenNitsSolution();
    if (!solution) {
        auto* invalid = errorPanel(QStringLiteral("Validation issues"),
                                   values.shutterMode == ExposureShutterMode::speed
                                       ? QStringLiteral("\u2022 Patch luminance must be a number > "
                                                        "0 and shutter speed a valid value (use "
                                                        "1/48 or 0.0208).")
                                       : QStringLiteral("\u2022 Patch luminance, frame rate, and "
                                                        "shutter angle must be numbers > 0."));
        invalid->setObjectName(QStringLiteral("invalidInput"));
        m_solve->addWidget(invalid);
        return;
    }

    auto* primary = new DSCard(6, DS::Color::panel(), DS::Color::border1());
    primary->setObjectName(QStringLiteral("requiredEI"));
    primary->contentLayout()->setContentsMargins(10, 8, 10, 8);
    auto* primaryRow = new QHBoxLayout;
    primaryRow->setSpacing(12);
    primaryRow->addWidget(
        DS::makeLabel(QStringLiteral("Required EI"), DS::Font::xsmall(), DS::Color::text3()), 0,
        Qt::AlignTop);
    primaryRow->addStretch(1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(3);
    auto* required = DS::makeLabel(qs(Nits::formatEI(solution->requiredEI)),
                                   DS::Font::monospaced(22, QFont::DemiBold), DS::Color::text1());
    required->setObjectName(QStringLiteral("value"));
    required->setAlignment(Qt::AlignRight);
    figures->addWidget(required);
    auto* subline =
        DS::makeLabel(qs(Nits::solveSubline(*solution)), DS::Font::monoSmall(), DS::Color::text3());
    subline->setObjectName(QStringLiteral("subline"));
    subline->setAlignment(Qt::AlignRight);
    figures->addWidget(subline);
    primaryRow->addLayout(figures);
    primary->contentLayout()->addLayout(primaryRow);
    m_solve->addWidget(primary);

    const auto readout = [this](const char* name, const QString& label, const QString& value,
                                bool attend) {
        auto* box = new CalculatorReadout;
        box->setObjectName(QString::fromLatin1(name));
        box->set(label, value, attention(attend));
        m_solve->addWidget(box);
    };
    readout("nearestEI", QStringLiteral("Nearest standard EI"),
            QStringLiteral("EI %1 · ").arg(solution->nearestEI) +
                stopsText(solution->nearestOffsetStops) + QStringLiteral(" vs exact solve"),
            std::abs(solution->nearestOffsetStops) >= 0.005);

    const QString target = QString::number(values.targetEI);
    if (const auto& nd = solution->ndSuggestion) {
        readout("ndToTarget", QStringLiteral("ND to hit EI ") + target,
                stopsText(solution->targetOffsetStops), true);
        readout("nearestND", QStringLiteral("Nearest ND"),
                QString::fromStdString(fmt::format("ND {:.1f} ({} {})", nd->opticalDensity,
                                                   nd->stops, nd->stops == 1 ? "stop" : "stops")),
                true);
        readout("residual", QStringLiteral("Residual vs EI ") + target,
                stopsText(nd->residualStops), std::abs(nd->residualStops) >= 0.005);
    } else {
        auto* under =
            errorPanel(QStringLiteral("Under EI ") + target + QStringLiteral(" by ") +
                           qs(ExposureDeltaCalculator::formatStops(
                               std::abs(solution->targetOffsetStops), 2, false)) +
                           QStringLiteral(" — ND won't help."),
                       QStringLiteral("Open the iris, brighten the wall, or widen the shutter."));
        under->setObjectName(QStringLiteral("underTarget"));
        m_solve->addWidget(under);
    }
}

} // namespace reelkit
