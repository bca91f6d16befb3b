/*
 * Builds a column of camera pickers, label fields and custom-canvas inputs once, then keeps them
 * in step with the view model. A user's choice goes from the widget's signal to a call on the
 * model, and stateChanged brings the result back through refresh(), which rereads the whole state.
 * The pickers hold no state of their own: their item data carries the id or enum number that the
 * handlers pass on. The custom-canvas block and the label fields show only while the manufacturer
 * is `custom`, and the geometry editor exists only during that time.
 */
#include "TarsilApp/views/CameraSettingsPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/CustomGeometryEditor.h"
#include "TarsilApp/views/EditorValues.h"
#include "TarsilApp/views/NumberField.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/PanelSync.h"
#include "TarsilApp/views/Section.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "cameras/CameraDatabase.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {

using reelkit::qs;

namespace {

using CameraLabelMember = std::optional<std::string> CustomCameraLabels::*;

// The order must match the LabelField values, because makeLabelField() and refresh() use the same
// number to index this table and m_labelFields. Swapping two entries would store the text of one
// field under another's label. Indexing is unchecked, so a new label needs an entry here as well.
constexpr std::array<CameraLabelMember, 5> cameraPanelLabelMembers{
    &CustomCameraLabels::manufacturer, &CustomCameraLabels::camera, &CustomCameraLabels::sensorMode,
    &CustomCameraLabels::codec, &CustomCameraLabels::recordingResolution};

/// Catalogue names can be long: these pickers share their row instead of
/// widening the column to their longest entry.
QComboBox* cameraPanelPicker(QWidget* parent) {
    QComboBox* picker = panelPicker(parent);
    // With this policy the size hint comes from the minimum contents length of 7 characters
    // instead of from the entries, so a new list of long names leaves the column's width alone.
    // The Expanding policy then lets the picker take what room the row has.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(7);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return picker;
}

} // namespace

// Creates the rows from top to bottom, wiring each input as it is made, and fills them at the end.
// The model is held by reference and used by the handlers, so it must outlive the panel. Rows made
// with an empty title get their text from refresh(), since it depends on the camera.
CameraSettingsPanel::CameraSettingsPanel(ProjectViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new Section(QStringLiteral("Camera Settings"), [this] { m_model.resetCameraSection(); }, this);
    outer->addWidget(body);
    QVBoxLayout* rows = body->contentLayout();

    m_manufacturer = cameraPanelPicker(body);
    rows->addWidget(panelRow(QStringLiteral("Manufacturer"),
                             {m_manufacturer, makeLabelField(manufacturerLabel, "Manufacturer label", "Custom")},
                             body));
    // `activated` fires only when the user picks an entry, so refresh() can change the list or
    // selection without calling back into the model. The index is a position in the list, not the
    // manufacturer, which is why the enum number is read from the item data; the other pickers
    // work the same way.
    connect(m_manufacturer, &QComboBox::activated, this, [this](int index) {
        m_model.selectManufacturer(static_cast<CameraManufacturer>(m_manufacturer->itemData(index).toInt()));
    });

    m_camera = cameraPanelPicker(body);
    rows->addWidget(panelRow(QStringLiteral("Camera"),
                             {m_camera, makeLabelField(cameraLabel, "Camera label", "User Defined")}, body));
    connect(m_camera, &QComboBox::activated, this, [this](int index) {
        m_model.selectCamera(m_camera->itemData(index).toString().toStdString());
    });

    m_captureProfile = new QLabel(body);
    m_captureProfile->setTextFormat(Qt::PlainText);
    m_captureRow = panelRow(QStringLiteral("Capture Profile"), {m_captureProfile}, body);
    rows->addWidget(m_captureRow);

    m_variant = cameraPanelPicker(body);
    m_variantRow = panelRow(QString(), {m_variant}, body);
    rows->addWidget(m_variantRow);
    connect(m_variant, &QComboBox::activated, this, [this](int index) {
        m_model.selectSoftwareVariant(m_variant->itemData(index).toString().toStdString());
    });

    // The layout order matters: the canvas row is item 0 and the first caption item 1, and
    // refreshCustomBlock() inserts the geometry editor at index 2, ahead of the second caption. A
    // widget added before that caption means changing that index.
    m_customBlock = new QWidget(body);
    m_customLayout = new QVBoxLayout(m_customBlock);
    m_customLayout->setContentsMargins(0, 0, 0, 0);
    m_customLayout->setSpacing(12);
    m_canvasW = new NumberField(0, 0, m_customBlock);
    m_canvasH = new NumberField(0, 0, m_customBlock);
    m_customLayout->addWidget(panelRow(QStringLiteral("Canvas W / H px"), {m_canvasW, m_canvasH}, m_customBlock));
    m_customLayout->addWidget(panelCaption(
        QStringLiteral("Frame lines, the leader, and image exports treat this canvas as the sensor and "
                       "recording raster."),
        m_customBlock));
    m_customLayout->addWidget(panelCaption(
        QStringLiteral("Optional labels name your virtual camera on the framing leader. Blank fields use the "
                       "default names; labels are saved with this setup."),
        m_customBlock));
    rows->addWidget(m_customBlock);
    // Each field sends only its own side and nullopt for the other. Committing a width of 4096
    // calls setCustomCanvas(4096, nullopt), so the height on display is never sent back as if it
    // had been edited.
    connect(m_canvasW, &NumberField::valueCommitted, this,
            [this](double width) { m_model.setCustomCanvas(width, std::nullopt); });
    connect(m_canvasH, &NumberField::valueCommitted, this,
            [this](double height) { m_model.setCustomCanvas(std::nullopt, height); });

    m_tier = cameraPanelPicker(body);
    m_tierRow = panelRow(QStringLiteral("Resolution Tier"), {m_tier}, body);
    rows->addWidget(m_tierRow);
    connect(m_tier, &QComboBox::activated, this, [this](int index) {
        m_model.selectResolutionTier(m_tier->itemData(index).toString().toStdString());
    });

    m_mode = cameraPanelPicker(body);
    m_modeRow =
        panelRow(QString(), {m_mode, makeLabelField(sensorModeLabel, "Sensor mode label", "Custom Canvas")}, body);
    rows->addWidget(m_modeRow);
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        m_model.selectImagerMode(m_mode->itemData(index).toString().toStdString(), false);
    });

    m_codec = cameraPanelPicker(body);
    rows->addWidget(panelRow(QStringLiteral("Recording Codec"),
                             {m_codec, makeLabelField(codecLabel, "Recording codec label", "Custom")}, body));
    connect(m_codec, &QComboBox::activated, this, [this](int index) {
        m_model.selectCodec(static_cast<Codec>(m_codec->itemData(index).toInt()));
    });

    m_resolution = cameraPanelPicker(body);
    m_resolutionRow = panelRow(
        QString(), {m_resolution, makeLabelField(resolutionLabel, "Recording resolution label", "Custom Canvas")},
        body);
    rows->addWidget(m_resolutionRow);
    connect(m_resolution, &QComboBox::activated, this, [this](int index) {
        m_model.selectResolution(m_resolution->itemData(index).toString().toStdString());
    });

    // The squeeze factor itself is the item data, stored as a double, so the handler need not
    // parse the formatted label.
    m_squeeze = panelPicker(body);
    rows->addWidget(panelRow(QStringLiteral("Lens Squeeze"), {m_squeeze}, body));
    connect(m_squeeze, &QComboBox::activated, this,
            [this](int index) { m_model.selectLensSqueeze(m_squeeze->itemData(index).toDouble()); });

    m_note = panelCaption(QString(), body);
    m_note->setTextFormat(Qt::PlainText);
    rows->addWidget(m_note);

    // Connected last because refresh() touches every widget made above. The direct call that
    // follows fills the panel at once, without waiting for the first change.
    connect(&m_model, &ProjectViewModel::stateChanged, this, &CameraSettingsPanel::refresh);
    refresh();
}

// Makes one label field, records it in m_labelFields under its LabelField number and ties it to
// the matching member of customCameraLabels. It has to run once for every LabelField before the
// first refresh(), which goes through all the slots without checking for null. `name` serves as
// both the accessible name and the object name.
QLineEdit* CameraSettingsPanel::makeLabelField(LabelField which, const QString& name, const QString& placeholder) {
    auto* field = new QLineEdit(this);
    field->setPlaceholderText(placeholder);
    reelkit::DS::setAccessibleName(field, name);
    field->setObjectName(name);
    field->setToolTip(QStringLiteral("Label used on the framing leader; leave blank for ") + placeholder);
    field->setMinimumWidth(100);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_labelFields[static_cast<std::size_t>(which)] = field;
    const CameraLabelMember member = cameraPanelLabelMembers[static_cast<std::size_t>(which)];
    // textEdited reports typing but not setText(), so text written by refresh() is not stored
    // again. `member` is captured by value because the local is gone by the time the handler runs.
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        // Edits a copy and hands the whole state back, so the change goes through setState().
        // Typing "A" stores "A", and deleting it stores nullopt; a single space counts as text and
        // is kept.
        ProjectState state = m_model.state();
        // Stored exactly as typed; only an empty field goes back to the default name.
        state.customCameraLabels.*member =
            text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
        m_model.setState(state);
    });
    return field;
}

// Brings every row in line with the current state, whatever changed. Each picker gets its items
// before its value, since a value can only be selected among entries that are already there.
// Optional rows are hidden when they have nothing to offer, and their pickers then keep their old
// items until the row is needed again.
void CameraSettingsPanel::refresh() {
    const ProjectState& state = m_model.state();
    const auto camera = CameraDatabase::camera(state);
    // If no camera is found for the state, the manufacturer picker falls back to sony and custom
    // mode is off. The row labels are asked for with nullopt instead, so they don't take on that
    // fallback.
    const CameraManufacturer manufacturer = camera ? camera->manufacturer : CameraManufacturer::sony;
    const bool customMode = manufacturer == CameraManufacturer::custom;
    const CameraRowLabels labels = cameraRowLabels(camera ? std::optional(manufacturer) : std::nullopt);

    PickerItems makers;
    for (const auto maker : CameraDatabase::manufacturers())
        makers.emplace_back(qs(toString(maker)), static_cast<int>(maker));
    syncPickerItems(m_manufacturer, makers);
    syncPickerValue(m_manufacturer, static_cast<int>(manufacturer));

    PickerItems cameras;
    for (const CameraModel* entry : m_model.cameras()) cameras.emplace_back(qs(entry->displayName), qs(entry->id));
    syncPickerItems(m_camera, cameras);
    syncPickerValue(m_camera, qs(state.cameraID));

    const bool hasProfile = camera && camera->captureProfileName.has_value();
    syncVisible(m_captureRow, hasProfile);
    if (hasProfile) syncText(m_captureProfile, qs(*camera->captureProfileName));

    const bool hasVariants = camera && !camera->softwareVariants.empty();
    syncVisible(m_variantRow, hasVariants);
    syncLabel(m_variantRow, qs(labels.softwareVariant));
    if (hasVariants) {
        PickerItems variants;
        for (const auto& variant : camera->softwareVariants)
            variants.emplace_back(qs(variant.displayName), qs(variant.id));
        syncPickerItems(m_variant, variants);
        // An unset variant is passed as an invalid QVariant, which is distinct from any id string,
        // rather than as the first entry.
        syncPickerValue(m_variant, state.softwareVariantID ? QVariant(qs(*state.softwareVariantID)) : QVariant());
    }

    refreshCustomBlock(customMode);

    const auto tiers = m_model.resolutionTiers();
    syncVisible(m_tierRow, !tiers.empty());
    if (!tiers.empty()) {
        PickerItems items;
        // A tier has no separate id: the same string is both the text shown and the value given to
        // selectResolutionTier().
        for (const auto& tier : tiers) items.emplace_back(qs(tier), qs(tier));
        syncPickerItems(m_tier, items);
        syncPickerValue(m_tier, qs(m_model.selectedResolutionTier()));
    }

    syncLabel(m_modeRow, qs(labels.imagerMode));
    PickerItems modes;
    // In custom mode the entry reads "Custom Canvas" whatever the mode's display name, but the id
    // stays the mode's own, so selection works as for other cameras.
    for (const auto& mode : m_model.displayedImagerModes())
        modes.emplace_back(customMode ? QStringLiteral("Custom Canvas") : qs(mode.displayName), qs(mode.id));
    syncPickerItems(m_mode, modes);
    syncPickerValue(m_mode, qs(state.imagerModeID));

    PickerItems codecs;
    // The codecs on offer depend on the current imager mode. Without one the list is emptied, so
    // codecs of an earlier mode don't linger.
    if (const auto mode = CameraDatabase::imagerMode(state))
        for (const Codec codec : mode->supportedCodecs()) codecs.emplace_back(qs(toString(codec)), static_cast<int>(codec));
    syncPickerItems(m_codec, codecs);
    syncPickerValue(m_codec, static_cast<int>(state.codec));

    syncLabel(m_resolutionRow, qs(labels.recordingResolution));
    PickerItems resolutions;
    // For a custom camera the text is built from the width and height, so it follows the canvas as
    // its size is edited.
    for (const auto& resolution : m_model.availableResolutions())
        resolutions.emplace_back(customMode ? qs(customCanvasText(resolution.width, resolution.height))
                                            : qs(resolution.displayName),
                                 qs(resolution.id));
    syncPickerItems(m_resolution, resolutions);
    syncPickerValue(m_resolution, qs(state.resolutionID));

    PickerItems squeezes;
    for (const double squeeze : m_model.availableLensSqueezes())
        squeezes.emplace_back(qs(lensSqueezeLabel(squeeze)), squeeze);
    syncPickerItems(m_squeeze, squeezes);
    syncPickerValue(m_squeeze, state.lensSqueeze);

    const auto note = m_model.dataVerificationNote();
    syncVisible(m_note, note.has_value());
    if (note) syncText(m_note, qs(*note));

    // The text is synced even while the fields are hidden, so labels kept in the state are in
    // place when custom mode returns. An unset label becomes an empty string, which lets the
    // placeholder with the default name show through.
    for (std::size_t i = 0; i < m_labelFields.size(); ++i) {
        syncVisible(m_labelFields[i], customMode);
        const auto& stored = state.customCameraLabels.*cameraPanelLabelMembers[i];
        syncText(m_labelFields[i], stored ? qs(*stored) : QString());
    }
}

// Shows or hides the custom-canvas block and manages the geometry editor's lifetime. m_geometry is
// either null or the live editor, and the code below relies on that.
void CameraSettingsPanel::refreshCustomBlock(bool customMode) {
    syncVisible(m_customBlock, customMode);
    if (!customMode) {
        // Made anew on the next visit, so its unit starts at millimetres again.
        delete m_geometry;
        // refresh() comes here on each state change, so the pointer must be cleared: the next call
        // then deletes null, which does nothing, instead of freeing the editor twice. Null also
        // tells the next custom visit to build a new one.
        m_geometry = nullptr;
        return;
    }
    const ProjectState& state = m_model.state();
    m_canvasW->setValue(static_cast<double>(state.customCanvasW));
    m_canvasH->setValue(static_cast<double>(state.customCanvasH));
    if (!m_geometry) {
        m_geometry = new CustomGeometryEditor(m_model, m_customBlock);
        // Index 2 puts the editor between the canvas row's caption and the caption about labels.
        // It is created once per visit; later calls take the other branch and refresh it, so the
        // unit chosen in it survives state changes.
        m_customLayout->insertWidget(2, m_geometry);
    } else {
        m_geometry->refresh();
    }
}

} // namespace tarsil::app
