#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileWalker.h"

namespace reelkit {

/// How a camera names its clips: which separator stands before the clip number.
enum class NumberingStyle { underscoreC, noUnderscoreC, underscoreRoll, trailing };

std::string_view toString(NumberingStyle style) noexcept;

struct ParsedClipName {
    std::string roll;
    /// 0 when the digits do not fit a 64-bit integer.
    std::int64_t clipNumber = 0;
    int digitCount = 0;
    NumberingStyle style = NumberingStyle::trailing;
    friend bool operator==(const ParsedClipName&, const ParsedClipName&) = default;
};

/// One group of clips with holes in its numbering.
struct Gap {
    std::string prefix;
    /// The first missing names (at most RenderCheckEngine::missingNameLimit),
    /// ascending; `missingCount` is the exact total.
    std::vector<std::string> missing;
    std::uint64_t missingCount = 0;
    std::int64_t rangeMin = 0;
    std::int64_t rangeMax = 0;
    std::int64_t totalFound = 0;
    bool collapsed = false;
};

struct GapReport {
    std::vector<Gap> gaps;
    std::vector<std::string> unparsed;
    /// Folders and entries the walk could not read: their clips are unknown.
    std::vector<std::filesystem::path> unreadable;
    /// The walk was stopped part-way: the report covers only what it reached.
    bool stopped = false;
    std::uint64_t totalMissingClips() const noexcept;
};

/// How the two chosen folders lie to each other, judged by the folders
/// themselves (device and inode), not by how their paths are spelled.
enum class FolderOverlap { none, same, transcodesInsideOriginals, originalsInsideTranscodes };

/// A transcode whose name matched but whose file cannot stand in for a render.
struct FaultyTranscode {
    std::filesystem::path path;
    /// Empty when the file is empty (0 bytes); otherwise why it could not be read.
    std::error_code readError;
    friend bool operator==(const FaultyTranscode&, const FaultyTranscode&) = default;
};

struct ComparisonReport {
    std::set<std::string> originalKeys;
    std::map<std::string, std::vector<std::filesystem::path>> duplicates;
    std::int64_t originalFileCount = 0;
    std::set<std::string> transcodeKeys;
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    /// Folders and entries of either tree that could not be read. A report
    /// with any is incomplete and must never be taken for a clean match.
    std::vector<std::filesystem::path> unreadableOriginals;
    std::vector<std::filesystem::path> unreadableTranscodes;
    /// Transcodes counted by name that are empty or cannot be opened and read,
    /// in walk order. Only names are compared otherwise: a transcode that is
    /// short, at another rate or not a movie at all is not detected.
    std::vector<FaultyTranscode> faultyTranscodes;
    FolderOverlap overlap = FolderOverlap::none;
    /// The walks were stopped part-way: the report covers only what they
    /// reached, and must never be taken for a result.
    bool stopped = false;
};

/// Compares a camera-originals tree with a transcodes tree and finds holes in
/// the clip numbering. Reads only; links are not followed. Callable from any
/// thread; a stop request ends a walk at the next entry, and the report then
/// says it was stopped.
struct RenderCheckEngine {
    static constexpr std::size_t missingNameLimit = 1000;

    static ComparisonReport compare(const std::filesystem::path& originalsFolder,
                                    const std::filesystem::path& transcodesFolder,
                                    std::string_view suffix,
                                    const FileSystemAccess& fileSystem = systemFileSystem(),
                                    std::stop_token stop = {});
    static GapReport detectGaps(const std::filesystem::path& folder,
                                const FileSystemAccess& fileSystem = systemFileSystem(),
                                std::stop_token stop = {});
    static std::optional<ParsedClipName> parseRollAndClip(std::string_view name);
};

} // namespace reelkit
