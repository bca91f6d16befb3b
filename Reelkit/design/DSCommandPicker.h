#pragma once

#include <QPushButton>

#include "core/AppCommand.h"

class QLabel;
class QMenu;

namespace reelkit {

/// Picks the command of a control-surface button among the three sync
/// commands. The face shows the current command's name (also for a command
/// outside the three, which then has no checked item) and a chevron.
class DSCommandPicker : public QPushButton {
    Q_OBJECT

public:
    explicit DSCommandPicker(AppCommand selection = AppCommand::syncSelectedJob,
                             QWidget* parent = nullptr);

    AppCommand selection() const { return m_selection; }
    /// Silent; a value equal to the current one changes nothing.
    void setSelection(AppCommand command);
    QMenu* commandMenu() const { return m_menu; }
    /// The name shown on the closed control.
    QString shownName() const;

    /// The commands the menu offers, in order.
    static constexpr std::array<AppCommand, 3> offered{
        AppCommand::syncSelectedJob, AppCommand::syncSelectedJob2, AppCommand::syncSelectedJob3};

Q_SIGNALS:
    void edited(AppCommand command);

private:
    void refresh();

    AppCommand m_selection;
    QMenu* m_menu;
    QLabel* m_name;
    QLabel* m_chevron;
};

} // namespace reelkit
