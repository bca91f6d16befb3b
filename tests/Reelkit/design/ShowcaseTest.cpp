// Assembles one page from every component and writes it to
// design-showcase.png in the build folder, so the dark theme can be looked at.
#include <QDir>
#include <QVBoxLayout>

#include "DesignTest.h"
#include "core/LogBuffer.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSCommandPicker.h"
#include "design/DSInput.h"
#include "design/DSKV.h"
#include "design/DSPage.h"
#include "design/DSPortField.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "design/WrappingHStack.h"
#include "support/ManualScheduler.h"

namespace reelkit {
namespace {

using ShowcaseTest = test::DesignTest;

// The layout reparents each child to the returned widget, which has no parent itself until the
// caller puts it into a layout. Whatever takes the row therefore owns the children too.
QWidget* hbox(std::initializer_list<QWidget*> children) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* child : children)
        layout->addWidget(child);
    // The stretch takes up the spare width, so the children stay packed at the left.
    layout->addStretch(1);
    return row;
}

// Fills the page from top to bottom, feeds the log, then lays out and grabs the result. Only the
// saving, the image width and one margin pixel are checked, so a component that draws wrongly can
// pass here and show only in the picture.
TEST_F(ShowcaseTest, RendersAPageOfEveryComponent) {
    auto scheduler = std::make_shared<test::ManualScheduler>();
    // Declared before the page on purpose: locals are destroyed in reverse order, so the page and
    // the log panel in it go while the buffer they were built on still exists.
    LogBuffer buffer(scheduler);

    QWidget page;
    // This is the colour the last check looks for in the margin.
    page.setProperty("dsSurface", DS::Color::appBg());
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* head = new DSPageHead("Design system", QString("Every component on one page"));
    head->addAction(new DSButton("Reset", DSButton::Variant::neutral, {.compact = true}));
    head->addAction(
        new DSButton("Start", DSButton::Variant::primary, {.iconName = "arrow.clockwise"}));
    column->addWidget(head);
    auto* body = new DSPageBody;
    // The head has stretch 0 and the body 1, so spare height goes to the body.
    column->addWidget(body, 1);

    auto* tabs = new DSTabBar({{0, "Copy"}, {1, "Verify"}, {2, "Seal"}});
    tabs->setSelection(1);
    body->addWidget(tabs);

    auto* inputs = new DSSection("Source and destinations", {.iconName = "externaldrive"});
    inputs->addHeadRight(new DSStatePill("READY", DSStatePill::State::ok));
    inputs->addRow("Name")->addWidget(new DSInput({.placeholder = "Untitled show"}));
    auto* port = new DSPortField(32132);
    inputs->addRow("Port")->addWidget(port);
    auto* browse = new DSBrowseEditable(
        {.placeholder = "None selected", .clearable = true, .acceptsDrops = true});
    browse->setText("/media/dit/A001_C002");
    inputs->addRow("Source")->addWidget(browse);
    inputs->addRow("Checksum")
        ->addWidget(new DSValueField("/media/dit/SHOW_01/Day 03/A001/A001C002_240101_R1AB.mov",
                                     {.monospaced = true}));
    inputs->addRow("A label long enough to wrap onto a second line")
        ->addWidget(new DSInput(
            {.placeholder = "Numeric", .monospaced = true, .numeric = true, .width = 120}));
    auto* check = new DSCheck("Verify after copy");
    check->setOn(true);
    auto* radioOn = new DSRadio("rsync");
    radioOn->setOn(true);
    inputs->addRow("Options")->addWidget(
        hbox({check, new DSCheck("Eject when done", true), radioOn, new DSRadio("Native")}));
    auto* segmented = new DSSegmented({{0, "xxh64"}, {1, "md5"}, {2, "sha1"}});
    segmented->setSelection(0);
    inputs->addRow("Hash")->addWidget(segmented);
    inputs->addRow("Button 1")->addWidget(new DSCommandPicker(AppCommand::syncSelectedJob2));
    inputs->addWidget(new DSDivider);
    auto* disabled = new DSButton("Disabled", DSButton::Variant::primary);
    // Same variant as "Primary" in the row below, so the picture sets an enabled and a disabled
    // button of one kind side by side.
    disabled->setEnabled(false);
    inputs->addWidget(
        hbox({new DSButton("Primary", DSButton::Variant::primary),
              new DSButton("Ghost", DSButton::Variant::ghost, {.iconName = "folder"}),
              new DSButton("Danger", DSButton::Variant::danger, {.iconName = "trash"}),
              new DSButton("Neutral", DSButton::Variant::neutral), disabled}));
    inputs->addWidget(hbox({new DSStatePill("OK", DSStatePill::State::ok),
                            new DSStatePill("IDLE", DSStatePill::State::idle),
                            new DSStatePill("WARN", DSStatePill::State::warn),
                            new DSStatePill("FAILED", DSStatePill::State::err)}));
    inputs->addWidget(new DSMutedNote(
        "Notes wrap onto as many lines as they need. Drop a folder anywhere on the source row to "
        "use it; a dropped file stands for the folder that holds it."));
    body->addWidget(inputs);

    auto* summary = new DSSection("Summary", {.iconName = "doc.text"});
    auto* sub = new DSSubcard;
    // "Files" names no emphasis and so shows the default look next to the other three.
    sub->addWidget(new DSKV({{"Files", "1,204"},
                             {"Verified", "1,204", DSKVItem::Emphasis::ok},
                             {"Pending", "0", DSKVItem::Emphasis::muted},
                             {"Speed", "412.7 MB/s", DSKVItem::Emphasis::accent}}));
    summary->addWidget(sub);
    summary->addWidget(
        new FlowChips({"GET /health", "GET /status", "GET /commands", "POST /button/1",
                       "POST /button/2", "POST /button/3", "POST /command/<name>"}));
    body->addWidget(summary);

    auto* logSection = new DSSection("Activity Log", {.iconName = "terminal", .cardFlush = true});
    logSection->addHeadRight(
        new DSButton("Clear Log", DSButton::Variant::ghost, {.compact = true}));
    // The panel gets the buffer while it is still empty, so the lines appended below have to reach
    // a panel that already exists.
    auto* panel = new DSLogPanel(buffer);
    panel->setFixedHeight(150);
    logSection->addWidget(panel);
    body->addWidget(logSection);

    buffer.append(LogSeverity::debug, "Probing /media/dit/SHOW_01");
    buffer.append(LogSeverity::info, "Copy started: 1,204 files");
    buffer.append(LogSeverity::warning, "Destination is nearly full");
    buffer.append(LogSeverity::error, "Checksum mismatch: A001C002.mov");
    buffer.append(LogSeverity::success, "Seal written: ascmhl/0001_A001_2024-01-01_120000Z.mhl");
    // Moves the scheduler's time on by one whole interval, so that a flush waiting on it falls due
    // without a real wait. It must stand after the appends and before the grab for the lines to be
    // in the picture.
    scheduler->advance(LogBuffer::flushInterval);

    page.resize(900, 1250);
    page.show();
    layoutNow();

    const QImage image = page.grab().toImage();
    const QString path =
        QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("design-showcase.png");
    // A failed save, as when the output folder does not exist, ends the test here with the path in
    // the message.
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // The grab is in device pixels, so this holds at a device pixel ratio of 1. It also fails if a
    // component's minimum width pushes the page beyond the 900 asked for.
    EXPECT_EQ(image.width(), 900);
    // The margin of the page body shows the page background.
    const QPoint inMargin = body->mapTo(&page, QPoint(10, body->height() - 5));
    // The point lies 10 pixels in from the body's left edge and 5 above its bottom, turned into
    // page coordinates because the image is of the whole page.
    EXPECT_EQ(image.pixelColor(inMargin).rgb(), DS::Color::appBg().rgb());
}

} // namespace
} // namespace reelkit
