/*
 * Finds writers by walking a proc tree, in which numeric folders are processes and the numeric
 * entries of a process's fd folder are links to what it holds open. A link must first point below
 * the resolved folder; only then is the file itself looked at and its access mode read from the
 * fdinfo entry of the same name. Files are keyed by device and inode, so one held through several
 * descriptors is reported once. What cannot be opened or parsed is passed over without an error,
 * so an empty result may also mean that nothing could be read.
 */
#include "platform/OpenWriters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/FileDescriptor.h"

namespace reelkit::OpenWriters {
namespace {

bool isNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// Whether the descriptor's fdinfo says it was opened for writing.
bool openForWriting(int fdinfoFolder, const char* fd) {
    FileDescriptor info(::openat(fdinfoFolder, fd, O_RDONLY | O_CLOEXEC));
    if (!info) return false;
    char buffer[512];
    const ssize_t got = ::read(info.get(), buffer, sizeof buffer - 1);
    if (got <= 0) return false;
    const std::string_view text(buffer, static_cast<std::size_t>(got));
    const auto at = text.find("flags:");
    if (at == std::string_view::npos) return false;
    auto digits = text.substr(at + 6);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    unsigned flags = 0;
    // The kernel prints the flags in octal: "0100002" parses to 32770, whose access mode is
    // O_RDWR.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), flags, 8);
    if (error != std::errc()) return false;
    return (flags & O_ACCMODE) != O_RDONLY;
}

// Empty when comm cannot be read, for instance because the process has just ended; describe() then
// gives the PID alone.
std::string programOf(const std::filesystem::path& process) {
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

Writer writerAt(const std::filesystem::path& process) {
    Writer writer;
    const auto name = process.filename().string();
    std::from_chars(name.data(), name.data() + name.size(), writer.pid);
    writer.program = programOf(process);
    return writer;
}

} // namespace

std::string Writer::describe() const {
    if (program.empty()) return fmt::format("PID {}", pid);
    return fmt::format("{}, PID {}", program, pid);
}

std::vector<OpenFile> under(const std::filesystem::path& folder, const std::filesystem::path& proc) {
    std::vector<OpenFile> found;
    std::error_code error;
    // The kernel's link texts hold resolved paths, so a folder reached through a symbolic link
    // would match none of them unresolved.
    const auto real = std::filesystem::canonical(folder, error);
    if (error) return found;
    std::string prefix = real.string();
    // With the slash, "/media/a" does not also match "/media/ab/clip".
    if (!prefix.ends_with('/')) prefix += '/';
    std::set<FileKey> seen;

    DIR* processes = ::opendir(proc.c_str());
    if (!processes) return found;
    while (const dirent* process = ::readdir(processes)) {
        if (!isNumber(process->d_name)) continue;
        const auto processFolder = proc / process->d_name;
        // Another user's process cannot be looked into without root.
        FileDescriptor fds(::open((processFolder / "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fds) continue;
        FileDescriptor infos(::open((processFolder / "fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!infos) continue;
        DIR* entries = ::fdopendir(fds.release());
        if (!entries) continue;
        std::optional<Writer> writer;
        while (const dirent* entry = ::readdir(entries)) {
            if (!isNumber(entry->d_name)) continue;
            // The link's text first: it touches no file system but /proc.
            char target[4096];
            const ssize_t length = ::readlinkat(::dirfd(entries), entry->d_name, target, sizeof target);
            // readlinkat cuts a long target without saying so, so a full buffer counts as cut.
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
            const std::string path(target, static_cast<std::size_t>(length));
            if (!path.starts_with(prefix) || path.ends_with(" (deleted)")) continue;
            struct stat info {};
            if (::fstatat(::dirfd(entries), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode) ||
                !openForWriting(infos.get(), entry->d_name))
                continue;
            const FileKey key{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
            // Keys go in only after the write check, so a reader met first cannot hide a later
            // writer.
            if (!seen.insert(key).second) continue;
            // Read at the first match, then reused for the process's other files.
            if (!writer) writer = writerAt(processFolder);
            found.push_back({path, key, *writer});
        }
        ::closedir(entries);
    }
    ::closedir(processes);
    std::sort(found.begin(), found.end(), [](const OpenFile& a, const OpenFile& b) { return a.path < b.path; });
    return found;
}

} // namespace reelkit::OpenWriters
