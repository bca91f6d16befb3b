#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mhl/MHLManifest.h"

namespace reelkit {

/// A generation's two files, its manifest and the chain file that lists it,
/// cannot land in one step, and a generation vouches for a copy only once
/// the run it belongs to has ended well. Before its manifest is put in
/// place, a seal notes in the history folder which manifest it is about to
/// add and that manifest's C4 id; the note goes once the seal, or the run
/// it belongs to, has ended well (keep()). A seal or run cut short (a
/// crash, a kill, a power cut) or failed leaves the note beside its
/// generation, listed by the chain or not, and the next seal sets that
/// generation aside before it reads the history, as long as it is still
/// the history's newest and its bytes are still those noted. A manifest is
/// set aside by renaming it beside itself to a name no reader takes for a
/// generation (every reader reads each "*.mhl" of an "ascmhl" folder), so
/// nothing is lost; other ASC MHL tools leave the note alone, as every
/// file of "ascmhl" but its manifests and chain.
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
/// Removes the note of `folder`: its generation is kept.
void clearPending(const std::filesystem::path& folder);

/// What a seal or run cut short left in the history folder `folder`, whose
/// chain lists `chain`: the manifest the note names is set aside when no
/// chain entry builds on it (it is unlisted, or the newest entry, listed
/// with the noted id) and its bytes are still those noted; a listed one is
/// first taken out of the chain, which is removed when nothing else is
/// left in it. A manifest edited since is no longer what the seal wrote,
/// and is left to the history's checks with its note; one that a later
/// generation follows is kept. The note goes once it is dealt with.
/// Returns the set-aside manifest. @throws FileError when the chain cannot
/// be rewritten or the rename fails.
std::optional<std::filesystem::path> recover(const std::filesystem::path& folder,
                                             const std::vector<MHLChainEntry>& chain);

/// Renames `manifest` to a free name beside it that ends in `suffix`, and
/// makes the rename durable. Returns the new path.
/// @throws FileError naming the manifest.
std::filesystem::path setAside(const std::filesystem::path& manifest);

/// Takes back generations a seal wrote, the last written first: the note
/// is written, the chain file put back as it was (removed when there was
/// none), the manifest set aside and the note removed, so that a crash on
/// the way leaves what recover() finishes. Returns the set-aside manifests;
/// what could not be taken back is added to `failures`, and keeps its note
/// for the next seal to finish.
std::vector<std::filesystem::path> withdraw(const std::vector<Written>& written, std::vector<std::string>& failures);

/// The run that wrote `written` has ended well: their notes go, in the
/// order written (a history's generation before the one of the history
/// around it, which refers to it), and the generations stay for good.
void keep(const std::vector<Written>& written);

} // namespace MHLGenerationSetAside
} // namespace reelkit
