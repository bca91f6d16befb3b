#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "platform/FileDescriptor.h"

namespace reelkit {

/// A destination's card folder is written by one run at a time, whatever
/// process or user runs it on this machine: two copies into one folder take
/// each other's half-written files for unfinished copies, and a seal then
/// records a file while it is being rewritten. The claim is the system's
/// lock on the folder itself, which every run of every process sees and
/// which leaves nothing on the drive (nothing a seal or another ASC MHL tool
/// would find); it goes with the process, however that ends.
namespace SyncDestinationHold {

/// The folder is held for as long as this is kept.
struct Held {
    FileDescriptor folder;
};
/// Another run holds it: "PID 4242 (user anna)", or "another process" when
/// the kernel does not tell which.
struct HeldElsewhere {
    std::string holder;
};
/// The drive takes no such lock (some network file systems): the folder
/// is not held, and why.
struct CannotHold {
    std::string why;
};
using Outcome = std::variant<Held, HeldElsewhere, CannotHold>;

/// Takes the hold on the folder `folder`, which must exist, without waiting.
Outcome take(const std::filesystem::path& folder);

} // namespace SyncDestinationHold
} // namespace reelkit
