#pragma once

#include <filesystem>

namespace reelkit {

/// Shows a folder in the desktop's file manager. A seam, so that tests and
/// callers without a desktop session need no session bus. Main thread only.
class FileManagerRevealer {
public:
    virtual ~FileManagerRevealer() = default;
    /// Hands `folder` to the file manager, which shows it selected in its
    /// parent. True when a file manager took it; false otherwise. Callers
    /// pass folders only: a file is never opened.
    virtual bool revealFolder(const std::filesystem::path& folder) = 0;
    /// Shows `file` selected in its folder. Without a way to select a file,
    /// its folder is shown; the file itself is never opened.
    virtual bool revealFile(const std::filesystem::path& file) { return revealFolder(file.parent_path()); }
};

/// The freedesktop file-manager interface
/// (org.freedesktop.FileManager1.ShowItems on the session bus); when no file
/// manager answers there, the folder itself is opened with the desktop's
/// handler for folders. Refuses anything that is not a folder at the moment
/// of the call.
class DesktopFileManagerRevealer final : public FileManagerRevealer {
public:
    bool revealFolder(const std::filesystem::path& folder) override;
    /// ShowItems with the file's URI; when no file manager answers, its
    /// folder is opened instead.
    bool revealFile(const std::filesystem::path& file) override;
};

} // namespace reelkit
