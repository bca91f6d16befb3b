/*
 * These tests cover the camera records: resolutions, recording formats, imager modes and whole
 * camera models, with the codec and manufacturer texts they are stored under. They check values
 * derived across the nesting, from a camera through its variants and modes down to the codecs of
 * each format, and the fallbacks used when optional data is absent. The rest concerns the JSON
 * form, where absent, empty and false are kept apart and unreadable input raises
 * reelkit::JsonRecordError.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "model/CameraRecords.h"
#include "platform/JsonRecord.h"

namespace tarsil {
namespace {

using nlohmann::ordered_json;

// Sets the identity, active photosites and sensor size, and leaves the optional fields absent.
// ModeStoredForm depends on that when it lists the exact keys of a minimal mode.
ImagerMode mode(const char* id, std::int64_t w = 4096, std::int64_t h = 2160) {
    ImagerMode m;
    m.id = id;
    m.displayName = id;
    m.activePhotositesW = w;
    m.activePhotositesH = h;
    m.sensorWidthMM = 24.9;
    m.sensorHeightMM = 13.1;
    return m;
}

// The raster text also becomes the resolution's ID, so two formats built with the same text share
// one ID.
RecordingFormat format(const char* raster, std::vector<Codec> codecs) {
    RecordingFormat f;
    f.resolution = Resolution(raster, 4096, 2160);
    f.codecs = std::move(codecs);
    return f;
}

TEST(CameraRecordsTest, Resolutions) {
    // Without a fourth argument the display name doubles as the ID.
    const Resolution named("HD 1920x1080", 1920, 1080);
    EXPECT_EQ(named.id, "HD 1920x1080");
    EXPECT_EQ(Resolution("4K", 4096, 2160, "uhd-4k").id, "uhd-4k");
    const auto json = ordered_json::parse(R"({"id": "HD 1920x1080", "displayName": "HD 1920x1080", "width": 1920, "height": 1080})");
    EXPECT_EQ(Resolution::fromJson(json), named);
    // A fractional height is refused rather than cut down to 1080, and null does not count as
    // zero.
    for (ordered_json bad : {ordered_json(nullptr), ordered_json("1080"), ordered_json(1080.5)}) {
        auto changed = json;
        changed["height"] = bad;
        EXPECT_THROW(Resolution::fromJson(changed), reelkit::JsonRecordError) << bad.dump();
    }
    auto missing = json;
    missing.erase("height");
    EXPECT_THROW(Resolution::fromJson(missing), reelkit::JsonRecordError);
}

TEST(CameraRecordsTest, ModeDerivedValues) {
    auto m = mode("m");
    // Both formats use raster "A" and have one codec in common, which shows where duplicates are
    // merged and where they are not.
    m.recordingFormats = {format("A", {Codec::proRes422HQ, Codec::arriRaw}),
                          format("A", {Codec::proRes4444, Codec::proRes422HQ})};
    // Codecs are merged across formats in order of first appearance, so the repeated ProRes 422 HQ
    // is listed once, in front.
    EXPECT_EQ(m.supportedCodecs(), (std::vector<Codec>{Codec::proRes422HQ, Codec::arriRaw, Codec::proRes4444}));
    // Resolutions are not merged: both entries for "A" remain.
    EXPECT_EQ(m.supportedResolutions().size(), 2u);
    // Asking for one raster uses the first format that matches. Combining both "A" formats would
    // give three codecs, not two.
    EXPECT_EQ(m.supportedCodecs("A").size(), 2u);
    EXPECT_TRUE(m.supportedCodecs("B").empty());
    EXPECT_EQ(m.photositeCount(), 4096 * 2160);
    // The image circle is the diagonal of the sensor area: the square root of 24.9 squared plus
    // 13.1 squared, about 28.14 mm.
    EXPECT_NEAR(m.imageCircleMM(), std::sqrt(24.9 * 24.9 + 13.1 * 13.1), 1e-12);

    EXPECT_FALSE(m.isWindowed());
    // Without full-sensor counts a mode is not reported as windowed. Here the width matches the
    // full sensor, but 2160 rows out of 3000 are enough to make it so.
    m.fullSensorPhotositesW = 4096;
    m.fullSensorPhotositesH = 3000;
    EXPECT_TRUE(m.isWindowed());
    // A stated readout of scaled full coverage overrides the comparison of photosite counts.
    m.sensorReadout = SensorReadout::scaledFullCoverage;
    EXPECT_FALSE(m.isWindowed());

    EXPECT_EQ(m.photositePitchMicrons(), std::nullopt);  // scaled, no full-sensor millimetres
    // For a scaled readout the pitch comes from the full sensor: 28.0 mm / 4096 x 1000, about 6.84
    // microns. The active width of 24.9 mm is not used.
    m.fullSensorWidthMM = 28.0;
    EXPECT_NEAR(*m.photositePitchMicrons(), 28.0 / 4096 * 1000, 1e-12);
    // An explicit false withholds the pitch even though the figures to compute it are present.
    // Clearing the flag below restores it, so an absent flag counts as published.
    m.physicalGeometryPublished = false;
    EXPECT_EQ(m.photositePitchMicrons(), std::nullopt);
    EXPECT_FALSE(m.hasPublishedPhysicalGeometry());
    m.physicalGeometryPublished.reset();
    m.fullSensorWidthMM.reset();
    // A windowed crop is measured on its active area, 24.9 mm / 4096 x 1000, about 6.08 microns,
    // and needs no full-sensor width.
    m.sensorReadout = SensorReadout::windowedCrop;
    EXPECT_NEAR(*m.photositePitchMicrons(), 24.9 / 4096 * 1000, 1e-12);
    EXPECT_TRUE(m.hasPublishedPhysicalGeometry());
}

TEST(CameraRecordsTest, MaxFrameRates) {
    auto f = format("A", {Codec::arriRaw});
    f.maxFPS = 120;
    // Without a per-codec table the general limit applies to whatever codec is asked for, even one
    // this format does not list.
    EXPECT_EQ(f.maxFPSFor(Codec::proRes422), 120);
    // Once a table exists it is the sole source: a codec missing from it has no known limit and
    // does not fall back to 120.
    f.maxFPSByCodec = std::map<Codec, double>{{Codec::arriRaw, 60}};
    EXPECT_EQ(f.maxFPSFor(Codec::proRes422), std::nullopt);
    EXPECT_EQ(f.maxFPSFor(Codec::arriRaw), 60);
    // An empty table still counts as present. It is stored as an empty array, while an absent
    // table writes no key, so the two remain distinct when read back.
    f.maxFPSByCodec->clear();
    EXPECT_EQ(f.maxFPSFor(Codec::arriRaw), std::nullopt);
    EXPECT_EQ(f.toJson()["maxFPSByCodec"], ordered_json::array());
    f.maxFPSByCodec.reset();
    EXPECT_FALSE(f.toJson().contains("maxFPSByCodec"));

    auto json = format("A", {}).toJson();
    // The table is stored as a flat array of alternating codec and rate, so four elements make two
    // entries.
    json["maxFPSByCodec"] = ordered_json::parse(R"(["ARRIRAW", 60, "ProRes 422 HQ", 48])");
    EXPECT_EQ(RecordingFormat::fromJson(json).maxFPSByCodec->size(), 2u);
    // When a codec is repeated, the later rate replaces the earlier one.
    json["maxFPSByCodec"] = ordered_json::parse(R"(["ARRIRAW", 60, "ARRIRAW", 30])");
    EXPECT_EQ(RecordingFormat::fromJson(json).maxFPSFor(Codec::arriRaw), 30);
    // In turn: a codec without a rate, a codec in the wrong letter case, an object in place of the
    // array, and a rate given as text.
    for (const char* bad : {R"(["ARRIRAW", 60, "ProRes 422 HQ"])", R"(["arriraw", 60])", R"({"ARRIRAW": 60})",
                            R"(["ARRIRAW", "60"])"}) {
        json["maxFPSByCodec"] = ordered_json::parse(bad);
        EXPECT_THROW(RecordingFormat::fromJson(json), reelkit::JsonRecordError) << bad;
    }
    // Codec order is part of a format's value, so the same codecs in another order make a
    // different format.
    auto reordered = format("A", {Codec::arriRaw, Codec::proRes422});
    auto other = format("A", {Codec::proRes422, Codec::arriRaw});
    EXPECT_NE(reordered, other);
}

TEST(CameraRecordsTest, ModeStoredForm) {
    const auto minimal = mode("m");
    const auto json = minimal.toJson();
    // ordered_json keeps insertion order, so this checks the order in which keys are written as
    // well as which are present. Optional fields that were not set must not appear.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "displayName", "activePhotositesW", "activePhotositesH",
                                              "sensorWidthMM", "sensorHeightMM", "recordingFormats",
                                              "isAnamorphicNative"}));
    EXPECT_EQ(ImagerMode::fromJson(json), minimal);

    // Sets the optional fields, including those of the nested recording format, so that one
    // forgotten in writing or reading shows up as inequality after the round trip.
    auto full = mode("full");
    full.recordingFormats = {format("A", {Codec::hevc})};
    full.recordingFormats[0].supportedLensSqueezes = std::vector<double>{1.0, 2.0};
    full.resolutionTier = "4K";
    full.fullSensorPhotositesW = 4448;
    full.fullSensorPhotositesH = 3096;
    full.fullSensorWidthMM = 36.7;
    full.fullSensorHeightMM = 25.5;
    full.sonyFrameLineModeName = "6K 3:2";
    full.physicalGeometryPublished = false;
    full.captureOrientation = CaptureOrientation::portrait;
    full.storedRasterOrientation = StoredRasterOrientation::rotationMetadata;
    full.minimumAppVersion = "1.0";
    full.minimumOSVersion = "iOS 17.0+";
    full.verificationNote = "note";
    full.coverage = SensorCoverage::sixtyFiveMM;
    full.frameRateRange = "1-60";
    full.requiredLicense = "4K UHD";
    full.introducedInFirmware = "SUP 1.0";
    full.sensorReadout = SensorReadout::windowedCrop;
    const auto back = ImagerMode::fromJson(ordered_json::parse(full.toJson().dump()));
    EXPECT_EQ(back, full);
    EXPECT_EQ(hashValue(back), hashValue(full));
    EXPECT_EQ(full.toJson()["coverage"], "65mm");

    // The stored text is "65mm", so other capitals are refused. That the key is optional does not
    // make an unreadable value count as absent.
    auto capitals = json;
    capitals["coverage"] = "65MM";
    EXPECT_THROW(ImagerMode::fromJson(capitals), reelkit::JsonRecordError);
    auto nullRequired = json;
    nullRequired["isAnamorphicNative"] = nullptr;
    EXPECT_THROW(ImagerMode::fromJson(nullRequired), reelkit::JsonRecordError);

    auto notes = full;
    notes.verificationNote = "other";
    EXPECT_NE(notes, full);
    // Equal modes must hash alike even where the sign of a zero differs, while a NaN makes a mode
    // unequal to itself.
    auto zero = minimal, negativeZero = minimal;
    zero.sensorWidthMM = 0.0;
    negativeZero.sensorWidthMM = -0.0;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(hashValue(zero), hashValue(negativeZero));
    zero.sensorWidthMM = NAN;
    EXPECT_NE(zero, zero);
}

TEST(CameraRecordsTest, CodecTexts) {
    // The count is fixed, so adding or removing a codec has to be matched here.
    ASSERT_EQ(allCodecs.size(), 43u);
    // Reading each text back also shows that no two codecs share one, since a shared text could
    // yield just one of them.
    for (auto codec : allCodecs) EXPECT_EQ(fromString<Codec>(toString(codec)), codec);
    EXPECT_EQ(toString(Codec::hevc), "HEVC (H.265)");
    EXPECT_EQ(toString(Codec::raw16SDI), "16-bit RAW (SDI)");
    EXPECT_EQ(toString(Codec::pixboomRaw), "Pixboom Raw");
    // File name tokens are short forms separate from the stored texts.
    EXPECT_EQ(fileNameToken(Codec::appleProRes), "PRORES");
    EXPECT_EQ(fileNameToken(Codec::proRes422Proxy), "PR422PX");
    EXPECT_EQ(fromString<Codec>("prores 422 hq"), std::nullopt);
    EXPECT_EQ(toString(CameraManufacturer::blackmagic), "Blackmagic Design");
    EXPECT_EQ(fromString<CameraManufacturer>("Fujifilm"), std::nullopt);
}

TEST(CameraRecordsTest, CameraModesPerVariant) {
    CameraModel camera;
    camera.id = "phone";
    camera.imagerModes = {mode("own")};
    // With no software variants the camera's own modes are returned, whatever variant is asked
    // for.
    EXPECT_EQ(camera.imagerModesFor("anything")[0].id, "own");
    EXPECT_EQ(camera.defaultSoftwareVariantID(), std::nullopt);
    camera.softwareVariants = {{"wide", "Wide", {mode("w1")}}, {"tele", "Tele", {mode("t1"), mode("t2")}}};
    // Once variants exist, a missing or unknown variant ID leads to the first variant, not to the
    // camera's own modes.
    EXPECT_EQ(camera.imagerModesFor(std::nullopt)[0].id, "w1");
    EXPECT_EQ(camera.imagerModesFor("missing")[0].id, "w1");
    EXPECT_EQ(camera.imagerModesFor("tele").size(), 2u);
    EXPECT_EQ(camera.defaultSoftwareVariantID(), "wide");
    // The combined list still includes the camera's own modes, placed ahead of the variants: 1 + 1
    // + 2 = 4.
    const auto all = camera.allImagerModes();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].id, "own");

    // A flag set to false is written, while an absent one leaves no key, so the two can be told
    // apart after reading.
    camera.legacyCombined = false;
    camera.supportedLensSqueezes = {1.0, 1.3};
    const auto json = camera.toJson();
    EXPECT_EQ(json["legacyCombined"], false);
    EXPECT_EQ(CameraModel::fromJson(json), camera);
    camera.legacyCombined.reset();
    EXPECT_FALSE(camera.toJson().contains("legacyCombined"));
    // These keys are required even where the value was left at its default, as
    // frameLineFileSupport is here: an empty value has to be written, not omitted.
    for (const char* key : {"id", "manufacturer", "imagerModes", "softwareVariants", "frameLineFileSupport",
                            "supportedLensSqueezes"}) {
        auto broken = json;
        broken.erase(key);
        EXPECT_THROW(CameraModel::fromJson(broken), reelkit::JsonRecordError) << key;
    }
    auto other = camera;
    other.dataVerificationNote = "checked";
    EXPECT_NE(other, camera);
}

} // namespace
} // namespace tarsil
