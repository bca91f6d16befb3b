#pragma once

// The ASC MHL reference tool ("ascmhl") where it is installed on PATH: what
// it makes of this engine's histories, and histories it writes itself.

#include "platform/ChildProcess.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit::test {

inline std::optional<std::filesystem::path> installedReferenceTool() {
    const char* path = std::getenv("PATH");
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
        const auto colon = rest.find(':');
        const auto folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) continue;
        const auto candidate = std::filesystem::path(folder) / "ascmhl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

/// Runs the installed reference tool; nothing when it is not installed.
inline std::optional<ChildRunResult> runReferenceTool(const std::vector<std::string>& arguments) {
    const auto tool = installedReferenceTool();
    if (!tool) return std::nullopt;
    return runChild({*tool, arguments});
}

} // namespace reelkit::test
