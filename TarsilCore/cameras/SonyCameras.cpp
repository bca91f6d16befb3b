/*
 * Assembles the Sony part of the camera catalogue. A constant table holds each body's identity,
 * frame-line support, lens squeezes and data note, along with a pointer to the function that
 * builds its modes. A loop calls that function and copies the rest into a CameraModel. Adding a
 * body therefore takes a table row plus a mode function with the matching signature, and the row's
 * place decides its place in the list.
 */
#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"

namespace tarsil::detail {

namespace {

// Plain constants for one body. The text pointers refer to string literals, which live as long as
// the program, so the row owns no text.
struct SonyModelRow {
    const char* id;
    const char* displayName;
    const char* sensorPartNumber;
    // Different in each row, but FX3 is also the start of FX30, so tokens must be compared whole
    // and not by prefix.
    const char* fileNameToken;
    FrameLineFileSupport frameLineFileSupport;
    Squeezes squeezes;
    // Held as a pointer so that the table only names the builder; the modes are created when the
    // loop calls it. It must not be null, because the call is unchecked.
    std::vector<ImagerMode> (*modes)();
    // Null when there is no remark to make. Here the markersOnly bodies carry a note about where
    // their geometry comes from, and the VENICE and BURANO rows have none.
    const char* dataVerificationNote;
};

} // namespace

std::vector<CameraModel> sonyCameras() {
    // The lambda runs at once, which keeps the table and the loop's working names out of the outer
    // scope. The list is not static, so each call builds the modes again and the caller owns the
    // result.
    std::vector<CameraModel> list = [] {
        using F = FrameLineFileSupport;
        // The values go by position, so a new member in SonyModelRow has to be matched in each
        // row. Two neighbouring texts swapped by mistake would still compile.
        const SonyModelRow rows[] = {
            {"venice-1",
             "VENICE (MPC-3610)",
             "MPC-3610",
             "V1",
             F::unverifiedCineAltaFrameLine,
             {1.0, 1.25, 1.3, 1.5, 1.8, 2.0},
             &venice1Modes,
             nullptr},
            {"venice-2-6k",
             "VENICE 2 6K (MPC-3626)",
             "MPC-3626",
             "V2-6K",
             F::cineAltaFrameLine,
             {1.0, 1.25, 1.3, 1.5, 1.6, 1.8, 2.0},
             &venice2SixKModes,
             nullptr},
            {"venice-2-8k",
             "VENICE 2 8K (MPC-3628)",
             "MPC-3628",
             "V2-8K",
             F::cineAltaFrameLine,
             {1.0, 1.25, 1.3, 1.5, 1.6, 1.8, 2.0},
             &eightKModes,
             nullptr},
            {"venice-2-rialto-65",
             "VENICE 2 RIALTO 65 (CBK-6510XS)",
             "RIALTO 65",
             "R65",
             F::unverifiedCineAltaFrameLine,
             {1.0, 1.25, 1.3, 1.5, 1.6, 1.8, 2.0},
             &rialto65Modes,
             nullptr},
            {"burano",
             "BURANO",
             "MPC-2610",
             "BURANO",
             F::unverifiedCineAltaFrameLine,
             {1.0, 1.3, 1.8, 2.0},
             &buranoModes,
             nullptr},
            {"fx9",
             "FX9",
             "PXW-FX9",
             "FX9",
             F::markersOnly,
             {1.0, 1.3, 2.0},
             &fx9Modes,
             "Sony documents FX9 scan modes and record rasters but publishes no per-mode active "
             "photosites or "
             "millimetres; geometry here is seeded/approximate (2026-07 audit)."},
            {"fx6",
             "FX6",
             "ILME-FX6",
             "FX6",
             F::markersOnly,
             {1.0, 1.3, 2.0},
             &fx6Modes,
             "Sony publishes no per-mode active geometry for the FX6; values are approximate. "
             "Firmware V6.0 "
             "(2026-03) adds external Blackmagic RAW output, not modeled pending raster "
             "documentation (2026-07 "
             "audit)."},
            {"fr7",
             "FR7",
             "ILME-FR7",
             "FR7",
             F::markersOnly,
             {1.0},
             &fr7Modes,
             "Help Guide 5-041-957-15(1): rasters, codecs and S&Q ranges verified. Sony publishes "
             "no per-mode "
             "sensor area, so the dimensions shown are estimates copied from the FX6 entry. No "
             "de-squeeze setting "
             "is documented; external RAW output is not modeled (2026-10 addition)."},
            {"fx5",
             "FX5",
             "ILME-FX5",
             "FX5",
             F::markersOnly,
             {1.0, 1.3, 2.0},
             &fx5Modes,
             "Launch-material mode table (2026-07-22): rasters verified; only the Open Gate active "
             "area (36 x 24 "
             "mm) is published, other modes' millimetres are pitch-derived (2026-07 audit)."},
            {"fx3",
             "FX3 / FX3A",
             "ILME-FX3",
             "FX3",
             F::markersOnly,
             {1.0, 1.3, 1.5, 1.6, 2.0},
             &fx3Modes,
             "Sony publishes the full sensor only (35.6 x 23.8 mm); per-movie-mode active geometry "
             "is approximate "
             "(2026-07 audit)."},
            {"fx30",
             "FX30",
             "ILME-FX30",
             "FX30",
             F::markersOnly,
             {1.0, 1.3, 1.5, 1.6, 2.0},
             &fx30Modes,
             "Help Guide 5-043-036-16(1): rasters, codecs and S&Q limits verified; sensor readouts "
             "and millimetres "
             "are estimated from the published 20.1 MP movie count and the approx. 1.04x / 1.5x / "
             "1.6x "
             "angle-of-view factors. HDMI RAW is not modeled (2026-10 addition)."},
            {"fx2",
             "FX2",
             "ILME-FX2",
             "FX2",
             F::markersOnly,
             {1.0, 1.3, 2.0},
             &fx2Modes,
             "Help Guide 5-068-663-12(2): rasters, codecs and S&Q limits verified. Sony publishes "
             "no per-mode "
             "sensor area: the FF readout matches the published 27.6 MP movie count, S35 readouts "
             "are estimated "
             "from the approx. 1.5x factor, and the dimensions shown are derived (2026-10 "
             "addition)."},
        };
        std::vector<CameraModel> cameras;
        // Room for one camera per row up front, so the vector does not reallocate and shift
        // finished cameras while it fills.
        cameras.reserve(std::size(rows));
        for (const auto& row : rows) {
            CameraModel camera;
            camera.id = row.id;
            camera.displayName = row.displayName;
            camera.manufacturer = CameraManufacturer::sony;
            camera.sensorPartNumber = row.sensorPartNumber;
            // Calls through the row's pointer, for example fx9Modes for the FX9, and takes over
            // the vector it returns.
            camera.imagerModes = row.modes();
            camera.fileNameToken = row.fileNameToken;
            camera.frameLineFileSupport = row.frameLineFileSupport;
            // A copy, since the table is const; the returned camera keeps nothing that points into
            // the table.
            camera.supportedLensSqueezes = row.squeezes;
            // The check keeps a null pointer from being turned into text; a row without a note
            // leaves the model's default.
            if (row.dataVerificationNote) camera.dataVerificationNote = row.dataVerificationNote;
            cameras.push_back(std::move(camera));
        }
        return cameras;
    }();
    return list;
}

} // namespace tarsil::detail
