#include "render_check/RenderCheckEngine.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "platform/CanonicalText.h"
#include "platform/RegexPattern.h"
#include "platform/UTF8Text.h"
#include "platform/UnicodeText.h"

namespace reelkit {
namespace {

const std::set<std::string>& sourceExtensions() {
    static const std::set<std::string> table{".mov", ".mxf", ".r3d",  ".cine", ".mp4", ".ari",
                                             ".arx", ".dng", ".braw", ".krw",  ".crm"};
    return table;
}

const std::set<std::string>& transcodeExtensions() {
    static const std::set<std::string> table{".mov", ".mxf"};
    return table;
}

// Function-local statics: compiled once, thread-safe, read-only afterwards.
// The frame-number rule keeps what follows a trailing line break, as an
// end-anchored removal would.
const RegexPattern& frameSequencePattern() {
    static const RegexPattern pattern{R"((?s)^(.*)_(?:\d{6}|\d{3})(\R?)$)"};
    return pattern;
}
const RegexPattern& avidAudioPattern() {
    static const RegexPattern pattern{R"(_A\d+\.mxf$)", RegexPattern::Case::insensitive};
    return pattern;
}
const RegexPattern& trailing001Pattern() {
    static const RegexPattern pattern{R"((?s)^(.*)_001(\R?)$)"};
    return pattern;
}
const RegexPattern& baseRollPattern() {
    static const RegexPattern pattern{R"(^(.+)_\d+$)"};
    return pattern;
}

struct StylePattern {
    NumberingStyle style;
    RegexPattern pattern;
};

const std::vector<StylePattern>& stylePatterns() {
    static const std::vector<StylePattern> patterns = [] {
        std::vector<StylePattern> list;
        list.push_back({NumberingStyle::underscoreC, RegexPattern{R"(^(.+?)_C(\d+))"}});
        list.push_back({NumberingStyle::noUnderscoreC, RegexPattern{R"(^([A-Z]+\d+)C(\d+))"}});
        list.push_back({NumberingStyle::underscoreRoll, RegexPattern{R"(^([A-Z]+_\d+)C(\d+))"}});
        list.push_back({NumberingStyle::trailing, RegexPattern{R"(^(.+?)_(\d+)$)"}});
        return list;
    }();
    return patterns;
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

std::string stemOf(const std::filesystem::path& path) {
    return path.stem().string();
}

/// Removes the part a pattern of the form ^(.*)<cut>(\R?)$ cuts out.
std::string withoutMatch(const RegexPattern& pattern, const std::string& text) {
    if (auto groups = pattern.captures(text)) return (*groups)[1] + (*groups)[2];
    return text;
}

std::string clipKey(std::string_view stem) {
    return UnicodeText::lowerCased(CanonicalText::composed(stem));
}

/// Regular files below `folder`, links not followed, in name order. What
/// cannot be read goes to `unreadable`. False when `stop` ended the walk.
bool forEachFile(const std::filesystem::path& folder, const FileSystemAccess& fileSystem,
                 std::vector<std::filesystem::path>& unreadable,
                 const std::function<void(const FileWalkEntry&)>& body, std::stop_token stop) {
    FileWalkOptions options;
    options.sortByName = true;
    FileWalker walker(options, fileSystem);
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        if (!entry.status) {
            unreadable.push_back(entry.path);
        } else if (entry.isRegularFile()) {
            body(entry);
        }
        return WalkAction::proceed;
    };
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code) {
        unreadable.push_back(entry.path);
        return WalkAction::proceed;
    };
    return walker.walk(folder, callbacks, stop) != WalkOutcome::cancelled && !stop.stop_requested();
}

std::int64_t integerOf(std::string_view digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
    return value;
}

int codePointCount(std::string_view text) {
    int count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string_view separatorOf(NumberingStyle style) {
    switch (style) {
    case NumberingStyle::underscoreC:
        return "_C";
    case NumberingStyle::noUnderscoreC:
    case NumberingStyle::underscoreRoll:
        return "C";
    case NumberingStyle::trailing:
        return "_";
    }
    return "_";
}

struct ClipGroup {
    NumberingStyle style;
    bool collapsed = false;
    int digitCount = 0;
    std::vector<std::int64_t> numbers;
};

/// The holes of one group, counted from the distances between the distinct
/// numbers so that a range of billions costs no more than a range of ten.
std::optional<Gap> gapOf(const std::string& roll, ClipGroup& group) {
    auto& numbers = group.numbers;
    if (numbers.size() < 2) return std::nullopt;
    std::sort(numbers.begin(), numbers.end());
    Gap gap;
    gap.rangeMin = numbers.front();
    gap.rangeMax = numbers.back();
    gap.totalFound = static_cast<std::int64_t>(numbers.size());
    gap.collapsed = group.collapsed;
    gap.prefix = roll + (group.collapsed ? "_*" : "") + std::string(separatorOf(group.style));
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        const std::int64_t low = numbers[i - 1];
        const std::int64_t high = numbers[i];
        if (high - low < 2) continue;
        gap.missingCount += static_cast<std::uint64_t>(high - low - 1);
        for (std::int64_t n = low + 1;
             n < high && gap.missing.size() < RenderCheckEngine::missingNameLimit; ++n) {
            gap.missing.push_back(gap.prefix + fmt::format("{:0{}d}", n, group.digitCount));
        }
    }
    if (gap.missingCount == 0) return std::nullopt;
    return gap;
}

std::optional<std::pair<dev_t, ino_t>> identityOf(const std::filesystem::path& folder,
                                                  const FileSystemAccess& fileSystem) {
    FileStatus status;
    if (fileSystem.status(folder, true, status) || status.kind != FileKind::directory) return std::nullopt;
    return std::pair{status.device, status.inode};
}

/// Whether `inner`, or one of the folders above it, is `outer`. The parents
/// are those of the folder's real location, so a link or a bind mount that
/// leads into the other tree is seen for what it is.
bool liesWithin(const std::filesystem::path& inner, std::pair<dev_t, ino_t> outer,
                const FileSystemAccess& fileSystem) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::canonical(inner, error);
    if (error) return false;
    while (true) {
        if (identityOf(folder, fileSystem) == outer) return true;
        if (!folder.has_relative_path()) return false;
        folder = folder.parent_path();
    }
}

FolderOverlap overlapOf(const std::filesystem::path& originals, const std::filesystem::path& transcodes,
                        const FileSystemAccess& fileSystem) {
    const auto originalsId = identityOf(originals, fileSystem);
    const auto transcodesId = identityOf(transcodes, fileSystem);
    if (!originalsId || !transcodesId) return FolderOverlap::none;
    if (*originalsId == *transcodesId) return FolderOverlap::same;
    if (liesWithin(transcodes, *originalsId, fileSystem)) return FolderOverlap::transcodesInsideOriginals;
    if (liesWithin(originals, *transcodesId, fileSystem)) return FolderOverlap::originalsInsideTranscodes;
    return FolderOverlap::none;
}

} // namespace

std::string_view toString(NumberingStyle style) noexcept {
    switch (style) {
    case NumberingStyle::underscoreC:
        return "underscoreC";
    case NumberingStyle::noUnderscoreC:
        return "noUnderscoreC";
    case NumberingStyle::underscoreRoll:
        return "underscoreRoll";
    case NumberingStyle::trailing:
        return "trailing";
    }
    return "trailing";
}

std::uint64_t GapReport::totalMissingClips() const noexcept {
    std::uint64_t total = 0;
    for (const auto& gap : gaps) {
        total = gap.missingCount > std::numeric_limits<std::uint64_t>::max() - total
                    ? std::numeric_limits<std::uint64_t>::max()
                    : total + gap.missingCount;
    }
    return total;
}

std::optional<ParsedClipName> RenderCheckEngine::parseRollAndClip(std::string_view name) {
    for (const auto& [style, pattern] : stylePatterns()) {
        auto groups = pattern.captures(name);
        if (!groups || groups->size() < 3 || (*groups)[1].empty() || (*groups)[2].empty()) continue;
        ParsedClipName parsed;
        parsed.roll = (*groups)[1];
        parsed.clipNumber = integerOf((*groups)[2]);
        parsed.digitCount = codePointCount((*groups)[2]);
        parsed.style = style;
        return parsed;
    }
    return std::nullopt;
}

ComparisonReport RenderCheckEngine::compare(const std::filesystem::path& originalsFolder,
                                            const std::filesystem::path& transcodesFolder,
                                            std::string_view suffix,
                                            const FileSystemAccess& fileSystem,
                                            std::stop_token stop) {
    ComparisonReport report;
    report.overlap = overlapOf(originalsFolder, transcodesFolder, fileSystem);
    std::map<std::string, std::vector<std::filesystem::path>> table;
    const bool originalsWalked = forEachFile(
        originalsFolder, fileSystem, report.unreadableOriginals,
        [&](const FileWalkEntry& entry) {
            const auto& file = entry.path;
            if (!sourceExtensions().count(lowerExtension(file))) return;
            ++report.originalFileCount;
            const std::string stem = withoutMatch(frameSequencePattern(), stemOf(file));
            table[clipKey(stem)].push_back(file);
        },
        stop);
    if (!originalsWalked) {
        report.stopped = true;
        return report;
    }
    for (const auto& [key, files] : table) {
        report.originalKeys.insert(key);
        if (files.size() < 2) continue;
        std::set<std::filesystem::path> parents;
        for (const auto& file : files)
            parents.insert(file.parent_path());
        if (parents.size() >= 2) report.duplicates.emplace(key, files);
    }

    const std::string trimmedSuffix{trimSpacesAndTabs(suffix)};
    const bool transcodesWalked = forEachFile(transcodesFolder, fileSystem, report.unreadableTranscodes,
                [&](const FileWalkEntry& entry) {
                    const auto& file = entry.path;
                    if (!transcodeExtensions().count(lowerExtension(file))) return;
                    if (avidAudioPattern().matches(file.filename().string())) return;
                    if (entry.status->size == 0) {
                        report.faultyTranscodes.push_back({file, {}});
                    } else if (const auto error = fileSystem.probeRead(file)) {
                        report.faultyTranscodes.push_back({file, error});
                    }
                    std::string stem = stemOf(file);
                    if (!trimmedSuffix.empty() && stem.size() >= trimmedSuffix.size() &&
                        stem.compare(stem.size() - trimmedSuffix.size(), trimmedSuffix.size(),
                                     trimmedSuffix) == 0) {
                        stem.resize(stem.size() - trimmedSuffix.size());
                    }
                    report.transcodeKeys.insert(clipKey(stem));
                }, stop);
    if (!transcodesWalked) {
        report.stopped = true;
        return report;
    }

    std::set_difference(report.originalKeys.begin(), report.originalKeys.end(),
                        report.transcodeKeys.begin(), report.transcodeKeys.end(),
                        std::back_inserter(report.missing));
    std::set_difference(report.transcodeKeys.begin(), report.transcodeKeys.end(),
                        report.originalKeys.begin(), report.originalKeys.end(),
                        std::back_inserter(report.extra));
    return report;
}

GapReport RenderCheckEngine::detectGaps(const std::filesystem::path& folder,
                                        const FileSystemAccess& fileSystem, std::stop_token stop) {
    GapReport report;
    std::vector<ParsedClipName> parsedNames;
    const bool walked = forEachFile(folder, fileSystem, report.unreadable, [&](const FileWalkEntry& entry) {
        const auto& file = entry.path;
        if (!sourceExtensions().count(lowerExtension(file))) return;
        const std::string stem = withoutMatch(trailing001Pattern(), stemOf(file));
        if (auto parsed = parseRollAndClip(stem)) {
            parsedNames.push_back(std::move(*parsed));
        } else {
            report.unparsed.push_back(stem);
        }
    }, stop);
    if (!walked) {
        report.stopped = true;
        return report;
    }

    auto baseRollOf = [](const ParsedClipName& name) -> std::optional<std::string> {
        if (name.style == NumberingStyle::underscoreRoll) return std::nullopt;
        auto groups = baseRollPattern().captures(name.roll);
        if (!groups || (*groups)[1].empty()) return std::nullopt;
        return (*groups)[1];
    };
    std::map<std::string, int> baseRollCounts;
    for (const auto& name : parsedNames) {
        if (auto base = baseRollOf(name)) ++baseRollCounts[*base];
    }

    std::map<std::string, ClipGroup> groups;
    for (const auto& name : parsedNames) {
        std::string key = name.roll;
        bool collapsed = false;
        if (auto base = baseRollOf(name); base && baseRollCounts[*base] > 1) {
            key = *base;
            collapsed = true;
        }
        auto [it, created] = groups.try_emplace(key);
        if (created) {
            it->second.style = name.style;
            it->second.collapsed = collapsed;
        }
        it->second.numbers.push_back(name.clipNumber);
        it->second.digitCount = std::max(it->second.digitCount, name.digitCount);
    }
    for (auto& [roll, group] : groups) {
        if (auto gap = gapOf(roll, group)) report.gaps.push_back(std::move(*gap));
    }
    return report;
}

} // namespace reelkit
