/*
 * Shows the rows of a camera import as a painted list with tick boxes. The model keeps its own
 * copy of the rows, letters and unticked row numbers, and refresh() brings that copy up to date
 * from the import view model. A click runs from the delegate through setData() to the import, and
 * the new tick appears only after refresh() has been called in turn. The list takes its height
 * from the row count, so it is fitted again after each model reset.
 */
#include "planner/CardwiseImportPreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "design/DSIcon.h"
#include "design/DSTokens.h"
#include "planner/CardwiseImportViewModel.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

// Columns of a preview line, left to right, 12 apart.
constexpr int previewTickSize = 14;
constexpr int previewSpacing = 12;
// paint() and sizeHint() both add up these widths, so a new column has to be entered in both.
constexpr int previewNumberWidth = 30;
constexpr int previewNameWidth = 150;
constexpr int previewLetterWidth = 34;

const QString previewDash = QStringLiteral("\u2014");

} // namespace

// The import is held by reference and must outlive the model. The first refresh() fills the rows
// before a view is attached.
CardwiseImportPreviewModel::CardwiseImportPreviewModel(CardwiseImportViewModel& import, QObject* parent)
    : QAbstractListModel(parent), m_import(import) {
    refresh();
}

void CardwiseImportPreviewModel::refresh() {
    auto letters = m_import.previewLetters();
    const auto& rows = m_import.rows();
    // Equal rows mean that only letters or ticks can differ, so a repaint is enough; a reset would
    // make the view drop its state and fit its height again.
    if (rows == m_rows) {
        m_letters = std::move(letters);
        m_unchecked = m_import.uncheckedRows();
        // With no rows, index(0) would be invalid, so no signal is sent.
        if (!m_rows.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    // The stored data may change only between the begin and end calls, so that views do not read
    // it half replaced.
    beginResetModel();
    m_rows = rows;
    m_letters = std::move(letters);
    m_unchecked = m_import.uncheckedRows();
    endResetModel();
}

int CardwiseImportPreviewModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CardwiseImportPreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::CheckStateRole:
        // Only exceptions are stored, keyed by the row's own number and not its list position, so
        // a row is ticked unless it was unticked.
        return m_unchecked.count(row.rowNumber) ? Qt::Unchecked : Qt::Checked;
    case rowNumberRole:
        return QVariant::fromValue<qint64>(row.rowNumber);
    case nameRole:
        return qs(row.name);
    case letterRole: {
        const auto it = m_letters.find(row.rowNumber);
        // An invalid variant means the row has no letter; the delegate then draws a dash and dims
        // the type text.
        return it == m_letters.end() ? QVariant() : QVariant(qs(it->second));
    }
    case typeRole:
    case Qt::DisplayRole:
        // The escape is a middle dot in UTF-8; a type A with a group B reads "A · B".
        return row.group.empty() ? qs(row.type) : qs(row.type + " \xC2\xB7 " + row.group);
    default:
        return {};
    }
}

// Edits a copy of the unticked set and hands it to the import; m_unchecked is left alone here. Any
// value other than Checked unticks the row.
bool CardwiseImportPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rowCount()) return false;
    const auto number = m_rows[static_cast<std::size_t>(index.row())].rowNumber;
    auto unchecked = m_import.uncheckedRows();
    if (value.value<Qt::CheckState>() == Qt::Checked)
        unchecked.erase(number);
    else
        unchecked.insert(number);
    // The import tells the sheet, which refreshes this model.
    m_import.setUncheckedRows(std::move(unchecked));
    return true;
}

Qt::ItemFlags CardwiseImportPreviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

QRect CardwiseImportPreviewDelegate::tickRect(const QRect& line) {
    return {line.left(), line.center().y() - previewTickSize / 2 + 1, previewTickSize, previewTickSize};
}

void CardwiseImportPreviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect line = option.rect;
    const bool ticked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;

    // Moving in by half a pixel puts the 1-wide border on pixel centres, which keeps straight
    // edges sharp.
    const QRectF box = QRectF(tickRect(line)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 3, 3);
    painter->fillPath(path, ticked ? DS::Color::accent() : DS::Color::input());
    painter->setPen(QPen(ticked ? DS::Color::accent() : DS::Color::border3(), 1));
    painter->drawPath(path);
    if (ticked) {
        // Rendered at the device's pixel ratio to stay sharp; centring therefore uses the
        // device-independent size, not the pixel count.
        const QPixmap mark = DS::iconPixmap(QStringLiteral("checkmark"), 10, DS::Color::accentText(),
                                            painter->device()->devicePixelRatioF());
        const QSizeF size = mark.deviceIndependentSize();
        painter->drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), mark);
    }

    const auto text = [&](int x, int width, const QString& shown, const QFont& font, const QColor& color,
                          Qt::Alignment align) {
        painter->setFont(font);
        painter->setPen(color);
        const QRect cell(x, line.top(), width, line.height());
        painter->drawText(cell, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(shown, Qt::ElideRight, width));
    };
    // From the left edge the columns start at 26 for the number, 68 for the name, 230 for the
    // letter and 276 for the type.
    int x = line.left() + previewTickSize + previewSpacing;
    text(x, previewNumberWidth, QString::number(index.data(CardwiseImportPreviewModel::rowNumberRole).toLongLong()), DS::Font::monoSmall(),
         DS::Color::text4(), Qt::AlignRight);
    x += previewNumberWidth + previewSpacing;
    const QString name = index.data(CardwiseImportPreviewModel::nameRole).toString();
    text(x, previewNameWidth, name.isEmpty() ? previewDash : name, DS::Font::small(), DS::Color::text1(),
         Qt::AlignLeft);
    x += previewNameWidth + previewSpacing;
    const QVariant letter = index.data(CardwiseImportPreviewModel::letterRole);
    const bool hasLetter = letter.isValid();
    text(x, previewLetterWidth, hasLetter ? letter.toString() : previewDash, DS::Font::mono(),
         hasLetter ? DS::Color::accent() : DS::Color::text4(), Qt::AlignLeft);
    x += previewLetterWidth + previewSpacing;
    // The type takes the remaining width; the lower bound of 0 covers a line too narrow to reach
    // this column.
    text(x, std::max(0, line.right() - x), index.data(CardwiseImportPreviewModel::typeRole).toString(), DS::Font::small(),
         hasLetter ? DS::Color::text2() : DS::Color::text3(), Qt::AlignLeft);
    painter->restore();
}

QSize CardwiseImportPreviewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Comes to 384, which leaves 108 for the type text after its start at 276.
    return {previewTickSize + 3 * previewSpacing + previewNumberWidth + previewNameWidth + previewLetterWidth + 120,
            lineHeight};
}

// Toggles on the release of the left button. Returning false leaves the event unhandled, so clicks
// beside the box change nothing here.
bool CardwiseImportPreviewDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The hit area is 4 larger on each side than the drawn box, so 22 by 22 for a box of 14.
    if (mouse->button() != Qt::LeftButton || !tickRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->pos()))
        return false;
    const bool ticked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

CardwiseImportPreviewList::CardwiseImportPreviewList(CardwiseImportPreviewModel& model, QWidget* parent)
    : QListView(parent) {
    setModel(&model);
    // The view does not take ownership of a delegate, so the list is passed as its parent.
    setItemDelegate(new CardwiseImportPreviewDelegate(this));
    // Lets the view measure one row for all, which holds because sizeHint() gives each row the
    // same size.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps text editors from opening; mouse events still reach the delegate's editorEvent(), so
    // ticking works.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAutoFillBackground(false);
    // Nothing of its own behind the rows, also where it is drawn alone.
    QPalette clear = palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    // The row count changes only through a reset, so dataChanged needs no new fit. The model is
    // already filled at this point, hence the direct call below.
    connect(&model, &QAbstractItemModel::modelReset, this, &CardwiseImportPreviewList::fitToRows);
    fitToRows();
}

void CardwiseImportPreviewList::fitToRows() {
    const int rows = model() ? model()->rowCount() : 0;
    // With no frame and no scroll bars, the rows alone make up the height. An empty list is
    // hidden, so it takes no room in a layout.
    setFixedHeight(rows * CardwiseImportPreviewDelegate::lineHeight);
    setVisible(rows > 0);
}

} // namespace reelkit
