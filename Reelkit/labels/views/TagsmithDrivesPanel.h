#pragma once

#include <map>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/Uuid.h"

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace reelkit {

class DSButton;
class DSInput;
class DSMutedNote;
class DSSection;
class TagsmithDriveRow;
class TagsmithFitPill;
class TagsmithIconButton;
class TagsmithMountedVolumesCard;
class TagsmithSelectToggle;
class TagsmithViewModel;
struct TagsmithMountedVolume;

/// The drives of the set: one row per drive with its code, role, audio,
/// codec, volume link, fit and actions, and the mounted volumes below.
class TagsmithDrivesPanel : public QWidget {
    Q_OBJECT
public:
    TagsmithDrivesPanel(TagsmithViewModel& model, bool singleLineRows, QWidget* parent = nullptr);

    void setSingleLineRows(bool single);
    bool singleLineRows() const noexcept { return m_singleLineRows; }

    /// "Sync 2: A001 — 3 drives".
    static QString syncImportLabel(int slot, const std::optional<std::string>& sourceName,
                                   std::size_t destinations);
    /// Name · capacity · "ID " serial.
    static QString linkedSummary(const TagsmithMountedVolume& mount);

    QToolButton* importMenuButton() const { return m_import; }
    DSMutedNote* unassignedNote() const { return m_unassignedNote; }
    DSMutedNote* emptyNote() const { return m_emptyNote; }
    /// The row of drive `id`, or null.
    TagsmithDriveRow* row(const Uuid& id) const;

protected:
    /// Sync runs finish while the page is away: the import menu is looked
    /// at again each time the panel comes on screen.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshImportMenu();

    TagsmithViewModel& m_model;
    bool m_singleLineRows;
    DSSection* m_section;
    QToolButton* m_import;
    DSMutedNote* m_unassignedNote;
    DSMutedNote* m_emptyNote;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rows;
    std::vector<std::pair<Uuid, TagsmithDriveRow*>> m_rowWidgets;
    TagsmithMountedVolumesCard* m_volumes;
};

/// One drive of the set. Built once per drive and updated in place, so a
/// field being typed into keeps its focus while the set re-renders.
class TagsmithDriveRow : public QWidget {
    Q_OBJECT
public:
    /// What every row of one redraw shares, worked out once for the panel.
    struct Context;

    TagsmithDriveRow(TagsmithViewModel& model, const Uuid& id, QWidget* parent = nullptr);
    void setSingleLine(bool single);
    void refresh(const Context& context);

    QLabel* position() const { return m_position; }
    DSInput* nameField() const { return m_name; }
    QComboBox* rolePicker() const { return m_role; }
    QLabel* volumeStatus() const { return m_volume; }
    TagsmithSelectToggle* selectToggle() const { return m_toggle; }
    QWidget* togglePlaceholder() const { return m_toggleSpace; }
    TagsmithFitPill* fitPill() const { return m_fit; }
    /// Eye, up, down, export and trash, in that order.
    const std::vector<TagsmithIconButton*>& actions() const { return m_actions; }
    bool isFocused() const noexcept { return m_focused; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    void fitName();

    TagsmithViewModel& m_model;
    Uuid m_id;
    bool m_single = true;
    bool m_focused = false;
    bool m_unassigned = false;
    bool m_updating = false;
    TagsmithSelectToggle* m_toggle;
    QWidget* m_toggleSpace;
    QLabel* m_position;
    DSInput* m_name;
    QComboBox* m_role;
    QComboBox* m_audio;
    QComboBox* m_codec;
    QWidget* m_volumeBox;
    QLabel* m_dot;
    QLabel* m_volume;
    TagsmithFitPill* m_fit;
    QWidget* m_actionBox;
    std::vector<TagsmithIconButton*> m_actions;
};

} // namespace reelkit
