#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "film/ComparisonFormat.h"
#include "film/FilmRoleFilter.h"
#include "model/Codec.h"
#include "model/ComparisonSettings.h"
#include "model/CustomCameraLabels.h"
#include "model/FDLSettings.h"
#include "model/FrameLeader.h"
#include "model/FrameLine.h"
#include "model/ImageExportSettings.h"

namespace tarsil {

/// Maps camera and imager-mode ids that the camera catalogue lists as
/// replaced to their current ids; the catalogue supplies the real tables.
/// An empty function keeps ids as they are. `softwareVariantID` gives the
/// variant a replaced camera id stands for, which the reader then stores.
struct StateIdCanonicalizer {
    IDCanonicalizer cameraID;
    IDCanonicalizer modeID;
    ReplacedCameraVariant softwareVariantID;
};

/// The frame-line tool's whole set-up: camera selection, the three frame
/// lines, the leader, export, FDL and comparison settings and the user's
/// custom camera. Its JSON form is the project file, the autosave and the
/// setup link's payload; a file either reads whole or fails.
struct ProjectState {
    std::string cameraID;
    std::optional<std::string> softwareVariantID;
    std::string imagerModeID;
    std::string resolutionID;
    Codec codec = Codec::appleProRes;
    double lensSqueeze = 1.0;
    std::vector<FrameLine> frameLines;
    FrameLeader frameLeader;
    std::string fileName;
    ImageExportSettings imageExport;
    FDLSettings fdlSettings;
    std::int64_t customCanvasW = 1920;
    std::int64_t customCanvasH = 1080;
    CustomCameraLabels customCameraLabels;
    std::optional<double> customSensorWidthMM;
    std::optional<double> customSensorHeightMM;
    std::vector<ComparisonFormat> comparisonFormats;
    CompareScaleUnit compareScaleUnit = CompareScaleUnit::millimeters;
    CompareRulerTextSize compareRulerTextSize = CompareRulerTextSize::medium;
    bool compareBaselineImageCircle = false;
    bool compareShowFilmStock = true;
    bool compareShowRulers = true;
    CompareSourceFilter compareSourceFilter = CompareSourceFilter::all;
    FilmRoleFilter compareFilmRoleFilter = FilmRoleFilter::cameraCapture;
    bool comparePinnedLegend = false;
    CompareRulerTextSize compareLegendTextSize = CompareRulerTextSize::small;
    InfoTextSize sensorInfoTextSize = InfoTextSize::small;

    /// Squeeze factors a lens may have; also the custom camera's.
    static constexpr std::array<double, 7> lensSqueezeOptions{1.0, 1.25, 1.3, 1.5, 1.65, 1.8, 2.0};
    /// The longest export file name, in characters.
    static constexpr std::size_t fileNameLimit = 60;
    /// The camera id of the user-defined camera.
    static constexpr std::string_view customCameraID = "custom-user";

    /// A new state: the selection as given (unchecked), lines A, B, C, and a
    /// fresh FDL document UUID.
    ProjectState(std::string cameraID, std::optional<std::string> softwareVariantID,
                 std::string imagerModeID, std::string resolutionID, Codec codec, double lensSqueeze);

    /// The first stored line with this id, else a new line for it.
    FrameLine frameLine(FrameLineID id) const;
    /// Replaces the first stored line with the same id; a line the state
    /// lacks is inserted in A, B, C order so that no edit is lost.
    void setFrameLine(const FrameLine& line);
    /// The custom camera's codec label when it has one, else the codec's text.
    std::string recordingCodecLabel() const;
    /// A copy that names no outside file: no logo, no ColorBox reference
    /// picture. Setup links carry only this form, in and out.
    ProjectState withoutExternalReferences() const;

    friend bool operator==(const ProjectState& a, const ProjectState& b);

    /// Every key of the record; absent optionals left out.
    /// @throws reelkit::JsonRecordError naming a field that holds NaN or infinity.
    nlohmann::ordered_json toJson() const;
    /// @throws reelkit::JsonRecordError naming the first key that fails; no
    /// partial state.
    static ProjectState fromJson(const nlohmann::ordered_json& json, const StateIdCanonicalizer& canonicalizer);

    /// Project files and the autosave: pretty-printed with sorted keys.
    std::string encodePretty() const;
    /// The setup link's payload: compact, in field order.
    std::string encodeCompact() const;
    /// @throws reelkit::JsonRecordError when `text` is not JSON or not a state.
    static ProjectState decode(std::string_view text, const StateIdCanonicalizer& canonicalizer);

private:
    ProjectState() = default;
};

std::size_t hashValue(const ProjectState& state) noexcept;

} // namespace tarsil
