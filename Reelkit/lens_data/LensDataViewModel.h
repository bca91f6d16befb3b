#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/LogBuffer.h"
#include "lens_data/LensDataSettings.h"

namespace reelkit {

class DialogService;
class SettingsStore;

/// The lens-data converter module: the focus unit, the imported XML files and
/// their export as CSV, one through a save panel or many into a folder. Main
/// thread only; conversion is synchronous.
class LensDataViewModel : public QObject {
    Q_OBJECT

public:
    /// A day of lens data at 24 samples a second is a few tens of MB; a file
    /// beyond this is refused before it is read (conversion runs on the
    /// main thread, and the file is held in memory while it is read).
    static constexpr std::uint64_t inputFileLimit = 64'000'000;

    LensDataViewModel(SettingsStore& store, DialogService& dialogs,
                      std::shared_ptr<LogScheduler> logScheduler = nullptr,
                      QObject* parent = nullptr);
    ~LensDataViewModel() override;

    const LensDataSettings& settings() const noexcept { return m_settings; }
    /// Stores the record when its unit changed.
    void setSettings(const LensDataSettings& settings);
    void setUnit(LensDataEngine::Unit unit);

    LogBuffer& log() noexcept { return m_log; }
    const std::vector<std::filesystem::path>& importedFiles() const noexcept {
        return m_importedFiles;
    }

    /// Asks for XML files; they replace the imported list.
    void importFiles();
    void clearFiles();
    /// One imported file through a save panel, several into a chosen folder.
    void exportFiles();
    void exportSingle(const std::filesystem::path& input);
    void exportBatch(const std::vector<std::filesystem::path>& inputs);
    /// Converts one file, replacing `destination` atomically; logs the outcome.
    bool convert(const std::filesystem::path& input, const std::filesystem::path& destination,
                 LensDataEngine::Unit unit);

    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);

Q_SIGNALS:
    void settingsChanged();
    void importedFilesChanged();

private:
    QPointer<SettingsStore> m_store;
    DialogService& m_dialogs;
    LensDataSettings m_settings;
    LogBuffer m_log;
    std::vector<std::filesystem::path> m_importedFiles;
};

} // namespace reelkit
