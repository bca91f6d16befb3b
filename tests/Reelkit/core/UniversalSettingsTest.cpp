#include <gtest/gtest.h>

#include "core/SettingsStore.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono;

/// A registered module whose record is a JSON text it hands out and takes
/// back, counting what it was given.
struct FakeModule {
    std::optional<std::string> record;
    bool acceptApply = true;
    std::vector<std::string> applied;
};

class UniversalSettingsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, {dir.path(), dir.path()},
                        [] { return sys_days{2026y / December / 14} + 8h + 1s; }};
    std::map<ModuleID, FakeModule> modules;

    void add(ModuleID id, std::optional<std::string> record, bool accept = true) {
        modules[id] = FakeModule{std::move(record), accept, {}};
        auto* module = &modules[id];
        store.registerModule(
            id, [module] { return module->record; },
            [module](std::string_view data) {
                module->applied.emplace_back(data);
                return module->acceptApply;
            });
    }
};

TEST_F(UniversalSettingsTest, ExportSortsKeysAtEveryDepthAndListsWhatItHolds) {
    add(ModuleID::sync, R"({"zeta":1,"alpha":{"y":2,"b":[{"k":1,"a":0}]}})");
    add(ModuleID::project, R"({"job":"A"})");
    add(ModuleID::housekeeping, std::nullopt);       // cannot be encoded
    add(ModuleID::diskSpeed, "not json");            // unreadable snapshot
    add(ModuleID::multiPing, R"("a bare string")"); // no object or array

    const auto result = store.exportUniversalSettings("Exported from Reelkit 3.0.0");
    EXPECT_EQ(result.exported, (std::vector<ModuleID>{ModuleID::project, ModuleID::sync}));
    EXPECT_EQ(result.leftOut, (std::vector<ModuleID>{ModuleID::housekeeping, ModuleID::diskSpeed,
                                                     ModuleID::multiPing}));
    EXPECT_EQ(result.document, R"({
  "_metadata": {
    "created": "2026-12-14T08:00:01Z",
    "description": "Exported from Reelkit 3.0.0",
    "modules": [
      "project",
      "sync"
    ],
    "version": "1.0"
  },
  "project": {
    "job": "A"
  },
  "sync": {
    "alpha": {
      "b": [
        {
          "a": 0,
          "k": 1
        }
      ],
      "y": 2
    },
    "zeta": 1
  }
})");
}

TEST_F(UniversalSettingsTest, ImportSortsMembersIntoAppliedSkippedAndFailed) {
    add(ModuleID::sync, "{}");
    add(ModuleID::housekeeping, "{}");
    add(ModuleID::diskSpeed, "{}", /*accept=*/false);
    add(ModuleID::project, "{}");
    const auto result = store.importUniversalSettings(R"({
        "_metadata": {"version": "9"},
        "_anything": 1,
        "sync": {"a": 1},
        "trash": {"t": 1},
        "housekeeping": {"h": 2},
        "Sync": {},
        "nonsense": {},
        "cadrio": {},
        "mhl_verify": {},
        "disk_speed": {},
        "project": "a string"
    })");
    EXPECT_TRUE(result.wasObject);
    EXPECT_EQ(result.applied,
              (std::vector<ModuleID>{ModuleID::sync, ModuleID::housekeeping, ModuleID::housekeeping}));
    EXPECT_EQ(result.skipped,
              (std::vector<std::string>{"Sync", "nonsense", "cadrio", "mhl_verify"}));
    EXPECT_EQ(result.failed, (std::vector<ModuleID>{ModuleID::diskSpeed, ModuleID::project}));
    EXPECT_EQ(modules[ModuleID::sync].applied, std::vector<std::string>{R"({"a":1})"});
    // "trash" then "housekeeping": the later one is applied last.
    EXPECT_EQ(modules[ModuleID::housekeeping].applied,
              (std::vector<std::string>{R"({"t":1})", R"({"h":2})"}));
    EXPECT_TRUE(modules[ModuleID::project].applied.empty());
}

TEST_F(UniversalSettingsTest, ImportOfNonObjectsAndMetadataOnlyAppliesNothing) {
    add(ModuleID::sync, "{}");
    for (const char* data : {"", "[1,2]", "\"text\"", "{broken"}) {
        const auto result = store.importUniversalSettings(data);
        EXPECT_FALSE(result.wasObject) << data;
        EXPECT_TRUE(result.applied.empty() && result.skipped.empty() && result.failed.empty());
    }
    const auto metadataOnly = store.importUniversalSettings(R"({"_metadata":{}})");
    EXPECT_TRUE(metadataOnly.wasObject);
    EXPECT_TRUE(metadataOnly.applied.empty() && metadataOnly.skipped.empty() &&
                metadataOnly.failed.empty());
}

TEST_F(UniversalSettingsTest, ExportThenImportAppliesEveryExportedModule) {
    add(ModuleID::sync, R"({"slots":[1,2,3]})");
    add(ModuleID::cardwise, R"({"rate":1.5})");
    const auto exported = store.exportUniversalSettings("round trip");
    const auto result = store.importUniversalSettings(exported.document);
    EXPECT_EQ(result.applied, (std::vector<ModuleID>{ModuleID::cardwise, ModuleID::sync}));
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(modules[ModuleID::cardwise].applied, std::vector<std::string>{R"({"rate":1.5})"});
}

} // namespace
} // namespace reelkit
