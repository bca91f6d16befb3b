#include "platform/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace reelkit {

std::error_code renameNoReplace(const std::filesystem::path& from,
                                const std::filesystem::path& to) noexcept {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
        0)
        return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return {error, std::generic_category()};
    // File systems without the flag: a link() + unlink() pair never replaces.
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(from, ec))) {
        if (std::filesystem::exists(std::filesystem::symlink_status(to, ec)))
            return {EEXIST, std::generic_category()};
        if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
        return {};
    }
    if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    ::unlink(from.c_str());
    return {};
}

} // namespace reelkit
