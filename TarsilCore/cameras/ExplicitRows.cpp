/*
 * Turns hand-written table rows into catalogue records. The mode builder converts a row's formats
 * first, hands them to the shared mode() helper and then lays the row's extras over the result,
 * while the two smaller builders fill camera and variant records directly. Null or absent extras
 * are mostly skipped, which leaves the record's own value in place.
 */
#include "cameras/ExplicitRows.h"

namespace tarsil::detail {

ImagerMode explicitMode(const ExplicitMode& row) {
    std::vector<RecordingFormat> formats;
    for (const auto& f : row.formats)
        formats.push_back(recording(Resolution(f.name, f.w, f.h, std::string(f.resolutionID)),
                                    f.codecs, f.maxFPS, f.maxFPSByCodec, f.squeezes));
    // Must come before the assignments below, which would otherwise have no record to override.
    // The formats list is given up here and should not be read afterwards.
    auto m = mode(row.id, row.name, row.w, row.h, row.widthMM, row.heightMM, std::move(formats));
    m.isAnamorphicNative = row.anamorphic;
    if (row.tier) m.resolutionTier = row.tier;
    if (row.fullSensor) {
        m.fullSensorPhotositesW = row.fullSensor->w;
        m.fullSensorPhotositesH = row.fullSensor->h;
        m.fullSensorWidthMM = row.fullSensor->widthMM;
        m.fullSensorHeightMM = row.fullSensor->heightMM;
    }
    // Works one way only: a false flag leaves the value from mode() alone instead of forcing it to
    // true.
    if (row.geometryUnpublished) m.physicalGeometryPublished = false;
    // Assigned without a check, so an empty orientation in the row replaces whatever mode() had
    // set.
    m.captureOrientation = row.orientation;
    m.storedRasterOrientation = row.storedOrientation;
    if (row.note) m.verificationNote = row.note;
    m.coverage = row.coverage;
    if (row.frameRates) m.frameRateRange = row.frameRates;
    if (row.firmware) m.introducedInFirmware = row.firmware;
    m.sensorReadout = row.readout;
    return m;
}

CameraModel camera(const char* id, const char* name, CameraManufacturer maker,
                   const char* sensorPartNumber, const char* fileNameToken, Squeezes squeezes,
                   const char* note) {
    CameraModel c;
    c.id = id;
    c.displayName = name;
    c.manufacturer = maker;
    c.sensorPartNumber = sensorPartNumber;
    c.fileNameToken = fileNameToken;
    c.frameLineFileSupport = FrameLineFileSupport::referenceExportsOnly;
    c.supportedLensSqueezes = std::move(squeezes);
    if (note) c.dataVerificationNote = note;
    return c;
}

CameraSoftwareVariant variant(const char* id, const char* name, const char* note,
                              std::vector<ImagerMode> modes) {
    CameraSoftwareVariant v;
    v.id = id;
    v.displayName = name;
    v.imagerModes = std::move(modes);
    if (note) v.verificationNote = note;
    return v;
}

} // namespace tarsil::detail
