#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "sync/RsyncRunner.h"
#include "sync/SyncDestinationNames.h"
#include "sync/SyncDestinationRun.h"
#include "sync/SyncJobState.h"
#include "sync/SyncRunRequest.h"
#include "sync/SyncSettings.h"
#include "sync/SyncSlotRun.h"

namespace reelkit {

class SyncGlobalLogWriter;
class SyncProcessRunner;

/// One run of a slot, from its accepted request to its end, on a thread of
/// its own: it resolves rsync, measures and lists the card, runs each
/// active destination (one after another, or all at once), ejects slot 1's
/// card when so set, and tells its owner every state and line through a
/// sink. It owns the run's jobs, the copy programs' runners and the thread;
/// everything it needs is copied into it when it starts, so that nothing
/// its owner changes later reaches it.
///
/// Made, cancelled and destroyed on its owner's thread; the sink is told
/// from the run's thread (and from the destinations' threads when they run
/// at once).
class SyncSlotRunner {
public:
    /// Where the run reports.
    class Sink {
    public:
        virtual ~Sink() = default;
        /// The reports of the destination in row `index`; safe from its
        /// thread while other destinations report to theirs.
        virtual SyncRunSink& destination(std::size_t index) = 0;
        /// A line of the slot's own: the card's measure, the eject's lines.
        virtual void log(const std::string& line, SyncDestination::Severity severity) = 0;
        /// Row `index` was never started: the slot was cancelled before its turn.
        virtual void skipped(std::size_t index) = 0;
        /// Every destination has ended; told before the eject.
        virtual void destinationsEnded(bool cancelled) = 0;
        /// The run has ended: its outcome row by row (the resting state of
        /// rows it did not run). The last thing the run tells.
        virtual void finished(std::vector<SyncJobState> outcomes) = 0;
    };

    /// A destination's run in place of SyncDestinationRun (tests).
    using DestinationRun = std::function<SyncJobState(const SyncDestinationJob&)>;
    using RsyncResolver = std::function<std::optional<RsyncRunner>(const SyncSettings&)>;
    /// Finds the card's mount point and ejects it; nothing when it is on no
    /// removable mount. Blocking.
    using Ejector = std::function<std::optional<SyncSlotRun::EjectLine>(const std::filesystem::path& source)>;
    using MomentHook = std::function<void(std::size_t index, SyncRunMoment moment, std::int64_t bytes)>;

    /// Everything a run needs, fixed when it starts.
    struct Setup {
        int slot = 1;
        SyncRunRequest::Accepted accepted;
        SyncSettings settings;
        /// Row by row, the resting state each row starts from.
        std::vector<SyncJobState> outcomes;
        std::shared_ptr<SyncGlobalLogWriter> globalLog;
        std::chrono::system_clock::time_point runPressedAt;
        /// The slot's cancel flag of this run, shared with its owner.
        std::shared_ptr<InlineCancelFlag> cancelFlag;
        /// Looked for on the run's thread; empty with the native copier.
        RsyncResolver resolveRsync;
        /// How destinations are asked about names; the file system's by default.
        SyncDestinationNames::SameName sameName;
        SyncDestinationNames::HoldsName holdsName;
        /// Every destination's file-system type, in place of the mount
        /// table's (tests).
        std::optional<std::string> filesystemType;
        /// The moment taken as now; the system clock by default.
        std::function<std::chrono::system_clock::time_point()> now;
        /// The system's eject when empty.
        Ejector ejector;
        /// The mount roots as people read them, for the line of a card on
        /// none of them.
        std::string mountRoots;
        DestinationRun destinationRun;
        MomentHook moment;
        /// The application is ending: copies and seals stop where they are.
        std::stop_token shutdown;
        /// Where the records of what each offload delivered are kept; none
        /// when empty.
        std::filesystem::path deliveryRecords;
    };

    /// Makes a runner for every active row, then starts the run: a cancel
    /// always finds the runner of a copy about to begin.
    SyncSlotRunner(Setup setup, Sink& sink);
    /// Waits for the run to end.
    ~SyncSlotRunner();
    SyncSlotRunner(const SyncSlotRunner&) = delete;
    SyncSlotRunner& operator=(const SyncSlotRunner&) = delete;

    /// The copy programs' runners, by row; never changes once made.
    const std::map<std::size_t, std::shared_ptr<SyncProcessRunner>>& runners() const noexcept { return m_runners; }

private:
    void run();
    /// Lists the card and runs every active destination; `ended` marks the
    /// rows whose run has told its end.
    void runDestinations(std::vector<SyncJobState>& outcomes, std::vector<char>& ended);
    /// The closing of the run's log, the eject and the run's end.
    void concludeRun(const std::vector<SyncJobState>& outcomes);
    SyncJobState runDestination(const SyncDestinationJob& job);
    void eject();

    Setup m_setup;
    Sink& m_sink;
    std::map<std::size_t, std::shared_ptr<SyncProcessRunner>> m_runners;
    // Last, so that it is joined before anything it uses goes.
    std::jthread m_thread;
};

} // namespace reelkit
