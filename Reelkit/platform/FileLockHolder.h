#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace reelkit {

/// The process of this host that holds the system's lock (flock) on the
/// file or folder open at `fd`, as the kernel lists it in /proc/locks: the
/// one answer that holds even when the holder could note nothing of its
/// own. Nothing when no such lock is listed or the list cannot be read.
std::optional<pid_t> flockHolder(int fd);

/// "PID 4242 (user anna)", or "PID 4242" when its owner cannot be told.
std::string processText(pid_t pid);

} // namespace reelkit
