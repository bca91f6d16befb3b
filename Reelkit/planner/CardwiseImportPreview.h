#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "planner/core/CardwiseImport.h"

namespace reelkit {

class CardwiseImportViewModel;

/// The import sheet's preview as an item model: one item per parsed row,
/// ticked unless the import leaves it out, with its future camera letter.
/// Ticking writes the import's unticked rows; the sheet calls refresh() when
/// the import changes. Every row is listed, however many.
class CardwiseImportPreviewModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { rowNumberRole = Qt::UserRole + 1, nameRole, letterRole, typeRole };

    explicit CardwiseImportPreviewModel(CardwiseImportViewModel& import, QObject* parent = nullptr);

    /// Re-reads rows, letters and ticks from the import.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    CardwiseImportViewModel& m_import;
    std::vector<CardwiseImport::Row> m_rows;
    std::map<std::int64_t, std::string> m_letters;
    std::set<std::int64_t> m_unchecked;
};

/// Draws one preview line: tick box, row number, name, letter and type, in
/// fixed columns; a click on the tick box toggles the row.
class CardwiseImportPreviewDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int lineHeight = 26;
    /// Where the tick box of a line at `line` is drawn.
    static QRect tickRect(const QRect& line);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

/// The list itself: as tall as its lines, so the sheet's body scrolls them.
class CardwiseImportPreviewList : public QListView {
    Q_OBJECT

public:
    explicit CardwiseImportPreviewList(CardwiseImportPreviewModel& model, QWidget* parent = nullptr);
    void fitToRows();
};

} // namespace reelkit
