/*
 * Builds the lists of imager modes, each with its recording formats, for a family of cinema
 * cameras. Two of the four public functions feed tables of VeniceRow through veniceMode, a third
 * has its own row type and assembles formats in its loop, and all three finish in cineAltaMode,
 * which fills the fields their modes share. rialto65Modes calls mode() directly, so a field added
 * to cineAltaMode does not reach its modes. The functions depend on no call order: each returns a
 * new vector in table order and only reads the constant codec lists. The first format of a mode is
 * the one that carries the X-OCN codecs.
 */
#include <fmt/format.h>

#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"

// The CineAlta VENICE family: VENICE, VENICE 2 with the 6K and 8K sensor
// blocks, and the RIALTO 65 extension.
namespace tarsil::detail {

namespace {

using C = Codec;
using SC = SensorCoverage;

// Used by all four mode functions. veniceMode also passes this list to sameRate, so a codec added
// here gets the 110 fps limit in combined formats as well. The 65mm modes spell out their rates
// codec by codec and would need their own new entry.
const Codecs xocn{C::xocnXT, C::xocnST, C::xocnLT};
const Codecs xavc{C::xavcI};
const Codecs hdCodecs{C::mpegHD422, C::proRes422HQ, C::proRes422, C::proRes422Proxy};
// Shared by the second 6K table and the 8K table, so an edit changes both. hdCodecs overlaps it in
// proRes422HQ but is a separate list, used with hd() in the first table.
const Codecs proRes{C::proRes4444XQ, C::proRes4444, C::proRes422HQ};

// In this helper and the next two the label repeats the dimensions by hand, so text and numbers
// must be changed together. native() avoids that by formatting one pair of values.
Resolution dci4K() {
    return raster("4K 17:9 4096x2160", 4096, 2160);
}
Resolution qfhd() {
    return raster("QFHD 3840x2160", 3840, 2160);
}
Resolution hd() {
    return raster("HD 1920x1080", 1920, 1080);
}

// Takes the first list by value, so the caller's constant is left untouched and the second list
// can never be the one being grown. Order is kept and duplicates are not removed: xocn joined with
// xavc gives xocnXT, xocnST, xocnLT, xavcI.
Codecs joined(Codecs first, const Codecs& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

/// The sensor mode's own raster: "<mode name> <W>x<H>".
Resolution native(const std::string& name, std::int64_t w, std::int64_t h) {
    // For example, "6K 3:2" with 6048 and 4032 gives "6K 3:2 6048x4032".
    return raster(fmt::format("{} {}x{}", name, w, h), w, h);
}

/// A mode named "<mode name> (<coverage>)" that the camera's frame-line
/// file knows by its mode name.
template <class Row> ImagerMode cineAltaMode(const Row& row, std::vector<RecordingFormat> formats) {
    // The template accepts both VeniceRow and EightKRow because they use the same member names for
    // what is read here. A new row type must offer those names too, or it will not compile. The
    // formats are moved in, so the caller's vector must not be used afterwards.
    auto m = mode(row.id, fmt::format("{} ({})", row.name, toString(row.coverage)), row.w, row.h,
                  row.widthMM, row.heightMM, std::move(formats));
    m.isAnamorphicNative = row.anamorphic;
    // Renaming a row changes this key together with the display name and, where native() is used,
    // the resolution label.
    m.sonyFrameLineModeName = row.name;
    m.coverage = row.coverage;
    m.frameRateRange = row.frameRates;
    // A null license leaves requiredLicense as mode() set it, which is how rows without a license
    // are expressed.
    if (row.license) m.requiredLicense = row.license;
    return m;
}

// A further format listed after a row's first one. veniceMode gives it no frame limit of its own,
// only the row's squeezes.
struct Extra {
    Resolution resolution;
    Codecs codecs;
};

/// One VENICE or VENICE 2 6K mode row. Without a native limit the first
/// format is `combined`, carrying X-OCN and `combinedWith` with 110 fps for
/// the X-OCN codecs alone.
struct VeniceRow {
    // Rows are filled by position. name and id are both const char*, so swapping them still
    // compiles, and EightKRow declares the two in the opposite order.
    const char* name;
    const char* id;
    std::int64_t w, h;
    double widthMM, heightMM;
    SC coverage;
    bool anamorphic;
    const char* license;
    // Text for the mode's frameRateRange. It is not parsed here; the numeric limits come from
    // nativeMax and from the 110 in veniceMode.
    const char* frameRates;
    Squeezes squeezes;
    // Read only when combined is empty. Each row in the two tables sets exactly one of nativeMax
    // and combined.
    std::optional<double> nativeMax;
    std::optional<Resolution> combined;
    std::vector<Extra> extras;
};

// Turns a row into a mode with one first format and one more for each extra, in that order.
// combinedWith matters only for rows that set combined.
ImagerMode veniceMode(const VeniceRow& row, const Codecs& combinedWith) {
    std::vector<RecordingFormat> formats;
    // The presence of combined alone picks the branch. In venice1Modes, "4K 17:9" sets it to
    // dci4K(), so its first format holds the three X-OCN codecs plus xavcI at 4096x2160, with 110
    // fps applied to the X-OCN codecs and no general limit. "6K 3:2" leaves it empty and gets
    // 6048x4032 with X-OCN alone, limited to 60.
    if (row.combined)
        formats.push_back(recording(*row.combined, joined(xocn, combinedWith), std::nullopt,
                                    sameRate(xocn, 110.0), row.squeezes));
    else
        formats.push_back(recording(native(row.name, row.w, row.h), xocn, row.nativeMax,
                                    std::nullopt, row.squeezes));
    for (const auto& extra : row.extras)
        formats.push_back(
            recording(extra.resolution, extra.codecs, std::nullopt, std::nullopt, row.squeezes));
    return cineAltaMode(row, std::move(formats));
}

} // namespace

// Modes of the first body, where the lower-resolution recordings use xavc and hdCodecs.
std::vector<ImagerMode> venice1Modes() {
    // Columns follow the member order of VeniceRow. An empty list in the last column, as in "4K
    // 2.39:1", leaves the mode with its X-OCN format alone.
    const VeniceRow rows[] = {
        {"6K 3:2",
         "6k-3-2",
         6048,
         4032,
         35.9,
         24.0,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-25 (to 60 with High Frame Rate License)",
         {1.0, 1.25, 1.3, 1.5, 1.8, 2.0},
         60,
         std::nullopt,
         {{dci4K(), xavc}, {hd(), hdCodecs}}},
        {"6K 1.85:1",
         "6k-1-85",
         6054,
         3272,
         36.0,
         19.4,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-30",
         {1.0},
         72,
         std::nullopt,
         {{dci4K(), xavc}, {hd(), hdCodecs}}},
        {"6K 17:9",
         "6k-17-9",
         6054,
         3192,
         36.0,
         19.0,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-30",
         {1.0, 1.25, 1.3, 2.0},
         72,
         std::nullopt,
         {{dci4K(), xavc}, {hd(), hdCodecs}}},
        {"6K 2.39:1",
         "6k-2-39",
         6048,
         2534,
         35.9,
         15.0,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-30",
         {1.0},
         90,
         std::nullopt,
         {{dci4K(), xavc}, {hd(), hdCodecs}}},
        {"5.7K 16:9",
         "5-7k-16-9",
         5674,
         3192,
         33.7,
         18.9,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-30 (to 72 with High Frame Rate License, v6.0)",
         {1.0},
         72,
         std::nullopt,
         {{qfhd(), xavc}, {hd(), hdCodecs}}},
        {"4K 17:9",
         "4k-17-9-s35",
         4096,
         2160,
         24.3,
         12.8,
         SC::super35,
         false,
         nullptr,
         "1-60 (66-110 with High Frame Rate License)",
         {1.0, 1.25, 1.3, 2.0},
         std::nullopt,
         dci4K(),
         {{hd(), hdCodecs}}},
        {"4K 2.39:1",
         "4k-2-39-s35",
         4096,
         1716,
         24.3,
         10.3,
         SC::super35,
         false,
         "High Frame Rate",
         "120 only (High Frame Rate License)",
         {1.0},
         120,
         std::nullopt,
         {}},
        {"3.8K 16:9",
         "3-8k-16-9-s35",
         3840,
         2160,
         22.8,
         12.8,
         SC::super35,
         false,
         nullptr,
         "1-60 (to 110 with High Frame Rate License, v6.0)",
         {1.0},
         std::nullopt,
         qfhd(),
         {{hd(), hdCodecs}}},
        {"4K 4:3",
         "4k-4-3-s35",
         4096,
         3024,
         24.3,
         18.0,
         SC::super35,
         true,
         "Anamorphic",
         "1-48 (to 75 with High Frame Rate License)",
         {1.0, 1.3, 2.0},
         75,
         std::nullopt,
         {{dci4K(), xavc}, {hd(), hdCodecs}}},
        {"4K 6:5",
         "4k-6-5-s35",
         4096,
         3432,
         24.3,
         20.4,
         SC::super35,
         true,
         "Anamorphic",
         "1-30 (to 72 with High Frame Rate License, v6.0)",
         {1.0, 2.0},
         72,
         std::nullopt,
         {{dci4K(), xavc}, {hd(), hdCodecs}}},
    };
    std::vector<ImagerMode> modes;
    // Passing xavc affects just "4K 17:9" and "3.8K 16:9", the rows that set combined. The other
    // rows name xavc in their extras where they have it.
    for (const auto& row : rows)
        modes.push_back(veniceMode(row, xavc));
    return modes;
}

// Has the same ten names, ids and rasters as venice1Modes, but its own licenses, rate texts,
// squeezes and extras. The tables are independent, so a change to shared geometry has to be made
// in both.
std::vector<ImagerMode> venice2SixKModes() {
    // In this table the highest number in the rate text equals the X-OCN limit: 90 for "6K
    // 2.39:1", and the 110 set by veniceMode for "4K 17:9". Keep the two in step when editing a
    // row.
    const VeniceRow rows[] = {
        {"6K 3:2",
         "6k-3-2",
         6048,
         4032,
         35.9,
         24.0,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-60",
         {1.0, 1.25, 1.3, 1.5, 1.6, 1.8, 2.0},
         60,
         std::nullopt,
         {{dci4K(), proRes}, {qfhd(), proRes}}},
        {"6K 1.85:1",
         "6k-1-85",
         6054,
         3272,
         36.0,
         19.4,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-60, 66, 72",
         {1.0},
         72,
         std::nullopt,
         {}},
        {"6K 17:9",
         "6k-17-9",
         6054,
         3192,
         36.0,
         19.0,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-60, 66, 72",
         {1.0, 1.25, 1.3, 1.6, 1.8, 2.0},
         72,
         std::nullopt,
         {{dci4K(), proRes}}},
        {"6K 2.39:1",
         "6k-2-39",
         6048,
         2534,
         35.9,
         15.0,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-60, 66, 72, 75, 88, 90",
         {1.0},
         90,
         std::nullopt,
         {{dci4K(), proRes}}},
        {"5.7K 16:9",
         "5-7k-16-9",
         5674,
         3192,
         33.7,
         18.9,
         SC::fullFrame,
         false,
         "Full Frame",
         "1-60, 66, 72",
         {1.0},
         72,
         std::nullopt,
         {{qfhd(), proRes}}},
        {"4K 17:9",
         "4k-17-9-s35",
         4096,
         2160,
         24.3,
         12.8,
         SC::super35,
         false,
         nullptr,
         "1-60, 66, 72, 75, 88, 90, 96, 100, 110",
         {1.0, 1.25, 1.3, 1.6, 1.8, 2.0},
         std::nullopt,
         dci4K(),
         {}},
        {"4K 2.39:1",
         "4k-2-39-s35",
         4096,
         1716,
         24.3,
         10.3,
         SC::super35,
         false,
         nullptr,
         "1-60, 66, 72, 75, 88, 90, 96, 100, 110, 120",
         {1.0},
         120,
         std::nullopt,
         {{dci4K(), proRes}}},
        {"3.8K 16:9",
         "3-8k-16-9-s35",
         3840,
         2160,
         22.8,
         12.8,
         SC::super35,
         false,
         nullptr,
         "1-60, 66, 72, 75, 88, 90, 96, 100, 110",
         {1.0},
         std::nullopt,
         qfhd(),
         {}},
        {"4K 4:3",
         "4k-4-3-s35",
         4096,
         3024,
         24.3,
         18.0,
         SC::super35,
         true,
         "Anamorphic",
         "1-60, 66, 72, 75",
         {1.0, 1.3, 1.6, 1.8, 2.0},
         75,
         std::nullopt,
         {{dci4K(), proRes}, {qfhd(), proRes}}},
        {"4K 6:5",
         "4k-6-5-s35",
         4096,
         3432,
         24.3,
         20.4,
         SC::super35,
         true,
         "Anamorphic",
         "1-60, 66, 72",
         {1.0, 2.0},
         72,
         std::nullopt,
         {{dci4K(), proRes}, {qfhd(), proRes}}},
    };
    std::vector<ImagerMode> modes;
    // With proRes as the second list, the first format of "4K 17:9" and "3.8K 16:9" holds six
    // codecs, three X-OCN and three ProRes.
    for (const auto& row : rows)
        modes.push_back(veniceMode(row, proRes));
    return modes;
}

namespace {

// Replaces the extras list of VeniceRow with two flags and adds a firmware column. id comes before
// name here.
struct EightKRow {
    const char* id;
    const char* name;
    std::int64_t w, h;
    double widthMM, heightMM;
    SC coverage;
    bool anamorphic;
    const char* license;
    // Null when no firmware version is recorded. It sits next to license with the same type, so a
    // value in the wrong column compiles silently.
    const char* firmware;
    const char* frameRates;
    std::optional<double> nativeMax;
    Squeezes squeezes;
    bool dci4KProRes;
    bool qfhdProRes;
};

} // namespace

// There is no combined case here: X-OCN is recorded at the mode's own raster in every row, and
// ProRes is added at reduced rasters by flag.
std::vector<ImagerMode> eightKModes() {
    // The squeeze list shared by the three 17:9 rows. "8.6K 3:2" writes out its own list because
    // it also has 1.5.
    const Squeezes wide{1.0, 1.25, 1.3, 1.6, 1.8, 2.0};
    const EightKRow rows[] = {
        {"8-6k-3-2",
         "8.6K 3:2",
         8640,
         5760,
         35.9,
         24.0,
         SC::fullFrame,
         false,
         "Full Frame",
         nullptr,
         "1-30",
         30,
         {1.0, 1.25, 1.3, 1.5, 1.6, 1.8, 2.0},
         true,
         true},
        {"8-6k-17-9", "8.6K 17:9", 8640, 4556, 35.9, 19.0, SC::fullFrame, false, "Full Frame",
         "V2.00", "1-48", 48, wide, true, false},
        {"8-2k-17-9", "8.2K 17:9", 8192, 4320, 34.1, 18.0, SC::fullFrame, false, "Full Frame",
         nullptr, "1-60", 60, wide, true, false},
        {"8-2k-2-39",
         "8.2K 2.39:1",
         8192,
         3432,
         34.1,
         14.3,
         SC::fullFrame,
         false,
         "Full Frame",
         nullptr,
         "1-60, 66, 72",
         72,
         {1.0},
         true,
         false},
        {"8-1k-16-9",
         "8.1K 16:9",
         8100,
         4556,
         33.8,
         19.0,
         SC::fullFrame,
         false,
         "Full Frame",
         "V2.00",
         "1-48",
         48,
         {1.0},
         false,
         true},
        {"7-6k-16-9",
         "7.6K 16:9",
         7680,
         4320,
         32.0,
         18.0,
         SC::fullFrame,
         false,
         "Full Frame",
         nullptr,
         "1-60",
         60,
         {1.0},
         false,
         true},
        {"5-8k-17-9-s35", "5.8K 17:9", 5792, 3056, 24.1, 12.7, SC::super35, false, nullptr, nullptr,
         "1-60, 66, 72, 75, 88, 90", 90, wide, true, false},
        {"5-8k-6-5-s35",
         "5.8K 6:5",
         5792,
         4854,
         24.1,
         20.2,
         SC::super35,
         true,
         "Anamorphic",
         nullptr,
         "1-48",
         48,
         {1.0, 2.0},
         true,
         true},
        {"5-8k-4-3-s35",
         "5.8K 4:3",
         5792,
         4276,
         24.1,
         17.8,
         SC::super35,
         true,
         "Anamorphic",
         nullptr,
         "1-60",
         60,
         {1.0, 1.3, 1.6, 1.8, 2.0},
         true,
         true},
        {"5-5k-2-39-s35",
         "5.5K 2.39:1",
         5480,
         2296,
         22.8,
         9.55,
         SC::super35,
         false,
         nullptr,
         nullptr,
         "1-60, 66, 72, 75, 88, 90, 96, 100, 110, 120",
         120,
         {1.0},
         true,
         false},
        {"5-4k-16-9-s35",
         "5.4K 16:9",
         5434,
         3056,
         22.6,
         12.7,
         SC::super35,
         false,
         nullptr,
         nullptr,
         "1-60, 66, 72, 75, 88, 90",
         std::nullopt,
         {1.0},
         false,
         true},
    };
    std::vector<ImagerMode> modes;
    for (const auto& row : rows) {
        // The X-OCN format goes in first and the flags append after it. "8.6K 3:2" has both flags
        // set and ends with three formats: 8640x5760, DCI 4K and QFHD. "8.2K 2.39:1" has one flag
        // and ends with two.
        std::vector<RecordingFormat> formats{recording(native(row.name, row.w, row.h), xocn,
                                                       row.nativeMax, std::nullopt, row.squeezes)};
        if (row.dci4KProRes)
            formats.push_back(recording(dci4K(), proRes, std::nullopt, std::nullopt, row.squeezes));
        if (row.qfhdProRes)
            formats.push_back(recording(qfhd(), proRes, std::nullopt, std::nullopt, row.squeezes));
        auto m = cineAltaMode(row, std::move(formats));
        // Set after cineAltaMode because VeniceRow has no firmware member for the template to
        // read.
        if (row.firmware) m.introducedInFirmware = row.firmware;
        modes.push_back(std::move(m));
    }
    return modes;
}

// Returns two modes with rates per codec, followed by three from a table whose frame rates are
// still open.
std::vector<ImagerMode> rialto65Modes() {
    constexpr const char* announced = "Announced October 2026, shipping H1 2027 (VENICE 2 firmware "
                                      "V6.00); Sony's specifications may still "
                                      "change.";
    // Writes the whole sensor's size into a mode that uses part of it and marks it as a windowed
    // crop. The figures give 53.75 / 9564 = 0.00562 mm per photosite, and the widths and heights
    // of the modes below follow that same scale.
    const auto fullSensor = [](ImagerMode& m) {
        m.fullSensorPhotositesW = 9564;
        m.fullSensorPhotositesH = 6376;
        m.fullSensorWidthMM = 53.75;
        m.fullSensorHeightMM = 35.83;
        m.sensorReadout = SensorReadout::windowedCrop;
    };
    std::vector<ImagerMode> modes;

    // This mode's raster and size are the same figures fullSensor writes, and it is not passed
    // through that helper. The limit depends on the codec, 24 for xocnXT and 30 for the other two,
    // so the general limit is empty.
    auto openGate =
        mode("rialto65-og-3-2", "9.6K 3:2 Open Gate (65mm)", 9564, 6376, 53.75, 35.83,
             {recording(raster("9.6K 3:2 9564x6376", 9564, 6376), xocn, std::nullopt,
                        RatesByCodec{{C::xocnXT, 24}, {C::xocnST, 30}, {C::xocnLT, 30}})});
    openGate.coverage = SC::sixtyFiveMM;
    openGate.verificationNote = announced;
    openGate.frameRateRange = "14-30";
    openGate.introducedInFirmware = "V6.00";
    modes.push_back(std::move(openGate));

    auto wide =
        mode("rialto65-9-6k-2-20", "9.6K 2.20:1 (65mm)", 9564, 4348, 53.75, 24.44,
             {recording(raster("9.6K 2.20:1 9564x4348", 9564, 4348), xocn, std::nullopt,
                        RatesByCodec{{C::xocnXT, 29.97}, {C::xocnST, 50}, {C::xocnLT, 50}})});
    wide.coverage = SC::sixtyFiveMM;
    // Keeps the full 6376 rows on record beside the 4348 this mode reads.
    fullSensor(wide);
    wide.verificationNote = announced;
    wide.frameRateRange = "14-50 (33.33 at project 24/25/50)";
    wide.introducedInFirmware = "V6.00";
    modes.push_back(std::move(wide));

    struct FutureRow {
        const char* id;
        const char* displayName;
        std::int64_t w, h;
        double widthMM, heightMM;
        SC coverage;
        // Goes into two texts only. The recording format for the row gets no numeric limit from
        // it.
        int announcedMax;
    };
    const FutureRow future[] = {
        {"rialto65-9-6k-17-9", "9.6K 17:9 (65mm, future firmware)", 9564, 5044, 53.75, 28.35,
         SC::sixtyFiveMM, 40},
        {"rialto65-ff-6-4k-3-2", "6.4K 3:2 (FF, future firmware)", 6396, 4264, 35.95, 23.96,
         SC::fullFrame, 60},
        {"rialto65-s35-4-3k-17-9", "4.3K 17:9 (S35, future firmware)", 4320, 2280, 24.28, 12.81,
         SC::super35, 100},
    };
    for (const auto& row : future) {
        const std::string display = row.displayName;
        // Cuts the display name before its bracketed part: "9.6K 17:9 (65mm, future firmware)"
        // becomes "9.6K 17:9", and native() then gives "9.6K 17:9 9564x5044". A name without " ("
        // would be kept whole, since find returns npos.
        const std::string name = display.substr(0, display.find(" ("));
        auto m = mode(row.id, display, row.w, row.h, row.widthMM, row.heightMM,
                      {recording(native(name, row.w, row.h), xocn)});
        m.coverage = row.coverage;
        fullSensor(m);
        // The text is a format string with one placeholder for announcedMax, so a literal brace
        // added to it would have to be doubled.
        m.verificationNote = fmt::format(
            "Future firmware: Sony lists this mode as \"Under Development\" (October 2026). Raster "
            "and area are "
            "Sony's published figures; frame rates are not yet published (Sony: up to {} fps).",
            row.announcedMax);
        m.frameRateRange = fmt::format("Under development (up to {})", row.announcedMax);
        modes.push_back(std::move(m));
    }
    return modes;
}

} // namespace tarsil::detail
