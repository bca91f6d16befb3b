/*
 * Builds a one-camera list for the Millennium DXL2 by pairing Panavision's format names with rows
 * of the MONSTRO table. panavisionCameras walks a fixed list of names and hands each to dxl2Mode,
 * which translates the name where the two tables differ, fetches size and rate through monstroRow,
 * and adds an id from modeID and lens squeezes from the name sets. The names act as keys into the
 * RED table, so renaming a MONSTRO row that is used here makes the lookup throw.
 */
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"
#include "cameras/REDFormatRows.h"

// The Millennium DXL2 carries RED's MONSTRO 8K VV sensor: Panavision's own
// format names and squeezes, RED's rasters and frame rates.
namespace tarsil::detail {

namespace {

/// Panavision names that differ from the MONSTRO row's.
const std::map<std::string, std::string, std::less<>>& redLabels() {
    // Each value must equal a MONSTRO row name character for character. Names missing from this
    // map, such as "4K 2.4:1 (WS)", are looked up unchanged. The std::less<> comparator lets find
    // take a string_view without building a string.
    static const std::map<std::string, std::string, std::less<>> labels{
        {"5K 2.4:1 (WS)", "5K 2.4:1"}, {"3K 2.4:1 (WS)", "3K 2.4:1"}};
    return labels;
}

const std::set<std::string, std::less<>>& x125() {
    static const std::set<std::string, std::less<>> names{"8K Full Format", "6K Full Format"};
    return names;
}

const std::set<std::string, std::less<>>& x13() {
    static const std::set<std::string, std::less<>> names{
        "8K Full Format", "8K 16:9 (HD)", "7.5K Full Format", "7.5K 16:9 (HD)",
        "7K Full Format", "7K 16:9 (HD)", "6.5K Full Format", "6.5K 16:9 (HD)",
        "6K Full Format", "6K 16:9 (HD)", "5K Full Format",   "5K 16:9 (HD)",
        "4K Full Format", "4K 16:9 (HD)", "3K Full Format",   "2K Full Format"};
    return names;
}

Squeezes squeezes(std::string_view name) {
    if (name.ends_with("6:5")) return {1.0, 2.0};
    Squeezes list{1.0};
    if (x125().contains(name)) list.push_back(1.25);
    if (x13().contains(name)) list.push_back(1.3);
    return list;
}

// Derives the id by joining the alphanumeric runs of the lowercased name with hyphens. "7.5K Full
// Format" gives "dxl2-lf-7-5k-ff" and "8K 2.4:1 (WS)" gives "dxl2-lf-8k-2-4-1-ws". Unlike redSlug,
// a colon becomes a hyphen here, not an x.
std::string modeID(std::string_view name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The shortening has to come before the split below, which would otherwise produce
    // "full-format". 11 is the length of "full format".
    for (auto at = lower.find("full format"); at != std::string::npos;
         at = lower.find("full format", at))
        lower.replace(at, 11, "ff");
    std::string id = "dxl2-lf";
    std::string piece;
    // The appended space ends the last run, so no separate flush is needed after the loop.
    for (char c : lower + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            piece += c;
        } else if (!piece.empty()) {
            id += '-' + piece;
            piece.clear();
        }
    }
    return id;
}

ImagerMode dxl2Mode(std::string_view name, bool calculatorOnly) {
    const auto label = redLabels().find(name);
    const auto row =
        monstroRow(label == redLabels().end() ? name : std::string_view(label->second));
    // A name without a row is a mismatch between the tables, so it stops the build instead of
    // dropping the format.
    if (!row) throw std::logic_error(fmt::format("no MONSTRO row for the DXL2 format {}", name));
    const auto id = modeID(name);
    // The id and label keep Panavision's name even when the row was found under RED's. The size in
    // millimetres scales the full sensor by photosites: 6K Full Format is 6144 * 40.96 / 8192 =
    // 30.72 mm wide and 3240 * 21.6 / 4320 = 16.2 mm high.
    auto m = mode(id, std::string(name), row->width, row->height,
                  static_cast<double>(row->width) * 40.96 / 8192,
                  static_cast<double>(row->height) * 21.6 / 4320,
                  {recording(Resolution(fmt::format("{} ({} x {})", name, row->width, row->height),
                                        row->width, row->height, id + "-r3d"),
                             {Codec::redcodeRaw}, row->maxFPS, std::nullopt, squeezes(name))});
    m.isAnamorphicNative = name.ends_with("6:5");
    m.resolutionTier = redTier(name);
    m.fullSensorPhotositesW = 8192;
    m.fullSensorPhotositesH = 4320;
    m.fullSensorWidthMM = 40.96;
    m.fullSensorHeightMM = 21.6;
    m.coverage = SensorCoverage::largeFormat;
    if (calculatorOnly)
        m.verificationNote = "From Panavision's Data Calculator; not in Operation Guide V1.0.0's "
                             "format table, so the "
                             "firmware that added it is unpublished.";
    return m;
}

} // namespace

// The list is a plain local, so each call builds it again, and every format parses the MONSTRO
// table once more. An exception from dxl2Mode reaches the caller.
std::vector<CameraModel> panavisionCameras() {
    std::vector<CameraModel> list = [] {
        struct Format {
            const char* name;
            bool calculatorOnly;
        };
        // The modes keep this order. The flag marks formats that receive the verification note in
        // dxl2Mode.
        const Format formats[] = {{"8K Full Format", false},
                                  {"8K 2:1", false},
                                  {"8K 2.4:1 (WS)", false},
                                  {"8K 16:9 (HD)", false},
                                  {"7.5K Full Format", false},
                                  {"7.5K 2:1", false},
                                  {"7.5K 2.4:1 (WS)", false},
                                  {"7.5K 16:9 (HD)", false},
                                  {"7K Full Format", false},
                                  {"7K 2:1", false},
                                  {"7K 2.4:1 (WS)", false},
                                  {"7K 16:9 (HD)", false},
                                  {"6.5K Full Format", false},
                                  {"6.5K 2:1", false},
                                  {"6.5K 2.4:1 (WS)", false},
                                  {"6.5K 16:9 (HD)", false},
                                  {"6K Full Format", false},
                                  {"6K 2:1", false},
                                  {"6K 2.4:1 (WS)", false},
                                  {"6K 16:9 (HD)", false},
                                  {"5K Full Format", false},
                                  {"5K 2:1", false},
                                  {"5K 2.4:1 (WS)", false},
                                  {"5K 16:9 (HD)", false},
                                  {"4K Full Format", false},
                                  {"4K 2:1", false},
                                  {"4K 2.4:1 (WS)", false},
                                  {"4K 16:9 (HD)", false},
                                  {"3K Full Format", false},
                                  {"3K 2.4:1 (WS)", false},
                                  {"3K 16:9 (HD)", false},
                                  {"2K Full Format", false},
                                  {"2K 2.4:1 (WS)", false},
                                  {"8K 3:2", true},
                                  {"8K 6:5", true},
                                  {"7K 6:5", true},
                                  {"6K 6:5", true},
                                  {"5K 6:5", true},
                                  {"4K 6:5", true}};
        CameraModel camera;
        camera.id = "panavision-dxl2";
        camera.displayName = "Panavision Millennium DXL2";
        camera.manufacturer = CameraManufacturer::panavision;
        camera.sensorPartNumber = "RED MONSTRO 8K VV";
        for (const auto& format : formats)
            camera.imagerModes.push_back(dxl2Mode(format.name, format.calculatorOnly));
        camera.fileNameToken = "DXL2";
        camera.frameLineFileSupport = FrameLineFileSupport::referenceExportsOnly;
        // This is the union of the values squeezes() can return; a new value there needs adding
        // here too.
        camera.supportedLensSqueezes = {1.0, 1.25, 1.3, 2.0};
        camera.dataVerificationNote = "Formats, sizes and squeezes are Panavision's (Operation "
                                      "Guide V1.0.0, Data Calculator). The sensor is "
                                      "RED's MONSTRO 8K VV, so maximum frame rates are RED's "
                                      "MONSTRO figures; Panavision's own (60, 75, 96 fps) "
                                      "agree.";
        return std::vector<CameraModel>{std::move(camera)};
    }();
    return list;
}

} // namespace tarsil::detail
