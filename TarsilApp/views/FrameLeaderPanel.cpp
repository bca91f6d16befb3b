/*
 * Builds the frame leader's settings panel and keeps it in step with the project. The constructor
 * lays out the rows and wires the controls; a user's change goes through editLeader, which copies
 * the project state, alters its FrameLeader and hands the copy back to the view model. The model's
 * stateChanged signal runs refresh, which writes the current state into the controls, their
 * visibility and their enabled state. Check boxes, combo boxes and text fields are wired to
 * signals that Qt does not send for programmatic changes, so refresh does not feed back into the
 * model; the logo slider has its signals blocked instead.
 */
#include "TarsilApp/views/FrameLeaderPanel.h"

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/EditorValues.h"
#include "TarsilApp/views/FrameLineEditor.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/NumberField.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/PanelSync.h"
#include "TarsilApp/views/Section.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {

using reelkit::qs;

namespace {

// The order of entries in the star-fit picker. Each entry carries its enum value as item data, so
// reordering this list changes the menu without changing what a choice stores.
constexpr std::array<SiemensStarsFitTarget, 5> leaderPanelStarFits{
    SiemensStarsFitTarget::sensor, SiemensStarsFitTarget::a, SiemensStarsFitTarget::b, SiemensStarsFitTarget::c,
    SiemensStarsFitTarget::custom};
// Runs parallel to allFrameLineIDs: toggle i of the ratio row reads and writes the flag at
// position i, so both must keep the order A, B, C.
constexpr std::array<bool FrameLeader::*, 3> leaderPanelRatioFlags{&FrameLeader::showRatioA, &FrameLeader::showRatioB,
                                                                   &FrameLeader::showRatioC};
/// The slider moves in hundredths of a percent, so it runs as if continuous.
constexpr int leaderPanelSliderSteps = 100;

QString leaderPanelAlignmentIcon(LeaderTextAlignment alignment) {
    switch (alignment) {
    case LeaderTextAlignment::left: return QStringLiteral("text.alignleft");
    case LeaderTextAlignment::center: return QStringLiteral("text.aligncenter");
    case LeaderTextAlignment::right: return QStringLiteral("text.alignright");
    }
    // Reached only by a value outside the enumerators; centre is the fallback.
    return QStringLiteral("text.aligncenter");
}

/// Three toggles "A", "B", "C", 16 px apart.
QWidget* leaderPanelLineToggles(std::array<QAbstractButton*, 3>& toggles, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Fills the caller's array as well as the layout. The index is the link to the line: handlers
    // and refresh pair toggles[i] with the line at position i.
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        toggles[i] = new AppCheckbox(qs(toString(allFrameLineIDs[i])), group);
        layout->addWidget(toggles[i]);
    }
    return group;
}

// The frame line a star-fit region stands for, or nothing for the sensor and custom regions, which
// depend on no line. refresh uses the empty answer to keep those two choosable at all times.
std::optional<FrameLineID> leaderPanelFitLine(SiemensStarsFitTarget target) {
    switch (target) {
    case SiemensStarsFitTarget::a: return FrameLineID::a;
    case SiemensStarsFitTarget::b: return FrameLineID::b;
    case SiemensStarsFitTarget::c: return FrameLineID::c;
    default: return std::nullopt;
    }
}

bool leaderPanelLineEnabled(const ProjectState& state, FrameLineID id) { return state.frameLine(id).enabled; }

} // namespace

// The model is kept by reference and must outlive the panel. The order of the blocks below is the
// order of the rows on screen, and the closing refresh needs every control to exist.
FrameLeaderPanel::FrameLeaderPanel(ProjectViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new Section(QStringLiteral("Frame Leader"), this);
    outer->addWidget(section);
    QVBoxLayout* rows = section->contentLayout();

    // Show Frame Lines
    rows->addWidget(panelRow(QStringLiteral("Show Frame Lines"), {leaderPanelLineToggles(m_showLines, section)}, section));
    for (std::size_t i = 0; i < m_showLines.size(); ++i)
        connect(m_showLines[i], &QAbstractButton::clicked, this, [this, i](bool on) {
            editLeader([&](FrameLeader& leader) {
                if (on) leader.showLines.insert(allFrameLineIDs[i]);
                else leader.showLines.erase(allFrameLineIDs[i]);
            });
        });

    // The five texts
    LabeledRow* title = makeTextRow(QStringLiteral("Title"), &FrameLeader::title, LeaderElementID::title, 0);
    m_useProject = new BorderedButton(QStringLiteral("Use Project"), false, title);
    m_useProject->setToolTip(QStringLiteral("Fill from the Project module: Job Name, then Job Number"));
    connect(m_useProject, &QPushButton::clicked, this, &FrameLeaderPanel::useProjectTitle);
    rows->addWidget(title);
    // A text row's extras sit on a line of their own under it: beside the
    // field they would widen the column past its narrowest width.
    m_useProjectRow = panelIndentedRow({m_useProject}, LabeledRow::spacing, section);
    rows->addWidget(m_useProjectRow);

    LabeledRow* director =
        makeTextRow(QStringLiteral("Director"), &FrameLeader::director, LeaderElementID::director, 1);
    m_directorPrefix = new AppCheckbox(QStringLiteral("DIR:"), director);
    m_directorPrefix->setToolTip(QStringLiteral("Render the credit as DIR: <name>"));

    connect(m_directorPrefix, &QAbstractButton::clicked, this,
            [this](bool on) { editLeader([on](FrameLeader& leader) { leader.directorPrefix = on; }); });
    rows->addWidget(director);
    rows->addWidget(panelIndentedRow({m_directorPrefix}, LabeledRow::spacing, section));

    LabeledRow* dop = makeTextRow(QStringLiteral("DoP"), &FrameLeader::dop, LeaderElementID::dop, 2);
    m_dopPrefix = new AppCheckbox(QStringLiteral("DoP:"), dop);
    m_dopPrefix->setToolTip(QStringLiteral("Render the credit as DoP: <name>"));

    connect(m_dopPrefix, &QAbstractButton::clicked, this,
            [this](bool on) { editLeader([on](FrameLeader& leader) { leader.dopPrefix = on; }); });
    m_dopSuffix = panelPicker(dop, 76);
    m_dopSuffix->setToolTip(QStringLiteral("Cinematography society appended after the DoP name, e.g. \", ASC\""));
    // The first entry carries an empty QString as its data, so choosing None stores an empty
    // suffix, while the other entries store their own text.
    PickerItems suffixes{{QStringLiteral("None"), QString()}};
    for (const auto suffix : FrameLeader::dopSuffixOptions) suffixes.emplace_back(qs(suffix), qs(suffix));
    syncPickerItems(m_dopSuffix, suffixes);
    m_dopSuffix->setObjectName(QStringLiteral("dopSuffix"));
    reelkit::DS::setAccessibleName(m_dopSuffix, QStringLiteral("DoP society"));
    connect(m_dopSuffix, &QComboBox::activated, this, [this](int index) {
        const std::string suffix = m_dopSuffix->itemData(index).toString().toStdString();
        editLeader([&suffix](FrameLeader& leader) { leader.dopSuffix = suffix; });
    });
    rows->addWidget(dop);
    rows->addWidget(panelIndentedRow({m_dopPrefix, m_dopSuffix}, LabeledRow::spacing, section));

    rows->addWidget(makeTextRow(QStringLiteral("Text 1"), &FrameLeader::text1, LeaderElementID::text1, 3));
    rows->addWidget(makeTextRow(QStringLiteral("Text 2"), &FrameLeader::text2, LeaderElementID::text2, 4));

    // Center Marker
    m_centerMarker = new AppCheckbox(QString(), section);
    // The check box has no text of its own because the row's label names it, so a screen reader
    // needs the name set here.
    reelkit::DS::setAccessibleName(m_centerMarker, QStringLiteral("Center Marker"));
    // Size pickers come from makeSizePicker, which also connects them and registers them for
    // refresh; no further wiring is needed here.
    m_centerMarkerSize = makeSizePicker(&FrameLeader::centerMarkerSize);
    rows->addWidget(panelRow(QStringLiteral("Center Marker"), {m_centerMarker, m_centerMarkerSize}, section));
    connect(m_centerMarker, &QAbstractButton::clicked, this,
            [this](bool on) { editLeader([on](FrameLeader& leader) { leader.centerMarker = on; }); });

    rows->addWidget(panelRow(QStringLiteral("Lens Circle"), {new LensCircleControls(m_model, section)}, section));

    // Siemens Stars
    m_stars = new AppCheckbox(QString(), section);
    reelkit::DS::setAccessibleName(m_stars, QStringLiteral("Siemens Stars"));
    connect(m_stars, &QAbstractButton::clicked, this,
            [this](bool on) { editLeader([on](FrameLeader& leader) { leader.siemensStars = on; }); });
    m_starFit = panelPicker(section, 130);
    m_starFit->setToolTip(QStringLiteral("Region the four stars auto-fit into"));
    PickerItems fits;
    for (const auto fit : leaderPanelStarFits) fits.emplace_back(qs(toString(fit)), static_cast<int>(fit));
    syncPickerItems(m_starFit, fits);
    connect(m_starFit, &QComboBox::activated, this, [this](int index) {
        const auto fit = static_cast<SiemensStarsFitTarget>(m_starFit->itemData(index).toInt());
        editLeader([fit](FrameLeader& leader) { leader.siemensStarsFit = fit; });
    });
    m_starSize = makeSizePicker(&FrameLeader::siemensStarsSize);
    m_starSize->setToolTip(QStringLiteral("Scale relative to the auto-fit (140 = 100%)"));
    // The offsets share one container so that refresh can show or hide both fields and their hints
    // at once.
    m_starOffsets = new QWidget(section);
    auto* offsets = new QHBoxLayout(m_starOffsets);
    offsets->setContentsMargins(0, 0, 0, 0);
    offsets->setSpacing(LabeledRow::spacing);
    m_starX = new NumberField(0, 0, m_starOffsets);
    m_starY = new NumberField(0, 0, m_starOffsets);
    m_starX->setObjectName(QStringLiteral("starOffsetX"));
    m_starY->setObjectName(QStringLiteral("starOffsetY"));
    for (NumberField* field : {m_starX, m_starY}) field->setFixedWidth(62);
    m_starX->setToolTip(QStringLiteral(
        "Star-center X offset from each sensor corner, in photosites (applied symmetrically)"));
    m_starY->setToolTip(QStringLiteral(
        "Star-center Y offset from each sensor corner, in photosites (applied symmetrically)"));
    offsets->addWidget(panelHint(QStringLiteral("X"), m_starOffsets));
    offsets->addWidget(m_starX);
    offsets->addWidget(panelHint(QStringLiteral("Y"), m_starOffsets));
    offsets->addWidget(m_starY);
    rows->addWidget(panelRow(QStringLiteral("Siemens Stars"), {m_stars, m_starFit, m_starSize}, section));
    offsets->setContentsMargins(Caption::indent, 0, 0, 0);
    offsets->addStretch(1);
    rows->addWidget(m_starOffsets);
    connect(m_starX, &NumberField::valueCommitted, this, [this](double typed) {
        // A value that starOffset cannot represent is dropped without an edit. Otherwise the
        // fraction is cut and negatives become 0: 120.9 stores 120, and -5 stores 0.
        if (const auto offset = starOffset(typed))
            editLeader([offset](FrameLeader& leader) { leader.siemensStarsOffsetX = *offset; });
    });
    connect(m_starY, &NumberField::valueCommitted, this, [this](double typed) {
        if (const auto offset = starOffset(typed))
            editLeader([offset](FrameLeader& leader) { leader.siemensStarsOffsetY = *offset; });
    });

    // Format Arrows and their placement
    auto* arrowToggles = leaderPanelLineToggles(m_arrowLines, section);
    m_arrowSize = makeSizePicker(&FrameLeader::formatArrowsSize);
    m_arrowSize->setToolTip(QStringLiteral("Applies to every shown arrow set"));
    rows->addWidget(panelRow(QStringLiteral("Format Arrows"), {arrowToggles, m_arrowSize}, section));
    for (std::size_t i = 0; i < m_arrowLines.size(); ++i)
        connect(m_arrowLines[i], &QAbstractButton::clicked, this, [this, i](bool on) {
            // A set holds the chosen lines, so turning one on or off leaves the others alone.
            // refresh shows an arrow toggle as checked only while its line is enabled.
            editLeader([&](FrameLeader& leader) {
                if (on) leader.formatArrowLines.insert(allFrameLineIDs[i]);
                else leader.formatArrowLines.erase(allFrameLineIDs[i]);
            });
        });
    m_arrowPlacement = new SegmentedPicker(section);
    // Each segment's tag is the placement's integer value, which the handler reads back and
    // refresh uses to select the segment.
    for (const auto placement : {FormatArrowPlacement::sides, FormatArrowPlacement::corners})
        m_arrowPlacement->addSegment(qs(toString(placement)), static_cast<int>(placement));
    m_arrowPlacement->setFixedPickerWidth(180);
    m_arrowPlacement->setToolTip(QStringLiteral("Place arrow tips at side midpoints or box corners"));
    rows->addWidget(panelRow(QStringLiteral("Arrow Position"), {m_arrowPlacement}, section));
    connect(m_arrowPlacement, &SegmentedPicker::activated, this, [this](int index) {
        const auto placement = static_cast<FormatArrowPlacement>(m_arrowPlacement->tag(index).toInt());
        editLeader([placement](FrameLeader& leader) { leader.formatArrowPlacement = placement; });
    });

    // Aspect Ratio Labels
    auto* ratioToggles = leaderPanelLineToggles(m_ratioLabels, section);
    m_ratioSize = makeSizePicker(&FrameLeader::ratioLabelSize);
    rows->addWidget(panelRow(QStringLiteral("Aspect Ratio Labels"), {ratioToggles, m_ratioSize}, section));
    for (std::size_t i = 0; i < m_ratioLabels.size(); ++i)
        connect(m_ratioLabels[i], &QAbstractButton::clicked, this, [this, i](bool on) {
            // Ratio labels are three separate flags rather than a set, so the array of member
            // pointers picks the flag: i = 1 writes showRatioB.
            editLeader([i, on](FrameLeader& leader) { leader.*leaderPanelRatioFlags[i] = on; });
        });

    // Sensor Image Area
    m_sensorArea = new AppCheckbox(QString(), section);
    reelkit::DS::setAccessibleName(m_sensorArea, QStringLiteral("Sensor Image Area"));
    m_sensorSize = makeSizePicker(&FrameLeader::sensorAreaSize);
    m_sensorBorder = new AppCheckbox(QStringLiteral("Border"), section);
    m_sensorBorder->setToolTip(QStringLiteral(
        "Draw the thin border marking the sensor active image area; uncheck to keep only the label"));
    rows->addWidget(panelRow(QStringLiteral("Sensor Image Area"), {m_sensorArea, m_sensorSize, m_sensorBorder}, section));
    connect(m_sensorArea, &QAbstractButton::clicked, this,
            [this](bool on) { editLeader([on](FrameLeader& leader) { leader.showSensorArea = on; }); });
    // The border flag is independent of the area flag; turning the area off disables this box in
    // refresh but keeps its stored value.
    connect(m_sensorBorder, &QAbstractButton::clicked, this,
            [this](bool on) { editLeader([on](FrameLeader& leader) { leader.showSensorBorder = on; }); });

    // Camera Info
    m_cameraInfo = new AppCheckbox(QStringLiteral("Split into lines"), section);
    m_cameraInfo->setToolTip(QStringLiteral(
        "Break the camera/format caption into one detail per line instead of a single long line"));
    rows->addWidget(panelRow(QStringLiteral("Camera Info"), {m_cameraInfo}, section));
    connect(m_cameraInfo, &QAbstractButton::clicked, this,
            [this](bool on) { editLeader([on](FrameLeader& leader) { leader.cameraInfoParagraphs = on; }); });

    // Logo
    auto* upload = new BorderedButton(QString::fromUtf8("Upload Custom Logo\u2026"), false, section);
    m_removeLogo = new BorderedButton(QStringLiteral("Remove"), false, section);
    rows->addWidget(panelRow(QStringLiteral("Logo"), {upload}, section));
    // On its own line under the upload button, so refresh can hide it while no custom logo is set.
    m_removeLogoRow = panelIndentedRow({m_removeLogo}, LabeledRow::spacing, section);
    rows->addWidget(m_removeLogoRow);
    connect(upload, &QPushButton::clicked, this, [this] { m_model.chooseCustomLogo(); });
    connect(m_removeLogo, &QPushButton::clicked, this,
            [this] { editLeader([](FrameLeader& leader) { leader.logoSource = LogoSource::none(); }); });

    m_logoHeight = new QSlider(Qt::Horizontal, section);
    m_logoHeight->setObjectName(QStringLiteral("logoHeight"));
    m_logoHeight->setFixedWidth(140);
    // Hundredths of a percent as integers: 2 % to 60 % becomes 200 to 6000, the same limits
    // logoHeightFraction applies.
    m_logoHeight->setRange(2 * leaderPanelSliderSteps, 60 * leaderPanelSliderSteps);
    m_logoHeightText = panelHint(QString(), section);
    QFont digits = m_logoHeightText->font();
    // A fixed-pitch family gives digits equal widths, so the reading does not shift while the
    // slider moves.
    digits.setFamily(QStringLiteral("DejaVu Sans Mono"));
    m_logoHeightText->setFont(digits);
    m_logoHeightRow = panelRow(QStringLiteral("Logo Height %"), {m_logoHeight, m_logoHeightText}, section);
    rows->addWidget(m_logoHeightRow);
    connect(m_logoHeight, &QSlider::valueChanged, this, [this](int value) {
        // Dividing in floating point keeps the hundredths: 1234 becomes 12.34 percent and is
        // stored as 0.1234.
        const double fraction = logoHeightFraction(static_cast<double>(value) / leaderPanelSliderSteps);
        editLeader([fraction](FrameLeader& leader) { leader.logoHeightFraction = fraction; });
    });

    // Layout
    auto* resetLayoutButton = new BorderedButton(QStringLiteral("Reset Layout"), false, section);
    QLabel* dragHint =
        panelHint(QString::fromUtf8("Drag elements (and Siemens stars) in the preview \u00b7 "
                                    "Ctrl bypasses snapping \u00b7 arrows nudge"),
                  section);
    dragHint->setWordWrap(true);
    // Its height follows its width, as for any wrapped label.
    QSizePolicy hintPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hintPolicy.setHeightForWidth(true);
    dragHint->setSizePolicy(hintPolicy);
    rows->addWidget(panelRow(QStringLiteral("Layout"), {resetLayoutButton, dragHint}, section));
    connect(resetLayoutButton, &QPushButton::clicked, this, &FrameLeaderPanel::resetLayout);

    auto* note = panelHint(QStringLiteral("No manufacturer logos are bundled. Drop in your own artwork (PNG with "
                                          "transparency recommended)."),
                           section);
    note->setWordWrap(true);
    rows->addWidget(note);

    // A row of a check and pickers names each picker by what it sets, or a
    // reader hears "Siemens Stars, 140" for the size and the fit alike.
    const std::pair<QComboBox*, const char*> pickers[] = {{m_centerMarkerSize, "Center Marker size"},
                                                          {m_starFit, "Siemens Stars fit"},
                                                          {m_starSize, "Siemens Stars size"},
                                                          {m_arrowSize, "Format Arrows size"},
                                                          {m_ratioSize, "Aspect Ratio Labels size"},
                                                          {m_sensorSize, "Sensor Image Area size"}};
    for (const auto& [picker, name] : pickers) reelkit::DS::setAccessibleName(picker, QString::fromLatin1(name));

    // Connected before the first refresh, and both come last: refresh dereferences the controls
    // created above.
    connect(&m_model, &ProjectViewModel::stateChanged, this, &FrameLeaderPanel::refresh);
    refresh();
}

// Builds one text row: field, size picker and alignment menu. The member pointer tells the
// handlers which of the leader's texts to edit, so one routine serves all five; it is also stored
// in m_texts[index] with the element, for refresh to read back.
LabeledRow* FrameLeaderPanel::makeTextRow(const QString& label, LeaderTextField FrameLeader::*field,
                                          LeaderElementID element, std::size_t index) {
    auto* row = new LabeledRow(label, nullptr, this);
    TextRow& text = m_texts[index];
    text.field = field;
    text.element = element;
    text.text = new QLineEdit(row);
    text.text->setObjectName(label);
    text.text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    text.text->setMinimumWidth(60);
    row->addWidget(text.text, 1);
    // textEdited is sent for typing but not for setText, so refresh can write the field without
    // starting another edit. Each keystroke is a state change of its own.
    connect(text.text, &QLineEdit::textEdited, this, [this, field](const QString& typed) {
        const std::string value = typed.toStdString();
        editLeader([&](FrameLeader& leader) { (leader.*field).text = value; });
    });

    text.size = panelPicker(row, 64);
    PickerItems sizes;
    for (const int size : LeaderPointSize::all) sizes.emplace_back(QString::number(size), size);
    syncPickerItems(text.size, sizes);
    row->addWidget(text.size);
    // Beside the field the row names, it sets the text's size.
    reelkit::DS::setAccessibleName(text.size, label + QStringLiteral(" size"));
    // The picker pointer is captured by value because the local reference to the row's slot ends
    // with this function.
    connect(text.size, &QComboBox::activated, this, [this, field, picker = text.size](int i) {
        const std::int64_t size = picker->itemData(i).toInt();
        editLeader([&](FrameLeader& leader) { (leader.*field).pointSize = size; });
    });

    text.alignment = new QToolButton(row);
    // Its menu opens on a click; its icon says what the menu holds.
    reelkit::DS::hideMenuArrow(text.alignment);
    text.alignment->setAutoRaise(true);
    text.alignment->setFixedSize(28, 24);
    text.alignment->setIconSize(QSize(20, 20));
    text.alignment->setPopupMode(QToolButton::InstantPopup);
    text.alignment->setToolTip(QStringLiteral("Anchor edge / justification"));
    auto* menu = new QMenu(text.alignment);
    for (const auto alignment : {LeaderTextAlignment::left, LeaderTextAlignment::center, LeaderTextAlignment::right}) {
        QAction* action = menu->addAction(reelkit::DS::icon(leaderPanelAlignmentIcon(alignment), 16, AppTheme::primaryText()),
                                          qs(toString(alignment)));
        connect(action, &QAction::triggered, this, [this, element, alignment] {
            // The position in effect is kept, so an element never dragged
            // gets its default position stored with the new alignment.
            const LeaderElementLayout current = m_model.effectiveLeaderLayout(element);
            editLeader([&](FrameLeader& leader) { leader.setLayout({current.position, alignment}, element); });
        });
    }
    // setMenu does not take ownership; the menu lives as long as the button because the button is
    // its parent.
    text.alignment->setMenu(menu);
    row->addWidget(text.alignment);
    // It picks one of three, which its icon alone shows: a reader hears the
    // one in effect.
    reelkit::DS::setAccessibleName(text.alignment, label + QStringLiteral(" alignment"));
    // A function instead of a fixed text, so that the answer comes from the model at the time it
    // is called.
    reelkit::DS::readAsDropdown(text.alignment, [this, element] {
        return qs(toString(m_model.effectiveLeaderLayout(element).alignment));
    });
    return row;
}

// Builds a picker for one of the leader's plain size fields, as opposed to the point size inside a
// text field. The pair stored in m_sizePickers is what lets refresh update all of them in one
// loop; a size picker made elsewhere would need its own line there.
QComboBox* FrameLeaderPanel::makeSizePicker(std::int64_t FrameLeader::*field) {
    QComboBox* picker = panelPicker(this, 64);
    PickerItems sizes;
    for (const int size : LeaderPointSize::all) sizes.emplace_back(QString::number(size), size);
    syncPickerItems(picker, sizes);
    connect(picker, &QComboBox::activated, this, [this, field, picker](int index) {
        const std::int64_t size = picker->itemData(index).toInt();
        editLeader([&](FrameLeader& leader) { leader.*field = size; });
    });
    m_sizePickers.emplace_back(picker, field);
    return picker;
}

// The panel's handlers change the leader through here. Working on a copy means the model gets the
// finished change in one setState call, with the rest of the project as it was. The change runs
// before the function returns and is not kept, so callers may capture locals by reference.
void FrameLeaderPanel::editLeader(const std::function<void(FrameLeader&)>& change) {
    ProjectState state = m_model.state();
    change(state.frameLeader);
    m_model.setState(state);
}

// Copies the host's project title into the title text. Nothing happens without a provider, and an
// absent or empty answer leaves the typed title as it is instead of clearing it.
void FrameLeaderPanel::useProjectTitle() {
    if (!m_model.hostProjectTitleProvider) return;
    const auto title = m_model.hostProjectTitleProvider();
    if (!title || title->empty()) return;
    editLeader([&](FrameLeader& leader) { leader.title.text = *title; });
}

void FrameLeaderPanel::resetLayout() {
    editLeader([](FrameLeader& leader) { leader.resetLayout(); });
    m_model.setStatusMessage("Leader layout reset to defaults.");
}

// Writes the model's state into the controls. It runs after every stateChanged, including those
// caused by the panel's own edits, so it must not start an edit itself, or the two could call each
// other without end.
void FrameLeaderPanel::refresh() {
    const ProjectState& state = m_model.state();
    const FrameLeader& leader = state.frameLeader;

    for (std::size_t i = 0; i < m_showLines.size(); ++i)
        syncChecked(m_showLines[i], leader.showLines.count(allFrameLineIDs[i]) > 0);

    for (const TextRow& text : m_texts) {
        const LeaderTextField& field = leader.*text.field;
        syncText(text.text, qs(field.text));
        syncPickerValue(text.size, static_cast<int>(field.pointSize));
        // The effective alignment, not the stored one, so an element without a layout of its own
        // still shows an icon.
        const auto alignment = m_model.effectiveLeaderLayout(text.element).alignment;
        const QString icon = leaderPanelAlignmentIcon(alignment);
        // The icon's name is remembered in a dynamic property, so the icon is made again only when
        // the alignment changes. On the first run the property is unset, reads as empty and
        // differs from every name.
        if (text.alignment->property("alignmentIcon").toString() != icon) {
            text.alignment->setIcon(reelkit::DS::icon(icon, 20, AppTheme::primaryText()));
            text.alignment->setProperty("alignmentIcon", icon);
        }
    }
    syncVisible(m_useProjectRow, static_cast<bool>(m_model.hostProjectTitleProvider));
    syncChecked(m_directorPrefix, leader.directorPrefix);
    syncChecked(m_dopPrefix, leader.dopPrefix);
    syncPickerValue(m_dopSuffix, qs(leader.dopSuffix));

    for (const auto& [picker, field] : m_sizePickers) syncPickerValue(picker, static_cast<int>(leader.*field));

    syncChecked(m_centerMarker, leader.centerMarker);
    syncEnabled(m_centerMarkerSize, leader.centerMarker);

    // The picker shows the model's effective fit instead of reading siemensStarsFit directly; the
    // offsets' visibility follows the same value, so the two agree.
    const SiemensStarsFitTarget fit = m_model.effectiveStarFit();
    syncChecked(m_stars, leader.siemensStars);
    // Single entries of a combo box are disabled through its item model. QComboBox uses a
    // QStandardItemModel by default; with another model the cast gives null and the step is
    // skipped.
    if (auto* items = qobject_cast<QStandardItemModel*>(m_starFit->model()))
        for (int i = 0; i < items->rowCount(); ++i) {
            const auto target = static_cast<SiemensStarsFitTarget>(m_starFit->itemData(i).toInt());
            // A frame line is a region only while it is drawn.
            const auto line = leaderPanelFitLine(target);
            // Sensor and custom have no line and stay choosable; with line B disabled, the entry
            // for B is greyed and the rest keep their state.
            const bool choosable = !line || leaderPanelLineEnabled(state, *line);
            if (QStandardItem* item = items->item(i); item && item->isEnabled() != choosable) item->setEnabled(choosable);
        }
    syncPickerValue(m_starFit, static_cast<int>(fit));
    syncVisible(m_starOffsets, fit == SiemensStarsFitTarget::custom);
    for (QWidget* control : {static_cast<QWidget*>(m_starFit), static_cast<QWidget*>(m_starSize),
                             static_cast<QWidget*>(m_starX), static_cast<QWidget*>(m_starY)})
        syncEnabled(control, leader.siemensStars);
    m_starX->setValue(static_cast<double>(leader.siemensStarsOffsetX));
    m_starY->setValue(static_cast<double>(leader.siemensStarsOffsetY));

    for (std::size_t i = 0; i < m_arrowLines.size(); ++i) {
        const bool enabled = leaderPanelLineEnabled(state, allFrameLineIDs[i]);
        syncEnabled(m_arrowLines[i], enabled);
        // A disabled line shows no check even when the stored set still contains it. The set is
        // not touched here, so enabling the line brings its check back.
        syncChecked(m_arrowLines[i], enabled && leader.formatArrowLines.count(allFrameLineIDs[i]) > 0);
    }
    const bool anyArrows = !leader.formatArrowLines.empty();
    syncEnabled(m_arrowSize, anyArrows);
    syncEnabled(m_arrowPlacement, anyArrows);
    syncSegment(m_arrowPlacement, static_cast<int>(leader.formatArrowPlacement));

    for (std::size_t i = 0; i < m_ratioLabels.size(); ++i)
        syncChecked(m_ratioLabels[i], leader.*leaderPanelRatioFlags[i]);

    syncChecked(m_sensorArea, leader.showSensorArea);
    syncEnabled(m_sensorSize, leader.showSensorArea);
    syncEnabled(m_sensorBorder, leader.showSensorArea);
    syncChecked(m_sensorBorder, leader.showSensorBorder);
    syncChecked(m_cameraInfo, leader.cameraInfoParagraphs);

    // Removal and height apply to a custom logo only, so both rows go when the source is anything
    // else.
    const bool hasLogo = leader.logoSource.isCustom();
    syncVisible(m_removeLogoRow, hasLogo);
    syncVisible(m_logoHeightRow, hasLogo);
    const double percent = leader.logoHeightFraction * 100.0;
    // Clamped to the slider's range before rounding: a stored 0.1234 gives 1234 and 0.75 gives
    // 6000. An infinite or NaN fraction has no integer form, so it falls to the minimum, 200.
    const int sliderValue = std::isfinite(percent)
                                ? static_cast<int>(std::lround(std::min(std::max(percent, 2.0), 60.0) *
                                                               leaderPanelSliderSteps))
                                : 2 * leaderPanelSliderSteps;
    // A slider the user is holding is left alone, or the refresh caused by its own movement could
    // pull it from under the pointer.
    if (m_logoHeight->value() != sliderValue && !m_logoHeight->isSliderDown()) {
        // setValue would otherwise emit valueChanged and store the rounded, clamped position over
        // the fraction in the project: 0.123456 would become 0.1235.
        const QSignalBlocker blocker(m_logoHeight);
        m_logoHeight->setValue(sliderValue);
    }
    // Taken from the stored fraction, not from the slider, and rounded to a whole percent: 0.1234
    // reads 12%.
    syncText(m_logoHeightText, qs(logoHeightText(leader.logoHeightFraction)));
}

} // namespace tarsil::app
