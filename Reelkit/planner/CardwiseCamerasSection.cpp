/*
 * Builds the section's fixed widgets once in the constructor, then keeps them in step with the
 * view model, which holds the planner state. refresh() matches the entries against the existing
 * row widgets, and showImportReading() follows the model's signal to show or hide the progress
 * strip. Button clicks and dropped files go straight to the model, so nothing here changes the
 * rows directly; new figures arrive with the next refresh() call. The drag handlers share one
 * flag, which decides whether the outline is visible and has to follow a resize.
 */
#include "planner/CardwiseCamerasSection.h"

#include <algorithm>
#include <filesystem>

#include <QBoxLayout>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QUrl>

#include "design/DSButton.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "planner/CardwiseCameraRow.h"
#include "planner/CardwiseViewModel.h"

namespace reelkit {

namespace {

// The accent outline over the section while files are dragged over it; it
// takes no clicks.
class CamerasSectionOutline final : public QWidget {
public:
    // A plain child that sits in no layout, so the section must set its geometry itself.
    explicit CamerasSectionOutline(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("dropOutline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Only the stroke is painted, so the rows beneath stay visible.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DS::Color::accent(), 2));
        // A 2-wide pen is centred on its path; moving the path in by 1 on each side keeps the
        // whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
};

// Tests only that URLs are on offer, so a web link passes too; dropEvent() sorts out which ones
// are local files. Null data counts as no files.
bool camerasSectionOffersFiles(const QMimeData* data) { return data && data->hasUrls(); }

} // namespace

// Widgets are added in the order they appear: the empty note, the rows, the buttons, the reading
// strip. The model is held by reference and must outlive the section.
CardwiseCamerasSection::CardwiseCamerasSection(CardwiseViewModel& model, const CardwiseNumberStyle& style,
                                               QWidget* parent)
    : DSSection(QStringLiteral("Cameras"), DSSection::Options{QStringLiteral("video"), false}, parent)
    , m_model(model)
    , m_style(style) {
    setObjectName(QStringLiteral("camerasSection"));
    setAcceptDrops(true);
    m_count = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3(), this);
    m_count->setObjectName(QStringLiteral("cameraCount"));
    addHeadRight(m_count);

    m_empty = new DSMutedNote(
        QStringLiteral("No cameras yet. Add one, then pick its format and cards; new rows copy the last row's setup."),
        this);
    m_empty->setObjectName(QStringLiteral("noCameras"));
    addWidget(m_empty);
    auto* rows = new QWidget(this);
    // This layout holds camera rows and nothing else, so a layout index equals a row position;
    // refresh() relies on that.
    m_rowColumn = new QVBoxLayout(rows);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(8);
    addWidget(rows);

    auto* buttons = new QWidget(this);
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* add = new DSButton(QStringLiteral("Add camera"), DSButton::Variant::neutral,
                             DSButton::Options{QStringLiteral("plus"), true}, buttons);
    add->setObjectName(QStringLiteral("addCamera"));
    connect(add, &DSButton::clicked, &m_model, &CardwiseViewModel::addCamera);
    auto* cadrio = new DSButton(QStringLiteral("Add from Cadrio"), DSButton::Variant::ghost,
                                DSButton::Options{QStringLiteral("viewfinder.rectangular"), true}, buttons);
    cadrio->setObjectName(QStringLiteral("addFromCadrio"));
    cadrio->setToolTip(QStringLiteral("Add the camera, mode and codec currently set up in Cadrio"));
    connect(cadrio, &DSButton::clicked, this, [this] { m_model.addFromCadrio(); });
    auto* import = new DSButton(QStringLiteral("Import cameras…"), DSButton::Variant::ghost,
                                DSButton::Options{QStringLiteral("square.and.arrow.down"), true}, buttons);
    import->setObjectName(QStringLiteral("importCameras"));
    import->setToolTip(
        QStringLiteral("Import a camera breakdown from an xlsx or CSV sheet (or drop the file on this section)"));
    connect(import, &DSButton::clicked, &m_model, &CardwiseViewModel::chooseImportFile);
    line->addWidget(add);
    line->addWidget(cadrio);
    line->addWidget(import);
    // Takes up the spare width, so the buttons stay together at the left.
    line->addStretch(1);
    addWidget(buttons);

    // A camera list being read: how far, and a way to stop it.
    m_reading = new QWidget(this);
    m_reading->setObjectName(QStringLiteral("importReading"));
    auto* reading = new QHBoxLayout(m_reading);
    reading->setContentsMargins(0, 0, 0, 0);
    reading->setSpacing(8);
    m_readingLabel = DS::makeLabel({}, DS::Font::small(), DS::Color::text2(), m_reading);
    m_readingLabel->setObjectName(QStringLiteral("importReadingLabel"));
    // Minimum makes the text's size hint the lower bound, so the layout does not squeeze the label
    // below its text.
    m_readingLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_readingBar = new QProgressBar(m_reading);
    m_readingBar->setObjectName(QStringLiteral("importReadingBar"));
    m_readingBar->setRange(0, 100);
    m_readingBar->setTextVisible(false);
    m_readingBar->setFixedSize(200, 6);
    auto* stop = new DSButton(QStringLiteral("Stop"), DSButton::Variant::ghost, m_reading);
    stop->setObjectName(QStringLiteral("stopImportReading"));
    connect(stop, &DSButton::clicked, &m_model, &CardwiseViewModel::stopImportReading);
    reading->addWidget(m_readingLabel);
    reading->addWidget(m_readingBar, 0, Qt::AlignVCenter);
    reading->addWidget(stop);
    reading->addStretch(1);
    addWidget(m_reading);
    // The signal reports only later changes, so the direct call below sets the first state:
    // hidden, or showing a reading that is already under way.
    connect(&m_model, &CardwiseViewModel::importReadingChanged, this, &CardwiseCamerasSection::showImportReading);
    showImportReading();

    m_outline = new CamerasSectionOutline(this);
    m_outline->hide();
}

void CardwiseCamerasSection::showImportReading() {
    const auto& reading = m_model.importReading();
    // An empty optional means no file is being read; the strip is hidden and its old text stays
    // behind unseen.
    m_reading->setVisible(reading.has_value());
    if (!reading) return;
    // The cast cuts off decimals, so 0.999 shows as 99 and 100 appears only once the fraction
    // reaches 1.
    const int percent = static_cast<int>(reading->fraction * 100);
    m_readingLabel->setText(
        QStringLiteral("Reading %1\u2026 %2 %").arg(QString::fromStdString(reading->fileName)).arg(percent));
    m_readingBar->setValue(percent);
}

// Works in three passes: claim or create a row for each entry, retire the rows nobody claimed,
// then put the layout in entry order. Claimed rows are set to null in m_rows, so what is left
// there belongs to removed entries.
void CardwiseCamerasSection::refresh(const std::shared_ptr<const CardwiseRateTable>& table,
                                     const CardwiseResult* result) {
    const auto& entries = m_model.settings().entries;
    const auto cameras = m_model.cameraCount();
    m_count->setText(QStringLiteral("%1 camera%2").arg(cameras).arg(cameras == 1 ? "" : "s"));
    m_empty->setVisible(entries.empty());

    // Rows are found by entry id, so an edit never replaces the row (and
    // the field) the user is working in.
    std::vector<CardwiseCameraRow*> ordered;
    ordered.reserve(entries.size());
    for (const auto& entry : entries) {
        // The null test is needed because rows claimed earlier in this loop have left empty slots.
        const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                         [&](const CardwiseCameraRow* row) { return row && row->entryID() == entry.id; });
        CardwiseCameraRow* row = nullptr;
        if (found != m_rows.end()) {
            row = *found;
            *found = nullptr;
            row->setTable(table);
            row->setEntry(entry, result);
        } else {
            // The constructor already receives the table, so only reused rows need setTable(). The
            // section is a temporary parent; inserting the row into the layout moves it under the
            // layout's own widget.
            row = new CardwiseCameraRow(m_model, entry, table, m_style, this);
            row->setEntry(entry, result);
        }
        ordered.push_back(row);
    }
    for (CardwiseCameraRow* gone : m_rows) {
        if (!gone) continue;
        // Possibly the row whose remove button is being handled.
        gone->hide();
        gone->deleteLater();
    }
    // Retired rows are still in the layout here, and each insertion pushes them behind the live
    // ones. With A, B, C shown and A removed, placing B gives B, A, C and placing C gives B, C, A.
    // A row already at its index is not touched.
    for (int i = 0; i < static_cast<int>(ordered.size()); ++i) {
        if (m_rowColumn->indexOf(ordered[static_cast<std::size_t>(i)]) != i) {
            m_rowColumn->removeWidget(ordered[static_cast<std::size_t>(i)]);
            m_rowColumn->insertWidget(i, ordered[static_cast<std::size_t>(i)]);
        }
        // A child added to a parent that is already visible stays hidden until it is shown.
        ordered[static_cast<std::size_t>(i)]->show();
    }
    // The pointers do not own the rows; their parent widget does.
    m_rows = std::move(ordered);
}

// Acts only on a change, so repeated calls with the same value cost nothing. The geometry is
// copied from the card each time because the card may have been resized while the outline was
// hidden.
void CardwiseCamerasSection::setDropTargeted(bool targeted) {
    if (targeted == m_dropTargeted) return;
    m_dropTargeted = targeted;
    m_outline->setGeometry(card()->geometry());
    m_outline->setVisible(targeted);
    if (targeted) m_outline->raise();
}

void CardwiseCamerasSection::dragEnterEvent(QDragEnterEvent* event) {
    if (!camerasSectionOffersFiles(event->mimeData())) return event->ignore();
    event->acceptProposedAction();
    setDropTargeted(true);
}

void CardwiseCamerasSection::dragMoveEvent(QDragMoveEvent* event) {
    if (!camerasSectionOffersFiles(event->mimeData())) return event->ignore();
    event->acceptProposedAction();
}

// Covers a drag that moves away or is cancelled. A drop sends no leave event, so dropEvent()
// clears the outline itself.
void CardwiseCamerasSection::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    event->accept();
}

void CardwiseCamerasSection::dropEvent(QDropEvent* event) {
    // Comes before the early returns, so the outline goes away whatever was dropped.
    setDropTargeted(false);
    const QMimeData* data = event->mimeData();
    // The list is checked as well as the offer, because constFirst() below needs at least one
    // element.
    if (!camerasSectionOffersFiles(data) || data->urls().isEmpty()) return event->ignore();
    event->acceptProposedAction();
    // Only the first item; one that is no local file ends the drop quietly.
    const QUrl first = data->urls().constFirst();
    if (!first.isLocalFile()) return;
    // The path is copied into the queued call because the event and its data are gone by the time
    // it runs. With the section as context, the call is dropped if the section is destroyed first.
    const std::filesystem::path file = first.toLocalFile().toStdString();
    // Read after the drop has finished, so the source is not kept waiting.
    QMetaObject::invokeMethod(
        this, [this, file] { m_model.openImport(file); }, Qt::QueuedConnection);
}

void CardwiseCamerasSection::resizeEvent(QResizeEvent* event) {
    DSSection::resizeEvent(event);
    // While hidden, the outline can keep an old geometry; setDropTargeted() renews it before
    // showing.
    if (m_dropTargeted) m_outline->setGeometry(card()->geometry());
}

} // namespace reelkit
