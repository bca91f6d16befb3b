#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// A generation's two files, its manifest and the chain file that lists it,
/// cannot land in one step. Before its manifest is put in place, a seal
/// notes in the history folder which manifest it is about to add and that
/// manifest's C4 id, and removes the note once the chain lists it: a seal
/// cut short (a crash, a kill, a power cut) leaves the note beside a
/// manifest that nothing lists, and the next seal sets that manifest aside
/// before it reads the history. A manifest is set aside by renaming it
/// beside itself to a name no reader takes for a generation (every reader
/// reads each "*.mhl" of an "ascmhl" folder), so nothing is lost.
namespace MHLGenerationSetAside {

/// What a set-aside manifest's name ends in.
inline constexpr std::string_view suffix = ".set-aside";
/// The note of a generation being added, in the history folder.
inline constexpr std::string_view pendingFileName = ".reelkit-pending-generation";

/// One generation a seal wrote: its manifest, the C4 id of its bytes, and
/// the chain file as it was before (none when there was no chain file).
struct Written {
    std::filesystem::path manifest;
    std::string c4;
    std::filesystem::path chain;
    std::optional<std::string> previousChain;
};

/// Notes, durably, that the manifest `manifestName` whose C4 id is `c4` is
/// being added to the history folder `folder`. @throws FileError.
void notePending(const std::filesystem::path& folder, std::string_view manifestName, std::string_view c4);
/// Removes the note of `folder` once the chain lists the manifest.
void clearPending(const std::filesystem::path& folder);

/// What a seal cut short left in the history folder `folder`, whose chain
/// lists `chained` (manifest file names): the manifest the note names is
/// set aside when no chain lists it and its bytes are still those noted (a
/// manifest edited since is no longer what the seal wrote, and is left to
/// the history's checks); the note goes once it is dealt with. Returns the
/// set-aside manifest. @throws FileError when the rename fails.
std::optional<std::filesystem::path> recover(const std::filesystem::path& folder,
                                             const std::vector<std::string>& chained);

/// Renames `manifest` to a free name beside it that ends in `suffix`, and
/// makes the rename durable. Returns the new path.
/// @throws FileError naming the manifest.
std::filesystem::path setAside(const std::filesystem::path& manifest);

/// Takes back generations a seal wrote, the last written first: the note
/// is written, the chain file put back as it was (removed when there was
/// none), the manifest set aside and the note removed, so that a crash on
/// the way leaves what recover() finishes. Returns the set-aside manifests;
/// what could not be taken back is added to `failures`.
std::vector<std::filesystem::path> withdraw(const std::vector<Written>& written, std::vector<std::string>& failures);

} // namespace MHLGenerationSetAside
} // namespace reelkit
