#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace reelkit::Relauncher {

/// The shell text that waits (at most 300 polls of 0.1 s) for the process
/// named by its first parameter to end, then starts the program named by
/// its second parameter.
const std::string& script();

/// The shell's arguments: "-c", the script, "reelkit-relaunch", the pid to
/// wait for, the program path.
std::vector<std::string> arguments(const std::string& programPath, pid_t pid);

/// Starts the waiting shell detached, with its standard streams on the null
/// device; true when it could be started. Does not wait for it.
bool relaunch(const std::string& programPath, pid_t afterExitOf);

} // namespace reelkit::Relauncher
