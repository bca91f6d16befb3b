/*
 * Joins the makers' lists into one static catalogue and answers lookups by narrowing in steps:
 * camera, then imager mode, then recording format, then resolution. A miss at one step makes the
 * later ones miss too. Lookups by id first pass camera and mode ids through two replacement maps,
 * and hand out pointers or references that hold because the catalogue is not altered once built.
 * Lookups by project state hand out copies instead, since a user-defined camera is built for the
 * one call and is gone when it ends.
 */
#include "cameras/CameraDatabase.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_map>

#include "cameras/MakerLists.h"

namespace tarsil::CameraDatabase {

namespace {

struct ReplacedCamera {
    std::string currentID;
    /// Set where the current camera's first variant lacks the replaced
    /// camera's modes, so the set-up keeps its mode instead of being moved
    /// silently to another one.
    std::optional<std::string> variantID;
};

// The map is searched once per lookup, so each target has to be a current id; a target that was
// itself replaced would not be followed further. Several old ids may share a target, as the two
// GoPro entries do.
const std::unordered_map<std::string, ReplacedCamera>& legacyCameraIDs() {
    static const std::unordered_map<std::string, ReplacedCamera> map{
        {"phantom-veo-4k", {"phantom-flex4k", std::nullopt}},
        {"gopro-mission-1-pro", {"gopro-mission-1", "mission-1-pro"}},
        {"gopro-mission-1-pro-ils", {"gopro-mission-1", "mission-1-pro"}},
    };
    return map;
}

// A mode id is replaced without regard to its camera, so a key here must not equal a mode id that
// some camera still uses, or that mode could no longer be found by id.
const std::unordered_map<std::string, std::string>& legacyModeIDs() {
    static const std::unordered_map<std::string, std::string> map = [] {
        std::unordered_map<std::string, std::string> m;
        m.emplace("veo4k-4k-16-9", "flex4k-4k-16-9");
        m.emplace("veo4k-4k-17-9", "flex4k-4k-17-9");
        // Both old prefixes lead to the same new mode: "arri-a35-sup12-4k-2x1" and
        // "arri-a35-sup11-4k-2x1" each become "arri-a35-prem-4k-2x1".
        for (const char* suffix : {"46k-3x2", "46k-16x9", "4k-16x9", "4k-2x1", "38k-16x9",
                                   "33k-6x5", "3k-1x1", "27k-8x9", "2k-16x9-s16"}) {
            m.emplace(std::string("arri-a35-sup12-") + suffix,
                      std::string("arri-a35-prem-") + suffix);
            m.emplace(std::string("arri-a35-sup11-") + suffix,
                      std::string("arri-a35-prem-") + suffix);
        }
        for (const char* suffix : {"8k-16-9", "8k-og-4-3", "4k-16-9", "4k-4-3", "4k-9-16",
                                   "1080p-16-9", "1440p-4-3", "1080p-9-16"})
            m.emplace(std::string("m1pils-") + suffix, std::string("m1p-") + suffix);
        return m;
    }();
    return map;
}

// Gives imagerModes a lasting object to refer to when the camera is unknown; a temporary empty
// vector would leave the caller with a dangling reference.
const std::vector<ImagerMode>& noModes() {
    static const std::vector<ImagerMode> empty;
    return empty;
}

// The result points into the given vector, so that vector must outlive it. With duplicate ids the
// earliest item wins.
template <class T> const T* firstWithID(const std::vector<T>& items, const std::string& id) {
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

const RecordingFormat* formatWithResolution(const ImagerMode& mode,
                                            const std::string& resolutionID) {
    for (const auto& format : mode.recordingFormats)
        if (format.resolution.id == resolutionID) return &format;
    return nullptr;
}

} // namespace

const std::vector<CameraModel>& cameras() {
    static const std::vector<CameraModel> all = [] {
        using namespace detail;
        std::vector<CameraModel> joined;
        // Moved in: the catalogue is held once, not once more per maker.
        for (auto* maker :
             {&sonyCameras, &arriCameras, &redCameras, &panavisionCameras, &blackmagicCameras,
              &canonCameras, &fujifilmCameras, &djiCameras, &nikonCameras, &panasonicCameras,
              &goProCameras, &appleCameras, &visionResearchCameras, &pixBoomCameras}) {
            auto list = maker();
            joined.insert(joined.end(), std::make_move_iterator(list.begin()),
                          std::make_move_iterator(list.end()));
        }
        joined.push_back(
            customCamera(1920, 1080, std::nullopt, std::nullopt, CustomCameraLabels{}));
        return joined;
    }();
    return all;
}

std::vector<CameraManufacturer> manufacturers() {
    std::vector<CameraManufacturer> makers;
    // Walks the enumerators by number and stops at custom, so the values must run from 0 without
    // gaps, and a maker numbered above custom would not be listed.
    for (int i = 0; i <= static_cast<int>(CameraManufacturer::custom); ++i) {
        const auto maker = static_cast<CameraManufacturer>(i);
        if (std::any_of(cameras().begin(), cameras().end(),
                        [maker](const CameraModel& c) { return c.manufacturer == maker; }))
            makers.push_back(maker);
    }
    return makers;
}

std::vector<const CameraModel*> cameras(CameraManufacturer manufacturer) {
    std::vector<const CameraModel*> result;
    for (const auto& c : cameras())
        if (c.manufacturer == manufacturer) result.push_back(&c);
    return result;
}

std::vector<const CameraModel*> selectableCameras(CameraManufacturer manufacturer,
                                                  const std::optional<std::string>& includingID) {
    auto result = cameras(manufacturer);
    // Only pointers in the local result are dropped; the catalogue keeps its entries. An unset
    // legacyCombined counts as false, so such a camera stays.
    std::erase_if(result, [&](const CameraModel* c) {
        return c->legacyCombined.value_or(false) && !(includingID && c->id == *includingID);
    });
    return result;
}

const CameraModel* camera(const std::string& id) {
    return firstWithID(cameras(), canonicalCameraID(id));
}

const std::vector<ImagerMode>& imagerModes(const std::string& cameraID,
                                           const std::optional<std::string>& softwareVariantID) {
    const auto* found = camera(cameraID);
    return found ? found->imagerModesFor(softwareVariantID) : noModes();
}

const ImagerMode* imagerMode(const std::string& cameraID,
                             const std::optional<std::string>& softwareVariantID,
                             const std::string& modeID) {
    return firstWithID(imagerModes(cameraID, softwareVariantID), canonicalModeID(modeID));
}

const RecordingFormat* recordingFormat(const std::string& cameraID,
                                       const std::optional<std::string>& softwareVariantID,
                                       const std::string& modeID, const std::string& resolutionID) {
    const auto* mode = imagerMode(cameraID, softwareVariantID, modeID);
    return mode ? formatWithResolution(*mode, resolutionID) : nullptr;
}

const Resolution* resolution(const std::string& cameraID,
                             const std::optional<std::string>& softwareVariantID,
                             const std::string& modeID, const std::string& resolutionID) {
    const auto* format = recordingFormat(cameraID, softwareVariantID, modeID, resolutionID);
    return format ? &format->resolution : nullptr;
}

std::optional<CameraModel> camera(const ProjectState& state) {
    // This test must come before the catalogue lookup, because the catalogue's own custom entry
    // has a fixed 1920 x 1080 canvas and would hide the one stored in the state.
    if (state.cameraID == customCameraID) return customCamera(state);
    if (const auto* found = camera(state.cameraID)) return *found;
    return std::nullopt;
}

std::optional<ImagerMode> imagerMode(const ProjectState& state) {
    if (state.cameraID == customCameraID) {
        // The camera needs a name here: the mode found below points into it and is copied into the
        // result before it is destroyed.
        auto custom = customCamera(state);
        if (const auto* mode =
                firstWithID(custom.imagerModesFor(state.softwareVariantID), state.imagerModeID))
            return *mode;
        return std::nullopt;
    }
    const auto* found = camera(state.cameraID);
    if (!found) return std::nullopt;
    if (const auto* mode =
            firstWithID(found->imagerModesFor(state.softwareVariantID), state.imagerModeID))
        return *mode;
    return std::nullopt;
}

std::optional<RecordingFormat> recordingFormat(const ProjectState& state) {
    const auto mode = imagerMode(state);
    if (!mode) return std::nullopt;
    if (const auto* format = formatWithResolution(*mode, state.resolutionID)) return *format;
    return std::nullopt;
}

std::optional<Resolution> resolution(const ProjectState& state) {
    // The format is this function's own copy, so its resolution can be moved out rather than
    // copied a second time.
    if (auto format = recordingFormat(state)) return std::move(format->resolution);
    return std::nullopt;
}

std::string canonicalCameraID(const std::string& id) {
    const auto it = legacyCameraIDs().find(id);
    return it == legacyCameraIDs().end() ? id : it->second.currentID;
}

std::string canonicalModeID(const std::string& id) {
    const auto it = legacyModeIDs().find(id);
    return it == legacyModeIDs().end() ? id : it->second;
}

std::optional<std::string> replacedCameraVariantID(const std::string& id) {
    const auto it = legacyCameraIDs().find(id);
    return it == legacyCameraIDs().end() ? std::nullopt : it->second.variantID;
}

const StateIdCanonicalizer& stateIdCanonicalizer() {
    static const StateIdCanonicalizer canonicalizer{&canonicalCameraID, &canonicalModeID,
                                                    &replacedCameraVariantID};
    return canonicalizer;
}

ProjectState defaultState(const FileNameComposer& composeFileName) {
    // Every front() below relies on the chosen camera having at least one mode, and that mode at
    // least one recording format.
    const auto* chosen = camera("venice-2-8k");
    // Sony's list comes first in the catalogue.
    if (!chosen) chosen = &cameras().at(2);
    const auto& mode = chosen->imagerModes.front();
    ProjectState state(chosen->id, std::nullopt, mode.id,
                       mode.recordingFormats.front().resolution.id, Codec::xocnST, 1.0);
    // The name is composed last because the composer reads the finished state. An empty
    // std::function tests false and must not be called, as that would throw.
    if (composeFileName) state.fileName = composeFileName(state);
    return state;
}

} // namespace tarsil::CameraDatabase
