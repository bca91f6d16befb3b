/*
 * Shows the focused label group large, with its fit, copy count and position, above a strip with
 * one tile per group. The model holds the focus, the selection and the preview mode; arrows and
 * tiles only call the model, whose signals bring control back to refresh. refresh reads everything
 * from the model again and ends by rebuilding the strip, whether or not a group is focused. Zoom
 * is the one state kept outside the model, in an object shared by the zoom controls, the large
 * preview and the hint.
 */
#include "labels/views/TagsmithPreviewPanel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "labels/views/TagsmithControls.h"
#include "labels/views/TagsmithPreviewWindow.h"
#include "labels/views/TagsmithZoomablePreview.h"

namespace reelkit {

// m_zoom is created in the initializer list because the zoom controls and the preview built below
// both take a reference to it.
TagsmithPreviewPanel::TagsmithPreviewPanel(TagsmithViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_zoom(new TagsmithZoom(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section =
        new DSSection(QStringLiteral("Preview"), {QStringLiteral("doc.richtext"), false}, this);
    section->addHeadRight(new TagsmithPreviewModePicker(m_model, section));
    m_window = new TagsmithIconButton(QStringLiteral("rectangle.on.rectangle"),
                                      QStringLiteral("Open the preview in its own window"), false,
                                      section);
    connect(m_window, &TagsmithIconButton::clicked, this,
            [this] { TagsmithPreviewWindow::open(m_model); });
    section->addHeadRight(m_window);

    m_content = new QWidget(section);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(8);
    m_previous = new TagsmithIconButton(QStringLiteral("chevron.left"),
                                        QStringLiteral("Previous label"), false, m_content);
    m_next = new TagsmithIconButton(QStringLiteral("chevron.right"), QStringLiteral("Next label"),
                                    false, m_content);
    // The arrows pass a step of -1 or 1 and change nothing here; the title and the position follow
    // when the model reports the new focus.
    connect(m_previous, &TagsmithIconButton::clicked, &m_model,
            [this] { m_model.stepFocusedGroup(-1); });
    connect(m_next, &TagsmithIconButton::clicked, &m_model,
            [this] { m_model.stepFocusedGroup(1); });
    auto* title = new DSElidedLabel(m_content);
    title->setFont(DS::Font::mono());
    DS::setTextColor(title, DS::Color::text1());
    // The member is set from a DSElidedLabel, and refresh casts it back to that type to set the
    // full text. Another kind of label here would break that cast.
    m_title = title;
    m_fit = new TagsmithFitPill(m_content);
    m_copies = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text2(), m_content);
    m_position = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text3(), m_content);
    navigation->addWidget(m_previous);
    navigation->addWidget(m_next);
    navigation->addWidget(m_title, 1);
    navigation->addWidget(m_fit);
    navigation->addWidget(m_copies);
    navigation->addWidget(m_position);
    navigation->addSpacing(12);
    navigation->addWidget(new TagsmithZoomControls(*m_zoom, m_content));
    column->addLayout(navigation);

    m_preview = new TagsmithZoomablePreview(*m_zoom, 8, m_content);
    column->addWidget(m_preview);

    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(12);
    m_caption = DS::makeLabel({}, DS::Font::monoMicro(), DS::Color::text3(), m_content);
    m_hint = DS::makeLabel(QStringLiteral("Scroll or pinch to move around"), DS::Font::xsmall(),
                           DS::Color::text3(), m_content);
    captionRow->addWidget(m_caption);
    captionRow->addStretch(1);
    captionRow->addWidget(m_hint);
    column->addLayout(captionRow);

    column->addSpacing(4);
    column->addWidget(new DSDivider(m_content));
    auto* heading = DS::makeLabel(QStringLiteral("ALL LABELS"), DS::Font::micro(),
                                  DS::Color::text3(), m_content);
    QFont spaced = heading->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading->setFont(spaced);
    column->addWidget(heading);
    auto* stripScroll = new QScrollArea(m_content);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setWidgetResizable(true);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One tile per label, side by side: a set of many labels scrolls.
    DS::setScrollsSideways(stripScroll);
    // Fixed because the strip never scrolls vertically. 44 is the height of a tile's face, 2 the
    // spacing below it and 4 the bottom margin of the tile layout; the whole sum is 94.
    stripScroll->setFixedHeight(44 + 2 + 28 + 4 + 16);
    m_strip = new QWidget(stripScroll);
    m_strip->setAutoFillBackground(false);
    m_tiles = new QHBoxLayout(m_strip);
    m_tiles->setContentsMargins(0, 0, 0, 4);
    m_tiles->setSpacing(16);
    stripScroll->setWidget(m_strip);
    stripScroll->viewport()->setAutoFillBackground(false);
    column->addWidget(stripScroll);

    // A sibling of m_content, not a child, so it can still show while the content is hidden. After
    // a refresh exactly one of the two is set visible.
    m_empty = new DSMutedNote({}, section);
    section->addWidget(m_content);
    section->addWidget(m_empty);
    outer->addWidget(section);

    // Each of these signals runs the same full refresh, which takes nothing from the signal
    // itself, so the order in which they arrive does not matter.
    for (auto signal :
         {&TagsmithViewModel::renderedLabelsChanged, &TagsmithViewModel::focusChanged,
          &TagsmithViewModel::previewModeChanged, &TagsmithViewModel::exportSummaryChanged,
          &TagsmithViewModel::selectionChanged, &TagsmithViewModel::settingsChanged})
        connect(&m_model, signal, this, &TagsmithPreviewPanel::refresh);
    // A zoom change only touches the hint. Going through refresh would rebuild every tile on each
    // zoom step.
    connect(m_zoom, &TagsmithZoom::changed, this,
            [this] { m_hint->setVisible(m_zoom->isZoomed()); });
    refresh();
}

// The vector is a copy, but the images belong to their tiles and are replaced at the next refresh,
// so callers should ask again and not store them.
std::vector<TagsmithLabelImage*> TagsmithPreviewPanel::tiles() const {
    return m_tileImages;
}

// Finds the focused group, fills the header and the large preview from its first copy, and leaves
// the tiles to rebuildStrip. Without a focused group it shows the empty note and returns early.
void TagsmithPreviewPanel::refresh() {
    // Set before the early return, because it depends on there being rendered labels and not on a
    // group having the focus.
    m_window->setEnabled(!m_model.renderedLabels().empty());
    const auto group = m_model.focusedLabelGroup();
    m_content->setVisible(group.has_value());
    if (!group) {
        // A non-empty export summary takes the place of the standard hint about adding a drive.
        const auto& summary = m_model.exportSummary();
        m_empty->setText(
            summary && !summary->empty()
                ? tagsmithQs(*summary)
                : QStringLiteral("No labels to preview. Add a drive with a copy role."));
        m_empty->setVisible(true);
        // Still needed without a focus: it clears tiles left from earlier labels, and any groups
        // that remain are drawn with none highlighted.
        rebuildStrip();
        return;
    }
    m_empty->setVisible(false);
    // The focused group comes as a separate value, so its place is found by comparing the id of
    // the first copy. This relies on each group having at least one copy. With no match the
    // position stays 0.
    const auto groups = m_model.labelGroups();
    std::size_t position = 0;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].copies.front().id() == group->copies.front().id()) {
            position = i;
            break;
        }
    const auto& label = group->copies.front();
    m_previous->setEnabled(position > 0);
    // Adding 1 to the position, not subtracting 1 from the unsigned size, also holds for an empty
    // list: 0 + 1 < 0 is false, where size - 1 would wrap around. With 3 groups and position 2, 3
    // < 3 is false and the arrow is disabled.
    m_next->setEnabled(position + 1 < groups.size());
    static_cast<DSElidedLabel*>(m_title)->setFullText(tagsmithQs(label.descriptor.title));
    // The first copy stands for the whole group: the title, fit, images and caption are all taken
    // from it.
    m_fit->setFit(label.fit);
    const auto copies = group->copies.size();
    m_copies->setVisible(copies > 1);
    m_copies->setText(QStringLiteral("\u00d7%1").arg(copies));
    m_copies->setToolTip(QStringLiteral("%1 copies per set").arg(copies));
    // The position counts from 0 and the text from 1, so the first of three groups reads "1 of 3".
    m_position->setText(QStringLiteral("%1 of %2").arg(position + 1).arg(groups.size()));

    const auto mode = m_model.previewMode();
    m_preview->setImages(tagsmithPreviewImages(label, mode));
    // The taller size needs both print mode and red plane data; a label without that data stays at
    // 250 in print mode as well.
    m_preview->setFixedHeight(mode == TagsmithPreviewMode::print && label.redPlanePNGData ? 400
                                                                                          : 250);
    m_caption->setText(tagsmithCaption(label, mode, m_model.settings().tapeSize));
    // Repeated here so that the hint has the right state from the first refresh on, before any
    // zoom change has been signalled.
    m_hint->setVisible(m_zoom->isZoomed());
    rebuildStrip();
}

// Throws away all tiles and makes new ones from the model, so highlight, fade and selection are
// simply set at creation and never updated later.
void TagsmithPreviewPanel::rebuildStrip() {
    // Hidden at once: out of the layout, a tile waiting to be deleted
    // would still show where it was, over or beside its successor.
    while (auto* item = m_tiles->takeAt(0)) {
        // The stretch at the end of the row is a layout item without a widget, hence the test.
        if (item->widget()) {
            item->widget()->hide();
            // Deferred because the click that led here may come from a button inside this very
            // tile, which must outlive its own signal.
            item->widget()->deleteLater();
        }
        delete item;
    }
    // The old images are about to be deleted with their tiles, so their pointers must not stay in
    // the list.
    m_tileImages.clear();
    const auto groups = m_model.labelGroups();
    const auto focused = m_model.focusedLabelGroup();
    for (const auto& group : groups) {
        const auto& first = group.copies.front();
        // focused is tested first, since it may be empty, and reading copies from an empty
        // optional is undefined.
        const bool isFocused = focused && focused->copies.front().id() == first.id();
        const bool selected = m_model.isGroupSelected(group);
        const QString title = tagsmithQs(first.descriptor.title);

        auto* tile = new QWidget(m_strip);
        // Same width as the face, so long names are elided and do not widen the tile. With the
        // spacing of 16, three tiles take 3 * 230 + 2 * 16 = 722.
        tile->setFixedWidth(230);
        auto* stack = new QVBoxLayout(tile);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        auto* face = new QPushButton(tile);
        face->setFlat(true);
        DS::setBox(face, QColor(Qt::transparent), QColor(Qt::transparent), 0);
        face->setFixedSize(230, 44);
        face->setToolTip(QStringLiteral("Show this label in the preview"));
        DS::setAccessibleName(face, QStringLiteral("Show %1 in the preview").arg(title));
        face->setCursor(Qt::PointingHandCursor);
        auto* faceLayout = new QHBoxLayout(face);
        faceLayout->setContentsMargins(0, 0, 0, 0);
        auto* image = new TagsmithLabelImage(44, face);
        // The image lies on top of the button; without this it could take the mouse events meant
        // for the button below.
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        image->setData(first.pngData);
        image->setHighlighted(isFocused);
        // Groups left out of the selection stay visible and clickable but faded to 0.45.
        // setGraphicsEffect gives the image ownership of the effect.
        auto* opacity = new QGraphicsOpacityEffect(image);
        opacity->setOpacity(selected ? 1.0 : 0.45);
        image->setGraphicsEffect(opacity);
        m_tileImages.push_back(image);
        faceLayout->addWidget(image, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // A copy of the id, because first refers into a local list that is gone when the click
        // arrives.
        const std::string id = first.id();
        connect(face, &QPushButton::clicked, &m_model,
                [this, id] { m_model.setFocusedLabelID(id); });
        stack->addWidget(face);

        auto* line = new QHBoxLayout;
        line->setSpacing(2);
        auto* toggle = new TagsmithSelectToggle(tile);
        toggle->setState(selected, title);
        // The group and its state are captured by value, so the click asks for the opposite of
        // what this tile shows. selectionChanged rebuilds the strip, and the new tile captures the
        // new state.
        connect(toggle, &TagsmithSelectToggle::clicked, &m_model,
                [this, group, selected] { m_model.setGroupSelected(group, !selected); });
        auto* name = new DSElidedLabel(tile);
        name->setFont(DS::Font::monoSmall());
        DS::setTextColor(name, isFocused ? DS::Color::text1() : DS::Color::text2());
        name->setFullText(title);
        line->addWidget(toggle);
        line->addWidget(name, 1);
        if (group.copies.size() >= 2)
            line->addWidget(DS::makeLabel(QStringLiteral("\u00d7%1").arg(group.copies.size()),
                                          DS::Font::monoSmall(), DS::Color::text3(), tile));
        // Only a label that does not plainly fit gets a pill here, while the header above sets its
        // pill for any fit.
        if (!std::holds_alternative<TagsmithFitStatus::Fits>(first.fit.status.value)) {
            line->addSpacing(4);
            auto* pill = new TagsmithFitPill(tile);
            pill->setFit(first.fit);
            line->addWidget(pill);
        }
        stack->addLayout(line);
        m_tiles->addWidget(tile, 0, Qt::AlignTop);
    }
    // Takes up the spare width so that a few tiles stay at the left. The loop at the top removed
    // the previous stretch, so it is added again each time.
    m_tiles->addStretch(1);
}

} // namespace reelkit
