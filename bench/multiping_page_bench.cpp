// The monitor's views under a live load: 500 loopback hosts (127.0.0.1 ...
// 127.0.1.244) monitored every second with the system's ping while the
// device table and the tile wall are shown (offscreen unless a display is
// set). Prints the main thread's time per applied result, the longest
// event-loop stall and the CPU per refresh cycle, beside the CPU of one
// engine-only sweep of the same list.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/SettingsStore.h"
#include "design/DSStyle.h"
#include "multi_ping/engine/IPv4.h"
#include "multi_ping/engine/MultiPingEngine.h"
#include "multi_ping/engine/MultiPingThrottledSweep.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingDeviceTableView.h"
#include "multi_ping/views/MultiPingTileGridView.h"
#include "platform/DialogService.h"
#include "platform/QSettingsUserDefaults.h"

namespace {

double pageBenchSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double pageBenchProcessCPU() {
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return pageBenchSeconds(self.ru_utime) + pageBenchSeconds(self.ru_stime) +
           pageBenchSeconds(children.ru_utime) + pageBenchSeconds(children.ru_stime);
}

double pageBenchThreadCPU() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

/// The main thread's time waiting for a CPU while runnable, from the
/// scheduler's own account (zero where it is not kept).
double pageBenchMainThreadRunQueueWait() {
    std::ifstream stat("/proc/thread-self/schedstat");
    double running = 0, waiting = 0;
    if (!(stat >> running >> waiting)) return 0;
    return waiting / 1e9;
}

/// Times the main thread's deliveries of events, leaving out the event
/// loop's own waking and polling. Read from the monotonic clock: the thread's
/// CPU clock is a system call, and two per delivery would weigh on the very
/// figure this bench reports.
class PageBenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool counting = false;
    double handling = 0;
    /// The longest single delivery: its time, receiver class and event type.
    double longest = 0;
    std::string longestWhat;

    /// Set from the first delivery after the event loop last went to wait.
    bool busy = false;
    QElapsedTimer busySince;
    double threadAtBusy = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth == 0 && !busy) {
            busy = true;
            busySince.start();
            threadAtBusy = pageBenchThreadCPU();
        }
        if (m_depth > 0 || !counting) return nested(receiver, event);
        const int type = event->type();
        const char* receiverClass = receiver->metaObject()->className();
        QElapsedTimer delivery;
        delivery.start();
        const bool result = nested(receiver, event);
        const double spent = delivery.nsecsElapsed() / 1e9;
        handling += spent;
        if (spent > longest) {
            longest = spent;
            longestWhat = fmt::format("{} event {}", receiverClass, type);
        }
        return result;
    }

private:
    bool nested(QObject* receiver, QEvent* event) {
        ++m_depth;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_depth};
        return QApplication::notify(receiver, event);
    }
    int m_depth = 0;
};

std::vector<std::string> pageBenchHosts() {
    std::vector<std::string> hosts;
    const auto first = reelkit::IPv4Address::parse("127.0.0.1")->value;
    for (std::uint32_t i = 0; i < 500; ++i)
        hosts.push_back(reelkit::IPv4Address(first + i).string());
    return hosts;
}

/// CPU (self and children) of one engine-only sweep, averaged over `runs`.
double pageBenchEngineSweepCPU(const std::vector<std::string>& hosts, int runs) {
    using namespace reelkit;
    const double start = pageBenchProcessCPU();
    for (int run = 0; run < runs; ++run) {
        MultiPingEngine engine;
        MultiPingThrottledSweep::run<std::string, MultiPingResult>(
            hosts, 256,
            [&](const std::string& host, std::function<void(MultiPingResult)> deliver) {
                engine.start({host, 1.0, 1, false}, std::move(deliver));
            },
            [](MultiPingResult) { return true; });
    }
    return (pageBenchProcessCPU() - start) / runs;
}

} // namespace

int multiPingPageBench(int argc, char** argv, const std::string& sortMode, int measuredCycles,
                       bool showViews) {
    using namespace reelkit;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    PageBenchApplication application(argc, argv);
    DS::applyTheme(application);

    std::string home = (std::filesystem::temp_directory_path() / "multiping-page-XXXXXX").string();
    if (!::mkdtemp(home.data())) return 1;
    const std::filesystem::path dir(home);
    QSettingsUserDefaults defaults((dir / "settings.ini").string());
    SettingsStore store(defaults, SettingsStore::Locations{dir / "support", dir / "home"});
    QtDialogService dialogs;
    MultiPingViewModel model(store, MultiPingPresetStore(dir / "presets"), dialogs);

    const auto hosts = pageBenchHosts();
    auto settings = model.settings();
    settings.customDeviceList.clear();
    for (std::size_t i = 0; i < hosts.size(); ++i)
        settings.customDeviceList.push_back(
            {Uuid::random(), fmt::format("Host {:03}", i + 1), hosts[i]});
    if (sortMode == "latency") settings.sortMode = MultiPingSortMode::latency;
    if (sortMode == "name") settings.sortMode = MultiPingSortMode::name;
    model.setSettings(settings);
    model.restoreCustomDeviceList();

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->addWidget(new MultiPingDeviceTableView(model, true), 1);
    row->addWidget(new MultiPingTileGridView(model), 1);
    window.resize(1800, 1000);
    // Without the views the same run gives the engine's and the view
    // model's share of the main thread.
    if (showViews) window.show();

    constexpr int warmUpCycles = 2;
    long results = 0;
    double threadStart = 0;
    double processStart = 0;
    double waitStart = 0;
    QElapsedTimer measuredWall;
    std::int64_t firstCycle = -1;
    double longestStall = 0;
    double longestStallCPU = 0;
    bool measuring = false;

    // Stalls are read from the event loop's own turns: a busy stretch runs
    // from the first delivery after the loop last went to wait until it
    // goes to wait again, and no event arriving meanwhile can be handled
    // sooner than its end. No timer of our own runs, so measuring costs the
    // main thread two clock reads per stretch. The main thread's CPU over
    // the longest stretch tells work on it from waiting for a CPU.
    double busyTotal = 0;
    long stretches = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (application.busy && measuring) {
            const double busy = application.busySince.nsecsElapsed() / 1e6;
            busyTotal += busy;
            ++stretches;
            if (busy > longestStall) {
                longestStall = busy;
                longestStallCPU = (pageBenchThreadCPU() - application.threadAtBusy) * 1000;
            }
        }
        application.busy = false;
    });

    QObject::connect(&model, &MultiPingViewModel::deviceChanged, [&] {
        if (measuring) ++results;
    });
    QObject::connect(&model, &MultiPingViewModel::cycleChanged, [&] {
        const auto cycle = model.cycleNumber();
        if (!measuring && cycle == warmUpCycles + 1) {
            measuring = true;
            firstCycle = cycle;
            threadStart = pageBenchThreadCPU();
            processStart = pageBenchProcessCPU();
            waitStart = pageBenchMainThreadRunQueueWait();
            application.handling = 0;
            application.counting = true;
            measuredWall.start();
        } else if (measuring && cycle == firstCycle + measuredCycles) {
            measuring = false;
            const double thread = pageBenchThreadCPU() - threadStart;
            const double process = pageBenchProcessCPU() - processStart;
            const double waited = pageBenchMainThreadRunQueueWait() - waitStart;
            const double wall = measuredWall.nsecsElapsed() / 1e9;
            application.counting = false;
            const double handling = application.handling;
            model.stopMonitoring();
            const double sweep = pageBenchEngineSweepCPU(hosts, std::min(3, measuredCycles));
            const double perResult = results > 0 ? thread / results * 1000 : 0;
            const double perCycle = process / measuredCycles;
            fmt::print("page: {} hosts, sort {}, views {}, {} cycles, {} results applied\n",
                       hosts.size(), sortMode, showViews ? "shown" : "hidden", measuredCycles, results);
            fmt::print("main thread: {:.3f} ms of CPU per result (target < 0.2); deliveries of events "
                       "took {:.3f} ms per result by the clock, the event loop's own waking and polling "
                       "is outside them ({:.1f} s measured; the loop was busy {:.1f} % of it, in {} "
                       "stretches)\n",
                       perResult, results > 0 ? handling / results * 1000 : 0, wall,
                       wall > 0 ? busyTotal / 10 / wall : 0, stretches);
            fmt::print("longest delivery: {:.1f} ms ({})\n", application.longest * 1000,
                       application.longestWhat);
            fmt::print("longest event-loop stall: {:.1f} ms (target <= 20), {:.1f} ms of it on the main "
                       "thread's CPU; the main thread waited {:.1f} s in all for a CPU\n",
                       longestStall, longestStallCPU, waited);
            fmt::print("cpu per cycle: {:.3f} s; engine-only sweep {:.3f} s; ratio {:.2f} (target <= 1.5)\n",
                       perCycle, sweep, perCycle / sweep);
            QTimer::singleShot(0, &application, &QApplication::quit);
        }
    });
    model.startMonitoring();
    const int status = application.exec();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status;
}
