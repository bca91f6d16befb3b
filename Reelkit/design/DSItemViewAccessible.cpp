/*
 * Answers a screen reader's questions about list and table views with parts built only when asked
 * for. The view's interface numbers its children through a small layout helper, and child() makes
 * the part for a number on first request. Parts are registered with QAccessible; the view's
 * interface keeps their ids and deletes them when it goes. A part reads its text, place and state
 * from the live view and model at each question, and child() replaces one that no longer matches
 * its number.
 */
#include "design/DSItemViewAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

#include "design/DSLeafAccessible.h"

namespace reelkit::DS {
namespace {

// Where a part of a view sits among the view's children, as the view
// numbers them in the focus and selection it tells a reader of. A list:
// one child per row. A table: row by row, the header row first and each
// row's header first, the corner between the headers at 0.
struct Layout {
    const QAbstractItemView* view;

    const QTableView* table() const { return qobject_cast<const QTableView*>(view); }
    const QListView* list() const { return qobject_cast<const QListView*>(view); }
    QAbstractItemModel* model() const { return view ? view->model() : nullptr; }
    // Counted under the view's root index, so a view rooted at a branch of its model numbers that
    // branch's rows only. Without a model the count is 0.
    int rows() const { return model() ? model()->rowCount(view->rootIndex()) : 0; }
    int columns() const { return model() ? model()->columnCount(view->rootIndex()) : 0; }
    int column() const { return list() ? list()->modelColumn() : 0; }
    // The extra row and column are the headers: 2 rows of 3 columns make 3 * 4 = 12 children. The
    // headers are counted even while hidden, which keeps the numbering the same; their state tells
    // that they are not shown.
    int children() const { return table() ? (rows() + 1) * (columns() + 1) : rows(); }
    // The inverse of the division in child(), so the two must change together. In a table of 3
    // columns the cell at row 1, column 2 is (1 + 1) * 4 + 2 + 1 = 11, and child(11) finds row 11
    // / 4 - 1 = 1 and column 11 % 4 - 1 = 2.
    int cellIndex(const QModelIndex& index) const {
        return table() ? (index.row() + 1) * (columns() + 1) + index.column() + 1 : index.row();
    }
};

enum class Kind { cell, columnHeader, rowHeader, corner };

/// A row of a list, a cell of a table, one of its headers or the corner
/// between them, as a reader is told of it.
class PartAccessible final : public DSLeafAccessible, public QAccessibleTableCellInterface {
public:
    // `index` counts for a cell only and `section` for a header only; child() passes an invalid
    // index or -1 for the one that does not apply.
    PartAccessible(QAbstractItemView* view, Kind kind, const QModelIndex& index, int section)
        : m_view(view)
        , m_model(view->model())
        , m_kind(kind)
        , m_index(index)
        , m_section(section) {}

    /// Whether it stands for what the view's child `at` is now.
    bool stands(Kind kind, const QModelIndex& index, int section) const {
        // The persistent index follows its item. After a row is inserted above row 0, the part
        // made for row 0 points at row 1, no longer equals the index asked for, and is replaced.
        // Headers compare by section number alone, since their text is read afresh each time.
        return isValid() && kind == m_kind && (kind == Kind::cell ? QModelIndex(m_index) == index : section == m_section);
    }

    bool isValid() const override {
        // A view given another model makes its old parts invalid, even while the old model lives
        // on. A cell is also invalid once its row or column has been removed; headers and the
        // corner have no index to lose.
        return m_view && m_model && m_view->model() == m_model && (m_kind != Kind::cell || m_index.isValid());
    }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        switch (m_kind) {
        case Kind::cell:
            if (kind == QAccessible::Name) {
                // A text the model gives for readers goes before the one it displays, so a model
                // can name an item whose display text is empty or unclear.
                const QString told = m_index.data(Qt::AccessibleTextRole).toString();
                return told.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : told;
            }
            if (kind == QAccessible::Description) return m_index.data(Qt::AccessibleDescriptionRole).toString();
            return {};
        case Kind::columnHeader:
        case Kind::rowHeader:
            return kind == QAccessible::Name
                       ? m_model->headerData(m_section, m_kind == Kind::columnHeader ? Qt::Horizontal : Qt::Vertical)
                             .toString()
                       : QString();
        case Kind::corner: return {};
        }
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const auto* table = qobject_cast<const QTableView*>(m_view.data());
        switch (m_kind) {
        case Kind::cell: {
            // visualRect() answers in viewport coordinates while a reader expects screen
            // coordinates. An empty place is returned as an empty rectangle, not moved to a spot
            // on the screen.
            const QRect place = m_view->visualRect(m_index);
            return place.isNull() ? QRect() : place.translated(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
        }
        case Kind::columnHeader:
        case Kind::rowHeader: {
            const QHeaderView* header = this->header();
            if (!header) return {};
            // The position in the viewport already takes the scrolling into account, so mapping
            // the header's viewport to the screen is all that remains.
            const int at = header->sectionViewportPosition(m_section);
            const int size = header->sectionSize(m_section);
            // Sections run along x in a horizontal header and along y in a vertical one; the other
            // side spans the header's whole thickness.
            const QRect place = header->orientation() == Qt::Horizontal
                                    ? QRect(at, 0, size, header->viewport()->height())
                                    : QRect(0, at, header->viewport()->width(), size);
            return place.translated(header->viewport()->mapToGlobal(QPoint(0, 0)));
        }
        case Kind::corner:
            if (!table) return {};
            // The corner has no index or section to ask for, so its place comes from the two
            // headers: as wide as the vertical one, as high as the horizontal one, and ending
            // where the vertical one starts. Headers 40 wide and 24 high give a 40 by 24 rectangle
            // beginning 24 above the vertical header.
            return QRect(table->verticalHeader()->mapToGlobal(QPoint(0, -table->horizontalHeader()->height())),
                         QSize(table->verticalHeader()->width(), table->horizontalHeader()->height()));
        }
        return {};
    }

    QAccessible::Role role() const override {
        switch (m_kind) {
        case Kind::cell: return qobject_cast<const QTableView*>(m_view.data()) ? QAccessible::Cell : QAccessible::ListItem;
        case Kind::columnHeader: return QAccessible::ColumnHeader;
        case Kind::rowHeader: return QAccessible::RowHeader;
        case Kind::corner: return QAccessible::Pane;
        }
        return QAccessible::NoRole;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            // Must come before anything below, which uses the view and the index without testing
            // them again.
            state.invalid = true;
            return state;
        }
        // Shown only where the view shows it: a view out of sight (a page
        // not in view, a closed list) shows none of its parts, whatever
        // their places.
        const QRect place = rect();
        // Moved to screen coordinates because rect() answers in them; the two could not be
        // compared otherwise.
        QRect viewport = m_view->viewport()->rect();
        viewport.moveTopLeft(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
        const auto* table = qobject_cast<const QTableView*>(m_view.data());
        switch (m_kind) {
        case Kind::cell: {
            // The cast to a list holds because the factory accepts no views but tables and lists.
            const bool hidden = table ? table->isRowHidden(m_index.row()) || table->isColumnHidden(m_index.column())
                                      : static_cast<const QListView*>(m_view.data())->isRowHidden(m_index.row());
            // A row partly scrolled out still intersects the viewport and counts as shown; an
            // empty place intersects nothing and counts as invisible.
            state.invisible = !m_view->isVisible() || hidden || !viewport.intersects(place);
            const QItemSelectionModel* selection = m_view->selectionModel();
            state.selected = selection && selection->isSelected(m_index);
            // Follows the current index whether or not the view has the keyboard focus;
            // focusChild() of the view is what tests that.
            state.focused = selection && selection->currentIndex() == m_index;
            const Qt::ItemFlags flags = m_index.flags();
            const QVariant check = m_index.data(Qt::CheckStateRole);
            // Needs both the flag and a check state from the model, so an item flagged as
            // checkable that supplies no state is not announced as a check box.
            state.checkable = (flags & Qt::ItemIsUserCheckable) && check.isValid();
            // A partly checked item is told as not checked.
            state.checked = check.isValid() && check.toInt() == Qt::Checked;
            state.disabled = !(flags & Qt::ItemIsEnabled);
            if (flags & Qt::ItemIsSelectable) {
                state.selectable = true;
                state.focusable = true;
                state.multiSelectable = m_view->selectionMode() == QAbstractItemView::MultiSelection;
                state.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
            }
            break;
        }
        case Kind::columnHeader:
        case Kind::rowHeader: {
            const QHeaderView* header = this->header();
            // Only a table has headers here; without one the part is told as invisible.
            state.invisible = !header || !header->isVisible() || header->isSectionHidden(m_section);
            break;
        }
        case Kind::corner:
            state.invisible = !table || !table->horizontalHeader()->isVisible() ||
                              !table->verticalHeader()->isVisible() || !table->isCornerButtonEnabled();
            break;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed before the pointer becomes void*: with two base classes, the cell
        // interface does not start where the object does. A row of a list has no cell interface.
        if (type == QAccessible::TableCellInterface && qobject_cast<const QTableView*>(m_view.data()))
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return headerOf(Kind::columnHeader); }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return headerOf(Kind::rowHeader); }
    // Headers and the corner have no place among the data cells, so they answer -1 here and in
    // rowIndex().
    int columnIndex() const override { return m_kind == Kind::cell ? m_index.column() : -1; }
    int rowIndex() const override { return m_kind == Kind::cell ? m_index.row() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    const QHeaderView* header() const {
        const auto* table = qobject_cast<const QTableView*>(m_view.data());
        if (!table) return nullptr;
        return m_kind == Kind::columnHeader ? table->horizontalHeader() : table->verticalHeader();
    }

    QList<QAccessibleInterface*> headerOf(Kind kind) const {
        QAccessibleInterface* view = parent();
        if (!view || m_kind != Kind::cell) return {};
        const Layout layout{m_view};
        // Column headers are children 1 and up, after the corner; a row header is the first child
        // of its row. For the cell at row 1, column 2 of a table with 3 columns these are child 3
        // and child (1 + 1) * 4 = 8.
        const int at = kind == Kind::columnHeader ? m_index.column() + 1 : (m_index.row() + 1) * (layout.columns() + 1);
        // Asked of the view's interface rather than made here, so a header is the same object
        // whichever way a reader reaches it.
        QAccessibleInterface* found = view->child(at);
        return found ? QList<QAccessibleInterface*>{found} : QList<QAccessibleInterface*>{};
    }

    // Guarded pointers: a part asked after its view or model was destroyed finds null and answers
    // as invalid.
    QPointer<QAbstractItemView> m_view;
    QPointer<QAbstractItemModel> m_model;
    Kind m_kind;
    QPersistentModelIndex m_index;
    int m_section;
};

/// A list or table view: its rows, cells and headers, each made once and
/// made again where the model has moved another row into its place.
class ItemViewAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ItemViewAccessible(QAbstractItemView* view)
        : QAccessibleWidget(view, qobject_cast<QTableView*>(view) ? QAccessible::Table : QAccessible::List) {}
    ~ItemViewAccessible() override {
        // Registration gave the parts to QAccessible, which is not told that they belong to this
        // view, so they are removed here by id.
        for (const QAccessible::Id id : std::as_const(m_parts)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return layout().children(); }

    // Turns the number into what stands there now, then reuses the part made earlier for that
    // number if it still stands for the same thing. Out of range gives null.
    QAccessibleInterface* child(int at) const override {
        const Layout layout = this->layout();
        if (at < 0 || at >= layout.children()) return nullptr;
        Kind kind = Kind::cell;
        QModelIndex index;
        int section = -1;
        if (layout.table()) {
            // The - 1 takes off the header row and header column, so -1 means a header: in a table
            // of 3 columns child 2 is row -1, column 1, the second column's header.
            const int row = at / (layout.columns() + 1) - 1;
            const int column = at % (layout.columns() + 1) - 1;
            if (row < 0 && column < 0)
                kind = Kind::corner;
            else if (row < 0)
                kind = Kind::columnHeader, section = column;
            else if (column < 0)
                kind = Kind::rowHeader, section = row;
            else
                index = layout.model()->index(row, column, view()->rootIndex());
        } else {
            index = layout.model()->index(at, layout.column(), view()->rootIndex());
        }
        if (const auto made = m_parts.constFind(at); made != m_parts.cend()) {
            // The lookup gives null for an id no longer registered; such an entry is dropped and
            // made again like an outdated one. The cast holds because only parts are put into
            // m_parts.
            auto* part = static_cast<PartAccessible*>(QAccessible::accessibleInterface(*made));
            if (part && part->stands(kind, index, section)) return part;
            QAccessible::deleteAccessibleInterface(*made);
            m_parts.remove(at);
        }
        auto* part = new PartAccessible(view(), kind, index, section);
        // Registering hands the part over to QAccessible and gives the id by which it is later
        // found and deleted.
        m_parts.insert(at, QAccessible::registerAccessibleInterface(part));
        return part;
    }

    // Looks through the parts already made, so an interface that child() never handed out gives
    // -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = m_parts.cbegin(); it != m_parts.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        // The point is tested against items only; where there is none, as on empty space below the
        // last row, the answer is null.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(layout().cellIndex(index)) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(layout().cellIndex(current)) : nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // A list also inherits the table interface through this class, but must not offer it to a
        // reader.
        if (type == QAccessible::TableInterface && layout().table()) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A table as a reader walks it by rows and columns.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        const Layout layout = this->layout();
        // Checked here because cellIndex() does not test its input, and a column past the end
        // would give the number of another row's child.
        if (row < 0 || column < 0 || row >= layout.rows() || column >= layout.columns()) return nullptr;
        return child(layout.cellIndex(layout.model()->index(row, column, view()->rootIndex())));
    }
    int selectedCellCount() const override { return static_cast<int>(selected().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selected())
            if (QAccessibleInterface* cell = child(layout().cellIndex(index))) cells << cell;
        return cells;
    }
    QString columnDescription(int column) const override {
        return layout().model() ? layout().model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override {
        return layout().model() ? layout().model()->headerData(row, Qt::Vertical).toString() : QString();
    }
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return layout().columns(); }
    int rowCount() const override { return layout().rows(); }
    QList<int> selectedColumns() const override {
        QList<int> columns;
        // The selection model lists a column here only when all its rows are selected, so a single
        // selected cell in a table of several rows adds none. selectedRows() works the same way
        // across columns.
        if (const QItemSelectionModel* selection = view()->selectionModel())
            for (const QModelIndex& index : selection->selectedColumns()) columns << index.column();
        return columns;
    }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (const QItemSelectionModel* selection = view()->selectionModel())
            for (const QModelIndex& index : selection->selectedRows()) rows << index.row();
        return rows;
    }
    bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    // What is selected is the user's to choose, with the keyboard.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Each part knows whether it still stands for its child.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    Layout layout() const { return Layout{view()}; }
    QModelIndexList selected() const {
        // A view without a model may have no selection model; nothing is selected then.
        const QItemSelectionModel* selection = view()->selectionModel();
        return selection ? selection->selectedIndexes() : QModelIndexList();
    }

    // Child number to registered id. Ids rather than pointers, so a part deleted elsewhere is
    // noticed on lookup. Mutable because the const child() fills it.
    mutable QHash<int, QAccessible::Id> m_parts;
};

QAccessibleInterface* itemViewAccessibleFactory(const QString&, QObject* object) {
    // Lists and tables; a header is part of its table.
    auto* view = qobject_cast<QAbstractItemView*>(object);
    // QHeaderView is an item view too, so the first cast alone would let headers through. Null
    // leaves the object to the other factories or to Qt's own interface.
    if (!view || (!qobject_cast<QListView*>(view) && !qobject_cast<QTableView*>(view))) return nullptr;
    return new ItemViewAccessible(view);
}

} // namespace

void installItemViewReading() {
    // The initializer runs on the first call only, so calling again installs nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(itemViewAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace reelkit::DS
