/*
 * Shows the saved presets beside the devices of the selected one, and turns button clicks into
 * view model operations. The two list models and their delegates hold no data of their own; they
 * read the view model on demand, so the models must be reset after a change. A click or an
 * operation goes to the view model, whose signals come back to refresh(), restyle(),
 * presentImport() or presentedChanged(). Closing takes the same round trip: the dialog clears the
 * view model's presented flag, and the answering signal ends and deletes it.
 */
#include "multi_ping/views/MultiPingPresetManagerView.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <map>

#include "design/DSKeyboard.h"
#include "design/DSTokens.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingSpreadsheetImportView.h"
#include "multi_ping/views/MultiPingWidgets.h"
#include "design/DSStyle.h"

namespace reelkit {

namespace {

using ManagerColor = MultiPingTheme::ColorRole;
using ManagerFont = MultiPingTheme::FontRole;
using ManagerRole = MultiPingTerminalButton::Role;

// The width of the whole pane with its padding: the list widget itself gets 260 - 12 - 12 = 236.
constexpr int managerListWidth = 260;
/// Round the preset list's rows and its scroll bar, on the list's background.
constexpr QMargins managerListPadding(12, 12, 12, 12);
// Shared by the table header and the device rows; both must use it for the HOST column to line up.
constexpr int managerHostWidth = 220;
constexpr int managerRowHeight = 32;

QString managerText(const std::string& text) {
    return QString::fromStdString(text);
}

// Size and weight apply to the terminal theme alone. Otherwise the given font is returned
// unchanged, with its own size and weight.
QFont managerFont(const MultiPingTheme& theme, double terminalSize, QFont::Weight weight, const QFont& normal) {
    return theme.terminal ? DS::Font::monospaced(terminalSize, weight) : normal;
}

// The title is also the key by which button() finds the made button, so it must be unique among
// the dialog's buttons. needsSelection is what refresh() reads to disable an entry while no preset
// is selected.
struct ManagerButtonSpec {
    const char* title;
    const char* icon;
    const char* help;
    bool needsSelection;
    ManagerRole role;
};

// Entries appear in this order, with a stretch put in before "Import". The constructor connects
// the buttons by these titles, so a title changed here must be changed there as well; otherwise
// the lookup yields null.
constexpr ManagerButtonSpec managerToolbar[] = {
    {"New", "plus", "Create New Preset", false, ManagerRole::normal},
    {"Duplicate", "plus.square.on.square", "Duplicate Preset", true, ManagerRole::normal},
    {"Rename", "pencil", "Rename Preset", true, ManagerRole::normal},
    {"Delete", "trash", "Delete Preset", true, ManagerRole::destructive},
    {"Import", "square.and.arrow.down", "Import TXT or CSV", false, ManagerRole::normal},
    {"Export TXT", "doc.plaintext", "Export TXT", true, ManagerRole::normal},
    {"Export CSV", "tablecells", "Export CSV", true, ManagerRole::normal},
    {"Export JSON", "curlybraces", "Export JSON", true, ManagerRole::normal},
};

} // namespace

/// The presets, in the view model's (name) order.
class MultiPingPresetListModel final : public QAbstractListModel {
public:
    MultiPingPresetListModel(MultiPingViewModel& viewModel, QObject* parent)
        : QAbstractListModel(parent), m_viewModel(viewModel) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // A list has no child rows, so a valid parent must report zero.
        return parent.isValid() ? 0 : static_cast<int>(m_viewModel.presets().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Rows are counted afresh on each call, so an index kept from a longer list gives an empty
        // value instead of reading past the end.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const auto& preset = m_viewModel.presets()[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return managerText(preset.name);
        return {};
    }
    // The data has already changed in the view model by the time this runs, so there is nothing to
    // do between the two calls. They make the attached view drop its old indexes and ask for the
    // row count again.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    MultiPingViewModel& m_viewModel;
};

/// The selected preset's devices.
class MultiPingPresetDeviceModel final : public QAbstractListModel {
public:
    MultiPingPresetDeviceModel(MultiPingViewModel& viewModel, QObject* parent)
        : QAbstractListModel(parent), m_viewModel(viewModel) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        const auto* preset = m_viewModel.selectedPreset();
        // Zero rows without a selected preset is also what protects data(): its range check then
        // fails before the preset pointer is used.
        return parent.isValid() || !preset ? 0 : static_cast<int>(preset->devices.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const auto& device = m_viewModel.selectedPreset()->devices[static_cast<std::size_t>(index.row())];
        // Name and host are joined by a tab, so the one text carries both columns.
        // ManagerDeviceDelegate paints from the device itself and does not use this text.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return managerText(device.name) + QLatin1Char('\t') + managerText(device.host);
        return {};
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    MultiPingViewModel& m_viewModel;
};

namespace {

class ManagerPresetDelegate final : public QStyledItemDelegate {
public:
    ManagerPresetDelegate(MultiPingViewModel& viewModel, MultiPingThemeSource theme, QObject* parent)
        : QStyledItemDelegate(parent), m_viewModel(viewModel), m_theme(std::move(theme)) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const auto theme = m_theme();
        // Padding, name line, gap, count line, padding, then the 6 between rows. With font heights
        // of 16 and 14 that is 59, of which 53 belong to the row's own box. paint() must use the
        // same numbers.
        return {100, 10 + QFontMetrics(nameFont(theme)).height() + 3 +
                         QFontMetrics(countFont(theme)).height() + 10 + 6};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view model's list may already be shorter than the one the view last laid out, so the
        // row is checked again before it is used.
        if (index.row() >= static_cast<int>(m_viewModel.presets().size())) return;
        const auto& preset = m_viewModel.presets()[static_cast<std::size_t>(index.row())];
        const auto theme = m_theme();
        // Rows are 6 apart: the gap is the bottom of each row's rectangle.
        const QRectF row = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -6.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The highlight comes from the view model, because the view's own selection is switched
        // off in managerList(). With no preset selected the comparison is false for every row.
        if (m_viewModel.selectedPresetID() == preset.id) {
            QPainterPath path;
            path.addRoundedRect(row, 6, 6);
            painter->fillPath(path, theme.color(ManagerColor::selectedRow));
            painter->setPen(QPen(DS::Color::withOpacity(theme.color(ManagerColor::accent), 0.55), 1));
            painter->drawPath(path);
        }
        // The same 12 and 10 insets hold for both lines; the count line starts one name height and
        // a gap of 3 below the top.
        const QRectF text = row.adjusted(12, 10, -12, -10);
        const auto name = nameFont(theme);
        painter->setFont(name);
        painter->setPen(theme.color(ManagerColor::valueText));
        const QFontMetrics nameMetrics(name);
        painter->drawText(QRectF(text.left(), text.top(), text.width(), nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(managerText(preset.name), Qt::ElideRight, int(text.width())));
        painter->setFont(countFont(theme));
        painter->setPen(theme.color(ManagerColor::mutedText));
        painter->drawText(QRectF(text.left(), text.top() + nameMetrics.height() + 3, text.width(),
                                 QFontMetrics(countFont(theme)).height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          MultiPingPresetManagerView::deviceCount(preset.devices.size()));
        painter->restore();
    }

    // Shared by sizeHint() and paint(), so that the text is measured and drawn in the same font.
    static QFont nameFont(const MultiPingTheme& theme) {
        return managerFont(theme, 13, QFont::Medium, DS::Font::bodyMedium());
    }
    static QFont countFont(const MultiPingTheme& theme) {
        return managerFont(theme, 12, QFont::Normal, DS::Font::xsmall());
    }

private:
    MultiPingViewModel& m_viewModel;
    MultiPingThemeSource m_theme;
};

class ManagerDeviceDelegate final : public QStyledItemDelegate {
public:
    ManagerDeviceDelegate(MultiPingViewModel& viewModel, MultiPingThemeSource theme, QObject* parent)
        : QStyledItemDelegate(parent), m_viewModel(viewModel), m_theme(std::move(theme)) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, managerRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* preset = m_viewModel.selectedPreset();
        if (!preset || index.row() >= static_cast<int>(preset->devices.size())) return;
        const auto& device = preset->devices[static_cast<std::size_t>(index.row())];
        const auto theme = m_theme();
        const QRect row = option.rect;
        painter->save();
        // QRect::bottom() is top + height - 1, so this rule fills the last pixel line inside the
        // row and does not touch the next one.
        painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1),
                          DS::Color::withOpacity(theme.color(ManagerColor::outline), 0.7));
        const auto font = managerFont(theme, 13, QFont::Normal, DS::Font::body());
        painter->setFont(font);
        painter->setPen(theme.color(ManagerColor::valueText));
        const QFontMetrics metrics(font);
        // The 28 is a margin of 14 on both sides. A row 700 wide leaves 700 - 28 - 220 = 452 for
        // the name; a very narrow one gives 0 rather than a negative width.
        const int nameWidth = std::max(0, row.width() - 28 - managerHostWidth);
        const QRect name(row.left() + 14, row.top(), nameWidth, row.height());
        // QRect::right() is one less than left + width, so the + 1 starts the host at 14 +
        // nameWidth, exactly where the header draws HOST.
        const QRect host(name.right() + 1, row.top(), managerHostWidth, row.height());
        // Both texts stop 8 short of their column's end and are elided to that width, so a long
        // name keeps clear of the host.
        for (auto [rect, text] : {std::pair{name, managerText(device.name)}, std::pair{host, managerText(device.host)}})
            painter->drawText(rect.adjusted(0, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, Qt::ElideRight, rect.width() - 8));
        painter->restore();
    }

private:
    MultiPingViewModel& m_viewModel;
    MultiPingThemeSource m_theme;
};

/// The NAME / HOST header band of the device table.
class ManagerTableHeader final : public QWidget {
public:
    ManagerTableHeader(MultiPingThemeSource theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme)) {
        setFixedHeight(managerRowHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto theme = m_theme();
        QPainter painter(this);
        painter.fillRect(rect(), theme.color(ManagerColor::headerBackground));
        painter.setFont(managerFont(theme, 13, QFont::Bold, DS::Font::smallSemibold()));
        painter.setPen(theme.color(ManagerColor::labelText));
        // The same formula as in ManagerDeviceDelegate::paint(); change both or the headings shift
        // against the rows.
        const int nameWidth = std::max(0, width() - 28 - managerHostWidth);
        painter.drawText(QRect(14, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("NAME"));
        painter.drawText(QRect(14 + nameWidth, 0, managerHostWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("HOST"));
    }

private:
    MultiPingThemeSource m_theme;
};

/// A list whose copy command copies the last clicked row's text.
class ManagerList final : public QListView {
public:
    using QListView::QListView;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Keys the copy helper does not take go on to the list view, so moving with the arrow keys
        // still works.
        if (!multiPingCopyCurrentRow(*this, event)) QListView::keyPressEvent(event);
    }
};

/// A list on the log background without a frame of its own.
QListView* managerList(QWidget* parent) {
    auto* list = new ManagerList(parent);
    // Lets the view measure one row and use that size for the rest. This is right as long as the
    // delegates' size hints depend on the theme and not on the row.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the list fills its background, so what is painted behind them shows
    // through: the card for the devices, the dialog's paintEvent() for the presets.
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    return list;
}

} // namespace

MultiPingPresetManagerView::MultiPingPresetManagerView(MultiPingViewModel& viewModel, QWidget* parent)
    : QDialog(parent), m_viewModel(viewModel) {
    setWindowTitle(QStringLiteral("Manage Presets"));
    // Esc and Ctrl+W do what the window's close button does.
    DS::closeOnKeys(this);
    setWindowModality(Qt::WindowModal);
    DS::keepLeastWithinScreen(this, QSize(1000, 460), true);
    resize(1000, 460);
    // Goes through theme() at each call, so widgets holding it see the current settings. It
    // captures this dialog and must not be used after the dialog is gone.
    const MultiPingThemeSource themeSource = [this] { return theme(); };
    // Makes a button and records it in m_buttons, where the lookup finds it later. The lambda
    // hides the method of the same name, which is why the connections below write this->button().
    const auto button = [&](const ManagerButtonSpec& spec, QWidget* owner) {
        auto* made = new MultiPingTerminalButton(themeSource, QString::fromUtf8(spec.title),
                                                 QString::fromUtf8(spec.icon), spec.role, owner,
                                                 MultiPingTerminalButton::sheetMetrics);
        made->setToolTip(QString::fromUtf8(spec.help));
        m_buttons.push_back(made);
        return made;
    };

    // Title bar.
    auto* titleBar = new MultiPingFill(themeSource, ManagerColor::sectionBackground, this);
    m_title = new MultiPingLabel(themeSource, ManagerFont::pageTitle, ManagerColor::valueText, titleBar);
    m_title->setText(QStringLiteral("Manage Presets"));
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 16, 16, 16);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    // Close is not part of managerToolbar, so refresh() does not touch its enabled state.
    titleRow->addWidget(button({"Close", "xmark", "Close", false, ManagerRole::normal}, titleBar));

    // The list.
    m_presetModel = new MultiPingPresetListModel(viewModel, this);
    m_list = managerList(this);
    m_list->setFixedWidth(managerListWidth - managerListPadding.left() - managerListPadding.right());
    m_list->setModel(m_presetModel);
    m_list->setItemDelegate(new ManagerPresetDelegate(viewModel, themeSource, m_list));
    // A click sets the selection in the view model and changes nothing here directly; detail and
    // highlight follow in refresh(). The range check covers a click on a row that has since gone.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() < static_cast<int>(m_viewModel.presets().size()))
            m_viewModel.setSelectedPresetID(m_viewModel.presets()[static_cast<std::size_t>(index.row())].id);
    });

    // The detail.
    auto* detailArea = new QWidget(this);
    auto* detailColumn = new QVBoxLayout(detailArea);
    detailColumn->setContentsMargins(16, 16, 16, 16);
    m_detail = new QStackedWidget(detailArea);
    detailColumn->addWidget(m_detail);
    auto* emptyPanel = new MultiPingCard(themeSource, m_detail);
    emptyPanel->setBackgroundRole(ManagerColor::logBackground);
    m_noSelection = new MultiPingLabel(themeSource, ManagerFont::settings, ManagerColor::mutedText, emptyPanel);
    m_noSelection->setText(QStringLiteral("NO PRESET SELECTED"));
    m_noSelection->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(emptyPanel))->addWidget(m_noSelection);
    // This must be added first: page 0 means "nothing selected" to refresh() and detailTexts(),
    // and the page with the details is page 1.
    m_detail->addWidget(emptyPanel);

    auto* shown = new QWidget(m_detail);
    auto* shownColumn = new QVBoxLayout(shown);
    shownColumn->setContentsMargins(0, 0, 0, 0);
    shownColumn->setSpacing(12);
    m_name = new MultiPingLabel(themeSource, ManagerFont::pageTitle, ManagerColor::valueText, shown);
    m_updated = new MultiPingLabel(themeSource, ManagerFont::caption, ManagerColor::mutedText, shown);
    m_count = new MultiPingLabel(themeSource, ManagerFont::summary, ManagerColor::labelText, shown);
    // An explicit minimum replaces the one a layout takes from the text, so a long name cannot
    // force the dialog wider.
    m_name->setMinimumWidth(1);
    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(m_name);
    names->addWidget(m_updated);
    header->addLayout(names, 1);
    header->addWidget(m_count, 0, Qt::AlignTop);
    shownColumn->addLayout(header);
    auto* table = new MultiPingCard(themeSource, shown);
    table->setBackgroundRole(ManagerColor::logBackground);
    auto* tableColumn = new QVBoxLayout(table);
    tableColumn->setContentsMargins(1, 1, 1, 1);
    tableColumn->setSpacing(0);
    tableColumn->addWidget(new ManagerTableHeader(themeSource, table));
    m_table = new QStackedWidget(table);
    m_noDevices = new MultiPingLabel(themeSource, ManagerFont::settings, ManagerColor::mutedText, m_table);
    m_noDevices->setText(QStringLiteral("NO DEVICES"));
    m_noDevices->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noDevices->setContentsMargins(0, 50, 0, 0);
    m_noDevices->setMinimumHeight(120);
    m_deviceModel = new MultiPingPresetDeviceModel(viewModel, this);
    m_devices = managerList(m_table);
    m_devices->setModel(m_deviceModel);
    m_devices->setItemDelegate(new ManagerDeviceDelegate(viewModel, themeSource, m_devices));
    m_table->addWidget(m_noDevices);
    m_table->addWidget(m_devices);
    tableColumn->addWidget(m_table, 1);
    shownColumn->addWidget(table, 1);
    m_detail->addWidget(shown);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* listPane = new QVBoxLayout;
    listPane->setContentsMargins(managerListPadding);
    listPane->addWidget(m_list);
    body->addLayout(listPane);
    auto* divider = new MultiPingFill(themeSource, ManagerColor::outline, this);
    divider->setFixedWidth(1);
    body->addWidget(divider);
    body->addWidget(detailArea, 1);

    // Toolbar.
    auto* toolbar = new MultiPingFill(themeSource, ManagerColor::sectionBackground, this);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(14, 14, 14, 14);
    tools->setSpacing(10);
    for (const auto& spec : managerToolbar) {
        // Pushes Import and the three exports to the right end, while the four entries before them
        // stay at the left.
        if (QLatin1String(spec.title) == QLatin1String("Import")) tools->addStretch(1);
        tools->addWidget(button(spec, toolbar));
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar);
    column->addWidget(MultiPingFill::rule(themeSource, this));
    column->addLayout(body, 1);
    column->addWidget(MultiPingFill::rule(themeSource, this));
    column->addWidget(toolbar);

    connect(this->button(QStringLiteral("Close")), &QAbstractButton::clicked, this,
            &MultiPingPresetManagerView::closeManager);
    connect(this->button(QStringLiteral("New")), &QAbstractButton::clicked, this,
            &MultiPingPresetManagerView::createPreset);
    // Finds the button by its title and connects it, so it has to run after the toolbar has been
    // filled.
    const auto run = [this](const char* title, auto action) {
        connect(this->button(QString::fromUtf8(title)), &QAbstractButton::clicked, this, action);
    };
    run("Duplicate", [this] { m_viewModel.duplicateSelectedPreset(); });
    run("Rename", [this] { m_viewModel.renameSelectedPreset(); });
    run("Delete", [this] { m_viewModel.deleteSelectedPreset(); });
    run("Import", [this] { m_viewModel.importPresetFromFile(); });
    run("Export TXT", [this] { m_viewModel.exportSelectedPresetAsText(); });
    run("Export CSV", [this] { m_viewModel.exportSelectedPresetAsCSV(); });
    run("Export JSON", [this] { m_viewModel.exportSelectedPresetAsJSON(); });

    // refresh() resets the device model but not the preset model, so a changed preset list needs
    // this extra reset first.
    connect(&viewModel, &MultiPingViewModel::presetsChanged, this, [this] {
        m_presetModel->reset();
        refresh();
    });
    connect(&viewModel, &MultiPingViewModel::presetSelectionChanged, this, &MultiPingPresetManagerView::refresh);
    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, &MultiPingPresetManagerView::restyle);
    connect(&viewModel, &MultiPingViewModel::presetManagerPresentedChanged, this,
            &MultiPingPresetManagerView::presentedChanged);
    // Queued, so that presentImport() runs from the event loop once the code that emitted the
    // signal has returned, and not in the middle of it.
    connect(&viewModel, &MultiPingViewModel::spreadsheetImportChanged, this,
            &MultiPingPresetManagerView::presentImport, Qt::QueuedConnection);
    restyle();
    refresh();
}

// Deletes the sheet while this dialog's members still exist, ahead of the base class clearing its
// remaining children. Deleting a null pointer does nothing, so no check is needed.
MultiPingPresetManagerView::~MultiPingPresetManagerView() {
    delete m_importSheet.data();
}

MultiPingTheme MultiPingPresetManagerView::theme() const {
    return MultiPingTheme::of(m_viewModel.settings());
}

QString MultiPingPresetManagerView::deviceCount(std::size_t count) {
    // The plural is used for everything but one: "0 devices", "1 device", "2 devices".
    return QStringLiteral("%1 device%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString MultiPingPresetManagerView::updatedText(std::chrono::system_clock::time_point date, const QLocale& locale) {
    // Qt has no medium date style: the long one without the weekday, with
    // the month abbreviated. Made once per locale.
    static std::map<QString, QString> formats;
    // The cache is static and so shared by all calls. It is keyed by locale name, and a second
    // locale adds an entry instead of replacing the first.
    auto found = formats.find(locale.name());
    if (found == formats.end()) {
        QString format = locale.dateFormat(QLocale::LongFormat);
        // Removes the weekday with a comma or full stop and the spaces after it: "dddd, MMMM d,
        // yyyy" becomes "MMMM d, yyyy", and the next step makes it "MMM d, yyyy". A weekday at the
        // end would leave a space behind, which trimmed() takes off.
        format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
        format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        found = formats.emplace(locale.name(), format.trimmed()).first;
    }
    // Qt counts in milliseconds since the epoch, so finer parts are dropped. The resulting
    // QDateTime is in local time, and so are the date and time shown.
    const auto when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    return QStringLiteral("Updated ") + locale.toString(when.date(), found->second) + QStringLiteral(", ") +
           locale.toString(when.time(), QLocale::ShortFormat);
}

MultiPingSpreadsheetImportView* MultiPingPresetManagerView::importSheet() const {
    return m_importSheet;
}

// Compares the visible titles and returns null when none matches; callers in this class use the
// result unchecked, so they must pass a title that exists.
MultiPingTerminalButton* MultiPingPresetManagerView::button(const QString& title) const {
    for (auto* made : m_buttons)
        if (made->text() == title) return made;
    return nullptr;
}

// Collects the texts of the visible page: the single notice when no preset is shown, otherwise
// name, date and count, followed by "NO DEVICES" when the table shows that in place of rows.
QStringList MultiPingPresetManagerView::detailTexts() const {
    if (m_detail->currentIndex() == 0) return {m_noSelection->text()};
    QStringList out{m_name->text(), m_updated->text(), m_count->text()};
    if (m_table->currentWidget() == m_noDevices) out << m_noDevices->text();
    return out;
}

void MultiPingPresetManagerView::createPreset() {
    const auto name = m_viewModel.promptForPresetName("Create MultiPing Preset",
                                                      "Create a preset from the current device list.",
                                                      "New Preset", "Create");
    // Without a name from the prompt nothing is saved.
    if (!name) return;
    m_viewModel.saveCurrentDevicesAsPreset(*name, std::nullopt, true, true);
}

// Clears the flag and leaves the window as it is; the dialog ends in presentedChanged() when the
// view model reports the change.
void MultiPingPresetManagerView::closeManager() {
    m_viewModel.setPresetManagerPresented(false);
}

// Ends the dialog once, however often the signal comes; m_finished also keeps presentImport() from
// opening a sheet on a closing dialog. QDialog::done() is called directly because reject() is
// overridden to clear the flag and would not hide the window. deleteLater() puts deletion off
// until the signal's handlers have returned, so the dialog must be created on the heap and not be
// deleted by its creator as well.
void MultiPingPresetManagerView::presentedChanged() {
    if (m_finished || m_viewModel.isPresetManagerPresented()) return;
    m_finished = true;
    QDialog::done(QDialog::Rejected);
    deleteLater();
}

void MultiPingPresetManagerView::presentImport() {
    if (m_finished) return;
    // A finished sheet is let go first, or it would block the next request. A sheet still in use
    // stays, and no second one is opened beside it.
    if (m_importSheet && m_importSheet->isFinished()) m_importSheet = nullptr;
    if (const auto& request = m_viewModel.spreadsheetImportForPreset(); request && !m_importSheet) {
        m_importSheet = new MultiPingSpreadsheetImportView(m_viewModel, *request, this);
        m_importSheet->open();
    }
}

void MultiPingPresetManagerView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_reloadedOnShow) return;
    // Set before the reload, so being shown again, even during the reload itself, does not read
    // the presets a second time.
    m_reloadedOnShow = true;
    // The folder may have changed while the manager was closed.
    m_viewModel.reloadPresets();
    // Picks up an import request made before this dialog existed, whose signal it could not have
    // received.
    presentImport();
}

void MultiPingPresetManagerView::keyPressEvent(QKeyEvent* event) {
    // Return presses none of the manager's buttons; Esc closes it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the key and returning keeps it from QDialog, which would otherwise click a
        // default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog sends both Esc and the close button here. The base version is not called, so the window
// stays up until the view model's signal reaches presentedChanged().
void MultiPingPresetManagerView::reject() {
    // The window's close button: the same as Close.
    closeManager();
}

// Brings the buttons, the detail and both lists in line with the view model. The view model's
// signals call it, and it sets no selection itself, so it can be repeated freely.
void MultiPingPresetManagerView::refresh() {
    const bool selected = m_viewModel.selectedPresetID().has_value();
    // Touches the six entries that need a selection; New and Import stay enabled without one.
    for (const auto& spec : managerToolbar)
        if (spec.needsSelection) button(QString::fromUtf8(spec.title))->setEnabled(selected);
    const auto* preset = m_viewModel.selectedPreset();
    m_detail->setCurrentIndex(preset ? 1 : 0);
    if (preset) {
        m_name->setText(managerText(preset->name));
        m_updated->setText(updatedText(preset->updatedAt, QLocale()));
        m_count->setText(deviceCount(preset->devices.size()));
        // The cast gives both branches a common pointer type, which the conditional operator
        // needs.
        m_table->setCurrentWidget(preset->devices.empty() ? static_cast<QWidget*>(m_noDevices) : m_devices);
    }
    // The device rows depend on the selected preset, so a new selection means a new row count, not
    // just a repaint.
    m_deviceModel->reset();
    // Here the rows are the same and the highlight alone may have moved, so a repaint is enough.
    m_list->viewport()->update();
}

void MultiPingPresetManagerView::restyle() {
    // Must come before the setFont() calls below, so that they have the last word over the fonts
    // the labels take from their roles.
    for (auto* label : findChildren<MultiPingLabel*>())
        label->restyle();
    // The fonts of the detail header differ from the page's roles.
    const auto t = theme();
    m_name->setFont(t.terminal ? DS::Font::monospaced(18, QFont::Bold) : DS::Font::pageTitle());
    m_count->setFont(t.terminal ? DS::Font::monospaced(17, QFont::Bold) : DS::Font::bodySemibold());
    m_updated->setFont(t.terminal ? DS::Font::monospaced(12) : DS::Font::xsmall());
    for (auto* label : {m_noSelection, m_noDevices})
        label->setFont(t.terminal ? DS::Font::monospaced(13, QFont::Medium) : DS::Font::bodyMedium());
    // New fonts change heights and widths as well as looks, so each child is asked for its size
    // again and repainted. findChildren() searches at every depth, which reaches the nested
    // widgets too.
    for (auto* child : findChildren<QWidget*>()) {
        child->updateGeometry();
        child->update();
    }
    update();
}

void MultiPingPresetManagerView::paintEvent(QPaintEvent*) {
    const auto t = theme();
    QPainter painter(this);
    painter.fillRect(rect(), t.color(ManagerColor::pageBackground));
    // The list is a direct child of the dialog, so its geometry is already in the coordinates
    // painted here. Grown by 12 on each side, it covers the pane's full 260 and gives the
    // transparent list its background.
    painter.fillRect(m_list->geometry().marginsAdded(managerListPadding), t.color(ManagerColor::logBackground));
}

} // namespace reelkit
