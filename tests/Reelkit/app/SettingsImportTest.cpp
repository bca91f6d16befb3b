// Universal settings imports through the whole application: files of
// another kind change nothing, and numbers far outside what a module's
// controls allow are refused or brought into range, module by module.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdint>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "TarsilApp/CadrioHost.h"
#include "app/AppModel.h"
#include "app/SettingsViewModel.h"
#include "core/LogBuffer.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "planner/core/CardwiseProjectStore.h"
#include "platform/JsonRecord.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using Json = nlohmann::ordered_json;

// Runs the application's model on in-memory defaults, with a fake dialog and a hand-driven
// scheduler. The app is declared last so that it is destroyed first, while the folder, defaults
// and dialogs it was given still exist; keep that order when adding members.
class SettingsImportTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    std::unique_ptr<AppModel> app;

    void SetUp() override {
        ProjectCalendar calendar;
        // Today is pinned to 1 March 2026, so records that depend on the date come out the same on
        // whatever day the tests run.
        calendar.today = [] { return std::chrono::year{2026} / 3 / 1; };
        app = std::make_unique<AppModel>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"}, dialogs,
            AppModel::Options{.calendar = calendar, .logScheduler = scheduler});
    }

    /// Every module's settings as the export writes them, without the
    /// export's own facts.
    Json modules() const {
        // Reading the state back through an export means the tests compare what the modules really
        // hold. Comparing two ordered documents also compares the order of their members, so a
        // reordered record would count as a change.
        auto document = Json::parse(app->settingsStore().exportUniversalSettings("now").document);
        document.erase("_metadata");
        return document;
    }

    /// The settings page's import of `bytes` saved as `name`; its log lines.
    std::vector<std::string> importFile(const std::string& name, const std::string& bytes) {
        dir.write(name, bytes);
        dialogs.answers = {dir / name};
        // Lines still waiting in the log are committed before the count is taken; otherwise they
        // would show up after the import and be returned as if it had written them.
        scheduler->advance(std::chrono::seconds(1));
        const auto before = app->settings().log().lines().size();
        app->settings().importUniversalSettings();
        // The import's own lines reach the log only once the scheduler has moved on, so the new
        // entries are collected after this step.
        scheduler->advance(std::chrono::seconds(1));
        std::vector<std::string> lines;
        const auto& all = app->settings().log().lines();
        for (auto i = before; i < all.size(); ++i)
            lines.push_back(std::string(toString(all[i].severity)) + "|" +
                            all[i].message.toStdString());
        return lines;
    }
};

// Feeds the import three well-formed documents that are no settings export. The first is
// recognised by the kind it declares, the other two only by having no member that belongs to a
// module, which is why their messages differ.
TEST_F(SettingsImportTest, FilesOfAnotherKindChangeNothingAndAreNotASuccess) {
    CardwiseSavedProject show;
    show.name = "Good show";
    show.project.projectFPS = 25;
    const std::string frameLines = app->cadrio().model().state().encodePretty();
    struct Case {
        const char* name;
        std::string bytes;
        std::string firstLine;
    };
    const Case cases[] = {
        {"good-show.cardwise", CardwiseProjectStore::encode(show),
         "error|Import failed: good-show.cardwise is a \u201ccardwise-project\u201d file, not a "
         "settings export; nothing was applied."},
        {"frame-lines.json", frameLines,
         "error|Import failed: frame-lines.json holds no module's settings, so it is not a "
         "settings export; nothing was applied."},
        {"Tagsmith-Set.json", dumpSorted(app->tagsmith().settings().toJson()),
         "error|Import failed: Tagsmith-Set.json holds no module's settings, so it is not a "
         "settings export; nothing was applied."},
    };
    // Taken once, before the first case, so a change made by an earlier file would also show in
    // the later comparisons.
    const auto before = modules();
    for (const auto& c : cases) {
        const auto lines = importFile(c.name, c.bytes);
        ASSERT_FALSE(lines.empty()) << c.name;
        // Only the first line is fixed here, since details such as skipped members may follow it.
        // The loop below therefore checks that none of the further lines claims success.
        EXPECT_EQ(lines.front(), c.firstLine);
        for (const auto& line : lines) EXPECT_FALSE(line.starts_with("success|")) << line;
        EXPECT_EQ(modules(), before) << c.name;
    }
}

/// Where a number sits in a module's record, as a list of keys and indexes.
using Path = std::vector<Json>;

// Walks the value depth first, with `at` as a shared stack: a step is pushed before going down and
// popped on the way back, so `at` leaves as it came. A number stores a copy of the current path.
// For {"a":{"b":[5,6]}} the result is a, b, 0 and a, b, 1. Booleans, strings and nulls are passed
// over.
void numberPaths(const Json& value, Path& at, std::vector<Path>& found) {
    if (value.is_number()) {
        found.push_back(at);
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            at.emplace_back(it.key());
            numberPaths(it.value(), at, found);
            at.pop_back();
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            at.emplace_back(i);
            numberPaths(value[i], at, found);
            at.pop_back();
        }
    }
}

// Follows a path from numberPaths, where text steps are object keys and number steps are array
// indexes. The record must have the shape the path was taken from, because indexing a mutable
// object with an absent key would add a null member instead of failing.
Json& member(Json& record, const Path& path) {
    Json* current = &record;
    for (const auto& step : path)
        current = step.is_string() ? &(*current)[step.get<std::string>()]
                                   : &(*current)[step.get<std::size_t>()];
    return *current;
}

// Writes a path such as a, b, 0 in module m as "m.a.b[0]". The exception lists in the test below
// are matched against this exact text, so a change of format here must be made there too.
std::string describe(const std::string& module, const Path& path) {
    std::string text = module;
    for (const auto& step : path)
        text += step.is_string() ? "." + step.get<std::string>() : "[" + step.dump() + "]";
    return text;
}

// Replaces one number at a time with each extreme and imports that module alone, so the outcome
// can be blamed on a single member. Either the import is refused whole, or the module takes the
// record and the number is held at a bound.
TEST_F(SettingsImportTest, ExtremeNumbersInEveryModuleAreRefusedOrBroughtIntoRange) {
    // Numbers whose fields really take these values: a level in dB may be
    // -1.
    const std::set<std::pair<std::string, double>> inRange = {
        {"freq_check.analyzer.waterfall_ceiling_db", -1}};
    // Numbers no control sets and nothing computes with: the analyzer
    // record's version is written back as it was read.
    const std::set<std::string> keptAsRead = {"freq_check.analyzer.version"};
    // Two integers and two doubles, since a reader may treat the kinds differently. 1e308 is still
    // below the largest double, about 1.8e308, so it is written as an ordinary number; an infinity
    // would be written as null and test something else.
    const Json extremes[] = {Json(std::numeric_limits<std::int64_t>::max()), Json(-1),
                             Json(1e308), Json(-1e308)};
    const auto original = modules();
    std::vector<std::string> taken;
    for (auto it = original.begin(); it != original.end(); ++it) {
        const std::string module = it.key();
        std::vector<Path> paths;
        Path at;
        numberPaths(it.value(), at, paths);
        for (const auto& path : paths) {
            for (const auto& extreme : extremes) {
                // A fresh copy for each extreme keeps the other numbers at their original values.
                Json record = it.value();
                member(record, path) = extreme;
                const auto result = app->settingsStore().importUniversalSettings(
                    Json{{module, record}}.dump());
                // A refusal must leave nothing applied, so there is no state to restore before the
                // next case.
                if (result.refusal == SettingsStore::ImportRefusal::unusableSettings) {
                    EXPECT_TRUE(result.applied.empty());
                    continue;
                }
                ASSERT_EQ(result.applied.size(), 1u) << describe(module, path);
                auto now = modules()[module];
                // The library compares integers and doubles by value, so a stored -1.0 still
                // counts as the imported -1. A match means the extreme was taken unchanged, which
                // is allowed just for the listed exceptions.
                if (member(now, path) == extreme && !keptAsRead.contains(describe(module, path)) &&
                    !inRange.contains({describe(module, path), extreme.get<double>()}))
                    taken.push_back(describe(module, path) + " = " + extreme.dump());
                // A number held at a bound is named, never passed for applied.
                if (member(now, path) != extreme) {
                    // One module was imported and one of its numbers altered, so there must be one
                    // entry for the module with one clamped member in it. More would mean that
                    // another value moved without being asked to.
                    ASSERT_EQ(result.clamped.size(), 1u);
                    EXPECT_EQ(result.clamped[0].size(), 1u) << describe(module, path);
                }
                // Back to where it was for the next case.
                app->settingsStore().importUniversalSettings(Json{{module, it.value()}}.dump());
            }
        }
    }
    // The offenders are gathered and reported together, so one run names them all. The lambda
    // builds its text only when the expectation fails.
    EXPECT_TRUE(taken.empty()) << [&] {
        std::string list;
        for (const auto& entry : taken) list += "\n  " + entry;
        return "taken as they are:" + list;
    }();
    // Shows that the restoring imports undid the accepted cases and that importing one module left
    // the others alone.
    EXPECT_EQ(modules(), original);
}

TEST_F(SettingsImportTest, NumbersBroughtIntoRangeAreNamedInTheLog) {
    // Starts from a complete exported record, so the two altered members are the only ones out of
    // range. 500 pings come down to 20 and 0.001 seconds goes up to 0.1.
    auto record = modules()["multi_ping"];
    record["ping_count"] = 500;
    record["timeout_seconds"] = 0.001;
    const auto lines = importFile("clamp.json", Json{{"multi_ping", record}}.dump());
    ASSERT_EQ(lines.size(), 2u);
    // Clamping does not make the import a failure: it still counts as one module applied, and the
    // warning follows as a line of its own.
    EXPECT_EQ(lines[0], "success|Imported from clamp.json: applied 1, skipped 0, failed 0");
    EXPECT_TRUE(lines[1].starts_with("warning|  \u2022 applied ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(": ping_count 500 clamped to 20; timeout_seconds 0.001 clamped to 0.1"))
        << lines[1];
}

// What a file holds is named when it is not JSON a settings import can
// read; a name with a line break stays on its line.
TEST_F(SettingsImportTest, FilesThatAreNoJSONSayWhatIsWrong) {
    // In the padded case the JSON text is 31 characters long, 14 for each of the two keys with
    // brace, quotes and colon, then the 3 and two closing braces, so the first NUL sits in column
    // 32. In the last case the line break in the file name must appear as a backslash and an n, or
    // the rest of the name would look like a log entry of its own.
    const struct {
        std::string name;
        std::string bytes;
        std::string line;
    } cases[] = {
        {"big.json", R"({"multi_ping":{"ping_count":1e400}})",
         "error|Import failed: big.json cannot be read: it holds the number 1e400, beyond what a "
         "number can be."},
        {"deep.json", std::string(100'000, '[') + std::string(100'000, ']'),
         "error|Import failed: deep.json cannot be read: it nests deeper than 64 levels."},
        {"cut.json", R"({"multi_ping":{)",
         "error|Import failed: cut.json cannot be read: it is not JSON: it ends too early."},
        {"list.json", "[1,2]", "error|Import failed: list.json is not a JSON object of settings."},
        // The JSON parser would stop at the first NUL and apply what came
        // before it.
        {"padded.json", R"({"multi_ping":{"ping_count":3}})" + std::string(4096, '\0'),
         "error|Import failed: padded.json cannot be read: it is not JSON (at line 1, column 32: a NUL "
         "byte)."},
        {"settings\n[13:00:00] Exported 16 module(s) to fake.json", "[1]",
         "error|Import failed: settings\\n[13:00:00] Exported 16 module(s) to fake.json is not a "
         "JSON object of settings."},
    };
    // Comparing the whole list also proves that each file yields one line and nothing after it.
    for (const auto& c : cases) EXPECT_EQ(importFile(c.name, c.bytes), std::vector<std::string>{c.line}) << c.name;
}

} // namespace
} // namespace reelkit
