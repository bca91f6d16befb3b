/*
 * Checks how the main window's frame is validated, fitted to the visible screens, written as JSON
 * and restored. The first tests pass literal values to plain functions. The fixture then drives a
 * real QWidget through attach, show and restore, with in-memory defaults and a fixed list of
 * screens, so the expected numbers do not depend on the machine's displays. A restore takes effect
 * once the window is shown.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "core/SettingsStore.h"
#include "support/TempDir.h"
#include "window/MainWindowFramePersistence.h"
#include "window/MainWindowSettings.h"

namespace reelkit {
namespace {

using MainWindowGeometry::fit;
using MainWindowGeometry::isValid;

// A negative origin is valid, since a screen can lie left of or above the main one. An empty side
// or a non-finite number is not.
TEST(MainWindowGeometryTest, Validity) {
    EXPECT_TRUE(isValid({0, 0, 1, 1}));
    EXPECT_TRUE(isValid({-500, -20, 800, 600}));
    EXPECT_FALSE(isValid({0, 0, 0, 600}));
    EXPECT_FALSE(isValid({0, 0, 800, 0}));
    EXPECT_FALSE(isValid({std::numeric_limits<double>::infinity(), 0, 800, 600}));
    EXPECT_FALSE(isValid({0, std::nan(""), 800, 600}));
}

// Position gives way before size. In the straddling case, x from 1800 to 2800 puts 120 on the main
// screen and 880 on the right one, so x moves up to 1920. From 1420 both get 500, the earlier
// screen wins, and x becomes 1920 - 1000 = 920.
TEST(MainWindowGeometryTest, FitTable) {
    const QRectF main(0, 0, 1920, 1050);
    const QRectF right(1920, 0, 1280, 1000);
    const QSizeF minimum(800, 600);
    const struct {
        const char* what;
        QRectF frame;
        std::vector<QRectF> screens;
        QRectF expected;
    } cases[] = {
        {"fits: unchanged", {100, 100, 1280, 850}, {main}, {100, 100, 1280, 850}},
        {"no screens: unchanged", {-9000, 5, 10, 10}, {}, {-9000, 5, 10, 10}},
        {"on a screen that is gone: onto the main screen, size kept",
         {5000, 200, 1280, 850}, {main}, {640, 200, 1280, 850}},
        {"larger than the screen: becomes the screen", {-100, -100, 4000, 3000}, {main}, main},
        {"smaller than the minimum: grows", {10, 10, 300, 200}, {main}, {10, 10, 800, 600}},
        {"minimum larger than the screen: the screen wins", {0, 0, 300, 200},
         {QRectF(0, 0, 700, 500)}, {0, 0, 700, 500}},
        {"straddling: the screen with the larger part", {1800, 100, 1000, 800}, {main, right},
         {1920, 100, 1000, 800}},
        {"equal parts: the earlier screen", {1420, 100, 1000, 800}, {main, right},
         {920, 100, 1000, 800}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit(c.frame, c.screens, minimum), c.expected) << c.what;
}

TEST(MainWindowSettingsTest, StoredForm) {
    EXPECT_EQ(MainWindowSettings{}.toJson().dump(), "{}");
    MainWindowSettings settings{QRectF(10, 20.5, 1280, 850)};
    EXPECT_EQ(settings.toJson().dump(), R"({"frame":[[10.0,20.5],[1280.0,850.0]]})");
    EXPECT_EQ(decodeRecord<MainWindowSettings>(settings.toJson().dump()), settings);
    // Null reads as no frame, while a malformed frame fails the whole record.
    EXPECT_EQ(decodeRecord<MainWindowSettings>(R"({"frame":null})"), MainWindowSettings{});
    EXPECT_EQ(decodeRecord<MainWindowSettings>(R"({"frame":[[1,2],[3]]})"), std::nullopt);
    EXPECT_EQ(decodeRecord<MainWindowSettings>(R"({"frame":"x"})"), std::nullopt);
}

class FramePersistenceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declaration order matters: the store is built on the defaults and the persistence on the
    // store, and the persistence is destroyed before the window it is attached to.
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, {dir.path(), dir.path()}};
    QWidget window;
    MainWindowFramePersistence persistence{store};

    void SetUp() override {
        window.setMinimumSize(800, 600);
        persistence.visibleScreens = [] { return std::vector<QRectF>{QRectF(0, 0, 1920, 1050)}; };
    }
    // Empty both when there is no record and when the record holds no frame.
    std::optional<QRectF> stored() {
        auto settings = SettingsStore::read<MainWindowSettings>(defaults, "Reelkit.mainWindow");
        return settings ? settings->frame : std::nullopt;
    }
    void showAndRestore() {
        persistence.attach(&window);
        window.show();
        persistence.restoreIfNeeded();
    }
};

TEST_F(FramePersistenceTest, FirstLaunchCentresTheDefaultSizeAndStoresIt) {
    showAndRestore();
    // Centred: (1920 - 1280) / 2 = 320 and (1050 - 850) / 2 = 100.
    EXPECT_EQ(window.geometry(), QRect(320, 100, 1280, 850));
    EXPECT_EQ(stored(), QRectF(320, 100, 1280, 850));
}

TEST_F(FramePersistenceTest, AStoredFrameComesBackFittedAndMovesAreStored) {
    SettingsStore::write(MainWindowSettings{QRectF(5000, 10, 1000, 700)}, defaults,
                         "Reelkit.mainWindow");
    showAndRestore();
    EXPECT_EQ(window.geometry(), QRect(920, 10, 1000, 700));
    window.setGeometry(100, 120, 900, 650);
    EXPECT_EQ(stored(), QRectF(100, 120, 900, 650));
}

// Fitting alone would have widened this frame to the minimum; an invalid frame is dropped instead.
TEST_F(FramePersistenceTest, AZeroWidthFrameGoesStraightToTheDefault) {
    SettingsStore::write(MainWindowSettings{QRectF(10, 10, 0, 700)}, defaults, "Reelkit.mainWindow");
    showAndRestore();
    EXPECT_EQ(window.geometry(), QRect(320, 100, 1280, 850));
}

// An early move must not overwrite the frame of the last session.
TEST_F(FramePersistenceTest, NothingIsStoredBeforeTheRestore) {
    persistence.attach(&window);
    window.setGeometry(1, 2, 900, 700); // not shown yet: no restore
    persistence.restoreIfNeeded();
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(FramePersistenceTest, ScreenChangesRefitAndStore) {
    showAndRestore();
    window.setGeometry(1000, 300, 900, 650);
    persistence.visibleScreens = [] { return std::vector<QRectF>{QRectF(0, 0, 1280, 800)}; };
    persistence.refit();
    // The smaller screen pulls both edges in: 1280 - 900 = 380 and 800 - 650 = 150.
    EXPECT_EQ(window.geometry(), QRect(380, 150, 900, 650));
    EXPECT_EQ(stored(), QRectF(380, 150, 900, 650));
}

} // namespace
} // namespace reelkit
