#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/FileIdentity.h"
#include "platform/FileWalker.h"

namespace reelkit {

/// What a copy program cannot tell: whether the files it copied stayed
/// still while it read them. The regular files of a source are noted
/// (size, modification and change time, device and inode, without reading
/// them) before the copy, and compared with the source and the copy
/// afterwards: a file written to, grown, cut, touched back to its old time
/// or replaced by another under the copy no longer matches its note.
namespace SyncSourceCheck {

/// Which folder a path names, so that a card renamed or unmounted under a
/// copy is told from the card the copy started from: programs that read
/// through their working folder or open descriptors never notice. Where the
/// drive numbers files anew as it meets them (Numbering), the folder is told
/// by its drive's identity and its path on it (SyncFolderIdentity) in place
/// of its number.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string onDrive;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};
/// Nothing when the path names nothing.
std::optional<FolderIdentity> identify(const std::filesystem::path& folder);
/// "the source folder was moved, renamed or unmounted during the copy"
std::string sourceMovedText();

/// Regular files by their path relative to the root ("CLIP/A001.mov").
using Files = std::map<std::string, FileIdentity>;

/// The files below `root`, links not followed. Nothing, with the reason in
/// `error`, when a folder cannot be listed or an entry cannot be read.
std::optional<Files> take(const std::filesystem::path& root, std::string& error);
/// take(), for files that later listings are held against: each file is
/// noted as it is once its last change lies a clock tick behind (settle()).
std::optional<Files> note(const std::filesystem::path& root, std::string& error);

/// Looks again at the files of `noted` (below `root`) that had changed
/// within a clock tick of `takenAt`, once that tick is past, and notes them
/// as they are then: an identity taken within the tick of a change cannot
/// tell a write that follows in the same tick. A file that is gone or no
/// longer a regular file keeps its note, for the checks after the copy to
/// find. Waits a tenth of a second at most on most file systems.
void settle(const std::filesystem::path& root, std::chrono::system_clock::time_point takenAt, Files& noted);

/// Hands every entry below `root` to `onEntry`, in name order, links not
/// followed. False, with the reason in `error`, at the first folder that
/// cannot be listed or entry that cannot be read.
bool walk(const std::filesystem::path& root, std::string& error,
          const std::function<void(const FileWalkEntry&)>& onEntry);

/// How a file the drive numbered anew is told from another file put in its
/// place. A drive that keeps a file's number for as long as it exists
/// (ext4, XFS, ...) tells it by that number; FAT and exFAT drivers and FUSE
/// drivers number a file as they meet it, and may give one that stayed
/// still a new number: there a new number with the same size and times is
/// the same file while its bytes are still those of its copy.
struct Numbering {
    bool kept = true;
    /// Where the copy of each file lies, whose bytes the card's file must
    /// still hold; without it a new number is another file.
    std::optional<std::filesystem::path> copies;
};
/// How the drive holding `source` numbers files, with the copies at `copies`.
Numbering numberingOf(const std::filesystem::path& source, std::optional<std::filesystem::path> copies);

/// What moved between two identities of the card file at `relative`, as
/// describeChange() tells it, but for a file only numbered anew (Numbering).
std::optional<std::string> changeOf(const std::string& relative, const FileIdentity& before,
                                    const FileIdentity& after, const std::filesystem::path& source,
                                    const Numbering& numbering);

/// The first reason the copy of `source` in `target` cannot be trusted, or
/// nothing: a file noted in `before` that changed (any of its facts moved),
/// or a file of the source whose copy is missing or of another size. A file
/// that went away is left to the reconciliation with the card's listing,
/// and the files at `leftOut` (relative paths), which the copy left out, to
/// nobody.
std::optional<std::string> verify(const Files& before, const std::filesystem::path& source,
                                  const std::filesystem::path& target, bool numbersKept = true,
                                  const std::vector<std::string>& leftOut = {});

/// "NAME changed while it was copied (…)", saying which of its facts moved;
/// nothing when none did.
std::optional<std::string> changedText(const std::string& relativePath, const FileIdentity& before,
                                       const FileIdentity& after);

/// How the source stands, at a run's end, against the files the run noted
/// as it copied or compared them.
struct Drift {
    /// Files whose identity moved since, each with how it moved.
    std::vector<std::pair<std::string, std::string>> changed;
    /// Files noted that are gone.
    std::vector<std::string> gone;
    /// Files the run never noted.
    std::vector<std::string> appeared;
    std::optional<std::string> unreadable;
    bool empty() const { return changed.empty() && gone.empty() && appeared.empty() && !unreadable; }
};

/// Lists `source` again and holds it against `noted`. Reads no file's bytes.
Drift drift(const Files& noted, const std::filesystem::path& source, const Numbering& numbering = {});

/// drift() that lets a save under way on the card end first: a file that
/// appeared is often an editor's or a camera's temporary file that is about
/// to be renamed over a card file, and the file the user must hear of is
/// that card file. While files have appeared, the card is listed again a
/// few times over about two seconds; only a card that changed is waited on.
Drift settledDrift(const Files& noted, const std::filesystem::path& source, const Numbering& numbering = {});

/// One sentence naming the first files of each kind: "Clips/Z.mov changed on
/// the card after it was compared (it was replaced by another file)";
/// "copied" in place of "compared" when the run compared nothing.
std::string describe(const Drift& drift, bool compared);
/// The same sentence, with `when` ("listed", …) for the moment the file was noted.
std::string describe(const Drift& drift, std::string_view when);

} // namespace SyncSourceCheck
} // namespace reelkit
