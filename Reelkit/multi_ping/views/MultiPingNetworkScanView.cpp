/*
 * Runs the dialog that sweeps an address range, lists the hosts found with tick boxes and hands
 * the ticked ones to the caller as new devices. The state lives in a scan view model the dialog
 * owns: clicks and edits go into it, its signals come back, and refresh() brings the controls in
 * line with it. The list model and the row delegate hold no rows themselves; they read hosts and
 * ticks from that view model by row number, so it is created before them, and a change of hosts
 * resets the list model. Colours and fonts come from a theme function called at paint time, while
 * restyle() serves widgets that have to be told. Interfaces are looked up when the dialog is first
 * shown, not when it is built.
 */
#include "multi_ping/views/MultiPingNetworkScanView.h"

#include "multi_ping/model/MultiPingDevice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <set>

#include <fmt/format.h>

#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSTokens.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingWidgets.h"
#include "platform/QtText.h"
#include "platform/UnicodeText.h"
#include "design/DSStyle.h"

namespace reelkit {

namespace {

using ScanColor = MultiPingTheme::ColorRole;
using ScanFont = MultiPingTheme::FontRole;

// Shared by the delegate's size hint and the header band, so titles and rows have the same height.
constexpr int scanRowHeight = 32;
constexpr int scanRowPadding = 14;
constexpr int scanCheckWidth = 36;
constexpr int scanIPWidth = 140;
constexpr int scanMACWidth = 170;
constexpr int scanLatencyWidth = 90;
// "this computer" in the monospaced look needs more than 90.
constexpr int scanViaWidth = 112;

/// Column rectangles of a row or of the header band, left to right.
std::array<QRect, 6> scanColumns(const QRect& row) {
    // The header and the row delegate both take their columns from here, so a changed width moves
    // titles and cells together. The hostname column, at index 2, is passed as 0 because it has no
    // width constant.
    return multiPingRowColumns<6>(
        row, scanRowPadding, {scanCheckWidth, scanIPWidth, 0, scanMACWidth, scanLatencyWidth, scanViaWidth}, 2);
}

QFont scanFont(const MultiPingTheme& theme, ScanFont role) {
    return theme.font(role);
}

} // namespace

/// The scan's hosts as list rows; the delegate paints every cell.
class MultiPingScanResultsModel final : public QAbstractListModel {
public:
    // Keeps a reference, not a copy: a row number is an index into the view model's current host
    // list.
    explicit MultiPingScanResultsModel(MultiPingNetworkScanViewModel& scan, QObject* parent)
        : QAbstractListModel(parent), m_scan(scan) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A list is flat, so a valid parent has no children; without this check each row would
        // claim the whole host list beneath it.
        return parent.isValid() ? 0 : static_cast<int>(m_scan.hosts().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // A view can still hold an index from before the host list shrank, so the row is checked
        // against the current size before it is used.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const auto& host = m_scan.hosts()[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return qs(host.address.string()) +
                   (host.hostname ? QStringLiteral(" ") + qs(*host.hostname) : QString());
        // Ticks are looked up by address, not by row, so a tick stays with its host when rows are
        // inserted or reordered.
        if (role == Qt::CheckStateRole)
            return m_scan.checkedAddresses().count(host.address.string()) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    void reset() {
        // Nothing happens between the two calls because the rows are read live; the pair just
        // makes attached views drop their old indexes and ask for the row count again.
        beginResetModel();
        endResetModel();
    }
    void ticksChanged() {
        // With no rows the last index would be index(-1), which is invalid, so nothing is sent.
        // The row count must be unchanged here; a change of hosts needs reset() instead.
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    }

private:
    MultiPingNetworkScanViewModel& m_scan;
};

namespace {

/// Cell texts of one host, as the table shows them.
struct ScanRowTexts {
    QString ip, hostname, mac, latency, via;
};

// Each missing value becomes a dash, so no cell is blank. For the last column the local machine is
// tested first: it reads "this computer" even when its discovery is arpOnly, and any other
// discovery value falls through to "PING".
ScanRowTexts scanRowTexts(const MultiPingScanHost& host) {
    const QString dash = QStringLiteral("\u2014");
    ScanRowTexts texts;
    texts.ip = qs(host.address.string());
    texts.hostname = host.hostname ? qs(*host.hostname) : dash;
    texts.mac = host.macAddress ? qs(*host.macAddress) : dash;
    texts.latency = host.latencyMs ? qs(latencyText(*host.latencyMs)) : dash;
    texts.via = host.isLocalMachine ? QStringLiteral("this computer")
                : host.discovery == MultiPingScanDiscovery::arpOnly ? QStringLiteral("ARP")
                                                                     : QStringLiteral("PING");
    return texts;
}

class ScanRowDelegate final : public QStyledItemDelegate {
public:
    ScanRowDelegate(MultiPingNetworkScanViewModel& scan, std::function<MultiPingTheme()> theme,
                    QObject* parent)
        : QStyledItemDelegate(parent), m_scan(scan), m_theme(std::move(theme)) {}

    // The same size for each row, which the list relies on through setUniformItemSizes(true). If
    // heights ever depend on the host, that setting has to go.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, scanRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Painting can be asked for with an index older than the current host list, so the row is
        // checked before hosts() is indexed.
        if (index.row() >= static_cast<int>(m_scan.hosts().size())) return;
        const auto& host = m_scan.hosts()[index.row()];
        const auto theme = m_theme();
        const bool ticked = m_scan.checkedAddresses().count(host.address.string()) > 0;
        const QRect rect = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (ticked)
            painter->fillRect(rect, DS::Color::withOpacity(theme.color(ScanColor::selectedRow), 0.45));
        // Drawn after the tick tint, so the dividing line stays visible on ticked rows. It takes
        // the row's last pixel line, since QRect::bottom() is still inside the rectangle.
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1),
                          DS::Color::withOpacity(theme.color(ScanColor::outline), 0.7));
        const auto columns = scanColumns(rect);
        // The tick box, drawn as the module's check toggle draws it.
        const QRectF box(columns[0].left() + 0.5, rect.center().y() - 7.5, 15, 15);
        // The box's edges fall on half pixels so that a 1-wide antialiased outline fills whole
        // pixels. For a row from y 0 to 31, center().y() is 15 in integer arithmetic, so the box
        // runs from 7.5 to 22.5.
        QPainterPath path;
        path.addRoundedRect(box, 3, 3);
        if (ticked) {
            painter->fillPath(path, theme.color(ScanColor::checkFill));
            const auto tick = DS::iconPixmap(QStringLiteral("checkmark"), 10,
                                             theme.color(ScanColor::checkMark));
            // The icon is 10 wide, so moving back 5 from the centre of the box centres it.
            painter->drawPixmap(QPointF(box.center().x() - 5, box.center().y() - 5), tick);
        } else {
            painter->fillPath(path, theme.color(ScanColor::fieldBackground));
            painter->setPen(QPen(theme.color(ScanColor::outline), 1));
            painter->drawPath(path);
        }
        // Hosts known through ARP alone are muted across the row. Dashes are muted for any host,
        // by the per-cell choices below.
        const auto rowColor = host.discovery == MultiPingScanDiscovery::arpOnly
                                  ? theme.color(ScanColor::mutedText)
                                  : theme.color(ScanColor::valueText);
        const auto dim = theme.color(ScanColor::mutedText);
        const auto texts = scanRowTexts(host);
        const auto font = scanFont(theme, ScanFont::field);
        painter->setFont(font);
        const QFontMetrics metrics(font);
        // Leaves 8 pixels free on the right so that neighbouring texts don't touch: a column 140
        // wide gives its text 132. The metrics must come from the font set on the painter, or the
        // elided text would not fit. Eliding in the middle keeps both ends of a long host name
        // readable.
        const auto cell = [&](const QRect& column, const QString& text, const QColor& color) {
            const QRect area = column.adjusted(0, 0, -8, 0);
            painter->setPen(color);
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, Qt::ElideMiddle, area.width()));
        };
        cell(columns[1], texts.ip, rowColor);
        cell(columns[2], texts.hostname, host.hostname ? rowColor : dim);
        cell(columns[3], texts.mac, host.macAddress ? rowColor : dim);
        cell(columns[4], texts.latency, host.latencyMs ? rowColor : dim);
        // The local machine's warning colour wins over the muted ARP colour, in this cell alone.
        cell(columns[5], texts.via, host.isLocalMachine ? theme.color(ScanColor::warning) : rowColor);
        painter->restore();
    }

private:
    MultiPingNetworkScanViewModel& m_scan;
    std::function<MultiPingTheme()> m_theme;
};

/// The result rows, with the empty-table text.
class ScanResultsList final : public QListView {
public:
    ScanResultsList(std::function<MultiPingTheme()> theme, std::function<QString()> empty,
                    QWidget* parent)
        : QListView(parent), m_theme(std::move(theme)), m_empty(std::move(empty)) {}

protected:
    // The base class paints first and the text is added when there are no rows, or no model at
    // all. The painter opens on the viewport, because that is the widget a scroll area paints its
    // contents on.
    void paintEvent(QPaintEvent* event) override {
        QListView::paintEvent(event);
        if (model() && model()->rowCount() > 0) return;
        const auto theme = m_theme();
        QPainter painter(viewport());
        painter.setFont(scanFont(theme, ScanFont::settings));
        painter.setPen(theme.color(ScanColor::mutedText));
        // The text is asked for at each paint, so it follows the scan's phase. The height is at
        // least 160: in a viewport 100 high the text is centred at 80, not at 50.
        painter.drawText(QRect(0, 0, viewport()->width(), std::max(160, viewport()->height())),
                         Qt::AlignCenter, m_empty());
    }

private:
    std::function<MultiPingTheme()> m_theme;
    std::function<QString()> m_empty;
};

/// The column titles over the results.
class ScanColumnHeader final : public QWidget {
public:
    ScanColumnHeader(std::function<MultiPingTheme()> theme, QWidget* parent)
        : QWidget(parent), m_theme(std::move(theme)) {
        setFixedHeight(scanRowHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto theme = m_theme();
        QPainter painter(this);
        painter.fillRect(rect(), theme.color(ScanColor::headerBackground));
        painter.setFont(scanFont(theme, ScanFont::columnTitle));
        painter.setPen(theme.color(ScanColor::labelText));
        const auto columns = scanColumns(rect());
        // One title per column, in the order scanColumns() uses; the loop indexes this array by
        // column, so a new column needs a title here too. The tick column's title is blank.
        const QString titles[] = {QString(), QStringLiteral("IP"), QStringLiteral("HOSTNAME"),
                                  QStringLiteral("MAC"), QStringLiteral("LATENCY"),
                                  QStringLiteral("VIA")};
        for (std::size_t i = 0; i < columns.size(); ++i)
            painter.drawText(columns[i], Qt::AlignLeft | Qt::AlignVCenter, titles[i]);
    }

private:
    std::function<MultiPingTheme()> m_theme;
};

/// A 1-point rule in the outline colour.
class ScanRule final : public QWidget {
public:
    ScanRule(std::function<MultiPingTheme()> theme, QWidget* parent)
        : QWidget(parent), m_theme(std::move(theme)) {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), m_theme().color(ScanColor::outline));
    }

private:
    std::function<MultiPingTheme()> m_theme;
};

/// A band of the sheet on the section background.
class ScanBand final : public QWidget {
public:
    ScanBand(std::function<MultiPingTheme()> theme, QWidget* parent)
        : QWidget(parent), m_theme(std::move(theme)) {}

protected:
    // The theme is fetched on each paint, so after a change of look a repaint is enough and
    // nothing has to be pushed into the band.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), m_theme().color(ScanColor::sectionBackground));
    }

private:
    std::function<MultiPingTheme()> m_theme;
};

} // namespace

std::vector<MultiPingDevice> MultiPingScanImportBuilder::devices(
    const std::vector<MultiPingScanHost>& hosts) {
    std::set<std::string> used;
    std::vector<MultiPingDevice> out;
    for (const auto& host : hosts) {
        const auto address = host.address.string();
        auto name = host.hostname.value_or(address);
        if (used.count(UnicodeText::lowerCased(name))) name = address;
        used.insert(UnicodeText::lowerCased(name));
        // Each device gets a random id, so importing the same host twice gives two devices with
        // different ids.
        auto device = MultiPingDevice::fresh(Uuid::random(), name, address);
        device.macAddress = host.macAddress;
        out.push_back(std::move(device));
    }
    return out;
}

// Builds the scan view model first, because the list model, the delegate and the connections below
// all refer to it. The import function may be empty; importSelected() then does nothing.
MultiPingNetworkScanView::MultiPingNetworkScanView(MultiPingViewModel& viewModel, Import import,
                                                   ScanDependencies dependencies, QWidget* parent)
    : QDialog(parent), m_viewModel(viewModel), m_importDevices(std::move(import)) {
    const auto& settings = viewModel.settings();
    // The remembered interface and the ping limit are handed over once, here. A later settings
    // change runs restyle(), which does not pass them on to an open sheet.
    m_scan = std::make_unique<MultiPingNetworkScanViewModel>(
        settings.scanPreferredInterface, settings.maxConcurrentPings,
        std::move(dependencies.discoverInterfaces), std::move(dependencies.scanner),
        std::move(dependencies.launcher));
    setWindowTitle(QStringLiteral("Scan Network"));
    // Blocks input to the parent window while the sheet is open, but not to unrelated windows of
    // the application.
    setWindowModality(Qt::WindowModal);
    DS::keepLeastWithinScreen(this, QSize(980, 560), true);
    resize(980, 560);

    // Captures the view and not a theme value, so a widget holding a copy of this function gets
    // the theme of the current settings at each call.
    const MultiPingThemeSource themeSource = [this] { return theme(); };
    const auto button = [&](const QString& title, const QString& icon,
                            MultiPingTerminalButton::Role role, QWidget* parent) {
        return new MultiPingTerminalButton(themeSource, title, icon, role, parent,
                                           MultiPingTerminalButton::sheetMetrics);
    };
    using Role = MultiPingTerminalButton::Role;

    // Header.
    auto* header = new ScanBand(themeSource, this);
    m_title = new MultiPingLabel(themeSource, ScanFont::pageTitle, ScanColor::valueText, header);
    m_title->setText(QStringLiteral("Scan Network"));
    m_close = button(QStringLiteral("Close"), QStringLiteral("xmark"), Role::normal, header);
    m_close->setToolTip(QStringLiteral("Close"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    headerRow->addWidget(m_close);

    // Range bar.
    auto* range = new ScanBand(themeSource, this);
    m_interfaceMenu = new QComboBox(range);
    m_interfaceMenu->setFixedWidth(260);
    // Takes turns with the interface menu, depending on whether any interface was found. Both are
    // 260 wide, so the fields beside them don't shift when one replaces the other.
    m_noInterface = new MultiPingLabel(themeSource, ScanFont::field, ScanColor::mutedText, range);
    m_noInterface->setText(QStringLiteral("No active IPv4 interface"));
    m_noInterface->setFixedSize(260, 30);
    m_noInterface->setContentsMargins(9, 0, 9, 0);
    m_fromLabel = new MultiPingLabel(themeSource, ScanFont::settings, ScanColor::labelText, range);
    m_fromLabel->setText(QStringLiteral("From"));
    m_from = new MultiPingTextField(themeSource, QStringLiteral("10.0.0.1"), range);
    m_from->setFixedWidth(140);
    m_toLabel = new MultiPingLabel(themeSource, ScanFont::settings, ScanColor::labelText, range);
    m_toLabel->setText(QStringLiteral("To"));
    m_to = new MultiPingTextField(themeSource, QStringLiteral("10.0.0.254"), range);
    m_to->setFixedWidth(140);
    m_reset = button(QStringLiteral("Reset"), QStringLiteral("arrow.counterclockwise"), Role::normal, range);
    m_reset->setToolTip(QStringLiteral("Restore the range detected for the selected interface"));
    m_scanButton = button(QStringLiteral("Scan"), QStringLiteral("antenna.radiowaves.left.and.right"),
                          Role::normal, range);
    m_scanButton->setToolTip(QStringLiteral("Ping every address in the range"));
    m_cancel = button(QStringLiteral("Cancel"), QStringLiteral("stop.fill"), Role::destructive, range);
    m_cancel->setToolTip(QStringLiteral("Stop the scan and keep what was found so far"));
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    for (QWidget* w : std::initializer_list<QWidget*>{m_interfaceMenu, m_noInterface, m_fromLabel,
                                                      m_from, m_toLabel, m_to, m_reset})
        controls->addWidget(w);
    controls->addStretch(1);
    controls->addWidget(m_scanButton);
    controls->addWidget(m_cancel);
    m_message = new MultiPingLabel(themeSource, ScanFont::caption, ScanColor::mutedText, range);
    m_status = new MultiPingLabel(themeSource, ScanFont::settings, ScanColor::labelText, range);
    m_progress = new QProgressBar(range);
    // The bar counts in thousandths of the scan; refresh() multiplies the fraction by the same
    // 1000.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(220, 6);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(12);
    statusRow->addWidget(m_status);
    statusRow->addWidget(m_progress);
    statusRow->addStretch(1);
    m_warnings = new QWidget(range);
    m_warningLines = new QVBoxLayout(m_warnings);
    m_warningLines->setContentsMargins(0, 0, 0, 0);
    m_warningLines->setSpacing(4);
    auto* rangeColumn = new QVBoxLayout(range);
    rangeColumn->setContentsMargins(14, 14, 14, 14);
    rangeColumn->setSpacing(8);
    rangeColumn->addLayout(controls);
    rangeColumn->addWidget(m_message);
    rangeColumn->addLayout(statusRow);
    rangeColumn->addWidget(m_warnings);

    // Results.
    m_columnHeader = new ScanColumnHeader(themeSource, this);
    m_model = new MultiPingScanResultsModel(*m_scan, this);
    m_results = new ScanResultsList(themeSource, [this] { return emptyText(); }, this);
    m_results->setModel(m_model);
    m_results->setItemDelegate(new ScanRowDelegate(*m_scan, themeSource, m_results));
    m_results->setUniformItemSizes(true);
    // Qt's own selection is off because the ticks in the view model are the selection. Clicks are
    // still reported, and the handler below turns them into ticks.
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    m_results->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport width constant, so the columns don't jump when
    // the rows begin to overflow.
    m_results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves the viewport unfilled so that the background drawn behind it by this view's
    // paintEvent() shows through.
    m_results->viewport()->setAutoFillBackground(false);

    // Footer.
    auto* footer = new ScanBand(themeSource, this);
    m_selectAll = button(QStringLiteral("Select All"), QStringLiteral("checkmark.square"), Role::normal, footer);
    m_none = button(QStringLiteral("None"), QStringLiteral("square"), Role::normal, footer);
    m_import = button(QStringLiteral("Import Selected (0)"), QStringLiteral("square.and.arrow.down"),
                      Role::normal, footer);
    m_import->setToolTip(QStringLiteral("Add the ticked hosts to the device list"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 14, 14, 14);
    footerRow->setSpacing(10);
    footerRow->addWidget(m_selectAll);
    footerRow->addWidget(m_none);
    footerRow->addStretch(1);
    footerRow->addWidget(m_import);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new ScanRule(themeSource, this));
    column->addWidget(range);
    column->addWidget(new ScanRule(themeSource, this));
    column->addWidget(m_columnHeader);
    column->addWidget(m_results, 1);
    column->addWidget(new ScanRule(themeSource, this));
    column->addWidget(footer);

    // Actions.
    connect(m_close, &QAbstractButton::clicked, this, &MultiPingNetworkScanView::closeSheet);
    connect(m_reset, &QAbstractButton::clicked, this,
            [this] { m_scan->resetRangeToSelectedInterface(); });
    connect(m_scanButton, &QAbstractButton::clicked, this, [this] { m_scan->startScan(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_scan->cancelScan(); });
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] { m_scan->selectAll(); });
    connect(m_none, &QAbstractButton::clicked, this, [this] { m_scan->setCheckedAddresses({}); });
    connect(m_import, &QAbstractButton::clicked, this, &MultiPingNetworkScanView::importSelected);
    // textEdited fires for the user's typing but not for setText(), so a range written into the
    // field by refresh() is not sent back to the view model as an edit.
    connect(m_from, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_scan->setRangeFrom(text.toStdString()); });
    connect(m_to, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_scan->setRangeTo(text.toStdString()); });
    for (auto* field : {m_from, m_to})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // Return doesn't go through the Scan button, so its disabled state would not stop a
            // scan; the condition is checked again here.
            if (m_scan->canScan()) m_scan->startScan();
        });
    // activated fires when the user chooses an entry, not when refresh() sets the current index.
    // The entry shows the label and carries the interface name as its data, and the name is what
    // the view model takes.
    connect(m_interfaceMenu, &QComboBox::activated, this, [this](int index) {
        m_scan->setSelectedInterfaceName(m_interfaceMenu->itemData(index).toString().toStdString());
    });
    // A click anywhere in the row flips its tick, not just one on the box.
    connect(m_results, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() >= static_cast<int>(m_scan->hosts().size())) return;
        const auto address = m_scan->hosts()[index.row()].address.string();
        m_scan->setChecked(address, m_scan->checkedAddresses().count(address) == 0);
    });

    // State.
    connect(m_scan.get(), &MultiPingNetworkScanViewModel::selectionChanged, this, [this] {
        // The choice goes to the module's view model, from whose settings the constructor takes
        // the preferred interface. When nothing is selected, the remembered name is left as it is.
        if (const auto& name = m_scan->selectedInterfaceName()) m_viewModel.rememberScanInterface(*name);
        refresh();
    });
    connect(m_scan.get(), &MultiPingNetworkScanViewModel::hostsChanged, this, [this] {
        // Reset first, so that the list already has the new row count when refresh() asks for a
        // repaint.
        m_model->reset();
        refresh();
    });
    connect(m_scan.get(), &MultiPingNetworkScanViewModel::checkedAddressesChanged, this, [this] {
        // The rows themselves are unchanged, so announcing the check state is enough and the list
        // needs no reset.
        m_model->ticksChanged();
        refresh();
    });
    for (auto signal : {&MultiPingNetworkScanViewModel::interfacesChanged,
                        &MultiPingNetworkScanViewModel::rangeChanged,
                        &MultiPingNetworkScanViewModel::progressChanged})
        connect(m_scan.get(), signal, this, &MultiPingNetworkScanView::refresh);
    connect(&m_viewModel, &MultiPingViewModel::settingsChanged, this, &MultiPingNetworkScanView::restyle);
    // No signal has arrived yet, so the first look and the first contents have to be set by hand.
    restyle();
    refresh();
}

MultiPingNetworkScanView::~MultiPingNetworkScanView() {
    // However the sheet goes, its scan goes with it.
    m_scan->cancelScan();
}

MultiPingTheme MultiPingNetworkScanView::theme() const {
    return MultiPingTheme::of(m_viewModel.settings());
}

QLabel* MultiPingNetworkScanView::interfacePlaceholder() const {
    return m_noInterface;
}

QString MultiPingNetworkScanView::statusText() const {
    return m_status->text();
}

// ScanResultsList shows this when there are no rows, which is why a finished or cancelled scan can
// say that no hosts were found. Any phase other than the three named counts as scanning.
QString MultiPingNetworkScanView::emptyText() const {
    switch (m_scan->progress().phase) {
    case MultiPingScanPhase::idle: return QStringLiteral("SCAN TO DISCOVER HOSTS");
    case MultiPingScanPhase::finished:
    case MultiPingScanPhase::cancelled: return QStringLiteral("NO HOSTS FOUND");
    default: return QStringLiteral("SCANNING\u2026");
    }
}

// Looking up interfaces waits for the first show, so building the sheet alone does not start
// discovery.
void MultiPingNetworkScanView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    refreshInterfaces();
}

void MultiPingNetworkScanView::refreshInterfaces() {
    // Show events can come more than once in a dialog's life; the flag limits the lookup to one
    // per sheet.
    if (m_refreshedInterfaces) return;
    m_refreshedInterfaces = true;
    m_scan->refreshInterfaces();
    // Called directly as well, so the controls are right even if the lookup announced no change.
    refresh();
}

void MultiPingNetworkScanView::reject() {
    // The window's close button and Esc, as every window of its own closes
    // by Esc: the same as Close.
    closeSheet();
}

void MultiPingNetworkScanView::closeSheet() {
    // Clearing the presented flag below may lead whoever listens to it to close this sheet again
    // while this call is still running; the guard turns that second call into nothing.
    if (m_closing) return;
    m_closing = true;
    m_scan->cancelScan();
    m_viewModel.setNetworkScanPresented(false);
    // Uses done() and not reject(), because reject() is overridden to come back here.
    QDialog::done(QDialog::Rejected);
    m_closing = false;
}

void MultiPingNetworkScanView::importSelected() {
    const auto hosts = m_scan->selectedHosts();
    // The Import button is disabled under the first two conditions, but this method is public and
    // can be called without the button, so it checks for itself.
    if (hosts.empty() || m_scan->isScanning() || !m_importDevices) return;
    // When the import function returns false the sheet stays open with its ticks untouched, so the
    // user can try again.
    if (!m_importDevices(MultiPingScanImportBuilder::devices(hosts))) return;
    m_viewModel.setNetworkScanPresented(false);
    QDialog::done(QDialog::Accepted);
}

// Safe to call at any time and as often as needed, since it copies state from the view model to
// the controls and changes nothing in the view model. A new piece of scan state that shows on
// screen belongs here.
void MultiPingNetworkScanView::refresh() {
    const auto& scan = *m_scan;
    const bool scanning = scan.isScanning();
    // Interfaces.
    const bool haveInterfaces = !scan.interfaces().empty();
    m_interfaceMenu->setVisible(haveInterfaces);
    m_noInterface->setVisible(!haveInterfaces);
    {
        // The menu is emptied and refilled on each call, which would otherwise report index
        // changes to anyone listening to the combo box.
        const QSignalBlocker blocker(m_interfaceMenu);
        m_interfaceMenu->clear();
        for (const auto& entry : scan.interfaces())
            m_interfaceMenu->addItem(qs(entry.label()), qs(entry.name));
        const auto& selected = scan.selectedInterfaceName();
        // findData() gives -1 when the selected name is not in the list, which leaves the menu
        // without a current entry, the same as when nothing is selected.
        m_interfaceMenu->setCurrentIndex(
            selected ? m_interfaceMenu->findData(qs(*selected)) : -1);
    }
    m_interfaceMenu->setEnabled(!scanning);
    // Range.
    for (auto [field, text] : {std::pair{m_from, &scan.rangeFrom()}, std::pair{m_to, &scan.rangeTo()}}) {
        // setText() moves the cursor to the end, so the field is written just when its text
        // differs. While the user types in the middle of an address, the two already match and the
        // cursor stays put.
        if (field->text().toStdString() != *text) field->setText(qs(*text));
        field->setEnabled(!scanning);
        // One message covers the whole range, so both fields are marked even when a single end is
        // at fault.
        field->setInvalid(scan.rangeValidationMessage().has_value());
    }
    const auto& selected = scan.selectedInterfaceName();
    const bool known = selected && std::any_of(scan.interfaces().begin(), scan.interfaces().end(),
                                               [&](const auto& i) { return i.name == *selected; });
    // Reset needs an interface whose range was detected, so a selected name that is missing from
    // the current list leaves it disabled.
    m_reset->setEnabled(!scanning && known);
    m_scanButton->setVisible(!scanning);
    m_scanButton->setEnabled(scan.canScan());
    m_cancel->setVisible(scanning);
    // Message, status, warnings.
    if (scan.rangeValidationMessage()) {
        // An error takes precedence over a note; the note shows again once the range is valid.
        m_message->setText(qs(*scan.rangeValidationMessage()));
        m_message->setColorRole(ScanColor::danger);
    } else if (scan.rangeNote()) {
        m_message->setText(qs(*scan.rangeNote()));
        m_message->setColorRole(ScanColor::mutedText);
    } else {
        m_message->clear();
    }
    m_message->setVisible(!m_message->text().isEmpty());
    m_status->setText(qs(scan.statusText()));
    m_progress->setVisible(scanning);
    // The cast drops any remainder: a fraction of 0.25 gives 250 and 0.3339 gives 333.
    m_progress->setValue(static_cast<int>(scan.scanFraction() * 1000));
    while (auto* item = m_warningLines->takeAt(0)) {
        // A layout item does not own its widget, so both have to be deleted; removing the item
        // alone would leave the old warning on screen. takeAt(0) returns null once the layout is
        // empty, which ends the loop.
        delete item->widget();
        delete item;
    }
    const MultiPingThemeSource themeSource = [this] { return theme(); };
    for (const auto& warning : scan.warnings()) {
        auto* line = new MultiPingLabel(themeSource, ScanFont::caption, ScanColor::warning, m_warnings);
        line->setText(qs(warning));
        m_warningLines->addWidget(line);
    }
    m_warnings->setVisible(!scan.warnings().empty());
    // Footer.
    const auto ticked = scan.selectedHosts().size();
    m_selectAll->setEnabled(!scan.hosts().empty());
    m_none->setEnabled(!scan.checkedAddresses().empty());
    m_import->setText(QStringLiteral("Import Selected (%1)").arg(ticked));
    m_import->setEnabled(ticked > 0 && !scanning);
    // The count is part of the title, so going from (9) to (10) needs more width; this makes the
    // layout ask for the size again.
    m_import->updateGeometry();
    // The empty-table text depends on the scan's phase, which can change without any change in the
    // list model, so the repaint is requested here.
    m_results->viewport()->update();
}

// Runs on each settings change. Labels and text fields restyle themselves; the combo box, the
// progress bar and the placeholder's box get their look pushed in from here.
void MultiPingNetworkScanView::restyle() {
    const auto t = theme();
    for (auto* label : findChildren<MultiPingLabel*>())
        label->restyle();
    for (auto* field : {m_from, m_to})
        field->restyle();
    m_interfaceMenu->setFont(t.font(ScanFont::field));
    DS::setBarColors(m_progress, t.color(ScanColor::logBackground), t.color(ScanColor::checkFill), 0);
    DS::setBox(m_noInterface, t.color(ScanColor::logBackground), t.color(ScanColor::outline), 0);
    // Fonts change size with the look.
    for (auto* child : findChildren<QWidget*>()) {
        // The sizes have to be asked for again as well as the pixels redrawn: a larger font with a
        // repaint alone would be clipped in the old layout.
        child->updateGeometry();
        child->update();
    }
    update();
}

// Fills the page first and the results area over it; the bands, rules and header are child widgets
// and paint on top afterwards.
void MultiPingNetworkScanView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().color(ScanColor::pageBackground));
    // The results area sits on the log background.
    painter.fillRect(m_results->geometry(), theme().color(ScanColor::logBackground));
}

} // namespace reelkit
