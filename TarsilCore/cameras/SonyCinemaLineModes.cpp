/*
 * Supplies the imager modes of the FX bodies and the FR7, one function per body. Small builders
 * supply the rasters that several bodies share, so their labels and sizes stay alike, while
 * rasters used by one body are written in its table. Each function names its codec sets first and
 * then lists modes with photosites, millimetres and recordings. Where coverage, rate text or
 * firmware is given, withCoverage adds it around the finished mode. The functions keep no shared
 * state and can be called in any order.
 */
#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"

// The Cinema Line bodies, which frame with their own markers. Sony publishes
// little per-mode geometry for them; the cameras' data notes say so.
namespace tarsil::detail {

namespace {

using C = Codec;
using SC = SensorCoverage;

Resolution dci4K() {
    return raster("DCI 4K 4096x2160", 4096, 2160);
}
Resolution uhd() {
    return raster("UHD 3840x2160", 3840, 2160);
}
Resolution qfhd() {
    // The same 3840x2160 pixels as uhd() under a different label, used by the FR7. Merging the two
    // would change the label on one side.
    return raster("QFHD 3840x2160", 3840, 2160);
}
Resolution hd() {
    return raster("HD 1920x1080", 1920, 1080);
}
// Shared by the FX6 and the FX3, which send it through different RAW codecs: raw16SDI and
// raw16HDMI.
Resolution raw4264() {
    return raster("RAW 4264x2408", 4264, 2408);
}

// Takes the mode by value, changes that copy and returns it, so it can wrap a mode() call
// directly. A null text leaves the field as it was. To give firmware without a rate text, pass
// nullptr for frameRates, as the FX30 DCI mode does.
ImagerMode withCoverage(ImagerMode m, SC coverage, const char* frameRates = nullptr,
                        const char* firmware = nullptr) {
    m.coverage = coverage;
    if (frameRates) m.frameRateRange = frameRates;
    if (firmware) m.introducedInFirmware = firmware;
    return m;
}

} // namespace

// The 2K modes keep the millimetres of the larger modes and lower only the photosites: FF 2K spans
// the same 35.7 mm as FF 6K with 2048 photosites instead of 6008. Field of view therefore has to
// come from the millimetres, not from the photosite count.
std::vector<ImagerMode> fx9Modes() {
    const Codecs xavc{C::xavcI, C::xavcL};
    const Codecs xavcRaw{C::xavcI, C::xavcL, C::raw16SDI};
    // Names the XAVC codecs only. Used beside xavcRaw, it leaves the RAW output without a rate;
    // the S35 UHD recording spells out its own map because RAW has 120 there.
    const RatesByCodec xavc60{{C::xavcI, 60}, {C::xavcL, 60}};
    return {
        mode("fx9-ff-6k-17-9", "FF 6K 17:9", 6008, 3168, 35.7, 18.8,
             {recording(dci4K(), xavcRaw, std::nullopt, xavc60), recording(uhd(), xavc, 60),
              recording(hd(), xavc)}),
        mode("fx9-ffc-5k-17-9", "FFcrop 5K 17:9", 4960, 2616, 29.6, 15.6,
             {recording(dci4K(), xavcRaw), recording(uhd(), xavc), recording(hd(), xavc)}),
        mode("fx9-s35-4k-17-9", "S35 4K 17:9", 4096, 2160, 23.8, 12.5,
             {recording(dci4K(), xavcRaw, std::nullopt, xavc60),
              recording(uhd(), xavcRaw, std::nullopt,
                        RatesByCodec{{C::xavcI, 60}, {C::xavcL, 60}, {C::raw16SDI, 120}}),
              recording(hd(), xavc, 120)}),
        mode("fx9-ff-2k-17-9", "FF 2K 17:9", 2048, 1080, 35.7, 18.8, {recording(hd(), xavc, 180)}),
        mode("fx9-s35-2k-17-9", "S35 2K 17:9", 2048, 1080, 23.8, 12.5,
             {recording(hd(), xavc, 180)}),
    };
}

// The RAW raster, 4264x2408, is larger than the 4096x2160 photosites of the mode that lists it, so
// code using these modes must not assume that a raster fits inside the photosite count.
std::vector<ImagerMode> fx6Modes() {
    const Codecs all{C::xavcI, C::xavcL, C::xavcHS};
    return {
        mode("fx6-ff-4k-dci-17-9", "FF 4K DCI 17:9", 4096, 2160, 35.6, 18.8,
             {recording(dci4K(), {C::xavcI}, 60), recording(raw4264(), {C::raw16SDI})}),
        mode("fx6-ff-4k-uhd-16-9", "FF 4K UHD 16:9", 3840, 2160, 33.4, 18.8,
             {recording(uhd(), all, 120)}),
        mode("fx6-s35-hd-16-9", "S35 crop 16:9", 1920, 1080, 23.8, 13.4,
             {recording(hd(), all, 240)}),
    };
}

// The photosites and millimetres repeat the FX6 figures as separate numbers, so a correction to
// the FX6 has to be made here as well. HD appears under two modes with different rates, 240 from
// full frame and 120 from S35, so a rate lookup needs the mode as well as the raster.
std::vector<ImagerMode> fr7Modes() {
    const Codecs xavc{C::xavcI, C::xavcL};
    return {
        withCoverage(mode("fr7-ff-4k-dci-17-9", "FF 4K DCI 17:9", 4096, 2160, 35.6, 18.8,
                          {recording(dci4K(), {C::xavcI}, 60)}),
                     SC::fullFrame, "1-60"),
        withCoverage(mode("fr7-ff-4k-uhd-16-9", "FF 4K UHD 16:9", 3840, 2160, 33.4, 18.8,
                          {recording(qfhd(), xavc, 120), recording(hd(), xavc, 240)}),
                     SC::fullFrame, "1-120"),
        withCoverage(mode("fr7-s35-hd-16-9", "S35 HD 16:9", 1920, 1080, 23.8, 13.4,
                          {recording(hd(), xavc, 120)}),
                     SC::super35, "1-120"),
    };
}

// The widths in millimetres follow from one pitch: 35.9 mm / 4992 is about 7.19 um, so 4552
// photosites give 32.7 mm, 3840 give 27.6 mm and 3264 give 23.5 mm. If the full width or its count
// changes, the crop rows need recalculating.
std::vector<ImagerMode> fx5Modes() {
    const Codecs trio{C::xocnLT, C::xocnC1, C::xocnC2};
    // Both wide and dci extend the three X-OCN codecs of trio; they differ in which XAVC codecs
    // join them, by raster shape.
    const Codecs wide{C::xocnLT, C::xocnC1, C::xocnC2, C::xavcHS, C::xavcS};
    const Codecs dci{C::xocnLT, C::xocnC1, C::xocnC2, C::xavcSI};
    return {
        mode("fx5-ff-og-3-2", "FF 5K 3:2 Open Gate", 4992, 3328, 35.9, 24.0,
             {recording(raster("5K 3:2 4992x3328", 4992, 3328), trio, 60)}),
        mode("fx5-ff-5k-16-9", "FF 5K 16:9", 4992, 2808, 35.9, 20.2,
             {recording(raster("5K 16:9 4992x2808", 4992, 2808), wide, 60)}),
        mode("fx5-ff-5k-17-9", "FF 5K DCI 17:9", 4992, 2632, 35.9, 18.9,
             {recording(raster("5K 17:9 4992x2632", 4992, 2632), dci, 60)}),
        mode("fx5-ffc-4-5k-16-9", "FF crop 4.5K 16:9", 4552, 2560, 32.7, 18.4,
             {recording(raster("4.5K 16:9 4552x2560", 4552, 2560), wide)}),
        mode("fx5-ffc-4-5k-17-9", "FF crop 4.5K DCI 17:9", 4552, 2400, 32.7, 17.3,
             {recording(raster("4.5K 17:9 4552x2400", 4552, 2400), dci)}),
        mode("fx5-ffc-uhd-16-9", "FF crop 4K UHD 16:9", 3840, 2160, 27.6, 15.5,
             {recording(uhd(), wide, 120)}),
        mode("fx5-s35-16-9", "S35 crop 16:9", 3264, 1836, 23.5, 13.2,
             {recording(raster("3.2K 16:9 3264x1836", 3264, 1836), wide)}),
    };
}

// One RAW / DCI mode holds two recordings of the same 4264x2408 area: RAW at full size with no
// rate given, and DCI 4K in XAVC S-I at 60.
std::vector<ImagerMode> fx3Modes() {
    const Codecs all{C::xavcS, C::xavcSI, C::xavcHS};
    return {
        mode("fx3-ff-4k-uhd-16-9", "FF 4K UHD 16:9", 3840, 2160, 35.6, 20.0,
             {recording(uhd(), all, 120)}),
        mode("fx3-ff-raw-dci-17-9", "FF RAW / DCI 17:9", 4264, 2408, 35.6, 20.1,
             {recording(raw4264(), {C::raw16HDMI}), recording(dci4K(), {C::xavcSI}, 60)}),
        mode("fx3-s35-hd-16-9", "S35 crop 16:9", 1920, 1080, 23.6, 13.3,
             {recording(hd(), all, 240)}),
    };
}

// The photosites here are sensor readouts, larger than the raster in most rows: UHD is recorded
// from 5976x3362, about 20.1 million. At 22.49 mm / 5976, about 3.763 um, the 3840 crop comes to
// 14.45 mm and the 4128 crop to 15.53 mm.
std::vector<ImagerMode> fx30Modes() {
    const Codecs all{C::xavcSI, C::xavcHS, C::xavcS};
    const Codecs hdCodecs{C::xavcSI, C::xavcS};
    return {
        withCoverage(mode("fx30-s35-4k-uhd-16-9", "S35 4K UHD 16:9", 5976, 3362, 22.49, 12.65,
                          {recording(uhd(), all, 60), recording(hd(), hdCodecs, 120)}),
                     SC::super35),
        withCoverage(mode("fx30-s35-4k-dci-17-9", "S35 4K DCI 17:9", 5976, 3152, 22.49, 11.86,
                          {recording(dci4K(), {C::xavcSI}, 60)}),
                     SC::super35, nullptr, "V2.00"),
        withCoverage(mode("fx30-s35c-4k-uhd-120", "S35 crop 4K UHD 120p (1.6x)", 3840, 2160, 14.45,
                          8.13, {recording(uhd(), all, 120)}),
                     SC::super35Crop),
        withCoverage(mode("fx30-s35c-hd-240", "S35 crop HD 240 fps S&Q (1.5x)", 4128, 2322, 15.53,
                          8.74, {recording(hd(), hdCodecs, 240)}),
                     SC::super35Crop),
    };
}

std::vector<ImagerMode> fx2Modes() {
    const Codecs all{C::xavcSI, C::xavcHS, C::xavcS};
    return {
        withCoverage(
            mode("fx2-ff-4k-uhd-16-9", "FF 4K UHD 16:9", 7008, 3944, 35.9, 20.2,
                 {recording(uhd(), all, std::nullopt,
                            RatesByCodec{{C::xavcSI, 30}, {C::xavcHS, 24}, {C::xavcS, 30}}),
                  recording(hd(), {C::xavcSI, C::xavcS}, 120)}),
            SC::fullFrame),
        withCoverage(mode("fx2-ff-4k-dci-17-9", "FF 4K DCI 17:9", 7008, 3696, 35.9, 18.93,
                          {recording(dci4K(), {C::xavcSI}, 30)}),
                     SC::fullFrame),
        withCoverage(mode("fx2-s35-4k-uhd-16-9", "S35 4K UHD 16:9", 4672, 2628, 23.93, 13.46,
                          {recording(uhd(), all, 60)}),
                     SC::super35),
        withCoverage(mode("fx2-s35-4k-dci-17-9", "S35 4K DCI 17:9", 4672, 2464, 23.93, 12.62,
                          {recording(dci4K(), {C::xavcSI}, 60)}),
                     SC::super35),
    };
}

} // namespace tarsil::detail
