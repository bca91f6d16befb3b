/*
 * Builds a catalogue of seven cameras, with their recording modes, active areas, codecs and
 * frame-rate limits, as one vector. The first two cameras make their modes through x9Mode, which
 * works out codec limits from published rate texts; the other five spell their modes out as
 * designated rows for explicitMode. The first three cameras group modes by lens format into
 * software variants, while the last four carry a flat mode list and mark their millimetre geometry
 * as unpublished. There is no cache or shared mutable state: a call to djiCameras builds fresh
 * models in the order written and returns them by value.
 */
#include <algorithm>

#include <fmt/format.h>

#include "cameras/DJIFrameRates.h"
#include "cameras/ExplicitRows.h"
#include "cameras/MakerLists.h"

// DJI: the Ronin 4D and Inspire 3 Zenmuse X9 bodies, whose modes depend on the
// full-frame or Super 35 lens format, and the canvas-only Zenmuse X7 and X5
// family.
namespace tarsil::detail {

namespace {
using C = Codec;
using SC = SensorCoverage;
using RO = SensorReadout;

/// A codec with the frame-rate text the maker publishes for it, if any.
using RatePair = std::pair<Codec, std::optional<std::string>>;
using RatePairs = std::vector<RatePair>;

// Anamorphic squeeze factors handed to x9Mode by the rows of the first two cameras. The
// camera-level lists in those two entries repeat the same eight numbers by hand, so a factor added
// here must be added there as well, or the camera and its modes will disagree about which squeezes
// exist. The five other cameras use a plain {1.0}, meaning spherical only, and do not read this
// constant.
const Squeezes roninSqueezes{1.0, 1.25, 1.3, 1.33, 1.5, 1.65, 1.8, 2.0};

// Gives a whole codec list the same rate text, for the common case where the maker publishes one
// row of rates for several codecs. For example, all({C::proRes422HQ, C::h264}, "50") yields two
// pairs that both hold "50", which x9Mode then treats as uniform and turns into a single limit.
// Codec order is kept and ends up as the order in the recording. An empty codec list would give an
// empty result, which x9Mode cannot accept because it reads the first pair.
RatePairs all(const Codecs& codecs, const std::string& rates) {
    RatePairs pairs;
    // The text is copied into an engaged optional for each pair, so the result stays valid after
    // the temporary string made from the caller's literal is gone. That also means this helper
    // cannot express a codec without published rates; such a codec needs a RatePair written by
    // hand with std::nullopt.
    for (Codec codec : codecs)
        pairs.emplace_back(codec, rates);
    return pairs;
}

/// One X9 mode with its one raster. One text for every codec gives one
/// limit; differing texts give a limit per codec whose text names a number.
ImagerMode x9Mode(const char* id, const char* name, std::int64_t w, std::int64_t h, double widthMM,
                  double heightMM, SensorCoverage coverage, std::optional<SensorReadout> readout,
                  const RatePairs& rates, const Squeezes& squeezes, const char* note) {
    // Comparison is on the optional strings and not on the numbers in them, so "59.94/60" and
    // "60/59.94" would count as different. Two missing texts are equal, while a missing text and a
    // present one differ. A list with a single codec, such as the 72/75 fps row of the 8K body, is
    // uniform by definition. The caller must pass at least one pair: an empty list would pass this
    // test without running the lambda, and the later calls to rates.front() would then have
    // nothing to read.
    const bool uniform = std::all_of(rates.begin(), rates.end(), [&](const RatePair& pair) {
        return pair.second == rates.front().second;
    });
    // At most one of these two results is filled: maxFPS when the codecs share a text, byCodec
    // when they do not. Both can stay unset, which says that no limit is known; a zero would
    // instead read as a real limit of 0 fps.
    std::optional<double> maxFPS;
    std::optional<RatesByCodec> byCodec;
    // The shared case needs just the first pair, since the test above has shown that the others
    // hold the same text. Keeping one limit instead of a map with equal entries lets a reader of
    // the recording tell a mode-wide limit from limits that depend on the codec.
    if (uniform) {
        // The optional must be tested before it is dereferenced, because uniform is also true when
        // none of the codecs has a text. In that case maxFPS stays unset. A text in which maxRate
        // finds no number leaves it unset too, so a missing limit carries through instead of being
        // replaced by a default.
        if (rates.front().second) maxFPS = maxRate(*rates.front().second);
    } else {
        // Creates the empty map inside the optional first; the arrow access in the loop would be
        // undefined on a disengaged optional. From here on the map is present even if no codec
        // adds an entry, so a present but empty map means that the texts differ and none gave a
        // number.
        byCodec.emplace();
        // The 8K full-frame 17:9 row is the one that gets here. Its appleProResRAW text runs up to
        // 59.94/60 and its proRes422HQ text stops at 29.97/30, so the texts differ, maxFPS stays
        // unset, and the two codecs get separate entries taken from their own texts. Folding them
        // into one number would either promise 60 fps for proRes422HQ or hold appleProResRAW down
        // to 30.
        for (const auto& [codec, text] : rates) {
            // A codec without a text gets no entry, so its absence from the map has to be read as
            // "no limit known" and not as "not recordable". The codec itself is still offered,
            // because the list built below takes its codecs from the pairs and not from this map.
            if (!text) continue;
            // The result is tested before use because maxRate can come back empty when a text
            // holds no number. Skipping the entry keeps the map free of made-up values, so a
            // lookup that succeeds gives a limit that was really found in the maker's text.
            if (const auto rate = maxRate(*text)) byCodec->emplace(codec, *rate);
        }
    }
    // Rebuilds the plain codec list from the pairs, in their order and including codecs that
    // gained no limit above. Deriving it here, instead of taking a second parameter, means that
    // the codecs and their rates cannot drift apart in a row.
    Codecs codecs;
    for (const auto& pair : rates)
        codecs.push_back(pair.first);
    // The recording's label and identifier are derived from the mode's own. For id
    // "r4d8k-ff-8k-17-9" with 8192 by 4320 they become "FF 8K 17:9 8192x4320" and
    // "r4d8k-ff-8k-17-9-rec", the same pattern that the explicitMode rows further down write out
    // by hand. Both id and name must be non-null, since they are read here without a check. The
    // codec list and the map are moved into the recording, so neither may be used after this
    // statement; the lines below go back to rates instead.
    auto m = mode(
        id, name, w, h, widthMM, heightMM,
        {recording(Resolution(fmt::format("{} {}x{}", name, w, h), w, h, std::string(id) + "-rec"),
                   std::move(codecs), maxFPS, std::move(byCodec), squeezes)});
    // Coverage, readout, rate text and note are set after construction because the call above
    // takes only identity, raster, millimetres and recordings. Coverage is a required argument of
    // this helper, so a mode built here states its lens format even though its enclosing variant
    // does too; the two have to agree, with fullFrame rows under "ff" and super35 rows under
    // "s35".
    m.coverage = coverage;
    // An unset readout is passed on as it is. The first full-frame 17:9 row of both cameras uses
    // std::nullopt: it is the reference read that the other rows are measured against, so it is
    // described neither as a crop nor as a scaled image.
    m.sensorReadout = readout;
    // Takes the text of the first pair even when the codecs differ, so the order of the pairs
    // matters. In the 8K full-frame 17:9 row appleProResRAW comes first, so the mode shows the
    // list up to 60 fps, while the stricter limit for proRes422HQ is found only in the per-codec
    // map. Swapping the two pairs would shorten the displayed range to 30 fps without changing the
    // limits themselves.
    m.frameRateRange = rates.front().second;
    // The note is the one pointer argument that may be null, and most rows pass nullptr. The test
    // is needed because building a string from a null pointer is undefined behaviour; without a
    // note the field keeps the value that mode gave it.
    if (note) m.verificationNote = note;
    return m;
}
} // namespace

// Returns the complete list by value, so the caller owns it and may change it without affecting a
// later call. The work is repeated on each call, with many small strings and vectors built anew,
// so a caller that needs the data often should keep the result. Camera, mode and recording
// identifiers are unique across the entries below, helped by a prefix per camera such as "r4d6k-",
// "i3-" or "x5r-"; a new row needs to keep that up.
std::vector<CameraModel> djiCameras() {
    // Each element comes from a lambda that is called on the spot, which lets a model be built in
    // several statements and still sit inside the braced list. The lambdas capture nothing and
    // need no capture, because the aliases, helpers and squeeze list they use live at namespace
    // scope. Braced initialisers are evaluated from left to right, so the source order is the
    // order of the returned list. The trailing parentheses matter: without them the element would
    // be a closure and not a CameraModel.
    std::vector<CameraModel> list{
        [] {
            // The 6K body. The squeeze list given here describes the camera as a whole, while the
            // rows below receive roninSqueezes for their recordings. All of its rows take their
            // rates through the all helper, so a mode here has one limit shared by its codecs, and
            // differences in speed are expressed by splitting a format into several modes.
            CameraModel c = camera(
                "dji-ronin-4d-6k", "DJI Ronin 4D-6K (Zenmuse X9-6K)", CameraManufacturer::dji,
                "Zenmuse X9-6K full-frame CMOS", "R4D6K",
                {1.0, 1.25, 1.3, 1.33, 1.5, 1.65, 1.8, 2.0},
                "Rasters, active video areas and per-codec sensor frame rates per DJI's Ronin 4D "
                "User Manual v1.4 printed pp.22-23 (research reference 2026-10-08). The 50 fps and "
                "59.94/60 fps FF rows are separate modes because DJI publishes different active "
                "areas for them. Crop vs scaled readout is derived from DJI's millimetres at the "
                "6K native-read pitch. RAW licensing, media and firmware gates are not modeled; 4D "
                "Flex adds no sensor modes.");
            // Dividing the active width by the pixel width shows which readout fits. The first row
            // gives 35.7 mm / 6008 = about 5.94 µm per pixel. The 50 fps row gives 35.4 / 5952 =
            // about 5.95 µm, the same pitch over a smaller area, hence windowedCrop. The 2.39:1 6K
            // row keeps the full width and loses height, 14.9 / 2512 = about 5.93 µm, so it is a
            // crop as well. The 4K rows give about 8.7 µm and the 2K row about 17.4 µm, so they
            // are scaled from a larger read.
            c.softwareVariants.push_back(variant(
                "ff", "Full Frame", nullptr,
                {
                    x9Mode("r4d6k-ff-6k-17-9", "FF 6K 17:9 (to 48 fps)", 6008, 3168, 35.7, 18.8,
                           SC::fullFrame, std::nullopt,
                           all({C::appleProResRAW, C::proRes4444XQ, C::proRes422HQ, C::proRes422LT},
                               "23.976/24/25/29.97/30/48"),
                           roninSqueezes, nullptr),
                    x9Mode("r4d6k-ff-6k-17-9-50p", "FF 6K 17:9 (50 fps)", 5952, 3136, 35.4, 18.6,
                           SC::fullFrame, RO::windowedCrop,
                           all({C::appleProResRAW, C::proRes4444XQ, C::proRes422HQ, C::proRes422LT},
                               "50"),
                           roninSqueezes,
                           "DJI publishes a narrower active area for 50 fps (35.4 x 18.6 mm) than "
                           "for 23.976-48 fps."),
                    x9Mode("r4d6k-ff-6k-2-39", "FF 6K 2.39:1 (59.94/60 fps)", 6008, 2512, 35.7,
                           14.9, SC::fullFrame, RO::windowedCrop,
                           all({C::appleProResRAW, C::proRes4444XQ, C::proRes422HQ, C::proRes422LT},
                               "59.94/60"),
                           roninSqueezes, nullptr),
                    x9Mode(
                        "r4d6k-ff-4k-17-9", "FF 4K 17:9 (to 48 fps)", 4096, 2160, 35.7, 18.8,
                        SC::fullFrame, RO::scaledFullCoverage,
                        all({C::proRes422HQ, C::proRes422LT, C::h264}, "23.976/24/25/29.97/30/48"),
                        roninSqueezes, nullptr),
                    x9Mode("r4d6k-ff-4k-17-9-50p", "FF 4K 17:9 (50 fps)", 4096, 2160, 35.4, 18.6,
                           SC::fullFrame, RO::scaledFullCoverage,
                           all({C::proRes422HQ, C::proRes422LT, C::h264}, "50"), roninSqueezes,
                           "Same 4096 x 2160 output as the 48 fps row, but DJI publishes a "
                           "narrower 35.4 x 18.6 mm active area at 50 fps."),
                    x9Mode("r4d6k-ff-4k-2-39", "FF 4K 2.39:1 (59.94/60 fps)", 4096, 1712, 35.7,
                           14.9, SC::fullFrame, RO::scaledFullCoverage,
                           all({C::proRes422HQ, C::proRes422LT, C::h264}, "59.94/60"),
                           roninSqueezes, nullptr),
                    x9Mode("r4d6k-ff-2k-17-9", "FF 2K 17:9", 2048, 1080, 35.7, 18.8, SC::fullFrame,
                           RO::scaledFullCoverage,
                           all({C::proRes422HQ, C::proRes422LT, C::h264},
                               "23.976/24/25/29.97/30/48/50/59.94/60/72/75/96/100/120"),
                           roninSqueezes, nullptr),
                }));
            // The same pitch test applies inside the smaller window. At 4096 pixels, 24.3 mm gives
            // about 5.93 µm, which matches the full-frame 6K read, so both 4K rows are crops. The
            // 2K row covers the same 24.3 by 12.8 mm with half the pixels, about 11.9 µm, and is
            // therefore scaled: scaledFullCoverage refers to the mode's own window here, not to
            // the whole sensor. The 17:9 4K row ends at 96 fps, and 100/120 need the shorter
            // 2.39:1 raster, so they form a mode of their own.
            c.softwareVariants.push_back(
                variant("s35", "Super 35", nullptr,
                        {
                            x9Mode("r4d6k-s35-4k-17-9", "S35 4K 17:9 (to 96 fps)", 4096, 2160, 24.3,
                                   12.8, SC::super35, RO::windowedCrop,
                                   all({C::appleProResRAW, C::proRes4444XQ, C::proRes422HQ,
                                        C::proRes422LT, C::h264},
                                       "23.976/24/25/29.97/30/48/50/59.94/60/72/75/96"),
                                   roninSqueezes, nullptr),
                            x9Mode("r4d6k-s35-4k-2-39", "S35 4K 2.39:1 (100/120 fps)", 4096, 1712,
                                   24.3, 10.2, SC::super35, RO::windowedCrop,
                                   all({C::appleProResRAW, C::proRes4444XQ, C::proRes422HQ,
                                        C::proRes422LT, C::h264},
                                       "100/120"),
                                   roninSqueezes, nullptr),
                            x9Mode("r4d6k-s35-2k-17-9", "S35 2K 17:9", 2048, 1080, 24.3, 12.8,
                                   SC::super35, RO::scaledFullCoverage,
                                   all({C::proRes422HQ, C::proRes422LT, C::h264},
                                       "23.976/24/25/29.97/30/48/50/59.94/60/72/75/96"),
                                   roninSqueezes, nullptr),
                        }));
            // The finished model leaves the lambda by value and becomes an element of the list.
            // Both variants have to be appended before this point, and their order, full frame
            // first and then Super 35, is the order in which the model stores them.
            return c;
        }(),
        [] {
            // The 8K body is a separate entry instead of a variant of the 6K one, because its
            // rasters, active areas and codec sets all differ. Its rows use no proRes4444XQ or
            // proRes422LT, and its pixel pitch is finer, so readout values cannot be copied across
            // from the 6K rows; they have to be worked out again from this sensor's own numbers.
            CameraModel c = camera(
                "dji-ronin-4d-8k", "DJI Ronin 4D-8K (Zenmuse X9-8K)", CameraManufacturer::dji,
                "Zenmuse X9-8K full-frame CMOS", "R4D8K",
                {1.0, 1.25, 1.3, 1.33, 1.5, 1.65, 1.8, 2.0},
                "Rasters, active video areas and per-codec sensor frame rates per DJI's Ronin 4D "
                "User Manual v1.4 printed pp.22-23 (research reference 2026-10-08). S35 height is "
                "DJI's 13 mm (the Inspire 3's X9-8K Air prints 12.98 mm — kept as a separate "
                "camera). Crop vs scaled readout is derived from DJI's millimetres at the 8K "
                "native-read pitch. RAW licensing, media and firmware gates are not modeled.");
            // The first row writes its pairs out instead of calling all, since its two codecs have
            // different rate texts; this is what leads x9Mode to produce a map of limits. The
            // native pitch is 36.0 mm / 8192 = about 4.39 µm. The 2.39:1 row keeps that width and
            // reads fewer lines, 15.1 / 3424 = about 4.41 µm, so it is a crop, offered for
            // appleProResRAW alone at 72/75 fps. The 4K row spreads 4096 pixels over the same 36.0
            // mm, about 8.79 µm, so it is scaled.
            c.softwareVariants.push_back(variant(
                "ff", "Full Frame", nullptr,
                {
                    x9Mode("r4d8k-ff-8k-17-9", "FF 8K 17:9", 8192, 4320, 36.0, 19.0, SC::fullFrame,
                           std::nullopt,
                           RatePairs{{C::appleProResRAW, "23.976/24/25/29.97/30/48/50/59.94/60"},
                                     {C::proRes422HQ, "23.976/24/25/29.97/30"}},
                           roninSqueezes, nullptr),
                    x9Mode("r4d8k-ff-8k-2-39", "FF 8K 2.39:1 (72/75 fps)", 8192, 3424, 36.0, 15.1,
                           SC::fullFrame, RO::windowedCrop, all({C::appleProResRAW}, "72/75"),
                           roninSqueezes, nullptr),
                    x9Mode("r4d8k-ff-4k-17-9", "FF 4K 17:9", 4096, 2160, 36.0, 19.0, SC::fullFrame,
                           RO::scaledFullCoverage,
                           all({C::appleProResRAW, C::proRes422HQ, C::h264},
                               "23.976/24/25/29.97/30/48/50/59.94/60/72/75/96/100/120"),
                           roninSqueezes, nullptr),
                }));
            // Both rows cover the same 24.5 by 13.0 mm window, but read it out differently. With
            // 5568 pixels the pitch is about 4.40 µm, equal to the native 8K read, so the first
            // row is a crop. With 4096 pixels it is about 5.98 µm, so the second is a scaled image
            // of that window. The codecs split along the same line: the crop records
            // appleProResRAW, the scaled raster records proRes422HQ and h264.
            c.softwareVariants.push_back(variant(
                "s35", "Super 35", nullptr,
                {
                    x9Mode("r4d8k-s35-5-5k-17-9", "S35 5.5K 17:9", 5568, 2952, 24.5, 13.0,
                           SC::super35, RO::windowedCrop,
                           all({C::appleProResRAW}, "23.976/24/25/29.97/30/48/50/59.94/60"),
                           roninSqueezes, nullptr),
                    x9Mode("r4d8k-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 24.5, 13.0, SC::super35,
                           RO::scaledFullCoverage,
                           all({C::proRes422HQ, C::h264}, "23.976/24/25/29.97/30/48/50/59.94/60"),
                           roninSqueezes, nullptr),
                }));
            return c;
        }(),
        [] {
            // This camera is built from explicitMode rows instead of x9Mode, and none of them
            // carries a rate text or a limit. Leaving the limit out, instead of borrowing one from
            // the similar 8K body above, keeps an unknown value distinguishable from a known one.
            // The squeeze list holds just 1.0 here and in each of the rows, so no anamorphic
            // choice is offered for this camera.
            CameraModel c = camera(
                "dji-inspire-3-x9-8k-air", "DJI Inspire 3 (Zenmuse X9-8K Air)",
                CameraManufacturer::dji, "Zenmuse X9-8K Air full-frame CMOS", "X9AIR", {1.0},
                "Rasters, active video areas and codecs per DJI's Inspire 3 User Manual v3.0 "
                "printed pp.60-61 (research reference 2026-10-08). Frame-rate limits are in the "
                "manual's Recording Specifications tables and are not transcribed, so maxima read "
                "as unpublished. CinemaDNG / ProRes RAW require DJI's license.");
            // The rows use designated initialisers, which C++ requires in the declaration order of
            // the fields; moving .note ahead of .coverage, for instance, would not compile. The
            // first row omits .readout, so the field keeps its default, as the native read does on
            // the bodies above. That read has a pitch of 36.0 / 8192 = about 4.39 µm. The 16:9 8K
            // row matches it with 33.8 / 7680 = about 4.40 µm and is a crop from the sides; the
            // two 4K rows come to about 8.8 µm and are scaled.
            c.softwareVariants.push_back(variant(
                "ff", "Full Frame", nullptr,
                {
                    explicitMode(
                        {.id = "i3-ff-8-1k-17-9",
                         .name = "FF 8.1K 17:9",
                         .w = 8192,
                         .h = 4320,
                         .widthMM = 36.0,
                         .heightMM = 19.0,
                         .coverage = SC::fullFrame,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-ff-8-1k-17-9-rec",
                                      .name = "FF 8.1K 17:9 8192x4320",
                                      .w = 8192,
                                      .h = 4320,
                                      .codecs = {C::cinemaDNG, C::appleProResRAW, C::proRes422HQ},
                                      .squeezes = {1.0}}}}),
                    explicitMode(
                        {.id = "i3-ff-8k-16-9",
                         .name = "FF 8K 16:9",
                         .w = 7680,
                         .h = 4320,
                         .widthMM = 33.8,
                         .heightMM = 19.0,
                         .coverage = SC::fullFrame,
                         .readout = RO::windowedCrop,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-ff-8k-16-9-rec",
                                      .name = "FF 8K 16:9 7680x4320",
                                      .w = 7680,
                                      .h = 4320,
                                      .codecs = {C::cinemaDNG, C::appleProResRAW, C::proRes422HQ},
                                      .squeezes = {1.0}}}}),
                    explicitMode(
                        {.id = "i3-ff-8k-2-39",
                         .name = "FF 8K 2.39:1",
                         .w = 8192,
                         .h = 3424,
                         .widthMM = 36.0,
                         .heightMM = 15.06,
                         .coverage = SC::fullFrame,
                         .readout = RO::windowedCrop,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-ff-8k-2-39-rec",
                                      .name = "FF 8K 2.39:1 8192x3424",
                                      .w = 8192,
                                      .h = 3424,
                                      .codecs = {C::appleProResRAW},
                                      .squeezes = {1.0}}}}),
                    explicitMode(
                        {.id = "i3-ff-4-1k-17-9",
                         .name = "FF 4.1K 17:9",
                         .w = 4096,
                         .h = 2160,
                         .widthMM = 36.0,
                         .heightMM = 19.0,
                         .coverage = SC::fullFrame,
                         .readout = RO::scaledFullCoverage,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-ff-4-1k-17-9-rec",
                                      .name = "FF 4.1K 17:9 4096x2160",
                                      .w = 4096,
                                      .h = 2160,
                                      .codecs = {C::cinemaDNG, C::appleProResRAW, C::proRes422HQ,
                                                 C::h264},
                                      .squeezes = {1.0}}}}),
                    explicitMode(
                        {.id = "i3-ff-4k-16-9",
                         .name = "FF 4K 16:9",
                         .w = 3840,
                         .h = 2160,
                         .widthMM = 33.8,
                         .heightMM = 19.0,
                         .coverage = SC::fullFrame,
                         .readout = RO::scaledFullCoverage,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-ff-4k-16-9-rec",
                                      .name = "FF 4K 16:9 3840x2160",
                                      .w = 3840,
                                      .h = 2160,
                                      .codecs = {C::cinemaDNG, C::appleProResRAW, C::proRes422HQ,
                                                 C::h264},
                                      .squeezes = {1.0}}}}),
                }));
            // Two window widths appear here, 24.5 mm for 17:9 and 23.1 mm for 16:9, both 12.98 mm
            // high. The 5.5K and 5.2K rows keep the native pitch, 24.5 / 5568 and 23.1 / 5248 both
            // being about 4.40 µm, so they are crops. The two 4K rows scale the same windows down
            // to about 6.0 µm per pixel. The raw codecs appear on the crops, while proRes422HQ and
            // h264 appear on the scaled rows, so a codec change may force a change of mode.
            c.softwareVariants.push_back(variant(
                "s35", "Super 35", nullptr,
                {
                    explicitMode(
                        {.id = "i3-s35-5-5k-17-9",
                         .name = "S35 5.5K 17:9",
                         .w = 5568,
                         .h = 2952,
                         .widthMM = 24.5,
                         .heightMM = 12.98,
                         .coverage = SC::super35,
                         .readout = RO::windowedCrop,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-s35-5-5k-17-9-rec",
                                      .name = "S35 5.5K 17:9 5568x2952",
                                      .w = 5568,
                                      .h = 2952,
                                      .codecs = {C::cinemaDNG, C::appleProResRAW},
                                      .squeezes = {1.0}}}}),
                    explicitMode(
                        {.id = "i3-s35-5-2k-16-9",
                         .name = "S35 5.2K 16:9",
                         .w = 5248,
                         .h = 2952,
                         .widthMM = 23.1,
                         .heightMM = 12.98,
                         .coverage = SC::super35,
                         .readout = RO::windowedCrop,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-s35-5-2k-16-9-rec",
                                      .name = "S35 5.2K 16:9 5248x2952",
                                      .w = 5248,
                                      .h = 2952,
                                      .codecs = {C::cinemaDNG, C::appleProResRAW},
                                      .squeezes = {1.0}}}}),
                    explicitMode(
                        {.id = "i3-s35-4k-17-9",
                         .name = "S35 4K 17:9",
                         .w = 4096,
                         .h = 2160,
                         .widthMM = 24.5,
                         .heightMM = 12.98,
                         .coverage = SC::super35,
                         .readout = RO::scaledFullCoverage,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-s35-4k-17-9-rec",
                                      .name = "S35 4K 17:9 4096x2160",
                                      .w = 4096,
                                      .h = 2160,
                                      .codecs = {C::proRes422HQ, C::h264},
                                      .squeezes = {1.0}}}}),
                    explicitMode(
                        {.id = "i3-s35-4k-16-9",
                         .name = "S35 4K 16:9",
                         .w = 3840,
                         .h = 2160,
                         .widthMM = 23.1,
                         .heightMM = 12.98,
                         .coverage = SC::super35,
                         .readout = RO::scaledFullCoverage,
                         .note = "DJI's Inspire 3 manual v3.0 (pp.60-61) publishes this mode's "
                                 "raster, active area and codecs; its frame-rate limits are in "
                                 "separate Recording Specifications tables not transcribed here, "
                                 "so the maximum is shown as unpublished.",
                         .formats = {{.resolutionID = "i3-s35-4k-16-9-rec",
                                      .name = "S35 4K 16:9 3840x2160",
                                      .w = 3840,
                                      .h = 2160,
                                      .codecs = {C::proRes422HQ, C::h264},
                                      .squeezes = {1.0}}}}),
                }));
            // As above, the model is returned once both variants are in place. This is the last
            // entry that groups its modes into variants; the four cameras that follow fill
            // imagerModes directly, so code that walks the catalogue must look in both places to
            // see the modes of every camera.
            return c;
        }(),
        [] {
            // From here on the modes have no known sensor geometry. What remains usable is the
            // pixel raster, its aspect ratio and the codec list, which is enough for framing in
            // pixels but not for field of view or for comparing sensor areas. The overall video
            // area quoted in the text must not be copied into the rows as a per-mode size, because
            // the covered area changes from mode to mode.
            CameraModel c =
                camera("dji-zenmuse-x7", "DJI Zenmuse X7 (Inspire 2)", CameraManufacturer::dji,
                       "Super 35 CMOS", "X7", {1.0},
                       "Legacy (Inspire 2). Recording rasters and codecs per DJI's Zenmuse X7 "
                       "support specifications (research reference 2026-10-08). DJI gives 23.5 x "
                       "15.7 mm for stills and 23.5 x 12.5 mm as the maximum video area, but no "
                       "per-mode active area, so this is a canvas-only profile (no pitch, Compare "
                       "or FDL). RAW and ProRes need CineCore/CINESSD and DJI's licenses.");
            // Width and height of 0.0 mm stand for "not known" and are paired with
            // geometryUnpublished in each row; code that divides millimetres by pixels has to
            // check that flag first, or it would get a pitch of zero. Coverage and readout are
            // left out for the same reason. A mode holds one raster, so 2.7K appears twice: 2704
            // by 1520 for appleProRes and 2720 by 1530 for h264 and hevc. The 17:9 names are
            // nominal, as 4096 / 2160 is about 1.896 and 17 / 9 is about 1.889. The raster size is
            // written in .w and .h twice and again in the recording's name, so a correction has to
            // reach all three.
            c.imagerModes = {
                explicitMode(
                    {.id = "x7-6k-17-9",
                     .name = "6K 17:9",
                     .w = 6016,
                     .h = 3200,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-6k-17-9-rec",
                                  .name = "6K 17:9 6016x3200",
                                  .w = 6016,
                                  .h = 3200,
                                  .codecs = {C::cinemaDNG, C::appleProResRAW},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-5-4k-17-9",
                     .name = "5.4K 17:9",
                     .w = 5440,
                     .h = 2880,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-5-4k-17-9-rec",
                                  .name = "5.4K 17:9 5440x2880",
                                  .w = 5440,
                                  .h = 2880,
                                  .codecs = {C::cinemaDNG, C::appleProResRAW},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-dci-4k-17-9",
                     .name = "DCI 4K 17:9",
                     .w = 4096,
                     .h = 2160,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-dci-4k-17-9-rec",
                                  .name = "DCI 4K 17:9 4096x2160",
                                  .w = 4096,
                                  .h = 2160,
                                  .codecs = {C::cinemaDNG, C::appleProResRAW, C::appleProRes,
                                             C::h264, C::hevc},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-3-9k-17-9",
                     .name = "3.9K 17:9",
                     .w = 3944,
                     .h = 2088,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-3-9k-17-9-rec",
                                  .name = "3.9K 17:9 3944x2088",
                                  .w = 3944,
                                  .h = 2088,
                                  .codecs = {C::cinemaDNG},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-2k-17-9",
                     .name = "2K 17:9",
                     .w = 2048,
                     .h = 1080,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-2k-17-9-rec",
                                  .name = "2K 17:9 2048x1080",
                                  .w = 2048,
                                  .h = 1080,
                                  .codecs = {C::appleProRes},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-6k-16-9",
                     .name = "6K 16:9",
                     .w = 5760,
                     .h = 3240,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-6k-16-9-rec",
                                  .name = "6K 16:9 5760x3240",
                                  .w = 5760,
                                  .h = 3240,
                                  .codecs = {C::cinemaDNG, C::appleProResRAW},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-5-1k-16-9",
                     .name = "5.1K 16:9",
                     .w = 5120,
                     .h = 2880,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-5-1k-16-9-rec",
                                  .name = "5.1K 16:9 5120x2880",
                                  .w = 5120,
                                  .h = 2880,
                                  .codecs = {C::cinemaDNG, C::appleProResRAW},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-uhd-4k-16-9",
                     .name = "UHD 4K 16:9",
                     .w = 3840,
                     .h = 2160,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-uhd-4k-16-9-rec",
                                  .name = "UHD 4K 16:9 3840x2160",
                                  .w = 3840,
                                  .h = 2160,
                                  .codecs = {C::cinemaDNG, C::appleProResRAW, C::appleProRes,
                                             C::h264, C::hevc},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-3-7k-16-9",
                     .name = "3.7K 16:9",
                     .w = 3712,
                     .h = 2088,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-3-7k-16-9-rec",
                                  .name = "3.7K 16:9 3712x2088",
                                  .w = 3712,
                                  .h = 2088,
                                  .codecs = {C::cinemaDNG},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-2-7k-prores",
                     .name = "2.7K 16:9 (ProRes)",
                     .w = 2704,
                     .h = 1520,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-2-7k-prores-rec",
                                  .name = "2.7K 16:9 (ProRes) 2704x1520",
                                  .w = 2704,
                                  .h = 1520,
                                  .codecs = {C::appleProRes},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-2-7k-h26x",
                     .name = "2.7K 16:9 (H.264/H.265)",
                     .w = 2720,
                     .h = 1530,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-2-7k-h26x-rec",
                                  .name = "2.7K 16:9 (H.264/H.265) 2720x1530",
                                  .w = 2720,
                                  .h = 1530,
                                  .codecs = {C::h264, C::hevc},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-fhd-16-9",
                     .name = "FHD 16:9",
                     .w = 1920,
                     .h = 1080,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-fhd-16-9-rec",
                                  .name = "FHD 16:9 1920x1080",
                                  .w = 1920,
                                  .h = 1080,
                                  .codecs = {C::appleProRes, C::h264, C::hevc},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-hd-16-9",
                     .name = "HD 16:9",
                     .w = 1280,
                     .h = 720,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-hd-16-9-rec",
                                  .name = "HD 16:9 1280x720",
                                  .w = 1280,
                                  .h = 720,
                                  .codecs = {C::h264, C::hevc},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-5-2k-2-44",
                     .name = "5.2K 2.44:1",
                     .w = 5280,
                     .h = 2160,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-5-2k-2-44-rec",
                                  .name = "5.2K 2.44:1 5280x2160",
                                  .w = 5280,
                                  .h = 2160,
                                  .codecs = {C::cinemaDNG, C::appleProRes},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x7-uhd-4k-2-44",
                     .name = "UHD 4K 2.44:1",
                     .w = 3840,
                     .h = 1572,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI publishes this recording raster but no mode-specific active "
                             "area; X7 codec, bit depth, frame rate and field of view vary by mode "
                             "(DJI warns of a narrower FOV at higher frame rates).",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x7-uhd-4k-2-44-rec",
                                  .name = "UHD 4K 2.44:1 3840x1572",
                                  .w = 3840,
                                  .h = 1572,
                                  .codecs = {C::h264, C::hevc},
                                  .squeezes = {1.0}}}}),
            };
            return c;
        }(),
        [] {
            // The structure follows the previous camera, with zero millimetres and the geometry
            // flag in every row, but the codec entries are more specific: the rows name
            // proRes422HQ and proRes4444XQ where the previous camera uses the general appleProRes.
            // Raw recording is listed as cinemaDNG and not as appleProResRAW, so codec lists
            // should not be copied between the two cameras.
            CameraModel c =
                camera("dji-zenmuse-x5s", "DJI Zenmuse X5S (Inspire 2)", CameraManufacturer::dji,
                       "Micro Four Thirds CMOS", "X5S", {1.0},
                       "Legacy (Inspire 2). Recording rasters and codecs per DJI's Zenmuse X5S "
                       "support specifications (research reference 2026-10-08). No per-mode active "
                       "area in millimetres is published, so this is a canvas-only profile. RAW "
                       "and ProRes need CineCore/CINESSD and DJI's licenses.");
            // The two 5.2K rows share a width but not a shape, and so are separate modes with one
            // codec each. For cinemaDNG, 5280 / 2972 is about 1.777, which is 16:9; for
            // proRes422HQ, 5280 / 2160 is about 2.44. Names and framing follow that division and
            // not the heading in the source. The UHD 16:9 row is the one with the widest codec
            // choice and the only place where this camera offers proRes4444XQ. Its 2.44:1
            // counterpart at 3840 by 1572 is limited to h264 and hevc.
            c.imagerModes = {
                explicitMode(
                    {.id = "x5s-5-2k-cdng",
                     .name = "5.2K 16:9 (CinemaDNG)",
                     .w = 5280,
                     .h = 2972,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note = "DJI's published data groups 5280 x 2972 under a 2.44:1 heading, but "
                             "the raster is ~1.777:1 (16:9); framing follows the raster. No "
                             "mode-specific active area in millimetres is published.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5s-5-2k-cdng-rec",
                                  .name = "5.2K 16:9 (CinemaDNG) 5280x2972",
                                  .w = 5280,
                                  .h = 2972,
                                  .codecs = {C::cinemaDNG},
                                  .squeezes = {1.0}}}}),
                explicitMode({.id = "x5s-5-2k-2-44",
                              .name = "5.2K 2.44:1 (ProRes)",
                              .w = 5280,
                              .h = 2160,
                              .widthMM = 0.0,
                              .heightMM = 0.0,
                              .note = "DJI publishes this recording raster but no mode-specific "
                                      "active area in millimetres.",
                              .geometryUnpublished = true,
                              .formats = {{.resolutionID = "x5s-5-2k-2-44-rec",
                                           .name = "5.2K 2.44:1 (ProRes) 5280x2160",
                                           .w = 5280,
                                           .h = 2160,
                                           .codecs = {C::proRes422HQ},
                                           .squeezes = {1.0}}}}),
                explicitMode({.id = "x5s-dci-4k-17-9",
                              .name = "DCI 4K 17:9",
                              .w = 4096,
                              .h = 2160,
                              .widthMM = 0.0,
                              .heightMM = 0.0,
                              .note = "DJI publishes this recording raster but no mode-specific "
                                      "active area in millimetres.",
                              .geometryUnpublished = true,
                              .formats = {{.resolutionID = "x5s-dci-4k-17-9-rec",
                                           .name = "DCI 4K 17:9 4096x2160",
                                           .w = 4096,
                                           .h = 2160,
                                           .codecs = {C::cinemaDNG, C::h264, C::hevc},
                                           .squeezes = {1.0}}}}),
                explicitMode({.id = "x5s-uhd-4k-16-9",
                              .name = "UHD 4K 16:9",
                              .w = 3840,
                              .h = 2160,
                              .widthMM = 0.0,
                              .heightMM = 0.0,
                              .note = "DJI publishes this recording raster but no mode-specific "
                                      "active area in millimetres.",
                              .geometryUnpublished = true,
                              .formats = {{.resolutionID = "x5s-uhd-4k-16-9-rec",
                                           .name = "UHD 4K 16:9 3840x2160",
                                           .w = 3840,
                                           .h = 2160,
                                           .codecs = {C::cinemaDNG, C::proRes422HQ, C::proRes4444XQ,
                                                      C::h264, C::hevc},
                                           .squeezes = {1.0}}}}),
                explicitMode({.id = "x5s-uhd-4k-2-44",
                              .name = "UHD 4K 2.44:1",
                              .w = 3840,
                              .h = 1572,
                              .widthMM = 0.0,
                              .heightMM = 0.0,
                              .note = "DJI publishes this recording raster but no mode-specific "
                                      "active area in millimetres.",
                              .geometryUnpublished = true,
                              .formats = {{.resolutionID = "x5s-uhd-4k-2-44-rec",
                                           .name = "UHD 4K 2.44:1 3840x1572",
                                           .w = 3840,
                                           .h = 1572,
                                           .codecs = {C::h264, C::hevc},
                                           .squeezes = {1.0}}}}),
                explicitMode({.id = "x5s-2-7k-16-9",
                              .name = "2.7K 16:9",
                              .w = 2720,
                              .h = 1530,
                              .widthMM = 0.0,
                              .heightMM = 0.0,
                              .note = "DJI publishes this recording raster but no mode-specific "
                                      "active area in millimetres.",
                              .geometryUnpublished = true,
                              .formats = {{.resolutionID = "x5s-2-7k-16-9-rec",
                                           .name = "2.7K 16:9 2720x1530",
                                           .w = 2720,
                                           .h = 1530,
                                           .codecs = {C::h264, C::hevc},
                                           .squeezes = {1.0}}}}),
                explicitMode({.id = "x5s-fhd-16-9",
                              .name = "FHD 16:9",
                              .w = 1920,
                              .h = 1080,
                              .widthMM = 0.0,
                              .heightMM = 0.0,
                              .note = "DJI publishes this recording raster but no mode-specific "
                                      "active area in millimetres.",
                              .geometryUnpublished = true,
                              .formats = {{.resolutionID = "x5s-fhd-16-9-rec",
                                           .name = "FHD 16:9 1920x1080",
                                           .w = 1920,
                                           .h = 1080,
                                           .codecs = {C::h264, C::hevc},
                                           .squeezes = {1.0}}}}),
            };
            return c;
        }(),
        [] {
            // Rates for this camera depend on the aircraft or handle and on its firmware, so a
            // single figure per mode would be wrong for some setups; the rows therefore give no
            // limit at all. Its identifiers start with "x5r-", which keeps them apart from the
            // "x5s-" rows above and the "x5-" rows below, although several rasters are the same.
            CameraModel c =
                camera("dji-zenmuse-x5r", "DJI Zenmuse X5R (Inspire 1 RAW)",
                       CameraManufacturer::dji, "Micro Four Thirds CMOS", "X5R", {1.0},
                       "Legacy (Inspire 1 RAW; also Osmo RAW). Recording rasters per DJI's "
                       "archived Zenmuse X5R specifications (research reference 2026-10-08). No "
                       "per-mode active area in millimetres is published, so this is a canvas-only "
                       "profile; frame rates vary by platform and firmware and are not entered.");
            // Four rasters, all with the same pair of codecs, cinemaDNG and h264. The 2.7K size is
            // 2704 by 1520 here, while the h264 row of the previous camera uses 2720 by 1530, so
            // the shared label does not mean a shared raster. As before, the zero sizes count as
            // unknown because the flag is set beside them.
            c.imagerModes = {
                explicitMode(
                    {.id = "x5r-dci-4k",
                     .name = "DCI 4K 17:9",
                     .w = 4096,
                     .h = 2160,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note =
                         "DJI's archived specifications publish this raster but no mode-specific "
                         "active area; frame rates vary by platform and firmware.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5r-dci-4k-rec",
                                  .name = "DCI 4K 17:9 4096x2160",
                                  .w = 4096,
                                  .h = 2160,
                                  .codecs = {C::cinemaDNG, C::h264},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x5r-uhd-4k",
                     .name = "UHD 4K 16:9",
                     .w = 3840,
                     .h = 2160,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note =
                         "DJI's archived specifications publish this raster but no mode-specific "
                         "active area; frame rates vary by platform and firmware.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5r-uhd-4k-rec",
                                  .name = "UHD 4K 16:9 3840x2160",
                                  .w = 3840,
                                  .h = 2160,
                                  .codecs = {C::cinemaDNG, C::h264},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x5r-2-7k",
                     .name = "2.7K 16:9",
                     .w = 2704,
                     .h = 1520,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note =
                         "DJI's archived specifications publish this raster but no mode-specific "
                         "active area; frame rates vary by platform and firmware.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5r-2-7k-rec",
                                  .name = "2.7K 16:9 2704x1520",
                                  .w = 2704,
                                  .h = 1520,
                                  .codecs = {C::cinemaDNG, C::h264},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x5r-fhd",
                     .name = "FHD 16:9",
                     .w = 1920,
                     .h = 1080,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note =
                         "DJI's archived specifications publish this raster but no mode-specific "
                         "active area; frame rates vary by platform and firmware.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5r-fhd-rec",
                                  .name = "FHD 16:9 1920x1080",
                                  .w = 1920,
                                  .h = 1080,
                                  .codecs = {C::cinemaDNG, C::h264},
                                  .squeezes = {1.0}}}}),
            };
            return c;
        }(),
        [] {
            // This entry has the same four rasters as the previous one, but it stays a camera of
            // its own because raw recording is missing: h264 is the sole codec in its rows.
            // Merging the two would offer cinemaDNG on a camera whose rows do not list it.
            CameraModel c =
                camera("dji-zenmuse-x5", "DJI Zenmuse X5 (Inspire 1 Pro)", CameraManufacturer::dji,
                       "Micro Four Thirds CMOS", "X5", {1.0},
                       "Legacy (Inspire 1 Pro; also Osmo Pro). Recording rasters per DJI's "
                       "archived Zenmuse X5 specifications (research reference 2026-10-08). No "
                       "per-mode active area in millimetres is published, so this is a canvas-only "
                       "profile; frame rates vary by platform and firmware and are not entered.");
            // The rows mirror those of the previous camera one for one in name and size, with the
            // "x5-" prefix and without cinemaDNG. A correction to a raster in one of the two lists
            // is worth checking against the other, since nothing in the code ties them together.
            c.imagerModes = {
                explicitMode(
                    {.id = "x5-dci-4k",
                     .name = "DCI 4K 17:9",
                     .w = 4096,
                     .h = 2160,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note =
                         "DJI's archived specifications publish this raster but no mode-specific "
                         "active area; frame rates vary by platform and firmware.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5-dci-4k-rec",
                                  .name = "DCI 4K 17:9 4096x2160",
                                  .w = 4096,
                                  .h = 2160,
                                  .codecs = {C::h264},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x5-uhd-4k",
                     .name = "UHD 4K 16:9",
                     .w = 3840,
                     .h = 2160,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note =
                         "DJI's archived specifications publish this raster but no mode-specific "
                         "active area; frame rates vary by platform and firmware.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5-uhd-4k-rec",
                                  .name = "UHD 4K 16:9 3840x2160",
                                  .w = 3840,
                                  .h = 2160,
                                  .codecs = {C::h264},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x5-2-7k",
                     .name = "2.7K 16:9",
                     .w = 2704,
                     .h = 1520,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note =
                         "DJI's archived specifications publish this raster but no mode-specific "
                         "active area; frame rates vary by platform and firmware.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5-2-7k-rec",
                                  .name = "2.7K 16:9 2704x1520",
                                  .w = 2704,
                                  .h = 1520,
                                  .codecs = {C::h264},
                                  .squeezes = {1.0}}}}),
                explicitMode(
                    {.id = "x5-fhd",
                     .name = "FHD 16:9",
                     .w = 1920,
                     .h = 1080,
                     .widthMM = 0.0,
                     .heightMM = 0.0,
                     .note =
                         "DJI's archived specifications publish this raster but no mode-specific "
                         "active area; frame rates vary by platform and firmware.",
                     .geometryUnpublished = true,
                     .formats = {{.resolutionID = "x5-fhd-rec",
                                  .name = "FHD 16:9 1920x1080",
                                  .w = 1920,
                                  .h = 1080,
                                  .codecs = {C::h264},
                                  .squeezes = {1.0}}}}),
            };
            return c;
        }(),
    };
    // Returning the local by name lets the compiler build it directly in the caller's storage or
    // move it out, so the models are not copied at this point. The list holds seven entries and is
    // not sorted here; a caller that wants another order, or a lookup by identifier, has to
    // arrange it itself.
    return list;
}

} // namespace tarsil::detail
