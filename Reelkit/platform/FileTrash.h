#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace reelkit {

/// Moving items to the user's Trash, where they can be restored. Engines take
/// this seam so that tests can fail a move on purpose.
class FileTrash {
public:
    virtual ~FileTrash() = default;
    /// Moves `item` (a file, a link or a folder) to the Trash. Returns a
    /// readable description of the failure, empty on success; on failure the
    /// item stays where it was.
    virtual std::string moveToTrash(const std::filesystem::path& item) = 0;
    /// Whether `folder` is a trash can. Walks must not enter one: trashing
    /// its content again would orphan the restore records.
    virtual bool isTrashFolder(const std::filesystem::path& folder) const = 0;
    /// Whether `path` or one of its parent folders is a trash can.
    bool isInsideTrash(const std::filesystem::path& path) const;
};

/// Whether a folder of this name is a volume's trash can (".Trash" or
/// ".Trash-" followed by a user number), whoever it belongs to.
bool isVolumeTrashName(std::string_view name) noexcept;

/// The freedesktop.org Trash layout, version 1.0: the home trash for items on
/// the home trash's file system, else the item's volume trash
/// ($topdir/.Trash/$uid when that shared folder is sticky and not a link,
/// else $topdir/.Trash-$uid). An item is only ever renamed into a trash on
/// its own file system: there is no copy across devices.
class FreedesktopTrash final : public FileTrash {
public:
    /// The home trash: $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash.
    static std::filesystem::path homeTrashFromEnvironment();

    explicit FreedesktopTrash(std::filesystem::path homeTrash = homeTrashFromEnvironment(),
                              uid_t uid = ::getuid());

    std::string moveToTrash(const std::filesystem::path& item) override;
    bool isTrashFolder(const std::filesystem::path& folder) const override;

    const std::filesystem::path& homeTrash() const noexcept { return m_homeTrash; }

private:
    std::filesystem::path m_homeTrash;
    uid_t m_uid;
};

} // namespace reelkit
