#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include <QImage>
#include <QLocale>

#include "calculators/ExposureDeltaCalculator.h"
#include "platform/ChildProcess.h"
#include "platform/TextFormat.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace Calc = ExposureDeltaCalculator;

Calc::NormalizedSide side(ExposureSide which, double offSpeed, double angle, double tStop, double ei, double nd = 0,
                          double fps = 23.976) {
    Calc::NormalizedSide s;
    s.side = which;
    s.fps = fps;
    s.offSpeedFps = offSpeed;
    s.ndOD = nd;
    s.shutterAngle = angle;
    s.shutterSpeed = angle / 360.0 / offSpeed;
    s.tStop = tStop;
    s.ei = ei;
    return s;
}

/// Every text this calculator writes, checked exactly. Run once in the C
/// locale and once under a German locale, where a decimal comma must never
/// appear.
void checkTexts() {
    const struct {
        std::optional<std::string> text;
        std::optional<double> value;
        const char* failure;
    } nd[] = {
        {"", 0.0, nullptr},
        {"  ND 0.6  ", 0.6, nullptr},
        {"Clear", 0.0, nullptr},
        {"NONE", 0.0, nullptr},
        {"nd 0", 0.0, nullptr},
        {"ND 0.0", 0.0, nullptr},
        {"nd0.6", 0.6, nullptr},
        {".9", 0.9, nullptr},
        {"3", 3.0, nullptr},
        {"ND", std::nullopt, "bad format"},
        {"-0.3", std::nullopt, "bad format"},
        {"0.3nd", std::nullopt, "bad format"},
        {std::nullopt, std::nullopt, "is required"},
    };
    for (const auto& c : nd) {
        const auto result = Calc::parseND(c.text);
        const auto label = c.text.value_or("<absent>");
        if (c.value) {
            ASSERT_TRUE(result.succeeded()) << label;
            EXPECT_DOUBLE_EQ(result.value(), *c.value) << label;
        } else {
            ASSERT_FALSE(result.succeeded()) << label;
            EXPECT_EQ(result.failure(), c.failure) << label;
        }
    }

    const std::string invalid = "invalid format (use 1/48 or 0.0208)";
    const struct {
        std::optional<std::string> text;
        std::optional<double> seconds;
        std::string failure;
    } speeds[] = {
        {"1/48", 1.0 / 48, ""},      {"1/48S", 1.0 / 48, ""},   {"1/48s", 1.0 / 48, ""},
        {"1/48 s", std::nullopt, invalid}, {"48", std::nullopt, invalid}, {"1", 1.0, ""},
        {"1/0.5", 2.0, ""},          {"1/0", std::nullopt, invalid},    {"0.0208", 0.0208, ""},
        {"   ", std::nullopt, "is required"}, {"1/48\n", 1.0 / 48, ""}, {"1 / 50", 1.0 / 50, ""},
        {std::nullopt, std::nullopt, "is required"},
    };
    for (const auto& c : speeds) {
        const auto result = Calc::parseShutterSpeed(c.text);
        const auto label = c.text.value_or("<absent>");
        if (c.seconds) {
            ASSERT_TRUE(result.succeeded()) << label;
            EXPECT_DOUBLE_EQ(result.value(), *c.seconds) << label;
        } else {
            ASSERT_FALSE(result.succeeded()) << label;
            EXPECT_EQ(result.failure(), c.failure) << label;
        }
    }

    const struct {
        std::optional<double> seconds;
        const char* text;
    } shutterTexts[] = {
        {1.0 / 48, "1/48"}, {0.5, "1/2"}, {180.0 / 360.0 / 23.976, "1/48.0"},
        {0.0, ""},         {-1.0, ""},   {std::nullopt, ""},
        {1e-25, "1/9999999999999998758486016"},
    };
    for (const auto& c : shutterTexts) EXPECT_EQ(Calc::formatShutterSpeed(c.seconds), c.text) << c.text;

    const struct {
        double value;
        int places;
        bool isSigned;
        const char* text;
    } stops[] = {
        {1.029, 2, true, "+1.03 stops"}, {-0.5, 2, false, "0.50 stops"}, {0.0, 2, true, "0.00 stops"},
        {5e-8, 2, true, "0.00 stops"},   {-0.004, 2, true, "-0.00 stops"}, {-1.25, 1, true, "-1.3 stops"},
    };
    for (const auto& c : stops) EXPECT_EQ(Calc::formatStops(c.value, c.places, c.isSigned), c.text) << c.text;

    EXPECT_EQ(Calc::cameraADeltaSentence(std::nullopt), "Camera A exposure cannot be calculated");
    EXPECT_EQ(Calc::cameraADeltaSentence(-1.5), "Camera A is 1.50 stops darker than Camera B");
    EXPECT_EQ(Calc::cameraADeltaSentence(0.005), "Camera A is 0.01 stops brighter than Camera B");
    EXPECT_EQ(Calc::cameraADeltaSentence(1.029), "Camera A is 1.03 stops brighter than Camera B");
    EXPECT_EQ(Calc::cameraADeltaSentence(0.004), "Camera A matches Camera B");

    const auto a = side(ExposureSide::base, 23.976, 180, 2.8, 800);
    auto b = side(ExposureSide::desired, 23.976, 180, 4.0, 800);
    const auto stopsAB = Calc::breakdown(a, b, ExposureShutterMode::angle).total();
    EXPECT_EQ(Calc::buildSummary(a, b, stopsAB, ExposureShutterMode::angle),
              "T-stop 2.8 -> 4. Camera A is 1.03 stops brighter than Camera B");
    EXPECT_EQ(Calc::buildSummary(a, a, 0.0, ExposureShutterMode::angle), "Camera A matches Camera B");
    b = side(ExposureSide::desired, 48, 172.8, 2.8, 1600, 0.6, 24);
    EXPECT_EQ(Calc::buildSummary(a, b, std::nullopt, ExposureShutterMode::speed),
              "Base FPS 23.976 -> 24. Shooting FPS 23.976 -> 48. Shutter speed 1/48.0 -> 1/100. ND 0 -> 0.6. "
              "EI 800 -> 1600. Camera A exposure cannot be calculated");

    EXPECT_EQ(formattedForExposureInput(180), "180");
    EXPECT_EQ(formattedForExposureInput(172.8), "172.8");
    EXPECT_EQ(formattedForExposureInput(0.0208), "0.021");
    EXPECT_EQ(formattedForExposureInput(90.25), "90.25");
}

TEST(ExposureDeltaCalculatorTest, TextsAreExactInTheCLocale) { checkTexts(); }

TEST(ExposureDeltaCalculatorTest, TextsKeepTheDecimalPointUnderAGermanLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (Debian locales-all)";
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    checkTexts();
    QLocale::setDefault(previous);
    std::setlocale(LC_ALL, "C");
}

TEST(ExposureDeltaCalculatorTest, StrictNumbersRefuseSurroundingBlanks) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"24", 24.0}, {" 24", std::nullopt}, {"24 ", std::nullopt}, {"", std::nullopt},
                 {"0x10", 16.0}, {"inf", INFINITY}, {"2,8", std::nullopt}, {"\t2.8", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(Calc::strictNumber(c.text), c.value) << c.text;
}

TEST(ExposureDeltaCalculatorTest, ValidationMessagesComeInFieldOrder) {
    const auto run = [](const ExposureSideValues& values, ExposureSide which, ExposureShutterMode mode) {
        std::vector<std::string> errors;
        auto result = Calc::validate(values, which, mode, errors);
        return std::make_pair(result, errors);
    };

    ExposureSideValues empty{"", "", "", "", "", "", ""};
    auto [result, errors] = run(empty, ExposureSide::base, ExposureShutterMode::angle);
    EXPECT_FALSE(result.normalized);
    EXPECT_TRUE(result.ndValid) << "an empty ND text is clear glass";
    EXPECT_EQ(errors, (std::vector<std::string>{"Camera A Base FPS must be greater than 0",
                                                "Camera A Shooting / Off-Speed FPS must be greater than 0",
                                                "Camera A Shutter angle must be greater than 0",
                                                "Camera A T-stop must be greater than 0",
                                                "Camera A EI must be greater than 0"}));

    auto values = ExposureSideValues::defaults();
    values.shutterAngle = " 180";
    std::tie(result, errors) = run(values, ExposureSide::desired, ExposureShutterMode::angle);
    EXPECT_EQ(errors, std::vector<std::string>{"Camera B Shutter angle must be greater than 0"});

    values = ExposureSideValues::defaults();
    values.offSpeedFps = "24";
    values.shutterSpeed = "";
    std::tie(result, errors) = run(values, ExposureSide::base, ExposureShutterMode::speed);
    ASSERT_TRUE(result.normalized);
    EXPECT_DOUBLE_EQ(result.normalized->shutterSpeed, 1.0 / 48);
    EXPECT_DOUBLE_EQ(result.normalized->shutterAngle, 180);

    values.offSpeedFps = "0";
    values.shutterSpeed = "1/50";
    std::tie(result, errors) = run(values, ExposureSide::desired, ExposureShutterMode::speed);
    EXPECT_EQ(errors, (std::vector<std::string>{"Camera B Shooting / Off-Speed FPS must be greater than 0",
                                                "Camera B Shutter speed invalid"}));

    values = ExposureSideValues::defaults();
    values.shutterSpeed = "48";
    values.ndFilter = "ND x";
    std::tie(result, errors) = run(values, ExposureSide::desired, ExposureShutterMode::speed);
    EXPECT_EQ(errors, (std::vector<std::string>{"Camera B ND bad format",
                                                "Camera B Shutter speed invalid format (use 1/48 or 0.0208)"}));
}

TEST(ExposureDeltaCalculatorTest, StopTermsFollowTheSignConvention) {
    const auto base = side(ExposureSide::base, 23.976, 180, 2.8, 800);
    const struct {
        const char* name;
        Calc::NormalizedSide a;
        Calc::NormalizedSide b;
        ExposureShutterMode mode;
        double stops;
    } cases[] = {
        {"defaults", base, base, ExposureShutterMode::angle, 0.0},
        {"T2.8 against T4", base, side(ExposureSide::desired, 23.976, 180, 4.0, 800), ExposureShutterMode::angle,
         2 * std::log2(4.0 / 2.8)},
        {"EI 1600 against 800", side(ExposureSide::base, 23.976, 180, 2.8, 1600), base, ExposureShutterMode::angle, 1.0},
        {"shooting 48 against 24", side(ExposureSide::base, 48, 180, 2.8, 800),
         side(ExposureSide::desired, 24, 180, 2.8, 800), ExposureShutterMode::angle, -1.0},
        {"only the base frame rate differs", side(ExposureSide::base, 48, 180, 2.8, 800, 0, 24),
         side(ExposureSide::desired, 48, 180, 2.8, 800, 0, 48), ExposureShutterMode::angle, 0.0},
        {"ND 0.3 on B", base, side(ExposureSide::desired, 23.976, 180, 2.8, 800, 0.3), ExposureShutterMode::angle,
         0.3 * Calc::ndStopsPerOD},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Calc::breakdown(c.a, c.b, c.mode).total(), c.stops, 1e-12) << c.name;
        EXPECT_NEAR(Calc::exposureRatio(c.a, c.b, c.mode), std::exp2(c.stops), 1e-12) << c.name;
    }

    // In speed mode the shooting rate has no effect of its own.
    auto a = side(ExposureSide::base, 48, 180, 2.8, 800);
    auto b = side(ExposureSide::desired, 24, 180, 2.8, 800);
    b.shutterSpeed = a.shutterSpeed;
    EXPECT_EQ(Calc::breakdown(a, b, ExposureShutterMode::speed).total(), 0.0);
}

/// exiftool's light value of a still tagged with f-number, exposure time and
/// ISO is an independent account of the speed-mode stops: Camera A's stops
/// over Camera B equal LV(B) − LV(A).
TEST(ExposureDeltaCalculatorTest, SpeedModeStopsAgreeWithExiftoolLightValues) {
    const std::filesystem::path exiftool = "/usr/bin/exiftool";
    if (!std::filesystem::exists(exiftool)) GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    test::TempDir dir;
    const auto tagged = [&](const char* name, const char* fNumber, const char* time, const char* iso) {
        const auto path = dir / name;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::gray);
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
        ChildSpec spec;
        spec.executable = exiftool;
        spec.arguments = {"-q", "-overwrite_original", std::string("-FNumber=") + fNumber,
                          std::string("-ExposureTime=") + time, std::string("-ISO=") + iso, path.string()};
        EXPECT_TRUE(runChild(spec).exit.succeeded());
        spec.arguments = {"-n", "-s3", "-LightValue", path.string()};
        const auto run = runChild(spec);
        return parseDoubleC(run.standardOutput.substr(0, run.standardOutput.find('\n'))).value_or(NAN);
    };
    const double lvA = tagged("a.jpg", "2.8", "1/50", "1600");
    const double lvB = tagged("b.jpg", "5.6", "1/200", "400");

    std::vector<std::string> errors;
    ExposureSideValues a{"25", "25", "ND 0", "", "1/50", "2.8", "1600"};
    ExposureSideValues b{"25", "25", "ND 0", "", "1/200", "5.6", "400"};
    const auto va = Calc::validate(a, ExposureSide::base, ExposureShutterMode::speed, errors);
    const auto vb = Calc::validate(b, ExposureSide::desired, ExposureShutterMode::speed, errors);
    ASSERT_TRUE(va.normalized && vb.normalized) << errors.front();
    const double stops = Calc::breakdown(*va.normalized, *vb.normalized, ExposureShutterMode::speed).total();
    EXPECT_NEAR(stops, lvB - lvA, 0.01);
    EXPECT_NEAR(stops, 6.0, 1e-9);
}

} // namespace
} // namespace reelkit
