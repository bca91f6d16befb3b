/*
 * Runs one background task at a time, a verification, a seal or a comparison, and turns its
 * outcome into state and signals on the main thread. A start method checks that nothing runs, sets
 * phase and progress, then hands copies of its inputs to launch. The worker leaves the members
 * alone and sends progress and its ending through post, whose queued jobs update the state. Each
 * ending clears m_taskRunning, without which no further task can start. A finished seal starts a
 * verification itself, so its new generation is checked at once.
 */
#include "mhl_verify/MHLVerifyViewModel.h"

#include <exception>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <fmt/format.h>

#include "core/AppInfo.h"
#include "mhl/MHLSealEngine.h"
#include "mhl_verify/MHLVerifyReport.h"
#include "mhl_verify/MHLVerifyText.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"

namespace reelkit {

using namespace MHLVerifyEngine;

namespace {

bool alertConfirm(const std::string& message, const std::string& informativeText) {
    // One plain-text label: Qt guesses an informative text as rich text, and
    // a folder name holding "<" must never be read as markup.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Reelkit"),
                    QString::fromStdString(message + "\n\n" + informativeText),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    auto* go = box.addButton(QStringLiteral("Create Generation"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(go);
    box.exec();
    // Closing the box or pressing Escape counts as a refusal, since only the accepting button
    // compares equal.
    return box.clickedButton() == static_cast<QAbstractButton*>(go);
}

std::string sideLabel(MHLVerifyViewModel::DiffSide side) {
    return side == MHLVerifyViewModel::DiffSide::a ? "Side A" : "Side B";
}

} // namespace

std::string_view MHLVerifyViewModel::toString(ResultFilter filter) noexcept {
    switch (filter) {
    case ResultFilter::all:
        return "All";
    case ResultFilter::problems:
        return "Problems";
    case ResultFilter::failed:
        return "Failed";
    case ResultFilter::missing:
        return "Missing";
    case ResultFilter::newFiles:
        return "New";
    case ResultFilter::verified:
        return "Verified";
    }
    return "";
}

std::optional<MHLVerifyViewModel::ResultFilter>
MHLVerifyViewModel::filterFromString(std::string_view label) noexcept {
    // The match is exact and case-sensitive: "New" gives newFiles, while "new" gives nothing. A
    // filter left out of allFilters could not be found here.
    for (const auto filter : allFilters)
        if (toString(filter) == label) return filter;
    return std::nullopt;
}

// The filters overlap: an unreadable file is admitted by all, problems and failed. A new file
// counts as a problem too, because problems takes every status except verified.
bool MHLVerifyViewModel::admits(ResultFilter filter, FileStatus::Kind status) noexcept {
    using K = FileStatus::Kind;
    switch (filter) {
    case ResultFilter::all:
        return true;
    case ResultFilter::problems:
        return status != K::verified;
    case ResultFilter::failed:
        return status == K::failed || status == K::unreadable || status == K::unverifiable;
    case ResultFilter::missing:
        return status == K::missing;
    case ResultFilter::newFiles:
        return status == K::newFile;
    case ResultFilter::verified:
        return status == K::verified;
    }
    return false;
}

MHLVerifyViewModel::MHLVerifyViewModel(DialogService& dialogs, Confirm confirm,
                                       std::shared_ptr<LogScheduler> logScheduler, QObject* parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_confirm(confirm ? std::move(confirm) : Confirm(alertConfirm))
    , m_log(std::move(logScheduler)) {
    info("MHL Verify started. Choose a folder or volume that contains an ascmhl history.");
}

// The worker is stopped and joined while all members still exist, as it may be calling post until
// it returns. Jobs it queues during the wait do not run: Qt drops events still pending for an
// object when that object is destroyed.
MHLVerifyViewModel::~MHLVerifyViewModel() {
    m_worker.request_stop();
    if (m_worker.joinable()) m_worker.join();
}

void MHLVerifyViewModel::info(const std::string& message) {
    m_log.append(LogSeverity::info, QString::fromStdString(message));
}

// Phases compare by kind and message, so a second failure with another message is still signalled,
// while repeating the same phase is silent.
void MHLVerifyViewModel::setPhase(Phase phase) {
    if (m_phase == phase) return;
    m_phase = std::move(phase);
    emit phaseChanged();
}

// Text and fraction change together under one signal, and an identical pair emits nothing.
void MHLVerifyViewModel::setProgress(std::string text, double fraction) {
    if (m_progressText == text && m_progressFraction == fraction) return;
    m_progressText = std::move(text);
    m_progressFraction = fraction;
    emit progressChanged();
}

void MHLVerifyViewModel::setFilter(ResultFilter filter) {
    if (m_filter == filter) return;
    m_filter = filter;
    emit filterChanged();
}

void MHLVerifyViewModel::setSealFormat(MHLHashFormat format) {
    if (m_sealFormat == format) return;
    m_sealFormat = format;
    emit sealFormatChanged();
}

// Builds the rows afresh from the report at each call, as copies that stay valid after the report
// is reset. Without a report the list is empty.
std::vector<MHLVerifyViewModel::Row> MHLVerifyViewModel::rows() const {
    std::vector<Row> rows;
    if (!m_report) return rows;
    for (const auto& scope : m_report->scopes) {
        const auto scopePath = scope.scopeURL.string();
        const auto scopeName = MHLVerifyText::lastComponent(scope.scopeURL);
        for (const auto& file : scope.files)
            if (admits(m_filter, file.status.kind)) rows.push_back({scopePath, scopeName, file});
    }
    return rows;
}

std::optional<std::string> MHLVerifyViewModel::verdictText() const {
    if (!m_report) return std::nullopt;
    return MHLVerifyText::verdictText(*m_report);
}

// Judges the whole report whatever the filter shows, and is false when there is no report.
bool MHLVerifyViewModel::allClean() const {
    return m_report && MHLVerifyText::isVerifiedClean(*m_report);
}

// Callers must have checked m_taskRunning first: with a task still at work, the join would block
// the main thread until it ended.
void MHLVerifyViewModel::launch(std::function<void(std::stop_token, std::uint64_t)> work) {
    // The previous task has posted its ending already; joining only waits
    // for its thread to return.
    if (m_worker.joinable()) m_worker.join();
    m_taskRunning = true;
    // The number is raised before the thread starts and copied into it, so the worker has its own
    // tag and need not read m_generation, which belongs to the main thread.
    const auto generation = ++m_generation;
    m_worker = std::jthread(
        [work = std::move(work), generation](std::stop_token stop) { work(stop, generation); });
}

// Called from the worker. Queuing keeps jobs in the order they were posted, so a task's ending
// runs after its progress updates.
void MHLVerifyViewModel::post(std::uint64_t generation, std::function<void()> job) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, job = std::move(job)] {
            // Tested when the job runs, not when it is posted. If task 4 has started, a job left
            // over from task 3 sees 3 against 4 and does nothing.
            if (generation == m_generation) job();
        },
        Qt::QueuedConnection);
}

// Target and verification

void MHLVerifyViewModel::chooseFolder() {
    FilePanelRequest request;
    request.title = "Choose a folder or volume with an ascmhl history";
    if (const auto url = m_dialogs.chooseFolder(request)) setRoot(*url);
}

// A report describes the folder it was made from, so a new target discards it and returns a
// finished or failed phase to idle. The comparison sides are independent of the target and stay.
void MHLVerifyViewModel::setRoot(const std::filesystem::path& url) {
    if (isRunning()) return;
    m_rootURL = url;
    emit rootURLChanged();
    if (m_report) {
        m_report.reset();
        emit reportChanged();
    }
    setPhase(Phase::idle());
    info("Target: " + url.string());
}

// The old report goes before the work starts, so a run that fails leaves no report behind. The
// phase is already running when reportChanged is emitted.
void MHLVerifyViewModel::startVerification() {
    if (!m_rootURL || m_taskRunning) return;
    setPhase(Phase::running());
    if (m_report) {
        m_report.reset();
        emit reportChanged();
    }
    setProgress("Scanning for ascmhl histories…", 0);
    info("Verifying " + m_rootURL->string() + " …");
    m_cancellable = true;
    VerifyOptions options;
    options.hashFile = m_hashFile;
    // Progress is only posted to this object's thread.
    options.progressLeavesFilesAlone = true;
    // Root and options are captured by value, so later changes to the members cannot reach a run
    // under way.
    launch([this, root = *m_rootURL, options](std::stop_token stop, std::uint64_t generation) {
        try {
            auto report = verify(
                root, stop,
                [this, generation](const Progress& progress) {
                    post(generation, [this, progress] { apply(progress); });
                },
                options);
            // A stopped verification still returns a report; this flag lets finish announce it as
            // partial instead of logging a verdict.
            const bool cancelled = stop.stop_requested();
            // The lambda is mutable so that the report can be moved on to finish; from a const
            // capture the move would silently become a copy.
            post(generation, [this, report = std::move(report), cancelled]() mutable {
                finish(std::move(report), cancelled);
            });
        } catch (const std::exception& error) {
            // The text is copied because the exception is gone by the time the queued job runs.
            post(generation, [this, message = std::string(error.what())] { fail(message); });
        }
    });
}

// Bytes are preferred over file counts, as file sizes differ: 25 of 100 bytes gives 0.25 even when
// 9 of 10 files are done. With no bytes to count the files decide, and with both totals at zero
// the bar stays where it was, which also avoids a division by zero.
void MHLVerifyViewModel::apply(const Progress& progress) {
    auto text = fmt::format("{}: {} ({}/{})", MHLVerifyText::lastComponent(progress.scopePath),
                            progress.currentFile, progress.filesDone, progress.filesTotal);
    double fraction = m_progressFraction;
    if (progress.bytesTotal > 0)
        fraction =
            static_cast<double>(progress.bytesDone) / static_cast<double>(progress.bytesTotal);
    else if (progress.filesTotal > 0)
        fraction =
            static_cast<double>(progress.filesDone) / static_cast<double>(progress.filesTotal);
    setProgress(std::move(text), fraction);
}

// Stores the report before the phase leaves running, so whoever reacts to phaseChanged finds the
// results in place. A cancelled run takes the same path and also ends as finished.
void MHLVerifyViewModel::finish(Report report, bool cancelled) {
    m_taskRunning = false;
    m_cancellable = false;
    m_report = std::move(report);
    emit reportChanged();
    setProgress({}, 1);
    setPhase(Phase::finished());
    if (cancelled) {
        info("Verification cancelled — partial results shown.");
        return;
    }
    for (const auto& scope : m_report->scopes)
        info(MHLVerifyText::scopeSummaryLine(scope));
    // Chain issues are logged in a second pass, after the summaries of all scopes, so that they
    // stand together.
    for (const auto& scope : m_report->scopes)
        for (const auto& issue : scope.chainIssues)
            info(MHLVerifyText::lastComponent(scope.scopeURL) + ": CHAIN — " + issue.message());
    info(allClean() ? "Result: all scopes verified clean."
                    : "Result: PROBLEMS FOUND — see the table above.");
}

// The common ending for a verification or seal that threw. The fraction stays where the work
// stopped, and a failed seal leaves an earlier report in place because startSeal does not clear
// it.
void MHLVerifyViewModel::fail(const std::string& message) {
    m_taskRunning = false;
    m_cancellable = false;
    setPhase(Phase::failed(message));
    setProgress({}, m_progressFraction);
    info("Error: " + message);
}

// Only asks the worker to stop. Phase and flags change later, when the task's own ending arrives
// on the main thread.
void MHLVerifyViewModel::cancelVerification() {
    if (m_cancellable) m_worker.request_stop();
    info("Cancelling…");
}

// Sealing

void MHLVerifyViewModel::confirmAndSeal() {
    // Checked before asking, so no question appears that could not be acted on. startSeal checks
    // again because events keep running while a modal dialog is open.
    if (!m_rootURL || isRunning()) return;
    const auto informative =
        fmt::format("This writes a new {} generation manifest into {}/ascmhl and updates the chain "
                    "file. Existing "
                    "generations are never modified. Media files are only read.",
                    reelkit::toString(m_sealFormat), MHLVerifyText::lastComponent(*m_rootURL));
    if (m_confirm("Create MHL generation?", informative)) startSeal();
}

void MHLVerifyViewModel::startSeal() {
    if (!m_rootURL || m_taskRunning) return;
    setPhase(Phase::running());
    setProgress("Sealing…", 0);
    // Copied once, so the log line and the seal use the same format even if the selection changes
    // meanwhile.
    const auto format = m_sealFormat;
    const auto version = AppInfo::version() + " (" + AppInfo::build() + ")";
    info(fmt::format("Sealing {} with {}…", m_rootURL->string(), reelkit::toString(format)));
    // The seal cannot be cancelled from the page; only the model's end
    // stops it, before anything is written.
    launch([this, root = *m_rootURL, format, version,
            hashFile = m_hashFile](std::stop_token stop, std::uint64_t generation) {
        try {
            MHLSealEngine::SealOptions options;
            options.hashFile = hashFile;
            // Called during the seal, so it goes through post. Only the text moves on; the
            // fraction keeps the 0 set at the start.
            options.progress = [this, generation](const std::string& text) {
                post(generation,
                     [this, text] { setProgress("Hashing " + text, m_progressFraction); });
            };
            const auto result = MHLSealEngine::seal(
                root, format, MHLSealEngine::Environment::current(version), {}, stop, options);
            post(generation, [this, result] { finishSeal(result); });
        } catch (const std::exception& error) {
            post(generation, [this, message = std::string(error.what())] { fail(message); });
        }
    });
}

// The flag must be cleared before the last line, because startVerification returns at once while
// m_taskRunning is set. Set-aside manifests and warnings are logged ahead of the summary.
void MHLVerifyViewModel::finishSeal(const MHLSealEngine::SealResult& result) {
    m_taskRunning = false;
    setPhase(Phase::idle());
    setProgress({}, m_progressFraction);
    // What the seal took out of a history before it wrote, and why.
    for (const auto& generation : result.setAside)
        m_log.append(LogSeverity::warning,
                     QString::fromStdString(fmt::format("Set aside {}: {}. It is kept as {}.",
                                                        generation.manifest.string(), generation.why,
                                                        generation.now.string())));
    for (const auto& said : result.warnings) m_log.append(LogSeverity::warning, QString::fromStdString(said));
    auto line = fmt::format("Generation {} written: {} — {} original, {} verified",
                            result.generationNumber, result.manifestURL.filename().string(),
                            result.originalCount, result.verifiedCount);
    // Failed files are added to the line only when there are some; the seal has still written its
    // generation.
    if (result.failedCount > 0)
        line += fmt::format(", {} FAILED (damage documented in the new generation)",
                            result.failedCount);
    info(line);
    // Replaces any earlier report, which does not know the new generation. The new task also gets
    // a new number, so nothing left from the seal can run.
    startVerification();
}

// Comparison

void MHLVerifyViewModel::chooseDiffSide(DiffSide side) {
    FilePanelRequest request;
    request.title = "Choose a folder with an ascmhl history, or a single .mhl file";
    request.acceptTitle = "Use as " + sideLabel(side);
    if (const auto url = m_dialogs.chooseFileOrFolder(request)) setDiffSide(side, *url);
}

// Allowed even during a comparison. The old result or error described another pair, so both go,
// and the raised number makes a running comparison discard its outcome.
void MHLVerifyViewModel::setDiffSide(DiffSide side, const std::filesystem::path& url) {
    (side == DiffSide::a ? m_diffSideA : m_diffSideB) = url;
    m_diffReport.reset();
    m_diffError.reset();
    ++m_diffGeneration;
    emit diffChanged();
}

// False during a verification or seal as well, since they share the one worker.
bool MHLVerifyViewModel::canCompare() const noexcept {
    return m_diffSideA && m_diffSideB && !isRunning();
}

void MHLVerifyViewModel::compareSides() {
    if (!m_diffSideA || !m_diffSideB || m_taskRunning) return;
    if (m_diffReport || m_diffError) {
        m_diffReport.reset();
        m_diffError.reset();
        emit diffChanged();
    }
    // A comparison leaves the verification's state alone: the phase it had
    // comes back when the comparison ends.
    const Phase before = m_phase;
    const auto progressBefore = m_progressFraction;
    setPhase(Phase::running());
    setProgress("Comparing…", 0);
    m_cancellable = true;
    // The task generation would not reveal a changed side, because changing one starts no task;
    // hence this second number, read on the main thread.
    const auto diffGeneration = m_diffGeneration;
    const auto end = [this, before, progressBefore] {
        m_taskRunning = false;
        m_cancellable = false;
        setProgress({}, progressBefore);
        setPhase(before);
    };
    launch([this, a = *m_diffSideA, b = *m_diffSideB, end,
            diffGeneration](std::stop_token stop, std::uint64_t generation) {
        // The two variables carry three outcomes: a text in error means failure, a report means
        // success, and neither means the comparison was stopped.
        std::optional<MHLDiffEngine::Report> report;
        std::string error;
        try {
            const auto sideA = MHLDiffEngine::loadSide(a, "Side A");
            // Stop is looked at only between steps, so a side being loaded is finished first. Once
            // compare has begun, its report is delivered even if a stop is requested.
            if (!stop.stop_requested()) {
                const auto sideB = MHLDiffEngine::loadSide(b, "Side B");
                if (!stop.stop_requested()) report = MHLDiffEngine::compare(sideA, sideB);
            }
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        post(generation, [this, end, report = std::move(report), error, diffGeneration]() mutable {
            // Runs before the check on changed sides; otherwise a dropped result would leave the
            // phase at running and block further tasks.
            end();
            if (diffGeneration != m_diffGeneration) return; // the sides changed meanwhile
            if (!error.empty()) {
                m_diffError = error;
                emit diffChanged();
                info("Compare failed: " + error);
            } else if (!report) {
                info("Compare cancelled.");
            } else {
                m_diffReport = std::move(report);
                emit diffChanged();
                info(MHLVerifyText::compareLogLine(*m_diffReport));
            }
        });
    });
}

void MHLVerifyViewModel::exportDiffReport() {
    if (!m_diffReport) return;
    FilePanelRequest request;
    // The stamp is the time the comparison finished, not the time of saving, so saving twice
    // suggests the same name.
    request.suggestedName =
        "MHL-Compare-" + MHLVerifyText::fileStamp(m_diffReport->finishedAt) + ".txt";
    const auto url = m_dialogs.chooseFileToSave(request);
    if (!url) return;
    try {
        writeChosenFileAtomically(*url, MHLDiffEngine::textReport(*m_diffReport));
        info("Comparison report saved: " + url->string());
    } catch (const std::exception& error) {
        info(std::string("Could not save comparison report: ") + error.what());
    }
}

// Reports

void MHLVerifyViewModel::exportReport(ReportKind kind) {
    // Both formats are written from the whole report; the filter chosen for the table has no
    // effect. A failed write is logged and leaves phase and report unchanged.
    if (!m_report) return;
    FilePanelRequest request;
    request.suggestedName = "MHL-Verify-" + MHLVerifyText::fileStamp(m_report->finishedAt) +
                            (kind == ReportKind::text ? ".txt" : ".csv");
    const auto url = m_dialogs.chooseFileToSave(request);
    if (!url) return;
    try {
        writeChosenFileAtomically(*url, kind == ReportKind::text ? MHLVerifyReport::textReport(*m_report)
                                                           : MHLVerifyReport::csvReport(*m_report));
        info("Report saved: " + url->string());
    } catch (const std::exception& error) {
        info(std::string("Could not save report: ") + error.what());
    }
}

} // namespace reelkit
