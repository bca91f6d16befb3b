#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>

#include "core/LogBuffer.h"
#include "mhl/MHLDiffEngine.h"
#include "mhl/MHLHashFormat.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLVerifyEngine.h"

namespace reelkit {

class DialogService;
namespace MHLSealEngine {
struct SealResult;
}

/// The MHL verify module: verifies a folder or volume against every ASC MHL
/// history under it, seals it with a new generation, compares two
/// histories and saves reports. Verification, sealing and comparison run
/// on one worker at a time; the model keeps no settings. Main thread only.
class MHLVerifyViewModel : public QObject {
    Q_OBJECT

public:
    /// State of the background work.
    struct Phase {
        enum class Kind { idle, running, finished, failed };
        Kind kind = Kind::idle;
        std::string message; ///< failed: the error's sentence
        static Phase idle() { return {}; }
        static Phase running() { return {Kind::running, {}}; }
        static Phase finished() { return {Kind::finished, {}}; }
        static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const Phase&) const = default;
    };

    /// Which file results the results table shows.
    enum class ResultFilter { all, problems, failed, missing, newFiles, verified };
    static constexpr std::array<ResultFilter, 6> allFilters = {
        ResultFilter::all,     ResultFilter::problems, ResultFilter::failed,
        ResultFilter::missing, ResultFilter::newFiles, ResultFilter::verified};
    /// "All", "Problems", "Failed", "Missing", "New", "Verified".
    static std::string_view toString(ResultFilter filter) noexcept;
    static std::optional<ResultFilter> filterFromString(std::string_view label) noexcept;
    static bool admits(ResultFilter filter, MHLVerifyEngine::FileStatus::Kind status) noexcept;

    /// One line of the results table.
    struct Row {
        std::string scopePath;
        std::string scopeName;
        MHLVerifyEngine::FileResult result;
        std::string id() const { return scopePath + "|" + result.relativePath; }
    };

    enum class DiffSide { a, b };
    enum class ReportKind { text, csv };

    /// Asks the user to go ahead (message, informative text); true to go on.
    using Confirm =
        std::function<bool(const std::string& message, const std::string& informativeText)>;

    /// `dialogs` must outlive the model.
    /// @param confirm the seal's confirmation; a modal warning alert when empty.
    /// @param logScheduler how the log waits; the event loop when null.
    explicit MHLVerifyViewModel(DialogService& dialogs, Confirm confirm = {},
                                std::shared_ptr<LogScheduler> logScheduler = nullptr,
                                QObject* parent = nullptr);
    /// Stops a running verification, seal or comparison and waits for it;
    /// a seal stopped this way writes nothing.
    ~MHLVerifyViewModel() override;

    /// Reads media and manifests for verification and sealing; empty for
    /// the system's reader. Tests hold or fail reads through it.
    void setHashFunction(MHLFileHashFunction hash) { m_hashFile = std::move(hash); }

    LogBuffer& log() noexcept { return m_log; }
    const std::optional<std::filesystem::path>& rootURL() const noexcept { return m_rootURL; }
    const Phase& phase() const noexcept { return m_phase; }
    bool isRunning() const noexcept { return m_phase.kind == Phase::Kind::running; }
    const std::optional<MHLVerifyEngine::Report>& report() const noexcept { return m_report; }
    ResultFilter filter() const noexcept { return m_filter; }
    void setFilter(ResultFilter filter);
    const std::string& progressText() const noexcept { return m_progressText; }
    double progressFraction() const noexcept { return m_progressFraction; }
    MHLHashFormat sealFormat() const noexcept { return m_sealFormat; }
    void setSealFormat(MHLHashFormat format);
    const std::optional<std::filesystem::path>& diffSideA() const noexcept { return m_diffSideA; }
    const std::optional<std::filesystem::path>& diffSideB() const noexcept { return m_diffSideB; }
    const std::optional<MHLDiffEngine::Report>& diffReport() const noexcept { return m_diffReport; }
    const std::optional<std::string>& diffError() const noexcept { return m_diffError; }

    /// The rows the current filter admits, scope by scope in report order.
    std::vector<Row> rows() const;
    /// Nothing without a report.
    std::optional<std::string> verdictText() const;
    bool allClean() const;

    void chooseFolder();
    /// Ignored while a run is under way; does not start a verification.
    void setRoot(const std::filesystem::path& url);
    /// Starts the verification worker; nothing without a target or while a
    /// task runs.
    void startVerification();
    /// Stops a verification or comparison at its next check. A seal runs on.
    void cancelVerification();

    void confirmAndSeal();

    void chooseDiffSide(DiffSide side);
    void setDiffSide(DiffSide side, const std::filesystem::path& url);
    bool canCompare() const noexcept;
    /// Loads both sides and compares them on the worker; reads manifests only.
    void compareSides();
    void exportDiffReport();

    /// Saves the last verification report through a save panel.
    void exportReport(ReportKind kind);

Q_SIGNALS:
    void rootURLChanged();
    void phaseChanged();
    void reportChanged();
    void filterChanged();
    void progressChanged();
    void sealFormatChanged();
    /// A side, the comparison or its error changed.
    void diffChanged();

private:
    void startSeal();
    void apply(const MHLVerifyEngine::Progress& progress);
    void finish(MHLVerifyEngine::Report report, bool cancelled);
    void fail(const std::string& message);
    void finishSeal(const MHLSealEngine::SealResult& result);
    void info(const std::string& message);
    void setPhase(Phase phase);
    void setProgress(std::string text, double fraction);
    /// Starts `work` on the worker, tagged with a new generation.
    void launch(std::function<void(std::stop_token, std::uint64_t)> work);
    /// Runs `job` on the main thread unless a newer task was started since.
    void post(std::uint64_t generation, std::function<void()> job);

    DialogService& m_dialogs;
    Confirm m_confirm;
    MHLFileHashFunction m_hashFile;
    LogBuffer m_log;
    std::optional<std::filesystem::path> m_rootURL;
    Phase m_phase;
    std::optional<MHLVerifyEngine::Report> m_report;
    ResultFilter m_filter = ResultFilter::all;
    std::string m_progressText;
    double m_progressFraction = 0;
    MHLHashFormat m_sealFormat = MHLHashFormat::xxh64;
    std::optional<std::filesystem::path> m_diffSideA, m_diffSideB;
    std::optional<MHLDiffEngine::Report> m_diffReport;
    std::optional<std::string> m_diffError;
    /// Present exactly while a verification, seal or comparison runs.
    bool m_taskRunning = false;
    /// A verification or comparison is running: cancel may stop it.
    bool m_cancellable = false;
    std::uint64_t m_generation = 0;
    /// Bumped whenever a side changes, so a comparison of old sides is dropped.
    std::uint64_t m_diffGeneration = 0;
    // Last, so that it is joined before anything the worker uses goes.
    std::jthread m_worker;
};

} // namespace reelkit
