#pragma once

#include <QRegion>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <map>
#include <optional>

#include "platform/Uuid.h"

class QFontMetrics;

namespace reelkit {

class MultiPingBlinkClock;
class MultiPingColumnHeader;
class MultiPingDeviceTableModel;
class MultiPingViewModel;

/// The rows of the device table; the frame around it is
/// MultiPingDeviceTableView.
class MultiPingDeviceGrid : public QTableView {
    Q_OBJECT
public:
    explicit MultiPingDeviceGrid(QWidget* parent = nullptr);

    /// Repaints of changed rows wait this long and go out together, so
    /// hundreds of results a second cost a few paints, not hundreds.
    static constexpr int repaintDelayMs = 40;

    /// The model re-sorted and only `rows` show another device: the
    /// layout that follows repaints those rows (with any batch of changed
    /// rows still waiting), not the whole table.
    void noteRowsReordered(const QList<int>& rows);

    void doItemsLayout() override;
    /// Where an empty table says so, in the viewport.
    QRectF emptyTextArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;

private:
    friend class MultiPingDeviceTableView;
    MultiPingViewModel* m_viewModel = nullptr;
    QRegion m_dirty;
    QTimer m_repaint;
    /// Set between a re-sort and the layout it causes.
    std::optional<QList<int>> m_reorderedRows;
    /// The heights moved rows had when last painted, by row.
    std::map<int, int> m_paintedHeights;
};

/// The table of monitored devices: sortable, resizable header, one row
/// per device with alert colours and blinking, name and host edited in
/// place (double click; Return or leaving the field commits once, Escape
/// discards). With `scrollsVertically` false it is as tall as its rows and
/// scrolls only sideways, for a page that scrolls itself. Main thread.
class MultiPingDeviceTableView : public QWidget {
    Q_OBJECT
public:
    enum class EditColumn { name, host };

    MultiPingDeviceTableView(MultiPingViewModel& viewModel, bool scrollsVertically,
                             QWidget* parent = nullptr, MultiPingBlinkClock* clock = nullptr);
    ~MultiPingDeviceTableView() override;

    QTableView* grid() const;
    MultiPingColumnHeader* header() const { return m_header; }
    MultiPingDeviceTableModel* tableModel() const { return m_model; }

    /// `text` in lines no wider than `width`, at most `lines` of them: each
    /// line ends after the last space, dot, hyphen or underscore that leaves
    /// it within the width (between the words of a name, the labels of a host
    /// name), or before one where a word alone fills it; only a word wider than
    /// the whole width is broken inside, and only what the last line cannot
    /// hold is cut, behind an ellipsis.
    static QStringList cellLines(const QString& text, const QFontMetrics& metrics, int width,
                                 int lines);

    const std::optional<Uuid>& editingDeviceID() const { return m_editingDeviceID; }
    EditColumn editingColumn() const { return m_editingColumn; }

    /// Starts an edit of `column` of device `id` (replacing any open one).
    void beginEdit(const Uuid& id, EditColumn column);
    /// Sends the edit of `column` of `id` with `text` to the view model,
    /// unless that edit was already committed or discarded.
    void commitEdit(const Uuid& id, EditColumn column, const QString& text);
    /// Ends the edit without a change.
    void cancelEdit();
    /// The field for `column` of `id` opened.
    void noteEditStarted(const Uuid& id, EditColumn column);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applySettings();
    /// Sizes the columns to the table's width (MultiPingTableMetrics::fittedWidths).
    void fitColumns();
    void updateHeight();
    /// The height row `row` needs for the lines of its name and host at
    /// their columns' widths: the usual one, or more.
    int rowHeightOf(int row) const;
    /// Gives rows `first` to `last` the heights they need.
    void fitRowHeights(int first, int last);
    void repaintBlinking();

    MultiPingViewModel& m_viewModel;
    bool m_scrollsVertically;
    MultiPingBlinkClock& m_clock;
    MultiPingDeviceTableModel* m_model;
    MultiPingDeviceGrid* m_grid;
    MultiPingColumnHeader* m_header;
    std::optional<Uuid> m_editingDeviceID;
    EditColumn m_editingColumn = EditColumn::name;
    /// Rows a re-sort moved, until its layout change is over.
    QList<int> m_movedRows;
};

} // namespace reelkit
