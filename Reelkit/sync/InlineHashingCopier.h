#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "mhl/MHLHashFormat.h"
#include "platform/FileIdentity.h"

namespace reelkit {

/// Copies a folder tree itself and hashes every file from the very bytes it
/// writes, in the same pass, so that a seal can document exactly what was
/// copied without reading the files again.
///
/// A file is written under a temporary name beside its final one, flushed
/// to the disk, and only then renamed over the old copy: a cancel, an error
/// or a crash never leaves a partial file under the final name nor loses a
/// good earlier copy. Links are never followed, neither in the source nor
/// in the destination tree: a link of the source is copied as a link with
/// the same target, as rsync and cp copy it, so that every copier delivers
/// the same tree. A folder standing where a file or link should go is an
/// error, never deleted.
///
/// The source is walked through open folder descriptors, so no path length
/// limits it. Any failure to list, stat, open or read the source ends the
/// run with an error, as does a file whose size or modification time moved
/// while it was read, or a source folder that no longer stands at its path
/// at the end: a card pulled mid-copy never reads as a smaller card. Copies
/// keep their source's modification time and permission bits.
namespace InlineHashingCopier {

class CopyError : public std::runtime_error {
public:
    enum class Kind { sourceUnreadable, destinationUnwritable, cancelled };

    /// "Could not read PATH: UNDERLYING"
    static CopyError sourceUnreadable(const std::filesystem::path& path, const std::string& underlying);
    /// "Could not write PATH: UNDERLYING"
    static CopyError destinationUnwritable(const std::filesystem::path& path, const std::string& underlying);
    /// "Copy cancelled."
    static CopyError cancelled();

    Kind kind() const noexcept { return m_kind; }
    const std::filesystem::path& path() const noexcept { return m_path; }
    const std::string& underlying() const noexcept { return m_underlying; }

private:
    CopyError(Kind kind, std::filesystem::path path, std::string underlying, const std::string& sentence)
        : std::runtime_error(sentence), m_kind(kind), m_path(std::move(path)), m_underlying(std::move(underlying)) {}
    Kind m_kind;
    std::filesystem::path m_path;
    std::string m_underlying;
};

/// The state of a run, filled as it goes; kept as far as it got when a run
/// ends with an error.
struct Result {
    /// Per copied file, by its path relative to the source ("CLIP/A001.mov").
    std::unordered_map<std::string, MHLHashValues> hashes;
    /// Per copied file, the source file as it was read: what the source is
    /// held against once everything after the copy is done. Empty when the
    /// caller takes them as they come (ReadFn).
    std::map<std::string, FileIdentity> read;
    int filesCopied = 0;
    /// Folders this run created (not those that were there).
    int directoriesCreated = 0;
    std::int64_t bytesCopied = 0;
    /// Bytes read from the source so far, the file being read included:
    /// ahead of bytesCopied by what is not yet under its final name.
    /// Current whenever `isCancelled` is asked, so that a long file shows
    /// its progress before it is done.
    std::int64_t bytesRead = 0;
    /// Entries not copied: FIFOs, sockets and devices, in the order met.
    std::vector<std::string> skipped;
    /// Links, copied as links (never followed), in the order met.
    std::vector<std::string> links;
};

/// After each copied file.
struct Progress {
    std::string relativePath;
    int filesDone = 0;
    std::int64_t bytesDone = 0;
};

using IsCancelled = std::function<bool()>;
using ProgressFn = std::function<void(const Progress&)>;
/// Each copied file's relative path and the source file as it was read.
using ReadFn = std::function<void(const std::string&, const FileIdentity&)>;
/// Each copied file's relative path and its digests.
using DigestFn = std::function<void(const std::string&, MHLHashValues&&)>;
/// Whether the regular file at this relative path is left out of the copy:
/// neither read nor written, whatever stands under its name there.
using LeaveOutFn = std::function<bool(const std::string&)>;

/// The names this copier gives files while it writes them, as a file-name
/// pattern: never part of a copy, so never sealed, even when a crash left one.
const char* temporaryNamePattern() noexcept;

/// The most files a copy holds under temporary names at once (two batches
/// waiting to be named): each beside the earlier copy it replaces, until
/// its rename.
inline constexpr int filesUnderTemporaryNamesAtMost = 512;

/// Makes sure a folder is at `folder`, creating it with its parents.
/// @throws CopyError (destinationUnwritable) when something else is there.
void createDirectory(const std::filesystem::path& folder, Result& result);

/// Copies the contents of `source` into the existing folder `destination`,
/// depth-first, the entries of each folder by name. `relativePath` is the
/// source's own ("" at the top). `isCancelled` is asked before each entry
/// and each chunk; the callbacks run on the calling thread. With `read`,
/// each copied file's identity goes to it instead of into `result.read`,
/// so that a caller holding the source's identities already keeps no
/// second record of every file. With `digests`, each copied file's digests
/// go to it instead of into `result.hashes`. With `leaveOut`, the regular
/// files it names are not copied.
/// @throws CopyError; MHLMultiHasher::HasherError when a hash state fails.
void copyContents(const std::filesystem::path& source, const std::filesystem::path& destination,
                  const std::string& relativePath, const std::set<MHLHashFormat>& formats, std::int64_t chunkSize,
                  const IsCancelled& isCancelled, const ProgressFn& progress, Result& result,
                  const ReadFn& read = {}, const DigestFn& digests = {}, const LeaveOutFn& leaveOut = {});

/// Copies one file as described above and gives its digests; adds the bytes
/// written to `bytesCopied`. `modificationDate` (seconds and nanoseconds
/// since 1970) is set on the copy when given.
/// @throws CopyError; MHLMultiHasher::HasherError.
MHLHashValues copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::optional<std::pair<std::int64_t, std::int64_t>> modificationDate,
                       const std::set<MHLHashFormat>& formats, std::int64_t chunkSize,
                       const IsCancelled& isCancelled, std::int64_t& bytesCopied);

} // namespace InlineHashingCopier
} // namespace reelkit
