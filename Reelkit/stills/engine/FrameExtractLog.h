#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stills/engine/StillsOptionTypes.h"

namespace reelkit {

/// One row of "FrameExtract_log.csv".
struct FrameExtractLogEntry {
    std::chrono::system_clock::time_point timestamp;
    std::string sourcePath;
    std::optional<PixelSize> sourceSize;
    std::string cropRect;
    std::string cropMode;
    std::string resizeMode;
    std::optional<PixelSize> outputSize;
    std::string outputPath;
    std::string status;
    std::string note;

    bool operator==(const FrameExtractLogEntry&) const = default;

    /// The twelve columns without a line end; text columns quoted as RFC 4180
    /// asks (a comma, a double quote, a line feed or a carriage return).
    std::string csvRow() const;
};

/// Appends rows to the stills CSV log.
struct FrameExtractLogWriter {
    static constexpr const char* fileName = "FrameExtract_log.csv";
    static constexpr const char* header =
        "timestamp,source,source_w,source_h,crop_rect,crop_mode,resize_mode,out_w,out_h,output,status,note";

    /// Appends `entries` to `file`; a new file gets the header first and
    /// appears whole or not at all, an existing one is only appended to (its
    /// rows are never rewritten). A link at `file` is not followed. Nothing
    /// is touched for no entries. True when the rows were written; else
    /// `reason`, when given, gets the system's text of why not.
    static bool append(const std::vector<FrameExtractLogEntry>& entries, const std::filesystem::path& file,
                       std::string* reason = nullptr);
};

} // namespace reelkit
