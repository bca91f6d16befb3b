/*
 * Shows the figures of the selected camera's sensor, in two columns where the panel is wide enough
 * and in one otherwise. On stateChanged, rebuild() discards both arrangements, derives the figures
 * from the model's state, has groups() word them and split() share them between the columns. It
 * builds the wide and the narrow arrangement from the same rows, and chooseLayout() shows one of
 * them, again after each resize, so resizing creates no widgets. The text-size picker only writes
 * to the model's state and relies on stateChanged for the redraw.
 */
#include "TarsilApp/views/SensorInfoPanel.h"

#include <fmt/format.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/AppTheme.h"
#include "cameras/CameraDatabase.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {
namespace {

// Two renderings of one quantity.
constexpr const char* sensorInfoDot = "  \u00b7  ";
constexpr double sensorInfoBorderAlpha = 0.65;

} // namespace

namespace SensorInfoRows {

// The readout mode is tested first, so a scaled readout is named as such whatever its pixel
// counts. Otherwise both sides must match: 4000 x 3000 on a 4000 x 3000 sensor is "Full sensor",
// 4000 x 2250 is "Windowed / cropped".
std::string sensorWindowLabel(const SensorInfo& info, std::int64_t fullW, std::int64_t fullH) {
    if (info.sensorReadout == SensorReadout::scaledFullCoverage) return "In-sensor scaled";
    if (info.photositesW == fullW && info.photositesH == fullH) return "Full sensor";
    return "Windowed / cropped";
}

// Each group is a titled row, followed in some cases by a row with an empty label that continues
// it. The order of the groups here is the order on screen.
std::vector<Group> groups(const SensorInfo& info, CameraManufacturer manufacturer) {
    std::vector<Group> result;
    const bool published = info.physicalGeometryPublished;
    std::string areaLabel;
    // For these two makers the wording stays "Framing Canvas" even when the physical size is
    // published; only the last branch looks at that flag.
    if (manufacturer == CameraManufacturer::apple || manufacturer == CameraManufacturer::goPro)
        areaLabel = "Framing Canvas";
    else if (manufacturer == CameraManufacturer::custom)
        areaLabel = "Sensor Active Image Area";
    else
        areaLabel = published ? "Sensor Active Image Area" : "Framing Canvas";

    Group area{{areaLabel, fmt::format("{} x {} px", info.photositesW, info.photositesH)}};
    // Continues the pixel row above. 36 by 24 mm reads as 36.00 x 24.00 mm, then 1.417" x 0.945",
    // at 25.4 mm to the inch.
    if (published)
        area.push_back({"", fmt::format("{:.2f} x {:.2f} mm{}{:.3f}\" x {:.3f}\"", info.widthMM, info.heightMM,
                                        sensorInfoDot, info.widthMM / 25.4, info.heightMM / 25.4)});
    result.push_back(std::move(area));

    if (published) {
        // The count becomes a double before the division, or the fraction would be lost: 8,294,400
        // photosites give 8.29 MP.
        const double megapixels = static_cast<double>(info.photositeCount()) / 1'000'000.0;
        result.push_back({{"Photosite Count", fmt::format("{:.2f} MP", megapixels)}});
        if (info.photositePitchMicrons)
            result.push_back({{"Photosite Pitch", fmt::format("{:.2f} \u00b5m", *info.photositePitchMicrons)}});
        result.push_back({{"Image Circle", fmt::format("{:.1f} mm{}{:.3f}\"", info.imageCircleMM, sensorInfoDot,
                                                        info.imageCircleMM / 25.4)}});
    } else {
        // One row stands in for count, pitch and image circle, so the reader learns why they are
        // absent.
        result.push_back({{"Physical Sensor Geometry", manufacturer == CameraManufacturer::custom
                                                           ? "User-defined canvas; no physical geometry"
                                                           : "Not published by the manufacturer"}});
    }

    result.push_back({{"Recording File Image Content", fmt::format("{} x {} px", info.recordingW, info.recordingH)}});

    Group rate{{"Maximum Capture Rate", info.maxCaptureRate.displayLabel()}};
    if (const auto conditions = info.maxCaptureRate.conditionsLabel()) rate.push_back({"", *conditions});
    result.push_back(std::move(rate));

    if (info.captureOrientation)
        result.push_back({{"Display Orientation",
                           *info.captureOrientation == CaptureOrientation::landscape ? "Landscape" : "Portrait"}});
    if (info.storedRasterOrientation) {
        std::string text;
        // There is no default, so a new enumerator needs a case of its own here, or its row would
        // have an empty value.
        switch (*info.storedRasterOrientation) {
        case StoredRasterOrientation::uprightPixels: text = "Upright stored pixels"; break;
        case StoredRasterOrientation::rotationMetadata: text = "Landscape raster + rotation metadata"; break;
        case StoredRasterOrientation::requiresDeviceVerification: text = "Requires device verification"; break;
        }
        result.push_back({{"Stored Orientation", text}});
    }
    // The first row prints all four values, so one absent value drops both rows. Whether the
    // physical geometry is published plays no part here.
    if (info.fullSensorW && info.fullSensorH && info.fullSensorWidthMM && info.fullSensorHeightMM) {
        result.push_back({{"Full Sensor", fmt::format("{} x {} px{}{:.2f} x {:.2f} mm", *info.fullSensorW,
                                                      *info.fullSensorH, sensorInfoDot, *info.fullSensorWidthMM,
                                                      *info.fullSensorHeightMM)}});
        result.push_back({{"Sensor Window", sensorWindowLabel(info, *info.fullSensorW, *info.fullSensorH)}});
    }
    return result;
}

// Shares the groups between two columns without cutting one, so a continuation row stays under its
// title. A group goes left while the left column holds fewer than half the rows, rounded up. Sizes
// 2, 1, 1, 1, 1, 2 make 8 rows and a half of 4: the first three groups go left, the rest right.
// Sizes 1 and 3 make a half of 2, and both go left, so the right column can be empty.
std::pair<std::vector<Row>, std::vector<Row>> split(const std::vector<Group>& groups) {
    std::size_t total = 0;
    for (const auto& group : groups) total += group.size();
    const std::size_t half = (total + 1) / 2;
    std::pair<std::vector<Row>, std::vector<Row>> columns;
    for (const auto& group : groups) {
        auto& column = columns.first.size() < half ? columns.first : columns.second;
        column.insert(column.end(), group.begin(), group.end());
    }
    return columns;
}

} // namespace SensorInfoRows

SensorInfoPanel::SensorInfoPanel(ProjectViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppTheme::surface());
    setPalette(palette);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Sensor Info"), this);
    title->setFont(AppTheme::title3Font());
    QPalette white = title->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(white);
    header->addWidget(title);
    header->addStretch(1);
    m_sizePicker = new QComboBox(this);
    m_sizePicker->setFixedWidth(100);
    // Each item carries its enum value as data, by which rebuild() finds the entry to select, so
    // the entries' order is free.
    for (const auto size : {InfoTextSize::small, InfoTextSize::medium, InfoTextSize::large}) {
        const QString name = reelkit::qs(std::string(toString(size)));
        m_sizePicker->addItem(name.left(1).toUpper() + name.mid(1), static_cast<int>(size));
    }
    m_sizePicker->setToolTip(
        QStringLiteral("Text size for the Sensor Info readouts (Large matches the Camera Settings controls)"));
    reelkit::DS::setAccessibleName(m_sizePicker, QStringLiteral("Text size"));
    // Qt emits activated for the user's choice only, not for setCurrentIndex(). The handler
    // changes one field in a copy of the whole state, so the other settings go back as they were.
    connect(m_sizePicker, &QComboBox::activated, this, [this](int index) {
        ProjectState state = m_model.state();
        state.sensorInfoTextSize = static_cast<InfoTextSize>(m_sizePicker->itemData(index).toInt());
        m_model.setState(state);
    });
    header->addWidget(m_sizePicker);
    layout->addLayout(header);

    m_empty = new QLabel(QStringLiteral("No sensor selected"), this);
    QPalette grey = m_empty->palette();
    grey.setColor(QPalette::WindowText, QColor(142, 142, 147));
    m_empty->setPalette(grey);
    layout->addWidget(m_empty);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_body);

    connect(&model, &ProjectViewModel::stateChanged, this, &SensorInfoPanel::rebuild);
    // The first fill is done by hand, as the connection only covers later changes.
    rebuild();
}

// Returns a widget without a parent, which the caller must place in a layout or give a parent.
// With `oneLineValues` the values do not wrap, so the column's minimum width is that of its full
// text, which chooseLayout() measures.
QWidget* SensorInfoPanel::column(const std::vector<SensorInfoRows::Row>& rows, bool oneLineValues) {
    auto* widget = new QWidget;
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    // The size is read once, while the labels are made, so a new text size shows only after a
    // rebuild.
    const double size = pointSize(m_model.state().sensorInfoTextSize);
    QFont labelFont = reelkit::DS::Font::system(size);
    QFont valueFont = reelkit::DS::Font::monospaced(size);
    QPalette labelPalette = palette();
    labelPalette.setColor(QPalette::WindowText, QColor::fromRgbF(0.6f, 0.6f, 0.6f));
    QPalette valuePalette = palette();
    valuePalette.setColor(QPalette::WindowText, Qt::white);
    int row = 0;
    // A reader reaches each figure alone: it is named by its title, a
    // continuation line by the title above it, so that alike figures of two
    // rows are told apart.
    QString title;
    for (const auto& item : rows) {
        // A row with an empty label leaves the last title standing, so the millimetre row is also
        // read out under the title of the pixel row above it.
        if (!item.label.empty()) title = reelkit::qs(item.label);
        if (!item.label.empty()) {
            auto* label = new QLabel(reelkit::qs(item.label), widget);
            label->setFont(labelFont);
            label->setPalette(labelPalette);
            grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        }
        auto* value = new QLabel(reelkit::qs(item.value), widget);
        // valueTexts() finds the value labels by this name; the two must stay the same.
        value->setObjectName(QStringLiteral("sensorInfoValue"));
        value->setFont(valueFont);
        value->setPalette(valuePalette);
        value->setWordWrap(!oneLineValues);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (!title.isEmpty()) reelkit::DS::setAccessibleName(value, title + QStringLiteral(": ") + value->text());
        // A wrapping value takes the whole column, so that it wraps at the
        // column's width rather than at its own guess.
        grid->addWidget(value, row, 1, oneLineValues ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignTop);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    return widget;
}

void SensorInfoPanel::rebuild() {
    {
        // Keeps the picker silent while it is brought in line with the state, so that showing a
        // value is not taken for choosing one.
        const QSignalBlocker blocker(m_sizePicker);
        m_sizePicker->setCurrentIndex(m_sizePicker->findData(static_cast<int>(m_model.state().sensorInfoTextSize)));
    }
    // Deleting a widget takes it out of its layout and deletes its children, here the two columns.
    // The pointers are cleared before the early return below, because chooseLayout(), isWide() and
    // valueTexts() test them for null.
    delete m_wide;
    delete m_narrow;
    m_wide = nullptr;
    m_narrow = nullptr;
    const auto info = SensorInfo::make(m_model.state());
    m_empty->setVisible(!info);
    if (!info) return;
    const auto camera = CameraDatabase::camera(m_model.state());
    // Without a camera, sony serves as the fallback: groups() has no case for it, so the area's
    // wording follows the published flag.
    const auto groups =
        SensorInfoRows::groups(*info, camera ? camera->manufacturer : CameraManufacturer::sony);
    const auto [left, right] = SensorInfoRows::split(groups);
    // When split() puts everything on the left, there is no wide arrangement and the single column
    // is used at any width.
    if (!right.empty()) {
        m_wide = new QWidget(this);
        // Never a floor on the panel's width: narrowing is what switches to
        // the one column.
        m_wide->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(m_wide);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(columnGap);
        row->addWidget(column(left, true), 0, Qt::AlignTop);
        row->addWidget(column(right, true), 0, Qt::AlignTop);
        row->addStretch(1);
        m_body->addWidget(m_wide);
    }
    // Left followed by right is the order of groups() again, since split() fills the right column
    // only once the left is done.
    std::vector<SensorInfoRows::Row> all = left;
    all.insert(all.end(), right.begin(), right.end());
    m_narrow = column(all, false);
    m_narrow->setParent(this);
    m_body->addWidget(m_narrow);
    chooseLayout();
}

void SensorInfoPanel::chooseLayout() {
    // No narrow column means no sensor, so there is nothing to choose between.
    if (!m_narrow) return;
    const int available = width() - 2 * inset;
    // The wide arrangement is shown only if its unwrapped text fits between the insets. Its
    // minimum width comes from its own layout, so it can be asked for while the widget is hidden
    // and the panel can switch back when it grows.
    const bool wide = m_wide && m_wide->minimumSizeHint().width() <= available;
    if (m_wide) m_wide->setVisible(wide);
    m_narrow->setVisible(!wide);
}

// Asks isHidden() and not isVisible(), which would be false for as long as the panel itself is not
// on screen.
bool SensorInfoPanel::isWide() const { return m_wide && !m_wide->isHidden(); }

QStringList SensorInfoPanel::valueTexts() const {
    QStringList texts;
    // Both arrangements hold the same figures, so only the chosen one is searched, or each text
    // would come twice.
    QWidget* shown = isWide() ? m_wide : m_narrow;
    if (!shown) return texts;
    for (auto* label : shown->findChildren<QLabel*>(QStringLiteral("sensorInfoValue"))) texts << label->text();
    return texts;
}

void SensorInfoPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

void SensorInfoPanel::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    QColor line = AppTheme::border();
    line.setAlphaF(line.alphaF() * sensorInfoBorderAlpha);
    // A line one pixel high along the top edge, over the background that Qt has already filled
    // from the palette.
    painter.fillRect(QRect(0, 0, width(), 1), line);
}

} // namespace tarsil::app
