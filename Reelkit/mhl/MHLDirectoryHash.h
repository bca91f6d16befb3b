#pragma once

#include "mhl/MHLHashFormat.h"
#include "mhl/MHLMultiHasher.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory_resource>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reelkit {

class FileSystemAccess;

/// The content and structure hashes that ASC MHL 2.0 records for every
/// directory, recomputed from the files on disk.
///
/// Content hash: the digest of the concatenated digest bytes of the
/// children's content hashes, sorted as texts (independent of names).
/// Structure hash: the same over, per child, the digest of its UTF-8 name
/// followed by its content hash bytes (a file) or its structure hash bytes
/// (a folder).
namespace MHLDirectoryHash {

struct DirectoryHashes {
    std::string content;
    std::string structure;
    bool operator==(const DirectoryHashes&) const = default;
};

using HashesByFormat = std::map<MHLHashFormat, DirectoryHashes>;
/// Known digests by scope-relative file path. The keys are views: the
/// texts they show must stay put while the table is used. A table of a
/// whole card may take its nodes from an arena of its owner's.
using FileHashLookup = std::pmr::unordered_map<std::string_view, MHLHashValues>;
/// Known digests by scope-relative file path, in ascending byte order of
/// the paths. The keys are views, as FileHashLookup's.
using DigestsInPathOrder = std::vector<std::pair<std::string_view, MHLHashValues>>;
/// Results by scope-relative directory path (the scope root is not in it).
using DirectoryTable = std::map<std::string, HashesByFormat>;

/// A walk that could not finish: a folder could not be listed, an entry's
/// properties could not be read, or the walk was cancelled. Hashing errors
/// of files pass through as MHLMultiHasher::HasherError.
class WalkError : public std::runtime_error {
public:
    enum class Kind { unreadable, cancelled };
    /// "Could not read NAME: REASON"
    static WalkError unreadable(std::filesystem::path path, const std::string& reason);
    static WalkError cancelled();
    Kind kind() const noexcept { return m_kind; }
    const std::filesystem::path& path() const noexcept { return m_path; }

private:
    WalkError(Kind kind, std::filesystem::path path, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_path(std::move(path)) {}
    Kind m_kind;
    std::filesystem::path m_path;
};

/// The accumulator of one directory in one format.
class Context {
public:
    explicit Context(MHLHashFormat format);
    MHLHashFormat format() const noexcept { return m_format; }
    void appendFile(std::string_view name, std::string_view contentHash);
    void appendDirectory(std::string_view name, std::string_view contentHash,
                         std::string_view structureHash);
    DirectoryHashes result() const;

    /// The digest in `format` of the decoded bytes of `list`, sorted as texts.
    static std::string hashOfHashList(const std::vector<std::string>& list, MHLHashFormat format);
    static std::string hashData(std::span<const std::uint8_t> bytes, MHLHashFormat format);

private:
    /// The digests one hash is made of. A folder of a card holds thousands
    /// of them, nearly always the canonical lower-case texts of one width,
    /// whose text order is the order of their bytes: those are kept as
    /// their bytes, side by side. The first other text turns the list into
    /// texts, which are then sorted as such.
    class DigestList {
    public:
        explicit DigestList(MHLHashFormat format);
        void addText(std::string_view text);
        /// A canonical digest's bytes, as many as the format's width.
        void addBytes(const std::uint8_t* bytes);
        std::string hash() const;

    private:
        void keepTexts();
        MHLHashFormat m_format;
        std::size_t m_width;  ///< bytes of a digest; 0 where kept as texts (c4)
        bool m_asTexts;
        std::vector<std::uint8_t> m_bytes;
        std::vector<std::string> m_texts;
    };

    void appendStructure(std::string_view name, std::string_view hash);
    MHLHashFormat m_format;
    DigestList m_contentHashes;
    DigestList m_structureHashes;
};

/// The 64 bytes of a C4 id; empty when the text is not one.
std::vector<std::uint8_t> c4Bytes(std::string_view text);
/// The bytes of hexadecimal text (either case; a trailing odd digit is
/// dropped); empty when a pair is not hexadecimal.
std::vector<std::uint8_t> hexBytes(std::string_view text);
/// c4Bytes for c4, hexBytes for every other format.
std::vector<std::uint8_t> digestBytes(std::string_view text, MHLHashFormat format);

/// Computes the hashes of the directory `at` (whose scope-relative path is
/// `relativePath`, "" for the scope root) in every format of `formats`, and
/// stores those of every subdirectory below it (and of `at` itself unless it
/// is the root) in `directories`. Entries matching an ignore pattern,
/// entries named "ascmhl" and symbolic links are left out. Digests already
/// in `fileHashLookup` are not computed again.
/// @throws WalkError, MHLMultiHasher::HasherError
HashesByFormat hashDirectory(const std::filesystem::path& at, const std::string& relativePath,
                             const std::filesystem::path& scopeURL,
                             const std::vector<MHLHashFormat>& formats,
                             const std::vector<std::string>& ignorePatterns,
                             const FileHashLookup& fileHashLookup, DirectoryTable& directories,
                             std::stop_token stop = {});
HashesByFormat hashDirectory(const std::filesystem::path& at, const std::string& relativePath,
                             const std::filesystem::path& scopeURL,
                             const std::vector<MHLHashFormat>& formats,
                             const std::vector<std::string>& ignorePatterns,
                             const FileHashLookup& fileHashLookup, DirectoryTable& directories,
                             std::stop_token stop, const FileSystemAccess& fileSystem);

/// What a walk that goes on past unreadable items is given. Verification
/// walks this way: one bad file on a failing drive must become a row of its
/// report, not end the report.
struct TolerantWalk {
    /// Scope-relative paths of files that already failed to read: they are
    /// not read again, and count as unreadable here too.
    std::set<std::string> knownUnreadable;
    /// Reads files; empty for MHLMultiHasher::hashFile.
    MHLFileHashFunction hashFile;
    /// Lists folders and reads entry properties; null for the system's.
    const FileSystemAccess* fileSystem = nullptr;
    /// Digests known besides those of the lookup table, for the paths the
    /// table does not hold. A walk in the order of its names finds each
    /// right after the one found before, where a large table is looked in
    /// at random. Null for none.
    const DigestsInPathOrder* digestsInOrder = nullptr;
};

struct TolerantResult {
    /// The scope folder's hashes; absent when something below it could not
    /// be read or the walk was cancelled.
    std::optional<HashesByFormat> root;
    /// Every subdirectory whose whole content was read. A folder holding
    /// (at any depth) something unreadable is not in it.
    DirectoryTable directories;
    /// Files that could not be read during this walk, with the hasher's
    /// message, by scope-relative path (the known ones are not repeated).
    std::map<std::string, std::string> unreadableFiles;
    bool cancelled = false;
};

/// The hashes of the scope folder `scope` and every folder below it, as
/// hashDirectory computes them, but never failing: a file, folder or entry
/// that cannot be read makes the folders above it incomplete, and a cancel
/// leaves the folders not finished out.
TolerantResult hashScopeTolerant(const std::filesystem::path& scope,
                                 const std::vector<MHLHashFormat>& formats,
                                 const std::vector<std::string>& ignorePatterns,
                                 const FileHashLookup& fileHashLookup, std::stop_token stop,
                                 const TolerantWalk& walk);

} // namespace MHLDirectoryHash

} // namespace reelkit
