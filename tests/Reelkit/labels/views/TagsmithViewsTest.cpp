#include <gtest/gtest.h>

#include <future>

#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <functional>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSRow.h"
#include "design/DSStatePill.h"
#include "design/DSText.h"
#include "labels/layout/TagsmithFontCatalog.h"
#include "labels/views/TagsmithControls.h"
#include "labels/views/TagsmithDrivesPanel.h"
#include "labels/views/TagsmithMountedVolumesCard.h"
#include "labels/views/TagsmithPrintBar.h"
#include "labels/views/TagsmithSetupPanel.h"
#include "labels/views/TagsmithView.h"
#include "view_model/TagsmithViewModelFixture.h"

namespace reelkit::test {
namespace {

class TagsmithViews : public TagsmithViewModelFixture {
protected:
    /// Whether `widget` would be shown were its window on screen.
    static bool shown(const QWidget* widget) {
        return widget && widget->isVisibleTo(widget->window());
    }
};

// --- Page ----------------------------------------------------------------------------

TEST_F(TagsmithViews, PageBreakpointsFollowTheBodyWidth) {
    TagsmithView page(model());
    struct Case {
        int width;
        bool sideBySide;
        bool singleLine;
    };
    for (const auto& c : {Case{1039, false, false}, Case{1040, true, false},
                          Case{1179, true, false}, Case{1180, true, true}}) {
        page.applyContentWidth(c.width);
        EXPECT_EQ(page.isSideBySide(), c.sideBySide) << c.width;
        EXPECT_EQ(page.drivesPanel()->singleLineRows(), c.singleLine) << c.width;
        if (c.sideBySide) { EXPECT_EQ(page.setupPanel()->maximumWidth(), TagsmithView::setupWidth); }
    }
    // The real scroll area drives it.
    page.resize(1000, 800);
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(page.contentWidth(), page.body()->viewport()->width());
    EXPECT_FALSE(page.isSideBySide());
}

TEST_F(TagsmithViews, PillAndProjectStrip) {
    project = ProjectSettings::defaults();
    project.audioDefault = false;
    TagsmithView page(model());
    EXPECT_EQ(page.drivesPill()->text(), "0 DRIVES");
    EXPECT_EQ(page.drivesPill()->state(), DSStatePill::State::idle);
    EXPECT_EQ(page.projectField("Project"), "None");
    EXPECT_EQ(page.projectField("Date"), "None");
    EXPECT_EQ(page.projectField("Audio"), "NONE");
    model().addDrive(Copy::master);
    EXPECT_EQ(page.drivesPill()->text(), "1 DRIVE");
    EXPECT_EQ(page.drivesPill()->state(), DSStatePill::State::ok);
}

// A reader hears the project strip as labels with their values, one text
// each, in the strip's order ("Project: None"), never a value apart from
// its label nor the label twice; and a label is never narrower than its
// word, however narrow the page.
TEST_F(TagsmithViews, TheProjectStripIsHeardAsLabelsWithTheirValues) {
    struct Case {
        const char* job;
        bool audio;
        bool mos;
        QStringList heard; // "%1" is the project's name as shown
    };
    const Case cases[] = {
        {"", false, false,
         {"Project: None", "Date: None", "Codecs: None", "Default audio: NONE", "OCN: Not included"}},
        {"2026-058", true, false, {"Project: %1", "Date: None", "Codecs: None", "Default audio: AUDIO", "OCN: Not included"}},
        {"2026-058", false, true, {"Project: %1", "Date: None", "Codecs: None", "Default audio: MOS", "OCN: Not included"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard.join(", ").toStdString());
        project = ProjectSettings::defaults();
        project.job = c.job;
        project.audioDefault = c.audio;
        project.audioMos = c.mos;
        project.origOnline = project.origOcn = project.origCustom = false;
        project.dnxdh = project.dnxhr = project.proresProxy = project.proresLt = project.customTranscode = false;
        project.customTranscode2Enabled = project.customTranscode3Enabled = false;
        TagsmithView page(model());
        page.resize(640, 700);
        page.show();
        QApplication::processEvents();

        QStringList texts;
        const std::function<void(QAccessibleInterface*)> read = [&](QAccessibleInterface* face) {
            if (face->role() == QAccessible::StaticText && !face->state().invisible)
                texts << face->text(QAccessible::Name);
            for (int i = 0; i < face->childCount(); ++i)
                if (QAccessibleInterface* child = face->child(i)) read(child);
        };
        read(QAccessible::queryAccessibleInterface(&page));
        const qsizetype first = texts.indexOf(QRegularExpression(QStringLiteral("Project: .*")));
        ASSERT_GE(first, 0) << texts.join(" | ").toStdString();
        QStringList expected;
        for (const QString& text : c.heard) expected << (text.contains("%1") ? text.arg(page.projectField("Project")) : text);
        EXPECT_EQ(texts.mid(first, expected.size()), expected);
        for (const char* apart : {"None", "NONE", "AUDIO", "PROJECT", "DATE", "CODECS", "OCN"})
            EXPECT_FALSE(texts.contains(QLatin1String(apart))) << apart << " is heard apart";

        for (QLabel* label : page.findChildren<QLabel*>())
            for (const char* word : {"PROJECT", "DATE", "CODECS", "AUDIO", "OCN"})
                if (label->text() == QLatin1String(word) && !dynamic_cast<DSElidedLabel*>(label)) {
                    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text())) << word;
                    EXPECT_LT(label->height(), 2 * QFontMetrics(label->font()).height()) << word;
                }
    }
}

TEST_F(TagsmithViews, ShowingThePageReadsTheProjectAgain) {
    TagsmithView page(model());
    page.show();
    QApplication::processEvents();
    project.job = "7777";
    EXPECT_NE(page.projectField("Project").left(4), "7777");
    page.hide();
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(page.projectField("Project").left(4), "7777");
}

TEST_F(TagsmithViews, SharedControls) {
    TagsmithSelectToggle toggle;
    toggle.setState(true, "A001 MASTER");
    EXPECT_EQ(toggle.toolTip(), "Exclude A001 MASTER from printing");
    toggle.setState(false, "A001 MASTER");
    EXPECT_EQ(toggle.toolTip(), "Include A001 MASTER in printing");

    TagsmithLabelImage image(44);
    image.setData({1, 2, 3});
    EXPECT_FALSE(image.hasImage());
    EXPECT_TRUE(image.isHidden());
    EXPECT_EQ(image.sizeHint(), QSize(0, 0));

    TagsmithCopiesStepper stepper("Copies", 1, 10);
    stepper.spinBox()->setValue(25);
    EXPECT_EQ(stepper.count(), 10);

    TagsmithFitPill pill;
    const std::vector<std::tuple<TagsmithFitStatus, const char*, DSStatePill::State>> cases = {
        {TagsmithFitStatus::fits(), "FIT", DSStatePill::State::ok},
        {TagsmithFitStatus::continuation(2, 3), "2/3", DSStatePill::State::warn},
        {TagsmithFitStatus::degraded(TagsmithBoxListStrategy::twoColumn), "TWOCOLUMN",
         DSStatePill::State::warn}};
    for (const auto& [status, text, state] : cases) {
        TagsmithFitReport fit;
        fit.status = status;
        pill.setFit(fit);
        EXPECT_EQ(pill.text(), text);
        EXPECT_EQ(pill.state(), state);
    }
}

// --- Drives panel ------------------------------------------------------------------

TEST_F(TagsmithViews, UnassignedRowsAndTheImportMenu) {
    TagsmithDrivesPanel panel(model(), true);
    EXPECT_TRUE(shown(panel.emptyNote()));
    EXPECT_FALSE(shown(panel.unassignedNote()));
    EXPECT_FALSE(shown(panel.importMenuButton()));

    syncJobs = {{2, std::string(), {{"/srv/a/A", "A"}, {"/srv/b/B", "B"}}}};
    model().importCompletedSyncJob(syncJobs.front());
    EXPECT_TRUE(shown(panel.importMenuButton()));
    panel.importMenuButton()->menu()->aboutToShow();
    ASSERT_EQ(panel.importMenuButton()->menu()->actions().size(), 1);
    EXPECT_EQ(panel.importMenuButton()->menu()->actions()[0]->text(), "Sync 2 \u2014 2 drives");
    EXPECT_EQ(TagsmithDrivesPanel::syncImportLabel(2, "A001", 3), "Sync 2: A001 \u2014 3 drives");
    EXPECT_EQ(TagsmithDrivesPanel::syncImportLabel(1, std::nullopt, 1), "Sync 1 \u2014 1 drive");
    // A source name is text from outside: "&" stays an ampersand in the menu.
    syncJobs.push_back({1, std::string("R&D"), {{"/srv/c/C", "C"}}});
    panel.importMenuButton()->menu()->aboutToShow();
    EXPECT_EQ(panel.importMenuButton()->menu()->actions()[1]->text(),
              "Sync 1: R&&D \u2014 1 drive");
    syncJobs.pop_back();

    EXPECT_EQ(panel.unassignedNote()->text(),
              "2 imported drives need a copy role before appearing on labels.");
    auto* row = panel.row(model().settings().set.drives.front().id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->position()->text(), "Needs role");
    EXPECT_EQ(row->rolePicker()->itemText(0), "\u2014 Assign \u2014");
    EXPECT_EQ(row->rolePicker()->currentIndex(), 0);
    EXPECT_FALSE(shown(row->selectToggle()));
    EXPECT_TRUE(shown(row->togglePlaceholder()));
    EXPECT_FALSE(shown(row->fitPill()));
    EXPECT_FALSE(row->actions()[0]->isEnabled());
    EXPECT_EQ(row->actions()[0]->toolTip(), "Assign a role to render this label");
    EXPECT_FALSE(row->actions()[3]->isEnabled());

    // Choosing a role through the picker assigns it.
    const auto settings = model().settings();
    row->rolePicker()->activated(0);
    EXPECT_EQ(model().settings(), settings);
    row->rolePicker()->activated(2);
    EXPECT_EQ(model().settings().set.drives.front().copy, Copy::clone);
    EXPECT_TRUE(row->actions()[0]->isEnabled());
    EXPECT_EQ(row->position()->text(), "Drive 1 of 1");
}

TEST_F(TagsmithViews, VolumeTextsOfARow) {
    TagsmithDrivesPanel panel(model(), true);
    const Uuid id = addNamed("A001");
    const auto status = [&] {
        return static_cast<DSElidedLabel*>(panel.row(id)->volumeStatus())->fullText();
    };
    EXPECT_EQ(status(), "No mounted volume");
    auto settings = model().settings();
    settings.set.drives.front().volumeName = "CARD";
    ASSERT_TRUE(model().applyData(settings.toJson().dump()));
    EXPECT_EQ(status(), "Volume CARD not mounted");

    auto volume = volumeNamed("A001", "/media/u/A001", 2'000'000'000'000);
    volume.serial = "S123";
    volumes->volumes = {volume};
    model().pollMountedVolumes();
    EXPECT_EQ(status(), "A001 \u00b7 1.8 TB \u00b7 ID S123");
    EXPECT_EQ(TagsmithDrivesPanel::linkedSummary(volumeNamed("X")), "X");
}

TEST_F(TagsmithViews, RowsSwitchBetweenOneAndTwoLines) {
    TagsmithDrivesPanel panel(model(), true);
    const Uuid id = addNamed("A001");
    auto* row = panel.row(id);
    row->resize(1200, 60);
    const int oneLine = row->sizeHint().height();
    panel.setSingleLineRows(false);
    EXPECT_GT(row->sizeHint().height(), oneLine);
    // Typing keeps the same row (and its focus) while the set re-renders.
    row->nameField()->setText("A0019");
    row->nameField()->edited("A0019");
    EXPECT_EQ(panel.row(id), row);
    EXPECT_EQ(model().drive(id)->name, "A0019");
}

// --- Setup panel -----------------------------------------------------------------

TEST_F(TagsmithViews, BoxNameRowHidesAndKeepsItsText) {
    TagsmithSetupPanel panel(model());
    model().updateBoxName("SHIP-7");
    EXPECT_TRUE(shown(panel.boxNameRow()));
    panel.boxLabelCheck()->edited(false);
    EXPECT_FALSE(shown(panel.boxNameRow()));
    panel.boxLabelCheck()->edited(true);
    EXPECT_TRUE(shown(panel.boxNameRow()));
    EXPECT_EQ(panel.boxNameField()->text(), "SHIP-7");
}

TEST_F(TagsmithViews, TheSetupTabsKeepTheirCardsWidthAfterAChange) {
    TagsmithSetupPanel panel(model());
    panel.setFixedWidth(400);
    panel.show();
    QApplication::processEvents();
    auto* row = panel.boxNameRow();
    const int width = row->width();
    ASSERT_GT(width, 0);
    for (const bool on : {false, true, false, true}) {
        panel.boxLabelCheck()->edited(on);
        QApplication::processEvents();
        EXPECT_EQ(row->width(), width) << on;
    }
}

TEST_F(TagsmithViews, FitNoteFollowsTheTape) {
    TagsmithSetupPanel panel(model());
    EXPECT_EQ(panel.fitNote()->text(), "Caps TZe drive labels at 3 in to fit Samsung T7/T9 SSDs; "
                                       "longer text is compressed.");
    panel.mediaPicker()->activated(2);
    EXPECT_EQ(model().settings().tapeSize, TagsmithTapeSize::dk62mm);
    EXPECT_EQ(panel.fitNote()->text(),
              "Only affects TZe 24/36 mm tape. No effect on the selected DK roll.");
}

TEST_F(TagsmithViews, FontPickersListMissingFontsAndSystemEntries) {
    TagsmithSetupPanel panel(model());
    auto* text = panel.textFontPicker();
    EXPECT_EQ(text->itemText(0).toStdString(), "System (DejaVu Sans)");
    EXPECT_EQ(panel.codeFontPicker()->itemText(0).toStdString(), "System Mono (DejaVu Sans Mono)");
    model().setTextFont(std::string("Reelkit Missing Sans"));
    EXPECT_EQ(text->currentText(), "Reelkit Missing Sans (not installed)");
    text->activated(0);
    EXPECT_FALSE(model().settings().set.fonts.text);
    // A recommended family is listed once.
    const auto recommended = TagsmithFontCatalog::recommendedText();
    for (const auto& family : recommended) {
        int count = 0;
        for (int i = 0; i < text->count(); ++i)
            count += text->itemText(i) == family ? 1 : 0;
        EXPECT_EQ(count, 1) << family.toStdString();
    }
}

TEST_F(TagsmithViews, LogoRowsAndTheScale) {
    TagsmithSetupPanel panel(model());
    panel.setTab(TagsmithSetupPanel::Tab::logo);
    EXPECT_EQ(panel.logoButton()->text(), "Add Logo\u2026");
    EXPECT_TRUE(shown(panel.logoNote()));
    for (auto* row : panel.logoRows())
        EXPECT_FALSE(shown(row));

    QImage image(30, 10, QImage::Format_ARGB32);
    image.fill(Qt::black);
    const auto file = dir.path() / "logo.png";
    image.save(QString::fromStdString(file.string()));
    dialogs.answers = {file};
    panel.logoButton()->click();
    EXPECT_EQ(panel.logoButton()->text(), "Replace\u2026");
    EXPECT_TRUE(shown(panel.logoThumbnail()));
    EXPECT_TRUE(shown(panel.removeLogoButton()));
    for (auto* row : panel.logoRows())
        EXPECT_TRUE(shown(row));

    for (const auto& [scale, reset, percent] :
         {std::tuple{1.0005, false, "100%"}, std::tuple{1.05, true, "105%"},
          std::tuple{0.25, true, "25%"}}) {
        model().setLogoScale(scale);
        EXPECT_EQ(shown(panel.resetScaleButton()), reset) << scale;
        EXPECT_EQ(panel.scalePercent()->text(), percent) << scale;
    }
    panel.scaleSlider()->setValue(30);
    EXPECT_DOUBLE_EQ(model().settings().set.logo->scale, 1.5);
}

TEST_F(TagsmithViews, WordingAndRedSummaries) {
    TagsmithSetupPanel panel(model());
    EXPECT_EQ(panel.roleTermsLabel()->text(), "All roles use the default wording");
    model().updateRoleLabel(Copy::vfx, "PLATES");
    model().updateRoleLabel(Copy::master, "HERO");
    EXPECT_EQ(panel.roleTermsLabel()->text(), "MASTER \u2192 HERO  \u00b7  VFX \u2192 PLATES");

    model().setRedElement(TagsmithElement::driveName, true);
    model().setRedElement(TagsmithElement::boxHeader, true);
    model().setRedElement(TagsmithElement::warningTitle, true);
    EXPECT_EQ(panel.redLabel()->text(), "Black-only tape");
    model().updateTapeSize(TagsmithTapeSize::dk62mm);
    EXPECT_EQ(panel.redLabel()->text(), "3 elements in red");
    model().setRedElement(TagsmithElement::boxHeader, false);
    model().setRedElement(TagsmithElement::warningTitle, false);
    EXPECT_EQ(panel.redLabel()->text(), "1 element in red");
    model().setRedElement(TagsmithElement::driveName, false);
    EXPECT_EQ(panel.redLabel()->text(), "None");

    // The popover is a Popup window with a check per element on DK.
    panel.redButton()->click();
    ASSERT_TRUE(panel.popover());
    EXPECT_TRUE(panel.popover()->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(panel.popover()->findChildren<DSCheck*>().size(), 11);
    panel.popover()->close();
}

// --- Print bar -----------------------------------------------------------------------

TEST_F(TagsmithViews, PrintBarTitlesPrintersAndSelection) {
    TagsmithPrintBar bar(model());
    EXPECT_EQ(bar.printerMenu()->text(), "No Printer");
    EXPECT_EQ(bar.printButton()->toolTip(),
              "No USB printer found. Connect one, then search again.");
    EXPECT_FALSE(bar.printButton()->isEnabled());
    EXPECT_FALSE(bar.exportMenu()->isEnabled());
    EXPECT_FALSE(shown(bar.selectAllButton()));
    EXPECT_EQ(bar.selectionLabel()->text(), "0 of 0 labels selected");

    model().setPrintBoxLabels(false);
    addNamed("A001");
    addNamed("A002");
    model().setPrintCopies(3);
    bus.add({.productID = TagsmithUSB::ql800, .serial = "Q1"});
    bar.show();
    QApplication::processEvents();
    EXPECT_EQ(bar.printerMenu()->text(), "QL-800 \u00b7 Q1");
    EXPECT_EQ(bar.printButton()->text(), "Print 2 Labels \u00d7 3");
    EXPECT_TRUE(bar.printButton()->isEnabled());
    EXPECT_EQ(bar.selectAllButton()->text(), "Deselect all");
    bar.selectAllButton()->click();
    EXPECT_EQ(bar.selectAllButton()->text(), "Select all");
    EXPECT_FALSE(bar.printButton()->isEnabled());
    EXPECT_TRUE(bar.exportMenu()->isEnabled());
    EXPECT_EQ(TagsmithPrintBar::printTitle(1, 1), "Print 1 Label");
    EXPECT_EQ(TagsmithPrintBar::printerLabel({TagsmithUSB::ql800, "", "QL-800"}), "QL-800");
}

TEST_F(TagsmithViews, PrintBarShowsProgressAndCancels) {
    model().updateTapeSize(TagsmithTapeSize::dk62mm);
    model().setPrintBoxLabels(false);
    addNamed("A001");
    addNamed("A002");
    auto printer = bus.add({.productID = TagsmithUSB::ql800, .serial = "Q1"});
    printer->afterWrite = {
        {FakeRead::block(statusBlock(0, 0, 0, 0, 62))},
        {FakeRead::block(statusBlock(0x06, 0x01)), FakeRead::block(statusBlock(0x01))},
        {FakeRead::block(statusBlock(0x06, 0x01)), FakeRead::block(statusBlock(0x01))}};
    std::promise<void> reached;
    std::promise<void> release;
    auto released = release.get_future().share();
    printer->onRead = [&, released, done = false](int) mutable {
        if (done || printer->written.size() != 2) return;
        done = true;
        reached.set_value();
        released.wait();
    };
    TagsmithPrintBar bar(model());
    bar.show();
    QApplication::processEvents();
    bar.printButton()->click();
    reached.get_future().wait();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar.progressLabel()->text() == "Printing label 1 of 2"; }, 5000));
    EXPECT_TRUE(shown(bar.cancelButton()));
    EXPECT_FALSE(shown(bar.printButton()));
    bar.cancelButton()->click();
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isPrinting(); }, 20000));
    EXPECT_FALSE(shown(bar.cancelButton()));
    EXPECT_TRUE(shown(bar.printButton()));
}

// --- Mounted volumes -----------------------------------------------------------------

TEST_F(TagsmithViews, VolumesCardSummariesLinksAndDividers) {
    volumes->volumes = {volumeNamed("A001", "/media/u/A001"),
                        volumeNamed("SPARE", "/media/u/SPARE")};
    TagsmithMountedVolumesCard card(model());
    EXPECT_EQ(card.unlinkedCount()->text(), "2 not linked to a drive");
    const Uuid id = addNamed("A001");
    EXPECT_EQ(card.unlinkedCount()->text(), "1 not linked to a drive");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(card.list()->findChildren<DSDivider*>().size(), 1); // none after the last row
    bool linked = false;
    for (auto* label : card.list()->findChildren<QLabel*>())
        linked = linked || label->text() == "Linked to A001";
    EXPECT_TRUE(linked);

    card.setShowVolumes(false);
    EXPECT_EQ(card.summaryNote()->text(), "2 mounted volumes, 1 not linked to a drive.");
    EXPECT_EQ(card.toggleButton()->text(), "Show");
    EXPECT_EQ(TagsmithMountedVolumesCard::volumesSummary(1, 0),
              "1 mounted volume, all linked to drives.");
    EXPECT_EQ(TagsmithMountedVolumesCard::volumesSummary(0, 0), "No mounted volumes found.");
    // A drive without a name still holds its volume by the volume name.
    model().updateDriveName(id, "");
    card.setShowVolumes(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    linked = false;
    for (auto* label : card.list()->findChildren<QLabel*>())
        linked = linked || label->text() == "Linked to a drive";
    EXPECT_TRUE(linked);

    auto full = volumeNamed("X", "/media/u/X", 1024);
    full.serial = "";
    EXPECT_EQ(TagsmithMountedVolumesCard::mountedVolumeDetail(full),
              "/media/u/X  1.0 KB  mountinfo");
}

TEST_F(TagsmithViews, OutsideNamesShowAsPlainText) {
    volumes->volumes = {volumeNamed("<b>x</b>", "/media/u/<b>x</b>")};
    TagsmithView page(model());
    model().addDrive(volumes->volumes.front(), Copy::master);
    int found = 0;
    for (auto* label : page.findChildren<QLabel*>()) {
        if (!label->text().contains("<b>x</b>")) continue;
        ++found;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_GT(found, 0);
}

} // namespace
} // namespace reelkit::test
