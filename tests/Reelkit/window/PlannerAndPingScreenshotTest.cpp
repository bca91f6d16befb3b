// Cardwise with a planned show in the main window at every size: nothing
// scrolls sideways, no control is cut or out of view, and the figures a
// user reads stay whole. The PNGs land beside the other page screenshots
// (pages/<platform>/).
#include <QTest>

#include <string>
#include <vector>

#include "PageFit.h"
#include "planner/CardwiseCameraRow.h"
#include "planner/CardwiseViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

namespace reelkit {
namespace {

using namespace test;

// ------------------------------------------------------------ Cardwise

class CardwiseScreenshotTest : public PageScreenshotFixture {
protected:
    CardwiseViewModel& planner() { return app->cardwise(); }

    /// Four cameras over three shoot days: A and B on the main bodies, C
    /// on a small body with estimated card sizes, D on a body left without
    /// a card (a problem the row flags).
    void planAShow(CardwiseViewMode mode) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return planner().table() != nullptr; }, 30000))
            << "the rate table did not load";
        planner().setViewMode(mode);
        for (int i = 0; i < 4; ++i) planner().addCamera();
        const auto entries = planner().settings().entries;
        ASSERT_EQ(entries.size(), 4u);
        const char* cameras[] = {"venice-2-8k", "arri-alexa-35", "fx3", "red-vraptor"};
        const char* names[] = {"MAIN UNIT A", "MAIN UNIT B", "CRASH CAM", "STEADICAM"};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            planner().setCamera(entries[i].id, cameras[i]);
            planner().setLabel(entries[i].id, std::string(1, char('A' + i)));
            planner().setName(entries[i].id, names[i]);
        }
        planner().setQuantity(entries[0].id, 2);
        planner().setSpares(entries[1].id, 2);
        planner().setRollPercent(entries[2].id, 40);
        planner().setFPSOverride(entries[3].id, 48);
        planner().setCardA(entries[3].id, std::nullopt);

        planner().renameShow(0, "Day 1 — Harbour exteriors");
        planner().setShowTRT(0, 95);
        for (const auto& [name, minutes] :
             std::vector<std::pair<std::string, double>>{{"Day 2 — Lighthouse interiors", 120},
                                                         {"Day 3 — Night pickups", 45}}) {
            planner().addShow();
            const auto last = std::int64_t(planner().settings().project.shows.size()) - 1;
            planner().renameShow(last, name);
            planner().setShowTRT(last, minutes);
        }
        layoutNow();
        ASSERT_TRUE(planner().result().has_value());
    }

    /// The rows' readouts are whole: every figure is as wide as its text,
    /// and a row's warning sign lies inside the row.
    static QStringList cutReadouts(QWidget* page) {
        QStringList cut;
        for (auto* row : page->findChildren<CardwiseCameraRow*>()) {
            if (!row->isVisible()) continue;
            for (auto* value : row->findChildren<QLabel*>(QStringLiteral("value")))
                if (value->isVisible() && value->width() < value->sizeHint().width())
                    cut << QStringLiteral("\"%1\" is %2 wide, needs %3")
                               .arg(value->text())
                               .arg(value->width())
                               .arg(value->sizeHint().width());
            auto* sign = row->findChild<QLabel*>(QStringLiteral("issueSign"));
            if (sign && sign->isVisible() &&
                !row->rect().contains(QRect(sign->mapTo(row, QPoint(0, 0)), sign->size())))
                cut << QStringLiteral("the warning sign lies outside its row");
        }
        return cut;
    }
};

TEST_F(CardwiseScreenshotTest, APlannedShowFitsAtEverySize) {
    struct Case {
        const char* tag;
        CardwiseViewMode mode;
    };
    for (const Case& c : {Case{"show-per-camera", CardwiseViewMode::perCamera},
                          Case{"show-grouped", CardwiseViewMode::grouped}}) {
        SCOPED_TRACE(c.tag);
        planner().setSettings(CardwiseSettings::defaults());
        planAShow(c.mode);
        int warned = 0;
        for (const auto& entry : planner().result()->entries) warned += !entry.issues.empty();
        ASSERT_GE(warned, 1) << "the show has no row with a warning";
        expectFitsAtEverySize(ModuleID::cardwise, QString::fromLatin1(c.tag), [](MainWindow& window) {
            const QStringList cut = cutReadouts(window.content()->page(ModuleID::cardwise));
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        });
    }
}

} // namespace
} // namespace reelkit
