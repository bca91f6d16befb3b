#include <fmt/format.h>

#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"

// Blackmagic Design. The flagship bodies record Blackmagic RAW in one raster
// per mode; the URSA Mini Pro 4.6K G2, Cinema Camera 6K and Pockets record
// several rasters with a rate per codec. Where Blackmagic publishes only the
// sensor size, a mode's millimetres are its read area times the sensor's
// millimetres over the sensor's photosites, the product formed first.
namespace tarsil::detail {

namespace {

using C = Codec;
using SC = SensorCoverage;
using RO = SensorReadout;

struct Sensor {
    std::int64_t fullW, fullH;
    double widthMM, heightMM;
};

double derivedMM(std::int64_t photosites, double sensorMM, std::int64_t sensorPhotosites) {
    return static_cast<double>(photosites) * sensorMM / static_cast<double>(sensorPhotosites);
}

void setFullSensor(ImagerMode& m, const Sensor& sensor) {
    m.fullSensorPhotositesW = sensor.fullW;
    m.fullSensorPhotositesH = sensor.fullH;
    m.fullSensorWidthMM = sensor.widthMM;
    m.fullSensorHeightMM = sensor.heightMM;
}

// ---- Flagship bodies: one Blackmagic RAW raster per mode.

/// One flagship mode. `areaW` x `areaH` is the part of the sensor read; it
/// is larger than the raster in the in-sensor scaled reads.
struct ModeSpec {
    std::string id;
    std::string name;
    std::int64_t w, h, areaW, areaH;
    std::string tier;
    std::optional<SensorCoverage> coverage;
    std::optional<SensorReadout> readout;
    bool anamorphic;
    double fps;
    const char* note = nullptr;
};

/// One mode of the 12K LF sensor with its rate on each body that uses it.
struct LF12KRow {
    const char* suffix;
    const char* name;
    std::int64_t w, h, areaW, areaH;
    const char* tier;
    std::optional<SensorCoverage> coverage;
    std::optional<SensorReadout> readout;
    bool anamorphic;
    double cineFPS, pyxisFPS;
};

const LF12KRow lf12KRows[] = {
    {"12k-3-2-og", "12K 3:2 Open Gate", 12288, 8040, 12288, 8040, "12K", SC::largeFormat,
     std::nullopt, false, 80.0, 40.0},
    {"12k-16-9", "12K 16:9", 12288, 6912, 12288, 6912, "12K", SC::largeFormat, std::nullopt, false,
     90.0, 45.0},
    {"12k-17-9", "12K 17:9", 12288, 6480, 12288, 6480, "12K", SC::largeFormat, std::nullopt, false,
     100.0, 50.0},
    {"12k-2-4-1", "12K 2.4:1", 12288, 5112, 12288, 5112, "12K", SC::largeFormat, std::nullopt,
     false, 120.0, 60.0},
    {"12k-6-5", "12K 6:5", 9648, 8040, 9648, 8040, "12K", SC::largeFormat, std::nullopt, true, 80.0,
     40.0},
    {"9k-3-2-4perf", "9K 3:2 4 perf", 9408, 6264, 9408, 6264, "9K", SC::super35, std::nullopt,
     false, 100.0, 50.0},
    {"9k-16-9-3perf", "9K 16:9 3 perf", 8688, 4896, 8688, 4896, "9K", SC::super35, std::nullopt,
     false, 130.0, 65.0},
    {"9k-17-9-3perf", "9K 17:9 3 perf", 9312, 4896, 9312, 4896, "9K", SC::super35, std::nullopt,
     false, 130.0, 65.0},
    {"9k-2-4-1-2perf", "9K 2.4:1 2 perf", 9312, 3864, 9312, 3864, "9K", SC::super35, std::nullopt,
     false, 160.0, 80.0},
    {"9k-6-5-4perf", "9K 6:5 4 perf", 7680, 6408, 7680, 6408, "9K", SC::super35, std::nullopt, true,
     100.0, 50.0},
    {"8k-3-2-og", "8K 3:2 Open Gate", 8192, 5360, 12288, 8040, "8K", SC::largeFormat,
     RO::scaledFullCoverage, false, 144.0, 72.0},
    {"8k-16-9", "8K 16:9", 8192, 4608, 12288, 6912, "8K", SC::largeFormat, RO::scaledFullCoverage,
     false, 168.0, 84.0},
    {"8k-17-9", "8K 17:9", 8192, 4320, 12288, 6480, "8K", SC::largeFormat, RO::scaledFullCoverage,
     false, 180.0, 90.0},
    {"8k-2-4-1", "8K 2.4:1", 8192, 3408, 12288, 5112, "8K", SC::largeFormat, RO::scaledFullCoverage,
     false, 224.0, 112.0},
    {"8k-6-5", "8K 6:5", 6432, 5360, 9648, 8040, "8K", SC::largeFormat, RO::scaledFullCoverage,
     true, 144.0, 72.0},
    {"4k-3-2-og", "4K 3:2 Open Gate", 4096, 2680, 12288, 8040, "4K", SC::largeFormat,
     RO::scaledFullCoverage, false, 144.0, 72.0},
    {"4k-16-9", "4K 16:9", 4096, 2304, 12288, 6912, "4K", SC::largeFormat, RO::scaledFullCoverage,
     false, 168.0, 84.0},
    {"4k-17-9", "4K 17:9", 4096, 2160, 12288, 6480, "4K", SC::largeFormat, RO::scaledFullCoverage,
     false, 180.0, 90.0},
    {"4k-2-4-1", "4K 2.4:1", 4096, 1704, 12288, 5112, "4K", SC::largeFormat, RO::scaledFullCoverage,
     false, 224.0, 112.0},
    {"4k-6-5", "4K 6:5", 3216, 2680, 9648, 8040, "4K", SC::largeFormat, RO::scaledFullCoverage,
     true, 144.0, 72.0},
};
std::vector<ModeSpec> b4Row() {
    return {
        {"ucine12k-4-6k-16-9-b4", "4.6K 16:9 B4 crop", 4608, 2592, 4608, 2592, "4.6K B4",
         std::nullopt, RO::windowedCrop, false, 240.0},
    };
}
std::vector<ModeSpec> ursaCine17K65Rows() {
    return {
        {"ucine17k-17k-2-2-1-og", "17K 2.2:1 Open Gate", 17520, 8040, 17520, 8040, "17K",
         SC::sixtyFiveMM, std::nullopt, false, 60.0},
        {"ucine17k-17k-2-4-1", "17K 2.4:1", 17520, 7296, 17520, 7296, "17K", SC::sixtyFiveMM,
         std::nullopt, false, 60.0},
        {"ucine17k-17k-2-1", "17K 2:1", 16128, 8040, 16128, 8040, "17K", SC::sixtyFiveMM,
         std::nullopt, false, 60.0},
        {"ucine17k-17k-17-9", "17K 17:9", 15360, 8040, 15360, 8040, "17K", SC::sixtyFiveMM,
         std::nullopt, false, 60.0},
        {"ucine17k-17k-16-9", "17K 16:9", 14304, 8040, 14304, 8040, "17K", SC::sixtyFiveMM,
         std::nullopt, false, 60.0},
        {"ucine17k-12k-3-2", "12K 3:2", 12288, 8040, 12288, 8040, "12K", SC::fullFrame,
         std::nullopt, false, 60.0},
        {"ucine17k-12k-16-9", "12K 16:9", 12288, 6912, 12288, 6912, "12K", SC::fullFrame,
         std::nullopt, false, 70.0},
        {"ucine17k-12k-17-9", "12K 17:9", 12288, 6480, 12288, 6480, "12K", SC::fullFrame,
         std::nullopt, false, 75.0},
        {"ucine17k-12k-2-4-1", "12K 2.4:1", 12288, 5112, 12288, 5112, "12K", SC::fullFrame,
         std::nullopt, false, 90.0},
        {"ucine17k-12k-6-5", "12K 6:5", 9648, 8040, 9648, 8040, "12K", SC::fullFrame, std::nullopt,
         true, 60.0},
        {"ucine17k-8k-2-2-1-og", "8K 2.2:1 Open Gate", 11680, 5360, 17520, 8040, "8K",
         SC::sixtyFiveMM, RO::scaledFullCoverage, false, 100.0},
        {"ucine17k-8k-2-1", "8K 2:1", 10752, 5360, 16128, 8040, "8K", SC::sixtyFiveMM,
         RO::scaledFullCoverage, false, 100.0},
        {"ucine17k-8k-3-2", "8K 3:2", 8192, 5360, 12288, 8040, "8K", SC::fullFrame,
         RO::scaledFullCoverage, false, 100.0},
        {"ucine17k-8k-16-9", "8K 16:9", 8192, 4608, 12288, 6912, "8K", SC::fullFrame,
         RO::scaledFullCoverage, false, 120.0},
        {"ucine17k-8k-17-9", "8K 17:9", 8192, 4320, 12288, 6480, "8K", SC::fullFrame,
         RO::scaledFullCoverage, false, 130.0},
        {"ucine17k-8k-2-4-1", "8K 2.4:1", 8192, 3408, 12288, 5112, "8K", SC::fullFrame,
         RO::scaledFullCoverage, false, 170.0},
        {"ucine17k-4k-2-2-1-og", "4K 2.2:1 Open Gate", 5840, 2680, 17520, 8040, "4K",
         SC::sixtyFiveMM, RO::scaledFullCoverage, false, 100.0},
        {"ucine17k-4k-2-1", "4K 2:1", 5376, 2680, 16128, 8040, "4K", SC::sixtyFiveMM,
         RO::scaledFullCoverage, false, 100.0},
        {"ucine17k-4k-3-2", "4K 3:2", 4096, 2680, 12288, 8040, "4K", SC::fullFrame,
         RO::scaledFullCoverage, false, 100.0},
        {"ucine17k-4k-16-9", "4K 16:9", 4096, 2304, 12288, 6912, "4K", SC::fullFrame,
         RO::scaledFullCoverage, false, 120.0},
        {"ucine17k-4k-17-9", "4K 17:9", 4096, 2160, 12288, 6480, "4K", SC::fullFrame,
         RO::scaledFullCoverage, false, 130.0},
        {"ucine17k-4k-2-4-1", "4K 2.4:1", 4096, 1704, 12288, 5112, "4K", SC::fullFrame,
         RO::scaledFullCoverage, false, 170.0},
    };
}
std::vector<ModeSpec> pyxis6KRows() {
    return {
        {"pyxis6k-6k-og-3-2", "6K Open Gate 3:2", 6048, 4032, 6048, 4032, "", SC::fullFrame,
         std::nullopt, false, 36.0},
        {"pyxis6k-6-5-anamorphic", "6:5 Anamorphic", 4832, 4032, 4832, 4032, "", SC::fullFrame,
         std::nullopt, true, 36.0},
        {"pyxis6k-6k-dci-17-9", "6K DCI 17:9", 6048, 3200, 6048, 3200, "", SC::fullFrame,
         std::nullopt, false, 48.0},
        {"pyxis6k-6k-16-9", "6K 16:9", 6048, 3408, 6048, 3408, "", SC::fullFrame, std::nullopt,
         false, 46.0},
        {"pyxis6k-6k-2-4-1", "6K 2.4:1", 6048, 2520, 6048, 2520, "", SC::fullFrame, std::nullopt,
         false, 60.0},
        {"pyxis6k-4k-dci-17-9", "4K DCI 17:9", 4096, 2160, 4096, 2160, "", std::nullopt,
         std::nullopt, false, 60.0},
        {"pyxis6k-s35-4-3", "Super 35mm 4:3", 4096, 3072, 4096, 3072, "", SC::super35, std::nullopt,
         true, 50.0},
        {"pyxis6k-4k-16-9", "4K 16:9", 4096, 2304, 4096, 2304, "", std::nullopt, std::nullopt,
         false, 60.0},
        {"pyxis6k-s16-16-9", "Super 16mm 16:9", 2112, 1184, 2112, 1184, "", SC::super16,
         std::nullopt, false, 100.0},
        {"pyxis6k-1080-hd", "1080 HD", 1920, 1080, 1920, 1080, "", std::nullopt, std::nullopt,
         false, 120.0},
    };
}
std::vector<ModeSpec> ursaMiniPro12KRows() {
    return {
        {"ump12k-12k-17-9", "12K 17:9", 12288, 6480, 12288, 6480, "12K", SC::super35, std::nullopt,
         false, 60.0},
        {"ump12k-12k-16-9", "12K 16:9", 11520, 6480, 11520, 6480, "12K", SC::super35, std::nullopt,
         false, 60.0},
        {"ump12k-12k-2-4-1", "12K 2.4:1", 12288, 5112, 12288, 5112, "12K", SC::super35,
         std::nullopt, false, 75.0},
        {"ump12k-12k-6-5-anamorphic", "12K 6:5 Anamorphic", 7680, 6408, 7680, 6408, "12K",
         SC::super35, std::nullopt, true, 60.0},
        {"ump12k-8k-17-9", "8K 17:9", 8192, 4320, 12288, 6480, "8K", SC::super35,
         RO::scaledFullCoverage, false, 120.0},
        {"ump12k-8k-16-9", "8K 16:9", 7680, 4320, 11520, 6480, "8K", SC::super35,
         RO::scaledFullCoverage, false, 120.0},
        {"ump12k-8k-2-4-1", "8K 2.4:1", 8192, 3408, 12288, 5112, "8K", SC::super35,
         RO::scaledFullCoverage, false, 160.0},
        {"ump12k-8k-6-5-anamorphic", "8K 6:5 Anamorphic", 5120, 4272, 7680, 6408, "8K", SC::super35,
         RO::scaledFullCoverage, true, 120.0},
        {"ump12k-6k-super-16", "6K Super 16", 6144, 3240, 6144, 3240, "6K", SC::super16,
         std::nullopt, false, 120.0},
        {"ump12k-4k-dci", "4K DCI", 4096, 2160, 12288, 6480, "4K", SC::super35,
         RO::scaledFullCoverage, false, 120.0},
        {"ump12k-4k-16-9", "4K 16:9", 3840, 2160, 11520, 6480, "4K", SC::super35,
         RO::scaledFullCoverage, false, 120.0},
        {"ump12k-4k-2-4-1", "4K 2.4:1", 4096, 1704, 12288, 5112, "4K", SC::super35,
         RO::scaledFullCoverage, false, 160.0},
        {"ump12k-4k-6-5-anamorphic", "4K 6:5 Anamorphic", 2560, 2136, 7680, 6408, "4K", SC::super35,
         RO::scaledFullCoverage, true, 120.0},
        {"ump12k-4k-super-16", "4K Super 16", 4096, 2160, 6144, 3240, "4K", SC::super16,
         RO::scaledFullCoverage, false, 240.0},
    };
}

std::vector<ModeSpec> lf12KModes(const std::string& prefix, double LF12KRow::*fps) {
    std::vector<ModeSpec> specs;
    specs.reserve(std::size(lf12KRows));
    for (const auto& row : lf12KRows)
        specs.push_back({prefix + "-" + row.suffix, row.name, row.w, row.h, row.areaW, row.areaH,
                         row.tier, row.coverage, row.readout, row.anamorphic, row.*fps});
    return specs;
}

std::vector<ImagerMode> build(const std::vector<ModeSpec>& specs, const Sensor& sensor,
                              const Squeezes& squeezes) {
    std::vector<ImagerMode> modes;
    for (const auto& spec : specs) {
        auto m = mode(spec.id, spec.name, spec.w, spec.h,
                      derivedMM(spec.areaW, sensor.widthMM, sensor.fullW),
                      derivedMM(spec.areaH, sensor.heightMM, sensor.fullH),
                      {recording(Resolution(fmt::format("{} {}x{}", spec.name, spec.w, spec.h),
                                            spec.w, spec.h, spec.id + "-braw"),
                                 {C::blackmagicRaw}, spec.fps, std::nullopt, squeezes)});
        m.isAnamorphicNative = spec.anamorphic;
        m.resolutionTier = spec.tier;
        setFullSensor(m, sensor);
        m.coverage = spec.coverage;
        m.sensorReadout = spec.readout;
        if (spec.note) m.verificationNote = spec.note;
        modes.push_back(std::move(m));
    }
    return modes;
}

const Squeezes ursaCineSqueezes{1.0, 1.33, 1.5, 1.6, 1.66, 1.8, 2.0};
const Squeezes pyxisSqueezes{1.0, 2.0};
const Squeezes ursaMiniPro12KSqueezes{1.0, 1.33, 2.0};

constexpr Sensor lf12K{12288, 8040, 35.64, 23.32};

std::vector<ImagerMode> ursaCine12KLFModes() {
    auto specs = lf12KModes("ucine12k", &LF12KRow::cineFPS);
    auto b4 = b4Row();
    b4.front().note = "Requires the Blackmagic URSA Cine Mount B4 accessory. Raster and 240 fps "
                      "per the URSA Cine tech "
                      "specs page; the operating manual has not yet been revised to include this "
                      "mode (2026-07 audit).";
    specs.insert(specs.end(), b4.begin(), b4.end());
    return build(specs, lf12K, ursaCineSqueezes);
}

// ---- The compact builder: several rasters per mode, a rate per codec.

/// One recording format: the raster label without its size, the raster,
/// its codecs with their rates, and the squeezes it takes.
struct Fmt {
    std::string name;
    std::int64_t w, h;
    Codecs codecs;
    RatesByCodec fps;
    Squeezes squeezes;
};

const Codecs proRes422{C::proRes422HQ, C::proRes422, C::proRes422LT, C::proRes422Proxy};

ImagerMode mode(const std::string& id, const std::string& name, std::int64_t w, std::int64_t h,
                const Sensor& body, std::optional<SensorCoverage> coverage,
                std::optional<SensorReadout> readout, bool anamorphic, const char* firmware,
                const char* note, const std::vector<Fmt>& fmts) {
    std::vector<RecordingFormat> formats;
    for (const auto& f : fmts)
        formats.push_back(recording(Resolution(fmt::format("{} {}x{}", f.name, f.w, f.h), f.w, f.h,
                                               fmt::format("{}-{}x{}", id, f.w, f.h)),
                                    f.codecs, std::nullopt, f.fps, f.squeezes));
    auto m = detail::mode(id, name, w, h, derivedMM(w, body.widthMM, body.fullW),
                          derivedMM(h, body.heightMM, body.fullH), std::move(formats));
    m.isAnamorphicNative = anamorphic;
    setFullSensor(m, body);
    m.coverage = coverage;
    m.sensorReadout = readout;
    if (note) m.verificationNote = note;
    if (firmware) m.introducedInFirmware = firmware;
    return m;
}

/// One rate for every codec of the list.
Fmt one(std::string name, std::int64_t w, std::int64_t h, const Codecs& codecs, double fps,
        Squeezes squeezes) {
    return {std::move(name), w, h, codecs, sameRate(codecs, fps), std::move(squeezes)};
}

constexpr Sensor ursaMiniPro46KBody{4608, 2592, 25.34, 14.25};
constexpr Sensor cinema6KBody{6048, 4032, 36.0, 24.0};
constexpr Sensor pocket6KBody{6144, 3456, 23.1, 12.99};
constexpr Sensor pocket4KBody{4096, 2160, 18.96, 10.0};

std::vector<ImagerMode> ursaMiniPro46KG2Modes() {
    return {
        mode("umpg2-s35-4-6k-16-9", "4.6K 16:9 (full sensor)", 4608, 2592, ursaMiniPro46KBody,
             SC::super35, std::nullopt, false, nullptr,
             "ProRes 4444 / XQ at full 4.6K is limited to a 30 fps project rate.",
             {{"4.6K",
               4608,
               2592,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 40.0},
                {C::proRes4444, 40.0},
                {C::proRes422HQ, 80.0},
                {C::proRes422, 80.0},
                {C::proRes422LT, 80.0},
                {C::proRes422Proxy, 80.0},
                {C::blackmagicRaw, 120.0}},
               {1.0, 1.33}},
              {"Ultra HD (scaled)",
               3840,
               2160,
               {C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422, C::proRes422LT,
                C::proRes422Proxy},
               {{C::proRes4444XQ, 60.0},
                {C::proRes4444, 60.0},
                {C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0}},
               {1.0, 1.33}},
              {"2K 16:9 (scaled)",
               2048,
               1152,
               {C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422, C::proRes422LT,
                C::proRes422Proxy},
               {{C::proRes4444XQ, 120.0},
                {C::proRes4444, 120.0},
                {C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0}},
               {1.0, 1.33}},
              {"2K DCI (scaled)",
               2048,
               1080,
               {C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422, C::proRes422LT,
                C::proRes422Proxy},
               {{C::proRes4444XQ, 120.0},
                {C::proRes4444, 120.0},
                {C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0}},
               {1.0}},
              {"HD (scaled)",
               1920,
               1080,
               {C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422, C::proRes422LT,
                C::proRes422Proxy},
               {{C::proRes4444XQ, 120.0},
                {C::proRes4444, 120.0},
                {C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0}},
               {1.0, 1.33}}}),
        mode("umpg2-s35-4-6k-2-4-1", "4.6K 2.4:1", 4608, 1920, ursaMiniPro46KBody, SC::super35,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"4.6K 2.4:1",
               4608,
               1920,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 60.0},
                {C::proRes4444, 60.0},
                {C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0},
                {C::blackmagicRaw, 150.0}},
               {1.0}}}),
        mode("umpg2-win-4k-16-9", "4K 16:9", 4096, 2304, ursaMiniPro46KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"4K 16:9",
               4096,
               2304,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 60.0},
                {C::proRes4444, 60.0},
                {C::proRes422HQ, 100.0},
                {C::proRes422, 100.0},
                {C::proRes422LT, 100.0},
                {C::proRes422Proxy, 100.0},
                {C::blackmagicRaw, 120.0}},
               {1.0, 1.33}}}),
        mode("umpg2-win-4k-17-9", "4K DCI", 4096, 2160, ursaMiniPro46KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"4K DCI",
               4096,
               2160,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 60.0},
                {C::proRes4444, 60.0},
                {C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0},
                {C::blackmagicRaw, 150.0}},
               {1.0}}}),
        mode("umpg2-win-uhd-16-9", "Ultra HD", 3840, 2160, ursaMiniPro46KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"Ultra HD",
               3840,
               2160,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 60.0},
                {C::proRes4444, 60.0},
                {C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0},
                {C::blackmagicRaw, 150.0}},
               {1.0, 1.33}}}),
        mode("umpg2-win-3k-6-5", "3K Anamorphic", 3072, 2560, ursaMiniPro46KBody, std::nullopt,
             RO::windowedCrop, true, nullptr, nullptr,
             {{"3K Anamorphic",
               3072,
               2560,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 70.0},
                {C::proRes4444, 70.0},
                {C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0},
                {C::blackmagicRaw, 120.0}},
               {1.0, 2.0}}}),
        mode("umpg2-win-2k-16-9", "2K 16:9", 2048, 1152, ursaMiniPro46KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"2K 16:9",
               2048,
               1152,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 240.0},
                {C::proRes4444, 240.0},
                {C::proRes422HQ, 240.0},
                {C::proRes422, 240.0},
                {C::proRes422LT, 240.0},
                {C::proRes422Proxy, 240.0},
                {C::blackmagicRaw, 240.0}},
               {1.0, 1.33}}}),
        mode("umpg2-win-2k-17-9", "2K DCI", 2048, 1080, ursaMiniPro46KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"2K DCI",
               2048,
               1080,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 240.0},
                {C::proRes4444, 240.0},
                {C::proRes422HQ, 240.0},
                {C::proRes422, 240.0},
                {C::proRes422LT, 240.0},
                {C::proRes422Proxy, 240.0},
                {C::blackmagicRaw, 300.0}},
               {1.0}}}),
        mode("umpg2-win-hd-16-9", "HD", 1920, 1080, ursaMiniPro46KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"HD",
               1920,
               1080,
               {C::blackmagicRaw, C::proRes4444XQ, C::proRes4444, C::proRes422HQ, C::proRes422,
                C::proRes422LT, C::proRes422Proxy},
               {{C::proRes4444XQ, 240.0},
                {C::proRes4444, 240.0},
                {C::proRes422HQ, 240.0},
                {C::proRes422, 240.0},
                {C::proRes422LT, 240.0},
                {C::proRes422Proxy, 240.0},
                {C::blackmagicRaw, 300.0}},
               {1.0, 1.33}}}),
    };
}

std::vector<ImagerMode> cinemaCamera6KModes() {
    return {
        mode("bcc6k-ff-6k-3-2", "6K Open Gate 3:2", 6048, 4032, cinema6KBody, SC::fullFrame,
             std::nullopt, false, nullptr, nullptr,
             {{"6K Open Gate 3:2",
               6048,
               4032,
               {C::blackmagicRaw},
               {{C::blackmagicRaw, 36.0}},
               {1.0, 1.6}}}),
        mode("bcc6k-ff-4-8k-6-5", "6:5 Anamorphic", 4832, 4032, cinema6KBody, SC::fullFrame,
             RO::windowedCrop, true, nullptr,
             "Maximum 36 fps per Blackmagic's tech specs and data-rate calculator; the July 2026 "
             "manual prints 26.",
             {{"6:5 Anamorphic",
               4832,
               4032,
               {C::blackmagicRaw},
               {{C::blackmagicRaw, 36.0}},
               {1.0, 2.0}}}),
        mode("bcc6k-ff-6k-17-9", "6K DCI", 6048, 3200, cinema6KBody, SC::fullFrame,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"6K DCI", 6048, 3200, {C::blackmagicRaw}, {{C::blackmagicRaw, 48.0}}, {1.0, 1.33}}}),
        mode("bcc6k-ff-6k-2-4-1", "6K 2.4:1", 6048, 2520, cinema6KBody, SC::fullFrame,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"6K 2.4:1", 6048, 2520, {C::blackmagicRaw}, {{C::blackmagicRaw, 60.0}}, {1.0}}}),
        mode("bcc6k-s35-4k-4-3", "Super 35 4:3", 4096, 3072, cinema6KBody, SC::super35,
             RO::windowedCrop, true, nullptr, nullptr,
             {{"Super 35 4:3",
               4096,
               3072,
               {C::blackmagicRaw},
               {{C::blackmagicRaw, 50.0}},
               {1.0, 1.8}}}),
        mode("bcc6k-win-4k-17-9", "4K DCI", 4096, 2160, cinema6KBody, SC::super35, RO::windowedCrop,
             false, nullptr, nullptr,
             {{"4K DCI", 4096, 2160, {C::blackmagicRaw}, {{C::blackmagicRaw, 60.0}}, {1.0, 1.33}}}),
        mode("bcc6k-s16-2k-16-9", "Super 16 16:9", 2112, 1184, cinema6KBody, SC::super16,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"Super 16 16:9",
               2112,
               1184,
               {C::blackmagicRaw},
               {{C::blackmagicRaw, 100.0}},
               {1.0, 1.33}}}),
        mode("bcc6k-win-hd-16-9", "1080 HD", 1920, 1080, cinema6KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"1080 HD",
               1920,
               1080,
               {C::blackmagicRaw},
               {{C::blackmagicRaw, 120.0}},
               {1.0, 1.33}}}),
    };
}

/// ProRes HD scaled from a read whose size is not published: a canvas
/// without physical geometry.
ImagerMode hd120Canvas(const std::string& id) {
    auto m = detail::mode(
        id, "HD 120 fps (scaled from 2.7K)", 1920, 1080, 0, 0,
        {recording(Resolution("HD 1920x1080", 1920, 1080, id + "-1920x1080"), proRes422,
                   std::nullopt, sameRate(proRes422, 120), Squeezes{1.0, 1.33})});
    m.physicalGeometryPublished = false;
    m.verificationNote = "Blackmagic says this ProRes HD is scaled from a 2.7K read but publishes "
                         "no size for it, so it "
                         "is a 1920 x 1080 recording canvas with no physical geometry.";
    return m;
}

/// The three Pocket 6K bodies; the first-generation body records 2.8K 2868
/// wide and gained the 4K DCI window with a later firmware.
std::vector<ImagerMode> pocket6KModes(const std::string& prefix, bool original) {
    const C braw = C::blackmagicRaw;
    const std::int64_t w28 = original ? 2868 : 2880;
    const Squeezes wide{1.0, 1.33};
    return {
        mode(prefix + "-s35-6k-16-9", "6K 16:9 (full sensor)", 6144, 3456, pocket6KBody,
             SC::super35, std::nullopt, false, nullptr, nullptr,
             {one("6K", 6144, 3456, {braw}, 50, wide),
              one("Ultra HD (scaled)", 3840, 2160, proRes422, 50, wide),
              one("HD (scaled)", 1920, 1080, proRes422, 50, wide)}),
        mode(prefix + "-s35-6k-2-4-1", "6K 2.4:1", 6144, 2560, pocket6KBody, SC::super35,
             RO::windowedCrop, false, nullptr, nullptr,
             {one("6K 2.4:1", 6144, 2560, {braw}, 60, {1.0})}),
        mode(prefix + "-win-5-7k-17-9", "5.7K 17:9", 5744, 3024, pocket6KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {one("5.7K 17:9", 5744, 3024, {braw}, 60, wide),
              one("4K DCI (scaled from 5.7K)", 4096, 2160, proRes422, 60, wide),
              one("Ultra HD (scaled from 5.7K)", 3840, 2160, proRes422, 60, wide),
              one("HD (scaled from 5.7K)", 1920, 1080, proRes422, 60, wide)}),
        mode(prefix + "-win-4k-17-9", "4K DCI (window)", 4096, 2160, pocket6KBody, std::nullopt,
             RO::windowedCrop, false, original ? "Blackmagic Camera 7.3" : nullptr, nullptr,
             {one("4K DCI", 4096, 2160, {braw}, 60, wide)}),
        mode(prefix + "-win-3-7k-6-5", "3.7K 6:5 Anamorphic", 3728, 3104, pocket6KBody,
             std::nullopt, RO::windowedCrop, true, nullptr, nullptr,
             {one("3.7K 6:5 Anamorphic", 3728, 3104, {braw}, 60, {1.0, 2.0})}),
        mode(prefix + "-win-2-8k-17-9", "2.8K 17:9", w28, 1512, pocket6KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {one("2.8K 17:9", w28, 1512, {braw}, 120, wide)}),
        hd120Canvas(prefix + "-win-2-7k-hd-16-9"),
    };
}

std::vector<ImagerMode> pocket4KModes() {
    return {
        mode("p4k-ft-4k-17-9", "4K DCI (full sensor)", 4096, 2160, pocket4KBody, std::nullopt,
             std::nullopt, false, nullptr, nullptr,
             {{"4K DCI",
               4096,
               2160,
               {C::blackmagicRaw, C::proRes422HQ, C::proRes422, C::proRes422LT, C::proRes422Proxy},
               {{C::proRes422HQ, 60.0},
                {C::proRes422, 60.0},
                {C::proRes422LT, 60.0},
                {C::proRes422Proxy, 60.0},
                {C::blackmagicRaw, 60.0}},
               {1.0, 1.33}},
              {"HD (scaled)",
               1920,
               1080,
               {C::proRes422HQ, C::proRes422, C::proRes422LT, C::proRes422Proxy},
               {{C::proRes422HQ, 60.0},
                {C::proRes422, 60.0},
                {C::proRes422LT, 60.0},
                {C::proRes422Proxy, 60.0}},
               {1.0, 1.33}}}),
        mode("p4k-ft-4k-2-4-1", "4K 2.4:1", 4096, 1720, pocket4KBody, std::nullopt,
             RO::windowedCrop, false, "Blackmagic Camera 6.8", nullptr,
             {{"4K 2.4:1", 4096, 1720, {C::blackmagicRaw}, {{C::blackmagicRaw, 75.0}}, {1.0}}}),
        mode("p4k-win-uhd-16-9", "Ultra HD (window)", 3840, 2160, pocket4KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"Ultra HD",
               3840,
               2160,
               {C::blackmagicRaw, C::proRes422HQ, C::proRes422, C::proRes422LT, C::proRes422Proxy},
               {{C::proRes422HQ, 60.0},
                {C::proRes422, 60.0},
                {C::proRes422LT, 60.0},
                {C::proRes422Proxy, 60.0},
                {C::blackmagicRaw, 60.0}},
               {1.0, 1.33}}}),
        mode("p4k-ft-2-8k-4-3", "2.8K Anamorphic 4:3", 2880, 2160, pocket4KBody, std::nullopt,
             RO::windowedCrop, true, "Blackmagic Camera 6.6", nullptr,
             {{"2.8K Anamorphic",
               2880,
               2160,
               {C::blackmagicRaw},
               {{C::blackmagicRaw, 80.0}},
               {1.0, 2.0}}}),
        mode("p4k-s16-2-6k-16-9", "2.6K 16:9 (Super 16)", 2688, 1512, pocket4KBody, SC::super16,
             RO::windowedCrop, false, "Blackmagic Camera 6.6", nullptr,
             {{"2.6K 16:9",
               2688,
               1512,
               {C::blackmagicRaw},
               {{C::blackmagicRaw, 120.0}},
               {1.0, 1.33}},
              {"HD (scaled from 2.6K)",
               1920,
               1080,
               {C::proRes422HQ, C::proRes422, C::proRes422LT, C::proRes422Proxy},
               {{C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0}},
               {1.0, 1.33}}}),
        mode("p4k-win-hd-16-9", "HD (window)", 1920, 1080, pocket4KBody, std::nullopt,
             RO::windowedCrop, false, nullptr, nullptr,
             {{"HD",
               1920,
               1080,
               {C::blackmagicRaw, C::proRes422HQ, C::proRes422, C::proRes422LT, C::proRes422Proxy},
               {{C::proRes422HQ, 120.0},
                {C::proRes422, 120.0},
                {C::proRes422LT, 120.0},
                {C::proRes422Proxy, 120.0},
                {C::blackmagicRaw, 120.0}},
               {1.0, 1.33}}}),
    };
}

CameraModel camera(const char* id, const char* name, const char* part, const char* token,
                   Squeezes squeezes, std::vector<ImagerMode> modes, const char* note) {
    CameraModel c;
    c.id = id;
    c.displayName = name;
    c.manufacturer = CameraManufacturer::blackmagic;
    c.sensorPartNumber = part;
    c.imagerModes = std::move(modes);
    c.fileNameToken = token;
    c.frameLineFileSupport = FrameLineFileSupport::referenceExportsOnly;
    c.supportedLensSqueezes = std::move(squeezes);
    c.dataVerificationNote = note;
    return c;
}

} // namespace

std::vector<CameraModel> blackmagicCameras() {
    std::vector<CameraModel> list = [] {
        constexpr const char* pocket6KNote =
            "Blackmagic publishes the sensor size only (23.10 x 12.99 mm at 6144 x "
            "3456); window areas are derived from it (2026-10 addition).";
        return std::vector<CameraModel>{
            camera("bmd-ursa-cine-12k-lf", "Blackmagic URSA Cine 12K LF", "12K LF RGBW",
                   "URSA-CINE-12K", ursaCineSqueezes, ursaCine12KLFModes(),
                   "Covers URSA Cine 12K LF and 12K LF 100G (I/O-only variant, identical sensor "
                   "and modes). Blackmagic publishes sensor-level dimensions only (35.64 x 23.32 "
                   "mm at 12288 x 8040); per-mode active areas are derived from that quoted "
                   "sensor. 12K/8K/4K tiers of each aspect are in-sensor scaled reads of the same "
                   "active area (2026-07 audit)."),
            camera("bmd-ursa-cine-17k-65", "Blackmagic URSA Cine 17K 65", "17K 65mm RGBW",
                   "URSA-CINE-17K", ursaCineSqueezes,
                   build(ursaCine17K65Rows(), {17520, 8040, 50.81, 23.32}, ursaCineSqueezes),
                   "Blackmagic publishes sensor-level dimensions only (50.81 x 23.32 mm at 17520 x "
                   "8040); per-mode active areas are derived from that quoted sensor. Full Frame "
                   "families are the 12288-photosite-wide window; 8K/4K tiers are in-sensor scaled "
                   "reads of their 17K/12K-tier areas (2026-07 audit)."),
            camera(
                "bmd-pyxis-12k", "Blackmagic PYXIS 12K", "12K LF RGBW", "PYXIS-12K", pyxisSqueezes,
                build(lf12KModes("pyxis12k", &LF12KRow::pyxisFPS), lf12K, pyxisSqueezes),
                "Shares the URSA Cine 12K LF sensor and raster list at half the maximum sensor "
                "rates (PYXIS manual). Active areas derived from the quoted 35.64 x 23.32 mm / "
                "12288 x 8040 sensor. The PYXIS manual publishes no de-squeeze factor list; only "
                "the documented 2x (6:5 anamorphic) is carried (audit decision 2026-07-28)."),
            camera("bmd-pyxis-6k", "Blackmagic PYXIS 6K", "6K Full Frame", "PYXIS-6K",
                   pyxisSqueezes, build(pyxis6KRows(), {6048, 4032, 36.0, 24.0}, pyxisSqueezes),
                   "Blackmagic publishes the sensor size only (36 x 24 mm at 6048 x 4032); "
                   "per-mode active areas are derived from that quoted sensor. No in-sensor "
                   "scaling: sub-open-gate modes are windows. De-squeeze limited to the documented "
                   "2x (audit decision 2026-07-28)."),
            camera(
                "bmd-ursa-mini-pro-12k", "Blackmagic URSA Mini Pro 12K", "12K Super 35", "UMP-12K",
                ursaMiniPro12KSqueezes,
                build(ursaMiniPro12KRows(), {12288, 6480, 27.03, 14.25}, ursaMiniPro12KSqueezes),
                "Covers URSA Mini Pro 12K and 12K OLPF (identical specs; the OLPF adds an optical "
                "low-pass filter). Blackmagic publishes the sensor size only (27.03 x 14.25 mm at "
                "12288 x 6480); per-mode active areas are derived from that quoted sensor. 8K/4K "
                "tiers are in-sensor scaled reads of the 12K-tier areas; de-squeeze per the family "
                "manual: 1.33x on 16:9, 2x on anamorphic resolutions (2026-07 audit)."),
            camera("bmd-ursa-mini-pro-46k-g2", "Blackmagic URSA Mini Pro 4.6K G2", "4.6K Super 35",
                   "UMP-46K-G2", {1.0, 1.33, 2.0}, ursaMiniPro46KG2Modes(),
                   "Blackmagic publishes the sensor size only (25.34 x 14.25 mm at 4608 x 2592); "
                   "window areas are derived from it. Maximum frame rates are sensor rates; "
                   "Blackmagic RAW, ProRes 4444 / XQ and ProRes 422 differ (2026-10 addition)."),
            camera(
                "bmd-cinema-camera-6k", "Blackmagic Cinema Camera 6K", "6K Full Frame", "BCC-6K",
                {1.0, 1.33, 1.6, 1.8, 2.0}, cinemaCamera6KModes(),
                "Blackmagic publishes the sensor size only (36 x 24 mm at 6048 x 4032); per-mode "
                "areas are derived from it. Records Blackmagic RAW (H.264 files are proxies). "
                "De-squeeze per the manual's per-resolution table (2026-10 addition)."),
            camera("bmd-pocket-6k-pro", "Blackmagic Pocket Cinema Camera 6K Pro", "6K Super 35",
                   "BMPCC-6K-PRO", {1.0, 1.33, 2.0}, pocket6KModes("p6kpro", false), pocket6KNote),
            camera("bmd-pocket-6k-g2", "Blackmagic Pocket Cinema Camera 6K G2", "6K Super 35",
                   "BMPCC-6K-G2", {1.0, 1.33, 2.0}, pocket6KModes("p6kg2", false), pocket6KNote),
            camera("bmd-pocket-6k", "Blackmagic Pocket Cinema Camera 6K", "6K Super 35", "BMPCC-6K",
                   {1.0, 1.33, 2.0}, pocket6KModes("p6k", true),
                   "The original (2019) Pocket 6K: 2.8K is 2868 x 1512 per its 2021 manual, and "
                   "the 4K DCI window arrived in Blackmagic Camera 7.3. Blackmagic publishes the "
                   "sensor size only (23.10 x 12.99 mm at 6144 x 3456); window areas are derived "
                   "from it (2026-10 addition)."),
            camera("bmd-pocket-4k", "Blackmagic Pocket Cinema Camera 4K", "4K Four Thirds",
                   "BMPCC-4K", {1.0, 1.33, 2.0}, pocket4KModes(),
                   "Blackmagic publishes the sensor size only (18.96 x 10.00 mm at 4096 x 2160, "
                   "Four Thirds); window areas are derived from it. ProRes RAW (a 9.8 public beta) "
                   "is not listed (2026-10 addition)."),
        };
    }();
    return list;
}

} // namespace tarsil::detail
