// Camera, software variant, imager mode, codec, resolution and squeeze: kept
// consistent with the catalogue field by field, so that an observer sees
// each repair as its own change.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "TarsilApp/ProjectViewModel.h"
#include "cameras/CameraDatabase.h"
#include "cameras/LegacyRasterMigration.h"
#include "export/FileNaming.h"

namespace tarsil::app {

namespace {

// Keeps the camera choices valid together. They depend on each other in one order: camera,
// software variant, imager mode, codec, resolution, squeeze; a change at one level keeps the later
// choices that are still offered and replaces the others, mostly with the first on offer. The
// select methods ignore values that the lists do not contain, then refit the frame lines where
// needed and compose the file name last. normalizeSpecSelection runs the same repairs over a state
// that came from outside. The bounds here are doubles because setCustomCanvas clamps before it
// converts.
constexpr double selectionMinimumCanvas = 16;
constexpr double selectionMaximumCanvas = 16384;

/// Rounded to hundredths, halves away from zero.
double selectionHundredths(double value) { return std::round(value * 100.0) / 100.0; }

/// A display name without its first word, the rest joined by one space.
std::string selectionModeKey(const std::string& displayName) {
    // "6K 3:2 Full" gives "3:2 Full", and a name of one word gives an empty key. Reading word by
    // word also evens out repeated blanks, so keys compare equal despite different spacing.
    std::istringstream words(displayName);
    std::string word;
    std::string key;
    bool first = true;
    while (words >> word) {
        if (first) {
            first = false;
            continue;
        }
        if (!key.empty()) key += ' ';
        key += word;
    }
    return key;
}

// The integer counterpart of the clamp in setCustomCanvas, for sides that already come as
// integers.
std::int64_t selectionClampCanvas(std::int64_t side) {
    return std::clamp<std::int64_t>(side, static_cast<std::int64_t>(selectionMinimumCanvas),
                                    static_cast<std::int64_t>(selectionMaximumCanvas));
}

/// The resolutions of the mode's formats that record `codec`, in format order.
std::vector<Resolution> selectionResolutionsFor(const ImagerMode& mode, Codec codec) {
    // A resolution appears once for each matching format, so two formats of equal resolution give
    // two entries.
    std::vector<Resolution> list;
    for (const auto& format : mode.recordingFormats)
        if (std::find(format.codecs.begin(), format.codecs.end(), codec) != format.codecs.end())
            list.push_back(format.resolution);
    return list;
}

} // namespace

// An unknown camera counts as Sony, the same rule as in selectManufacturer, so the list is built
// for some maker in either case.
std::vector<const CameraModel*> ProjectViewModel::cameras() const {
    const auto camera = CameraDatabase::camera(m_state);
    const auto maker = camera ? camera->manufacturer : CameraManufacturer::sony;
    return CameraDatabase::selectableCameras(maker, m_state.cameraID);
}

std::vector<ImagerMode> ProjectViewModel::imagerModes() const {
    const auto camera = CameraDatabase::camera(m_state);
    if (!camera) return {};
    return camera->imagerModesFor(m_state.softwareVariantID);
}

// Tiers in order of first appearance, each once. Modes without a tier add nothing, so a camera
// that has no tiers gives an empty list.
std::vector<std::string> ProjectViewModel::resolutionTiers() const {
    std::vector<std::string> tiers;
    for (const auto& mode : imagerModes())
        if (mode.resolutionTier && std::find(tiers.begin(), tiers.end(), *mode.resolutionTier) == tiers.end())
            tiers.push_back(*mode.resolutionTier);
    return tiers;
}

// Falls back to the first tier when the current mode is unknown or has none; an empty string means
// that the camera has no tiers.
std::string ProjectViewModel::selectedResolutionTier() const {
    if (const auto mode = CameraDatabase::imagerMode(m_state); mode && mode->resolutionTier)
        return *mode->resolutionTier;
    const auto tiers = resolutionTiers();
    return tiers.empty() ? std::string() : tiers.front();
}

// Without tiers every mode is shown. With them, a mode that has no tier is removed as well, since
// an empty optional differs from any string.
std::vector<ImagerMode> ProjectViewModel::displayedImagerModes() const {
    auto modes = imagerModes();
    if (resolutionTiers().empty()) return modes;
    const auto tier = selectedResolutionTier();
    std::erase_if(modes, [&](const ImagerMode& mode) { return mode.resolutionTier != tier; });
    return modes;
}

// Depends on the codec in the state, so a caller that changes the codec must store it before
// asking.
std::vector<Resolution> ProjectViewModel::availableResolutions() const {
    const auto mode = CameraDatabase::imagerMode(m_state);
    if (!mode) return {};
    return selectionResolutionsFor(*mode, m_state.codec);
}

// The recording format's own list goes before the camera's, so the offer can change with codec or
// resolution. An unknown camera leaves the spherical 1.0.
std::vector<double> ProjectViewModel::availableLensSqueezes() const {
    if (const auto format = CameraDatabase::recordingFormat(m_state); format && format->supportedLensSqueezes)
        return *format->supportedLensSqueezes;
    if (const auto camera = CameraDatabase::camera(m_state)) return camera->supportedLensSqueezes;
    return {1.0};
}

// The mode's note comes before the camera's, one per line. A custom camera has no note at all.
std::optional<std::string> ProjectViewModel::dataVerificationNote() const {
    const auto camera = CameraDatabase::camera(m_state);
    if (camera && camera->manufacturer == CameraManufacturer::custom) return std::nullopt;
    std::vector<std::string> candidates;
    if (const auto mode = CameraDatabase::imagerMode(m_state); mode && mode->verificationNote)
        candidates.push_back(*mode->verificationNote);
    if (camera && camera->dataVerificationNote) candidates.push_back(*camera->dataVerificationNote);
    std::vector<std::string> kept;
    for (const auto& note : candidates) {
        // A note is dropped when an earlier one already contains its text, so a camera note
        // repeated inside the mode's note shows once. The reverse is not looked for: a longer
        // later note is kept beside a shorter earlier one.
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const std::string& earlier) {
            return earlier.find(note) != std::string::npos;
        });
        if (!repeated) kept.push_back(note);
    }
    if (kept.empty()) return std::nullopt;
    std::string joined = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i) joined += "\n" + kept[i];
    return joined;
}

// The name is composed from the state as it stands, which is why the callers leave this step to
// the end.
void ProjectViewModel::composeFileName() {
    assign([](ProjectState& s) { s.fileName = FileNaming::compose(s); });
}

// The fields come from one default state and are stored one after the other, so the set is
// complete only after the last. Sizes and name are therefore worked out once, at the end.
void ProjectViewModel::resetCameraSection() {
    const auto defaults = CameraDatabase::defaultState();
    assign([&](ProjectState& s) { s.cameraID = defaults.cameraID; });
    assign([&](ProjectState& s) { s.softwareVariantID = defaults.softwareVariantID; });
    assign([&](ProjectState& s) { s.imagerModeID = defaults.imagerModeID; });
    assign([&](ProjectState& s) { s.resolutionID = defaults.resolutionID; });
    assign([&](ProjectState& s) { s.codec = defaults.codec; });
    assign([&](ProjectState& s) { s.lensSqueeze = defaults.lensSqueeze; });
    recomputeAllFrameSizes();
    composeFileName();
}

// Picking the maker that is already current keeps the camera. Otherwise the first selectable
// camera of the new maker is taken, and a maker without cameras changes nothing.
void ProjectViewModel::selectManufacturer(CameraManufacturer manufacturer) {
    const auto current = CameraDatabase::camera(m_state);
    if ((current ? current->manufacturer : CameraManufacturer::sony) == manufacturer) return;
    const auto list = CameraDatabase::selectableCameras(manufacturer, std::nullopt);
    if (list.empty()) return;
    selectCamera(list.front()->id);
}

// Moves to the camera's default software variant and keeps the current mode if that variant has
// one with the same id; otherwise its first mode is used.
void ProjectViewModel::selectCamera(const std::string& cameraID) {
    const CameraModel* camera = CameraDatabase::camera(cameraID);
    if (!camera || cameraID == m_state.cameraID) return;
    assign([&](ProjectState& s) { s.cameraID = cameraID; });
    const auto variant = camera->defaultSoftwareVariantID();
    assign([&](ProjectState& s) { s.softwareVariantID = variant; });
    const auto& modes = camera->imagerModesFor(variant);
    std::string target;
    const auto same = std::find_if(modes.begin(), modes.end(),
                                   [&](const ImagerMode& mode) { return mode.id == m_state.imagerModeID; });
    if (same != modes.end()) target = same->id;
    else if (!modes.empty()) target = modes.front().id;
    // Forced, because an unchanged mode id may stand for other codecs and resolutions on the new
    // camera, and the plain call would return before checking them.
    selectImagerMode(target, true);
}

// An id the camera does not list is ignored. The variant is stored before the modes are read,
// since imagerModes looks it up in the state.
void ProjectViewModel::selectSoftwareVariant(const std::string& variantID) {
    const auto camera = CameraDatabase::camera(m_state);
    if (!camera || variantID == m_state.softwareVariantID) return;
    const auto& variants = camera->softwareVariants;
    if (std::none_of(variants.begin(), variants.end(),
                     [&](const CameraSoftwareVariant& v) { return v.id == variantID; }))
        return;
    assign([&](ProjectState& s) { s.softwareVariantID = variantID; });
    const auto modes = imagerModes();
    std::string target;
    const auto same = std::find_if(modes.begin(), modes.end(),
                                   [&](const ImagerMode& mode) { return mode.id == m_state.imagerModeID; });
    if (same != modes.end()) target = same->id;
    else if (!modes.empty()) target = modes.front().id;
    // As with a new camera, the same mode id can mean different formats under another variant, so
    // the checks must run.
    selectImagerMode(target, true);
}

// Looks in the new tier for the mode that matches the current one apart from the first word of its
// name: from "6K 16:9" it goes to "4K 16:9" if there is one, otherwise to the first mode of that
// tier.
void ProjectViewModel::selectResolutionTier(const std::string& tier) {
    if (tier == selectedResolutionTier()) return;
    std::vector<ImagerMode> candidates;
    for (const auto& mode : imagerModes())
        if (mode.resolutionTier == tier) candidates.push_back(mode);
    if (candidates.empty()) return;
    const auto current = CameraDatabase::imagerMode(m_state);
    const std::string key = current ? selectionModeKey(current->displayName) : std::string();
    const auto match = std::find_if(candidates.begin(), candidates.end(), [&](const ImagerMode& mode) {
        return selectionModeKey(mode.displayName) == key;
    });
    selectImagerMode((match != candidates.end() ? *match : candidates.front()).id, false);
}

// Each repair reads what the one before it stored: codecs come from the mode, resolutions from
// mode and codec, squeezes from the resulting format. Changing the order would check against
// outdated values.
void ProjectViewModel::selectImagerMode(const std::string& modeID, bool force) {
    if (!force && modeID == m_state.imagerModeID) return;
    assign([&](ProjectState& s) { s.imagerModeID = modeID; });
    const auto mode = CameraDatabase::imagerMode(m_state);
    // The id is stored even when no mode is found for it; the later choices, sizes and file name
    // then stay as they were.
    if (!mode) return;
    const auto codecs = mode->supportedCodecs();
    // A codec the new mode still supports is kept; otherwise the first supported one is taken,
    // with a fixed codec if the mode lists none.
    if (std::find(codecs.begin(), codecs.end(), m_state.codec) == codecs.end())
        assign([&](ProjectState& s) { s.codec = codecs.empty() ? Codec::xocnST : codecs.front(); });
    const auto resolutions = selectionResolutionsFor(*mode, m_state.codec);
    if (std::none_of(resolutions.begin(), resolutions.end(),
                     [&](const Resolution& r) { return r.id == m_state.resolutionID; }))
        assign([&](ProjectState& s) { s.resolutionID = resolutions.empty() ? std::string() : resolutions.front().id; });
    // The result is not needed here: a new mode can have another active area, so the lines are
    // refitted in either case.
    revalidateSqueeze();
    recomputeAllFrameSizes();
    composeFileName();
}

// A codec the mode does not support is turned away before anything is stored.
void ProjectViewModel::selectCodec(Codec codec) {
    const auto mode = CameraDatabase::imagerMode(m_state);
    if (!mode) return;
    const auto codecs = mode->supportedCodecs();
    if (std::find(codecs.begin(), codecs.end(), codec) == codecs.end()) return;
    assign([&](ProjectState& s) { s.codec = codec; });
    // Asked for after the codec is stored, because the list is filtered by the codec in the state.
    // An empty list leaves an empty resolution id.
    const auto resolutions = availableResolutions();
    if (std::none_of(resolutions.begin(), resolutions.end(),
                     [&](const Resolution& r) { return r.id == m_state.resolutionID; }))
        assign([&](ProjectState& s) { s.resolutionID = resolutions.empty() ? std::string() : resolutions.front().id; });
    // Lines kept at the old squeeze's shape would go into the camera files.
    if (revalidateSqueeze()) recomputeAllFrameSizes();
    composeFileName();
}

// Only resolutions offered for the present mode and codec are accepted. The frame lines are fitted
// to the mode's active area, not to the resolution, so a refit is needed only when the squeeze had
// to change.
void ProjectViewModel::selectResolution(const std::string& resolutionID) {
    if (resolutionID == m_state.resolutionID) return;
    const auto resolutions = availableResolutions();
    if (std::none_of(resolutions.begin(), resolutions.end(),
                     [&](const Resolution& r) { return r.id == resolutionID; }))
        return;
    assign([&](ProjectState& s) { s.resolutionID = resolutionID; });
    if (revalidateSqueeze()) recomputeAllFrameSizes();
    composeFileName();
}

// The value is compared exactly, so callers should pass one taken from availableLensSqueezes; a
// nearly equal number is ignored.
void ProjectViewModel::selectLensSqueeze(double squeeze) {
    const auto offered = availableLensSqueezes();
    if (std::find(offered.begin(), offered.end(), squeeze) == offered.end()) return;
    assign([&](ProjectState& s) { s.lensSqueeze = squeeze; });
    recomputeAllFrameSizes();
    composeFileName();
}

// Replaces a squeeze that is no longer offered with the first one on offer, and returns true only
// if the value changed. With 1.0 and 2.0 offered, a stored 1.8 becomes 1.0.
bool ProjectViewModel::revalidateSqueeze() {
    const auto offered = availableLensSqueezes();
    if (std::find(offered.begin(), offered.end(), m_state.lensSqueeze) != offered.end()) return false;
    const double squeeze = offered.empty() ? 1.0 : offered.front();
    // Matters when nothing is offered: a squeeze that is already 1.0 is then no change, and
    // callers need no refit.
    if (squeeze == m_state.lensSqueeze) return false;
    assign([&](ProjectState& s) { s.lensSqueeze = squeeze; });
    return true;
}

// Brings a state from outside into line with the catalogue, in the same order of dependence as the
// select methods. The canvas is bounded before the camera is looked up, so its limits hold for an
// unknown camera too.
void ProjectViewModel::normalizeSpecSelection() {
    // A file or link may name any canvas; the editor's own bounds hold here too.
    const auto canvasW = selectionClampCanvas(m_state.customCanvasW);
    const auto canvasH = selectionClampCanvas(m_state.customCanvasH);
    if (canvasW != m_state.customCanvasW || canvasH != m_state.customCanvasH)
        assign([&](ProjectState& s) {
            s.customCanvasW = canvasW;
            s.customCanvasH = canvasH;
        });

    const auto camera = CameraDatabase::camera(m_state);
    if (!camera) return;
    // The migration works on a copy that is then set in one go, so observers do not see a
    // half-migrated state. It runs before the checks, which then judge the migrated values.
    ProjectState migrated = m_state;
    LegacyRasterMigration::migrate(migrated);
    setState(migrated);

    // A camera without software variants must not carry a variant id. Otherwise a missing or
    // unlisted id is replaced by the camera's default, while a listed one is kept.
    if (camera->softwareVariants.empty()) {
        assign([](ProjectState& s) { s.softwareVariantID.reset(); });
    } else {
        const auto& variants = camera->softwareVariants;
        const bool known = m_state.softwareVariantID &&
                           std::any_of(variants.begin(), variants.end(), [&](const CameraSoftwareVariant& v) {
                               return v.id == *m_state.softwareVariantID;
                           });
        if (!known) assign([&](ProjectState& s) { s.softwareVariantID = camera->defaultSoftwareVariantID(); });
    }

    // The modes depend on the variant, so the variant has to be settled first.
    const auto& modes = camera->imagerModesFor(m_state.softwareVariantID);
    if (std::none_of(modes.begin(), modes.end(),
                     [&](const ImagerMode& mode) { return mode.id == m_state.imagerModeID; }))
        assign([&](ProjectState& s) { s.imagerModeID = modes.empty() ? std::string() : modes.front().id; });

    const auto mode = CameraDatabase::imagerMode(m_state);
    if (!mode) return;
    const auto codecs = mode->supportedCodecs();
    if (std::find(codecs.begin(), codecs.end(), m_state.codec) == codecs.end())
        assign([&](ProjectState& s) { s.codec = codecs.empty() ? Codec::xocnST : codecs.front(); });
    // Uses the codec as repaired just above; the one from the file could give an empty list.
    const auto resolutions = selectionResolutionsFor(*mode, m_state.codec);
    if (std::none_of(resolutions.begin(), resolutions.end(),
                     [&](const Resolution& r) { return r.id == m_state.resolutionID; }))
        assign([&](ProjectState& s) { s.resolutionID = resolutions.empty() ? std::string() : resolutions.front().id; });
    // Comes last, because the squeezes on offer can depend on the recording format that mode,
    // codec and resolution pick out.
    revalidateSqueeze();
}

// A side that is not given stays as it is. If either given side is not finite, the whole call is
// dropped, so no half-applied canvas remains.
void ProjectViewModel::setCustomCanvas(std::optional<double> width, std::optional<double> height) {
    // Clamped as doubles: converting an out-of-range or non-finite value to
    // an integer first is undefined.
    if ((width && !std::isfinite(*width)) || (height && !std::isfinite(*height))) return;
    auto side = [](std::optional<double> given, std::int64_t current) {
        if (!given) return current;
        // A side of 5.4 becomes 16, and 20000 becomes 16384.
        return static_cast<std::int64_t>(
            std::clamp(std::round(*given), selectionMinimumCanvas, selectionMaximumCanvas));
    };
    const auto newW = side(width, m_state.customCanvasW);
    const auto newH = side(height, m_state.customCanvasH);
    // Compared after clamping, so typing 20000 over a side that is already 16384 causes no change
    // and no refit.
    if (newW == m_state.customCanvasW && newH == m_state.customCanvasH) return;
    assign([&](ProjectState& s) { s.customCanvasW = newW; });
    assign([&](ProjectState& s) { s.customCanvasH = newH; });
    recomputeAllFrameSizes();
}

// Switching off clears both sensor sides. Switching on starts with a width of 36 mm and a height
// in the proportion of the canvas.
void ProjectViewModel::setCustomGeometryEnabled(bool on) {
    if (!on) {
        assign([](ProjectState& s) { s.customSensorWidthMM.reset(); });
        assign([](ProjectState& s) { s.customSensorHeightMM.reset(); });
        return;
    }
    // A width that is already set means the geometry is on, so repeated calls do not overwrite
    // sizes the user chose.
    if (m_state.customSensorWidthMM) return;
    assign([](ProjectState& s) { s.customSensorWidthMM = 36.0; });
    // A canvas of 4096 by 2160 gives 2160 * 36 / 4096 = 18.984, stored as 18.98. The lower limit
    // of 1 prevents a division by zero.
    const double height = selectionHundredths(static_cast<double>(m_state.customCanvasH) * 36.0 /
                                              static_cast<double>(std::max<std::int64_t>(m_state.customCanvasW, 1)));
    assign([&](ProjectState& s) { s.customSensorHeightMM = height; });
}

// Derives the sensor size from the canvas and the photosite pitch. Microns divided by 1000 are
// millimetres: 4096 by 2160 at a pitch of 5 gives 20.48 by 10.8 mm.
void ProjectViewModel::setCustomPitch(double microns) {
    if (std::isnan(microns)) return;
    // An infinite pitch ends at a bound here; NaN would pass through the clamp, hence the test
    // before it.
    const double pitch = std::clamp(microns, 0.5, 100.0);
    const double width = selectionHundredths(static_cast<double>(m_state.customCanvasW) * pitch / 1000.0);
    const double height = selectionHundredths(static_cast<double>(m_state.customCanvasH) * pitch / 1000.0);
    if (!std::isfinite(width) || !std::isfinite(height)) return;
    assign([&](ProjectState& s) { s.customSensorWidthMM = width; });
    assign([&](ProjectState& s) { s.customSensorHeightMM = height; });
}

} // namespace tarsil::app
