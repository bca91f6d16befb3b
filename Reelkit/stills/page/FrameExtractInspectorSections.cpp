/*
 * Builds four inspector cards and keeps them in step with the settings of one view model. Each
 * constructor binds its controls to settings fields through pointers to members, or its rows to
 * applyWorkflow, then connects settingsChanged to its own refresh(). It ends by calling refresh()
 * directly, because the values already stored are not announced by a signal. That call has to stay
 * last: refresh() uses the control pointers, which hold nothing usable until the constructor has
 * filled them. Data thus flows from a control into the model and comes back through refresh(),
 * which also picks up changes made by another card.
 */
#include "stills/page/FrameExtractInspectorSections.h"

#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "design/DSCheck.h"
#include "design/DSIcon.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "design/DSRow.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "stills/FrameExtractViewModel.h"
#include "stills/page/FrameExtractBindings.h"

namespace reelkit {

namespace {

// Passed to the mode picker as a function pointer. The switch has no default, so a compiler that
// warns about unhandled enum values can point at a newly added mode; a value outside the enum
// gives an empty label.
QString inspectorResizeLabel(ResizeMode mode) {
    switch (mode) {
    case ResizeMode::none:
        return QStringLiteral("No resize");
    case ResizeMode::exactWidth:
        return QStringLiteral("Exact width");
    case ResizeMode::exactHeight:
        return QStringLiteral("Exact height");
    case ResizeMode::fitWithin:
        return QStringLiteral("Fit within box");
    case ResizeMode::fillBox:
        return QStringLiteral("Fill box");
    }
    return {};
}

// The bracket gives the range of the result, not of the source. In these 8-bit levels, going from
// full to limited takes black from 0 to 16 and white from 255 to 235.
QString inspectorRangeLabel(RangeMapMode mode) {
    switch (mode) {
    case RangeMapMode::off:
        return QStringLiteral("Off");
    case RangeMapMode::fullToLimited:
        return QStringLiteral("Full \u2192 Limited (16\u2013235)");
    case RangeMapMode::limitedToFull:
        return QStringLiteral("Limited \u2192 Full (0\u2013255)");
    }
    return {};
}

// The parent owns the label, but the caller still has to add it to a layout.
QLabel* inspectorTimes(QWidget* parent) {
    return DS::makeLabel(QStringLiteral("\u00d7"), DS::Font::body(), DS::Color::text3(), parent);
}

} // namespace

// MARK: workflow presets

FrameExtractPresetRow::FrameExtractPresetRow(const FrameExtractWorkflow& workflow, QWidget* parent)
    : QAbstractButton(parent), m_id(workflow.id) {
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row, but a click does not move the keyboard focus to it, so a field being
    // edited elsewhere keeps the focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Installed on the button itself: both size hint overrides dereference layout() and need it to
    // exist.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    m_marker = new QLabel(this);
    // A fixed box slightly larger than the 12-point icon keeps the titles aligned whichever of the
    // two icons is shown.
    m_marker->setFixedSize(14, 14);
    m_marker->setAlignment(Qt::AlignCenter);
    row->addWidget(m_marker, 0, Qt::AlignTop);
    // Created without a parent; addLayout() below hands it to the row's layout.
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_title = DS::makeLabel(qs(workflow.label), DS::Font::system(12.5, QFont::Medium), DS::Color::text1(), this);
    m_detail = DS::makeLabel(qs(workflow.detail), DS::Font::system(11), DS::Color::text3(), this);
    m_detail->setWordWrap(true);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    row->addLayout(lines, 1);
    // The labels pass clicks through, so the blank space and the text are
    // one target.
    for (QWidget* child : std::initializer_list<QWidget*>{m_marker, m_title, m_detail})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The words sit in child labels and the button's own text stays empty, so the name must be
    // given explicitly.
    DS::setAccessibleName(this, qs(workflow.label));
    // Drawn as one radio item of the set, and heard as one.
    DS::readAsChoice(this, QAccessible::RadioButton, [this] { return m_marked; });
    // The flag is already false; the call is here for the pixmap, which the marker lacks until
    // now.
    showMarked(false);
}

// The mark lives in m_marked, not in the button's checked state, so a click alone does not move it
// and no toggled signal is sent. It moves when the section's refresh() finds another stored
// preset. The accessibility callback reads the same flag, which keeps the drawn and the spoken
// state equal.
void FrameExtractPresetRow::showMarked(bool marked) {
    m_marked = marked;
    m_marker->setPixmap(DS::iconPixmap(marked ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                                       12, marked ? DS::Color::accent() : DS::Color::text3(), devicePixelRatioF()));
}

QSize FrameExtractPresetRow::sizeHint() const { return layout()->sizeHint(); }

QSize FrameExtractPresetRow::minimumSizeHint() const { return layout()->minimumSize(); }

// QAbstractButton leaves paintEvent pure virtual, so a body is required. It stays empty because
// the child labels paint everything there is to see.
void FrameExtractPresetRow::paintEvent(QPaintEvent*) {}

FrameExtractPresetSection::FrameExtractPresetSection(FrameExtractViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Workflow Presets"), Options{QStringLiteral("wand.and.stars"), false}, parent)
    , m_model(model) {
    // The rows sit in a holder of their own, so their 6-pixel spacing is independent of the
    // section's.
    auto* holder = new QWidget(this);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const auto& workflow : FrameExtractWorkflow::builtIn()) {
        auto* row = new FrameExtractPresetRow(workflow, holder);
        // The lambda copies the workflow, since it runs long after this loop's reference is gone.
        // Capturing `this` works because the row is a descendant of the section and is destroyed
        // with it.
        connect(row, &QAbstractButton::clicked, &m_model, [this, workflow] { m_model.applyWorkflow(workflow); });
        column->addWidget(row);
        // Only a list for refresh() and rows(); the holder owns the widgets.
        m_rows.push_back(row);
    }
    addWidget(holder);
    connect(&m_model, &FrameExtractViewModel::settingsChanged, this, &FrameExtractPresetSection::refresh);
    refresh();
}

void FrameExtractPresetSection::refresh() {
    // The stored id is resolved to a workflow first and the rows are compared with the id of the
    // result, not with the stored text, so an earlier id still finds its row. If nothing matches,
    // the test stops before reading the id and every row is unmarked.
    const auto selected = FrameExtractWorkflow::preset(m_model.settings().selectedPresetID);
    for (auto* row : m_rows) row->showMarked(selected && selected->id == row->workflowID());
}

// MARK: two-pass crop

FrameExtractTwoPassSection::FrameExtractTwoPassSection(FrameExtractViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Two-Pass Crop"), Options{QStringLiteral("rectangle.split.2x1"), false}, parent)
    , m_model(model) {
    m_enable = stillsBind::check(m_model, &FrameExtractSettings::twoPassEnabled,
                                 QStringLiteral("Enable two explicit pixel crops"), false, this);
    addWidget(m_enable);
    // Pointers to members let one loop bind both passes to their separate settings fields.
    struct Pass {
        const char* label;
        bool FrameExtractSettings::*enabled;
        std::string FrameExtractSettings::*width;
        std::string FrameExtractSettings::*height;
        const char* heightPlaceholder;
    };
    const Pass passes[] = {
        {"Pass 1", &FrameExtractSettings::pass1Enabled, &FrameExtractSettings::pass1Width,
         &FrameExtractSettings::pass1Height, "1080"},
        {"Pass 2", &FrameExtractSettings::pass2Enabled, &FrameExtractSettings::pass2Width,
         &FrameExtractSettings::pass2Height, "886"},
    };
    // Pass i owns the slots i * 2 for its width and i * 2 + 1 for its height: the second pass, i =
    // 1, fills m_sizes[2] and m_sizes[3]. refresh() and sizeInputs() depend on this order.
    for (std::size_t i = 0; i < 2; ++i) {
        const Pass& pass = passes[i];
        auto* row = addRow(QString::fromLatin1(pass.label));
        // The check has no text of its own because the row's label already names the pass.
        m_passChecks[i] = stillsBind::check(m_model, pass.enabled, {}, false, row);
        row->addWidget(m_passChecks[i]);
        m_sizes[i * 2] =
            stillsBind::textField(m_model, pass.width, {QStringLiteral("1577"), true, true, 80}, row);
        row->addWidget(m_sizes[i * 2]);
        row->addWidget(inspectorTimes(row));
        m_sizes[i * 2 + 1] = stillsBind::textField(
            m_model, pass.height, {QString::fromLatin1(pass.heightPlaceholder), true, true, 80}, row);
        row->addWidget(m_sizes[i * 2 + 1]);
    }
    addWidget(new DSMutedNote(
        QStringLiteral("Each pass crops centered. Pass 2 applies to the result of pass 1. "
                       "Matches the two-pass \"Crop Images\" workflow of macOS Automator, "
                       "which this system does not have."),
        this));
    connect(&m_model, &FrameExtractViewModel::settingsChanged, this, &FrameExtractTwoPassSection::refresh);
    refresh();
}

void FrameExtractTwoPassSection::refresh() {
    const auto& settings = m_model.settings();
    m_enable->setOn(settings.twoPassEnabled);
    m_passChecks[0]->setOn(settings.pass1Enabled);
    m_passChecks[1]->setOn(settings.pass2Enabled);
    // Must list the fields in the slot order set up by the constructor. At index 2, for example,
    // pass2Width is shown in m_sizes[2]; swapping two entries would show one pass's number in
    // another field. Pointers avoid copying the strings on each refresh.
    const std::array<const std::string*, 4> texts{&settings.pass1Width, &settings.pass1Height, &settings.pass2Width,
                                                  &settings.pass2Height};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        stillsBind::showText(m_sizes[i], *texts[i]);
        // A pass's own check leaves its sizes editable: only the card's
        // switch decides.
        m_sizes[i]->setEnabled(settings.twoPassEnabled);
    }
}

// MARK: resize

FrameExtractResizeSection::FrameExtractResizeSection(FrameExtractViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Resize"), Options{QStringLiteral("arrow.up.left.and.arrow.down.right"), false}, parent)
    , m_model(model) {
    auto* modeRow = addRow(QStringLiteral("Mode"));
    m_mode = stillsBind::picker(m_model, &FrameExtractSettings::resizeMode, allResizeModes, &inspectorResizeLabel, 180,
                                modeRow);
    modeRow->addWidget(m_mode);

    // Width and height share one row that is hidden as a whole, while each field is enabled
    // separately in refresh().
    m_boxRow = addRow(QStringLiteral("Box W \u00d7 H"));
    m_width = stillsBind::textField(m_model, &FrameExtractSettings::resizeWidth,
                                    {QStringLiteral("\u2014"), true, true, 90}, m_boxRow);
    m_boxRow->addWidget(m_width);
    m_boxRow->addWidget(inspectorTimes(m_boxRow));
    m_height = stillsBind::textField(m_model, &FrameExtractSettings::resizeHeight,
                                     {QStringLiteral("\u2014"), true, true, 90}, m_boxRow);
    m_boxRow->addWidget(m_height);

    // Bound to its own field, independent of the mode: refresh() neither hides nor disables it
    // when the mode is none.
    m_beforeCrop = stillsBind::check(m_model, &FrameExtractSettings::resizeBeforeCrop,
                                     QStringLiteral("Resize before crop (advanced)"), true, this);
    addWidget(m_beforeCrop);
    m_noResize = new DSMutedNote(QStringLiteral("No resize \u2014 the still keeps its cropped pixel dimensions. "
                                                "Switch to Fit, Fill or Exact to scale to a target size."),
                                 this);
    addWidget(m_noResize);
    connect(&m_model, &FrameExtractViewModel::settingsChanged, this, &FrameExtractResizeSection::refresh);
    refresh();
}

void FrameExtractResizeSection::refresh() {
    const auto& settings = m_model.settings();
    const ResizeMode mode = settings.resizeMode;
    stillsBind::showChoice(m_mode, mode);
    // Hidden, the box keeps its stored values.
    m_boxRow->setVisible(needsWidth(mode) || needsHeight(mode));
    stillsBind::showText(m_width, settings.resizeWidth);
    stillsBind::showText(m_height, settings.resizeHeight);
    // The row shows when either side is needed, but each field follows its own test. A mode that
    // needs just one side therefore leaves the other visible and inactive, still showing its
    // stored number.
    m_width->setEnabled(needsWidth(mode));
    m_height->setEnabled(needsHeight(mode));
    m_beforeCrop->setOn(settings.resizeBeforeCrop);
    // Explains why nothing is scaled, so it appears for this one mode and disappears as soon as
    // another is chosen.
    m_noResize->setVisible(mode == ResizeMode::none);
}

// MARK: image mapper

FrameExtractImageMapperSection::FrameExtractImageMapperSection(FrameExtractViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Image Mapper"), Options{QStringLiteral("circle.lefthalf.filled"), false}, parent)
    , m_model(model) {
    auto* rangeRow = addRow(QStringLiteral("Range"));
    m_range = stillsBind::picker(m_model, &FrameExtractSettings::rangeMapMode, allRangeMapModes, &inspectorRangeLabel,
                                 220, rangeRow);
    rangeRow->addWidget(m_range);
    // Stored separately from the range mode, so switching the mapping off does not touch this
    // choice.
    m_marker = stillsBind::check(m_model, &FrameExtractSettings::rangeMapMarkerEnabled,
                                 QStringLiteral("Append _limited / _full to filename"), false, this);
    addWidget(m_marker);
    addWidget(new DSMutedNote(QStringLiteral("Remaps pixel values between full range (0\u2013255) and video/limited "
                                             "range (16\u2013235). Applied after crop/resize \u2014 or on its own "
                                             "with everything else off."),
                              this));
    connect(&m_model, &FrameExtractViewModel::settingsChanged, this, &FrameExtractImageMapperSection::refresh);
    refresh();
}

// Runs on each settings change, not just on a change of range, so the marker's enabled state
// always follows the mode currently stored in the model.
void FrameExtractImageMapperSection::refresh() {
    const auto& settings = m_model.settings();
    stillsBind::showChoice(m_range, settings.rangeMapMode);
    m_marker->setOn(settings.rangeMapMarkerEnabled);
    // Greyed out, not cleared: the stored choice returns with a range mode.
    m_marker->setEnabled(settings.rangeMapMode != RangeMapMode::off);
}

} // namespace reelkit
