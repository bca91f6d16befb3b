#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <QObject>
#include <QUrl>

#include "platform/WorkerThreads.h"
#include "update/UpdateBundleValidator.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateInstallPolicy.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "update/UpdateSettings.h"
#include "update/UpdateSigning.h"
#include "update/UpdateTransport.h"

namespace reelkit {

class LogScheduler;
class UserDefaults;

/// The updater's state and the operations that move it: the launch and
/// manual checks, download and preparation (or saving the archive to the
/// Downloads folder), installation and relaunch. One instance, owned by the
/// application; main thread only. Every contact with the network, the clock,
/// the file system and process control goes through `Seams`; blocking work
/// runs through `Seams::runOffMain` and its results come back through
/// `Seams::mainThread`.
class UpdateCheckModel : public QObject {
    Q_OBJECT

public:
    enum class PrepareStep { verifyingSignature, extracting, validating };

    struct Phase {
        enum class Kind {
            idle,
            checking,
            upToDate,
            updateAvailable,
            ahead,
            failed,
            downloading,
            preparing,
            readyToInstall,
            installing,
            relaunching,
            relaunchFailed,
            installFailed,
        };
        Kind kind = Kind::idle;
        /// Every phase but idle, checking and failed.
        UpdateManifest manifest;
        /// failed and installFailed.
        std::string message;
        UpdateDownloader::Progress progress;
        PrepareStep step = PrepareStep::verifyingSignature;
        std::optional<StagedUpdate> staged;
        std::string installPath;
        bool installIntact = true;
        std::optional<std::string> backupPath;

        static Phase idle() { return {}; }
        static Phase checking() { return make(Kind::checking); }
        static Phase upToDate(const UpdateManifest& m) { return make(Kind::upToDate, m); }
        static Phase updateAvailable(const UpdateManifest& m) { return make(Kind::updateAvailable, m); }
        static Phase ahead(const UpdateManifest& m) { return make(Kind::ahead, m); }
        static Phase failed(std::string message);
        static Phase downloading(const UpdateManifest& m, UpdateDownloader::Progress progress);
        static Phase preparing(const UpdateManifest& m, PrepareStep step);
        static Phase readyToInstall(StagedUpdate staged);
        static Phase installing(const UpdateManifest& m) { return make(Kind::installing, m); }
        static Phase relaunching(const UpdateManifest& m) { return make(Kind::relaunching, m); }
        static Phase relaunchFailed(const UpdateManifest& m, std::string installPath);
        static Phase installFailed(const UpdateManifest& m, std::string message, bool installIntact = true,
                                   std::optional<std::string> backupPath = std::nullopt);

        friend bool operator==(const Phase&, const Phase&) = default;

    private:
        static Phase make(Kind kind, const UpdateManifest& m = {});
    };

    using Availability = std::variant<UpdateInstallPolicy::Target, UpdateInstallPolicy::Refusal>;

    struct Seams {
        std::int64_t localBuild = 0;
        std::function<std::chrono::system_clock::time_point()> now;
        /// The manifest request; blocking, called off the main thread.
        UpdateTransport transport;
        /// Empty in a build without an update site: then nothing is ever
        /// requested.
        QUrl manifestURL;
        /// The running install folder.
        std::filesystem::path bundleURL;
        std::string bundleIdentifier;
        SystemVersion runningSystemVersion;
        UpdateInstallPolicy::Probe probe;
        UpdateByteSource chunkStream;
        std::function<void(const std::filesystem::path& zip, const std::filesystem::path& into)> extract;
        /// Empty on this platform: there is no code signature to check.
        UpdateBundleValidator::SignatureCheck codesign;
        std::function<std::filesystem::path(const std::filesystem::path& installURL)> makeStagingDirectory;
        /// Private folder the archive is downloaded to; nothing when the
        /// user has none (downloads then fail with a clear sentence).
        std::optional<std::filesystem::path> downloadDirectory;
        /// The user's Downloads folder, for "Save to Downloads".
        std::filesystem::path downloadsFolder;
        std::function<UpdateInstaller::FileOps(const UpdateBundleValidator::Expectation&)> makeFileOps;
        /// Starts the installed program once this process has ended; true when started.
        std::function<bool(const std::string& programPath)> relaunch;
        /// Ends the application in its orderly way. Main thread.
        std::function<void()> terminate;
        /// Shows a saved archive selected in the file manager. Main thread.
        std::function<void(const std::filesystem::path&)> revealFile;
        std::optional<UpdatePublicKey> publicKey;
        /// Runs blocking work away from the main thread; when empty, the
        /// model runs it on threads of its own, joined when it goes.
        std::function<void(std::function<void()>)> runOffMain;
        /// Brings results back to the main thread, in the order posted.
        std::shared_ptr<LogScheduler> mainThread;
        /// True under the unit tests' runner: the launch check never runs.
        bool launchCheckSuppressed = false;
    };

    /// Name of the environment variable that the unit tests' runner sets.
    static constexpr std::string_view testRunVariable = "REELKIT_UNIT_TEST_RUN";

    /// `defaults` must outlive the model.
    UpdateCheckModel(UserDefaults& defaults, Seams seams, QObject* parent = nullptr);
    /// Waits for an install under way to end (quitting must not leave it
    /// half done); an install asked for but not yet begun never begins.
    ~UpdateCheckModel() override;

    /// The live seams: Qt network access, the real file system and tools,
    /// a worker thread per task. `context` receives the results on its
    /// thread; `terminate` and `relaunch` are the application's own (see
    /// Seams).
    static Seams liveSeams(QObject* context, std::function<void()> terminate,
                           std::function<bool(const std::string& programPath)> relaunch);

    /// False in a build without an update site: no check runs and the
    /// network is never touched.
    bool isConfigured() const;
    const Phase& phase() const { return m_phase; }
    /// The window sets idle before checking again after a failed install.
    void setPhase(Phase phase);
    const UpdateSettings& settings() const { return m_settings; }
    /// Stores the record at once when it differs.
    void setSettings(UpdateSettings settings);
    void setCheckOnLaunch(bool on);
    const std::optional<Availability>& installAvailability() const { return m_availability; }
    const std::optional<std::filesystem::path>& savedDownloadURL() const { return m_savedDownload; }
    bool hasTaskInFlight() const { return m_inFlight != nullptr; }
    bool launchCheckHasRun() const { return m_launchCheckHasRun; }
    bool canSkipCurrentlyOfferedBuild() const;

    /// At most once per process, never under the unit tests' runner and
    /// never in a build without an update site;
    /// `done` is called on the main thread with true when the update window
    /// should open (a newer build the user has not skipped). Called at
    /// once with false when no check is due.
    void runLaunchCheckOnce(std::function<void(bool)> done);
    void checkNow();
    void skipCurrentlyOfferedBuild();
    void downloadUpdate();
    void cancelDownload();
    void saveUpdateToDownloads();
    void installAndRelaunch();
    void discardStagedUpdate();
    /// Ends the application; the window's "Quit Reelkit".
    void terminate();

    /// "Reelkit_b<build>.zip" in `folder`, or the first of "-2", "-3", …
    /// that does not exist yet.
    static std::filesystem::path uniqueDownloadsURL(const std::filesystem::path& folder, const UpdateManifest& m);
    /// Whether a last-check stamp makes the launch check due at `now`.
    static bool launchCheckIsDue(const std::string& lastChecked, std::chrono::system_clock::time_point now);
    /// A strict ISO 8601 internet date-time (date, time with seconds, zone).
    static std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text);

Q_SIGNALS:
    /// Any of phase, settings, installAvailability or savedDownloadURL changed.
    void changed();

private:
    struct Task;
    struct InstallGate;

    void setAvailability(std::optional<Availability> availability);
    void setSavedDownload(std::optional<std::filesystem::path> path);
    /// Fetches the manifest off the main thread; `done` runs on the main
    /// thread once the phase reflects the answer.
    void performCheck(std::function<void()> done);
    std::optional<std::string> preflight(const UpdateManifest& m);
    void beginDownload(const UpdateManifest& m, const UpdateInstallPolicy::Target& target);
    UpdateInstallPolicy::Result evaluatePolicy(const UpdateManifest& m) const;
    QUrl archiveURL() const;
    /// Runs `job` on the main thread while the model exists.
    void post(std::function<void(UpdateCheckModel&)> job);
    std::function<void(const UpdateDownloader::Progress&)> progressReporter(const UpdateManifest& m);

    UserDefaults& m_defaults;
    Seams m_seams;
    Phase m_phase;
    UpdateSettings m_settings;
    std::optional<Availability> m_availability;
    std::optional<std::filesystem::path> m_savedDownload;
    std::shared_ptr<Task> m_inFlight;
    /// The last install started; the destructor waits for it.
    std::shared_ptr<InstallGate> m_installGate;
    bool m_launchCheckHasRun = false;
    /// Lets posted results find out whether the model still exists.
    std::shared_ptr<UpdateCheckModel*> m_self;
    /// Stopped when the model goes: a check under way ends then.
    std::stop_source m_quitting;
    /// Where tasks run when the seams name no runner of their own.
    WorkerThreads m_workers;
};

} // namespace reelkit
