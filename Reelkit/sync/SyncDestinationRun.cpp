// One destination of a slot run, step by step: preflight, the copy (rsync,
// cp or the inline-hashing copier), the check of the source, the
// reconciliation with the card, the seal and the conclusion. It runs on the
// slot's own thread, top to bottom, and tells its states and lines only to
// its sink.

#include "sync/SyncDestinationRun.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/AppInfo.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "platform/AtomicFile.h"
#include "platform/MountTable.h"
#include "sync/SyncCommand.h"
#include "sync/SyncDestinationContents.h"
#include "sync/SyncDestinationText.h"
#include "sync/SyncDestinationVolume.h"
#include "sync/SyncGlobalLogWriter.h"
#include "sync/SyncLeftovers.h"
#include "platform/LogText.h"
#include "sync/SyncOutputIntake.h"
#include "sync/SyncPathText.h"
#include "sync/SyncPreflight.h"
#include "sync/SyncRunProgress.h"
#include "sync/SyncRunRequest.h"
#include "sync/SyncThreadBody.h"
#include "sync/SyncTimeline.h"
#include "sync/SyncVolumes.h"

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

Severity severityOf(SyncOutputIntake::Severity severity) {
    switch (severity) {
    case SyncOutputIntake::Severity::debug: return Severity::debug;
    case SyncOutputIntake::Severity::info: return Severity::info;
    case SyncOutputIntake::Severity::warning: return Severity::warning;
    }
    return Severity::info;
}

/// What the run will move, for its progress: the copy (all of the source,
/// or for rsync what `target` does not hold yet), then the seal's read-back
/// of it, unless the seal reuses the copy's digests.
std::shared_ptr<SyncRunProgress> runProgressFor(const SyncDestinationJob& job, const fs::path& target,
                                                bool copiesEverything, bool sealRereads) {
    // A copy of all of it needs only the card's size, which the slot's
    // listing already holds: no walk of the card for each destination.
    if (copiesEverything && job.card)
        return std::make_shared<SyncRunProgress>(SyncCardListing::fileBytes(*job.card),
                                                 sealRereads && job.settings.sealDestinationsEnabled
                                                     ? SyncCardListing::fileBytes(*job.card)
                                                     : 0);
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

/// A folder's access and modification times, set back to what they were
/// when this was made (at the latest when it goes): the run's write tests
/// made and removed entries in it, which is all that changed there.
class FolderTimes {
public:
    explicit FolderTimes(fs::path folder) : m_folder(std::move(folder)) {
        struct stat info {};
        if (::lstat(m_folder.c_str(), &info) == 0) m_times = std::array<timespec, 2>{info.st_atim, info.st_mtim};
    }
    ~FolderTimes() { restore(); }
    FolderTimes(const FolderTimes&) = delete;
    FolderTimes& operator=(const FolderTimes&) = delete;
    void restore() {
        if (!m_times) return;
        ::utimensat(AT_FDCWD, m_folder.c_str(), m_times->data(), AT_SYMLINK_NOFOLLOW);
        m_times.reset();
    }

private:
    fs::path m_folder;
    std::optional<std::array<timespec, 2>> m_times;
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

SyncDestinationRun::SyncDestinationRun(SyncDestinationJob job, SyncRunSink& sink, SyncRunControls controls)
    : m_job(std::move(job))
    , m_sink(sink)
    , m_controls(std::move(controls))
    , m_tag(SyncDestination::tag(m_job.slot, m_job.index))
    , m_target(SyncDestination::copyTarget(m_job.sourcePath, fs::path(m_job.destinationPath))) {
    if (!m_controls.now) m_controls.now = [] { return std::chrono::system_clock::now(); };
}

bool SyncDestinationRun::cancelled() const { return m_job.inlineCancel && m_job.inlineCancel->flagged.load(); }

SyncJobState SyncDestinationRun::run() {
    std::optional<SyncJobState> state;
    if (const auto failed = SyncThreadBody::failure([&] { state = steps(); })) {
        // What stopped the run is said, and stopping it must not stop the
        // program: the other destinations and slots go on.
        if (const auto again = SyncThreadBody::failure([&] { state = stoppedOnError(*failed); })) {
            state = SyncJobState::Failed{"the run stopped on an error: " + escapeLogControlCharacters(*failed),
                                         std::nullopt};
            SyncThreadBody::failure([&] { m_sink.ended(*state); });
        }
    }
    // Only now can nothing of the run write there again, its second look at
    // the card and what that may take back included: the folder goes free.
    m_hold.reset();
    return std::move(*state);
}

SyncJobState SyncDestinationRun::steps() {
    if (auto ended = preflight()) return *ended;
    reach(SyncRunMoment::beforeCopy);
    auto copied = copy();
    if (const auto* ended = std::get_if<SyncJobState>(&copied)) return *ended;
    const auto& done = std::get<Copied>(copied);
    if (auto ended = checkSource(done)) return *ended;
    if (auto ended = reconcile()) return *ended;
    auto sealed = seal(std::get<Copied>(copied));
    if (const auto* ended = std::get_if<SyncJobState>(&sealed)) return *ended;
    m_sealWritten = std::get<Sealed>(sealed).written;
    if (auto ended = checkCardAtEnd(done, std::get<Sealed>(sealed))) return *ended;
    reach(SyncRunMoment::lastLook);
    auto word = conclude(done, std::get<Sealed>(sealed));
    reach(SyncRunMoment::worded);
    // The card may change between the last look and the word: looked at
    // once more now that the word is out, a change takes it back.
    if (auto amended = checkCardAtEnd(done, std::get<Sealed>(sealed), true)) return *amended;
    // Only a word that stands makes what the run delivered this card's own.
    recordDelivery();
    return word;
}

SyncJobState SyncDestinationRun::stoppedOnError(const std::string& what) {
    // A copy program still running would go on writing into a folder whose
    // run has ended: it is stopped, and waited for, first.
    if (m_job.runner) m_job.runner->stopAndWait();
    const auto text = escapeLogControlCharacters(what);
    std::vector<SyncDestination::Line> lines{
        {Severity::error, fmt::format("{}: The run stopped on an error \u2014 {}. This destination is not a "
                                      "trusted copy; the other destinations go on.",
                                      m_tag, text)}};
    Sealed written;
    written.written = std::move(m_sealWritten);
    auto [withdrawn, gone] = withdrawSeal(written);
    (void)gone;
    lines.insert(lines.end(), withdrawn.begin(), withdrawn.end());
    return end({SyncJobState::Failed{"the run stopped on an error: " + text, std::nullopt}, std::move(lines)});
}

void SyncDestinationRun::record(std::string_view moduleLine, bool toGlobalLog) {
    // "[TAG] what happened", in the run's global log and the destination's
    // own, so that both files tell how every destination ended, whatever
    // copied it.
    std::string_view rest = moduleLine;
    if (rest.starts_with(m_tag)) {
        rest.remove_prefix(m_tag.size());
        if (rest.starts_with(": ")) rest.remove_prefix(2);
        else if (rest.starts_with(" ")) rest.remove_prefix(1);
    }
    const std::string text = "[" + m_tag + "] " + std::string(rest);
    if (toGlobalLog && m_job.globalLog) m_job.globalLog->writeLine(text);
    // Never into a folder a drive that went away left behind, nor into one
    // the run refused before writing anything there.
    if (m_job.settings.loggingDestEnabled && m_wroteToDestination && !(m_job.volume && m_job.volume->goneReason()))
        destinationLogWritten(SyncOutputIntake::appendToDestinationLog(
            SyncOutputIntake::destinationLogPath(m_job.destinationPath), text, m_job.volume.get()));
}

void SyncDestinationRun::destinationLogWritten(const std::optional<std::string>& failure) {
    if (!failure || m_destinationLogFailed.exchange(true)) return;
    // Said once, as it happens: the log itself cannot say it.
    m_sink.log(fmt::format("{}: the destination log {} could not be written ({}); the copy goes on, and that "
                           "log is incomplete.",
                           m_tag,
                           escapeLogControlCharacters(SyncOutputIntake::destinationLogPath(m_job.destinationPath).string()),
                           *failure),
               Severity::warning);
}

SyncJobState SyncDestinationRun::end(Ending ending) {
    for (const auto& line : ending.lines) m_sink.log(line.text, line.severity);
    if (ending.fileLines) {
        for (const auto& line : *ending.fileLines) {
            if (m_job.globalLog) m_job.globalLog->write(line);
            destinationLog(line);
        }
    } else {
        for (const auto& line : ending.lines) record(line.text);
    }
    // An application that is ending shows nothing any more: the files keep
    // the last word, and the next launch shows the destination interrupted.
    if (!ending.state.is<SyncJobState::Interrupted>()) m_sink.ended(ending.state);
    return std::move(ending.state);
}

SyncJobState SyncDestinationRun::fail(std::string reason, std::optional<std::int32_t> exitCode,
                                      const std::string& line) {
    return end({SyncJobState::Failed{std::move(reason), exitCode}, {{Severity::error, line}}});
}

SyncDestinationRun::Ended SyncDestinationRun::preflight() {
    const auto cancelledNow = [&]() -> Ended {
        if (!cancelled()) return std::nullopt;
        return end({SyncJobState::Cancelled{}, {}});
    };
    if (auto ended = cancelledNow()) return ended;
    m_sink.step(SyncJobState::CheckingDestination{});

    // Checked again where nothing has been written yet, by the folders
    // themselves: a mount made since the request may lead onto the card.
    if (SyncRunRequest::overlap(m_target.string(), m_job.sourcePath))
        return fail("the copy would land on the source itself", std::nullopt,
                    fmt::format("{} preflight failed: {} leads onto the source {} (the same folder by another "
                                "path). Nothing was written; choose another destination.",
                                m_tag, escapeLogControlCharacters(m_target.string()),
                                escapeLogControlCharacters(m_job.sourcePath)));

    // A folder that is there is held before anything looks at it or probes
    // it: another run's half-written files are never taken for this card's,
    // nor removed as leftovers, and its seal never meets a probe. One that is
    // not there yet is made and held once the checks passed, so that a
    // refusal leaves nothing behind.
    struct stat there {};
    const bool folderThere = ::lstat(m_target.c_str(), &there) == 0 && S_ISDIR(there.st_mode);
    if (folderThere)
        if (auto refused = hold()) return refused;

    // Free space is weighed against what lands where the copy goes, so that
    // files already copied there by an earlier run count as present.
    const fs::path destination = m_job.destinationPath;
    // The checks' test entries go beside the card folder, on its drive, so
    // that a run refused leaves the card folder as it found it, times
    // included. Only a card folder that is the destination itself (or a
    // drive of its own) is tested inside, its times set back once the tests
    // are done.
    std::optional<FolderTimes> testedInside;
    if (folderThere && probeFolder() == m_target) testedInside.emplace(m_target);
    const auto preflight =
        SyncEngine::preflight(m_target, m_job.sourceBytes, fs::path(m_job.sourcePath), probeFolder());
    if (const auto* failure = std::get_if<SyncEngine::PreflightFailure>(&preflight))
        return fail(failure->shortMessage(), std::nullopt,
                    m_tag + " preflight failed: " + escapeLogControlCharacters(failure->fullMessage()));
    const auto& volume = std::get<SyncEngine::VolumeInfo>(preflight);
    auto described = SyncDestination::describe(volume, destination);
    if (!m_job.typedDestinationPath.empty() && detail::standardizedPath(m_job.typedDestinationPath) != destination)
        described += " \u2014 writing to " + escapeLogControlCharacters(destination.string()) + " (" +
                     escapeLogControlCharacters(m_job.typedDestinationPath) + " leads there)";
    m_sink.log(m_tag + " destination: " + described, Severity::info);
    m_job.volume = std::make_shared<SyncDestinationVolume>(destination);

    if (auto ended = cancelledNow()) return ended;
    if (!m_job.card) {
        const auto text = escapeLogControlCharacters(m_job.cardUnreadable);
        return fail("source unreadable: " + text, std::nullopt,
                    m_tag + ": Could not start the copy \u2014 the source is unreadable: " + text);
    }
    if (auto refused = refuseWhatTheDriveCannotHold()) return refused;
    if (testedInside) testedInside->restore();

    // Built before anything is written: whether the copy passes over files
    // of the card's size and time decides which files there it replaces.
    std::shared_ptr<SyncEngine::Command> command;
    if (m_job.settings.verification() != SyncVerification::inline_) {
        command = std::make_shared<SyncEngine::Command>();
        try {
            *command = SyncEngine::buildCommand(fs::path(m_job.sourcePath), destination, m_job.settings,
                                                m_job.rsync, m_job.sourcePath);
        } catch (const SyncEngine::SyncCommandError& error) {
            return fail(error.what(), std::nullopt, m_tag + ": " + escapeLogControlCharacters(error.what()));
        }
    }
    const auto leftovers = SyncLeftovers::find(fs::path(m_job.sourcePath), m_target);
    const bool passesOver = command && !command->isNativeCP && !command->verifies;
    if (auto refused = refuseWhatTheFolderHolds(passesOver, command && command->isNativeCP, leftovers, volume))
        return refused;
    if (!m_conflicts.empty())
        if (auto refused = leaveOutConflicts(command.get())) return refused;
    if (!folderThere)
        if (auto refused = hold()) return refused;
    // From here on the run writes to the destination, its log included.
    m_wroteToDestination = true;
    if (!m_conflictsLine.empty()) record(m_conflictsLine);
    removeLeftovers(leftovers);
    if (folderThere) setAsideUnfinished();
    if (!command) {
        m_job.progress = runProgressFor(m_job, m_target, true, false);
        return std::nullopt;
    }
    if (const auto failure = SyncEngine::createMissingParents(*command))
        return fail(failure->shortMessage(), std::nullopt,
                    m_tag + " preflight failed: " + escapeLogControlCharacters(failure->fullMessage()));
    m_job.progress = runProgressFor(m_job, m_target, command->isNativeCP, true);
    m_command = std::move(command);
    return std::nullopt;
}

fs::path SyncDestinationRun::probeFolder() const {
    const fs::path destination = m_job.destinationPath;
    if (m_target == destination) return m_target;
    struct stat card {}, parent {};
    // A card folder that is a drive of its own is tested on that drive.
    if (::lstat(m_target.c_str(), &card) == 0 && ::stat(destination.c_str(), &parent) == 0 &&
        card.st_dev != parent.st_dev)
        return m_target;
    return destination;
}

SyncDestinationRun::Ended SyncDestinationRun::hold() {
    std::error_code error;
    fs::create_directories(m_target, error);
    if (error)
        return fail("Cannot create directories at destination", std::nullopt,
                    m_tag + " preflight failed: " +
                        escapeLogControlCharacters("Cannot create directory at " + m_target.string() + " \u2014 " +
                                                   error.message()));
    auto outcome = FolderHold::take(m_target);
    if (auto* held = std::get_if<FolderHold::Held>(&outcome)) {
        m_hold = std::move(*held);
        return std::nullopt;
    }
    if (const auto* elsewhere = std::get_if<FolderHold::HeldElsewhere>(&outcome))
        return fail("another run is writing to this destination: " + elsewhere->holder, std::nullopt,
                    fmt::format("{} preflight failed: {} is being written by another run ({}). Nothing was written "
                                "there; run again once that run has ended.",
                                m_tag, escapeLogControlCharacters(m_target.string()), elsewhere->holder));
    // Some network drives take no lock: the run goes on, saying so.
    const auto line = fmt::format("{}: {} cannot be held against other runs ({}); make sure no other copy writes "
                                  "there meanwhile.",
                                  m_tag, escapeLogControlCharacters(m_target.string()),
                                  std::get<FolderHold::CannotHold>(outcome).why);
    m_sink.log(line, Severity::warning);
    record(line);
    return std::nullopt;
}

SyncDestinationRun::Ended SyncDestinationRun::refuseWhatTheFolderHolds(bool passesOverSizeAndTime, bool writesInPlace,
                                                                       const std::vector<fs::path>& leftovers,
                                                                       const SyncEngine::VolumeInfo& volume) {
    SyncDestinationContents::Options options;
    options.passesOverSizeAndTime = passesOverSizeAndTime;
    // FAT and exFAT keep modification times to two seconds (as their
    // drivers and other systems write them), and a copy from or to one keeps
    // the card's time only that closely; every other drive keeps the second.
    options.timeAllowance = fatTimes() ? 2 : 0;
    for (const auto& file : leftovers) options.runsOwn.insert(file.lexically_relative(m_target).generic_string());
    const fs::path destination = m_job.destinationPath;
    if (m_job.settings.loggingDestEnabled && m_target == destination)
        options.runsOwn.insert(SyncOutputIntake::destinationLogPath(destination).filename().string());
    options.stop = [this] { return cancelled() || m_controls.shutdown.stop_requested(); };
    options.seals = m_job.settings.sealDestinationsEnabled || m_job.settings.verification() == SyncVerification::inline_;
    // What an earlier offload delivered there, by the application's record
    // of that folder: this card's own earlier copies, or another card's.
    if (!m_job.deliveryRecords.empty())
        if (const auto there = SyncFolderIdentity::of(m_target))
            if (auto record = SyncDeliveryRecord::read(m_job.deliveryRecords, *there)) {
                // A card with no identity of its own is never taken for the
                // one recorded, nor said to be another.
                if (m_job.cardIdentity && record->source == *m_job.cardIdentity)
                    m_deliveredBefore = std::move(record->files);
                else if (m_job.cardIdentity)
                    options.deliveredByAnother = record->source.volumeShown();
            }
    if (!m_deliveredBefore.empty()) options.deliveredBefore = &m_deliveredBefore;
    const auto found = SyncDestinationContents::examine(*m_job.card, fs::path(m_job.sourcePath), m_target, options);
    if (found.stopped) {
        if (m_controls.shutdown.stop_requested()) return endedWithApplication();
        return end({SyncJobState::Cancelled{}, {}});
    }
    if (found.refuses())
        return fail(SyncDestinationContents::refusalReason(found), std::nullopt,
                    m_tag + " preflight failed: " + SyncDestinationContents::refusalLine(found, m_target));
    // A drive out of inodes fails mid-copy with "No space left on device"
    // while it has room: what the copy makes is counted against them.
    std::int64_t needed = 0;
    for (const auto& [path, entry] : *m_job.card) needed += entry.kind != SyncCardListing::Kind::other;
    needed -= found.present;
    for (auto missing = m_target; !missing.empty() && !FileIdentity::at(missing); missing = missing.parent_path()) {
        ++needed;
        if (missing == missing.parent_path()) break;
    }
    // And what the run makes of its own there, at its most at once: the
    // files rsync (one at a time) and the inline copier (a batch or two)
    // write under temporary names beside the earlier copies they replace
    // (cp writes in place); each history its seal writes a generation into
    // (the card folder's, made when missing, and every one below it, the
    // card's own copied there included): the manifest, its pending note and
    // the chain written beside the old, and the chain put back should the
    // run take its generation back; its log.
    const std::int64_t replaced = found.earlierCopies + found.unfinishedCopies;
    const bool inlineCopier = m_job.settings.verification() == SyncVerification::inline_;
    std::int64_t runsOwn =
        writesInPlace  ? 0
        : inlineCopier ? std::min<std::int64_t>(replaced, InlineHashingCopier::filesUnderTemporaryNamesAtMost)
                       : std::min<std::int64_t>(replaced, 1);
    if (options.seals) {
        const bool rootHistory = FileIdentity::at(m_target / "ascmhl").has_value();
        std::int64_t below = found.histories - (rootHistory ? 1 : 0);
        for (const auto& [path, entry] : *m_job.card)
            if (entry.kind == SyncCardListing::Kind::folder && path.ends_with("/ascmhl")) ++below;
        runsOwn += (rootHistory ? 0 : 1) + 3 + 3 * below + 1;
    }
    if (m_job.settings.loggingDestEnabled && !FileIdentity::at(SyncOutputIntake::destinationLogPath(destination)))
        ++runsOwn;
    if (const auto failure = SyncEngine::checkEntries(destination, needed, volume, runsOwn))
        return fail(failure->shortMessage(), std::nullopt,
                    m_tag + " preflight failed: " + escapeLogControlCharacters(failure->fullMessage()));
    if (found.earlierCopies + found.unfinishedCopies > 0)
        m_sink.log(SyncDestination::earlierCopiesLine(m_tag, m_target, found.earlierCopies, found.unfinishedCopies,
                                                      found.uncomparedCopies),
                   Severity::info);
    if (!found.keptNotOnCard.empty()) {
        const auto line = fmt::format("{}: {} ({} an earlier offload of this card delivered there; {} left where "
                                      "{}, and the rest of the card is offloaded).",
                                      m_tag, SyncDestinationContents::keptText(found),
                                      found.keptNotOnCard.size() == 1 ? "a file" : "files",
                                      found.keptNotOnCard.size() == 1 ? "it is" : "they are",
                                      found.keptNotOnCard.size() == 1 ? "it is" : "they are");
        m_sink.log(line, Severity::warning);
        record(line);
    }
    for (const auto& conflict : found.conflicts) m_conflicts.push_back(conflict.path);
    if (!found.conflicts.empty()) m_conflictsText = SyncDestinationContents::conflictsText(found);
    return std::nullopt;
}

std::variant<SyncJobState, SyncDestinationRun::Copied> SyncDestinationRun::copy() {
    return m_command ? copyWithProgram() : copyInline();
}

std::variant<SyncJobState, SyncDestinationRun::Copied> SyncDestinationRun::copyWithProgram() {
    const auto& command = *m_command;
    const bool native = command.isNativeCP;
    const fs::path destination = m_job.destinationPath;
    const auto& job = m_job;

    m_sink.log(m_tag + ": " + escapeLogControlCharacters(command.modeNote), Severity::debug);
    m_sink.log(SyncDestination::commandLine(command.executable, command.arguments), Severity::debug);
    if (native) {
        SyncProgress fixed;
        fixed.currentFile = "Native CP \u2014 no progress available";
        fixed.capturedAt = m_controls.now();
        m_sink.step(SyncJobState::Copying{fixed});
    } else {
        m_sink.step(SyncJobState::BuildingFileList{});
    }

    Copied copied;
    copied.nativeCopier = native;
    copied.programVerifies = command.verifies;
    copied.sourceIdentity = SyncSourceCheck::identify(fs::path(job.sourcePath));
    // Neither rsync nor cp can tell whether a file moved while they read
    // it (rsync checks what it sent against what it read, not against the
    // card once that changed): the source's files are noted now and compared
    // with the source and the copy at the end.
    {
        std::string unreadable;
        copied.sourceFiles = SyncSourceCheck::note(fs::path(job.sourcePath), unreadable);
        if (!copied.sourceFiles)
            return fail("source unreadable: " + unreadable, std::nullopt,
                        m_tag + ": Could not start the copy \u2014 the source is unreadable: " + unreadable);
    }

    // A quick copy passes over a file of the same size and time without
    // reading it, and cp compares nothing: a seal of such a copy must not
    // record a file the copy did not write as the card's unless the card's
    // own bytes agree. What lies where the copy goes is noted now, to tell
    // those files afterwards (nothing known: every file is compared).
    copied.compareWithCard = job.settings.sealDestinationsEnabled && !command.verifies;
    if (copied.compareWithCard) copied.landedBefore = landedFiles(m_target);

    auto timeline = std::make_shared<SyncTimeline>(job.runPressedAt);
    m_sink.timeline(timeline);
    timeline->markProcessLaunched(m_controls.now());
    auto run = job.runner->run(command);
    reach(SyncRunMoment::copying);

    SyncOutputIntake::Sinks sinks;
    sinks.prefix = SyncOutputIntake::outputPrefix(job.slot, job.index);
    sinks.moduleLog = [this](std::string message, SyncOutputIntake::Severity severity) {
        m_sink.log(message, severityOf(severity));
    };
    sinks.globalLog = job.globalLog;
    if (job.settings.loggingDestEnabled) {
        sinks.destinationLog = SyncOutputIntake::destinationLogPath(destination);
        sinks.destinationLogFailed = [this](const std::string& reason) { destinationLogWritten(reason); };
    }
    sinks.destinationVolume = job.volume;
    sinks.runProgress = job.progress;
    SyncOutputIntake intake(std::move(sinks), timeline, m_controls.now);
    // A thread of the intake that fails ends the copy, and the run says why:
    // what it no longer takes in cannot be told, and a failure that left
    // the thread would end the whole program.
    std::mutex failureMutex;
    std::optional<std::string> intakeFailure;
    const auto guarded = [&](auto&& body) {
        if (const auto failed = SyncThreadBody::failure(body)) {
            {
                std::lock_guard lock(failureMutex);
                if (!intakeFailure) intakeFailure = *failed;
            }
            job.runner->cancel(std::chrono::milliseconds(0));
        }
    };
    {
        std::jthread publisher([&](std::stop_token stop) {
            guarded([&] {
                intake.runPublisher(stop, [this](SyncProgress progress) {
                    // rsync's figures are of the file it is on; the page and
                    // /status show the whole run's.
                    if (m_job.progress) progress = m_job.progress->applied(std::move(progress));
                    m_sink.progress(std::move(progress));
                });
            });
        });
        std::jthread watchdog([&](std::stop_token stop) {
            guarded([&] { intake.runWatchdog(stop, [this, native] { m_sink.stalled(native); }); });
        });
        // A drive that goes away stops the copy: a copier may otherwise go
        // on writing into the bare folder it leaves.
        std::jthread volumeWatch([&](std::stop_token stop) {
            guarded([&] {
                while (job.volume && SyncOutputIntake::sleepUnlessStopped(stop, volumeCheckPeriod))
                    if (job.volume->goneReason()) {
                        job.runner->cancel(std::chrono::milliseconds(0));
                        return;
                    }
            });
        });
        // A reader that failed still empties its stream, so that the
        // program it stopped is waited for to its end.
        std::jthread errors([&] {
            guarded([&] { intake.readStderr(*run.output.stderrLines); });
            while (run.output.stderrLines->next()) {}
        });
        guarded([&] { intake.readStdout(*run.output.lines); });
        while (run.output.lines->next()) {}
        errors.join();
        run.result.wait();
        // Leaving the block stops and joins the publisher (which hands over
        // its last progress) and the watchdog.
    }
    const auto outcome = run.result.get().outcome;
    timeline->markProcessTerminated(m_controls.now());
    reach(SyncRunMoment::copyEnded);

    const bool wasCancelled = cancelled();
    auto ending = SyncDestination::processEnding(outcome, wasCancelled, m_tag,
                                                 SyncDestination::interruptionNote(native, destination),
                                                 intake.copierErrors().cause(fs::path(job.sourcePath), destination));

    SyncDebugRecord record;
    record.tag = m_tag;
    record.rsyncPath = command.executable.string();
    record.rsyncVersion = job.rsync && !native ? std::string(toString(job.rsync->info.flavor)) + " " +
                                                     job.rsync->info.version
                                               : "n/a";
    record.arguments = command.arguments;
    record.source = job.sourcePath;
    record.destination = destination.string();
    record.timeline = timeline->frozen();
    record.exitCode = ending.exitCode;
    record.finalStateName = wasCancelled ? "cancelled" : ending.finalStateName;
    const auto tail = intake.stderrTail();
    for (std::size_t i = 0; i < tail.size(); ++i) record.stderrTail += (i ? "\n" : "") + tail[i];
    m_sink.log(record.formatted(), Severity::debug);
    if (m_controls.shutdown.stop_requested()) return endedWithApplication();
    if (intakeFailure) throw std::runtime_error("the copy's output could not be taken in: " + *intakeFailure);
    // Whatever the copier made of it, a copy into a drive that is gone is
    // no copy, and nothing may be sealed or written there.
    if (const auto gone = job.volume ? job.volume->goneReason() : std::nullopt)
        return destinationGone(*gone, "copy", &outcome);

    if (!ending.completed && !wasCancelled)
        if (auto lost = cardLostFiles()) return *lost;
    // A copier that trips over the card changing under it names what it
    // tripped on (often an editor's temporary file); the cause the user can
    // act on is the card file that changed.
    if (!ending.completed && !wasCancelled && copied.sourceFiles)
        if (const auto* failed = ending.state.get<SyncJobState::Failed>()) {
            auto moved = SyncSourceCheck::settledDrift(*copied.sourceFiles, fs::path(job.sourcePath));
            // A card that can no longer be listed did not change; the
            // copier's own words say why it failed.
            moved.unreadable.reset();
            if (!moved.empty()) {
                const auto text = SyncSourceCheck::describe(moved, std::string_view("listed"));
                ending.lines.insert(ending.lines.begin(),
                                    SyncDestination::Line{Severity::error,
                                                          m_tag + ": The card changed during the copy \u2014 " + text +
                                                              ". Run again once the card is still."});
                ending.state = SyncJobState::Failed{text + "; " + failed->reason, failed->exitCode};
            }
        }
    if (!ending.completed) return end({ending.state, ending.lines});
    if (job.progress) job.progress->copyEnded();

    auto& summary = copied.summary;
    if (native) {
        // cp prints no statistics; it copies the whole source. The files'
        // own sizes, as every other line gives them, not the blocks they
        // take on the card.
        summary.elapsed = secondsSince(job.runPressedAt, m_controls.now());
        const auto bytes = job.card ? SyncCardListing::fileBytes(*job.card) : job.sourceBytes;
        const auto files = job.card ? SyncCardListing::fileCount(*job.card) : job.sourceFiles;
        summary.bytesTransferred = bytes;
        summary.filesConsidered = static_cast<int>(files);
        summary.filesTransferred = static_cast<int>(files);
    } else {
        summary =
            SyncDestination::summaryFromStats(intake.inbox().stats(), secondsSince(job.runPressedAt, m_controls.now()));
    }
    // Once the checks after it pass, the destination holds every file of
    // the source, however many an earlier run copied.
    summary.filesDelivered = static_cast<int>(job.sourceFiles);
    return copied;
}

std::variant<SyncJobState, SyncDestinationRun::Copied> SyncDestinationRun::copyInline() {
    const auto& job = m_job;
    const fs::path source = job.sourcePath;
    const auto& target = m_target;

    m_sink.log(SyncDestination::inlineStartLine(m_tag, source, target), Severity::info);
    SyncProgress starting;
    starting.currentFile = "Starting inline copy\u2026";
    starting.capturedAt = m_controls.now();
    m_sink.step(SyncJobState::Copying{starting});
    if (job.globalLog) job.globalLog->write(SyncDestination::inlineGlobalStart(m_tag, source, target));
    destinationLog(SyncDestination::inlineGlobalStart(m_tag, source, target));

    const auto flag = job.inlineCancel ? job.inlineCancel : std::make_shared<InlineCancelFlag>();
    Copied copied;
    copied.inlineCopier = true;
    auto& result = copied.inlineResult;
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
        progress.capturedAt = m_controls.now();
        if (job.progress) progress = job.progress->applied(std::move(progress));
        m_sink.progress(std::move(progress));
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
        reach(SyncRunMoment::copying, result.bytesRead);
        return gone || flag->flagged.load();
    };
    // A copy of thousands of files notes each one's identity only where
    // it differs from what the card's listing already holds.
    InlineHashingCopier::ReadFn readNote;
    if (job.card) {
        copied.readAgainstCard = true;
        readNote = [&card = *job.card, &unlike = copied.readUnlikeCard](const std::string& relative,
                                                                        const FileIdentity& identity) {
            const auto listed = card.find(relative);
            if (listed == card.end() || listed->second.kind != SyncCardListing::Kind::file ||
                !(listed->second.identity == identity))
                unlike[relative] = identity;
        };
    }
    // Digests of the card's files are kept by their entry in its listing.
    InlineHashingCopier::DigestFn digestNote;
    if (job.card) {
        digestNote = [&card = *job.card, &result, &kept = copied.cardDigests](const std::string& relative,
                                                                              MHLHashValues&& values) {
            const auto listed = card.find(relative);
            if (listed != card.end() && listed->second.kind == SyncCardListing::Kind::file && values.size() == 1) {
                const auto& [format, text] = *values.begin();
                if (format == MHLHashFormat::xxh64 && text.size() == std::tuple_size_v<DigestText>) {
                    DigestText digest;
                    std::copy(text.begin(), text.end(), digest.begin());
                    kept.insert_or_assign(&*listed, digest);
                    return;
                }
            }
            result.hashes[relative] = std::move(values);
        };
    }
    // Its earlier copy there is this card's own, and the card replaced it since.
    InlineHashingCopier::LeaveOutFn leaveOut;
    if (!m_conflicts.empty())
        leaveOut = [this](const std::string& relative) {
            return std::find(m_conflicts.begin(), m_conflicts.end(), relative) != m_conflicts.end();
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
            result, readNote, digestNote, leaveOut);
    } catch (const InlineHashingCopier::CopyError& copyError) {
        copierCancelled = copyError.kind() == InlineHashingCopier::CopyError::Kind::cancelled;
        error = copyError.what();
    } catch (const std::exception& otherError) {
        error = otherError.what();
    }
    reach(SyncRunMoment::copyEnded);

    auto& summary = copied.summary;
    summary.elapsed = secondsSince(job.runPressedAt, m_controls.now());
    summary.bytesTransferred = result.bytesCopied;
    summary.filesConsidered = result.filesCopied;
    summary.filesTransferred = result.filesCopied;
    summary.filesDelivered = result.filesCopied;
    const bool slotCancelled = cancelled();
    if (m_controls.shutdown.stop_requested()) return endedWithApplication();
    if (const auto goneReason = job.volume ? job.volume->goneReason() : std::nullopt)
        return destinationGone(*goneReason, "copy");

    if (!error && slotCancelled)
        return end({SyncJobState::Cancelled{}, {{Severity::warning, SyncDestination::cancelledByUserLine(m_tag)}}});
    if (error && (copierCancelled || slotCancelled)) {
        const auto note = SyncDestination::inlineInterruptedNote(target);
        return end({SyncJobState::Cancelled{note},
                    {{Severity::warning, SyncDestination::cancelledByUserLine(m_tag)},
                     {Severity::warning, m_tag + ": " + note}},
                    std::vector{SyncDestination::inlineGlobalCancelled(m_tag)}});
    }
    if (error)
        if (auto lost = cardLostFiles()) return *lost;
    // As for a copy program: what the copier tripped over is often a card
    // file being saved under a temporary name; the card file is the cause.
    if (error && job.card) {
        SyncSourceCheck::Files listed;
        for (const auto& [path, entry] : *job.card)
            if (entry.kind == SyncCardListing::Kind::file) listed.emplace(path, entry.identity);
        auto moved = SyncSourceCheck::settledDrift(listed, source);
        moved.unreadable.reset();
        if (!moved.empty()) {
            const auto text = SyncSourceCheck::describe(moved, std::string_view("listed"));
            const auto reason = text + "; " + *error;
            return end({SyncJobState::Failed{reason, std::nullopt},
                        {{Severity::error, m_tag + ": The card changed during the copy \u2014 " + text +
                                               ". Run again once the card is still."},
                         {Severity::error, SyncDestination::inlineFailedLine(m_tag, *error)}},
                        std::vector{SyncDestination::inlineGlobalFailed(m_tag, reason)}});
        }
    }
    if (error)
        return end({SyncJobState::Failed{*error, std::nullopt},
                    {{Severity::error, SyncDestination::inlineFailedLine(m_tag, *error)}},
                    std::vector{SyncDestination::inlineGlobalFailed(m_tag, *error)}});
    return copied;
}

void SyncDestinationRun::destinationLog(const std::string& globalLine) {
    // The inline copy's own lines go to the destination's log as they go to
    // the global log.
    if (!m_job.settings.loggingDestEnabled || !m_wroteToDestination || (m_job.volume && m_job.volume->goneReason()))
        return;
    destinationLogWritten(SyncOutputIntake::appendToDestinationLog(
        SyncOutputIntake::destinationLogPath(m_job.destinationPath),
        std::string_view(globalLine).substr(0, globalLine.size() - 1), m_job.volume.get()));
}

SyncDestinationRun::Ended SyncDestinationRun::checkSource(const Copied& copied) {
    // The inline copier checks every file and the card's folder as it reads.
    if (copied.inlineCopier) return std::nullopt;
    if (SyncSourceCheck::identify(fs::path(m_job.sourcePath)) != copied.sourceIdentity) {
        const auto text = escapeLogControlCharacters("Could not read " + m_job.sourcePath + ": " +
                                                     SyncSourceCheck::sourceMovedText());
        return fail(text, std::nullopt, m_tag + ": " + text + ". Nothing was sealed.");
    }
    // The card files left out have no copy of this run to hold against.
    const auto numbering = SyncSourceCheck::numberingOf(fs::path(m_job.sourcePath), m_target);
    if (copied.sourceFiles)
        if (const auto problem = SyncSourceCheck::verify(*copied.sourceFiles, fs::path(m_job.sourcePath), m_target,
                                                         numbering.kept, m_conflicts))
            return fail("copy not trusted: " + *problem, std::nullopt,
                        m_tag + ": Copy not trusted \u2014 " + *problem +
                            ". Nothing was sealed; run again once the source is still.");
    return std::nullopt;
}

SyncDestinationRun::Ended SyncDestinationRun::cardLostFiles() {
    // A copier tells of the first file it missed, in its own words; the
    // card's listing tells what went: which folder, how many files.
    if (!m_job.card) return std::nullopt;
    auto deleted = SyncCardListing::deletions(*m_job.card, fs::path(m_job.sourcePath));
    if (deleted.vanished.empty()) return std::nullopt;
    deleted.unreadable.reset();
    const auto text = SyncCardListing::describe(deleted);
    return fail("copy incomplete: " + text, std::nullopt,
                m_tag + ": Copy incomplete \u2014 " + text + ". Nothing was sealed.");
}

SyncDestinationRun::Ended SyncDestinationRun::reconcile() {
    if (!m_job.card) return std::nullopt;
    const auto shortfall = SyncCardListing::reconcile(*m_job.card, fs::path(m_job.sourcePath), m_target);
    if (shortfall.empty()) return std::nullopt;
    const auto text = SyncCardListing::describe(shortfall);
    return fail("copy incomplete: " + text, std::nullopt,
                m_tag + ": Copy incomplete \u2014 " + text + ". Nothing was sealed.");
}

std::variant<SyncJobState, SyncDestinationRun::Sealed> SyncDestinationRun::seal(Copied& copied) {
    const fs::path destination = m_job.destinationPath;
    // The destination log lies inside the sealed folder when the source's
    // contents were copied straight into the destination; it grows with
    // every run and must not count as damage at the next seal.
    std::vector<std::string> ignore;
    if (m_job.settings.loggingDestEnabled && m_target == destination)
        ignore.push_back(SyncOutputIntake::destinationLogPath(destination).filename().string());

    if (copied.inlineCopier) {
        auto& result = copied.inlineResult;
        if (m_job.progress) m_job.progress->copyEnded();
        for (const auto& skipped : result.skipped) {
            m_sink.log(SyncDestination::inlineSkippedLine(m_tag, skipped), Severity::warning);
            record(SyncDestination::inlineSkippedLine(m_tag, skipped));
        }
        m_sink.log(SyncDestination::inlineCompleteLine(m_tag, result.filesCopied, result.bytesCopied,
                                                       copied.summary.elapsed),
                   Severity::success);
        if (m_job.globalLog)
            m_job.globalLog->write(SyncDestination::inlineGlobalComplete(m_tag, result.filesCopied, result.bytesCopied));
        destinationLog(SyncDestination::inlineGlobalComplete(m_tag, result.filesCopied, result.bytesCopied));
        // The inline copy always seals what it copied, from its own digests.
        if (result.filesCopied == 0) {
            m_sink.log(SyncDestination::inlineNothingCopiedLine(m_tag), Severity::warning);
            record(SyncDestination::inlineNothingCopiedLine(m_tag));
            return Sealed{};
        }
        // It lists the files it has digests of: those the copy wrote.
        auto sealed = sealScope(copied.summary, std::exchange(result.hashes, {}), std::move(ignore), std::nullopt, {},
                                &copied.cardDigests);
        CardDigests().swap(copied.cardDigests); // held no longer than the seal
        return sealed;
    }

    if (!m_job.settings.sealDestinationsEnabled) return Sealed{};
    // The seal lists what the source holds; listed now, after the copy
    // (the check before found the source unchanged).
    std::string unreadable;
    auto listed = copied.sourceFiles;
    if (!listed) listed = SyncSourceCheck::take(fs::path(m_job.sourcePath), unreadable);
    if (!listed) {
        const auto text = "the source could not be listed to tell its files: " + unreadable;
        return fail(SyncDestination::sealFailedReason(text), std::nullopt, SyncDestination::sealFailedLine(m_tag, text));
    }
    std::unordered_set<std::string> fromSource;
    for (const auto& [path, facts] : *listed) fromSource.insert(path);
    for (const auto& path : m_conflicts) fromSource.erase(path);
    const auto landedAfter = copied.compareWithCard ? landedFiles(m_target) : std::nullopt;
    std::int64_t comparedWithCard = 0;
    BeforeOriginal beforeOriginal;
    if (copied.compareWithCard)
        beforeOriginal = [&](const std::string& relative, const MHLHashValues& values) {
            // Written by this copy (a new file, or new size, time or
            // inode): its bytes came from the card just now.
            const auto& landedBefore = copied.landedBefore;
            if (landedBefore && landedAfter) {
                const auto was = landedBefore->find(relative);
                const auto is = landedAfter->find(relative);
                if (was == landedBefore->end() || is == landedAfter->end() || !(was->second == is->second))
                    return;
            }
            static constexpr MHLHashFormat xxh64[] = {MHLHashFormat::xxh64};
            // The application's ending stops this read of the card too.
            const auto card = MHLMultiHasher::hashFile(fs::path(m_job.sourcePath) / relative, xxh64,
                                                       MHLMultiHasher::chunkSize, [this](std::size_t) {
                                                           if (m_controls.shutdown.stop_requested())
                                                               throw SealError::cancelled();
                                                       });
            const auto landed = values.find(MHLHashFormat::xxh64);
            if (landed == values.end() || card.at(MHLHashFormat::xxh64) != landed->second)
                throw DiffersFromCard(relative);
            ++comparedWithCard;
        };
    auto sealed = sealScope(copied.summary, {}, std::move(ignore), std::move(fromSource), beforeOriginal);
    if (auto* done = std::get_if<Sealed>(&sealed)) done->comparedWithCard = comparedWithCard;
    return sealed;
}

bool SyncDestinationRun::comparedWithCard(const Copied& copied, const Sealed& sealed) {
    // By the inline copier, which hashed what it read from the card, by
    // rsync's checksums, or file by file while the copy was sealed. A seal
    // alone documents what landed, not that it is the card.
    return copied.inlineCopier || copied.programVerifies ||
           (sealed.facts && sealed.comparedWithCard == sealed.facts->files);
}

std::pair<std::vector<SyncDestination::Line>, bool> SyncDestinationRun::withdrawSeal(const Sealed& sealed) {
    std::pair<std::vector<SyncDestination::Line>, bool> told{{}, true};
    if (sealed.written.empty()) return told;
    // A generation of a run that failed records a copy the run does not
    // vouch for; kept, the next run would take it for the card's record and
    // report as damage what that run copies from the card anew.
    std::vector<std::string> failures, warnings;
    const auto aside = MHLGenerationSetAside::withdraw(sealed.written, failures, warnings);
    for (const auto& generation : aside)
        told.first.push_back({Severity::warning, SyncDestination::generationSetAsideLine(m_tag, generation.now)});
    for (const auto& warning : warnings)
        told.first.push_back({Severity::warning, SyncDestination::historyNoteLine(m_tag, warning)});
    if (!failures.empty()) {
        told.second = false;
        told.first.push_back({Severity::error, SyncDestination::generationKeptLine(m_tag, failures.front())});
    }
    return told;
}

SyncDestinationRun::Ended SyncDestinationRun::checkCardAtEnd(const Copied& copied, const Sealed& sealed, bool said) {
    // The run's last word holds only when it is said: every card file is
    // still as it was when it was copied or compared, none went and none
    // came meanwhile (during the seal too).
    static const SyncSourceCheck::Files none;
    std::optional<SyncSourceCheck::Files> fromCard;
    if (copied.inlineCopier && copied.readAgainstCard && m_job.card) {
        // The card's files as the copy read them: as listed, but for those
        // it read otherwise.
        fromCard.emplace(copied.readUnlikeCard);
        for (const auto& [path, entry] : *m_job.card)
            if (entry.kind == SyncCardListing::Kind::file) fromCard->emplace(path, entry.identity);
    }
    const auto& noted = fromCard                ? *fromCard
                        : copied.inlineCopier ? copied.inlineResult.read
                                              : (copied.sourceFiles ? *copied.sourceFiles : none);
    // Held against the copy where the card's drive may number a file anew.
    auto drift = SyncSourceCheck::settledDrift(noted, fs::path(m_job.sourcePath),
                                               SyncSourceCheck::numberingOf(fs::path(m_job.sourcePath), m_target));
    // What the run left out is no part of its word.
    if (!m_conflicts.empty()) {
        const auto leftOut = [this](const std::string& path) {
            return std::find(m_conflicts.begin(), m_conflicts.end(), path) != m_conflicts.end();
        };
        std::erase_if(drift.changed, [&](const auto& change) { return leftOut(change.first); });
        std::erase_if(drift.gone, leftOut);
        std::erase_if(drift.appeared, leftOut);
    }
    if (drift.empty()) return std::nullopt;
    const auto text = SyncSourceCheck::describe(drift, comparedWithCard(copied, sealed));
    auto [lines, gone] = withdrawSeal(sealed);
    auto line = SyncDestination::cardChangedLine(m_tag, text, sealed.facts.has_value() && !gone);
    if (said) line += SyncDestination::wordTakenBackText;
    lines.insert(lines.begin(), {Severity::error, line});
    return end({SyncJobState::Failed{text, std::nullopt}, std::move(lines)});
}

void SyncDestinationRun::recordDelivery() {
    if (m_job.deliveryRecords.empty() || !m_job.cardIdentity || !m_job.card) return;
    const auto there = SyncFolderIdentity::of(m_target);
    if (!there) return;
    SyncDeliveryRecord::Record delivered{*there, *m_job.cardIdentity, {}};
    std::vector<std::string> paths;
    for (const auto& [path, entry] : *m_job.card)
        if (entry.kind == SyncCardListing::Kind::file) paths.push_back(path);
    delivered.files = SyncDeliveryRecord::lying(m_target, paths);
    // What earlier offloads of this card delivered that the card has lost
    // or replaced since stays this card's own for as long as it lies there
    // as it was delivered.
    std::vector<std::string> earlier;
    for (const auto& [path, facts] : m_deliveredBefore)
        if (!delivered.files.count(path)) earlier.push_back(path);
    for (auto& [path, facts] : SyncDeliveryRecord::lying(m_target, earlier))
        if (facts == m_deliveredBefore.at(path)) delivered.files.emplace(path, facts);
    if (const auto failure = SyncDeliveryRecord::write(m_job.deliveryRecords, delivered)) {
        const auto line = fmt::format("{}: the record of what this offload delivered could not be kept ({}): a "
                                      "file this card loses or replaces later will be refused there as not this "
                                      "card's.",
                                      m_tag, escapeLogControlCharacters(*failure));
        m_sink.log(line, Severity::warning);
        record(line);
    }
}

SyncJobState SyncDestinationRun::conclude(const Copied& copied, const Sealed& sealed) {
    // The run has ended well: its generation is kept for good. Until now, a
    // crash left it for the next run to set aside. Done just before the
    // word, never after it: a run whose word was given keeps its generation.
    // A note that cannot go is said: the generation is kept all the same.
    std::vector<SyncDestination::Line> notKept;
    for (const auto& left : MHLGenerationSetAside::keep(sealed.written))
        notKept.push_back({Severity::warning, SyncDestination::historyNoteLine(m_tag, left)});
    if (copied.inlineCopier) {
        // The seal documents the digests of what the copy read from the card.
        return end({SyncJobState::Completed{copied.summary, true, sealed.facts, m_conflicts}, std::move(notKept)});
    }
    const auto& seal = sealed.facts;
    const bool checked = comparedWithCard(copied, sealed);
    const auto line = copied.nativeCopier
                          ? SyncDestination::nativeCompletionLine(m_tag, copied.summary, checked, seal.has_value())
                          : SyncDestination::completionLine(m_tag, copied.summary, checked, seal.has_value());
    notKept.insert(notKept.begin(), {line});
    return end({SyncJobState::Completed{copied.summary, checked, seal, m_conflicts}, std::move(notKept)});
}

std::variant<SyncJobState, SyncDestinationRun::Sealed> SyncDestinationRun::sealScope(
    const SyncSummary& summary, std::unordered_map<std::string, MHLHashValues> hashes,
    std::vector<std::string> ignorePatterns, std::optional<std::unordered_set<std::string>> sourceFiles,
    const BeforeOriginal& beforeOriginal, const CardDigests* cardDigests) {
    const auto& job = m_job;
    const auto& tag = m_tag;
    const auto& scope = m_target;
    // The run's progress goes on while the seal reads the copy back.
    std::optional<std::string> sealing;
    std::optional<std::chrono::steady_clock::time_point> shownAt;
    const auto sealingState = [&] {
        if (!job.progress) return SyncJobState::Sealing{};
        SyncProgress progress;
        progress.currentFile = sealing;
        progress.capturedAt = m_controls.now();
        return SyncJobState::Sealing{job.progress->applied(std::move(progress))};
    };
    m_sink.ended(sealingState());
    m_sink.log(SyncDestination::sealingLine(tag, scope, hashes.size() + (cardDigests ? cardDigests->size() : 0)),
               Severity::info);
    const auto failSeal = [&](std::string reason, const std::string& line) -> SyncJobState {
        return fail(std::move(reason), std::nullopt, line);
    };

    constexpr auto format = MHLHashFormat::xxh64;
    MHLSealEngine::SealResult result;
    // Every card file the seal's walk met, listed or not: its entry in the
    // card's listing, which every destination shares.
    std::vector<const SyncCardListing::Entries::value_type*> seen;
    bool metAny = false;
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
        options.listOnlyPrecomputed = !options.listOnly;
        options.scopeHeld = m_hold.has_value();
        if (cardDigests && !cardDigests->empty() && job.card)
            options.givenDigests = [cardDigests, &card = *job.card](const std::string& relative) {
                std::optional<MHLHashValues> values;
                const auto listed = card.find(relative);
                if (listed == card.end()) return values;
                if (const auto digest = cardDigests->find(&*listed); digest != cardDigests->end())
                    values.emplace(MHLHashValues{
                        {MHLHashFormat::xxh64, std::string(digest->second.begin(), digest->second.end())}});
                return values;
            };
        // Every copier copies a link as a link; no manifest can hold one, so
        // each is named in the generation for tools that follow links.
        options.recordLinks = true;
        options.beforeOriginal = beforeOriginal;
        // The generation vouches for the copy only once the run ends well:
        // until then its note stays, and a run cut short leaves it for the
        // next seal to set aside.
        options.keepPendingNotes = true;
        // Every file the seal lists was just copied from the card and held
        // to it: what a generation set aside recorded of it holds no longer.
        options.sourceVouches = true;
        options.afterWriteStep = [this](MHLSealEngine::WriteStep step, const fs::path&) {
            reach(SyncRunMoment::sealWriteStep, static_cast<std::int64_t>(step));
        };
        // A seal, once begun, runs to its end whatever the user cancels:
        // only the application's own ending stops it, even inside a file,
        // and then nothing is written.
        const auto stop = m_controls.shutdown;
        options.progress = [&](const std::string& file) {
            if (!metAny) reach(SyncRunMoment::sealing);
            metAny = true;
            sealing = file;
            if (job.card)
                if (const auto entry = job.card->find(file); entry != job.card->end()) seen.push_back(&*entry);
        };
        options.bytesRead = [&](std::size_t bytes) {
            if (stop.stop_requested()) throw SealError::cancelled();
            if (!job.progress) return;
            job.progress->sealRead(static_cast<std::int64_t>(bytes));
            const auto moment = std::chrono::steady_clock::now();
            if (shownAt && moment - *shownAt < SyncOutputIntake::publishPeriod) return;
            shownAt = moment;
            // Only over the sealing state: the seal's end is told after it.
            m_sink.sealing(sealingState());
        };
        result = MHLSealEngine::seal(scope, format, environment, hashes, stop, options);
        // Taken back, should the run stop on an error from here on.
        m_sealWritten = result.written;
    } catch (const std::exception& error) {
        undoHistory();
        if (m_controls.shutdown.stop_requested()) return endedWithApplication();
        // "Could not read CARD" when the drive went away under the seal.
        if (const auto gone = job.volume ? job.volume->goneReason() : std::nullopt)
            return destinationGone(*gone, "seal");
        if (const auto* differs = dynamic_cast<const DiffersFromCard*>(&error))
            return failSeal(SyncDestination::differsFromCardReason(differs->path),
                            SyncDestination::differsFromCardLine(tag, differs->path));
        return failSeal(SyncDestination::sealFailedReason(error.what()),
                        SyncDestination::sealFailedLine(tag, error.what()));
    }

    // The seal vouches for the card: every file of it that no ignore rule
    // leaves out must be in it, however the copy landed.
    if (job.card) {
        std::vector<std::string> unsealed;
        std::vector<std::string> manifestPatterns;
        bool manifestRead = false;
        patternsInForce.insert(patternsInForce.end(),
                               {".DS_Store", "ascmhl", "ascmhl/", InlineHashingCopier::temporaryNamePattern()});
        std::sort(seen.begin(), seen.end());
        for (const auto& listed : *job.card) {
            const auto& [path, entry] = listed;
            if (entry.kind != SyncCardListing::Kind::file || std::binary_search(seen.begin(), seen.end(), &listed))
                continue;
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
            Sealed partial;
            partial.written = std::move(result.written);
            auto lines = withdrawSeal(partial).first;
            lines.insert(lines.begin(), {Severity::error, SyncDestination::sealFailedLine(tag, text)});
            return end({SyncJobState::Failed{SyncDestination::sealFailedReason(text), std::nullopt}, std::move(lines)});
        }
    }

    m_sink.sealWritten(result.generationNumber);
    reach(SyncRunMoment::sealed);
    for (const auto& generation : result.setAside) {
        const auto aside = SyncDestination::unfinishedGenerationSetAsideLine(tag, generation.now);
        m_sink.log(aside, Severity::warning);
        record(aside);
    }
    for (const auto& warning : result.warnings) {
        if (!m_saidOfHistories.insert(warning).second) continue;
        const auto said = SyncDestination::historyNoteLine(tag, warning);
        m_sink.log(said, Severity::warning);
        record(said);
    }
    const auto line = SyncDestination::sealResultLine(tag, result, toString(format));
    m_sink.log(line.text, line.severity);
    record(line.text);
    if (!result.links.empty()) {
        const auto links = SyncDestination::linksLeftOutLine(tag, result.links, result.generationNumber);
        m_sink.log(links, Severity::warning);
        record(links);
        for (const auto& link : result.links)
            record(SyncDestination::linkLeftOutLine(tag, link), false);
    }
    if (!result.notListed.empty()) {
        m_sink.log(SyncDestination::notFromSourceSummaryLine(tag, result.notListed.size(), scope),
                Severity::warning);
        for (const auto& path : result.notListed)
            record(SyncDestination::notFromSourceLine(tag, path), false);
    }
    Sealed outcome;
    outcome.facts = {result.generationNumber, result.filesSealed, result.bytesSealed, std::string(toString(format))};
    outcome.written = std::move(result.written);
    if (result.failedCount == 0) return outcome;
    // The run ends here, with the damage its generation records: kept.
    std::vector<SyncDestination::Line> lines{{Severity::error, SyncDestination::notVerifiedLine(tag, result.failedCount, scope)}};
    for (const auto& left : MHLGenerationSetAside::keep(outcome.written))
        lines.push_back({Severity::warning, SyncDestination::historyNoteLine(tag, left)});
    return end({SyncJobState::CompletedWithFailures{summary, result.failedCount, result.manifestURL.filename().string()},
                std::move(lines)});
}

SyncDestinationRun::Ended SyncDestinationRun::leaveOutConflicts(SyncEngine::Command* command) {
    // cp copies the whole card over what lies there: it cannot leave out
    // this card's earlier copy of a file the card replaced since.
    if (command && command->isNativeCP)
        return fail(fmt::format("card files changed since this card's earlier offload delivered them, which cp would "
                                "copy over: {}",
                                SyncDestination::shortList(m_conflicts)),
                    std::nullopt,
                    fmt::format("{} preflight failed: {}. cp copies the whole card and cannot leave them out, so "
                                "nothing was written: run this card with rsync or the inline copier, which leave them "
                                "as they are and offload the rest, or move those copies away, and run again.",
                                m_tag, m_conflictsText));
    const auto line = fmt::format("{}: {}. The rest of the card is offloaded; this destination is not a whole copy "
                                  "of the card.",
                                  m_tag, m_conflictsText);
    m_sink.log(line, Severity::warning);
    // The rest of the run works from the card without them: nothing copies,
    // compares, reconciles or seals them, and their copies stay as they are.
    auto card = std::make_shared<SyncCardListing::Entries>(*m_job.card);
    for (const auto& path : m_conflicts) card->erase(path);
    m_job.card = std::move(card);
    if (command) SyncEngine::leaveOut(*command, m_job.sourcePath, m_conflicts);
    m_conflictsLine = line;
    return std::nullopt;
}

SyncDestinationRun::Ended SyncDestinationRun::refuseWhatTheDriveCannotHold() {
    const auto& job = m_job;
    // Asked of the drive where the copy will land, beside the card folder.
    const auto folder = SyncEngine::nearestExisting(probeFolder());
    if (!folder || !job.card) return std::nullopt;
    // A probe folder the drive would not let go of is said before the run
    // goes on or ends: it is the one thing the checks leave there.
    const auto tellProbesLeft = [&] {
        for (const auto& left : SyncDestinationNames::probesLeftIn(*folder))
            m_sink.log(fmt::format("{}: the drive kept a folder made to test how it stores names, {}; "
                                   "it holds nothing and can be deleted.",
                                   m_tag, escapeLogControlCharacters(left.string())),
                       Severity::warning);
    };
    const auto refuse = [&](std::string reason, const std::string& why) -> Ended {
        tellProbesLeft();
        return fail(std::move(reason), std::nullopt, fmt::format("{} preflight failed: {}", m_tag, why));
    };
    const auto goOn = [&]() -> Ended {
        tellProbesLeft();
        return std::nullopt;
    };
    const auto shown = [](const std::vector<std::string>& paths) {
        std::string text;
        for (std::size_t i = 0; i < paths.size() && i < 10; ++i)
            text += (i ? ", " : "") + escapeLogControlCharacters(paths[i]);
        if (paths.size() > 10) text += fmt::format(" and {} more", paths.size() - 10);
        return text;
    };
    const auto type = destinationType();
    const auto family = SyncDestinationNames::fatFamily(type);
    const auto paths = SyncCardListing::paths(*job.card);
    // Which names it holds is asked of the drive itself; only where it
    // cannot be asked, its format decides.
    std::optional<std::vector<std::string>> names;
    if (job.holdsName) names = SyncDestinationNames::namesDriveCannotHold(paths, *folder, job.holdsName);
    // A FAT drive holds no name that Windows and macOS cannot use (a trailing
    // dot or space), whatever its driver here keeps.
    if (family != SyncDestinationNames::FatFamily::none) {
        auto fat = SyncDestinationNames::namesFatCannotHold(paths);
        if (names) fat.insert(fat.end(), names->begin(), names->end());
        std::sort(fat.begin(), fat.end());
        fat.erase(std::unique(fat.begin(), fat.end()), fat.end());
        names = std::move(fat);
    }
    if (names && !names->empty()) {
        if (family != SyncDestinationNames::FatFamily::none) {
            const auto fat = std::string(SyncDestinationNames::fatName(family));
            return refuse(fmt::format("names {} cannot hold: {}", fat, shown(*names)),
                          fmt::format("{} is {}, which cannot hold these names of the card: {}. Nothing was written; "
                                      "copy this card to a drive of another format.",
                                      escapeLogControlCharacters(job.destinationPath), fat, shown(*names)));
        }
        return refuse(fmt::format("names this drive cannot hold: {}", shown(*names)),
                      fmt::format("{} cannot hold these names of the card as they are: {} (its file system refuses "
                                  "them or changes them). Nothing was written; copy this card to a drive of another "
                                  "format.",
                                  escapeLogControlCharacters(job.destinationPath), shown(*names)));
    }
    if (family == SyncDestinationNames::FatFamily::fat32) {
        std::vector<std::string> large;
        for (const auto& [path, entry] : *job.card)
            if (entry.kind == SyncCardListing::Kind::file && entry.size >= SyncDestinationNames::fat32FileLimit)
                large.push_back(fmt::format("{} ({} bytes)", path, entry.size));
        if (!large.empty())
            return refuse(fmt::format("FAT32 holds no file of 4 GiB or more: {}", shown(large)),
                          fmt::format("{} is FAT32, which holds no file of 4 GiB (4,294,967,296 bytes) or more: {}. "
                                      "Nothing was written; copy this card to a drive of another format.",
                                      escapeLogControlCharacters(job.destinationPath), shown(large)));
    }
    if (!job.sameName) return goOn();
    const auto folding = SyncDestinationNames::probe(*folder, job.sameName);
    if (!folding.any()) return goOn();
    const auto pairs =
        SyncDestinationNames::collisions(paths, folding, *folder, job.sameName);
    if (pairs.empty()) return goOn();
    const auto text = SyncDestinationNames::collisionsText(pairs);
    const std::string blind = folding.caseBlind && folding.normalisationBlind ? "by case or by Unicode form"
                              : folding.caseBlind                            ? "by case"
                                                                             : "by Unicode form";
    return refuse("card names collide on this drive: " + text,
                  fmt::format("{} does not tell names apart {}: the card's {} would land on one file. Nothing was "
                              "written; copy this card to a drive that tells them apart.",
                              escapeLogControlCharacters(job.destinationPath), blind, text));
}

std::string SyncDestinationRun::destinationType() const {
    // The drive's own format: a FUSE driver of exFAT calls itself "fuseblk".
    if (m_job.filesystemType) return *m_job.filesystemType;
    return SyncEngine::deviceFilesystemType(m_target, MountTable::current()).value_or(std::string());
}

bool SyncDestinationRun::fatTimes() const {
    const auto fat = [](const std::string& type) {
        return SyncDestinationNames::fatFamily(type) != SyncDestinationNames::FatFamily::none;
    };
    if (fat(destinationType())) return true;
    return fat(SyncEngine::deviceFilesystemType(fs::path(m_job.sourcePath), MountTable::current())
                   .value_or(std::string()));
}

SyncJobState SyncDestinationRun::endedWithApplication() {
    return end({SyncJobState::Interrupted{m_job.typedDestinationPath},
                {{Severity::warning, SyncDestination::applicationEndedLine(m_tag)}}});
}

SyncJobState SyncDestinationRun::destinationGone(const std::string& detail, std::string_view phase,
                                                 const SyncProcessRunner::Outcome* outcome) {
    const bool failed = outcome && outcome->kind == SyncProcessRunner::Outcome::Kind::failed;
    SyncJobState state = SyncJobState::Failed{
        SyncDestination::destinationGoneReason(detail, failed ? std::optional(outcome->message) : std::nullopt),
        failed ? std::optional<std::int32_t>(outcome->exitCode) : std::nullopt};
    return end({std::move(state), {{Severity::error, SyncDestination::destinationGoneLine(m_tag, detail, phase)}}});
}

void SyncDestinationRun::setAsideUnfinished() {
    // Whatever this run's mode: one that does not seal leaves the history as
    // it finds it, and a copy nothing checked must not stand in it as sealed.
    try {
        const auto done = MHLSealEngine::setAsideUnfinished(m_target);
        for (const auto& generation : done.setAside) {
            const auto line = SyncDestination::unfinishedGenerationSetAsideLine(m_tag, generation.now);
            m_sink.log(line, Severity::warning);
            record(line);
        }
        // A note that does not prove it is this application's own for this
        // folder (a card's, a copy's) is named, and acts for nothing.
        for (const auto& warning : done.warnings) {
            m_saidOfHistories.insert(warning);
            const auto line = SyncDestination::historyNoteLine(m_tag, warning);
            m_sink.log(line, Severity::warning);
            record(line);
        }
    } catch (const std::exception& error) {
        // A seal of this run tries again, and fails saying why.
        const auto line = SyncDestination::unfinishedGenerationKeptLine(m_tag, error.what());
        m_sink.log(line, Severity::warning);
        record(line);
    }
}

void SyncDestinationRun::removeLeftovers(const std::vector<fs::path>& found) {
    if (found.empty()) return;
    const auto kept = SyncLeftovers::remove(found);
    for (const auto& file : found) {
        if (const auto reason = kept.find(file); reason != kept.end()) {
            const auto line = SyncDestination::leftoverKeptLine(m_tag, file, reason->second);
            m_sink.log(line, Severity::warning);
            record(line);
        } else {
            const auto line = SyncDestination::leftoverRemovedLine(m_tag, file);
            m_sink.log(line, Severity::info);
            record(line);
        }
    }
}

} // namespace reelkit
