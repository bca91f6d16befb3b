/*
 * Takes an update from the manifest check to the relaunch as a state machine: m_phase holds the
 * current step, and changed() tells observers of each move. Actions test the phase and m_inFlight,
 * then hand slow work to runOffMain with copies of what it needs. Results return through the
 * main-thread scheduler and touch the model only while it still exists. The usual order is check,
 * download with unpacking and validation, then install and relaunch. A staged build belongs to the
 * readyToInstall phase and is deleted by a new check or the model's end.
 */
#include "update/UpdateCheckModel.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <thread>

#include <QDateTime>
#include <QStandardPaths>
#include <QTimeZone>

#include "core/AppInfo.h"
#include "core/LogScheduler.h"
#include "platform/CryptoLibrary.h"
#include "platform/TextFormat.h"
#include "platform/UserDefaults.h"
#include "update/ShippedFiles.h"
#include "update/UpdateChecker.h"
#include "update/UpdateSite.h"
#include "update/UpdateTools.h"

#ifndef REELKIT_UPDATE_PUBLIC_KEY
#define REELKIT_UPDATE_PUBLIC_KEY ""
#endif

namespace reelkit {

// One piece of work under way. Its address is its identity: a completion clears m_inFlight only if
// that still points to its own task. The stop source is how cancelDownload() and the destructor
// ask the worker to end.
struct UpdateCheckModel::Task {
    std::stop_source stop;
};

// Lets the model's end wait for the file moves of an install.
struct UpdateCheckModel::InstallGate {
    // The state goes from waiting to running to done, or from waiting to abandoned. Whichever of
    // begin() and waitOrAbandon() takes the mutex first decides, so an install is either waited
    // for to its end or never started.
    enum class State { waiting, running, done, abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::waiting;

    /// False when the model has gone before the install began.
    bool begin() {
        const std::lock_guard lock(mutex);
        if (state == State::abandoned) return false;
        state = State::running;
        return true;
    }
    // Has to be reached however the install ends once begin() has returned true, or
    // waitOrAbandon() would wait forever. The lock is released before the notification, so the
    // woken thread doesn't run straight into it.
    void finish() {
        {
            const std::lock_guard lock(mutex);
            state = State::done;
        }
        changed.notify_all();
    }
    // An install that hasn't begun is called off, and begin() will then return false. One that is
    // running is waited for; after finish() the condition already holds and this returns at once.
    void waitOrAbandon() {
        std::unique_lock lock(mutex);
        if (state == State::waiting) {
            state = State::abandoned;
            return;
        }
        changed.wait(lock, [this] { return state == State::done; });
    }
};

namespace {

using Kind = UpdateCheckModel::Phase::Kind;

std::string checkModelChecksumRefusal() {
    return "The site didn't publish a checksum for this build, so Reelkit won't install it. "
           "Download it from " +
           std::string(UpdateSite::host()) + " instead.";
}

std::string checkModelSignatureRefusal() {
    return "This update isn't signed by Quillmoore, so Reelkit won't install it. If you trust the "
           "source, "
           "download it from " +
           std::string(UpdateSite::host()) + " instead.";
}

// Calls CryptoLibrary::get() for the text of its error: the verdict says that the signature
// couldn't be checked, but not why.
std::string checkModelUncheckedRefusal() {
    std::string reason;
    try {
        CryptoLibrary::get();
    } catch (const std::runtime_error& error) {
        reason = error.what();
    }
    return "Reelkit couldn't check this update's signature (" + reason +
           "), so it won't install it. Download it from " + std::string(UpdateSite::host()) +
           " instead.";
}

std::string checkModelNoKeyRefusal() {
    return "This copy of Reelkit has no update key, so it can't check updates. Download the build "
           "from " +
           std::string(UpdateSite::host()) + " instead.";
}

std::string checkModelZipName(const UpdateManifest& m) { return "Reelkit_b" + std::to_string(m.build) + ".zip"; }

// For cleanup that must not fail: takes a file or a whole folder and ignores errors. The test for
// an empty path matters, because error handlers pass paths that are still unset when an early step
// threw.
void checkModelRemoveQuietly(const std::filesystem::path& path) {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

/// The text shown for a failure: the step's own sentence, or the system's.
std::string checkModelDescribe(const std::exception& error) {
    // A filesystem_error's own text also carries the call and its paths, so the sentence is built
    // from the error code's message alone.
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return "Reelkit couldn't prepare the update: " + fs->code().message() + ".";
    return error.what();
}

UpdateDownloader::Progress checkModelStartProgress(const UpdateManifest& m) {
    // A size below 1 in the manifest becomes 0, so a negative one never reaches the progress.
    return {0, m.bytes >= 1 ? m.bytes : 0};
}

/// Moves the saved archive out of the private download folder, never over
/// an existing file; across volumes it is copied.
void checkModelMoveIntoDownloads(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::error_code renamed;
    // rename() replaces an existing file without asking, so its presence has to be tested first.
    if (std::filesystem::exists(to)) throw std::filesystem::filesystem_error("exists", to,
                                                                             std::make_error_code(std::errc::file_exists));
    std::filesystem::rename(from, to, renamed);
    if (!renamed) return;
    // Reached when the rename failed, as it does between two file systems. copy_options::none
    // makes the copy throw if the target exists, and the source is removed only after a complete
    // copy.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::none);
    checkModelRemoveQuietly(from);
}

} // namespace

// ---- Phase

UpdateCheckModel::Phase UpdateCheckModel::Phase::make(Kind kind, const UpdateManifest& m) {
    // The named constructors below start from here, so members that a kind doesn't use keep their
    // defaults.
    Phase phase;
    phase.kind = kind;
    phase.manifest = m;
    return phase;
}

UpdateCheckModel::Phase UpdateCheckModel::Phase::failed(std::string message) {
    Phase phase = make(Kind::failed);
    phase.message = std::move(message);
    return phase;
}

UpdateCheckModel::Phase UpdateCheckModel::Phase::downloading(const UpdateManifest& m,
                                                             UpdateDownloader::Progress progress) {
    Phase phase = make(Kind::downloading, m);
    phase.progress = progress;
    return phase;
}

UpdateCheckModel::Phase UpdateCheckModel::Phase::preparing(const UpdateManifest& m, PrepareStep step) {
    Phase phase = make(Kind::preparing, m);
    phase.step = step;
    return phase;
}

UpdateCheckModel::Phase UpdateCheckModel::Phase::readyToInstall(StagedUpdate staged) {
    // The manifest has to be copied out of `staged` before the next line moves it away.
    Phase phase = make(Kind::readyToInstall, staged.manifest);
    phase.staged = std::move(staged);
    return phase;
}

UpdateCheckModel::Phase UpdateCheckModel::Phase::relaunchFailed(const UpdateManifest& m, std::string installPath) {
    Phase phase = make(Kind::relaunchFailed, m);
    phase.installPath = std::move(installPath);
    return phase;
}

UpdateCheckModel::Phase UpdateCheckModel::Phase::installFailed(const UpdateManifest& m, std::string message,
                                                               bool installIntact,
                                                               std::optional<std::string> backupPath) {
    Phase phase = make(Kind::installFailed, m);
    phase.message = std::move(message);
    phase.installIntact = installIntact;
    phase.backupPath = std::move(backupPath);
    return phase;
}

// ---- Model

UpdateCheckModel::UpdateCheckModel(UserDefaults& defaults, Seams seams, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_seams(std::move(seams)),
      m_settings(UpdateSettings::load(defaults)),
      m_self(std::make_shared<UpdateCheckModel*>(this)) {
    // Without a launcher of the caller's, work runs on the model's own threads, which the
    // destructor joins.
    if (!m_seams.runOffMain) m_seams.runOffMain = launcherOn(m_workers);
}

UpdateCheckModel::~UpdateCheckModel() {
    // A validated but uninstalled build never outlives the process.
    discardStagedUpdate();
    // Asked for before the join below, so a running download can end early instead of holding up
    // the exit until its last byte.
    if (m_inFlight) m_inFlight->stop.request_stop();
    // An install under way must reach its end: where the file system
    // replaces one file at a time, the install folder would be left holding
    // part of each build until the next start.
    if (m_installGate) m_installGate->waitOrAbandon();
    // A download's network access and event loop live on its thread: they
    // end here, while the application that they need is still up.
    m_quitting.request_stop();
    // Comes last, when the stop requests are out and an install is finished or called off; joining
    // earlier could wait for work that nobody had told to stop.
    m_workers.stopAndJoin();
}

UpdateCheckModel::Seams UpdateCheckModel::liveSeams(QObject* context, std::function<void()> terminate,
                                                    std::function<bool(const std::string& programPath)> relaunch) {
    Seams seams;
    seams.localBuild = AppInfo::buildNumber();
    seams.now = [] { return std::chrono::system_clock::now(); };
    seams.transport = liveUpdateTransport();
    seams.manifestURL = UpdateChecker::resolvedManifestURL();
    seams.bundleURL = UpdateInstallPolicy::runningInstallFolder();
    seams.bundleIdentifier = AppInfo::bundleIdentifier();
    seams.runningSystemVersion = SystemVersion::running();
    seams.probe = UpdateInstallPolicy::Probe::live();
    seams.chunkStream = liveUpdateByteSource();
    seams.extract = [](const std::filesystem::path& zip, const std::filesystem::path& into) {
        UpdateTools::extractArchive(zip, into);
    };
    seams.makeStagingDirectory = [](const std::filesystem::path& installURL) {
        return UpdateTools::stagingDirectory(installURL);
    };
    seams.downloadDirectory = UpdateDownloader::defaultDownloadDirectory();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // When the system names no download folder, "Downloads" in the home folder is used.
    seams.downloadsFolder = downloads.isEmpty()
                                ? std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
                                                            .toStdString()) /
                                      "Downloads"
                                : std::filesystem::path(downloads.toStdString());
    seams.makeFileOps = [](const UpdateBundleValidator::Expectation& expecting) {
        return UpdateInstaller::FileOps::live(expecting);
    };
    seams.relaunch = std::move(relaunch);
    seams.terminate = std::move(terminate);
    // The key is the deployment's, given at configure time; a build without
    // one refuses to install or save anything.
    seams.publicKey = UpdatePublicKey::fromBase64(UpdateSite::publicKeyText());
    seams.mainThread = makeQtLogScheduler(context);
    // Only the variable's presence counts; its value isn't looked at.
    seams.launchCheckSuppressed = std::getenv(std::string(testRunVariable).c_str()) != nullptr;
    return seams;
}

void UpdateCheckModel::post(std::function<void(UpdateCheckModel&)> job) {
    // m_self is a shared holder of the model's address that goes when the model goes, so lock()
    // fails for a job that runs later. This relies on jobs and the destructor sharing the main
    // thread: nothing can then delete the model between the lock and the call.
    std::weak_ptr<UpdateCheckModel*> self = m_self;
    m_seams.mainThread->post([self, job = std::move(job)] {
        if (const auto model = self.lock()) job(**model);
    });
}

void UpdateCheckModel::setPhase(Phase phase) {
    // An equal phase is dropped without a signal, as when performCheck() sets checking again after
    // checkNow(). Otherwise the new phase is in place before changed() goes out, so a slot that
    // reads the model sees it.
    if (phase == m_phase) return;
    m_phase = std::move(phase);
    emit changed();
}

void UpdateCheckModel::setSettings(UpdateSettings settings) {
    if (settings == m_settings) return;
    m_settings = std::move(settings);
    // Saved before the signal, so observers never hear of a setting that hasn't been handed to the
    // defaults yet.
    m_settings.save(m_defaults);
    emit changed();
}

void UpdateCheckModel::setCheckOnLaunch(bool on) {
    UpdateSettings next = m_settings;
    next.checkOnLaunch = on;
    setSettings(next);
}

void UpdateCheckModel::setAvailability(std::optional<Availability> availability) {
    if (availability == m_availability) return;
    m_availability = std::move(availability);
    emit changed();
}

void UpdateCheckModel::setSavedDownload(std::optional<std::filesystem::path> path) {
    if (path == m_savedDownload) return;
    m_savedDownload = std::move(path);
    emit changed();
}

bool UpdateCheckModel::canSkipCurrentlyOfferedBuild() const {
    // Skipping covers the skipped build and those before it: with skippedBuild at 412, an offer of
    // 412 can't be skipped again, while 413 can.
    return m_phase.kind == Kind::updateAvailable && m_settings.skippedBuild < m_phase.manifest.build;
}

std::optional<std::chrono::system_clock::time_point> UpdateCheckModel::parseInternetDateTime(std::string_view text) {
    // Qt's ISO reading also takes a bare date or a time without a zone;
    // the stamp must name an instant.
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2}))",
                                 std::regex::ECMAScript | std::regex::icase);
    const std::string whole(text);
    if (!std::regex_match(whole, form)) return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(QString::fromStdString(whole), Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    // The clock counts in nanoseconds: a stamp centuries away (a stored
    // setting or a manifest can hold any year) would overflow it.
    constexpr auto reach = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::duration::max())
                               .count();
    // A 64-bit count of nanoseconds reaches about 292 years to each side of 1970, so a stamp in
    // the year 2400 is refused here.
    const qint64 milliseconds = parsed.toMSecsSinceEpoch();
    if (milliseconds >= reach || milliseconds <= -reach) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
}

// Doubt counts as due. That holds for a missing or unreadable stamp and for one in the future,
// which a clock set back can leave behind and which would otherwise hold off checks until that
// day. Exactly 24 hours is due: after a check at 10:00, 09:59 the next day is too early and 10:00
// is not.
bool UpdateCheckModel::launchCheckIsDue(const std::string& lastChecked, std::chrono::system_clock::time_point now) {
    const auto last = parseInternetDateTime(lastChecked);
    if (!last) return true;
    if (*last > now) return true;
    return now - *last >= std::chrono::hours(24);
}

bool UpdateCheckModel::isConfigured() const {
    // A URL can be valid without a host, as a file path is, so the host is tested as well.
    return m_seams.manifestURL.isValid() && !m_seams.manifestURL.host().isEmpty();
}

void UpdateCheckModel::runLaunchCheckOnce(std::function<void(bool)> done) {
    if (m_launchCheckHasRun || m_seams.launchCheckSuppressed || !isConfigured()) {
        m_launchCheckHasRun = true;
        done(false);
        return;
    }
    // Set before the settings are looked at, so a check that is switched off or not yet due also
    // uses up this run's one launch check.
    m_launchCheckHasRun = true;
    if (!m_settings.checkOnLaunch || !launchCheckIsDue(m_settings.lastChecked, m_seams.now())) {
        done(false);
        return;
    }
    // The launch check sets no task in flight; a manual check asked for
    // meanwhile finds the phase at checking and waits.
    performCheck([this, done = std::move(done)] {
        // True only for a build that is newer than this one and not skipped. The answer comes
        // after the check has set its phase; if the model goes first, `done` isn't called.
        done(m_phase.kind == Kind::updateAvailable && m_settings.skippedBuild < m_phase.manifest.build);
    });
}

void UpdateCheckModel::checkNow() {
    if (m_inFlight || !isConfigured()) return;
    // m_inFlight alone isn't enough: a launch check has no task, and an install clears its task
    // before it enters relaunching.
    switch (m_phase.kind) {
    case Kind::downloading:
    case Kind::preparing:
    case Kind::installing:
    case Kind::relaunching:
    case Kind::checking:
        return;
    default:
        break;
    }
    // Has to come before the change to checking. discardStagedUpdate() acts only in
    // readyToInstall, so in the other order the staging folder would stay on disk with nothing
    // pointing to it.
    discardStagedUpdate();
    setSavedDownload(std::nullopt);
    setPhase(Phase::checking());
    auto task = std::make_shared<Task>();
    m_inFlight = task;
    performCheck([this, task] {
        // The comparison keeps an old completion from clearing a task that was started after it.
        if (m_inFlight == task) m_inFlight.reset();
    });
}

void UpdateCheckModel::performCheck(std::function<void()> done) {
    setPhase(Phase::checking());
    setAvailability(std::nullopt);
    const auto requestedAt = m_seams.now();
    // What the worker needs is copied here on the main thread, so the job itself reads no member
    // of the model.
    auto transport = m_seams.transport;
    const QUrl location = m_seams.manifestURL;
    const std::int64_t localBuild = m_seams.localBuild;
    auto probe = m_seams.probe;
    const auto bundle = m_seams.bundleURL;
    std::weak_ptr<UpdateCheckModel*> self = m_self;
    auto scheduler = m_seams.mainThread;
    // Lets the destructor interrupt the fetch, since a check has no stop source that the worker
    // looks at.
    const std::stop_token quitting = m_quitting.get_token();
    m_seams.runOffMain([=, done = std::move(done)] {
        // Holds the manifest or, after an exception, the sentence to show. An exception from the
        // policy also replaces a manifest that had already arrived, and the check then counts as
        // failed.
        std::variant<UpdateManifest, std::string> answer;
        std::optional<UpdateInstallPolicy::Result> policy;
        try {
            answer = UpdateChecker::fetchManifest(requestedAt, transport, location, quitting);
            const auto& m = std::get<UpdateManifest>(answer);
            // The install policy is needed only for an offer, so it is left out when the site's
            // build is the same or older.
            if (localBuild < m.build) policy = UpdateInstallPolicy::evaluate(bundle, m.build, m.bytes, probe);
        } catch (const std::exception& error) {
            answer = std::string(error.what());
        }
        scheduler->post([self, answer, policy, done] {
            const auto alive = self.lock();
            if (!alive) return;
            UpdateCheckModel& model = **alive;
            // A failed check leaves lastChecked as it was, so the next launch will try again
            // instead of waiting a day.
            if (const auto* message = std::get_if<std::string>(&answer)) {
                model.setPhase(Phase::failed(*message));
            } else {
                const auto& m = std::get<UpdateManifest>(answer);
                UpdateSettings next = model.m_settings;
                next.lastChecked = isoUtcTimestamp(model.m_seams.now());
                model.setSettings(next);
                if (model.m_seams.localBuild < m.build) {
                    // The availability is set before the phase, so an observer that reacts to
                    // updateAvailable already finds whether and where the build can be installed.
                    if (policy) {
                        if (const auto* target = std::get_if<UpdateInstallPolicy::Target>(&*policy))
                            model.setAvailability(Availability(*target));
                        else
                            model.setAvailability(Availability(std::get<UpdateInstallPolicy::Refusal>(*policy)));
                    }
                    model.setPhase(Phase::updateAvailable(m));
                } else if (model.m_seams.localBuild > m.build) {
                    model.setPhase(Phase::ahead(m));
                } else {
                    model.setPhase(Phase::upToDate(m));
                }
            }
            // Called after the phase is final: the launch check reads m_phase in it, and
            // checkNow() clears its task.
            done();
        });
    });
}

// Records the build number and leaves the phase alone, so the skipped build can still be
// downloaded from the current offer.
void UpdateCheckModel::skipCurrentlyOfferedBuild() {
    if (m_phase.kind != Kind::updateAvailable) return;
    UpdateSettings next = m_settings;
    next.skippedBuild = m_phase.manifest.build;
    setSettings(next);
}

// Asked again before the download and before the install instead of reusing the check's answer,
// since the install folder can change in between.
UpdateInstallPolicy::Result UpdateCheckModel::evaluatePolicy(const UpdateManifest& m) const {
    return UpdateInstallPolicy::evaluate(m_seams.bundleURL, m.build, m.bytes, m_seams.probe);
}

QUrl UpdateCheckModel::archiveURL() const { return UpdateChecker::archiveURL(m_seams.manifestURL); }

// Returns the refusal to show, or nothing when the download may start. It leaves the phase at
// preparing, so a caller has to set the next phase in either case.
std::optional<std::string> UpdateCheckModel::preflight(const UpdateManifest& m) {
    if (!m.sha256IsPlausible()) return checkModelChecksumRefusal();
    setPhase(Phase::preparing(m, PrepareStep::verifyingSignature));
    const auto verdict = UpdateSigning::verify(m, m_seams.publicKey);
    if (UpdateSigning::isAccepted(verdict)) return std::nullopt;
    // Without a key nothing ties the archive to the maker: a checksum
    // published beside the archive proves nothing about who published it.
    if (verdict == UpdateSigning::Verdict::noKey) return checkModelNoKeyRefusal();
    if (verdict == UpdateSigning::Verdict::unchecked) return checkModelUncheckedRefusal();
    return checkModelSignatureRefusal();
}

void UpdateCheckModel::downloadUpdate() {
    if (m_inFlight || m_phase.kind != Kind::updateAvailable) return;
    // A copy, not a reference: preflight() replaces m_phase while the manifest is still needed.
    const UpdateManifest m = m_phase.manifest;
    setSavedDownload(std::nullopt);
    const auto policy = evaluatePolicy(m);
    // A refusal by the policy keeps the phase at updateAvailable, from where
    // saveUpdateToDownloads() remains possible. A refusal by preflight() below ends in
    // installFailed, because it concerns the build itself.
    if (const auto* refusal = std::get_if<UpdateInstallPolicy::Refusal>(&policy)) {
        setAvailability(Availability(*refusal));
        return;
    }
    if (const auto message = preflight(m)) {
        setPhase(Phase::installFailed(m, *message));
        return;
    }
    beginDownload(m, std::get<UpdateInstallPolicy::Target>(policy));
}

std::function<void(const UpdateDownloader::Progress&)> UpdateCheckModel::progressReporter(const UpdateManifest& m) {
    std::weak_ptr<UpdateCheckModel*> self = m_self;
    auto scheduler = m_seams.mainThread;
    // Runs on whichever thread the downloader reports from, so it does no more than post; the
    // phase is tested and changed on the main thread.
    return [self, scheduler, m](const UpdateDownloader::Progress& report) {
        scheduler->post([self, m, report] {
            const auto alive = self.lock();
            // A late report never brings back a download that has ended.
            if (!alive || (*alive)->m_phase.kind != Kind::downloading) return;
            (*alive)->setPhase(Phase::downloading(m, report));
        });
    };
}

void UpdateCheckModel::beginDownload(const UpdateManifest& m, const UpdateInstallPolicy::Target& target) {
    setPhase(Phase::downloading(m, checkModelStartProgress(m)));
    auto task = std::make_shared<Task>();
    m_inFlight = task;
    const Seams seams = m_seams;
    const QUrl from = archiveURL();
    const auto requestedAt = m_seams.now();
    const UpdateBundleValidator::Expectation expecting{seams.bundleIdentifier, m.build, seams.runningSystemVersion};
    auto progress = progressReporter(m);
    std::weak_ptr<UpdateCheckModel*> self = m_self;
    // `finish` sets the closing phase and releases the task, after which other actions are
    // accepted again. `step` below only moves the phase, so the task goes on blocking them.
    const auto finish = [self, task, scheduler = seams.mainThread](Phase phase) {
        scheduler->post([self, task, phase] {
            const auto alive = self.lock();
            if (!alive) return;
            (*alive)->setPhase(phase);
            if ((*alive)->m_inFlight == task) (*alive)->m_inFlight.reset();
        });
    };
    const auto step = [self, scheduler = seams.mainThread](Phase phase) {
        scheduler->post([self, phase] {
            if (const auto alive = self.lock()) (*alive)->setPhase(phase);
        });
    };
    seams.runOffMain([=] {
        const std::stop_token stop = task->stop.get_token();
        // Both paths live outside the try block so that the handler can remove what was made. A
        // path that is still empty there means that its step wasn't reached.
        std::filesystem::path zip;
        std::filesystem::path staging;
        try {
            if (!seams.downloadDirectory) throw UpdateDownloadError::diskWrite("there is no cache folder to download into");
            zip = *seams.downloadDirectory / checkModelZipName(m);
            // A leftover of an interrupted run would make the exclusive create fail.
            checkModelRemoveQuietly(zip);
            UpdateDownloader::download(m, from, zip, requestedAt, seams.chunkStream, progress, stop);
            // Making the staging folder and unpacking take no stop token, so a stop that came with
            // the last bytes is looked for here, and again once the archive is unpacked.
            if (stop.stop_requested()) throw UpdateDownloadError::cancelled();
            step(Phase::preparing(m, PrepareStep::extracting));
            staging = seams.makeStagingDirectory(target.installURL);
            seams.extract(zip, staging);
            checkModelRemoveQuietly(zip);
            if (stop.stop_requested()) throw UpdateDownloadError::cancelled();
            step(Phase::preparing(m, PrepareStep::validating));
            const auto app = UpdateBundleValidator::findSingleApp(staging);
            UpdateBundleValidator::validate(app, expecting, seams.codesign);
            // What this build brings, so that the update after it replaces
            // only a folder that holds nothing else.
            ShippedFiles::write(app);
            // From here the staging folder belongs to the phase: it stays on disk until the
            // install or discardStagedUpdate() deals with it.
            finish(Phase::readyToInstall(StagedUpdate{m, app, staging, target}));
        } catch (const std::exception& error) {
            checkModelRemoveQuietly(zip);
            checkModelRemoveQuietly(staging);
            // A cancelled transfer can arrive as either of two exception types. Both lead back to
            // the offer, since the user's own cancel is no failure to report.
            const auto* download = dynamic_cast<const UpdateDownloadError*>(&error);
            const bool cancelled = (download && download->kind() == UpdateDownloadError::Kind::cancelled) ||
                                   dynamic_cast<const UpdateTransferCancelled*>(&error);
            finish(cancelled ? Phase::updateAvailable(m) : Phase::installFailed(m, checkModelDescribe(error)));
        }
    });
}

// Only asks for the stop. The phase stays at downloading until the worker notices and posts its
// end; unpacking and validating can't be cancelled from here.
void UpdateCheckModel::cancelDownload() {
    if (m_phase.kind != Kind::downloading || !m_inFlight) return;
    m_inFlight->stop.request_stop();
}

std::filesystem::path UpdateCheckModel::uniqueDownloadsURL(const std::filesystem::path& folder,
                                                           const UpdateManifest& m) {
    const std::string base = "Reelkit_b" + std::to_string(m.build);
    std::filesystem::path candidate = folder / (base + ".zip");
    std::error_code ignored;
    // With Reelkit_b412.zip and Reelkit_b412-2.zip present, the result is Reelkit_b412-3.zip.
    // symlink_status() makes a link with a missing target count as a taken name.
    for (int counter = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored)); ++counter)
        candidate = folder / (base + "-" + std::to_string(counter) + ".zip");
    return candidate;
}

void UpdateCheckModel::saveUpdateToDownloads() {
    if (m_inFlight || m_phase.kind != Kind::updateAvailable) return;
    const UpdateManifest m = m_phase.manifest;
    setSavedDownload(std::nullopt);
    // The install policy isn't asked here, because saving an archive doesn't touch the install
    // folder. Checksum and signature are required just as for an install.
    if (const auto message = preflight(m)) {
        setPhase(Phase::installFailed(m, *message));
        return;
    }
    setPhase(Phase::downloading(m, checkModelStartProgress(m)));
    // The name is picked before the download. If something takes it meanwhile,
    // checkModelMoveIntoDownloads() fails instead of replacing that file.
    const auto destination = uniqueDownloadsURL(m_seams.downloadsFolder, m);
    auto task = std::make_shared<Task>();
    m_inFlight = task;
    const Seams seams = m_seams;
    const QUrl from = archiveURL();
    const auto requestedAt = m_seams.now();
    auto progress = progressReporter(m);
    std::weak_ptr<UpdateCheckModel*> self = m_self;
    seams.runOffMain([=] {
        std::optional<std::string> failure;
        bool cancelled = false;
        std::filesystem::path zip;
        try {
            if (!seams.downloadDirectory) throw UpdateDownloadError::diskWrite("there is no cache folder to download into");
            // Downloaded in the private folder first: the downloader makes its
            // folder private, which the user's Downloads folder must not become.
            zip = *seams.downloadDirectory / ("saving-" + checkModelZipName(m));
            checkModelRemoveQuietly(zip);
            UpdateDownloader::download(m, from, zip, requestedAt, seams.chunkStream, progress,
                                       task->stop.get_token());
            checkModelMoveIntoDownloads(zip, destination);
        } catch (const UpdateDownloadError& error) {
            cancelled = error.kind() == UpdateDownloadError::Kind::cancelled;
            failure = error.what();
        } catch (const std::exception& error) {
            checkModelRemoveQuietly(zip);
            failure = checkModelDescribe(error);
        }
        seams.mainThread->post([self, task, m, failure, cancelled, destination] {
            const auto alive = self.lock();
            if (!alive) return;
            UpdateCheckModel& model = **alive;
            if (!failure) {
                // Stored before the phase returns to the offer, so an observer of that change
                // already finds the saved path. The build can then still be installed in the usual
                // way.
                model.setSavedDownload(destination);
                model.setPhase(Phase::updateAvailable(m));
                // liveSeams() leaves revealFile empty, and calling an empty std::function would
                // throw.
                if (model.m_seams.revealFile) model.m_seams.revealFile(destination);
            } else {
                model.setPhase(cancelled ? Phase::updateAvailable(m) : Phase::installFailed(m, *failure));
            }
            if (model.m_inFlight == task) model.m_inFlight.reset();
        });
    });
}

void UpdateCheckModel::installAndRelaunch() {
    if (m_inFlight || m_phase.kind != Kind::readyToInstall || !m_phase.staged) return;
    // A copy, because the change to installing replaces the phase that holds the staged build.
    const StagedUpdate staged = *m_phase.staged;
    const UpdateManifest m = staged.manifest;
    const auto policy = evaluatePolicy(m);
    if (const auto* refusal = std::get_if<UpdateInstallPolicy::Refusal>(&policy)) {
        // Removed here since the phase is about to become installFailed, in which
        // discardStagedUpdate() no longer acts.
        checkModelRemoveQuietly(staged.stagingDir);
        setAvailability(Availability(*refusal));
        setPhase(Phase::installFailed(m, refusal->message()));
        return;
    }
    setPhase(Phase::installing(m));
    const auto ops =
        m_seams.makeFileOps(UpdateBundleValidator::Expectation{m_seams.bundleIdentifier, m.build,
                                                                 m_seams.runningSystemVersion});
    auto task = std::make_shared<Task>();
    m_inFlight = task;
    auto gate = std::make_shared<InstallGate>();
    // Set before the job is started, so a destructor that runs at once can already call the
    // install off.
    m_installGate = gate;
    std::weak_ptr<UpdateCheckModel*> self = m_self;
    auto scheduler = m_seams.mainThread;
    m_seams.runOffMain([=] {
        if (!gate->begin()) return;
        std::optional<UpdateInstaller::Outcome> outcome;
        Phase failedPhase;
        try {
            // Normalising makes "/opt/./reelkit" equal to "/opt/reelkit"; the comparison is of
            // text and resolves no links. The same folder means a swap, a different one an install
            // beside the running build.
            const bool inPlace = staged.target.installURL.lexically_normal() ==
                                 staged.target.currentURL.lexically_normal();
            outcome = inPlace ? UpdateInstaller::swapInPlace(staged, ops) : UpdateInstaller::installBeside(staged, ops);
        } catch (const UpdateInstallError& failure) {
            using FailureKind = UpdateInstallError::Kind;
            // True when the new build failed while moving in or right after, and the old one
            // wasn't put back. The phase then says that the install isn't intact and names the
            // backup; other install errors count as having left it whole.
            const bool leftMidway = (failure.kind() == FailureKind::couldNotMoveIn ||
                                     failure.kind() == FailureKind::installedBundleRejected) &&
                                    !failure.restored();
            // The staging folder holds the previous build when it could not be
            // put back: it stays for the user to recover.
            if (!leftMidway) checkModelRemoveQuietly(staged.stagingDir);
            failedPhase = leftMidway ? Phase::installFailed(m, failure.what(), false, failure.backupPath())
                                     : Phase::installFailed(m, failure.what());
        } catch (const std::exception& error) {
            failedPhase = Phase::installFailed(m, checkModelDescribe(error));
        }
        // Opened after success and failure alike, and before anything is posted: the main thread
        // may be blocked in the destructor, where it can't run posted jobs.
        gate->finish();
        // An exit() during the install (the toolkit's, when the display
        // went away) waited for it; the process is ending, and nothing is
        // left to tell.
        const UpdateInstaller::InstallHold hold;
        if (!hold.held()) return;
        scheduler->post([self, task, outcome, failedPhase, m] {
            const auto alive = self.lock();
            if (!alive) return;
            UpdateCheckModel& model = **alive;
            if (model.m_inFlight == task) model.m_inFlight.reset();
            if (!outcome) {
                model.setPhase(failedPhase);
                return;
            }
            model.setPhase(Phase::relaunching(m));
            // Built from the folder the installer reports, since a build installed beside the old
            // one lies elsewhere than the running program.
            const std::string program = (outcome->installURL / "bin" / "reelkit").string();
            // This process quits only when the new one could be started. Otherwise it stays open
            // and shows where the new build is.
            if (model.m_seams.relaunch(program))
                model.terminate();
            else
                model.setPhase(Phase::relaunchFailed(m, outcome->installURL.string()));
        });
    });
}

void UpdateCheckModel::discardStagedUpdate() {
    if (m_phase.kind != Kind::readyToInstall || !m_phase.staged) return;
    // A copy, since setPhase() replaces the phase it comes from. The app lies inside the staging
    // folder, so removing that folder takes both, and the same build is then on offer again.
    const StagedUpdate staged = *m_phase.staged;
    checkModelRemoveQuietly(staged.stagingDir);
    setPhase(Phase::updateAvailable(staged.manifest));
}

void UpdateCheckModel::terminate() {
    if (m_seams.terminate) m_seams.terminate();
}

} // namespace reelkit
