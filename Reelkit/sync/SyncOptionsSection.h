#pragma once

#include "design/DSSection.h"

class QComboBox;
class QWidget;

namespace reelkit {

class DSCheck;
class SyncViewModel;

/// The "Options" section of the sync page: eight option checks and the
/// verification tier picker, each bound to one field of the sync settings.
/// `model` must outlive the section.
class SyncOptionsSection : public DSSection {
    Q_OBJECT

public:
    explicit SyncOptionsSection(SyncViewModel& model, QWidget* parent = nullptr);

    void refresh();

    /// @name The parts, for tests
    /// @{
    /// The eight checks in grid order, "Enable logging" first.
    const std::vector<DSCheck*>& checks() const { return m_checks; }
    /// The check labelled `label`; null when there is none.
    DSCheck* check(const QString& label) const;
    /// The "Verify" row: it carries the tier's hover help.
    QWidget* tierRow() const { return m_tierRow; }
    QComboBox* tierPicker() const { return m_tier; }
    /// @}

private:
    SyncViewModel& m_model;
    std::vector<DSCheck*> m_checks;
    QWidget* m_tierRow = nullptr;
    QComboBox* m_tier = nullptr;
};

} // namespace reelkit
