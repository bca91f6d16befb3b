/*
 * Presents the view model's devices as table rows in display order. A row keeps the device's id,
 * its position in the device list and its alert, while cell text is read from the device itself
 * when asked for. A changed device list or set of columns resets the model, a changed device
 * repaints its row, and a new order goes through resort(), which moves rows without a reset so
 * that views keep their place. The id-to-row map and the count of blinking rows are derived from
 * the rows and must be updated with them.
 */
#include "multi_ping/views/MultiPingDeviceTableModel.h"

#include "multi_ping/model/MultiPingDevice.h"

#include <QTextDocument>

#include <fmt/format.h>

#include "multi_ping/model/MultiPingLatencyAlerts.h"
#include "multi_ping/views/MultiPingTheme.h"

namespace reelkit {

namespace {

QString tableModelText(const std::string& text) {
    return QString::fromStdString(text);
}

// Compares the switches that add or remove columns. Widths are left out on purpose: a header drag
// writes them into the settings as it goes, and a difference here resets the whole model.
bool tableModelColumnsDiffer(const MultiPingSettings& a, const MultiPingSettings& b) {
    return a.showMACColumn != b.showMACColumn || a.showLatencyColumn != b.showLatencyColumn ||
           a.showPacketLossColumn != b.showPacketLossColumn ||
           a.showLastSeenColumn != b.showLastSeenColumn;
}

} // namespace

// m_columns is built from m_settings, so m_settings has to be declared before it. A
// blinkingChanged sent from this first rebuild() comes before anyone can connect, so a new view
// has to ask blinkingRows() for the starting state.
MultiPingDeviceTableModel::MultiPingDeviceTableModel(MultiPingViewModel& viewModel,
                                                     QObject* parent)
    : QAbstractTableModel(parent), m_viewModel(viewModel), m_settings(viewModel.settings()),
      m_columns(MultiPingTableMetrics::columns(m_settings)), m_selected(viewModel.selectedDeviceID()) {
    m_rows = orderedRows();
    rebuild();
    m_liveResort.setSingleShot(true);
    m_liveResort.setInterval(liveResortDelayMs);
    connect(&m_liveResort, &QTimer::timeout, this, &MultiPingDeviceTableModel::resort);
    // Positions stored in the rows may all be stale once the device list changes, so the rows are
    // built anew instead of patched.
    connect(&m_viewModel, &MultiPingViewModel::devicesChanged, this, [this] {
        beginResetModel();
        m_rows = orderedRows();
        rebuild();
        endResetModel();
    });
    connect(&m_viewModel, &MultiPingViewModel::deviceChanged, this,
            &MultiPingDeviceTableModel::onDeviceChanged);
    connect(&m_viewModel, &MultiPingViewModel::settingsChanged, this,
            &MultiPingDeviceTableModel::onSettingsChanged);
    connect(&m_viewModel, &MultiPingViewModel::selectionChanged, this,
            &MultiPingDeviceTableModel::onSelectionChanged);
}

// The display order holds indexes into the device list: an order of 2, 0, 1 puts devices[2] in row
// 0. Name and host are copied so that onDeviceChanged can tell an edit from a mere ping result.
// Alerts stay empty, and the caller fills them through rebuild() or carries them over in resort().
std::vector<MultiPingDeviceTableModel::RowState> MultiPingDeviceTableModel::orderedRows() const {
    const auto& devices = m_viewModel.devices();
    const auto& order = m_viewModel.displayOrder();
    std::vector<RowState> rows;
    rows.reserve(order.size());
    for (const auto position : order) {
        const auto& device = devices[position];
        RowState row;
        row.id = device.id;
        row.position = position;
        row.name = device.name;
        row.host = device.host;
        rows.push_back(std::move(row));
    }
    return rows;
}

void MultiPingDeviceTableModel::rebuild() {
    m_rowOf.clear();
    m_blinkCount = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_rowOf[m_rows[i].id.bytes()] = static_cast<int>(i);
        // Cleared before the refresh because the count has restarted at 0; an old blinking alert
        // would otherwise be subtracted from it and take it to -1.
        m_rows[i].alert.reset();
        refreshAlert(m_rows[i]);
    }
    announceBlinking();
}

// Takes the old alert out of the count before adding the new one, so the count holds however often
// a row is refreshed. Callers follow up with announceBlinking(), once per batch.
void MultiPingDeviceTableModel::refreshAlert(RowState& row) {
    if (row.alert && row.alert->blink) --m_blinkCount;
    const auto& device = m_viewModel.devices()[row.position];
    row.alert = MultiPingLatencyAlerts::match(device, m_settings);
    if (row.alert && row.alert->blink) ++m_blinkCount;
}

// Signals just the change between none and some: going from 0 to 1 blinking rows is announced,
// from 1 to 2 is not.
void MultiPingDeviceTableModel::announceBlinking() {
    const bool any = m_blinkCount > 0;
    if (any == m_announcedBlinking) return;
    m_announcedBlinking = any;
    emit blinkingChanged(any);
}

// Ping results can't change a device's name or host, so those two orders need no live re-sort.
bool MultiPingDeviceTableModel::sortFollowsResults() const {
    return m_settings.sortMode != MultiPingSortMode::name &&
           m_settings.sortMode != MultiPingSortMode::host;
}

void MultiPingDeviceTableModel::onDeviceChanged(const Uuid& id) {
    const auto found = m_rowOf.find(id.bytes());
    if (found == m_rowOf.end()) return;
    const int rowIndex = found->second;
    auto& row = m_rows[rowIndex];
    const auto& device = m_viewModel.devices()[row.position];
    refreshAlert(row);
    announceBlinking();
    // Compared with the row's copies before they are overwritten below; a name or host edit
    // re-sorts soon, a mere result waits for the timer.
    const bool keysChanged = row.name != device.name || row.host != device.host;
    row.name = device.name;
    row.host = device.host;
    // Scheduled before the row's repaint is, so that the batch's re-sort
    // comes first and its moved rows go out in the same paint.
    if (keysChanged)
        scheduleResort();
    else if (sortFollowsResults())
        scheduleLiveResort();
    emit dataChanged(index(rowIndex, 0), index(rowIndex, columnCount() - 1));
}

void MultiPingDeviceTableModel::onSettingsChanged() {
    const auto previous = m_settings;
    m_settings = m_viewModel.settings();
    if (tableModelColumnsDiffer(previous, m_settings)) {
        beginResetModel();
        // columnCount() reads m_columns, so a swap that changes the number of columns must stay
        // between the begin and end of the reset. The other branch keeps the same columns and
        // merely takes over new widths.
        m_columns = MultiPingTableMetrics::columns(m_settings);
        rebuild();
        endResetModel();
    } else {
        m_columns = MultiPingTableMetrics::columns(m_settings);
    }
    // The user asked for this order, so it applies at once instead of through a timer.
    if (previous.sortMode != m_settings.sortMode ||
        previous.sortAscending != m_settings.sortAscending)
        resort();
    if (previous.latencyAlert1 != m_settings.latencyAlert1 ||
        previous.latencyAlert2 != m_settings.latencyAlert2) {
        for (auto& row : m_rows)
            refreshAlert(row);
        announceBlinking();
        // With no rows the last index would be row -1, hence the check.
        if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

void MultiPingDeviceTableModel::onSelectionChanged() {
    const auto previous = m_selected;
    m_selected = m_viewModel.selectedDeviceID();
    // Both the row that lost the selection and the one that gained it need a repaint. Either id
    // may be unset or have no row, which rowOf reports as -1.
    for (const auto& id : {previous, m_selected}) {
        if (!id) continue;
        const int row = rowOf(*id);
        if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

// Several edits in one pass of the event loop share a single queued resort(), since the flag stays
// set until that runs.
void MultiPingDeviceTableModel::scheduleResort() {
    if (m_resortPending) return;
    m_resortPending = true;
    QMetaObject::invokeMethod(this, [this] { resort(); }, Qt::QueuedConnection);
}

// A running timer is left alone, not restarted; a steady stream of results would otherwise push
// the sort back for ever.
void MultiPingDeviceTableModel::scheduleLiveResort() {
    if (m_resortPending || m_liveResort.isActive()) return;
    m_liveResort.start();
}

// Clears both schedules, as this run serves them too; a queued call that still arrives finds
// nothing moved and returns. Past the size check the new rows must hold the same ids as the old,
// because m_rowOf.at throws on an id it doesn't know.
void MultiPingDeviceTableModel::resort() {
    m_resortPending = false;
    m_liveResort.stop();
    auto next = orderedRows();
    if (next.size() != m_rows.size()) {
        // Membership changes reset the model as they come; should one
        // still be unseen here, the rows start over rather than drift.
        beginResetModel();
        m_rows = std::move(next);
        rebuild();
        endResetModel();
        return;
    }
    // Collects the rows whose device differs. When A B C D becomes A C B D, that is rows 1 and 2,
    // while A and D keep their alerts in place.
    QList<int> moved;
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (next[i].id == m_rows[i].id)
            next[i].alert = m_rows[i].alert;
        else
            moved.append(static_cast<int>(i));
    }
    if (moved.isEmpty()) return;
    // Must go out while the old rows are still in place, since views save their state by the old
    // indexes here.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Carry each moved row's alert over; the devices themselves did not
    // change.
    for (const int i : moved)
        next[i].alert = m_rows[m_rowOf.at(next[i].id.bytes())].alert;
    // From here until the swap m_rowOf holds new rows while m_rows still holds old ones. The loop
    // below relies on that to translate an index: in the example, old row 1 is B, and B now maps
    // to row 2.
    for (const int i : moved)
        m_rowOf[next[i].id.bytes()] = i;
    // Only indexes on rows that moved change: a live sort usually moves a
    // few rows among hundreds.
    QModelIndexList from;
    QModelIndexList to;
    for (const auto& index : persistentIndexList()) {
        const int row = index.row();
        if (next[row].id == m_rows[row].id) continue;
        from.append(index);
        to.append(this->index(m_rowOf.at(m_rows[row].id.bytes()), index.column()));
    }
    // The blink count needs no update, as the same alerts have only changed rows.
    m_rows = std::move(next);
    changePersistentIndexList(from, to);
    // The numbers are rows in the new order, and the rows are already swapped, so a listener can
    // query them straight away.
    emit rowsReordered(moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int MultiPingDeviceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MultiPingDeviceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// The pointer leads into the view model's own device list, so it must not be kept past a change to
// that list. A row out of range gives null.
const MultiPingDevice* MultiPingDeviceTableModel::deviceAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return &m_viewModel.devices()[m_rows[row].position];
}

int MultiPingDeviceTableModel::rowOf(const Uuid& id) const {
    const auto found = m_rowOf.find(id.bytes());
    return found == m_rowOf.end() ? -1 : found->second;
}

std::optional<QColor> MultiPingDeviceTableModel::alertColorAt(int row) const {
    if (row < 0 || row >= rowCount() || !m_rows[row].alert) return std::nullopt;
    return MultiPingTheme::alertColor(*m_rows[row].alert);
}

bool MultiPingDeviceTableModel::blinksAt(int row) const {
    return row >= 0 && row < rowCount() && m_rows[row].alert && m_rows[row].alert->blink;
}

std::vector<int> MultiPingDeviceTableModel::blinkingRows() const {
    std::vector<int> out;
    // The count spares a scan of all rows while nothing blinks.
    if (m_blinkCount == 0) return out;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].alert && m_rows[i].alert->blink) out.push_back(static_cast<int>(i));
    }
    return out;
}

QString MultiPingDeviceTableModel::cellText(const MultiPingDevice& device,
                                            MultiPingColumn column) const {
    switch (column) {
    case MultiPingColumn::name: return tableModelText(device.name);
    case MultiPingColumn::host: return tableModelText(device.host);
    case MultiPingColumn::mac:
        return device.macAddress ? tableModelText(*device.macAddress) : QStringLiteral("--");
    case MultiPingColumn::status: return MultiPingTheme::of(m_settings).statusLabel(device).text;
    case MultiPingColumn::latency:
        return device.latencyMs ? tableModelText(latencyText(*device.latencyMs))
                                : QStringLiteral("--");
    // Rounds to a whole percent, so a loss of 0.4 reads "0%" and 99.6 reads "100%"; a loss not yet
    // known reads "--".
    case MultiPingColumn::packetLoss:
        return device.packetLossPercent
                   ? tableModelText(fmt::format("{:.0f}%", *device.packetLossPercent))
                   : QStringLiteral("--");
    case MultiPingColumn::lastSeen:
        return tableModelText(MultiPingViewModel::formatLastSeen(device.lastSeenDate));
    }
    return {};
}

// The last error replaces the name and host when there is one.
QString MultiPingDeviceTableModel::rowToolTip(const MultiPingDevice& device) {
    const auto text = device.lastErrorMessage ? *device.lastErrorMessage
                                              : device.name + " " + device.host;
    // Tool tips render anything that looks like markup; this keeps the
    // text as typed.
    return Qt::convertFromPlainText(tableModelText(text), Qt::WhiteSpacePre);
}

QVariant MultiPingDeviceTableModel::data(const QModelIndex& index, int role) const {
    // This check also bounds the row and column, which is why the device pointer and the column
    // lookup below are used without further tests.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto* device = deviceAt(index.row());
    const auto column = m_columns[index.column()].column;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return cellText(*device, column);
    case Qt::EditRole:
        if (column == MultiPingColumn::name) return tableModelText(device->name);
        if (column == MultiPingColumn::host) return tableModelText(device->host);
        return cellText(*device, column);
    case Qt::ToolTipRole:
        if (column == MultiPingColumn::name || column == MultiPingColumn::host)
            return QStringLiteral("Double-click to edit");
        return rowToolTip(*device);
    case BlinkRole: return blinksAt(index.row());
    default: return {};
    }
}

QVariant MultiPingDeviceTableModel::headerData(int section, Qt::Orientation orientation,
                                               int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return {};
    const auto title = m_columns[section].title;
    // The length is passed along, so the title needs no terminating null.
    return QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size()));
}

Qt::ItemFlags MultiPingDeviceTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    auto flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const auto column = m_columns[index.column()].column;
    if (column == MultiPingColumn::name || column == MultiPingColumn::host)
        flags |= Qt::ItemIsEditable;
    return flags;
}

} // namespace reelkit
