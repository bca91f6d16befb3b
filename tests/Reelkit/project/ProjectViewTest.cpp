// The project page offscreen: every control bound to its settings field,
// the start-offset field's clean-up, the states that follow the days and
// the output directory, and a rendering of the whole page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/SettingsStore.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSPage.h"
#include "design/DSStyle.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "project/MultiDateCalendarView.h"
#include "project/ProjectView.h"
#include "project/ProjectViewModel.h"
#include "project/StartOffsetStepper.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

class ProjectViewTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        DS::applyTheme(*qApp);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    static void TearDownTestSuite() { QLocale::setDefault(QLocale::c()); }

    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    year_month_day today = 2026y / March / 13;
    std::unique_ptr<ProjectViewModel> model;
    std::unique_ptr<ProjectView> view;

    void SetUp() override {
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"},
            [] { return system_clock::time_point{}; });
        ProjectCalendar calendar;
        calendar.firstWeekday = Monday;
        calendar.today = [this] { return today; };
        model = std::make_unique<ProjectViewModel>(*store, calendar, dialogs, scheduler);
        view = std::make_unique<ProjectView>(*model);
        view->resize(1100, 1500);
        view->show();
        QApplication::processEvents();
    }

    template <class W> W* part(const char* key) {
        auto* found = view->findChild<W*>(QString::fromUtf8(key));
        EXPECT_TRUE(found) << key;
        return found;
    }

    nlohmann::ordered_json stored(const char* key) const { return model->settings().toJson()[key]; }

    void edit(auto change) {
        auto settings = model->settings();
        change(settings);
        model->setSettings(settings);
    }

    /// Moves keyboard focus into `widget`, or out of it to the page.
    void focus(QWidget* widget) {
        QApplication::setActiveWindow(view.get());
        widget->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    }
    void clickDay(std::size_t cell) {
        const QPoint point = view->calendar()->cellRect(cell).center();
        QWidget* target = view->calendar()->childAt(point);
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(view->calendar(), point));
    }
    void focusAway() {
        view->pageHead()->setFocusPolicy(Qt::StrongFocus);
        focus(view->pageHead());
    }
};

// MARK: bindings

TEST_F(ProjectViewTest, EveryCheckWritesItsFieldAndFollowsTheSettings) {
    const char* keys[] = {
        "auto_uppercase", "day_of_day_format", "enable_numbering", "start_offset_enabled",
        "date_dashes", "date_prefix", "orig_online", "orig_ocn", "orig_custom", "audio_default",
        "audio_mos", "audio_custom", "dnxdh", "dnxhr", "prores_proxy", "prores_lt",
        "custom_transcode", "custom_transcode2_enabled", "custom_transcode3_enabled", "documents",
        "dit_resolve", "dit_framing", "silverstack", "dit_logs", "dit_stills", "dit_luts",
        "custom_dit", "custom_dit2", "skip_dit_root",
    };
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        DSCheck* check = part<DSCheck>(key);
        ASSERT_TRUE(check);
        const bool before = stored(key).get<bool>();
        EXPECT_EQ(check->isOn(), before);
        auto expected = model->settings().toJson();
        expected[key] = !before;

        check->click();
        EXPECT_EQ(model->settings().toJson(), expected);
        // Stored at once, as the whole record.
        EXPECT_EQ(store->load<ProjectSettings>(ModuleID::project)->toJson()[key], !before);

        // A change made elsewhere shows without a click.
        auto back = model->settings().toJson();
        back[key] = before;
        model->setSettings(ProjectSettings::fromJson(back));
        EXPECT_EQ(check->isOn(), before);
    }
}

TEST_F(ProjectViewTest, EveryNameFieldWritesWhatIsTyped) {
    const struct {
        const char* key;
        const char* enabledBy;
    } fields[] = {
        {"job", nullptr},
        {"client", nullptr},
        {"project", nullptr},
        {"custom_orig", "orig_custom"},
        {"custom_audio", "audio_custom"},
        {"custom_transcode_value", "custom_transcode"},
        {"custom_transcode2_value", "custom_transcode2_enabled"},
        {"custom_transcode3_value", "custom_transcode3_enabled"},
        {"custom_dit_value", "custom_dit"},
        {"custom_dit2_value", "custom_dit2"},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.key);
        DSInput* input = part<DSInput>(field.key);
        ASSERT_TRUE(input);
        if (field.enabledBy) {
            EXPECT_FALSE(input->isEnabled());
            part<DSCheck>(field.enabledBy)->click();
        }
        ASSERT_TRUE(input->isEnabled());
        QTest::keyClicks(input, "Day 1/b");
        EXPECT_EQ(stored(field.key), "Day 1/b");
        // Only generated names are upper-cased; the field keeps what was typed.
        EXPECT_EQ(input->text(), "Day 1/b");

        if (field.enabledBy) {
            // Switched off, the name greys out and stays.
            part<DSCheck>(field.enabledBy)->click();
            EXPECT_FALSE(input->isEnabled());
            EXPECT_EQ(input->text(), "Day 1/b");
            EXPECT_EQ(stored(field.key), "Day 1/b");
        }
    }
}

TEST_F(ProjectViewTest, TheNameFieldsGrowNoWiderThanAsked) {
    for (const char* key : {"job", "client", "project"}) {
        DSInput* input = part<DSInput>(key);
        EXPECT_EQ(input->width(), 420) << key;
    }
    ProjectView narrow(*model, {.nameFieldWidth = 300});
    narrow.resize(1100, 900);
    narrow.show();
    QApplication::processEvents();
    EXPECT_EQ(narrow.findChild<DSInput*>("job")->width(), 300);
}

TEST_F(ProjectViewTest, TheRadiosPickTheFormatAndDashesRelabelThem) {
    const auto& radios = view->dateFormatRadios();
    const auto labels = [&] {
        return QStringList{radios[0]->text(), radios[1]->text(), radios[2]->text()};
    };
    EXPECT_EQ(labels(), (QStringList{"YYYYMMDD", "MMDDYYYY", "DDMMYYYY"}));
    EXPECT_TRUE(radios[0]->isOn());

    radios[2]->click();
    EXPECT_EQ(model->settings().dateFormat, ProjectDateFormat::dmy);
    EXPECT_FALSE(radios[0]->isOn());
    EXPECT_TRUE(radios[2]->isOn());

    part<DSCheck>("date_dashes")->click();
    EXPECT_EQ(labels(), (QStringList{"YYYY-MM-DD", "MM-DD-YYYY", "DD-MM-YYYY"}));
    EXPECT_EQ(model->settings().dateFormat, ProjectDateFormat::dmy);
}

TEST_F(ProjectViewTest, TheOutputFieldAndBrowseSetTheOutputDirectory) {
    QTest::keyClicks(view->outputField()->input(), "/srv/out");
    EXPECT_EQ(model->settings().outputDirectory, "/srv/out");

    dialogs.answers.push_back(dir.path());
    view->outputField()->browseButton()->click();
    EXPECT_EQ(view->outputField()->text(), QString::fromStdString(dir.path().string()));
    dialogs.answers.push_back(std::nullopt);
    view->browseOutputButton()->click();
    EXPECT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(model->settings().outputDirectory, dir.path().string());
}

// MARK: start offset

TEST_F(ProjectViewTest, TheStartOffsetFieldKeepsTwoDigitsAndIsRestoredOnLeaving) {
    DSInput* field = view->startOffsetField();
    part<DSCheck>("start_offset_enabled")->click();
    ASSERT_TRUE(field->isEnabled());
    const struct {
        const char* typed;
        const char* shown;
        std::int64_t stored;
        const char* afterLeaving;
    } cases[] = {
        {"7a", "7", 7, "7"},
        {"150", "15", 15, "15"},
        {"0", "0", 1, "1"},
        {"", "", 1, "1"},
        {"x4", "4", 4, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        focus(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.shown);
        EXPECT_EQ(model->settings().startOffsetValue, c.stored);
        EXPECT_EQ(view->startOffsetStepper()->value(), c.stored);
        focusAway();
        EXPECT_EQ(field->text(), c.afterLeaving);
    }
}

// The arrows sit on the stepper's rounded input box, enabled or not, with
// no face of their own.
TEST_F(ProjectViewTest, TheStepperIsARoundedInputBoxBehindItsArrows) {
    StartOffsetStepper* stepper = view->startOffsetStepper();
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        if (stepper->isEnabled() != enabled) part<DSCheck>("start_offset_enabled")->click();
        ASSERT_EQ(stepper->isEnabled(), enabled);
        QImage image(stepper->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        stepper->render(&image, {}, {}, QWidget::DrawChildren);
        // Inside the border, beside the arrow icons.
        EXPECT_EQ(image.pixelColor(2, stepper->height() / 4), DS::Color::input());
        EXPECT_EQ(image.pixelColor(2, stepper->height() * 3 / 4), DS::Color::input());
        // The rounded corners leave what lies behind.
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    }
}

TEST_F(ProjectViewTest, TheStepperStaysWithinItsRangeAndRewritesTheField) {
    StartOffsetStepper* stepper = view->startOffsetStepper();
    EXPECT_FALSE(stepper->isEnabled());
    EXPECT_FALSE(view->startOffsetField()->isEnabled());

    part<DSCheck>("start_offset_enabled")->click();
    ASSERT_TRUE(stepper->isEnabled());
    EXPECT_FALSE(stepper->downButton()->isEnabled());
    stepper->upButton()->click();
    stepper->upButton()->click();
    EXPECT_EQ(model->settings().startOffsetValue, 3);
    EXPECT_EQ(view->startOffsetField()->text(), "3");

    edit([](ProjectSettings& s) { s.startOffsetValue = 99; });
    EXPECT_FALSE(stepper->upButton()->isEnabled());
    stepper->downButton()->click();
    EXPECT_EQ(model->settings().startOffsetValue, 98);

    // Switched off, field and stepper grey out and keep their value.
    part<DSCheck>("start_offset_enabled")->click();
    EXPECT_FALSE(stepper->isEnabled());
    EXPECT_FALSE(view->startOffsetField()->isEnabled());
    EXPECT_EQ(view->startOffsetField()->text(), "98");
    EXPECT_EQ(stepper->value(), 98);
}

// MARK: days, preview and creation

TEST_F(ProjectViewTest, WithoutDaysNothingCanBeClearedOrCreated) {
    // While Create Project cannot run, the page says what it still needs.
    const auto needs = [this] {
        EXPECT_EQ(view->createButton()->toolTip(), view->createHint()->isVisibleTo(view.get())
                                                       ? view->createHint()->text()
                                                       : QString());
        return view->createHint()->isVisibleTo(view.get()) ? view->createHint()->text() : QString();
    };
    EXPECT_EQ(view->daysSelectedLabel()->text(), "0 day(s) selected");
    EXPECT_FALSE(view->clearAllButton()->isEnabled());
    EXPECT_FALSE(view->createButton()->isEnabled());
    EXPECT_EQ(
        needs(),
        "Pick the shooting days in the calendar below and choose an output directory to preview "
        "and create the day folders.");
    EXPECT_EQ(view->previewLabel()->text(), "Preview will appear here");
    EXPECT_EQ(view->previewLabel()->palette().color(QPalette::WindowText), DS::Color::text3());

    // Days without an output directory still cannot be created.
    clickDay(9);
    clickDay(10);
    EXPECT_EQ(model->settings().selectedDates, (std::vector<std::string>{"2026-03-04", "2026-03-05"}));
    EXPECT_EQ(view->daysSelectedLabel()->text(), "2 day(s) selected");
    EXPECT_TRUE(view->clearAllButton()->isEnabled());
    EXPECT_FALSE(view->createButton()->isEnabled());
    EXPECT_EQ(view->previewLabel()->palette().color(QPalette::WindowText), DS::Color::text1());
    EXPECT_EQ(view->previewLabel()->text(), "20260304");
    EXPECT_EQ(needs(), "Choose an output directory to create the day folders.");

    QTest::keyClicks(view->outputField()->input(), dir.path().string().c_str());
    EXPECT_TRUE(view->createButton()->isEnabled());
    EXPECT_EQ(needs(), QString());

    view->clearAllButton()->click();
    EXPECT_TRUE(model->settings().selectedDates.empty());
    EXPECT_TRUE(view->calendar()->selection().empty());
    EXPECT_FALSE(view->createButton()->isEnabled());
    EXPECT_EQ(
        needs(),
        "Pick the shooting days in the calendar below to preview and create the day folders.");
}

TEST_F(ProjectViewTest, UnreadableStoredDaysCountButDoNotPreview) {
    edit([](ProjectSettings& s) { s.selectedDates = {"someday"}; });
    EXPECT_EQ(view->daysSelectedLabel()->text(), "1 day(s) selected");
    EXPECT_TRUE(view->clearAllButton()->isEnabled());
    EXPECT_EQ(view->previewLabel()->text(), "Preview will appear here");
    EXPECT_EQ(view->previewLabel()->palette().color(QPalette::WindowText), DS::Color::text3());
}

TEST_F(ProjectViewTest, TodayReplacesTheDaysAndLeavesTheShownMonth) {
    view->calendar()->nextButton()->click();
    edit([](ProjectSettings& s) { s.selectedDates = {"2026-01-02", "2026-04-09"}; });
    EXPECT_EQ(view->calendar()->selection().size(), 2u);

    view->todayButton()->click();
    EXPECT_EQ(model->settings().selectedDates, std::vector<std::string>{"2026-03-13"});
    EXPECT_EQ(view->calendar()->selection(), MultiDateCalendarView::Selection{today});
    EXPECT_EQ(view->calendar()->shownMonth(), 2026y / April);
}

TEST_F(ProjectViewTest, ThePreviewFollowsNamingAndNumbering) {
    edit([](ProjectSettings& s) {
        s.job = "ab 12";
        s.selectedDates = {"2026-03-02", "2026-03-03", "2026-03-04"};
        s.dayOfDayFormat = true;
        s.startOffsetEnabled = true;
        s.startOffsetValue = 5;
    });
    EXPECT_EQ(view->previewLabel()->text(), model->previewName());
    EXPECT_TRUE(view->previewLabel()->text().endsWith("DAY05_OF_DAY07"));
    EXPECT_TRUE(view->previewLabel()->text().contains("AB_12"));
    EXPECT_EQ(part<DSInput>("job")->text(), "ab 12");
}

TEST_F(ProjectViewTest, TheCreateButtonSaysCreatingWhileARunGoes) {
    edit([&](ProjectSettings& s) {
        s.selectedDates = {"2026-03-02"};
        s.outputDirectory = dir.path().string();
    });
    ASSERT_TRUE(view->createButton()->isEnabled());
    QSignalSpy creating(model.get(), &ProjectViewModel::isCreatingChanged);
    view->createButton()->click();
    ASSERT_TRUE(model->isCreating());
    EXPECT_EQ(view->createButton()->text(), "Creating\u2026");
    EXPECT_FALSE(view->createButton()->isEnabled());
    // The other controls stay editable.
    EXPECT_TRUE(part<DSCheck>("orig_ocn")->isEnabled());

    while (creating.count() < 2)
        ASSERT_TRUE(creating.wait(20000));
    EXPECT_EQ(view->createButton()->text(), "Create Project");
    EXPECT_TRUE(view->createButton()->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(dir / "20260302"));
}

// MARK: layout

TEST_F(ProjectViewTest, LutsStandsAloneInTheLastRowOfTheDitGrid) {
    // Two columns, row by row, where the names fit whole; LUTS alone last.
    view->resize(1200, 900);
    QCoreApplication::processEvents();
    const auto at = [this](const char* name) { return part<DSCheck>(name)->geometry(); };
    EXPECT_EQ(at("dit_resolve").y(), at("documents").y());
    EXPECT_GT(at("dit_resolve").x(), at("documents").right());
    EXPECT_EQ(at("dit_stills").y(), at("dit_logs").y());
    EXPECT_EQ(at("dit_luts").x(), at("documents").x());
    EXPECT_GT(at("dit_luts").y(), at("dit_stills").bottom());
    for (const char* name :
         {"documents", "dit_resolve", "dit_framing", "silverstack", "dit_logs", "dit_stills"})
        EXPECT_FALSE(part<DSCheck>(name)->isElided()) << name;
}

TEST_F(ProjectViewTest, RendersThePage) {
    edit([&](ProjectSettings& s) {
        s.job = "2026-058";
        s.client = "Working Title";
        s.project = "Northern Lights Pictures";
        s.selectedDates = {"2026-03-02", "2026-03-03", "2026-03-13", "2026-04-01"};
        s.outputDirectory = "/media/dit/SHOW_01";
        s.origCustom = true;
        s.customOrig = "RAW";
        s.dayOfDayFormat = true;
    });
    model->log().append(LogSeverity::info, "Output directory: /media/dit/SHOW_01");
    scheduler->advance(LogBuffer::flushInterval);
    view->resize(1180, 1640);
    QApplication::processEvents();

    const QImage image = view->grab().toImage();
    const QString path =
        QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("project-page.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // The page background shows in the body's margin.
    EXPECT_EQ(image.pixelColor(8, image.height() - 8).rgb(), DS::Color::appBg().rgb());
    // A selected day is filled with the accent.
    const auto* calendar = view->calendar();
    const QPoint selected =
        calendar->mapTo(view.get(), calendar->cellRect(7).topLeft() + QPoint(4, 4));
    ASSERT_EQ(calendar->cells()[7].day, 2026y / March / 2);
    EXPECT_EQ(image.pixelColor(selected).rgb(), DS::Color::accent().rgb());
}

} // namespace
} // namespace reelkit
