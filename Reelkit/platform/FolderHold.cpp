#include "platform/FolderHold.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>

#include "platform/FileLockHolder.h"

namespace reelkit::FolderHold {

Outcome take(const std::filesystem::path& folder) {
    // Read-only, as any user who may write into the folder can open it; the
    // descriptor is never handed to a copy program.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return CannotHold{std::system_category().message(errno)};
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            const auto pid = flockHolder(fd.get());
            return HeldElsewhere{pid ? processText(*pid) : std::string("another process")};
        }
        return CannotHold{std::system_category().message(errno)};
    }
    return Held{std::move(fd)};
}

} // namespace reelkit::FolderHold
