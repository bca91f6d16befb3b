#pragma once

#include "platform/FileWalker.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace reelkit {

// Paths in manifests and chain files come from outside: a path that is
// absolute or walks up with ".." would make a verification read, or a seal
// record, files outside the folder the user chose. Every such path is
// checked once when it is read, and joined onto a folder only through
// joinScopePath.

/// Why `relativePath` cannot name something inside a scope folder, or
/// nothing when it can. Refused: the empty text, an absolute path, a "." or
/// ".." component, and NUL. A trailing "/" is allowed (directory entries
/// are written that way).
std::optional<std::string> scopePathProblem(std::string_view relativePath);

/// A manifest path that does not stay inside its scope.
class MHLUnsafePathError : public std::runtime_error {
public:
    MHLUnsafePathError(std::string path, const std::string& reason);
    const std::string& path() const noexcept { return m_path; }

private:
    std::string m_path;
};

/// `scope` / `relativePath`, after checking `relativePath` as above.
/// @throws MHLUnsafePathError when the path would leave the scope.
std::filesystem::path joinScopePath(const std::filesystem::path& scope,
                                    std::string_view relativePath);

/// What lies at paths inside one scope folder, looked at the way a walk of
/// the scope sees it: no link below the scope folder is followed, not even
/// a folder on the way, so a recorded file behind a link counts as gone,
/// as the walk that seals or verifies the scope never reaches it. Folders
/// on the way are looked at once each.
class MHLScopeLookup {
public:
    MHLScopeLookup(std::filesystem::path scope, const FileSystemAccess& fileSystem);

    /// The kind of the entry at `relativePath` (a trailing "/" allowed);
    /// nothing when there is none, a folder on the way is missing or a
    /// link, its properties cannot be read, or the path leaves the scope.
    std::optional<FileKind> kindAt(std::string_view relativePath);
    /// The same; where the entry or a folder on the way is there but could
    /// not be looked at (no permission, an error of the drive), `problem`
    /// says why, as a verification's row does.
    std::optional<FileKind> kindAt(std::string_view relativePath, std::string& problem);

private:
    struct Folder {
        bool isFolder = false;
        std::string problem;
    };
    const Folder& folderAt(const std::string& relativePath);

    std::filesystem::path m_scope;
    const FileSystemAccess& m_fileSystem;
    std::unordered_map<std::string, Folder> m_folders;
};

} // namespace reelkit
