/*
 * Measures one target folder for one turn by writing and reading test data in cycles, and reports
 * as it goes through an update callback and a log callback. run() checks the target, prepares the
 * test folder, repeats cycles of one large file or of many frame files, and then cleans up. The
 * way the turn ends is decided by how control leaves the cycle loop: normally, by
 * DiskSpeedCancelled or by another exception. A ticker thread shares the update callback with the
 * working thread, so that callback must cope with calls from both. An update carries just the
 * fields its sender sets, which lets the two threads report different things.
 */
#include "disk_speed/engine/DiskSpeedRunner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

namespace reelkit {

namespace fs = std::filesystem;

const DiskSpeedPasses& DiskSpeedPasses::real() {
    // A function-local static is built once, even with several threads calling, and lives until
    // the program ends. That makes the reference fit to serve as run()'s default argument.
    static const DiskSpeedPasses passes{
        [](const std::string& path, std::int64_t size, const RawDiskIO::Options& options,
           const RawDiskIO::ProgressFn& progress, std::stop_token stop) {
            return RawDiskIO::writeTestFile(path, size, options, progress, stop);
        },
        [](const std::string& path, std::int64_t size, const RawDiskIO::Options& options,
           const RawDiskIO::ProgressFn& progress, std::stop_token stop) {
            return RawDiskIO::readTestFile(path, size, options, progress, stop);
        },
        [](std::int64_t chunkSizeBytes) { return std::make_unique<RawDiskIO::Buffer>(chunkSizeBytes); },
    };
    return passes;
}

// The applied and succeeded flags start true and are ANDed, so one bad frame settles the result
// for the whole sequence: yes, no, yes ends as no. Passes that did not attempt the step leave its
// flags alone, so they are to be read together with the matching attempted flag.
void DiskSpeedIOSummary::merge(const RawDiskIO::Result& r) {
    peakMBs = std::max(peakMBs, r.peakMBs);
    if (r.noCacheAttempted) {
        noCacheAttempted = true;
        noCacheApplied = noCacheApplied && r.noCacheApplied;
    }
    if (r.fullFSyncAttempted) {
        fullFSyncAttempted = true;
        fullFSyncSucceeded = fullFSyncSucceeded && r.fullFSyncSucceeded;
    }
    if (r.warning) warnings.push_back(*r.warning);
}

namespace DiskSpeedRunner {

namespace {

const char* yesNo(bool b) { return b ? "yes" : "no"; }

std::string flagsText(bool noCacheAttempted, bool noCacheApplied, bool syncAttempted, bool syncSucceeded) {
    return fmt::format("O_DIRECT attempted {}, applied {}; fsync attempted {}, succeeded {}",
                       yesNo(noCacheAttempted), yesNo(noCacheApplied), yesNo(syncAttempted), yesNo(syncSucceeded));
}

// Gives 0 for an empty total instead of dividing by zero, and stays within 0 to 1 even if more
// bytes are reported than expected.
double fraction(std::int64_t done, std::int64_t total) {
    if (total < 1) return 0;
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

// Chunk size follows the file or frame; the other options are the same for writes and reads, so
// both halves of a cycle run under equal conditions.
RawDiskIO::Options passOptions(std::int64_t bytes) {
    RawDiskIO::Options options;
    options.chunkSizeBytes = chunkSizeFor(bytes);
    options.noCache = true;
    options.fullFSync = true;
    options.progressInterval = 0.25;
    return options;
}

// Turns a stop request into an exception, so that it unwinds from any depth to the handler in
// run() that treats a stop differently from a failure.
void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw DiskSpeedCancelled();
}

// Bundles what the steps of a turn share. Nearly everything is a reference to run()'s arguments
// and locals, so an instance must not outlive that call.
struct Run {
    const DiskSpeedTargetSnapshot& target;
    const DiskSpeedSettings& settings;
    const UpdateFn& sendUpdate;
    const LogFn& sendLog;
    const std::stop_token& stop;
    const DiskSpeedPasses& passes;
    std::int64_t start;
    double elapsedBefore = 0;
    /// One transfer buffer for every pass of the turn, made at the first:
    /// the frames of a sequence then read into warm memory, as fio's do.
    std::unique_ptr<RawDiskIO::Buffer>& buffer;

    // The returned options hold a raw pointer to the shared buffer, which run() owns. A buffer
    // that fits is reused; one that does not is replaced, and options handed out earlier then
    // point at freed memory, so fetch them anew for each cycle. The method can be const because
    // the buffer member is a reference. Without makeBuffer no shared buffer is set.
    RawDiskIO::Options optionsFor(std::int64_t bytes) const {
        auto options = passOptions(bytes);
        if (!passes.makeBuffer) return options;
        if (!buffer || !buffer->fits(options.chunkSizeBytes)) buffer = passes.makeBuffer(options.chunkSizeBytes);
        options.buffer = buffer.get();
        return options;
    }

    // Adds the time since this turn began to that of earlier turns. It reads only values that stay
    // fixed during the turn, which is why the ticker thread can call it without a lock.
    double elapsed() const {
        return elapsedBefore + RawDiskIO::elapsed(start, RawIOSystem::real().nowNanos());
    }
    void update(const DiskSpeedTargetUpdate& u) const {
        // Calling an empty std::function throws, so a caller who passes no callback is simply
        // skipped.
        if (sendUpdate) sendUpdate(target.id, u);
    }
    void log(const std::string& message, LogSeverity severity) const {
        if (sendLog) sendLog(message, severity);
    }

    /// A whole image-sequence pass: its bytes over the time spent in its
    /// frames; nothing for a pass cut short.
    static std::optional<double> passMBs(std::int64_t done, std::int64_t passSize, double seconds) {
        // 100 frames of 24 MB that took 2 seconds in total give 2,400,000,000 / 1,000,000 / 2 =
        // 1200 MB/s. The time check also prevents a division by zero.
        if (done < passSize || seconds <= 0) return std::nullopt;
        return static_cast<double>(done) / 1'000'000.0 / seconds;
    }

    void logRawResult(const RawDiskIO::Result& r, const std::string& label) const {
        // The result line takes the warning level when the pass carries a warning, and the warning
        // text then follows on a line of its own.
        log(resultLine(r, label), r.warning ? LogSeverity::warning : LogSeverity::success);
        if (r.warning) log(label + ": " + *r.warning, LogSeverity::warning);
    }

    void logSummary(const DiskSpeedIOSummary& s, const std::string& label) const {
        log(fmt::format("{}: peak {}; {}", label, DiskSpeedFormat::speed(s.peakMBs),
                        flagsText(s.noCacheAttempted, s.noCacheApplied, s.fullFSyncAttempted,
                                  s.fullFSyncSucceeded)),
            s.warnings.empty() ? LogSeverity::success : LogSeverity::warning);
        // The same warning tends to come back with every frame; the set logs each distinct text
        // once, in sorted order.
        const std::set<std::string> distinct(s.warnings.begin(), s.warnings.end());
        for (const auto& caution : distinct) log(label + ": " + caution, LogSeverity::warning);
    }

    // Writes the whole large file and then reads the same file back. An exception from either pass
    // leaves the method at once, without the closing update and log line of that half, and is
    // sorted out in run().
    void singleFileCycle(const fs::path& testFolder, std::int64_t n) const {
        const std::string file = (testFolder / largeFileName).string();
        const std::int64_t size = settings.largeFileBytes();
        const auto options = optionsFor(size);
        const std::string label = fmt::format("{} cycle {}", target.displayName, n);

        // Sets speeds and counters to zero and clears the last error before the first byte is
        // written, so nothing from the previous cycle is shown as part of this one.
        DiskSpeedTargetUpdate u2;
        u2.status = DiskSpeedStatus::writing;
        u2.operation = DiskSpeedOperation::writingSingleFile;
        u2.currentWriteMBs = 0;
        u2.currentReadMBs = 0;
        u2.elapsedTime = elapsed();
        u2.progressFraction = 0;
        u2.bytesWrittenThisPass = 0;
        u2.bytesReadThisPass = 0;
        u2.totalBytesThisPass = size;
        u2.clearError = true;
        update(u2);
        const auto written = passes.write(file, size, options, [&](const RawDiskIO::Progress& p) {
            DiskSpeedTargetUpdate u3;
            // Without a measured speed the fields stay unset, so no false figure goes out. The
            // peak sent here is just the momentary speed; the pass's own peak follows once it
            // returns.
            if (p.speedMeasured) {
                u3.currentWriteMBs = p.currentMBs;
                u3.peakWriteMBs = p.currentMBs;
            }
            u3.elapsedTime = elapsed();
            u3.progressFraction = fraction(p.bytesProcessed, p.totalBytes);
            u3.bytesWrittenThisPass = p.bytesProcessed;
            u3.totalBytesThisPass = p.totalBytes;
            update(u3);
        }, stop);
        DiskSpeedTargetUpdate u4;
        u4.peakWriteMBs = written.peakMBs;
        // A pass that stopped short may still return a result, but its average does not count as a
        // finished pass.
        if (written.bytesProcessed >= size) u4.finishedWritePassMBs = written.averageMBs;
        u4.rawResult = written;
        u4.rawIOWarning = written.warning;
        update(u4);
        logRawResult(written, label + " write");

        DiskSpeedTargetUpdate u5;
        u5.status = DiskSpeedStatus::reading;
        u5.operation = DiskSpeedOperation::readingSingleFile;
        u5.currentWriteMBs = 0;
        u5.currentReadMBs = 0;
        u5.elapsedTime = elapsed();
        u5.progressFraction = 0;
        // The write counter is set to the full size while the read counter starts again at zero,
        // so the finished half still shows as complete.
        u5.bytesWrittenThisPass = size;
        u5.bytesReadThisPass = 0;
        u5.totalBytesThisPass = size;
        update(u5);
        const auto read = passes.read(file, size, options, [&](const RawDiskIO::Progress& p) {
            DiskSpeedTargetUpdate u6;
            if (p.speedMeasured) {
                u6.currentReadMBs = p.currentMBs;
                u6.peakReadMBs = p.currentMBs;
            }
            u6.elapsedTime = elapsed();
            u6.progressFraction = fraction(p.bytesProcessed, p.totalBytes);
            u6.bytesReadThisPass = p.bytesProcessed;
            u6.totalBytesThisPass = p.totalBytes;
            update(u6);
        }, stop);
        DiskSpeedTargetUpdate u7;
        u7.peakReadMBs = read.peakMBs;
        // As with the write, only a read of the full size yields a finished-pass figure.
        if (read.bytesProcessed >= size) u7.finishedReadPassMBs = read.averageMBs;
        u7.rawResult = read;
        u7.rawIOWarning = read.warning;
        update(u7);
        logRawResult(read, label + " read");
    }

    // Writes all frames of a sequence and then reads them all back in the same order. Each frame
    // is a pass of its own, so byte counts, time, warnings and the best speed are gathered here
    // across the frames. With 100 frames of 24 MB, passSize is 2,400,000,000 bytes, and progress
    // is measured against that and not against the single frame.
    void imageSequenceCycle(const fs::path& testFolder, std::int64_t n) const {
        const fs::path folder = DiskSpeedEngine::prepareImageSequenceFolder(testFolder);
        const std::int64_t frames = settings.frameCount();
        const std::int64_t frameBytes = settings.frameBytes();
        const std::int64_t passSize = frames * frameBytes;
        // The chunk size follows one frame, not the sequence: a 24 MB frame moves in chunks of 24
        // MB, a 96 MB frame in chunks of at most 64 MB.
        const auto options = optionsFor(frameBytes);
        const std::string label = fmt::format("{} cycle {} image-sequence", target.displayName, n);

        DiskSpeedTargetUpdate w1;
        w1.status = DiskSpeedStatus::writing;
        w1.operation = DiskSpeedOperation::writingImageSequence;
        w1.currentWriteMBs = 0;
        w1.currentReadMBs = 0;
        w1.elapsedTime = elapsed();
        w1.progressFraction = 0;
        w1.bytesWrittenThisPass = 0;
        w1.bytesReadThisPass = 0;
        w1.totalBytesThisPass = passSize;
        w1.clearError = true;
        update(w1);
        {
            DiskSpeedIOSummary summary;
            std::int64_t done = 0;
            double highest = 0;
            double seconds = 0;
            for (std::int64_t k = 1; k <= frames; ++k) {
                // Looks for a stop between frames, so that no further file is started after a
                // request. The pass gets the token too, for a stop in the middle of a frame.
                checkStop(stop);
                const auto r = passes.write((folder / frameFileName(k)).string(), frameBytes, options,
                                            [&](const RawDiskIO::Progress& p) {
                                                DiskSpeedTargetUpdate w2;
                                                w2.elapsedTime = elapsed();
                                                // `done` holds the bytes of the frames before this
                                                // one. Halfway through the third of 100 frames of 24
                                                // MB, that is (48 + 12) / 2400 = 0.025. No speed is
                                                // sent from here; it comes from the frame's average
                                                // below.
                                                w2.progressFraction = fraction(done + p.bytesProcessed, passSize);
                                                w2.bytesWrittenThisPass = done + p.bytesProcessed;
                                                w2.totalBytesThisPass = passSize;
                                                update(w2);
                                            }, stop);
                done += r.bytesProcessed;
                seconds += r.elapsedSeconds;
                summary.merge(r);
                // The best average of a whole frame so far, not the highest momentary speed within
                // a frame.
                highest = std::max(highest, r.averageMBs);
                DiskSpeedTargetUpdate w3;
                w3.currentWriteMBs = r.averageMBs;
                w3.peakWriteMBs = highest;
                w3.elapsedTime = elapsed();
                w3.progressFraction = fraction(done, passSize);
                w3.bytesWrittenThisPass = done;
                w3.totalBytesThisPass = passSize;
                w3.rawResult = r;
                w3.rawIOWarning = r.warning;
                update(w3);
            }
            // Replaces the peak that merge() collected from the frames, so the logged peak is the
            // fastest whole frame.
            summary.peakMBs = highest;
            logSummary(summary, fmt::format("{} write ({} frames)", label, frames));
            // Sent only when every byte was written, and based on the summed frame times, so the
            // work between frames does not lower the figure.
            if (const auto mbs = passMBs(done, passSize, seconds)) {
                DiskSpeedTargetUpdate w4;
                w4.finishedWritePassMBs = *mbs;
                update(w4);
            }
        }

        // Reading begins only after the last frame is written. The totals below start afresh, as
        // the two halves are summed up separately.
        DiskSpeedTargetUpdate r1;
        r1.status = DiskSpeedStatus::reading;
        r1.operation = DiskSpeedOperation::readingImageSequence;
        r1.currentWriteMBs = 0;
        r1.currentReadMBs = 0;
        r1.elapsedTime = elapsed();
        r1.progressFraction = 0;
        r1.bytesWrittenThisPass = passSize;
        r1.bytesReadThisPass = 0;
        r1.totalBytesThisPass = passSize;
        update(r1);
        DiskSpeedIOSummary summary;
        std::int64_t done = 0;
        double highest = 0;
        double seconds = 0;
        for (std::int64_t k = 1; k <= frames; ++k) {
            checkStop(stop);
            const auto r = passes.read((folder / frameFileName(k)).string(), frameBytes, options,
                                       [&](const RawDiskIO::Progress& p) {
                                           DiskSpeedTargetUpdate r2;
                                           // Unlike the write half, reading reports momentary
                                           // speeds from within a frame whenever one has been
                                           // measured.
                                           if (p.speedMeasured) {
                                               r2.currentReadMBs = p.currentMBs;
                                               r2.peakReadMBs = p.currentMBs;
                                           }
                                           r2.elapsedTime = elapsed();
                                           r2.progressFraction = fraction(done + p.bytesProcessed, passSize);
                                           r2.bytesReadThisPass = done + p.bytesProcessed;
                                           r2.totalBytesThisPass = passSize;
                                           update(r2);
                                       }, stop);
            done += r.bytesProcessed;
            seconds += r.elapsedSeconds;
            summary.merge(r);
            highest = std::max(highest, r.averageMBs);
            // Progress, time and current speed have already gone out through the callback above,
            // so this adds only the best frame average and the raw result.
            DiskSpeedTargetUpdate r3;
            r3.peakReadMBs = highest;
            r3.rawResult = r;
            r3.rawIOWarning = r.warning;
            update(r3);
        }
        summary.peakMBs = highest;
        logSummary(summary, fmt::format("{} read ({} frames)", label, frames));
        if (const auto mbs = passMBs(done, passSize, seconds)) {
            DiskSpeedTargetUpdate r4;
            r4.finishedReadPassMBs = *mbs;
            update(r4);
        }
    }

    // Runs from within run()'s exception handlers, where another exception would escape to the
    // caller. A failed removal therefore becomes a warning in the log and does not change how the
    // turn ended.
    void cleanup(const char* success) const {
        try {
            DiskSpeedEngine::cleanupTestFolder(target.directoryURL);
            log(target.displayName + success, LogSeverity::info);
        } catch (const std::exception& e) {
            log(target.displayName + ": cleanup warning - " + e.what(), LogSeverity::warning);
        }
    }

    // Reports `stopping` before the files are removed and `stopped` after it, so a slow removal is
    // visible as such. If the user keeps test files, nothing is deleted and the log says so.
    void stopAndCleanup() const {
        DiskSpeedTargetUpdate u10;
        u10.status = DiskSpeedStatus::stopping;
        u10.operation = DiskSpeedOperation::cleaningUp;
        u10.currentWriteMBs = 0;
        u10.currentReadMBs = 0;
        update(u10);
        if (settings.keepTestFilesAfterStop)
            log(target.displayName + ": stopped; keeping DiskSpeed test files by request.", LogSeverity::warning);
        else
            cleanup(": removed DiskSpeed test files.");
        DiskSpeedTargetUpdate u11;
        u11.status = DiskSpeedStatus::stopped;
        u11.operation = DiskSpeedOperation::none;
        u11.currentWriteMBs = 0;
        u11.currentReadMBs = 0;
        update(u11);
    }

    // The error goes out before the clean-up starts, so it does not wait for the deletion, and
    // trouble while deleting adds a warning without replacing lastError.
    void fail(const std::string& description) const {
        DiskSpeedTargetUpdate u9;
        u9.status = DiskSpeedStatus::failed;
        u9.operation = DiskSpeedOperation::none;
        u9.currentWriteMBs = 0;
        u9.currentReadMBs = 0;
        u9.lastError = description;
        update(u9);
        log(target.displayName + ": failed - " + description, LogSeverity::error);
        if (!settings.keepTestFilesAfterStop) cleanup(": removed partial DiskSpeed test files after failure.");
    }
};

} // namespace

std::int64_t chunkSizeFor(std::int64_t bytes) {
    // Half a megabyte is raised to 1,000,000, 24,000,000 stays as it is, and 1,000,000,000 is cut
    // to 64,000,000. The upper limit also bounds the memory a transfer buffer takes.
    return std::clamp<std::int64_t>(bytes, 1'000'000, 64'000'000);
}

std::string frameFileName(std::int64_t frame) {
    // Padding to six digits makes the names sort in frame order up to 999,999; larger numbers
    // simply grow longer. Writing and reading both build their paths here, so they meet the same
    // files.
    return fmt::format("DiskSpeed_Test_{:06d}.{}", frame, "rkframe");
}

std::string resultLine(const RawDiskIO::Result& r, const std::string& label) {
    return fmt::format("{}: avg {}, peak {}; {}", label, DiskSpeedFormat::speed(r.averageMBs),
                       DiskSpeedFormat::speed(r.peakMBs),
                       flagsText(r.noCacheAttempted, r.noCacheApplied, r.fullFSyncAttempted, r.fullFSyncSucceeded));
}

TurnOutcome run(const DiskSpeedTargetSnapshot& target, const DiskSpeedSettings& settings, const UpdateFn& update,
                const LogFn& log, std::stop_token stop, const DiskSpeedPasses& passes,
                const DiskSpeedVolumeProbe& probe, const Turn& turn) {
    // Declared before the objects that refer to it, so it is destroyed after them.
    std::unique_ptr<RawDiskIO::Buffer> buffer;
    // The clock starts here, so the checks and the preparation of the folder count towards the
    // elapsed time.
    const Run r{target,  settings, update, log, stop, passes, RawIOSystem::real().nowNanos(), turn.elapsedBefore,
                buffer};
    TurnOutcome outcome;
    // A turn that fails before its first cycle still returns the earlier count: with 4 cycles
    // before it, the outcome says 4 and not 0.
    outcome.cycles = turn.cyclesBefore;

    // Sends the elapsed time about four times a second, so the clock keeps moving while a pass
    // reports nothing. The thread has a stop token of its own, separate from the user's, and so
    // goes on ticking while a stopped turn cleans up.
    std::jthread ticker([&r](std::stop_token tickerStop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!tickerStop.stop_requested()) {
            // The predicate is always false, so the wait ends only by timeout or by a stop request
            // and returns false both times; the check below tells them apart. Waiting on the token
            // wakes the thread at once, where a plain sleep would hold up the join for as long as
            // 250 ms.
            if (wake.wait_for(lock, tickerStop, std::chrono::milliseconds(250), [] { return false; })) break;
            if (tickerStop.stop_requested()) break;
            DiskSpeedTargetUpdate u0;
            u0.elapsedTime = r.elapsed();
            r.update(u0);
        }
    });

    DiskSpeedTargetUpdate u1;
    u1.status = DiskSpeedStatus::preparing;
    u1.operation = DiskSpeedOperation::preparing;
    u1.currentWriteMBs = 0;
    u1.currentReadMBs = 0;
    u1.progressFraction = 0;
    u1.bytesWrittenThisPass = 0;
    u1.bytesReadThisPass = 0;
    u1.totalBytesThisPass = settings.requiredBytesPerDirectory();
    u1.clearError = true;
    r.update(u1);

    try {
        // Repeated on every turn, since the state of the drive may have changed while other
        // targets ran. Only the logging of the caution is limited to the first turn.
        const auto caution = DiskSpeedEngine::preflight(target.directoryURL, settings, probe);
        if (turn.firstTurn) {
            if (caution) r.log(target.displayName + ": " + *caution, LogSeverity::warning);
            if (target.volumeWarning) r.log(target.displayName + ": " + *target.volumeWarning, LogSeverity::warning);
        }
        const fs::path testFolder = DiskSpeedEngine::prepareTestFolder(target.directoryURL, true);
        if (turn.firstTurn)
            r.log(target.displayName + ": test folder ready at " + testFolder.string(), LogSeverity::info);
        std::int64_t completed = turn.cyclesBefore;
        // Without a limit the loop ends only through an exception, a stop included. A limit of 0
        // runs no cycle and still ends as limitReached.
        for (std::int64_t thisTurn = 0; !turn.cycleLimit || thisTurn < *turn.cycleLimit; ++thisTurn) {
            checkStop(stop);
            // Numbers carry on across turns: with 4 cycles before and a limit of 2, this turn runs
            // cycles 5 and 6.
            const std::int64_t n = completed + 1;
            if (settings.testMode == DiskSpeedTestMode::singleLargeFile)
                r.singleFileCycle(testFolder, n);
            else
                r.imageSequenceCycle(testFolder, n);
            completed = n;
            // Updated only after both halves are through, so a cycle cut short by a stop or an
            // error is not counted.
            outcome.cycles = completed;
            DiskSpeedTargetUpdate u8;
            u8.status = DiskSpeedStatus::cycling;
            u8.operation = DiskSpeedOperation::none;
            u8.currentWriteMBs = 0;
            u8.currentReadMBs = 0;
            u8.elapsedTime = r.elapsed();
            u8.cycleCount = completed;
            u8.progressFraction = 1;
            r.update(u8);
        }
        // The turn is over and the next target takes the bus: nothing of
        // ours stays on the drive meanwhile unless the user keeps test files.
        outcome.end = TurnEnd::limitReached;
        // Has its own handler because an exception here would otherwise reach the outer one and
        // turn a completed turn into a failed one. Success is not logged, unlike in cleanup().
        if (!settings.keepTestFilesAfterStop) {
            try {
                DiskSpeedEngine::cleanupTestFolder(target.directoryURL);
            } catch (const std::exception& e) {
                r.log(target.displayName + ": cleanup warning - " + e.what(), LogSeverity::warning);
            }
        }
    } catch (const DiskSpeedCancelled&) {
        // A stop has its own handler, so it ends with the status `stopped` and sets no error text.
        outcome.end = TurnEnd::stopped;
        r.stopAndCleanup();
    } catch (const std::exception& e) {
        // Covers failures of the checks, of the folder preparation and of the passes alike; the
        // exception's text becomes the target's last error.
        outcome.end = TurnEnd::failed;
        r.fail(e.what());
    }
    // The ticker must have ended before run() returns, as it uses `r` and the caller's callback.
    // Once joined, no further update can arrive, and the elapsed time is read after the last tick.
    ticker.request_stop();
    ticker.join();
    outcome.elapsed = r.elapsed();
    return outcome;
}

} // namespace DiskSpeedRunner

} // namespace reelkit
