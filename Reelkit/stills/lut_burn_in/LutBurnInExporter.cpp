#include "stills/lut_burn_in/LutBurnInExporter.h"

#include <algorithm>
#include <semaphore>
#include <sys/stat.h>

#include <fmt/format.h>

#include "core/AppInfo.h"
#include "platform/StillImageFile.h"
#include "stills/engine/FrameExtractBatchRunner.h"
#include "stills/engine/FrameExtractImageProcessor.h"
#include "stills/lut_burn_in/LutBurnInPipeline.h"

namespace reelkit {

namespace {

std::string_view lutExportTrimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Decoded stills run to hundreds of megabytes (a 24 MP still at 16 bits a
// channel holds 192 MB), and manual runs and watch batches overlap: this
// bounds how many are held at once in the whole process.
std::counting_semaphore<LutBurnInExporter::maximumDecodedStills>& lutExportDecodeSlots() {
    static std::counting_semaphore<LutBurnInExporter::maximumDecodedStills> decodeSlots(
        LutBurnInExporter::maximumDecodedStills);
    return decodeSlots;
}

struct LutExportSlot {
    LutExportSlot() { lutExportDecodeSlots().acquire(); }
    ~LutExportSlot() { lutExportDecodeSlots().release(); }
    LutExportSlot(const LutExportSlot&) = delete;
    LutExportSlot& operator=(const LutExportSlot&) = delete;
};

// EXIF ColorSpace: 1 is sRGB, 0xFFFF uncalibrated (any other space).
constexpr std::uint16_t lutExportUncalibrated = 0xFFFF;

} // namespace

std::string LutBurnInExporter::bakeNote(const std::string& lutName, OutputColorSpace space) {
    return fmt::format("DivodAzeri - LUT: {} | Output: {} | Reelkit {}", lutName,
                       displayName(space), AppInfo::version());
}

namespace {

/// The folder an export goes to, not created; empty for a relative choice.
std::filesystem::path lutExportFolder(const std::filesystem::path& source,
                                      const std::string& override) {
    const std::string_view chosen = lutExportTrimmed(override);
    if (chosen.empty()) return source.parent_path() / "DivodAzeri";
    std::filesystem::path folder{std::string(chosen)};
    return folder.is_absolute() ? folder : std::filesystem::path();
}

FrameExtractBatchRunner::OutputName lutExportName(const LutBurnInExportRequest& request) {
    const std::string sourceExtension = request.sourceURL.has_extension()
                                            ? request.sourceURL.extension().string().substr(1)
                                            : std::string();
    FrameExtractBatchRunner::OutputName name{request.sourceURL.stem().string(),
                                             fileExtension(request.format, sourceExtension)};
    name.sourceBytes = name.base.size();
    if (request.appendColorSpaceSuffix) name.base += fileSuffix(request.colorSpace);
    return name;
}

} // namespace

std::optional<std::filesystem::path>
LutBurnInExporter::earlierOutput(const LutBurnInExportRequest& request) {
    const auto folder = lutExportFolder(request.sourceURL, request.outputFolder);
    if (folder.empty()) return std::nullopt;
    auto name = lutExportName(request);
    auto candidate = folder / (name.base + "." + name.extension);
    std::error_code error;
    // Named like the source: the export took the marked name instead.
    if (std::filesystem::equivalent(candidate, request.sourceURL, error) ||
        candidate.lexically_normal() == request.sourceURL.lexically_normal())
        candidate = folder / (name.base + "_baked." + name.extension);
    struct stat output {}, source {};
    if (::lstat(candidate.c_str(), &output) != 0 || !S_ISREG(output.st_mode) ||
        output.st_size <= 0 || ::stat(request.sourceURL.c_str(), &source) != 0)
        return std::nullopt;
    const auto newer = [](const struct stat& a, const struct stat& b) {
        return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                    : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
    };
    // A source changed after the export is a new still.
    if (newer(source, output)) return std::nullopt;
    return candidate;
}

std::filesystem::path LutBurnInExporter::outputFolder(const std::filesystem::path& source,
                                                      const std::string& override) {
    const std::filesystem::path folder = lutExportFolder(source, override);
    // A relative folder would land wherever the process happens to run.
    if (folder.empty())
        throw FrameExtractProcessingError(FrameExtractProcessingError::Kind::writeFailed,
                                          "Output folder is not a full path: " +
                                              std::string(lutExportTrimmed(override)));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error && !std::filesystem::is_directory(folder))
        throw FrameExtractProcessingError(FrameExtractProcessingError::Kind::writeFailed,
                                          fmt::format("Could not create output folder: {} ({})",
                                                      folder.string(), error.message()));
    return folder;
}

LutBurnInExportOutcome LutBurnInExporter::exportStill(const LutBurnInExportRequest& request) {
    const LutExportSlot slot;
    // Read before the bake: for the moment it takes, the metadata reader
    // holds the whole source file, which need not sit beside the decoded
    // pixels.
    const StillImageMetadata sourceMetadata =
        FrameExtractImageProcessor::sourceProperties(request.sourceURL);
    LutBurnInPipeline::Output baked =
        LutBurnInPipeline::bake(request.sourceURL, request.lut, request.colorSpace);

    const StillImageType type =
        FrameExtractImageProcessor::outputType(request.format, request.sourceURL);
    std::vector<std::string> warnings = std::move(baked.warnings);
    if (isHDR(request.colorSpace) && type == StillImageType::jpeg)
        warnings.push_back(
            fmt::format("8-bit JPEG with {} will band \u2014 use TIFF or PNG for HDR",
                        displayName(request.colorSpace)));

    const auto folder = outputFolder(request.sourceURL, request.outputFolder);
    const auto name = lutExportName(request);

    // The source's metadata with the bake note; its profile and depth are
    // not copied, as the written file carries the baked image's own.
    const std::string note = bakeNote(request.lutName, request.colorSpace);
    StillMetadataEdits edits;
    edits.userComment = note;
    edits.imageDescription = note;
    if (request.colorSpace != OutputColorSpace::sRGB) edits.exifColorSpace = lutExportUncalibrated;
    StillWriteOptions options;
    options.metadata = StillImageFile::edited(sourceMetadata, edits);
    if (type == StillImageType::jpeg) options.quality = std::clamp(request.jpegQuality, 0.0, 1.0);

    // Encoded straight into the temporary file; the move into place claims
    // the name, so two exports whose names coincide (A001.jpg and A001.tif,
    // both to TIFF) get a file each.
    const auto output = FrameExtractBatchRunner::writeOutput(
        [&](const StillByteSink& sink) { StillImageFile::write(baked.image, type, options, sink); },
        folder, name, request.sourceURL, OverwritePolicy::appendSuffix, "_baked");
    return LutBurnInExportOutcome{output, std::move(warnings)};
}

} // namespace reelkit
