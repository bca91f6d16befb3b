#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/OwnModule.h"
#include "platform/StillMetadataModule.h"

namespace reelkit {

/// The still-metadata module (EXIF, XMP and IPTC through the system's
/// metadata library), opened the first time a still is read or written:
/// neither it nor the library it links is loaded each time the program
/// starts. Looked for beside the executable, then where the build made it,
/// then where an install puts it (../lib/reelkit beside the executable).
class StillMetadataLibrary {
public:
    /// The module's functions, opened on the first call.
    /// @throws std::runtime_error "the still metadata module could not be
    ///         opened: REASON".
    static const ReelkitStillMetadataFunctions& get();
    /// Null instead of the exception.
    static const ReelkitStillMetadataFunctions* find();
    /// Why find() gives null; empty when the module is open.
    static const std::string& error();

    using Opened = OwnModule::Opened<ReelkitStillMetadataFunctions>;
    /// The first of `candidates` that exists, opened: its functions, or why
    /// it could not be opened (the loader's reason: a library it needs is
    /// missing, say); when none exists, a sentence naming them all.
    static Opened open(const std::vector<std::filesystem::path>& candidates);
    /// Where the module is looked for, in order, by a program in
    /// `executableFolder` (empty when unknown).
    static std::vector<std::filesystem::path>
    candidates(const std::filesystem::path& executableFolder);
};

} // namespace reelkit
