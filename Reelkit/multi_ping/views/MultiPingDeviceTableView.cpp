#include "multi_ping/views/MultiPingDeviceTableView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "design/DSPage.h"
#include "design/DSTokens.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingBlinkClock.h"
#include "multi_ping/views/MultiPingColumnHeader.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingDeviceTableModel.h"
#include "multi_ping/views/MultiPingTheme.h"
#include "design/DSText.h"

namespace reelkit {

namespace {

using TableColor = MultiPingTheme::ColorRole;

bool breaksAfter(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

/// The widest word of `text` (a label of a host name), as `metrics`
/// measure it: what a line needs to hold for no word to be broken.
double widestWord(const QString& text, const QFontMetricsF& metrics) {
    double widest = 0;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !breaksAfter(text.at(at))) continue;
        widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, at - start)));
        start = at + 1;
    }
    return widest;
}

QStringList cellLinesOf(const QString& text, const QFontMetrics& metrics, int width, int lines) {
    QStringList shown;
    QString rest = text;
    while (static_cast<int>(shown.size()) < lines - 1 && metrics.horizontalAdvance(rest) > width) {
        // The longest start of the rest that fits; a line takes at least
        // one character, however narrow the column.
        qsizetype low = 1;
        qsizetype high = rest.size() - 1;
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (metrics.horizontalAdvance(rest.left(mid)) <= width)
                low = mid;
            else
                high = mid - 1;
        }
        const qsizetype fits = low;
        qsizetype end = 0;
        if (rest.at(fits) == QLatin1Char(' ')) {
            // A word that ends just where the width does stays whole.
            end = fits + 1;
        } else {
            for (qsizetype at = fits; at > 1 && end == 0; --at)
                if (breaksAfter(rest.at(at - 1))) end = at;
            // A label that alone fills the line stays whole too; the dot or
            // hyphen after it, with no room left, starts the next line.
            if (end == 0) end = fits;
        }
        shown << rest.left(end).trimmed();
        rest = rest.mid(end).trimmed();
    }
    shown << metrics.elidedText(rest, Qt::ElideRight, width);
    return shown;
}

/// The lines of a cell of `column`: a name or host name takes as many as
/// it needs, any other value one.
int cellLineCount(MultiPingColumn column, const QString& text, const QFontMetrics& metrics,
                  int width) {
    if (column != MultiPingColumn::name && column != MultiPingColumn::host) return 1;
    if (metrics.horizontalAdvance(text) <= width) return 1;
    return static_cast<int>(cellLinesOf(text, metrics, width, std::numeric_limits<int>::max()).size());
}

/// A row's height for cells of `lines` lines: the usual height, or more
/// for a row whose name or host takes more lines than that holds, with a
/// pixel above and below its text and one for the separator.
int rowHeightForLines(int lines, int lineSpacing, double usual) {
    return std::max(static_cast<int>(usual), lines * lineSpacing + 3);
}

/// Paints the cells from the view model's state at paint time and edits
/// name and host.
class MultiPingDeviceCellDelegate final : public QStyledItemDelegate {
public:
    MultiPingDeviceCellDelegate(MultiPingDeviceTableView& table, MultiPingViewModel& viewModel,
                                MultiPingBlinkClock& clock)
        : QStyledItemDelegate(&table), m_table(table), m_viewModel(viewModel), m_clock(clock) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* model = m_table.tableModel();
        const auto* device = model->deviceAt(index.row());
        if (!device) return;
        const auto& settings = m_viewModel.settings();
        const auto theme = MultiPingTheme::of(settings);
        const auto column = model->columnSpec(index.column()).column;
        const QRect rect = option.rect;
        painter->save();
        if (const auto fill = theme.rowBackground(*device, m_viewModel.selectedDeviceID() == device->id))
            painter->fillRect(rect, *fill);
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1),
                          DS::Color::withOpacity(theme.color(TableColor::outline), 0.7));
        if (isEditing(*device, column)) {
            painter->restore();
            return;
        }
        const auto text = model->cellText(*device, column);
        QColor color = theme.color(TableColor::valueText);
        auto font = theme.tableRowFont(settings.compactModeEnabled);
        const auto alert = model->alertColorAt(index.row());
        if (column == MultiPingColumn::status) {
            font = theme.tableRowFont(settings.compactModeEnabled, QFont::Bold);
            color = alert ? *alert : theme.statusLabel(*device).color;
        } else if (column == MultiPingColumn::latency && alert) {
            color = *alert;
        } else if (column == MultiPingColumn::mac && !device->macAddress) {
            color = theme.color(TableColor::mutedText);
        }
        if ((column == MultiPingColumn::status || column == MultiPingColumn::latency) &&
            model->blinksAt(index.row()))
            painter->setOpacity(m_clock.opacity());
        const int pad = static_cast<int>(m_table.header()->cellPadding());
        const QRect textRect = rect.adjusted(pad, 0, -pad, -1);
        painter->setFont(font);
        painter->setPen(color);
        // A long name or host name takes the lines its row was made tall
        // enough for, rather than losing its end.
        const QFontMetrics metrics(font);
        const bool wraps = column == MultiPingColumn::name || column == MultiPingColumn::host;
        const QStringList lines =
            cellLinesOf(text, metrics, textRect.width(),
                      wraps ? std::max(1, textRect.height() / metrics.lineSpacing()) : 1);
        const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
        int top = textRect.top() + (textRect.height() - height) / 2;
        for (const QString& line : lines) {
            painter->drawText(QRect(textRect.left(), top, textRect.width(), metrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter, line);
            top += metrics.lineSpacing();
        }
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        const auto* device = m_table.tableModel()->deviceAt(index.row());
        const auto column = editColumnOf(index);
        if (!device || !column) return nullptr;
        const auto& settings = m_viewModel.settings();
        const auto theme = MultiPingTheme::of(settings);
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        editor->setFont(theme.tableRowFont(settings.compactModeEnabled));
        const int padding = static_cast<int>(m_table.header()->cellPadding()) - 2;
        multiPingFlatField(editor, theme.color(TableColor::logBackground), theme.color(TableColor::valueText),
                           QMargins(padding, 0, padding, 0));
        m_table.noteEditStarted(device->id, *column);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* field = static_cast<QLineEdit*>(editor);
        // Only when the edit starts; a row that redraws under the field
        // must not overwrite what is being typed.
        if (field->property("multiPingStarted").toBool()) return;
        field->setProperty("multiPingStarted", true);
        field->setText(index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        const auto* device = m_table.tableModel()->deviceAt(index.row());
        const auto column = editColumnOf(index);
        if (!device || !column) return;
        m_table.commitEdit(device->id, *column, static_cast<QLineEdit*>(editor)->text());
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        editor->setGeometry(option.rect.adjusted(0, 0, 0, -1));
    }

private:
    std::optional<MultiPingDeviceTableView::EditColumn> editColumnOf(const QModelIndex& index) const {
        switch (m_table.tableModel()->columnSpec(index.column()).column) {
        case MultiPingColumn::name: return MultiPingDeviceTableView::EditColumn::name;
        case MultiPingColumn::host: return MultiPingDeviceTableView::EditColumn::host;
        default: return std::nullopt;
        }
    }

    bool isEditing(const MultiPingDevice& device, MultiPingColumn column) const {
        const auto& editing = m_table.editingDeviceID();
        if (!editing || *editing != device.id) return false;
        const auto edited = m_table.editingColumn();
        return (column == MultiPingColumn::name &&
                edited == MultiPingDeviceTableView::EditColumn::name) ||
               (column == MultiPingColumn::host &&
                edited == MultiPingDeviceTableView::EditColumn::host);
    }

    MultiPingDeviceTableView& m_table;
    MultiPingViewModel& m_viewModel;
    MultiPingBlinkClock& m_clock;
};

} // namespace

MultiPingDeviceGrid::MultiPingDeviceGrid(QWidget* parent) : QTableView(parent) {
    m_repaint.setSingleShot(true);
    m_repaint.setInterval(repaintDelayMs);
    connect(&m_repaint, &QTimer::timeout, this, [this] {
        viewport()->update(m_dirty);
        m_dirty = QRegion();
    });
}

void MultiPingDeviceGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
    // A single row (a probe result) is painted with the next batch; wider
    // changes go through the view at once.
    if (topLeft.row() != bottomRight.row() || state() == QAbstractItemView::EditingState) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QRect row = visualRect(topLeft).united(visualRect(bottomRight));
    if (!row.intersects(viewport()->rect())) return;
    m_dirty += row.adjusted(0, 0, viewport()->width(), 0).intersected(viewport()->rect());
    if (!m_repaint.isActive()) m_repaint.start();
}

void MultiPingDeviceGrid::noteRowsReordered(const QList<int>& rows) {
    // A hidden table is laid out when shown again, and showing paints it
    // whole; re-sorts while hidden must not pile up here.
    if (!isVisible()) return;
    // The heights the rows were painted at, before the first of the
    // re-sorts this layout catches up with.
    for (const int row : rows) m_paintedHeights.try_emplace(row, rowHeight(row));
    if (!m_reorderedRows) {
        m_reorderedRows = rows;
        return;
    }
    m_reorderedRows->append(rows);
    if (m_reorderedRows->size() > model()->rowCount()) {
        std::sort(m_reorderedRows->begin(), m_reorderedRows->end());
        m_reorderedRows->erase(std::unique(m_reorderedRows->begin(), m_reorderedRows->end()),
                               m_reorderedRows->end());
    }
}

void MultiPingDeviceGrid::doItemsLayout() {
    // A re-sort keeps the row count, and the heights where the rows are
    // all of one; laying out again is cheap, repainting hundreds of
    // unmoved rows is not.
    const auto painted = std::exchange(m_paintedHeights, {});
    // A moved row of another height than the one painted there moves the
    // rows below it too.
    const bool samePlaces = std::all_of(painted.begin(), painted.end(), [&](const auto& entry) {
        return rowHeight(entry.first) == entry.second;
    });
    if (!m_reorderedRows || !model() || !samePlaces) {
        m_reorderedRows.reset();
        QTableView::doItemsLayout();
        return;
    }
    const auto rows = std::move(*m_reorderedRows);
    m_reorderedRows.reset();
    updateGeometries();
    const QRect area = viewport()->rect();
    QRegion dirty = m_dirty;
    for (const int row : rows) {
        const QRect rect(area.left(), rowViewportPosition(row), area.width(), rowHeight(row));
        if (rect.intersects(area)) dirty += rect;
    }
    m_dirty = QRegion();
    m_repaint.stop();
    viewport()->update(dirty);
}

void MultiPingDeviceGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!m_viewModel || !model() || model()->rowCount() > 0) return;
    const auto& settings = m_viewModel->settings();
    const auto theme = MultiPingTheme::of(settings);
    QPainter painter(viewport());
    painter.setFont(theme.tableRowFont(settings.compactModeEnabled));
    painter.setPen(theme.color(TableColor::mutedText));
    painter.drawText(emptyTextArea(), Qt::AlignCenter, QStringLiteral("NO DEVICES LOADED"));
}

QRectF MultiPingDeviceGrid::emptyTextArea() const {
    const double contentWidth =
        m_viewModel ? MultiPingTableMetrics::tableContentWidth(m_viewModel->settings()) : 0;
    // The part of the content width that is in view: in a table narrower
    // than its columns the text stays whole instead of running off the side.
    const double left = std::max(0.0, -double(horizontalOffset()));
    const double right = std::min(contentWidth - horizontalOffset(), double(viewport()->width()));
    return QRectF(left, 0, std::max(0.0, right - left), MultiPingTableMetrics::emptyHeight);
}

void MultiPingDeviceGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
        QApplication::clipboard()->setText(currentIndex().data(Qt::DisplayRole).toString());
        return;
    }
    QTableView::keyPressEvent(event);
}

MultiPingDeviceTableView::MultiPingDeviceTableView(MultiPingViewModel& viewModel,
                                                   bool scrollsVertically, QWidget* parent,
                                                   MultiPingBlinkClock* clock)
    : QWidget(parent), m_viewModel(viewModel), m_scrollsVertically(scrollsVertically),
      m_clock(clock ? *clock : MultiPingBlinkClock::shared()),
      m_model(new MultiPingDeviceTableModel(viewModel, this)), m_grid(new MultiPingDeviceGrid(this)),
      m_header(new MultiPingColumnHeader(viewModel, m_grid)) {
    m_grid->m_viewModel = &viewModel;
    DS::setAccessibleName(m_grid, QStringLiteral("Devices"));
    m_grid->setHorizontalHeader(m_header);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new MultiPingDeviceCellDelegate(*this, viewModel, m_clock));
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setMinimumSectionSize(1);
    m_grid->setShowGrid(false);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_grid->setWordWrap(false);
    m_grid->setCornerButtonEnabled(false);
    m_grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The columns the user chose may be wider than the page.
    DS::setScrollsSideways(m_grid);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setAutoFillBackground(false);
    m_grid->viewport()->setAutoFillBackground(false);
    if (scrollsVertically) {
        m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_grid->horizontalScrollBar()->installEventFilter(this);
    }
    // The columns follow the table's width.
    m_grid->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_grid);

    connect(m_grid, &QTableView::pressed, this, [this](const QModelIndex& index) {
        if (const auto* device = m_model->deviceAt(index.row()))
            m_viewModel.setSelectedDeviceID(device->id);
    });
    connect(m_grid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                if (hint == QAbstractItemDelegate::RevertModelCache) cancelEdit();
            });
    connect(m_model, &MultiPingDeviceTableModel::rowsReordered, m_grid,
            &MultiPingDeviceGrid::noteRowsReordered);
    // Anything else that lays the rows out again repaints them all.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, m_grid, [this] {
        m_grid->m_reorderedRows.reset();
        m_grid->m_paintedHeights.clear();
        m_movedRows.clear();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_editingDeviceID.reset();
        applySettings();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        fitRowHeights(first, last);
        updateHeight();
    });
    // A renamed device's row fits its new name; rows that moved in a
    // re-sort take their heights along, and are fitted again after it.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                fitRowHeights(topLeft.row(), bottomRight.row());
            });
    connect(m_model, &MultiPingDeviceTableModel::rowsReordered, this,
            [this](const QList<int>& rows) { m_movedRows.append(rows); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        const auto moved = std::exchange(m_movedRows, {});
        for (const int row : moved) fitRowHeights(row, row);
    });
    connect(&m_viewModel, &MultiPingViewModel::settingsChanged, this,
            &MultiPingDeviceTableView::applySettings);
    connect(m_model, &MultiPingDeviceTableModel::blinkingChanged, this,
            [this](bool any) { m_clock.setBlinking(this, any); });
    connect(&m_clock, &MultiPingBlinkClock::ticked, this, &MultiPingDeviceTableView::repaintBlinking);
    m_clock.setBlinking(this, !m_model->blinkingRows().empty());
    applySettings();
}

MultiPingDeviceTableView::~MultiPingDeviceTableView() {
    m_clock.setBlinking(this, false);
}

QStringList MultiPingDeviceTableView::cellLines(const QString& text, const QFontMetrics& metrics,
                                                int width, int lines) {
    return cellLinesOf(text, metrics, width, lines);
}

QTableView* MultiPingDeviceTableView::grid() const {
    return m_grid;
}

void MultiPingDeviceTableView::applySettings() {
    const auto& settings = m_viewModel.settings();
    // Before the columns are fitted, which sizes the rows that need more.
    const int usual = static_cast<int>(MultiPingTableMetrics::rowHeightFor(settings));
    if (m_grid->verticalHeader()->defaultSectionSize() != usual)
        m_grid->verticalHeader()->setDefaultSectionSize(usual);
    fitColumns();
    updateHeight();
    m_header->viewport()->update();
    m_grid->viewport()->update();
    update();
}

void MultiPingDeviceTableView::fitColumns() {
    const auto& settings = m_viewModel.settings();
    const auto theme = MultiPingTheme::of(settings);
    const auto& columns = m_model->columns();
    const QFontMetricsF title(theme.font(MultiPingTheme::FontRole::columnTitle));
    const QFontMetricsF value(theme.tableRowFont(settings.compactModeEnabled));
    const QFontMetricsF status(theme.tableRowFont(settings.compactModeEnabled, QFont::Bold));
    const auto advance = [](const QFontMetricsF& metrics, const QString& text) {
        return metrics.horizontalAdvance(text);
    };
    // The addresses listed, as long as an IPv4 one at most: a host name
    // takes the lines it needs.
    double hosts = 0;
    // The widest word of a name and label of a host name, which read
    // whole on their lines where the table has room for them.
    double nameWord = 0;
    double hostLabel = 0;
    for (const auto& device : m_viewModel.devices()) {
        const QString host = QString::fromStdString(device.host);
        const bool address = host.contains(QLatin1Char(':')) ||
                             std::all_of(host.begin(), host.end(), [](QChar c) {
                                 return c.isDigit() || c == QLatin1Char('.');
                             });
        if (address) hosts = std::max(hosts, advance(value, host));
        hostLabel = std::max(hostLabel, widestWord(host, value));
        nameWord = std::max(nameWord, widestWord(QString::fromStdString(device.name), value));
    }
    hosts = std::min(hosts, advance(value, QStringLiteral("255.255.255.255")));
    // What a column cannot do without: its title's words (with the arrow
    // when it sorts the table) and its usual values whole; a name reads
    // well enough on more lines. What it has room for first: a name's and
    // a host's words whole; then: its title on one line.
    std::vector<double> least;
    std::vector<double> wordsWhole;
    std::vector<double> titleWhole;
    for (const auto& column : columns) {
        double needs = 0;
        double words = 0;
        switch (column.column) {
        case MultiPingColumn::name:
            needs = advance(value, QStringLiteral("Camera A"));
            words = nameWord;
            break;
        case MultiPingColumn::host:
            needs = hosts;
            words = hostLabel;
            break;
        case MultiPingColumn::mac: needs = advance(value, QStringLiteral("00:00:00:00:00:00")); break;
        case MultiPingColumn::status: needs = advance(status, QStringLiteral("WAITING")); break;
        case MultiPingColumn::latency: needs = advance(value, QStringLiteral("999.9 ms")); break;
        case MultiPingColumn::packetLoss: needs = advance(value, QStringLiteral("100%")); break;
        case MultiPingColumn::lastSeen: needs = advance(value, QStringLiteral("00:00:00")); break;
        }
        const bool sorts = column.sortMode && *column.sortMode == settings.sortMode;
        const double arrow = sorts ? MultiPingColumnHeader::arrowRoom : 0;
        const QString heading = QString::fromLatin1(column.title.data(), static_cast<qsizetype>(column.title.size()));
        double titleWord = 0;
        for (const QString& word : heading.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            titleWord = std::max(titleWord, advance(title, word));
        least.push_back(std::ceil(std::max(needs, titleWord + arrow)));
        // Never more than the width chosen for the column.
        const double chosen = std::max(least.back(), column.width);
        wordsWhole.push_back(std::min(chosen, std::ceil(std::max(least.back(), words))));
        titleWhole.push_back(std::min(chosen, std::ceil(std::max(least.back(), advance(title, heading) + arrow))));
    }
    const double available = m_grid->viewport()->width();
    const auto room = [&](double padding) {
        return available - 2 * padding * static_cast<double>(columns.size());
    };
    // Narrower padding, down to the tight one, before a column is cut off
    // at the side or a word of a name or host name is broken.
    double padding = MultiPingTableMetrics::cellPadding;
    const double words = std::accumulate(wordsWhole.begin(), wordsWhole.end(), 0.0);
    while (padding > MultiPingTableMetrics::tightCellPadding && room(padding) < words) --padding;
    const auto widths = MultiPingTableMetrics::fittedWidths(
        columns, available,
        MultiPingTableMetrics::leastWithin(least, {wordsWhole, titleWhole}, room(padding)), padding);
    const bool fitted = MultiPingTableMetrics::tableContentWidth(settings) > available;
    m_header->setCellPadding(padding);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const double width = widths[static_cast<std::size_t>(i)];
        // Shrunk columns round down, so that together they stay within the table.
        m_header->resizeSection(
            i, static_cast<int>((fitted ? std::floor(width) : std::lround(width)) + 2 * padding));
    }
    fitRowHeights(0, m_model->rowCount() - 1);
    m_grid->viewport()->update();
}

int MultiPingDeviceTableView::rowHeightOf(int row) const {
    const auto& settings = m_viewModel.settings();
    const double usual = MultiPingTableMetrics::rowHeightFor(settings);
    const auto* device = m_model->deviceAt(row);
    if (!device) return static_cast<int>(usual);
    const QFontMetrics metrics(MultiPingTheme::of(settings).tableRowFont(settings.compactModeEnabled));
    const int pad = static_cast<int>(m_header->cellPadding());
    int lines = 1;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const auto kind = m_model->columnSpec(column).column;
        if (kind != MultiPingColumn::name && kind != MultiPingColumn::host) continue;
        lines = std::max(lines, cellLineCount(kind, m_model->cellText(*device, kind), metrics,
                                              m_header->sectionSize(column) - 2 * pad));
    }
    return rowHeightForLines(lines, metrics.lineSpacing(), usual);
}

void MultiPingDeviceTableView::fitRowHeights(int first, int last) {
    QHeaderView* rows = m_grid->verticalHeader();
    bool changed = false;
    for (int row = std::max(0, first); row <= last && row < m_model->rowCount(); ++row) {
        const int wanted = rowHeightOf(row);
        if (rows->sectionSize(row) == wanted) continue;
        rows->resizeSection(row, wanted);
        changed = true;
    }
    if (changed) updateHeight();
}

void MultiPingDeviceTableView::updateHeight() {
    if (m_scrollsVertically) return;
    const double body = m_model->rowCount() > 0 ? m_grid->verticalHeader()->length()
                                                : MultiPingTableMetrics::emptyHeight;
    const int bar = m_grid->horizontalScrollBar()->isVisible()
                        ? m_grid->horizontalScrollBar()->sizeHint().height()
                        : 0;
    setFixedHeight(static_cast<int>(MultiPingTableMetrics::headerHeight + body) + bar + 2);
}

bool MultiPingDeviceTableView::eventFilter(QObject* watched, QEvent* event) {
    // The sideways scroll bar comes and goes with the width; the table
    // grows by it rather than hiding a row under it.
    if (watched == m_grid->horizontalScrollBar() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateHeight();
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize) fitColumns();
    return QWidget::eventFilter(watched, event);
}

void MultiPingDeviceTableView::paintEvent(QPaintEvent* event) {
    const auto theme = MultiPingTheme::of(m_viewModel.settings());
    QPainter painter(this);
    // This runs under every repainted row: filling only what is exposed
    // keeps a few changed rows from costing a fill of the whole table.
    for (const QRect& area : event->region())
        painter.fillRect(area, theme.color(TableColor::logBackground));
    painter.setPen(theme.color(TableColor::outline));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void MultiPingDeviceTableView::repaintBlinking() {
    const int columns = m_model->columnCount();
    for (const int row : m_model->blinkingRows()) {
        for (int column = 0; column < columns; ++column) {
            const auto kind = m_model->columnSpec(column).column;
            if (kind == MultiPingColumn::status || kind == MultiPingColumn::latency)
                m_grid->viewport()->update(m_grid->visualRect(m_model->index(row, column)));
        }
    }
}

void MultiPingDeviceTableView::noteEditStarted(const Uuid& id, EditColumn column) {
    m_editingDeviceID = id;
    m_editingColumn = column;
}

void MultiPingDeviceTableView::beginEdit(const Uuid& id, EditColumn column) {
    const int row = m_model->rowOf(id);
    if (row < 0) return;
    const auto wanted = column == EditColumn::name ? MultiPingColumn::name : MultiPingColumn::host;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_model->columnSpec(c).column != wanted) continue;
        const auto index = m_model->index(row, c);
        m_grid->setCurrentIndex(index);
        m_grid->edit(index);
        return;
    }
}

void MultiPingDeviceTableView::commitEdit(const Uuid& id, EditColumn column, const QString& text) {
    if (!m_editingDeviceID || *m_editingDeviceID != id || m_editingColumn != column) return;
    const auto* device = m_viewModel.device(id);
    m_editingDeviceID.reset();
    if (!device) return;
    const auto typed = text.toStdString();
    const auto name = column == EditColumn::name ? typed : device->name;
    const auto host = column == EditColumn::host ? typed : device->host;
    m_viewModel.updateDevice(id, name, host);
}

void MultiPingDeviceTableView::cancelEdit() {
    m_editingDeviceID.reset();
}

} // namespace reelkit
