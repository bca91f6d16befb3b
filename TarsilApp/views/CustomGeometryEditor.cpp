#include "TarsilApp/views/CustomGeometryEditor.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/EditorValues.h"
#include "TarsilApp/views/NumberField.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/PanelSync.h"
#include "TarsilApp/views/Section.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "platform/QtText.h"

namespace tarsil::app {

using reelkit::qs;

CustomGeometryEditor::CustomGeometryEditor(ProjectViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_physicalSize = new AppCheckbox(QStringLiteral("Physical Size"), this);
    m_physicalSize->setToolTip(QStringLiteral(
        "Give the canvas real dimensions so pitch, Sensor Info, the Compare chart, and ASC FDL apply"));
    layout->addWidget(panelIndentedRow({m_physicalSize}, 0, this));
    connect(m_physicalSize, &QAbstractButton::clicked, this,
            [this](bool on) { m_model.setCustomGeometryEnabled(on); });

    m_sizeRows = new QWidget(this);
    auto* rows = new QVBoxLayout(m_sizeRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    m_width = new NumberField(0, 2, m_sizeRows);
    m_height = new NumberField(0, 2, m_sizeRows);
    m_unitPicker = panelPicker(m_sizeRows, 64);
    for (const auto unit : {CompareScaleUnit::millimeters, CompareScaleUnit::centimeters, CompareScaleUnit::inches})
        m_unitPicker->addItem(qs(toString(unit)), static_cast<int>(unit));
    m_unitPicker->setCurrentIndex(0);
    rows->addWidget(panelRow(QStringLiteral("Sensor W / H"), {m_width, m_height, m_unitPicker}, m_sizeRows));
    connect(m_width, &NumberField::valueCommitted, this, [this](double typed) { commitSide(true, typed); });
    connect(m_height, &NumberField::valueCommitted, this, [this](double typed) { commitSide(false, typed); });
    connect(m_unitPicker, &QComboBox::activated, this, [this](int index) {
        m_unit = static_cast<CompareScaleUnit>(m_unitPicker->itemData(index).toInt());
        refresh();
    });

    m_pitch = new NumberField(0, 2, m_sizeRows);
    m_warning = new QLabel(m_sizeRows);
    m_warning->setFont(AppTheme::captionFont());
    QPalette accent = m_warning->palette();
    accent.setColor(QPalette::WindowText, AppTheme::accent());
    m_warning->setPalette(accent);
    rows->addWidget(panelRow(QString::fromUtf8("Pixel Pitch \u00b5m"), {m_pitch, m_warning}, m_sizeRows));
    connect(m_pitch, &NumberField::valueCommitted, this, [this](double microns) { m_model.setCustomPitch(microns); });

    rows->addWidget(panelCaption(
        QStringLiteral("User-specified geometry (LED wall, scan, or unlisted sensor): Sensor Info, the Compare "
                       "chart, and ASC FDL treat these dimensions as real. Editing pitch recomputes the size "
                       "from the current resolution."),
        m_sizeRows));
    layout->addWidget(m_sizeRows);
    refresh();
}

void CustomGeometryEditor::commitSide(bool width, double typed) {
    const double millimetres = typedPhysicalSide(typed, m_unit);
    ProjectState state = m_model.state();
    (width ? state.customSensorWidthMM : state.customSensorHeightMM) = millimetres;
    m_model.setState(state);
}

void CustomGeometryEditor::refresh() {
    const ProjectState& state = m_model.state();
    const bool on = state.customSensorWidthMM.has_value();
    syncChecked(m_physicalSize, on);
    syncVisible(m_sizeRows, on);
    if (!on) return;
    m_width->setValue(shownPhysicalSide(state.customSensorWidthMM, m_unit));
    m_height->setValue(shownPhysicalSide(state.customSensorHeightMM, m_unit));
    syncPickerValue(m_unitPicker, static_cast<int>(m_unit));
    const auto pitchX = photositePitch(state.customSensorWidthMM, state.customCanvasW);
    const auto pitchY = photositePitch(state.customSensorHeightMM, state.customCanvasH);
    m_pitch->setValue(pitchX.value_or(0));
    const auto warning = nonSquarePitchWarning(pitchX, pitchY);
    syncText(m_warning, warning ? qs(*warning) : QString());
    syncVisible(m_warning, warning.has_value());
}

} // namespace tarsil::app
