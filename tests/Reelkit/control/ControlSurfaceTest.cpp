#include <future>

#include <QTest>

#include <nlohmann/json.hpp>

#include "ControlFixture.h"
#include "RawClient.h"
#include "control/HTTPControlStatus.h"
#include "control/LocalControlServer.h"

namespace reelkit {
namespace {

using S = SyncJobState;

class ControlSurfaceTest : public test::ControlFixture {
protected:
    int port = test::freeLoopbackPort();

    nlohmann::json get(const std::string& path) {
        const std::string reply = test::exchange(
            port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n");
        const auto start = reply.find("\r\n\r\n");
        return start == std::string::npos ? nlohmann::json()
                                          : nlohmann::json::parse(reply.substr(start + 4));
    }
};

// What a control surface does: ask the running application to start slot
// 1, then watch the run in /status.
TEST_F(ControlSurfaceTest, AButtonRequestStartsSlotOneAndStatusFollowsTheRun) {
    const auto source = dir.makeDir("A001");
    dir.write("A001/clip.mov", "frames");
    const auto destination = dir.makeDir("backup");
    editSync([&](SyncSettings& s) {
        s.sync1Source = source.string();
        s.sync1Destinations = {destination.string()};
    });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SyncViewModel& syncModel = sync();
    syncModel.setRsyncResolver([](const SyncSettings&) { return std::nullopt; });
    syncModel.setDestinationRun([&syncModel, released](const SyncViewModel::DestinationJob& job) {
        SyncProgress progress;
        progress.percent = 40;
        progress.bytesTransferred = 500;
        progress.currentFile = "clip.mov";
        const auto show = [&syncModel, job](S state) {
            QMetaObject::invokeMethod(
                &syncModel,
                [&syncModel, job, state] { syncModel.setState(job.slot, job.index, state); },
                Qt::QueuedConnection);
        };
        show(S::Copying{progress});
        released.wait();
        SyncSummary summary;
        summary.filesTransferred = 1;
        summary.bytesTransferred = 6;
        show(S::Completed{summary});
        return S(S::Completed{summary});
    });

    HTTPControlSettings settings = app->httpControlSettings();
    settings.port = port;
    app->setHTTPControlSettings(settings);
    app->startControlSurfaces();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->httpControlStatus().isRunning(); }, 30000));

    const std::string reply = test::exchange(
        port, "GET /button/sync1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    ASSERT_EQ(reply.substr(0, 17), "HTTP/1.1 200 OK\r\n") << reply;
    EXPECT_NE(reply.find("\"message\": \"Sync 1 started for 1 destination.\""), std::string::npos)
        << reply;
    EXPECT_TRUE(sync().isBusy(1));

    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().slotStates()[0][0].is<S::Copying>(); }, 30000));
    auto status = get("/status");
    EXPECT_EQ(status["sync"]["state"], "syncing");
    EXPECT_EQ(status["sync"]["sourceName"], "A001");
    EXPECT_EQ(status["sync"]["destinationName"], "backup");
    EXPECT_EQ(status["sync"]["currentFile"], "clip.mov");
    EXPECT_EQ(status["sync"]["progress"], 0.4);
    EXPECT_EQ(status["sync"]["bytesTotal"], 1250);
    EXPECT_EQ(status["httpControl"]["lastCommand"], "syncSelectedJob");
    EXPECT_EQ(status["httpControl"]["requestCount"], 1);
    EXPECT_EQ(status["server"], "running");

    // A second press while the slot runs starts nothing.
    const std::string again =
        test::exchange(port, test::withHost("POST /button/sync1 HTTP/1.1\r\n\r\n", port));
    EXPECT_NE(again.find("Sync 1 is already in progress."), std::string::npos) << again;

    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sync().isBusy(1); }, 30000));
    status = get("/status");
    EXPECT_EQ(status["sync"]["state"], "complete");
    EXPECT_EQ(status["sync"]["progress"], 1.0);
    EXPECT_EQ(status["sync"]["filesCompleted"], 1);
}

// A control surface learns that a watch went deaf, not only the page.
TEST_F(ControlSurfaceTest, StatusSaysWhichWatchesAreReallyWatching) {
    const auto source = dir.makeDir("A001");
    editSync([&](SyncSettings& s) {
        s.sync1Source = source.string();
        s.sync1Watch.intervalSeconds = 1;
    });
    HTTPControlSettings settings = app->httpControlSettings();
    settings.port = port;
    app->setHTTPControlSettings(settings);
    app->startControlSurfaces();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->httpControlStatus().isRunning(); }, 30000));

    sync().startWatching(1);
    ASSERT_EQ(sync().watchEngine(1).statusText(), "Watching");
    auto watches = get("/status")["watches"];
    ASSERT_EQ(watches.size(), 5u);
    EXPECT_EQ(watches[0], (nlohmann::json{{"watch", "sync1"}, {"state", "watching"},
                                          {"status", "Watching"}, {"folder", source.string()}}));
    EXPECT_EQ(watches[1]["state"], "idle");
    EXPECT_EQ(watches[3]["watch"], "lutBurnIn");
    EXPECT_EQ(watches[4]["watch"], "drx");

    std::filesystem::rename(source, dir / "away");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sync().watchEngine(1).status().kind == WatchFolderEngine::Status::Kind::waiting; },
        30000));
    watches = get("/status")["watches"];
    EXPECT_EQ(watches[0]["state"], "waiting");
    EXPECT_EQ(watches[0]["status"], std::string(WatchFolderEngine::folderGoneText));

    std::filesystem::rename(dir / "away", source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().watchEngine(1).statusText() == "Watching"; }, 30000));
    EXPECT_EQ(get("/status")["watches"][0]["state"], "watching");
    sync().stopWatching(1);
}

// A watch whose runs are refused is not backing up, and /status says so
// where it would say "watching".
TEST_F(ControlSurfaceTest, StatusSaysAWatchWhoseRunsAreRefusedIsNotBackingUp) {
    const auto source = dir.makeDir("A001");
    const auto destination = dir.makeDir("backup");
    editSync([&](SyncSettings& s) {
        s.sync1Source = source.string();
        s.sync1Destinations = {destination.string()};
        s.sync1Watch.intervalSeconds = 60;
    });
    SyncViewModel& syncModel = sync();
    syncModel.setRsyncResolver([](const SyncSettings&) { return std::nullopt; });
    const std::string refusal = "the destination holds files that are not this card's: B001.mov";
    syncModel.setDestinationRun([&syncModel, refusal](const SyncViewModel::DestinationJob& job) {
        const S state = S::Failed{refusal, std::nullopt};
        QMetaObject::invokeMethod(
            &syncModel, [&syncModel, job, state] { syncModel.setState(job.slot, job.index, state); },
            Qt::QueuedConnection);
        return state;
    });
    HTTPControlSettings settings = app->httpControlSettings();
    settings.port = port;
    app->setHTTPControlSettings(settings);
    app->startControlSurfaces();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->httpControlStatus().isRunning(); }, 30000));

    syncModel.startWatching(1);
    EXPECT_EQ(get("/status")["watches"][0]["state"], "watching");
    bool answered = false;
    syncModel.watchExportHandler(1, {source / "A001.mov"}, [&](WatchFolderEngine::Outcomes) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
    const auto watch = get("/status")["watches"][0];
    EXPECT_EQ(watch["state"], "error");
    EXPECT_EQ(watch["status"], "Not backing up \u2014 its runs are refused: " + refusal);
    syncModel.stopWatching(1);
}

TEST_F(ControlSurfaceTest, ADisabledServerListensNowhereUntilSwitchedOn) {
    HTTPControlSettings settings = app->httpControlSettings();
    settings.port = port;
    settings.httpControlEnabled = false;
    app->setHTTPControlSettings(settings);
    app->startControlSurfaces();
    EXPECT_FALSE(test::RawClient(port).connected());
    EXPECT_FALSE(app->httpControlStatus().isEnabled());

    settings.httpControlEnabled = true;
    app->setHTTPControlSettings(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->httpControlStatus().isRunning(); }, 30000));
    EXPECT_TRUE(test::RawClient(port).connected());
    EXPECT_EQ(messages(app->controlLog()),
              (std::vector<std::string>{
                  "Local control server stopped.", "Local control server: disabled in Settings.",
                  "Local control server listening on 127.0.0.1:" + std::to_string(port) + "."}));
}

} // namespace
} // namespace reelkit
