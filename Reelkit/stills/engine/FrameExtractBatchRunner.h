#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Uuid.h"
#include "stills/engine/FrameExtractCalculator.h"
#include "stills/engine/FrameExtractLog.h"
#include "stills/engine/StillsOptionTypes.h"

namespace reelkit {

struct FrameExtractSettings;

/// One still of a batch, with its size as read beforehand.
struct FrameExtractBatchItem {
    Uuid id;
    std::filesystem::path url;
    PixelSize size;
};

/// What became of one still.
struct FrameExtractResult {
    enum class Status { ok, skipped, failed };

    Uuid id;
    std::filesystem::path sourceURL;
    PixelSize sourceSize;
    Status status = Status::failed;
    std::optional<std::filesystem::path> outputURL;
    std::optional<PixelSize> finalSize;
    std::string cropDescription;
    std::string cropModeLabel;
    std::string resizeModeLabel;
    /// The one-line note, or the error's message.
    std::string message;
    FrameExtractLogEntry logEntry;
};

std::string_view toString(FrameExtractResult::Status status) noexcept;

/// Turns one still into one output file. Stateless; runs on the caller's
/// thread and keeps nothing between stills.
struct FrameExtractBatchRunner {
    /// Plans, renders and writes one still. Never throws: every problem
    /// becomes a failed result with its message.
    static FrameExtractResult process(const FrameExtractBatchItem& item, const FrameExtractSettings& settings);

    /// The failed result of a still whose size could not be read: it is
    /// neither planned nor rendered, and `message` says why.
    static FrameExtractResult unreadable(const std::filesystem::path& source, const std::string& message);

    /// The trimmed output folder, or "FrameExtract_Output" beside the source;
    /// created with its parents.
    /// @throws FrameExtractProcessingError for a relative folder or one that
    /// cannot be created.
    static std::filesystem::path outputFolder(const std::filesystem::path& source, const FrameExtractSettings& settings);

    /// The name parts of an output: stem, suffix, size, range marker.
    struct OutputName {
        std::string base;
        std::string extension;
        /// How many leading bytes of `base` are the source's own name: the
        /// part that gives way when the whole is longer than a name may be,
        /// so that the suffixes, the extension and a number stay whole.
        std::size_t sourceBytes = std::string::npos;
    };
    static OutputName outputName(const std::filesystem::path& source, PixelSize finalSize,
                                 const FrameExtractSettings& settings);

    /// Writes `bytes` into `folder` under `name` and returns the path used.
    /// The file is written under a temporary name first and then moved to a
    /// name that replaces nothing (base, base_1, base_2, …), or, with
    /// `overwrite`, over the name itself. The move claims the name, so
    /// writers running at once never share one. A name that is the source
    /// file (the same device and inode, also by another spelling on a file
    /// system that ignores case) gets `sourceMarker` first, so the source is
    /// never replaced.
    /// @throws FrameExtractProcessingError (writeFailed).
    static std::filesystem::path writeOutput(std::string_view bytes, const std::filesystem::path& folder,
                                             OutputName name, const std::filesystem::path& source,
                                             OverwritePolicy policy, std::string_view sourceMarker = "_out");

    /// Makes the file's bytes into the temporary file as they are produced.
    /// A `StillImageError` (or any other) thrown here abandons the file.
    /// The sink is a StillByteSink: it takes the next bytes and answers
    /// false when they could not be stored.
    using OutputProducer = std::function<void(const std::function<bool(std::string_view)>& sink)>;

    /// The same, with the bytes streamed from `produce` instead of held
    /// whole in memory; a failed `produce` leaves nothing behind.
    /// @throws FrameExtractProcessingError (writeFailed).
    static std::filesystem::path writeOutput(const OutputProducer& produce, const std::filesystem::path& folder,
                                             OutputName name, const std::filesystem::path& source,
                                             OverwritePolicy policy, std::string_view sourceMarker = "_out");

    /// "0,140 1920x800", or "—" without a crop.
    static std::string cropDescription(const std::optional<CropRectResult>& crop);
};

} // namespace reelkit
