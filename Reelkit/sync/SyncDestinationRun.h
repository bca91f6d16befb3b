#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <stop_token>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "mhl/MHLGenerationSetAside.h"
#include "mhl/MHLHashFormat.h"
#include "platform/FolderHold.h"
#include "sync/InlineHashingCopier.h"
#include "sync/RsyncRunner.h"
#include "sync/SyncCardListing.h"
#include "sync/SyncDeliveryRecord.h"
#include "sync/SyncDestinationNames.h"
#include "sync/SyncDestinationText.h"
#include "sync/SyncJobState.h"
#include "sync/SyncProcessRunner.h"
#include "sync/SyncSettings.h"
#include "sync/SyncSourceCheck.h"

namespace reelkit {

namespace SyncEngine {
struct Command;
struct VolumeInfo;
}
class SyncDestinationVolume;
class SyncGlobalLogWriter;
class SyncRunProgress;
class SyncTimeline;

/// A slot's cancel flag of one run: raised by a cancel, polled by every
/// destination of that run (and by the inline copier between chunks).
struct InlineCancelFlag {
    std::atomic<bool> flagged{false};
};

/// What one destination's run is given. Fixed when the slot run starts.
struct SyncDestinationJob {
    int slot = 1;
    std::size_t index = 0;
    /// Trimmed of white space and line breaks.
    std::string sourcePath;
    /// The folder written to: as typed, trimmed, with the links on its
    /// way resolved when the run was requested.
    std::string destinationPath;
    /// As typed, trimmed of white space and line breaks.
    std::string typedDestinationPath;
    SyncSettings settings;
    std::optional<RsyncRunner> rsync;
    std::shared_ptr<SyncGlobalLogWriter> globalLog;
    std::chrono::system_clock::time_point runPressedAt;
    std::int64_t sourceBytes = 0;
    /// The regular files of the source, as measured at the start.
    std::int64_t sourceFiles = 0;
    /// This destination's own runner, registered in the slot's runners.
    std::shared_ptr<SyncProcessRunner> runner;
    /// The slot's cancel flag of this run.
    std::shared_ptr<InlineCancelFlag> inlineCancel;
    /// The volume the destination is on, noted once its preflight
    /// passed; everything written there later is checked against it.
    std::shared_ptr<SyncDestinationVolume> volume;
    /// The run's progress in bytes, copy then seal, once its copier is known.
    std::shared_ptr<SyncRunProgress> progress;
    /// The card as the slot's run listed it at its start; null when it
    /// could not be listed, and `cardUnreadable` says why. Every
    /// destination is reconciled with it at its end.
    std::shared_ptr<const SyncCardListing::Entries> card;
    std::string cardUnreadable;
    /// How the destination is asked whether it takes two names for one.
    SyncDestinationNames::SameName sameName;
    /// How the destination is asked whether it keeps a name as it is.
    SyncDestinationNames::HoldsName holdsName;
    /// The destination's file-system type as the kernel names it; read
    /// from the mount table when absent (tests give one).
    std::optional<std::string> filesystemType;
    /// The card's folder by its identity, as the slot's run found it at its
    /// start; nothing when its drive has none (it is then never taken for
    /// a card seen before).
    std::optional<SyncFolderIdentity> cardIdentity;
    /// The folder of the application's records of what each offload
    /// delivered where; none kept or read when empty.
    std::filesystem::path deliveryRecords;
};

/// Where a destination run reports, from the run's own thread: its owner
/// shows states and lines on its own thread. The run reaches nothing else.
class SyncRunSink {
public:
    virtual ~SyncRunSink() = default;
    /// A running state; never shown over a cancel's marks.
    virtual void step(SyncJobState state) = 0;
    /// A final state, or sealing: always shown.
    virtual void ended(SyncJobState state) = 0;
    /// The seal's progress: shown only while the destination is sealing.
    virtual void sealing(SyncJobState state) = 0;
    /// Live progress of the copy: shown unless the slot was cancelled or
    /// the state may not be replaced.
    virtual void progress(SyncProgress progress) = 0;
    /// The copy program has been silent for a while.
    virtual void stalled(bool nativeCopier) = 0;
    /// The timeline of the copy program about to start.
    virtual void timeline(std::shared_ptr<SyncTimeline> timeline) = 0;
    /// The seal wrote generation `generation`; the run has not concluded.
    virtual void sealWritten(std::int64_t generation) = 0;
    /// A module-log line; any thread.
    virtual void log(const std::string& line, SyncDestination::Severity severity) = 0;
};

/// Moments of a destination's run, for tests that act on the card or the
/// destination exactly then, on the run's own thread.
enum class SyncRunMoment {
    /// The destination was checked; nothing is copied yet.
    beforeCopy,
    /// The copy is under way: its program was started, or the inline copier
    /// has read the given bytes so far (told before each entry and chunk).
    copying,
    /// The copy has ended, before its ending is judged.
    copyEnded,
    /// The seal is about to read its first file.
    sealing,
    /// The seal has taken a step of writing its generation: the step,
    /// MHLSealEngine::WriteStep as a number, is told in place of the bytes.
    sealWriteStep,
    /// The seal has written its generation; the run has not concluded.
    sealed,
    /// The card was found as the run noted it, for the last time before
    /// the run's word.
    lastLook,
    /// The run's word is out; it looks at the card once more.
    worded,
};

/// What a run asks of the world around it while it goes.
struct SyncRunControls {
    /// The application is ending: copies and seals stop where they are.
    std::stop_token shutdown;
    /// The moment taken as now.
    std::function<std::chrono::system_clock::time_point()> now;
    /// Told each moment of the run, with the bytes read at `copying` (tests).
    std::function<void(SyncRunMoment, std::int64_t bytes)> moment;
};

/// One destination of a slot run, on the slot's thread, top to bottom, in
/// steps that each end the run with its final state or let it go on:
/// preflight, copy, check the source, reconcile with the card, seal,
/// conclude. Every state and line goes to its sink; nothing is shared with
/// the view model but the job's flags.
class SyncDestinationRun {
public:
    SyncDestinationRun(SyncDestinationJob job, SyncRunSink& sink, SyncRunControls controls);

    /// Every step in order; the destination's final state. Whatever ends
    /// it, an error included, the folder is held until nothing of the run
    /// can write there any more.
    SyncJobState run();

    /// A step's end: the final state it ended the run in, or nothing.
    using Ended = std::optional<SyncJobState>;

    /// What a copy left for the steps after it.
    /// An xxh64 digest as the copier gives it: 16 hexadecimal digits.
    using DigestText = std::array<char, 16>;
    /// Digests of the card's listed files, by their entry in the card's
    /// listing, which every destination shares.
    using CardDigests = std::unordered_map<const SyncCardListing::Entries::value_type*, DigestText>;
    struct Copied {
        bool inlineCopier = false;
        bool nativeCopier = false;
        /// The copy compared its bytes with the card itself (rsync's checksums).
        bool programVerifies = false;
        SyncSummary summary;
        /// The inline copier's run: digests, skipped entries.
        InlineHashingCopier::Result inlineResult;
        /// The inline copier's digests of the files the card's listing
        /// holds, kept here rather than by path in `inlineResult`: a sixth
        /// of the memory, held by every destination until its seal.
        CardDigests cardDigests;
        /// With the card's listing, the inline copier's reads are held
        /// against it as they come: only the files read otherwise than the
        /// card listed them (changed since, or new) are noted here, and the
        /// listing stands for the rest.
        bool readAgainstCard = false;
        std::map<std::string, FileIdentity> readUnlikeCard;
        /// A copy program's: the source folder and files as noted before it,
        /// and what lay where the copy goes.
        std::optional<SyncSourceCheck::FolderIdentity> sourceIdentity;
        std::optional<SyncSourceCheck::Files> sourceFiles;
        std::optional<SyncSourceCheck::Files> landedBefore;
        bool compareWithCard = false;
    };
    /// How a seal ended when it did not end the run.
    struct Sealed {
        /// The generation written; nothing when nothing was sealed.
        std::optional<SyncJobState::SealFacts> facts;
        /// Files whose bytes the seal compared with the card's.
        std::int64_t comparedWithCard = 0;
        /// The generations the seal wrote, to be taken back should the run
        /// fail after them.
        std::vector<MHLGenerationSetAside::Written> written;
    };

    /// @{ @name The steps, in their order
    /// Checks the destination: free space, names and sizes it can hold.
    Ended preflight();
    /// Copies with the inline copier or a copy program.
    std::variant<SyncJobState, Copied> copy();
    /// The source a copy program read is still the card it started from,
    /// each file as it was.
    Ended checkSource(const Copied& copied);
    /// Every card file has a copy of its own, by exact name and size, and
    /// none went away from the card.
    Ended reconcile();
    /// A copy that failed because card files were deleted under it ends
    /// naming them and their folder, whatever copied it.
    Ended cardLostFiles();
    /// Seals the copy where it asks for one.
    /// Hands the inline copy's digests over to the seal.
    std::variant<SyncJobState, Sealed> seal(Copied& copied);
    /// Every card file is still as it was when it was copied or compared.
    /// `said`: the run's word was given after the look before this one.
    Ended checkCardAtEnd(const Copied& copied, const Sealed& sealed, bool said = false);
    /// Takes back what the seal wrote, for a run that fails after it; the
    /// lines that tell so, and whether the generation is gone.
    std::pair<std::vector<SyncDestination::Line>, bool> withdrawSeal(const Sealed& sealed);
    /// The final state and its lines.
    SyncJobState conclude(const Copied& copied, const Sealed& sealed);
    /// Whether the copy's bytes were compared with the card's.
    static bool comparedWithCard(const Copied& copied, const Sealed& sealed);
    /// @}

private:
    /// The steps of run(), which may throw.
    SyncJobState steps();
    /// Ends the run failed with what stopped it, its copy program ended and
    /// the generation it wrote taken back.
    SyncJobState stoppedOnError(const std::string& what);
    std::variant<SyncJobState, Copied> copyWithProgram();
    std::variant<SyncJobState, Copied> copyInline();
    /// Called by the seal for each file it would record as original;
    /// throws to refuse the seal (see MHLSealEngine::SealOptions::beforeOriginal).
    using BeforeOriginal = std::function<void(const std::string&, const MHLHashValues&)>;
    /// Lists only `sourceFiles`, or without them only the files of `hashes`.
    std::variant<SyncJobState, Sealed> sealScope(const SyncSummary& summary,
                                                 std::unordered_map<std::string, MHLHashValues> hashes,
                                                 std::vector<std::string> ignorePatterns,
                                                 std::optional<std::unordered_set<std::string>> sourceFiles,
                                                 const BeforeOriginal& beforeOriginal = {},
                                                 const CardDigests* cardDigests = nullptr);
    /// Refuses, before anything is written, a card the destination's file
    /// system cannot hold as it is: names it would take for one, names it
    /// refuses or changes, file sizes beyond FAT32's.
    Ended refuseWhatTheDriveCannotHold();
    /// How the run ends: its final state and the module-log lines that tell
    /// it, which the run's files (the global log, the destination's own)
    /// get too, or `fileLines` in their place.
    struct Ending {
        SyncJobState state;
        std::vector<SyncDestination::Line> lines;
        std::optional<std::vector<std::string>> fileLines;
    };
    /// The one way a run ends, whatever ended it: the lines, the files, then
    /// the final state to the sink (unless the application is ending).
    SyncJobState end(Ending ending);
    /// Ends the run failed, with its module-log line, also in the files.
    SyncJobState fail(std::string reason, std::optional<std::int32_t> exitCode, const std::string& line);
    /// The application is ending: the copy or seal was stopped half-way.
    /// Logs so (also in the run's files) and gives the interrupted state.
    SyncJobState endedWithApplication();
    /// The destination's drive went away during the `phase` ("copy",
    /// "seal"): fails it, saying so, and writes nothing there. `outcome`
    /// is how the copy program ended, when there was one.
    SyncJobState destinationGone(const std::string& detail, std::string_view phase,
                                 const SyncProcessRunner::Outcome* outcome = nullptr);
    /// Refuses, before anything is written, a card folder that holds what
    /// the copy would replace and is no earlier copy of the card, or files
    /// the card does not have. `leftovers` are the run's own partial files.
    /// So is a drive without inodes enough for what the copy makes.
    /// `writesInPlace`: the copier writes each file under its own name (cp).
    Ended refuseWhatTheFolderHolds(bool passesOverSizeAndTime, bool writesInPlace,
                                   const std::vector<std::filesystem::path>& leftovers,
                                   const SyncEngine::VolumeInfo& volume);
    /// Leaves out of the run the card files whose earlier copy there is this
    /// card's own and which the card replaced since; refuses a copier that
    /// cannot leave them out (cp).
    Ended leaveOutConflicts(SyncEngine::Command* command);
    /// Keeps the application's record of what this run delivered there,
    /// with what earlier offloads of this card delivered that is still
    /// there as it was.
    void recordDelivery();
    /// Holds the card folder where the copy lands against every other run,
    /// making it when it is not there yet; ends the run when another holds it.
    Ended hold();
    /// Where the checks before the copy make and remove their test entries:
    /// beside the card folder, in the destination, unless the card folder is
    /// the destination itself or a drive of its own.
    std::filesystem::path probeFolder() const;
    /// The destination's drive format as the kernel (or the drive) names it.
    std::string destinationType() const;
    /// Whether the card or the destination is on a FAT drive, whose times
    /// are kept only to two seconds.
    bool fatTimes() const;
    /// Removes the partial files an earlier, killed copy left where this
    /// one lands, logging each.
    void removeLeftovers(const std::vector<std::filesystem::path>& found);
    /// Sets aside the generations an earlier run of the card folder wrote
    /// and never ended, logging each.
    void setAsideUnfinished();
    /// One of the inline copy's global-log lines, in the destination's log.
    void destinationLog(const std::string& globalLine);
    /// The outcome line in the run's global log and the destination's own.
    void record(std::string_view moduleLine, bool toGlobalLog = true);
    /// Says in the module log, the first time only, that a line could not
    /// be written to the destination's log. Any thread.
    void destinationLogWritten(const std::optional<std::string>& failure);
    bool cancelled() const;
    void reach(SyncRunMoment moment, std::int64_t bytes = 0) const {
        if (m_controls.moment) m_controls.moment(moment, bytes);
    }

    SyncDestinationJob m_job;
    SyncRunSink& m_sink;
    SyncRunControls m_controls;
    std::string m_tag;
    /// Where the copy lands, and the command of a copy program.
    std::filesystem::path m_target;
    std::shared_ptr<const SyncEngine::Command> m_command;
    /// The card folder, held from the preflight until the run ends.
    std::optional<FolderHold::Held> m_hold;
    /// The checks before the copy passed: the run writes to the destination
    /// from then on. A run refused before it writes nothing there, not even
    /// its log.
    bool m_wroteToDestination = false;
    /// What the histories' notes made the run say once: the seal would say
    /// a note it leaves as it is again.
    std::set<std::string> m_saidOfHistories;
    std::atomic<bool> m_destinationLogFailed = false;
    /// The generations the seal wrote, for a run that stops on an error.
    std::vector<MHLGenerationSetAside::Written> m_sealWritten;
    /// What earlier offloads of this card delivered there, as recorded.
    SyncDeliveryRecord::Files m_deliveredBefore;
    /// Card files left out: their earlier copy there is this card's own,
    /// and the card replaced them since. What the log says of them.
    std::vector<std::string> m_conflicts;
    std::string m_conflictsText;
    std::string m_conflictsLine;
};

} // namespace reelkit
