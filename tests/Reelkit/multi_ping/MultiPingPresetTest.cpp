#include "multi_ping/model/MultiPingPreset.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Date = MultiPingPreset::Date;

Uuid uuid(std::string_view text) {
    return *Uuid::fromString(text);
}
Date date(std::string_view text) {
    return *parseInternetDateTime(text);
}

MultiPingPreset goldenPreset() {
    return {uuid("A1B2C3D4-E5F6-4789-8ABC-DEF012345678"),
            "B\u00fchne 1/Set",
            date("2026-01-31T09:15:00Z"),
            date("2026-02-01T18:30:05Z"),
            {{uuid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), "CAM A/B", "10.0.0.5"},
             {uuid("11111111-2222-4333-8444-555555555555"), "Kamera S\u00fcd", "camera-2.local"}}};
}

const std::filesystem::path golden =
    std::filesystem::path(MULTI_PING_FIXTURES) / "preset-golden.json";

std::vector<std::string> names(const std::vector<MultiPingPreset>& presets) {
    std::vector<std::string> out;
    for (const auto& p : presets)
        out.push_back(p.name);
    return out;
}

TEST(MultiPingPresetFile, EncodesTheGoldenFileByteForByteAndReadsItBack) {
    const auto bytes = readWholeFile(golden);
    EXPECT_EQ(MultiPingPresetStore::encodePreset(goldenPreset()), bytes);
    EXPECT_EQ(MultiPingPresetStore::decodePreset(bytes), goldenPreset());
}

TEST(MultiPingPresetFile, JqReadsTheGoldenFile) {
    if (std::system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
    const std::string command =
        "jq -e '.devices | length == 2' '" + golden.string() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(MultiPingPresetFile, DatesAreWrittenInWholeSecondsAndControlCharactersEscaped) {
    auto preset = goldenPreset();
    preset.createdAt += std::chrono::milliseconds(750);
    preset.name = "Tab\there \"q\" \\";
    preset.devices.clear();
    const auto text = MultiPingPresetStore::encodePreset(preset);
    EXPECT_NE(text.find("\"created_at\" : \"2026-01-31T09:15:00Z\""), std::string::npos);
    EXPECT_NE(text.find("\"devices\" : []"), std::string::npos);
    EXPECT_NE(text.find(R"("Tab\there \"q\" \\")"), std::string::npos);
    EXPECT_EQ(MultiPingPresetStore::decodePreset(text).name, preset.name);
}

TEST(MultiPingPresetFile, ReadsLowerCaseIdsOffsetsAndExtraKeys) {
    const auto preset = MultiPingPresetStore::decodePreset(R"({
        "extra": [1, 2], "name": "Lower", "id": "a1b2c3d4-e5f6-4789-8abc-def012345678",
        "created_at": "2026-01-31T10:15:00+01:00", "updated_at": "2026-01-31T09:15:00Z",
        "devices": [{"id": "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", "name": "A", "host": "h.local", "note": 1}]})");
    EXPECT_EQ(preset.id, uuid("A1B2C3D4-E5F6-4789-8ABC-DEF012345678"));
    EXPECT_EQ(preset.createdAt, preset.updatedAt);
    ASSERT_EQ(preset.devices.size(), 1u);
    EXPECT_EQ(preset.devices[0].host, "h.local");
}

TEST(MultiPingPresetFile, RefusesWhatCannotBeAPreset) {
    const std::vector<std::string> broken{
        "not json",
        R"({"name":"N","id":"A1B2C3D4-E5F6-4789-8ABC-DEF012345678","created_at":"2026-01-31T09:15:00Z","devices":[]})",
        R"({"name":"N","id":"nope","created_at":"2026-01-31T09:15:00Z","updated_at":"2026-01-31T09:15:00Z","devices":[]})",
        R"({"name":"N","id":"A1B2C3D4-E5F6-4789-8ABC-DEF012345678","created_at":"31.01.2026","updated_at":"2026-01-31T09:15:00Z","devices":[]})",
        R"({"name":"N","id":"A1B2C3D4-E5F6-4789-8ABC-DEF012345678","created_at":"2026-01-31T09:15:00Z","updated_at":"2026-01-31T09:15:00Z","devices":[{"id":"A1B2C3D4-E5F6-4789-8ABC-DEF012345678","name":"x"}]})",
    };
    for (const auto& text : broken) {
        EXPECT_THROW(MultiPingPresetStore::decodePreset(text), std::exception) << text;
    }
}

TEST(MultiPingPresetRecord, RuntimeDevicesAndUpdatingKeepIdentity) {
    const auto preset = goldenPreset();
    const auto devices = preset.runtimeDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].id, preset.devices[1].id);
    EXPECT_EQ(devices[1].status, MultiPingStatus::waiting);

    const auto later = date("2026-03-01T00:00:00Z");
    const auto updated = preset.updating(std::nullopt, {devices[0]}, later);
    EXPECT_EQ(updated.name, preset.name);
    EXPECT_EQ(updated.createdAt, preset.createdAt);
    EXPECT_EQ(updated.updatedAt, later);
    EXPECT_EQ(updated.devices, std::vector<MultiPingPresetDevice>{preset.devices[0]});
    EXPECT_EQ(preset.updating(std::string("New"), {}, later).name, "New");
}

TEST(MultiPingPresetStore, LoadsInListOrderAndWarnsPerUnreadableEntry) {
    test::TempDir dir;
    const MultiPingPresetStore store(dir / "MultiPing" / "Presets");
    EXPECT_TRUE(store.loadPresets().presets.empty());
    EXPECT_TRUE(store.loadPresets().warnings.empty());

    for (const char* name : {"Stage 10", "stage 2", "Cart"}) {
        auto preset = goldenPreset();
        preset.id = Uuid::random();
        preset.name = name;
        store.save(preset);
        EXPECT_TRUE(std::filesystem::exists(store.fileFor(preset.id)));
    }
    dir.write("MultiPing/Presets/BROKEN.JSON", "{ nope");
    dir.write("MultiPing/Presets/notes.txt", "CAM:10.0.0.1\n");
    dir.write("MultiPing/Presets/.hidden.json", "{");
    dir.makeDir("MultiPing/Presets/x.json");
    dir.write(
        "MultiPing/Presets/missing.json",
        R"({"name":"N","id":"A1B2C3D4-E5F6-4789-8ABC-DEF012345678","created_at":"2026-01-31T09:15:00Z","devices":[]})");

    const auto result = store.loadPresets();
    EXPECT_EQ(names(result.presets), (std::vector<std::string>{"Cart", "stage 2", "Stage 10"}));
    ASSERT_EQ(result.warnings.size(), 3u);
    for (const auto& warning : result.warnings) {
        EXPECT_TRUE(warning.starts_with("Preset skipped: ")) << warning;
        EXPECT_TRUE(warning.ends_with(").")) << warning;
    }
    EXPECT_TRUE(result.warnings[0].starts_with("Preset skipped: BROKEN.JSON could not be read ("));
    EXPECT_NE(
        result.warnings[1].find("missing.json could not be read (missing member \"updated_at\")"),
        std::string::npos)
        << result.warnings[1];
    EXPECT_TRUE(
        result.warnings[2].starts_with("Preset skipped: x.json could not be read (Is a directory"));
}

TEST(MultiPingPresetStore, FilesTooLargeOrNotRegularAreSkippedUnreadWithTheirReason) {
    test::TempDir dir;
    // A lowered limit: the real one is 16 MB.
    const MultiPingPresetStore store(dir.path(), 1'000'000);
    store.save(goldenPreset());
    // Sparse: 20 MB long without a byte on the disk. The size in the
    // warning is the file's own, not the count of bytes read before a
    // refusal (which would be a little over the limit).
    {
        const int fd = ::open((dir / "big.json").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 20'000'000), 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.json");

    const auto result = store.loadPresets();
    EXPECT_EQ(names(result.presets), std::vector<std::string>{goldenPreset().name});
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{
                  "Preset skipped: big.json could not be read (it is 20 MB; a MultiPing preset can be at most 1 MB).",
                  "Preset skipped: fifo.json could not be read (it is not a regular file).",
                  "Preset skipped: zero.json could not be read (it is not a regular file).",
              }));
}

// What the store writes it reads again: a preset it would skip as too
// large at the next start is refused when saved, and nothing is written.
TEST(MultiPingPresetStore, APresetTooLargeToReadBackIsNotSaved) {
    test::TempDir dir;
    const auto fits = MultiPingPresetStore::encodePreset(goldenPreset()).size();
    const MultiPingPresetStore exact(dir / "exact", fits);
    exact.save(goldenPreset());
    EXPECT_EQ(names(exact.loadPresets().presets), std::vector<std::string>{goldenPreset().name});

    const MultiPingPresetStore small(dir / "small", fits - 1);
    try {
        small.save(goldenPreset());
        ADD_FAILURE() << "saved";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EFBIG);
        EXPECT_NE(error.reason().find("a MultiPing preset can be at most"), std::string::npos) << error.reason();
    }
    EXPECT_FALSE(std::filesystem::exists(small.fileFor(goldenPreset().id)));
}

TEST(MultiPingPresetStore, DeleteRemovesOnlyTheFileNamedByTheId) {
    test::TempDir dir;
    const MultiPingPresetStore store(dir.path());
    const auto preset = goldenPreset();
    store.save(preset);
    dir.write("copy.json", readWholeFile(store.fileFor(preset.id)));
    store.remove(preset);
    store.remove(preset); // already gone: nothing to do
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"copy.json"});
    EXPECT_EQ(store.loadPresets().presets.size(), 1u);
}

TEST(MultiPingPresetStore, AFolderThatCannotBeMadeGivesOneWarning) {
    test::TempDir dir;
    dir.write("file", "x");
    const MultiPingPresetStore store(dir / "file" / "Presets");
    const auto result = store.loadPresets();
    EXPECT_TRUE(result.presets.empty());
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_TRUE(result.warnings[0].starts_with("Could not open MultiPing preset folder: "))
        << result.warnings[0];
}

} // namespace
