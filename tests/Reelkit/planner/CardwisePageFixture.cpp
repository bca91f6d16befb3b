/*
 * Builds the planner page that tests drive: a rate table, made in code or read from the shipped
 * file, goes into a view model, and a view is laid over that model. The fixture hands the model
 * scripted dialogs, a stepping clock and a search for rates that finds none. The menu helpers read
 * and trigger a menu's actions without showing it, and the fixture's end checks the dialogs' list
 * of unanswered titles.
 */
#include "CardwisePageFixture.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>

#include "CardwiseTestData.h"
#include "design/DSPage.h"
#include "design/DSStyle.h"
#include "planner/CardwiseMenu.h"

namespace reelkit::cardwise_test {

std::shared_ptr<const CardwiseRateTable> pageTable() {
    auto document = emptyDocument();
    auto& rates = document["rates"];
    rates.push_back(rateRow("cam1", "", "R1", "X", "HQ", 23.976, 800));
    rates.push_back(rateRow("cam1", "", "R1", "X", "HQ", 24, 800));
    auto gross = rateRow("cam1", "", "R1", "X", "HQ", 25, 800);
    // Set before the push, which stores a copy of the row; of the three X HQ rates on R1, only the
    // one at 25 gets this mark.
    gross["confidence"] = "gross";
    rates.push_back(gross);
    rates.push_back(rateRow("cam1", "", "R1", "X", "LT", 23.976, 400));
    rates.push_back(rateRow("cam1", "", "R1", "Y", "Q1", 23.976, 600));
    rates.push_back(rateRow("cam1", "", "R2", "X", "HQ", 23.976, 500));
    auto canon = rateRow("canon-eos-c400", "c400-ff-uhd-16-9", "UHD 3840x2160", "XF-AVC", "Intra", 23.976, 1000);
    canon["camera_name"] = "Canon EOS C400";
    rates.push_back(canon);
    const Json cam1 = Json::array({"cam1"});
    document["cards"] = Json::array({cardRow("A480", "M", 512, 480, Json(), cam1),
                                     cardRow("B240", "M", 256, 240, Json(), cam1),
                                     cardRow("L512", "E", 512, Json(), Json(), cam1)});
    document["card_slots"] = Json::array({Json{{"camera_id", "cam1"}, {"slots", {{"M"}, {"E"}}}}});
    document["media_rules"] =
        Json::array({Json{{"camera_id", "cam1"}, {"codecs", {"X", "Y"}}, {"media", {"M", "E"}}}});
    return tableFrom(document);
}

CardwiseNumberStyle pageNumberStyle() { return CardwiseNumberStyle{}; }

QStringList menuLabels(CardwiseMenu* menu) {
    QStringList labels;
    const auto popup = menu->makeMenu();
    for (const QAction* action : popup->actions()) labels << action->text();
    return labels;
}

// Triggers the first action whose text equals the label exactly; false means the menu has no such
// action.
bool chooseOption(CardwiseMenu* menu, const QString& label) {
    const auto popup = menu->makeMenu();
    for (QAction* action : popup->actions())
        if (action->text() == label) {
            action->trigger();
            return true;
        }
    return false;
}

std::shared_ptr<const CardwiseRateTable> shippedTable() {
    // Read once per process, on the first call; later fixtures share the same immutable table.
    static const auto table = CardwiseRateTable::read(test::readText(PLANNER_SHIPPED_RATES));
    return table;
}

PageFixture::PageFixture(bool withTable)
    : PageFixture(withTable ? pageTable() : nullptr) {}

PageFixture::PageFixture(std::shared_ptr<const CardwiseRateTable> table) {
    // The application's look, as the page is seen in the window.
    DS::applyTheme(*qApp);
    CardwiseViewModel::Services services{};
    services.dialogs = &dialogs;
    services.numberStyle = pageNumberStyle();
    // A minute later at every reading, so saved shows list newest first.
    services.clock = [minutes = 0]() mutable {
        using namespace std::chrono;
        // The count lives in the closure, so the first reading is 00:01 on 2 March 2026 and the
        // second 00:02.
        return sys_seconds(sys_days(year{2026} / 3 / 2)) + std::chrono::minutes(++minutes);
    };
    // Without a table the model keeps loading until it is told to stop.
    services.locateRates = [](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        // The predicate is never true and nothing notifies, so only a stop request ends the wait;
        // one made beforehand ends it at once.
        stopped.wait(lock, stop, [] { return false; });
        return std::optional<std::filesystem::path>();
    };
    model = std::make_unique<CardwiseViewModel>(store, std::move(table),
                                                CardwiseProjectStore(dir / "Projects"),
                                                [] { return std::optional<ProjectSettings>(); }, services);
    view = std::make_unique<CardwiseView>(*model, CardwiseView::Options{1120, pageNumberStyle()});
    view->resize(1280, 850);
}

PageFixture::~PageFixture() {
    // A scripted title the alert does not have would quietly press Cancel.
    EXPECT_EQ(dialogs.unansweredTitles, std::vector<std::string>{});
    // The view was built on a reference to the model, so it goes first; both go while the dialogs
    // the services point at still exist.
    view.reset();
    model.reset();
}

// The name must contain ".png": "a.png" gives "a.png" and "a-body.png", while without it the
// second picture would overwrite the first.
void PageFixture::savePNG(const QString& name) const {
    view->show();
    QApplication::processEvents();
    const QString path = QStringLiteral(REELKIT_TEST_OUTPUT_DIR "/") + name;
    view->grab().save(path);
    // And the whole body, below the fold too.
    if (auto* body = view->findChild<DSPageBody*>())
        body->content()->grab().save(QString(path).replace(QStringLiteral(".png"), QStringLiteral("-body.png")));
}

} // namespace reelkit::cardwise_test
