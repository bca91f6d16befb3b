/*
 * Builds the record for one Nikon body, the ZR, as hand-written data: four recording modes, each
 * with the sensor area it uses and the rasters, codecs and top frame rates it offers. camera()
 * starts the record from identity, sensor text and source notes, then the mode list is assigned
 * and the finished record goes into the returned vector. Nothing is worked out here at run time:
 * millimetres, pixel counts and rates are literals that have to agree with each other by hand. The
 * rate limits are the figures that a lookup such as MaxCaptureRate::resolve needs for a format and
 * codec.
 */
#include "cameras/ExplicitRows.h"
#include "cameras/MakerLists.h"

// Nikon ZR.
namespace tarsil::detail {

namespace {
using C = Codec;
using SC = SensorCoverage;
using RO = SensorReadout;
} // namespace

// Returns the records by value and builds them afresh on each call, so a caller may change its
// result without touching a later one. There is no input and no empty result: the vector holds
// exactly one camera. Another body would go in as a further immediately invoked lambda after the
// first, and its position in the braces would be its position in the result.
std::vector<CameraModel> nikonCameras() {
    // The element is the result of a captureless lambda called on the spot, which gives the record
    // a local scope where it can be built in two steps. The braces select the vector's
    // initializer_list constructor, whose elements are const, so the record is copied into the
    // vector and CameraModel has to stay copyable.
    std::vector<CameraModel> list{
        [] {
            // The single 1.0 in the list argument matches the squeezes of every format below, in
            // line with the note that no de-squeeze is modeled. The 5.94 um pitch in the text is
            // 35.9 mm / 6048 photosites = 0.005936 mm. It appears only in prose and is not passed
            // as a number, so a change to the sensor width below has to be carried into this
            // sentence by hand.
            CameraModel c =
                camera("nikon-zr", "Nikon ZR", CameraManufacturer::nikon,
                       "24.5 MP full-frame (FX) partially stacked CMOS", "ZR", {1.0},
                       "Frame sizes, codecs and frame rates per Nikon's ZR Reference Guide (Web "
                       "Edition, firmware 1.10) and Nikon's ZR spec page (research reference "
                       "2026-10-27). FX and DX video areas are Nikon's printed 35.9 x 20.2 mm and "
                       "23.7 x 13.3 mm; the 5.94 um pitch is derived from the 35.9 mm sensor "
                       "width, as Nikon prints none. No de-squeeze or frame-line import; the "
                       "239.76p / 200p crop and HDMI RAW are not modeled.");
            // The assignment sets the whole mode list, so it has to follow camera(). Pixel
            // arithmetic separates the two readouts: 6048 x 3402 is a 1:1 window, as 3402 rows at
            // 5.94 um give 20.2 mm, while 5376 x 3024 covers the same 35.9 mm with fewer pixels
            // and is scaled. The DX pair splits the same way: 3984 pixels at 5.94 um give 23.7 mm,
            // but 3840 would give only 22.8 mm, so UHD is marked as scaled from that area. Every
            // mode repeats the full 6048 x 4032 sensor, the DX ones included.
            c.imagerModes = {
                explicitMode(
                    {.id = "zr-fx-6k-16-9",
                     .name = "FX 6K 16:9",
                     .w = 6048,
                     .h = 3402,
                     .widthMM = 35.9,
                     .heightMM = 20.2,
                     .fullSensor = FullSensor{6048, 4032, 35.9, 23.9},
                     .coverage = SC::fullFrame,
                     .readout = RO::windowedCrop,
                     .frameRates = "23.976/25/29.97/50/59.94 (ProRes RAW HQ to 29.97)",
                     .note = "Full sensor width, 3402 of 4032 rows: Nikon prints 35.9 x 20.2 mm "
                             "for FX video (19-11.html). Every RAW clip (N-RAW, R3D NE, ProRes RAW "
                             "HQ) also writes an H.264 1920 x 1080 proxy (19-01.html); Cardwise's "
                             "N-RAW and R3D NE rates include it.",
                     .formats = {{.resolutionID = "zr-fx-6k-16-9-6048x3402",
                                  .name = "6K 16:9 6048x3402",
                                  .w = 6048,
                                  .h = 3402,
                                  .codecs = {C::nRAW, C::r3dNE, C::appleProResRAW},
                                  .squeezes = {1.0},
                                  .maxFPSByCodec = RatesByCodec{{C::appleProResRAW, 29.97},
                                                                {C::nRAW, 59.94},
                                                                {C::r3dNE, 59.94}}}}}),
                explicitMode(
                    {.id = "zr-fx-16-9",
                     .name = "FX 16:9 (scaled)",
                     .w = 5376,
                     .h = 3024,
                     .widthMM = 35.9,
                     .heightMM = 20.2,
                     .fullSensor = FullSensor{6048, 4032, 35.9, 23.9},
                     .coverage = SC::fullFrame,
                     .readout = RO::scaledFullCoverage,
                     .frameRates = "23.976/25/29.97/50/59.94 (HD to 119.88, H.264 via slow motion; "
                                   "5.4K ProRes to 29.97; 1080 ProRes 50p and up only)",
                     .note = "5.4K, 4K RAW and UHD / HD record Nikon's same 35.9 x 20.2 mm FX area "
                             "at smaller rasters (19-11.html); Nikon doesn't say how. Electronic "
                             "VR on narrows the crop (amount unpublished). Every RAW clip (N-RAW, "
                             "R3D NE, ProRes RAW HQ) also writes an H.264 1920 x 1080 proxy "
                             "(19-01.html); Cardwise's N-RAW and R3D NE rates include it.",
                     .formats = {{.resolutionID = "zr-fx-16-9-5376x3024",
                                  .name = "5.4K 5376x3024",
                                  .w = 5376,
                                  .h = 3024,
                                  .codecs = {C::proRes422HQ, C::hevc},
                                  .squeezes = {1.0},
                                  .maxFPSByCodec =
                                      RatesByCodec{{C::proRes422HQ, 29.97}, {C::hevc, 59.94}}},
                                 {.resolutionID = "zr-fx-16-9-4032x2268",
                                  .name = "4K RAW 4032x2268",
                                  .w = 4032,
                                  .h = 2268,
                                  .codecs = {C::nRAW, C::r3dNE, C::appleProResRAW},
                                  .squeezes = {1.0},
                                  .maxFPS = 59.94},
                                 {.resolutionID = "zr-fx-16-9-3840x2160",
                                  .name = "UHD 3840x2160",
                                  .w = 3840,
                                  .h = 2160,
                                  .codecs = {C::proRes422HQ, C::hevc},
                                  .squeezes = {1.0},
                                  .maxFPS = 59.94},
                                 {.resolutionID = "zr-fx-16-9-1920x1080",
                                  .name = "HD 1920x1080",
                                  .w = 1920,
                                  .h = 1080,
                                  .codecs = {C::proRes422HQ, C::hevc, C::h264},
                                  .squeezes = {1.0},
                                  .maxFPSByCodec = RatesByCodec{{C::proRes422HQ, 119.88},
                                                                {C::hevc, 119.88},
                                                                {C::h264, 119.88}}}}}),
                explicitMode(
                    {.id = "zr-dx-4k-16-9",
                     .name = "DX 4K 16:9",
                     .w = 3984,
                     .h = 2240,
                     .widthMM = 23.7,
                     .heightMM = 13.3,
                     .fullSensor = FullSensor{6048, 4032, 35.9, 23.9},
                     .coverage = SC::super35,
                     .readout = RO::windowedCrop,
                     .frameRates = "23.976/25/29.97/50/59.94/100/119.88 (ProRes RAW HQ to 59.94)",
                     .note = "DX (APS-C) 1:1 window: Nikon prints 23.7 x 13.3 mm (19-11.html), "
                             "3984 x 2240 at the FX pitch. Every RAW clip (N-RAW, R3D NE, ProRes "
                             "RAW HQ) also writes an H.264 1920 x 1080 proxy (19-01.html); "
                             "Cardwise's N-RAW and R3D NE rates include it.",
                     .formats = {{.resolutionID = "zr-dx-4k-16-9-3984x2240",
                                  .name = "4K RAW 3984x2240",
                                  .w = 3984,
                                  .h = 2240,
                                  .codecs = {C::nRAW, C::r3dNE, C::appleProResRAW},
                                  .squeezes = {1.0},
                                  .maxFPSByCodec = RatesByCodec{{C::appleProResRAW, 59.94},
                                                                {C::nRAW, 119.88},
                                                                {C::r3dNE, 119.88}}}}}),
                explicitMode({.id = "zr-dx-uhd-16-9",
                              .name = "DX UHD 16:9",
                              .w = 3840,
                              .h = 2160,
                              .widthMM = 23.7,
                              .heightMM = 13.3,
                              .fullSensor = FullSensor{6048, 4032, 35.9, 23.9},
                              .coverage = SC::super35,
                              .readout = RO::scaledFullCoverage,
                              .frameRates = "23.976/25/29.97/50/59.94 (H.265 UHD and HD to 119.88; "
                                            "H.264 HD 119.88 via slow motion)",
                              .note = "UHD / HD from Nikon's 23.7 x 13.3 mm DX area (19-11.html), "
                                      "a slightly smaller raster than the 3984 x 2240 DX window.",
                              .formats = {{.resolutionID = "zr-dx-uhd-16-9-3840x2160",
                                           .name = "UHD 3840x2160",
                                           .w = 3840,
                                           .h = 2160,
                                           .codecs = {C::proRes422HQ, C::hevc},
                                           .squeezes = {1.0},
                                           .maxFPSByCodec = RatesByCodec{{C::proRes422HQ, 59.94},
                                                                         {C::hevc, 119.88}}},
                                          {.resolutionID = "zr-dx-uhd-16-9-1920x1080",
                                           .name = "HD 1920x1080",
                                           .w = 1920,
                                           .h = 1080,
                                           .codecs = {C::proRes422HQ, C::hevc, C::h264},
                                           .squeezes = {1.0},
                                           .maxFPSByCodec = RatesByCodec{{C::proRes422HQ, 119.88},
                                                                         {C::hevc, 119.88},
                                                                         {C::h264, 119.88}}}}}),
            };
            // Each mode's w and h equal those of its first format, and each resolutionID is the
            // mode id plus the format's raster, as in zr-fx-16-9-1920x1080. A format gives either
            // one maxFPS for all its codecs or a maxFPSByCodec entry for each of them, so a codec
            // added to a mapped format needs its own entry. These are upper limits only; the 50p
            // floor for 1080 ProRes stands in the frameRates text.
            return c;
        }(),
    };
    // The local is returned by name, so the vector is moved or built in place and the nested mode
    // and format lists are not copied again.
    return list;
}

} // namespace tarsil::detail
