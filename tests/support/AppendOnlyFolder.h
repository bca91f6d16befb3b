#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace reelkit::test {

/// A folder with one of ext4's inode flags set for as long as the object
/// lives (they hold even against root). Nothing where the flag cannot be
/// set (tmpfs, overlay): set() says so.
class FlaggedFolder {
public:
    /// Makes `path` when it is not there, then sets `flag` (FS_APPEND_FL, …).
    FlaggedFolder(const std::filesystem::path& path, int flag) : m_path(path), m_flag(flag) {
        std::filesystem::create_directory(path);
        m_set = apply(flag);
    }
    FlaggedFolder(const FlaggedFolder&) = delete;
    FlaggedFolder& operator=(const FlaggedFolder&) = delete;
    ~FlaggedFolder() {
        if (m_set) apply(0);
    }
    bool set() const { return m_set; }

private:
    bool apply(int value) {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = (flags & ~m_flag) | value;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::filesystem::path m_path;
    int m_flag;
    bool m_set = false;
};

/// A folder whose entries can be made but not removed, as a busy drive
/// that will not let go of a probe.
class AppendOnlyFolder : public FlaggedFolder {
public:
    explicit AppendOnlyFolder(const std::filesystem::path& path) : FlaggedFolder(path, FS_APPEND_FL) {}
};

/// A folder in which nothing can be made, changed or removed, whoever asks:
/// the answer a folder of another account gives, where tests run as root.
class ImmutableFolder : public FlaggedFolder {
public:
    explicit ImmutableFolder(const std::filesystem::path& path) : FlaggedFolder(path, FS_IMMUTABLE_FL) {}
};

} // namespace reelkit::test
