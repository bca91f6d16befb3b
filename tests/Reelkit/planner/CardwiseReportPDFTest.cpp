#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <QDir>

#include "CardwiseTestData.h"
#include "planner/CardwiseReportPDF.h"
#include "planner/core/CardwiseReport.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

// Checked with poppler's and qpdf's own readers, as a person's viewer would.
struct PdfTools {
    static bool present() {
        for (const char* tool : {"/usr/bin/pdfinfo", "/usr/bin/qpdf", "/usr/bin/pdftotext", "/usr/bin/pdftoppm"})
            if (!std::filesystem::exists(tool)) return false;
        return true;
    }
    static ChildRunResult run(const char* tool, std::vector<std::string> arguments) {
        return runChild({tool, std::move(arguments)});
    }
};

CardwiseReport pdfReport(std::size_t shows) {
    CardwiseReport report;
    report.header.jobNumber = "1234";
    report.header.jobName = "Acme Films";
    report.header.dates = {"Mar 1, 2026", "Mar 2, 2026"};
    report.header.generated = std::chrono::sys_days(std::chrono::year{2026} / 3 / 2);
    report.header.appVersion = "3.0.0 (1)";
    report.header.dataBuilt = "test table";
    report.project.shows.clear();
    for (std::size_t i = 0; i < shows; ++i) report.project.shows.push_back({"Day " + std::to_string(i + 1), 160});
    report.total.nominalGB = 999.4;
    report.total.footageGB = 1000;
    report.total.offloadGB = 1200;
    report.total.offloadHours = 0.3;
    report.total.cards = {{"cfx", 3}};
    for (std::size_t i = 0; i < shows; ++i) report.showTotals.push_back(report.total);
    CardwiseReport::GroupLine rated;
    rated.labels = {"A", "B"};
    rated.quantity = 2;
    rated.camera = "Canon EOS C400";
    rated.format = "FF 4K 17:9 \u00b7 DCI 4K \u00b7 XF-AVC";
    rated.fps = 24;
    rated.gbPerMinute = 6;
    rated.cardPlan = "CFexpress 512";
    rated.recordMinutes = "80";
    rated.cardsPerCamera = "2";
    rated.footageGB = 1920;
    auto unrated = rated;
    unrated.labels.clear();
    unrated.quantity = 3;
    unrated.gbPerMinute.reset();
    report.groups = {rated, unrated};
    report.pullList = {{"CFexpress 512", std::vector<std::int64_t>(shows, 2), 1, static_cast<std::int64_t>(shows) * 2 + 1}};
    return report;
}

std::string pdfWords(std::size_t count, const char* stem) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + std::string(stem) + std::to_string(i);
    return text;
}

class CardwiseReportPDFTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PdfTools::present()) GTEST_SKIP() << "poppler-utils or qpdf is not installed";
    }
    // Writes the document, keeps its pages as PNG test output, and returns
    // the layout text.
    // `checked` false: only writes the document, for a test that reads its
    // words itself.
    std::string render(const CardwiseReport& report, const std::string& name, bool checked = true) {
        file = dir.write(name + ".pdf", CardwiseReportPDF::data(report));
        if (!checked) return {};
        const auto info = PdfTools::run("/usr/bin/pdfinfo", {file.string()}).standardOutput;
        EXPECT_NE(info.find("792 x 612 pts (letter)"), std::string::npos) << info;
        EXPECT_NE(info.find("Creator:         Reelkit Cardwise"), std::string::npos) << info;
        EXPECT_NE(info.find("Title:           " + report.header.title()), std::string::npos) << info;
        const auto check = PdfTools::run("/usr/bin/qpdf", {"--check", file.string()});
        EXPECT_TRUE(check.exit.succeeded()) << check.standardOutput << check.standardError;
        const auto out = QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath(QString::fromStdString(name));
        PdfTools::run("/usr/bin/pdftoppm", {"-r", "72", "-png", file.string(), out.toStdString()});
        return PdfTools::run("/usr/bin/pdftotext", {"-layout", file.string(), "-"}).standardOutput;
    }
    // Every word box of the document: page, xMin, yMin, xMax, yMax, word.
    struct Box {
        int page;
        double xMin, yMin, xMax, yMax;
        std::string word;
    };
    std::vector<Box> boxes() const {
        const auto html = PdfTools::run("/usr/bin/pdftotext", {"-bbox-layout", file.string(), "-"}).standardOutput;
        std::vector<Box> found;
        int page = 0;
        const std::regex pageTag("<page "), word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
        std::istringstream lines(html);
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, pageTag)) ++page;
            std::smatch m;
            if (std::regex_search(line, m, word))
                found.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
        }
        return found;
    }

    // The text of each page on its own, as pdftotext crops it to the page.
    std::vector<std::string> pageTexts() const {
        const auto info = PdfTools::run("/usr/bin/pdfinfo", {file.string()}).standardOutput;
        std::smatch m;
        const std::regex pagesLine(R"(Pages:\s+(\d+))");
        if (!std::regex_search(info, m, pagesLine)) return {};
        std::vector<std::string> pages;
        for (int page = 1; page <= std::stoi(m[1]); ++page) {
            const auto number = std::to_string(page);
            pages.push_back(PdfTools::run("/usr/bin/pdftotext", {"-layout", "-f", number, "-l", number, file.string(), "-"})
                                .standardOutput);
        }
        return pages;
    }
    // Every word of the document lies inside its 792 x 612 page.
    void expectEveryWordInsideItsPage() const {
        for (const auto& box : boxes()) {
            EXPECT_GE(box.xMin, 0) << box.word << " on page " << box.page;
            EXPECT_GE(box.yMin, 0) << box.word << " on page " << box.page;
            EXPECT_LE(box.xMax, 792) << box.word << " on page " << box.page;
            EXPECT_LE(box.yMax, 612) << box.word << " on page " << box.page;
        }
    }

    test::TempDir dir;
    std::filesystem::path file;
};

TEST_F(CardwiseReportPDFTest, OneShowReportHasItsBlocksInOrder) {
    auto report = pdfReport(1);
    report.checks = {"Canon EOS C400 A: no rate at 24 fps."};
    const auto text = render(report, "cardwise-report-one-show");
    std::size_t at = 0;
    for (const char* block : {"1234 Acme Films", "Cardwise storage plan", "FOOTAGE, NOMINAL", "CAMERAS", "FOOTAGE",
                              "CARD PULL LIST", "CHECKS", "Page 1"}) {
        const auto found = text.find(block, at);
        ASSERT_NE(found, std::string::npos) << block << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("PER SHOW"), std::string::npos);
    for (const char* figure : {"999 GB", "1.00 TB", "no rate", "2\u00d7 A B", "3\u00d7", "1 show: Day 1 160 min"})
        EXPECT_NE(text.find(figure), std::string::npos) << figure;

    const auto words = boxes();
    const auto tile = [&](const std::string& word) {
        for (const auto& box : words)
            if (box.word == word) return box.xMin;
        return -1.0;
    };
    EXPECT_NEAR(tile("1234"), 36, 1);
    for (const auto& [label, index] : std::vector<std::pair<std::string, int>>{
             {"FOOTAGE,", 0}, {"WITH", 1}, {"OFFLOADED", 2}, {"OFFLOAD", 3}, {"CAMERAS", 4}, {"CARDS", 5}})
        EXPECT_NEAR(tile(label), 36 + index * 121.333 + 8, 1.5) << label;
    double pageEnd = 0;
    for (const auto& box : words)
        if (box.word == "1" && box.yMin > 560) pageEnd = box.xMax;
    EXPECT_NEAR(pageEnd, 756, 1);
}

// The crew reads a camera's card names under the name the page shows for
// it, also where its letter was left blank.
TEST_F(CardwiseReportPDFTest, ACameraWithoutALetterIsListedByItsName) {
    auto settings = CardwiseSettings::defaults();
    settings.cameraNaming = CardwiseCameraNaming::numberLetter;
    for (const char* label : {"A", ""}) {
        CardwiseEntry entry;
        entry.labels = {label};
        entry.rate = CardwiseRateKey{"calc", "m", "R", "X", "HQ"};
        entry.cardPlan = CardwiseCardPlan{"A480"};
        entry.fpsOverride = 24;
        settings.entries.push_back(entry);
    }
    settings.entries[1].names = {"B-cam one"};
    const auto report = CardwiseReport::make(CardwiseReport::Header{}, settings, *cardwise_test::calculatorTable(), {});
    const auto text = render(report, "cardwise-report-unlettered");
    EXPECT_NE(text.find("B-cam one: B101"), std::string::npos) << text;
    EXPECT_NE(text.find("CAM 01/A: A101"), std::string::npos) << text;
    EXPECT_EQ(text.find("CAM 02/B"), std::string::npos) << text;
}

TEST_F(CardwiseReportPDFTest, SeveralShowsAddThePerShowTable) {
    const auto text = render(pdfReport(3), "cardwise-report-three-shows");
    for (const char* part : {"PER SHOW", "SHOW 1", "3 shows: Day 1 160 min, Day 2 160 min, Day 3 160 min"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// Long texts continue on the next pages line by line: every word arrives,
// nothing is drawn between the bottom limit and the footer, and every page
// has its number.
TEST_F(CardwiseReportPDFTest, LongTextsRunOverPagesWithoutTouchingTheFooter) {
    auto report = pdfReport(2);
    report.checks = {pdfWords(3000, "check")};
    CardwiseReport::CameraLine camera;
    camera.label = "A";
    camera.name = "Main unit";
    camera.cardA = "cfx";
    camera.shows.resize(2);
    for (int i = 0; i < 900; ++i) camera.shows[0].names.push_back("A" + std::to_string(1000 + i));
    report.cameras = {camera};
    const auto text = render(report, "cardwise-report-long");
    for (const auto& word : {std::string("check0"), std::string("check1500"), std::string("check2999"),
                             std::string("A1000"), std::string("A1899")})
        EXPECT_NE(text.find(word), std::string::npos) << word;

    const auto words = boxes();
    int pages = 0;
    std::set<std::string> seen;
    for (const auto& box : words) {
        pages = std::max(pages, box.page);
        if (box.word.starts_with("check")) seen.insert(box.word);
        EXPECT_FALSE(box.yMax > 556 && box.yMin < 565) << box.word << " at " << box.yMin << " on page " << box.page;
        EXPECT_LE(box.xMax, 757) << box.word;
    }
    EXPECT_EQ(seen.size(), 3000u);
    ASSERT_GE(pages, 3);
    for (int page = 1; page <= pages; ++page)
        EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << page;
}

// Totals that leave cameras out say so on their tiles.
TEST_F(CardwiseReportPDFTest, PartialTotalsSayHowManyCamerasTheyCover) {
    auto report = pdfReport(1);
    report.coverage = {5, 2, 1};
    const auto text = render(report, "cardwise-report-partial-totals");
    for (const char* caption : {"2 of 5 cameras", "3 without a rate", "for 1 of 5 cameras"})
        EXPECT_NE(text.find(caption), std::string::npos) << caption << "\n" << text;
    expectEveryWordInsideItsPage();

    report.coverage = {5, 5, 5};
    const auto full = render(report, "cardwise-report-full-totals");
    EXPECT_EQ(full.find(" of 5 cameras"), std::string::npos) << full;
    EXPECT_EQ(full.find("without a rate"), std::string::npos) << full;
}

// A ten-day plan has more show columns than the pull list's width holds:
// they continue in a second table that repeats the card column, and the
// spares and the total close it, all inside the page.
TEST_F(CardwiseReportPDFTest, TenShowPullListWrapsItsColumnsInsideThePage) {
    auto report = pdfReport(10);
    report.pullList.push_back({"SxS PRO+ 256", std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 17}, 4, 66});
    render(report, "cardwise-report-ten-shows");
    std::string all;
    for (const auto& page : pageTexts()) all += page;
    for (int day = 1; day <= 10; ++day)
        EXPECT_NE(all.find("DAY " + std::to_string(day)), std::string::npos) << day;
    for (const char* part : {"SPARES", "TOTAL", "CFexpress 512", "SxS PRO+ 256"}) {
        const auto first = all.find(part);
        ASSERT_NE(first, std::string::npos) << part << "\n" << all;
    }
    // The card column comes again beside the later shows.
    const auto pull = all.find("CARD PULL LIST");
    ASSERT_NE(pull, std::string::npos);
    const auto second = all.find("SxS PRO+ 256", all.find("SxS PRO+ 256", pull) + 1);
    ASSERT_NE(second, std::string::npos) << all;
    const auto lineEnd = all.find('\n', second);
    const auto closing = all.substr(second, lineEnd - second);
    for (const char* figure : {"17", " 4", "66"}) EXPECT_NE(closing.find(figure), std::string::npos) << closing;
    expectEveryWordInsideItsPage();
}

// A rate table whose stamp is longer than the footer's room: each page shows
// the footer's first lines and says where the rest is, and the rest follows
// the body, every word inside a page.
TEST_F(CardwiseReportPDFTest, LongFooterContinuesAtTheEndOfTheReport) {
    auto report = pdfReport(2);
    report.header.dataBuilt = pdfWords(400, "stamp");
    const auto text = render(report, "cardwise-report-long-footer");
    std::set<std::string> seen;
    for (const auto& box : boxes())
        if (box.word.starts_with("stamp")) seen.insert(box.word);
    EXPECT_EQ(seen.size(), 400u);
    EXPECT_NE(text.find("(the footer continues at the end of the report)"), std::string::npos);
    EXPECT_NE(text.find("FOOTER, CONTINUED"), std::string::npos);
    EXPECT_NE(text.find("Reelkit 3.0.0 (1)"), std::string::npos);
    expectEveryWordInsideItsPage();
}

// An untitled plan's subtitle does not say the title again; a checks list
// that runs onto the next page is headed there; in the card names a "·"
// between two cameras stays on the line of the camera before it, and a
// camera's name ("CAM 13/M") stays on the line of its first card.
TEST_F(CardwiseReportPDFTest, ContinuedChecksAreHeadedAndCameraGroupsStayWhole) {
    auto report = pdfReport(1);
    report.header.jobNumber.clear();
    report.header.jobName.clear();
    report.header.dates.clear();
    ASSERT_EQ(report.header.title(), "Cardwise storage plan");
    for (int i = 0; i < 60; ++i)
        report.checks.push_back("Check " + std::to_string(i) + ": " + pdfWords(12, "word"));
    // Cameras of every name length, their groups just under and just over
    // what is left of a line.
    for (int camera = 0; camera < 26; ++camera) {
        CardwiseReport::CameraLine line;
        line.label = std::string(1, static_cast<char>('A' + camera));
        line.name = "CAM " + std::to_string(10 + camera) + "/" + line.label;
        line.cardA = "cfx";
        line.shows.resize(1);
        for (int card = 1; card <= 3 + camera % 7; ++card)
            line.shows[0].names.push_back(line.label + "1" + (card < 10 ? "0" : "") + std::to_string(card));
        report.cameras.push_back(line);
    }
    const auto text = render(report, "cardwise-report-continued");
    EXPECT_EQ(text.find("Cardwise storage plan  \u00b7"), std::string::npos) << text;
    EXPECT_NE(text.find("Generated Mar 2, 2026"), std::string::npos);

    const auto words = boxes();
    const auto sameLine = [](const Box& a, const Box& b) { return a.page == b.page && std::abs(a.yMin - b.yMin) < 1; };
    int continued = 0;
    int checksPage = 0;
    bool inNames = false;
    int dots = 0;
    int cameras = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& word = words[i];
        if (word.word == "CHECKS" && (i + 1 == words.size() || words[i + 1].word != "(CONTINUED)"))
            checksPage = word.page;
        if (word.word == "(CONTINUED)" && i > 0 && words[i - 1].word == "CHECKS") {
            ++continued;
            EXPECT_GT(word.page, checksPage);
        }
        if (word.word == "CHECKS") inNames = false;
        if (i > 0 && words[i - 1].word == "CARD" && word.word == "NAMES") inNames = true;
        if (!inNames) continue;
        // A dot between groups has its group's last card before it.
        if (word.word == "\u00b7") {
            ++dots;
            EXPECT_TRUE(sameLine(words[i - 1], word) && words[i - 1].word.find('1') != std::string::npos)
                << "a lone dot on page " << word.page << " at " << word.yMin;
        }
        // "CAM", its number and its first card on one line.
        if (word.word == "CAM") {
            ++cameras;
            ASSERT_LT(i + 2, words.size());
            EXPECT_TRUE(sameLine(word, words[i + 1]) && sameLine(word, words[i + 2]))
                << "CAM " << words[i + 1].word << " breaks before " << words[i + 2].word;
        }
    }
    EXPECT_EQ(dots, 25);
    EXPECT_EQ(cameras, 26);
    EXPECT_GE(continued, 1) << text;
    expectEveryWordInsideItsPage();
}

// ---- Real names on the rendered pages ----

// An 80-character name: one without a space (a file-style show or card
// name) and one of words.
std::string unbrokenName(int n) {
    auto name = "EP" + std::to_string(100 + n) + "_NIGHT_EXT_HARBOUR_2ND_UNIT_SPLINTER_CREW_LONG_LENS_";
    while (name.size() < 80) name += static_cast<char>('A' + name.size() % 26);
    return name;
}
std::string spacedName(int n) {
    auto name = "Episode " + std::to_string(100 + n) + " - Night exteriors at the harbour, second unit splinter crew";
    while (name.size() < 80) name += " x";
    return name.substr(0, 80);
}

// A plan whose every name is 80 characters long: title, shows, cameras,
// formats, card plans, cards, camera names and checks.
CardwiseReport longNamesReport(std::size_t shows, std::size_t groups) {
    auto report = pdfReport(shows);
    report.header.jobName = unbrokenName(0);
    for (std::size_t i = 0; i < shows; ++i)
        report.project.shows[i].name = i % 2 ? spacedName(static_cast<int>(i)) : unbrokenName(static_cast<int>(i));
    const auto pattern = report.groups;
    report.groups.clear();
    for (std::size_t i = 0; i < groups; ++i) {
        auto group = pattern[i % 2];
        group.camera = i % 2 ? unbrokenName(static_cast<int>(i)) : spacedName(static_cast<int>(i));
        group.format = i % 2 ? spacedName(static_cast<int>(i)) : unbrokenName(static_cast<int>(i));
        group.cardPlan = unbrokenName(static_cast<int>(i));
        report.groups.push_back(group);
    }
    report.pullList.clear();
    for (int i = 0; i < 3; ++i)
        report.pullList.push_back({i % 2 ? spacedName(i) : unbrokenName(i), std::vector<std::int64_t>(shows, 1200 + i), 3,
                                   static_cast<std::int64_t>(shows) * (1200 + i) + 3});
    for (int i = 0; i < 2; ++i) {
        CardwiseReport::CameraLine camera;
        camera.label = i ? "B" : "A";
        camera.name = i ? spacedName(i) : unbrokenName(i);
        camera.cardA = "card";
        camera.shows.resize(shows);
        for (std::size_t s = 0; s < shows; ++s)
            for (int k = 1; k <= 3; ++k) camera.shows[s].names.push_back(camera.label + std::to_string(s + 1) + "0" + std::to_string(k));
        report.cameras.push_back(camera);
    }
    report.checks = {unbrokenName(7) + unbrokenName(8), spacedName(9)};
    return report;
}

class CardwiseReportPDFPagesTest : public CardwiseReportPDFTest {
protected:
    // A text column of a table: from its left edge, its width less the 6
    // points between columns.
    struct Span {
        double from, to;
    };
    static std::vector<Span> columnsOf(std::initializer_list<double> widths) {
        std::vector<Span> spans;
        double x = 36;
        for (const double width : widths) {
            spans.push_back({x, x + width - 6});
            x += width;
        }
        return spans;
    }
    // Where a word stands in the document: page, then top.
    static bool before(const Box& a, int page, double y) { return a.page < page || (a.page == page && a.yMin < y); }

    // The headings of the sections, in order, each with its page and top.
    struct Heading {
        std::string name;
        int page;
        double y, bottom;
    };
    static std::vector<Heading> headings(const std::vector<Box>& words) {
        std::vector<Heading> found;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const auto& w = words[i];
            if (std::abs(w.xMin - 36) > 0.6) continue;
            const auto next = i + 1 < words.size() ? words[i + 1].word : std::string();
            std::string name;
            if (w.word == "CAMERAS") name = "cameras";
            else if (w.word == "PER" && next == "SHOW") name = "per show";
            else if (w.word == "CARD" && next == "PULL") name = "pull list";
            else if (w.word == "CARD" && next == "NAMES") name = "card names";
            else if (w.word == "CHECKS") name = "checks";
            if (!name.empty()) found.push_back({name, w.page, w.yMin, w.yMax});
        }
        return found;
    }
    static bool inFooter(const Box& w) { return w.yMin >= 560; }

    // Every word inside the page's content box and clear of every other
    // word; each table's words inside one of its columns; the section
    // headings never last on their page; and a table that runs over a page
    // repeats its column titles there.
    void expectEveryWordInItsPlace(const std::string& what) {
        SCOPED_TRACE(what);
        const auto words = boxes();
        ASSERT_FALSE(words.empty());
        for (const auto& w : words) {
            EXPECT_GE(w.xMin, 36 - 0.6) << w.word << " on page " << w.page;
            EXPECT_LE(w.xMax, 756 + 0.6) << w.word << " on page " << w.page;
            EXPECT_GE(w.yMin, 30) << w.word << " on page " << w.page;
            EXPECT_LE(w.yMax, 612) << w.word << " on page " << w.page;
            if (!inFooter(w)) {
                EXPECT_LE(w.yMax, 556) << w.word << " on page " << w.page;
            }
        }
        for (std::size_t i = 0; i < words.size(); ++i)
            for (std::size_t j = i + 1; j < words.size() && words[j].page == words[i].page; ++j) {
                const auto& a = words[i];
                const auto& b = words[j];
                const double wide = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
                const double high = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
                EXPECT_FALSE(wide > 0.5 && high > 0.5)
                    << a.word << " and " << b.word << " overlap on page " << a.page;
            }

        const auto heads = headings(words);
        for (const auto& head : heads) {
            const bool followed = std::any_of(words.begin(), words.end(), [&](const Box& w) {
                return w.page == head.page && w.yMin > head.bottom && !inFooter(w);
            });
            EXPECT_TRUE(followed) << head.name << " is the last thing on page " << head.page;
        }

        // Each table's columns, and the word its header starts with.
        const std::size_t shows = report.project.shows.size();
        std::map<std::string, std::pair<std::vector<Span>, std::string>> tables{
            {"cameras", {columnsOf({82, 112, 160, 40, 46, 132, 50, 50, 48}), "CAMS"}},
            {"per show", {columnsOf({160, 70, 90, 100, 90, 90, 70}), "SHOW"}},
        };
        std::vector<Span> pull = columnsOf({160, 70, 70, 70, 70, 70, 70, 70, 70});
        const auto closing = columnsOf({160, 70.0 * static_cast<double>(shows % 8), 60, 60});
        pull.push_back(closing[2]);
        pull.push_back(closing[3]);
        tables["pull list"] = {pull, "CARD"};
        for (std::size_t h = 0; h < heads.size(); ++h) {
            const auto table = tables.find(heads[h].name);
            if (table == tables.end()) continue;
            const auto& [spans, first] = table->second;
            const int endPage = h + 1 < heads.size() ? heads[h + 1].page : 1 << 20;
            const double endY = h + 1 < heads.size() ? heads[h + 1].y : 0;
            std::set<int> pages, titled;
            for (const auto& w : words) {
                if (before(w, heads[h].page, heads[h].bottom) || !before(w, endPage, endY) || inFooter(w)) continue;
                pages.insert(w.page);
                if (w.word == first && std::abs(w.xMin - 36) < 0.6) titled.insert(w.page);
                const bool inColumn = std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
                    return w.xMin >= span.from - 0.6 && w.xMax <= span.to + 0.6;
                });
                EXPECT_TRUE(inColumn) << w.word << " (" << w.xMin << " to " << w.xMax << ") leaves its column in the "
                                      << heads[h].name << " table on page " << w.page;
            }
            EXPECT_EQ(pages, titled) << "a page of the " << heads[h].name << " table without its column titles";
        }
        // The show labels of the card names stay in theirs.
        for (std::size_t h = 0; h < heads.size(); ++h) {
            if (heads[h].name != "card names") continue;
            for (const auto& w : words)
                if (!before(w, heads[h].page, heads[h].bottom) && !inFooter(w) &&
                    (h + 1 == heads.size() || before(w, heads[h + 1].page, heads[h + 1].y))) {
                    EXPECT_TRUE(w.xMax <= 120 + 0.6 || w.xMin >= 126 - 0.6) << w.word << " on page " << w.page;
                }
        }
    }

    // The document's text in the order it was drawn, without white space:
    // a name wrapped over lines of its cell reads whole again.
    std::string drawnText() const {
        auto text = PdfTools::run("/usr/bin/pdftotext", {"-raw", file.string(), "-"}).standardOutput;
        std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        return text;
    }
    static std::string squeezed(std::string text) {
        std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        return text;
    }

    CardwiseReport report;
};

TEST_F(CardwiseReportPDFPagesTest, EightyCharacterNamesStayInsideTheirCellsAndThePage) {
    report = longNamesReport(12, 14);
    const auto layout = render(report, "cardwise-report-long-names");
    expectEveryWordInItsPlace("12 shows, 14 groups");

    const auto drawn = drawnText();
    std::vector<std::string> names{report.header.jobName};
    for (const auto& show : report.project.shows) names.push_back(show.name);
    for (const auto& group : report.groups) {
        names.push_back(group.camera);
        names.push_back(group.format);
    }
    for (const auto& line : report.pullList) names.push_back(line.card);
    for (const auto& camera : report.cameras) names.push_back(camera.name);
    names.push_back(report.checks[0]);
    for (const auto& name : names) EXPECT_NE(drawn.find(squeezed(name)), std::string::npos) << name;
    // The pull list titles its show columns with the names upper-cased.
    EXPECT_NE(drawn.find(squeezed(QString::fromStdString(unbrokenName(0)).toUpper().toStdString())), std::string::npos);

    // A camera without a rate has no footage to show: a dash, not 0.00.
    std::istringstream lines(layout);
    int unrated = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("no rate") != std::string::npos) {
            ++unrated;
            EXPECT_EQ(line.find("0.00"), std::string::npos) << line;
            EXPECT_NE(line.rfind("\u2014"), std::string::npos) << line;
        }
    EXPECT_EQ(unrated, 7);
}

// However far down a page a section starts, its heading goes with its first
// block, and tables continued on a page repeat their column titles.
TEST_F(CardwiseReportPDFPagesTest, NoHeadingIsLeftAloneAtTheFootOfAPage) {
    // A group row is 15 points high and a show row 16, so these plans move
    // the pull list's heading through the foot of page 1 a point or a few at
    // a time.
    const std::pair<std::size_t, std::size_t> plans[] = {{2, 14}, {4, 12}, {3, 13}, {5, 11}, {2, 15}, {3, 14},
                                                         {4, 13}, {5, 12}, {2, 16}, {4, 14}, {2, 17}};
    for (const auto& [shows, groups] : plans) {
        report = longNamesReport(shows, groups);
        for (auto& group : report.groups) group.camera = group.format = group.cardPlan = "Short";
        for (auto& show : report.project.shows) show.name = "Day";
        report.header.jobName = "Short";
        render(report, "cardwise-report-headings", false);
        expectEveryWordInItsPlace(std::to_string(shows) + " shows, " + std::to_string(groups) + " groups");
    }
}

} // namespace
} // namespace reelkit
