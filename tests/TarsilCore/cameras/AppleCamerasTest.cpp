/*
 * Checks one maker's phones in the camera database, where the modes belong to the software
 * variants, one per lens, and the phone's own list is empty. The first test walks all phones for
 * counts and for the values their modes share; the second compares the modes of chosen lenses and
 * then pins single names, sizes and versions. Ids are nested: a mode id starts with its variant
 * id, and a raster id is the mode id with "-raster" added.
 */
#include <gtest/gtest.h>

#include "cameras/CameraDatabase.h"

namespace tarsil {
namespace {

namespace DB = CameraDatabase;

// Removes the variant id and the dash after it, keeping the order:
// "apple-iphone-duo-inner-facetime-1080p-landscape" becomes "1080p-landscape". The prefix is cut
// by length without being compared, and substr() throws std::out_of_range if an id is shorter than
// that length.
std::vector<std::string> suffixes(const std::vector<ImagerMode>& modes,
                                  const std::string& variantID) {
    std::vector<std::string> list;
    for (const auto& m : modes)
        list.push_back(m.id.substr(variantID.size() + 1));
    return list;
}

TEST(AppleCamerasTest, PhonesLensesAndModeCounts) {
    const auto apple = DB::cameras(CameraManufacturer::apple);
    // The order matters beyond the ids, because checks in the loop choose their expected text by
    // index: i < 2 covers the first two phones, i < 3 the third as well.
    const std::pair<const char*, std::size_t> expected[] = {
        {"apple-iphone-18-pro", 13},     {"apple-iphone-18-pro-max", 13},
        {"apple-iphone-duo", 9},         {"apple-iphone-17-pro", 16},
        {"apple-iphone-17-pro-max", 16}, {"apple-iphone-16-pro", 12},
        {"apple-iphone-16-pro-max", 12}, {"apple-iphone-15-pro", 15},
        {"apple-iphone-15-pro-max", 12},
    };
    // Ends the test on a different count; otherwise expected[i] could be read past its end.
    ASSERT_EQ(apple.size(), std::size(expected));
    std::size_t variants = 0, modes = 0;
    for (std::size_t i = 0; i < apple.size(); ++i) {
        const auto& camera = *apple[i];
        SCOPED_TRACE(camera.id);
        EXPECT_EQ(camera.id, expected[i].first);
        EXPECT_TRUE(camera.imagerModes.empty());
        EXPECT_EQ(camera.sensorPartNumber, "Unpublished");
        EXPECT_EQ(camera.supportedLensSqueezes, (std::vector<double>{1.0, 1.33, 1.55}));
        EXPECT_EQ(camera.captureProfileName,
                  i < 2 ? "Blackmagic Camera / Final Cut Camera" : "Blackmagic Camera for iOS");
        std::size_t phoneModes = 0;
        for (const auto& variant : camera.softwareVariants) {
            EXPECT_EQ(variant.id.rfind(camera.id + "-", 0), 0u);
            // The note is held on the phone and again on each variant, so a change has to reach
            // both.
            EXPECT_EQ(variant.verificationNote, camera.dataVerificationNote);
            for (const auto& m : variant.imagerModes) {
                // Zero marks an unpublished size and goes with hasPublishedPhysicalGeometry()
                // being false. Anything worked out from these millimetres, such as a photosite
                // pitch, would come out as 0.
                EXPECT_EQ(m.sensorWidthMM, 0);
                EXPECT_EQ(m.sensorHeightMM, 0);
                EXPECT_FALSE(m.hasPublishedPhysicalGeometry());
                // Holds for portrait modes too: their sizes are already turned, for example 2160 x
                // 3840, and need no further rotation.
                EXPECT_EQ(m.storedRasterOrientation, StoredRasterOrientation::uprightPixels);
                EXPECT_EQ(m.minimumOSVersion, i < 3 ? "iOS 27.0+" : "iOS 17.0+");
                // Stops before the lines below index recordingFormats[0], which an empty list does
                // not have.
                ASSERT_EQ(m.recordingFormats.size(), 1u);
                EXPECT_EQ(m.recordingFormats[0].resolution.id, m.id + "-raster");
                if (camera.id == "apple-iphone-duo") {
                    EXPECT_EQ(m.recordingFormats[0].codecs,
                              (std::vector<Codec>{Codec::hevc, Codec::h264}));
                }
            }
            phoneModes += variant.imagerModes.size();
        }
        // Adds up the modes of all the phone's variants; the table does not say how they are
        // spread among them.
        EXPECT_EQ(phoneModes, expected[i].second);
        variants += camera.softwareVariants.size();
        modes += phoneModes;
    }
    EXPECT_EQ(variants, 37u);
    // The sum of the table: 13 + 13 + 9 + 16 + 16 + 12 + 12 + 15 + 12.
    EXPECT_EQ(modes, 118u);
}

TEST(AppleCamerasTest, ModesFollowTheLensRules) {
    struct Case {
        const char* camera;
        const char* variant;
        std::vector<std::string> suffixes;
    };
    // Each list is complete and in order, so a mode added to one of these lenses fails the test
    // until it is entered here.
    const Case cases[] = {
        {"apple-iphone-17-pro",
         "apple-iphone-17-pro-main-24mm",
         {"4k-landscape", "1080p-landscape", "720p-landscape", "open-gate-1920x1440",
          "open-gate-4224x3024-external", "4k-portrait", "open-gate-3024x4224-external-portrait"}},
        {"apple-iphone-18-pro-max",
         "apple-iphone-18-pro-max-main-24mm",
         {"4k-landscape", "1080p-landscape", "720p-landscape", "raw-open-gate-4224x3024",
          "raw-native-17x9-4224x2240"}},
        {"apple-iphone-18-pro",
         "apple-iphone-18-pro-telephoto-100mm",
         {"4k-landscape", "1080p-landscape", "720p-landscape"}},
        {"apple-iphone-17-pro-max",
         "apple-iphone-17-pro-max-center-stage",
         {"4k-landscape", "1080p-landscape", "4k-portrait"}},
        {"apple-iphone-16-pro",
         "apple-iphone-16-pro-main-24mm",
         {"4k-landscape", "1080p-landscape", "720p-landscape", "open-gate-1920x1440"}},
        {"apple-iphone-15-pro",
         "apple-iphone-15-pro-crop-48mm",
         {"4k-landscape", "1080p-landscape", "720p-landscape"}},
        {"apple-iphone-15-pro-max",
         "apple-iphone-15-pro-max-truedepth",
         {"4k-landscape", "1080p-landscape"}},
        {"apple-iphone-duo", "apple-iphone-duo-inner-facetime", {"1080p-landscape"}},
    };
    // The variant id serves twice, for the lookup and as the prefix to cut off.
    for (const auto& c : cases)
        EXPECT_EQ(suffixes(DB::imagerModes(c.camera, std::string(c.variant)), c.variant),
                  c.suffixes)
            << c.variant;

    // The indexes below follow the first case above: [0] is "4k-landscape", [3]
    // "open-gate-1920x1440" and [5] "4k-portrait".
    const auto& main17 =
        DB::imagerModes("apple-iphone-17-pro", std::string("apple-iphone-17-pro-main-24mm"));
    EXPECT_EQ(main17[3].displayName, "Open Gate Internal \u00B7 Apple Log 2");
    // Portrait swaps the numbers themselves: 2160 wide and 3840 high, where the landscape raster
    // is 3840 x 2160.
    EXPECT_EQ(main17[5].activePhotositesW, 2160);
    EXPECT_EQ(main17[5].activePhotositesH, 3840);
    EXPECT_EQ(main17[5].captureOrientation, CaptureOrientation::portrait);
    EXPECT_EQ(main17[0].recordingFormats[0].resolution.id,
              "apple-iphone-17-pro-main-24mm-4k-landscape-raster");
    EXPECT_EQ(main17[0].recordingFormats[0].resolution.displayName,
              "4K UHD \u00B7 Landscape (3840 x 2160)");
    // The same suffix, "open-gate-1920x1440", also stands at [3] on this phone but with another
    // display name, so the name can't be derived from the suffix alone.
    EXPECT_EQ(
        DB::imagerModes("apple-iphone-16-pro", std::string("apple-iphone-16-pro-main-24mm"))[3]
            .displayName,
        "Open Gate \u00B7 Apple Log");

    const auto* raw =
        DB::imagerMode("apple-iphone-18-pro", std::string("apple-iphone-18-pro-main-24mm"),
                       "apple-iphone-18-pro-main-24mm-raw-native-17x9-4224x2240");
    // The lookup returns a pointer, null for an id it does not find, and the lines below
    // dereference it.
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->recordingFormats[0].codecs, std::vector<Codec>{Codec::appleProResRAW});
    EXPECT_EQ(raw->minimumAppVersion, "2.4");
    EXPECT_EQ(raw->minimumOSVersion, "iOS 27.0+");
    // Only the first 53 characters are compared, which ends inside a word; the rest of the note
    // can change without failing here.
    EXPECT_EQ(raw->verificationNote->substr(0, 53),
              "Apple's Final Cut Camera 2.4 documents 4224 x 2240 Pr");

    const auto* crop = DB::camera("apple-iphone-15-pro");
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->softwareVariants[1].displayName, "Rear \u00B7 2x \u00B7 48mm (sensor crop)");
    // A crop of the sensor is listed as a variant with modes of its own, though it is not a
    // separate camera; counting variants therefore does not count physical cameras.
    EXPECT_EQ(crop->softwareVariants[1].isPhysicalCamera, false);
    // The focal length equivalent is optional, and the last variant has none, so it must be tested
    // before use.
    EXPECT_FALSE(crop->softwareVariants.back().focalLengthEquivalent);
    // No variant asked for: the first lens's modes.
    EXPECT_EQ(DB::imagerModes("apple-iphone-duo", std::nullopt).front().id,
              "apple-iphone-duo-main-26mm-4k-landscape");
}

} // namespace
} // namespace tarsil
