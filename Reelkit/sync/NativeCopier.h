#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace reelkit {

/// A clone or checksum of the native copier failed; `what()` is the sentence.
class NativeCopierError : public std::runtime_error {
public:
    enum class Kind { clonefileFailed, hashStateAllocationFailed, hashResetFailed, hashUpdateFailed };

    /// "clonefile() failed (errno 17): File exists"
    static NativeCopierError clonefileFailed(int code);
    static NativeCopierError hashStateAllocationFailed();
    static NativeCopierError hashResetFailed();
    static NativeCopierError hashUpdateFailed();

    Kind kind() const noexcept { return m_kind; }
    /// clonefileFailed: the error number.
    int code() const noexcept { return m_code; }

private:
    NativeCopierError(Kind kind, int code, const std::string& sentence)
        : std::runtime_error(sentence), m_kind(kind), m_code(code) {}
    Kind m_kind;
    int m_code = 0;
};

/// Single-file copies that share blocks where the file system can (a
/// copy-on-write clone), and streamed XXH64 checksums.
namespace NativeCopier {

/// The clone request: 0, or the error number. Tests substitute failures.
using CloneCall = int (*)(int sourceFd, int destinationFd);

/// Clones `from` to `to`, a new file (an existing one is an error), with the
/// source's permissions and times. False when these two places cannot share
/// blocks (another volume, a file system without clones); nothing is left at
/// `to` then, nor after an error.
/// @throws NativeCopierError (clonefileFailed) for any other error.
bool cloneFile(const std::filesystem::path& from, const std::filesystem::path& to);
bool cloneFile(const std::filesystem::path& from, const std::filesystem::path& to, CloneCall clone);

/// A clone where possible, else a copy in the kernel (copy_file_range),
/// else a plain read and write; fails when `to` exists. A failed copy
/// leaves nothing at `to`.
/// @throws NativeCopierError from the clone, std::filesystem::filesystem_error from the copy.
void copy(const std::filesystem::path& from, const std::filesystem::path& to);

/// The XXH64 of a file, read in chunks of `chunkSize` bytes (at least 1).
/// @throws std::filesystem::filesystem_error when it cannot be read;
///         NativeCopierError when the hash state fails.
std::uint64_t xxh64(const std::filesystem::path& file, std::uint64_t seed, std::int64_t chunkSize);
/// The XXH64 of a buffer in one call.
std::uint64_t xxh64(std::span<const std::byte> bytes, std::uint64_t seed) noexcept;

} // namespace NativeCopier
} // namespace reelkit
