#include <QBoxLayout>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>

#include "core/ByteSize.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSRow.h"
#include "design/DSKeyboard.h"
#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/DirectoryDropTarget.h"
#include "disk_speed/engine/DiskSpeedMountedVolumes.h"
#include "disk_speed/page/DiskSpeedComponents.h"
#include "disk_speed/page/DiskSpeedView.h"
#include "disk_speed/page/DiskSpeedViewModel.h"

namespace reelkit {

namespace detail {
DSSection* diskSpeedSection(const QString& label, const QString& icon);
DSButton* diskSpeedButton(const QString& title, DSButton::Variant variant, const QString& icon,
                          bool compact);
QWidget* diskSpeedRow(std::initializer_list<QWidget*> items, int spacing, bool trailingStretch);

void diskSpeedClearLayout(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of the page at once (a row may be the sender of the click
            // that changed the list), deleted once the event is over.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

/// A picker `width` wide where there is room; a narrow window may take some
/// of that back, down to what still shows the longest choice.
class DiskSpeedPicker final : public QComboBox {
public:
    explicit DiskSpeedPicker(int width) : m_width(width) { setMaximumWidth(width); }
    QSize sizeHint() const override {
        return {m_width, QComboBox::sizeHint().height()};
    }
    QSize minimumSizeHint() const override {
        const QSize least = QComboBox::minimumSizeHint();
        return {std::min(m_width, least.width()), least.height()};
    }

private:
    int m_width;
};

QComboBox* diskSpeedPicker(const QStringList& options, int width) {
    auto* picker = new DiskSpeedPicker(width);
    picker->addItems(options);
    picker->setFont(DS::Font::small());
    return picker;
}

QLabel* diskSpeedNote(const QString& text, const QColor& color = DS::Color::text3()) {
    auto* label = diskSpeedPlainLabel(text, DS::Font::xsmall(), color);
    label->setWordWrap(true);
    return label;
}

QWidget* diskSpeedSeparator() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, DS::Color::border1());
    line->setPalette(palette);
    return line;
}

} // namespace detail

using namespace detail;

// ---- directory selection -----------------------------------------------------------

void DiskSpeedView::dropFolders(const QStringList& folders) {
    std::vector<std::string> paths;
    for (const auto& folder : folders)
        paths.push_back(folder.toStdString());
    m_model.addDroppedDirectories(paths);
}

QWidget* DiskSpeedView::buildDirectories() {
    auto* section =
        diskSpeedSection(QStringLiteral("Directory Selection"), QStringLiteral("externaldrive"));
    section->setObjectName(QStringLiteral("directories"));
    m_addDirectory = diskSpeedButton(QStringLiteral("Add Directory"), DSButton::Variant::ghost,
                                     QStringLiteral("folder.badge.plus"), true);
    m_clearAll = diskSpeedButton(QStringLiteral("Clear All"), DSButton::Variant::ghost, {}, true);
    section->addHeadRight(m_addDirectory);
    section->addHeadRight(m_clearAll);
    connect(m_addDirectory, &DSButton::clicked, &m_model, &DiskSpeedViewModel::addDirectories);
    connect(m_clearAll, &DSButton::clicked, &m_model, &DiskSpeedViewModel::clearDirectories);
    m_noTargets = new DSMutedNote(
        QStringLiteral("No target directories selected. Drag drives here or use Add Directory."));
    section->addWidget(m_noTargets);
    auto* list = new QWidget;
    m_directoryList = new QVBoxLayout(list);
    m_directoryList->setContentsMargins(0, 0, 0, 0);
    m_directoryList->setSpacing(8);
    section->addWidget(list);
    // The model ignores drops during a run.
    directoryDropTarget(section, 10, [this](const QStringList& folders) { dropFolders(folders); });
    m_sections.push_back(section);
    return section;
}

void DiskSpeedView::refreshDirectories() {
    const auto& targets = m_model.targetStates();
    const bool running = m_model.isRunning();
    m_addDirectory->setEnabled(!running);
    m_clearAll->setEnabled(!running && !targets.empty());
    m_noTargets->setVisible(targets.empty());
    std::vector<std::pair<Uuid, std::string>> keys;
    for (const auto& t : targets)
        keys.emplace_back(t.id, t.directoryURL.string() + "\n" + t.volumeKind + "\n" +
                                    t.volumeWarning.value_or(""));
    if (keys != m_directoryKeys) {
        diskSpeedClearLayout(m_directoryList);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const auto& t = targets[i];
            auto* block = new QWidget;
            auto* column = new QVBoxLayout(block);
            column->setContentsMargins(0, 2, 0, 2);
            column->setSpacing(6);
            const Uuid id = t.id;
            auto* field = new DiskSpeedPathField(
                QString::fromStdString(t.directoryURL.string()), [this, id](const QString& text) {
                    return m_model.updateDirectoryPath(id, text.toStdString());
                });
            field->setObjectName(QStringLiteral("pathField"));
            auto* pill = new DSStatePill(QString::fromStdString(t.volumeKind),
                                         t.volumeWarning ? DSStatePill::State::warn
                                                         : DSStatePill::State::ok);
            auto* remove = diskSpeedButton(QStringLiteral("Remove"), DSButton::Variant::ghost,
                                           QStringLiteral("minus.circle"), true);
            remove->setObjectName(QStringLiteral("remove"));
            connect(remove, &DSButton::clicked, this, [this, id] { m_model.removeDirectory(id); });
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(8);
            rowLayout->addWidget(field, 1);
            rowLayout->addWidget(pill);
            rowLayout->addWidget(remove);
            column->addWidget(row);
            if (t.volumeWarning) {
                auto* warning = new DiskSpeedIssueLine(false);
                warning->setText(QString::fromStdString(*t.volumeWarning));
                column->addWidget(warning);
            }
            // Every directory has a path field and a Remove: a reader tells
            // them apart by the directory they belong to.
            DS::nameGroup(block, QStringLiteral("Directory %1").arg(i + 1));
            m_directoryList->addWidget(block);
            if (i + 1 < targets.size()) m_directoryList->addWidget(diskSpeedSeparator());
        }
        m_directoryKeys = keys;
        // Directories alike but for their drive each keep in view what
        // tells them apart.
        QList<DSInput*> fields;
        for (auto* field : findChildren<DiskSpeedPathField*>(QStringLiteral("pathField"))) fields << field->input();
        DSInput::shortenApart(fields);
    }
    for (auto* field : findChildren<DiskSpeedPathField*>(QStringLiteral("pathField")))
        field->setDisabled(running);
    for (auto* remove :
         m_directoryList->parentWidget()->findChildren<DSButton*>(QStringLiteral("remove")))
        remove->setEnabled(!running);
}

// ---- mounted volumes -----------------------------------------------------------------

QWidget* DiskSpeedView::buildVolumes() {
    // No drawing of an internal drive here; the card symbol stands for any drive.
    auto* section = diskSpeedSection(QStringLiteral("Mounted Volumes"), QStringLiteral("sdcard"));
    section->setObjectName(QStringLiteral("volumes"));
    auto* refresh = diskSpeedButton(QStringLiteral("Refresh"), DSButton::Variant::ghost,
                                    QStringLiteral("arrow.clockwise"), true);
    section->addHeadRight(refresh);
    connect(refresh, &DSButton::clicked, this, [this] { m_model.refreshMountedVolumes(true); });
    m_autoAdd =
        new DSCheck(QStringLiteral("Automatically add external %1 volumes")
                        .arg(QString::fromUtf8(DiskSpeedMountedVolumes::eligibleKindsText)));
    connect(m_autoAdd, &DSCheck::edited, this, [this](bool on) {
        auto settings = m_model.settings();
        settings.autoAddMountedVolumes = on;
        m_model.setSettings(settings);
    });
    section->addWidget(m_autoAdd);
    section->addWidget(
        new DSMutedNote(QStringLiteral("Adds each eligible drive as a target when it mounts (after "
                                       "the current run, if one is going). The startup "
                                       "drive, internal, network and disk-image volumes, Time "
                                       "Machine backup drives from a Mac, FAT32 and exFAT are "
                                       "never added. A drive you "
                                       "remove stays out until it's unmounted.")));
    m_noVolumes = new DSMutedNote(QStringLiteral("No external volumes mounted."));
    section->addWidget(m_noVolumes);
    auto* list = new QWidget;
    m_volumeList = new QVBoxLayout(list);
    m_volumeList->setContentsMargins(0, 0, 0, 0);
    m_volumeList->setSpacing(0);
    section->addWidget(list);
    m_sections.push_back(section);
    return section;
}

void DiskSpeedView::refreshVolumes() {
    const auto& volumes = m_model.mountedVolumes();
    // Live figures change the targets many times a second; the rows only
    // change with the volumes, what is a target and whether a run is going.
    std::vector<std::string> key{m_model.isRunning() ? "running" : "idle"};
    for (const auto& v : volumes)
        key.push_back(v.name + "\n" + v.path + "\n" + v.fileSystemLabel + "\n" +
                      v.ineligibleReason.value_or("") + "\n" +
                      std::to_string(v.capacityBytes.value_or(-1)) +
                      (m_model.isTargeted(v) ? "\n+" : "\n-"));
    if (key == m_volumeKeys) return;
    m_volumeKeys = key;
    m_noVolumes->setVisible(volumes.empty());
    diskSpeedClearLayout(m_volumeList);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const auto& v = volumes[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("volumeRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(diskSpeedPlainLabel(QString::fromStdString(v.name), DS::Font::monoSmall(),
                                             DS::Color::text1()));
        auto* detail = new DSElidedLabel;
        detail->setTextFormat(Qt::PlainText);
        detail->setFont(DS::Font::xsmall());
        DS::setTextColor(detail, DS::Color::text3());
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QString detailText = QString::fromStdString(v.path + "  " + v.fileSystemLabel);
        if (v.capacityBytes)
            detailText +=
                QStringLiteral("  ") + QString::fromStdString(ByteSize::format(*v.capacityBytes));
        detail->setFullText(detailText);
        texts->addWidget(detail);
        layout->addLayout(texts, 1);
        if (v.ineligibleReason) {
            layout->addWidget(diskSpeedPlainLabel(QString::fromStdString(*v.ineligibleReason),
                                                  DS::Font::xsmall(), DS::Color::text3()));
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(0.5);
            row->setGraphicsEffect(dim);
        } else if (m_model.isTargeted(v)) {
            layout->addWidget(new DSStatePill(QStringLiteral("Added"), DSStatePill::State::ok));
        } else {
            auto* add = diskSpeedButton(QStringLiteral("Add"), DSButton::Variant::ghost,
                                        QStringLiteral("plus"), true);
            add->setEnabled(!m_model.isRunning());
            connect(add, &DSButton::clicked, this, [this, v] { m_model.addMountedVolume(v); });
            layout->addWidget(add);
        }
        m_volumeList->addWidget(row);
        if (i + 1 < volumes.size()) m_volumeList->addWidget(new DSDivider);
    }
}

// ---- settings ---------------------------------------------------------------------------

namespace {

QStringList presetTexts(std::initializer_list<int> numbers, const QString& suffix) {
    QStringList texts;
    for (int n : numbers)
        texts << QString::number(n) + suffix;
    texts << QStringLiteral("Custom");
    return texts;
}

} // namespace

QWidget* DiskSpeedView::buildSettings() {
    auto* section =
        diskSpeedSection(QStringLiteral("Settings"), QStringLiteral("slider.horizontal.3"));
    section->setObjectName(QStringLiteral("settings"));
    auto edit = [this](auto change) {
        auto settings = m_model.settings();
        change(settings);
        m_model.setSettings(settings);
    };

    m_testMode = new DSSegmented(
        {{int(DiskSpeedTestMode::singleLargeFile), QStringLiteral("Single Large 8K Video File")},
         {int(DiskSpeedTestMode::imageSequence), QStringLiteral("8K Image Sequence")}});
    m_testMode->setMaximumWidth(460);
    section->addRow(QStringLiteral("Test Mode"))->addWidget(m_testMode);
    connect(m_testMode, &DSChoiceRow::edited, this, [edit](const QVariant& value) {
        edit([&](DiskSpeedSettings& s) { s.testMode = DiskSpeedTestMode(value.toInt()); });
    });

    // Single file: size preset, custom size, per-directory need.
    m_singleFileRows = new DSRow(QStringLiteral("Test Size"));
    m_sizePreset = diskSpeedPicker(presetTexts({1, 4, 8, 16, 32, 64}, QStringLiteral(" GB")), 170);
    m_customSize = new DiskSpeedIntStepper(1, int(DiskSpeedSettings::maxCustomLargeFileGB),
                                           QStringLiteral("GB"));
    m_sizeNeed = diskSpeedPlainLabel({}, DS::Font::xsmall(), DS::Color::text3());
    // In a narrow window the need wraps rather than widening the page.
    m_sizeNeed->setWordWrap(true);
    for (QWidget* w : {static_cast<QWidget*>(m_sizePreset), static_cast<QWidget*>(m_customSize),
                       static_cast<QWidget*>(m_sizeNeed)})
        static_cast<DSRow*>(m_singleFileRows)->addWidget(w);
    section->addWidget(m_singleFileRows);
    connect(m_sizePreset, &QComboBox::activated, this, [edit](int index) {
        edit([&](DiskSpeedSettings& s) { s.largeFileSizePreset = DiskSpeedSizePreset(index); });
    });
    connect(m_customSize, &DiskSpeedIntStepper::edited, this, [edit](int value) {
        edit([&](DiskSpeedSettings& s) { s.customLargeFileGB = value; });
    });

    // Image sequence: frame count and frame size.
    m_imageSequenceRows = new QWidget;
    auto* sequence = new QVBoxLayout(m_imageSequenceRows);
    sequence->setContentsMargins(0, 0, 0, 0);
    sequence->setSpacing(8);
    auto* countRow = new DSRow(QStringLiteral("Frame Count"));
    m_frameCountPreset =
        diskSpeedPicker(presetTexts({100, 250, 500, 1000}, QStringLiteral(" frames")), 170);
    m_customFrameCount = new DiskSpeedIntStepper(1, int(DiskSpeedSettings::maxCustomFrameCount),
                                                 QStringLiteral("frames"));
    countRow->addWidget(m_frameCountPreset);
    countRow->addWidget(m_customFrameCount);
    auto* sizeRow = new DSRow(QStringLiteral("Frame Size"));
    m_frameSizePreset =
        diskSpeedPicker(presetTexts({24, 48, 96, 192}, QStringLiteral(" MB/frame")), 170);
    m_customFrameSize = new DiskSpeedIntStepper(1, int(DiskSpeedSettings::maxCustomFrameSizeMB),
                                                QStringLiteral("MB"));
    m_frameNeed = diskSpeedPlainLabel({}, DS::Font::xsmall(), DS::Color::text3());
    m_frameNeed->setWordWrap(true);
    sizeRow->addWidget(m_frameSizePreset);
    sizeRow->addWidget(m_customFrameSize);
    sizeRow->addWidget(m_frameNeed);
    sequence->addWidget(countRow);
    sequence->addWidget(sizeRow);
    section->addWidget(m_imageSequenceRows);
    connect(m_frameCountPreset, &QComboBox::activated, this, [edit](int index) {
        edit([&](DiskSpeedSettings& s) { s.frameCountPreset = DiskSpeedFrameCountPreset(index); });
    });
    connect(m_customFrameCount, &DiskSpeedIntStepper::edited, this,
            [edit](int value) { edit([&](DiskSpeedSettings& s) { s.customFrameCount = value; }); });
    connect(m_frameSizePreset, &QComboBox::activated, this, [edit](int index) {
        edit([&](DiskSpeedSettings& s) { s.frameSizePreset = DiskSpeedFrameSizePreset(index); });
    });
    connect(m_customFrameSize, &DiskSpeedIntStepper::edited, this, [edit](int value) {
        edit([&](DiskSpeedSettings& s) { s.customFrameSizeMB = value; });
    });

    section->addWidget(new DSDivider);
    m_simultaneous = new DSCheck(QStringLiteral("Run all directories simultaneously"));
    m_keepFiles = new DSCheck(QStringLiteral("Keep test files after stop"));
    section->addWidget(diskSpeedRow({m_simultaneous, m_keepFiles}, 24, true));
    connect(m_simultaneous, &DSCheck::edited, this,
            [edit](bool on) { edit([&](DiskSpeedSettings& s) { s.runSimultaneously = on; }); });
    connect(m_keepFiles, &DSCheck::edited, this, [edit](bool on) {
        edit([&](DiskSpeedSettings& s) { s.keepTestFilesAfterStop = on; });
    });

    // Spotlight: nothing here indexes volumes, so both choices are shown as
    // they were stored but cannot be changed.
    m_disableSpotlight = new DSCheck(QStringLiteral("Disable Spotlight on target drives"));
    m_spotlightMarker = new DSCheck(QStringLiteral("Also write .metadata_never_index marker"));
    section->addWidget(diskSpeedRow({m_disableSpotlight, m_spotlightMarker}, 24, true));
    connect(m_disableSpotlight, &DSCheck::edited, &m_model,
            &DiskSpeedViewModel::setDisableSpotlight);
    connect(m_spotlightMarker, &DSCheck::edited, &m_model,
            &DiskSpeedViewModel::setSpotlightWriteMarker);
    m_spotlightNote = diskSpeedNote(
        QStringLiteral("Spotlight indexing control is not available on this system."));
    section->addWidget(m_spotlightNote);

    section->addWidget(new DSDivider);
    section->addWidget(buildLogging());
    m_sections.push_back(section);
    return section;
}

QWidget* DiskSpeedView::buildLogging() {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_driveLog = new DSCheck(QStringLiteral("Enable Log (per drive)"));
    m_projectLog = new DSCheck(QStringLiteral("Enable Project Log"));
    m_chooseLocation = diskSpeedButton(QStringLiteral("Choose Location"), DSButton::Variant::ghost,
                                       QStringLiteral("folder"), true);
    column->addWidget(diskSpeedRow({m_driveLog, m_projectLog, m_chooseLocation}, 24, true));
    connect(m_driveLog, &DSCheck::edited, this, [this](bool on) {
        auto s = m_model.settings();
        s.enableDriveLog = on;
        m_model.setSettings(s);
    });
    connect(m_projectLog, &DSCheck::edited, &m_model, &DiskSpeedViewModel::setEnableProjectLog);
    connect(m_chooseLocation, &DSButton::clicked, &m_model,
            &DiskSpeedViewModel::chooseProjectLogLocation);
    m_driveLogNote = diskSpeedNote(
        QStringLiteral("Writes a text report to the root of each tested drive after the run."));
    column->addWidget(m_driveLogNote);
    auto* projectLine = new DSElidedLabel;
    projectLine->setTextFormat(Qt::PlainText);
    projectLine->setFont(DS::Font::xsmall());
    projectLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_projectLogLine = projectLine;
    column->addWidget(projectLine);

    m_csvLog = new DSCheck(QStringLiteral("Export CSV speed log"));
    m_interval = diskSpeedPicker({QStringLiteral("Every update (native)"), QStringLiteral("0.25 s"),
                                  QStringLiteral("0.5 s"), QStringLiteral("1 s"),
                                  QStringLiteral("2 s"), QStringLiteral("5 s")},
                                 180);
    m_intervalRow = diskSpeedRow({diskSpeedPlainLabel(QStringLiteral("Sample interval"),
                                                      DS::Font::system(12), DS::Color::text2()),
                                  m_interval},
                                 6, false);
    column->addWidget(diskSpeedRow({m_csvLog, m_intervalRow}, 24, true));
    connect(m_csvLog, &DSCheck::edited, this, [this](bool on) {
        auto s = m_model.settings();
        s.enableCSVSpeedLog = on;
        m_model.setSettings(s);
    });
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        auto s = m_model.settings();
        s.csvSampleInterval = DiskSpeedCSVSampleInterval(index);
        m_model.setSettings(s);
    });
    m_csvNote =
        diskSpeedNote(QStringLiteral("Records read/write speed samples for graphing in a "
                                     "spreadsheet. A fixed interval thins dense samples to "
                                     "roughly that spacing; DiskSpeed reports one speed per "
                                     "write/read pass, so very fast tests need a larger Test "
                                     "Size for more data."));
    column->addWidget(m_csvNote);
    return block;
}

void DiskSpeedView::refreshSettings() {
    const auto& s = m_model.settings();
    const bool running = m_model.isRunning();
    m_testMode->setSelection(int(s.testMode));
    m_testMode->setEnabled(!running);
    const bool single = s.testMode == DiskSpeedTestMode::singleLargeFile;
    m_singleFileRows->setVisible(single);
    m_imageSequenceRows->setVisible(!single);
    m_sizePreset->setCurrentIndex(int(s.largeFileSizePreset));
    m_frameCountPreset->setCurrentIndex(int(s.frameCountPreset));
    m_frameSizePreset->setCurrentIndex(int(s.frameSizePreset));
    m_customSize->setShownValue(int(s.customLargeFileGB));
    m_customFrameCount->setShownValue(int(s.customFrameCount));
    m_customFrameSize->setShownValue(int(s.customFrameSizeMB));
    m_customSize->setVisible(s.largeFileSizePreset == DiskSpeedSizePreset::custom);
    m_customFrameCount->setVisible(s.frameCountPreset == DiskSpeedFrameCountPreset::custom);
    m_customFrameSize->setVisible(s.frameSizePreset == DiskSpeedFrameSizePreset::custom);
    m_sizeNeed->setText(QStringLiteral("Per directory: ") +
                        QString::fromStdString(DiskSpeedFormat::decimalBytes(s.largeFileBytes())));
    auto sequenceSettings = s;
    sequenceSettings.testMode = DiskSpeedTestMode::imageSequence;
    m_frameNeed->setText(QStringLiteral("Per directory: ") +
                         QString::fromStdString(DiskSpeedFormat::decimalBytes(
                             sequenceSettings.requiredBytesPerDirectory())));
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_sizePreset, m_frameCountPreset, m_frameSizePreset, m_customSize, m_customFrameCount,
             m_customFrameSize, m_simultaneous, m_keepFiles, m_driveLog, m_projectLog,
             m_chooseLocation, m_csvLog, m_interval})
        w->setEnabled(!running);
    m_simultaneous->setOn(s.runSimultaneously);
    m_keepFiles->setOn(s.keepTestFilesAfterStop);

    m_disableSpotlight->setOn(s.disableSpotlight);
    m_spotlightMarker->setOn(s.spotlightWriteMarker);
    const bool spotlight = DiskSpeedViewModel::spotlightControlAvailable && !running &&
                           m_model.activeSpotlightJobs() <= 0;
    m_disableSpotlight->setEnabled(spotlight);
    m_spotlightMarker->setEnabled(spotlight);

    m_autoAdd->setOn(s.autoAddMountedVolumes);
    m_driveLog->setOn(s.enableDriveLog);
    m_projectLog->setOn(s.enableProjectLog);
    m_chooseLocation->setVisible(s.enableProjectLog);
    m_driveLogNote->setVisible(s.enableDriveLog);
    auto* projectLine = static_cast<DSElidedLabel*>(m_projectLogLine);
    projectLine->setVisible(s.enableProjectLog);
    if (s.projectLogPath.empty()) {
        projectLine->setHint(QStringLiteral("Choose a location for the combined project log."));
        DS::setTextColor(projectLine, DS::Color::warn());
    } else {
        projectLine->setFullText(QStringLiteral("Project log: ") +
                                 QString::fromStdString(s.projectLogPath));
        DS::setTextColor(projectLine, DS::Color::text3());
    }
    m_csvLog->setOn(s.enableCSVSpeedLog);
    m_intervalRow->setVisible(s.enableCSVSpeedLog);
    m_interval->setCurrentIndex(int(s.csvSampleInterval));
    m_csvNote->setVisible(s.enableCSVSpeedLog);
    m_clearLog->setEnabled(!running);
}

} // namespace reelkit
