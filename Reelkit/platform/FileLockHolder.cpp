#include "platform/FileLockHolder.h"

#include <cstdio>
#include <string_view>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/AtomicFile.h"

namespace reelkit {

std::optional<pid_t> flockHolder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    std::string table;
    try {
        table = readWholeFile("/proc/locks", 16'000'000);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:131074 0 EOF"; waiters are
    // listed as "1: -> FLOCK …" and hold nothing.
    std::optional<pid_t> sameInode;
    int sameInodeCount = 0;
    std::size_t at = 0;
    while (at < table.size()) {
        auto end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        const std::string line = table.substr(at, end - at);
        at = end + 1;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        int pid = 0;
        char kind[16] = {};
        if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &pid, &major, &minor, &inode) != 5)
            continue;
        if (std::string_view(kind) != "FLOCK" || pid <= 0 || inode != info.st_ino) continue;
        if (major == ::major(info.st_dev) && minor == ::minor(info.st_dev)) return pid;
        // A layered file system (overlay) lists the device of the layer
        // below: one lock on this inode number is still ours to name.
        sameInode = pid;
        ++sameInodeCount;
    }
    if (sameInodeCount == 1) return sameInode;
    return std::nullopt;
}

std::string processText(pid_t pid) {
    // The owner as /proc tells it: the real user id of the process.
    std::optional<uid_t> uid;
    try {
        const auto status = readWholeFile(fmt::format("/proc/{}/status", pid), 1'000'000);
        const auto at = status.find("\nUid:");
        if (at != std::string::npos) {
            unsigned long value = 0;
            if (std::sscanf(status.c_str() + at + 5, "%lu", &value) == 1) uid = static_cast<uid_t>(value);
        }
    } catch (const std::exception&) {
    }
    if (!uid) return fmt::format("PID {}", pid);
    std::string name = std::to_string(*uid);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(*uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    return fmt::format("PID {} (user {})", pid, name);
}

} // namespace reelkit
