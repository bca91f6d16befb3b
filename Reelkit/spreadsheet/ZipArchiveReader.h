#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reelkit {

/// A small read-only reader of a ZIP archive held wholly in memory: it lists
/// the entries of the central directory and returns one entry's bytes,
/// decompressed and checked against its CRC-32. Stored and deflated entries
/// of single-disk archives only; ZIP64, multi-disk archives, encryption and
/// other methods are refused, each with its own error. Immutable once made,
/// so it may be read from any thread.
class ZipArchiveReader {
public:
    struct Entry {
        /// UTF-8 when the entry says so (invalid bytes become U+FFFD);
        /// otherwise UTF-8 when it is valid, else ISO 8859-1.
        std::string name;
        /// 0 stored, 8 deflate; anything else is refused when read.
        std::uint16_t method = 0;
        /// Bit 0 encrypted, bit 11 name in UTF-8.
        std::uint16_t flags = 0;
        std::uint32_t crc32 = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t localHeaderOffset = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    /// Why an archive or an entry could not be read; `what()` is the
    /// sentence shown to the user.
    class ZipError : public std::runtime_error {
    public:
        enum class Kind {
            encryptedEntry,
            unsupportedCompression,
            entryNotFound,
            inflateFailed,
            crcMismatch,
            notAZipArchive,
            zip64Unsupported,
            truncated,
            entryTooLarge,
        };
        static ZipError encryptedEntry(const std::string& name);
        static ZipError unsupportedCompression(const std::string& name, std::uint16_t method);
        static ZipError entryNotFound(const std::string& name);
        static ZipError inflateFailed(const std::string& name);
        static ZipError crcMismatch(const std::string& name);
        static ZipError notAZipArchive();
        static ZipError zip64Unsupported();
        static ZipError truncated();
        /// An entry that would inflate beyond maxInflatedSize.
        static ZipError entryTooLarge(const std::string& name, std::uint64_t size);

        Kind kind() const noexcept { return m_kind; }
        std::uint16_t method() const noexcept { return m_method; }
        friend bool operator==(const ZipError& a, const ZipError& b) noexcept {
            return a.m_kind == b.m_kind && a.m_name == b.m_name && a.m_method == b.m_method;
        }

    private:
        ZipError(Kind kind, std::string name, std::uint16_t method, const std::string& sentence)
            : std::runtime_error(sentence), m_kind(kind), m_name(std::move(name)), m_method(method) {}
        Kind m_kind;
        std::string m_name;
        std::uint16_t m_method;
    };

    /// The most bytes one deflated entry may expand to. A part of a camera
    /// list is far smaller; a declared size above this is refused as too
    /// large, and one above what its compressed bytes could ever inflate to
    /// as undecodable, both before anything is allocated, so a few hundred
    /// hostile bytes cannot claim gigabytes. Decimal, as the refusal says it.
    static constexpr std::uint64_t maxInflatedSize = 64'000'000;

    /// Reads the central directory of `archive` (copied).
    /// @throws ZipError notAZipArchive, zip64Unsupported or truncated.
    explicit ZipArchiveReader(std::span<const std::uint8_t> archive);

    /// Entries in central-directory order, duplicates included.
    const std::vector<Entry>& entries() const noexcept { return m_entries; }
    /// Entry name → position in entries(); the first of duplicate names.
    const std::unordered_map<std::string, std::size_t>& indexByName() const noexcept {
        return m_indexByName;
    }
    bool contains(const std::string& name) const { return m_indexByName.count(name) != 0; }

    /// The uncompressed bytes of the entry named exactly `name`.
    /// @throws ZipError for a missing, encrypted, unsupported, undecodable
    /// or damaged entry, or one reaching past the end of the archive.
    std::vector<std::uint8_t> data(const std::string& name) const;

    /// CRC-32 as ZIP uses it (reflected 0xEDB88320); 0 for no bytes.
    static std::uint32_t crc32(std::span<const std::uint8_t> bytes) noexcept;

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_indexByName;
};

} // namespace reelkit
