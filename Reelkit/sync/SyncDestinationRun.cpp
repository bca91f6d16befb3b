// One destination of a slot run: preflight, the copy (rsync, cp or the
// inline-hashing copier), the seal, and the cancellation of a slot. These
// run on the slot's own thread, top to bottom, and reach the view model's
// state only through steps posted to the main thread.

#include <algorithm>
#include <cerrno>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/AppInfo.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "sync/InlineHashingCopier.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "platform/AtomicFile.h"
#include "platform/MountTable.h"
#include "mhl/MHLManifestParser.h"
#include "sync/SyncCommand.h"
#include "sync/SyncDestinationText.h"
#include "sync/SyncDestinationVolume.h"
#include "sync/SyncGlobalLogWriter.h"
#include "sync/SyncLeftovers.h"
#include "sync/SyncLogText.h"
#include "sync/SyncOutputIntake.h"
#include "sync/SyncPathText.h"
#include "sync/SyncPreflight.h"
#include "sync/SyncProcessRunner.h"
#include "sync/SyncRunProgress.h"
#include "sync/SyncSourceCheck.h"
#include "sync/SyncTimeline.h"
#include "sync/SyncVolumes.h"
#include "sync/SyncViewModel.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using Severity = SyncDestination::Severity;

// The inline copy's chunk: read once, hashed and written; the copier keeps
// at most one chunk of a destination's bytes in memory.
constexpr std::int64_t inlineChunkBytes = std::int64_t{4} * 1024 * 1024;
// How often a running copy looks whether its destination's drive is still
// there: a pulled drive stops the copy within this, before a copier writes
// much into the bare folder it may leave behind.
constexpr std::chrono::seconds volumeCheckPeriod{1};

LogSeverity logSeverity(Severity severity) {
    switch (severity) {
    case Severity::debug: return LogSeverity::debug;
    case Severity::info: return LogSeverity::info;
    case Severity::warning: return LogSeverity::warning;
    case Severity::error: return LogSeverity::error;
    case Severity::success: return LogSeverity::success;
    }
    return LogSeverity::info;
}

LogSeverity logSeverity(SyncOutputIntake::Severity severity) {
    switch (severity) {
    case SyncOutputIntake::Severity::debug: return LogSeverity::debug;
    case SyncOutputIntake::Severity::info: return LogSeverity::info;
    case SyncOutputIntake::Severity::warning: return LogSeverity::warning;
    }
    return LogSeverity::info;
}

/// Running states that a cancel marks; sealing is left to finish.
bool isCancellable(const SyncJobState& state) {
    return state.is<SyncJobState::Copying>() || state.is<SyncJobState::Preparing>() ||
           state.is<SyncJobState::CheckingSource>() || state.is<SyncJobState::CheckingDestination>() ||
           state.is<SyncJobState::BuildingFileList>() || state.is<SyncJobState::Verifying>();
}

bool isCancelMark(const SyncJobState& state) {
    return state.is<SyncJobState::CancelRequested>() || state.is<SyncJobState::Cancelling>();
}

/// Writes a destination's outcome line, "[TAG] what happened", to the run's
/// global log and to the destination's own log, so that both files tell
/// how every destination ended, whatever copied it. `moduleLine` is the
/// module log's line, which begins with the tag.
void recordOutcome(const SyncViewModel::DestinationJob& job, const std::string& tag, std::string_view moduleLine,
                   bool toGlobalLog = true) {
    std::string_view rest = moduleLine;
    if (rest.starts_with(tag)) {
        rest.remove_prefix(tag.size());
        if (rest.starts_with(": ")) rest.remove_prefix(2);
        else if (rest.starts_with(" ")) rest.remove_prefix(1);
    }
    const std::string text = "[" + tag + "] " + std::string(rest);
    if (toGlobalLog && job.globalLog) job.globalLog->writeLine(text);
    // Never into a folder a drive that went away left behind.
    if (job.settings.loggingDestEnabled && !(job.volume && job.volume->goneReason()))
        SyncOutputIntake::appendToDestinationLog(SyncOutputIntake::destinationLogPath(job.destinationPath), text,
                                                 job.volume.get());
}

/// What the run will move, for its progress: the copy (all of the source,
/// or for rsync what `target` does not hold yet), then the seal's read-back
/// of it, unless the seal reuses the copy's digests.
std::shared_ptr<SyncRunProgress> runProgressFor(const SyncViewModel::DestinationJob& job, const fs::path& target,
                                                bool copiesEverything, bool sealRereads) {
    std::string unreadable;
    const auto listed = SyncSourceCheck::take(fs::path(job.sourcePath), unreadable);
    const auto all = listed ? SyncRunProgress::totalBytes(*listed) : job.sourceBytes;
    const auto copy = listed && !copiesEverything ? SyncRunProgress::bytesToCopy(*listed, target) : all;
    return std::make_shared<SyncRunProgress>(copy, sealRereads && job.settings.sealDestinationsEnabled ? all : 0);
}

double secondsSince(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

/// A file a seal was about to record as the card's whose bytes differ from
/// the card's: the copy passed over it.
struct DiffersFromCard : std::runtime_error {
    explicit DiffersFromCard(std::string relativePath)
        : std::runtime_error(relativePath + " differs from the card")
        , path(std::move(relativePath)) {}
    std::string path;
};

/// The regular files where the copy goes, as they are: none when nothing is
/// there yet, nothing known when it cannot be listed.
std::optional<SyncSourceCheck::Files> landedFiles(const fs::path& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 && errno == ENOENT) return SyncSourceCheck::Files{};
    std::string unreadable;
    return SyncSourceCheck::take(target, unreadable);
}

} // namespace

void SyncViewModel::enqueue(const std::string& message, LogSeverity severity) {
    m_log.enqueue(QString::fromStdString(message), severity);
}

void SyncViewModel::postStep(int slot, std::size_t index, SyncJobState state) {
    post([this, slot, index, state = std::move(state)] {
        const auto& states = m_slotStates[at(slot)];
        if (index < states.size() && isCancelMark(states[index])) return;
        setState(slot, index, state);
    });
}

void SyncViewModel::postFinal(int slot, std::size_t index, SyncJobState state) {
    post([this, slot, index, state = std::move(state)] {
        setState(slot, index, state);
        // Sealing is not an end; every other final state is.
        if (!state.is<SyncJobState::Sealing>()) settleInterruptedRun(slot, index);
    });
}

const std::map<std::size_t, std::shared_ptr<SyncProcessRunner>>& SyncViewModel::slotRunners(int slot) const {
    return m_slotRunners[at(slot)];
}

void SyncViewModel::setRunner(int slot, std::size_t index, std::shared_ptr<SyncProcessRunner> runner) {
    m_slotRunners[at(slot)][index] = std::move(runner);
}

SyncJobState SyncViewModel::runDestination(const DestinationJob& given) {
    // The run's own copy, which learns the destination's volume below.
    DestinationJob job = given;
    const auto slot = job.slot;
    const auto index = job.index;
    const auto tag = SyncDestination::tag(slot, index);
    const auto cancelledNow = [&]() -> std::optional<SyncJobState> {
        if (!m_slotCancelled[at(slot)]) return std::nullopt;
        SyncJobState cancelled = SyncJobState::Cancelled{};
        postFinal(slot, index, cancelled);
        return cancelled;
    };
    if (auto cancelled = cancelledNow()) return *cancelled;
    postStep(slot, index, SyncJobState::CheckingDestination{});

    const fs::path destination = job.destinationPath;
    const auto failWith = [&](std::string reason, std::optional<std::int32_t> exitCode, const std::string& line) {
        SyncJobState failed = SyncJobState::Failed{std::move(reason), exitCode};
        enqueue(line, LogSeverity::error);
        recordOutcome(job, tag, line);
        postFinal(slot, index, failed);
        return failed;
    };

    // Free space is weighed against what lands where the copy goes, so that
    // files already copied there by an earlier run count as present.
    const auto target = SyncDestination::copyTarget(job.sourcePath, destination);
    const auto preflight = SyncEngine::preflight(target, job.sourceBytes, fs::path(job.sourcePath));
    if (const auto* failure = std::get_if<SyncEngine::PreflightFailure>(&preflight))
        return failWith(failure->shortMessage(), std::nullopt,
                        tag + " preflight failed: " + escapeLogControlCharacters(failure->fullMessage()));
    auto described = SyncDestination::describe(std::get<SyncEngine::VolumeInfo>(preflight), destination);
    if (!job.typedDestinationPath.empty() && detail::standardizedPath(job.typedDestinationPath) != destination)
        described += " \u2014 writing to " + escapeLogControlCharacters(destination.string()) + " (" +
                     escapeLogControlCharacters(job.typedDestinationPath) + " leads there)";
    enqueue(tag + " destination: " + described, LogSeverity::info);
    job.volume = std::make_shared<SyncDestinationVolume>(destination);

    if (auto cancelled = cancelledNow()) return *cancelled;
    if (!job.card) {
        const auto text = escapeLogControlCharacters(job.cardUnreadable);
        return failWith("source unreadable: " + text, std::nullopt,
                        tag + ": Could not start the copy — the source is unreadable: " + text);
    }
    if (auto refused = refuseWhatTheDriveCannotHold(job, tag, target)) return *refused;
    removeLeftovers(job, tag, target);
    if (job.settings.verification() == SyncVerification::inline_) {
        job.progress = runProgressFor(job, target, true, false);
        return runInlineCopy(job, tag);
    }

    SyncEngine::Command command;
    try {
        command = SyncEngine::buildCommand(fs::path(job.sourcePath), destination, job.settings, job.rsync,
                                           job.sourcePath);
    } catch (const SyncEngine::SyncCommandError& error) {
        return failWith(error.what(), std::nullopt, tag + ": " + escapeLogControlCharacters(error.what()));
    }
    if (const auto failure = SyncEngine::createMissingParents(command))
        return failWith(failure->shortMessage(), std::nullopt,
                        tag + " preflight failed: " + escapeLogControlCharacters(failure->fullMessage()));
    job.progress = runProgressFor(job, target, command.isNativeCP, true);
    return runCopyProcess(job, command, tag);
}

SyncJobState SyncViewModel::runCopyProcess(const DestinationJob& job, const SyncEngine::Command& command,
                                           const std::string& tag) {
    const auto slot = job.slot;
    const auto index = job.index;
    const bool native = command.isNativeCP;
    const fs::path destination = job.destinationPath;

    enqueue(tag + ": " + escapeLogControlCharacters(command.modeNote), LogSeverity::debug);
    enqueue(SyncDestination::commandLine(command.executable, command.arguments), LogSeverity::debug);
    if (native) {
        SyncProgress fixed;
        fixed.currentFile = "Native CP \u2014 no progress available";
        fixed.capturedAt = now();
        postStep(slot, index, SyncJobState::Copying{fixed});
    } else {
        postStep(slot, index, SyncJobState::BuildingFileList{});
    }

    const auto sourceIdentity = SyncSourceCheck::identify(fs::path(job.sourcePath));
    // Neither rsync nor cp can tell whether a file moved while they read
    // it (rsync checks what it sent against what it read, not against the
    // card once that changed): the source's files are noted now and compared
    // with the source and the copy at the end.
    std::optional<SyncSourceCheck::Files> sourceFiles;
    {
        std::string unreadable;
        sourceFiles = SyncSourceCheck::take(fs::path(job.sourcePath), unreadable);
        if (!sourceFiles) {
            SyncJobState failed = SyncJobState::Failed{"source unreadable: " + unreadable, std::nullopt};
            const auto line = tag + ": Could not start the copy — the source is unreadable: " + unreadable;
            enqueue(line, LogSeverity::error);
            recordOutcome(job, tag, line);
            postFinal(slot, index, failed);
            return failed;
        }
    }

    // A quick copy passes over a file of the same size and time without
    // reading it, and cp compares nothing: a seal of such a copy must not
    // record a file the copy did not write as the card's unless the card's
    // own bytes agree. What lies where the copy goes is noted now, to tell
    // those files afterwards (nothing known: every file is compared).
    const auto target = SyncDestination::copyTarget(job.sourcePath, destination);
    const bool compareWithCard = job.settings.sealDestinationsEnabled && !command.verifies;
    std::optional<SyncSourceCheck::Files> landedBefore;
    if (compareWithCard) landedBefore = landedFiles(target);

    auto timeline = std::make_shared<SyncTimeline>(job.runPressedAt);
    post([this, slot, index, timeline] { setTimeline(slot, index, timeline); });
    timeline->markProcessLaunched(now());
    auto run = job.runner->run(command);

    SyncOutputIntake::Sinks sinks;
    sinks.prefix = SyncOutputIntake::outputPrefix(slot, index);
    sinks.moduleLog = [this](std::string message, SyncOutputIntake::Severity severity) {
        enqueue(message, logSeverity(severity));
    };
    sinks.globalLog = job.globalLog;
    if (job.settings.loggingDestEnabled) sinks.destinationLog = SyncOutputIntake::destinationLogPath(destination);
    sinks.destinationVolume = job.volume;
    sinks.runProgress = job.progress;
    SyncOutputIntake intake(std::move(sinks), timeline, [this] { return now(); });
    {
        std::jthread publisher([&](std::stop_token stop) {
            intake.runPublisher(stop, [this, slot, index, &job](SyncProgress progress) {
                // rsync's figures are of the file it is on; the page and
                // /status show the whole run's.
                if (job.progress) progress = job.progress->applied(std::move(progress));
                post([this, slot, index, progress = std::move(progress)] { publishProgress(slot, index, progress); });
            });
        });
        std::jthread watchdog([&](std::stop_token stop) {
            intake.runWatchdog(stop, [this, slot, index, native] {
                post([this, slot, index, native] { noteStall(slot, index, native); });
            });
        });
        // A drive that goes away stops the copy: a copier may otherwise go
        // on writing into the bare folder it leaves.
        std::jthread volumeWatch([&](std::stop_token stop) {
            while (job.volume && SyncOutputIntake::sleepUnlessStopped(stop, volumeCheckPeriod))
                if (job.volume->goneReason()) {
                    job.runner->cancel(std::chrono::milliseconds(0));
                    return;
                }
        });
        std::jthread errors([&] { intake.readStderr(*run.output.stderrLines); });
        intake.readStdout(*run.output.lines);
        errors.join();
        run.result.wait();
        // Leaving the block stops and joins the publisher (which hands over
        // its last progress) and the watchdog.
    }
    const auto outcome = run.result.get().outcome;
    timeline->markProcessTerminated(now());
    if (m_copyEndedHook) m_copyEndedHook(slot, index);

    const bool cancelled = m_slotCancelled[at(slot)];
    auto ending = SyncDestination::processEnding(outcome, cancelled, tag,
                                                 SyncDestination::interruptionNote(native, destination),
                                                 intake.copierErrors().cause(fs::path(job.sourcePath), destination));

    SyncDebugRecord record;
    record.tag = tag;
    record.rsyncPath = command.executable.string();
    record.rsyncVersion = job.rsync && !native ? std::string(toString(job.rsync->info.flavor)) + " " +
                                                     job.rsync->info.version
                                               : "n/a";
    record.arguments = command.arguments;
    record.source = job.sourcePath;
    record.destination = destination.string();
    record.timeline = timeline->frozen();
    record.exitCode = ending.exitCode;
    record.finalStateName = cancelled ? "cancelled" : ending.finalStateName;
    const auto tail = intake.stderrTail();
    for (std::size_t i = 0; i < tail.size(); ++i) record.stderrTail += (i ? "\n" : "") + tail[i];
    enqueue(record.formatted(), LogSeverity::debug);
    if (m_shutdown.stop_requested()) return endedWithApplication(job, tag);
    // Whatever the copier made of it, a copy into a drive that is gone is
    // no copy, and nothing may be sealed or written there.
    if (const auto gone = job.volume ? job.volume->goneReason() : std::nullopt)
        return destinationGone(job, tag, *gone, "copy", &outcome);

    if (!ending.completed) {
        for (const auto& line : ending.lines) {
            enqueue(line.text, logSeverity(line.severity));
            recordOutcome(job, tag, line.text);
        }
        postFinal(slot, index, ending.state);
        return ending.state;
    }
    if (job.progress) job.progress->copyEnded();

    if (SyncSourceCheck::identify(fs::path(job.sourcePath)) != sourceIdentity) {
        const auto text = escapeLogControlCharacters(
            "Could not read " + job.sourcePath + ": " + SyncSourceCheck::sourceMovedText());
        SyncJobState failed = SyncJobState::Failed{text, std::nullopt};
        enqueue(tag + ": " + text + ". Nothing was sealed.", LogSeverity::error);
        recordOutcome(job, tag, tag + ": " + text + ". Nothing was sealed.");
        postFinal(slot, index, failed);
        return failed;
    }
    if (sourceFiles) {
        if (const auto problem = SyncSourceCheck::verify(*sourceFiles, fs::path(job.sourcePath), target)) {
            SyncJobState failed = SyncJobState::Failed{"copy not trusted: " + *problem, std::nullopt};
            const auto line = tag + ": Copy not trusted — " + *problem +
                              ". Nothing was sealed; run again once the source is still.";
            enqueue(line, LogSeverity::error);
            recordOutcome(job, tag, line);
            postFinal(slot, index, failed);
            return failed;
        }
    }

    if (auto failed = reconcileWithCard(job, tag, target)) return *failed;

    SyncSummary summary;
    if (native) {
        // cp prints no statistics; it copies the whole source, as measured.
        summary.elapsed = secondsSince(job.runPressedAt, now());
        // The files' own sizes, as every other line gives them, not the
        // blocks they take on the card.
        const auto bytes = job.card ? SyncCardListing::fileBytes(*job.card) : job.sourceBytes;
        const auto files = job.card ? SyncCardListing::fileCount(*job.card) : job.sourceFiles;
        summary.bytesTransferred = bytes;
        summary.filesConsidered = static_cast<int>(files);
        summary.filesTransferred = static_cast<int>(files);
    } else {
        summary = SyncDestination::summaryFromStats(intake.inbox().stats(), secondsSince(job.runPressedAt, now()));
    }
    // The copy ended well and the source is as it was: the destination
    // holds every file of it, however many an earlier run copied.
    summary.filesDelivered = static_cast<int>(job.sourceFiles);
    std::optional<SyncJobState::SealFacts> seal;
    std::int64_t comparedWithCard = 0;
    if (job.settings.sealDestinationsEnabled) {
        const auto& scope = target;
        // The seal lists what the source holds; listed now, after the copy
        // (the check above found the source unchanged).
        std::string unreadable;
        auto listed = sourceFiles;
        if (!listed) listed = SyncSourceCheck::take(fs::path(job.sourcePath), unreadable);
        if (!listed) {
            const auto text = "the source could not be listed to tell its files: " + unreadable;
            SyncJobState failed =
                SyncJobState::Failed{SyncDestination::sealFailedReason(text), std::nullopt};
            enqueue(SyncDestination::sealFailedLine(tag, text), LogSeverity::error);
            recordOutcome(job, tag, SyncDestination::sealFailedLine(tag, text));
            postFinal(slot, index, failed);
            return failed;
        }
        std::unordered_set<std::string> fromSource;
        for (const auto& [path, facts] : *listed)
            fromSource.insert(path);
        // The destination log lies inside the sealed folder when the source's
        // contents were copied straight into the destination; it grows with
        // every run and must not count as damage at the next seal.
        std::vector<std::string> ignore;
        if (job.settings.loggingDestEnabled && scope == destination)
            ignore.push_back(SyncOutputIntake::destinationLogPath(destination).filename().string());
        const auto landedAfter = compareWithCard ? landedFiles(scope) : std::nullopt;
        BeforeOriginal beforeOriginal;
        if (compareWithCard)
            beforeOriginal = [&](const std::string& relative, const MHLHashValues& values) {
                // Written by this copy (a new file, or new size, time or
                // inode): its bytes came from the card just now.
                if (landedBefore && landedAfter) {
                    const auto was = landedBefore->find(relative);
                    const auto is = landedAfter->find(relative);
                    if (was == landedBefore->end() || is == landedAfter->end() || !(was->second == is->second))
                        return;
                }
                static constexpr MHLHashFormat xxh64[] = {MHLHashFormat::xxh64};
                // The application's ending stops this read of the card too.
                const auto card = MHLMultiHasher::hashFile(fs::path(job.sourcePath) / relative, xxh64,
                                                           MHLMultiHasher::chunkSize, [this](std::size_t) {
                                                               if (m_shutdown.stop_requested())
                                                                   throw SealError::cancelled();
                                                           });
                const auto landed = values.find(MHLHashFormat::xxh64);
                if (landed == values.end() || card.at(MHLHashFormat::xxh64) != landed->second)
                    throw DiffersFromCard(relative);
                ++comparedWithCard;
            };
        auto sealed = sealDestination(job, tag, scope, summary, {}, std::move(ignore), std::move(fromSource),
                                      beforeOriginal);
        if (sealed.ended) return *sealed.ended;
        seal = sealed.facts;
    }
    // A copy is complete when its bytes were compared with the card's: by
    // rsync's checksums, or file by file while it was sealed. A seal alone
    // documents what landed, not that it is the card.
    const bool checked = command.verifies || (seal && comparedWithCard == seal->files);
    const auto line = native ? SyncDestination::nativeCompletionLine(tag, summary, checked, seal.has_value())
                             : SyncDestination::completionLine(tag, summary, checked, seal.has_value());
    SyncJobState completed = SyncJobState::Completed{summary, checked, seal};
    enqueue(line.text, logSeverity(line.severity));
    recordOutcome(job, tag, line.text);
    postFinal(slot, index, completed);
    return completed;
}

SyncJobState SyncViewModel::runInlineCopy(const DestinationJob& job, const std::string& tag) {
    const auto slot = job.slot;
    const auto index = job.index;
    const fs::path source = job.sourcePath;
    const auto target = SyncDestination::copyTarget(job.sourcePath, fs::path(job.destinationPath));

    enqueue(SyncDestination::inlineStartLine(tag, source, target), LogSeverity::info);
    SyncProgress starting;
    starting.currentFile = "Starting inline copy\u2026";
    starting.capturedAt = now();
    postStep(slot, index, SyncJobState::Copying{starting});
    if (job.globalLog) job.globalLog->write(SyncDestination::inlineGlobalStart(tag, source, target));
    // The inline copy's own lines go to the destination's log as they go
    // to the global log.
    const auto destinationLog = [&](const std::string& globalLine) {
        if (!job.settings.loggingDestEnabled || (job.volume && job.volume->goneReason())) return;
        SyncOutputIntake::appendToDestinationLog(SyncOutputIntake::destinationLogPath(job.destinationPath),
                                                 std::string_view(globalLine).substr(0, globalLine.size() - 1),
                                                 job.volume.get());
    };
    destinationLog(SyncDestination::inlineGlobalStart(tag, source, target));

    const auto flag = job.inlineCancel ? job.inlineCancel : std::make_shared<InlineCancelFlag>();
    InlineHashingCopier::Result result;
    // What the page shows, over the whole run: bytes as they are read, the
    // last file copied. Shown at most every publish period, whether the
    // card holds one long clip or ten thousand small files.
    SyncProgress shown;
    shown.filesTotal = static_cast<int>(job.sourceFiles);
    std::optional<std::chrono::steady_clock::time_point> shownAt;
    const auto show = [&] {
        const auto moment = std::chrono::steady_clock::now();
        if (shownAt && moment - *shownAt < SyncOutputIntake::publishPeriod) return;
        shownAt = moment;
        SyncProgress progress = shown;
        progress.capturedAt = now();
        if (job.progress) progress = job.progress->applied(std::move(progress));
        post([this, slot, index, progress = std::move(progress)] { publishProgress(slot, index, progress); });
    };
    // Asked before every chunk; a drive that went away stops the copy too.
    auto volumeCheckedAt = std::chrono::steady_clock::now();
    bool gone = false;
    const auto stopCopy = [&] {
        if (job.volume && std::chrono::steady_clock::now() - volumeCheckedAt >= volumeCheckPeriod) {
            volumeCheckedAt = std::chrono::steady_clock::now();
            gone = job.volume->goneReason().has_value();
        }
        if (job.progress) {
            job.progress->copied(result.bytesRead);
            show();
        }
        return gone || flag->flagged.load();
    };
    std::optional<std::string> error;
    bool copierCancelled = false;
    try {
        InlineHashingCopier::createDirectory(target, result);
        InlineHashingCopier::copyContents(
            source, target, "", {MHLHashFormat::xxh64}, inlineChunkBytes, stopCopy,
            [&](const InlineHashingCopier::Progress& done) {
                shown.currentFile = done.relativePath;
                shown.bytesTransferred = done.bytesDone;
                shown.filesTransferred = done.filesDone;
                if (job.progress) job.progress->copied(done.bytesDone);
                show();
            },
            result);
    } catch (const InlineHashingCopier::CopyError& copyError) {
        copierCancelled = copyError.kind() == InlineHashingCopier::CopyError::Kind::cancelled;
        error = copyError.what();
    } catch (const std::exception& otherError) {
        error = otherError.what();
    }
    if (m_copyEndedHook) m_copyEndedHook(slot, index);

    SyncSummary summary;
    summary.elapsed = secondsSince(job.runPressedAt, now());
    summary.bytesTransferred = result.bytesCopied;
    summary.filesConsidered = result.filesCopied;
    summary.filesTransferred = result.filesCopied;
    summary.filesDelivered = result.filesCopied;
    const bool slotCancelled = m_slotCancelled[at(slot)];
    if (m_shutdown.stop_requested()) return endedWithApplication(job, tag);
    if (const auto goneReason = job.volume ? job.volume->goneReason() : std::nullopt)
        return destinationGone(job, tag, *goneReason, "copy");

    if (!error && slotCancelled) {
        SyncJobState cancelled = SyncJobState::Cancelled{};
        enqueue(SyncDestination::cancelledByUserLine(tag), LogSeverity::warning);
        recordOutcome(job, tag, SyncDestination::cancelledByUserLine(tag));
        postFinal(slot, index, cancelled);
        return cancelled;
    }
    if (error && (copierCancelled || slotCancelled)) {
        const auto note = SyncDestination::inlineInterruptedNote(target);
        SyncJobState cancelled = SyncJobState::Cancelled{note};
        enqueue(SyncDestination::cancelledByUserLine(tag), LogSeverity::warning);
        enqueue(tag + ": " + note, LogSeverity::warning);
        if (job.globalLog) job.globalLog->write(SyncDestination::inlineGlobalCancelled(tag));
        destinationLog(SyncDestination::inlineGlobalCancelled(tag));
        postFinal(slot, index, cancelled);
        return cancelled;
    }
    if (error) {
        SyncJobState failed = SyncJobState::Failed{*error, std::nullopt};
        enqueue(SyncDestination::inlineFailedLine(tag, *error), LogSeverity::error);
        if (job.globalLog) job.globalLog->write(SyncDestination::inlineGlobalFailed(tag, *error));
        destinationLog(SyncDestination::inlineGlobalFailed(tag, *error));
        postFinal(slot, index, failed);
        return failed;
    }

    if (auto failed = reconcileWithCard(job, tag, target)) return *failed;
    if (job.progress) job.progress->copyEnded();
    for (const auto& skipped : result.skipped) {
        enqueue(SyncDestination::inlineSkippedLine(tag, skipped), LogSeverity::warning);
        recordOutcome(job, tag, SyncDestination::inlineSkippedLine(tag, skipped));
    }
    enqueue(SyncDestination::inlineCompleteLine(tag, result.filesCopied, result.bytesCopied, summary.elapsed),
            LogSeverity::success);
    if (job.globalLog)
        job.globalLog->write(SyncDestination::inlineGlobalComplete(tag, result.filesCopied, result.bytesCopied));
    destinationLog(SyncDestination::inlineGlobalComplete(tag, result.filesCopied, result.bytesCopied));
    std::optional<SyncJobState::SealFacts> seal;
    if (result.filesCopied == 0) {
        enqueue(SyncDestination::inlineNothingCopiedLine(tag), LogSeverity::warning);
        recordOutcome(job, tag, SyncDestination::inlineNothingCopiedLine(tag));
    } else {
        std::unordered_map<std::string, MHLHashValues> hashes(result.hashes.begin(), result.hashes.end());
        std::vector<std::string> ignore;
        if (job.settings.loggingDestEnabled && target == fs::path(job.destinationPath))
            ignore.push_back(SyncOutputIntake::destinationLogPath(target).filename().string());
        std::unordered_set<std::string> copied;
        for (const auto& [path, digests] : result.hashes)
            copied.insert(path);
        auto sealed = sealDestination(job, tag, target, summary, hashes, std::move(ignore), std::move(copied));
        if (sealed.ended) return *sealed.ended;
        seal = sealed.facts;
    }
    // The seal documents the digests of what the copy read from the card.
    SyncJobState completed = SyncJobState::Completed{summary, true, seal};
    postFinal(slot, index, completed);
    return completed;
}

SyncViewModel::SealOutcome SyncViewModel::sealDestination(
    const DestinationJob& job, const std::string& tag, const fs::path& scope, const SyncSummary& summary,
    const std::unordered_map<std::string, MHLHashValues>& hashes, std::vector<std::string> ignorePatterns,
    std::unordered_set<std::string> sourceFiles, const BeforeOriginal& beforeOriginal) {
    const auto slot = job.slot;
    const auto index = job.index;
    // The run's progress goes on while the seal reads the copy back.
    std::optional<std::string> sealing;
    std::optional<std::chrono::steady_clock::time_point> shownAt;
    const auto sealingState = [&] {
        if (!job.progress) return SyncJobState::Sealing{};
        SyncProgress progress;
        progress.currentFile = sealing;
        progress.capturedAt = now();
        return SyncJobState::Sealing{job.progress->applied(std::move(progress))};
    };
    postFinal(slot, index, sealingState());
    enqueue(SyncDestination::sealingLine(tag, scope, hashes.size()), LogSeverity::info);
    const auto fail = [&](std::string reason, const std::string& line) -> SealOutcome {
        SyncJobState failed = SyncJobState::Failed{std::move(reason), std::nullopt};
        enqueue(line, LogSeverity::error);
        recordOutcome(job, tag, line);
        postFinal(slot, index, failed);
        return {failed, {}};
    };

    constexpr auto format = MHLHashFormat::xxh64;
    MHLSealEngine::SealResult result;
    // Every file the seal's walk met, listed or not.
    std::unordered_set<std::string> seen;
    std::vector<std::string> patternsInForce = ignorePatterns;
    // A seal that fails leaves no trace: a history folder it made and left
    // empty would read to other tools as a history without a chain.
    const auto history = scope / "ascmhl";
    struct stat before {};
    const bool hadHistory = ::lstat(history.c_str(), &before) == 0;
    const auto undoHistory = [&] {
        if (!hadHistory) ::rmdir(history.c_str()); // only ever an empty one
    };
    try {
        const auto environment =
            MHLSealEngine::Environment::current(SyncDestination::toolVersion(AppInfo::version(), AppInfo::build()));
        MHLSealEngine::SealOptions options;
        options.ignorePatterns = ignorePatterns;
        options.ignorePatterns.emplace_back(InlineHashingCopier::temporaryNamePattern());
        options.listOnly = std::move(sourceFiles);
        // Every copier copies a link as a link; no manifest can hold one, so
        // each is named in the generation for tools that follow links.
        options.recordLinks = true;
        options.beforeOriginal = beforeOriginal;
        // A seal, once begun, runs to its end whatever the user cancels:
        // only the application's own ending stops it, even inside a file,
        // and then nothing is written.
        const auto stop = m_shutdown.get_token();
        options.progress = [&](const std::string& file) {
            sealing = file;
            seen.insert(file);
        };
        options.bytesRead = [&](std::size_t bytes) {
            if (stop.stop_requested()) throw SealError::cancelled();
            if (!job.progress) return;
            job.progress->sealRead(static_cast<std::int64_t>(bytes));
            const auto moment = std::chrono::steady_clock::now();
            if (shownAt && moment - *shownAt < SyncOutputIntake::publishPeriod) return;
            shownAt = moment;
            // Only over the sealing state: the seal's end is posted after it.
            post([this, slot, index, state = sealingState()] {
                const auto& states = m_slotStates[at(slot)];
                if (index < states.size() && states[index].is<SyncJobState::Sealing>()) setState(slot, index, state);
            });
        };
        result = MHLSealEngine::seal(scope, format, environment, hashes, stop, options);
    } catch (const std::exception& error) {
        undoHistory();
        if (m_shutdown.stop_requested()) return {endedWithApplication(job, tag), {}};
        // "Could not read CARD" when the drive went away under the seal.
        if (const auto gone = job.volume ? job.volume->goneReason() : std::nullopt)
            return {destinationGone(job, tag, *gone, "seal"), {}};
        if (const auto* differs = dynamic_cast<const DiffersFromCard*>(&error))
            return fail(SyncDestination::differsFromCardReason(differs->path),
                        SyncDestination::differsFromCardLine(tag, differs->path));
        return fail(SyncDestination::sealFailedReason(error.what()), SyncDestination::sealFailedLine(tag, error.what()));
    }

    // The seal vouches for the card: every file of it that no ignore rule
    // leaves out must be in it, however the copy landed.
    if (job.card) {
        std::vector<std::string> unsealed;
        std::vector<std::string> manifestPatterns;
        bool manifestRead = false;
        patternsInForce.insert(patternsInForce.end(),
                               {".DS_Store", "ascmhl", "ascmhl/", InlineHashingCopier::temporaryNamePattern()});
        for (const auto& [path, entry] : *job.card) {
            if (entry.kind != SyncCardListing::Kind::file || seen.count(path)) continue;
            if (("/" + path + "/").find("/ascmhl/") != std::string::npos) continue;
            if (MHLHistoryDiscovery::matchesIgnore(path, patternsInForce)) continue;
            if (!manifestRead) {
                manifestRead = true;
                try {
                    manifestPatterns = MHLManifestParser::parseManifest(readWholeFile(result.manifestURL),
                                                                        result.manifestURL.filename().string())
                                           .ignorePatterns;
                } catch (const std::exception&) {
                }
            }
            if (MHLHistoryDiscovery::matchesIgnore(path, manifestPatterns)) continue;
            unsealed.push_back(path);
        }
        if (!unsealed.empty()) {
            const auto text = fmt::format("the seal lists {} of the card's {} files; not in it: {}",
                                          result.filesSealed, SyncCardListing::fileCount(*job.card),
                                          escapeLogControlCharacters(unsealed.front()) +
                                              (unsealed.size() > 1 ? fmt::format(" and {} more", unsealed.size() - 1)
                                                                   : std::string()));
            return fail(SyncDestination::sealFailedReason(text), SyncDestination::sealFailedLine(tag, text));
        }
    }

    const auto line = SyncDestination::sealResultLine(tag, result, toString(format));
    enqueue(line.text, logSeverity(line.severity));
    recordOutcome(job, tag, line.text);
    if (!result.links.empty()) {
        const auto links = SyncDestination::linksLeftOutLine(tag, result.links, result.generationNumber);
        enqueue(links, LogSeverity::warning);
        recordOutcome(job, tag, links);
        for (const auto& link : result.links)
            recordOutcome(job, tag, SyncDestination::linkLeftOutLine(tag, link), false);
    }
    if (!result.notListed.empty()) {
        enqueue(SyncDestination::notFromSourceSummaryLine(tag, result.notListed.size(), scope),
                LogSeverity::warning);
        for (const auto& path : result.notListed)
            recordOutcome(job, tag, SyncDestination::notFromSourceLine(tag, path), false);
    }
    SealOutcome outcome;
    outcome.facts = {result.generationNumber, result.filesSealed, result.bytesSealed, std::string(toString(format))};
    if (result.failedCount == 0) return outcome;
    enqueue(SyncDestination::notVerifiedLine(tag, result.failedCount, scope), LogSeverity::error);
    recordOutcome(job, tag, SyncDestination::notVerifiedLine(tag, result.failedCount, scope));
    SyncJobState damaged =
        SyncJobState::CompletedWithFailures{summary, result.failedCount, result.manifestURL.filename().string()};
    postFinal(slot, index, damaged);
    outcome.ended = damaged;
    return outcome;
}

std::optional<SyncJobState> SyncViewModel::refuseWhatTheDriveCannotHold(const DestinationJob& job, const std::string& tag,
                                                                const fs::path& target) {
    // Asked where the copy will land: the nearest folder that is there.
    const auto folder = SyncEngine::nearestExisting(target);
    if (!folder || !job.card) return std::nullopt;
    const auto refuse = [&](std::string reason, const std::string& why) -> std::optional<SyncJobState> {
        SyncJobState failed = SyncJobState::Failed{std::move(reason), std::nullopt};
        const auto line = fmt::format("{} preflight failed: {}", tag, why);
        enqueue(line, LogSeverity::error);
        recordOutcome(job, tag, line);
        postFinal(job.slot, job.index, failed);
        return failed;
    };
    const auto shown = [](const std::vector<std::string>& paths) {
        std::string text;
        for (std::size_t i = 0; i < paths.size() && i < 10; ++i)
            text += (i ? ", " : "") + escapeLogControlCharacters(paths[i]);
        if (paths.size() > 10) text += fmt::format(" and {} more", paths.size() - 10);
        return text;
    };
    const auto type = job.filesystemType ? *job.filesystemType
                                         : SyncEngine::filesystemTypeName(*folder, MountTable::current())
                                               .value_or(std::string());
    if (const auto family = SyncDestinationNames::fatFamily(type); family != SyncDestinationNames::FatFamily::none) {
        const auto fat = std::string(SyncDestinationNames::fatName(family));
        const auto names = SyncDestinationNames::namesFatCannotHold(SyncCardListing::paths(*job.card));
        if (!names.empty())
            return refuse(fmt::format("names {} cannot hold: {}", fat, shown(names)),
                          fmt::format("{} is {}, which cannot hold these names of the card: {}. Nothing was written; "
                                      "copy this card to a drive of another format.",
                                      escapeLogControlCharacters(job.destinationPath), fat, shown(names)));
        std::vector<std::string> large;
        if (family == SyncDestinationNames::FatFamily::fat32)
            for (const auto& [path, entry] : *job.card)
                if (entry.kind == SyncCardListing::Kind::file && entry.size >= SyncDestinationNames::fat32FileLimit)
                    large.push_back(fmt::format("{} ({} bytes)", path, entry.size));
        if (!large.empty())
            return refuse(fmt::format("FAT32 holds no file of 4 GiB or more: {}", shown(large)),
                          fmt::format("{} is FAT32, which holds no file of 4 GiB (4,294,967,296 bytes) or more: {}. "
                                      "Nothing was written; copy this card to a drive of another format.",
                                      escapeLogControlCharacters(job.destinationPath), shown(large)));
    }
    if (!job.sameName) return std::nullopt;
    const auto folding = SyncDestinationNames::probe(*folder, job.sameName);
    if (!folding.any()) return std::nullopt;
    const auto pairs =
        SyncDestinationNames::collisions(SyncCardListing::paths(*job.card), folding, *folder, job.sameName);
    if (pairs.empty()) return std::nullopt;
    const auto text = SyncDestinationNames::collisionsText(pairs);
    const std::string blind = folding.caseBlind && folding.normalisationBlind ? "by case or by Unicode form"
                              : folding.caseBlind                            ? "by case"
                                                                             : "by Unicode form";
    return refuse("card names collide on this drive: " + text,
                  fmt::format("{} does not tell names apart {}: the card's {} would land on one file. Nothing was "
                              "written; copy this card to a drive that tells them apart.",
                              escapeLogControlCharacters(job.destinationPath), blind, text));
}

std::optional<SyncJobState> SyncViewModel::reconcileWithCard(const DestinationJob& job, const std::string& tag,
                                                             const fs::path& target) {
    if (!job.card) return std::nullopt;
    const auto shortfall = SyncCardListing::reconcile(*job.card, fs::path(job.sourcePath), target);
    if (shortfall.empty()) return std::nullopt;
    const auto text = SyncCardListing::describe(shortfall);
    SyncJobState failed = SyncJobState::Failed{"copy incomplete: " + text, std::nullopt};
    const auto line = tag + ": Copy incomplete \u2014 " + text + ". Nothing was sealed.";
    enqueue(line, LogSeverity::error);
    recordOutcome(job, tag, line);
    postFinal(job.slot, job.index, failed);
    return failed;
}

SyncJobState SyncViewModel::endedWithApplication(const DestinationJob& job, const std::string& tag) {
    // Nothing is shown any more; the files keep the last word, and the next
    // launch shows the destination as interrupted.
    const auto line = SyncDestination::applicationEndedLine(tag);
    enqueue(line, LogSeverity::warning);
    recordOutcome(job, tag, line);
    return SyncJobState::Interrupted{job.typedDestinationPath};
}

SyncJobState SyncViewModel::destinationGone(const DestinationJob& job, const std::string& tag,
                                            const std::string& detail, std::string_view phase,
                                            const SyncProcessRunner::Outcome* outcome) {
    const bool failed = outcome && outcome->kind == SyncProcessRunner::Outcome::Kind::failed;
    SyncJobState state = SyncJobState::Failed{
        SyncDestination::destinationGoneReason(detail, failed ? std::optional(outcome->message) : std::nullopt),
        failed ? std::optional<std::int32_t>(outcome->exitCode) : std::nullopt};
    const auto line = SyncDestination::destinationGoneLine(tag, detail, phase);
    enqueue(line, LogSeverity::error);
    recordOutcome(job, tag, line);
    postFinal(job.slot, job.index, state);
    return state;
}

void SyncViewModel::removeLeftovers(const DestinationJob& job, const std::string& tag,
                                    const fs::path& target) {
    const auto found = SyncLeftovers::find(fs::path(job.sourcePath), target);
    if (found.empty()) return;
    const auto kept = SyncLeftovers::remove(found);
    for (const auto& file : found) {
        if (const auto reason = kept.find(file); reason != kept.end()) {
            const auto line = SyncDestination::leftoverKeptLine(tag, file, reason->second);
            enqueue(line, LogSeverity::warning);
            recordOutcome(job, tag, line);
        } else {
            const auto line = SyncDestination::leftoverRemovedLine(tag, file);
            enqueue(line, LogSeverity::info);
            recordOutcome(job, tag, line);
        }
    }
}

void SyncViewModel::cancelSlot(int slot) {
    auto& states = m_slotStates[at(slot)];
    if (std::none_of(states.begin(), states.end(), isCancellable)) return;

    m_slotCancelled[at(slot)] = true;
    if (const auto& flag = m_slotInlineCancel[at(slot)]) flag->flagged = true;
    for (std::size_t i = 0; i < states.size(); ++i)
        if (isCancellable(states[i])) setState(slot, i, SyncJobState::CancelRequested{});
    const auto moment = now();
    m_log.append(LogSeverity::warning,
                 QString::fromStdString(
                     fmt::format("Sync {}: cancel requested at {}.", slot, SyncDebugRecord::timeText(moment))));
    for (const auto& [index, timeline] : m_slotTimelines[at(slot)]) timeline->markCancelRequested(moment);

    std::erase_if(m_cancelTasks, [](const CancelTask& task) { return task.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // std::map keeps the runners in destination order: programs are
    // interrupted one after the other, never two at a time.
    m_cancelTasks.push_back(
        {done, std::jthread([this, slot, runners = m_slotRunners[at(slot)], grace = m_cancelGrace, done] {
             for (const auto& [index, runner] : runners)
                 post([this, slot, index = index] {
                     const auto& current = m_slotStates[at(slot)];
                     if (index < current.size() && current[index].is<SyncJobState::CancelRequested>())
                         setState(slot, index, SyncJobState::Cancelling{});
                 });
             for (const auto& [index, runner] : runners) runner->cancel(grace);
             *done = true;
         })});
}

} // namespace reelkit
