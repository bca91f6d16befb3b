/*
 * Exercises the lookups into the camera catalogue, both by plain ids and by a ProjectState,
 * together with the id mapping and storage around them. Id lookups give pointers to shared
 * records, while state lookups can also build a result from the state, as the user-defined camera
 * shows. Replaced ids are mapped to current ones when stored JSON is read with the database's
 * canonicalizer. The remaining tests cover ordering, access from several threads, the default
 * state and the JSON round trip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cameras/CameraDatabase.h"
#include "platform/Uuid.h"

namespace tarsil {
namespace {

using nlohmann::ordered_json;
namespace DB = CameraDatabase;

// Fixes the variant to none, the codec to X-OCN ST and the squeeze to 1.0, so that tests vary just
// the three ids. The codec need not be one the named camera offers, because the tests here look at
// ids and rasters.
ProjectState stateFor(std::string camera, std::string mode, std::string resolution) {
    return ProjectState(std::move(camera), std::nullopt, std::move(mode), std::move(resolution),
                        Codec::xocnST, 1.0);
}

TEST(CameraDatabaseTest, ReplacedIdsMapOnceToTheirCurrentIds) {
    // Two replaced ids share one current camera, so the camera id alone no longer tells them
    // apart. The state reader test further down shows the software variant keeping that
    // difference.
    const std::pair<const char*, const char*> cameraIDs[] = {
        {"phantom-veo-4k", "phantom-flex4k"},
        {"gopro-mission-1-pro", "gopro-mission-1"},
        {"gopro-mission-1-pro-ils", "gopro-mission-1"},
    };
    for (const auto& [replaced, current] : cameraIDs)
        EXPECT_EQ(DB::canonicalCameraID(replaced), current);

    std::vector<std::pair<std::string, std::string>> modeIDs{{"veo4k-4k-16-9", "flex4k-4k-16-9"},
                                                             {"veo4k-4k-17-9", "flex4k-4k-17-9"}};
    for (const char* suffix : {"46k-3x2", "46k-16x9", "4k-16x9", "4k-2x1", "38k-16x9", "33k-6x5",
                               "3k-1x1", "27k-8x9", "2k-16x9-s16"}) {
        // Both the sup12 and the sup11 spelling end at the same prem id: arri-a35-sup11-4k-2x1 and
        // arri-a35-sup12-4k-2x1 each become arri-a35-prem-4k-2x1.
        modeIDs.emplace_back(std::string("arri-a35-sup12-") + suffix,
                             std::string("arri-a35-prem-") + suffix);
        modeIDs.emplace_back(std::string("arri-a35-sup11-") + suffix,
                             std::string("arri-a35-prem-") + suffix);
    }
    for (const char* suffix : {"8k-16-9", "8k-og-4-3", "4k-16-9", "4k-4-3", "4k-9-16", "1080p-16-9",
                               "1440p-4-3", "1080p-9-16"})
        modeIDs.emplace_back(std::string("m1pils-") + suffix, std::string("m1p-") + suffix);
    // Two Phantom pairs, nine suffixes under two prefixes and eight GoPro suffixes: 2 + 18 + 8 =
    // 28.
    ASSERT_EQ(modeIDs.size(), 28u);
    for (const auto& [replaced, current] : modeIDs) {
        EXPECT_EQ(DB::canonicalModeID(replaced), current);
        EXPECT_EQ(DB::canonicalModeID(current), current) << "a current id is never mapped again";
    }

    // Ids without an entry must come back unchanged from both functions. Matching is exact, so
    // Phantom-Veo-4K is not taken for phantom-veo-4k, and a current mode id passes straight
    // through.
    for (const char* unknown :
         {"", "venice-2-8k", "Phantom-Veo-4K", "flex4k-4k-16-9", "m1p-8k-16-9"}) {
        EXPECT_EQ(DB::canonicalCameraID(unknown), unknown);
        EXPECT_EQ(DB::canonicalModeID(unknown), unknown);
    }
}

TEST(CameraDatabaseTest, UnknownIdsGiveEmptyResults) {
    EXPECT_EQ(DB::camera("no-such-camera"), nullptr);
    EXPECT_EQ(DB::camera("VENICE-2-8K"), nullptr) << "ids are case-sensitive";
    EXPECT_TRUE(DB::imagerModes("no-such-camera", std::nullopt).empty());
    EXPECT_EQ(DB::imagerMode("venice-2-8k", std::nullopt, "no-such-mode"), nullptr);
    // Camera and mode are valid here, so the null can come only from the last step, the raster.
    EXPECT_EQ(DB::recordingFormat("venice-2-8k", std::nullopt, "8-6k-3-2", "no-such-raster"),
              nullptr);
    EXPECT_EQ(DB::resolution("venice-2-8k", std::nullopt, "8-6k-3-2", "no-such-raster"), nullptr);

    EXPECT_FALSE(DB::camera(stateFor("no-such-camera", "8-6k-3-2", "8.6K 3:2 8640x5760")));
    EXPECT_FALSE(DB::imagerMode(stateFor("venice-2-8k", "no-such-mode", "8.6K 3:2 8640x5760")));
    // Camera and mode exist, but the raster belongs to another mode.
    const auto otherRaster = stateFor("venice-2-8k", "8-6k-3-2", "5.5K 2.39:1 5480x2296");
    EXPECT_TRUE(DB::imagerMode(otherRaster));
    EXPECT_FALSE(DB::resolution(otherRaster));
    EXPECT_FALSE(DB::recordingFormat(otherRaster));
}

TEST(CameraDatabaseTest, ModeIdsAreFoundThroughTheirCamera) {
    // VENICE and VENICE 2 6K share their ten mode ids with different rasters.
    const auto* v1 = DB::imagerMode("venice-1", std::nullopt, "6k-3-2");
    const auto* v2 = DB::imagerMode("venice-2-6k", std::nullopt, "6k-3-2");
    ASSERT_TRUE(v1 && v2);
    // Compares addresses: each camera must have its own record even though the mode id is the
    // same.
    EXPECT_NE(v1, v2);
    EXPECT_EQ(v1->recordingFormats[1].codecs, std::vector<Codec>{Codec::xavcI});
    EXPECT_EQ(v2->recordingFormats[1].codecs.front(), Codec::proRes4444XQ);

    const auto state = stateFor("venice-2-6k", "6k-3-2", "QFHD 3840x2160");
    // The state lookup must go through the camera id as well. This raster exists under
    // venice-2-6k, while the same mode and raster ids under venice-1 find nothing.
    EXPECT_EQ(DB::resolution(state)->width, 3840);
    EXPECT_EQ(DB::recordingFormat(state)->codecs.size(), 3u);
    EXPECT_FALSE(DB::resolution(stateFor("venice-1", "6k-3-2", "QFHD 3840x2160")));
}

// A state carries the canvas size, so the mode built from it is 4000 x 3000. A lookup by id has no
// state to read and gives 1920 x 1080, the same canvas size that the default state starts with.
TEST(CameraDatabaseTest, UserDefinedCameraByStateIsBuiltFromTheState) {
    auto state = stateFor("custom-user", "custom-user-canvas", "custom-user-canvas-raster");
    state.customCanvasW = 4000;
    state.customCanvasH = 3000;
    const auto byState = DB::imagerMode(state);
    ASSERT_TRUE(byState);
    EXPECT_EQ(byState->activePhotositesW, 4000);
    EXPECT_EQ(byState->activePhotositesH, 3000);
    EXPECT_EQ(DB::resolution(state)->displayName, "Custom Canvas (4000 x 3000)");

    const auto* byID = DB::imagerMode("custom-user", std::nullopt, "custom-user-canvas");
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->activePhotositesW, 1920);
    EXPECT_EQ(byID->activePhotositesH, 1080);

    const auto customs = DB::cameras(CameraManufacturer::custom);
    ASSERT_EQ(customs.size(), 1u);
    EXPECT_EQ(customs.front()->id, "custom-user");
    // Compares addresses, which proves two things at once: the user-defined camera closes the
    // joined list, and the per-maker list points into that list instead of holding copies.
    EXPECT_EQ(&DB::cameras().back(), customs.front());
}

TEST(CameraDatabaseTest, ManufacturersAreTheMakersBuiltInEnumerationOrder) {
    const auto makers = DB::manufacturers();
    ASSERT_FALSE(makers.empty());
    EXPECT_EQ(makers.front(), CameraManufacturer::sony);
    EXPECT_EQ(makers.back(), CameraManufacturer::custom);
    EXPECT_TRUE(std::is_sorted(makers.begin(), makers.end()));
    for (auto maker : makers)
        EXPECT_FALSE(DB::cameras(maker).empty()) << toString(maker);
    // Checks both directions: a maker is listed exactly when it has cameras. The loop ends at
    // custom, so a new enumerator has to come before it to be covered.
    for (int i = 0; i <= static_cast<int>(CameraManufacturer::custom); ++i) {
        const auto maker = static_cast<CameraManufacturer>(i);
        const bool listed = std::find(makers.begin(), makers.end(), maker) != makers.end();
        EXPECT_EQ(listed, !DB::cameras(maker).empty()) << toString(maker);
    }
    // The joined list keeps maker order.
    const auto& all = DB::cameras();
    // The comparison looks at the maker alone, so the order of cameras within one maker is left
    // free.
    EXPECT_TRUE(
        std::is_sorted(all.begin(), all.end(), [](const CameraModel& a, const CameraModel& b) {
            return a.manufacturer < b.manufacturer;
        }));
}

// No Sony camera is held back from selection, so the result is the full list whether or not a
// camera is named. The vectors hold pointers, so the records and their order must both match.
TEST(CameraDatabaseTest, SelectableCamerasKeepCatalogueOrder) {
    const auto sony = DB::cameras(CameraManufacturer::sony);
    EXPECT_EQ(DB::selectableCameras(CameraManufacturer::sony, std::nullopt), sony);
    EXPECT_EQ(DB::selectableCameras(CameraManufacturer::sony, std::string("fx3")), sony);
}

TEST(CameraDatabaseTest, EightThreadsAskingAtOnceGetTheSameList) {
    // Sized in advance with one slot per thread, so the threads write to separate elements without
    // a lock and the vectors never reallocate meanwhile.
    std::vector<const std::vector<CameraModel>*> seen(8);
    std::vector<const CameraModel*> found(8);
    {
        // The jthread destructor joins, so closing this scope guarantees that the writes are
        // finished before the slots are read below.
        std::vector<std::jthread> threads;
        // The index is captured by copy because the loop goes on changing it while threads run;
        // the vectors are captured by reference.
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] {
                seen[i] = &DB::cameras();
                found[i] = DB::camera("burano");
            });
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], seen.front());
        EXPECT_EQ(found[i], found.front());
    }
    // Eight null pointers would also be equal to one another, so the camera must be shown to
    // exist.
    ASSERT_NE(found.front(), nullptr);
}

TEST(CameraDatabaseTest, DefaultStateIsVenice2EightKWithAFreshDocumentId) {
    const auto a = DB::defaultState();
    const auto b = DB::defaultState();
    EXPECT_EQ(a.cameraID, "venice-2-8k");
    EXPECT_FALSE(a.softwareVariantID);
    EXPECT_EQ(a.imagerModeID, "8-6k-3-2");
    EXPECT_EQ(a.resolutionID, "8.6K 3:2 8640x5760");
    EXPECT_EQ(a.codec, Codec::xocnST);
    EXPECT_EQ(toString(a.codec), "X-OCN ST");
    EXPECT_EQ(a.lensSqueeze, 1.0);
    EXPECT_EQ(a.customCanvasW, 1920);
    EXPECT_EQ(a.customCanvasH, 1080);
    EXPECT_EQ(a.fileName, "");
    ASSERT_EQ(a.frameLines.size(), 3u);
    EXPECT_EQ(a.frameLines[2].id, FrameLineID::c);

    // Two calls must not share a document id. Each id also has to parse as a UUID and contain no
    // lower-case letters.
    EXPECT_NE(a.fdlSettings.documentUUID, b.fdlSettings.documentUUID);
    for (const auto* uuid : {&a.fdlSettings.documentUUID, &b.fdlSettings.documentUUID}) {
        EXPECT_TRUE(reelkit::Uuid::fromString(*uuid)) << *uuid;
        EXPECT_TRUE(std::none_of(uuid->begin(), uuid->end(), [](char c) {
            return c >= 'a' && c <= 'z';
        })) << *uuid;
    }

    // The naming function receives a state whose ids are already filled in, and what it returns
    // becomes the file name.
    const auto named =
        DB::defaultState([](const ProjectState& s) { return s.cameraID + "_" + s.imagerModeID; });
    EXPECT_EQ(named.fileName, "venice-2-8k_8-6k-3-2");
}

TEST(CameraDatabaseTest, StateReaderMapsReplacedIdsAndTheVariantTheyStandFor) {
    auto json = stateFor("gopro-mission-1-pro-ils", "m1pils-4k-4-3", "4K").toJson();
    // The replaced camera id implies the variant mission-1-pro, which must win over this stored
    // value.
    json["softwareVariantID"] = "stale";
    // The first entry has no variant and gains mission-1-pro from its replaced id. The second has
    // a replaced Phantom id that implies no variant, so its stored "kept" must survive while both
    // of its ids change.
    json["comparisonFormats"] = ordered_json::array({{{"id", reelkit::Uuid::random().toString()},
                                                      {"cameraID", "gopro-mission-1-pro"},
                                                      {"imagerModeID", "m1pils-8k-16-9"}},
                                                     {{"id", reelkit::Uuid::random().toString()},
                                                      {"cameraID", "phantom-veo-4k"},
                                                      {"softwareVariantID", "kept"},
                                                      {"imagerModeID", "veo4k-4k-16-9"}}});
    const auto state = ProjectState::fromJson(json, DB::stateIdCanonicalizer());
    EXPECT_EQ(state.cameraID, "gopro-mission-1");
    EXPECT_EQ(state.softwareVariantID, "mission-1-pro");
    EXPECT_EQ(state.imagerModeID, "m1p-4k-4-3");
    ASSERT_EQ(state.comparisonFormats.size(), 2u);
    EXPECT_EQ(state.comparisonFormats[0].cameraID, "gopro-mission-1");
    EXPECT_EQ(state.comparisonFormats[0].softwareVariantID, "mission-1-pro");
    EXPECT_EQ(state.comparisonFormats[0].imagerModeID, "m1p-8k-16-9");
    EXPECT_EQ(state.comparisonFormats[1].cameraID, "phantom-flex4k");
    EXPECT_EQ(state.comparisonFormats[1].softwareVariantID, "kept");
    EXPECT_EQ(state.comparisonFormats[1].imagerModeID, "flex4k-4k-16-9");

    // A current id keeps the stored variant.
    auto current = stateFor("gopro-mission-1", "m1-8k-16-9", "8K").toJson();
    current["softwareVariantID"] = "mission-1";
    EXPECT_EQ(ProjectState::fromJson(current, DB::stateIdCanonicalizer()).softwareVariantID,
              "mission-1");
}

TEST(CameraDatabaseTest, EveryRecordRoundTripsThroughItsStoredForm) {
    for (const auto& camera : DB::cameras()) {
        // Goes through printed text and not just a JSON value, so that doubles have to survive
        // being written and parsed again.
        const auto back = CameraModel::fromJson(ordered_json::parse(camera.toJson().dump()));
        EXPECT_EQ(back, camera) << camera.id;
        // Equal records must also hash alike, or hashed lookups would miss a record that was
        // stored and read back.
        EXPECT_EQ(hashValue(back), hashValue(camera)) << camera.id;
    }
}

} // namespace
} // namespace tarsil
