/*
 * Implements the camera records: enum texts, JSON reading and writing, derived sensor figures and
 * hashing. The records nest, with a camera holding modes and software variants, variants holding
 * modes, modes holding recording formats and formats holding a resolution, and both JSON and
 * hashing descend through that chain. Readers throw on a missing or mistyped required member,
 * while absent optional values are left out when written. A new field therefore has to be added to
 * toJson, fromJson and hashValue together, under the same key in the first two.
 */
#include "model/CameraRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "film/Hashing.h"
#include "film/JsonLists.h"
#include "model/ModelJson.h"

namespace tarsil {

using detail::EnumText;
using nlohmann::ordered_json;
using reelkit::JsonRecordError;

namespace {

// These strings are also the stored form of the manufacturer, since CameraModel::toJson writes
// toString. Changing one stops older JSON with the former spelling from being read back.
constexpr EnumText<CameraManufacturer> makerTexts[] = {
    {CameraManufacturer::sony, "Sony"},
    {CameraManufacturer::arri, "ARRI"},
    {CameraManufacturer::red, "RED"},
    {CameraManufacturer::panavision, "Panavision"},
    {CameraManufacturer::blackmagic, "Blackmagic Design"},
    {CameraManufacturer::canon, "Canon"},
    {CameraManufacturer::fujifilm, "FUJIFILM"},
    {CameraManufacturer::dji, "DJI"},
    {CameraManufacturer::nikon, "Nikon"},
    {CameraManufacturer::panasonic, "Panasonic"},
    {CameraManufacturer::goPro, "GoPro"},
    {CameraManufacturer::apple, "Apple"},
    {CameraManufacturer::visionResearch, "Vision Research"},
    {CameraManufacturer::pixBoom, "PixBoom"},
    {CameraManufacturer::custom, "Custom"}};
// The short codes are what the "coverage" member holds in JSON, so they have to stay distinct for
// a code to lead back to one value.
constexpr EnumText<SensorCoverage> coverageTexts[] = {
    {SensorCoverage::fullFrame, "FF"},     {SensorCoverage::fullFrameCrop, "FFc"},
    {SensorCoverage::super35, "S35"},      {SensorCoverage::super35Crop, "S35c"},
    {SensorCoverage::super16, "S16"},      {SensorCoverage::largeFormat, "LF"},
    {SensorCoverage::vistaVision, "VV"},   {SensorCoverage::sixtyFiveMM, "65mm"}};
constexpr EnumText<SensorReadout> readoutTexts[] = {{SensorReadout::scaledFullCoverage, "scaledFullCoverage"},
                                                    {SensorReadout::windowedCrop, "windowedCrop"}};
constexpr EnumText<CaptureOrientation> captureTexts[] = {{CaptureOrientation::landscape, "landscape"},
                                                         {CaptureOrientation::portrait, "portrait"}};
constexpr EnumText<StoredRasterOrientation> rasterTexts[] = {
    {StoredRasterOrientation::uprightPixels, "uprightPixels"},
    {StoredRasterOrientation::rotationMetadata, "rotationMetadata"},
    {StoredRasterOrientation::requiresDeviceVerification, "requiresDeviceVerification"}};
constexpr EnumText<FrameLineFileSupport> supportTexts[] = {
    {FrameLineFileSupport::cineAltaFrameLine, "cineAltaFrameLine"},
    {FrameLineFileSupport::unverifiedCineAltaFrameLine, "unverifiedCineAltaFrameLine"},
    {FrameLineFileSupport::markersOnly, "markersOnly"},
    {FrameLineFileSupport::arriFrameLine, "arriFrameLine"},
    {FrameLineFileSupport::referenceExportsOnly, "referenceExportsOnly"}};

// A value that is not a string takes the same path as an unknown codec name, so both fail with one
// message naming the key.
Codec readCodec(const ordered_json& item, std::string_view key) {
    const auto codec = item.is_string() ? fromString<Codec>(item.get<std::string>()) : std::nullopt;
    if (!codec) throw JsonRecordError(fmt::format("member \"{}\" holds a value that is not a Codec", key));
    return *codec;
}

// An absent value leaves the key out altogether instead of writing null, which keeps records with
// few optional values short.
void putText(ordered_json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

void putFlag(ordered_json& json, const char* key, const std::optional<bool>& value) {
    if (value) json[key] = *value;
}

// Writes the enum's text and not its number, so reordering the enumerators does not change the
// meaning of stored JSON.
template <class E>
void putCase(ordered_json& json, const char* key, const std::optional<E>& value) {
    if (value) json[key] = toString(*value);
}

// Lets the hash functions below pass an optional string directly. It becomes an optional view that
// lives only for the call, so the text is not copied.
void hashText(std::size_t& seed, const std::optional<std::string>& text) { hashCombineText(seed, text); }

} // namespace

std::string_view toString(CameraManufacturer v) noexcept { return detail::textOf(makerTexts, v); }
std::string_view toString(SensorCoverage v) noexcept { return detail::textOf(coverageTexts, v); }
std::string_view toString(SensorReadout v) noexcept { return detail::textOf(readoutTexts, v); }
std::string_view toString(CaptureOrientation v) noexcept { return detail::textOf(captureTexts, v); }
std::string_view toString(StoredRasterOrientation v) noexcept { return detail::textOf(rasterTexts, v); }
std::string_view toString(FrameLineFileSupport v) noexcept { return detail::textOf(supportTexts, v); }
template <> std::optional<CameraManufacturer> fromString<CameraManufacturer>(std::string_view t) {
    return detail::valueOf(makerTexts, t);
}
template <> std::optional<SensorCoverage> fromString<SensorCoverage>(std::string_view t) {
    return detail::valueOf(coverageTexts, t);
}
template <> std::optional<SensorReadout> fromString<SensorReadout>(std::string_view t) {
    return detail::valueOf(readoutTexts, t);
}
template <> std::optional<CaptureOrientation> fromString<CaptureOrientation>(std::string_view t) {
    return detail::valueOf(captureTexts, t);
}
template <> std::optional<StoredRasterOrientation> fromString<StoredRasterOrientation>(std::string_view t) {
    return detail::valueOf(rasterTexts, t);
}
template <> std::optional<FrameLineFileSupport> fromString<FrameLineFileSupport>(std::string_view t) {
    return detail::valueOf(supportTexts, t);
}

// --- Resolution ------------------------------------------------------------

Resolution::Resolution(std::string name, std::int64_t w, std::int64_t h, std::optional<std::string> rasterID)
    : id(rasterID.value_or(name)), displayName(std::move(name)), width(w), height(h) {}

// The ordered JSON type keeps members in the order listed here, which makes the written form
// repeatable.
ordered_json Resolution::toJson() const {
    return ordered_json{{"id", id}, {"displayName", displayName}, {"width", width}, {"height", height}};
}

// Both id and displayName are required here. The constructor's rule that the name stands in for a
// missing raster id does not apply to JSON.
Resolution Resolution::fromJson(const ordered_json& json) {
    Resolution r;
    r.id = reelkit::requireString(json, "id");
    r.displayName = reelkit::requireString(json, "displayName");
    r.width = reelkit::requireInteger(json, "width");
    r.height = reelkit::requireInteger(json, "height");
    return r;
}

// --- RecordingFormat -------------------------------------------------------

std::optional<double> RecordingFormat::maxFPSFor(Codec codec) const {
    // A per-codec table replaces the general limit entirely. If maxFPS is 60 and the table lists
    // only one codec at 120, that codec gives 120 and any other gives no value, not 60.
    if (!maxFPSByCodec) return maxFPS;
    const auto it = maxFPSByCodec->find(codec);
    if (it == maxFPSByCodec->end()) return std::nullopt;
    return it->second;
}

ordered_json RecordingFormat::toJson() const {
    ordered_json json = ordered_json::object();
    json["resolution"] = resolution.toJson();
    auto list = ordered_json::array();
    for (auto codec : codecs) list.push_back(toString(codec));
    json["codecs"] = std::move(list);
    // Absent and empty lists stay distinct: an absent one writes no key, an empty one writes an
    // empty array.
    if (supportedLensSqueezes)
        json["supportedLensSqueezes"] = detail::numbersJson(*supportedLensSqueezes, "supportedLensSqueezes");
    detail::putOptional(json, "maxFPS", maxFPS);
    // The table is written as one flat array that alternates codec and rate, such as codec, 120,
    // codec, 60. The reader below depends on this pairing.
    if (maxFPSByCodec) {
        auto pairs = ordered_json::array();
        for (const auto& [codec, fps] : *maxFPSByCodec) {
            pairs.push_back(toString(codec));
            pairs.push_back(detail::finite(fps, "maxFPSByCodec"));
        }
        json["maxFPSByCodec"] = std::move(pairs);
    }
    return json;
}

RecordingFormat RecordingFormat::fromJson(const ordered_json& json) {
    RecordingFormat r;
    const auto& resolution = detail::requireMember(json, "resolution");
    r.resolution = Resolution::fromJson(resolution);
    // The list keeps its order and any repeated codec. One unknown codec fails the whole record
    // instead of being skipped.
    for (const auto& item : detail::requireArray(json, "codecs")) r.codecs.push_back(readCodec(item, "codecs"));
    if (const auto* v = detail::presentMember(json, "supportedLensSqueezes"))
        r.supportedLensSqueezes = detail::numbersOf(*v, "supportedLensSqueezes");
    r.maxFPS = reelkit::nullableNumber(json, "maxFPS");
    if (const auto* v = detail::presentMember(json, "maxFPSByCodec")) {
        if (!v->is_array()) throw JsonRecordError("member \"maxFPSByCodec\" is not an array");
        // The even length has to be established before the loop, which reads elements i and i + 1
        // together. With four elements it visits i = 0 and i = 2; with three, the second step
        // would read past the end.
        if (v->size() % 2 != 0)
            throw JsonRecordError("member \"maxFPSByCodec\" does not alternate codecs and numbers");
        std::map<Codec, double> map;
        for (std::size_t i = 0; i < v->size(); i += 2) {
            const auto codec = readCodec((*v)[i], "maxFPSByCodec");
            if (!(*v)[i + 1].is_number())
                throw JsonRecordError("member \"maxFPSByCodec\" holds a value that is not a number");
            // If a codec appears twice, the later rate replaces the earlier one.
            map[codec] = (*v)[i + 1].get<double>();
        }
        r.maxFPSByCodec = std::move(map);
    }
    return r;
}

// --- ImagerMode ------------------------------------------------------------

double ImagerMode::imageCircleMM() const noexcept {
    // The image circle that just covers the sensor has the sensor's diagonal as its diameter. A 36
    // x 24 mm sensor gives sqrt(1296 + 576), about 43.27 mm.
    return std::sqrt(sensorWidthMM * sensorWidthMM + sensorHeightMM * sensorHeightMM);
}

bool ImagerMode::hasPublishedPhysicalGeometry() const noexcept {
    // An absent flag counts as published, so only an explicit false withholds the geometry. The
    // sizes must still be positive, and a NaN fails these comparisons too.
    return physicalGeometryPublished.value_or(true) && sensorWidthMM > 0 && sensorHeightMM > 0;
}

// Tries the full sensor's figures first and falls back to the active area, giving no value when
// neither yields a dependable width and count. The result is in microns and is taken from the
// horizontal direction only.
std::optional<double> ImagerMode::photositePitchMicrons() const noexcept {
    // Comparing the optional with false is true only when it holds false, so an absent flag
    // passes. This is the same condition that hasPublishedPhysicalGeometry tests, in negated form.
    if (physicalGeometryPublished == false || !(sensorWidthMM > 0) || !(sensorHeightMM > 0)) return std::nullopt;
    // Both the count and the width must be present and positive, which also rules out division by
    // zero. A 36 mm width over 6000 photosites gives 36 / 6000 * 1000 = 6 microns.
    if (fullSensorPhotositesW && *fullSensorPhotositesW > 0 && fullSensorWidthMM && *fullSensorWidthMM > 0)
        return *fullSensorWidthMM / static_cast<double>(*fullSensorPhotositesW) * 1000;
    if (!(activePhotositesW > 0)) return std::nullopt;
    // In a scaled readout the active count need not match the physical photosites across the
    // width, so dividing by it could give a false pitch. The full-sensor figures above are the
    // only source accepted for such a mode.
    if (sensorReadout == SensorReadout::scaledFullCoverage) return std::nullopt;
    // Here the active width and count describe the same area: 24 mm over 4000 photosites again
    // gives 6 microns.
    return sensorWidthMM / static_cast<double>(activePhotositesW) * 1000;
}

bool ImagerMode::isWindowed() const noexcept {
    // A stated readout settles the question, even if the photosite counts would suggest otherwise.
    if (sensorReadout) return *sensorReadout == SensorReadout::windowedCrop;
    // Without both full-sensor counts there is nothing to compare with, so the mode is reported as
    // not windowed.
    if (!fullSensorPhotositesW || !fullSensorPhotositesH) return false;
    // A difference in one direction is enough: 6000 x 3200 active on a 6000 x 4000 sensor counts
    // as windowed.
    return activePhotositesW != *fullSensorPhotositesW || activePhotositesH != *fullSensorPhotositesH;
}

// Gives one entry per recording format, in their order. Formats that share a resolution therefore
// produce repeated entries.
std::vector<Resolution> ImagerMode::supportedResolutions() const {
    std::vector<Resolution> resolutions;
    for (const auto& format : recordingFormats) resolutions.push_back(format.resolution);
    return resolutions;
}

// Merges the codecs of the recording formats in order of first appearance. Formats listing A, B
// and then B, C give A, B, C. The linear search preserves that order without needing a second
// container.
std::vector<Codec> ImagerMode::supportedCodecs() const {
    std::vector<Codec> codecs;
    for (const auto& format : recordingFormats)
        for (auto codec : format.codecs)
            if (std::find(codecs.begin(), codecs.end(), codec) == codecs.end()) codecs.push_back(codec);
    return codecs;
}

std::vector<Codec> ImagerMode::supportedCodecs(std::string_view resolutionID) const {
    // The first format with this id decides the answer, and codecs of later formats with the same
    // id are not merged in. An unknown id gives an empty list.
    for (const auto& format : recordingFormats)
        if (format.resolution.id == resolutionID) return format.codecs;
    return {};
}

// Required members are written unconditionally, optional ones only when they hold a value. The
// keys have to match those in fromJson exactly, since a misspelt optional key would be lost
// without an error.
ordered_json ImagerMode::toJson() const {
    using detail::finite;
    ordered_json json = ordered_json::object();
    json["id"] = id;
    json["displayName"] = displayName;
    json["activePhotositesW"] = activePhotositesW;
    json["activePhotositesH"] = activePhotositesH;
    // JSON has no form for NaN or infinity, so the measurements go through finite with their key
    // instead of being stored directly.
    json["sensorWidthMM"] = finite(sensorWidthMM, "sensorWidthMM");
    json["sensorHeightMM"] = finite(sensorHeightMM, "sensorHeightMM");
    json["recordingFormats"] = detail::recordsJson(recordingFormats);
    json["isAnamorphicNative"] = isAnamorphicNative;
    putText(json, "resolutionTier", resolutionTier);
    if (fullSensorPhotositesW) json["fullSensorPhotositesW"] = *fullSensorPhotositesW;
    if (fullSensorPhotositesH) json["fullSensorPhotositesH"] = *fullSensorPhotositesH;
    detail::putOptional(json, "fullSensorWidthMM", fullSensorWidthMM);
    detail::putOptional(json, "fullSensorHeightMM", fullSensorHeightMM);
    putText(json, "sonyFrameLineModeName", sonyFrameLineModeName);
    putFlag(json, "physicalGeometryPublished", physicalGeometryPublished);
    putCase(json, "captureOrientation", captureOrientation);
    putCase(json, "storedRasterOrientation", storedRasterOrientation);
    putText(json, "minimumAppVersion", minimumAppVersion);
    putText(json, "minimumOSVersion", minimumOSVersion);
    putText(json, "verificationNote", verificationNote);
    putCase(json, "coverage", coverage);
    putText(json, "frameRateRange", frameRateRange);
    putText(json, "requiredLicense", requiredLicense);
    putText(json, "introducedInFirmware", introducedInFirmware);
    putCase(json, "sensorReadout", sensorReadout);
    return json;
}

// Reads into a default record and returns it only once each member has been accepted, so a failure
// leaves no half-filled mode with the caller. An error inside a nested recording format ends the
// whole read.
ImagerMode ImagerMode::fromJson(const ordered_json& json) {
    using reelkit::nullableString;
    ImagerMode m;
    m.id = reelkit::requireString(json, "id");
    m.displayName = reelkit::requireString(json, "displayName");
    m.activePhotositesW = reelkit::requireInteger(json, "activePhotositesW");
    m.activePhotositesH = reelkit::requireInteger(json, "activePhotositesH");
    m.sensorWidthMM = reelkit::requireNumber(json, "sensorWidthMM");
    m.sensorHeightMM = reelkit::requireNumber(json, "sensorHeightMM");
    // An empty array is accepted and gives a mode without formats, for which the supported lists
    // come out empty. A missing or null member fails.
    m.recordingFormats = detail::requireRecords<RecordingFormat>(json, "recordingFormats");
    m.isAnamorphicNative = reelkit::requireBool(json, "isAnamorphicNative");
    m.resolutionTier = nullableString(json, "resolutionTier");
    m.fullSensorPhotositesW = reelkit::nullableInteger(json, "fullSensorPhotositesW");
    m.fullSensorPhotositesH = reelkit::nullableInteger(json, "fullSensorPhotositesH");
    m.fullSensorWidthMM = reelkit::nullableNumber(json, "fullSensorWidthMM");
    m.fullSensorHeightMM = reelkit::nullableNumber(json, "fullSensorHeightMM");
    m.sonyFrameLineModeName = nullableString(json, "sonyFrameLineModeName");
    m.physicalGeometryPublished = reelkit::nullableBool(json, "physicalGeometryPublished");
    // Enum members go through their text tables, so they are read from the same strings that
    // putCase writes.
    m.captureOrientation = detail::nullableEnum<CaptureOrientation>(json, "captureOrientation", "CaptureOrientation");
    m.storedRasterOrientation =
        detail::nullableEnum<StoredRasterOrientation>(json, "storedRasterOrientation", "StoredRasterOrientation");
    m.minimumAppVersion = nullableString(json, "minimumAppVersion");
    m.minimumOSVersion = nullableString(json, "minimumOSVersion");
    m.verificationNote = nullableString(json, "verificationNote");
    m.coverage = detail::nullableEnum<SensorCoverage>(json, "coverage", "SensorCoverage");
    m.frameRateRange = nullableString(json, "frameRateRange");
    m.requiredLicense = nullableString(json, "requiredLicense");
    m.introducedInFirmware = nullableString(json, "introducedInFirmware");
    m.sensorReadout = detail::nullableEnum<SensorReadout>(json, "sensorReadout", "SensorReadout");
    return m;
}

// --- CameraSoftwareVariant -------------------------------------------------

ordered_json CameraSoftwareVariant::toJson() const {
    // The modes are nested in full and not referred to by id, so a variant can be read without the
    // camera that owns it.
    ordered_json json = ordered_json::object();
    json["id"] = id;
    json["displayName"] = displayName;
    json["imagerModes"] = detail::recordsJson(imagerModes);
    putText(json, "cameraPosition", cameraPosition);
    putText(json, "focalLengthEquivalent", focalLengthEquivalent);
    putFlag(json, "isPhysicalCamera", isPhysicalCamera);
    putText(json, "verificationNote", verificationNote);
    return json;
}

CameraSoftwareVariant CameraSoftwareVariant::fromJson(const ordered_json& json) {
    CameraSoftwareVariant v;
    v.id = reelkit::requireString(json, "id");
    v.displayName = reelkit::requireString(json, "displayName");
    // Each mode is read by ImagerMode::fromJson, and one faulty mode makes the whole variant fail.
    v.imagerModes = detail::requireRecords<ImagerMode>(json, "imagerModes");
    v.cameraPosition = reelkit::nullableString(json, "cameraPosition");
    v.focalLengthEquivalent = reelkit::nullableString(json, "focalLengthEquivalent");
    v.isPhysicalCamera = reelkit::nullableBool(json, "isPhysicalCamera");
    v.verificationNote = reelkit::nullableString(json, "verificationNote");
    return v;
}

// --- CameraModel -----------------------------------------------------------

std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t product = 0;
    // The builtin returns true on overflow, so the negation means that the exact product fitted.
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // An overflowing product cannot have a zero factor, so the signs alone decide the limit. 2^62
    // times 4 gives the maximum, and -2^62 times 4 gives the minimum.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// Returns a reference into this camera, so the caller has to keep the camera alive and its lists
// unchanged while using the result.
const std::vector<ImagerMode>& CameraModel::imagerModesFor(const std::optional<std::string>& variantID) const {
    // The camera's own modes are used only when it has no software variants. Once there is a
    // variant, they are no longer reachable through this method, though allImagerModes still
    // includes them.
    if (softwareVariants.empty()) return imagerModes;
    if (variantID)
        for (const auto& variant : softwareVariants)
            if (variant.id == *variantID) return variant.imagerModes;
    // A missing or unknown id falls back to the first variant, so a stale selection still yields a
    // list. This matches defaultSoftwareVariantID, and it makes the order of the variants
    // significant.
    return softwareVariants.front().imagerModes;
}

std::optional<std::string> CameraModel::defaultSoftwareVariantID() const {
    // Without variants there is no id to select, and imagerModesFor then uses the camera's own
    // modes.
    if (softwareVariants.empty()) return std::nullopt;
    return softwareVariants.front().id;
}

std::vector<ImagerMode> CameraModel::allImagerModes() const {
    // Starts from a copy of the camera's own modes and appends those of each variant in turn.
    // Nothing is merged, so a mode listed in two variants appears twice, and changes to the result
    // do not reach the camera.
    auto modes = imagerModes;
    for (const auto& variant : softwareVariants)
        modes.insert(modes.end(), variant.imagerModes.begin(), variant.imagerModes.end());
    return modes;
}

ordered_json CameraModel::toJson() const {
    ordered_json json = ordered_json::object();
    json["id"] = id;
    json["displayName"] = displayName;
    json["manufacturer"] = toString(manufacturer);
    json["sensorPartNumber"] = sensorPartNumber;
    json["imagerModes"] = detail::recordsJson(imagerModes);
    // Written even when empty, because the reader requires the array and would reject a record
    // without it.
    json["softwareVariants"] = detail::recordsJson(softwareVariants);
    json["fileNameToken"] = fileNameToken;
    json["frameLineFileSupport"] = toString(frameLineFileSupport);
    // Unlike the list of the same name in a recording format, this one is not optional, so an
    // empty list is written as an empty array.
    json["supportedLensSqueezes"] = detail::numbersJson(supportedLensSqueezes, "supportedLensSqueezes");
    putText(json, "captureProfileName", captureProfileName);
    putText(json, "dataVerificationNote", dataVerificationNote);
    putFlag(json, "legacyCombined", legacyCombined);
    return json;
}

CameraModel CameraModel::fromJson(const ordered_json& json) {
    CameraModel c;
    c.id = reelkit::requireString(json, "id");
    c.displayName = reelkit::requireString(json, "displayName");
    // An enum outside the known texts is not replaced by a default: the manufacturer and the frame
    // line support are both required.
    c.manufacturer = detail::requireEnum<CameraManufacturer>(json, "manufacturer", "CameraManufacturer");
    c.sensorPartNumber = reelkit::requireString(json, "sensorPartNumber");
    c.imagerModes = detail::requireRecords<ImagerMode>(json, "imagerModes");
    c.softwareVariants = detail::requireRecords<CameraSoftwareVariant>(json, "softwareVariants");
    c.fileNameToken = reelkit::requireString(json, "fileNameToken");
    c.frameLineFileSupport = detail::requireEnum<FrameLineFileSupport>(json, "frameLineFileSupport", "FrameLineFileSupport");
    c.supportedLensSqueezes =
        detail::numbersOf(detail::requireArray(json, "supportedLensSqueezes"), "supportedLensSqueezes");
    c.captureProfileName = reelkit::nullableString(json, "captureProfileName");
    c.dataVerificationNote = reelkit::nullableString(json, "dataVerificationNote");
    c.legacyCombined = reelkit::nullableBool(json, "legacyCombined");
    return c;
}

// --- Hashing ---------------------------------------------------------------

std::size_t hashValue(const Resolution& v) noexcept {
    // The mixing depends on order, so swapping id and displayName gives a different sequence of
    // inputs. Equal records hash alike as long as fields are mixed in one fixed order.
    std::size_t seed = tarsil::hashText(v.id);
    hashCombine(seed, tarsil::hashText(v.displayName));
    // The cast to an unsigned type is well defined for negative values too, so no range check is
    // needed here.
    hashCombine(seed, static_cast<std::size_t>(v.width));
    hashCombine(seed, static_cast<std::size_t>(v.height));
    return seed;
}

std::size_t hashValue(const RecordingFormat& v) noexcept {
    std::size_t seed = hashValue(v.resolution);
    for (auto codec : v.codecs) hashCombine(seed, static_cast<std::size_t>(codec));
    // Presence is mixed in before the contents, so an absent list and an empty one feed different
    // values into the hash.
    hashCombine(seed, v.supportedLensSqueezes.has_value());
    if (v.supportedLensSqueezes) hashCombineDoubles(seed, *v.supportedLensSqueezes);
    // This picks the overload for optional values, which mixes presence first and then the number.
    hashCombineDouble(seed, v.maxFPS);
    hashCombine(seed, v.maxFPSByCodec.has_value());
    if (v.maxFPSByCodec)
        for (const auto& [codec, fps] : *v.maxFPSByCodec) {
            hashCombine(seed, static_cast<std::size_t>(codec));
            hashCombineDouble(seed, fps);
        }
    return seed;
}

std::size_t hashValue(const ImagerMode& v) noexcept {
    std::size_t seed = tarsil::hashText(v.id);
    hashCombine(seed, tarsil::hashText(v.displayName));
    hashCombine(seed, static_cast<std::size_t>(v.activePhotositesW));
    hashCombine(seed, static_cast<std::size_t>(v.activePhotositesH));
    hashCombineDouble(seed, v.sensorWidthMM);
    hashCombineDouble(seed, v.sensorHeightMM);
    for (const auto& format : v.recordingFormats) hashCombine(seed, hashValue(format));
    hashCombine(seed, v.isAnamorphicNative);
    // The loop runs over pointers, so the strings are not copied. Each field has its own place in
    // the sequence, and an absent one still contributes its presence flag.
    for (const auto* text : {&v.resolutionTier, &v.sonyFrameLineModeName, &v.minimumAppVersion, &v.minimumOSVersion,
                             &v.verificationNote, &v.frameRateRange, &v.requiredLicense, &v.introducedInFirmware})
        hashText(seed, *text);
    // The counts follow the pattern of the optional texts: presence first, then the value if there
    // is one.
    for (const auto* count : {&v.fullSensorPhotositesW, &v.fullSensorPhotositesH}) {
        hashCombine(seed, count->has_value());
        if (*count) hashCombine(seed, static_cast<std::size_t>(**count));
    }
    hashCombineDouble(seed, v.fullSensorWidthMM);
    hashCombineDouble(seed, v.fullSensorHeightMM);
    // Folds three states into one number: absent is 0, false is 1 and true is 2.
    hashCombine(seed, v.physicalGeometryPublished ? 1 + *v.physicalGeometryPublished : 0);
    // Adding 1 keeps the enumerator with value 0 apart from an absent value. The three lines below
    // use the same scheme.
    hashCombine(seed, v.captureOrientation ? 1 + static_cast<std::size_t>(*v.captureOrientation) : 0);
    hashCombine(seed, v.storedRasterOrientation ? 1 + static_cast<std::size_t>(*v.storedRasterOrientation) : 0);
    hashCombine(seed, v.coverage ? 1 + static_cast<std::size_t>(*v.coverage) : 0);
    hashCombine(seed, v.sensorReadout ? 1 + static_cast<std::size_t>(*v.sensorReadout) : 0);
    return seed;
}

std::size_t hashValue(const CameraSoftwareVariant& v) noexcept {
    std::size_t seed = tarsil::hashText(v.id);
    hashCombine(seed, tarsil::hashText(v.displayName));
    // Descends into the modes, so a change deep inside a recording format also alters the
    // variant's hash.
    for (const auto& mode : v.imagerModes) hashCombine(seed, hashValue(mode));
    hashText(seed, v.cameraPosition);
    hashText(seed, v.focalLengthEquivalent);
    hashCombine(seed, v.isPhysicalCamera ? 1 + *v.isPhysicalCamera : 0);
    hashText(seed, v.verificationNote);
    return seed;
}

// Combines the hashes of the nested modes and variants with the camera's own fields. Since
// std::hash is only guaranteed to be consistent within one run of a program, the result suits
// lookup in memory and not storage.
std::size_t hashValue(const CameraModel& v) noexcept {
    std::size_t seed = tarsil::hashText(v.id);
    hashCombine(seed, tarsil::hashText(v.displayName));
    hashCombine(seed, static_cast<std::size_t>(v.manufacturer));
    hashCombine(seed, tarsil::hashText(v.sensorPartNumber));
    for (const auto& mode : v.imagerModes) hashCombine(seed, hashValue(mode));
    for (const auto& variant : v.softwareVariants) hashCombine(seed, hashValue(variant));
    hashCombine(seed, tarsil::hashText(v.fileNameToken));
    hashCombine(seed, static_cast<std::size_t>(v.frameLineFileSupport));
    hashCombineDoubles(seed, v.supportedLensSqueezes);
    hashText(seed, v.captureProfileName);
    hashText(seed, v.dataVerificationNote);
    // Uses the same three states as the flags above, so an absent flag and an explicit false
    // contribute 0 and 1.
    hashCombine(seed, v.legacyCombined ? 1 + *v.legacyCombined : 0);
    return seed;
}

} // namespace tarsil
