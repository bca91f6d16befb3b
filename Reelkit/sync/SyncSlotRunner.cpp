#include "sync/SyncSlotRunner.h"

#include <malloc.h>

#include <fmt/format.h>

#include "platform/LogText.h"
#include "sync/SyncCardListing.h"
#include "sync/SyncDestinationText.h"
#include "sync/SyncPathText.h"
#include "sync/SyncProcessRunner.h"
#include "sync/SyncThreadBody.h"
#include "sync/SyncVolumes.h"

namespace reelkit {
namespace {

using Severity = SyncDestination::Severity;

const std::vector<std::string>& slotDestinations(const SyncSettings& settings, int slot) {
    if (slot == 1) return settings.sync1Destinations;
    if (slot == 2) return settings.sync2Destinations;
    return settings.sync3Destinations;
}

Severity severityNamed(const std::string& name) {
    if (name == "success") return Severity::success;
    if (name == "error") return Severity::error;
    return Severity::warning;
}

} // namespace

SyncSlotRunner::SyncSlotRunner(Setup setup, Sink& sink) : m_setup(std::move(setup)), m_sink(sink) {
    if (!m_setup.cancelFlag) m_setup.cancelFlag = std::make_shared<InlineCancelFlag>();
    if (!m_setup.sameName) m_setup.sameName = &SyncDestinationNames::systemSameName;
    if (!m_setup.holdsName) m_setup.holdsName = &SyncDestinationNames::systemHoldsName;
    if (!m_setup.now) m_setup.now = [] { return std::chrono::system_clock::now(); };
    for (const auto index : m_setup.accepted.active) m_runners[index] = std::make_shared<SyncProcessRunner>();
    m_thread = std::jthread([this] { run(); });
}

SyncSlotRunner::~SyncSlotRunner() = default;

void SyncSlotRunner::run() {
    auto outcomes = m_setup.outcomes;
    // By row; written by each destination's own thread.
    std::vector<char> ended(outcomes.size(), 0);
    if (const auto failed = SyncThreadBody::failure([&] { runDestinations(outcomes, ended); })) {
        // What the slot could not do itself (measure or list the card, start
        // a destination's thread) ends the destinations it did not run,
        // saying why; the run still ends as every run does.
        const auto text = escapeLogControlCharacters(*failed);
        m_sink.log(fmt::format("Sync {}: the run stopped on an error \u2014 {}.", m_setup.slot, text), Severity::error);
        for (const auto index : m_setup.accepted.active)
            if (index < ended.size() && !ended[index]) {
                outcomes[index] = SyncJobState::Failed{"the run stopped on an error: " + text, std::nullopt};
                SyncThreadBody::failure([&] { m_sink.destination(index).ended(outcomes[index]); });
            }
    }
    // The run's end is told whatever fails on the way to it: the slot must
    // never stay busy for good.
    if (const auto failed = SyncThreadBody::failure([&] { concludeRun(outcomes); })) {
        SyncThreadBody::failure([&] {
            m_sink.log(fmt::format("Sync {}: the end of the run stopped on an error \u2014 {}.", m_setup.slot,
                                   escapeLogControlCharacters(*failed)),
                       Severity::error);
        });
        SyncThreadBody::failure([&] { m_sink.finished(std::move(outcomes)); });
    }
}

void SyncSlotRunner::runDestinations(std::vector<SyncJobState>& outcomes, std::vector<char>& ended) {
    const auto& setup = m_setup;
    const int slot = setup.slot;
    // None found: the destinations fall back to the native copier.
    const auto rsync = setup.resolveRsync ? setup.resolveRsync(setup.settings) : std::nullopt;
    const auto measured = SyncEngine::measureTree(setup.accepted.sourcePath);
    // Every destination is reconciled with the card as it is now.
    std::string cardUnreadable;
    std::shared_ptr<const SyncCardListing::Entries> card;
    if (auto listed = SyncCardListing::note(setup.accepted.sourcePath, cardUnreadable))
        card = std::make_shared<const SyncCardListing::Entries>(std::move(*listed));
    // The card as itself, not as its names: another card of the same folder
    // name and files is another card.
    const auto cardIdentity = SyncFolderIdentity::of(setup.accepted.sourcePath);
    m_sink.log(SyncSlotRun::sourceMeasurementLine(slot, measured.files, measured.bytes), Severity::info);

    const auto& paths = slotDestinations(setup.settings, slot);
    std::vector<SyncDestinationJob> jobs;
    for (std::size_t k = 0; k < setup.accepted.active.size(); ++k) {
        const auto i = setup.accepted.active[k];
        SyncDestinationJob job;
        job.slot = slot;
        job.index = i;
        job.sourcePath = setup.accepted.sourcePath;
        job.typedDestinationPath = i < paths.size() ? std::string(detail::trimmedPathText(paths[i])) : std::string();
        job.destinationPath = k < setup.accepted.destinationFolders.size() ? setup.accepted.destinationFolders[k]
                                                                           : job.typedDestinationPath;
        job.settings = setup.settings;
        job.rsync = rsync;
        job.globalLog = setup.globalLog;
        job.runPressedAt = setup.runPressedAt;
        job.sourceBytes = measured.bytes;
        job.sourceFiles = measured.files;
        job.runner = m_runners.at(i);
        job.inlineCancel = setup.cancelFlag;
        job.card = card;
        job.cardUnreadable = cardUnreadable;
        job.sameName = setup.sameName;
        job.holdsName = setup.holdsName;
        job.filesystemType = setup.filesystemType;
        job.cardIdentity = cardIdentity;
        job.deliveryRecords = setup.deliveryRecords;
        jobs.push_back(std::move(job));
    }

    const auto runOne = [this](const SyncDestinationJob& job) {
        std::optional<SyncJobState> state;
        const auto failed = SyncThreadBody::failure(
            [&] { state = m_setup.destinationRun ? m_setup.destinationRun(job) : runDestination(job); });
        if (!failed) return std::move(*state);
        // One destination's failure is that destination's alone.
        const auto text = escapeLogControlCharacters(*failed);
        SyncJobState stopped = SyncJobState::Failed{"the run stopped on an error: " + text, std::nullopt};
        SyncThreadBody::failure([&] {
            auto& sink = m_sink.destination(job.index);
            sink.log(fmt::format("{}: The run stopped on an error \u2014 {}. This destination is not a trusted copy; "
                                 "the other destinations go on.",
                                 SyncDestination::tag(job.slot, job.index), text),
                     Severity::error);
            sink.ended(stopped);
        });
        return stopped;
    };
    if (!setup.settings.simultaneousSyncEnabled) {
        for (const auto& job : jobs) {
            if (setup.cancelFlag->flagged) {
                outcomes[job.index] = SyncJobState::Cancelled{};
                m_sink.skipped(job.index);
                continue;
            }
            outcomes[job.index] = runOne(job);
            ended[job.index] = true;
        }
    } else {
        std::vector<std::jthread> children;
        for (const auto& job : jobs)
            children.emplace_back([&] {
                outcomes[job.index] = runOne(job);
                ended[job.index] = 1;
            });
    }
}

void SyncSlotRunner::concludeRun(const std::vector<SyncJobState>& outcomes) {
    const auto& setup = m_setup;
    const int slot = setup.slot;

    // The end, decided from the run's own outcomes: the closing of its log,
    // the eject, the conclusion, in that order.
    // A run of thousands of files leaves their records freed across the
    // allocator's per-thread pools: handed back now, so that the program
    // does not keep its largest run's memory for the rest of its life.
    ::malloc_trim(0);
    const bool cancelled = setup.cancelFlag->flagged;
    m_sink.destinationsEnded(cancelled);
    if (SyncSlotRun::shouldAutoEject(slot, setup.settings.autoEjectSourceSync1, cancelled, outcomes)) eject();
    m_sink.finished(outcomes);
}

SyncJobState SyncSlotRunner::runDestination(const SyncDestinationJob& job) {
    SyncRunControls controls;
    controls.shutdown = m_setup.shutdown;
    controls.now = m_setup.now;
    if (m_setup.moment)
        controls.moment = [hook = m_setup.moment, index = job.index](SyncRunMoment moment, std::int64_t bytes) {
            hook(index, moment, bytes);
        };
    return SyncDestinationRun(job, m_sink.destination(job.index), std::move(controls)).run();
}

void SyncSlotRunner::eject() {
    m_sink.log("", Severity::info);
    m_sink.log("Auto Eject: Sync 1 completed successfully. Attempting to eject source\u2026", Severity::info);
    const std::filesystem::path source = m_setup.accepted.sourcePath;
    std::optional<SyncSlotRun::EjectLine> line;
    if (m_setup.ejector) {
        line = m_setup.ejector(source);
    } else if (const auto mount = SyncEngine::findMountPoint(source)) {
        line = SyncSlotRun::ejectLine(SyncEngine::ejectVolume(*mount), *mount);
    }
    if (!line) {
        m_sink.log(fmt::format("Auto Eject: source is not on a removable mount under {}.", m_setup.mountRoots),
                   Severity::warning);
        return;
    }
    m_sink.log(line->text, severityNamed(line->severity));
}

} // namespace reelkit
