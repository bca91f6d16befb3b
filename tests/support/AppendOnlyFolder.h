#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace reelkit::test {

/// A folder whose entries can be made but not removed, as a busy drive
/// that will not let go of a probe: ext4's append-only flag holds even
/// against root. Nothing where the flag cannot be set (tmpfs).
class AppendOnlyFolder {
public:
    explicit AppendOnlyFolder(const std::filesystem::path& path) : m_path(path) {
        std::filesystem::create_directory(path);
        m_set = flag(FS_APPEND_FL);
    }
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
    ~AppendOnlyFolder() {
        if (m_set) flag(0);
    }
    bool set() const { return m_set; }

private:
    bool flag(int value) {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = (flags & ~FS_APPEND_FL) | value;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::filesystem::path m_path;
    bool m_set = false;
};

} // namespace reelkit::test
