/*
 * Builds the catalogue entries for seven Canon bodies from literal tables. A function per body
 * lists its modes, and each row goes through canonMode, which turns the row's rasters into
 * recording formats and adds the sensor figures and notes. The local camera helper then calls the
 * body's function with the body's squeeze list and fills in the camera's own fields. canonCameras
 * gathers the finished bodies in a fixed order for the joined catalogue. No state is kept between
 * calls, so every figure a caller sees comes straight from a row or from the text of an id.
 */
#include <fmt/format.h>

#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"

// Canon cinema bodies. Every mode is written out whole with the millimetres
// Canon publishes (or the rounded values the notes derive), never computed
// here: the same raster rounds differently on different bodies.
namespace tarsil::detail {

namespace {

using C = Codec;
using SC = SensorCoverage;
using RO = SensorReadout;

// The area that a body's modes are measured against, in photosites and in millimetres. Within one
// body every row repeats the same four values, so a correction has to be made in all of that
// body's rows. It is not always the whole chip at 3:2: the C80 rows use 6008 x 3170, the 17:9
// effective area, while the C400 rows use 6000 x 4000.
struct FullSensor {
    // Rows fill this struct by position. Writing the millimetres first would not compile, since a
    // brace list does not narrow a double to an integer, but swapping width and height compiles
    // unnoticed.
    std::int64_t w, h;
    // Measured over the same area as w and h, so that the quotient is the photosite pitch: 36.0 mm
    // over 6000 is 6.0 um on the C400, and 38.1 mm over 5952 is about 6.40 um on the C500 Mark II.
    double widthMM, heightMM;
};

/// One raster of a mode; its id is the mode id, "-", width "x" height.
struct Raster {
    // Display text only. It takes no part in the id, so rewording it does not affect stored
    // projects.
    const char* name;
    // The recorded size in pixels. Both numbers are also written into the resolution id, so
    // changing either one gives the raster a new id, and a project that stored the old one no
    // longer finds it.
    std::int64_t w, h;
    // Codecs that can record this raster. The list belongs to the raster and not to the mode: in
    // the C300 Mark III's Super 35 4K mode the DCI 4K raster has RAW and XF-AVC, but DCI 2K has
    // XF-AVC only.
    Codecs codecs;
    // One limit for all codecs of the raster, slow & fast recording included, which is why it can
    // exceed the 59.94 of normal recording. Where a quality level or a bit rate stops earlier,
    // only the mode's text says so: the C400's 6K 17:9 raster has 60.0 here although RAW HQ ends
    // at 30.
    std::optional<double> maxFPS;
    // Used in place of maxFPS when the codecs of one raster differ. Each row sets exactly one of
    // the two and gives nullopt for the other, and a filled map names every codec in the row's
    // list. A codec added to such a row therefore needs its own rate as well.
    std::optional<RatesByCodec> maxFPSByCodec;
};

// Builds one mode from a table row. w and h are the size of the row's first and largest raster,
// while the millimetres describe the sensor area it is read from. In a scaled mode the two do not
// give the real pitch: the C400's full-frame 4K row has 36.0 mm over 4096, about 8.79 um, on a
// sensor of 6.0 um photosites. In a 1:1 window they do: 26.2 mm over 4368 is about 6.0 um. These
// are plain parameters, so a millimetre value passed in place of a photosite count would be
// converted silently.
ImagerMode canonMode(const char* id, const char* name, std::int64_t w, std::int64_t h,
                     double widthMM, double heightMM, const FullSensor& full,
                     std::optional<SensorCoverage> coverage, std::optional<SensorReadout> readout,
                     const char* frameRates, const char* firmware, const char* note,
                     const Squeezes& squeezes, const std::vector<Raster>& rasters) {
    std::vector<RecordingFormat> formats;
    // Keeps the rasters in row order and gives all of them the body's squeeze list. The id is put
    // together here: mode "c400-ff-6k-3-2" with a 6000 x 4000 raster gives
    // "c400-ff-6k-3-2-6000x4000". The mode id in front keeps apart equal rasters of different
    // modes, such as the DCI 4K raster found in both full frame and Super 35. Two rasters of equal
    // size within one mode would get the same id, and a lookup would find only the first.
    for (const auto& r : rasters)
        formats.push_back(
            recording(Resolution(r.name, r.w, r.h, fmt::format("{}-{}x{}", id, r.w, r.h)), r.codecs,
                      r.maxFPS, r.maxFPSByCodec, squeezes));
    // The formats are moved into the mode, so the local vector must not be read after this call.
    // The fields set below are the ones that the shared builder takes no argument for.
    auto m = mode(id, name, w, h, widthMM, heightMM, std::move(formats));
    // The reference area is stored on every mode and not once per camera, so a single mode carries
    // both its own area and the area it is cut from.
    m.fullSensorPhotositesW = full.w;
    m.fullSensorPhotositesH = full.h;
    m.fullSensorWidthMM = full.widthMM;
    m.fullSensorHeightMM = full.heightMM;
    m.coverage = coverage;
    // Empty in the first row of each body, whose millimetres equal the reference area, so there is
    // no crop or scaling to name. The other rows all set it: windowedCrop where the photosites are
    // recorded one to one from a part of the sensor, scaledFullCoverage where a larger count is
    // reduced to the raster, even if the area read is itself only a Super 35 or Super 16 window.
    m.sensorReadout = readout;
    // The three texts may be null, and building a string from a null pointer is undefined, so a
    // null leaves the field as the builder made it.
    if (frameRates) m.frameRateRange = frameRates;
    // Set only for modes that came with a later firmware: the C400's 3:2 open gate and the C500
    // Mark II's two anamorphic windows. The other rows pass nullptr.
    if (firmware) m.introducedInFirmware = firmware;
    // Holds what the numbers cannot express: where the millimetres come from, and which quality
    // levels or bit rates stop below the raster's limit. A changed rate or area usually needs this
    // text changed with it.
    if (note) m.verificationNote = note;
    return m;
}

// Ten modes, from the 3:2 open gate down to Super 16. The millimetres are the printed ones and
// would not survive recomputing from the pitch: 4376 effective pixels at 6.0 um make 26.256 mm,
// which rounds to 26.3, but the Super 35 rows carry 26.2. In the same way 2310 rows make 13.86 mm
// against the 13.8 entered. Only the open gate is derived, where 6000 and 4000 at 6.0 um come out
// at exactly 36.0 x 24.0.
std::vector<ImagerMode> c400Modes(const Squeezes& squeezes) {
    // RAW has rows of its own because it records the window one to one, while XF-AVC, XF-AVC S and
    // XF-HEVC S rows are scaled from that window. The RAW rasters are slightly smaller than the
    // effective area given in the notes, 4368 x 2304 out of 4376 x 2310 for example. Limits change
    // with the window: RAW reaches 30 in open gate, 60 in 6K 17:9, 100 in Super 35 and 180 in
    // Super 16.
    return {
        canonMode("c400-ff-6k-3-2", "FF 6K 3:2 (Open Gate)", 6000, 4000, 36.0, 24.0,
                  {6000, 4000, 36.0, 24.0}, SC::fullFrame, std::nullopt,
                  "23.98/24/25/29.97 (slow & fast 1-30)", "1.0.4.1",
                  "Cinema RAW Light HQ/ST/LT only, to CFexpress (manual pp.67-68, 243). "
                  "Millimetres derived at Canon's 6.0 um unit pixel; Canon prints no 3:2 area.",
                  squeezes,
                  {{"6K 3:2 6000x4000", 6000, 4000, {C::cinemaRAWLight}, 30.0, std::nullopt}}),
        canonMode("c400-ff-6k-17-9", "FF 6K 17:9", 6000, 3164, 36.0, 19.0, {6000, 4000, 36.0, 24.0},
                  SC::fullFrame, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (RAW HQ to 29.97; slow & fast ST/LT 1-60, HQ 1-30)",
                  nullptr,
                  "Canon publishes 36.0 x 19.0 mm for the 6008 x 3170 effective pixels this RAW "
                  "raster is read from (full specifications p.1). RAW HQ stops at 30 fps.",
                  squeezes,
                  {{"6K 17:9 6000x3164", 6000, 3164, {C::cinemaRAWLight}, 60.0, std::nullopt}}),
        canonMode("c400-ff-4k-17-9", "FF 4K 17:9", 4096, 2160, 36.0, 19.0, {6000, 4000, 36.0, 24.0},
                  SC::fullFrame, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 4K 1-120, 2K 1-180)", nullptr,
                  "Oversampled from 6008 x 3170 effective pixels (Canon: 36.0 x 19.0 mm). XF-AVC / "
                  "XF-AVC S Intra at 1200 Mbps (59.94P) or 1000 Mbps (50P) stops at 60 fps in slow "
                  "& fast; Long GOP and XF-HEVC S reach the maximum (manual pp.246-251).",
                  squeezes,
                  {{"DCI 4K 4096x2160",
                    4096,
                    2160,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    120.0,
                    std::nullopt},
                   {"DCI 2K 2048x1080",
                    2048,
                    1080,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    180.0,
                    std::nullopt}}),
        canonMode(
            "c400-ff-uhd-16-9", "FF UHD 16:9", 3840, 2160, 33.8, 19.0, {6000, 4000, 36.0, 24.0},
            SC::fullFrame, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (slow & fast UHD 1-120, HD 1-180)", nullptr,
            "Oversampled from 5633 x 3170 effective pixels (Canon: 33.8 x 19.0 mm). XF-AVC / "
            "XF-AVC S Intra at 1200 Mbps (59.94P) or 1000 Mbps (50P) stops at 60 fps in slow & "
            "fast; Long GOP and XF-HEVC S reach the maximum (manual pp.246-251).",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 120.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 180.0, std::nullopt}}),
        canonMode("c400-s35-4-3k-17-9", "S35 4.3K 17:9", 4368, 2304, 26.2, 13.8,
                  {6000, 4000, 36.0, 24.0}, SC::super35, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (slow & fast ST/LT 1-100, HQ 1-60)", nullptr,
                  "Super 35mm (Cropped) RAW window: Canon publishes 26.2 x 13.8 mm for its 4376 x "
                  "2310 effective pixels.",
                  squeezes,
                  {{"4.3K 17:9 4368x2304", 4368, 2304, {C::cinemaRAWLight}, 100.0, std::nullopt}}),
        canonMode("c400-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 26.2, 13.8,
                  {6000, 4000, 36.0, 24.0}, SC::super35, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 4K 1-120, 2K 1-180)", nullptr,
                  "Scaled from the Super 35 window (Canon: 26.2 x 13.8 mm, 4376 x 2310 effective). "
                  "Above 100 fps Canon crops the Super 35 view by about 6% (manual p.129). XF-AVC "
                  "/ XF-AVC S Intra at 1200 Mbps (59.94P) or 1000 Mbps (50P) stops at 60 fps in "
                  "slow & fast; Long GOP and XF-HEVC S reach the maximum (manual pp.246-251).",
                  squeezes,
                  {{"DCI 4K 4096x2160",
                    4096,
                    2160,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    120.0,
                    std::nullopt},
                   {"DCI 2K 2048x1080",
                    2048,
                    1080,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    180.0,
                    std::nullopt}}),
        canonMode(
            "c400-s35-uhd-16-9", "S35 UHD 16:9", 3840, 2160, 24.6, 13.8, {6000, 4000, 36.0, 24.0},
            SC::super35, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (slow & fast UHD 1-120, HD 1-180)", nullptr,
            "Scaled from 4103 x 2310 effective pixels (Canon: 24.6 x 13.8 mm). Above 100 fps Canon "
            "crops the Super 35 view by about 6%. XF-AVC / XF-AVC S Intra at 1200 Mbps (59.94P) or "
            "1000 Mbps (50P) stops at 60 fps in slow & fast; Long GOP and XF-HEVC S reach the "
            "maximum (manual pp.246-251).",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 120.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 180.0, std::nullopt}}),
        canonMode("c400-s16-2-2k-17-9", "S16 2.2K 17:9", 2184, 1152, 13.1, 6.9,
                  {6000, 4000, 36.0, 24.0}, SC::super16, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-180)", nullptr,
                  "Super 16mm (Cropped) RAW window: Canon publishes 13.1 x 6.9 mm for its 2192 x "
                  "1158 effective pixels.",
                  squeezes,
                  {{"2.2K 17:9 2184x1152", 2184, 1152, {C::cinemaRAWLight}, 180.0, std::nullopt}}),
        canonMode("c400-s16-2k-17-9", "S16 2K 17:9", 2048, 1080, 13.1, 6.9,
                  {6000, 4000, 36.0, 24.0}, SC::super16, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-180)", nullptr,
                  "Scaled from the Super 16 window (Canon: 13.1 x 6.9 mm, 2192 x 1158 effective).",
                  squeezes,
                  {{"DCI 2K 2048x1080",
                    2048,
                    1080,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    180.0,
                    std::nullopt}}),
        canonMode(
            "c400-s16-hd-16-9", "S16 HD 16:9", 1920, 1080, 12.3, 6.9, {6000, 4000, 36.0, 24.0},
            SC::super16, RO::scaledFullCoverage, "23.98/24/25/29.97/50/59.94 (slow & fast 1-180)",
            nullptr, "Scaled from 2055 x 1158 effective pixels (Canon: 12.3 x 6.9 mm).", squeezes,
            {{"HD 1920x1080", 1920, 1080, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 180.0, std::nullopt}}),
    };
}

std::vector<ImagerMode> c80Modes(const Squeezes& squeezes) {
    // Many rows look like the C400's but have other limits, so they cannot be shared. Full-frame
    // RAW stops at 30 instead of 60, Super 35 RAW at 60 instead of 100, and the 2K and HD rasters
    // reach 180 in full frame but only 120 in Super 35. The intra-frame XF-AVC limits differ too,
    // and are given in the notes only.
    return {
        canonMode("c80-ff-6k-17-9", "FF 6K 17:9", 6000, 3164, 36.0, 19.0, {6008, 3170, 36.0, 19.0},
                  SC::fullFrame, std::nullopt, "23.98/24/25/29.97 (RAW LT only; slow & fast 1-30)",
                  nullptr,
                  "Full-frame RAW is Cinema RAW Light LT only, to SDXC (manual p.59). Canon "
                  "publishes 36.0 x 19.0 mm for the 6008 x 3170 effective pixels.",
                  squeezes,
                  {{"6K 17:9 6000x3164", 6000, 3164, {C::cinemaRAWLight}, 30.0, std::nullopt}}),
        canonMode("c80-ff-4k-17-9", "FF 4K 17:9", 4096, 2160, 36.0, 19.0, {6008, 3170, 36.0, 19.0},
                  SC::fullFrame, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 4K 1-120, 2K 1-180)", nullptr,
                  "Oversampled from 6008 x 3170 effective pixels (Canon: 36.0 x 19.0 mm). XF-AVC / "
                  "XF-AVC S Intra stops at 60 fps (4K/UHD) and 120 fps (2K/HD) in slow & fast; "
                  "Long GOP and XF-HEVC S reach the maximum (manual pp.114-116).",
                  squeezes,
                  {{"DCI 4K 4096x2160",
                    4096,
                    2160,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    120.0,
                    std::nullopt},
                   {"DCI 2K 2048x1080",
                    2048,
                    1080,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    180.0,
                    std::nullopt}}),
        canonMode(
            "c80-ff-uhd-16-9", "FF UHD 16:9", 3840, 2160, 33.8, 19.0, {6008, 3170, 36.0, 19.0},
            SC::fullFrame, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (slow & fast UHD 1-120, HD 1-180)", nullptr,
            "Oversampled from 5634 x 3170 effective pixels (Canon: 33.8 x 19.0 mm). XF-AVC / "
            "XF-AVC S Intra stops at 60 fps (4K/UHD) and 120 fps (2K/HD) in slow & fast; Long GOP "
            "and XF-HEVC S reach the maximum (manual pp.114-116).",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 120.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 180.0, std::nullopt}}),
        canonMode("c80-s35-4-3k-17-9", "S35 4.3K 17:9", 4368, 2304, 26.2, 13.8,
                  {6008, 3170, 36.0, 19.0}, SC::super35, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (RAW ST to 29.97; slow & fast LT 1-60, ST 1-30)",
                  nullptr,
                  "Super 35mm (Cropped) RAW window, ST/LT only: Canon publishes 26.2 x 13.8 mm for "
                  "its 4376 x 2310 effective pixels.",
                  squeezes,
                  {{"4.3K 17:9 4368x2304", 4368, 2304, {C::cinemaRAWLight}, 60.0, std::nullopt}}),
        canonMode("c80-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 26.2, 13.8,
                  {6008, 3170, 36.0, 19.0}, SC::super35, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-120)", nullptr,
                  "Scaled from the Super 35 window (Canon: 26.2 x 13.8 mm, 4376 x 2310 effective). "
                  "2K/HD stop at 120 fps in Super 35 (manual pp.114-116 footnote). XF-AVC / XF-AVC "
                  "S Intra stops at 60 fps (4K/UHD) and 120 fps (2K/HD) in slow & fast; Long GOP "
                  "and XF-HEVC S reach the maximum (manual pp.114-116).",
                  squeezes,
                  {{"DCI 4K 4096x2160",
                    4096,
                    2160,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    120.0,
                    std::nullopt},
                   {"DCI 2K 2048x1080",
                    2048,
                    1080,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    120.0,
                    std::nullopt}}),
        canonMode(
            "c80-s35-uhd-16-9", "S35 UHD 16:9", 3840, 2160, 24.6, 13.8, {6008, 3170, 36.0, 19.0},
            SC::super35, RO::scaledFullCoverage, "23.98/24/25/29.97/50/59.94 (slow & fast 1-120)",
            nullptr,
            "Scaled from 4104 x 2310 effective pixels (Canon: 24.6 x 13.8 mm). XF-AVC / XF-AVC S "
            "Intra stops at 60 fps (4K/UHD) and 120 fps (2K/HD) in slow & fast; Long GOP and "
            "XF-HEVC S reach the maximum (manual pp.114-116).",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 120.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 120.0, std::nullopt}}),
    };
}

// Eleven modes on a denser sensor with 5.16 um photosites. There are two open gate rows because
// the codec decides the area: RAW reads 6960 x 4640 at 35.9 x 23.9 mm, XF-HEVC S a 6912 x 4608
// window at 35.7 x 23.8 mm. The second follows from the pitch, as 6912 x 5.16 um is 35.67 mm and
// 4608 x 5.16 um is 23.78 mm. Merging the rows would give one codec the wrong field of view.
std::vector<ImagerMode> c50Modes(const Squeezes& squeezes) {
    // The limits do not rise steadily as the window shrinks. Full frame reaches 120 in 4K and UHD
    // and 180 in 2K and HD, each Super 35 row stops at 60, and Super 16 goes up again to 150. A
    // rate copied from the neighbouring row is therefore likely to be wrong.
    return {
        canonMode("c50-ff-7k-3-2", "FF 7K 3:2 (Open Gate)", 6960, 4640, 35.9, 23.9,
                  {6968, 4646, 35.9, 23.9}, SC::fullFrame, std::nullopt,
                  "23.98/24/25/29.97 (slow & fast 1-30)", nullptr,
                  "RAW ST/LT only, no HQ (manual p.63). Canon publishes 35.9 x 23.9 mm for 6968 x "
                  "4646 effective pixels.",
                  squeezes,
                  {{"7K 3:2 6960x4640", 6960, 4640, {C::cinemaRAWLight}, 30.0, std::nullopt}}),
        canonMode("c50-ff-7k-3-2-hevc", "FF 7K 3:2 HEVC (Open Gate)", 6912, 4608, 35.7, 23.8,
                  {6968, 4646, 35.9, 23.9}, SC::fullFrame, RO::windowedCrop,
                  "23.98/24/25/29.97 (slow & fast 1-30; 1730 Mbps Intra 1-24)", nullptr,
                  "XF-HEVC S only (manual pp.64-65). Canon publishes a smaller 35.7 x 23.8 mm area "
                  "for 6912 x 4608 than for the RAW raster: a 1:1 window at 5.16 um. Intra at 864 "
                  "Mbps and above records to CFexpress only.",
                  squeezes,
                  {{"7K 3:2 HEVC 6912x4608", 6912, 4608, {C::xfHEVCS}, 30.0, std::nullopt}}),
        canonMode("c50-ff-7k-17-9", "FF 7K 17:9", 6960, 3672, 35.9, 18.9, {6968, 4646, 35.9, 23.9},
                  SC::fullFrame, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (RAW HQ to 29.97; slow & fast ST/LT 1-60, HQ 1-30)",
                  nullptr,
                  "Full-width 17:9 RAW window: Canon publishes 35.9 x 18.9 mm for 6968 x 3678 "
                  "effective pixels.",
                  squeezes,
                  {{"7K 17:9 6960x3672", 6960, 3672, {C::cinemaRAWLight}, 60.0, std::nullopt}}),
        canonMode(
            "c50-ff-4k-17-9", "FF 4K 17:9", 4096, 2160, 35.9, 18.9, {6968, 4646, 35.9, 23.9},
            SC::fullFrame, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (slow & fast 4K 1-120, 2K 1-180)", nullptr,
            "Oversampled from 6968 x 3678 effective pixels (Canon: 35.9 x 18.9 mm). Above 120 fps "
            "the 2K view narrows by about 12% (manual p.124). 4K/UHD Intra at its top tier "
            "(1200/1000/600/500/480 Mbps) stops at 60 fps in slow & fast (manual pp.216-219).",
            squeezes,
            {{"DCI 4K 4096x2160",
              4096,
              2160,
              {C::xfAVC, C::xfAVCS, C::xfHEVCS},
              120.0,
              std::nullopt},
             {"DCI 2K 2048x1080",
              2048,
              1080,
              {C::xfAVC, C::xfAVCS, C::xfHEVCS},
              180.0,
              std::nullopt}}),
        canonMode(
            "c50-ff-uhd-16-9", "FF UHD 16:9", 3840, 2160, 33.6, 18.9, {6968, 4646, 35.9, 23.9},
            SC::fullFrame, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (slow & fast UHD 1-120, HD 1-180)", nullptr,
            "Oversampled from 6534 x 3678 effective pixels (Canon: 33.6 x 18.9 mm). 4K/UHD Intra "
            "at its top tier (1200/1000/600/500/480 Mbps) stops at 60 fps in slow & fast (manual "
            "pp.216-219).",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 120.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 180.0, std::nullopt}}),
        canonMode("c50-s35-5k-17-9", "S35 5K 17:9", 5036, 2656, 26.0, 13.7,
                  {6968, 4646, 35.9, 23.9}, SC::super35, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (RAW HQ to 29.97; slow & fast ST/LT 1-60, HQ 1-30)",
                  nullptr,
                  "Super 35mm (Cropped) RAW window: Canon publishes 26.0 x 13.7 mm for its 5044 x "
                  "2662 effective pixels.",
                  squeezes,
                  {{"5K 17:9 5036x2656", 5036, 2656, {C::cinemaRAWLight}, 60.0, std::nullopt}}),
        canonMode("c50-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 26.0, 13.7,
                  {6968, 4646, 35.9, 23.9}, SC::super35, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-60)", nullptr,
                  "Scaled from the Super 35 window (Canon: 26.0 x 13.7 mm, 5044 x 2662 effective). "
                  "Super 35 stops at 60 fps even in slow & fast (manual pp.214-220).",
                  squeezes,
                  {{"DCI 4K 4096x2160",
                    4096,
                    2160,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    60.0,
                    std::nullopt},
                   {"DCI 2K 2048x1080",
                    2048,
                    1080,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    60.0,
                    std::nullopt}}),
        canonMode(
            "c50-s35-uhd-16-9", "S35 UHD 16:9", 3840, 2160, 24.4, 13.7, {6968, 4646, 35.9, 23.9},
            SC::super35, RO::scaledFullCoverage, "23.98/24/25/29.97/50/59.94 (slow & fast 1-60)",
            nullptr,
            "Scaled from Canon's 24.4 x 13.7 mm Super 35 16:9 area. Super 35 stops at 60 fps even "
            "in slow & fast.",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 60.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 60.0, std::nullopt}}),
        canonMode("c50-s16-2-5k-17-9", "S16 2.5K 17:9", 2524, 1332, 13.0, 6.9,
                  {6968, 4646, 35.9, 23.9}, SC::super16, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-150 on CFexpress)", nullptr,
                  "Super 16mm (Cropped) RAW window: Canon publishes 13.0 x 6.9 mm for its 2532 x "
                  "1338 effective pixels.",
                  squeezes,
                  {{"2.5K 17:9 2524x1332", 2524, 1332, {C::cinemaRAWLight}, 150.0, std::nullopt}}),
        canonMode("c50-s16-2k-17-9", "S16 2K 17:9", 2048, 1080, 13.0, 6.9, {6968, 4646, 35.9, 23.9},
                  SC::super16, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-150)", nullptr,
                  "Scaled from the Super 16 window (Canon: 13.0 x 6.9 mm, 2532 x 1338 effective).",
                  squeezes,
                  {{"DCI 2K 2048x1080",
                    2048,
                    1080,
                    {C::xfAVC, C::xfAVCS, C::xfHEVCS},
                    150.0,
                    std::nullopt}}),
        canonMode(
            "c50-s16-hd-16-9", "S16 HD 16:9", 1920, 1080, 12.2, 6.9, {6968, 4646, 35.9, 23.9},
            SC::super16, RO::scaledFullCoverage, "23.98/24/25/29.97/50/59.94 (slow & fast 1-150)",
            nullptr, "Scaled from 2374 x 1338 effective pixels (Canon: 12.2 x 6.9 mm).", squeezes,
            {{"HD 1920x1080", 1920, 1080, {C::xfAVC, C::xfAVCS, C::xfHEVCS}, 150.0, std::nullopt}}),
    };
}

// Four modes, with Super 35 4K as the whole reference area. UHD is a narrower window of it and not
// a scaled version, so its width falls from 26.2 to 24.6 mm while the height stays at 13.8. The
// Super 16 figures follow from this body's own area: 26.2 mm / 4096 x 1920 is 12.281, entered as
// 12.28. The C500 Mark II has 12.29 for the same raster because its pitch comes from another area,
// so these rows are not interchangeable.
std::vector<ImagerMode> c300m3Modes(const Squeezes& squeezes) {
    // RAW and XF-AVC share one limit per raster here, 120 in Super 35 and 180 in Super 16. For RAW
    // that figure holds for the plain setting only; HQ, ST and LT stop at 59.94, which the notes
    // record. RAW is listed only with the DCI rasters that match their window one to one, not with
    // UHD, HD or the downscaled 2K.
    return {
        canonMode(
            "c300m3-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 26.2, 13.8, {4096, 2160, 26.2, 13.8},
            SC::super35, std::nullopt, "23.98/24/25/29.97/50/59.94 (slow & fast 1-120)", nullptr,
            "Canon publishes 26.2 x 13.8 mm for this 4096 x 2160 area (Canon Europe); 2K is a 2:1 "
            "downscale of it. Slow & fast is plain [RAW] only (10-bit above 30P); RAW HQ/ST/LT "
            "(12-bit, firmware 1.0.8.1) stop at 59.94/50P (manual pp.63-64, 121).",
            squeezes,
            {{"DCI 4K 4096x2160", 4096, 2160, {C::cinemaRAWLight, C::xfAVC}, 120.0, std::nullopt},
             {"DCI 2K 2048x1080", 2048, 1080, {C::xfAVC}, 120.0, std::nullopt}}),
        canonMode("c300m3-s35-uhd-16-9", "S35 UHD 16:9", 3840, 2160, 24.6, 13.8,
                  {4096, 2160, 26.2, 13.8}, SC::super35, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-120)", nullptr,
                  "Canon publishes 24.6 x 13.8 mm for the 3840 x 2160 area it reads for UHD and HD "
                  "(Canon Europe); HD is a 2:1 downscale.",
                  squeezes,
                  {{"UHD 3840x2160", 3840, 2160, {C::xfAVC}, 120.0, std::nullopt},
                   {"HD 1920x1080", 1920, 1080, {C::xfAVC}, 120.0, std::nullopt}}),
        canonMode(
            "c300m3-s16-2k-17-9", "S16 2K 17:9", 2048, 1080, 13.1, 6.9, {4096, 2160, 26.2, 13.8},
            SC::super16, RO::windowedCrop, "23.98/24/25/29.97/50/59.94 (slow & fast 1-180)",
            nullptr,
            "Super 16mm (Cropped) 1:1 window: Canon's x2.920 lens factor is exactly twice the "
            "Super 35 x1.460. Canon prints no Super 16 area; millimetres derived at 6.40 um. Slow "
            "& fast is plain [RAW] only (10-bit above 30P); RAW HQ/ST/LT (12-bit, firmware "
            "1.0.8.1) stop at 59.94/50P (manual pp.63-64, 121).",
            squeezes,
            {{"DCI 2K 2048x1080", 2048, 1080, {C::cinemaRAWLight, C::xfAVC}, 180.0, std::nullopt}}),
        canonMode("c300m3-s16-hd-16-9", "S16 HD 16:9", 1920, 1080, 12.28, 6.9,
                  {4096, 2160, 26.2, 13.8}, SC::super16, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-180)", nullptr,
                  "Super 16mm (Cropped) 1:1 window (Canon's x3.069 lens factor is twice the Super "
                  "35 UHD x1.534). Canon prints no Super 16 area; millimetres derived at 6.40 um.",
                  squeezes, {{"HD 1920x1080", 1920, 1080, {C::xfAVC}, 180.0, std::nullopt}}),
    };
}

// Nine modes on a 5952 x 3140 area of 38.1 x 20.1 mm. Derived figures have two decimals and fit
// the unrounded pitch, 38.1 mm / 5952 or about 6.4012 um, rather than the 6.40 um quoted in the
// notes. For 4096 photosites the first gives 26.22 mm, as entered, and the second 26.21. Anyone
// adding a window should start from the area and round last.
std::vector<ImagerMode> c500m2Modes(const Squeezes& squeezes) {
    // The two anamorphic rows keep the full height of 3140 photosites and 20.1 mm and narrow only
    // the width, to 4192 for 4:3 and 3768 for 6:5. They still count as fullFrame, since coverage
    // names the format and not the width used. Super 35 and Super 16 are one-to-one windows,
    // unlike the scaled full-frame 4K and UHD rows. Full frame and Super 35 stop at 60, Super 16
    // at 120.
    return {
        canonMode("c500m2-ff-5-9k-17-9", "FF 5.9K 17:9", 5952, 3140, 38.1, 20.1,
                  {5952, 3140, 38.1, 20.1}, SC::fullFrame, std::nullopt,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-60, [RAW] only)", nullptr,
                  "Canon publishes 38.1 x 20.1 mm for the 5952 x 3140 full-frame area (Canon "
                  "Europe). Plain [RAW] reaches the slow & fast maximum; RAW ST / LT stop at 59.94 "
                  "and RAW HQ (firmware 1.1.1.1) at 29.97 in Full Frame.",
                  squeezes,
                  {{"5.9K 17:9 5952x3140", 5952, 3140, {C::cinemaRAWLight}, 60.0, std::nullopt}}),
        canonMode("c500m2-ff-4k-17-9", "FF 4K 17:9", 4096, 2160, 38.1, 20.1,
                  {5952, 3140, 38.1, 20.1}, SC::fullFrame, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-60)", nullptr,
                  "Oversampled from the 5.9K full-frame area (Canon: 38.1 x 20.1 mm).", squeezes,
                  {{"DCI 4K 4096x2160", 4096, 2160, {C::xfAVC}, 60.0, std::nullopt},
                   {"DCI 2K 2048x1080", 2048, 1080, {C::xfAVC}, 60.0, std::nullopt}}),
        canonMode("c500m2-ff-uhd-16-9", "FF UHD 16:9", 3840, 2160, 35.7, 20.1,
                  {5952, 3140, 38.1, 20.1}, SC::fullFrame, RO::scaledFullCoverage,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-60)", nullptr,
                  "Oversampled from 5580 x 3140 effective pixels (Canon: 35.7 x 20.1 mm).",
                  squeezes,
                  {{"UHD 3840x2160", 3840, 2160, {C::xfAVC}, 60.0, std::nullopt},
                   {"HD 1920x1080", 1920, 1080, {C::xfAVC}, 60.0, std::nullopt}}),
        canonMode("c500m2-ff-4-2k-4-3", "FF 4.2K 4:3 (Anamorphic)", 4192, 3140, 26.83, 20.1,
                  {5952, 3140, 38.1, 20.1}, SC::fullFrame, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-60, [RAW] only)", "1.0.3.1",
                  "RAW-only anamorphic window. Canon prints no area for this mode; millimetres "
                  "derived at 6.40 um and they match Canon's printed lens factor. Plain [RAW] "
                  "reaches the slow & fast maximum; RAW ST / LT stop at 59.94 and RAW HQ (firmware "
                  "1.1.1.1) at 29.97 in Full Frame.",
                  squeezes,
                  {{"4.2K 4:3 4192x3140", 4192, 3140, {C::cinemaRAWLight}, 60.0, std::nullopt}}),
        canonMode("c500m2-ff-3-8k-6-5", "FF 3.8K 6:5 (Anamorphic)", 3768, 3140, 24.12, 20.1,
                  {5952, 3140, 38.1, 20.1}, SC::fullFrame, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-60, [RAW] only)", "1.0.3.1",
                  "RAW-only anamorphic window. Canon prints no area for this mode; millimetres "
                  "derived at 6.40 um and they match Canon's printed lens factor. Plain [RAW] "
                  "reaches the slow & fast maximum; RAW ST / LT stop at 59.94 and RAW HQ (firmware "
                  "1.1.1.1) at 29.97 in Full Frame.",
                  squeezes,
                  {{"3.8K 6:5 3768x3140", 3768, 3140, {C::cinemaRAWLight}, 60.0, std::nullopt}}),
        canonMode(
            "c500m2-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 26.22, 13.83, {5952, 3140, 38.1, 20.1},
            SC::super35, RO::windowedCrop, "23.98/24/25/29.97/50/59.94 (slow & fast 1-60)", nullptr,
            "Super 35mm (Cropped) 1:1 window; 2K is a downscale of it. Canon prints no area for "
            "this mode; millimetres derived at 6.40 um and they match Canon's printed lens factor.",
            squeezes,
            {{"DCI 4K 4096x2160", 4096, 2160, {C::cinemaRAWLight, C::xfAVC}, 60.0, std::nullopt},
             {"DCI 2K 2048x1080", 2048, 1080, {C::xfAVC}, 60.0, std::nullopt}}),
        canonMode(
            "c500m2-s35-uhd-16-9", "S35 UHD 16:9", 3840, 2160, 24.58, 13.83,
            {5952, 3140, 38.1, 20.1}, SC::super35, RO::windowedCrop,
            "23.98/24/25/29.97/50/59.94 (slow & fast 1-60)", nullptr,
            "Super 35mm (Cropped) UHD window; HD is a downscale of it. Canon prints no area for "
            "this mode; millimetres derived at 6.40 um and they match Canon's printed lens factor.",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC}, 60.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC}, 60.0, std::nullopt}}),
        canonMode(
            "c500m2-s16-2k-17-9", "S16 2K 17:9", 2048, 1080, 13.11, 6.91, {5952, 3140, 38.1, 20.1},
            SC::super16, RO::windowedCrop, "23.98/24/25/29.97/50/59.94 (slow & fast 1-120)",
            nullptr,
            "Super 16mm (Cropped) 1:1 window. Canon prints no area for this mode; millimetres "
            "derived at 6.40 um and they match Canon's printed lens factor.",
            squeezes,
            {{"DCI 2K 2048x1080", 2048, 1080, {C::cinemaRAWLight, C::xfAVC}, 120.0, std::nullopt}}),
        canonMode("c500m2-s16-hd-16-9", "S16 HD 16:9", 1920, 1080, 12.29, 6.91,
                  {5952, 3140, 38.1, 20.1}, SC::super16, RO::windowedCrop,
                  "23.98/24/25/29.97/50/59.94 (slow & fast 1-120)", nullptr,
                  "Super 16mm (Cropped) 1:1 window. Canon prints no area for this mode; "
                  "millimetres derived at 6.40 um and they match Canon's printed lens factor.",
                  squeezes, {{"HD 1920x1080", 1920, 1080, {C::xfAVC}, 120.0, std::nullopt}}),
    };
}

// Four modes with the same reference area and the same millimetres as the C300 Mark III, but a
// different set of codecs: HEVC and H.264 are added, and RAW stays limited to the DCI raster of
// each 17:9 mode. The ids start with "c70-", so that the equal windows of the two bodies remain
// separate modes.
std::vector<ImagerMode> c70Modes(const Squeezes& squeezes) {
    // The two rasters with RAW use a rate per codec because RAW ends at 59.94 while the others go
    // on to 120 in Super 35 or 180 in Super 16. A single 120.0 would claim about twice the real
    // RAW limit, and a single 59.94 would hide the slow & fast range of the rest. Rasters without
    // RAW need only one number.
    return {
        canonMode(
            "c70-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 26.2, 13.8, {4096, 2160, 26.2, 13.8},
            SC::super35, std::nullopt, "23.98/24/25/29.97/50/59.94 (slow & fast 1-120)", nullptr,
            "Canon publishes 26.2 x 13.8 mm for this area (Canon Europe; the C300 Mk III sensor). "
            "Cinema RAW Light (firmware 1.0.3.1) is ST / LT here, ST to 29.97. XF-AVC Intra stops "
            "at 60 (410 Mbps 4K tier at 30); XF-AVC Long GOP and MP4 HEVC / H.264 reach the "
            "maximum.",
            squeezes,
            {{"DCI 4K 4096x2160",
              4096,
              2160,
              {C::cinemaRAWLight, C::xfAVC, C::hevc, C::h264},
              std::nullopt,
              RatesByCodec{{C::cinemaRAWLight, 59.94},
                           {C::xfAVC, 120.0},
                           {C::hevc, 120.0},
                           {C::h264, 120.0}}},
             {"DCI 2K 2048x1080", 2048, 1080, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt}}),
        canonMode(
            "c70-s35-uhd-16-9", "S35 UHD 16:9", 3840, 2160, 24.6, 13.8, {4096, 2160, 26.2, 13.8},
            SC::super35, RO::windowedCrop, "23.98/24/25/29.97/50/59.94 (slow & fast 1-120)",
            nullptr,
            "Canon publishes 24.6 x 13.8 mm for the 3840 x 2160 window (Canon Europe). XF-AVC "
            "Intra stops at 60 (410 Mbps 4K tier at 30); XF-AVC Long GOP and MP4 HEVC / H.264 "
            "reach the maximum.",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt}}),
        canonMode("c70-s16-2k-17-9", "S16 2K 17:9", 2048, 1080, 13.1, 6.9, {4096, 2160, 26.2, 13.8},
                  SC::super16, RO::windowedCrop, "23.98/24/25/29.97/50/59.94 (slow & fast 1-180)",
                  nullptr,
                  "Super 16mm (Cropped) 1:1 window, derived at 6.40 um (Canon's x2.920 lens "
                  "factor). RAW HQ is offered here only.",
                  squeezes,
                  {{"DCI 2K 2048x1080",
                    2048,
                    1080,
                    {C::cinemaRAWLight, C::xfAVC, C::hevc, C::h264},
                    std::nullopt,
                    RatesByCodec{{C::cinemaRAWLight, 59.94},
                                 {C::xfAVC, 180.0},
                                 {C::hevc, 180.0},
                                 {C::h264, 180.0}}}}),
        canonMode(
            "c70-s16-hd-16-9", "S16 HD 16:9", 1920, 1080, 12.28, 6.9, {4096, 2160, 26.2, 13.8},
            SC::super16, RO::windowedCrop, "23.98/24/25/29.97/50/59.94 (slow & fast 1-180)",
            nullptr,
            "Super 16mm (Cropped) 1:1 window, derived at 6.40 um (Canon's x3.069 lens factor).",
            squeezes,
            {{"HD 1920x1080", 1920, 1080, {C::xfAVC, C::hevc, C::h264}, 180.0, std::nullopt}}),
    };
}

// Ten modes on an 8192 x 4320 area. Full-frame areas are published; the smaller ones are derived
// from 36.0 mm / 8192, about 4.39 um. The calculation has to use the photosites read and not the
// recorded raster: Super 35 UHD is scaled from 5580 photosites, and 5580 x 4.3945 um is 24.52 mm,
// entered as 24.5. Taking its 3840 pixels instead would give 16.9 mm.
std::vector<ImagerMode> r5cModes(const Squeezes& squeezes) {
    // The 8K DCI row sets a rate per codec, 60 for RAW and 30 for HEVC, and 8K UHD has HEVC alone
    // at 30. Rasters within one mode can differ as well: in Super 35, 4K and UHD stop at 60 while
    // 2K and HD reach 120. The 720p rasters have 59.94 and not 60, as they take no part in slow &
    // fast, and they appear only in the Super 35 UHD and Super 16 HD modes.
    return {
        canonMode("r5c-ff-8k-17-9", "FF 8K 17:9", 8192, 4320, 36.0, 19.0, {8192, 4320, 36.0, 19.0},
                  SC::fullFrame, std::nullopt,
                  "23.98/24/25/29.97/50/59.94 (slow & fast: RAW LT to 60, RAW ST and HEVC to 30; "
                  "no RAW HQ in Full Frame)",
                  nullptr,
                  "Canon publishes 36.0 x 19.0 mm for 8192 x 4320 (Canon Europe). 8K RAW at 59.94 "
                  "needs external power or LP-E6P batteries (firmware 1.0.9.1).",
                  squeezes,
                  {{"8K DCI 8192x4320",
                    8192,
                    4320,
                    {C::cinemaRAWLight, C::hevc},
                    std::nullopt,
                    RatesByCodec{{C::cinemaRAWLight, 60.0}, {C::hevc, 30.0}}}}),
        canonMode("r5c-ff-8k-16-9", "FF 8K UHD 16:9", 7680, 4320, 33.8, 19.0,
                  {8192, 4320, 36.0, 19.0}, SC::fullFrame, RO::windowedCrop,
                  "23.98/24/25/29.97 (slow & fast to 30)", nullptr,
                  "Canon publishes 33.8 x 19.0 mm for 7680 x 4320 (Canon Europe).", squeezes,
                  {{"8K UHD 7680x4320", 7680, 4320, {C::hevc}, 30.0, std::nullopt}}),
        canonMode(
            "r5c-ff-4k-17-9", "FF 4K 17:9", 4096, 2160, 36.0, 19.0, {8192, 4320, 36.0, 19.0},
            SC::fullFrame, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (slow & fast to 120)", nullptr,
            "Oversampled from the 8192 x 4320 full-frame area (Canon: 36.0 x 19.0 mm).", squeezes,
            {{"DCI 4K 4096x2160", 4096, 2160, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt},
             {"DCI 2K 2048x1080", 2048, 1080, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt}}),
        canonMode(
            "r5c-ff-uhd-16-9", "FF UHD 16:9", 3840, 2160, 33.8, 19.0, {8192, 4320, 36.0, 19.0},
            SC::fullFrame, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (slow & fast to 120)", nullptr,
            "Oversampled from the 7680 x 4320 area (Canon: 33.8 x 19.0 mm).", squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt}}),
        canonMode(
            "r5c-s35-5-9k-17-9", "S35 5.9K 17:9", 5952, 3140, 26.2, 13.8, {8192, 4320, 36.0, 19.0},
            SC::super35, RO::windowedCrop,
            "23.98/24/25/29.97/50/59.94 (slow & fast: RAW ST / LT to 60, HQ to 30)", nullptr,
            "Super 35mm (Cropped) RAW window. Canon prints no Super 35 / 16 area; millimetres "
            "derived at 4.39 um (36.0 mm / 8192) and they match Canon's lens factors.",
            squeezes,
            {{"5.9K 17:9 5952x3140", 5952, 3140, {C::cinemaRAWLight}, 60.0, std::nullopt}}),
        canonMode(
            "r5c-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 26.2, 13.8, {8192, 4320, 36.0, 19.0},
            SC::super35, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (2K slow & fast to 120)", nullptr,
            "Scaled from the 5952 x 3140 Super 35 window. Canon prints no Super 35 / 16 area; "
            "millimetres derived at 4.39 um (36.0 mm / 8192) and they match Canon's lens factors.",
            squeezes,
            {{"DCI 4K 4096x2160", 4096, 2160, {C::xfAVC, C::hevc, C::h264}, 60.0, std::nullopt},
             {"DCI 2K 2048x1080", 2048, 1080, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt}}),
        canonMode(
            "r5c-s35-uhd-16-9", "S35 UHD 16:9", 3840, 2160, 24.5, 13.8, {8192, 4320, 36.0, 19.0},
            SC::super35, RO::scaledFullCoverage,
            "23.98/24/25/29.97/50/59.94 (HD slow & fast to 120)", nullptr,
            "Scaled from the 5580 x 3140 Super 35 window. Canon prints no Super 35 / 16 area; "
            "millimetres derived at 4.39 um (36.0 mm / 8192) and they match Canon's lens factors.",
            squeezes,
            {{"UHD 3840x2160", 3840, 2160, {C::xfAVC, C::hevc, C::h264}, 60.0, std::nullopt},
             {"HD 1920x1080", 1920, 1080, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt},
             {"720p 1280x720", 1280, 720, {C::xfAVC, C::hevc, C::h264}, 59.94, std::nullopt}}),
        canonMode(
            "r5c-s16-2-9k-17-9", "S16 2.9K 17:9", 2976, 1570, 13.1, 6.9, {8192, 4320, 36.0, 19.0},
            SC::super16, RO::windowedCrop, "23.98/24/25/29.97/50/59.94 (slow & fast to 120)",
            nullptr,
            "Super 16mm (Cropped) RAW window. Canon prints no Super 35 / 16 area; millimetres "
            "derived at 4.39 um (36.0 mm / 8192) and they match Canon's lens factors.",
            squeezes,
            {{"2.9K 17:9 2976x1570", 2976, 1570, {C::cinemaRAWLight}, 120.0, std::nullopt}}),
        canonMode(
            "r5c-s16-2k-17-9", "S16 2K 17:9", 2048, 1080, 13.1, 6.9, {8192, 4320, 36.0, 19.0},
            SC::super16, RO::scaledFullCoverage, "23.98/24/25/29.97/50/59.94 (slow & fast to 120)",
            nullptr,
            "Scaled from the 2976 x 1570 Super 16 window. Canon prints no Super 35 / 16 area; "
            "millimetres derived at 4.39 um (36.0 mm / 8192) and they match Canon's lens factors.",
            squeezes,
            {{"DCI 2K 2048x1080", 2048, 1080, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt}}),
        canonMode(
            "r5c-s16-hd-16-9", "S16 HD 16:9", 1920, 1080, 12.3, 6.9, {8192, 4320, 36.0, 19.0},
            SC::super16, RO::scaledFullCoverage, "23.98/24/25/29.97/50/59.94 (slow & fast to 120)",
            nullptr,
            "Scaled from the 2790 x 1570 Super 16 window. Canon prints no Super 35 / 16 area; "
            "millimetres derived at 4.39 um (36.0 mm / 8192) and they match Canon's lens factors.",
            squeezes,
            {{"HD 1920x1080", 1920, 1080, {C::xfAVC, C::hevc, C::h264}, 120.0, std::nullopt},
             {"720p 1280x720", 1280, 720, {C::xfAVC, C::hevc, C::h264}, 59.94, std::nullopt}}),
    };
}

// Fills in what the Canon bodies have in common and takes the rest as arguments. The body's mode
// table is passed as a function and not as a finished list, so that one squeeze list reaches both
// the recording formats and the camera itself and the two cannot drift apart. All text arguments
// are assigned without a check and must not be null. The four leading ones have the same type, so
// a swapped sensor text and file name token would compile.
CameraModel camera(const char* id, const char* name, const char* part, const char* token,
                   Squeezes squeezes, std::vector<ImagerMode> (*modes)(const Squeezes&),
                   const char* note) {
    CameraModel c;
    c.id = id;
    c.displayName = name;
    c.manufacturer = CameraManufacturer::canon;
    // Takes a description of the sensor, such as "Super 35 DGO CMOS", and not a manufacturer's
    // part number.
    c.sensorPartNumber = part;
    // Must run before the squeeze list is moved into the camera below; in the other order the
    // modes would be built from a moved-from list.
    c.imagerModes = modes(squeezes);
    c.fileNameToken = token;
    c.frameLineFileSupport = FrameLineFileSupport::referenceExportsOnly;
    c.supportedLensSqueezes = std::move(squeezes);
    c.dataVerificationNote = note;
    return c;
}

} // namespace

// Builds the whole list anew on each call and keeps no copy, which lets the joined catalogue move
// the entries out. Calling it repeatedly repeats all the work, so readers should go through the
// catalogue. The order of the entries is the order in which the catalogue lists the Canon bodies.
std::vector<CameraModel> canonCameras() {
    std::vector<CameraModel> list = [] {
        // Each entry pairs a body with its own mode function, and nothing checks that the two
        // belong together: a wrong function would give the camera another body's modes and ids.
        // The squeeze values are exact and differ between bodies: the C300 Mark III and C500 Mark
        // II have 1.3 where the others have 1.33, and 1.5 is offered on the C400 and C50 only.
        return std::vector<CameraModel>{
            camera("canon-eos-c400", "Canon EOS C400", "6K full-frame BSI stacked CMOS", "C400",
                   {1.0, 1.33, 1.5, 1.8, 2.0}, c400Modes,
                   "Rasters, codecs and slow & fast limits per Canon's EOS C400 Instruction Manual "
                   "DIE-0587-000G (firmware 1.0.7.1); every mode's area, effective pixels and 6.0 "
                   "um unit pixel per Canon's EOS C400 full specifications PDF (research reference "
                   "2026-10-27). The 3:2 open gate (firmware 1.0.4.1) is the one derived area: "
                   "6000 x 4000 at 6.0 um. The cropped 4096 x 2160 RAW mode above 100 fps (Canon "
                   "prints no area) and external RAW are not modeled."),
            camera("canon-eos-c80", "Canon EOS C80", "6K full-frame BSI stacked CMOS", "C80",
                   {1.0, 1.33, 1.8, 2.0}, c80Modes,
                   "Rasters, codecs and slow & fast limits per Canon's EOS C80 Instruction Manual "
                   "DIE-0589-000G (firmware 1.0.7.1); every mode's area, effective pixels and 6.0 "
                   "um unit pixel per Canon's EOS C80 full specifications PDF (research reference "
                   "2026-10-27). No Super 16 or open gate mode; records to SD only."),
            camera("canon-eos-c50", "Canon EOS C50", "7K full-frame CMOS", "C50",
                   {1.0, 1.33, 1.5, 1.8, 2.0}, c50Modes,
                   "Rasters, codecs and slow & fast limits per Canon's EOS C50 Advanced User Guide "
                   "(VIDEO) DIE-0595-000B (firmware 1.0.3.1); every mode's area, effective pixels "
                   "and 5.16 um unit pixel per Canon's EOS C50 spec sheet (research reference "
                   "2026-10-27). The 6912 x 4608 HEVC open gate is its own mode: Canon prints a "
                   "smaller 35.7 x 23.8 mm area for it."),
            camera("canon-eos-c300-mk3", "Canon EOS C300 Mark III", "Super 35 DGO CMOS", "C300M3",
                   {1.0, 1.3, 1.8, 2.0}, c300m3Modes,
                   "Rasters, codecs and slow & fast limits per Canon's EOS C300 Mark III / C500 "
                   "Mark II Instruction Manual DIE-0549-000K (firmware 1.0.9.1); Super 35 areas "
                   "per Canon Europe's specifications (research reference 2026-10-27). Super 16 "
                   "areas are derived at 6.40 um. Canon doesn't publish which modes run with Dual "
                   "Gain Output off; 720p, proxy and interlaced formats are not modeled."),
            camera("canon-eos-c500-mk2", "Canon EOS C500 Mark II", "5.9K full-frame CMOS", "C500M2",
                   {1.0, 1.3, 1.8, 2.0}, c500m2Modes,
                   "Rasters, codecs and slow & fast limits per Canon's EOS C300 Mark III / C500 "
                   "Mark II Instruction Manual DIE-0549-000K (C500 Mk II firmware 1.1.3.1); "
                   "full-frame areas per Canon Europe (research reference 2026-10-27). Crop and "
                   "anamorphic (4:3 / 6:5, firmware 1.0.3.1) areas are derived at 6.40 um and "
                   "match Canon's lens factors; Canon prints no unit pixel. 720p, proxy and "
                   "external RAW are not modeled."),
            camera(
                "canon-eos-c70", "Canon EOS C70", "Super 35 DGO CMOS", "C70", {1.0, 1.33, 2.0},
                c70Modes,
                "Rasters, codecs and slow & fast limits per Canon's EOS C70 Instruction Manual "
                "DIE-0551-000K (firmware 1.1.2.1); the C300 Mark III's Super 35 DGO sensor and "
                "Canon Europe's areas (research reference 2026-10-27). Super 16 areas derived at "
                "6.40 um. Records to two SD slots; 720p, proxy and HDMI RAW are not modeled."),
            camera("canon-eos-r5-c", "Canon EOS R5 C", "45 MP full-frame CMOS (VIDEO mode)", "R5C",
                   {1.0, 1.33, 1.8, 2.0}, r5cModes,
                   "VIDEO-mode rasters, codecs and slow & fast limits per Canon's EOS R5 C "
                   "Advanced User Guide (VIDEO) DIE-0565-000I (firmware 1.1.3.1) and Canon Japan's "
                   "bit-rate tables; full-frame areas per Canon Europe (research reference "
                   "2026-10-27). Super 35 / 16 areas derived at 4.39 um and match Canon's lens "
                   "factors. PHOTO mode, full-frame 720p, proxy and HDMI RAW are not modeled."),
        };
    }();
    return list;
}

} // namespace tarsil::detail
