#pragma once

#include "mhl/MHLHashAhead.h"
#include "mhl/MHLHashFormat.h"
#include "platform/FileWalker.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace reelkit {

/// The files of one folder, read and hashed on a few reader threads ahead
/// of a walk that takes them one after the other in the folder's order.
///
/// A walk that hashes each file in its turn leaves the drive idle while a
/// file is hashed and one core hashing while the others wait: a seal of
/// 50 MB files took the time of reading plus the time of hashing. With the
/// next files read meanwhile (by the readers a verification uses,
/// MHLHashAhead), it takes about the time of reading them.
///
/// What a walk takes is always the file it looked at: digests read ahead
/// are handed over only when the file is, by device, inode, size and times,
/// the one the walk found in its turn; otherwise it is read again then.
class MHLFolderReadAhead {
public:
    struct File {
        std::string name;
        /// The formats it is read for, sorted by raw value; none: it is
        /// not read ahead.
        std::vector<MHLHashFormat> formats;
    };

    struct Hashed {
        MHLHashValues digests;
        /// The bytes read for them.
        std::int64_t bytes = 0;
        /// A stop request ended the read: no digests.
        bool stopped = false;
    };

    /// `folderFd` is the folder, open (borrowed: it must outlive this), and
    /// `folder` its path, for messages; `files` are in the order the walk
    /// takes them. Starts up to `threads` readers, none unless two files or
    /// more are to be read. A stop request ends every read within a chunk.
    MHLFolderReadAhead(int folderFd, const std::filesystem::path& folder, std::vector<File> files,
                       std::stop_token stop, unsigned threads);

    /// The digests in `formats` of the entry `name`, which the walk found
    /// as `status` in its turn: those read ahead when they are of this file
    /// and these formats, else read here. Names must come in the listed
    /// order; those listed before `name` and not asked for are passed over.
    /// @throws what hashing the file throws (MHLMultiHasher::HasherError).
    Hashed hash(const std::string& name, const std::vector<MHLHashFormat>& formats, const reelkit::FileStatus& status);

private:
    static constexpr std::size_t notRead = static_cast<std::size_t>(-1);

    std::vector<File> m_files;
    /// Per file: its place in the readers' list, or notRead.
    std::vector<std::size_t> m_readIndex;
    std::size_t m_next = 0;
    std::unique_ptr<MHLHashAhead> m_ahead;
};

} // namespace reelkit
