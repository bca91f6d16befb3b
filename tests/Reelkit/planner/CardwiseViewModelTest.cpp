/*
 * Drives CardwiseViewModel against in-memory user defaults, a temporary project folder and a small
 * rate table, and checks what it stores, shows and reports. A test first puts settings into the
 * defaults if it needs them, then builds the model through make or withRows, calls setters, and
 * reads back settings(), stored() or the number of writes. The rate table and the project library
 * are read off the main thread and arrive through the event loop, so tests of them wait for a
 * signal or send posted events before they look. The sentences of the checks are tested with
 * hand-made results, which separates their wording from the calculator.
 */
#include <condition_variable>
#include <latch>
#include <mutex>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "CardwiseTestData.h"
#include "core/SettingsStore.h"
#include "planner/CardwiseViewModel.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace cardwise_test;

// The tests read and write this key directly, past the model, so it has to equal the key under
// which the model's settings are stored. With another key, stored() would find nothing and
// prepared settings would not reach the model.
constexpr const char* moduleKey = "Reelkit.module.cardwise";

// Camera c1 (mode m1, raster 4K) records X and Y; its media rules let M up to
// 60 fps, S up to 30 fps and C up to 8000 Mbit/s, so frame rate and data rate
// narrow the media. Its slots take M or S, and C; Y cannot relay and X LT
// cannot record to both slots. Camera c2 has a rate but no cards, rules or
// slots; camera "up" has formats with and without imager modes.
Json viewModelDocument() {
    auto document = emptyDocument();
    auto& rates = document["rates"];
    rates.push_back(rateRow("c1", "m1", "4K", "X", "HQ", 24, 1000));
    auto gross = rateRow("c1", "m1", "4K", "X", "HQ", 25, 1000);
    gross["confidence"] = "gross";
    rates.push_back(gross);
    auto derived = rateRow("c1", "m1", "4K", "X", "HQ", 50, 2000);
    derived["confidence"] = "derived";
    derived["caveat"] = "test caveat";
    rates.push_back(derived);
    // At 100 fps and 9000 Mbit/s this rate breaks all three media rules below (60 fps, 30 fps and
    // 8000 Mbit/s), so it is the set-up for which no medium and no card is left.
    rates.push_back(rateRow("c1", "m1", "4K", "X", "HQ", 100, 9000));
    rates.push_back(rateRow("c1", "m1", "4K", "X", "LT", 24, 500));
    rates.push_back(rateRow("c1", "m1", "4K", "Y", "HQ", 24, 800));
    rates.push_back(rateRow("c2", "m2", "HD", "Z", "Q", 24, 300));
    rates.push_back(rateRow("up", "", "R1", "Z", "Q", 24, 100));
    rates.push_back(rateRow("up", "M1", "R2", "Z", "Q", 24, 200));
    // M1 stands before M2 for the same raster R2, and the upgrade of keys without a mode depends
    // on that order: it takes M1.
    rates.push_back(rateRow("up", "M2", "R2", "Z", "Q", 24, 300));
    const Json c1 = Json::array({"c1"});
    auto& cards = document["cards"];
    cards.push_back(cardRow("FAST", "M", 512, 480, 5000, c1));
    // The write speed of 1500 lies between the X HQ rates at 24 fps (1000) and 50 fps (2000), so
    // the card fits at the lower rate and drops out at the higher one. Its medium S, limited to 30
    // fps, drops out at 50 as well.
    cards.push_back(cardRow("SLOWC", "S", 256, 240, 1500, c1));
    auto cf = cardRow("CF", "C", 128, 100, 4000, c1);
    // The bracketed part is there for cardModel, which is expected to cut it off and show "CF
    // Card".
    cf["model"] = "CF Card (Type B)";
    cards.push_back(cf);
    // With neither a usable capacity nor a write speed, this card leads to the estimated-capacity
    // note and to the "?" in the sentence about slow cards.
    cards.push_back(cardRow("NOUSE", "M", 64, Json(), Json(), c1));
    document["media_rules"] = Json::array({
        Json{{"camera_id", "c1"}, {"codecs", {"X", "Y"}}, {"media", {"M"}}, {"max_fps", 60}},
        Json{{"camera_id", "c1"}, {"codecs", {"X", "Y"}}, {"media", {"S"}}, {"max_fps", 30}},
        Json{{"camera_id", "c1"}, {"codecs", {"X", "Y"}}, {"media", {"C"}}, {"max_mbps", 8000}},
    });
    // Each inner list is one slot with the media it takes. FAST (M) and CF (C) can be loaded
    // together, while FAST (M) and SLOWC (S) compete for the first slot.
    document["card_slots"] = Json::array({Json{{"camera_id", "c1"},
                                               {"slots", Json::array({Json::array({"M", "S"}), Json::array({"C"})})},
                                               {"no_relay", Json::array({Json{{"codec", "Y"}}})},
                                               {"no_double_slot", Json::array({Json{{"codec", "X"}, {"qualities", {"LT"}}}})}}});
    return document;
}

// The document is parsed on the first call and the table is shared by the tests of one run. That
// works because the table is const; a test that needs other data must build its own with
// tableFrom.
std::shared_ptr<const CardwiseRateTable> viewModelTable() {
    static const auto table = tableFrom(viewModelDocument());
    return table;
}

// The defaults name the X HQ set-up, the one with rates at 24, 25, 50 and 100 fps. Changing them
// would shift the expected values of most row tests.
CardwiseRateKey c1Key(std::string codec = "X", std::string quality = "HQ") {
    return CardwiseRateKey{"c1", "m1", "4K", std::move(codec), std::move(quality)};
}

// The id is the one a new CardwiseEntry gets, so a test keeps the entry it built and uses its id
// to address the row in the model later.
CardwiseEntry row(CardwiseRateKey key, std::optional<CardwiseCardPlan> plan = {}) {
    CardwiseEntry entry;
    entry.rate = std::move(key);
    entry.cardPlan = std::move(plan);
    return entry;
}

CardwiseCardPlan plan(std::string a, std::optional<std::string> b = {}, CardwiseSlotMode mode = CardwiseSlotMode::single) {
    return CardwiseCardPlan{std::move(a), std::move(b), mode};
}

// Holds what a model needs for one test. The order of the members matters: the store is built from
// dir and defaults, so both have to be declared before it. A model made in a test body is a local
// and is therefore destroyed before these members, while the store it was given still exists.
class CardwiseViewModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store =
        std::make_unique<SettingsStore>(defaults, SettingsStore::Locations{dir / "support", dir / "home"});

    // Puts the settings into the defaults without going through a model. Call it before the model
    // is made, and take a write count to compare with only afterwards.
    void storeSettings(const CardwiseSettings& settings) { defaults.setData(moduleKey, settings.toJson().dump()); }

    std::unique_ptr<CardwiseViewModel> make(std::shared_ptr<const CardwiseRateTable> table = viewModelTable(),
                                            CardwiseViewModel::Services services = {}) {
        // Without a table and without a locator of its own, a test gets one that finds no file.
        // The load then ends in a load error and does not depend on files of the machine the tests
        // run on.
        if (!table && !services.locateRates)
            services.locateRates = [](std::stop_token) { return std::optional<std::filesystem::path>(); };
        // This has to be read before the table is moved into the model below. A moved-from
        // shared_ptr is empty, so a later test of it would ask for a load even when a table was
        // given.
        const bool load = !table;
        auto model = std::make_unique<CardwiseViewModel>(*store, std::move(table), CardwiseProjectStore(dir / "projects"),
                                                         [] { return std::optional<ProjectSettings>(); }, services);
        // As the planner's page does when it is opened.
        if (load) model->loadTable();
        return model;
    }

    // A model whose settings hold `entries`, without writing them first.
    std::unique_ptr<CardwiseViewModel> withRows(std::vector<CardwiseEntry> entries,
                                                std::shared_ptr<const CardwiseRateTable> table = viewModelTable()) {
        // The rows reach the model as stored JSON, as after a restart, so each field a test
        // compares has to survive being written and decoded. The other settings keep their initial
        // values.
        CardwiseSettings settings;
        settings.entries = std::move(entries);
        storeSettings(settings);
        return make(std::move(table));
    }

    // Decodes what is in the defaults now, not what the model holds, so comparing the two shows
    // whether a change was really saved. A missing key gives nullopt.
    std::optional<CardwiseSettings> stored() const {
        auto bytes = defaults.data(moduleKey);
        if (!bytes) return std::nullopt;
        return decodeRecord<CardwiseSettings>(*bytes);
    }

    // The spy exists only from this call on, so a signal sent earlier is missed and the wait runs
    // out after 10 seconds. Call it before anything else turns the event loop. A failed assertion
    // leaves this helper but not the calling test, which is why the tests check the awaited value
    // again themselves.
    static void waitFor(CardwiseViewModel& model, void (CardwiseViewModel::*signal)()) {
        QSignalSpy spy(&model, signal);
        ASSERT_TRUE(spy.wait(10000));
    }
};

// ---- Persistence, registration and the table load ----

TEST_F(CardwiseViewModelTest, StoresTheSettingsOnlyWhenTheyChange) {
    auto model = make();
    EXPECT_EQ(model->settings(), CardwiseSettings::defaults());
    EXPECT_FALSE(defaults.contains(moduleKey)) << "a first start writes no key";

    // Writes are counted as a difference from here, so the check does not depend on how many were
    // made during construction.
    const int before = defaults.writeCount();
    model->setVerifyPass(true);
    EXPECT_EQ(defaults.writeCount(), before + 1);
    ASSERT_TRUE(stored());
    EXPECT_TRUE(stored()->project.verifyPass);

    // Three ways of writing a value that is already there: a setter, the whole settings, and a
    // rename to the name the first show has from the start. None may reach the defaults.
    model->setVerifyPass(true);
    model->setSettings(model->settings());
    model->renameShow(0, "Show 1");
    EXPECT_EQ(defaults.writeCount(), before + 1) << "an equal write stores nothing";
}

TEST_F(CardwiseViewModelTest, UndecodableStoredSettingsGiveTheDefaultsAndStayUntilTheFirstChange) {
    // This is valid JSON, but the entries are a string instead of a list, so it is the decoding of
    // the record that fails. The old bytes must survive the start; they are replaced when the
    // first change is stored.
    defaults.setData(moduleKey, R"({"entries": "not a list"})");
    auto model = make();
    EXPECT_EQ(model->settings(), CardwiseSettings::defaults());
    EXPECT_EQ(defaults.data(moduleKey), R"({"entries": "not a list"})");

    model->setOffloadMBPerSecond(800);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->project.offloadMBPerSecond, 800);
}

TEST_F(CardwiseViewModelTest, UpgradesStoredKeysWithoutAnImagerModeOnce) {
    // One stored key and the mode expected after the start. An expected mode that differs from the
    // stored one also means that exactly one write is expected.
    struct Case {
        const char* name;
        std::string raster;
        std::optional<std::string> storedMode;
        std::optional<std::string> expectedMode;
    };
    const Case cases[] = {
        {"a format without mode is kept", "R1", std::nullopt, std::nullopt},
        {"the first of M1 and M2 is taken", "R2", std::nullopt, "M1"},
        {"a raster the camera lacks is kept", "R9", std::nullopt, std::nullopt},
        {"a key with a mode is never changed", "R2", "M2", "M2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left behind, so each case starts from its own stored
        // settings.
        defaults.remove(moduleKey);
        auto entry = row(CardwiseRateKey{"up", c.storedMode, c.raster, "Z", "Q"});
        CardwiseSettings settings;
        settings.entries = {entry};
        storeSettings(settings);
        const int before = defaults.writeCount();
        auto model = make();
        EXPECT_EQ(model->settings().entries.at(0).rate.imagerModeID, c.expectedMode);
        // An upgraded key is saved at once, with one write. The three cases that keep their key
        // must not write, or every start would rewrite unchanged settings.
        EXPECT_EQ(defaults.writeCount(), before + (c.expectedMode != c.storedMode ? 1 : 0));
    }
}

TEST_F(CardwiseViewModelTest, SnapshotAndApplyGoThroughTheSettingsStore) {
    auto model = make();
    model->setHeadroomPercent(20);

    const auto exported = store->exportUniversalSettings("test");
    // The model takes part in the export while it exists; the end of this test shows that it no
    // longer does once it is destroyed.
    EXPECT_NE(std::find(exported.exported.begin(), exported.exported.end(), ModuleID::cardwise),
              exported.exported.end());

    const auto before = model->settings();
    const int writes = defaults.writeCount();
    // The entries are a number here, so the import has to be refused as a whole: the module is
    // reported as failed, and neither the settings in memory nor the stored ones change.
    auto bad = store->importUniversalSettings(R"({"cardwise": {"entries": 5}})");
    EXPECT_EQ(bad.failed, std::vector<ModuleID>{ModuleID::cardwise});
    EXPECT_EQ(model->settings(), before);
    EXPECT_EQ(defaults.writeCount(), writes);

    // Applied data is stored, and its keys are upgraded against the table.
    CardwiseSettings incoming;
    incoming.entries = {row(CardwiseRateKey{"up", std::nullopt, "R2", "Z", "Q"})};
    // Dumping and parsing again turns the record into a plain nlohmann::json value that can be
    // nested under the module's name.
    auto good = store->importUniversalSettings(nlohmann::json{{"cardwise", nlohmann::json::parse(incoming.toJson().dump())}}.dump());
    EXPECT_EQ(good.applied, std::vector<ModuleID>{ModuleID::cardwise});
    ASSERT_EQ(model->settings().entries.size(), 1u);
    EXPECT_EQ(model->settings().entries[0].rate.imagerModeID, "M1");
    ASSERT_TRUE(stored());
    // The stored copy must hold the upgraded key too. If the incoming data were stored as it came,
    // the mode would be M1 in memory and missing in the defaults.
    EXPECT_EQ(*stored(), model->settings());

    // Destroying the model ends its part in the settings store. An import that arrives later must
    // be reported as failed and must not call into the destroyed model.
    model.reset();
    const auto afterwards = store->exportUniversalSettings("test");
    EXPECT_EQ(std::find(afterwards.exported.begin(), afterwards.exported.end(), ModuleID::cardwise),
              afterwards.exported.end());
    auto late = store->importUniversalSettings(nlohmann::json{{"cardwise", nlohmann::json::parse(incoming.toJson().dump())}}.dump());
    EXPECT_EQ(late.failed, std::vector<ModuleID>{ModuleID::cardwise});
}

TEST_F(CardwiseViewModelTest, ProjectLoadWarningsBecomeTheStatus) {
    // Two different failures: the first file is not JSON at all, the second is valid JSON but a
    // list. Each gives its own message, and both are joined into one status with the first file's
    // message at the start.
    dir.write("projects/one.json", "not json");
    dir.write("projects/two.json", "[]");
    auto model = make();
    // Listed off the main thread: the status comes from the event loop.
    waitFor(*model, &CardwiseViewModel::statusMessageChanged);
    ASSERT_TRUE(model->statusMessage());
    EXPECT_EQ(model->statusMessage()->find("Show project skipped: one.json"), 0u);
    EXPECT_NE(model->statusMessage()->find(". Show project skipped: two.json"), std::string::npos);
}

TEST_F(CardwiseViewModelTest, TheLibraryIsListedOffTheMainThreadAndTheNewestListingWins) {
    auto day1 = CardwiseSavedProject{};
    day1.name = "Day 1";
    dir.write("projects/" + day1.id.toString() + ".json", CardwiseProjectStore::encode(day1));
    dir.write("projects/broken.json", "{");
    // The jobs are collected instead of started, so the test decides when each listing runs and in
    // which order. The list is declared before the model and therefore outlives it.
    std::vector<std::function<void()>> listings;
    CardwiseViewModel::Services services{};
    services.launch = [&](std::function<void()> job) { listings.push_back(std::move(job)); };
    auto model = make(viewModelTable(), services);
    const auto names = [&] {
        std::vector<std::string> shown;
        for (const auto& listed : model->projects()) shown.push_back(listed.project.name);
        // The names are sorted because the order of the listing is not what this test is about.
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    EXPECT_TRUE(model->projects().empty()) << "nothing is read while the model is made";
    ASSERT_EQ(listings.size(), 1u);

    // A show saved before the listing arrives is listed at once; the
    // listing asked for before the save is dropped when it comes, with its
    // messages, and the one after the save counts.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Saving adds the show to the list directly and also asks for a second listing, so two jobs
    // wait now: listings[0] from before the save and listings[1] from after it.
    ASSERT_TRUE(model->saveProject(std::string("Day 2"), now));
    EXPECT_EQ(names(), std::vector<std::string>{"Day 2"});
    ASSERT_EQ(listings.size(), 2u);
    listings[0]();
    // A finished listing comes back as a posted event. Without sending these events the check
    // below would pass even if the outdated listing were about to be applied.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(names(), std::vector<std::string>{"Day 2"});
    // Had the outdated listing counted, its message about broken.json would have replaced this
    // one.
    EXPECT_EQ(model->statusMessage(), "Saved Day 2.");
    listings[1]();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(names(), (std::vector<std::string>{"Day 1", "Day 2"}));
    // The show just saved stays the current one although the whole list was replaced.
    EXPECT_EQ(model->currentProject()->name, "Day 2");
}

TEST_F(CardwiseViewModelTest, LoadFailuresBecomeTheLoadErrorWithoutRetry) {
    // A locator and the load error it must lead to. The cases cover finding no file, finding a
    // file with the wrong schema, throwing an exception, and throwing a value that is not an
    // exception.
    struct Case {
        const char* name;
        std::function<std::optional<std::filesystem::path>(std::stop_token)> locate;
        std::string expected;
    };
    const auto wrongSchema = dir.write("schema2.json", R"({"schema": 2})");
    const auto notJson = dir.write("garbage.json", "{");
    const Case cases[] = {
        {"missing", [](std::stop_token) { return std::optional<std::filesystem::path>(); },
         "Couldn't load the Cardwise rate table (missingResource)."},
        {"schema", [=](std::stop_token) { return std::optional(wrongSchema); },
         "Couldn't load the Cardwise rate table (unsupportedSchema(2))."},
        {"thrown by the locator", [](std::stop_token) -> std::optional<std::filesystem::path> {
             throw std::runtime_error("disk gone");
         },
         "Couldn't load the Cardwise rate table (disk gone)."},
        {"not an exception type", [](std::stop_token) -> std::optional<std::filesystem::path> { throw 42; },
         "Couldn't load the Cardwise rate table (unknown error)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The locator runs on another thread than this count is read on, hence the atomic. It is
        // declared before the model, so the model is destroyed first and a late call could not
        // touch a dead counter.
        std::atomic<int> calls = 0;
        auto locate = c.locate;
        auto model = make(nullptr, {[&calls, locate](std::stop_token stop) {
                                        ++calls;
                                        return locate(stop);
                                    }});
        waitFor(*model, &CardwiseViewModel::loadErrorChanged);
        EXPECT_EQ(model->loadError(), c.expected);
        EXPECT_FALSE(model->table());
        EXPECT_FALSE(model->result());
        EXPECT_TRUE(model->checks().empty());
        // Gives a second attempt the chance to start before the calls are counted; a failed load
        // must not be repeated by itself.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
    }

    // A document that is not JSON names the reader's reason.
    auto model = make(nullptr, {[=](std::stop_token) { return std::optional(notJson); }});
    waitFor(*model, &CardwiseViewModel::loadErrorChanged);
    ASSERT_TRUE(model->loadError());
    // Just the start of the sentence is compared, because the rest is the JSON reader's own
    // wording.
    EXPECT_EQ(model->loadError()->rfind("Couldn't load the Cardwise rate table (", 0), 0u);
}

TEST_F(CardwiseViewModelTest, LoadedTableArrivesOnTheMainThreadAndUpgradesKeys) {
    CardwiseSettings settings;
    settings.entries = {row(CardwiseRateKey{"up", std::nullopt, "R2", "Z", "Q"})};
    storeSettings(settings);
    const auto path = dir.write("CardwiseRates.json", viewModelDocument().dump());
    auto model = make(nullptr, {[=](std::stop_token) { return std::optional(path); }});
    // The load was asked for in make(), but its outcome cannot arrive before the event loop runs,
    // so there is no result yet.
    EXPECT_FALSE(model->result());
    waitFor(*model, &CardwiseViewModel::tableChanged);
    ASSERT_TRUE(model->table());
    EXPECT_FALSE(model->loadError());
    EXPECT_TRUE(model->result());
    EXPECT_EQ(model->settings().entries.at(0).rate.imagerModeID, "M1");
}

TEST_F(CardwiseViewModelTest, AModelGivenATableLoadsNothing) {
    std::atomic<int> calls = 0;
    auto model = make(viewModelTable(), {[&calls](std::stop_token) {
                          ++calls;
                          return std::optional<std::filesystem::path>();
                      }});
    // make() does not ask for the table when it passes one in, so the test asks here. The locator
    // would find no file, so a load that did run would show both in the count and as a load error.
    model->loadTable();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(model->loadError());
    EXPECT_TRUE(model->result());
}

// The built-in table is read when the planner is first opened, not when the
// application starts, and only once however often the page asks; the keys it
// upgrades wait for it.
TEST_F(CardwiseViewModelTest, TheBuiltInTableIsReadOnceWhenAskedFor) {
    CardwiseSettings settings;
    settings.entries = {row(CardwiseRateKey{"up", std::nullopt, "R2", "Z", "Q"})};
    storeSettings(settings);
    const auto path = dir.write("CardwiseRates.json", viewModelDocument().dump());
    std::atomic<int> calls = 0;
    CardwiseViewModel::Services services;
    services.locateRates = [&calls, path](std::stop_token) {
        ++calls;
        return std::optional(path);
    };
    // Built directly because make() would call loadTable() at once, and the time before that call
    // is what the next checks look at.
    CardwiseViewModel model(*store, nullptr, CardwiseProjectStore(dir / "projects"),
                            [] { return std::optional<ProjectSettings>(); }, services);
    // Several turns of the event loop give a load started by the constructor time to show itself.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(model.table());
    EXPECT_FALSE(model.loadError());
    // The stored key still lacks its mode: without a table there is nothing to look the raster up
    // in.
    EXPECT_FALSE(model.settings().entries.at(0).rate.imagerModeID);

    // The second call comes while the first load may still be running, and the one further down
    // comes after it has finished. Neither may start another, so the count stays at one.
    model.loadTable();
    model.loadTable();
    waitFor(model, &CardwiseViewModel::tableChanged);
    ASSERT_TRUE(model.table());
    EXPECT_EQ(model.settings().entries.at(0).rate.imagerModeID, "M1");
    model.loadTable();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(CardwiseViewModelTest, TeardownDuringTheLoadJoinsTheWorkerAndDeliversNothing) {
    const auto path = dir.write("CardwiseRates.json", viewModelDocument().dump());
    // Declared before the model because the worker holds a reference to it; the model is gone
    // before the latch is.
    std::latch entered(1);
    auto model = make(nullptr, {[&entered, path](std::stop_token stop) {
                          entered.count_down();
                          // Held here until the model asks the worker to stop.
                          std::mutex mutex;
                          std::condition_variable_any released;
                          std::unique_lock lock(mutex);
                          // The predicate is constantly false, so only a stop request ends this
                          // wait. If the model were destroyed without asking its worker to stop,
                          // the test would hang here instead of passing by luck of timing.
                          released.wait(lock, stop, [] { return false; });
                          // A valid path is returned even after the stop, so the worker does have
                          // something to go on with while the model is being torn down.
                          return std::optional(path);
                      }});
    // The worker runs as soon as the page asks for the table (make() does,
    // as the page does when opened): nothing here can tell whether it has
    // reached the locator yet, so the test waits until it has.
    ASSERT_TRUE(QTest::qWaitFor([&entered] { return entered.try_wait(); }, 20000));
    const int writes = defaults.writeCount();
    model.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults.writeCount(), writes);
}

// ---- Camera rows ----

TEST_F(CardwiseViewModelTest, SetCameraFormatCodecAndQuality) {
    // The row starts with SLOWC, not with the card the model would choose itself. This shows the
    // difference between leaving a row alone and choosing its cards anew.
    auto entry = row(c1Key(), plan("SLOWC"));
    auto model = withRows({entry});
    const auto id = entry.id;

    model->setCamera(id, "c1");
    EXPECT_EQ(model->settings().entries[0], entry) << "the same camera is a no-op";

    model->setCamera(id, "c2");
    EXPECT_EQ(model->settings().entries[0].rate, (CardwiseRateKey{"c2", "m2", "HD", "Z", "Q"}));
    EXPECT_FALSE(model->settings().entries[0].cardPlan) << "c2 has no cards";

    model->setCamera(id, "c1");
    EXPECT_EQ(model->settings().entries[0].rate, c1Key());
    // The earlier SLOWC is not remembered: after the detour over c2 the plan is a new one with
    // FAST.
    EXPECT_EQ(model->settings().entries[0].cardPlan, plan("FAST"));

    // A camera the table does not know leaves the row as it is.
    model->setCamera(id, "nothing");
    EXPECT_EQ(model->settings().entries[0].rate, c1Key());

    model->setQuality(id, "LT");
    EXPECT_EQ(model->settings().entries[0].rate, c1Key("X", "LT"));

    // The quality LT does not exist for Y, so the key cannot simply take over the new codec; the
    // table completes it with HQ. An unknown codec is handled the same way and ends at X HQ.
    model->setCodec(id, "Y");
    EXPECT_EQ(model->settings().entries[0].rate, c1Key("Y", "HQ")) << "Y has no LT: the table chooses";

    model->setCodec(id, "Q");
    EXPECT_EQ(model->settings().entries[0].rate, c1Key("X", "HQ")) << "an unknown codec is completed by the table";

    model->setFormat(id, CardwiseRecordingFormat{"zz", "8K"});
    EXPECT_EQ(model->settings().entries[0].rate, c1Key("X", "HQ"));
}

TEST_F(CardwiseViewModelTest, ReconcileKeepsTheCardPlanValid) {
    // A card plan, a change that makes the model check it again, and the plan expected afterwards;
    // nullopt means that the plan is removed.
    struct Case {
        const char* name;
        CardwiseCardPlan before;
        std::function<void(CardwiseViewModel&, const Uuid&)> change;
        std::optional<CardwiseCardPlan> after;
    };
    const auto fps = [](double value) {
        return [value](CardwiseViewModel& m, const Uuid& id) { m.setFPSOverride(id, value); };
    };
    // Sets the quality the row already has. The rate stays the same, but the card plan is still
    // checked, which makes this the way to test a plan without changing anything else.
    const auto sameQuality = [](CardwiseViewModel& m, const Uuid& id) { m.setQuality(id, "HQ"); };
    const auto relay = CardwiseSlotMode::relay;
    // Worked through with the document above: at 50 fps the rate is 2000, so SLOWC (1500, medium
    // up to 30 fps) falls out while FAST (5000) and CF (4000) stay. At 100 fps the rate is 9000
    // and no medium is allowed. A card the table does not know cannot be judged and is kept. When
    // slot B is dropped, the mode returns to single; a plan that had no slot B keeps its mode.
    const Case cases[] = {
        {"slot A too slow is replaced", plan("SLOWC"), fps(50), plan("FAST")},
        {"no fitting card drops the plan", plan("FAST"), fps(100), std::nullopt},
        {"an unknown card is kept", plan("GHOST", "GHOST2", relay), fps(100), plan("GHOST", "GHOST2", relay)},
        {"slot B no longer fits", plan("CF", "SLOWC", relay), fps(50), plan("CF")},
        {"cards the slots cannot hold", plan("FAST", "SLOWC", relay), sameQuality, plan("FAST")},
        {"relay not offered", plan("FAST", "CF", relay),
         [](CardwiseViewModel& m, const Uuid& id) { m.setCodec(id, "Y"); }, plan("FAST")},
        {"a valid relay stays", plan("FAST", "CF", relay), sameQuality, plan("FAST", "CF", relay)},
        {"without slot B the mode stays", plan("FAST", std::nullopt, relay), sameQuality,
         plan("FAST", std::nullopt, relay)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = row(c1Key(), c.before);
        auto model = withRows({entry});
        c.change(*model, entry.id);
        EXPECT_EQ(model->settings().entries[0].cardPlan, c.after);
    }
}

TEST_F(CardwiseViewModelTest, FieldSettersTrimAndClamp) {
    // Each change runs on a new row with the plan FAST, and holds looks at the whole entry, so the
    // cases do not influence each other.
    struct Case {
        const char* name;
        std::function<void(CardwiseViewModel&, const Uuid&)> change;
        std::function<bool(const CardwiseEntry&)> holds;
    };
    // Numbers are brought into their range: quantity into 1 to 99, spares into 0 to 99, and
    // percent into a fraction from 0 to 1, so 40 becomes 0.4. A blank label or name empties its
    // list instead of storing an empty string.
    const Case cases[] = {
        {"label trimmed and upper-cased", [](auto& m, auto& id) { m.setLabel(id, "  b "); },
         [](auto& e) { return e.labels == std::vector<std::string>{"B"}; }},
        {"blank label", [](auto& m, auto& id) { m.setLabel(id, "   "); }, [](auto& e) { return e.labels.empty(); }},
        {"name trimmed", [](auto& m, auto& id) { m.setName(id, "  Main cam "); },
         [](auto& e) { return e.names == std::vector<std::string>{"Main cam"}; }},
        {"blank name", [](auto& m, auto& id) { m.setName(id, " "); }, [](auto& e) { return e.names.empty(); }},
        {"quantity 0", [](auto& m, auto& id) { m.setQuantity(id, 0); }, [](auto& e) { return e.quantity == 1; }},
        {"quantity 150", [](auto& m, auto& id) { m.setQuantity(id, 150); }, [](auto& e) { return e.quantity == 99; }},
        {"spares -3", [](auto& m, auto& id) { m.setSpares(id, -3); }, [](auto& e) { return e.sparesPerCamera == 0; }},
        {"spares 120", [](auto& m, auto& id) { m.setSpares(id, 120); },
         [](auto& e) { return e.sparesPerCamera == 99; }},
        {"roll 250", [](auto& m, auto& id) { m.setRollPercent(id, 250); },
         [](auto& e) { return e.rollFraction == 1.0; }},
        {"roll -5", [](auto& m, auto& id) { m.setRollPercent(id, -5); }, [](auto& e) { return e.rollFraction == 0; }},
        {"roll 40", [](auto& m, auto& id) { m.setRollPercent(id, 40); },
         [](auto& e) { return e.rollFraction == 0.4; }},
        {"roll NaN", [](auto& m, auto& id) { m.setRollPercent(id, std::nan("")); },
         [](auto& e) { return e.rollFraction == 1; }},
        {"card B on single gives relay", [](auto& m, auto& id) { m.setCardB(id, "CF"); },
         [](auto& e) { return e.cardPlan == plan("FAST", "CF", CardwiseSlotMode::relay); }},
        {"card B cleared gives single",
         [](auto& m, auto& id) {
             // Setting card B on a single plan turns it into relay, so the mode has to be changed
             // afterwards. Clearing card B must then go back to single, not to the mode last
             // chosen.
             m.setCardB(id, "CF");
             m.setSlotMode(id, CardwiseSlotMode::simultaneous);
             m.setCardB(id, "SLOWC");
             m.setCardB(id, std::nullopt);
         },
         [](auto& e) { return e.cardPlan == plan("FAST"); }},
        {"card B keeps simultaneous",
         [](auto& m, auto& id) {
             m.setCardB(id, "CF");
             m.setSlotMode(id, CardwiseSlotMode::simultaneous);
             // FAST and SLOWC need the same slot, yet the pair is kept. Choosing a card stores the
             // choice as made; it is a change of the recording settings that drops such a pair.
             m.setCardB(id, "SLOWC");
         },
         [](auto& e) { return e.cardPlan == plan("FAST", "SLOWC", CardwiseSlotMode::simultaneous); }},
        {"card A cleared removes the plan", [](auto& m, auto& id) { m.setCardA(id, std::nullopt); },
         [](auto& e) { return !e.cardPlan; }},
        {"card A without a plan",
         [](auto& m, auto& id) {
             // Once card A is cleared there is no plan, so setting card B and the mode has no
             // effect. The last call creates a new single plan, without CF and without relay.
             m.setCardA(id, std::nullopt);
             m.setCardB(id, "CF");
             m.setSlotMode(id, CardwiseSlotMode::relay);
             m.setCardA(id, "NOUSE");
         },
         [](auto& e) { return e.cardPlan == plan("NOUSE"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = row(c1Key(), plan("FAST"));
        auto model = withRows({entry});
        c.change(*model, entry.id);
        EXPECT_TRUE(c.holds(model->settings().entries.at(0)));
    }

    auto entry = row(c1Key(), plan("FAST"));
    auto model = withRows({entry});
    const auto before = model->settings();
    model->setQuantity(Uuid::random(), 5);
    model->setCamera(Uuid::random(), "c2");
    EXPECT_EQ(model->settings(), before) << "an unknown id changes nothing";
}

TEST_F(CardwiseViewModelTest, DuplicateRemoveAndViewModes) {
    // Three cameras share this row but only one label and one name are given, so the per-camera
    // view has to deal with two cameras that have neither.
    auto a = row(c1Key(), plan("FAST"));
    a.labels = {"A"};
    a.names = {"Main"};
    a.quantity = 3;
    auto b = row(CardwiseRateKey{"c2", "m2", "HD", "Z", "Q"});
    b.labels = {"B"};

    {
        auto model = withRows({a, b});
        // In the grouped view the copy follows its original directly. It keeps the rate and the
        // cards but starts as one camera without label or name, since those belong to particular
        // cameras.
        model->duplicate(a.id);
        const auto& rows = model->settings().entries;
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_NE(rows[1].id, a.id);
        EXPECT_TRUE(rows[1].labels.empty());
        EXPECT_TRUE(rows[1].names.empty());
        EXPECT_EQ(rows[1].quantity, 1);
        EXPECT_EQ(rows[1].cardPlan, a.cardPlan);
        EXPECT_EQ(rows[2].id, b.id);
    }
    {
        auto model = withRows({a, b});
        model->setViewMode(CardwiseViewMode::perCamera);
        // A copy, not a reference, because the rows change below and are compared with this state
        // again. Quantities of 3 and 1 make four rows.
        const auto expanded = model->settings().entries;
        ASSERT_EQ(expanded.size(), 4u);
        model->duplicate(expanded[0].id);
        const auto& rows = model->settings().entries;
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[1].labels, std::vector<std::string>{"E"}) << "A to D are in use";
        EXPECT_EQ(rows[1].quantity, expanded[0].quantity);
        EXPECT_TRUE(rows[1].names.empty());

        model->remove(rows[1].id);
        EXPECT_EQ(model->settings().entries, expanded);

        // The three rows from the first group become one again with quantity 3, and the second
        // camera keeps its label B. Switching to the per-camera view and back loses no camera.
        model->setViewMode(CardwiseViewMode::grouped);
        const auto& regrouped = model->settings().entries;
        ASSERT_EQ(regrouped.size(), 2u);
        EXPECT_EQ(regrouped[0].quantity, 3);
        EXPECT_EQ(regrouped[0].rate, a.rate);
        EXPECT_EQ(regrouped[1].labels, std::vector<std::string>{"B"});
    }
    {
        auto model = withRows({a, b});
        // Counted after withRows, whose preparation of the stored settings must not be included.
        const int writes = defaults.writeCount();
        model->setViewMode(CardwiseViewMode::grouped);
        EXPECT_EQ(defaults.writeCount(), writes) << "the current mode changes nothing";
        model->setViewMode(CardwiseViewMode::perCamera);
        EXPECT_EQ(defaults.writeCount(), writes + 1) << "one write for the rows and the mode";
        model->setCameraNaming(CardwiseCameraNaming::letter);
        EXPECT_EQ(model->settings().cameraNaming, CardwiseCameraNaming::letter);
    }
}

TEST_F(CardwiseViewModelTest, CardModelAndDisplayName) {
    auto model = make();
    EXPECT_EQ(model->cardModel("CF"), "CF Card");
    EXPECT_EQ(model->cardModel("FAST"), "Model FAST");
    // A card the table does not know is shown by its id, so a plan can still be read when its card
    // is gone from the data.
    EXPECT_EQ(model->cardModel("GHOST"), "GHOST");

    struct Case {
        std::vector<std::string> labels;
        std::vector<std::string> names;
        std::int64_t quantity;
        CardwiseCameraNaming naming;
        std::string expected;
    };
    // A given name comes first with the label in brackets; without a name the label stands alone,
    // unless the naming supplies one such as "CAM 01/A". Empty labels are skipped, so "A", "" and
    // "B" give "Cam A, B". Without a usable label the quantity is put in front, but not for a
    // single camera.
    const Case cases[] = {
        {{"A"}, {"Main"}, 1, CardwiseCameraNaming::automatic, "Main (Cam A) \u00B7 Test c1"},
        {{"A"}, {}, 1, CardwiseCameraNaming::numberLetter, "CAM 01/A (Cam A) \u00B7 Test c1"},
        {{"A"}, {}, 1, CardwiseCameraNaming::automatic, "Cam A \u00B7 Test c1"},
        {{"A", "", "B"}, {}, 2, CardwiseCameraNaming::letter, "Cam A, B \u00B7 Test c1"},
        {{}, {}, 3, CardwiseCameraNaming::letter, "3\u00D7 Test c1"},
        {{""}, {}, 1, CardwiseCameraNaming::letter, "Test c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        model->setCameraNaming(c.naming);
        // The entry is passed in directly and is not among the model's rows; from the settings the
        // name takes just the naming style.
        auto entry = row(c1Key());
        entry.labels = c.labels;
        entry.names = c.names;
        entry.quantity = c.quantity;
        EXPECT_EQ(model->displayName(entry), c.expected);
    }
}

// ---- Show parameters ----

TEST_F(CardwiseViewModelTest, ShowParametersGuardAndClamp) {
    struct Case {
        const char* name;
        std::function<void(CardwiseViewModel&)> change;
        std::function<bool(const CardwiseProject&)> holds;
    };
    // Percent becomes a fraction, 12.5 giving 0.125, and finite values are brought to the nearest
    // limit: an offload speed of 0.5 becomes 1, a run time of 20000 becomes 10080. Values that are
    // not finite end at none of the limits: headroom stays at 0.1, the offload speed at 1200 and
    // the run time at 160. Unlike labels and names of cameras, show names are not trimmed and may
    // be empty.
    const Case cases[] = {
        {"headroom 12.5", [](auto& m) { m.setHeadroomPercent(12.5); }, [](auto& p) { return p.headroom == 0.125; }},
        {"headroom -5", [](auto& m) { m.setHeadroomPercent(-5); }, [](auto& p) { return p.headroom == 0; }},
        {"headroom 250", [](auto& m) { m.setHeadroomPercent(250); }, [](auto& p) { return p.headroom == 1; }},
        {"headroom NaN", [](auto& m) { m.setHeadroomPercent(std::nan("")); },
         [](auto& p) { return p.headroom == 0.1; }},
        {"offload 0.5", [](auto& m) { m.setOffloadMBPerSecond(0.5); },
         [](auto& p) { return p.offloadMBPerSecond == 1; }},
        {"offload inf", [](auto& m) { m.setOffloadMBPerSecond(INFINITY); },
         [](auto& p) { return p.offloadMBPerSecond == 1200; }},
        {"TRT 20000", [](auto& m) { m.setShowTRT(0, 20000); }, [](auto& p) { return p.shows[0].trtMinutes == 10080; }},
        {"TRT -1", [](auto& m) { m.setShowTRT(0, -1); }, [](auto& p) { return p.shows[0].trtMinutes == 0; }},
        {"TRT position out of range",
         [](auto& m) {
             // There is one show, so -1 and 1 both lie outside the list and must neither fail nor
             // add a show. The third call has a valid position but no usable value.
             m.setShowTRT(-1, 5);
             m.setShowTRT(1, 5);
             m.setShowTRT(0, NAN);
         },
         [](auto& p) { return p.shows.size() == 1 && p.shows[0].trtMinutes == 160; }},
        {"the only show stays", [](auto& m) { m.removeShow(0); }, [](auto& p) { return p.shows.size() == 1; }},
        {"rename keeps spaces", [](auto& m) { m.renameShow(0, "  Day 1 "); },
         [](auto& p) { return p.shows[0].name == "  Day 1 "; }},
        {"rename to empty", [](auto& m) { m.renameShow(0, ""); }, [](auto& p) { return p.shows[0].name.empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the default project with its single show, not from what the case
        // before has stored.
        defaults.remove(moduleKey);
        auto model = make();
        c.change(*model);
        EXPECT_TRUE(c.holds(model->settings().project));
    }
}

TEST_F(CardwiseViewModelTest, AddShowNamesByPositionAndCopiesTheLastRunTime) {
    auto model = make();
    model->setShowTRT(0, 90);
    model->addShow();
    model->setShowTRT(1, 45);
    model->addShow();
    auto shows = model->settings().project.shows;
    ASSERT_EQ(shows.size(), 3u);
    // The new show takes the 45 minutes of the second show, the last in the list, not the 90 of
    // the first.
    EXPECT_EQ(shows[2], (CardwiseShow{"Show 3", 45}));
    model->removeShow(1);
    model->addShow();
    shows = model->settings().project.shows;
    ASSERT_EQ(shows.size(), 3u);
    // The name comes from the position at which a show is added. After the middle of three is
    // removed, the next one is the third again, so two shows can have the same name; names
    // therefore do not identify a show.
    EXPECT_EQ(shows[1].name, "Show 3");
    EXPECT_EQ(shows[2].name, "Show 3");
}

TEST_F(CardwiseViewModelTest, CameraCountAndProjectRate) {
    // A quantity of 0 can come from stored settings, as the setter does not let it through. It
    // counts as one camera, so the total is 1 + 3 = 4.
    auto zero = row(c1Key(), plan("SLOWC"));
    zero.quantity = 0;
    auto own = row(c1Key(), plan("SLOWC"));
    own.fpsOverride = 50;
    own.quantity = 3;
    auto model = withRows({zero, own});
    EXPECT_EQ(model->cameraCount(), 4);

    const int writes = defaults.writeCount();
    model->setProjectFPS(50);
    // The new frame rate and the replaced card go into one write, so the stored settings never
    // hold the new rate with the old card.
    EXPECT_EQ(defaults.writeCount(), writes + 1);
    EXPECT_EQ(model->settings().project.projectFPS, 50);
    EXPECT_EQ(model->settings().entries[0].cardPlan, plan("FAST")) << "follows the project rate";
    // SLOWC is too slow for 50 fps in this row as well, but the project rate does not affect a row
    // with its own rate. Its plan is left alone instead of being repaired along the way.
    EXPECT_EQ(model->settings().entries[1].cardPlan, plan("SLOWC")) << "has its own rate";
    // A second model reads the stored settings, so this count is taken from what was saved.
    EXPECT_EQ(make()->cameraCount(), 4);
    EXPECT_EQ(withRows({})->cameraCount(), 0);
}

// ---- Checks ----

CardwiseEntryResult issueResult(const CardwiseEntry& entry, double fps, std::vector<CardwiseIssue> issues,
                                std::optional<CardwiseRate> rate = {}) {
    CardwiseEntryResult result;
    result.entryID = entry.id;
    result.effectiveFPS = fps;
    result.rate = std::move(rate);
    result.issues = std::move(issues);
    return result;
}

// Sets the three fields the sentences depend on and leaves the others at their initial values.
CardwiseRate rateOf(double mbps, CardwiseConfidence confidence = CardwiseConfidence::verified,
                    std::optional<std::string> caveat = {}) {
    CardwiseRate rate;
    rate.mbps = mbps;
    rate.confidence = confidence;
    rate.caveat = std::move(caveat);
    return rate;
}

TEST_F(CardwiseViewModelTest, EachCheckKindHasItsSentence) {
    using Kind = CardwiseIssue::Kind;
    const auto slotA = [](Kind kind) { return CardwiseIssue::inSlot(kind, CardwiseSlot::a); };
    const auto c2 = CardwiseRateKey{"c2", "m2", "HD", "Z", "Q"};
    // The frame rate and the rate go into the hand-made result, not into the row. withTable
    // selects a model with or without a rate table, since the sentence has to work in both cases.
    struct Case {
        const char* name;
        CardwiseEntry entry;
        double fps;
        CardwiseIssue issue;
        std::optional<CardwiseRate> rate;
        bool withTable;
        std::string text;
    };
    const std::string n = "Test c1";
    // X allows M, S and C at 24 fps, so the sentence names just the codec. At 50 fps S is out, and
    // raster, frame rate and data rate are added to explain the shorter list. Without a table, ids
    // take the place of names and the lists of media and frame rates are left out. Numbers of four
    // digits get a comma, and a missing write speed appears as a question mark.
    const Case cases[] = {
        {"wrong media, media not narrowed", row(c1Key(), plan("FAST")), 24, slotA(Kind::wrongMedia), rateOf(1000), true,
         n + ": Model FAST in slot A is M, but X records to M or S or C."},
        {"wrong media, narrowed by frame rate", row(c1Key(), plan("SLOWC")), 50, slotA(Kind::wrongMedia), rateOf(2000),
         true, n + ": Model SLOWC in slot A is S, but X 4K at 50 fps (2,000 Mbps) records to M or C."},
        {"wrong media, narrowed, no rate in the result", row(c1Key(), plan("SLOWC")), 50, slotA(Kind::wrongMedia),
         std::nullopt, true, n + ": Model SLOWC in slot A is S, but X 4K at 50 fps records to M or C."},
        {"wrong media, nothing allowed", row(c1Key(), plan("FAST")), 100, slotA(Kind::wrongMedia), rateOf(9000), true,
         n + ": Model FAST in slot A is M, but X 4K at 100 fps (9,000 Mbps) records to no media Cardwise knows."},
        {"wrong media, no plan", row(c2), 24, slotA(Kind::wrongMedia), std::nullopt, true,
         "Test c2: card in slot A is the wrong media, but Z records to other media."},
        {"wrong media, unknown card", row(c1Key(), plan("GHOST")), 24, slotA(Kind::wrongMedia), std::nullopt, true,
         n + ": GHOST in slot A is the wrong media, but X records to M or S or C."},
        {"wrong media, no table", row(c1Key(), plan("FAST")), 24, slotA(Kind::wrongMedia), rateOf(1000), false,
         "c1: FAST in slot A is the wrong media, but X records to other media."},
        {"unknown card", row(c1Key(), plan("FAST", "GHOST", CardwiseSlotMode::relay)), 24,
         CardwiseIssue::unknownCard(CardwiseSlot::b, "GHOST"), std::nullopt, true,
         n + ": card \u201CGHOST\u201D in slot B isn't in the media table."},
        {"card too slow", row(c1Key(), plan("FAST", "SLOWC", CardwiseSlotMode::relay)), 50,
         CardwiseIssue::inSlot(Kind::cardTooSlow, CardwiseSlot::b), rateOf(2000), true,
         n + ": Model SLOWC in slot B writes 1,500 Mbps, below this codec's 2,000 Mbps."},
        {"card too slow, no write speed, no rate", row(c1Key(), plan("NOUSE")), 50, slotA(Kind::cardTooSlow),
         std::nullopt, true, n + ": Model NOUSE in slot A writes ? Mbps, below this codec's 0 Mbps."},
        {"usable estimated", row(c1Key(), plan("NOUSE")), 24, slotA(Kind::usableEstimated), rateOf(1000), true,
         n + ": the rate table holds no usable capacity for Model NOUSE; planning uses 93% of its label."},
        {"relay unavailable", row(c1Key("Y"), plan("FAST", "CF", CardwiseSlotMode::relay)), 24,
         CardwiseIssue::slotModeUnavailable(CardwiseSlotMode::relay), rateOf(800), true,
         n + ": the Test c1 doesn't offer relay recording with Y."},
        {"double slot unavailable with qualities", row(c1Key("X", "LT")), 24,
         CardwiseIssue::slotModeUnavailable(CardwiseSlotMode::simultaneous), rateOf(500), true,
         n + ": the Test c1 doesn't offer double slot recording with X LT."},
        {"double slot unavailable without layout", row(c2), 24,
         CardwiseIssue::slotModeUnavailable(CardwiseSlotMode::simultaneous), std::nullopt, true,
         "Test c2: the Test c2 doesn't offer double slot recording with Z."},
        {"no rate, rates available", row(c1Key()), 23.976, CardwiseIssue::of(Kind::noRate), std::nullopt, true,
         n + ": the rate table holds no X rate for 4K at 23.976 fps; it holds this set-up at 24, 25, 50 and 100 fps."},
        {"no rate, one frame rate held", row(c1Key("Y")), 25, CardwiseIssue::of(Kind::noRate), std::nullopt, true,
         n + ": the rate table holds no Y rate for 4K at 25 fps; it holds this set-up at 24 fps."},
        {"no rate, none held", row(CardwiseRateKey{"c2", "m2", "HD", "W", "Q"}), 24, CardwiseIssue::of(Kind::noRate),
         std::nullopt, true, "Test c2: the rate table holds no W rate for HD at 24 fps, nor at any other frame rate."},
        {"no rate, no table", row(c1Key()), 23.976, CardwiseIssue::of(Kind::noRate), std::nullopt, false,
         "c1: the rate table holds no X rate for 4K at 23.976 fps."},
        {"gross rate", row(c1Key()), 25, CardwiseIssue::of(Kind::grossRate), rateOf(1000, CardwiseConfidence::gross),
         true,
         n + ": the rate table holds no nominal rate for this setting, only a card-time figure that already includes "
             "overhead."},
        {"derived rate caveat", row(c1Key()), 50, CardwiseIssue::of(Kind::rateCaveat),
         rateOf(2000, CardwiseConfidence::derived, "test caveat"), true, n + ": derived rate \u2014 test caveat"},
        {"rate note without caveat", row(c1Key()), 50, CardwiseIssue::of(Kind::rateCaveat), std::nullopt, true,
         n + ": rate note \u2014 "},
        {"no card, cards exist", row(c1Key()), 24, CardwiseIssue::of(Kind::noCard), rateOf(1000), true,
         n + ": no card assigned, so card counts, record time and card names are skipped."},
        {"no card, no card data", row(c2), 24, CardwiseIssue::of(Kind::noCard), rateOf(300), true,
         "Test c2: no card assigned, so card counts, record time and card names are skipped. Cardwise has no card "
         "data for this camera and codec yet."},
        {"no card, no table", row(c1Key()), 24, CardwiseIssue::of(Kind::noCard), std::nullopt, false,
         "c1: no card assigned, so card counts, record time and card names are skipped. Cardwise has no card data "
         "for this camera and codec yet."},
        {"slots don't fit", row(c1Key(), plan("FAST", "SLOWC", CardwiseSlotMode::relay)), 24,
         CardwiseIssue::of(Kind::slotsDontFit), rateOf(1000), true,
         n + ": the Test c1 has one M / S slot and one C slot, so Model FAST and Model SLOWC can't be loaded "
             "together."},
        {"slots don't fit, no layout", row(c2, plan("X1", "X2", CardwiseSlotMode::relay)), 24,
         CardwiseIssue::of(Kind::slotsDontFit), std::nullopt, true,
         "Test c2: the Test c2 has other slots, so X1 and X2 can't be loaded together."},
    };
    auto loaded = make();
    // The locator from make() finds no file, so this model has no table however far its load has
    // come.
    auto bare = make(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& model = c.withTable ? *loaded : *bare;
        auto settings = model.settings();
        // The row has to be in the model's settings as well, because a check draws its names and
        // cards from there and the result refers to the row by id.
        settings.entries = {c.entry};
        model.setSettings(settings);
        CardwiseResult result;
        result.entries = {issueResult(c.entry, c.fps, {c.issue}, c.rate)};
        const auto checks = model.checks(result);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].text, c.text);
        // These three kinds tell the reader about the quality of the data and count as notes; the
        // other kinds are problems.
        const bool note = c.issue.kind == Kind::usableEstimated || c.issue.kind == Kind::grossRate ||
                          c.issue.kind == Kind::rateCaveat;
        EXPECT_EQ(checks[0].severity, note ? CardwiseViewModel::Check::Severity::note
                                           : CardwiseViewModel::Check::Severity::problem);
        EXPECT_EQ(checks[0].id.rfind(c.entry.id.toString() + "-", 0), 0u);
    }
}

TEST_F(CardwiseViewModelTest, ChecksListProblemsBeforeNotesAndTellIssuesApart) {
    auto first = row(c1Key(), plan("NOUSE"));
    first.fpsOverride = 25; // a gross rate and an estimated capacity: two notes
    auto second = row(c1Key(), plan("FAST", "GHOST", CardwiseSlotMode::relay));
    second.fpsOverride = 30; // no rate, and an unknown slot-B card
    // The row with the notes comes first in the settings. Problems at the top of the list
    // therefore show that severity decides before the order of the rows.
    auto model = withRows({first, second});
    ASSERT_TRUE(model->result());
    const auto& checks = model->checks();
    ASSERT_EQ(checks.size(), 4u);
    using Severity = CardwiseViewModel::Check::Severity;
    EXPECT_EQ(checks[0].severity, Severity::problem);
    EXPECT_EQ(checks[1].severity, Severity::problem);
    EXPECT_EQ(checks[2].severity, Severity::note);
    EXPECT_EQ(checks[3].severity, Severity::note);
    EXPECT_EQ(checks[0].id.rfind(second.id.toString(), 0), 0u);
    EXPECT_EQ(checks[2].id.rfind(first.id.toString(), 0), 0u);
    // Both problems belong to the same row, as do both notes, so the row's id alone would not tell
    // them apart. Each pair is compared.
    for (std::size_t i = 0; i < checks.size(); ++i)
        for (std::size_t j = i + 1; j < checks.size(); ++j) EXPECT_NE(checks[i].id, checks[j].id);

    // A cached read still equals a fresh one after a change.
    model->setFPSOverride(second.id, std::nullopt);
    // The left side may come from the cache, the right side is worked out from the current result.
    // They would differ if the change had not discarded the old checks.
    EXPECT_EQ(model->checks(), model->checks(*model->result()));
    EXPECT_EQ(*model->result(), CardwiseCalculator::evaluate(model->settings().project, model->settings().entries,
                                                             *model->table()));

    // Extra settings rows without a result produce nothing.
    CardwiseResult shorter;
    // The model still has two rows but this result covers one of them, so exactly one check is
    // expected.
    shorter.entries = {issueResult(first, 25, {CardwiseIssue::of(CardwiseIssue::Kind::grossRate)})};
    EXPECT_EQ(model->checks(shorter).size(), 1u);
}

TEST(CardwiseAllowedMedia, LimitsAllowAThousandthOver) {
    // No rule for a camera and codec gives no value at all, which means that nothing is known.
    // That is not the same as an empty list, where rules exist but none of them lets a medium
    // through.
    const auto table = viewModelTable();
    EXPECT_FALSE(cardwiseAllowedMedia(*table, "c2", "Z"));
    EXPECT_FALSE(cardwiseAllowedMedia(*table, "c1", "W"));
    struct Case {
        std::optional<double> fps;
        std::optional<double> mbps;
        std::vector<std::string> media;
    };
    // A limit holds up to 0.001 above its figure: S with 30 fps still passes at 30.001 but not at
    // 30.0011, and C with 8000 Mbit/s passes at 8000.001 but not at 8000.002. A value that is not
    // given limits nothing. In the last case 60.5 fps excludes M and S, and 9000 Mbit/s excludes
    // C. The media come in the order of the rules.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"M", "S", "C"}},
        {30.001, std::nullopt, {"M", "S", "C"}},
        {30.0011, std::nullopt, {"M", "C"}},
        {std::nullopt, 8000.001, {"M", "S", "C"}},
        {std::nullopt, 8000.002, {"M", "S"}},
        {60.5, 9000, {}},
    };
    for (const auto& c : cases) {
        // In the trace, -1 marks a value that was not given.
        SCOPED_TRACE(testing::Message() << c.fps.value_or(-1) << " " << c.mbps.value_or(-1));
        EXPECT_EQ(cardwiseAllowedMedia(*table, "c1", "X", "m1", "4K", c.fps, c.mbps), c.media);
    }
}

} // namespace
} // namespace reelkit
