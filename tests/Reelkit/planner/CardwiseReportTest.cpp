#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <QAbstractButton>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include "CardwisePageFixture.h"
#include "design/DSInput.h"
#include "design/DSTabBar.h"
#include "planner/CardwiseCameraRow.h"
#include "planner/CardwiseMenu.h"
#include "spreadsheet/SpreadsheetCSV.h"
#include "CardwiseTestData.h"
#include "planner/CardwiseLocale.h"
#include "planner/core/CardwiseCameraList.h"
#include "planner/core/CardwiseReport.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace cardwise_test;
using namespace std::chrono;

const auto march1 = system_clock::time_point(sys_days(year{2026} / 3 / 1) + hours(14) + minutes(5) + seconds(9));

CardwiseEntry row(std::string label, std::optional<CardwiseCardPlan> plan, double fps = 24) {
    CardwiseEntry entry;
    entry.labels = {std::move(label)};
    entry.rate = CardwiseRateKey{"calc", "m", "R", "X", "HQ"};
    entry.fpsOverride = fps;
    entry.cardPlan = std::move(plan);
    return entry;
}

// Test data: one camera of each kind the report words differently.
CardwiseSettings fixturePlan() {
    auto settings = CardwiseSettings::defaults();
    settings.project.projectFPS = 23.976;
    settings.project.shows = {CardwiseShow{"Day 1", 160}, CardwiseShow{"Day, 2", 80}};
    auto relay = row("A", CardwiseCardPlan{"A480", "B240", CardwiseSlotMode::relay});
    relay.names = {"Ann \"Cam\""};
    relay.rollFraction = 0.5;
    auto simultaneous = row("B", CardwiseCardPlan{"A480", "B240", CardwiseSlotMode::simultaneous});
    simultaneous.sparesPerCamera = 1;
    simultaneous.rollFraction = 0.25;
    settings.entries = {relay, simultaneous, row("C", CardwiseCardPlan{"L512"}, 30), row("D", std::nullopt),
                        row("E", CardwiseCardPlan{"A480", std::nullopt, CardwiseSlotMode::relay})};
    settings.cameraNaming = CardwiseCameraNaming::letter;
    return settings;
}

CardwiseReport::Header fixtureHeader() {
    CardwiseReport::Header header;
    header.jobNumber = "24-017";
    header.jobName = "Smith, Jones";
    header.company = "North Co.";
    header.dates = {"Mar 1, 2026", "Mar 2, 2026"};
    header.generated = march1;
    header.appVersion = "3.0.0 (1)";
    header.dataBuilt = "test data";
    return header;
}

const std::vector<std::string> fixtureChecks{"C has no rate at 30 fps", "line\rbreak", "two\nlines"};

using Grid = std::vector<std::vector<std::string>>;

std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : ""; }

TEST(CardwiseReportTest, GoldenCSV) {
    const auto table = calculatorTable();
    const auto report = CardwiseReport::make(fixtureHeader(), fixturePlan(), *table, fixtureChecks);
    const auto golden = test::readText(std::filesystem::path(PLANNER_FIXTURES_DIR) / "cardwise-report.csv");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(report.csv(), golden);
    EXPECT_EQ(report.pullList.size(), 2u);
    ASSERT_EQ(report.groups.size(), 5u);
    EXPECT_EQ(report.groups[0].cardPlan, "Model A480 + Model B240 \u00b7 Relay A\u2192B");
    EXPECT_EQ(report.groups[0].cardsPerCamera, "1 A + 1 B");
    EXPECT_EQ(report.groups[0].recordMinutes, "64.0 / 32.0");
    EXPECT_EQ(report.groups[0].format, "R \u00b7 X");
    EXPECT_EQ(report.groups[2].cardsPerCamera, "\u2014");
    EXPECT_FALSE(report.groups[2].gbPerMinute);
    EXPECT_EQ(report.groups[3].cardPlan, "\u2014");
    EXPECT_EQ(report.groups[3].recordMinutes, "\u2014");
    EXPECT_EQ(report.groups[4].cardPlan, "Model A480");
    EXPECT_EQ(report.groups[4].cardsPerCamera, "3");
}

// The camera table tells two set-ups apart that differ only in quality (an
// FX3 at 100M and at 200M); a codec with one quality is not followed by it.
TEST(CardwiseReportTest, TheFormatNamesTheQualityWhereTheCodecHasSeveral) {
    auto settings = CardwiseSettings::defaults();
    for (const auto& [codec, quality] : std::vector<std::pair<std::string, std::string>>{
             {"X", "HQ"}, {"X", "LT"}, {"Y", "Q1"}}) {
        CardwiseEntry entry;
        entry.labels = {std::string(1, static_cast<char>('A' + settings.entries.size()))};
        entry.rate = CardwiseRateKey{"cam1", std::nullopt, "R1", codec, quality};
        settings.entries.push_back(entry);
    }
    const auto report = CardwiseReport::make(fixtureHeader(), settings, *pageTable(), {});
    ASSERT_EQ(report.groups.size(), 3u);
    EXPECT_EQ(report.groups[0].format, "R1 \u00b7 X HQ");
    EXPECT_EQ(report.groups[1].format, "R1 \u00b7 X LT");
    EXPECT_EQ(report.groups[2].format, "R1 \u00b7 Y");
}

// A camera named on the page but left without a letter is listed under
// the letter the report gives it, with its own name, not the naming's.
TEST(CardwiseReportTest, ACameraWithoutALetterKeepsItsName) {
    const auto table = calculatorTable();
    for (const auto mode : {CardwiseViewMode::perCamera, CardwiseViewMode::grouped}) {
        SCOPED_TRACE(mode == CardwiseViewMode::perCamera ? "per camera" : "grouped");
        auto settings = fixturePlan();
        settings.cameraNaming = CardwiseCameraNaming::numberLetter;
        settings.viewMode = mode;
        auto unlettered = row("", CardwiseCardPlan{"A480"});
        unlettered.names = {"B-cam one"};
        settings.entries = {row("A", CardwiseCardPlan{"A480"}), unlettered};
        if (mode == CardwiseViewMode::grouped) settings.entries = CardwiseCameraList::grouped(settings.entries);
        const auto report = CardwiseReport::make(fixtureHeader(), settings, *table, {});
        ASSERT_EQ(report.cameras.size(), 2u);
        EXPECT_EQ(report.cameras[1].label, "B");
        EXPECT_EQ(report.cameras[1].name, "B-cam one");
        std::set<std::string> named;
        for (const auto& cells : report.rows())
            if (cells.size() > 2 && (cells[0] == "A" || cells[0] == "B")) named.insert(cells[0] + "=" + cells[1]);
        EXPECT_EQ(named, (std::set<std::string>{"A=CAM 01/A", "B=B-cam one"}));
    }
}

// What the page itself stores when a letter is cleared (no letter at all
// beside the name still typed), alone, first or between others, in either
// view: every typed name reaches the CSV, the PDF and the checks, and the
// PDF's camera table letters the cameras as the CSV does.
TEST(CardwiseReportTest, EveryNameTypedOnThePageReachesTheReports) {
    if (!std::filesystem::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
    const std::vector<std::string> typedNames{"Alpha unit body", "Bravo two", "Charlie three", "Delta four"};
    struct Case {
        std::vector<std::string> letters;
        bool grouped;
    };
    const Case cases[] = {{{""}, false},         {{"", "A", "", "B"}, false}, {{"", "AA", "A"}, false},
                          {{"A", ""}, false},     {{""}, true},                {{"", "A", "", "B"}, true},
                          {{"", "AA", "A"}, true}, {{"A", ""}, true}};
    for (const auto& c : cases) {
        std::string trace = c.grouped ? "grouped:" : "per camera:";
        for (const auto& letter : c.letters) trace += " '" + letter + "'";
        SCOPED_TRACE(trace);
        PageFixture page;
        // Typed as a user types: into the field that has the focus.
        page.view->show();
        page.view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.view.get()));
        auto* mode = page.find<DSSegmented>(QStringLiteral("viewMode"));
        auto* add = page.find<QAbstractButton>(QStringLiteral("addCamera"));
        ASSERT_TRUE(mode && add);
        mode->buttons()[1]->click();
        add->click();
        // A card whose capacity is estimated gives every camera a check
        // of its own; the cameras added after copy it.
        const auto rowAt = [&](std::size_t index) -> CardwiseCameraRow* {
            const auto id = page.model->settings().entries.at(index).id;
            for (auto* row : page.view->findChildren<CardwiseCameraRow*>())
                if (row->entryID() == id && row->isVisibleTo(page.view.get())) return row;
            return nullptr;
        };
        ASSERT_TRUE(chooseOption(rowAt(0)->findChild<CardwiseMenu*>(QStringLiteral("slotA")),
                                 QStringLiteral("Model L512 \u00b7 ~476 GB est.")));
        for (std::size_t i = 1; i < c.letters.size(); ++i) add->click();
        for (std::size_t i = 0; i < c.letters.size(); ++i) {
            auto* row = rowAt(i);
            ASSERT_TRUE(row);
            auto* name = row->findChild<DSInput*>(QStringLiteral("cameraName"));
            name->setFocus();
            QTest::keyClicks(name, QString::fromStdString(typedNames[i]));
            auto* letter = rowAt(i)->findChild<DSInput*>(QStringLiteral("cameraLetter"));
            letter->setFocus();
            letter->selectAll();
            QTest::keyClick(letter, Qt::Key_Backspace);
            QTest::keyClicks(letter, QString::fromStdString(c.letters[i]).toLower());
        }
        if (c.grouped) mode->buttons()[0]->click();

        // The settings as the page wrote them, which the reports are made of.
        const auto stored = page.defaults.data("Reelkit.module.cardwise");
        ASSERT_TRUE(stored);
        const auto settings = CardwiseSettings::fromJson(nlohmann::ordered_json::parse(*stored));
        ASSERT_EQ(settings, page.model->settings());
        if (!c.grouped) {
            for (std::size_t i = 0; i < c.letters.size(); ++i)
                EXPECT_EQ(settings.entries.at(i).labels, c.letters[i].empty() ? std::vector<std::string>{}
                                                                             : std::vector<std::string>{c.letters[i]});
        }

        const auto csvFile = page.dir / "plan.csv";
        const auto pdfFile = page.dir / "plan.pdf";
        page.dialogs.answers = {csvFile, pdfFile};
        page.find<QAbstractButton>(QStringLiteral("exportCSV"))->click();
        page.find<QAbstractButton>(QStringLiteral("exportPDF"))->click();
        const auto csv = test::readText(csvFile);
        const auto pdf = runChild({"/usr/bin/pdftotext", {"-layout", pdfFile.string(), "-"}});
        ASSERT_TRUE(pdf.exit.succeeded()) << pdf.standardError;
        // Card names keep a camera's words together with no-break spaces.
        const auto pdfText = QString::fromStdString(pdf.standardOutput).replace(QChar(0xa0), QLatin1Char(' ')).toStdString();
        const auto pdfChecks = pdfText.substr(std::min(pdfText.find("CHECKS"), pdfText.size()));

        // Camera rows: letter and name; then the checks.
        std::map<std::string, std::string> letterOf;
        std::vector<std::string> letters;
        std::vector<std::string> csvChecks;
        bool inCameras = false;
        bool inChecks = false;
        for (const auto& record : SpreadsheetCSV::records(csv)) {
            const auto& cells = record.fields;
            if (inChecks && !cells.empty()) csvChecks.push_back(cells[0]);
            if (!cells.empty() && cells[0] == "Checks") inChecks = true;
            if (cells.size() > 1 && cells[0] == "Camera" && cells[1] == "Name") {
                inCameras = true;
                continue;
            }
            if (cells.size() < 2) inCameras = false;
            if (!inCameras) continue;
            EXPECT_FALSE(cells[0].empty()) << "a camera line without a letter";
            EXPECT_EQ(letterOf.count(cells[1]), 0u) << cells[1] << " twice";
            letterOf[cells[1]] = cells[0];
            letters.push_back(cells[0]);
        }
        for (std::size_t i = 0; i < c.letters.size(); ++i) {
            const auto& typed = typedNames[i];
            SCOPED_TRACE(typed);
            ASSERT_EQ(letterOf.count(typed), 1u) << csv;
            if (!c.letters[i].empty()) {
                EXPECT_EQ(letterOf[typed], c.letters[i]);
            }
            // A check tells a camera by its name; one of a group of several
            // that has a letter, by "Cam" and its letter.
            std::string lettered;
            for (const auto& letter : c.letters)
                if (!letter.empty()) lettered += (lettered.empty() ? "Cam " : ", ") + letter;
            const std::string told = c.grouped && c.letters.size() > 1 && !c.letters[i].empty() ? lettered : typed;
            EXPECT_TRUE(std::any_of(csvChecks.begin(), csvChecks.end(),
                                    [&](const std::string& check) { return check.find(told) != std::string::npos; }))
                << csv;
            bool checked = false;
            for (const auto& check : page.model->checks()) checked = checked || check.text.find(told) != std::string::npos;
            EXPECT_TRUE(checked);
            EXPECT_NE(pdfText.find(typed + ": " + letterOf[typed] + "101"), std::string::npos) << pdfText;
            EXPECT_NE(pdfChecks.find(told), std::string::npos) << pdfText;
        }
        std::string cams = std::to_string(letters.size()) + "\u00d7";
        for (const auto& letter : letters) cams += " " + letter;
        EXPECT_NE(pdfText.find(cams), std::string::npos) << cams << "\n" << pdfText;
    }
}

// An independent CSV reader must see exactly our cells, including those
// holding a comma, a quote, a line feed or a lone carriage return; a name
// that a spreadsheet would run (camera names come from imported lists) is
// led by an apostrophe, and nothing else changes.
TEST(CardwiseReportTest, PythonReadsTheSameCells) {
    if (python().empty()) GTEST_SKIP() << "python3 is not installed";
    const auto table = calculatorTable();
    auto plan = fixturePlan();
    plan.entries[3].names = {"=HYPERLINK(\"http://x\")"};
    plan.project.shows[1].name = "+cmd|' /C calc'!A0";
    auto checks = fixtureChecks;
    checks.insert(checks.end(), {"@SUM(A1)", "-1+2", "\t=1"});
    const auto report = CardwiseReport::make(fixtureHeader(), plan, *table, checks);
    test::TempDir dir;
    const auto file = dir.write("plan.csv", report.csv());
    const auto run = runChild({python(), {"-c", "import csv, json, sys\n"
                                                "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                                "    print(json.dumps(list(csv.reader(f))))",
                                          file.string()}});
    ASSERT_TRUE(run.exit.succeeded()) << run.standardError;
    const auto cells = nlohmann::json::parse(run.standardOutput).get<Grid>();
    const auto rows = report.rows();
    ASSERT_EQ(cells.size(), rows.size());
    std::set<std::string> led;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(cells[r].size(), rows[r].size()) << r;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const auto& cell = cells[r][c];
            if (cell == rows[r][c]) {
                // A cell as it is may start like a formula only as a figure.
                if (!cell.empty() && std::string_view("=+@\t\r").find(cell[0]) != std::string_view::npos)
                    ADD_FAILURE() << "a live formula: " << cell;
                continue;
            }
            EXPECT_EQ(cell, "'" + rows[r][c]);
            led.insert(rows[r][c]);
        }
    }
    EXPECT_EQ(led, (std::set<std::string>{"\t=1", "+cmd|' /C calc'!A0", "-1+2", "=HYPERLINK(\"http://x\")",
                                          "@SUM(A1)"}));
}

TEST(CardwiseReportTest, OnlyFrameRatesFollowTheLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const auto table = calculatorTable();
    auto plan = fixturePlan();
    plan.entries[3].fpsOverride = 23.976;
    const auto english = CardwiseReport::make(fixtureHeader(), plan, *table, {}).rows();
    const auto style = cardwiseNumberStyle(QLocale(QLocale::German, QLocale::Germany));
    const auto report = CardwiseReport::make(fixtureHeader(), plan, *table, {}, style);
    const auto rows = report.rows();
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(rows.size(), english.size());
    std::vector<std::string> changed;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c] != english[r][c]) changed.push_back(rows[r][0] + "/" + english[13][std::min<std::size_t>(c, 24)] + "=" + rows[r][c]);
        }
    }
    EXPECT_EQ(changed, (std::vector<std::string>{"Project FPS/Name=23,976", "D/FPS=23,976", "D/FPS=23,976"}));
    EXPECT_NE(report.csv().find("Project FPS,\"23,976\"\n"), std::string::npos);
    if (!german) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed; the process locale was not tried";
}

// Totals that leave cameras out say how many they take in: footage counts
// only cameras with a rate, cards only those that also have a card.
TEST(CardwiseReportTest, PartialTotalsSayHowManyCamerasTheyCover) {
    const auto table = calculatorTable();
    const auto rated = [](std::string label, std::int64_t quantity, std::optional<CardwiseCardPlan> plan) {
        auto entry = row(std::move(label), std::move(plan));
        entry.quantity = quantity;
        return entry;
    };
    const CardwiseCardPlan card{"A480"};
    const struct {
        const char* name;
        std::vector<CardwiseEntry> entries;
        CardwiseCoverage coverage;
        const char* footage;
        const char* cameras;
        const char* cards;
    } cases[] = {
        {"every camera rated and carded", {rated("A", 2, card), rated("B", 1, card)}, {3, 3, 3}, "", "", ""},
        {"no rate at 30 fps", {rated("A", 4, card), row("C", card, 30)}, {5, 4, 4}, "4 of 5 cameras",
         "1 without a rate", "for 4 of 5 cameras"},
        {"no card", {rated("A", 2, card), rated("D", 3, std::nullopt)}, {5, 5, 2}, "", "", "for 2 of 5 cameras"},
        {"card the table lacks", {rated("A", 1, CardwiseCardPlan{"GONE"})}, {1, 1, 0}, "", "",
         "for 0 of 1 camera"},
        {"nothing rated", {row("C", card, 30), row("F", std::nullopt, 30)}, {2, 0, 0}, "0 of 2 cameras",
         "2 without a rate", "for 0 of 2 cameras"},
        {"a row of no cameras counts one, as the calculator does", {rated("A", 0, card), row("C", card, 30)},
         {2, 1, 1}, "1 of 2 cameras", "1 without a rate", "for 1 of 2 cameras"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = fixturePlan();
        settings.entries = c.entries;
        const auto report = CardwiseReport::make(fixtureHeader(), settings, *table, {});
        EXPECT_EQ(report.coverage, c.coverage);
        EXPECT_EQ(report.coverage.footageCaption(), c.footage);
        EXPECT_EQ(report.coverage.camerasCaption(), c.cameras);
        EXPECT_EQ(report.coverage.cardsCaption(), c.cards);
        // The CSV says the same beneath its totals, and only when it matters.
        const auto csv = report.csv();
        if (report.coverage.partial())
            EXPECT_NE(csv.find("Cameras covered,,"), std::string::npos) << csv;
        else
            EXPECT_EQ(csv.find("Cameras covered"), std::string::npos) << csv;
    }
}

TEST(CardwiseReportTest, TitlesAndFileStems) {
    // Noon UTC is the same calendar day in every zone from -11 to +11.
    const auto noon = system_clock::time_point(sys_days(year{2026} / 3 / 1) + hours(12));
    const struct {
        const char* number;
        const char* name;
        const char* company;
        const char* show;
        const char* title;
        const char* stem;
    } cases[] = {
        {"", "", "", "", "Cardwise storage plan", "Cardwise_2026-03-01"},
        {"24-017", "Night Shoot/Unit 2", "North Co.", "", "24-017 Night Shoot/Unit 2 | North Co.",
         "Cardwise_24-017_Night_Shoot_Unit_2_2026-03-01"},
        {"", "", "North Co.", "Day 1", "North Co.", "Cardwise_Day_1_2026-03-01"},
        {"", "", "North Co.", "", "North Co.", "Cardwise_2026-03-01"},
        {"", "", "", "Day 1", "Day 1", "Cardwise_Day_1_2026-03-01"},
        {"7", "", "", "Show", "7", "Cardwise_7_2026-03-01"},
        {"", "A.B,C", "", "", "A.B,C", "Cardwise_A_B_C_2026-03-01"},
    };
    for (const auto& c : cases) {
        CardwiseReport::Header header;
        header.jobNumber = c.number;
        header.jobName = c.name;
        header.company = c.company;
        header.showName = c.show;
        header.generated = noon;
        EXPECT_EQ(header.title(), c.title);
        EXPECT_EQ(header.fileStem(), c.stem);
    }

    // Letters, marks and numbers of any script stay; Python's unicodedata
    // decides what is one.
    if (python().empty()) GTEST_SKIP() << "python3 is not installed";
    const std::string name = "Caf\u00e9 No\u00ebl, E\u0301t\u00e9. \u00b2 \u65e5\u672c \u2014 x";
    const auto run = runChild({python(), {"-c", "import sys, unicodedata\n"
                                                "s = sys.argv[1]\n"
                                                "print(''.join(c if c == '-' or unicodedata.category(c)[0] in 'LMN' else '_' for c in s), end='')",
                                          name}});
    ASSERT_TRUE(run.exit.succeeded()) << run.standardError;
    CardwiseReport::Header header;
    header.jobName = name;
    header.generated = noon;
    EXPECT_EQ(header.fileStem(), "Cardwise_" + run.standardOutput + "_2026-03-01");
}

TEST(CardwiseReportTest, DatesUseFixedEnglishPatterns) {
    const auto date = CardwiseReport::isoDate("2026-03-01");
    ASSERT_TRUE(date);
    EXPECT_EQ(CardwiseReport::displayDate(*date), "Mar 1, 2026");
    EXPECT_EQ(CardwiseReport::displayDate(year{2026} / 12 / 24), "Dec 24, 2026");
    for (const char* bad : {"2026-3-01", "2026-02-30", "01.03.2026", "2026-03-01T00:00:00Z", ""})
        EXPECT_FALSE(CardwiseReport::isoDate(bad)) << bad;
}

TEST(CardwiseReportTest, AnEmptyPlanStillHasItsSections) {
    const auto table = calculatorTable();
    const auto report = CardwiseReport::make(CardwiseReport::Header{}, CardwiseSettings::defaults(), *table, {});
    const auto rows = report.rows();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[13][0], "Camera");
    EXPECT_EQ(rows[16], (std::vector<std::string>{"Show 1", "160", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(rows[17][0], "All shows");
    EXPECT_EQ(rows[19], (std::vector<std::string>{"Card", "Per show: Show 1", "Spares", "Total"}));
    EXPECT_EQ(report.csv().back(), '\n');
}

} // namespace
} // namespace reelkit
