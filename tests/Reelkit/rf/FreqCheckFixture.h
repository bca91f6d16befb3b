/*
 * Builds a FreqCheckViewModel whose receiver, Wi-Fi tool, scheduler, clock and worker threads can
 * be driven by a test. SetUp() prepares the store and the recorded command output, a test then
 * adjusts the fakes, and make() wires them into the services and creates the model. Work a job
 * posts back waits in the manual scheduler, so a test calls settle() before it reads results or
 * log lines. The log helpers at the end read the model made last and need make() to have run.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeHackRFDriver.h"
#include "RecordedWiFiRunner.h"
#include "core/LogBuffer.h"
#include "core/SettingsStore.h"
#include "platform/UserDefaults.h"
#include "rf/FreqCheckViewModel.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"
#include "support/CountingDefaults.h"

/// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace reelkit::test {

using namespace std::chrono_literals;

inline constexpr const char* kKey = "Reelkit.module.freq_check";

// One network at 2437 MHz and one at 5180 MHz, so both the 2.4 GHz and the 5 GHz pages have
// something to find.
inline constexpr const char* kIwDump =
    "BSS 10:20:30:40:50:60(on wlan0)\n\tfreq: 2437\n\tsignal: -48.00 dBm\n\tSSID: SetNet\n"
    "BSS 10:20:30:40:50:61(on wlan0)\n\tfreq: 5180\n\tsignal: -60.00 dBm\n\tSSID: Video5\n";

/// A view model over a fake receiver, recorded Wi-Fi output, a manual
/// scheduler and workers that run inline (or wait, when deferred).
class FreqCheckFixture : public ::testing::Test {
protected:
    test::TempDir dir;
    test::CountingDefaults<> defaults;
    std::unique_ptr<SettingsStore> store;
    // Declaration order matters from here: the clock and the engine hold on to the driver, and vm
    // comes last so that it is destroyed before everything it points to.
    test::FakeHackRFDriver driver;
    test::VirtualSweepClock clock{driver};
    HackRFEngine engine{driver, clock};
    test::RecordedWiFiRunner wifi;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    // Looked up each time a job starts, so a test may switch it after make(). ownWorkers is read
    // once, inside make().
    bool deferWorkers = false;
    /// Leaves the model its own worker threads.
    bool ownWorkers = false;
    /// Looks for the receiver instead of the fake's engine when set.
    std::function<HackRFEngine::Status()> detectOverride;
    std::vector<std::function<void()>> deferred;
    std::optional<HackRFEngine::Status> forcedStatus;
    // A fixed start, so ages and timestamps do not depend on the real clock. The model reads it
    // through a lambda, so a test can move it at any time.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::hours(500000));
    std::unique_ptr<FreqCheckViewModel> vm;

    void SetUp() override {
        store = std::make_unique<SettingsStore>(defaults, SettingsStore::Locations{dir / "support", dir / "home"});
        wifi.installed["iw"] = "/usr/sbin/iw";
        wifi.answers["iw dev"] = {0, "phy#0\n\tInterface wlan0\n", ""};
        wifi.answers["iw dev wlan0 scan dump"] = {0, kIwDump, ""};
    }

    void storeSettings(const FreqCheckSettings& settings) { SettingsStore::write(settings, defaults, kKey); }

    // A second call replaces the model, which leaves references from the first one dangling.
    FreqCheckViewModel& make() {
        FreqCheckServices services;
        services.engine = &engine;
        services.wifi = &wifi;
        services.scheduler = scheduler;
        if (!ownWorkers)
            services.startWorker = [this](std::function<void()> job) {
                if (deferWorkers) {
                    deferred.push_back(std::move(job));
                } else {
                    job();
                }
            };
        services.detect = [this] {
            // An override wins over forcedStatus, and the fake's engine is asked only when neither
            // is set.
            if (detectOverride) return detectOverride();
            return forcedStatus ? *forcedStatus : engine.detect();
        };
        services.now = [this] { return now; };
        vm = std::make_unique<FreqCheckViewModel>(*store, std::move(services));
        return *vm;
    }

    /// Runs what workers posted back and commits the log.
    void settle() {
        // Worker results come first because they may write to the log. The advance then lets the
        // log's flush interval pass, and the second run delivers what that posted.
        scheduler->runPosted();
        scheduler->advance(LogBuffer::flushInterval);
        scheduler->runPosted();
    }

    void runDeferred() {
        // The list is moved out first because a job may start another one. That one lands in the
        // emptied list and waits for the next call instead of disturbing this loop.
        auto jobs = std::move(deferred);
        deferred.clear();
        for (auto& job : jobs) job();
    }

    std::vector<std::pair<LogSeverity, std::string>> lines() {
        std::vector<std::pair<LogSeverity, std::string>> out;
        for (const auto& line : vm->log().lines()) out.emplace_back(line.severity, line.message.toStdString());
        return out;
    }
    bool logged(LogSeverity severity, const std::string& text) {
        for (const auto& [s, t] : lines()) {
            if (s == severity && t == text) return true;
        }
        return false;
    }
    int countLines(const std::string& text) {
        int n = 0;
        for (const auto& [s, t] : lines()) n += t == text;
        return n;
    }
    // Gives the first match in log order, or an empty string when there is none.
    std::string lineStartingWith(const std::string& prefix) {
        for (const auto& [s, t] : lines()) {
            if (t.starts_with(prefix)) return t;
        }
        return {};
    }
};

} // namespace reelkit::test
