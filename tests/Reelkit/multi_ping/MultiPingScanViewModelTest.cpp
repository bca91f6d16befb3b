/*
 * Drives the view model of the network scan against an invented network. Harness supplies the
 * probe, the neighbour table, the name lookup and the runner of jobs: starting a scan just stores
 * a job, so a test can look at the model before runJobs carries the scan out on the test's own
 * thread. The tests then read progress, status text, hosts and ticks. The last test passes no
 * runner and uses real threads, to check the order in which a scan and its model end.
 */
#include "multi_ping/scan/MultiPingNetworkScanViewModel.h"

#include "Reelkit/multi_ping/NeighbourRows.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Strings = std::vector<std::string>;

// The text has to be a complete address, since the result is dereferenced at once.
IPv4Address scanAddress(std::string_view text) {
    return *IPv4Address::parse(text);
}

MultiPingLocalInterface interface(std::string name, std::string_view address,
                                  std::string_view mask) {
    return {name, name, scanAddress(address), scanAddress(mask)};
}

/// A scan view model whose jobs are kept until the test runs them.
struct Harness {
    std::vector<MultiPingLocalInterface> interfaces;
    std::set<std::string> answering;
    std::string arpText;
    // Built from arpText, so it has to be declared after it; the tests fill that text in later,
    // once the harness exists.
    test::SweptNeighbourRows neighbours{arpText};
    std::vector<std::function<void()>> jobs;
    // Runs inside a probe, before its answer is delivered, so a test can act in the middle of a
    // sweep.
    std::function<void()> onProbe;
    std::unique_ptr<MultiPingNetworkScanViewModel> model;

    explicit Harness(std::vector<MultiPingLocalInterface> list, std::string preferred = "")
        : interfaces(std::move(list)) {
        MultiPingNetworkScanner::Dependencies d;
        // The callbacks hold this, so a harness has to stay where it was built.
        d.probe = [this](IPv4Address address, std::stop_token,
                         MultiPingNetworkScanner::Deliver deliver) {
            if (onProbe) onProbe();
            neighbours.probed();
            MultiPingResult result;
            result.kind = answering.count(address.string()) ? MultiPingResultKind::reachable
                                                            : MultiPingResultKind::noReply;
            if (result.kind == MultiPingResultKind::reachable) result.latencyMs = 1.0;
            deliver(result);
        };
        d.readARPTable = [this] { return neighbours.read(); };
        d.resolveHostnames = [](const std::vector<IPv4Address>&) {
            return std::map<IPv4Address, std::string>{};
        };
        // The list of interfaces is read afresh at each call, so a test can change it between two
        // refreshes. The last argument keeps the job in place of running it.
        model = std::make_unique<MultiPingNetworkScanViewModel>(
            preferred, 256, [this] { return interfaces; }, d,
            [this](std::function<void()> job) { jobs.push_back(std::move(job)); });
    }

    void runJobs() {
        // Moved out first, so a job added while these run waits for the next call and does not
        // disturb the loop.
        auto pending = std::move(jobs);
        jobs.clear();
        for (auto& job : pending)
            job();
        // Handles what the jobs posted to this thread, so the model is up to date when the test
        // reads it.
        QCoreApplication::processEvents();
    }
};

TEST(MultiPingScanViewModel, DefaultRangeFollowsTheInterface) {
    struct Case {
        std::string address, mask, from, to;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases{
        {"192.168.1.23", "255.255.255.0", "192.168.1.1", "192.168.1.254", std::nullopt},
        {"10.0.5.23", "255.255.0.0", "10.0.5.1", "10.0.5.254",
         "Subnet is /16 \u2014 scanning the /24 around 10.0.5.23. Edit From/To to widen (limit "
         "4096 addresses)."},
        {"192.168.1.1", "255.255.255.252", "192.168.1.1", "192.168.1.2", std::nullopt},
        {"192.168.1.7", "255.255.255.254", "192.168.1.6", "192.168.1.7", std::nullopt},
        {"10.1.1.1", "255.255.255.255", "10.1.1.1", "10.1.1.1", std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h({interface("eth0", c.address, c.mask)});
        h.model->refreshInterfaces();
        EXPECT_EQ(h.model->selectedInterfaceName(), "eth0");
        EXPECT_EQ(h.model->rangeFrom(), c.from) << c.address;
        EXPECT_EQ(h.model->rangeTo(), c.to) << c.address;
        EXPECT_EQ(h.model->rangeNote(), c.note) << c.address;
    }
}

TEST(MultiPingScanViewModel, RefreshSettlesTheSelection) {
    Harness h({interface("eth0", "10.0.0.2", "255.255.255.0"),
               interface("eth1", "10.0.1.2", "255.255.255.0")},
              "eth1");
    h.model->refreshInterfaces();
    EXPECT_EQ(h.model->selectedInterfaceName(), "eth1");
    h.model->setRangeFrom("10.0.1.50");
    h.model->refreshInterfaces(); // an edited range is put back
    EXPECT_EQ(h.model->rangeFrom(), "10.0.1.1");

    // Choosing an interface also replaces the range with that interface's own.
    h.model->setSelectedInterfaceName(std::string("eth0"));
    EXPECT_EQ(h.model->rangeFrom(), "10.0.0.1");
    // Takes away eth1, the preferred one. The choice of eth0 stays, since eth0 is still there.
    h.interfaces.pop_back();
    h.model->refreshInterfaces();
    EXPECT_EQ(h.model->selectedInterfaceName(), "eth0");

    // A preferred name that is not in the list gives way to an interface that is.
    Harness missing({interface("eth3", "10.0.3.2", "255.255.255.0")}, "eth9");
    missing.model->refreshInterfaces();
    EXPECT_EQ(missing.model->selectedInterfaceName(), "eth3");

    Harness none({});
    none.model->refreshInterfaces();
    EXPECT_FALSE(none.model->selectedInterfaceName());
    EXPECT_FALSE(none.model->canScan());
    EXPECT_EQ(none.model->rangeNote(), "No active IPv4 interface. Connect to Ethernet or Wi-Fi.");
}

TEST(MultiPingScanViewModel, RefusesRangesWithTheirReasons) {
    struct Case {
        std::string from, to;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases{
        {"10.0.0.0", "10.0.15.255", std::nullopt},
        {"10.0.0.0", "10.0.16.0", "Range is 4097 addresses; the limit is 4096."},
        {"192.168.1.10", "192.168.1.9",
         "End host must be greater than or equal to the start host."},
        {"192.168.1", "192.168.1.9", "Start host must be a complete IPv4 address."},
        {"192.168.1.1", "x", "End host must be a complete IPv4 address."},
        {" 10.0.0.1\n", "\t10.0.0.2 ", std::nullopt},
    };
    // A typed range can be judged without an interface.
    Harness h({});
    for (const auto& c : cases) {
        h.model->setRangeFrom(c.from);
        h.model->setRangeTo(c.to);
        EXPECT_EQ(h.model->validatedRange().has_value(), !c.message) << c.to;
        EXPECT_EQ(h.model->rangeValidationMessage(), c.message);
    }
    h.model->setRangeTo("10.0.0.3"); // editing clears the reason
    EXPECT_FALSE(h.model->rangeValidationMessage());
}

TEST(MultiPingScanViewModel, AScanTicksPingHostsButNotItselfOrARPOnlyOnes) {
    Harness h({interface("eth0", "192.168.1.23", "255.255.255.0")});
    // Three hosts come of this: .5 answers and has a neighbour row, .23 is the scanning machine
    // itself, and .9 has just a row.
    h.answering = {"192.168.1.5", "192.168.1.23"};
    h.arpText = "? (192.168.1.5) at 2:0:0:0:0:5 [ether] on eth0\n? (192.168.1.9) at 2:0:0:0:0:9 "
                "[ether] on eth0\n";
    h.model->refreshInterfaces();
    EXPECT_EQ(h.model->statusText(), "Ready to scan.");
    h.model->startScan();
    // The scan counts as sweeping from the call on, before its job has run, with the 254 addresses
    // .1 to .254 still to do.
    EXPECT_EQ(h.model->progress(),
              (MultiPingScanProgress{MultiPingScanPhase::sweeping, 0, 254, 0}));
    EXPECT_EQ(h.model->statusText(), "0 / 254 \u00b7 0 found");
    EXPECT_FALSE(h.model->canScan());
    h.model->startScan(); // one at a time
    EXPECT_EQ(h.jobs.size(), 1u);
    h.runJobs();

    EXPECT_EQ(h.model->progress(),
              (MultiPingScanProgress{MultiPingScanPhase::finished, 254, 254, 3}));
    EXPECT_EQ(h.model->statusText(), "3 hosts found in 254 addresses.");
    // A host is ticked at first if it answered a ping and is not this machine. The other two are
    // listed and left to the user.
    EXPECT_EQ(h.model->checkedAddresses(), std::set<std::string>{"192.168.1.5"});
    EXPECT_EQ(h.model->selectedHosts().at(0).macAddress, "02:00:00:00:00:05");
    h.model->selectAll();
    EXPECT_EQ(h.model->selectedHosts().size(), 3u);
    h.model->setChecked("192.168.1.23", false);
    EXPECT_EQ(h.model->selectedHosts().size(), 2u);

    // A report that comes after the outcome changes nothing.
    h.model->receiveProgress(h.model->scanGeneration(), {MultiPingScanPhase::sweeping, 10, 254, 1});
    // The report carried the current generation, so it is the finished phase that keeps it out.
    EXPECT_EQ(h.model->progress().phase, MultiPingScanPhase::finished);

    // A new scan starts clean; a report of the old one is dropped.
    h.answering = {"192.168.1.7"};
    h.arpText.clear();
    h.model->startScan();
    EXPECT_TRUE(h.model->hosts().empty() && h.model->checkedAddresses().empty());
    h.model->receiveProgress(h.model->scanGeneration() - 1,
                             {MultiPingScanPhase::resolvingNames, 254, 254, 3});
    // Here the generation alone refuses the report, as a scan is under way and could take one.
    EXPECT_EQ(h.model->progress().phase, MultiPingScanPhase::sweeping);
    h.runJobs();
    EXPECT_EQ(h.model->statusText(), "1 host found in 254 addresses.");
}

TEST(MultiPingScanViewModel, ACancelledScanKeepsWhatItFound) {
    Harness h({interface("eth0", "192.168.1.23", "255.255.255.0")});
    h.answering = {"192.168.1.1"};
    h.model->refreshInterfaces();
    // Cancels from within the first probe. Its answer still comes in, hence 1 of 254 and one host
    // kept; no later address is counted.
    h.onProbe = [&] { h.model->cancelScan(); };
    h.model->startScan();
    h.runJobs();
    EXPECT_EQ(h.model->progress().phase, MultiPingScanPhase::cancelled);
    EXPECT_EQ(h.model->statusText(), "Cancelled at 1 / 254 \u00b7 1 host kept");
    EXPECT_TRUE(h.model->canScan());
}

TEST(MultiPingScanViewModel, ConcurrencyFollowsTheSettingWithinItsBounds) {
    const auto limitFor = [](std::int64_t setting) {
        // The limit is all that is asked for, so the dependencies can be empty and the runner can
        // drop its job.
        MultiPingNetworkScanViewModel model(
            "", setting, [] { return std::vector<MultiPingLocalInterface>{}; },
            MultiPingNetworkScanner::Dependencies{}, [](std::function<void()>) {});
        return model.concurrencyLimit();
    };
    // A setting of 4 is raised to the lower bound of 8, while 5000 has to come down to 1024 or
    // less.
    EXPECT_EQ(limitFor(4), 8);
    EXPECT_LE(limitFor(5000), 1024);
}

} // namespace

TEST(MultiPingScanViewModel, ClosingDuringAScanWaitsForTheScansThreadToEnd) {
    // The probes of a scan read what their owner gave them until they see
    // the stop; the model's end must not come before theirs.
    struct Probes {
        std::mutex mutex;
        // The plain condition variable has no wait that takes a stop token; this kind has.
        std::condition_variable_any woken;
        // This count never goes down, so the test cannot miss the first probe. The one below does,
        // and tells whether a probe is still inside its call.
        std::atomic<int> started = 0;
        std::atomic<int> running = 0;
    };
    auto probes = std::make_unique<Probes>();
    MultiPingNetworkScanner::Dependencies d;
    d.probe = [&probes](IPv4Address, std::stop_token stop, MultiPingNetworkScanner::Deliver deliver) {
        Probes& own = *probes;
        ++own.running;
        ++own.started;
        {
            std::unique_lock lock(own.mutex);
            // The condition is never met, so the stop alone ends this wait.
            own.woken.wait(lock, stop, [] { return false; });
        }
        // A ping takes a moment to end after its stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        MultiPingResult result;
        result.kind = MultiPingResultKind::noReply;
        // The answer goes out before the count is lowered, so waiting for the answers is not
        // enough: the call of the probe itself has to end.
        deliver(result);
        --own.running;
    };
    d.readARPTable = [] { return NeighbourTable{}; };
    d.resolveHostnames = [](const std::vector<IPv4Address>&) { return std::map<IPv4Address, std::string>{}; };
    std::vector<MultiPingLocalInterface> list{interface("eth0", "192.168.1.23", "255.255.255.0")};
    // No runner is passed, unlike in Harness, so the scan leaves this thread and startScan returns
    // while its probes wait.
    auto model = std::make_unique<MultiPingNetworkScanViewModel>("", 4, [&list] { return list; }, d);
    model->refreshInterfaces();
    model->startScan();
    while (probes->started.load() == 0) std::this_thread::yield();
    // Has to stop the scan and wait for it, because the probes use the mutex and counts that are
    // destroyed after the check.
    model.reset();
    EXPECT_EQ(probes->running.load(), 0) << "a probe of the scan was still running after its model had gone";
    probes.reset();
}
