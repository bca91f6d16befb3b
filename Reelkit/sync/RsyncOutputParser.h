#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sync/SyncProgress.h"

namespace reelkit {

/// Reads rsync's standard output one line at a time (verbose, "--progress",
/// "--stats", with or without "--human-readable") and says what each line
/// is. Remembers the last file name, which becomes the current file of the
/// progress lines after it. One parser per copy; not thread-safe.
class RsyncOutputParser {
public:
    struct FilenameHeader {
        /// The trimmed line.
        std::string name;
        friend bool operator==(const FilenameHeader&, const FilenameHeader&) = default;
    };
    struct StartedFileList {
        friend bool operator==(const StartedFileList&, const StartedFileList&) = default;
    };
    using InfoKind = std::variant<FilenameHeader, StartedFileList>;

    /// One line of the closing statistics block fills its own figure.
    struct StatsSummary {
        std::optional<int> totalFiles;             ///< "Number of files:"
        std::optional<int> transferredFiles;       ///< "Number of regular files transferred:"
        std::optional<std::int64_t> totalBytes;    ///< "Total file size:"
        std::optional<std::int64_t> transferredBytes; ///< "Total transferred file size:"
        friend bool operator==(const StatsSummary&, const StatsSummary&) = default;
    };

    struct Noise {
        friend bool operator==(const Noise&, const Noise&) = default;
    };

    using ParseResult = std::variant<InfoKind, SyncProgress, StatsSummary, Noise>;
    using Now = std::function<std::chrono::system_clock::time_point()>;

    /// `now` stamps each progress (the system clock when not given).
    explicit RsyncOutputParser(Now now = {});

    ParseResult parse(std::string_view line);

    const std::optional<std::string>& lastFilename() const noexcept { return m_lastFilename; }

    /// A byte figure as rsync prints it: "1,234,567"; "1.5K" (×1000);
    /// "1.5KiB" (×1024); units K, M, G and T, any letter case. Nothing when
    /// it is not a figure or lies outside the signed 64-bit range.
    static std::optional<std::int64_t> parseBytes(std::string_view text);

private:
    std::optional<SyncProgress> matchPerFileProgress(std::string_view line) const;

    Now m_now;
    std::optional<std::string> m_lastFilename;
};

} // namespace reelkit
