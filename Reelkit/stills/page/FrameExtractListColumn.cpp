/*
 * Lists the view model's jobs as clickable rows, with a count, a warning for mixed sizes and a
 * placeholder for the empty list. A jobsChanged signal discards every row and builds new ones,
 * while selectionChanged only re-marks those present. Rows keep a job's id, not the job, and send
 * clicks to the model by that id; the column then reads the selection back, so the model alone
 * decides what is selected. The layout itself serves as the list of rows, and dropped data goes
 * straight to the model.
 */
#include "stills/page/FrameExtractListColumn.h"

#include <tuple>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "stills/FrameExtractViewModel.h"

namespace reelkit {

namespace {

QLabel* stillsListText(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Turns off QLabel's guess at rich text, so markup characters would appear as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    DS::setTextColor(label, color);
    return label;
}

// The parent must not be null: its pixel ratio decides the resolution at which the icon is drawn.
QLabel* stillsListSymbol(const QString& name, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(DS::iconPixmap(name, size, color, parent->devicePixelRatioF()));
    return label;
}

} // namespace

// Reads the job only during construction and offers no way to update the name or size later; a
// changed job is shown by building a new row.
FrameExtractJobRow::FrameExtractJobRow(FrameExtractViewModel& model, const FrameExtractJob& job, QWidget* parent)
    : QAbstractButton(parent), m_id(job.id) {
    // The checked state carries the selection that paintEvent() draws. A click toggles it by
    // itself, which is why the column sets it again from the model after each click.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A button will not shrink below its size hint, which holds the whole
    // name: a long name would widen the list past the column and push the
    // remove button out of sight instead of shortening the name.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(8);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name = new DSElidedLabel(this);
    m_name->setFont(DS::Font::system(12));
    m_name->setFullText(qs(job.url.filename().string()));
    // Presses on the text reach the row and select it. The remove button keeps its own mouse
    // events, so pressing it does not also click the row.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A reader names the row by its still, as the row shows it.
    DS::setAccessibleName(this, qs(job.url.filename().string()));
    lines->addWidget(m_name);
    const bool known = job.pixelSize.has_value();
    // Not read yet, read, or unreadable with its cause (the whole message,
    // which names the file, on hover).
    auto* size = new DSElidedLabel(this);
    size->setFont(DS::Font::monoMicro());
    DS::setTextColor(size, known ? DS::Color::text3() : DS::Color::err());
    // A known size wins over a problem. With a width of 3840 and a height of 2160 the text is
    // 3840×2160; a dash means that there is neither a size nor a problem.
    if (known)
        size->setFullText(QString::fromUtf8(fmt::format("{}\u00d7{}", job.pixelSize->width, job.pixelSize->height)));
    else if (job.problem)
        size->setFullText(qs("Unreadable: " + job.problem->cause));
    else
        size->setFullText(QStringLiteral("\u2014"));
    // Set apart from the choice above, so a problem is explained on hover even when a size is
    // shown. The conversion escapes markup characters and yields rich text, which tooltips wrap,
    // whereas plain text would stay on one long line.
    if (job.problem) setToolTip(Qt::convertFromPlainText(qs(job.problem->message), Qt::WhiteSpaceNormal));
    m_size = size;
    m_size->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(m_size);
    layout->addLayout(lines, 1);
    m_remove = new QToolButton(this);
    m_remove->setAutoRaise(true);
    m_remove->setIcon(DS::icon(QStringLiteral("xmark"), 9, DS::Color::text3()));
    m_remove->setIconSize(QSize(9, 9));
    DS::makeBare(m_remove);
    DS::setAccessibleName(m_remove, QStringLiteral("Remove ") + qs(job.url.filename().string()));
    m_remove->setToolTip(m_remove->accessibleName());
    // The mark with the style's room round it: enough to hit it.
    m_remove->setFixedSize(m_remove->sizeHint());
    // Copied because the lambdas outlive the `job` reference. With the model as receiver, the
    // connections end if the model is destroyed.
    const Uuid id = job.id;
    connect(m_remove, &QToolButton::clicked, &model, [&model, id] { model.removeJob(id); });
    layout->addWidget(m_remove);
    connect(this, &QAbstractButton::clicked, &model, [&model, id] { model.setSelectedJobID(id); });
    showSelected(false);
}

void FrameExtractJobRow::showSelected(bool selected) {
    // Following the model must not look like a user's action, so the toggled signal of
    // setChecked() is held back until this function returns.
    const QSignalBlocker quiet(this);
    setChecked(selected);
    DS::setTextColor(m_name, selected ? DS::Color::text1() : DS::Color::text2());
    update();
}

// The name and the size shorten themselves: the row asks only for the room
// its least names and its remove button need, not for the whole name.
QSize FrameExtractJobRow::sizeHint() const {
    // The vertical policy is Fixed, so this height becomes the exact height of the row.
    return {layout()->minimumSize().width(), layout()->sizeHint().height()};
}

void FrameExtractJobRow::paintEvent(QPaintEvent*) {
    // An unselected row paints nothing and lets the column's background show through.
    if (!isChecked()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, DS::Color::accentSoft());
}

FrameExtractListColumn::FrameExtractListColumn(FrameExtractViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setAcceptDrops(true);
    // A plain widget does not fill its background by default; with this set, it uses the palette's
    // Window colour, changed below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::sidebar());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 12);
    QFont title = DS::Font::system(11, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    header->addWidget(stillsListText(QStringLiteral("IMAGES"), title, DS::Color::text2(), this));
    header->addStretch(1);
    m_count = stillsListText(QStringLiteral("0"), DS::Font::monoMicro(), DS::Color::text3(), this);
    header->addWidget(m_count);
    column->addLayout(header);

    // A widget and not a bare layout, so that refresh() can hide the icon and the text together.
    m_mixed = new QWidget(this);
    auto* mixed = new QHBoxLayout(m_mixed);
    mixed->setContentsMargins(14, 0, 14, 8);
    mixed->setSpacing(6);
    mixed->addWidget(stillsListSymbol(QStringLiteral("exclamationmark.triangle.fill"), 10, DS::Color::warn(), m_mixed));
    mixed->addWidget(stillsListText(QStringLiteral("Mixed source dimensions"), DS::Font::system(11.5, QFont::Medium),
                                    DS::Color::warn(), m_mixed));
    mixed->addStretch(1);
    column->addWidget(m_mixed);

    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(12, 40, 12, 40);
    empty->setSpacing(8);
    empty->addWidget(stillsListSymbol(QStringLiteral("photo.on.rectangle.angled"), 28, DS::Color::text4(), m_empty), 0,
                     Qt::AlignHCenter);
    for (const auto& [text, size, color] :
         {std::tuple{QStringLiteral("Drop stills here"), 12.5, DS::Color::text3()},
          std::tuple{QStringLiteral("or use Add Files / Add Folder"), 11.0, DS::Color::text4()}}) {
        auto* label = stillsListText(text, DS::Font::system(size), color, m_empty);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        empty->addWidget(label);
    }
    column->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Without sideways scrolling, rows have to fit the column's width, which relies on their small
    // width hint.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(8, 0, 8, 0);
    m_rows->setSpacing(1);
    // Keeps a short list at the top. It remains the last item, since refresh() inserts rows in
    // front of it.
    m_rows->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    // While the list is hidden, its stretch of 1 does not count and this spacer takes the spare
    // height, holding the placeholder at the top. Once the list is visible, it takes that height
    // instead.
    column->addStretch(0);

    connect(&m_model, &FrameExtractViewModel::jobsChanged, this, &FrameExtractListColumn::refresh);
    connect(&m_model, &FrameExtractViewModel::selectionChanged, this, &FrameExtractListColumn::refreshSelection);
    refresh();
}

std::vector<FrameExtractJobRow*> FrameExtractListColumn::rows() const {
    std::vector<FrameExtractJobRow*> rows;
    // Gives the rows in display order. The trailing stretch has no widget, so the cast yields null
    // and it is skipped.
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* row = qobject_cast<FrameExtractJobRow*>(m_rows->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

void FrameExtractListColumn::refresh() {
    const auto& jobs = m_model.jobs();
    m_count->setText(QString::number(jobs.size()));
    m_mixed->setVisible(m_model.hasMixedDimensions());
    m_empty->setVisible(jobs.empty());
    m_scroll->setVisible(!jobs.empty());
    // rows() returns a separate vector, so taking widgets out of the layout does not disturb this
    // loop.
    for (auto* row : rows()) {
        m_rows->removeWidget(row);
        // Deletion waits for the event loop because this may run inside a click on one of these
        // very rows or its remove button, and destroying the sender during its own signal would
        // crash. Having left the layout, the old row no longer appears in rows().
        row->deleteLater();
    }
    int at = 0;
    for (const auto& job : jobs) {
        // The row's constructor connects its click to the model before the column connects it
        // below. Qt calls slots in the order of connection, so the model has received the new id
        // when refreshSelection() reads it.
        auto* row = new FrameExtractJobRow(m_model, job, m_scroll->widget());
        // A click on the selected row keeps it selected.
        connect(row, &QAbstractButton::clicked, this, &FrameExtractListColumn::refreshSelection);
        // With two jobs the rows go to positions 0 and 1, and the stretch moves to 2.
        m_rows->insertWidget(at++, row);
    }
    // New rows start unselected, so the selection has to be applied again after each rebuild.
    refreshSelection();
}

void FrameExtractListColumn::refreshSelection() {
    const auto& selected = m_model.selectedJobID();
    // With no selection the test stops before the dereference and every row is cleared.
    for (auto* row : rows()) row->showSelected(selected && *selected == row->jobID());
}

void FrameExtractListColumn::dragEnterEvent(QDragEnterEvent* event) {
    // A first check on the kind of data only; whether the content is usable is decided at the
    // drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FrameExtractListColumn::dropEvent(QDropEvent* event) {
    // The model's answer is passed on to the drag source, which learns from it whether the drop
    // was taken.
    if (m_model.handleDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace reelkit
