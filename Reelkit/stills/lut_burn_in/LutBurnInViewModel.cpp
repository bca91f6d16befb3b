#include "stills/lut_burn_in/LutBurnInViewModel.h"

#include "platform/NameOrder.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <variant>

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>

#include <fmt/format.h>

#include "platform/AppPaths.h"
#include "platform/DialogService.h"
#include "platform/FileManagerRevealer.h"
#include "platform/LogText.h"
#include "platform/TextFormat.h"
#include "stills/StillExtensions.h"
#include "stills/engine/FrameExtractImageProcessor.h"
#include "stills/lut_burn_in/LUTColorSpaceDetector.h"
#include "stills/lut_burn_in/LutBurnInExporter.h"
#include "stills/lut_burn_in/LutBurnInPipeline.h"
#include "watch/QtWatchScheduler.h"

namespace reelkit {

namespace fs = std::filesystem;
using Engine = WatchFolderEngine;

namespace {

std::string lutModelLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string lutModelExtension(const fs::path& file) {
    const std::string extension = file.extension().string();
    return extension.empty() ? std::string() : lutModelLower(extension.substr(1));
}

bool lutModelQualifies(const fs::path& file) {
    const std::string extension = lutModelExtension(file);
    return StillExtensions::supported().count(extension) ||
           StillExtensions::knownUnsupported().count(extension);
}

std::string_view lutModelTrimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A folder path without "." and ".." and without a trailing separator.
fs::path lutModelFolder(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

bool lutModelIsBelow(const fs::path& file, const fs::path& folder) {
    const fs::path relative = file.lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::vector<fs::path> lutModelListing(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        if (it->path().filename().string().starts_with('.')) continue;
        entries.push_back(it->path());
    }
    return entries;
}

// Posts `work` to the main thread, where it runs while `self` lives.
template <typename Work> void lutModelPost(QPointer<LutBurnInViewModel> self, Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, work = std::move(work)]() mutable {
            if (self) work(*self);
        },
        Qt::QueuedConnection);
}

} // namespace

/// What the watch engine's file filter reads, possibly off the main thread:
/// where baked stills land, so that they are never handed back for baking.
struct LutBurnInViewModel::WatchExclusion {
    std::mutex mutex;
    fs::path outputFolder;
    fs::path watchFolder;

    bool excludes(const fs::path& file) {
        const std::lock_guard lock(mutex);
        if (!outputFolder.empty()) return lutModelIsBelow(file, outputFolder);
        // Without a chosen folder each still's output goes into "DivodAzeri"
        // beside it, and so into the watched tree.
        const fs::path parent = file.parent_path().lexically_normal();
        fs::path relative = parent.lexically_relative(watchFolder);
        if (watchFolder.empty() || relative.empty() || *relative.begin() == "..")
            relative = parent.filename();
        return std::any_of(relative.begin(), relative.end(),
                           [](const fs::path& part) { return part == "DivodAzeri"; });
    }
};

struct LutBurnInViewModel::LoadedLUT {
    std::optional<CubeLUT> cube;
    std::string error;
};

LutBurnInViewModel::LutBurnInViewModel(LutBurnInSettingsOwner& owner, DialogService& dialogs,
                                       LutBurnInSetup setup, QObject* parent)
    : QObject(parent)
    , m_owner(owner)
    , m_dialogs(dialogs)
    , m_revealer(setup.revealer ? setup.revealer : std::make_shared<DesktopFileManagerRevealer>())
    , m_runner(setup.runner ? *setup.runner : LutBurnInBatchRunner::shared())
    , m_scheduler(setup.scheduler ? setup.scheduler : makeQtWatchScheduler())
    , m_watchExclusion(std::make_shared<WatchExclusion>()) {
    setUpWatchEngine(setup);
    updateWatchExclusion();
    m_owner.onLutBurnInSettingsChanged(this, [this] {
        updateWatchExclusion();
        Q_EMIT settingsChanged();
    });
    restoreLastLUT();
}

LutBurnInViewModel::~LutBurnInViewModel() {
    m_cancelRequested->store(true);
    m_engine->stopForQuit();
    for (auto& worker : m_workers)
        worker.thread.request_stop();
}

const std::set<std::string>& LutBurnInViewModel::knownUnsupportedExtensions() {
    return StillExtensions::knownUnsupported();
}

void LutBurnInViewModel::updateSettings(const std::function<void(LutBurnInSettings&)>& change) {
    LutBurnInSettings next = settings();
    change(next);
    setSettings(next);
}

// MARK: jobs

void LutBurnInViewModel::setJobs(std::vector<LutBurnInJob> jobs) {
    if (jobs == m_jobs) return;
    m_jobs = std::move(jobs);
    Q_EMIT jobsChanged();
}

bool LutBurnInViewModel::handleDrop(const QMimeData& data) {
    std::vector<fs::path> paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
    if (paths.empty()) return false;
    addPaths(paths);
    return true;
}

void LutBurnInViewModel::addStillsViaPanel() {
    FilePanelRequest request;
    request.title = "Add LOG Stills";
    const auto& supported = StillExtensions::supported();
    request.fileTypes.assign(supported.begin(), supported.end());
    const auto chosen = m_dialogs.chooseFilesAndFolders(request);
    if (!chosen.empty()) addPaths(chosen);
}

void LutBurnInViewModel::addPaths(const std::vector<fs::path>& paths) {
    std::vector<fs::path> files;
    for (const auto& path : paths) {
        std::error_code error;
        const auto status = fs::status(path, error);
        if (error || !fs::exists(status)) continue;
        if (fs::is_directory(status)) {
            const auto found = imageFiles(path);
            files.insert(files.end(), found.begin(), found.end());
        } else if (lutModelQualifies(path)) {
            files.push_back(path);
        }
    }
    addFiles(files);
}

std::vector<fs::path> LutBurnInViewModel::imageFiles(const fs::path& folder) {
    std::vector<fs::path> kept;
    for (const auto& entry : lutModelListing(folder)) {
        std::error_code error;
        if (fs::is_directory(entry, error)) {
            for (const auto& inner : lutModelListing(entry))
                if (!fs::is_directory(inner, error) && lutModelQualifies(inner))
                    kept.push_back(inner);
        } else if (lutModelQualifies(entry)) {
            kept.push_back(entry);
        }
    }
    // Numbered stills in their numbers' order: still_9 before still_10.
    std::sort(kept.begin(), kept.end(),
              [](const fs::path& a, const fs::path& b) { return NameOrderLess()(a.native(), b.native()); });
    return kept;
}

void LutBurnInViewModel::addFiles(const std::vector<fs::path>& files) {
    std::set<fs::path> listed;
    for (const auto& job : m_jobs)
        listed.insert(job.path.lexically_normal());
    std::vector<LutBurnInJob> added;
    for (const auto& file : files) {
        if (listed.count(file.lexically_normal())) continue;
        LutBurnInJob job;
        job.id = Uuid::random();
        job.path = file;
        if (StillExtensions::knownUnsupported().count(lutModelExtension(file)))
            job.status = LutBurnInJob::Unsupported{};
        else
            job.status = LutBurnInJob::Pending{};
        added.push_back(std::move(job));
    }
    if (added.empty()) return;
    std::vector<std::pair<Uuid, fs::path>> toRead;
    for (const auto& job : added)
        if (std::holds_alternative<LutBurnInJob::Pending>(job.status))
            toRead.emplace_back(job.id, job.path);
    auto jobs = m_jobs;
    jobs.insert(jobs.end(), added.begin(), added.end());
    setJobs(std::move(jobs));
    if (!toRead.empty()) loadInfo(std::move(toRead));
}

void LutBurnInViewModel::loadInfo(std::vector<std::pair<Uuid, fs::path>> files) {
    launch([this, files = std::move(files)](std::stop_token stop) {
        // Facts, or why there are none.
        using Read = std::variant<std::optional<LutBurnInSourceInfo>, std::string>;
        std::vector<std::pair<Uuid, Read>> facts;
        for (const auto& [id, file] : files) {
            if (stop.stop_requested()) return;
            try {
                facts.emplace_back(id, LutBurnInPipeline::sourceInfo(file));
            } catch (const std::exception& error) {
                // A part of the program that cannot be opened (the metadata
                // module, say) fails the still and says why; it must not end
                // the program from this thread.
                facts.emplace_back(id, escapeLogControlCharacters(error.what()));
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, facts = std::move(facts)] {
                auto jobs = m_jobs;
                for (const auto& [id, info] : facts) {
                    const auto it =
                        std::find_if(jobs.begin(), jobs.end(),
                                     [&id = id](const auto& job) { return job.id == id; });
                    if (it == jobs.end()) continue;
                    if (const auto* why = std::get_if<std::string>(&info))
                        it->status = LutBurnInJob::Failed{*why};
                    else if (const auto& read = std::get<std::optional<LutBurnInSourceInfo>>(info))
                        it->info = read;
                    else
                        it->status = LutBurnInJob::Failed{"Unreadable image"};
                }
                setJobs(std::move(jobs));
            },
            Qt::QueuedConnection);
    });
}

void LutBurnInViewModel::removeJob(const Uuid& job) {
    const Uuid id = job;
    auto jobs = m_jobs;
    std::erase_if(jobs, [&](const auto& each) { return each.id == id; });
    setJobs(std::move(jobs));
}

void LutBurnInViewModel::clearJobs() {
    setJobs({});
    if (m_summary) setRunState(m_isProcessing, m_progress, m_total, std::nullopt);
}

// MARK: the LUT

void LutBurnInViewModel::selectLUTViaPanel() {
    FilePanelRequest request;
    request.title = "Select LUT";
    request.fileTypes = {"cube"};
    if (const auto file = m_dialogs.chooseFileToOpen(request)) selectLUT(*file);
}

void LutBurnInViewModel::selectLUT(const fs::path& file) {
    loadLUT(file, false);
}

void LutBurnInViewModel::restoreLastLUT() {
    const std::string& last = settings().lastLUTPath;
    std::error_code error;
    if (last.empty() || !fs::exists(last, error)) return;
    loadLUT(fs::path(last), true);
}

void LutBurnInViewModel::loadLUT(const fs::path& file, bool restoring) {
    // The last request wins: a slower, earlier load is dropped when it ends.
    const std::uint64_t generation = ++m_lutGeneration;
    if (!m_lutLoading) {
        m_lutLoading = true;
        Q_EMIT lutChanged();
    }
    launch([this, file, restoring, generation](std::stop_token) {
        LoadedLUT loaded;
        const std::string cannotRead = CubeLUTParseError::cannotRead(file.string()).what();
        std::string bytes;
        std::error_code error;
        const auto size = fs::file_size(file, error);
        if (error) {
            loaded.error = cannotRead;
        } else if (size > static_cast<std::uintmax_t>(maximumLUTFileBytes)) {
            loaded.error = fmt::format(
                "The LUT file is larger than {} MB, more than any .cube table it can hold "
                "needs: {}",
                maximumLUTFileBytes / (1024 * 1024), file.string());
        } else {
            std::ifstream in(file, std::ios::binary);
            bytes.resize(static_cast<std::size_t>(size));
            if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
                loaded.error = cannotRead;
        }
        if (loaded.error.empty()) {
            // The parser tells the encoding from the bytes themselves: a
            // UTF-16 file decoded here first would reach it mangled.
            try {
                loaded.cube = CubeLUTParser::parse(bytes);
            } catch (const CubeLUTParseError& parseError) {
                loaded.error = parseError.what();
            }
            bytes.clear();
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, file, restoring, loaded = std::move(loaded)] {
                finishLUTLoad(generation, file, restoring, loaded);
            },
            Qt::QueuedConnection);
    });
}

void LutBurnInViewModel::finishLUTLoad(std::uint64_t generation, const fs::path& file,
                                       bool restoring, const LoadedLUT& loaded) {
    if (generation != m_lutGeneration) return;
    m_lutLoading = false;
    if (!loaded.cube) {
        m_lutError = escapeLogControlCharacters(loaded.error);
        Q_EMIT lutChanged();
        return;
    }
    m_selectedLUT = SelectedLUT{file, *loaded.cube};
    m_lutError.reset();
    Q_EMIT lutChanged();
    const std::string path = file.string();
    updateSettings([&](LutBurnInSettings& s) { s.lastLUTPath = path; });
    updateSettings([&](LutBurnInSettings& s) {
        std::erase(s.recentLUTPaths, path);
        s.recentLUTPaths.insert(s.recentLUTPaths.begin(), path);
        if (s.recentLUTPaths.size() > 10) s.recentLUTPaths.resize(10);
    });
    if (restoring) {
        maybeAutoResumeWatch();
        return;
    }
    updateSettings([](LutBurnInSettings& s) { s.colorSpaceIsManual = false; });
    applyAutoDetection(*loaded.cube, file);
}

void LutBurnInViewModel::applyAutoDetection(const CubeLUT& cube, const fs::path& file) {
    if (settings().colorSpaceIsManual) return;
    std::vector<std::string> candidates{file.filename().string()};
    if (cube.title) candidates.push_back(*cube.title);
    candidates.insert(candidates.end(), cube.headerComments.begin(), cube.headerComments.end());
    for (const auto& candidate : candidates) {
        if (const auto space = LUTColorSpaceDetector::detect(candidate)) {
            updateSettings([&](LutBurnInSettings& s) { s.colorSpace = *space; });
            return;
        }
    }
}

std::vector<fs::path> LutBurnInViewModel::availableRecentLUTs() const {
    std::vector<fs::path> recent;
    for (const auto& path : settings().recentLUTPaths) {
        std::error_code error;
        if (fs::exists(path, error)) recent.emplace_back(path);
    }
    return recent;
}

// MARK: settings

void LutBurnInViewModel::setColorSpaceSelection(OutputColorSpace space) {
    if (space == settings().colorSpace) return;
    updateSettings([&](LutBurnInSettings& s) { s.colorSpace = space; });
    updateSettings([](LutBurnInSettings& s) { s.colorSpaceIsManual = true; });
}

std::string LutBurnInViewModel::nameExample() const {
    fs::path sample = "A001_C003_still.tif";
    for (const auto& job : m_jobs) {
        if (!std::holds_alternative<LutBurnInJob::Unsupported>(job.status)) {
            sample = job.path;
            break;
        }
    }
    const std::string extension =
        sample.has_extension() ? sample.extension().string().substr(1) : std::string();
    std::string name = sample.stem().string();
    if (settings().appendSuffix) name += fileSuffix(settings().colorSpace);
    return name + "." + fileExtension(settings().outputFormat, extension);
}

std::string LutBurnInViewModel::outputFolderDisplay() const {
    const std::string_view folder = lutModelTrimmed(settings().outputFolder);
    return folder.empty() ? std::string("DivodAzeri (next to each source)") : std::string(folder);
}

void LutBurnInViewModel::chooseOutputFolder() {
    FilePanelRequest request;
    request.title = "Choose Output Folder";
    if (const auto folder = m_dialogs.chooseFolder(request))
        updateSettings([&](LutBurnInSettings& s) { s.outputFolder = folder->string(); });
}

// MARK: manual runs

std::int64_t LutBurnInViewModel::processableJobCount() const {
    return std::count_if(m_jobs.begin(), m_jobs.end(), [](const LutBurnInJob& job) {
        return !std::holds_alternative<LutBurnInJob::Unsupported>(job.status);
    });
}

bool LutBurnInViewModel::canExport() const {
    return !m_isProcessing && m_selectedLUT && processableJobCount() > 0;
}

LutBurnInExportRequest LutBurnInViewModel::requestFor(const fs::path& source,
                                                      const LutBurnInSettings& settings) const {
    LutBurnInExportRequest request;
    request.sourceURL = source;
    request.lut = m_selectedLUT->cube;
    request.lutName = m_selectedLUT->path.filename().string();
    request.colorSpace = settings.colorSpace;
    request.format = settings.outputFormat;
    request.jpegQuality = settings.jpegQuality;
    request.appendColorSpaceSuffix = settings.appendSuffix;
    request.outputFolder = settings.outputFolder;
    return request;
}

void LutBurnInViewModel::setRunState(bool processing, std::int64_t progress, std::int64_t total,
                                     std::optional<std::string> summary) {
    if (processing == m_isProcessing && progress == m_progress && total == m_total &&
        summary == m_summary)
        return;
    m_isProcessing = processing;
    m_progress = progress;
    m_total = total;
    m_summary = std::move(summary);
    Q_EMIT runChanged();
}

void LutBurnInViewModel::exportAll() {
    if (m_isProcessing || !m_selectedLUT) return;
    const LutBurnInSettings copy = settings();
    std::vector<LutBurnInBatchItem> items;
    for (const auto& job : m_jobs)
        if (!std::holds_alternative<LutBurnInJob::Unsupported>(job.status))
            items.push_back({job.id, requestFor(job.path, copy)});
    if (items.empty()) {
        setRunState(false, m_progress, m_total, "No supported stills to process.");
        return;
    }
    m_cancelRequested->store(false);
    setRunState(true, 0, static_cast<std::int64_t>(items.size()), std::nullopt);
    auto jobs = m_jobs;
    for (auto& job : jobs) {
        if (std::holds_alternative<LutBurnInJob::Unsupported>(job.status)) continue;
        job.status = LutBurnInJob::Pending{};
        job.message.reset();
    }
    setJobs(std::move(jobs));

    const std::uint64_t generation = ++m_runGeneration;
    QPointer<LutBurnInViewModel> self(this);
    LutBurnInBatchRunner::Callbacks callbacks;
    callbacks.shouldContinue = [cancel = m_cancelRequested] { return !cancel->load(); };
    callbacks.onStart = [self](const LutBurnInBatchItem& item) {
        lutModelPost(self, [id = item.id](LutBurnInViewModel& model) {
            model.setStatus(id, LutBurnInJob::Processing{}, {});
        });
    };
    callbacks.onResult = [self](const LutBurnInBatchResult& result) {
        lutModelPost(self,
                     [result](LutBurnInViewModel& model) { model.recordManualResult(result); });
    };
    m_runner.run(std::move(items), std::move(callbacks),
                 [self, generation](std::vector<LutBurnInBatchResult> results) {
                     lutModelPost(self, [generation,
                                         results = std::move(results)](LutBurnInViewModel& model) {
                         model.finishRun(generation, results);
                     });
                 });
}

void LutBurnInViewModel::setStatus(const Uuid& id, LutBurnInJob::Status status,
                                   const std::string& message) {
    const auto it =
        std::find_if(m_jobs.begin(), m_jobs.end(), [&](const auto& job) { return job.id == id; });
    if (it == m_jobs.end()) return;
    auto jobs = m_jobs;
    auto& job = jobs[static_cast<std::size_t>(it - m_jobs.begin())];
    job.status = std::move(status);
    job.message = message.empty() ? std::nullopt : std::optional<std::string>(message);
    setJobs(std::move(jobs));
}

void LutBurnInViewModel::recordManualResult(const LutBurnInBatchResult& result) {
    if (result.outcome) {
        std::string warnings;
        for (const auto& warning : result.outcome->warnings)
            warnings += (warnings.empty() ? "" : "; ") + warning;
        setStatus(result.item.id, LutBurnInJob::Done{result.outcome->outputURL}, warnings);
    } else {
        // One line, whatever the file's name holds.
        setStatus(result.item.id, LutBurnInJob::Failed{escapeLogControlCharacters(result.error)}, {});
    }
    setRunState(m_isProcessing, m_progress + 1, m_total, m_summary);
}

void LutBurnInViewModel::finishRun(std::uint64_t generation,
                                   const std::vector<LutBurnInBatchResult>& results) {
    if (generation != m_runGeneration) return;
    const auto succeeded =
        std::count_if(results.begin(), results.end(), [](const auto& r) { return r.succeeded(); });
    std::string summary = fmt::format("Baked {} of {}", succeeded, m_total);
    const auto failed = static_cast<std::int64_t>(results.size()) - succeeded;
    if (failed > 0) summary += fmt::format(" \u00b7 {} failed", failed);
    if (m_cancelRequested->load()) summary += " (cancelled)";
    setRunState(false, m_progress, m_total, summary);
}

void LutBurnInViewModel::cancel() {
    if (m_isProcessing) m_cancelRequested->store(true);
}

void LutBurnInViewModel::revealLastOutput() {
    for (auto it = m_jobs.rbegin(); it != m_jobs.rend(); ++it) {
        if (const auto* done = std::get_if<LutBurnInJob::Done>(&it->status)) {
            m_revealer->revealFile(done->output);
            return;
        }
    }
}

// MARK: the watch folder

void LutBurnInViewModel::setUpWatchEngine(const LutBurnInSetup& setup) {
    const auto dataFolder = setup.dataFolder ? setup.dataFolder : AppPaths::reelkitData();
    m_engine = std::make_unique<Engine>(m_scheduler, dataFolder);
    if (setup.watcherFactory) m_engine->setWatcherFactory(setup.watcherFactory);
    if (setup.clock) m_engine->setClock(setup.clock);
    m_engine->setKnownUnsupportedExtensions(StillExtensions::knownUnsupported());
    m_engine->setFileFilter([exclusion = m_watchExclusion](const fs::path& file) {
        return StillExtensions::isSupported(file) && !exclusion->excludes(file);
    });
    m_engine->setLedgerFactory(Engine::ledgerFactory(dataFolder, "DivodAzeri"));
    QPointer<LutBurnInViewModel> self(this);
    m_engine->setExportHandler([self](const std::vector<fs::path>& batch, std::stop_token stop,
                                      Engine::Completion complete) {
        if (!self) {
            complete({});
            return;
        }
        self->watchExport(batch, std::move(stop), std::move(complete));
    });
    m_engine->addObserver([this](Engine::Field field) {
        if (field == Engine::Field::status) Q_EMIT watchStateChanged();
    });
}

void LutBurnInViewModel::updateWatchExclusion() {
    const auto& current = settings();
    const std::string_view output = lutModelTrimmed(current.outputFolder);
    const std::lock_guard lock(m_watchExclusion->mutex);
    m_watchExclusion->outputFolder =
        output.empty() ? fs::path() : lutModelFolder(fs::path(std::string(output)));
    m_watchExclusion->watchFolder = current.watch.folderPath.empty()
                                        ? fs::path()
                                        : lutModelFolder(fs::path(current.watch.folderPath));
}

Engine::Config LutBurnInViewModel::currentWatchConfig() const {
    const auto& watch = settings().watch;
    return {fs::path(watch.folderPath), watch.includeSubfolders, watch.intervalSeconds,
            watch.processExistingOnStart};
}

std::string LutBurnInViewModel::watchFolderDisplay() const {
    const auto& folder = settings().watch.folderPath;
    return folder.empty() ? "No folder selected" : folder;
}

bool LutBurnInViewModel::canStartWatching() const {
    return !settings().watch.folderPath.empty() && m_selectedLUT.has_value();
}

bool LutBurnInViewModel::isReadyToResumeWatch() const {
    return settings().watch.enabled && !m_engine->status().isActive() && canStartWatching();
}

bool LutBurnInViewModel::watchToggle() const {
    return m_engine->status().isActive();
}

void LutBurnInViewModel::setWatchToggle(bool on) {
    if (on) {
        startWatching();
        return;
    }
    m_engine->stop(false);
    updateSettings([](LutBurnInSettings& s) { s.watch.enabled = false; });
}

void LutBurnInViewModel::startWatching() {
    if (!canStartWatching()) return;
    m_lastWatchSignature.reset();
    m_engine->start(currentWatchConfig());
    const bool active = m_engine->status().isActive();
    updateSettings([active](LutBurnInSettings& s) { s.watch.enabled = active; });
}

void LutBurnInViewModel::setWatchInterval(std::int64_t seconds) {
    updateSettings([seconds](LutBurnInSettings& s) { s.watch.intervalSeconds = seconds; });
    m_engine->updateConfig(currentWatchConfig());
}

void LutBurnInViewModel::setWatchIncludeSubfolders(bool include) {
    updateSettings([include](LutBurnInSettings& s) { s.watch.includeSubfolders = include; });
    m_engine->updateConfig(currentWatchConfig());
}

void LutBurnInViewModel::chooseWatchFolder() {
    FilePanelRequest request;
    request.title = "Choose Watch Folder";
    const auto folder = m_dialogs.chooseFolder(request);
    if (!folder) return;
    if (m_engine->status().isActive()) {
        m_engine->stop(false);
        updateSettings([](LutBurnInSettings& s) { s.watch.enabled = false; });
    }
    updateSettings([&](LutBurnInSettings& s) { s.watch.folderPath = folder->string(); });
}

void LutBurnInViewModel::maybeAutoResumeWatch() {
    const auto& watch = settings().watch;
    if (watch.enabled && watch.resumeOnLaunch && !m_engine->status().isActive() &&
        canStartWatching())
        startWatching();
}

void LutBurnInViewModel::watchExport(const std::vector<fs::path>& batch, std::stop_token stop,
                                     Engine::Completion complete) {
    if (!m_selectedLUT) {
        Engine::Outcomes outcomes;
        for (const auto& file : batch)
            outcomes[file] = Engine::FileOutcome::failed("No LUT loaded");
        complete(std::move(outcomes));
        return;
    }
    const LutBurnInSettings copy = settings();
    std::string quality = shortestDouble(copy.jpegQuality);
    if (quality.find_first_of(".en") == std::string::npos) quality += ".0";
    const std::string signature =
        fmt::format("{}|{}|{}|{}|{}|{}", m_selectedLUT->path.string(), toString(copy.colorSpace),
                    toString(copy.outputFormat), copy.appendSuffix ? "true" : "false", quality,
                    copy.outputFolder);
    if (m_lastWatchSignature && *m_lastWatchSignature != signature)
        m_engine->append(Engine::LogEntry::Kind::info,
                         "Settings changed \u2014 applying from this batch onward");
    m_lastWatchSignature = signature;

    // A still whose output an earlier launch left is not baked into a
    // second copy: the processed history keeps only the newest files.
    Engine::Outcomes done;
    std::vector<LutBurnInBatchItem> items;
    for (const auto& file : batch) {
        auto request = requestFor(file, copy);
        if (const auto earlier = LutBurnInExporter::earlierOutput(request))
            done[file] = Engine::FileOutcome::skipped("already baked as " +
                                                      earlier->filename().string());
        else
            items.push_back({Uuid::random(), std::move(request)});
    }
    if (items.empty()) {
        complete(std::move(done));
        return;
    }
    LutBurnInBatchRunner::Callbacks callbacks;
    // A batch whose watch session ended starts nothing further.
    callbacks.shouldContinue = [stop] { return !stop.stop_requested(); };
    m_runner.run(std::move(items), std::move(callbacks),
                 [complete = std::move(complete),
                  done = std::move(done)](std::vector<LutBurnInBatchResult> results) {
                     Engine::Outcomes outcomes = done;
                     for (const auto& result : results)
                         outcomes[result.item.request.sourceURL] =
                             result.outcome
                                 ? Engine::FileOutcome::exported(result.outcome->outputURL)
                                 : Engine::FileOutcome::failed(result.error);
                     complete(std::move(outcomes));
                 });
}

void LutBurnInViewModel::launch(std::function<void(std::stop_token)> work) {
    m_workers.remove_if([](const Worker& worker) { return worker.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    Worker worker{done, {}};
    worker.thread = std::jthread([work = std::move(work), done](std::stop_token stop) {
        work(stop);
        done->store(true);
    });
    m_workers.push_back(std::move(worker));
}

} // namespace reelkit
