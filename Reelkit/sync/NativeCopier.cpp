#include "sync/NativeCopier.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/FileDescriptor.h"
#include "platform/FileIOSizes.h"
#include "platform/SequentialFileReader.h"

namespace reelkit {
namespace {

int ficlone(int sourceFd, int destinationFd) {
    return ::ioctl(destinationFd, FICLONE, sourceFd) == 0 ? 0 : errno;
}

/// Error numbers that only say these two places cannot share blocks.
bool meansNoClone(int error) noexcept {
    return error == EXDEV || error == EOPNOTSUPP || error == EINVAL || error == ENOTTY;
}

[[noreturn]] void throwCopyError(int error, const std::filesystem::path& from, const std::filesystem::path& to) {
    throw std::filesystem::filesystem_error("Could not copy", from, to, std::error_code(error, std::system_category()));
}

/// The new file's permissions and times from the source; best effort, as a
/// copy is good without them.
void carryMetadata(int destinationFd, const struct stat& source) {
    ::fchmod(destinationFd, source.st_mode & 07777);
    const timespec times[2] = {source.st_atim, source.st_mtim};
    ::futimens(destinationFd, times);
}

/// Copies the bytes in the kernel where it can, else through a buffer.
int copyBytes(int sourceFd, int destinationFd) {
    // Asked of each copy_file_range(2): the kernel moves at most just under
    // 2 GiB per call, and a request this large keeps the calls few.
    constexpr std::size_t copyRangeBytes = std::size_t{1} << 30;
    bool kernel = true;
    for (;;) {
        if (kernel) {
            const ssize_t count = ::copy_file_range(sourceFd, nullptr, destinationFd, nullptr, copyRangeBytes, 0);
            if (count > 0) continue;
            if (count == 0) return 0;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return errno;
            kernel = false; // offsets are unchanged after a refusal
        }
        // Where the kernel cannot copy between the two files: each piece is
        // written out while it is still in the core's cache.
        struct stat info {};
        if (::fstat(sourceFd, &info) != 0) return errno;
        const off_t offset = ::lseek(sourceFd, 0, SEEK_CUR);
        SequentialFileReader reader(sourceFd, static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)),
                                    static_cast<std::uint64_t>(std::max<off_t>(offset, 0)));
        // Left unfilled: only what is read into it is touched.
        const std::unique_ptr<char[]> buffer(new char[driveReadBytes]);
        for (;;) {
            const ssize_t got = reader.read(buffer.get(), reader.nextReadBytes(cacheSizedReadBytes(), driveReadBytes));
            if (got == 0) return 0;
            if (got < 0) return errno;
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::write(destinationFd, buffer.get() + written, static_cast<std::size_t>(got - written));
                if (put < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                written += put;
            }
        }
    }
}

} // namespace

NativeCopierError NativeCopierError::clonefileFailed(int code) {
    return {Kind::clonefileFailed, code,
            fmt::format("clonefile() failed (errno {}): {}", code, std::system_category().message(code))};
}
NativeCopierError NativeCopierError::hashStateAllocationFailed() {
    return {Kind::hashStateAllocationFailed, 0, "xxHash64 state allocation failed"};
}
NativeCopierError NativeCopierError::hashResetFailed() { return {Kind::hashResetFailed, 0, "xxHash64 reset failed"}; }
NativeCopierError NativeCopierError::hashUpdateFailed() { return {Kind::hashUpdateFailed, 0, "xxHash64 update failed"}; }

namespace NativeCopier {

bool cloneFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return cloneFile(from, to, &ficlone);
}

bool cloneFile(const std::filesystem::path& from, const std::filesystem::path& to, CloneCall clone) {
    const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!source || ::fstat(source.get(), &info) != 0) throw NativeCopierError::clonefileFailed(errno);
    if (!S_ISREG(info.st_mode)) throw NativeCopierError::clonefileFailed(EINVAL);
    // Exclusive and without following a link: the clone never lands on
    // anything that was already there.
    const FileDescriptor destination(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!destination) throw NativeCopierError::clonefileFailed(errno);
    if (const int error = clone(source.get(), destination.get()); error != 0) {
        ::unlink(to.c_str());
        if (meansNoClone(error)) return false;
        throw NativeCopierError::clonefileFailed(error);
    }
    carryMetadata(destination.get(), info);
    return true;
}

void copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (cloneFile(from, to)) return;
    const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!source || ::fstat(source.get(), &info) != 0) throwCopyError(errno, from, to);
    const FileDescriptor destination(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!destination) throwCopyError(errno, from, to);
    if (const int error = copyBytes(source.get(), destination.get()); error != 0) {
        ::unlink(to.c_str());
        throwCopyError(error, from, to);
    }
    carryMetadata(destination.get(), info);
}

std::uint64_t xxh64(const std::filesystem::path& file, std::uint64_t seed, std::int64_t chunkSize) {
    const FileDescriptor source(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source)
        throw std::filesystem::filesystem_error("Could not read", file, std::error_code(errno, std::system_category()));
    std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> state(XXH64_createState(), &XXH64_freeState);
    if (!state) throw NativeCopierError::hashStateAllocationFailed();
    if (XXH64_reset(state.get(), seed) != XXH_OK) throw NativeCopierError::hashResetFailed();
    // Up to a chunk per read: from memory no more than the core's cache
    // holds, so that the hash takes the bytes while they are still there,
    // from a drive as much as streams well.
    struct stat info {};
    if (::fstat(source.get(), &info) != 0)
        throw std::filesystem::filesystem_error("Could not read", file, std::error_code(errno, std::system_category()));
    SequentialFileReader reader(source.get(), static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)));
    const auto chunk = static_cast<std::size_t>(std::clamp<std::int64_t>(chunkSize, 1, largestChunkBytes));
    const std::size_t memoryPiece = std::min(chunk, cacheSizedReadBytes());
    const std::size_t capacity = std::min(chunk, std::max(memoryPiece, driveReadBytes));
    const std::unique_ptr<char[]> buffer(new char[capacity]);
    for (;;) {
        const ssize_t got = reader.read(buffer.get(), reader.nextReadBytes(memoryPiece, capacity));
        if (got == 0) break;
        if (got < 0)
            throw std::filesystem::filesystem_error("Could not read", file,
                                                    std::error_code(errno, std::system_category()));
        if (XXH64_update(state.get(), buffer.get(), static_cast<std::size_t>(got)) != XXH_OK)
            throw NativeCopierError::hashUpdateFailed();
    }
    return XXH64_digest(state.get());
}

std::uint64_t xxh64(std::span<const std::byte> bytes, std::uint64_t seed) noexcept {
    return XXH64(bytes.data(), bytes.size(), seed);
}

} // namespace NativeCopier
} // namespace reelkit
