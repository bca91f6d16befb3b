#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "platform/FileDescriptor.h"

namespace reelkit {

/// A folder that a run writes or seals is held by one run at a time,
/// whatever process or user runs it on this machine: two copies into one
/// folder take each other's half-written files for unfinished copies, a
/// seal records a file while it is being rewritten, and a seal's recovery
/// would set aside the generation of a run still under way. The claim is
/// the system's lock on the folder itself, which every run of every process
/// sees (two claims in one process conflict as well) and which leaves
/// nothing on the drive (nothing a seal or another ASC MHL tool would find);
/// it goes with the process, however that ends.
namespace FolderHold {

/// The folder is held for as long as this is kept.
struct Held {
    FileDescriptor folder;
};
/// Another run holds it: "PID 4242 (user anna)", or "another process" when
/// the kernel does not tell which.
struct HeldElsewhere {
    std::string holder;
};
/// The drive takes no such lock (some network file systems), or the folder
/// cannot be opened: it is not held, and why.
struct CannotHold {
    std::string why;
};
using Outcome = std::variant<Held, HeldElsewhere, CannotHold>;

/// Takes the hold on the folder `folder`, which must exist, without waiting.
Outcome take(const std::filesystem::path& folder);

} // namespace FolderHold
} // namespace reelkit
