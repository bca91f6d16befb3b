/*
 * Decides whether a path text may be joined onto a folder, joins it, and tells what lies there
 * without following links below that folder. scopePathProblem holds the one rule for the text:
 * joinScopePath turns its answer into an exception, MHLScopeLookup into an empty result. kindAt
 * checks the folders on the way through folderAt, which keeps each answer, failures included, as
 * long as the lookup lives, so a folder changed on disk later is still reported as first seen.
 */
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
        // Whole components are compared: "a/../b" is refused at its second one, while a name such
        // as "..a" passes.
        if (component == "." || component == "..") return "it has a \".\" or \"..\" component";
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

// The base is initialised before m_path, so the message is formatted while `path` still holds its
// text.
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
    // A scope of "/" gets no second slash, and an empty scope none at all, which would make the
    // result absolute.
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += relativePath;
    return std::filesystem::path(std::move(joined));
}

MHLScopeLookup::MHLScopeLookup(std::filesystem::path scope, const FileSystemAccess& fileSystem)
    : m_scope(std::move(scope))
    , m_fileSystem(fileSystem) {}

namespace {

/// Why `relativePath` could not be looked at, or nothing when `error` says
/// only that nothing is there: search permission is a property of the
/// folder that holds it.
std::string lookProblem(std::string_view relativePath, std::error_code error) {
    if (!error || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return {};
    const auto slash = relativePath.rfind('/');
    // For "a/b/c" the message names "a/b"; a name at the top has no such folder and gets the
    // general text.
    if (error == std::errc::permission_denied && slash != std::string_view::npos)
        return fmt::format("its folder {} could not be listed: {}", relativePath.substr(0, slash), error.message());
    return "its properties could not be read: " + error.message();
}

} // namespace

const MHLScopeLookup::Folder& MHLScopeLookup::folderAt(const std::string& relativePath) {
    if (const auto known = m_folders.find(relativePath); known != m_folders.end()) return known->second;
    FileStatus status;
    const auto error = m_fileSystem.status(m_scope / relativePath, false, status);
    // A link or a file in a folder's place gives isFolder false with an empty problem: it counts
    // as absent, not as unreadable.
    Folder folder{!error && status.kind == FileKind::directory, lookProblem(relativePath, error)};
    // The reference outlives later insertions, since an unordered_map never moves its elements.
    return m_folders.emplace(relativePath, std::move(folder)).first->second;
}

std::optional<FileKind> MHLScopeLookup::kindAt(std::string_view relativePath) {
    std::string ignored;
    return kindAt(relativePath, ignored);
}

std::optional<FileKind> MHLScopeLookup::kindAt(std::string_view relativePath, std::string& problem) {
    problem.clear();
    if (scopePathProblem(relativePath)) return std::nullopt;
    if (relativePath.back() == '/') relativePath.remove_suffix(1);
    // For "a/b/c" this checks "a", then "a/b". Not following links covers only a path's last name,
    // so each folder must pass before anything below it is looked at.
    for (auto slash = relativePath.find('/'); slash != std::string_view::npos;
         slash = relativePath.find('/', slash + 1)) {
        const auto& folder = folderAt(std::string(relativePath.substr(0, slash)));
        if (folder.isFolder) continue;
        problem = folder.problem;
        return std::nullopt;
    }
    FileStatus status;
    if (const auto error = m_fileSystem.status(m_scope / std::string(relativePath), false, status)) {
        problem = lookProblem(relativePath, error);
        return std::nullopt;
    }
    return status.kind;
}

} // namespace reelkit
