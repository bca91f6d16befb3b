#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace reelkit {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const noexcept { return m_fd; }
    int release() noexcept { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

[[noreturn]] void fail(const std::filesystem::path& path, int error, std::string_view doing) {
    throw FileError(path, error,
                    fmt::format("Could not {} \u201c{}\u201d: {}", doing, path.filename().string(),
                                std::strerror(error)));
}

std::string temporaryName(const std::filesystem::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return fmt::format(".{}.{:016x}.tmp", path.filename().string(), random());
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder / temporaryName(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) fail(path, errno, "write");
    }
    if (fd < 0) fail(path, EEXIST, "write");
    Descriptor file(fd);

    auto discard = [&](int error) {
        ::unlink(temp.c_str());
        fail(path, error, "write");
    };
    if (!writeAll(file.get(), bytes)) discard(errno);
    if (::fsync(file.get()) != 0) discard(errno);
    if (::close(file.release()) != 0) discard(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) discard(errno);

    // Make the rename itself durable; a failure here leaves a complete file.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

std::string readWholeFile(const std::filesystem::path& path) {
    return readWholeFile(path, std::numeric_limits<std::uint64_t>::max());
}

std::string readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail(path, errno, "read");
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail(path, errno, "read");
    if (S_ISDIR(info.st_mode)) fail(path, EISDIR, "read");
    if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > maxBytes) fail(path, EFBIG, "read");
    std::string content;
    if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(path, errno, "read");
        }
        if (got == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) fail(path, EFBIG, "read");
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

} // namespace reelkit
