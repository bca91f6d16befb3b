#include "stills/page/FrameExtractCropSections.h"

#include <functional>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSRow.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "stills/FrameExtractViewModel.h"
#include "stills/page/FrameExtractBindings.h"

namespace reelkit {

namespace {

QString cropSectionsBarsLabel(BarRemovalMode mode) {
    switch (mode) {
    case BarRemovalMode::none:
        return QStringLiteral("Off");
    case BarRemovalMode::letterbox:
        return QStringLiteral("Letterbox (top/bottom)");
    case BarRemovalMode::pillarbox:
        return QStringLiteral("Pillarbox (left/right)");
    case BarRemovalMode::both:
        return QStringLiteral("Letterbox + pillarbox");
    }
    return {};
}

QString cropSectionsAlignmentLabel(CropAlignment alignment) {
    switch (alignment) {
    case CropAlignment::center:
        return QStringLiteral("Center");
    case CropAlignment::top:
        return QStringLiteral("Top");
    case CropAlignment::bottom:
        return QStringLiteral("Bottom");
    case CropAlignment::left:
        return QStringLiteral("Left");
    case CropAlignment::right:
        return QStringLiteral("Right");
    }
    return {};
}

} // namespace

// MARK: target

FrameExtractTargetSection::FrameExtractTargetSection(FrameExtractViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Target"), Options{QStringLiteral("function"), false}, parent)
    , m_model(model) {
    auto* sourceRow = addRow(QStringLiteral("Source W \u00d7 H"));
    QHBoxLayout* line = nullptr;
    m_typed = stillsBind::line(sourceRow, line);
    m_sourceWidth = stillsBind::textField(m_model, &FrameExtractSettings::sourceWidth,
                                          {QStringLiteral("1920"), true, true, 90}, m_typed);
    line->addWidget(m_sourceWidth);
    line->addWidget(
        DS::makeLabel(QStringLiteral("\u00d7"), DS::Font::body(), DS::Color::text3(), m_typed));
    m_sourceHeight = stillsBind::textField(m_model, &FrameExtractSettings::sourceHeight,
                                           {QStringLiteral("1080"), true, true, 90}, m_typed);
    line->addWidget(m_sourceHeight);
    // Two fields of one row, told apart by what they hold.
    DS::setAccessibleName(m_sourceWidth, QStringLiteral("Source width"));
    DS::setAccessibleName(m_sourceHeight, QStringLiteral("Source height"));
    sourceRow->addWidget(m_typed);
    m_measured = stillsBind::line(sourceRow, line);
    m_measuredSize = DS::makeLabel({}, DS::Font::mono(), DS::Color::text1(), m_measured);
    line->addWidget(m_measuredSize);
    line->addWidget(DS::makeLabel(QStringLiteral("from the selected image"), DS::Font::small(),
                                  DS::Color::text3(), m_measured));
    sourceRow->addWidget(m_measured);

    auto* aspectRow = addRow(QStringLiteral("Target aspect"));
    m_aspect = stillsBind::textField(m_model, &FrameExtractSettings::aspectInput,
                                     {QStringLiteral("2.39 or 16:9"), true, false, 140}, aspectRow);
    aspectRow->addWidget(m_aspect);
    m_presets = new QToolButton(aspectRow);
    m_presets->setText(QStringLiteral("Presets \u25be"));
    m_presets->setFont(DS::Font::small());
    m_presets->setAutoRaise(true);
    m_presets->setPopupMode(QToolButton::InstantPopup);
    m_presets->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    DS::makeBare(m_presets);
    DS::setTextColor(m_presets, DS::Color::text2());
    // Its text with a space either side and 3 more each way: no room for a
    // panel or a menu arrow it does not draw.
    const QFontMetrics metrics(m_presets->font());
    m_presets->setFixedSize(metrics.size(Qt::TextShowMnemonic, m_presets->text()) +
                            QSize(2 * metrics.horizontalAdvance(QLatin1Char(' ')) + 3, 3));
    auto* menu = new QMenu(m_presets);
    for (const auto& preset : AspectRatioPreset::all()) {
        QString title = qs(preset.label);
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        connect(menu->addAction(title), &QAction::triggered, &m_model,
                [this, preset] { m_model.applyAspectPreset(preset); });
    }
    m_presets->setMenu(menu);
    aspectRow->addWidget(m_presets);

    connect(&m_model, &FrameExtractViewModel::settingsChanged, this,
            &FrameExtractTargetSection::refresh);
    connect(&m_model, &FrameExtractViewModel::jobsChanged, this,
            &FrameExtractTargetSection::refresh);
    connect(&m_model, &FrameExtractViewModel::selectionChanged, this,
            &FrameExtractTargetSection::refresh);
    refresh();
}

void FrameExtractTargetSection::refresh() {
    const auto& settings = m_model.settings();
    const auto job = m_model.selectedJob();
    const bool measured = job && job->pixelSize;
    // The typed size stays stored while the measured one is shown.
    m_typed->setVisible(!measured);
    m_measured->setVisible(measured);
    if (measured)
        m_measuredSize->setText(
            QStringLiteral("%1\u00d7%2").arg(job->pixelSize->width).arg(job->pixelSize->height));
    stillsBind::showText(m_sourceWidth, settings.sourceWidth);
    stillsBind::showText(m_sourceHeight, settings.sourceHeight);
    stillsBind::showText(m_aspect, settings.aspectInput);
}

// MARK: crop

FrameExtractCropSection::FrameExtractCropSection(FrameExtractViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Crop"), Options{QStringLiteral("crop"), false}, parent)
    , m_model(model) {
    auto* barsRow = addRow(QStringLiteral("Black bars"));
    m_bars = stillsBind::picker(m_model, &FrameExtractSettings::removeBars, allBarRemovalModes,
                                &cropSectionsBarsLabel, 220, barsRow);
    barsRow->addWidget(m_bars);

    m_twoPassNote = new DSMutedNote(
        QStringLiteral(
            "Two-Pass Crop is on, so black-bar removal is ignored \u2014 the two explicit pixel "
            "crops run "
            "instead. Uncheck \u201cEnable two explicit pixel crops\u201d to remove bars."),
        this);
    addWidget(m_twoPassNote);
    m_cropToAspect = stillsBind::check(m_model, &FrameExtractSettings::cropBarsToAspect,
                                       QStringLiteral("Crop cleaned frame to target aspect"), false, this);
    addWidget(m_cropToAspect);
    m_barLock = stillsBind::check(m_model, &FrameExtractSettings::barLockEnabled,
                                  QStringLiteral("Lock bar crop for the whole batch"), false, this);
    addWidget(m_barLock);
    m_barsNote = new DSMutedNote({}, this);
    addWidget(m_barsNote);

    m_barLockRows = new QWidget(this);
    auto* lockColumn = new QVBoxLayout(m_barLockRows);
    lockColumn->setContentsMargins(0, 0, 0, 0);
    lockColumn->setSpacing(8);
    const std::array<std::string FrameExtractSettings::*, 4> trimFields{
        &FrameExtractSettings::barLockLeft, &FrameExtractSettings::barLockRight,
        &FrameExtractSettings::barLockTop, &FrameExtractSettings::barLockBottom};
    for (int pair = 0; pair < 2; ++pair) {
        auto* row =
            new DSRow(pair == 0 ? QStringLiteral("Trim L / R") : QStringLiteral("Trim T / B"), 132,
                      m_barLockRows);
        for (int side = 0; side < 2; ++side) {
            const int index = pair * 2 + side;
            m_trims[index] = stillsBind::textField(m_model, trimFields[index],
                                                   {QStringLiteral("0"), true, true, 70}, row);
            row->addWidget(m_trims[index]);
            if (side == 0)
                row->addWidget(
                    DS::makeLabel(QStringLiteral("/"), DS::Font::body(), DS::Color::text3(), row));
        }
        row->addWidget(
            DS::makeLabel(QStringLiteral("px"), DS::Font::small(), DS::Color::text3(), row));
        lockColumn->addWidget(row);
    }
    QHBoxLayout* measureLine = nullptr;
    auto* measureHolder = stillsBind::line(m_barLockRows, measureLine);
    m_measure = new DSButton(QStringLiteral("Measure selected"), DSButton::Variant::neutral,
                             {QStringLiteral("scope"), true}, measureHolder);
    connect(m_measure, &DSButton::clicked, &m_model,
            &FrameExtractViewModel::measureBarLockFromSelected);
    measureLine->addWidget(m_measure, 0, Qt::AlignVCenter);
    m_measureNote = new DSElidedLabel(measureHolder);
    m_measureNote->setFont(DS::Font::small());
    DS::setTextColor(m_measureNote, DS::Color::text3());
    measureLine->addWidget(m_measureNote, 1, Qt::AlignVCenter);
    // Keeps the button at the leading edge while there is no note.
    measureLine->addStretch(0);
    lockColumn->addWidget(measureHolder);
    lockColumn->addWidget(new DSMutedNote(
        QStringLiteral(
            "Every image gets exactly these trims, so a sequence comes out at one size. Measure a "
            "frame "
            "with bright content against the bars, then correct the numbers by hand if needed."),
        m_barLockRows));
    addWidget(m_barLockRows);

    m_allowOdd = stillsBind::check(
        m_model, &FrameExtractSettings::allowOdd,
        QStringLiteral("Allow odd pixel dimensions (off = round down to even)"), false, this);
    addWidget(m_allowOdd);
    auto* alignmentRow = addRow(QStringLiteral("Alignment"));
    m_alignment =
        stillsBind::picker(m_model, &FrameExtractSettings::cropAlignment, allCropAlignments,
                           &cropSectionsAlignmentLabel, 180, alignmentRow);
    alignmentRow->addWidget(m_alignment);

    connect(&m_model, &FrameExtractViewModel::settingsChanged, this,
            &FrameExtractCropSection::refresh);
    connect(&m_model, &FrameExtractViewModel::jobsChanged, this, &FrameExtractCropSection::refresh);
    connect(&m_model, &FrameExtractViewModel::selectionChanged, this,
            &FrameExtractCropSection::refresh);
    connect(&m_model, &FrameExtractViewModel::barLockMeasurementChanged, this,
            &FrameExtractCropSection::refresh);
    refresh();
}

void FrameExtractCropSection::refresh() {
    const auto& settings = m_model.settings();
    const bool barsOn = settings.removeBars != BarRemovalMode::none;
    const bool twoPassOverrides = settings.twoPassEnabled && barsOn;
    const bool barsAlone = barsOn && !twoPassOverrides;
    const bool thenAspect = m_model.barsThenAspectActive();

    stillsBind::showChoice(m_bars, settings.removeBars);
    m_twoPassNote->setVisible(twoPassOverrides);
    m_cropToAspect->setVisible(barsAlone);
    m_cropToAspect->setOn(settings.cropBarsToAspect);
    m_barLock->setVisible(barsAlone);
    m_barLock->setOn(settings.barLockEnabled);
    m_barLockRows->setVisible(barsAlone && settings.barLockEnabled);
    m_barsNote->setVisible(barsAlone && !settings.barLockEnabled);
    if (thenAspect)
        m_barsNote->setText(
            QStringLiteral("Bars removed, resulting size analyzed per image, then cropped to the "
                           "target aspect \u2014 the preview shows the final kept region."));
    else if (m_model.barsAspectAvailableButOff())
        m_barsNote->setText(
            QStringLiteral("Target aspect is NOT applied while this box is unchecked \u2014 bar "
                           "removal alone. Check it to crop the cleaned frame to %1.")
                .arg(qs(settings.aspectInput)));
    else
        m_barsNote->setText(
            QStringLiteral("Detects baked-in black bars per image and crops them off. Set a Target "
                           "aspect and check the box above to crop the cleaned frame afterward."));

    const std::array<const std::string*, 4> trims{&settings.barLockLeft, &settings.barLockRight,
                                                  &settings.barLockTop, &settings.barLockBottom};
    for (std::size_t i = 0; i < trims.size(); ++i) {
        stillsBind::showText(m_trims[i], *trims[i]);
        m_trims[i]->setEnabled(i < 2 ? trimsHorizontal(settings.removeBars)
                                     : trimsVertical(settings.removeBars));
    }
    const bool measuring = m_model.isMeasuringBarLock();
    const auto job = m_model.selectedJob();
    m_measure->setTitle(measuring ? QStringLiteral("Measuring\u2026")
                                  : QStringLiteral("Measure selected"));
    m_measure->setEnabled(job && job->pixelSize && !measuring);
    const auto& note = m_model.barLockMeasureNote();
    m_measureNote->setVisible(note.has_value());
    m_measureNote->setFullText(note ? qs(*note) : QString());

    m_allowOdd->setOn(settings.allowOdd);
    stillsBind::showChoice(m_alignment, settings.cropAlignment);
    m_alignment->setEnabled(!(barsAlone && !thenAspect));
}

} // namespace reelkit
