#include "design/LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <cmath>
#include <optional>
#include <algorithm>

#include "core/LogBuffer.h"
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
    case IdRole:
        return line.id;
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

/// Rows take the list's width and wrap a line longer than that, at a word
/// boundary where there is one and anywhere inside a path, so that every
/// line reads whole without scrolling sideways; each row has the gap
/// between rows added to its height. A busy log lays out every row at each
/// commit: heights are kept per line until the width changes.
class WrappingRowDelegate final : public QStyledItemDelegate {
public:
    WrappingRowDelegate(int gap, QListView* view)
        : QStyledItemDelegate(view)
        , m_gap(gap)
        , m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = m_view->viewport()->width();
        const int rows = index.model()->rowCount();
        // Lines trimmed from the log leave their heights behind.
        if (width != m_width || option.font != m_font || m_heights.size() > 2 * rows + 64) {
            m_heights.clear();
            m_width = width;
        }
        if (option.font != m_font) {
            m_font = option.font;
            m_oneLine.reset();
        }
        const QUuid id = index.data(LogListModel::IdRole).toUuid();
        if (const auto found = m_heights.constFind(id); found != m_heights.constEnd())
            return {width, *found};
        // A row of one line, as the style lays it out, measured once: rows
        // differ only in their text.
        if (!m_oneLine) {
            const QSize own = QStyledItemDelegate::sizeHint(option, index);
            m_oneLine = QSize(std::max(own.width() - option.fontMetrics.horizontalAdvance(
                                                     index.data().toString()),
                                   0),
                              own.height());
        }
        const QString text = index.data().toString();
        const int room = std::max(width - m_oneLine->width(), 1);
        int height = m_oneLine->height() + m_gap;
        if (option.fontMetrics.horizontalAdvance(text) > room)
            height += extraWrappedHeight(text, option.font, room);
        m_heights.insert(id, height);
        return {width, height};
    }

private:
    /// What `text` wrapped at `width` takes beyond its first line, wrapped
    /// as the style wraps an item's text when it draws it.
    static int extraWrappedHeight(const QString& text, const QFont& font, int width) {
        QTextLayout layout(text, font);
        QTextOption wrapping;
        wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrapping);
        layout.beginLayout();
        qreal extra = 0;
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (!first) extra += line.height();
            first = false;
        }
        layout.endLayout();
        return static_cast<int>(std::ceil(extra));
    }

    int m_gap;
    QListView* m_view;
    mutable int m_width = -1;
    mutable QFont m_font;
    /// The style's margins beside the text, and the height of one line.
    mutable std::optional<QSize> m_oneLine;
    mutable QHash<QUuid, int> m_heights;
};

} // namespace

LogView::LogView(LogBuffer& buffer, Look look, QWidget* parent)
    : QListView(parent)
    , m_model(new LogListModel(buffer, colorsFor(look, palette()), this)) {
    const bool panel = look == Look::panel;
    setProperty("ds", panel ? "logpanel" : "logview");
    setAccessibleName(QStringLiteral("Log"));
    setModel(m_model);
    setFont(panel ? DS::Font::monoLog() : DS::Font::monospaced(11));
    setItemDelegate(new WrappingRowDelegate(panel ? 2 : 1, this));
    // A wrapped line is taller than a short one; rows follow the width.
    setUniformItemSizes(false);
    setWordWrap(true);
    setResizeMode(QListView::Adjust);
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
