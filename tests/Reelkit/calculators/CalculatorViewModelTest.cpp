#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "calculators/ExposureDeltaViewModel.h"
#include "calculators/FlickerFreeViewModel.h"
#include "core/SettingsStore.h"
#include "platform/ChildProcess.h"
#include "platform/JsonRecord.h"
#include "support/TempDir.h"
#include "support/CountingDefaults.h"

namespace reelkit {
namespace {

class CalculatorViewModelTest : public ::testing::Test {
protected:
    static constexpr const char* exposureKey = "Reelkit.module.exposure_delta";
    static constexpr const char* flickerKey = "Reelkit.module.flicker_free";

    test::TempDir dir;
    test::CountingDefaults<> defaults;
    std::unique_ptr<SettingsStore> store;

    void SetUp() override { makeStore(); }
    void makeStore() {
        store = std::make_unique<SettingsStore>(defaults, SettingsStore::Locations{dir / "support", dir / "home"});
    }
    nlohmann::json parsedOutput(const ExposureDeltaViewModel& model) {
        return nlohmann::json::parse(model.outputJSON());
    }
};

TEST_F(CalculatorViewModelTest, ExposureStoresOnlyRealChanges) {
    ExposureDeltaViewModel model(*store);
    EXPECT_EQ(defaults.writes[exposureKey], 0) << "nothing is written at start-up";
    QSignalSpy changed(&model, &ExposureDeltaViewModel::settingsChanged);

    model.setSettings(model.settings());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(defaults.writes[exposureKey], 0);

    model.setField(ExposureSide::desired, ExposureSideField::tStop, "4.0");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.writes[exposureKey], 1);
    EXPECT_EQ(store->load<ExposureSettings>(ModuleID::exposureDelta), model.settings());

    // A new view model reads what the first stored.
    ExposureDeltaViewModel again(*store);
    EXPECT_EQ(again.settings().desired.tStop, "4.0");
}

TEST_F(CalculatorViewModelTest, ExposureComparisonAndItsJson) {
    ExposureDeltaViewModel model(*store);
    auto results = model.results();
    ASSERT_TRUE(results.stops);
    EXPECT_EQ(*results.stops, 0.0);

    model.setField(ExposureSide::desired, ExposureSideField::tStop, "4.0");
    results = model.results();
    EXPECT_NEAR(results.breakdown->tStop, 2 * std::log2(4.0 / 2.8), 1e-12);
    auto json = parsedOutput(model);
    EXPECT_EQ(json["exposure_difference"], "T-stop 2.8 -> 4. Camera A is 1.03 stops brighter than Camera B");
    EXPECT_EQ(json["stop_breakdown"]["t_stop"], 1.029);
    EXPECT_EQ(json["stop_breakdown"]["total"], 1.029);
    EXPECT_EQ(json["field_deltas"]["t_stop"], 1.2);
    EXPECT_EQ(json["field_deltas"]["ei"], 0);
    EXPECT_TRUE(json["field_deltas"].contains("shutter_angle"));
    EXPECT_EQ(json["errors"], nlohmann::json::array());

    // Keys sorted at every level, and a solidus escaped.
    const auto text = model.outputJSON();
    EXPECT_LT(text.find("\"errors\""), text.find("\"exposure_difference\""));
    EXPECT_LT(text.find("\"exposure_difference\""), text.find("\"field_deltas\""));
    EXPECT_LT(text.find("\"field_deltas\""), text.find("\"stop_breakdown\""));

    model.setShutterMode(ExposureShutterMode::speed);
    json = parsedOutput(model);
    // The speed text "1/48.0" the switch wrote reads back as exactly 1/48 s.
    EXPECT_EQ(model.field(ExposureSide::desired, ExposureSideField::shutterSpeed), "1/48.0");
    EXPECT_EQ(json["field_deltas"]["shutter_speed_desired"], "1/48");
    EXPECT_FALSE(json["field_deltas"].contains("shutter_angle"));
    EXPECT_NE(model.outputJSON().find(R"("1\/48")"), std::string::npos);

    // An invalid ND on one side: no summary, no breakdown, the validator's
    // message, and the T-stop difference still taken from both T-stops.
    model.setField(ExposureSide::base, ExposureSideField::ndFilter, "ND x");
    json = parsedOutput(model);
    EXPECT_EQ(json["exposure_difference"], "Input errors detected.");
    EXPECT_TRUE(json["stop_breakdown"].is_null());
    EXPECT_EQ(json["errors"], nlohmann::json::array({"Camera A ND bad format"}));
    EXPECT_TRUE(json["field_deltas"]["nd_filter_desired_od"].is_null());
    EXPECT_EQ(json["field_deltas"]["t_stop"], 1.2);
    EXPECT_EQ(json["field_deltas"]["base_fps"], 0.0);
}

TEST_F(CalculatorViewModelTest, ExposureJsonReadsBackInPython) {
    const std::filesystem::path python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) GTEST_SKIP() << "python3 is not installed";
    ExposureDeltaViewModel model(*store);
    model.setField(ExposureSide::base, ExposureSideField::ei, "1600");
    const auto path = dir / "out.json";
    {
        std::ofstream out(path);
        out << model.outputJSON();
    }
    ChildSpec spec;
    spec.executable = python;
    spec.arguments = {"-c",
                      "import json,sys; d=json.load(open(sys.argv[1])); "
                      "print(list(d), d['stop_breakdown']['ei'], d['field_deltas']['ei'])",
                      path.string()};
    const auto run = runChild(spec);
    ASSERT_TRUE(run.exit.succeeded()) << run.standardError;
    EXPECT_EQ(run.standardOutput, "['errors', 'exposure_difference', 'field_deltas', 'stop_breakdown'] 1.0 -800\n");
}

TEST_F(CalculatorViewModelTest, ShutterTextsStayInStep) {
    ExposureDeltaViewModel model(*store);
    // 180° at 23.976 fps is 1/47.952 s, which keeps its decimal.
    model.setField(ExposureSide::base, ExposureSideField::shutterAngle, "180");
    EXPECT_EQ(model.field(ExposureSide::base, ExposureSideField::shutterSpeed), "1/48.0");

    model.setField(ExposureSide::base, ExposureSideField::offSpeedFps, "24");
    EXPECT_EQ(model.field(ExposureSide::base, ExposureSideField::shutterSpeed), "1/48");

    model.setShutterMode(ExposureShutterMode::speed);
    model.setField(ExposureSide::base, ExposureSideField::shutterSpeed, "1/50");
    EXPECT_EQ(model.field(ExposureSide::base, ExposureSideField::shutterAngle), "172.8");
    model.setField(ExposureSide::base, ExposureSideField::shutterSpeed, "nonsense");
    EXPECT_EQ(model.field(ExposureSide::base, ExposureSideField::shutterAngle), "172.8");
    EXPECT_EQ(model.field(ExposureSide::base, ExposureSideField::shutterSpeed), "nonsense");

    model.setField(ExposureSide::base, ExposureSideField::shutterSpeed, "1/48");
    model.setShutterMode(ExposureShutterMode::angle);
    EXPECT_EQ(model.field(ExposureSide::base, ExposureSideField::shutterAngle), "180");

    model.setCameraPreset(ExposureCameraPreset::sonyVenice1, ExposureSide::desired);
    model.applyDefaultEI(defaultEIOptions(ExposureCameraPreset::sonyVenice1)[1], ExposureSide::desired);
    EXPECT_EQ(model.field(ExposureSide::desired, ExposureSideField::ei), "2500");
    EXPECT_EQ(model.cameraPreset(ExposureSide::desired), ExposureCameraPreset::sonyVenice1);
}

TEST_F(CalculatorViewModelTest, ScreenNitsEditsAndReset) {
    ExposureDeltaViewModel model(*store);
    auto solution = model.screenNitsSolution();
    ASSERT_TRUE(solution);
    EXPECT_NEAR(solution->requiredEI, 804.23, 0.01);

    model.setScreenNitsField(ScreenNitsInput::fps, "24");
    EXPECT_EQ(model.screenNitsField(ScreenNitsInput::shutterSpeed), "1/48");
    model.setScreenNitsShutterMode(ExposureShutterMode::speed);
    model.setScreenNitsField(ScreenNitsInput::shutterSpeed, "1/50");
    EXPECT_EQ(model.screenNitsField(ScreenNitsInput::shutterAngle), "172.8");

    model.setScreenNitsField(ScreenNitsInput::fps, "");
    model.setScreenNitsShutterMode(ExposureShutterMode::angle);
    EXPECT_EQ(model.settings().screenNits.shutterMode, ExposureShutterMode::angle);
    EXPECT_EQ(model.screenNitsField(ScreenNitsInput::shutterAngle), "172.8");

    model.resetScreenNitsDefaults();
    EXPECT_EQ(model.settings().screenNits, ScreenNitsValues::defaults());
}

TEST_F(CalculatorViewModelTest, SwitchingShutterUnitsThereAndBackKeepsTheFigures) {
    // 180° at 23.976 fps shows as 1/48.0 s, which read back is 179.8°; a
    // figure typed in speed (1/50 s, 172.6°) must come back as typed too.
    ExposureDeltaViewModel model(*store);
    for (const auto& [fps, angle, speed] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"23.976", "180", ""}, {"23.976", "", "1/50"}, {"24", "172.8", ""}, {"25", "", "1/60"}}) {
        SCOPED_TRACE(fps + " " + angle + speed);
        model.resetScreenNitsDefaults();
        model.setShutterMode(ExposureShutterMode::angle);
        model.setScreenNitsField(ScreenNitsInput::fps, fps);
        model.setField(ExposureSide::base, ExposureSideField::offSpeedFps, fps);
        const auto typedIn = angle.empty() ? ExposureShutterMode::speed : ExposureShutterMode::angle;
        const auto other = angle.empty() ? ExposureShutterMode::angle : ExposureShutterMode::speed;
        model.setScreenNitsShutterMode(typedIn);
        model.setShutterMode(typedIn);
        if (angle.empty()) {
            model.setScreenNitsField(ScreenNitsInput::shutterSpeed, speed);
            model.setField(ExposureSide::base, ExposureSideField::shutterSpeed, speed);
        } else {
            model.setScreenNitsField(ScreenNitsInput::shutterAngle, angle);
            model.setField(ExposureSide::base, ExposureSideField::shutterAngle, angle);
        }
        const auto nits = model.settings().screenNits;
        const auto base = model.settings().base;
        for (int round = 0; round < 2; ++round) {
            model.setScreenNitsShutterMode(other);
            model.setShutterMode(other);
            model.setScreenNitsShutterMode(typedIn);
            model.setShutterMode(typedIn);
        }
        EXPECT_EQ(model.settings().screenNits.shutterAngle, nits.shutterAngle);
        EXPECT_EQ(model.settings().screenNits.shutterSpeed, nits.shutterSpeed);
        EXPECT_EQ(model.settings().base.shutterAngle, base.shutterAngle);
        EXPECT_EQ(model.settings().base.shutterSpeed, base.shutterSpeed);
    }
}

TEST_F(CalculatorViewModelTest, ApplyAndSnapshotGoThroughTheStore) {
    auto model = std::make_unique<ExposureDeltaViewModel>(*store);
    auto flicker = std::make_unique<FlickerFreeViewModel>(*store);
    const auto exported = store->exportUniversalSettings("test");
    EXPECT_NE(exported.document.find("\"exposure_delta\""), std::string::npos);
    EXPECT_NE(exported.document.find("\"flicker_free\""), std::string::npos);

    // A record that does not read applies nothing, not even its neighbour's.
    const auto result = store->importUniversalSettings(
        R"({"exposure_delta": {"shutter_mode": "shutter"}, "flicker_free": {"fps": "500"}})");
    EXPECT_EQ(result.failed, std::vector<ModuleID>{ModuleID::exposureDelta});
    EXPECT_TRUE(result.applied.empty());
    EXPECT_EQ(model->settings(), ExposureSettings::defaults());
    EXPECT_EQ(flicker->settings().fps, FlickerFreeSettings::defaults().fps);
    // An applied frame rate is kept as it came and reported by the results.
    EXPECT_EQ(store->importUniversalSettings(R"({"flicker_free": {"fps": "500"}})").applied,
              std::vector<ModuleID>{ModuleID::flickerFree});
    EXPECT_EQ(flicker->settings().fps, "500");
    EXPECT_EQ(flicker->results().errors, std::vector<std::string>{"Frame rate must be between 1 and 120 FPS."});

    model.reset();
    flicker.reset();
    const auto afterwards = store->importUniversalSettings(R"({"exposure_delta": {}, "flicker_free": {}})");
    EXPECT_EQ(afterwards.applied.size(), 0U);
}

TEST_F(CalculatorViewModelTest, ExposureStartsFromDefaultsWhenTheStoredRecordIsBad) {
    defaults.inner.setData(exposureKey, R"({"base": {"fps": "24"}})");
    ExposureDeltaViewModel model(*store);
    EXPECT_EQ(model.settings(), ExposureSettings::defaults());
    EXPECT_EQ(defaults.writes[exposureKey], 0);
}

TEST_F(CalculatorViewModelTest, FlickerStartsWithAValidFrameRate) {
    {
        FlickerFreeViewModel model(*store);
        EXPECT_EQ(model.settings(), FlickerFreeSettings::defaults());
        const auto results = model.results();
        ASSERT_EQ(results.options.size(), 2U);
        EXPECT_DOUBLE_EQ(results.options[0].angle, 144);
        EXPECT_TRUE(results.options[0].isRecommended);
        EXPECT_NEAR(results.options[0].stops, -0.32, 0.005);
        EXPECT_DOUBLE_EQ(results.options[1].speedSeconds, 1.0 / 60);
        EXPECT_FALSE(results.allSafe);
    }
    defaults.inner.setData(flickerKey, R"({"fps": "500", "flicker_source": "hz50"})");
    FlickerFreeViewModel model(*store);
    EXPECT_EQ(model.settings().fps, "48");
    EXPECT_EQ(model.settings().flickerSource, FlickerSource::hz50);
    EXPECT_EQ(defaults.writes[flickerKey], 0);
}

TEST_F(CalculatorViewModelTest, FlickerResultsForTypedFrameRates) {
    FlickerFreeViewModel model(*store);
    const auto run = [&](const char* fps, FlickerSource source) {
        model.setFlickerSource(source);
        model.setFps(fps);
        return model.results();
    };
    auto r = run("24", FlickerSource::hz50);
    ASSERT_EQ(r.options.size(), 4U);
    EXPECT_TRUE(r.options[1].isRecommended);
    EXPECT_DOUBLE_EQ(r.options[1].speedSeconds, 1.0 / 50);

    r = run("100", FlickerSource::hz60);
    ASSERT_EQ(r.options.size(), 1U);
    EXPECT_DOUBLE_EQ(r.options[0].angle, 300);
    EXPECT_TRUE(r.options[0].isRecommended);

    r = run("120", FlickerSource::hz50);
    EXPECT_TRUE(r.options.empty());
    EXPECT_EQ(r.suggestedHz, 200.0);

    const struct {
        const char* text;
        const char* message;
    } bad[] = {{"", "Enter a frame rate."},
               {"   ", "Enter a frame rate."},
               {"abc", "Frame rate must be a number."},
               {"23,976", "Frame rate must be a number."},
               {"inf", "Frame rate must be a number."},
               {"nan", "Frame rate must be a number."},
               {"0.5", "Frame rate must be between 1 and 120 FPS."},
               {"121", "Frame rate must be between 1 and 120 FPS."}};
    for (const auto& c : bad) {
        r = run(c.text, FlickerSource::hz60);
        EXPECT_EQ(r.errors, std::vector<std::string>{c.message}) << c.text;
        EXPECT_TRUE(r.options.empty());
        EXPECT_FALSE(r.fps);
    }
    EXPECT_EQ(run(" 1 ", FlickerSource::hz60).fps, 1.0);
    EXPECT_EQ(run("120", FlickerSource::hz60).fps, 120.0);
}

TEST_F(CalculatorViewModelTest, AllSafeExactlyWhenTheBeatVanishes) {
    FlickerFreeViewModel model(*store);
    const auto allSafe = [&](double fps, FlickerSource source) {
        model.setFlickerSource(source);
        model.setFps(fmt::format("{}", fps));
        return model.results().allSafe;
    };
    // Whole rates are safe exactly when they divide the flicker frequency.
    for (int fps = 1; fps <= 120; ++fps) {
        EXPECT_EQ(allSafe(fps, FlickerSource::hz50), 100 % fps == 0) << fps << " fps, 50 Hz mains";
        EXPECT_EQ(allSafe(fps, FlickerSource::hz60), 120 % fps == 0) << fps << " fps, 60 Hz mains";
    }
    // The 1000/1001 rates beat at 0.12 Hz under 60 Hz mains: too slow to see.
    for (const double fps : {23.976, 29.97, 59.94, 119.88}) EXPECT_TRUE(allSafe(fps, FlickerSource::hz60)) << fps;
    // 101 and 119 fps beat at 1 Hz and pump visibly.
    EXPECT_FALSE(allSafe(101, FlickerSource::hz50));
    EXPECT_FALSE(allSafe(119, FlickerSource::hz60));
}

TEST_F(CalculatorViewModelTest, CountryAndSourceStayConsistent) {
    FlickerFreeViewModel model(*store);
    model.selectCountry("Germany");
    EXPECT_EQ(model.settings().flickerSource, FlickerSource::hz50);
    model.selectCountry("Japan");
    EXPECT_EQ(model.settings().flickerSource, FlickerSource::hz50);
    model.setFlickerSource(FlickerSource::hz60);
    EXPECT_EQ(model.settings().country, "Japan");
    model.selectCountry("Atlantis");
    EXPECT_EQ(model.settings().country, "Atlantis");
    EXPECT_FALSE(model.selectedCountryStandard());
    EXPECT_EQ(model.settings().flickerSource, FlickerSource::hz60);
    model.selectCountry("Canada");
    model.setFlickerSource(FlickerSource::hz50);
    EXPECT_EQ(model.settings().country, "");
    model.selectCountry("Canada");
    EXPECT_EQ(model.settings().flickerSource, FlickerSource::hz60);
    model.clearCountry();
    EXPECT_EQ(model.settings().country, "");
    EXPECT_EQ(store->load<FlickerFreeSettings>(ModuleID::flickerFree), model.settings());
}

} // namespace
} // namespace reelkit
