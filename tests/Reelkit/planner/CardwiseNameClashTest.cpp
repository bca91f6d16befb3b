// Card names a plan gives to two cards: the letters stay as typed, and the
// checks name every clash. A generated table of letter sets is counted in
// the page, the CSV and the PDF against the checks.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include <QApplication>
#include <QLabel>

#include "CardwisePageFixture.h"
#include "planner/CardwiseCameraRow.h"
#include "planner/CardwiseReportPDF.h"
#include "planner/core/CardwiseNameClashes.h"
#include "planner/core/CardwiseReport.h"
#include "platform/ChildProcess.h"
#include "spreadsheet/SpreadsheetCSV.h"

namespace reelkit {
namespace {

using namespace cardwise_test;

const std::string enDash = "\xE2\x80\x93";

// ------------------------------------------------------------ the finder

TEST(CardwiseNameClashesTest, RangesJoinConsecutiveNamesOfOneLetterAndLength) {
    using CardwiseNameClashes::ranges;
    EXPECT_EQ(ranges({}), "");
    EXPECT_EQ(ranges({"B101"}), "B101");
    EXPECT_EQ(ranges({"B101", "B102", "B103", "B201", "B203"}), "B101" + enDash + "B103, B201, B203");
    // A number carried into the next digit is the next card; one more digit
    // or other letters start a new run.
    EXPECT_EQ(ranges({"A1098", "A1099", "A1100", "A11001"}), "A1098" + enDash + "A1100, A11001");
    EXPECT_EQ(ranges({"A199", "A1100"}), "A199, A1100");
    EXPECT_EQ(ranges({"A1101", "B1102"}), "A1101, B1102");
}

TEST(CardwiseNameClashesTest, ClashesAreFiledByLetterAndWhy) {
    using Kind = CardwiseNameClash::Kind;
    const auto shows = [](std::initializer_list<std::vector<std::string>> lists) {
        return std::vector<std::vector<std::string>>(lists);
    };
    // A in show 11 and A1 in show 1 name A1101; two cameras lettered B; a
    // camera whose slot-B cards repeat its slot-A names is no clash.
    const std::vector<CardwiseNamedCamera> cameras{
        {"A", shows({{"A101"}, {"A201"}, {}, {}, {}, {}, {}, {}, {}, {}, {"A1101", "A1102"}})},
        {"B", shows({{"B101", "B102"}})},
        {"B", shows({{"B101", "B102", "B103"}})},
        {"A1", shows({{"A1101", "A1102", "A1103"}})},
        {"C", shows({{"C101", "C101", "C102", "C102"}})},
        {"B", shows({{"B101"}})},
    };
    const auto clashes = CardwiseNameClashes::find(cameras);
    ASSERT_EQ(clashes.size(), 2u);
    EXPECT_EQ(clashes[0].kind, Kind::sharedLetter);
    EXPECT_EQ(clashes[0].labels, std::vector<std::string>{"B"});
    EXPECT_EQ(clashes[0].cameras, 3);
    EXPECT_EQ(clashes[0].mostCards, 3) << "B101 is on three cards";
    EXPECT_EQ(clashes[0].names, (std::vector<std::string>{"B101", "B102"}));
    EXPECT_EQ(clashes[0].sentence(), "Letter B is on 3 cameras, so each of these card names is given to more than one "
                                     "card: B101" + enDash + "B102.");
    EXPECT_EQ(clashes[1].kind, Kind::letterEndsInDigit);
    EXPECT_EQ(clashes[1].labels, (std::vector<std::string>{"A", "A1"}));
    EXPECT_EQ(clashes[1].names, (std::vector<std::string>{"A1101", "A1102"}));
    EXPECT_EQ(clashes[1].sentence(), "Letter A1 ends in a digit, so its card names run into those of letter A, and "
                                     "each of these card names is given to two cards: A1101" + enDash + "A1102.");
    EXPECT_NE(clashes[0].id(), clashes[1].id());

    // The page's and the reports' listings of one plan merge into one check
    // per clash.
    const std::vector<CardwiseNamedCamera> report{{"B", shows({{"B101", "B102", "B201"}})},
                                                  {"B", shows({{"B101", "B102", "B201"}})}};
    const auto merged = CardwiseNameClashes::merged({clashes, CardwiseNameClashes::find(report)});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].names, (std::vector<std::string>{"B101", "B102", "B201"}));
    EXPECT_EQ(merged[0].cameras, 3);
    EXPECT_EQ(merged[1], clashes[1]);
}

// A name three cameras meet on is filed under both reasons, each naming
// its cameras, and each says how many cards the name is on.
TEST(CardwiseNameClashesTest, ANameOnCamerasOfTwoLettersIsFiledUnderEach) {
    using Kind = CardwiseNameClash::Kind;
    std::vector<std::vector<std::string>> eleven(11);
    eleven[10] = {"A1101"};
    const std::vector<CardwiseNamedCamera> cameras{{"A", eleven}, {"A", eleven}, {"A1", {{"A1101"}}}};
    const auto clashes = CardwiseNameClashes::find(cameras);
    ASSERT_EQ(clashes.size(), 2u);
    EXPECT_EQ(clashes[0].kind, Kind::sharedLetter);
    EXPECT_EQ(clashes[0].cameras, 2);
    EXPECT_EQ(clashes[1].kind, Kind::letterEndsInDigit);
    EXPECT_EQ(clashes[1].labels, (std::vector<std::string>{"A", "A1"}));
    for (const auto& clash : clashes) {
        EXPECT_EQ(clash.names, std::vector<std::string>{"A1101"});
        EXPECT_EQ(clash.mostCards, 3);
    }
}

// ------------------------------------------------------------ the plan

/// Every card name a text lists, a range "X–Y" standing for each name it
/// spans; a simultaneous plan's slot-B copy "X (B)" is a name of its own.
std::vector<std::string> namesIn(const std::string& text) {
    static const std::regex name("([A-Z][A-Z0-9]*[0-9]{3,})(?:\xE2\x80\x93([A-Z][A-Z0-9]*[0-9]{3,}))?"
                                 "((?: |\xC2\xA0)\\(B\\))?");
    std::vector<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
        const std::string first = (*it)[1];
        const std::string copy = (*it)[3].matched ? " (B)" : "";
        if (!(*it)[2].matched) {
            names.push_back(first + copy);
            continue;
        }
        const std::string last = (*it)[2];
        // The run's names share the letters and the number's length.
        std::size_t digits = first.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(first[digits - 1]))) --digits;
        const auto letters = first.substr(0, digits);
        const auto width = first.size() - digits;
        for (auto n = std::stoull(first.substr(digits)); n <= std::stoull(last.substr(digits)); ++n) {
            auto number = std::to_string(n);
            if (number.size() < width) number.insert(0, width - number.size(), '0');
            names.push_back(letters + number);
        }
    }
    return names;
}

/// A name without its slot-B mark: the card name a check speaks of.
std::string baseName(const std::string& name) {
    return name.ends_with(" (B)") ? name.substr(0, name.size() - 4) : name;
}

std::map<std::string, int> counted(const std::vector<std::string>& names) {
    std::map<std::string, int> counts;
    for (const auto& name : names) ++counts[name];
    return counts;
}

/// One case: the cameras' letters, one row each or one row of all, slot B
/// simultaneous or not.
struct LetterCase {
    std::vector<std::string> letters;
    bool grouped = false;
    bool simultaneous = false;
    bool readPDF = false;

    std::string tag() const {
        std::string text = grouped ? "one row of" : "rows";
        for (const auto& letter : letters) text += " [" + letter + "]";
        return text + (simultaneous ? " simultaneous" : "");
    }
};

std::vector<LetterCase> letterCases() {
    // Letters that meet: A with A1 (show 11 against show 1), A1 with A11,
    // B with B1, a letter twice; AA meets nothing; an empty letter gets the
    // first free one in the reports.
    const std::vector<std::string> pool{"A", "B", "A1", "A11", "B1", "AA", ""};
    std::vector<LetterCase> cases;
    for (std::size_t a = 0; a < pool.size(); ++a)
        for (std::size_t b = a; b < pool.size(); ++b)
            for (std::size_t c = b; c < pool.size(); ++c) cases.push_back({{pool[a], pool[b], pool[c]}});
    for (const auto& letters : std::vector<std::vector<std::string>>{
             {"A", "B", "B", "B"}, {"A", "A1"}, {"B", "B"}, {"A1", "", ""}, {"B1", "B", "B1"}}) {
        cases.push_back({letters, true});
        cases.push_back({letters, false, true});
        cases.push_back({letters, true, true});
    }
    // The PDF of every fourth case is read too (drawing it is the slow part).
    for (std::size_t i = 0; i < cases.size(); i += 4) cases[i].readPDF = true;
    return cases;
}

/// A plan of twelve two-card shows on the page's test table.
CardwiseSettings planOf(const LetterCase& c) {
    CardwiseSettings settings = CardwiseSettings::defaults();
    settings.cameraNaming = CardwiseCameraNaming::automatic;
    settings.viewMode = c.grouped ? CardwiseViewMode::grouped : CardwiseViewMode::perCamera;
    settings.project.shows.clear();
    for (int show = 0; show < 12; ++show) settings.project.shows.push_back({"", 100});
    CardwiseEntry entry;
    entry.rate = CardwiseRateKey{"cam1", std::nullopt, "R1", "X", "HQ"};
    entry.cardPlan = CardwiseCardPlan{"A480", std::nullopt, CardwiseSlotMode::single};
    if (c.simultaneous) entry.cardPlan = CardwiseCardPlan{"A480", "L512", CardwiseSlotMode::simultaneous};
    if (c.grouped) {
        entry.labels = c.letters;
        entry.quantity = static_cast<std::int64_t>(c.letters.size());
        settings.entries.push_back(entry);
        return settings;
    }
    for (const auto& letter : c.letters) {
        entry.id = Uuid::random();
        entry.labels = letter.empty() ? std::vector<std::string>{} : std::vector<std::string>{letter};
        settings.entries.push_back(entry);
    }
    return settings;
}

class CardwiseNameClashPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
    }

    /// The names of the rows' Names cells.
    std::vector<std::string> pageNames() const {
        std::vector<std::string> names;
        for (const auto* row : page.view->findChildren<CardwiseCameraRow*>()) {
            if (!row->isVisibleTo(page.view.get())) continue;
            const auto* cell = row->findChild<QWidget*>(QStringLiteral("namesCell"));
            if (!cell || !cell->isVisibleTo(row)) continue;
            for (auto& name : namesIn(cell->findChild<QLabel*>(QStringLiteral("value"))->text().toStdString()))
                names.push_back(std::move(name));
        }
        return names;
    }

    /// The names of the CSV's "Card names" column.
    static std::vector<std::string> csvNames(const std::string& csv) {
        std::vector<std::string> names;
        std::optional<std::size_t> column;
        for (const auto& record : SpreadsheetCSV::records(csv, ',')) {
            const auto& fields = record.fields;
            if (!fields.empty() && fields[0] == "Camera") {
                const auto found = std::find(fields.begin(), fields.end(), "Card names");
                column = static_cast<std::size_t>(found - fields.begin());
                continue;
            }
            if (fields.empty() || fields[0].empty()) column.reset();
            if (column && *column < fields.size())
                for (auto& name : namesIn(fields[*column])) names.push_back(std::move(name));
        }
        return names;
    }

    /// The letters of the CSV's cameras each name is given to.
    static std::map<std::string, std::set<std::string>> csvOwners(const std::string& csv) {
        std::map<std::string, std::set<std::string>> owners;
        std::optional<std::size_t> column;
        for (const auto& record : SpreadsheetCSV::records(csv, ',')) {
            const auto& fields = record.fields;
            if (!fields.empty() && fields[0] == "Camera") {
                column = static_cast<std::size_t>(std::find(fields.begin(), fields.end(), "Card names") - fields.begin());
                continue;
            }
            if (fields.empty() || fields[0].empty()) column.reset();
            if (column && *column < fields.size())
                for (const auto& name : namesIn(fields[*column])) owners[baseName(name)].insert(fields[0]);
        }
        return owners;
    }

    /// The names of the PDF's card-name lines.
    std::vector<std::string> pdfNames(const std::string& pdf) const {
        const auto file = dir.write("plan.pdf", pdf);
        const auto text = runChild({"/usr/bin/pdftotext", {"-raw", file.string(), "-"}}).standardOutput;
        const auto from = text.find("CARD NAMES");
        const auto to = text.find("CHECKS", from);
        if (from == std::string::npos) return {};
        return namesIn(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }

    PageFixture page;
    test::TempDir dir;
};

// Each name the page, the CSV or the PDF lists twice is named by a check,
// and a check names only names that one of them lists twice.
TEST_F(CardwiseNameClashPlanTest, EveryNameGivenToTwoCardsIsNamedByACheck) {
    int clashing = 0;
    for (const auto& c : letterCases()) {
        SCOPED_TRACE(c.tag());
        page.model->setSettings(planOf(c));
        QApplication::processEvents();
        std::set<std::string> named;
        // The letters the checks that name a card name speak of.
        std::map<std::string, std::set<std::string>> lettersNamed;
        static const std::regex letter("[Ll]etter ([A-Z0-9]+)");
        std::string checkTexts;
        for (const auto& check : page.model->checks()) {
            if (!check.id.starts_with("names-")) continue;
            EXPECT_EQ(check.severity, CardwiseViewModel::Check::Severity::problem);
            const auto names = namesIn(check.text);
            for (std::sregex_iterator it(check.text.begin(), check.text.end(), letter), end; it != end; ++it)
                for (const auto& name : names) lettersNamed[name].insert((*it)[1]);
            for (const auto& name : names) named.insert(name);
            checkTexts += check.text + "\n";
        }
        const auto report = page.model->makeReport(std::chrono::system_clock::now());
        ASSERT_TRUE(report);
        std::map<std::string, std::map<std::string, int>> listings{
            {"page", counted(pageNames())},
            {"CSV", counted(csvNames(report->csv()))},
        };
        ASSERT_FALSE(listings.at("CSV").empty());
        if (c.readPDF) {
            listings["PDF"] = counted(pdfNames(CardwiseReportPDF::data(*report)));
            EXPECT_EQ(listings.at("CSV"), listings.at("PDF")) << "the reports list the same cards";
        }
        std::set<std::string> twice;
        for (const auto& [where, counts] : listings)
            for (const auto& [name, count] : counts)
                if (count > 1) {
                    twice.insert(baseName(name));
                    EXPECT_TRUE(named.contains(baseName(name))) << where << " lists " << name << " " << count
                                                      << " times, and no check says so:\n" << checkTexts;
                }
        for (const auto& name : named)
            EXPECT_TRUE(twice.contains(name)) << "a check names " << name << ", which no listing repeats";
        // Every camera a clash touches is named with it: with A, A and A1,
        // A1101 is letter A's twice and A1's.
        for (const auto& [name, letters] : csvOwners(report->csv())) {
            if (letters.size() < 2 && listings.at("CSV").at(name) < 2) continue;
            for (const auto& owner : letters) {
                EXPECT_TRUE(lettersNamed[name].contains(owner))
                    << name << " is given to a card of camera " << owner << ", and no check that names it says so:\n"
                    << checkTexts;
            }
        }
        clashing += !twice.empty();
    }
    EXPECT_GT(clashing, 50) << "the table holds clashes of every kind";
}

} // namespace
} // namespace reelkit
