#pragma once

#include "mhl/MHLHashFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace reelkit {

/// Computes every requested ASC MHL checksum in one pass over a byte stream
/// and gives each result in the text form manifests store. One object per
/// stream, used from one thread at a time.
///
/// Large buffers are hashed by several formats at once: each costly digest
/// on a worker thread of its own, the light ones together on one thread,
/// the calling thread taking the lightest share, so that hashing in all
/// formats costs about as much as the slowest format alone.
class MHLMultiHasher {
public:
    /// Every file-hashing call reads in chunks of this size.
    static constexpr std::size_t chunkSize = 4 * 1024 * 1024;

    class HasherError : public std::runtime_error {
    public:
        enum class Kind { stateAllocation, unreadable, unavailable };
        /// "Could not allocate xxh64 hash state."
        static HasherError stateAllocation(MHLHashFormat format);
        /// "md5 cannot be computed: " and `reason` (the library that
        /// computes it could not be opened).
        static HasherError unavailable(MHLHashFormat format, std::string_view reason);
        /// "Could not read NAME", then ": " and `underlying` when there is one.
        static HasherError unreadable(std::filesystem::path path,
                                      std::optional<std::string> underlying);

        Kind kind() const noexcept { return m_kind; }
        MHLHashFormat format() const noexcept { return m_format; }
        const std::filesystem::path& path() const noexcept { return m_path; }
        const std::optional<std::string>& underlying() const noexcept { return m_underlying; }

    private:
        HasherError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
        Kind m_kind;
        MHLHashFormat m_format = MHLHashFormat::xxh64;
        std::filesystem::path m_path;
        std::optional<std::string> m_underlying;
    };

    /// Repeats are dropped. @throws HasherError (stateAllocation, unavailable).
    explicit MHLMultiHasher(std::span<const MHLHashFormat> formats);
    MHLMultiHasher(std::initializer_list<MHLHashFormat> formats);
    ~MHLMultiHasher();
    MHLMultiHasher(const MHLMultiHasher&) = delete;
    MHLMultiHasher& operator=(const MHLMultiHasher&) = delete;

    /// The requested formats, sorted by raw value.
    const std::vector<MHLHashFormat>& formats() const noexcept { return m_formats; }

    /// Feeds the next bytes to every requested format.
    void update(const void* data, std::size_t size);

    /// The digest of everything fed so far, per format. Consumes nothing:
    /// more bytes may follow and a later call covers them too.
    MHLHashValues finalizeValues() const;

    /// Hashes a whole file in chunks of `chunk` bytes; memory stays within
    /// two chunks. Only a regular file is opened (a FIFO, device, socket or
    /// symbolic link is unreadable); workers, if any, are gone on return.
    /// `chunkHandler` gets each chunk's byte count after it was hashed, on
    /// the calling thread (never for an empty file); what it throws passes
    /// through.
    /// @throws HasherError (unreadable, stateAllocation, unavailable).
    static MHLHashValues hashFile(const std::filesystem::path& path,
                                  std::span<const MHLHashFormat> formats,
                                  std::size_t chunk = chunkSize,
                                  const std::function<void(std::size_t)>& chunkHandler = {});

    /// hashFile for the entry `name` of the open folder `folderFd`, whose
    /// path is `folder` (for messages): only the name is looked up, not a
    /// path from the root, which counts for a walk through many small files.
    /// `opened`, when given, gets the properties of the file that was read.
    static MHLHashValues hashFileIn(int folderFd, const std::filesystem::path& folder,
                                    const std::string& name, std::span<const MHLHashFormat> formats,
                                    std::size_t chunk = chunkSize,
                                    const std::function<void(std::size_t)>& chunkHandler = {},
                                    struct stat* opened = nullptr);

    /// The digests of the first `count` bytes of the regular file `name` in
    /// the open folder `folderFd` (or at `name`, a path, when it is
    /// AT_FDCWD), no link followed; nothing when it holds fewer or cannot
    /// be read. `stop` is asked between chunks; what it throws passes through.
    static std::optional<MHLHashValues> hashLeadingBytes(int folderFd, const std::filesystem::path& name,
                                                         std::uint64_t count, std::span<const MHLHashFormat> formats,
                                                         const std::function<void()>& stop = {});

    /// The digest text of `bytes` in `format`, at once: for the many short
    /// inputs of folder hashes.
    /// @throws HasherError (stateAllocation, unavailable).
    static std::string digest(std::span<const std::uint8_t> bytes, MHLHashFormat format);

    /// The bytes a digest text stands for: the canonical big-endian form of
    /// an xxHash, the digest of the others (SHA-512 for c4).
    struct RawDigest {
        std::array<std::uint8_t, 64> bytes{};
        std::size_t size = 0;
        std::span<const std::uint8_t> view() const noexcept { return {bytes.data(), size}; }
    };
    /// digest() before it becomes text: folder hashes decode their own
    /// digests again, and would otherwise encode and decode every one.
    /// @throws HasherError (stateAllocation, unavailable).
    static RawDigest rawDigest(std::span<const std::uint8_t> bytes, MHLHashFormat format);

    /// The C4 id of a SHA-512 digest: "c4" and 88 base-58 digits.
    static std::string c4ID(std::span<const std::uint8_t> digest);

    struct Impl;

private:
    std::vector<MHLHashFormat> m_formats;
    std::unique_ptr<Impl> m_impl;
};

/// Reads and hashes one whole file as MHLMultiHasher::hashFile does (in
/// chunks of MHLMultiHasher::chunkSize, calling the handler per chunk). The
/// seal and verify engines read media only through one of these, so that
/// tests can count the files opened or make one unreadable; an empty
/// function stands for MHLMultiHasher::hashFile.
using MHLFileHashFunction = std::function<MHLHashValues(
    const std::filesystem::path&, std::span<const MHLHashFormat>,
    const std::function<void(std::size_t)>& chunkHandler)>;

/// Calls `hash`, or MHLMultiHasher::hashFile when it is empty.
MHLHashValues hashFileWith(const MHLFileHashFunction& hash, const std::filesystem::path& path,
                           std::span<const MHLHashFormat> formats,
                           const std::function<void(std::size_t)>& chunkHandler = {});

} // namespace reelkit
