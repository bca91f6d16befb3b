/*
 * Builds the controls that edit one frame line, and a smaller pair of controls for the lens circle
 * and its diameter. The project data stays in the view model: a handler copies the stored value,
 * changes the copy and hands it back, and stateChanged then runs refresh, which writes the stored
 * values into the widgets. Edits that bear on fitting, such as scaling, aspect or container, also
 * ask the model to recompute the frame size once the change is stored. Check boxes, pickers and
 * the name field are connected to Qt signals that fire only for user input, so a refresh does not
 * come back as a new edit.
 */
#include "TarsilApp/views/FrameLineEditor.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
#include "cameras/CameraDatabase.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {

using reelkit::qs;

namespace {

// Keeps the order of the array as the order of the items, and stores each value as a plain int.
// The handlers cast that int back to the same enum, and refresh looks items up by it, so both
// sides must keep using int.
template <typename Enum, std::size_t N> PickerItems frameLineEditorEnumItems(const std::array<Enum, N>& cases) {
    PickerItems items;
    for (const Enum value : cases) items.emplace_back(qs(toString(value)), static_cast<int>(value));
    return items;
}

// A value missing from one of these arrays gets no item in its picker, so a new enum value has to
// be added here before a user can choose it.
constexpr std::array<Shading, 5> frameLineEditorShadings{Shading::none, Shading::pct25, Shading::pct50,
                                                         Shading::pct75, Shading::pct100};
constexpr std::array<CenterMark, 5> frameLineEditorCenterMarks{
    CenterMark::none, CenterMark::smallCross, CenterMark::largeCross, CenterMark::dot, CenterMark::thirds};
constexpr std::array<FrameGuideColor, 6> frameLineEditorGuideColors{
    FrameGuideColor::automatic, FrameGuideColor::white, FrameGuideColor::black,
    FrameGuideColor::red,       FrameGuideColor::green, FrameGuideColor::blue};
constexpr std::array<FrameLineStyle, 7> frameLineEditorStyles{
    FrameLineStyle::fullBox,     FrameLineStyle::topBottom, FrameLineStyle::leftRight,  FrameLineStyle::corner,
    FrameLineStyle::cornerTicks, FrameLineStyle::tickWidth, FrameLineStyle::tickHeight};
constexpr std::array<StyleLength, 4> frameLineEditorStyleLengths{StyleLength::short_, StyleLength::regular,
                                                                 StyleLength::medium, StyleLength::long_};

// The result serves as more than a label: the Fit Inside picker also stores it as item data, and
// chooseFitInside parses it back with fromString, so the text must stay one that fromString
// understands.
QString frameLineLetter(FrameLineID id) { return qs(toString(id)); }

} // namespace

FrameLineEditor::FrameLineEditor(ProjectViewModel& model, FrameLineID id, QWidget* parent)
    : QWidget(parent), m_model(model), m_id(id) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_enabled = new AppCheckbox(QStringLiteral("Enable Frame Line ") + frameLineLetter(id), this);
    layout->addWidget(m_enabled);
    // clicked is used instead of toggled because Qt does not emit it for setChecked; only a user's
    // press reaches editLine.
    connect(m_enabled, &QAbstractButton::clicked, this,
            [this](bool on) { editLine([on](FrameLine& line) { line.enabled = on; }); });

    // Ratio, fitting and guides stay editable while the line is off.
    m_aspect = panelPicker(this);
    // None and Custom share the item data with the real ratios, as marker numbers. chooseAspect
    // tells them apart by comparing for equality, so neither marker may equal a preset ratio.
    PickerItems aspects{{QStringLiteral("None"), aspectNoneValue}};
    for (const auto& [label, ratio] : AspectRatioPreset::all) aspects.emplace_back(qs(label), ratio);
    aspects.emplace_back(QString::fromUtf8("Custom\u2026"), aspectCustomValue);
    syncPickerItems(m_aspect, aspects);
    layout->addWidget(panelRow(QStringLiteral("Aspect Ratio"), {m_aspect}, this));
    connect(m_aspect, &QComboBox::activated, this,
            [this](int index) { chooseAspect(m_aspect->itemData(index).toDouble()); });

    m_customW = new NumberField(0, 3, this);
    m_customH = new NumberField(0, 3, this);
    auto* colon = panelHint(QStringLiteral(":"), this);
    m_ratioText = panelHint(QString(), this);
    m_customRow = panelRow(QStringLiteral("Custom Ratio"), {m_customW, colon, m_customH, m_ratioText}, this);
    layout->addWidget(m_customRow);
    m_customCaption = panelCaption(QString::fromUtf8("Width : height of the projected frame \u2014 e.g. 5 : 7 for a "
                                                     "vertical photo box, 7 : 5 for horizontal."),
                                   this);
    layout->addWidget(m_customCaption);
    // Each field commits its own side and takes the other from the stored line, not from the
    // neighbouring field. With 5 : 7 stored, typing 6 as the width sends 6 and 7.
    connect(m_customW, &NumberField::valueCommitted, this, [this](double width) {
        m_model.setCustomAspect(m_id, width, customAspectHeight(m_model.frameLine(m_id)));
    });
    connect(m_customH, &NumberField::valueCommitted, this, [this](double height) {
        m_model.setCustomAspect(m_id, customAspectWidth(m_model.frameLine(m_id)), height);
    });

    m_aspectLock = new AppCheckbox(QStringLiteral("Aspect Lock"), this);
    m_showLine = new AppCheckbox(QStringLiteral("Show Frame Line"), this);
    layout->addWidget(panelIndentedRow({m_aspectLock, m_showLine}, 16, this));
    connect(m_aspectLock, &QAbstractButton::clicked, this,
            [this](bool on) { editLine([on](FrameLine& line) { line.aspectLock = on; }); });
    connect(m_showLine, &QAbstractButton::clicked, this,
            [this](bool on) { editLine([on](FrameLine& line) { line.showFrameLine = on; }); });

    m_scaling = new NumberField(0, 2, this);
    layout->addWidget(panelRow(QStringLiteral("Scaling %"), {m_scaling}, this));
    // The typed number goes through clampedScaling before it is stored, and the refit follows
    // because the frame size depends on the scaling.
    connect(m_scaling, &NumberField::valueCommitted, this, [this](double typed) {
        editAndRefit([typed](FrameLine& line) { line.scalingPct = clampedScaling(typed); });
    });

    m_fitInside = panelPicker(this);
    m_fitInside->setToolTip(QStringLiteral("Size this line's locked aspect inside another frame line instead of "
                                           "the sensor, ARRI Frame Line Tool-style"));
    // The word Sensor is also the item data, and refresh passes the same string when fitWithin is
    // empty. Change one and the picker no longer finds its item.
    PickerItems containers{{QStringLiteral("Sensor"), QStringLiteral("Sensor")}};
    // The line being edited is left out, since it cannot be its own container. The list can be
    // built once because m_id is set at construction.
    for (const FrameLineID other : allFrameLineIDs)
        if (other != id) containers.emplace_back(QStringLiteral("Frame Line ") + frameLineLetter(other), frameLineLetter(other));
    syncPickerItems(m_fitInside, containers);
    layout->addWidget(panelRow(QStringLiteral("Fit Inside"), {m_fitInside}, this));
    connect(m_fitInside, &QComboBox::activated, this,
            [this](int index) { chooseFitInside(m_fitInside->itemData(index).toString()); });

    m_shading = panelPicker(this);
    syncPickerItems(m_shading, frameLineEditorEnumItems(frameLineEditorShadings));
    layout->addWidget(panelRow(QStringLiteral("Shading"), {m_shading}, this));
    connect(m_shading, &QComboBox::activated, this, [this](int index) {
        const auto shading = static_cast<Shading>(m_shading->itemData(index).toInt());
        editLine([shading](FrameLine& line) { line.shading = shading; });
    });

    m_centerMark = panelPicker(this);
    syncPickerItems(m_centerMark, frameLineEditorEnumItems(frameLineEditorCenterMarks));
    layout->addWidget(panelRow(QStringLiteral("Center Mark"), {m_centerMark}, this));
    connect(m_centerMark, &QComboBox::activated, this, [this](int index) {
        const auto mark = static_cast<CenterMark>(m_centerMark->itemData(index).toInt());
        editLine([mark](FrameLine& line) { line.centerMark = mark; });
    });

    m_guideColor = panelPicker(this);
    syncPickerItems(m_guideColor, frameLineEditorEnumItems(frameLineEditorGuideColors));
    layout->addWidget(panelRow(QStringLiteral("Guide Color"), {m_guideColor}, this));
    connect(m_guideColor, &QComboBox::activated, this, [this](int index) {
        const auto color = static_cast<FrameGuideColor>(m_guideColor->itemData(index).toInt());
        editLine([color](FrameLine& line) { line.guideColor = color; });
    });

    m_guideOpacity = panelPicker(this);
    PickerItems opacities;
    for (const int percent : BlackmagicGuidePresets::opacities)
        opacities.emplace_back(QString::number(percent) + QLatin1Char('%'), percent);
    syncPickerItems(m_guideOpacity, opacities);
    layout->addWidget(panelRow(QStringLiteral("Guide Opacity"), {m_guideOpacity}, this));
    connect(m_guideOpacity, &QComboBox::activated, this, [this](int index) {
        // The items hold whole percents while the line stores a fraction: 50 becomes 0.5. Dividing
        // by 100.0 matters, as whole-number division would turn 50 into 0.
        const double opacity = m_guideOpacity->itemData(index).toInt() / 100.0;
        editLine([opacity](FrameLine& line) { line.guideOpacity = opacity; });
    });

    m_safeArea = panelPicker(this);
    PickerItems safeAreas;
    for (const int percent : BlackmagicGuidePresets::safeAreaPercentages)
        safeAreas.emplace_back(QString::number(percent) + QLatin1Char('%'), percent);
    syncPickerItems(m_safeArea, safeAreas);
    m_safeAreaRow = panelRow(QStringLiteral("Safe Area Preset"), {m_safeArea}, this);
    layout->addWidget(m_safeAreaRow);
    // The preset has no stored field of its own. It writes the same scalingPct as the Scaling %
    // field, and refresh works out the selected preset from that number.
    connect(m_safeArea, &QComboBox::activated, this, [this](int index) {
        const int percent = m_safeArea->itemData(index).toInt();
        editAndRefit([percent](FrameLine& line) { line.scalingPct = percent; });
    });

    m_alignCenter = panelPicker(this);
    PickerItems letters;
    // Unlike Fit Inside, this list includes the line itself: its own id is what chooseFitInside
    // stores when there is no container.
    for (const FrameLineID line : allFrameLineIDs) letters.emplace_back(frameLineLetter(line), static_cast<int>(line));
    syncPickerItems(m_alignCenter, letters);
    layout->addWidget(panelRow(QStringLiteral("Align Center to"), {m_alignCenter}, this));
    connect(m_alignCenter, &QComboBox::activated, this, [this](int index) {
        const auto target = static_cast<FrameLineID>(m_alignCenter->itemData(index).toInt());
        editLine([target](FrameLine& line) { line.alignCenterTo = target; });
    });

    // Size, placement and drawing: inert and dimmed while the line is off.
    m_sizeGroup = new QWidget(this);
    // The controls below are children of the group, so refresh can dim them through this one
    // widget instead of one by one.
    auto* group = new QVBoxLayout(m_sizeGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(12);
    m_frameW = new NumberField(0, 0, m_sizeGroup);
    m_frameH = new NumberField(0, 0, m_sizeGroup);
    // One row, two fields: each is read by its own measure.
    reelkit::DS::setAccessibleName(m_frameW, QStringLiteral("Frame line width px"));
    reelkit::DS::setAccessibleName(m_frameH, QStringLiteral("Frame line height px"));
    group->addWidget(panelRow(QStringLiteral("Frame Line W / H px"), {m_frameW, m_frameH}, m_sizeGroup));
    // Only the side that was typed carries a number; the other is passed as nullopt, so the model
    // can tell which of the two the user set.
    connect(m_frameW, &NumberField::valueCommitted, this,
            [this](double width) { m_model.manualSizeEdit(m_id, width, std::nullopt); });
    connect(m_frameH, &NumberField::valueCommitted, this,
            [this](double height) { m_model.manualSizeEdit(m_id, std::nullopt, height); });

    m_offsetLeft = new NumberField(0, 0, m_sizeGroup);
    m_offsetTop = new NumberField(0, 0, m_sizeGroup);
    reelkit::DS::setAccessibleName(m_offsetLeft, QStringLiteral("Offset left px"));
    reelkit::DS::setAccessibleName(m_offsetTop, QStringLiteral("Offset top px"));
    group->addWidget(panelRow(QStringLiteral("Offset Left / Top px"), {m_offsetLeft, m_offsetTop}, m_sizeGroup));
    connect(m_offsetLeft, &NumberField::valueCommitted, this,
            [this](double left) { editLine([left](FrameLine& line) { line.offsetLeft = left; }); });
    connect(m_offsetTop, &NumberField::valueCommitted, this,
            [this](double top) { editLine([top](FrameLine& line) { line.offsetTop = top; }); });

    m_style = panelPicker(m_sizeGroup);
    syncPickerItems(m_style, frameLineEditorEnumItems(frameLineEditorStyles));
    group->addWidget(panelRow(QStringLiteral("Style"), {m_style}, m_sizeGroup));
    connect(m_style, &QComboBox::activated, this, [this](int index) {
        const auto style = static_cast<FrameLineStyle>(m_style->itemData(index).toInt());
        editLine([style](FrameLine& line) { line.style = style; });
    });

    m_lineWidth = panelPicker(m_sizeGroup);
    PickerItems widths;
    // Both ends count, giving the items 1 px to 8 px, with the bare number as item data.
    for (int width = 1; width <= 8; ++width) widths.emplace_back(QString::number(width) + QStringLiteral(" px"), width);
    syncPickerItems(m_lineWidth, widths);
    group->addWidget(panelRow(QStringLiteral("Line Width"), {m_lineWidth}, m_sizeGroup));
    connect(m_lineWidth, &QComboBox::activated, this, [this](int index) {
        const int width = m_lineWidth->itemData(index).toInt();
        editLine([width](FrameLine& line) { line.lineWidth = width; });
    });

    m_styleLength = panelPicker(m_sizeGroup);
    syncPickerItems(m_styleLength, frameLineEditorEnumItems(frameLineEditorStyleLengths));
    group->addWidget(panelRow(QStringLiteral("Style Length"), {m_styleLength}, m_sizeGroup));
    connect(m_styleLength, &QComboBox::activated, this, [this](int index) {
        const auto length = static_cast<StyleLength>(m_styleLength->itemData(index).toInt());
        editLine([length](FrameLine& line) { line.styleLength = length; });
    });

    m_formatName = new QLineEdit(m_sizeGroup);
    m_formatName->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_formatName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addWidget(panelRow(QStringLiteral("Format Name"), {m_formatName}, m_sizeGroup));
    // textEdited fires for typing but not for setText, so writing the cut name back into the field
    // below does not start this handler again. The name is stored on each edit, without waiting
    // for Return.
    connect(m_formatName, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string name = cutFormatName(text.toStdString());
        // Capturing name by reference works because editLine runs the change before it returns; a
        // change kept for later would need its own copy.
        editLine([&name](FrameLine& line) { line.formatName = name; });
        // A character past the limit changes nothing stored, so no refresh
        // comes to take it out of the field.
        syncText(m_formatName, qs(m_model.frameLine(m_id).formatName));
    });
    layout->addWidget(m_sizeGroup);

    // Connected after the controls are built, because refresh uses nearly all of these pointers
    // without a null check. The direct call that follows fills the controls at once, with no need
    // to wait for a first state change.
    connect(&m_model, &ProjectViewModel::stateChanged, this, &FrameLineEditor::refresh);
    refresh();
}

// Starts from the line as stored at this moment, so fields the change does not touch keep their
// current values. The change should leave the line's identity alone, since setFrameLine is given
// no separate id.
void FrameLineEditor::editLine(const std::function<void(FrameLine&)>& change) {
    FrameLine line = m_model.frameLine(m_id);
    change(line);
    m_model.setFrameLine(line);
}

// The order matters: the changed line must be in the model before recomputeFrameSize runs, because
// that call is given only the id and not the new values.
void FrameLineEditor::editAndRefit(const std::function<void(FrameLine&)>& change) {
    editLine(change);
    m_model.recomputeFrameSize(m_id, {});
}

// Handles three kinds of value. Custom passes the line's present custom width and height to the
// model, None clears the ratio, and any other number is stored as the ratio itself, so picking
// 1.85 would set aspectRatio to 1.85.
void FrameLineEditor::chooseAspect(double value) {
    if (value == aspectCustomValue) {
        const FrameLine line = m_model.frameLine(m_id);
        m_model.setCustomAspect(m_id, customAspectWidth(line), customAspectHeight(line));
        return;
    }
    // Both custom sides are cleared along with the new choice, because refresh takes a set
    // customAspectW to mean a custom ratio and would keep the custom row on screen.
    editAndRefit([value](FrameLine& line) {
        line.customAspectW.reset();
        line.customAspectH.reset();
        line.aspectRatio = value == aspectNoneValue ? std::nullopt : std::optional<double>(value);
    });
}

// Text that parses to no frame line leaves the container empty, which means fitting to the sensor.
void FrameLineEditor::chooseFitInside(const QString& value) {
    std::optional<FrameLineID> container = fromString<FrameLineID>(value.toStdString());
    // The picker does not offer the line itself, but the check keeps the rule here too: a line
    // never becomes its own container through this method.
    if (container == m_id) container.reset();
    // The centre follows the container and replaces an earlier Align Center choice. If line A is
    // put inside B, both fitWithin and alignCenterTo become B; with no container, fitWithin is
    // empty and A is centred on itself again.
    editAndRefit([this, container](FrameLine& line) {
        line.fitWithin = container;
        line.alignCenterTo = container.value_or(m_id);
    });
}

// Works from one copy of the line, so the line's controls all show the same state. It only reads
// from the model; an edit made here would raise stateChanged while that signal is still being
// handled.
void FrameLineEditor::refresh() {
    const FrameLine line = m_model.frameLine(m_id);
    syncChecked(m_enabled, line.enabled);
    syncPickerValue(m_aspect, aspectPickerValue(line));

    // The width alone decides whether the ratio counts as custom. The custom fields are written
    // only in that case, so while hidden they keep their earlier numbers.
    const bool custom = line.customAspectW.has_value();
    syncVisible(m_customRow, custom);
    syncVisible(m_customCaption, custom);
    if (custom) {
        m_customW->setValue(customAspectWidth(line));
        m_customH->setValue(customAspectHeight(line));
        syncText(m_ratioText, qs(customRatioText(line)));
    }
    syncChecked(m_aspectLock, line.aspectLock);
    syncChecked(m_showLine, line.showFrameLine);
    m_scaling->setValue(line.scalingPct);
    syncPickerValue(m_fitInside,
                    line.fitWithin ? frameLineLetter(*line.fitWithin) : QStringLiteral("Sensor"));
    syncPickerValue(m_shading, static_cast<int>(line.shading));
    syncPickerValue(m_centerMark, static_cast<int>(line.centerMark));
    // Shows the effective colour, whereas the picker's handler writes guideColor; the two are
    // separate readings of the line.
    syncPickerValue(m_guideColor, static_cast<int>(line.effectiveGuideColor()));
    // Turns the stored fraction back into the percent that the items are keyed by, the reverse of
    // the division in the picker's handler.
    syncPickerValue(m_guideOpacity, guideOpacityPercent(line.guideOpacity));

    // The lookup can come back empty, so the camera is tested before its manufacturer is read.
    // Without a camera the safe area row is hidden, just as for other makers.
    const auto camera = CameraDatabase::camera(m_model.state());
    const bool apple = camera && camera->manufacturer == CameraManufacturer::apple;
    syncVisible(m_safeAreaRow, apple);
    if (apple) syncPickerValue(m_safeArea, safeAreaPercent(line.scalingPct));
    syncPickerValue(m_alignCenter, static_cast<int>(line.alignCenterTo));

    // Only the group is dimmed; the values below are still written while the line is off, so they
    // are current when it is enabled again.
    syncDimmed(m_sizeGroup, !line.enabled);
    m_frameW->setValue(line.frameW);
    m_frameH->setValue(line.frameH);
    m_offsetLeft->setValue(line.offsetLeft);
    m_offsetTop->setValue(line.offsetTop);
    syncPickerValue(m_style, static_cast<int>(line.style));
    syncPickerValue(m_lineWidth, static_cast<int>(line.lineWidth));
    syncPickerValue(m_styleLength, static_cast<int>(line.styleLength));
    syncText(m_formatName, qs(line.formatName));
}

// Edits two fields of the frame leader, which is part of the project state, so each handler copies
// the whole state, changes one field and sets it back. The copy is taken inside the handler: one
// kept from construction would undo later edits made elsewhere.
LensCircleControls::LensCircleControls(ProjectViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_circle = new AppCheckbox(QString(), this);
    m_circle->setToolTip(QStringLiteral("Raw anamorphic appears oval; display desqueeze restores a circle"));
    // The box has no text of its own, so this name is what a screen reader can announce.
    reelkit::DS::setAccessibleName(m_circle, QStringLiteral("Lens Circle"));
    m_size = panelPicker(this, 64);
    m_size->setToolTip(QStringLiteral("Diameter on the 1080-line scale"));
    PickerItems sizes;
    for (const int size : LeaderPointSize::circle) sizes.emplace_back(QString::number(size), size);
    syncPickerItems(m_size, sizes);
    layout->addWidget(m_circle);
    layout->addWidget(m_size);
    layout->addStretch(1);

    connect(m_circle, &QAbstractButton::clicked, this, [this](bool on) {
        ProjectState state = m_model.state();
        state.frameLeader.circle = on;
        m_model.setState(state);
    });
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        ProjectState state = m_model.state();
        state.frameLeader.circleSize = m_size->itemData(index).toInt();
        m_model.setState(state);
    });
    connect(&m_model, &ProjectViewModel::stateChanged, this, &LensCircleControls::refresh);
    refresh();
}

void LensCircleControls::refresh() {
    const FrameLeader& leader = m_model.state().frameLeader;
    syncChecked(m_circle, leader.circle);
    syncPickerValue(m_size, static_cast<int>(leader.circleSize));
    // The picker still shows the stored diameter while the circle is off, but cannot be changed
    // until the circle is switched on.
    syncEnabled(m_size, leader.circle);
}

} // namespace tarsil::app
