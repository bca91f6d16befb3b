#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stills/engine/StillsOptionTypes.h"
#include "stills/lut_burn_in/CubeLUT.h"
#include "stills/lut_burn_in/OutputColorSpace.h"

namespace reelkit {

/// One bake-and-export order.
struct LutBurnInExportRequest {
    std::filesystem::path sourceURL;
    CubeLUT lut;
    /// The LUT's name as written into the bake note.
    std::string lutName;
    OutputColorSpace colorSpace = OutputColorSpace::rec709G24;
    OutputFormat format = OutputFormat::tiff;
    /// 0 … 1, JPEG output only.
    double jpegQuality = 0.92;
    bool appendColorSpaceSuffix = true;
    /// Empty or blank: "DivodAzeri" beside the source.
    std::string outputFolder;
};

struct LutBurnInExportOutcome {
    std::filesystem::path outputURL;
    /// The bake's warnings, then the exporter's.
    std::vector<std::string> warnings;
};

/// Turns one request into one baked file beside the source (or in the
/// chosen folder) under a name that replaces nothing, carrying the source's
/// metadata, the output colour space's profile and a bake note. Stateless;
/// safe from any thread. At most `maximumDecodedStills` stills are held
/// decoded at once in the whole process, however many runs overlap.
struct LutBurnInExporter {
    static constexpr int maximumDecodedStills = 4;

    /// @throws LutBurnInBakeError, FrameExtractProcessingError (the folder
    /// cannot be made, or writeFailed with the output path).
    static LutBurnInExportOutcome exportStill(const LutBurnInExportRequest& request);

    /// The trimmed folder, or "DivodAzeri" beside the source; created with
    /// its parents.
    /// @throws FrameExtractProcessingError for a relative folder or one that
    /// cannot be created.
    static std::filesystem::path outputFolder(const std::filesystem::path& source,
                                              const std::string& override);

    /// The file an earlier export of this request left under the name it
    /// takes first, when it is still there: a regular, non-empty file no
    /// older than the source. Creates nothing.
    static std::optional<std::filesystem::path> earlierOutput(const LutBurnInExportRequest& request);

    /// "DivodAzeri - LUT: ShowLUT_v2 | Output: Rec.709 (Gamma 2.4) | Reelkit 2.1"
    static std::string bakeNote(const std::string& lutName, OutputColorSpace space);
};

} // namespace reelkit
