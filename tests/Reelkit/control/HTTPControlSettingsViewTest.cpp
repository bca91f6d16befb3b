#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "ControlFixture.h"
#include "RawClient.h"
#include "control/HTTPControlSettingsView.h"
#include "control/HTTPControlStatus.h"
#include "control/LocalControlServer.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSCommandPicker.h"
#include "design/DSInput.h"
#include "design/DSKV.h"
#include "design/DSPortField.h"
#include "design/DSStatePill.h"
#include "design/DSStyle.h"
#include "design/DSTokens.h"
#include "design/WrappingHStack.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using Emphasis = DSKVItem::Emphasis;

class HTTPControlSettingsViewTest : public test::ControlFixture {
protected:
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    int port = test::freeLoopbackPort();
    std::unique_ptr<HTTPControlSettingsView> page;

    void SetUp() override {
        // The stored settings name a free port, so that a start from the
        // page never touches the default one.
        HTTPControlSettings stored = HTTPControlSettings::defaults();
        stored.port = port;
        stored.save(defaults);
        app = makeApp();
        page = std::make_unique<HTTPControlSettingsView>(*app, [] { return now() + 5s; });
        page->resize(900, 1200);
        page->show();
        layout();
    }

    static void layout() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    HTTPControlStatus& status() { return app->httpControlStatus(); }

    static std::vector<std::tuple<QString, QString, Emphasis>> rows(const DSKV* list) {
        std::vector<std::tuple<QString, QString, Emphasis>> out;
        for (const auto& item : list->items())
            out.emplace_back(item.key, item.value, item.emphasis);
        return out;
    }
};

TEST_F(HTTPControlSettingsViewTest, ThePillAndTheServerButtonsFollowTheStatus) {
    struct Case {
        bool running;
        bool enabled;
        QString pill;
        DSStatePill::State state;
    };
    const Case cases[] = {
        {true, true, "Running", DSStatePill::State::ok},
        {false, true, "Starting", DSStatePill::State::warn},
        {false, false, "Idle", DSStatePill::State::idle},
    };
    for (const Case& c : cases) {
        HTTPControlSettings settings = app->httpControlSettings();
        settings.httpControlEnabled = c.enabled;
        app->setHTTPControlSettings(settings);
        // Whatever the server made of it, the page shows the status.
        layout();
        status().setRunning(c.running);
        EXPECT_EQ(page->statePill()->text(), c.pill);
        EXPECT_EQ(page->statePill()->state(), c.state);
        EXPECT_EQ(page->enableCheck()->isOn(), c.enabled);
        EXPECT_EQ(page->startButton()->isEnabled(), !c.running) << c.pill.toStdString();
        EXPECT_EQ(page->stopButton()->isEnabled(), c.running) << c.pill.toStdString();
        EXPECT_TRUE(page->restartButton()->isEnabled());
        EXPECT_TRUE(page->testButton()->isEnabled());
    }
}

TEST_F(HTTPControlSettingsViewTest, ServerButtonsStartStopAndTestTheServer) {
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().isRunning(); }, 30000));
    EXPECT_EQ(page->statePill()->text(), "Running");
    EXPECT_FALSE(page->startButton()->isEnabled());

    EXPECT_TRUE(page->testSummaryLabel()->isHidden());
    QTest::mouseClick(page->testButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return status().lastLocalTestSummary().has_value(); }, 30000));
    EXPECT_FALSE(page->testSummaryLabel()->isHidden());
    EXPECT_EQ(page->testSummaryLabel()->text().toStdString(),
              "\u2713 GET /health returned 200 from http://127.0.0.1:" + std::to_string(port) +
                  "/health.");
    EXPECT_EQ(page->testSummaryLabel()->textFormat(), Qt::PlainText);

    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
    EXPECT_FALSE(status().isRunning());
    EXPECT_TRUE(test::refusesWithin(port));
    QTest::mouseClick(page->restartButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().isRunning(); }, 30000));

    status().setLastLocalTestSummary(
        HTTPControlStatus::LocalTestSummary{false, "Request failed: refused", now()});
    EXPECT_EQ(page->testSummaryLabel()->text(), "\u2717 Request failed: refused");
}

TEST_F(HTTPControlSettingsViewTest, ListsSayWhatHasNotHappenedYet) {
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port);
    EXPECT_EQ(rows(page->statusList()), (std::vector<std::tuple<QString, QString, Emphasis>>{
                                            {"Address", address, Emphasis::accent},
                                            {"Last request", "Never", Emphasis::muted},
                                            {"Last command", "None", Emphasis::muted},
                                            {"Request count", "0", Emphasis::muted}}));
    EXPECT_EQ(rows(page->activityList()), (std::vector<std::tuple<QString, QString, Emphasis>>{
                                              {"Last command", "\u2014", Emphasis::muted},
                                              {"Last source", "\u2014", Emphasis::muted},
                                              {"Request count", "0", Emphasis::muted}}));
    EXPECT_TRUE(page->activityNote()->text().contains("Test local connection"));
    EXPECT_TRUE(page->activityNote()->text().contains("curl"));

    // A request name from outside is shown as it came, never as markup.
    status().setLastError(QStringLiteral("Failed to start: Address in use"));
    status().didReceiveRequest(QStringLiteral("LocalHTTP"), QStringLiteral("<b>x</b>"));
    status().setLastRequestAt(now());
    status().setLastHealthCheckAt(now());
    const auto statusRows = rows(page->statusList());
    ASSERT_EQ(statusRows.size(), 5u);
    EXPECT_EQ(statusRows[1],
              std::make_tuple(QString("Last request"), HTTPControlSettingsView::fullDateText(now()),
                              Emphasis::normal));
    EXPECT_EQ(statusRows[2],
              std::make_tuple(QString("Last command"), QString("<b>x</b>"), Emphasis::normal));
    EXPECT_EQ(statusRows[3],
              std::make_tuple(QString("Request count"), QString("1"), Emphasis::normal));
    EXPECT_EQ(statusRows[4],
              std::make_tuple(QString("Last error"), QString("Failed to start: Address in use"),
                              Emphasis::muted));
    const auto activityRows = rows(page->activityList());
    ASSERT_EQ(activityRows.size(), 4u);
    EXPECT_EQ(std::get<1>(activityRows[1]), "LocalHTTP");
    EXPECT_EQ(std::get<0>(activityRows[3]), "Last health check");
    EXPECT_EQ(page->activityNote()->text(), "Most recent external request received 5 seconds ago.");
    for (QLabel* label : page->statusList()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(HTTPControlSettingsViewTest, EveryEditIsOneSaveOfTheWholeRecord) {
    QSignalSpy saved(app.get(), &AppModel::httpControlSettingsChanged);
    const auto stored = [&] { return HTTPControlSettings::load(defaults); };

    // Letters in the port field, and resetting a port already at its default, save nothing.
    page->portField()->setText(QStringLiteral("abc"));
    emit page->portField()->editingFinished();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(app->httpControlSettings().port, port);

    page->portField()->setText(QStringLiteral("32132"));
    emit page->portField()->editingFinished();
    EXPECT_EQ(saved.count(), 1);
    QTest::mouseClick(page->resetPortButton(), Qt::LeftButton);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(stored().port, 32132);

    const auto& block = page->buttonBlock(2);
    QTest::mouseClick(block.enabled, Qt::LeftButton);
    EXPECT_EQ(saved.count(), 2);
    EXPECT_FALSE(stored().syncButton2Mapping.enabled);

    block.label->selectAll();
    QTest::keyClicks(block.label, "AB");
    EXPECT_EQ(saved.count(), 4);
    EXPECT_EQ(stored().syncButton2Mapping.label, "AB");

    block.command->commandMenu()->actions().at(2)->trigger();
    EXPECT_EQ(saved.count(), 5);
    EXPECT_EQ(stored().syncButton2Mapping.command, AppCommand::syncSelectedJob3);

    // Everything else of the record rides along unchanged.
    const HTTPControlSettings before = app->httpControlSettings();
    QTest::mouseClick(page->resetDefaultsButton(), Qt::LeftButton);
    EXPECT_EQ(saved.count(), 6);
    HTTPControlSettings expected = before;
    expected.syncButton1Mapping = ExternalButtonMapping::syncOneDefault();
    expected.syncButton2Mapping = ExternalButtonMapping::syncTwoDefault();
    expected.syncButton3Mapping = ExternalButtonMapping::syncThreeDefault();
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(block.label->text(), "Sync 2");
    EXPECT_TRUE(block.enabled->isOn());
}

TEST_F(HTTPControlSettingsViewTest, CopyActionsPutTheFullAddressOnTheClipboard) {
    const QString base = app->httpControlStatus().baseURLString();
    emit page->endpointChips()->chipClicked(QStringLiteral("/control/buttons"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), base + "/control/buttons");
    EXPECT_EQ(page->endpointChips()->items(), (QStringList{"/status", "/health", "/control/buttons",
                                                           "/button/sync1", "/button/sync2"}));

    const auto& block = page->buttonBlock(3);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(block.endpoint, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), base + "/button/sync3");
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(block.copyURL, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), base + "/button/sync3");
    EXPECT_EQ(block.endpoint->text(), "GET/POST /button/sync3");
}

TEST_F(HTTPControlSettingsViewTest, AMappingOutsideTheSyncCommandsShowsItsNameUnchecked) {
    HTTPControlSettings settings = app->httpControlSettings();
    settings.syncButton1Mapping.command = AppCommand::openSourceFolder;
    app->setHTTPControlSettings(settings);
    const auto* picker = page->buttonBlock(1).command;
    EXPECT_EQ(picker->shownName(), "Open Source Folder");
    for (const QAction* action : picker->commandMenu()->actions())
        EXPECT_TRUE(action->icon().isNull());
}

} // namespace
} // namespace reelkit
