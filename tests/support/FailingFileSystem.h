#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileWalker.h"

namespace reelkit::test {

/// The real file system, with chosen folders that cannot be listed and
/// entries whose properties cannot be read: the failures of a dying drive,
/// which chmod cannot produce when tests run as root.
class FailingFileSystem final : public FileSystemAccess {
public:
    std::set<std::filesystem::path> unlistable, unstatable, unreadable;
    /// Whether listings tell each entry's kind, as the system's do: a walk
    /// that needs no more then asks nothing of the entries.
    bool listsKinds = false;

    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        if (unlistable.count(directory)) return std::make_error_code(std::errc::permission_denied);
        return systemFileSystem().listDirectory(directory, followLinks, names);
    }
    std::error_code listDirectoryKinds(const std::filesystem::path& directory, bool followLinks,
                                       std::vector<ListedName>& entries) const override {
        if (!listsKinds) return FileSystemAccess::listDirectoryKinds(directory, followLinks, entries);
        if (unlistable.count(directory)) return std::make_error_code(std::errc::permission_denied);
        return systemFileSystem().listDirectoryKinds(directory, followLinks, entries);
    }
    std::error_code status(const std::filesystem::path& path, bool followLinks,
                           FileStatus& out) const override {
        if (unstatable.count(path)) return std::make_error_code(std::errc::io_error);
        return systemFileSystem().status(path, followLinks, out);
    }
    std::error_code probeRead(const std::filesystem::path& path) const override {
        if (unreadable.count(path)) return std::make_error_code(std::errc::io_error);
        return systemFileSystem().probeRead(path);
    }
};

/// A folder without search permission, as chmod 000 makes it for anyone
/// but root: it cannot be listed, and nothing in it can be looked at.
class LockedFolder final : public FileSystemAccess {
public:
    explicit LockedFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        if (directory == m_folder || inside(directory)) return std::make_error_code(std::errc::permission_denied);
        return systemFileSystem().listDirectory(directory, followLinks, names);
    }
    std::error_code status(const std::filesystem::path& path, bool followLinks, FileStatus& out) const override {
        if (inside(path)) return std::make_error_code(std::errc::permission_denied);
        return systemFileSystem().status(path, followLinks, out);
    }

private:
    bool inside(const std::filesystem::path& path) const {
        const auto text = path.string(), folder = m_folder.string() + "/";
        return text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0;
    }
    std::filesystem::path m_folder;
};

} // namespace reelkit::test
