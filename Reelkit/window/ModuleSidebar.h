#pragma once

#include <QAbstractButton>
#include <QKeySequence>
#include <QWidget>
#include <vector>

#include "core/ModuleID.h"

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace reelkit {

/// One module's row of the sidebar: its icon and, when expanded, its name;
/// filled and marked when selected. Clicking it is its action.
class ModuleSidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit ModuleSidebarRow(ModuleID module, QWidget* parent = nullptr);

    ModuleID module() const { return m_module; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isCollapsed() const { return m_collapsed; }
    /// Collapsed rows show only the icon, with the module's name as tooltip.
    void setCollapsed(bool collapsed);
    /// Outlines the row as the one the keyboard is on.
    void setKeyboardCurrent(bool current);
    bool isKeyboardCurrent() const { return m_keyboardCurrent; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ModuleID m_module;
    // Measured once: every layout pass asks each row, and shaping the
    // name again each time is most of what a pass costs. -1 until measured.
    mutable int m_nameWidth = -1;
    mutable int m_height = -1;
    bool m_selected = false;
    bool m_collapsed = false;
    bool m_keyboardCurrent = false;
};

/// The left column of the main window: the "TOOLS" head with the collapse
/// toggle, one row per module in sidebar order, and the name and version at
/// the foot. 220 wide, or 44 collapsed to icons. It only shows the selection
/// and reports clicks; the content view owns both states.
class ModuleSidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int expandedWidth = 220;
    static constexpr int collapsedWidth = 44;

    explicit ModuleSidebar(QWidget* parent = nullptr);

    /// The icon of a module's row.
    static QString iconName(ModuleID module);
    /// The key that collapses and expands the sidebar (Control with the
    /// Meta key, S).
    static QKeySequence toggleShortcut();

    void setSelected(ModuleID module);
    bool isCollapsed() const { return m_collapsed; }
    /// Changes the layout at once, or eased over 0.18 s when `animated`.
    void setCollapsed(bool collapsed, bool animated = false);

    const std::vector<ModuleSidebarRow*>& rows() const { return m_rows; }
    QAbstractButton* toggleButton() const { return m_toggle; }
    QWidget* footer() const { return m_footer; }
    /// The module the keyboard is on.
    ModuleID keyboardModule() const { return m_keyboard; }

Q_SIGNALS:
    void moduleClicked(reelkit::ModuleID module);
    void toggleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyCollapsed();
    void setKeyboardModule(ModuleID module);
    void showKeyboardRow();

    bool m_collapsed = false;
    ModuleID m_keyboard = ModuleID::project;
    ModuleID m_selected = ModuleID::project;
    QLabel* m_tools;
    QAbstractButton* m_toggle;
    QWidget* m_header;
    QWidget* m_list;
    QScrollArea* m_scroller;
    QWidget* m_footer;
    std::vector<ModuleSidebarRow*> m_rows;
    QVariantAnimation* m_animation;
};

} // namespace reelkit
