// Any bytes as a universal settings file, imported through a store whose
// registrations read the modules' own records, as the settings page's
// import does. Every member is applied, skipped or failed; nothing else.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/MasterConfig.h"
#include "core/SettingsStore.h"
#include "disk_speed/engine/DiskSpeedSettings.h"
#include "labels/model/TagsmithSettings.h"
#include "lens_data/LensDataSettings.h"
#include "multi_ping/model/MultiPingSettings.h"
#include "planner/core/CardwiseSettings.h"
#include "platform/JsonRecord.h"
#include "project/ProjectSettings.h"
#include "sync/SyncSettings.h"

namespace {

using namespace reelkit;

template <class Record> void registerRecord(SettingsStore& store, ModuleID id) {
    store.registerModule(
        id, [] { return std::optional<std::string>(); },
        [](std::string_view data) { return decodeRecord<Record>(data).has_value(); });
}

SettingsStore& fuzzStore() {
    static MemoryUserDefaults defaults;
    static SettingsStore store(defaults,
                               SettingsStore::Locations{std::nullopt, "/nonexistent-home"});
    static const bool registered = [] {
        registerRecord<MasterConfig>(store, ModuleID::settings);
        registerRecord<SyncSettings>(store, ModuleID::sync);
        registerRecord<ProjectSettings>(store, ModuleID::project);
        registerRecord<MultiPingSettings>(store, ModuleID::multiPing);
        registerRecord<TagsmithSettings>(store, ModuleID::tagsmith);
        registerRecord<DiskSpeedSettings>(store, ModuleID::diskSpeed);
        registerRecord<CardwiseSettings>(store, ModuleID::cardwise);
        registerRecord<LensDataSettings>(store, ModuleID::lensData);
        return true;
    }();
    (void)registered;
    return store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = fuzzStore().importUniversalSettings(text);
    const auto json = parseJson(text);
    const std::size_t members = json && json->is_object() ? json->size() : 0;
    if (result.applied.size() + result.skipped.size() + result.failed.size() > members)
        std::abort();
    return 0;
}
