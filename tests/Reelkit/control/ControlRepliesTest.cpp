#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "control/CommandCatalogResponse.h"
#include "control/CommandResponse.h"
#include "control/ControlReplies.h"
#include "control/HTTPControlSettings.h"
#include "control/HTTPResponse.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

using namespace std::chrono;
const system_clock::time_point when = sys_days{year{2026} / 1 / 2} + 3h + 4min + 5s + 678ms;

TEST(ControlRepliesTest, TimestampsAreWholeSecondsInUTC) {
    EXPECT_EQ(CommandResponse::timestampText(when), "2026-01-02T03:04:05Z");
    EXPECT_EQ(CommandResponse::timestampText(when + 300ms), "2026-01-02T03:04:05Z");
}

TEST(ControlRepliesTest, ReplyBytesHaveTheFixedHeadersThenTheExtraOnes) {
    const HTTPResponse response = errorResponse(
        HTTPStatus::methodNotAllowed, "Only GET is supported here.", when, {{"Allow", "GET"}});
    const std::string body = "{\n  \"command\": null,\n  \"message\": \"Only GET is supported "
                             "here.\",\n  \"ok\": false,\n"
                             "  \"timestamp\": \"2026-01-02T03:04:05Z\"\n}";
    EXPECT_EQ(response.bytes(),
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) +
                  "\r\nConnection: close\r\nCache-Control: no-store\r\nAllow: GET\r\n\r\n" + body);
}

TEST(ControlRepliesTest, KeysAreSortedAtEveryLevel) {
    HealthResponse health;
    health.timestamp = CommandResponse::timestampText(when);
    EXPECT_EQ(replyJSON(health.toJson()),
              "{\n  \"app\": \"Reelkit\",\n  \"ok\": true,\n  \"server\": \"running\",\n"
              "  \"timestamp\": \"2026-01-02T03:04:05Z\"\n}");

    AppStatusResponse status;
    status.server = "stopped";
    status.page = "sync";
    const auto json = nlohmann::ordered_json::parse(replyJSON(status.toJson()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "httpControl", "ok", "page", "server", "sync",
                                              "timestamp", "version", "watches"}));
    // Before any counted request the optional keys are left out, not null.
    EXPECT_FALSE(json["httpControl"].contains("lastRequestAt"));
    EXPECT_FALSE(json["httpControl"].contains("lastCommand"));
}

TEST(ControlRepliesTest, CommandResponsesWriteNullCommandsAndLeaveOutAbsentConfirmation) {
    CommandResponse response{false, std::nullopt, "Malformed request.", "2026-01-02T03:04:05Z",
                             std::nullopt};
    const auto json = response.toJson();
    EXPECT_TRUE(json["command"].is_null());
    EXPECT_FALSE(json.contains("requiresConfirmation"));
    EXPECT_EQ(CommandResponse::fromJson(json), response);

    const auto body = errorJSON("Malformed request.", when);
    EXPECT_EQ(decodeRecord<CommandResponse>(body), response);

    response.command = "cancelSync";
    response.requiresConfirmation = true;
    EXPECT_EQ(CommandResponse::fromJson(response.toJson()), response);
    EXPECT_THROW(CommandResponse::fromJson(nlohmann::ordered_json::parse(R"({"ok":false})")),
                 JsonRecordError);
}

TEST(ControlRepliesTest, AnUnwritableReplyFallsBackToTheErrorBody) {
    HealthResponse broken;
    broken.app = "\xFF";
    const HTTPResponse response = encodeJSON(broken, HTTPStatus::ok, when);
    EXPECT_EQ(response.status, HTTPStatus::ok);
    EXPECT_EQ(decodeRecord<CommandResponse>(response.body)->message, "Failed to encode response.");
    EXPECT_EQ(errorJSON("\xFF", when), R"({"ok":false,"message":"encode error"})");
}

TEST(ControlRepliesTest, TheCatalogueListsEveryCommandWithItsConstants) {
    const auto catalog = CommandCatalogResponse(allAppCommands, "1.0", when).toJson();
    ASSERT_EQ(catalog["commands"].size(), 11u);
    EXPECT_EQ(
        catalog["commands"][0].dump(),
        R"({"name":"syncSelectedJob","path":"/command/syncSelectedJob","method":"POST","label":"Sync 1",)"
        R"("requiresConfirmation":false,"available":true})");
    EXPECT_EQ(
        catalog["commands"][5].dump(),
        R"x({"name":"cancelSync","path":"/command/cancelSync","method":"POST",)x"
        R"x("label":"Cancel sync (confirmation required)","requiresConfirmation":true,"available":false,)x"
        R"x("unavailableReason":"Requires an in-app confirmation flow that is not implemented for HTTP yet."})x");
    EXPECT_EQ(catalog["server"], "running");
    EXPECT_EQ(catalog["version"], "1.0");
    EXPECT_EQ(catalog["timestamp"], "2026-01-02T03:04:05Z");

    const std::array<AppCommand, 2> twice{AppCommand::exportReport, AppCommand::exportReport};
    EXPECT_EQ(CommandCatalogResponse(twice, "1.0", when).commands.size(), 2u);
    EXPECT_TRUE(CommandCatalogResponse({}, "1.0", when).toJson()["commands"].empty());
}

TEST(ControlRepliesTest, TheButtonCatalogueListsAllThreeSlots) {
    HTTPControlSettings settings = HTTPControlSettings::defaults();
    settings.syncButton2Mapping.enabled = false;
    settings.syncButton3Mapping.command = AppCommand::syncSelectedJob;
    const auto json = ButtonCatalogResponse::of(settings).toJson();
    ASSERT_EQ(json["buttons"].size(), 3u);
    EXPECT_EQ(
        json["buttons"][1].dump(),
        R"({"id":"sync2","label":"Sync 2","module":"sync","command":"syncSelectedJob2","enabled":false,)"
        R"("endpoint":"/button/sync2"})");
    EXPECT_EQ(json["buttons"][0]["command"], "syncSelectedJob");
    EXPECT_EQ(json["buttons"][2]["command"], "syncSelectedJob");
    EXPECT_EQ(json["buttons"][2]["id"], "sync3");
}

} // namespace
} // namespace reelkit
