#pragma once

// A view model on fakes with a small fleet in every state the monitor
// shows, and helpers to save screenshots.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <chrono>
#include <map>
#include <string>

#include "MultiPingViewModelSupport.h"
#include "design/DSStyle.h"

namespace reelkit::test {

struct MultiPingViewsFleet {
    MultiPingHarness harness;

    MultiPingViewModel& model() { return *harness.model; }

    /// Answers the probes in flight by host; hosts not named get a reply.
    void answer(const std::map<std::string, MultiPingResult>& results) {
        harness.pump();
        auto pending = std::move(harness.probes->pending);
        harness.probes->pending.clear();
        for (auto& p : pending) {
            const auto found = results.find(p.probe.host);
            auto r = found == results.end() ? reply() : found->second;
            r.host = p.probe.host;
            p.done(r);
        }
        harness.pump();
    }

    /// Answers the probes in flight one at a time, each in its own pass of
    /// the event loop, as results come from separate ping runs; `latency`
    /// gives each host's reply.
    template <typename Latency>
    void answerOneByOne(Latency latency) {
        harness.pump();
        auto pending = std::move(harness.probes->pending);
        harness.probes->pending.clear();
        for (auto& p : pending) {
            auto r = reply(latency(p.probe.host));
            r.host = p.probe.host;
            p.done(r);
            harness.pump();
            QCoreApplication::processEvents();
        }
    }

    /// Starts the next cycle and answers only `host`; the other probes
    /// stay in flight.
    void answerOnlyInNextCycle(const std::string& host, MultiPingResult result) {
        harness.scheduler->advance(std::chrono::milliseconds(1000));
        harness.pump();
        auto pending = std::move(harness.probes->pending);
        harness.probes->pending.clear();
        for (auto& p : pending) {
            if (p.probe.host != host) continue;
            result.host = host;
            p.done(result);
        }
        harness.pump();
    }

    /// Cam A up at 12.345 ms with 33.4 % loss, Cam B missed one reply after
    /// answering once, Cam C in error, Cam D down, Cam E alerted (blinking),
    /// Switch never probed; alert 1 on at 100 ms with blink.
    void populate() {
        for (const auto& [name, host] :
             std::vector<std::pair<std::string, std::string>>{{"Cam A", "10.0.0.1"},
                                                              {"Cam B", "10.0.0.2"},
                                                              {"Cam C", "10.0.0.3"},
                                                              {"Cam D", "10.0.0.4"},
                                                              {"Cam E", "10.0.0.5"}})
            harness.add(name, host);
        harness.setting([](MultiPingSettings& s) {
            s.offlineThreshold = 2;
            s.latencyAlert1 = {true, 100, "#FF4FA3", true};
        });
        model().startMonitoring();
        auto lossy = reply(12.345);
        lossy.packetLossPercent = 33.4;
        answer({{"10.0.0.1", lossy}, {"10.0.0.2", reply(3)}, {"10.0.0.4", noReply()},
                {"10.0.0.5", reply(250)}});
        harness.scheduler->advance(std::chrono::milliseconds(1000));
        answer({{"10.0.0.1", lossy},
                {"10.0.0.2", noReply()},
                {"10.0.0.3", commandError("ping: cannot resolve 10.0.0.3: Unknown host")},
                {"10.0.0.4", noReply()},
                {"10.0.0.5", reply(250)}});
        model().stopMonitoring();
        harness.pump();
        harness.add("Switch", "10.0.0.9");
    }

    const MultiPingDevice& named(const std::string& name) {
        for (const auto& d : model().devices())
            if (d.name == name) return d;
        throw std::runtime_error("no device " + name);
    }
};

/// Collects the regions a widget paints.
class MultiPingPaintRecorder : public QObject {
public:
    explicit MultiPingPaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

inline void multiPingViewsProcessEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

/// Saves `widget` as `name` in the build folder (shown, events processed).
inline bool multiPingViewsSave(QWidget& widget, const QString& name) {
    widget.show();
    multiPingViewsProcessEvents();
    return widget.grab().save(QDir(REELKIT_TEST_OUTPUT_DIR).filePath(name));
}

} // namespace reelkit::test
