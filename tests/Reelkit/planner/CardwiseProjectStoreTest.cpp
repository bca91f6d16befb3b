/*
 * Checks the saved show record and the folder of JSON files that makes up the library. The record
 * tests read JSON into a project, encode it again and compare it with the planner's settings. The
 * store tests write files by hand into a temporary folder, so that names, sizes and file types can
 * be ones a normal save would not produce, then call load and compare the listed shows and the
 * messages. A bad file has to cost one message and leave the other shows listed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "planner/CardwiseProjectsFolder.h"
#include "planner/core/CardwiseProjectStore.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

// Creation lies five minutes before the update, so a reader or writer that swaps the two dates
// fails the round trip.
CardwiseSavedProject saved(const std::string& name, sys_seconds updated) {
    CardwiseSavedProject project;
    project.name = name;
    project.createdAt = updated - minutes(5);
    project.updatedAt = updated;
    return project;
}

// Equals 2026-03-01T14:05:09Z, the text the date tests read and expect.
const sys_seconds projectStoreMarch1 = sys_days(year{2026} / 3 / 1) + hours(14) + minutes(5) + seconds(9);

TEST(CardwiseSavedProjectTest, ReadsDefaultsAndStrictDates) {
    const auto now = projectStoreMarch1;
    // The second argument stands in for dates the record lacks, so both dates of an empty object
    // come out as now.
    const auto empty = CardwiseSavedProject::fromJson(Json::object(), now);
    EXPECT_EQ(empty.format, "cardwise-project");
    EXPECT_EQ(empty.version, 1);
    EXPECT_EQ(empty.name, "Untitled show");
    EXPECT_EQ(empty.createdAt, now);
    EXPECT_EQ(empty.updatedAt, now);
    EXPECT_EQ(empty.project, CardwiseProject{});
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.viewMode, CardwiseViewMode::grouped);
    EXPECT_EQ(empty.cameraNaming, CardwiseCameraNaming::numberLetter);
    // A record without an id gets a fresh one at each read, so two reads of the same empty object
    // differ.
    EXPECT_NE(empty.id, CardwiseSavedProject::fromJson(Json::object(), now).id);

    // No clock value is passed here: a missing updated_at can match 1 March only by following
    // created_at.
    const auto created = CardwiseSavedProject::fromJson(Json{{"created_at", "2026-03-01T14:05:09Z"}, {"version", 7}});
    EXPECT_EQ(created.createdAt, projectStoreMarch1);
    EXPECT_EQ(created.updatedAt, projectStoreMarch1);
    EXPECT_EQ(created.version, 7);

    // Each text departs from the accepted form in one way: a fraction, an offset in place of Z, a
    // day February does not have, a space in place of T, and hour 24.
    for (const char* date : {"2026-03-01T14:05:09.250Z", "2026-03-01T14:05:09+00:00", "2026-02-30T14:05:09Z",
                             "2026-03-01 14:05:09Z", "2026-03-01T24:00:00Z"}) {
        EXPECT_THROW(CardwiseSavedProject::fromJson(Json{{"updated_at", date}}), JsonRecordError) << date;
    }
    try {
        CardwiseSavedProject::fromJson(Json{{"format", "other-project"}});
        FAIL();
    } catch (const CardwiseSavedProject::WrongFormat& error) {
        EXPECT_STREQ(error.what(), "This isn't a Cardwise show project.");
    }
    // The id becomes the file name in fileFor, so one holding a path would lead out of the library
    // folder.
    EXPECT_THROW(CardwiseSavedProject::fromJson(Json{{"id", "../x"}}), JsonRecordError);
    EXPECT_THROW(CardwiseSavedProject::fromJson(Json{{"view_mode", "tiles"}}), JsonRecordError);

    // A clock reading with a fraction is stored with whole seconds.
    auto project = saved("Day 1", floor<seconds>(system_clock::time_point(projectStoreMarch1) + milliseconds(750)));
    project.entries.push_back(CardwiseEntry::fromJson(Json{{"rate", Json::object()}}));
    const auto text = CardwiseProjectStore::encode(project);
    // The encoder sets the member order; these two pairs are in alphabetical order.
    EXPECT_LT(text.find("\"camera_naming\""), text.find("\"created_at\""));
    EXPECT_LT(text.find("\"updated_at\""), text.find("\"version\""));
    // The 750 milliseconds were floored away, so the text shows second 09 without a fraction and
    // the strict reader takes it back.
    EXPECT_NE(text.find("\"updated_at\": \"2026-03-01T14:05:09Z\""), std::string::npos) << text;
    EXPECT_EQ(CardwiseSavedProject::fromJson(*parseJson(text)), project);
}

TEST(CardwiseSavedProjectTest, MatchesTheWorkingStateOnly) {
    auto settings = CardwiseSettings::defaults();
    settings.entries.push_back(CardwiseEntry::fromJson(Json{{"rate", Json::object()}}));
    CardwiseSavedProject project;
    project.entries = settings.entries;
    EXPECT_TRUE(project.matches(settings));
    // Type mappings and the current project id belong to the settings and not to the show, so
    // changing them must not make the show look unsaved.
    settings.typeMappings["X"] = CardwiseTypeMapping{true, {}, {}};
    settings.currentProjectID = Uuid::random();
    EXPECT_TRUE(project.matches(settings));

    // Every check below starts again from the matching settings, so a single field accounts for
    // each mismatch.
    auto changed = settings;
    changed.entries[0].quantity = 2;
    EXPECT_FALSE(project.matches(changed));
    changed = settings;
    changed.project.shows[0].name = "Day 2";
    EXPECT_FALSE(project.matches(changed));
    changed = settings;
    changed.project.shows[0].trtMinutes = 90;
    EXPECT_FALSE(project.matches(changed));
    changed = settings;
    changed.viewMode = CardwiseViewMode::perCamera;
    EXPECT_FALSE(project.matches(changed));
}

TEST(CardwiseProjectStoreTest, ListsNewestFirstWithMessages) {
    test::TempDir dir;
    const CardwiseProjectStore store(dir / "Projects");
    // The folder does not exist yet. That is an empty library, not an error.
    EXPECT_TRUE(store.load().projects.empty());
    EXPECT_TRUE(store.load().messages.empty());

    const auto older = saved("Older", projectStoreMarch1);
    const auto newer = saved("Newer", projectStoreMarch1 + minutes(1));
    // The two ties share one date, and their file names run against their titles: b-tie.json holds
    // Tie B and c-tie.json holds Tie A. The order expected below is that of the files.
    const auto tieB = saved("Tie B", projectStoreMarch1 - hours(1));
    const auto tieA = saved("Tie A", projectStoreMarch1 - hours(1));
    dir.write("Projects/" + older.id.toString() + ".json", CardwiseProjectStore::encode(older));
    // The extension counts in capitals too.
    dir.write("Projects/A.JSON", CardwiseProjectStore::encode(newer));
    dir.write("Projects/b-tie.json", CardwiseProjectStore::encode(tieB));
    dir.write("Projects/c-tie.json", CardwiseProjectStore::encode(tieA));
    // The text file and the hidden file are passed over without a message, which is why ten files
    // give four shows and four messages.
    dir.write("Projects/notes.txt", "not a show");
    dir.write("Projects/.hidden.json", "{");
    dir.write("Projects/other.json", R"({"format":"other-project"})");
    dir.write("Projects/broken.json", "{");
    // A hundred nested arrays are well-formed JSON, but deeper than the 64 levels the reader
    // takes.
    dir.write("Projects/deep.json", std::string(100, '[') + std::string(100, ']'));
    dir.write("Projects/escape.json", R"({"id":"../x"})");

    const auto result = store.load();
    std::vector<std::string> names;
    for (const auto& listed : result.projects) names.push_back(listed.project.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Newer", "Older", "Tie B", "Tie A"}));
    EXPECT_EQ(result.projects[0].file, dir / "Projects/A.JSON");
    ASSERT_EQ(result.messages.size(), 4u);
    // Messages come in file name order: broken, deep, escape, other.
    EXPECT_EQ(result.messages[0],
              "Show project skipped: broken.json could not be read (it is not JSON: it ends too early).");
    // JSON all the same, said as what it is.
    EXPECT_EQ(result.messages[1], "Show project skipped: deep.json could not be read (it nests deeper than 64 levels).");
    EXPECT_EQ(result.messages[2].rfind("Show project skipped: escape.json could not be read (member \"id\"", 0), 0u);
    EXPECT_EQ(result.messages[3],
              "Show project skipped: other.json could not be read (This isn't a Cardwise show project.).");
    EXPECT_EQ(store.fileFor(older.id), dir / "Projects" / (older.id.toString() + ".json"));
}

TEST(CardwiseProjectStoreTest, FilesTooLargeOrNotRegularAreSkippedUnreadWithTheirReason) {
    test::TempDir dir;
    // A lowered limit: the real one is 16 MB.
    const CardwiseProjectStore store(dir.path(), 1'000'000);
    const auto show = saved("Day 1", projectStoreMarch1);
    dir.write(show.id.toString() + ".json", CardwiseProjectStore::encode(show));
    // Sparse: 20 MB long without a byte on the disk. The size in the
    // message is the file's own, not the count of bytes read before a
    // refusal (which would be a little over the limit).
    {
        const int fd = ::open((dir / "big.json").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 20'000'000), 0);
        ::close(fd);
    }
    // Nothing writes to this pipe, so a plain blocking open for reading would hang the load.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    // The device has no end, so reading until the end of the file would not return.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.json");

    const auto result = store.load();
    ASSERT_EQ(result.projects.size(), 1u);
    EXPECT_EQ(result.projects[0].project, show);
    // Sizes are in decimal units: 20,000,000 bytes read as 20 MB and the limit of 1,000,000 as 1
    // MB.
    EXPECT_EQ(result.messages,
              (std::vector<std::string>{
                  "Show project skipped: big.json could not be read (it is 20 MB; a show project can be at most 1 MB).",
                  "Show project skipped: fifo.json could not be read (it is not a regular file).",
                  "Show project skipped: zero.json could not be read (it is not a regular file).",
              }));
}

TEST(CardwiseProjectStoreTest, DeletesTheListedFile) {
    test::TempDir dir;
    const CardwiseProjectStore store(dir.path());
    const auto project = saved("Renamed file", projectStoreMarch1);
    // This name is not the one fileFor derives from the id, so remove has to go by the path in the
    // listing.
    dir.write("my show.json", CardwiseProjectStore::encode(project));
    auto listing = store.load();
    ASSERT_EQ(listing.projects.size(), 1u);
    store.remove(listing.projects[0]);
    EXPECT_TRUE(store.load().projects.empty());
    // A file that is already gone counts as removed.
    EXPECT_NO_THROW(store.remove(listing.projects[0]));

    auto outside = listing.projects[0];
    // This file does not exist either, yet removal throws: a path outside the store's own folder
    // is refused, whereas a missing file inside it is accepted.
    outside.file = dir / "sub" / "x.json";
    EXPECT_THROW(store.remove(outside), FileError);
}

TEST(CardwiseProjectStoreTest, AFolderThatCannotBeListedIsAMessage) {
    test::TempDir dir;
    // Unlike a missing folder, a plain file in its place is reported.
    dir.write("Projects", "a file where the folder should be");
    const auto result = CardwiseProjectStore(dir / "Projects").load();
    EXPECT_TRUE(result.projects.empty());
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].rfind("Couldn't open the Cardwise projects folder: ", 0), 0u) << result.messages[0];
    EXPECT_EQ(CardwiseProjectStore::defaultDirectory("/data/Reelkit"), std::filesystem::path("/data/Reelkit/Cardwise/Projects"));
    // Test mode moves Qt's standard locations away from the user's own data. It applies to the
    // whole process and stays on after this test.
    QStandardPaths::setTestModeEnabled(true);
    const auto folder = cardwiseProjectsFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, *AppPaths::reelkitData() / "Cardwise" / "Projects");
}

} // namespace
} // namespace reelkit
