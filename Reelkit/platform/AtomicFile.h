#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/types.h>

namespace reelkit {

/// A file could not be read or written. `what()` names the file and the
/// system's reason, ready to follow "Save failed: " and the like.
class FileError : public std::runtime_error {
public:
    /// `reason` is the cause alone, without the file's name ("it is not a
    /// regular file"); empty: the system's text for `errorNumber`.
    FileError(std::filesystem::path path, int errorNumber, const std::string& sentence,
              std::string reason = {})
        : std::runtime_error(sentence), m_path(std::move(path)), m_errno(errorNumber),
          m_reason(std::move(reason)) {}
    const std::filesystem::path& path() const noexcept { return m_path; }
    int errorNumber() const noexcept { return m_errno; }
    /// The cause, to follow a text that names the file already: "it is not
    /// a regular file", "it is 2.1 GB; a device list can be at most 4 MB",
    /// or the system's text ("No such file or directory").
    std::string reason() const;

private:
    std::filesystem::path m_path;
    int m_errno;
    std::string m_reason;
};

/// What replacing a file left as it was, for the save's report.
struct AtomicWriteResult {
    /// Names the replaced file had besides this one (hard links). They keep
    /// the old content: the new file is a file of its own.
    std::uint64_t otherHardLinks = 0;
};

/// Replaces `path` with `bytes` so that readers see either the old file or
/// the whole new one, never a part: the bytes go to a temporary file in the
/// same folder, every write and the flush to disk are checked, and the
/// temporary file is renamed over `path`. A full disk or any other failure
/// leaves the old file as it was.
/// - A file that is replaced keeps its permissions (a private file stays
///   private), and its owner and group as far as the writer may set them:
///   a file in a shared folder stays the group's. A new file is made 0644
///   less the process's umask.
/// - Other hard links to the replaced file are not followed: they keep the
///   old content, and the result says how many there were.
/// - When `path` is a symbolic link, the file it leads to is replaced and
///   the link stays a link; with LinkHandling::replaceLink the link itself
///   is replaced by the new file and what it led to is left as it was; with
///   LinkHandling::refuseLink nothing is written and the link stays.
/// - A link planted at the temporary name is never followed, and temporary
///   files of earlier writes to `path` that were cut short (a crash, a kill)
///   are removed.
/// @throws FileError when any step fails; the old file is then untouched.
enum class LinkHandling {
    /// Write the file the link leads to (a file the user keeps elsewhere).
    writeTarget,
    /// Put the new file in the link's place: a file of the application's
    /// own must never write through a link to one it was not meant to touch.
    replaceLink,
    /// Write nothing and leave the link as it is (FileError, ELOOP): where
    /// a link stands for a file of a format someone else reads (a history's
    /// chain), neither the file it leads to nor the link is the writer's.
    refuseLink,
};
AtomicWriteResult writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
/// The same for a file the user chose to write (an export, a report, a
/// saved project, through a save panel or a path they gave): a file already
/// there that is read-only (no one may write it, or this process may not)
/// is left as it is and the write fails, so that a file someone protected
/// is never replaced without a word.
/// @throws FileError (EACCES, reason "it is read-only") for such a file.
AtomicWriteResult writeChosenFileAtomically(const std::filesystem::path& path, std::string_view bytes);
/// The same for a file whose bytes are `pieces` one after the other, so
/// that a large text kept in pieces need not be joined first, and for a
/// file whose link is replaced (`links`).
AtomicWriteResult writePiecesAtomically(const std::filesystem::path& path,
                                        std::span<const std::string_view> pieces,
                                        LinkHandling links = LinkHandling::writeTarget);

/// A file written under a temporary name beside the file it becomes, and
/// put in place under that name only once it is whole: the one way files
/// are written atomically here (writePiecesAtomically() writes through it).
/// The temporary name is hidden, unique, marked as this application's
/// (".<name>.reelkit-<16 hex digits>.tmp"), never a link planted there,
/// and no longer than the folder takes however long the final name is (a
/// legal name of 255 bytes still saves). Temporaries that earlier writes of the
/// same name left when cut short (a crash, a kill) are removed first. A
/// file never put in place is removed when the object goes.
class AtomicTemporaryFile {
public:
    /// Makes the temporary file for `target` in its folder, with `mode` as
    /// open(2) takes it; failures name `reported` (`target` when empty).
    /// @throws FileError when it cannot be made.
    AtomicTemporaryFile(const std::filesystem::path& target, mode_t mode, std::filesystem::path reported = {});
    ~AtomicTemporaryFile();
    AtomicTemporaryFile(const AtomicTemporaryFile&) = delete;
    AtomicTemporaryFile& operator=(const AtomicTemporaryFile&) = delete;

    int fd() const noexcept { return m_fd; }
    const std::filesystem::path& path() const noexcept { return m_path; }

    /// Writes all of `bytes`. @throws FileError (the file is then removed).
    void write(std::string_view bytes);
    /// The same, false with errno set instead of throwing.
    bool tryWrite(std::string_view bytes) noexcept;
    /// Forces what was written onto the disk. @throws FileError.
    void sync();
    /// Renames the file over `target`. @throws FileError.
    void replace(const std::filesystem::path& target);
    /// Renames the file to `target` only when nothing is there; the error
    /// otherwise (file_exists when the name is taken), the file kept.
    std::error_code placeNew(const std::filesystem::path& target);
    /// Removes the file and fails with `error`.
    [[noreturn]] void discard(int error);

private:
    void placed(const std::filesystem::path& target);

    std::filesystem::path m_reported;
    std::filesystem::path m_path;
    /// The temporary file's folder, and its name there.
    int m_folder = -1;
    std::string m_name;
    int m_fd = -1;
    bool m_placed = false;
};

/// Removes every temporary file in `folder` that a write of this kind left
/// behind when it was cut short (a crash, a kill, a full disk at the wrong
/// moment), whatever file it was writing: in a folder of the application's
/// own, a file whose save never completed is never written again under its
/// name, so its temporary would stay for good. Only the user's own regular
/// files named as these writes name them, and only those no running write
/// holds, are removed. Failures are ignored.
void removeInterruptedWrites(const std::filesystem::path& folder);

/// The same in a folder of the user's (an output folder beside their
/// pictures): only temporaries whose name carries this application's mark
/// (".<name>.reelkit-<16 hex digits>.tmp") are removed, never a file that
/// another program, or the user, named alike.
void removeOwnInterruptedWrites(const std::filesystem::path& folder);

/// The sentence a save's report adds when the file it replaced had other
/// hard links ("“universal.json” had 1 other hard link; it keeps the
/// previous content."); empty when it had none.
std::string hardLinkNote(const std::filesystem::path& path, const AtomicWriteResult& result);
/// `report` followed by a space and hardLinkNote() when there is one.
std::string withHardLinkNote(std::string report, const std::filesystem::path& path,
                             const AtomicWriteResult& result);

/// Forces what was written to `fd` onto the disk before a rename makes it
/// visible under its final name.
/// @throws FileError naming `path` when the system reports a failure.
void syncFileToDisk(int fd, const std::filesystem::path& path);

/// The whole content of the file at `path`. Only a regular file is read: a
/// folder, a FIFO or a device is refused without waiting on it.
/// @throws FileError when it cannot be opened or read.
std::string readWholeFile(const std::filesystem::path& path);
/// As above, for files from outside that are read whole into memory: a file
/// longer than `maxBytes` is refused with EFBIG before it is read.
std::string readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes);

/// How big a file of one kind may be before it is read, and how the refusal
/// names that kind ("a device list", "a settings file").
struct FileSizeLimit {
    std::uint64_t maxBytes = 0;
    std::string_view kind;
};

/// A file the user chose (or one named by a file from outside), read whole:
/// a regular file only, opened without waiting (a FIFO or a device is
/// refused at once), its size checked before anything is read.
/// @throws FileError; a file that is too large gives EFBIG and a sentence
/// that names the file, its size and the limit ("“list.csv” is 2.1 GB; a
/// device list can be at most 4 MB.").
std::string readUserFile(const std::filesystem::path& path, const FileSizeLimit& limit);

/// A byte count in decimal units for messages: "900 bytes", "4 MB",
/// "2.1 GB".
std::string decimalByteSize(std::uint64_t bytes);

/// A file's name as messages quote it: "“list.csv”", control characters
/// shown escaped so that the name stays on the message's one line.
std::string quotedFileName(const std::filesystem::path& path);

} // namespace reelkit
