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
    // What scope / relativePath gives for a relative path, built as one
    // text: a verification joins one for every file it reads.
    const auto& folder = scope.native();
    std::string joined;
    joined.reserve(folder.size() + 1 + relativePath.size());
    joined = folder;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += relativePath;
    return std::filesystem::path(std::move(joined));
}

MHLScopeLookup::MHLScopeLookup(std::filesystem::path scope, const FileSystemAccess& fileSystem)
    : m_scope(std::move(scope))
    , m_fileSystem(fileSystem) {}

bool MHLScopeLookup::isFolder(const std::string& relativePath) {
    if (const auto known = m_folders.find(relativePath); known != m_folders.end()) return known->second;
    FileStatus status;
    const bool folder = !m_fileSystem.status(m_scope / relativePath, false, status) &&
                        status.kind == FileKind::directory;
    m_folders.emplace(relativePath, folder);
    return folder;
}

std::optional<FileKind> MHLScopeLookup::kindAt(std::string_view relativePath) {
    if (scopePathProblem(relativePath)) return std::nullopt;
    if (relativePath.back() == '/') relativePath.remove_suffix(1);
    for (auto slash = relativePath.find('/'); slash != std::string_view::npos;
         slash = relativePath.find('/', slash + 1))
        if (!isFolder(std::string(relativePath.substr(0, slash)))) return std::nullopt;
    FileStatus status;
    if (m_fileSystem.status(m_scope / std::string(relativePath), false, status)) return std::nullopt;
    return status.kind;
}

} // namespace reelkit
