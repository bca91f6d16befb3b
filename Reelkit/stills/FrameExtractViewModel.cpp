#include "stills/FrameExtractViewModel.h"

#include "platform/NameOrder.h"

#include <algorithm>
#include <unordered_set>

#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "platform/DialogService.h"
#include "platform/FileManagerRevealer.h"
#include "platform/FileWalker.h"
#include "platform/LogText.h"
#include "stills/engine/FrameExtractCalculator.h"
#include "stills/engine/FrameExtractImageProcessor.h"

namespace reelkit {

namespace {

std::string_view trimmedBlank(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

FrameExtractViewModel::FrameExtractViewModel(SettingsStore& store, DialogService& dialogs, Options options,
                                             QObject* parent)
    : QObject(parent),
      m_store(&store),
      m_dialogs(dialogs),
      m_revealer(options.revealer ? std::move(options.revealer) : std::make_shared<DesktopFileManagerRevealer>()),
      m_processor(options.processor ? std::move(options.processor) : StillProcessor(&FrameExtractBatchRunner::process)),
      m_measurer(options.measurer ? std::move(options.measurer) : BarMeasurer(&FrameExtractImageProcessor::measureBars)),
      // Read as stored and not written back; an unreadable record is kept
      // aside by the store and the defaults are used.
      m_settings(store.load<FrameExtractSettings>(ModuleID::frameExtract).value_or(FrameExtractSettings::defaults())),
      m_lutBurnInSetup(std::move(options.lutBurnIn)) {
    QPointer<FrameExtractViewModel> self(this);
    store.registerModule(
        ModuleID::frameExtract,
        [self]() -> std::optional<std::string> { return self ? self->snapshotData() : std::nullopt; },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<FrameExtractSettings>());
}

FrameExtractViewModel::~FrameExtractViewModel() {
    m_cancelRequested = true;
    if (m_batch.joinable()) m_batch.request_stop();
    for (auto& worker : m_workers) worker.thread.request_stop();
}

// Settings.

void FrameExtractViewModel::setSettings(const FrameExtractSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    Q_EMIT settingsChanged();
    if (m_store) m_store->persist(m_settings, ModuleID::frameExtract);
}

void FrameExtractViewModel::updateSettings(const std::function<void(FrameExtractSettings&)>& change) {
    FrameExtractSettings next = m_settings;
    change(next);
    setSettings(next);
}

std::optional<std::string> FrameExtractViewModel::snapshotData() const {
    try {
        return m_settings.toJson().dump(2);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool FrameExtractViewModel::applyData(std::string_view data) {
    try {
        setSettings(FrameExtractSettings::fromJson(nlohmann::ordered_json::parse(data)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string FrameExtractViewModel::outputFolderDisplay() const {
    const auto folder = trimmedBlank(m_settings.outputFolder);
    return folder.empty() ? "FrameExtract_Output (next to each source)" : std::string(folder);
}

void FrameExtractViewModel::chooseOutputFolder() {
    FilePanelRequest request;
    request.title = "Choose Output Folder";
    if (const auto folder = m_dialogs.chooseFolder(request))
        updateSettings([&](FrameExtractSettings& s) { s.outputFolder = folder->string(); });
}

void FrameExtractViewModel::clearOutputFolder() {
    updateSettings([](FrameExtractSettings& s) { s.outputFolder.clear(); });
}

// Jobs.

void FrameExtractViewModel::setJobs(std::vector<FrameExtractJob> jobs) {
    if (jobs == m_jobs) return;
    m_jobs = std::move(jobs);
    Q_EMIT jobsChanged();
}

void FrameExtractViewModel::setSelectedJobID(const std::optional<Uuid>& id) {
    if (id == m_selectedJobID) return;
    m_selectedJobID = id;
    Q_EMIT selectionChanged();
}

std::optional<FrameExtractJob> FrameExtractViewModel::selectedJob() const {
    if (!m_selectedJobID) return std::nullopt;
    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const auto& job) { return job.id == *m_selectedJobID; });
    if (it == m_jobs.end()) return std::nullopt;
    return *it;
}

bool FrameExtractViewModel::hasMixedDimensions() const {
    std::optional<PixelSize> first;
    for (const auto& job : m_jobs) {
        if (!job.pixelSize) continue;
        if (!first) first = job.pixelSize;
        else if (*first != *job.pixelSize) return true;
    }
    return false;
}

std::int64_t FrameExtractViewModel::readableJobCount() const {
    return std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& job) { return job.pixelSize.has_value(); });
}

void FrameExtractViewModel::addFilesViaPanel() {
    FilePanelRequest request;
    request.title = "Add Still Images";
    request.fileTypes = {"jpg", "jpeg", "png", "tif", "tiff", "heic", "heif"};
    const auto files = m_dialogs.chooseFilesToOpen(request);
    if (!files.empty()) addFiles(files);
}

void FrameExtractViewModel::addFolderViaPanel() {
    FilePanelRequest request;
    request.title = "Add a Folder of Stills";
    if (const auto folder = m_dialogs.chooseFolder(request)) addFolder(*folder);
}

void FrameExtractViewModel::addFiles(const std::vector<std::filesystem::path>& files) {
    std::unordered_set<std::string> known;
    for (const auto& job : m_jobs) known.insert(job.url.lexically_normal().string());
    std::vector<FrameExtractJob> added;
    for (const auto& file : files) {
        if (!FrameExtractImageProcessor::isSupported(file)) continue;
        if (known.count(file.lexically_normal().string())) continue;
        added.push_back({Uuid::random(), file, std::nullopt});
    }
    if (added.empty()) return;
    std::vector<std::pair<Uuid, std::filesystem::path>> toRead;
    for (const auto& job : added) toRead.emplace_back(job.id, job.url);
    auto jobs = m_jobs;
    jobs.insert(jobs.end(), added.begin(), added.end());
    setJobs(std::move(jobs));
    if (!m_selectedJobID) setSelectedJobID(m_jobs.front().id);
    loadSizes(std::move(toRead));
}

void FrameExtractViewModel::loadSizes(std::vector<std::pair<Uuid, std::filesystem::path>> files) {
    launch([this, files = std::move(files)](std::stop_token stop) {
        struct Read {
            Uuid id;
            std::optional<PixelSize> size;
            std::optional<FrameExtractJob::Problem> problem;
        };
        std::vector<Read> reads;
        for (const auto& [id, url] : files) {
            if (stop.stop_requested()) return;
            try {
                reads.push_back({id, FrameExtractImageProcessor::pixelSize(url), std::nullopt});
            } catch (const FrameExtractProcessingError& error) {
                // Shown as the row's status and its help: one line each,
                // whatever the file's name holds (a line break, a terminal
                // escape, a mark that turns the text around).
                reads.push_back({id, std::nullopt,
                                 FrameExtractJob::Problem{escapeLogControlCharacters(error.cause()),
                                                          escapeLogControlCharacters(error.what())}});
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, reads = std::move(reads)] {
                for (const auto& read : reads) {
                    // A job removed meanwhile is skipped.
                    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
                                                 [&](const auto& j) { return j.id == read.id; });
                    if (it == m_jobs.end()) continue;
                    auto jobs = m_jobs;
                    auto& job = jobs[static_cast<std::size_t>(it - m_jobs.begin())];
                    job.pixelSize = read.size;
                    job.problem = read.problem;
                    setJobs(std::move(jobs));
                }
            },
            Qt::QueuedConnection);
    });
}

void FrameExtractViewModel::addFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        if (!entry.name.empty() && entry.name.front() == '.')
            return entry.isDirectory() ? WalkAction::skipDescendants : WalkAction::proceed;
        // Regular files only: a FIFO named like a still must never reach the
        // size reader.
        if (entry.isRegularFile() && FrameExtractImageProcessor::isSupported(entry.path)) found.push_back(entry.path);
        return WalkAction::proceed;
    };
    FileWalker().walk(folder, callbacks);
    // Numbered stills in their numbers' order: still_9 before still_10.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return NameOrderLess()(a.native(), b.native()); });
    addFiles(found);
}

bool FrameExtractViewModel::handleDrop(const QMimeData& data) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty()) return false;
    addFiles(files);
    return true;
}

void FrameExtractViewModel::removeJob(const Uuid& job) {
    // A copy: callers may pass the id of a job in the very list changed here.
    const Uuid id = job;
    auto jobs = m_jobs;
    std::erase_if(jobs, [&](const auto& job) { return job.id == id; });
    setJobs(std::move(jobs));
    if (m_selectedJobID == id)
        setSelectedJobID(m_jobs.empty() ? std::nullopt : std::optional<Uuid>(m_jobs.front().id));
}

void FrameExtractViewModel::clearJobs() {
    setJobs({});
    setSelectedJobID(std::nullopt);
    m_results.clear();
    m_summary.reset();
    Q_EMIT runChanged();
}

// Crop plans, bar lock and workflows.

RoundingPolicy FrameExtractViewModel::rounding() const {
    return m_settings.allowOdd ? RoundingPolicy::nearestInteger : RoundingPolicy::evenDown;
}

std::optional<FrameExtractPlan> FrameExtractViewModel::manualPlan() const {
    const auto size = FrameExtractPlanner::pixelSize(m_settings.sourceWidth, m_settings.sourceHeight);
    if (!size) return std::nullopt;
    return FrameExtractPlanner::plan(*size, m_settings);
}

std::optional<CropRectResult> FrameExtractViewModel::lockedBarCrop() const {
    if (m_settings.twoPassEnabled || m_settings.removeBars == BarRemovalMode::none || !m_settings.barLockEnabled)
        return std::nullopt;
    std::optional<PixelSize> source;
    if (const auto job = selectedJob(); job && job->pixelSize) source = job->pixelSize;
    else source = FrameExtractPlanner::pixelSize(m_settings.sourceWidth, m_settings.sourceHeight);
    if (!source) return std::nullopt;
    return FrameExtractCalculator::lockedBarCrop(*source, m_settings.barLockTrims(), m_settings.removeBars, rounding());
}

bool FrameExtractViewModel::barsThenAspectActive() const {
    return !m_settings.twoPassEnabled && m_settings.removeBars != BarRemovalMode::none && m_settings.cropBarsToAspect &&
           FrameExtractCalculator::parseAspect(m_settings.aspectInput).has_value();
}

bool FrameExtractViewModel::barsAspectAvailableButOff() const {
    return !m_settings.twoPassEnabled && m_settings.removeBars != BarRemovalMode::none && !m_settings.cropBarsToAspect &&
           FrameExtractCalculator::parseAspect(m_settings.aspectInput).has_value();
}

void FrameExtractViewModel::applyAspectPreset(const AspectRatioPreset& preset) {
    updateSettings([](FrameExtractSettings& s) { s.twoPassEnabled = false; });
    updateSettings([](FrameExtractSettings& s) { s.removeBars = BarRemovalMode::none; });
    updateSettings([&](FrameExtractSettings& s) { s.aspectInput = preset.input; });
}

void FrameExtractViewModel::applyWorkflow(const FrameExtractWorkflow& workflow) {
    updateSettings([&](FrameExtractSettings& s) { s.selectedPresetID = workflow.id; });
    using Set = std::function<void(FrameExtractSettings&)>;
    std::vector<Set> writes;
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, FrameExtractWorkflow::CenterCropToAspect>) {
                writes = {[](auto& s) { s.twoPassEnabled = false; }, [](auto& s) { s.removeBars = BarRemovalMode::none; },
                          [](auto& s) { s.cropAlignment = CropAlignment::center; }};
                if (kind.aspect) writes.push_back([aspect = *kind.aspect](auto& s) { s.aspectInput = aspect; });
            } else if constexpr (std::is_same_v<Kind, FrameExtractWorkflow::RemoveBars>) {
                writes = {[](auto& s) { s.twoPassEnabled = false; }, [mode = kind.mode](auto& s) { s.removeBars = mode; },
                          [](auto& s) { s.cropBarsToAspect = false; }};
            } else if constexpr (std::is_same_v<Kind, FrameExtractWorkflow::RemoveBarsThenAspect>) {
                writes = {[](auto& s) { s.twoPassEnabled = false; }, [mode = kind.mode](auto& s) { s.removeBars = mode; },
                          [](auto& s) { s.cropBarsToAspect = true; },
                          [](auto& s) { s.cropAlignment = CropAlignment::center; },
                          [](auto& s) {
                              if (!FrameExtractCalculator::parseAspect(s.aspectInput)) s.aspectInput = "2.39";
                          }};
            } else if constexpr (std::is_same_v<Kind, FrameExtractWorkflow::TwoPass>) {
                const auto p1 = kind.pass1, p2 = kind.pass2;
                writes = {[](auto& s) { s.removeBars = BarRemovalMode::none; }, [](auto& s) { s.twoPassEnabled = true; },
                          [](auto& s) { s.pass1Enabled = true; },
                          [p1](auto& s) { s.pass1Width = fmt::format("{}", p1.width); },
                          [p1](auto& s) { s.pass1Height = fmt::format("{}", p1.height); },
                          [](auto& s) { s.pass2Enabled = true; },
                          [p2](auto& s) { s.pass2Width = fmt::format("{}", p2.width); },
                          [p2](auto& s) { s.pass2Height = fmt::format("{}", p2.height); }};
            } else if constexpr (std::is_same_v<Kind, FrameExtractWorkflow::ResizeOnly>) {
                writes = {[](auto& s) { s.twoPassEnabled = false; }, [](auto& s) { s.removeBars = BarRemovalMode::none; },
                          [](auto& s) { s.aspectInput.clear(); },
                          [](auto& s) {
                              if (s.resizeMode == ResizeMode::none) s.resizeMode = ResizeMode::exactWidth;
                          }};
            }
        },
        workflow.kind);
    for (const auto& write : writes) updateSettings(write);
}

void FrameExtractViewModel::measureBarLockFromSelected() {
    if (m_isMeasuringBarLock) return;
    const auto job = selectedJob();
    if (!job || !job->pixelSize) return;
    const auto file = job->url;
    const auto mode = m_settings.removeBars;
    const auto policy = rounding();
    m_isMeasuringBarLock = true;
    Q_EMIT barLockMeasurementChanged();
    launch([this, file, mode, policy](std::stop_token) {
        auto measured = m_measurer(file, mode, policy);
        QMetaObject::invokeMethod(
            this,
            [this, file, measured = std::move(measured)] {
                m_isMeasuringBarLock = false;
                const std::string name = file.filename().string();
                if (measured) {
                    updateSettings([&](auto& s) { s.barLockLeft = fmt::format("{}", measured->removedLeft); });
                    updateSettings([&](auto& s) { s.barLockRight = fmt::format("{}", measured->removedRight); });
                    updateSettings([&](auto& s) { s.barLockTop = fmt::format("{}", measured->removedTop); });
                    updateSettings([&](auto& s) { s.barLockBottom = fmt::format("{}", measured->removedBottom); });
                    m_barLockMeasureNote = (measured->classification == CropClassification::none ? "No black bars found in "
                                                                                                  : "Measured from ") +
                                           name;
                } else {
                    m_barLockMeasureNote = "Could not read " + name;
                }
                Q_EMIT barLockMeasurementChanged();
            },
            Qt::QueuedConnection);
    });
}

// Batch.

void FrameExtractViewModel::processAll() {
    if (m_isProcessing) return;
    // In list order: a still that could not be read is counted as failed,
    // with its reason, rather than dropped from the run without a word.
    struct Entry {
        FrameExtractBatchItem item;
        std::optional<std::string> unreadable;
    };
    std::vector<Entry> items;
    bool anyReadable = false;
    for (const auto& job : m_jobs) {
        if (job.pixelSize) {
            items.push_back({{job.id, job.url, *job.pixelSize}, std::nullopt});
            anyReadable = true;
        } else if (job.problem) {
            items.push_back({{job.id, job.url, PixelSize{}}, job.problem->message});
        }
    }
    if (!anyReadable) {
        m_summary = "No readable images to process.";
        Q_EMIT runChanged();
        return;
    }
    const FrameExtractSettings settings = m_settings;
    m_isProcessing = true;
    m_cancelRequested = false;
    m_progress = 0;
    m_total = static_cast<std::int64_t>(items.size());
    m_results.clear();
    m_batchResults.clear();
    m_summary.reset();
    const std::uint64_t generation = ++m_batchGeneration;
    Q_EMIT runChanged();

    // The previous batch has posted its end already; joining it is at once.
    m_batch = std::jthread([this, items = std::move(items), settings, generation](std::stop_token stop) {
        for (const auto& [item, unreadable] : items) {
            // Between stills only: a still in progress is always finished.
            if (m_cancelRequested || stop.stop_requested()) break;
            FrameExtractResult result = unreadable ? FrameExtractBatchRunner::unreadable(item.url, *unreadable)
                                                   : m_processor(item, settings);
            QMetaObject::invokeMethod(
                this, [this, generation, result = std::move(result)]() mutable { stillFinished(generation, std::move(result)); },
                Qt::QueuedConnection);
        }
        const auto total = static_cast<std::int64_t>(items.size());
        QMetaObject::invokeMethod(
            this, [this, generation, total, settings] { batchFinished(generation, total, settings); },
            Qt::QueuedConnection);
    });
}

void FrameExtractViewModel::stillFinished(std::uint64_t generation, FrameExtractResult result) {
    if (generation != m_batchGeneration) return;
    m_batchResults.push_back(std::move(result));
    m_results = m_batchResults;
    m_progress = static_cast<std::int64_t>(m_batchResults.size());
    Q_EMIT runChanged();
}

void FrameExtractViewModel::batchFinished(std::uint64_t generation, std::int64_t total, FrameExtractSettings settings) {
    if (generation != m_batchGeneration) return;
    if (settings.loggingEnabled) writeLog(m_batchResults, settings);
    std::int64_t ok = 0, failed = 0;
    for (const auto& result : m_batchResults) {
        if (result.status == FrameExtractResult::Status::ok) ++ok;
        if (result.status == FrameExtractResult::Status::failed) ++failed;
    }
    std::string summary = fmt::format("Processed {} of {}", ok, total);
    if (failed > 0) summary += fmt::format(" \u00b7 {} failed", failed);
    if (m_cancelRequested) summary += " (cancelled)";
    m_summary = summary;
    m_isProcessing = false;
    Q_EMIT runChanged();
}

void FrameExtractViewModel::writeLog(const std::vector<FrameExtractResult>& results,
                                     const FrameExtractSettings& settings) {
    std::vector<FrameExtractLogEntry> entries;
    for (const auto& result : results) entries.push_back(result.logEntry);
    if (entries.empty()) return;
    std::filesystem::path folder;
    if (const auto chosen = trimmedBlank(settings.outputFolder); !chosen.empty()) {
        folder = std::string(chosen);
    } else {
        const auto first = std::find_if(results.begin(), results.end(), [](const auto& r) { return r.outputURL.has_value(); });
        if (first == results.end()) return;
        folder = first->outputURL->parent_path();
    }
    // A relative folder would mean wherever the process runs; the batch
    // refused it for the stills too.
    if (!folder.is_absolute()) return;
    const auto log = folder / FrameExtractLogWriter::fileName;
    QPointer<FrameExtractViewModel> self(this);
    const auto generation = m_batchGeneration;
    m_logQueue.append(std::move(entries), std::move(folder), [self, generation, log](const std::string& reason) {
        QMetaObject::invokeMethod(
            self,
            [self, generation, log, reason] {
                // The batch's summary says so, as long as it is the one shown.
                if (!self || generation != self->m_batchGeneration || !self->m_summary) return;
                *self->m_summary += fmt::format(" \u00b7 the log {} could not be written ({})",
                                                escapeLogControlCharacters(log.string()), reason);
                Q_EMIT self->runChanged();
            },
            Qt::QueuedConnection);
    });
}

void FrameExtractViewModel::waitForLogWrites() { m_logQueue.waitUntilIdle(); }

void FrameExtractViewModel::cancel() {
    if (m_isProcessing) m_cancelRequested = true;
}

void FrameExtractViewModel::revealLastOutput() {
    for (auto it = m_results.rbegin(); it != m_results.rend(); ++it) {
        if (!it->outputURL) continue;
        m_revealer->revealFile(*it->outputURL);
        return;
    }
}

LutBurnInViewModel& FrameExtractViewModel::lutBurnIn() {
    if (!m_lutBurnIn) {
        LutBurnInSetup setup = m_lutBurnInSetup;
        if (!setup.revealer) setup.revealer = m_revealer;
        m_lutBurnIn = std::make_unique<LutBurnInViewModel>(*this, m_dialogs, std::move(setup));
    }
    return *m_lutBurnIn;
}

void FrameExtractViewModel::setLutBurnInSettings(const LutBurnInSettings& settings) {
    updateSettings([&](FrameExtractSettings& all) { all.lutBurnIn = settings; });
}

void FrameExtractViewModel::onLutBurnInSettingsChanged(QObject* context,
                                                       std::function<void()> changed) {
    connect(this, &FrameExtractViewModel::settingsChanged, context, std::move(changed));
}

void FrameExtractViewModel::launch(std::function<void(std::stop_token)> work) {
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
