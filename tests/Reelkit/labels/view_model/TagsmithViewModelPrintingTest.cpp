#include <gtest/gtest.h>

#include <future>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "TagsmithViewModelFixture.h"
#include "labels/printing/TagsmithPrintEncoder.h"

namespace reelkit::test {
namespace {

/// Replies of a printer that takes every label: the status before the job,
/// then "printing" and "completed" after each label.
std::vector<std::vector<FakeRead>> happyPrinter(std::uint8_t widthMM, std::size_t labels,
                                                std::uint8_t textColor = 0x01) {
    std::vector<std::vector<FakeRead>> replies = {
        {FakeRead::block(statusBlock(0, 0, 0, 0, widthMM, textColor))}};
    for (std::size_t i = 0; i < labels; ++i)
        replies.push_back({FakeRead::block(statusBlock(0x06, 0x01, 0, 0, widthMM)),
                           FakeRead::block(statusBlock(0x01, 0, 0, 0, widthMM))});
    return replies;
}

class TagsmithPrinting : public TagsmithViewModelFixture {
protected:
    TagsmithUSBDevice ql() { return {TagsmithUSB::ql800, "Q1", "QL-800"}; }
    TagsmithUSBDevice ptouch() { return {TagsmithUSB::ptP710bt, "P1", "PT-P710BT"}; }

    /// Waits for the running print to post its outcome.
    void finish() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isPrinting(); }, 20000));
    }

    /// Three drive labels on DK 62 mm, box labels off.
    void threeLabels() {
        model().updateTapeSize(TagsmithTapeSize::dk62mm);
        model().setPrintBoxLabels(false);
        addNamed("A001");
        addNamed("A002");
        addNamed("A003");
        ASSERT_EQ(model().renderedLabels().size(), 3u);
    }
};

TEST_F(TagsmithPrinting, SendsCopiesOfEachLabelTogether) {
    threeLabels();
    auto printer = bus.add({.productID = TagsmithUSB::ql800, .serial = "Q1"});
    printer->afterWrite = happyPrinter(62, 6);
    model().setPrintCopies(2);
    model().printToUSB(ql());
    EXPECT_TRUE(model().isPrinting());
    finish();

    ASSERT_EQ(printer->written.size(), 7u); // the status request, then six labels
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto& label : model().renderedLabels()) {
        const auto stream = TagsmithPrintEncoder::encode(label, TagsmithUSB::ql800).data;
        expected.push_back(stream);
        expected.push_back(stream);
    }
    EXPECT_EQ(std::vector(printer->written.begin() + 1, printer->written.end()), expected);
    const auto lines = logLines();
    EXPECT_EQ(lines[lines.size() - 2],
              std::pair(LogSeverity::info,
                        std::string("Printing 6 label(s) to QL-800 (3 \u00d7 2 copies)\u2026")));
    EXPECT_EQ(lines.back().first, LogSeverity::success);
}

TEST_F(TagsmithPrinting, CopiesAreClampedAndOnlyTheSelectionPrints) {
    threeLabels();
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "Printing 2 label(s) to QL-800\u2026"},
        {25, "Printing 20 label(s) to QL-800 (2 \u00d7 10 copies)\u2026"},
    };
    model().setGroupSelected(model().labelGroups()[1], false);
    for (const auto& [copies, line] : cases) {
        auto printer =
            bus.add({.productID = TagsmithUSB::ql800, .serial = "Q1", .openFails = true});
        model().setPrintCopies(copies);
        model().printToUSB(ql());
        finish();
        const auto lines = logLines();
        EXPECT_EQ(lines[lines.size() - 2].second, line);
        EXPECT_EQ(lines.back().first, LogSeverity::error); // the printer could not be opened
        bus.devices.clear();
    }
    model().setAllLabelsSelected(false);
    model().printToUSB(ql());
    EXPECT_FALSE(model().isPrinting());
    EXPECT_EQ(logLines().back(),
              std::pair(LogSeverity::warning, std::string("No labels selected to print.")));
}

TEST_F(TagsmithPrinting, SeverityFollowsTheOutcome) {
    struct Case {
        const char* name;
        std::vector<std::vector<FakeRead>> replies;
        LogSeverity severity;
    };
    std::vector<FakeRead> startedThenQuiet = {FakeRead::block(statusBlock(0x06, 0x01, 0, 0, 62))};
    const std::vector<Case> cases = {
        {"printed", happyPrinter(62, 1), LogSeverity::success},
        {"started, never confirmed",
         {{FakeRead::block(statusBlock(0, 0, 0, 0, 62))}, startedThenQuiet},
         LogSeverity::warning},
        {"wrong roll", {{FakeRead::block(statusBlock(0, 0, 0, 0, 29))}}, LogSeverity::error},
    };
    model().updateTapeSize(TagsmithTapeSize::dk62mm);
    model().setPrintBoxLabels(false);
    addNamed("A001");
    for (const auto& c : cases) {
        bus.devices.clear();
        auto printer = bus.add({.productID = TagsmithUSB::ql800, .serial = "Q1"});
        printer->afterWrite = c.replies;
        model().printToUSB(ql());
        finish();
        EXPECT_EQ(logLines().back().first, c.severity) << c.name;
    }
}

TEST_F(TagsmithPrinting, ASecondPrintIsRefusedAndCancelStopsBetweenLabels) {
    threeLabels();
    auto printer = bus.add({.productID = TagsmithUSB::ql800, .serial = "Q1"});
    printer->afterWrite = happyPrinter(62, 3);
    // Hold the job at the first read after label 1 until the test lets go.
    std::promise<void> reached;
    std::promise<void> release;
    auto released = release.get_future().share();
    printer->onRead = [&, released, done = false](int reads) mutable {
        if (done || printer->written.size() != 2) return;
        done = true;
        (void)reads;
        reached.set_value();
        released.wait();
    };
    QSignalSpy state(&model(), &TagsmithViewModel::printStateChanged);
    model().printToUSB(ql());
    reached.get_future().wait();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().printingLabelIndex() == 1; }, 5000));
    EXPECT_EQ(model().printingLabelTotal(), 3);

    const auto count = logLines().size();
    model().printToUSB(ql());
    EXPECT_EQ(logLines().size(), count + 1);
    EXPECT_EQ(logLines().back().first, LogSeverity::warning);

    model().cancelPrint();
    release.set_value();
    finish();
    EXPECT_EQ(printer->written.size(), 2u);
    EXPECT_EQ(logLines().back().first, LogSeverity::error);
    const TagsmithPrintOutcome cancelled{TagsmithPrintOutcome::Cancelled{1, 3}};
    EXPECT_EQ(logLines().back().second, cancelled.message("QL-800"));
    EXPECT_GE(state.count(), 3);
    EXPECT_EQ(model().printingLabelTotal(), 0);
}

TEST_F(TagsmithPrinting, RedIsRequiredOnlyWhenAQLStreamCarriesIt) {
    // TZe drops red: a set with red elements prints on black-only tape.
    model().setPrintBoxLabels(false);
    addNamed("A001");
    model().setRedElement(TagsmithElement::driveName, true);
    EXPECT_FALSE(TagsmithViewModel::requiresRed(model().renderedLabels()));
    auto printer = bus.add({.productID = TagsmithUSB::ptP710bt, .serial = "P1"});
    printer->afterWrite = happyPrinter(24, 1, 0x01);
    model().printToUSB(ptouch());
    finish();
    EXPECT_EQ(logLines().back().first, LogSeverity::success);

    model().updateTapeSize(TagsmithTapeSize::dk62mm);
    EXPECT_TRUE(TagsmithViewModel::requiresRed(model().renderedLabels()));
    // On DK, a red element on a label kind that is not printed asks nothing.
    model().setRedElement(TagsmithElement::driveName, false);
    model().setRedElement(TagsmithElement::warningTitle, true);
    EXPECT_FALSE(TagsmithViewModel::requiresRed(model().renderedLabels()));
}

TEST_F(TagsmithPrinting, PrintsForTheMediumTheLabelsWereLaidOutFor) {
    // An apply that changes the tape renders again, so the printer is
    // checked for the medium the streams were made for.
    model().setPrintBoxLabels(false);
    addNamed("A001");
    auto settings = model().settings();
    settings.tapeSize = TagsmithTapeSize::dk62mm;
    ASSERT_TRUE(model().applyData(settings.toJson().dump()));
    auto printer = bus.add({.productID = TagsmithUSB::ql800, .serial = "Q1"});
    printer->afterWrite = happyPrinter(62, 1);
    model().printToUSB(ql());
    finish();
    EXPECT_EQ(logLines().back().first, LogSeverity::success);
    const auto expected =
        TagsmithPrintEncoder::encode(model().renderedLabels().front(), TagsmithUSB::ql800).data;
    EXPECT_EQ(printer->written.back(), expected);
}

TEST_F(TagsmithPrinting, DiscoveryLogsOnlyWhenAsked) {
    auto& vm = model();
    vm.refreshPrinters(true);
    EXPECT_EQ(logLines().back(),
              std::pair(LogSeverity::warning, std::string("No USB printers found.")));
    bus.add({.productID = TagsmithUSB::ql800, .serial = "Q1"});
    vm.refreshPrinters(true);
    EXPECT_EQ(logLines().back().second, "Found 1 USB printer.");
    bus.add({.productID = TagsmithUSB::ptP710bt, .serial = "P1"});
    QSignalSpy changed(&vm, &TagsmithViewModel::discoveredPrintersChanged);
    vm.refreshPrinters(true);
    EXPECT_EQ(logLines().back().second, "Found 2 USB printers.");
    vm.refreshPrinters(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(vm.discoveredPrinters().size(), 2u);
}

} // namespace
} // namespace reelkit::test
