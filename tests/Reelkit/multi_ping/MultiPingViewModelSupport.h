#pragma once

// A multi-ping view model on fakes: probes answer when the test says, the
// ARP table is read when the test runs the job, time moves when it advances.

#include "core/LogBuffer.h"
#include "core/SettingsStore.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "platform/QSettingsUserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"
#include "support/CountingDefaults.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reelkit::test {

struct FakeProbes {
    struct Pending {
        MultiPingEngine::Probe probe;
        std::function<void(MultiPingResult)> done;
    };
    std::vector<Pending> pending;
    std::atomic<int> cancelAllCalls = 0;
    int started = 0;
};

class FakeProber final : public MultiPingProber {
public:
    explicit FakeProber(std::shared_ptr<FakeProbes> probes)
        : m_probes(std::move(probes)) {}
    void start(MultiPingEngine::Probe probe, std::function<void(MultiPingResult)> done,
               std::stop_token) override {
        ++m_probes->started;
        m_probes->pending.push_back({std::move(probe), std::move(done)});
    }
    void cancelAll() override {
        ++m_probes->cancelAllCalls;
        auto pending = std::move(m_probes->pending);
        m_probes->pending.clear();
        for (auto& p : pending) {
            MultiPingResult result;
            result.host = p.probe.host;
            result.kind = MultiPingResultKind::cancelled;
            result.errorMessage = "Cancelled";
            p.done(result);
        }
    }

private:
    std::shared_ptr<FakeProbes> m_probes;
};

inline MultiPingResult reply(double latency = 1.5) {
    MultiPingResult r;
    r.kind = MultiPingResultKind::reachable;
    r.latencyMs = latency;
    r.packetLossPercent = 0;
    return r;
}

inline MultiPingResult noReply() {
    MultiPingResult r;
    r.kind = MultiPingResultKind::noReply;
    r.packetLossPercent = 100;
    r.errorMessage = "Request timeout";
    return r;
}

inline MultiPingResult commandError(std::string message) {
    MultiPingResult r;
    r.kind = MultiPingResultKind::commandError;
    r.errorMessage = std::move(message);
    return r;
}

struct MultiPingHarness {
    static constexpr const char* key = "Reelkit.module.multi_ping";

    TempDir dir;
    CountingDefaults<QSettingsUserDefaults> defaults{(dir / "settings.ini").string()};
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeProbes> probes = std::make_shared<FakeProbes>();
    FakeDialogService dialogs;
    std::map<std::string, std::string> arpTable;
    int arpReads = 0;
    bool arpFails = false;
    std::vector<std::function<void()>> backgroundJobs;
    std::vector<std::function<void()>> presetReads;
    /// Whether make() runs the folder read the model starts.
    bool readPresetsWhenMade = true;
    /// Whether make() leaves the model its own threads instead of keeping
    /// its jobs for the test to run.
    bool ownThreads = false;
    /// Reads the neighbour table instead of `arpTable` when set.
    std::function<std::map<std::string, std::string>()> readTable;
    MultiPingViewModel::Date clock = MultiPingViewModel::Date(std::chrono::seconds(1'800'000'000));
    std::int64_t pingBudget = 1024;
    std::unique_ptr<MultiPingViewModel> model;

    explicit MultiPingHarness(const std::optional<MultiPingSettings>& stored = std::nullopt) {
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"});
        if (stored) store->persist(*stored, ModuleID::multiPing);
        make();
    }

    void make() {
        model.reset();
        MultiPingViewModel::Dependencies d;
        d.prober = std::make_unique<FakeProber>(probes);
        d.readARPTable = [this] {
            if (readTable) return readTable();
            ++arpReads;
            if (arpFails) throw std::runtime_error("no neighbour table");
            return arpTable;
        };
        if (!ownThreads) {
            d.launch = [this](std::function<void()> job) { backgroundJobs.push_back(std::move(job)); };
            d.launchPresetRead = [this](std::function<void()> job) { presetReads.push_back(std::move(job)); };
        }
        d.scheduler = scheduler;
        d.now = [this] { return clock; };
        d.pingBudget = pingBudget;
        d.reportDateText = [](MultiPingViewModel::Date) {
            return std::string("14 Dec 2026, 10:00:00");
        };
        model = std::make_unique<MultiPingViewModel>(*store, MultiPingPresetStore(dir / "presets"),
                                                     dialogs, std::move(d));
        // The folder read the model starts when made, delivered as the event
        // loop would deliver it.
        if (readPresetsWhenMade) readPresets();
    }

    /// Runs the preset folder reads asked for, then what they posted.
    void readPresets() {
        auto reads = std::move(presetReads);
        presetReads.clear();
        for (auto& read : reads)
            read();
        pump();
    }
    /// Reads the preset folder again and waits for the list.
    void reloadPresets(std::optional<Uuid> selecting = std::nullopt) {
        model->reloadPresets(selecting);
        readPresets();
    }

    /// Runs posted jobs (probe results, ARP results) until none is left.
    void pump() {
        while (scheduler->runPosted() > 0) {
        }
    }
    /// Runs the stored ARP reads, then what they posted.
    void runBackground() {
        auto jobs = std::move(backgroundJobs);
        backgroundJobs.clear();
        for (auto& job : jobs)
            job();
        pump();
    }
    /// Answers every probe in flight with `result`.
    void answerAll(const MultiPingResult& result) {
        auto pending = std::move(probes->pending);
        probes->pending.clear();
        for (auto& p : pending) {
            auto r = result;
            r.host = p.probe.host;
            p.done(r);
        }
        pump();
    }
    /// Commits the log and gives its texts.
    std::vector<std::string> logTexts() {
        scheduler->advance(LogBuffer::flushInterval);
        std::vector<std::string> out;
        for (const auto& line : model->log().lines())
            out.push_back(line.message.toStdString());
        return out;
    }
    bool logged(const std::string& text) {
        const auto texts = logTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    bool add(const std::string& name, const std::string& host) {
        model->setDraftName(name);
        model->setDraftHost(host);
        return model->addDevice();
    }
    /// The log's lines as (severity, text), committed.
    std::vector<std::pair<LogSeverity, std::string>> logEntries() {
        scheduler->advance(LogBuffer::flushInterval);
        std::vector<std::pair<LogSeverity, std::string>> out;
        for (const auto& line : model->log().lines())
            out.emplace_back(line.severity, line.message.toStdString());
        return out;
    }
    MultiPingPresetStore presetStore() const { return MultiPingPresetStore(dir / "presets"); }
    /// Writes a preset file beside the model's (it sees it at its next read).
    MultiPingPreset writePreset(const std::string& name,
                                const std::vector<std::pair<std::string, std::string>>& devices) {
        MultiPingPreset preset{Uuid::random(), name, MultiPingViewModel::Date(std::chrono::seconds(1'700'000'000)),
                               MultiPingViewModel::Date(std::chrono::seconds(1'700'000'000)), {}};
        for (const auto& [deviceName, host] : devices)
            preset.devices.push_back({Uuid::random(), deviceName, host});
        presetStore().save(preset);
        return preset;
    }
    void setting(const std::function<void(MultiPingSettings&)>& change) {
        auto s = model->settings();
        change(s);
        model->setSettings(s);
    }
};

} // namespace reelkit::test
