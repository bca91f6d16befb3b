#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mhl/MHLManifest.h"

namespace reelkit {

/// A generation's two files, its manifest and the chain file that lists it,
/// cannot land in one step, and a generation vouches for a copy only once
/// the run it belongs to has ended well. Before its manifest is put in
/// place, a seal notes in the history folder which manifest it is about to
/// add; the note goes once the seal, or the run it belongs to, has ended
/// well (keep()). A seal or run cut short (a crash, a kill, a power cut) or
/// failed leaves the note beside its generation, and the next seal sets
/// that generation aside before it writes, as long as the note proves it is
/// this application's own for this very folder and the generation is still
/// the history's newest, with the bytes noted.
///
/// A file on a drive is evidence, never an instruction: a note copied with
/// a history (a card that was itself a destination, a copy of a destination
/// folder), one of another drive or machine, one written by hand or one
/// that is a link is named and left as it is, and so is the generation it
/// names. A note is read and written without following links, through the
/// opened history folder, and never over anything that is there.
///
/// A manifest is set aside by renaming it beside itself to a name no reader
/// takes for a generation (every reader reads each "*.mhl" of an "ascmhl"
/// folder), so nothing is lost; where that leaves a history folder with no
/// generation at all, which other tools read as a broken history, what was
/// set aside moves to the application's own data folder and the emptied
/// history folder goes. What a set-aside generation recorded still counts
/// as evidence (setAsideManifests()).
namespace MHLGenerationSetAside {

/// What a set-aside manifest's name ends in.
inline constexpr std::string_view suffix = ".set-aside";
/// How the name of every note begins, in every version of the application.
inline constexpr std::string_view noteNamePrefix = ".reelkit-pending-";
/// Whether `name` is named as a note is.
bool isNoteName(std::string_view name);

/// Why a generation of a seal or run that never ended is set aside.
inline constexpr std::string_view unfinishedReason =
    "written by a run that never ended (the application stopped during it, or the run failed)";

/// One generation a seal wrote: its manifest, the C4 id of its bytes, the
/// chain file as it was before (none when there was no chain file), and
/// the name of its note in the history folder.
struct Written {
    std::filesystem::path manifest;
    std::string c4;
    std::filesystem::path chain;
    std::optional<std::string> previousChain;
    std::string note;
};

/// Notes, durably, that the manifest `manifestName` whose C4 id is `c4` is
/// being added to the history folder `folder`: a note of its own, never
/// written over an entry that is there. Returns its name.
/// @throws FileError.
std::string notePending(const std::filesystem::path& folder, std::string_view manifestName,
                        std::string_view c4);

/// Removes the note `note` of `folder`: its generation is kept. Where it
/// cannot be removed, it is rewritten to say so, and where that fails too
/// the application keeps a record of its own that the generation is kept;
/// either way no later run sets the generation aside. Returns what could
/// not be done, as a sentence, or nothing.
std::optional<std::string> clearPending(const std::filesystem::path& folder, std::string_view note);

/// A generation set aside: where its manifest was, where it is now, why.
struct SetAsideGeneration {
    std::filesystem::path manifest;
    std::filesystem::path now;
    std::string why;
};

/// A history folder whose notes a plan reads, and its history as discovery
/// read it (none when it holds no readable one).
struct Folder {
    std::filesystem::path ascmhl;
    MHLHistory* history = nullptr;
    /// A new generation is written there once the plan is carried out: the
    /// folder stays whatever is set aside.
    bool generationFollows = false;
};

/// What the notes in a set of history folders ask for, decided before
/// anything is written.
struct Plan {
    struct Entry {
        /// Into the folders the plan was made of.
        std::size_t folder = 0;
        std::string manifest;
        std::string note;
        bool listed = false;
    };
    /// At most one generation a folder, the outermost folders' first.
    std::vector<Entry> setAside;
    /// Notes of this application for their folder that have done their
    /// work (their generation is kept, or was never put in place): removed.
    std::vector<std::pair<std::size_t, std::string>> doneNotes;
    /// Each note left as it is, and why, as a sentence.
    std::vector<std::string> leftAlone;
};

/// Decides which generations the notes of `folders` (the outermost first)
/// set aside. A generation of a nested history is set aside only together
/// with every generation that references it: those of the histories around
/// it among `folders`, and never with those of `around` (histories above
/// them, whose generations stay). One whose references to nested manifests
/// no longer hold stays in its history, where that is checked.
Plan plan(const std::vector<Folder>& folders, const std::vector<const MHLHistory*>& around);

/// The manifests of `folders` that `plan` sets aside, as read: what they
/// recorded still holds the files they name.
std::vector<std::pair<std::size_t, const MHLManifest*>>
plannedManifests(const Plan& plan, const std::vector<Folder>& folders);

/// Takes the generations `plan` sets aside out of the histories of
/// `folders` (their manifests and chain entries), in memory only: what a
/// seal then judges and writes.
void takeOut(const Plan& plan, const std::vector<Folder>& folders);

/// Carries out `plan` over `folders`, whose histories takeOut() has already
/// changed: each listed generation's chain rewritten without it (removed
/// when nothing is left), its manifest set aside, its note removed; a
/// history left with no generation, where none follows, moved out of the
/// way (see above). Returns what was set aside, the outermost first; adds
/// to `warnings` what could not be tidied. @throws FileError when a step
/// fails: what is done stays done, and the notes left let the next seal
/// finish it.
std::vector<SetAsideGeneration> apply(const Plan& plan, const std::vector<Folder>& folders,
                                      std::vector<std::string>& warnings);

/// Takes back generations a seal wrote, the last written first: the chain
/// file put back as it was (removed when there was none), the manifest set
/// aside and the note removed, with the note kept (written again when it is
/// gone) until then, so that a crash on the way leaves what the next seal
/// finishes. Returns what was set aside; what could not be taken back is
/// added to `failures`, and keeps its note for the next seal to finish;
/// what was taken back but could not be tidied, to `warnings`.
std::vector<SetAsideGeneration> withdraw(const std::vector<Written>& written,
                                         std::vector<std::string>& failures,
                                         std::vector<std::string>& warnings);

/// The run that wrote `written` has ended well: their notes go, in the
/// order written (a history's generation before the one of the history
/// around it, which refers to it), and the generations stay for good.
/// Returns what could not be done, one sentence each.
std::vector<std::string> keep(const std::vector<Written>& written);

/// Every manifest this application set aside from the history of the
/// folder `scope`: beside its generations, or where they went when none was
/// left.
std::vector<std::filesystem::path> setAsideManifests(const std::filesystem::path& scope);

/// Renames `manifest` to a free name beside it that ends in `suffix`, and
/// makes the rename durable. Returns the new path.
/// @throws FileError naming the manifest.
std::filesystem::path setAside(const std::filesystem::path& manifest);

} // namespace MHLGenerationSetAside
} // namespace reelkit
