#include "sync/SyncAutoLoad.h"

#include <algorithm>

#include "platform/VolumePaths.h"
#include "sync/SyncPathText.h"

namespace reelkit::SyncAutoLoad {
namespace {

std::string trimmedText(std::string_view text) { return std::string(detail::trimmedPathText(text)); }

} // namespace

std::optional<std::string> targetFolder(std::string_view reference) {
    const auto trimmed = detail::trimmedPathText(reference);
    if (trimmed.empty()) return std::nullopt;
    const auto name = trimmedText(detail::lastPathComponent(detail::standardizedPath(trimmed).string()));
    if (name.empty() || name == "/") return std::nullopt;
    return name;
}

std::optional<std::string> volumeRoot(std::string_view path, const VolumePaths& roots) {
    const auto clean = detail::standardizedPath(detail::trimmedPathText(path));
    if (const auto folder = roots.volumeFolder(clean)) return folder->string();
    return std::nullopt;
}

std::optional<std::string> subpathBelowVolume(std::string_view reference, const VolumePaths& roots) {
    const auto clean = detail::standardizedPath(detail::trimmedPathText(reference)).string();
    if (const auto root = volumeRoot(clean, roots)) {
        const auto prefix = *root + "/";
        if (clean.size() > prefix.size() && clean.compare(0, prefix.size(), prefix) == 0)
            return clean.substr(prefix.size());
        return std::nullopt;
    }
    auto name = detail::lastPathComponent(clean);
    if (name.empty() || name == "/") return std::nullopt;
    return name;
}

std::vector<std::string> fill(std::string_view reference, const std::vector<std::string>& externalVolumePaths,
                              int maxCount, const VolumePaths& roots) {
    const auto trimmed = trimmedText(reference);
    if (trimmed.empty() || maxCount <= 0) return {};
    const auto subpath = subpathBelowVolume(trimmed, roots);
    if (!subpath) return {};
    const auto ownRoot = volumeRoot(trimmed, roots);
    std::vector<std::string> result{trimmed};
    for (const auto& volume : externalVolumePaths) {
        const auto clean = detail::standardizedPath(detail::trimmedPathText(volume));
        if (ownRoot && clean == *ownRoot) continue;
        auto candidate = (clean / *subpath).string();
        if (std::find(result.begin(), result.end(), candidate) == result.end()) result.push_back(std::move(candidate));
    }
    if (result.size() > static_cast<std::size_t>(maxCount)) result.resize(static_cast<std::size_t>(maxCount));
    return result;
}

} // namespace reelkit::SyncAutoLoad
