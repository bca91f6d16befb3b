/*
 * Exercises the settings store against in-memory defaults and temporary folders, from single
 * records up to the migrations done at launch. Records go in through persist or write and come
 * back through load or read; a value that cannot be decoded reads as absent, while load also keeps
 * a copy of it aside and reports it. Tests about launch fill the defaults and the legacy files
 * before they make the store, since the outcome is settled by then. The last two groups call
 * static functions and need no store: the move from the trash key and folder to housekeeping, and
 * the choice of a saved window frame.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/SettingsStore.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono;
using test::readText;
using test::TempDir;

/// A small module record with a tolerant reader, as modules write them.
struct SampleRecord {
    int count = 1;
    std::string name = "default";

    nlohmann::ordered_json toJson() const { return {{"count", count}, {"name", name}}; }
    static SampleRecord fromJson(const nlohmann::ordered_json& json) {
        // Throwing JsonRecordError is how a reader refuses a record; load turns it into an empty
        // optional, which the "[1,2]" case further down relies on.
        if (!json.is_object()) throw JsonRecordError("not an object");
        SampleRecord record;
        // An absent member keeps the value of the member initialiser, so {"name":"x"} reads as
        // count 1.
        record.count = static_cast<int>(optionalInteger(json, "count").value_or(record.count));
        record.name = optionalString(json, "name").value_or(record.name);
        return record;
    }
    friend bool operator==(const SampleRecord&, const SampleRecord&) = default;
};

/// A record whose reader refuses a member of the wrong type, as most
/// module records do.
struct StrictRecord {
    std::int64_t count = 1;
    nlohmann::ordered_json toJson() const { return {{"count", count}}; }
    static StrictRecord fromJson(const nlohmann::ordered_json& json) {
        StrictRecord record;
        // An absent count keeps 1, but one of the wrong type makes requireInteger refuse, and its
        // message ends up in the warning shown to the user.
        if (json.contains("count")) record.count = requireInteger(json, "count");
        return record;
    }
};

/// A record whose reader quotes the stored text in its refusal, as some do.
struct QuotingRecord {
    nlohmann::ordered_json toJson() const { return nlohmann::ordered_json::object(); }
    static QuotingRecord fromJson(const nlohmann::ordered_json& json) {
        // The id comes straight from stored data, so it may hold line breaks or run to any length;
        // the store has to tame this message before it puts it into a warning.
        throw JsonRecordError("the id \"" + json.value("id", std::string()) + "\" is not a UUID");
    }
};

/// A record whose encoding fails, as a record with a non-finite number does.
struct UnencodableRecord {
    nlohmann::ordered_json toJson() const {
        // JSON has no form for infinity, so the encoding fails here, before there is any text to
        // store.
        return {{"rate", finiteForJson(std::numeric_limits<double>::infinity(), "rate")}};
    }
};

// Holds all the members, because MasterConfig refuses a record that lacks one. The 2025 stamp
// differs from the fixture's clock, so a record copied as read can be told from one stamped anew.
const std::string masterJson =
    R"({"auto_load_defaults":true,"auto_load_working":false,"auto_save_enabled":false,)"
    R"("default_settings_path":"","working_config_path":"/w.json","skip_camera_rolls":true,)"
    R"("skip_startup_volume":true,"auto_ref_excluded_dir":"","last_updated":"2025-05-05T05:05:05Z"})";

// The store works on the fixture's own defaults, so a value set after makeStore is seen by the
// next load. Its clock captures this fixture as well, so a store must not outlive the test that
// made it; the tests hold it in a local variable.
class SettingsStoreTest : public ::testing::Test {
protected:
    TempDir appSupport;
    TempDir home;
    MemoryUserDefaults defaults;
    // 14 December 2026, 08:00 UTC, which the stamp test expects back as 2026-12-14T08:00:00Z.
    system_clock::time_point clockNow = sys_days{2026y / December / 14} + 8h;

    std::unique_ptr<SettingsStore> makeStore() {
        return std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{appSupport.path(), home.path()},
            [this] { return clockNow; });
    }
};

TEST_F(SettingsStoreTest, PersistWritesCompactBytesAndLoadReadsThemBack) {
    auto store = makeStore();
    store->persist(SampleRecord{3, "x"}, ModuleID::sync);
    // The key is "Reelkit.module." followed by the module's key, and the text has no spaces. Other
    // tests plant records under such keys directly, so a change of the key scheme breaks them too.
    EXPECT_EQ(defaults.data("Reelkit.module.sync"), R"({"count":3,"name":"x"})");
    EXPECT_EQ(store->load<SampleRecord>(ModuleID::sync), (SampleRecord{3, "x"}));
    // A module with nothing stored gets an empty optional and not a default record; falling back
    // to defaults is left to the caller.
    EXPECT_EQ(store->load<SampleRecord>(ModuleID::project), std::nullopt);
}

/// A record with a nested object, a list and an older spelling of one
/// member that its reader still takes ("title" for "name").
struct NestedRecord {
    std::int64_t count = 1;
    std::string name = "default";
    std::int64_t depth = 0;
    std::vector<std::int64_t> items;

    nlohmann::ordered_json toJson() const {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto n : items) list.push_back({{"n", n}});
        return {{"count", count}, {"name", name}, {"inner", {{"depth", depth}}}, {"items", list}};
    }
    static NestedRecord fromJson(const nlohmann::ordered_json& json) {
        NestedRecord record;
        record.count = optionalInteger(json, "count").value_or(record.count);
        // The name wins over the title when both are present. As toJson writes only the name, a
        // record read by its title changes its spelling at the next write.
        record.name = optionalString(json, "name").value_or(optionalString(json, "title").value_or(record.name));
        if (const auto inner = json.find("inner"); inner != json.end())
            record.depth = optionalInteger(*inner, "depth").value_or(0);
        // Only n is taken from each item, and toJson rebuilds the items from those numbers, so an
        // item's other members have nowhere to live in this record.
        if (const auto items = json.find("items"); items != json.end() && items->is_array())
            for (const auto& item : *items) record.items.push_back(optionalInteger(item, "n").value_or(0));
        return record;
    }
};

// Settings a newer version stored beside this one's are kept through every
// later write; the reader's own older spellings and null members are not
// taken for them, and what sits inside a list (which this version may
// change) is named as lost instead.
TEST_F(SettingsStoreTest, SettingsOfANewerVersionAreKeptThroughLaterWritesOrNamed) {
    // Parses the stored bytes afresh at each call, so the checks see what the latest persist wrote
    // and not an earlier copy.
    const auto stored = [&] { return nlohmann::ordered_json::parse(*defaults.data("Reelkit.module.sync")); };
    defaults.setData("Reelkit.module.sync",
                     R"({"count":2,"name":"N","inner":{"depth":3,"colour":"red"},"items":[{"n":1,"flag":true}],)"
                     R"("future":{"a":[1,2]},"note":null})");
    auto store = makeStore();
    QSignalSpy found(store.get(), &SettingsStore::unknownMembersFound);
    auto record = store->load<NestedRecord>(ModuleID::sync);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->depth, 3);
    // One load gives one note and one signal, however many members it names: here inner.colour and
    // future as kept, and items[0].flag as lost.
    ASSERT_EQ(store->unknownMemberNotes().size(), 1u);
    EXPECT_EQ(store->unknownMemberNotes()[0],
              "Found in the stored Twinnel settings: settings that this version of Reelkit does not know, written "
              "by a newer version (inner.colour, future). They are kept as they are, but those inside lists "
              "(items[0].flag) cannot be kept and go at the next change of these settings.");
    EXPECT_EQ(found.count(), 1);

    // The second round starts from text that the first one wrote, so the unknown members must
    // survive being merged back more than once. The list also grows by a 9 each time, which shows
    // that the record's own changes are not undone by the merge.
    for (const std::int64_t count : {5, 6}) {
        record->count = count;
        record->items.push_back(9);
        store->persist(*record, ModuleID::sync);
        const auto json = stored();
        EXPECT_EQ(json["count"], count);
        EXPECT_EQ(json["inner"], (nlohmann::ordered_json{{"depth", 3}, {"colour", "red"}}));
        EXPECT_EQ(json["future"], nlohmann::ordered_json::parse(R"({"a":[1,2]})"));
        EXPECT_FALSE(json["items"][0].contains("flag"));
        EXPECT_FALSE(json.contains("note"));
        // What is written reads back as what was set.
        EXPECT_EQ(NestedRecord::fromJson(json).toJson(), record->toJson());
    }

    // An older version's record: its spelling is this reader's own, and goes.
    defaults.setData("Reelkit.module.project", R"({"title":"Night Shoot"})");
    const auto older = store->load<NestedRecord>(ModuleID::project);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->name, "Night Shoot");
    // Still the single note from the sync record, so the older spelling raised none.
    EXPECT_EQ(store->unknownMemberNotes().size(), 1u);
    store->persist(*older, ModuleID::project);
    EXPECT_FALSE(nlohmann::ordered_json::parse(*defaults.data("Reelkit.module.project")).contains("title"));

    // An import replaces the record whole: what it holds beyond this
    // version's settings is kept and named; the earlier record's goes.
    store->registerModule(
        ModuleID::sync, [&] { return std::optional<std::string>(record->toJson().dump()); },
        [&](std::string_view data) {
            // A document that cannot be decoded leaves the record empty and the import refused;
            // only a decoded one is persisted. The decoded record has no place for "newer", so
            // that member can reach the defaults only because the store adds it during this
            // persist.
            record = decodeRecord<NestedRecord>(data);
            if (record) store->persist(*record, ModuleID::sync);
            return record.has_value();
        });
    const auto result = store->importUniversalSettings(R"({"sync":{"count":7,"name":"I","newer":true}})");
    ASSERT_EQ(result.applied, std::vector<ModuleID>{ModuleID::sync});
    ASSERT_EQ(result.keptUnknown.size(), 1u);
    EXPECT_EQ(result.keptUnknown[0], std::vector<std::string>{"newer"});
    const auto json = stored();
    EXPECT_EQ(json["count"], 7);
    EXPECT_EQ(json["newer"], true);
    EXPECT_FALSE(json.contains("future"));
    // The imported text has no inner, so the reader leaves depth at 0 and toJson writes
    // {"depth":0}. The colour belonged to the replaced record and must not be merged into this new
    // object.
    EXPECT_FALSE(json["inner"].contains("colour"));
}

// Covers three kinds of bad value: text that is not JSON, valid JSON of the wrong shape, and a
// value held in the defaults as text where bytes are expected. The last would decode by its
// content, so it is the kind of value alone that rules it out.
TEST_F(SettingsStoreTest, UnreadableStoredValuesReadAsAbsent) {
    auto store = makeStore();
    defaults.setData("Reelkit.module.sync", "{broken");
    EXPECT_EQ(store->load<SampleRecord>(ModuleID::sync), std::nullopt);
    defaults.setData("Reelkit.module.sync", "[1,2]");
    EXPECT_EQ(store->load<SampleRecord>(ModuleID::sync), std::nullopt);
    defaults.setText("Reelkit.module.sync", R"({"count":3})"); // text, not bytes
    EXPECT_EQ(store->load<SampleRecord>(ModuleID::sync), std::nullopt);
}

TEST_F(SettingsStoreTest, AnUnreadableRecordIsKeptAsideReportedAndNeverOverwritten) {
    // The count is text, so requireInteger refuses the record. StrictRecord knows nothing of
    // paths, so finding it in the kept copy shows that the stored bytes were copied as they were
    // and not encoded again from a record.
    const std::string bad = R"({"count":"three","paths":["/Volumes/A001"]})";
    defaults.setData("Reelkit.module.sync", bad);
    auto store = makeStore();
    QSignalSpy reported(store.get(), &SettingsStore::recordFoundUnreadable);

    EXPECT_EQ(store->load<StrictRecord>(ModuleID::sync).has_value(), false);
    EXPECT_EQ(defaults.data("Reelkit.module.sync.unreadable"), bad);
    ASSERT_EQ(store->unreadableRecords().size(), 1u);
    EXPECT_EQ(reported.count(), 1);
    const auto& record = store->unreadableRecords().front();
    EXPECT_EQ(record.keptUnder, "Reelkit.module.sync.unreadable");
    // The part in brackets is the message that requireInteger refused with, so a reader's wording
    // reaches the user and has to make sense inside this sentence.
    EXPECT_EQ(record.warning,
              "Stored Twinnel settings could not be read (member \"count\" is not an integer); "
              "its defaults are in use. The stored record is kept under "
              "\"Reelkit.module.sync.unreadable\".");

    // The module's next edit replaces its record, never the kept copy.
    store->persist(StrictRecord{5}, ModuleID::sync);
    EXPECT_EQ(defaults.data("Reelkit.module.sync"), R"({"count":5})");
    EXPECT_EQ(defaults.data("Reelkit.module.sync.unreadable"), bad);

    // The same bytes found again are not kept twice; other bytes go beside them.
    defaults.setData("Reelkit.module.sync", bad);
    (void)store->load<StrictRecord>(ModuleID::sync);
    // The copy under the plain name already holds these bytes, so a launch that finds the same bad
    // record again does not pile up copies.
    EXPECT_FALSE(defaults.contains("Reelkit.module.sync.unreadable.2"));
    defaults.setText("Reelkit.module.sync", R"({"count":7})"); // text, not bytes
    (void)store->load<StrictRecord>(ModuleID::sync);
    EXPECT_EQ(defaults.data("Reelkit.module.sync.unreadable"), bad);
    // The text value differs from the first copy, so it goes under the next name, ending in .2,
    // and the first copy stays as it was. It is kept as bytes although it was found as text.
    EXPECT_EQ(defaults.data("Reelkit.module.sync.unreadable.2"), R"({"count":7})");
    EXPECT_EQ(store->unreadableRecords().back().keptUnder, "Reelkit.module.sync.unreadable.2");

    // Nothing stored is nothing to report.
    EXPECT_EQ(store->load<StrictRecord>(ModuleID::project).has_value(), false);
    // Three loads failed: the bad record, the same one again, and the text value. The repeat adds
    // an entry though it adds no copy, and the empty project key adds neither.
    EXPECT_EQ(store->unreadableRecords().size(), 3u);
}

TEST_F(SettingsStoreTest, TheWarningQuotesAReasonOnOneShortLine) {
    // The line break is followed by words that look like a log entry, and 500 letters come after
    // it. The first must not start a line of its own, and the second must not make the warning
    // grow with the stored text.
    const std::string id = "forged\n[12:00:00] Sync finished" + std::string(500, 'x');
    defaults.setData("Reelkit.module.project", nlohmann::ordered_json{{"id", id}}.dump());
    auto store = makeStore();
    (void)store->load<QuotingRecord>(ModuleID::project);
    ASSERT_EQ(store->unreadableRecords().size(), 1u);
    const std::string& warning = store->unreadableRecords().front().warning;
    EXPECT_EQ(warning.find('\n'), std::string::npos);
    // The line break turns into a space, so the words can still be read but stay inside the
    // warning's single line.
    EXPECT_NE(warning.find("forged [12:00:00] Sync finished"), std::string::npos);
    EXPECT_LT(warning.size(), 400u);
    // The reason is cut within the run of letters and ends in an ellipsis, directly before the
    // closing bracket. Only the reason is shortened, so the sentence around it stays whole.
    EXPECT_NE(warning.find("x\u2026)"), std::string::npos) << warning;
}

TEST_F(SettingsStoreTest, AnUnreadableMasterConfigurationIsKeptAside) {
    defaults.setData("Reelkit.master", R"({"auto_load_defaults":"yes"})");
    auto store = makeStore();
    // One member has the wrong type and the others are absent, so the record is refused as a whole
    // and nothing from it is mixed into the defaults.
    EXPECT_EQ(store->master(), MasterConfig::defaults());
    EXPECT_EQ(defaults.data("Reelkit.master.unreadable"), R"({"auto_load_defaults":"yes"})");
    ASSERT_EQ(store->unreadableRecords().size(), 1u);
    // The key says where the bad record was found, while keptUnder says where its copy went.
    EXPECT_EQ(store->unreadableRecords().front().key, "Reelkit.master");
}

TEST_F(SettingsStoreTest, ARecordThatCannotBeEncodedLeavesTheStoredValue) {
    // The old value need not be JSON, as it is only compared afterwards. The encoding must succeed
    // before the stored value is replaced; otherwise a failed write would cost the user the last
    // good record.
    defaults.setData("Reelkit.updates", "previous");
    SettingsStore::write(UnencodableRecord{}, defaults, "Reelkit.updates");
    EXPECT_EQ(defaults.data("Reelkit.updates"), "previous");
}

TEST_F(SettingsStoreTest, RegisteringTwiceKeepsTheLatest) {
    auto store = makeStore();
    QSignalSpy changed(store.get(), &SettingsStore::registrationsChanged);
    store->registerModule(ModuleID::sync, [] { return std::string(R"({"v":1})"); },
                          [](std::string_view) { return true; });
    store->registerModule(ModuleID::sync, [] { return std::string(R"({"v":2})"); },
                          [](std::string_view) { return true; });
    EXPECT_EQ(store->registrationCount(), 1u);
    // Replacing a registration is announced like a first one, so two calls give two signals
    // although the count stays at 1.
    EXPECT_EQ(changed.count(), 2);
    const auto exported = store->exportUniversalSettings("d");
    // The space after the colon is part of the check: the exported document is laid out for
    // reading, unlike the compact bytes that persist stores.
    EXPECT_NE(exported.document.find("\"v\": 2"), std::string::npos);
}

TEST_F(SettingsStoreTest, FirstLaunchUsesDefaultsAndWritesNothingUntilAChange) {
    auto store = makeStore();
    EXPECT_EQ(store->master(), MasterConfig::defaults());
    EXPECT_FALSE(store->migratedFromLegacyAtLaunch());
    // A stored master wins over the legacy files, so writing the defaults at launch would shut out
    // a legacy file that turns up later.
    EXPECT_FALSE(defaults.contains("Reelkit.master"));
}

TEST_F(SettingsStoreTest, AChangeStoresAStampedCopyAndKeepsTheStampInMemory) {
    auto store = makeStore();
    QSignalSpy changed(store.get(), &SettingsStore::masterChanged);
    auto config = store->master();
    config.autoSaveEnabled = true;
    config.lastUpdated = "old stamp";
    store->setMaster(config);
    EXPECT_EQ(changed.count(), 1);
    // The new stamp goes into the stored copy alone. Were it put into memory too, the caller's
    // config would no longer equal the store's, and setting it again below would count as a
    // change.
    EXPECT_EQ(store->master().lastUpdated, "old stamp");
    const auto stored = SettingsStore::read<MasterConfig>(defaults, "Reelkit.master");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->autoSaveEnabled);
    EXPECT_EQ(stored->lastUpdated, "2026-12-14T08:00:00Z");

    // The clock stands still in this test, so a second write would leave the very same bytes; only
    // the number of writes can show that it happened.
    const int writes = defaults.writeCount();
    store->setMaster(config); // equal: nothing happens
    EXPECT_EQ(defaults.writeCount(), writes);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SettingsStoreTest, StoredMasterWinsOverLegacyFiles) {
    defaults.setData("Reelkit.master", masterJson);
    appSupport.write("Reelkit/reelkit_config.json", masterJson);
    auto store = makeStore();
    EXPECT_TRUE(store->master().autoLoadDefaults);
    // The stored record and the file hold the same text, so the values cannot tell which was used;
    // this answer does.
    EXPECT_FALSE(store->migratedFromLegacyAtLaunch());
}

TEST_F(SettingsStoreTest, LegacyFilesAreTriedInOrderAndStoredAsRead) {
    struct Case {
        bool appSupportFile;
        bool homeFile;
        std::optional<SettingsStore::MigrationSource> expected;
    };
    const Case cases[] = {
        {true, true, SettingsStore::MigrationSource::appSupportFile},
        {false, true, SettingsStore::MigrationSource::homeLibraryFile},
        {false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each row needs its own folders and defaults, because a record stored by one row would
        // win over the legacy files of the next.
        TempDir support, homeDir;
        MemoryUserDefaults fresh;
        if (c.appSupportFile) support.write("Reelkit/reelkit_config.json", masterJson);
        if (c.homeFile) homeDir.write("Library/Reelkit/reelkit_config.json", masterJson);
        // No clock is handed in, as the stamp has to come from the file. Storing through the
        // stamping path of setMaster would replace the 2025 date and fail the check below.
        SettingsStore store(fresh, {support.path(), homeDir.path()});
        EXPECT_EQ(store.migratedFromLegacyAtLaunch(), c.expected);
        if (c.expected) {
            EXPECT_EQ(store.master().workingConfigPath, "/w.json");
            // Stored as read: no new stamp.
            EXPECT_EQ(SettingsStore::read<MasterConfig>(fresh, "Reelkit.master")->lastUpdated,
                      "2025-05-05T05:05:05Z");
            EXPECT_EQ(readText(c.appSupportFile ? support / "Reelkit/reelkit_config.json"
                                                : homeDir / "Library/Reelkit/reelkit_config.json"),
                      masterJson); // legacy files are only read
        } else {
            EXPECT_FALSE(fresh.contains("Reelkit.master"));
        }
    }
}

TEST_F(SettingsStoreTest, UndecodableStoredOrLegacyConfigsArePassedOver) {
    // Only one member is there, so the stored record is refused and does not block the search of
    // the legacy files as a readable one would.
    defaults.setData("Reelkit.master", R"({"auto_load_defaults":true})");
    auto incomplete = nlohmann::ordered_json::parse(masterJson);
    // Without this one member the first file cannot be decoded either. The store must then go on
    // to the file in the home folder and not settle for the defaults.
    incomplete.erase("last_updated");
    appSupport.write("Reelkit/reelkit_config.json", incomplete.dump());
    home.write("Library/Reelkit/reelkit_config.json", masterJson);
    auto store = makeStore();
    EXPECT_EQ(store->migratedFromLegacyAtLaunch(), SettingsStore::MigrationSource::homeLibraryFile);
}

class HousekeepingMigrationTest : public ::testing::Test {
protected:
    TempDir support;
    MemoryUserDefaults defaults;
    std::filesystem::path oldFolder() const { return support / "Reelkit/TrashDRX"; }
    std::filesystem::path newFolder() const { return support / "Reelkit/Housekeeping"; }
    // Calling this twice in one test stands for two launches, with the flag in the defaults
    // carrying the state from one to the next.
    SettingsStore::HousekeepingMigration migrate() {
        return SettingsStore::migrateTrashDRXToHousekeepingDefaults(defaults, support.path());
    }
};

TEST_F(HousekeepingMigrationTest, MovesTheTrashKeyOnceAndNeverOverwrites) {
    defaults.setData("Reelkit.module.trash", R"({"t":1})");
    auto result = migrate();
    EXPECT_EQ(result.moves, std::vector<std::string>{
                                "Reelkit.module.trash \u2192 Reelkit.module.housekeeping"});
    EXPECT_EQ(defaults.data("Reelkit.module.housekeeping"), R"({"t":1})");
    EXPECT_FALSE(defaults.contains("Reelkit.module.trash"));
    EXPECT_EQ(defaults.flag("Reelkit.housekeepingKeyMigration.v1"), true);

    // A later launch does nothing, even when a trash key reappears.
    defaults.setData("Reelkit.module.trash", "{}");
    // The flag decides, not the presence of a trash key: with the flag set, a key that comes back
    // is neither moved nor removed.
    EXPECT_TRUE(migrate().moves.empty());
    EXPECT_TRUE(defaults.contains("Reelkit.module.trash"));
}

TEST_F(HousekeepingMigrationTest, AnExistingHousekeepingRecordStays) {
    defaults.setData("Reelkit.module.trash", R"({"t":1})");
    defaults.setData("Reelkit.module.housekeeping", R"({"h":2})");
    // The trash record is dropped and not merged, and as nothing was moved, the result names no
    // move. The housekeeping record counts as the newer one.
    EXPECT_TRUE(migrate().moves.empty());
    EXPECT_EQ(defaults.data("Reelkit.module.housekeeping"), R"({"h":2})");
    EXPECT_FALSE(defaults.contains("Reelkit.module.trash"));
}

TEST_F(HousekeepingMigrationTest, MovesTheWholeLedgerFolderWhenTheNewOneIsAbsent) {
    support.write("Reelkit/TrashDRX/a.json", "A");
    const auto result = migrate();
    ASSERT_EQ(result.moves.size(), 1u);
    // With no folder in the way, the folder moves as one, so the single entry names the folders
    // and not a.json. The merge in the next test reports its files one by one.
    EXPECT_EQ(result.moves[0], oldFolder().string() + " \u2192 " + newFolder().string());
    EXPECT_EQ(readText(newFolder() / "a.json"), "A");
    EXPECT_FALSE(std::filesystem::exists(oldFolder()));
}

TEST_F(HousekeepingMigrationTest, MergesIntoAnExistingFolderKeepingItsFiles) {
    support.write("Reelkit/TrashDRX/both.json", "old copy");
    support.write("Reelkit/TrashDRX/only-old.json", "O");
    support.write("Reelkit/Housekeeping/both.json", "new copy");
    const auto result = migrate();
    // The old both.json is not listed: the copy in the new folder wins and the old one goes with
    // its folder. It is not reported as left in place either, as that list is for entries that
    // could not be moved.
    EXPECT_EQ(result.moves, std::vector<std::string>{oldFolder().string() + "/only-old.json \u2192 " +
                                                     (newFolder() / "only-old.json").string()});
    EXPECT_EQ(readText(newFolder() / "both.json"), "new copy");
    EXPECT_EQ(readText(newFolder() / "only-old.json"), "O");
    EXPECT_FALSE(std::filesystem::exists(oldFolder()));
    EXPECT_TRUE(result.leftInPlace.empty());
}

TEST_F(HousekeepingMigrationTest, AnEntryThatCannotMoveKeepsTheOldFolder) {
    support.write("Reelkit/TrashDRX/stuck.json", "S");
    // A file where the new folder should be: every move into it fails.
    support.write("Reelkit/Housekeeping", "not a folder");
    const auto result = migrate();
    EXPECT_TRUE(result.moves.empty());
    // A failed move is reported here and not thrown, and the old folder must stay, as it still
    // holds the only copy of the file.
    EXPECT_EQ(result.leftInPlace, std::vector<std::string>{(oldFolder() / "stuck.json").string()});
    EXPECT_EQ(readText(oldFolder() / "stuck.json"), "S");
}

TEST_F(HousekeepingMigrationTest, NoApplicationSupportFolderStillSetsTheFlag) {
    const auto result = SettingsStore::migrateTrashDRXToHousekeepingDefaults(defaults, std::nullopt);
    EXPECT_TRUE(result.moves.empty());
    // There are no files to move without the folder, but the flag is set all the same, so the
    // migration counts as done at later launches.
    EXPECT_EQ(defaults.flag("Reelkit.housekeepingKeyMigration.v1"), true);
}

// A usable value has eight numbers, and the first four become the frame: "10 20 800 600 0 0 900
// 700" gives {10, 20, 800, 600}. In the second list one value has 0 as its third number and
// another has only four numbers, so the third entry is taken.
TEST(LegacyWindowFrameTest, PicksTheFirstQualifyingEntryInSortOrder) {
    const std::string base = "NSWindow Frame SwiftUI.Reelkit.ContentView";
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Only the shorter key carries the task modifier, so it is tried first.
    EXPECT_EQ(SettingsStore::pickLegacyWindowFrame(Entries{
                  {base + "-longer-name-1-AppWindow-1", "1 2 300 400 0 0 900 700"},
                  {base + "_TaskModifier-1-AppWindow-1", "10 20 800 600 0 0 900 700"},
              }),
              (SettingsStore::WindowFrame{10, 20, 800, 600}));
    // Unusable values are passed over.
    EXPECT_EQ(SettingsStore::pickLegacyWindowFrame(Entries{
                  {base + "-aaaaaaaaaa-1-AppWindow-1", "10 20 0 600 0 0 900 700"},
                  {base + "-bbbbbbbbbb-1-AppWindow-1", "10 20 800 600"},
                  {base + "-c-1-AppWindow-1", "5 6 7 8 0 0 1 1"},
              }),
              (SettingsStore::WindowFrame{5, 6, 7, 8}));
    // Both values are well formed, so it is the keys that rule them out: one names
    // MainWindowPersistenceView and the other lacks the prefix in base.
    EXPECT_EQ(SettingsStore::pickLegacyWindowFrame(Entries{
                  {base + ".MainWindowPersistenceView-1-AppWindow-1", "1 2 3 4 5 6 7 8"},
                  {"NSWindow Frame Other-1-AppWindow-1", "1 2 3 4 5 6 7 8"},
              }),
              std::nullopt);
}

} // namespace
} // namespace reelkit
