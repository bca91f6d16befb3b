/*
 * Shows the selected still with its crop and, below it, the figures of the planned output. Changes
 * to the settings, the jobs or the selection lead to refresh(), which creates, feeds or removes
 * the crop preview and then has rebuildReadouts() replace the block of figures. The figures come
 * from frameExtractReadouts(), a function without widgets that turns a FrameExtractPlan into
 * texts. The preview gets its inputs from previewInputs(), which plans with the same settings, so
 * picture and figures rest on the same crop. The column itself holds just the preview mode and
 * pointers to its parts.
 */
#include "stills/page/FrameExtractPreviewColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "design/DSCard.h"
#include "design/DSIcon.h"
#include "design/DSKV.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "stills/FrameExtractViewModel.h"
#include "stills/engine/FrameExtractPlanner.h"

namespace reelkit {

namespace {

QString previewColumnSize(std::int64_t width, std::int64_t height) {
    return QStringLiteral("%1\u00d7%2").arg(width).arg(height);
}

// Gives an empty text for `none`; the readouts ask for a label only after checking that the crop
// removes something.
QString previewColumnCropType(CropClassification classification) {
    switch (classification) {
    case CropClassification::horizontal:
        return QStringLiteral("Horizontal crop (pillarbox removal)");
    case CropClassification::vertical:
        return QStringLiteral("Vertical crop (letterbox removal)");
    case CropClassification::both:
        return QStringLiteral("Crop on both axes");
    case CropClassification::none:
        break;
    }
    return {};
}

// A readout value in the monospaced font at 15, shrinking to 70 % of that
// before it is cut.
class PreviewColumnReadoutValue final : public QLabel {
public:
    // m_full keeps the whole value, because the label's own text may be a cut version of it after
    // a resize. The Ignored policy lets the layout give the label any width, so a long value
    // cannot force its card wider.
    PreviewColumnReadoutValue(const QString& text, const QColor& color, QWidget* parent) : QLabel(parent), m_full(text) {
        setTextFormat(Qt::PlainText);
        DS::setTextColor(this, color);
        setFont(DS::Font::monospaced(15));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setText(text);
    }
    // The width is measured from the full text at size 15, not from what is shown. Taking it from
    // the shrunk or cut text would let each resize lower the next hint.
    QSize sizeHint() const override {
        return {QFontMetrics(DS::Font::monospaced(15)).horizontalAdvance(m_full), QFontMetrics(font()).height()};
    }
    // Width 0 allows the label to become narrower than its text. The height is that of the
    // unshrunk font, so the row does not get lower when the text shrinks.
    QSize minimumSizeHint() const override { return {0, QFontMetrics(DS::Font::monospaced(15)).height()}; }

protected:
    // Fits the text to the new width. A value 200 wide in a label of 160 gets the factor 0.8 and
    // so size 12. In a label of 100 the factor would be 0.5, is held at 0.7 for size 10.5, and the
    // rest is elided.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const double full = QFontMetricsF(DS::Font::monospaced(15)).horizontalAdvance(m_full);
        // The test for 0 or less keeps an empty value from causing a division by zero.
        const double factor = full <= width() || full <= 0 ? 1.0 : std::max(0.7, width() / full);
        setFont(DS::Font::monospaced(15 * factor));
        // Measured after setFont, since the text has to be cut for the size it is drawn in. The
        // cut starts from m_full, so the value is whole again once the label is wide enough.
        setText(QFontMetrics(font()).elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

// The card may shrink freely in width, with the value label adapting to it, but keeps a fixed
// height. The caller adds it to a layout; `parent` owns it.
QWidget* previewColumnCard(const QString& title, const QString& value, const QColor& color, QWidget* parent) {
    auto* card = new DSCard(6, DS::Color::card2(), DS::Color::border1(), parent);
    card->contentLayout()->setContentsMargins(12, 9, 12, 9);
    card->contentLayout()->setSpacing(3);
    QFont titleFont = DS::Font::monoMicro();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    card->addWidget(DS::makeLabel(title, titleFont, DS::Color::text3(), card));
    card->addWidget(new PreviewColumnReadoutValue(value, color, card));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->setMinimumWidth(0);
    return card;
}

// The crop preview on the dark well it sits in.
class PreviewColumnWell final : public QWidget {
public:
    explicit PreviewColumnWell(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), DS::Color::log());
    }
};

} // namespace

// The still's own size goes before the one typed in the settings. With neither there is nothing to
// plan, and the empty result makes the column ask for a size instead.
std::optional<FrameExtractReadouts> frameExtractReadouts(const FrameExtractSettings& settings,
                                                         std::optional<PixelSize> selectedSize) {
    std::optional<PixelSize> source = selectedSize;
    if (!source) source = FrameExtractPlanner::pixelSize(settings.sourceWidth, settings.sourceHeight);
    if (!source) return std::nullopt;
    const FrameExtractPlan plan = FrameExtractPlanner::plan(*source, settings);
    const std::optional<CropRectResult>& crop = plan.primaryCrop;
    // A crop result can exist and still remove nothing, for example when the source already has
    // the wanted shape. It then counts as no crop for the size and the detail rows.
    const bool cropRemoves = crop && crop->classification != CropClassification::none;
    // Read from the plan and not from settings.removeBars, so the texts follow the mode the plan
    // really uses.
    const bool barsOn = plan.barMode != BarRemovalMode::none;

    FrameExtractReadouts readouts;
    // Unknown bars come first: while the final size depends on what is detected in each image, no
    // crop size can be given. After that the crop's size is shown, or the source's size when
    // nothing is cut off.
    if (barsOn && !plan.finalSizeKnown)
        readouts.crop = QStringLiteral("per image");
    else if (cropRemoves)
        readouts.crop = previewColumnSize(crop->crop.width, crop->crop.height);
    else
        readouts.crop = previewColumnSize(source->width, source->height);
    readouts.output = plan.finalSizeKnown ? previewColumnSize(plan.finalSize.width, plan.finalSize.height)
                                          : QStringLiteral("per image");
    // Shown for any crop result, even one that removes nothing; the dash means that the plan has
    // no crop result.
    readouts.aspectError = crop ? qs(fmt::format("{:.5f}", crop->aspectError)) : QStringLiteral("\u2014");

    // The rows on removed pixels make sense only for a real crop. A source 1920 wide that loses
    // 240 pixels on each side reads "240 / 240 px". Otherwise a single row names the crop mode.
    if (cropRemoves) {
        readouts.details.emplace_back(QStringLiteral("Crop type"), previewColumnCropType(crop->classification));
        readouts.details.emplace_back(QStringLiteral("Removed L / R"),
                                      QStringLiteral("%1 / %2 px").arg(crop->removedLeft).arg(crop->removedRight));
        readouts.details.emplace_back(QStringLiteral("Removed T / B"),
                                      QStringLiteral("%1 / %2 px").arg(crop->removedTop).arg(crop->removedBottom));
        readouts.details.emplace_back(QStringLiteral("Crop origin"),
                                      QStringLiteral("%1, %2").arg(crop->originX).arg(crop->originY));
    } else {
        readouts.details.emplace_back(QStringLiteral("Crop mode"), qs(plan.cropModeLabel));
    }
    // Left out when the plan has no resize step, so a missing row means that the pixels are not
    // scaled.
    if (plan.resize)
        readouts.details.emplace_back(QStringLiteral("Scale"), qs(fmt::format("{:.1f}%", plan.resize->scalePercent)));

    // A known final size while bars are removed means the trims are locked for the whole list;
    // otherwise they depend on the image.
    if (barsOn)
        readouts.barNote =
            plan.finalSizeKnown
                ? QStringLiteral("Locked bar crop \u2014 every image gets the same trims. The amber box shows the "
                                 "region kept.")
                : QStringLiteral("Output size is detected from this image's black bars. The amber box shows the "
                                 "region kept.");
    for (const auto& warning : plan.warnings) readouts.warnings.push_back(qs(warning));
    return readouts;
}

// Sets up the parts that stay: the header, the area for the still and an empty holder for the
// readouts. The preview and the readouts themselves are left to refresh(), which runs last because
// it needs these layouts.
FrameExtractPreviewColumn::FrameExtractPreviewColumn(FrameExtractViewModel& model,
                                                     FrameExtractCropPreview::ThumbnailReader reader, QWidget* parent)
    : QWidget(parent), m_model(model), m_reader(std::move(reader)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::panel());
    setPalette(palette);
    setProperty("dsSurface", DS::Color::panel());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Kept in a member because heightsAroundStill() needs its height later.
    auto* header = m_header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    QFont title = DS::Font::system(11, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    header->addWidget(DS::makeLabel(QStringLiteral("PREVIEW"), title, DS::Color::text2(), this));
    header->addStretch(1);
    // The tabs carry the enum's values as ints, and the handler casts them back. A new mode
    // therefore needs a tab here but no change in the handler.
    m_modeBar = new DSTabBar({{static_cast<int>(PreviewMode::overlay), QStringLiteral("Crop overlay")},
                              {static_cast<int>(PreviewMode::original), QStringLiteral("Before / after")}},
                             false, this);
    connect(m_modeBar, &DSTabBar::edited, this,
            [this](const QVariant& value) { setPreviewMode(static_cast<PreviewMode>(value.toInt())); });
    header->addWidget(m_modeBar);
    // The header keeps its height while the switch is hidden.
    auto* strut = new QWidget(this);
    strut->setFixedSize(0, m_modeBar->sizeHint().height());
    header->addWidget(strut);
    column->addLayout(header);

    // Holds the placeholder and, while there is a still of known size, the preview's well.
    // refresh() shows one of the two at a time, and both have stretch 1, so they fill the same
    // space.
    m_area = new QVBoxLayout;
    m_area->setContentsMargins(16, 0, 16, 0);
    m_placeholder = new DSCard(6, DS::Color::log(), DS::Color::border1(), this);
    auto* well = static_cast<DSCard*>(m_placeholder)->contentLayout();
    well->setSpacing(6);
    well->addStretch(1);
    auto* symbol = new QLabel(m_placeholder);
    symbol->setPixmap(DS::iconPixmap(QStringLiteral("photo"), 24, DS::Color::text4(), devicePixelRatioF()));
    well->addWidget(symbol, 0, Qt::AlignHCenter);
    m_placeholderHint = DS::makeLabel({}, DS::Font::system(12), DS::Color::text3(), m_placeholder);
    m_placeholderHint->setWordWrap(true);
    m_placeholderHint->setAlignment(Qt::AlignHCenter);
    well->addWidget(m_placeholderHint);
    well->addStretch(1);
    m_placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_area->addWidget(m_placeholder, 1);
    column->addLayout(m_area, 1);

    // Stays in place while its one widget is replaced, so new readouts always land below the
    // still.
    m_readoutsHolder = new QVBoxLayout;
    m_readoutsHolder->setContentsMargins(16, 16, 16, 16);
    column->addLayout(m_readoutsHolder);

    // A run's progress alters nothing shown here, so runChanged is not connected.
    connect(&m_model, &FrameExtractViewModel::settingsChanged, this, &FrameExtractPreviewColumn::refresh);
    connect(&m_model, &FrameExtractViewModel::jobsChanged, this, &FrameExtractPreviewColumn::refresh);
    connect(&m_model, &FrameExtractViewModel::selectionChanged, this, &FrameExtractPreviewColumn::refresh);
    refresh();
}

// Gives the height above the still, the height below it, and the gap between still and readouts.
// The gap is already part of the second figure, so it must not be added again. With the margins
// set in the constructor it is 16 + 0 = 16.
FrameExtractPreviewColumn::HeightsAroundStill FrameExtractPreviewColumn::heightsAroundStill(int width) const {
    const QMargins area = m_area->contentsMargins();
    // Notes and warnings wrap, so the readouts grow taller as the column gets narrower. The plain
    // size hint serves only when nothing in them depends on the width.
    const int readouts = m_readoutsHolder->hasHeightForWidth() ? m_readoutsHolder->heightForWidth(width)
                                                               : m_readoutsHolder->sizeHint().height();
    return {m_header->sizeHint().height() + area.top(), readouts + area.bottom(),
            m_readoutsHolder->contentsMargins().top() + area.bottom()};
}

// Returns early for the current mode, as a refresh deletes and rebuilds the readouts.
void FrameExtractPreviewColumn::setPreviewMode(PreviewMode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    refresh();
}

// Collects what the preview needs for one still under the current settings. It changes nothing, so
// refresh() can call it after any signal.
FrameExtractCropPreview::Inputs FrameExtractPreviewColumn::previewInputs(const std::filesystem::path& url,
                                                                         PixelSize size) const {
    const auto& settings = m_model.settings();
    FrameExtractCropPreview::Inputs inputs;
    inputs.url = url;
    inputs.sourceSize = size;
    inputs.crop = FrameExtractPlanner::plan(size, settings).primaryCrop;
    // Bar removal is switched off for the preview in two-pass mode, whatever removeBars says.
    inputs.barMode = settings.twoPassEnabled ? BarRemovalMode::none : settings.removeBars;
    inputs.lockedCrop = m_model.lockedBarCrop();
    // Left empty unless the model runs an aspect crop after the bar removal; only then does the
    // typed aspect matter to the bars.
    if (m_model.barsThenAspectActive()) inputs.chainAspect = FrameExtractCalculator::parseAspect(settings.aspectInput);
    inputs.chainAlignment = settings.cropAlignment;
    inputs.rounding = settings.allowOdd ? RoundingPolicy::nearestInteger : RoundingPolicy::evenDown;
    inputs.rangeMapMode = settings.rangeMapMode;
    // "Before / after" uses the same inputs and differs only in this flag.
    inputs.showOverlay = m_mode == PreviewMode::overlay;
    return inputs;
}

// Brings the column in line with the model. The case turns on whether the selected still has a
// known pixel size: with one the preview is shown, without one the placeholder, even if a still is
// selected.
void FrameExtractPreviewColumn::refresh() {
    const auto job = m_model.selectedJob();
    const bool sized = job && job->pixelSize;
    m_modeBar->setVisible(sized);
    m_modeBar->setSelection(static_cast<int>(m_mode));
    if (sized) {
        // Created at the first sized still and then kept while the selection moves between such
        // stills, which only get new inputs.
        if (!m_preview) {
            auto* well = new PreviewColumnWell(this);
            auto* inside = new QVBoxLayout(well);
            inside->setContentsMargins(0, 0, 0, 0);
            // The preview is a child of the well, so the two are deleted together.
            m_preview = new FrameExtractCropPreview(m_reader, well, m_model.barMeasurer());
            m_preview->setMinimumHeight(stillMinimumHeight);
            inside->addWidget(m_preview);
            m_area->addWidget(well, 1);
        }
        // Runs on each refresh, not just on a new selection, so an edited setting reaches the
        // overlay.
        m_preview->setInputs(previewInputs(job->url, *job->pixelSize));
    } else if (m_preview) {
        // The thumbnail and what was found on it go with the preview.
        QWidget* well = m_preview->parentWidget();
        m_area->removeWidget(well);
        // Takes the preview along as its child. The pointer must be cleared after it, or the next
        // sized still would use a deleted widget instead of creating a new one.
        delete well;
        m_preview = nullptr;
    }
    m_placeholder->setVisible(!sized);
    // With nothing to select yet, the well says how to get something.
    m_placeholderHint->setText(
        m_model.jobs().empty()
            ? QStringLiteral("Add stills with Add Files or Add Folder, or drop them on the "
                             "list, to preview the crop")
            : QStringLiteral("Select an image to preview the crop"));
    rebuildReadouts();
}

// Throws the old block away and builds a new one, since the number of rows, notes and warnings
// changes with the plan. Pointers to widgets inside the block are therefore invalid after any
// refresh.
void FrameExtractPreviewColumn::rebuildReadouts() {
    if (m_readouts) {
        m_readoutsHolder->removeWidget(m_readouts);
        // Deleted at once, so old and new figures are never in the layout together. Both paths
        // below set m_readouts again, so it does not keep the old address.
        delete m_readouts;
    }
    const auto job = m_model.selectedJob();
    const auto readouts =
        frameExtractReadouts(m_model.settings(), job && job->pixelSize ? job->pixelSize : std::nullopt);
    // The note takes the block's place and is stored in the same member, so the next rebuild
    // removes it like any other readouts.
    if (!readouts) {
        m_readouts = new DSMutedNote(QStringLiteral("Enter a valid source width and height to see crop dimensions."),
                                     this);
        m_readoutsHolder->addWidget(m_readouts);
        return;
    }
    // Parent of the parts below, directly or through a card, so deleting this one widget clears
    // them all.
    m_readouts = new QWidget(this);
    auto* stack = new QVBoxLayout(m_readouts);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    if (!(job && job->pixelSize)) {
        // Without an image of known size the figures are the typed size's;
        // say so, so they are not taken for a still's.
        const auto typed = FrameExtractPlanner::pixelSize(m_model.settings().sourceWidth,
                                                          m_model.settings().sourceHeight);
        if (typed)
            stack->addWidget(new DSMutedNote(
                QStringLiteral("No image selected: these figures are for the source "
                               "size typed in the Crop tab, %1\u00d7%2.")
                    .arg(typed->width)
                    .arg(typed->height),
                m_readouts));
    }
    auto* cards = new QHBoxLayout;
    cards->setSpacing(8);
    // Equal stretch gives the three cards the same width whatever their values are; a value too
    // long for its third shrinks.
    cards->addWidget(previewColumnCard(QStringLiteral("CROP"), readouts->crop, DS::Color::accent(), m_readouts), 1);
    cards->addWidget(previewColumnCard(QStringLiteral("OUTPUT"), readouts->output, DS::Color::ok(), m_readouts), 1);
    cards->addWidget(
        previewColumnCard(QStringLiteral("ASPECT ERR"), readouts->aspectError, DS::Color::text2(), m_readouts), 1);
    stack->addLayout(cards);
    if (!readouts->details.empty()) {
        std::vector<DSKVItem> items;
        for (const auto& [key, value] : readouts->details) items.emplace_back(key, value);
        stack->addWidget(new DSKV(std::move(items), m_readouts));
    }
    if (readouts->barNote) stack->addWidget(new DSMutedNote(*readouts->barNote, m_readouts));
    for (const QString& warning : readouts->warnings) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* symbol = new QLabel(m_readouts);
        symbol->setPixmap(DS::iconPixmap(QStringLiteral("exclamationmark.triangle.fill"), 10, DS::Color::warn(),
                                         devicePixelRatioF()));
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* text = DS::makeLabel(warning, DS::Font::system(11), DS::Color::text2(), m_readouts);
        // A long warning takes more lines instead of widening the column. The symbol is aligned to
        // the top to stay beside the first of them.
        text->setWordWrap(true);
        row->addWidget(text, 1);
        stack->addLayout(row);
    }
    m_readoutsHolder->addWidget(m_readouts);
}

} // namespace reelkit
