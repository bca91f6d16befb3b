/*
 * Builds the BURANO's imager modes from one local table. Each row pairs a mode, already holding
 * its geometry and recordings, with the facts set on it afterwards: coverage, anamorphic flag,
 * frame-rate text, firmware and note. A closing loop writes those facts into the mode and moves it
 * to the result, so table order is result order.
 */
#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"

namespace tarsil::detail {

std::vector<ImagerMode> buranoModes() {
    using C = Codec;
    using SC = SensorCoverage;
    const Codecs lt{C::xocnLT};
    const Codecs xavcH{C::xavcHI, C::xavcHL};
    const Codecs xavc{C::xavcI, C::xavcL};
    // For the rasters listed once for X-OCN LT and XAVC together, where the 6K and 5.8K modes keep
    // separate rasters for the two.
    const Codecs oneToOne{C::xocnLT, C::xavcI, C::xavcL};
    constexpr const char* upTo120 = "1-60, 66, 72, 75, 88, 90, 96, 100, 110, 120";
    // Above 60 fps only the listed single rates appear, not a range. This text and the numeric
    // rate in the row are entered separately, so a change to one has to be made in the other too.
    constexpr const char* upTo240 =
        "1-60, 66, 72, 75, 88, 90, 96, 100, 110, 120, 150, 180, 200, 240 (240: no SDI/HDMI output)";
    const auto xavcUHD = [&] { return recording(raster("XAVC UHD 3840x2160", 3840, 2160), xavc); };
    const auto xavcHD = [&] { return recording(raster("XAVC HD 1920x1080", 1920, 1080), xavc); };
    const auto xavcDCI = [&] {
        return recording(raster("XAVC DCI 4K 4096x2160", 4096, 2160), xavc);
    };
    // Gives X-OCN LT a rate of its own. The rows using it pass nullopt as the shared rate, so 120
    // or 240 is stated for LT while the XAVC codecs in the same recording carry no figure.
    const auto ltOnly = [&](double fps) { return RatesByCodec{{C::xocnLT, fps}}; };

    // The last two pointers may be null, meaning there is nothing to record. frameRates may not
    // be: the loop assigns it without a check.
    struct Row {
        ImagerMode mode;
        SC coverage;
        bool anamorphic;
        const char* frameRates;
        const char* firmware;
        const char* note;
    };
    // Left non-const because the loop edits the modes in place and moves them out. Width over
    // photosites is not constant between rows: 35.9 mm / 8632 is about 4.16 um, but the FFc 3.8K
    // row has 32.0 mm / 3840, about 8.33 um, and the S35 1.9K row 24.0 mm / 1920, or 12.5 um. Do
    // not work out one row's millimetres from another's pitch.
    Row rows[] = {
        {mode("burano-ff-8-6k-16-9", "FF 8.6K 16:9", 8632, 4856, 35.9, 20.2,
              {recording(raster("X-OCN 8.6K 8632x4856", 8632, 4856), lt, 30),
               recording(raster("XAVC H 8K UHD 7680x4320", 7680, 4320), xavcH)}),
         SC::fullFrame, false, "1-30", nullptr, nullptr},
        {mode("burano-ff-8-6k-17-9", "FF 8.6K 17:9", 8632, 4552, 35.9, 18.9,
              {recording(raster("X-OCN 8.6K 8632x4552", 8632, 4552), lt, 30),
               recording(raster("XAVC H 8K DCI 8192x4320", 8192, 4320), xavcH)}),
         SC::fullFrame, false, "1-30", nullptr, nullptr},
        {mode("burano-ffc-6k-16-9", "FFc 6K 16:9", 6052, 3404, 33.6, 18.9,
              {recording(raster("X-OCN 6K 6052x3404", 6052, 3404), lt, 60), xavcUHD(), xavcHD()}),
         SC::fullFrameCrop, false, "1-60", nullptr, nullptr},
        {mode("burano-ffc-6k-17-9", "FFc 6K 17:9", 6052, 3192, 33.6, 17.7,
              {recording(raster("X-OCN 6K 6052x3192", 6052, 3192), lt, 60), xavcDCI()}),
         SC::fullFrameCrop, false, "1-60", nullptr, nullptr},
        {mode(
             "burano-ffc-3-8k-16-9", "FFc 3.8K 16:9", 3840, 2160, 32.0, 18.0,
             {recording(raster("UHD 3840x2160", 3840, 2160), oneToOne, std::nullopt, ltOnly(120))}),
         SC::fullFrameCrop, false, upTo120, "V2.00", nullptr},
        {mode("burano-s35-5-8k-16-9", "S35 5.8K 16:9", 5760, 3240, 24.0, 13.5,
              {recording(raster("X-OCN 5.8K 5760x3240", 5760, 3240), lt, 60), xavcUHD(), xavcHD()}),
         SC::super35, false, "1-60", nullptr, nullptr},
        {mode("burano-s35-5-8k-17-9", "S35 5.8K 17:9", 5760, 3036, 24.0, 12.6,
              {recording(raster("X-OCN 5.8K 5760x3036", 5760, 3036), lt, 60), xavcDCI()}),
         SC::super35, false, "1-60", nullptr, nullptr},
        {mode("burano-s35-4-3k-4-3", "S35 4.3K 4:3", 4256, 3192, 23.6, 17.7,
              {recording(raster("X-OCN 4.3K 4256x3192", 4256, 3192), lt, 60)}),
         SC::super35, true, "1-60", "V2.00", nullptr},
        {mode("burano-s35c-4k-17-9", "S35c 4K 17:9", 4096, 2160, 17.0, 9.0,
              {recording(raster("DCI 4K 4096x2160", 4096, 2160), oneToOne, std::nullopt,
                         ltOnly(120))}),
         SC::super35Crop, false, upTo120, nullptr, nullptr},
        {mode(
             "burano-s35c-3-8k-16-9", "S35c 3.8K 16:9", 3840, 2160, 16.0, 9.0,
             {recording(raster("UHD 3840x2160", 3840, 2160), oneToOne, std::nullopt, ltOnly(120))}),
         SC::super35Crop, false, upTo120, "V3.00",
         "Added in firmware V3.00 (2026-05). Active area 16.0 x 9.0 mm per the V3.00 operating "
         "manual p.83; the "
         "3840 x 2160 raster is Sony's documented 3.8K 16:9 X-OCN raster and matches the published "
         "area at the "
         "sensor's 4.159 um pitch exactly."},
        {mode("burano-s35-1-9k-16-9", "S35 1.9K 16:9", 1920, 1080, 24.0, 13.5,
              {recording(raster("HD 1920x1080", 1920, 1080), oneToOne, std::nullopt, ltOnly(240))}),
         SC::super35, false, upTo240, "V2.00",
         "XAVC since V2.00 (2025-03); X-OCN LT recording added in V3.00 (2026-05)."},
    };
    std::vector<ImagerMode> modes;
    for (auto& row : rows) {
        row.mode.coverage = row.coverage;
        row.mode.isAnamorphicNative = row.anamorphic;
        row.mode.frameRateRange = row.frameRates;
        // Testing first leaves the field as mode() made it, and avoids building text from a null
        // pointer.
        if (row.firmware) row.mode.introducedInFirmware = row.firmware;
        if (row.note) row.mode.verificationNote = row.note;
        // Must stay the last use of row.mode, since the move leaves its contents unspecified.
        modes.push_back(std::move(row.mode));
    }
    return modes;
}

} // namespace tarsil::detail
