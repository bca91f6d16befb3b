#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <array>

#include "core/LogLine.h"

namespace reelkit {

class LogBuffer;

/// The committed lines of a LogBuffer as a list model, one row per line,
/// oldest first. It follows the buffer's commits incrementally: trimmed
/// lines leave from the top, appended lines arrive at the bottom, and a
/// clear resets it. Main thread, like the buffer.
class LogListModel : public QAbstractListModel {
    Q_OBJECT

public:
    /// Text colour per severity, in LogSeverity order.
    using SeverityColors = std::array<QColor, 5>;
    enum Role { SeverityRole = Qt::UserRole + 1 };

    LogListModel(LogBuffer& buffer, SeverityColors colors, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QColor colorOf(LogSeverity severity) const {
        return m_colors[static_cast<std::size_t>(severity)];
    }
    /// Recolours every row (a page switching its look).
    void setSeverityColors(const SeverityColors& colors);

private:
    void onCommitted(int removedFromFront, int appended);
    void onCleared();

    QPointer<LogBuffer> m_buffer;
    SeverityColors m_colors;
    int m_rows = 0;
    int m_pendingFrontRemoval = 0;
};

/// Shows a LogBuffer: one line per row ("[HH:mm:ss] message") coloured by
/// severity, newest at the bottom. A line longer than the list is wide
/// wraps onto more rows of text; the list never scrolls sideways. Each commit scrolls to its last line,
/// also when the user had scrolled up; a clear empties it without
/// scrolling. Selected lines copy as text, one per line. No title, clear
/// button or height of its own: the page frames it.
class LogView : public QListView {
    Q_OBJECT

public:
    enum class Look {
        /// Plain list in the system's colours.
        system,
        /// The design system's dark log panel.
        panel,
    };

    explicit LogView(LogBuffer& buffer, QWidget* parent = nullptr)
        : LogView(buffer, Look::system, parent) {}
    LogView(LogBuffer& buffer, Look look, QWidget* parent = nullptr);

    LogListModel* logModel() const { return m_model; }
    /// Shows only the newest `lines` lines (0: all of them).
    void setLineLimit(int lines);
    /// The selected rows' texts, top to bottom, joined by newlines.
    QString selectedText() const;
    /// Puts selectedText() on the clipboard (nothing when no row is selected).
    void copySelection() const;

    void doItemsLayout() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class WrappingRowDelegate;

    LogListModel* m_model;
    WrappingRowDelegate* m_delegate = nullptr;
};

/// The design-system log panel: a LogView in the panel look.
class DSLogPanel : public LogView {
    Q_OBJECT

public:
    explicit DSLogPanel(LogBuffer& buffer, QWidget* parent = nullptr)
        : LogView(buffer, Look::panel, parent) {}
};

} // namespace reelkit
