#include "design/LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <algorithm>

#include "core/LogBuffer.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

LogListModel::LogListModel(LogBuffer& buffer, SeverityColors colors, QObject* parent)
    : QAbstractListModel(parent)
    , m_buffer(&buffer)
    , m_colors(std::move(colors))
    , m_rows(static_cast<int>(buffer.lines().size())) {
    connect(&buffer, &LogBuffer::committed, this, &LogListModel::onCommitted);
    connect(&buffer, &LogBuffer::cleared, this, &LogListModel::onCleared);
    connect(&buffer, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    });
}

int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!m_buffer ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& lines = m_buffer->lines();
    // While trimmed rows are being removed, the surviving rows still sit
    // below them; the trimmed lines themselves are already gone.
    const int bufferRow = index.row() - m_pendingFrontRemoval;
    if (bufferRow < 0 || bufferRow >= static_cast<int>(lines.size())) return {};
    const LogLine& line = lines[static_cast<std::size_t>(bufferRow)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return line.displayText();
    case Qt::ForegroundRole:
        return colorOf(line.severity);
    case SeverityRole:
        return static_cast<int>(line.severity);
    default:
        return {};
    }
}

void LogListModel::onCommitted(int removedFromFront, int appended) {
    // The buffer has already changed: its lines are the survivors of the
    // old rows followed by the survivors of the appended batch. A batch
    // larger than the limit trims more than the old rows, and then some of
    // the appended lines never show.
    const int newCount = static_cast<int>(m_buffer->lines().size());
    const int removedRows = std::clamp(removedFromFront, 0, m_rows);
    if (removedRows > 0) {
        m_pendingFrontRemoval = removedRows;
        beginRemoveRows({}, 0, removedRows - 1);
        m_rows -= removedRows;
        m_pendingFrontRemoval = 0;
        endRemoveRows();
    }
    if (newCount < m_rows) {
        // Out of step (should not happen): start again from the buffer.
        beginResetModel();
        m_rows = newCount;
        endResetModel();
        return;
    }
    Q_UNUSED(appended);
    if (newCount > m_rows) {
        beginInsertRows({}, m_rows, newCount - 1);
        m_rows = newCount;
        endInsertRows();
    }
}

void LogListModel::setSeverityColors(const SeverityColors& colors) {
    if (m_colors == colors) return;
    m_colors = colors;
    if (m_rows > 0) emit dataChanged(index(0), index(m_rows - 1), {Qt::ForegroundRole});
}

void LogListModel::onCleared() {
    beginResetModel();
    m_rows = 0;
    endResetModel();
}

namespace {

/// The newest rows of the log, at most `limit` of them.
class LogNewestRowsProxy final : public QSortFilterProxyModel {
public:
    LogNewestRowsProxy(int limit, QObject* parent) : QSortFilterProxyModel(parent), m_limit(limit) {}

    void setLimit(int limit) {
        m_limit = limit;
        invalidateFilter();
    }
    void refilter() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex&) const override {
        return m_limit <= 0 || sourceRow >= sourceModel()->rowCount() - m_limit;
    }

private:
    int m_limit;
};

LogListModel::SeverityColors colorsFor(LogView::Look look, const QPalette& palette) {
    if (look == LogView::Look::panel)
        return {DS::Color::text4(), DS::Color::text2(), DS::Color::accent(), DS::Color::err(),
                DS::Color::ok()};
    return {palette.color(QPalette::PlaceholderText), palette.color(QPalette::Text),
            QColor(255, 149, 0), QColor(235, 64, 52), QColor(52, 186, 89)};
}

} // namespace

/// Draws each line whole, wrapped to the width of the list: a long path
/// breaks between words or, where it has none, anywhere, so that no line
/// runs off the right edge and the list never scrolls sideways. Rows are as
/// tall as their wrapped text, plus the gap between rows.
class LogView::WrappingRowDelegate final : public QStyledItemDelegate {
public:
    WrappingRowDelegate(int gap, QListView& view)
        : QStyledItemDelegate(&view)
        , m_gap(gap)
        , m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem single = option;
        single.features &= ~QStyleOptionViewItem::WrapText;
        const QSize own = QStyledItemDelegate::sizeHint(single, index);
        const int width = textWidth();
        const int lines = lineCount(index.data().toString(), option.font, width);
        const int extra = (lines - 1) * QFontMetrics(option.font).lineSpacing();
        // No wider than the list, so the row takes the list's width.
        return {std::min(own.width(), std::max(width, 1)), own.height() + extra + m_gap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const QFontMetrics metrics(item.font);
        QTextLayout layout(text, item.font);
        layoutLines(layout, metrics, option.rect.width() - 2 * textMargin());
        const bool selected = item.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        painter->setPen(item.palette.color(
            group, selected ? QPalette::HighlightedText : QPalette::Text));
        // One line sits in the middle of the row, as the style centres it;
        // more lines start there and run down.
        const int rowHeight = option.rect.height() - m_gap;
        const int lines = std::max(layout.lineCount(), 1);
        const int top = option.rect.top() +
                        (rowHeight - (lines - 1) * metrics.lineSpacing() - metrics.height()) / 2;
        layout.draw(painter, QPointF(option.rect.left() + textMargin(), top));
        painter->restore();
    }

    /// Forgets measured lines (the width or the font changed).
    void forget() const {
        m_lines.clear();
        m_measuredWidth = -1;
    }

private:
    static int textMargin() {
        return QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    }

    int textWidth() const { return m_view.viewport()->width() - 2 * textMargin(); }

    /// Lays `layout` out in lines at most `width` wide, one line spacing apart.
    static void layoutLines(QTextLayout& layout, const QFontMetrics& metrics, int width) {
        DS::wrapLines(layout, width, metrics.lineSpacing());
    }

    /// The lines `text` takes at `width`. The list asks for every row on
    /// each layout (a commit, a resize), so counts are kept per text until
    /// the width changes.
    int lineCount(const QString& text, const QFont& font, int width) const {
        if (width <= 0 || text.isEmpty()) return 1;
        if (width != m_measuredWidth || font != m_measuredFont ||
            m_lines.size() > 4 * std::max(m_view.model() ? m_view.model()->rowCount() : 0, 1024)) {
            m_lines.clear();
            m_measuredWidth = width;
            m_measuredFont = font;
        }
        if (const auto found = m_lines.constFind(text); found != m_lines.cend()) return *found;
        const QFontMetrics metrics(font);
        int lines = 1;
        if (metrics.horizontalAdvance(text) > width) {
            QTextLayout layout(text, font);
            layoutLines(layout, metrics, width);
            lines = std::max(layout.lineCount(), 1);
        }
        m_lines.insert(text, lines);
        return lines;
    }

    int m_gap;
    QListView& m_view;
    mutable QHash<QString, int> m_lines;
    mutable int m_measuredWidth = -1;
    mutable QFont m_measuredFont;
};

LogView::LogView(LogBuffer& buffer, Look look, QWidget* parent)
    : QListView(parent)
    , m_model(new LogListModel(buffer, colorsFor(look, palette()), this)) {
    const bool panel = look == Look::panel;
    setProperty("ds", panel ? "logpanel" : "logview");
    DS::setAccessibleName(this, QStringLiteral("Log"));
    setModel(m_model);
    setFont(panel ? DS::Font::monoLog() : DS::Font::monospaced(11));
    m_delegate = new WrappingRowDelegate(panel ? 2 : 1, *this);
    setItemDelegate(m_delegate);
    // Rows differ in height once a line wraps; the delegate wraps itself.
    setUniformItemSizes(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The style draws the rounded box as the frame, behind a clear viewport.
    setFrameShape(QFrame::StyledPanel);
    viewport()->setAutoFillBackground(false);
    if (panel)
        setViewportMargins(14, 12, 14, 12);
    else
        setViewportMargins(8, 8, 8, 8);
    setProperty("dsSurface", panel ? DS::Color::log() : palette().color(QPalette::Base));

    // One scroll per commit: rows arrive in one insertion per batch.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int, int last) {
                if (model() == m_model)
                    scrollTo(m_model->index(last), QAbstractItemView::PositionAtBottom);
            });
}

void LogView::setLineLimit(int lines) {
    if (auto* proxy = dynamic_cast<LogNewestRowsProxy*>(model())) {
        proxy->setLimit(lines);
        return;
    }
    if (lines <= 0) return;
    auto* proxy = new LogNewestRowsProxy(lines, this);
    proxy->setSourceModel(m_model);
    setModel(proxy);
    // After the proxy has taken the new rows in: drop the oldest, then
    // scroll as the unlimited view does.
    connect(m_model, &QAbstractItemModel::rowsInserted, proxy, [this, proxy] {
        proxy->refilter();
        const int rows = proxy->rowCount();
        if (rows > 0) scrollTo(proxy->index(rows - 1, 0), QAbstractItemView::PositionAtBottom);
    });
    // Trimming at the front moves the window too.
    connect(m_model, &QAbstractItemModel::rowsRemoved, proxy, [proxy] { proxy->refilter(); });
}

void LogView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Lines wrap at the new width; one layout for a burst of resizes.
    if (m_delegate && event->size().width() != event->oldSize().width()) {
        m_delegate->forget();
        scheduleDelayedItemsLayout();
    }
}

void LogView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // The constructor sets the font before the delegate exists.
    if (m_delegate && event->type() == QEvent::FontChange) m_delegate->forget();
}

void LogView::doItemsLayout() {
    // Rewrapping changes the rows' heights: a view that showed the newest
    // line keeps showing it.
    const QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    QListView::doItemsLayout();
    if (atBottom && model() && model()->rowCount() > 0) scrollToBottom();
}

QString LogView::selectedText() const {
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList texts;
    for (const QModelIndex& row : rows)
        texts.push_back(row.data(Qt::DisplayRole).toString());
    return texts.join(QLatin1Char('\n'));
}

void LogView::copySelection() const {
    const QString text = selectedText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"));
    copy->setEnabled(selectionModel()->hasSelection());
    connect(copy, &QAction::triggered, this, &LogView::copySelection);
    menu.exec(event->globalPos());
}

} // namespace reelkit
