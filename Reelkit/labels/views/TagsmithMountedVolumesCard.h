#pragma once

#include <map>
#include <string>

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace reelkit {

class DSButton;
class DSMutedNote;
class TagsmithViewModel;
struct TagsmithMountedVolume;

/// The volumes mounted now, which drive each one is linked to, and "Add as
/// Drive" for those no drive claims. Collapses to a one-line summary.
class TagsmithMountedVolumesCard : public QWidget {
    Q_OBJECT
public:
    explicit TagsmithMountedVolumesCard(TagsmithViewModel& model, QWidget* parent = nullptr);

    /// The path when there is one, else the name.
    static std::string volumeKey(const TagsmithMountedVolume& volume);
    /// Volume key to the name of the first drive, in label order, linked to it.
    std::map<std::string, std::string> linkedDriveNamesByVolume() const;
    /// "3 mounted volumes, 1 not linked to a drive." and the like.
    static QString volumesSummary(std::size_t volumes, std::size_t unlinked);
    /// Path, capacity, "ID " serial and source, two spaces apart.
    static QString mountedVolumeDetail(const TagsmithMountedVolume& volume);

    void setShowVolumes(bool show);
    QWidget* list() const { return m_list; }
    QLabel* unlinkedCount() const { return m_unlinked; }
    DSButton* toggleButton() const { return m_toggle; }
    DSMutedNote* summaryNote() const { return m_summary; }

private:
    void refresh();

    TagsmithViewModel& m_model;
    bool m_showVolumes = true;
    QLabel* m_unlinked;
    DSButton* m_toggle;
    DSMutedNote* m_summary;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    DSMutedNote* m_serialNote;
};

} // namespace reelkit
