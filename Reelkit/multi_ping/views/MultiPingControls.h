#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

#include "core/LogSeverity.h"
#include "multi_ping/views/MultiPingWidgets.h"

class QVBoxLayout;

namespace reelkit {

class LogBuffer;
class LogView;

/// A titled card of the module page ("CONTROLS", "SETTINGS", ...): the
/// title over the content, 14 points in, on the section background with
/// the outline over it.
class MultiPingSection : public MultiPingCard {
    Q_OBJECT
public:
    MultiPingSection(MultiPingThemeSource theme, const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return m_content; }
    void restyle();

private:
    MultiPingLabel* m_title;
    QVBoxLayout* m_content;
};

/// A button of the module: symbol and title on the button face, outlined,
/// 30 points high. The destructive role has a danger title on a danger
/// face; any disabled button sits on the button face at 45 % and is drawn
/// at 45 %.
class MultiPingTerminalButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { normal, destructive };
    struct Metrics {
        int padding = 10;
        int spacing = 7;
        double iconSize = 12;
        /// Stretched to the width offered (page buttons), else as wide as
        /// the content (bar and sheet buttons).
        bool stretched = true;
    };
    static constexpr Metrics pageMetrics{10, 7, 12, true};
    static constexpr Metrics barMetrics{9, 6, 11, false};
    static constexpr Metrics sheetMetrics{10, 6, 11.5, false};

    MultiPingTerminalButton(MultiPingThemeSource theme, const QString& title, const QString& icon,
                            Role role = Role::normal, QWidget* parent = nullptr,
                            Metrics metrics = pageMetrics);

    static QColor titleColor(const MultiPingTheme& theme, Role role);
    static QColor faceColor(const MultiPingTheme& theme, Role role, bool enabled);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingThemeSource m_theme;
    QString m_icon;
    Role m_role;
    Metrics m_metrics;
};

/// Draws `field` flat on `background` without a border, its text in
/// `text` (the placeholder at half its opacity) inside `padding`.
void multiPingFlatField(QLineEdit* field, const QColor& background, const QColor& text, const QMargins& padding);

/// A page text field on the log background; an invalid one has a 1.5-point
/// danger outline instead of the 1-point outline.
class MultiPingTextField : public QLineEdit {
    Q_OBJECT
public:
    MultiPingTextField(MultiPingThemeSource theme, const QString& placeholder,
                       QWidget* parent = nullptr);

    void setInvalid(bool invalid);
    bool isInvalid() const { return m_invalid; }
    void restyle();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingThemeSource m_theme;
    bool m_invalid = false;
};

/// The check box with a label used for every on/off option: the whole
/// row, blank space included, flips it.
class MultiPingCheckToggle : public QAbstractButton {
    Q_OBJECT
public:
    MultiPingCheckToggle(MultiPingThemeSource theme, const QString& label,
                         QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    MultiPingThemeSource m_theme;
};

/// The "LOG / WARNINGS" panel: the newest 120 lines of the module's log,
/// "[HH:mm:ss] message" coloured by severity in the look's colours, 150
/// points high.
class MultiPingLogPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int lineLimit = 120;

    MultiPingLogPanel(LogBuffer& log, MultiPingThemeSource theme, QWidget* parent = nullptr);

    LogView* logView() const { return m_view; }
    static QColor lineColor(const MultiPingTheme& theme, LogSeverity severity);
    /// Re-reads colours and font from the theme.
    void restyle();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingThemeSource m_theme;
    LogView* m_view;
};

} // namespace reelkit
