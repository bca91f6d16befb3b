#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "platform/Uuid.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace reelkit {

class DSButton;
class DSCheck;
class DSSection;
class DSSegmented;
class DSStatePill;
class DiskSpeedComparisonSummary;
class DiskSpeedIntStepper;
class DiskSpeedPathField;
class DiskSpeedResultCard;
class DiskSpeedViewModel;

/// The disk speed page: start and stop, live results, targets and mounted
/// volumes, the workload, logging and the activity log. Every action goes
/// to the view model; the page keeps nothing but what it shows.
class DiskSpeedView : public QWidget {
    Q_OBJECT

public:
    explicit DiskSpeedView(DiskSpeedViewModel& model, QWidget* parent = nullptr);

    /// The six sections, top to bottom.
    std::vector<DSSection*> sections() const;
    std::vector<DiskSpeedResultCard*> resultCards() const { return m_cards; }
    DiskSpeedComparisonSummary* comparison() const { return m_comparison; }
    /// The Current Write and Current Read tiles' figures.
    QString currentWriteText() const;
    QString currentReadText() const;
    /// Folders dropped on the Directory Selection section.
    void dropFolders(const QStringList& folders);

private:
    QWidget* buildControls();
    QWidget* buildResults();
    QWidget* buildDirectories();
    QWidget* buildVolumes();
    QWidget* buildSettings();
    QWidget* buildLogging();
    QWidget* buildActivityLog();

    void refreshControls();
    void refreshResults();
    void refreshDirectories();
    void refreshVolumes();
    void refreshSettings();

    DiskSpeedViewModel& m_model;
    std::vector<DSSection*> m_sections;

    // Controls and results.
    DSStatePill* m_runPill = nullptr;
    DSButton* m_start = nullptr;
    DSButton* m_stop = nullptr;
    DSButton* m_cleanup = nullptr;
    QLabel* m_runCaption = nullptr;
    QLabel* m_currentWrite = nullptr;
    QLabel* m_currentRead = nullptr;
    QLabel* m_noResults = nullptr;
    DiskSpeedComparisonSummary* m_comparison = nullptr;
    QVBoxLayout* m_cardList = nullptr;
    std::vector<DiskSpeedResultCard*> m_cards;
    std::vector<Uuid> m_cardIds;

    // Targets and volumes.
    DSButton* m_addDirectory = nullptr;
    DSButton* m_clearAll = nullptr;
    QLabel* m_noTargets = nullptr;
    QVBoxLayout* m_directoryList = nullptr;
    std::vector<std::pair<Uuid, std::string>> m_directoryKeys;
    DSCheck* m_autoAdd = nullptr;
    QLabel* m_noVolumes = nullptr;
    QVBoxLayout* m_volumeList = nullptr;
    std::vector<std::string> m_volumeKeys;

    // Settings.
    DSSegmented* m_testMode = nullptr;
    QWidget* m_singleFileRows = nullptr;
    QWidget* m_imageSequenceRows = nullptr;
    QComboBox* m_sizePreset = nullptr;
    QComboBox* m_frameCountPreset = nullptr;
    QComboBox* m_frameSizePreset = nullptr;
    DiskSpeedIntStepper* m_customSize = nullptr;
    DiskSpeedIntStepper* m_customFrameCount = nullptr;
    DiskSpeedIntStepper* m_customFrameSize = nullptr;
    QLabel* m_sizeNeed = nullptr;
    QLabel* m_frameNeed = nullptr;
    DSCheck* m_simultaneous = nullptr;
    DSCheck* m_keepFiles = nullptr;
    DSCheck* m_disableSpotlight = nullptr;
    DSCheck* m_spotlightMarker = nullptr;
    QLabel* m_spotlightNote = nullptr;

    // Logging.
    DSCheck* m_driveLog = nullptr;
    DSCheck* m_projectLog = nullptr;
    DSButton* m_chooseLocation = nullptr;
    QLabel* m_driveLogNote = nullptr;
    QWidget* m_projectLogLine = nullptr;
    DSCheck* m_csvLog = nullptr;
    QWidget* m_intervalRow = nullptr;
    QComboBox* m_interval = nullptr;
    QLabel* m_csvNote = nullptr;
    DSButton* m_clearLog = nullptr;
};

} // namespace reelkit
