/*
 * Builds the download and share controls once and then keeps them in step with the project state
 * held by the view model. The constructor runs build() before refresh(), since refresh() writes
 * through widget pointers that build() sets. An edit in a field or picker copies the state,
 * changes one value and hands the copy to setState(); stateChanged then brings refresh(), which
 * shows what the model holds. Writes made by refresh() must not be taken for edits, so the
 * handlers listen to signals sent on user action, or the widget's signals are blocked during the
 * write. Export buttons hold no data of their own and call straight into the model.
 */
#include "TarsilApp/views/DownloadPanel.h"

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/ColorBoxPopout.h"
#include "TarsilApp/views/ColorBoxViews.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "cameras/CameraDatabase.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/FlowLayout.h"
#include "design/DSTokens.h"
#include "export/FileNaming.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {
namespace {

using reelkit::qs;

constexpr int downloadLinePickerWidth = 220;
constexpr int downloadImageFormatWidth = 240;
constexpr int downloadJPEGSliderWidth = 140;
// QSlider holds integers, so quality is kept on it in thousandths: 0.85 is position 850, and
// position 850 divided by this scale is 0.85 again.
constexpr int downloadJPEGSliderScale = 1000;
constexpr int downloadTIFFDepthWidth = 90;
constexpr int downloadTIFFCompressionWidth = 130;
constexpr int downloadContainerWidth = 190;
constexpr int downloadCompositeHeight = 160;
// One click is one percentage point, as the stepper's label shows the value times 100.
constexpr double downloadProtectionStep = 0.01;
// Steps land on hundredths; a sum such as 0.48 + 0.01 may miss 0.49 by a
// rounding error, which must not keep the plus button enabled.
constexpr double downloadProtectionTolerance = 1e-9;

const char* const downloadSonyCaption =
    "Sony stores one frame line per XML file. Copy it to PRIVATE/SONY/PRO/CAMERA/MPC3628 (8K) or "
    "MPC3626 (6K) on a camera-formatted SD card. Camera XML carries box geometry only; use image "
    "export for leader and overlay styling.";
const char* const downloadARRICaption =
    "Exports every enabled line whose Show Frame Line option is on into one ARRI framelines 2.2 XML "
    "file. The camera file carries line geometry, width, name, and scale; use PNG export for "
    "shading and Frame Leader artwork.";
// This caption and the next two share one label in the fallback block; refreshCameraFile() picks
// among them by the camera's frameLineFileSupport.
const char* const downloadUnverifiedCineAltaCaption =
    "Sony's public Frame Line Tool 1.10 currently generates import files for VENICE 2 only. No file "
    "is offered for this CineAlta body until Sony publishes or confirms its schema.";
const char* const downloadMarkersOnlyCaption =
    "This Cinema Line camera uses on-camera center, aspect, guide, and safety markers; it cannot "
    "load a frame line file. Export the frame leader chart or reference image instead.";
const char* const downloadGenericCaption =
    "This camera profile has no verified camera-import frame-line file. Frame leader charts, "
    "reference images, ASC FDL, project JSON, and share URLs use the selected capture geometry.";
const char* const downloadColorBoxCaption =
    "Transparent PNG of the frame lines, scaled and positioned in the selected raster \u2014 load as "
    "an overlay in AJA ColorBox or similar LUT boxes. Shrink the scale to clear camera OSD text; "
    "nudge the offsets if the overlay isn't centered on the monitor. Load a monitor frame grab "
    "(e.g. from Livegrade) behind the preview to test-fit against real OSD text; the export stays "
    "transparent lines only \u2014 Line Boost affects the preview, never the export. Pop out the "
    "preview to fine-tune at size; confirm final placement on the LUT-box monitor.";
// The document is checked against the published ASC FDL schema by the
// application's own FDL library, not by the ASC's reference code.
const char* const downloadFDLCaption =
    "Creates a production sidecar for every enabled A/B/C line and validates it against the "
    "published ASC FDL schema with Reelkit's own FDL library. This is separate from Sony's "
    "on-camera XML format; leader artwork is not part of ASC FDL.";

// Counts up from A by the enumerator's value, so an id with value 1 gives B. The ids must stay
// consecutive from zero for the letters to follow on.
QChar downloadLineLetter(FrameLineID id) {
    return QChar(u'A' + static_cast<int>(id));
}

// Each segment carries the id's numeric value as its index. The click handlers turn that index
// back into an id with allFrameLineIDs[index], so the list must stay in the order of the
// enumerators, starting at zero.
SegmentedPicker* downloadLinePicker(QWidget* parent) {
    auto* picker = new SegmentedPicker(parent);
    for (const FrameLineID id : allFrameLineIDs)
        picker->addSegment(QStringLiteral("Line ") + downloadLineLetter(id), static_cast<int>(id));
    picker->setFixedPickerWidth(downloadLinePickerWidth);
    return picker;
}

// A disabled line cannot be chosen in a line picker.
void downloadRefreshLinePicker(SegmentedPicker* picker, const ProjectState& state, FrameLineID chosen) {
    // All segments are set on each refresh, not just the ones to disable, so a line that is
    // enabled again can be chosen again.
    for (const FrameLineID id : allFrameLineIDs)
        picker->setSegmentEnabled(static_cast<int>(id), state.frameLine(id).enabled);
    // The chosen line is marked even when it is disabled. Callers handle that case by disabling
    // the export button that depends on the line.
    picker->setCurrentIndex(static_cast<int>(chosen));
}

// The text is decoded as UTF-8 because some of the captions hold characters outside ASCII, such as
// the em dash.
Caption* downloadCaption(const char* text, QWidget* parent) {
    auto* caption = new Caption(QString::fromUtf8(text), parent);
    caption->setContentsMargins(0, 0, 0, 0);
    return caption;
}

// A row of controls against the leading edge, not labelled.
QWidget* downloadButtonRow(QWidget* parent, std::initializer_list<QWidget*> controls) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* control : controls) layout->addWidget(control, 0, Qt::AlignVCenter);
    // The stretch is the last item and pushes the controls to the leading edge. Callers that
    // extend the row rely on this: a widget inserted before it stays beside the controls, and one
    // added after it lands at the trailing edge.
    layout->addStretch(1);
    return row;
}

QLineEdit* downloadTextField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setClearButtonEnabled(false);
    return field;
}

// Controls that move onto a next line where the column is too narrow for
// them side by side.
QWidget* downloadFlowRow(QWidget* parent, std::initializer_list<QWidget*> controls) {
    auto* row = new QWidget(parent);
    auto* flow = new reelkit::FlowLayout(8, row);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* control : controls) flow->addWidget(control);
    return row;
}

void downloadSetText(QLineEdit* field, const QString& text) {
    // Setting equal text would still clear the selection and the undo history of the field, and a
    // refresh follows each change of state, including each accepted keystroke.
    if (field->text() == text) return;
    // The handlers here use textEdited, which setText() does not send; the blocker holds back
    // textChanged as well.
    const QSignalBlocker blocker(field);
    // A field being typed in keeps its cursor; another shows its start.
    const int cursor = field->hasFocus() ? field->cursorPosition() : 0;
    field->setText(text);
    // The new text may be shorter than the old one: a cursor at 12 in a name cut to 10 characters
    // goes to 10.
    field->setCursorPosition(std::min(cursor, int(text.size())));
}

// Shows an index without reporting it as a choice. The handlers listen to activated, which a
// change from code does not send, and the blocker holds back currentIndexChanged too.
void downloadSetComboIndex(QComboBox* combo, int index) {
    if (combo->currentIndex() == index) return;
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

} // namespace

// A label between no fixed ends: the buttons do not change the value themselves but emit the value
// they would like. The owner passes it to the model, and the refresh that follows calls
// setValue(), which moves the label and the base for the next step.
ProtectionStepper::ProtectionStepper(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_minus(new QToolButton(this))
    , m_plus(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_label->setFont(reelkit::DS::Font::monospaced(12));
    row->addWidget(m_label);
    m_minus->setText(QStringLiteral("\u2212"));
    m_plus->setText(QStringLiteral("+"));
    for (QToolButton* button : {m_minus, m_plus}) {
        button->setFixedHeight(22);
        // A held button keeps sending clicked, and each repeat steps from m_value as last set by
        // setValue().
        button->setAutoRepeat(true);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
    }
    // These tooltips are also read by buildFDL(), which puts them in front of the line's name to
    // form the accessible name, as in "Decrease FDL protection of line A".
    m_minus->setToolTip(QStringLiteral("Decrease"));
    m_plus->setToolTip(QStringLiteral("Increase"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The difference is sent as it comes, with any rounding error of the subtraction; setValue()
    // allows for that error when it enables the buttons.
    connect(m_minus, &QToolButton::clicked, this,
            [this] { Q_EMIT stepped(m_value - downloadProtectionStep); });
    connect(m_plus, &QToolButton::clicked, this,
            [this] { Q_EMIT stepped(m_value + downloadProtectionStep); });
}

// Keeps the exact value for the next step and shows it as a whole percentage.
void ProtectionStepper::setValue(QChar line, double value) {
    m_value = value;
    // Rounding matters here: 0.29 * 100 comes out just below 29 in a double, and cutting it off
    // would show 28%.
    const long percent = std::lround(value * 100);
    // The single space between letter and percentage is relied on by buildFDL(), which splits this
    // text at the space to read out the percentage alone.
    const QString shown = QString(line) + QStringLiteral(" %1%").arg(percent);
    if (m_label->text() != shown) m_label->setText(shown);
    // What is left after stepping down to zero may be a tiny positive number, which counts as zero
    // here and disables the minus button.
    m_minus->setEnabled(value > downloadProtectionTolerance);
    m_plus->setEnabled(value < FDLSettings::maxProtection - downloadProtectionTolerance);
}

QString ProtectionStepper::text() const {
    return m_label->text();
}

DownloadPanel::DownloadPanel(ProjectViewModel& model, QWidget* parent)
    : Section(QStringLiteral("Download & Share"), parent)
    , m_model(model) {
    build();
    refresh();
    connect(&m_model, &ProjectViewModel::stateChanged, this, &DownloadPanel::refresh);
    // The selected line can change without a change of the project state. The camera file block is
    // the part of this panel that reads it, so the other refreshes are not needed.
    connect(&m_model, &ProjectViewModel::selectedFrameLineChanged, this,
            &DownloadPanel::refreshCameraFile);
}

void DownloadPanel::build() {
    m_fileName = new QLineEdit(this);
    m_fileName->setFont(reelkit::DS::Font::monospaced(13));
    m_compose = new QToolButton(this);
    m_compose->setIcon(reelkit::DS::icon(QStringLiteral("arrow.counterclockwise"), 14,
                                         AppTheme::primaryText()));
    m_compose->setAutoRaise(true);
    m_compose->setToolTip(QStringLiteral("Auto-compose from camera settings"));
    m_compose->setCursor(Qt::PointingHandCursor);
    auto* fileRow = addRow(QStringLiteral("File Name"));
    fileRow->addWidget(m_fileName, 1);
    fileRow->addWidget(m_compose);
    // The typed text is cleaned before it reaches the state, so the state holds what sanitize()
    // returns and not the raw input.
    connect(m_fileName, &QLineEdit::textEdited, this, [this](const QString& typed) {
        ProjectState state = m_model.state();
        state.fileName = FileNaming::sanitize(typed.toStdString());
        m_model.setState(state);
        // An equal state (a character past the limit) changes nothing in the
        // model, but the field must still show the cleaned name.
        refreshFileName();
    });
    connect(m_compose, &QToolButton::clicked, this, [this] {
        ProjectState state = m_model.state();
        // The name is composed from the copy of the current state and replaces whatever was typed.
        // The field itself is updated by the refresh that stateChanged brings.
        state.fileName = FileNaming::compose(state);
        m_model.setState(state);
    });

    // The order of these calls is the order of the rows on screen: camera file, image options,
    // export buttons, setup link, ColorBox and FDL.
    buildCameraFile();
    buildImageRows();

    auto* exportImage = new BorderedButton(QStringLiteral("Export Image\u2026"), true, this);
    m_exportImage = exportImage;
    auto* saveProject = new BorderedButton(QStringLiteral("Save Project (JSON)\u2026"), false, this);
    auto* openProject = new BorderedButton(QStringLiteral("Open Project\u2026"), false, this);
    connect(exportImage, &QPushButton::clicked, this, [this] { m_model.exportImage(); });
    connect(saveProject, &QPushButton::clicked, this, [this] { m_model.saveProject(); });
    connect(openProject, &QPushButton::clicked, this, [this] { m_model.openProject(); });
    addWidget(downloadFlowRow(this, {exportImage, saveProject, openProject}));

    auto* copyLink = new BorderedButton(QStringLiteral("Copy Setup URL"), false, this);
    connect(copyLink, &QPushButton::clicked, this, [this] { m_model.copyShareURL(); });
    auto* linkCaption = downloadCaption(
        "Quorvane setup link (legacy tarsilflt:// scheme retained for compatibility)", this);
    auto* linkRow = downloadButtonRow(this, {copyLink});
    // Index 1 lies between the button and the closing stretch, and the stretch factor lets the
    // caption take up free width. The cast holds because downloadButtonRow() gives its row a
    // QHBoxLayout.
    static_cast<QHBoxLayout*>(linkRow->layout())->insertWidget(1, linkCaption, 1);
    addWidget(linkRow);

    buildColorBox();
    buildFDL();
}

// Builds a block for each of the three camera file forms up front. refreshCameraFile() later shows
// one of them, so a change of camera needs no widgets to be made or deleted.
void DownloadPanel::buildCameraFile() {
    m_sonyBlock = new QWidget(this);
    auto* sony = new QVBoxLayout(m_sonyBlock);
    sony->setContentsMargins(0, 0, 0, 0);
    m_sonyLine = downloadLinePicker(m_sonyBlock);
    sony->addWidget(new LabeledRow(QStringLiteral("Sony XML Line"), m_sonyLine, m_sonyBlock));
    m_sonyButton = new BorderedButton(QStringLiteral("Download Frame Line File\u2026"), false, m_sonyBlock);
    auto* sonyBadge = new FormatBadge(QStringLiteral("SONY XML"), AppTheme::success(), m_sonyBlock);
    sonyBadge->setToolTip(
        QStringLiteral("Verified against files from Sony Frame Line Tool 1.10 for VENICE 2 8K and 6K."));
    sony->addWidget(downloadButtonRow(m_sonyBlock, {m_sonyButton, sonyBadge}));
    sony->addWidget(downloadCaption(downloadSonyCaption, m_sonyBlock));
    // This picker sets the model's selected line through its own setter and not through a copy of
    // the state, unlike the default intent picker in buildFDL(). The button below exports with no
    // line argument, so this choice has to be made in the model.
    connect(m_sonyLine, &SegmentedPicker::activated, this,
            [this](int index) { m_model.setSelectedFrameLine(allFrameLineIDs[index]); });
    connect(m_sonyButton, &QPushButton::clicked, this, [this] { m_model.exportSonyFrameLineFile(); });
    addWidget(m_sonyBlock);

    m_arriBlock = new QWidget(this);
    auto* arri = new QVBoxLayout(m_arriBlock);
    arri->setContentsMargins(0, 0, 0, 0);
    m_arriButton = new BorderedButton(QStringLiteral("Download ARRI XML\u2026"), false, m_arriBlock);
    auto* arriBadge = new FormatBadge(QStringLiteral("ARRI XML"), AppTheme::success(), m_arriBlock);
    arriBadge->setToolTip(
        QStringLiteral("Verified against ARRI Frame Line & Lens Illumination Tool 5.3.6 schema 2.2 output."));
    arri->addWidget(downloadButtonRow(m_arriBlock, {m_arriButton, arriBadge}));
    arri->addWidget(downloadCaption(downloadARRICaption, m_arriBlock));
    connect(m_arriButton, &QPushButton::clicked, this, [this] { m_model.exportARRIFrameLineFile(); });
    addWidget(m_arriBlock);

    m_fallbackBlock = new QWidget(this);
    auto* fallback = new QVBoxLayout(m_fallbackBlock);
    fallback->setContentsMargins(0, 0, 0, 0);
    m_fallbackButton =
        new BorderedButton(QStringLiteral("Download Frame Line File\u2026"), false, m_fallbackBlock);
    // The button has no click handler and stays disabled when the block is shown;
    // refreshCameraFile() changes just the caption below it, which gives the reason.
    m_fallbackButton->setEnabled(false);
    fallback->addWidget(downloadButtonRow(m_fallbackBlock, {m_fallbackButton}));
    m_fallbackCaption = downloadCaption(downloadGenericCaption, m_fallbackBlock);
    fallback->addWidget(m_fallbackCaption);
    addWidget(m_fallbackBlock);
}

void DownloadPanel::buildImageRows() {
    // The order of the names must match ImageExportKind, because the index is cast straight to the
    // enum. The same value picks the row in m_imageOptions: 0 PNG, 1 JPEG, 2 TIFF, 3 SVG.
    m_imageFormat = new SegmentedPicker({QStringLiteral("PNG"), QStringLiteral("JPEG"),
                                         QStringLiteral("TIFF"), QStringLiteral("SVG")},
                                        this);
    m_imageFormat->setFixedPickerWidth(downloadImageFormatWidth);
    addRow(QStringLiteral("Image Format"), m_imageFormat);
    connect(m_imageFormat, &SegmentedPicker::activated, this, [this](int index) {
        ProjectState state = m_model.state();
        state.imageExport.kind = static_cast<ImageExportKind>(index);
        m_model.setState(state);
    });

    // Wraps the copy, change and set steps for one image setting. The handlers below capture it by
    // value: it holds just the panel pointer, so the copies outlive this method, while a reference
    // to this local would dangle.
    const auto editImage = [this](auto change) {
        ProjectState state = m_model.state();
        change(state.imageExport);
        m_model.setState(state);
    };

    m_pngTransparent = new AppCheckbox(QStringLiteral("Transparent background"), this);
    m_pngTransparent->setToolTip(QStringLiteral(
        "Include an alpha channel; pixels outside the framing artwork are transparent."));
    m_imageOptions[0] = addRow(QStringLiteral("PNG Options"), m_pngTransparent);
    // Uses clicked and not toggled, because setChecked() in refreshImage() sends toggled but not
    // clicked.
    connect(m_pngTransparent, &QAbstractButton::clicked, this, [editImage](bool on) {
        editImage([on](ImageExportSettings& settings) { settings.pngTransparentBackground = on; });
    });

    m_jpegQuality = new QSlider(Qt::Horizontal, this);
    m_jpegQuality->setRange(int(ImageExportSettings::jpegQualityMin * downloadJPEGSliderScale),
                            int(ImageExportSettings::jpegQualityMax * downloadJPEGSliderScale));
    m_jpegQuality->setFixedWidth(downloadJPEGSliderWidth);
    m_jpegQualityText = new QLabel(this);
    m_jpegQualityText->setFont(reelkit::DS::Font::monospaced(10));
    m_imageOptions[1] = addRow(QStringLiteral("JPEG Quality"), m_jpegQuality);
    m_imageOptions[1]->addWidget(m_jpegQualityText);
    // Unlike clicked or activated, valueChanged is also sent when code moves the slider. That is
    // why refreshImage() has to block signals around setValue(). Dragging goes through here too,
    // so the label follows the handle by way of the model.
    connect(m_jpegQuality, &QSlider::valueChanged, this, [editImage](int value) {
        editImage([value](ImageExportSettings& settings) {
            settings.jpegQuality = double(value) / downloadJPEGSliderScale;
        });
    });

    m_tiffBitDepth = new QComboBox(this);
    m_tiffBitDepth->addItems({QStringLiteral("8-bit"), QStringLiteral("16-bit")});
    m_tiffBitDepth->setFixedWidth(downloadTIFFDepthWidth);
    m_tiffCompression = new QComboBox(this);
    m_tiffCompression->addItems({QStringLiteral("LZW"), QStringLiteral("Uncompressed")});
    m_tiffCompression->setFixedWidth(downloadTIFFCompressionWidth);
    // Two dropdowns in one row: each is named by what it sets.
    reelkit::DS::setAccessibleName(m_tiffBitDepth, QStringLiteral("TIFF bit depth"));
    reelkit::DS::setAccessibleName(m_tiffCompression, QStringLiteral("TIFF compression"));
    m_imageOptions[2] = addRow(QStringLiteral("TIFF Options"), m_tiffBitDepth);
    m_imageOptions[2]->addWidget(m_tiffCompression);
    connect(m_tiffBitDepth, &QComboBox::activated, this, [editImage](int index) {
        editImage([index](ImageExportSettings& settings) {
            // Index 1 is the second item added above, 16-bit. refreshImage() maps the other way
            // with the same numbers, so the items and both mappings must change together.
            settings.tiffBitDepth = index == 1 ? TIFFBitDepth::sixteen : TIFFBitDepth::eight;
        });
    });
    connect(m_tiffCompression, &QComboBox::activated, this, [editImage](int index) {
        editImage([index](ImageExportSettings& settings) {
            // Here index 0 is LZW and 1 is uncompressed, the order in which the items were added;
            // refreshImage() relies on it as well.
            settings.tiffCompression = index == 1 ? TIFFCompression::none : TIFFCompression::lzw;
        });
    });

    m_svgTransparent = new AppCheckbox(QStringLiteral("Transparent background"), this);
    m_svgTransparent->setToolTip(
        QStringLiteral("Omit the background layer so the vector artwork overlays cleanly; disable to "
                       "include the selected test background."));
    m_imageOptions[3] = addRow(QStringLiteral("SVG Options"), m_svgTransparent);
    // The caption is a widget of its own outside the SVG options row, so refreshImage() switches
    // its visibility separately.
    m_svgCaption = new Caption(
        QStringLiteral("Vector export: frame lines at exact sensor geometry, text as outlines, "
                       "real-world millimetre document size. Named layers open in Illustrator and "
                       "Resolve."),
        this);
    addWidget(m_svgCaption);
    connect(m_svgTransparent, &QAbstractButton::clicked, this, [editImage](bool on) {
        editImage([on](ImageExportSettings& settings) { settings.svgTransparentBackground = on; });
    });
}

void DownloadPanel::buildColorBox() {
    addWidget(new Divider(this));
    addWidget(new Heading(QStringLiteral("ColorBox Overlay"), this));
    m_container = new QComboBox(this);
    // Items are added in list order, so a combo index is also an index into allColorBoxContainers.
    // The handler below and the search in refreshImage() both depend on that.
    for (const ColorBoxContainer container : allColorBoxContainers)
        m_container->addItem(qs(label(container)));
    m_container->setFixedWidth(downloadContainerWidth);
    auto* exportOverlay = new BorderedButton(QStringLiteral("Export Overlay PNG\u2026"), false, this);
    addRow(QStringLiteral("Container"))->addWidget(downloadFlowRow(this, {m_container, exportOverlay}), 1);
    connect(m_container, &QComboBox::activated, this, [this](int index) {
        ProjectState state = m_model.state();
        state.imageExport.colorBoxContainer = allColorBoxContainers[std::size_t(index)];
        m_model.setState(state);
    });
    connect(exportOverlay, &QPushButton::clicked, this, [this] { m_model.exportColorBoxPNG(); });

    // The placement rows get the model directly, and refresh() in this panel does not touch them.
    m_placement = new ColorBoxPlacementRows(m_model, true, this);
    addWidget(m_placement);

    m_compositeDisclosure = new QToolButton(this);
    m_compositeDisclosure->setAutoRaise(true);
    m_compositeDisclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_compositeDisclosure->setText(QStringLiteral("Composite Preview"));
    QFont disclosureFont = AppTheme::captionFont();
    disclosureFont.setWeight(QFont::DemiBold);
    m_compositeDisclosure->setFont(disclosureFont);
    m_compositeDisclosure->setIconSize(QSize(10, 10));
    m_compositeDisclosure->setCursor(Qt::PointingHandCursor);
    m_compositePopout = new QToolButton(this);
    m_compositePopout->setAutoRaise(true);
    m_compositePopout->setIcon(reelkit::DS::icon(QStringLiteral("rectangle.on.rectangle"), 14, AppTheme::secondaryText()));
    m_compositePopout->setIconSize(QSize(14, 14));
    m_compositePopout->setCursor(Qt::PointingHandCursor);
    m_compositePopout->setToolTip(QStringLiteral(
        "Open the composite preview in its own window \u2014 zoom and the placement controls come along for fine "
        "tuning. Esc closes it."));
    reelkit::DS::setAccessibleName(m_compositePopout, QStringLiteral("Open the composite preview in its own window"));
    auto* disclosureRow = downloadButtonRow(this, {m_compositeDisclosure});
    // Added after the row's stretch, so the button sits at the trailing edge, apart from the
    // disclosure at the leading one.
    static_cast<QHBoxLayout*>(disclosureRow->layout())->addWidget(m_compositePopout, 0, Qt::AlignVCenter);
    addWidget(disclosureRow);
    connect(m_compositePopout, &QToolButton::clicked, this, [this] { ColorBoxPopoutController::shared().show(m_model); });
    // Whether the preview is open is part of the project state. The click just flips the flag;
    // refreshImage() then turns the chevron and shows or hides the block.
    connect(m_compositeDisclosure, &QToolButton::clicked, this, [this] {
        ProjectState state = m_model.state();
        state.imageExport.colorBoxPreviewExpanded = !state.imageExport.colorBoxPreviewExpanded;
        m_model.setState(state);
    });
    // The callback reads the model at the time it is asked, so it does not depend on the icon or
    // the button's own property being up to date.
    reelkit::DS::readAsDisclosure(m_compositeDisclosure,
                                  [this] { return m_model.state().imageExport.colorBoxPreviewExpanded; });

    m_compositeBlock = new QWidget(this);
    auto* block = new QVBoxLayout(m_compositeBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    m_composite = new ColorBoxCompositeView(m_model, false, m_compositeBlock);
    m_composite->setFixedHeight(downloadCompositeHeight);
    block->addWidget(m_composite);
    block->addWidget(new ColorBoxBoostRow(m_model, m_compositeBlock));
    m_referenceRow = new ColorBoxReferenceRow(m_model, m_compositeBlock);
    block->addWidget(m_referenceRow);
    addWidget(m_compositeBlock);

    addWidget(downloadCaption(downloadColorBoxCaption, this));
}

void DownloadPanel::buildFDL() {
    addWidget(new Divider(this));
    addWidget(new Heading(QStringLiteral("ASC Framing Decision List"), this));

    m_defaultIntent = downloadLinePicker(this);
    addRow(QStringLiteral("Default Intent"), m_defaultIntent);
    // Stores the default line in the FDL settings, separate from the line selected for the Sony
    // file; changing one here leaves the other as it is.
    connect(m_defaultIntent, &SegmentedPicker::activated, this, [this](int index) {
        ProjectState state = m_model.state();
        state.fdlSettings.defaultFrameLine = allFrameLineIDs[index];
        m_model.setState(state);
    });

    auto* protectionRow = addRow(QStringLiteral("FDL Protection"));
    for (const FrameLineID id : allFrameLineIDs) {
        auto* stepper = new ProtectionStepper(this);
        m_protection[std::size_t(id)] = stepper;
        // Three steppers in one row: each button is read with its line.
        const QString line = QStringLiteral(" FDL protection of line ") + QChar(u'A' + int(std::size_t(id)));
        // Both buttons are found as children of the stepper, so it needs no accessors for them.
        // Any further QToolButton put inside it would be named in the same way.
        for (QToolButton* button : stepper->findChildren<QToolButton*>()) {
            reelkit::DS::setAccessibleName(button, button->toolTip() + line);
            // The percentage it steps, after the name: "…of line A, 10%".
            reelkit::DS::readAsStep(button, [stepper] { return stepper->text().section(QLatin1Char(' '), 1); });
        }
        protectionRow->addWidget(stepper);
        // The id is captured by value because the loop variable is gone by the time a button is
        // pressed. The new value goes to the model, and refreshFDL() brings it back to the
        // stepper.
        connect(stepper, &ProtectionStepper::stepped, this,
                [this, id](double value) { m_model.setFDLProtection(value, id); });
    }

    // The change runs before this call returns, so the inner lambdas below may take the typed text
    // by reference. The outer handlers copy editFDL itself, since they outlive this method.
    const auto editFDL = [this](auto change) {
        ProjectState state = m_model.state();
        change(state.fdlSettings);
        m_model.setState(state);
    };
    m_context = downloadTextField(QStringLiteral("Camera name when blank"), this);
    m_clipName = downloadTextField(QStringLiteral("Optional"), this);
    m_mediaFile = downloadTextField(QStringLiteral("Optional; requires Clip Name"), this);
    addRow(QStringLiteral("Context"))->addWidget(m_context, 1);
    addRow(QStringLiteral("Clip Name"))->addWidget(m_clipName, 1);
    addRow(QStringLiteral("Media File"))->addWidget(m_mediaFile, 1);
    // The text is stored as typed, spaces included. Trimming it here would make the refresh remove
    // a space as soon as it is typed between two words.
    connect(m_context, &QLineEdit::textEdited, this, [editFDL](const QString& text) {
        editFDL([&text](FDLSettings& fdl) { fdl.contextLabel = text.toStdString(); });
    });
    connect(m_clipName, &QLineEdit::textEdited, this, [editFDL](const QString& text) {
        editFDL([&text](FDLSettings& fdl) { fdl.clipName = text.toStdString(); });
    });
    connect(m_mediaFile, &QLineEdit::textEdited, this, [editFDL](const QString& text) {
        editFDL([&text](FDLSettings& fdl) { fdl.mediaFile = text.toStdString(); });
    });

    m_fdlButton = new BorderedButton(QStringLiteral("Export ASC FDL\u2026"), true, this);
    auto* badge = new FormatBadge(QStringLiteral("ASC FDL v2.0"), AppTheme::accent(), this);
    addWidget(downloadButtonRow(this, {m_fdlButton, badge}));
    connect(m_fdlButton, &QPushButton::clicked, this, [this] { m_model.exportASCFDL(); });
    m_fdlCaption = downloadCaption(downloadFDLCaption, this);
    addWidget(m_fdlCaption);
}

// Gives the options row of the current image format. It uses the enum value as index, the same
// rule by which buildImageRows() filled the array.
LabeledRow* DownloadPanel::imageOptionsRow() const {
    return m_imageOptions[std::size_t(m_model.state().imageExport.kind)];
}

// Runs on each stateChanged, also for edits that began in this panel, so the helpers compare first
// and leave a widget that is already right alone.
void DownloadPanel::refresh() {
    refreshFileName();
    refreshCameraFile();
    refreshImage();
    refreshFDL();
}

void DownloadPanel::refreshFileName() {
    downloadSetText(m_fileName, qs(m_model.state().fileName));
}

// Decides which camera file can be offered and sets up the matching block. The Sony check comes
// first, then ARRI; a camera that passes neither gets the fallback block.
void DownloadPanel::refreshCameraFile() {
    const ProjectState& state = m_model.state();
    m_cameraForm = m_model.canExportFrameLineFile()       ? CameraFileForm::sony
                   : m_model.canExportARRIFrameLineFile() ? CameraFileForm::arri
                                                          : CameraFileForm::none;
    // The three tests compare one value, so exactly one block is visible.
    m_sonyBlock->setVisible(m_cameraForm == CameraFileForm::sony);
    m_arriBlock->setVisible(m_cameraForm == CameraFileForm::arri);
    m_fallbackBlock->setVisible(m_cameraForm == CameraFileForm::none);
    switch (m_cameraForm) {
    case CameraFileForm::sony:
        downloadRefreshLinePicker(m_sonyLine, state, m_model.selectedFrameLine());
        // The selected line may be a disabled one, in which case there is nothing to export and
        // the button is turned off.
        m_sonyButton->setEnabled(state.frameLine(m_model.selectedFrameLine()).enabled);
        break;
    case CameraFileForm::arri:
        // The ARRI file takes several lines at once, so the model is asked whether there are any
        // and the selected line plays no part.
        m_arriButton->setEnabled(m_model.hasARRIFrameLinesToExport());
        break;
    case CameraFileForm::none: {
        // The lookup may find no camera. That case is treated as referenceExportsOnly and ends at
        // the generic caption.
        const auto camera = CameraDatabase::camera(state);
        const auto support = camera ? camera->frameLineFileSupport
                                    : FrameLineFileSupport::referenceExportsOnly;
        const char* text = support == FrameLineFileSupport::unverifiedCineAltaFrameLine
                               ? downloadUnverifiedCineAltaCaption
                           : support == FrameLineFileSupport::markersOnly ? downloadMarkersOnlyCaption
                                                                          : downloadGenericCaption;
        if (m_fallbackCaption->text() != QString::fromUtf8(text))
            m_fallbackCaption->setText(QString::fromUtf8(text));
        break;
    }
    }
}

void DownloadPanel::refreshImage() {
    const ImageExportSettings& image = m_model.state().imageExport;
    m_imageFormat->setCurrentIndex(static_cast<int>(image.kind));
    // The loop index stands for the enum value: with JPEG, value 1, row 1 is shown and rows 0, 2
    // and 3 are hidden.
    for (std::size_t kind = 0; kind < m_imageOptions.size(); ++kind)
        m_imageOptions[kind]->setVisible(kind == std::size_t(image.kind));
    m_svgCaption->setVisible(image.kind == ImageExportKind::svg);

    if (m_pngTransparent->isChecked() != image.pngTransparentBackground) {
        const QSignalBlocker blocker(m_pngTransparent);
        m_pngTransparent->setChecked(image.pngTransparentBackground);
    }
    if (m_svgTransparent->isChecked() != image.svgTransparentBackground) {
        const QSignalBlocker blocker(m_svgTransparent);
        m_svgTransparent->setChecked(image.svgTransparentBackground);
    }
    // std::clamp does not catch NaN, whose comparisons are all false, and rounding a NaN to an
    // integer gives no usable position. Non-finite values, infinities included, are therefore
    // shown as the minimum. This affects the display; the state is not written here.
    const double quality =
        std::isfinite(image.jpegQuality)
            ? std::clamp(image.jpegQuality, ImageExportSettings::jpegQualityMin,
                         ImageExportSettings::jpegQualityMax)
            : ImageExportSettings::jpegQualityMin;
    // Rounds because the product may fall just short of a whole number, and cutting it off would
    // put the slider one step too low.
    const int position = int(std::lround(quality * downloadJPEGSliderScale));
    if (m_jpegQuality->value() != position) {
        // Without the blocker the move would count as an edit: a stored 0.8504 gives position 850,
        // and the handler would write 0.85 back to the state in the middle of this refresh.
        const QSignalBlocker blocker(m_jpegQuality);
        m_jpegQuality->setValue(position);
    }
    // The label is coarser than the slider: position 857 is shown as 0.86.
    const QString qualityText = qs(fmt::format("{:.2f}", quality));
    if (m_jpegQualityText->text() != qualityText) m_jpegQualityText->setText(qualityText);
    downloadSetComboIndex(m_tiffBitDepth, image.tiffBitDepth == TIFFBitDepth::sixteen ? 1 : 0);
    downloadSetComboIndex(m_tiffCompression, image.tiffCompression == TIFFCompression::none ? 1 : 0);
    const auto container = std::find(allColorBoxContainers.begin(), allColorBoxContainers.end(),
                                     image.colorBoxContainer);
    downloadSetComboIndex(m_container, int(container - allColorBoxContainers.begin()));

    const bool expanded = image.colorBoxPreviewExpanded;
    // The property is not set until the first refresh, and an invalid QVariant differs from one
    // holding false. So the first pass sets icon and tooltip even when the preview starts closed,
    // and later passes do so just when the flag has changed.
    if (m_compositeDisclosure->property("expanded") != QVariant(expanded)) {
        m_compositeDisclosure->setProperty("expanded", expanded);
        m_compositeDisclosure->setIcon(reelkit::DS::icon(
            expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 10,
            AppTheme::accent()));
        m_compositeDisclosure->setToolTip(
            expanded ? QStringLiteral("Hide the composite preview")
                     : QStringLiteral("Preview the overlay composited into the container raster"));
        reelkit::DS::disclosureChanged(m_compositeDisclosure);
    }
    m_compositeBlock->setVisible(expanded);
}

void DownloadPanel::refreshFDL() {
    const ProjectState& state = m_model.state();
    const FDLSettings& fdl = state.fdlSettings;
    downloadRefreshLinePicker(m_defaultIntent, state, fdl.defaultFrameLine);
    for (const FrameLineID id : allFrameLineIDs) {
        ProtectionStepper* stepper = m_protection[std::size_t(id)];
        stepper->setVisible(state.frameLine(id).enabled);
        // The value is set for hidden steppers too, so a line that is enabled later appears with
        // its right percentage.
        stepper->setValue(downloadLineLetter(id), fdl.protection(id));
    }
    downloadSetText(m_context, qs(fdl.contextLabel));
    downloadSetText(m_clipName, qs(fdl.clipName));
    downloadSetText(m_mediaFile, qs(fdl.mediaFile));
    // A clip name of spaces alone counts as blank. The media file field is then disabled, but its
    // text stays in the field and in the state and can be edited again once a clip name is given.
    m_mediaFile->setEnabled(!QString::fromStdString(fdl.clipName).trimmed().isEmpty());
    // The export hangs on the default line alone: if that one is disabled the button is off, even
    // when other lines are enabled.
    m_fdlButton->setEnabled(state.frameLine(fdl.defaultFrameLine).enabled);
}

} // namespace tarsil::app
