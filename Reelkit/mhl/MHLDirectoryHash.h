#pragma once

#include "mhl/MHLHashFormat.h"

#include <cstdint>
#include <filesystem>
#include <map>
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
/// Known digests by scope-relative file path.
using FileHashLookup = std::unordered_map<std::string, MHLHashValues>;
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
    explicit Context(MHLHashFormat format) : m_format(format) {}
    MHLHashFormat format() const noexcept { return m_format; }
    void appendFile(std::string_view name, const std::string& contentHash);
    void appendDirectory(std::string_view name, const std::string& contentHash,
                         const std::string& structureHash);
    DirectoryHashes result() const;

    /// The digest in `format` of the decoded bytes of `list`, sorted as texts.
    static std::string hashOfHashList(std::vector<std::string> list, MHLHashFormat format);
    static std::string hashData(std::span<const std::uint8_t> bytes, MHLHashFormat format);

private:
    std::string structureElement(std::string_view name, const std::string& hash) const;
    MHLHashFormat m_format;
    std::vector<std::string> m_contentHashStrings;
    std::vector<std::string> m_structureHashStrings;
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

} // namespace MHLDirectoryHash

} // namespace reelkit
