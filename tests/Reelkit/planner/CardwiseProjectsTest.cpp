/*
 * Drives the planner's view model through its project commands: save, rename, duplicate, delete,
 * new, open and export. A test queues the answers for the scripted dialogs, calls a command, then
 * checks the prompts shown, the status message, the current show and the files in a temporary
 * library. Settings, library folder and clock belong to the fixture, so a second model built on
 * them behaves like the next start of the application. The later tests use that to prove that
 * whatever is saved can be listed and opened again, up to the exact size limit.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "core/SettingsStore.h"
#include "planner/CardwiseViewModel.h"
#include "planner/core/CardwiseCameraList.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono;

// The fixed clock of every model here, also passed to saveProject directly, so that dates can be
// compared exactly.
const sys_seconds projectsMarch2 = sys_days(year{2026} / 3 / 2) + hours(9);

// The library, its prompts and show files, driven through scripted dialogs.
class CardwiseProjectsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, SettingsStore::Locations{dir / "support", dir / "home"}};
    test::FakeDialogService dialogs;
    std::filesystem::path library = dir / "Cardwise" / "Projects";
    // Has to stay the last member: make() uses the store, the dialogs and the library path, which
    // are initialised in the order they are declared. The model is also destroyed first, while
    // they still exist.
    std::unique_ptr<CardwiseViewModel> model = make();

    // A scripted title the alert does not have would quietly press Cancel.
    void TearDown() override { EXPECT_EQ(dialogs.unansweredTitles, std::vector<std::string>{}); }

    std::unique_ptr<CardwiseViewModel> make() {
        CardwiseViewModel::Services services{};
        services.dialogs = &dialogs;
        services.clock = [] { return projectsMarch2; };
        // Finds no rate file, so these tests do not depend on what is installed on the machine.
        services.locateRates = [](std::stop_token) { return std::optional<std::filesystem::path>(); };
        return std::make_unique<CardwiseViewModel>(store, nullptr, CardwiseProjectStore(library),
                                                   [] { return std::optional<ProjectSettings>(); }, services);
    }
    // Sorted by bytes, so the checks do not depend on the library's own order. Capitals come
    // before small letters: "Day 1 (2)" precedes "day 1".
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (const auto& listed : model->projects()) shown.push_back(listed.project.name);
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    // The library folder is absent until something is saved, and that counts as no files.
    std::size_t files() const { return std::filesystem::exists(library) ? test::namesIn(library).size() : 0; }
    // Goes through setSettings with a changed copy, as an edit of the inputs, so the show then has
    // an unsaved change.
    void addRow() {
        auto settings = model->settings();
        settings.entries.emplace_back();
        model->setSettings(settings);
    }
    // No message reads as an empty text; tests that need to tell the two apart ask the model
    // itself.
    std::string status() const { return model->statusMessage().value_or(""); }
    // Answers queue up and are used in order, one for each prompt, so a test can script several
    // rounds before it calls the command.
    void answerPrompt(std::string text) { dialogs.promptAnswers.push_back(std::move(text)); }
    void cancelPrompt() { dialogs.promptAnswers.push_back(std::nullopt); }
};

TEST_F(CardwiseProjectsTest, SaveAsLoopsUntilANewNameAndMakesItCurrent) {
    ASSERT_TRUE(model->saveProject(std::string("Day 1"), projectsMarch2));
    EXPECT_EQ(status(), "Saved Day 1.");
    const auto day1 = model->currentProject()->id;
    const auto day1File = library / (day1.toString() + ".json");
    // Kept to prove later that saving under another name leaves the first show's file untouched,
    // byte for byte.
    const auto day1Bytes = test::readText(day1File);
    ASSERT_FALSE(day1Bytes.empty());

    // Three rounds: a blank name, the current show's name in other letters with spaces around it,
    // and a free name. The first two are refused and bring the prompt back.
    answerPrompt("   ");
    answerPrompt(" day 1 ");
    answerPrompt(" Day 2 ");
    EXPECT_TRUE(model->menuSaveProjectAs());
    ASSERT_EQ(dialogs.prompts.size(), 3u);
    EXPECT_EQ(dialogs.prompts[0].request.message, "Save Show Project");
    EXPECT_EQ(dialogs.prompts[0].request.informativeText, "Save this show's inputs and cameras to the Projects library.");
    EXPECT_EQ(dialogs.prompts[0].request.buttons, (std::vector<std::string>{"Save", "Cancel"}));
    // The first prompt offers a free name. After a refusal the field holds the last answer,
    // trimmed: three spaces become an empty text, and " day 1 " becomes "day 1".
    EXPECT_EQ(dialogs.prompts[0].text, "Day 1 copy");
    EXPECT_EQ(dialogs.prompts[1].request.informativeText, "Enter a name for the show.");
    EXPECT_EQ(dialogs.prompts[1].text, "");
    // The message quotes the name as it was typed, not the "Day 1" it collides with, since names
    // are compared without regard to case.
    EXPECT_EQ(dialogs.prompts[2].request.informativeText, "A show named day 1 already exists. Choose another name.");
    EXPECT_EQ(dialogs.prompts[2].text, "day 1");
    EXPECT_EQ(status(), "Saved Day 2.");
    EXPECT_EQ(model->currentProject()->name, "Day 2");
    EXPECT_EQ(names(), (std::vector<std::string>{"Day 1", "Day 2"}));
    EXPECT_EQ(test::readText(day1File), day1Bytes) << "the show that was current keeps its file";

    // Cancel ends the command with nothing changed.
    cancelPrompt();
    EXPECT_FALSE(model->menuSaveProjectAs());
    EXPECT_EQ(files(), 2u);
}

TEST_F(CardwiseProjectsTest, RenameAndDuplicate) {
    ASSERT_TRUE(model->saveProject(std::string("Day 1"), projectsMarch2));
    // Saving under a second name makes Night the current show, so the commands below act on it and
    // Day 1 is the other show.
    ASSERT_TRUE(model->saveProject(std::string("Night"), projectsMarch2));
    addRow();
    ASSERT_TRUE(model->hasUnsavedChanges());

    // Rename accepts the show's own name in other letters, refuses another's,
    // and leaves the unsaved inputs unsaved.
    answerPrompt("day 1");
    answerPrompt("NIGHT");
    model->menuRenameProject();
    EXPECT_EQ(dialogs.prompts[0].request.message, "Rename Show Project");
    EXPECT_EQ(dialogs.prompts[0].request.informativeText, "");
    EXPECT_EQ(dialogs.prompts[0].text, "Night");
    EXPECT_EQ(dialogs.prompts[1].request.informativeText, "A show named day 1 already exists. Choose another name.");
    EXPECT_EQ(status(), "Renamed to NIGHT.");
    EXPECT_EQ(names(), (std::vector<std::string>{"Day 1", "NIGHT"}));
    // Rename rewrites the stored show with a new name and nothing else: the saved entries are
    // still empty although the page has a row.
    EXPECT_TRUE(model->currentProject()->entries.empty());
    EXPECT_TRUE(model->hasUnsavedChanges());

    // Emptied so that index 0 below is the first prompt of the duplicate command.
    dialogs.prompts.clear();
    // A duplicate may not take the name of the show it copies, unlike a rename, which accepts the
    // show's own name in other letters.
    answerPrompt("NIGHT");
    answerPrompt("Night 2");
    model->menuDuplicateProject();
    EXPECT_EQ(dialogs.prompts[0].request.informativeText,
              "Saves a copy of this show and switches to it; NIGHT keeps its last saved version.");
    EXPECT_EQ(dialogs.prompts[0].text, "NIGHT copy");
    EXPECT_EQ(dialogs.prompts[1].request.informativeText, "A show named NIGHT already exists. Choose another name.");
    EXPECT_EQ(model->currentProject()->name, "Night 2");
    // The copy is made from the inputs on the page, so it holds the added row, and nothing is left
    // unsaved.
    EXPECT_EQ(model->currentProject()->entries.size(), 1u);
    EXPECT_FALSE(model->hasUnsavedChanges());
}

TEST_F(CardwiseProjectsTest, SaveOverTheCurrentShowAndDelete) {
    // Saved an hour before the fixed time, so the second save can show that it moves updatedAt and
    // leaves createdAt alone.
    ASSERT_TRUE(model->saveProject(std::string("Day 1"), projectsMarch2 - hours(1)));
    addRow();
    // Without a name the save goes to the current show: same file, no prompt.
    ASSERT_TRUE(model->saveProject(std::nullopt, projectsMarch2));
    EXPECT_EQ(status(), "Saved Day 1.");
    EXPECT_EQ(files(), 1u);
    EXPECT_EQ(model->currentProject()->updatedAt, projectsMarch2);
    EXPECT_EQ(model->currentProject()->createdAt, projectsMarch2 - hours(1));

    dialogs.alertAnswers = {"Cancel"};
    model->menuDeleteProject();
    EXPECT_EQ(files(), 1u);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Delete Day 1?");
    EXPECT_EQ(dialogs.alerts[0].informativeText,
              "This removes the saved project from the library. The show stays open, unsaved.");
    // The button marked as destructive is the first one, which the tests answer as "Delete".
    EXPECT_EQ(dialogs.alerts[0].destructiveButton, 0u);

    dialogs.alertAnswers = {"Delete"};
    model->menuDeleteProject();
    EXPECT_EQ(files(), 0u);
    EXPECT_EQ(status(), "Deleted Day 1. The show is still open, unsaved.");
    // Deleting clears the current id but keeps the inputs, so the row is still there and now
    // counts as unsaved.
    EXPECT_FALSE(model->settings().currentProjectID);
    EXPECT_EQ(model->settings().entries.size(), 1u);
    EXPECT_TRUE(model->hasUnsavedChanges());
}

TEST_F(CardwiseProjectsTest, UnsavedChangesAskSaveDontSaveOrCancel) {
    model->menuNewProject();
    EXPECT_TRUE(dialogs.alerts.empty()) << "untouched defaults ask nothing";

    auto settings = model->settings();
    // Differs from the default of 23.976, which the checks below use to tell whether New has
    // replaced the inputs.
    settings.project.projectFPS = 24;
    model->setSettings(settings);
    dialogs.alertAnswers = {"Cancel"};
    model->menuNewProject();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Save changes to Untitled show?");
    EXPECT_EQ(dialogs.alerts[0].informativeText, "Your changes will be lost if you don't save them.");
    EXPECT_EQ(dialogs.alerts[0].buttons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
    EXPECT_EQ(model->settings().project.projectFPS, 24) << "Cancel keeps the inputs";

    // Save without a current show asks for a name; cancelling it cancels New.
    dialogs.alertAnswers = {"Save"};
    // Save asks for a name here, and giving none must stop New as well, or the inputs would be
    // lost after the user chose to keep them.
    cancelPrompt();
    model->menuNewProject();
    EXPECT_EQ(model->settings().project.projectFPS, 24);
    dialogs.alertAnswers = {"Save"};
    answerPrompt("Kept");
    model->menuNewProject();
    EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
    // Once the save succeeds New goes on: default inputs, no current show, and no status left over
    // from the save.
    EXPECT_EQ(model->settings().project.projectFPS, 23.976);
    EXPECT_FALSE(model->settings().currentProjectID);
    EXPECT_FALSE(model->statusMessage());

    addRow();
    dialogs.alertAnswers = {"Don't Save"};
    model->menuNewProject();
    EXPECT_TRUE(model->settings().entries.empty()) << "Don't Save drops the rows";
    // The count is still that of "Kept": the dropped row was not written anywhere.
    EXPECT_EQ(files(), 1u);
}

TEST_F(CardwiseProjectsTest, OpenFileLoadsOverTheSavedShowOrAddsIt) {
    ASSERT_TRUE(model->saveProject(std::string("day 1"), projectsMarch2));
    // This export carries the id of the show in the library, so opening it replaces the inputs of
    // that show and adds no file.
    const auto own = dir.write("own.cardwise", model->projectFileData(projectsMarch2));

    auto other = nlohmann::ordered_json::parse(model->projectFileData(projectsMarch2));
    // A new id makes it a different show, and its name equals "day 1" but for the capital. Opening
    // it therefore adds a file and numbers the name: "Day 1 (2)".
    other["id"] = Uuid::random().toString();
    other["name"] = "Day 1";
    auto foreign = other;
    foreign["format"] = "cardwise-export";
    auto bare = other;
    bare.erase("format");
    bare["id"] = Uuid::random().toString();
    bare["name"] = "Bare";
    auto hostile = other;
    // Joined to the library folder, this id would lead two levels up, to x.json in the temporary
    // folder itself.
    hostile["id"] = "../../x";
    const auto big = dir.write("big.cardwise", "{}");
    // 65 x 1024 x 1024 is 68,157,440 bytes, which the message gives as 68.2 MB. The file is
    // extended without writing its content.
    std::filesystem::resize_file(big, 65ull * 1024 * 1024);

    struct Case {
        std::filesystem::path file;
        std::string status;
        std::size_t files;
    };
    // The order matters, as all cases share one model and library: the first keeps one file, the
    // second adds another, and every refusal after that has to leave the count at 2.
    const std::vector<Case> cases = {
        {own, "Opened own.cardwise over the saved day 1 \u2014 save to keep it.", 1},
        {dir.write("other.cardwise", other.dump()),
         "Opened other.cardwise and added Day 1 (2) to Projects.", 2},
        {dir.write("foreign.cardwise", foreign.dump()),
         "Couldn't open foreign.cardwise: This isn't a Cardwise show project.", 2},
        // JSON that names no format is some other record (a label set, a
        // frame-line project), not a show without a name.
        {dir.write("bare.json", bare.dump()),
         "Couldn't open bare.json: This isn't a Cardwise show project.", 2},
        {dir.write("label-set.json", R"({"set": {"drives": []}, "tapeSize": "dk62mm"})"),
         "Couldn't open label-set.json: This isn't a Cardwise show project.", 2},
        {dir.write("list.json", "[1, 2]"),
         "Couldn't open list.json: This isn't a Cardwise show project.", 2},
        {big,
         "Couldn't open big.cardwise: \u201c"
         "big.cardwise\u201d is 68.2 MB; a show project can be at most 8 MB.",
         2},
        // Refused by its size before it is read, though it is a show.
        {dir.write("compact.cardwise", std::string(9'000'000, ' ')),
         "Couldn't open compact.cardwise: \u201c"
         "compact.cardwise\u201d is 9 MB; a show project can be at most 8 MB.",
         2},
    };
    for (const auto& c : cases) {
        dialogs.answers.push_back(c.file);
        model->menuOpenProjectFile();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(files(), c.files) << c.file;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"Day 1 (2)", "day 1"}));

    dialogs.answers.push_back(dir.write("hostile.cardwise", hostile.dump()));
    model->menuOpenProjectFile();
    EXPECT_TRUE(status().starts_with("Couldn't open hostile.cardwise: ")) << status();
    EXPECT_EQ(files(), 2u);
    // The first path is where "../../x" leads from the library folder, the second where a single
    // step up would.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Cardwise" / "x.json"));
}

TEST_F(CardwiseProjectsTest, NumbersBeyondWhatThePageAllowsRefuseTheShowNamingTheField) {
    addRow();
    auto settings = model->settings();
    // Gives the row a frame rate of its own, so the exported show has a value at the path that the
    // table below overwrites.
    settings.entries[0].fpsOverride = 25;
    model->setSettings(settings);
    const auto show = nlohmann::ordered_json::parse(model->projectFileData(projectsMarch2));
    // The row above is an unsaved change; each open lets it go.
    const auto open = [&](const std::filesystem::path& file) {
        // Both answers are queued before the command: the alert about the unsaved row comes first,
        // then the choice of the file.
        dialogs.alertAnswers.push_back("Don't Save");
        dialogs.answers.push_back(file);
        model->menuOpenProjectFile();
    };
    struct Field {
        const char* pointer;
        const char* named;
    };
    // The pointer says where the value is replaced, the text how the refusal names that place:
    // /project/shows/0/trt_minutes is reported as member "trt_minutes" of project.shows[0].
    const Field fields[] = {
        {"/project/project_fps", "project: member \"project_fps\""},
        {"/project/headroom", "project: member \"headroom\""},
        {"/project/offload_mb_per_second", "project: member \"offload_mb_per_second\""},
        {"/project/fallback_usable_fraction", "project: member \"fallback_usable_fraction\""},
        {"/project/shows/0/trt_minutes", "project.shows[0]: member \"trt_minutes\""},
        {"/entries/0/quantity", "entries[0]: member \"quantity\""},
        {"/entries/0/fps_override", "entries[0]: member \"fps_override\""},
        {"/entries/0/roll_fraction", "entries[0]: member \"roll_fraction\""},
        {"/entries/0/spares_per_camera", "entries[0]: member \"spares_per_camera\""},
    };
    // The largest 64-bit integer, a negative number, and a double that is still finite but close
    // to the top of its range, where further arithmetic overflows.
    const nlohmann::ordered_json extremes[] = {std::numeric_limits<std::int64_t>::max(), -1, 1e308};
    for (const auto& field : fields) {
        for (const auto& extreme : extremes) {
            // A fresh copy for each value, so that one field alone is wrong and the message has to
            // name it.
            auto bad = show;
            bad[nlohmann::ordered_json::json_pointer(field.pointer)] = extreme;
            open(dir.write("bad.cardwise", bad.dump()));
            EXPECT_TRUE(status().starts_with(std::string("Couldn't open bad.cardwise: ") + field.named))
                << status();
        }
    }
    // JSON has no NaN: a file holding one is no JSON at all.
    auto text = show.dump();
    // The 14 characters replaced are "headroom":0.1 with its quotes. If the member were written
    // differently, find would give npos and replace would throw, so the test cannot pass on an
    // unchanged text.
    text.replace(text.find("\"headroom\":0.1"), 14, "\"headroom\":NaN");
    open(dir.write("nan.cardwise", text));
    EXPECT_TRUE(status().starts_with("Couldn't open nan.cardwise: The file is not JSON (at line 1, column "))
        << status();
    // None of the refused shows above reached the library.
    EXPECT_EQ(files(), 0u);
    EXPECT_TRUE(names().empty());
    // JSON nested deeper than any show: said as what it is, not "not JSON".
    open(dir.write("deep.cardwise", std::string(100, '[') + std::string(100, ']')));
    EXPECT_EQ(status(), "Couldn't open deep.cardwise: The file nests deeper than 64 levels.");
    EXPECT_EQ(files(), 0u);

    // The largest values the page can set still open.
    auto edge = show;
    // Headroom is stored as a fraction, so 1 is 100 percent.
    edge["project"]["headroom"] = 1;
    // 10080 minutes are seven days of 24 hours.
    edge["project"]["shows"][0]["trt_minutes"] = 10080;
    edge["entries"][0]["quantity"] = cardwiseMaxCamerasPerRow;
    edge["entries"][0]["spares_per_camera"] = 99;
    // The lower end of its range: zero is accepted where -1 was refused above.
    edge["entries"][0]["roll_fraction"] = 0;
    open(dir.write("edge.cardwise", edge.dump()));
    EXPECT_TRUE(status().starts_with("Opened edge.cardwise")) << status();
    // The only row carries the full quantity, so the count shows that the value was taken as it is
    // and not reduced.
    EXPECT_EQ(model->cameraCount(), cardwiseMaxCamerasPerRow);
}

// Every text of a show is held to one length: a file with a longer one is
// refused when opened, naming the text, and adds nothing to the library.
TEST_F(CardwiseProjectsTest, TextsLongerThanAShowTakesRefuseTheShow) {
    addRow();
    auto settings = model->settings();
    // Label, name and card plan are filled in so that the paths in the table below point at
    // existing texts.
    settings.entries[0].labels = {"A"};
    settings.entries[0].names = {"Main"};
    settings.entries[0].cardPlan = CardwiseCardPlan{"card", std::nullopt, CardwiseSlotMode::single};
    model->setSettings(settings);
    const auto show = nlohmann::ordered_json::parse(model->projectFileData(projectsMarch2));
    const auto open = [&](const std::filesystem::path& file) {
        dialogs.alertAnswers.push_back("Don't Save");
        dialogs.answers.push_back(file);
        model->menuOpenProjectFile();
    };
    // Pairs of the JSON path to overwrite and the name the message gives that text, with list
    // positions in brackets.
    const std::pair<const char*, const char*> fields[] = {
        {"/name", "name"},
        {"/project/shows/0/name", "project.shows[0].name"},
        {"/entries/0/labels/0", "entries[0].labels[0]"},
        {"/entries/0/names/0", "entries[0].names[0]"},
        {"/entries/0/rate/codec", "entries[0].rate.codec"},
        {"/entries/0/card_plan/slot_a", "entries[0].card_plan.slot_a"},
    };
    std::string longest;
    // This character takes three bytes in UTF-8, so the longest text has three times as many bytes
    // as characters. A limit counted in bytes would refuse it.
    for (std::size_t i = 0; i < cardwiseMaxTextCharacters; ++i) longest += "\u6f22";
    for (const auto& [pointer, named] : fields) {
        SCOPED_TRACE(pointer);
        const auto before = files();
        auto bad = show;
        // One character over the limit, and the message has to give exactly that count.
        bad[nlohmann::ordered_json::json_pointer(pointer)] = longest + "x";
        open(dir.write("long.cardwise", bad.dump()));
        EXPECT_EQ(status(), fmt::format("Couldn't open long.cardwise: {}: a text of {} characters; a show's texts "
                                        "can be at most {}",
                                        named, cardwiseMaxTextCharacters + 1, cardwiseMaxTextCharacters));
        EXPECT_EQ(files(), before);
        auto fits = show;
        fits[nlohmann::ordered_json::json_pointer(pointer)] = longest;
        // With a new id each round adds a show; with the exported one, later rounds would open
        // over the show added first and the count would not grow.
        fits["id"] = Uuid::random().toString();
        open(dir.write("fits.cardwise", fits.dump()));
        EXPECT_TRUE(status().starts_with("Opened fits.cardwise")) << status();
        EXPECT_EQ(files(), before + 1);
    }
}

TEST_F(CardwiseProjectsTest, SaveToFileAndExportsReportWhereTheyWent) {
    // Two files and then a cancelled dialog, one answer for each of the three saves below.
    dialogs.answers = {dir / "a.cardwise", dir / "b.cardwise", std::nullopt};
    model->menuSaveProjectToFile();
    EXPECT_EQ(status(), "Show project saved: " + (dir / "a.cardwise").string());
    // A show that has no name yet is offered under the default name.
    EXPECT_EQ(dialogs.requests[0].suggestedName, "Untitled show.cardwise");
    model->menuSaveProjectToFile();
    const auto a = nlohmann::json::parse(test::readText(dir / "a.cardwise"));
    const auto b = nlohmann::json::parse(test::readText(dir / "b.cardwise"));
    EXPECT_NE(a["id"], b["id"]) << "each export without a current show gets its own id";
    model->menuSaveProjectToFile();
    // The cancelled save leaves the message of the save before it in place.
    EXPECT_EQ(status(), "Show project saved: " + (dir / "b.cardwise").string());
    EXPECT_EQ(files(), 0u) << "no library file";

    // The second path lies in a folder that does not exist, so that write fails and its message
    // ends with the system's reason.
    dialogs.answers = {dir / "plan.csv", dir / "missing" / "plan.csv"};
    model->save("a,b\n", "Cardwise_2026-03-02.csv", "CSV");
    EXPECT_EQ(status(), "CSV saved: " + (dir / "plan.csv").string());
    EXPECT_EQ(dialogs.requests.back().suggestedName, "Cardwise_2026-03-02.csv");
    EXPECT_EQ(test::readText(dir / "plan.csv"), "a,b\n");
    model->save("x", "Cardwise.pdf", "PDF");
    EXPECT_EQ(status(), "Couldn't save the PDF: No such file or directory");

    // A save over a file with another name keeps that name's content, and says so.
    std::filesystem::create_hard_link(dir / "a.cardwise", dir / "shared.cardwise");
    // The file now has two names. Saving replaces the one chosen here, and shared.cardwise goes on
    // holding the old content, which the status has to mention.
    dialogs.answers = {dir / "a.cardwise"};
    model->menuSaveProjectToFile();
    EXPECT_EQ(status(), "Show project saved: " + (dir / "a.cardwise").string() +
                            " \u201ca.cardwise\u201d had 1 other hard link; it keeps the "
                            "previous content.");
}

// A show outside the library lives in the file it was saved to: saved
// there, it has nothing unsaved until the next change; a listed show stays
// unsaved until the library holds its inputs.
TEST_F(CardwiseProjectsTest, SavingToAFileSavesAnUntitledShowsChanges) {
    addRow();
    ASSERT_TRUE(model->hasUnsavedChanges());
    // A cancelled dialog, a write that fails because its folder is missing, and one that works.
    // The first two must not mark the changes as saved.
    dialogs.answers = {std::nullopt, dir / "missing" / "a.cardwise", dir / "a.cardwise"};
    model->menuSaveProjectToFile();
    EXPECT_TRUE(model->hasUnsavedChanges()) << "cancelled";
    model->menuSaveProjectToFile();
    EXPECT_TRUE(model->hasUnsavedChanges()) << "the write failed";
    model->menuSaveProjectToFile();
    EXPECT_FALSE(model->hasUnsavedChanges());
    // Nothing to ask before another show replaces the inputs.
    EXPECT_TRUE(model->resolveUnsavedChanges());
    // No alert was shown, so resolveUnsavedChanges agreed without asking.
    EXPECT_TRUE(dialogs.alerts.empty());
    model->setHeadroomPercent(20);
    EXPECT_TRUE(model->hasUnsavedChanges());
    // 10 percent is the default the file was saved with. The check compares the inputs with what
    // was saved, so undoing a change by hand clears it.
    model->setHeadroomPercent(10);
    EXPECT_FALSE(model->hasUnsavedChanges()) << "back to what the file holds";

    // From here on the show is in the library, and that copy decides what counts as unsaved.
    ASSERT_TRUE(model->saveProject(std::string("Day 1"), projectsMarch2));
    model->setHeadroomPercent(20);
    dialogs.answers = {dir / "day1.cardwise"};
    model->menuSaveProjectToFile();
    EXPECT_TRUE(model->hasUnsavedChanges()) << "the library's Day 1 lacks the change";
}

TEST_F(CardwiseProjectsTest, LibraryWriteFailureIsReported) {
    std::filesystem::create_directories(library.parent_path());
    // A plain file takes the place of the library folder, so the folder cannot be created and the
    // save has to fail.
    dir.write("Cardwise/Projects", "not a folder");
    EXPECT_FALSE(model->saveProject(std::string("Day 9"), projectsMarch2));
    EXPECT_TRUE(status().starts_with("Couldn't save Day 9: ")) << status();
    // A failed save must not leave the settings pointing at a show that has no file.
    EXPECT_FALSE(model->settings().currentProjectID);
}


// What the planner writes it reads back: shows as large as grouping and the
// library allow are saved, listed at the next start and opened again.
class CardwiseLargeShowsTest : public CardwiseProjectsTest {
protected:
    /// A model as the next start makes it, on the same settings and library,
    /// whose listing of the library has arrived.
    std::unique_ptr<CardwiseViewModel> restart(std::uint64_t limit = CardwiseProjectStore::defaultFileLimit) {
        CardwiseViewModel::Services services{};
        services.dialogs = &dialogs;
        services.clock = [] { return projectsMarch2; };
        services.locateRates = [](std::stop_token) { return std::optional<std::filesystem::path>(); };
        // Runs the job at once on the calling thread, so the library has been read by the time the
        // constructor returns.
        services.launch = [](std::function<void()> job) { job(); };
        auto next = std::make_unique<CardwiseViewModel>(store, nullptr, CardwiseProjectStore(library, limit),
                                                        [] { return std::optional<ProjectSettings>(); }, services);
        // Delivers events still waiting in the queue, so that results posted by the job have
        // reached the model before a test looks at it.
        QCoreApplication::sendPostedEvents();
        return next;
    }

    /// `count` cameras of one set-up, one row each, lettered A, B, C …
    static std::vector<CardwiseEntry> perCamera(std::int64_t count) {
        std::vector<CardwiseEntry> rows;
        CardwiseEntry camera;
        camera.rate = CardwiseRateKey{"Alexa 35", {}, "4.6K", "ProRes", "4444"};
        for (const auto& letter : CardwiseCameraList::nextLabels(count, {})) {
            // The same object is pushed again and again, so each row needs its own id and letter;
            // the rate stays the same, which lets the rows be grouped.
            camera.id = Uuid::random();
            camera.labels = {letter};
            rows.push_back(camera);
        }
        return rows;
    }
};

TEST_F(CardwiseLargeShowsTest, AHundredCamerasGroupedSaveReopenAndList) {
    auto settings = model->settings();
    // Rows are entered one per camera first; the switch to the grouped view below is what folds
    // them together.
    settings.viewMode = CardwiseViewMode::perCamera;
    settings.entries = perCamera(100);
    model->setSettings(settings);
    model->setViewMode(CardwiseViewMode::grouped);
    ASSERT_EQ(model->settings().entries.size(), 1u);
    // The hundred identical rows become one row with a quantity of 100.
    ASSERT_EQ(model->settings().entries[0].quantity, 100);
    // The reference for everything that follows: the settings, the library and the file kept
    // elsewhere must all give back these entries.
    const auto grouped = model->settings().entries;
    ASSERT_TRUE(model->saveProject(std::string("Hundred cameras"), projectsMarch2));
    EXPECT_EQ(status(), "Saved Hundred cameras.");
    // The show file a user keeps elsewhere.
    dialogs.answers = {dir / "hundred.cardwise"};
    model->menuSaveProjectToFile();
    ASSERT_TRUE(status().starts_with("Show project saved: ")) << status();

    // The new model is complete before the old one is released, so both use the same settings and
    // library for a moment.
    model = restart();
    EXPECT_EQ(model->settings().entries, grouped) << "the settings read back at the next start";
    EXPECT_EQ(names(), std::vector<std::string>{"Hundred cameras"});
    EXPECT_EQ(model->statusMessage(), std::nullopt) << "no show was skipped";
    ASSERT_NE(model->currentProject(), nullptr);
    EXPECT_EQ(model->currentProject()->entries, grouped);
    EXPECT_EQ(model->cameraCount(), 100);

    dialogs.answers = {dir / "hundred.cardwise"};
    model->menuOpenProjectFile();
    // The exported file has the id of the show in the library, so it opens over that one.
    EXPECT_EQ(status(), "Opened hundred.cardwise over the saved Hundred cameras \u2014 save to keep it.");
    EXPECT_EQ(model->settings().entries, grouped);
}

// The limit a show file is read with is the one it is written with: the
// largest show the library takes is saved and listed; one byte more is
// refused when saved, and nothing is written.
TEST_F(CardwiseLargeShowsTest, TheLargestShowTheLibraryTakesIsSavedAndListedAndALargerOneRefused) {
    // A lowered limit, which a few hundred rows can reach. The helper hands it to the store of the
    // new model.
    const std::uint64_t limit = 200'000;
    model = restart(limit);
    auto settings = model->settings();
    settings.entries = perCamera(400);
    model->setSettings(settings);
    // Names that fill the show to its limit exactly.
    const auto sizeNow = [&] {
        // Builds the record as the save below will, with the same name and dates, to learn its
        // size without writing it. The id is left as it is, since its length is what counts here.
        CardwiseSavedProject record;
        record.name = "Largest";
        record.createdAt = record.updatedAt = projectsMarch2;
        record.project = model->settings().project;
        record.entries = model->settings().entries;
        record.viewMode = model->settings().viewMode;
        record.cameraNaming = model->settings().cameraNaming;
        return CardwiseProjectStore::encode(record).size();
    };
    ASSERT_LT(sizeNow(), limit);
    // Names as long as a show's texts may be, then one cut to fit.
    std::size_t last = 0;
    // Gives one row after another a name of full length until the record reaches the limit; "last"
    // ends on the row that got it there. The assertion stops the loop if the rows run out first.
    for (;; ++last) {
        ASSERT_LT(last, settings.entries.size());
        settings.entries[last].names = {std::string(cardwiseMaxTextCharacters, 'n')};
        model->setSettings(settings);
        if (sizeNow() >= limit) break;
    }
    // The letter n takes one byte in the file, so bytes over the limit equal characters to cut. If
    // the record came to 200,030 bytes, the last name would lose 30 characters.
    const auto overhead = sizeNow() - limit;
    // Keeps the subtraction below from wrapping round and leaves at least one character of the
    // name.
    ASSERT_LT(overhead, cardwiseMaxTextCharacters);
    settings.entries[last].names[0].resize(cardwiseMaxTextCharacters - overhead);
    model->setSettings(settings);
    ASSERT_EQ(sizeNow(), limit);

    ASSERT_TRUE(model->saveProject(std::string("Largest"), projectsMarch2)) << status();
    // The restarted model reads with the same limit, so a show of exactly 200,000 bytes has to
    // pass both when written and when read.
    model = restart(limit);
    EXPECT_EQ(names(), std::vector<std::string>{"Largest"});
    EXPECT_EQ(model->statusMessage(), std::nullopt) << "no show was skipped";
    EXPECT_EQ(model->currentProject()->entries, settings.entries);

    settings.entries[last].names[0] += 'n';
    model->setSettings(settings);
    EXPECT_FALSE(model->saveProject(std::string("Too large"), projectsMarch2));
    // Both figures read 200 KB because the excess of a few bytes disappears in the rounding. The
    // refusal goes by the exact count.
    EXPECT_EQ(status(), "Couldn't save Too large: it would take 200 KB as a show project file; a show project "
                        "can be at most 200 KB");
    // Saving to a file elsewhere is held to the same limit, so a file that could not be opened
    // again is not written.
    dialogs.answers = {dir / "too-large.cardwise"};
    model->menuSaveProjectToFile();
    EXPECT_TRUE(status().starts_with("Couldn't save the show project: it would take")) << status();
    // The library still holds just "Largest".
    EXPECT_EQ(files(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "too-large.cardwise"));
}

// Temporary files of saves cut short are cleared at the next save and at
// the next start, whatever show they belonged to.
TEST_F(CardwiseLargeShowsTest, SavesCutShortLeaveNothingBehind) {
    // Left by saves killed long enough ago to be no save that is starting.
    const auto leftBehind = [&](const std::string& name) {
        const auto file = dir.write("Cardwise/Projects/" + name, "{");
        // Access and modification time, both set back by 3600 seconds, which is one hour.
        const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    // A temporary name: a dot, the show's file name, a run of hex digits and .tmp. The id is not
    // that of the show saved next, so clearing cannot be limited to a show's own leftovers.
    leftBehind(".0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.json.0123456789abcdef.tmp");
    ASSERT_TRUE(model->saveProject(std::string("Day 1"), projectsMarch2));
    // The save has cleared the leftover, and the one remaining file is Day 1.
    EXPECT_EQ(files(), 1u);
    leftBehind(".11111111-2222-4333-8444-555555555555.json.fedcba9876543210.tmp");
    // Nothing is saved after the second leftover appears, so the start itself has to clear it, and
    // Day 1 must still be listed.
    model = restart();
    EXPECT_EQ(files(), 1u);
    EXPECT_EQ(names(), std::vector<std::string>{"Day 1"});
}

} // namespace
} // namespace reelkit
