#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/CameraRecords.h"
#include "model/CustomCameraLabels.h"
#include "model/ProjectState.h"

namespace tarsil {

/// The read-only camera catalogue: every maker's list joined in the fixed
/// maker order, then the user-defined camera. Each list is built once on
/// first use (thread-safe) and never changes, so any thread may read it.
///
/// Lookups never throw. Id lookups return pointers into the catalogue
/// (nullptr when nothing matches); lookups "for a state" return values,
/// because a state naming the user-defined camera gets one built from its
/// own canvas. Ids are compared as exact, case-sensitive text. A mode id is
/// unique only within its camera, a resolution id only within its mode.
namespace CameraDatabase {

inline constexpr std::string_view customCameraID = "custom-user";
inline constexpr std::string_view customModeID = "custom-user-canvas";
inline constexpr std::string_view customResolutionID = "custom-user-canvas-raster";

/// Composes the export file name of a state; the default state stores it.
using FileNameComposer = std::function<std::string(const ProjectState&)>;

/// The whole catalogue, in maker order; never empty.
const std::vector<CameraModel>& cameras();
/// The makers that have at least one catalogue entry, in enumeration order.
std::vector<CameraManufacturer> manufacturers();
/// Every entry of the maker, legacy-combined ones included.
std::vector<const CameraModel*> cameras(CameraManufacturer manufacturer);
/// The maker's entries for the camera picker: legacy-combined entries are
/// left out unless their id is `includingID` (exact, not canonicalised).
std::vector<const CameraModel*> selectableCameras(CameraManufacturer manufacturer,
                                                  const std::optional<std::string>& includingID);

/// The entry with the canonical form of `id`.
const CameraModel* camera(const std::string& id);
/// The modes offered for the camera (canonicalised) and variant; empty when
/// the camera is unknown.
const std::vector<ImagerMode>& imagerModes(const std::string& cameraID,
                                           const std::optional<std::string>& softwareVariantID);
/// Camera and mode ids are canonicalised; "custom-user" is the catalogue's
/// own 1920 x 1080 entry here, never a state's canvas.
const ImagerMode* imagerMode(const std::string& cameraID,
                             const std::optional<std::string>& softwareVariantID,
                             const std::string& modeID);
const RecordingFormat* recordingFormat(const std::string& cameraID,
                                       const std::optional<std::string>& softwareVariantID,
                                       const std::string& modeID, const std::string& resolutionID);
const Resolution* resolution(const std::string& cameraID,
                             const std::optional<std::string>& softwareVariantID,
                             const std::string& modeID, const std::string& resolutionID);

/// The state's camera: the user-defined camera built from the state when its
/// camera id is exactly "custom-user", else `camera(id:)`.
std::optional<CameraModel> camera(const ProjectState& state);
/// The state's mode ids are compared as stored (the state reader already
/// canonicalised them).
std::optional<ImagerMode> imagerMode(const ProjectState& state);
std::optional<RecordingFormat> recordingFormat(const ProjectState& state);
std::optional<Resolution> resolution(const ProjectState& state);

/// The current id of a replaced camera, else `id` unchanged. Applied once.
std::string canonicalCameraID(const std::string& id);
/// The current id of a replaced imager mode, else `id` unchanged.
std::string canonicalModeID(const std::string& id);
/// The software variant that a replaced camera id stands for in its current
/// camera, when the current camera's default variant would not hold its
/// modes; nothing for any other id.
std::optional<std::string> replacedCameraVariantID(const std::string& id);
/// The maps above, for the state and comparison-entry readers.
const StateIdCanonicalizer& stateIdCanonicalizer();

/// The user-defined camera: one mode of width x height photosites with one
/// raster. The physical size counts only when both sizes are above 0.
CameraModel customCamera(std::int64_t width, std::int64_t height,
                         std::optional<double> sensorWidthMM, std::optional<double> sensorHeightMM,
                         const CustomCameraLabels& labels);
CameraModel customCamera(const ProjectState& state);

/// The start state: VENICE 2 8K, its first mode and raster, X-OCN ST, no
/// squeeze, a fresh FDL document UUID. Its file name is what `composeFileName`
/// gives, empty without one.
ProjectState defaultState(const FileNameComposer& composeFileName = {});

} // namespace CameraDatabase

} // namespace tarsil
