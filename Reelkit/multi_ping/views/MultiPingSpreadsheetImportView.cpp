/*
 * Shows a window-modal sheet in which the user maps spreadsheet columns to names and hosts, ticks
 * rows in a preview and hands them on as list devices or as a preset. The controls hold no mapping
 * state of their own: an edit goes to the import view model, whose signals come back to the
 * refresh methods that redraw menus, rows and footer. The list model and the delegate read that
 * same view model directly, without a copy. Cancelling and completing only tell the module; the
 * sheet closes when its request is found to be gone or replaced.
 */
#include "multi_ping/views/MultiPingSpreadsheetImportView.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "multi_ping/view_model/MultiPingSpreadsheetImportViewModel.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingSettingsBlock.h"
#include "multi_ping/views/MultiPingWidgets.h"
#include "platform/QtText.h"
#include "design/DSStyle.h"

namespace reelkit {

namespace {

using ImportColor = MultiPingTheme::ColorRole;
using ImportFont = MultiPingTheme::FontRole;

constexpr int importRowHeight = 30;
constexpr int importPadding = 14;
constexpr int importTickWidth = 36;
constexpr int importRowNumberWidth = 54;
constexpr int importHostWidth = 170;
constexpr int importNoteWidth = 250;

/// The tick, ROW, NAME, HOST and NOTE columns of a row or of the title band.
std::array<QRect, 5> importColumns(const QRect& row) {
    // Rows and title band both take their cells from here, so a width changed above moves the
    // titles and the values together.
    return multiPingRowColumns<5>(
        row, importPadding, {importTickWidth, importRowNumberWidth, 0, importHostWidth, importNoteWidth}, 2);
}

// A row with a reason shows as unticked even if its id is in the checked set. The model, the
// delegate and the click handler share this test, so what is painted and what a click toggles
// agree.
bool importShownTicked(const MultiPingSpreadsheetImportViewModel& mapper, const SpreadsheetImportRow& row) {
    return !row.reason && mapper.checkedIDs().count(row.id) > 0;
}

} // namespace

/// The candidate rows as list rows; the delegate paints every cell.
class MultiPingSpreadsheetRowsModel final : public QAbstractListModel {
public:
    MultiPingSpreadsheetRowsModel(MultiPingSpreadsheetImportViewModel& mapper, QObject* parent)
        : QAbstractListModel(parent), m_mapper(mapper) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list has children only under the invalid root index; a real row must report none.
        return parent.isValid() ? 0 : static_cast<int>(m_mapper.rows().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The bound is taken from the live rows, because an index made before the rows shrank can
        // point past their end until the reset arrives.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const auto& row = m_mapper.rows()[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return qs(row.name) + QLatin1Char('\t') + qs(row.host);
        if (role == Qt::CheckStateRole) return importShownTicked(m_mapper, row) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    // There is no stored copy to swap between the two calls. The pair makes attached views drop
    // their old indexes and ask for the row count again.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    // Announces only the check state, so unlike a reset it keeps the view's scroll position and
    // current row. Without the guard an empty list would build its end index from row -1.
    void ticksChanged() {
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    }

private:
    MultiPingSpreadsheetImportViewModel& m_mapper;
};

namespace {

// Paints from the view model's row rather than from the model's data roles, so a change to those
// roles does not alter what is drawn here.
class ImportRowDelegate final : public QStyledItemDelegate {
public:
    ImportRowDelegate(MultiPingSpreadsheetImportViewModel& mapper, MultiPingThemeSource theme, QObject* parent)
        : QStyledItemDelegate(parent), m_mapper(mapper), m_theme(std::move(theme)) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The height must stay the same for all rows, as the preview is set to uniform item sizes.
        return {100, importRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() >= static_cast<int>(m_mapper.rows().size())) return;
        const auto& row = m_mapper.rows()[static_cast<std::size_t>(index.row())];
        const auto theme = m_theme();
        const bool ticked = importShownTicked(m_mapper, row);
        const QRect rect = option.rect;
        // Opacity, font, pen and render hint are changed below, and the painter is shared with the
        // other rows, so its state is put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (ticked)
            painter->fillRect(rect, DS::Color::withOpacity(theme.color(ImportColor::selectedRow), 0.45));
        // QRect's bottom is the last pixel row inside the rectangle: a row with top 60 and height
        // 30 gets its line at 89, so the next row at 90 does not cover it.
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1),
                          DS::Color::withOpacity(theme.color(ImportColor::outline), 0.7));
        const auto columns = importColumns(rect);
        // The tick box, as the module's check toggle draws it; faded on a
        // row that cannot be imported.
        painter->setOpacity(row.reason ? 0.35 : 1.0);
        // Half-pixel edges let the one-pixel outline fill whole pixels. For a row from 0 to 29 the
        // integer centre is 14, so the box runs from 6.5 to 21.5.
        const QRectF box(columns[0].left() + 0.5, rect.center().y() - 7.5, 15, 15);
        QPainterPath path;
        path.addRoundedRect(box, 3, 3);
        if (ticked) {
            painter->fillPath(path, theme.color(ImportColor::checkFill));
            const auto tick = DS::iconPixmap(QStringLiteral("checkmark"), 10, theme.color(ImportColor::checkMark));
            painter->drawPixmap(QPointF(box.center().x() - 5, box.center().y() - 5), tick);
        } else {
            painter->fillPath(path, theme.color(ImportColor::fieldBackground));
            painter->setPen(QPen(theme.color(ImportColor::outline), 1));
            painter->drawPath(path);
        }
        // Only the box is faded. The text of an unusable row is dimmed by colour instead, which
        // keeps its reason at full strength.
        painter->setOpacity(1.0);
        const auto dim = theme.color(ImportColor::mutedText);
        const auto rowColor = row.reason ? dim : theme.color(ImportColor::valueText);
        const auto font = theme.font(ImportFont::field);
        painter->setFont(font);
        const QFontMetrics metrics(font);
        // Takes 8 off the right of the column as a gap to the next one, so a column 170 wide
        // leaves 162 for text. Eliding in the middle keeps both ends of a long name or host
        // readable.
        const auto cell = [&](const QRect& column, const QString& text, const QColor& color) {
            const QRect area = column.adjusted(0, 0, -8, 0);
            painter->setPen(color);
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, Qt::ElideMiddle, area.width()));
        };
        cell(columns[1], QString::number(row.rowNumber), dim);
        cell(columns[2], qs(row.name), rowColor);
        cell(columns[3], qs(row.host), rowColor);
        // The note column has room for one message, so the reason a row cannot be imported wins
        // over the second-host mark.
        if (row.reason) cell(columns[4], qs(*row.reason), theme.color(ImportColor::warning));
        else if (row.isSecondHost) cell(columns[4], QStringLiteral("2nd host"), dim);
        painter->restore();
    }

private:
    MultiPingSpreadsheetImportViewModel& m_mapper;
    MultiPingThemeSource m_theme;
};

/// The preview rows, with the empty-table message. The copy command copies
/// the last clicked row's name and host.
class ImportPreviewList final : public QListView {
public:
    // The empty message comes as a callback, asked again at each paint without rows, so it follows
    // the current column choice.
    ImportPreviewList(MultiPingThemeSource theme, std::function<QString()> empty, QWidget* parent)
        : QListView(parent), m_theme(std::move(theme)), m_empty(std::move(empty)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The copy command gets the key first; only a key it does not take goes on to the list's
        // own navigation.
        if (!multiPingCopyCurrentRow(*this, event)) QListView::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        QListView::paintEvent(event);
        if (model() && model()->rowCount() > 0) return;
        const auto theme = m_theme();
        // A scroll area's content has to be painted on its viewport, not on the list widget
        // itself.
        QPainter painter(viewport());
        painter.setFont(theme.font(ImportFont::settings));
        painter.setPen(theme.color(ImportColor::mutedText));
        // The message is centred in at least 160 of height: a viewport 100 high still puts it
        // around 80, while one 400 high puts it around 200.
        painter.drawText(QRect(0, 0, viewport()->width(), std::max(160, viewport()->height())),
                         Qt::AlignCenter, m_empty());
    }

private:
    MultiPingThemeSource m_theme;
    std::function<QString()> m_empty;
};

/// The column titles over the preview.
class ImportColumnTitles final : public QWidget {
public:
    // Keeps a pointer to the list for its viewport width, so the list has to exist before the
    // titles are made.
    ImportColumnTitles(MultiPingThemeSource theme, const QListView* rows, QWidget* parent)
        : QWidget(parent), m_theme(std::move(theme)), m_rows(rows) {
        setFixedHeight(32);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto theme = m_theme();
        QPainter painter(this);
        painter.fillRect(rect(), theme.color(ImportColor::headerBackground));
        painter.setFont(theme.font(ImportFont::columnTitle));
        painter.setPen(theme.color(ImportColor::labelText));
        // Over the rows' columns, not over their scroll bar.
        const auto columns = importColumns(QRect(0, 0, m_rows->viewport()->width(), height()));
        // The order must match importColumns, since titles and columns are paired by index. The
        // tick column has an empty title to hold its place.
        const QString titles[] = {QString(), QStringLiteral("ROW"), QStringLiteral("NAME"),
                                  QStringLiteral("HOST"), QStringLiteral("NOTE")};
        for (std::size_t i = 0; i < columns.size(); ++i)
            painter.drawText(columns[i], Qt::AlignLeft | Qt::AlignVCenter, titles[i]);
    }

private:
    MultiPingThemeSource m_theme;
    const QListView* m_rows;
};

} // namespace

// Builds the widgets, then connects them, then fills them through the same refresh methods that
// later signals use. The view model is made from m_request, not from the parameter, which has been
// moved from by then; this relies on m_request being declared before m_mapper.
MultiPingSpreadsheetImportView::MultiPingSpreadsheetImportView(MultiPingViewModel& viewModel,
                                                               MultiPingSpreadsheetImportRequest request,
                                                               QWidget* parent)
    : QDialog(parent), m_viewModel(viewModel), m_request(std::move(request)),
      m_mapper(std::make_unique<MultiPingSpreadsheetImportViewModel>(m_request, viewModel.settings())) {
    setWindowTitle(QStringLiteral("Import from Spreadsheet"));
    setWindowModality(Qt::WindowModal);
    DS::keepLeastWithinScreen(this, QSize(1040, 600), true);
    resize(1040, 600);
    // Looks the theme up at each call instead of keeping one, so widgets holding this source pick
    // up changed settings when they next repaint.
    const MultiPingThemeSource themeSource = [this] { return theme(); };
    const auto button = [&](const QString& title, const QString& icon, const QString& help, QWidget* owner) {
        auto* made = new MultiPingTerminalButton(themeSource, title, icon, MultiPingTerminalButton::Role::normal,
                                                 owner, MultiPingTerminalButton::sheetMetrics);
        made->setToolTip(help);
        return made;
    };
    const auto fieldLabel = [&](const QString& text, QWidget* owner) {
        auto* made = new MultiPingLabel(themeSource, ImportFont::settings, ImportColor::labelText, owner);
        made->setText(text);
        return made;
    };
    const auto menu = [&](int width, QWidget* owner) {
        auto* made = new QComboBox(owner);
        made->setFixedWidth(width);
        return made;
    };

    // Header.
    auto* header = new MultiPingFill(themeSource, ImportColor::sectionBackground, this);
    m_title = new MultiPingLabel(themeSource, ImportFont::pageTitle, ImportColor::valueText, header);
    m_title->setText(QStringLiteral("Import from Spreadsheet"));
    m_fileName = new DSElidedLabel(header);
    m_fileName->setFullText(qs(m_request.fileName));
    m_close = button(QStringLiteral("Close"), QStringLiteral("xmark"), QStringLiteral("Close without importing"),
                     header);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(12);
    headerRow->addWidget(m_title);
    headerRow->addWidget(m_fileName, 1);
    headerRow->addWidget(m_close);

    // Mapping.
    auto* mapping = new MultiPingFill(themeSource, ImportColor::sectionBackground, this);
    m_sheetMenu = menu(320, mapping);
    m_headerRow = new MultiPingStepper(themeSource, QStringLiteral("Header row"), mapping);
    m_headerRow->setToolTip(QStringLiteral("The sheet row holding the column titles; 0 when the table has no header"));
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    // The entries may be one file read in several encodings rather than separate sheets, and the
    // label then says so; the status text refers to it by this wording.
    first->addWidget(fieldLabel(m_mapper->sheetsAreReadings() ? QStringLiteral("Read as") : QStringLiteral("Sheet"),
                                mapping));
    first->addWidget(m_sheetMenu);
    first->addWidget(m_headerRow);
    first->addStretch(1);
    m_nameMenu = menu(210, mapping);
    m_hostMenu = menu(210, mapping);
    m_secondMenu = menu(210, mapping);
    m_suffix = new MultiPingTextField(themeSource, QStringLiteral("Color"), mapping);
    m_suffix->setFixedWidth(110);
    m_suffix->setToolTip(QStringLiteral("Appended to the name for devices from the second address column"));
    // The field takes ownership of the effect. refreshMapping and suffixOpacity cast the field's
    // effect back to this class, so another kind of effect must not be put in its place.
    m_suffix->setGraphicsEffect(new QGraphicsOpacityEffect(m_suffix));
    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    // Titles and controls are added in this order from left to right; only the first entry needs
    // to spell out the pair type.
    for (auto [title, control] : {std::pair<QString, QWidget*>{QStringLiteral("NAME"), m_nameMenu},
                                  {QStringLiteral("HOST"), m_hostMenu},
                                  {QStringLiteral("2ND HOST"), m_secondMenu},
                                  {QStringLiteral("Suffix"), m_suffix}}) {
        second->addWidget(fieldLabel(title, mapping));
        second->addWidget(control);
    }
    second->addStretch(1);
    m_status = new MultiPingLabel(themeSource, ImportFont::settings, ImportColor::labelText, mapping);
    auto* mappingColumn = new QVBoxLayout(mapping);
    mappingColumn->setContentsMargins(14, 14, 14, 14);
    mappingColumn->setSpacing(10);
    mappingColumn->addLayout(first);
    mappingColumn->addLayout(second);
    mappingColumn->addWidget(m_status);

    // Preview.
    m_rows = new MultiPingSpreadsheetRowsModel(*m_mapper, this);
    m_preview = new ImportPreviewList(themeSource, [this] { return emptyText(); }, this);
    m_preview->setModel(m_rows);
    m_preview->setItemDelegate(new ImportRowDelegate(*m_mapper, themeSource, m_preview));
    // Lets the list measure one item for all of them, which holds because the delegate's size hint
    // is constant.
    m_preview->setUniformItemSizes(true);
    // The ticks are the selection here, so the list's own highlight is turned off; clicks are
    // still reported.
    m_preview->setSelectionMode(QAbstractItemView::NoSelection);
    m_preview->setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always there keeps the viewport width independent of the number of
    // rows, and the column titles are laid out from that width.
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves the viewport unfilled so that the background painted by the sheet's paintEvent shows
    // behind the rows.
    m_preview->viewport()->setAutoFillBackground(false);

    // Footer.
    auto* footer = new MultiPingFill(themeSource, ImportColor::sectionBackground, this);
    m_selectAll = button(QStringLiteral("Select All"), QStringLiteral("checkmark.square"), QString(), footer);
    m_none = button(QStringLiteral("None"), QStringLiteral("square"), QString(), footer);
    const bool forList = m_request.purpose == MultiPingSpreadsheetImportPurpose::deviceList;
    // The button starts without a text; refreshFooter sets it, as it contains the number of ticked
    // rows.
    m_action = button(QString(), forList ? QStringLiteral("square.and.arrow.down") : QStringLiteral("tray.and.arrow.down"),
                      forList ? QStringLiteral("Add the ticked rows to the device list")
                              : QStringLiteral("Save the ticked rows as a named preset"),
                      footer);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 14, 14, 14);
    footerRow->setSpacing(10);
    footerRow->addWidget(m_selectAll);
    footerRow->addWidget(m_none);
    footerRow->addStretch(1);
    footerRow->addWidget(m_action);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(MultiPingFill::rule(themeSource, this));
    column->addWidget(mapping);
    column->addWidget(MultiPingFill::rule(themeSource, this));
    column->addWidget(new ImportColumnTitles(themeSource, m_preview, this));
    column->addWidget(m_preview, 1);
    column->addWidget(MultiPingFill::rule(themeSource, this));
    column->addWidget(footer);

    // Edits go straight into the import view model.
    connect(m_sheetMenu, &QComboBox::activated, this, [this](int index) {
        // The item's data holds the sheet's id, which need not equal its position in the menu. The
        // activated signal comes from the user's choice only, so refilling the menu does not lead
        // back here.
        m_mapper->chooseSheet(m_sheetMenu->itemData(index).toLongLong());
    });
    connect(m_headerRow, &MultiPingStepper::stepped, this, [this](int direction) {
        const auto* sheet = m_mapper->sheet();
        // The header row runs from 0, meaning none, to the number of rows, but at least to 1. In a
        // sheet of 40 rows a step up from 40 stays at 40 and a step down from 0 stays at 0.
        // refreshMapping works out the same limit for the stepper's display, so change both
        // together.
        const std::int64_t last = std::max<std::int64_t>(1, sheet ? static_cast<std::int64_t>(sheet->rows.size()) : 0);
        m_mapper->setHeaderRowNumber(std::clamp<std::int64_t>(m_mapper->headerRowNumber() + direction, 0, last));
    });
    // The None entry was added without data, which is how it is told apart from column 0.
    const auto column_ = [](QComboBox* box, int index) -> std::optional<std::size_t> {
        const auto data = box->itemData(index);
        if (!data.isValid()) return std::nullopt;
        return static_cast<std::size_t>(data.toULongLong());
    };
    connect(m_nameMenu, &QComboBox::activated, this,
            [this, column_](int index) { m_mapper->setNameColumn(column_(m_nameMenu, index)); });
    connect(m_hostMenu, &QComboBox::activated, this,
            [this, column_](int index) { m_mapper->setHostColumn(column_(m_hostMenu, index)); });
    connect(m_secondMenu, &QComboBox::activated, this,
            [this, column_](int index) { m_mapper->setSecondHostColumn(column_(m_secondMenu, index)); });
    // Unlike textChanged, textEdited is not emitted for setText, so the refresh that writes the
    // suffix into the field does not report it as an edit.
    connect(m_suffix, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_mapper->setSuffix(text.toStdString()); });
    // A click anywhere in the row toggles it, starting from the state shown: a row with a reason
    // counts as unticked, so a click on it asks for true.
    connect(m_preview, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() >= static_cast<int>(m_mapper->rows().size())) return;
        const auto& row = m_mapper->rows()[static_cast<std::size_t>(index.row())];
        m_mapper->setChecked(row.id, !importShownTicked(*m_mapper, row));
    });
    connect(m_close, &QAbstractButton::clicked, this, &MultiPingSpreadsheetImportView::cancelImport);
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] { m_mapper->selectAll(); });
    connect(m_none, &QAbstractButton::clicked, this, [this] { m_mapper->selectNone(); });
    connect(m_action, &QAbstractButton::clicked, this, &MultiPingSpreadsheetImportView::completeImport);

    // The import view model redraws the sheet.
    connect(m_mapper.get(), &MultiPingSpreadsheetImportViewModel::mappingChanged, this,
            &MultiPingSpreadsheetImportView::refreshMapping);
    // A change of rows resets the list, whereas a change of ticks below only repaints check
    // states, which keeps the user's place while ticking.
    connect(m_mapper.get(), &MultiPingSpreadsheetImportViewModel::rowsChanged, this,
            &MultiPingSpreadsheetImportView::refreshRows);
    connect(m_mapper.get(), &MultiPingSpreadsheetImportViewModel::checksChanged, this,
            &MultiPingSpreadsheetImportView::refreshTicks);
    // The theme is derived from the settings, so any change to them restyles the sheet.
    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, &MultiPingSpreadsheetImportView::restyle);
    connect(&viewModel, &MultiPingViewModel::spreadsheetImportChanged, this,
            &MultiPingSpreadsheetImportView::requestChanged);
    // The signals connected above report later changes only, so the first state has to be pulled
    // in here.
    restyle();
    refreshMapping();
    refreshRows();
}

// Defined here because the header only forward-declares the import view model, and the unique_ptr
// needs the complete type to delete it.
MultiPingSpreadsheetImportView::~MultiPingSpreadsheetImportView() = default;

MultiPingTheme MultiPingSpreadsheetImportView::theme() const {
    return MultiPingTheme::of(m_viewModel.settings());
}

QString MultiPingSpreadsheetImportView::headerRowText(std::int64_t number) {
    return number == 0 ? QStringLiteral("none") : QString::number(number);
}

// The number is the view model's selected count, so the title has to be set again whenever ticks
// or rows change; refreshFooter does that.
QString MultiPingSpreadsheetImportView::actionTitle() const {
    const auto n = QString::number(m_mapper->selectedCount());
    return m_request.purpose == MultiPingSpreadsheetImportPurpose::deviceList
               ? QStringLiteral("Add %1 to List").arg(n)
               : QStringLiteral("Save %1 as Preset\u2026").arg(n);
}

// A missing name or host column is reported first, since the header hint would mislead while no
// column is chosen.
QString MultiPingSpreadsheetImportView::emptyText() const {
    if (!m_mapper->nameColumn() || !m_mapper->hostColumn())
        return QStringLiteral("CHOOSE THE NAME AND HOST COLUMNS");
    return QStringLiteral("NO ROWS BELOW THE HEADER");
}

double MultiPingSpreadsheetImportView::suffixOpacity() const {
    // The cast relies on the effect that the constructor installed on the field.
    return static_cast<QGraphicsOpacityEffect*>(m_suffix->graphicsEffect())->opacity();
}

QString MultiPingSpreadsheetImportView::statusText() const {
    return m_status->text();
}

// Does not hide the sheet. The module is told which purpose to cancel, and requestChanged closes
// the sheet once that request is gone; after that, further calls do nothing.
void MultiPingSpreadsheetImportView::cancelImport() {
    if (m_finished) return;
    m_viewModel.cancelSpreadsheetImport(m_request.purpose);
}

void MultiPingSpreadsheetImportView::completeImport() {
    // A call from code obeys the same conditions as a click, because refreshFooter keeps them all
    // in the button's enabled state.
    if (m_finished || !m_action->isEnabled()) return;
    m_viewModel.completeSpreadsheetImport(m_mapper->selectedDevices(), m_request.purpose,
                                          m_mapper->rememberedMapping(), m_mapper->defaultPresetName());
}

// Runs on every change of the module's import requests, including those for the other purpose, so
// it first looks up the request of its own kind.
void MultiPingSpreadsheetImportView::requestChanged() {
    if (m_finished) return;
    const auto& current = m_request.purpose == MultiPingSpreadsheetImportPurpose::deviceList
                              ? m_viewModel.spreadsheetImportForList()
                              : m_viewModel.spreadsheetImportForPreset();
    // The id is compared, not just presence: a newer request for the same purpose also ends this
    // sheet.
    if (current && current->id == m_request.id) return;
    // No request outlives its sheet, and no sheet its request.
    m_finished = true;
    // Called on the base class directly, as reject() is overridden to cancel and would return
    // early now that m_finished is set. Deletion is deferred because this runs inside a signal
    // that may come from one of the sheet's own buttons.
    QDialog::done(QDialog::Rejected);
    deleteLater();
}

void MultiPingSpreadsheetImportView::keyPressEvent(QKeyEvent* event) {
    // No key is bound to the sheet's buttons; Esc closes it as the
    // window's close button does, as it closes every window of its own.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Swallowed so that QDialog does not press a default button, which could start or cancel
        // an import while the user is typing a suffix.
        event->accept();
        return;
    }
    // For Escape the base class calls reject(), which leads to cancelImport.
    QDialog::keyPressEvent(event);
}

// The base version is not called, so the dialog is not hidden here. QDialog's close handling also
// comes through this method, and the sheet stays up until requestChanged ends it.
void MultiPingSpreadsheetImportView::reject() {
    // The window's close button: the same as Close.
    cancelImport();
}

// Rebuilds all menus from the view model instead of patching them, since another sheet or header
// row can change the column labels and choices.
void MultiPingSpreadsheetImportView::refreshMapping() {
    const auto& mapper = *m_mapper;
    {
        // Clearing and refilling moves the current index several times; blocking keeps listeners
        // from seeing those passing states.
        const QSignalBlocker blocker(m_sheetMenu);
        m_sheetMenu->clear();
        for (const auto& sheet : m_request.workbook.sheets)
            m_sheetMenu->addItem(qs(MultiPingSpreadsheetImportViewModel::sheetLabel(sheet)),
                                 QVariant::fromValue<qlonglong>(sheet.id));
        // An id that is not in the menu gives -1, which leaves the box without a selection.
        m_sheetMenu->setCurrentIndex(m_sheetMenu->findData(QVariant::fromValue<qlonglong>(mapper.selectedSheetIndex())));
    }
    const auto* sheet = mapper.sheet();
    const std::int64_t last = std::max<std::int64_t>(1, sheet ? static_cast<std::int64_t>(sheet->rows.size()) : 0);
    // The two flags turn false at the ends of the range: with 5 rows the first is false at 0 and
    // the second at 5.
    m_headerRow->display(headerRowText(mapper.headerRowNumber()), mapper.headerRowNumber() > 0,
                         mapper.headerRowNumber() < last);
    const auto options = mapper.columnOptions();
    // Looks the selected column up by its data, because None shifts the positions: with it, the
    // first option sits at index 1. Without a selected column the box shows None where that is
    // allowed, and otherwise goes blank with -1.
    const auto fill = [&](QComboBox* box, std::optional<std::size_t> selected, bool allowNone) {
        const QSignalBlocker blocker(box);
        box->clear();
        if (allowNone) box->addItem(QStringLiteral("None"));
        for (const auto& option : options)
            box->addItem(qs(option.label), QVariant::fromValue<qulonglong>(option.index));
        box->setCurrentIndex(selected ? box->findData(QVariant::fromValue<qulonglong>(*selected)) : allowNone ? 0 : -1);
    };
    fill(m_nameMenu, mapper.nameColumn(), false);
    fill(m_hostMenu, mapper.hostColumn(), false);
    fill(m_secondMenu, mapper.secondHostColumn(), true);
    // Written only when it differs, because setText moves the cursor to the end and would disturb
    // someone typing in the middle of the suffix.
    if (m_suffix->text().toStdString() != mapper.suffix()) m_suffix->setText(qs(mapper.suffix()));
    const bool second = mapper.secondHostColumn().has_value();
    // The suffix applies only to devices from the second address column, so without one the field
    // is disabled and faded.
    m_suffix->setEnabled(second);
    static_cast<QGraphicsOpacityEffect*>(m_suffix->graphicsEffect())->setOpacity(second ? 1.0 : 0.45);
    refreshFooter();
}

void MultiPingSpreadsheetImportView::refreshRows() {
    m_rows->reset();
    refreshFooter();
}

// Row contents are unchanged here, so the model is not reset and the list stays where it was
// scrolled.
void MultiPingSpreadsheetImportView::refreshTicks() {
    m_rows->ticksChanged();
    refreshFooter();
}

// All three refresh methods end here, because the status, the counts and the enabled states depend
// on mapping, rows and ticks alike.
void MultiPingSpreadsheetImportView::refreshFooter() {
    const auto& mapper = *m_mapper;
    // Whichever reading is shown, nothing is added until the user has
    // looked at the names and picked the one they read right in.
    m_status->setText(mapper.readingToChoose()
                          ? QStringLiteral("This file's names read differently in each encoding it may be in. "
                                           "Choose under Read as the one in which they read right.")
                          : qs(mapper.statusText()));
    m_selectAll->setEnabled(mapper.usableCount() > 0);
    m_none->setEnabled(!mapper.checkedIDs().empty());
    m_action->setText(actionTitle());
    // All four conditions must hold: 12 ticked rows with both columns chosen still leave the
    // button off while an encoding has to be picked.
    m_action->setEnabled(mapper.nameColumn() && mapper.hostColumn() && mapper.selectedCount() > 0 &&
                         !mapper.readingToChoose());
    // The title's width changes with its number, for example from 9 to 10, so the layout has to
    // ask for the size again.
    m_action->updateGeometry();
    // The empty message depends on the chosen columns, and a change of those need not come with a
    // signal from the list model.
    m_preview->viewport()->update();
}

void MultiPingSpreadsheetImportView::restyle() {
    const auto t = theme();
    // The search covers nested children, so a label added later is restyled too. The menus, the
    // suffix field and the stepper are named one by one and need a line here if another is added.
    for (auto* label : findChildren<MultiPingLabel*>())
        label->restyle();
    m_suffix->restyle();
    m_headerRow->restyle();
    for (auto* box : {m_sheetMenu, m_nameMenu, m_hostMenu, m_secondMenu})
        box->setFont(t.font(ImportFont::field));
    m_fileName->setFont(t.terminal ? DS::Font::monospaced(13, QFont::Medium) : DS::Font::small());
    DS::setTextColor(m_fileName, t.color(ImportColor::mutedText));
    // A new font can change size hints and a new theme the colours, so each child is both measured
    // and painted again.
    for (auto* child : findChildren<QWidget*>()) {
        child->updateGeometry();
        child->update();
    }
    update();
}

void MultiPingSpreadsheetImportView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().color(ImportColor::pageBackground));
    // The preview's viewport is transparent, so its background is painted here; the list is a
    // direct child, which makes its geometry valid in the sheet's coordinates.
    painter.fillRect(m_preview->geometry(), theme().color(ImportColor::logBackground));
}

} // namespace reelkit
