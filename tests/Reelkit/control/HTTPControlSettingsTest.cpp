#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "control/HTTPControlSettings.h"
#include "platform/UserDefaults.h"

namespace reelkit {
namespace {

using Json = nlohmann::ordered_json;

HTTPControlSettings loadFrom(const std::string& stored) {
    MemoryUserDefaults defaults;
    defaults.setData(HTTPControlSettings::defaultsKey, stored);
    return HTTPControlSettings::load(defaults);
}

std::string mappingJson(const std::string& id, const std::string& command) {
    return R"({"command":")" + command + R"(","enabled":false,"id":")" + id +
           R"(","label":"Deck","module":"sync"})";
}

TEST(UuidTest, ReadsTheStandardFormOnly) {
    const auto id = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::fromString(id->toString()), id);
    for (const char* wrong :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
          " E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
          "E621E1F8-C36C-495A-93FC0-C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5"})
        EXPECT_FALSE(Uuid::fromString(wrong)) << wrong;
}

TEST(UuidTest, RandomIdsAreVersionFourAndDiffer) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.bytes()[6] >> 4, 4);
    EXPECT_EQ(a.bytes()[8] & 0xC0, 0x80);
}

TEST(HTTPControlSettingsTest, NothingStoredGivesTheDefaults) {
    MemoryUserDefaults defaults;
    const auto settings = HTTPControlSettings::load(defaults);
    EXPECT_EQ(settings, HTTPControlSettings::defaults());
    EXPECT_TRUE(settings.httpControlEnabled);
    EXPECT_EQ(settings.bindAddress, "127.0.0.1");
    EXPECT_EQ(settings.port, 32132);
    EXPECT_FALSE(settings.allowLANControl);
    EXPECT_TRUE(settings.requireConfirmationForDangerousCommands);
    EXPECT_TRUE(settings.showExternalControlStatus);
    const std::array<const ExternalButtonMapping*, 3> buttons{
        &settings.syncButton1Mapping, &settings.syncButton2Mapping, &settings.syncButton3Mapping};
    const std::array<AppCommand, 3> commands{AppCommand::syncSelectedJob,
                                             AppCommand::syncSelectedJob2,
                                             AppCommand::syncSelectedJob3};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->label, "Sync " + std::to_string(i + 1));
        EXPECT_EQ(buttons[i]->module, "sync");
        EXPECT_EQ(buttons[i]->command, commands[i]);
        EXPECT_TRUE(buttons[i]->enabled);
    }
    // Each default button has its own id, the same one for the whole process.
    EXPECT_NE(settings.syncButton1Mapping.id, settings.syncButton2Mapping.id);
    EXPECT_EQ(ExternalButtonMapping::syncOneDefault().id, settings.syncButton1Mapping.id);
}

TEST(HTTPControlSettingsTest, ReadsMemberByMember) {
    const auto& base = HTTPControlSettings::defaults();
    struct Case {
        const char* name;
        std::string stored;
        std::function<void(HTTPControlSettings&)> expectedChange;
    };
    const std::string someId = "0B5B2C1D-3E4F-4A5B-8C6D-7E8F9A0B1C2D";
    const auto closed = [](HTTPControlSettings& s) { s = HTTPControlSettings::failClosed(); };
    const std::vector<Case> cases{
        {"only a port", R"({"port":65535})", [](auto& s) { s.port = 65535; }},
        {"a port outside the usable range is kept", R"({"port":80})", [](auto& s) { s.port = 80; }},
        {"null keeps the default", R"({"http_control_enabled":null,"port":null})", [](auto&) {}},
        {"unknown members are ignored", R"({"colour":"red","port":2000})",
         [](auto& s) { s.port = 2000; }},
        {"LAN options come back unchanged", R"({"bind_address":"0.0.0.0","allow_lan_control":true})",
         [](auto& s) {
             s.bindAddress = "0.0.0.0";
             s.allowLANControl = true;
         }},
        {"any command may be mapped", R"({"sync_button_2":)" + mappingJson(someId, "openSourceFolder") + "}",
         [&](auto& s) {
             s.syncButton2Mapping = {*Uuid::fromString(someId), "Deck", "sync",
                                     AppCommand::openSourceFolder, false};
         }},
        {"an integral float is an integer", R"({"port":2048.0})", [](auto& s) { s.port = 2048; }},
        // Each of these refuses the whole record, and a record that cannot be
        // read never leaves the server switched on.
        {"a port given as text", R"({"port":"4000","allow_lan_control":true})", closed},
        {"a fractional port", R"({"port":4000.5})", closed},
        {"a flag given as a number", R"({"http_control_enabled":0})", closed},
        {"a mapping without its id",
         R"({"port":4000,"sync_button_1":{"command":"pauseSync","enabled":true,"label":"A","module":"sync"}})",
         closed},
        {"a mapping naming no command",
         R"({"port":4000,"sync_button_1":)" + mappingJson(someId, "formatDrive") + "}", closed},
        {"a mapping with a null member",
         R"({"sync_button_3":{"command":"pauseSync","enabled":null,"id":")" + someId +
             R"(","label":"A","module":"sync"}})",
         closed},
        {"not an object", "[1,2]", closed},
        {"not JSON", "{port: 1", closed},
    };
    for (const auto& c : cases) {
        HTTPControlSettings expected = base;
        c.expectedChange(expected);
        EXPECT_EQ(loadFrom(c.stored), expected) << c.name;
    }
}

TEST(HTTPControlSettingsTest, AValueOfAnotherKindLeavesTheServerOff) {
    MemoryUserDefaults defaults;
    defaults.setText(HTTPControlSettings::defaultsKey, R"({"port":4000})");
    const auto settings = HTTPControlSettings::load(defaults);
    EXPECT_FALSE(settings.httpControlEnabled);
    EXPECT_EQ(settings, HTTPControlSettings::failClosed());
}

TEST(HTTPControlSettingsTest, SavesOneSortedLineWithEveryMember) {
    MemoryUserDefaults defaults;
    HTTPControlSettings settings = loadFrom(R"({"port":80,"bind_address":"0.0.0.0"})");
    settings.save(defaults);
    const auto stored = defaults.data(HTTPControlSettings::defaultsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find('\n'), std::string::npos);
    EXPECT_EQ(stored->rfind(R"({"allow_lan_control":false,"bind_address":"0.0.0.0",)"
                            R"("http_control_enabled":true,"port":80,)"
                            R"("require_confirmation_for_dangerous_commands":true,)"
                            R"("show_external_control_status":true,"sync_button_1":{"command":"syncSelectedJob",)"
                            R"("enabled":true,"id":")",
                            0),
              0u)
        << *stored;
    const auto json = Json::parse(*stored);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys.size(), 9u);
    EXPECT_EQ(keys.back(), "sync_button_3");
    EXPECT_EQ(HTTPControlSettings::load(defaults), settings);
}

TEST(HTTPControlSettingsTest, ARecordThatCannotBeEncodedLeavesTheStoredOne) {
    MemoryUserDefaults defaults;
    HTTPControlSettings first = HTTPControlSettings::defaults();
    first.port = 4000;
    first.save(defaults);
    HTTPControlSettings broken = first;
    broken.syncButton1Mapping.label = "\xff\xfe not UTF-8";
    broken.save(defaults);
    EXPECT_EQ(HTTPControlSettings::load(defaults), first);
}

TEST(HTTPControlSettingsTest, RecordsDifferingOnlyInAButtonIdAreUnequal) {
    HTTPControlSettings other = HTTPControlSettings::defaults();
    other.syncButton3Mapping.id = Uuid::random();
    EXPECT_NE(other, HTTPControlSettings::defaults());
}

TEST(HTTPControlSettingsTest, EffectivePortKeepsTheUsableRange) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {80, 32132}, {1023, 32132}, {1024, 1024}, {65535, 65535}, {65536, 32132}, {-1, 32132}};
    for (const auto& [stored, used] : cases)
        EXPECT_EQ(HTTPControlSettings::effectivePort(stored), used) << stored;
}

} // namespace
} // namespace reelkit
