#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/LogBuffer.h"
#include "disk_speed/engine/DiskSpeedReportFormatter.h"
#include "disk_speed/page/DiskSpeedViewModel.h"
#include "disk_speed/page/DiskSpeedViewModelDetail.h"

namespace reelkit {

struct DiskSpeedViewModel::RunPlan {
    std::vector<DiskSpeedTargetSnapshot> snapshots;
    DiskSpeedSettings settings;
    RunTargetFn runTarget;
    DiskSpeedRunner::UpdateFn update;
    DiskSpeedRunner::LogFn log;
};

void DiskSpeedViewModel::startTesting() {
    if (m_isRunning) return;
    if (m_targetStates.empty()) {
        presentAlert("No Target Directories",
                     "Add at least one target directory before starting DiskSpeed.");
        return;
    }
    RunPlan plan;
    plan.settings = m_settings;
    const std::int64_t required = plan.settings.requiredBytesPerDirectory();
    for (std::size_t i = 0; i < m_targetStates.size(); ++i) {
        resetTargetForRun(i, required);
        auto& target = m_targetStates[i];
        try {
            if (auto warning = DiskSpeedEngine::preflight(target.directoryURL, plan.settings,
                                                          m_options.volumeProbe)) {
                target.rawIOWarning = warning;
                logLine(LogSeverity::warning, target.displayName + ": " + *warning);
            }
        } catch (const std::exception& e) {
            target.status = DiskSpeedStatus::failed;
            target.lastError = e.what();
            logLine(LogSeverity::error, target.displayName + ": " + e.what());
            continue;
        }
        plan.snapshots.push_back(
            {target.id, target.directoryURL, target.displayName, target.volumeWarning});
    }
    Q_EMIT targetStatesChanged();
    if (plan.snapshots.empty()) return;

    m_runWasStopped = false;
    m_csvSamples.clear();
    m_csvSessionDate = plan.settings.enableCSVSpeedLog ? std::optional(now()) : std::nullopt;
    setRunning(true);
    logLine(LogSeverity::info, "");
    logLine(LogSeverity::info, "===== DiskSpeed Run Started =====");
    logLine(LogSeverity::info, "Mode: " + testModeText(plan.settings.testMode));
    logLine(LogSeverity::info,
            "Required space per directory: " + DiskSpeedFormat::decimalBytes(required));
    logLine(LogSeverity::info, plan.settings.runSimultaneously
                                   ? "Running all directories simultaneously."
                                   : "Running directories sequentially.");

    const QPointer<DiskSpeedViewModel> self(this);
    plan.runTarget = m_options.runTarget;
    plan.update = [self](const Uuid& id, const DiskSpeedTargetUpdate& update) {
        detail::postToModel(
            self, [id, update](DiskSpeedViewModel& model) { model.applyUpdate(update, id); });
    };
    plan.log = [self](const std::string& message, LogSeverity severity) {
        detail::postToModel(self, [message, severity](DiskSpeedViewModel& model) {
            model.logLine(severity, message);
        });
    };
    m_coordinator = std::jthread([self, plan = std::move(plan)](std::stop_token stop) {
        coordinate(plan, stop);
        // Posted after every runner has returned, so after all of their updates.
        detail::postToModel(self, [](DiskSpeedViewModel& model) { model.finishRun(); });
    });
}

void DiskSpeedViewModel::coordinate(const RunPlan& plan, std::stop_token stop) {
    if (plan.settings.runSimultaneously) {
        std::vector<std::jthread> workers;
        workers.reserve(plan.snapshots.size());
        for (const auto& snapshot : plan.snapshots)
            workers.emplace_back([&plan, &snapshot, stop] {
                plan.runTarget(snapshot, plan.settings, plan.update, plan.log, stop,
                               DiskSpeedRunner::Turn{});
            });
        return; // the workers join here
    }
    // Targets take turns, one cycle each in list order, round and round, so
    // every drive gets measured before Stop; a target that fails leaves the
    // rotation, and the last one left runs on until Stop.
    struct Seat {
        const DiskSpeedTargetSnapshot* snapshot;
        DiskSpeedRunner::Turn turn;
    };
    std::vector<Seat> rotation;
    for (const auto& snapshot : plan.snapshots)
        rotation.push_back({&snapshot, {}});
    while (!rotation.empty()) {
        for (auto seat = rotation.begin(); seat != rotation.end();) {
            if (stop.stop_requested()) return;
            auto turn = seat->turn;
            turn.cycleLimit = rotation.size() > 1 ? std::optional<std::int64_t>(1) : std::nullopt;
            const auto outcome =
                plan.runTarget(*seat->snapshot, plan.settings, plan.update, plan.log, stop, turn);
            if (outcome.end == DiskSpeedRunner::TurnEnd::stopped) return;
            if (outcome.end == DiskSpeedRunner::TurnEnd::failed) {
                seat = rotation.erase(seat);
                continue;
            }
            seat->turn = {.cycleLimit = std::nullopt,
                          .cyclesBefore = outcome.cycles,
                          .elapsedBefore = outcome.elapsed,
                          .firstTurn = false};
            ++seat;
        }
    }
}

void DiskSpeedViewModel::stopTesting() {
    if (!m_isRunning) return;
    m_runWasStopped = true;
    logLine(LogSeverity::warning,
            "Stop requested. Waiting for the current low-level I/O block to finish.");
    for (auto& target : m_targetStates) {
        if (!isActive(target.status)) continue;
        // A second press finds the target already cleaning up.
        if (!target.interruptedOperation) target.interruptedOperation = target.currentOperation;
        target.status = DiskSpeedStatus::stopping;
        target.currentOperation = DiskSpeedOperation::cleaningUp;
        target.currentWriteMBs = 0;
        target.currentReadMBs = 0;
    }
    Q_EMIT targetStatesChanged();
    m_coordinator.request_stop();
}

void DiskSpeedViewModel::finishRun() {
    setRunning(false);
    if (m_autoAddPendingAfterRun) {
        // The rescan brings back the auto-add that waited for the run.
        m_autoAddPendingAfterRun = false;
        refreshMountedVolumes(false);
    }
    finishAnyActiveTargetsAfterCoordinatorExit();
    logRunSummaries();
    writeRunLogsIfEnabled();
    writeCSVSpeedLogIfEnabled();
    logLine(LogSeverity::info, "===== DiskSpeed Run Ended =====");
    Q_EMIT runEnded();
}

void DiskSpeedViewModel::logRunSummaries() {
    for (const auto& t : m_targetStates) {
        std::vector<std::string> parts;
        for (const auto& [direction, stats] : {std::pair{"write", &t.writeStats}, std::pair{"read", &t.readStats}})
            if (const auto text = DiskSpeedReportFormatter::passStatsText(*stats))
                parts.push_back(fmt::format("{} {}", direction, *text));
        if (parts.empty()) continue;
        logLine(LogSeverity::info, fmt::format("{} run result: {}", t.displayName, fmt::join(parts, "; ")));
    }
}

void DiskSpeedViewModel::finishAnyActiveTargetsAfterCoordinatorExit() {
    bool changed = false;
    for (auto& target : m_targetStates) {
        if (!isActive(target.status)) continue;
        target.status = DiskSpeedStatus::stopped;
        target.currentOperation = DiskSpeedOperation::none;
        target.currentWriteMBs = 0;
        target.currentReadMBs = 0;
        changed = true;
    }
    if (changed) Q_EMIT targetStatesChanged();
}

void DiskSpeedViewModel::cleanupOldTestFiles() {
    if (m_isRunning) return;
    if (m_targetStates.empty()) {
        presentAlert("No Target Directories",
                     "Add the directories you want to clean, then run cleanup.");
        return;
    }
    for (const auto& target : m_targetStates) {
        const std::string path = target.directoryURL.string();
        try {
            DiskSpeedEngine::cleanupTestFolder(target.directoryURL);
            logLine(LogSeverity::success, "Removed old DiskSpeed test files from " + path);
        } catch (const std::exception& e) {
            logLine(LogSeverity::warning, "Cleanup warning for " + path + ": " + e.what());
        }
    }
}

void DiskSpeedViewModel::resetTargetForRun(std::size_t index, std::int64_t totalBytes) {
    auto& t = m_targetStates[index];
    t.status = DiskSpeedStatus::preparing;
    t.currentOperation = DiskSpeedOperation::preparing;
    t.interruptedOperation.reset();
    t.currentWriteMBs = t.currentReadMBs = t.lastWriteMBs = t.lastReadMBs = 0;
    t.peakWriteMBs = t.peakReadMBs = t.elapsedTime = 0;
    t.cycleCount = 0;
    t.writeStats = t.readStats = {};
    t.progressFraction = 0;
    t.bytesWrittenThisPass = t.bytesReadThisPass = 0;
    t.totalBytesThisPass = totalBytes;
    t.noCacheAttempted = t.noCacheApplied = t.fullFSyncAttempted = t.fullFSyncSucceeded = false;
    t.rawIOWarning.reset();
    t.lastError.reset();
}

void DiskSpeedViewModel::applyUpdate(const DiskSpeedTargetUpdate& u, const Uuid& id) {
    const auto found = std::find_if(m_targetStates.begin(), m_targetStates.end(),
                                    [&](const DiskSpeedTargetState& s) { return s.id == id; });
    if (found == m_targetStates.end()) return;
    const auto index = std::size_t(found - m_targetStates.begin());
    auto& t = *found;
    if (u.clearError) {
        t.lastError.reset();
        t.rawIOWarning.reset();
    }
    if (u.status && *u.status == DiskSpeedStatus::failed && !t.interruptedOperation)
        t.interruptedOperation = t.currentOperation;
    if (u.status) t.status = *u.status;
    if (u.operation) {
        t.currentOperation = *u.operation;
        if (isWrite(*u.operation)) t.currentReadMBs = 0;
        if (isRead(*u.operation)) t.currentWriteMBs = 0;
    }
    if (u.currentWriteMBs) {
        t.currentWriteMBs = *u.currentWriteMBs;
        if (*u.currentWriteMBs > 0) t.lastWriteMBs = *u.currentWriteMBs;
    }
    if (u.currentReadMBs) {
        t.currentReadMBs = *u.currentReadMBs;
        if (*u.currentReadMBs > 0) t.lastReadMBs = *u.currentReadMBs;
    }
    if (u.peakWriteMBs && t.peakWriteMBs <= *u.peakWriteMBs) t.peakWriteMBs = *u.peakWriteMBs;
    if (u.peakReadMBs && t.peakReadMBs <= *u.peakReadMBs) t.peakReadMBs = *u.peakReadMBs;
    if (u.elapsedTime) t.elapsedTime = *u.elapsedTime;
    if (u.cycleCount) t.cycleCount = *u.cycleCount;
    if (u.finishedWritePassMBs) t.writeStats.add(*u.finishedWritePassMBs);
    if (u.finishedReadPassMBs) t.readStats.add(*u.finishedReadPassMBs);
    if (u.progressFraction) t.progressFraction = std::clamp(*u.progressFraction, 0.0, 1.0);
    if (u.bytesWrittenThisPass) t.bytesWrittenThisPass = *u.bytesWrittenThisPass;
    if (u.bytesReadThisPass) t.bytesReadThisPass = *u.bytesReadThisPass;
    if (u.totalBytesThisPass) t.totalBytesThisPass = *u.totalBytesThisPass;
    if (u.rawResult) applyRawResult(*u.rawResult, index);
    if (u.rawIOWarning && !u.rawIOWarning->empty()) t.rawIOWarning = u.rawIOWarning;
    if (u.lastError) t.lastError = u.lastError;
    recordCSVSample(u, index);
    Q_EMIT targetStatesChanged();
}

void DiskSpeedViewModel::applyRawResult(const RawDiskIO::Result& r, std::size_t index) {
    auto& t = m_targetStates[index];
    if (r.noCacheAttempted) {
        t.noCacheAttempted = true;
        t.noCacheApplied = r.noCacheApplied;
    }
    if (r.fullFSyncAttempted) {
        t.fullFSyncAttempted = true;
        t.fullFSyncSucceeded = r.fullFSyncSucceeded;
    }
    if (r.warning) t.rawIOWarning = r.warning;
}

void DiskSpeedViewModel::recordCSVSample(const DiskSpeedTargetUpdate& u, std::size_t index) {
    if (!m_csvSessionDate) return;
    const bool write = u.currentWriteMBs && *u.currentWriteMBs > 0;
    const bool read = u.currentReadMBs && *u.currentReadMBs > 0;
    if (!write && !read) return;
    const auto& t = m_targetStates[index];
    DiskSpeedCSVSample s;
    s.targetID = t.id;
    s.sampleDate = now();
    s.elapsedSeconds = static_cast<std::int64_t>(std::round(t.elapsedTime));
    s.cycles = t.cycleCount;
    s.sampleType = write ? "write" : "read";
    if (write) s.writeMBps = t.currentWriteMBs;
    if (read) s.readMBps = t.currentReadMBs;
    s.peakWriteMBps = t.peakWriteMBs;
    s.peakReadMBps = t.peakReadMBs;
    s.lastWriteMBps = t.lastWriteMBs;
    s.lastReadMBps = t.lastReadMBs;
    m_csvSamples.push_back(std::move(s));
}

} // namespace reelkit
