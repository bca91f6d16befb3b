#include "sync/SyncDateCheck.h"

#include <algorithm>
#include <set>

#include "platform/VolumePaths.h"
#include "sync/SyncPathText.h"

namespace reelkit {
namespace SyncDateCheck {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), digit); }

} // namespace

std::optional<std::string> extractDateToken(std::string_view path) {
    const auto trimmed = detail::trimmedPathText(path);
    if (trimmed.empty()) return std::nullopt;
    const auto name = detail::lastPathComponent(trimmed);
    if (name.empty()) return std::nullopt;

    std::size_t digits = 0;
    while (digits < name.size() && digit(name[name.size() - 1 - digits])) ++digits;
    if (digits == 8) return name.substr(name.size() - 8);
    if (digits > 8) return std::nullopt;

    std::size_t start = name.size();
    while (start > 0 && (digit(name[start - 1]) || name[start - 1] == '-')) --start;
    std::string_view run = std::string_view(name).substr(start);
    while (!run.empty() && run.front() == '-') run.remove_prefix(1);
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto dash = run.find('-');
        pieces.push_back(run.substr(0, dash));
        if (dash == std::string_view::npos) break;
        run.remove_prefix(dash + 1);
    }
    if (pieces.size() != 3) return std::nullopt;
    const bool yearFirst = pieces[0].size() == 4 && pieces[1].size() == 2 && pieces[2].size() == 2;
    const bool yearLast = pieces[0].size() == 2 && pieces[1].size() == 2 && pieces[2].size() == 4;
    if (!(yearFirst || yearLast) || !std::all_of(pieces.begin(), pieces.end(), allDigits)) return std::nullopt;
    return std::string(pieces[0]) + std::string(pieces[1]) + std::string(pieces[2]);
}

std::string displayName(std::string_view path, const VolumePaths& roots) {
    const auto trimmed = detail::trimmedPathText(path);
    const auto parent = detail::deletingLastPathComponent(trimmed);
    const auto parentName = detail::lastPathComponent(parent);
    // A folder right on a mount root is a drive: its own name tells it apart.
    const bool onRoot = !parent.empty() && roots.isRoot(detail::standardizedPath(parent));
    if (!parentName.empty() && parentName != "/" && parentName != "Volumes" && !onRoot) return parentName;
    const auto own = detail::lastPathComponent(trimmed);
    return own.empty() ? std::string(path) : own;
}

Result evaluate(const std::vector<std::string>& paths, const VolumePaths& roots) {
    Result result;
    std::set<std::string> dates;
    for (const auto& path : paths) {
        if (auto token = extractDateToken(path)) {
            dates.insert(*token);
            result.entries.push_back({displayName(path, roots), std::move(*token)});
        }
    }
    result.distinctDates.assign(dates.begin(), dates.end());
    return result;
}

std::string summary(const Result& result) {
    std::string text;
    for (const auto& entry : result.entries) {
        if (!text.empty()) text += ", ";
        text += entry.driveName + ": " + entry.date;
    }
    return text;
}

} // namespace SyncDateCheck
} // namespace reelkit
