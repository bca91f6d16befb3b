#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rf/RFScanModel.h"

namespace reelkit {
namespace {

RFScanResult scanOf(std::vector<SpectrumSample> samples) {
    RFScanResult result;
    result.samples = std::move(samples);
    return result;
}

TEST(RFScanModelTest, MeanPowerAveragesInDBWithInclusiveWindow) {
    auto scan = scanOf({{2409.0, -90}, {2410.0, -50}, {2412.0, -20}});
    EXPECT_EQ(scan.meanPower(2409.5, 0.5), -70);      // both ends on the edge, dB mean
    EXPECT_EQ(scan.meanPower(2410.0, 0.0), -50);      // zero width still holds the centre bin
    EXPECT_FALSE(scan.meanPower(2411.0, 0.5));        // between two bins
    EXPECT_FALSE(scanOf({}).meanPower(2410, 100));
}

TEST(RFScanModelTest, Identities) {
    EXPECT_EQ((WiFiNetwork{"MockNet-6", 6, 2437, -52}.id()), "MockNet-6\u00b76\u00b7-52");
    RFSignalShape shape;
    shape.classification = RFSignalClassification::narrowband;
    shape.centerMHz = 2410.04;
    shape.bandwidthMHz = 1.5;
    EXPECT_EQ(shape.id(), "narrowband-2410.0-1.5");
    shape.classification = RFSignalClassification::wifi;
    shape.centerMHz = 2437;
    shape.bandwidthMHz = 20.5;
    EXPECT_EQ(shape.id(), "wifi-2437.0-20.5");
}

TEST(RFScanModelTest, WiFiStatusMessages) {
    using Kind = WiFiScanStatus::Kind;
    EXPECT_EQ(WiFiScanStatus::failed("").message(), "Wi-Fi scan failed: ");
    EXPECT_EQ(WiFiScanStatus::failed("busy").message(), "Wi-Fi scan failed: busy");
    EXPECT_EQ(WiFiScanStatus{Kind::noInterface}.message(), "No Wi-Fi interface is available on this computer.");
    EXPECT_EQ(WiFiScanOutcome::mock().status.message(), "Mock Wi-Fi networks from the synthetic scan.");
    EXPECT_EQ(WiFiScanOutcome::notScanned().status.message(), "Wi-Fi scan has not run yet.");
    EXPECT_NE(WiFiScanStatus::failed("a"), WiFiScanStatus::failed("b"));
}

TEST(RFScanModelTest, RawValuesAreExact) {
    EXPECT_EQ(rfChannelLoadFromString("heavy"), RFChannelLoad::heavy);
    EXPECT_FALSE(rfChannelLoadFromString("HEAVY"));
    EXPECT_EQ(rfScanSourceFromString("wifiOnly"), RFScanSource::wifiOnly);
    EXPECT_FALSE(rfScanSourceFromString("wifionly"));
    EXPECT_EQ(rfSignalClassificationFromString("narrowband"), RFSignalClassification::narrowband);
}

TEST(RFScanModelTest, AttributionPrefersTheNetwork) {
    RFSignalShape shape;
    shape.classification = RFSignalClassification::narrowband;
    struct Case {
        std::optional<RFSignalShape> shape;
        std::optional<WiFiNetwork> network;
        const char* text;
    };
    RFSignalShape unknown = shape;
    unknown.classification = RFSignalClassification::unknown;
    for (const Case& c : {
             Case{shape, WiFiNetwork{"Studio", 6, 2437, -60}, "Wi-Fi Studio Ch 6"},
             Case{std::nullopt, std::nullopt, "No elevated RF shape"},
             Case{shape, std::nullopt, "Narrow-band"},
             Case{unknown, std::nullopt, "Unknown"},
         }) {
        RFChannelAssessment assessment;
        assessment.shape = c.shape;
        assessment.wifiNetwork = c.network;
        EXPECT_EQ(assessment.attribution(), c.text);
    }
}

TEST(RFScanModelTest, NaNFieldsNeverCompareEqual) {
    auto a = scanOf({{2400, std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_NE(a, a);
}

} // namespace
} // namespace reelkit
