/*
 * Runs the receiver and Wi-Fi scans of the view model on worker jobs and folds what they bring
 * back into its state. scanNow picks the lens-control scan or the stitched analyzer sweep; both
 * copy their settings, a stop token and the current generation into a job, whose outcome returns
 * through poster() to finishScan. There the scan is logged, stored if its range is still the
 * current one, and followed by a new receiver probe. The probe takes the same way out and back,
 * and may change the receiver limits and with them the grid. The auto-scan loop is a chain of
 * one-shot timers that call scanNow, with m_isScanning keeping scans from overlapping.
 */
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/AfterFirstFrame.h"
#include "core/LogBuffer.h"
#include "rf/FreqCheckViewModel.h"
#include "rf/RFScanAnalyzer.h"
#include "rf/WiFiScanner.h"

namespace reelkit {

namespace detail {

// Log messages are built as UTF-8 std::string, because they hold dashes and ellipses, and turned
// into QString only here.
QString logText(const std::string& text) { return QString::fromStdString(text); }

// Wi-Fi findings folded into a receiver result, as the lens-control scan
// and the 5 GHz sweep both do.
void addWiFi(RFScanResult& result, const WiFiScanOutcome& wifi) {
    result.wifiNetworks = wifi.networks;
    result.wifiStatus = wifi.status;
    // The shapes depend on the samples and the noise floor as well as on the networks, so the
    // receiver's part of the result must be filled in before this call.
    result.signalShapes = RFScanAnalyzer::analyzeSpectrumShapes(result.samples, result.noiseFloorDBm, wifi.networks);
}

// Bounds of a receiver as the log shows them: one decimal below 1000 MHz.
std::string receiverMHz(double value) {
    // For example 0.1 gives "0.1" and 1 gives "1.0", while 6000 gives "6000".
    return value < 1000 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
}

// A scenario the user picked wins over the profile. Only the automatic choice is resolved, so
// camera900 with autoScenario gives congested900, but camera900 with partial6 stays partial6.
FreqMockScenario resolvedScenario(FreqMockScenario stored, FreqProfile profile) {
    if (stored != FreqMockScenario::autoScenario) return stored;
    switch (profile) {
    case FreqProfile::camera900: return FreqMockScenario::congested900;
    case FreqProfile::video5: return FreqMockScenario::congested5;
    case FreqProfile::video6: return FreqMockScenario::partial6;
    case FreqProfile::custom: return FreqMockScenario::seamSpanner;
    // Here stored can only be autoScenario, so the lens profile keeps the automatic choice.
    // scanNow sends that profile to scanLensNow, which does not use this function.
    case FreqProfile::lens24: return stored;
    }
    return stored;
}

} // namespace detail

std::string_view FreqCheckViewModel::sourceLabel(RFScanSource source) {
    switch (source) {
    case RFScanSource::liveHackRF: return "LIVE";
    case RFScanSource::wifiOnly: return "WI-FI ONLY";
    case RFScanSource::mock: return "MOCK";
    }
    return "";
}

std::function<void(std::function<void()>)> FreqCheckViewModel::poster() {
    // Made on the main thread, so a worker never touches the view model
    // itself: its jobs are dropped once the view model is gone.
    QPointer<FreqCheckViewModel> self(this);
    // The lambda holds its own copy of the scheduler handle, so calling it from a worker reads no
    // member of the view model.
    return [self, scheduler = m_scheduler](std::function<void()> job) {
        scheduler->post([self, job = std::move(job)] {
            // Tested when the job runs, not when it is posted. The posted jobs capture a plain
            // this, so without the test here they could run on a destroyed view model.
            if (self) job();
        });
    };
}

// When m_startWorker is set it takes the job in place of the pool, and decides on which thread and
// when the job runs.
void FreqCheckViewModel::startWorker(std::function<void()> job) {
    if (m_startWorker) {
        m_startWorker(std::move(job));
        return;
    }
    m_workers.start(std::move(job));
}

// A call during a running scan does nothing and is not queued, so an auto-scan pass that falls
// into a long scan is simply skipped.
void FreqCheckViewModel::scanNow() {
    if (m_isScanning) return;
    if (profile() == FreqProfile::lens24) {
        scanLensNow();
    } else {
        scanAnalyzerNow();
    }
}

// Only asks the worker to stop. m_isScanning stays true until finishScan has run, so no new scan
// can start while the old job is still winding down.
void FreqCheckViewModel::stopScan() {
    if (m_isScanning) m_scanStop.request_stop();
}

// Once the job is started, only finishScan clears m_isScanning, so each branch of the job has to
// end in one call of finish. A new branch without it would block later scans.
void FreqCheckViewModel::scanLensNow() {
    m_isScanning = true;
    // A stop request cannot be taken back, so each scan gets a new source. With the old one, a
    // scan started after a stop would be told to stop at once.
    m_scanStop = std::stop_source();
    // A copy, so changes to the settings during the scan do not reach the worker.
    const auto s = m_settings.scan;
    m_log->append(LogSeverity::info, s.useMock ? QStringLiteral("Mock scan in progress\u2026")
                                               : QStringLiteral("Scan requested \u2014 using HackRF if present, "
                                                                "Wi-Fi-only fallback otherwise\u2026"));
    notify();
    // finishScan compares this number with m_generation to tell whether the result still fits the
    // grid.
    const std::uint64_t generation = m_generation;
    // The job works through plain pointers to the engine and the Wi-Fi runner, so both must
    // outlive it. The check in poster() covers only jobs posted back.
    HackRFEngine* engine = &m_engine;
    WiFiCommandRunner* wifiRunner = &m_wifi;
    const std::stop_token stop = m_scanStop.get_token();
    // finish runs on the worker and only posts; this is used inside the posted job alone. That job
    // is mutable so that the result and the note can be moved on instead of copied.
    auto finish = [this, generation, post = poster()](std::optional<RFScanResult> result, std::string note) {
        post([this, generation, result = std::move(result), note = std::move(note)]() mutable {
            finishScan(generation, false, std::move(result), std::move(note));
        });
    };
    startWorker([engine, detect = m_detect, wifiRunner, s, stop, finish] {
        const HackRFEngine::ScanGains gains{s.lnaGain, s.vgaGain, s.sweepCount};
        if (s.useMock) {
            auto outcome = engine->scan(true, gains, stop);
            finish(std::move(outcome.result), std::move(outcome.note));
            return;
        }
        const auto status = detect();
        using Kind = HackRFEngine::Status::Kind;
        // Without a usable receiver the lens scan still gives a result, built from the Wi-Fi
        // networks alone. The analyzer sweep has no such fallback.
        if (status.kind != Kind::found) {
            const auto wifi = WiFiScanner::scan(WiFiScanner::Band::ghz24, *wifiRunner);
            std::string why;
            // Puts the reason in front of the shared sentence, as in "No HackRF connected; using
            // Wi-Fi-only occupancy from this computer." Since found is excluded above, default
            // stands for notInitialized.
            switch (status.kind) {
            case Kind::noDeviceFound: why = "No HackRF connected; "; break;
            case Kind::error: why = "HackRF unavailable (" + status.errorText + "); "; break;
            default: why = "HackRF is not initialized; "; break;
            }
            finish(RFScanAnalyzer::wifiOnlyResult(wifi),
                   why + "using Wi-Fi-only occupancy from this computer. " + wifi.status.message());
            return;
        }
        // The receiver and the Wi-Fi scan run at the same time.
        WiFiScanOutcome wifi;
        std::thread wifiThread([&wifi, wifiRunner] { wifi = WiFiScanner::scan(WiFiScanner::Band::ghz24, *wifiRunner); });
        auto outcome = engine->scan(false, gains, stop);
        // The thread writes wifi through a reference, so wifi must not be read before this join.
        // The join also has to stay ahead of the returns below, because destroying a std::thread
        // that is still joinable terminates the program.
        wifiThread.join();
        // The receiver was found but its scan gave no result. The Wi-Fi scan that ran beside it is
        // already complete, so it is used and the engine's note goes in front to say why.
        if (!outcome.result) {
            finish(RFScanAnalyzer::wifiOnlyResult(wifi),
                   outcome.note + " Using Wi-Fi-only occupancy from this computer. " + wifi.status.message());
            return;
        }
        detail::addWiFi(*outcome.result, wifi);
        std::string note = outcome.note;
        // The Wi-Fi status is added to the note only when no networks were found; otherwise the
        // networks in the result speak for themselves.
        if (wifi.status.kind != WiFiScanStatus::Kind::networksFound) note += " " + wifi.status.message();
        finish(std::move(outcome.result), std::move(note));
    });
}

// Everything the job needs from the view model is read here, before it starts, and passed by
// value. That includes the plan, so a range changed during the sweep does not alter the segments
// being measured.
void FreqCheckViewModel::scanAnalyzerNow() {
    m_isScanning = true;
    const FreqProfile current = profile();
    const FreqCheckSettings s = m_settings;
    const FreqSweepPlanner::Plan plan = sweepPlan();
    const FreqMockScenario scenario = detail::resolvedScenario(mockScenario(), current);
    // Counts up on each request, even one that ends just below for lack of segments. Only the mock
    // generator uses the number.
    const std::int64_t index = m_sweepIndex++;
    // The range lies wholly outside the receiver. No job is started and finishScan will not run,
    // so this branch must clear m_isScanning itself, or scanNow would refuse every later call. The
    // previous scan result stays in place.
    if (plan.segments.empty()) {
        m_lastScanNote = fmt::format("Requested range is outside the receiver's {}\u2013{} MHz capability.",
                                     static_cast<std::int64_t>(m_capabilities.minFrequencyMHz),
                                     static_cast<std::int64_t>(m_capabilities.maxFrequencyMHz));
        m_log->append(LogSeverity::error, detail::logText(m_lastScanNote));
        m_isScanning = false;
        notify();
        return;
    }
    const std::string titleText(title(current));
    if (s.scan.useMock) {
        m_log->append(LogSeverity::info,
                      detail::logText(fmt::format("Mock {} sweep ({})\u2026", titleText, label(scenario))));
    } else {
        m_log->append(LogSeverity::info,
                      detail::logText(fmt::format("Stitched {} sweep \u2014 {} segment(s), {:.0f}\u2013{:.0f} MHz\u2026",
                                                  titleText, plan.segments.size(), plan.measuredStartMHz,
                                                  plan.measuredStopMHz)));
    }
    m_scanStop = std::stop_source();
    m_scanProgressText.clear();
    notify();

    const std::uint64_t generation = m_generation;
    HackRFEngine* engine = &m_engine;
    WiFiCommandRunner* wifiRunner = &m_wifi;
    const std::stop_token stop = m_scanStop.get_token();
    // The worker gets a copy because m_capabilities can be replaced by a receiver probe while the
    // sweep runs.
    const SDRCapabilities known = m_capabilities;
    auto finish = [this, generation, post = poster()](std::optional<RFScanResult> result, std::string note) {
        post([this, generation, result = std::move(result), note = std::move(note)]() mutable {
            finishScan(generation, true, std::move(result), std::move(note));
        });
    };
    // Called on the worker, so it posts like finish does. The index counts from zero: 0 of 4 is
    // shown as "segment 1 of 4".
    auto progress = [this, generation, post = poster()](std::int64_t i, std::int64_t n) {
        post([this, generation, i, n] {
            // Drops an update that arrives after the scan has ended or its range was left. It
            // would otherwise put back the text finishScan has cleared.
            if (generation != m_generation || !m_isScanning) return;
            m_scanProgressText = fmt::format("segment {} of {}", i + 1, n);
            notify();
        });
    };
    startWorker([engine, detect = m_detect, wifiRunner, s, plan, scenario, index, current, titleText, stop, known,
                 finish, progress] {
        if (s.scan.useMock) {
            // The mock sweep claims 0.15 s per segment, so a plan of 4 segments is logged as
            // "revisit 0.6 s".
            const SweepCoverage coverage = plan.coverage(static_cast<double>(plan.segments.size()) * 0.15);
            // The mock data covers the measured span, not the requested one, so it ends at the
            // receiver limit as a live sweep would.
            auto result = RFScanMock::generate(scenario, plan.measuredStartMHz, plan.measuredStopMHz,
                                               waterfallBinWidthMHz, index, coverage);
            finish(std::move(result), fmt::format("Mock data ({}) \u2014 no hardware queried.", label(scenario)));
            return;
        }
        const auto status = detect();
        using Kind = HackRFEngine::Status::Kind;
        switch (status.kind) {
        case Kind::found: {
            // A receiver busy elsewhere gives no board id: keep what is known of it.
            const SDRCapabilities capabilities = !status.device.boardID ? known
                                                 : *status.device.boardID == 5 ? SDRCapabilities::hackRFPro()
                                                                               : SDRCapabilities::hackRF();
            const HackRFEngine::ScanGains gains{s.scan.lnaGain, s.scan.vgaGain, s.scan.sweepCount};
            auto outcome = engine->scanStitched(plan, capabilities, gains, stop, progress);
            // The 5 GHz Wi-Fi scan runs after the sweep, not beside it as in the lens scan, and is
            // left out when the sweep gave nothing to add it to.
            if (current == FreqProfile::video5 && outcome.result) {
                detail::addWiFi(*outcome.result, WiFiScanner::scan(WiFiScanner::Band::ghz5, *wifiRunner));
            }
            finish(std::move(outcome.result), std::move(outcome.note));
            return;
        }
        // This and the next two cases finish without a result, so finishScan logs the text as a
        // warning and the last good spectrum stays on screen.
        case Kind::error:
            finish(std::nullopt, "HackRF unavailable (" + status.errorText +
                                     "). Check the H4M+ is in HackRF/USB mode, then rescan \u2014 or enable Use Mock Data.");
            return;
        case Kind::noDeviceFound:
            finish(std::nullopt, "No HackRF detected. Live " + titleText +
                                     " data requires the PortaPack H4M+ in HackRF/USB mode over a data-capable USB-C "
                                     "cable \u2014 or enable Use Mock Data to explore without hardware.");
            return;
        case Kind::notInitialized:
            finish(std::nullopt, "libhackrf is not initialized \u2014 libhackrf could not be started. "
                                 "Enable Use Mock Data to explore without hardware.");
            return;
        }
    });
}

// Runs as a posted job at the end of both kinds of scan; analyzer tells them apart for the wording
// of the log. The new state is complete before notify, so listeners never see a finished scan
// still marked as running.
void FreqCheckViewModel::finishScan(std::uint64_t generation, bool analyzer, std::optional<RFScanResult> result,
                                    std::string note) {
    // A scan of a range the page has since left still ends and reports, but
    // its spectrum does not belong to the new grid.
    const bool current = generation == m_generation;
    if (!result) {
        m_log->enqueue(detail::logText(note), LogSeverity::warning);
    } else {
        std::string summary;
        LogSeverity severity = LogSeverity::success;
        if (analyzer) {
            // Builds for example "Scan MOCK: 1401 bins, 4 segment(s), revisit 0.6 s." and puts the
            // truncation remark before the full stop.
            summary = fmt::format("Scan {}: {} bins", sourceLabel(result->source), result->samples.size());
            if (result->coverage) {
                summary += fmt::format(", {} segment(s), revisit {:.1f} s", result->coverage->segmentCount,
                                       result->coverage->sweepDurationSec);
                if (result->coverage->truncatedByHardware) summary += " \u2014 truncated at receiver limit";
            }
            summary += ".";
        } else if (!result->measured()) {
            // No bins and no noise floor: a Wi-Fi scan that did not run
            // measured neither.
            summary = fmt::format("Scan {}: nothing measured \u2014 {}", sourceLabel(result->source),
                                  result->wifiStatus.message());
            severity = LogSeverity::warning;
        } else {
            summary = fmt::format("Scan {}: {} bins, noise floor {:.1f} dBm, {} occupancy shape(s), {} Wi-Fi network(s).",
                                  sourceLabel(result->source), result->samples.size(), result->noiseFloorDBm,
                                  result->signalShapes.size(), result->wifiNetworks.size());
            // A Wi-Fi-only result with no networks found is logged as a warning, since nothing
            // else stands behind it.
            if (result->source == RFScanSource::wifiOnly &&
                result->wifiStatus.kind != WiFiScanStatus::Kind::networksFound) {
                severity = LogSeverity::warning;
            }
        }
        m_log->enqueue(detail::logText(summary), severity);
        // The note of an analyzer scan is not logged here; it is kept only in m_lastScanNote.
        if (!analyzer && !note.empty()) m_log->enqueue(detail::logText(note), LogSeverity::debug);
        if (current) {
            // Has to come before the next line, which moves the result away.
            recordWaterfallRow(*result);
            m_scanResult = std::move(result);
        }
    }
    // From here on the code also runs for a scan whose range was left, as the scanning flag must
    // be cleared for that one too.
    m_lastScanNote = std::move(note);
    m_isScanning = false;
    m_scanProgressText.clear();
    notify();
    refreshHackRFStatus();
}

// Pausing stops only the history; finishScan still stores the scan as the latest result.
void FreqCheckViewModel::recordWaterfallRow(const RFScanResult& result) {
    // A row of a scan that did not run would read as a quiet band.
    if (!m_waterfallPaused && result.measured()) m_waterfall.append(result);
}

void FreqCheckViewModel::clearWaterfall() {
    // Removes the rows only, so the grid and the capacity stay as they are and the next scan adds
    // its row to them.
    m_waterfall.rows.clear();
    m_log->append(LogSeverity::info, QStringLiteral("Cleared waterfall history."));
    notify();
}

// Leaves the waterfall alone; its rows are cleared separately by clearWaterfall.
void FreqCheckViewModel::clearScan() {
    m_scanResult.reset();
    m_lastScanNote.clear();
    m_log->append(LogSeverity::info, QStringLiteral("Cleared scan data."));
    notify();
}

void FreqCheckViewModel::refreshHackRFStatus() {
    // One probe at a time: a call during a running probe is dropped, and the answer on its way
    // serves both callers.
    if (m_detectInFlight) return;
    m_detectInFlight = true;
    m_hackrfStatusText = checkingForHackRF;
    notify();
    QPointer<FreqCheckViewModel> self(this);
    // The timer is not cancelled when the probe returns; it checks m_detectInFlight when it fires
    // instead. It changes only the text, and a late answer still replaces that text.
    m_scheduler->runAfter(slowProbeAfter, [self] {
        if (!self || !self->m_detectInFlight) return;
        self->m_hackrfStatusText = "HackRF: detection is taking unusually long \u2014 check or unplug the USB device.";
        self->notify();
    });
    startWorker([this, detect = m_detect, post = poster()] {
        auto status = detect();
        post([this, status = std::move(status)] {
            // Cleared first, so that the probe no longer counts as running when applyHackRFStatus
            // notifies.
            m_detectInFlight = false;
            applyHackRFStatus(status);
        });
    });
}

void FreqCheckViewModel::applyHackRFStatus(const HackRFEngine::Status& status) {
    using Kind = HackRFEngine::Status::Kind;
    switch (status.kind) {
    case Kind::found: {
        const std::string serial = status.device.serialNumber.value_or("unknown serial");
        // Without a board id (the receiver was busy when probed) the
        // receiver is the one we already know.
        const SDRCapabilities next = !status.device.boardID ? m_capabilities
                                     : *status.device.boardID == 5 ? SDRCapabilities::hackRFPro()
                                                                   : SDRCapabilities::hackRF();
        // Set before applyCapabilities, which may notify on its own and should find the new text
        // in place.
        m_hackrfStatusText = next == SDRCapabilities::hackRFPro()
                                 ? "HackRF Pro detected (serial " + serial + ") \u2014 extended range to 7.1 GHz."
                                 : "HackRF/H4M+ detected (serial " + serial + ").";
        applyCapabilities(next);
        break;
    }
    case Kind::error:
        m_hackrfStatusText = "HackRF error: " + status.errorText + " \u2014 check the H4M+ is in HackRF/USB mode.";
        break;
    case Kind::notInitialized: m_hackrfStatusText = "HackRF: libhackrf not initialized."; break;
    case Kind::noDeviceFound:
        // The advice differs because only the lens scan can go on without a receiver.
        m_hackrfStatusText = profile() == FreqProfile::lens24
                                 ? "HackRF: no device connected \u2014 scans use Wi-Fi-only fallback unless Use Mock "
                                   "Data is enabled."
                                 : "HackRF: no device connected \u2014 put the PortaPack H4M+ in HackRF/USB mode over "
                                   "a data-capable USB-C cable, or enable Use Mock Data.";
        break;
    }
    notify();
}

void FreqCheckViewModel::applyCapabilities(const SDRCapabilities& capabilities) {
    // A probe follows each finished scan, so without this test the grid would be rebuilt after
    // every one of them.
    if (capabilities == m_capabilities) return;
    // Stored before regrid, so that the new limits are in place when it runs.
    m_capabilities = capabilities;
    regrid();
    m_log->append(LogSeverity::info,
                  detail::logText(fmt::format("Receiver: {} \u2014 {}\u2013{} MHz.", capabilities.name,
                                              detail::receiverMHz(capabilities.minFrequencyMHz),
                                              detail::receiverMHz(capabilities.maxFrequencyMHz))));
    notify();
}

void FreqCheckViewModel::handleAutoScanToggle(const FreqCheckSettings::ScanSettings& old) {
    // Compares the settings already in force with the old ones. A changed interval alone does not
    // restart the loop; autoScanPass reads it afresh on each pass.
    if (m_settings.scan.autoScan == old.autoScan) return;
    if (m_settings.scan.autoScan) {
        startAutoScanLoop();
    } else {
        stopAutoScanLoop();
        m_log->append(LogSeverity::info, QStringLiteral("Auto-scan stopped."));
    }
}

void FreqCheckViewModel::startAutoScanLoop() {
    // Cancels a timer left from an earlier loop, so two loops cannot run side by side. It also
    // clears m_autoScanRunning, which is why the flag is set after it.
    stopAutoScanLoop();
    m_log->append(LogSeverity::info,
                  detail::logText(fmt::format("Auto-scan started \u2014 every {} sec.", m_settings.scan.autoScanIntervalSec)));
    m_autoScanRunning = true;
    // At start-up the first pass waits until the window is up; a loop the
    // user stopped or started again meanwhile is left alone.
    AfterFirstFrame::run(this, [this] {
        // After a quick stop and restart two of these callbacks may be waiting. The first runs a
        // pass and sets the token, the second sees the token and does nothing. If the loop was
        // only stopped, autoScanPass returns at its own check.
        if (!m_autoScanToken) autoScanPass();
    });
}

// May be called with no loop running. It ends the timer only; a scan already under way goes on to
// its end.
void FreqCheckViewModel::stopAutoScanLoop() {
    if (m_autoScanToken) m_scheduler->cancel(*m_autoScanToken);
    m_autoScanToken.reset();
    m_autoScanRunning = false;
}

void FreqCheckViewModel::autoScanPass() {
    // The timer behind this token has fired, so there is nothing left to cancel.
    m_autoScanToken.reset();
    if (!m_autoScanRunning) return;
    scanNow();
    if (!m_autoScanRunning) return;  // the scan's own handling may have switched it off
    const std::int64_t interval = m_settings.scan.autoScanIntervalSec;
    // An interval below 3 gives 2 seconds, so 0 or a negative value cannot make the loop spin.
    // Larger values are kept up to maxAutoScanWaitSec. The wait counts from this pass, not from
    // the end of the scan.
    const std::int64_t waitSec = interval >= 3 ? std::min(interval, maxAutoScanWaitSec) : 2;
    QPointer<FreqCheckViewModel> self(this);
    m_autoScanToken = m_scheduler->runAfter(std::chrono::seconds(waitSec), [self] {
        if (self) self->autoScanPass();
    });
}

} // namespace reelkit
