#pragma once

namespace reelkit {

/// The cores this process may run on: taskset and cgroup cpusets narrow it
/// below what the machine has. At least 1.
int usableCores();

} // namespace reelkit
