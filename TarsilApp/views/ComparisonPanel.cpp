/*
 * Fills the Format Comparison panel: a base row for the current camera, one row per reference
 * format, and the options for the chart. The view model's state is the single source of truth: a
 * control writes its change to the model, stateChanged leads to refresh(), and that brings the
 * widgets in line with the new state. Rows are matched to entries by position and reused, so a row
 * can stand for another entry after a removal. The sync helpers compare before they set, because a
 * refresh runs on any state change and mostly finds nothing new to show.
 */
#include "TarsilApp/views/ComparisonPanel.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/FilmConflictButton.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/PanelSync.h"
#include "TarsilApp/views/Section.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "cameras/CameraDatabase.h"
#include "design/DSIcon.h"
#include "film/FilmFormatCatalog.h"
#include "render/SensorCompareRenderer.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {

using reelkit::qs;

namespace {

// Used both for the button's icon size and for drawing the icon, so that the drawn picture is not
// scaled.
constexpr int comparisonIconSize = 16;
constexpr int comparisonSegmentWidth = 160;
constexpr int comparisonDetailIndent = 18;
// Prefixes of the source picker's tags. Cameras and film formats share one pop-up, so the prefix
// tells chooseSource() which kind of id follows, even if a camera and a format had the same id.
const QString comparisonCameraPrefix = QStringLiteral("cam:");
const QString comparisonFilmPrefix = QStringLiteral("film:");

// Index 0 is the base; the reference row at position i uses i + 1. Taking the colour from the
// chart renderer keeps the dots in step with the chart's palette.
QColor comparisonPaletteColor(std::size_t index) {
    const auto rgb = SensorCompareRenderer::paletteRGB(index);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

/// An item of a sectioned pop-up: a section heading is shown but cannot be
/// chosen.
struct ComparisonPickerItem {
    QString text;
    // Stored as the item's data and compared with the current choice; a heading's tag is left
    // empty and never stored.
    QString tag;
    bool heading = false;
};

// Headings go in the same list as the choices, so the caller adds one directly before the items it
// covers.
void comparisonAddHeading(std::vector<ComparisonPickerItem>& items, const QString& title) {
    items.push_back({title, {}, true});
}

/// Replaces the items only when they changed, then selects `current` (none
/// when no item carries it), without reporting either as a choice.
void comparisonSyncPicker(QComboBox* picker, const std::vector<ComparisonPickerItem>& items,
                          const QString& current) {
    // The whole list flattened into one string to compare with the last one. A heading "Digital"
    // followed by a camera "A" with id "a" gives "#Digital", 0x1f, 0x1e, "-A", 0x1f, "cam:a". The
    // separators keep "ab" + "c" apart from "a" + "bc", and the first character keeps a heading
    // apart from a choice with the same text.
    QStringList signature;
    for (const auto& item : items)
        signature << (item.heading ? QStringLiteral("#") : QStringLiteral("-")) + item.text + QChar(0x1f) +
                         item.tag;
    const QString joined = signature.join(QChar(0x1e));
    // clear(), addItem() and setCurrentIndex() can all change the current index, which Qt reports
    // through currentIndexChanged. The block holds until the function returns, so it covers the
    // selection below as well.
    const QSignalBlocker blocker(picker);
    // Rebuilding is skipped when the signature is the same, so a refresh does not empty a list
    // that is still right. The count is checked too, in case the box no longer holds what the
    // stored signature describes.
    if (picker->property("comparisonItems").toString() != joined || picker->count() != int(items.size())) {
        picker->clear();
        // Flags and font belong to the items of a QStandardItemModel, the model a QComboBox has by
        // default. With another model the cast gives null and headings are added as plain entries,
        // still without data.
        auto* model = qobject_cast<QStandardItemModel*>(picker->model());
        for (const auto& item : items) {
            if (!item.heading) {
                picker->addItem(item.text, item.tag);
                continue;
            }
            // No data is attached, and that is how the selection loop below and the rows' handlers
            // tell a heading from a choice.
            picker->addItem(item.text);
            if (QStandardItem* heading = model ? model->item(picker->count() - 1) : nullptr) {
                // Without the enabled and selectable flags the entry cannot be picked with the
                // mouse or the keyboard.
                heading->setFlags(Qt::NoItemFlags);
                heading->setFont(AppTheme::captionFont(true));
            }
        }
        picker->setProperty("comparisonItems", joined);
    }
    // Stays -1, which shows no selection, unless an item matches; with duplicate tags the first
    // one wins. The isValid() test matters when `current` is empty: a heading's missing data also
    // reads as an empty string and would be taken for a match.
    int index = -1;
    for (int i = 0; i < picker->count(); ++i)
        if (picker->itemData(i).isValid() && picker->itemData(i).toString() == current) {
            index = i;
            break;
        }
    if (picker->currentIndex() != index) picker->setCurrentIndex(index);
}

// The size hint follows a minimum of six characters and not the longest item, so a long camera
// name cannot widen the settings column. The expanding policy then lets the row's stretch factors
// share out the width there is.
QComboBox* comparisonRowPicker(QWidget* parent) {
    QComboBox* picker = panelPicker(parent);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(6);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return picker;
}

/// At least the 160-px width of the tool's segmented pickers, wider where
/// the application's font needs more for a segment's title.
void comparisonSegmentedWidth(SegmentedPicker* picker) {
    picker->setFixedPickerWidth(std::nullopt);
    picker->setMinimumWidth(comparisonSegmentWidth);
}

QToolButton* comparisonSymbolButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(comparisonIconSize, comparisonIconSize));
    return button;
}

/// Sets the symbol only when it changed (icons are drawn from SVG).
void comparisonSyncSymbol(QToolButton* button, const QString& name, const QColor& color) {
    // Name and colour with alpha form the key, for instance "circle.dashed#ff808080". The colour
    // has to be in it because a reused row can keep the symbol and change its tint.
    const QString key = name + color.name(QColor::HexArgb);
    if (button->property("comparisonSymbol").toString() == key) return;
    button->setIcon(reelkit::DS::icon(name, comparisonIconSize, color));
    button->setProperty("comparisonSymbol", key);
}

// Setting a tool tip sends the widget a change event even for equal text, so an unchanged one is
// left alone.
void comparisonSyncToolTip(QWidget* widget, const QString& text) {
    if (widget->toolTip() != text) widget->setToolTip(text);
}

// A refresh that changes nothing should not touch the name, which assistive software may be told
// about again.
void comparisonSyncName(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) reelkit::DS::setAccessibleName(widget, name);
}

/// The image-circle button's look for `isOn` in `tint`. Its row is told by
/// its place on the screen; a reader, going from stop to stop, hears
/// `whose` ("the base", "reference 2") in its name.
void comparisonSyncImageCircle(QToolButton* button, bool isOn, const QColor& tint, const QString& whose) {
    // Off is drawn in the secondary text colour whatever the tint; the tint appears only with the
    // filled symbol.
    comparisonSyncSymbol(button, isOn ? QStringLiteral("circle.dashed.inset.filled") : QStringLiteral("circle.dashed"),
                         isOn ? tint : AppTheme::secondaryText());
    comparisonSyncToolTip(button, isOn ? QStringLiteral("Hide the image circle")
                                       : QStringLiteral("Show the image circle with its diameter on the chart"));
    comparisonSyncName(button, isOn ? QStringLiteral("Hide the image circle of %1").arg(whose)
                                    : QStringLiteral("Show the image circle of %1 with its diameter on the chart")
                                          .arg(whose));
    // The button is not checkable, so isChecked() would not tell its state; this property does.
    button->setProperty("isOn", isOn);
}

/// One line of text cut at its end to the width it gets.
class ComparisonTailLabel : public QLabel {
public:
    // With the Ignored policy the layout takes no notice of the text's width. Otherwise a long
    // text would push the panel wider, and each shortened text would change the size hint and set
    // off another layout.
    explicit ComparisonTailLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    // The tool tip carries the whole text, since the label itself may show only its beginning.
    // Callers use this and not setText(), which the next resize would overwrite.
    void setFullText(const QString& text) {
        if (text == m_full) return;
        m_full = text;
        setToolTip(text);
        elide();
    }

protected:
    // Cuts again from the stored full text and not from the shown one, so that widening the label
    // brings back what was cut.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }

    // The uncut text; QLabel::text() holds the cut form.
    QString m_full;
};

} // namespace

PaletteDot::PaletteDot(QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

// The colour is also read back through color(): a comparison row keeps its tint here and nowhere
// else.
void PaletteDot::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void PaletteDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the fill alone makes the disc, and no outline is drawn across the widget's
    // edge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(rect());
}

// --- One row ---------------------------------------------------------------

ComparisonRow::ComparisonRow(ProjectViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    // Builds the controls once, without an entry; showEntry() fills them. The handlers read
    // m_entry when they run and capture no id, because the same row can be given another entry
    // later. They write to the model and leave the widgets alone: the new look comes back through
    // the panel's refresh.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    column->addLayout(line);

    m_dot = new PaletteDot(this);
    line->addWidget(m_dot);
    // Every row has the same controls: each is named with its row's
    // number (showEntry()), which a reader hears where a sighted user
    // sees the row.
    m_source = comparisonRowPicker(this);
    // Stretch 3 against 2 for the next picker. The mode and aperture pickers are never visible
    // together, so a row shows at most two pickers and the source gets about three fifths of their
    // width.
    line->addWidget(m_source, 3);
    connect(m_source, &QComboBox::activated, this, &ComparisonRow::chooseSource);

    m_mode = comparisonRowPicker(this);
    line->addWidget(m_mode, 2);
    // activated is emitted for a user's choice and not for setCurrentIndex(), so filling the
    // picker cannot write to the model.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        const QVariant tag = m_mode->itemData(index);
        // An entry without data is a heading and is passed over.
        if (tag.isValid()) m_model.setComparisonModeChoice(m_entry.id, tag.toString().toStdString());
    });

    m_aperture = comparisonRowPicker(this);
    line->addWidget(m_aperture, 2);
    connect(m_aperture, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_aperture->itemData(index);
        if (id.isValid()) m_model.setComparisonFilmAperture(m_entry.id, id.toString().toStdString());
    });

    m_extraction = comparisonSymbolButton(this);
    line->addWidget(m_extraction);
    // Asks for the opposite of what the row last showed. m_entry itself changes only when
    // showEntry() is called again.
    connect(m_extraction, &QToolButton::clicked, this,
            [this] { m_model.setComparisonExtractionRatios(m_entry.id, !m_entry.showExtractionRatios); });

    // A text button, unlike its neighbours: refreshFilmExtras() writes 1R or 2R on it.
    m_perforation = new QToolButton(this);
    m_perforation->setAutoRaise(true);
    m_perforation->setCursor(Qt::PointingHandCursor);
    m_perforation->setFont(AppTheme::captionFont(true));
    {
        QPalette palette = m_perforation->palette();
        palette.setColor(QPalette::ButtonText, AppTheme::secondaryText());
        m_perforation->setPalette(palette);
    }
    m_perforation->setToolTip(QStringLiteral("Render the stock with one or both edges perforated. A film-strip "
                                             "visual only — the camera aperture never changes."));
    line->addWidget(m_perforation);
    connect(m_perforation, &QToolButton::clicked, this,
            [this] { m_model.setComparisonFilmDoubleEdge(m_entry.id, !m_entry.filmRenderDoubleEdge); });

    // Starts with an empty standard as a placeholder; refreshFilmExtras() hands over the real one
    // when the row's format has a documented conflict.
    m_conflict = new FilmConflictButton(FilmFormatStandard{}, this);
    line->addWidget(m_conflict);

    m_imageCircle = comparisonSymbolButton(this);
    line->addWidget(m_imageCircle);
    connect(m_imageCircle, &QToolButton::clicked, this,
            [this] { m_model.setComparisonImageCircle(m_entry.id, !m_entry.showImageCircle); });

    m_remove = comparisonSymbolButton(this);
    // Set once here, because this symbol and its colour do not depend on the entry.
    comparisonSyncSymbol(m_remove, QStringLiteral("xmark.circle.fill"), AppTheme::secondaryText());
    m_remove->setToolTip(QStringLiteral("Remove this reference format"));
    line->addWidget(m_remove);
    connect(m_remove, &QToolButton::clicked, this, &ComparisonRow::remove);

    m_detail = new QLabel(this);
    // Names and legend text come from data, so they are shown literally and not read as rich text.
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setFont(AppTheme::captionFont());
    m_detail->setContentsMargins(0, 0, 0, 0);
    m_detail->setIndent(comparisonDetailIndent);
    column->addWidget(m_detail);
}

// Valid for the current entry only after showEntry() has set the dot.
QColor ComparisonRow::color() const { return m_dot->color(); }

// Points the row at an entry, and is called for each row on every panel refresh. The order counts:
// m_entry, m_number and the dot's colour come first, because the refresh methods below read them
// and not the arguments.
void ComparisonRow::showEntry(std::size_t index, const ComparisonFormat& entry, const Sources& sources) {
    // A copy, so that the click handlers still have an id and flags to work with after the model's
    // list of entries has been replaced.
    m_entry = entry;
    m_number = int(index) + 1;
    // Position 0 is named "Reference 1" and takes palette colour 1, since colour 0 belongs to the
    // base.
    m_dot->setColor(comparisonPaletteColor(index + 1));
    const QString number = QString::number(m_number);
    comparisonSyncName(m_source, QStringLiteral("Reference %1 source").arg(number));
    comparisonSyncName(m_mode, QStringLiteral("Reference %1 mode").arg(number));
    comparisonSyncName(m_aperture, QStringLiteral("Reference %1 film aperture").arg(number));
    comparisonSyncName(m_remove, QStringLiteral("Remove reference format %1").arg(number));
    refreshSource(sources);
    refreshModeOrAperture();
    refreshFilmExtras();
    comparisonSyncImageCircle(m_imageCircle, entry.showImageCircle, color(),
                              QStringLiteral("reference %1").arg(number));
    const QString label = accessibilityLabel(entry);
    if (accessibleName() != label) reelkit::DS::setAccessibleName(this, label);
}

// Lists what the source filter allows: cameras under "Digital", then film formats under one
// heading per family, in the catalog's family order. With the filter on all, both parts appear in
// that order.
void ComparisonRow::refreshSource(const Sources& sources) {
    const ProjectState& state = m_model.state();
    const auto filter = state.compareSourceFilter;
    std::vector<ComparisonPickerItem> items;
    if (filter != CompareSourceFilter::film) {
        comparisonAddHeading(items, QStringLiteral("Digital"));
        for (const CameraModel& camera : sources.cameras)
            items.push_back({qs(camera.displayName), comparisonCameraPrefix + qs(camera.id)});
    }
    if (filter != CompareSourceFilter::digital) {
        const auto& formats = sources.filmFormats;
        for (const FilmFormatFamily family : FilmFormatCatalog::familyOrder()) {
            // The heading waits for the family's first format, so a family with nothing to offer
            // leaves no empty section.
            bool headed = false;
            for (const FilmFormatStandard& format : formats) {
                if (format.family != family) continue;
                if (!headed) comparisonAddHeading(items, qs(displayName(family)));
                headed = true;
                items.push_back({qs(format.displayName), comparisonFilmPrefix + qs(format.id.rawValue)});
            }
        }
    }
    // The current choice keeps an item when the filter hides its kind.
    if (m_entry.filmFormatID && filter == CompareSourceFilter::digital) {
        // Added last, without a heading of its own. With the digital filter, a film entry's list
        // is the cameras followed by this one film item. A format that cannot be resolved adds
        // nothing, and the picker then shows no selection.
        if (const auto reference = m_entry.filmReference())
            items.push_back({qs(reference->first.displayName), comparisonFilmPrefix + qs(reference->first.id.rawValue)});
    }
    if (!m_entry.filmFormatID && filter == CompareSourceFilter::film) {
        if (const CameraModel* camera = CameraDatabase::camera(m_entry.cameraID))
            items.push_back({qs(camera->displayName), comparisonCameraPrefix + qs(camera->id)});
    }
    // A set filmFormatID is what makes an entry a film entry; the camera id counts only without
    // one. The tag must be built just like the items' tags, or nothing is selected.
    const QString current = m_entry.filmFormatID ? comparisonFilmPrefix + qs(*m_entry.filmFormatID)
                                                 : comparisonCameraPrefix + qs(m_entry.cameraID);
    comparisonSyncPicker(m_source, items, current);
}

// Shows the mode picker for a digital entry or the aperture picker for a film entry, and hides the
// other one. The hidden picker keeps its old items, which are synced again before it is next
// shown.
void ComparisonRow::refreshModeOrAperture() {
    const bool film = m_entry.filmFormatID.has_value();
    syncVisible(m_mode, !film);
    if (!film) {
        std::vector<ComparisonPickerItem> items;
        for (const auto& group : m_model.comparisonModeGroups(m_entry)) {
            // A group without a title puts its choices in the list with no heading above them.
            if (group.title) comparisonAddHeading(items, qs(*group.title));
            for (const auto& choice : group.choices)
                items.push_back({qs(choice.mode.displayName), qs(choice.tag)});
        }
        comparisonSyncPicker(m_mode, items, qs(m_model.comparisonModeTag(m_entry)));
        syncVisible(m_aperture, false);
        return;
    }
    const auto apertures = m_model.comparisonApertures(m_entry);
    // With fewer than two apertures there is nothing to choose, so the picker is hidden and its
    // list left as it is.
    syncVisible(m_aperture, apertures.size() >= 2);
    if (apertures.size() < 2) return;
    std::vector<ComparisonPickerItem> items;
    for (const auto& aperture : apertures) items.push_back({qs(aperture.displayName), qs(aperture.id.rawValue)});
    // An entry with no stored aperture id looks for an empty tag, so no aperture is shown as
    // selected.
    comparisonSyncPicker(m_aperture, items, qs(m_entry.filmApertureID.value_or(std::string())));
}

// Each extra is shown only where the entry's format or aperture calls for it. A digital entry, or
// a film entry whose reference cannot be resolved, gives no reference and hides them all.
void ComparisonRow::refreshFilmExtras() {
    const auto reference = m_entry.filmReference();
    const QColor tint = color();
    // The test for a reference comes first here and in the conditions below, because `reference`
    // may be empty.
    const bool ratios = reference && !reference->second.intendedPresentationRatios.empty();
    syncVisible(m_extraction, ratios);
    if (ratios) {
        const bool on = m_entry.showExtractionRatios;
        comparisonSyncSymbol(m_extraction, on ? QStringLiteral("aspectratio.fill") : QStringLiteral("aspectratio"),
                             on ? tint : AppTheme::secondaryText());
        comparisonSyncToolTip(m_extraction,
                              on ? QStringLiteral("Hide the intended presentation-ratio extraction overlays")
                                 : QStringLiteral("Overlay the intended presentation ratios as dashed extractions "
                                                  "inside the gate (the physical gate outline never changes)"));
        comparisonSyncName(m_extraction,
                           (on ? QStringLiteral("Hide the presentation-ratio extractions of reference %1")
                               : QStringLiteral("Overlay the intended presentation ratios of reference %1 as dashed "
                                                "extractions inside the gate"))
                               .arg(m_number));
    }
    // Other layouts fix the perforated edges, so the 1R/2R switch appears only for stock that
    // comes with either.
    const bool selectable =
        reference && reference->first.perforationLayout == PerforationLayout::selectableSingleOrDoubleEdge;
    syncVisible(m_perforation, selectable);
    if (selectable) {
        const QString text = m_entry.filmRenderDoubleEdge ? QStringLiteral("2R") : QStringLiteral("1R");
        if (m_perforation->text() != text) m_perforation->setText(text);
        comparisonSyncName(m_perforation, QStringLiteral("Perforated edges of reference %1: %2").arg(m_number).arg(text));
    }
    const bool conflict = reference && reference->first.hasDocumentedSourceConflict();
    syncVisible(m_conflict, conflict);
    // Reused rows often get the same format again; setFormat() is called only for a different one.
    if (conflict && !(m_conflict->format() == reference->first)) m_conflict->setFormat(reference->first);
    if (conflict)
        comparisonSyncName(m_conflict, QStringLiteral("Source conflict details for %1, reference %2")
                                           .arg(qs(reference->first.displayName))
                                           .arg(m_number));

    syncVisible(m_detail, reference.has_value());
    if (reference) {
        syncText(m_detail, filmRowDetail(reference->first, reference->second, m_entry));
        QPalette palette = m_detail->palette();
        // An aperture that is not a camera capture aperture has its detail line in the accent
        // colour, which sets it apart from the areas a camera records. The colour is set both
        // ways, as the row may have shown another role before.
        palette.setColor(QPalette::WindowText, reference->second.role == FilmApertureRole::cameraCapture
                                                   ? AppTheme::secondaryText()
                                                   : AppTheme::accent());
        m_detail->setPalette(palette);
    }
}

// Undoes the tagging of refreshSource(): "film:abc" loses its five-character prefix and "abc" goes
// to the model as a film format, while "cam:abc" goes there as a camera. An item without data
// gives an empty tag, which matches neither prefix, so nothing is written.
void ComparisonRow::chooseSource(int index) {
    const QString tag = m_source->itemData(index).toString();
    if (tag.startsWith(comparisonFilmPrefix))
        m_model.setComparisonFilmFormat(m_entry.id, tag.mid(comparisonFilmPrefix.size()).toStdString());
    else if (tag.startsWith(comparisonCameraPrefix))
        m_model.setComparisonDigital(m_entry.id, tag.mid(comparisonCameraPrefix.size()).toStdString());
}

void ComparisonRow::remove() {
    // Works on a copy and finds the entry by id, not by position. setState() comes last because
    // the refresh it leads to can give this row another entry or drop it from the panel.
    ProjectState state = m_model.state();
    std::erase_if(state.comparisonFormats, [this](const ComparisonFormat& entry) { return entry.id == m_entry.id; });
    m_model.setState(state);
}

QString ComparisonRow::filmRowDetail(const FilmFormatStandard& film, const FilmApertureReference& aperture,
                                     const ComparisonFormat& entry) {
    // A throwaway chart entry, made only to ask the renderer for its legend wording, so that the
    // row and the chart describe the film alike. The blank label, zeros and false flags fill
    // fields that a film's legend line is not built from here; size, format, aperture and edge
    // choice are the real ones.
    const SensorCompareRenderer::Entry chartEntry(
        std::string(), aperture.widthMM, aperture.heightMM, 0, 0, false, 0, std::nullopt, false,
        SensorCompareRenderer::FilmInfo(film, aperture, false, entry.filmRenderDoubleEdge));
    // Two fixed decimals: 24.892 by 18.669 reads "24.89 x 18.67 mm".
    QString text = QStringLiteral("%1 x %2 mm  ·  ")
                       .arg(QString::number(aperture.widthMM, 'f', 2), QString::number(aperture.heightMM, 'f', 2));
    if (const auto legend = SensorCompareRenderer::filmLegendDetail(chartEntry)) text += qs(*legend);
    return text;
}

QString ComparisonRow::accessibilityLabel(const ComparisonFormat& entry) {
    const auto reference = entry.filmReference();
    // Without a film reference the label is the camera's name and "reference format"; an id the
    // database does not know gives "camera reference format".
    if (!reference) {
        const CameraModel* camera = CameraDatabase::camera(entry.cameraID);
        return (camera ? qs(camera->displayName) : QStringLiteral("camera")) + QStringLiteral(" reference format");
    }
    const auto& [format, aperture] = *reference;
    // Spoken order: format, aperture, role, size, transport, squeeze if there is one, then the
    // authority tier. "by" and "millimeters" are written out because this text is heard.
    QStringList parts{qs(format.displayName), qs(aperture.displayName), qs(displayName(aperture.role)),
                      QStringLiteral("%1 by %2 millimeters")
                          .arg(QString::number(aperture.widthMM, 'f', 2), QString::number(aperture.heightMM, 'f', 2)),
                      format.transportDirection == FilmTransportDirection::vertical
                          ? QStringLiteral("Vertical transport")
                          : QStringLiteral("Horizontal transport")};
    // "%g": the squeeze in its shortest form, 2 rather than 2.0.
    if (aperture.squeezeFactor)
        parts << QString::asprintf("%g times anamorphic squeeze", *aperture.squeezeFactor);
    parts << qs(displayName(aperture.authorityTier));
    return parts.join(QStringLiteral(", "));
}

// --- The panel ---------------------------------------------------------------

ComparisonPanel::ComparisonPanel(ProjectViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    // Builds the fixed parts, then the option rows, and connects and calls refresh() last, since
    // refresh() uses members that buildOptionRows() creates. Reference rows are not built here:
    // refreshRows() makes them to match the state.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new Section(QStringLiteral("Format Comparison"), this);
    outer->addWidget(body);
    QVBoxLayout* rows = body->contentLayout();

    auto* intro = new Caption(
        QStringLiteral("Reference sensors and physical film standards drawn to true physical scale in the Compare "
                       "preview tab. The camera and sensor mode selected above are the amber Base. Lens H is the "
                       "horizontal focal-length multiplier: multiply the base lens by this value to match "
                       "horizontal framing on that format, at the same lens squeeze. Wider formats have values "
                       "above 1.00. The dashed-circle buttons overlay each format's image circle; film rows add "
                       "role, stock, and source detail."),
        body);
    intro->setContentsMargins(0, 0, 0, 0);
    intro->setIndent(0);
    rows->addWidget(intro);

    // Takes the base row's place when the sensor mode has no published geometry; refreshBase()
    // switches between the two.
    m_noGeometry = new Caption(QStringLiteral("The current camera has no published sensor geometry, so only "
                                              "reference formats are drawn."),
                               body);
    m_noGeometry->setContentsMargins(0, 0, 0, 0);
    m_noGeometry->setIndent(0);
    {
        QPalette palette = m_noGeometry->palette();
        palette.setColor(QPalette::WindowText, AppTheme::accent());
        m_noGeometry->setPalette(palette);
    }
    rows->addWidget(m_noGeometry);

    m_baseRow = new QWidget(body);
    m_baseRow->setObjectName(QStringLiteral("comparisonBase"));
    auto* base = new QHBoxLayout(m_baseRow);
    base->setContentsMargins(0, 0, 0, 0);
    base->setSpacing(6);
    auto* baseDot = new PaletteDot(m_baseRow);
    // Set once, since the base always has palette colour 0.
    baseDot->setColor(comparisonPaletteColor(0));
    base->addWidget(baseDot);
    auto* baseName = new ComparisonTailLabel(m_baseRow);
    {
        QPalette palette = baseName->palette();
        palette.setColor(QPalette::WindowText, AppTheme::secondaryText());
        baseName->setPalette(palette);
    }
    m_baseName = baseName;
    base->addWidget(baseName, 1);
    m_baseCircle = comparisonSymbolButton(m_baseRow);
    base->addWidget(m_baseCircle);
    connect(m_baseCircle, &QToolButton::clicked, this, [this] {
        // The state is read at the moment of the click, so the flag is flipped from its current
        // value and the rest of the state goes back unchanged.
        ProjectState state = m_model.state();
        state.compareBaselineImageCircle = !state.compareBaselineImageCircle;
        m_model.setState(state);
    });
    rows->addWidget(m_baseRow);

    // The rows get a widget of their own, so adding or removing one leaves the button and options
    // below it in order. refreshRows() reaches it as the layout's parent widget.
    auto* list = new QWidget(body);
    m_rowList = new QVBoxLayout(list);
    m_rowList->setContentsMargins(0, 0, 0, 0);
    m_rowList->setSpacing(10);
    rows->addWidget(list);

    m_add = new BorderedButton(QStringLiteral("Add Reference Format"), false, body);
    // The limit on entries is not tested here; refresh() disables the button once it is reached.
    connect(m_add, &QPushButton::clicked, this, [this] { m_model.addComparisonFormat(); });
    rows->addWidget(m_add, 0, Qt::AlignLeft);

    buildOptionRows(rows);

    connect(&m_model, &ProjectViewModel::stateChanged, this, &ComparisonPanel::refresh);
    refresh();
}

// Creates the option controls and their handlers but sets no values: the refresh() that follows in
// the constructor does that.
void ComparisonPanel::buildOptionRows(QVBoxLayout* rows) {
    QWidget* body = rows->parentWidget();
    // Copies the state, applies one change and writes the whole back. The handlers capture this
    // lambda by value, because the local is gone when they run; what it holds is the panel
    // pointer, so it reads the state afresh on each call.
    const auto editState = [this](auto change) {
        ProjectState state = m_model.state();
        change(state);
        m_model.setState(state);
    };

    // The index of a segment is cast straight to CompareSourceFilter, so the order of these titles
    // must follow the enumerators' values. Reordering one side alone would store the wrong filter.
    m_sources = new SegmentedPicker({QStringLiteral("Digital"), QStringLiteral("Film"), QStringLiteral("All")}, body);
    comparisonSegmentedWidth(m_sources);
    m_sources->setToolTip(QStringLiteral("Which acquisition sources the reference pickers offer: digital sensors, "
                                         "physical film standards, or both"));
    m_roleFilter = panelPicker(body, 170);
    // The filter's value travels as item data and is read back from there, so this picker does not
    // depend on the order of the list.
    for (const FilmRoleFilter filter : allFilmRoleFilters) m_roleFilter->addItem(qs(toString(filter)), int(filter));
    const QString roleHelp = QStringLiteral("Film references shown besides camera capture apertures: telecine, "
                                            "projection, and manufacturer variants stay hidden until enabled");
    m_roleFilter->setToolTip(roleHelp);
    // A reader hears what it sets, then the help as its description, not
    // the whole sentence as its name.
    reelkit::DS::setAccessibleName(m_roleFilter, QStringLiteral("Film references"));
    reelkit::DS::setAccessibleDescription(m_roleFilter, roleHelp);
    // The column is too narrow for a second control beside a 160-px picker:
    // such controls sit on an indented line under their row.
    rows->addWidget(panelRow(QStringLiteral("Sources"), {m_sources}, body));
    // Kept as a member so that refresh() can hide the whole line, indent included, while only
    // digital sources are offered.
    m_roleFilterLine = panelIndentedRow({m_roleFilter}, 8, body);
    rows->addWidget(m_roleFilterLine);
    connect(m_sources, &SegmentedPicker::activated, this, [editState](int index) {
        editState([index](ProjectState& state) { state.compareSourceFilter = CompareSourceFilter(index); });
    });
    connect(m_roleFilter, &QComboBox::activated, this, [this, editState](int index) {
        const auto filter = FilmRoleFilter(m_roleFilter->itemData(index).toInt());
        editState([filter](ProjectState& state) { state.compareFilmRoleFilter = filter; });
    });

    m_filmStock = new AppCheckbox(QStringLiteral("Draw stock and perforations"), body);
    m_filmStock->setToolTip(QStringLiteral("Illustrative film strip behind each gate. Decoration only — comparison "
                                           "scaling always uses the aperture millimetres."));
    // The row is kept, not just the checkbox, so that its label disappears with it.
    m_filmStockRow = panelRow(QStringLiteral("Film Stock"), {m_filmStock}, body);
    rows->addWidget(m_filmStockRow);
    connect(m_filmStock, &AppCheckbox::clicked, this, [editState](bool on) {
        editState([on](ProjectState& state) { state.compareShowFilmStock = on; });
    });

    m_rulers = new AppCheckbox(QStringLiteral("Rulers"), body);
    m_rulers->setToolTip(QStringLiteral("Show or hide the physical-size rulers on the chart's bottom and right edges. "
                                        "Image-circle diameter labels keep using the chosen unit either way."));
    m_units = new SegmentedPicker({QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("in")}, body);
    comparisonSegmentedWidth(m_units);
    m_units->setToolTip(QStringLiteral("Units for the physical-size rulers on the chart's bottom and right edges"));
    // One list for the ruler and the legend picker. Both cast the chosen index to
    // CompareRulerTextSize, so the order must match its values.
    const QStringList sizes{QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")};
    m_rulerSize = panelPicker(body, 100);
    m_rulerSize->addItems(sizes);
    m_rulerSize->setToolTip(QStringLiteral("Text size for the ruler labels"));
    rows->addWidget(panelRow(QStringLiteral("Scale Units"), {m_rulers, m_units}, body));
    rows->addWidget(panelIndentedRow({m_rulerSize}, 8, body));
    connect(m_rulers, &AppCheckbox::clicked, this, [editState](bool on) {
        editState([on](ProjectState& state) { state.compareShowRulers = on; });
    });
    connect(m_units, &SegmentedPicker::activated, this, [editState](int index) {
        // As with the sources, the position is the stored value: mm, cm and in must stay in the
        // enumerators' order.
        editState([index](ProjectState& state) { state.compareScaleUnit = CompareScaleUnit(index); });
    });
    connect(m_rulerSize, &QComboBox::activated, this, [editState](int index) {
        editState([index](ProjectState& state) { state.compareRulerTextSize = CompareRulerTextSize(index); });
    });

    m_pinLegend = new AppCheckbox(QStringLiteral("Pin to preview corner"), body);
    m_pinLegend->setToolTip(QStringLiteral("Keep the legend fixed in the preview's corner while you zoom and pan the "
                                           "chart. Export Chart always writes the combined chart with the legend "
                                           "below it."));
    m_legendSize = panelPicker(body, 100);
    m_legendSize->addItems(sizes);
    m_legendSize->setToolTip(QStringLiteral("Text size for the legend rows — applies to the chart, the pinned "
                                            "overlay, and Export Chart alike. Long rows shrink to fit rather than "
                                            "clip."));
    reelkit::DS::setAccessibleName(m_legendSize, QStringLiteral("Legend text size"));
    rows->addWidget(panelRow(QStringLiteral("Legend"), {m_pinLegend}, body));
    rows->addWidget(panelIndentedRow({m_legendSize}, 8, body));
    connect(m_pinLegend, &AppCheckbox::clicked, this, [editState](bool on) {
        editState([on](ProjectState& state) { state.comparePinnedLegend = on; });
    });
    connect(m_legendSize, &QComboBox::activated, this, [editState](int index) {
        editState([index](ProjectState& state) { state.compareLegendTextSize = CompareRulerTextSize(index); });
    });

    // The chart is raster only: every image kind but SVG.
    m_chartKind = new SegmentedPicker(body);
    // Each segment carries its kind as a tag, and the handler below reads the tag and not the
    // position. Leaving a kind out therefore cannot shift the meaning of the others.
    for (const ImageExportKind kind : {ImageExportKind::png, ImageExportKind::jpeg, ImageExportKind::tiff})
        m_chartKind->addSegment(qs(toString(kind)).toUpper(), int(kind));
    comparisonSegmentedWidth(m_chartKind);
    auto* exportChart = new BorderedButton(QStringLiteral("Export Chart…"), false, body);
    rows->addWidget(panelRow(QStringLiteral("Export Chart"), {m_chartKind}, body));
    rows->addWidget(panelIndentedRow({exportChart}, 8, body));
    connect(m_chartKind, &SegmentedPicker::activated, this, [this, editState](int index) {
        const auto kind = ImageExportKind(m_chartKind->tag(index).toInt());
        // Writes the general image export setting and not one of the chart's own, so a choice made
        // here also changes the format used elsewhere.
        editState([kind](ProjectState& state) { state.imageExport.kind = kind; });
    });
    connect(exportChart, &QPushButton::clicked, this, [this] { m_model.exportCompareChart(); });

    auto* note = new Caption(QStringLiteral("Writes the chart at 3200 px wide in the chosen raster format (the chart "
                                            "does not export as SVG). Export Image does the same while the Compare "
                                            "tab is active; JPEG quality and TIFF options come from Download & "
                                            "Share."),
                             body);
    note->setContentsMargins(0, 0, 0, 0);
    note->setIndent(0);
    rows->addWidget(note);
}

// Brings the panel in line with the state and writes nothing back. It runs once at the end of the
// constructor and then on each stateChanged, so anything added here should be cheap when nothing
// has changed and must not raise a user-choice signal.
void ComparisonPanel::refresh() {
    const ProjectState& state = m_model.state();
    refreshBase();
    refreshRows();
    // The button is enabled below the limit and disabled at it, so removing a row from a full list
    // enables it again.
    syncEnabled(m_add, state.comparisonFormats.size() < maximumEntries);

    syncSegment(m_sources, int(state.compareSourceFilter));
    syncVisible(m_roleFilterLine, state.compareSourceFilter != CompareSourceFilter::digital);
    syncPickerValue(m_roleFilter, int(state.compareFilmRoleFilter));
    // One film entry is enough to show the row; with no entries, or digital ones only, the setting
    // would have nothing to act on. Hiding it leaves the stored value alone.
    syncVisible(m_filmStockRow, std::ranges::any_of(state.comparisonFormats, [](const ComparisonFormat& entry) {
                    return entry.filmFormatID.has_value();
                }));
    syncChecked(m_filmStock, state.compareShowFilmStock);
    syncChecked(m_rulers, state.compareShowRulers);
    syncSegment(m_units, int(state.compareScaleUnit));
    // These items carry no data, so the index is compared and set directly. The blocker keeps the
    // change from being reported through currentIndexChanged.
    if (m_rulerSize->currentIndex() != int(state.compareRulerTextSize)) {
        const QSignalBlocker blocker(m_rulerSize);
        m_rulerSize->setCurrentIndex(int(state.compareRulerTextSize));
    }
    // Only the text size goes inactive without rulers. The unit picker stays enabled because the
    // image-circle labels use the unit as well.
    syncEnabled(m_rulerSize, state.compareShowRulers);
    syncChecked(m_pinLegend, state.comparePinnedLegend);
    if (m_legendSize->currentIndex() != int(state.compareLegendTextSize)) {
        const QSignalBlocker blocker(m_legendSize);
        m_legendSize->setCurrentIndex(int(state.compareLegendTextSize));
    }
    // SVG is shared with the export panel but offered there only: no segment.
    syncSegment(m_chartKind, state.imageExport.kind == ImageExportKind::svg ? QVariant() : QVariant(int(state.imageExport.kind)));
}

// Shows the camera and sensor mode that the references are compared with. The base row needs both
// a mode with published geometry and a known camera; the note about missing geometry depends on
// the geometry alone.
void ComparisonPanel::refreshBase() {
    const ProjectState& state = m_model.state();
    const auto mode = CameraDatabase::imagerMode(state);
    const bool qualifies = mode && mode->hasPublishedPhysicalGeometry();
    const auto camera = CameraDatabase::camera(state);
    syncVisible(m_noGeometry, !qualifies);
    syncVisible(m_baseRow, qualifies && camera);
    // Past this point both `mode` and `camera` can be dereferenced.
    if (!qualifies || !camera) return;
    // The cast holds because the constructor stores nothing but a ComparisonTailLabel in
    // m_baseName; keep the two together if the label's type changes.
    static_cast<ComparisonTailLabel*>(m_baseName)
        ->setFullText(qs(camera->displayName) + QStringLiteral("  ·  ") + qs(mode->displayName));
    comparisonSyncImageCircle(m_baseCircle, state.compareBaselineImageCircle, comparisonPaletteColor(0),
                              QStringLiteral("the base"));
}

// Matches the number of rows to the entries, then hands each entry to the row at its position.
// With three entries and the second removed, it is the third row that goes, while the second row
// takes over the former third entry along with number 2 and palette colour 2.
void ComparisonPanel::refreshRows() {
    const auto& entries = m_model.state().comparisonFormats;
    while (m_rows.size() < entries.size()) {
        // Still empty at this point; the loop at the end gives it its entry.
        auto* row = new ComparisonRow(m_model, m_rowList->parentWidget());
        m_rowList->addWidget(row);
        m_rows.push_back(row);
    }
    // A row may be going because its own remove button was pressed: it goes
    // once that click is over.
    while (m_rows.size() > entries.size()) {
        ComparisonRow* row = m_rows.back();
        // Taken out of m_rows at once, so that a further refresh before the deletion does not hand
        // it an entry.
        m_rows.pop_back();
        m_rowList->removeWidget(row);
        // Deletion waits for the event loop, and until then a row outside the layout would stay
        // visible where it was.
        row->hide();
        row->deleteLater();
    }
    if (entries.empty()) return;
    const auto filter = m_model.state().compareSourceFilter;
    // Fetched once per refresh and shared by the rows, not fetched again for each. A kind the
    // filter leaves out stays empty, and refreshSource() does not read it then.
    ComparisonRow::Sources sources;
    if (filter != CompareSourceFilter::film) sources.cameras = m_model.comparisonEligibleCameras();
    if (filter != CompareSourceFilter::digital) sources.filmFormats = m_model.comparisonFilmFormats();
    // `entries` refers into the model's state, so showEntry() must not write to the model: that
    // could replace the list while this loop walks it.
    for (std::size_t i = 0; i < entries.size(); ++i) m_rows[i]->showEntry(i, entries[i], sources);
}

} // namespace tarsil::app
