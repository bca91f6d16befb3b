/*
 * Builds the records for four Panasonic bodies, three VariCams and the EVA1, as literal tables of
 * modes, sensor areas, rasters, codecs and top frame rates. Each record is made in its own lambda,
 * which calls camera() for the identity and source notes, then assigns the modes, and the results
 * are returned together in one vector. The VariCam areas follow from 1:1 windows at 6.0 um, while
 * the EVA1 areas are larger than its rasters would fill at 4.3 um and are marked as scaled. The
 * records share no constants, so a figure common to several bodies is written out in each and has
 * to be changed in each.
 */
#include "cameras/ExplicitRows.h"
#include "cameras/MakerLists.h"

// Panasonic VariCam bodies and the AU-EVA1.
namespace tarsil::detail {

namespace {
using C = Codec;
using SC = SensorCoverage;
using RO = SensorReadout;
} // namespace

// Returns the four bodies in the order written: PURE, VariCam 35, VariCam LT, EVA1. The vector is
// built afresh on each call and handed over by value, so nothing is shared between callers. Mode
// ids start with a prefix of their own per body (vcpure, vc35, vclt, eva1), which keeps ids
// distinct even where two bodies describe the same window, as vcpure-s35-4k-17-9 and
// vc35-s35-4k-17-9 do. A copied block needs its prefix changed in both the mode ids and the
// resolution ids.
std::vector<CameraModel> panasonicCameras() {
    // The lambdas run in the order they are written, since a braced list is evaluated from left to
    // right, and each works on a local record, so no body depends on an earlier one. Inside them,
    // the designated initializers must follow the order in which the fields are declared, or the
    // code does not compile. A field that is left out takes its default, which matters for the
    // crop modes further down, where no coverage is given.
    std::vector<CameraModel> list{
        [] {
            // PURE is kept as a body of its own although it uses the VariCam 35 head, because the
            // recorder changes what can be recorded: its formats list V-RAW alone, where the
            // VariCam 35 also has AVC-Intra and ProRes. The five squeeze factors given here are
            // repeated in every format of this record, so a factor added or dropped has to be
            // changed in each place. The areas below are those of the VariCam 35 record, and a
            // correction to one applies to the other as well.
            CameraModel c = camera(
                "panasonic-varicam-pure", "Panasonic VariCam PURE", CameraManufacturer::panasonic,
                "AU-V35C1 head + Codex V-RAW recorder, 4K Super 35 MOS", "VCPURE",
                {1.0, 1.3, 1.5, 1.8, 2.0},
                "VariCam 35 head with the Codex V-RAW 2.0 recorder: V-RAW only (PURE workflow "
                "page). Areas and the 6.0 um pixel from Panasonic's VariCam 35 sensor reference "
                "manual (research reference 2026-10-27).");
            // The two modes are separate because UHD is cut from a narrower part of the sensor,
            // not scaled from 4K. At 6.0 um, 4096 pixels span 24.576 mm and 3840 span 23.04 mm, so
            // UHD loses 256 columns or 1.536 mm of width, while both keep 2160 rows and 12.96 mm
            // of height. A lens therefore gives a slightly tighter view in UHD, which one shared
            // area would hide. The full sensor width checks the same way: 4448 x 6.0 um = 26.688
            // mm. Changing a raster of a windowed mode means recomputing its millimetres.
            c.imagerModes = {
                explicitMode(
                    {.id = "vcpure-s35-4k-17-9",
                     .name = "S35 4K 17:9",
                     .w = 4096,
                     .h = 2160,
                     .widthMM = 24.576,
                     .heightMM = 12.96,
                     .fullSensor = FullSensor{4448, 2308, 26.688, 14.184},
                     .coverage = SC::super35,
                     .readout = RO::windowedCrop,
                     .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 120)",
                     .note =
                         "4096 x 2160 1:1 window at 6.0 um; Panasonic prints 24.576 x 12.960 mm "
                         "(sensor reference manual). 2K is a downscale of it. V-RAW only, to the "
                         "Codex V-RAW recorder: 12-bit to 30, 10-bit to 120 (PURE workflow page).",
                     .formats = {{.resolutionID = "vcpure-s35-4k-17-9-4096x2160",
                                  .name = "4K 4096x2160",
                                  .w = 4096,
                                  .h = 2160,
                                  .codecs = {C::vRAW},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPS = 120.0}}}),
                explicitMode({.id = "vcpure-s35-uhd-16-9",
                              .name = "S35 UHD 16:9",
                              .w = 3840,
                              .h = 2160,
                              .widthMM = 23.04,
                              .heightMM = 12.96,
                              .fullSensor = FullSensor{4448, 2308, 26.688, 14.184},
                              .coverage = SC::super35,
                              .readout = RO::windowedCrop,
                              .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 120)",
                              .note = "3840 x 2160 1:1 window at 6.0 um; Panasonic prints 23.040 x "
                                      "12.960 mm — a narrower window, not a downscale of 4K. HD is "
                                      "a downscale of it. V-RAW only, to the Codex V-RAW recorder: "
                                      "12-bit to 30, 10-bit to 120 (PURE workflow page).",
                              .formats = {{.resolutionID = "vcpure-s35-uhd-16-9-3840x2160",
                                           .name = "UHD 3840x2160",
                                           .w = 3840,
                                           .h = 2160,
                                           .codecs = {C::vRAW},
                                           .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                           .maxFPS = 120.0}}}),
            };
            // One maxFPS is enough in both formats, since V-RAW is their only codec. The 120 is
            // the 10-bit ceiling; 12-bit V-RAW stops at 30, and that lower limit is held only in
            // the note, because the rate is stored per format or codec and not per bit depth. Code
            // that needs the 12-bit limit cannot get it from the number.
            return c;
        }(),
        [] {
            // The sensor is the one described for PURE, but the sources differ: formats and rates
            // come from the operating guide, areas and pixel size from the sensor reference
            // manual. That split shows which figures to check when a firmware guide changes, as
            // the areas do not depend on it. Sub-recorder recordings are left out on purpose,
            // which is why AVC-LongG is mentioned in the mode notes yet is in none of this body's
            // codec lists, while the LT record does list it for HD.
            CameraModel c = camera(
                "panasonic-varicam-35", "Panasonic VariCam 35", CameraManufacturer::panasonic,
                "AU-V35C1, 4K Super 35 MOS", "VC35", {1.0, 1.3, 1.5, 1.8, 2.0},
                "Formats and frame rates per the VariCam 35 Operating Guide 9.0; areas and the 6.0 "
                "um pixel per Panasonic's sensor reference manual (research reference 2026-10-27). "
                "Sub-recorder (microP2) recordings and the CROP mode named only in firmware 8.00 "
                "notes aren't modeled.");
            // A stored limit is the highest rate that any variant of the codec reaches, because
            // one codec value covers several recording classes. 4K AVC-Intra stops at 29.97, 60 or
            // 120 depending on the class, so the 4K format stores 120, which 10-bit V-RAW reaches
            // too. ProRes 4444 XQ reaches 48 or 50 depending on the system frequency, so its entry
            // is 50. For 2K 422 HQ the pair is 96 and 100, so 100 is stored, while the HD table
            // gives 120 for the same codec. That is the one entry in which the two tables differ,
            // so they can't be merged.
            c.imagerModes = {
                explicitMode(
                    {.id = "vc35-s35-4k-17-9",
                     .name = "S35 4K 17:9",
                     .w = 4096,
                     .h = 2160,
                     .widthMM = 24.576,
                     .heightMM = 12.96,
                     .fullSensor = FullSensor{4448, 2308, 26.688, 14.184},
                     .coverage = SC::super35,
                     .readout = RO::windowedCrop,
                     .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 120)",
                     .note =
                         "4096 x 2160 1:1 window at 6.0 um; Panasonic prints 24.576 x 12.960 mm "
                         "(sensor reference manual). 2K is a downscale of it. AVC-Intra 4K 444 / "
                         "444 stop at 29.97 and 4K 422 at 60; 4K-LT reaches 120. V-RAW (docked "
                         "Codex recorder) 12-bit to 30, 10-bit to 120. ProRes is 2K / HD only: "
                         "4444 XQ reaches 48 fps at 59.94 / 23.98 Hz and 50 at 50 Hz; 2K 422 HQ 96 "
                         "and 100 (with [HIGH SPEED] on). AVC-LongG is sub-recorder only.",
                     .formats = {{.resolutionID = "vc35-s35-4k-17-9-4096x2160",
                                  .name = "4K 4096x2160",
                                  .w = 4096,
                                  .h = 2160,
                                  .codecs = {C::avcIntra, C::vRAW},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPS = 120.0},
                                 {.resolutionID = "vc35-s35-4k-17-9-2048x1080",
                                  .name = "2K 2048x1080",
                                  .w = 2048,
                                  .h = 1080,
                                  .codecs = {C::avcIntra, C::proRes4444XQ, C::proRes4444,
                                             C::proRes422HQ, C::proRes422, C::proRes422LT},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPSByCodec = RatesByCodec{{C::proRes4444XQ, 50.0},
                                                                {C::proRes4444, 60.0},
                                                                {C::proRes422HQ, 100.0},
                                                                {C::proRes422, 120.0},
                                                                {C::proRes422LT, 120.0},
                                                                {C::avcIntra, 120.0}}}}}),
                explicitMode(
                    {.id = "vc35-s35-uhd-16-9",
                     .name = "S35 UHD 16:9",
                     .w = 3840,
                     .h = 2160,
                     .widthMM = 23.04,
                     .heightMM = 12.96,
                     .fullSensor = FullSensor{4448, 2308, 26.688, 14.184},
                     .coverage = SC::super35,
                     .readout = RO::windowedCrop,
                     .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 120)",
                     .note = "3840 x 2160 1:1 window at 6.0 um; Panasonic prints 23.040 x 12.960 "
                             "mm — a narrower window, not a downscale of 4K. HD is a downscale of "
                             "it. AVC-Intra 4K 444 / 444 stop at 29.97 and 4K 422 at 60; 4K-LT "
                             "reaches 120. V-RAW (docked Codex recorder) 12-bit to 30, 10-bit to "
                             "120. ProRes is 2K / HD only: 4444 XQ reaches 48 fps at 59.94 / 23.98 "
                             "Hz and 50 at 50 Hz; 2K 422 HQ 96 and 100 (with [HIGH SPEED] on). "
                             "AVC-LongG is sub-recorder only.",
                     .formats = {{.resolutionID = "vc35-s35-uhd-16-9-3840x2160",
                                  .name = "UHD 3840x2160",
                                  .w = 3840,
                                  .h = 2160,
                                  .codecs = {C::avcIntra, C::vRAW},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPS = 120.0},
                                 {.resolutionID = "vc35-s35-uhd-16-9-1920x1080",
                                  .name = "HD 1920x1080",
                                  .w = 1920,
                                  .h = 1080,
                                  .codecs = {C::avcIntra, C::proRes4444XQ, C::proRes4444,
                                             C::proRes422HQ, C::proRes422, C::proRes422LT},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPSByCodec = RatesByCodec{{C::proRes4444XQ, 50.0},
                                                                {C::proRes4444, 60.0},
                                                                {C::proRes422HQ, 120.0},
                                                                {C::proRes422, 120.0},
                                                                {C::proRes422LT, 120.0},
                                                                {C::avcIntra, 120.0}}}}}),
            };
            // The 2K and HD formats sit inside the 4K and UHD modes instead of having modes of
            // their own, because they are downscales of the same window: 2048 x 1080 is half of
            // 4096 x 2160 each way and still covers 24.576 x 12.96 mm. The field of view thus
            // stays the same when the format changes within a mode. ProRes codecs are listed only
            // with these smaller formats, so the codecs on offer have to be read from the format
            // and not from the mode.
            return c;
        }(),
        [] {
            // The imager and its areas are the same as the VariCam 35's, so the two S35 modes
            // below repeat those millimetres and the same full sensor figures, and a correction
            // there belongs here too. What differs is the recording side: V-RAW is absent, the S35
            // rates end at 60 instead of 120, and there are two crop modes that the other VariCams
            // lack. The note marks the crop areas as derived, unlike the S35 areas, which
            // Panasonic prints.
            CameraModel c = camera(
                "panasonic-varicam-lt", "Panasonic VariCam LT", CameraManufacturer::panasonic,
                "AU-V35LT1, 4K Super 35 MOS (VariCam 35 imager)", "VCLT", {1.0, 1.3, 1.5, 1.8, 2.0},
                "Formats and frame rates per the VariCam LT Operating Guide 9.0 (firmware to "
                "40.66); same imager and areas as the VariCam 35 (Panasonic). The 2K / HD CROP "
                "areas are derived at 6.0 um (research reference 2026-10-27).");
            // The first two modes use the wide windows, the last two a smaller centre window read
            // 1:1. The crop areas are pixel count times pitch: 2048 x 6.0 um = 12.288 mm, 1920 x
            // 6.0 um = 11.52 mm, and 1080 rows give 6.48 mm. The same 2048 x 1080 raster therefore
            // appears twice with different areas, 24.576 mm wide as a downscale and 12.288 mm wide
            // as a crop, which halves the width seen by a lens. The crop modes set no coverage,
            // unlike the S35 modes, because their area is far smaller than Super 35.
            c.imagerModes = {
                explicitMode({.id = "vclt-s35-4k-17-9",
                              .name = "S35 4K 17:9",
                              .w = 4096,
                              .h = 2160,
                              .widthMM = 24.576,
                              .heightMM = 12.96,
                              .fullSensor = FullSensor{4448, 2308, 26.688, 14.184},
                              .coverage = SC::super35,
                              .readout = RO::windowedCrop,
                              .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 60)",
                              .note = "4096 x 2160 1:1 window at 6.0 um; Panasonic prints 24.576 x "
                                      "12.960 mm (sensor reference manual). 2K is a downscale of "
                                      "it. AVC-Intra 4K 422 stops at 30; 4K-LT reaches 60.",
                              .formats = {{.resolutionID = "vclt-s35-4k-17-9-4096x2160",
                                           .name = "4K 4096x2160",
                                           .w = 4096,
                                           .h = 2160,
                                           .codecs = {C::avcIntra},
                                           .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                           .maxFPS = 60.0},
                                          {.resolutionID = "vclt-s35-4k-17-9-2048x1080",
                                           .name = "2K 2048x1080",
                                           .w = 2048,
                                           .h = 1080,
                                           .codecs = {C::avcIntra, C::proRes4444XQ, C::proRes4444,
                                                      C::proRes422HQ, C::proRes422, C::proRes422LT},
                                           .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                           .maxFPSByCodec = RatesByCodec{{C::proRes4444XQ, 30.0},
                                                                         {C::proRes4444, 30.0},
                                                                         {C::proRes422HQ, 60.0},
                                                                         {C::proRes422, 60.0},
                                                                         {C::proRes422LT, 60.0},
                                                                         {C::avcIntra, 60.0}}}}}),
                explicitMode(
                    {.id = "vclt-s35-uhd-16-9",
                     .name = "S35 UHD 16:9",
                     .w = 3840,
                     .h = 2160,
                     .widthMM = 23.04,
                     .heightMM = 12.96,
                     .fullSensor = FullSensor{4448, 2308, 26.688, 14.184},
                     .coverage = SC::super35,
                     .readout = RO::windowedCrop,
                     .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 60)",
                     .note = "3840 x 2160 1:1 window at 6.0 um; Panasonic prints 23.040 x 12.960 "
                             "mm — a narrower window, not a downscale of 4K. HD is a downscale of "
                             "it. AVC-Intra 4K 422 stops at 30; 4K-LT reaches 60.",
                     .formats = {{.resolutionID = "vclt-s35-uhd-16-9-3840x2160",
                                  .name = "UHD 3840x2160",
                                  .w = 3840,
                                  .h = 2160,
                                  .codecs = {C::avcIntra},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPS = 60.0},
                                 {.resolutionID = "vclt-s35-uhd-16-9-1920x1080",
                                  .name = "HD 1920x1080",
                                  .w = 1920,
                                  .h = 1080,
                                  .codecs = {C::avcIntra, C::avcLongG, C::proRes4444XQ,
                                             C::proRes4444, C::proRes422HQ, C::proRes422,
                                             C::proRes422LT},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPSByCodec = RatesByCodec{{C::proRes4444XQ, 30.0},
                                                                {C::proRes4444, 30.0},
                                                                {C::proRes422HQ, 60.0},
                                                                {C::proRes422, 60.0},
                                                                {C::proRes422LT, 60.0},
                                                                {C::avcIntra, 60.0},
                                                                {C::avcLongG, 59.94}}}}}),
                explicitMode(
                    {.id = "vclt-crop-2k-17-9",
                     .name = "2K CROP 17:9",
                     .w = 2048,
                     .h = 1080,
                     .widthMM = 12.288,
                     .heightMM = 6.48,
                     .fullSensor = FullSensor{4448, 2308, 26.688, 14.184},
                     .readout = RO::windowedCrop,
                     .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 240)",
                     .note = "1:1 centre window of the 4K area (Panasonic: CROP / 'HD cutout', not "
                             "Super 16); millimetres derived at 6.0 um — Panasonic prints no crop "
                             "area. AVC-Intra 2K-LT / LT reach 240 above 120 fps.",
                     .formats = {{.resolutionID = "vclt-crop-2k-17-9-2048x1080",
                                  .name = "2K 2048x1080",
                                  .w = 2048,
                                  .h = 1080,
                                  .codecs = {C::avcIntra},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPS = 240.0}}}),
                explicitMode(
                    {.id = "vclt-crop-hd-16-9",
                     .name = "HD CROP 16:9",
                     .w = 1920,
                     .h = 1080,
                     .widthMM = 11.52,
                     .heightMM = 6.48,
                     .fullSensor = FullSensor{4448, 2308, 26.688, 14.184},
                     .readout = RO::windowedCrop,
                     .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 240)",
                     .note = "1:1 centre window of the 4K area (Panasonic: CROP / 'HD cutout', not "
                             "Super 16); millimetres derived at 6.0 um — Panasonic prints no crop "
                             "area. AVC-Intra 2K-LT / LT reach 240 above 120 fps.",
                     .formats = {{.resolutionID = "vclt-crop-hd-16-9-1920x1080",
                                  .name = "HD 1920x1080",
                                  .w = 1920,
                                  .h = 1080,
                                  .codecs = {C::avcIntra, C::avcLongG},
                                  .squeezes = {1.0, 1.3, 1.5, 1.8, 2.0},
                                  .maxFPSByCodec =
                                      RatesByCodec{{C::avcIntra, 240.0}, {C::avcLongG, 59.94}}}}}),
            };
            // The rate depends on the mode as well as on raster and codec: AVC-Intra at 2048 x
            // 1080 is limited to 60 in the S35 mode and to 240 in the crop mode. A lookup by
            // raster alone would mix them up, and the mode id at the front of each resolutionID
            // keeps them apart. AVC-LongG is listed for 1920 x 1080 only and stays at 59.94 even
            // in the HD crop, so that format needs a limit per codec, while the 2K crop does with
            // one.
            return c;
        }(),
        [] {
            // The 4.3 um pitch in the note can be checked against both published areas: 5720 x 4.3
            // um = 24.596 mm and 3016 x 4.3 um = 12.969 mm for S35, 4520 x 4.3 um = 19.436 mm and
            // 2384 x 4.3 um = 10.251 mm for the 4/3 crop. The pitch is not passed as a number, so
            // it serves only to verify the literals below. Unlike the VariCams, this body has the
            // single factor 1.0, here and in each of its formats.
            CameraModel c = camera(
                "panasonic-au-eva1", "Panasonic EVA1 (AU-EVA1)", CameraManufacturer::panasonic,
                "5.7K Super 35 MOS, dual native ISO", "EVA1", {1.0},
                "Formats per the Operating Instructions DVQP1561VA and the EVA4.0 spec sheet (HEVC "
                "from firmware 3.00); S35 and 4/3-crop areas published, 16:9 areas derived; the "
                "4.3 um pitch reproduces both published areas (research reference 2026-10-27). "
                "External SDI RAW and the EIS crop aren't modeled.");
            // Three sensor readings, 5.7K, 2.8K and the 2.2K crop, each come as a 17:9 and a 16:9
            // mode. The 16:9 widths are derived from the full height: 12.969 x 16 / 9 = 23.056 mm
            // and 10.251 x 16 / 9 = 18.224 mm. These modes are scaled, so raster times pitch does
            // not give the area: 4096 x 4.3 um would be 17.6 mm, not 24.596 mm. The millimetres
            // must therefore come from the sensor area when a format is added. The 2.8K modes keep
            // the 5.7K areas, since only the readout changes and not the field of view.
            c.imagerModes = {
                explicitMode({.id = "eva1-s35-5-7k-17-9",
                              .name = "S35 5.7K 17:9",
                              .w = 4096,
                              .h = 2160,
                              .widthMM = 24.596,
                              .heightMM = 12.969,
                              .fullSensor = FullSensor{5720, 3016, 24.596, 12.969},
                              .coverage = SC::super35,
                              .readout = RO::scaledFullCoverage,
                              .frameRates = "23.98/24/25/29.97/50/59.94",
                              .note = "Oversampled from the 5.7K S35 area (Panasonic: 24.596 x "
                                      "12.969 mm). 422ALL-I 400M and 422LongGOP 150M stop at 30. "
                                      "Bit rates are Panasonic's VBR averages (spec sheet p.19).",
                              .formats = {{.resolutionID = "eva1-s35-5-7k-17-9-4096x2160",
                                           .name = "4K 4096x2160",
                                           .w = 4096,
                                           .h = 2160,
                                           .codecs = {C::h264, C::hevc},
                                           .squeezes = {1.0},
                                           .maxFPS = 60.0},
                                          {.resolutionID = "eva1-s35-5-7k-17-9-2048x1080",
                                           .name = "2K 2048x1080",
                                           .w = 2048,
                                           .h = 1080,
                                           .codecs = {C::h264},
                                           .squeezes = {1.0},
                                           .maxFPS = 60.0}}}),
                explicitMode({.id = "eva1-s35-5-7k-16-9",
                              .name = "S35 5.7K 16:9",
                              .w = 3840,
                              .h = 2160,
                              .widthMM = 23.056,
                              .heightMM = 12.969,
                              .fullSensor = FullSensor{5720, 3016, 24.596, 12.969},
                              .coverage = SC::super35,
                              .readout = RO::scaledFullCoverage,
                              .frameRates = "23.98/24/25/29.97/50/59.94",
                              .note = "Oversampled from the 5.7K area. The 16:9 area is derived "
                                      "(full height x 16/9); Panasonic prints only the 17:9 area. "
                                      "Bit rates are Panasonic's VBR averages (spec sheet p.19).",
                              .formats = {{.resolutionID = "eva1-s35-5-7k-16-9-3840x2160",
                                           .name = "UHD 3840x2160",
                                           .w = 3840,
                                           .h = 2160,
                                           .codecs = {C::h264, C::hevc},
                                           .squeezes = {1.0},
                                           .maxFPS = 60.0},
                                          {.resolutionID = "eva1-s35-5-7k-16-9-1920x1080",
                                           .name = "FHD 1920x1080",
                                           .w = 1920,
                                           .h = 1080,
                                           .codecs = {C::h264, C::avchd},
                                           .squeezes = {1.0},
                                           .maxFPSByCodec =
                                               RatesByCodec{{C::avchd, 59.94}, {C::h264, 60.0}}},
                                          {.resolutionID = "eva1-s35-5-7k-16-9-1280x720",
                                           .name = "HD 1280x720",
                                           .w = 1280,
                                           .h = 720,
                                           .codecs = {C::avchd},
                                           .squeezes = {1.0},
                                           .maxFPS = 59.94}}}),
                explicitMode(
                    {.id = "eva1-s35-2-8k-17-9",
                     .name = "S35 MIX 2.8K 17:9",
                     .w = 2048,
                     .h = 1080,
                     .widthMM = 24.596,
                     .heightMM = 12.969,
                     .fullSensor = FullSensor{5720, 3016, 24.596, 12.969},
                     .coverage = SC::super35,
                     .readout = RO::scaledFullCoverage,
                     .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 120)",
                     .note =
                         "High-speed MIX 2.8K read of the full S35 area (Panasonic: same 24.596 x "
                         "12.969 mm). Bit rates are Panasonic's VBR averages (spec sheet p.19).",
                     .formats = {{.resolutionID = "eva1-s35-2-8k-17-9-2048x1080",
                                  .name = "2K 2048x1080",
                                  .w = 2048,
                                  .h = 1080,
                                  .codecs = {C::h264},
                                  .squeezes = {1.0},
                                  .maxFPS = 120.0}}}),
                explicitMode({.id = "eva1-s35-2-8k-16-9",
                              .name = "S35 MIX 2.8K 16:9",
                              .w = 1920,
                              .h = 1080,
                              .widthMM = 23.056,
                              .heightMM = 12.969,
                              .fullSensor = FullSensor{5720, 3016, 24.596, 12.969},
                              .coverage = SC::super35,
                              .readout = RO::scaledFullCoverage,
                              .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 120)",
                              .note = "High-speed MIX 2.8K read. The 16:9 area is derived (full "
                                      "height x 16/9); Panasonic prints only the 17:9 area. Bit "
                                      "rates are Panasonic's VBR averages (spec sheet p.19).",
                              .formats = {{.resolutionID = "eva1-s35-2-8k-16-9-1920x1080",
                                           .name = "FHD 1920x1080",
                                           .w = 1920,
                                           .h = 1080,
                                           .codecs = {C::h264},
                                           .squeezes = {1.0},
                                           .maxFPS = 120.0}}}),
                explicitMode({.id = "eva1-43-2-2k-17-9",
                              .name = "4/3 CROP&MIX 2.2K 17:9",
                              .w = 2048,
                              .h = 1080,
                              .widthMM = 19.436,
                              .heightMM = 10.251,
                              .fullSensor = FullSensor{5720, 3016, 24.596, 12.969},
                              .readout = RO::scaledFullCoverage,
                              .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 240)",
                              .note = "4/3-type crop: Panasonic prints 19.436 x 10.251 mm (4520 x "
                                      "2384 at 4.3 um). 420LongGOP only. Bit rates are Panasonic's "
                                      "VBR averages (spec sheet p.19).",
                              .formats = {{.resolutionID = "eva1-43-2-2k-17-9-2048x1080",
                                           .name = "2K 2048x1080",
                                           .w = 2048,
                                           .h = 1080,
                                           .codecs = {C::h264},
                                           .squeezes = {1.0},
                                           .maxFPS = 240.0}}}),
                explicitMode({.id = "eva1-43-2-2k-16-9",
                              .name = "4/3 CROP&MIX 2.2K 16:9",
                              .w = 1920,
                              .h = 1080,
                              .widthMM = 18.224,
                              .heightMM = 10.251,
                              .fullSensor = FullSensor{5720, 3016, 24.596, 12.969},
                              .readout = RO::scaledFullCoverage,
                              .frameRates = "23.98/24/25/29.97/50/59.94 (VFR to 240)",
                              .note = "4/3-type crop, 420LongGOP only. The 16:9 area is derived "
                                      "(full height x 16/9); Panasonic prints only the 17:9 area. "
                                      "Bit rates are Panasonic's VBR averages (spec sheet p.19).",
                              .formats = {{.resolutionID = "eva1-43-2-2k-16-9-1920x1080",
                                           .name = "FHD 1920x1080",
                                           .w = 1920,
                                           .h = 1080,
                                           .codecs = {C::h264},
                                           .squeezes = {1.0},
                                           .maxFPS = 240.0}}}),
            };
            // The price of speed shows in the 2048 x 1080 formats: H.264 reaches 60 from the 5.7K
            // reading, 120 from 2.8K and 240 only from the smaller 4/3 area. AVCHD is held to
            // 59.94 where H.264 has 60.0 in the same 1920 x 1080 format. The two values are not
            // interchangeable, because a rate is shown with two decimals and trailing zeros
            // removed, giving "59.94" and "60".
            return c;
        }(),
    };
    // All four records are complete at this point, and no later step here sorts, filters or checks
    // them. The order a caller sees is the order of the lambdas above, and a duplicate id would
    // pass through unnoticed by this function.
    return list;
}

} // namespace tarsil::detail
