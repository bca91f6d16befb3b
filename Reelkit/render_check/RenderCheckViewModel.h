#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/LogBuffer.h"
#include "render_check/RenderCheckEngine.h"
#include "render_check/RenderCheckSettings.h"

namespace reelkit {

class DialogService;
class SettingsStore;

/// The render-check module: two check set-ups side by side, each run on its
/// own worker thread, their report lines in one module log and optionally in
/// a log file. Main thread only, apart from the workers it starts.
class RenderCheckViewModel : public QObject {
    Q_OBJECT

public:
    struct ReportLine {
        std::string message;
        LogSeverity severity = LogSeverity::info;
        friend bool operator==(const ReportLine&, const ReportLine&) = default;
    };
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    RenderCheckViewModel(SettingsStore& store, DialogService& dialogs,
                         std::shared_ptr<LogScheduler> logScheduler = nullptr, Clock clock = {},
                         QObject* parent = nullptr);
    /// Stops running checks and waits for them to end.
    ~RenderCheckViewModel() override;

    const RenderCheckSettings& settings() const noexcept { return m_settings; }
    /// Stores a different record and creates its folders.
    void setSettings(const RenderCheckSettings& settings);
    /// Slot 1, or slot 2 for any other number.
    const RenderCheckSettings::Slot& slot(int number) const noexcept;
    void setSlot(int number, const RenderCheckSettings::Slot& slot);

    LogBuffer& log() noexcept { return m_log; }
    bool isChecking(int number) const noexcept { return m_checking[index(number)]; }

    void browseOriginals(int number);
    void browseTranscodes(int number);
    void clearDirectories(int number);
    void chooseLogDirectory();
    /// Starts the slot's check on a worker unless one is running.
    void runCheck(int number);

    /// The report of one check, every line free of control characters.
    static std::vector<ReportLine> formatReport(const ComparisonReport& report,
                                                std::string_view originalsPath,
                                                std::string_view transcodesPath,
                                                std::string_view suffix,
                                                const std::optional<GapReport>& gapReport);
    /// Writes the messages to "RenderCheck_Log_<local time>.txt" in `folder`
    /// (" (2)", " (3)"… when that name is taken) and returns the line that
    /// says how it went.
    static ReportLine writeLogFile(const std::vector<ReportLine>& lines,
                                   const std::filesystem::path& folder,
                                   std::chrono::system_clock::time_point now);

    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);

Q_SIGNALS:
    void settingsChanged();
    void checkingChanged(int number);

private:
    static std::size_t index(int number) noexcept { return number == 1 ? 0 : 1; }
    void setChecking(int number, bool checking);
    void ensureCacheDirectories() const;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title);

    QPointer<SettingsStore> m_store;
    DialogService& m_dialogs;
    Clock m_clock;
    RenderCheckSettings m_settings;
    LogBuffer m_log;
    bool m_checking[2] = {false, false};
    // Last: destroyed (joined) first, while the log they write to still exists.
    std::jthread m_workers[2];
};

} // namespace reelkit
