#include "mhl/MHLScopePath.h"

#include <fmt/format.h>

namespace reelkit {

std::optional<std::string> scopePathProblem(std::string_view path) {
    if (path.empty()) return "it is empty";
    if (path.find('\0') != std::string_view::npos) return "it contains a NUL character";
    if (path.front() == '/') return "it is absolute";
    if (path.back() == '/') path.remove_suffix(1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component == "." || component == "..") return "it has a \".\" or \"..\" component";
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

MHLUnsafePathError::MHLUnsafePathError(std::string path, const std::string& reason)
    : std::runtime_error(fmt::format("The path \"{}\" does not stay inside its folder: {}.", path, reason)),
      m_path(std::move(path)) {}

std::filesystem::path joinScopePath(const std::filesystem::path& scope,
                                    std::string_view relativePath) {
    if (auto problem = scopePathProblem(relativePath))
        throw MHLUnsafePathError(std::string(relativePath), *problem);
    return scope / std::filesystem::path(std::string(relativePath));
}

} // namespace reelkit
