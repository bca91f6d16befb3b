/*
 * Checks the USB side of label printing, from finding printers and reading their status to running
 * whole jobs and wording the result. Most tests script a fake printer, run the real job code
 * against it on a virtual clock, and then check the outcome, the bytes written and the number of
 * reads. A job first compares the layout with the printer, then opens it, asks for its status, and
 * writes one label at a time, listening after each before the next is sent. Scripted replies are
 * matched to writes by position: entry 0 answers the status request and entry 1 the first label.
 */
#include "labels/printing/TagsmithUSB.h"

#include <gtest/gtest.h>

#include "FakeUsbBackend.h"

namespace reelkit {
namespace {

using test::FakePrinter;
using test::FakeRead;
using test::FakeUsbBus;
using test::FakeUsbClock;
using test::statusBlock;
using Outcome = TagsmithPrintOutcome;

TEST(TagsmithPrinterStatus, ParsesFieldsErrorsAndWarnings) {
    struct Case {
        std::uint8_t error1, error2;
        std::vector<std::string> errors;
        std::size_t warnings;
    } cases[] = {
        {0x00, 0x00, {}, 0},
        {0x08, 0x00, {}, 1},
        {0x41, 0x00, {"No media", "Wrong power adapter"}, 0},
        {0x06, 0x31, {"End of media", "Cutter jam", "Wrong media (check size)", "Cover open",
                      "Overheating"}, 0},
        {0xB0, 0xCE, {}, 0}, // bits without a meaning
        {0xFF, 0xFF, {"No media", "End of media", "Cutter jam", "Wrong power adapter",
                      "Wrong media (check size)", "Cover open", "Overheating"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.error1) << " " << int(c.error2));
        const auto status = TagsmithPrinterStatus::parse(statusBlock(0, 0, c.error1, c.error2));
        EXPECT_EQ(status.errors, c.errors);
        // This must stop the test on a mismatch, since the next check reads the first warning.
        ASSERT_EQ(status.warnings.size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(status.warnings[0], "weak batteries (run the printer on its AC adapter; a low "
                                          "battery can stop the tape before the cut)");
        }
    }
    // Nearly every field gets a value of its own, so a parser that reads the wrong offset is
    // noticed. Bytes 11 and 24 are patched by hand because the helper leaves them at zero.
    auto block = statusBlock(0x06, 0x01, 0, 0, 29, 0x81);
    block[11] = 0x0A;
    block[24] = 0x01;
    const auto status = TagsmithPrinterStatus::parse(block, true);
    EXPECT_EQ(status.mediaWidthMM, 29);
    EXPECT_EQ(status.mediaTypeRaw, 0x0A);
    EXPECT_EQ(status.statusType, 0x06);
    EXPECT_EQ(status.phaseRaw, 0x01);
    EXPECT_EQ(status.tapeColorRaw, 0x01);
    EXPECT_EQ(status.textColorRaw, 0x81);
    // The second argument has no effect on the parsed result.
    EXPECT_EQ(status, TagsmithPrinterStatus::parse(block, false));
}

TEST(TagsmithUSB, ModelsIdsAndProfilesForLoadedWidths) {
    EXPECT_EQ(TagsmithUSB::modelName(0x209B), "QL-800");
    EXPECT_EQ(TagsmithUSB::modelName(0x20AF), "PT-P710BT");
    EXPECT_EQ(TagsmithUSB::modelName(0x20C7), "PT-P910BT");
    EXPECT_EQ(TagsmithUSB::modelName(0x2042), "Brother (0x2042)");
    // Unknown ids are printed as four lowercase hex digits, padded with zeros.
    EXPECT_EQ(TagsmithUSB::modelName(0x00ab), "Brother (0x00ab)");
    // Without a serial the id falls back to the product number in hex, so two such printers of the
    // same model share one id.
    EXPECT_EQ((TagsmithUSBDevice{0x209B, "", "QL-800"}.id()), "209b");
    EXPECT_EQ((TagsmithUSBDevice{0x209B, "K1234", "QL-800"}.id()), "K1234");

    // A null expected pointer means that no profile may be found. The width alone does not decide:
    // 24 mm fits 0x20AF but not 0x20C7, 36 mm is the other way round, and 62 mm needs both the QL
    // flag and a matching product.
    struct Case {
        int width;
        bool isQL;
        std::optional<std::uint16_t> product;
        const MediaProfile* expected;
    } cases[] = {
        {24, false, 0x20C7, nullptr},
        {24, false, 0x20AF, &MediaProfiles::tze24mm()},
        {24, false, std::nullopt, &MediaProfiles::tze24mm()},
        {36, false, 0x20C7, &MediaProfiles::tze36mm()},
        {36, false, 0x20AF, nullptr},
        {36, false, 0x2042, &MediaProfiles::tze36mm()},
        {62, true, 0x209B, &MediaProfiles::dk62mm()},
        {29, true, 0x209B, &MediaProfiles::dk29mm()},
        {12, true, std::nullopt, &MediaProfiles::dk12mm()},
        {62, true, 0x20AF, nullptr},
        {62, false, std::nullopt, nullptr},
        {50, true, 0x209B, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.isQL);
        const auto found = TagsmithUSB::profile(c.width, c.isQL, c.product);
        if (c.expected) {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, *c.expected);
        } else {
            EXPECT_FALSE(found);
        }
    }
}

TEST(TagsmithUSB, DiscoversBrotherDevicesOnly) {
    FakeUsbClock clock;
    FakeUsbBus bus(clock);
    bus.add({.vendorID = 0x1234, .productID = 0x209B});
    bus.add({.productID = 0x209B, .serial = "K9"});
    bus.add({.productID = 0x2042});
    bus.add({.productID = 0x20AF, .serial = "X", .openFails = true});
    bus.add({.productID = 0x20C7, .serial = "Y", .serialUnreadable = true});
    const auto usb = bus.usb();
    // The total counts every USB device, including the one with the foreign vendor id, while
    // discover lists only the four that match.
    EXPECT_EQ(usb.totalDeviceCount(), 5);
    // A printer that cannot be opened, or whose serial cannot be read, is still listed, with an
    // empty serial. It would otherwise vanish from the list for the user.
    EXPECT_EQ(usb.discover(), (std::vector<TagsmithUSBDevice>{{0x209B, "K9", "QL-800"},
                                                              {0x2042, "", "Brother (0x2042)"},
                                                              {0x20AF, "", "PT-P710BT"},
                                                              {0x20C7, "", "PT-P910BT"}}));
    // Discovery opens printers to read their serials and has to close each of them again.
    for (const auto& device : bus.devices)
        EXPECT_EQ(device->openConnections, 0);

    // A listing error empties the device list, but its negative code is passed on through the
    // count, so callers can tell an error from zero devices.
    bus.listError = -99;
    EXPECT_TRUE(usb.discover().empty());
    EXPECT_EQ(usb.totalDeviceCount(), -99);
    // The listing error is still set, yet the count is -1: a backend that failed to start is
    // noticed before anything is listed.
    bus.startFails = true;
    EXPECT_TRUE(usb.discover().empty());
    EXPECT_EQ(usb.totalDeviceCount(), -1);
}

// Runs against the real USB stack, so it expects a machine with no supported printer plugged in.
// The device count depends on that machine, which is why it is called but not compared.
TEST(TagsmithUSB, RealAdapterWithoutAPrinterFindsNothing) {
    const TagsmithUSB usb;
    EXPECT_TRUE(usb.discover().empty());
    (void)usb.totalDeviceCount();
    // Printing to a printer that is not there fails cleanly.
    const auto outcome = usb.print({{1, 2}}, {0x209B, "", "QL-800"}, MediaProfiles::dk62mm(), false);
    EXPECT_EQ(outcome, Outcome{Outcome::OpenFailed{}});
}

TEST(TagsmithUSBSession, PicksThePrinterBySerial) {
    FakeUsbClock clock;
    FakeUsbBus bus(clock);
    auto first = bus.add({.productID = 0x209B, .serial = "A"});
    auto second = bus.add({.productID = 0x209B, .serial = "B"});
    {
        auto session = TagsmithUSBSession::open(bus.factory()(), clock, 0x209B, "B");
        ASSERT_TRUE(session);
        // The session owns its connection: the count stays at 1 while the session lives and drops
        // to 0 after the block.
        EXPECT_EQ(second->openConnections, 1);
        EXPECT_EQ(first->openConnections, 0); // looked at and closed again
    }
    EXPECT_EQ(second->openConnections, 0);
    {
        // An empty serial accepts the first printer with the right product id.
        auto session = TagsmithUSBSession::open(bus.factory()(), clock, 0x209B, "");
        ASSERT_TRUE(session);
        EXPECT_EQ(first->openConnections, 1);
    }
    // Both serials can be read and neither is C, so no printer qualifies. The next line fails on
    // the product id instead.
    EXPECT_FALSE(TagsmithUSBSession::open(bus.factory()(), clock, 0x209B, "C"));
    EXPECT_FALSE(TagsmithUSBSession::open(bus.factory()(), clock, 0x20AF, ""));
    first->serialUnreadable = true;
    // A printer whose serial cannot be read cannot be ruled out, so it is accepted even though C
    // was asked for. A device with a readable, different serial is still refused.
    EXPECT_TRUE(TagsmithUSBSession::open(bus.factory()(), clock, 0x209B, "C"));
}

TEST(TagsmithUSBSession, StatusReadsKeepOnlyFullBlocks) {
    FakeUsbClock clock;
    FakeUsbBus bus(clock);
    auto printer = bus.add({.productID = 0x209B});
    // The three-byte read must be skipped, not parsed. The width of 38 then proves that the status
    // came from the full block, after two reads in total.
    printer->afterWrite = {{FakeRead::shortRead(), FakeRead::block(statusBlock(0, 0, 0, 0, 38))}};
    auto session = TagsmithUSBSession::open(bus.factory()(), clock, 0x209B, "");
    ASSERT_TRUE(session);
    const auto status = session->requestStatus(true);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->mediaWidthMM, 38);
    std::vector<std::uint8_t> request(100, 0);
    request.insert(request.end(), {0x1B, 0x40, 0x1B, 0x69, 0x53});
    EXPECT_EQ(printer->written, std::vector<std::vector<std::uint8_t>>{request});
    EXPECT_EQ(printer->reads, 2);

    // Silence: six windows of 1.5 s, then nothing.
    const double before = clock.seconds();
    // No replies are scripted for this second request, so every read runs into its timeout.
    EXPECT_FALSE(session->requestStatus(true));
    EXPECT_NEAR(clock.seconds() - before, 9.0, 0.001);
}

/// One print against a fake printer with a virtual clock.
struct PrintRun {
    // The clock is declared before the bus because the bus keeps a reference to it; members are
    // built in this order and destroyed in reverse.
    FakeUsbClock clock;
    FakeUsbBus bus{clock};
    std::shared_ptr<FakePrinter> printer;
    std::vector<std::string> trace;
    std::stop_source stop;

    explicit PrintRun(FakePrinter setup) { printer = bus.add(std::move(setup)); }

    Outcome print(std::size_t labels, const MediaProfile& profile, bool red = false) {
        std::vector<std::vector<std::uint8_t>> streams;
        // Each stream is one byte longer than the last, 10, 11, 12 and so on, so the written data
        // shows which label was sent.
        for (std::size_t i = 0; i < labels; ++i)
            streams.push_back(std::vector<std::uint8_t>(10 + i, 0xAB));
        const TagsmithUSBDevice device{printer->productID, printer->serial.value_or(""),
                                       TagsmithUSB::modelName(printer->productID)};
        const auto outcome = bus.usb().print(
            streams, device, profile, red, [this](const std::string& line) { trace.push_back(line); },
            stop.get_token());
        // Checked after every run, so each test that prints also covers the release of the
        // connection for its own outcome.
        EXPECT_EQ(printer->openConnections, 0) << "the connection is released on every path";
        return outcome;
    }
};

std::vector<FakeRead> reply(std::vector<std::uint8_t> block) { return {FakeRead::block(std::move(block))}; }
// The usual pair of replies for a good label: a block that reports the start of printing, then one
// that reports completion.
std::vector<FakeRead> printedLabel() {
    return {FakeRead::block(statusBlock(0x06, 0x01)), FakeRead::block(statusBlock(0x01))};
}

TEST(TagsmithPrintJob, RefusesBeforeSending) {
    struct Case {
        const char* name;
        std::uint16_t product;
        const MediaProfile* profile;
        bool red;
        std::vector<std::uint8_t> statusReply;
        Outcome expected;
        std::string message;
    } cases[] = {
        {"QL-800 with TZe 24", 0x209B, &MediaProfiles::tze24mm(), false, {},
         Outcome{Outcome::UnsupportedLayout{"TZe 24 mm", {"DK 62 mm continuous", "DK 38 mm continuous",
                                                          "DK 29 mm continuous", "DK 12 mm continuous"}}},
         "Tagsmith can't print TZe 24 mm on the QL-800 yet; that layout is for a different print head. "
         "Nothing was sent. Set Label Media to DK 62 mm continuous or DK 38 mm continuous or DK 29 mm "
         "continuous or DK 12 mm continuous for this printer."},
        {"PT-P710BT with DK 62", 0x20AF, &MediaProfiles::dk62mm(), false, {},
         Outcome{Outcome::UnsupportedLayout{"DK 62 mm continuous", {"TZe 24 mm"}}},
         "Tagsmith can't print DK 62 mm continuous on the PT-P710BT yet; that layout is for a "
         "different print head. Nothing was sent. Set Label Media to TZe 24 mm for this printer."},
        {"printer error", 0x209B, &MediaProfiles::dk62mm(), false, statusBlock(0, 0, 0x01, 0x10),
         Outcome{Outcome::PrinterError{{"No media", "Cover open"}}},
         "Printer error: No media, Cover open."},
        {"mismatch", 0x209B, &MediaProfiles::dk62mm(), false, statusBlock(0, 0, 0, 0, 29),
         Outcome{Outcome::MediaMismatch{29, 62}},
         "Media mismatch: 29 mm tape loaded, but the label is set for 62 mm. Change the Label Media "
         "or load matching tape."},
        {"red on 0x08", 0x209B, &MediaProfiles::dk62mm(), true, statusBlock(0, 0, 0, 0, 62, 0x08),
         Outcome{Outcome::NeedsTwoColorMedia{}},
         "Red elements require two-color media (e.g. DK-22251); the loaded roll is black-only."},
        {"red on 0x00", 0x209B, &MediaProfiles::dk62mm(), true, statusBlock(0, 0, 0, 0, 62, 0x00),
         Outcome{Outcome::NeedsTwoColorMedia{}},
         "Red elements require two-color media (e.g. DK-22251); the loaded roll is black-only."},
        {"no status", 0x209B, &MediaProfiles::dk62mm(), false, {}, Outcome{Outcome::NoStatus{}},
         "QL-800 didn't answer a status check, so nothing was sent (tape width and errors couldn't "
         "be checked). Make sure it's on and awake, then print again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRun run({.productID = c.product});
        // An empty reply leaves the script empty, so the printer stays silent and the job ends
        // without a status.
        if (!c.statusReply.empty())
            run.printer->afterWrite = {reply(c.statusReply)};
        const auto outcome = run.print(2, *c.profile, c.red);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(outcome.message(TagsmithUSB::modelName(c.product)), c.message);
        // The one write allowed is the status request. Layout refusals do not even get that far,
        // as the check on opens below shows.
        EXPECT_LE(run.printer->written.size(), 1u) << "no label was sent";
        if (std::holds_alternative<Outcome::UnsupportedLayout>(c.expected.value)) {
            EXPECT_EQ(run.printer->opens, 0);
        }
    }
}

TEST(TagsmithPrintJob, OpenFailures) {
    // Failing to open the device and failing to claim its interface are reported as the same
    // outcome, and neither may write anything.
    for (auto setup : {FakePrinter{.productID = 0x209B, .openFails = true},
                       FakePrinter{.productID = 0x209B, .claimFails = true}}) {
        PrintRun run(setup);
        const auto outcome = run.print(1, MediaProfiles::dk62mm());
        EXPECT_EQ(outcome, Outcome{Outcome::OpenFailed{}});
        EXPECT_EQ(outcome.message("QL-800"), "Could not open QL-800 over USB (awake and connected?).");
        EXPECT_TRUE(run.printer->written.empty());
    }
    // A printer outside the table skips the head check and is opened.
    PrintRun unknown({.productID = 0x2042});
    // No reply is scripted, so this print does not succeed; only the attempt to open the printer
    // matters here.
    unknown.print(1, MediaProfiles::dk62mm());
    EXPECT_EQ(unknown.printer->opens, 1);
}

TEST(TagsmithPrintJob, RedPassesOnTwoColourRolls) {
    // Both text colour values count as two-colour media, while the refusal test above uses 0x08
    // and 0x00 for rolls that do not.
    for (std::uint8_t colour : {0x81, 0x01}) {
        PrintRun run({.productID = 0x209B});
        run.printer->afterWrite = {reply(statusBlock(0, 0, 0, 0, 62, colour)), printedLabel()};
        EXPECT_EQ(run.print(1, MediaProfiles::dk62mm(), true), (Outcome{Outcome::Printed{1, {}}}));
    }
}

TEST(TagsmithPrintJob, VerdictsFromWhatThePrinterSays) {
    const auto& tze = MediaProfiles::tze24mm();
    // Seventy blocks are more than the listener will take, so the cap ends this case and not a
    // lack of replies. None of them reports a start, hence the verdict that printing never began.
    std::vector<FakeRead> budget(70, FakeRead::block(statusBlock(0x00, 0, 0, 0, 24)));
    std::vector<FakeRead> startedThenQuiet = {FakeRead::block(statusBlock(0x06, 0x01, 0, 0, 24))};
    struct Case {
        const char* name;
        std::vector<FakeRead> afterLabel;
        Outcome expected;
        int reads; // reads while listening
    } cases[] = {
        {"completion then silence", printedLabel(), Outcome{Outcome::Printed{1, {}}}, 3},
        {"completion then more blocks", {FakeRead::block(statusBlock(0x01)), FakeRead::block(statusBlock(0x00)),
                                         FakeRead::block(statusBlock(0x06, 0x00))},
         Outcome{Outcome::Printed{1, {}}}, 4},
        {"six silent windows", {}, Outcome{Outcome::NotStarted{0, 1}}, 6},
        {"started then twenty silent windows", startedThenQuiet, Outcome{Outcome::StartedUnconfirmed{0, 1}}, 21},
        {"sixty-read cap", budget, Outcome{Outcome::NotStarted{0, 1}}, 60},
        {"cover open", {FakeRead::block(statusBlock(0x02, 0, 0, 0x10))},
         Outcome{Outcome::PrinterError{{"Cover open"}}}, 1},
        {"print error", {FakeRead::block(statusBlock(0x02))}, Outcome{Outcome::PrinterError{{"Print error"}}}, 1},
        {"turned off", {FakeRead::block(statusBlock(0x04))},
         Outcome{Outcome::PrinterError{{"Printer turned off"}}}, 1},
        {"unplugged", {FakeRead::disconnect()}, Outcome{Outcome::PrinterError{{"Printer disconnected"}}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRun run({.productID = 0x20AF});
        // The status reply must report 24 mm, or the job would end as a media mismatch before the
        // label is written.
        run.printer->afterWrite = {reply(statusBlock(0, 0, 0, 0, 24)), c.afterLabel};
        EXPECT_EQ(run.print(1, tze), c.expected);
        // One read is taken off for the status check, which is answered at once.
        EXPECT_EQ(run.printer->reads - 1, c.reads);
    }
}

// Covers the three moments at which a printer can vanish: while the job listens to a label, while
// it writes one, and while it waits for the status.
TEST(TagsmithPrintJob, UnpluggedPrinterEndsAtOnce) {
    PrintRun run({.productID = 0x209B});
    run.printer->afterWrite = {reply(statusBlock(0)), {FakeRead::block(statusBlock(0x06, 0x01)), FakeRead::disconnect()}};
    const auto outcome = run.print(3, MediaProfiles::dk62mm());
    EXPECT_EQ(outcome.message("QL-800"), "Printer error: Printer disconnected.");
    // The two blocks cost 10 ms each and the disconnect nothing, so about 0.02 s pass. Waiting out
    // even one silent window would take longer than the limit.
    EXPECT_LT(run.clock.seconds(), 1.0);
    // The status request and the first label; the other two labels must not be sent to a printer
    // that is gone.
    EXPECT_EQ(run.printer->written.size(), 2u);

    PrintRun writing({.productID = 0x209B});
    writing.printer->afterWrite = {reply(statusBlock(0))};
    writing.printer->writeResults = {UsbResult::ok, UsbResult::disconnected};
    EXPECT_EQ(writing.print(2, MediaProfiles::dk62mm()),
              (Outcome{Outcome::PrinterError{{"Printer disconnected"}}}));

    PrintRun asking({.productID = 0x209B});
    asking.printer->afterWrite = {{FakeRead::disconnect()}};
    EXPECT_EQ(asking.print(2, MediaProfiles::dk62mm()),
              (Outcome{Outcome::PrinterError{{"Printer disconnected"}}}));
}

TEST(TagsmithPrintJob, WriteFailureStopsAtThatLabel) {
    PrintRun run({.productID = 0x209B});
    run.printer->afterWrite = {reply(statusBlock(0)), printedLabel()};
    // Results are matched to writes in order, so the failure hits the third write, which is label
    // 2.
    run.printer->writeResults = {UsbResult::ok, UsbResult::ok, UsbResult::failed};
    const auto outcome = run.print(4, MediaProfiles::dk62mm());
    // The message names only the error and does not mention that label 1 had been printed.
    EXPECT_EQ(outcome.message("QL-800"), "Printer error: USB write failed.");
    // The fake also records the failed write, so three entries mean status, label 1 and label 2.
    // Labels 3 and 4 were never tried.
    EXPECT_EQ(run.printer->written.size(), 3u);
}

TEST(TagsmithPrintJob, SeveralLabelsWarningsAndTrace) {
    PrintRun run({.productID = 0x209B});
    const auto weakStatus = statusBlock(0x01, 0, 0x08);
    // The late status reply moves the clock to 1.52 s. Writing takes no time on the fake, so the
    // first trace line carries exactly this time.
    run.printer->afterWrite = {{FakeRead::block(statusBlock(0), std::chrono::milliseconds(1520))},
                               printedLabel(),
                               {FakeRead::block(weakStatus)}};
    const auto outcome = run.print(2, MediaProfiles::dk62mm());
    // The warning arrives only with the completion of label 2 and must still reach the final
    // message, without turning the result into an error.
    EXPECT_EQ(outcome.message("QL-800"),
              "Printed 2 labels to QL-800. Warning: weak batteries (run the printer on its AC "
              "adapter; a low battery can stop the tape before the cut).");
    ASSERT_GE(run.trace.size(), 4u);
    EXPECT_EQ(run.trace[0], "[  1.52s] wrote label 1 of 2 (10 bytes)");
    // The time stamp, with its brackets and the space after it, is ten characters wide. Cutting it
    // off leaves the text that does not depend on the clock.
    EXPECT_EQ(run.trace[1].substr(10), "status type=0x06 phase=0x01 err=00 00");
    EXPECT_EQ(run.trace.back().substr(10), "listening ended, verdict printed");
    EXPECT_EQ(run.printer->written[1], std::vector<std::uint8_t>(10, 0xAB));
    EXPECT_EQ(run.printer->written[2], std::vector<std::uint8_t>(11, 0xAB));

    PrintRun failing({.productID = 0x20AF});
    // Labels 1 and 2 succeed and label 3 reports an error, so the four writes are the status
    // request and three labels.
    failing.printer->afterWrite = {reply(statusBlock(0, 0, 0, 0, 24)), printedLabel(), printedLabel(),
                                   {FakeRead::block(statusBlock(0x02, 0, 0x01))}};
    EXPECT_EQ(failing.print(4, MediaProfiles::tze24mm()),
              (Outcome{Outcome::PrinterError{{"No media"}}}));
    EXPECT_EQ(failing.trace.back().substr(10), "failed: [\"No media\"]");
    EXPECT_EQ(failing.printer->written.size(), 4u) << "the fourth label is never sent";

    PrintRun empty({.productID = 0x209B});
    empty.printer->afterWrite = {reply(statusBlock(0))};
    // A job without labels counts as a success with zero printed.
    EXPECT_EQ(empty.print(0, MediaProfiles::dk62mm()), (Outcome{Outcome::Printed{0, {}}}));
}

TEST(TagsmithPrintJob, StopsBetweenLabelsAndStatusReads) {
    PrintRun run({.productID = 0x209B});
    run.printer->afterWrite = {reply(statusBlock(0)), printedLabel(), printedLabel()};
    // Stop while the second label is being listened to.
    run.printer->onRead = [&](int reads) {
        // Reads are counted from 0 and read 0 answers the status check; read 5 falls within the
        // listening for label 2.
        if (reads == 5)
            run.stop.request_stop();
    };
    const auto outcome = run.print(4, MediaProfiles::dk62mm());
    // The stop takes effect between labels: label 2 is listened to until it is done and counts as
    // printed, and label 3 is not written.
    EXPECT_EQ(outcome, (Outcome{Outcome::Cancelled{2, 4}}));
    EXPECT_EQ(outcome.message("QL-800"), "Printing cancelled after 2 of 4 labels.");
    EXPECT_EQ(run.trace.back().substr(10), "cancelled after label 2 of 4");
    EXPECT_EQ(run.printer->written.size(), 3u) << "every written label was whole";

    PrintRun early({.productID = 0x209B});
    // A stop that is already requested must end the job before even the status request goes out.
    early.stop.request_stop();
    EXPECT_EQ(early.print(3, MediaProfiles::dk62mm()), (Outcome{Outcome::Cancelled{0, 3}}));
    EXPECT_TRUE(early.printer->written.empty());
}

TEST(TagsmithPrintOutcome, Messages) {
    // Outcomes are built by hand here, so wording that a full job would rarely reach can be
    // checked too.
    struct Case {
        Outcome outcome;
        const char* model;
        const char* text;
    } cases[] = {
        {{Outcome::Printed{1, {}}}, "QL-800", "Printed 1 label to QL-800."},
        {{Outcome::Printed{2, {"a", "b"}}}, "QL-800", "Printed 2 labels to QL-800. Warning: a, b."},
        {{Outcome::NotStarted{2, 4}}, "PT-P710BT",
         "Printed 2 of 4 labels. PT-P710BT took label 3 of 4 but never started printing. Switch the "
         "printer off and on, then print again."},
        {{Outcome::NotStarted{0, 4}}, "PT-P710BT",
         "PT-P710BT took label 1 of 4 but never started printing. Switch the printer off and on, "
         "then print again."},
        {{Outcome::StartedUnconfirmed{0, 1}}, "QL-800",
         "QL-800 started the label but never reported it finished. Check it fed out and cut before "
         "printing again."},
        {{Outcome::StartedUnconfirmed{1, 3}}, "QL-800",
         "Printed 1 of 3 labels. QL-800 started label 2 of 3 but never reported it finished. Check "
         "it fed out and cut before printing again."},
        {{Outcome::PrinterError{}}, "QL-800", "Printer error: unknown."},
        {{Outcome::UnsupportedLayout{"5 mm", {}}}, "QL-800",
         "Tagsmith can't print 5 mm on the QL-800 yet; that layout is for a different print head. "
         "Nothing was sent."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.outcome.message(c.model), c.text);
}

TEST(TagsmithPrintJob, UnknownProfileIsNamedByWidth) {
    auto odd = MediaProfiles::dk62mm();
    // The changed width matches no known profile, so the message falls back to the width, cut to
    // whole millimetres: 50.7 becomes 50, not 51.
    odd.tapeWidthMillimeters = 50.7;
    PrintRun run({.productID = 0x20AF});
    EXPECT_EQ(run.print(1, odd),
              (Outcome{Outcome::UnsupportedLayout{"50 mm", {"TZe 24 mm"}}}));
}

} // namespace
} // namespace reelkit
