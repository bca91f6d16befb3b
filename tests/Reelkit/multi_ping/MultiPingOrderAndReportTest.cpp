/*
 * Checks how devices are ordered and how status reports are written. Sorting is tested directly,
 * with a token cache, and through the view model's kept order, where a fresh uncached sort serves
 * as the reference after each change. Reports are checked by reading them back: the CSV through
 * Python's csv module, the text form through the project's own list parser. Export then runs
 * through the view model with dialog answers queued in advance, so an answer must be pushed before
 * each export that reaches the dialog.
 */
#include "MultiPingViewModelSupport.h"
#include "multi_ping/model/MultiPingDeviceListFormats.h"
#include "multi_ping/model/MultiPingDeviceOrder.h"
#include "multi_ping/model/MultiPingReportFormatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace reelkit;
using namespace reelkit::test;

namespace {

using Strings = std::vector<std::string>;
using Order = MultiPingDeviceOrder;
using Mode = MultiPingSortMode;

// Every call draws a new random id, so two devices with the same name and host are still distinct.
MultiPingDevice device(std::string name, std::string host,
                       MultiPingStatus status = MultiPingStatus::waiting) {
    auto d = MultiPingDevice::fresh(Uuid::random(), name, host);
    d.status = status;
    return d;
}

Strings namesOf(const std::vector<MultiPingDevice>& devices) {
    Strings out;
    for (const auto& d : devices)
        out.push_back(d.name);
    return out;
}

TEST(MultiPingOrder, SortsByEachColumn) {
    struct Case {
        std::vector<MultiPingDevice> devices;
        Mode mode;
        bool ascending;
        Strings expected;
    };
    // All of these share the host "h", so a tie on latency can only be settled by the name.
    auto latency = [](std::string name, std::optional<double> ms) {
        auto d = device(name, "h");
        d.latencyMs = ms;
        return d;
    };
    const std::vector<Case> cases{
        {{device("CAM 10", "a"), device("CAM 2", "b")}, Mode::name, true, {"CAM 2", "CAM 10"}},
        {{device("CAM 1 Color", "a"), device("CAM 1 AA", "b"), device("CAM 1 Z", "c"),
          device("CAM 1 B", "d")},
         Mode::name,
         true,
         {"CAM 1 B", "CAM 1 Z", "CAM 1 AA", "CAM 1 Color"}},
        {{device("B", "a"), device("AB", "b"), device("X AB", "c"), device("X B", "d")},
         Mode::name,
         true,
         {"AB", "B", "X B", "X AB"}},
        {{device("Alpha", "a"), device("", "b"), device("9 Lives", "c")},
         Mode::name,
         false,
         {"Alpha", "9 Lives", ""}},
        {{device("ten", "10.0.0.10"), device("nine", "10.0.0.9"), device("sw10", "switch-10"),
          device("sw2", "switch-2")},
         Mode::host,
         true,
         {"nine", "ten", "sw2", "sw10"}},
        {{device("a", "10.0.0.10"), device("b", "10.0.0.9")}, Mode::host, true, {"b", "a"}},
        {{device("u", "a", MultiPingStatus::up), device("w", "b"),
          device("e", "c", MultiPingStatus::error), device("d", "d", MultiPingStatus::down)},
         Mode::status,
         true,
         {"d", "e", "w", "u"}},
        {{device("u", "a", MultiPingStatus::up), device("w", "b"),
          device("e", "c", MultiPingStatus::error), device("d", "d", MultiPingStatus::down)},
         Mode::status,
         false,
         {"u", "w", "e", "d"}},
        {{latency("none", std::nullopt), latency("b", 5), latency("a", 5), latency("slow", 90)},
         Mode::latency,
         false,
         {"slow", "a", "b", "none"}},
        {{latency("none", std::nullopt), latency("slow", 90), latency("fast", 1)},
         Mode::latency,
         true,
         {"fast", "slow", "none"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(namesOf(Order::sorted(c.devices, c.mode, c.ascending)), c.expected);
    }
    // A leading plus sign and a closing dot are tolerated, but a part above 255 or a leading space
    // means the text is not an address.
    EXPECT_EQ(Order::ipv4Octets("+10.0.0.1."), (std::array<std::int64_t, 4>{10, 0, 0, 1}));
    EXPECT_FALSE(Order::ipv4Octets("10.0.0.256"));
    EXPECT_FALSE(Order::ipv4Octets(" 10.0.0.1"));
}

TEST(MultiPingOrder, CachedTokensGiveTheOrderOfAFreshSort) {
    std::vector<MultiPingDevice> devices{device("CAM 10", "10.0.0.3"), device("CAM 2", "10.0.0.1"),
                                         device("CAM 1 B", "cam.local")};
    // The same cache serves all the sorts below, by name and by host, so tokens left over from one
    // call could spoil a later one.
    Order::Cache cache;
    EXPECT_EQ(Order::sorted(devices, Mode::name, true, &cache),
              Order::sorted(devices, Mode::name, true));
    devices[0].name = "CAM 0"; // renamed: its tokens are made anew
    // Turns a host name into the lowest address, which moves this device from last to first by
    // host. Tokens kept from "cam.local" would leave it at the end.
    devices[2].host = "10.0.0.0";
    for (const auto mode : {Mode::name, Mode::host}) {
        EXPECT_EQ(namesOf(Order::sorted(devices, mode, true, &cache)),
                  namesOf(Order::sorted(devices, mode, true)));
    }
    EXPECT_EQ(namesOf(Order::sorted(devices, Mode::name, true, &cache)),
              (Strings{"CAM 0", "CAM 1 B", "CAM 2"}));
    devices.pop_back();
    // Called for its effect on the cache: sorting the shortened list drops the entry of the
    // removed device, so the cache does not grow with devices that are gone.
    Order::sorted(devices, Mode::name, true, &cache);
    EXPECT_EQ(cache.size(), 2u);
}

// The view model sorts once and keeps the order for every view that asks;
// each kind of change must be seen, or a view shows rows in a stale order.
TEST(MultiPingOrder, TheKeptDisplayOrderFollowsResultsEditsListsAndSorts) {
    MultiPingHarness h;
    for (const auto& [name, host] : {std::pair{"CAM D", "10.0.0.4"}, {"CAM A", "10.0.0.1"},
                                     {"CAM C", "10.0.0.3"}, {"CAM B", "10.0.0.2"}})
        ASSERT_TRUE(h.add(name, host));
    // displayOrder() gives positions in the device list, not devices, so each one is looked up in
    // the current list.
    const auto shown = [&] {
        Strings names;
        for (const auto position : h.model->displayOrder())
            names.push_back(h.model->devices()[position].name);
        return names;
    };
    // The reference: sorts the current devices with the current settings and no cache.
    const auto fresh = [&] {
        return namesOf(Order::sorted(h.model->devices(), h.model->settings().sortMode,
                                     h.model->settings().sortAscending));
    };
    h.setting([](MultiPingSettings& s) { s.sortMode = Mode::latency; s.sortAscending = true; });
    EXPECT_EQ(shown(), fresh());
    h.model->startMonitoring();
    h.pump();
    ASSERT_EQ(h.probes->pending.size(), 4u);
    // Takes the probes out before answering them, so a probe queued during the loop lands in the
    // harness's list and not in the one being walked. A moved-from vector has an unspecified
    // content, hence the clear().
    auto pending = std::move(h.probes->pending);
    h.probes->pending.clear();
    const double latencies[] = {9, 3, 1, 5};
    for (std::size_t i = 0; i < pending.size(); ++i) {
        auto result = reply(latencies[i]);
        // The reply has to name the host of the probe it answers.
        result.host = pending[i].probe.host;
        pending[i].done(result);
        // Lets the model take in the result before the order is compared. Checking after every
        // reply catches an order that is only refreshed at the end of a round.
        h.pump();
        EXPECT_EQ(shown(), fresh()) << "after result " << i;
    }
    // Probed in list order: D 9 ms, A 3 ms, C 1 ms, B 5 ms.
    EXPECT_EQ(shown(), (Strings{"CAM C", "CAM A", "CAM B", "CAM D"}));
    h.model->stopMonitoring();
    h.pump();

    h.model->setSortColumn(Mode::latency); // the same column again: descending
    EXPECT_EQ(shown(), (Strings{"CAM D", "CAM B", "CAM A", "CAM C"}));
    // Choosing another column starts ascending again, although the latency column was left
    // descending.
    h.model->setSortColumn(Mode::name);
    EXPECT_EQ(shown(), (Strings{"CAM A", "CAM B", "CAM C", "CAM D"}));

    const auto idOf = [&](const std::string& name) {
        for (const auto& d : h.model->devices())
            if (d.name == name) return d.id;
        return Uuid();
    };
    // Only the name changes, which moves the device from first to last under the name sort.
    ASSERT_TRUE(h.model->updateDevice(idOf("CAM A"), "CAM Z", "10.0.0.1"));
    EXPECT_EQ(shown(), (Strings{"CAM B", "CAM C", "CAM D", "CAM Z"}));
    // The new device joins the list after the others but has to be shown first.
    ASSERT_TRUE(h.add("CAM 0", "10.0.0.9"));
    EXPECT_EQ(shown(), fresh());
    EXPECT_EQ(shown().front(), "CAM 0");
}

TEST(MultiPingOrder, ColumnClicksAndCounts) {
    MultiPingHarness h;
    h.setting([](MultiPingSettings& s) {
        s.sortMode = MultiPingSortMode::name;
        s.sortAscending = false;
    });
    h.model->setSortColumn(Mode::status);
    EXPECT_EQ(h.model->settings().sortMode, Mode::status);
    // The name column was descending, so this shows that the direction is not carried over to a
    // new column. Only a second click on the same column reverses it.
    EXPECT_TRUE(h.model->settings().sortAscending);
    h.model->setSortColumn(Mode::status);
    EXPECT_FALSE(h.model->settings().sortAscending);
    EXPECT_EQ(h.model->upCount() + h.model->downCount() + h.model->errorCount(), 0);
}

// One device per status, with names chosen to strain the formats: a comma that needs quoting,
// exactly 20 characters, accented letters, and wide characters whose byte count, screen width and
// character count all differ. Only the first has a latency and dates, so the others exercise the
// empty fields.
std::vector<MultiPingDevice> reportDevices(MultiPingDevice::Date seen) {
    auto a = device("CAM, A", "10.0.0.1", MultiPingStatus::up);
    a.latencyMs = 12.34567;
    a.packetLossPercent = 50;
    a.lastCheckDate = seen;
    a.lastSeenDate = seen;
    auto b = device("Twenty characters ok", "cam-b.local", MultiPingStatus::down);
    b.consecutiveFailures = 3;
    b.lastErrorMessage = "Request \"timeout\"";
    auto c = device("Cam\u00e9ra s\u00fcd", "10.0.0.3");
    auto d = device("\u76f8\u673a\u4e00\u53f7\uff21", "10.0.0.4", MultiPingStatus::error);
    return {a, b, c, d};
}

// A reply in microseconds is a reply: it never reads as "0.0 ms".
TEST(MultiPingReports, LatencyTextAtTheRoundingEdges) {
    // The switch lies at 0.05: 0.049 would round to 0.0 and becomes "<0.1 ms", while 0.05 is shown
    // as "0.1 ms". At the top, 999.96 rounds up to a fifth significant digit and stays in
    // milliseconds.
    const std::pair<double, const char*> cases[] = {
        {0.0, "<0.1 ms"},  {0.004, "<0.1 ms"}, {0.049, "<0.1 ms"}, {0.05, "0.1 ms"},
        {0.12, "0.1 ms"},  {12.34, "12.3 ms"}, {999.96, "1000.0 ms"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(latencyText(ms), text) << ms;
}

TEST(MultiPingReports, CSVReadsBackThroughPythonsCsvModule) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const auto seen = MultiPingDevice::Date(std::chrono::seconds(1714571110));
    auto devices = reportDevices(seen);
    // Names and messages from outside that a spreadsheet would run.
    auto formula = device("=HYPERLINK(\"http://x\")", "10.0.0.5", MultiPingStatus::down);
    // Starts with a minus sign, so the message column needs the same protection as the name.
    formula.lastErrorMessage = "-1+1";
    devices.push_back(formula);
    const auto csv = MultiPingReportFormatter::csv(devices);
    TempDir dir;
    const auto file = dir.write("report.csv", csv);
    const auto out = dir / "out.txt";
    // Prints columns 0, 3, 4, 6, 7 and 8 of each row, joined by slashes, with bars between rows.
    // newline='' leaves line ends to the csv module, as it requires. The paths are in single
    // quotes for the shell, so they must not contain one.
    const std::string command =
        "python3 -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline='', "
        "encoding='utf-8'))); print('|'.join(r[0]+'/'+r[3]+'/'+r[4]+'/'+r[6]+'/'+r[7]+'/'+r[8] "
        "for r in rows))\" '" +
        file.string() + "' > '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Latency and loss have three decimals (12.34567 becomes 12.346), times are in UTC, and
    // unknown values are empty while the failure count is still 0. The last row keeps the
    // apostrophes, since Python reads them as plain text.
    EXPECT_EQ(readText(out),
              "Name/LatencyMs/PacketLossPercent/LastSeen/ConsecutiveFailures/LastErrorMessage|"
              "CAM, A/12.346/50.000/2024-05-01T13:45:10Z/0/|"
              "Twenty characters ok////3/Request \"timeout\"|"
              "Cam\u00e9ra s\u00fcd////0/|\u76f8\u673a\u4e00\u53f7\uff21////0/|"
              "'=HYPERLINK(\"http://x\")////0/'-1+1\n");
}

TEST(MultiPingReports, TextReportReadsBackAsTheSameList) {
    const auto seen = MultiPingDevice::Date(std::chrono::seconds(1714571110));
    const auto devices = reportDevices(seen);
    // The date formatter is passed in, so the heading does not depend on the machine's locale or
    // time zone.
    const auto text = MultiPingReportFormatter::txt(
        devices, seen, [](MultiPingDevice::Date) { return std::string("1 May 2024, 15:45:10"); });
    EXPECT_TRUE(text.starts_with("MultiPing Status Report\nGenerated: 1 May 2024, 15:45:10\n\n"));
    // Four devices went in but three are counted: the waiting one has no place in the summary.
    EXPECT_TRUE(text.ends_with("\n\nSummary:\nUP: 1 DOWN: 1 ERROR: 1\n"));
    EXPECT_NE(text.find("12.3 ms"), std::string::npos);
    EXPECT_NE(text.find("50%"), std::string::npos);
    // A 20-character name widens NAME to 22 on every line.
    EXPECT_NE(text.find("\nNAME" + std::string(18, ' ') + "HOST" + std::string(10, ' ') + "STATUS"),
              std::string::npos);

    const auto read = MultiPingDeviceListParser::parse(text);
    ASSERT_EQ(read.devices.size(), devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Holds only if writer and reader count name width in the same unit. If one counted bytes
        // or screen cells and the other characters, the accented and wide names would be cut in
        // the wrong place.
        EXPECT_EQ(read.devices[i].name, devices[i].name);
        EXPECT_EQ(read.devices[i].host, devices[i].host);
    }
    EXPECT_TRUE(read.warnings.empty());
    EXPECT_EQ(read.notices.size(), 1u);

    // Slashes and colons become underscores while spaces inside the name stay. A name of nothing
    // but spaces falls back to a fixed one.
    EXPECT_EQ(MultiPingReportFormatter::safeFileName("Set A/B: cams"), "Set A_B_ cams");
    EXPECT_EQ(MultiPingReportFormatter::safeFileName("/ /"), "_ _");
    EXPECT_EQ(MultiPingReportFormatter::safeFileName("   "), "multiping_preset");
}

TEST(MultiPingReports, ExportAsksForTheFileAndWritesTheChosenForm) {
    MultiPingHarness h;
    h.model->exportStatusReport();
    EXPECT_EQ(h.model->statusMessage(), "Export skipped: no devices loaded.");
    // With nothing to export, the user is told so without a file dialog being opened.
    EXPECT_TRUE(h.dialogs.requests.empty());

    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    h.dialogs.answers.push_back(std::nullopt); // cancel
    h.model->exportStatusReport();
    ASSERT_EQ(h.dialogs.requests.size(), 1u);
    EXPECT_EQ(h.dialogs.requests[0].title, "Export MultiPing Status Report");
    EXPECT_TRUE(h.dialogs.requests[0].suggestedName.starts_with("multiping_status_"));
    EXPECT_TRUE(h.dialogs.requests[0].suggestedName.ends_with(".csv"));
    // The time in the suggested name changes from run to run, so only its length is compared,
    // using a sample of the same shape.
    EXPECT_EQ(h.dialogs.requests[0].suggestedName.size(),
              std::string("multiping_status_20240501_134510.csv").size());
    EXPECT_FALSE(std::filesystem::exists(h.dir / "out"));

    // The folder has to exist before the export, which does not create one; the last case below
    // relies on that.
    h.dir.makeDir("out");
    h.dialogs.answers.push_back(h.dir / "out" / "report.TXT");
    h.model->exportStatusReport();
    // The extension picks the form regardless of case, so ".TXT" gives the text report. An
    // unfamiliar one such as ".log" gives CSV under the chosen name.
    EXPECT_EQ(h.model->statusMessage(), "Exported status report to report.TXT.");
    EXPECT_TRUE(readText(h.dir / "out" / "report.TXT").starts_with("MultiPing Status Report\n"));
    h.dialogs.answers.push_back(h.dir / "out" / "report.log");
    h.model->exportStatusReport();
    EXPECT_TRUE(readText(h.dir / "out" / "report.log").starts_with("Name,Host,Status,"));

    // Writing into a folder that does not exist must end in a failure message and leave no folder
    // behind.
    h.dialogs.answers.push_back(h.dir / "missing" / "report.csv");
    h.model->exportStatusReport();
    EXPECT_TRUE(h.model->statusMessage().starts_with("Export failed: "))
        << h.model->statusMessage();
    EXPECT_FALSE(std::filesystem::exists(h.dir / "missing"));
}

} // namespace
